/*
 * btdataset.cpp: the "BT" driver, VTP binary terrain 1.x: a 256-byte
 * little-endian header, then the cells column by column, each column from
 * south to north. A block is one column; the band reverses it so that the
 * raster runs north to south. A ".prj" side file may carry the coordinate
 * system.
 */
#include "voxa_frmts.h"
#include "voxa_pam.h"
#include "voxa_priv.h"
#include "rawdriverutil.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int BT_HEADER_SIZE = 256;
constexpr double BT_DEFAULT_NODATA = -32768.0;

/* Datum codes of the header below 6000 in EPSG terms. */
int BTDatumToEPSG(int nDatum)
{
    static const int anMap[][2] = {
        {0, 6201},  {1, 6209},  {2, 6210},  {3, 6202},  {4, 6203},
        {6, 6222},  {7, 6230},  {13, 6267}, {14, 6269}, {17, 6277},
        {19, 6284}, {21, 6301}, {22, 6322}, {23, 6326}};
    if (nDatum >= 6000)
        return nDatum;
    for (const auto &an : anMap)
        if (an[0] == nDatum)
            return an[1];
    return nDatum;
}

}  // namespace

class BTDataset final : public VOXAPamDataset
{
    friend class BTRasterBand;

    VUQLFILE *fpImage = nullptr;
    bool bGeoTransformValid = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    char *pszProjection = nullptr;
    int nVersionCode = 0;
    unsigned char abyHeader[BT_HEADER_SIZE] = {};
    bool bHeaderModified = false;
    float m_fVscale = 1.0f;

  protected:
    const char *_GetProjectionRef() override
    {
        return pszProjection ? pszProjection : "";
    }
    QOXErr _SetProjection(const char *pszNewProjection) override;

  public:
    BTDataset() = default;
    ~BTDataset() override;

    void FlushCache(bool bAtClosing = false) override;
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

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize, int nYSize,
                               int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
};

class BTRasterBand final : public VOXAPamRasterBand
{
    VUQLFILE *fpImage = nullptr;

  public:
    BTRasterBand(VOXADataset *poDSIn, VUQLFILE *fp, VOXADataType eType)
        : fpImage(fp)
    {
        poDS = poDSIn;
        nBand = 1;
        eDataType = eType;
        nBlockXSize = 1;
        nBlockYSize = poDSIn->GetRasterYSize();
    }

    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    double GetNoDataValue(int *pbSuccess = nullptr) override;
    QOXErr SetNoDataValue(double dfNoData) override;
    const char *GetUnitType() override;
    QOXErr SetUnitType(const char *pszNewValue) override;
};

/* ---------------------------------------------------------------------- */
/*      Band                                                              */
/* ---------------------------------------------------------------------- */

QOXErr BTRasterBand::IReadBlock(int nBlockXOff, int /* nBlockYOff */,
                                void *pImage)
{
    const int nDataSize = VOXAGetDataTypeSizeBytes(eDataType);
    const vuq_l_offset nOffset =
        BT_HEADER_SIZE + static_cast<vuq_l_offset>(nBlockXOff) * nDataSize *
                             nRasterYSize;
    if (VUQFSeekL(fpImage, nOffset, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, ".bt Seek failed:%s",
                 VUQStrerror(errno));
        return QE_Failure;
    }
    if (VUQFReadL(pImage, nDataSize, nRasterYSize, fpImage) !=
        static_cast<size_t>(nRasterYSize))
    {
        QOXError(QE_Failure, QOXE_FileAccess, ".bt Read failed:%s",
                 VUQStrerror(errno));
        return QE_Failure;
    }
#ifndef QOX_LSB
    /* Cells are little-endian on disk. */
    for (int i = 0; i < nRasterYSize; i++)
    {
        unsigned char *p = static_cast<unsigned char *>(pImage) +
                           static_cast<size_t>(i) * nDataSize;
        std::reverse(p, p + nDataSize);
    }
#endif
    unsigned char *pabyImage = static_cast<unsigned char *>(pImage);
    for (int i = 0; i < nRasterYSize / 2; i++)
    {
        std::swap_ranges(
            pabyImage + static_cast<size_t>(i) * nDataSize,
            pabyImage + static_cast<size_t>(i + 1) * nDataSize,
            pabyImage + static_cast<size_t>(nRasterYSize - 1 - i) * nDataSize);
    }
    return QE_None;
}

