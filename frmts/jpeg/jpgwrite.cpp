/*
 * jpgwrite.cpp: the JPEG driver's copy function (encoding line by line with
 * EXIF, comment and ICC segments, the validity mask appendix and a world
 * file), and the driver object with its registration.
 */
#include "jpgdataset_p.h"
#include "vuqjpegio.h"

#include "voxa_frmts.h"
#include "voxa_mem.h"
#include "voxaexif.h"

#include "qox_base64.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <jerror.h>

/* ------------------------------------------------------------------------ */
/*      Validity mask appendix                                              */
/* ------------------------------------------------------------------------ */

QOXErr JPGAppendMask(const char *pszJPGFilename, VOXARasterBand *poMask,
                     VOXAProgressCallback pfnProgress, void *pProgressData)
{
    const int nXSize = poMask->GetXSize();
    const int nYSize = poMask->GetYSize();
    const size_t nBitBufSize =
        static_cast<size_t>(nYSize) * static_cast<size_t>((nXSize + 7) / 8);
    QOXErr eErr = QE_None;

    uint8_t *pabyBitBuf =
        static_cast<uint8_t *>(VUQ_CALLOC_VERBOSE(1, std::max<size_t>(nBitBufSize, 1)));
    uint8_t *pabyMaskLine =
        static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(std::max(nXSize, 1)));
    if (pabyBitBuf == nullptr || pabyMaskLine == nullptr)
    {
        VUQFree(pabyBitBuf);
        VUQFree(pabyMaskLine);
        return QE_Failure;
    }

    const bool bMaskLSBOrder = EQUAL(
        QOXGetConfigOption("JPEG_WRITE_MASK_BIT_ORDER", "LSB"), "LSB");

    size_t iBit = 0;
    for (int iY = 0; eErr == QE_None && iY < nYSize; iY++)
    {
        eErr = poMask->RasterIO(VF_Read, 0, iY, nXSize, 1, pabyMaskLine,
                                nXSize, 1, VDT_Byte, 0, 0, nullptr);
        if (eErr != QE_None)
            break;
        for (int iX = 0; iX < nXSize; iX++, iBit++)
        {
            if (pabyMaskLine[iX] != 0)
            {
                if (bMaskLSBOrder)
                    pabyBitBuf[iBit >> 3] |= static_cast<uint8_t>(1 << (iBit & 7));
                else
                    pabyBitBuf[iBit >> 3] |=
                        static_cast<uint8_t>(1 << (7 - (iBit & 7)));
            }
        }
        if (pfnProgress != nullptr &&
            !pfnProgress((iY + 1) / static_cast<double>(nYSize), nullptr,
                         pProgressData))
        {
            eErr = QE_Failure;
            QOXError(QE_Failure, QOXE_Interrupted,
                     "User terminated JPGAppendMask()");
        }
    }
    VUQFree(pabyMaskLine);

    uint8_t *pabyCMask = nullptr;
    size_t nTotalOut = 0;
    if (eErr == QE_None)
    {
        pabyCMask = static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(nBitBufSize + 30));
        if (pabyCMask == nullptr)
            eErr = QE_Failure;
        else if (QOXZLibDeflate(pabyBitBuf, nBitBufSize, -1, pabyCMask,
                                nBitBufSize + 30, &nTotalOut) == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Deflate compression of jpeg bit mask failed.");
            eErr = QE_Failure;
        }
    }

    if (eErr == QE_None)
    {
        VUQLFILE *fpOut = VUQFOpenL(pszJPGFilename, "r+");
        if (fpOut == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to open jpeg to append bitmask.");
            eErr = QE_Failure;
        }
        else
        {
            VUQFSeekL(fpOut, 0, SEEK_END);
            const uint32_t nImageSize =
                static_cast<uint32_t>(VUQFTellL(fpOut) & 0xFFFFFFFFU);
            const uint8_t abyTrailer[4] = {
                static_cast<uint8_t>(nImageSize & 0xff),
                static_cast<uint8_t>((nImageSize >> 8) & 0xff),
                static_cast<uint8_t>((nImageSize >> 16) & 0xff),
                static_cast<uint8_t>((nImageSize >> 24) & 0xff)};
            if (VUQFWriteL(pabyCMask, 1, nTotalOut, fpOut) != nTotalOut ||
                VUQFWriteL(abyTrailer, 1, 4, fpOut) != 4)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Failure writing compressed bitmask.\n%s",
                         VUQStrerror(errno));
                eErr = QE_Failure;
            }
            if (VUQFCloseL(fpOut) != 0 && eErr == QE_None)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Failure writing compressed bitmask.\n%s",
                         VUQStrerror(errno));
                eErr = QE_Failure;
            }
        }
    }
    VUQFree(pabyBitBuf);
    VUQFree(pabyCMask);
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      EXIF segment                                                        */
/* ------------------------------------------------------------------------ */

