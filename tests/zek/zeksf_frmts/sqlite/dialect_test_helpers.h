// Helpers of the SQLite dialect and VirtualZEK tests: memory datasets with
// layers filled from rows, result layers as text rows (the sqlite3 shell's
// list mode: '|' between values, NULL as nothing), and a scoped result.
#ifndef DIALECT_TEST_HELPERS_H_INCLUDED
#define DIALECT_TEST_HELPERS_H_INCLUDED

#include "sqlite_test_helpers.h"

#include "voxa_priv.h"
#include "zek_spatialref.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dialecttest
{

struct DatasetCloser
{
    void operator()(VOXADataset *poDS) const
    {
        if (poDS)
            poDS->ReleaseRef();
    }
};
using DatasetPtr = std::unique_ptr<VOXADataset, DatasetCloser>;

/* A result layer released through its dataset. */
class Result
{
    VOXADataset *m_poDS;
    ZEKLayer *m_poLayer;

  public:
    Result(VOXADataset *poDS, const std::string &osSQL,
           ZEKGeometry *poFilter = nullptr)
        : m_poDS(poDS),
          m_poLayer(poDS->ExecuteSQL(osSQL.c_str(), poFilter, "SQLite"))
    {
    }
    ~Result()
    {
        if (m_poLayer)
            m_poDS->ReleaseResultSet(m_poLayer);
    }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    ZEKLayer *get() const
    {
        return m_poLayer;
    }
    ZEKLayer *operator->() const
    {
        return m_poLayer;
    }
    explicit operator bool() const
    {
        return m_poLayer != nullptr;
    }
};

/* Every feature of the layer as "v1|v2|..." (fields only). */
inline std::vector<std::string> Rows(ZEKLayer *poLayer)
{
    std::vector<std::string> aosRows;
    if (poLayer == nullptr)
        return aosRows;
    poLayer->ResetReading();
    while (auto poFeature =
               std::unique_ptr<ZEKFeature>(poLayer->GetNextFeature()))
    {
        std::string osRow;
        for (int i = 0; i < poFeature->GetFieldCount(); ++i)
        {
            if (i > 0)
                osRow += "|";
            if (poFeature->IsFieldSetAndNotNull(i))
                osRow += poFeature->GetFieldAsString(i);
        }
        aosRows.push_back(osRow);
    }
    return aosRows;
}

inline std::unique_ptr<ZEKGeometry> Geom(const char *pszWKT)
{
    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryFactory::createFromWkt(pszWKT, nullptr, &poGeom);
    return std::unique_ptr<ZEKGeometry>(poGeom);
}

inline std::string WKT(const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return "(null)";
    char *pszWKT = nullptr;
    poGeom->exportToWkt(&pszWKT, wkbVariantIso);
    std::string os = pszWKT ? pszWKT : "";
    VUQFree(pszWKT);
    return os;
}

/* A new memory dataset (named, so that nothing else answers for it). */
inline DatasetPtr CreateMemoryDataset(const char *pszName)
{
    VOXADriver *poDriver =
        VOXADriver::FromHandle(VOXAGetDriverByName("Memory"));
    if (poDriver == nullptr)
        return nullptr;
    return DatasetPtr(poDriver->Create(pszName, 0, 0, 0, VDT_Unknown, nullptr));
}

/* One field value: null, or its text (set through SetField of a text). */
using Value = std::optional<std::string>;

/* Adds a feature with the values (in field order) and the geometry. */
inline bool AddFeature(ZEKLayer *poLayer, const std::vector<Value> &aoValues,
                       const char *pszWKT)
{
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    for (size_t i = 0; i < aoValues.size(); ++i)
    {
        if (aoValues[i])
            oFeature.SetField(static_cast<int>(i), aoValues[i]->c_str());
        else
            oFeature.SetFieldNull(static_cast<int>(i));
    }
    if (pszWKT != nullptr)
        oFeature.SetGeometryDirectly(Geom(pszWKT).release());
    return poLayer->CreateFeature(&oFeature) == ZEKERR_NONE;
}

inline ZEKSpatialReference *WGS84()
{
    static ZEKSpatialReference *poSRS = []
    {
        auto poNew = new ZEKSpatialReference();
        poNew->importFromEPSG(4326);
        poNew->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        return poNew;
    }();
    return poSRS;
}

}  // namespace dialecttest

#endif
