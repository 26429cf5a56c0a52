/*
 * mffdataset.cpp: the "MFF" driver, Vexcel MFF rasters: a "KEY = value"
 * header with the extension "hdr" and one pixel file per band beside it,
 * named after the header with a type letter and the band number as
 * extension (b00, i01, r02...). Bands are plain line-after-line files read
 * by the raw band class, or tiled files read here.
 *
 * Georeferencing is a set of corner and centre positions in latitude and
 * longitude plus extra control points; for UTM and latitude/longitude
 * headers an affine geotransform is fitted to them.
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
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace
{

/* Header keys that describe the raster itself and are not metadata. */
constexpr const char *const apszMFFStructureKeys[] = {
    "END",  "FILE_TYPE",         "BYTE_ORDER",        "no_columns",
    "no_rows", "type",           "tile_size_rows",    "tile_size_columns",
    "IMAGE_FILE_FORMAT",         "IMAGE_LINES",       "LINE_SAMPLES"};

/* The pixel type of a "type" value; false for an unhandled one. */
bool MFFTypeFromKey(const char *pszType, VOXADataType &eType)
{
    struct TypeName
    {
        const char *pszName;
        VOXADataType eType;
    };
    static const TypeName asTypes[] = {
        {"I*1", VDT_Byte},     {"U*2", VDT_UInt16},  {"I*2", VDT_Int16},
        {"U*4", VDT_UInt32},   {"I*4", VDT_Int32},   {"R*4", VDT_Float32},
        {"R*8", VDT_Float64},  {"J*2", VDT_CInt16},  {"K*4", VDT_CInt32},
        {"C*4", VDT_CFloat32}, {"C*8", VDT_CFloat64}};
    for (const TypeName &sType : asTypes)
    {
        if (EQUAL(pszType, sType.pszName))
        {
            eType = sType.eType;
            return true;
        }
    }
    return false;
}

/* The pixel type of an extension letter; false for an unhandled one. */
bool MFFTypeFromLetter(char chLetter, VOXADataType &eType)
{
    switch (chLetter)
    {
        case 'b':
        case 'B':
            eType = VDT_Byte;
            return true;
        case 'i':
        case 'I':
            eType = VDT_UInt16;
            return true;
        case 'r':
        case 'R':
            eType = VDT_Float32;
            return true;
        case 'j':
        case 'J':
            eType = VDT_CInt16;
            return true;
        case 'x':
        case 'X':
            eType = VDT_CFloat32;
            return true;
        default:
            return false;
    }
}

const char *MFFExtensionLetter(VOXADataType eType)
{
    switch (eType)
    {
        case VDT_UInt16:
            return "i";
        case VDT_Float32:
            return "r";
        case VDT_CInt16:
            return "j";
        case VDT_CFloat32:
            return "x";
        default:
            return "b";
    }
}

/* A header integer; absent keys read as 0. */
int MFFHeaderInt(char **papszHdr, const char *pszKey)
{
    return RawHeaderAtoi(QSLFetchNameValue(papszHdr, pszKey));
}

/* Appends text to a file opened for appending; false on a short write. */
bool MFFAppend(VUQLFILE *fp, const QOXString &osText)
{
    return VUQFWriteL(osText.c_str(), 1, osText.size(), fp) == osText.size();
}

}  // namespace

class MFFDataset final : public RawDataset
{
    friend class MFFTiledBand;

    int nGCPCount = 0;
    VOXA_GCP *pasGCPList = nullptr;
    QOXString osProjection{};
    QOXString osGCPProjection{};
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    char **papszBandFiles = nullptr;
    char **papszHdrLines = nullptr;

    void ScanForGCPs();
    void ScanForProjectionInfo();

  protected:
    const char *_GetProjectionRef() override;
    const char *_GetGCPProjection() override;

  public:
    MFFDataset() = default;
    ~MFFDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override;
    /** The caller frees it with QSLDestroy. */
    char **GetFileList() override;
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
};

/* A band file of whole tiles in row-major tile order; read only. */
class MFFTiledBand final : public VOXAPamRasterBand
{
    VUQLFILE *fpRaw = nullptr;
    bool bNative = true;

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;

  public:
    MFFTiledBand(MFFDataset *poDS, int nBand, VUQLFILE *fp, int nTileXSize,
                 int nTileYSize, VOXADataType eDataType, bool bNative);
    ~MFFTiledBand() override;
};

/************************************************************************/
/*                             MFFTiledBand                             */
/************************************************************************/

