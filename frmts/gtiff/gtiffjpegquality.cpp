/*
 * gtiffjpegquality.cpp: guessing the JPEG quality of a JPEG-in-TIFF file
 * from the quantisation tables of its JPEGTables tag.
 *
 * The digests of the tables that libjpeg's quality rule gives are computed
 * once, from the tables of ITU-T T.81 Annex K, rather than stored.
 */
#include "gtiff_p.h"

#include "qox_md5.h"
#include "qox_error.h"
#include "qox_string.h"

#include <xtiffio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{

/* ITU-T T.81 Annex K, tables K.1 and K.2, in natural (row-major) order. */
constexpr int anLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int anChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
/* Position in natural order of the i-th coefficient in zig-zag order. */
constexpr int anNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

using Digest = std::array<unsigned char, 16>;

/* One DQT segment from its length field on, scaled for the quality. */
std::string DQTSegment(const int *panBase, int nTableId, int nQuality)
{
    const int nScale = nQuality < 50 ? 5000 / nQuality : 200 - 2 * nQuality;
    int anValues[64];
    bool b16Bit = false;
    for (int i = 0; i < 64; ++i)
    {
        int nVal = (panBase[anNaturalOrder[i]] * nScale + 50) / 100;
        nVal = std::max(1, std::min(32767, nVal));
        anValues[i] = nVal;
        b16Bit |= nVal > 255;
    }
    std::string osSeg;
    const int nLength = b16Bit ? 131 : 67;
    osSeg += static_cast<char>(nLength >> 8);
    osSeg += static_cast<char>(nLength & 0xFF);
    osSeg += static_cast<char>(((b16Bit ? 1 : 0) << 4) | nTableId);
    for (int nVal : anValues)
    {
        if (b16Bit)
            osSeg += static_cast<char>(nVal >> 8);
        osSeg += static_cast<char>(nVal & 0xFF);
    }
    return osSeg;
}

Digest MD5Of(const std::string &osData)
{
    QOXMD5Context sContext;
    QOXMD5Init(&sContext);
    QOXMD5Update(&sContext, osData.data(), osData.size());
    Digest oDigest;
    QOXMD5Final(oDigest.data(), &sContext);
    return oDigest;
}

struct DigestTables
{
    std::array<Digest, 100> aoOneTable{};
    std::array<Digest, 100> aoTwoTables{};
};

const DigestTables &GetDigestTables()
{
    static DigestTables oTables;
    static std::once_flag oOnce;
    std::call_once(oOnce,
                   []
                   {
                       for (int q = 1; q <= 100; ++q)
                       {
                           const std::string osLum =
                               DQTSegment(anLuminance, 0, q);
                           oTables.aoOneTable[q - 1] = MD5Of(osLum);
                           oTables.aoTwoTables[q - 1] =
                               MD5Of(osLum + DQTSegment(anChrominance, 1, q));
                       }
                   });
    return oTables;
}

/* The next DQT segment at or after nPos (from its marker on), or false. */
bool NextDQT(const unsigned char *pabyTables, size_t nSize, size_t &nPos,
             size_t &nSegStart, size_t &nSegLength)
{
    while (nPos + 1 < nSize && pabyTables[nPos] == 0xFF)
    {
        const unsigned char nMarker = pabyTables[nPos + 1];
        if (nMarker == 0xD8)
        {
            nPos += 2;
            continue;
        }
        if (nPos + 4 > nSize)
            return false;
        const size_t nLength =
            (static_cast<size_t>(pabyTables[nPos + 2]) << 8) |
            pabyTables[nPos + 3];
        if (nPos + 2 + nLength >= nSize)
            return false;
        const size_t nThis = nPos;
        nPos += 2 + nLength;
        if (nMarker == 0xDB)
        {
            nSegStart = nThis;
            nSegLength = 2 + nLength;
            return true;
        }
    }
    return false;
}

}  // namespace

/* Whether both table streams hold the same DQT segments, in the same
 * order, with at least one of them. */
bool GTiffQuantTablesEqual(const unsigned char *pabyA, size_t nSizeA,
                           const unsigned char *pabyB, size_t nSizeB)
{
    size_t nPosA = 0;
    size_t nPosB = 0;
    bool bCompared = false;
    while (true)
    {
        size_t nStartA = 0, nLenA = 0, nStartB = 0, nLenB = 0;
        const bool bA = NextDQT(pabyA, nSizeA, nPosA, nStartA, nLenA);
        const bool bB = NextDQT(pabyB, nSizeB, nPosB, nStartB, nLenB);
        if (!bA && !bB)
            return bCompared;
        if (bA != bB || nLenA != nLenB ||
            memcmp(pabyA + nStartA, pabyB + nStartB, nLenA) != 0)
            return false;
        bCompared = true;
    }
}

namespace
{

int MatchQuantTableDigest(const std::array<Digest, 100> &aoTable,
                          const Digest &oDigest)
{
    for (int i = 0; i < 100; ++i)
    {
        if (aoTable[i] == oDigest)
            return i + 1;
    }
    return -1;
}

}  // namespace

/* The quality, 1 to 100, or -1. The layouts whose tables libjpeg's
 * quality rule gives directly are matched by digest; for the others the
 * tables are those a trial encoding at each quality produces. */
