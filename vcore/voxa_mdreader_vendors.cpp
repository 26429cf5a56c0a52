/*
 * voxa_mdreader_vendors.cpp: readers of the side files of nine satellite
 * product families (DigitalGlobe, OrbView, GeoEye, Landsat, Resurs-DK1,
 * RapidEye, Kompsat, EROS, ALOS).
 */
#include "voxa_mdreader_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_time.h"
#include "qox_vuq.h"
#include "voxa_priv.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{

QOXString MDFindFile(const QOXString &osDir, const QOXString &osName,
                     const char *pszExt, char **papszSiblingFiles)
{
    return VOXAMDReaderFindFile(osDir, osName, pszExt, papszSiblingFiles);
}

QOXString MDCompanion(const char *pszPath, const char *pszExt,
                      char **papszSiblingFiles)
{
    return QOXString(
        VOXALocateCompanionFile(pszPath, pszExt, papszSiblingFiles));
}

void MDDebugFound(const char *pszCategory, const char *pszKind,
                  const QOXString &osPath)
{
    if (!osPath.empty())
        QOXDebug(pszCategory, "%s Filename: %s", pszKind, osPath.c_str());
}

char **MDFileList(std::initializer_list<const QOXString *> apoPaths)
{
    char **papszFiles = nullptr;
    for (const QOXString *poPath : apoPaths)
    {
        if (!poPath->empty())
            papszFiles = QSLAddString(papszFiles, poPath->c_str());
    }
    return papszFiles;
}

/* "SATELLITEID" from one or two keys: both trimmed and joined by a blank. */
char **MDAddTwoPartSatellite(char **papszImagery, QSLConstList papszIMD,
                             const char *pszFirstKey, const char *pszSecondKey)
{
    const char *pszFirst = QSLFetchNameValue(papszIMD, pszFirstKey);
    const char *pszSecond = QSLFetchNameValue(papszIMD, pszSecondKey);
    if (pszFirst != nullptr && pszSecond != nullptr)
    {
        const QOXString osValue =
            VOXATrimQuoteMarks(pszFirst) + " " + VOXATrimQuoteMarks(pszSecond);
        return QSLAddNameValue(papszImagery, MD_NAME_SATELLITE,
                               osValue.c_str());
    }
    const char *pszOne = pszFirst ? pszFirst : pszSecond;
    if (pszOne != nullptr)
        return QSLAddNameValue(papszImagery, MD_NAME_SATELLITE,
                               VOXATrimQuoteMarks(pszOne).c_str());
    return papszImagery;
}

char **MDAddTrimmed(char **papszImagery, const char *pszName,
                    const char *pszValue)
{
    if (pszValue == nullptr)
        return papszImagery;
    return QSLAddNameValue(papszImagery, pszName,
                           VOXATrimQuoteMarks(pszValue).c_str());
}

/* Leading integer of a text, saturated to the int range. */
int MDToInt(const char *pszValue)
{
    const long nVal = strtol(pszValue, nullptr, 10);
    return static_cast<int>(
        std::max<long>(std::min<long>(nVal, 1000000000L), -1000000000L));
}

/* Cloud cover item from a fraction (scaled by dfScale) or a percentage;
 * "999" below 0 and for what is not a number. */
char **MDAddScaledCloud(char **papszImagery, const char *pszValue,
                        double dfScale)
{
    const double dfCC = QOXAtofM(pszValue) * dfScale;
    if (!(dfCC >= 0))
        return QSLAddNameValue(papszImagery, MD_NAME_CLOUDCOVER,
                               MD_CLOUDCOVER_NA);
    return QSLAddNameValue(
        papszImagery, MD_NAME_CLOUDCOVER,
        QOXString().Printf("%d", static_cast<int>(std::min(dfCC, 1e9))).c_str());
}

/* A cloud cover given as a percentage integer within 0 to 100. */
char **MDAddPercentCloud(char **papszImagery, const char *pszValue)
{
    if (pszValue == nullptr)
        return papszImagery;
    const int nCC = MDToInt(pszValue);
    if (nCC < 0 || nCC > 100)
        return QSLAddNameValue(papszImagery, MD_NAME_CLOUDCOVER,
                               MD_CLOUDCOVER_NA);
    return QSLAddNameValue(papszImagery, MD_NAME_CLOUDCOVER,
                           QOXString().Printf("%d", nCC).c_str());
}

/* Parses an XML file; the caller frees the tree. */
QOXXMLNode *MDParseXML(const QOXString &osPath)
{
    if (osPath.empty())
        return nullptr;
    return QOXParseXMLFile(osPath.c_str());
}

}  // namespace

QOXString VOXAMDReaderFindFile(const QOXString &osDir, const QOXString &osName,
                               const char *pszExt, char **papszSiblingFiles)
{
    const QOXString osPath =
        QOXFormFilename(osDir.c_str(), osName.c_str(), pszExt);
    return VOXAMDReaderCheckFile(osPath, papszSiblingFiles);
}

QOXString VOXAMDReaderCheckFile(const QOXString &osPath,
                                char **papszSiblingFiles)
{
    std::vector<char> achPath(osPath.begin(), osPath.end());
    achPath.push_back('\0');
    if (QOXCheckForFile(achPath.data(), papszSiblingFiles))
        return QOXString(achPath.data());
    return QOXString();
}

int64_t VOXAMDReaderTimeFromFields(int nYear, int nMonth, int nDay, int nHour,
                                   int nMin, int nSec)
{
    struct tm sTime;
    memset(&sTime, 0, sizeof(sTime));
    sTime.tm_sec = nSec;
    sTime.tm_min = nMin;
    sTime.tm_hour = nHour;
    sTime.tm_mday = nDay;
    sTime.tm_mon = nMonth - 1;
    sTime.tm_year = nYear - 1900;
    sTime.tm_isdst = -1;
    return QOXYMDHMSToUnixTime(&sTime);
}

/* ==================================================================== */
/*      DigitalGlobe                                                    */
/* ==================================================================== */

