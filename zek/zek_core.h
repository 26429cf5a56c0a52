/*
 * zek_core.h: the basic types of the vector half: error codes, geometry type
 * codes with their Z/M modifiers, WKB byte orders and dialects, envelopes,
 * and the free functions that classify and combine type codes.
 *
 * Usable from C: the envelope classes are compiled for C++ only.
 */
#ifndef ZEK_CORE_H_INCLUDED
#define ZEK_CORE_H_INCLUDED

#include "qox_port.h"

/* ------------------------------------------------------------------------ */
/*      Error codes of geometry and spatial-reference operations            */
/* ------------------------------------------------------------------------ */

/** Result of a geometry or spatial-reference operation; 0 is success. The
 * reason, where there is one, has been reported through QOXError. */
typedef int ZEKErrorCode;

#define ZEKERR_NONE 0
#define ZEKERR_NOT_ENOUGH_DATA 1
#define ZEKERR_NOT_ENOUGH_MEMORY 2
#define ZEKERR_UNSUPPORTED_GEOMETRY_TYPE 3
#define ZEKERR_UNSUPPORTED_OPERATION 4
#define ZEKERR_CORRUPT_DATA 5
#define ZEKERR_FAILURE 6
#define ZEKERR_UNSUPPORTED_SRS 7
/* ---- vector operation codes [dsvector] ---- */
#ifndef ZEKERR_INVALID_HANDLE
/** A null handle given to a flat function. */
#define ZEKERR_INVALID_HANDLE 8
#endif
#ifndef ZEKERR_NON_EXISTING_FEATURE
#define ZEKERR_NON_EXISTING_FEATURE 9
#endif
/* ---- end of vector operation codes [dsvector] ---- */

/* ------------------------------------------------------------------------ */
/*      Geometry type codes                                                 */
/* ------------------------------------------------------------------------ */

/**
 * Geometry type code. Z is marked by the 2.5D bit (0x80000000) on the codes
 * 0 to 7 and by +1000 on the codes 8 to 17; M by +2000; Z and M by +3000.
 * The codes with the 2.5D bit are negative as signed values.
 */
typedef enum
{
    wkbUnknown = 0,
    wkbPoint = 1,
    wkbLineString = 2,
    wkbPolygon = 3,
    wkbMultiPoint = 4,
    wkbMultiLineString = 5,
    wkbMultiPolygon = 6,
    wkbGeometryCollection = 7,
    wkbCircularString = 8,
    wkbCompoundCurve = 9,
    wkbCurvePolygon = 10,
    wkbMultiCurve = 11,
    wkbMultiSurface = 12,
    wkbCurve = 13,
    wkbSurface = 14,
    wkbPolyhedralSurface = 15,
    wkbTIN = 16,
    wkbTriangle = 17,

    wkbNone = 100,
    wkbLinearRing = 101,

    wkbCircularStringZ = 1008,
    wkbCompoundCurveZ = 1009,
    wkbCurvePolygonZ = 1010,
    wkbMultiCurveZ = 1011,
    wkbMultiSurfaceZ = 1012,
    wkbCurveZ = 1013,
    wkbSurfaceZ = 1014,
    wkbPolyhedralSurfaceZ = 1015,
    wkbTINZ = 1016,
    wkbTriangleZ = 1017,

    wkbPointM = 2001,
    wkbLineStringM = 2002,
    wkbPolygonM = 2003,
    wkbMultiPointM = 2004,
    wkbMultiLineStringM = 2005,
    wkbMultiPolygonM = 2006,
    wkbGeometryCollectionM = 2007,
    wkbCircularStringM = 2008,
    wkbCompoundCurveM = 2009,
    wkbCurvePolygonM = 2010,
    wkbMultiCurveM = 2011,
    wkbMultiSurfaceM = 2012,
    wkbCurveM = 2013,
    wkbSurfaceM = 2014,
    wkbPolyhedralSurfaceM = 2015,
    wkbTINM = 2016,
    wkbTriangleM = 2017,

    wkbPointZM = 3001,
    wkbLineStringZM = 3002,
    wkbPolygonZM = 3003,
    wkbMultiPointZM = 3004,
    wkbMultiLineStringZM = 3005,
    wkbMultiPolygonZM = 3006,
    wkbGeometryCollectionZM = 3007,
    wkbCircularStringZM = 3008,
    wkbCompoundCurveZM = 3009,
    wkbCurvePolygonZM = 3010,
    wkbMultiCurveZM = 3011,
    wkbMultiSurfaceZM = 3012,
    wkbCurveZM = 3013,
    wkbSurfaceZM = 3014,
    wkbPolyhedralSurfaceZM = 3015,
    wkbTINZM = 3016,
    wkbTriangleZM = 3017,

    wkbPoint25D = (int)0x80000001,
    wkbLineString25D = (int)0x80000002,
    wkbPolygon25D = (int)0x80000003,
    wkbMultiPoint25D = (int)0x80000004,
    wkbMultiLineString25D = (int)0x80000005,
    wkbMultiPolygon25D = (int)0x80000006,
    wkbGeometryCollection25D = (int)0x80000007
} ZEKwkbGeometryType;

