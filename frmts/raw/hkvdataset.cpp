/*
 * hkvdataset.cpp: the "MFF2" driver, Vexcel MFF2 (HKV) rasters. A dataset
 * is a directory holding "attrib" (size, band count and pixel format as
 * "key = value" lines), "image_data" (or "blob": the pixels of all bands,
 * interleaved by pixel) and optionally "georef" (corner latitudes and
 * longitudes, projection and ellipsoid names).
 *
 * "attrib" and "image_data" are created with the runtime's plain file
 * calls, outside the virtual file layer; everything is read through it.
 * Georeferencing set through the dataset is written back into "georef"
 * and a changed nodata value into "attrib" when the dataset is closed.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "ellipsoidnametable.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

/* The five georeferenced points, in the order of the "georef" file. */
constexpr const char *const apszHKVPoints[5] = {
    "top_left", "top_right", "bottom_left", "bottom_right", "centre"};

/* Pixel and line of point i: outer corners from version 1.1 on, corner
 * pixel centres before. */
void HKVPointPosition(int i, int nXSize, int nYSize, float fVersion,
                      double &dfPixel, double &dfLine)
{
    const double dfInset = fVersion > 1.0f ? 0.0 : 0.5;
    switch (i)
    {
        case 0:
            dfPixel = dfInset;
            dfLine = dfInset;
            break;
        case 1:
            dfPixel = nXSize - dfInset;
            dfLine = dfInset;
            break;
        case 2:
            dfPixel = dfInset;
            dfLine = nYSize - dfInset;
            break;
        case 3:
            dfPixel = nXSize - dfInset;
            dfLine = nYSize - dfInset;
            break;
        default:
            dfPixel = nXSize / 2.0;
            dfLine = nYSize / 2.0;
            break;
    }
}

void RemoveSpaces(char **papszLines)
{
    for (char **papszIter = papszLines; papszIter && *papszIter; ++papszIter)
    {
        char *pszOut = *papszIter;
        for (const char *pszIn = *papszIter; *pszIn; ++pszIn)
        {
            if (*pszIn != ' ')
                *pszOut++ = *pszIn;
        }
        *pszOut = '\0';
    }
}

bool HKVExists(const std::string &osName, bool *pbIsDir = nullptr)
{
    VUQStatBufL sStat;
    if (VUQStatL(osName.c_str(), &sStat) != 0)
        return false;
    if (pbIsDir)
        *pbIsDir = VUQ_ISDIR(sStat.st_mode);
    return true;
}

/* Lines quietly loaded from a file of the virtual file layer; null when it
 * cannot be read. */
char **HKVLoadLines(const std::string &osName)
{
    const char *const apszOptions[] = {"EMIT_ERROR_IF_CANNOT_OPEN_FILE=NO",
                                       nullptr};
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    return QSLLoad2(osName.c_str(), -1, -1, apszOptions);
}

/* Writes a whole file with the plain file calls; false on any failure. */
bool HKVWritePlainFile(const std::string &osName, const std::string &osText,
                       bool *pbOpened = nullptr)
{
    FILE *fp = VUQFOpen(osName.c_str(), "wb");
    if (pbOpened)
        *pbOpened = fp != nullptr;
    if (fp == nullptr)
        return false;
    bool bOK = osText.empty() ||
               VUQFWrite(osText.data(), 1, osText.size(), fp) == osText.size();
    if (VUQFClose(fp) != 0)
        bOK = false;
    return bOK;
}

/* The "attrib" text the driver writes for these values. */
std::string HKVAttribText(int nXSize, int nYSize, int nBands,
                          VOXADataType eType, bool bNoDataSet,
                          double dfNoData)
{
    QOXString osText;
    osText += QOXString().Printf("channel.enumeration = %d\n", nBands);
    osText += "channel.interleave = { *pixel tile sequential }\n";
    osText += QOXString().Printf("extent.cols = %d\n", nXSize);
    osText += QOXString().Printf("extent.rows = %d\n", nYSize);
    switch (eType)
    {
        case VDT_Byte:
        case VDT_UInt16:
            osText +=
                "pixel.encoding = { *unsigned twos-complement ieee-754 }\n";
            break;
        case VDT_Int16:
        case VDT_CInt16:
            osText +=
                "pixel.encoding = { unsigned *twos-complement ieee-754 }\n";
            break;
        case VDT_Float32:
        case VDT_CFloat32:
            osText +=
                "pixel.encoding = { unsigned twos-complement *ieee-754 }\n";
            break;
        default:
            break;
    }
    osText += QOXString().Printf("pixel.size = %d\n",
                                 VOXAGetDataTypeSizeBits(eType));
    if (VOXADataTypeIsComplex(eType))
        osText += "pixel.field = { real *complex }\n";
    else
        osText += "pixel.field = { *real complex }\n";
    osText += "pixel.order = { *lsbf msbf }\n";
    if (bNoDataSet)
        osText += QOXString().Printf("pixel.no_data = %f\n", dfNoData);
    osText += "version = 1.1";
    return osText;
}

}  // namespace

