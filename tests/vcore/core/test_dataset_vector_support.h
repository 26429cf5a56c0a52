// In-test vector layers and datasets for the tests of the dataset's vector
// side and of dataset copies: a layer that keeps its features in memory,
// can announce capabilities, run transactions and refuse chosen features,
// and a dataset over such layers that records how layers were created.
#ifndef TEST_DATASET_VECTOR_SUPPORT_H
#define TEST_DATASET_VECTOR_SUPPORT_H

#include "voxa_priv.h"
#include "zek_feature.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dsvectortest
{

class StoreLayer : public ZEKLayer
{
    ZEKFeatureDefn *m_poDefn;
    std::vector<ZEKFeatureUniquePtr> m_apoPending{};
    size_t m_iNext = 0;
    std::set<std::string> m_oCaps{};
    bool m_bInTransaction = false;

  public:
    std::vector<ZEKFeatureUniquePtr> m_apoFeatures{};
    /* Feature identifiers that ICreateFeature refuses. */
    std::set<int64_t> m_oRefusedFIDs{};
    /* CreateField answers success without adding the field. */
    bool m_bLieOnCreateField = false;
    std::vector<size_t> m_anCommittedBatches{};
    int m_nRollbacks = 0;
    int m_nCreateFieldCalls = 0;

    explicit StoreLayer(const char *pszName,
                        ZEKwkbGeometryType eGeomType = wkbUnknown,
                        const ZEKSpatialReference *poSRS = nullptr)
        : m_poDefn(new ZEKFeatureDefn(pszName))
    {
        m_poDefn->Reference();
        m_poDefn->SetGeomType(eGeomType);
        if (poSRS != nullptr && m_poDefn->GetGeomFieldCount() > 0)
            m_poDefn->GetGeomFieldDefn(0)->SetSpatialRef(poSRS);
        SetDescription(pszName);
    }

    ~StoreLayer() override
    {
        m_poDefn->Release();
    }

    void SetCapability(const char *pszCap)
    {
        m_oCaps.insert(pszCap);
    }

    /* Appends a feature with the given FID and integer/string values in
     * field order (fields must exist). */
    ZEKFeature *Add(int64_t nFID)
    {
        ZEKFeatureUniquePtr poFeature(ZEKFeature::CreateFeature(m_poDefn));
        poFeature->SetFID(nFID);
        m_apoFeatures.emplace_back(std::move(poFeature));
        return m_apoFeatures.back().get();
    }

    void ResetReading() override
    {
        m_iNext = 0;
    }

    ZEKFeature *GetNextFeature() override
    {
        if (m_iNext >= m_apoFeatures.size())
            return nullptr;
        m_nFeaturesReadCount++;
        return m_apoFeatures[m_iNext++]->Clone();
    }

    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poDefn;
    }

    VIntBig GetFeatureCount(int bForce) override
    {
        if (m_oCaps.count("FastFeatureCount") != 0)
            return static_cast<VIntBig>(m_apoFeatures.size());
        return ZEKLayer::GetFeatureCount(bForce);
    }

    int TestCapability(const char *pszCap) override
    {
        return m_oCaps.count(pszCap) != 0;
    }

    ZEKErrorCode CreateField(ZEKFieldDefn *poField, int) override
    {
        ++m_nCreateFieldCalls;
        if (!m_bLieOnCreateField)
            m_poDefn->AddFieldDefn(poField);
        return ZEKERR_NONE;
    }

    ZEKErrorCode CreateGeomField(ZEKGeomFieldDefn *poField, int) override
    {
        m_poDefn->AddGeomFieldDefn(poField);
        return ZEKERR_NONE;
    }

    ZEKErrorCode StartTransaction() override
    {
        m_bInTransaction = true;
        m_apoPending.clear();
        return ZEKERR_NONE;
    }

    ZEKErrorCode CommitTransaction() override
    {
        m_anCommittedBatches.push_back(m_apoPending.size());
        for (auto &poFeature : m_apoPending)
            m_apoFeatures.emplace_back(std::move(poFeature));
        m_apoPending.clear();
        m_bInTransaction = false;
        return ZEKERR_NONE;
    }

    ZEKErrorCode RollbackTransaction() override
    {
        ++m_nRollbacks;
        m_apoPending.clear();
        m_bInTransaction = false;
        return ZEKERR_NONE;
    }

  protected:
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override
    {
        if (m_oRefusedFIDs.count(poFeature->GetFID()) != 0)
            return ZEKERR_FAILURE;
        (m_bInTransaction ? m_apoPending : m_apoFeatures)
            .emplace_back(poFeature->Clone());
        return ZEKERR_NONE;
    }
};

