/*
 * zekshapedatasource.cpp: a single shapefile or a directory of shapefiles
 * as a dataset: lazy opening of the layers, layer creation and deletion,
 * the special SQL statements and the file list.
 */
#include "zekshape.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <set>

namespace
{
const char *const apszShapeExtensions[] = {"shp", "shx", "dbf", "sbn",
                                           "sbx", "prj", "idm", "ind",
                                           "qix", "cpg", "qpj", nullptr};

struct ShapeTypeChoice
{
    int nSHPType;
    ZEKwkbGeometryType eGeomType;
};

/* Shape type for a layer geometry type; false when unsupported. */
bool ShapeTypeFromGeomType(ZEKwkbGeometryType eType, int &nShapeType)
{
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(eType);
    if (eType == wkbNone)
    {
        nShapeType = SHPT_NULL;
        return true;
    }
    const bool bZ = ZEK_GT_HasZ(eType) != 0;
    const bool bM = ZEK_GT_HasM(eType) != 0;
    if (eFlat == wkbUnknown)
    {
        nShapeType = SHPT_ARC;
        return true;
    }
    if (eFlat == wkbPolyhedralSurface || eFlat == wkbTIN)
    {
        nShapeType = SHPT_MULTIPATCH;
        return true;
    }
    int nBase;
    switch (eFlat)
    {
        case wkbPoint:
            nBase = SHPT_POINT;
            break;
        case wkbLineString:
        case wkbMultiLineString:
            nBase = SHPT_ARC;
            break;
        case wkbPolygon:
        case wkbMultiPolygon:
        case wkbTriangle:
            nBase = SHPT_POLYGON;
            break;
        case wkbMultiPoint:
            nBase = SHPT_MULTIPOINT;
            break;
        default:
            return false;
    }
    /* A plain 2D triangle is the only 2D type of the table above that is
     * not a classic one; the others pass unchanged. */
    nShapeType = bZ ? nBase + 10 : bM ? nBase + 20 : nBase;
    return true;
}

bool ShapeTypeFromSHPT(const char *pszSHPT, ShapeTypeChoice &sChoice)
{
    static const struct
    {
        const char *pszName;
        int nSHPType;
        ZEKwkbGeometryType eType;
    } asTable[] = {
        {"POINT", SHPT_POINT, wkbPoint},
        {"ARC", SHPT_ARC, wkbLineString},
        {"POLYGON", SHPT_POLYGON, wkbPolygon},
        {"MULTIPOINT", SHPT_MULTIPOINT, wkbMultiPoint},
        {"POINTZ", SHPT_POINTZ, wkbPoint25D},
        {"ARCZ", SHPT_ARCZ, wkbLineString25D},
        {"POLYGONZ", SHPT_POLYGONZ, wkbPolygon25D},
        {"MULTIPOINTZ", SHPT_MULTIPOINTZ, wkbMultiPoint25D},
        {"POINTM", SHPT_POINTM, wkbPointM},
        {"ARCM", SHPT_ARCM, wkbLineStringM},
        {"POLYGONM", SHPT_POLYGONM, wkbPolygonM},
        {"MULTIPOINTM", SHPT_MULTIPOINTM, wkbMultiPointM},
        {"POINTZM", SHPT_POINTZ, wkbPointZM},
        {"ARCZM", SHPT_ARCZ, wkbLineStringZM},
        {"POLYGONZM", SHPT_POLYGONZ, wkbPolygonZM},
        {"MULTIPOINTZM", SHPT_MULTIPOINTZ, wkbMultiPointZM},
        {"MULTIPATCH", SHPT_MULTIPATCH, wkbUnknown},
        {"NONE", SHPT_NULL, wkbNone},
        {"NULL", SHPT_NULL, wkbNone},
    };
    for (const auto &sEntry : asTable)
    {
        if (EQUAL(pszSHPT, sEntry.pszName))
        {
            sChoice.nSHPType = sEntry.nSHPType;
            sChoice.eGeomType = sEntry.eType;
            return true;
        }
    }
    return false;
}

bool EndsWithCI(const std::string &osStr, const char *pszSuffix)
{
    const size_t nLen = strlen(pszSuffix);
    return osStr.size() >= nLen &&
           EQUAL(osStr.c_str() + osStr.size() - nLen, pszSuffix);
}

std::string ToUpper(std::string osStr)
{
    for (char &ch : osStr)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return osStr;
}
}  // namespace

