/*
 * nitffile.cpp: the file level of the NITF library: header and segment
 * directory, file-level TREs, TRE search, field extraction, attachment
 * levels and the RPF map series table.
 */
#include "nitflib.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cinttypes>
#include <cstring>
#include <string>

namespace
{

/* Integer value of a fixed-width digit field (0 when not a number). */
int NITFFileIntField(const char *pachSrc, int nWidth)
{
    char szBuf[32];
    NITFCopyField(szBuf, pachSrc, 0, nWidth);
    return atoi(szBuf);
}

bool NITFReadSegmentGroup(NITFFileHandle *psFile, int nHeaderLen, int &nOffset,
                          const char *pszType, int nHeaderWidth, int nDataWidth,
                          uint64_t &nNextData)
{
    const char *pachHeader = psFile->pachHeader;
    if (nOffset + 3 > nHeaderLen)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Not enough bytes to read segment count");
        return false;
    }
    const int nCount = NITFFileIntField(pachHeader + nOffset, 3);
    nOffset += 3;
    if (nCount <= 0)
        return true;
    if (static_cast<int64_t>(nOffset) +
            static_cast<int64_t>(nCount) * (nHeaderWidth + nDataWidth) >
        nHeaderLen)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Not enough bytes to read segment info");
        return false;
    }
    auto pasNew = static_cast<NITFSegmentEntry *>(VUQRealloc(
        psFile->pasSegmentInfo,
        sizeof(NITFSegmentEntry) * (psFile->nSegmentCount + nCount)));
    if (pasNew == nullptr)
        return false;
    psFile->pasSegmentInfo = pasNew;
    for (int i = 0; i < nCount; i++)
    {
        NITFSegmentEntry *psInfo = pasNew + psFile->nSegmentCount;
        memset(psInfo, 0, sizeof(*psInfo));
        QOXStrlcpy(psInfo->szSegmentType, pszType,
                   sizeof(psInfo->szSegmentType));
        psInfo->nDLVL = psInfo->nALVL = -1;
        psInfo->nLOC_R = psInfo->nLOC_C = -1;
        psInfo->nCCS_R = psInfo->nCCS_C = -1;
        psFile->nSegmentCount++;

        char szHdr[16];
        char szData[16];
        NITFCopyField(szHdr, pachHeader, nOffset, nHeaderWidth);
        NITFCopyField(szData, pachHeader, nOffset + nHeaderWidth, nDataWidth);
        nOffset += nHeaderWidth + nDataWidth;
        if (strchr(szHdr, '-') != nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid segment header size : %s", szHdr);
            return false;
        }
        if (strchr(szData, '-') != nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid segment size : %s",
                     szData);
            return false;
        }
        psInfo->nSegmentHeaderSize = static_cast<uint32_t>(atoi(szHdr));
        /* Some writers count the DE subheader without its two DESSHL
         * bytes of overflow padding. */
        if (EQUAL(pszType, "DE") && psInfo->nSegmentHeaderSize == 207)
            psInfo->nSegmentHeaderSize = 209;
        psInfo->nSegmentSize = QOXScanUIntBig(szData, nDataWidth);
        psInfo->nSegmentHeaderStart = nNextData;
        psInfo->nSegmentStart = nNextData + psInfo->nSegmentHeaderSize;
        nNextData += psInfo->nSegmentHeaderSize + psInfo->nSegmentSize;
    }
    return true;
}

