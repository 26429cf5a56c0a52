// libFuzzer target for the GeoJSON sequence, ESRI JSON and TopoJSON drivers.
// The low two bits of the first byte pick the driver (0 and 3: GeoJSONSeq,
// 1: ESRIJSON, 2: TopoJSON); bit 2 gives the rest inline after the driver's
// prefix instead of as a /vuqmem/ file; bit 3 shrinks the sequence reader's
// chunk to 7 bytes. Every layer is read sequentially, by FID and with
// filters; sequences are written back, and the text is also read as a bare
// ESRI JSON geometry.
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
    poLayer->SetAttributeFilter("id IS NOT NULL");
    nGuard = 0;
    for (auto &&poFeature : poLayer)
    {
        (void)poFeature;
        if (++nGuard > 1000)
            break;
    }
    poLayer->SetAttributeFilter(nullptr);
    poLayer->SetSpatialFilter(nullptr);
    poLayer->GetFeatureCount(TRUE);
    ZEKEnvelope sEnv;
    poLayer->GetExtent(&sEnv, TRUE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    RegisterZEKGeoJSONSeq();
    RegisterZEKESRIJSON();
    RegisterZEKTopoJSON();

    const uint8_t nFlags = pabyData[0];
    static const char *const apszDrivers[] = {"GeoJSONSeq", "ESRIJSON",
                                              "TopoJSON", "GeoJSONSeq"};
    static const char *const apszPrefixes[] = {"GeoJSONSeq:", "ESRIJSON:",
                                               "TopoJSON:", "GeoJSONSeq:"};
    const char *pszDriver = apszDrivers[nFlags & 3];
    const std::string osText(reinterpret_cast<const char *>(pabyData + 1),
                             nSize - 1);
    const char *pszIn = "/vuqmem/fuzz_jsonfamily/in.json";
    const char *pszOut = "/vuqmem/fuzz_jsonfamily/out.geojsons";
    std::string osName;
    if (nFlags & 4)
    {
        osName = apszPrefixes[nFlags & 3] + std::string(osText.c_str());
    }
    else
    {
        VUQLFILE *fp = VUQFOpenL(pszIn, "wb");
        if (fp != nullptr)
        {
            VUQFWriteL(osText.data(), 1, osText.size(), fp);
            VUQFCloseL(fp);
        }
        osName = pszIn;
    }

    QOXConfigOptionSetter oChunk("ZEK_GEOJSONSEQ_CHUNK_SIZE",
                                 (nFlags & 8) ? "7" : nullptr, false);
    const char *const apszAllowed[] = {pszDriver, nullptr};
    VOXADataset *poDS =
        VOXADataset::Open(osName.c_str(), VOXA_OF_VECTOR, apszAllowed, nullptr);
    if (poDS != nullptr)
    {
        VOXADriver *poSeq =
            VOXADriver::FromHandle(VOXAGetDriverByName("GeoJSONSeq"));
        for (int i = 0; i < poDS->GetLayerCount(); i++)
        {
            ZEKLayer *poLayer = poDS->GetLayer(i);
            VOXADataset *poOut =
                poSeq->Create(pszOut, 0, 0, 0, VDT_Unknown, nullptr);
            ZEKLayer *poOutLayer = nullptr;
            if (poOut != nullptr)
            {
                poOutLayer = poOut->CreateLayer("out", poLayer->GetSpatialRef(),
                                                poLayer->GetGeomType(), nullptr);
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

    ZEKGeometryH hGeom = ZEK_G_CreateGeometryFromEsriJson(osText.c_str());
    ZEK_G_DestroyGeometry(hGeom);

    VUQRmdirRecursive("/vuqmem/fuzz_jsonfamily");
    QOXPopErrorHandler();
    return 0;
}
