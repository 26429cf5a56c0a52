/*
 * nitfdes.cpp: data extension segments: subheader items, the segment data
 * (inline, escaped, or by offset and length when large), TREs of
 * TRE_OVERFLOW segments, the XML form, and the shapefiles of CSSHPA
 * segments.
 */
#include "nitflib.h"

#include "qox_base64.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr uint64_t NITF_MAX_INLINE_DESDATA = 10485760;

int DESIntField(const char *pach, int nStart, int nWidth)
{
    char szBuf[32];
    NITFCopyField(szBuf, pach, nStart, nWidth);
    return atoi(szBuf);
}

NITFDESRecord *DESFail(NITFDESRecord *psDES, const char *pszMessage)
{
    QOXError(QE_Failure, QOXE_Generic, "%s", pszMessage);
    NITFDESDeaccess(psDES);
    return nullptr;
}

} // namespace

NITFDESRecord *NITFDESAccess(NITFFileHandle *psFile, int iSegment)
{
    VALIDATE_POINTER1(psFile, "NITFDESAccess", nullptr);
    if (iSegment < 0 || iSegment >= psFile->nSegmentCount)
        return nullptr;
    NITFSegmentEntry *psSegInfo = psFile->pasSegmentInfo + iSegment;
    if (!EQUAL(psSegInfo->szSegmentType, "DE"))
        return nullptr;
    if (psSegInfo->hAccess != nullptr)
        return static_cast<NITFDESRecord *>(psSegInfo->hAccess);
    const uint32_t L = psSegInfo->nSegmentHeaderSize;
    if (L < 200)
    {
        QOXError(QE_Failure, QOXE_Generic, "DES header too small");
        return nullptr;
    }
    char *pachHeader = static_cast<char *>(VUQMalloc(L));
    if (pachHeader == nullptr)
        return nullptr;
    for (int nTry = 0;; nTry++)
    {
        if (VUQFSeekL(psFile->fp, psSegInfo->nSegmentHeaderStart, SEEK_SET) !=
                0 ||
            VUQFReadL(pachHeader, 1, L, psFile->fp) != L)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed to read %u byte DES subheader from %" PRIu64 ".",
                     L, static_cast<uint64_t>(psSegInfo->nSegmentHeaderStart));
            VUQFree(pachHeader);
            return nullptr;
        }
        if (STARTS_WITH_CI(pachHeader, "DE"))
            break;
        if (nTry == 0 && EQUALN(pachHeader + 4, "DERegistered", 12))
        {
            QOXDebug("NITF",
                     "Patching nSegmentHeaderStart and nSegmentStart for DE "
                     "segment %d",
                     iSegment);
            psSegInfo->nSegmentHeaderStart += 4;
            psSegInfo->nSegmentStart += 4;
            continue;
        }
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid segment prefix for DE segment %d", iSegment);
        VUQFree(pachHeader);
        return nullptr;
    }

    auto psDES =
        static_cast<NITFDESRecord *>(VUQCalloc(sizeof(NITFDESRecord), 1));
    if (psDES == nullptr)
    {
        VUQFree(pachHeader);
        return nullptr;
    }
    psDES->psFile = psFile;
    psDES->iSegment = iSegment;
    psDES->pachHeader = pachHeader;
    psSegInfo->hAccess = psDES;

    char **papszMD = nullptr;