MFFTiledBand::MFFTiledBand(MFFDataset *poDSIn, int nBandIn, VUQLFILE *fp,
                           int nTileXSize, int nTileYSize,
                           VOXADataType eDataTypeIn, bool bNativeIn)
    : fpRaw(fp), bNative(bNativeIn)
{
    poDS = poDSIn;
    nBand = nBandIn;
    eDataType = eDataTypeIn;
    nBlockXSize = nTileXSize;
    nBlockYSize = nTileYSize;
}

MFFTiledBand::~MFFTiledBand()
{
    if (VUQFCloseL(fpRaw) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
}

QOXErr MFFTiledBand::IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage)
{
    const int nTilesPerRow = (nRasterXSize + nBlockXSize - 1) / nBlockXSize;
    const int nWordSize = VOXAGetDataTypeSizeBytes(eDataType);
    const uint64_t nBlockSize = static_cast<uint64_t>(nWordSize) *
                                nBlockXSize * static_cast<uint64_t>(nBlockYSize);
    const uint64_t nTileIndex =
        static_cast<uint64_t>(nBlockYOff) * nTilesPerRow + nBlockXOff;
    const vuq_l_offset nOffset = nTileIndex * nBlockSize;

    const size_t nToRead = static_cast<size_t>(nBlockSize);
    size_t nRead = 0;
    if (VUQFSeekL(fpRaw, nOffset, SEEK_SET) != 0 ||
        (nRead = VUQFReadL(pImage, 1, nToRead, fpRaw)) < 1)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Read of tile %d/%d failed with fseek or fread error.",
                 nBlockXOff, nBlockYOff);
        return QE_Failure;
    }
    /* A tile cut short by the end of the file reads as zeros beyond it. */
    if (nRead < nToRead)
        memset(static_cast<uint8_t *>(pImage) + nRead, 0, nToRead - nRead);

    if (!bNative && nWordSize > 1)
    {
        const size_t nPixels =
            static_cast<size_t>(nBlockXSize) * static_cast<size_t>(nBlockYSize);
        if (VOXADataTypeIsComplex(eDataType))
            VOXASwapWordsEx(pImage, nWordSize / 2, nPixels * 2, nWordSize / 2);
        else
            VOXASwapWordsEx(pImage, nWordSize, nPixels, nWordSize);
    }
    return QE_None;
}

/************************************************************************/
/*                              MFFDataset                              */
/************************************************************************/

MFFDataset::~MFFDataset()
{
    MFFDataset::FlushCache(true);
    QSLDestroy(papszHdrLines);
    if (pasGCPList != nullptr)
    {
        VOXADeinitGCPs(nGCPCount, pasGCPList);
        QOXFree(pasGCPList);
    }
    QSLDestroy(papszBandFiles);
}

const char *MFFDataset::_GetProjectionRef()
{
    return osProjection.c_str();
}

const char *MFFDataset::_GetGCPProjection()
{
    return nGCPCount > 0 ? osGCPProjection.c_str() : "";
}

QOXErr MFFDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

char **MFFDataset::GetFileList()
{
    char **papszFileList = RawDataset::GetFileList();
    return QSLInsertStrings(papszFileList, -1, papszBandFiles);
}

int MFFDataset::GetGCPCount()
{
    return nGCPCount;
}

const VOXA_GCP *MFFDataset::GetGCPs()
{
    return pasGCPList;
}

