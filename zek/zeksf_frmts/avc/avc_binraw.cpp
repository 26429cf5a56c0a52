/*
 * avc_binraw.cpp: the buffered reader of one binary coverage file (byte
 * order, end of the data part), file-name case resolution and the
 * conversion of stored Japanese text.
 */
#include "avc.h"

#include <algorithm>
#include <climits>
#include <cstring>

/************************************************************************/
/*                            Code pages                                */
/************************************************************************/

AVCCodePageInfo *AVCCodePageInfoCreate()
{
    /* Only a Japanese (932) system code page turns the conversion on; this
     * platform reports none. */
    return new AVCCodePageInfo();
}

void AVCCodePageInfoFree(AVCCodePageInfo *psInfo)
{
    delete psInfo;
}

const char *AVCConvertFromArcEncoding(AVCCodePageInfo *psInfo,
                                      const char *pszText, int nLen)
{
    if (psInfo == nullptr || psInfo->nCodePage == 0 || pszText == nullptr ||
        nLen < 0)
        return pszText;
    bool bHigh = false;
    for (int i = 0; i < nLen && pszText[i] != '\0'; i++)
        bHigh |= static_cast<unsigned char>(pszText[i]) >= 0x80;
    if (!bHigh)
        return pszText;

    if (static_cast<int>(psInfo->achBuf.size()) < nLen + 2)
        psInfo->achBuf.resize(static_cast<size_t>(nLen) + 2);
    auto *pabyIn = reinterpret_cast<const unsigned char *>(pszText);
    auto *pabyOut = reinterpret_cast<unsigned char *>(psInfo->achBuf.data());
    int iOut = 0;
    for (int i = 0; i < nLen && pabyIn[i] != 0; i++)
    {
        const unsigned char c = pabyIn[i];
        if (c < 0x80)
        {
            pabyOut[iOut++] = c;
        }
        else if (c == 0x8E && i + 1 < nLen && pabyIn[i + 1] != 0)
        {
            pabyOut[iOut++] = pabyIn[++i];
        }
        else if (i + 1 < nLen && pabyIn[i + 1] >= 0x80)
        {
            /* EUC-JP to Shift_JIS (JIS X 0208). */
            int c1 = c & 0x7F;
            int c2 = pabyIn[++i] & 0x7F;
            c2 += (c1 & 1) ? 0x1F : 0x7D;
            if (c2 >= 0x7F)
                c2++;
            c1 = ((c1 - 0x21) >> 1) + 0x81;
            if (c1 > 0x9F)
                c1 += 0x40;
            pabyOut[iOut++] = static_cast<unsigned char>(c1);
            pabyOut[iOut++] = static_cast<unsigned char>(c2);
        }
        else
        {
            pabyOut[iOut++] = c;
        }
    }
    pabyOut[iOut] = '\0';
    return psInfo->achBuf.data();
}

/************************************************************************/
/*                          Case resolution                             */
/************************************************************************/

