// libFuzzer target for the datum grid-shift and geoid grid drivers
// ("NTv2", "CTable2", "LOSLAS", "GTX", "BYN"). The first byte picks the
// driver, the second the way of opening (sub-grid index, file extension,
// open option, update access); the rest is the file, written under
// "/vuqmem/" and opened through the open road, then read: every band (when
// a row is small enough to read), georeferencing and metadata. In update
// access the header write-backs run too (geotransform, metadata, scale).
// Build and run: configure with clang, -DVOXA_BUILD_FUZZERS=ON and
// -DVOXA_SANITIZE=address, then
//   build-fuzz/tests/fuzz/fuzz_rawgrid /tmp/rawgrid
//       tests/fuzz/corpus/fuzz_rawgrid -dict=tests/fuzz/fuzz_rawgrid.dict
//       -max_total_time=600
#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include "fuzz_util.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

/* Rows are read whole into one block: a header may claim rows of
 * gigabytes, which the format allows but a fuzzing run cannot afford. */
constexpr int MAX_READ_WIDTH = 65536;

void Exercise(VOXADataset *poDS)
{
    voxafuzz::ExerciseGeorefAndMetadata(poDS);
    char **papszFiles = poDS->GetFileList();
    QSLDestroy(papszFiles);
    for (int i = 1; i <= poDS->GetRasterCount(); ++i)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(i);
        poBand->GetNoDataValue();
        poBand->GetScale();
        poBand->GetMetadata();
        if (poBand->GetXSize() <= MAX_READ_WIDTH)
            voxafuzz::ReadBandSummary(poBand);
    }
}

void Update(VOXADataset *poDS, int nDriver)
{
    double adfGT[6];
    if (poDS->GetGeoTransform(adfGT) == QE_None)
    {
        adfGT[0] += 0.5;
        poDS->SetGeoTransform(adfGT);
    }
    switch (nDriver)
    {
        case 0:
            poDS->SetMetadataItem("SYSTEM_F", "FUZZED_DATUM");
            poDS->SetMetadataItem("MAJOR_T", "6378137.5");
            poDS->SetMetadataItem("SUB_NAME", "X");
            break;
        case 4:
            poDS->SetMetadataItem("GLOBAL", "1");
            poDS->SetMetadataItem("EPOCH", "2010.5");
            if (poDS->GetRasterCount() > 0)
                poDS->GetRasterBand(1)->SetScale(0.001);
            break;
        default:
            break;
    }
    poDS->FlushCache(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = []
    {
        QOXSetConfigOption("VOXA_CACHEMAX", "16");
        VOXARegister_GTX();
        VOXARegister_LOSLAS();
        VOXARegister_NTv2();
        VOXARegister_CTable2();
        VOXARegister_BYN();
        return true;
    }();
    (void)bInit;
    if (nSize < 2)
        return 0;

    static const char *const apszDrivers[] = {"NTv2", "CTable2", "LOSLAS",
                                              "GTX", "BYN"};
    const int nDriver = pabyData[0] % 5;
    const int nFlags = pabyData[1];
    const bool bUpdate = (nFlags & 0x80) != 0;

    std::string osPath = "/vuqmem/fuzz_rawgrid/a.";
    switch (nDriver)
    {
        case 0:
            osPath += (nFlags & 1) ? "gvb" : "gsb";
            break;
        case 1:
            osPath += "ct2";
            break;
        case 2:
        {
            static const char *const apszExt[] = {"las", "los", "geo"};
            osPath += apszExt[(nFlags >> 1) % 3];
            break;
        }
        case 3:
            osPath += "gtx";
            break;
        default:
            osPath += (nFlags & 1) ? "err" : "byn";
            break;
    }
    VUQMkdir("/vuqmem/fuzz_rawgrid", 0755);
    voxafuzz::WriteFile(osPath, pabyData + 2, nSize - 2);

    std::string osOpenName = osPath;
    if (nDriver == 0 && (nFlags & 2) != 0)
        osOpenName = QOXString().Printf("NTv2:%d:%s", (nFlags >> 2) & 7,
                                        osPath.c_str());
    const char *const apszOptions[] = {
        "SHIFT_ORIGIN_IN_MINUS_180_PLUS_180=YES", nullptr};

    QOXPushErrorHandler(QOXQuietErrorHandler);
    const char *const apszAllowed[] = {apszDrivers[nDriver], nullptr};
    VOXADataset *poDS = VOXADataset::Open(
        osOpenName.c_str(),
        VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszAllowed,
        nDriver == 3 && (nFlags & 4) != 0 ? apszOptions : nullptr);
    if (poDS != nullptr)
    {
        Exercise(poDS);
        if (bUpdate)
            Update(poDS, nDriver);
        poDS->ReleaseRef();
    }
    QOXPopErrorHandler();
    VUQRmdirRecursive("/vuqmem/fuzz_rawgrid");
    return 0;
}