VOXAMDReaderDigitalGlobe::VOXAMDReaderDigitalGlobe(const char *pszPath,
                                                   char **papszSiblingFiles)
    : VOXAMDReaderBase(pszPath, papszSiblingFiles),
      m_osXMLSourceFilename(MDCompanion(pszPath, "XML", papszSiblingFiles)),
      m_osIMDSourceFilename(MDCompanion(pszPath, "IMD", papszSiblingFiles)),
      m_osRPBSourceFilename(MDCompanion(pszPath, "RPB", papszSiblingFiles))
{
    MDDebugFound("MDReaderDigitalGlobe", "IMD", m_osIMDSourceFilename);
    MDDebugFound("MDReaderDigitalGlobe", "RPB", m_osRPBSourceFilename);
    MDDebugFound("MDReaderDigitalGlobe", "XML", m_osXMLSourceFilename);
}

VOXAMDReaderDigitalGlobe::~VOXAMDReaderDigitalGlobe() = default;

bool VOXAMDReaderDigitalGlobe::HasRequiredFiles() const
{
    if (!m_osIMDSourceFilename.empty() || !m_osRPBSourceFilename.empty())
        return true;
    return !m_osXMLSourceFilename.empty() &&
           VOXAFileHeaderContains(m_osXMLSourceFilename.c_str(), "<isd>", 256);
}

char **VOXAMDReaderDigitalGlobe::GetMetadataFiles() const
{
    return MDFileList({&m_osIMDSourceFilename, &m_osRPBSourceFilename,
                       &m_osXMLSourceFilename});
}

char **VOXAMDReaderDigitalGlobe::ReadImdElement(QOXXMLNode *psNode)
{
    if (psNode == nullptr)
        return nullptr;
    return ReadXMLToList(psNode->psFirstChild, nullptr);
}

char **VOXAMDReaderDigitalGlobe::ReadRpbElement(QOXXMLNode *psNode)
{
    if (psNode == nullptr)
        return nullptr;
    char **papszItems = ReadXMLToList(psNode->psFirstChild, nullptr);
    static const char *const apszPaths[][2] = {
        {"image.errBias", "ERR_BIAS"},
        {"image.errRand", "ERR_RAND"},
        {"image.lineOffset", "LINE_OFF"},
        {"image.sampOffset", "SAMP_OFF"},
        {"image.latOffset", "LAT_OFF"},
        {"image.longOffset", "LONG_OFF"},
        {"image.heightOffset", "HEIGHT_OFF"},
        {"image.lineScale", "LINE_SCALE"},
        {"image.sampScale", "SAMP_SCALE"},
        {"image.latScale", "LAT_SCALE"},
        {"image.longScale", "LONG_SCALE"},
        {"image.heightScale", "HEIGHT_SCALE"},
        {"image.lineNumCoefList.lineNumCoef", "LINE_NUM_COEFF"},
        {"image.lineDenCoefList.lineDenCoef", "LINE_DEN_COEFF"},
        {"image.sampNumCoefList.sampNumCoef", "SAMP_NUM_COEFF"},
        {"image.sampDenCoefList.sampDenCoef", "SAMP_DEN_COEFF"}};
    char **papszRPC = nullptr;
    for (const auto &apsz : apszPaths)
    {
        const char *pszValue = QSLFetchNameValue(papszItems, apsz[0]);
        if (pszValue != nullptr)
            papszRPC = QSLAddNameValue(papszRPC, apsz[1], pszValue);
    }
    QSLDestroy(papszItems);
    return papszRPC;
}

void VOXAMDReaderDigitalGlobe::LoadMetadata()
{
    if (m_bIsMetadataLoad)
        return;

    if (!m_osIMDSourceFilename.empty())
        m_papszIMDMD = VOXAParseImdKeywordFile(m_osIMDSourceFilename);
    if (!m_osRPBSourceFilename.empty())
        m_papszRPCMD = VOXAParseRpbKeywordFile(m_osRPBSourceFilename);

    if ((m_papszIMDMD == nullptr || m_papszRPCMD == nullptr) &&
        !m_osXMLSourceFilename.empty())
    {
        QOXXMLNode *psNode = MDParseXML(m_osXMLSourceFilename);
        if (psNode != nullptr)
        {
            /* The document element follows the XML declaration. */
            QOXXMLNode *psisdNode = psNode->psNextSibling;
            if (psisdNode != nullptr)
            {
                if (m_papszIMDMD == nullptr)
                    m_papszIMDMD =
                        ReadImdElement(QOXSearchXMLNode(psisdNode, "IMD"));
                if (m_papszRPCMD == nullptr)
                    m_papszRPCMD =
                        ReadRpbElement(QOXSearchXMLNode(psisdNode, "RPB"));
            }
            QOXDestroyXMLNode(psNode);
        }
    }

    m_papszDEFAULTMD = QSLAddNameValue(m_papszDEFAULTMD, MD_NAME_MDTYPE, "DG");
    m_bIsMetadataLoad = true;
    if (m_papszIMDMD == nullptr)
        return;

    const char *pszSatId = QSLFetchNameValue(m_papszIMDMD, "IMAGE.SATID");
    if (pszSatId == nullptr)
        pszSatId = QSLFetchNameValue(m_papszIMDMD, "IMAGE_1.SATID");
    m_papszIMAGERYMD =
        MDAddTrimmed(m_papszIMAGERYMD, MD_NAME_SATELLITE, pszSatId);

    const char *pszCloud = QSLFetchNameValue(m_papszIMDMD, "IMAGE.CLOUDCOVER");
    if (pszCloud == nullptr)
        pszCloud = QSLFetchNameValue(m_papszIMDMD, "IMAGE_1.cloudCover");
    if (pszCloud != nullptr)
        m_papszIMAGERYMD = MDAddScaledCloud(m_papszIMAGERYMD, pszCloud, 100);

    const char *pszTime =
        QSLFetchNameValue(m_papszIMDMD, "IMAGE.FIRSTLINETIME");
    if (pszTime == nullptr)
        pszTime = QSLFetchNameValue(m_papszIMDMD, "IMAGE_1.firstLineTime");
    if (pszTime != nullptr)
        AddAcquisitionTime(pszTime);
}

/* ==================================================================== */
/*      OrbView                                                         */
/* ==================================================================== */

