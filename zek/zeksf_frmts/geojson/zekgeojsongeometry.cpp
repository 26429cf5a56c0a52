/*
 * zekgeojsongeometry.cpp: GeoJSON geometry objects and "crs" members read
 * into geometries and spatial references, and the JSON helpers of the JSON
 * drivers (parsing with located errors, exact and dotted-path lookups).
 *
 * The reading is lenient: member names match without regard to case,
 * positions need only two numbers, null members of multi-geometries become
 * empty members, and most structural faults give a null geometry.
 */
#include "zekgeojson.h"

#include "qox_error.h"
#include "qox_string.h"
#include "voxa_flat_p.h"
#include "zek_api.h"

#include <json-c/json.h>

#include <cstring>
#include <memory>

/* ------------------------------------------------------------------------ */
/*      JSON helpers                                                        */
/* ------------------------------------------------------------------------ */

bool ZEKJSonParse(const char *pszText, json_object **ppoObj,
                  bool bVerboseError)
{
    if (ppoObj == nullptr)
        return false;
    json_tokener *jstok = json_tokener_new();
    const int nLen = pszText == nullptr ? 0 : static_cast<int>(strlen(pszText));
    *ppoObj = json_tokener_parse_ex(jstok, pszText ? pszText : "", nLen);
    const json_tokener_error jerr = json_tokener_get_error(jstok);
    bool bRet = true;
    if (jerr != json_tokener_success)
    {
        if (bVerboseError)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "JSON parsing error: %s (at offset %d)",
                     json_tokener_error_desc(jerr),
                     static_cast<int>(json_tokener_get_parse_end(jstok)));
        }
        json_object_put(*ppoObj);
        *ppoObj = nullptr;
        bRet = false;
    }
    json_tokener_free(jstok);
    return bRet;
}

json_object *QOX_json_object_object_get(json_object *poObj,
                                        const char *pszName)
{
    json_object *poRet = nullptr;
    if (poObj == nullptr || pszName == nullptr ||
        json_object_get_type(poObj) != json_type_object)
        return nullptr;
    json_object_object_get_ex(poObj, pszName, &poRet);
    return poRet;
}

json_object *json_ex_get_object_by_path(json_object *poObj,
                                        const char *pszPath)
{
    if (poObj == nullptr || json_object_get_type(poObj) != json_type_object ||
        pszPath == nullptr || pszPath[0] == '\0')
        return nullptr;
    char **papszTokens = QSLTokenizeString2(pszPath, ".", 0);
    for (int i = 0; papszTokens && papszTokens[i]; i++)
    {
        poObj = QOX_json_object_object_get(poObj, papszTokens[i]);
        if (poObj == nullptr)
            break;
        if (papszTokens[i + 1] != nullptr &&
            json_object_get_type(poObj) != json_type_object)
        {
            poObj = nullptr;
            break;
        }
    }
    QSLDestroy(papszTokens);
    return poObj;
}

bool ZEKGeoJSONFindMemberByName(json_object *poObj, const char *pszName,
                                ZEKGeoJSONMember *psMember)
{
    if (poObj == nullptr || pszName == nullptr ||
        json_object_get_type(poObj) != json_type_object)
        return false;
    json_object_iter it;
    it.key = nullptr;
    it.val = nullptr;
    it.entry = nullptr;
    json_object_object_foreachC(poObj, it)
    {
        if (EQUAL(it.key, pszName))
        {
            if (psMember)
            {
                psMember->pszKey = it.key;
                psMember->poVal = it.val;
            }
            return true;
        }
    }
    return false;
}

json_object *ZEKGeoJSONFindMemberValue(json_object *poObj,
                                       const char *pszName)
{
    ZEKGeoJSONMember sMember;
    if (ZEKGeoJSONFindMemberByName(poObj, pszName, &sMember))
        return sMember.poVal;
    return nullptr;
}

