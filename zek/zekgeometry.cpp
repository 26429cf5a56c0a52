/*
 * zekgeometry.cpp: the geometry base class, the WKB/WKT framing shared by
 * every class (byte order and type headers, the Z/M/EMPTY grammar of WKT),
 * the type-code helpers and the default visitors.
 */
#include "zek_geometry.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstring>
#include <limits>
#include <string>

/* ======================================================================== */
/*      Type codes                                                          */
/* ======================================================================== */

namespace
{

constexpr uint32_t ZEK_WKB_25D_BIT = 0x80000000U;

/* The non-linear switch is a plain process-wide value, set by the application
 * before concurrent use. */
bool gbNonLinearGeometriesEnabled = true;

const char *const apszZEKOGCNames[] = {
    "GEOMETRY",     "POINT",           "LINESTRING",         "POLYGON",
    "MULTIPOINT",   "MULTILINESTRING", "MULTIPOLYGON",       "GEOMETRYCOLLECTION",
    "CIRCULARSTRING", "COMPOUNDCURVE", "CURVEPOLYGON",       "MULTICURVE",
    "MULTISURFACE", "CURVE",           "SURFACE",            "POLYHEDRALSURFACE",
    "TIN",          "TRIANGLE"};

const char *const apszZEKDisplayNames[] = {
    "Unknown (any)",   "Point",         "Line String",
    "Polygon",         "Multi Point",   "Multi Line String",
    "Multi Polygon",   "Geometry Collection", "Circular String",
    "Compound Curve",  "Curve Polygon", "Multi Curve",
    "Multi Surface",   "Curve",         "Surface",
    "PolyhedralSurface", "TIN",         "Triangle"};

constexpr int ZEK_NB_KINDS = 18;

ZEKwkbGeometryType ZEKGTReapplyModifiers(ZEKwkbGeometryType eFlatResult,
                                         bool bHasZ, bool bHasM)
{
    if (bHasZ)
        eFlatResult = ZEK_GT_SetZ(eFlatResult);
    if (bHasM)
        eFlatResult = ZEK_GT_SetM(eFlatResult);
    return eFlatResult;
}

}  // namespace

ZEKwkbGeometryType ZEK_GT_Flatten(ZEKwkbGeometryType eType)
{
    uint32_t t = static_cast<uint32_t>(eType) & ~ZEK_WKB_25D_BIT;
    if (t >= 1000 && t < 2000)
        t -= 1000;
    else if (t >= 2000 && t < 3000)
        t -= 2000;
    else if (t >= 3000 && t < 4000)
        t -= 3000;
    return static_cast<ZEKwkbGeometryType>(t);
}

int ZEK_GT_HasZ(ZEKwkbGeometryType eType)
{
    const uint32_t t = static_cast<uint32_t>(eType);
    return (t & ZEK_WKB_25D_BIT) != 0 || (t >= 1000 && t < 2000) ||
           (t >= 3000 && t < 4000);
}

int ZEK_GT_HasM(ZEKwkbGeometryType eType)
{
    const uint32_t t = static_cast<uint32_t>(eType);
    return t >= 2000 && t < 4000;
}

ZEKwkbGeometryType ZEK_GT_SetZ(ZEKwkbGeometryType eType)
{
    if (ZEK_GT_HasZ(eType) || eType == wkbNone)
        return eType;
    if (static_cast<int>(eType) > 7)
        return static_cast<ZEKwkbGeometryType>(static_cast<int>(eType) + 1000);
    return static_cast<ZEKwkbGeometryType>(static_cast<uint32_t>(eType) |
                                           ZEK_WKB_25D_BIT);
}

ZEKwkbGeometryType ZEK_GT_SetM(ZEKwkbGeometryType eType)
{
    if (ZEK_GT_HasM(eType) || eType == wkbNone)
        return eType;
    const uint32_t t = static_cast<uint32_t>(eType);
    if (t & ZEK_WKB_25D_BIT)
        return static_cast<ZEKwkbGeometryType>((t & ~ZEK_WKB_25D_BIT) + 1000 +
                                               2000);
    return static_cast<ZEKwkbGeometryType>(t + 2000);
}

ZEKwkbGeometryType ZEK_GT_SetModifier(ZEKwkbGeometryType eType, int bSetZ,
                                      int bSetM)
{
    if (bSetZ && bSetM)
        return ZEK_GT_SetM(ZEK_GT_SetZ(eType));
    if (bSetM)
        return ZEK_GT_SetM(ZEK_GT_Flatten(eType));
    if (bSetZ)
        return ZEK_GT_SetZ(ZEK_GT_Flatten(eType));
    return ZEK_GT_Flatten(eType);
}

int ZEK_GT_IsSubClassOf(ZEKwkbGeometryType eType, ZEKwkbGeometryType eSuperType)
{
    eSuperType = ZEK_GT_Flatten(eSuperType);
    eType = ZEK_GT_Flatten(eType);

    if (eSuperType == eType || eSuperType == wkbUnknown)
        return TRUE;

    switch (eSuperType)
    {
        case wkbPolygon:
            return eType == wkbTriangle;
        case wkbGeometryCollection:
            return eType == wkbMultiPoint || eType == wkbMultiLineString ||
                   eType == wkbMultiPolygon || eType == wkbMultiCurve ||
                   eType == wkbMultiSurface;
        case wkbCurvePolygon:
            return eType == wkbPolygon || eType == wkbTriangle;
        case wkbMultiCurve:
            return eType == wkbMultiLineString;
        case wkbMultiSurface:
            return eType == wkbMultiPolygon;
        case wkbCurve:
            return eType == wkbLineString || eType == wkbCircularString ||
                   eType == wkbCompoundCurve;
        case wkbSurface:
            return eType == wkbPolygon || eType == wkbCurvePolygon ||
                   eType == wkbPolyhedralSurface || eType == wkbTIN ||
                   eType == wkbTriangle;
        case wkbPolyhedralSurface:
            return eType == wkbTIN;
        default:
            return FALSE;
    }
}

int ZEK_GT_IsCurve(ZEKwkbGeometryType eType)
{
    return ZEK_GT_IsSubClassOf(eType, wkbCurve);
}