VOXAMDReaderOrbView::VOXAMDReaderOrbView(const char *pszPath,
                                         char **papszSiblingFiles)
    : VOXAMDReaderBase(pszPath, papszSiblingFiles),
      m_osIMDSourceFilename(MDCompanion(pszPath, "PVL", papszSiblingFiles))
{
    const QOXString osDir = QOXGetPath(pszPath);
    const QOXString osBase = QOXGetBasename(pszPath);
    m_osRPBSourceFilename =
        MDFindFile(osDir, osBase + "_rpc", "txt", papszSiblingFiles);
    if (m_osRPBSourceFilename.empty())
        m_osRPBSourceFilename =
            MDFindFile(osDir, osBase + "_RPC", "TXT", papszSiblingFiles);
    MDDebugFound("MDReaderOrbView", "IMD", m_osIMDSourceFilename);
    MDDebugFound("MDReaderOrbView", "RPB", m_osRPBSourceFilename);
}

VOXAMDReaderOrbView::~VOXAMDReaderOrbView() = default;

bool VOXAMDReaderOrbView::HasRequiredFiles() const
{
    return !m_osIMDSourceFilename.empty() && !m_osRPBSourceFilename.empty();
}

char **VOXAMDReaderOrbView::GetMetadataFiles() const
{
    return MDFileList({&m_osIMDSourceFilename, &m_osRPBSourceFilename});
}

void VOXAMDReaderOrbView::LoadMetadata()
{
    if (m_bIsMetadataLoad)
        return;
    if (!m_osIMDSourceFilename.empty())
        m_papszIMDMD = VOXAParseImdKeywordFile(m_osIMDSourceFilename);
    if (!m_osRPBSourceFilename.empty())
        m_papszRPCMD = VOXAParseRpcTextFile(m_osRPBSourceFilename);
    m_papszDEFAULTMD = QSLAddNameValue(m_papszDEFAULTMD, MD_NAME_MDTYPE, "OV");
    m_bIsMetadataLoad = true;
    if (m_papszIMDMD == nullptr)
        return;

    m_papszIMAGERYMD = MDAddTrimmed(
        m_papszIMAGERYMD, MD_NAME_SATELLITE,
        QSLFetchNameValue(m_papszIMDMD, "sensorInfo.satelliteName"));
    const char *pszCloud = QSLFetchNameValue(
        m_papszIMDMD, "productInfo.productCloudCoverPercentage");
    if (pszCloud != nullptr)
        m_papszIMAGERYMD =
            QSLAddNameValue(m_papszIMAGERYMD, MD_NAME_CLOUDCOVER, pszCloud);
    const char *pszTime = QSLFetchNameValue(
        m_papszIMDMD, "inputImageInfo.firstLineAcquisitionDateTime");
    if (pszTime != nullptr)
        AddAcquisitionTime(pszTime);
}

/* ==================================================================== */
/*      GeoEye                                                          */
/* ==================================================================== */

VOXAMDReaderGeoEye::VOXAMDReaderGeoEye(const char *pszPath,
                                       char **papszSiblingFiles)
    : VOXAMDReaderBase(pszPath, papszSiblingFiles)
{
    const QOXString osDir = QOXGetPath(pszPath);
    const QOXString osBase = QOXGetBasename(pszPath);

    QOXString osCut = osBase;
    size_t nPos = osBase.ifind("_rgb_");
    if (nPos == std::string::npos)
        nPos = osBase.ifind("_pan_");
    if (nPos != std::string::npos)
        osCut = osBase.substr(0, nPos);

    m_osIMDSourceFilename =
        MDFindFile(osDir, osCut + "_metadata.txt", nullptr, papszSiblingFiles);
    if (m_osIMDSourceFilename.empty())
        m_osIMDSourceFilename = MDFindFile(osDir, osCut + "_METADATA.txt",
                                           nullptr, papszSiblingFiles);
    m_osRPBSourceFilename =
        MDFindFile(osDir, osBase + "_rpc", "txt", papszSiblingFiles);
    if (m_osRPBSourceFilename.empty())
        m_osRPBSourceFilename =
            MDFindFile(osDir, osBase + "_RPC", "TXT", papszSiblingFiles);
    MDDebugFound("MDReaderGeoEye", "IMD", m_osIMDSourceFilename);
    MDDebugFound("MDReaderGeoEye", "RPB", m_osRPBSourceFilename);
}

VOXAMDReaderGeoEye::~VOXAMDReaderGeoEye() = default;

bool VOXAMDReaderGeoEye::HasRequiredFiles() const
{
    return !m_osIMDSourceFilename.empty() || !m_osRPBSourceFilename.empty();
}

char **VOXAMDReaderGeoEye::GetMetadataFiles() const
{
    return MDFileList({&m_osIMDSourceFilename, &m_osRPBSourceFilename});
}

int64_t VOXAMDReaderGeoEye::GetAcquisitionTimeFromString(
    const char *pszDateTime)
{
    if (pszDateTime == nullptr)
        return 0;
    int iYear = 0, iMonth = 0, iDay = 0, iHours = 0, iMin = 0;
    if (sscanf(pszDateTime, "%d-%d-%d %d:%d GMT", &iYear, &iMonth, &iDay,
               &iHours, &iMin) != 5)
        return 0;
    return VOXAMDReaderTimeFromFields(iYear, iMonth, iDay, iHours, iMin, 0);
}

