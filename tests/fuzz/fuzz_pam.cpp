// libFuzzer target for ".aux.xml" side files as the auxiliary-metadata
// dataset and band bases read them: the input becomes the side file of a
// three-band dataset (Byte, Int64, UInt64 bands, so that every nodata form
// is reached), which is loaded, queried and saved again.
// Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_pam && build-fuzz/tests/fuzz/fuzz_pam
//   tests/fuzz/corpus/fuzz_pam -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_pam.h"

#include <cstddef>
#include <cstdint>

namespace
{

class FuzzBand : public VOXAPamRasterBand
{
  public:
    FuzzBand(VOXADataset *poDSIn, int nBandIn, VOXADataType eType)
    {
        poDS = poDSIn;
        nBand = nBandIn;
        eDataType = eType;
        nRasterXSize = poDSIn->GetRasterXSize();
        nRasterYSize = poDSIn->GetRasterYSize();
        nBlockXSize = nRasterXSize;
        nBlockYSize = 1;
    }

  protected:
    QOXErr IReadBlock(int, int, void *pData) override
    {
        memset(pData, 0,
               static_cast<size_t>(nBlockXSize) *
                   VOXAGetDataTypeSizeBytes(eDataType));
        return QE_None;
    }
};

class FuzzDataset : public VOXAPamDataset
{
  public:
    FuzzDataset()
    {
        RasterInitialize(4, 4);
        SetDescription("/vuqmem/fuzz_pam.bin");
        SetBand(1, new FuzzBand(this, 1, VDT_Byte));
        SetBand(2, new FuzzBand(this, 2, VDT_Int64));
        SetBand(3, new FuzzBand(this, 3, VDT_UInt64));
    }
    using VOXAPamDataset::TryLoadXML;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    VUQLFILE *fp = VUQFileFromMemBuffer(
        "/vuqmem/fuzz_pam.bin.aux.xml",
        const_cast<uint8_t *>(pabyData), nSize, FALSE);
    if (fp == nullptr)
        return 0;
    VUQFCloseL(fp);
    {
        FuzzDataset oDS;
        oDS.TryLoadXML();
        double adfGT[6];
        oDS.GetGeoTransform(adfGT);
        oDS.GetProjectionRef();
        oDS.GetGCPCount();
        for (int i = 1; i <= 3; ++i)
        {
            VOXARasterBand *poBand = oDS.GetRasterBand(i);
            int bSuccess = FALSE;
            poBand->GetNoDataValue(&bSuccess);
            double dfMin, dfMax;
            int nBuckets = 0;
            uint64_t *panHist = nullptr;
            if (poBand->GetDefaultHistogram(&dfMin, &dfMax, &nBuckets,
                                            &panHist, FALSE, nullptr,
                                            nullptr) == QE_None)
                VUQFree(panHist);
            poBand->GetDefaultRAT();
            poBand->GetColorTable();
            poBand->SetMetadataItem("FUZZ", "1");
        }
        // Saving writes the whole state back through the serialisers.
    }
    VUQUnlink("/vuqmem/fuzz_pam.bin.aux.xml");
    return 0;
}
