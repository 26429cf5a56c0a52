/*
 * jpgdataset.cpp: the JPEG driver's datasets and bands: identification,
 * opening (whole files and "JPEG_SUBFILE:" byte ranges), the sequential
 * scan-line decoder with its restarts, colour-space handling, the implicit
 * overviews decoded at reduced scale, and the validity mask appendix.
 */
#include "jpgdataset_p.h"
#include "vuqjpegio.h"

#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

/* ------------------------------------------------------------------------ */
/*      Library errors and warnings                                         */
/* ------------------------------------------------------------------------ */

void JPGOnLibraryFatalError(j_common_ptr cinfo)
{
    char buffer[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, buffer);
    buffer[std::min<size_t>(sizeof(buffer) - 1, 200)] = '\0';
    QOXError(QE_Failure, QOXE_Generic, "libjpeg: %s", buffer);
    auto *psCtx = static_cast<JpegErrorContext *>(cinfo->client_data);
    longjmp(psCtx->setjmp_buffer, 1);
}

void JPGOnLibraryMessage(j_common_ptr cinfo, int nLevel)
{
    auto *psCtx = static_cast<JpegErrorContext *>(cinfo->client_data);
    if (nLevel < 0)
    {
        struct jpeg_error_mgr *err = cinfo->err;
        if (err->num_warnings == 0 || err->trace_level >= 3)
        {
            char buffer[JMSG_LENGTH_MAX] = {};
            (*err->format_message)(cinfo, buffer);
            buffer[std::min<size_t>(sizeof(buffer) - 1, 200)] = '\0';
            if (QOXTestBool(QOXGetConfigOption("VOXA_ERROR_ON_LIBJPEG_WARNING",
                                               "NO")))
            {
                psCtx->bNonFatalErrorEncountered = 1;
                QOXError(QE_Failure, QOXE_Generic, "libjpeg: %s", buffer);
            }
            else
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "libjpeg: %s (this warning can be turned as an error "
                         "by setting VOXA_ERROR_ON_LIBJPEG_WARNING to TRUE)",
                         buffer);
            }
        }
        err->num_warnings++;
    }
    else if (psCtx->p_previous_emit_message != nullptr)
    {
        psCtx->p_previous_emit_message(cinfo, nLevel);
    }
}

void JPGInitErrorManager(struct jpeg_error_mgr *psErr, JpegErrorContext *psCtx)
{
    jpeg_std_error(psErr);
    psErr->error_exit = JPGOnLibraryFatalError;
    psCtx->p_previous_emit_message = psErr->emit_message;
    psErr->emit_message = JPGOnLibraryMessage;
}

int JPGGetMaxScans()
{
    return atoi(
        QOXGetConfigOption("VOXA_JPEG_MAX_ALLOWED_SCAN_NUMBER", "100"));
}