void NITFExtractHeaderItems(NITFFileHandle *psFile, const char *pachHeader)
{
    char **papszMD = psFile->papszMetadata;
    const char *pszVersion = psFile->szVersion;
#define GetMD(start, len, name)                                                \
    papszMD = NITFExtractField(papszMD, pachHeader, start, len, "NITF_" #name)
    if (EQUAL(pszVersion, "NITF02.10") || EQUAL(pszVersion, "NSIF01.00"))
    {
        GetMD(0, 9, FHDR);
        GetMD(9, 2, CLEVEL);
        GetMD(11, 4, STYPE);
        GetMD(15, 10, OSTAID);
        GetMD(25, 14, FDT);
        GetMD(39, 80, FTITLE);
        GetMD(119, 1, FSCLAS);
        GetMD(120, 2, FSCLSY);
        GetMD(122, 11, FSCODE);
        GetMD(133, 2, FSCTLH);
        GetMD(135, 20, FSREL);
        GetMD(155, 2, FSDCTP);
        GetMD(157, 8, FSDCDT);
        GetMD(165, 4, FSDCXM);
        GetMD(169, 1, FSDG);
        GetMD(170, 8, FSDGDT);
        GetMD(178, 43, FSCLTX);
        GetMD(221, 1, FSCATP);
        GetMD(222, 40, FSCAUT);
        GetMD(262, 1, FSCRSN);
        GetMD(263, 8, FSSRDT);
        GetMD(271, 15, FSCTLN);
        GetMD(286, 5, FSCOP);
        GetMD(291, 5, FSCPYS);
        GetMD(296, 1, ENCRYP);
        char szWork[32];
        const unsigned char *pabyBKGC =
            reinterpret_cast<const unsigned char *>(pachHeader) + 297;
        QOXsnprintf(szWork, sizeof(szWork), "%3d,%3d,%3d", pabyBKGC[0],
                    pabyBKGC[1], pabyBKGC[2]);
        papszMD = QSLSetNameValue(papszMD, "NITF_FBKGC", szWork);
        GetMD(300, 24, ONAME);
        GetMD(324, 18, OPHONE);
    }
    else if (EQUAL(pszVersion, "NITF02.00"))
    {
        int n = 0;
        GetMD(0, 9, FHDR);
        GetMD(9, 2, CLEVEL);
        GetMD(11, 4, STYPE);
        GetMD(15, 10, OSTAID);
        GetMD(25, 14, FDT);
        GetMD(39, 80, FTITLE);
        GetMD(119, 1, FSCLAS);
        GetMD(120, 40, FSCODE);
        GetMD(160, 40, FSCTLH);
        GetMD(200, 40, FSREL);
        GetMD(240, 20, FSCAUT);
        GetMD(260, 20, FSCTLN);
        GetMD(280, 6, FSDWNG);
        if (STARTS_WITH_CI(pachHeader + 280, "999998"))
        {
            GetMD(286, 40, FSDEVT);
            n = 40;
        }
        GetMD(286 + n, 5, FSCOP);
        GetMD(291 + n, 5, FSCPYS);
        GetMD(296 + n, 1, ENCRYP);
        GetMD(297 + n, 27, ONAME);
        GetMD(324 + n, 18, OPHONE);
    }
#undef GetMD
    psFile->papszMetadata = papszMD;
}

/* The header kept at the end of a file whose length was unknown when it was
 * written. Returns -1 when the record must be discarded, 1 when the header
 * was replaced, 0 when there is none. */
int NITFTryStreamingHeader(NITFFileHandle *psFile, int nHeaderLen)
{
    VUQLFILE *fp = psFile->fp;
    if (VUQFSeekL(fp, 0, SEEK_END) != 0)
        return -1;
    const vuq_l_offset nFileSize = VUQFTellL(fp);
    if (nFileSize < 11 || VUQFSeekL(fp, nFileSize - 11, SEEK_SET) != 0)
        return -1;
    unsigned char abyDELIM2_L2[12] = {};
    if (VUQFReadL(abyDELIM2_L2, 1, 11, fp) != 11)
        return 0;
    if (!(abyDELIM2_L2[0] == 0x0E && abyDELIM2_L2[1] == 0xCA &&
          abyDELIM2_L2[2] == 0x14 && abyDELIM2_L2[3] == 0xBF))
        return 0;
    const int nL2 = atoi(reinterpret_cast<char *>(abyDELIM2_L2) + 4);
    if (nL2 <= 0 || nFileSize <= static_cast<vuq_l_offset>(nL2) + 22)
        return 0;
    if (VUQFSeekL(fp, nFileSize - nL2 - 22, SEEK_SET) != 0)
        return 0;
    unsigned char abyL1_DELIM1[12] = {};
    if (VUQFReadL(abyL1_DELIM1, 1, 11, fp) != 11)
        return 0;
    if (!(abyL1_DELIM1[7] == 0x0A && abyL1_DELIM1[8] == 0x6E &&
          abyL1_DELIM1[9] == 0x1D && abyL1_DELIM1[10] == 0x97 &&
          memcmp(abyL1_DELIM1, abyDELIM2_L2 + 4, 7) == 0 && nL2 == nHeaderLen))
        return 0;
    QSLDestroy(psFile->papszMetadata);
    psFile->papszMetadata = nullptr;
    if (static_cast<int>(VUQFReadL(psFile->pachHeader, 1, nL2, fp)) != nL2)
        return -1;
    return 1;
}

} // namespace

