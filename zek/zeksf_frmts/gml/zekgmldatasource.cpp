/*
 * zekgmldatasource.cpp: the reading side of the GML data source: sniffing
 * and refusing documents, the open sequence with its options, the top of
 * the document (lone geometries, name, description, envelope), layers from
 * feature classes, and the schema validation statement.
 */
#include "zek_gml.h"

#include "gmlreaderp.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_xml_validate.h"
#include "zek_gml_p.h"
#include "zek_mem.h"

#include <cstring>

namespace
{
constexpr const char *kGMLNamespaceFragment = "opengis.net/gml";
constexpr const char *kWFSNamespaceDecl =
    "xmlns:wfs=\"http://www.opengis.net/wfs\"";
constexpr const char *kFMENamespaceDecl =
    "xmlns:fme=\"http://www.safe.com/gml/fme\"";
constexpr const char *kMTKNamespace =
    "http://xml.nls.fi/XML/Namespace/Maastotietojarjestelma/"
    "SiirtotiedostonMalli/2011-02";
constexpr const char *kWMTSNamespace = "http://www.opengis.net/wmts/1.0";
constexpr const char *kOldEPSGPrefix =
    "http://www.opengis.net/gml/srs/epsg.xml#";

constexpr size_t kSniffSize = 4096;
constexpr size_t kTopScanSize = 8192;
constexpr vuq_l_offset kMaxLoneGeometryDocSize = 10 * 1024 * 1024;

/* The geometry element names a document root may carry to be read as a
 * lone geometry. */
const char *const apszLoneGeometryElements[] = {
    "BoundingBox",       "CompositeCurve",     "CompositeSurface",
    "Curve",             "GeometryCollection", "LineString",
    "MultiCurve",        "MultiGeometry",      "MultiLineString",
    "MultiPoint",        "MultiPolygon",       "MultiSurface",
    "Point",             "Polygon",            "PolygonPatch",
    "PolyhedralSurface", "SimplePolygon",      "SimpleRectangle",
    "SimpleTriangle",    "SimpleMultiPoint",   "Solid",
    "Surface",           "Tin",                "TopoCurve",
    "TopoSurface",       "Triangle",           "TriangulatedSurface"};

/* Value of a quoted attribute that starts right after pszEq (which points
 * at the '=' sign); empty when not quoted or not closed. */
std::string QuotedValueAfter(const char *pszEq)
{
    const char chQuote = pszEq[1];
    if (chQuote != '"' && chQuote != '\'')
        return std::string();
    const char *pszEnd = strchr(pszEq + 2, chQuote);
    if (pszEnd == nullptr)
        return std::string();
    return std::string(pszEq + 2, pszEnd - (pszEq + 2));
}

/* First value of srsName="..." in the text, when shorter than 128. */
std::string FirstSrsNameIn(const char *pszText)
{
    const char *pszSRSName = strstr(pszText, "srsName=\"");
    if (pszSRSName == nullptr)
        return std::string();
    pszSRSName += strlen("srsName=\"");
    const char *pszEnd = strchr(pszSRSName, '"');
    if (pszEnd == nullptr || pszEnd - pszSRSName >= 128)
        return std::string();
    return std::string(pszSRSName, pszEnd - pszSRSName);
}

bool ReadsTwoNumbers(const char *pszText, double &dfA, double &dfB)
{
    const QOXStringList aosTokens(QSLTokenizeString2(pszText, " \t\r\n", 0),
                                  TRUE);
    if (aosTokens.size() < 2)
        return false;
    dfA = QOXAtof(aosTokens[0]);
    dfB = QOXAtof(aosTokens[1]);
    return true;
}

bool IsParserSuited(const char *pszText)
{
    const char *pszEncoding = strstr(pszText, "encoding=");
    if (pszEncoding == nullptr)
        return true;
    const char chQuote = pszEncoding[9];
    if (chQuote != '"' && chQuote != '\'')
        return false;
    const char *pszValue = pszEncoding + 10;
    if (STARTS_WITH_CI(pszValue, "UTF-8") ||
        STARTS_WITH_CI(pszValue, "ISO-8859-15"))
        return true;
    return STARTS_WITH_CI(pszValue, "ISO-8859-1") &&
           pszValue[strlen("ISO-8859-1")] == chQuote;
}

/* Text between the opening tag starting at pszStart (the content begins
 * after the next '>') and pszEndTag, XML-unescaped; false when the content
 * does not begin before pszLimit or is not closed. */
bool ElementContent(const char *pszStart, const char *pszEndTag,
                    const char *pszLimit, std::string &osOut)
{
    const char *pszContent = strchr(pszStart, '>');
    if (pszContent == nullptr ||
        (pszLimit != nullptr && pszContent >= pszLimit))
        return false;
    pszContent++;
    const char *pszEnd = strstr(pszContent, pszEndTag);
    if (pszEnd == nullptr)
        return false;
    const std::string osEscaped(pszContent, pszEnd - pszContent);
    char *pszUnescaped =
        QOXUnescapeString(osEscaped.c_str(), nullptr, QOXES_XML);
    osOut = pszUnescaped ? pszUnescaped : "";
    VUQFree(pszUnescaped);
    return true;
}

/* Open option first, then configuration option, then default. */
const char *OptionOrConfig(VOXAOpenInfo *poOpenInfo, const char *pszOption,
                           const char *pszConfig, const char *pszDefault)
{
    const char *pszValue =
        QSLFetchNameValue(poOpenInfo->papszOpenOptions, pszOption);
    if (pszValue != nullptr)
        return pszValue;
    return QOXGetConfigOption(pszConfig, pszDefault);
}
}  // namespace

