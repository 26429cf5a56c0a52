/*
 * hfacompress.cpp: the run-length coding of HFA raster blocks: the coder
 * that turns one block into runs (or declines when that would not make it
 * smaller) and the decoder that restores the pixels.
 */
#include "hfa_p.h"

#include "qox_error.h"

#include <climits>
#include <cstring>

HFACompress::HFACompress(const void *pData, uint32_t nBlockSize,
                         EPTType eDataType)
    : m_pData(static_cast<const uint8_t *>(pData)), m_nDataSize(nBlockSize),
      m_eDataType(eDataType), m_nDataTypeNumBits(HFAGetDataTypeBits(eDataType)),
      m_nBlockCount(static_cast<uint32_t>(
          (static_cast<uint64_t>(nBlockSize) * 8) /
          static_cast<uint32_t>(HFAGetDataTypeBits(eDataType))))
{
    /* Worst case: four bytes of run length and four of value per pixel. */
    const size_t nBufSize = static_cast<size_t>(m_nBlockCount) * 4 + 4;
    m_pCounts = static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(nBufSize));
    m_pValues = static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(nBufSize));
    m_pCurrCount = m_pCounts;
    m_pCurrValues = m_pValues;
}

HFACompress::~HFACompress()
{
    VUQFree(m_pCounts);
    VUQFree(m_pValues);
}

bool HFACompress::IsCompressible(EPTType eDataType)
{
    switch (HFAGetDataTypeBits(eDataType))
    {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
            return eDataType != EPT_c64;
        default:
            return false;
    }
}

uint32_t HFACompress::ValueAt(uint32_t iPixel) const
{
    switch (m_nDataTypeNumBits)
    {
        case 1:
            return (m_pData[iPixel >> 3] >> (iPixel & 7)) & 1;
        case 2:
            return (m_pData[iPixel >> 2] >> ((iPixel & 3) << 1)) & 3;
        case 4:
            return (m_pData[iPixel >> 1] >> ((iPixel & 1) << 2)) & 0xf;
        case 8:
            return m_pData[iPixel];
        case 16:
            return HFAGetU16(m_pData + 2 * static_cast<size_t>(iPixel));
        case 32:
            return HFAGetU32(m_pData + 4 * static_cast<size_t>(iPixel));
        default:
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Imagine Datatype 0x%x (0x%x bits) not supported",
                     static_cast<unsigned>(m_eDataType),
                     static_cast<unsigned>(m_nDataTypeNumBits));
            return 0;
    }
}

void HFACompress::FindRange(uint32_t *pnMin, uint8_t *pnNumBits) const
{
    uint32_t nMin = 0;
    uint32_t nMax = 0;
    for (uint32_t i = 0; i < m_nBlockCount; ++i)
    {
        const uint32_t nVal = ValueAt(i);
        if (i == 0 || nVal < nMin)
            nMin = nVal;
        if (i == 0 || nVal > nMax)
            nMax = nVal;
    }
    const uint32_t nRange = nMax - nMin;
    uint8_t nNumBits;
    if (nRange <= 0xfe)
        nNumBits = 8;
    else if (nRange <= 0xfffe)
        nNumBits = 16;
    else
        nNumBits = 32;
    *pnMin = nMin;
    *pnNumBits = nNumBits;
}

void HFACompress::EncodeCount(uint32_t nRepeat)
{
    if (nRepeat < 0x40)
    {
        *m_pCurrCount++ = static_cast<uint8_t>(nRepeat);
    }
    else if (nRepeat < 0x4000)
    {
        *m_pCurrCount++ = static_cast<uint8_t>(0x40 | (nRepeat >> 8));
        *m_pCurrCount++ = static_cast<uint8_t>(nRepeat & 0xff);
    }
    else if (nRepeat < 0x400000)
    {
        *m_pCurrCount++ = static_cast<uint8_t>(0x80 | (nRepeat >> 16));
        *m_pCurrCount++ = static_cast<uint8_t>((nRepeat >> 8) & 0xff);
        *m_pCurrCount++ = static_cast<uint8_t>(nRepeat & 0xff);
    }
    else
    {
        *m_pCurrCount++ = static_cast<uint8_t>(0xc0 | ((nRepeat >> 24) & 0x3f));
        *m_pCurrCount++ = static_cast<uint8_t>((nRepeat >> 16) & 0xff);
        *m_pCurrCount++ = static_cast<uint8_t>((nRepeat >> 8) & 0xff);
        *m_pCurrCount++ = static_cast<uint8_t>(nRepeat & 0xff);
    }
}

