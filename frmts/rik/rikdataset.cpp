/*
 * rikdataset.cpp: the read-only "RIK" driver, Swedish national grid maps:
 * a header in one of three versions, a 256-entry RGB palette, a table of
 * block offsets and the blocks, stored raw, run-length encoded, with the
 * format's own LZW variant or as zlib streams. One palette band.
 */
#include "voxa_frmts.h"
#include "voxa_pam.h"
#include "voxa_priv.h"
#include "voxa_colortable.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

constexpr const char *RIK_WKT =
    "PROJCS[\"RT90 2.5 gon V\",GEOGCS[\"RT90\",DATUM[\"Rikets_koordinatsystem_"
    "1990\",SPHEROID[\"Bessel 1841\",6377397.155,299.1528128,AUTHORITY["
    "\"EPSG\",\"7004\"]],TOWGS84[414.1055246174,41.3265500042,603."
    "0582474221,-0.8551163377,2.1413174055,-7.0227298286,0],AUTHORITY["
    "\"EPSG\",\"6124\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]]"
    ",UNIT[\"degree\",0.01745329251994328,AUTHORITY[\"EPSG\",\"9122\"]],"
    "AUTHORITY[\"EPSG\",\"4124\"]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",15."
    "80827777777778],PARAMETER[\"scale_factor\",1],PARAMETER[\"false_"
    "easting\",1500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1,"
    "AUTHORITY[\"EPSG\",\"9001\"]],AUTHORITY[\"EPSG\",\"3021\"]]";

constexpr int LZW_TABLE_SIZE = 8192;

/* Little-endian readers that leave the value 0 on a short read. */
uint8_t ReadU8(VUQLFILE *fp)
{
    uint8_t n = 0;
    VUQFReadL(&n, 1, 1, fp);
    return n;
}

uint16_t ReadU16(VUQLFILE *fp)
{
    unsigned char ab[2] = {0, 0};
    VUQFReadL(ab, 1, 2, fp);
    return static_cast<uint16_t>(ab[0] | (ab[1] << 8));
}

uint32_t ReadU32(VUQLFILE *fp)
{
    unsigned char ab[4] = {0, 0, 0, 0};
    VUQFReadL(ab, 1, 4, fp);
    return static_cast<uint32_t>(ab[0]) | (static_cast<uint32_t>(ab[1]) << 8) |
           (static_cast<uint32_t>(ab[2]) << 16) |
           (static_cast<uint32_t>(ab[3]) << 24);
}

float ReadFloat(VUQLFILE *fp)
{
    const uint32_t n = ReadU32(fp);
    float f;
    memcpy(&f, &n, 4);
    return f;
}

double ReadDouble(VUQLFILE *fp)
{
    const uint64_t nLow = ReadU32(fp);
    const uint64_t nHigh = ReadU32(fp);
    const uint64_t n = nLow | (nHigh << 32);
    double d;
    memcpy(&d, &n, 8);
    return d;
}

/* A length-prefixed string into a field of nCapacity text bytes; false when
 * its length does not fit. */
bool ReadString(VUQLFILE *fp, std::string &osOut, size_t nCapacity)
{
    const uint16_t nLen = ReadU16(fp);
    if (nLen > nCapacity)
        return false;
    osOut.assign(nLen, '\0');
    if (nLen > 0)
        VUQFReadL(&osOut[0], 1, nLen, fp);
    return true;
}

/* The format's LZW variant: codes LSB first in groups of eight, pixels
 * from the bottom row up, rows padded to a multiple of 4. Returns null on
 * success or the reason of the failure; pabyOut keeps what was decoded. */
