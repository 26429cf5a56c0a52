/*
 * gtiffjpegcopy.cpp: copying a baseline JPEG file into a JPEG-compressed
 * TIFF without decoding it: the quantised DCT coefficients of the source
 * are cut into one small JPEG stream per tile or strip, which share the
 * JPEGTables of the file.
 */
#include "gtiff_p.h"
#include "vuqjpegio.h"
#include "vrt/vrtdataset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace
{

struct GTiffJPEGErrorMgr
{
    struct jpeg_error_mgr pub;
    jmp_buf setjmp_buffer;
};

void JPEGCopyErrorExit(j_common_ptr cinfo)
{
    char szBuffer[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, szBuffer);
    QOXError(QE_Failure, QOXE_Generic, "libjpeg: %s", szBuffer);
    auto *psErr = reinterpret_cast<GTiffJPEGErrorMgr *>(cinfo->err);
    longjmp(psErr->setjmp_buffer, 1);
}

/* Warnings (a stream cut short) go to the debug output, not stderr. */
void JPEGCopyEmitMessage(j_common_ptr cinfo, int nLevel)
{
    if (nLevel >= 0)
        return;
    char szBuffer[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, szBuffer);
    QOXDebug("GTiff", "libjpeg: %s", szBuffer);
}

void InitErrorMgr(GTiffJPEGErrorMgr &sErr)
{
    jpeg_std_error(&sErr.pub);
    sErr.pub.error_exit = JPEGCopyErrorExit;
    sErr.pub.emit_message = JPEGCopyEmitMessage;
}

bool IsCMYK(VOXADataset *poDS)
{
    return poDS->GetRasterCount() == 4 &&
           poDS->GetRasterBand(1)->GetColorInterpretation() ==
               VCI_CyanBand &&
           poDS->GetRasterBand(2)->GetColorInterpretation() ==
               VCI_MagentaBand &&
           poDS->GetRasterBand(3)->GetColorInterpretation() ==
               VCI_YellowBand &&
           poDS->GetRasterBand(4)->GetColorInterpretation() ==
               VCI_BlackBand;
}

struct CopyBlockRequest
{
    TIFF *hTIFF;
    j_decompress_ptr psDInfo;
    int iX;
    int iY;
    int nXBlocks;
    int nXSize;
    int nYSize;
    int nBlockXSize;
    int nBlockYSize;
    int iMCU_sample_width;
    int iMCU_sample_height;
    jvirt_barray_ptr *pSrcCoeffs;
};

QOXErr CopyBlockFromJPEG(const CopyBlockRequest &r)
{
    const std::string osTmpFilename =
        QOXSPrintf("/vuqmem/%p", static_cast<void *>(r.psDInfo));
    VUQLFILE *fpMEM = VUQFOpenL(osTmpFilename.c_str(), "wb+");
    if (fpMEM == nullptr)
        return QE_Failure;

    struct jpeg_compress_struct sCInfo;
    memset(&sCInfo, 0, sizeof(sCInfo));
    GTiffJPEGErrorMgr sJErr;
    InitErrorMgr(sJErr);
    sCInfo.err = &sJErr.pub;
    if (setjmp(sJErr.setjmp_buffer) != 0)
    {
        jpeg_destroy_compress(&sCInfo);
        VUQFCloseL(fpMEM);
        VUQUnlink(osTmpFilename.c_str());
        return QE_Failure;
    }
    jpeg_create_compress(&sCInfo);
    jpeg_copy_critical_parameters(r.psDInfo, &sCInfo);
    sCInfo.write_JFIF_header = FALSE;
    sCInfo.write_Adobe_marker = FALSE;

    const bool bTiled = TIFFIsTiled(r.hTIFF) != 0;
    int nJPEGWidth = r.nBlockXSize;
    int nJPEGHeight = r.nBlockYSize;
    if (!bTiled)
    {
        nJPEGWidth = std::min(r.nBlockXSize, r.nXSize - r.iX * r.nBlockXSize);
        nJPEGHeight =
            std::min(r.nBlockYSize, r.nYSize - r.iY * r.nBlockYSize);
    }
    sCInfo.image_width = nJPEGWidth;
    sCInfo.image_height = nJPEGHeight;

    /* The first iMCU of the source that the block covers. */
    const int nSrcXOff = r.iX * r.nBlockXSize / r.iMCU_sample_width;
    const int nSrcYOff = r.iY * r.nBlockYSize / r.iMCU_sample_height;

    const int nComponents = r.psDInfo->num_components;
    jvirt_barray_ptr *pDstCoeffs =
        static_cast<jvirt_barray_ptr *>((*sCInfo.mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(&sCInfo), JPOOL_IMAGE,
            sizeof(jvirt_barray_ptr) * nComponents));
    for (int c = 0; c < nComponents; ++c)
    {
        jpeg_component_info *compptr = r.psDInfo->comp_info + c;
        const int h = nComponents == 1 ? 1 : compptr->h_samp_factor;
        const int v = nComponents == 1 ? 1 : compptr->v_samp_factor;
        const JDIMENSION nWidthInBlocks = static_cast<JDIMENSION>(
            (nJPEGWidth + r.iMCU_sample_width - 1) / r.iMCU_sample_width * h);
        const JDIMENSION nHeightInBlocks = static_cast<JDIMENSION>(
            (nJPEGHeight + r.iMCU_sample_height - 1) / r.iMCU_sample_height *
            v);
        pDstCoeffs[c] = (*sCInfo.mem->request_virt_barray)(
            reinterpret_cast<j_common_ptr>(&sCInfo), JPOOL_IMAGE, FALSE,
            nWidthInBlocks, nHeightInBlocks, static_cast<JDIMENSION>(v));
    }

    jpeg_vuqio_dest(&sCInfo, fpMEM);
    jpeg_write_coefficients(&sCInfo, pDstCoeffs);
    jpeg_suppress_tables(&sCInfo, TRUE);

    for (int c = 0; c < nComponents; ++c)
    {
        jpeg_component_info *compptr = sCInfo.comp_info + c;
        const int h = nComponents == 1 ? 1 : compptr->h_samp_factor;
        const int v = nComponents == 1 ? 1 : compptr->v_samp_factor;
        const int x_crop_blocks = nSrcXOff * h;
        const int y_crop_blocks = nSrcYOff * v;
        const int nSrcWidthInBlocks =
            static_cast<int>(r.psDInfo->comp_info[c].width_in_blocks);
        const int nSrcHeightInBlocks =
            static_cast<int>(r.psDInfo->comp_info[c].height_in_blocks);
        const int nDstWidthInBlocks =
            static_cast<int>(compptr->width_in_blocks);
        int nXBlocksToCopy = nDstWidthInBlocks;
        if (x_crop_blocks + nDstWidthInBlocks > nSrcWidthInBlocks)
            nXBlocksToCopy = std::max(0, nSrcWidthInBlocks - x_crop_blocks);

        for (JDIMENSION dst_blk_y = 0; dst_blk_y < compptr->height_in_blocks;
             dst_blk_y += v)
        {
            JBLOCKARRAY dst_buffer = (*sCInfo.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&sCInfo), pDstCoeffs[c],
                dst_blk_y, static_cast<JDIMENSION>(v), TRUE);
            /* Rows past the bottom of the source (tiles along the bottom
             * edge) are padded with zero coefficients. */
            int nYBlocks = v;
            const int nSrcRow = static_cast<int>(dst_blk_y) + y_crop_blocks;
            if (nSrcRow + v > nSrcHeightInBlocks)
                nYBlocks = std::max(0, nSrcHeightInBlocks - nSrcRow);
            int offset_y = 0;
            if (nYBlocks > 0)
            {
                JBLOCKARRAY src_buffer = (*r.psDInfo->mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(r.psDInfo),
                    r.pSrcCoeffs[c], static_cast<JDIMENSION>(nSrcRow),
                    static_cast<JDIMENSION>(nYBlocks), FALSE);
                for (; offset_y < nYBlocks; ++offset_y)
                {
                    memcpy(dst_buffer[offset_y],
                           src_buffer[offset_y] + x_crop_blocks,
                           nXBlocksToCopy * sizeof(JBLOCK));
                    if (nXBlocksToCopy < nDstWidthInBlocks)
                        memset(dst_buffer[offset_y] + nXBlocksToCopy, 0,
                               (nDstWidthInBlocks - nXBlocksToCopy) *
                                   sizeof(JBLOCK));
                }
            }
            for (; offset_y < v; ++offset_y)
                memset(dst_buffer[offset_y], 0,
                       nDstWidthInBlocks * sizeof(JBLOCK));
        }
    }

    jpeg_finish_compress(&sCInfo);
    jpeg_destroy_compress(&sCInfo);
    VUQFCloseL(fpMEM);

    vuq_l_offset nSize = 0;
    unsigned char *pabyJPEGData =
        VUQGetMemFileBuffer(osTmpFilename.c_str(), &nSize, FALSE);
    QOXErr eErr = QE_None;
    const int nBlockId = r.iX + r.iY * r.nXBlocks;
    const tmsize_t nWritten =
        bTiled ? TIFFWriteRawTile(r.hTIFF, nBlockId, pabyJPEGData,
                                  static_cast<tmsize_t>(nSize))
               : TIFFWriteRawStrip(r.hTIFF, nBlockId, pabyJPEGData,
                                   static_cast<tmsize_t>(nSize));
    if (nWritten != static_cast<tmsize_t>(nSize))
        eErr = QE_Failure;
    VUQUnlink(osTmpFilename.c_str());
    return eErr;
}

