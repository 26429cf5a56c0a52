/*
 * genbindataset.cpp: the "GenBin" driver, generic labelled binaries: raw
 * pixels beside a ".hdr" of "KEY: value" lines (BANDS, ROWS, COLS...),
 * with corner coordinates and UTM or State Plane projections.
 *
 * Ordinary types go through the raw band class; single-band files of 1, 2
 * or 4 bits per pixel are unpacked here (read only).
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "stateplanezonetable.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

class GenBinDataset final : public RawDataset
{
    friend class GenBinBitRasterBand;

    VUQLFILE *fpImage = nullptr;
    QOXString osProjection{};
    bool bGotTransform = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    char **papszHDR = nullptr;

    void BuildSpatialReference();
    void SetGeographicFromHeader(ZEKSpatialReference &oSRS,
                                 const char *pszDatum);

  protected:
    const char *_GetProjectionRef() override;

  public:
    GenBinDataset() = default;
    ~GenBinDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override;
    /** The caller frees it with QSLDestroy. */
    char **GetFileList() override;

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

class GenBinBitRasterBand final : public VOXAPamRasterBand
{
    int nBits = 0;

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;

  public:
    GenBinBitRasterBand(GenBinDataset *poDS, int nBits);
};

GenBinBitRasterBand::GenBinBitRasterBand(GenBinDataset *poDSIn, int nBitsIn)
    : nBits(nBitsIn)
{
    poDS = poDSIn;
    nBand = 1;
    eDataType = VDT_Byte;
    nBlockXSize = poDSIn->nRasterXSize;
    nBlockYSize = 1;
    SetMetadataItem("NBITS", QOXString().Printf("%d", nBitsIn).c_str(),
                    "IMAGE_STRUCTURE");
}

QOXErr GenBinBitRasterBand::IReadBlock(int /* nBlockXOff */, int nBlockYOff,
                                       void *pImage)
{
    GenBinDataset *poGDS = static_cast<GenBinDataset *>(poDS);
    const uint64_t nLineBits =
        static_cast<uint64_t>(nBits) * static_cast<uint64_t>(nBlockXSize);
    const uint64_t nLineStart = nLineBits * static_cast<uint64_t>(nBlockYOff);
    const vuq_l_offset nLineStartByte = nLineStart / 8;
    const uint64_t nLineEndByte =
        (nLineBits * (static_cast<uint64_t>(nBlockYOff) + 1) + 7) / 8;
    const size_t nLineBytes =
        static_cast<size_t>(nLineEndByte - nLineStartByte);

    std::vector<uint8_t> abyBuffer(nLineBytes, 0);
    if (VUQFSeekL(poGDS->fpImage, nLineStartByte, SEEK_SET) != 0 ||
        VUQFReadL(abyBuffer.data(), 1, nLineBytes, poGDS->fpImage) !=
            nLineBytes)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to read %u bytes at offset %lu.\n%s",
                 static_cast<unsigned>(nLineBytes),
                 static_cast<unsigned long>(nLineStartByte),
                 VUQStrerror(errno));
        return QE_Failure;
    }

    uint8_t *pabyOut = static_cast<uint8_t *>(pImage);
    uint64_t nBitOffset = nLineStart % 8;
    for (int iX = 0; iX < nBlockXSize; iX++)
    {
        const uint8_t byIn = abyBuffer[nBitOffset >> 3];
        if (nBits == 1)
            pabyOut[iX] = (byIn & (0x80 >> (nBitOffset & 7))) ? 1 : 0;
        else if (nBits == 2)
            pabyOut[iX] =
                static_cast<uint8_t>((byIn >> (6 - (nBitOffset & 7))) & 3);
        else
            pabyOut[iX] = (nBitOffset & 7) == 0
                              ? static_cast<uint8_t>(byIn >> 4)
                              : static_cast<uint8_t>(byIn & 0xf);
        nBitOffset += nBits;
    }
    return QE_None;
}

GenBinDataset::~GenBinDataset()
{
    GenBinDataset::FlushCache(true);
    if (fpImage != nullptr)
        VUQFCloseL(fpImage);
    QSLDestroy(papszHDR);
}

const char *GenBinDataset::_GetProjectionRef()
{
    if (!osProjection.empty())
        return osProjection.c_str();
    return RawDataset::_GetProjectionRef();
}

QOXErr GenBinDataset::GetGeoTransform(double *padfTransform)
{
    if (bGotTransform)
    {
        memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
        return QE_None;
    }
    return RawDataset::GetGeoTransform(padfTransform);
}