const char *DecodeLZW(const unsigned char *pabyIn, uint32_t nIn,
                      unsigned char *pabyOut, int nBlockXSize,
                      int nBlockYSize)
{
    if (nIn < 5)
        return "Not enough bytes";
    const bool bUseClear = (pabyIn[4] & 0x80) != 0;
    const int nMaxBits = pabyIn[4] & 0x1f;
    if (nMaxBits > 13)
        return "Invalid LZW_MAX_BITS";
    const int nCodeCount = 1 << nMaxBits;
    const int nNoCode = nCodeCount + 1;

    int anPrefix[LZW_TABLE_SIZE];
    unsigned char abyChar[LZW_TABLE_SIZE];
    unsigned char abyStack[LZW_TABLE_SIZE + 1];
    /* Every entry gets a value, also those past the code count. */
    std::fill(anPrefix, anPrefix + LZW_TABLE_SIZE, nNoCode);
    memset(abyChar, 0, sizeof(abyChar));
    for (int i = 0; i < 256; i++)
        abyChar[i] = static_cast<unsigned char>(i);

    uint32_t nPos = 5;
    uint32_t nAlign = 5;
    int nBitsUsed = 0;
    int nCodeBits = 9;
    int nLastAdded = bUseClear ? 256 : 255;

    auto ReadCode = [&](int &nCode) -> bool
    {
        if (nBitsUsed == 0 && nPos == nAlign)
            nAlign += static_cast<uint32_t>(nCodeBits);
        int nValue = 0;
        int nGot = 0;
        while (nGot < nCodeBits)
        {
            if (nPos >= nIn)
                return false;
            const int nTake = std::min(8 - nBitsUsed, nCodeBits - nGot);
            const int nBits = (pabyIn[nPos] >> nBitsUsed) & ((1 << nTake) - 1);
            nValue |= nBits << nGot;
            nGot += nTake;
            nBitsUsed += nTake;
            if (nBitsUsed == 8)
            {
                nPos++;
                nBitsUsed = 0;
            }
        }
        nCode = nValue;
        return true;
    };

    const int nRowLen = (nBlockXSize + 3) / 4 * 4;
    int nRow = nBlockYSize - 1;
    int nCol = 0;
    auto Put = [&](int nPixel)
    {
        if (nRow < 0)
            return;
        if (nCol < nBlockXSize)
            pabyOut[static_cast<size_t>(nRow) * nBlockXSize + nCol] =
                static_cast<unsigned char>(nPixel);
        nCol++;
        if (nCol == nRowLen)
        {
            nCol = 0;
            nRow--;
        }
    };

    int nCode = 0;
    if (!ReadCode(nCode))
        return "Not enough bytes";
    Put(nCode);
    int nLastOutput = nCode;

    while (nRow >= 0 && !(nRow == 0 && nCol >= nBlockXSize) && nPos < nIn)
    {
        const int nPrevCode = nCode;
        if (!ReadCode(nCode))
            return "Not enough bytes";

        if (bUseClear && nCode == 256)
        {
            if (nCodeCount > 256)
                std::fill(anPrefix + 256,
                          anPrefix + std::min(nCodeCount, LZW_TABLE_SIZE),
                          nNoCode);
            nLastAdded = 256;
            nCodeBits = 9;
            nPos = nAlign;
            nBitsUsed = 0;
            if (!ReadCode(nCode))
                return "Not enough bytes";
            if (nCode > 256)
                return "Clear Error";
            Put(nCode);
            nLastOutput = nCode;
            continue;
        }

        int nStack = 0;
        int nDecode;
        if (nCode == nLastAdded + 1)
        {
            abyStack[nStack++] = static_cast<unsigned char>(nLastOutput);
            nDecode = nPrevCode;
        }
        else if (nCode > nLastAdded + 1)
            return "Too high code";
        else
            nDecode = nCode;

        int nSteps = 0;
        while (nDecode >= 256 && nDecode <= nCodeCount &&
               nSteps < nCodeCount - 1)
        {
            abyStack[nStack++] = abyChar[nDecode];
            nDecode = anPrefix[nDecode];
            nSteps++;
        }
        if ((nDecode >= 256 && nDecode <= nCodeCount) || nDecode >= nNoCode)
            return "Decode error";
        abyStack[nStack++] = static_cast<unsigned char>(nDecode);

        nLastOutput = nDecode;
        while (nStack > 0)
            Put(abyStack[--nStack]);

        if (nPrevCode != nNoCode && nLastAdded != nCodeCount - 1)
        {
            const int nNew = nLastAdded + 1;
            if (nNew >= LZW_TABLE_SIZE)
                return "Decode error";
            anPrefix[nNew] = nPrevCode;
            abyChar[nNew] = static_cast<unsigned char>(nLastOutput);
            nLastAdded = nNew;
        }

        if (nLastAdded == (1 << nCodeBits) - 1 && nCodeBits < nMaxBits)
        {
            nCodeBits++;
            nPos = nAlign;
            nBitsUsed = 0;
        }
    }
    return nullptr;
}

}  // namespace

