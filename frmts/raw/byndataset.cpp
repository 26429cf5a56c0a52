/*
 * byndataset.cpp: the "BYN" driver, Natural Resources Canada geoid grids
 * (".byn", and ".err" for their error grids): an 80-byte little-endian
 * header (boundaries and spacings in arc-seconds or thousands of them,
 * datum codes, a scale factor and descriptive codes) then 16- or 32-bit
 * integer cells from the northern row to the southern row.
 *
 * The header is kept in a record of its own while the dataset is open and
 * written back, from the geotransform and the default-domain metadata,
 * when an updated dataset closes.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace
{

constexpr int BYN_HEADER_SIZE = 80;

/* Latitude and longitude limits of the boundaries, in arc-seconds (scale
 * flag 0) or thousands of them (scale flag 1). */
constexpr int64_t BYN_MAX_LAT = 648000;
constexpr int64_t BYN_MAX_LON = 1296000;
constexpr int64_t BYN_MAX_LAT_SCALED = 648;
constexpr int64_t BYN_MAX_LON_SCALED = 1296;

struct BYNHeader
{
    int32_t nSouth = 0;
    int32_t nNorth = 0;
    int32_t nWest = 0;
    int32_t nEast = 0;
    int16_t nDLat = 0;
    int16_t nDLon = 0;
    int16_t nGlobal = 0;
    int16_t nType = 0;
    double dfFactor = 0.0;
    int16_t nSizeOf = 0;
    int16_t nVDatum = 0;
    int16_t nDescrip = 0;
    int16_t nSubType = 0;
    int16_t nDatum = 0;
    int16_t nEllipsoid = 0;
    int16_t nByteOrder = 0;
    int16_t nScale = 0;
    double dfWo = 0.0;
    double dfGM = 0.0;
    int16_t nTideSys = 0;
    int16_t nRealiz = 0;
    float fEpoch = 0.0f;
    int16_t nPtType = 0;
};

void ParseHeader(const unsigned char *pabyBuf, BYNHeader &sHeader)
{
    sHeader.nSouth = RawGetValue<int32_t>(pabyBuf + 0, false);
    sHeader.nNorth = RawGetValue<int32_t>(pabyBuf + 4, false);
    sHeader.nWest = RawGetValue<int32_t>(pabyBuf + 8, false);
    sHeader.nEast = RawGetValue<int32_t>(pabyBuf + 12, false);
    sHeader.nDLat = RawGetValue<int16_t>(pabyBuf + 16, false);
    sHeader.nDLon = RawGetValue<int16_t>(pabyBuf + 18, false);
    sHeader.nGlobal = RawGetValue<int16_t>(pabyBuf + 20, false);
    sHeader.nType = RawGetValue<int16_t>(pabyBuf + 22, false);
    sHeader.dfFactor = RawGetValue<double>(pabyBuf + 24, false);
    sHeader.nSizeOf = RawGetValue<int16_t>(pabyBuf + 32, false);
    sHeader.nVDatum = RawGetValue<int16_t>(pabyBuf + 34, false);
    sHeader.nDescrip = RawGetValue<int16_t>(pabyBuf + 40, false);
    sHeader.nSubType = RawGetValue<int16_t>(pabyBuf + 42, false);
    sHeader.nDatum = RawGetValue<int16_t>(pabyBuf + 44, false);
    sHeader.nEllipsoid = RawGetValue<int16_t>(pabyBuf + 46, false);
    sHeader.nByteOrder = RawGetValue<int16_t>(pabyBuf + 48, false);
    sHeader.nScale = RawGetValue<int16_t>(pabyBuf + 50, false);
    sHeader.dfWo = RawGetValue<double>(pabyBuf + 52, false);
    sHeader.dfGM = RawGetValue<double>(pabyBuf + 60, false);
    sHeader.nTideSys = RawGetValue<int16_t>(pabyBuf + 68, false);
    sHeader.nRealiz = RawGetValue<int16_t>(pabyBuf + 70, false);
    sHeader.fEpoch = RawGetValue<float>(pabyBuf + 72, false);
    sHeader.nPtType = RawGetValue<int16_t>(pabyBuf + 76, false);
}