char **GenBinDataset::GetFileList()
{
    const QOXString osPath(QOXGetPath(GetDescription()));
    const QOXString osName(QOXGetBasename(GetDescription()));
    char **papszFileList = RawDataset::GetFileList();
    return QSLAddString(papszFileList,
                        QOXFormCIFilename(osPath.c_str(), osName.c_str(),
                                          "hdr"));
}

void GenBinDataset::SetGeographicFromHeader(ZEKSpatialReference &oSRS,
                                            const char *pszDatum)
{
    if (pszDatum != nullptr && oSRS.SetWellKnownGeogCS(pszDatum) == ZEKERR_NONE)
        return;
    const char *pszSpheroid = QSLFetchNameValue(papszHDR, "SPHEROID_NAME");
    const char *pszMajor = QSLFetchNameValue(papszHDR, "SEMI_MAJOR_AXIS");
    const char *pszMinor = QSLFetchNameValue(papszHDR, "SEMI_MINOR_AXIS");
    if (pszSpheroid && pszMajor && pszMinor)
    {
        const double dfA = QOXAtofM(pszMajor);
        const double dfB = QOXAtofM(pszMinor);
        oSRS.SetGeogCS(pszSpheroid, pszSpheroid, pszSpheroid, dfA,
                       (dfA == 0.0 || dfA == dfB) ? 0.0
                                                  : 1.0 / (1.0 - dfB / dfA));
    }
    else
    {
        oSRS.SetWellKnownGeogCS("WGS84");
    }
}

void GenBinDataset::BuildSpatialReference()
{
    const char *pszProjName = QSLFetchNameValue(papszHDR, "PROJECTION_NAME");
    if (pszProjName == nullptr)
        return;

    const char *pszZone = QSLFetchNameValue(papszHDR, "PROJECTION_ZONE");
    int nZone = pszZone ? RawHeaderAtoi(pszZone) : 0;
    /* |INT_MIN| has no int. */
    if (nZone == std::numeric_limits<int>::min())
        nZone = 0;
    const char *pszDatum = QSLFetchNameValue(papszHDR, "DATUM_NAME");

    ZEKSpatialReference oSRS;
    const bool bUTM = EQUAL(pszProjName, "UTM") && nZone != 0;
    if (bUTM)
    {
        /* The UTM conversion keeps the geographic CRS already set, but sets
         * WGS 84 on an empty reference: the header's datum goes first, or
         * it would be lost. */
        SetGeographicFromHeader(oSRS, pszDatum);
        oSRS.SetUTM(std::abs(nZone), nZone > 0);
    }
    else if (EQUAL(pszProjName, "State Plane") && nZone != 0)
    {
        nZone = StatePlaneZoneFromEsri(nZone);
        const char *pszUnits = QSLFetchNameValue(papszHDR, "MAP_UNITS");
        const char *pszUnitName = nullptr;
        double dfUnits = 0.0;
        if (pszUnits != nullptr && EQUAL(pszUnits, "feet"))
        {
            pszUnitName = pszUnits;
            dfUnits = 0.3048006096012192;
        }
        else if (pszUnits != nullptr && STARTS_WITH_CI(pszUnits, "MET"))
        {
            pszUnitName = pszUnits;
            dfUnits = 1.0;
        }
        oSRS.SetStatePlane(std::abs(nZone),
                           pszDatum == nullptr || !EQUAL(pszDatum, "NAD27"),
                           pszUnitName, dfUnits);
    }

    if (oSRS.GetAttrNode("GEOGCS") == nullptr)
        SetGeographicFromHeader(oSRS, pszDatum);

    char *pszWKT = nullptr;
    oSRS.exportToWkt(&pszWKT);
    osProjection = pszWKT ? pszWKT : "";
    QOXFree(pszWKT);
}