GeoJSONObjectType ZEKGeoJSONGetType(json_object *poObj)
{
    if (poObj == nullptr || json_object_get_type(poObj) != json_type_object)
        return GeoJSONObjectType::Unknown;
    json_object *poType = ZEKGeoJSONFindMemberValue(poObj, "type");
    if (poType == nullptr)
        return GeoJSONObjectType::Unknown;
    const char *pszType = json_object_get_string(poType);
    static const struct
    {
        const char *pszName;
        GeoJSONObjectType eType;
    } asTypes[] = {
        {"Point", GeoJSONObjectType::Point},
        {"LineString", GeoJSONObjectType::LineString},
        {"Polygon", GeoJSONObjectType::Polygon},
        {"MultiPoint", GeoJSONObjectType::MultiPoint},
        {"MultiLineString", GeoJSONObjectType::MultiLineString},
        {"MultiPolygon", GeoJSONObjectType::MultiPolygon},
        {"GeometryCollection", GeoJSONObjectType::GeometryCollection},
        {"Feature", GeoJSONObjectType::Feature},
        {"FeatureCollection", GeoJSONObjectType::FeatureCollection},
    };
    for (const auto &sType : asTypes)
    {
        if (EQUAL(pszType, sType.pszName))
            return sType.eType;
    }
    return GeoJSONObjectType::Unknown;
}

/* ------------------------------------------------------------------------ */
/*      Positions and geometries                                            */
/* ------------------------------------------------------------------------ */

namespace
{

bool IsJSONNumber(json_object *poObj)
{
    const json_type eType = json_object_get_type(poObj);
    return eType == json_type_double || eType == json_type_int;
}

/* One ordinate of a position; false (and 0) for null or non-numbers. */
bool ReadOrdinate(json_object *poVal, const char *pszLetter, double &dfOut)
{
    dfOut = 0.0;
    if (poVal == nullptr)
    {
        QOXDebug("GeoJSON", "Point: got null object for %s.", pszLetter);
        return false;
    }
    if (!IsJSONNumber(poVal))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid '%s' coordinate. "
                 "Type is not double or integer for '%s'.",
                 pszLetter, json_object_to_json_string(poVal));
        return false;
    }
    dfOut = json_object_get_double(poVal);
    return true;
}

/* The "coordinates" member of a geometry object, or null after the
 * failure message naming the object kind. */
json_object *GetCoordinates(json_object *poObj, const char *pszKind)
{
    json_object *poCoords = ZEKGeoJSONFindMemberValue(poObj, "coordinates");
    if (poCoords == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid %s object. Missing 'coordinates' member.", pszKind);
    }
    return poCoords;
}

bool IsArray(json_object *poObj)
{
    return poObj != nullptr && json_object_get_type(poObj) == json_type_array;
}

/* Positions of a line string or ring, or false with the debug message of
 * pszWhat. */
bool ReadPositions(json_object *poCoords, ZEKSimpleCurve *poCurve,
                   const char *pszWhat)
{
    const auto nPoints = json_object_array_length(poCoords);
    poCurve->setNumPoints(static_cast<int>(nPoints));
    for (size_t i = 0; i < nPoints; ++i)
    {
        json_object *poPoint = json_object_array_get_idx(poCoords, i);
        if (poPoint == nullptr)
        {
            QOXDebug("GeoJSON", "%s: got null object.", pszWhat);
            return false;
        }
        ZEKPoint oPoint;
        if (!ZEKGeoJSONReadPosition(poPoint, oPoint))
        {
            QOXDebug("GeoJSON", "%s: raw point parsing failure.", pszWhat);
            return false;
        }
        if (oPoint.getCoordinateDimension() == 2)
            poCurve->setPoint(static_cast<int>(i), oPoint.getX(), oPoint.getY());
        else
            poCurve->setPoint(static_cast<int>(i), oPoint.getX(), oPoint.getY(),
                              oPoint.getZ());
    }
    return true;
}

}  // namespace

