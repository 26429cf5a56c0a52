// The "ECRGTOC" driver: an ECRG disc's TOC.xml opens as the list of its
// products, discs and scales, or, for one of them, as a red, green, blue
// mosaic of its frames, placed from the ECRG frame numbering and opened on
// demand through pooled proxies.
#include "vrt/vrtdataset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_pam.h"
#include "voxa_priv.h"
#include "voxa_proxy.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr const char *ECRG_PREFIX = "ECRG_TOC_ENTRY:";

constexpr const char *SRS_WKT_WGS84_LAT_LONG =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\","
    "\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
    "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\","
    "\"4326\"]]";

/* MIL-PRF-32283 zones and the ADRG/CADRG constants. */
const double adfZoneUpperLat[] = {0, 32, 48, 56, 64, 68, 72, 76, 80};
const int anZoneA[] = {0,      369664, 302592, 245760, 199168,
                       163328, 137216, 110080, 82432};
constexpr int ZONE_B = 400384;
constexpr int FRAME_SIDE = 2304;

struct FrameDesc
{
    std::string osName;
    std::string osPath;
    int nScale = 0;
    int nZone = 0;
};

std::string ECRGTOCLaunder(const char *pszStr)
{
    std::string os(pszStr ? pszStr : "");
    for (char &ch : os)
    {
        if (ch == ':' || ch == ' ')
            ch = '_';
    }
    return os;
}

/* The text of an attribute or child element of that name. */
const char *GetAttrOrChild(QOXXMLNode *psNode, const char *pszName)
{
    return QOXGetXMLValue(psNode, pszName, nullptr);
}

int GetScaleFromString(const char *pszScale)
{
    const char *pszPtr = strstr(pszScale, "1:");
    pszPtr = pszPtr ? pszPtr + 2 : pszScale;
    int64_t nScale = 0;
    char ch;
    while ((ch = *pszPtr) != '\0')
    {
        if (ch >= '0' && ch <= '9')
        {
            nScale = nScale * 10 + (ch - '0');
            if (nScale > INT_MAX)
                return 0;
        }
        else if (ch == ' ')
            ;
        else if (ch == 'k' || ch == 'K')
        {
            nScale *= 1000;
            break;
        }
        else if (ch == 'm' || ch == 'M')
        {
            nScale *= 1000000;
            break;
        }
        else
            return 0;
        pszPtr++;
    }
    return nScale > 0 && nScale <= INT_MAX ? static_cast<int>(nScale) : 0;
}

int64_t GetFromBase34(const char *pszVal, int nMaxSize)
{
    int64_t nFrameNumber = 0;
    for (int i = 0; i < nMaxSize; i++)
    {
        char ch = pszVal[i];
        if (ch == '\0')
            break;
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch + ('a' - 'A'));
        int chVal;
        if (ch >= '0' && ch <= '9')
            chVal = ch - '0';
        else if (ch >= 'a' && ch <= 'h')
            chVal = ch - 'a' + 10;
        else if (ch >= 'j' && ch <= 'n')
            chVal = ch - 'a' + 10 - 1;
        else if (ch >= 'p' && ch <= 'z')
            chVal = ch - 'a' + 10 - 2;
        else
        {
            QOXDebug("ECRG", "Invalid base34 value : %s", pszVal);
            break;
        }
        nFrameNumber = nFrameNumber * 34 + chVal;
    }
    return nFrameNumber;
}

} // namespace

/************************************************************************/
/*                         ECRGTOCFrameExtent()                         */
/************************************************************************/

