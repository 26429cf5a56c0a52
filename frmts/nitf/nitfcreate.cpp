/*
 * nitfcreate.cpp: lays out a new NITF 2.1 / NSIF 1.0 file (file header with
 * its segment directory, image subheaders, file and image TREs from the
 * creation options) or appends one image to a file laid out that way.
 * Lengths not known yet are left as '?' placeholders for the dataset code.
 */
#include "nitfdataset.h"

#include "qox_conv.h"
#include "qox_string.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* Writes a text at an offset, padding with blanks up to it. */
bool WriteAt(VUQLFILE *fp, uint64_t nOffset, const char *pszText,
             size_t nLen)
{
    if (!NITFSeekOrPad(fp, nOffset))
        return false;
    return VUQFWriteL(pszText, 1, nLen, fp) == nLen;
}

bool WriteAt(VUQLFILE *fp, uint64_t nOffset, const std::string &os)
{
    return WriteAt(fp, nOffset, os.data(), os.size());
}

std::string ToLatin1(const char *pszText)
{
    char *pszRecoded = QOXRecode(pszText, QOX_ENC_UTF8, QOX_ENC_ISO8859_1);
    std::string os = pszRecoded ? pszRecoded : "";
    VUQFree(pszRecoded);
    return os;
}

bool NITFWriteOption(VUQLFILE *fp, QSLConstList papszOptions, int nWidth,
                     uint64_t nOffset, const char *pszName,
                     const char *pszDefault)
{
    const char *pszValue = QSLFetchNameValue(papszOptions, pszName);
    if (pszValue == nullptr)
        pszValue = pszDefault;
    std::string osValue = ToLatin1(pszValue);
    if (osValue.size() > static_cast<size_t>(nWidth))
        osValue.resize(nWidth);
    return WriteAt(fp, nOffset, osValue);
}

bool NITFWriteBLOCKATREs(VUQLFILE *fp, uint64_t nAreaBase, int *pnHeaderLen,
                         QSLConstList papszOptions)
{
    static const struct
    {
        const char *pszName;
        int nStart;
        int nWidth;
    } asFields[] = {{"BLOCK_INSTANCE", 0, 2}, {"N_GRAY", 2, 5},
                    {"L_LINES", 7, 5},        {"LAYOVER_ANGLE", 12, 3},
                    {"SHADOW_ANGLE", 15, 3},  {"BLANKS", 18, 16},
                    {"FRLC_LOC", 34, 21},     {"LRLC_LOC", 55, 21},
                    {"LRFC_LOC", 76, 21},     {"FRFC_LOC", 97, 21}};

    const int nBlockCount =
        atoi(QSLFetchNameValueDef(papszOptions, "BLOCKA_BLOCK_COUNT", "0"));
    for (int iBlock = 1; iBlock <= nBlockCount; iBlock++)
    {
        char szBLOCKA[124];
        memset(szBLOCKA, ' ', 123);
        szBLOCKA[123] = '\0';
        for (const auto &s : asFields)
        {
            const NITFText osName(NITFPrintf("BLOCKA_%s_%02d",
                                                      s.pszName, iBlock));
            const char *pszValue = QSLFetchNameValue(papszOptions, osName);
            if (pszValue == nullptr)
                pszValue = "";
            const int nLen = static_cast<int>(strlen(pszValue));
            if (nLen > s.nWidth)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Too much data for %s. Got %d bytes, max allowed is "
                         "%d",
                         osName.c_str(), nLen, s.nWidth);
                return false;
            }
            memcpy(szBLOCKA + s.nStart + s.nWidth - nLen, pszValue, nLen);
        }
        memcpy(szBLOCKA + 118, "010.0", 5);
        if (!NITFAppendTRE(fp, nAreaBase, pnHeaderLen, "BLOCKA", szBLOCKA,
                           123))
            return false;
    }
    return true;
}

