/*
 * voxageoloc_dataset_accessor.cpp: temporary datasets behind the
 * geolocation arrays and the backmap, deleted as soon as they are made so
 * that nothing remains on disk whatever happens.
 */
#include "voxageoloc_dataset_accessor_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <vector>

VOXAGeoLocDatasetAccessors::VOXAGeoLocDatasetAccessors(
    VOXAGeoLocTransformInfo *psTransform)
    : m_psTransform(psTransform), m_oGeolocXAccessor(nullptr),
      m_oGeolocYAccessor(nullptr), m_oBackmapXAccessor(nullptr),
      m_oBackmapYAccessor(nullptr), m_oBackmapWeightAccessor(nullptr)
{
    m_papszCreationOptions =
        QSLSetNameValue(m_papszCreationOptions, "TILED", "YES");
    m_papszCreationOptions =
        QSLSetNameValue(m_papszCreationOptions, "INTERLEAVE", "BAND");
    m_papszCreationOptions = QSLSetNameValue(
        m_papszCreationOptions, "BLOCKXSIZE", QOXSPrintf("%d", TILE_SIZE));
    m_papszCreationOptions = QSLSetNameValue(
        m_papszCreationOptions, "BLOCKYSIZE", QOXSPrintf("%d", TILE_SIZE));
}

VOXAGeoLocDatasetAccessors::~VOXAGeoLocDatasetAccessors()
{
    m_oGeolocXAccessor.ResetModifiedFlag();
    m_oGeolocYAccessor.ResetModifiedFlag();
    m_oBackmapXAccessor.ResetModifiedFlag();
    m_oBackmapYAccessor.ResetModifiedFlag();
    m_oBackmapWeightAccessor.ResetModifiedFlag();
    FreeWghtsBackMap();
    // The accessors must not touch their bands once the datasets are gone.
    m_oGeolocXAccessor.SetBand(nullptr);
    m_oGeolocYAccessor.SetBand(nullptr);
    m_oBackmapXAccessor.SetBand(nullptr);
    m_oBackmapYAccessor.SetBand(nullptr);
    if (m_poGeolocTmpDataset != nullptr)
        VOXAClose(m_poGeolocTmpDataset);
    if (m_poBackmapTmpDataset != nullptr)
        VOXAClose(m_poBackmapTmpDataset);
    QSLDestroy(m_papszCreationOptions);
}

VOXADataset *VOXAGeoLocDatasetAccessors::CreateTempDataset(int nXSize,
                                                           int nYSize,
                                                           int nBands,
                                                           VOXADataType eType)
{
    auto *poDriver = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    if (poDriver == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot find the GTiff driver for temporary geolocation "
                 "datasets");
        return nullptr;
    }
    const std::string osFilename =
        QOXResetExtension(QOXGenerateTempFilename(nullptr), "tif");
    VOXADataset *poDS = poDriver->Create(osFilename.c_str(), nXSize, nYSize,
                                         nBands, eType, m_papszCreationOptions);
    if (poDS != nullptr)
    {
        poDS->MarkSuppressOnClose();
        VUQUnlink(poDS->GetDescription());
    }
    return poDS;
}

bool VOXAGeoLocDatasetAccessors::Load(bool bIsRegularGrid)
{
    const int nW = m_psTransform->nGeoLocXSize;
    const int nH = m_psTransform->nGeoLocYSize;
    if (bIsRegularGrid)
    {
        m_poGeolocTmpDataset = CreateTempDataset(nW, nH, 2, VDT_Float64);
        if (m_poGeolocTmpDataset == nullptr)
            return false;
        std::vector<double> adfTmp;
        try
        {
            adfTmp.resize(static_cast<size_t>(std::max(nW, nH)));
        }
        catch (const std::bad_alloc &)
        {
            QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
            return false;
        }
        VOXARasterBand *poXBand = m_poGeolocTmpDataset->GetRasterBand(1);
        VOXARasterBand *poYBand = m_poGeolocTmpDataset->GetRasterBand(2);
        if (VOXARasterIO(m_psTransform->hBand_X, VF_Read, 0, 0, nW, 1,
                         adfTmp.data(), nW, 1, VDT_Float64, 0, 0) != QE_None)
            return false;
        for (int j = 0; j < nH; ++j)
        {
            if (poXBand->RasterIO(VF_Write, 0, j, nW, 1, adfTmp.data(), nW, 1,
                                  VDT_Float64, 0, 0, nullptr) != QE_None)
                return false;
        }
        if (VOXARasterIO(m_psTransform->hBand_Y, VF_Read, 0, 0, nH, 1,
                         adfTmp.data(), nH, 1, VDT_Float64, 0, 0) != QE_None)
            return false;
        for (int i = 0; i < nW; ++i)
        {
            if (poYBand->RasterIO(VF_Write, i, 0, 1, nH, adfTmp.data(), 1, nH,
                                  VDT_Float64, 0, 0, nullptr) != QE_None)
                return false;
        }
        m_oGeolocXAccessor.SetBand(poXBand);
        m_oGeolocYAccessor.SetBand(poYBand);
    }
    else
    {
        m_oGeolocXAccessor.SetBand(
            VOXARasterBand::FromHandle(m_psTransform->hBand_X));
        m_oGeolocYAccessor.SetBand(
            VOXARasterBand::FromHandle(m_psTransform->hBand_Y));
    }
    VOXAGeoLoc<VOXAGeoLocDatasetAccessors>::LoadFinish(m_psTransform);
    return true;
}

bool VOXAGeoLocDatasetAccessors::AllocateBackMap()
{
    m_poBackmapTmpDataset =
        CreateTempDataset(m_psTransform->nBackMapWidth,
                          m_psTransform->nBackMapHeight, 2, VDT_Float32);
    if (m_poBackmapTmpDataset == nullptr)
        return false;
    m_oBackmapXAccessor.SetBand(m_poBackmapTmpDataset->GetRasterBand(1));
    m_oBackmapYAccessor.SetBand(m_poBackmapTmpDataset->GetRasterBand(2));

    m_poBackmapWeightsTmpDataset =
        CreateTempDataset(m_psTransform->nBackMapWidth,
                          m_psTransform->nBackMapHeight, 1, VDT_Float32);
    if (m_poBackmapWeightsTmpDataset == nullptr)
        return false;
    m_oBackmapWeightAccessor.SetBand(
        m_poBackmapWeightsTmpDataset->GetRasterBand(1));
    return true;
}

void VOXAGeoLocDatasetAccessors::FreeWghtsBackMap()
{
    if (m_poBackmapWeightsTmpDataset != nullptr)
    {
        m_oBackmapWeightAccessor.ResetModifiedFlag();
        m_oBackmapWeightAccessor.FlushCache();
        m_oBackmapWeightAccessor.SetBand(nullptr);
        VOXAClose(m_poBackmapWeightsTmpDataset);
        m_poBackmapWeightsTmpDataset = nullptr;
    }
}

bool VOXAGeoLocDatasetAccessors::FlushBackmapCaches()
{
    const bool bX = m_oBackmapXAccessor.FlushCache();
    const bool bY = m_oBackmapYAccessor.FlushCache();
    return bX && bY;
}

VOXADataset *VOXAGeoLocDatasetAccessors::GetBackmapDataset()
{
    if (m_poBackmapTmpDataset == nullptr)
        return nullptr;
    for (int i = 1; i <= 2; i++)
        m_poBackmapTmpDataset->GetRasterBand(i)->SetNoDataValue(INVALID_BMXY);
    return m_poBackmapTmpDataset;
}
