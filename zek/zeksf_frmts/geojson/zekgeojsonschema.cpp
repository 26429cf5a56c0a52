/*
 * zekgeojsonschema.cpp: the reader's schema scan. Every Feature object is
 * visited before translation: one field per property name with a type
 * widened as later features bring other kinds of values, a field order that
 * respects each feature's order (the field-order graph), the choice between
 * the feature-level id as FID or as an attribute, and the layer geometry
 * type.
 */
#include "zekgeojson.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <json-c/json.h>

#include <climits>
#include <cstring>

namespace
{

bool FitsInt32(int64_t nVal)
{
    return nVal >= INT_MIN && nVal <= INT_MAX;
}

void SetJSONString(ZEKFieldDefn *poDefn)
{
    poDefn->SetSubType(ZFSTNone);
    poDefn->SetType(ZFTString);
    poDefn->SetSubType(ZFSTJSON);
}

void SetTypeResetSubType(ZEKFieldDefn *poDefn, ZEKFieldType eType)
{
    poDefn->SetSubType(ZFSTNone);
    poDefn->SetType(eType);
}

/* The boolean subtype survives only while every value is a boolean. */
void KeepBooleanOnlyForBooleans(ZEKFieldDefn *poDefn,
                                ZEKFieldSubType eNewSubType)
{
    if (poDefn->GetSubType() == ZFSTBoolean && eNewSubType != ZFSTBoolean)
        poDefn->SetSubType(ZFSTNone);
}

/* Widening of an existing field of a typed column by a new value. */
void WidenField(ZEKFieldDefn *poDefn, ZEKFieldType eNewType,
                ZEKFieldSubType eNewSubType, bool bEmptyArray,
                json_object *poVal, bool bDateAsString)
{
    const ZEKFieldType eType = poDefn->GetType();
    switch (eType)
    {
        case ZFTInteger:
            if (eNewType == ZFTInteger || eNewType == ZFTIntegerList)
            {
                if (eNewType == ZFTIntegerList)
                    poDefn->SetType(ZFTIntegerList);
                KeepBooleanOnlyForBooleans(poDefn, eNewSubType);
            }
            else if (eNewType == ZFTReal || eNewType == ZFTRealList ||
                     eNewType == ZFTStringList || eNewType == ZFTInteger64 ||
                     eNewType == ZFTInteger64List)
                SetTypeResetSubType(poDefn, eNewType);
            else
                SetJSONString(poDefn);
            break;
        case ZFTInteger64:
            if (eNewType == ZFTInteger || eNewType == ZFTInteger64)
                break;
            if (eNewType == ZFTReal)
                SetTypeResetSubType(poDefn, ZFTReal);
            else if (eNewType == ZFTIntegerList || eNewType == ZFTInteger64List)
                SetTypeResetSubType(poDefn, ZFTInteger64List);
            else if (eNewType == ZFTRealList || eNewType == ZFTStringList)
                SetTypeResetSubType(poDefn, eNewType);
            else
                SetJSONString(poDefn);
            break;
        case ZFTReal:
            if (eNewType == ZFTInteger || eNewType == ZFTReal ||
                eNewType == ZFTInteger64)
                break;
            if (eNewType == ZFTIntegerList || eNewType == ZFTRealList ||
                eNewType == ZFTInteger64List)
                SetTypeResetSubType(poDefn, ZFTRealList);
            else if (eNewType == ZFTStringList)
                SetTypeResetSubType(poDefn, ZFTStringList);
            else
                SetJSONString(poDefn);
            break;
        case ZFTString:
            if (eNewType == ZFTStringList && poDefn->GetSubType() == ZFSTNone)
                poDefn->SetType(ZFTStringList);
            break;
        case ZFTIntegerList:
            if (eNewType == ZFTInteger || eNewType == ZFTIntegerList)
                KeepBooleanOnlyForBooleans(poDefn, eNewSubType);
            else if (eNewType == ZFTReal)
                SetTypeResetSubType(poDefn, ZFTRealList);
            else if (eNewType == ZFTInteger64)
                SetTypeResetSubType(poDefn, ZFTInteger64List);
            else if (eNewType == ZFTRealList || eNewType == ZFTStringList ||
                     eNewType == ZFTInteger64List)
                SetTypeResetSubType(poDefn, eNewType);
            else if (!(eNewType == ZFTString && bEmptyArray))
                SetJSONString(poDefn);
            break;
        case ZFTInteger64List:
            if (eNewType == ZFTInteger || eNewType == ZFTIntegerList ||
                eNewType == ZFTInteger64 || eNewType == ZFTInteger64List)
                break;
            if (eNewType == ZFTReal || eNewType == ZFTRealList)
                SetTypeResetSubType(poDefn, ZFTRealList);
            else if (eNewType == ZFTStringList)
                SetTypeResetSubType(poDefn, ZFTStringList);
            else if (!(eNewType == ZFTString && bEmptyArray))
                SetJSONString(poDefn);
            break;
        case ZFTRealList:
            if (eNewType == ZFTInteger || eNewType == ZFTIntegerList ||
                eNewType == ZFTReal || eNewType == ZFTRealList ||
                eNewType == ZFTInteger64 || eNewType == ZFTInteger64List)
                break;
            if (eNewType == ZFTStringList)
                SetTypeResetSubType(poDefn, ZFTStringList);
            else if (!(eNewType == ZFTString && bEmptyArray))
                SetJSONString(poDefn);
            break;
        case ZFTStringList:
            if (eNewType == ZFTString && eNewSubType == ZFSTJSON &&
                !bEmptyArray)
                SetJSONString(poDefn);
            break;
        case ZFTDate:
        case ZFTTime:
        case ZFTDateTime:
        {
            if (eNewType == ZFTString && eNewSubType == ZFSTNone &&
                !bDateAsString)
                eNewType = GeoJSONTextPropertyToFieldType(poVal);
            if (eNewType == eType)
                break;
            if (eType == ZFTDate && eNewType == ZFTDateTime)
                SetTypeResetSubType(poDefn, ZFTDateTime);
            else if (eType == ZFTDateTime && eNewType == ZFTDate)
                poDefn->SetSubType(ZFSTNone);
            else if (eNewType == ZFTString)
            {
                SetTypeResetSubType(poDefn, ZFTString);
                poDefn->SetSubType(eNewSubType);
            }
            else
                SetJSONString(poDefn);
            break;
        }
        default:
            break;
    }
}

}  // namespace

