/*
 * zekgeojsonwriter.cpp: geometries and features as json-c values that
 * follow GeoJSON, under the write options (number formatting, bounding
 * boxes, RFC 7946 winding and members, feature identifiers, non-finite
 * values), and the geometry-to-GeoJSON text entry points.
 *
 * Numbers are json-c doubles carrying a serializer of their own, with the
 * digit count as the serializer's user datum; json-c calls it when the
 * document becomes text, so the writer never formats the document itself.
 */
#include "zekgeojson.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_json_double_priv.h"
#include "qox_string.h"
#include "voxa_flat_p.h"
#include "zek_api.h"
#include "zek_date.h"
#include "zek_p.h"

#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      Numbers                                                             */
/* ------------------------------------------------------------------------ */

namespace
{

constexpr int NUMBER_BUFFER_SIZE = 75;

int UserDatum(json_object *poObj)
{
    return static_cast<int>(
        reinterpret_cast<intptr_t>(json_object_get_userdata(poObj)));
}

void *ToUserDatum(int n)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(n));
}

/* Fixed notation with the datum's decimals (15 when unset), trailing zeros
 * trimmed down to one decimal. */
int SerializeFixedDecimals(json_object *poObj, printbuf *pb, int /*nLevel*/,
                           int /*nFlags*/)
{
    char szBuffer[NUMBER_BUFFER_SIZE] = {};
    const double dfVal = json_object_get_double(poObj);
    if (std::fabs(dfVal) > 1e50 && !std::isinf(dfVal))
    {
        QOXsnprintf(szBuffer, sizeof(szBuffer), "%.18g", dfVal);
    }
    else
    {
        const int nDecimals = UserDatum(poObj);
        ZEKFormatDouble(szBuffer, sizeof(szBuffer), dfVal, '.',
                        nDecimals < 0 ? 15 : nDecimals, 'f');
        if (std::isfinite(dfVal) && strchr(szBuffer, '.') == nullptr &&
            strchr(szBuffer, 'e') == nullptr)
        {
            const size_t nLen = strlen(szBuffer);
            if (nLen + 3 <= sizeof(szBuffer))
                memcpy(szBuffer + nLen, ".0", 3);
        }
    }
    return printbuf_memappend(pb, szBuffer, static_cast<int>(strlen(szBuffer)));
}

int SerializeFloat32(json_object *poObj, printbuf *pb, int /*nLevel*/,
                     int /*nFlags*/)
{
    char szBuffer[NUMBER_BUFFER_SIZE] = {};
    const float fVal = static_cast<float>(json_object_get_double(poObj));
    if (std::isnan(fVal))
        strcpy(szBuffer, "NaN");
    else if (std::isinf(fVal))
        strcpy(szBuffer, fVal > 0 ? "Infinity" : "-Infinity");
    else
    {
        const int nFigures = UserDatum(poObj);
        ZEKFormatFloat32(szBuffer, sizeof(szBuffer), fVal,
                         nFigures < 0 ? 8 : nFigures, 'g');
    }
    return printbuf_memappend(pb, szBuffer, static_cast<int>(strlen(szBuffer)));
}

json_object *NewDoubleWithSerializer(double dfVal, int nDatum,
                                     json_object_to_json_string_fn *pfn)
{
    json_object *poObj = json_object_new_double(dfVal);
    json_object_set_serializer(poObj, pfn, ToUserDatum(nDatum), nullptr);
    return poObj;
}

}  // namespace

json_object *json_object_new_double_with_precision(double dfValue,
                                                   int nDecimals)
{
    return NewDoubleWithSerializer(dfValue, nDecimals, SerializeFixedDecimals);
}

json_object *NewCoordinateNumber(double dfVal,
                                 const ZEKGeoJSONWriteOptions &oOptions)
{
    if (oOptions.nDecimals >= 0)
        return json_object_new_double_with_precision(dfVal,
                                                     oOptions.nDecimals);
    if (oOptions.nSignificantFigures >= 0)
        return json_object_new_double_with_significant_figures(
            dfVal, oOptions.nSignificantFigures);
    return json_object_new_double_with_precision(dfVal, -1);
}

json_object *NewFloat32Number(float fVal, int nSignificantFigures)
{
    return NewDoubleWithSerializer(static_cast<double>(fVal),
                                   nSignificantFigures, SerializeFloat32);
}

void GeoJSONWriteJsonText(VUQLFILE *fp, json_object *poObj)
{
    const char *pszText = json_object_to_json_string_ext(
        poObj, JSON_C_TO_STRING_SPACED | JSON_C_TO_STRING_NOSLASHESCAPE);
    VUQFWriteL(pszText, 1, strlen(pszText), fp);
}

/* ------------------------------------------------------------------------ */
/*      Options                                                             */
/* ------------------------------------------------------------------------ */

