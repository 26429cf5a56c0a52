/*
 * zekdgndatasource.cpp: the DGN data source: opening a design file as the
 * layer "elements", and creating a new file from a seed when its layer is
 * created.
 */
#include "zek_dgn.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <cstring>

ZEKDGNDataSource::~ZEKDGNDataSource()
{
    for (int i = 0; i < m_nLayers; i++)
        delete m_papoLayers[i];
    VUQFree(m_papoLayers);
    VUQFree(m_pszName);
    QSLDestroy(m_papszOptions);
    if (m_hDGN != nullptr)
        DGNClose(m_hDGN);
}

bool ZEKDGNDataSource::OpenFile(const char *pszNewName, bool bTestOpen,
                                bool bUpdate)
{
    if (bTestOpen)
    {
        VUQLFILE *fp = VUQFOpenL(pszNewName, "rb");
        if (fp == nullptr)
            return false;
        unsigned char abyHeader[512];
        const int nHeaderBytes =
            static_cast<int>(VUQFReadL(abyHeader, 1, sizeof(abyHeader), fp));
        VUQFCloseL(fp);
        if (nHeaderBytes < 512)
            return false;
        if (!DGNTestOpen(abyHeader, nHeaderBytes))
            return false;
    }

    m_hDGN = DGNOpen(pszNewName, bUpdate);
    if (m_hDGN == nullptr)
    {
        if (!bTestOpen)
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to open %s as a Microstation .dgn file.",
                     pszNewName);
        return false;
    }

    auto *poLayer = new ZEKDGNLayer("elements", m_hDGN, bUpdate);
    VUQFree(m_pszName);
    m_pszName = QOXStrdup(pszNewName);
    m_papoLayers = static_cast<ZEKDGNLayer **>(
        QOXRealloc(m_papoLayers, sizeof(ZEKDGNLayer *) * (m_nLayers + 1)));
    m_papoLayers[m_nLayers++] = poLayer;
    return true;
}

bool ZEKDGNDataSource::PrepareCreate(const char *pszNewName,
                                     QSLConstList papszOptions)
{
    SetDescription(pszNewName);
    VUQFree(m_pszName);
    m_pszName = QOXStrdup(pszNewName);
    QSLDestroy(m_papszOptions);
    m_papszOptions = QSLDuplicate(papszOptions);
    return true;
}

ZEKLayer *ZEKDGNDataSource::GetLayer(int iLayer)
{
    if (iLayer < 0 || iLayer >= m_nLayers)
        return nullptr;
    return m_papoLayers[iLayer];
}

int ZEKDGNDataSource::TestCapability(const char *pszCap)
{
    return EQUAL(pszCap, "CreateLayer");
}

