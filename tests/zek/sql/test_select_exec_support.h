// A small vector dataset for the SQL tests: layers over a vector of
// features that serve random reads, honour the ignored-field flags while
// reading (so a field wrongly announced as unused comes back unset) and
// record the schema changes asked of them.
#ifndef TEST_SELECT_EXEC_SUPPORT_H
#define TEST_SELECT_EXEC_SUPPORT_H

#include <gtest/gtest.h>

#include "qox_error.h"
#include "voxa_priv.h"
#include "zek_attrind.h"
#include "zek_feature.h"
#include "zeksf_frmts.h"

#include <memory>
#include <string>
#include <vector>

class SqlTestLayer final : public ZEKLayer
{
    ZEKFeatureDefn *m_poDefn;
    std::vector<ZEKFeatureUniquePtr> m_apoFeatures{};
    size_t m_iNext = 0;

    /* A copy of a stored feature, as a driver that skips ignored fields
     * would produce it. */
    ZEKFeature *Read(size_t i)
    {
        ZEKFeature *poFeature = m_apoFeatures[i]->Clone();
        for (int iField = 0; iField < m_poDefn->GetFieldCount(); iField++)
        {
            if (m_poDefn->GetFieldDefn(iField)->IsIgnored())
                poFeature->UnsetField(iField);
        }
        for (int iGeom = 0; iGeom < m_poDefn->GetGeomFieldCount(); iGeom++)
        {
            if (m_poDefn->GetGeomFieldDefn(iGeom)->IsIgnored())
                poFeature->SetGeomFieldDirectly(iGeom, nullptr);
        }
        return poFeature;
    }

  public:
    struct AlterCall
    {
        int iField;
        std::string osName;
        ZEKFieldType eType;
        int nWidth;
        int nPrecision;
        int nFlags;
    };
    std::vector<AlterCall> aoAlterCalls{};
    int nGetFeatureCalls = 0;
    int nSequentialReads = 0;

    explicit SqlTestLayer(const char *pszName,
                          ZEKwkbGeometryType eGeomType = wkbNone)
        : m_poDefn(new ZEKFeatureDefn(pszName))
    {
        m_poDefn->Reference();
        m_poDefn->SetGeomType(eGeomType);
        SetDescription(pszName);
    }

    ~SqlTestLayer() override
    {
        m_apoFeatures.clear();
        m_poDefn->Release();
    }

    void ResetReading() override
    {
        m_iNext = 0;
    }

    ZEKFeature *GetNextFeature() override
    {
        while (m_iNext < m_apoFeatures.size())
        {
            ZEKFeature *poFeature = Read(m_iNext++);
            m_nFeaturesReadCount++;
            nSequentialReads++;
            if ((m_poSpatialFilter == nullptr ||
                 FilterGeometry(
                     poFeature->GetGeomFieldRef(m_iFilterGeomField))) &&
                (m_poAttrFilter == nullptr ||
                 m_poAttrFilter->Evaluate(poFeature)))
                return poFeature;
            delete poFeature;
        }
        return nullptr;
    }