bool ZEKGeoJSONReadPosition(json_object *poObj, ZEKPoint &oPoint)
{
    if (!IsArray(poObj))
        return false;
    const auto nSize = json_object_array_length(poObj);
    if (nSize < 2)
    {
        QOXDebug("GeoJSON", "Invalid coord dimension. "
                            "At least 2 dimensions must be present.");
        return false;
    }
    double dfX = 0.0;
    double dfY = 0.0;
    const bool bValidX =
        ReadOrdinate(json_object_array_get_idx(poObj, 0), "x", dfX);
    const bool bValidY =
        ReadOrdinate(json_object_array_get_idx(poObj, 1), "y", dfY);
    oPoint.setX(dfX);
    oPoint.setY(dfY);
    if (nSize < 3)
    {
        oPoint.flattenTo2D();
        return bValidX && bValidY;
    }
    double dfZ = 0.0;
    const bool bValidZ =
        ReadOrdinate(json_object_array_get_idx(poObj, 2), "z", dfZ);
    oPoint.setZ(dfZ);
    return bValidX && bValidY && bValidZ;
}

ZEKPoint *ZEKGeoJSONReadPoint(json_object *poObj)
{
    json_object *poCoords = GetCoordinates(poObj, "Point");
    if (poCoords == nullptr)
        return nullptr;
    auto poPoint = std::make_unique<ZEKPoint>();
    if (!ZEKGeoJSONReadPosition(poCoords, *poPoint))
    {
        QOXDebug("GeoJSON", "Point: raw point parsing failure.");
        return nullptr;
    }
    return poPoint.release();
}

ZEKMultiPoint *ZEKGeoJSONReadMultiPoint(json_object *poObj)
{
    json_object *poCoords = GetCoordinates(poObj, "MultiPoint");
    if (poCoords == nullptr || !IsArray(poCoords))
        return nullptr;
    auto poMulti = std::make_unique<ZEKMultiPoint>();
    const auto nPoints = json_object_array_length(poCoords);
    for (size_t i = 0; i < nPoints; ++i)
    {
        json_object *poPos = json_object_array_get_idx(poCoords, i);
        ZEKPoint oPoint;
        if (poPos != nullptr && !ZEKGeoJSONReadPosition(poPos, oPoint))
        {
            QOXDebug("GeoJSON", "LineString: raw point parsing failure.");
            return nullptr;
        }
        poMulti->addGeometry(&oPoint);
    }
    return poMulti.release();
}

ZEKLineString *ZEKGeoJSONReadLineString(json_object *poObj, bool bRaw)
{
    json_object *poCoords = poObj;
    if (!bRaw)
    {
        poCoords = GetCoordinates(poObj, "LineString");
        if (poCoords == nullptr)
            return nullptr;
    }
    if (!IsArray(poCoords))
        return nullptr;
    auto poLine = std::make_unique<ZEKLineString>();
    if (!ReadPositions(poCoords, poLine.get(), "LineString"))
        return nullptr;
    return poLine.release();
}

ZEKLinearRing *ZEKGeoJSONReadLinearRing(json_object *poObj)
{
    if (!IsArray(poObj))
        return nullptr;
    auto poRing = std::make_unique<ZEKLinearRing>();
    if (!ReadPositions(poObj, poRing.get(), "LinearRing"))
        return nullptr;
    return poRing.release();
}

ZEKMultiLineString *ZEKGeoJSONReadMultiLineString(json_object *poObj)
{
    json_object *poCoords = GetCoordinates(poObj, "MultiLineString");
    if (poCoords == nullptr || !IsArray(poCoords))
        return nullptr;
    auto poMulti = std::make_unique<ZEKMultiLineString>();
    const auto nLines = json_object_array_length(poCoords);
    for (size_t i = 0; i < nLines; ++i)
    {
        json_object *poLineCoords = json_object_array_get_idx(poCoords, i);
        if (poLineCoords == nullptr)
        {
            poMulti->addGeometryDirectly(new ZEKLineString());
            continue;
        }
        ZEKLineString *poLine = ZEKGeoJSONReadLineString(poLineCoords, true);
        if (poLine)
            poMulti->addGeometryDirectly(poLine);
    }
    return poMulti.release();
}

