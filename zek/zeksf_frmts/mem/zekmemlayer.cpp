/*
 * zekmemlayer.cpp: ZEKMemLayer, the layer whose features live in memory.
 *
 * Dense FIDs (the usual sequential creation) live in an array indexed by
 * FID, so that creation and random access are constant time; a layer whose
 * FIDs become sparse or very large moves its features into an ordered map so
 * that an FID of 10^9 does not allocate a huge array.
 */
#include "zek_mem.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_date.h"
#include "zek_feature.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{

/* Above this FID an empty layer starts in map storage, and an array layer
 * moves to the map when the FID is also far past its capacity. */
constexpr VIntBig kMaxFIDForArray = 100000;
constexpr VIntBig kMigrationSlack = 1000;

/* AlterFieldDefn flag bits. */
constexpr int kAlterName = 0x1;
constexpr int kAlterType = 0x2;
constexpr int kAlterWidthPrecision = 0x4;

bool IsDateKind(ZEKFieldType eType)
{
    return eType == ZFTDate || eType == ZFTTime || eType == ZFTDateTime;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Iterators over the stored features                                  */
/* ------------------------------------------------------------------------ */

IZEKMemLayerFeatureIterator::~IZEKMemLayerFeatureIterator() = default;

ZEKFeature *ZEKMemLayerIteratorArray::Next()
{
    while (m_iCurIdx < m_nMaxFeatureCount)
    {
        ZEKFeature *poFeature = m_papoFeatures[m_iCurIdx++];
        if (poFeature != nullptr)
            return poFeature;
    }
    return nullptr;
}

ZEKFeature *ZEKMemLayerIteratorMap::Next()
{
    if (m_oIter == m_oMapFeatures.end())
        return nullptr;
    ZEKFeature *poFeature = m_oIter->second;
    ++m_oIter;
    return poFeature;
}

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

ZEKMemLayer::ZEKMemLayer(const char *pszName, const ZEKSpatialReference *poSRS,
                         ZEKwkbGeometryType eGeomType)
    : m_poFeatureDefn(new ZEKFeatureDefn(pszName))
{
    m_oMapFeaturesIter = m_oMapFeatures.end();
    m_poFeatureDefn->Reference();

    SetDescription(m_poFeatureDefn->GetName());
    m_poFeatureDefn->SetGeomType(eGeomType);

    if (eGeomType != wkbNone && poSRS != nullptr)
    {
        ZEKSpatialReference *poSRSClone = poSRS->Clone();
        m_poFeatureDefn->GetGeomFieldDefn(0)->SetSpatialRef(poSRSClone);
        poSRSClone->Release();
    }
}

ZEKMemLayer::~ZEKMemLayer()
{
    if (m_nFeaturesReadCount > 0)
    {
        QOXDebug("Mem", "%lld features read on layer '%s'.",
                 static_cast<long long>(m_nFeaturesReadCount),
                 m_poFeatureDefn->GetName());
    }

    if (m_papoFeatures != nullptr)
    {
        for (VIntBig i = 0; i < m_nMaxFeatureCount; ++i)
            ZEKFeature::DestroyFeature(m_papoFeatures[i]);
        VUQFree(m_papoFeatures);
    }
    for (auto &oEntry : m_oMapFeatures)
        ZEKFeature::DestroyFeature(oEntry.second);
    m_oMapFeatures.clear();

    m_poFeatureDefn->Release();
}

IZEKMemLayerFeatureIterator *ZEKMemLayer::GetIterator()
{
    if (!m_oMapFeatures.empty())
        return new ZEKMemLayerIteratorMap(m_oMapFeatures);
    return new ZEKMemLayerIteratorArray(m_nMaxFeatureCount, m_papoFeatures);
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

void ZEKMemLayer::ResetReading()
{
    m_iNextReadFID = 0;
    m_oMapFeaturesIter = m_oMapFeatures.begin();
}

bool ZEKMemLayer::PassesFilters(ZEKFeature *poFeature)
{
    if (m_poSpatialFilter != nullptr &&
        !FilterGeometry(poFeature->GetGeomFieldRef(m_iFilterGeomField)))
        return false;
    if (m_poAttrFilter != nullptr && !m_poAttrFilter->Evaluate(poFeature))
        return false;
    return true;
}

ZEKFeature *ZEKMemLayer::GetNextFeature()
{
    const bool bFiltered = HasAnyFilter();
    while (true)
    {
        ZEKFeature *poFeature = nullptr;
        if (m_papoFeatures != nullptr)
        {
            while (m_iNextReadFID < m_nMaxFeatureCount &&
                   m_papoFeatures[m_iNextReadFID] == nullptr)
                ++m_iNextReadFID;
            if (m_iNextReadFID >= m_nMaxFeatureCount)
                return nullptr;
            poFeature = m_papoFeatures[m_iNextReadFID++];
        }
        else
        {
            if (m_oMapFeaturesIter == m_oMapFeatures.end())
                return nullptr;
            poFeature = m_oMapFeaturesIter->second;
            ++m_oMapFeaturesIter;
        }

        // Filters run on the stored feature, so that rejected features cost
        // no copy.
        if (bFiltered && !PassesFilters(poFeature))
            continue;

        ++m_nFeaturesReadCount;
        return poFeature->Clone();
    }
}

ZEKErrorCode ZEKMemLayer::SetNextByIndex(VIntBig nIndex)
{
    if (HasAnyFilter() || m_papoFeatures == nullptr || m_bHasHoles)
        return ZEKLayer::SetNextByIndex(nIndex);

    if (nIndex < 0 || nIndex >= m_nMaxFeatureCount)
        return ZEKERR_FAILURE;

    m_iNextReadFID = nIndex;
    return ZEKERR_NONE;
}

ZEKFeature *ZEKMemLayer::GetFeature(VIntBig nFeatureId)
{
    if (nFeatureId < 0)
        return nullptr;

    const ZEKFeature *poFeature = nullptr;
    if (m_papoFeatures != nullptr)
    {
        if (nFeatureId >= m_nMaxFeatureCount)
            return nullptr;
        poFeature = m_papoFeatures[nFeatureId];
    }
    else
    {
        const auto oIter = m_oMapFeatures.find(nFeatureId);
        if (oIter != m_oMapFeatures.end())
            poFeature = oIter->second;
    }
    return poFeature != nullptr ? poFeature->Clone() : nullptr;
}

VIntBig ZEKMemLayer::GetFeatureCount(int bForce)
{
    if (HasAnyFilter())
        return ZEKLayer::GetFeatureCount(bForce);
    return m_nFeatureCount;
}

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKMemLayer::MigrateToMap()
{
    try
    {
        std::unique_ptr<IZEKMemLayerFeatureIterator> poIter(
            new ZEKMemLayerIteratorArray(m_nMaxFeatureCount, m_papoFeatures));
        ZEKFeature *poFeature = nullptr;
        while ((poFeature = poIter->Next()) != nullptr)
            m_oMapFeatures[poFeature->GetFID()] = poFeature;
    }
    catch (const std::bad_alloc &)
    {
        // The array still owns every feature: drop the map entries only.
        m_oMapFeatures.clear();
        m_oMapFeaturesIter = m_oMapFeatures.end();
        QOXError(QE_Failure, QOXE_NoMemory, "Cannot allocate memory");
        return ZEKERR_FAILURE;
    }

    // Sequential reading goes on where it stood in the array.
    m_oMapFeaturesIter = m_oMapFeatures.lower_bound(m_iNextReadFID);

    VUQFree(m_papoFeatures);
    m_papoFeatures = nullptr;
    m_nMaxFeatureCount = 0;
    return ZEKERR_NONE;
}

/* Takes ownership of poCloned in every case. */
ZEKErrorCode ZEKMemLayer::StoreFeature(VIntBig nFID, ZEKFeature *poCloned)
{
    if (m_papoFeatures != nullptr && nFID > kMaxFIDForArray &&
        nFID > m_nMaxFeatureCount + kMigrationSlack)
    {
        if (MigrateToMap() != ZEKERR_NONE)
        {
            ZEKFeature::DestroyFeature(poCloned);
            return ZEKERR_FAILURE;
        }
    }

    if (m_papoFeatures != nullptr ||
        (m_oMapFeatures.empty() && nFID <= kMaxFIDForArray))
    {
        if (nFID >= m_nMaxFeatureCount)
        {
            const VIntBig nNewCount = std::max(
                nFID + 1, m_nMaxFeatureCount + m_nMaxFeatureCount / 3 + 10);
            ZEKFeature **papoNew = nullptr;
            if (static_cast<uint64_t>(nNewCount) <=
                SIZE_MAX / sizeof(ZEKFeature *))
            {
                papoNew = static_cast<ZEKFeature **>(VUQ_REALLOC_VERBOSE(
                    m_papoFeatures,
                    sizeof(ZEKFeature *) * static_cast<size_t>(nNewCount)));
            }
            if (papoNew == nullptr)
            {
                ZEKFeature::DestroyFeature(poCloned);
                return ZEKERR_FAILURE;
            }
            m_papoFeatures = papoNew;
            std::fill(m_papoFeatures + m_nMaxFeatureCount,
                      m_papoFeatures + nNewCount, nullptr);
            m_nMaxFeatureCount = nNewCount;
        }

        ZEKFeature *&poSlot = m_papoFeatures[nFID];
        if (poSlot != nullptr)
        {
            ZEKFeature::DestroyFeature(poSlot);
        }
        else
        {
            ++m_nFeatureCount;
        }
        poSlot = poCloned;
        return ZEKERR_NONE;
    }

    const auto oIter = m_oMapFeatures.find(nFID);
    if (oIter != m_oMapFeatures.end())
    {
        ZEKFeature::DestroyFeature(oIter->second);
        oIter->second = poCloned;
        return ZEKERR_NONE;
    }
    try
    {
        m_oMapFeatures.emplace(nFID, poCloned);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Cannot allocate memory");
        ZEKFeature::DestroyFeature(poCloned);
        return ZEKERR_FAILURE;
    }
    ++m_nFeatureCount;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKMemLayer::ISetFeature(ZEKFeature *poFeature)
{
    if (!m_bUpdatable || poFeature == nullptr)
        return ZEKERR_FAILURE;

    VIntBig nFID = poFeature->GetFID();
    if (nFID == -1)
    {
        if (m_papoFeatures != nullptr)
        {
            while (m_iNextCreateFID < m_nMaxFeatureCount &&
                   m_papoFeatures[m_iNextCreateFID] != nullptr)
                ++m_iNextCreateFID;
        }
        else
        {
            while (m_oMapFeatures.find(m_iNextCreateFID) !=
                   m_oMapFeatures.end())
                ++m_iNextCreateFID;
        }
        nFID = m_iNextCreateFID++;
        poFeature->SetFID(nFID);
    }
    else if (nFID < -1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "negative FID are not supported");
        return ZEKERR_FAILURE;
    }
    else if (!m_bHasHoles)
    {
        bool bStored;
        if (m_papoFeatures != nullptr)
            bStored = nFID < m_nMaxFeatureCount &&
                      m_papoFeatures[nFID] != nullptr;
        else
            bStored = m_oMapFeatures.find(nFID) != m_oMapFeatures.end();
        if (!bStored)
            m_bHasHoles = true;
    }

    ZEKFeature *poCloned = poFeature->Clone();
    if (poCloned == nullptr)
        return ZEKERR_FAILURE;

    const ZEKErrorCode eErr = StoreFeature(nFID, poCloned);
    if (eErr != ZEKERR_NONE)
        return eErr;

    // Geometries written without a spatial reference read back with their
    // field's.
    const int nGeomFieldCount = m_poFeatureDefn->GetGeomFieldCount();
    for (int i = 0; i < nGeomFieldCount; ++i)
    {
        ZEKGeometry *poGeom = poCloned->GetGeomFieldRef(i);
        if (poGeom != nullptr && poGeom->getSpatialReference() == nullptr)
        {
            poGeom->assignSpatialReference(const_cast<ZEKSpatialReference *>(
                m_poFeatureDefn->GetGeomFieldDefn(i)->GetSpatialRef()));
        }
    }

    m_bUpdated = true;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKMemLayer::ICreateFeature(ZEKFeature *poFeature)
{
    if (!m_bUpdatable || poFeature == nullptr)
        return ZEKERR_FAILURE;

    const VIntBig nFID = poFeature->GetFID();
    if (nFID != -1 && nFID != m_iNextCreateFID)
        m_bHasHoles = true;

    // A taken FID is not overwritten: the copy gets a fresh one.
    if (nFID >= 0)
    {
        bool bTaken;
        if (m_papoFeatures != nullptr)
            bTaken = nFID < m_nMaxFeatureCount &&
                     m_papoFeatures[nFID] != nullptr;
        else
            bTaken = m_oMapFeatures.find(nFID) != m_oMapFeatures.end();
        if (bTaken)
            poFeature->SetFID(-1);
    }

    return SetFeature(poFeature);
}

ZEKErrorCode ZEKMemLayer::DeleteFeature(VIntBig nFID)
{
    if (!m_bUpdatable || nFID < 0)
        return ZEKERR_FAILURE;

    if (m_papoFeatures != nullptr)
    {
        if (nFID >= m_nMaxFeatureCount || m_papoFeatures[nFID] == nullptr)
            return ZEKERR_FAILURE;
        ZEKFeature::DestroyFeature(m_papoFeatures[nFID]);
        m_papoFeatures[nFID] = nullptr;
    }
    else
    {
        const auto oIter = m_oMapFeatures.find(nFID);
        if (oIter == m_oMapFeatures.end())
            return ZEKERR_FAILURE;
        // Deleting the entry that sequential reading would return next must
        // not leave the read position on a dead entry.
        if (oIter == m_oMapFeaturesIter)
            ++m_oMapFeaturesIter;
        ZEKFeature::DestroyFeature(oIter->second);
        m_oMapFeatures.erase(oIter);
    }

    --m_nFeatureCount;
    m_bHasHoles = true;
    m_bUpdated = true;
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Schema changes                                                      */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKMemLayer::CreateField(ZEKFieldDefn *poField, int /* bApproxOK */)
{
    if (!m_bUpdatable)
        return ZEKERR_FAILURE;

    m_poFeatureDefn->AddFieldDefn(poField);
    if (m_nFeatureCount == 0)
        return ZEKERR_NONE;

    std::unique_ptr<IZEKMemLayerFeatureIterator> poIter(GetIterator());
    ZEKFeature *poFeature = nullptr;
    while ((poFeature = poIter->Next()) != nullptr)
    {
        if (HasLayerDefn(poFeature))
            poFeature->AppendField();
    }

    m_bUpdated = true;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKMemLayer::CreateGeomField(ZEKGeomFieldDefn *poGeomField,
                                          int /* bApproxOK */)
{
    if (!m_bUpdatable)
        return ZEKERR_FAILURE;

    if (m_nFeatureCount == 0)
    {
        m_poFeatureDefn->AddGeomFieldDefn(poGeomField);
        return ZEKERR_NONE;
    }

    // Every existing geometry stays in its slot; the new last one is empty.
    const int nOldGeomFieldCount = m_poFeatureDefn->GetGeomFieldCount();
    std::vector<int> anRemap(static_cast<size_t>(nOldGeomFieldCount) + 1);
    for (int i = 0; i < nOldGeomFieldCount; ++i)
        anRemap[static_cast<size_t>(i)] = i;
    anRemap.back() = -1;

    m_poFeatureDefn->AddGeomFieldDefn(poGeomField);
    std::unique_ptr<IZEKMemLayerFeatureIterator> poIter(GetIterator());
    ZEKFeature *poFeature = nullptr;
    while ((poFeature = poIter->Next()) != nullptr)
    {
        if (HasLayerDefn(poFeature))
            poFeature->RemapGeomFields(nullptr, anRemap.data());
    }

    m_bUpdated = true;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKMemLayer::DeleteField(int iField)
{
    if (!m_bUpdatable)
        return ZEKERR_FAILURE;

    const int nFieldCount = m_poFeatureDefn->GetFieldCount();
    if (iField < 0 || iField >= nFieldCount)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid field index");
        return ZEKERR_FAILURE;
    }

    ZEKField sUnset;
    ZEK_RawField_SetUnset(&sUnset);

    std::unique_ptr<IZEKMemLayerFeatureIterator> poIter(GetIterator());
    ZEKFeature *poFeature = nullptr;
    while ((poFeature = poIter->Next()) != nullptr)
    {
        if (!HasLayerDefn(poFeature))
            continue;
        ZEKField *poFieldRaw = poFeature->GetRawFieldRef(iField);
        if (poFeature->IsFieldSetAndNotNull(iField))
            poFeature->SetField(iField, &sUnset);
        if (iField < nFieldCount - 1)
        {
            memmove(poFieldRaw, poFieldRaw + 1,
                    sizeof(ZEKField) *
                        static_cast<size_t>(nFieldCount - 1 - iField));
        }
        // The slot past the new end still repeats the last value; mark it
        // unset so that nothing can take it for a second owner.
        ZEK_RawField_SetUnset(poFeature->GetRawFieldRef(nFieldCount - 1));
    }

    m_bUpdated = true;
    return m_poFeatureDefn->DeleteFieldDefn(iField);
}

ZEKErrorCode ZEKMemLayer::ReorderFields(int *panMap)
{
    if (!m_bUpdatable)
        return ZEKERR_FAILURE;

    const int nFieldCount = m_poFeatureDefn->GetFieldCount();
    if (nFieldCount == 0)
        return ZEKERR_NONE;

    const ZEKErrorCode eErr = ZEKCheckPermutation(panMap, nFieldCount);
    if (eErr != ZEKERR_NONE)
        return eErr;

    std::unique_ptr<IZEKMemLayerFeatureIterator> poIter(GetIterator());
    ZEKFeature *poFeature = nullptr;
    while ((poFeature = poIter->Next()) != nullptr)
    {
        if (HasLayerDefn(poFeature))
            poFeature->RemapFields(nullptr, panMap);
    }

    m_bUpdated = true;
    return m_poFeatureDefn->ReorderFieldDefns(panMap);
}

ZEKErrorCode ZEKMemLayer::AlterFieldDefn(int iField,
                                         ZEKFieldDefn *poNewFieldDefn,
                                         int nFlags)
{
    if (!m_bUpdatable)
        return ZEKERR_FAILURE;

    if (iField < 0 || iField >= m_poFeatureDefn->GetFieldCount())
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid field index");
        return ZEKERR_FAILURE;
    }

    ZEKFieldDefn *poFieldDefn = m_poFeatureDefn->GetFieldDefn(iField);
    const ZEKFieldType eOldType = poFieldDefn->GetType();
    const ZEKFieldType eNewType = poNewFieldDefn->GetType();

    if ((nFlags & kAlterType) &&
        (eOldType != eNewType ||
         poFieldDefn->GetSubType() != poNewFieldDefn->GetSubType()))
    {
        std::unique_ptr<IZEKMemLayerFeatureIterator> poIter;
        ZEKFeature *poFeature = nullptr;

        if (IsDateKind(eOldType) && IsDateKind(eNewType))
        {
            // The date, time and date-time values share one layout.
        }
        else if (eOldType == ZFTInteger && eNewType == ZFTInteger64)
        {
            poIter.reset(GetIterator());
            while ((poFeature = poIter->Next()) != nullptr)
            {
                if (!HasLayerDefn(poFeature) ||
                    !poFeature->IsFieldSetAndNotNull(iField))
                    continue;
                ZEKField *poRaw = poFeature->GetRawFieldRef(iField);
                const int64_t nVal = poRaw->Integer;
                poRaw->Integer64 = nVal;
            }
        }
        else if ((eOldType == ZFTInteger || eOldType == ZFTInteger64) &&
                 eNewType == ZFTReal)
        {
            poIter.reset(GetIterator());
            while ((poFeature = poIter->Next()) != nullptr)
            {
                if (!HasLayerDefn(poFeature) ||
                    !poFeature->IsFieldSetAndNotNull(iField))
                    continue;
                ZEKField *poRaw = poFeature->GetRawFieldRef(iField);
                const double dfVal =
                    eOldType == ZFTInteger
                        ? static_cast<double>(poRaw->Integer)
                        : static_cast<double>(poRaw->Integer64);
                poRaw->Real = dfVal;
            }
        }
        else if (eNewType == ZFTString)
        {
            ZEKField sUnset;
            ZEK_RawField_SetUnset(&sUnset);
            poIter.reset(GetIterator());
            while ((poFeature = poIter->Next()) != nullptr)
            {
                if (!HasLayerDefn(poFeature) ||
                    !poFeature->IsFieldSetAndNotNull(iField))
                    continue;
                char *pszVal = QOXStrdup(poFeature->GetFieldAsString(iField));
                // Frees the old value as the old type owns it.
                poFeature->SetField(iField, &sUnset);
                poFeature->SetFieldSameTypeUnsafe(iField, pszVal);
            }
        }
        else
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Can only convert from ZFTInteger to ZFTReal, or from "
                     "anything to ZFTString");
            return ZEKERR_FAILURE;
        }

        poFieldDefn->SetSubType(ZFSTNone);
        poFieldDefn->SetType(eNewType);
        poFieldDefn->SetSubType(poNewFieldDefn->GetSubType());
    }

    if (nFlags & kAlterName)
        poFieldDefn->SetName(poNewFieldDefn->GetNameRef());

    if (nFlags & kAlterWidthPrecision)
    {
        poFieldDefn->SetWidth(std::max(0, poNewFieldDefn->GetWidth()));
        poFieldDefn->SetPrecision(poNewFieldDefn->GetPrecision());
    }

    m_bUpdated = true;
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Capabilities                                                        */
/* ------------------------------------------------------------------------ */

int ZEKMemLayer::TestCapability(const char *pszCap)
{
    // Asked twice per feature written, before anything else.
    if (EQUAL(pszCap, "CurveGeometries") || EQUAL(pszCap, "MeasuredGeometries"))
        return TRUE;
    if (EQUAL(pszCap, "RandomRead"))
        return TRUE;
    if (EQUAL(pszCap, "SequentialWrite") || EQUAL(pszCap, "RandomWrite"))
        return m_bUpdatable;
    if (EQUAL(pszCap, "FastFeatureCount"))
        return !HasAnyFilter();
    if (EQUAL(pszCap, "FastSpatialFilter"))
        return FALSE;
    if (EQUAL(pszCap, "DeleteFeature") || EQUAL(pszCap, "CreateField") ||
        EQUAL(pszCap, "CreateGeomField") || EQUAL(pszCap, "DeleteField") ||
        EQUAL(pszCap, "ReorderFields") || EQUAL(pszCap, "AlterFieldDefn"))
        return m_bUpdatable;
    if (EQUAL(pszCap, "FastSetNextByIndex"))
        return !HasAnyFilter() && m_oMapFeatures.empty();
    if (EQUAL(pszCap, "StringsAsUTF8"))
        return m_bAdvertizeUTF8;
    return FALSE;
}
