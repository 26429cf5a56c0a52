/*
 * zekesrijsonreader.cpp: the reader of ESRI JSON feature sets (the answers
 * of the ESRI REST query interface): "fields", "features" with
 * "attributes" and geometries made of "x"/"y", "paths", "rings" or
 * "points", and the "spatialReference" of the set. The features land in one
 * memory-backed layer of the JSON family's data source.
 */
#include "zekgeojson.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_flat_p.h"
#include "zek_api.h"
#include "zek_srs_api.h"

#include <json-c/json.h>

#include <climits>
#include <cstring>

namespace
{

bool IsObject(json_object *poObj)
{
    return poObj != nullptr && json_object_get_type(poObj) == json_type_object;
}

bool IsArray(json_object *poObj)
{
    return poObj != nullptr && json_object_get_type(poObj) == json_type_array;
}

bool IsNumber(json_object *poObj)
{
    return poObj != nullptr &&
           (json_object_get_type(poObj) == json_type_double ||
            json_object_get_type(poObj) == json_type_int);
}

/* One coordinate of a position; reports a value that is not a number. */
bool ReadOrdinate(json_object *poVal, const char *pszAxis, double &dfOut)
{
    if (IsNumber(poVal))
    {
        dfOut = json_object_get_double(poVal);
        return true;
    }
    QOXError(QE_Failure, QOXE_Generic,
             "Invalid '%s' coordinate. Type is not double or integer for '%s'.",
             pszAxis, poVal ? json_object_to_json_string(poVal) : "null");
    return false;
}

/* Whether a 3-number position carries M rather than Z. The geometry's own
 * "hasM" wins; a geometry without one follows the feature set's. */
bool HasM(json_object *poGeom, json_object *poRoot)
{
    for (json_object *poObj : {poGeom, poRoot})
    {
        if (!IsObject(poObj))
            continue;
        json_object *poHasM = ZEKGeoJSONFindMemberValue(poObj, "hasM");
        if (poHasM != nullptr &&
            json_object_get_type(poHasM) == json_type_boolean)
            return json_object_get_boolean(poHasM) != 0;
    }
    return false;
}

struct ESRIPosition
{
    double x = 0, y = 0, z = 0, m = 0;
    bool bHasZ = false;
    bool bHasM = false;
};

bool ReadPosition(json_object *poPos, bool bHasM, ESRIPosition &sPos)
{
    if (poPos == nullptr)
    {
        QOXDebug("ESRIJSON",
                 "ZEKESRIJSONReaderParseXYZMArray: got null object.");
        return false;
    }
    if (!IsArray(poPos))
    {
        QOXDebug("ESRIJSON",
                 "ZEKESRIJSONReaderParseXYZMArray: got non-array object.");
        return false;
    }
    const auto nLen = json_object_array_length(poPos);
    if (nLen < 2 || nLen > 4)
    {
        QOXDebug("ESRIJSON", "ZEKESRIJSONReaderParseXYZMArray: got an "
                             "unexpected array object.");
        return false;
    }
    double adf[4] = {0, 0, 0, 0};
    static const char *const apszAxis[4] = {"x", "y", "z", "m"};
    for (size_t i = 0; i < nLen; ++i)
    {
        json_object *poVal = json_object_array_get_idx(poPos, i);
        if (poVal == nullptr)
        {
            QOXDebug("ESRIJSON",
                     "ZEKESRIJSONReaderParseXYZMArray: got null object.");
            return false;
        }
        const char *pszAxis = apszAxis[i];
        if (i == 2 && nLen == 3 && bHasM)
            pszAxis = "m";
        if (!ReadOrdinate(poVal, pszAxis, adf[i]))
            return false;
    }
    sPos = ESRIPosition();
    sPos.x = adf[0];
    sPos.y = adf[1];
    if (nLen == 3)
    {
        if (bHasM)
        {
            sPos.bHasM = true;
            sPos.m = adf[2];
        }
        else
        {
            sPos.bHasZ = true;
            sPos.z = adf[2];
        }
    }
    else if (nLen == 4)
    {
        sPos.bHasZ = true;
        sPos.bHasM = true;
        sPos.z = adf[2];
        sPos.m = adf[3];
    }
    return true;
}

void AddVertex(ZEKSimpleCurve *poCurve, const ESRIPosition &sPos)
{
    if (sPos.bHasZ && sPos.bHasM)
        poCurve->addPoint(sPos.x, sPos.y, sPos.z, sPos.m);
    else if (sPos.bHasZ)
        poCurve->addPoint(sPos.x, sPos.y, sPos.z);
    else if (sPos.bHasM)
        poCurve->addPointM(sPos.x, sPos.y, sPos.m);
    else
        poCurve->addPoint(sPos.x, sPos.y);
}

/* Fills the curve with every position of the array; false on any fault. */
bool ReadPositions(json_object *poArray, bool bHasM, ZEKSimpleCurve *poCurve)
{
    const auto nLen = json_object_array_length(poArray);
    for (size_t i = 0; i < nLen; ++i)
    {
        ESRIPosition sPos;
        if (!ReadPosition(json_object_array_get_idx(poArray, i), bHasM, sPos))
            return false;
        AddVertex(poCurve, sPos);
    }
    return true;
}

ZEKGeometry *ReadESRIPoint(json_object *poObj)
{
    double x = 0, y = 0;
    bool bOK = true;
    for (const char *pszAxis : {"x", "y"})
    {
        json_object *poVal = ZEKGeoJSONFindMemberValue(poObj, pszAxis);
        if (poVal == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid Point object. Missing '%s' member.", pszAxis);
            return nullptr;
        }
        if (!ReadOrdinate(poVal, pszAxis, pszAxis[0] == 'x' ? x : y))
            bOK = false;
    }
    if (!bOK)
        return nullptr;
    json_object *poZ = ZEKGeoJSONFindMemberValue(poObj, "z");
    if (poZ == nullptr)
        return new ZEKPoint(x, y);
    double z = 0;
    if (!ReadOrdinate(poZ, "z", z))
        return nullptr;
    return new ZEKPoint(x, y, z);
}

/* The member must exist and be an array; reports which fault it is. */
json_object *GetArrayMember(json_object *poObj, const char *pszMember,
                            const char *pszKind)
{
    json_object *poArray = ZEKGeoJSONFindMemberValue(poObj, pszMember);
    if (poArray == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid %s object. Missing '%s' member.", pszKind, pszMember);
        return nullptr;
    }
    if (!IsArray(poArray))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid %s object. Invalid '%s' member.", pszKind, pszMember);
        return nullptr;
    }
    return poArray;
}

