/*
 * nitfimage.cpp: image segment access: the image subheader parsed into an
 * image record with its bands, lookup tables, TREs, block geometry and the
 * file offset of every block of every band, masked images included; LUT
 * rewriting and subheader field offsets for in-place updates.
 */
#include "nitflib.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

int NITFImageIntField(const char *pachSrc, int nStart, int nWidth)
{
    char szBuf[32];
    NITFCopyField(szBuf, pachSrc, nStart, nWidth);
    return atoi(szBuf);
}

uint32_t NITFGetUInt32BE(const unsigned char *pab)
{
    return (static_cast<uint32_t>(pab[0]) << 24) |
           (static_cast<uint32_t>(pab[1]) << 16) |
           (static_cast<uint32_t>(pab[2]) << 8) | pab[3];
}

uint16_t NITFGetUInt16BE(const unsigned char *pab)
{
    return static_cast<uint16_t>((pab[0] << 8) | pab[1]);
}

/* Fails the access when the subheader is shorter than nNeeded bytes. */
bool NITFHeaderHas(NITFImageRecord *psImage, uint32_t nHeaderLen,
                   int64_t nNeeded, int nCheck)
{
    if (static_cast<int64_t>(nHeaderLen) < nNeeded)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Image header too small (called from line %d)", nCheck);
        NITFImageDeaccess(psImage);
        return false;
    }
    return true;
}

NITFImageRecord *NITFImageFail(NITFImageRecord *psImage)
{
    NITFImageDeaccess(psImage);
    return nullptr;
}

/* Block starts of a masked image, from the mask table at the segment data.
 * False on an I/O failure. */
bool NITFReadMaskedBlockStarts(NITFImageRecord *psImage, uint64_t nDataStart)
{
    VUQLFILE *fp = psImage->psFile->fp;
    const int nBlockCount = psImage->nBlocksPerRow * psImage->nBlocksPerColumn;
    unsigned char abyHeader[10];
    if (VUQFSeekL(fp, nDataStart, SEEK_SET) != 0 ||
        VUQFReadL(abyHeader, 1, 10, fp) != 10)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        return false;
    }
    const uint32_t nIMDATOFF = NITFGetUInt32BE(abyHeader);
    const uint16_t nBMRLNTH = NITFGetUInt16BE(abyHeader + 4);
    const uint16_t nTPXCDLNTH = NITFGetUInt16BE(abyHeader + 8);
    if (nTPXCDLNTH == 8)
    {
        unsigned char byNoData = 0;
        if (VUQFReadL(&byNoData, 1, 1, fp) != 1)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
            return false;
        }
        psImage->bNoDataSet = TRUE;
        psImage->nNoDataValue = byNoData;
    }
    else if (VUQFSeekL(fp, VUQFTellL(fp) + (nTPXCDLNTH + 7) / 8, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        return false;
    }

    const uint64_t nBase = nDataStart + nIMDATOFF;
    bool bTriedShift = false;
    if (nBMRLNTH == 4 && psImage->chIMODE == 'P')
    {
        for (int j = 0; j < nBlockCount; j++)
        {
            unsigned char ab[4];
            if (VUQFReadL(ab, 1, 4, fp) != 4)
            {
                QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
                return false;
            }
            const uint32_t nOff = NITFGetUInt32BE(ab);
            for (int k = 0; k < psImage->nBands; k++)
            {
                psImage
                    ->panBlockStart[j + static_cast<int64_t>(k) * nBlockCount] =
                    nOff == 0xFFFFFFFFU
                        ? NITF_ABSENT_BLOCK
                        : nBase + nOff + k * psImage->nBandOffset;
            }
        }
    }
    else if (nBMRLNTH == 4)
    {
        const int64_t nEntries =
            static_cast<int64_t>(nBlockCount) * psImage->nBands;
        const bool bVQ = EQUAL(psImage->szIC, "M4");
        for (int nPass = 0; nPass < 2; nPass++)
        {
            bool bWrong = false;
            for (int64_t j = 0; j < nEntries; j++)
            {
                unsigned char ab[4];
                if (VUQFReadL(ab, 1, 4, fp) != 4)
                {
                    QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
                    return false;
                }
                const uint32_t nOff = NITFGetUInt32BE(ab);
                if (nOff == 0xFFFFFFFFU)
                {
                    psImage->panBlockStart[j] = NITF_ABSENT_BLOCK;
                    continue;
                }
                if (bVQ && (nOff % 6144) != 0)
                {
                    if (nPass == 0)
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Block start for block %d is wrong. Retrying "
                                 "with one extra byte shift...",
                                 static_cast<int>(j));
                    else
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Block start for block %d is still wrong. "
                                 "Display will be wrong.",
                                 static_cast<int>(j));
                    bWrong = true;
                    break;
                }
                psImage->panBlockStart[j] = nBase + nOff;
            }
            if (!bWrong || nPass == 1)
                break;
            bTriedShift = true;
            if (VUQFSeekL(fp, nDataStart + 11 + (nTPXCDLNTH + 7) / 8,
                          SEEK_SET) != 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
                return false;
            }
        }
    }
    else if (EQUAL(psImage->szIC, "M4"))
    {
        const int64_t nEntries =
            static_cast<int64_t>(nBlockCount) * psImage->nBands;
        for (int64_t j = 0; j < nEntries; j++)
            psImage->panBlockStart[j] = nBase + j * 6144;
    }
    else if (EQUAL(psImage->szIC, "NM"))
    {
        for (int b = 0; b < psImage->nBands; b++)
            for (int y = 0; y < psImage->nBlocksPerColumn; y++)
                for (int x = 0; x < psImage->nBlocksPerRow; x++)
                {
                    const int64_t i = x + (y + static_cast<int64_t>(b) *
                                                   psImage->nBlocksPerColumn) *
                                              psImage->nBlocksPerRow;
                    psImage->panBlockStart[i] =
                        (x +
                         static_cast<uint64_t>(y) * psImage->nBlocksPerRow) *
                            psImage->nBlockOffset +
                        b * psImage->nBandOffset + nBase;
                }
    }
    else
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Unsupported IC value '%s', image access will likely fail.",
                 psImage->szIC);
    }
    if (!bTriedShift)
        NITFReadSubframeMask(psImage);
    return true;
}