namespace
{

constexpr long JPEG_MIN_MEMORY_LIMIT = 500L * 1024 * 1024;

/* Quantisation tables of the "JPEG_SUBFILE:Q" levels, for streams that
 * come without their own tables. */
const uint8_t Q1table[64] = {
    8,   72,  72,  72,  72,  72,  72,  72,  72,  72,  78,  74,  76,
    74,  78,  89,  81,  84,  84,  81,  89,  106, 93,  94,  99,  94,
    93,  106, 129, 111, 108, 116, 116, 108, 111, 129, 135, 128, 136,
    145, 136, 128, 135, 155, 160, 177, 177, 160, 155, 193, 213, 228,
    213, 193, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
const uint8_t Q2table[64] = {
    8,   36, 36,  36,  36,  36,  36,  36,  36,  36,  39,  37,  38,
    37,  39, 45,  41,  42,  42,  41,  45,  53,  47,  47,  50,  47,
    47,  53, 65,  56,  54,  59,  59,  54,  56,  65,  68,  64,  69,
    73,  69, 64,  68,  78,  81,  89,  89,  81,  78,  98,  108, 115,
    108, 98, 130, 144, 144, 130, 178, 190, 178, 243, 243, 255};
const uint8_t Q3table[64] = {
    8,  10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 10, 11, 10, 11, 13,
    11, 12, 12, 11, 13, 15, 13, 13, 14, 13, 13, 15, 18, 16, 15, 16,
    16, 15, 16, 18, 19, 18, 19, 21, 19, 18, 19, 22, 23, 25, 25, 23,
    22, 27, 30, 32, 30, 27, 36, 40, 40, 36, 50, 53, 50, 68, 68, 91};
const uint8_t Q4table[64] = {
    8,  7,  7,  7,  7,  7,  7,  7,  7,  7,  8,  7,  8,  7,  8,  9,
    8,  8,  8,  8,  9,  11, 9,  9,  10, 9,  9,  11, 13, 11, 11, 12,
    12, 11, 11, 13, 14, 13, 14, 15, 14, 13, 14, 16, 16, 18, 18, 16,
    16, 20, 22, 23, 22, 20, 26, 29, 29, 26, 36, 38, 36, 49, 49, 65};
const uint8_t Q5table[64] = {
    4, 4, 4, 4, 4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  5,
    5, 5, 5, 5, 5,  6,  5,  5,  6,  5,  5,  6,  7,  6,  6,  6,
    6, 6, 6, 7, 8,  7,  8,  8,  8,  7,  8,  9,  9,  10, 10, 9,
    9, 11, 12, 13, 12, 11, 14, 16, 16, 14, 20, 21, 20, 27, 27, 36};

const uint8_t AC_BITS[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125};
const uint8_t AC_HUFFVAL[256] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06,
    0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08,
    0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
    0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
    0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
    0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4,
    0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
const uint8_t DC_BITS[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t DC_HUFFVAL[256] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                               0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};

bool MemLimitLeftAlone()
{
    return QOXGetConfigOption("JPEGMEM", nullptr) != nullptr;
}

int ComponentsOf(int eColorSpace)
{
    switch (eColorSpace)
    {
        case JCS_GRAYSCALE:
            return 1;
        case JCS_RGB:
        case JCS_YCbCr:
            return 3;
        case JCS_CMYK:
        case JCS_YCCK:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Construction and destruction                                        */
/* ------------------------------------------------------------------------ */

JPGDatasetCommon::JPGDatasetCommon()
{
}

JPGDatasetCommon::~JPGDatasetCommon()
{
    if (m_fpImage != nullptr)
        VUQFCloseL(m_fpImage);
    VUQFree(m_pabyScanline);
    QSLDestroy(papszMetadata);
    VUQFree(pszProjection);
    if (nGCPCount > 0)
    {
        VOXADeinitGCPs(nGCPCount, pasGCPList);
        VUQFree(pasGCPList);
    }
    VUQFree(pabyBitMask);
    VUQFree(pabyCMask);
    delete poMaskBand;
    JPGDatasetCommon::CloseDependentDatasets();
}

int JPGDatasetCommon::CloseDependentDatasets()
{
    int bRet = VOXAPamDataset::CloseDependentDatasets();
    if (nInternalOverviewsToFree)
    {
        bRet = TRUE;
        for (int i = 0; i < nInternalOverviewsToFree; i++)
            delete papoInternalOverviews[i];
        nInternalOverviewsToFree = 0;
    }
    nInternalOverviewsCurrent = 0;
    VUQFree(papoInternalOverviews);
    papoInternalOverviews = nullptr;
    return bRet;
}

void JPGDatasetCommon::FlushCache(bool bAtClosing)
{
    VOXAPamDataset::FlushCache(bAtClosing);
    /* Back at line 0 with a fresh header; not worth a decoder start on a
     * dataset about to close. */
    if (bHasDoneJpegStartDecompress && !bAtClosing)
        RestartDecoding();
    for (int i = 0; i < nInternalOverviewsCurrent; i++)
        papoInternalOverviews[i]->FlushCache(bAtClosing);
}

JPGDataset::JPGDataset()
{
    memset(&sDInfo, 0, sizeof(sDInfo));
    sDInfo.data_precision = 8;
    memset(&sJErr, 0, sizeof(sJErr));
    memset(&sJProgress, 0, sizeof(sJProgress));
    sErrorStruct.nMaxScans = JPGGetMaxScans();
}

JPGDataset::~JPGDataset()
{
    JPGDataset::FlushCache(true);
    JPGDataset::EndDecoding();
}

/* ------------------------------------------------------------------------ */
/*      Identification and the driver's open function                      */
/* ------------------------------------------------------------------------ */

int JPGDatasetCommon::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (STARTS_WITH_CI(poOpenInfo->pszFilename, "JPEG_SUBFILE:") ||
        STARTS_WITH(poOpenInfo->pszFilename, "JPEG:"))
        return TRUE;

    if (poOpenInfo->nHeaderBytes < 10)
        return FALSE;
    const uint8_t *pabyHeader = poOpenInfo->pabyHeader;
    if (pabyHeader[0] != 0xff || pabyHeader[1] != 0xd8 ||
        pabyHeader[2] != 0xff)
        return FALSE;

    /* Lossless and JPEG-LS frames are not for libjpeg. */
    int nOffset = 2;
    while (nOffset + 4 < poOpenInfo->nHeaderBytes)
    {
        if (pabyHeader[nOffset] != 0xFF)
            break;
        const int nMarker = pabyHeader[nOffset + 1];
        if (nMarker == 0xC3 || nMarker == 0xC7 || nMarker == 0xCB ||
            nMarker == 0xCF || nMarker == 0xF7 || nMarker == 0xF8)
            return FALSE;
        nOffset += 2 + pabyHeader[nOffset + 2] * 256 + pabyHeader[nOffset + 3];
    }

    std::string osLower(poOpenInfo->pszFilename);
    for (auto &c : osLower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    auto EndsWith = [&osLower](const char *pszSuffix)
    {
        const size_t n = strlen(pszSuffix);
        return osLower.size() >= n &&
               osLower.compare(osLower.size() - n, n, pszSuffix) == 0;
    };
    if (EndsWith(".hgt") || EndsWith(".hgt.gz") || EndsWith(".hgt.zip"))
        return FALSE;
    return TRUE;
}

VOXADataset *JPGDatasetCommon::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo))
        return nullptr;

    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The JPEG driver does not support update access to existing "
                 "datasets.");
        return nullptr;
    }

    QOXString osFilename(poOpenInfo->pszFilename);
    bool bFLIRRawThermalImage = false;
    if (STARTS_WITH(poOpenInfo->pszFilename, "JPEG:"))
    {
        QOXStringList aosTokens(QSLTokenizeString2(poOpenInfo->pszFilename,
                                                   ":", QSLT_HONOUR_QUOTES),
                                TRUE);
        if (aosTokens.size() != 3 ||
            strcmp(aosTokens[2], "FLIR_RAW_THERMAL_IMAGE") != 0)
            return nullptr;
        osFilename = aosTokens[1];
        bFLIRRawThermalImage = true;
    }

    VUQLFILE *fpL = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    JpegOpenRequest sArgs;
    sArgs.pszFilename = osFilename.c_str();
    sArgs.fpLin = bFLIRRawThermalImage ? nullptr : fpL;
    sArgs.papszSiblingFiles = poOpenInfo->GetSiblingFiles();
    sArgs.nScaleFactor = 1;
    sArgs.bDoPAMInitialize = true;
    sArgs.bUseInternalOverviews = QOXFetchBool(
        poOpenInfo->papszOpenOptions, "USE_INTERNAL_OVERVIEWS", true);
    if (bFLIRRawThermalImage && fpL != nullptr)
        VUQFCloseL(fpL);

    JPGDatasetCommon *poJPG_DS = JPGDataset::Open(&sArgs);
    if (poJPG_DS == nullptr)
        return nullptr;
    if (bFLIRRawThermalImage)
    {
        VOXADataset *poRet = poJPG_DS->OpenFLIRRawThermalImage();
        delete poJPG_DS;
        return poRet;
    }
    return poJPG_DS;
}

/* ------------------------------------------------------------------------ */
/*      JPGDataset::Open                                                    */
/* ------------------------------------------------------------------------ */

void JPGDataset::InstallDefaultTables(int n)
{
    if (nQLevel < 1 || nQLevel > 5)
        return;
    const uint8_t *const apabyQ[5] = {Q1table, Q2table, Q3table, Q4table,
                                    Q5table};
    const uint8_t *pabyQTable = apabyQ[nQLevel - 1];

    JQUANT_TBL *quant_ptr = sDInfo.quant_tbl_ptrs[n];
    if (quant_ptr == nullptr)
    {
        quant_ptr = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&sDInfo));
        sDInfo.quant_tbl_ptrs[n] = quant_ptr;
    }
    for (int i = 0; i < 64; i++)
        quant_ptr->quantval[i] = pabyQTable[i];

    JHUFF_TBL *huff_ptr = sDInfo.ac_huff_tbl_ptrs[n];
    if (huff_ptr == nullptr)
    {
        huff_ptr = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&sDInfo));
        sDInfo.ac_huff_tbl_ptrs[n] = huff_ptr;
    }
    huff_ptr->bits[0] = 0;
    for (int i = 1; i <= 16; i++)
        huff_ptr->bits[i] = AC_BITS[i - 1];
    for (int i = 0; i < 256; i++)
        huff_ptr->huffval[i] = AC_HUFFVAL[i];

    huff_ptr = sDInfo.dc_huff_tbl_ptrs[n];
    if (huff_ptr == nullptr)
    {
        huff_ptr = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&sDInfo));
        sDInfo.dc_huff_tbl_ptrs[n] = huff_ptr;
    }
    huff_ptr->bits[0] = 0;
    for (int i = 1; i <= 16; i++)
        huff_ptr->bits[i] = DC_BITS[i - 1];
    for (int i = 0; i < 256; i++)
        huff_ptr->huffval[i] = DC_HUFFVAL[i];
}

