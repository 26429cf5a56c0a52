// libFuzzer target for the result layers of SELECT statements of the
// "SQLite" driver: the statement is scanned for its one base table and
// rewritten with the attribute and spatial filters set on the layer. The
// input is the statement, a line feed and the attribute filter text; its
// first byte picks the spatial filter and the questions asked. Both run on a
// read-only SpatiaLite database with an indexed table, an unindexed one and
// a table whose name needs quoting, written once into /vuqmem/.
#include "qox_error.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zek_geometry.h"
#include "zeksf_frmts.h"

#include "../../zek/zeksf_frmts/sqlite/zek_sqlite.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
const char *const kDB = "/vuqmem/fuzz_sqlite_select.db";

void FillLayer(VOXADataset *poDS, const char *pszName, bool bIndex)
{
    const char *const apszLCO[] = {bIndex ? "SPATIAL_INDEX=YES"
                                          : "SPATIAL_INDEX=NO",
                                   nullptr};
    ZEKLayer *poLayer = poDS->CreateLayer(pszName, nullptr, wkbPoint, apszLCO);
    if (poLayer == nullptr)
        return;
    ZEKFieldDefn oA("a", ZFTInteger);
    poLayer->CreateField(&oA);
    ZEKFieldDefn oS("s", ZFTString);
    poLayer->CreateField(&oS);
    for (int i = 0; i < 12; i++)
    {
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetField(0, i);
        oFeature.SetField(1, i % 2 ? "odd" : "it's");
        oFeature.SetGeometryDirectly(new ZEKPoint(i, 12 - i));
        poLayer->CreateFeature(&oFeature);
    }
}

bool MakeDatabaseOnce()
{
    static const bool bMade = []
    {
        RegisterZEKSQLite();
        VOXADriver *poDriver =
            GetVOXADriverManager()->GetDriverByName("SQLite");
        if (poDriver == nullptr)
            return false;
        const char *const apszDSCO[] = {"SPATIALITE=YES", nullptr};
        VOXADataset *poDS =
            poDriver->Create(kDB, 0, 0, 0, VDT_Unknown, apszDSCO);
        if (poDS == nullptr)
            return false;
        FillLayer(poDS, "t", true);
        FillLayer(poDS, "plain", false);
        FillLayer(poDS, "my 'quoted' table", true);
        poDS->ReleaseRef();
        return true;
    }();
    return bMade;
}

/* Ends statements that would run for long (recursive sub-selects, huge
 * cross joins): the target is the text handling around them. */
int ProgressLimit(void *pCounter)
{
    return ++*static_cast<int *>(pCounter) > 2000;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 2 || nSize > 4096)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    if (!MakeDatabaseOnce())
    {
        QOXPopErrorHandler();
        return 0;
    }
    const unsigned nFlags = pabyData[0];
    const std::string osInput(reinterpret_cast<const char *>(pabyData) + 1,
                              nSize - 1);
    const size_t nEOL = osInput.find('\n');
    const std::string osSQL = osInput.substr(0, nEOL);
    const std::string osFilter =
        nEOL == std::string::npos ? std::string() : osInput.substr(nEOL + 1);
    // Only statements that give select layers; text with NUL bytes would be
    // cut by every C string on the way.
    if (!STARTS_WITH_CI(osSQL.c_str(), "SELECT ") ||
        osSQL.find('\0') != std::string::npos ||
        osFilter.find('\0') != std::string::npos)
    {
        QOXPopErrorHandler();
        return 0;
    }

    const char *const apszDrivers[] = {"SQLite", nullptr};
    auto poDS = static_cast<ZEKSQLiteDataSource *>(VOXADataset::FromHandle(
        VOXAOpenEx(kDB, VOXA_OF_VECTOR, apszDrivers, nullptr, nullptr)));
    if (poDS != nullptr)
    {
        int nCounter = 0;
        sqlite3_progress_handler(poDS->GetDB(), 1000, ProgressLimit,
                                 &nCounter);
        ZEKLayer *poLayer =
            poDS->ExecuteSQL(osSQL.c_str(), nullptr, nullptr);
        if (poLayer != nullptr)
        {
            if (nFlags & 1)
                poLayer->TestCapability("FastSpatialFilter");
            if (nFlags & 2)
                poLayer->SetSpatialFilterRect(2.5, 1, 8, 9);
            if (nFlags & 4)
                poLayer->SetSpatialFilterRect(1, 0, 1, 0);
            if (!osFilter.empty() || (nFlags & 8))
                poLayer->SetAttributeFilter(osFilter.c_str());
            nCounter = 0;
            if (nFlags & 16)
                poLayer->GetFeatureCount();
            nCounter = 0;
            if (nFlags & 32)
            {
                ZEKEnvelope sExtent;
                poLayer->GetExtent(&sExtent);
            }
            nCounter = 0;
            for (int i = 0; i < 20; i++)
            {
                ZEKFeature *poFeature = poLayer->GetNextFeature();
                if (poFeature == nullptr)
                    break;
                delete poFeature;
            }
            if (nFlags & 64)
            {
                poLayer->SetAttributeFilter(nullptr);
                poLayer->SetSpatialFilter(nullptr);
                nCounter = 0;
                delete poLayer->GetNextFeature();
            }
            poDS->ReleaseResultSet(poLayer);
        }
        sqlite3_progress_handler(poDS->GetDB(), 0, nullptr, nullptr);
        poDS->ReleaseRef();
    }
    QOXErrorReset();
    QOXPopErrorHandler();
    return 0;
}
