/*
 * eirdataset.cpp: the "EIR" driver, Erdas Imagine Raw: a small text header
 * starting with "IMAGINE_RAW_FILE" whose keywords describe uncompressed
 * pixels in a separate file. Read-only.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace
{

constexpr int EIR_MAX_HEADER_LINES = 50;
constexpr size_t EIR_MAX_LINE_LENGTH = 1000;

}  // namespace

class EIRDataset final : public RawDataset
{
    VUQLFILE *fpImage = nullptr;
    bool bGotTransform = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    char **papszExtraFiles = nullptr;

  public:
    EIRDataset() = default;
    ~EIRDataset() override;

    QOXErr GetGeoTransform(double *padfTransform) override;
    char **GetFileList() override;

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

EIRDataset::~EIRDataset()
{
    EIRDataset::FlushCache(true);
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    QSLDestroy(papszExtraFiles);
}

QOXErr EIRDataset::GetGeoTransform(double *padfTransform)
{
    if (bGotTransform)
    {
        memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
        return QE_None;
    }
    return VOXAPamDataset::GetGeoTransform(padfTransform);
}

char **EIRDataset::GetFileList()
{
    char **papszFileList = VOXAPamDataset::GetFileList();
    return QSLInsertStrings(papszFileList, -1, papszExtraFiles);
}

int EIRDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 100)
        return FALSE;
    const char *pszHeader =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    return strstr(pszHeader, "IMAGINE_RAW_FILE") != nullptr;
}

VOXADataset *EIRDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo) || poOpenInfo->fpL == nullptr)
        return nullptr;

    VUQLFILE *fp = poOpenInfo->fpL;
    VUQRewindL(fp);
    const char *pszLine = QOXReadLineL(fp);
    if (pszLine == nullptr || !EQUAL(pszLine, "IMAGINE_RAW_FILE"))
        return nullptr;

    int nRows = -1;
    int nCols = -1;
    int nBands = 1;
    int nSkipBytes = 0;
    int nLineCount = 1;
    VOXADataType eDataType = VDT_Byte;
    bool bLittleEndian = false;
    char szLayout[10] = "BIL";
    std::string osPixelFiles;

    while ((pszLine = QOXReadLineL(fp)) != nullptr &&
           nLineCount < EIR_MAX_HEADER_LINES &&
           !EQUAL(pszLine, "END_RAW_FILE") &&
           strlen(pszLine) <= EIR_MAX_LINE_LENGTH)
    {
        nLineCount++;
        char **papszTokens = QSLTokenizeString2(
            pszLine, " \t", QSLT_HONOUR_QUOTES);
        std::unique_ptr<char *, decltype(&QSLDestroy)> oTokens(papszTokens,
                                                               QSLDestroy);
        if (QSLCount(papszTokens) < 2)
            continue;
        const char *pszKey = papszTokens[0];
        const char *pszValue = papszTokens[1];
        if (EQUAL(pszKey, "WIDTH"))
            nCols = RawHeaderAtoi(pszValue);
        else if (EQUAL(pszKey, "HEIGHT"))
            nRows = RawHeaderAtoi(pszValue);
        else if (EQUAL(pszKey, "NUM_LAYERS"))
            nBands = RawHeaderAtoi(pszValue);
        else if (EQUAL(pszKey, "PIXEL_FILES"))
            osPixelFiles = pszValue;
        else if (EQUAL(pszKey, "FORMAT"))
        {
            strncpy(szLayout, pszValue, sizeof(szLayout) - 1);
            szLayout[sizeof(szLayout) - 1] = '\0';
        }
        else if (EQUAL(pszKey, "DATATYPE") || EQUAL(pszKey, "DATA_TYPE"))
        {
            if (EQUAL(pszValue, "U1") || EQUAL(pszValue, "U2") ||
                EQUAL(pszValue, "U4") || EQUAL(pszValue, "U8"))
                eDataType = VDT_Byte;
            else if (EQUAL(pszValue, "U16"))
                eDataType = VDT_UInt16;
            else if (EQUAL(pszValue, "U32"))
                eDataType = VDT_UInt32;
            else if (EQUAL(pszValue, "S16"))
                eDataType = VDT_Int16;
            else if (EQUAL(pszValue, "S32"))
                eDataType = VDT_Int32;
            else if (EQUAL(pszValue, "F32"))
                eDataType = VDT_Float32;
            else if (EQUAL(pszValue, "F64"))
                eDataType = VDT_Float64;
            else
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "EIR driver does not support DATATYPE %s.", pszValue);
                return nullptr;
            }
        }
        else if (EQUAL(pszKey, "BYTE_ORDER"))
        {
            const char chOrder = static_cast<char>(
                toupper(static_cast<unsigned char>(pszValue[0])));
            bLittleEndian = chOrder == 'I' || chOrder == 'L';
        }
        else if (EQUAL(pszKey, "DATA_OFFSET"))
        {
            nSkipBytes = RawHeaderAtoi(pszValue);
            if (nSkipBytes < 0)
                return nullptr;
        }
    }

    if (nRows <= 0 || nCols <= 0 || nBands <= 0 ||
        !VOXACheckDatasetDimensions(nCols, nRows) ||
        !VOXACheckBandCount(nBands, FALSE))
        return nullptr;

    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The EIR driver does not support update access to existing "
                 "datasets.");
        return nullptr;
    }

    auto poDS = std::make_unique<EIRDataset>();
    poDS->nRasterXSize = nCols;
    poDS->nRasterYSize = nRows;

    const std::string osPath = QOXGetPath(poOpenInfo->pszFilename);
    std::string osImageFilename;
    if (osPixelFiles.empty())
        osImageFilename = QOXFormFilename(
            osPath.c_str(), QOXGetBasename(poOpenInfo->pszFilename), nullptr);
    else
        osImageFilename =
            QOXFormCIFilename(osPath.c_str(), osPixelFiles.c_str(), nullptr);

    poDS->fpImage = VUQFOpenL(osImageFilename.c_str(), "rb");
    if (poDS->fpImage == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to open %s: %s",
                 osImageFilename.c_str(), VUQStrerror(errno));
        return nullptr;
    }
    poDS->papszExtraFiles =
        QSLAddString(poDS->papszExtraFiles, osImageFilename.c_str());
    poDS->eAccess = VA_ReadOnly;

    const int nItemSize = VOXAGetDataTypeSizeBytes(eDataType);
    int nPixelOffset = 0;
    int nLineOffset = 0;
    vuq_l_offset nBandOffset = 0;
    constexpr int nIntMax = std::numeric_limits<int>::max();
    if (EQUAL(szLayout, "BIP"))
    {
        if (nItemSize > nIntMax / nBands ||
            nItemSize * nBands > nIntMax / nCols)
            return nullptr;
        nPixelOffset = nItemSize * nBands;
        nLineOffset = nPixelOffset * nCols;
        nBandOffset = static_cast<vuq_l_offset>(nItemSize);
    }
    else if (EQUAL(szLayout, "BSQ"))
    {
        if (nItemSize > nIntMax / nCols)
            return nullptr;
        nPixelOffset = nItemSize;
        nLineOffset = nPixelOffset * nCols;
        nBandOffset = static_cast<vuq_l_offset>(nLineOffset) * nRows;
    }
    else
    {
        if (nItemSize > nIntMax / nBands ||
            nItemSize * nBands > nIntMax / nCols)
            return nullptr;
        nPixelOffset = nItemSize;
        nLineOffset = nItemSize * nBands * nCols;
        nBandOffset = static_cast<vuq_l_offset>(nItemSize) * nCols;
    }
    if (nBands > 1)
    {
        const uint64_t nLast = static_cast<uint64_t>(nBandOffset);
        if (nLast > (std::numeric_limits<uint64_t>::max() -
                     static_cast<uint64_t>(nSkipBytes)) /
                        static_cast<uint64_t>(nBands - 1))
            return nullptr;
    }

    if (!RAWDatasetCheckMemoryUsage(nCols, nRows, nBands, nItemSize,
                                    nPixelOffset, nLineOffset, nSkipBytes,
                                    nBandOffset, poDS->fpImage))
        return nullptr;

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->PamInitialize();

    for (int i = 0; i < nBands; i++)
    {
        poDS->SetBand(i + 1,
                      new RawRasterBand(
                          poDS.get(), i + 1, poDS->fpImage,
                          nSkipBytes + nBandOffset * i, nPixelOffset,
                          nLineOffset, eDataType,
                          bLittleEndian ? RawRasterBand::ByteOrder::LittleEndian
                                        : RawRasterBand::ByteOrder::BigEndian,
                          RawRasterBand::OwnFP::No));
    }

    if (VOXAReadWorldFile(poOpenInfo->pszFilename, nullptr,
                          poDS->adfGeoTransform) ||
        VOXAReadWorldFile(poOpenInfo->pszFilename, "wld",
                          poDS->adfGeoTransform))
        poDS->bGotTransform = true;

    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

void QOX_STDCALL VOXARegister_EIR()
{
    if (VOXAGetDriverByName("EIR") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("EIR");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "Erdas Imagine Raw");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/eir.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = EIRDataset::Open;
    poDriver->IdentifyFunc = EIRDataset::Identify;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