/************************************************************************/
/*                          Field helpers                               */
/************************************************************************/

char *NITFCopyField(char *pszBuffer, const char *pachSrc, int nStart,
                    int nWidth)
{
    memcpy(pszBuffer, pachSrc + nStart, nWidth);
    pszBuffer[nWidth] = '\0';
    return pszBuffer;
}

char *NITFTrimTrailingBlanks(char *pszText)
{
    size_t n = strlen(pszText);
    while (n > 0 && pszText[n - 1] == ' ')
        pszText[--n] = '\0';
    return pszText;
}

char **NITFExtractRecodedField(char **papszMetadata, const char *pachHeader,
                               int nStart, int nWidth, const char *pszName,
                               const char *pszSrcEncoding)
{
    if (nWidth <= 0 || pachHeader == nullptr)
        return papszMetadata;
    std::string osWork(pachHeader + nStart, static_cast<size_t>(nWidth));
    /* An embedded terminator ends the text, as it would in any C reader. */
    osWork.resize(strlen(osWork.c_str()));
    while (!osWork.empty() && osWork.back() == ' ')
        osWork.pop_back();
    if (strcmp(pszSrcEncoding, QOX_ENC_UTF8) == 0)
        return QSLSetNameValue(papszMetadata, pszName, osWork.c_str());
    char *pszRecoded = QOXRecode(osWork.c_str(), pszSrcEncoding, QOX_ENC_UTF8);
    papszMetadata = QSLSetNameValue(papszMetadata, pszName,
                                    pszRecoded ? pszRecoded : osWork.c_str());
    VUQFree(pszRecoded);
    return papszMetadata;
}

char **NITFExtractField(char **papszMetadata, const char *pachHeader,
                        int nStart, int nWidth, const char *pszName)
{
    return NITFExtractRecodedField(papszMetadata, pachHeader, nStart, nWidth,
                                   pszName, QOX_ENC_ISO8859_1);
}

/************************************************************************/
/*                              Opening                                 */
/************************************************************************/

NITFFileHandle *NITFOpen(const char *pszFilename, int bUpdatable)
{
    VALIDATE_POINTER1(pszFilename, "NITFOpen", nullptr);
    VUQLFILE *fp = VUQFOpenL(pszFilename, bUpdatable ? "r+b" : "rb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to open file %s.",
                 pszFilename);
        return nullptr;
    }
    return NITFOpenFromHandle(fp, pszFilename);
}