/************************************************************************/
/*                             LooksLikeGML()                           */
/************************************************************************/

bool ZEKGMLDataSource::LooksLikeGML(const char *pszText)
{
    if (strstr(pszText, kGMLNamespaceFragment) == nullptr &&
        strstr(pszText, "<csw:GetRecordsResponse") == nullptr)
        return false;
    /* Other XML dialects that name the GML namespace belong to their own
     * drivers. */
    if (strstr(pszText, "<kml") != nullptr ||
        strstr(pszText, "<schema") != nullptr ||
        strstr(pszText, "<xs:schema") != nullptr ||
        strstr(pszText, "<xsd:schema") != nullptr ||
        (strstr(pszText, "<rss") != nullptr &&
         strstr(pszText, "xmlns:georss") != nullptr) ||
        strstr(pszText, "<JCSDataFile") != nullptr ||
        strstr(pszText, "<ZEKWFSDataSource>") != nullptr ||
        strstr(pszText, "<wfs:WFS_Capabilities") != nullptr ||
        strstr(pszText, kWMTSNamespace) != nullptr)
        return false;
    return true;
}

/************************************************************************/
/*                          ~ZEKGMLDataSource()                         */
/************************************************************************/

ZEKGMLDataSource::~ZEKGMLDataSource()
{
    CloseOutput();
    QSLDestroy(m_papszCreateOptions);
    delete m_poWriteGlobalSRS;

    for (int i = 0; i < m_nLayers; i++)
        delete m_papoLayers[i];
    VUQFree(m_papoLayers);

    if (m_poReader != nullptr)
    {
        if (m_bIsResolvedFileTemporary && m_poReader->GetSourceFile())
            VUQUnlink(m_poReader->GetSourceFile());
        delete m_poReader;
    }
    delete m_poStoredGMLFeature;
    delete m_poLoneGeometry;

    if (m_osXSDFilename ==
        QOXSPrintf("/vuqmem/tmp_gml_xsd_%p.xsd", static_cast<void *>(this)))
        VUQUnlink(m_osXSDFilename.c_str());
}

ZEKLayer *ZEKGMLDataSource::GetLayer(int iLayer)
{
    if (iLayer < 0 || iLayer >= m_nLayers)
        return nullptr;
    return m_papoLayers[iLayer];
}

int ZEKGMLDataSource::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "CreateLayer") ||
        EQUAL(pszCap, "CreateGeomFieldAfterCreateLayer") ||
        EQUAL(pszCap, "RandomLayerWrite "))
        return TRUE;
    if (EQUAL(pszCap, "CurveGeometries"))
        return m_bIsOutputGML3;
    return FALSE;
}

const char *ZEKGMLDataSource::GetDocumentSrsName()
{
    if (m_poReader != nullptr &&
        (m_poReader->GlobalSrsNameIsUsable() || m_bUseGlobalSRSName))
        return m_poReader->GetGlobalSrsName();
    return nullptr;
}

/************************************************************************/
/*                                Open()                                */
/************************************************************************/