class HKVDataset final : public RawDataset
{
    friend class HKVRasterBand;

    QOXString osPath{};
    VUQLFILE *fpBlob = nullptr;
    int nGCPCount = 0;
    VOXA_GCP *pasGCPList = nullptr;
    QOXString osProjection{};
    QOXString osGCPProjection{};
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    char **papszAttrib = nullptr;
    char **papszGeoref = nullptr;
    bool bGeorefChanged = false;
    bool bNoDataSet = false;
    bool bNoDataChanged = false;
    double dfNoDataValue = 0.0;
    float fVersion = 1.0f;
    VOXADataType eRasterType = VDT_Byte;

    void ProcessGeoref(const std::string &osGeorefFilename);
    void ClearGCPs();
    QOXErr SaveAttrib();

  protected:
    const char *_GetProjectionRef() override;
    const char *_GetGCPProjection() override;
    QOXErr _SetProjection(const char *pszWKT) override;

  public:
    HKVDataset() = default;
    ~HKVDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override
    {
        return OldSetProjectionFromSetSpatialRef(poSRS);
    }
    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;
    const ZEKSpatialReference *GetGCPSpatialRef() const override
    {
        return GetGCPSpatialRefFromOldGetGCPProjection();
    }
    int GetGCPCount() override;
    /** Owned by the dataset. */
    const VOXA_GCP *GetGCPs() override;

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize,
                               int nYSize, int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
    static QOXErr Delete(const char *pszName);
};

class HKVRasterBand final : public RawRasterBand
{
  public:
    HKVRasterBand(HKVDataset *poDS, int nBand, VUQLFILE *fp,
                  uint64_t nImgOffset, int nPixelOffset, int nLineOffset,
                  VOXADataType eDataType, bool bNative);

    QOXErr SetNoDataValue(double dfNewValue) override;
};

/************************************************************************/
/*                            HKVRasterBand                             */
/************************************************************************/

HKVRasterBand::HKVRasterBand(HKVDataset *poDSIn, int nBandIn, VUQLFILE *fp,
                             uint64_t nImgOffsetIn, int nPixelOffsetIn,
                             int nLineOffsetIn, VOXADataType eDataTypeIn,
                             bool bNative)
    : RawRasterBand(poDSIn, nBandIn, fp, nImgOffsetIn, nPixelOffsetIn,
                    nLineOffsetIn, eDataTypeIn, bNative ? TRUE : FALSE,
                    RawRasterBand::OwnFP::No)
{
}

QOXErr HKVRasterBand::SetNoDataValue(double dfNewValue)
{
    RawRasterBand::SetNoDataValue(dfNewValue);
    HKVDataset *poHDS = static_cast<HKVDataset *>(poDS);
    poHDS->dfNoDataValue = dfNewValue;
    poHDS->bNoDataSet = true;
    poHDS->bNoDataChanged = true;
    return QE_None;
}

/************************************************************************/
/*                              HKVDataset                              */
/************************************************************************/