void HFACompress::AppendRun(uint32_t nValue, uint32_t nRepeat)
{
    EncodeCount(nRepeat);
    const uint32_t nStored = nValue - m_nMin;
    if (m_nNumBits == 8)
    {
        *m_pCurrValues++ = static_cast<uint8_t>(nStored);
    }
    else if (m_nNumBits == 16)
    {
        *m_pCurrValues++ = static_cast<uint8_t>(nStored >> 8);
        *m_pCurrValues++ = static_cast<uint8_t>(nStored);
    }
    else
    {
        *m_pCurrValues++ = static_cast<uint8_t>(nStored >> 24);
        *m_pCurrValues++ = static_cast<uint8_t>(nStored >> 16);
        *m_pCurrValues++ = static_cast<uint8_t>(nStored >> 8);
        *m_pCurrValues++ = static_cast<uint8_t>(nStored);
    }
}

bool HFACompress::Compress()
{
    if (!IsCompressible(m_eDataType))
    {
        QOXDebug("HFA",
                 "Cannot compress HFA datatype 0x%x (0x%x bits). Writing "
                 "uncompressed instead.",
                 static_cast<unsigned>(m_eDataType),
                 static_cast<unsigned>(m_nDataTypeNumBits));
        return false;
    }

    m_pCurrCount = m_pCounts;
    m_pCurrValues = m_pValues;
    m_nNumRuns = 0;
    if (m_nBlockCount == 0)
        return false;

    FindRange(&m_nMin, &m_nNumBits);

    uint32_t nLast = ValueAt(0);
    uint32_t nLastUnique = 0;
    for (uint32_t i = 1; i < m_nBlockCount; ++i)
    {
        const uint32_t nVal = ValueAt(i);
        if (nVal != nLast)
        {
            AppendRun(nLast, i - nLastUnique);
            if (static_cast<uint32_t>(m_pCurrValues - m_pValues) > m_nDataSize)
                return false;
            m_nNumRuns++;
            nLast = nVal;
            nLastUnique = i;
        }
    }
    AppendRun(nLast, m_nBlockCount - nLastUnique);
    m_nNumRuns++;

    m_nSizeCounts = static_cast<uint32_t>(m_pCurrCount - m_pCounts);
    m_nSizeValues = static_cast<uint32_t>(m_pCurrValues - m_pValues);
    return 13 + static_cast<uint64_t>(m_nSizeCounts) + m_nSizeValues <
           m_nDataSize;
}

/************************************************************************/
/*                               Decoding                               */
/************************************************************************/

namespace
{

/* Value i of a packed values area of nNumBits per value; false for an
 * unknown width. */
bool HFAReadPackedValue(const uint8_t *pabyValues, int nNumBits,
                        uint32_t i, uint32_t &nValue)
{
    switch (nNumBits)
    {
        case 0:
            nValue = 0;
            return true;
        case 1:
            nValue = (pabyValues[i >> 3] >> (i & 7)) & 1;
            return true;
        case 2:
            nValue = (pabyValues[i >> 2] >> ((i & 3) << 1)) & 3;
            return true;
        case 4:
            nValue = (pabyValues[i >> 1] >> ((i & 1) << 2)) & 0xf;
            return true;
        case 8:
            nValue = pabyValues[i];
            return true;
        case 16:
            nValue = (static_cast<uint32_t>(pabyValues[2 * i]) << 8) |
                     pabyValues[2 * i + 1];
            return true;
        case 32:
            nValue = (static_cast<uint32_t>(pabyValues[4 * i]) << 24) |
                     (static_cast<uint32_t>(pabyValues[4 * i + 1]) << 16) |
                     (static_cast<uint32_t>(pabyValues[4 * i + 2]) << 8) |
                     pabyValues[4 * i + 3];
            return true;
        default:
            return false;
    }
}

/* Stores pixel i of the destination block; false for a type that has no
 * run-length form. */
bool HFAWritePixel(uint8_t *pabyDest, EPTType eDataType, uint32_t i,
                   uint32_t nValue)
{
    switch (eDataType)
    {
        case EPT_u1:
            if (nValue == 1)
                pabyDest[i >> 3] |= static_cast<uint8_t>(1 << (i & 7));
            else
                pabyDest[i >> 3] &= static_cast<uint8_t>(~(1 << (i & 7)));
            return true;
        case EPT_u2:
            if ((i & 3) == 0)
                pabyDest[i >> 2] = static_cast<uint8_t>(nValue);
            else
                pabyDest[i >> 2] |=
                    static_cast<uint8_t>((nValue & 3) << ((i & 3) << 1));
            return true;
        case EPT_u4:
            if ((i & 1) == 0)
                pabyDest[i >> 1] = static_cast<uint8_t>(nValue);
            else
                pabyDest[i >> 1] |= static_cast<uint8_t>(nValue << 4);
            return true;
        case EPT_u8:
        case EPT_s8:
            pabyDest[i] = static_cast<uint8_t>(nValue);
            return true;
        case EPT_u16:
        case EPT_s16:
            HFAPutU16(pabyDest + 2 * static_cast<size_t>(i),
                      static_cast<uint16_t>(nValue));
            return true;
        case EPT_u32:
        case EPT_s32:
        case EPT_f32:
            HFAPutU32(pabyDest + 4 * static_cast<size_t>(i), nValue);
            return true;
        default:
            QOXError(QE_Failure, QOXE_Generic,
                     "Attempt to uncompress an unsupported pixel data type.");
            return false;
    }
}

}  // namespace