static bool ECRGTOCFrameExtent(const char *pszName, int nScale, int nZone,
                               double *pdfMinX, double *pdfMaxX,
                               double *pdfMinY, double *pdfMaxY,
                               double *pdfPixelXSize, double *pdfPixelYSize)
{
    const int nAbsZone = std::abs(nZone);
    if (nAbsZone < 1 || nAbsZone > 8 || nScale <= 0)
        return false;

    const double dfScale = 1000000.0 / nScale;
    const int nEW_ADRG = static_cast<int>(
        std::ceil(anZoneA[nAbsZone] * dfScale / 512.0) * 512);
    const int nEW_CADRG =
        static_cast<int>(std::floor(nEW_ADRG / 1.5 / 256 + 0.5) * 256);
    const int nEW = nEW_CADRG / 256 * 384;
    const int nCols =
        static_cast<int>(std::ceil(static_cast<double>(nEW) / FRAME_SIDE));

    const int nNS_ADRG =
        static_cast<int>(std::ceil(ZONE_B * dfScale / 512.0) * 512) / 4;
    const int nNS_CADRG =
        static_cast<int>(std::floor(nNS_ADRG / 1.5 / 256 + 0.5) * 256);
    const int nNS = nNS_CADRG / 256 * 384;
    if (nEW <= 0 || nNS <= 0 || nCols <= 0)
        return false;

    const double dfPixelYSize = 90.0 / nNS;
    const double dfFrameHeight = dfPixelYSize * FRAME_SIDE;
    const double dfUpperZoneLat = adfZoneUpperLat[nAbsZone];
    const double dfLowerZoneLat = adfZoneUpperLat[nAbsZone - 1];
    int nUpperFrames =
        static_cast<int>(std::ceil(dfUpperZoneLat / dfFrameHeight));
    const int nLowerFrames =
        static_cast<int>(std::floor(dfLowerZoneLat / dfFrameHeight));
    const int nRows = nUpperFrames - nLowerFrames;
    if (nZone < 0)
        nUpperFrames = -nLowerFrames;
    const double dfTopLat = dfFrameHeight * nUpperFrames;

    const int64_t nFrameNumber = GetFromBase34(pszName, 10);
    const int64_t nRow = nFrameNumber / nCols;
    const int64_t nCol = nFrameNumber % nCols;

    const double dfPixelXSize = 360.0 / nEW;
    const double dfFrameWidth = dfPixelXSize * FRAME_SIDE;
    *pdfMaxY = dfTopLat - static_cast<double>(nRows - 1 - nRow) * dfFrameHeight;
    *pdfMinY = *pdfMaxY - dfFrameHeight;
    *pdfMinX = -180.0 + static_cast<double>(nCol) * dfFrameWidth;
    *pdfMaxX = *pdfMinX + dfFrameWidth;
    *pdfPixelXSize = dfPixelXSize;
    *pdfPixelYSize = dfPixelYSize;
    return true;
}

/************************************************************************/
/*                          ECRGTOCFramePath()                          */
/************************************************************************/

static std::string ECRGTOCFramePath(const char *pszTOCFilename,
                                    const char *pszFramePath,
                                    const char *pszName)
{
    std::string osPath(pszFramePath);
    if (osPath.compare(0, 2, "./") == 0 || osPath.compare(0, 2, ".\\") == 0)
        osPath = osPath.substr(2);
    for (char &ch : osPath)
    {
        if (ch == '\\')
            ch = '/';
    }
    std::string osSub = QOXFormFilename(osPath.c_str(), pszName, nullptr);
    if (osPath.empty())
        osSub = pszName;

    std::string osBase = QOXGetPath(pszTOCFilename);
    const size_t nSlash = osSub.find('/');
    if (nSlash != std::string::npos && nSlash > 0)
    {
        const std::string osFirst = osSub.substr(0, nSlash);
        if (osBase.size() > osFirst.size() &&
            osBase.compare(osBase.size() - osFirst.size(), osFirst.size(),
                           osFirst) == 0)
        {
            const char chSep = osBase[osBase.size() - osFirst.size() - 1];
            if (chSep == '/' || chSep == '\\')
                osBase = QOXGetPath(osBase.c_str());
        }
    }
    return QOXProjectRelativeFilename(osBase.c_str(), osSub.c_str());
}

/************************************************************************/
/*                            ECRGTOCDataset                            */
/************************************************************************/

class ECRGTOCDataset final : public VOXAPamDataset
{
    char **papszSubDatasets = nullptr;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    char **papszFileList = nullptr;

  protected:
    const char *_GetProjectionRef() override
    {
        return SRS_WKT_WGS84_LAT_LONG;
    }

  public:
    ECRGTOCDataset() = default;
    ~ECRGTOCDataset() override
    {
        QSLDestroy(papszSubDatasets);
        QSLDestroy(papszFileList);
    }
    ECRGTOCDataset(const ECRGTOCDataset &) = delete;
    ECRGTOCDataset &operator=(const ECRGTOCDataset &) = delete;

    char **GetMetadata(const char *pszDomain = "") override
    {
        if (pszDomain != nullptr && EQUAL(pszDomain, "SUBDATASETS"))
            return papszSubDatasets;
        return VOXAPamDataset::GetMetadata(pszDomain);
    }
    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfGeoTransform) override
    {
        memcpy(padfGeoTransform, adfGeoTransform, sizeof(adfGeoTransform));
        return QE_None;
    }
    char **GetFileList() override
    {
        return QSLDuplicate(papszFileList);
    }

    void AddSubDatasetItems(const char *pszOpenName, const char *pszProduct,
                            const char *pszDisc, const char *pszScale);

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *BuildFromTOC(const char *pszTOCFilename,
                                     QOXXMLNode *psXML,
                                     const std::string &osProduct,
                                     const std::string &osDiscId,
                                     const std::string &osScale,
                                     const char *pszOpenInfoFilename);
};