HKVDataset::~HKVDataset()
{
    HKVDataset::FlushCache(true);

    if (bGeorefChanged)
    {
        const QOXString osFilename =
            QOXFormFilename(osPath.c_str(), "georef", nullptr);
        QSLSave(papszGeoref, osFilename.c_str());
    }
    if (bNoDataChanged)
        SaveAttrib();

    if (fpBlob != nullptr && VUQFCloseL(fpBlob) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");

    ClearGCPs();
    QSLDestroy(papszAttrib);
    QSLDestroy(papszGeoref);
}

/* "attrib" describes the data as read; the standard writer would drop
 * what it does not know (big-endian pixels, the encodings of other types,
 * further keys), so such a file only gets its nodata line changed. */
QOXErr HKVDataset::SaveAttrib()
{
    const QOXString osFilename =
        QOXFormFilename(osPath.c_str(), "attrib", nullptr);

    static const char *const apszWrittenKeys[] = {
        "channel.enumeration", "channel.interleave", "extent.cols",
        "extent.rows",         "pixel.encoding",     "pixel.size",
        "pixel.field",         "pixel.order",        "pixel.no_data",
        "version"};
    bool bStandard = eRasterType == VDT_Byte || eRasterType == VDT_UInt16 ||
                     eRasterType == VDT_Int16 || eRasterType == VDT_Float32 ||
                     eRasterType == VDT_CInt16 || eRasterType == VDT_CFloat32;
    const char *pszOrder = QSLFetchNameValue(papszAttrib, "pixel.order");
    if (pszOrder != nullptr && strstr(pszOrder, "*lsbf") == nullptr)
        bStandard = false;
    for (char **papszIter = papszAttrib; bStandard && papszIter && *papszIter;
         ++papszIter)
    {
        char *pszKey = nullptr;
        QOXParseNameValue(*papszIter, &pszKey);
        bool bKnown = pszKey == nullptr;
        for (const char *pszWritten : apszWrittenKeys)
        {
            if (pszKey != nullptr && EQUAL(pszKey, pszWritten))
                bKnown = true;
        }
        QOXFree(pszKey);
        bStandard = bKnown;
    }

    std::string osText;
    if (bStandard)
    {
        osText = HKVAttribText(nRasterXSize, nRasterYSize, nBands, eRasterType,
                               bNoDataSet, dfNoDataValue);
    }
    else
    {
        char **papszLines = QSLDuplicate(papszAttrib);
        papszLines = QSLSetNameValue(
            papszLines, "pixel.no_data",
            bNoDataSet ? QOXString().Printf("%f", dfNoDataValue).c_str()
                       : nullptr);
        for (char **papszIter = papszLines; papszIter && *papszIter;
             ++papszIter)
        {
            osText += *papszIter;
            osText += '\n';
        }
        QSLDestroy(papszLines);
    }
    if (!HKVWritePlainFile(osFilename, osText))
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Couldn't create %s.",
                 osFilename.c_str());
        return QE_Failure;
    }
    return QE_None;
}

void HKVDataset::ClearGCPs()
{
    if (pasGCPList != nullptr)
    {
        VOXADeinitGCPs(nGCPCount, pasGCPList);
        QOXFree(pasGCPList);
    }
    pasGCPList = nullptr;
    nGCPCount = 0;
}

QOXErr HKVDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

const char *HKVDataset::_GetProjectionRef()
{
    return osProjection.c_str();
}

const char *HKVDataset::_GetGCPProjection()
{
    return osGCPProjection.c_str();
}

int HKVDataset::GetGCPCount()
{
    return nGCPCount;
}

const VOXA_GCP *HKVDataset::GetGCPs()
{
    return pasGCPList;
}

QOXErr HKVDataset::_SetProjection(const char *pszWKT)
{
    if (pszWKT == nullptr)
        pszWKT = "";
    if (pszWKT[0] != '\0' && !STARTS_WITH_CI(pszWKT, "GEOGCS") &&
        !STARTS_WITH_CI(pszWKT, "PROJCS"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Only OGC WKT Projections supported for writing to HKV.  %s "
                 "not supported.",
                 pszWKT);
        return QE_Failure;
    }
    osProjection = pszWKT;
    if (pszWKT[0] == '\0')
        return QE_None;

    ZEKSpatialReference oSRS;
    oSRS.importFromWkt(pszWKT);
    const char *pszProjection = oSRS.GetAttrValue("PROJECTION");
    if (pszProjection != nullptr &&
        EQUAL(pszProjection, "Transverse_Mercator"))
    {
        papszGeoref = QSLSetNameValue(papszGeoref, "projection.name", "utm");
        papszGeoref = QSLSetNameValue(
            papszGeoref, "projection.origin_longitude",
            QOXString()
                .Printf("%f", oSRS.GetProjParm("central_meridian", 0.0))
                .c_str());
    }
    else if (pszProjection == nullptr && oSRS.IsGeographic())
    {
        papszGeoref = QSLSetNameValue(papszGeoref, "projection.name", "LL");
    }
    else
    {
        QOXError(QE_Warning, QOXE_Generic, "Unrecognized projection.");
        return QE_Failure;
    }

    ZEKErrorCode eErrA = ZEKERR_NONE;
    ZEKErrorCode eErrF = ZEKERR_NONE;
    const double dfA = oSRS.GetSemiMajor(&eErrA);
    const double dfInvF = oSRS.GetInvFlattening(&eErrF);
    if (eErrA == ZEKERR_NONE && eErrF == ZEKERR_NONE)
    {
        HKVEllipsoidTable oTable;
        char *pszName = oTable.FindNameByRadiusAndInvFlattening(dfA, dfInvF);
        if (pszName != nullptr)
            papszGeoref =
                QSLSetNameValue(papszGeoref, "spheroid.name", pszName);
        QOXFree(pszName);
    }
    else
    {
        papszGeoref = QSLSetNameValue(
            papszGeoref, "spheroid.name",
            strstr(pszWKT, "Bessel") != nullptr ? "ev-bessel" : "ev-wgs-84");
    }
    bGeorefChanged = true;
    return QE_None;
}