void ZEKGeoJSONWriteOptions::ApplyRFC7946()
{
    bAntimeridianBBox = true;
    if (nDecimals < 0)
        nDecimals = 7;
    bCounterClockwiseOuter = true;
    bRFC7946Members = true;
}

void ZEKGeoJSONWriteOptions::ReadIDOptions(QSLConstList papszOptions)
{
    osIDField = QSLFetchNameValueDef(papszOptions, "ID_FIELD", "");
    const char *pszIDType = QSLFetchNameValue(papszOptions, "ID_TYPE");
    if (pszIDType != nullptr)
    {
        if (EQUAL(pszIDType, "String"))
        {
            bForceIDType = true;
            eIDType = ZFTString;
        }
        else if (EQUAL(pszIDType, "Integer"))
        {
            bForceIDType = true;
            eIDType = ZFTInteger64;
        }
    }
    bGenerateID = QOXFetchBool(papszOptions, "ID_GENERATE", false);
}

/* ------------------------------------------------------------------------ */
/*      Geometries                                                          */
/* ------------------------------------------------------------------------ */

const char *GeoJSONGeometryTypeName(const ZEKGeometry *poGeometry)
{
    switch (ZEK_GT_Flatten(poGeometry->getGeometryType()))
    {
        case wkbPoint:
            return "Point";
        case wkbLineString:
            return "LineString";
        case wkbPolygon:
            return "Polygon";
        case wkbMultiPoint:
            return "MultiPoint";
        case wkbMultiLineString:
            return "MultiLineString";
        case wkbMultiPolygon:
            return "MultiPolygon";
        case wkbGeometryCollection:
            return "GeometryCollection";
        default:
            return "Unknown";
    }
}

namespace
{

json_object *WritePosition(double dfX, double dfY, const double *pdfZ,
                           const ZEKGeoJSONWriteOptions &oOptions)
{
    if (!std::isfinite(dfX) || !std::isfinite(dfY) ||
        (pdfZ && !std::isfinite(*pdfZ)))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Infinite or NaN coordinate encountered");
        return nullptr;
    }
    json_object *poCoords = json_object_new_array();
    json_object_array_add(poCoords, NewCoordinateNumber(dfX, oOptions));
    json_object_array_add(poCoords, NewCoordinateNumber(dfY, oOptions));
    if (pdfZ)
        json_object_array_add(poCoords, NewCoordinateNumber(*pdfZ, oOptions));
    return poCoords;
}

json_object *WriteLineCoords(const ZEKSimpleCurve *poLine, bool bReverse,
                             const ZEKGeoJSONWriteOptions &oOptions)
{
    json_object *poCoords = json_object_new_array();
    const int nCount = poLine->getNumPoints();
    const bool bHasZ = ZEK_GT_HasZ(poLine->getGeometryType()) != 0;
    for (int i = 0; i < nCount; ++i)
    {
        const int j = bReverse ? nCount - 1 - i : i;
        const double dfZ = bHasZ ? poLine->getZ(j) : 0.0;
        json_object *poPos = WritePosition(poLine->getX(j), poLine->getY(j),
                                           bHasZ ? &dfZ : nullptr, oOptions);
        if (poPos == nullptr)
        {
            json_object_put(poCoords);
            return nullptr;
        }
        json_object_array_add(poCoords, poPos);
    }
    return poCoords;
}

json_object *WritePolygonCoords(const ZEKPolygon *poPolygon,
                                const ZEKGeoJSONWriteOptions &oOptions)
{
    json_object *poCoords = json_object_new_array();
    const ZEKLinearRing *poExterior = poPolygon->getExteriorRing();
    if (poExterior == nullptr)
        return poCoords;
    const int nInterior = poPolygon->getNumInteriorRings();
    for (int i = -1; i < nInterior; ++i)
    {
        const ZEKLinearRing *poRing =
            i < 0 ? poExterior : poPolygon->getInteriorRing(i);
        bool bReverse = false;
        if (oOptions.bCounterClockwiseOuter)
        {
            const bool bClockwise = poRing->isClockwise() != 0;
            bReverse = i < 0 ? bClockwise : !bClockwise;
        }
        json_object *poRingCoords = WriteLineCoords(poRing, bReverse, oOptions);
        if (poRingCoords == nullptr)
        {
            json_object_put(poCoords);
            return nullptr;
        }
        json_object_array_add(poCoords, poRingCoords);
    }
    return poCoords;
}

json_object *WritePointCoords(const ZEKPoint *poPoint,
                              const ZEKGeoJSONWriteOptions &oOptions)
{
    const double dfZ = poPoint->getZ();
    return WritePosition(poPoint->getX(), poPoint->getY(),
                         ZEK_GT_HasZ(poPoint->getGeometryType()) ? &dfZ
                                                                 : nullptr,
                         oOptions);
}

}  // namespace