ZEKGeometry *ReadESRIPolyline(json_object *poObj, json_object *poRoot)
{
    json_object *poPaths = GetArrayMember(poObj, "paths", "LineString");
    if (poPaths == nullptr)
        return nullptr;
    const bool bHasM = HasM(poObj, poRoot);
    const auto nPaths = json_object_array_length(poPaths);
    if (nPaths == 0)
        return new ZEKLineString();
    auto poMulti = std::make_unique<ZEKMultiLineString>();
    for (size_t i = 0; i < nPaths; ++i)
    {
        json_object *poPath = json_object_array_get_idx(poPaths, i);
        if (!IsArray(poPath))
        {
            QOXDebug("ESRIJSON", "LineString: got non-array object.");
            return nullptr;
        }
        auto poLine = std::make_unique<ZEKLineString>();
        if (!ReadPositions(poPath, bHasM, poLine.get()))
            return nullptr;
        if (nPaths == 1)
            return poLine.release();
        poMulti->addGeometryDirectly(poLine.release());
    }
    return poMulti.release();
}

ZEKGeometry *ReadESRIPolygon(json_object *poObj, json_object *poRoot)
{
    json_object *poRings = GetArrayMember(poObj, "rings", "Polygon");
    if (poRings == nullptr)
        return nullptr;
    const bool bHasM = HasM(poObj, poRoot);
    const auto nRings = json_object_array_length(poRings);
    if (nRings == 0)
        return new ZEKPolygon();
    std::vector<std::unique_ptr<ZEKGeometry>> apoPolygons;
    for (size_t i = 0; i < nRings; ++i)
    {
        json_object *poRing = json_object_array_get_idx(poRings, i);
        if (!IsArray(poRing))
        {
            QOXDebug("ESRIJSON", "Polygon: got non-array object.");
            return nullptr;
        }
        auto poLR = std::make_unique<ZEKLinearRing>();
        if (!ReadPositions(poRing, bHasM, poLR.get()))
            return nullptr;
        auto poPoly = std::make_unique<ZEKPolygon>();
        poPoly->addRingDirectly(poLR.release());
        apoPolygons.emplace_back(std::move(poPoly));
    }
    std::vector<ZEKGeometry *> apoRaw;
    for (auto &poGeom : apoPolygons)
        apoRaw.push_back(poGeom.release());
    return ZEKGeometryFactory::organizePolygons(
        apoRaw.data(), static_cast<int>(apoRaw.size()), nullptr, nullptr);
}