int ZEK_GT_IsSurface(ZEKwkbGeometryType eType)
{
    return ZEK_GT_IsSubClassOf(eType, wkbSurface);
}

int ZEK_GT_IsNonLinear(ZEKwkbGeometryType eType)
{
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(eType);
    return eFlat >= wkbCircularString && eFlat <= wkbSurface;
}

ZEKwkbGeometryType ZEK_GT_GetCollection(ZEKwkbGeometryType eType)
{
    if (eType == wkbNone)
        return wkbNone;
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(eType);
    ZEKwkbGeometryType eResult;
    if (eFlat == wkbPoint)
        eResult = wkbMultiPoint;
    else if (eFlat == wkbLineString)
        eResult = wkbMultiLineString;
    else if (eFlat == wkbPolygon)
        eResult = wkbMultiPolygon;
    else if (eFlat == wkbTriangle)
        eResult = wkbTIN;
    else if (ZEK_GT_IsCurve(eFlat))
        eResult = wkbMultiCurve;
    else if (ZEK_GT_IsSurface(eFlat))
        eResult = wkbMultiSurface;
    else
        return wkbUnknown;
    return ZEKGTReapplyModifiers(eResult, ZEK_GT_HasZ(eType) != 0,
                                 ZEK_GT_HasM(eType) != 0);
}

ZEKwkbGeometryType ZEK_GT_GetCurve(ZEKwkbGeometryType eType)
{
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(eType);
    ZEKwkbGeometryType eResult = eType;
    if (eFlat == wkbLineString)
        eResult = wkbCompoundCurve;
    else if (eFlat == wkbPolygon || eFlat == wkbTriangle)
        eResult = wkbCurvePolygon;
    else if (eFlat == wkbMultiLineString)
        eResult = wkbMultiCurve;
    else if (eFlat == wkbMultiPolygon)
        eResult = wkbMultiSurface;
    return ZEKGTReapplyModifiers(eResult, ZEK_GT_HasZ(eType) != 0,
                                 ZEK_GT_HasM(eType) != 0);
}

ZEKwkbGeometryType ZEK_GT_GetLinear(ZEKwkbGeometryType eType)
{
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(eType);
    ZEKwkbGeometryType eResult = eType;
    if (ZEK_GT_IsCurve(eFlat))
        eResult = wkbLineString;
    else if (ZEK_GT_IsSurface(eFlat))
        eResult = wkbPolygon;
    else if (eFlat == wkbMultiCurve)
        eResult = wkbMultiLineString;
    else if (eFlat == wkbMultiSurface)
        eResult = wkbMultiPolygon;
    return ZEKGTReapplyModifiers(eResult, ZEK_GT_HasZ(eType) != 0,
                                 ZEK_GT_HasM(eType) != 0);
}

ZEKwkbGeometryType ZEKMergeGeometryTypes(ZEKwkbGeometryType eMain,
                                         ZEKwkbGeometryType eExtra)
{
    return ZEKMergeGeometryTypesEx(eMain, eExtra, FALSE);
}

ZEKwkbGeometryType ZEKMergeGeometryTypesEx(ZEKwkbGeometryType eMain,
                                           ZEKwkbGeometryType eExtra,
                                           int bAllowPromotingToCurves)
{
    const ZEKwkbGeometryType eFMain = ZEK_GT_Flatten(eMain);
    const ZEKwkbGeometryType eFExtra = ZEK_GT_Flatten(eExtra);
    const int bHasZ = ZEK_GT_HasZ(eMain) || ZEK_GT_HasZ(eExtra);
    const int bHasM = ZEK_GT_HasM(eMain) || ZEK_GT_HasM(eExtra);

    if (eFMain == wkbUnknown || eFExtra == wkbUnknown)
        return ZEK_GT_SetModifier(wkbUnknown, bHasZ, bHasM);
    if (eFMain == wkbNone)
        return eExtra;
    if (eFExtra == wkbNone)
        return eMain;
    if (eFMain == eFExtra)
        return ZEK_GT_SetModifier(eFMain, bHasZ, bHasM);

    if (bAllowPromotingToCurves)
    {
        if (ZEK_GT_IsCurve(eFMain) && ZEK_GT_IsCurve(eFExtra))
            return ZEK_GT_SetModifier(wkbCompoundCurve, bHasZ, bHasM);
        if (ZEK_GT_IsSubClassOf(eFMain, eFExtra))
            return ZEK_GT_SetModifier(eFExtra, bHasZ, bHasM);
        if (ZEK_GT_IsSubClassOf(eFExtra, eFMain))
            return ZEK_GT_SetModifier(eFMain, bHasZ, bHasM);
    }

    ZEKwkbGeometryType eCommon = wkbUnknown;
    if (ZEK_GT_IsSubClassOf(eFMain, wkbGeometryCollection) &&
        ZEK_GT_IsSubClassOf(eFExtra, wkbGeometryCollection))
        eCommon = wkbGeometryCollection;
    else if (ZEK_GT_IsSubClassOf(eFMain, eFExtra))
        eCommon = eFExtra;
    else if (ZEK_GT_IsSubClassOf(eFExtra, eFMain))
        eCommon = eFMain;
    return ZEK_GT_SetModifier(eCommon, bHasZ, bHasM);
}

const char *ZEKGeometryTypeToName(ZEKwkbGeometryType eType)
{
    /* Every prefixed display name is built once, so that the result is a
     * static text like the plain names. */
    static const std::string *const apoNames = []()
    {
        static std::string aosNames[4 * ZEK_NB_KINDS];
        const char *const apszPrefixes[] = {"", "3D ", "Measured ",
                                            "3D Measured "};
        for (int iPrefix = 0; iPrefix < 4; ++iPrefix)
            for (int i = 0; i < ZEK_NB_KINDS; ++i)
                aosNames[iPrefix * ZEK_NB_KINDS + i] =
                    std::string(apszPrefixes[iPrefix]) + apszZEKDisplayNames[i];
        return aosNames;
    }();

    const uint32_t nFlat = static_cast<uint32_t>(
        ZEK_GT_Flatten(static_cast<ZEKwkbGeometryType>(
            static_cast<uint32_t>(eType) & ~ZEK_WKB_25D_BIT)));
    if (nFlat == static_cast<uint32_t>(wkbNone))
        return "None";
    if (nFlat < static_cast<uint32_t>(ZEK_NB_KINDS))
    {
        const int iPrefix =
            (ZEK_GT_HasZ(eType) ? 1 : 0) + (ZEK_GT_HasM(eType) ? 2 : 0);
        return apoNames[iPrefix * ZEK_NB_KINDS + nFlat].c_str();
    }
    return QOXSPrintf("Unrecognized: %d", static_cast<int>(eType));
}