json_object *ZEKGeoJSONWriteGeometry(const ZEKGeometry *poGeometry,
                                     const ZEKGeoJSONWriteOptions &oOptions)
{
    if (poGeometry == nullptr)
        return nullptr;

    const ZEKwkbGeometryType eFType =
        ZEK_GT_Flatten(poGeometry->getGeometryType());
    if (eFType == wkbPoint && poGeometry->IsEmpty())
        return nullptr;

    json_object *poCoords = nullptr;
    switch (eFType)
    {
        case wkbPoint:
            poCoords = WritePointCoords(poGeometry->toPoint(), oOptions);
            break;
        case wkbLineString:
            poCoords =
                WriteLineCoords(poGeometry->toLineString(), false, oOptions);
            break;
        case wkbPolygon:
            poCoords = WritePolygonCoords(poGeometry->toPolygon(), oOptions);
            break;
        case wkbMultiPoint:
        {
            const auto poMulti = poGeometry->toMultiPoint();
            poCoords = json_object_new_array();
            for (int i = 0; i < poMulti->getNumGeometries(); ++i)
            {
                const ZEKPoint *poPoint = poMulti->getGeometryRef(i);
                if (poPoint->IsEmpty() &&
                    !ZEK_GT_HasZ(poPoint->getGeometryType()))
                {
                    json_object_put(poCoords);
                    return nullptr;
                }
                json_object *poPos = WritePointCoords(poPoint, oOptions);
                if (poPos == nullptr)
                {
                    json_object_put(poCoords);
                    return nullptr;
                }
                json_object_array_add(poCoords, poPos);
            }
            break;
        }
        case wkbMultiLineString:
        case wkbMultiPolygon:
        {
            const auto poColl = poGeometry->toGeometryCollection();
            poCoords = json_object_new_array();
            for (int i = 0; i < poColl->getNumGeometries(); ++i)
            {
                const ZEKGeometry *poPart = poColl->getGeometryRef(i);
                json_object *poPartCoords =
                    eFType == wkbMultiLineString
                        ? WriteLineCoords(poPart->toLineString(), false,
                                          oOptions)
                        : WritePolygonCoords(poPart->toPolygon(), oOptions);
                if (poPartCoords == nullptr)
                {
                    json_object_put(poCoords);
                    return nullptr;
                }
                json_object_array_add(poCoords, poPartCoords);
            }
            break;
        }
        case wkbGeometryCollection:
        {
            json_object *poObj = json_object_new_object();
            json_object_object_add(
                poObj, "type",
                json_object_new_string(GeoJSONGeometryTypeName(poGeometry)));
            const auto poColl = poGeometry->toGeometryCollection();
            json_object *poGeoms = json_object_new_array();
            for (int i = 0; i < poColl->getNumGeometries(); ++i)
            {
                json_object *poMember = ZEKGeoJSONWriteGeometry(
                    poColl->getGeometryRef(i), oOptions);
                if (poMember == nullptr)
                {
                    json_object_put(poGeoms);
                    poGeoms = nullptr;
                    break;
                }
                json_object_array_add(poGeoms, poMember);
            }
            json_object_object_add(poObj, "geometries", poGeoms);
            return poObj;
        }
        default:
            QOXError(QE_Failure, QOXE_Unsupported,
                     "ZEK geometry type unsupported as a GeoJSON geometry "
                     "detected. Feature gets NULL geometry assigned.");
            return nullptr;
    }
    if (poCoords == nullptr)
        return nullptr;
    json_object *poObj = json_object_new_object();
    json_object_object_add(
        poObj, "type", json_object_new_string(GeoJSONGeometryTypeName(poGeometry)));
    json_object_object_add(poObj, "coordinates", poCoords);
    return poObj;
}

ZEKEnvelope3D GeoJSONBBoxEnvelope(const ZEKGeometry *poGeometry,
                                  const ZEKGeoJSONWriteOptions &oOptions)
{
    ZEKEnvelope3D sEnvelope;
    poGeometry->getEnvelope(&sEnvelope);
    if (!oOptions.bAntimeridianBBox ||
        !ZEK_GT_IsSubClassOf(poGeometry->getGeometryType(),
                             wkbGeometryCollection))
        return sEnvelope;
    const auto poColl = poGeometry->toGeometryCollection();
    constexpr double EPS = 1e-7;
    if (poColl->getNumGeometries() < 2 ||
        std::fabs(sEnvelope.MinX - (-180.0)) >= EPS ||
        std::fabs(sEnvelope.MaxX - 180.0) >= EPS)
        return sEnvelope;

    double dfWest = -180.0;
    double dfEast = 180.0;
    bool bWestFound = false;
    bool bEastFound = false;
    for (int i = 0; i < poColl->getNumGeometries(); ++i)
    {
        const ZEKGeometry *poPart = poColl->getGeometryRef(i);
        if (poPart->IsEmpty())
            continue;
        ZEKEnvelope sPart;
        poPart->getEnvelope(&sPart);
        const bool bStartsAtWest = std::fabs(sPart.MinX - (-180.0)) < EPS;
        const bool bEndsAtEast = std::fabs(sPart.MaxX - 180.0) < EPS;
        if (bStartsAtWest && !bEndsAtEast)
        {
            if (!bEastFound || sPart.MaxX > dfEast)
            {
                dfEast = sPart.MaxX;
                bEastFound = true;
            }
        }
        else if (bEndsAtEast && !bStartsAtWest)
        {
            if (!bWestFound || sPart.MinX < dfWest)
            {
                dfWest = sPart.MinX;
                bWestFound = true;
            }
        }
        else if (!bStartsAtWest && !bEndsAtEast)
        {
            if (sPart.MinX > 0 && (!bWestFound || sPart.MinX < dfWest))
            {
                dfWest = sPart.MinX;
                bWestFound = true;
            }
            else if (sPart.MaxX < 0 && (!bEastFound || sPart.MaxX > dfEast))
            {
                dfEast = sPart.MaxX;
                bEastFound = true;
            }
        }
    }
    sEnvelope.MinX = dfWest;
    sEnvelope.MaxX = dfEast;
    return sEnvelope;
}