bool NITFWriteTREOptions(VUQLFILE *fp, uint64_t nAreaBase, int *pnHeaderLen,
                         QSLConstList papszOptions, const char *pszTREPrefix)
{
    const bool bIgnoreBLOCKA =
        QSLFetchNameValue(papszOptions, "BLOCKA_BLOCK_COUNT") != nullptr;
    const size_t nPrefixLen = strlen(pszTREPrefix);

    for (int iOption = 0;
         papszOptions != nullptr && papszOptions[iOption] != nullptr;
         iOption++)
    {
        if (!EQUALN(papszOptions[iOption], pszTREPrefix, nPrefixLen))
            continue;
        const char *pszRest = papszOptions[iOption] + nPrefixLen;
        if (STARTS_WITH_CI(pszRest, "BLOCKA=") && bIgnoreBLOCKA)
            continue;

        bool bIsHex = false;
        if (STARTS_WITH_CI(pszRest, "HEX/"))
        {
            bIsHex = true;
            pszRest += 4;
        }
        const char *pszEqual = strchr(pszRest, '=');
        if (pszEqual == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Could not parse creation options %s", pszRest);
            return false;
        }
        std::string osTag(pszRest, pszEqual - pszRest);
        if (osTag.size() > 6)
            osTag.resize(6);

        int nContentLength = 0;
        char *pszUnescaped = QOXUnescapeString(pszEqual + 1, &nContentLength,
                                               QOXES_BACKSLASH);
        if (pszUnescaped == nullptr)
            return false;
        std::string osContents(pszUnescaped, nContentLength);
        VUQFree(pszUnescaped);

        if (bIsHex)
        {
            if (osContents.size() % 2)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Could not parse creation options %s: invalid hex "
                         "data",
                         pszRest);
                return false;
            }
            std::string osBin;
            for (size_t i = 0; i < osContents.size(); i += 2)
            {
                auto Hex = [](char c) -> int
                {
                    if (c >= '0' && c <= '9')
                        return c - '0';
                    if (c >= 'a' && c <= 'f')
                        return c - 'a' + 10;
                    if (c >= 'A' && c <= 'F')
                        return c - 'A' + 10;
                    return 0;
                };
                osBin += static_cast<char>(Hex(osContents[i]) * 16 +
                                           Hex(osContents[i + 1]));
            }
            osContents = osBin;
        }

        if (!NITFAppendTRE(fp, nAreaBase, pnHeaderLen, osTag.c_str(),
                           osContents.data(),
                           static_cast<int>(osContents.size())))
            return false;
    }
    return true;
}

/* Entries of a comma-separated option, or empty when it does not give one
 * per band. */
std::vector<std::string> BandList(QSLConstList papszOptions,
                                  const char *pszName, int nBands)
{
    std::vector<std::string> aos;
    const char *pszValue = QSLFetchNameValue(papszOptions, pszName);
    if (pszValue == nullptr)
        return aos;
    char **papszTokens = QSLTokenizeStringComplex(pszValue, ",", FALSE, TRUE);
    if (QSLCount(papszTokens) == nBands)
        for (int i = 0; i < nBands; i++)
            aos.push_back(papszTokens[i]);
    QSLDestroy(papszTokens);
    return aos;
}

} // namespace

/* ------------------------------------------------------------------------ */
/*      NITFSeekOrPad                                                       */
/* ------------------------------------------------------------------------ */