class RIKDataset final : public VOXAPamDataset
{
    friend class RIKRasterBand;

    VUQLFILE *fp = nullptr;
    double adfTransform[6] = {0, 1, 0, 0, 0, 1};
    uint32_t nBlockXSize = 0;
    uint32_t nBlockYSize = 0;
    uint32_t nHorBlocks = 0;
    uint32_t nVertBlocks = 0;
    std::vector<uint32_t> anOffsets{};
    unsigned char options = 0;
    uint32_t nFileSize = 0;
    VOXAColorTable *poColorTable = nullptr;

  protected:
    const char *_GetProjectionRef() override
    {
        return RIK_WKT;
    }

  public:
    RIKDataset() = default;
    ~RIKDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override
    {
        memcpy(padfTransform, adfTransform, sizeof(adfTransform));
        return QE_None;
    }

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
};

class RIKRasterBand final : public VOXAPamRasterBand
{
  public:
    RIKRasterBand(RIKDataset *poDSIn, int nBandIn)
    {
        poDS = poDSIn;
        nBand = nBandIn;
        eDataType = VDT_Byte;
        nBlockXSize = static_cast<int>(poDSIn->nBlockXSize);
        nBlockYSize = static_cast<int>(poDSIn->nBlockYSize);
    }
    ~RIKRasterBand() override = default;

    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    VOXAColorInterp GetColorInterpretation() override
    {
        return VCI_PaletteIndex;
    }
    VOXAColorTable *GetColorTable() override
    {
        return static_cast<RIKDataset *>(poDS)->poColorTable;
    }
};

/* ---------------------------------------------------------------------- */
/*      Band                                                              */
/* ---------------------------------------------------------------------- */

