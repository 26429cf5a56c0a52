/*
 * mitab_zekdatasource.cpp: the "MapInfo File" data source: opening a file
 * or a directory of tables, creating single-file and directory datasets,
 * layer creation with its defaults, the CREATE INDEX statement and the
 * list of files.
 */
#include "mitab_zekdriver.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cstdlib>
#include <cstring>

namespace
{
bool TABIsDirectory(const char *pszName)
{
    VUQStatRecord sStat;
    return VUQStatL(pszName, &sStat) == 0 && VUQ_ISDIR(sStat.st_mode);
}

bool TABPathExists(const char *pszName)
{
    VUQStatRecord sStat;
    return VUQStatL(pszName, &sStat) == 0;
}
}  // namespace

ZEKTABDataSource::ZEKTABDataSource() = default;

ZEKTABDataSource::~ZEKTABDataSource()
{
    for (IMapInfoFile *poLayer : m_apoLayers)
        delete poLayer;
    m_apoLayers.clear();
    QSLDestroy(m_papszOptions);
}

/************************************************************************/
/*                                Open()                                */
/************************************************************************/

bool ZEKTABDataSource::Open(VOXAOpenInfo *poOpenInfo, bool bTestOpen)
{
    m_osName = poOpenInfo->pszFilename;
    eAccess = poOpenInfo->eAccess;
    const bool bUpdate = eAccess == VA_Update;

    if (!poOpenInfo->bIsDirectory)
    {
        IMapInfoFile *poFile =
            IMapInfoFile::OpenByContent(m_osName.c_str(), bUpdate, bTestOpen);
        if (poFile == nullptr)
            return false;
        poFile->SetDescription(poFile->GetName());
        m_apoLayers.push_back(poFile);
        m_osDirectory = QOXGetPath(m_osName.c_str());
        m_bSingleFile = true;
        m_bSingleLayerAlreadyCreated = true;
        return true;
    }

    char **papszFileList = VUQReadDir(m_osName.c_str());
    m_osDirectory = m_osName;
    for (int iFile = 0; papszFileList != nullptr && papszFileList[iFile];
         iFile++)
    {
        const char *pszExt = QOXGetExtension(papszFileList[iFile]);
        if (!EQUAL(pszExt, "tab") && !EQUAL(pszExt, "mif"))
            continue;
        const std::string osPath = QOXFormFilename(
            m_osDirectory.c_str(), papszFileList[iFile], nullptr);
        IMapInfoFile *poFile =
            IMapInfoFile::OpenByContent(osPath.c_str(), bUpdate, bTestOpen);
        if (poFile == nullptr)
        {
            QSLDestroy(papszFileList);
            return false;
        }
        poFile->SetDescription(poFile->GetName());
        m_apoLayers.push_back(poFile);
    }
    QSLDestroy(papszFileList);

    if (m_apoLayers.empty())
    {
        if (!bTestOpen)
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "No mapinfo files found in directory %s.",
                     m_osDirectory.c_str());
        return false;
    }
    return true;
}

/************************************************************************/
/*                               Create()                               */
/************************************************************************/

bool ZEKTABDataSource::Create(const char *pszName, QSLConstList papszOptions)
{
    m_osName = pszName;
    QSLDestroy(m_papszOptions);
    m_papszOptions = QSLDuplicate(papszOptions);
    eAccess = VA_Update;

    const char *pszOpt = QSLFetchNameValue(papszOptions, "FORMAT");
    const char *pszExt = QOXGetExtension(pszName);
    if ((pszOpt != nullptr && EQUAL(pszOpt, "MIF")) || EQUAL(pszExt, "mif") ||
        EQUAL(pszExt, "mid"))
        m_bCreateMIF = true;

    pszOpt = QSLFetchNameValue(papszOptions, "SPATIAL_INDEX_MODE");
    if (pszOpt != nullptr)
    {
        if (EQUAL(pszOpt, "QUICK"))
            m_bQuickSpatialIndexMode = 1;
        else if (EQUAL(pszOpt, "OPTIMIZED"))
            m_bQuickSpatialIndexMode = 0;
    }

    m_nBlockSize =
        atoi(QSLFetchNameValueDef(papszOptions, "BLOCKSIZE", "512"));

    if (strlen(pszExt) > 0)
    {
        const char *pszEncoding = QSLFetchNameValue(papszOptions, "ENCODING");
        const char *pszCharset = EncodingToMapInfoCharset(pszEncoding);
        IMapInfoFile *poFile = IMapInfoFile::NewOfFileClass(
            m_bCreateMIF ? 4 : 1);
        if (poFile == nullptr)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unable to create %s: this kind of MapInfo file cannot "
                     "be written yet.",
                     pszName);
            return false;
        }
        // The block size reaches native tables through their own open.
        if (poFile->Open(pszName, TABWrite, false, pszCharset) != 0)
        {
            delete poFile;
            return false;
        }
        m_apoLayers.push_back(poFile);
        m_osDirectory = QOXGetPath(pszName);
        m_bSingleFile = true;
        return true;
    }

    VUQStatRecord sStat;
    if (VUQStatL(pszName, &sStat) != 0)
    {
        if (VUQMkdir(pszName, 0755) != 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to create directory %s.", pszName);
            return false;
        }
    }
    else if (!VUQ_ISDIR(sStat.st_mode))
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create dataset named %s,\nbut that is an "
                 "existing file.",
                 pszName);
        return false;
    }
    m_osDirectory = pszName;
    return true;
}