void AVCResolveFilenameCase(std::string &osPath)
{
    VUQStatRecord sStat;
    if (VUQStatL(osPath.c_str(), &sStat) == 0)
        return;

    std::string osWork = osPath;
    std::replace(osWork.begin(), osWork.end(), '\\', '/');
    std::string osLower = osWork, osUpper = osWork;
    for (char &c : osLower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (char &c : osUpper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (VUQStatL(osLower.c_str(), &sStat) == 0)
    {
        osPath = osLower;
        return;
    }
    if (VUQStatL(osUpper.c_str(), &sStat) == 0)
    {
        osPath = osUpper;
        return;
    }

    /* Longest existing directory prefix. */
    size_t nPrefix = osWork.size();
    while (nPrefix > 0)
    {
        const size_t nSlash = osWork.rfind('/', nPrefix - 1);
        if (nSlash == std::string::npos)
        {
            nPrefix = 0;
            break;
        }
        nPrefix = nSlash;
        const std::string osDir = nPrefix == 0 ? "/" : osWork.substr(0, nPrefix);
        if (VUQStatL(osDir.c_str(), &sStat) == 0)
            break;
    }

    std::string osResult = osWork;
    size_t nPos = nPrefix;
    while (nPos < osResult.size())
    {
        const std::string osDir = nPos == 0 ? "." : osResult.substr(0, nPos);
        size_t nStart = nPos;
        if (osResult[nStart] == '/')
            nStart++;
        size_t nEnd = osResult.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = osResult.size();
        const std::string osComp = osResult.substr(nStart, nEnd - nStart);
        char **papszDir = VUQReadDir(nPos == 0 && osWork[0] == '/'
                                         ? "/"
                                         : osDir.c_str());
        for (int i = 0; papszDir && papszDir[i]; i++)
        {
            if (EQUAL(papszDir[i], osComp.c_str()) &&
                strlen(papszDir[i]) == osComp.size())
            {
                osResult.replace(nStart, osComp.size(), papszDir[i]);
                break;
            }
        }
        QSLDestroy(papszDir);
        if (VUQStatL(osResult.substr(0, nEnd).c_str(), &sStat) != 0)
            break;
        nPos = nEnd;
    }
    osPath = osResult;
}

/************************************************************************/
/*                             Raw reader                               */
/************************************************************************/

AVCRawBinReader *AVCRawBinOpenFile(const char *pszPath, bool bBigEndian,
                                   AVCCodePageInfo *psCP)
{
    VUQLFILE *fp = VUQFOpenL(pszPath, "rb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to open file %s",
                 pszPath);
        return nullptr;
    }
    auto *psFile = new AVCRawBinReader();
    psFile->fp = fp;
    psFile->osPath = pszPath;
    psFile->bBigEndian = bBigEndian;
    psFile->psCP = psCP;
    return psFile;
}

void AVCRawBinCloseFile(AVCRawBinReader *psFile)
{
    if (psFile == nullptr)
        return;
    if (psFile->fp)
        VUQFCloseL(psFile->fp);
    delete psFile;
}

void AVCRawBinReadBytes(AVCRawBinReader *psFile, int nBytes,
                        unsigned char *pabyDst)
{
    if (nBytes <= 0)
        return;
    if (psFile->nCurPos + nBytes <= psFile->nCurSize)
    {
        memcpy(pabyDst, psFile->abyBuf + psFile->nCurPos, nBytes);
        psFile->nCurPos += nBytes;
        return;
    }
    int nDone = 0;
    while (nDone < nBytes)
    {
        if (psFile->nCurPos >= psFile->nCurSize)
        {
            psFile->nOffset += psFile->nCurSize;
            psFile->nCurSize = static_cast<int>(
                VUQFReadL(psFile->abyBuf, 1, sizeof(psFile->abyBuf),
                          psFile->fp));
            psFile->nCurPos = 0;
            if (psFile->nCurSize == 0)
            {
                if (!psFile->bQuietEOF)
                    QOXError(QE_Failure, QOXE_FileAccess,
                             "EOF encountered in %s after reading %d bytes "
                             "while trying to read %d bytes. File may be "
                             "corrupt.",
                             psFile->osPath.c_str(), nDone, nBytes);
                return;
            }
        }
        const int nCopy =
            std::min(nBytes - nDone, psFile->nCurSize - psFile->nCurPos);
        memcpy(pabyDst + nDone, psFile->abyBuf + psFile->nCurPos, nCopy);
        psFile->nCurPos += nCopy;
        nDone += nCopy;
    }
}

namespace
{
template <class T> T GetValue(AVCRawBinReader *psFile)
{
    unsigned char aby[sizeof(T)] = {};
    AVCRawBinReadBytes(psFile, sizeof(T), aby);
    if (psFile->bBigEndian)
        std::reverse(aby, aby + sizeof(T));
    T v;
    memcpy(&v, aby, sizeof(T));
    return v;
}
}  // namespace

int16_t AVCRawBinGetInt16(AVCRawBinReader *psFile)
{
    return GetValue<int16_t>(psFile);
}

int32_t AVCRawBinGetInt32(AVCRawBinReader *psFile)
{
    return GetValue<int32_t>(psFile);
}

float AVCRawBinGetFloat(AVCRawBinReader *psFile)
{
    return GetValue<float>(psFile);
}

double AVCRawBinGetDouble(AVCRawBinReader *psFile)
{
    return GetValue<double>(psFile);
}

void AVCRawBinGetString(AVCRawBinReader *psFile, int nLen,
                        unsigned char *pabyDst)
{
    memset(pabyDst, 0, nLen);
    AVCRawBinReadBytes(psFile, nLen, pabyDst);
    pabyDst[nLen] = '\0';
    const char *pszConv = AVCConvertFromArcEncoding(
        psFile->psCP, reinterpret_cast<char *>(pabyDst), nLen);
    if (pszConv != reinterpret_cast<char *>(pabyDst))
        memcpy(pabyDst, pszConv,
               std::min<size_t>(nLen, strlen(pszConv) + 1));
}

void AVCRawBinSeek(AVCRawBinReader *psFile, int64_t nOffset, bool bRelative)
{
    const int64_t nTarget =
        bRelative ? psFile->nCurPos + nOffset : nOffset - psFile->nOffset;
    if (nTarget > INT_MAX)
        return;
    if (nTarget > 0 && nTarget <= psFile->nCurSize)
    {
        psFile->nCurPos = static_cast<int>(nTarget);
        return;
    }
    const int64_t nAbs = psFile->nOffset + nTarget;
    if (nAbs > INT_MAX || nAbs < 0)
        return;
    psFile->nOffset = nAbs;
    psFile->nCurSize = 0;
    psFile->nCurPos = 0;
    VUQFSeekL(psFile->fp, static_cast<vuq_l_offset>(nAbs), SEEK_SET);
}

bool AVCRawBinAtEnd(AVCRawBinReader *psFile)
{
    if (psFile == nullptr || psFile->fp == nullptr)
        return true;
    if (psFile->nFileDataSize > 0 &&
        psFile->nOffset + psFile->nCurPos >= psFile->nFileDataSize)
        return true;
    if ((psFile->nCurSize == 0 && psFile->nCurPos == 0) ||
        (psFile->nCurPos == static_cast<int>(sizeof(psFile->abyBuf)) &&
         psFile->nCurSize == psFile->nCurPos))
    {
        unsigned char c = 0;
        psFile->bQuietEOF = true;
        AVCRawBinReadBytes(psFile, 1, &c);
        psFile->bQuietEOF = false;
        if (psFile->nCurSize > 0)
            AVCRawBinSeek(psFile, -1, true);
    }
    return psFile->nCurPos == psFile->nCurSize && VUQFEofL(psFile->fp);
}

bool AVCRawBinFileIsAtLeast(AVCRawBinReader *psFile, int64_t nSize)
{
    const vuq_l_offset nPos = VUQFTellL(psFile->fp);
    VUQFSeekL(psFile->fp, 0, SEEK_END);
    const vuq_l_offset nEnd = VUQFTellL(psFile->fp);
    VUQFSeekL(psFile->fp, nPos, SEEK_SET);
    return static_cast<int64_t>(nEnd) >= nSize;
}

void AVCRawBinSetDataSize(AVCRawBinReader *psFile, int64_t nSize)
{
    psFile->nFileDataSize = nSize;
}