QOXErr HKVDataset::SetGeoTransform(double *padfTransform)
{
    memcpy(adfGeoTransform, padfTransform, sizeof(adfGeoTransform));
    ClearGCPs();
    if (padfTransform[0] == 0.0 && padfTransform[1] == 1.0 &&
        padfTransform[2] == 0.0 && padfTransform[3] == 0.0 &&
        padfTransform[4] == 0.0 && padfTransform[5] == 1.0)
        return QE_None;

    const char *pszProjName = QSLFetchNameValue(papszGeoref, "projection.name");
    if (pszProjName == nullptr ||
        (!EQUAL(pszProjName, "UTM") && !EQUAL(pszProjName, "LL")))
        return QE_Failure;

    /* UTM corners are written as latitudes and longitudes; without a way
     * there, none is written. */
    bool bCanWrite = true;
    ZEKCoordinateTransformation *poTransform = nullptr;
    ZEKSpatialReference *poLL = nullptr;
    if (EQUAL(pszProjName, "UTM"))
    {
        ZEKSpatialReference oUTM;
        oUTM.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        {
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            if (oUTM.importFromWkt(osProjection.c_str()) == ZEKERR_NONE)
                poLL = oUTM.CloneGeogCS();
            if (poLL != nullptr)
            {
                poLL->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
                poTransform = ZEKCreateCoordinateTransformation(&oUTM, poLL);
            }
        }
        if (poTransform == nullptr)
        {
            QOXErrorReset();
            bCanWrite = false;
        }
    }

    pasGCPList = static_cast<VOXA_GCP *>(QOXCalloc(sizeof(VOXA_GCP), 5));
    for (int i = 0; i < 5 && bCanWrite; i++)
    {
        double dfPixel = 0.0;
        double dfLine = 0.0;
        HKVPointPosition(i, nRasterXSize, nRasterYSize, fVersion, dfPixel,
                         dfLine);
        double dfX = padfTransform[0] + dfPixel * padfTransform[1] +
                     dfLine * padfTransform[2];
        double dfY = padfTransform[3] + dfPixel * padfTransform[4] +
                     dfLine * padfTransform[5];

        VOXA_GCP *psGCP = pasGCPList + nGCPCount;
        VOXAInitGCPs(1, psGCP);
        QOXFree(psGCP->pszId);
        psGCP->pszId = QOXStrdup(apszHKVPoints[i]);
        psGCP->dfGCPPixel = dfPixel;
        psGCP->dfGCPLine = dfLine;
        psGCP->dfGCPX = dfX;
        psGCP->dfGCPY = dfY;
        nGCPCount++;

        if (poTransform != nullptr && !poTransform->Transform(1, &dfX, &dfY))
        {
            bCanWrite = false;
            break;
        }
        papszGeoref = QSLSetNameValue(
            papszGeoref, QOXSPrintf("%s.latitude", apszHKVPoints[i]),
            QOXString().Printf("%.10f", dfY).c_str());
        papszGeoref = QSLSetNameValue(
            papszGeoref, QOXSPrintf("%s.longitude", apszHKVPoints[i]),
            QOXString().Printf("%.10f", dfX).c_str());
    }
    ZEKCoordinateTransformation::DestroyCT(poTransform);
    if (poLL != nullptr)
        poLL->Release();

    if (!bCanWrite)
        QOXError(QE_Warning, QOXE_Generic,
                 "Error setting header info in SetGeoTransform. Changes may "
                 "not be saved properly.");
    bGeorefChanged = true;
    return QE_None;
}

