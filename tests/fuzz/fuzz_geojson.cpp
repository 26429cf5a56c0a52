// libFuzzer target for the GeoJSON driver. The first byte picks the road:
// bit 0 set, the rest is the text of a /vuqmem/ file opened through the open
// road (streamed when it is a FeatureCollection, whole otherwise); bit 0
// clear, the rest is given inline after the "GeoJSON:" prefix. Bit 1 asks
// for native data, bit 2 for flattened nested attributes, bit 3 for a tiny
// object-size limit. Every layer is read sequentially, by FID and with
// filters, and its features are written back through a new GeoJSON file;
// the text is also read as a bare geometry.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zek_api.h"
#include "zeksf_frmts.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

void ReadAll(ZEKLayer *poLayer, ZEKLayer *poOutLayer)
{
    int nGuard = 0;
    for (auto &&poFeature : poLayer)
    {
        if (poOutLayer != nullptr)
        {
            ZEKFeature oOut(poOutLayer->GetLayerDefn());
            oOut.SetFrom(poFeature.get());
            poOutLayer->CreateFeature(&oOut);
        }
        if (++nGuard > 1000)
            break;
    }
    poLayer->GetFeatureCount(TRUE);
    for (VIntBig nFID : {VIntBig(-1), VIntBig(0), VIntBig(1), VIntBig(5)})
        delete poLayer->GetFeature(nFID);
    poLayer->SetSpatialFilterRect(-10, -10, 10, 10);
    nGuard = 0;
    for (auto &&poFeature : poLayer)
    {
        (void)poFeature;
        if (++nGuard > 1000)
            break;
    }
    poLayer->SetSpatialFilter(nullptr);
    ZEKEnvelope sEnv;
    poLayer->GetExtent(&sEnv, TRUE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    RegisterZEKGeoJSON();

    const uint8_t nFlags = pabyData[0];
    const std::string osText(reinterpret_cast<const char *>(pabyData + 1),
                             nSize - 1);
    const char *pszIn = "/vuqmem/fuzz_geojson/in.json";
    const char *pszOut = "/vuqmem/fuzz_geojson/out.json";
    std::string osName;
    if (nFlags & 1)
    {
        VUQLFILE *fp = VUQFOpenL(pszIn, "wb");
        if (fp != nullptr)
        {
            VUQFWriteL(osText.data(), 1, osText.size(), fp);
            VUQFCloseL(fp);
        }
        osName = pszIn;
    }
    else
    {
        osName = "GeoJSON:" + std::string(osText.c_str());
    }

    QOXConfigOptionSetter oObjSize("ZEK_GEOJSON_MAX_OBJ_SIZE",
                                   (nFlags & 8) ? "0" : "200", false);
    const char *const apszOO[] = {
        (nFlags & 2) ? "NATIVE_DATA=YES" : "NATIVE_DATA=NO",
        (nFlags & 4) ? "FLATTEN_NESTED_ATTRIBUTES=YES"
                     : "FLATTEN_NESTED_ATTRIBUTES=NO",
        nullptr};
    const char *const apszDrivers[] = {"GeoJSON", nullptr};
    VOXADataset *poDS = VOXADataset::Open(osName.c_str(), VOXA_OF_VECTOR,
                                          apszDrivers, apszOO);
    if (poDS != nullptr)
    {
        VOXADriver *poDriver =
            VOXADriver::FromHandle(VOXAGetDriverByName("GeoJSON"));
        for (int i = 0; i < poDS->GetLayerCount(); i++)
        {
            ZEKLayer *poLayer = poDS->GetLayer(i);
            VOXADataset *poOut =
                poDriver->Create(pszOut, 0, 0, 0, VDT_Unknown, nullptr);
            ZEKLayer *poOutLayer = nullptr;
            if (poOut != nullptr)
            {
                const char *const apszLCO[] = {"WRITE_BBOX=YES",
                                               (nFlags & 16) ? "RFC7946=YES"
                                                             : "RFC7946=NO",
                                               nullptr};
                poOutLayer = poOut->CreateLayer(
                    "out", poLayer->GetSpatialRef(), poLayer->GetGeomType(),
                    apszLCO);
                if (poOutLayer != nullptr)
                {
                    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
                    for (int j = 0; j < poDefn->GetFieldCount(); j++)
                        poOutLayer->CreateField(poDefn->GetFieldDefn(j));
                }
            }
            ReadAll(poLayer, poOutLayer);
            if (poOut != nullptr)
                poOut->ReleaseRef();
            VUQUnlink(pszOut);
        }
        poDS->ReleaseRef();
    }

    ZEKGeometryH hGeom = ZEK_G_CreateGeometryFromJson(osText.c_str());
    if (hGeom != nullptr)
    {
        char *pszJson = ZEK_G_ExportToJson(hGeom);
        VUQFree(pszJson);
        ZEK_G_DestroyGeometry(hGeom);
    }

    VUQRmdirRecursive("/vuqmem/fuzz_geojson");
    QOXPopErrorHandler();
    return 0;
}