/* A virtual raster that only wraps a whole JPEG file stands for that
 * file. */
VOXADataset *ResolveJPEGSource(VOXADataset *poSrcDS)
{
    if (poSrcDS != nullptr && poSrcDS->GetDriver() != nullptr &&
        EQUAL(poSrcDS->GetDriver()->GetDescription(), "VRT"))
        return static_cast<VRTDataset *>(poSrcDS)->GetSingleSimpleSource();
    return poSrcDS;
}

}  // namespace

bool GTiffCanCopyFromJPEG(VOXADataset *poSrcDS, QOXStringList &aosOptions)
{
    poSrcDS = ResolveJPEGSource(poSrcDS);
    if (poSrcDS == nullptr || poSrcDS->GetDriver() == nullptr ||
        !EQUAL(poSrcDS->GetDriver()->GetDescription(), "JPEG"))
        return false;
    const char *pszCompress = aosOptions.FetchNameValue("COMPRESS");
    if (pszCompress == nullptr || !EQUAL(pszCompress, "JPEG"))
        return false;

    const char *pszSrcColorSpace =
        poSrcDS->GetMetadataItem("SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE");
    const int nMCUSize =
        pszSrcColorSpace != nullptr && EQUAL(pszSrcColorSpace, "YCbCr") ? 16
                                                                        : 8;
    const int nBands = poSrcDS->GetRasterCount();
    const bool bCMYK = IsCMYK(poSrcDS);
    const char *pszPhotometric = aosOptions.FetchNameValue("PHOTOMETRIC");
    if (pszPhotometric != nullptr)
    {
        if (nMCUSize == 16)
        {
            if (!EQUAL(pszPhotometric, "YCbCr"))
                return false;
        }
        else if (!((EQUAL(pszPhotometric, "RGB") && nBands == 3) ||
                   (EQUAL(pszPhotometric, "MINISBLACK") && nBands == 1) ||
                   bCMYK))
            return false;
    }
    else if (bCMYK)
    {
        aosOptions.SetNameValue("PHOTOMETRIC", "CMYK");
    }

    const char *pszInterleave = aosOptions.FetchNameValue("INTERLEAVE");
    if (pszInterleave != nullptr && nBands > 1 &&
        !EQUAL(pszInterleave, "PIXEL"))
        return false;

    const int nBlockXSize =
        atoi(QSLFetchNameValueDef(aosOptions.List(), "BLOCKXSIZE", "0"));
    const int nBlockYSize =
        atoi(QSLFetchNameValueDef(aosOptions.List(), "BLOCKYSIZE", "0"));
    if (nBlockXSize != poSrcDS->GetRasterXSize() && (nBlockXSize % nMCUSize) != 0)
        return false;
    if (nBlockYSize != poSrcDS->GetRasterYSize() && (nBlockYSize % nMCUSize) != 0)
        return false;

    if (poSrcDS->GetRasterCount() == 0 ||
        poSrcDS->GetRasterBand(1)->GetRasterDataType() != VDT_Byte ||
        aosOptions.FetchNameValue("NBITS") != nullptr ||
        aosOptions.FetchNameValue("JPEG_QUALITY") != nullptr)
        return false;

    if (nMCUSize == 16 && pszPhotometric == nullptr)
        aosOptions.SetNameValue("PHOTOMETRIC", "YCBCR");
    return true;
}

