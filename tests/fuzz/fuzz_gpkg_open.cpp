// libFuzzer target for the GeoPackage driver: the input is a database
// written to /vuqmem/ and opened through the open road with the "GPKG"
// driver (every table listed), read-only and then for update (which runs
// the trigger repairs). Each layer is read: definition, metadata, every
// feature, random reads, counts and extents with and without an attribute
// and a spatial filter.
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

void ExerciseLayer(ZEKLayer *poLayer)
{
    poLayer->GetLayerDefn();
    poLayer->GetMetadata("");
    int nGuard = 0;
    while (ZEKFeature *poFeature = poLayer->GetNextFeature())
    {
        delete poFeature;
        if (++nGuard > 1000)
            break;
    }
    delete poLayer->GetFeature(1);
    poLayer->GetFeatureCount(TRUE);
    ZEKEnvelope oEnv;
    poLayer->GetExtent(&oEnv, TRUE);
    poLayer->SetSpatialFilterRect(-10, -10, 10, 10);
    poLayer->GetFeatureCount(TRUE);
    delete poLayer->GetNextFeature();
    poLayer->SetAttributeFilter("1 = 1");
    delete poLayer->GetNextFeature();
    poLayer->GetFeatureCount(TRUE);
    poLayer->SetAttributeFilter(nullptr);
    poLayer->SetSpatialFilter(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    QOXPushErrorHandler(QOXQuietErrorHandler);
    RegisterZEKGeoPackage();

    const char *pszName = "/vuqmem/fuzz_gpkg/f.gpkg";
    auto pabyCopy = static_cast<unsigned char *>(VUQMalloc(nSize ? nSize : 1));
    if (pabyCopy == nullptr)
    {
        QOXPopErrorHandler();
        return 0;
    }
    if (nSize)
        memcpy(pabyCopy, pabyData, nSize);
    VUQLFILE *fp = VUQFileFromMemBuffer(pszName, pabyCopy, nSize, TRUE);
    if (fp != nullptr)
        VUQFCloseL(fp);

    const char *const apszDrivers[] = {"GPKG", nullptr};
    const char *const apszOptions[] = {"LIST_ALL_TABLES=YES", nullptr};
    for (const int nFlags : {VOXA_OF_VECTOR, VOXA_OF_VECTOR | VOXA_OF_UPDATE})
    {
        VOXADataset *poDS = VOXADataset::FromHandle(
            VOXAOpenEx(pszName, nFlags, apszDrivers, apszOptions, nullptr));
        if (poDS == nullptr)
            break;
        for (int i = 0; i < poDS->GetLayerCount() && i < 16; i++)
            ExerciseLayer(poDS->GetLayer(i));
        poDS->ReleaseRef();
    }

    VUQRmdirRecursive("/vuqmem/fuzz_gpkg");
    QOXPopErrorHandler();
    return 0;
}