NITFFileHandle *NITFOpenFromHandle(VUQLFILE *fp, const char *pszFilename)
{
    VALIDATE_POINTER1(fp, "NITFOpenFromHandle", nullptr);
    if (pszFilename == nullptr)
        pszFilename = "";

    char achFSDWNG[6];
    char szTemp[128];
    if (VUQFSeekL(fp, 0, SEEK_SET) != 0 || VUQFReadL(szTemp, 1, 9, fp) != 9 ||
        (!STARTS_WITH_CI(szTemp, "NITF") && !STARTS_WITH_CI(szTemp, "NSIF")))
    {
        QOXError(QE_Failure, QOXE_Generic, "The file %s is not an NITF file.",
                 pszFilename);
        VUQFCloseL(fp);
        return nullptr;
    }
    if (VUQFSeekL(fp, 280, SEEK_SET) != 0 ||
        VUQFReadL(achFSDWNG, 1, sizeof(achFSDWNG), fp) != sizeof(achFSDWNG))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unable to read FSDWNG field from NITF file.  File is either "
                 "corrupt\nor empty.");
        VUQFCloseL(fp);
        return nullptr;
    }
    const int nHLOffset = (STARTS_WITH_CI(szTemp, "NITF01.") ||
                           STARTS_WITH_CI(achFSDWNG, "999998"))
                              ? 394
                              : 354;
    char achHL[7] = {};
    if (VUQFSeekL(fp, nHLOffset, SEEK_SET) != 0 ||
        VUQFReadL(achHL, 1, 6, fp) != 6)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unable to read header length from NITF file.  File is "
                 "either corrupt\nor empty.");
        VUQFCloseL(fp);
        return nullptr;
    }
    const int nHeaderLen = atoi(achHL);
    if (nHeaderLen < nHLOffset || VUQFSeekL(fp, nHeaderLen, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "NITF Header Length (%d) seems to be corrupt.", nHeaderLen);
        VUQFCloseL(fp);
        return nullptr;
    }
    char *pachHeader =
        static_cast<char *>(VUQMallocVerbose(nHeaderLen, __FILE__, __LINE__));
    if (pachHeader == nullptr)
    {
        VUQFCloseL(fp);
        return nullptr;
    }
    if (VUQFSeekL(fp, 0, SEEK_SET) != 0 ||
        static_cast<int>(VUQFReadL(pachHeader, 1, nHeaderLen, fp)) !=
            nHeaderLen)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Cannot read %d bytes for NITF header", nHeaderLen);
        VUQFree(pachHeader);
        VUQFCloseL(fp);
        return nullptr;
    }

    auto psFile =
        static_cast<NITFFileHandle *>(VUQCalloc(sizeof(NITFFileHandle), 1));
    if (psFile == nullptr)
    {
        VUQFree(pachHeader);
        VUQFCloseL(fp);
        return nullptr;
    }
    psFile->fp = fp;
    psFile->pachHeader = pachHeader;
    psFile->nHeaderLength = nHeaderLen;
    memcpy(psFile->szVersion, pachHeader, 9);
    psFile->szVersion[9] = '\0';

    NITFExtractHeaderItems(psFile, pachHeader);

    const int nFLOffset = nHLOffset - 12;
    if ((EQUAL(psFile->szVersion, "NITF02.10") ||
         EQUAL(psFile->szVersion, "NSIF01.00") ||
         EQUAL(psFile->szVersion, "NITF02.00")) &&
        memcmp(pachHeader + nFLOffset, "999999999999", 12) == 0)
    {
        QOXDebug("NITF",
                 "Total file unknown. Trying to get a STREAMING_FILE_HEADER");
        const int nRet = NITFTryStreamingHeader(psFile, nHeaderLen);
        if (nRet < 0)
        {
            NITFClose(psFile);
            return nullptr;
        }
        if (nRet > 0)
            NITFExtractHeaderItems(psFile, pachHeader);
    }

    /* The segment directory. */
    int nOffset = nHLOffset + 6;
    uint64_t nNextData = static_cast<uint64_t>(nHeaderLen);
    static const struct
    {
        const char *pszType;
        int nHeaderWidth;
        int nDataWidth;
    } asGroups[] = {{"IM", 6, 10}, {"GR", 4, 6}, {"LA", 4, 3},
                    {"TX", 4, 5},  {"DE", 4, 9}, {"RE", 4, 7}};
    for (const auto &sGroup : asGroups)
    {
        if (!NITFReadSegmentGroup(psFile, nHeaderLen, nOffset, sGroup.pszType,
                                  sGroup.nHeaderWidth, sGroup.nDataWidth,
                                  nNextData))
        {
            NITFClose(psFile);
            return nullptr;
        }
    }

    /* User-defined header data. */
    if (nOffset + 5 > nHeaderLen)
    {
        QOXError(QE_Failure, QOXE_Generic, "NITF header too small");
        NITFClose(psFile);
        return nullptr;
    }
    const int nUDHDL = NITFFileIntField(pachHeader + nOffset, 5);
    if (nUDHDL < 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid TRE size : %d", nUDHDL);
        NITFClose(psFile);
        return nullptr;
    }
    nOffset += 5;
    if (nUDHDL == 3)
    {
        nOffset += 3;
    }
    else if (nUDHDL > 3)
    {
        nOffset += 3;
        const int nBytes = nUDHDL - 3;
        if (nOffset + nBytes > nHeaderLen)
        {
            QOXError(QE_Failure, QOXE_Generic, "NITF header too small");
            NITFClose(psFile);
            return nullptr;
        }
        psFile->pachTRE = static_cast<char *>(VUQMalloc(nBytes));
        if (psFile->pachTRE == nullptr)
        {
            NITFClose(psFile);
            return nullptr;
        }
        memcpy(psFile->pachTRE, pachHeader + nOffset, nBytes);
        psFile->nTREBytes = nBytes;
        nOffset += nBytes;
    }

    /* Extended header data. */
    if (nHeaderLen > nOffset + 8)
    {
        const int nXHDL = NITFFileIntField(pachHeader + nOffset, 5);
        if (nXHDL < 0)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid XHDL value : %d",
                     nXHDL);
            NITFClose(psFile);
            return nullptr;
        }
        nOffset += 5;
        if (nXHDL > 3)
        {
            nOffset += 3;
            const int nBytes = nXHDL - 3;
            if (nOffset + nBytes > nHeaderLen)
            {
                QOXError(QE_Failure, QOXE_Generic, "NITF header too small");
                NITFClose(psFile);
                return nullptr;
            }
            char *pachNew = static_cast<char *>(
                VUQRealloc(psFile->pachTRE, psFile->nTREBytes + nBytes));
            if (pachNew == nullptr)
            {
                NITFClose(psFile);
                return nullptr;
            }
            psFile->pachTRE = pachNew;
            memcpy(pachNew + psFile->nTREBytes, pachHeader + nOffset, nBytes);
            psFile->nTREBytes += nBytes;
        }
    }
    return psFile;
}