void ZEKGeoJSONReaderAddOrUpdateField(
    std::vector<int> &anCurFieldIndices,
    std::map<std::string, int> &oMapFieldNameToIdx,
    std::vector<std::unique_ptr<ZEKFieldDefn>> &apoFieldDefn,
    const char *pszKey, json_object *poVal, bool bFlattenNestedAttributes,
    char chNestedAttributeSeparator, bool bArrayAsString, bool bDateAsString,
    std::set<int> &aoSetUndeterminedTypeFields)
{
    if (bFlattenNestedAttributes && poVal != nullptr &&
        json_object_get_type(poVal) == json_type_object)
    {
        json_object_iter it;
        it.key = nullptr;
        it.val = nullptr;
        it.entry = nullptr;
        json_object_object_foreachC(poVal, it)
        {
            std::string osName(pszKey);
            if (chNestedAttributeSeparator != 0)
                osName += chNestedAttributeSeparator;
            osName += it.key;
            const bool bNested =
                it.val != nullptr &&
                json_object_get_type(it.val) == json_type_object;
            ZEKGeoJSONReaderAddOrUpdateField(
                anCurFieldIndices, oMapFieldNameToIdx, apoFieldDefn,
                osName.c_str(), it.val, bNested,
                bNested ? chNestedAttributeSeparator : 0, bArrayAsString,
                bDateAsString, aoSetUndeterminedTypeFields);
        }
        return;
    }

    auto oIter = oMapFieldNameToIdx.find(pszKey);
    if (oIter == oMapFieldNameToIdx.end())
    {
        ZEKFieldSubType eSubType;
        ZEKFieldType eType =
            GeoJSONPropertyToFieldType(poVal, eSubType, bArrayAsString);
        auto poDefn = std::make_unique<ZEKFieldDefn>(pszKey, eType);
        poDefn->SetSubType(eSubType);
        if (eSubType == ZFSTBoolean)
            poDefn->SetWidth(1);
        if (poDefn->GetType() == ZFTString && !bDateAsString)
        {
            poDefn->SetType(GeoJSONTextPropertyToFieldType(poVal));
        }
        const int nIdx = static_cast<int>(apoFieldDefn.size());
        apoFieldDefn.emplace_back(std::move(poDefn));
        anCurFieldIndices.push_back(nIdx);
        oMapFieldNameToIdx[pszKey] = nIdx;
        if (poVal == nullptr)
            aoSetUndeterminedTypeFields.insert(nIdx);
        return;
    }

    const int nIdx = oIter->second;
    anCurFieldIndices.push_back(nIdx);
    if (poVal == nullptr)
        return;
    ZEKFieldDefn *poDefn = apoFieldDefn[nIdx].get();
    ZEKFieldSubType eNewSubType;
    const ZEKFieldType eNewType =
        GeoJSONPropertyToFieldType(poVal, eNewSubType, bArrayAsString);
    const bool bEmptyArray = json_object_get_type(poVal) == json_type_array &&
                             json_object_array_length(poVal) == 0;

    auto oUndetermined = aoSetUndeterminedTypeFields.find(nIdx);
    if (oUndetermined != aoSetUndeterminedTypeFields.end())
    {
        poDefn->SetSubType(ZFSTNone);
        poDefn->SetType(eNewType);
        if (poDefn->GetType() == ZFTString && !bDateAsString)
            poDefn->SetType(GeoJSONTextPropertyToFieldType(poVal));
        poDefn->SetSubType(eNewSubType);
        aoSetUndeterminedTypeFields.erase(oUndetermined);
    }
    else
    {
        WidenField(poDefn, eNewType, eNewSubType, bEmptyArray, poVal,
                   bDateAsString);
    }
    poDefn->SetWidth(poDefn->GetSubType() == ZFSTBoolean ? 1 : 0);
}