QOXErr HFADecompressBlock(const uint8_t *pabyCData, int nSrcBytes,
                          uint8_t *pabyDest, int nMaxPixels,
                          EPTType eDataType)
{
    if (nSrcBytes < 13)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Not enough bytes in compressed block");
        return QE_Failure;
    }
    if (!HFACompress::IsCompressible(eDataType) || eDataType == EPT_c64)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to uncompress an unsupported pixel data type.");
        return QE_Failure;
    }
    const uint32_t nDataMin = HFAGetU32(pabyCData);
    const int32_t nNumRuns = static_cast<int32_t>(HFAGetU32(pabyCData + 4));
    const int32_t nDataOffset = static_cast<int32_t>(HFAGetU32(pabyCData + 8));
    const int nNumBits = pabyCData[12];

    if (nNumRuns == -1)
    {
        if (nMaxPixels < 0)
            return QE_Failure;
        if ((nMaxPixels > 0 && INT_MAX / nMaxPixels < nNumBits) ||
            static_cast<int64_t>(nNumBits) * nMaxPixels > 2147483640 ||
            (static_cast<int64_t>(nNumBits) * nMaxPixels + 7) / 8 >
                2147483634)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Integer overflow : nNumBits * nMaxPixels + 7");
            return QE_Failure;
        }
        if (13 + (static_cast<int64_t>(nNumBits) * nMaxPixels + 7) / 8 >
            nSrcBytes)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Not enough bytes in compressed block");
            return QE_Failure;
        }
        const uint8_t *pabyValues = pabyCData + 13;
        for (int i = 0; i < nMaxPixels; ++i)
        {
            uint32_t nValue = 0;
            if (!HFAReadPackedValue(pabyValues, nNumBits,
                                    static_cast<uint32_t>(i), nValue))
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Unsupported nNumBits value: %d", nNumBits);
                return QE_Failure;
            }
            if (!HFAWritePixel(pabyDest, eDataType, static_cast<uint32_t>(i),
                               nValue + nDataMin))
                return QE_Failure;
        }
        return QE_None;
    }

    if (nNumRuns < 0 || nDataOffset < 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "nNumRuns=%d, nDataOffset=%d",
                 nNumRuns, nDataOffset);
        return QE_Failure;
    }
    if ((nNumRuns > 0 && INT_MAX / nNumRuns < nNumBits) ||
        static_cast<int64_t>(nNumBits) * nNumRuns > 2147483640 ||
        nDataOffset + (static_cast<int64_t>(nNumBits) * nNumRuns + 7) / 8 >
            INT_MAX)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Integer overflow: nDataOffset + (nNumBits * nNumRuns + 7)/8");
        return QE_Failure;
    }
    if (nDataOffset + (static_cast<int64_t>(nNumBits) * nNumRuns + 7) / 8 >
        nSrcBytes)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Not enough bytes in compressed block");
        return QE_Failure;
    }

    const uint8_t *pabyCounter = pabyCData + 13;
    int nCounterOffset = 13;
    const uint8_t *pabyValues = pabyCData + nDataOffset;
    int nPixelsOutput = 0;

    for (int iRun = 0; iRun < nNumRuns; ++iRun)
    {
        if (nCounterOffset >= nSrcBytes)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Not enough bytes in compressed block");
            return QE_Failure;
        }
        const int nExtra = (*pabyCounter & 0xc0) >> 6;
        if (nCounterOffset + nExtra >= nSrcBytes)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Not enough bytes in compressed block");
            return QE_Failure;
        }
        uint32_t nRepeatCount = *pabyCounter & 0x3f;
        for (int i = 1; i <= nExtra; ++i)
            nRepeatCount = (nRepeatCount << 8) | pabyCounter[i];
        pabyCounter += 1 + nExtra;
        nCounterOffset += 1 + nExtra;

        uint32_t nValue = 0;
        if (!HFAReadPackedValue(pabyValues, nNumBits,
                                static_cast<uint32_t>(iRun), nValue))
        {
            QOXError(QE_Failure, QOXE_Unsupported, "nNumBits = %d", nNumBits);
            return QE_Failure;
        }
        nValue += nDataMin;

        if (nRepeatCount > static_cast<uint32_t>(INT_MAX) ||
            static_cast<int>(nRepeatCount) > nMaxPixels - nPixelsOutput)
        {
            QOXDebug("HFA", "Repeat count too big: %d",
                     static_cast<int>(nRepeatCount));
            nRepeatCount = static_cast<uint32_t>(nMaxPixels - nPixelsOutput);
        }

        for (uint32_t i = 0; i < nRepeatCount; ++i)
        {
            if (!HFAWritePixel(pabyDest, eDataType,
                               static_cast<uint32_t>(nPixelsOutput), nValue))
                return QE_Failure;
            nPixelsOutput++;
        }
    }
    return QE_None;
}
