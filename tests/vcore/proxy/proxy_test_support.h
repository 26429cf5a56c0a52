// Fixtures of the proxy tests: small uncompressed TIFF files written
// through the file layer (one strip per image, optional reduced-resolution
// images after the first, optional geotransform), a temporary directory on
// disk, and a count of the open file handles that point into it.
#ifndef PROXY_TEST_SUPPORT_H_INCLUDED
#define PROXY_TEST_SUPPORT_H_INCLUDED

#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_vuq.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace proxytest
{

/* Value of pixel (x, y) of the full-resolution image of a fixture. */
inline uint8_t Pixel(int nSeed, int x, int y)
{
    return static_cast<uint8_t>((nSeed * 7 + x + 3 * y) & 0xFF);
}

struct TiffImage
{
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint8_t> abyData{};
};

/* Writes a little-endian TIFF with one 8-bit band: the main image filled
 * by Pixel(nSeed, ...), then one reduced image per entry of anOvrFactors
 * (each filled with the factor). padfGeoTransform, when given, must be
 * north-up (coefficients 2 and 4 zero). */
inline bool WriteTiff(const std::string &osPath, int nWidth, int nHeight,
                      int nSeed, const std::vector<int> &anOvrFactors = {},
                      const double *padfGeoTransform = nullptr)
{
    std::vector<TiffImage> aoImages;
    TiffImage oMain;
    oMain.nWidth = nWidth;
    oMain.nHeight = nHeight;
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x)
            oMain.abyData.push_back(Pixel(nSeed, x, y));
    aoImages.push_back(oMain);
    for (int nFactor : anOvrFactors)
    {
        TiffImage oOvr;
        oOvr.nWidth = (nWidth + nFactor - 1) / nFactor;
        oOvr.nHeight = (nHeight + nFactor - 1) / nFactor;
        oOvr.abyData.assign(static_cast<size_t>(oOvr.nWidth) * oOvr.nHeight,
                            static_cast<uint8_t>(nFactor));
        aoImages.push_back(oOvr);
    }

    std::vector<uint8_t> ab{'I', 'I', 42, 0, 0, 0, 0, 0};
    auto Put16 = [&ab](size_t nPos, uint16_t n)
    {
        ab[nPos] = static_cast<uint8_t>(n & 0xFF);
        ab[nPos + 1] = static_cast<uint8_t>(n >> 8);
    };
    auto Put32 = [&ab](size_t nPos, uint32_t n)
    {
        for (int i = 0; i < 4; ++i)
            ab[nPos + i] = static_cast<uint8_t>((n >> (8 * i)) & 0xFF);
    };
    size_t nPrevNextPos = 4;
    for (size_t iImg = 0; iImg < aoImages.size(); ++iImg)
    {
        const TiffImage &oImg = aoImages[iImg];
        // Pixels, then geotransform arrays, then the directory.
        const uint32_t nDataOffset = static_cast<uint32_t>(ab.size());
        ab.insert(ab.end(), oImg.abyData.begin(), oImg.abyData.end());
        if (ab.size() % 2)
            ab.push_back(0);
        const bool bGeo = iImg == 0 && padfGeoTransform != nullptr;
        uint32_t nScaleOffset = 0;
        uint32_t nTieOffset = 0;
        if (bGeo)
        {
            const double adfScale[3] = {padfGeoTransform[1],
                                        -padfGeoTransform[5], 0};
            const double adfTie[6] = {0, 0, 0, padfGeoTransform[0],
                                      padfGeoTransform[3], 0};
            nScaleOffset = static_cast<uint32_t>(ab.size());
            ab.insert(ab.end(), reinterpret_cast<const uint8_t *>(adfScale),
                      reinterpret_cast<const uint8_t *>(adfScale) +
                          sizeof(adfScale));
            nTieOffset = static_cast<uint32_t>(ab.size());
            ab.insert(ab.end(), reinterpret_cast<const uint8_t *>(adfTie),
                      reinterpret_cast<const uint8_t *>(adfTie) +
                          sizeof(adfTie));
        }

        struct Entry
        {
            uint16_t nTag, nType;
            uint32_t nCount, nValue;
        };
        std::vector<Entry> aoEntries;
        if (iImg > 0)
            aoEntries.push_back({254, 4, 1, 1});
        aoEntries.push_back({256, 4, 1, static_cast<uint32_t>(oImg.nWidth)});
        aoEntries.push_back({257, 4, 1, static_cast<uint32_t>(oImg.nHeight)});
        aoEntries.push_back({258, 3, 1, 8});
        aoEntries.push_back({259, 3, 1, 1});
        aoEntries.push_back({262, 3, 1, 1});
        aoEntries.push_back({273, 4, 1, nDataOffset});
        aoEntries.push_back({277, 3, 1, 1});
        aoEntries.push_back({278, 4, 1, static_cast<uint32_t>(oImg.nHeight)});
        aoEntries.push_back(
            {279, 4, 1, static_cast<uint32_t>(oImg.abyData.size())});
        if (bGeo)
        {
            aoEntries.push_back({33550, 12, 3, nScaleOffset});
            aoEntries.push_back({33922, 12, 6, nTieOffset});
        }

        const size_t nIFDPos = ab.size();
        Put32(nPrevNextPos, static_cast<uint32_t>(nIFDPos));
        ab.resize(nIFDPos + 2 + 12 * aoEntries.size() + 4, 0);
        Put16(nIFDPos, static_cast<uint16_t>(aoEntries.size()));
        for (size_t i = 0; i < aoEntries.size(); ++i)
        {
            const size_t nPos = nIFDPos + 2 + 12 * i;
            Put16(nPos, aoEntries[i].nTag);
            Put16(nPos + 2, aoEntries[i].nType);
            Put32(nPos + 4, aoEntries[i].nCount);
            if (aoEntries[i].nType == 3)
                Put16(nPos + 8, static_cast<uint16_t>(aoEntries[i].nValue));
            else
                Put32(nPos + 8, aoEntries[i].nValue);
        }
        nPrevNextPos = nIFDPos + 2 + 12 * aoEntries.size();
    }

    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    if (fp == nullptr)
        return false;
    const bool bOK = VUQFWriteL(ab.data(), 1, ab.size(), fp) == ab.size();
    return VUQFCloseL(fp) == 0 && bOK;
}