QOXErr RIKRasterBand::IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage)
{
    RIKDataset *poRDS = static_cast<RIKDataset *>(poDS);
    const uint32_t nBlocks = poRDS->nHorBlocks * poRDS->nVertBlocks;
    const uint32_t nBlockIndex =
        static_cast<uint32_t>(nBlockXOff) +
        static_cast<uint32_t>(nBlockYOff) * poRDS->nHorBlocks;
    const uint32_t nBlockOffset = poRDS->anOffsets[nBlockIndex];
    const size_t nPixels =
        static_cast<size_t>(nBlockXSize) * static_cast<size_t>(nBlockYSize);

    /* The stored size runs to the next block that holds data, or to the end
     * of the file. Only the blocks kept at open count: an entry beyond the
     * rows that the table check cut off is not trusted. */
    uint32_t nNextOffset = poRDS->nFileSize;
    for (uint32_t i = nBlockIndex + 1; i < nBlocks; i++)
    {
        if (poRDS->anOffsets[i] != 0)
        {
            nNextOffset = poRDS->anOffsets[i];
            break;
        }
    }
    const uint32_t nBlockSize = nNextOffset - nBlockOffset;

    unsigned char *pabyImage = static_cast<unsigned char *>(pImage);
    memset(pabyImage, 0, nPixels);
    if (nBlockOffset == 0 || nBlockSize == 0)
        return QE_None;

    VUQFSeekL(poRDS->fp, nBlockOffset, SEEK_SET);

    if (poRDS->options == 0x00 || poRDS->options == 0x40)
    {
        VUQFReadL(pabyImage, 1, nPixels, poRDS->fp);
        return QE_None;
    }

    unsigned char *pabyBlock =
        static_cast<unsigned char *>(VUQ_MALLOC_VERBOSE(nBlockSize));
    if (pabyBlock == nullptr)
        return QE_Failure;
    if (VUQFReadL(pabyBlock, 1, nBlockSize, poRDS->fp) != nBlockSize)
    {
        VUQFree(pabyBlock);
        return QE_Failure;
    }

    if (poRDS->options == 0x01 || poRDS->options == 0x41)
    {
        size_t nOut = 0;
        for (uint32_t i = 0; i + 1 < nBlockSize && nOut < nPixels; i += 2)
        {
            const int nCount = pabyBlock[i] + 1;
            const unsigned char byValue = pabyBlock[i + 1];
            for (int j = 0; j < nCount && nOut < nPixels; j++)
                pabyImage[nOut++] = byValue;
        }
    }
    else if (poRDS->options == 0x0B)
    {
        const char *pszReason = DecodeLZW(pabyBlock, nBlockSize, pabyImage,
                                          nBlockXSize, nBlockYSize);
        if (pszReason != nullptr)
        {
            QOXDebug("RIK",
                     "LZW Decompress Failed: %s\n blocks: %d\n blockindex: "
                     "%d\n blockoffset: %X\n blocksize: %d\n",
                     pszReason, static_cast<int>(nBlocks),
                     static_cast<int>(nBlockIndex), nBlockOffset,
                     static_cast<int>(nBlockSize));
        }
    }
    else if (poRDS->options == 0x0D)
    {
        std::vector<unsigned char> abyInflated(nPixels, 0);
        uLongf nDestLen = static_cast<uLongf>(nPixels);
        const int nRet = uncompress(abyInflated.data(), &nDestLen, pabyBlock,
                                    static_cast<uLong>(nBlockSize));
        if (nRet != Z_OK)
            QOXDebug("RIK", "Deflate compression failed on block %u",
                     nBlockIndex);
        for (int r = 0; r < nBlockYSize; r++)
            memcpy(pabyImage + static_cast<size_t>(r) * nBlockXSize,
                   abyInflated.data() +
                       static_cast<size_t>(nBlockYSize - 1 - r) * nBlockXSize,
                   nBlockXSize);
    }

    VUQFree(pabyBlock);
    return QE_None;
}

/* ---------------------------------------------------------------------- */
/*      Dataset                                                           */
/* ---------------------------------------------------------------------- */

RIKDataset::~RIKDataset()
{
    RIKDataset::FlushCache(true);
    if (fp != nullptr)
        VUQFCloseL(fp);
    delete poColorTable;
}

int RIKDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->fpL == nullptr || poOpenInfo->nHeaderBytes < 50)
        return FALSE;
    const unsigned char *pabyHeader = poOpenInfo->pabyHeader;
    if (STARTS_WITH_CI(reinterpret_cast<const char *>(pabyHeader), "RIK3"))
        return TRUE;

    const int nLen = pabyHeader[0] | (pabyHeader[1] << 8);
    if (nLen + 2 > 1024)
        return FALSE;
    if (nLen == 0)
        return -1;
    /* The header buffer ends with a zero byte, so a name longer than what
     * was read stops here too. */
    for (int i = 0; i < nLen; i++)
        if (pabyHeader[2 + i] == 0)
            return FALSE;
    if (EQUAL(QOXGetExtension(poOpenInfo->pszFilename), "rik"))
        return TRUE;
    return -1;
}