QOXErr GTiffWriteJPEGCopyTags(TIFF *hTIFF, VOXADataset *poSrcDS)
{
    poSrcDS = ResolveJPEGSource(poSrcDS);
    if (poSrcDS == nullptr)
        return QE_Failure;
    VUQLFILE *fpJPEG = VUQFOpenL(poSrcDS->GetDescription(), "rb");
    if (fpJPEG == nullptr)
        return QE_Failure;

    struct jpeg_decompress_struct sDInfo;
    memset(&sDInfo, 0, sizeof(sDInfo));
    struct jpeg_compress_struct sCInfo;
    memset(&sCInfo, 0, sizeof(sCInfo));
    GTiffJPEGErrorMgr sJErr;
    InitErrorMgr(sJErr);
    sDInfo.err = &sJErr.pub;
    sCInfo.err = &sJErr.pub;
    char szTmpFilename[128] = {};
    bool bCompressCreated = false;
    if (setjmp(sJErr.setjmp_buffer) != 0)
    {
        if (bCompressCreated)
            jpeg_destroy_compress(&sCInfo);
        if (szTmpFilename[0] != '\0')
            VUQUnlink(szTmpFilename);
        jpeg_destroy_decompress(&sDInfo);
        VUQFCloseL(fpJPEG);
        return QE_Failure;
    }
    jpeg_create_decompress(&sDInfo);
    jpeg_vuqio_src(&sDInfo, fpJPEG);
    jpeg_read_header(&sDInfo, TRUE);

    jpeg_create_compress(&sCInfo);
    bCompressCreated = true;
    jpeg_copy_critical_parameters(&sDInfo, &sCInfo);
    QOXsnprintf(szTmpFilename, sizeof(szTmpFilename), "/vuqmem/tables_%p",
                static_cast<void *>(&sDInfo));
    VUQLFILE *fpTables = VUQFOpenL(szTmpFilename, "wb+");
    if (fpTables == nullptr)
        longjmp(sJErr.setjmp_buffer, 1);
    jpeg_vuqio_dest(&sCInfo, fpTables);

    uint16_t nPhotometric = PHOTOMETRIC_MINISBLACK;
    if (!TIFFGetField(hTIFF, TIFFTAG_PHOTOMETRIC, &nPhotometric))
        nPhotometric = PHOTOMETRIC_MINISBLACK;
    if (nPhotometric != PHOTOMETRIC_YCBCR)
    {
        /* Only the first set of tables is needed. */
        if (sCInfo.quant_tbl_ptrs[1] != nullptr)
            sCInfo.quant_tbl_ptrs[1]->sent_table = TRUE;
        if (sCInfo.dc_huff_tbl_ptrs[1] != nullptr)
            sCInfo.dc_huff_tbl_ptrs[1]->sent_table = TRUE;
        if (sCInfo.ac_huff_tbl_ptrs[1] != nullptr)
            sCInfo.ac_huff_tbl_ptrs[1]->sent_table = TRUE;
    }
    jpeg_write_tables(&sCInfo);
    VUQFCloseL(fpTables);
    vuq_l_offset nTablesSize = 0;
    unsigned char *pabyTables =
        VUQGetMemFileBuffer(szTmpFilename, &nTablesSize, FALSE);
    if (pabyTables != nullptr)
        TIFFSetField(hTIFF, TIFFTAG_JPEGTABLES,
                     static_cast<uint32_t>(nTablesSize), pabyTables);
    VUQUnlink(szTmpFilename);
    szTmpFilename[0] = '\0';
    jpeg_abort_compress(&sCInfo);
    jpeg_destroy_compress(&sCInfo);
    bCompressCreated = false;

    uint16_t nPhotometricRead = 1;
    if (!TIFFGetField(hTIFF, TIFFTAG_PHOTOMETRIC, &nPhotometricRead))
        nPhotometricRead = 1;
    if (nPhotometricRead == PHOTOMETRIC_YCBCR)
    {
        uint16_t nBitsPerSample = 1;
        if (!TIFFGetField(hTIFF, TIFFTAG_BITSPERSAMPLE, &nBitsPerSample))
            nBitsPerSample = 1;
        float *pafRefBW = nullptr;
        if (!TIFFGetField(hTIFF, TIFFTAG_REFERENCEBLACKWHITE, &pafRefBW))
        {
            const float fMax = static_cast<float>((1 << nBitsPerSample) - 1);
            const float fHalf = static_cast<float>(1 << (nBitsPerSample - 1));
            float afRefBW[6] = {0.0f, fMax, fHalf, fMax, fHalf, fMax};
            TIFFSetField(hTIFF, TIFFTAG_REFERENCEBLACKWHITE, afRefBW);
        }
        if (sDInfo.num_components == 3 &&
            (sDInfo.comp_info[0].h_samp_factor == 1 ||
             sDInfo.comp_info[0].h_samp_factor == 2) &&
            (sDInfo.comp_info[0].v_samp_factor == 1 ||
             sDInfo.comp_info[0].v_samp_factor == 2) &&
            sDInfo.comp_info[1].h_samp_factor == 1 &&
            sDInfo.comp_info[1].v_samp_factor == 1 &&
            sDInfo.comp_info[2].h_samp_factor == 1 &&
            sDInfo.comp_info[2].v_samp_factor == 1)
        {
            TIFFSetField(hTIFF, TIFFTAG_YCBCRSUBSAMPLING,
                         sDInfo.comp_info[0].h_samp_factor,
                         sDInfo.comp_info[0].v_samp_factor);
        }
        else
        {
            QOXDebug("GTiff", "Unusual sampling factors. "
                              "TIFFTAG_YCBCRSUBSAMPLING not written.");
        }
    }

    jpeg_abort_decompress(&sDInfo);
    jpeg_destroy_decompress(&sDInfo);
    if (VUQFCloseL(fpJPEG) != 0)
        return QE_Failure;
    return QE_None;
}