/************************************************************************/
/*                         ZEKShapeDataSource()                         */
/************************************************************************/

ZEKShapeDataSource::ZEKShapeDataSource()
    : m_poPool(new ZEKLayerPool(100)),
      m_b2GBLimit(QOXTestBool(QOXGetConfigOption("SHAPE_2GB_LIMIT", "FALSE")))
{
}

ZEKShapeDataSource::~ZEKShapeDataSource()
{
    std::vector<std::string> aosLayerNames;
    if (!m_osTemporaryUnzipDir.empty())
        aosLayerNames = ListLayerNames();
    for (ZEKShapeLayer *poLayer : m_apoLayers)
        delete poLayer;
    m_apoLayers.clear();
    delete m_poPool;
    m_poPool = nullptr;
    RebuildArchive(aosLayerNames);
    ReleaseLockFile();
    if (m_poRefreshLockFileCond != nullptr)
        QOXDestroyCond(m_poRefreshLockFileCond);
    if (m_poRefreshLockFileMutex != nullptr)
        QOXDestroyMutex(m_poRefreshLockFileMutex);
    QOXFree(m_pszName);
}

/************************************************************************/
/*                               OpenPath()                             */
/************************************************************************/

bool ZEKShapeDataSource::OpenPath(VOXAOpenInfo *poOpenInfo, bool bTestOpen,
                                  bool bForceSingleFileDataSource)
{
    const char *pszNewName = poOpenInfo->pszFilename;
    const bool bUpdate = poOpenInfo->eAccess == VA_Update;

    QSLDestroy(papszOpenOptions);
    papszOpenOptions = QSLDuplicate(poOpenInfo->papszOpenOptions);

    QOXFree(m_pszName);
    m_pszName = QOXStrdup(pszNewName);
    m_bUpdate = bUpdate;
    m_bSingleFileDataSource = bForceSingleFileDataSource;

    if (bForceSingleFileDataSource)
        return true;

    VUQStatRecord sStat;
    if (VUQStatL(pszNewName, &sStat) != 0)
    {
        if (!bTestOpen)
            QOXError(QE_Failure, QOXE_Generic,
                     "%s is neither a file or directory, Shape access "
                     "failed.",
                     pszNewName);
        return false;
    }

    if (!VUQ_ISDIR(sStat.st_mode))
    {
        if (!OpenLayerFiles(pszNewName, bUpdate))
        {
            if (!bTestOpen)
                QOXError(QE_Failure, QOXE_CannotOpen,
                         "Failed to open shapefile %s.  It may be corrupt or "
                         "read-only file accessed in update mode.",
                         pszNewName);
            return false;
        }
        m_bSingleFileDataSource = true;
        return true;
    }

    char **papszCandidates = VUQReadDir(pszNewName);
    const int nCandidateCount = QSLCount(papszCandidates);
    bool bMightBeOldCoverage = false;
    std::set<std::string> osLayerNameSet;

    for (int iCan = 0; iCan < nCandidateCount; iCan++)
    {
        const char *pszCandidate = papszCandidates[iCan];
        const std::string osCandidate(pszCandidate);
        if (EQUAL(pszCandidate, "ARC"))
            bMightBeOldCoverage = true;
        if (osCandidate.size() < 4 || !EndsWithCI(osCandidate, ".shp"))
            continue;
        osLayerNameSet.insert(ToUpper(QOXGetBasename(pszCandidate)));
        m_aosDeferredPaths.push_back(
            QOXFormFilename(pszNewName, pszCandidate, nullptr));
    }

    for (int iCan = 0; iCan < nCandidateCount; iCan++)
    {
        const char *pszCandidate = papszCandidates[iCan];
        const std::string osCandidate(pszCandidate);
        if (osCandidate.size() < 4 || !EndsWithCI(osCandidate, ".dbf"))
            continue;
        if (bMightBeOldCoverage && osLayerNameSet.empty())
            continue;
        const std::string osLayerName = QOXGetBasename(pszCandidate);
        if (osLayerNameSet.find(ToUpper(osLayerName)) != osLayerNameSet.end())
            continue;
        bool bFoundTAB = false;
        for (int iCan2 = 0; iCan2 < nCandidateCount; iCan2++)
        {
            const std::string osOther(papszCandidates[iCan2]);
            if (EQUAL(osOther.c_str(), (osLayerName + ".tab").c_str()))
                bFoundTAB = true;
        }
        if (bFoundTAB)
            continue;
        osLayerNameSet.insert(ToUpper(osLayerName));
        m_aosDeferredPaths.push_back(
            QOXFormFilename(pszNewName, pszCandidate, nullptr));
    }
    QSLDestroy(papszCandidates);

    QOXErrorReset();
    return !bTestOpen || !m_aosDeferredPaths.empty();
}