void LayOutHeader(const BYNHeader &sHeader, unsigned char *pabyBuf)
{
    memset(pabyBuf, 0, BYN_HEADER_SIZE);
    RawPutValue<int32_t>(pabyBuf + 0, sHeader.nSouth, false);
    RawPutValue<int32_t>(pabyBuf + 4, sHeader.nNorth, false);
    RawPutValue<int32_t>(pabyBuf + 8, sHeader.nWest, false);
    RawPutValue<int32_t>(pabyBuf + 12, sHeader.nEast, false);
    RawPutValue<int16_t>(pabyBuf + 16, sHeader.nDLat, false);
    RawPutValue<int16_t>(pabyBuf + 18, sHeader.nDLon, false);
    RawPutValue<int16_t>(pabyBuf + 20, sHeader.nGlobal, false);
    RawPutValue<int16_t>(pabyBuf + 22, sHeader.nType, false);
    RawPutValue<double>(pabyBuf + 24, sHeader.dfFactor, false);
    RawPutValue<int16_t>(pabyBuf + 32, sHeader.nSizeOf, false);
    RawPutValue<int16_t>(pabyBuf + 34, sHeader.nVDatum, false);
    RawPutValue<int16_t>(pabyBuf + 40, sHeader.nDescrip, false);
    RawPutValue<int16_t>(pabyBuf + 42, sHeader.nSubType, false);
    RawPutValue<int16_t>(pabyBuf + 44, sHeader.nDatum, false);
    RawPutValue<int16_t>(pabyBuf + 46, sHeader.nEllipsoid, false);
    RawPutValue<int16_t>(pabyBuf + 48, sHeader.nByteOrder, false);
    RawPutValue<int16_t>(pabyBuf + 50, sHeader.nScale, false);
    RawPutValue<double>(pabyBuf + 52, sHeader.dfWo, false);
    RawPutValue<double>(pabyBuf + 60, sHeader.dfGM, false);
    RawPutValue<int16_t>(pabyBuf + 68, sHeader.nTideSys, false);
    RawPutValue<int16_t>(pabyBuf + 70, sHeader.nRealiz, false);
    RawPutValue<float>(pabyBuf + 72, sHeader.fEpoch, false);
    RawPutValue<int16_t>(pabyBuf + 76, sHeader.nPtType, false);
}

/* Truncation toward zero, saturated to the int range (NaN gives 0): a
 * geotransform far outside the format's limits must not be undefined
 * behaviour. */
int32_t TruncateToInt(double dfValue)
{
    if (std::isnan(dfValue))
        return 0;
    if (dfValue >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (dfValue <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(dfValue);
}

int16_t TruncateToInt16(double dfValue)
{
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint32_t>(TruncateToInt(dfValue))));
}

/* A raster size from the boundaries: kept when above 0, finite and within
 * int, otherwise -1. */
int SizeFromBoundaries(double dfLow, double dfHigh, double dfStep)
{
    const double dfSize = (dfHigh - dfLow + 1) / dfStep + 1;
    if (!(dfSize > 0) || !std::isfinite(dfSize) ||
        dfSize >= static_cast<double>(std::numeric_limits<int>::max()))
        return -1;
    return static_cast<int>(dfSize);
}

/* The EPSG definition of that very code: the header's codes name datums
 * that later EPSG releases deprecated (4140 in favour of 4617), and the
 * replacement would make the two horizontal datums indistinguishable. */
bool ImportEPSGAsIs(ZEKSpatialReference &oSRS, int nCode)
{
    QOXConfigOptionSetter oAsIs("ZSR_USE_NON_DEPRECATED", "NO", false);
    return oSRS.importFromEPSG(nCode) == ZEKERR_NONE;
}

}  // namespace

class BYNDataset final : public RawDataset
{
    friend class BYNRasterBand;

    VUQLFILE *fpImage = nullptr;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    BYNHeader hHeader{};
    char *pszProjection = nullptr;

    void UpdateHeader();

  protected:
    const char *_GetProjectionRef() override;
    QOXErr _SetProjection(const char *pszProjString) override;