void JPGDataset::ApplyScaleFactor()
{
    sDInfo.scale_num = 1;
    sDInfo.scale_denom = static_cast<unsigned int>(nScaleFactor);
}

/* Creates the decompressor and reads the header; the caller has armed the
 * jump buffer. */
bool JPGDataset::ReadHeaderUnderGuard()
{
    JPGInitErrorManager(&sJErr, &sErrorStruct);
    sDInfo.err = &sJErr;
    sDInfo.client_data = &sErrorStruct;
    jpeg_create_decompress(&sDInfo);
    bHasDoneJpegCreateDecompress = true;
    if (!MemLimitLeftAlone() && sDInfo.mem->max_memory_to_use < JPEG_MIN_MEMORY_LIMIT)
        sDInfo.mem->max_memory_to_use = JPEG_MIN_MEMORY_LIMIT;
    for (int i = 0; i < 4; i++)
        InstallDefaultTables(i);
    VUQFSeekL(m_fpImage, nSubfileOffset, SEEK_SET);
    jpeg_vuqio_src(&sDInfo, m_fpImage);
    jpeg_read_header(&sDInfo, TRUE);
    return true;
}

namespace
{

/* Parses the name of the open request: subfile offset, default-table level
 * and real file name. False after a report. */
bool ParseSubfileName(const char *pszFilename, uint64_t &nOffset, int &nQLevel,
                      bool &bIsSubfile, QOXString &osRealFilename)
{
    nOffset = 0;
    nQLevel = 0;
    bIsSubfile = false;
    osRealFilename = pszFilename;
    if (!STARTS_WITH_CI(pszFilename, "JPEG_SUBFILE:"))
        return true;

    bool bQForm = STARTS_WITH_CI(pszFilename, "JPEG_SUBFILE:Q");
    const char *pszAfter = pszFilename + strlen(bQForm ? "JPEG_SUBFILE:Q"
                                                       : "JPEG_SUBFILE:");
    QOXStringList aosTokens(QSLTokenizeString2(pszAfter, ",", 0), TRUE);
    if (aosTokens.size() < (bQForm ? 3 : 2))
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Corrupt subfile definition: %s", pszFilename);
        return false;
    }
    int iTok = 0;
    if (bQForm)
        nQLevel = atoi(aosTokens[iTok++]);
    nOffset = QOXScanUIntBig(aosTokens[iTok], static_cast<int>(strlen(aosTokens[iTok])));
    iTok++;
    const uint64_t nSize = QOXScanUIntBig(
        aosTokens[iTok], static_cast<int>(strlen(aosTokens[iTok])));

    const char *pszReal = strchr(pszFilename, ',');
    for (int i = 0; pszReal != nullptr && i < (bQForm ? 2 : 1); i++)
        pszReal = strchr(pszReal + 1, ',');
    if (pszReal == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Could not find filename in subfile definition.");
        return false;
    }
    osRealFilename = pszReal + 1;
    QOXDebug("JPG", "real_filename %s, offset=%llu"
                    ", size=%llu\n",
             osRealFilename.c_str(), static_cast<unsigned long long>(nOffset),
             static_cast<unsigned long long>(nSize));
    bIsSubfile = true;
    return true;
}

}  // namespace

JPGDatasetCommon *JPGDataset::Open(JpegOpenRequest *psArgs)
{
    uint64_t nOffset = 0;
    int nQLevelIn = 0;
    bool bIsSubfileIn = false;
    char *pszRealFilename = nullptr;
    {
        QOXString osReal;
        if (!ParseSubfileName(psArgs->pszFilename, nOffset, nQLevelIn,
                              bIsSubfileIn, osReal))
        {
            if (psArgs->fpLin != nullptr)
            {
                VUQFCloseL(psArgs->fpLin);
                psArgs->fpLin = nullptr;
            }
            return nullptr;
        }
        pszRealFilename = QOXStrdup(osReal.c_str());
    }

    VUQLFILE *fpImage = psArgs->fpLin;
    psArgs->fpLin = nullptr;
    if (fpImage == nullptr)
    {
        fpImage = VUQFOpenL(pszRealFilename, "rb");
        if (fpImage == nullptr)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "VUQFOpenL(%s) failed unexpectedly in jpgdataset",
                     pszRealFilename);
            VUQFree(pszRealFilename);
            return nullptr;
        }
    }

    JPGDataset *poDS = new JPGDataset();
    poDS->nQLevel = nQLevelIn;
    poDS->m_fpImage = fpImage;
    poDS->nSubfileOffset = nOffset;
    poDS->bIsSubfile = bIsSubfileIn;
    poDS->eAccess = VA_ReadOnly;
    VUQFSeekL(fpImage, nOffset, SEEK_SET);

    if (setjmp(poDS->sErrorStruct.setjmp_buffer))
    {
        poDS->EndDecoding();
        delete poDS;
        VUQFree(pszRealFilename);
        return nullptr;
    }
    poDS->ReadHeaderUnderGuard();

    if (poDS->sDInfo.data_precision != 8 && poDS->sDInfo.data_precision != 12)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "VOXA JPEG Driver doesn't support files with precision of "
                 "other than 8 or 12 bits.");
        poDS->EndDecoding();
        delete poDS;
        VUQFree(pszRealFilename);
        return nullptr;
    }

    poDS->nScaleFactor = psArgs->nScaleFactor;
    poDS->ApplyScaleFactor();
    const int nSF = poDS->nScaleFactor;
    poDS->nRasterXSize =
        static_cast<int>((poDS->sDInfo.image_width + nSF - 1) / nSF);
    poDS->nRasterYSize =
        static_cast<int>((poDS->sDInfo.image_height + nSF - 1) / nSF);

    poDS->sDInfo.out_color_space = poDS->sDInfo.jpeg_color_space;
    poDS->eGDALColorSpace = poDS->sDInfo.jpeg_color_space;
    const bool bToRGB =
        QOXTestBool(QOXGetConfigOption("VOXA_JPEG_TO_RGB", "YES"));
    const bool b8Bit = poDS->sDInfo.data_precision == 8;
    const char *pszSourceCS = nullptr;
    switch (poDS->sDInfo.jpeg_color_space)
    {
        case JCS_GRAYSCALE:
            poDS->nBands = 1;
            break;
        case JCS_RGB:
            poDS->nBands = 3;
            break;
        case JCS_YCbCr:
            poDS->nBands = 3;
            if (bToRGB)
            {
                poDS->sDInfo.out_color_space = JCS_RGB;
                poDS->eGDALColorSpace = JCS_RGB;
                pszSourceCS = "YCbCr";
            }
            break;
        case JCS_CMYK:
            if (b8Bit && bToRGB)
            {
                poDS->eGDALColorSpace = JCS_RGB;
                poDS->nBands = 3;
                pszSourceCS = "CMYK";
            }
            else
                poDS->nBands = 4;
            break;
        case JCS_YCCK:
            if (b8Bit && bToRGB)
            {
                poDS->eGDALColorSpace = JCS_RGB;
                poDS->nBands = 3;
                poDS->sDInfo.out_color_space = JCS_CMYK;
                pszSourceCS = "YCbCrK";
            }
            else
                poDS->nBands = 4;
            break;
        default:
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unrecognized jpeg_color_space value of %d.\n",
                     poDS->sDInfo.jpeg_color_space);
            poDS->EndDecoding();
            delete poDS;
            VUQFree(pszRealFilename);
            return nullptr;
    }
    /* Everything below is free of library calls. */
    const int nBandsToCreate = poDS->nBands;
    poDS->nBands = 0;
    for (int iBand = 0; iBand < nBandsToCreate; iBand++)
        poDS->SetBand(iBand + 1, JPGCreateBand(poDS, iBand + 1));

    const int nSavedPamFlags = poDS->nPamFlags;
    if (pszSourceCS != nullptr)
        poDS->VOXAPamDataset::SetMetadataItem("SOURCE_COLOR_SPACE",
                                              pszSourceCS, "IMAGE_STRUCTURE");
    if (poDS->nBands > 1)
    {
        poDS->VOXAPamDataset::SetMetadataItem("INTERLEAVE", "PIXEL",
                                              "IMAGE_STRUCTURE");
        poDS->VOXAPamDataset::SetMetadataItem("COMPRESSION", "JPEG",
                                              "IMAGE_STRUCTURE");
    }
    poDS->nPamFlags = nSavedPamFlags;

    poDS->SetDescription(psArgs->pszFilename);

    if (psArgs->nScaleFactor == 1 && psArgs->bDoPAMInitialize)
    {
        if (!bIsSubfileIn)
            poDS->TryLoadXML(psArgs->papszSiblingFiles);
        else
            poDS->nPamFlags |= PAM_FLAG_NO_SAVE;
        poDS->oOvManager.Initialize(poDS, pszRealFilename,
                                    psArgs->papszSiblingFiles);
        if (!psArgs->bUseInternalOverviews)
            poDS->bHasInitInternalOverviews = true;
        if (STARTS_WITH(pszRealFilename, "/vuqmem/http_"))
            poDS->BuildImplicitOverviews();
    }
    else
    {
        poDS->nPamFlags |= PAM_FLAG_NO_SAVE;
    }
    VUQFree(pszRealFilename);
    return poDS;
}