char **VOXAMDReaderGeoEye::ParseIndentedMetadata(const char *pszFileName)
{
    char **papszLines = QSLLoad(pszFileName);
    if (papszLines == nullptr)
        return nullptr;

    char **papszIMD = nullptr;
    QOXString osGroupName;
    QOXString aosSections[3];
    bool bHeader = false;
    for (int i = 0; papszLines[i] != nullptr; i++)
    {
        const char *pszLine = papszLines[i];
        if (STARTS_WITH(pszLine, "==="))
        {
            bHeader = true;
            continue;
        }
        if (STARTS_WITH(pszLine, "---") || pszLine[0] == '\0')
            continue;

        int nIndent = 0;
        while (nIndent < 11 && pszLine[nIndent] == ' ')
            nIndent++;
        if (nIndent % 3 != 0)
            continue;
        const int nLevel = nIndent / 3;

        char *pszKey = nullptr;
        const char *pszValue = QOXParseNameValue(pszLine, &pszKey);
        if (pszValue != nullptr && pszValue[0] != '\0' && pszKey != nullptr)
        {
            const QOXString osKey =
                strlen(pszKey) >= static_cast<size_t>(nIndent) ? pszKey + nIndent
                                                                : "";
            QOXString osName;
            switch (nLevel)
            {
                case 0:
                    osName = pszKey;
                    break;
                case 1:
                    osName = aosSections[0] + "." + osKey;
                    break;
                case 2:
                    osName = aosSections[0] + "." + aosSections[1] + "." + osKey;
                    break;
                default:
                    osName = aosSections[0] + "." + aosSections[1] + "." +
                             aosSections[2] + "." + osKey;
                    break;
            }
            if (!osGroupName.empty())
                osName = osGroupName + "." + osName;
            papszIMD = QSLAddNameValue(papszIMD, osName.c_str(), pszValue);
        }

        /* The key (or the whole line) names the group or a section. */
        const bool bHasKey = pszKey != nullptr;
        const char *pszLabel = bHasKey ? pszKey : pszLine;
        if (!bHasKey || pszKey[0] != '\0')
        {
            if (bHeader)
            {
                osGroupName = pszLabel;
                bHeader = false;
            }
            else if (nLevel == 0)
                aosSections[0] = pszLabel;
            else if (nLevel == 1 || nLevel == 2)
                aosSections[nLevel] =
                    strlen(pszLabel) >= static_cast<size_t>(nIndent)
                        ? pszLabel + nIndent
                        : "";
        }
        VUQFree(pszKey);
    }
    QSLDestroy(papszLines);
    return papszIMD;
}

void VOXAMDReaderGeoEye::LoadMetadata()
{
    if (m_bIsMetadataLoad)
        return;
    if (!m_osIMDSourceFilename.empty())
        m_papszIMDMD = ParseIndentedMetadata(m_osIMDSourceFilename.c_str());
    if (!m_osRPBSourceFilename.empty())
        m_papszRPCMD = VOXAParseRpcTextFile(m_osRPBSourceFilename);
    m_papszDEFAULTMD = QSLAddNameValue(m_papszDEFAULTMD, MD_NAME_MDTYPE, "GE");
    m_bIsMetadataLoad = true;
    if (m_papszIMDMD == nullptr)
        return;

    m_papszIMAGERYMD = MDAddTrimmed(
        m_papszIMAGERYMD, MD_NAME_SATELLITE,
        QSLFetchNameValue(m_papszIMDMD, "Source Image Metadata.Sensor"));
    const char *pszCloud = QSLFetchNameValue(
        m_papszIMDMD, "Source Image Metadata.Percent Cloud Cover");
    if (pszCloud != nullptr)
        m_papszIMAGERYMD =
            QSLAddNameValue(m_papszIMAGERYMD, MD_NAME_CLOUDCOVER, pszCloud);
    const char *pszTime = QSLFetchNameValue(
        m_papszIMDMD, "Source Image Metadata.Acquisition Date/Time");
    if (pszTime != nullptr)
        AddAcquisitionTime(pszTime);
}

/* ==================================================================== */
/*      Landsat                                                         */
/* ==================================================================== */

VOXAMDReaderLandsat::VOXAMDReaderLandsat(const char *pszPath,
                                         char **papszSiblingFiles)
    : VOXAMDReaderBase(pszPath, papszSiblingFiles)
{
    const QOXString osBase = QOXGetBasename(pszPath);
    if (osBase.size() < 512)
    {
        const QOXString osDir = QOXGetPath(pszPath);
        QOXString osPrefix = osBase;
        const size_t nPos = osBase.ifind("_B");
        if (nPos != std::string::npos)
            osPrefix = osBase.substr(0, nPos);
        m_osIMDSourceFilename = MDFindFile(osDir, osPrefix + "_MTL.txt",
                                           nullptr, papszSiblingFiles);
        if (m_osIMDSourceFilename.empty())
            m_osIMDSourceFilename = MDFindFile(osDir, osPrefix + "_MTL.TXT",
                                               nullptr, papszSiblingFiles);
    }
    MDDebugFound("MDReaderLandsat", "IMD", m_osIMDSourceFilename);
}

VOXAMDReaderLandsat::~VOXAMDReaderLandsat() = default;

bool VOXAMDReaderLandsat::HasRequiredFiles() const
{
    return !m_osIMDSourceFilename.empty();
}

char **VOXAMDReaderLandsat::GetMetadataFiles() const
{
    return MDFileList({&m_osIMDSourceFilename});
}

void VOXAMDReaderLandsat::LoadMetadata()
{
    if (m_bIsMetadataLoad)
        return;
    if (!m_osIMDSourceFilename.empty())
        m_papszIMDMD = VOXAParseImdKeywordFile(m_osIMDSourceFilename);
    m_papszDEFAULTMD =
        QSLAddNameValue(m_papszDEFAULTMD, MD_NAME_MDTYPE, "ODL");
    m_bIsMetadataLoad = true;
    if (m_papszIMDMD == nullptr)
        return;

    m_papszIMAGERYMD = MDAddTrimmed(
        m_papszIMAGERYMD, MD_NAME_SATELLITE,
        QSLFetchNameValue(m_papszIMDMD,
                          "L1_METADATA_FILE.PRODUCT_METADATA.SPACECRAFT_ID"));

    const char *pszCloud = QSLFetchNameValue(
        m_papszIMDMD, "L1_METADATA_FILE.IMAGE_ATTRIBUTES.CLOUD_COVER");
    if (pszCloud != nullptr)
        m_papszIMAGERYMD = MDAddScaledCloud(m_papszIMAGERYMD, pszCloud, 1);

    const char *pszDate = QSLFetchNameValue(
        m_papszIMDMD, "L1_METADATA_FILE.PRODUCT_METADATA.ACQUISITION_DATE");
    if (pszDate == nullptr)
        pszDate = QSLFetchNameValue(
            m_papszIMDMD, "L1_METADATA_FILE.PRODUCT_METADATA.DATE_ACQUIRED");
    if (pszDate != nullptr)
    {
        const char *pszTime = QSLFetchNameValue(
            m_papszIMDMD,
            "L1_METADATA_FILE.PRODUCT_METADATA.SCENE_CENTER_SCAN_TIME");
        if (pszTime == nullptr)
            pszTime = QSLFetchNameValue(
                m_papszIMDMD,
                "L1_METADATA_FILE.PRODUCT_METADATA.SCENE_CENTER_TIME");
        if (pszTime == nullptr)
            pszTime = "00:00:00.000000Z";
        AddAcquisitionTime(
            QOXString().Printf("%sT%s", pszDate, pszTime).c_str());
    }
}