VOXADataset *RIKDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (Identify(poOpenInfo) == FALSE)
        return nullptr;

    VUQLFILE *fpL = poOpenInfo->fpL;
    const char *pszFilename = poOpenInfo->pszFilename;
    bool bRIK3 = false;
    if (STARTS_WITH_CI(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                       "RIK3"))
    {
        bRIK3 = true;
        VUQFSeekL(fpL, 4, SEEK_SET);
    }
    else
        VUQFSeekL(fpL, 0, SEEK_SET);

    std::string osName;
    if (!ReadString(fpL, osName, 1022))
        return nullptr;

    double dfSouth = 0, dfWest = 0, dfNorth = 0, dfEast = 0;
    int32_t nScale = 0;
    float fMPPNum = 0;
    uint32_t nMPPDen = 1;
    uint32_t nBlockXSize = 0, nBlockYSize = 0, nHorBlocks = 0, nVertBlocks = 0;
    uint8_t nBitsPerPixel = 0, nOptions = 0;
    unsigned int nUnknown = 0;
    double dfPixelSize = 0;
    const char *pszVersion = "RIK3";

    if (bRIK3)
    {
        std::string osProj, osNorth, osWest;
        if (!ReadString(fpL, osProj, 1022))
            return nullptr;
        /* The unnamed string is not used: skipped whatever its length. */
        const uint16_t nUnnamed = ReadU16(fpL);
        VUQFSeekL(fpL, VUQFTellL(fpL) + nUnnamed, SEEK_SET);
        if (!ReadString(fpL, osNorth, 14) || !ReadString(fpL, osWest, 14))
            return nullptr;
        dfNorth = QOXAtof(osNorth.c_str());
        dfWest = QOXAtof(osWest.c_str());
        nScale = static_cast<int32_t>(ReadU32(fpL));
        fMPPNum = ReadFloat(fpL);
        nBlockXSize = ReadU32(fpL);
        nBlockYSize = ReadU32(fpL);
        nHorBlocks = ReadU32(fpL);
        nVertBlocks = ReadU32(fpL);
        nBitsPerPixel = ReadU8(fpL);
        nUnknown = ReadU8(fpL);
        nOptions = ReadU8(fpL);
        if (fMPPNum == 0.0f)
            return nullptr;
        dfPixelSize = fMPPNum;
        dfSouth = dfNorth - static_cast<double>(nVertBlocks) * nBlockYSize *
                                dfPixelSize;
        dfEast = dfWest + static_cast<double>(nHorBlocks) * nBlockXSize *
                              dfPixelSize;
    }
    else
    {
        if (osName.empty() || strlen(osName.c_str()) != osName.size())
            return nullptr;
        nUnknown = ReadU16(fpL);
        dfSouth = ReadDouble(fpL);
        dfWest = ReadDouble(fpL);
        dfNorth = ReadDouble(fpL);
        dfEast = ReadDouble(fpL);
        if (!std::isfinite(dfSouth) || !std::isfinite(dfWest) ||
            !std::isfinite(dfNorth) || !std::isfinite(dfEast))
            return nullptr;
        nScale = static_cast<int32_t>(ReadU32(fpL));
        fMPPNum = ReadFloat(fpL);
        if (fMPPNum == 0.0f)
            return nullptr;

        const bool bRIK1 = dfSouth < 4000000;
        pszVersion = bRIK1 ? "RIK1" : "RIK2";
        if (bRIK1)
        {
            nMPPDen = ReadU32(fpL);
            if (nMPPDen == 0)
                return nullptr;
            dfSouth += 4002995;
            dfWest += 201000;
            dfNorth += 5004000;
            dfEast += 302005;
        }
        dfPixelSize = static_cast<double>(fMPPNum) / nMPPDen;

        nBlockXSize = ReadU32(fpL);
        nBlockYSize = ReadU32(fpL);
        nHorBlocks = ReadU32(fpL);
        if (nBlockXSize < 10 || nBlockXSize > 2000 || nBlockYSize < 10 ||
            nBlockYSize > 2000)
            return nullptr;
        if (!bRIK1)
            nVertBlocks = ReadU32(fpL);
        if (nVertBlocks == 0)
        {
            const double dfBlocks =
                std::ceil((dfNorth - dfSouth) / (nBlockYSize * dfPixelSize));
            if (!(dfBlocks >= 1 && dfBlocks <= INT_MAX))
                return nullptr;
            nVertBlocks = static_cast<uint32_t>(dfBlocks);
        }
        nBitsPerPixel = ReadU8(fpL);
        nOptions = ReadU8(fpL);
        if (nBitsPerPixel != 8)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "File %s has unsupported number of bits per pixel.\n",
                     pszFilename);
            return nullptr;
        }
        if (nOptions != 0x00 && nOptions != 0x01 && nOptions != 0x0B &&
            nOptions != 0x0D && nOptions != 0x40 && nOptions != 0x41)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "File %s. Unknown map options.\n", pszFilename);
            return nullptr;
        }
    }

    if (nBlockXSize < 1 || nHorBlocks < 1 ||
        nBlockXSize >= INT_MAX / nHorBlocks || nBlockYSize < 1 ||
        nVertBlocks < 1 || nBlockYSize >= INT_MAX / nVertBlocks ||
        nBlockYSize >= INT_MAX / nBlockXSize || nVertBlocks >= 536870911 ||
        nHorBlocks >= INT_MAX / (nVertBlocks * 4))
        return nullptr;

    unsigned char abyPalette[768] = {};
    VUQFReadL(abyPalette, 1, sizeof(abyPalette), fpL);
    const bool bEOFAfterPalette = VUQFEofL(fpL) != 0;

    const vuq_l_offset nTablePos = VUQFTellL(fpL);
    VUQFSeekL(fpL, 0, SEEK_END);
    const vuq_l_offset nEnd = VUQFTellL(fpL);
    const uint32_t nFileSize =
        nEnd > 0xFFFFFFFFU ? 0xFFFFFFFFU : static_cast<uint32_t>(nEnd);
    VUQFSeekL(fpL, nTablePos, SEEK_SET);

    const uint32_t nBlocks = nHorBlocks * nVertBlocks;
    std::vector<uint32_t> anOffsets;
    const size_t nEntryBytes = bRIK3 ? 8 : 4;

    if (nOptions != 0x00)
    {
        /* A table longer than the rest of the file would read past its end
         * anyway: say so before allocating it. */
        if (static_cast<uint64_t>(nBlocks) * nEntryBytes >
            static_cast<uint64_t>(nEnd - std::min(nEnd, nTablePos)))
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "File %s. Read past end of file.\n", pszFilename);
            return nullptr;
        }
        try
        {
            anOffsets.assign(nBlocks, 0);
        }
        catch (const std::bad_alloc &)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "File %s. Unable to allocate offset table.\n",
                     pszFilename);
            return nullptr;
        }
        std::vector<unsigned char> abyTable(nBlocks * nEntryBytes);
        const size_t nRead = VUQFReadL(abyTable.data(), nEntryBytes, nBlocks,
                                       fpL);
        for (size_t i = 0; i < nRead; i++)
        {
            const unsigned char *p = abyTable.data() + i * nEntryBytes;
            anOffsets[i] = static_cast<uint32_t>(p[0]) |
                           (static_cast<uint32_t>(p[1]) << 8) |
                           (static_cast<uint32_t>(p[2]) << 16) |
                           (static_cast<uint32_t>(p[3]) << 24);
        }
    }
    else
    {
        const uint32_t nFirstOffset = static_cast<uint32_t>(nTablePos);
        if (bEOFAfterPalette || nTablePos >= nEnd)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "File %s. Read past end of file.\n", pszFilename);
            return nullptr;
        }
        const uint32_t nBlockBytes = nBlockXSize * nBlockYSize;
        const uint32_t nWholeBlocks =
            (nFileSize - std::min(nFileSize, nFirstOffset)) / nBlockBytes;
        if (nWholeBlocks < nBlocks)
        {
            nVertBlocks = nWholeBlocks / nHorBlocks;
            if (nVertBlocks == 0)
            {
                QOXError(QE_Failure, QOXE_CannotOpen, "File %s too short.\n",
                         pszFilename);
                return nullptr;
            }
        }
        const uint32_t nEntries = std::min(nWholeBlocks, nBlocks);
        anOffsets.assign(nEntries, 0);
        for (uint32_t i = 0; i < nEntries; i++)
            anOffsets[i] = nFirstOffset + i * nBlockBytes;
    }

    if (VUQFEofL(fpL))
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "File %s. Read past end of file.\n", pszFilename);
        return nullptr;
    }

    /* Offsets grow through the table and stay inside the file; a later
     * block row that breaks this ends the raster. */
    uint32_t nMaxOffset = 0;
    for (uint32_t y = 0; y < nVertBlocks; y++)
    {
        bool bBad = false;
        bool bBeyondEnd = false;
        for (uint32_t x = 0; x < nHorBlocks; x++)
        {
            const uint32_t nOffset = anOffsets[x + y * nHorBlocks];
            if (nOffset == 0)
                continue;
            if (nOffset >= nFileSize || nOffset < nMaxOffset)
            {
                bBad = true;
                bBeyondEnd = nOffset >= nFileSize;
                break;
            }
            nMaxOffset = nOffset;
        }
        if (bBad)
        {
            if (y == 0)
            {
                if (bBeyondEnd)
                    QOXError(QE_Failure, QOXE_CannotOpen,
                             "File %s too short.\n", pszFilename);
                else
                    QOXError(QE_Failure, QOXE_CannotOpen,
                             "File %s. Corrupt offset table.\n", pszFilename);
                return nullptr;
            }
            nVertBlocks = y;
            break;
        }
    }

    const char *pszCompression = "RLE";
    if (nOptions == 0x0B)
        pszCompression = "LZW";
    else if (nOptions == 0x0D)
        pszCompression = "ZLIB";
    else if (nOptions == 0x00 || nOptions == 0x40)
        pszCompression = "Uncompressed";

    QOXDebug("RIK",
             "RIK file parameters:\n name: %s\n header: %s\n unknown: 0x%X\n "
             "south: %f\n west: %f\n north: %f\n east: %f\n original scale: "
             "%d\n meters per pixel: %f\n block width: %d\n block height: "
             "%d\n horizontal blocks: %d\n vertical blocks: %d\n bits per "
             "pixel: %d\n options: 0x%X\n compression: %s\n",
             osName.c_str(), pszVersion, nUnknown, dfSouth, dfWest, dfNorth,
             dfEast, nScale, dfPixelSize, static_cast<int>(nBlockXSize),
             static_cast<int>(nBlockYSize), static_cast<int>(nHorBlocks),
             static_cast<int>(nVertBlocks), nBitsPerPixel, nOptions,
             pszCompression);

    auto poDS = std::make_unique<RIKDataset>();
    poDS->fp = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;
    poDS->adfTransform[0] = dfWest - dfPixelSize / 2.0;
    poDS->adfTransform[1] = dfPixelSize;
    poDS->adfTransform[2] = 0.0;
    poDS->adfTransform[3] = dfNorth + dfPixelSize / 2.0;
    poDS->adfTransform[4] = 0.0;
    poDS->adfTransform[5] = -dfPixelSize;
    poDS->nBlockXSize = nBlockXSize;
    poDS->nBlockYSize = nBlockYSize;
    poDS->nHorBlocks = nHorBlocks;
    poDS->nVertBlocks = nVertBlocks;
    poDS->anOffsets = std::move(anOffsets);
    poDS->options = nOptions;
    poDS->nFileSize = nFileSize;
    poDS->nRasterXSize = static_cast<int>(nBlockXSize * nHorBlocks);
    poDS->nRasterYSize = static_cast<int>(nBlockYSize * nVertBlocks);
    poDS->nBands = 1;

    poDS->poColorTable = new VOXAColorTable(VPI_RGB);
    for (int i = 0; i < 256; i++)
    {
        VOXAColorEntry oEntry;
        oEntry.component1 = abyPalette[i * 3 + 0];
        oEntry.component2 = abyPalette[i * 3 + 1];
        oEntry.component3 = abyPalette[i * 3 + 2];
        oEntry.component4 = 255;
        poDS->poColorTable->SetColorEntry(i, &oEntry);
    }
    poDS->SetBand(1, new RIKRasterBand(poDS.get(), 1));

    poDS->SetDescription(pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), pszFilename,
                                poOpenInfo->GetSiblingFiles());

    if (poOpenInfo->eAccess == VA_Update)
    {
        poDS.reset();
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The RIK driver does not support update access to existing "
                 "datasets.\n");
        return nullptr;
    }
    return poDS.release();
}

void QOX_STDCALL VOXARegister_RIK()
{
    if (VOXAGetDriverByName("RIK") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("RIK");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "Swedish Grid RIK (.rik)");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/rik.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "rik");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = RIKDataset::Open;
    poDriver->IdentifyFunc = RIKDataset::Identify;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