void HKVDataset::ProcessGeoref(const std::string &osGeorefFilename)
{
    QSLDestroy(papszGeoref);
    papszGeoref = HKVLoadLines(osGeorefFilename);
    if (papszGeoref == nullptr)
        return;
    RemoveSpaces(papszGeoref);

    HKVEllipsoidTable oTable;

    ClearGCPs();
    for (int i = 0; i < 5; i++)
    {
        const char *pszLat = QSLFetchNameValue(
            papszGeoref, QOXSPrintf("%s.latitude", apszHKVPoints[i]));
        const char *pszLon = QSLFetchNameValue(
            papszGeoref, QOXSPrintf("%s.longitude", apszHKVPoints[i]));
        if (pszLat == nullptr || pszLon == nullptr)
            continue;
        if (pasGCPList == nullptr)
            pasGCPList = static_cast<VOXA_GCP *>(QOXCalloc(sizeof(VOXA_GCP), 5));
        VOXA_GCP *psGCP = pasGCPList + nGCPCount;
        VOXAInitGCPs(1, psGCP);
        QOXFree(psGCP->pszId);
        psGCP->pszId = QOXStrdup(apszHKVPoints[i]);
        psGCP->dfGCPX = QOXAtof(pszLon);
        psGCP->dfGCPY = QOXAtof(pszLat);
        psGCP->dfGCPZ = 0.0;
        HKVPointPosition(i, nRasterXSize, nRasterYSize, fVersion,
                         psGCP->dfGCPPixel, psGCP->dfGCPLine);
        nGCPCount++;
    }

    const char *pszProjName = QSLFetchNameValue(papszGeoref, "projection.name");
    const char *pszOriginLong =
        QSLFetchNameValue(papszGeoref, "projection.origin_longitude");
    const char *pszSpheroid = QSLFetchNameValue(papszGeoref, "spheroid.name");
    if (pszProjName != nullptr &&
        (pszSpheroid == nullptr || !oTable.Contains(pszSpheroid)))
        QOXError(QE_Warning, QOXE_Generic,
                 "Unrecognized ellipsoid.  Not handled.");

    if (nGCPCount != 5)
        return;

    /* The ellipsoid of both references; bNamed gives the geographic and
     * datum names "unknown" (UTM) rather than empty ones. */
    bool bWarned = false;
    const auto SetEllipsoid = [&](ZEKSpatialReference &oSRS, bool bNamed)
    {
        if (pszSpheroid == nullptr || EQUAL(pszSpheroid, "wgs-84") ||
            EQUAL(pszSpheroid, "wgs_84"))
        {
            oSRS.SetWellKnownGeogCS("WGS84");
        }
        else if (oTable.Contains(pszSpheroid))
        {
            const char *pszName = bNamed ? "unknown" : "";
            oSRS.SetGeogCS(pszName, pszName, pszSpheroid,
                           oTable.GetEquatorialRadius(pszSpheroid),
                           oTable.GetInverseFlattening(pszSpheroid));
        }
        else
        {
            if (!bWarned)
                QOXError(QE_Warning, QOXE_Generic,
                         "Unrecognized ellipsoid.  Using wgs-84 parameters.");
            bWarned = true;
            oSRS.SetWellKnownGeogCS("WGS84");
        }
    };

    if (pszProjName == nullptr || !EQUAL(pszProjName, "utm"))
    {
        ZEKSpatialReference oLL;
        oLL.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        SetEllipsoid(oLL, false);
        char *pszWKT = nullptr;
        oLL.exportToWkt(&pszWKT);
        osGCPProjection = pszWKT ? pszWKT : "";
        QOXFree(pszWKT);
        if (VOXAGCPsToGeoTransform(nGCPCount, pasGCPList, adfGeoTransform,
                                   FALSE))
        {
            osProjection = osGCPProjection;
        }
        else
        {
            const double adfDefault[6] = {0, 1, 0, 0, 0, 1};
            memcpy(adfGeoTransform, adfDefault, sizeof(adfDefault));
            osProjection.clear();
        }
        return;
    }

    int nZone = 31;
    if (pszOriginLong != nullptr)
    {
        /* A wild longitude must not overflow the zone arithmetic; such a
         * zone is refused by the UTM setter anyway. */
        const double dfZone = std::floor(QOXAtof(pszOriginLong) / 6.0) + 31.0;
        nZone = std::isfinite(dfZone) && std::fabs(dfZone) < 1e6
                    ? static_cast<int>(dfZone)
                    : 0;
    }
    else
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "No projection origin longitude specified.  Assuming 0.0.");
    }
    const bool bNorth = !(pasGCPList[4].dfGCPY < 0.0);

    ZEKSpatialReference oUTM;
    ZEKSpatialReference oLL;
    oUTM.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oLL.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    SetEllipsoid(oUTM, true);
    oUTM.SetUTM(nZone, bNorth);
    if (pszOriginLong != nullptr)
        oUTM.SetProjParm("central_meridian", QOXAtof(pszOriginLong));
    SetEllipsoid(oLL, true);

    ZEKCoordinateTransformation *poTransform = nullptr;
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        poTransform = ZEKCreateCoordinateTransformation(&oLL, &oUTM);
    }
    if (poTransform == nullptr)
    {
        QOXErrorReset();
        return;
    }
    double adfX[5];
    double adfY[5];
    bool bSuccess = true;
    for (int i = 0; i < 5 && bSuccess; i++)
    {
        adfX[i] = pasGCPList[i].dfGCPX;
        adfY[i] = pasGCPList[i].dfGCPY;
        bSuccess = poTransform->Transform(1, &adfX[i], &adfY[i]) != 0;
    }
    ZEKCoordinateTransformation::DestroyCT(poTransform);
    if (!bSuccess)
        return;

    for (int i = 0; i < 5; i++)
    {
        pasGCPList[i].dfGCPX = adfX[i];
        pasGCPList[i].dfGCPY = adfY[i];
    }
    char *pszWKT = nullptr;
    oUTM.exportToWkt(&pszWKT);
    osGCPProjection = pszWKT ? pszWKT : "";
    QOXFree(pszWKT);
    if (VOXAGCPsToGeoTransform(nGCPCount, pasGCPList, adfGeoTransform, FALSE))
    {
        osProjection = osGCPProjection;
    }
    else
    {
        const double adfDefault[6] = {0, 1, 0, 0, 0, 1};
        memcpy(adfGeoTransform, adfDefault, sizeof(adfDefault));
        osProjection.clear();
    }
}