  public:
    BYNDataset() = default;
    ~BYNDataset() override;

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

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize, int nYSize,
                               int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
};

/* Stored value = physical value x factor: the scale is its inverse, and
 * cells without a value hold 32767 (16-bit) or 9999 x factor (32-bit). */
class BYNRasterBand final : public RawRasterBand
{
  public:
    BYNRasterBand(BYNDataset *poDSIn, int nBandIn, VUQLFILE *fpRawIn,
                  uint64_t nImgOffsetIn, int nPixelOffsetIn,
                  int nLineOffsetIn, VOXADataType eDataTypeIn,
                  int bNativeOrderIn)
        : RawRasterBand(poDSIn, nBandIn, fpRawIn, nImgOffsetIn, nPixelOffsetIn,
                        nLineOffsetIn, eDataTypeIn, bNativeOrderIn,
                        RawRasterBand::OwnFP::No)
    {
    }
    ~BYNRasterBand() override = default;

    double GetNoDataValue(int *pbSuccess = nullptr) override
    {
        if (pbSuccess != nullptr)
            *pbSuccess = TRUE;
        int bSet = FALSE;
        const double dfValue = RawRasterBand::GetNoDataValue(&bSet);
        if (bSet)
            return dfValue;
        if (eDataType == VDT_Int16)
            return 32767.0;
        return 9999.0 * static_cast<BYNDataset *>(poDS)->hHeader.dfFactor;
    }

    double GetScale(int *pbSuccess = nullptr) override
    {
        if (pbSuccess != nullptr)
            *pbSuccess = TRUE;
        const double dfFactor =
            static_cast<BYNDataset *>(poDS)->hHeader.dfFactor;
        return dfFactor != 0.0 ? 1.0 / dfFactor : 0.0;
    }

    QOXErr SetScale(double dfNewScale) override
    {
        static_cast<BYNDataset *>(poDS)->hHeader.dfFactor = 1.0 / dfNewScale;
        return QE_None;
    }
};

BYNDataset::~BYNDataset()
{
    BYNDataset::FlushCache(true);
    if (eAccess == VA_Update && fpImage != nullptr)
        UpdateHeader();
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    fpImage = nullptr;
    QOXFree(pszProjection);
}