void MFFDataset::ScanForGCPs()
{
    int nNumGCPs = 0;
    if (const char *pszNum = QSLFetchNameValue(papszHdrLines, "NUM_GCPS"))
        nNumGCPs = RawHeaderAtoi(pszNum);
    if (nNumGCPs < 0)
        return;

    /* "GCP<n>" lines in the order of n. Only lines that exist can become
     * points, so the room and the work follow the header, not the count
     * it claims. */
    std::map<int, const char *> oExtraGCPs;
    for (char **papszIter = papszHdrLines; papszIter && *papszIter;
         ++papszIter)
    {
        const char *pszLine = *papszIter;
        if (!STARTS_WITH_CI(pszLine, "GCP") || pszLine[3] < '1' ||
            pszLine[3] > '9')
            continue;
        size_t nDigits = 0;
        while (pszLine[3 + nDigits] >= '0' && pszLine[3 + nDigits] <= '9')
            nDigits++;
        const char chSep = pszLine[3 + nDigits];
        if ((chSep != '=' && chSep != ':') || nDigits > 10)
            continue;
        const long long nIndex = atoll(pszLine + 3);
        if (nIndex > nNumGCPs)
            continue;
        oExtraGCPs.emplace(static_cast<int>(nIndex), pszLine + 4 + nDigits);
    }

    pasGCPList = static_cast<VOXA_GCP *>(
        VUQCalloc(sizeof(VOXA_GCP), 5 + oExtraGCPs.size()));
    if (pasGCPList == nullptr)
        return;

    const char *const apszCorners[5] = {"TOP_LEFT_CORNER", "TOP_RIGHT_CORNER",
                                        "BOTTOM_RIGHT_CORNER",
                                        "BOTTOM_LEFT_CORNER", "CENTRE"};
    const double adfPixel[5] = {0.5, nRasterXSize - 0.5, nRasterXSize - 0.5,
                                0.5, nRasterXSize / 2.0};
    const double adfLine[5] = {0.5, 0.5, nRasterYSize - 0.5,
                               nRasterYSize - 0.5, nRasterYSize / 2.0};
    for (int i = 0; i < 5; i++)
    {
        const char *pszLat = QSLFetchNameValue(
            papszHdrLines, QOXSPrintf("%s_LATITUDE", apszCorners[i]));
        const char *pszLon = QSLFetchNameValue(
            papszHdrLines, QOXSPrintf("%s_LONGITUDE", apszCorners[i]));
        if (pszLat == nullptr || pszLon == nullptr)
            continue;
        VOXA_GCP *psGCP = pasGCPList + nGCPCount;
        VOXAInitGCPs(1, psGCP);
        QOXFree(psGCP->pszId);
        psGCP->pszId = QOXStrdup(apszCorners[i]);
        psGCP->dfGCPX = QOXAtof(pszLon);
        psGCP->dfGCPY = QOXAtof(pszLat);
        psGCP->dfGCPZ = 0.0;
        psGCP->dfGCPPixel = adfPixel[i];
        psGCP->dfGCPLine = adfLine[i];
        nGCPCount++;
    }

    for (const auto &oIter : oExtraGCPs)
    {
        char **papszFields = QSLTokenizeString2(oIter.second, ",", 0);
        if (QSLCount(papszFields) == 4)
        {
            VOXA_GCP *psGCP = pasGCPList + nGCPCount;
            VOXAInitGCPs(1, psGCP);
            QOXFree(psGCP->pszId);
            psGCP->pszId = QOXStrdup(QOXSPrintf("GCP%d", oIter.first));
            psGCP->dfGCPPixel = QOXAtof(papszFields[1]) + 0.5;
            psGCP->dfGCPLine = QOXAtof(papszFields[0]) + 0.5;
            psGCP->dfGCPY = QOXAtof(papszFields[2]);
            psGCP->dfGCPX = QOXAtof(papszFields[3]);
            psGCP->dfGCPZ = 0.0;
            nGCPCount++;
        }
        QSLDestroy(papszFields);
    }
}