/************************************************************************/
/*                          ECRGTOCSubDataset                           */
/************************************************************************/

class ECRGTOCSubDataset final : public VRTDataset
{
    char **papszFileList = nullptr;

  public:
    ECRGTOCSubDataset(int nXSize, int nYSize) : VRTDataset(nXSize, nYSize)
    {
        /* Never written back to a virtual raster file. */
        SetWritable(false);
        poDriver = static_cast<VOXADriver *>(VOXAGetDriverByName("ECRGTOC"));
    }
    ~ECRGTOCSubDataset() override
    {
        QSLDestroy(papszFileList);
    }
    ECRGTOCSubDataset(const ECRGTOCSubDataset &) = delete;
    ECRGTOCSubDataset &operator=(const ECRGTOCSubDataset &) = delete;

    char **GetFileList() override
    {
        return QSLDuplicate(papszFileList);
    }

    static VOXADataset *
    BuildFromFrames(const char *pszProductTitle, const char *pszDiscId,
                    int nScale, int nCountSubDataset,
                    const char *pszTOCFilename,
                    const std::vector<FrameDesc> &aosFrameDesc, double dfMinX,
                    double dfMaxX, double dfMinY, double dfMaxY,
                    double dfPixelXSize, double dfPixelYSize);
};

/************************************************************************/
/*                      ECRGTOCProxyRasterDataSet                       */
/************************************************************************/

/* A band of a frame proxy. The frame is reached through the proxy's own
 * RefUnderlyingDataset, so that the frame check guards every read. */
class ECRGTOCProxyRasterBand final : public VOXAPamRasterBand
{
  public:
    ECRGTOCProxyRasterBand(VOXADataset *poDSIn, int nBandIn)
    {
        poDS = poDSIn;
        nBand = nBandIn;
        nRasterXSize = poDSIn->GetRasterXSize();
        nRasterYSize = poDSIn->GetRasterYSize();
        nBlockXSize = nRasterXSize;
        nBlockYSize = 1;
        eDataType = VDT_Byte;
    }

    VOXAColorInterp GetColorInterpretation() override
    {
        return static_cast<VOXAColorInterp>(VCI_RedBand + nBand - 1);
    }

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
};

class ECRGTOCProxyRasterDataSet final : public VOXAProxyPoolDataset
{
    mutable bool checkDone = false;
    mutable bool checkOK = false;
    const double dfMinX;
    const double dfMaxY;
    const double dfPixelXSize;
    const double dfPixelYSize;

    bool CheckFrameOnce(VOXADataset *poSourceDS) const;

  public:
    ECRGTOCProxyRasterDataSet(const char *pszFileName, int nXSize, int nYSize,
                              double dfMinXIn, double dfMaxYIn,
                              double dfPixelXSizeIn, double dfPixelYSizeIn)
        : VOXAProxyPoolDataset(pszFileName, nXSize, nYSize, VA_ReadOnly, TRUE,
                               SRS_WKT_WGS84_LAT_LONG),
          dfMinX(dfMinXIn), dfMaxY(dfMaxYIn), dfPixelXSize(dfPixelXSizeIn),
          dfPixelYSize(dfPixelYSizeIn)
    {
        for (int i = 0; i < 3; i++)
            SetBand(i + 1, new ECRGTOCProxyRasterBand(this, i + 1));
    }

    /** True once the frame was opened and failed its check. */
    bool FrameRefused() const
    {
        return checkDone && !checkOK;
    }

    VOXADataset *RefUnderlyingDataset() const override
    {
        VOXADataset *poSourceDS = VOXAProxyPoolDataset::RefUnderlyingDataset();
        if (poSourceDS != nullptr && !CheckFrameOnce(poSourceDS))
        {
            VOXAProxyPoolDataset::UnrefUnderlyingDataset(poSourceDS);
            return nullptr;
        }
        return poSourceDS;
    }
    void UnrefUnderlyingDataset(VOXADataset *poSourceDS) const override
    {
        VOXAProxyPoolDataset::UnrefUnderlyingDataset(poSourceDS);
    }
};

