/*
 * zekdxfreader.cpp: the group-code reader of ASCII DXF files. Memory stays
 * constant whatever the size of the drawing: the file goes through a window
 * of at most 1023 bytes, refilled 512 bytes at a time, and only a value line
 * longer than the window is collected on the heap (up to 1 MiB).
 */
#include "zek_dxf.h"

#include "qox_error.h"

#include <cstring>

namespace
{

constexpr int DXF_READER_CHUNK = 512;
constexpr size_t DXF_MAX_LINE_LENGTH = 1024 * 1024;

bool IsLineEndOrNul(char ch)
{
    return ch == '\r' || ch == '\n' || ch == '\0';
}

/* atoi without its undefined behaviour on overflow: blanks, a sign, the
 * digits up to the first other byte; no digit gives 0. */
int DXFParseGroupCode(const char *psz)
{
    while (*psz == ' ' || *psz == '\t' || *psz == '\v' || *psz == '\f')
        psz++;
    bool bNegative = false;
    if (*psz == '-' || *psz == '+')
    {
        bNegative = *psz == '-';
        psz++;
    }
    long long nValue = 0;
    while (*psz >= '0' && *psz <= '9')
    {
        if (nValue < 10000000000LL)
            nValue = nValue * 10 + (*psz - '0');
        psz++;
    }
    if (bNegative)
        nValue = -nValue;
    if (nValue > 2147483647LL)
        return 2147483647;
    if (nValue < -2147483647LL - 1)
        return static_cast<int>(-2147483647LL - 1);
    return static_cast<int>(nValue);
}

}  // namespace

void ZEKDXFGroupCodeReader::LoadDiskChunk()
{
    if (nSrcBufferBytes - iSrcBufferOffset >= DXF_READER_CHUNK)
        return;

    if (iSrcBufferOffset > 0)
    {
        memmove(achSrcBuffer, achSrcBuffer + iSrcBufferOffset,
                nSrcBufferBytes - iSrcBufferOffset);
        iSrcBufferFileOffset += iSrcBufferOffset;
        nSrcBufferBytes -= iSrcBufferOffset;
        iSrcBufferOffset = 0;
    }

    size_t nRead = 0;
    if (fp != nullptr)
        nRead = VUQFReadL(achSrcBuffer + nSrcBufferBytes, 1, DXF_READER_CHUNK,
                          fp);
    nSrcBufferBytes += static_cast<int>(nRead);
    achSrcBuffer[nSrcBufferBytes] = '\0';
}

void ZEKDXFGroupCodeReader::SkipLineEnd()
{
    const char ch = achSrcBuffer[iSrcBufferOffset];
    const char chNext = achSrcBuffer[iSrcBufferOffset + 1];
    if ((ch == '\r' && chNext == '\n') || (ch == '\n' && chNext == '\r'))
        iSrcBufferOffset += 2;
    else if (ch == '\r' || ch == '\n')
        iSrcBufferOffset += 1;
}

int ZEKDXFGroupCodeReader::ReadRawValue(char *pszValueBuf,
                                        int nValueBufSize)
{
    if (nValueBufSize <= 0)
        return -1;
    pszValueBuf[0] = '\0';

    LoadDiskChunk();
    const int iStartSrcBufferOffset = iSrcBufferOffset;

    const int nValueCode = DXFParseGroupCode(achSrcBuffer + iSrcBufferOffset);

    nLineNumber++;
    while (!IsLineEndOrNul(achSrcBuffer[iSrcBufferOffset]))
        iSrcBufferOffset++;
    if (achSrcBuffer[iSrcBufferOffset] == '\0')
        return -1;
    SkipLineEnd();

    if (achSrcBuffer[iSrcBufferOffset] == '\0')
        return -1;

    nLineNumber++;
    int iEOL = iSrcBufferOffset;
    std::string osLongLine;
    bool bLongLine = false;
    while (!IsLineEndOrNul(achSrcBuffer[iEOL]))
        iEOL++;

    while (achSrcBuffer[iEOL] == '\0')
    {
        // The value runs past the window: collect it and slide on.
        bLongLine = true;
        const size_t nNewLen =
            osLongLine.size() + static_cast<size_t>(iEOL - iSrcBufferOffset);
        if (nNewLen > DXF_MAX_LINE_LENGTH)
        {
            QOXError(QE_Failure, QOXE_Generic, "Line %d is too long",
                     nLineNumber);
            return -1;
        }
        osLongLine.append(achSrcBuffer + iSrcBufferOffset,
                          iEOL - iSrcBufferOffset);
        iSrcBufferOffset = iEOL;
        LoadDiskChunk();
        if (achSrcBuffer[iSrcBufferOffset] == '\0')
            return -1;
        iEOL = iSrcBufferOffset;
        while (!IsLineEndOrNul(achSrcBuffer[iEOL]))
            iEOL++;
    }

    size_t nValueBufLen = 0;
    const size_t nMaxLen = static_cast<size_t>(nValueBufSize) - 1;
    if (!osLongLine.empty())
    {
        if (osLongLine.size() > nMaxLen)
        {
            QOXDebug("DXF", "Long line truncated to %d characters.\n%s...",
                     nValueBufSize - 1, osLongLine.substr(0, 80).c_str());
        }
        nValueBufLen = std::min(osLongLine.size(), nMaxLen);
        memcpy(pszValueBuf, osLongLine.data(), nValueBufLen);
        pszValueBuf[nValueBufLen] = '\0';
    }

    const size_t nWindowPart = static_cast<size_t>(iEOL - iSrcBufferOffset);
    if (nValueBufLen + nWindowPart > nMaxLen)
    {
        const size_t nCopy = nMaxLen - nValueBufLen;
        memcpy(pszValueBuf + nValueBufLen, achSrcBuffer + iSrcBufferOffset,
               nCopy);
        pszValueBuf[nMaxLen] = '\0';
        QOXDebug("DXF", "Long line truncated to %d characters.\n%s...",
                 nValueBufSize - 1, pszValueBuf);
    }
    else
    {
        memcpy(pszValueBuf + nValueBufLen, achSrcBuffer + iSrcBufferOffset,
               nWindowPart);
        pszValueBuf[nValueBufLen + nWindowPart] = '\0';
    }

    iSrcBufferOffset = iEOL;
    SkipLineEnd();

    nLastValueSize = bLongLine ? 0 : iSrcBufferOffset - iStartSrcBufferOffset;
    return nValueCode;
}

int ZEKDXFGroupCodeReader::ReadValue(char *pszValueBuf, int nValueBufSize)
{
    while (true)
    {
        const int nCode = ReadRawValue(pszValueBuf, nValueBufSize);
        if (nCode != 999)
            return nCode;
    }
}

void ZEKDXFGroupCodeReader::UnreadValue()
{
    if (nLastValueSize == 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot UnreadValue(), likely due to a previous long line");
        return;
    }
    iSrcBufferOffset -= nLastValueSize;
    nLineNumber -= 2;
    nLastValueSize = 0;
}

int ZEKDXFGroupCodeReader::Reposition(int nOffset, int nLine)
{
    iSrcBufferFileOffset = nOffset;
    nLineNumber = nLine;
    iSrcBufferOffset = 0;
    nSrcBufferBytes = 0;
    nLastValueSize = 0;
    achSrcBuffer[0] = '\0';
    if (fp == nullptr)
        return -1;
    return VUQFSeekL(fp, static_cast<vuq_l_offset>(static_cast<unsigned>(nOffset)),
                     SEEK_SET);
}