bool ZEKGMLDataSource::Open(VOXAOpenInfo *poOpenInfo)
{
    /* Names. */
    m_osName = poOpenInfo->pszFilename;
    const size_t nXSDPos = m_osName.find(",xsd=");
    if (nXSDPos != std::string::npos)
    {
        m_osFilename = m_osName.substr(0, nXSDPos);
        m_osXSDFilename = m_osName.substr(nXSDPos + strlen(",xsd="));
    }
    else
    {
        m_osFilename = m_osName;
        m_osXSDFilename =
            QSLFetchNameValueDef(poOpenInfo->papszOpenOptions, "XSD", "");
    }

    /* Handle. */
    VUQLFILE *fp = poOpenInfo->fpL;
    bool bOwnsFP = false;
    if (fp != nullptr)
    {
        VUQFSeekL(fp, 0, SEEK_SET);
    }
    else
    {
        fp = VUQFOpenL(m_osFilename.c_str(), "r");
        if (fp == nullptr)
            return false;
        bOwnsFP = true;
    }
    const auto CloseOwned = [&fp, &bOwnsFP]()
    {
        if (bOwnsFP && fp != nullptr)
            VUQFCloseL(fp);
        fp = nullptr;
    };

    /* Sniff. */
    char szHeader[kSniffSize] = {};
    size_t nRead = VUQFReadL(szHeader, 1, kSniffSize - 1, fp);
    if (nRead == 0)
    {
        CloseOwned();
        return false;
    }

    if (static_cast<unsigned char>(szHeader[0]) == 0x1F &&
        static_cast<unsigned char>(szHeader[1]) == 0x8B &&
        EQUAL(QOXGetExtension(m_osFilename.c_str()), "gz") &&
        !STARTS_WITH(m_osFilename.c_str(), "/vuqgzip/"))
    {
        CloseOwned();
        m_osFilename = "/vuqgzip/" + m_osFilename;
        fp = VUQFOpenL(m_osFilename.c_str(), "r");
        if (fp == nullptr)
            return false;
        bOwnsFP = true;
        memset(szHeader, 0, sizeof(szHeader));
        nRead = VUQFReadL(szHeader, 1, kSniffSize - 1, fp);
        if (nRead == 0)
        {
            CloseOwned();
            return false;
        }
    }

    const char *szPtr = szHeader;
    if (static_cast<unsigned char>(szPtr[0]) == 0xEF &&
        static_cast<unsigned char>(szPtr[1]) == 0xBB &&
        static_cast<unsigned char>(szPtr[2]) == 0xBF)
        szPtr += 3;

    bool bParserSuited = IsParserSuited(szPtr);
    const char *pszParser = QOXGetConfigOption("GML_PARSER", nullptr);
    if (pszParser != nullptr && EQUAL(pszParser, "EXPAT"))
        bParserSuited = true;
    else if (pszParser != nullptr && EQUAL(pszParser, "XERCES"))
        bParserSuited = false;

    if (szPtr[0] != '<' || !LooksLikeGML(szPtr))
    {
        CloseOwned();
        return false;
    }

    /* From here on the handle is ours whoever opened it. */
    if (!bOwnsFP)
    {
        poOpenInfo->fpL = nullptr;
        bOwnsFP = true;
    }

    /* WFS detection and identifier exposure. */
    int64_t nNumberOfFeatures = 0;
    if (strstr(szPtr, "wfs:FeatureCollection") != nullptr ||
        strstr(szPtr, "gml:FeatureCollection") != nullptr ||
        (strstr(szPtr, "<FeatureCollection") != nullptr &&
         strstr(szPtr, kWFSNamespaceDecl) != nullptr))
    {
        m_bExposeGMLId = true;
        m_bIsWFS = true;
        const char *pszEq = strstr(szPtr, "numberOfFeatures=");
        if (pszEq != nullptr)
            pszEq += strlen("numberOfFeatures");
        else
        {
            pszEq = strstr(szPtr, "numberReturned=");
            if (pszEq != nullptr)
                pszEq += strlen("numberReturned");
        }
        if (pszEq != nullptr)
        {
            const std::string osCount = QuotedValueAfter(pszEq);
            if (!osCount.empty())
                nNumberOfFeatures = QOXAtoVIntBig(osCount.c_str());
        }
    }
    else if (STARTS_WITH(m_osFilename.c_str(), "/vuqmem/tempwfs_"))
    {
        m_bExposeGMLId = true;
        m_bIsWFS = true;
    }
    else
    {
        m_bExposeGMLId = strstr(szPtr, " gml:id=\"") != nullptr ||
                         strstr(szPtr, " gml:id='") != nullptr;
        m_bExposeFid = strstr(szPtr, " fid=\"") != nullptr ||
                       strstr(szPtr, " fid='") != nullptr;
    }

    const char *pszExposeGMLId = OptionOrConfig(
        poOpenInfo, "EXPOSE_GML_ID", "GML_EXPOSE_GML_ID", nullptr);
    if (pszExposeGMLId != nullptr)
        m_bExposeGMLId = QOXTestBool(pszExposeGMLId);
    const char *pszExposeFid =
        OptionOrConfig(poOpenInfo, "EXPOSE_FID", "GML_EXPOSE_FID", nullptr);
    if (pszExposeFid != nullptr)
        m_bExposeFid = QOXTestBool(pszExposeFid);

    const bool b3DHint = strstr(szPtr, "srsDimension=\"3\"") != nullptr ||
                         strstr(szPtr, "<gml:Z>") != nullptr;

    /* Vendor hints. */
    const bool bHintConsiderEPSGAsURN =
        strstr(szPtr, kFMENamespaceDecl) != nullptr;
    std::string osDocumentSRSName;
    if (strstr(szPtr, "<Maastotiedot") != nullptr)
    {
        if (strstr(szPtr, kMTKNamespace) == nullptr)
            QOXDebug("GML", "Warning: a MTKGML file was detected, but its "
                            "namespace is unknown");
        m_bUseGlobalSRSName = true;
        osDocumentSRSName = FirstSrsNameIn(szPtr);
        if (osDocumentSRSName.empty())
            osDocumentSRSName = "EPSG:3067";
    }

    const char *pszSchemaLocation = strstr(szPtr, "schemaLocation=");
    if (pszSchemaLocation != nullptr)
        pszSchemaLocation += strlen("schemaLocation=");

    const bool bCheckAuxFile =
        !STARTS_WITH(m_osFilename.c_str(), "/vuqcurl_streaming/") &&
        !(STARTS_WITH(m_osFilename.c_str(), "/vuqcurl/") &&
          (strstr(m_osFilename.c_str(), "?SERVICE=") != nullptr ||
           strstr(m_osFilename.c_str(), "&SERVICE=") != nullptr));

    const bool bIsWFSJointLayer =
        m_bIsWFS && strstr(szPtr, "<wfs:Tuple>") != nullptr;
    if (bIsWFSJointLayer)
        m_bExposeGMLId = false;

    /* Read mode. */
    bool bReadModeGiven = true;
    const char *pszReadMode =
        OptionOrConfig(poOpenInfo, "READ_MODE", "GML_READ_MODE", "AUTO");
    if (EQUAL(pszReadMode, "AUTO"))
        bReadModeGiven = false;
    else if (EQUAL(pszReadMode, "STANDARD"))
        m_eReadMode = STANDARD;
    else if (EQUAL(pszReadMode, "SEQUENTIAL_LAYERS"))
        m_eReadMode = SEQUENTIAL_LAYERS;
    else if (EQUAL(pszReadMode, "INTERLEAVED_LAYERS"))
        m_eReadMode = INTERLEAVED_LAYERS;
    else
        QOXDebug("GML",
                 "Unrecognized value for GML_READ_MODE configuration option.");

    /* Axis and coordinate options. */
    m_bInvertAxisOrderIfLatLong = QOXTestBool(
        OptionOrConfig(poOpenInfo, "INVERT_AXIS_ORDER_IF_LAT_LONG",
                       "GML_INVERT_AXIS_ORDER_IF_LAT_LONG", "YES"));
    const char *pszConsiderEPSGAsURN =
        OptionOrConfig(poOpenInfo, "CONSIDER_EPSG_AS_URN",
                       "GML_CONSIDER_EPSG_AS_URN", "AUTO");
    if (!EQUAL(pszConsiderEPSGAsURN, "AUTO"))
        m_bConsiderEPSGAsURN = QOXTestBool(pszConsiderEPSGAsURN);
    else if (bHintConsiderEPSGAsURN)
    {
        QOXDebug("GML", "FME-produced GML --> consider that "
                        "GML_CONSIDER_EPSG_AS_URN is set to YES");
        m_bConsiderEPSGAsURN = true;
    }
    const char *pszSwap = OptionOrConfig(poOpenInfo, "SWAP_COORDINATES",
                                         "GML_SWAP_COORDINATES", "AUTO");
    m_eSwapCoordinates = EQUAL(pszSwap, "AUTO") ? GML_SWAP_AUTO
                         : QOXTestBool(pszSwap) ? GML_SWAP_YES
                                                : GML_SWAP_NO;
    m_bGetSecondaryGeometryOption =
        QOXTestBool(QOXGetConfigOption("GML_GET_SECONDARY_GEOM", "NO"));

    /* Reader. */
    m_poReader = NewGMLReader(bParserSuited, m_bInvertAxisOrderIfLatLong,
                              m_bConsiderEPSGAsURN, m_eSwapCoordinates,
                              m_bGetSecondaryGeometryOption);
    if (m_poReader == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "File %s appears to be GML but the GML reader can't\n"
                 "be instantiated, likely because Xerces or Expat support "
                 "was\nnot configured in.",
                 m_osFilename.c_str());
        CloseOwned();
        return false;
    }
    m_poReader->SetSourceFile(m_osFilename.c_str());
    auto poGMLReader = static_cast<GMLReader *>(m_poReader);
    poGMLReader->m_bIsWFSJointLayer = bIsWFSJointLayer;
    m_bEmptyAsNull =
        QSLFetchBoolean(poOpenInfo->papszOpenOptions, "EMPTY_AS_NULL", TRUE);
    poGMLReader->m_bEmptyAsNull = m_bEmptyAsNull;
    poGMLReader->m_bReportAllAttributes = QOXTestBool(OptionOrConfig(
        poOpenInfo, "GML_ATTRIBUTES_TO_ZEK_FIELDS",
        "GML_ATTRIBUTES_TO_ZEK_FIELDS", "NO"));

    ScanTopOfDocument(fp);

    if (m_poLoneGeometry != nullptr)
    {
        auto poMemLayer = new ZEKMemLayer(
            "geometry",
            m_oLoneGeometrySRS.IsEmpty() ? nullptr : &m_oLoneGeometrySRS,
            m_poLoneGeometry->getGeometryType());
        auto poFeature = new ZEKFeature(poMemLayer->GetLayerDefn());
        poFeature->SetGeometryDirectly(m_poLoneGeometry);
        m_poLoneGeometry = nullptr;
        (void)poMemLayer->CreateFeature(poFeature);
        delete poFeature;
        poMemLayer->SetUpdatable(false);
        m_papoLayers = static_cast<ZEKLayer **>(VUQMalloc(sizeof(ZEKLayer *)));
        m_papoLayers[0] = poMemLayer;
        m_nLayers = 1;
        CloseOwned();
        return true;
    }

    if (!osDocumentSRSName.empty())
        m_poReader->SetGlobalSRSName(osDocumentSRSName.c_str());

    /* Resolution of xlinks. */
    const bool bIsWFSRequest =
        strstr(QOXString(m_osFilename).toupper().c_str(), "SERVICE=WFS") !=
        nullptr;
    bool bResolve = true;
    std::string osResolvedTarget;
    const char *pszSaveResolvedTo =
        QOXGetConfigOption("GML_SAVE_RESOLVED_TO", nullptr);
    if (bIsWFSRequest)
        osResolvedTarget = m_osFilename;
    else if (pszSaveResolvedTo != nullptr &&
             STARTS_WITH_CI(pszSaveResolvedTo, "SAME"))
        osResolvedTarget = m_osFilename;
    else if (pszSaveResolvedTo != nullptr &&
             strlen(pszSaveResolvedTo) > 4 &&
             EQUAL(pszSaveResolvedTo + strlen(pszSaveResolvedTo) - 4, ".gml"))
        osResolvedTarget = pszSaveResolvedTo;
    else
    {
        osResolvedTarget =
            QOXResetExtension(m_osFilename.c_str(), "resolved.gml");
        VUQStatRecord sResStat;
        VUQStatRecord sGMLStat;
        if (bCheckAuxFile &&
            VUQStatL(osResolvedTarget.c_str(), &sResStat) == 0)
        {
            if (VUQStatL(m_osFilename.c_str(), &sGMLStat) != 0 ||
                sGMLStat.st_mtime <= sResStat.st_mtime)
            {
                m_poReader->SetSourceFile(osResolvedTarget.c_str());
                bResolve = false;
            }
            else
            {
                QOXDebug("GML",
                         "Found %s but ignoring because it appears\n"
                         "be older than the associated GML file.",
                         osResolvedTarget.c_str());
            }
        }
    }

    const char *pszSkipOption =
        QOXGetConfigOption("GML_SKIP_RESOLVE_ELEMS", "ALL");
    char **papszSkip = nullptr;
    if (EQUAL(pszSkipOption, "ALL"))
        bResolve = false;
    else if (!EQUAL(pszSkipOption, "HUGE") && !EQUAL(pszSkipOption, "NONE"))
        papszSkip = QSLTokenizeString2(
            pszSkipOption, ",",
            QSLT_STRIP_LEADING_BLANKS | QSLT_STRIP_TRAILING_BLANKS);

    bool bHaveSchema = false;
    const char *pszGFSTemplate = OptionOrConfig(
        poOpenInfo, "GFS_TEMPLATE", "GML_GFS_TEMPLATE", nullptr);
    if (pszGFSTemplate != nullptr)
        bHaveSchema = m_poReader->ReadClassList(pszGFSTemplate);

    bool bHugeResolverRan = false;
    if (bResolve)
    {
        if (EQUAL(pszSkipOption, "HUGE"))
        {
            bHugeResolverRan = true;
            if (!m_poReader->HugeFileResolver(
                    osResolvedTarget.c_str(),
                    QOXTestBool(
                        QOXGetConfigOption("GML_HUGE_TEMPFILE", "YES")),
                    atoi(QOXGetConfigOption("ZEK_SQLITE_CACHE", "0"))))
            {
                QSLDestroy(papszSkip);
                CloseOwned();
                return false;
            }
        }
        else
        {
            m_poReader->ResolveXlinks(osResolvedTarget.c_str(),
                                      &m_bIsResolvedFileTemporary, papszSkip,
                                      false);
        }
    }
    QSLDestroy(papszSkip);

    if (m_osFilename == m_poReader->GetSourceFile())
    {
        m_poReader->SetFP(fp);
        fp = nullptr;
        bOwnsFP = false;
    }
    else
    {
        CloseOwned();
    }

    if (pszGFSTemplate != nullptr && !bHugeResolverRan &&
        !m_poReader->PrescanForTemplate())
        return false;

    DiscoveryContext oCtx;
    oCtx.poOpenInfo = poOpenInfo;
    oCtx.pszSniffed = szPtr;
    oCtx.pszSchemaLocation = pszSchemaLocation;
    oCtx.bTemplateLoaded = bHaveSchema;
    oCtx.bHaveSchema = bHaveSchema;
    oCtx.bCheckAuxFile = bCheckAuxFile;
    oCtx.bIsWFSJointLayer = bIsWFSJointLayer;
    oCtx.bIsWFSRequest = bIsWFSRequest;
    oCtx.b3DHint = b3DHint;
    oCtx.bReadModeGiven = bReadModeGiven;
    if (!bIsWFSRequest)
    {
        std::string osBase = m_osFilename;
        if (STARTS_WITH(osBase.c_str(), "/vuqgzip/"))
            osBase = osBase.substr(strlen("/vuqgzip/"));
        oCtx.osGFSPath = QOXResetExtension(osBase.c_str(), "gfs");
    }
    DiscoverSchema(oCtx);
    bHaveSchema = oCtx.bHaveSchema;

    if (!bHaveSchema ||
        QSLFetchBoolean(poOpenInfo->papszOpenOptions, "FORCE_SRS_DETECTION",
                        FALSE))
    {
        if (!m_poReader->PrescanForSchema(true, bHaveSchema))
            return false;
        if (!bHaveSchema)
        {
            if (bIsWFSJointLayer && m_poReader->CountClasses() == 1)
                BuildTupleClassFromScan();
            if (oCtx.bXSDFound)
                QOXDebug("GML", "Generating %s file, ignoring %s",
                         oCtx.osGFSPath.c_str(), m_osXSDFilename.c_str());
        }
    }

    if (m_poReader->CountClasses() > 1 && m_poReader->IsSequentialLayers() &&
        !bReadModeGiven)
    {
        QOXDebug("GML", "Layers are monoblock. Using SEQUENTIAL_LAYERS read "
                        "mode");
        m_eReadMode = SEQUENTIAL_LAYERS;
    }

    WriteGFS(oCtx);

    /* Layers. */
    m_papoLayers = static_cast<ZEKLayer **>(VUQCalloc(
        std::max(1, m_poReader->CountClasses()), sizeof(ZEKLayer *)));
    if (m_poReader->CountClasses() == 1 && nNumberOfFeatures != 0)
    {
        GMLFeatureClass *poClass = m_poReader->ClassAt(0);
        const int64_t nFeatureCount = poClass->GetFeatureCount();
        if (nFeatureCount < 0)
            poClass->SetFeatureCount(nNumberOfFeatures);
        else if (nFeatureCount != nNumberOfFeatures)
            QOXDebug("GML", "Feature count in header, and actual feature "
                            "count don't match");
    }
    if (m_bIsWFS && m_poReader->CountClasses() == 1)
        m_bUseGlobalSRSName = true;

    while (m_nLayers < m_poReader->CountClasses())
    {
        m_papoLayers[m_nLayers] =
            LayerFromClass(m_poReader->ClassAt(m_nLayers));
        m_nLayers++;
    }
    return true;
}