bool ECRGTOCProxyRasterDataSet::CheckFrameOnce(VOXADataset *poSourceDS) const
{
    if (checkDone)
        return checkOK;
    checkDone = true;
    checkOK = true;
    const char *pszDesc = const_cast<ECRGTOCProxyRasterDataSet *>(this)
                              ->GetDescription();

    double l_adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    poSourceDS->GetGeoTransform(l_adfGeoTransform);
#define WARN_CHECK_DS(x)                                                       \
    do                                                                         \
    {                                                                          \
        if (!(x))                                                              \
        {                                                                      \
            QOXError(QE_Warning, QOXE_Generic,                                 \
                     "For %s, assert '" #x "' failed", pszDesc);               \
            checkOK = false;                                                   \
        }                                                                      \
    } while (false)
    WARN_CHECK_DS(fabs(l_adfGeoTransform[0] - dfMinX) < 1e-10);
    WARN_CHECK_DS(fabs(l_adfGeoTransform[3] - dfMaxY) < 1e-10);
    WARN_CHECK_DS(fabs(l_adfGeoTransform[1] - dfPixelXSize) < 1e-10);
    WARN_CHECK_DS(fabs(l_adfGeoTransform[5] - (-dfPixelYSize)) < 1e-10);
    WARN_CHECK_DS(l_adfGeoTransform[2] == 0 &&
                  l_adfGeoTransform[4] == 0);
    WARN_CHECK_DS(poSourceDS->GetRasterCount() == 3);
    WARN_CHECK_DS(poSourceDS->GetRasterXSize() == nRasterXSize);
    WARN_CHECK_DS(poSourceDS->GetRasterYSize() == nRasterYSize);
    WARN_CHECK_DS(
        EQUAL(poSourceDS->GetProjectionRef(), SRS_WKT_WGS84_LAT_LONG));
    WARN_CHECK_DS(poSourceDS->GetRasterCount() >= 1 &&
                  poSourceDS->GetRasterBand(1)->GetRasterDataType() ==
                      VDT_Byte);
#undef WARN_CHECK_DS
    return checkOK;
}

QOXErr ECRGTOCProxyRasterBand::IReadBlock(int nBlockXOff, int nBlockYOff,
                                          void *pImage)
{
    auto poProxyDS = static_cast<ECRGTOCProxyRasterDataSet *>(poDS);
    VOXADataset *poSourceDS = poProxyDS->RefUnderlyingDataset();
    if (poSourceDS == nullptr)
    {
        if (poProxyDS->FrameRefused())
        {
            /* A frame that is not where its name puts it stays empty. */
            memset(pImage, 0, static_cast<size_t>(nBlockXSize));
            return QE_None;
        }
        return QE_Failure;
    }
    QOXErr eErr = QE_Failure;
    if (nBand <= poSourceDS->GetRasterCount())
        eErr = poSourceDS->GetRasterBand(nBand)->RasterIO(
            VF_Read, nBlockXOff * nBlockXSize, nBlockYOff, nBlockXSize, 1,
            pImage, nBlockXSize, 1, VDT_Byte, 0, 0, nullptr);
    poProxyDS->UnrefUnderlyingDataset(poSourceDS);
    return eErr;
}

/************************************************************************/
/*                          BuildFromFrames()                           */
/************************************************************************/

VOXADataset *ECRGTOCSubDataset::BuildFromFrames(
    const char *pszProductTitle, const char *pszDiscId, int nScale,
    int nCountSubDataset, const char *pszTOCFilename,
    const std::vector<FrameDesc> &aosFrameDesc, double dfMinX, double dfMaxX,
    double dfMinY, double dfMaxY, double dfPixelXSize, double dfPixelYSize)
{
    if (VOXAGetDriverByName("VRT") == nullptr)
        return nullptr;

    const double dfSizeX = (dfMaxX - dfMinX) / dfPixelXSize + 0.5;
    const double dfSizeY = (dfMaxY - dfMinY) / dfPixelYSize + 0.5;
    if (!(dfSizeX >= 1 && dfSizeX <= INT_MAX && dfSizeY >= 1 &&
          dfSizeY <= INT_MAX))
        return nullptr;
    const int nSizeX = static_cast<int>(dfSizeX);
    const int nSizeY = static_cast<int>(dfSizeY);

    auto poVirtualDS = new ECRGTOCSubDataset(nSizeX, nSizeY);
    poVirtualDS->SetProjection(SRS_WKT_WGS84_LAT_LONG);
    double adfGeoTransform[6] = {dfMinX, dfPixelXSize, 0,
                                 dfMaxY, 0,            -dfPixelYSize};
    poVirtualDS->SetGeoTransform(adfGeoTransform);
    for (int i = 0; i < 3; i++)
    {
        poVirtualDS->AddBand(VDT_Byte, nullptr);
        poVirtualDS->GetRasterBand(i + 1)->SetColorInterpretation(
            static_cast<VOXAColorInterp>(VCI_RedBand + i));
    }
    poVirtualDS->SetDescription(pszTOCFilename);
    poVirtualDS->SetMetadataItem("PRODUCT_TITLE", pszProductTitle);
    poVirtualDS->SetMetadataItem("DISC_ID", pszDiscId);
    if (nScale != -1)
        poVirtualDS->SetMetadataItem("SCALE", QOXSPrintf("%d", nScale));

    poVirtualDS->oOvManager.Initialize(
        poVirtualDS, QOXSPrintf("%s.%d", pszTOCFilename, nCountSubDataset));

    poVirtualDS->papszFileList = poVirtualDS->VOXADataset::GetFileList();

    for (const auto &oFrame : aosFrameDesc)
    {
        const std::string osFrameFilename = ECRGTOCFramePath(
            pszTOCFilename, oFrame.osPath.c_str(), oFrame.osName.c_str());
        double dfMinXFrame = 0, dfMaxXFrame = 0, dfMinYFrame = 0,
               dfMaxYFrame = 0, dfPixelXSizeFrame = 0, dfPixelYSizeFrame = 0;
        if (!ECRGTOCFrameExtent(oFrame.osName.c_str(), oFrame.nScale,
                                oFrame.nZone, &dfMinXFrame, &dfMaxXFrame,
                                &dfMinYFrame, &dfMaxYFrame,
                                &dfPixelXSizeFrame, &dfPixelYSizeFrame))
            continue;
        poVirtualDS->papszFileList =
            QSLAddString(poVirtualDS->papszFileList, osFrameFilename.c_str());

        const int nFrameXSize = static_cast<int>(
            (dfMaxXFrame - dfMinXFrame) / dfPixelXSizeFrame + 0.5);
        const int nFrameYSize = static_cast<int>(
            (dfMaxYFrame - dfMinYFrame) / dfPixelYSizeFrame + 0.5);
        if (nFrameXSize <= 0 || nFrameYSize <= 0)
            continue;

        auto poDS = new ECRGTOCProxyRasterDataSet(
            osFrameFilename.c_str(), nFrameXSize, nFrameYSize, dfMinXFrame,
            dfMaxYFrame, dfPixelXSizeFrame, dfPixelYSizeFrame);

        for (int i = 0; i < 3; i++)
        {
            auto poBand = static_cast<VRTSourcedRasterBand *>(
                poVirtualDS->GetRasterBand(i + 1));
            poBand->AddSimpleSource(
                poDS->GetRasterBand(i + 1), 0, 0, nFrameXSize, nFrameYSize,
                static_cast<int>((dfMinXFrame - dfMinX) / dfPixelXSize + 0.5),
                static_cast<int>((dfMaxY - dfMaxYFrame) / dfPixelYSize + 0.5),
                static_cast<int>((dfMaxXFrame - dfMinXFrame) / dfPixelXSize +
                                 0.5),
                static_cast<int>((dfMaxYFrame - dfMinYFrame) / dfPixelYSize +
                                 0.5),
                "near", -1234.56);
        }
        poDS->Dereference();
    }

    poVirtualDS->SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");
    return poVirtualDS;
}

/************************************************************************/
/*                         AddSubDatasetItems()                         */
/************************************************************************/

void ECRGTOCDataset::AddSubDatasetItems(const char *pszOpenName,
                                        const char *pszProduct,
                                        const char *pszDisc,
                                        const char *pszScale)
{
    const int nCount = QSLCount(papszSubDatasets) / 2 + 1;
    papszSubDatasets = QSLSetNameValue(
        papszSubDatasets, QOXSPrintf("SUBDATASET_%d_NAME", nCount),
        QOXSPrintf("%s%s:%s:%s:%s", ECRG_PREFIX,
                   ECRGTOCLaunder(pszProduct).c_str(),
                   ECRGTOCLaunder(pszDisc).c_str(),
                   ECRGTOCLaunder(pszScale).c_str(), pszOpenName));
    papszSubDatasets = QSLSetNameValue(
        papszSubDatasets, QOXSPrintf("SUBDATASET_%d_DESC", nCount),
        QOXSPrintf("Product %s, disc %s, scale %s", pszProduct, pszDisc,
                   pszScale));
}

/************************************************************************/
/*                            BuildFromTOC()                            */
/************************************************************************/

VOXADataset *ECRGTOCDataset::BuildFromTOC(const char *pszTOCFilename,
                                          QOXXMLNode *psXML,
                                          const std::string &osProduct,
                                          const std::string &osDiscId,
                                          const std::string &osScale,
                                          const char *pszOpenInfoFilename)
{
    QOXXMLNode *psTOC = QOXGetXMLNode(psXML, "=Table_of_Contents");
    if (psTOC == nullptr)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Cannot find Table_of_Contents element");
        return nullptr;
    }

    auto poDS = new ECRGTOCDataset();
    poDS->SetDescription(pszOpenInfoFilename);
    poDS->papszFileList = poDS->VOXADataset::GetFileList();

    const bool bLookForSubDataset = !osProduct.empty() && !osDiscId.empty();
    int nCountSubDataset = 0;
    double dfGlobalMinX = 0, dfGlobalMinY = 0, dfGlobalMaxX = 0,
           dfGlobalMaxY = 0, dfGlobalPixelXSize = 0, dfGlobalPixelYSize = 0;
    bool bGlobalExtentValid = false;

    for (QOXXMLNode *psIter1 = psTOC->psFirstChild; psIter1 != nullptr;
         psIter1 = psIter1->psNextSibling)
    {
        if (psIter1->eNodeType != QXT_Element ||
            strcmp(psIter1->pszValue, "product") != 0)
            continue;
        const char *pszProductTitle =
            GetAttrOrChild(psIter1, "product_title");
        if (pszProductTitle == nullptr)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Cannot find product_title attribute");
            continue;
        }
        if (bLookForSubDataset &&
            strcmp(ECRGTOCLaunder(pszProductTitle).c_str(),
                   osProduct.c_str()) != 0)
            continue;

        for (QOXXMLNode *psIter2 = psIter1->psFirstChild; psIter2 != nullptr;
             psIter2 = psIter2->psNextSibling)
        {
            if (psIter2->eNodeType != QXT_Element ||
                strcmp(psIter2->pszValue, "disc") != 0)
                continue;
            const char *pszDiscId = GetAttrOrChild(psIter2, "id");
            if (pszDiscId == nullptr)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Cannot find id attribute");
                continue;
            }
            if (bLookForSubDataset &&
                strcmp(ECRGTOCLaunder(pszDiscId).c_str(), osDiscId.c_str()) !=
                    0)
                continue;

            QOXXMLNode *psFrameList = QOXGetXMLNode(psIter2, "frame_list");
            if (psFrameList == nullptr)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Cannot find frame_list element");
                continue;
            }

            int nScales = 0;
            for (QOXXMLNode *ps = psFrameList->psFirstChild; ps != nullptr;
                 ps = ps->psNextSibling)
            {
                if (ps->eNodeType == QXT_Element &&
                    strcmp(ps->pszValue, "scale") == 0)
                    nScales++;
            }

            for (QOXXMLNode *psIter3 = psFrameList->psFirstChild;
                 psIter3 != nullptr; psIter3 = psIter3->psNextSibling)
            {
                if (psIter3->eNodeType != QXT_Element ||
                    strcmp(psIter3->pszValue, "scale") != 0)
                    continue;
                const char *pszSize = GetAttrOrChild(psIter3, "size");
                if (pszSize == nullptr)
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "Cannot find size attribute");
                    continue;
                }
                const int nScale = GetScaleFromString(pszSize);
                if (nScale <= 0)
                {
                    QOXError(QE_Warning, QOXE_Generic, "Invalid scale %s",
                             pszSize);
                    continue;
                }
                if (bLookForSubDataset)
                {
                    if (!osScale.empty())
                    {
                        if (strcmp(ECRGTOCLaunder(pszSize).c_str(),
                                   osScale.c_str()) != 0)
                            continue;
                    }
                    else if (nScales > 1)
                    {
                        QOXError(QE_Failure, QOXE_Generic,
                                 "Scale should be mentioned in subdatasets "
                                 "syntax since this disk contains several "
                                 "scales");
                        delete poDS;
                        return nullptr;
                    }
                }
                nCountSubDataset++;

                std::vector<FrameDesc> aosFrameDesc;
                int nValidFrames = 0;
                for (QOXXMLNode *psIter4 = psIter3->psFirstChild;
                     psIter4 != nullptr; psIter4 = psIter4->psNextSibling)
                {
                    if (psIter4->eNodeType != QXT_Element ||
                        strcmp(psIter4->pszValue, "frame") != 0)
                        continue;
                    const char *pszFrameName =
                        GetAttrOrChild(psIter4, "name");
                    if (pszFrameName == nullptr)
                    {
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Cannot find name element");
                        continue;
                    }
                    if (strlen(pszFrameName) != 18)
                    {
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Invalid value for name element : %s",
                                 pszFrameName);
                        continue;
                    }
                    const char *pszFramePath =
                        GetAttrOrChild(psIter4, "frame_path");
                    if (pszFramePath == nullptr)
                    {
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Cannot find frame_path element");
                        continue;
                    }
                    const char *pszFrameZone =
                        GetAttrOrChild(psIter4, "frame_zone");
                    if (pszFrameZone == nullptr)
                    {
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Cannot find frame_zone element");
                        continue;
                    }
                    if (strlen(pszFrameZone) != 1)
                    {
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Invalid value for frame_zone element : %s",
                                 pszFrameZone);
                        continue;
                    }
                    const char chZone = pszFrameZone[0];
                    int nZone = 0;
                    if (chZone >= '1' && chZone <= '9')
                        nZone = chZone - '0';
                    else if (chZone >= 'a' && chZone <= 'h')
                        nZone = -(chZone - 'a' + 1);
                    else if (chZone >= 'A' && chZone <= 'H')
                        nZone = -(chZone - 'A' + 1);
                    else if (chZone == 'j' || chZone == 'J')
                        nZone = -9;
                    else
                    {
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Invalid value for frame_zone element : %s",
                                 pszFrameZone);
                        continue;
                    }
                    if (nZone == 9 || nZone == -9)
                    {
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Polar zones unhandled by current "
                                 "implementation");
                        continue;
                    }

                    double dfMinX = 0, dfMaxX = 0, dfMinY = 0, dfMaxY = 0,
                           dfPixelXSize = 0, dfPixelYSize = 0;
                    if (!ECRGTOCFrameExtent(pszFrameName, nScale, nZone,
                                            &dfMinX, &dfMaxX, &dfMinY,
                                            &dfMaxY, &dfPixelXSize,
                                            &dfPixelYSize))
                        continue;
                    nValidFrames++;

                    const std::string osFullName = ECRGTOCFramePath(
                        pszTOCFilename, pszFramePath, pszFrameName);
                    poDS->papszFileList =
                        QSLAddString(poDS->papszFileList, osFullName.c_str());

                    if (!bGlobalExtentValid)
                    {
                        dfGlobalMinX = dfMinX;
                        dfGlobalMinY = dfMinY;
                        dfGlobalMaxX = dfMaxX;
                        dfGlobalMaxY = dfMaxY;
                        dfGlobalPixelXSize = dfPixelXSize;
                        dfGlobalPixelYSize = dfPixelYSize;
                        bGlobalExtentValid = true;
                    }
                    else
                    {
                        dfGlobalMinX = std::min(dfGlobalMinX, dfMinX);
                        dfGlobalMinY = std::min(dfGlobalMinY, dfMinY);
                        dfGlobalMaxX = std::max(dfGlobalMaxX, dfMaxX);
                        dfGlobalMaxY = std::max(dfGlobalMaxY, dfMaxY);
                        dfGlobalPixelXSize =
                            std::min(dfGlobalPixelXSize, dfPixelXSize);
                        dfGlobalPixelYSize =
                            std::min(dfGlobalPixelYSize, dfPixelYSize);
                    }

                    if (bLookForSubDataset)
                    {
                        FrameDesc f;
                        f.osName = pszFrameName;
                        f.osPath = pszFramePath;
                        f.nScale = nScale;
                        f.nZone = nZone;
                        aosFrameDesc.push_back(f);
                    }
                }

                if (bLookForSubDataset)
                {
                    delete poDS;
                    if (nValidFrames == 0)
                        return nullptr;
                    return ECRGTOCSubDataset::BuildFromFrames(
                        pszProductTitle, pszDiscId, nScale, nCountSubDataset,
                        pszTOCFilename, aosFrameDesc, dfGlobalMinX,
                        dfGlobalMaxX, dfGlobalMinY, dfGlobalMaxY,
                        dfGlobalPixelXSize, dfGlobalPixelYSize);
                }

                if (nValidFrames)
                    poDS->AddSubDatasetItems(pszOpenInfoFilename,
                                             pszProductTitle, pszDiscId,
                                             pszSize);
            }
        }
    }

    if (!bGlobalExtentValid)
    {
        delete poDS;
        return nullptr;
    }

    if (QSLCount(poDS->papszSubDatasets) == 2)
    {
        const std::string osName =
            QSLFetchNameValue(poDS->papszSubDatasets, "SUBDATASET_1_NAME");
        delete poDS;
        VOXAOpenInfo oOpenInfo(osName.c_str(), VOXA_OF_RASTER | VOXA_OF_READONLY);
        VOXADataset *poSubDS = ECRGTOCDataset::Open(&oOpenInfo);
        if (poSubDS)
            poSubDS->SetDescription(pszOpenInfoFilename);
        return poSubDS;
    }

    poDS->adfGeoTransform[0] = dfGlobalMinX;
    poDS->adfGeoTransform[1] = dfGlobalPixelXSize;
    poDS->adfGeoTransform[2] = 0;
    poDS->adfGeoTransform[3] = dfGlobalMaxY;
    poDS->adfGeoTransform[4] = 0;
    poDS->adfGeoTransform[5] = -dfGlobalPixelYSize;
    const double dfX =
        (dfGlobalMaxX - dfGlobalMinX) / dfGlobalPixelXSize + 0.5;
    const double dfY =
        (dfGlobalMaxY - dfGlobalMinY) / dfGlobalPixelYSize + 0.5;
    poDS->nRasterXSize = dfX >= 0 && dfX <= INT_MAX ? static_cast<int>(dfX) : 0;
    poDS->nRasterYSize = dfY >= 0 && dfY <= INT_MAX ? static_cast<int>(dfY) : 0;
    poDS->TryLoadXML();
    return poDS;
}