void NITFClose(NITFFileHandle *psFile)
{
    if (psFile == nullptr)
        return;
    for (int i = 0; i < psFile->nSegmentCount; i++)
    {
        NITFSegmentEntry *psInfo = psFile->pasSegmentInfo + i;
        if (psInfo->hAccess == nullptr)
            continue;
        if (EQUAL(psInfo->szSegmentType, "IM"))
            NITFImageDeaccess(static_cast<NITFImageRecord *>(psInfo->hAccess));
        else if (EQUAL(psInfo->szSegmentType, "DE"))
            NITFDESDeaccess(static_cast<NITFDESRecord *>(psInfo->hAccess));
    }
    VUQFree(psFile->pasSegmentInfo);
    if (psFile->fp != nullptr)
        VUQFCloseL(psFile->fp);
    VUQFree(psFile->pachHeader);
    QSLDestroy(psFile->papszMetadata);
    VUQFree(psFile->pachTRE);
    if (psFile->psNITFSpecNode)
        QOXDestroyXMLNode(psFile->psNITFSpecNode);
    VUQFree(psFile);
}

/************************************************************************/
/*                              TRE search                              */
/************************************************************************/

const char *NITFFindTREByIndex(const char *pszTREData, int nTREBytes,
                               const char *pszTag, int nTreIndex,
                               int *pnFoundTRESize)
{
    if (pszTREData == nullptr || pszTag == nullptr)
        return nullptr;
    char szTemp[100];
    while (nTREBytes >= 11)
    {
        int nThisTRESize = atoi(NITFCopyField(szTemp, pszTREData, 6, 5));
        if (nThisTRESize < 0)
        {
            NITFCopyField(szTemp, pszTREData, 0, 6);
            QOXError(QE_Failure, QOXE_Generic, "Invalid size (%d) for TRE %s",
                     nThisTRESize, szTemp);
            return nullptr;
        }
        if (nTREBytes - 11 < nThisTRESize)
        {
            NITFCopyField(szTemp, pszTREData, 0, 6);
            if (STARTS_WITH_CI(szTemp, "RPFIMG"))
            {
                /* Some RPF writers declare the location table longer than
                 * the area that holds it. */
                QOXDebug("NITF",
                         "Adjusting RPFIMG TRE size from %d to %d, which is "
                         "the remaining size",
                         nThisTRESize, nTREBytes - 11);
                nThisTRESize = nTREBytes - 11;
            }
            else
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Cannot read %s TRE. Not enough bytes : remaining "
                         "%d, expected %d",
                         szTemp, nTREBytes - 11, nThisTRESize);
                return nullptr;
            }
        }
        if (EQUALN(pszTREData, pszTag, 6))
        {
            if (nTreIndex <= 0)
            {
                if (pnFoundTRESize != nullptr)
                    *pnFoundTRESize = nThisTRESize;
                return pszTREData + 11;
            }
            nTreIndex--;
        }
        nTREBytes -= nThisTRESize + 11;
        pszTREData += nThisTRESize + 11;
    }
    return nullptr;
}