/* Lookup tables of one band; c is the running offset, past NLUTS. On
 * failure the record has been released. */
bool NITFReadBandLUTs(NITFImageRecord *psImage, int iBand, int nNLUTS,
                      uint32_t nHeaderLen, int &c)
{
    NITFBandRecord *psBand = psImage->pasBandInfo + iBand;
    const char *pachHeader = psImage->pachHeader;
    int nNELUT = NITFImageIntField(pachHeader, c, 5);
    if (nNELUT > 256 || nNELUT < 0)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "LUT for band %d is corrupted : nSignificantLUTEntries=%d. "
                 "Truncating to 256",
                 iBand + 1, nNELUT);
        nNELUT = 256;
    }
    psBand->nSignificantLUTEntries = nNELUT;
    psBand->nLUTLocation = static_cast<int>(
        psImage->psFile->pasSegmentInfo[psImage->iSegment].nSegmentHeaderStart +
        c + 5);
    psBand->pabyLUT = static_cast<unsigned char *>(VUQCalloc(768, 1));
    if (psBand->pabyLUT == nullptr)
    {
        NITFImageDeaccess(psImage);
        return false;
    }
    if (!NITFHeaderHas(psImage, nHeaderLen,
                       c + 5 + static_cast<int64_t>(nNLUTS) * nNELUT, 467))
        return false;
    const unsigned char *pabyTables =
        reinterpret_cast<const unsigned char *>(pachHeader) + c + 5;
    memcpy(psBand->pabyLUT, pabyTables, nNELUT);
    if (nNLUTS == 3)
    {
        memcpy(psBand->pabyLUT + 256, pabyTables + nNELUT, nNELUT);
        memcpy(psBand->pabyLUT + 512, pabyTables + 2 * nNELUT, nNELUT);
    }
    else if (nNLUTS == 2 && STARTS_WITH_CI(psImage->szIREP, "MONO") &&
             (STARTS_WITH(psBand->szIREPBAND, "M") ||
              EQUAL(psBand->szIREPBAND, "LU")))
    {
        /* Two 8-bit tables of a 16-bit grey ramp, squeezed to 8 bits. */
        memcpy(psBand->pabyLUT + 256, pabyTables + nNELUT, nNELUT);
        for (int k = 0; k < 255 && k < nNELUT; k++)
        {
            const int v = pabyTables[nNELUT + k] * 256 + pabyTables[k];
            const unsigned char byGrey = static_cast<unsigned char>(
                std::min(255.0, ceil(v * 0.0038910505836575876)));
            psBand->pabyLUT[k] = byGrey;
            psBand->pabyLUT[256 + k] = byGrey;
            psBand->pabyLUT[512 + k] = byGrey;
        }
    }
    else
    {
        memcpy(psBand->pabyLUT + 256, pabyTables, nNELUT);
        memcpy(psBand->pabyLUT + 512, pabyTables, nNELUT);
    }
    c += 5 + nNLUTS * nNELUT;
    return true;
}

} // namespace