/* ==================================================================== */
/*      Resurs-DK1                                                      */
/* ==================================================================== */

VOXAMDReaderResursDK1::VOXAMDReaderResursDK1(const char *pszPath,
                                             char **papszSiblingFiles)
    : VOXAMDReaderBase(pszPath, papszSiblingFiles),
      m_osXMLSourceFilename(MDCompanion(pszPath, "XML", papszSiblingFiles))
{
    MDDebugFound("MDReaderResursDK1", "XML", m_osXMLSourceFilename);
}

VOXAMDReaderResursDK1::~VOXAMDReaderResursDK1() = default;

bool VOXAMDReaderResursDK1::HasRequiredFiles() const
{
    return !m_osXMLSourceFilename.empty() &&
           VOXAFileHeaderContains(m_osXMLSourceFilename.c_str(), "<MSP_ROOT>",
                                  256);
}

char **VOXAMDReaderResursDK1::GetMetadataFiles() const
{
    return MDFileList({&m_osXMLSourceFilename});
}

int64_t VOXAMDReaderResursDK1::GetAcquisitionTimeFromString(
    const char *pszDateTime)
{
    if (pszDateTime == nullptr)
        return 0;
    int iYear = 0, iMonth = 0, iDay = 0, iHours = 0, iMin = 0, iSec = 0;
    if (sscanf(pszDateTime, "%d/%d/%d %d:%d:%d.%*s", &iDay, &iMonth, &iYear,
               &iHours, &iMin, &iSec) != 6)
        return 0;
    /* The product gives Moscow time. */
    return VOXAMDReaderTimeFromFields(iYear, iMonth, iDay, iHours, iMin,
                                      iSec) -
           10800;
}

char **VOXAMDReaderResursDK1::AddXMLNameValueToList(char **papszList,
                                                    const char *pszName,
                                                    const char *pszValue)
{
    if (pszName == nullptr || pszValue == nullptr)
        return papszList;
    char **papszLines = QSLTokenizeString2(pszValue, "\n", 0);
    for (int i = 0; papszLines[i] != nullptr; i++)
    {
        char **papszPieces = QSLTokenizeString2(
            papszLines[i], "=",
            QSLT_STRIP_LEADING_BLANKS | QSLT_STRIP_TRAILING_BLANKS);
        if (QSLCount(papszPieces) >= 2)
        {
            papszList = QSLAddNameValue(
                papszList,
                QOXString().Printf("%s.%s", pszName, papszPieces[0]).c_str(),
                papszPieces[1]);
        }
        QSLDestroy(papszPieces);
    }
    QSLDestroy(papszLines);
    return papszList;
}

void VOXAMDReaderResursDK1::LoadMetadata()
{
    if (m_bIsMetadataLoad)
        return;
    QOXXMLNode *psNode = MDParseXML(m_osXMLSourceFilename);
    if (psNode != nullptr)
    {
        QOXXMLNode *psRoot = QOXSearchXMLNode(psNode, "=MSP_ROOT");
        if (psRoot != nullptr)
            m_papszIMDMD = ReadXMLToList(psRoot, m_papszIMDMD, "MSP_ROOT");
        QOXDestroyXMLNode(psNode);
    }
    m_papszDEFAULTMD = QSLAddNameValue(m_papszDEFAULTMD, MD_NAME_MDTYPE, "MSP");
    m_bIsMetadataLoad = true;
    if (m_papszIMDMD == nullptr)
        return;

    m_papszIMAGERYMD =
        MDAddTrimmed(m_papszIMAGERYMD, MD_NAME_SATELLITE,
                     QSLFetchNameValue(m_papszIMDMD, "MSP_ROOT.cCodeKA"));
    m_papszIMAGERYMD = QSLAddNameValue(m_papszIMAGERYMD, MD_NAME_CLOUDCOVER,
                                       MD_CLOUDCOVER_NA);
    const char *pszDate =
        QSLFetchNameValue(m_papszIMDMD, "MSP_ROOT.Normal.dSceneDate");
    if (pszDate != nullptr)
    {
        const char *pszTime =
            QSLFetchNameValue(m_papszIMDMD, "MSP_ROOT.Normal.tSceneTime");
        if (pszTime == nullptr)
            pszTime = "00:00:00.000000";
        AddAcquisitionTime(
            QOXString().Printf("%s %s", pszDate, pszTime).c_str());
    }
}

/* ==================================================================== */
/*      RapidEye                                                        */
/* ==================================================================== */

VOXAMDReaderRapidEye::VOXAMDReaderRapidEye(const char *pszPath,
                                           char **papszSiblingFiles)
    : VOXAMDReaderBase(pszPath, papszSiblingFiles)
{
    const QOXString osDir = QOXGetPath(pszPath);
    const QOXString osBase = QOXGetBasename(pszPath);
    m_osXMLSourceFilename =
        MDFindFile(osDir, osBase + "_metadata", "xml", papszSiblingFiles);
    if (m_osXMLSourceFilename.empty())
        m_osXMLSourceFilename =
            MDFindFile(osDir, osBase + "_METADATA", "XML", papszSiblingFiles);
    MDDebugFound("MDReaderRapidEye", "XML", m_osXMLSourceFilename);
}

VOXAMDReaderRapidEye::~VOXAMDReaderRapidEye() = default;

bool VOXAMDReaderRapidEye::HasRequiredFiles() const
{
    return !m_osXMLSourceFilename.empty() &&
           VOXAFileHeaderContains(m_osXMLSourceFilename.c_str(),
                                  "re:EarthObservation", 256);
}

char **VOXAMDReaderRapidEye::GetMetadataFiles() const
{
    return MDFileList({&m_osXMLSourceFilename});
}