const char *ZEKToOGCGeomType(ZEKwkbGeometryType eType)
{
    const uint32_t nFlat = static_cast<uint32_t>(ZEK_GT_Flatten(eType));
    if (nFlat < static_cast<uint32_t>(ZEK_NB_KINDS))
        return apszZEKOGCNames[nFlat];
    return "";
}

ZEKwkbGeometryType ZEKFromOGCGeomType(const char *pszGeomType)
{
    if (pszGeomType == nullptr)
        return wkbUnknown;

    bool bHasZ = false;
    bool bHasM = false;
    const size_t nLen = strlen(pszGeomType);
    if (nLen > 0)
    {
        char chLast = pszGeomType[nLen - 1];
        if (chLast == 'm' || chLast == 'M')
        {
            bHasM = true;
            if (nLen > 1)
                chLast = pszGeomType[nLen - 2];
        }
        if (chLast == 'z' || chLast == 'Z')
            bHasZ = true;
    }

    static const struct
    {
        const char *pszName;
        ZEKwkbGeometryType eType;
    } asKinds[] = {
        {"POINT", wkbPoint},
        {"LINESTRING", wkbLineString},
        {"POLYGON", wkbPolygon},
        {"MULTIPOINT", wkbMultiPoint},
        {"MULTILINESTRING", wkbMultiLineString},
        {"MULTIPOLYGON", wkbMultiPolygon},
        {"GEOMETRYCOLLECTION", wkbGeometryCollection},
        {"CIRCULARSTRING", wkbCircularString},
        {"COMPOUNDCURVE", wkbCompoundCurve},
        {"CURVEPOLYGON", wkbCurvePolygon},
        {"MULTICURVE", wkbMultiCurve},
        {"MULTISURFACE", wkbMultiSurface},
        {"TRIANGLE", wkbTriangle},
        {"POLYHEDRALSURFACE", wkbPolyhedralSurface},
        {"TIN", wkbTIN},
        {"CURVE", wkbCurve},
        {"SURFACE", wkbSurface},
    };

    ZEKwkbGeometryType eType = wkbUnknown;
    for (const auto &sKind : asKinds)
    {
        if (STARTS_WITH_CI(pszGeomType, sKind.pszName))
        {
            eType = sKind.eType;
            break;
        }
    }
    return ZEKGTReapplyModifiers(eType, bHasZ, bHasM);
}

int ZEKGetNonLinearGeometriesEnabledFlag(void)
{
    return gbNonLinearGeometriesEnabled ? TRUE : FALSE;
}

void ZEKSetNonLinearGeometriesEnabledFlag(int bFlag)
{
    gbNonLinearGeometriesEnabled = bFlag != 0;
}

/* ======================================================================== */
/*      WKB and WKT type readers                                            */
/* ======================================================================== */

namespace
{

/* Byte order of the first byte of a record: also accepts the ASCII digits
 * written by some databases. Returns -1 when it is not a byte order. */
int ZEKWKBByteOrderOf(unsigned char byFirst)
{
    int nOrder = byFirst;
    if ((nOrder & 0x31) == nOrder)
        nOrder &= 1;
    return (nOrder == 0 || nOrder == 1) ? nOrder : -1;
}

}  // namespace