/* ------------------------------------------------------------------------ */
/*      Decoder life cycle                                                  */
/* ------------------------------------------------------------------------ */

void JPGDataset::OnScanProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto *psCtx = static_cast<JpegErrorContext *>(cinfo->client_data);
    const int scan_no =
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scan_no >= psCtx->nMaxScans)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Scan number %d exceeds maximum scans (%d)", scan_no,
                 psCtx->nMaxScans);
        longjmp(psCtx->setjmp_buffer, 1);
    }
}

QOXErr JPGDataset::StartDecompress()
{
    if (jpeg_has_multiple_scans(&sDInfo))
    {
        /* The whole-image coefficient buffers of a multi-scan stream. */
        vuq_l_offset nRequiredMemory = 1024 * 1024;
        for (int ci = 0; ci < sDInfo.num_components; ci++)
        {
            const jpeg_component_info *compptr = &(sDInfo.comp_info[ci]);
            if (compptr->h_samp_factor <= 0 || compptr->v_samp_factor <= 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Invalid sampling factor(s)");
                return QE_Failure;
            }
            const vuq_l_offset nW =
                (static_cast<vuq_l_offset>(compptr->width_in_blocks) +
                 compptr->h_samp_factor - 1) /
                compptr->h_samp_factor;
            const vuq_l_offset nH =
                (static_cast<vuq_l_offset>(compptr->height_in_blocks) +
                 compptr->v_samp_factor - 1) /
                compptr->v_samp_factor;
            nRequiredMemory += nW * nH * static_cast<vuq_l_offset>(sizeof(JBLOCK));
        }

        if (nRequiredMemory > 10 * 1024 * 1024 && ppoActiveDS &&
            *ppoActiveDS != this)
        {
            if (*ppoActiveDS != nullptr)
                (*ppoActiveDS)->EndDecoding();
            *ppoActiveDS = this;
        }

        if (sDInfo.mem->max_memory_to_use > 0 &&
            nRequiredMemory >
                static_cast<vuq_l_offset>(sDInfo.mem->max_memory_to_use) &&
            QOXGetConfigOption("VOXA_ALLOW_LARGE_LIBJPEG_MEM_ALLOC", nullptr) ==
                nullptr)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Reading this image would require libjpeg to allocate "
                     "at least %llu bytes. "
                     "This is disabled since above the %llu"
                     " threshold. "
                     "You may override this restriction by defining the "
                     "VOXA_ALLOW_LARGE_LIBJPEG_MEM_ALLOC environment variable, "
                     "or setting the JPEGMEM environment variable to a value "
                     "greater or equal to '%lluM'",
                     static_cast<unsigned long long>(nRequiredMemory),
                     static_cast<unsigned long long>(sDInfo.mem->max_memory_to_use),
                     static_cast<unsigned long long>((nRequiredMemory + 1000000 - 1) /
                                           1000000));
            return QE_Failure;
        }
    }

    sJProgress.progress_monitor = JPGDataset::OnScanProgress;
    sDInfo.progress = &sJProgress;
    if (setjmp(sErrorStruct.setjmp_buffer))
        return QE_Failure;
    jpeg_start_decompress(&sDInfo);
    bHasDoneJpegStartDecompress = true;

    /* Lines are decoded into buffers sized from the raster. */
    if (static_cast<int>(sDInfo.output_width) != nRasterXSize ||
        sDInfo.output_components > ComponentsOf(sDInfo.out_color_space) ||
        ComponentsOf(sDInfo.out_color_space) == 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unexpected image dimension (%d x %d), where as (%d x %d) "
                 "was expected",
                 static_cast<int>(sDInfo.output_width),
                 static_cast<int>(sDInfo.output_height), nRasterXSize,
                 nRasterYSize);
        EndDecoding();
        return QE_Failure;
    }
    return QE_None;
}

void JPGDataset::EndDecoding()
{
    if (bHasDoneJpegStartDecompress)
    {
        jpeg_abort_decompress(&sDInfo);
        bHasDoneJpegStartDecompress = false;
    }
    if (bHasDoneJpegCreateDecompress)
    {
        jpeg_destroy_decompress(&sDInfo);
        bHasDoneJpegCreateDecompress = false;
    }
    nLoadedScanline = INT_MAX;
    if (ppoActiveDS)
        *ppoActiveDS = nullptr;
}

