/*
 * jpgcodec.cpp: the half of the JPEG driver that talks to libjpeg: the
 * error manager, the dataset class that owns a decompressor (open, header,
 * start, scan-line decoding, restarts) and the copy that encodes a source.
 * It is compiled twice: here against the system's 8-bit libjpeg, and by
 * jpgcodec_12.cpp against the 12-bit build, where the class is JPGDataset12
 * and samples are 16-bit words. The 8-bit open and copy hand 12-bit streams
 * and 16-bit sources over to the 12-bit build; nothing is handed back.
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

#if BITS_IN_JSAMPLE == 12
#define JPGDataset JPGDataset12
#define JPGOpenStream JPGOpenStream12
#define JPGCreateCopy JPGCreateCopy12
#define JPGCODEC_WORK_TYPE VDT_UInt16
#else
#define JPGCODEC_WORK_TYPE VDT_Byte
#endif

class JPGDataset final : public JPGDatasetCommon
{
    JpegErrorContext sErrorStruct{};
    struct jpeg_decompress_struct sDInfo;
    struct jpeg_error_mgr sJErr;
    struct jpeg_progress_mgr sJProgress;
    int nQLevel = 0;

    QOXErr ReadScanline(int iLine, uint8_t *outBuffer) override;
    QOXErr StartDecompress();
    void EndDecoding() override;
    QOXErr RestartDecoding() override;
    int GetSamplePrecision() override
    {
        return sDInfo.data_precision;
    }
    int GetDecodedColorSpace() override
    {
        return sDInfo.out_color_space;
    }

    void InstallDefaultTables(int n);
    void ApplyScaleFactor();
    bool ReadHeaderUnderGuard();
    static void OnScanProgress(j_common_ptr cinfo);

  public:
    JPGDataset();
    ~JPGDataset() override;

    static JPGDatasetCommon *Open(JpegOpenRequest *psArgs);
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
    /** The placeholder returned when the copy is not reopened. */
    static JPGDatasetCommon *CreatePlaceholder(int nXSize, int nYSize,
                                               int nBands);
};