NITFImageRecord *NITFImageAccess(NITFFileHandle *psFile, int iSegment)
{
    VALIDATE_POINTER1(psFile, "NITFImageAccess", nullptr);
    if (iSegment < 0 || iSegment >= psFile->nSegmentCount)
        return nullptr;
    NITFSegmentEntry *psSegInfo = psFile->pasSegmentInfo + iSegment;
    if (!EQUAL(psSegInfo->szSegmentType, "IM"))
        return nullptr;
    if (psSegInfo->hAccess != nullptr)
        return static_cast<NITFImageRecord *>(psSegInfo->hAccess);

    const uint32_t L = psSegInfo->nSegmentHeaderSize;
    if (L <= 370)
    {
        QOXError(QE_Failure, QOXE_Generic, "Image header too small");
        return nullptr;
    }
    char *pachHeader = static_cast<char *>(VUQMalloc(L));
    if (pachHeader == nullptr)
        return nullptr;
    if (VUQFSeekL(psFile->fp, psSegInfo->nSegmentHeaderStart, SEEK_SET) != 0 ||
        VUQFReadL(pachHeader, 1, L, psFile->fp) != L)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to read %u byte image subheader from %" PRIu64 ".", L,
                 static_cast<uint64_t>(psSegInfo->nSegmentHeaderStart));
        VUQFree(pachHeader);
        return nullptr;
    }

    auto psImage =
        static_cast<NITFImageRecord *>(VUQCalloc(sizeof(NITFImageRecord), 1));
    if (psImage == nullptr)
    {
        VUQFree(pachHeader);
        return nullptr;
    }
    psImage->psFile = psFile;
    psImage->iSegment = iSegment;
    psImage->pachHeader = pachHeader;
    psSegInfo->hAccess = psImage;

    const char *pszVersion = psFile->szVersion;
    const bool b21 =
        EQUAL(pszVersion, "NITF02.10") || EQUAL(pszVersion, "NSIF01.00");
    const bool b20 = EQUAL(pszVersion, "NITF02.00");
    const bool b1x = STARTS_WITH_CI(pszVersion, "NITF01.");
    char **papszMD = nullptr;
