/*
 * zekshapelayer.cpp: a shapefile as a layer: construction, encoding and
 * ".prj", sequential and random reading under filters and spatial
 * indexes, counts, extents, capabilities, and closing and reopening the
 * files on demand.
 */
#include "zekshape.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_time.h"

#include <algorithm>
#include <cmath>
#include <ctime>

/************************************************************************/
/*                        ZEKShapeGeomFieldDefn                         */
/************************************************************************/

ZEKShapeGeomFieldDefn::ZEKShapeGeomFieldDefn(const char *pszFullName,
                                             ZEKwkbGeometryType eType,
                                             bool bSRSSet,
                                             ZEKSpatialReference *poSRSIn)
    : ZEKGeomFieldDefn("", eType), m_osFullName(pszFullName),
      m_bSRSSet(bSRSSet)
{
    if (poSRSIn != nullptr)
        SetSpatialRef(poSRSIn);
}

ZEKShapeGeomFieldDefn::~ZEKShapeGeomFieldDefn() = default;

const ZEKSpatialReference *ZEKShapeGeomFieldDefn::GetSpatialRef() const
{
    if (m_bSRSSet)
        return poSRS;
    m_bSRSSet = true;

    const char *const apszOptions[] = {"EMIT_ERROR_IF_CANNOT_OPEN_FILE=FALSE",
                                       nullptr};
    std::string osPrjFile =
        QOXResetExtension(m_osFullName.c_str(), "prj");
    char **papszLines = QSLLoad2(osPrjFile.c_str(), -1, -1, apszOptions);
    if (papszLines == nullptr)
    {
        osPrjFile = QOXResetExtension(m_osFullName.c_str(), "PRJ");
        papszLines = QSLLoad2(osPrjFile.c_str(), -1, -1, apszOptions);
    }
    if (papszLines == nullptr)
        return nullptr;
    m_osPrjFile = osPrjFile;

    auto poSRSNew = new ZEKSpatialReference();
    poSRSNew->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (papszLines[0] != nullptr &&
        static_cast<unsigned char>(papszLines[0][0]) == 0xEF &&
        static_cast<unsigned char>(papszLines[0][1]) == 0xBB &&
        static_cast<unsigned char>(papszLines[0][2]) == 0xBF)
    {
        memmove(papszLines[0], papszLines[0] + 3,
                strlen(papszLines[0] + 3) + 1);
    }
    if (poSRSNew->importFromESRI(papszLines) != ZEKERR_NONE)
    {
        poSRSNew->Release();
        QSLDestroy(papszLines);
        return nullptr;
    }
    QSLDestroy(papszLines);

    if (!QOXTestBool(QOXGetConfigOption("USE_ZSR_FIND_MATCHES", "YES")))
    {
        poSRSNew->AutoIdentifyEPSG();
    }
    else
    {
        int nEntries = 0;
        int *panConfidence = nullptr;
        ZEKSpatialReferenceH *pahSRS =
            poSRSNew->FindMatches(nullptr, &nEntries, &panConfidence);
        if (nEntries == 1 && panConfidence[0] >= 90)
        {
            std::vector<double> adfTOWGS84(7);
            if (poSRSNew->GetTOWGS84(&adfTOWGS84[0], 7) != ZEKERR_NONE)
                adfTOWGS84.clear();
            auto poMatch = ZEKSpatialReference::FromHandle(pahSRS[0]);
            poSRSNew->Release();
            poSRSNew = poMatch->Clone();
            poSRSNew->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            const char *pszAuthName = poSRSNew->GetAuthorityName(nullptr);
            const char *pszAuthCode = poSRSNew->GetAuthorityCode(nullptr);
            const char *pszGeogAuthName =
                poSRSNew->GetAuthorityName("GEOGCS");
            const char *pszGeogAuthCode =
                poSRSNew->GetAuthorityCode("GEOGCS");
            if (adfTOWGS84 == std::vector<double>(7, 0.0) &&
                pszAuthName != nullptr && EQUAL(pszAuthName, "EPSG") &&
                pszAuthCode != nullptr && pszGeogAuthName != nullptr &&
                EQUAL(pszGeogAuthName, "EPSG") && pszGeogAuthCode != nullptr &&
                (EQUAL(pszGeogAuthCode, "4326") ||
                 EQUAL(pszGeogAuthCode, "4258")))
            {
                poSRSNew->importFromEPSG(atoi(pszAuthCode));
            }
        }
        else if (nEntries > 0)
        {
            int iEPSG = -1;
            int nEPSGCount = 0;
            for (int i = 0; i < nEntries; i++)
            {
                if (panConfidence[i] < 90)
                    continue;
                const char *pszAuthName =
                    ZEKSpatialReference::FromHandle(pahSRS[i])
                        ->GetAuthorityName(nullptr);
                if (pszAuthName != nullptr && EQUAL(pszAuthName, "EPSG"))
                {
                    nEPSGCount++;
                    iEPSG = i;
                }
            }
            if (nEPSGCount == 1)
            {
                poSRSNew->Release();
                poSRSNew =
                    ZEKSpatialReference::FromHandle(pahSRS[iEPSG])->Clone();
                poSRSNew->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            }
        }
        ZSRFreeSRSArray(pahSRS);
        QOXFree(panConfidence);
    }

    poSRS = poSRSNew;
    return poSRS;
}

/************************************************************************/
/*                          Encoding helpers                            */
/************************************************************************/