namespace
{

/* ------------------------------------------------------------------------ */
/*      Library errors and warnings                                         */
/* ------------------------------------------------------------------------ */

void OnLibraryFatalError(j_common_ptr cinfo)
{
    char buffer[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, buffer);
    buffer[std::min<size_t>(sizeof(buffer) - 1, 200)] = '\0';
#if BITS_IN_JSAMPLE == 8 && defined(VOXA_HAVE_JPEG12)
    /* The open routine hands such a stream to the 12-bit build. */
    if (strstr(buffer, "Unsupported JPEG data precision 12") == nullptr)
#endif
        QOXError(QE_Failure, QOXE_Generic, "libjpeg: %s", buffer);
    auto *psCtx = static_cast<JpegErrorContext *>(cinfo->client_data);
    longjmp(psCtx->setjmp_buffer, 1);
}

void OnLibraryMessage(j_common_ptr cinfo, int nLevel)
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

void InitErrorManager(struct jpeg_error_mgr *psErr, JpegErrorContext *psCtx)
{
    jpeg_std_error(psErr);
    psErr->error_exit = OnLibraryFatalError;
    psCtx->p_previous_emit_message = psErr->emit_message;
    psErr->emit_message = OnLibraryMessage;
}


constexpr long JPEG_MIN_MEMORY_LIMIT = 500L * 1024 * 1024;

#if BITS_IN_JSAMPLE == 8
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

#endif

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
/*      JPGDataset::Open                                                    */
/* ------------------------------------------------------------------------ */

void JPGDataset::InstallDefaultTables(int n)
{
#if BITS_IN_JSAMPLE == 12
    /* The level is recorded and has no effect in the 12-bit build: its
     * streams come with their tables. */
    (void)n;
#else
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
#endif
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
    InitErrorManager(&sJErr, &sErrorStruct);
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
#if BITS_IN_JSAMPLE == 8 && defined(VOXA_HAVE_JPEG12)
        if (poDS->sDInfo.data_precision == 12 && poDS->m_fpImage != nullptr)
        {
            /* The 12-bit open seeks to the subfile offset itself. */
            psArgs->fpLin = poDS->m_fpImage;
            poDS->m_fpImage = nullptr;
            delete poDS;
            VUQFree(pszRealFilename);
            return JPGOpenStream12(psArgs);
        }
#endif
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
/*      Encoding                                                            */
/* ------------------------------------------------------------------------ */

namespace
{

constexpr int ICC_SEGMENT_DATA = 65519;

/* Everything the encoding stage needs, prepared before the compressor
 * exists so that no object with a destructor lives in the frame that a
 * library error jumps back to. */
struct JpegWriteJob
{
    const char *pszFilename = nullptr;
    VOXADataset *poSrcDS = nullptr;
    QSLConstList papszOptions = nullptr;
    VOXAProgressCallback pfnProgress = nullptr;
    void *pProgressData = nullptr;
    VUQLFILE *fpImage = nullptr;
    int nQuality = 75;
    bool bAppendMask = false;
    bool bProgressive = false;
    bool bHasArithmetic = false;
    bool bArithmetic = false;
    bool bWriteRGB = false;
    const char *pszComment = nullptr;
    uint8_t *pabyEXIF = nullptr;
    uint32_t nEXIFSize = 0;
    uint8_t *pabyICC = nullptr;
    int nICCSize = 0;
    uint8_t *pabyLine = nullptr;
};

enum class WriteResult
{
    OK,
    /* A read failure or a cancellation: the output goes. */
    Failed,
    /* A library error: the output is closed and left as it is. */
    LibraryError
};

WriteResult WriteStream(JpegWriteJob *psJob, JpegErrorContext *psCtx,
                 struct jpeg_compress_struct *psCInfo,
                 struct jpeg_error_mgr *psJErr)
{
    VOXADataset *const poSrcDS = psJob->poSrcDS;
    const int nBands = poSrcDS->GetRasterCount();
    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();

    InitErrorManager(psJErr, psCtx);
    psCInfo->err = psJErr;
    psCInfo->client_data = psCtx;

    if (setjmp(psCtx->setjmp_buffer))
    {
        jpeg_destroy_compress(psCInfo);
        return WriteResult::LibraryError;
    }
    jpeg_create_compress(psCInfo);

    jpeg_vuqio_dest(psCInfo, psJob->fpImage);
    psCInfo->image_width = static_cast<JDIMENSION>(nXSize);
    psCInfo->image_height = static_cast<JDIMENSION>(nYSize);
    psCInfo->input_components = nBands;
    if (nBands == 3)
        psCInfo->in_color_space = JCS_RGB;
    else if (nBands == 1)
        psCInfo->in_color_space = JCS_GRAYSCALE;
    else
        psCInfo->in_color_space = JCS_UNKNOWN;
    jpeg_set_defaults(psCInfo);

    if (psCInfo->mem->max_memory_to_use > 0 &&
        psCInfo->mem->max_memory_to_use < 500L * 1024 * 1024 &&
        QOXGetConfigOption("JPEGMEM", nullptr) == nullptr)
        psCInfo->mem->max_memory_to_use = 500L * 1024 * 1024;

    psCInfo->data_precision = BITS_IN_JSAMPLE;
    if (psJob->bHasArithmetic)
        psCInfo->arith_code = psJob->bArithmetic ? TRUE : FALSE;
    if (!psCInfo->arith_code)
        psCInfo->optimize_coding = TRUE;

    if (nBands == 3 && psJob->bWriteRGB)
        jpeg_set_colorspace(psCInfo, JCS_RGB);

    jpeg_set_quality(psCInfo, psJob->nQuality, TRUE);
    if (psJob->bProgressive)
        jpeg_simple_progression(psCInfo);

    jpeg_start_compress(psCInfo, TRUE);

    if (psJob->pabyEXIF != nullptr)
        jpeg_write_marker(psCInfo, JPEG_APP0 + 1, psJob->pabyEXIF,
                          psJob->nEXIFSize);

    if (psJob->pszComment != nullptr)
        jpeg_write_marker(
            psCInfo, JPEG_COM,
            reinterpret_cast<const JOCTET *>(psJob->pszComment),
            static_cast<unsigned int>(strlen(psJob->pszComment)));

    if (psJob->pabyICC != nullptr && psJob->nICCSize > 0)
    {
        const int nSegments =
            (psJob->nICCSize + ICC_SEGMENT_DATA - 1) / ICC_SEGMENT_DATA;
        int nOffset = 0;
        for (int i = 1; i <= nSegments; i++)
        {
            const int nData =
                std::min(ICC_SEGMENT_DATA, psJob->nICCSize - nOffset);
            jpeg_write_m_header(psCInfo, JPEG_APP0 + 2,
                                static_cast<unsigned int>(nData + 14));
            const char *pszId = "ICC_PROFILE";
            for (int k = 0; k < 12; k++)
                jpeg_write_m_byte(psCInfo, pszId[k]);
            jpeg_write_m_byte(psCInfo, i);
            jpeg_write_m_byte(psCInfo, nSegments);
            for (int k = 0; k < nData; k++)
                jpeg_write_m_byte(psCInfo, psJob->pabyICC[nOffset + k]);
            nOffset += nData;
        }
    }

    QOXErr eErr = QE_None;
    const double dfProgressMax =
        static_cast<double>(nYSize) * (psJob->bAppendMask ? 2 : 1);
    constexpr int nWordSize = static_cast<int>(sizeof(JSAMPLE));
#if BITS_IN_JSAMPLE == 12
    bool bClipWarningDone = false;
#endif
    for (int iLine = 0; iLine < nYSize && eErr == QE_None; iLine++)
    {
        eErr = poSrcDS->RasterIO(
            VF_Read, 0, iLine, nXSize, 1, psJob->pabyLine, nXSize, 1,
            JPGCODEC_WORK_TYPE, nBands, nullptr,
            static_cast<int64_t>(nBands) * nWordSize,
            static_cast<int64_t>(nBands) * nXSize * nWordSize, nWordSize,
            nullptr);
#if BITS_IN_JSAMPLE == 12
        if (eErr == QE_None)
            JPEG12ClipSamples(reinterpret_cast<JSAMPLE *>(psJob->pabyLine),
                              static_cast<size_t>(nBands) * nXSize,
                              &bClipWarningDone);
#endif
        if (eErr == QE_None)
        {
            JSAMPLE *ppSamples = reinterpret_cast<JSAMPLE *>(psJob->pabyLine);
            jpeg_write_scanlines(psCInfo, &ppSamples, 1);
            if (psJob->pfnProgress != nullptr &&
                !psJob->pfnProgress((iLine + 1) / dfProgressMax, nullptr,
                                    psJob->pProgressData))
            {
                eErr = QE_Failure;
                QOXError(QE_Failure, QOXE_Interrupted,
                         "User terminated CreateCopy()");
            }
        }
    }

    if (eErr == QE_None)
        jpeg_finish_compress(psCInfo);
    jpeg_destroy_compress(psCInfo);
    return eErr == QE_None ? WriteResult::OK : WriteResult::Failed;
}

}  // namespace


/* ------------------------------------------------------------------------ */
/*      CreateCopy                                                          */
/* ------------------------------------------------------------------------ */

JPGDatasetCommon *JPGDataset::CreatePlaceholder(int nXSize, int nYSize,
                                                int nBandsIn)
{
    JPGDataset *poDS = new JPGDataset();
    poDS->nRasterXSize = nXSize;
    poDS->nRasterYSize = nYSize;
    for (int i = 0; i < nBandsIn; i++)
        poDS->SetBand(i + 1, JPGCreateBand(poDS, i + 1));
    poDS->nPamFlags |= PAM_FLAG_NO_SAVE;
    return poDS;
}

VOXADataset *JPGDataset::CreateCopy(const char *pszFilename,
                                    VOXADataset *poSrcDS, int bStrict,
                                    QSLConstList papszOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (!pfnProgress(0.0, nullptr, pProgressData))
        return nullptr;

    const int nBands = poSrcDS->GetRasterCount();
    if (nBands != 1 && nBands != 3 && nBands != 4)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "JPEG driver doesn't support %d bands.  Must be 1 (grey), "
                 "3 (RGB) or 4 bands (CMYK).\n",
                 nBands);
        return nullptr;
    }
    if (nBands == 1 && poSrcDS->GetRasterBand(1)->GetColorTable() != nullptr)
    {
        QOXError(bStrict ? QE_Failure : QE_Warning, QOXE_Unsupported,
                 "JPEG driver ignores color table. "
                 "The source raster band will be considered as grey level.\n"
                 "Consider using color table expansion "
                 "(-expand option in voxa_translate)");
        if (bStrict)
            return nullptr;
    }
    if (nBands == 4 &&
        poSrcDS->GetRasterBand(1)->GetColorInterpretation() != VCI_CyanBand)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "4-band JPEGs will be interpreted on reading as in CMYK "
                 "colorspace");
    }

    JpegErrorContext sErrorStruct;
    sErrorStruct.nMaxScans = JPGGetMaxScans();

    const VOXADataType eDT = poSrcDS->GetRasterBand(1)->GetRasterDataType();