QOXErr BTRasterBand::IWriteBlock(int nBlockXOff, int /* nBlockYOff */,
                                 void *pImage)
{
    const int nDataSize = VOXAGetDataTypeSizeBytes(eDataType);
    const vuq_l_offset nOffset =
        BT_HEADER_SIZE + static_cast<vuq_l_offset>(nBlockXOff) * nDataSize *
                             nRasterYSize;
    if (VUQFSeekL(fpImage, nOffset, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, ".bt Seek failed:%s",
                 VUQStrerror(errno));
        return QE_Failure;
    }
    std::vector<unsigned char> abyColumn(static_cast<size_t>(nDataSize) *
                                         nRasterYSize);
    const unsigned char *pabyImage = static_cast<const unsigned char *>(pImage);
    for (int i = 0; i < nRasterYSize; i++)
    {
        memcpy(abyColumn.data() + static_cast<size_t>(i) * nDataSize,
               pabyImage + static_cast<size_t>(nRasterYSize - 1 - i) *
                               nDataSize,
               nDataSize);
#ifndef QOX_LSB
        std::reverse(abyColumn.data() + static_cast<size_t>(i) * nDataSize,
                     abyColumn.data() + static_cast<size_t>(i + 1) * nDataSize);
#endif
    }
    if (VUQFWriteL(abyColumn.data(), nDataSize, nRasterYSize, fpImage) !=
        static_cast<size_t>(nRasterYSize))
    {
        QOXError(QE_Failure, QOXE_FileAccess, ".bt Write failed:%s",
                 VUQStrerror(errno));
        return QE_Failure;
    }
    return QE_None;
}

double BTRasterBand::GetNoDataValue(int *pbSuccess)
{
    int bSet = FALSE;
    const double dfValue = VOXAPamRasterBand::GetNoDataValue(&bSet);
    if (pbSuccess != nullptr)
        *pbSuccess = TRUE;
    return bSet ? dfValue : BT_DEFAULT_NODATA;
}

QOXErr BTRasterBand::SetNoDataValue(double dfNoDataValue)
{
    int bSet = FALSE;
    VOXAPamRasterBand::GetNoDataValue(&bSet);
    if (!bSet && dfNoDataValue == BT_DEFAULT_NODATA)
        return QE_None;
    return VOXAPamRasterBand::SetNoDataValue(dfNoDataValue);
}

const char *BTRasterBand::GetUnitType()
{
    const BTDataset *poGDS = static_cast<BTDataset *>(poDS);
    const double dfScale = poGDS->m_fVscale;
    if (dfScale == 1.0)
        return "m";
    if (std::fabs(dfScale - 0.3048) < 1e-5)
        return "ft";
    if (std::fabs(dfScale - 0.3048006) < 1e-5)
        return "sft";
    return "";
}

QOXErr BTRasterBand::SetUnitType(const char *pszNewValue)
{
    BTDataset *poGDS = static_cast<BTDataset *>(poDS);
    if (EQUAL(pszNewValue, "m"))
        poGDS->m_fVscale = 1.0f;
    else if (EQUAL(pszNewValue, "ft"))
        poGDS->m_fVscale = 0.3048f;
    else if (EQUAL(pszNewValue, "sft"))
        poGDS->m_fVscale = 0.3048006f;
    else
        return QE_Failure;
    RawPutValue<float>(poGDS->abyHeader + 62, poGDS->m_fVscale, false);
    poGDS->bHeaderModified = true;
    return QE_None;
}

/* ---------------------------------------------------------------------- */
/*      Dataset                                                           */
/* ---------------------------------------------------------------------- */

