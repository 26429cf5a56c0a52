/*
 * nitfwritejpeg.cpp: JPEG compressed image data of NITF files (IC C3 and
 * M3): the image segment writer that lays out the blocks (and the mask table
 * of M3 images) and the block compressor that feeds one block of the source
 * to libjpeg, writing the stream through the file layer. The block
 * compressor is compiled a second time against the 12-bit libjpeg by
 * nitfwritejpeg_12.cpp, for 16-bit sources holding 12-bit values.
 */
#include "nitfdataset.h"

#include "vuqjpegio.h"
#include "qox_conv.h"
#include "qox_string.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#if BITS_IN_JSAMPLE == 12
#define NITFCompressJPEGBlock NITFCompressJPEGBlock12
#define NITF_JPEG_WORK_TYPE VDT_UInt16
#else
#define NITF_JPEG_WORK_TYPE VDT_Byte
#endif

namespace
{

struct NITFJPEGErrorContext
{
    struct jpeg_error_mgr sPub;
    jmp_buf setjmp_buffer;
};

void NITFJPEGErrorExit(j_common_ptr cinfo)
{
    NITFJPEGErrorContext *psCtx =
        reinterpret_cast<NITFJPEGErrorContext *>(cinfo->err);
    char szMessage[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, szMessage);
    QOXError(QE_Failure, QOXE_Generic, "libjpeg: %s", szMessage);
    longjmp(psCtx->setjmp_buffer, 1);
}

void NITFJPEGOutputMessage(j_common_ptr cinfo)
{
    char szMessage[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, szMessage);
    QOXDebug("NITF", "libjpeg: %s", szMessage);
}

/* Everything the compression loop needs, prepared before the setjmp frame
 * so that the frame holds no object with a destructor. */
struct NITFJPEGBlockJob
{
    VOXADataset *poSrcDS;
    VUQLFILE *fp;
    int nBlockXOff;
    int nBlockYOff;
    int nBlockXSize;
    int nBlockYSize;
    bool bProgressive;
    int nQuality;
    const unsigned char *pabyAPP6;
    int nRestartInterval;
    VOXAProgressCallback pfnProgress;
    void *pProgressData;
    unsigned char *pabyScanline;
};

/* Returns 0 on success, 1 on a read failure or cancellation, 2 on a libjpeg
 * error. */
int CompressBlock(NITFJPEGBlockJob *psJob, NITFJPEGErrorContext *psErr,
                  struct jpeg_compress_struct *psCInfo)
{
    VOXADataset *poSrcDS = psJob->poSrcDS;
    const int nBands = poSrcDS->GetRasterCount();
    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();

    psCInfo->err = jpeg_std_error(&psErr->sPub);
    psErr->sPub.error_exit = NITFJPEGErrorExit;
    psErr->sPub.output_message = NITFJPEGOutputMessage;

    if (setjmp(psErr->setjmp_buffer))
    {
        jpeg_destroy_compress(psCInfo);
        return 2;
    }
    jpeg_create_compress(psCInfo);

    jpeg_vuqio_dest(psCInfo, psJob->fp);
    psCInfo->image_width = static_cast<JDIMENSION>(psJob->nBlockXSize);
    psCInfo->image_height = static_cast<JDIMENSION>(psJob->nBlockYSize);
    psCInfo->input_components = nBands;
    psCInfo->in_color_space = nBands == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(psCInfo);
    psCInfo->write_JFIF_header = FALSE;

    if (psJob->nRestartInterval < 0)
        psCInfo->restart_interval =
            static_cast<unsigned int>(psCInfo->image_width / 8);
    else if (psJob->nRestartInterval > 0)
        psCInfo->restart_interval =
            static_cast<unsigned int>(psJob->nRestartInterval);

    jpeg_set_quality(psCInfo, psJob->nQuality, TRUE);
    if (psJob->bProgressive)
        jpeg_simple_progression(psCInfo);

    jpeg_start_compress(psCInfo, TRUE);

    if (psJob->pabyAPP6 != nullptr)
        jpeg_write_marker(psCInfo, JPEG_APP0 + 6, psJob->pabyAPP6, 23);