void VOXAMDReaderRapidEye::LoadMetadata()
{
    if (m_bIsMetadataLoad)
        return;
    QOXXMLNode *psNode = MDParseXML(m_osXMLSourceFilename);
    if (psNode != nullptr)
    {
        QOXXMLNode *psRoot = QOXSearchXMLNode(psNode, "=re:EarthObservation");
        if (psRoot != nullptr)
            m_papszIMDMD = ReadXMLToList(psRoot->psFirstChild, m_papszIMDMD);
        QOXDestroyXMLNode(psNode);
    }
    m_papszDEFAULTMD = QSLAddNameValue(m_papszDEFAULTMD, MD_NAME_MDTYPE, "RE");
    m_bIsMetadataLoad = true;
    if (m_papszIMDMD == nullptr)
        return;

    m_papszIMAGERYMD = MDAddTrimmed(
        m_papszIMAGERYMD, MD_NAME_SATELLITE,
        QSLFetchNameValue(
            m_papszIMDMD, "gml:using.eop:EarthObservationEquipment.eop:"
                          "platform.eop:Platform.eop:serialIdentifier"));
    const char *pszCloud = QSLFetchNameValue(
        m_papszIMDMD,
        "gml:resultOf.re:EarthObservationResult.opt:cloudCoverPercentage");
    if (pszCloud != nullptr)
        m_papszIMAGERYMD =
            QSLAddNameValue(m_papszIMAGERYMD, MD_NAME_CLOUDCOVER, pszCloud);
    const char *pszTime = QSLFetchNameValue(
        m_papszIMDMD, "gml:using.eop:EarthObservationEquipment.eop:"
                      "acquisitionParameters.re:Acquisition.re:"
                      "acquisitionDateTime");
    if (pszTime != nullptr)
        AddAcquisitionTime(pszTime);
}

/* ==================================================================== */
/*      Kompsat                                                         */
/* ==================================================================== */

VOXAMDReaderKompsat::VOXAMDReaderKompsat(const char *pszPath,
                                         char **papszSiblingFiles)
    : VOXAMDReaderBase(pszPath, papszSiblingFiles),
      m_osIMDSourceFilename(MDCompanion(pszPath, "TXT", papszSiblingFiles)),
      m_osRPBSourceFilename(MDCompanion(pszPath, "RPC", papszSiblingFiles))
{
    MDDebugFound("MDReaderKompsat", "IMD", m_osIMDSourceFilename);
    MDDebugFound("MDReaderKompsat", "RPB", m_osRPBSourceFilename);
}

VOXAMDReaderKompsat::~VOXAMDReaderKompsat() = default;

bool VOXAMDReaderKompsat::HasRequiredFiles() const
{
    return !m_osIMDSourceFilename.empty() && !m_osRPBSourceFilename.empty();
}

char **VOXAMDReaderKompsat::GetMetadataFiles() const
{
    return MDFileList({&m_osIMDSourceFilename, &m_osRPBSourceFilename});
}

int64_t VOXAMDReaderKompsat::GetAcquisitionTimeFromString(
    const char *pszDateTime)
{
    if (pszDateTime == nullptr)
        return 0;
    int iYear = 0, iMonth = 0, iDay = 0, iHours = 0, iMin = 0, iSec = 0;
    if (sscanf(pszDateTime, "%4d%2d%2dT%2d%2d%2d.%*s", &iYear, &iMonth, &iDay,
               &iHours, &iMin, &iSec) != 6)
        return 0;
    return VOXAMDReaderTimeFromFields(iYear, iMonth, iDay, iHours, iMin, iSec);
}

char **VOXAMDReaderKompsat::ParseTabbedMetadata(const char *pszFileName)
{
    char **papszLines = QSLLoad(pszFileName);
    if (papszLines == nullptr)
        return nullptr;

    char **papszIMD = nullptr;
    QOXString osBlock;
    for (int i = 0; papszLines[i] != nullptr; i++)
    {
        const QOXString osLine = QOXString(papszLines[i]).substr(0, 512);
        if (STARTS_WITH_CI(osLine.c_str(), "BEGIN_"))
        {
            const QOXString osRest = osLine.substr(6);
            const size_t nPos = osRest.ifind("_BLOCK");
            if (nPos != std::string::npos)
                osBlock = osRest.substr(0, nPos);
            else
                osBlock = osRest.empty() ? QOXString()
                                         : QOXString(osRest.substr(
                                               0, osRest.size() - 1));
            continue;
        }
        if (STARTS_WITH_CI(osLine.c_str(), "END_"))
        {
            osBlock.clear();
            continue;
        }
        if (osLine.empty())
            continue;

        size_t j = 0;
        if (!osBlock.empty() && osLine[0] == '\t')
            j = 1;
        QOXString osName;
        while (j + 1 < osLine.size() && osLine[j] != '\t')
            osName += osLine[j++];
        if (j < osLine.size() && osLine[j] == '\t')
            j++;
        while (j < osLine.size() && osLine[j] == ' ')
            j++;
        const QOXString osValue = osLine.substr(std::min(j, osLine.size()));
        if (!osBlock.empty())
            osName = osBlock + "." + osName;
        papszIMD = QSLAddNameValue(papszIMD, osName.c_str(), osValue.c_str());
    }
    QSLDestroy(papszLines);
    return papszIMD;
}

void VOXAMDReaderKompsat::LoadMetadata()
{
    if (m_bIsMetadataLoad)
        return;
    if (!m_osIMDSourceFilename.empty())
        m_papszIMDMD = ParseTabbedMetadata(m_osIMDSourceFilename.c_str());
    if (!m_osRPBSourceFilename.empty())
        m_papszRPCMD = VOXAParseRpcTextFile(m_osRPBSourceFilename);
    m_papszDEFAULTMD =
        QSLAddNameValue(m_papszDEFAULTMD, MD_NAME_MDTYPE, "KARI");
    m_bIsMetadataLoad = true;
    if (m_papszIMDMD == nullptr)
        return;

    m_papszIMAGERYMD =
        MDAddTwoPartSatellite(m_papszIMAGERYMD, m_papszIMDMD,
                              "AUX_SATELLITE_NAME", "AUX_SATELLITE_SENSOR");
    m_papszIMAGERYMD = MDAddPercentCloud(
        m_papszIMAGERYMD, QSLFetchNameValue(m_papszIMDMD, "AUX_CLOUD_STATUS"));
    const char *pszDate =
        QSLFetchNameValue(m_papszIMDMD, "AUX_STRIP_ACQ_DATE_UT");
    if (pszDate != nullptr)
    {
        const char *pszTime =
            QSLFetchNameValue(m_papszIMDMD, "AUX_STRIP_ACQ_START_UT");
        if (pszTime == nullptr)
            pszTime = "000000.000000";
        AddAcquisitionTime(
            QOXString().Printf("%sT%s", pszDate, pszTime).c_str());
    }
}