std::string ZEKShapeLayer::EncodingFromLDID(int nLDID)
{
    int nCP = -1;
    switch (nLDID)
    {
        case 1: case 11: case 13: case 15: case 17: case 21: case 24:
        case 25: case 27:
            nCP = 437; break;
        case 2: case 10: case 14: case 16: case 18: case 20: case 22:
        case 26: case 29: case 37: case 55:
            nCP = 850; break;
        case 3: case 88: case 89: nCP = 1252; break;
        case 4: nCP = 10000; break;
        case 8: case 23: case 102: nCP = 865; break;
        case 19: case 123: nCP = 932; break;
        case 28: case 108: nCP = 863; break;
        case 31: case 34: case 35: case 64: case 100: case 135:
            nCP = 852; break;
        case 36: nCP = 860; break;
        case 38: case 101: nCP = 866; break;
        case 77: case 122: nCP = 936; break;
        case 78: case 121: nCP = 949; break;
        case 79: case 120: nCP = 950; break;
        case 80: case 124: nCP = 874; break;
        case 87: return QOX_ENC_ISO8859_1;
        case 103: nCP = 861; break;
        case 104: nCP = 895; break;
        case 105: nCP = 620; break;
        case 106: case 134: nCP = 737; break;
        case 107: case 136: nCP = 857; break;
        case 150: nCP = 10007; break;
        case 151: nCP = 10029; break;
        case 200: nCP = 1250; break;
        case 201: nCP = 1251; break;
        case 202: nCP = 1254; break;
        case 203: nCP = 1253; break;
        case 204: nCP = 1257; break;
        default: break;
    }
    if (nCP < 0)
        return std::string();
    return QOXSPrintf("CP%d", nCP);
}

std::string ZEKShapeLayer::EncodingFromCPG(const char *pszCPG)
{
    const int nCP = atoi(pszCPG);
    if ((nCP >= 437 && nCP <= 950) || (nCP >= 1250 && nCP <= 1258))
        return QOXSPrintf("CP%d", nCP);
    if (STARTS_WITH_CI(pszCPG, "8859"))
    {
        const char *pszRest = pszCPG + 4;
        if (*pszRest == '-')
            pszRest++;
        return QOXSPrintf("ISO-8859-%s", pszRest);
    }
    if (STARTS_WITH_CI(pszCPG, "UTF-8") || STARTS_WITH_CI(pszCPG, "UTF8"))
        return QOX_ENC_UTF8;
    if (STARTS_WITH_CI(pszCPG, "ANSI 1251"))
        return "CP1251";
    return pszCPG;
}

std::string ZEKShapeLayer::EncodingFromCodePage(const char *pszCodePage,
                                                int nLDID)
{
    if (pszCodePage == nullptr)
        return std::string();
    std::string osEncodingFromLDID;
    if (nLDID != 0)
    {
        SetMetadataItem("LDID_VALUE", QOXSPrintf("%d", nLDID), "SHAPEFILE");
        osEncodingFromLDID = EncodingFromLDID(nLDID);
        if (!osEncodingFromLDID.empty())
            SetMetadataItem("ENCODING_FROM_LDID", osEncodingFromLDID.c_str(),
                            "SHAPEFILE");
    }
    if (!STARTS_WITH_CI(pszCodePage, "LDID/"))
    {
        SetMetadataItem("CPG_VALUE", pszCodePage, "SHAPEFILE");
        const std::string osEncodingFromCPG = EncodingFromCPG(pszCodePage);
        if (!osEncodingFromCPG.empty())
            SetMetadataItem("ENCODING_FROM_CPG", osEncodingFromCPG.c_str(),
                            "SHAPEFILE");
        return osEncodingFromCPG;
    }
    return osEncodingFromLDID;
}

/************************************************************************/
/*                            ZEKShapeLayer()                           */
/************************************************************************/