/** Byte order of WKB. */
typedef enum
{
    wkbXDR = 0, /**< big-endian */
    wkbNDR = 1  /**< little-endian */
} ZEKwkbByteOrder;

/** Dialect of WKB and WKT. */
typedef enum
{
    wkbVariantOldOgc = 0,
    wkbVariantIso = 1,
    wkbVariantHalvex1 = 2
} ZEKwkbVariant;

/* ------------------------------------------------------------------------ */
/*      Type helpers                                                        */
/* ------------------------------------------------------------------------ */

QOX_C_START

ZEKwkbGeometryType QOX_DLL ZEK_GT_Flatten(ZEKwkbGeometryType eType);
int QOX_DLL ZEK_GT_HasZ(ZEKwkbGeometryType eType);
int QOX_DLL ZEK_GT_HasM(ZEKwkbGeometryType eType);
ZEKwkbGeometryType QOX_DLL ZEK_GT_SetZ(ZEKwkbGeometryType eType);
ZEKwkbGeometryType QOX_DLL ZEK_GT_SetM(ZEKwkbGeometryType eType);
ZEKwkbGeometryType QOX_DLL ZEK_GT_SetModifier(ZEKwkbGeometryType eType,
                                              int bSetZ, int bSetM);
int QOX_DLL ZEK_GT_IsSubClassOf(ZEKwkbGeometryType eType,
                                ZEKwkbGeometryType eSuperType);
int QOX_DLL ZEK_GT_IsCurve(ZEKwkbGeometryType eType);
int QOX_DLL ZEK_GT_IsSurface(ZEKwkbGeometryType eType);
int QOX_DLL ZEK_GT_IsNonLinear(ZEKwkbGeometryType eType);
ZEKwkbGeometryType QOX_DLL ZEK_GT_GetCollection(ZEKwkbGeometryType eType);
ZEKwkbGeometryType QOX_DLL ZEK_GT_GetCurve(ZEKwkbGeometryType eType);
ZEKwkbGeometryType QOX_DLL ZEK_GT_GetLinear(ZEKwkbGeometryType eType);

ZEKwkbGeometryType QOX_DLL ZEKMergeGeometryTypes(ZEKwkbGeometryType eMain,
                                                 ZEKwkbGeometryType eExtra);
ZEKwkbGeometryType QOX_DLL ZEKMergeGeometryTypesEx(
    ZEKwkbGeometryType eMain, ZEKwkbGeometryType eExtra,
    int bAllowPromotingToCurves);

/** Display name such as "3D Measured Polygon". Static text, or for an
 * unknown code text in a QOXSPrintf buffer; the caller never frees it. */
const char QOX_DLL *ZEKGeometryTypeToName(ZEKwkbGeometryType eType);
/** Upper-case OGC name of the flat code ("" outside 0 to 17); static text. */
const char QOX_DLL *ZEKToOGCGeomType(ZEKwkbGeometryType eType);
/** Type named by an OGC name with an optional Z, M or ZM suffix. */
ZEKwkbGeometryType QOX_DLL ZEKFromOGCGeomType(const char *pszGeomType);

/** Whether the flat feature and layer getters may hand out curve kinds. */
int QOX_DLL ZEKGetNonLinearGeometriesEnabledFlag(void);
void QOX_DLL ZEKSetNonLinearGeometriesEnabledFlag(int bFlag);

QOX_C_END

/* ------------------------------------------------------------------------ */
/*      Envelopes                                                           */
/* ------------------------------------------------------------------------ */

#ifdef __cplusplus
#include <limits>

/** Two-dimensional bounding box. A default-constructed box is not
 * initialised: minima +infinity, maxima -infinity. */
class QOX_DLL ZEKEnvelope
{
  public:
    double MinX = std::numeric_limits<double>::infinity();
    double MaxX = -std::numeric_limits<double>::infinity();
    double MinY = std::numeric_limits<double>::infinity();
    double MaxY = -std::numeric_limits<double>::infinity();

    ZEKEnvelope() = default;

    int IsInit() const
    {
        return MinX != std::numeric_limits<double>::infinity();
    }