/* ------------------------------------------------------------------------ */
/*      Patching written geometries from native GeoJSON                     */
/* ------------------------------------------------------------------------ */

namespace
{

bool IsArrayValue(json_object *poObj)
{
    return poObj != nullptr && json_object_get_type(poObj) == json_type_array;
}

bool IsArrayOfNonArrays(json_object *poObj)
{
    return IsArrayValue(poObj) &&
           (json_object_array_length(poObj) == 0 ||
            !IsArrayValue(json_object_array_get_idx(poObj, 0)));
}

bool PositionHasExtraDims(json_object *poWritten, json_object *poNative)
{
    return IsArrayOfNonArrays(poWritten) && IsArrayOfNonArrays(poNative) &&
           json_object_array_length(poWritten) == 3 &&
           json_object_array_length(poNative) > 3;
}

bool PositionsPatchable(json_object *poWritten, json_object *poNative,
                        int nDepth, bool &bPatchable, bool &bCompatible)
{
    if (nDepth == 0)
    {
        if (!(IsArrayOfNonArrays(poWritten) && IsArrayOfNonArrays(poNative) &&
              json_object_array_length(poWritten) ==
                  json_object_array_length(poNative)))
            bCompatible = false;
        if (!PositionHasExtraDims(poWritten, poNative))
            bPatchable = false;
        return IsArrayOfNonArrays(poWritten) && IsArrayOfNonArrays(poNative);
    }
    if (!IsArrayValue(poWritten) || !IsArrayValue(poNative) ||
        json_object_array_length(poWritten) != json_object_array_length(poNative))
    {
        bPatchable = false;
        bCompatible = false;
        return false;
    }
    const auto nLen = json_object_array_length(poWritten);
    for (size_t i = 0; i < nLen && (bPatchable || bCompatible); ++i)
    {
        if (!PositionsPatchable(json_object_array_get_idx(poWritten, i),
                                json_object_array_get_idx(poNative, i),
                                nDepth - 1, bPatchable, bCompatible))
        {
            bPatchable = false;
            bCompatible = false;
            return false;
        }
    }
    return true;
}

bool NativeGeometryIsPatchable(json_object *poWritten, json_object *poNative,
                               bool &bPatchablePositions,
                               bool &bCompatiblePositions)
{
    if (json_object_get_type(poWritten) != json_type_object ||
        json_object_get_type(poNative) != json_type_object)
        return false;
    json_object *poWType = QOX_json_object_object_get(poWritten, "type");
    json_object *poNType = QOX_json_object_object_get(poNative, "type");
    if (poWType == nullptr || poNType == nullptr ||
        json_object_get_type(poWType) != json_type_string ||
        json_object_get_type(poNType) != json_type_string ||
        strcmp(json_object_get_string(poWType),
               json_object_get_string(poNType)) != 0)
        return false;

    json_object_iter it;
    it.key = nullptr;
    it.val = nullptr;
    it.entry = nullptr;
    json_object_object_foreachC(poNative, it)
    {
        if (strcmp(it.key, "coordinates") == 0)
        {
            json_object *poWCoords =
                QOX_json_object_object_get(poWritten, "coordinates");
            for (int nDepth = 0; nDepth <= 3; ++nDepth)
            {
                bPatchablePositions = true;
                bCompatiblePositions = true;
                if (PositionsPatchable(poWCoords, it.val, nDepth,
                                       bPatchablePositions,
                                       bCompatiblePositions))
                    return bPatchablePositions || bCompatiblePositions;
            }
            return false;
        }
        if (strcmp(it.key, "geometries") == 0)
        {
            json_object *poWGeoms =
                QOX_json_object_object_get(poWritten, "geometries");
            if (!IsArrayValue(poWGeoms) || !IsArrayValue(it.val) ||
                json_object_array_length(poWGeoms) !=
                    json_object_array_length(it.val))
                return false;
            for (size_t i = 0; i < json_object_array_length(poWGeoms); ++i)
            {
                if (!NativeGeometryIsPatchable(
                        json_object_array_get_idx(poWGeoms, i),
                        json_object_array_get_idx(it.val, i),
                        bPatchablePositions, bCompatiblePositions))
                    return false;
            }
            return true;
        }
    }
    return false;
}

bool PositionsDepthMatch(json_object *poWritten, json_object *poNative,
                         int nDepth)
{
    if (nDepth == 0)
        return PositionHasExtraDims(poWritten, poNative);
    if (!IsArrayValue(poWritten) || !IsArrayValue(poNative) ||
        json_object_array_length(poWritten) !=
            json_object_array_length(poNative) ||
        json_object_array_length(poWritten) == 0)
        return false;
    return PositionsDepthMatch(json_object_array_get_idx(poWritten, 0),
                               json_object_array_get_idx(poNative, 0),
                               nDepth - 1);
}

void AppendExtraDims(json_object *poWritten, json_object *poNative, int nDepth)
{
    if (!IsArrayValue(poWritten) || !IsArrayValue(poNative))
        return;
    if (nDepth == 0)
    {
        if (!PositionHasExtraDims(poWritten, poNative))
            return;
        for (size_t i = 3; i < json_object_array_length(poNative); ++i)
            json_object_array_add(
                poWritten, json_object_get(json_object_array_get_idx(poNative, i)));
        return;
    }
    const auto nLen = std::min(json_object_array_length(poWritten),
                               json_object_array_length(poNative));
    for (size_t i = 0; i < nLen; ++i)
        AppendExtraDims(json_object_array_get_idx(poWritten, i),
                        json_object_array_get_idx(poNative, i), nDepth - 1);
}

void PatchGeometryFromNative(json_object *poWritten, json_object *poNative,
                             bool bPatchablePositions,
                             const ZEKGeoJSONWriteOptions &oOptions)
{
    json_object_iter it;
    it.key = nullptr;
    it.val = nullptr;
    it.entry = nullptr;
    json_object_object_foreachC(poNative, it)
    {
        if (strcmp(it.key, "type") == 0 || strcmp(it.key, "bbox") == 0)
            continue;
        if (strcmp(it.key, "coordinates") == 0)
        {
            if (!bPatchablePositions && !oOptions.bMayPatchPositions)
                continue;
            json_object *poWCoords =
                QOX_json_object_object_get(poWritten, "coordinates");
            for (int nDepth = 0; nDepth <= 3; ++nDepth)
            {
                if (PositionsDepthMatch(poWCoords, it.val, nDepth))
                {
                    AppendExtraDims(poWCoords, it.val, nDepth);
                    break;
                }
            }
            continue;
        }
        if (strcmp(it.key, "geometries") == 0)
        {
            json_object *poWGeoms =
                QOX_json_object_object_get(poWritten, "geometries");
            if (!IsArrayValue(poWGeoms) || !IsArrayValue(it.val))
                continue;
            const auto nLen = std::min(json_object_array_length(poWGeoms),
                                       json_object_array_length(it.val));
            for (size_t i = 0; i < nLen; ++i)
                PatchGeometryFromNative(json_object_array_get_idx(poWGeoms, i),
                                        json_object_array_get_idx(it.val, i),
                                        bPatchablePositions, oOptions);
            continue;
        }
        if (oOptions.bRFC7946Members &&
            (strcmp(it.key, "geometry") == 0 ||
             strcmp(it.key, "properties") == 0 ||
             strcmp(it.key, "features") == 0))
            continue;
        json_object_object_add(poWritten, it.key, json_object_get(it.val));
    }
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Features                                                            */
/* ------------------------------------------------------------------------ */

json_object *GeoJSONPropertiesToJson(const ZEKFeature *poFeature,
                                     bool bWriteIdAttribute,
                                     const ZEKGeoJSONWriteOptions &oOptions)
{
    json_object *poProps = json_object_new_object();
    const ZEKFeatureDefn *poDefn = poFeature->GetDefnRef();
    const int nIDField = oOptions.osIDField.empty()
                             ? -1
                             : poDefn->GetFieldIndexCaseSensitive(
                                   oOptions.osIDField.c_str());
    for (int i = 0; i < poDefn->GetFieldCount(); ++i)
    {
        if (!poFeature->IsFieldSet(i) || i == nIDField)
            continue;
        const ZEKFieldDefn *poField = poDefn->GetFieldDefn(i);
        const char *pszName = poField->GetNameRef();
        if (!bWriteIdAttribute && strcmp(pszName, "id") == 0)
            continue;
        if (poFeature->IsFieldNull(i))
        {
            json_object_object_add(poProps, pszName, nullptr);
            continue;
        }
        const ZEKFieldType eType = poField->GetType();
        const ZEKFieldSubType eSubType = poField->GetSubType();
        json_object *poVal = nullptr;
        switch (eType)
        {
            case ZFTInteger:
                poVal = eSubType == ZFSTBoolean
                            ? json_object_new_boolean(
                                  poFeature->GetFieldAsInteger(i))
                            : json_object_new_int(
                                  poFeature->GetFieldAsInteger(i));
                break;
            case ZFTInteger64:
                poVal = eSubType == ZFSTBoolean
                            ? json_object_new_boolean(static_cast<int>(
                                  poFeature->GetFieldAsInteger64(i)))
                            : json_object_new_int64(
                                  poFeature->GetFieldAsInteger64(i));
                break;
            case ZFTReal:
            {
                const double dfVal = poFeature->GetFieldAsDouble(i);
                if (!std::isfinite(dfVal) && !oOptions.bAllowNonFinite)
                {
                    static bool bWarned = false;
                    if (!bWarned)
                    {
                        bWarned = true;
                        QOXError(QE_Warning, QOXE_Generic,
                                 "NaN of Infinity value found. Skipped");
                    }
                    continue;
                }
                if (eSubType == ZFSTFloat32)
                    poVal = NewFloat32Number(
                        static_cast<float>(dfVal),
                        oOptions.nSignificantFigures < 0
                            ? 8
                            : std::min(oOptions.nSignificantFigures, 8));
                else
                    poVal = json_object_new_double_with_significant_figures(
                        dfVal, oOptions.nSignificantFigures);
                break;
            }
            case ZFTString:
            {
                const char *pszStr = poFeature->GetFieldAsString(i);
                const size_t nLen = strlen(pszStr);
                bool bTryJSON = eSubType == ZFSTJSON;
                if (!bTryJSON && nLen >= 2)
                {
                    bTryJSON = (pszStr[0] == '{' && pszStr[nLen - 1] == '}') ||
                               (pszStr[0] == '[' && pszStr[nLen - 1] == ']');
                }
                if (!bTryJSON || !ZEKJSonParse(pszStr, &poVal, false))
                    poVal = json_object_new_string(pszStr);
                break;
            }
            case ZFTIntegerList:
            {
                int nCount = 0;
                const int *panList =
                    poFeature->GetFieldAsIntegerList(i, &nCount);
                poVal = json_object_new_array();
                for (int j = 0; j < nCount; ++j)
                    json_object_array_add(
                        poVal, eSubType == ZFSTBoolean
                                   ? json_object_new_boolean(panList[j])
                                   : json_object_new_int(panList[j]));
                break;
            }
            case ZFTInteger64List:
            {
                int nCount = 0;
                const int64_t *panList =
                    poFeature->GetFieldAsInteger64List(i, &nCount);
                poVal = json_object_new_array();
                for (int j = 0; j < nCount; ++j)
                    json_object_array_add(
                        poVal, eSubType == ZFSTBoolean
                                   ? json_object_new_boolean(
                                         static_cast<int>(panList[j]))
                                   : json_object_new_int64(panList[j]));
                break;
            }
            case ZFTRealList:
            {
                int nCount = 0;
                const double *padfList =
                    poFeature->GetFieldAsDoubleList(i, &nCount);
                poVal = json_object_new_array();
                for (int j = 0; j < nCount; ++j)
                {
                    if (eSubType == ZFSTFloat32)
                        json_object_array_add(
                            poVal,
                            NewFloat32Number(
                                static_cast<float>(padfList[j]),
                                oOptions.nSignificantFigures < 0
                                    ? 8
                                    : std::min(oOptions.nSignificantFigures,
                                               8)));
                    else
                        json_object_array_add(
                            poVal,
                            json_object_new_double_with_significant_figures(
                                padfList[j], oOptions.nSignificantFigures));
                }
                break;
            }
            case ZFTStringList:
            {
                char **papszList = poFeature->GetFieldAsStringList(i);
                poVal = json_object_new_array();
                for (int j = 0; papszList && papszList[j]; ++j)
                    json_object_array_add(poVal,
                                          json_object_new_string(papszList[j]));
                break;
            }
            case ZFTDate:
            case ZFTDateTime:
            {
                char *pszDT = ZEKGetXMLDateTime(poFeature->GetRawFieldRef(i));
                if (eType == ZFTDate)
                {
                    char *pszT = strchr(pszDT, 'T');
                    if (pszT)
                        *pszT = '\0';
                }
                poVal = json_object_new_string(pszDT);
                VUQFree(pszDT);
                break;
            }
            default:
                poVal = json_object_new_string(poFeature->GetFieldAsString(i));
                break;
        }
        json_object_object_add(poProps, pszName, poVal);
    }
    return poProps;
}

json_object *GeoJSONFeatureToJson(const ZEKFeature *poFeature,
                                  const ZEKGeoJSONWriteOptions &oOptions)
{
    json_object *poObj = json_object_new_object();
    json_object_object_add(poObj, "type", json_object_new_string("Feature"));

    bool bWriteBBOX = oOptions.bWriteBBox;
    bool bWriteProperties = true;
    bool bIdAlreadyWritten = false;
    bool bWriteIdAttribute = true;
    json_object *poNativeGeom = nullptr;
    json_object *poNativeObj = nullptr;

    const ZEKFeatureDefn *poDefn = poFeature->GetDefnRef();
    const char *pszNativeMediaType = poFeature->GetNativeMediaType();
    const char *pszNativeData = poFeature->GetNativeData();
    if (pszNativeMediaType && pszNativeData &&
        EQUAL(pszNativeMediaType, "application/vnd.geo+json") &&
        ZEKJSonParse(pszNativeData, &poNativeObj, true) &&
        poNativeObj != nullptr &&
        json_object_get_type(poNativeObj) == json_type_object)
    {
        bWriteProperties = false;
        json_object_iter it;
        it.key = nullptr;
        it.val = nullptr;
        it.entry = nullptr;
        json_object_object_foreachC(poNativeObj, it)
        {
            if (strcmp(it.key, "type") == 0)
                continue;
            if (strcmp(it.key, "properties") == 0)
            {
                bWriteProperties = true;
                continue;
            }
            if (strcmp(it.key, "bbox") == 0)
            {
                bWriteBBOX = true;
                continue;
            }
            if (strcmp(it.key, "geometry") == 0)
            {
                poNativeGeom = it.val;
                continue;
            }
            if (strcmp(it.key, "id") == 0)
            {
                const json_type eT = json_object_get_type(it.val);
                const bool bStringOrNumber = eT == json_type_string ||
                                             eT == json_type_int ||
                                             eT == json_type_double;
                if (oOptions.bRFC7946Members && !oOptions.bForceIDType &&
                    !bStringOrNumber)
                    continue;
                bIdAlreadyWritten = true;
                if (oOptions.bForceIDType && oOptions.eIDType == ZFTInteger64 &&
                    eT != json_type_int)
                {
                    json_object_object_add(
                        poObj, "id",
                        json_object_new_int64(
                            QOXAtoVIntBig(json_object_get_string(it.val))));
                    bWriteIdAttribute = false;
                }
                else if (oOptions.bForceIDType &&
                         oOptions.eIDType == ZFTString &&
                         eT != json_type_string)
                {
                    json_object_object_add(
                        poObj, "id",
                        json_object_new_string(json_object_get_string(it.val)));
                    bWriteIdAttribute = false;
                }
                else
                {
                    json_object_object_add(poObj, "id", json_object_get(it.val));
                    const int nIdx = poDefn->GetFieldIndexCaseSensitive("id");
                    if (nIdx >= 0 && poFeature->IsFieldSetAndNotNull(nIdx))
                    {
                        const ZEKFieldType eFT =
                            poDefn->GetFieldDefn(nIdx)->GetType();
                        if (eT == json_type_string && eFT == ZFTString &&
                            strcmp(json_object_get_string(it.val),
                                   poFeature->GetFieldAsString(nIdx)) == 0)
                            bWriteIdAttribute = false;
                        else if (eT == json_type_int &&
                                 (eFT == ZFTInteger || eFT == ZFTInteger64) &&
                                 json_object_get_int64(it.val) ==
                                     poFeature->GetFieldAsInteger64(nIdx))
                            bWriteIdAttribute = false;
                    }
                }
                continue;
            }
            if (oOptions.bRFC7946Members &&
                (strcmp(it.key, "coordinates") == 0 ||
                 strcmp(it.key, "geometries") == 0 ||
                 strcmp(it.key, "features") == 0))
                continue;
            json_object_object_add(poObj, it.key, json_object_get(it.val));
        }
    }

    if (oOptions.osIDField.empty())
    {
        if (poFeature->GetFID() != -1 && !bIdAlreadyWritten)
        {
            if (oOptions.bForceIDType && oOptions.eIDType == ZFTString)
                json_object_object_add(
                    poObj, "id",
                    json_object_new_string(QOXSPrintf(
                        "%lld", static_cast<long long>(poFeature->GetFID()))));
            else
                json_object_object_add(poObj, "id",
                                       json_object_new_int64(poFeature->GetFID()));
        }
    }
    else
    {
        const int nIdx =
            poDefn->GetFieldIndexCaseSensitive(oOptions.osIDField.c_str());
        if (nIdx >= 0)
        {
            const ZEKFieldType eFT = poDefn->GetFieldDefn(nIdx)->GetType();
            const bool bAsInteger =
                (oOptions.bForceIDType && oOptions.eIDType == ZFTInteger64) ||
                (!oOptions.bForceIDType &&
                 (eFT == ZFTInteger || eFT == ZFTInteger64));
            if (bAsInteger)
                json_object_object_add(
                    poObj, "id",
                    json_object_new_int64(poFeature->GetFieldAsInteger64(nIdx)));
            else
                json_object_object_add(
                    poObj, "id",
                    json_object_new_string(poFeature->GetFieldAsString(nIdx)));
        }
    }

    if (bWriteProperties)
        json_object_object_add(
            poObj, "properties",
            GeoJSONPropertiesToJson(poFeature, bWriteIdAttribute, oOptions));

    json_object *poGeom = nullptr;
    const ZEKGeometry *poGeometry = poFeature->GetGeometryRef();
    if (poGeometry != nullptr)
    {
        poGeom = ZEKGeoJSONWriteGeometry(poGeometry, oOptions);
        if (bWriteBBOX && !poGeometry->IsEmpty())
        {
            const ZEKEnvelope3D sEnv =
                GeoJSONBBoxEnvelope(poGeometry, oOptions);
            const bool bHasZ = ZEK_GT_HasZ(poGeometry->getGeometryType()) != 0;
            json_object *poBBox = json_object_new_array();
            json_object_array_add(poBBox, NewCoordinateNumber(sEnv.MinX, oOptions));
            json_object_array_add(poBBox, NewCoordinateNumber(sEnv.MinY, oOptions));
            if (bHasZ)
                json_object_array_add(poBBox,
                                      NewCoordinateNumber(sEnv.MinZ, oOptions));
            json_object_array_add(poBBox, NewCoordinateNumber(sEnv.MaxX, oOptions));
            json_object_array_add(poBBox, NewCoordinateNumber(sEnv.MaxY, oOptions));
            if (bHasZ)
                json_object_array_add(poBBox,
                                      NewCoordinateNumber(sEnv.MaxZ, oOptions));
            json_object_object_add(poObj, "bbox", poBBox);
        }
        bool bPatchable = false;
        bool bCompatible = false;
        if (poGeom != nullptr && poNativeGeom != nullptr &&
            NativeGeometryIsPatchable(poGeom, poNativeGeom, bPatchable,
                                      bCompatible))
            PatchGeometryFromNative(poGeom, poNativeGeom, bPatchable, oOptions);
    }
    json_object_object_add(poObj, "geometry", poGeom);

    if (poNativeObj != nullptr)
        json_object_put(poNativeObj);
    return poObj;
}

/* ------------------------------------------------------------------------ */
/*      Text entry points                                                   */
/* ------------------------------------------------------------------------ */

namespace
{
char *ExportToJsonText(ZEKGeometryH hGeom, QSLConstList papszOptions);
}

char *ZEK_G_ExportToJsonEx(ZEKGeometryH hGeom, QSLConstList papszOptions)
{
    if (hGeom == nullptr)
    {
        QOXError(QE_Failure, QOXE_NullObject, "Pointer '%s' is NULL in '%s'.\n",
                 "hGeometry", "ZEK_G_ExportToJson");
        return nullptr;
    }
    return VOXAFlatCall("ZEK_G_ExportToJsonEx", static_cast<char *>(nullptr),
                        [hGeom, papszOptions]()
                        { return ExportToJsonText(hGeom, papszOptions); });
}

char *ZEK_G_ExportToJson(ZEKGeometryH hGeom)
{
    return ZEK_G_ExportToJsonEx(hGeom, nullptr);
}

namespace
{
char *ExportToJsonText(ZEKGeometryH hGeom, QSLConstList papszOptions)
{
    ZEKGeometry *poGeometry = ZEKGeometry::FromHandle(hGeom);

    ZEKGeoJSONWriteOptions oOptions;
    oOptions.nDecimals = atoi(
        QSLFetchNameValueDef(papszOptions, "COORDINATE_PRECISION", "-1"));
    oOptions.nSignificantFigures = atoi(
        QSLFetchNameValueDef(papszOptions, "SIGNIFICANT_FIGURES", "-1"));

    /* A latitude-first reference whose data are stored in its own axis
     * order: GeoJSON wants longitude first. */
    const ZEKSpatialReference *poSRS = poGeometry->getSpatialReference();
    const bool bSwap =
        poSRS != nullptr &&
        (poSRS->EPSGTreatsAsLatLong() ||
         poSRS->EPSGTreatsAsNorthingEasting()) &&
        poSRS->GetDataAxisToSRSAxisMapping() == std::vector<int>{1, 2};
    if (bSwap)
        poGeometry->swapXY();
    json_object *poObj = ZEKGeoJSONWriteGeometry(poGeometry, oOptions);
    if (bSwap)
        poGeometry->swapXY();
    if (poObj == nullptr)
        return nullptr;
    char *pszRet = QOXStrdup(
        json_object_to_json_string_ext(poObj, JSON_C_TO_STRING_SPACED));
    json_object_put(poObj);
    return pszRet;
}
}  // namespace

char *ZEKGeometry::exportToJson(const char *const *papszOptions) const
{
    /* The export may swap the axes for the duration of the call. */
    return ZEK_G_ExportToJsonEx(
        ZEKGeometry::ToHandle(const_cast<ZEKGeometry *>(this)), papszOptions);
}