/************************************************************************/
/*                          ScanTopOfDocument()                         */
/************************************************************************/

void ZEKGMLDataSource::ScanTopOfDocument(VUQLFILE *fp)
{
    /* Room for the closing tag appended to the cut text below. */
    std::vector<char> abyBuffer(kTopScanSize + 132, '\0');
    VUQFSeekL(fp, 0, SEEK_SET);
    const size_t nRead = VUQFReadL(abyBuffer.data(), 1, kTopScanSize, fp);
    abyBuffer[nRead] = '\0';
    char *pszBuffer = abyBuffer.data();

    /* First element name. */
    std::string osFirstElement;
    const char *pszIter = pszBuffer;
    while ((pszIter = strchr(pszIter, '<')) != nullptr)
    {
        if (pszIter[1] != '?')
        {
            const char *pszStart = pszIter + 1;
            const char *pszEnd = pszStart;
            while (*pszEnd != '\0' && *pszEnd != ' ' && *pszEnd != '>')
                pszEnd++;
            if (*pszEnd != '\0' && pszEnd - pszStart < 128)
                osFirstElement.assign(pszStart, pszEnd - pszStart);
            break;
        }
        pszIter++;
    }

    const char *pszFeatureMember = strstr(pszBuffer, "<gml:featureMember");

    /* A document whose root is a geometry. */
    if (pszFeatureMember == nullptr && !osFirstElement.empty())
    {
        const size_t nColon = osFirstElement.find(':');
        const std::string osLocal = nColon == std::string::npos
                                        ? osFirstElement
                                        : osFirstElement.substr(nColon + 1);
        bool bIsGeometry = false;
        for (const char *pszName : apszLoneGeometryElements)
        {
            if (osLocal == pszName)
            {
                bIsGeometry = true;
                break;
            }
        }
        VUQFSeekL(fp, 0, SEEK_END);
        const vuq_l_offset nSize = VUQFTellL(fp);
        if (bIsGeometry && nSize < kMaxLoneGeometryDocSize)
        {
            std::string osDoc(static_cast<size_t>(nSize), '\0');
            VUQFSeekL(fp, 0, SEEK_SET);
            const size_t nDocRead = VUQFReadL(&osDoc[0], 1, osDoc.size(), fp);
            osDoc.resize(nDocRead);

            QOXPushErrorHandler(QOXQuietErrorHandler);
            QOXXMLTreeCloser oTree(QOXParseXMLString(osDoc.c_str()));
            QOXPopErrorHandler();
            QOXErrorReset();
            if (oTree != nullptr)
            {
                QOXXMLNode *psRoot = oTree.get();
                while (psRoot != nullptr &&
                       (psRoot->eNodeType != QXT_Element ||
                        psRoot->pszValue[0] == '?'))
                    psRoot = psRoot->psNextSibling;
                if (psRoot != nullptr)
                {
                    QOXPushErrorHandler(QOXQuietErrorHandler);
                    m_poLoneGeometry = ZEKCreateGeometryFromGMLNode(
                        psRoot, 0, 0, 0, false, true, false);
                    QOXPopErrorHandler();
                    QOXErrorReset();
                }
                for (QOXXMLNode *psNode = oTree.get();
                     m_poLoneGeometry != nullptr && psNode != nullptr;
                     psNode = psNode->psNextSibling)
                {
                    if (psNode->eNodeType != QXT_Element ||
                        osFirstElement != psNode->pszValue)
                        continue;
                    const char *pszSRSName =
                        QOXGetXMLValue(psNode, "srsName", nullptr);
                    if (pszSRSName != nullptr)
                    {
                        m_oLoneGeometrySRS.SetAxisMappingStrategy(
                            ZAMS_TRADITIONAL_GIS_ORDER);
                        m_oLoneGeometrySRS.SetFromUserInput(
                            pszSRSName, ZEKSpatialReference::
                                            SET_FROM_USER_INPUT_LIMITATIONS_get());
                        if (GML_IsLatLongOrderSrs(pszSRSName))
                            m_poLoneGeometry->swapXY();
                    }
                    break;
                }
            }
        }
    }

    /* Description and name of the collection. */
    const char *pszDescription = strstr(pszBuffer, "<gml:description>");
    if (pszDescription != nullptr &&
        (pszFeatureMember == nullptr || pszDescription < pszFeatureMember))
    {
        std::string osValue;
        if (ElementContent(pszDescription, "</gml:description>", nullptr,
                           osValue))
            SetMetadataItem("DESCRIPTION", osValue.c_str());
    }
    const char *pszName = strstr(pszBuffer, "<gml:name");
    if (pszName != nullptr &&
        (pszFeatureMember == nullptr || pszName < pszFeatureMember))
    {
        std::string osValue;
        if (ElementContent(pszName, "</gml:name>", pszFeatureMember, osValue))
            SetMetadataItem("NAME", osValue.c_str());
    }

    /* Envelope of the collection and document-wide srsName. */
    char *pszEndBoundedBy = strstr(pszBuffer, "</wfs:boundedBy>");
    bool bWFSBoundedBy = pszEndBoundedBy != nullptr;
    if (!bWFSBoundedBy)
        pszEndBoundedBy = strstr(pszBuffer, "</gml:boundedBy>");
    if (osFirstElement.empty() || pszEndBoundedBy == nullptr)
        return;

    std::string osWFSSRSName;
    if (m_bIsWFS)
        osWFSSRSName = FirstSrsNameIn(pszBuffer);

    pszEndBoundedBy += strlen(bWFSBoundedBy ? "</wfs:boundedBy>"
                                            : "</gml:boundedBy>");
    std::string osCut(pszBuffer, pszEndBoundedBy - pszBuffer);
    osCut += "</" + osFirstElement + ">";

    QOXPushErrorHandler(QOXQuietErrorHandler);
    QOXXMLTreeCloser oTree(QOXParseXMLString(osCut.c_str()));
    QOXPopErrorHandler();
    QOXErrorReset();
    if (oTree == nullptr)
        return;

    for (QOXXMLNode *psNode = oTree.get(); psNode != nullptr;
         psNode = psNode->psNextSibling)
    {
        if (psNode->eNodeType != QXT_Element)
            continue;
        QOXXMLNode *psBoundedBy = nullptr;
        for (QOXXMLNode *psChild = psNode->psFirstChild; psChild != nullptr;
             psChild = psChild->psNextSibling)
        {
            if (psChild->eNodeType == QXT_Element &&
                (strcmp(psChild->pszValue, "wfs:boundedBy") == 0 ||
                 strcmp(psChild->pszValue, "gml:boundedBy") == 0))
            {
                psBoundedBy = psChild;
                break;
            }
        }
        if (psBoundedBy == nullptr)
            continue;

        const QOXXMLNode *psEnvelope =
            QOXGetXMLNode(psBoundedBy, "gml:Envelope");
        if (psEnvelope == nullptr)
            break;
        const char *pszSRSName =
            QOXGetXMLValue(psEnvelope, "srsName", nullptr);
        const char *pszLower =
            QOXGetXMLValue(psEnvelope, "gml:lowerCorner", nullptr);
        const char *pszUpper =
            QOXGetXMLValue(psEnvelope, "gml:upperCorner", nullptr);
        if (pszSRSName == nullptr)
        {
            if (!(m_bIsWFS && pszLower != nullptr && pszUpper != nullptr &&
                  !osWFSSRSName.empty()))
                break;
            pszSRSName = osWFSSRSName.c_str();
        }
        double dfLX = 0, dfLY = 0, dfUX = 0, dfUY = 0;
        if (pszLower != nullptr && pszUpper != nullptr &&
            ReadsTwoNumbers(pszLower, dfLX, dfLY) &&
            ReadsTwoNumbers(pszUpper, dfUX, dfUY))
        {
            QOXDebug("GML", "Global SRS = %s", pszSRSName);
            if (STARTS_WITH(pszSRSName, kOldEPSGPrefix))
                m_poReader->SetGlobalSRSName(
                    (std::string("EPSG:") +
                     (pszSRSName + strlen(kOldEPSGPrefix)))
                        .c_str());
            else
                m_poReader->SetGlobalSRSName(pszSRSName);
            m_dfXMin = dfLX;
            m_dfYMin = dfLY;
            m_dfXMax = dfUX;
            m_dfYMax = dfUY;
        }
        break;
    }
}

