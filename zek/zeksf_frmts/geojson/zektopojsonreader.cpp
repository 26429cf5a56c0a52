/*
 * zektopojsonreader.cpp: the reader of TopoJSON topologies. Geometries are
 * rebuilt from the shared "arcs" (quantized and delta-encoded when the
 * topology has a "transform"); every GeometryCollection object gives a layer
 * of its own, every other object goes to the layer "TopoJSON".
 */
#include "zekgeojson.h"

#include "qox_error.h"
#include "qox_string.h"

#include <json-c/json.h>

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

bool IsSimpleType(const char *pszType)
{
    for (const char *pszName : {"Point", "MultiPoint", "LineString",
                                "MultiLineString", "Polygon", "MultiPolygon"})
        if (strcmp(pszType, pszName) == 0)
            return true;
    return false;
}

/* The "type" text of an object, or null. */
const char *GetTypeText(json_object *poObj)
{
    json_object *poType = ZEKGeoJSONFindMemberValue(poObj, "type");
    if (poType == nullptr || json_object_get_type(poType) != json_type_string)
        return nullptr;
    return json_object_get_string(poType);
}

struct TopoJSONTransform
{
    double dfScale0 = 1.0;
    double dfScale1 = 1.0;
    double dfTranslate0 = 0.0;
    double dfTranslate1 = 0.0;
    bool bElementExists = false;
};

/* Per-layer schema structures: "id" is always field 0. */
struct TopoJSONSchema
{
    std::vector<std::unique_ptr<ZEKFieldDefn>> apoFieldDefn{};
    std::map<std::string, int> oMapFieldNameToIdx{};
    DirectedAcyclicGraph dag{};
    std::set<int> aoSetUndeterminedTypeFields{};

    TopoJSONSchema()
    {
        apoFieldDefn.emplace_back(std::make_unique<ZEKFieldDefn>("id", ZFTString));
        oMapFieldNameToIdx["id"] = 0;
        dag.addNode(0, "id");
    }

    void ApplyTo(ZEKLayer *poLayer)
    {
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        for (int nIdx : dag.getTopologicalOrdering())
            poDefn->AddFieldDefn(apoFieldDefn[nIdx].get());
    }
};

bool ReadTopoJSONPosition(json_object *poPos, double &dfX, double &dfY)
{
    if (!IsArray(poPos) || json_object_array_length(poPos) != 2)
        return false;
    json_object *poX = json_object_array_get_idx(poPos, 0);
    json_object *poY = json_object_array_get_idx(poPos, 1);
    if (!IsNumber(poX) || !IsNumber(poY))
        return false;
    dfX = json_object_get_double(poX);
    dfY = json_object_get_double(poY);
    return true;
}

void AppendTopoJSONArc(ZEKLineString *poLS, json_object *poArcs, int nArcId,
                       bool bReverse, const TopoJSONTransform &sTransform)
{
    json_object *poArc = json_object_array_get_idx(poArcs, nArcId);
    if (!IsArray(poArc))
        return;

    /* Decode the usable positions first: the line is sized from them, so a
     * skipped position never leaves a hole of (0, 0) vertices behind. */
    std::vector<std::pair<double, double>> aoPos;
    const auto nLen = json_object_array_length(poArc);
    aoPos.reserve(nLen);
    double dfAccX = 0.0;
    double dfAccY = 0.0;
    for (size_t i = 0; i < nLen; ++i)
    {
        double dfX = 0.0, dfY = 0.0;
        if (!ReadTopoJSONPosition(json_object_array_get_idx(poArc, i), dfX,
                                  dfY))
            continue;
        if (sTransform.bElementExists)
        {
            dfAccX += dfX;
            dfAccY += dfY;
            dfX = dfAccX;
            dfY = dfAccY;
        }
        aoPos.emplace_back(dfX * sTransform.dfScale0 + sTransform.dfTranslate0,
                           dfY * sTransform.dfScale1 + sTransform.dfTranslate1);
    }
    if (aoPos.empty())
        return;

    /* A line that already has vertices shares its last one with the first
     * vertex of the arc in the direction of travel. */
    const bool bJoin = poLS->getNumPoints() > 0;
    if (!bReverse)
    {
        for (size_t i = bJoin ? 1 : 0; i < aoPos.size(); ++i)
            poLS->addPoint(aoPos[i].first, aoPos[i].second);
    }
    else
    {
        const size_t nWrite = bJoin ? aoPos.size() - 1 : aoPos.size();
        for (size_t i = 0; i < nWrite; ++i)
        {
            const auto &oPos = aoPos[nWrite - 1 - i];
            poLS->addPoint(oPos.first, oPos.second);
        }
    }
}

