/*
 * voxageoloc_carray_accessor.cpp: loading the geolocation arrays into
 * memory (expanding regular grids) and the in-memory backmap layers.
 */
#include "voxageoloc_carray_accessor_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_mem.h"

#include <cstring>

VOXAGeoLocCArrayAccessors::~VOXAGeoLocCArrayAccessors()
{
    VUQFree(m_padfGeoLocX);
    VUQFree(m_padfGeoLocY);
    VUQFree(m_pafBackMapX);
    VUQFree(m_pafBackMapY);
    VUQFree(m_pafBackMapWeight);
}

bool VOXAGeoLocCArrayAccessors::Load(bool bIsRegularGrid)
{
    const int nW = m_psTransform->nGeoLocXSize;
    const int nH = m_psTransform->nGeoLocYSize;
    m_nGeoLocW = nW;
    m_padfGeoLocX = static_cast<double *>(
        VUQ_MALLOC3_VERBOSE(sizeof(double), nW, nH));
    m_padfGeoLocY = static_cast<double *>(
        VUQ_MALLOC3_VERBOSE(sizeof(double), nW, nH));
    if (m_padfGeoLocX == nullptr || m_padfGeoLocY == nullptr)
        return false;

    if (bIsRegularGrid)
    {
        // X gives the value of each column, Y that of each row.
        if (VOXARasterIO(m_psTransform->hBand_X, VF_Read, 0, 0, nW, 1,
                         m_padfGeoLocX, nW, 1, VDT_Float64, 0,
                         0) != QE_None)
            return false;
        for (int j = 1; j < nH; ++j)
            memcpy(m_padfGeoLocX + static_cast<size_t>(j) * nW, m_padfGeoLocX,
                   sizeof(double) * static_cast<size_t>(nW));
        if (VOXARasterIO(m_psTransform->hBand_Y, VF_Read, 0, 0, nH, 1,
                         m_padfGeoLocY, nH, 1, VDT_Float64, 0,
                         0) != QE_None)
            return false;
        for (int j = nH - 1; j >= 0; --j)
        {
            const double dfY = m_padfGeoLocY[j];
            for (int i = 0; i < nW; ++i)
                m_padfGeoLocY[static_cast<size_t>(j) * nW + i] = dfY;
        }
    }
    else
    {
        if (VOXARasterIO(m_psTransform->hBand_X, VF_Read, 0, 0, nW, nH,
                         m_padfGeoLocX, nW, nH, VDT_Float64, 0,
                         0) != QE_None ||
            VOXARasterIO(m_psTransform->hBand_Y, VF_Read, 0, 0, nW, nH,
                         m_padfGeoLocY, nW, nH, VDT_Float64, 0,
                         0) != QE_None)
            return false;
    }
    VOXAGeoLoc<VOXAGeoLocCArrayAccessors>::LoadFinish(m_psTransform);
    return true;
}

bool VOXAGeoLocCArrayAccessors::AllocateBackMap()
{
    const int nW = m_psTransform->nBackMapWidth;
    const int nH = m_psTransform->nBackMapHeight;
    m_nBackMapW = nW;
    m_pafBackMapX =
        static_cast<float *>(VUQ_MALLOC3_VERBOSE(nW, nH, sizeof(float)));
    m_pafBackMapY =
        static_cast<float *>(VUQ_MALLOC3_VERBOSE(nW, nH, sizeof(float)));
    m_pafBackMapWeight =
        static_cast<float *>(VUQ_MALLOC3_VERBOSE(nW, nH, sizeof(float)));
    if (m_pafBackMapX == nullptr || m_pafBackMapY == nullptr ||
        m_pafBackMapWeight == nullptr)
        return false;
    const size_t nBytes =
        static_cast<size_t>(nW) * static_cast<size_t>(nH) * sizeof(float);
    memset(m_pafBackMapX, 0, nBytes);
    memset(m_pafBackMapY, 0, nBytes);
    memset(m_pafBackMapWeight, 0, nBytes);
    return true;
}

void VOXAGeoLocCArrayAccessors::FreeWghtsBackMap()
{
    VUQFree(m_pafBackMapWeight);
    m_pafBackMapWeight = nullptr;
}

VOXADataset *VOXAGeoLocCArrayAccessors::GetBackmapDataset()
{
    auto poDS = MEMDataset::Create("", m_psTransform->nBackMapWidth,
                                   m_psTransform->nBackMapHeight, 0,
                                   VDT_Float32, nullptr);
    if (poDS == nullptr)
        return nullptr;
    for (float *pafLayer : {m_pafBackMapX, m_pafBackMapY})
    {
        char szPtr[32] = {};
        const int nLen = QOXPrintPointer(szPtr, pafLayer, sizeof(szPtr));
        szPtr[nLen < 32 ? nLen : 31] = '\0';
        char **papszOptions = QSLSetNameValue(nullptr, "DATAPOINTER", szPtr);
        const QOXErr eErr = poDS->AddBand(VDT_Float32, papszOptions);
        QSLDestroy(papszOptions);
        if (eErr != QE_None)
        {
            delete poDS;
            return nullptr;
        }
        poDS->GetRasterBand(poDS->GetRasterCount())
            ->SetNoDataValue(INVALID_BMXY);
    }
    return poDS;
}

void VOXAGeoLocCArrayAccessors::ReleaseBackmapDataset(VOXADataset *poDS)
{
    delete poDS;
}
