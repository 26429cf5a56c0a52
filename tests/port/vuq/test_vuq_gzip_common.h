// Helpers shared by the gzip tests: test data, whole-file reads and writes
// through the file layer, and gzip data made with zlib.
#ifndef TEST_VUQ_GZIP_COMMON_H_INCLUDED
#define TEST_VUQ_GZIP_COMMON_H_INCLUDED

#include "qox_vuq.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace vuqgziptest
{

// Text-like data: compresses, but not to nothing, so that large inputs
// span many decoder snapshots.
inline std::string MakeData(size_t nSize, uint32_t nSeed = 1)
{
    static const char *const apszWords[] = {
        "raster ", "vector ", "band ",  "layer ", "pixel ",  "geometry ",
        "0.125 ",  "-42 ",    "\n",     "EPSG:4326 ", "tile ", "zlib ",
        "\x01\x02", "\xff",   "offset ", "1234567 "};
    std::string os;
    os.reserve(nSize + 16);
    uint32_t nState = nSeed;
    while (os.size() < nSize)
    {
        nState = nState * 1664525u + 1013904223u;
        os += apszWords[(nState >> 24) % 16];
        if ((nState & 0xff) == 7)
            os += static_cast<char>(nState >> 8);
    }
    os.resize(nSize);
    return os;
}

// Random bytes: deflate cannot shrink them.
inline std::string MakeNoise(size_t nSize, uint32_t nSeed = 7)
{
    std::string os(nSize, '\0');
    uint32_t nState = nSeed;
    for (size_t i = 0; i < nSize; ++i)
    {
        nState = nState * 1664525u + 1013904223u;
        os[i] = static_cast<char>(nState >> 24);
    }
    return os;
}

inline bool PutFile(const std::string &osPath, const std::string &osData)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    if (fp == nullptr)
        return false;
    const bool bOK =
        VUQFWriteL(osData.data(), 1, osData.size(), fp) == osData.size();
    return VUQFCloseL(fp) == 0 && bOK;
}

// The whole content read in pieces of nPiece bytes, or "<open failed>".
inline std::string GetFile(const std::string &osPath, size_t nPiece = 65536)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return "<open failed>";
    std::string osOut;
    std::string osBuf(nPiece, '\0');
    size_t nRead;
    while ((nRead = VUQFReadL(&osBuf[0], 1, nPiece, fp)) > 0)
        osOut.append(osBuf.data(), nRead);
    VUQFCloseL(fp);
    return osOut;
}

inline std::string RawDeflate(const std::string &osData, int nLevel = 6)
{
    z_stream sStream{};
    deflateInit2(&sStream, nLevel, Z_DEFLATED, -MAX_WBITS, 8,
                 Z_DEFAULT_STRATEGY);
    std::string osOut(deflateBound(&sStream, osData.size()) + 16, '\0');
    sStream.next_in =
        reinterpret_cast<Bytef *>(const_cast<char *>(osData.data()));
    sStream.avail_in = static_cast<uInt>(osData.size());
    sStream.next_out = reinterpret_cast<Bytef *>(&osOut[0]);
    sStream.avail_out = static_cast<uInt>(osOut.size());
    deflate(&sStream, Z_FINISH);
    osOut.resize(sStream.total_out);
    deflateEnd(&sStream);
    return osOut;
}

inline void AppendLE32(std::string &os, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        os += static_cast<char>((n >> (8 * i)) & 0xff);
}

inline uint32_t Crc32Of(const std::string &osData)
{
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef *>(osData.data()),
              static_cast<uInt>(osData.size())));
}

// One gzip member with the header fields that the flags ask for.
inline std::string MakeGZipMember(const std::string &osData, int nFlags = 0,
                                  int nMethod = 8)
{
    std::string os("\x1f\x8b", 2);
    os += static_cast<char>(nMethod);
    os += static_cast<char>(nFlags);
    os += std::string("\x10\x20\x30\x40\x00\x03", 6);
    if (nFlags & 0x04)
    {
        os += std::string("\x05\x00", 2);
        os += "EXTRA";
    }
    if (nFlags & 0x08)
        os += std::string("name.txt\0", 9);
    if (nFlags & 0x10)
        os += std::string("a comment\0", 10);
    if (nFlags & 0x02)
        os += std::string("\xAB\xCD", 2);
    os += RawDeflate(osData);
    AppendLE32(os, Crc32Of(osData));
    AppendLE32(os, static_cast<uint32_t>(osData.size()));
    return os;
}

// Inflates a gzip (nWindowBits 31), zlib (15) or raw (-15) stream; returns
// "<inflate error>" unless the stream ends properly with nothing after it.
inline std::string Inflate(const std::string &osIn, int nWindowBits)
{
    z_stream sStream{};
    inflateInit2(&sStream, nWindowBits);
    sStream.next_in =
        reinterpret_cast<Bytef *>(const_cast<char *>(osIn.data()));
    sStream.avail_in = static_cast<uInt>(osIn.size());
    std::string osOut;
    char achBuf[65536];
    int nRet = Z_OK;
    while (nRet == Z_OK)
    {
        sStream.next_out = reinterpret_cast<Bytef *>(achBuf);
        sStream.avail_out = sizeof(achBuf);
        nRet = inflate(&sStream, Z_NO_FLUSH);
        osOut.append(achBuf, sizeof(achBuf) - sStream.avail_out);
    }
    const bool bOK = nRet == Z_STREAM_END && sStream.avail_in == 0;
    inflateEnd(&sStream);
    return bOK ? osOut : "<inflate error>";
}

inline bool HaveProgram(const char *pszName)
{
    const std::string osCmd =
        std::string("command -v ") + pszName + " >/dev/null 2>&1";
    return std::system(osCmd.c_str()) == 0;
}

}  // namespace vuqgziptest

#endif