ZEKErrorCode ZEKReadWKBGeometryType(const unsigned char *pabyData,
                                    ZEKwkbVariant eWkbVariant,
                                    ZEKwkbGeometryType *peGeometryType)
{
    if (peGeometryType == nullptr)
        return ZEKERR_FAILURE;

    const int nByteOrder = ZEKWKBByteOrderOf(pabyData[0]);
    if (nByteOrder < 0)
        return ZEKERR_CORRUPT_DATA;

    uint32_t nRaw;
    memcpy(&nRaw, pabyData + 1, 4);
    if ((nByteOrder == wkbNDR) != (QOX_LSBWORD32(1) == 1))
        nRaw = QOX_SWAP32(nRaw);

    bool bIsZ = false;
    bool bIsM = false;
    if (nRaw & 0x40000000U)
    {
        nRaw &= ~0x40000000U;
        bIsM = true;
    }
    if (nRaw & 0x80000000U)
    {
        nRaw &= 0xFFU;
        bIsZ = true;
    }

    /* Numbering of an early SQL/MM draft, still written by some software. */
    static const uint32_t anSQLMMKinds[] = {
        wkbPoint,         wkbLineString,      wkbCircularString,
        wkbCompoundCurve, wkbPolygon,         wkbCurvePolygon,
        wkbMultiPoint,    wkbMultiCurve,      wkbMultiLineString,
        wkbMultiSurface,  wkbMultiPolygon,    wkbGeometryCollection};
    if (nRaw >= 1000001 && nRaw <= 1000005)
        nRaw = nRaw - 1000001 + wkbCircularString;
    else if (nRaw >= 2000001 && nRaw <= 2000012)
        nRaw = anSQLMMKinds[nRaw - 2000001] + 3000;
    else if (nRaw >= 3000001 && nRaw <= 3000012)
        nRaw = anSQLMMKinds[nRaw - 3000001] + 1000;
    else if (nRaw >= 4000001 && nRaw <= 4000012)
        nRaw = anSQLMMKinds[nRaw - 4000001] + 2000;

    if (nRaw & 0x8000U)
    {
        nRaw &= 0xFFU;
        bIsZ = true;
    }

    if (eWkbVariant == wkbVariantHalvex1)
    {
        if (nRaw == 13)
            nRaw = wkbCurvePolygon;
        else if (nRaw == 14)
            nRaw = wkbMultiCurve;
        else if (nRaw == 15)
            nRaw = wkbMultiSurface;
    }

    if (bIsZ)
        nRaw += 1000;
    if (bIsM)
        nRaw += 2000;

    const bool bValid = (nRaw >= 1 && nRaw <= 17) ||
                        (nRaw >= 1001 && nRaw <= 1017) ||
                        (nRaw >= 2001 && nRaw <= 2017) ||
                        (nRaw >= 3001 && nRaw <= 3017);
    if (!bValid)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Unsupported WKB type %d",
                 static_cast<int>(nRaw));
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;
    }

    if (nRaw >= 1001 && nRaw <= 1007)
        nRaw = (nRaw - 1000) | ZEK_WKB_25D_BIT;

    *peGeometryType = static_cast<ZEKwkbGeometryType>(nRaw);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKReadWKTGeometryType(const char *pszWKT,
                                    ZEKwkbGeometryType *peGeometryType)
{
    if (peGeometryType == nullptr)
        return ZEKERR_FAILURE;

    static const struct
    {
        const char *pszName;
        ZEKwkbGeometryType eType;
    } asKinds[] = {
        {"POINT", wkbPoint},
        {"LINESTRING", wkbLineString},
        {"POLYGON", wkbPolygon},
        {"MULTIPOINT", wkbMultiPoint},
        {"MULTILINESTRING", wkbMultiLineString},
        {"MULTIPOLYGON", wkbMultiPolygon},
        {"GEOMETRYCOLLECTION", wkbGeometryCollection},
        {"CIRCULARSTRING", wkbCircularString},
        {"COMPOUNDCURVE", wkbCompoundCurve},
        {"CURVEPOLYGON", wkbCurvePolygon},
        {"MULTICURVE", wkbMultiCurve},
        {"MULTISURFACE", wkbMultiSurface},
        {"POLYHEDRALSURFACE", wkbPolyhedralSurface},
        {"TIN", wkbTIN},
    };

    ZEKwkbGeometryType eType = wkbUnknown;
    for (const auto &sKind : asKinds)
    {
        if (STARTS_WITH_CI(pszWKT, sKind.pszName))
        {
            eType = sKind.eType;
            break;
        }
    }
    if (eType == wkbUnknown)
        return ZEKERR_UNSUPPORTED_GEOMETRY_TYPE;

    if (strstr(pszWKT, " ZM"))
        eType = ZEK_GT_SetModifier(eType, TRUE, TRUE);
    else if (strstr(pszWKT, " Z"))
        eType = ZEK_GT_SetModifier(eType, TRUE, FALSE);
    else if (strstr(pszWKT, " M"))
        eType = ZEK_GT_SetModifier(eType, FALSE, TRUE);
    *peGeometryType = eType;
    return ZEKERR_NONE;
}

/* ======================================================================== */
/*      DB2 byte-order switch and WKT options                               */
/* ======================================================================== */

int ZEKGeometry::bGenerate_DB2_V72_BYTE_ORDER = FALSE;

ZEKErrorCode ZEKSetGenerate_DB2_V72_BYTE_ORDER(int bGenerate_DB2_V72_BYTE_ORDER)
{
    ZEKGeometry::bGenerate_DB2_V72_BYTE_ORDER = bGenerate_DB2_V72_BYTE_ORDER;
    return ZEKERR_NONE;
}

int ZEKGetGenerate_DB2_V72_BYTE_ORDER(void)
{
    return ZEKGeometry::bGenerate_DB2_V72_BYTE_ORDER;
}

ZEKWktOptions::ZEKWktOptions()
{
    /* Read once per process: the options may not change afterwards. */
    static const int defPrecision = getDefaultPrecision();
    static const bool defRound = getDefaultRound();
    precision = defPrecision;
    rounding = defRound;
}

int ZEKWktOptions::getDefaultPrecision()
{
    return atoi(QOXGetConfigOption("ZEK_WKT_PRECISION", "15"));
}

bool ZEKWktOptions::getDefaultRound()
{
    return QOXTestBool(QOXGetConfigOption("ZEK_WKT_ROUND", "TRUE"));
}

/* ======================================================================== */
/*      ZEKGeometry                                                         */
/* ======================================================================== */

ZEKGeometry::ZEKGeometry() = default;

ZEKGeometry::ZEKGeometry(const ZEKGeometry &other)
    : poSRS(other.poSRS), flags(other.flags)
{
    if (poSRS != nullptr)
        poSRS->Reference();
}

ZEKGeometry::~ZEKGeometry()
{
    if (poSRS != nullptr)
        poSRS->Release();
}

ZEKGeometry &ZEKGeometry::operator=(const ZEKGeometry &other)
{
    if (this != &other)
    {
        assignSpatialReference(other.getSpatialReference());
        flags = other.flags;
    }
    return *this;
}

int ZEKGeometry::getCoordinateDimension() const
{
    return (flags & ZEK_G_3D) ? 3 : 2;
}

int ZEKGeometry::CoordinateDimension() const
{
    if ((flags & ZEK_G_3D) && (flags & ZEK_G_MEASURED))
        return 4;
    if ((flags & ZEK_G_3D) || (flags & ZEK_G_MEASURED))
        return 3;
    return 2;
}

ZEKwkbGeometryType ZEKGeometry::getIsoGeometryType() const
{
    int nType = ZEK_GT_Flatten(getGeometryType());
    if (flags & ZEK_G_3D)
        nType += 1000;
    if (flags & ZEK_G_MEASURED)
        nType += 2000;
    return static_cast<ZEKwkbGeometryType>(nType);
}

int ZEKGeometry::hasCurveGeometry(int /* bLookForNonLinear */) const
{
    return FALSE;
}

ZEKGeometry *ZEKGeometry::getCurveGeometry(QSLConstList /* papszOptions */) const
{
    return clone();
}

ZEKGeometry *
ZEKGeometry::getLinearGeometry(double /* dfMaxAngleStepSizeDegrees */,
                               QSLConstList /* papszOptions */) const
{
    return clone();
}

