/*
 * zekgeojsonreader.cpp: translation of GeoJSON Feature objects into
 * features of a scanned layer, and the whole-document road: one parsed
 * value becomes the layers of a FeatureCollection, a single Feature, a bare
 * geometry, or of a plain object whose members are such objects.
 */
#include "zekgeojson.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <json-c/json.h>

#include <cstring>
#include <vector>

namespace
{

constexpr const char *GEOJSON_MEDIA_TYPE = "application/vnd.geo+json";

/* The WGS 84 of documents without "crs", latitude first as EPSG has it;
 * the data axis order is set to the traditional one separately. */
constexpr const char *WGS84_LATLONG_WKT =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
    "84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY["
    "\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]"
    "],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
    "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\","
    "\"4326\"]]";

bool IsObject(json_object *poObj)
{
    return poObj != nullptr && json_object_get_type(poObj) == json_type_object;
}

/* The text of a value: a string as it is, anything else as JSON text. */
const char *ValueText(json_object *poVal)
{
    return json_object_get_string(poVal);
}

}  // namespace

void ZEKGeoJSONFillDefaultSRS(ZEKSpatialReference *poSRS,
                              ZEKwkbGeometryType eGeomType)
{
    if (ZEK_GT_HasZ(eGeomType))
        poSRS->importFromEPSG(4979);
    else
        poSRS->SetFromUserInput(WGS84_LATLONG_WKT);
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
}

ZEKErrorCode ZEKGeoJSONReader::Parse(const char *pszText)
{
    if (pszText == nullptr)
        return ZEKERR_NONE;
    if (static_cast<unsigned char>(pszText[0]) == 0xEF &&
        static_cast<unsigned char>(pszText[1]) == 0xBB &&
        static_cast<unsigned char>(pszText[2]) == 0xBF)
    {
        QOXDebug("GeoJSON", "Skip UTF-8 BOM");
        pszText += 3;
    }
    if (poGJObject_ != nullptr)
    {
        json_object_put(poGJObject_);
        poGJObject_ = nullptr;
    }
    if (!ZEKJSonParse(pszText, &poGJObject_, true))
        return ZEKERR_CORRUPT_DATA;
    return ZEKERR_NONE;
}

void ZEKGeoJSONReader::ReadLayers(ZEKGeoJSONDataSource *poDS)
{
    if (poGJObject_ == nullptr)
    {
        QOXDebug("GeoJSON",
                 "Missing parsed GeoJSON data. Forgot to call Parse()?");
        return;
    }
    ReadLayer(poDS, nullptr, poGJObject_);
}

void ZEKGeoJSONReader::ReadLayer(ZEKGeoJSONDataSource *poDS,
                                 const char *pszName, json_object *poObj)
{
    const GeoJSONObjectType eType = ZEKGeoJSONGetType(poObj);
    if (eType == GeoJSONObjectType::Unknown)
    {
        if (IsObject(poObj))
        {
            json_object_iter it;
            it.key = nullptr;
            it.val = nullptr;
            it.entry = nullptr;
            json_object_object_foreachC(poObj, it)
            {
                if (ZEKGeoJSONGetType(it.val) != GeoJSONObjectType::Unknown)
                    ReadLayer(poDS, it.key, it.val);
            }
        }
        return;
    }

    QOXErrorReset();

    std::string osName;
    if (pszName != nullptr)
        osName = pszName;
    else
    {
        json_object *poName = eType == GeoJSONObjectType::FeatureCollection
                                  ? QOX_json_object_object_get(poObj, "name")
                                  : nullptr;
        if (poName != nullptr &&
            json_object_get_type(poName) == json_type_string)
            osName = json_object_get_string(poName);
        else
        {
            const char *pszDesc = poDS->GetDescription();
            if (strchr(pszDesc, '?') || strchr(pszDesc, '{'))
                osName = ZEKGeoJSONLayer::DefaultName;
            else
                osName = QOXGetBasename(pszDesc);
        }
    }

    auto poLayer = std::make_unique<ZEKGeoJSONLayer>(
        osName.c_str(), nullptr, wkbUnknown, poDS, nullptr);

    ZEKSpatialReference *poSRS = ZEKGeoJSONReadCRS(poObj);
    const bool bDefaultSRS = poSRS == nullptr;
    if (bDefaultSRS)
        poSRS = new ZEKSpatialReference();
    if (poLayer->GetLayerDefn()->GetGeomFieldCount() > 0)
        poLayer->GetLayerDefn()->GetGeomFieldDefn(0)->SetSpatialRef(poSRS);

    if (!ScanDocumentSchema(poLayer.get(), poObj))
    {
        QOXError(QE_Failure, QOXE_Generic, "Layer schema generation failed.");
        poSRS->Release();
        return;
    }

    if (eType == GeoJSONObjectType::FeatureCollection)
    {
        json_object *poDesc = QOX_json_object_object_get(poObj, "description");
        if (poDesc != nullptr &&
            json_object_get_type(poDesc) == json_type_string)
            poLayer->SetMetadataItem("DESCRIPTION",
                                     json_object_get_string(poDesc));
        ReadFeatureCollection(poLayer.get(), poObj);
    }
    else if (eType == GeoJSONObjectType::Feature)
    {
        std::unique_ptr<ZEKFeature> poFeature(
            ReadFeature(poLayer.get(), poObj, nullptr));
        if (poFeature)
            poLayer->StoreReadFeature(poFeature.get());
    }
    else
    {
        ZEKGeometry *poGeometry = ReadGeometry(poObj, poLayer->GetSpatialRef());
        if (poGeometry == nullptr)
        {
            QOXDebug("GeoJSON", "Translation of single geometry failed.");
            poSRS->Release();
            return;
        }
        ZEKFeature oFeature(poLayer->GetLayerDefn());
        oFeature.SetGeometryDirectly(poGeometry);
        poLayer->StoreReadFeature(&oFeature);
    }

    if (QOXGetLastErrorType() != QE_Warning)
        QOXErrorReset();
    poLayer->ResolveGeometryType();

    if (bDefaultSRS && poLayer->GetGeomType() != wkbNone)
        ZEKGeoJSONFillDefaultSRS(poSRS, poLayer->GetGeomType());
    poSRS->Release();
    poDS->AttachLayer(poLayer.release());
}