ZEKShapeLayer::ZEKShapeLayer(ZEKShapeDataSource *poDSIn,
                             const char *pszFullName, SHPHandle hSHPIn,
                             DBFHandle hDBFIn,
                             const ZEKSpatialReference *poSRSIn, bool bSRSSetIn,
                             bool bUpdate, ZEKwkbGeometryType eReqType)
    : ZEKAbstractProxiedLayer(poDSIn->GetPool()), m_poDS(poDSIn),
      m_osFullName(pszFullName), m_hSHP(hSHPIn), m_hDBF(hDBFIn),
      m_bUpdateAccess(bUpdate), m_eRequestedGeomType(eReqType),
      m_bHSHPWasNonNULL(hSHPIn != nullptr),
      m_bHDBFWasNonNULL(hDBFIn != nullptr)
{
    if (m_hSHP != nullptr)
    {
        m_nTotalShapeCount = m_hSHP->nRecords;
        if (m_hDBF != nullptr && m_hDBF->nRecords != m_nTotalShapeCount)
        {
            QOXDebug("Shape",
                     "Inconsistent record number in .shp (%d) and in .dbf "
                     "(%d)",
                     m_hSHP->nRecords, m_hDBF->nRecords);
        }
    }
    else if (m_hDBF != nullptr)
        m_nTotalShapeCount = m_hDBF->nRecords;

    if (!TouchLayer())
        QOXDebug("Shape", "TouchLayer in shape ctor failed. ");

    if (m_hDBF != nullptr)
    {
        const char *pszCodePage = DBFGetCodePage(m_hDBF);
        if (pszCodePage != nullptr)
        {
            QOXDebug("Shape", "DBF Codepage = %s for %s", pszCodePage,
                     m_osFullName.c_str());
            m_osEncoding =
                EncodingFromCodePage(pszCodePage, m_hDBF->iLanguageDriver);
        }
        if (!(m_hDBF->nUpdateYearSince1900 == 95 &&
              m_hDBF->nUpdateMonth == 7 && m_hDBF->nUpdateDay == 26))
        {
            SetMetadataItem("DBF_DATE_LAST_UPDATE",
                            QOXSPrintf("%04d-%02d-%02d",
                                       m_hDBF->nUpdateYearSince1900 + 1900,
                                       m_hDBF->nUpdateMonth,
                                       m_hDBF->nUpdateDay));
        }
        struct tm tmNow;
        QOXUnixTimeToYMDHMS(time(nullptr), &tmNow);
        DBFSetLastModifiedDate(m_hDBF, tmNow.tm_year, tmNow.tm_mon + 1,
                               tmNow.tm_mday);
    }

    QSLConstList papszOpenOptions = m_poDS->GetOpenOptionsList();
    const char *pszShapeEncoding =
        QSLFetchNameValue(papszOpenOptions, "ENCODING");
    if (pszShapeEncoding == nullptr)
        pszShapeEncoding = QOXGetConfigOption("SHAPE_ENCODING", nullptr);
    if (pszShapeEncoding != nullptr)
        m_osEncoding = pszShapeEncoding;

    if (!m_osEncoding.empty())
    {
        QOXDebug("Shape", "Treating as encoding '%s'.", m_osEncoding.c_str());
        if (!TestCapability("StringsAsUTF8"))
        {
            QOXDebug("Shape", "Cannot recode from '%s'. Disabling recoding",
                     m_osEncoding.c_str());
            m_osEncoding.clear();
        }
    }
    SetMetadataItem("SOURCE_ENCODING", m_osEncoding.c_str(), "SHAPEFILE");

    m_poFeatureDefn = SHPReadZEKFeatureDefn(
        QOXGetBasename(m_osFullName.c_str()), m_hSHP, m_hDBF,
        m_osEncoding.c_str(),
        QOXFetchBool(papszOpenOptions, "ADJUST_TYPE", false));

    ZEKwkbGeometryType eType = m_poFeatureDefn->GetGeomType();
    if (eType != wkbNone)
    {
        if (m_eRequestedGeomType == wkbNone)
        {
            const char *pszAdjust = QSLFetchNameValueDef(
                papszOpenOptions, "ADJUST_GEOM_TYPE", "FIRST_SHAPE");
            const bool bFirst = EQUAL(pszAdjust, "FIRST_SHAPE");
            const bool bAll = EQUAL(pszAdjust, "ALL_SHAPES");
            if (m_hSHP != nullptr && ZEK_GT_HasM(eType) &&
                m_hSHP->nRecords > 0 && (bFirst || bAll))
            {
                bool bMFound = false;
                const int nToTest = bFirst ? 1 : m_hSHP->nRecords;
                for (int iShape = 0; iShape < nToTest && !bMFound; iShape++)
                {
                    SHPObject *psShape = SHPReadObject(m_hSHP, iShape);
                    if (psShape != nullptr)
                    {
                        if (psShape->bMeasureIsUsed &&
                            psShape->nVertices > 0 &&
                            psShape->padfM != nullptr)
                        {
                            for (int i = 0; i < psShape->nVertices; i++)
                            {
                                if (psShape->padfM[i] > -1e38)
                                {
                                    bMFound = true;
                                    break;
                                }
                            }
                        }
                        SHPDestroyObject(psShape);
                    }
                }
                if (!bMFound)
                    eType = ZEK_GT_SetModifier(eType, ZEK_GT_HasZ(eType),
                                               FALSE);
            }
        }
        else
            eType = m_eRequestedGeomType;

        ZEKSpatialReference *poSRSClone = nullptr;
        if (poSRSIn != nullptr)
        {
            poSRSClone = poSRSIn->Clone();
            poSRSClone->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        }
        auto poGeomFieldDefn = std::make_unique<ZEKShapeGeomFieldDefn>(
            m_osFullName.c_str(), eType, bSRSSetIn, poSRSClone);
        if (poSRSClone != nullptr)
            poSRSClone->Release();
        m_poFeatureDefn->SetGeomType(wkbNone);
        m_poFeatureDefn->AddGeomFieldDefn(std::move(poGeomFieldDefn));
    }

    SetDescription(m_poFeatureDefn->GetName());
    m_bRewindOnWrite =
        QOXTestBool(QOXGetConfigOption("SHAPE_REWIND_ON_WRITE", "YES"));
}

/************************************************************************/
/*                           ~ZEKShapeLayer()                           */
/************************************************************************/

ZEKShapeLayer::~ZEKShapeLayer()
{
    if (m_eNeedRepack == NormandyState::TRUE_NEEDED && m_bAutoRepack)
        Repack();
    if (m_bResizeAtClose && m_hDBF != nullptr)
        ResizeDBF();
    if (m_bCreateSpatialIndexAtClose && m_hSHP != nullptr)
        CreateSpatialIndex(0);

    if (m_nFeaturesReadCount > 0 && m_poFeatureDefn != nullptr)
    {
        QOXDebug("Shape", "%d features read on layer '%s'.",
                 static_cast<int>(m_nFeaturesReadCount),
                 m_poFeatureDefn->GetName());
    }

    ClearMatchingFIDs();
    ClearSpatialFIDs();

    if (m_poFeatureDefn != nullptr)
        m_poFeatureDefn->Release();

    if (m_hDBF != nullptr)
        DBFClose(m_hDBF);
    if (m_hSHP != nullptr)
        SHPClose(m_hSHP);
    if (m_hQIX != nullptr)
        SHPCloseDiskTree(m_hQIX);
    if (m_hSBN != nullptr)
        SBNCloseDiskTree(m_hSBN);
}