bool ZEKGeoJSONUpdateLayerGeomType(ZEKLayer *poLayer, bool &bFirstGeom,
                                   ZEKwkbGeometryType eGeomType,
                                   ZEKwkbGeometryType &eLayerGeomType)
{
    if (bFirstGeom)
    {
        eLayerGeomType = eGeomType;
        poLayer->GetLayerDefn()->SetGeomType(eLayerGeomType);
        bFirstGeom = false;
        return true;
    }
    const bool bNewZ = ZEK_GT_HasZ(eGeomType) != 0;
    const bool bLayerZ = ZEK_GT_HasZ(eLayerGeomType) != 0;
    const bool bSameFlat =
        ZEK_GT_Flatten(eGeomType) == ZEK_GT_Flatten(eLayerGeomType);
    if (bNewZ && !bLayerZ && bSameFlat)
    {
        eLayerGeomType = eGeomType;
        poLayer->GetLayerDefn()->SetGeomType(eLayerGeomType);
        return true;
    }
    if (!bNewZ && bLayerZ && bSameFlat)
        return true;
    if (eGeomType == eLayerGeomType)
        return true;
    QOXDebug("GeoJSON", "Detected layer of mixed-geometry type features.");
    poLayer->GetLayerDefn()->SetGeomType(wkbUnknown);
    return false;
}

