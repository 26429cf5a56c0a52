/*
 * roipacdataset.cpp: the "ROI_PAC" driver, raw radar-interferometry
 * products: one little-endian pixel file whose extension gives the product
 * (band count, pixel type, interleaving), and a resource file named like it
 * with ".rsc" added, one "KEY value" per line.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace
{

enum class RoiPacInterleave
{
    Line,
    Pixel
};

struct RoiPacProduct
{
    const char *pszExtension;
    int nBands;
    VOXADataType eType;
    RoiPacInterleave eInterleave;
};

const RoiPacProduct asProducts[] = {
    {"int", 1, VDT_CFloat32, RoiPacInterleave::Pixel},
    {"slc", 1, VDT_CFloat32, RoiPacInterleave::Pixel},
    {"amp", 2, VDT_Float32, RoiPacInterleave::Pixel},
    {"cor", 2, VDT_Float32, RoiPacInterleave::Line},
    {"hgt", 2, VDT_Float32, RoiPacInterleave::Line},
    {"unw", 2, VDT_Float32, RoiPacInterleave::Line},
    {"msk", 2, VDT_Float32, RoiPacInterleave::Line},
    {"trans", 2, VDT_Float32, RoiPacInterleave::Line},
    {"dem", 1, VDT_Int16, RoiPacInterleave::Pixel},
    {"flg", 1, VDT_Byte, RoiPacInterleave::Pixel},
};

const RoiPacProduct *FindProduct(const char *pszFilename)
{
    const char *pszExt = QOXGetExtension(pszFilename);
    for (const RoiPacProduct &sProduct : asProducts)
        if (strcmp(pszExt, sProduct.pszExtension) == 0)
            return &sProduct;
    return nullptr;
}

/* The names of the geographic coordinate systems the reader knows, by the
 * datum names their definitions carry. */
const char *WellKnownGeogCSName(const char *pszDatum)
{
    static const char *const apszNames[][2] = {
        {"WGS_1984", "WGS84"},
        {"WGS_1972", "WGS72"},
        {"North_American_Datum_1927", "NAD27"},
        {"North_American_Datum_1983", "NAD83"}};
    for (const auto &apsz : apszNames)
        if (EQUAL(pszDatum, apsz[0]))
            return apsz[1];
    return nullptr;
}

/* UTM northings of the southern hemisphere start 10000 km south of the
 * equator. */
constexpr double UTM_SOUTH_FALSE_NORTHING = 10000000.0;

}  // namespace

class ROIPACDataset final : public RawDataset
{
    VUQLFILE *fpImage = nullptr;
    VUQLFILE *fpRsc = nullptr;
    std::string osRscFilename{};
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    bool bValidGeoTransform = false;
    char *pszProjection = nullptr;

  protected:
    const char *_GetProjectionRef() override
    {
        return pszProjection ? pszProjection : "";
    }
    QOXErr _SetProjection(const char *pszNewProjection) override
    {
        QOXFree(pszProjection);
        pszProjection =
            pszNewProjection ? QOXStrdup(pszNewProjection) : nullptr;
        return QE_None;
    }

  public:
    ROIPACDataset() = default;
    ~ROIPACDataset() override;

    void FlushCache(bool bAtClosing = false) override;
    char **GetFileList() override;
    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;
    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override
    {
        return OldSetProjectionFromSetSpatialRef(poSRS);
    }

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize, int nYSize,
                               int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
};

class ROIPACRasterBand final : public RawRasterBand
{
  public:
    using RawRasterBand::RawRasterBand;
};

static std::string RoiPacRscPath(VOXAOpenInfo *poOpenInfo)
{
    const std::string osRscName =
        std::string(poOpenInfo->pszFilename) + ".rsc";
    char **papszSiblingFiles = poOpenInfo->GetSiblingFiles();
    if (papszSiblingFiles != nullptr)
    {
        const int iFile = QSLFindString(papszSiblingFiles,
                                        QOXGetFilename(osRscName.c_str()));
        if (iFile < 0)
            return std::string();
        return QOXFormFilename(QOXGetPath(poOpenInfo->pszFilename),
                               papszSiblingFiles[iFile], nullptr);
    }
    VUQStatBufL sStat;
    if (VUQStatL(osRscName.c_str(), &sStat) != 0)
        return std::string();
    return osRscName;
}