/* ==================================================================== */
/*      EROS                                                            */
/* ==================================================================== */

VOXAMDReaderEROS::VOXAMDReaderEROS(const char *pszPath,
                                   char **papszSiblingFiles)
    : VOXAMDReaderBase(pszPath, papszSiblingFiles)
{
    const QOXString osBase = QOXGetBasename(pszPath);
    if (osBase.size() < 512)
    {
        const QOXString osDir = QOXGetPath(pszPath);
        QOXString osPrefix;
        for (size_t nPos = osBase.find('.'); nPos != std::string::npos;
             nPos = osBase.find('.', nPos + 1))
        {
            const QOXString osTry = osBase.substr(0, nPos);
            m_osIMDSourceFilename =
                MDFindFile(osDir, osTry, "pass", papszSiblingFiles);
            if (m_osIMDSourceFilename.empty())
                m_osIMDSourceFilename =
                    MDFindFile(osDir, osTry, "PASS", papszSiblingFiles);
            if (!m_osIMDSourceFilename.empty())
            {
                osPrefix = osTry;
                break;
            }
        }
        if (m_osIMDSourceFilename.empty())
        {
            m_osIMDSourceFilename =
                MDFindFile(osDir, osBase, "pass", papszSiblingFiles);
            if (m_osIMDSourceFilename.empty())
                m_osIMDSourceFilename =
                    MDFindFile(osDir, osBase, "PASS", papszSiblingFiles);
            osPrefix = osBase;
        }
        m_osRPBSourceFilename =
            MDFindFile(osDir, osPrefix, "rpc", papszSiblingFiles);
        if (m_osRPBSourceFilename.empty())
            m_osRPBSourceFilename =
                MDFindFile(osDir, osPrefix, "RPC", papszSiblingFiles);
    }
    MDDebugFound("MDReaderEROS", "IMD", m_osIMDSourceFilename);
    MDDebugFound("MDReaderEROS", "RPB", m_osRPBSourceFilename);
}

VOXAMDReaderEROS::~VOXAMDReaderEROS() = default;

bool VOXAMDReaderEROS::HasRequiredFiles() const
{
    return !m_osIMDSourceFilename.empty() || !m_osRPBSourceFilename.empty();
}

char **VOXAMDReaderEROS::GetMetadataFiles() const
{
    return MDFileList({&m_osIMDSourceFilename, &m_osRPBSourceFilename});
}

int64_t VOXAMDReaderEROS::GetAcquisitionTimeFromString(const char *pszDateTime)
{
    if (pszDateTime == nullptr)
        return 0;
    int iYear = 0, iMonth = 0, iDay = 0, iHours = 0, iMin = 0, iSec = 0;
    if (sscanf(pszDateTime, "%d-%d-%d,%d:%d:%d.%*d", &iYear, &iMonth, &iDay,
               &iHours, &iMin, &iSec) != 6)
        return 0;
    return VOXAMDReaderTimeFromFields(iYear, iMonth, iDay, iHours, iMin, iSec);
}

char **VOXAMDReaderEROS::ParsePassFile(const char *pszFileName)
{
    char **papszLines = QSLLoad(pszFileName);
    if (papszLines == nullptr)
        return nullptr;
    char **papszIMD = nullptr;
    for (int i = 0; papszLines[i] != nullptr; i++)
    {
        const QOXString osLine = papszLines[i];
        if (osLine.size() < 21)
            continue;
        const size_t nBlank = osLine.substr(0, 21).find(' ');
        if (nBlank == std::string::npos)
            continue;
        papszIMD = QSLAddNameValue(papszIMD, osLine.substr(0, nBlank).c_str(),
                                   osLine.substr(20).c_str());
    }
    QSLDestroy(papszLines);
    return papszIMD;
}

void VOXAMDReaderEROS::LoadMetadata()
{
    if (m_bIsMetadataLoad)
        return;
    if (!m_osIMDSourceFilename.empty())
        m_papszIMDMD = ParsePassFile(m_osIMDSourceFilename.c_str());
    if (!m_osRPBSourceFilename.empty())
        m_papszRPCMD = VOXAParseRpcTextFile(m_osRPBSourceFilename);
    m_papszDEFAULTMD =
        QSLAddNameValue(m_papszDEFAULTMD, MD_NAME_MDTYPE, "EROS");
    m_bIsMetadataLoad = true;
    if (m_papszIMDMD == nullptr)
        return;

    m_papszIMAGERYMD = MDAddTwoPartSatellite(m_papszIMAGERYMD, m_papszIMDMD,
                                             "satellite", "camera");
    m_papszIMAGERYMD = MDAddPercentCloud(
        m_papszIMAGERYMD, QSLFetchNameValue(m_papszIMDMD, "overall_cc"));
    const char *pszTime = QSLFetchNameValue(m_papszIMDMD, "sweep_start_utc");
    if (pszTime != nullptr)
        AddAcquisitionTime(VOXATrimQuoteMarks(pszTime).c_str());
}

/* ==================================================================== */
/*      ALOS                                                            */
/* ==================================================================== */

VOXAMDReaderALOS::VOXAMDReaderALOS(const char *pszPath,
                                   char **papszSiblingFiles)
    : VOXAMDReaderBase(pszPath, papszSiblingFiles)
{
    const QOXString osDir = QOXGetPath(pszPath);
    const QOXString osBase = QOXGetBasename(pszPath);

    m_osIMDSourceFilename =
        MDFindFile(osDir, "summary", ".txt", papszSiblingFiles);
    if (m_osIMDSourceFilename.empty())
        m_osIMDSourceFilename =
            MDFindFile(osDir, "SUMMARY", ".TXT", papszSiblingFiles);

    /* IMG-01-XYZ gives HDR-XYZ (and RPC-XYZ); shorter names drop less. */
    const auto Find = [&](const char *pszKind)
    {
        QOXString osFound;
        if (osBase.size() > 5)
        {
            const QOXString osName = QOXString(pszKind) + osBase.substr(6);
            osFound = MDFindFile(osDir, osName, "txt", papszSiblingFiles);
            if (osFound.empty())
                osFound = MDFindFile(osDir, osName, "TXT", papszSiblingFiles);
        }
        if (osFound.empty() && osBase.size() > 2)
        {
            const QOXString osName = QOXString(pszKind) + osBase.substr(3);
            osFound = MDFindFile(osDir, osName, "txt", papszSiblingFiles);
            if (osFound.empty())
                osFound = MDFindFile(osDir, osName, "TXT", papszSiblingFiles);
        }
        return osFound;
    };
    m_osHDRSourceFilename = Find("HDR");
    m_osRPBSourceFilename = Find("RPC");

    MDDebugFound("MDReaderALOS", "IMD", m_osIMDSourceFilename);
    MDDebugFound("MDReaderALOS", "HDR", m_osHDRSourceFilename);
    MDDebugFound("MDReaderALOS", "RPB", m_osRPBSourceFilename);
}