const char *NITFFindTRE(const char *pszTREData, int nTREBytes,
                        const char *pszTag, int *pnFoundTRESize)
{
    return NITFFindTREByIndex(pszTREData, nTREBytes, pszTag, 0, pnFoundTRESize);
}

/************************************************************************/
/*                            Attachments                               */
/************************************************************************/

int NITFCollectAttachments(NITFFileHandle *psFile)
{
    VALIDATE_POINTER1(psFile, "NITFCollectAttachments", FALSE);
    for (int iSegment = 0; iSegment < psFile->nSegmentCount; iSegment++)
    {
        NITFSegmentEntry *psSeg = psFile->pasSegmentInfo + iSegment;
        if (EQUAL(psSeg->szSegmentType, "IM"))
        {
            NITFImageRecord *psImage = NITFImageAccess(psFile, iSegment);
            if (psImage == nullptr)
                return FALSE;
            psSeg->nDLVL = psImage->nIDLVL;
            psSeg->nALVL = psImage->nIALVL;
            psSeg->nLOC_R = psImage->nILOCRow;
            psSeg->nLOC_C = psImage->nILOCColumn;
        }
        else if (EQUAL(psSeg->szSegmentType, "GR"))
        {
            char achSubheader[298] = {};
            int nRead = 0;
            if (VUQFSeekL(psFile->fp, psSeg->nSegmentHeaderStart, SEEK_SET) ==
                0)
                nRead = static_cast<int>(VUQFReadL(
                    achSubheader, 1, sizeof(achSubheader), psFile->fp));
            if (nRead < 258)
            {
                QOXError(QE_Warning, QOXE_FileAccess,
                         "Failed to read graphic subheader at %" PRIu64 ".",
                         static_cast<uint64_t>(psSeg->nSegmentHeaderStart));
                continue;
            }
            const int nSTYPEOffset =
                STARTS_WITH_CI(achSubheader + 193, "999998") ? 240 : 200;
            psSeg->nDLVL =
                NITFFileIntField(achSubheader + nSTYPEOffset + 14, 3);
            psSeg->nALVL =
                NITFFileIntField(achSubheader + nSTYPEOffset + 17, 3);
            psSeg->nLOC_R =
                NITFFileIntField(achSubheader + nSTYPEOffset + 20, 5);
            psSeg->nLOC_C =
                NITFFileIntField(achSubheader + nSTYPEOffset + 25, 5);
        }
    }
    return TRUE;
}

int NITFReconcileAttachments(NITFFileHandle *psFile)
{
    VALIDATE_POINTER1(psFile, "NITFReconcileAttachments", FALSE);
    while (true)
    {
        bool bSuccess = true;
        bool bMadeProgress = false;
        for (int iSegment = 0; iSegment < psFile->nSegmentCount; iSegment++)
        {
            NITFSegmentEntry *psSeg = psFile->pasSegmentInfo + iSegment;
            if (psSeg->nCCS_R != -1)
                continue;
            if (psSeg->nALVL < 1)
            {
                psSeg->nCCS_R = psSeg->nLOC_R;
                psSeg->nCCS_C = psSeg->nLOC_C;
                if (psSeg->nCCS_R != -1)
                    bMadeProgress = true;
                continue;
            }
            int iOther = 0;
            for (; iOther < psFile->nSegmentCount; iOther++)
            {
                if (psFile->pasSegmentInfo[iOther].nDLVL == psSeg->nALVL)
                    break;
            }
            if (iOther == psFile->nSegmentCount)
            {
                bSuccess = false;
                continue;
            }
            const NITFSegmentEntry *psOther = psFile->pasSegmentInfo + iOther;
            if (psOther->nCCS_R != -1)
            {
                psSeg->nCCS_R = psOther->nCCS_R + psSeg->nLOC_R;
                psSeg->nCCS_C = psOther->nCCS_C + psSeg->nLOC_C;
                if (psSeg->nCCS_R != -1)
                    bMadeProgress = true;
            }
            else
            {
                bSuccess = false;
            }
        }
        if (bSuccess || !bMadeProgress)
            return bSuccess;
    }
}