QOXErr JPGDataset::RestartDecoding()
{
    if (ppoActiveDS && *ppoActiveDS != this && *ppoActiveDS != nullptr)
        (*ppoActiveDS)->EndDecoding();

    const J_COLOR_SPACE colorSpace = sDInfo.out_color_space;
    const J_COLOR_SPACE jpegColorSpace = sDInfo.jpeg_color_space;

    if (setjmp(sErrorStruct.setjmp_buffer))
        return QE_Failure;
    EndDecoding();
    ReadHeaderUnderGuard();

    sDInfo.out_color_space = colorSpace;
    nLoadedScanline = -1;
    ApplyScaleFactor();

    const int nSF = nScaleFactor;
    const int nNewXSize = static_cast<int>((sDInfo.image_width + nSF - 1) / nSF);
    const int nNewYSize =
        static_cast<int>((sDInfo.image_height + nSF - 1) / nSF);
    if (nNewXSize != nRasterXSize || nNewYSize != nRasterYSize)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unexpected image dimension (%d x %d), where as (%d x %d) "
                 "was expected",
                 nNewXSize, nNewYSize, nRasterXSize, nRasterYSize);
        /* Not started, and not left for a start either: every later read
         * comes back here and fails the same way. */
        EndDecoding();
        return QE_Failure;
    }
    if (sDInfo.jpeg_color_space != jpegColorSpace)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unexpected jpeg color space : %d",
                 sDInfo.jpeg_color_space);
        EndDecoding();
        return QE_Failure;
    }
    if (StartDecompress() != QE_None)
        return QE_Failure;
    if (ppoActiveDS)
        *ppoActiveDS = this;
    return QE_None;
}

QOXErr JPGDataset::ReadScanline(int iLine, uint8_t *outBuffer)
{
    if (nLoadedScanline == iLine)
        return QE_None;

    if (!bHasDoneJpegCreateDecompress && RestartDecoding() != QE_None)
        return QE_Failure;

    if (!bHasDoneJpegStartDecompress && StartDecompress() != QE_None)
        return QE_Failure;

    if (outBuffer == nullptr && m_pabyScanline == nullptr)
    {
        const int nJPEGBands = ComponentsOf(sDInfo.out_color_space);
        m_pabyScanline = static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(
            static_cast<size_t>(nJPEGBands) * nRasterXSize * 2));
        if (m_pabyScanline == nullptr)
            return QE_Failure;
    }

    if (iLine < nLoadedScanline)
    {
        if (RestartDecoding() != QE_None)
            return QE_Failure;
    }

    if (setjmp(sErrorStruct.setjmp_buffer))
        return QE_Failure;
    while (nLoadedScanline < iLine)
    {
        JSAMPLE *ppSamples = reinterpret_cast<JSAMPLE *>(
            outBuffer ? outBuffer : m_pabyScanline);
        jpeg_read_scanlines(&sDInfo, &ppSamples, 1);
        if (sErrorStruct.bNonFatalErrorEncountered)
        {
            sErrorStruct.bNonFatalErrorEncountered = 0;
            return QE_Failure;
        }
        nLoadedScanline++;
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Bands                                                               */
/* ------------------------------------------------------------------------ */

JPGRasterBand::JPGRasterBand(JPGDatasetCommon *poDSIn, int nBandIn)
    : poGDS(poDSIn)
{
    poDS = poDSIn;
    nBand = nBandIn;
    eDataType = poDSIn->GetSamplePrecision() == 12 ? VDT_UInt16 : VDT_Byte;
    nBlockXSize = poDSIn->nRasterXSize;
    nBlockYSize = 1;
    VOXAMajorObject::SetMetadataItem("COMPRESSION", "JPEG", "IMAGE_STRUCTURE");
}

VOXARasterBand *JPGCreateBand(JPGDatasetCommon *poDS, int nBand)
{
    return new JPGRasterBand(poDS, nBand);
}

QOXErr JPGRasterBand::IReadBlock(int /*nBlockXOff*/, int nBlockYOff,
                                 void *pImage)
{
    const int nXSize = GetXSize();
    const int nWordSize = VOXAGetDataTypeSizeBytes(eDataType);
    if (poGDS->m_fpImage == nullptr)
    {
        memset(pImage, 0, static_cast<size_t>(nXSize) * nWordSize);
        return QE_None;
    }

    const QOXErr eErr = poGDS->ReadScanline(nBlockYOff);
    if (eErr != QE_None)
        return eErr;

    const uint8_t *pabyScan = poGDS->m_pabyScanline;
    if (poGDS->GetRasterCount() == 1)
    {
        memcpy(pImage, pabyScan, static_cast<size_t>(nXSize) * nWordSize);
    }
    else if (poGDS->eGDALColorSpace == JCS_RGB &&
             poGDS->GetDecodedColorSpace() == JCS_CMYK &&
             eDataType == VDT_Byte)
    {
        uint8_t *const pbyImage = static_cast<uint8_t *>(pImage);
        for (int i = 0; i < nXSize; i++)
        {
            const int C = pabyScan[i * 4 + 0];
            const int M = pabyScan[i * 4 + 1];
            const int Y = pabyScan[i * 4 + 2];
            const int K = pabyScan[i * 4 + 3];
            if (nBand == 1)
                pbyImage[i] = static_cast<uint8_t>((C * K) / 255);
            else if (nBand == 2)
                pbyImage[i] = static_cast<uint8_t>((M * K) / 255);
            else
                pbyImage[i] = static_cast<uint8_t>((Y * K) / 255);
        }
    }
    else
    {
        const int nBands = poGDS->GetRasterCount();
        VOXACopyWords(pabyScan + (nBand - 1) * nWordSize, eDataType,
                      nWordSize * nBands, pImage, eDataType, nWordSize,
                      nXSize);
    }

    /* Every band of the line while it is at hand. */
    if (nBand == 1)
    {
        for (int iBand = 2; iBand <= poGDS->GetRasterCount(); iBand++)
        {
            VOXARasterBlock *poBlock =
                poGDS->GetRasterBand(iBand)->GetLockedBlockRef(0, nBlockYOff);
            if (poBlock != nullptr)
                poBlock->DropLock();
        }
    }
    return QE_None;
}

VOXAColorInterp JPGRasterBand::GetColorInterpretation()
{
    switch (poGDS->eGDALColorSpace)
    {
        case JCS_GRAYSCALE:
            return VCI_GrayIndex;
        case JCS_RGB:
            if (nBand == 1)
                return VCI_RedBand;
            if (nBand == 2)
                return VCI_GreenBand;
            return VCI_BlueBand;
        case JCS_CMYK:
            if (nBand == 1)
                return VCI_CyanBand;
            if (nBand == 2)
                return VCI_MagentaBand;
            if (nBand == 3)
                return VCI_YellowBand;
            return VCI_BlackBand;
        case JCS_YCbCr:
        case JCS_YCCK:
            if (nBand == 1)
                return VCI_YCbCr_YBand;
            if (nBand == 2)
                return VCI_YCbCr_CbBand;
            if (nBand == 3)
                return VCI_YCbCr_CrBand;
            return VCI_BlackBand;
        default:
            return VCI_Undefined;
    }
}

/* ------------------------------------------------------------------------ */
/*      Whole-image RGB reads                                               */
/* ------------------------------------------------------------------------ */

QOXErr JPGDatasetCommon::IRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int64_t nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, VOXARasterIOExtraArg *psExtraArg)
{
    if (panBandMap == nullptr)
        return QE_Failure;

    if (eRWFlag == VF_Read && nBandCount == 3 && nBands == 3 && nXOff == 0 &&
        nYOff == 0 && nXSize == nBufXSize && nYSize == nBufYSize &&
        nXSize == nRasterXSize && nYSize == nRasterYSize &&
        eBufType == VDT_Byte && GetSamplePrecision() != 12 &&
        pData != nullptr && m_fpImage != nullptr && panBandMap[0] == 1 &&
        panBandMap[1] == 2 && panBandMap[2] == 3 &&
        GetDecodedColorSpace() != JCS_CMYK &&
        GetDecodedColorSpace() != JCS_YCCK)
    {
        RestartDecoding();
        uint8_t *const pabyData = static_cast<uint8_t *>(pData);
        if (nBandSpace == 1)
        {
            for (int y = 0; y < nYSize; ++y)
            {
                if (nPixelSpace == 3)
                {
                    const QOXErr eErr =
                        ReadScanline(y, pabyData + y * nLineSpace);
                    if (eErr != QE_None)
                        return eErr;
                }
                else
                {
                    const QOXErr eErr = ReadScanline(y);
                    if (eErr != QE_None)
                        return eErr;
                    for (int x = 0; x < nXSize; ++x)
                        memcpy(pabyData + y * nLineSpace + x * nPixelSpace,
                               m_pabyScanline + x * 3, 3);
                }
            }
            /* The scan-line buffer does not hold the last line. */
            nLoadedScanline = nRasterYSize;
        }
        else
        {
            for (int y = 0; y < nYSize; ++y)
            {
                const QOXErr eErr = ReadScanline(y);
                if (eErr != QE_None)
                    return eErr;
                for (int x = 0; x < nXSize; ++x)
                {
                    for (int b = 0; b < 3; ++b)
                        pabyData[y * nLineSpace + x * nPixelSpace +
                                 b * nBandSpace] = m_pabyScanline[x * 3 + b];
                }
            }
        }
        return QE_None;
    }

    return VOXADataset::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                  nBufXSize, nBufYSize, eBufType, nBandCount,
                                  panBandMap, nPixelSpace, nLineSpace,
                                  nBandSpace, psExtraArg);
}