VOXAMDReaderALOS::~VOXAMDReaderALOS() = default;

bool VOXAMDReaderALOS::HasRequiredFiles() const
{
    return !m_osIMDSourceFilename.empty() ||
           (!m_osHDRSourceFilename.empty() && !m_osRPBSourceFilename.empty());
}

char **VOXAMDReaderALOS::GetMetadataFiles() const
{
    return MDFileList({&m_osIMDSourceFilename, &m_osHDRSourceFilename,
                       &m_osRPBSourceFilename});
}

int64_t VOXAMDReaderALOS::GetAcquisitionTimeFromString(const char *pszDateTime)
{
    if (pszDateTime == nullptr)
        return 0;
    int iYear = 0, iMonth = 0, iDay = 0, iHours = 0, iMin = 0, iSec = 0;
    if (sscanf(pszDateTime, "%4d%2d%2d %d:%d:%d.%*d", &iYear, &iMonth, &iDay,
               &iHours, &iMin, &iSec) != 6)
        return 0;
    return VOXAMDReaderTimeFromFields(iYear, iMonth, iDay, iHours, iMin, iSec);
}

char **VOXAMDReaderALOS::ParseFixedColumnRpc(const char *pszFileName)
{
    char **papszLines = QSLLoad(pszFileName);
    if (papszLines == nullptr)
        return nullptr;
    const QOXString osLine = papszLines[0] ? papszLines[0] : "";
    QSLDestroy(papszLines);
    /* A line shorter than the layout cannot hold a whole model. */
    if (osLine.size() < 1026)
        return nullptr;

    static const struct
    {
        const char *pszName;
        size_t nStart;
        size_t nWidth;
    } asFields[] = {{"LINE_OFF", 0, 6},     {"SAMP_OFF", 6, 5},
                    {"LAT_OFF", 11, 8},     {"LONG_OFF", 19, 9},
                    {"HEIGHT_OFF", 28, 5},  {"LINE_SCALE", 33, 6},
                    {"SAMP_SCALE", 39, 5},  {"LAT_SCALE", 44, 8},
                    {"LONG_SCALE", 52, 9},  {"HEIGHT_SCALE", 61, 5}};
    char **papszRPC = nullptr;
    for (const auto &sField : asFields)
        papszRPC = QSLAddNameValue(
            papszRPC, sField.pszName,
            osLine.substr(sField.nStart, sField.nWidth).c_str());

    static const char *const apszCoefs[] = {"LINE_NUM_COEFF", "LINE_DEN_COEFF",
                                            "SAMP_NUM_COEFF", "SAMP_DEN_COEFF"};
    size_t nOffset = 66;
    for (const char *pszName : apszCoefs)
    {
        QOXString osValue;
        for (int i = 0; i < 20; i++, nOffset += 12)
            osValue += " " + osLine.substr(nOffset, 12);
        papszRPC = QSLAddNameValue(papszRPC, pszName, osValue.c_str());
    }
    return papszRPC;
}

void VOXAMDReaderALOS::LoadMetadata()
{
    if (m_bIsMetadataLoad)
        return;
    if (!m_osIMDSourceFilename.empty())
        m_papszIMDMD = QSLLoad(m_osIMDSourceFilename.c_str());
    if (!m_osHDRSourceFilename.empty())
    {
        char **papszHDR = QSLLoad(m_osHDRSourceFilename.c_str());
        if (m_papszIMDMD == nullptr)
            m_papszIMDMD = papszHDR;
        else
        {
            m_papszIMDMD = QSLMerge(m_papszIMDMD, papszHDR);
            QSLDestroy(papszHDR);
        }
    }
    if (!m_osRPBSourceFilename.empty())
        m_papszRPCMD = ParseFixedColumnRpc(m_osRPBSourceFilename.c_str());
    m_papszDEFAULTMD =
        QSLAddNameValue(m_papszDEFAULTMD, MD_NAME_MDTYPE, "ALOS");
    m_bIsMetadataLoad = true;
    if (m_papszIMDMD == nullptr)
        return;

    m_papszIMAGERYMD = MDAddTwoPartSatellite(m_papszIMAGERYMD, m_papszIMDMD,
                                             "Lbi_Satellite", "Lbi_Sensor");
    const char *pszCloud =
        QSLFetchNameValue(m_papszIMDMD, "Img_CloudQuantityOfAllImage");
    if (pszCloud != nullptr)
    {
        const int nCC = MDToInt(pszCloud);
        if (nCC >= 99)
            m_papszIMAGERYMD = QSLAddNameValue(
                m_papszIMAGERYMD, MD_NAME_CLOUDCOVER, MD_CLOUDCOVER_NA);
        else
            m_papszIMAGERYMD = QSLAddNameValue(
                m_papszIMAGERYMD, MD_NAME_CLOUDCOVER,
                QOXString().Printf("%d", nCC * 10).c_str());
    }

    const char *pszTime =
        QSLFetchNameValue(m_papszIMDMD, "Img_SceneCenterDateTime");
    if (pszTime != nullptr)
    {
        AddAcquisitionTime(VOXATrimQuoteMarks(pszTime).c_str());
    }
    else
    {
        const char *pszDate =
            QSLFetchNameValue(m_papszIMDMD, "Lbi_ObservationDate");
        if (pszDate != nullptr)
            AddAcquisitionTime(QOXString()
                                   .Printf("%s %s",
                                           VOXATrimQuoteMarks(pszDate).c_str(),
                                           "00:00:00.000")
                                   .c_str());
    }
}