void ZEKGeometry::closeRings()
{
}

void ZEKGeometry::setCoordinateDimension(int nDimension)
{
    if (nDimension == 2)
        flags &= ~ZEK_G_3D;
    else
        flags |= ZEK_G_3D;
    setMeasured(FALSE);
}

void ZEKGeometry::set3D(int bIs3D)
{
    if (bIs3D)
        flags |= ZEK_G_3D;
    else
        flags &= ~ZEK_G_3D;
}

void ZEKGeometry::setMeasured(int bIsMeasured)
{
    if (bIsMeasured)
        flags |= ZEK_G_MEASURED;
    else
        flags &= ~ZEK_G_MEASURED;
}

void ZEKGeometry::assignSpatialReference(ZEKSpatialReference *poSR)
{
    /* Referencing the new one first makes re-assigning the same reference
     * safe. */
    if (poSR != nullptr)
        poSR->Reference();
    if (poSRS != nullptr)
        poSRS->Release();
    poSRS = poSR;
}

void ZEKGeometry::segmentize(double /* dfMaxLength */)
{
}

void ZEKGeometry::swapXY()
{
}

void ZEKGeometry::HomogenizeDimensionalityWith(ZEKGeometry *poOtherGeom)
{
    if (poOtherGeom->Is3D() && !Is3D())
        set3D(TRUE);
    if (poOtherGeom->IsMeasured() && !IsMeasured())
        setMeasured(TRUE);
    if (!poOtherGeom->Is3D() && Is3D())
        poOtherGeom->set3D(TRUE);
    if (!poOtherGeom->IsMeasured() && IsMeasured())
        poOtherGeom->setMeasured(TRUE);
}

ZEKErrorCode ZEKGeometry::transformTo(ZEKSpatialReference *poSR)
{
    if (getSpatialReference() == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Geometry has no SRS");
        return ZEKERR_FAILURE;
    }
    if (poSR == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Target SRS is NULL");
        return ZEKERR_FAILURE;
    }

    ZEKCoordinateTransformation *poCT =
        ZEKCreateCoordinateTransformation(getSpatialReference(), poSR);
    if (poCT == nullptr)
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr = transform(poCT);
    ZEKCoordinateTransformation::DestroyCT(poCT);
    return eErr;
}

ZEKGeometry *ZEKGeometry::CastToError(ZEKGeometry *poGeom)
{
    QOXError(QE_Failure, QOXE_Generic, "%s found. Conversion impossible",
             poGeom->getGeometryName());
    delete poGeom;
    return nullptr;
}

ZEKErrorCode ZEKGeometry::importFromWkb(const unsigned char *pabyData,
                                        size_t nSize, ZEKwkbVariant eWkbVariant)
{
    size_t nBytesConsumedOutIgnored = 0;
    return importFromWkb(pabyData, nSize, eWkbVariant,
                         nBytesConsumedOutIgnored);
}

ZEKErrorCode ZEKGeometry::importFromWkt(char **ppszInput)
{
    const char *pszInput = *ppszInput;
    const ZEKErrorCode eErr = importFromWkt(&pszInput);
    *ppszInput = const_cast<char *>(pszInput);
    return eErr;
}

