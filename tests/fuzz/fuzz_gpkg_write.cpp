// libFuzzer target for the write side of the GeoPackage driver: the input
// is a database written to /vuqmem/ and opened for update through the
// "GPKG" driver; on each layer (schema and bookkeeping as the input has
// them) it inserts, rewrites and deletes features, adds, renames, retypes,
// reorders and deletes fields, drops and rebuilds the spatial index and
// renames the table, inside and outside a transaction; then a new layer is
// created and filled. The first byte picks the operations.
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zek_geometry.h"
#include "zeksf_frmts.h"

#include "../../zek/zeksf_frmts/gpkg/zek_geopackage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void WriteFeatures(ZEKLayer *poLayer, int nCount)
{
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    for (int i = 0; i < nCount; ++i)
    {
        ZEKFeature oFeature(poDefn);
        if (poDefn->GetGeomFieldCount() > 0)
            oFeature.SetGeometryDirectly(new ZEKPoint(i * 0.5, 1.0 - i));
        for (int j = 0; j < poDefn->GetFieldCount(); ++j)
            oFeature.SetField(j, "12");
        poLayer->CreateFeature(&oFeature);
    }
}

void ExerciseLayer(VOXAGeoPackageDataset *poDS, ZEKLayer *poLayer,
                   unsigned nOps, int iLayer)
{
    auto poTable = static_cast<ZEKGeoPackageTableLayer *>(poLayer);
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    if (nOps & 1)
        poDS->StartTransaction();
    WriteFeatures(poLayer, (nOps & 2) ? 120 : 3);
    if (ZEKFeature *poFeature = poLayer->GetFeature(1))
    {
        poLayer->SetFeature(poFeature);
        delete poFeature;
    }
    poLayer->DeleteFeature(2);
    if (nOps & 1)
    {
        if (nOps & 4)
            poDS->RollbackTransaction();
        else
            poDS->CommitTransaction();
    }

    ZEKFieldDefn oNew("fz_new", ZFTString);
    oNew.SetWidth(4);
    poLayer->CreateField(&oNew);
    const int nFields = poDefn->GetFieldCount();
    if (nFields > 0)
    {
        ZEKFieldDefn oRenamed("fz_renamed", ZFTInteger);
        oRenamed.SetNullable(FALSE);
        poLayer->AlterFieldDefn(0, &oRenamed, (nOps & 8) ? 1 : 1 | 2 | 8);
        std::vector<int> anMap;
        for (int i = nFields - 1; i >= 0; --i)
            anMap.push_back(i);
        if (nOps & 16)
            poLayer->ReorderFields(anMap.data());
        poLayer->DeleteField(poDefn->GetFieldCount() - 1);
    }
    if (poTable->HasSpatialIndex())
        poTable->DropSpatialIndex(false);
    poTable->CreateSpatialIndex();
    if (nOps & 32)
        poLayer->Rename(("fz_layer_" + std::to_string(iLayer)).c_str());
    WriteFeatures(poLayer, 2);
    poLayer->SetSpatialFilterRect(-1, -1, 1, 1);
    delete poLayer->GetNextFeature();
    poLayer->SetSpatialFilter(nullptr);
    poLayer->SyncToDisk();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    RegisterZEKGeoPackage();

    const unsigned nOps = pabyData[0];
    ++pabyData;
    --nSize;
    const char *pszName = "/vuqmem/fuzz_gpkg_write/f.gpkg";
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
    auto poDS = static_cast<VOXAGeoPackageDataset *>(VOXADataset::FromHandle(
        VOXAOpenEx(pszName, VOXA_OF_VECTOR | VOXA_OF_UPDATE, apszDrivers,
                   nullptr, nullptr)));
    if (poDS != nullptr)
    {
        for (int i = 0; i < poDS->GetLayerCount() && i < 8; i++)
            ExerciseLayer(poDS, poDS->GetLayer(i), nOps, i);
        const char *const apszOptions[] = {"OVERWRITE=YES", nullptr};
        ZEKLayer *poLayer =
            poDS->CreateLayer("fz_created", nullptr, wkbUnknown, apszOptions);
        if (poLayer != nullptr)
        {
            ZEKFieldDefn oField("a", ZFTInteger);
            poLayer->CreateField(&oField);
            WriteFeatures(poLayer, 5);
        }
        if (nOps & 64)
            poDS->DeleteLayer(0);
        poDS->ReleaseRef();
    }

    VUQRmdirRecursive("/vuqmem/fuzz_gpkg_write");
    QOXPopErrorHandler();
    return 0;
}