void ZEKGeoJSONReader::ReadFeatureCollection(ZEKGeoJSONLayer *poLayer,
                                             json_object *poObj)
{
    json_object *poFeatures = ZEKGeoJSONFindMemberValue(poObj, "features");
    if (poFeatures == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid FeatureCollection object. "
                 "Missing 'features' member.");
        return;
    }
    if (json_object_get_type(poFeatures) == json_type_array)
    {
        const auto nFeatures = json_object_array_length(poFeatures);
        for (size_t i = 0; i < nFeatures; ++i)
        {
            json_object *poFeatObj = json_object_array_get_idx(poFeatures, i);
            std::unique_ptr<ZEKFeature> poFeature(
                ReadFeature(poLayer, poFeatObj, nullptr));
            if (poFeature)
                poLayer->StoreReadFeature(poFeature.get());
        }
    }

    if (bStoreNativeData_)
    {
        std::string osNative("{ ");
        bool bFirst = true;
        json_object_iter it;
        it.key = nullptr;
        it.val = nullptr;
        it.entry = nullptr;
        json_object_object_foreachC(poObj, it)
        {
            if (strcmp(it.key, "type") == 0 || strcmp(it.key, "features") == 0)
                continue;
            if (!bFirst)
                osNative += ", ";
            bFirst = false;
            json_object *poKey = json_object_new_string(it.key);
            osNative += json_object_to_json_string(poKey);
            json_object_put(poKey);
            osNative += ": ";
            osNative += json_object_to_json_string(it.val);
        }
        osNative += " }";
        osNative = "NATIVE_DATA=" + osNative;
        const char *apszMD[] = {osNative.c_str(),
                                "NATIVE_MEDIA_TYPE=application/vnd.geo+json",
                                nullptr};
        poLayer->SetMetadata(apszMD, "NATIVE_DATA");
    }
}

