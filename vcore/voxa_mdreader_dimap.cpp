/*
 * voxa_mdreader_dimap.cpp: readers of DIMAP products, version 2 (Pleiades:
 * "DIM_" and "RPC_" XML files per tile) and version 1 (SPOT:
 * "METADATA.DIM").
 */
#include "voxa_mdreader_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

long long DimapToInt(const char *pszValue)
{
    const long long nVal = strtoll(pszValue, nullptr, 10);
    return std::max(std::min(nVal, 1000000000LL), -1000000000LL);
}

/* Adds the items under the Dimap_Document root of a DIM file to papszList.
 * The flattening is the caller's: each DIMAP version keys its items in its
 * own way. A file that does not parse adds nothing. */
template <typename FlattenFn>
char **AddDimapDocumentItems(const char *pszFilename, char **papszList,
                             FlattenFn fnFlatten)
{
    QOXXMLNode *psNode = QOXParseXMLFile(pszFilename);
    if (psNode == nullptr)
        return papszList;
    QOXXMLNode *psDoc = QOXSearchXMLNode(psNode, "=Dimap_Document");
    if (psDoc != nullptr)
        papszList = fnFlatten(psDoc->psFirstChild, papszList);
    QOXDestroyXMLNode(psNode);
    return papszList;
}

}  // namespace

/* ==================================================================== */
/*      Pleiades (DIMAP version 2)                                      */
/* ==================================================================== */

VOXAMDReaderPleiades::VOXAMDReaderPleiades()
    : VOXAMDReaderBase(nullptr, nullptr)
{
}

VOXAMDReaderPleiades::VOXAMDReaderPleiades(const char *pszPath,
                                           char **papszSiblingFiles)
    : VOXAMDReaderBase(pszPath, papszSiblingFiles), m_osBaseFilename(pszPath)
{
    const QOXString osBase = QOXGetBasename(pszPath);
    if (osBase.size() < 4 || osBase.size() >= 512)
        return;
    const QOXString osDir = QOXGetPath(pszPath);

    /* IMG_<product>_R<row>C<col>: the tile suffix names both files. */
    const QOXString osS = osBase.substr(4);
    size_t k = osS.rfind('_');
    if (k == std::string::npos)
        k = 0;
    const QOXString osP = osS.substr(0, k);
    unsigned int nRow = 0;
    unsigned int nCol = 0;
    if (osS.size() <= k + 1 ||
        sscanf(osS.c_str() + k + 1, "R%uC%u", &nRow, &nCol) != 2)
        return;

    m_osIMDSourceFilename =
        VOXAMDReaderFindFile(osDir, "DIM_" + osS, "XML", papszSiblingFiles);
    if (m_osIMDSourceFilename.empty())
        m_osIMDSourceFilename =
            VOXAMDReaderFindFile(osDir, "DIM_" + osP, "XML", papszSiblingFiles);
    m_osRPBSourceFilename =
        VOXAMDReaderFindFile(osDir, "RPC_" + osS, "XML", papszSiblingFiles);
    if (m_osRPBSourceFilename.empty())
        m_osRPBSourceFilename =
            VOXAMDReaderFindFile(osDir, "RPC_" + osP, "XML", papszSiblingFiles);

    if (!m_osIMDSourceFilename.empty())
        QOXDebug("MDReaderPleiades", "IMD Filename: %s",
                 m_osIMDSourceFilename.c_str());
    if (!m_osRPBSourceFilename.empty())
        QOXDebug("MDReaderPleiades", "RPB Filename: %s",
                 m_osRPBSourceFilename.c_str());
}

VOXAMDReaderPleiades::~VOXAMDReaderPleiades() = default;

VOXAMDReaderPleiades *
VOXAMDReaderPleiades::CreateReaderForRPC(const char *pszRPCSourceFilename)
{
    VOXAMDReaderPleiades *poReader = new VOXAMDReaderPleiades();
    poReader->m_osRPBSourceFilename =
        pszRPCSourceFilename ? pszRPCSourceFilename : "";
    return poReader;
}

bool VOXAMDReaderPleiades::HasRequiredFiles() const
{
    return !m_osIMDSourceFilename.empty() || !m_osRPBSourceFilename.empty();
}