void AppendTopoJSONArcs(ZEKLineString *poLS, json_object *poIndices,
                        json_object *poArcs, const TopoJSONTransform &sTransform)
{
    const auto nArcs = static_cast<int64_t>(json_object_array_length(poArcs));
    const auto nIndices = json_object_array_length(poIndices);
    for (size_t i = 0; i < nIndices; ++i)
    {
        json_object *poIdx = json_object_array_get_idx(poIndices, i);
        if (poIdx == nullptr || json_object_get_type(poIdx) != json_type_int)
            continue;
        int64_t nArcId = json_object_get_int64(poIdx);
        bool bReverse = false;
        if (nArcId < 0)
        {
            /* ~k without overflow for the most negative value. */
            nArcId = -(nArcId + 1);
            bReverse = true;
        }
        if (nArcId < nArcs)
            AppendTopoJSONArc(poLS, poArcs, static_cast<int>(nArcId), bReverse,
                              sTransform);
    }
}

void ReadTopoJSONPolygon(ZEKPolygon *poPoly, json_object *poRings,
                         json_object *poArcs, const TopoJSONTransform &sTransform)
{
    const auto nRings = json_object_array_length(poRings);
    for (size_t i = 0; i < nRings; ++i)
    {
        auto poLR = std::make_unique<ZEKLinearRing>();
        json_object *poRing = json_object_array_get_idx(poRings, i);
        if (IsArray(poRing))
            AppendTopoJSONArcs(poLR.get(), poRing, poArcs, sTransform);
        poLR->closeRings();
        if (poLR->getNumPoints() > 3)
            poPoly->addRingDirectly(poLR.release());
        else
            QOXDebug("TopoJSON", "Discarding polygon ring made of %d points",
                     poLR->getNumPoints());
    }
}

void ReadTopoJSONMultiPolygon(ZEKMultiPolygon *poMulti, json_object *poPolys,
                              json_object *poArcs,
                              const TopoJSONTransform &sTransform)
{
    const auto nPolys = json_object_array_length(poPolys);
    for (size_t i = 0; i < nPolys; ++i)
    {
        auto poPoly = std::make_unique<ZEKPolygon>();
        json_object *poRings = json_object_array_get_idx(poPolys, i);
        if (IsArray(poRings))
            ReadTopoJSONPolygon(poPoly.get(), poRings, poArcs, sTransform);
        if (!poPoly->IsEmpty())
            poMulti->addGeometryDirectly(poPoly.release());
    }
}

/* The text of an "id" member that is a string or an integer. */
bool GetIdText(json_object *poObj, std::string &osId)
{
    json_object *poId = ZEKGeoJSONFindMemberValue(poObj, "id");
    if (poId != nullptr && (json_object_get_type(poId) == json_type_string ||
                            json_object_get_type(poId) == json_type_int))
    {
        osId = json_object_get_string(poId);
        return true;
    }
    return false;
}

void CollectTopoJSONFields(TopoJSONSchema &oSchema, json_object *poObj)
{
    json_object *poProps = ZEKGeoJSONFindMemberValue(poObj, "properties");
    if (!IsObject(poProps))
        return;
    int nPrevFieldIdx = 0;
    json_object_iter it;
    it.key = nullptr;
    it.val = nullptr;
    it.entry = nullptr;
    json_object_object_foreachC(poProps, it)
    {
        std::vector<int> anCurFieldIndices;
        ZEKGeoJSONReaderAddOrUpdateField(
            anCurFieldIndices, oSchema.oMapFieldNameToIdx, oSchema.apoFieldDefn,
            it.key, it.val, false, 0, false, false,
            oSchema.aoSetUndeterminedTypeFields);
        for (int nIdx : anCurFieldIndices)
        {
            oSchema.dag.addNode(nIdx,
                                oSchema.apoFieldDefn[nIdx]->GetNameRef());
            oSchema.dag.addEdge(nPrevFieldIdx, nIdx);
            nPrevFieldIdx = nIdx;
        }
    }
}