/************************************************************************/
/*                         Layers and capabilities                      */
/************************************************************************/

int ZEKTABDataSource::GetLayerCount()
{
    if (m_bSingleFile && !m_bSingleLayerAlreadyCreated)
        return 0;
    return static_cast<int>(m_apoLayers.size());
}

ZEKLayer *ZEKTABDataSource::GetLayer(int iLayer)
{
    if (iLayer < 0 || iLayer >= GetLayerCount())
        return nullptr;
    return m_apoLayers[iLayer];
}

int ZEKTABDataSource::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "CreateLayer"))
        return eAccess == VA_Update &&
               (!m_bSingleFile || !m_bSingleLayerAlreadyCreated);
    if (EQUAL(pszCap, "RandomLayerWrite "))
        return eAccess == VA_Update;
    return FALSE;
}

/************************************************************************/
/*                            ICreateLayer()                            */
/************************************************************************/

ZEKLayer *ZEKTABDataSource::ICreateLayer(const char *pszLayerName,
                                         const ZEKSpatialReference *poSRSIn,
                                         ZEKwkbGeometryType /* eGType */,
                                         QSLConstList papszOptions)
{
    if (eAccess != VA_Update)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot create layer on read-only dataset.");
        return nullptr;
    }

    const char *pszEncoding = QSLFetchNameValue(papszOptions, "ENCODING");
    const char *pszCharset = EncodingToMapInfoCharset(pszEncoding);
    const char *pszDescription =
        QSLFetchNameValue(papszOptions, "DESCRIPTION");

    IMapInfoFile *poFile = nullptr;
    if (m_bSingleFile)
    {
        if (m_bSingleLayerAlreadyCreated || m_apoLayers.empty())
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to create new layers in this single file "
                     "dataset.");
            return nullptr;
        }
        m_bSingleLayerAlreadyCreated = true;
        poFile = m_apoLayers[0];
        if (pszEncoding != nullptr)
            poFile->SetCharset(pszCharset);
        if (poFile->GetFileClass() == 1)
            poFile->SetMetadataItem("DESCRIPTION", pszDescription, "");
    }
    else
    {
        const std::string osPath = QOXFormFilename(
            m_osDirectory.c_str(), pszLayerName, m_bCreateMIF ? "mif" : "tab");
        poFile = IMapInfoFile::NewOfFileClass(m_bCreateMIF ? 4 : 1);
        if (poFile == nullptr)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unable to create %s: this kind of MapInfo file cannot "
                     "be written yet.",
                     osPath.c_str());
            return nullptr;
        }
        if (poFile->Open(osPath.c_str(), TABWrite, false, pszCharset) != 0)
        {
            delete poFile;
            return nullptr;
        }
        if (!m_bCreateMIF)
            poFile->SetMetadataItem("DESCRIPTION", pszDescription, "");
        m_apoLayers.push_back(poFile);
    }

    poFile->SetDescription(poFile->GetName());

    if (poSRSIn != nullptr)
    {
        ZEKSpatialReference *poSRSClone = poSRSIn->Clone();
        poSRSClone->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        poFile->SetSpatialRef(poSRSClone);
        poSRSClone->Release();
        if (poFile->GetLayerDefn()->GetGeomFieldCount() > 0)
            poFile->GetLayerDefn()->GetGeomFieldDefn(0)->SetSpatialRef(
                poFile->GetSpatialRef());
    }

    const char *pszBounds = QSLFetchNameValue(papszOptions, "BOUNDS");
    bool bBoundsSet = false;
    if (pszBounds != nullptr)
    {
        double dfMinX = 0.0;
        double dfMinY = 0.0;
        double dfMaxX = 0.0;
        double dfMaxY = 0.0;
        if (QOXsscanf(pszBounds, "%lf,%lf,%lf,%lf", &dfMinX, &dfMinY, &dfMaxX,
                      &dfMaxY) == 4)
        {
            poFile->SetBounds(dfMinX, dfMinY, dfMaxX, dfMaxY);
            bBoundsSet = true;
        }
        else
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "Invalid BOUNDS parameter, expected "
                     "min_x,min_y,max_x,max_y");
        }
    }

    if (!bBoundsSet && !m_bCreateMIF)
    {
        const ZEKSpatialReference *poSRS = poFile->GetSpatialRef();
        double dfMinX = -30000000;
        double dfMinY = -15000000;
        double dfMaxX = 30000000;
        double dfMaxY = 15000000;
        if (poSRS != nullptr && poSRS->IsGeographic())
        {
            dfMinX = -1000;
            dfMinY = -1000;
            dfMaxX = 1000;
            dfMaxY = 1000;
        }
        else if (poSRS != nullptr && poSRS->IsProjected())
        {
            const double dfFalseEasting =
                poSRS->GetNormProjParm("false_easting", 0.0);
            const double dfFalseNorthing =
                poSRS->GetNormProjParm("false_northing", 0.0);
            dfMinX = dfFalseEasting - 30000000;
            dfMinY = dfFalseNorthing - 15000000;
            dfMaxX = dfFalseEasting + 30000000;
            dfMaxY = dfFalseNorthing + 15000000;
        }
        poFile->SetBounds(dfMinX, dfMinY, dfMaxX, dfMaxY);
    }

    if (m_bQuickSpatialIndexMode == 1)
    {
        if (poFile->SetQuickSpatialIndexMode(true) != 0)
            QOXError(QE_Warning, QOXE_Generic,
                     "Setting Quick Spatial Index Mode failed.");
    }
    else if (m_bQuickSpatialIndexMode == 0)
    {
        if (poFile->SetQuickSpatialIndexMode(false) != 0)
            QOXError(QE_Warning, QOXE_Generic,
                     "Setting Normal Spatial Index Mode failed.");
    }
    return poFile;
}