/************************************************************************/
/*                     Opening and closing on demand                    */
/************************************************************************/

bool ZEKShapeLayer::TouchLayer()
{
    m_poDS->NoteLayerUse(this);
    if (m_eFileDescriptorsState == FD_OPENED)
        return true;
    if (m_eFileDescriptorsState == FD_CANNOT_REOPEN)
        return false;
    return ReopenFileDescriptors();
}

bool ZEKShapeLayer::ReopenFileDescriptors()
{
    QOXDebug("SHAPE", "ReopenFileDescriptors(%s)", m_osFullName.c_str());
    const char *pszAccess =
        m_bUpdateAccess && m_poDS->RealUpdateAccess() ? "r+" : "r";
    if (m_bHSHPWasNonNULL)
    {
        m_hSHP = m_poDS->OpenShapeFile(m_osFullName.c_str(), pszAccess);
        if (m_hSHP == nullptr)
        {
            m_eFileDescriptorsState = FD_CANNOT_REOPEN;
            return false;
        }
    }
    if (m_bHDBFWasNonNULL)
    {
        m_hDBF = m_poDS->OpenTableFile(m_osFullName.c_str(), pszAccess);
        if (m_hDBF == nullptr)
        {
            QOXError(QE_Failure, QOXE_CannotOpen, "Cannot reopen %s",
                     QOXResetExtension(m_osFullName.c_str(), "dbf"));
            m_eFileDescriptorsState = FD_CANNOT_REOPEN;
            return false;
        }
    }
    m_eFileDescriptorsState = FD_OPENED;
    return true;
}

void ZEKShapeLayer::CloseUnderlyingLayer()
{
    QOXDebug("SHAPE", "CloseUnderlyingLayer(%s)", m_osFullName.c_str());
    if (m_hDBF != nullptr)
        DBFClose(m_hDBF);
    m_hDBF = nullptr;
    if (m_hSHP != nullptr)
        SHPClose(m_hSHP);
    m_hSHP = nullptr;
    if (m_hQIX != nullptr)
        SHPCloseDiskTree(m_hQIX);
    m_hQIX = nullptr;
    m_bCheckedForQIX = false;
    if (m_hSBN != nullptr)
        SBNCloseDiskTree(m_hSBN);
    m_hSBN = nullptr;
    m_bCheckedForSBN = false;
    m_eFileDescriptorsState = FD_CLOSED;
}

/************************************************************************/
/*                           Spatial indexes                            */
/************************************************************************/

bool ZEKShapeLayer::CheckForQIX()
{
    if (m_bCheckedForQIX)
        return m_hQIX != nullptr;
    const std::string osQIX = QOXResetExtension(m_osFullName.c_str(), "qix");
    SAHooks sHooks;
    VUQShapeSetupDefaultHooks(&sHooks);
    QOXPushErrorHandler(QOXQuietErrorHandler);
    m_hQIX = SHPOpenDiskTree(osQIX.c_str(), &sHooks);
    QOXPopErrorHandler();
    QOXErrorReset();
    m_bCheckedForQIX = true;
    return m_hQIX != nullptr;
}

bool ZEKShapeLayer::CheckForSBN()
{
    if (m_bCheckedForSBN)
        return m_hSBN != nullptr;
    const std::string osSBN = QOXResetExtension(m_osFullName.c_str(), "sbn");
    SAHooks sHooks;
    VUQShapeSetupDefaultHooks(&sHooks);
    QOXPushErrorHandler(QOXQuietErrorHandler);
    m_hSBN = SBNOpenDiskTree(osSBN.c_str(), &sHooks);
    QOXPopErrorHandler();
    QOXErrorReset();
    m_bCheckedForSBN = true;
    return m_hSBN != nullptr;
}

void ZEKShapeLayer::ClearMatchingFIDs()
{
    QOXFree(m_panMatchingFIDs);
    m_panMatchingFIDs = nullptr;
}

void ZEKShapeLayer::ClearSpatialFIDs()
{
    if (m_panSpatialFIDs != nullptr)
    {
        QOXDebug("SHAPE", "Clear panSpatialFIDs");
        free(m_panSpatialFIDs);
    }
    m_panSpatialFIDs = nullptr;
    m_nSpatialFIDCount = 0;
    delete m_poFilterGeomLastValid;
    m_poFilterGeomLastValid = nullptr;
}