namespace
{
/* The polygon's ring check may refuse the ring (an unclosed ring when the
 * configuration says so); a refused ring is not the polygon's. */
void AddRing(ZEKPolygon *poPolygon, ZEKLinearRing *poRing)
{
    if (poPolygon->addRingDirectly(poRing) != ZEKERR_NONE)
        delete poRing;
}
}  // namespace

ZEKPolygon *ZEKGeoJSONReadPolygon(json_object *poObj, bool bRaw)
{
    json_object *poRings = poObj;
    if (!bRaw)
    {
        poRings = GetCoordinates(poObj, "Polygon");
        if (poRings == nullptr)
            return nullptr;
    }
    if (!IsArray(poRings))
        return nullptr;
    const auto nRings = json_object_array_length(poRings);
    if (nRings == 0)
        return nullptr;

    auto poPolygon = std::make_unique<ZEKPolygon>();
    json_object *poExterior = json_object_array_get_idx(poRings, 0);
    if (poExterior == nullptr)
    {
        AddRing(poPolygon.get(), new ZEKLinearRing());
    }
    else
    {
        ZEKLinearRing *poRing = ZEKGeoJSONReadLinearRing(poExterior);
        if (poRing == nullptr)
            return nullptr;
        AddRing(poPolygon.get(), poRing);
    }
    for (size_t i = 1; i < nRings; ++i)
    {
        json_object *poInterior = json_object_array_get_idx(poRings, i);
        if (poInterior == nullptr)
        {
            AddRing(poPolygon.get(), new ZEKLinearRing());
            continue;
        }
        ZEKLinearRing *poRing = ZEKGeoJSONReadLinearRing(poInterior);
        if (poRing)
            AddRing(poPolygon.get(), poRing);
    }
    return poPolygon.release();
}

ZEKMultiPolygon *ZEKGeoJSONReadMultiPolygon(json_object *poObj)
{
    json_object *poCoords = GetCoordinates(poObj, "MultiPolygon");
    if (poCoords == nullptr || !IsArray(poCoords))
        return nullptr;
    auto poMulti = std::make_unique<ZEKMultiPolygon>();
    const auto nPolys = json_object_array_length(poCoords);
    for (size_t i = 0; i < nPolys; ++i)
    {
        json_object *poPolyCoords = json_object_array_get_idx(poCoords, i);
        if (poPolyCoords == nullptr)
        {
            poMulti->addGeometryDirectly(new ZEKPolygon());
            continue;
        }
        ZEKPolygon *poPoly = ZEKGeoJSONReadPolygon(poPolyCoords, true);
        if (poPoly)
            poMulti->addGeometryDirectly(poPoly);
    }
    return poMulti.release();
}

ZEKGeometryCollection *
ZEKGeoJSONReadGeometryCollection(json_object *poObj,
                                 const ZEKSpatialReference *poSRS)
{
    json_object *poGeoms = ZEKGeoJSONFindMemberValue(poObj, "geometries");
    if (poGeoms == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid GeometryCollection object. "
                 "Missing 'geometries' member.");
        return nullptr;
    }
    if (!IsArray(poGeoms))
        return nullptr;
    auto poColl = std::make_unique<ZEKGeometryCollection>();
    poColl->assignSpatialReference(const_cast<ZEKSpatialReference *>(poSRS));
    const auto nGeoms = json_object_array_length(poGeoms);
    for (size_t i = 0; i < nGeoms; ++i)
    {
        json_object *poGeom = json_object_array_get_idx(poGeoms, i);
        if (poGeom == nullptr)
        {
            QOXDebug("GeoJSON", "Skipping null sub-geometry");
            continue;
        }
        ZEKGeometry *poMember =
            ZEKGeoJSONReadGeometry(poGeom, poColl->getSpatialReference());
        if (poMember)
            poColl->addGeometryDirectly(poMember);
    }
    return poColl.release();
}