void MFFDataset::ScanForProjectionInfo()
{
    const char *pszProjName = QSLFetchNameValue(papszHdrLines,
                                                "PROJECTION_NAME");
    if (pszProjName == nullptr)
        return;
    if (!EQUAL(pszProjName, "utm") && !EQUAL(pszProjName, "ll"))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Only utm and lat/long projections are currently supported.");
        return;
    }

    const char *pszOriginLong =
        QSLFetchNameValue(papszHdrLines, "PROJECTION_ORIGIN_LONGITUDE");
    const char *pszSpheroidName =
        QSLFetchNameValue(papszHdrLines, "SPHEROID_NAME");

    MFFEllipsoidTable oTable;
    ZEKSpatialReference oProj;
    ZEKSpatialReference oLL;
    oProj.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oLL.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);

    /* The ellipsoid goes first: the UTM setter keeps the geographic system
     * already set and would put WGS 84 on an empty one. */
    const auto SetEllipsoid = [&](ZEKSpatialReference &oSRS, bool bWarn)
    {
        if (pszSpheroidName == nullptr)
        {
            if (bWarn)
                QOXError(QE_Warning, QOXE_Generic,
                         "Unspecified ellipsoid.  Using wgs-84 parameters.\n");
            oSRS.SetWellKnownGeogCS("WGS84");
        }
        else if (oTable.Contains(pszSpheroidName))
        {
            oSRS.SetGeogCS("unknown", "unknown", pszSpheroidName,
                           oTable.GetEquatorialRadius(pszSpheroidName),
                           oTable.GetInverseFlattening(pszSpheroidName));
        }
        else if (EQUAL(pszSpheroidName, "USER_DEFINED"))
        {
            const char *pszEq =
                QSLFetchNameValue(papszHdrLines, "SPHEROID_EQUATORIAL_RADIUS");
            const char *pszPolar =
                QSLFetchNameValue(papszHdrLines, "SPHEROID_POLAR_RADIUS");
            if (pszEq != nullptr && pszPolar != nullptr)
            {
                const double dfEq = QOXAtof(pszEq);
                const double dfPolar = QOXAtof(pszPolar);
                /* Equal radii are a sphere (inverse flattening 0), not an
                 * infinite inverse flattening. */
                oSRS.SetGeogCS("unknown", "unknown", "unknown", dfEq,
                               dfEq == dfPolar ? 0.0
                                               : dfEq / (dfEq - dfPolar));
            }
            else
            {
                if (bWarn)
                    QOXError(QE_Warning, QOXE_Generic,
                             "Radii not specified for user-defined "
                             "ellipsoid. Using wgs-84 parameters.");
                oSRS.SetWellKnownGeogCS("WGS84");
            }
        }
        else
        {
            if (bWarn)
                QOXError(QE_Warning, QOXE_Generic,
                         "Unrecognized ellipsoid.  Using wgs-84 parameters.");
            oSRS.SetWellKnownGeogCS("WGS84");
        }
    };

    const bool bUTM = EQUAL(pszProjName, "utm");
    if (bUTM)
    {
        int nZone = 31;
        if (pszOriginLong != nullptr)
        {
            /* A wild longitude must not overflow the zone arithmetic; such
             * a zone is refused by the UTM setter anyway. */
            const double dfZone =
                std::floor(QOXAtof(pszOriginLong) / 6.0) + 31.0;
            nZone = std::isfinite(dfZone) && std::fabs(dfZone) < 1e6
                        ? static_cast<int>(dfZone)
                        : 0;
        }
        else
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "No projection origin longitude specified.  Assuming "
                     "0.0.");
        }
        const bool bNorth = !(nGCPCount >= 5 && pasGCPList[4].dfGCPY < 0.0);
        SetEllipsoid(oProj, true);
        oProj.SetUTM(nZone, bNorth);
        if (pszOriginLong != nullptr)
            oProj.SetProjParm("central_meridian", QOXAtof(pszOriginLong));
    }
    else
    {
        SetEllipsoid(oProj, true);
    }
    SetEllipsoid(oLL, false);

    char *pszProjWKT = nullptr;
    oProj.exportToWkt(&pszProjWKT);
    const QOXString osProjWKT(pszProjWKT ? pszProjWKT : "");
    QOXFree(pszProjWKT);

    bool bGotTransform = false;
    osGCPProjection = osProjWKT;
    if (bUTM)
    {
        ZEKCoordinateTransformation *poTransform = nullptr;
        {
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            poTransform = ZEKCreateCoordinateTransformation(&oLL, &oProj);
        }
        if (poTransform == nullptr)
            QOXErrorReset();

        bool bSuccess = poTransform != nullptr;
        std::vector<double> adfX(nGCPCount);
        std::vector<double> adfY(nGCPCount);
        for (int i = 0; bSuccess && i < nGCPCount; i++)
        {
            adfX[i] = pasGCPList[i].dfGCPX;
            adfY[i] = pasGCPList[i].dfGCPY;
            if (!poTransform->Transform(1, &adfX[i], &adfY[i]))
                bSuccess = false;
        }
        if (bSuccess)
        {
            for (int i = 0; i < nGCPCount; i++)
            {
                pasGCPList[i].dfGCPX = adfX[i];
                pasGCPList[i].dfGCPY = adfY[i];
            }
            bGotTransform = VOXAGCPsToGeoTransform(nGCPCount, pasGCPList,
                                                   adfGeoTransform, FALSE) != 0;
        }
        else
        {
            /* The points keep their latitudes and longitudes: say so. */
            char *pszLLWKT = nullptr;
            oLL.exportToWkt(&pszLLWKT);
            osGCPProjection = pszLLWKT ? pszLLWKT : "";
            QOXFree(pszLLWKT);
        }
        ZEKCoordinateTransformation::DestroyCT(poTransform);
    }
    else
    {
        bGotTransform = VOXAGCPsToGeoTransform(nGCPCount, pasGCPList,
                                               adfGeoTransform, FALSE) != 0;
    }

    osProjection = osProjWKT;
    if (!bGotTransform)
    {
        adfGeoTransform[0] = 0.0;
        adfGeoTransform[1] = 1.0;
        adfGeoTransform[2] = 0.0;
        adfGeoTransform[3] = 0.0;
        adfGeoTransform[4] = 0.0;
        adfGeoTransform[5] = 1.0;
        osProjection.clear();
    }
}