#define GetMD(start, len, name)                                                \
    papszMD = NITFExtractField(papszMD, pachHeader, start, len, "NITF_" #name)
    int r = 333;
    if (b21)
    {
        GetMD(2, 10, IID1);
        GetMD(12, 14, IDATIM);
        GetMD(26, 17, TGTID);
        GetMD(43, 80, IID2);
        GetMD(123, 1, ISCLAS);
        GetMD(124, 2, ISCLSY);
        GetMD(126, 11, ISCODE);
        GetMD(137, 2, ISCTLH);
        GetMD(139, 20, ISREL);
        GetMD(159, 2, ISDCTP);
        GetMD(161, 8, ISDCDT);
        GetMD(169, 4, ISDCXM);
        GetMD(173, 1, ISDG);
        GetMD(174, 8, ISDGDT);
        GetMD(182, 43, ISCLTX);
        GetMD(225, 1, ISCATP);
        GetMD(226, 40, ISCAUT);
        GetMD(266, 1, ISCRSN);
        GetMD(267, 8, ISSRDT);
        GetMD(275, 15, ISCTLN);
        GetMD(291, 42, ISORCE);
    }
    else if (b20)
    {
        GetMD(2, 10, IID1);
        GetMD(12, 14, IDATIM);
        GetMD(26, 17, TGTID);
        GetMD(43, 80, ITITLE);
        GetMD(123, 1, ISCLAS);
        GetMD(124, 40, ISCODE);
        GetMD(164, 40, ISCTLH);
        GetMD(204, 40, ISREL);
        GetMD(244, 20, ISCAUT);
        GetMD(264, 20, ISCTLN);
        GetMD(284, 6, ISDWNG);
        if (STARTS_WITH_CI(pachHeader + 284, "999998"))
        {
            if (!NITFHeaderHas(psImage, L, 411, 194))
            {
                QSLDestroy(papszMD);
                return nullptr;
            }
            GetMD(290, 40, ISDEVT);
            r += 40;
        }
        GetMD(r - 333 + 291, 42, ISORCE);
    }
    else if (b1x)
    {
        r = 373;
    }
    else
    {
        /* Unknown versions are parsed like NITF 2.1, without items. */
    }
    psImage->papszMetadata = papszMD;

    if (!b1x)
    {
        if (!NITFHeaderHas(psImage, L, r + 37, 224))
            return nullptr;
        psImage->nRows = NITFImageIntField(pachHeader, r, 8);
        psImage->nCols = NITFImageIntField(pachHeader, r + 8, 8);
        NITFTrimTrailingBlanks(
            NITFCopyField(psImage->szPVType, pachHeader, r + 16, 3));
        NITFTrimTrailingBlanks(
            NITFCopyField(psImage->szIREP, pachHeader, r + 19, 8));
        NITFTrimTrailingBlanks(
            NITFCopyField(psImage->szICAT, pachHeader, r + 27, 8));
        psImage->nABPP = NITFImageIntField(pachHeader, r + 35, 2);
        if (b21 || b20)
        {
            papszMD = psImage->papszMetadata;
            GetMD(r + 16, 3, PVTYPE);
            GetMD(r + 19, 8, IREP);
            GetMD(r + 27, 8, ICAT);
            GetMD(r + 35, 2, ABPP);
            psImage->papszMetadata = papszMD;
        }
    }

    if (!NITFHeaderHas(psImage, L, r + 39, 247))
        return nullptr;
    if (b21 || b20)
    {
        papszMD = psImage->papszMetadata;
        GetMD(r + 37, 1, PJUST);
        GetMD(r + 38, 1, ICORDS);
        psImage->papszMetadata = papszMD;
    }
    psImage->chICORDS = pachHeader[r + 38];
    if ((b20 || b1x) && psImage->chICORDS == 'N')
        psImage->chICORDS = ' ';
    int c = r + 39;
    if (psImage->chICORDS != ' ')
    {
        psImage->bHaveIGEOLO = TRUE;
        if (!NITFHeaderHas(psImage, L, r + 99, 268))
            return nullptr;
        if (b21 || b20)
        {
            papszMD = psImage->papszMetadata;
            GetMD(r + 39, 60, IGEOLO);
            psImage->papszMetadata = papszMD;
        }
        psImage->bIsBoxCenterOfPixel = TRUE;
        NITFParseIGEOLO(psImage, pachHeader + r + 39);
        c = r + 99;
        if (psImage->bHaveIGEOLO)
            NITFPossibleIGEOLOReorganization(psImage);
    }
#undef GetMD

    /* Comments, compression and bands. */
    if (!NITFHeaderHas(psImage, L, c + 1, 358))
        return nullptr;
    const int nNICOM = NITFImageIntField(pachHeader, c, 1);
    if (!NITFHeaderHas(psImage, L, c + 1 + 80 * static_cast<int64_t>(nNICOM),
                       362))
        return nullptr;
    {
        std::string osComments(pachHeader + c + 1,
                               static_cast<size_t>(80 * nNICOM));
        osComments.resize(strlen(osComments.c_str()));
        psImage->pszComments =
            QOXRecode(osComments.c_str(), QOX_ENC_ISO8859_1, QOX_ENC_UTF8);
    }
    c += 1 + 80 * nNICOM;
    if (!NITFHeaderHas(psImage, L, c + 2, 376))
        return nullptr;
    NITFCopyField(psImage->szIC, pachHeader, c, 2);
    c += 2;
    if (psImage->szIC[0] != 'N')
    {
        if (!NITFHeaderHas(psImage, L, c + 4, 384))
            return nullptr;
        NITFCopyField(psImage->szCOMRAT, pachHeader, c, 4);
        c += 4;
    }
    if (!NITFHeaderHas(psImage, L, c + 1, 392))
        return nullptr;
    psImage->nBands = NITFImageIntField(pachHeader, c, 1);
    c++;
    if (psImage->nBands == 0)
    {
        if (!NITFHeaderHas(psImage, L, c + 5, 400))
            return nullptr;
        psImage->nBands = NITFImageIntField(pachHeader, c, 5);
        c += 5;
    }
    if (psImage->nBands <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid band number");
        return NITFImageFail(psImage);
    }
    /* Each band record takes at least 13 bytes of the subheader. */
    if (!NITFHeaderHas(psImage, L,
                       c + 13 * static_cast<int64_t>(psImage->nBands), 429))
        return nullptr;
    psImage->pasBandInfo = static_cast<NITFBandRecord *>(
        VUQCalloc(sizeof(NITFBandRecord), psImage->nBands));
    if (psImage->pasBandInfo == nullptr)
        return NITFImageFail(psImage);

    for (int iBand = 0; iBand < psImage->nBands; iBand++)
    {
        NITFBandRecord *psBand = psImage->pasBandInfo + iBand;
        if (!NITFHeaderHas(psImage, L, c + 18, 429))
            return nullptr;
        NITFTrimTrailingBlanks(
            NITFCopyField(psBand->szIREPBAND, pachHeader, c, 2));
        NITFTrimTrailingBlanks(
            NITFCopyField(psBand->szISUBCAT, pachHeader, c + 2, 6));
        const int nNLUTS = NITFImageIntField(pachHeader, c + 12, 1);
        c += 13;
        if (nNLUTS > 0)
        {
            /* On failure the record is already released. */
            if (!NITFReadBandLUTs(psImage, iBand, nNLUTS, L, c))
                return nullptr;
        }
    }

    /* Block geometry. */
    if (static_cast<int64_t>(L) < static_cast<int64_t>(c) + 40)
    {
        psImage->nBlockWidth = psImage->nCols;
        psImage->nBlockHeight = psImage->nRows;
        psImage->nBitsPerSample = psImage->nABPP;
        psImage->chIMODE = 'B';
        psImage->nBlocksPerRow = 1;
        psImage->nBlocksPerColumn = 1;
    }
    else
    {
        psImage->chIMODE = pachHeader[c + 1];
        psImage->nBlocksPerRow = NITFImageIntField(pachHeader, c + 2, 4);
        psImage->nBlocksPerColumn = NITFImageIntField(pachHeader, c + 6, 4);
        psImage->nBlockWidth = NITFImageIntField(pachHeader, c + 10, 4);
        psImage->nBlockHeight = NITFImageIntField(pachHeader, c + 14, 4);
        psImage->nBitsPerSample = NITFImageIntField(pachHeader, c + 18, 2);
        psImage->nIDLVL = NITFImageIntField(pachHeader, c + 20, 3);
        psImage->nIALVL = NITFImageIntField(pachHeader, c + 23, 3);
        psImage->nILOCRow = NITFImageIntField(pachHeader, c + 26, 5);
        psImage->nILOCColumn = NITFImageIntField(pachHeader, c + 31, 5);
        NITFCopyField(psImage->szIMAG, pachHeader, c + 36, 4);
        if (psImage->nBlockWidth == 0 && psImage->nBlocksPerRow == 1)
            psImage->nBlockWidth = psImage->nCols;
        if (psImage->nBlockHeight == 0 && psImage->nBlocksPerColumn == 1)
            psImage->nBlockHeight = psImage->nRows;
        if (psImage->nABPP == 0)
            psImage->nABPP = psImage->nBitsPerSample;
    }
    if (psImage->nBitsPerSample <= 0 || psImage->nBlocksPerRow <= 0 ||
        psImage->nBlocksPerColumn <= 0 || psImage->nBlockWidth <= 0 ||
        psImage->nBlockHeight <= 0 ||
        INT_MAX / psImage->nBlockWidth < psImage->nBlocksPerRow ||
        INT_MAX / psImage->nBlockHeight < psImage->nBlocksPerColumn ||
        static_cast<int64_t>(psImage->nBlocksPerRow) * psImage->nBlockWidth <
            psImage->nCols ||
        static_cast<int64_t>(psImage->nBlocksPerColumn) *
                psImage->nBlockHeight <
            psImage->nRows ||
        INT_MAX / psImage->nBlocksPerColumn < psImage->nBlocksPerRow ||
        INT_MAX / psImage->nBands <
            psImage->nBlocksPerRow * psImage->nBlocksPerColumn ||
        /* Every stored block takes at least one byte of the segment: a
         * block table larger than the data comes from a corrupt header and
         * would only cost memory. */
        static_cast<uint64_t>(psImage->nBlocksPerRow) *
                psImage->nBlocksPerColumn * psImage->nBands >
            std::max<uint64_t>(psSegInfo->nSegmentSize, 1))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid values for block dimension/number");
        return NITFImageFail(psImage);
    }

    /* TREs. */
    if (b1x)
    {
        psImage->nCols = psImage->nBlockWidth * psImage->nBlocksPerRow;
        psImage->nRows = psImage->nBlockHeight * psImage->nBlocksPerColumn;
    }
    else if (static_cast<int64_t>(L) >= static_cast<int64_t>(c) + 50)
    {
        const int nUDIDL = NITFImageIntField(pachHeader, c + 40, 5);
        if (nUDIDL >= 15)
        {
            if (!NITFHeaderHas(psImage, L,
                               static_cast<int64_t>(c) + 45 + nUDIDL, 654))
                return nullptr;
            const char *pachUser = pachHeader + c + 48;
            bool bValid = true;
            for (int k = 6; k < 11; k++)
            {
                if (pachUser[k] < '0' || pachUser[k] > '9')
                    bValid = false;
            }
            if (!bValid)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Cannot read User TRE. First tag's length is "
                         "invalid");
            }
            else
            {
                psImage->pachTRE = static_cast<char *>(VUQMalloc(nUDIDL - 3));
                if (psImage->pachTRE == nullptr)
                    return NITFImageFail(psImage);
                memcpy(psImage->pachTRE, pachUser, nUDIDL - 3);
                psImage->nTREBytes = nUDIDL - 3;
            }
        }
        const int64_t c2 = static_cast<int64_t>(c) + 45 + std::max(0, nUDIDL);
        if (!NITFHeaderHas(psImage, L, c2 + 5, 686))
            return nullptr;
        const int nIXSHDL =
            NITFImageIntField(pachHeader, static_cast<int>(c2), 5);
        if (nIXSHDL > 3)
        {
            if (!NITFHeaderHas(psImage, L, c2 + 5 + nIXSHDL, 694))
                return nullptr;
            char *pachNew = static_cast<char *>(
                VUQRealloc(psImage->pachTRE, psImage->nTREBytes + nIXSHDL - 3));
            if (pachNew == nullptr)
                return NITFImageFail(psImage);
            psImage->pachTRE = pachNew;
            memcpy(pachNew + psImage->nTREBytes, pachHeader + c2 + 8,
                   nIXSHDL - 3);
            psImage->nTREBytes += nIXSHDL - 3;
        }
    }

    NITFReadImageLocations(psImage);
    if (psImage->nBands == 1)
        NITFReadRPFColormap(psImage);

    /* Word size and offsets. */
    const int nBits = psImage->nBitsPerSample;
    if (nBits <= 8)
        psImage->nWordSize = 1;
    else if (nBits <= 16)
        psImage->nWordSize = 2;
    else if (nBits <= 32)
        psImage->nWordSize = 4;
    else
        psImage->nWordSize = nBits / 8;
    const uint64_t w = static_cast<uint64_t>(psImage->nWordSize);
    const uint64_t W = static_cast<uint64_t>(psImage->nBlockWidth);
    const uint64_t H = static_cast<uint64_t>(psImage->nBlockHeight);
    const uint64_t n = static_cast<uint64_t>(psImage->nBands);
    const uint64_t e = W * nBits / 8;
    const uint64_t E = H * e;
    if (psImage->chIMODE == 'S')
    {
        psImage->nPixelOffset = w;
        psImage->nLineOffset = e;
        psImage->nBlockOffset = E;
        psImage->nBandOffset = E * psImage->nBlocksPerColumn *
                               static_cast<uint64_t>(psImage->nBlocksPerRow);
    }
    else if (psImage->chIMODE == 'P')
    {
        psImage->nPixelOffset = w * n;
        psImage->nLineOffset = W * nBits * n / 8;
        psImage->nBlockOffset = H * psImage->nLineOffset;
        psImage->nBandOffset = w;
    }
    else if (psImage->chIMODE == 'R')
    {
        psImage->nPixelOffset = w;
        psImage->nLineOffset = e * n;
        psImage->nBlockOffset = E * n;
        psImage->nBandOffset = e;
    }
    else
    {
        psImage->nPixelOffset = w;
        psImage->nLineOffset = e;
        psImage->nBlockOffset = E * n;
        psImage->nBandOffset = E;
    }

    /* Block starts. */
    const int nBlockCount = psImage->nBlocksPerRow * psImage->nBlocksPerColumn;
    const int64_t nEntries =
        static_cast<int64_t>(nBlockCount) * psImage->nBands;
    psImage->panBlockStart = static_cast<uint64_t *>(
        VUQCalloc(sizeof(uint64_t), static_cast<size_t>(nEntries)));
    if (psImage->panBlockStart == nullptr)
        return NITFImageFail(psImage);
    const uint64_t D = psSegInfo->nSegmentStart;
    if (EQUAL(psImage->szIC, "C4"))
    {
        uint64_t nBase = D;
        bool bFound = false;
        for (int i = 0; i < psImage->nLocCount; i++)
        {
            if (psImage->pasLocations[i].nLocId == 140)
            {
                nBase = psImage->pasLocations[i].nLocOffset;
                bFound = true;
                break;
            }
        }
        if (!bFound)
            QOXError(QE_Warning, QOXE_Generic,
                     "Failed to find spatial data location, guessing.");
        for (int j = 0; j < nBlockCount; j++)
            psImage->panBlockStart[j] = nBase + static_cast<uint64_t>(j) * 6144;
        NITFReadSubframeMask(psImage);
    }
    else if (psImage->szIC[0] == 'M' || psImage->szIC[1] == 'M')
    {
        if (!NITFReadMaskedBlockStarts(psImage, D))
            return NITFImageFail(psImage);
    }
    else
    {
        for (int b = 0; b < psImage->nBands; b++)
            for (int y = 0; y < psImage->nBlocksPerColumn; y++)
                for (int x = 0; x < psImage->nBlocksPerRow; x++)
                {
                    const int64_t i = x + (y + static_cast<int64_t>(b) *
                                                   psImage->nBlocksPerColumn) *
                                              psImage->nBlocksPerRow;
                    psImage->panBlockStart[i] =
                        (x +
                         static_cast<uint64_t>(y) * psImage->nBlocksPerRow) *
                            psImage->nBlockOffset +
                        b * psImage->nBandOffset + D;
                }
        NITFReadSubframeMask(psImage);
    }

    /* Pad pixel of paletted 8-bit images. */
    NITFBandRecord *psBand0 = psImage->pasBandInfo;
    if (!psImage->bNoDataSet && psImage->nBands == 1 &&
        psImage->nBitsPerSample == 8 && psBand0->pabyLUT != nullptr &&
        psBand0->nSignificantLUTEntries < 255)
    {
        const int nE = psBand0->nSignificantLUTEntries;
        if (nE == 217 && psBand0->pabyLUT[216] == 0 &&
            psBand0->pabyLUT[472] == 0 && psBand0->pabyLUT[728] == 0)
        {
            psImage->bNoDataSet = TRUE;
            psImage->nNoDataValue = 216;
        }
        else
        {
            psBand0->pabyLUT[nE] = 0;
            psBand0->pabyLUT[256 + nE] = 0;
            psBand0->pabyLUT[512 + nE] = 0;
            psImage->bNoDataSet = TRUE;
            psImage->nNoDataValue = nE;
        }
    }

    if (!NITFApplyCornerOverrides(psImage))
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        return NITFImageFail(psImage);
    }

    NITFReadRPFAttributeDates(psImage);
    NITFReadVQLookupTables(psImage, TRUE);
    return psImage;
}