QOXErr GTiffCopyFromJPEG(GTiffDataset *poDS, VOXADataset *poSrcDS,
                         VOXAProgressCallback pfnProgress, void *pProgressData,
                         bool &bShouldFallbackToNormalCopyIfFail)
{
    bShouldFallbackToNormalCopyIfFail = true;
    poSrcDS = ResolveJPEGSource(poSrcDS);
    if (poSrcDS == nullptr)
        return QE_Failure;
    VUQLFILE *fpJPEG = VUQFOpenL(poSrcDS->GetDescription(), "rb");
    if (fpJPEG == nullptr)
        return QE_Failure;

    struct jpeg_decompress_struct sDInfo;
    memset(&sDInfo, 0, sizeof(sDInfo));
    GTiffJPEGErrorMgr sJErr;
    InitErrorMgr(sJErr);
    sDInfo.err = &sJErr.pub;
    if (setjmp(sJErr.setjmp_buffer) != 0)
    {
        VUQFCloseL(fpJPEG);
        jpeg_destroy_decompress(&sDInfo);
        return QE_Failure;
    }
    jpeg_create_decompress(&sDInfo);
    /* The whole coefficient image is held in memory. */
    if (QOXGetConfigOption("JPEGMEM", nullptr) == nullptr &&
        sDInfo.mem->max_memory_to_use < 500L * 1024 * 1024)
        sDInfo.mem->max_memory_to_use = 500L * 1024 * 1024;
    jpeg_vuqio_src(&sDInfo, fpJPEG);
    jpeg_read_header(&sDInfo, TRUE);
    jvirt_barray_ptr *pSrcCoeffs = jpeg_read_coefficients(&sDInfo);

    CopyBlockRequest r;
    r.psDInfo = &sDInfo;
    r.pSrcCoeffs = pSrcCoeffs;
    if (sDInfo.num_components == 1)
    {
        r.iMCU_sample_width = 8;
        r.iMCU_sample_height = 8;
    }
    else
    {
        r.iMCU_sample_width = sDInfo.max_h_samp_factor * 8;
        r.iMCU_sample_height = sDInfo.max_v_samp_factor * 8;
    }

    TIFF *hTIFF = poDS->GetTIFF();
    r.hTIFF = hTIFF;
    r.nXSize = poDS->GetRasterXSize();
    r.nYSize = poDS->GetRasterYSize();
    if (TIFFIsTiled(hTIFF))
    {
        uint32_t nTileWidth = 0;
        uint32_t nTileHeight = 0;
        TIFFGetField(hTIFF, TIFFTAG_TILEWIDTH, &nTileWidth);
        TIFFGetField(hTIFF, TIFFTAG_TILELENGTH, &nTileHeight);
        r.nBlockXSize = static_cast<int>(nTileWidth);
        r.nBlockYSize = static_cast<int>(nTileHeight);
    }
    else
    {
        uint32_t nRowsPerStrip = 0;
        if (!TIFFGetField(hTIFF, TIFFTAG_ROWSPERSTRIP, &nRowsPerStrip))
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "RowsPerStrip not defined ... assuming all one strip.");
            nRowsPerStrip = static_cast<uint32_t>(r.nYSize);
        }
        r.nBlockXSize = r.nXSize;
        r.nBlockYSize =
            static_cast<int>(std::min<uint32_t>(nRowsPerStrip, r.nYSize));
    }
    if (r.nBlockXSize <= 0 || r.nBlockYSize <= 0)
        longjmp(sJErr.setjmp_buffer, 1);
    r.nXBlocks = (r.nXSize + r.nBlockXSize - 1) / r.nBlockXSize;
    const int nYBlocks = (r.nYSize + r.nBlockYSize - 1) / r.nBlockYSize;

    bShouldFallbackToNormalCopyIfFail = false;
    QOXErr eErr = QE_None;
    for (int iY = 0; eErr == QE_None && iY < nYBlocks; ++iY)
    {
        for (int iX = 0; eErr == QE_None && iX < r.nXBlocks; ++iX)
        {
            r.iX = iX;
            r.iY = iY;
            eErr = CopyBlockFromJPEG(r);
            if (eErr == QE_None &&
                !pfnProgress((iY * r.nXBlocks + iX + 1) * 1.0 /
                                 (r.nXBlocks * nYBlocks),
                             nullptr, pProgressData))
            {
                QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
                eErr = QE_Failure;
            }
        }
    }

    jpeg_finish_decompress(&sDInfo);
    jpeg_destroy_decompress(&sDInfo);
    if (VUQFCloseL(fpJPEG) != 0)
        eErr = QE_Failure;
    return eErr;
}