    void Merge(const ZEKEnvelope &sOther)
    {
        MinX = MinX < sOther.MinX ? MinX : sOther.MinX;
        MaxX = MaxX > sOther.MaxX ? MaxX : sOther.MaxX;
        MinY = MinY < sOther.MinY ? MinY : sOther.MinY;
        MaxY = MaxY > sOther.MaxY ? MaxY : sOther.MaxY;
    }

    void Merge(double dfX, double dfY)
    {
        MinX = MinX < dfX ? MinX : dfX;
        MaxX = MaxX > dfX ? MaxX : dfX;
        MinY = MinY < dfY ? MinY : dfY;
        MaxY = MaxY > dfY ? MaxY : dfY;
    }

    /** Replaces the box by its overlap with the other one (a copy of the
     * other when this one is not initialised); resets it when they are
     * apart. */
    void Intersect(const ZEKEnvelope &sOther)
    {
        if (Intersects(sOther))
        {
            if (IsInit())
            {
                MinX = MinX > sOther.MinX ? MinX : sOther.MinX;
                MaxX = MaxX < sOther.MaxX ? MaxX : sOther.MaxX;
                MinY = MinY > sOther.MinY ? MinY : sOther.MinY;
                MaxY = MaxY < sOther.MaxY ? MaxY : sOther.MaxY;
            }
            else
            {
                *this = sOther;
            }
        }
        else
        {
            *this = ZEKEnvelope();
        }
    }

    /** Closed boxes: boxes that touch intersect. */
    int Intersects(const ZEKEnvelope &other) const
    {
        return MinX <= other.MaxX && MaxX >= other.MinX &&
               MinY <= other.MaxY && MaxY >= other.MinY;
    }

    int Contains(const ZEKEnvelope &other) const
    {
        return MinX <= other.MinX && MinY <= other.MinY &&
               MaxX >= other.MaxX && MaxY >= other.MaxY;
    }

    bool operator==(const ZEKEnvelope &other) const
    {
        return MinX == other.MinX && MinY == other.MinY &&
               MaxX == other.MaxX && MaxY == other.MaxY;
    }

    bool operator!=(const ZEKEnvelope &other) const
    {
        return !(*this == other);
    }
};

/** Three-dimensional bounding box; every rule of ZEKEnvelope extends to Z. */
class QOX_DLL ZEKEnvelope3D : public ZEKEnvelope
{
  public:
    double MinZ = std::numeric_limits<double>::infinity();
    double MaxZ = -std::numeric_limits<double>::infinity();

    ZEKEnvelope3D() = default;

    int IsInit() const
    {
        return MinX != std::numeric_limits<double>::infinity();
    }

    void Merge(const ZEKEnvelope3D &sOther)
    {
        ZEKEnvelope::Merge(sOther);
        MinZ = MinZ < sOther.MinZ ? MinZ : sOther.MinZ;
        MaxZ = MaxZ > sOther.MaxZ ? MaxZ : sOther.MaxZ;
    }

    void Merge(const ZEKEnvelope &sOther)
    {
        ZEKEnvelope::Merge(sOther);
    }

    void Merge(double dfX, double dfY, double dfZ)
    {
        ZEKEnvelope::Merge(dfX, dfY);
        MinZ = MinZ < dfZ ? MinZ : dfZ;
        MaxZ = MaxZ > dfZ ? MaxZ : dfZ;
    }

    void Intersect(const ZEKEnvelope3D &sOther)
    {
        if (Intersects(sOther))
        {
            if (IsInit())
            {
                ZEKEnvelope::Intersect(sOther);
                MinZ = MinZ > sOther.MinZ ? MinZ : sOther.MinZ;
                MaxZ = MaxZ < sOther.MaxZ ? MaxZ : sOther.MaxZ;
            }
            else
            {
                *this = sOther;
            }
        }
        else
        {
            *this = ZEKEnvelope3D();
        }
    }

    int Intersects(const ZEKEnvelope3D &other) const
    {
        return ZEKEnvelope::Intersects(other) && MinZ <= other.MaxZ &&
               MaxZ >= other.MinZ;
    }

    int Contains(const ZEKEnvelope3D &other) const
    {
        return ZEKEnvelope::Contains(other) && MinZ <= other.MinZ &&
               MaxZ >= other.MaxZ;
    }
};
#else
/* The same layouts for C callers of the flat interface. */
typedef struct
{
    double MinX;
    double MaxX;
    double MinY;
    double MaxY;
} ZEKEnvelope;

typedef struct
{
    double MinX;
    double MaxX;
    double MinY;
    double MaxY;
    double MinZ;
    double MaxZ;
} ZEKEnvelope3D;
#endif /* __cplusplus */

#endif /* ZEK_CORE_H_INCLUDED */
