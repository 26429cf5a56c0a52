// libFuzzer target for the GIF drivers. The first byte picks the driver
// (whole-file "GIF" or streaming "BIGGIF") and whether the dataset is copied
// back out through the writer; the rest is written to "/vuqmem/" as a GIF
// file and opened, then its metadata (XMP), georeferencing, colour table,
// nodata and rows are read forwards and backwards (which restarts the
// streaming decoder).
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_gif /tmp/gif tests/fuzz/corpus/fuzz_gif
//       -dict=tests/fuzz/fuzz_gif.dict -max_total_time=600
#include "voxa_frmts.h"
#include "voxa_priv.h"

#include "qox_error.h"
#include "qox_vuq.h"

#include "fuzz_util.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

const int nMaxRows = 64;
const int nMaxPixelsPerRow = 1 << 16;

void ReadRows(VOXARasterBand *poBand)
{
    const int nXSize = poBand->GetXSize();
    if (nXSize > nMaxPixelsPerRow)
        return;
    std::vector<uint8_t> abyRow(static_cast<size_t>(nXSize));
    const int nRows = std::min(poBand->GetYSize(), nMaxRows);
    for (int y = 0; y < nRows; y++)
        poBand->ReadBlock(0, y, abyRow.data());
    for (int y = nRows - 1; y >= 0; y -= 3)
        poBand->ReadBlock(0, y, abyRow.data());
    int bHasNoData = FALSE;
    poBand->GetNoDataValue(&bHasNoData);
    poBand->GetColorTable();
    poBand->GetMetadataItem("GIF_BACKGROUND");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    VOXARegister_GTiff();
    VOXARegister_MEM();
    VOXARegister_GIF();
    VOXARegister_BIGGIF();

    const uint8_t nMode = pabyData[0];
    const char *pszFile = "/vuqmem/fuzz.gif";
    voxafuzz::WriteFile(pszFile, pabyData + 1, nSize - 1);
    const char *const apszDrivers[] = {(nMode & 1) ? "BIGGIF" : "GIF",
                                       nullptr};
    VOXADataset *poDS =
        VOXADataset::Open(pszFile, VOXA_OF_RASTER, apszDrivers);
    if (poDS != nullptr)
    {
        poDS->GetMetadata("xml:XMP");
        char **papszFiles = poDS->GetFileList();
        QSLDestroy(papszFiles);
        double adfGT[6];
        poDS->GetGeoTransform(adfGT);
        for (int i = 1; i <= std::min(poDS->GetRasterCount(), 4); i++)
            ReadRows(poDS->GetRasterBand(i));
        if ((nMode & 2) && poDS->GetRasterXSize() <= 1024 &&
            poDS->GetRasterYSize() <= 1024)
        {
            VOXADriver *poGIF = VOXADriver::FromHandle(VOXAGetDriverByName("GIF"));
            const char *const apszOptions[] = {
                (nMode & 4) ? "INTERLACING=YES" : "INTERLACING=NO", nullptr};
            VOXADataset *poCopy = poGIF->CreateCopy(
                "/vuqmem/fuzz_out.gif", poDS, FALSE, apszOptions, nullptr,
                nullptr);
            if (poCopy != nullptr)
                VOXAClose(VOXADataset::ToHandle(poCopy));
            VUQUnlink("/vuqmem/fuzz_out.gif");
        }
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
    VUQUnlink(pszFile);
    QOXPopErrorHandler();
    return 0;
}