void BYNDataset::UpdateHeader()
{
    const double *gt = adfGeoTransform;
    double dfDLon = gt[1] * 3600.0;
    double dfDLat = gt[5] * -3600.0;
    double dfWest = gt[0] * 3600.0 + dfDLon * 0.5;
    double dfNorth = gt[3] * 3600.0 - dfDLat * 0.5;
    double dfSouth = dfNorth - (nRasterYSize - 1.0) * dfDLat;
    double dfEast = (nRasterXSize - 1.0) * dfDLon + dfWest;
    if (hHeader.nScale == 1)
    {
        dfSouth /= 1000.0;
        dfNorth /= 1000.0;
        dfWest /= 1000.0;
        dfEast /= 1000.0;
        dfDLat /= 1000.0;
        dfDLon /= 1000.0;
    }
    hHeader.nSouth = TruncateToInt(dfSouth);
    hHeader.nNorth = TruncateToInt(dfNorth);
    hHeader.nWest = TruncateToInt(dfWest);
    hHeader.nEast = TruncateToInt(dfEast);
    hHeader.nDLat = TruncateToInt16(dfDLat);
    hHeader.nDLon = TruncateToInt16(dfDLon);

    const auto GetInt = [this](const char *pszName, int16_t &nField)
    {
        if (const char *pszValue = VOXAMajorObject::GetMetadataItem(pszName))
            nField = static_cast<int16_t>(atoi(pszValue));
    };
    GetInt("GLOBAL", hHeader.nGlobal);
    GetInt("TYPE", hHeader.nType);
    GetInt("DESCRIPTION", hHeader.nDescrip);
    GetInt("SUBTYPE", hHeader.nSubType);
    GetInt("TIDESYSTEM", hHeader.nTideSys);
    GetInt("REALIZATION", hHeader.nRealiz);
    GetInt("PTTYPE", hHeader.nPtType);
    if (const char *pszValue = VOXAMajorObject::GetMetadataItem("WO"))
        hHeader.dfWo = QOXAtof(pszValue);
    if (const char *pszValue = VOXAMajorObject::GetMetadataItem("GM"))
        hHeader.dfGM = QOXAtof(pszValue);
    if (const char *pszValue = VOXAMajorObject::GetMetadataItem("EPOCH"))
        hHeader.fEpoch = static_cast<float>(QOXAtof(pszValue));

    unsigned char abyHeader[BYN_HEADER_SIZE];
    LayOutHeader(hHeader, abyHeader);
    if (VUQFSeekL(fpImage, 0, SEEK_SET) != 0 ||
        VUQFWriteL(abyHeader, sizeof(abyHeader), 1, fpImage) != 1)
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Cannot write the header of %s.", GetDescription());

    const auto SetInt = [this](const char *pszName, int nValue)
    {
        SetMetadataItem(pszName, QOXString().Printf("%d", nValue).c_str(),
                        "BYN");
    };
    const auto SetReal = [this](const char *pszName, double dfValue)
    {
        SetMetadataItem(pszName, QOXString().Printf("%g", dfValue).c_str(),
                        "BYN");
    };
    SetInt("GLOBAL", hHeader.nGlobal);
    SetInt("TYPE", hHeader.nType);
    SetInt("DESCRIPTION", hHeader.nDescrip);
    SetInt("SUBTYPE", hHeader.nSubType);
    SetReal("WO", hHeader.dfWo);
    SetReal("GM", hHeader.dfGM);
    SetInt("TIDESYSTEM", hHeader.nTideSys);
    SetInt("REALIZATION", hHeader.nRealiz);
    SetReal("EPOCH", hHeader.fEpoch);
    SetInt("PTTYPE", hHeader.nPtType);
}

QOXErr BYNDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

QOXErr BYNDataset::SetGeoTransform(double *padfTransform)
{
    if (padfTransform[2] != 0.0 || padfTransform[4] != 0.0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to write skewed or rotated geotransform to byn.");
        return QE_Failure;
    }
    memcpy(adfGeoTransform, padfTransform, sizeof(adfGeoTransform));
    return QE_None;
}

const char *BYNDataset::_GetProjectionRef()
{
    if (pszProjection != nullptr)
        return pszProjection;

    QOXString osWKT;
    if (hHeader.nDatum == 1 && hHeader.nVDatum == 2)
    {
        ZEKSpatialReference oSRS;
        char *pszWKT = nullptr;
        if (ImportEPSGAsIs(oSRS, 6649) &&
            oSRS.exportToWkt(&pszWKT) == ZEKERR_NONE && pszWKT != nullptr)
            osWKT = pszWKT;
        QOXFree(pszWKT);
    }
    else
    {
        ZEKSpatialReference oHoriz;
        ImportEPSGAsIs(oHoriz, hHeader.nDatum == 0 ? 4140 : 4617);
        int nVertCode = 0;
        if (hHeader.nVDatum == 1)
            nVertCode = 5713;
        else if (hHeader.nVDatum == 2)
            nVertCode = 6647;
        else if (hHeader.nVDatum == 3)
            nVertCode = 6357;

        char *pszWKT = nullptr;
        if (nVertCode != 0)
        {
            ZEKSpatialReference oVert;
            ZEKSpatialReference oCompound;
            if (ImportEPSGAsIs(oVert, nVertCode) &&
                oCompound.SetCompoundCS(
                    QOXString()
                        .Printf("BYN Datum(%d) & VDatum(%d)", hHeader.nDatum,
                                hHeader.nVDatum)
                        .c_str(),
                    &oHoriz, &oVert) == ZEKERR_NONE &&
                oCompound.exportToWkt(&pszWKT) == ZEKERR_NONE &&
                pszWKT != nullptr)
                osWKT = pszWKT;
        }
        else if (oHoriz.exportToWkt(&pszWKT) == ZEKERR_NONE &&
                 pszWKT != nullptr)
        {
            osWKT = pszWKT;
        }
        QOXFree(pszWKT);
    }
    pszProjection = QOXStrdup(osWKT.c_str());
    return pszProjection;
}