ROIPACDataset::~ROIPACDataset()
{
    ROIPACDataset::FlushCache(true);
    if (fpRsc != nullptr && VUQFCloseL(fpRsc) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    QOXFree(pszProjection);
}

char **ROIPACDataset::GetFileList()
{
    char **papszFileList = RawDataset::GetFileList();
    return QSLAddString(papszFileList, osRscFilename.c_str());
}

QOXErr ROIPACDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return bValidGeoTransform ? QE_None : QE_Failure;
}

QOXErr ROIPACDataset::SetGeoTransform(double *padfTransform)
{
    memcpy(adfGeoTransform, padfTransform, sizeof(adfGeoTransform));
    bValidGeoTransform = true;
    return QE_None;
}

void ROIPACDataset::FlushCache(bool bAtClosing)
{
    RawDataset::FlushCache(bAtClosing);
    if (eAccess != VA_Update || nBands == 0 || fpRsc == nullptr)
        return;

    std::string osOut;
    auto AddLine = [&osOut](const char *pszKey, const char *pszValue)
    { osOut += QOXSPrintf("%-40s %s\n", pszKey, pszValue); };

    AddLine("WIDTH", QOXSPrintf("%d", nRasterXSize));
    AddLine("FILE_LENGTH", QOXSPrintf("%d", nRasterYSize));

    bool bSouthUTM = false;
    if (pszProjection != nullptr && pszProjection[0] != '\0')
    {
        ZEKSpatialReference oSRS;
        if (oSRS.importFromWkt(pszProjection) == ZEKERR_NONE)
        {
            int bNorth = TRUE;
            const int nZone = oSRS.GetUTMZone(&bNorth);
            if (nZone != 0)
            {
                osOut += QOXSPrintf("%-40s %s%d\n", "PROJECTION", "UTM", nZone);
                bSouthUTM = !bNorth;
            }
            else if (oSRS.IsGeographic())
                AddLine("PROJECTION", "LL");
            else
                QOXError(QE_Warning, QOXE_Generic,
                         "ROI_PAC format only support Latitude/Longitude and "
                         "UTM projections, discarding projection.");

            if (oSRS.GetAttrValue("DATUM") != nullptr)
            {
                const char *pszDatum = oSRS.GetAttrValue("DATUM");
                if (strcmp(pszDatum, "WGS_1984") == 0)
                    AddLine("DATUM", "WGS84");
                else
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "Datum \"%s\" probably not supported in the "
                             "ROI_PAC format, saving it anyway",
                             pszDatum);
                    /* The name the reader turns back into the same
                     * geographic system where there is one. */
                    const char *pszName = WellKnownGeogCSName(pszDatum);
                    AddLine("DATUM", pszName ? pszName : pszDatum);
                }
            }
            if (oSRS.GetAttrValue("UNIT") != nullptr)
            {
                AddLine("X_UNIT", oSRS.GetAttrValue("UNIT"));
                AddLine("Y_UNIT", oSRS.GetAttrValue("UNIT"));
            }
        }
    }

    VOXARasterBand *poBand = GetRasterBand(1);
    int bHasOffset = FALSE;
    int bHasScale = FALSE;
    const double dfOffset = poBand->GetOffset(&bHasOffset);
    const double dfScale = poBand->GetScale(&bHasScale);
    bool bZWritten = false;
    if (bValidGeoTransform)
    {
        if (adfGeoTransform[2] != 0.0 || adfGeoTransform[4] != 0.0)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "ROI_PAC format do not support geotransform with "
                     "rotation, discarding info.");
        }
        else
        {
            /* The resource keys have no hemisphere: a southern zone is
             * written as the northern one of the same number, with the
             * northings that place the image at the same spot. */
            const double dfYFirst =
                bSouthUTM ? adfGeoTransform[3] - UTM_SOUTH_FALSE_NORTHING
                          : adfGeoTransform[3];
            osOut += QOXSPrintf("%-40s %.16g\n", "X_FIRST", adfGeoTransform[0]);
            osOut += QOXSPrintf("%-40s %.16g\n", "X_STEP", adfGeoTransform[1]);
            osOut += QOXSPrintf("%-40s %.16g\n", "Y_FIRST", dfYFirst);
            osOut += QOXSPrintf("%-40s %.16g\n", "Y_STEP", adfGeoTransform[5]);
            osOut += QOXSPrintf("%-40s %.16g\n", "Z_OFFSET", dfOffset);
            osOut += QOXSPrintf("%-40s %.16g\n", "Z_SCALE", dfScale);
            bZWritten = true;
        }
    }
    /* Offset and scale are read without a geotransform too; keep them. */
    if (!bZWritten && ((bHasOffset && dfOffset != 0.0) ||
                       (bHasScale && dfScale != 1.0)))
    {
        osOut += QOXSPrintf("%-40s %.16g\n", "Z_OFFSET", dfOffset);
        osOut += QOXSPrintf("%-40s %.16g\n", "Z_SCALE", dfScale);
    }

    char **papszMetadata = GetMetadata("ROI_PAC");
    for (int i = 0; papszMetadata && papszMetadata[i]; i++)
    {
        char **papszTokens = QSLTokenizeString2(
            papszMetadata[i], "=",
            QSLT_STRIP_LEADING_BLANKS | QSLT_STRIP_TRAILING_BLANKS);
        if (QSLCount(papszTokens) != 2)
        {
            QOXDebug("ROI_PAC",
                     "Line of header file could not be split at = into two "
                     "elements: %s",
                     papszMetadata[i]);
        }
        else if (!EQUAL(papszTokens[0], "WIDTH") &&
                 !EQUAL(papszTokens[0], "FILE_LENGTH"))
        {
            AddLine(papszTokens[0], papszTokens[1]);
        }
        QSLDestroy(papszTokens);
    }

    if (VUQFTruncateL(fpRsc, 0) != 0 || VUQFSeekL(fpRsc, 0, SEEK_SET) != 0 ||
        VUQFWriteL(osOut.data(), 1, osOut.size(), fpRsc) != osOut.size() ||
        VUQFFlushL(fpRsc) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    }
}

int ROIPACDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (FindProduct(poOpenInfo->pszFilename) == nullptr)
        return FALSE;
    return !RoiPacRscPath(poOpenInfo).empty();
}

VOXADataset *ROIPACDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo) || poOpenInfo->fpL == nullptr)
        return nullptr;

    const std::string osRscFilename = RoiPacRscPath(poOpenInfo);
    VUQLFILE *fpRsc = VUQFOpenL(osRscFilename.c_str(),
                                poOpenInfo->eAccess == VA_Update ? "r+" : "r");
    if (fpRsc == nullptr)
        return nullptr;

    char **papszRsc = nullptr;
    while (const char *pszLine = QOXReadLineL(fpRsc))
    {
        char **papszTokens = QSLTokenizeString2(pszLine, " \t", 0);
        if (QSLCount(papszTokens) < 2)
        {
            QSLDestroy(papszTokens);
            break;
        }
        papszRsc = QSLSetNameValue(papszRsc, papszTokens[0], papszTokens[1]);
        QSLDestroy(papszTokens);
    }
    std::unique_ptr<char *, decltype(&QSLDestroy)> oRsc(papszRsc, QSLDestroy);

    const char *pszWidth = QSLFetchNameValue(papszRsc, "WIDTH");
    const char *pszLength = QSLFetchNameValue(papszRsc, "FILE_LENGTH");
    const int nWidth = RawHeaderAtoi(pszWidth);
    const int nLength = RawHeaderAtoi(pszLength);
    if (pszWidth == nullptr || pszLength == nullptr ||
        !VOXACheckDatasetDimensions(nWidth, nLength))
    {
        VUQFCloseL(fpRsc);
        return nullptr;
    }

    auto poDS = std::make_unique<ROIPACDataset>();
    poDS->nRasterXSize = nWidth;
    poDS->nRasterYSize = nLength;
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->fpRsc = fpRsc;
    poDS->osRscFilename = osRscFilename;
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    const RoiPacProduct *psProduct = FindProduct(poOpenInfo->pszFilename);
    const int nBands = psProduct->nBands;
    const VOXADataType eDataType = psProduct->eType;
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    if (nWidth > std::numeric_limits<int>::max() / (nDTSize * nBands))
    {
        QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
        return nullptr;
    }
    int nPixelOffset = 0;
    int nLineOffset = 0;
    vuq_l_offset nBandOffset = 0;
    if (psProduct->eInterleave == RoiPacInterleave::Line)
    {
        nPixelOffset = nDTSize;
        nLineOffset = nDTSize * nWidth * nBands;
        nBandOffset = static_cast<vuq_l_offset>(nDTSize) * nWidth;
    }
    else
    {
        nPixelOffset = nDTSize * nBands;
        nLineOffset = nDTSize * nWidth * nBands;
        nBandOffset = nDTSize;
        if (nBands > 1)
        {
            /* Older writers multiplied the line step by the band count
             * once too often; such files are recognised by their size. */
            vuq_l_offset nFileSize = 0;
            if (VUQFSeekL(poDS->fpImage, 0, SEEK_END) == 0)
                nFileSize = VUQFTellL(poDS->fpImage);
            const uint64_t nExpected =
                (static_cast<uint64_t>(nBands) * (nLength - 1) + 1) *
                static_cast<uint64_t>(nDTSize) * nWidth * nBands;
            if (nFileSize == nExpected)
            {
                if (nLineOffset > std::numeric_limits<int>::max() / nBands)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Int overflow occurred.");
                    return nullptr;
                }
                QOXError(QE_Warning, QOXE_Generic,
                         "This file has been incorrectly generated by an "
                         "older VOXA version whose line offset computation "
                         "was erroneous.  Taking that into account, but the "
                         "file should be re-encoded ideally.");
                nLineOffset *= nBands;
            }
        }
    }

    for (int b = 0; b < nBands; b++)
    {
        poDS->SetBand(b + 1, new ROIPACRasterBand(
                                 poDS.get(), b + 1, poDS->fpImage,
                                 nBandOffset * b, nPixelOffset, nLineOffset,
                                 eDataType,
                                 RawRasterBand::ByteOrder::LittleEndian,
                                 RawRasterBand::OwnFP::No));
    }

    const char *pszXFirst = QSLFetchNameValue(papszRsc, "X_FIRST");
    const char *pszXStep = QSLFetchNameValue(papszRsc, "X_STEP");
    const char *pszYFirst = QSLFetchNameValue(papszRsc, "Y_FIRST");
    const char *pszYStep = QSLFetchNameValue(papszRsc, "Y_STEP");
    if (pszXFirst && pszXStep && pszYFirst && pszYStep)
    {
        poDS->adfGeoTransform[0] = QOXAtof(pszXFirst);
        poDS->adfGeoTransform[1] = QOXAtof(pszXStep);
        poDS->adfGeoTransform[2] = 0.0;
        poDS->adfGeoTransform[3] = QOXAtof(pszYFirst);
        poDS->adfGeoTransform[4] = 0.0;
        poDS->adfGeoTransform[5] = QOXAtof(pszYStep);
        poDS->bValidGeoTransform = true;
    }

    const char *pszProj = QSLFetchNameValue(papszRsc, "PROJECTION");
    if (pszProj != nullptr)
    {
        const char *pszDatum = QSLFetchNameValue(papszRsc, "DATUM");
        ZEKSpatialReference oSRS;
        if (strcmp(pszProj, "LL") == 0)
        {
            oSRS.SetWellKnownGeogCS(pszDatum ? pszDatum : "WGS84");
        }
        else if (STARTS_WITH(pszProj, "UTM"))
        {
            oSRS.SetUTM(atoi(pszProj + 3), TRUE);
            oSRS.SetWellKnownGeogCS(pszDatum ? pszDatum : "NAD27");
        }
        char *pszWkt = nullptr;
        if (oSRS.exportToWkt(&pszWkt) == ZEKERR_NONE && pszWkt != nullptr)
            poDS->_SetProjection(pszWkt);
        else
            poDS->_SetProjection("");
        QOXFree(pszWkt);
    }

    const char *pszZOffset = QSLFetchNameValue(papszRsc, "Z_OFFSET");
    const char *pszZScale = QSLFetchNameValue(papszRsc, "Z_SCALE");
    for (int b = 1; b <= nBands; b++)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(b);
        if (pszZOffset != nullptr)
            poBand->SetOffset(QOXAtof(pszZOffset));
        if (pszZScale != nullptr)
            poBand->SetScale(QOXAtof(pszZScale));
    }

    static const char *const apszKnown[] = {
        "WIDTH", "FILE_LENGTH", "X_FIRST", "X_STEP",  "Y_FIRST",
        "Y_STEP", "PROJECTION", "DATUM",   "Z_OFFSET", "Z_SCALE"};
    for (int i = 0; papszRsc[i] != nullptr; i++)
    {
        char **papszTokens = QSLTokenizeString2(
            papszRsc[i], "=",
            QSLT_STRIP_LEADING_BLANKS | QSLT_STRIP_TRAILING_BLANKS);
        bool bKnown = QSLCount(papszTokens) < 2;
        for (const char *pszKey : apszKnown)
            if (!bKnown && strcmp(papszTokens[0], pszKey) == 0)
                bKnown = true;
        if (!bKnown)
            poDS->VOXAPamDataset::SetMetadataItem(papszTokens[0],
                                                  papszTokens[1], "ROI_PAC");
        QSLDestroy(papszTokens);
    }

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