    ZEKFeature *GetFeature(VIntBig nFID) override
    {
        nGetFeatureCalls++;
        for (size_t i = 0; i < m_apoFeatures.size(); i++)
        {
            if (m_apoFeatures[i]->GetFID() == nFID)
                return Read(i);
        }
        return nullptr;
    }

    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poDefn;
    }

    int TestCapability(const char *pszCap) override
    {
        return EQUAL(pszCap, "RandomRead");
    }

    ZEKErrorCode CreateField(ZEKFieldDefn *poField, int = TRUE) override
    {
        m_poDefn->AddFieldDefn(poField);
        for (auto &poFeature : m_apoFeatures)
            poFeature->AppendField();
        return ZEKERR_NONE;
    }

    ZEKErrorCode DeleteField(int iField) override
    {
        if (!m_apoFeatures.empty())
            return ZEKERR_UNSUPPORTED_OPERATION;
        return m_poDefn->DeleteFieldDefn(iField);
    }

    ZEKErrorCode AlterFieldDefn(int iField, ZEKFieldDefn *poNew,
                                int nFlags) override
    {
        aoAlterCalls.push_back({iField, poNew->GetNameRef(), poNew->GetType(),
                                poNew->GetWidth(), poNew->GetPrecision(),
                                nFlags});
        ZEKFieldDefn *poField = m_poDefn->GetFieldDefn(iField);
        if (nFlags & 1)
            poField->SetName(poNew->GetNameRef());
        if (nFlags & 2)
            poField->SetType(poNew->GetType());
        if (nFlags & 4)
        {
            poField->SetWidth(poNew->GetWidth());
            poField->SetPrecision(poNew->GetPrecision());
        }
        return ZEKERR_NONE;
    }

    ZEKErrorCode Rename(const char *pszNewName) override
    {
        m_poDefn->SetName(pszNewName);
        SetDescription(pszNewName);
        return ZEKERR_NONE;
    }

    /** Gives the layer an attribute index set; the layer owns it. */
    void SetIndexSet(ZEKLayerAttrIndex *poIndexSet)
    {
        m_poAttrIndexSet = poIndexSet;
    }

    size_t size() const
    {
        return m_apoFeatures.size();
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

class SqlTestDataset final : public VOXADataset
{
  public:
    std::vector<std::unique_ptr<SqlTestLayer>> apoLayers{};
    std::vector<std::string> aosDeleted{};

    SqlTestLayer *AddLayer(const char *pszName,
                           ZEKwkbGeometryType eGeomType = wkbNone)
    {
        apoLayers.emplace_back(new SqlTestLayer(pszName, eGeomType));
        return apoLayers.back().get();
    }

    int GetLayerCount() override
    {
        return static_cast<int>(apoLayers.size());
    }

    ZEKLayer *GetLayer(int i) override
    {
        return i >= 0 && i < GetLayerCount() ? apoLayers[i].get() : nullptr;
    }

    ZEKLayer *GetLayerByName(const char *pszName) override
    {
        if (pszName == nullptr)
            return nullptr;
        for (auto &poLayer : apoLayers)
            if (strcmp(poLayer->GetName(), pszName) == 0)
                return poLayer.get();
        for (auto &poLayer : apoLayers)
            if (EQUAL(poLayer->GetName(), pszName))
                return poLayer.get();
        return nullptr;
    }

    ZEKErrorCode DeleteLayer(int i) override
    {
        if (i < 0 || i >= GetLayerCount())
            return ZEKERR_FAILURE;
        aosDeleted.push_back(apoLayers[i]->GetName());
        apoLayers.erase(apoLayers.begin() + i);
        return ZEKERR_NONE;
    }
};

/* Runs a statement and releases its result at scope exit. */
class SqlResult
{
    VOXADataset *m_poDS;
    ZEKLayer *m_poLayer;

  public:
    SqlResult(VOXADataset *poDS, const char *pszSQL,
              const char *pszDialect = nullptr,
              ZEKGeometry *poSpatialFilter = nullptr)
        : m_poDS(poDS),
          m_poLayer(poDS->ExecuteSQL(pszSQL, poSpatialFilter, pszDialect))
    {
    }
    ~SqlResult()
    {
        m_poDS->ReleaseResultSet(m_poLayer);
    }
    SqlResult(const SqlResult &) = delete;
    SqlResult &operator=(const SqlResult &) = delete;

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

/* Collects the reports made on this thread while it lives. */
class SqlReports
{
    std::vector<QOXErrorHandlerAccumulatorStruct> m_aoErrors{};

  public:
    SqlReports()
    {
        QOXErrorReset();
        QOXInstallErrorHandlerAccumulator(m_aoErrors);
    }
    ~SqlReports()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    SqlReports(const SqlReports &) = delete;
    SqlReports &operator=(const SqlReports &) = delete;

    size_t size() const
    {
        return m_aoErrors.size();
    }
    const QOXErrorHandlerAccumulatorStruct &operator[](size_t i) const
    {
        return m_aoErrors[i];
    }
    std::string all() const
    {
        std::string osAll;
        for (const auto &oErr : m_aoErrors)
            osAll += oErr.msg + "\n";
        return osAll;
    }
    bool contains(const std::string &osText) const
    {
        for (const auto &oErr : m_aoErrors)
            if (oErr.msg.find(osText) != std::string::npos)
                return true;
        return false;
    }
};

#endif