QOXErr BYNDataset::_SetProjection(const char *pszProjString)
{
    ZEKSpatialReference oSRS;
    if (pszProjString == nullptr ||
        oSRS.importFromWkt(pszProjString) != ZEKERR_NONE)
        return QE_Failure;

    const int nOldDatum = hHeader.nDatum;
    const int nOldVDatum = hHeader.nVDatum;
    if (oSRS.IsCompound())
    {
        const char *pszAuth = oSRS.GetAuthorityName("COMPD_CS");
        const char *pszCode = oSRS.GetAuthorityCode("COMPD_CS");
        if (pszAuth != nullptr && pszCode != nullptr &&
            EQUAL(pszAuth, "EPSG") && atoi(pszCode) == 6649)
        {
            hHeader.nVDatum = 2;
            hHeader.nDatum = 1;
        }
    }
    else
    {
        if (oSRS.IsGeographic())
        {
            ZEKSpatialReference oRef;
            if (ImportEPSGAsIs(oRef, 4140) &&
                oSRS.IsSameGeogCS(&oRef))
            {
                hHeader.nDatum = 0;
            }
            else if (ImportEPSGAsIs(oRef, 4617) &&
                     oSRS.IsSameGeogCS(&oRef))
            {
                hHeader.nDatum = 1;
            }
        }
        if (oSRS.IsVertical())
        {
            static const int anCodes[] = {5713, 6647, 6357};
            for (int i = 0; i < 3; i++)
            {
                ZEKSpatialReference oRef;
                if (ImportEPSGAsIs(oRef, anCodes[i]) &&
                    oSRS.IsSameVertCS(&oRef))
                {
                    hHeader.nVDatum = static_cast<int16_t>(i + 1);
                    break;
                }
            }
        }
    }

    /* The definition follows the datum codes it is built from. */
    if (hHeader.nDatum != nOldDatum || hHeader.nVDatum != nOldVDatum)
    {
        QOXFree(pszProjection);
        pszProjection = nullptr;
    }
    return QE_None;
}

int BYNDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < BYN_HEADER_SIZE)
        return FALSE;
    if (!RawHasExtension(poOpenInfo->pszFilename, "byn") &&
        !RawHasExtension(poOpenInfo->pszFilename, "err"))
        return FALSE;

    BYNHeader sHeader;
    ParseHeader(poOpenInfo->pabyHeader, sHeader);
    const auto U = [](int16_t nValue) { return static_cast<uint16_t>(nValue); };
    if (U(sHeader.nGlobal) > 1 || U(sHeader.nType) > 9 ||
        (sHeader.nSizeOf != 2 && sHeader.nSizeOf != 4) ||
        U(sHeader.nVDatum) > 3 || U(sHeader.nDescrip) > 3 ||
        U(sHeader.nSubType) > 9 || U(sHeader.nDatum) > 1 ||
        U(sHeader.nEllipsoid) > 7 || U(sHeader.nByteOrder) > 1 ||
        U(sHeader.nScale) > 1)
        return FALSE;

    const int64_t nHalfLat = sHeader.nDLat / 2;
    const int64_t nHalfLon = sHeader.nDLon / 2;
    const int64_t nMaxLat =
        sHeader.nScale == 0 ? BYN_MAX_LAT : BYN_MAX_LAT_SCALED;
    const int64_t nMaxLon =
        sHeader.nScale == 0 ? BYN_MAX_LON : BYN_MAX_LON_SCALED;
    return std::llabs(sHeader.nSouth - nHalfLat) <= nMaxLat &&
           std::llabs(sHeader.nNorth + nHalfLat) <= nMaxLat &&
           std::llabs(sHeader.nWest - nHalfLon) <= nMaxLon &&
           std::llabs(sHeader.nEast + nHalfLon) <= nMaxLon;
}