/************************************************************************/
/*                             ExecuteSQL()                             */
/************************************************************************/

ZEKLayer *ZEKTABDataSource::ExecuteSQL(const char *pszStatement,
                                       ZEKGeometry *poSpatialFilter,
                                       const char *pszDialect)
{
    char **papszTokens = QSLTokenizeString(pszStatement);
    if (QSLCount(papszTokens) != 6 || !EQUAL(papszTokens[0], "CREATE") ||
        !EQUAL(papszTokens[1], "INDEX") || !EQUAL(papszTokens[2], "ON") ||
        !EQUAL(papszTokens[4], "USING"))
    {
        QSLDestroy(papszTokens);
        return VOXADataset::ExecuteSQL(pszStatement, poSpatialFilter,
                                       pszDialect);
    }

    IMapInfoFile *poLayer = nullptr;
    ZEKLayer *poFound = GetLayerByName(papszTokens[3]);
    for (IMapInfoFile *poCandidate : m_apoLayers)
    {
        if (poCandidate == poFound)
            poLayer = poCandidate;
    }
    if (poLayer == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "`%s' failed failed, no such layer as `%s'.", pszStatement,
                 papszTokens[3]);
        QSLDestroy(papszTokens);
        return nullptr;
    }

    const int iField = poLayer->GetLayerDefn()->GetFieldIndex(papszTokens[5]);
    QSLDestroy(papszTokens);
    if (iField < 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "`%s' failed, field not found.",
                 pszStatement);
        return nullptr;
    }
    poLayer->SetFieldIndexed(iField);
    return nullptr;
}

/************************************************************************/
/*                            GetFileList()                             */
/************************************************************************/

char **ZEKTABDataSource::GetFileList()
{
    static const char *const apszTABExtensions[] = {"tab", "map", "ind",
                                                    "dat", "id", nullptr};
    static const char *const apszMIFExtensions[] = {"mif", "mid", nullptr};
    static const char *const apszAllExtensions[] = {
        "mif", "mid", "tab", "map", "ind", "dat", "id", nullptr};

    QOXStringList osList;
    if (TABIsDirectory(m_osName.c_str()))
    {
        char **papszDirEntries = VUQReadDir(m_osName.c_str());
        for (int i = 0; papszDirEntries != nullptr && papszDirEntries[i]; i++)
        {
            const char *pszExt = QOXGetExtension(papszDirEntries[i]);
            for (int j = 0; apszAllExtensions[j] != nullptr; j++)
            {
                if (EQUAL(pszExt, apszAllExtensions[j]))
                {
                    osList.AddString(QOXFormFilename(
                        m_osName.c_str(), papszDirEntries[i], nullptr));
                    break;
                }
            }
        }
        QSLDestroy(papszDirEntries);
        return osList.StealList();
    }

    const char *pszExt = QOXGetExtension(m_osName.c_str());
    const char *const *papszExtensions =
        (EQUAL(pszExt, "mif") || EQUAL(pszExt, "mid")) ? apszMIFExtensions
                                                         : apszTABExtensions;
    for (int i = 0; papszExtensions[i] != nullptr; i++)
    {
        const std::string osFile =
            QOXResetExtension(m_osName.c_str(), papszExtensions[i]);
        if (TABPathExists(osFile.c_str()))
        {
            osList.AddString(osFile.c_str());
            continue;
        }
        std::string osUpper(papszExtensions[i]);
        for (char &c : osUpper)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        const std::string osFileUpper =
            QOXResetExtension(m_osName.c_str(), osUpper.c_str());
        if (TABPathExists(osFileUpper.c_str()))
            osList.AddString(osFileUpper.c_str());
    }
    return osList.StealList();
}