VOXADataset *HKVDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!poOpenInfo->bIsDirectory)
        return nullptr;

    const std::string osDir = poOpenInfo->pszFilename;
    QOXString osBlobName = QOXFormFilename(osDir.c_str(), "image_data", nullptr);
    if (!HKVExists(osBlobName))
    {
        osBlobName = QOXFormFilename(osDir.c_str(), "blob", nullptr);
        if (!HKVExists(osBlobName))
            return nullptr;
    }
    const QOXString osAttribName =
        QOXFormFilename(osDir.c_str(), "attrib", nullptr);
    if (!HKVExists(osAttribName))
        return nullptr;
    char **papszAttrib = HKVLoadLines(osAttribName);
    if (papszAttrib == nullptr)
        return nullptr;
    RemoveSpaces(papszAttrib);

    auto poDS = std::make_unique<HKVDataset>();
    poDS->papszAttrib = papszAttrib;
    poDS->osPath = osDir;
    poDS->eAccess = poOpenInfo->eAccess;

    const char *pszCols = QSLFetchNameValue(papszAttrib, "extent.cols");
    const char *pszRows = QSLFetchNameValue(papszAttrib, "extent.rows");
    if (pszCols == nullptr || pszRows == nullptr)
        return nullptr;
    poDS->nRasterXSize = RawHeaderAtoi(pszCols);
    poDS->nRasterYSize = RawHeaderAtoi(pszRows);
    const char *pszBands = QSLFetchNameValue(papszAttrib, "channel.enumeration");
    const int nRawBands = pszBands ? RawHeaderAtoi(pszBands) : 1;
    if (!VOXACheckDatasetDimensions(poDS->nRasterXSize, poDS->nRasterYSize) ||
        !VOXACheckBandCount(nRawBands, TRUE))
        return nullptr;

    const char *pszOrder = QSLFetchNameValue(papszAttrib, "pixel.order");
    const bool bNative =
        pszOrder == nullptr || strstr(pszOrder, "*lsbf") != nullptr;

    const char *pszNoData = QSLFetchNameValue(papszAttrib, "pixel.no_data");
    if (pszNoData != nullptr)
    {
        poDS->bNoDataSet = true;
        poDS->dfNoDataValue = QOXAtof(pszNoData);
    }

    const char *pszField = QSLFetchNameValue(papszAttrib, "pixel.field");
    const bool bComplex =
        pszField != nullptr && strstr(pszField, "*complex") != nullptr;
    if (const char *pszVersion = QSLFetchNameValue(papszAttrib, "version"))
    {
        /* Kept as a float; a number beyond its range is its largest. */
        const double dfVersion = QOXAtof(pszVersion);
        poDS->fVersion = static_cast<float>(
            std::isnan(dfVersion) ? dfVersion
                                  : std::max<double>(-FLT_MAX,
                                                     std::min<double>(
                                                         FLT_MAX, dfVersion)));
    }

    const char *pszSize = QSLFetchNameValue(papszAttrib, "pixel.size");
    const char *pszEncoding = QSLFetchNameValue(papszAttrib, "pixel.encoding");
    if (pszEncoding == nullptr)
        pszEncoding = "{*unsigned}";
    const int nSize = pszSize ? RawHeaderAtoi(pszSize) / 8 : 1;
    VOXADataType eType = VDT_Unknown;
    if (nSize == 1)
        eType = VDT_Byte;
    else if (nSize == 2)
        eType = strstr(pszEncoding, "*unsigned") ? VDT_UInt16 : VDT_Int16;
    else if (nSize == 4 && bComplex)
        eType = VDT_CInt16;
    else if (nSize == 4 && strstr(pszEncoding, "*unsigned"))
        eType = VDT_UInt32;
    else if (nSize == 4 && strstr(pszEncoding, "*two"))
        eType = VDT_Int32;
    else if (nSize == 4)
        eType = VDT_Float32;
    else if (nSize == 8 && bComplex)
        eType = strstr(pszEncoding, "*two") ? VDT_CInt32 : VDT_CFloat32;
    else if (nSize == 8)
        eType = VDT_Float64;
    else if (nSize == 16 && bComplex)
        eType = VDT_CFloat64;
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unsupported pixel data type in %s.\npixel.size=%d "
                 "pixel.encoding=%s",
                 osDir.c_str(), nSize, pszEncoding);
        return nullptr;
    }
    poDS->eRasterType = eType;

    poDS->fpBlob = VUQFOpenL(osBlobName.c_str(),
                             poOpenInfo->eAccess == VA_Update ? "rb+" : "rb");
    if (poDS->fpBlob == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 poOpenInfo->eAccess == VA_Update
                     ? "Unable to open file %s for update access."
                     : "Unable to open file %s for read access.",
                 osBlobName.c_str());
        return nullptr;
    }

    /* Every band of a pixel lies together: a line of all bands must fit
     * the raw band's int steps. */
    int nPixelOffset = 0;
    int nLineOffset = 0;
    vuq_l_offset nBandOffset = 0;
    if (nRawBands > 0 &&
        !RawInterleaveOffsets(RawInterleave::BIP, nSize, poDS->nRasterXSize,
                              poDS->nRasterYSize, nRawBands, nPixelOffset,
                              nLineOffset, nBandOffset))
        return nullptr;
    for (int iBand = 0; iBand < nRawBands; iBand++)
    {
        HKVRasterBand *poBand = new HKVRasterBand(
            poDS.get(), iBand + 1, poDS->fpBlob,
            static_cast<uint64_t>(nBandOffset) * iBand, nPixelOffset,
            nLineOffset, eType, bNative);
        poDS->SetBand(iBand + 1, poBand);
        if (poDS->bNoDataSet)
            poBand->RawRasterBand::SetNoDataValue(poDS->dfNoDataValue);
    }

    const QOXString osGeorefName =
        QOXFormFilename(osDir.c_str(), "georef", nullptr);
    if (HKVExists(osGeorefName))
        poDS->ProcessGeoref(osGeorefName);

    const QOXString osOvrName = osBlobName + "_ovr";
    poDS->SetDescription(osOvrName.c_str());
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), osOvrName.c_str());
    return poDS.release();
}

