// A minimal layer over a vector of features, for tests of code that runs
// over any layer. It honours both filters through the base class and
// answers every capability it is told to.
#ifndef TEST_VECTOR_LAYER_H
#define TEST_VECTOR_LAYER_H

#include "zeksf_frmts.h"

#include <set>
#include <string>
#include <vector>

class TestVectorLayer final : public ZEKLayer,
                              public ZEKGetNextFeatureThroughRaw<TestVectorLayer>
{
    ZEKFeatureDefn *m_poDefn;
    std::vector<ZEKFeatureUniquePtr> m_apoFeatures{};
    size_t m_iNext = 0;
    std::set<std::string> m_oCaps{};

    ZEKFeature *GetNextRawFeature()
    {
        if (m_iNext >= m_apoFeatures.size())
            return nullptr;
        ZEKFeature *poFeature = m_apoFeatures[m_iNext++]->Clone();
        m_nFeaturesReadCount++;
        return poFeature;
    }

  public:
    ZEK_DEFINE_GET_NEXT_FEATURE_THROUGH_RAW(TestVectorLayer)

    explicit TestVectorLayer(const char *pszName,
                             ZEKwkbGeometryType eGeomType = wkbUnknown)
        : m_poDefn(new ZEKFeatureDefn(pszName))
    {
        m_poDefn->Reference();
        m_poDefn->SetGeomType(eGeomType);
        SetDescription(pszName);
    }

    ~TestVectorLayer() override
    {
        m_poDefn->Release();
    }

    void ResetReading() override
    {
        m_iNext = 0;
    }

    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poDefn;
    }

    /** Capabilities the layer should announce, e.g. "CurveGeometries". */
    void SetCapability(const char *pszCap, bool bOn)
    {
        if (bOn)
            m_oCaps.insert(pszCap);
        else
            m_oCaps.erase(pszCap);
    }

    int TestCapability(const char *pszCap) override
    {
        for (const auto &osCap : m_oCaps)
            if (EQUAL(osCap.c_str(), pszCap))
                return TRUE;
        return FALSE;
    }

    ZEKErrorCode CreateField(ZEKFieldDefn *poField, int) override
    {
        m_poDefn->AddFieldDefn(poField);
        return ZEKERR_NONE;
    }

    /** Features as stored (after the base's geometry down-conversion). */
    const std::vector<ZEKFeatureUniquePtr> &Stored() const
    {
        return m_apoFeatures;
    }

  protected:
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override
    {
        if (poFeature->GetFID() < 0)
            poFeature->SetFID(static_cast<VIntBig>(m_apoFeatures.size()));
        m_apoFeatures.emplace_back(poFeature->Clone());
        return ZEKERR_NONE;
    }
};

#endif
