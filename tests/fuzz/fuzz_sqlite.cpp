// libFuzzer target for the SQLite vector driver: the input is an SQLite
// database written to /vuqmem/, opened through the open road with the
// "SQLite" driver (every table listed) and read: definitions, every
// feature, and the spatial condition of each geometry column. Then it is
// opened for update and every layer is written to (insert, update, delete,
// filtered reading), which reads the table's triggers and metadata as the
// writes need them.
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include "../../zek/zeksf_frmts/sqlite/zek_sqlite.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    QOXPushErrorHandler(QOXQuietErrorHandler);
    RegisterZEKSQLite();

    const char *pszName = "/vuqmem/fuzz_sqlite/f.db";
    // The update pass writes to the file: it gets its own copy.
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

    const char *const apszDrivers[] = {"SQLite", nullptr};
    const char *const apszOptions[] = {"LIST_ALL_TABLES=YES", nullptr};
    VOXADataset *poDS = VOXADataset::FromHandle(VOXAOpenEx(
        pszName, VOXA_OF_VECTOR, apszDrivers, apszOptions, nullptr));
    if (poDS != nullptr)
    {
        for (int i = 0; i < poDS->GetLayerCount(); i++)
        {
            ZEKLayer *poLayer = poDS->GetLayer(i);
            ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
            int nGuard = 0;
            while (ZEKFeature *poFeature = poLayer->GetNextFeature())
            {
                delete poFeature;
                if (++nGuard > 1000)
                    break;
            }
            auto *poSQLiteLayer = static_cast<ZEKSQLiteLayer *>(poLayer);
            ZEKPoint oPoint(1, 2);
            for (int j = 0; j < poDefn->GetGeomFieldCount(); ++j)
                poSQLiteLayer->GetSpatialWhere(j, &oPoint);
        }
        poDS->ReleaseRef();

        poDS = VOXADataset::FromHandle(
            VOXAOpenEx(pszName, VOXA_OF_VECTOR | VOXA_OF_UPDATE, apszDrivers,
                       apszOptions, nullptr));
    }
    if (poDS != nullptr)
    {
        for (int i = 0; i < poDS->GetLayerCount() && i < 8; i++)
        {
            ZEKLayer *poLayer = poDS->GetLayer(i);
            ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
            ZEKFeature oFeature(poDefn);
            for (int j = 0; j < poDefn->GetFieldCount(); ++j)
                oFeature.SetField(j, "1");
            for (int j = 0; j < poDefn->GetGeomFieldCount(); ++j)
                oFeature.SetGeomFieldDirectly(j, new ZEKPoint(1, 2));
            if (poLayer->CreateFeature(&oFeature) == ZEKERR_NONE)
            {
                poLayer->SetFeature(&oFeature);
                poLayer->DeleteFeature(oFeature.GetFID());
            }
            poLayer->SetAttributeFilter("1 = 1");
            poLayer->SetSpatialFilterRect(0, 0, 10, 10);
            delete poLayer->GetNextFeature();
        }
        ZEKLayer *poSQL =
            poDS->ExecuteSQL("SELECT * FROM sqlite_master ORDER BY 1",
                             nullptr, nullptr);
        if (poSQL != nullptr)
        {
            delete poSQL->GetNextFeature();
            poDS->ReleaseResultSet(poSQL);
        }
        poDS->ReleaseRef();
    }

    VUQRmdirRecursive("/vuqmem/fuzz_sqlite");
    QOXPopErrorHandler();
    return 0;
}