/************************************************************************/
/*                        OpenShapeFile / OpenTableFile                 */
/************************************************************************/

SHPHandle ZEKShapeDataSource::OpenShapeFile(const char *pszFilename,
                                            const char *pszAccess)
{
    if (STARTS_WITH(pszFilename, "/vuqcurl/") && strcmp(pszAccess, "r") == 0)
        pszAccess = "rl";
    const bool bRestoreSHX =
        QOXTestBool(QOXGetConfigOption("SHAPE_RESTORE_SHX", "FALSE"));
    SHPHandle hSHP =
        SHPOpenLLEx(pszFilename, pszAccess,
                    const_cast<SAHooks *>(VUQShapeGetHooks(m_b2GBLimit)),
                    bRestoreSHX);
    if (hSHP != nullptr)
        SHPSetFastModeReadObject(hSHP, TRUE);
    return hSHP;
}

DBFHandle ZEKShapeDataSource::OpenTableFile(const char *pszFilename,
                                            const char *pszAccess)
{
    return DBFOpenLL(pszFilename, pszAccess,
                     const_cast<SAHooks *>(VUQShapeGetHooks(m_b2GBLimit)));
}

/************************************************************************/
/*                            OpenLayerFiles()                          */
/************************************************************************/

bool ZEKShapeDataSource::OpenLayerFiles(const char *pszNewName, bool bUpdate)
{
    const char *pszExt = QOXGetExtension(pszNewName);
    if (!EQUAL(pszExt, "shp") && !EQUAL(pszExt, "shx") &&
        !EQUAL(pszExt, "dbf"))
        return false;
    const bool bIsDBF = EQUAL(pszExt, "dbf");
    // An archive is only written after its extraction.
    const bool bRealUpdate =
        bUpdate && (!m_bIsZip || !m_osTemporaryUnzipDir.empty());

    QOXErrorReset();
    QOXPushErrorHandler(QOXQuietErrorHandler);
    SHPHandle hSHP = OpenShapeFile(pszNewName, bRealUpdate ? "r+" : "r");
    QOXPopErrorHandler();
    const std::string osLastMsg = QOXGetLastErrorMsg();

    const bool bRestoreSHX =
        QOXTestBool(QOXGetConfigOption("SHAPE_RESTORE_SHX", "FALSE"));
    if (bRestoreSHX && bIsDBF && !osLastMsg.empty())
    {
        QOXError(QE_Warning, QOXE_Generic, "%s", osLastMsg.c_str());
    }
    else if (hSHP != nullptr ||
             (bIsDBF && osLastMsg.find(".shp") != std::string::npos))
    {
        QOXErrorReset();
    }
    else
    {
        if (!osLastMsg.empty())
            QOXError(QE_Failure, QOXE_CannotOpen, "%s", osLastMsg.c_str());
        if (hSHP == nullptr && !bIsDBF)
            return false;
    }
    if (hSHP == nullptr && !bIsDBF)
        return false;

    DBFHandle hDBF = OpenTableFile(pszNewName, bRealUpdate ? "r+" : "r");
    if (bRealUpdate && hSHP != nullptr && hDBF == nullptr)
    {
        for (const char *pszDBFExt : {"dbf", "DBF"})
        {
            const std::string osDBFName =
                QOXResetExtension(pszNewName, pszDBFExt);
            VUQStatRecord sStat;
            if (VUQStatExL(osDBFName.c_str(), &sStat, VUQ_STAT_EXISTS_FLAG) !=
                0)
                continue;
            VUQLFILE *fp = VUQFOpenL(osDBFName.c_str(), "r+");
            if (fp == nullptr)
            {
                QOXError(QE_Failure, QOXE_CannotOpen,
                         "%s exists, but cannot be opened in update mode",
                         osDBFName.c_str());
                SHPClose(hSHP);
                return false;
            }
            VUQFCloseL(fp);
            break;
        }
    }
    if (hSHP == nullptr && hDBF == nullptr)
        return false;

    auto poLayer = new ZEKShapeLayer(this, pszNewName, hSHP, hDBF, nullptr,
                                     false, m_bUpdate, wkbNone);
    poLayer->SetDBFDate(
        QSLFetchNameValue(papszOpenOptions, "DBF_DATE_LAST_UPDATE"));
    poLayer->SetAutoRepack(QOXFetchBool(papszOpenOptions, "AUTO_REPACK", true));
    poLayer->SetDBFEndMarker(
        QOXFetchBool(papszOpenOptions, "DBF_EOF_CHAR", true));
    AppendLayer(poLayer);
    return true;
}

