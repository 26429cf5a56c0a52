// Helpers of the derived-band tests: a one-band virtual dataset whose band
// is a derived band read from the children of a band element (function,
// arguments, nodata...) and fed by in-code sources over MEM bands.
#ifndef VRT_DERIVED_TEST_UTIL_H_INCLUDED
#define VRT_DERIVED_TEST_UTIL_H_INCLUDED

#include "vrt_test_util.h"

#include <complex>

namespace vrttest
{

struct DerivedFixture
{
    std::vector<DatasetPtr> apoSrc{};
    std::unique_ptr<VRTDataset> poVRT{};
    VRTDerivedRasterBand *poBand = nullptr;
    QOXErr eInitErr = QE_Failure;

    /* osChildren: the children of the band element; one source per entry
     * of aadfSources, each a MEM band of eSrcType holding the values
     * (pairs re, im for complex types). */
    DerivedFixture(int nX, int nY, const std::string &osChildren,
                   const std::vector<std::vector<double>> &aadfSources = {},
                   VOXADataType eSrcType = VDT_Float64,
                   const char *pszBandType = "Float64")
    {
        RegisterDrivers();
        poVRT = std::make_unique<VRTDataset>(nX, nY);
        const char *const apszOptions[] = {"subclass=VRTDerivedRasterBand",
                                           nullptr};
        poVRT->AddBand(VDT_Float64, apszOptions);
        poBand = static_cast<VRTDerivedRasterBand *>(poVRT->GetRasterBand(1));
        const std::string osXML =
            std::string("<VRTRasterBand dataType=\"") + pszBandType +
            "\" band=\"1\" subClass=\"VRTDerivedRasterBand\">" + osChildren +
            "</VRTRasterBand>";
        QOXXMLNode *psTree = QOXParseXMLString(osXML.c_str());
        eInitErr =
            poBand->XMLInit(psTree, nullptr, poVRT->GetSharedSourceMap());
        QOXDestroyXMLNode(psTree);
        for (const auto &adfValues : aadfSources)
        {
            const bool bComplex = VOXADataTypeIsComplex(eSrcType) != 0;
            auto poDriver =
                static_cast<VOXADriver *>(VOXAGetDriverByName("MEM"));
            DatasetPtr poSrc(
                poDriver->Create("", nX, nY, 1, eSrcType, nullptr));
            poSrc->GetRasterBand(1)->RasterIO(
                VF_Write, 0, 0, nX, nY, const_cast<double *>(adfValues.data()),
                nX, nY, bComplex ? VDT_CFloat64 : VDT_Float64, 0, 0, nullptr);
            poBand->AddSimpleSource(poSrc->GetRasterBand(1));
            apoSrc.push_back(std::move(poSrc));
        }
    }
    ~DerivedFixture()
    {
        poVRT.reset();
    }
    DerivedFixture(const DerivedFixture &) = delete;
    DerivedFixture &operator=(const DerivedFixture &) = delete;

    /* The whole band read into eBufType, as complex values. */
    std::vector<std::complex<double>> ReadComplex(VOXADataType eBufType,
                                                  QOXErr *peErr = nullptr)
    {
        const int nX = poBand->GetXSize();
        const int nY = poBand->GetYSize();
        const int nSize = VOXAGetDataTypeSizeBytes(eBufType);
        std::vector<uint8_t> abyBuf(static_cast<size_t>(nX) * nY * nSize,
                                    0xCD);
        const QOXErr eErr =
            poBand->RasterIO(VF_Read, 0, 0, nX, nY, abyBuf.data(), nX, nY,
                             eBufType, 0, 0, nullptr);
        if (peErr != nullptr)
            *peErr = eErr;
        std::vector<std::complex<double>> aoOut(static_cast<size_t>(nX) * nY);
        VOXACopyWords(abyBuf.data(), eBufType, nSize, aoOut.data(),
                      VDT_CFloat64, 16, nX * nY);
        return aoOut;
    }
};

}  // namespace vrttest

#endif /* VRT_DERIVED_TEST_UTIL_H_INCLUDED */