VOXADataset *GenBinDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 2 || poOpenInfo->fpL == nullptr)
        return nullptr;

    const QOXString osPath = QOXGetPath(poOpenInfo->pszFilename);
    const QOXString osName = QOXGetBasename(poOpenInfo->pszFilename);
    QOXString osHDRFilename;
    char **papszSiblingFiles = poOpenInfo->GetSiblingFiles();
    if (papszSiblingFiles)
    {
        const int iFile = QSLFindString(
            papszSiblingFiles, QOXFormFilename(nullptr, osName.c_str(), "hdr"));
        if (iFile < 0)
            return nullptr;
        osHDRFilename = QOXFormFilename(osPath.c_str(),
                                        papszSiblingFiles[iFile], nullptr);
    }
    else
    {
        osHDRFilename = QOXFormCIFilename(osPath.c_str(), osName.c_str(), "hdr");
    }
    const bool bSelectedHDR =
        EQUAL(osHDRFilename.c_str(), poOpenInfo->pszFilename);

    VUQLFILE *fp = VUQFOpenL(osHDRFilename.c_str(), "r");
    if (fp == nullptr)
        return nullptr;

    char achHeader[1000] = {};
    const size_t nRead = VUQFReadL(achHeader, 1, sizeof(achHeader) - 1, fp);
    achHeader[nRead] = '\0';
    VUQFSeekL(fp, 0, SEEK_SET);
    if (strstr(achHeader, "BANDS:") == nullptr ||
        strstr(achHeader, "ROWS:") == nullptr ||
        strstr(achHeader, "COLS:") == nullptr)
    {
        VUQFCloseL(fp);
        return nullptr;
    }

    if (bSelectedHDR)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "The selected file is an Generic Binary header file, but to "
                 "open Generic Binary datasets, the data file should be "
                 "selected instead of the .hdr file.  Please try again "
                 "selecting"
                 "the raw data file corresponding to the header file: %s",
                 poOpenInfo->pszFilename);
        VUQFCloseL(fp);
        return nullptr;
    }

    char **papszHdr = nullptr;
    {
        const char *pszLine = nullptr;
        QOXString osBlock;
        bool bInBlock = false;
        while ((pszLine = QOXReadLineL(fp)) != nullptr)
        {
            if (bInBlock)
            {
                if (pszLine[0] == '\t' || pszLine[0] == ' ')
                {
                    osBlock += pszLine;
                    continue;
                }
                papszHdr = QSLAddString(papszHdr, osBlock.c_str());
                bInBlock = false;
            }
            if (EQUAL(pszLine, "PROJECTION_PARAMETERS:"))
            {
                osBlock = pszLine;
                bInBlock = true;
                continue;
            }
            char *pszKey = nullptr;
            const char *pszValue = QOXParseNameValue(pszLine, &pszKey);
            if (pszKey != nullptr && pszValue != nullptr)
            {
                QOXString osValue(pszValue);
                osValue.Trim();
                papszHdr = QSLSetNameValue(papszHdr, pszKey, osValue.c_str());
            }
            QOXFree(pszKey);
        }
        if (bInBlock)
            papszHdr = QSLAddString(papszHdr, osBlock.c_str());
    }
    VUQFCloseL(fp);

    if (QSLFetchNameValue(papszHdr, "COLS") == nullptr ||
        QSLFetchNameValue(papszHdr, "ROWS") == nullptr ||
        QSLFetchNameValue(papszHdr, "BANDS") == nullptr)
    {
        QSLDestroy(papszHdr);
        return nullptr;
    }

    auto poDS = std::make_unique<GenBinDataset>();
    poDS->papszHDR = papszHdr;
    const int nCols = RawHeaderAtoi(QSLFetchNameValue(papszHdr, "COLS"));
    const int nRows = RawHeaderAtoi(QSLFetchNameValue(papszHdr, "ROWS"));
    const int nBands = RawHeaderAtoi(QSLFetchNameValue(papszHdr, "BANDS"));
    if (!VOXACheckDatasetDimensions(nCols, nRows) ||
        !VOXACheckBandCount(nBands, FALSE))
        return nullptr;
    poDS->nRasterXSize = nCols;
    poDS->nRasterYSize = nRows;
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;
    poDS->eAccess = poOpenInfo->eAccess;

    const char *pszDataType = QSLFetchNameValue(papszHdr, "DATATYPE");
    VOXADataType eDataType = VDT_Byte;
    int nBits = -1;
    if (pszDataType == nullptr || EQUAL(pszDataType, "U8"))
        eDataType = VDT_Byte;
    else if (EQUAL(pszDataType, "U16"))
        eDataType = VDT_UInt16;
    else if (EQUAL(pszDataType, "S16"))
        eDataType = VDT_Int16;
    else if (EQUAL(pszDataType, "F32"))
        eDataType = VDT_Float32;
    else if (EQUAL(pszDataType, "F64"))
        eDataType = VDT_Float64;
    else if (EQUAL(pszDataType, "U1"))
        nBits = 1;
    else if (EQUAL(pszDataType, "U2"))
        nBits = 2;
    else if (EQUAL(pszDataType, "U4"))
        nBits = 4;
    else
        QOXError(QE_Warning, QOXE_Generic,
                 "DATATYPE=%s not recognised, assuming Byte.", pszDataType);

    if (nBits != -1 && nBands != 1)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Only one band is supported for U1/U2/U4 data type");
        return nullptr;
    }

    const char *pszByteOrder = QSLFetchNameValue(papszHdr, "BYTE_ORDER");
    const bool bLittleEndian =
        pszByteOrder == nullptr || STARTS_WITH_CI(pszByteOrder, "LSB");

    const char *pszInterleave = QSLFetchNameValue(papszHdr, "INTERLEAVING");
    if (pszInterleave == nullptr)
        pszInterleave = "BIL";
    const int nItemSize = VOXAGetDataTypeSizeBytes(eDataType);
    RawInterleave eLayout = RawInterleave::BIL;
    if (EQUAL(pszInterleave, "BSQ") || EQUAL(pszInterleave, "NA"))
        eLayout = RawInterleave::BSQ;
    else if (EQUAL(pszInterleave, "BIP"))
        eLayout = RawInterleave::BIP;
    else if (!EQUAL(pszInterleave, "BIL"))
        QOXError(QE_Warning, QOXE_Generic,
                 "INTERLEAVING:%s not recognised, assume BIL.", pszInterleave);
    int nPixelOffset = 0;
    int nLineOffset = 0;
    vuq_l_offset nBandOffset = 0;
    if (!RawInterleaveOffsets(eLayout, nItemSize, nCols, nRows, nBands,
                              nPixelOffset, nLineOffset, nBandOffset))
        return nullptr;

    if (nBits == -1 &&
        !RAWDatasetCheckMemoryUsage(nCols, nRows, nBands, nItemSize,
                                    nPixelOffset, nLineOffset, 0, nBandOffset,
                                    poDS->fpImage))
        return nullptr;

    /* A bit band's block is one byte per pixel of a line: a header that
     * claims far more than the file holds must not cost gigabytes before
     * the first read fails. */
    if (nBits != -1 && nCols > 20000)
    {
        const uint64_t nNeeded = (static_cast<uint64_t>(nBits) * nCols *
                                      static_cast<uint64_t>(nRows) +
                                  7) /
                                 8;
        if (!RawImageFileLargeEnough(poDS->fpImage, nNeeded))
            return nullptr;
    }

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->PamInitialize();

    for (int i = 0; i < nBands; i++)
    {
        if (nBits != -1)
        {
            poDS->SetBand(1, new GenBinBitRasterBand(poDS.get(), nBits));
        }
        else
        {
            poDS->SetBand(
                i + 1,
                new RawRasterBand(poDS.get(), i + 1, poDS->fpImage,
                                  nBandOffset * i, nPixelOffset, nLineOffset,
                                  eDataType,
                                  bLittleEndian
                                      ? RawRasterBand::ByteOrder::LittleEndian
                                      : RawRasterBand::ByteOrder::BigEndian,
                                  RawRasterBand::OwnFP::No));
        }
    }

    const char *pszULX = QSLFetchNameValue(papszHdr, "UL_X_COORDINATE");
    const char *pszULY = QSLFetchNameValue(papszHdr, "UL_Y_COORDINATE");
    const char *pszLRX = QSLFetchNameValue(papszHdr, "LR_X_COORDINATE");
    const char *pszLRY = QSLFetchNameValue(papszHdr, "LR_Y_COORDINATE");
    if (nCols > 1 && nRows > 1 && pszULX && pszULY && pszLRX && pszLRY)
    {
        const double dfULX = QOXAtofM(pszULX);
        const double dfULY = QOXAtofM(pszULY);
        const double dfLRX = QOXAtofM(pszLRX);
        const double dfLRY = QOXAtofM(pszLRY);
        const double dfDX = (dfLRX - dfULX) / (nCols - 1);
        const double dfDY = (dfLRY - dfULY) / (nRows - 1);
        poDS->adfGeoTransform[0] = dfULX - dfDX * 0.5;
        poDS->adfGeoTransform[1] = dfDX;
        poDS->adfGeoTransform[2] = 0.0;
        poDS->adfGeoTransform[3] = dfULY - dfDY * 0.5;
        poDS->adfGeoTransform[4] = 0.0;
        poDS->adfGeoTransform[5] = dfDY;
        poDS->bGotTransform = true;
    }

    poDS->BuildSpatialReference();
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

void QOX_STDCALL VOXARegister_GenBin()
{
    if (VOXAGetDriverByName("GenBin") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("GenBin");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Generic Binary (.hdr Labelled)");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/raster/genbin.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->OpenFunc = GenBinDataset::Open;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