ZEKFeature *ZEKGeoJSONReader::ReadFeature(ZEKLayer *poLayer,
                                          json_object *poObj,
                                          const char *pszSerializedObj)
{
    auto poFeature = std::make_unique<ZEKFeature>(poLayer->GetLayerDefn());

    if (bStoreNativeData_)
    {
        poFeature->SetNativeData(pszSerializedObj
                                     ? pszSerializedObj
                                     : json_object_to_json_string(poObj));
        poFeature->SetNativeMediaType(GEOJSON_MEDIA_TYPE);
    }

    /* Members of something that is not an object are never read. */
    if (!IsObject(poObj))
        return poFeature.release();

    ZEKFeatureDefn *poDefn = poFeature->GetDefnRef();
    json_object *poObjProps = ZEKGeoJSONFindMemberValue(poObj, "properties");
    if (!bAttributesSkip_)
    {
        if (IsObject(poObjProps))
        {
            if (bIsGeocouchSpatiallistFormat_)
            {
                for (const char *pszKey : {"_id", "_rev"})
                {
                    json_object *poVal =
                        QOX_json_object_object_get(poObjProps, pszKey);
                    const int nIdx = poDefn->GetFieldIndex(pszKey);
                    if (poVal != nullptr &&
                        json_object_get_type(poVal) == json_type_string &&
                        nIdx >= 0)
                        poFeature->SetField(nIdx,
                                            json_object_get_string(poVal));
                }
                poObjProps = QOX_json_object_object_get(poObjProps, "properties");
                if (!IsObject(poObjProps))
                    return poFeature.release();
            }
            json_object_iter it;
            it.key = nullptr;
            it.val = nullptr;
            it.entry = nullptr;
            json_object_object_foreachC(poObjProps, it)
            {
                const int nField = poDefn->GetFieldIndexCaseSensitive(it.key);
                if (nField >= 0 ||
                    (bFlattenNestedAttributes_ && IsObject(it.val)))
                {
                    ZEKGeoJSONReaderSetField(
                        poLayer, poFeature.get(), nField, it.key, it.val,
                        bFlattenNestedAttributes_, chNestedAttributeSeparator_);
                }
                else
                {
                    QOXDebug("GeoJSON", "Cannot find field %s", it.key);
                }
            }
        }
        else if (poObjProps == nullptr)
        {
            json_object_iter it;
            it.key = nullptr;
            it.val = nullptr;
            it.entry = nullptr;
            json_object_object_foreachC(poObj, it)
            {
                const int nField = poDefn->GetFieldIndexCaseSensitive(it.key);
                if (nField < 0)
                    continue;
                if (it.val == nullptr)
                    poFeature->SetFieldNull(nField);
                else
                    poFeature->SetField(nField, ValueText(it.val));
            }
        }
    }

    json_object *poId = ZEKGeoJSONFindMemberValue(poObj, "id");
    if (poId != nullptr)
    {
        if (bFeatureLevelIdAsFID_)
        {
            poFeature->SetFID(json_object_get_int64(poId));
        }
        else
        {
            const int nIdx = poDefn->GetFieldIndexCaseSensitive("id");
            if (nIdx >= 0 && !poFeature->IsFieldSet(nIdx))
                poFeature->SetField(nIdx, ValueText(poId));
        }
    }

    /* The first null "geometry" member ends the search; otherwise the
     * last one wins. */
    json_object *poGeomObj = nullptr;
    bool bHasGeometryMember = false;
    {
        json_object_iter it;
        it.key = nullptr;
        it.val = nullptr;
        it.entry = nullptr;
        json_object_object_foreachC(poObj, it)
        {
            if (EQUAL(it.key, "geometry"))
            {
                bHasGeometryMember = true;
                if (it.val == nullptr)
                    return poFeature.release();
                poGeomObj = it.val;
            }
        }
    }
    if (poGeomObj != nullptr)
    {
        ZEKGeometry *poGeometry =
            ReadGeometry(poGeomObj, poLayer->GetSpatialRef());
        if (poGeometry)
            poFeature->SetGeometryDirectly(poGeometry);
    }
    else if (!bHasGeometryMember)
    {
        static bool bWarned = false;
        if (!bWarned)
        {
            bWarned = true;
            QOXDebug("GeoJSON",
                     "Non conformant Feature object. Missing 'geometry' member.");
        }
    }
    return poFeature.release();
}

ZEKGeometry *ZEKGeoJSONReader::ReadGeometry(json_object *poObj,
                                            const ZEKSpatialReference *poLayerSRS)
{
    ZEKGeometry *poGeometry = ZEKGeoJSONReadGeometry(poObj, poLayerSRS);
    if (poGeometry != nullptr && !bGeometryPreserve_ &&
        poGeometry->getGeometryType() != wkbGeometryCollection)
    {
        auto poColl = new ZEKGeometryCollection();
        poColl->addGeometryDirectly(poGeometry);
        return poColl;
    }
    return poGeometry;
}

/* ------------------------------------------------------------------------ */
/*      Property values                                                     */
/* ------------------------------------------------------------------------ */