#if BITS_IN_JSAMPLE == 8 && defined(VOXA_HAVE_JPEG12)
    if (eDT == VDT_UInt16)
        return JPGCreateCopy12(pszFilename, poSrcDS, bStrict, papszOptions,
                               pfnProgress, pProgressData);
#endif
#if BITS_IN_JSAMPLE == 12
    if (eDT != VDT_Byte && eDT != VDT_UInt16)
#else
    if (eDT != VDT_Byte)
#endif
    {
        QOXError(bStrict ? QE_Failure : QE_Warning, QOXE_Unsupported,
                 "JPEG driver doesn't support data type %s. "
                 "Only eight and twelve bit bands supported (Mk1 libjpeg).\n",
                 VOXAGetDataTypeName(eDT));
        if (bStrict)
            return nullptr;
#if BITS_IN_JSAMPLE == 8 && defined(VOXA_HAVE_JPEG12)
        if (eDT == VDT_Int16)
            return JPGCreateCopy12(pszFilename, poSrcDS, bStrict,
                                   papszOptions, pfnProgress, pProgressData);
#endif
    }

    int nQuality = 75;
    const char *pszQuality = QSLFetchNameValue(papszOptions, "QUALITY");
    if (pszQuality != nullptr)
    {
        nQuality = atoi(pszQuality);
        if (nQuality < 10 || nQuality > 100)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "QUALITY=%s is not a legal value in the range 10-100.",
                     pszQuality);
            return nullptr;
        }
    }

    VUQLFILE *fpImage = VUQFOpenL(pszFilename, "wb");
    if (fpImage == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Unable to create jpeg file %s.\n", pszFilename);
        return nullptr;
    }

    const int nMaskFlags = poSrcDS->GetRasterBand(1)->GetMaskFlags();
    const bool bAppendMask = !(nMaskFlags & VMF_ALL_VALID) &&
                             (nBands == 1 || (nMaskFlags & VMF_PER_DATASET)) &&
                             QOXFetchBool(papszOptions, "INTERNAL_MASK", true);

    JpegWriteJob sJob;
    sJob.pszFilename = pszFilename;
    sJob.poSrcDS = poSrcDS;
    sJob.papszOptions = papszOptions;
    sJob.pfnProgress = pfnProgress;
    sJob.pProgressData = pProgressData;
    sJob.fpImage = fpImage;
    sJob.nQuality = nQuality;
    sJob.bAppendMask = bAppendMask;
    sJob.bProgressive = QOXFetchBool(papszOptions, "PROGRESSIVE", false);
    const char *pszArith = QSLFetchNameValue(papszOptions, "ARITHMETIC");
    sJob.bHasArithmetic = pszArith != nullptr;
    sJob.bArithmetic = pszArith != nullptr && QOXTestBool(pszArith);
    sJob.bWriteRGB = QOXTestBool(QOXGetConfigOption("JPEG_WRITE_RGB", "NO"));
    sJob.pszComment = QSLFetchNameValue(papszOptions, "COMMENT");
    sJob.pabyEXIF = JPGBuildExifPayload(poSrcDS, papszOptions,
                                        JPGCODEC_WORK_TYPE, JPGCreateCopy,
                                        sJob.nEXIFSize);
    sJob.pabyICC = JPGDecodeIccProfile(poSrcDS, papszOptions, sJob.nICCSize);
    sJob.pabyLine = static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(
        static_cast<size_t>(nBands) * poSrcDS->GetRasterXSize() *
        sizeof(JSAMPLE)));

    WriteResult eRes = WriteResult::Failed;
    if (sJob.pabyLine != nullptr)
    {
        struct jpeg_compress_struct sCInfo;
        struct jpeg_error_mgr sJErr;
        memset(&sCInfo, 0, sizeof(sCInfo));
        memset(&sJErr, 0, sizeof(sJErr));
        eRes = WriteStream(&sJob, &sErrorStruct, &sCInfo, &sJErr);
    }
    VUQFree(sJob.pabyEXIF);
    VUQFree(sJob.pabyICC);
    VUQFree(sJob.pabyLine);
    const bool bCloseOK = VUQFCloseL(fpImage) == 0;
    if (eRes == WriteResult::LibraryError)
        return nullptr;
    if (eRes != WriteResult::OK || !bCloseOK)
    {
        VUQUnlink(pszFilename);
        return nullptr;
    }

    if (bAppendMask)
    {
        QOXDebug("JPEG", "Appending Mask Bitmap");
        void *pScaledData =
            VOXACreateScaledProgress(0.5, 1, pfnProgress, pProgressData);
        const QOXErr eErr =
            JPGAppendMask(pszFilename, poSrcDS->GetRasterBand(1)->GetMaskBand(),
                          pScaledData ? VOXAScaledProgress : nullptr,
                          pScaledData);
        VOXADestroyScaledProgress(pScaledData);
        if (eErr != QE_None)
        {
            VUQUnlink(pszFilename);
            return nullptr;
        }
    }

    if (QOXFetchBool(papszOptions, "WORLDFILE", false))
    {
        double adfGeoTransform[6] = {};
        poSrcDS->GetGeoTransform(adfGeoTransform);
        VOXAWriteWorldFile(pszFilename, "wld", adfGeoTransform);
    }

    if (QOXTestBool(QOXGetConfigOption("VOXA_OPEN_AFTER_COPY", "YES")))
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        JpegOpenRequest sArgs;
        sArgs.pszFilename = pszFilename;
        sArgs.bDoPAMInitialize = true;
        sArgs.bUseInternalOverviews = true;
        JPGDatasetCommon *poDS = JPGDataset::Open(&sArgs);
        QOXPopErrorHandler();
        if (poDS)
        {
            int nCloneFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0xF000 | 0x3F0000 |
                          CLONE_ONLY_IF_MISSING | CLONE_PROCESS_BANDS;
            if (bAppendMask)
                nCloneFlags &= ~CLONE_MASK;
            poDS->CloneInfo(poSrcDS, nCloneFlags);
            return poDS;
        }
        QOXErrorReset();
    }

    return CreatePlaceholder(poSrcDS->GetRasterXSize(),
                             poSrcDS->GetRasterYSize(), nBands);
}


JPGDatasetCommon *JPGOpenStream(JpegOpenRequest *psArgs)
{
    return JPGDataset::Open(psArgs);
}

VOXADataset *JPGCreateCopy(const char *pszFilename, VOXADataset *poSrcDS,
                           int bStrict, QSLConstList papszOptions,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData)
{
    return JPGDataset::CreateCopy(pszFilename, poSrcDS, bStrict, papszOptions,
                                  pfnProgress, pProgressData);
}