/************************************************************************/
/*                       Layer list and pool bookkeeping                */
/************************************************************************/

void ZEKShapeDataSource::AppendLayer(ZEKShapeLayer *poLayer)
{
    m_apoLayers.push_back(poLayer);
    if (static_cast<int>(m_apoLayers.size()) ==
            m_poPool->GetMaxSimultaneouslyOpened() &&
        m_poPool->GetSize() == 0)
    {
        for (ZEKShapeLayer *poIter : m_apoLayers)
            m_poPool->SetLastUsedLayer(poIter);
    }
}

void ZEKShapeDataSource::NoteLayerUse(ZEKShapeLayer *poLayer)
{
    if (static_cast<int>(m_apoLayers.size()) <
        m_poPool->GetMaxSimultaneouslyOpened())
        return;
    m_poPool->SetLastUsedLayer(poLayer);
}

void ZEKShapeDataSource::OpenDeferredLayers()
{
    std::vector<std::string> aosPaths;
    std::swap(aosPaths, m_aosDeferredPaths);
    for (const std::string &osPath : aosPaths)
    {
        const std::string osName = QOXGetBasename(osPath.c_str());
        bool bFound = false;
        for (ZEKShapeLayer *poLayer : m_apoLayers)
        {
            if (strcmp(poLayer->GetLayerDefn()->GetName(), osName.c_str()) ==
                0)
                bFound = true;
        }
        if (bFound)
            continue;
        if (!OpenLayerFiles(osPath.c_str(), m_bUpdate))
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Failed to open file %s.It may be corrupt or read-only "
                     "file accessed in update mode.",
                     osPath.c_str());
    }
}

int ZEKShapeDataSource::GetLayerCount()
{
    OpenDeferredLayers();
    return static_cast<int>(m_apoLayers.size());
}

ZEKLayer *ZEKShapeDataSource::GetLayer(int iLayer)
{
    GetLayerCount();
    if (iLayer < 0 || iLayer >= static_cast<int>(m_apoLayers.size()))
        return nullptr;
    return m_apoLayers[iLayer];
}

ZEKLayer *ZEKShapeDataSource::GetLayerByName(const char *pszLayerName)
{
    if (m_aosDeferredPaths.empty())
        return ZEKDataSource::GetLayerByName(pszLayerName);

    for (ZEKShapeLayer *poLayer : m_apoLayers)
    {
        if (strcmp(poLayer->GetLayerDefn()->GetName(), pszLayerName) == 0)
            return poLayer;
    }
    for (int iPass = 0; iPass < 2; iPass++)
    {
        for (const std::string &osPath : m_aosDeferredPaths)
        {
            const std::string osName = QOXGetBasename(osPath.c_str());
            const bool bMatch =
                iPass == 0 ? strcmp(osName.c_str(), pszLayerName) == 0
                           : EQUAL(osName.c_str(), pszLayerName);
            if (!bMatch)
                continue;
            if (!OpenLayerFiles(osPath.c_str(), m_bUpdate))
            {
                QOXError(QE_Failure, QOXE_CannotOpen,
                         "Failed to open file %s.  It may be corrupt or "
                         "read-only file accessed in update mode.",
                         osPath.c_str());
                return nullptr;
            }
            return m_apoLayers.back();
        }
    }
    return nullptr;
}

/************************************************************************/
/*                            ICreateLayer()                            */
/************************************************************************/