/************************************************************************/
/*                              Identify()                              */
/************************************************************************/

int ECRGTOCDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    const char *pszFilename = poOpenInfo->pszFilename;
    if (STARTS_WITH_CI(pszFilename, ECRG_PREFIX))
        return TRUE;
    if (poOpenInfo->pabyHeader == nullptr || poOpenInfo->nHeaderBytes == 0)
        return FALSE;
    const char *pabyHeader =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    if (strstr(pabyHeader, "<Table_of_Contents") != nullptr &&
        strstr(pabyHeader, "<file_header ") != nullptr)
        return TRUE;
    if (strstr(pabyHeader, "<!DOCTYPE Table_of_Contents [") != nullptr)
        return TRUE;
    return FALSE;
}

/************************************************************************/
/*                                Open()                                */
/************************************************************************/

VOXADataset *ECRGTOCDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo))
        return nullptr;

    const char *pszFilename = poOpenInfo->pszFilename;
    std::string osFilename;
    std::string osProduct, osDiscId, osScale;

    if (STARTS_WITH_CI(pszFilename, ECRG_PREFIX))
    {
        char **papszTokens = QSLTokenizeString2(
            pszFilename + strlen(ECRG_PREFIX), ":", 0);
        const int nTokens = QSLCount(papszTokens);
        if (nTokens < 3 || nTokens > 5)
        {
            QSLDestroy(papszTokens);
            return nullptr;
        }
        osProduct = papszTokens[0];
        osDiscId = papszTokens[1];
        if (nTokens == 3)
            osFilename = papszTokens[2];
        else if (nTokens == 4)
        {
            if (strlen(papszTokens[2]) == 1 &&
                (papszTokens[3][0] == '\\' || papszTokens[3][0] == '/'))
                osFilename =
                    std::string(papszTokens[2]) + ":" + papszTokens[3];
            else
            {
                osScale = papszTokens[2];
                osFilename = papszTokens[3];
            }
        }
        else
        {
            if (strlen(papszTokens[3]) == 1 &&
                (papszTokens[4][0] == '\\' || papszTokens[4][0] == '/'))
            {
                osScale = papszTokens[2];
                osFilename =
                    std::string(papszTokens[3]) + ":" + papszTokens[4];
            }
            else
            {
                QSLDestroy(papszTokens);
                return nullptr;
            }
        }
        QSLDestroy(papszTokens);
    }
    else
        osFilename = pszFilename;

    QOXXMLNode *psXML = QOXParseXMLFile(osFilename.c_str());
    if (psXML == nullptr)
        return nullptr;

    VOXADataset *poDS =
        BuildFromTOC(osFilename.c_str(), psXML, osProduct, osDiscId, osScale,
                     pszFilename);
    QOXDestroyXMLNode(psXML);

    if (poDS && poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "ECRGTOC driver does not support update mode");
        delete poDS;
        return nullptr;
    }
    return poDS;
}

/************************************************************************/
/*                        VOXARegister_ECRGTOC()                        */
/************************************************************************/

void QOX_STDCALL VOXARegister_ECRGTOC()
{
    if (VOXAGetDriverByName("ECRGTOC") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("ECRGTOC");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "ECRG TOC format");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/raster/ecrgtoc.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "xml");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DMD_SUBDATASETS", "YES");

    poDriver->IdentifyFunc = ECRGTOCDataset::Identify;
    poDriver->OpenFunc = ECRGTOCDataset::Open;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