ZEKErrorCode ZEKGeometry::exportToWkt(char **ppszDstText,
                                      ZEKwkbVariant variant) const
{
    ZEKWktOptions opts;
    opts.variant = variant;
    ZEKErrorCode eErr = ZEKERR_NONE;
    const std::string osWkt = exportToWkt(opts, &eErr);
    *ppszDstText = QOXStrdup(osWkt.c_str());
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      WKB preambles                                                       */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKGeometry::importPreambleFromWkb(const unsigned char *pabyData,
                                                size_t nSize,
                                                ZEKwkbByteOrder &eByteOrder,
                                                ZEKwkbVariant eWkbVariant)
{
    if (nSize < 9)
        return ZEKERR_NOT_ENOUGH_DATA;

    const int nByteOrder = ZEKWKBByteOrderOf(pabyData[0]);
    if (nByteOrder < 0)
        return ZEKERR_CORRUPT_DATA;
    eByteOrder = static_cast<ZEKwkbByteOrder>(nByteOrder);

    ZEKwkbGeometryType eGeometryType = wkbUnknown;
    if (ZEKReadWKBGeometryType(pabyData, eWkbVariant, &eGeometryType) !=
        ZEKERR_NONE)
        return ZEKERR_CORRUPT_DATA;

    /* The dimension comes from the record alone: an object that had Z or M
     * before must still read a record without them. */
    flags &= ~(ZEK_G_3D | ZEK_G_MEASURED);
    if (ZEK_GT_HasZ(eGeometryType))
        flags |= ZEK_G_3D;
    if (ZEK_GT_HasM(eGeometryType))
        flags |= ZEK_G_MEASURED;

    if (eGeometryType != getGeometryType())
        return ZEKERR_CORRUPT_DATA;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeometry::importPreambleOfCollectionFromWkb(
    const unsigned char *pabyData, size_t &nSize, size_t &nDataOffset,
    ZEKwkbByteOrder &eByteOrder, size_t nMinSubGeomSize, int &nGeomCount,
    ZEKwkbVariant eWkbVariant)
{
    nGeomCount = 0;

    const ZEKErrorCode eErr =
        importPreambleFromWkb(pabyData, nSize, eByteOrder, eWkbVariant);
    if (eErr != ZEKERR_NONE)
        return eErr;

    /* empty() may clear the dimension flags of some classes: keep the ones
     * the header announced. */
    const bool bIs3D = (flags & ZEK_G_3D) != 0;
    const bool bIsMeasured = (flags & ZEK_G_MEASURED) != 0;
    empty();
    if (bIs3D)
        set3D(TRUE);
    if (bIsMeasured)
        setMeasured(TRUE);

    int32_t nCount;
    memcpy(&nCount, pabyData + 5, 4);
    if ((eByteOrder == wkbNDR) != (QOX_LSBWORD32(1) == 1))
        nCount = static_cast<int32_t>(QOX_SWAP32(nCount));

    if (nCount < 0 || static_cast<size_t>(nCount) >
                          std::numeric_limits<size_t>::max() / nMinSubGeomSize)
        return ZEKERR_CORRUPT_DATA;

    if (nSize != static_cast<size_t>(-1) &&
        nSize - 9 < nMinSubGeomSize * static_cast<size_t>(nCount))
    {
        QOXError(QE_Failure, QOXE_Generic, "Length of input WKB is too small");
        return ZEKERR_NOT_ENOUGH_DATA;
    }

    nGeomCount = nCount;
    nDataOffset = 9;
    if (nSize != static_cast<size_t>(-1))
        nSize -= 9;
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      WKT preamble                                                        */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKGeometry::importPreambleFromWkt(const char **ppszInput,
                                                int *pbHasZ, int *pbHasM,
                                                bool *pbIsEmpty)
{
    const char *pszInput = *ppszInput;

    empty();
    *pbIsEmpty = false;

    char szToken[ZEK_WKT_TOKEN_MAX] = {};
    pszInput = ZEKWktReadToken(pszInput, szToken);
    if (pszInput == nullptr)
        return ZEKERR_CORRUPT_DATA;

    bool bHasZ = false;
    bool bHasM = false;
    bool bGluedM = false;
    const size_t nTokenLen = strlen(szToken);
    if (nTokenLen > 0 && szToken[nTokenLen - 1] == 'M')
    {
        szToken[nTokenLen - 1] = '\0';
        bHasM = true;
        bGluedM = true;
    }

    if (!EQUAL(szToken, getGeometryName()))
        return ZEKERR_CORRUPT_DATA;

    /* Look at what follows the keyword. */
    const char *pszAfterKeyword = pszInput;
    const char *pszPreScan = ZEKWktReadToken(pszInput, szToken);
    bool bDimensionToken = false;
    if (!bGluedM)
    {
        if (EQUAL(szToken, "EMPTY"))
        {
            *ppszInput = pszPreScan;
            *pbIsEmpty = true;
            *pbHasM = FALSE;
            empty();
            return ZEKERR_NONE;
        }
        if (EQUAL(szToken, "Z"))
        {
            bHasZ = true;
            bDimensionToken = true;
        }
        else if (EQUAL(szToken, "M"))
        {
            bHasM = true;
            bDimensionToken = true;
        }
        else if (EQUAL(szToken, "ZM"))
        {
            bHasZ = true;
            bHasM = true;
            bDimensionToken = true;
        }
    }
    *pbHasZ = bHasZ ? TRUE : FALSE;
    *pbHasM = bHasM ? TRUE : FALSE;

    const char *pszBeforeParen = pszAfterKeyword;
    if (bDimensionToken)
    {
        pszBeforeParen = pszPreScan;
        pszPreScan = ZEKWktReadToken(pszPreScan, szToken);
        if (EQUAL(szToken, "EMPTY"))
        {
            *ppszInput = pszPreScan;
            empty();
            if (bHasZ)
                set3D(TRUE);
            if (bHasM)
                setMeasured(TRUE);
            *pbIsEmpty = true;
            return ZEKERR_NONE;
        }
    }

    if (!EQUAL(szToken, "("))
        return ZEKERR_CORRUPT_DATA;

    if (!bHasZ && !bHasM)
    {
        /* The old empty form: KEYWORD ( EMPTY ). */
        const char *pszScan = ZEKWktReadToken(pszPreScan, szToken);
        if (EQUAL(szToken, "EMPTY"))
        {
            pszScan = ZEKWktReadToken(pszScan, szToken);
            if (EQUAL(szToken, ")"))
            {
                *ppszInput = pszScan;
                empty();
                *pbIsEmpty = true;
                return ZEKERR_NONE;
            }
            if (!EQUAL(szToken, ","))
                return ZEKERR_CORRUPT_DATA;
        }
    }

    *ppszInput = pszBeforeParen;
    return ZEKERR_NONE;
}

std::string ZEKGeometry::wktTypeString(ZEKwkbVariant variant) const
{
    if (variant == wkbVariantIso)
    {
        if (Is3D() && IsMeasured())
            return " ZM ";
        if (Is3D())
            return " Z ";
        if (IsMeasured())
            return " M ";
    }
    return " ";
}

/* ------------------------------------------------------------------------ */
/*      Curve lists in WKT                                                  */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKGeometry::importCurveCollectionFromWkt(
    const char **ppszInput, int bAllowEmptyComponent, int bAllowLineString,
    int bAllowCurve, int bAllowCompoundCurve,
    ZEKErrorCode (*pfnAddCurveDirectly)(ZEKGeometry *poSelf, ZEKCurve *poCurve))
{
    int bHasZ = FALSE;
    int bHasM = FALSE;
    bool bIsEmpty = false;
    const char *pszInput = *ppszInput;
    ZEKErrorCode eErr =
        importPreambleFromWkt(&pszInput, &bHasZ, &bHasM, &bIsEmpty);
    flags = 0;
    if (eErr != ZEKERR_NONE)
        return eErr;
    if (bHasZ)
        flags |= ZEK_G_3D;
    if (bHasM)
        flags |= ZEK_G_MEASURED;
    if (bIsEmpty)
    {
        *ppszInput = pszInput;
        return ZEKERR_NONE;
    }

    char szToken[ZEK_WKT_TOKEN_MAX] = {};
    /* The "(" of the list. */
    pszInput = ZEKWktReadToken(pszInput, szToken);

    /* Coordinate buffers shared by the bare point lists of all members. */
    ZEKRawPoint *paoPoints = nullptr;
    int nMaxPoints = 0;
    double *padfZ = nullptr;

    do
    {
        const char *pszNext = ZEKWktReadToken(pszInput, szToken);
        ZEKCurve *poCurve = nullptr;

        if (EQUAL(szToken, "("))
        {
            ZEKLineString *poLine = new ZEKLineString();
            poCurve = poLine;
            eErr = poLine->importFromWKTListOnly(&pszInput, bHasZ, bHasM,
                                                 paoPoints, nMaxPoints, padfZ);
        }
        else if (bAllowEmptyComponent && EQUAL(szToken, "EMPTY"))
        {
            poCurve = new ZEKLineString();
            pszInput = pszNext;
        }
        else if ((bAllowLineString && STARTS_WITH_CI(szToken, "LINESTRING")) ||
                 (bAllowCurve && !STARTS_WITH_CI(szToken, "LINESTRING") &&
                  !STARTS_WITH_CI(szToken, "COMPOUNDCURVE") &&
                  ZEK_GT_IsCurve(ZEKFromOGCGeomType(szToken))) ||
                 (bAllowCompoundCurve &&
                  STARTS_WITH_CI(szToken, "COMPOUNDCURVE")))
        {
            ZEKGeometry *poGeom = nullptr;
            if (ZEKGeometryFactory::createFromWkt(&pszInput, nullptr,
                                                  &poGeom) != ZEKERR_NONE ||
                poGeom == nullptr)
                eErr = ZEKERR_CORRUPT_DATA;
            else
                poCurve = poGeom->toCurve();
        }
        else
        {
            QOXError(QE_Failure, QOXE_Generic, "Unexpected token : %s",
                     szToken);
            eErr = ZEKERR_CORRUPT_DATA;
        }

        /* With M alone every member must carry M. */
        if (eErr == ZEKERR_NONE && (flags & ZEK_G_MEASURED) &&
            !(flags & ZEK_G_3D) && !poCurve->IsMeasured())
            eErr = ZEKERR_CORRUPT_DATA;

        if (eErr == ZEKERR_NONE)
            eErr = pfnAddCurveDirectly(this, poCurve);
        if (eErr != ZEKERR_NONE)
        {
            delete poCurve;
            break;
        }

        pszInput = ZEKWktReadToken(pszInput, szToken);
    } while (EQUAL(szToken, ","));

    VUQFree(paoPoints);
    VUQFree(padfZ);

    if (eErr != ZEKERR_NONE)
        return eErr;
    if (!EQUAL(szToken, ")"))
        return ZEKERR_CORRUPT_DATA;

    *ppszInput = pszInput;
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      dumpReadable                                                        */
/* ------------------------------------------------------------------------ */

void ZEKGeometry::dumpReadable(FILE *fp, const char *pszPrefix,
                               QSLConstList papszOptions) const
{
    if (fp == nullptr)
        fp = stdout;
    if (pszPrefix == nullptr)
        pszPrefix = "";

    const char *pszDisplay =
        QSLFetchNameValue(papszOptions, "DISPLAY_GEOMETRY");

    if (pszDisplay != nullptr && EQUAL(pszDisplay, "SUMMARY"))
    {
        fprintf(fp, "%s%s : ", pszPrefix, getGeometryName());

        /* A ring's point count, with the sections of a compound ring. */
        auto dumpRing = [fp, papszOptions](const ZEKCurve *poRing)
        {
            fprintf(fp, "%d points", poRing->getNumPoints());
            if (ZEK_GT_Flatten(poRing->getGeometryType()) == wkbCompoundCurve)
            {
                fprintf(fp, " (");
                poRing->dumpReadable(fp, nullptr, papszOptions);
                fprintf(fp, ")");
            }
        };

        switch (ZEK_GT_Flatten(getGeometryType()))
        {
            case wkbLineString:
            case wkbCircularString:
                fprintf(fp, "%d points\n",
                        static_cast<const ZEKSimpleCurve *>(this)
                            ->getNumPoints());
                break;
            case wkbPolygon:
            case wkbTriangle:
            case wkbCurvePolygon:
            {
                const ZEKCurvePolygon *poPoly = toCurvePolygon();
                const ZEKCurve *poExterior = poPoly->getExteriorRingCurve();
                if (poExterior == nullptr)
                {
                    fprintf(fp, "empty");
                }
                else
                {
                    dumpRing(poExterior);
                    const int nInner = poPoly->getNumInteriorRings();
                    if (nInner > 0)
                    {
                        fprintf(fp, ", %d inner rings (", nInner);
                        for (int iRing = 0; iRing < nInner; iRing++)
                        {
                            if (iRing > 0)
                                fprintf(fp, ", ");
                            const ZEKCurve *poRing =
                                poPoly->getInteriorRingCurve(iRing);
                            if (poRing != nullptr)
                                dumpRing(poRing);
                        }
                        fprintf(fp, ")");
                    }
                }
                fprintf(fp, "\n");
                break;
            }
            case wkbCompoundCurve:
            {
                const ZEKCompoundCurve *poCC = toCompoundCurve();
                if (poCC->getNumCurves() == 0)
                {
                    fprintf(fp, "empty");
                }
                else
                {
                    for (int i = 0; i < poCC->getNumCurves(); i++)
                    {
                        if (i > 0)
                            fprintf(fp, ", ");
                        fprintf(fp, "%s (%d points)",
                                poCC->getCurve(i)->getGeometryName(),
                                poCC->getCurve(i)->getNumPoints());
                    }
                }
                break;
            }
            case wkbMultiPoint:
            case wkbMultiLineString:
            case wkbMultiPolygon:
            case wkbMultiCurve:
            case wkbMultiSurface:
            case wkbGeometryCollection:
            {
                const ZEKGeometryCollection *poColl = toGeometryCollection();
                fprintf(fp, "%d geometries:\n", poColl->getNumGeometries());
                for (const ZEKGeometry *poMember : *poColl)
                {
                    fprintf(fp, "%s", pszPrefix);
                    poMember->dumpReadable(fp, pszPrefix, papszOptions);
                }
                break;
            }
            case wkbPolyhedralSurface:
            case wkbTIN:
            {
                const ZEKPolyhedralSurface *poPS = toPolyhedralSurface();
                fprintf(fp, "%d geometries:\n", poPS->getNumGeometries());
                for (const ZEKPolygon *poPatch : *poPS)
                {
                    fprintf(fp, "%s", pszPrefix);
                    poPatch->dumpReadable(fp, pszPrefix, papszOptions);
                }
                break;
            }
            default:
                /* Points and the abstract kinds: nothing further. */
                break;
        }
        return;
    }

    if (pszDisplay != nullptr && !EQUAL(pszDisplay, "WKT") &&
        !EQUAL(pszDisplay, "ISO_WKT") && !QOXTestBool(pszDisplay))
        return;

    ZEKWktOptions opts;
    opts.variant = (pszDisplay != nullptr && EQUAL(pszDisplay, "WKT"))
                       ? wkbVariantOldOgc
                       : wkbVariantIso;
    ZEKErrorCode eErr = ZEKERR_NONE;
    const std::string osWkt = exportToWkt(opts, &eErr);
    if (eErr == ZEKERR_NONE)
        fprintf(fp, "%s%s\n", pszPrefix, osWkt.c_str());
}

/* ======================================================================== */
/*      Visitors                                                            */
/* ======================================================================== */

IZEKGeometryVisitor::~IZEKGeometryVisitor() = default;
IZEKConstGeometryVisitor::~IZEKConstGeometryVisitor() = default;

void ZEKDefaultGeometryVisitor::_visit(ZEKSimpleCurve *poGeom)
{
    for (ZEKSimpleCurve::Iterator oIter = poGeom->begin(),
                                  oEnd = poGeom->end();
         oIter != oEnd; ++oIter)
    {
        (*oIter).accept(this);
    }
}

void ZEKDefaultGeometryVisitor::visit(ZEKPoint *)
{
}

void ZEKDefaultGeometryVisitor::visit(ZEKLineString *poGeom)
{
    _visit(poGeom);
}

void ZEKDefaultGeometryVisitor::visit(ZEKLinearRing *poGeom)
{
    visit(static_cast<ZEKLineString *>(poGeom));
}

void ZEKDefaultGeometryVisitor::visit(ZEKCircularString *poGeom)
{
    _visit(poGeom);
}

void ZEKDefaultGeometryVisitor::visit(ZEKCompoundCurve *poGeom)
{
    for (ZEKCurve *poSubGeom : *poGeom)
        poSubGeom->accept(this);
}

void ZEKDefaultGeometryVisitor::visit(ZEKCurvePolygon *poGeom)
{
    for (ZEKCurve *poSubGeom : *poGeom)
    {
        if (poSubGeom != nullptr)
            poSubGeom->accept(this);
    }
}

void ZEKDefaultGeometryVisitor::visit(ZEKPolygon *poGeom)
{
    visit(static_cast<ZEKCurvePolygon *>(poGeom));
}

void ZEKDefaultGeometryVisitor::visit(ZEKTriangle *poGeom)
{
    visit(static_cast<ZEKPolygon *>(poGeom));
}

void ZEKDefaultGeometryVisitor::visit(ZEKGeometryCollection *poGeom)
{
    for (ZEKGeometry *poSubGeom : *poGeom)
        poSubGeom->accept(this);
}

void ZEKDefaultGeometryVisitor::visit(ZEKMultiPoint *poGeom)
{
    visit(static_cast<ZEKGeometryCollection *>(poGeom));
}

void ZEKDefaultGeometryVisitor::visit(ZEKMultiLineString *poGeom)
{
    visit(static_cast<ZEKGeometryCollection *>(poGeom));
}

void ZEKDefaultGeometryVisitor::visit(ZEKMultiPolygon *poGeom)
{
    visit(static_cast<ZEKGeometryCollection *>(poGeom));
}

void ZEKDefaultGeometryVisitor::visit(ZEKMultiCurve *poGeom)
{
    visit(static_cast<ZEKGeometryCollection *>(poGeom));
}

void ZEKDefaultGeometryVisitor::visit(ZEKMultiSurface *poGeom)
{
    visit(static_cast<ZEKGeometryCollection *>(poGeom));
}

void ZEKDefaultGeometryVisitor::visit(ZEKPolyhedralSurface *poGeom)
{
    for (ZEKPolygon *poPatch : *poGeom)
        poPatch->accept(this);
}

void ZEKDefaultGeometryVisitor::visit(ZEKTriangulatedSurface *poGeom)
{
    visit(poGeom->toUpperClass());
}

void ZEKDefaultConstGeometryVisitor::_visit(const ZEKSimpleCurve *poGeom)
{
    for (ZEKSimpleCurve::ConstIterator oIter = poGeom->begin(),
                                       oEnd = poGeom->end();
         oIter != oEnd; ++oIter)
    {
        (*oIter).accept(this);
    }
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKPoint *)
{
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKLineString *poGeom)
{
    _visit(poGeom);
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKLinearRing *poGeom)
{
    visit(static_cast<const ZEKLineString *>(poGeom));
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKCircularString *poGeom)
{
    _visit(poGeom);
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKCompoundCurve *poGeom)
{
    for (const ZEKCurve *poSubGeom : *poGeom)
        poSubGeom->accept(this);
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKCurvePolygon *poGeom)
{
    for (const ZEKCurve *poSubGeom : *poGeom)
    {
        if (poSubGeom != nullptr)
            poSubGeom->accept(this);
    }
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKPolygon *poGeom)
{
    visit(static_cast<const ZEKCurvePolygon *>(poGeom));
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKTriangle *poGeom)
{
    visit(static_cast<const ZEKPolygon *>(poGeom));
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKGeometryCollection *poGeom)
{
    for (const ZEKGeometry *poSubGeom : *poGeom)
        poSubGeom->accept(this);
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKMultiPoint *poGeom)
{
    visit(static_cast<const ZEKGeometryCollection *>(poGeom));
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKMultiLineString *poGeom)
{
    visit(static_cast<const ZEKGeometryCollection *>(poGeom));
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKMultiPolygon *poGeom)
{
    visit(static_cast<const ZEKGeometryCollection *>(poGeom));
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKMultiCurve *poGeom)
{
    visit(static_cast<const ZEKGeometryCollection *>(poGeom));
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKMultiSurface *poGeom)
{
    visit(static_cast<const ZEKGeometryCollection *>(poGeom));
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKPolyhedralSurface *poGeom)
{
    for (const ZEKPolygon *poPatch : *poGeom)
        poPatch->accept(this);
}

void ZEKDefaultConstGeometryVisitor::visit(const ZEKTriangulatedSurface *poGeom)
{
    visit(poGeom->toUpperClass());
}