void ZEKShapeLayer::ScanIndices()
{
    m_iMatchingFID = 0;

    if (m_poAttrFilter != nullptr && m_panMatchingFIDs == nullptr)
    {
        InitializeIndexSupport(m_osFullName.c_str());
        m_panMatchingFIDs =
            m_poAttrFilter->EvaluateAgainstIndices(this, nullptr);
    }

    if (m_poSpatialFilter == nullptr || m_hSHP == nullptr)
        return;

    ZEKEnvelope oSpatialFilterEnvelope;
    m_poSpatialFilter->getEnvelope(&oSpatialFilterEnvelope);
    bool bTryIndex = true;
    ZEKEnvelope oLayerExtent;
    if (GetExtent(&oLayerExtent, TRUE) == ZEKERR_NONE)
    {
        if (oSpatialFilterEnvelope.MinX <= oLayerExtent.MinX &&
            oSpatialFilterEnvelope.MinY <= oLayerExtent.MinY &&
            oSpatialFilterEnvelope.MaxX >= oLayerExtent.MaxX &&
            oSpatialFilterEnvelope.MaxY >= oLayerExtent.MaxY)
        {
            /* The filter covers the whole layer: no index needed. */
            return;
        }
        if (oLayerExtent.MaxX < oSpatialFilterEnvelope.MinX ||
            oSpatialFilterEnvelope.MaxX < oLayerExtent.MinX ||
            oLayerExtent.MaxY < oSpatialFilterEnvelope.MinY ||
            oSpatialFilterEnvelope.MaxY < oLayerExtent.MinY)
        {
            ClearSpatialFIDs();
            m_panSpatialFIDs = static_cast<int *>(calloc(1, sizeof(int)));
            m_nSpatialFIDCount = 0;
            bTryIndex = false;
        }
    }

    if (bTryIndex)
    {
        if (!CheckForQIX())
            CheckForSBN();
        if (m_hQIX == nullptr && m_hSBN == nullptr)
        {
            if (m_panSpatialFIDs == nullptr)
                return;
        }
        else if (m_panSpatialFIDs == nullptr)
        {
            double adfBoundsMin[4] = {oSpatialFilterEnvelope.MinX,
                                      oSpatialFilterEnvelope.MinY, 0.0, 0.0};
            double adfBoundsMax[4] = {oSpatialFilterEnvelope.MaxX,
                                      oSpatialFilterEnvelope.MaxY, 0.0, 0.0};
            if (m_hQIX != nullptr)
                m_panSpatialFIDs = SHPSearchDiskTreeEx(
                    m_hQIX, adfBoundsMin, adfBoundsMax, &m_nSpatialFIDCount);
            else
                m_panSpatialFIDs = SBNSearchDiskTree(
                    m_hSBN, adfBoundsMin, adfBoundsMax, &m_nSpatialFIDCount);
            QOXDebug("SHAPE", "Used spatial index, got %d matches.",
                     m_nSpatialFIDCount);
        }
    }

    delete m_poFilterGeomLastValid;
    m_poFilterGeomLastValid = m_poSpatialFilter->clone();

    if (m_panSpatialFIDs == nullptr)
        return;

    if (m_panMatchingFIDs != nullptr)
    {
        /* Both lists are ascending: keep the common entries. */
        int iWrite = 0;
        int j = 0;
        for (int i = 0; m_panMatchingFIDs[i] != -1; i++)
        {
            while (j < m_nSpatialFIDCount &&
                   m_panSpatialFIDs[j] < m_panMatchingFIDs[i])
                j++;
            if (j < m_nSpatialFIDCount &&
                m_panSpatialFIDs[j] == m_panMatchingFIDs[i])
                m_panMatchingFIDs[iWrite++] = m_panMatchingFIDs[i];
        }
        m_panMatchingFIDs[iWrite] = -1;
    }
    else
    {
        m_panMatchingFIDs = static_cast<VIntBig *>(
            QOXMalloc(sizeof(VIntBig) * (m_nSpatialFIDCount + 1)));
        for (int i = 0; i < m_nSpatialFIDCount; i++)
            m_panMatchingFIDs[i] = m_panSpatialFIDs[i];
        m_panMatchingFIDs[m_nSpatialFIDCount] = -1;
    }

    if (m_nSpatialFIDCount > 100000)
        ClearSpatialFIDs();
}

/************************************************************************/
/*                               Filters                                */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::SetAttributeFilter(const char *pszQuery)
{
    ClearMatchingFIDs();
    return ZEKLayer::SetAttributeFilter(pszQuery);
}

void ZEKShapeLayer::SetSpatialFilter(ZEKGeometry *poGeomIn)
{
    ClearMatchingFIDs();
    if (poGeomIn != nullptr && m_panSpatialFIDs != nullptr &&
        (m_poFilterGeomLastValid == nullptr ||
         !m_poFilterGeomLastValid->Equals(poGeomIn)))
        ClearSpatialFIDs();
    ZEKLayer::SetSpatialFilter(poGeomIn);
}

void ZEKShapeLayer::ResetReading()
{
    if (!TouchLayer())
        return;
    m_iMatchingFID = 0;
    m_iNextShapeId = 0;
    if (m_bHeaderDirty && m_bUpdateAccess)
        SyncToDisk();
}

/************************************************************************/
/*                              FetchShape()                            */
/************************************************************************/

ZEKFeature *ZEKShapeLayer::FetchShape(int iShapeId)
{
    SHPObject *psShape = nullptr;
    if (m_poSpatialFilter != nullptr && m_hSHP != nullptr)
    {
        psShape = SHPReadObject(m_hSHP, iShapeId);
        if (psShape != nullptr && psShape->nSHPType != SHPT_NULL &&
            (IsPointShapeType(psShape->nSHPType) ||
             (psShape->dfXMin != psShape->dfXMax &&
              psShape->dfYMin != psShape->dfYMax)) &&
            (psShape->dfXMin > m_sFilterExtent.MaxX ||
             psShape->dfYMin > m_sFilterExtent.MaxY ||
             m_sFilterExtent.MinX > psShape->dfXMax ||
             m_sFilterExtent.MinY > psShape->dfYMax))
        {
            SHPDestroyObject(psShape);
            return nullptr;
        }
    }
    return SHPReadZEKFeature(m_hSHP, m_hDBF, m_poFeatureDefn, iShapeId,
                             psShape, m_osEncoding.c_str());
}