char **VOXAMDReaderPleiades::GetMetadataFiles() const
{
    char **papszFiles = nullptr;
    if (!m_osIMDSourceFilename.empty())
        papszFiles = QSLAddString(papszFiles, m_osIMDSourceFilename.c_str());
    if (!m_osRPBSourceFilename.empty())
        papszFiles = QSLAddString(papszFiles, m_osRPBSourceFilename.c_str());
    return papszFiles;
}

void VOXAMDReaderPleiades::LoadDimapItems(const char *pszSourceKey,
                                          const char *pszNumberedSource,
                                          const char *pszStrip)
{
    const auto Key = [&](int n, const char *pszItem)
    {
        if (n == 0)
            return QOXString().Printf("%s.%s.%s", pszSourceKey, pszStrip,
                                      pszItem);
        return QOXString().Printf("%s_%d.%s.%s", pszNumberedSource, n,
                                  pszStrip, pszItem);
    };

    int n = 0;
    const char *pszMission =
        QSLFetchNameValue(m_papszIMDMD, Key(0, "MISSION").c_str());
    if (pszMission == nullptr)
    {
        for (n = 1; n <= 5; n++)
        {
            pszMission =
                QSLFetchNameValue(m_papszIMDMD, Key(n, "MISSION").c_str());
            if (pszMission != nullptr)
                break;
        }
        /* n is 6 when no source names a mission. */
    }
    const char *pszIndex =
        QSLFetchNameValue(m_papszIMDMD, Key(n, "MISSION_INDEX").c_str());
    const char *pszDate =
        QSLFetchNameValue(m_papszIMDMD, Key(n, "IMAGING_DATE").c_str());
    const char *pszTime =
        QSLFetchNameValue(m_papszIMDMD, Key(n, "IMAGING_TIME").c_str());

    if (pszMission != nullptr && pszIndex != nullptr)
        m_papszIMAGERYMD = QSLAddNameValue(
            m_papszIMAGERYMD, MD_NAME_SATELLITE,
            (VOXATrimQuoteMarks(pszMission) + " " + VOXATrimQuoteMarks(pszIndex))
                .c_str());
    else if (pszMission != nullptr || pszIndex != nullptr)
        m_papszIMAGERYMD = QSLAddNameValue(
            m_papszIMAGERYMD, MD_NAME_SATELLITE,
            VOXATrimQuoteMarks(pszMission ? pszMission : pszIndex).c_str());

    if (pszDate != nullptr)
        AddAcquisitionTime(
            QOXString()
                .Printf("%sT%s", pszDate, pszTime ? pszTime : "00:00:00.0Z")
                .c_str());

    m_papszIMAGERYMD = QSLAddNameValue(m_papszIMAGERYMD, MD_NAME_CLOUDCOVER,
                                       MD_CLOUDCOVER_NA);
}

void VOXAMDReaderPleiades::LoadMetadata()
{
    if (m_bIsMetadataLoad)
        return;

    if (!m_osIMDSourceFilename.empty())
        m_papszIMDMD = AddDimapDocumentItems(
            m_osIMDSourceFilename.c_str(), m_papszIMDMD,
            [this](QOXXMLNode *psFirstChild, char **papszList)
            { return ReadXMLToList(psFirstChild, papszList); });
    if (!m_osRPBSourceFilename.empty())
        m_papszRPCMD = LoadRPCXmlFile();

    m_papszDEFAULTMD =
        QSLAddNameValue(m_papszDEFAULTMD, MD_NAME_MDTYPE, "DIMAP");
    m_bIsMetadataLoad = true;
    if (m_papszIMDMD == nullptr)
        return;
    LoadDimapItems("Dataset_Sources.Source_Identification",
                   "Dataset_Sources.Source_Identification", "Strip_Source");
}