/* ------------------------------------------------------------------------ */
/*      Implicit overviews                                                  */
/* ------------------------------------------------------------------------ */

int JPGRasterBand::GetOverviewCount()
{
    if (!poGDS->AreOverviewsEnabled())
        return 0;
    poGDS->BuildImplicitOverviews();
    if (poGDS->nInternalOverviewsCurrent == 0)
        return VOXAPamRasterBand::GetOverviewCount();
    return poGDS->nInternalOverviewsCurrent;
}

VOXARasterBand *JPGRasterBand::GetOverview(int i)
{
    if (i < 0 || !poGDS->AreOverviewsEnabled())
        return nullptr;
    poGDS->BuildImplicitOverviews();
    if (poGDS->nInternalOverviewsCurrent == 0)
        return VOXAPamRasterBand::GetOverview(i);
    if (i >= poGDS->nInternalOverviewsCurrent)
        return nullptr;
    return poGDS->papoInternalOverviews[i]->GetRasterBand(nBand);
}

void JPGDatasetCommon::BuildImplicitOverviews()
{
    if (bHasInitInternalOverviews)
        return;
    bHasInitInternalOverviews = true;
    if (nScaleFactor != 1)
        return;

    /* External overviews win. */
    if (GetRasterBand(1)->VOXARasterBand::GetOverviewCount() > 0)
        return;

    VOXADataset *poEXIFOverview = nullptr;
    if (nRasterXSize > 512 || nRasterYSize > 512)
    {
        const vuq_l_offset nCurOffset = VUQFTellL(m_fpImage);
        poEXIFOverview = OpenExifThumbnail();
        if (poEXIFOverview != nullptr)
        {
            if (poEXIFOverview->GetRasterCount() != nBands ||
                poEXIFOverview->GetRasterXSize() >= nRasterXSize ||
                poEXIFOverview->GetRasterYSize() >= nRasterYSize)
            {
                VOXAClose(poEXIFOverview);
                poEXIFOverview = nullptr;
            }
            else
            {
                QOXDebug("JPEG", "EXIF overview (%d x %d) detected",
                         poEXIFOverview->GetRasterXSize(),
                         poEXIFOverview->GetRasterYSize());
            }
        }
        VUQFSeekL(m_fpImage, nCurOffset, SEEK_SET);
    }

    int nImplicitOverviews = 0;
    if (QOXTestBool(
            QOXGetConfigOption("JPEG_FORCE_INTERNAL_OVERVIEWS", "NO")))
        nImplicitOverviews = 3;
    else
    {
        for (int i = 2; i >= 0; i--)
        {
            if (nRasterXSize >= (256 << i) || nRasterYSize >= (256 << i))
            {
                nImplicitOverviews = i + 1;
                break;
            }
        }
    }

    if (nImplicitOverviews == 0)
    {
        if (poEXIFOverview != nullptr)
        {
            papoInternalOverviews = static_cast<VOXADataset **>(
                VUQMalloc(sizeof(VOXADataset *)));
            papoInternalOverviews[0] = poEXIFOverview;
            nInternalOverviewsCurrent = 1;
            nInternalOverviewsToFree = 1;
        }
        return;
    }

    ppoActiveDS = &poActiveDS;
    papoInternalOverviews = static_cast<VOXADataset **>(
        VUQMalloc((nImplicitOverviews + 1) * sizeof(VOXADataset *)));
    for (int i = 0; i < nImplicitOverviews; i++)
    {
        if (poEXIFOverview != nullptr &&
            poEXIFOverview->GetRasterXSize() >= nRasterXSize >> (i + 1))
            break;
        JpegOpenRequest sArgs;
        sArgs.pszFilename = GetDescription();
        sArgs.nScaleFactor = 1 << (i + 1);
        JPGDatasetCommon *poImplicitOverview = JPGDataset::Open(&sArgs);
        if (poImplicitOverview == nullptr)
            break;
        poImplicitOverview->ppoActiveDS = &poActiveDS;
        papoInternalOverviews[nInternalOverviewsCurrent] = poImplicitOverview;
        nInternalOverviewsCurrent++;
        nInternalOverviewsToFree++;
    }
    if (poEXIFOverview != nullptr)
    {
        papoInternalOverviews[nInternalOverviewsCurrent] = poEXIFOverview;
        nInternalOverviewsCurrent++;
        nInternalOverviewsToFree++;
    }
}