VOXADataset *MFFDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->fpL == nullptr || poOpenInfo->nHeaderBytes <= 16 ||
        !EQUAL(QOXGetExtension(poOpenInfo->pszFilename), "hdr"))
        return nullptr;

    char **papszHdrLines = QSLLoad(poOpenInfo->pszFilename);
    if (papszHdrLines == nullptr)
        return nullptr;
    for (char **papszIter = papszHdrLines; *papszIter; ++papszIter)
    {
        char *pszLine = *papszIter;
        char *pszOut = pszLine;
        for (const char *pszIn = pszLine; *pszIn; ++pszIn)
        {
            if (*pszIn != ' ')
                *pszOut++ = *pszIn;
        }
        *pszOut = '\0';
    }

    const char *pszFormat =
        QSLFetchNameValue(papszHdrLines, "IMAGE_FILE_FORMAT");
    const bool bPlainSize =
        QSLFetchNameValue(papszHdrLines, "IMAGE_LINES") != nullptr &&
        QSLFetchNameValue(papszHdrLines, "LINE_SAMPLES") != nullptr;
    const bool bTiledSize =
        QSLFetchNameValue(papszHdrLines, "no_rows") != nullptr &&
        QSLFetchNameValue(papszHdrLines, "no_columns") != nullptr;
    if ((pszFormat != nullptr && !EQUAL(pszFormat, "MFF")) ||
        (!bPlainSize && !bTiledSize))
    {
        QSLDestroy(papszHdrLines);
        return nullptr;
    }

    auto poDS = std::make_unique<MFFDataset>();
    poDS->papszHdrLines = papszHdrLines;
    poDS->eAccess = poOpenInfo->eAccess;
    if (bTiledSize)
    {
        poDS->nRasterXSize = MFFHeaderInt(papszHdrLines, "no_columns");
        poDS->nRasterYSize = MFFHeaderInt(papszHdrLines, "no_rows");
    }
    else
    {
        poDS->nRasterXSize = MFFHeaderInt(papszHdrLines, "LINE_SAMPLES");
        poDS->nRasterYSize = MFFHeaderInt(papszHdrLines, "IMAGE_LINES");
    }
    if (!VOXACheckDatasetDimensions(poDS->nRasterXSize, poDS->nRasterYSize))
        return nullptr;

    const char *pszByteOrder = QSLFetchNameValue(papszHdrLines, "BYTE_ORDER");
    const bool bNative = pszByteOrder == nullptr || EQUAL(pszByteOrder, "LSB");

    const bool bTiled = QSLFetchNameValue(papszHdrLines, "no_rows") != nullptr;
    int nTileXSize = 0;
    int nTileYSize = 0;
    if (bTiled)
    {
        if (QSLFetchNameValue(papszHdrLines, "tile_size_columns") == nullptr)
            return nullptr;
        nTileXSize = MFFHeaderInt(papszHdrLines, "tile_size_columns");
        nTileYSize = MFFHeaderInt(papszHdrLines, "tile_size_rows");
        if (nTileXSize < 1 || nTileYSize < 1 ||
            poDS->nRasterXSize > INT_MAX - (nTileXSize - 1) ||
            poDS->nRasterYSize > INT_MAX - (nTileYSize - 1))
            return nullptr;
    }

    /* The band files: the header's base name with a type letter and the
     * band number as extension, searched until a number is missing. */
    const QOXString osDir = QOXGetDirname(poOpenInfo->pszFilename);
    const QOXString osBasename = QOXGetBasename(poOpenInfo->pszFilename);
    char **papszDirFiles = VUQReadDir(osDir.c_str());
    if (papszDirFiles == nullptr)
        return nullptr;

    int nSkipped = 0;
    for (int nRawBand = 0; true; nRawBand++)
    {
        int iFile = 0;
        for (; papszDirFiles[iFile] != nullptr; iFile++)
        {
            const char *pszEntry = papszDirFiles[iFile];
            if (!EQUAL(QOXGetBasename(pszEntry), osBasename.c_str()))
                continue;
            const char *pszExt = QOXGetExtension(pszEntry);
            if (strlen(pszExt) >= 2 && strchr("bBcCiIjJrRxXzZ", pszExt[0]) &&
                atoi(pszExt + 1) == nRawBand)
                break;
        }
        if (papszDirFiles[iFile] == nullptr)
            break;

        const QOXString osFullName =
            QOXFormFilename(osDir.c_str(), papszDirFiles[iFile], nullptr);
        VUQLFILE *fpRaw = VUQFOpenL(
            osFullName.c_str(), poOpenInfo->eAccess == VA_Update ? "rb+" : "rb");
        if (fpRaw == nullptr)
        {
            QOXError(QE_Warning, QOXE_CannotOpen,
                     "Unable to open %s ... skipping.", osFullName.c_str());
            nSkipped++;
            continue;
        }
        poDS->papszBandFiles =
            QSLAddString(poDS->papszBandFiles, osFullName.c_str());

        const char *pszExt = QOXGetExtension(papszDirFiles[iFile]);
        const char *pszType = QSLFetchNameValue(papszHdrLines, "type");
        VOXADataType eDataType = VDT_Unknown;
        bool bTypeOK = false;
        if (pszType == nullptr)
        {
            bTypeOK = MFFTypeFromLetter(pszExt[0], eDataType);
            if (!bTypeOK)
                QOXError(QE_Warning, QOXE_Generic,
                         "Unable to open band %d because extension %s is not "
                         "handled.  Skipping.",
                         nRawBand + 1, pszExt);
        }
        else
        {
            bTypeOK = MFFTypeFromKey(pszType, eDataType);
            if (!bTypeOK && EQUAL(pszType, "J*1"))
                QOXError(QE_Warning, QOXE_Generic,
                         "Unable to open band %d because type J*1 is not "
                         "handled. Skipping.",
                         nRawBand + 1);
            else if (!bTypeOK)
                QOXError(QE_Warning, QOXE_Generic,
                         "Unable to open band %d because type %s is not "
                         "handled. Skipping.\n",
                         nRawBand + 1, pszType);
        }
        if (!bTypeOK)
        {
            nSkipped++;
            VUQFCloseL(fpRaw);
            continue;
        }

        const int nBand = poDS->GetRasterCount() + 1;
        const int nPixelOffset = VOXAGetDataTypeSizeBytes(eDataType);
        if (bTiled)
        {
            poDS->SetBand(nBand,
                          new MFFTiledBand(poDS.get(), nBand, fpRaw, nTileXSize,
                                           nTileYSize, eDataType, bNative));
            continue;
        }
        if (poDS->nRasterXSize > INT_MAX / nPixelOffset)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Int overflow occurred... skipping");
            nSkipped++;
            VUQFCloseL(fpRaw);
            continue;
        }
        poDS->SetBand(nBand,
                      new RawRasterBand(poDS.get(), nBand, fpRaw, 0,
                                        nPixelOffset,
                                        nPixelOffset * poDS->nRasterXSize,
                                        eDataType, bNative ? TRUE : FALSE,
                                        RawRasterBand::OwnFP::Yes));
    }
    QSLDestroy(papszDirFiles);

    if (poDS->GetRasterCount() == 0)
    {
        if (nSkipped > 0 && poOpenInfo->eAccess == VA_Update)
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Failed to open %d files that were apparently bands.  "
                     "Perhaps this dataset is readonly?",
                     nSkipped);
        else
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "MFF header file read successfully, but no bands were "
                     "successfully found and opened.");
        return nullptr;
    }

    for (char **papszIter = papszHdrLines; *papszIter; ++papszIter)
    {
        char *pszName = nullptr;
        const char *pszValue = QOXParseNameValue(*papszIter, &pszName);
        bool bStructural = pszName == nullptr || pszValue == nullptr;
        for (const char *pszKey : apszMFFStructureKeys)
        {
            if (!bStructural && EQUAL(pszName, pszKey))
                bStructural = true;
        }
        if (!bStructural)
            poDS->SetMetadataItem(pszName, pszValue);
        QOXFree(pszName);
    }

    poDS->ScanForGCPs();
    poDS->ScanForProjectionInfo();

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