ZEKGeometry *ReadESRIMultiPoint(json_object *poObj, json_object *poRoot)
{
    json_object *poPoints = GetArrayMember(poObj, "points", "MultiPoint");
    if (poPoints == nullptr)
        return nullptr;
    const bool bHasM = HasM(poObj, poRoot);
    auto poMulti = std::make_unique<ZEKMultiPoint>();
    const auto nPoints = json_object_array_length(poPoints);
    for (size_t i = 0; i < nPoints; ++i)
    {
        ESRIPosition sPos;
        if (!ReadPosition(json_object_array_get_idx(poPoints, i), bHasM, sPos))
            return nullptr;
        ZEKPoint *poPoint = nullptr;
        if (sPos.bHasZ && sPos.bHasM)
            poPoint = new ZEKPoint(sPos.x, sPos.y, sPos.z, sPos.m);
        else if (sPos.bHasZ)
            poPoint = new ZEKPoint(sPos.x, sPos.y, sPos.z);
        else
        {
            poPoint = new ZEKPoint(sPos.x, sPos.y);
            if (sPos.bHasM)
                poPoint->setM(sPos.m);
        }
        poMulti->addGeometryDirectly(poPoint);
    }
    return poMulti.release();
}

ZEKGeometry *ReadESRIGeometry(json_object *poObj, json_object *poRoot)
{
    if (!IsObject(poObj))
        return nullptr;
    if (ZEKGeoJSONFindMemberByName(poObj, "x", nullptr))
        return ReadESRIPoint(poObj);
    if (ZEKGeoJSONFindMemberByName(poObj, "paths", nullptr))
        return ReadESRIPolyline(poObj, poRoot);
    if (ZEKGeoJSONFindMemberByName(poObj, "rings", nullptr))
        return ReadESRIPolygon(poObj, poRoot);
    if (ZEKGeoJSONFindMemberByName(poObj, "points", nullptr))
        return ReadESRIMultiPoint(poObj, poRoot);
    return nullptr;
}

ZEKFieldType MapFieldType(const char *pszType)
{
    if (EQUAL(pszType, "esriFieldTypeOID") ||
        EQUAL(pszType, "esriFieldTypeSmallInteger") ||
        EQUAL(pszType, "esriFieldTypeInteger"))
        return ZFTInteger;
    if (EQUAL(pszType, "esriFieldTypeDouble"))
        return ZFTReal;
    return ZFTString;
}

ZEKwkbGeometryType MapGeometryType(const char *pszType)
{
    if (EQUAL(pszType, "esriGeometryPoint"))
        return wkbPoint;
    if (EQUAL(pszType, "esriGeometryPolyline"))
        return wkbLineString;
    if (EQUAL(pszType, "esriGeometryPolygon"))
        return wkbPolygon;
    if (EQUAL(pszType, "esriGeometryMultiPoint"))
        return wkbMultiPoint;
    return wkbUnknown;
}

}  // namespace

ZEKGeometry *ZEKESRIJSONReadGeometry(json_object *poObj)
{
    return ReadESRIGeometry(poObj, nullptr);
}

ZEKSpatialReference *ZEKESRIJSONReadSpatialReference(json_object *poRoot)
{
    json_object *poSR = ZEKGeoJSONFindMemberValue(poRoot, "spatialReference");
    if (!IsObject(poSR))
        return nullptr;

    json_object *poWKID = ZEKGeoJSONFindMemberValue(poSR, "latestWkid");
    if (poWKID == nullptr)
        poWKID = ZEKGeoJSONFindMemberValue(poSR, "wkid");
    if (poWKID != nullptr)
    {
        auto poSRS = new ZEKSpatialReference();
        poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        if (poSRS->importFromEPSG(json_object_get_int(poWKID)) != ZEKERR_NONE)
        {
            poSRS->Release();
            return nullptr;
        }
        return poSRS;
    }

    json_object *poWKT = ZEKGeoJSONFindMemberValue(poSR, "wkt");
    if (poWKT == nullptr)
        return nullptr;
    auto poSRS = new ZEKSpatialReference();
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (poSRS->importFromWkt(json_object_get_string(poWKT)) != ZEKERR_NONE)
    {
        poSRS->Release();
        return nullptr;
    }
    int nEntries = 0;
    int *panConfidence = nullptr;
    ZEKSpatialReferenceH *pahSRS =
        poSRS->FindMatches(nullptr, &nEntries, &panConfidence);
    if (nEntries == 1 && panConfidence[0] >= 70)
    {
        ZEKSpatialReference *poMatch =
            ZEKSpatialReference::FromHandle(pahSRS[0])->Clone();
        poMatch->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        poSRS->Release();
        poSRS = poMatch;
    }
    ZSRFreeSRSArray(pahSRS);
    VUQFree(panConfidence);
    return poSRS;
}