BTDataset::~BTDataset()
{
    BTDataset::FlushCache(true);
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    QOXFree(pszProjection);
}

void BTDataset::FlushCache(bool bAtClosing)
{
    VOXAPamDataset::FlushCache(bAtClosing);
    if (!bHeaderModified || fpImage == nullptr)
        return;
    bHeaderModified = false;
    if (VUQFSeekL(fpImage, 0, SEEK_SET) != 0 ||
        VUQFWriteL(abyHeader, BT_HEADER_SIZE, 1, fpImage) != 1)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
}

QOXErr BTDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return bGeoTransformValid ? QE_None : QE_Failure;
}

QOXErr BTDataset::SetGeoTransform(double *padfTransform)
{
    QOXErr eErr = QE_None;
    memcpy(adfGeoTransform, padfTransform, sizeof(adfGeoTransform));
    if (adfGeoTransform[2] != 0.0 || adfGeoTransform[4] != 0.0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 ".bt format does not support rotational coefficients in "
                 "geotransform, ignoring.");
        eErr = QE_Failure;
    }
    const double dfLeft = adfGeoTransform[0];
    const double dfRight = nRasterXSize * adfGeoTransform[1] + adfGeoTransform[0];
    const double dfBottom =
        nRasterYSize * adfGeoTransform[5] + adfGeoTransform[3];
    const double dfTop = adfGeoTransform[3];
    RawPutValue<double>(abyHeader + 28, dfLeft, false);
    RawPutValue<double>(abyHeader + 36, dfRight, false);
    RawPutValue<double>(abyHeader + 44, dfBottom, false);
    RawPutValue<double>(abyHeader + 52, dfTop, false);
    bHeaderModified = true;
    return eErr;
}

QOXErr BTDataset::_SetProjection(const char *pszNewProjection)
{
    QOXFree(pszProjection);
    pszProjection = QOXStrdup(pszNewProjection ? pszNewProjection : "");
    bHeaderModified = true;

    ZEKSpatialReference oSRS;
    oSRS.importFromWkt(pszProjection);

    RawPutValue<int16_t>(abyHeader + 22, 1, false);
    int bNorth = FALSE;
    int nZone = oSRS.GetUTMZone(&bNorth);
    if (!bNorth)
        nZone = -nZone;
    RawPutValue<int16_t>(abyHeader + 24, static_cast<int16_t>(nZone), false);

    int nDatum = -2;
    const char *pszAuth = oSRS.GetAuthorityName("GEOGCS|DATUM");
    const char *pszCode = oSRS.GetAuthorityCode("GEOGCS|DATUM");
    if (pszAuth != nullptr && pszCode != nullptr && EQUAL(pszAuth, "EPSG"))
        nDatum = atoi(pszCode) + 2000;
    RawPutValue<int16_t>(abyHeader + 26, static_cast<int16_t>(nDatum), false);

    const std::string osPrj = QOXResetExtension(GetDescription(), "prj");
    VUQLFILE *fp = VUQFOpenL(osPrj.c_str(), "wt");
    bool bOK = fp != nullptr;
    if (fp != nullptr)
    {
        const std::string osText = std::string(pszProjection) + "\n";
        bOK = VUQFWriteL(osText.data(), 1, osText.size(), fp) == osText.size();
        if (VUQFCloseL(fp) != 0)
            bOK = false;
    }
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unable to write out .prj file.");
        return QE_Failure;
    }
    RawPutValue<int16_t>(abyHeader + 60, 1, false);
    return QE_None;
}