void NITFImageDeaccess(NITFImageRecord *psImage)
{
    if (psImage == nullptr)
        return;
    NITFFileHandle *psFile = psImage->psFile;
    if (psFile != nullptr && psImage->iSegment >= 0 &&
        psImage->iSegment < psFile->nSegmentCount &&
        psFile->pasSegmentInfo[psImage->iSegment].hAccess == psImage)
        psFile->pasSegmentInfo[psImage->iSegment].hAccess = nullptr;
    if (psImage->pasBandInfo != nullptr)
    {
        for (int i = 0; i < psImage->nBands; i++)
            VUQFree(psImage->pasBandInfo[i].pabyLUT);
    }
    VUQFree(psImage->pasBandInfo);
    VUQFree(psImage->panBlockStart);
    VUQFree(psImage->pszComments);
    VUQFree(psImage->pachHeader);
    VUQFree(psImage->pachTRE);
    QSLDestroy(psImage->papszMetadata);
    VUQFree(psImage->pasLocations);
    for (int i = 0; i < 4; i++)
        VUQFree(psImage->apanVQLUT[i]);
    VUQFree(psImage);
}

uint64_t NITFIHFieldOffset(NITFImageRecord *psImage, const char *pszFieldName)
{
    VALIDATE_POINTER1(psImage, "NITFIHFieldOffset", 0);
    VALIDATE_POINTER1(pszFieldName, "NITFIHFieldOffset", 0);
    if (!STARTS_WITH_CI(psImage->psFile->szVersion, "NITF02.1"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "NITFIHFieldOffset() only works with NITF 2.1 images");
        return 0;
    }
    const uint64_t h =
        psImage->psFile->pasSegmentInfo[psImage->iSegment].nSegmentHeaderStart;
    if (EQUAL(pszFieldName, "IM"))
        return h;
    if (EQUAL(pszFieldName, "PJUST"))
        return h + 370;
    if (EQUAL(pszFieldName, "ICORDS"))
        return h + 371;
    if (EQUAL(pszFieldName, "IGEOLO"))
        return psImage->bHaveIGEOLO ? h + 372 : 0;
    uint64_t nOffset = h + 372 + (psImage->bHaveIGEOLO ? 60 : 0);
    if (EQUAL(pszFieldName, "NICOM"))
        return nOffset;
    if (EQUAL(pszFieldName, "ICOM"))
        return nOffset + 1;
    char szNICOM[2] = {};
    const uint64_t nRel = nOffset - h;
    if (nRel <
        psImage->psFile->pasSegmentInfo[psImage->iSegment].nSegmentHeaderSize)
        szNICOM[0] = psImage->pachHeader[nRel];
    nOffset += 1 + 80 * atoi(szNICOM);
    if (EQUAL(pszFieldName, "IC"))
        return nOffset;
    nOffset += 2;
    if (psImage->szIC[0] != 'N')
    {
        if (EQUAL(pszFieldName, "COMRAT"))
            return nOffset;
        nOffset += 4;
    }
    if (EQUAL(pszFieldName, "NBANDS"))
        return nOffset;
    if (EQUAL(pszFieldName, "XBANDS"))
        return nOffset + 1;
    if (EQUAL(pszFieldName, "IREPBAND"))
        return psImage->nBands < 10 ? nOffset + 1 : nOffset + 6;
    return 0;
}