class TopoJSONLayerBuilder
{
  public:
    TopoJSONLayerBuilder(ZEKGeoJSONDataSource *poDS, json_object *poArcs,
                         const TopoJSONTransform &sTransform)
        : poDS_(poDS), poArcs_(poArcs), sTransform_(sTransform)
    {
    }

    bool ScanObject(const char *pszObjName, json_object *poObj);
    void ReadObjectFeature(const char *pszObjName, json_object *poObj);
    /** Gives the "TopoJSON" layer the fields met by the first pass. */
    void ApplyMainSchema()
    {
        if (poMainLayer_)
            oMainSchema_.ApplyTo(poMainLayer_.get());
    }
    void Finish();

  private:
    ZEKGeoJSONDataSource *poDS_;
    json_object *poArcs_;
    TopoJSONTransform sTransform_;
    std::unique_ptr<ZEKGeoJSONLayer> poMainLayer_{};
    TopoJSONSchema oMainSchema_{};

    void ObjectToFeature(const char *pszObjName, json_object *poObj,
                         ZEKGeoJSONLayer *poLayer);
};

void TopoJSONLayerBuilder::ObjectToFeature(const char *pszObjName,
                                           json_object *poObj,
                                           ZEKGeoJSONLayer *poLayer)
{
    const char *pszType = GetTypeText(poObj);
    if (pszType == nullptr)
        return;
    const bool bPoints =
        strcmp(pszType, "Point") == 0 || strcmp(pszType, "MultiPoint") == 0;
    json_object *poCoordOrArcs =
        ZEKGeoJSONFindMemberValue(poObj, bPoints ? "coordinates" : "arcs");
    if (!IsArray(poCoordOrArcs))
        return;

    std::string osId;
    bool bHasId = true;
    if (pszObjName != nullptr)
        osId = pszObjName;
    else
        bHasId = GetIdText(poObj, osId);

    ZEKFeature oFeature(poLayer->GetLayerDefn());
    const int nIdField = oFeature.GetDefnRef()->GetFieldIndex("id");
    if (bHasId && nIdField >= 0)
        oFeature.SetField(nIdField, osId.c_str());

    json_object *poProps = ZEKGeoJSONFindMemberValue(poObj, "properties");
    if (IsObject(poProps))
    {
        json_object_iter it;
        it.key = nullptr;
        it.val = nullptr;
        it.entry = nullptr;
        json_object_object_foreachC(poProps, it)
        {
            const int nField = oFeature.GetDefnRef()->GetFieldIndex(it.key);
            if (nField < 0)
                continue;
            ZEKGeoJSONReaderSetField(poLayer, &oFeature, nField, it.key, it.val,
                                     false, 0);
        }
    }

    ZEKGeometry *poGeom = nullptr;
    const auto Transformed = [this](double dfX, double dfY)
    {
        return new ZEKPoint(dfX * sTransform_.dfScale0 + sTransform_.dfTranslate0,
                            dfY * sTransform_.dfScale1 +
                                sTransform_.dfTranslate1);
    };
    if (strcmp(pszType, "Point") == 0)
    {
        double dfX = 0, dfY = 0;
        if (ReadTopoJSONPosition(poCoordOrArcs, dfX, dfY))
            poGeom = Transformed(dfX, dfY);
        else
            poGeom = new ZEKPoint();
    }
    else if (strcmp(pszType, "MultiPoint") == 0)
    {
        auto poMP = new ZEKMultiPoint();
        const auto n = json_object_array_length(poCoordOrArcs);
        for (size_t i = 0; i < n; ++i)
        {
            double dfX = 0, dfY = 0;
            if (ReadTopoJSONPosition(
                    json_object_array_get_idx(poCoordOrArcs, i), dfX, dfY))
                poMP->addGeometryDirectly(Transformed(dfX, dfY));
        }
        poGeom = poMP;
    }
    else if (strcmp(pszType, "LineString") == 0)
    {
        auto poLS = new ZEKLineString();
        AppendTopoJSONArcs(poLS, poCoordOrArcs, poArcs_, sTransform_);
        poGeom = poLS;
    }
    else if (strcmp(pszType, "MultiLineString") == 0)
    {
        auto poMLS = new ZEKMultiLineString();
        const auto n = json_object_array_length(poCoordOrArcs);
        for (size_t i = 0; i < n; ++i)
        {
            auto poLS = new ZEKLineString();
            poMLS->addGeometryDirectly(poLS);
            json_object *poElt = json_object_array_get_idx(poCoordOrArcs, i);
            if (IsArray(poElt))
                AppendTopoJSONArcs(poLS, poElt, poArcs_, sTransform_);
        }
        poGeom = poMLS;
    }
    else if (strcmp(pszType, "Polygon") == 0)
    {
        auto poPoly = new ZEKPolygon();
        ReadTopoJSONPolygon(poPoly, poCoordOrArcs, poArcs_, sTransform_);
        poGeom = poPoly;
    }
    else if (strcmp(pszType, "MultiPolygon") == 0)
    {
        auto poMP = new ZEKMultiPolygon();
        ReadTopoJSONMultiPolygon(poMP, poCoordOrArcs, poArcs_, sTransform_);
        poGeom = poMP;
    }
    if (poGeom != nullptr)
        oFeature.SetGeometryDirectly(poGeom);
    poLayer->StoreReadFeature(&oFeature);
}