#define GetMD(start, len, name)                                                \
    papszMD = NITFExtractField(papszMD, pachHeader, start, len, #name)
    GetMD(2, 25, DESID);
    GetMD(27, 2, DESVER);
    GetMD(29, 1, DECLAS);
    GetMD(30, 2, DESCLSY);
    GetMD(32, 11, DESCODE);
    GetMD(43, 2, DESCTLH);
    GetMD(45, 20, DESREL);
    GetMD(65, 2, DESDCTP);
    GetMD(67, 8, DESDCDT);
    GetMD(75, 4, DESDCXM);
    GetMD(79, 1, DESDG);
    GetMD(80, 8, DESDGDT);
    GetMD(88, 43, DESCLTX);
    GetMD(131, 1, DESCATP);
    GetMD(132, 40, DESCAUT);
    GetMD(172, 1, DESCRSN);
    GetMD(173, 8, DESSRDT);
    GetMD(181, 15, DESCTLN);
    psDES->papszMetadata = papszMD;

    bool bAllDigits = true;
    for (int k = 196; k < 200; k++)
    {
        if (pachHeader[k] < '0' || pachHeader[k] > '9')
            bAllDigits = false;
    }
    int nOffset = 196;
    if (STARTS_WITH_CI(pachHeader + 2, "TRE_OVERFLOW") || !bAllDigits)
    {
        if (L < 205)
            return DESFail(psDES, "DES header too small");
        GetMD(196, 6, DESOFLW);
        GetMD(202, 3, DESITEM);
        nOffset = 205;
    }
    if (static_cast<int64_t>(L) < nOffset + 4)
    {
        psDES->papszMetadata = papszMD;
        return DESFail(psDES, "DES header too small");
    }
    GetMD(nOffset, 4, DESSHL);
    const int nDESSHL = DESIntField(pachHeader, nOffset, 4);
    nOffset += 4;
    if (nDESSHL < 0)
    {
        psDES->papszMetadata = papszMD;
        return DESFail(psDES, "Invalid value for DESSHL");
    }
    if (nDESSHL > 0)
    {
        if (static_cast<int64_t>(L) < static_cast<int64_t>(nOffset) + nDESSHL)
        {
            psDES->papszMetadata = papszMD;
            return DESFail(psDES, "DES header too small");
        }
        GetMD(nOffset, nDESSHL, DESSHF);
        nOffset += nDESSHL;
    }
#undef GetMD

    if (static_cast<uint32_t>(nOffset) < L)
    {
        char *pszEscaped =
            QOXEscapeString(pachHeader + nOffset, static_cast<int>(L - nOffset),
                            QOXES_BACKSLASH);
        if (pszEscaped)
            papszMD = QSLSetNameValue(papszMD, "DESDATA", pszEscaped);
        VUQFree(pszEscaped);
    }
    else if (psSegInfo->nSegmentSize > NITF_MAX_INLINE_DESDATA)
    {
        papszMD = QSLSetNameValue(
            papszMD, "DESDATA_OFFSET",
            QOXSPrintf("%" PRIu64,
                       static_cast<uint64_t>(psSegInfo->nSegmentStart)));
        papszMD = QSLSetNameValue(
            papszMD, "DESDATA_LENGTH",
            QOXSPrintf("%" PRIu64,
                       static_cast<uint64_t>(psSegInfo->nSegmentSize)));
    }
    else
    {
        const size_t nSize = static_cast<size_t>(psSegInfo->nSegmentSize);
        char *pachData = static_cast<char *>(VUQMalloc(nSize + 1));
        if (pachData != nullptr)
        {
            if (VUQFSeekL(psFile->fp, psSegInfo->nSegmentStart, SEEK_SET) !=
                    0 ||
                VUQFReadL(pachData, 1, nSize, psFile->fp) != nSize)
            {
                QOXDebug("NITF",
                         "Failed to read %" PRIu64
                         " bytes DES data from %" PRIu64 ".",
                         static_cast<uint64_t>(psSegInfo->nSegmentSize),
                         static_cast<uint64_t>(psSegInfo->nSegmentStart));
            }
            else
            {
                char *pszEscaped = QOXEscapeString(
                    pachData, static_cast<int>(nSize), QOXES_BACKSLASH);
                if (pszEscaped)
                    papszMD = QSLSetNameValue(papszMD, "DESDATA", pszEscaped);
                VUQFree(pszEscaped);
            }
            VUQFree(pachData);
        }
    }
    psDES->papszMetadata = papszMD;
    return psDES;
}

void NITFDESDeaccess(NITFDESRecord *psDES)
{
    if (psDES == nullptr)
        return;
    NITFFileHandle *psFile = psDES->psFile;
    if (psFile != nullptr && psDES->iSegment >= 0 &&
        psDES->iSegment < psFile->nSegmentCount &&
        psFile->pasSegmentInfo[psDES->iSegment].hAccess == psDES)
        psFile->pasSegmentInfo[psDES->iSegment].hAccess = nullptr;
    VUQFree(psDES->pachHeader);
    QSLDestroy(psDES->papszMetadata);
    VUQFree(psDES);
}