int NITFSeekOrPad(VUQLFILE *fp, uint64_t nOffset)
{
    const uint64_t nCurPos = VUQFTellL(fp);
    if (nCurPos < nOffset)
    {
        if (VUQFSeekL(fp, 0, SEEK_END) != 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
            return FALSE;
        }
        uint64_t nEnd = VUQFTellL(fp);
        if (nEnd < nOffset)
        {
            /* Write the blanks in chunks rather than byte by byte. */
            char achBlanks[4096];
            memset(achBlanks, ' ', sizeof(achBlanks));
            while (nEnd < nOffset)
            {
                const size_t nChunk = static_cast<size_t>(
                    std::min<uint64_t>(sizeof(achBlanks), nOffset - nEnd));
                if (VUQFWriteL(achBlanks, 1, nChunk, fp) != nChunk)
                {
                    QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
                    return FALSE;
                }
                nEnd += nChunk;
            }
            return TRUE;
        }
        if (VUQFSeekL(fp, nOffset, SEEK_SET) != 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
            return FALSE;
        }
        return TRUE;
    }
    if (nCurPos > nOffset && VUQFSeekL(fp, nOffset, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        return FALSE;
    }
    return TRUE;
}

/* ------------------------------------------------------------------------ */
/*      NITFAppendTRE                                                       */
/* ------------------------------------------------------------------------ */

int NITFAppendTRE(VUQLFILE *fp, uint64_t nAreaBase, int *pnHeaderLen,
                  const char *pszTag, const char *pabyData, int nDataLen)
{
    char szLen[6] = {0};
    bool bOK = VUQFSeekL(fp, nAreaBase + 5, SEEK_SET) == 0 &&
               VUQFReadL(szLen, 1, 5, fp) == 5;
    int nOldLen = atoi(szLen);
    if (bOK && nOldLen == 0)
    {
        bOK = WriteAt(fp, nAreaBase + 10, "000", 3);
        *pnHeaderLen += 3;
        nOldLen = 3;
    }
    const int nNewLen = nOldLen + 11 + nDataLen;
    if (nNewLen > 99999 || nDataLen > 99999)
    {
        QOXError(QE_Failure, QOXE_Generic, "Too big TRE to be written");
        return FALSE;
    }
    bOK &= WriteAt(fp, nAreaBase + 5, NITFPrintf("%05d", nNewLen));
    bOK &= WriteAt(fp, nAreaBase + 10 + nOldLen,
                   NITFPrintf("%-6s%05d", pszTag, nDataLen));
    bOK &= VUQFWriteL(pabyData, 1, nDataLen, fp) ==
           static_cast<size_t>(nDataLen);
    *pnHeaderLen += nDataLen + 11;
    return bOK;
}

/* ------------------------------------------------------------------------ */
/*      NITFCreate                                                          */
/* ------------------------------------------------------------------------ */

int NITFCreate(const char *pszFilename, int nPixels, int nLines, int nBands,
               int nBitsPerSample, const char *pszPVType,
               QSLConstList papszOptions)
{
    return NITFCreateDetailed(pszFilename, nPixels, nLines, nBands,
                              nBitsPerSample, pszPVType, papszOptions,
                              nullptr, nullptr, nullptr, nullptr);
}

int NITFCreateDetailed(const char *pszFilename, int nPixels, int nLines,
                       int nBands, int nBitsPerSample, const char *pszPVType,
                       QSLConstList papszOptions, int *pnIndex,
                       int *pnImageCount, uint64_t *pnImageOffset,
                       uint64_t *pnICOffset)
{
    if (pnIndex)
        *pnIndex = 0;
    if (nBands <= 0 || nBands > 99999)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid band number : %d",
                 nBands);
        return FALSE;
    }

    const char *pszIC = QSLFetchNameValueDef(papszOptions, "IC", "NC");
    const char *pszIREP = QSLFetchNameValueDef(papszOptions, "IREP", "MONO");

    const char *pszNUMT = QSLFetchNameValue(papszOptions, "NUMT");
    int nNUMT = 0;
    if (pszNUMT != nullptr)
    {
        nNUMT = atoi(pszNUMT);
        if (nNUMT < 0 || nNUMT > 999)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid NUMT value : %s",
                     pszNUMT);
            return FALSE;
        }
    }

    const bool bAppend =
        QOXFetchBool(papszOptions, "APPEND_SUBDATASET", false);
    const bool bWriteAllImages =
        QOXFetchBool(papszOptions, "WRITE_ALL_IMAGES", false);
    const char *pszNUMI = QSLFetchNameValue(papszOptions, "NUMI");
    int nNUMI = 1;
    if (pszNUMI != nullptr)
    {
        if (bAppend)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "NUMI not supported with APPEND_SUBDATASET");
            return FALSE;
        }
        nNUMI = atoi(pszNUMI);
        if (nNUMI < 1 || nNUMI > 999)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid NUMI value : %s",
                     pszNUMI);
            return FALSE;
        }
        if (nNUMI != 1 && !EQUAL(pszIC, "NC") && bWriteAllImages)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to create file with multiple images and "
                     "compression at the same time");
            return FALSE;
        }
    }
    else if (bAppend && bWriteAllImages)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "WRITE_ALL_IMAGES=YES only supported for first image");
    }
    if (pnImageCount)
        *pnImageCount = nNUMI;

    const char *pszNUMS = QSLFetchNameValue(papszOptions, "NUMS");
    int nNUMS = 0;
    if (pszNUMS != nullptr)
    {
        nNUMS = atoi(pszNUMS);
        if (nNUMS < 0 || nNUMS > 999)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid NUMS value : %s",
                     pszNUMS);
            return FALSE;
        }
    }

    int nNUMDES = 0;
    if (const char *pszNUMDES = QSLFetchNameValue(papszOptions, "NUMDES"))
        nNUMDES = atoi(pszNUMDES);
    else
    {
        for (int i = 0; papszOptions && papszOptions[i]; i++)
            if (STARTS_WITH_CI(papszOptions[i], "DES="))
                nNUMDES++;
    }

    /* ---- Block layout ---- */
    int nNPPBH = nPixels;
    int nNPPBV = nLines;
    if (const char *psz = QSLFetchNameValue(papszOptions, "BLOCKXSIZE"))
        nNPPBH = atoi(psz);
    if (const char *psz = QSLFetchNameValue(papszOptions, "BLOCKYSIZE"))
        nNPPBV = atoi(psz);
    if (const char *psz = QSLFetchNameValue(papszOptions, "NPPBH"))
        nNPPBH = atoi(psz);
    if (const char *psz = QSLFetchNameValue(papszOptions, "NPPBV"))
        nNPPBV = atoi(psz);

    const uint64_t nB = static_cast<uint64_t>(nBitsPerSample / 8);
    const bool bNCorC8 = EQUAL(pszIC, "NC") || EQUAL(pszIC, "C8");
    int nNBPR = 0, nNBPC = 0;
    uint64_t nImageSize = 0;
    if (bNCorC8 && (nPixels > 8192 || nLines > 8192) && nNPPBH == nPixels &&
        nNPPBV == nLines)
    {
        nNBPR = 1;
        nNBPC = 1;
        nNPPBH = 0;
        nNPPBV = 0;
        nImageSize = nB * nPixels * nLines;
    }
    else if (bNCorC8 && nPixels > 8192 && nNPPBH == nPixels && nNPPBV >= 1)
    {
        nNBPR = 1;
        nNPPBH = 0;
        nNBPC = static_cast<int>((static_cast<int64_t>(nLines) + nNPPBV - 1) /
                                 nNPPBV);
        nImageSize = nB * nNBPC * nNPPBV * static_cast<uint64_t>(nPixels);
    }
    else if (bNCorC8 && nLines > 8192 && nNPPBV == nLines && nNPPBH >= 1)
    {
        nNBPC = 1;
        nNPPBV = 0;
        nNBPR = static_cast<int>((static_cast<int64_t>(nPixels) + nNPPBH - 1) /
                                 nNPPBH);
        nImageSize = nB * nNBPR * nNPPBH * static_cast<uint64_t>(nLines);
    }
    else
    {
        /* A block dimension of 0 or less cannot divide: same fallback as an
         * out-of-range size. */
        if (nNPPBH <= 0 || nNPPBV <= 0 || nNPPBH > 9999 || nNPPBV > 9999)
        {
            nNPPBH = 256;
            nNPPBV = 256;
        }
        nNBPR = static_cast<int>((static_cast<int64_t>(nPixels) + nNPPBH - 1) /
                                 nNPPBH);
        nNBPC = static_cast<int>((static_cast<int64_t>(nLines) + nNPPBV - 1) /
                                 nNPPBV);
        nImageSize = nB * static_cast<uint64_t>(nNBPR) * nNBPC * nNPPBH *
                     static_cast<uint64_t>(nNPPBV);
    }
    if (nNBPR > 9999 || nNBPC > 9999)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to create file %s,\nToo many blocks : %d x %d",
                 pszFilename, nNBPR, nNBPC);
        return FALSE;
    }
    nImageSize *= nBands;
    if (EQUAL(pszIC, "NC"))
    {
        if (nImageSize >= 9999999999ULL)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to create file %s,\nToo big image size : %llu",
                     pszFilename, static_cast<unsigned long long>(nImageSize));
            return FALSE;
        }
        if (nImageSize * nNUMI >= 999999999999ULL)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to create file %s,\nToo big file size : %llu",
                     pszFilename,
                     static_cast<unsigned long long>(nImageSize * nNUMI));
            return FALSE;
        }
    }

    /* ---- Open ---- */
    VUQLFILE *fp = VUQFOpenL(pszFilename, bAppend ? "rb+" : "wb+");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Unable to create file %s,\ncheck path and permissions.",
                 pszFilename);
        return FALSE;
    }

    const char *pszFHDR = QSLFetchNameValue(papszOptions, "FHDR");
    std::string osFHDR = "NITF02.10";
    if (pszFHDR != nullptr)
    {
        if (EQUAL(pszFHDR, "NITF02.10") || EQUAL(pszFHDR, "NSIF01.00"))
            osFHDR = pszFHDR;
        else
            QOXError(QE_Warning, QOXE_Generic,
                     "FHDR=%s not supported, switching to NITF02.10.",
                     pszFHDR);
    }

    bool bOK = true;
    uint64_t nCur = 0;
    int nHL = 0;
    int iIMToWrite = 0;
    int nCLevel = 3;
    int nImageCountForLevel = nNUMI;

    if (!bAppend)
    {
        bOK &= WriteAt(fp, 0, osFHDR.c_str(), 9);
        bOK &= NITFWriteOption(fp, papszOptions, 2, 9, "CLEVEL", "03");
        bOK &= WriteAt(fp, 11, "BF01", 4);
        bOK &= NITFWriteOption(fp, papszOptions, 10, 15, "OSTAID", "VOXA");
        bOK &= NITFWriteOption(fp, papszOptions, 14, 25, "FDT",
                               "20021216151629");
        bOK &= NITFWriteOption(fp, papszOptions, 80, 39, "FTITLE", "");
        bOK &= NITFWriteOption(fp, papszOptions, 1, 119, "FSCLAS", "U");
        static const struct
        {
            const char *pszName;
            int nWidth;
        } asSec[] = {{"FSCLSY", 2}, {"FSCODE", 11}, {"FSCTLH", 2},
                     {"FSREL", 20}, {"FSDCTP", 2},  {"FSDCDT", 8},
                     {"FSDCXM", 4}, {"FSDG", 1},    {"FSDGDT", 8},
                     {"FSCLTX", 43}, {"FSCATP", 1}, {"FSCAUT", 40},
                     {"FSCRSN", 1}, {"FSSRDT", 8},  {"FSCTLN", 15}};
        int nOff = 120;
        for (const auto &s : asSec)
        {
            bOK &= NITFWriteOption(fp, papszOptions, s.nWidth, nOff,
                                   s.pszName, "");
            nOff += s.nWidth;
        }
        bOK &= NITFWriteOption(fp, papszOptions, 5, 286, "FSCOP", "00000");
        bOK &= NITFWriteOption(fp, papszOptions, 5, 291, "FSCPYS", "00000");
        bOK &= WriteAt(fp, 296, "0", 1);
        bOK &= WriteAt(fp, 297, std::string(3, '\0'));
        bOK &= NITFWriteOption(fp, papszOptions, 24, 300, "ONAME", "");
        bOK &= NITFWriteOption(fp, papszOptions, 18, 324, "OPHONE", "");
        bOK &= WriteAt(fp, 342, "????????????", 12);
        bOK &= WriteAt(fp, 354, "??????", 6);
        bOK &= WriteAt(fp, 360, NITFPrintf("%03d", nNUMI));

        uint64_t nOffset = 363;
        for (int i = 0; i < nNUMI; i++)
        {
            bOK &= WriteAt(fp, nOffset, "????????????????", 16);
            nOffset += 16;
        }
        bOK &= WriteAt(fp, nOffset, NITFPrintf("%03d", nNUMS));
        nOffset += 3;
        for (int i = 0; i < nNUMS; i++)
        {
            bOK &= WriteAt(fp, nOffset, "??????????", 10);
            nOffset += 10;
        }
        bOK &= WriteAt(fp, nOffset, "000", 3);
        nOffset += 3;
        bOK &= WriteAt(fp, nOffset, NITFPrintf("%03d", nNUMT));
        nOffset += 3;
        /* LTSHn / LTn are left blank: the text writer fills them. */
        nOffset += 9 * nNUMT;
        bOK &= WriteAt(fp, nOffset, NITFPrintf("%03d", nNUMDES));
        nOffset += 3;
        for (int i = 0; i < nNUMDES; i++)
        {
            bOK &= WriteAt(fp, nOffset, "?????????????", 13);
            nOffset += 13;
        }
        bOK &= WriteAt(fp, nOffset, "000", 3); // NUMRES
        nOffset += 3;
        const uint64_t nUDHDLOffset = nOffset;
        bOK &= WriteAt(fp, nOffset, "00000", 5); // UDHDL
        nOffset += 5;
        bOK &= WriteAt(fp, nOffset, "00000", 5); // XHDL
        nOffset += 5;
        nHL = static_cast<int>(nOffset);

        if (!NITFWriteTREOptions(fp, nUDHDLOffset, &nHL, papszOptions,
                                 "FILE_TRE="))
        {
            VUQFCloseL(fp);
            return FALSE;
        }

        if (nHL > 999999)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Too big file header length : %d", nHL);
            VUQFCloseL(fp);
            return FALSE;
        }
        bOK &= WriteAt(fp, 354, NITFPrintf("%06d", nHL));
        nCur = nHL;
        iIMToWrite = 0;
    }
    else
    {
        NITFFileHandle *psFile = NITFOpenFromHandle(fp, pszFilename);
        if (psFile == nullptr)
            return FALSE;
        int nImageCount = 0;
        iIMToWrite = -1;
        for (int i = 0; i < psFile->nSegmentCount; i++)
        {
            if (!EQUAL(psFile->pasSegmentInfo[i].szSegmentType, "IM"))
                continue;
            if (iIMToWrite < 0 && psFile->pasSegmentInfo[i].nSegmentHeaderSize == 0)
                iIMToWrite = i;
            nImageCount++;
        }
        /* The record owns the handle; keep it open for the append. */
        psFile->fp = nullptr;
        NITFClose(psFile);

        if (iIMToWrite < 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Did not find free image segment");
            VUQFCloseL(fp);
            return FALSE;
        }
        if (pnIndex)
            *pnIndex = iIMToWrite;
        if (pnImageCount)
            *pnImageCount = nImageCount;
        nImageCountForLevel = iIMToWrite + 1;

        VUQFSeekL(fp, 0, SEEK_END);
        nCur = VUQFTellL(fp);

        char szCLevel[3] = {0};
        if (VUQFSeekL(fp, 9, SEEK_SET) == 0 &&
            VUQFReadL(szCLevel, 1, 2, fp) == 2)
            nCLevel = atoi(szCLevel);
    }

    /* ---- Image subheaders ---- */
    const std::vector<std::string> aosIREPBAND =
        BandList(papszOptions, "IREPBAND", nBands);
    const std::vector<std::string> aosISUBCAT =
        BandList(papszOptions, "ISUBCAT", nBands);

    const int nIMCountToWrite = (!bAppend && bWriteAllImages) ? nNUMI : 1;
    for (int iIM = 0; iIM < nIMCountToWrite; iIM++)
    {
        const int iIMEntry = bAppend ? iIMToWrite : iIM;
        const uint64_t nIHStart = nCur;
        uint64_t nOff = nIHStart;

        auto W = [&](int nWidth, const char *pszText)
        {
            std::string os = pszText;
            if (os.size() > static_cast<size_t>(nWidth))
                os.resize(nWidth);
            bOK &= WriteAt(fp, nOff, os);
            nOff += nWidth;
        };
        auto WO = [&](int nWidth, const char *pszName, const char *pszDefault)
        {
            bOK &= NITFWriteOption(fp, papszOptions, nWidth, nOff, pszName,
                                   pszDefault);
            nOff += nWidth;
        };

        W(2, "IM");
        WO(10, "IID1", "Missing");
        WO(14, "IDATIM", "20021216151629");
        WO(17, "TGTID", "");
        WO(80, "IID2", "");
        WO(1, "ISCLAS", "U");
        static const struct
        {
            const char *pszName;
            int nWidth;
        } asISec[] = {{"ISCLSY", 2}, {"ISCODE", 11}, {"ISCTLH", 2},
                      {"ISREL", 20}, {"ISDCTP", 2},  {"ISDCDT", 8},
                      {"ISDCXM", 4}, {"ISDG", 1},    {"ISDGDT", 8},
                      {"ISCLTX", 43}, {"ISCATP", 1}, {"ISCAUT", 40},
                      {"ISCRSN", 1}, {"ISSRDT", 8},  {"ISCTLN", 15}};
        for (const auto &s : asISec)
            WO(s.nWidth, s.pszName, "");
        W(1, "0");
        WO(42, "ISORCE", "Unknown");
        W(8, NITFPrintf("%08d", nLines));
        W(8, NITFPrintf("%08d", nPixels));
        W(3, pszPVType);
        W(8, pszIREP);
        WO(8, "ICAT", "VIS");
        WO(2, "ABPP", NITFPrintf("%02d", nBitsPerSample));
        WO(1, "PJUST", "R");
        WO(1, "ICORDS", " ");

        const char *pszICORDS = QSLFetchNameValue(papszOptions, "ICORDS");
        if (pszICORDS != nullptr && pszICORDS[0] != ' ' && pszICORDS[0] != '\0')
            WO(60, "IGEOLO", "");

        const char *pszICOM = QSLFetchNameValue(papszOptions, "ICOM");
        if (pszICOM != nullptr)
        {
            std::string osICOM = ToLatin1(pszICOM);
            int nLinesICOM = static_cast<int>((osICOM.size() + 79) / 80);
            if (nLinesICOM > 9)
            {
                QOXError(QE_Warning, QOXE_Unsupported,
                         "ICOM will be truncated");
                nLinesICOM = 9;
            }
            W(1, NITFPrintf("%1d", nLinesICOM));
            std::string osText =
                osICOM.substr(0, static_cast<size_t>(nLinesICOM) * 80);
            bOK &= WriteAt(fp, nOff, osText);
            nOff += static_cast<uint64_t>(nLinesICOM) * 80;
        }
        else
        {
            W(1, "0");
        }

        if (iIMEntry == (bAppend ? iIMToWrite : 0) && pnICOffset)
            *pnICOffset = nOff;
        W(2, pszIC);
        if (pszIC[0] != 'N')
            WO(4, "COMRAT", "    ");

        if (nBands <= 9)
            W(1, NITFPrintf("%d", nBands));
        else
        {
            W(1, "0");
            W(5, NITFPrintf("%05d", nBands));
        }

        int nLUTSize = 256;
        if (EQUAL(pszIREP, "RGB/LUT"))
        {
            nLUTSize = atoi(QSLFetchNameValueDef(papszOptions, "LUT_SIZE",
                                                 "256"));
            if (nLUTSize > 99999 || nLUTSize < 0)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Invalid LUT value : %d. Defaulting to 256",
                         nLUTSize);
                nLUTSize = 256;
            }
        }

        for (int iBand = 0; iBand < nBands; iBand++)
        {
            std::string osIREPBAND = "M";
            if (!aosIREPBAND.empty())
            {
                osIREPBAND = aosIREPBAND[iBand];
                if (osIREPBAND.size() > 2)
                {
                    osIREPBAND.resize(2);
                    QOXError(QE_Warning, QOXE_Generic,
                             "Truncating IREPBAND[%d] to '%s'", iBand + 1,
                             osIREPBAND.c_str());
                }
            }
            else if (EQUAL(pszIREP, "RGB/LUT"))
                osIREPBAND = "LU";
            else if (EQUAL(pszIREP, "RGB") && iBand < 3)
                osIREPBAND = iBand == 0 ? "R" : iBand == 1 ? "G" : "B";
            else if (STARTS_WITH_CI(pszIREP, "YCbCr") && iBand < 3)
                osIREPBAND = iBand == 0 ? "Y" : iBand == 1 ? "Cb" : "Cr";

            std::string osISUBCAT;
            if (!aosISUBCAT.empty())
            {
                osISUBCAT = aosISUBCAT[iBand];
                if (osISUBCAT.size() > 6)
                {
                    osISUBCAT.resize(6);
                    QOXError(QE_Warning, QOXE_Generic,
                             "Truncating ISUBCAT[%d] to '%s'", iBand + 1,
                             osISUBCAT.c_str());
                }
            }

            W(2, osIREPBAND.c_str());
            W(6, osISUBCAT.c_str());
            W(1, "N");
            W(3, "");
            if (EQUAL(pszIREP, "RGB/LUT"))
            {
                W(1, "3");
                W(5, NITFPrintf("%05d", nLUTSize));
                std::string osLUT(nLUTSize, '\0');
                for (int j = 0; j < nLUTSize; j++)
                    osLUT[j] = static_cast<char>(j % 256);
                for (int k = 0; k < 3; k++)
                {
                    bOK &= WriteAt(fp, nOff, osLUT);
                    nOff += nLUTSize;
                }
            }
            else
                W(1, "0");
        }

        W(1, "0"); // ISYNC
        W(1, (nBands >= 3 && (EQUAL(pszIC, "C3") || EQUAL(pszIC, "M3")))
                 ? "P"
                 : "B");
        W(4, NITFPrintf("%04d", nNBPR));
        W(4, NITFPrintf("%04d", nNBPC));
        W(4, NITFPrintf("%04d", nNPPBH));
        W(4, NITFPrintf("%04d", nNPPBV));
        W(2, NITFPrintf("%02d", nBitsPerSample));
        W(3, NITFPrintf(
                 "%03d", atoi(QSLFetchNameValueDef(papszOptions, "IDLVL",
                                                   "1"))));
        W(3, NITFPrintf(
                 "%03d", atoi(QSLFetchNameValueDef(papszOptions, "IALVL",
                                                   "0"))));
        W(5, NITFPrintf(
                 "%05d", atoi(QSLFetchNameValueDef(papszOptions, "ILOCROW",
                                                   "0"))));
        W(5, NITFPrintf(
                 "%05d", atoi(QSLFetchNameValueDef(papszOptions, "ILOCCOL",
                                                   "0"))));
        W(4, "1.0 ");
        const uint64_t nUDIDLOffset = nOff;
        W(5, "00000"); // UDIDL
        W(5, "00000"); // IXSHDL

        int nIHSize = static_cast<int>(nOff - nIHStart);
        if (QSLFetchNameValue(papszOptions, "BLOCKA_BLOCK_COUNT") != nullptr &&
            !NITFWriteBLOCKATREs(fp, nUDIDLOffset, &nIHSize, papszOptions))
        {
            VUQFCloseL(fp);
            return FALSE;
        }
        if (QSLFetchNameValue(papszOptions, "TRE") != nullptr &&
            !NITFWriteTREOptions(fp, nUDIDLOffset, &nIHSize, papszOptions,
                                 "TRE="))
        {
            VUQFCloseL(fp);
            return FALSE;
        }

        if (nIHSize > 999999)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Too big image header length : %d", nIHSize);
            VUQFCloseL(fp);
            return FALSE;
        }
        bOK &= WriteAt(fp, 363 + 16 * static_cast<uint64_t>(iIMEntry),
                       NITFPrintf("%06d", nIHSize));
        if (EQUAL(pszIC, "NC"))
            bOK &= WriteAt(fp, 363 + 16 * static_cast<uint64_t>(iIMEntry) + 6,
                           NITFPrintf(
                               "%010llu",
                               static_cast<unsigned long long>(nImageSize)));

        if (iIM == 0 && pnImageOffset)
            *pnImageOffset = nIHStart + nIHSize;
        nCur = nIHStart + nIHSize + nImageSize;
    }

    /* ---- Completion ---- */
    if (EQUAL(pszIC, "NC") && nCur > 0)
    {
        const char chZero = '\0';
        bOK &= NITFSeekOrPad(fp, nCur - 1) != 0;
        bOK &= VUQFWriteL(&chZero, 1, 1, fp) == 1;
    }

    auto Raise = [&nCLevel](int n)
    {
        if (nCLevel < n)
            nCLevel = n;
    };
    if (nBands > 9 || nImageCountForLevel > 20 || nPixels > 2048 ||
        nLines > 2048 || nNPPBH > 2048 || nNPPBV > 2048 || nCur > 52428799)
        Raise(5);
    if (nPixels > 8192 || nLines > 8192 || nNPPBH > 8192 || nNPPBV > 8192 ||
        nCur > 1073741833 || nNUMDES > 10)
        Raise(6);
    if (nBands > 256 || nPixels > 65536 || nLines > 65536 ||
        nCur > 2147483647 || nNUMDES > 50)
        Raise(7);
    if (QSLFetchNameValue(papszOptions, "CLEVEL") == nullptr)
        bOK &= WriteAt(fp, 9, NITFPrintf("%02d", nCLevel));

    if (EQUAL(pszIC, "NC"))
    {
        if (nCur >= 999999999999ULL)
        {
            QOXError(QE_Failure, QOXE_Generic, "Too big file : %llu",
                     static_cast<unsigned long long>(nCur));
            VUQFCloseL(fp);
            return FALSE;
        }
        bOK &= WriteAt(fp, 342, NITFPrintf(
                                    "%012lld", static_cast<long long>(nCur)));
    }

    if (VUQFCloseL(fp) != 0)
        bOK = false;
    return bOK;
}