void ZEKGeoJSONReaderSetField(ZEKLayer *poLayer, ZEKFeature *poFeature,
                              int nField, const char *pszAttrPrefix,
                              json_object *poVal, bool bFlattenNestedAttributes,
                              char chNestedAttributeSeparator)
{
    if (bFlattenNestedAttributes && IsObject(poVal))
    {
        ZEKGeoJSONReaderSetNestedFields(poLayer, poFeature, pszAttrPrefix,
                                        chNestedAttributeSeparator, poVal);
        return;
    }
    if (nField < 0)
        return;
    if (poVal == nullptr)
    {
        poFeature->SetFieldNull(nField);
        return;
    }

    const ZEKFieldDefn *poFieldDefn = poFeature->GetFieldDefnRef(nField);
    const ZEKFieldType eType = poFieldDefn->GetType();
    const json_type eJSONType = json_object_get_type(poVal);
    const bool bArray = eJSONType == json_type_array;
    const bool bIntOrBool =
        eJSONType == json_type_int || eJSONType == json_type_boolean;
    const auto SetFID = [&]()
    {
        if (EQUAL(poFieldDefn->GetNameRef(), poLayer->GetFIDColumn()))
            poFeature->SetFID(poFeature->GetFieldAsInteger64(nField));
    };

    switch (eType)
    {
        case ZFTInteger:
            poFeature->SetField(nField, json_object_get_int(poVal));
            SetFID();
            break;
        case ZFTInteger64:
            poFeature->SetField(
                nField, static_cast<int64_t>(json_object_get_int64(poVal)));
            SetFID();
            break;
        case ZFTReal:
            poFeature->SetField(nField, json_object_get_double(poVal));
            break;
        case ZFTIntegerList:
            if (bArray)
            {
                const auto nLength = json_object_array_length(poVal);
                std::vector<int> anVal(nLength);
                for (size_t i = 0; i < nLength; ++i)
                    anVal[i] =
                        json_object_get_int(json_object_array_get_idx(poVal, i));
                poFeature->SetField(nField, static_cast<int>(nLength),
                                    anVal.data());
            }
            else if (bIntOrBool)
            {
                const int nVal = json_object_get_int(poVal);
                poFeature->SetField(nField, 1, &nVal);
            }
            break;
        case ZFTInteger64List:
            if (bArray)
            {
                const auto nLength = json_object_array_length(poVal);
                std::vector<int64_t> anVal(nLength);
                for (size_t i = 0; i < nLength; ++i)
                    anVal[i] = json_object_get_int64(
                        json_object_array_get_idx(poVal, i));
                poFeature->SetField(nField, static_cast<int>(nLength),
                                    anVal.data());
            }
            else if (bIntOrBool)
            {
                const int64_t nVal = json_object_get_int64(poVal);
                poFeature->SetField(nField, 1, &nVal);
            }
            break;
        case ZFTRealList:
            if (bArray)
            {
                const auto nLength = json_object_array_length(poVal);
                std::vector<double> adfVal(nLength);
                for (size_t i = 0; i < nLength; ++i)
                    adfVal[i] = json_object_get_double(
                        json_object_array_get_idx(poVal, i));
                poFeature->SetField(nField, static_cast<int>(nLength),
                                    adfVal.data());
            }
            else if (bIntOrBool || eJSONType == json_type_double)
            {
                const double dfVal = json_object_get_double(poVal);
                poFeature->SetField(nField, 1, &dfVal);
            }
            break;
        case ZFTStringList:
            if (bArray)
            {
                const auto nLength = json_object_array_length(poVal);
                std::vector<const char *> apszVal;
                for (size_t i = 0; i < nLength; ++i)
                {
                    json_object *poRow = json_object_array_get_idx(poVal, i);
                    if (poRow == nullptr)
                        break;
                    apszVal.push_back(json_object_get_string(poRow));
                }
                apszVal.push_back(nullptr);
                poFeature->SetField(nField, apszVal.data());
            }
            else
            {
                poFeature->SetField(nField, ValueText(poVal));
            }
            break;
        default:
            poFeature->SetField(nField, ValueText(poVal));
            break;
    }
}

void ZEKGeoJSONReaderSetNestedFields(ZEKLayer *poLayer, ZEKFeature *poFeature,
                                     const char *pszAttrPrefix,
                                     char chSeparator, json_object *poVal)
{
    json_object_iter it;
    it.key = nullptr;
    it.val = nullptr;
    it.entry = nullptr;
    json_object_object_foreachC(poVal, it)
    {
        std::string osName(pszAttrPrefix);
        if (chSeparator != 0)
            osName += chSeparator;
        osName += it.key;
        if (IsObject(it.val))
        {
            ZEKGeoJSONReaderSetNestedFields(poLayer, poFeature, osName.c_str(),
                                            chSeparator, it.val);
        }
        else
        {
            ZEKGeoJSONReaderSetField(
                poLayer, poFeature,
                poFeature->GetDefnRef()->GetFieldIndexCaseSensitive(
                    osName.c_str()),
                osName.c_str(), it.val, false, 0);
        }
    }
}
