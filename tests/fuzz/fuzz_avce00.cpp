// libFuzzer target for the E00 reader and the "AVCE00" driver. The input is
// a "/vuqmem/" E00 file: the reader indexes it and reads every section at
// its position, then the driver opens it and every layer is read in order,
// at random (polygon assembly, table joins) and through a spatial filter.
#include "../../zek/zeksf_frmts/avc/avc.h"

#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <cstddef>
#include <cstdint>

namespace
{

void WalkReader(const char *pszPath)
{
    AVCE00Reader *psRead = AVCE00ReaderOpen(pszPath);
    if (psRead == nullptr)
        return;
    const auto asSections = psRead->asSections;
    for (const auto &sSect : asSections)
    {
        if (AVCE00ReaderGotoSection(psRead, &sSect, false) != 0)
            continue;
        int nGuard = 0;
        while (AVCE00ReaderNextObject(psRead) != nullptr && ++nGuard < 5000)
        {
        }
    }
    AVCE00ReaderClose(psRead);
}

void WalkLayer(ZEKLayer *poLayer)
{
    int nGuard = 0;
    for (auto &&poFeature : poLayer)
    {
        (void)poFeature;
        if (++nGuard > 5000)
            break;
    }
}

void WalkDriver(const char *pszPath)
{
    const char *const apszDrivers[] = {"AVCE00", nullptr};
    VOXADataset *poDS =
        VOXADataset::Open(pszPath, VOXA_OF_VECTOR, apszDrivers, nullptr);
    if (poDS == nullptr)
        return;
    for (int i = 0; i < poDS->GetLayerCount(); i++)
    {
        ZEKLayer *poLayer = poDS->GetLayer(i);
        WalkLayer(poLayer);
        poLayer->GetFeatureCount(TRUE);
        for (VIntBig nFID : {VIntBig(3), VIntBig(1), VIntBig(2), VIntBig(0)})
            delete poLayer->GetFeature(nFID);
        poLayer->SetSpatialFilterRect(-1, -1, 1, 1);
        WalkLayer(poLayer);
        poLayer->SetSpatialFilter(nullptr);
        poLayer->ResetReading();
        WalkLayer(poLayer);
    }
    poDS->ReleaseRef();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    QOXPushErrorHandler(QOXQuietErrorHandler);
    RegisterZEKAVCE00();
    const char *pszPath = "/vuqmem/fuzz_avce00/in.e00";
    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    if (fp != nullptr)
    {
        VUQFWriteL(pabyData, 1, nSize, fp);
        VUQFCloseL(fp);
    }
    WalkReader(pszPath);
    WalkDriver(pszPath);
    VUQRmdirRecursive("/vuqmem/fuzz_avce00");
    QOXPopErrorHandler();
    return 0;
}