ZEKLayer *ZEKDGNDataSource::ICreateLayer(const char *pszLayerName,
                                         const ZEKSpatialReference *poSRS,
                                         ZEKwkbGeometryType eGType,
                                         QSLConstList papszExtraOptions)
{
    if (m_nLayers >= 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "DGN driver only supports one layer with all the elements "
                 "in it.");
        return nullptr;
    }

    int nSUPerMU = 100;
    int nUORPerSU = 1;
    const char *pszMasterUnit = "m";
    const char *pszSubUnit = "cm";
    double dfOriginX = -21474836.0;
    double dfOriginY = -21474836.0;
    double dfOriginZ = -21474836.0;
    if (poSRS != nullptr && poSRS->IsGeographic())
    {
        nSUPerMU = 3600;
        nUORPerSU = 1000;
        pszMasterUnit = "d";
        pszSubUnit = "s";
        dfOriginX = -200.0;
        dfOriginY = -200.0;
        dfOriginZ = -21474836.0;
    }

    QOXStringList aosOptions;
    aosOptions.Assign(QSLDuplicate(papszExtraOptions), true);
    for (char **papszIter = m_papszOptions;
         papszIter != nullptr && *papszIter != nullptr; ++papszIter)
        aosOptions.AddString(*papszIter);
    char **papszOptions = aosOptions.List();

    const bool b3D = QOXFetchBool(papszOptions, "3D", ZEK_GT_HasZ(eGType));

    int nCreationFlags = 0;
    std::string osSeed;
    const char *pszSeed = QSLFetchNameValue(papszOptions, "SEED");
    if (pszSeed != nullptr)
    {
        osSeed = pszSeed;
        nCreationFlags |= DGN_CREATE_SEED_ORIGIN | DGN_CREATE_SEED_UNITS;
    }
    else
    {
        const char *pszFound =
            QOXFindFile("voxa", b3D ? "seed_3d.dgn" : "seed_2d.dgn");
        if (pszFound == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "No seed file provided, and unable to find "
                     "seed_2d.dgn.");
            return nullptr;
        }
        osSeed = pszFound;
    }

    if (QOXFetchBool(papszOptions, "COPY_WHOLE_SEED_FILE", TRUE))
        nCreationFlags |= DGN_CREATE_WHOLE_SEED;
    if (QOXFetchBool(papszOptions, "COPY_SEED_FILE_COLOR_TABLE", TRUE))
        nCreationFlags |= DGN_CREATE_SEED_COLORS;

    std::string osMasterUnit = pszMasterUnit;
    std::string osSubUnit = pszSubUnit;
    const char *pszValue = QSLFetchNameValue(papszOptions, "MASTER_UNIT_NAME");
    if (pszValue != nullptr)
    {
        nCreationFlags &= ~DGN_CREATE_SEED_UNITS;
        osMasterUnit = pszValue;
    }
    pszValue = QSLFetchNameValue(papszOptions, "SUB_UNIT_NAME");
    if (pszValue != nullptr)
    {
        nCreationFlags &= ~DGN_CREATE_SEED_UNITS;
        osSubUnit = pszValue;
    }
    pszValue = QSLFetchNameValue(papszOptions, "SUB_UNITS_PER_MASTER_UNIT");
    if (pszValue != nullptr)
    {
        nCreationFlags &= ~DGN_CREATE_SEED_UNITS;
        nSUPerMU = atoi(pszValue);
    }
    pszValue = QSLFetchNameValue(papszOptions, "UOR_PER_SUB_UNIT");
    if (pszValue != nullptr)
    {
        nCreationFlags &= ~DGN_CREATE_SEED_UNITS;
        nUORPerSU = atoi(pszValue);
    }

    pszValue = QSLFetchNameValue(papszOptions, "ORIGIN");
    if (pszValue != nullptr)
    {
        char **papszTuple = QSLTokenizeString2(pszValue, " ,", 0);
        const int nCount = QSLCount(papszTuple);
        if (nCount == 3)
        {
            dfOriginX = QOXAtof(papszTuple[0]);
            dfOriginY = QOXAtof(papszTuple[1]);
            dfOriginZ = QOXAtof(papszTuple[2]);
        }
        else if (nCount == 2)
        {
            dfOriginX = QOXAtof(papszTuple[0]);
            dfOriginY = QOXAtof(papszTuple[1]);
            dfOriginZ = 0.0;
        }
        else
        {
            QSLDestroy(papszTuple);
            QOXError(QE_Failure, QOXE_Generic,
                     "ORIGIN is not a valid 2d or 3d tuple.\n"
                     "Separate tuple values with comma.");
            return nullptr;
        }
        QSLDestroy(papszTuple);
        nCreationFlags &= ~DGN_CREATE_SEED_ORIGIN;
    }

    m_hDGN = DGNCreate(m_pszName, osSeed.c_str(), nCreationFlags, dfOriginX,
                       dfOriginY, dfOriginZ, nSUPerMU, nUORPerSU,
                       osMasterUnit.c_str(), osSubUnit.c_str());
    if (m_hDGN == nullptr)
        return nullptr;

    auto *poLayer = new ZEKDGNLayer(pszLayerName, m_hDGN, true);
    m_papoLayers = static_cast<ZEKDGNLayer **>(
        QOXRealloc(m_papoLayers, sizeof(ZEKDGNLayer *) * (m_nLayers + 1)));
    m_papoLayers[m_nLayers++] = poLayer;
    return poLayer;
}