ZEKGeometry *ZEKGeoJSONReadGeometry(json_object *poObj,
                                    const ZEKSpatialReference *poParentSRS)
{
    /* A "crs" of the object itself wins; a null one means no reference at
     * all; without one the parent's, or WGS 84 at the top. */
    ZEKSpatialReference *poOwnSRS = nullptr;
    const ZEKSpatialReference *poSRS = nullptr;
    ZEKGeoJSONMember sCRS;
    if (ZEKGeoJSONFindMemberByName(poObj, "crs", &sCRS))
    {
        if (sCRS.poVal != nullptr)
        {
            poOwnSRS = ZEKGeoJSONReadCRS(poObj);
            poSRS = poOwnSRS;
        }
    }
    else
    {
        poSRS = poParentSRS ? poParentSRS : ZEKSpatialReference::GetWGS84SRS();
    }

    ZEKGeometry *poGeometry = nullptr;
    switch (ZEKGeoJSONGetType(poObj))
    {
        case GeoJSONObjectType::Point:
            poGeometry = ZEKGeoJSONReadPoint(poObj);
            break;
        case GeoJSONObjectType::MultiPoint:
            poGeometry = ZEKGeoJSONReadMultiPoint(poObj);
            break;
        case GeoJSONObjectType::LineString:
            poGeometry = ZEKGeoJSONReadLineString(poObj, false);
            break;
        case GeoJSONObjectType::MultiLineString:
            poGeometry = ZEKGeoJSONReadMultiLineString(poObj);
            break;
        case GeoJSONObjectType::Polygon:
            poGeometry = ZEKGeoJSONReadPolygon(poObj, false);
            break;
        case GeoJSONObjectType::MultiPolygon:
            poGeometry = ZEKGeoJSONReadMultiPolygon(poObj);
            break;
        case GeoJSONObjectType::GeometryCollection:
            poGeometry = ZEKGeoJSONReadGeometryCollection(poObj, poSRS);
            break;
        default:
            QOXDebug("GeoJSON", "Unsupported geometry type detected. "
                                "Feature gets NULL geometry assigned.");
            break;
    }

    if (poGeometry &&
        ZEK_GT_Flatten(poGeometry->getGeometryType()) != wkbGeometryCollection)
    {
        poGeometry->assignSpatialReference(
            const_cast<ZEKSpatialReference *>(poSRS));
    }
    if (poOwnSRS)
        poOwnSRS->Release();
    return poGeometry;
}

ZEKGeometry *ZEKGeoJSONReadGeometry(json_object *poObj)
{
    return ZEKGeoJSONReadGeometry(poObj, nullptr);
}

/* ------------------------------------------------------------------------ */
/*      "crs" members                                                       */
/* ------------------------------------------------------------------------ */

