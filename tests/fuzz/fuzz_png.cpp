// libFuzzer target for the PNG driver. The first byte picks what is done
// besides reading (a copy back out through the writer, with text chunks or
// a reduced bit depth); the rest is written to "/vuqmem/" as a PNG file and
// opened through the driver, then its metadata domains (text, XMP, colour
// profile), georeferencing, rows of every band forwards and backwards, the
// whole-image byte read and the colour table are read.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_png /tmp/png tests/fuzz/corpus/fuzz_png
//       -dict=tests/fuzz/fuzz_png.dict -max_total_time=600
#include "voxa_frmts.h"
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include "fuzz_util.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

/* Rows decoded per band: a header may claim a huge image for a few bytes
 * of data (interlaced images decode whole, so keep them small). */
const int nMaxRows = 64;
const int64_t nMaxPixelsPerRow = 1 << 16;
const int64_t nMaxInterlacedPixels = 1 << 20;

void ReadRows(VOXARasterBand *poBand)
{
    const int nXSize = poBand->GetXSize();
    if (nXSize > nMaxPixelsPerRow)
        return;
    std::vector<uint16_t> anRow(static_cast<size_t>(nXSize));
    const int nRows = std::min(poBand->GetYSize(), nMaxRows);
    for (int y = 0; y < nRows; y++)
        poBand->RasterIO(VF_Read, 0, y, nXSize, 1, anRow.data(), nXSize, 1,
                         VDT_UInt16, 0, 0, nullptr);
    if (nRows > 1)
        poBand->RasterIO(VF_Read, 0, 0, nXSize, 1, anRow.data(), nXSize, 1,
                         VDT_UInt16, 0, 0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    VOXARegister_PNG();
    VOXARegister_MEM();

    const uint8_t nFlags = pabyData[0];
    const std::string osFile = "/vuqmem/fuzz_png/in.png";
    voxafuzz::WriteFile(osFile, pabyData + 1, nSize - 1);

    const char *const apszDrivers[] = {"PNG", nullptr};
    VOXADataset *poDS = VOXADataset::Open(osFile.c_str(), VOXA_OF_RASTER,
                                          apszDrivers, nullptr, nullptr);
    if (poDS != nullptr)
    {
        voxafuzz::ExerciseGeorefAndMetadata(poDS);
        poDS->GetMetadataItem("SOURCE_ICC_PROFILE", "COLOR_PROFILE");
        const int nX = poDS->GetRasterXSize();
        const int nY = poDS->GetRasterYSize();
        const int64_t nPixels = static_cast<int64_t>(nX) * nY;
        for (int i = 1; i <= poDS->GetRasterCount(); i++)
        {
            VOXARasterBand *poBand = poDS->GetRasterBand(i);
            poBand->GetColorInterpretation();
            poBand->GetColorTable();
            poBand->GetNoDataValue();
            // Interlaced images decode whole on the first row.
            if (nPixels <= nMaxInterlacedPixels)
                ReadRows(poBand);
        }
        if (nPixels <= 256 * 256)
        {
            std::vector<uint8_t> aby(static_cast<size_t>(nPixels) *
                                     poDS->GetRasterCount());
            const int nBands = poDS->GetRasterCount();
            poDS->RasterIO(VF_Read, 0, 0, nX, nY, aby.data(), nX, nY, VDT_Byte,
                           nBands, nullptr, nBands,
                           static_cast<int64_t>(nBands) * nX, 1, nullptr);
            // Band-sequential, through the other copy paths.
            poDS->RasterIO(VF_Read, 0, 0, nX, nY, aby.data(), nX, nY, VDT_Byte,
                           nBands, nullptr, 1, nX,
                           static_cast<int64_t>(nX) * nY, nullptr);
        }
        if ((nFlags & 1) != 0 && nPixels <= 128 * 128)
        {
            std::vector<const char *> apszOptions;
            if (nFlags & 2)
                apszOptions.push_back("WRITE_METADATA_AS_TEXT=YES");
            if (nFlags & 4)
                apszOptions.push_back("NBITS=2");
            if (nFlags & 8)
                apszOptions.push_back("ZLEVEL=1");
            apszOptions.push_back(nullptr);
            VOXADataset *poCopy = poDS->GetDriver()->CreateCopy(
                "/vuqmem/fuzz_png/out.png", poDS, FALSE, apszOptions.data(),
                nullptr, nullptr);
            if (poCopy != nullptr)
            {
                if (poCopy->GetRasterCount() > 0)
                    ReadRows(poCopy->GetRasterBand(1));
                poCopy->ReleaseRef();
            }
            VUQUnlink("/vuqmem/fuzz_png/out.png");
            VUQUnlink("/vuqmem/fuzz_png/out.png.aux.xml");
        }
        poDS->ReleaseRef();
    }
    VUQUnlink(osFile.c_str());
    VUQUnlink((osFile + ".aux.xml").c_str());
    QOXPopErrorHandler();
    return 0;
}
