// libFuzzer target for the GeoTIFF writing road: after a leading byte that
// picks the creation options, the input is a "/vuqmem/" TIFF opened through
// the open road and copied into a new in-memory GeoTIFF (georeferencing,
// metadata, masks, overviews in the cloud-optimised layout), which is then
// opened back and read.
#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 2)
        return 0;
    VOXARegister_GTiff();
    QOXPushErrorHandler(QOXQuietErrorHandler);
    const uint8_t nSelector = pabyData[0];
    const std::string osIn = "/vuqmem/fuzz_gtiff_write_in.tif";
    const std::string osOut = "/vuqmem/fuzz_gtiff_write_out.tif";
    VUQLFILE *fp = VUQFileFromMemBuffer(
        osIn.c_str(), const_cast<uint8_t *>(pabyData + 1), nSize - 1, FALSE);
    if (fp != nullptr)
        VUQFCloseL(fp);

    const char *const apszDrivers[] = {"GTiff", nullptr};
    VOXADataset *poSrc =
        VOXADataset::Open(osIn.c_str(), VOXA_OF_RASTER, apszDrivers);
    /* Sources whose pixels would need much memory say nothing more about
     * the writer than small ones. */
    if (poSrc != nullptr && poSrc->GetRasterCount() > 0 &&
        static_cast<int64_t>(poSrc->GetRasterXSize()) *
                poSrc->GetRasterYSize() * poSrc->GetRasterCount() <
            (1 << 22))
    {
        static const char *const apszCompress[] = {"NONE", "DEFLATE", "LZW",
                                                   "PACKBITS"};
        std::vector<std::string> aosOptions = {
            std::string("COMPRESS=") + apszCompress[nSelector & 3]};
        if (nSelector & 4)
            aosOptions.push_back("TILED=YES");
        if (nSelector & 8)
            aosOptions.push_back("COPY_SRC_OVERVIEWS=YES");
        if (nSelector & 16)
            aosOptions.push_back("INTERLEAVE=BAND");
        if (nSelector & 32)
            aosOptions.push_back("NUM_THREADS=2");
        if (nSelector & 64)
            aosOptions.push_back("SPARSE_OK=YES");
        if (nSelector & 128)
            aosOptions.push_back("PROFILE=BASELINE");
        std::vector<const char *> apszOptions;
        for (const auto &os : aosOptions)
            apszOptions.push_back(os.c_str());
        apszOptions.push_back(nullptr);
        VOXADriver *poDriver =
            GetVOXADriverManager()->GetDriverByName("GTiff");
        VOXADataset *poCopy = poDriver->CreateCopy(
            osOut.c_str(), poSrc, FALSE, apszOptions.data(), nullptr, nullptr);
        if (poCopy != nullptr)
            VOXAClose(VOXADataset::ToHandle(poCopy));
        VOXADataset *poBack =
            VOXADataset::Open(osOut.c_str(), VOXA_OF_RASTER, apszDrivers);
        if (poBack != nullptr)
        {
            std::vector<double> adfBuf(64 * 64);
            VOXARasterBand *poBand = poBack->GetRasterBand(1);
            if (poBand != nullptr)
                poBand->RasterIO(VF_Read, 0, 0, poBack->GetRasterXSize(),
                                 poBack->GetRasterYSize(), adfBuf.data(),
                                 std::min(64, poBack->GetRasterXSize()),
                                 std::min(64, poBack->GetRasterYSize()),
                                 VDT_Float64, 0, 0, nullptr);
            poBack->ReleaseRef();
        }
        VUQUnlink(osOut.c_str());
        VUQUnlink((osOut + ".aux.xml").c_str());
    }
    if (poSrc != nullptr)
        poSrc->ReleaseRef();
    VUQUnlink(osIn.c_str());
    QOXPopErrorHandler();
    return 0;
}
