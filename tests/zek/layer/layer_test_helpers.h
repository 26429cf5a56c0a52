// Helpers of the layer tests: a layer that overrides only what a driver
// must (so every other operation runs the base class's default) and that
// records what the base asks of it, plus small builders.
#ifndef ZEK_LAYER_TEST_HELPERS_H
#define ZEK_LAYER_TEST_HELPERS_H

#include "zek/sql/swq_test_helpers.h"

#include "zek_geometry.h"
#include "zeksf_frmts.h"

#include <set>
#include <string>
#include <vector>

/* Reads a vector of features under the installed filters. */
class PlainLayer : public ZEKLayer, public ZEKGetNextFeatureThroughRaw<PlainLayer>
{
    ZEKFeatureDefn *m_poDefn;
    size_t m_iNext = 0;

    ZEKFeature *GetNextRawFeature()
    {
        if (m_iNext >= m_apoFeatures.size())
            return nullptr;
        m_nFeaturesReadCount++;
        return m_apoFeatures[m_iNext++]->Clone();
    }

  public:
    ZEK_DEFINE_GET_NEXT_FEATURE_THROUGH_RAW(PlainLayer)

    std::vector<ZEKFeatureUniquePtr> m_apoFeatures{};
    std::set<std::string> m_oCaps{};
    int m_nResetCount = 0;
    std::vector<int> m_anLastReorderMap{};
    std::string m_osFIDColumn{};

    explicit PlainLayer(const char *pszName = "plain",
                        ZEKwkbGeometryType eGeomType = wkbUnknown)
        : m_poDefn(new ZEKFeatureDefn(pszName))
    {
        m_poDefn->Reference();
        m_poDefn->SetGeomType(eGeomType);
    }
    ~PlainLayer() override
    {
        m_poDefn->Release();
    }

    void ResetReading() override
    {
        m_nResetCount++;
        m_iNext = 0;
    }
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poDefn;
    }
    int TestCapability(const char *pszCap) override
    {
        for (const auto &osCap : m_oCaps)
            if (EQUAL(osCap.c_str(), pszCap))
                return TRUE;
        return FALSE;
    }
    const char *GetFIDColumn() override
    {
        return m_osFIDColumn.c_str();
    }

    /* Records the map; succeeds. */
    ZEKErrorCode ReorderFields(int *panMap) override
    {
        m_anLastReorderMap.assign(panMap, panMap + m_poDefn->GetFieldCount());
        return ZEKERR_NONE;
    }

    void AddField(const char *pszName, ZEKFieldType eType,
                  ZEKFieldSubType eSubType = ZFSTNone, int nWidth = 0)
    {
        ZEKFieldDefn oField(pszName, eType);
        oField.SetSubType(eSubType);
        oField.SetWidth(nWidth);
        m_poDefn->AddFieldDefn(&oField);
    }

    /* A new feature of this layer's definition, stored by the caller with
     * Store(). */
    ZEKFeature *NewFeature(VIntBig nFID)
    {
        auto poFeature = new ZEKFeature(m_poDefn);
        poFeature->SetFID(nFID);
        return poFeature;
    }
    void Store(ZEKFeature *poFeature)
    {
        m_apoFeatures.emplace_back(poFeature);
    }

    /* Features that a full read gives, by FID. */
    std::vector<VIntBig> ReadFIDs()
    {
        std::vector<VIntBig> anFIDs;
        ResetReading();
        while (ZEKFeature *poFeature = GetNextFeature())
        {
            anFIDs.push_back(poFeature->GetFID());
            delete poFeature;
        }
        return anFIDs;
    }

  protected:
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override
    {
        m_apoFeatures.emplace_back(poFeature->Clone());
        return ZEKERR_NONE;
    }
};

inline ZEKGeometry *GeomFromWkt(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    EXPECT_EQ(ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom),
              ZEKERR_NONE)
        << pszWkt;
    return poGeom;
}

#endif