    int nXSizeToRead = psJob->nBlockXSize;
    if (static_cast<int64_t>(psJob->nBlockXSize) * (psJob->nBlockXOff + 1) >
        nXSize)
        nXSizeToRead = nXSize - psJob->nBlockXSize * psJob->nBlockXOff;
    int nYSizeToRead = psJob->nBlockYSize;
    if (static_cast<int64_t>(psJob->nBlockYSize) * (psJob->nBlockYOff + 1) >
        nYSize)
        nYSizeToRead = nYSize - psJob->nBlockYSize * psJob->nBlockYOff;

    int anBandList[3] = {1, 2, 3};
    constexpr int nWordSize = static_cast<int>(sizeof(JSAMPLE));
    JSAMPLE *const pasLine = reinterpret_cast<JSAMPLE *>(psJob->pabyScanline);
#if BITS_IN_JSAMPLE == 12
    bool bClipWarningDone = false;
#endif
    QOXErr eErr = QE_None;
    for (int iLine = 0; iLine < psJob->nBlockYSize && eErr == QE_None; iLine++)
    {
        if (iLine < nYSizeToRead)
        {
            eErr = poSrcDS->RasterIO(
                VF_Read, psJob->nBlockXSize * psJob->nBlockXOff,
                iLine + psJob->nBlockYSize * psJob->nBlockYOff, nXSizeToRead,
                1, psJob->pabyScanline, nXSizeToRead, 1, NITF_JPEG_WORK_TYPE,
                std::min(nBands, 3), anBandList,
                static_cast<int64_t>(nBands) * nWordSize,
                static_cast<int64_t>(nBands) * psJob->nBlockXSize * nWordSize,
                nWordSize, nullptr);
#if BITS_IN_JSAMPLE == 8
            /* Repeat the last pixel of each band to the block's edge. */
            for (int iX = nXSizeToRead; iX < psJob->nBlockXSize; iX++)
                for (int iBand = 0; iBand < nBands; iBand++)
                    pasLine[iX * nBands + iBand] =
                        pasLine[(nXSizeToRead - 1) * nBands + iBand];
#endif
        }
#if BITS_IN_JSAMPLE == 12
        JPEG12ClipSamples(pasLine,
                          static_cast<size_t>(nBands) * psJob->nBlockXSize,
                          &bClipWarningDone);
#endif

        if (eErr == QE_None)
        {
            JSAMPLE *ppSamples = pasLine;
            jpeg_write_scanlines(psCInfo, &ppSamples, 1);

            const double dfDone =
                (static_cast<double>(psJob->nBlockXOff) * psJob->nBlockYSize *
                     psJob->nBlockXSize +
                 static_cast<double>(psJob->nBlockYOff) * psJob->nBlockYSize *
                     nXSize +
                 static_cast<double>(iLine + 1) * nXSizeToRead) /
                (static_cast<double>(nXSize) * nYSize);
            if (psJob->pfnProgress != nullptr &&
                !psJob->pfnProgress(dfDone, nullptr, psJob->pProgressData))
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
    return eErr == QE_None ? 0 : 1;
}

} // namespace

bool NITFCompressJPEGBlock(VOXADataset *poSrcDS, VUQLFILE *fp, int nBlockXOff,
                           int nBlockYOff, int nBlockXSize, int nBlockYSize,
                           bool bProgressive, int nQuality,
                           const unsigned char *pabyAPP6, int nRestartInterval,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData)
{
#if BITS_IN_JSAMPLE == 8
    if (poSrcDS->GetRasterBand(1)->GetRasterDataType() == VDT_UInt16)
        return NITFCompressJPEGBlock12(poSrcDS, fp, nBlockXOff, nBlockYOff,
                                       nBlockXSize, nBlockYSize, bProgressive,
                                       nQuality, pabyAPP6, nRestartInterval,
                                       pfnProgress, pProgressData);
#endif

    const int nBands = poSrcDS->GetRasterCount();
    NITFJPEGBlockJob sJob;
    sJob.poSrcDS = poSrcDS;
    sJob.fp = fp;
    sJob.nBlockXOff = nBlockXOff;
    sJob.nBlockYOff = nBlockYOff;
    sJob.nBlockXSize = nBlockXSize;
    sJob.nBlockYSize = nBlockYSize;
    sJob.bProgressive = bProgressive;
    sJob.nQuality = nQuality;
    sJob.pabyAPP6 = pabyAPP6;
    sJob.nRestartInterval = nRestartInterval;
    sJob.pfnProgress = pfnProgress;
    sJob.pProgressData = pProgressData;
    /* Zeroed: in the 12-bit form the columns past a right-most block's
     * edge are not filled from the image. */
    sJob.pabyScanline = static_cast<unsigned char *>(VUQ_CALLOC_VERBOSE(
        static_cast<size_t>(nBands) * nBlockXSize, sizeof(JSAMPLE)));
    if (sJob.pabyScanline == nullptr)
        return false;

    NITFJPEGErrorContext sErr;
    struct jpeg_compress_struct sCInfo;
    memset(&sCInfo, 0, sizeof(sCInfo));
    const int nRet = CompressBlock(&sJob, &sErr, &sCInfo);
    VUQFree(sJob.pabyScanline);
    return nRet == 0;
}

#if BITS_IN_JSAMPLE == 8

#ifndef VOXA_HAVE_JPEG12
bool NITFCompressJPEGBlock12(VOXADataset *, VUQLFILE *, int, int, int, int,
                             bool, int, const unsigned char *, int,
                             VOXAProgressCallback, void *)
{
    /* Built without the 12-bit libjpeg of scripts/setup.sh. */
    QOXError(QE_Failure, QOXE_Unsupported,
             "12-bit JPEG compression is not available in this build.");
    return false;
}
#endif

bool NITFWriteJPEGImageSegment(VOXADataset *poSrcDS, VUQLFILE *fp,
                               uint64_t nImageOffset,
                               QSLConstList papszOptions,
                               VOXAProgressCallback pfnProgress,
                               void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    if (!pfnProgress(0.0, nullptr, pProgressData))
        return false;

    const int nBands = poSrcDS->GetRasterCount();
    if (nBands != 1 && nBands != 3)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "JPEG driver doesn't support %d bands.  Must be 1 (grey) "
                 "or 3 (RGB) bands.\n",
                 nBands);
        return false;
    }
    const VOXADataType eDT = poSrcDS->GetRasterBand(1)->GetRasterDataType();
    if (eDT != VDT_Byte && eDT != VDT_UInt16)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "JPEG driver doesn't support data type %s. Only eight and "
                 "twelve bit bands supported (Mk1 libjpeg).\n",
                 VOXAGetDataTypeName(eDT));
        return false;
    }
    const bool b12 = eDT == VDT_UInt16;

    const char *pszQuality = QSLFetchNameValueDef(papszOptions, "QUALITY", "75");
    const int nQuality = atoi(pszQuality);
    if (nQuality < 10 || nQuality > 100)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "QUALITY=%s is not a legal value in the range 10-100.",
                 pszQuality);
        return false;
    }
    const int nRestartInterval =
        atoi(QSLFetchNameValueDef(papszOptions, "RESTART_INTERVAL", "-1"));
    const bool bProgressive =
        QOXFetchBool(papszOptions, "PROGRESSIVE", false);

    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();
    int nNPPBH = nXSize, nNPPBV = nYSize;
    if (const char *psz = QSLFetchNameValue(papszOptions, "BLOCKXSIZE"))
        nNPPBH = atoi(psz);
    if (const char *psz = QSLFetchNameValue(papszOptions, "BLOCKYSIZE"))
        nNPPBV = atoi(psz);
    if (const char *psz = QSLFetchNameValue(papszOptions, "NPPBH"))
        nNPPBH = atoi(psz);
    if (const char *psz = QSLFetchNameValue(papszOptions, "NPPBV"))
        nNPPBV = atoi(psz);
    if (nNPPBH <= 0 || nNPPBV <= 0 || nNPPBH > 9999 || nNPPBV > 9999)
        nNPPBH = nNPPBV = 256;
    const int nNBPR = (nXSize + nNPPBH - 1) / nNPPBH;
    const int nNBPC = (nYSize + nNPPBV - 1) / nNPPBV;

    unsigned char abyAPP6[23];
    {
        int i = 0;
        memcpy(abyAPP6, "NITF", 4);
        i = 4;
        abyAPP6[i++] = 0;
        abyAPP6[i++] = 0x02;
        abyAPP6[i++] = 0x00;
        abyAPP6[i++] = nBands == 1 ? 'B' : 'P';
        abyAPP6[i++] = static_cast<unsigned char>((nNBPR >> 8) & 0xff);
        abyAPP6[i++] = static_cast<unsigned char>(nNBPR & 0xff);
        abyAPP6[i++] = static_cast<unsigned char>((nNBPC >> 8) & 0xff);
        abyAPP6[i++] = static_cast<unsigned char>(nNBPC & 0xff);
        abyAPP6[i++] = nBands == 1 ? 0 : 1;
        abyAPP6[i++] = b12 ? 12 : 8;
        abyAPP6[i++] = 0;
        abyAPP6[i++] = b12 ? 4 : 1;
        abyAPP6[i++] = 0;
        abyAPP6[i++] = nBands == 1 ? 0 : 2;
        abyAPP6[i++] = b12 ? 12 : 8;
        abyAPP6[i++] = 1;
        abyAPP6[i++] = 1;
        abyAPP6[i++] = 0;
        abyAPP6[i++] = 0;
    }

    const bool bM3 = EQUAL(QSLFetchNameValueDef(papszOptions, "IC", "C3"), "M3");
    const uint32_t nIMDATOFF =
        bM3 ? static_cast<uint32_t>(nNBPR) * nNBPC * 4 + 10 : 0;

    if (VUQFSeekL(fp, nImageOffset, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        return false;
    }
    if (bM3)
    {
        unsigned char abyMask[10];
        abyMask[0] = static_cast<unsigned char>(nIMDATOFF >> 24);
        abyMask[1] = static_cast<unsigned char>(nIMDATOFF >> 16);
        abyMask[2] = static_cast<unsigned char>(nIMDATOFF >> 8);
        abyMask[3] = static_cast<unsigned char>(nIMDATOFF);
        abyMask[4] = 0;
        abyMask[5] = 4; // BMRLNTH
        abyMask[6] = 0;
        abyMask[7] = 0; // TMRLNTH
        abyMask[8] = 0;
        abyMask[9] = 0; // TPXCDLNTH
        std::vector<unsigned char> abyTable(static_cast<size_t>(nNBPR) * nNBPC *
                                            4);
        if (VUQFWriteL(abyMask, 1, 10, fp) != 10 ||
            VUQFWriteL(abyTable.data(), 1, abyTable.size(), fp) !=
                abyTable.size())
        {
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
            return false;
        }
    }

    for (int iBlockY = 0; iBlockY < nNBPC; iBlockY++)
    {
        for (int iBlockX = 0; iBlockX < nNBPR; iBlockX++)
        {
            if (bM3)
            {
                const uint64_t nCurPos = VUQFTellL(fp);
                const uint64_t nBlockOffset =
                    nCurPos - nImageOffset - nIMDATOFF;
                const uint64_t nEntryPos =
                    nImageOffset + 10 +
                    4 * (static_cast<uint64_t>(iBlockY) * nNBPR + iBlockX);
                if (nBlockOffset > 4294967295ULL)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Offset for block (%d, %d) = %llu. Cannot fit "
                             "into 32 bits...",
                             iBlockX, iBlockY,
                             static_cast<unsigned long long>(nBlockOffset));
                    const unsigned char abyAbsent[4] = {0xff, 0xff, 0xff,
                                                        0xff};
                    bool bOK = VUQFSeekL(fp, nEntryPos, SEEK_SET) == 0;
                    const int nRemaining =
                        nNBPR * nNBPC - (iBlockY * nNBPR + iBlockX);
                    for (int i = 0; bOK && i < nRemaining; i++)
                        bOK = VUQFWriteL(abyAbsent, 1, 4, fp) == 4;
                    if (!bOK)
                        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
                    return bOK;
                }
                const uint32_t n32 = static_cast<uint32_t>(nBlockOffset);
                const unsigned char abyOff[4] = {
                    static_cast<unsigned char>(n32 >> 24),
                    static_cast<unsigned char>(n32 >> 16),
                    static_cast<unsigned char>(n32 >> 8),
                    static_cast<unsigned char>(n32)};
                if (VUQFSeekL(fp, nEntryPos, SEEK_SET) != 0 ||
                    VUQFWriteL(abyOff, 1, 4, fp) != 4 ||
                    VUQFSeekL(fp, nCurPos, SEEK_SET) != 0)
                {
                    QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
                    return false;
                }
            }
            if (!NITFCompressJPEGBlock(
                    poSrcDS, fp, iBlockX, iBlockY, nNPPBH, nNPPBV,
                    bProgressive, nQuality,
                    (iBlockX == 0 && iBlockY == 0) ? abyAPP6 : nullptr,
                    nRestartInterval, pfnProgress, pProgressData))
                return false;
        }
    }
    return true;
}

#endif