ZEKSpatialReference *ZEKGeoJSONReadCRS(json_object *poObj)
{
    json_object *poCRS = ZEKGeoJSONFindMemberValue(poObj, "crs");
    if (poCRS == nullptr || json_object_get_type(poCRS) != json_type_object)
        return nullptr;
    json_object *poType = ZEKGeoJSONFindMemberValue(poCRS, "type");
    if (poType == nullptr)
        return nullptr;
    const char *pszType = json_object_get_string(poType);

    ZEKGeoJSONMember sProps;
    if (!ZEKGeoJSONFindMemberByName(poCRS, "properties", &sProps) ||
        sProps.poVal == nullptr ||
        json_object_get_type(sProps.poVal) != json_type_object)
        return nullptr;
    json_object *poProps = sProps.poVal;

    /* The traditional axis order is set before anything is imported. */
    auto NewSRS = []()
    {
        auto poSRS = new ZEKSpatialReference();
        poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        return poSRS;
    };

    ZEKSpatialReference *poSRS = nullptr;
    ZEKErrorCode eErr = ZEKERR_FAILURE;
    if (STARTS_WITH_CI(pszType, "NAME"))
    {
        json_object *poName = ZEKGeoJSONFindMemberValue(poProps, "name");
        if (poName == nullptr)
            return nullptr;
        const char *pszName = json_object_get_string(poName);
        if (EQUAL(pszName, "urn:ogc:def:crs:OGC:1.3:CRS84"))
            pszName = "EPSG:4326";
        poSRS = NewSRS();
        eErr = poSRS->SetFromUserInput(
            pszName, ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get());
    }
    else if (STARTS_WITH_CI(pszType, "EPSG"))
    {
        json_object *poCode = ZEKGeoJSONFindMemberValue(poProps, "code");
        if (poCode == nullptr)
            return nullptr;
        poSRS = NewSRS();
        eErr = poSRS->importFromEPSG(json_object_get_int(poCode));
    }
    else if (STARTS_WITH_CI(pszType, "URL") || STARTS_WITH_CI(pszType, "LINK"))
    {
        json_object *poURL = ZEKGeoJSONFindMemberValue(poProps, "url");
        if (poURL == nullptr)
            poURL = ZEKGeoJSONFindMemberValue(poProps, "href");
        if (poURL == nullptr)
            return nullptr;
        poSRS = NewSRS();
        eErr = poSRS->importFromUrl(json_object_get_string(poURL));
    }
    else if (EQUAL(pszType, "OGC"))
    {
        json_object *poURN = ZEKGeoJSONFindMemberValue(poProps, "urn");
        if (poURN == nullptr)
            return nullptr;
        poSRS = NewSRS();
        eErr = poSRS->importFromURN(json_object_get_string(poURN));
    }
    else
    {
        return nullptr;
    }

    if (eErr != ZEKERR_NONE)
    {
        poSRS->Release();
        return nullptr;
    }
    if (poSRS->GetAttrNode("GEOGCS") != nullptr)
        poSRS->GetAttrNode("GEOGCS")->StripNodes("AXIS");
    return poSRS;
}

/* ------------------------------------------------------------------------ */
/*      Text entry points                                                   */
/* ------------------------------------------------------------------------ */

ZEKGeometryH ZEK_G_CreateGeometryFromJson(const char *pszJson)
{
    if (pszJson == nullptr)
        return nullptr;
    return VOXAFlatCall("ZEK_G_CreateGeometryFromJson",
                        static_cast<ZEKGeometryH>(nullptr),
                        [pszJson]() -> ZEKGeometryH
                        {
                            json_object *poObj = nullptr;
                            if (!ZEKJSonParse(pszJson, &poObj, true))
                                return nullptr;
                            ZEKGeometry *poGeometry =
                                ZEKGeoJSONReadGeometry(poObj, nullptr);
                            json_object_put(poObj);
                            return ZEKGeometry::ToHandle(poGeometry);
                        });
}

ZEKGeometry *ZEKGeometryFactory::createFromGeoJson(const char *pszJsonString,
                                                   int nSize)
{
    if (pszJsonString == nullptr)
        return nullptr;
    std::string osText = nSize < 0 ? std::string(pszJsonString)
                                   : std::string(pszJsonString, nSize);
    json_object *poObj = nullptr;
    if (!ZEKJSonParse(osText.c_str(), &poObj, true))
        return nullptr;
    ZEKGeometry *poGeometry = ZEKGeoJSONReadGeometry(poObj, nullptr);
    json_object_put(poObj);
    return poGeometry;
}
