// libFuzzer target for the JPEG driver. The first byte picks reading
// options (colour conversion, forced overviews, mask bit order, a low scan
// limit, warnings as errors); the rest is written to "/vuqmem/" as a JPEG
// file and opened through the driver, then its metadata domains,
// georeferencing, lines of every band, overviews (implicit and EXIF
// thumbnail), the mask band and the raw thermal subdataset are read, and a
// small image is copied back out through the driver's writer.
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_jpeg /tmp/jpeg tests/fuzz/corpus/fuzz_jpeg
//       -dict=tests/fuzz/fuzz_jpeg.dict -max_total_time=600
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

/* Lines decoded per band and per overview: a header may claim a huge
 * image for a few bytes of data. */
const int nMaxLines = 64;
const int64_t nMaxPixelsPerLine = 1 << 16;

void ReadLines(VOXARasterBand *poBand)
{
    const int nXSize = poBand->GetXSize();
    if (nXSize > nMaxPixelsPerLine)
        return;
    std::vector<uint16_t> anLine(static_cast<size_t>(nXSize));
    const int nLines = std::min(poBand->GetYSize(), nMaxLines);
    for (int y = 0; y < nLines; y++)
        poBand->RasterIO(VF_Read, 0, y, nXSize, 1, anLine.data(), nXSize, 1,
                         VDT_UInt16, 0, 0, nullptr);
    // One backward read, which restarts the decoder.
    if (nLines > 1)
        poBand->RasterIO(VF_Read, 0, 0, nXSize, 1, anLine.data(), nXSize, 1,
                         VDT_UInt16, 0, 0, nullptr);
}

void Exercise(VOXADataset *poDS)
{
    voxafuzz::ExerciseGeorefAndMetadata(poDS);
    char **papszFiles = poDS->GetFileList();
    QSLDestroy(papszFiles);
    for (int i = 1; i <= poDS->GetRasterCount(); i++)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(i);
        poBand->GetColorInterpretation();
        ReadLines(poBand);
        if (i == 1)
        {
            poBand->GetMaskFlags();
            ReadLines(poBand->GetMaskBand());
            for (int j = 0; j < poBand->GetOverviewCount(); j++)
                if (VOXARasterBand *poOvr = poBand->GetOverview(j))
                    ReadLines(poOvr);
        }
    }
    // The whole-image RGB read that bypasses the block cache.
    const int nX = poDS->GetRasterXSize();
    const int nY = poDS->GetRasterYSize();
    if (poDS->GetRasterCount() == 3 &&
        static_cast<int64_t>(nX) * nY <= 256 * 256)
    {
        std::vector<uint8_t> aby(static_cast<size_t>(nX) * nY * 3);
        poDS->RasterIO(VF_Read, 0, 0, nX, nY, aby.data(), nX, nY, VDT_Byte, 3,
                       nullptr, 3, 3 * nX, 1, nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    VOXARegister_JPEG();
    VOXARegister_PNG();
    VOXARegister_MEM();

    const uint8_t nFlags = pabyData[0];
    QOXSetThreadLocalConfigOption("VOXA_JPEG_TO_RGB",
                                  (nFlags & 1) ? "NO" : nullptr);
    QOXSetThreadLocalConfigOption("JPEG_FORCE_INTERNAL_OVERVIEWS",
                                  (nFlags & 2) ? "YES" : nullptr);
    QOXSetThreadLocalConfigOption("JPEG_MASK_BIT_ORDER",
                                  (nFlags & 4) ? "MSB" : nullptr);
    QOXSetThreadLocalConfigOption("VOXA_JPEG_MAX_ALLOWED_SCAN_NUMBER",
                                  (nFlags & 8) ? "3" : nullptr);
    QOXSetThreadLocalConfigOption("VOXA_ERROR_ON_LIBJPEG_WARNING",
                                  (nFlags & 16) ? "YES" : nullptr);

    const std::string osFile = "/vuqmem/fuzz_jpeg/in.jpg";
    voxafuzz::WriteFile(osFile, pabyData + 1, nSize - 1);

    const char *const apszDrivers[] = {"JPEG", nullptr};
    VOXADataset *poDS = VOXADataset::Open(osFile.c_str(), VOXA_OF_RASTER,
                                          apszDrivers, nullptr, nullptr);
    if (poDS != nullptr)
    {
        Exercise(poDS);
        const char *pszSub =
            poDS->GetMetadataItem("SUBDATASET_1_NAME", "SUBDATASETS");
        if (pszSub != nullptr)
        {
            VOXADataset *poSub = VOXADataset::Open(pszSub, VOXA_OF_RASTER);
            if (poSub != nullptr)
            {
                Exercise(poSub);
                poSub->ReleaseRef();
            }
        }
        if ((nFlags & 32) != 0 &&
            static_cast<int64_t>(poDS->GetRasterXSize()) *
                    poDS->GetRasterYSize() <=
                128 * 128)
        {
            const char *const apszOptions[] = {"EXIF_THUMBNAIL=YES",
                                               "THUMBNAIL_WIDTH=32", nullptr};
            VOXADataset *poCopy = poDS->GetDriver()->CreateCopy(
                "/vuqmem/fuzz_jpeg/out.jpg", poDS, FALSE, apszOptions,
                nullptr, nullptr);
            if (poCopy != nullptr)
                poCopy->ReleaseRef();
            VUQUnlink("/vuqmem/fuzz_jpeg/out.jpg");
            VUQUnlink("/vuqmem/fuzz_jpeg/out.jpg.aux.xml");
            VUQUnlink("/vuqmem/fuzz_jpeg/out.jpg.msk");
        }
        poDS->ReleaseRef();
    }
    VUQUnlink(osFile.c_str());
    VUQUnlink((osFile + ".aux.xml").c_str());

    QOXSetThreadLocalConfigOption("VOXA_JPEG_TO_RGB", nullptr);
    QOXSetThreadLocalConfigOption("JPEG_FORCE_INTERNAL_OVERVIEWS", nullptr);
    QOXSetThreadLocalConfigOption("JPEG_MASK_BIT_ORDER", nullptr);
    QOXSetThreadLocalConfigOption("VOXA_JPEG_MAX_ALLOWED_SCAN_NUMBER", nullptr);
    QOXSetThreadLocalConfigOption("VOXA_ERROR_ON_LIBJPEG_WARNING", nullptr);
    QOXPopErrorHandler();
    return 0;
}