int NITFDESGetTRE(NITFDESRecord *psDES, int nOffset, char szTREName[7],
                  char **ppabyTREData, int *pnFoundTRESize)
{
    if (szTREName)
        memset(szTREName, 0, 7);
    if (ppabyTREData)
        *ppabyTREData = nullptr;
    if (pnFoundTRESize)
        *pnFoundTRESize = 0;
    VALIDATE_POINTER1(psDES, "NITFDESGetTRE", FALSE);
    const NITFSegmentEntry *psSeg =
        psDES->psFile->pasSegmentInfo + psDES->iSegment;
    if (nOffset < 0 ||
        QSLFetchNameValue(psDES->papszMetadata, "DESOFLW") == nullptr ||
        static_cast<uint64_t>(nOffset) >= psSeg->nSegmentSize)
        return FALSE;
    VUQLFILE *fp = psDES->psFile->fp;
    const uint64_t nPos = psSeg->nSegmentStart + nOffset;
    char achHeader[12] = {};
    if (VUQFSeekL(fp, nPos, SEEK_SET) != 0 ||
        VUQFReadL(achHeader, 1, 11, fp) != 11)
    {
        /* The end of the file ends a walk over the TREs silently. */
        VUQFSeekL(fp, 0, SEEK_END);
        if (VUQFTellL(fp) != nPos)
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Cannot get 11 bytes at offset %" PRIu64 ".", nPos);
        return FALSE;
    }
    char szTag[7];
    NITFCopyField(szTag, achHeader, 0, 6);
    const int nLength = DESIntField(achHeader, 6, 5);
    if (nLength < 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid size (%d) for TRE %s",
                 nLength, szTag);
        return FALSE;
    }
    if (static_cast<uint64_t>(nOffset) + 11 + nLength > psSeg->nSegmentSize)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot read %s TRE. Not enough bytes : remaining %d, "
                 "expected %d",
                 szTag, static_cast<int>(psSeg->nSegmentSize - nOffset - 11),
                 nLength);
        return FALSE;
    }
    if (ppabyTREData)
    {
        char *pabyData = static_cast<char *>(VUQMalloc(nLength + 1));
        if (pabyData == nullptr)
            return FALSE;
        if (static_cast<int>(VUQFReadL(pabyData, 1, nLength, fp)) != nLength)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Cannot get %d bytes at offset %" PRIu64 ".", nLength,
                     static_cast<uint64_t>(VUQFTellL(fp)));
            VUQFree(pabyData);
            return FALSE;
        }
        pabyData[nLength] = '\0';
        *ppabyTREData = pabyData;
    }
    if (szTREName)
        memcpy(szTREName, szTag, 7);
    if (pnFoundTRESize)
        *pnFoundTRESize = nLength;
    return TRUE;
}

void NITFDESFreeTREData(char *pabyTREData)
{
    VUQFree(pabyTREData);
}

QOXXMLNode *NITFDESGetXml(NITFFileHandle *psFile, int iSegment)
{
    VALIDATE_POINTER1(psFile, "NITFDESGetXml", nullptr);
    NITFDESRecord *psDES = NITFDESAccess(psFile, iSegment);
    if (psDES == nullptr)
        return nullptr;
    if (psDES->papszMetadata == nullptr)
    {
        NITFDESDeaccess(psDES);
        return nullptr;
    }
    QOXXMLNode *psDesNode = QOXCreateXMLNode(nullptr, QXT_Element, "des");
    bool bFirst = true;
    for (char **papszIter = psDES->papszMetadata; *papszIter; ++papszIter)
    {
        const char *pszItem = *papszIter;
        const char *pszEq = strchr(pszItem, '=');
        if (pszEq == nullptr)
        {
            NITFDESDeaccess(psDES);
            QOXDestroyXMLNode(psDesNode);
            QOXError(QE_Failure, QOXE_Generic,
                     "NITF DES metadata item missing separator");
            return nullptr;
        }
        const std::string osName(pszItem, pszEq - pszItem);
        const char *pszValue = pszEq + 1;
        if (bFirst)
        {
            QOXAddXMLAttributeAndValue(psDesNode, "name", pszValue);
            bFirst = false;
            continue;
        }
        QOXXMLNode *psField = QOXCreateXMLNode(psDesNode, QXT_Element, "field");
        QOXAddXMLAttributeAndValue(psField, "name", osName.c_str());
        if (osName == "DESDATA")
        {
            int nLen = 0;
            char *pszUnescaped =
                QOXUnescapeString(pszValue, &nLen, QOXES_BACKSLASH);
            char *pszBase64 =
                pszUnescaped
                    ? QOXBase64Encode(
                          nLen,
                          reinterpret_cast<const unsigned char *>(pszUnescaped))
                    : nullptr;
            VUQFree(pszUnescaped);
            if (pszBase64 == nullptr)
            {
                NITFDESDeaccess(psDES);
                QOXDestroyXMLNode(psDesNode);
                QOXError(QE_Failure, QOXE_Generic,
                         "NITF DES data could not be encoded");
                return nullptr;
            }
            QOXAddXMLAttributeAndValue(psField, "value", pszBase64);
            VUQFree(pszBase64);
        }
        else
        {
            QOXAddXMLAttributeAndValue(psField, "value", pszValue);
            if (osName == "DESSHF")
            {
                QOXXMLNode *psUser = NITFDESUserFieldsToXML(psFile, psDES);
                if (psUser != nullptr)
                    QOXAddXMLChild(psField, psUser);
            }
        }
    }
    NITFDESDeaccess(psDES);
    return psDesNode;
}