int GTiffDataset::EstimateJPEGQuality(bool &bHasQuantizationTable,
                                      bool &bHasHuffmanTable)
{
    bHasQuantizationTable = false;
    bHasHuffmanTable = false;
    uint32_t nSize = 0;
    unsigned char *pabyTables = nullptr;
    if (!TIFFGetField(hTIFF, TIFFTAG_JPEGTABLES, &nSize, &pabyTables) ||
        pabyTables == nullptr)
        return -1;

    std::string osDQT;
    uint32_t nPos = 0;
    while (nPos + 1 < nSize && pabyTables[nPos] == 0xFF)
    {
        const unsigned char nMarker = pabyTables[nPos + 1];
        if (nMarker == 0xD8)
        {
            nPos += 2;
            continue;
        }
        if (nPos + 4 > nSize)
            break;
        const uint32_t nLength =
            (static_cast<uint32_t>(pabyTables[nPos + 2]) << 8) |
            pabyTables[nPos + 3];
        if (nPos + 2 + nLength >= nSize)
            break;
        if (nMarker == 0xDB)
        {
            bHasQuantizationTable = true;
            osDQT.append(reinterpret_cast<const char *>(pabyTables) + nPos + 2,
                         nLength);
        }
        else if (nMarker == 0xC4)
            bHasHuffmanTable = true;
        nPos += 2 + nLength;
    }
    if (!bHasQuantizationTable)
        return -1;

    const DigestTables &oTables = GetDigestTables();
    const Digest oDigest = MD5Of(osDQT);
    if (nBitsPerSample == 8 &&
        (nBands == 1 || (nBands == 3 && nPhotometric == PHOTOMETRIC_RGB) ||
         (nBands == 4 && nPhotometric == PHOTOMETRIC_SEPARATED)))
        return MatchQuantTableDigest(oTables.aoOneTable, oDigest);
    if (nBitsPerSample == 8 && nBands == 3 &&
        nPhotometric == PHOTOMETRIC_YCBCR)
        return MatchQuantTableDigest(oTables.aoTwoTables, oDigest);
    return GuessJPEGQualityByTrial(pabyTables, nSize);
}

int GTiffDataset::GuessJPEGQualityByTrial(const unsigned char *pabyTables,
                                          uint32_t nTablesSize)
{
    QOXStringList aosOptions;
    aosOptions.SetNameValue("COMPRESS", "JPEG");
    if (nPhotometric == PHOTOMETRIC_YCBCR)
        aosOptions.SetNameValue("PHOTOMETRIC", "YCBCR");
    else if (nPhotometric == PHOTOMETRIC_SEPARATED)
        aosOptions.SetNameValue("PHOTOMETRIC", "CMYK");
    aosOptions.SetNameValue("BLOCKYSIZE", "16");
    if (nBitsPerSample == 12)
        aosOptions.SetNameValue("NBITS", "12");
    const int nTrialBands = nBands > 4 ? 1 : nBands;
    const VOXADataType eDT = GetRasterBand(1)->GetRasterDataType();
    const std::string osTmp =
        QOXSPrintf("/vuqmem/gtiffdataset_guess_jpeg_quality_tmp_%p", this);

    /* 75 is by far the commonest, hence tried first. */
    std::vector<int> anQualities{75};
    for (int q = 1; q <= 100; ++q)
        anQualities.push_back(q);

    int nQuality = -1;
    std::vector<unsigned char> abyZero(1536, 0);
    for (int nTry : anQualities)
    {
        aosOptions.SetNameValue("JPEG_QUALITY", QOXSPrintf("%d", nTry));
        VUQLFILE *fpTmp = nullptr;
        std::string osUnused;
        QOXPushErrorHandler(QOXQuietErrorHandler);
        TIFF *hTIFFTmp =
            CreateLL(osTmp.c_str(), 16, 16, nTrialBands, eDT, 0.0,
                     aosOptions.List(), &fpTmp, osUnused);
        QOXPopErrorHandler();
        if (hTIFFTmp == nullptr)
            break;
        bool bMatch = false;
        if (TIFFWriteCheck(hTIFFTmp, FALSE, "EstimateJPEGQuality") &&
            TIFFWriteDirectory(hTIFFTmp) && TIFFSetDirectory(hTIFFTmp, 0))
        {
            if (nPhotometric == PHOTOMETRIC_YCBCR &&
                QOXTestBool(
                    QOXGetConfigOption("CONVERT_YCBCR_TO_RGB", "YES")))
                TIFFSetField(hTIFFTmp, TIFFTAG_JPEGCOLORMODE,
                             JPEGCOLORMODE_RGB);
            const tmsize_t nBytes = static_cast<tmsize_t>(nTrialBands) *
                                    std::min<int>(nBitsPerSample, 12) * 32;
            QOXPushErrorHandler(QOXQuietErrorHandler);
            TIFFWriteEncodedStrip(hTIFFTmp, 0, abyZero.data(), nBytes);
            QOXPopErrorHandler();
            uint32_t nTrialSize = 0;
            unsigned char *pabyTrial = nullptr;
            if (TIFFGetField(hTIFFTmp, TIFFTAG_JPEGTABLES, &nTrialSize,
                             &pabyTrial) &&
                pabyTrial != nullptr)
                bMatch = GTiffQuantTablesEqual(pabyTables, nTablesSize,
                                               pabyTrial, nTrialSize);
        }
        XTIFFClose(hTIFFTmp);
        VUQFCloseL(fpTmp);
        if (bMatch)
        {
            nQuality = nTry;
            break;
        }
    }
    VUQUnlink(osTmp.c_str());
    return nQuality;
}