/* ------------------------------------------------------------------------ */
/*      ESRIJSONDocumentReader                                              */
/* ------------------------------------------------------------------------ */

ESRIJSONDocumentReader::~ESRIJSONDocumentReader()
{
    if (poGJObject_ != nullptr)
        json_object_put(poGJObject_);
}

ZEKErrorCode ESRIJSONDocumentReader::Parse(const char *pszText)
{
    if (poGJObject_ != nullptr)
    {
        json_object_put(poGJObject_);
        poGJObject_ = nullptr;
    }
    if (pszText == nullptr)
        return ZEKERR_NONE;
    if (!ZEKJSonParse(pszText, &poGJObject_, true))
    {
        poGJObject_ = nullptr;
        return ZEKERR_CORRUPT_DATA;
    }
    return ZEKERR_NONE;
}

void ESRIJSONDocumentReader::ReadLayers(ZEKGeoJSONDataSource *poDS,
                                        GeoJSONSourceKind eSourceKind)
{
    if (poGJObject_ == nullptr)
    {
        QOXDebug("ESRIJSON",
                 "Missing parsed ESRIJSON data. Forgot to call Parse()?");
        return;
    }

    ZEKSpatialReference *poSRS = ZEKESRIJSONReadSpatialReference(poGJObject_);

    std::string osName = "ESRIJSON";
    if (eSourceKind == GeoJSONSourceKind::File)
    {
        const char *pszDesc = poDS->GetDescription();
        if (STARTS_WITH_CI(pszDesc, "ESRIJSON:"))
            pszDesc += strlen("ESRIJSON:");
        osName = QOXGetBasename(pszDesc);
    }

    ZEKwkbGeometryType eGType = poSRS != nullptr ? wkbUnknown : wkbNone;
    json_object *poGType = ZEKGeoJSONFindMemberValue(poGJObject_, "geometryType");
    if (poGType != nullptr)
        eGType = MapGeometryType(json_object_get_string(poGType));

    auto poLayer = std::make_unique<ZEKGeoJSONLayer>(osName.c_str(), poSRS,
                                                     eGType, poDS, nullptr);
    if (poSRS != nullptr)
        poSRS->Release();
    poLayer_ = poLayer.get();

    if (!BuildSchema(poLayer.get()))
    {
        QOXError(QE_Failure, QOXE_Generic, "Layer schema generation failed.");
        poLayer_ = nullptr;
        return;
    }

    json_object *poFeatures = ZEKGeoJSONFindMemberValue(poGJObject_, "features");
    if (poFeatures == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid FeatureCollection object. Missing 'features' member.");
        poLayer_ = nullptr;
        return;
    }
    if (IsArray(poFeatures))
    {
        const auto nFeatures = json_object_array_length(poFeatures);
        for (size_t i = 0; i < nFeatures; ++i)
        {
            json_object *poObj = json_object_array_get_idx(poFeatures, i);
            if (!IsObject(poObj))
                continue;
            std::unique_ptr<ZEKFeature> poFeature(ReadFeature(poObj));
            if (poFeature)
                poLayer->StoreReadFeature(poFeature.get());
        }
    }

    QOXErrorReset();
    poLayer->ResolveGeometryType();
    poLayer_ = nullptr;
    poDS->AttachLayer(poLayer.release());
}