/* A vector dataset over StoreLayer layers. */
class StoreDataset : public VOXADataset
{
  public:
    struct CreateCall
    {
        std::string osName{};
        ZEKwkbGeometryType eType = wkbUnknown;
        std::string osSRSWkt{};
        bool bHasSRS = false;
        std::vector<std::string> aosOptions{};
    };

    std::vector<std::unique_ptr<StoreLayer>> m_apoLayers{};
    std::set<std::string> m_oCaps{};
    std::vector<CreateCall> m_aoCreateCalls{};
    /* Set on every layer that ICreateLayer makes. */
    std::set<std::string> m_oNewLayerCaps{};
    /* Fields that ICreateLayer puts on every new layer. */
    std::vector<std::string> m_aosPresetFields{};
    bool m_bLieOnCreateField = false;
    std::set<int64_t> m_oRefusedFIDs{};

    using VOXADataset::m_oMapFieldDomains;
    using VOXADataset::ValidateLayerCreationOptions;

    StoreDataset()
    {
        RasterInitialize(0, 0);
    }

    void SetDriver(VOXADriver *p)
    {
        poDriver = p;
    }

    StoreLayer *AddLayer(const char *pszName,
                         ZEKwkbGeometryType eType = wkbUnknown,
                         const ZEKSpatialReference *poSRS = nullptr)
    {
        m_apoLayers.emplace_back(new StoreLayer(pszName, eType, poSRS));
        return m_apoLayers.back().get();
    }

    int GetLayerCount() override
    {
        return static_cast<int>(m_apoLayers.size());
    }

    ZEKLayer *GetLayer(int i) override
    {
        if (i < 0 || i >= GetLayerCount())
            return nullptr;
        return m_apoLayers[static_cast<size_t>(i)].get();
    }

    int TestCapability(const char *pszCap) override
    {
        return m_oCaps.count(pszCap) != 0;
    }

  protected:
    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eType,
                           QSLConstList papszOptions) override
    {
        CreateCall oCall;
        oCall.osName = pszName;
        oCall.eType = eType;
        oCall.bHasSRS = poSRS != nullptr;
        if (poSRS != nullptr)
        {
            char *pszWkt = nullptr;
            poSRS->exportToWkt(&pszWkt);
            oCall.osSRSWkt = pszWkt != nullptr ? pszWkt : "";
            VUQFree(pszWkt);
        }
        for (int i = 0; papszOptions != nullptr && papszOptions[i] != nullptr;
             ++i)
            oCall.aosOptions.emplace_back(papszOptions[i]);
        m_aoCreateCalls.push_back(oCall);

        StoreLayer *poLayer = AddLayer(pszName, eType, poSRS);
        for (const auto &osCap : m_oNewLayerCaps)
            poLayer->SetCapability(osCap.c_str());
        for (const auto &osField : m_aosPresetFields)
        {
            ZEKFieldDefn oField(osField.c_str(), ZFTString);
            poLayer->GetLayerDefn()->AddFieldDefn(&oField);
        }
        poLayer->m_bLieOnCreateField = m_bLieOnCreateField;
        poLayer->m_oRefusedFIDs = m_oRefusedFIDs;
        return poLayer;
    }
};

}  // namespace dsvectortest

#endif