bool TopoJSONLayerBuilder::ScanObject(const char *pszObjName, json_object *poObj)
{
    const char *pszType = GetTypeText(poObj);
    if (!IsObject(poObj) || pszType == nullptr)
        return false;

    if (strcmp(pszType, "GeometryCollection") == 0)
    {
        json_object *poGeoms = ZEKGeoJSONFindMemberValue(poObj, "geometries");
        if (!IsArray(poGeoms))
            return false;
        std::string osName = "TopoJSON";
        if (pszObjName != nullptr)
            osName = pszObjName;
        else
            GetIdText(poObj, osName);

        auto poLayer = std::make_unique<ZEKGeoJSONLayer>(
            osName.c_str(), nullptr, wkbUnknown, poDS_, nullptr);
        TopoJSONSchema oSchema;
        const auto nGeoms = json_object_array_length(poGeoms);
        for (size_t i = 0; i < nGeoms; ++i)
        {
            json_object *poGeom = json_object_array_get_idx(poGeoms, i);
            if (IsObject(poGeom))
                CollectTopoJSONFields(oSchema, poGeom);
        }
        oSchema.ApplyTo(poLayer.get());
        for (size_t i = 0; i < nGeoms; ++i)
        {
            json_object *poGeom = json_object_array_get_idx(poGeoms, i);
            if (IsObject(poGeom))
                ObjectToFeature(nullptr, poGeom, poLayer.get());
        }
        poLayer->ResolveGeometryType();
        poDS_->AttachLayer(poLayer.release());
        return false;
    }

    if (IsSimpleType(pszType))
    {
        if (!poMainLayer_)
            poMainLayer_ = std::make_unique<ZEKGeoJSONLayer>(
                "TopoJSON", nullptr, wkbUnknown, poDS_, nullptr);
        CollectTopoJSONFields(oMainSchema_, poObj);
        return true;
    }
    return false;
}

void TopoJSONLayerBuilder::ReadObjectFeature(const char *pszObjName,
                                             json_object *poObj)
{
    const char *pszType = GetTypeText(poObj);
    if (pszType != nullptr && IsSimpleType(pszType) && poMainLayer_)
        ObjectToFeature(pszObjName, poObj, poMainLayer_.get());
}