VOXADataset *BYNDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo) || poOpenInfo->fpL == nullptr)
        return nullptr;

    auto poDS = std::make_unique<BYNDataset>();
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;
    ParseHeader(poOpenInfo->pabyHeader, poDS->hHeader);
    const BYNHeader &sHeader = poDS->hHeader;

    double dfSouth = sHeader.nSouth;
    double dfNorth = sHeader.nNorth;
    double dfWest = sHeader.nWest;
    double dfEast = sHeader.nEast;
    double dfDLat = sHeader.nDLat;
    double dfDLon = sHeader.nDLon;
    if (sHeader.nScale == 1)
    {
        dfSouth *= 1000;
        dfNorth *= 1000;
        dfWest *= 1000;
        dfEast *= 1000;
        dfDLat *= 1000;
        dfDLon *= 1000;
    }

    int nXSize = -1;
    int nYSize = -1;
    if (dfDLat != 0 && dfDLon != 0)
    {
        nXSize = SizeFromBoundaries(dfWest, dfEast, dfDLon);
        nYSize = SizeFromBoundaries(dfSouth, dfNorth, dfDLat);
        poDS->adfGeoTransform[0] = (dfWest - dfDLon * 0.5) / 3600.0;
        poDS->adfGeoTransform[1] = dfDLon / 3600.0;
        poDS->adfGeoTransform[2] = 0.0;
        poDS->adfGeoTransform[3] = (dfDLat * 0.5 + dfNorth) / 3600.0;
        poDS->adfGeoTransform[4] = 0.0;
        poDS->adfGeoTransform[5] = -dfDLat / 3600.0;
    }
    if (!VOXACheckDatasetDimensions(nXSize, nYSize))
        return nullptr;
    poDS->nRasterXSize = nXSize;
    poDS->nRasterYSize = nYSize;

    if (sHeader.nSizeOf != 2 && sHeader.nSizeOf != 4)
        return nullptr;
    const int nCellSize = sHeader.nSizeOf;
    if (nXSize > std::numeric_limits<int>::max() / nCellSize)
        return nullptr;

    const bool bLittleEndian = sHeader.nByteOrder == 1;
#ifdef QOX_LSB
    const int bNative = bLittleEndian;
#else
    const int bNative = !bLittleEndian;
#endif
    poDS->SetBand(1, new BYNRasterBand(poDS.get(), 1, poDS->fpImage,
                                       BYN_HEADER_SIZE, nCellSize,
                                       nCellSize * nXSize,
                                       nCellSize == 2 ? VDT_Int16 : VDT_Int32,
                                       bNative));

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

VOXADataset *BYNDataset::Create(const char *pszFilename, int nXSize,
                                int nYSize, int /* nBands */,
                                VOXADataType eType,
                                QSLConstList /* papszOptions */)
{
    if (eType != VDT_Int16 && eType != VDT_Int32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create byn file with unsupported data type '%s'.",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }
    if (!RawHasExtension(pszFilename, "byn") &&
        !RawHasExtension(pszFilename, "err"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create byn file with extension other than "
                 "byn/err.");
        return nullptr;
    }

    /* These limits give exactly the requested size when opened. */
    BYNHeader sHeader;
    sHeader.nNorth = nYSize - 2;
    sHeader.nEast = nXSize - 2;
    sHeader.nDLat = 1;
    sHeader.nDLon = 1;
    sHeader.nSizeOf = static_cast<int16_t>(VOXAGetDataTypeSizeBytes(eType));
    unsigned char abyHeader[BYN_HEADER_SIZE];
    LayOutHeader(sHeader, abyHeader);
    if (!RawWriteFixedHeaderFile(pszFilename, abyHeader, sizeof(abyHeader)))
        return nullptr;

    return VOXADataset::FromHandle(VOXAOpen(pszFilename, VA_Update));
}

void QOX_STDCALL VOXARegister_BYN()
{
    if (VOXAGetDriverByName("BYN") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("BYN");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Natural Resources Canada's Geoid");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSIONS, "byn err");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/byn.html");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Int16 Int32");

    poDriver->OpenFunc = BYNDataset::Open;
    poDriver->IdentifyFunc = BYNDataset::Identify;
    poDriver->CreateFunc = BYNDataset::Create;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