VOXADataset *BTDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < BT_HEADER_SIZE ||
        poOpenInfo->fpL == nullptr ||
        !STARTS_WITH(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                     "binterr"))
        return nullptr;

    auto poDS = std::make_unique<BTDataset>();
    memcpy(poDS->abyHeader, poOpenInfo->pabyHeader, BT_HEADER_SIZE);

    char szVersion[4] = {};
    memcpy(szVersion, poDS->abyHeader + 7, 3);
    poDS->nVersionCode = static_cast<int>(QOXAtof(szVersion) * 10);

    const int nCols = RawGetValue<int32_t>(poDS->abyHeader + 10, false);
    const int nRows = RawGetValue<int32_t>(poDS->abyHeader + 14, false);
    if (!VOXACheckDatasetDimensions(nCols, nRows))
        return nullptr;
    poDS->nRasterXSize = nCols;
    poDS->nRasterYSize = nRows;

    const int nDataSize = RawGetValue<int16_t>(poDS->abyHeader + 18, false);
    const int nFloat = RawGetValue<int16_t>(poDS->abyHeader + 20, false);
    VOXADataType eType = VDT_Unknown;
    if (nFloat != 0 && nDataSize == 4)
        eType = VDT_Float32;
    else if (nFloat == 0 && nDataSize == 4)
        eType = VDT_Int32;
    else if (nFloat == 0 && nDataSize == 2)
        eType = VDT_Int16;
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 ".bt file data type unknown, got datasize=%d.", nDataSize);
        return nullptr;
    }

    poDS->m_fVscale = RawGetValue<float>(poDS->abyHeader + 62, false);
    if (poDS->m_fVscale == 0.0f)
        poDS->m_fVscale = 1.0f;

    if (poDS->nVersionCode > 11 &&
        RawGetValue<int16_t>(poDS->abyHeader + 60, false) != 0)
    {
        const std::string osPrj =
            QOXResetExtension(poOpenInfo->pszFilename, "prj");
        VUQLFILE *fp = VUQFOpenL(osPrj.c_str(), "rt");
        if (fp != nullptr)
        {
            std::vector<char> abyBuffer(10000, '\0');
            const size_t nRead = VUQFReadL(abyBuffer.data(), 1, 9999, fp);
            VUQFCloseL(fp);
            abyBuffer[nRead] = '\0';
            ZEKSpatialReference oSRS;
            const char *pszText = abyBuffer.data();
            if (oSRS.importFromWkt(&pszText) != ZEKERR_NONE)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Unable to parse .prj file, coordinate system "
                         "missing.");
            }
            else
            {
                char *pszWkt = nullptr;
                if (oSRS.exportToWkt(&pszWkt) == ZEKERR_NONE)
                    poDS->pszProjection = pszWkt;
                else
                    QOXFree(pszWkt);
            }
        }
    }

    if (poDS->pszProjection == nullptr)
    {
        ZEKSpatialReference oSRS;
        const int nUTMZone = RawGetValue<int16_t>(poDS->abyHeader + 24, false);
        const int nDatum = BTDatumToEPSG(
            RawGetValue<int16_t>(poDS->abyHeader + 26, false));
        const int nHUnits = RawGetValue<int16_t>(poDS->abyHeader + 22, false);
        if (nUTMZone != 0)
            oSRS.SetUTM(std::abs(nUTMZone), nUTMZone > 0);
        else if (nHUnits != 0)
            oSRS.SetLocalCS("Unknown");

        if (nHUnits == 1)
            oSRS.SetLinearUnits("Meter", 1.0);
        else if (nHUnits == 2)
            oSRS.SetLinearUnits("Foot (International)", QOXAtof("0.3048"));
        else if (nHUnits == 3)
            oSRS.SetLinearUnits("Foot_US", QOXAtof("0.3048006096012192"));

        if (!oSRS.IsLocal())
        {
            if (nDatum >= 6000)
                oSRS.SetWellKnownGeogCS(QOXSPrintf("EPSG:%d", nDatum - 2000));
            else
                oSRS.SetWellKnownGeogCS("WGS84");
        }
        if (oSRS.GetRoot() != nullptr)
        {
            char *pszWkt = nullptr;
            if (oSRS.exportToWkt(&pszWkt) == ZEKERR_NONE)
                poDS->pszProjection = pszWkt;
            else
                QOXFree(pszWkt);
        }
    }

    if (poDS->nVersionCode > 10)
    {
        const double dfLeft = RawGetValue<double>(poDS->abyHeader + 28, false);
        const double dfRight = RawGetValue<double>(poDS->abyHeader + 36, false);
        const double dfBottom =
            RawGetValue<double>(poDS->abyHeader + 44, false);
        const double dfTop = RawGetValue<double>(poDS->abyHeader + 52, false);
        poDS->adfGeoTransform[0] = dfLeft;
        poDS->adfGeoTransform[1] = (dfRight - dfLeft) / nCols;
        poDS->adfGeoTransform[2] = 0.0;
        poDS->adfGeoTransform[3] = dfTop;
        poDS->adfGeoTransform[4] = 0.0;
        poDS->adfGeoTransform[5] = (dfBottom - dfTop) / nRows;
        poDS->bGeoTransformValid = true;
    }

    poDS->eAccess = poOpenInfo->eAccess;
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    poDS->SetBand(1, new BTRasterBand(poDS.get(), poDS->fpImage, eType));

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