/************************************************************************/
/*                           LayerFromClass()                           */
/************************************************************************/

ZEKLayer *ZEKGMLDataSource::LayerFromClass(GMLFeatureClass *poClass)
{
    const ZSRAxisMappingStrategy eAxisStrategy =
        m_bInvertAxisOrderIfLatLong ? ZAMS_TRADITIONAL_GIS_ORDER
                                    : ZAMS_AUTHORITY_COMPLIANT;
    const auto NewSRS = [eAxisStrategy](const char *pszSRSName)
    {
        auto poSRS = new ZEKSpatialReference();
        poSRS->SetAxisMappingStrategy(eAxisStrategy);
        if (poSRS->SetFromUserInput(
                pszSRSName,
                ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) !=
            ZEKERR_NONE)
        {
            delete poSRS;
            return static_cast<ZEKSpatialReference *>(nullptr);
        }
        return poSRS;
    };

    const bool bEnvelopeSet = m_dfXMin != std::numeric_limits<double>::infinity();
    ZEKSpatialReference *poSRS = nullptr;
    if (poClass->GetSRSName() != nullptr)
    {
        poSRS = NewSRS(poClass->GetSRSName());
    }
    else
    {
        const char *pszDocSRSName = GetDocumentSrsName();
        if (pszDocSRSName != nullptr && GML_IsUsableSrsName(pszDocSRSName))
        {
            poSRS = NewSRS(pszDocSRSName);
            if (poSRS != nullptr && m_bInvertAxisOrderIfLatLong &&
                GML_IsLatLongOrderSrs(pszDocSRSName) &&
                !poClass->HasExtents() && bEnvelopeSet)
                poClass->SetExtents(m_dfYMin, m_dfYMax, m_dfXMin, m_dfXMax);
        }
        if (!poClass->HasExtents() && bEnvelopeSet)
            poClass->SetExtents(m_dfXMin, m_dfXMax, m_dfYMin, m_dfYMax);
    }

    if (poSRS != nullptr &&
        !QOXTestBool(QOXGetConfigOption("GML_REPORT_COMPD_CS", "FALSE")))
    {
        ZEK_SRSNode *poCOMPD = poSRS->GetAttrNode("COMPD_CS");
        if (poCOMPD != nullptr)
        {
            ZEK_SRSNode *poCandidate = poCOMPD->GetNode("PROJCS");
            if (poCandidate == nullptr)
                poCandidate = poCOMPD->GetNode("GEOGCS");
            if (poCandidate != nullptr)
                poSRS->SetRoot(poCandidate->Clone());
        }
    }

    auto poLayer = new ZEKGMLLayer(poClass->GetName(), false, this);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();

    if (m_bExposeGMLId || m_bExposeFid)
    {
        ZEKFieldDefn oField(m_bExposeGMLId ? "gml_id" : "fid", ZFTString);
        oField.SetNullable(FALSE);
        poDefn->AddFieldDefn(&oField);
    }

    for (int i = 0; i < poClass->GetGeometryPropertyCount(); i++)
    {
        const GMLGeometryPropertyDefn *poProp =
            poClass->GetGeometryProperty(i);
        ZEKwkbGeometryType eType =
            static_cast<ZEKwkbGeometryType>(poProp->GetType());
        if (poClass->GetGeometryPropertyCount() == 1 &&
            poClass->GetFeatureCount() == 0)
            eType = wkbUnknown;
        ZEKGeomFieldDefn oField(poProp->GetName(), eType);
        ZEKSpatialReference *poPropSRS = nullptr;
        if (!poProp->GetSRSName().empty())
            poPropSRS = NewSRS(poProp->GetSRSName().c_str());
        oField.SetSpatialRef(poPropSRS != nullptr ? poPropSRS : poSRS);
        if (poPropSRS != nullptr)
            poPropSRS->Release();
        oField.SetNullable(poProp->IsNullable());
        poDefn->AddGeomFieldDefn(&oField);
    }

    for (int i = 0; i < poClass->GetPropertyCount(); i++)
    {
        const GMLPropertyDefn *poProp = poClass->GetProperty(i);
        ZEKFieldSubType eSubType = ZFSTNone;
        const ZEKFieldType eType =
            GML_GetZEKFieldType(poProp->GetType(), eSubType);
        const char *pszName = poProp->GetName();
        if (STARTS_WITH_CI(pszName, "zek:"))
            pszName += 4;
        ZEKFieldDefn oField(pszName, eType);
        oField.SetSubType(eSubType);
        if (poProp->GetWidth() > 0)
            oField.SetWidth(poProp->GetWidth());
        if (poProp->GetPrecision() > 0)
            oField.SetPrecision(poProp->GetPrecision());
        if (!m_bEmptyAsNull)
            oField.SetNullable(poProp->IsNullable());
        oField.SetUnique(poProp->IsUnique());
        poDefn->AddFieldDefn(&oField);
    }

    if (poSRS != nullptr)
        poSRS->Release();
    return poLayer;
}