int NITFWriteLUT(NITFImageRecord *psImage, int nBand, int nColors,
                 const unsigned char *pabyLUT)
{
    VALIDATE_POINTER1(psImage, "NITFWriteLUT", FALSE);
    VALIDATE_POINTER1(pabyLUT, "NITFWriteLUT", FALSE);
    if (nBand < 1 || nBand > psImage->nBands)
        return FALSE;
    const NITFBandRecord *psBand = psImage->pasBandInfo + (nBand - 1);
    int bSuccess = TRUE;
    if (nColors > psBand->nSignificantLUTEntries)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to write all %d LUT entries, only able to write %d.",
                 nColors, psBand->nSignificantLUTEntries);
        nColors = psBand->nSignificantLUTEntries;
        bSuccess = FALSE;
    }
    VUQLFILE *fp = psImage->psFile->fp;
    for (int k = 0; k < 3; k++)
    {
        const uint64_t nPos =
            static_cast<uint64_t>(static_cast<uint32_t>(psBand->nLUTLocation)) +
            static_cast<uint64_t>(k) * psBand->nSignificantLUTEntries;
        if (VUQFSeekL(fp, nPos, SEEK_SET) != 0 ||
            static_cast<int>(VUQFWriteL(pabyLUT + 256 * k, 1, nColors, fp)) !=
                nColors)
            bSuccess = FALSE;
    }
    return bSuccess;
}