bool ZEKGeoJSONReader::GenerateFeatureDefn(
    std::map<std::string, int> &oMapFieldNameToIdx,
    std::vector<std::unique_ptr<ZEKFieldDefn>> &apoFieldDefn,
    DirectedAcyclicGraph &dag, ZEKLayer *poLayer, json_object *poObj)
{
    json_object *poObjProps = ZEKGeoJSONFindMemberValue(poObj, "properties");
    int nPrevFieldIdx = -1;

    /* Feature-level id. */
    json_object *poId = ZEKGeoJSONFindMemberValue(poObj, "id");
    if (poId != nullptr)
    {
        auto oIter = oMapFieldNameToIdx.find("id");
        if (oIter != oMapFieldNameToIdx.end())
        {
            nPrevFieldIdx = oIter->second;
            if (bFeatureLevelIdAsAttribute_)
            {
                ZEKFieldDefn *poDefn = apoFieldDefn[nPrevFieldIdx].get();
                if (json_object_get_type(poId) == json_type_int)
                {
                    if (!FitsInt32(json_object_get_int64(poId)) &&
                        poDefn->GetType() == ZFTInteger)
                        poDefn->SetType(ZFTInteger64);
                }
                else
                {
                    poDefn->SetType(ZFTString);
                }
            }
        }
        else
        {
            if (json_object_get_type(poId) == json_type_int)
                bFeatureLevelIdAsFID_ = json_object_get_int64(poId) >= 0;
            const bool bPropsHaveId =
                poObjProps != nullptr &&
                json_object_get_type(poObjProps) == json_type_object &&
                QOX_json_object_object_get(poObjProps, "id") != nullptr;
            if (!bFeatureLevelIdAsFID_ && !bPropsHaveId)
            {
                ZEKFieldType eType = ZFTString;
                if (json_object_get_type(poId) == json_type_int)
                    eType = FitsInt32(json_object_get_int64(poId))
                                ? ZFTInteger
                                : ZFTInteger64;
                const int nIdx = static_cast<int>(apoFieldDefn.size());
                apoFieldDefn.emplace_back(
                    std::make_unique<ZEKFieldDefn>("id", eType));
                oMapFieldNameToIdx["id"] = nIdx;
                dag.addNode(nIdx, "id");
                nPrevFieldIdx = nIdx;
                bFeatureLevelIdAsAttribute_ = true;
            }
        }
    }

    /* 64-bit FID. */
    if (!m_bNeedFID64)
    {
        json_object *poIdExact = QOX_json_object_object_get(poObj, "id");
        if (poIdExact == nullptr && poObjProps != nullptr &&
            json_object_get_type(poObjProps) == json_type_object)
            poIdExact = QOX_json_object_object_get(poObjProps, "id");
        if (poIdExact != nullptr &&
            json_object_get_type(poIdExact) == json_type_int &&
            !FitsInt32(json_object_get_int64(poIdExact)))
        {
            m_bNeedFID64 = true;
            poLayer->SetMetadataItem("ZLMD_FID64", "YES");
        }
    }

    /* Geometry type. */
    if (m_bDetectLayerGeomType)
    {
        json_object *poGeom = QOX_json_object_object_get(poObj, "geometry");
        if (poGeom != nullptr &&
            json_object_get_type(poGeom) == json_type_object)
        {
            std::unique_ptr<ZEKGeometry> poGeometry(
                ZEKGeoJSONReadGeometry(poGeom, nullptr));
            if (poGeometry)
            {
                m_bDetectLayerGeomType = ZEKGeoJSONUpdateLayerGeomType(
                    poLayer, m_bFirstGeometry, poGeometry->getGeometryType(),
                    m_eLayerGeomType);
            }
        }
    }

    const auto AddMember = [&](const char *pszKey, json_object *poVal)
    {
        std::vector<int> anCurFieldIndices;
        ZEKGeoJSONReaderAddOrUpdateField(
            anCurFieldIndices, oMapFieldNameToIdx, apoFieldDefn, pszKey, poVal,
            bFlattenNestedAttributes_, chNestedAttributeSeparator_,
            bArrayAsString_, bDateAsString_, aoSetUndeterminedTypeFields_);
        for (int nIdx : anCurFieldIndices)
        {
            dag.addNode(nIdx, apoFieldDefn[nIdx]->GetNameRef());
            if (nPrevFieldIdx != -1)
                dag.addEdge(nPrevFieldIdx, nIdx);
            nPrevFieldIdx = nIdx;
        }
    };

    if (poObjProps != nullptr &&
        json_object_get_type(poObjProps) == json_type_object)
    {
        if (bIsGeocouchSpatiallistFormat_)
        {
            poObjProps = QOX_json_object_object_get(poObjProps, "properties");
            if (poObjProps == nullptr ||
                json_object_get_type(poObjProps) != json_type_object)
                return true;
        }

        json_object_iter it;
        it.key = nullptr;
        it.val = nullptr;
        it.entry = nullptr;
        json_object_object_foreachC(poObjProps, it)
        {
            if (!bIsGeocouchSpatiallistFormat_ &&
                oMapFieldNameToIdx.find(it.key) == oMapFieldNameToIdx.end())
            {
                /* A GeoCouch spatial list: "_id", "_rev", "type":"Feature"
                 * then the real "properties" object. */
                if (strcmp(it.key, "_id") == 0)
                    bFoundGeocouchId_ = true;
                else if (bFoundGeocouchId_ && strcmp(it.key, "_rev") == 0)
                    bFoundRev_ = true;
                else if (bFoundRev_ && strcmp(it.key, "type") == 0 &&
                         it.val != nullptr &&
                         json_object_get_type(it.val) == json_type_string &&
                         strcmp(json_object_get_string(it.val), "Feature") ==
                             0)
                    bFoundTypeFeature_ = true;
                else if (bFoundTypeFeature_ &&
                         strcmp(it.key, "properties") == 0 &&
                         it.val != nullptr &&
                         json_object_get_type(it.val) == json_type_object)
                {
                    if (bFlattenGeocouchSpatiallistFormat_ < 0)
                        bFlattenGeocouchSpatiallistFormat_ = QOXTestBool(
                            QOXGetConfigOption("GEOJSON_FLATTEN_GEOCOUCH",
                                               "TRUE"));
                    if (bFlattenGeocouchSpatiallistFormat_)
                    {
                        /* The field "type" goes only when it is the last
                         * one, so that every index held by the map and the
                         * graph stays valid. */
                        auto oTypeIter = oMapFieldNameToIdx.find("type");
                        if (oTypeIter != oMapFieldNameToIdx.end() &&
                            oTypeIter->second + 1 ==
                                static_cast<int>(apoFieldDefn.size()))
                        {
                            const int nTypeIdx = oTypeIter->second;
                            apoFieldDefn.pop_back();
                            oMapFieldNameToIdx.erase(oTypeIter);
                            aoSetUndeterminedTypeFields_.erase(nTypeIdx);
                            dag.removeNode(nTypeIdx);
                        }
                        bIsGeocouchSpatiallistFormat_ = true;
                        return GenerateFeatureDefn(oMapFieldNameToIdx,
                                                   apoFieldDefn, dag, poLayer,
                                                   poObj);
                    }
                }
            }
            AddMember(it.key, it.val);
        }
        return true;
    }

    ZEKGeoJSONMember sProps;
    const bool bHasProps =
        ZEKGeoJSONFindMemberByName(poObj, "properties", &sProps);
    const bool bPropsNullOrEmptyArray =
        bHasProps && (sProps.poVal == nullptr ||
                      (json_object_get_type(sProps.poVal) == json_type_array &&
                       json_object_array_length(sProps.poVal) == 0));
    if (!bHasProps || !bPropsNullOrEmptyArray)
    {
        if (poObj == nullptr || json_object_get_type(poObj) != json_type_object)
            return false;
        json_object_iter it;
        it.key = nullptr;
        it.val = nullptr;
        it.entry = nullptr;
        json_object_object_foreachC(poObj, it)
        {
            if (strcmp(it.key, "type") != 0 && strcmp(it.key, "geometry") != 0 &&
                strcmp(it.key, "centroid") != 0 &&
                strcmp(it.key, "bbox") != 0 && strcmp(it.key, "center") != 0 &&
                oMapFieldNameToIdx.find(it.key) == oMapFieldNameToIdx.end())
            {
                AddMember(it.key, it.val);
            }
        }
        return true;
    }
    return true;
}