VOXADataset *MFFDataset::Create(const char *pszFilenameIn, int nXSize,
                                int nYSize, int nBandsIn, VOXADataType eType,
                                QSLConstList papszOptions)
{
    /* Band files are numbered with two digits. */
    if (nBandsIn < 1 || nBandsIn > 100)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "MFF driver does not support %d bands.", nBandsIn);
        return nullptr;
    }
    if (eType != VDT_Byte && eType != VDT_UInt16 && eType != VDT_Float32 &&
        eType != VDT_CInt16 && eType != VDT_CFloat32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create MFF file with currently unsupported\n"
                 "data type (%s).\n",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }

    /* The base name: the given name without its extension. */
    std::string osBaseFilename(pszFilenameIn);
    for (size_t i = osBaseFilename.size(); i > 1; i--)
    {
        const char ch = osBaseFilename[i - 1];
        if (ch == '/' || ch == '\\')
            break;
        if (ch == '.')
        {
            osBaseFilename.resize(i - 1);
            break;
        }
    }

    const QOXString osHdrFilename =
        QOXFormFilename(nullptr, osBaseFilename.c_str(), "hdr");
    QOXString osHeader;
    osHeader += "IMAGE_FILE_FORMAT = MFF\n";
    osHeader += "FILE_TYPE = IMAGE\n";
    osHeader += QOXString().Printf("IMAGE_LINES = %d\n", nYSize);
    osHeader += QOXString().Printf("LINE_SAMPLES = %d\n", nXSize);
    osHeader += "BYTE_ORDER = LSB\n";
    if (QSLFetchNameValue(papszOptions, "NO_END") == nullptr)
        osHeader += "END\n";

    VUQLFILE *fp = VUQFOpenL(osHdrFilename.c_str(), "wt");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Couldn't create %s.\n",
                 osHdrFilename.c_str());
        return nullptr;
    }
    bool bOK = VUQFWriteL(osHeader.c_str(), 1, osHeader.size(), fp) ==
               osHeader.size();
    if (VUQFCloseL(fp) != 0)
        bOK = false;
    if (!bOK)
        return nullptr;

    for (int iBand = 0; iBand < nBandsIn; iBand++)
    {
        const QOXString osExt =
            QOXString().Printf("%s%02d", MFFExtensionLetter(eType), iBand);
        const QOXString osBandFilename =
            QOXFormFilename(nullptr, osBaseFilename.c_str(), osExt.c_str());
        fp = VUQFOpenL(osBandFilename.c_str(), "wb");
        if (fp == nullptr)
        {
            QOXError(QE_Failure, QOXE_CannotOpen, "Couldn't create %s.\n",
                     osBandFilename.c_str());
            return nullptr;
        }
        bOK = VUQFWriteL("", 1, 1, fp) == 1;
        if (VUQFCloseL(fp) != 0)
            bOK = false;
        if (!bOK)
            return nullptr;
    }

    return VOXADataset::FromHandle(VOXAOpen(osHdrFilename.c_str(), VA_Update));
}