NITFLocationRecord *NITFReadLocationRecords(VUQLFILE *fp, int *pnLocCount)
{
    *pnLocCount = 0;
    const vuq_l_offset nStart = VUQFTellL(fp);
    unsigned char abyHeader[14];
    if (VUQFReadL(abyHeader, 1, 14, fp) != 14)
        return nullptr;
    const uint32_t nTableOffset = NITFGetUInt32BE(abyHeader + 2);
    if (nTableOffset != 14)
        QOXDebug("NITF", "Unusual location section offset : %d",
                 static_cast<int>(nTableOffset));
    const int nCount = NITFGetUInt16BE(abyHeader + 6);
    if (nCount == 0)
        return nullptr;
    const int nRecordLen = NITFGetUInt16BE(abyHeader + 8);
    if (nRecordLen != 10)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Did not get expected record length : %d", nRecordLen);
        return nullptr;
    }
    if (VUQFSeekL(fp, nStart + nTableOffset, SEEK_SET) != 0)
        return nullptr;
    auto pasLocs = static_cast<NITFLocationRecord *>(
        VUQCalloc(sizeof(NITFLocationRecord), nCount));
    if (pasLocs == nullptr)
        return nullptr;
    for (int i = 0; i < nCount; i++)
    {
        unsigned char ab[10];
        if (VUQFReadL(ab, 1, 10, fp) != 10)
        {
            VUQFree(pasLocs);
            return nullptr;
        }
        pasLocs[i].nLocId = NITFGetUInt16BE(ab);
        pasLocs[i].nLocSize = NITFGetUInt32BE(ab + 2);
        pasLocs[i].nLocOffset = NITFGetUInt32BE(ab + 6);
    }
    *pnLocCount = nCount;
    return pasLocs;
}