bool IsPointShapeType(int nSHPType)
{
    return nSHPType == SHPT_POINT || nSHPType == SHPT_POINTZ ||
           nSHPType == SHPT_POINTM;
}

/************************************************************************/
/*                           GetNextFeature()                           */
/************************************************************************/

ZEKFeature *ZEKShapeLayer::GetNextFeature()
{
    if (!TouchLayer())
        return nullptr;

    if ((m_poAttrFilter != nullptr || m_poSpatialFilter != nullptr) &&
        m_iNextShapeId == 0 && m_panMatchingFIDs == nullptr)
        ScanIndices();

    while (true)
    {
        ZEKFeature *poFeature = nullptr;
        if (m_panMatchingFIDs != nullptr)
        {
            if (m_panMatchingFIDs[m_iMatchingFID] == -1)
                return nullptr;
            poFeature = FetchShape(
                static_cast<int>(m_panMatchingFIDs[m_iMatchingFID]));
            m_iMatchingFID++;
        }
        else
        {
            if (m_iNextShapeId >= m_nTotalShapeCount)
                return nullptr;
            if (m_hDBF != nullptr)
            {
                if (DBFIsRecordDeleted(m_hDBF, m_iNextShapeId))
                {
                    m_iNextShapeId++;
                    continue;
                }
                if (VUQFEofL(VUQShapeGetFileHandle(m_hDBF->fp)))
                    return nullptr;
            }
            poFeature = FetchShape(m_iNextShapeId);
            m_iNextShapeId++;
        }

        if (poFeature == nullptr)
            continue;

        ZEKGeometry *poGeom = poFeature->GetGeometryRef();
        if (poGeom != nullptr)
            poGeom->assignSpatialReference(GetSpatialRef());
        m_nFeaturesReadCount++;

        if (FilterGeometry(poGeom) &&
            (m_poAttrFilter == nullptr || m_poAttrFilter->Evaluate(poFeature)))
            return poFeature;
        delete poFeature;
    }
}

/************************************************************************/
/*                              GetFeature()                            */
/************************************************************************/

ZEKFeature *ZEKShapeLayer::GetFeature(VIntBig nFeatureId)
{
    if (!TouchLayer() || nFeatureId > std::numeric_limits<int>::max())
        return nullptr;
    ZEKFeature *poFeature =
        SHPReadZEKFeature(m_hSHP, m_hDBF, m_poFeatureDefn,
                          static_cast<int>(nFeatureId), nullptr,
                          m_osEncoding.c_str());
    if (poFeature == nullptr)
        return nullptr;
    if (poFeature->GetGeometryRef() != nullptr)
        poFeature->GetGeometryRef()->assignSpatialReference(GetSpatialRef());
    m_nFeaturesReadCount++;
    return poFeature;
}

ZEKErrorCode ZEKShapeLayer::SetNextByIndex(VIntBig nIndex)
{
    if (!TouchLayer())
        return ZEKERR_FAILURE;
    if (nIndex < 0 || nIndex > std::numeric_limits<int>::max())
        return ZEKERR_FAILURE;
    if (m_poSpatialFilter != nullptr || m_poAttrFilter != nullptr)
        return ZEKLayer::SetNextByIndex(nIndex);
    m_iNextShapeId = static_cast<int>(nIndex);
    return ZEKERR_NONE;
}

/************************************************************************/
/*                            Counting                                  */
/************************************************************************/