VOXADataset *MFFDataset::CreateCopy(const char *pszFilename,
                                    VOXADataset *poSrcDS, int /* bStrict */,
                                    QSLConstList papszOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    VOXADataType eType = VDT_Unknown;
    if (!RawBeginCreateCopy(poSrcDS, "MFF", pfnProgress, pProgressData, eType))
        return nullptr;
    const int nBandCount = poSrcDS->GetRasterCount();

    char **papszCreateOptions = QSLDuplicate(papszOptions);
    papszCreateOptions = QSLSetNameValue(papszCreateOptions, "NO_END", "TRUE");
    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();
    VOXADataset *poDS = Create(pszFilename, nXSize, nYSize, nBandCount, eType,
                               papszCreateOptions);
    QSLDestroy(papszCreateOptions);
    if (poDS == nullptr)
        return nullptr;

    const auto Abandon = [&](bool bDelete)
    {
        poDS->ReleaseRef();
        if (bDelete)
        {
            if (VOXADriver *poDriver = static_cast<VOXADriver *>(
                    VOXAGetDriverByName("MFF")))
                poDriver->Delete(pszFilename);
        }
        return nullptr;
    };

    const RawBlockCopyResult eCopied =
        RawCopyBandsByBlocks(poSrcDS, poDS, eType, pfnProgress, pProgressData);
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

    /* Georeferencing goes into the header as corner latitudes and
     * longitudes. */
    const QOXString osHdrFilename = QOXResetExtension(pszFilename, "hdr");
    VUQLFILE *fp = VUQFOpenL(osHdrFilename.c_str(), "at");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Couldn't open %s for appending.\n", osHdrFilename.c_str());
        return Abandon(false);
    }
    bool bOK = true;

    const char *pszSrcWKT = poSrcDS->GetProjectionRef();
    double adfGT[6] = {0, 1, 0, 0, 0, 1};
    if (pszSrcWKT != nullptr && pszSrcWKT[0] != '\0' &&
        (STARTS_WITH_CI(pszSrcWKT, "GEOGCS") ||
         STARTS_WITH_CI(pszSrcWKT, "PROJCS")) &&
        poSrcDS->GetGeoTransform(adfGT) == QE_None &&
        !(adfGT[0] == 0 && adfGT[1] == 1 && adfGT[2] == 0 && adfGT[3] == 0 &&
          adfGT[4] == 0 && std::fabs(adfGT[5]) == 1))
    {
        ZEKSpatialReference oSRS;
        oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        const bool bImported = oSRS.importFromWkt(pszSrcWKT) == ZEKERR_NONE;
        const char *pszProjection = oSRS.GetAttrValue("PROJECTION");
        const bool bTM =
            bImported && pszProjection != nullptr &&
            EQUAL(pszProjection, "Transverse_Mercator");
        const bool bGeographic =
            bImported && pszProjection == nullptr && oSRS.IsGeographic();
        if (bTM || bGeographic)
        {
            /* Top left, top right, bottom left, bottom right, centre. */
            const double adfPixel[5] = {0.5, nXSize - 0.5, 0.5, nXSize - 0.5,
                                        nXSize / 2.0};
            const double adfLine[5] = {0.5, 0.5, nYSize - 0.5, nYSize - 0.5,
                                       nYSize / 2.0};
            double adfX[5];
            double adfY[5];
            for (int i = 0; i < 5; i++)
            {
                adfX[i] = adfGT[0] + adfPixel[i] * adfGT[1] +
                          adfLine[i] * adfGT[2];
                adfY[i] = adfGT[3] + adfPixel[i] * adfGT[4] +
                          adfLine[i] * adfGT[5];
            }

            bool bPointsOK = true;
            if (bTM)
            {
                ZEKSpatialReference *poLL = oSRS.CloneGeogCS();
                if (poLL != nullptr)
                {
                    poLL->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
                    ZEKCoordinateTransformation *poCT =
                        ZEKCreateCoordinateTransformation(&oSRS, poLL);
                    bPointsOK = poCT != nullptr;
                    for (int i = 0; bPointsOK && i < 5; i++)
                        bPointsOK = poCT->Transform(1, &adfX[i], &adfY[i]) != 0;
                    ZEKCoordinateTransformation::DestroyCT(poCT);
                    poLL->Release();
                }
            }

            if (bPointsOK)
            {
                const char *const apszNames[5] = {
                    "TOP_LEFT_CORNER", "TOP_RIGHT_CORNER",
                    "BOTTOM_LEFT_CORNER", "BOTTOM_RIGHT_CORNER", "CENTRE"};
                QOXString osText;
                for (int i = 0; i < 5; i++)
                {
                    osText += QOXString().Printf("%s_LATITUDE = %.10f\n",
                                                 apszNames[i], adfY[i]);
                    osText += QOXString().Printf("%s_LONGITUDE = %.10f\n",
                                                 apszNames[i], adfX[i]);
                }
                if (bTM)
                {
                    osText += "PROJECTION_NAME = UTM\n";
                    osText += QOXString().Printf(
                        "PROJECTION_ORIGIN_LONGITUDE = %f\n",
                        oSRS.GetProjParm("central_meridian", 0.0));
                }
                else
                {
                    osText += "PROJECTION_NAME = LL\n";
                }

                ZEKErrorCode eErrA = ZEKERR_NONE;
                ZEKErrorCode eErrF = ZEKERR_NONE;
                const double dfA = oSRS.GetSemiMajor(&eErrA);
                const double dfInvF = oSRS.GetInvFlattening(&eErrF);
                if (eErrA == ZEKERR_NONE && eErrF == ZEKERR_NONE)
                {
                    MFFEllipsoidTable oTable;
                    char *pszName =
                        oTable.FindNameByRadiusAndInvFlattening(dfA, dfInvF);
                    if (pszName != nullptr)
                    {
                        osText += QOXString().Printf("SPHEROID_NAME = %s\n",
                                                     pszName);
                    }
                    else
                    {
                        const double dfPolar =
                            dfInvF == 0.0 ? dfA : (1.0 - 1.0 / dfInvF) * dfA;
                        osText += QOXString().Printf(
                            "SPHEROID_NAME = USER_DEFINED\n"
                            "SPHEROID_EQUATORIAL_RADIUS = %.10f\n"
                            "SPHEROID_POLAR_RADIUS = %.10f\n",
                            dfA, dfPolar);
                    }
                    QOXFree(pszName);
                }
                bOK = MFFAppend(fp, osText);
            }
        }
    }

    if (!MFFAppend(fp, "END\n"))
        bOK = false;
    if (VUQFCloseL(fp) != 0)
        bOK = false;
    if (!bOK)
        return Abandon(false);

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

void QOX_STDCALL VOXARegister_MFF()
{
    if (VOXAGetDriverByName("MFF") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("MFF");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "Vexcel MFF Raster");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/mff.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "hdr");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES",
                              "Byte UInt16 Float32 CInt16 CFloat32");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = MFFDataset::Open;
    poDriver->CreateFunc = MFFDataset::Create;
    poDriver->CreateCopyFunc = MFFDataset::CreateCopy;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