char **VOXAMDReaderPleiades::LoadRPCXmlFile()
{
    if (m_osRPBSourceFilename.empty())
        return nullptr;
    QOXXMLNode *psNode = QOXParseXMLFile(m_osRPBSourceFilename.c_str());
    if (psNode == nullptr)
        return nullptr;

    QOXXMLNode *psModel = QOXSearchXMLNode(psNode, "=Global_RFM");
    if (psModel == nullptr)
        psModel = QOXSearchXMLNode(psNode, "=Rational_Function_Model");
    char **papszRawRPC =
        psModel ? ReadXMLToList(psModel->psFirstChild, nullptr) : nullptr;
    if (papszRawRPC == nullptr || papszRawRPC[0] == nullptr)
    {
        QSLDestroy(papszRawRPC);
        QOXDestroyXMLNode(psNode);
        return nullptr;
    }

    double dfFirstCol = 1;
    QOXXMLNode *psDomain =
        QOXSearchXMLNode(psNode, "=ImagetoGround_Validity_Domain");
    if (psDomain != nullptr)
    {
        char **papszDomain = ReadXMLToList(psDomain->psFirstChild, nullptr);
        const char *pszFirstCol = QSLFetchNameValue(papszDomain, "FIRST_COL");
        if (pszFirstCol != nullptr)
            dfFirstCol = QOXAtofM(pszFirstCol);
        QSLDestroy(papszDomain);
    }

    /* One tile of a tiled product: its offsets count from the tile. */
    long long nLineShift = 0;
    long long nPixelShift = 0;
    const std::string osImageName = QOXGetFilename(m_osBaseFilename.c_str());
    for (int n = 1;; n++)
    {
        const QOXString osPrefix = QOXString().Printf(
            "Raster_Data.Data_Access.Data_Files.Data_File_%d", n);
        const char *pszHref = QSLFetchNameValue(
            m_papszIMDMD, (osPrefix + ".DATA_FILE_PATH.href").c_str());
        if (pszHref == nullptr)
            break;
        if (osImageName != QOXGetFilename(pszHref))
            continue;

        const char *pszTileC =
            QSLFetchNameValue(m_papszIMDMD, (osPrefix + ".tile_C").c_str());
        const char *pszTileR =
            QSLFetchNameValue(m_papszIMDMD, (osPrefix + ".tile_R").c_str());
        const char *const pszTiling =
            "Raster_Data.Raster_Dimensions.Tile_Set.Regular_Tiling.";
        const char *pszNCols = QSLFetchNameValue(
            m_papszIMDMD, (QOXString(pszTiling) + "NTILES_SIZE.ncols").c_str());
        const char *pszNRows = QSLFetchNameValue(
            m_papszIMDMD, (QOXString(pszTiling) + "NTILES_SIZE.nrows").c_str());
        const char *pszOverlapCol = QSLFetchNameValueDef(
            m_papszIMDMD, (QOXString(pszTiling) + "OVERLAP_COL").c_str(), "0");
        const char *pszOverlapRow = QSLFetchNameValueDef(
            m_papszIMDMD, (QOXString(pszTiling) + "OVERLAP_ROW").c_str(), "0");
        if (pszTileC && pszTileR && pszNCols && pszNRows &&
            DimapToInt(pszOverlapCol) == 0 && DimapToInt(pszOverlapRow) == 0)
        {
            nLineShift = -(DimapToInt(pszTileR) - 1) * DimapToInt(pszNRows);
            nPixelShift = -(DimapToInt(pszTileC) - 1) * DimapToInt(pszNCols);
        }
        break;
    }

    char **papszRPC = nullptr;
    static const char *const apszSingle[] = {
        "LINE_OFF",   "SAMP_OFF",   "LAT_OFF",   "LONG_OFF",  "HEIGHT_OFF",
        "LINE_SCALE", "SAMP_SCALE", "LAT_SCALE", "LONG_SCALE", "HEIGHT_SCALE"};
    for (const char *pszItem : apszSingle)
    {
        const char *pszValue = QSLFetchNameValue(
            papszRawRPC, (QOXString("RFM_Validity.") + pszItem).c_str());
        if (pszValue == nullptr)
            continue;
        if (EQUAL(pszItem, "LINE_OFF") || EQUAL(pszItem, "SAMP_OFF"))
        {
            const double dfShift = static_cast<double>(
                EQUAL(pszItem, "LINE_OFF") ? nLineShift : nPixelShift);
            const double dfValue = QOXAtofM(pszValue) - dfFirstCol + dfShift;
            papszRPC = QSLAddNameValue(
                papszRPC, pszItem, QOXString().Printf("%.15g", dfValue).c_str());
        }
        else
        {
            papszRPC = QSLAddNameValue(papszRPC, pszItem, pszValue);
        }
    }

    static const char *const apszCoefs[] = {"LINE_NUM_COEFF", "LINE_DEN_COEFF",
                                            "SAMP_NUM_COEFF", "SAMP_DEN_COEFF"};
    for (const char *pszItem : apszCoefs)
    {
        QOXString osValue;
        for (int j = 1; j <= 20; j++)
        {
            const char *pszValue = QSLFetchNameValue(
                papszRawRPC,
                QOXString().Printf("Inverse_Model.%s_%d", pszItem, j).c_str());
            if (pszValue == nullptr)
                pszValue = QSLFetchNameValue(
                    papszRawRPC, QOXString()
                                     .Printf("GroundtoImage_Values.%s_%d",
                                             pszItem, j)
                                     .c_str());
            if (pszValue != nullptr)
                osValue += QOXString(" ") + pszValue;
        }
        papszRPC = QSLAddNameValue(papszRPC, pszItem, osValue.c_str());
    }

    QSLDestroy(papszRawRPC);
    QOXDestroyXMLNode(psNode);
    return papszRPC;
}