bool ESRIJSONDocumentReader::BuildSchema(ZEKGeoJSONLayer *poLayer)
{
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    json_object *poFields = ZEKGeoJSONFindMemberValue(poGJObject_, "fields");
    if (IsArray(poFields))
    {
        bool bOK = true;
        const auto nFields = json_object_array_length(poFields);
        for (size_t i = 0; i < nFields; ++i)
        {
            json_object *poField = json_object_array_get_idx(poFields, i);
            json_object *poName =
                IsObject(poField) ? ZEKGeoJSONFindMemberValue(poField, "name")
                                  : nullptr;
            json_object *poType =
                IsObject(poField) ? ZEKGeoJSONFindMemberValue(poField, "type")
                                  : nullptr;
            if (poName == nullptr || poType == nullptr)
            {
                QOXDebug("GeoJSON", "Create feature schema failure.");
                bOK = false;
                continue;
            }
            const char *pszType = json_object_get_string(poType);
            ZEKFieldDefn oField(json_object_get_string(poName),
                                MapFieldType(pszType));
            if (EQUAL(pszType, "esriFieldTypeOID"))
                poLayer->SetFIDColumnName(oField.GetNameRef());
            json_object *poLength = ZEKGeoJSONFindMemberValue(poField, "length");
            if (poLength != nullptr &&
                json_object_get_type(poLength) == json_type_int)
            {
                const int64_t nWidth = json_object_get_int64(poLength);
                if (nWidth != INT_MAX)
                    oField.SetWidth(nWidth < 0 ? 0
                                    : nWidth > INT_MAX
                                        ? INT_MAX
                                        : static_cast<int>(nWidth));
            }
            poDefn->AddFieldDefn(&oField);
        }
        return bOK;
    }

    json_object *poAliases =
        ZEKGeoJSONFindMemberValue(poGJObject_, "fieldAliases");
    if (IsObject(poAliases))
    {
        json_object_iter it;
        it.key = nullptr;
        it.val = nullptr;
        it.entry = nullptr;
        json_object_object_foreachC(poAliases, it)
        {
            ZEKFieldDefn oField(it.key, ZFTString);
            poDefn->AddFieldDefn(&oField);
        }
        return true;
    }

    QOXError(QE_Failure, QOXE_Generic,
             "Invalid FeatureCollection object. Missing 'fields' member.");
    return false;
}

ZEKFeature *ESRIJSONDocumentReader::ReadFeature(json_object *poObj)
{
    auto poFeature = std::make_unique<ZEKFeature>(poLayer_->GetLayerDefn());
    ZEKFeatureDefn *poDefn = poLayer_->GetLayerDefn();

    json_object *poAttrs = ZEKGeoJSONFindMemberValue(poObj, "attributes");
    if (IsObject(poAttrs))
    {
        const char *pszFIDColumn = poLayer_->GetFIDColumn();
        json_object_iter it;
        it.key = nullptr;
        it.val = nullptr;
        it.entry = nullptr;
        json_object_object_foreachC(poAttrs, it)
        {
            const int nField = poDefn->GetFieldIndex(it.key);
            if (nField < 0 || it.val == nullptr)
                continue;
            if (pszFIDColumn[0] != '\0' && EQUAL(it.key, pszFIDColumn))
                poFeature->SetFID(json_object_get_int(it.val));
            const char *pszText = json_object_get_string(it.val);
            if (poDefn->GetFieldDefn(nField)->GetType() == ZFTReal)
                poFeature->SetField(nField, QOXAtofM(pszText));
            else
                poFeature->SetField(nField, pszText);
        }
    }

    if (poLayer_->GetGeomType() == wkbNone)
        return poFeature.release();

    json_object *poGeom = nullptr;
    json_object_iter it;
    it.key = nullptr;
    it.val = nullptr;
    it.entry = nullptr;
    json_object_object_foreachC(poObj, it)
    {
        if (!EQUAL(it.key, "geometry"))
            continue;
        if (it.val == nullptr)
        {
            poGeom = nullptr;
            break;
        }
        poGeom = it.val;
    }
    if (poGeom != nullptr)
    {
        ZEKGeometry *poGeometry = ReadESRIGeometry(poGeom, poGJObject_);
        if (poGeometry != nullptr)
            poFeature->SetGeometryDirectly(poGeometry);
    }
    return poFeature.release();
}

/* ------------------------------------------------------------------------ */
/*      Flat entry point                                                    */
/* ------------------------------------------------------------------------ */

ZEKGeometryH ZEK_G_CreateGeometryFromEsriJson(const char *pszJson)
{
    if (pszJson == nullptr)
        return nullptr;
    return VOXAFlatCall("ZEK_G_CreateGeometryFromEsriJson",
                        static_cast<ZEKGeometryH>(nullptr),
                        [pszJson]() -> ZEKGeometryH
                        {
                            json_object *poObj = nullptr;
                            if (!ZEKJSonParse(pszJson, &poObj, true))
                                return nullptr;
                            ZEKGeometry *poGeometry =
                                ReadESRIGeometry(poObj, poObj);
                            json_object_put(poObj);
                            return ZEKGeometry::ToHandle(poGeometry);
                        });
}