QOXErr JPGDatasetCommon::IBuildOverviews(const char *pszResampling,
                                         int nOverviewsListCount,
                                         const int *panOverviewList,
                                         int nListBands, const int *panBandList,
                                         VOXAProgressCallback pfnProgress,
                                         void *pProgressData)
{
    bHasInitInternalOverviews = true;
    nInternalOverviewsCurrent = 0;
    return VOXAPamDataset::IBuildOverviews(
        pszResampling, nOverviewsListCount, panOverviewList, nListBands,
        panBandList, pfnProgress, pProgressData);
}

namespace
{

uint16_t ReadU16(const uint8_t *p, bool bSwap)
{
    return bSwap ? static_cast<uint16_t>((p[0] << 8) | p[1])
                 : static_cast<uint16_t>((p[1] << 8) | p[0]);
}

uint32_t ReadU32(const uint8_t *p, bool bSwap)
{
    return bSwap ? (static_cast<uint32_t>(p[0]) << 24) |
                       (static_cast<uint32_t>(p[1]) << 16) |
                       (static_cast<uint32_t>(p[2]) << 8) | p[3]
                 : (static_cast<uint32_t>(p[3]) << 24) |
                       (static_cast<uint32_t>(p[2]) << 16) |
                       (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

}  // namespace

VOXADataset *JPGDatasetCommon::OpenExifThumbnail()
{
    if (!LocateExifHeader(m_fpImage))
        return nullptr;

    const bool bSwap = bSwabflag;
    const vuq_l_offset nIFDPos =
        static_cast<vuq_l_offset>(nTIFFHEADER) + nTiffDirStart;
    uint8_t abyCount[2] = {};
    if (nIFDPos > static_cast<vuq_l_offset>(INT_MAX) ||
        VUQFSeekL(m_fpImage, nIFDPos, SEEK_SET) != 0 ||
        VUQFReadL(abyCount, 1, 2, m_fpImage) != 2)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Error reading EXIF Directory count at %llu",
                 static_cast<unsigned long long>(nIFDPos));
        return nullptr;
    }
    int nEntryCount = ReadU16(abyCount, bSwap);
    if (nEntryCount >= 126)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Ignoring EXIF directory with unlikely entry count (%d).",
                 nEntryCount);
        return nullptr;
    }

    uint8_t abyNext[4] = {};
    if (VUQFSeekL(m_fpImage, nIFDPos + 2 + nEntryCount * 12, SEEK_SET) != 0 ||
        VUQFReadL(abyNext, 1, 4, m_fpImage) != 4)
        return nullptr;
    const uint32_t nNextDirOff = ReadU32(abyNext, bSwap);
    if (nNextDirOff == 0 ||
        nNextDirOff > UINT_MAX - static_cast<uint32_t>(nTIFFHEADER))
        return nullptr;

    if (VUQFSeekL(m_fpImage, static_cast<vuq_l_offset>(nTIFFHEADER) + nNextDirOff,
                  SEEK_SET) != 0 ||
        VUQFReadL(abyCount, 1, 2, m_fpImage) != 2)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Error reading IFD1 Directory count at %d.",
                 static_cast<int>(nTIFFHEADER + nNextDirOff));
        return nullptr;
    }
    nEntryCount = ReadU16(abyCount, bSwap);
    if (nEntryCount >= 126)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Ignoring IFD1 directory with unlikely entry count (%d).",
                 nEntryCount);
        return nullptr;
    }

    int nImageWidth = 0;
    int nImageHeight = 0;
    int nJpegIFOffset = 0;
    int nJpegIFByteCount = 0;
    int nCompression = 6;
    for (int i = 0; i < nEntryCount; i++)
    {
        uint8_t abyEntry[12] = {};
        if (VUQFReadL(abyEntry, 1, 12, m_fpImage) != 12)
        {
            QOXError(QE_Warning, QOXE_Generic, "Cannot read entry %d of IFD1",
                     i);
            return nullptr;
        }
        const int nTag = ReadU16(abyEntry, bSwap);
        const int nType = ReadU16(abyEntry + 2, bSwap);
        const uint32_t nCount = ReadU32(abyEntry + 4, bSwap);
        if ((nType != 3 && nType != 4) || nCount != 1)
            continue;
        const int nVal = nType == 3
                             ? ReadU16(abyEntry + 8, bSwap)
                             : static_cast<int>(ReadU32(abyEntry + 8, bSwap));
        switch (nTag)
        {
            case 256:
                nImageWidth = nVal;
                break;
            case 257:
                nImageHeight = nVal;
                break;
            case 259:
                nCompression = nVal;
                break;
            case 513:
                nJpegIFOffset = nVal;
                break;
            case 514:
                nJpegIFByteCount = nVal;
                break;
            default:
                break;
        }
    }
    if (nEntryCount > 0 && nCompression != 6)
        return nullptr;
    if (nImageWidth >= nRasterXSize || nImageHeight >= nRasterYSize ||
        nJpegIFOffset == 0 ||
        static_cast<uint32_t>(nJpegIFOffset) >
            UINT_MAX - static_cast<uint32_t>(nTIFFHEADER) ||
        nJpegIFByteCount <= 0)
        return nullptr;

    const QOXString osSubfile(QOXSPrintf(
        "JPEG_SUBFILE:%u,%d,%s",
        static_cast<unsigned>(nJpegIFOffset) + static_cast<unsigned>(nTIFFHEADER),
        nJpegIFByteCount, GetDescription()));
    JpegOpenRequest sArgs;
    sArgs.pszFilename = osSubfile.c_str();
    return JPGDataset::Open(&sArgs);
}

/* ------------------------------------------------------------------------ */
/*      Validity mask appendix                                              */
/* ------------------------------------------------------------------------ */

VOXARasterBand *JPGRasterBand::GetMaskBand()
{
    if (poGDS->nScaleFactor > 1 || poGDS->m_fpImage == nullptr)
        return VOXAPamRasterBand::GetMaskBand();

    if (!poGDS->bHasCheckedForMask)
    {
        if (QOXTestBool(QOXGetConfigOption("JPEG_READ_MASK", "YES")))
            poGDS->LocateMaskAppendix();
        poGDS->bHasCheckedForMask = true;
    }
    if (poGDS->pabyCMask)
    {
        if (poGDS->poMaskBand == nullptr)
            poGDS->poMaskBand = new JPGMaskBand(poGDS);
        return poGDS->poMaskBand;
    }
    return VOXAPamRasterBand::GetMaskBand();
}