/* A directory on disk (real file handles are what the pool bounds). */
class TempDir
{
  public:
    explicit TempDir(const std::string &osTag)
    {
        m_osPath = "/tmp/voxa_proxy_" + osTag + "_" +
                   std::to_string(static_cast<long>(getpid()));
        VUQRmdirRecursive(m_osPath.c_str());
        VUQMkdir(m_osPath.c_str(), 0755);
    }
    ~TempDir()
    {
        VUQRmdirRecursive(m_osPath.c_str());
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string Path(const std::string &osName) const
    {
        return m_osPath + "/" + osName;
    }
    const std::string &Dir() const
    {
        return m_osPath;
    }

  private:
    std::string m_osPath{};
};

/* Open file descriptors of this process that point into osDir. */
inline int CountOpenHandlesIn(const std::string &osDir)
{
    int nCount = 0;
    std::error_code ec;
    for (const auto &oEntry :
         std::filesystem::directory_iterator("/proc/self/fd", ec))
    {
        std::error_code ec2;
        const auto oTarget = std::filesystem::read_symlink(oEntry.path(), ec2);
        if (!ec2 && oTarget.string().compare(0, osDir.size() + 1, osDir + "/") == 0)
            ++nCount;
    }
    return nCount;
}

/* Sets a global configuration option for the scope. */
class ScopedConfig
{
  public:
    ScopedConfig(const char *pszKey, const char *pszValue) : m_osKey(pszKey)
    {
        const char *pszOld = QOXGetConfigOption(pszKey, nullptr);
        m_bHadOld = pszOld != nullptr;
        if (m_bHadOld)
            m_osOld = pszOld;
        QOXSetConfigOption(pszKey, pszValue);
    }
    ~ScopedConfig()
    {
        QOXSetConfigOption(m_osKey.c_str(), m_bHadOld ? m_osOld.c_str() : nullptr);
    }
    ScopedConfig(const ScopedConfig &) = delete;
    ScopedConfig &operator=(const ScopedConfig &) = delete;

  private:
    std::string m_osKey;
    std::string m_osOld{};
    bool m_bHadOld = false;
};

}  // namespace proxytest

#endif /* PROXY_TEST_SUPPORT_H_INCLUDED */