/* ==================================================================== */
/*      SPOT (DIMAP version 1)                                          */
/* ==================================================================== */

VOXAMDReaderSpot::VOXAMDReaderSpot(const char *pszPath,
                                   char **papszSiblingFiles)
    : VOXAMDReaderPleiades(pszPath, papszSiblingFiles)
{
    if (m_osIMDSourceFilename.empty())
    {
        const QOXString osDir = QOXGetPath(pszPath);
        m_osIMDSourceFilename = VOXAMDReaderFindFile(
            osDir, "METADATA.DIM", nullptr, papszSiblingFiles);
        if (m_osIMDSourceFilename.empty())
            m_osIMDSourceFilename = VOXAMDReaderFindFile(
                osDir, "metadata.dim", nullptr, papszSiblingFiles);
        if (m_osIMDSourceFilename.empty() &&
            EQUAL(QOXGetFilename(pszPath), "IMAGERY.TIF"))
        {
            m_osIMDSourceFilename = VOXAMDReaderCheckFile(
                QOXString().Printf("%s\\METADATA.DIM", osDir.c_str()),
                papszSiblingFiles);
            if (m_osIMDSourceFilename.empty())
                m_osIMDSourceFilename = VOXAMDReaderCheckFile(
                    QOXString().Printf("%s\\metadata.dim", osDir.c_str()),
                    papszSiblingFiles);
        }
    }
    if (!m_osIMDSourceFilename.empty())
        QOXDebug("MDReaderSpot", "IMD Filename: %s",
                 m_osIMDSourceFilename.c_str());
}

VOXAMDReaderSpot::~VOXAMDReaderSpot() = default;

char **VOXAMDReaderSpot::ReadXMLToList(QOXXMLNode *psNode, char **papszList,
                                       const char *pszName)
{
    XMLFlattenRules sRules;
    sRules.bTextNeedsPrefix = true;
    sRules.bAttributes = false;
    sRules.pszSkippedElement = "Data_Strip";
    return ReadXMLToListWithRules(psNode, papszList, pszName, sRules);
}

void VOXAMDReaderSpot::LoadMetadata()
{
    if (m_bIsMetadataLoad)
        return;

    if (!m_osIMDSourceFilename.empty())
        m_papszIMDMD = AddDimapDocumentItems(
            m_osIMDSourceFilename.c_str(), m_papszIMDMD,
            [this](QOXXMLNode *psFirstChild, char **papszList)
            { return ReadXMLToList(psFirstChild, papszList); });

    m_papszDEFAULTMD =
        QSLAddNameValue(m_papszDEFAULTMD, MD_NAME_MDTYPE, "DIMAP");
    m_bIsMetadataLoad = true;
    if (m_papszIMDMD == nullptr)
        return;
    LoadDimapItems("Dataset_Sources.Source_Information",
                   "Dataset_Sources.Source_Information", "Scene_Source");
}
