/*
 * rawdriverutil.h: small pieces shared by the raw-binary drivers of this
 * directory (EHdr, ENVI, GenBin), private to it.
 */
#ifndef VOXA_RAW_RAWDRIVERUTIL_H_INCLUDED
#define VOXA_RAW_RAWDRIVERUTIL_H_INCLUDED

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>

/* Header integers: the standard decimal conversion, with values beyond the
 * int range clamped so that they fail the size checks instead of wrapping.
 * A missing value reads as 0. */
inline int RawHeaderAtoi(const char *pszValue)
{
    if (pszValue == nullptr)
        return 0;
    const long long nVal = std::strtoll(pszValue, nullptr, 10);
    if (nVal > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (nVal < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(nVal);
}

/* Create() makes the pixel file first with two zero bytes only: the raw
 * band classes grow it as blocks are written. Reports and returns false
 * when the file cannot be made. */
inline bool RawCreateStubImageFile(const char *pszFilename)
{
    VUQLFILE *fp = VUQFOpenL(pszFilename, "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create file `%s' failed.", pszFilename);
        return false;
    }
    bool bOK = VUQFWriteL("\0\0", 2, 1, fp) == 1;
    if (VUQFCloseL(fp) != 0)
        bOK = false;
    return bOK;
}

/* Writes a whole text header file at Create(). Reports and returns false
 * when it cannot be made or written completely. */
inline bool RawWriteHeaderFile(const char *pszFilename,
                               const std::string &osText)
{
    VUQLFILE *fp = VUQFOpenL(pszFilename, "wt");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create file `%s' failed.", pszFilename);
        return false;
    }
    bool bOK = VUQFWriteL(osText.c_str(), 1, osText.size(), fp) ==
               osText.size();
    if (VUQFCloseL(fp) != 0)
        bOK = false;
    return bOK;
}

/* Packed-pixel bands get a line buffer of one byte per pixel each, so a
 * header that claims far more than the file holds must be refused before
 * the first read costs gigabytes. A file shorter than half of what the
 * header needs is reported as too small (false); the file position is left
 * at its end. */
inline bool RawImageFileLargeEnough(VUQLFILE *fpImage, uint64_t nNeeded)
{
    uint64_t nFileSize = 0;
    if (VUQFSeekL(fpImage, 0, SEEK_END) == 0)
        nFileSize = VUQFTellL(fpImage);
    if (nFileSize < nNeeded / 2)
    {
        QOXError(QE_Failure, QOXE_Generic, "Image file is too small");
        return false;
    }
    return true;
}

/* The three ways the bands of an uncompressed image share the file. */
enum class RawInterleave
{
    BSQ,  // band after band
    BIL,  // a line of each band in turn
    BIP   // the bands of each pixel together
};

/* Pixel, line and band offsets of nItemSize-byte samples laid out as eLayout.
 * A line longer than int can hold is reported and refused (false). */
inline bool RawInterleaveOffsets(RawInterleave eLayout, int nItemSize,
                                 int nCols, int nRows, int nBands,
                                 int &nPixelOffset, int &nLineOffset,
                                 vuq_l_offset &nBandOffset)
{
    if (eLayout == RawInterleave::BSQ)
    {
        if (nCols > std::numeric_limits<int>::max() / nItemSize)
        {
            QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
            return false;
        }
        nPixelOffset = nItemSize;
        nLineOffset = nItemSize * nCols;
        nBandOffset = static_cast<vuq_l_offset>(nLineOffset) * nRows;
        return true;
    }
    const int64_t nItemBands = static_cast<int64_t>(nItemSize) * nBands;
    if (nItemBands == 0 ||
        nCols > std::numeric_limits<int>::max() / nItemBands)
    {
        QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
        return false;
    }
    nLineOffset = static_cast<int>(nItemBands) * nCols;
    if (eLayout == RawInterleave::BIP)
    {
        nPixelOffset = static_cast<int>(nItemBands);
        nBandOffset = static_cast<vuq_l_offset>(nItemSize);
    }
    else
    {
        nPixelOffset = nItemSize;
        nBandOffset = static_cast<vuq_l_offset>(nItemSize) * nCols;
    }
    return true;
}

/* The coordinate system of the grid-shift and geoid grids (NTv2, CTable2,
 * LOS/LAS, GTX): WGS 84 geographic, as compact WKT 1. */
inline constexpr const char *RAW_WKT_WGS84_GEOGRAPHIC =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
    "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],"
    "AUTHORITY[\"EPSG\",\"4326\"]]";

/* Fixed binary headers: a T at pabyBuf in the given byte order. */
template <class T>
inline T RawGetValue(const void *pabyBuf, bool bBigEndian)
{
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    unsigned char abyTmp[sizeof(T)];
    std::memcpy(abyTmp, pabyBuf, sizeof(T));
#ifdef QOX_LSB
    const bool bSwap = bBigEndian;
#else
    const bool bSwap = !bBigEndian;
#endif
    if (bSwap)
        std::reverse(abyTmp, abyTmp + sizeof(T));
    T tValue;
    std::memcpy(&tValue, abyTmp, sizeof(T));
    return tValue;
}

template <class T>
inline void RawPutValue(void *pabyBuf, T tValue, bool bBigEndian)
{
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    unsigned char abyTmp[sizeof(T)];
    std::memcpy(abyTmp, &tValue, sizeof(T));
#ifdef QOX_LSB
    const bool bSwap = bBigEndian;
#else
    const bool bSwap = !bBigEndian;
#endif
    if (bSwap)
        std::reverse(abyTmp, abyTmp + sizeof(T));
    std::memcpy(pabyBuf, abyTmp, sizeof(T));
}

/* Whether the name's extension is pszExt, letter case ignored. */
inline bool RawHasExtension(const char *pszFilename, const char *pszExt)
{
    return EQUAL(QOXGetExtension(pszFilename), pszExt);
}

class VOXADataset;
class VOXARasterBand;

/* The start of CreateCopy() for the drivers that copy band by band: refuses
 * a source without bands (reported, naming pszDriverName), makes a null
 * progress callback the silent one and calls it at 0, and gives in eType
 * the data type that holds the values of every source band. False when the
 * copy must not go on. */
bool RawBeginCreateCopy(VOXADataset *poSrcDS, const char *pszDriverName,
                        VOXAProgressCallback &pfnProgress,
                        void *pProgressData, VOXADataType &eType);

/* How a block-by-block copy of the bands ended. */
enum class RawBlockCopyResult
{
    Done,
    Failed,      // the cause has been reported
    Interrupted  // the progress callback asked to stop; nothing is reported,
                 // so that the caller can clean up first
};

/* CreateCopy() of the drivers without a faster path: every band of poSrcDS
 * into the same band of poDstDS as eType, in blocks of the destination's
 * first band, with progress after each block. pfnBeforeBand, when given,
 * sees each source band before its pixels are copied. */
RawBlockCopyResult RawCopyBandsByBlocks(
    VOXADataset *poSrcDS, VOXADataset *poDstDS, VOXADataType eType,
    VOXAProgressCallback pfnProgress, void *pProgressData,
    const std::function<void(VOXARasterBand *)> &pfnBeforeBand = nullptr);

/* Create() of the grid formats whose whole file is a fixed binary header
 * until the pixels are written: makes the file holding just that header.
 * Reports and returns false when it cannot be made or written. */
bool RawWriteFixedHeaderFile(const char *pszFilename, const void *pabyHeader,
                             size_t nHeaderSize);

/* The grid-shift formats keep their extent in a header that only an update
 * can rewrite, and it has no terms for rotation. Reports and returns false
 * when the transform cannot be stored. */
bool RawCheckGridTransformUpdate(VOXAAccess eAccess,
                                 const double *padfTransform,
                                 const char *pszFormat);

#endif  // VOXA_RAW_RAWDRIVERUTIL_H_INCLUDED
