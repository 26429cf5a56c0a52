// libFuzzer target for the virtual vector driver. The input is a
// description written to /vuqmem/fuzz_vrt/in.vrt beside two sources it may
// name: "src.geojson" (a GeoJSON collection of points with fields id, name,
// x, y and wkt) and "@dummy@". The first byte's bit 0 opens it in update
// mode, bit 1 sets a pool of one opened layer. Every layer is read
// sequentially, by FID, with attribute and spatial filters, counted, and
// one feature is written back.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

const char *const SOURCE =
    "{\"type\":\"FeatureCollection\",\"features\":["
    "{\"type\":\"Feature\",\"id\":1,\"properties\":{\"name\":\"a\",\"x\":1.5,"
    "\"y\":2.5,\"wkt\":\"POINT (1 2)\",\"hex\":\"0101000000000000000000F03F000"
    "0000000000040\"},\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}},"
    "{\"type\":\"Feature\",\"id\":2,\"properties\":{\"name\":\"b\",\"x\":\"q\","
    "\"y\":-3,\"wkt\":\"LINESTRING (0 0,5 5)\",\"hex\":\"zz\"},"
    "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0,0],[5,5]]}}]}";

void WriteText(const char *pszPath, const std::string &osText)
{
    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    if (fp == nullptr)
        return;
    VUQFWriteL(osText.data(), 1, osText.size(), fp);
    VUQFCloseL(fp);
}

void Exercise(ZEKLayer *poLayer)
{
    int nGuard = 0;
    poLayer->GetName();
    poLayer->GetGeomType();
    poLayer->GetFIDColumn();
    poLayer->TestCapability("FastFeatureCount");
    poLayer->TestCapability("FastGetExtent");
    for (auto &&poFeature : poLayer)
    {
        (void)poFeature;
        if (++nGuard > 200)
            break;
    }
    delete poLayer->GetFeature(1);
    poLayer->SetAttributeFilter("name = 'a'");
    poLayer->SetSpatialFilterRect(0, 0, 3, 3);
    nGuard = 0;
    for (auto &&poFeature : poLayer)
    {
        (void)poFeature;
        if (++nGuard > 200)
            break;
    }
    poLayer->GetFeatureCount(TRUE);
    poLayer->SetAttributeFilter(nullptr);
    poLayer->SetSpatialFilter(nullptr);
    ZEKEnvelope sEnv;
    poLayer->GetExtent(&sEnv, TRUE);
    const char *apszIgnored[] = {"name", nullptr};
    poLayer->SetIgnoredFields(apszIgnored);
    poLayer->SetIgnoredFields(nullptr);
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    if (poLayer->GetLayerDefn()->GetFieldCount() > 0)
        oFeature.SetField(0, "7");
    if (poLayer->GetLayerDefn()->GetGeomFieldCount() > 0)
        oFeature.SetGeometryDirectly(new ZEKPoint(1, 1));
    poLayer->CreateFeature(&oFeature);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    RegisterZEKVRT();
    RegisterZEKMEM();
    RegisterZEKGeoJSON();

    const uint8_t nFlags = pabyData[0];
    WriteText("/vuqmem/fuzz_vrt/src.geojson", SOURCE);
    WriteText("/vuqmem/fuzz_vrt/in.vrt",
              std::string(reinterpret_cast<const char *>(pabyData + 1),
                          nSize - 1));
    QOXConfigOptionSetter oPool("ZEK_VRT_MAX_OPENED",
                                (nFlags & 2) ? "1" : nullptr, false);
    QOXConfigOptionSetter oValidate("VOXA_XML_VALIDATION", "NO", false);
    const char *const apszDrivers[] = {"ZEK_VRT", nullptr};
    VOXADataset *poDS = VOXADataset::Open(
        "/vuqmem/fuzz_vrt/in.vrt",
        VOXA_OF_VECTOR | ((nFlags & 1) ? VOXA_OF_UPDATE : 0), apszDrivers,
        nullptr);
    if (poDS != nullptr)
    {
        for (int i = 0; i < poDS->GetLayerCount() && i < 8; i++)
            Exercise(poDS->GetLayer(i));
        char **papszFiles = poDS->GetFileList();
        QSLDestroy(papszFiles);
        poDS->ReleaseRef();
    }
    VUQRmdirRecursive("/vuqmem/fuzz_vrt");
    QOXPopErrorHandler();
    return 0;
}