int JPGRasterBand::GetMaskFlags()
{
    if (poGDS->nScaleFactor > 1 || poGDS->m_fpImage == nullptr)
        return VOXAPamRasterBand::GetMaskFlags();
    GetMaskBand();
    if (poGDS->poMaskBand != nullptr)
        return VMF_PER_DATASET;
    return VOXAPamRasterBand::GetMaskFlags();
}

void JPGDatasetCommon::LocateMaskAppendix()
{
    const vuq_l_offset nCurOffset = VUQFTellL(m_fpImage);
    VUQFSeekL(m_fpImage, 0, SEEK_END);
    const vuq_l_offset nFileSize = VUQFTellL(m_fpImage);
    uint8_t abyTrailer[4] = {};
    if (nFileSize >= 4 && VUQFSeekL(m_fpImage, nFileSize - 4, SEEK_SET) == 0 &&
        VUQFReadL(abyTrailer, 1, 4, m_fpImage) == 4)
    {
        const vuq_l_offset nImageSize = ReadU32(abyTrailer, false);
        uint8_t abyEOI[2] = {};
        if (nImageSize >= 2 && nImageSize >= nFileSize / 2 &&
            nImageSize <= nFileSize - 4 &&
            VUQFSeekL(m_fpImage, nImageSize - 2, SEEK_SET) == 0 &&
            VUQFReadL(abyEOI, 1, 2, m_fpImage) == 2 && abyEOI[0] == 0xff &&
            abyEOI[1] == 0xd9)
        {
            const vuq_l_offset nCSize = nFileSize - nImageSize - 4;
            if (nCSize > 0 && nCSize < static_cast<vuq_l_offset>(INT_MAX))
            {
                pabyCMask = static_cast<uint8_t *>(
                    VUQ_MALLOC_VERBOSE(static_cast<size_t>(nCSize)));
                if (pabyCMask != nullptr)
                {
                    nCMaskSize = static_cast<int>(nCSize);
                    if (VUQFSeekL(m_fpImage, nImageSize, SEEK_SET) != 0 ||
                        VUQFReadL(pabyCMask, 1, static_cast<size_t>(nCSize),
                                  m_fpImage) != static_cast<size_t>(nCSize))
                    {
                        VUQFree(pabyCMask);
                        pabyCMask = nullptr;
                        nCMaskSize = 0;
                    }
                    else
                    {
                        QOXDebug("JPEG", "Got %d byte compressed bitmask.",
                                 nCMaskSize);
                    }
                }
            }
        }
    }
    VUQFSeekL(m_fpImage, nCurOffset, SEEK_SET);
}

void JPGDatasetCommon::InflateMask()
{
    if (pabyBitMask != nullptr || pabyCMask == nullptr)
        return;

    const size_t nBufSize = static_cast<size_t>(nRasterYSize) *
                            static_cast<size_t>((nRasterXSize + 7) / 8);
    /* Zeroed: bytes the stream does not cover read as invalid pixels. */
    pabyBitMask = static_cast<uint8_t *>(VUQ_CALLOC_VERBOSE(1, nBufSize));
    if (pabyBitMask == nullptr)
    {
        VUQFree(pabyCMask);
        pabyCMask = nullptr;
        return;
    }
    size_t nOut = 0;
    if (QOXZLibInflate(pabyCMask, static_cast<size_t>(nCMaskSize), pabyBitMask,
                       nBufSize, &nOut) == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failure decoding JPEG validity bitmask.");
        VUQFree(pabyCMask);
        pabyCMask = nullptr;
        VUQFree(pabyBitMask);
        pabyBitMask = nullptr;
        return;
    }

    const char *pszJPEGMaskBitOrder =
        QOXGetConfigOption("JPEG_MASK_BIT_ORDER", "AUTO");
    if (EQUAL(pszJPEGMaskBitOrder, "LSB"))
        bMaskLSBOrder = true;
    else if (EQUAL(pszJPEGMaskBitOrder, "MSB"))
        bMaskLSBOrder = false;
    else if (nRasterXSize > 8 && nRasterYSize > 1)
    {
        /* Only one restrictive MSB pattern is recognised: every row the
         * same, one run of each value, the change not on a byte boundary. */
        int nPrevValBit = 0;
        int nChangedValBit = 0;
        int i = 0;
        for (; i < nRasterXSize; i++)
        {
            const int nValBit =
                JPEGMaskBit(pabyBitMask, static_cast<size_t>(i), false) ? 1 : 0;
            if (i == 0)
                nPrevValBit = nValBit;
            else if (nValBit != nPrevValBit)
            {
                nPrevValBit = nValBit;
                nChangedValBit++;
                if (nChangedValBit == 1)
                {
                    const bool bValChangedOnByteBoundary = (i % 8) == 0;
                    if (bValChangedOnByteBoundary && (nRasterXSize % 8) == 0)
                        break;
                }
                else
                    break;
            }
            const int iNextLineBit = i + nRasterXSize;
            const int nNextLineValBit =
                JPEGMaskBit(pabyBitMask, static_cast<size_t>(iNextLineBit),
                            false)
                    ? 1
                    : 0;
            if (nValBit != nNextLineValBit)
                break;
        }
        if (i == nRasterXSize && nChangedValBit == 1)
        {
            QOXDebug("JPEG",
                     "Bit ordering in mask is guessed to be msb (unusual)");
            bMaskLSBOrder = false;
        }
        else
            bMaskLSBOrder = true;
    }
    else
        bMaskLSBOrder = true;
}

JPGMaskBand::JPGMaskBand(JPGDatasetCommon *poDSIn)
{
    poDS = poDSIn;
    nBand = 0;
    nRasterXSize = poDS->GetRasterXSize();
    nRasterYSize = poDS->GetRasterYSize();
    eDataType = VDT_Byte;
    nBlockXSize = nRasterXSize;
    nBlockYSize = 1;
}

QOXErr JPGMaskBand::IReadBlock(int /*nBlockX*/, int nBlockY, void *pImage)
{
    auto *poJDS = static_cast<JPGDatasetCommon *>(poDS);
    poJDS->InflateMask();
    if (poJDS->pabyBitMask == nullptr)
        return QE_Failure;

    uint8_t *const pbyImage = static_cast<uint8_t *>(pImage);
    const size_t iBase = static_cast<size_t>(nBlockY) * nRasterXSize;
    for (int iX = 0; iX < nRasterXSize; iX++)
        pbyImage[iX] = JPEGMaskBit(poJDS->pabyBitMask, iBase + iX,
                                   poJDS->bMaskLSBOrder)
                           ? 255
                           : 0;
    return QE_None;
}