bool ZEKGeoJSONReader::ScanDocumentSchema(ZEKGeoJSONLayer *poLayer,
                                          json_object *poObj)
{
    if (bAttributesSkip_)
        return true;

    std::map<std::string, int> oMapFieldNameToIdx;
    std::vector<std::unique_ptr<ZEKFieldDefn>> apoFieldDefn;
    DirectedAcyclicGraph dag;

    bool bSuccess = true;
    const GeoJSONObjectType eType = ZEKGeoJSONGetType(poObj);
    if (eType == GeoJSONObjectType::Feature)
    {
        bSuccess = GenerateFeatureDefn(oMapFieldNameToIdx, apoFieldDefn, dag,
                                       poLayer, poObj);
    }
    else if (eType == GeoJSONObjectType::FeatureCollection)
    {
        json_object *poFeatures = ZEKGeoJSONFindMemberValue(poObj, "features");
        if (poFeatures != nullptr &&
            json_object_get_type(poFeatures) == json_type_array)
        {
            const auto nFeatures = json_object_array_length(poFeatures);
            for (size_t i = 0; i < nFeatures; ++i)
            {
                json_object *poFeature =
                    json_object_array_get_idx(poFeatures, i);
                if (!GenerateFeatureDefn(oMapFieldNameToIdx, apoFieldDefn, dag,
                                         poLayer, poFeature))
                {
                    QOXDebug("GeoJSON", "Create feature schema failure.");
                    bSuccess = false;
                }
            }
        }
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid FeatureCollection object. "
                     "Missing 'features' member.");
            bSuccess = false;
        }
    }

    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    for (int nIdx : dag.getTopologicalOrdering())
        poDefn->AddFieldDefn(apoFieldDefn[nIdx].get());

    std::string osFIDColumn;
    FinalizeFIDColumn(poLayer, osFIDColumn);
    if (!osFIDColumn.empty())
        poLayer->SetFIDColumnName(osFIDColumn.c_str());
    return bSuccess;
}

void ZEKGeoJSONReader::FinalizeFIDColumn(ZEKLayer *poLayer,
                                         std::string &osFIDColumn)
{
    osFIDColumn.clear();
    if (bFeatureLevelIdAsFID_)
        return;
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    const int nIdx = poDefn->GetFieldIndexCaseSensitive("id");
    if (nIdx >= 0)
    {
        const ZEKFieldType eType = poDefn->GetFieldDefn(nIdx)->GetType();
        if (eType == ZFTInteger || eType == ZFTInteger64)
            osFIDColumn = "id";
    }
}