/************************************************************************/
/*                      Schema validation statement                     */
/************************************************************************/

ZEKLayer *ZEKGMLDataSource::ExecuteSQL(const char *pszStatement,
                                       ZEKGeometry *poSpatialFilter,
                                       const char *pszDialect)
{
    if (m_poReader != nullptr && EQUAL(pszStatement, "SELECT ValidateSchema()"))
    {
        bool bIsValid = false;
        if (!m_osXSDFilename.empty())
        {
            QOXErrorReset();
            bIsValid = QOXValidateXML(m_osFilename.c_str(),
                                      m_osXSDFilename.c_str(), nullptr) != 0;
        }
        return new ZEKGMLSingleFeatureLayer(bIsValid ? 1 : 0);
    }
    return ZEKDataSource::ExecuteSQL(pszStatement, poSpatialFilter,
                                     pszDialect);
}

void ZEKGMLDataSource::ReleaseResultSet(ZEKLayer *poResultsSet)
{
    delete poResultsSet;
}

/************************************************************************/
/*                       ZEKGMLSingleFeatureLayer                       */
/************************************************************************/

ZEKGMLSingleFeatureLayer::ZEKGMLSingleFeatureLayer(int nVal)
    : m_nVal(nVal), m_poFeatureDefn(new ZEKFeatureDefn("SELECT"))
{
    m_poFeatureDefn->Reference();
    ZEKFieldDefn oField("Validates", ZFTInteger);
    m_poFeatureDefn->AddFieldDefn(&oField);
}

ZEKGMLSingleFeatureLayer::~ZEKGMLSingleFeatureLayer()
{
    m_poFeatureDefn->Release();
}

ZEKFeature *ZEKGMLSingleFeatureLayer::GetNextFeature()
{
    if (m_iNextShapeId != 0)
        return nullptr;
    auto poFeature = new ZEKFeature(m_poFeatureDefn);
    poFeature->SetField(0, m_nVal);
    poFeature->SetFID(m_iNextShapeId++);
    return poFeature;
}