ZEKLayer *ZEKShapeDataSource::ICreateLayer(const char *pszLayerName,
                                           const ZEKSpatialReference *poSRS,
                                           ZEKwkbGeometryType eType,
                                           QSLConstList papszOptions)
{
    GetLayerCount();

    if (GetLayerByName(pszLayerName) != nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Layer '%s' already exists",
                 pszLayerName);
        return nullptr;
    }
    if (!m_bUpdate)
    {
        QOXError(QE_Failure, QOXE_ReadOnly,
                 "Data source %s opened read-only.  New layer %s cannot be "
                 "created.",
                 m_pszName, pszLayerName);
        return nullptr;
    }
    if (m_bSingleLayerZip && m_apoLayers.size() == 1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 ".shz only supports one single layer");
        return nullptr;
    }
    if (!ExtractArchiveForUpdate())
        return nullptr;

    int nShapeType = -1;
    const bool bKnownType = ShapeTypeFromGeomType(eType, nShapeType);
    const char *pszSHPT = QSLFetchNameValue(papszOptions, "SHPT");
    if (pszSHPT != nullptr)
    {
        ShapeTypeChoice sChoice;
        if (!ShapeTypeFromSHPT(pszSHPT, sChoice))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unknown SHPT value of `%s' passed to Shapefile layer"
                     "creation.  Creation aborted.",
                     pszSHPT);
            return nullptr;
        }
        nShapeType = sChoice.nSHPType;
        eType = sChoice.eGeomType;
    }
    else if (!bKnownType)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Geometry type of `%s' not supported in shapefiles.  Type "
                 "can be overridden with a layer creation option of "
                 "SHPT=POINT/ARC/POLYGON/MULTIPOINT/POINTZ/ARCZ/POLYGONZ/"
                 "MULTIPOINTZ/MULTIPATCH.",
                 ZEKGeometryTypeToName(eType));
        return nullptr;
    }

    std::string osBasename;
    if (m_bSingleFileDataSource && m_apoLayers.empty())
    {
        osBasename = QOXFormFilename(QOXGetPath(m_pszName),
                                     QOXGetBasename(m_pszName), nullptr);
    }
    else
    {
        const std::string osLaundered =
            QOXLaunderForFilename(pszLayerName, nullptr);
        if (osLaundered != pszLayerName)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Invalid layer name for a shapefile: %s. Laundered to "
                     "%s.",
                     pszLayerName, osLaundered.c_str());
        }
        const std::string osDir =
            m_bSingleFileDataSource         ? QOXGetPath(m_pszName)
            : !m_osTemporaryUnzipDir.empty() ? m_osTemporaryUnzipDir
                                             : std::string(m_pszName);
        osBasename =
            QOXFormFilename(osDir.c_str(), osLaundered.c_str(), nullptr);
    }

    SHPHandle hSHP = nullptr;
    if (nShapeType != SHPT_NULL)
    {
        const std::string osFilename = osBasename + ".shp";
        hSHP = SHPCreateLL(osFilename.c_str(), nShapeType,
                           const_cast<SAHooks *>(VUQShapeGetHooks(QOXFetchBool(
                               papszOptions, "2GB_LIMIT", false))));
        if (hSHP == nullptr)
            return nullptr;
        SHPSetFastModeReadObject(hSHP, TRUE);
    }

    const char *pszEncoding = QSLFetchNameValue(papszOptions, "ENCODING");
    const std::string osDBFName = osBasename + ".dbf";
    DBFHandle hDBF = DBFCreateLL(
        osDBFName.c_str(), pszEncoding != nullptr ? pszEncoding : "LDID/87",
        const_cast<SAHooks *>(VUQShapeGetHooks(m_b2GBLimit)));
    if (hDBF == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Failed to open Shape DBF file `%s'.", osDBFName.c_str());
        if (hSHP != nullptr)
            SHPClose(hSHP);
        return nullptr;
    }

    ZEKSpatialReference *poSRSClone = nullptr;
    if (poSRS != nullptr)
    {
        poSRSClone = poSRS->Clone();
        poSRSClone->morphToESRI();
        char *pszWKT = nullptr;
        if (poSRSClone->exportToWkt(&pszWKT) == ZEKERR_NONE)
        {
            const std::string osPrjFile = osBasename + ".prj";
            VUQLFILE *fp = VUQFOpenL(osPrjFile.c_str(), "wt");
            if (fp != nullptr)
            {
                VUQFWriteL(pszWKT, strlen(pszWKT), 1, fp);
                VUQFCloseL(fp);
            }
        }
        QOXFree(pszWKT);
        poSRSClone->morphFromESRI();
    }

    auto poLayer =
        new ZEKShapeLayer(this, (osBasename + ".shp").c_str(), hSHP, hDBF,
                          poSRSClone, true, true, eType);
    if (poSRSClone != nullptr)
        poSRSClone->Release();

    poLayer->SetResizeAtClose(QOXFetchBool(papszOptions, "RESIZE", false));
    poLayer->SetCreateSpatialIndexAtClose(
        QOXFetchBool(papszOptions, "SPATIAL_INDEX", false));
    poLayer->SetDBFDate(QSLFetchNameValue(papszOptions, "DBF_DATE_LAST_UPDATE"));
    poLayer->SetAutoRepack(QOXFetchBool(papszOptions, "AUTO_REPACK", true));
    poLayer->SetDBFEndMarker(QOXFetchBool(papszOptions, "DBF_EOF_CHAR", true));

    AppendLayer(poLayer);
    return poLayer;
}

/************************************************************************/
/*                             DeleteLayer()                            */
/************************************************************************/

ZEKErrorCode ZEKShapeDataSource::DeleteLayer(int iLayer)
{
    if (!m_bUpdate)
    {
        QOXError(QE_Failure, QOXE_ReadOnly,
                 "Data source %s opened read-only.  Layer %d cannot be "
                 "deleted.",
                 m_pszName, iLayer);
        return ZEKERR_FAILURE;
    }
    GetLayerCount();
    const int nLayers = static_cast<int>(m_apoLayers.size());
    if (iLayer < 0 || iLayer >= nLayers)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Layer %d not in legal range of 0 to %d.", iLayer,
                 nLayers - 1);
        return ZEKERR_FAILURE;
    }
    if (m_bSingleLayerZip)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 ".shz does not support layer deletion");
        return ZEKERR_FAILURE;
    }
    if (!ExtractArchiveForUpdate())
        return ZEKERR_FAILURE;

    const std::string osLayerFilename = m_apoLayers[iLayer]->GetFullName();
    delete m_apoLayers[iLayer];
    m_apoLayers.erase(m_apoLayers.begin() + iLayer);

    for (int i = 0; apszShapeExtensions[i] != nullptr; i++)
    {
        const std::string osFile =
            QOXResetExtension(osLayerFilename.c_str(), apszShapeExtensions[i]);
        VUQStatRecord sStat;
        if (VUQStatL(osFile.c_str(), &sStat) == 0)
            VUQUnlink(osFile.c_str());
    }
    return ZEKERR_NONE;
}

/************************************************************************/
/*                           TestCapability()                           */
/************************************************************************/

int ZEKShapeDataSource::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "CreateLayer"))
        return m_bUpdate && !(m_bSingleLayerZip && m_apoLayers.size() == 1);
    if (EQUAL(pszCap, "DeleteLayer"))
        return m_bUpdate && !m_bSingleLayerZip;
    if (EQUAL(pszCap, "MeasuredGeometries"))
        return TRUE;
    if (EQUAL(pszCap, "RandomLayerWrite "))
        return m_bUpdate;
    return FALSE;
}

/************************************************************************/
/*                             GetFileList()                            */
/************************************************************************/

char **ZEKShapeDataSource::GetFileList()
{
    if (m_bIsZip)
        return QSLAddString(nullptr, m_pszName);
    GetLayerCount();
    char **papszList = nullptr;
    for (ZEKShapeLayer *poLayer : m_apoLayers)
        poLayer->CollectFileNames(&papszList);
    return papszList;
}

/************************************************************************/
/*                              ExecuteSQL()                            */
/************************************************************************/

ZEKLayer *ZEKShapeDataSource::ExecuteSQL(const char *pszStatement,
                                         ZEKGeometry *poSpatialFilter,
                                         const char *pszDialect)
{
    if (EQUAL(pszStatement, "UNCOMPRESS"))
    {
        ExtractArchiveForUpdate();
        return nullptr;
    }
    if (EQUAL(pszStatement, "RECOMPRESS"))
    {
        RebuildArchive(ListLayerNames());
        return nullptr;
    }
    if (STARTS_WITH_CI(pszStatement, "REPACK "))
    {
        const char *pszName = pszStatement + strlen("REPACK ");
        auto poLayer = dynamic_cast<ZEKShapeLayer *>(GetLayerByName(pszName));
        if (poLayer == nullptr)
            QOXError(QE_Failure, QOXE_Generic,
                     "No such layer as '%s' in REPACK.", pszName);
        else if (poLayer->Repack() != ZEKERR_NONE)
            QOXError(QE_Failure, QOXE_Generic, "REPACK of layer '%s' failed.",
                     pszName);
        return nullptr;
    }
    if (STARTS_WITH_CI(pszStatement, "RESIZE "))
    {
        const char *pszName = pszStatement + strlen("RESIZE ");
        auto poLayer = dynamic_cast<ZEKShapeLayer *>(GetLayerByName(pszName));
        if (poLayer == nullptr)
            QOXError(QE_Failure, QOXE_Generic,
                     "No such layer as '%s' in RESIZE.", pszName);
        else
            poLayer->ResizeDBF();
        return nullptr;
    }
    if (STARTS_WITH_CI(pszStatement, "RECOMPUTE EXTENT ON "))
    {
        const char *pszName = pszStatement + strlen("RECOMPUTE EXTENT ON ");
        auto poLayer = dynamic_cast<ZEKShapeLayer *>(GetLayerByName(pszName));
        if (poLayer == nullptr)
            QOXError(QE_Failure, QOXE_Generic,
                     "No such layer as '%s' in RECOMPUTE EXTENT.", pszName);
        else
            poLayer->RecomputeExtent();
        return nullptr;
    }
    if (STARTS_WITH_CI(pszStatement, "DROP SPATIAL INDEX ON "))
    {
        const char *pszName = pszStatement + strlen("DROP SPATIAL INDEX ON ");
        auto poLayer = dynamic_cast<ZEKShapeLayer *>(GetLayerByName(pszName));
        if (poLayer == nullptr)
            QOXError(QE_Failure, QOXE_Generic,
                     "No such layer as '%s' in DROP SPATIAL INDEX.", pszName);
        else
            poLayer->DropSpatialIndex();
        return nullptr;
    }
    if (STARTS_WITH_CI(pszStatement, "CREATE SPATIAL INDEX ON "))
    {
        char **papszTokens = QSLTokenizeString(pszStatement);
        const int nTokens = QSLCount(papszTokens);
        if (nTokens < 5 || nTokens > 7 || !EQUAL(papszTokens[0], "CREATE") ||
            !EQUAL(papszTokens[1], "SPATIAL") ||
            !EQUAL(papszTokens[2], "INDEX") || !EQUAL(papszTokens[3], "ON") ||
            (nTokens == 7 && !EQUAL(papszTokens[5], "DEPTH")))
        {
            QSLDestroy(papszTokens);
            QOXError(QE_Failure, QOXE_Generic,
                     "Syntax error in CREATE SPATIAL INDEX command.\n"
                     "Was '%s'\n"
                     "Should be of form 'CREATE SPATIAL INDEX ON <table> "
                     "[DEPTH <n>]'",
                     pszStatement);
            return nullptr;
        }
        const int nDepth = nTokens == 7 ? atoi(papszTokens[6]) : 0;
        auto poLayer =
            dynamic_cast<ZEKShapeLayer *>(GetLayerByName(papszTokens[4]));
        if (poLayer == nullptr)
            QOXError(QE_Failure, QOXE_Generic, "Layer %s not recognised.",
                     papszTokens[4]);
        else
            poLayer->CreateSpatialIndex(nDepth);
        QSLDestroy(papszTokens);
        return nullptr;
    }

    char **papszTokens = QSLTokenizeString(pszStatement);
    if (QSLCount(papszTokens) >= 4 &&
        (EQUAL(papszTokens[0], "CREATE") || EQUAL(papszTokens[0], "DROP")) &&
        EQUAL(papszTokens[1], "INDEX") && EQUAL(papszTokens[2], "ON"))
    {
        auto poLayer =
            dynamic_cast<ZEKShapeLayer *>(GetLayerByName(papszTokens[3]));
        if (poLayer != nullptr)
            poLayer->InitializeIndexSupport(poLayer->GetFullName().c_str());
    }
    QSLDestroy(papszTokens);

    return ZEKDataSource::ExecuteSQL(pszStatement, poSpatialFilter,
                                     pszDialect);
}