void TopoJSONLayerBuilder::Finish()
{
    if (!poMainLayer_)
        return;
    poMainLayer_->ResolveGeometryType();
    poDS_->AttachLayer(poMainLayer_.release());
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      TopoJSONDocumentReader                                              */
/* ------------------------------------------------------------------------ */

TopoJSONDocumentReader::~TopoJSONDocumentReader()
{
    if (poGJObject_ != nullptr)
        json_object_put(poGJObject_);
}

ZEKErrorCode TopoJSONDocumentReader::Parse(const char *pszText,
                                           bool bLooseIdentification)
{
    if (poGJObject_ != nullptr)
    {
        json_object_put(poGJObject_);
        poGJObject_ = nullptr;
    }
    if (pszText == nullptr)
        return ZEKERR_CORRUPT_DATA;
    if (bLooseIdentification)
        QOXPushErrorHandler(QOXQuietErrorHandler);
    const bool bOK = ZEKJSonParse(pszText, &poGJObject_, true);
    if (bLooseIdentification)
    {
        QOXPopErrorHandler();
        QOXErrorReset();
    }
    if (!bOK)
    {
        poGJObject_ = nullptr;
        return ZEKERR_CORRUPT_DATA;
    }
    return ZEKERR_NONE;
}

void TopoJSONDocumentReader::ReadLayers(ZEKGeoJSONDataSource *poDS)
{
    if (poGJObject_ == nullptr)
    {
        QOXDebug("TopoJSON",
                 "Missing parsed TopoJSON data. Forgot to call Parse()?");
        return;
    }

    TopoJSONTransform sTransform;
    json_object *poTransform =
        ZEKGeoJSONFindMemberValue(poGJObject_, "transform");
    if (IsObject(poTransform))
    {
        const auto ReadPair = [poTransform](const char *pszName, double &df0,
                                            double &df1)
        {
            json_object *poPair = ZEKGeoJSONFindMemberValue(poTransform, pszName);
            if (!IsArray(poPair) || json_object_array_length(poPair) != 2)
                return false;
            json_object *po0 = json_object_array_get_idx(poPair, 0);
            json_object *po1 = json_object_array_get_idx(poPair, 1);
            if (!IsNumber(po0) || !IsNumber(po1))
                return false;
            df0 = json_object_get_double(po0);
            df1 = json_object_get_double(po1);
            return true;
        };
        if (ReadPair("scale", sTransform.dfScale0, sTransform.dfScale1))
            sTransform.bElementExists = true;
        if (ReadPair("translate", sTransform.dfTranslate0,
                     sTransform.dfTranslate1))
            sTransform.bElementExists = true;
    }

    json_object *poArcs = ZEKGeoJSONFindMemberValue(poGJObject_, "arcs");
    json_object *poObjects = ZEKGeoJSONFindMemberValue(poGJObject_, "objects");
    if (!IsArray(poArcs) || poObjects == nullptr)
        return;

    TopoJSONLayerBuilder oBuilder(poDS, poArcs, sTransform);
    bool bHasSimple = false;
    if (IsObject(poObjects))
    {
        json_object_iter it;
        it.key = nullptr;
        it.val = nullptr;
        it.entry = nullptr;
        json_object_object_foreachC(poObjects, it)
        {
            if (oBuilder.ScanObject(it.key, it.val))
                bHasSimple = true;
        }
        if (bHasSimple)
        {
            oBuilder.ApplyMainSchema();
            json_object_object_foreachC(poObjects, it)
            {
                oBuilder.ReadObjectFeature(it.key, it.val);
            }
        }
    }
    else if (IsArray(poObjects) && json_object_array_length(poObjects) > 0)
    {
        const auto n = json_object_array_length(poObjects);
        for (size_t i = 0; i < n; ++i)
            if (oBuilder.ScanObject(nullptr,
                                    json_object_array_get_idx(poObjects, i)))
                bHasSimple = true;
        if (bHasSimple)
            oBuilder.ApplyMainSchema();
        if (bHasSimple)
            for (size_t i = 0; i < n; ++i)
                oBuilder.ReadObjectFeature(
                    nullptr, json_object_array_get_idx(poObjects, i));
    }
    oBuilder.Finish();
}