namespace
{

/* The APP1 EXIF payload for the copy (source items and an optional
 * thumbnail), or null when there is nothing to write. The caller frees it
 * with VUQFree. */
uint8_t *BuildExifPayload(VOXADataset *poSrcDS, QSLConstList papszOptions,
                          uint32_t &nSize)
{
    nSize = 0;
    const int nBands = poSrcDS->GetRasterCount();
    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();

    const char *pszW = QSLFetchNameValue(papszOptions, "THUMBNAIL_WIDTH");
    const char *pszH = QSLFetchNameValue(papszOptions, "THUMBNAIL_HEIGHT");
    int nOvrWidth = 0;
    int nOvrHeight = 0;
    if (pszW == nullptr && pszH == nullptr)
    {
        if (nXSize < nYSize)
        {
            nOvrHeight = 128;
            nOvrWidth = std::max(
                1, static_cast<int>(static_cast<int64_t>(nXSize) * 128 / nYSize));
        }
        else
        {
            nOvrWidth = 128;
            nOvrHeight = std::max(
                1, static_cast<int>(static_cast<int64_t>(nYSize) * 128 / nXSize));
        }
    }
    else if (pszW != nullptr)
    {
        nOvrWidth = std::min(std::max(32, atoi(pszW)), 1024);
        if (pszH == nullptr)
            nOvrHeight = std::max(
                1, static_cast<int>(static_cast<int64_t>(nYSize) * nOvrWidth /
                                    nXSize));
        else
            nOvrHeight = std::min(std::max(32, atoi(pszH)), 1024);
    }
    else
    {
        nOvrHeight = std::min(std::max(32, atoi(pszH)), 1024);
        nOvrWidth = std::max(
            1, static_cast<int>(static_cast<int64_t>(nXSize) * nOvrHeight /
                                nYSize));
    }

    uint8_t *pabyOvr = nullptr;
    vuq_l_offset nJPEGIfByteCount = 0;
    if (QOXFetchBool(papszOptions, "EXIF_THUMBNAIL", false) &&
        nOvrWidth < nXSize && nOvrHeight < nYSize)
    {
        MEMDataset *poMemDS = MEMDataset::Create("", nOvrWidth, nOvrHeight,
                                                 nBands, VDT_Byte, nullptr);
        if (poMemDS == nullptr)
            return nullptr;
        std::vector<VOXARasterBand *> apoSrcBands(nBands);
        std::vector<VOXARasterBand *> apoOvrBand(nBands);
        std::vector<VOXARasterBand **> papapoOverviewBands(nBands);
        for (int i = 0; i < nBands; i++)
        {
            apoSrcBands[i] = poSrcDS->GetRasterBand(i + 1);
            apoOvrBand[i] = poMemDS->GetRasterBand(i + 1);
            papapoOverviewBands[i] = &apoOvrBand[i];
        }
        if (VOXARegenerateOverviewsMultiBand(
                nBands, apoSrcBands.data(), 1, papapoOverviewBands.data(),
                "AVERAGE", nullptr, nullptr) != QE_None)
        {
            delete poMemDS;
            return nullptr;
        }
        const std::string osTmpFile(
            QOXSPrintf("/vuqmem/ovrjpg%p", static_cast<void *>(poMemDS)));
        VOXADataset *poOutDS = JPGDataset::CreateCopy(
            osTmpFile.c_str(), poMemDS, FALSE, nullptr, VOXADummyProgress,
            nullptr);
        const bool bOK = poOutDS != nullptr;
        delete poOutDS;
        delete poMemDS;
        if (bOK)
            pabyOvr = VUQGetMemFileBuffer(osTmpFile.c_str(), &nJPEGIfByteCount,
                                          TRUE);
        VUQUnlink(osTmpFile.c_str());
        /* The reopened thumbnail may have left its side file behind. */
        VUQUnlink((osTmpFile + ".aux.xml").c_str());
        if (pabyOvr == nullptr)
        {
            nJPEGIfByteCount = 0;
            QOXError(QE_Warning, QOXE_Generic, "Could not generate EXIF overview");
        }
    }

    char **papszMD = QOXFetchBool(papszOptions, "WRITE_EXIF_METADATA", true)
                         ? poSrcDS->GetMetadata()
                         : nullptr;
    uint8_t *pabyEXIF = EXIFBuildSegment(
        papszMD, pabyOvr, static_cast<uint32_t>(nJPEGIfByteCount),
        static_cast<uint32_t>(nOvrWidth), static_cast<uint32_t>(nOvrHeight),
        nSize);
    VUQFree(pabyOvr);
    return pabyEXIF;
}

/* Decoded ICC profile of the copy, or null; the caller frees it with
 * VUQFree. */
uint8_t *DecodeIccProfile(VOXADataset *poSrcDS, QSLConstList papszOptions,
                          int &nSize)
{
    nSize = 0;
    const char *pszICCProfile =
        QSLFetchNameValue(papszOptions, "SOURCE_ICC_PROFILE");
    if (pszICCProfile == nullptr)
        pszICCProfile =
            poSrcDS->GetMetadataItem("SOURCE_ICC_PROFILE", "COLOR_PROFILE");
    if (pszICCProfile == nullptr)
        return nullptr;
    char *pEmbedBuffer = QOXStrdup(pszICCProfile);
    nSize = QOXBase64DecodeInPlace(reinterpret_cast<unsigned char *>(pEmbedBuffer));
    if (nSize <= 0)
    {
        VUQFree(pEmbedBuffer);
        nSize = 0;
        return nullptr;
    }
    return reinterpret_cast<uint8_t *>(pEmbedBuffer);
}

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