VOXADataset *HKVDataset::Create(const char *pszFilenameIn, int nXSize,
                                int nYSize, int nBandsIn, VOXADataType eType,
                                QSLConstList /* papszOptions */)
{
    if (nBandsIn < 1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "HKV driver does not support %d bands.", nBandsIn);
        return nullptr;
    }
    if (eType != VDT_Byte && eType != VDT_UInt16 && eType != VDT_Int16 &&
        eType != VDT_Float32 && eType != VDT_CInt16 && eType != VDT_CFloat32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create HKV file with currently unsupported\n"
                 "data type (%s).",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }

    const QOXString osBaseDir = QOXGetDirname(pszFilenameIn);
    VUQStatBuf sStat;
    if (QOXStat(osBaseDir.c_str(), &sStat) != 0 || !S_ISDIR(sStat.st_mode))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create HKV dataset under %s,\nbut this is not a "
                 "valid directory.",
                 osBaseDir.c_str());
        return nullptr;
    }
    if (VUQMkdir(pszFilenameIn, 0755) != 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unable to create directory %s.",
                 pszFilenameIn);
        return nullptr;
    }

    const QOXString osAttrib =
        QOXFormFilename(pszFilenameIn, "attrib", nullptr);
    if (!HKVWritePlainFile(osAttrib, HKVAttribText(nXSize, nYSize, nBandsIn,
                                                   eType, false, 0.0)))
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Couldn't create %s.",
                 osAttrib.c_str());
        return nullptr;
    }

    const QOXString osImage =
        QOXFormFilename(pszFilenameIn, "image_data", nullptr);
    bool bOpened = false;
    if (!HKVWritePlainFile(osImage, std::string(1, '\0'), &bOpened))
    {
        if (!bOpened)
            QOXError(QE_Failure, QOXE_CannotOpen, "Couldn't create %s.\n",
                     osImage.c_str());
        return nullptr;
    }

    return VOXADataset::FromHandle(VOXAOpen(pszFilenameIn, VA_Update));
}

