// Fixtures of the statistics and histogram tests: bands over plain pixel
// vectors with overviews, arbitrary overviews or a scripted progress, and
// numpy reference data.
#ifndef TEST_STATS_SUPPORT_H_INCLUDED
#define TEST_STATS_SUPPORT_H_INCLUDED

#include "test_copywords_numpy.h"
#include "test_rasterband_support.h"
#include "voxa_test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace statstest
{

using raster1test::VecBand;

/* Sets a configuration option for a scope. */
class ConfigOverride
{
    std::string m_osKey;

  public:
    ConfigOverride(const char *pszKey, const char *pszValue) : m_osKey(pszKey)
    {
        QOXSetConfigOption(pszKey, pszValue);
    }
    ~ConfigOverride()
    {
        QOXSetConfigOption(m_osKey.c_str(), nullptr);
    }
    ConfigOverride(const ConfigOverride &) = delete;
    ConfigOverride &operator=(const ConfigOverride &) = delete;
};

/* A band with a list of overview bands (owned), and optionally arbitrary
 * overviews (reduced reads recorded). */
class OvBand : public VecBand
{
  public:
    std::vector<std::unique_ptr<VecBand>> m_apoOverviews{};
    bool m_bArbitrary = false;
    int m_nLastBufXSize = 0;
    int m_nLastBufYSize = 0;

    using VecBand::VecBand;

    int GetOverviewCount() override
    {
        return static_cast<int>(m_apoOverviews.size());
    }
    VOXARasterBand *GetOverview(int i) override
    {
        return i >= 0 && i < GetOverviewCount()
                   ? m_apoOverviews[static_cast<size_t>(i)].get()
                   : nullptr;
    }
    int HasArbitraryOverviews() override
    {
        return m_bArbitrary;
    }
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override
    {
        m_nLastBufXSize = nBufXSize;
        m_nLastBufYSize = nBufYSize;
        return VecBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                  nBufXSize, nBufYSize, eBufType, nPixelSpace,
                                  nLineSpace, psExtraArg);
    }
};

/* A band of the given type holding the given samples, row by row. */
inline std::unique_ptr<OvBand> MakeBand(VOXADataType eType, int nXSize,
                                        int nYSize, int nBlockX, int nBlockY,
                                        const std::vector<uint8_t> &abyData)
{
    auto poBand =
        std::make_unique<OvBand>(nXSize, nYSize, nBlockX, nBlockY, eType);
    EXPECT_EQ(poBand->m_abyFile.size(), abyData.size());
    poBand->m_abyFile = abyData;
    return poBand;
}

template <class T>
std::unique_ptr<OvBand> MakeBandOf(VOXADataType eType, int nXSize, int nYSize,
                                   int nBlockX, int nBlockY,
                                   const std::vector<T> &aValues)
{
    std::vector<uint8_t> aby(aValues.size() * sizeof(T));
    if (!aby.empty())
        memcpy(aby.data(), aValues.data(), aby.size());
    return MakeBand(eType, nXSize, nYSize, nBlockX, nBlockY, aby);
}

/* numpy's name of the component type of a data type. */
inline const char *NumpyType(VOXADataType eType)
{
    switch (eType)
    {
        case VDT_Byte:
            return "uint8";
        case VDT_UInt16:
            return "uint16";
        case VDT_Int16:
        case VDT_CInt16:
            return "int16";
        case VDT_UInt32:
            return "uint32";
        case VDT_Int32:
        case VDT_CInt32:
            return "int32";
        case VDT_Float32:
        case VDT_CFloat32:
            return "float32";
        case VDT_Float64:
        case VDT_CFloat64:
            return "float64";
        case VDT_UInt64:
            return "uint64";
        case VDT_Int64:
            return "int64";
        default:
            return "";
    }
}

/* A progress callback that answers false from its nth call on (1-based),
 * and records what it saw. */
struct ScriptedProgress
{
    int nStopAt = 0;
    int nCalls = 0;
    std::vector<double> adfSeen{};
    std::string osLastMessage{};

    static int QOX_STDCALL Callback(double dfComplete, const char *pszMessage,
                                    void *pData)
    {
        auto *p = static_cast<ScriptedProgress *>(pData);
        ++p->nCalls;
        p->adfSeen.push_back(dfComplete);
        p->osLastMessage = pszMessage ? pszMessage : "";
        return p->nStopAt == 0 || p->nCalls < p->nStopAt;
    }
};

}  // namespace statstest

#endif