VOXADataset *BTDataset::Create(const char *pszFilename, int nXSize,
                               int nYSize, int nBandsIn, VOXADataType eType,
                               QSLConstList /* papszOptions */)
{
    if (eType != VDT_Int16 && eType != VDT_Int32 && eType != VDT_Float32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create .bt dataset with an illegal data type "
                 "(%s), only Int16, Int32 and Float32 supported.",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }
    if (nBandsIn != 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create .bt dataset with %d bands, only 1 "
                 "supported",
                 nBandsIn);
        return nullptr;
    }

    VUQLFILE *fp = VUQFOpenL(pszFilename, "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create file `%s' failed.", pszFilename);
        return nullptr;
    }

    const int nDataSize = VOXAGetDataTypeSizeBytes(eType);
    unsigned char abyHeader[BT_HEADER_SIZE] = {};
    memcpy(abyHeader, "binterr1.3", 10);
    RawPutValue<int32_t>(abyHeader + 10, nXSize, false);
    RawPutValue<int32_t>(abyHeader + 14, nYSize, false);
    RawPutValue<int16_t>(abyHeader + 18, static_cast<int16_t>(nDataSize),
                         false);
    RawPutValue<int16_t>(abyHeader + 20, eType == VDT_Float32 ? 1 : 0, false);
    RawPutValue<int16_t>(abyHeader + 22, 1, false);
    RawPutValue<int16_t>(abyHeader + 24, 0, false);
    RawPutValue<int16_t>(abyHeader + 26, -2, false);
    RawPutValue<double>(abyHeader + 28, 0.0, false);
    RawPutValue<double>(abyHeader + 36, nXSize, false);
    RawPutValue<double>(abyHeader + 44, 0.0, false);
    RawPutValue<double>(abyHeader + 52, nYSize, false);
    RawPutValue<int16_t>(abyHeader + 60, 0, false);
    RawPutValue<float>(abyHeader + 62, 1.0f, false);

    const vuq_l_offset nDataBytes = static_cast<vuq_l_offset>(nXSize) *
                                    nDataSize * nYSize;
    bool bOK = VUQFWriteL(abyHeader, BT_HEADER_SIZE, 1, fp) == 1;
    if (bOK && nDataBytes > 0)
    {
        bOK = VUQFSeekL(fp, BT_HEADER_SIZE + nDataBytes - 1, SEEK_SET) == 0 &&
              VUQFWriteL("", 1, 1, fp) == 1;
    }
    if (VUQFCloseL(fp) != 0)
        bOK = false;
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to extent file to its full size, out of disk "
                 "space?");
        VUQUnlink(pszFilename);
        return nullptr;
    }

    return VOXADataset::FromHandle(VOXAOpenEx(
        pszFilename, VOXA_OF_RASTER | VOXA_OF_UPDATE, nullptr, nullptr,
        nullptr));
}

void QOX_STDCALL VOXARegister_BT()
{
    if (VOXAGetDriverByName("BT") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("BT");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "VTP .bt (Binary Terrain) 1.3 Format");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/bt.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "bt");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Int16 Int32 Float32");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = BTDataset::Open;
    poDriver->CreateFunc = BTDataset::Create;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