int ZEKShapeLayer::GetFeatureCountWithSpatialFilterOnly()
{
    if (m_panMatchingFIDs == nullptr)
        ScanIndices();

    int nFeatureCount = 0;
    int iLocalMatchingFID = 0;
    int iLocalNextShapeId = 0;
    const bool bExpectPoints =
        ZEK_GT_Flatten(m_poFeatureDefn->GetGeomType()) == wkbPoint;
    VUQLFILE *fpSHP = VUQShapeGetFileHandle(m_hSHP->fpSHP);

    while (true)
    {
        int iShape;
        if (m_panMatchingFIDs != nullptr)
        {
            iShape = static_cast<int>(m_panMatchingFIDs[iLocalMatchingFID]);
            if (iShape == -1)
                break;
            iLocalMatchingFID++;
        }
        else
        {
            if (iLocalNextShapeId >= m_nTotalShapeCount)
                break;
            iShape = iLocalNextShapeId++;
            if (m_hDBF != nullptr)
            {
                if (DBFIsRecordDeleted(m_hDBF, iShape))
                    continue;
                if (VUQFEofL(VUQShapeGetFileHandle(m_hDBF->fp)))
                    break;
            }
        }

        SHPObject *psShape = nullptr;
        SHPObject sShape;
        memset(&sShape, 0, sizeof(sShape));
        bool bHaveBox = false;

        if (bExpectPoints || m_hSHP->panRecOffset[0] == 0 ||
            iShape >= m_hSHP->nRecords)
        {
            psShape = SHPReadObject(m_hSHP, iShape);
        }
        else
        {
            if (iShape < 0 || m_hSHP->panRecSize[iShape] <= 36)
            {
                nFeatureCount++;
                continue;
            }
            unsigned char abyBuf[36];
            if (VUQFSeekL(fpSHP, m_hSHP->panRecOffset[iShape] + 8, SEEK_SET) !=
                    0 ||
                VUQFReadL(abyBuf, 36, 1, fpSHP) != 1)
                break;
            int nType;
            memcpy(&nType, abyBuf, 4);
            QOX_LSBPTR32(&nType);
            if (nType == SHPT_NULL || IsPointShapeType(nType))
            {
                nFeatureCount++;
                continue;
            }
            sShape.nSHPType = nType;
            memcpy(&sShape.dfXMin, abyBuf + 4, 8);
            memcpy(&sShape.dfYMin, abyBuf + 12, 8);
            memcpy(&sShape.dfXMax, abyBuf + 20, 8);
            memcpy(&sShape.dfYMax, abyBuf + 28, 8);
            QOX_LSBPTR64(&sShape.dfXMin);
            QOX_LSBPTR64(&sShape.dfYMin);
            QOX_LSBPTR64(&sShape.dfXMax);
            QOX_LSBPTR64(&sShape.dfYMax);
            bHaveBox = true;
        }

        const SHPObject *psBox = bHaveBox ? &sShape : psShape;
        if (psBox == nullptr || psBox->nSHPType == SHPT_NULL)
        {
            nFeatureCount++;
            if (psShape != nullptr)
                SHPDestroyObject(psShape);
            continue;
        }

        ZEKEnvelope oEnv;
        ZEKGeometry *poGeom = nullptr;
        if (IsPointShapeType(psBox->nSHPType) ||
            (psBox->dfXMin != psBox->dfXMax && psBox->dfYMin != psBox->dfYMax))
        {
            oEnv.MinX = psBox->dfXMin;
            oEnv.MinY = psBox->dfYMin;
            oEnv.MaxX = psBox->dfXMax;
            oEnv.MaxY = psBox->dfYMax;
        }
        else
        {
            poGeom = SHPReadZEKObject(m_hSHP, iShape, psShape);
            psShape = nullptr;
            if (poGeom == nullptr)
            {
                nFeatureCount++;
                continue;
            }
            poGeom->getEnvelope(&oEnv);
        }

        bool bCount = false;
        if (oEnv.MinX > m_sFilterExtent.MaxX ||
            oEnv.MinY > m_sFilterExtent.MaxY ||
            m_sFilterExtent.MinX > oEnv.MaxX ||
            m_sFilterExtent.MinY > oEnv.MaxY)
        {
            bCount = false;
        }
        else if ((m_bFilterIsRect &&
                  m_sFilterExtent.Contains(oEnv)) ||
                 !ZEKGeometryFactory::haveGEOS())
        {
            bCount = true;
        }
        else
        {
            if (poGeom == nullptr)
            {
                poGeom = SHPReadZEKObject(m_hSHP, iShape, psShape);
                psShape = nullptr;
            }
            if (poGeom == nullptr)
                bCount = true;
            else if (m_poPreparedFilter != nullptr)
                bCount = ZEKPreparedGeometryIntersects(m_poPreparedFilter,
                                                       poGeom) != 0;
            else
                bCount = m_poSpatialFilter->Intersects(poGeom) != 0;
        }
        if (bCount)
            nFeatureCount++;
        delete poGeom;
        if (psShape != nullptr)
            SHPDestroyObject(psShape);
    }
    return nFeatureCount;
}

VIntBig ZEKShapeLayer::GetFeatureCount(int bForce)
{
    ZEKGeometry *poFilter = m_poSpatialFilter;
    if (poFilter != nullptr)
    {
        ZEKEnvelope oFilterEnv;
        poFilter->getEnvelope(&oFilterEnv);
        ZEKEnvelope oLayerExtent;
        if (GetExtent(&oLayerExtent, TRUE) == ZEKERR_NONE &&
            oLayerExtent.MinX >= oFilterEnv.MinX &&
            oLayerExtent.MinY >= oFilterEnv.MinY &&
            oLayerExtent.MaxX <= oFilterEnv.MaxX &&
            oLayerExtent.MaxY <= oFilterEnv.MaxY)
            poFilter = nullptr;
    }

    if (poFilter == nullptr && m_poAttrFilter == nullptr)
        return m_nTotalShapeCount;

    if (!TouchLayer())
        return 0;

    if (m_poAttrFilter != nullptr && poFilter == nullptr)
    {
        const int bSaveGeomIgnored = m_poFeatureDefn->IsGeometryIgnored();
        if (!AttributeFilterEvaluationNeedsGeometry())
            m_poFeatureDefn->SetGeometryIgnored(TRUE);
        const VIntBig nRet = ZEKLayer::GetFeatureCount(bForce);
        m_poFeatureDefn->SetGeometryIgnored(bSaveGeomIgnored);
        return nRet;
    }

    if (m_poAttrFilter == nullptr && m_hSHP != nullptr)
        return GetFeatureCountWithSpatialFilterOnly();

    return ZEKLayer::GetFeatureCount(bForce);
}