VOXADataset *ROIPACDataset::Create(const char *pszFilename, int nXSize,
                                   int nYSize, int nBands, VOXADataType eType,
                                   QSLConstList /* papszOptions */)
{
    const RoiPacProduct *psProduct = FindProduct(pszFilename);
    if (psProduct == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create ROI_PAC dataset with an unknown type (%s)",
                 QOXGetExtension(pszFilename));
        return nullptr;
    }
    if (nBands != psProduct->nBands || eType != psProduct->eType)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create ROI_PAC %s dataset with an illegal number "
                 "of bands (%d) and/or data type (%s).",
                 psProduct->pszExtension, nBands, VOXAGetDataTypeName(eType));
        return nullptr;
    }

    if (!RawCreateStubImageFile(pszFilename))
        return nullptr;
    const std::string osRscFilename = std::string(pszFilename) + ".rsc";
    std::string osRsc = QOXSPrintf("%-40s %d\n", "WIDTH", nXSize);
    osRsc += QOXSPrintf("%-40s %d\n", "FILE_LENGTH", nYSize);
    if (!RawWriteHeaderFile(osRscFilename.c_str(), osRsc))
        return nullptr;

    return VOXADataset::FromHandle(VOXAOpen(pszFilename, VA_Update));
}

void QOX_STDCALL VOXARegister_ROIPAC()
{
    if (VOXAGetDriverByName("ROI_PAC") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("ROI_PAC");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "ROI_PAC raster");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/raster/roi_pac.html");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->IdentifyFunc = ROIPACDataset::Identify;
    poDriver->OpenFunc = ROIPACDataset::Open;
    poDriver->CreateFunc = ROIPACDataset::Create;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
