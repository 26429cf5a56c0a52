/*
 * nitfbilevel.cpp: bi-level image blocks (IC "C1" and "M1"), which are CCITT
 * Group 3 facsimile data: they are wrapped as the single strip of an
 * in-memory TIFF and decoded by libtiff.
 */
#include "nitflib.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "gtiff_p.h"
#include "vuqtiff.h"

#include <cinttypes>
#include <cstring>

int NITFDecodeBilevel(NITFImageRecord *psImage, const unsigned char *pabyInput,
                      int nInputBytes, unsigned char *pabyOutput)
{
    VALIDATE_POINTER1(psImage, "NITFDecodeBilevel", FALSE);
    const int W = psImage->nBlockWidth;
    const int H = psImage->nBlockHeight;
    const size_t nOutBytes = (static_cast<size_t>(W) * H + 7) / 8;
    /* libtiff's own messages then go through the error channel. */
    GTiffDriverOneTimeInit();

    /* Named after the calling thread, so that threads never share it. */
    const QOXString osFilename(
        QOXSPrintf("/vuqmem/nitf-wrk-%ld.tif", static_cast<long>(QOXGetPID())));
    VUQLFILE *fpL = VUQFOpenL(osFilename.c_str(), "w+");
    if (fpL == nullptr)
        return FALSE;
    TIFF *hTIFF = VUQ_TIFFOpen(osFilename.c_str(), "w+", fpL);
    if (hTIFF == nullptr)
    {
        VUQFCloseL(fpL);
        VUQUnlink(osFilename.c_str());
        return FALSE;
    }
    TIFFSetField(hTIFF, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(hTIFF, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(hTIFF, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(hTIFF, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(hTIFF, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(hTIFF, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(hTIFF, TIFFTAG_ROWSPERSTRIP, H);
    TIFFSetField(hTIFF, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(hTIFF, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    if (psImage->szCOMRAT[0] == '2')
        TIFFSetField(hTIFF, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
    TIFFWriteRawStrip(hTIFF, 0, const_cast<unsigned char *>(pabyInput),
                      nInputBytes);
    TIFFWriteDirectory(hTIFF);
    TIFFClose(hTIFF);

    int bResult = FALSE;
    hTIFF = VUQ_TIFFOpen(osFilename.c_str(), "r", fpL);
    if (hTIFF != nullptr)
    {
        if (TIFFReadEncodedStrip(hTIFF, 0, pabyOutput,
                                 static_cast<tmsize_t>(nOutBytes)) == -1)
            memset(pabyOutput, 0, nOutBytes);
        else
            bResult = TRUE;
        TIFFClose(hTIFF);
    }
    VUQFCloseL(fpL);
    VUQUnlink(osFilename.c_str());
    return bResult;
}