VOXADataset *HKVDataset::CreateCopy(const char *pszFilename,
                                    VOXADataset *poSrcDS, int /* bStrict */,
                                    QSLConstList papszOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    VOXADataType eType = VDT_Unknown;
    if (!RawBeginCreateCopy(poSrcDS, "HKV", pfnProgress, pProgressData, eType))
        return nullptr;
    const int nBandCount = poSrcDS->GetRasterCount();

    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();
    VOXADataset *poDS =
        Create(pszFilename, nXSize, nYSize, nBandCount, eType, papszOptions);
    if (poDS == nullptr)
        return nullptr;
    HKVDataset *poHDS = dynamic_cast<HKVDataset *>(poDS);

    const auto Abandon = [&](bool bDelete)
    {
        poDS->ReleaseRef();
        if (bDelete)
            Delete(pszFilename);
        return nullptr;
    };

    const RawBlockCopyResult eCopied = RawCopyBandsByBlocks(
        poSrcDS, poDS, eType, pfnProgress, pProgressData,
        [poHDS](VOXARasterBand *poSrcBand)
        {
            int bHasNoData = FALSE;
            const double dfNoData = poSrcBand->GetNoDataValue(&bHasNoData);
            if (bHasNoData && poHDS != nullptr)
            {
                poHDS->dfNoDataValue = dfNoData;
                poHDS->bNoDataSet = true;
                poHDS->bNoDataChanged = true;
            }
        });
    if (eCopied == RawBlockCopyResult::Interrupted)
    {
        /* Reported after the clean-up, whose open would reset the error
         * state. */
        Abandon(true);
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return nullptr;
    }
    if (eCopied == RawBlockCopyResult::Failed)
        return Abandon(false);

    /* The projection first: the geotransform setter reads the projection
     * name it leaves in "georef". */
    double adfGT[6] = {0, 1, 0, 0, 0, 1};
    if (poSrcDS->GetGeoTransform(adfGT) == QE_None &&
        !(adfGT[0] == 0 && adfGT[1] == 1 && adfGT[2] == 0 && adfGT[3] == 0 &&
          adfGT[4] == 0 && std::fabs(adfGT[5]) == 1) &&
        poHDS != nullptr)
    {
        const char *pszWKT = poSrcDS->GetProjectionRef();
        poHDS->osGCPProjection = pszWKT ? pszWKT : "";
        poHDS->SetProjection(pszWKT);
        poHDS->SetGeoTransform(adfGT);
    }

    for (int iBand = 1; iBand <= nBandCount; iBand++)
        poDS->GetRasterBand(iBand)->FlushCache(false);

    if (!pfnProgress(1.0, nullptr, pProgressData))
    {
        Abandon(true);
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return nullptr;
    }

    if (auto poPamDS = dynamic_cast<VOXAPamDataset *>(poDS))
        poPamDS->CloneInfo(poSrcDS, CLONE_PAM_DEFAULT);
    return poDS;
}

QOXErr HKVDataset::Delete(const char *pszName)
{
    bool bIsDir = false;
    if (!HKVExists(pszName, &bIsDir) || !bIsDir)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "%s does not appear to be an HKV Dataset, as it is not a "
                 "path to a directory.",
                 pszName);
        return QE_Failure;
    }

    char **papszFiles = VUQReadDir(pszName);
    for (char **papszIter = papszFiles; papszIter && *papszIter; ++papszIter)
    {
        if (EQUAL(*papszIter, ".") || EQUAL(*papszIter, ".."))
            continue;
        const QOXString osTarget =
            QOXFormFilename(pszName, *papszIter, nullptr);
        if (VUQUnlink(osTarget.c_str()) != 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to delete file %s,HKVDataset Delete(%s) failed.",
                     osTarget.c_str(), pszName);
            QSLDestroy(papszFiles);
            return QE_Failure;
        }
    }
    QSLDestroy(papszFiles);

    if (VUQRmdir(pszName) != 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to delete directory %s,HKVDataset Delete() failed.",
                 pszName);
        return QE_Failure;
    }
    return QE_None;
}

void QOX_STDCALL VOXARegister_HKV()
{
    if (VOXAGetDriverByName("MFF2") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("MFF2");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "Vexcel MFF2 (HKV) Raster");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/mff2.html");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES",
                              "Byte Int16 UInt16 Int32 UInt32 CInt16 CInt32 "
                              "Float32 Float64 CFloat32 CFloat64");

    poDriver->OpenFunc = HKVDataset::Open;
    poDriver->CreateFunc = HKVDataset::Create;
    poDriver->DeleteFunc = HKVDataset::Delete;
    poDriver->CreateCopyFunc = HKVDataset::CreateCopy;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