/************************************************************************/
/*                              GetExtent()                             */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    if (!TouchLayer())
        return ZEKERR_FAILURE;
    if (m_hSHP == nullptr)
        return ZEKERR_FAILURE;

    double adMin[4] = {0.0, 0.0, 0.0, 0.0};
    double adMax[4] = {0.0, 0.0, 0.0, 0.0};
    SHPGetInfo(m_hSHP, nullptr, nullptr, adMin, adMax);
    psExtent->MinX = adMin[0];
    psExtent->MinY = adMin[1];
    psExtent->MaxX = adMax[0];
    psExtent->MaxY = adMax[1];

    if (std::isnan(adMin[0]) || std::isnan(adMin[1]) || std::isnan(adMax[0]) ||
        std::isnan(adMax[1]))
    {
        QOXDebug("SHAPE", "Invalid extent in shape header");
        /* Full scan with both filters lifted for the duration. */
        std::string osAttrFilter;
        const bool bHadAttr = m_pszAttrFilterText != nullptr;
        if (bHadAttr)
            osAttrFilter = m_pszAttrFilterText;
        ZEKGeometry *poFilter =
            m_poSpatialFilter != nullptr ? m_poSpatialFilter->clone() : nullptr;
        SetAttributeFilter(nullptr);
        SetSpatialFilter(nullptr);
        const ZEKErrorCode eErr = ZEKLayer::GetExtent(psExtent, bForce);
        SetAttributeFilter(bHadAttr ? osAttrFilter.c_str() : nullptr);
        SetSpatialFilter(poFilter);
        delete poFilter;
        return eErr;
    }
    return ZEKERR_NONE;
}

/************************************************************************/
/*                            TestCapability()                          */
/************************************************************************/

int ZEKShapeLayer::TestCapability(const char *pszCap)
{
    if (!TouchLayer())
        return FALSE;

    if (EQUAL(pszCap, "RandomRead"))
        return TRUE;
    if (EQUAL(pszCap, "SequentialWrite") || EQUAL(pszCap, "RandomWrite"))
        return m_bUpdateAccess;
    if (EQUAL(pszCap, "FastFeatureCount"))
    {
        if (m_poSpatialFilter != nullptr && !CheckForQIX() && !CheckForSBN())
            return FALSE;
        if (m_poAttrFilter == nullptr)
            return TRUE;
        InitializeIndexSupport(m_osFullName.c_str());
        return m_poAttrFilter->CanUseIndex(this);
    }
    if (EQUAL(pszCap, "DeleteFeature"))
        return m_bUpdateAccess;
    if (EQUAL(pszCap, "FastSpatialFilter"))
        return CheckForQIX() || CheckForSBN();
    if (EQUAL(pszCap, "FastGetExtent"))
        return TRUE;
    if (EQUAL(pszCap, "FastSetNextByIndex"))
        return m_poSpatialFilter == nullptr && m_poAttrFilter == nullptr;
    if (EQUAL(pszCap, "CreateField") || EQUAL(pszCap, "DeleteField") ||
        EQUAL(pszCap, "ReorderFields") || EQUAL(pszCap, "AlterFieldDefn") ||
        EQUAL(pszCap, "Rename"))
        return m_bUpdateAccess;
    if (EQUAL(pszCap, "IgnoreFields"))
        return TRUE;
    if (EQUAL(pszCap, "StringsAsUTF8"))
    {
        if (m_osEncoding.empty())
            return FALSE;
        if (m_hDBF == nullptr || DBFGetFieldCount(m_hDBF) == 0)
            return TRUE;
        for (int i = 0; i < DBFGetFieldCount(m_hDBF); i++)
        {
            char szFieldName[XBASE_FLDNAME_LEN_READ + 1] = {};
            DBFGetFieldInfo(m_hDBF, i, szFieldName, nullptr, nullptr);
            if (!QOXCanRecode(szFieldName, m_osEncoding.c_str(),
                              QOX_ENC_UTF8))
                return FALSE;
        }
        return TRUE;
    }
    if (EQUAL(pszCap, "MeasuredGeometries"))
        return TRUE;
    return FALSE;
}

/************************************************************************/
/*                           CollectFileNames()                         */
/************************************************************************/

void ZEKShapeLayer::CollectFileNames(char ***ppapszList)
{
    if (!TouchLayer())
        return;
    if (m_hSHP != nullptr)
    {
        const char *pszSHPFilename = VUQShapeGetFilename(m_hSHP->fpSHP);
        *ppapszList = QSLAddString(*ppapszList, pszSHPFilename);
        const char *pszExt = QOXGetExtension(pszSHPFilename);
        *ppapszList = QSLAddString(
            *ppapszList,
            QOXResetExtension(pszSHPFilename, pszExt[0] == 's' ? "shx" : "SHX"));
    }
    if (m_hDBF != nullptr)
    {
        const char *pszDBFFilename = VUQShapeGetFilename(m_hDBF->fp);
        *ppapszList = QSLAddString(*ppapszList, pszDBFFilename);
        if (m_hDBF->pszCodePage != nullptr && m_hDBF->iLanguageDriver == 0)
        {
            const char *pszExt = QOXGetExtension(pszDBFFilename);
            *ppapszList = QSLAddString(
                *ppapszList, QOXResetExtension(pszDBFFilename,
                                               pszExt[0] == 'd' ? "cpg"
                                                                : "CPG"));
        }
    }
    if (m_hSHP != nullptr)
    {
        if (GetSpatialRef() != nullptr)
        {
            auto poGeomFieldDefn = static_cast<ZEKShapeGeomFieldDefn *>(
                m_poFeatureDefn->GetGeomFieldDefn(0));
            *ppapszList = QSLAddString(
                *ppapszList, poGeomFieldDefn->GetPrjFilename().c_str());
        }
        if (CheckForQIX())
        {
            *ppapszList = QSLAddString(
                *ppapszList, QOXResetExtension(m_osFullName.c_str(), "qix"));
        }
        else if (CheckForSBN())
        {
            *ppapszList = QSLAddString(
                *ppapszList, QOXResetExtension(m_osFullName.c_str(), "sbn"));
            *ppapszList = QSLAddString(
                *ppapszList, QOXResetExtension(m_osFullName.c_str(), "sbx"));
        }
    }
}