int NITFDESExtractShapefile(NITFDESRecord *psDES, const char *pszRadixFileName)
{
    VALIDATE_POINTER1(psDES, "NITFDESExtractShapefile", FALSE);
    VALIDATE_POINTER1(pszRadixFileName, "NITFDESExtractShapefile", FALSE);
    const char *pszDESSHL = QSLFetchNameValue(psDES->papszMetadata, "DESSHL");
    const int nDESSHL = pszDESSHL ? atoi(pszDESSHL) : 0;
    if (nDESSHL != 62 && nDESSHL != 80)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid DESSHL for CSSHPA DES");
        return FALSE;
    }
    const NITFSegmentEntry *psSeg =
        psDES->psFile->pasSegmentInfo + psDES->iSegment;
    const int nShift = nDESSHL == 62 ? 0 : 18;
    if (psSeg->nSegmentHeaderSize < static_cast<uint32_t>(262 + nShift))
        return FALSE;
    /* The six SHAPE items live in a list of their own, so the record's
     * items stay as they are whatever happens. */
    char **papszShape = nullptr;
    const char *pachHeader = psDES->pachHeader;
    papszShape = NITFExtractField(papszShape, pachHeader, 235 + nShift, 3,
                                  "SHAPE1_NAME");
    papszShape = NITFExtractField(papszShape, pachHeader, 238 + nShift, 6,
                                  "SHAPE1_START");
    papszShape = NITFExtractField(papszShape, pachHeader, 244 + nShift, 3,
                                  "SHAPE2_NAME");
    papszShape = NITFExtractField(papszShape, pachHeader, 247 + nShift, 6,
                                  "SHAPE2_START");
    papszShape = NITFExtractField(papszShape, pachHeader, 253 + nShift, 3,
                                  "SHAPE3_NAME");
    papszShape = NITFExtractField(papszShape, pachHeader, 256 + nShift, 6,
                                  "SHAPE3_START");
    const char *apszNames[3];
    int64_t anStart[4];
    for (int i = 0; i < 3; i++)
    {
        apszNames[i] = QSLFetchNameValueDef(
            papszShape, QOXSPrintf("SHAPE%d_NAME", i + 1), "");
        anStart[i] = atoi(QSLFetchNameValueDef(
            papszShape, QOXSPrintf("SHAPE%d_START", i + 1), "-1"));
    }
    anStart[3] = static_cast<int64_t>(psSeg->nSegmentSize);
    bool bOK = true;
    for (int i = 0; i < 3; i++)
    {
        if (!(EQUAL(apszNames[i], "SHP") || EQUAL(apszNames[i], "SHX") ||
              EQUAL(apszNames[i], "DBF")) ||
            !(anStart[i] >= 0 && anStart[i] < anStart[i + 1]))
            bOK = false;
    }
    VUQLFILE *fp = psDES->psFile->fp;
    for (int i = 0; bOK && i < 3; i++)
    {
        const size_t nSize = static_cast<size_t>(anStart[i + 1] - anStart[i]);
        std::vector<char> abyData;
        try
        {
            abyData.resize(nSize);
        }
        catch (const std::exception &)
        {
            bOK = false;
            break;
        }
        if (VUQFSeekL(fp, psSeg->nSegmentStart + anStart[i], SEEK_SET) != 0 ||
            VUQFReadL(abyData.data(), 1, nSize, fp) != nSize)
        {
            bOK = false;
            break;
        }
        const QOXString osFilename(
            QOXSPrintf("%s.%s", pszRadixFileName, apszNames[i]));
        VUQLFILE *fpOut = VUQFOpenL(osFilename.c_str(), "wb");
        if (fpOut == nullptr)
        {
            bOK = false;
            break;
        }
        bOK = VUQFWriteL(abyData.data(), 1, nSize, fpOut) == nSize;
        if (VUQFCloseL(fpOut) != 0)
            bOK = false;
    }
    QSLDestroy(papszShape);
    return bOK ? TRUE : FALSE;
}