    JPGInitErrorManager(psJErr, psCtx);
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

    psCInfo->data_precision = 8;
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
    for (int iLine = 0; iLine < nYSize && eErr == QE_None; iLine++)
    {
        eErr = poSrcDS->RasterIO(VF_Read, 0, iLine, nXSize, 1, psJob->pabyLine,
                                 nXSize, 1, VDT_Byte, nBands, nullptr, nBands,
                                 static_cast<int64_t>(nBands) * nXSize, 1,
                                 nullptr);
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
    if (eDT != VDT_Byte)
    {
        /* Without a 12-bit build every other type is written as bytes. */
        QOXError(bStrict ? QE_Failure : QE_Warning, QOXE_Unsupported,
                 "JPEG driver doesn't support data type %s. "
                 "Only eight and twelve bit bands supported (Mk1 libjpeg).\n",
                 VOXAGetDataTypeName(eDT));
        if (bStrict)
            return nullptr;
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
    sJob.pabyEXIF = BuildExifPayload(poSrcDS, papszOptions, sJob.nEXIFSize);
    sJob.pabyICC = DecodeIccProfile(poSrcDS, papszOptions, sJob.nICCSize);
    sJob.pabyLine = static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(
        static_cast<size_t>(nBands) * poSrcDS->GetRasterXSize()));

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

/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

namespace
{

struct ProbeErrorMgr
{
    struct jpeg_error_mgr pub;
    jmp_buf setjmp_buffer;
};

void ProbeErrorExit(j_common_ptr cinfo)
{
    auto *psErr = reinterpret_cast<ProbeErrorMgr *>(cinfo->err);
    longjmp(psErr->setjmp_buffer, 1);
}

void ProbeEmitMessage(j_common_ptr, int)
{
}

bool JPEGHasArithmeticCoding()
{
    struct jpeg_compress_struct sCInfo;
    ProbeErrorMgr sErr;
    memset(&sCInfo, 0, sizeof(sCInfo));
    jpeg_std_error(&sErr.pub);
    sErr.pub.error_exit = ProbeErrorExit;
    sErr.pub.emit_message = ProbeEmitMessage;
    sCInfo.err = &sErr.pub;
    if (setjmp(sErr.setjmp_buffer))
    {
        jpeg_destroy_compress(&sCInfo);
        return false;
    }
    jpeg_create_compress(&sCInfo);
    jpeg_stdio_dest(&sCInfo, stderr);
    sCInfo.image_width = 1;
    sCInfo.image_height = 1;
    sCInfo.input_components = 1;
    sCInfo.in_color_space = JCS_UNKNOWN;
    jpeg_set_defaults(&sCInfo);
    sCInfo.arith_code = TRUE;
    jpeg_start_compress(&sCInfo, FALSE);
    jpeg_abort_compress(&sCInfo);
    jpeg_destroy_compress(&sCInfo);
    return true;
}

class VOXAJPGDriver final : public VOXADriver
{
  public:
    char **GetMetadata(const char *pszDomain = "") override
    {
        GetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST);
        return VOXADriver::GetMetadata(pszDomain);
    }

    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override
    {
        if (pszName != nullptr && EQUAL(pszName, VOXA_DMD_CREATIONOPTIONLIST) &&
            (pszDomain == nullptr || pszDomain[0] == '\0') &&
            VOXADriver::GetMetadataItem(pszName, pszDomain) == nullptr)
        {
            std::string osOptions =
                "<CreationOptionList>\n"
                "   <Option name='PROGRESSIVE' type='boolean' "
                "description='whether to generate a progressive JPEG' "
                "default='NO'/>\n"
                "   <Option name='QUALITY' type='int' description='good=100, "
                "bad=0, default=75'/>\n"
                "   <Option name='WORLDFILE' type='boolean' "
                "description='whether to generate a worldfile' default='NO'/>\n"
                "   <Option name='INTERNAL_MASK' type='boolean' "
                "description='whether to generate a validity mask' "
                "default='YES'/>\n";
            if (JPEGHasArithmeticCoding())
                osOptions += "   <Option name='ARITHMETIC' type='boolean' "
                             "description='whether to use arithmetic encoding' "
                             "default='NO'/>\n";
            osOptions +=
                "   <Option name='COMMENT' description='Comment' "
                "type='string'/>\n"
                "   <Option name='SOURCE_ICC_PROFILE' description='ICC profile "
                "encoded in Base64' type='string'/>\n"
                "   <Option name='EXIF_THUMBNAIL' type='boolean' "
                "description='whether to generate an EXIF thumbnail(overview). "
                "By default its max dimension will be 128' default='NO'/>\n"
                "   <Option name='THUMBNAIL_WIDTH' type='int' "
                "description='Forced thumbnail width' min='32' max='512'/>\n"
                "   <Option name='THUMBNAIL_HEIGHT' type='int' "
                "description='Forced thumbnail height' min='32' max='512'/>\n"
                "   <Option name='WRITE_EXIF_METADATA' type='boolean' "
                "description='whether to write EXIF_ metadata in a EXIF "
                "segment' default='YES'/>"
                "</CreationOptionList>\n";
            SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST, osOptions.c_str());
        }
        return VOXADriver::GetMetadataItem(pszName, pszDomain);
    }
};

}  // namespace

void QOX_STDCALL VOXARegister_JPEG()
{
    if (VOXAGetDriverByName("JPEG") != nullptr)
        return;

    VOXADriver *poDriver = new VOXAJPGDriver();
    poDriver->SetDescription("JPEG");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "JPEG JFIF");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/jpeg.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "jpg");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSIONS, "jpg jpeg");
    poDriver->SetMetadataItem("DMD_MIMETYPE", "image/jpeg");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Byte UInt16");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem(
        VOXA_DMD_OPENOPTIONLIST,
        "<OpenOptionList>\n"
        "   <Option name='USE_INTERNAL_OVERVIEWS' type='boolean' "
        "description='whether to use implicit internal overviews' "
        "default='YES'/>\n"
        "</OpenOptionList>\n");

    poDriver->IdentifyFunc = JPGDatasetCommon::Identify;
    poDriver->OpenFunc = JPGDatasetCommon::Open;
    poDriver->CreateCopyFunc = JPGDataset::CreateCopy;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
