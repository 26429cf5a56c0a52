/*
 * zek_geometry.h: the simple-features geometry class family.
 *
 * ZEKGeometry <- ZEKPoint
 * ZEKGeometry <- ZEKCurve <- ZEKSimpleCurve <- ZEKLineString <- ZEKLinearRing
 *                           ZEKSimpleCurve <- ZEKCircularString
 *              ZEKCurve <- ZEKCompoundCurve
 * ZEKGeometry <- ZEKSurface <- ZEKCurvePolygon <- ZEKPolygon <- ZEKTriangle
 *              ZEKSurface <- ZEKPolyhedralSurface <- ZEKTriangulatedSurface
 * ZEKGeometry <- ZEKGeometryCollection <- ZEKMultiPoint
 *                ZEKGeometryCollection <- ZEKMultiCurve <- ZEKMultiLineString
 *                ZEKGeometryCollection <- ZEKMultiSurface <- ZEKMultiPolygon
 * ZEKGeometryFactory: creation, decoding, arcs, type forcing, polygon
 * organisation and reprojection (static operations only).
 * Topology (validity, predicates, overlays...) is computed by GEOS, one
 * context per call; prepared geometries and extended WKB are declared at
 * the end.
 *
 * Ownership words: "the caller owns it" (destroy with delete or
 * ZEKGeometryFactory::destroyGeometry); texts returned through char** are
 * freed by the caller with VUQFree.
 */
#ifndef ZEK_GEOMETRY_H_INCLUDED
#define ZEK_GEOMETRY_H_INCLUDED

#include "qox_conv.h"
#include "qox_string.h"
#include "zek_api.h"
#include "zek_core.h"

#include <cstdio>
#include <memory>
#include <string>

class ZEKSpatialReference;
class ZEKCoordinateTransformation;

class ZEKGeometry;
class ZEKPoint;
class ZEKCurve;
class ZEKSimpleCurve;
class ZEKLineString;
class ZEKLinearRing;
class ZEKCircularString;
class ZEKCompoundCurve;
class ZEKSurface;
class ZEKCurvePolygon;
class ZEKPolygon;
class ZEKTriangle;
class ZEKGeometryCollection;
class ZEKMultiPoint;
class ZEKMultiCurve;
class ZEKMultiLineString;
class ZEKMultiSurface;
class ZEKMultiPolygon;
class ZEKPolyhedralSurface;
class ZEKTriangulatedSurface;

typedef struct GEOSContextHandle_HS *GEOSContextHandle_t;
typedef struct GEOSGeom_t GEOSGeometry;
typedef struct GEOSPrepGeom_t GEOSPreparedGeometry;

/** Geometry object of the 3D library SFCGAL, which this build does not
 * carry: only the conversion entry points exist, and they fail. */
typedef void sfcgal_geometry_t;

/** X and Y of a point: the element type of the vertex arrays of simple
 * curves. */
struct ZEKRawPoint
{
    double x;
    double y;
};

/* ------------------------------------------------------------------------ */
/*      WKT output options                                                  */
/* ------------------------------------------------------------------------ */

/** How WKT is written: dialect, number precision, round-off clean-up and
 * notation. The precision and rounding defaults come from ZEK_WKT_PRECISION
 * and ZEK_WKT_ROUND, read once per process. */
struct QOX_DLL ZEKWktOptions
{
    /** Values of format. */
    enum : int
    {
        Fixed = 0,
        General = 1,
        Default = 2
    };

    ZEKwkbVariant variant = wkbVariantOldOgc;
    int precision = 15;
    bool rounding = true;
    int format = Default;

    ZEKWktOptions();

  private:
    static int getDefaultPrecision();
    static bool getDefaultRound();
};

/* ------------------------------------------------------------------------ */
/*      Visitors                                                            */
/* ------------------------------------------------------------------------ */

/** Visitor that may change the geometries it visits: one operation per
 * concrete geometry class. */
class QOX_DLL IZEKGeometryVisitor
{
  public:
    virtual ~IZEKGeometryVisitor();

    virtual void visit(ZEKTriangulatedSurface *) = 0;
    virtual void visit(ZEKPolyhedralSurface *) = 0;
    virtual void visit(ZEKTriangle *) = 0;
    virtual void visit(ZEKMultiSurface *) = 0;
    virtual void visit(ZEKMultiCurve *) = 0;
    virtual void visit(ZEKCurvePolygon *) = 0;
    virtual void visit(ZEKCompoundCurve *) = 0;
    virtual void visit(ZEKCircularString *) = 0;
    virtual void visit(ZEKGeometryCollection *) = 0;
    virtual void visit(ZEKMultiPolygon *) = 0;
    virtual void visit(ZEKMultiLineString *) = 0;
    virtual void visit(ZEKMultiPoint *) = 0;
    virtual void visit(ZEKPolygon *) = 0;
    virtual void visit(ZEKLinearRing *) = 0;
    virtual void visit(ZEKLineString *) = 0;
    virtual void visit(ZEKPoint *) = 0;
};

/** Walks down the whole geometry; subclasses override what they care about,
 * typically the point operation, which sees every vertex (changes to the
 * point are written back into the curve). */
class QOX_DLL ZEKDefaultGeometryVisitor : public IZEKGeometryVisitor
{
    void _visit(ZEKSimpleCurve *poGeom);

  public:
    void visit(ZEKTriangulatedSurface *) override;
    void visit(ZEKPolyhedralSurface *) override;
    void visit(ZEKTriangle *) override;
    void visit(ZEKMultiSurface *) override;
    void visit(ZEKMultiCurve *) override;
    void visit(ZEKCurvePolygon *) override;
    void visit(ZEKCompoundCurve *) override;
    void visit(ZEKCircularString *) override;
    void visit(ZEKGeometryCollection *) override;
    void visit(ZEKMultiPolygon *) override;
    void visit(ZEKMultiLineString *) override;
    void visit(ZEKMultiPoint *) override;
    void visit(ZEKPolygon *) override;
    void visit(ZEKLinearRing *) override;
    void visit(ZEKLineString *) override;
    void visit(ZEKPoint *) override;
};

/** Read-only visitor: one operation per concrete geometry class. */
class QOX_DLL IZEKConstGeometryVisitor
{
  public:
    virtual ~IZEKConstGeometryVisitor();

    virtual void visit(const ZEKTriangulatedSurface *) = 0;
    virtual void visit(const ZEKPolyhedralSurface *) = 0;
    virtual void visit(const ZEKTriangle *) = 0;
    virtual void visit(const ZEKMultiSurface *) = 0;
    virtual void visit(const ZEKMultiCurve *) = 0;
    virtual void visit(const ZEKCurvePolygon *) = 0;
    virtual void visit(const ZEKCompoundCurve *) = 0;
    virtual void visit(const ZEKCircularString *) = 0;
    virtual void visit(const ZEKGeometryCollection *) = 0;
    virtual void visit(const ZEKMultiPolygon *) = 0;
    virtual void visit(const ZEKMultiLineString *) = 0;
    virtual void visit(const ZEKMultiPoint *) = 0;
    virtual void visit(const ZEKPolygon *) = 0;
    virtual void visit(const ZEKLinearRing *) = 0;
    virtual void visit(const ZEKLineString *) = 0;
    virtual void visit(const ZEKPoint *) = 0;
};

/** Read-only walk down the whole geometry; the point operation sees a
 * temporary copy of every vertex. */
class QOX_DLL ZEKDefaultConstGeometryVisitor : public IZEKConstGeometryVisitor
{
    void _visit(const ZEKSimpleCurve *poGeom);

  public:
    void visit(const ZEKTriangulatedSurface *) override;
    void visit(const ZEKPolyhedralSurface *) override;
    void visit(const ZEKTriangle *) override;
    void visit(const ZEKMultiSurface *) override;
    void visit(const ZEKMultiCurve *) override;
    void visit(const ZEKCurvePolygon *) override;
    void visit(const ZEKCompoundCurve *) override;
    void visit(const ZEKCircularString *) override;
    void visit(const ZEKGeometryCollection *) override;
    void visit(const ZEKMultiPolygon *) override;
    void visit(const ZEKMultiLineString *) override;
    void visit(const ZEKMultiPoint *) override;
    void visit(const ZEKPolygon *) override;
    void visit(const ZEKLinearRing *) override;
    void visit(const ZEKLineString *) override;
    void visit(const ZEKPoint *) override;
};

/* ------------------------------------------------------------------------ */
/*      ZEKGeometry                                                         */
/* ------------------------------------------------------------------------ */

/** Abstract base of every geometry: the assigned spatial reference and the
 * flag word (Z, M, and for points non-emptiness). */
class QOX_DLL ZEKGeometry
{
  private:
    ZEKSpatialReference *poSRS = nullptr;

  protected:
    unsigned int flags = 0;

    ZEKErrorCode importPreambleFromWkb(const unsigned char *pabyData,
                                       size_t nSize,
                                       ZEKwkbByteOrder &eByteOrder,
                                       ZEKwkbVariant eWkbVariant);
    ZEKErrorCode importPreambleOfCollectionFromWkb(
        const unsigned char *pabyData, size_t &nSize, size_t &nDataOffset,
        ZEKwkbByteOrder &eByteOrder, size_t nMinSubGeomSize, int &nGeomCount,
        ZEKwkbVariant eWkbVariant);
    ZEKErrorCode importPreambleFromWkt(const char **ppszInput, int *pbHasZ,
                                       int *pbHasM, bool *pbIsEmpty);
    std::string wktTypeString(ZEKwkbVariant variant) const;

    /** Reads "( member, ... )" of curves after the keyword; each member is
     * handed to pfnAddCurveDirectly, which takes it over on success. */
    ZEKErrorCode importCurveCollectionFromWkt(
        const char **ppszInput, int bAllowEmptyComponent, int bAllowLineString,
        int bAllowCurve, int bAllowCompoundCurve,
        ZEKErrorCode (*pfnAddCurveDirectly)(ZEKGeometry *poSelf,
                                            ZEKCurve *poCurve));

    /** A point that lies on the surface, computed by GEOS; 6 on failure
     * and also when poPoint is empty on entry. */
    ZEKErrorCode PointOnSurfaceInternal(ZEKPoint *poPoint) const;

    /** Whether only the 3D library could handle this geometry: polyhedral
     * surfaces, TINs, triangles, and collections of them. */
    bool IsSFCGALCompatible() const;

    void HomogenizeDimensionalityWith(ZEKGeometry *poOtherGeom);

    friend class ZEKCurveCollection;

  public:
    /** Flag bits. */
    static const unsigned int ZEK_G_NOT_EMPTY_POINT = 0x1;
    static const unsigned int ZEK_G_3D = 0x2;
    static const unsigned int ZEK_G_MEASURED = 0x4;

    /** While non-zero, every WKB export writes its byte-order byte as the
     * ASCII digit '0' or '1'. Process-wide, without a lock. */
    static int bGenerate_DB2_V72_BYTE_ORDER;

    ZEKGeometry();
    ZEKGeometry(const ZEKGeometry &other);
    virtual ~ZEKGeometry();

    ZEKGeometry &operator=(const ZEKGeometry &other);

    bool operator==(const ZEKGeometry &other) const
    {
        return Equals(&other) != 0;
    }
    bool operator!=(const ZEKGeometry &other) const
    {
        return !(*this == other);
    }

    /* Virtual operations. */
    virtual int getDimension() const = 0;
    virtual int getCoordinateDimension() const;
    virtual int IsEmpty() const = 0;
    /** Validity by GEOS; the reasons of invalidity arrive as warnings. */
    virtual int IsValid() const;
    /** New valid geometry repaired by GEOS (options: METHOD=LINEWORK or
     * STRUCTURE, KEEP_COLLAPSED); the caller owns it; null on failure. */
    virtual ZEKGeometry *MakeValid(QSLConstList papszOptions = nullptr) const;
    /** New geometry in GEOS normal form; the caller owns it. */
    virtual ZEKGeometry *Normalize() const;
    virtual int IsSimple() const;
    virtual int IsRing() const;
    /** Clears the content; keeps the Z and M flags. */
    virtual void empty() = 0;
    /** New copy; the caller owns it. */
    virtual ZEKGeometry *clone() const = 0;
    virtual void getEnvelope(ZEKEnvelope3D *psEnvelope) const = 0;
    virtual void getEnvelope(ZEKEnvelope *psEnvelope) const = 0;

    /** Exact length of the WKB record. */
    virtual size_t WkbSize() const = 0;
    /** Reads a WKB record; nSize of (size_t)-1 means the length is open. */
    virtual ZEKErrorCode importFromWkb(const unsigned char *pabyData,
                                       size_t nSize,
                                       ZEKwkbVariant eWkbVariant,
                                       size_t &nBytesConsumedOut) = 0;
    /** Writes exactly WkbSize() bytes into pabyData. */
    virtual ZEKErrorCode
    exportToWkb(ZEKwkbByteOrder eByteOrder, unsigned char *pabyData,
                ZEKwkbVariant eWkbVariant = wkbVariantOldOgc) const = 0;
    /** Reads WKT; *ppszInput moves past what was read on success. */
    virtual ZEKErrorCode importFromWkt(const char **ppszInput) = 0;
    virtual std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                                    ZEKErrorCode *err = nullptr) const = 0;

    virtual ZEKwkbGeometryType getGeometryType() const = 0;
    /** The WKT keyword, for example "POINT". */
    virtual const char *getGeometryName() const = 0;
    virtual void dumpReadable(FILE *fp, const char *pszPrefix = nullptr,
                              QSLConstList papszOptions = nullptr) const;
    virtual void flattenTo2D() = 0;

    virtual void accept(IZEKGeometryVisitor *visitor) = 0;
    virtual void accept(IZEKConstGeometryVisitor *visitor) const = 0;

    /** New GEOS geometry owned by the context's user, or null. */
    virtual GEOSGeometry *exportToGEOS(GEOSContextHandle_t hGEOSCtxt) const;
    virtual int hasCurveGeometry(int bLookForNonLinear = FALSE) const;
    /** New geometry owned by the caller. */
    virtual ZEKGeometry *
    getCurveGeometry(QSLConstList papszOptions = nullptr) const;
    /** New geometry owned by the caller. */
    virtual ZEKGeometry *
    getLinearGeometry(double dfMaxAngleStepSizeDegrees = 0,
                      QSLConstList papszOptions = nullptr) const;

    virtual void closeRings();
    virtual void setCoordinateDimension(int nDimension);
    virtual void set3D(int bIs3D);
    virtual void setMeasured(int bIsMeasured);
    /** The geometry takes a counted reference on the spatial reference. */
    virtual void assignSpatialReference(ZEKSpatialReference *poSR);
    /** Moves every vertex through the transformation and then assigns its
     * target reference; 6 when a vertex cannot be moved. */
    virtual ZEKErrorCode transform(ZEKCoordinateTransformation *poCT) = 0;
    virtual void segmentize(double dfMaxLength);

    /* Spatial predicates and operations, computed by GEOS. New geometries
     * returned belong to the caller; null means failure. The predicates
     * other than Intersects require a non-null other. */
    /** A null other intersects. */
    virtual int Intersects(const ZEKGeometry *poOther) const;
    virtual int Equals(const ZEKGeometry *poOther) const = 0;
    virtual int Disjoint(const ZEKGeometry *poOther) const;
    virtual int Touches(const ZEKGeometry *poOther) const;
    virtual int Crosses(const ZEKGeometry *poOther) const;
    virtual int Within(const ZEKGeometry *poOther) const;
    virtual int Contains(const ZEKGeometry *poOther) const;
    virtual int Overlaps(const ZEKGeometry *poOther) const;
    virtual ZEKGeometry *Boundary() const;
    /** -1 on failure. */
    virtual double Distance(const ZEKGeometry *poOther) const;
    virtual ZEKGeometry *ConvexHull() const;
    virtual ZEKGeometry *Buffer(double dfDist, int nQuadSegs = 30) const;
    virtual ZEKGeometry *OffsetCurve(double dfDist, int nQuadSegs = 30) const;
    virtual ZEKGeometry *Intersection(const ZEKGeometry *poOther) const;
    virtual ZEKGeometry *Union(const ZEKGeometry *poOther) const;
    virtual ZEKGeometry *UnionCascaded() const;
    virtual ZEKGeometry *Difference(const ZEKGeometry *poOther) const;
    virtual ZEKGeometry *SymDifference(const ZEKGeometry *poOther) const;
    /** Sets x and y of poPoint (z, m and its reference stay); 6 on
     * failure. */
    virtual ZEKErrorCode Centroid(ZEKPoint *poPoint) const;
    virtual ZEKGeometry *Simplify(double dTolerance) const;
    virtual ZEKGeometry *DelaunayTriangulation(double dfTolerance,
                                               int bOnlyEdges) const;
    /** Polygons formed by the line strings of a collection or multi line
     * string; null for any other kind. */
    virtual ZEKGeometry *Polygonize() const;
    /** Always -1: 3D distance needs the 3D library. */
    virtual double Distance3D(const ZEKGeometry *poOther) const;
    virtual void swapXY();

    /* Non-virtual helpers. */
    ZEKSpatialReference *getSpatialReference() const
    {
        return poSRS;
    }
    int Is3D() const
    {
        return (flags & ZEK_G_3D) != 0;
    }
    int IsMeasured() const
    {
        return (flags & ZEK_G_MEASURED) != 0;
    }
    /** 2, 3 or 4, counting Z and M. */
    int CoordinateDimension() const;
    /** Flat code plus 1000 for Z plus 2000 for M. */
    ZEKwkbGeometryType getIsoGeometryType() const;

    int Equal(const ZEKGeometry *poOther) const
    {
        return Equals(poOther);
    }
    int Intersect(const ZEKGeometry *poOther) const
    {
        return Intersects(poOther);
    }
    ZEKGeometry *SymmetricDifference(const ZEKGeometry *poOther) const
    {
        return SymDifference(poOther);
    }
    ZEKGeometry *getBoundary() const
    {
        return Boundary();
    }
    ZEKGeometry *SimplifyPreserveTopology(double dTolerance) const;

    /** Reprojects to poSR from the geometry's own reference; 6 when either
     * is missing or no transformation can be made. */
    ZEKErrorCode transformTo(ZEKSpatialReference *poSR);

    ZEKErrorCode importFromWkb(const unsigned char *pabyData,
                               size_t nSize = static_cast<size_t>(-1),
                               ZEKwkbVariant eWkbVariant = wkbVariantOldOgc);
    ZEKErrorCode importFromWkt(char **ppszInput);
    /** *ppszDstText receives new text that the caller frees with VUQFree
     * (also when an error is returned). */
    ZEKErrorCode exportToWkt(char **ppszDstText,
                             ZEKwkbVariant variant = wkbVariantOldOgc) const;
    /** GML text of the geometry (ZEK_G_ExportToGMLEx options); the caller
     * frees it with VUQFree; null on failure. */
    char *exportToGML(const char *const *papszOptions = nullptr) const;
    /** GeoJSON text of the geometry (ZEK_G_ExportToJsonEx options); the
     * caller frees it with VUQFree; null when the geometry cannot be
     * written as GeoJSON. */
    char *exportToJson(const char *const *papszOptions = nullptr) const;
    /** KML text of the geometry, without altitude mode; the caller frees it
     * with VUQFree; null when the geometry cannot be written as KML. */
    char *exportToKML() const;

    static ZEKGeometryH ToHandle(ZEKGeometry *poGeom)
    {
        return reinterpret_cast<ZEKGeometryH>(poGeom);
    }
    static ZEKGeometry *FromHandle(ZEKGeometryH hGeom)
    {
        return reinterpret_cast<ZEKGeometry *>(hGeom);
    }

    /** Conversion functions used in the casting tables of curves and
     * surfaces; both consume their argument. */
    static ZEKGeometry *CastToIdentity(ZEKGeometry *poGeom)
    {
        return poGeom;
    }
    static ZEKGeometry *CastToError(ZEKGeometry *poGeom);

    /** Fresh GEOS context whose notices and errors go to the error stack;
     * end it with freeGEOSContext. */
    static GEOSContextHandle_t createGEOSContext();
    static void freeGEOSContext(GEOSContextHandle_t hGEOSCtxt);

    /** Both report that the 3D library is not enabled and return null. */
    static sfcgal_geometry_t *ZEKexportToSFCGAL(const ZEKGeometry *poGeom);
    static ZEKGeometry *SFCGALexportToZEK(const sfcgal_geometry_t *poGeom);

    /* Unchecked down-casts: the caller has tested the type. */
    inline ZEKPoint *toPoint();
    inline const ZEKPoint *toPoint() const;
    inline ZEKCurve *toCurve();
    inline const ZEKCurve *toCurve() const;
    inline ZEKSimpleCurve *toSimpleCurve();
    inline const ZEKSimpleCurve *toSimpleCurve() const;
    inline ZEKLineString *toLineString();
    inline const ZEKLineString *toLineString() const;
    inline ZEKLinearRing *toLinearRing();
    inline const ZEKLinearRing *toLinearRing() const;
    inline ZEKCircularString *toCircularString();
    inline const ZEKCircularString *toCircularString() const;
    inline ZEKCompoundCurve *toCompoundCurve();
    inline const ZEKCompoundCurve *toCompoundCurve() const;
    inline ZEKSurface *toSurface();
    inline const ZEKSurface *toSurface() const;
    inline ZEKCurvePolygon *toCurvePolygon();
    inline const ZEKCurvePolygon *toCurvePolygon() const;
    inline ZEKPolygon *toPolygon();
    inline const ZEKPolygon *toPolygon() const;
    inline ZEKTriangle *toTriangle();
    inline const ZEKTriangle *toTriangle() const;
    inline ZEKGeometryCollection *toGeometryCollection();
    inline const ZEKGeometryCollection *toGeometryCollection() const;
    inline ZEKMultiPoint *toMultiPoint();
    inline const ZEKMultiPoint *toMultiPoint() const;
    inline ZEKMultiLineString *toMultiLineString();
    inline const ZEKMultiLineString *toMultiLineString() const;
    inline ZEKMultiPolygon *toMultiPolygon();
    inline const ZEKMultiPolygon *toMultiPolygon() const;
    inline ZEKMultiCurve *toMultiCurve();
    inline const ZEKMultiCurve *toMultiCurve() const;
    inline ZEKMultiSurface *toMultiSurface();
    inline const ZEKMultiSurface *toMultiSurface() const;
    inline ZEKPolyhedralSurface *toPolyhedralSurface();
    inline const ZEKPolyhedralSurface *toPolyhedralSurface() const;
    inline ZEKTriangulatedSurface *toTriangulatedSurface();
    inline const ZEKTriangulatedSurface *toTriangulatedSurface() const;
};

/* ------------------------------------------------------------------------ */
/*      ZEKPoint                                                            */
/* ------------------------------------------------------------------------ */

/** A position with x, y and optionally z and m. Its emptiness is a flag of
 * its own. */
class QOX_DLL ZEKPoint : public ZEKGeometry
{
    double x = 0;
    double y = 0;
    double z = 0;
    double m = 0;

  public:
    ZEKPoint();
    ZEKPoint(double x, double y);
    ZEKPoint(double x, double y, double z);
    ZEKPoint(double x, double y, double z, double m);
    ZEKPoint(const ZEKPoint &other);
    ~ZEKPoint() override;

    ZEKPoint &operator=(const ZEKPoint &other);

    /** New point (x, y, 0, m) with M only; the caller owns it. */
    static ZEKPoint *createXYM(double x, double y, double m);

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    int getDimension() const override;
    int IsEmpty() const override;
    void empty() override;
    ZEKGeometry *clone() const override;
    void getEnvelope(ZEKEnvelope *psEnvelope) const override;
    void getEnvelope(ZEKEnvelope3D *psEnvelope) const override;

    size_t WkbSize() const override;
    ZEKErrorCode importFromWkb(const unsigned char *pabyData, size_t nSize,
                               ZEKwkbVariant eWkbVariant,
                               size_t &nBytesConsumedOut) override;
    ZEKErrorCode exportToWkb(ZEKwkbByteOrder eByteOrder,
                             unsigned char *pabyData,
                             ZEKwkbVariant eWkbVariant =
                                 wkbVariantOldOgc) const override;
    ZEKErrorCode importFromWkt(const char **ppszInput) override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;

    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;
    void flattenTo2D() override;
    void setCoordinateDimension(int nDimension) override;
    void swapXY() override;
    int Equals(const ZEKGeometry *poOther) const override;
    ZEKErrorCode transform(ZEKCoordinateTransformation *poCT) override;
    /** Against a curve polygon the polygon's own point test answers. */
    int Intersects(const ZEKGeometry *poOther) const override;
    int Within(const ZEKGeometry *poOther) const override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    double getX() const
    {
        return x;
    }
    double getY() const
    {
        return y;
    }
    double getZ() const
    {
        return z;
    }
    double getM() const
    {
        return m;
    }

    /** Stores x; the point is non-empty when neither x nor y is NaN. */
    void setX(double xIn);
    /** Stores y; the point is non-empty when neither x nor y is NaN. */
    void setY(double yIn);
    /** Stores z and makes the point 3D. */
    void setZ(double zIn)
    {
        z = zIn;
        flags |= ZEK_G_3D;
    }
    /** Stores m and makes the point measured. */
    void setM(double mIn)
    {
        m = mIn;
        flags |= ZEK_G_MEASURED;
    }

    ZEKPoint *toPoint()
    {
        return this;
    }
    const ZEKPoint *toPoint() const
    {
        return this;
    }
};

/* ------------------------------------------------------------------------ */
/*      Point iterators and ZEKCurve                                        */
/* ------------------------------------------------------------------------ */

/** Iterator over the vertices of a curve. */
class QOX_DLL ZEKPointIterator
{
  public:
    virtual ~ZEKPointIterator();
    /** Fills the point with the next vertex and returns true, or returns
     * false when the vertices are exhausted. */
    virtual bool readNextPoint(ZEKPoint *p) = 0;

    /** Deletes an iterator; null is accepted. */
    static void destroy(ZEKPointIterator *poIter);
};

/** Conversion of a curve, consuming it (null on failure). */
typedef ZEKLineString *(*ZEKCurveCasterToLineString)(ZEKCurve *);
typedef ZEKLinearRing *(*ZEKCurveCasterToLinearRing)(ZEKCurve *);

/** Abstract base of every one-dimensional geometry. */
class QOX_DLL ZEKCurve : public ZEKGeometry
{
  protected:
    ZEKCurve() = default;
    ZEKCurve(const ZEKCurve &other) = default;
    ZEKCurve &operator=(const ZEKCurve &other) = default;

    virtual ZEKCurveCasterToLineString GetCasterToLineString() const = 0;
    virtual ZEKCurveCasterToLinearRing GetCasterToLinearRing() const = 0;

    /** 1 or 0, or -1 when the curve cannot decide. */
    virtual int ContainsPoint(const ZEKPoint *p) const;
    /** 1 or 0, or -1 when the curve cannot decide. */
    virtual int IntersectsPoint(const ZEKPoint *p) const;

    friend class ZEKCurvePolygon;
    friend class ZEKCompoundCurve;

  public:
    ~ZEKCurve() override;

    /** Range iteration over the vertices of any curve. */
    class QOX_DLL ConstIterator
    {
        struct Private;
        std::unique_ptr<Private> m_poPrivate;

      public:
        ConstIterator(const ZEKCurve *poSelf, bool bStart);
        ConstIterator(ConstIterator &&oOther) noexcept;
        ~ConstIterator();
        /** Valid until the next increment. */
        const ZEKPoint &operator*() const;
        ConstIterator &operator++();
        bool operator!=(const ConstIterator &it) const;
    };

    ConstIterator begin() const;
    ConstIterator end() const;

    int getDimension() const override;

    virtual double get_AreaOfCurveSegments() const = 0;
    virtual double get_Length() const = 0;
    virtual void StartPoint(ZEKPoint *) const = 0;
    virtual void EndPoint(ZEKPoint *) const = 0;
    /** Start and end equal in x, y (and z when both are 3D). */
    virtual int get_IsClosed() const;
    virtual void Value(double dfDistance, ZEKPoint *) const = 0;
    /** New line string owned by the caller. */
    virtual ZEKLineString *
    CurveToLine(double dfMaxAngleStepSizeDegrees = 0,
                QSLConstList papszOptions = nullptr) const = 0;
    virtual int getNumPoints() const = 0;
    /** New iterator owned by the caller. */
    virtual ZEKPointIterator *getPointIterator() const = 0;
    /** True when the curve never turns left. */
    virtual int IsConvex() const;
    virtual double get_Area() const = 0;

    /** All three consume the curve and return its converted form or
     * null. */
    static ZEKCompoundCurve *CastToCompoundCurve(ZEKCurve *poCurve);
    static ZEKLineString *CastToLineString(ZEKCurve *poCurve);
    static ZEKLinearRing *CastToLinearRing(ZEKCurve *poCurve);

    ZEKCurve *toCurve()
    {
        return this;
    }
    const ZEKCurve *toCurve() const
    {
        return this;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKSimpleCurve                                                      */
/* ------------------------------------------------------------------------ */

/** Curve whose vertices live in flat arrays: X/Y pairs and optional
 * parallel Z and M arrays. */
class QOX_DLL ZEKSimpleCurve : public ZEKCurve
{
  protected:
    friend class ZEKGeometry;
    friend class ZEKLineString;
    friend class ZEKLinearRing;
    friend class ZEKCircularString;
    friend class ZEKCompoundCurve;
    friend class ZEKCurvePolygon;
    friend class ZEKPolygon;
    friend class ZEKTriangle;
    friend class ZEKMultiLineString;

    int nPointCount = 0;
    ZEKRawPoint *paoPoints = nullptr;
    double *padfZ = nullptr;
    double *padfM = nullptr;

    void Make3D();
    void Make2D();
    void AddM();
    void RemoveM();

    /** Reads one parenthesised tuple list into the curve, sharing the XY and
     * Z work buffers with the caller (who frees them with VUQFree). */
    ZEKErrorCode importFromWKTListOnly(const char **ppszInput, int bHasZ,
                                       int bHasM, ZEKRawPoint *&paoPointsIn,
                                       int &nMaxPoints, double *&padfZIn);

    ZEKSimpleCurve() = default;
    ZEKSimpleCurve(const ZEKSimpleCurve &other);
    ZEKSimpleCurve &operator=(const ZEKSimpleCurve &other);

  public:
    ~ZEKSimpleCurve() override;

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    /** Vertex iteration by index that writes a changed vertex back into the
     * curve when it moves on or ends. */
    class QOX_DLL Iterator
    {
        struct Private;
        std::unique_ptr<Private> m_poPrivate;
        void update();

      public:
        Iterator(ZEKSimpleCurve *poSelf, int nPos);
        Iterator(Iterator &&oOther) noexcept;
        ~Iterator();
        ZEKPoint &operator*();
        Iterator &operator++();
        bool operator!=(const Iterator &it) const;
    };

    /** Read-only vertex iteration by index. */
    class QOX_DLL ConstIterator
    {
        struct Private;
        std::unique_ptr<Private> m_poPrivate;

      public:
        ConstIterator(const ZEKSimpleCurve *poSelf, int nPos);
        ConstIterator(ConstIterator &&oOther) noexcept;
        ~ConstIterator();
        /** Valid until the next increment. */
        const ZEKPoint &operator*() const;
        ConstIterator &operator++();
        bool operator!=(const ConstIterator &it) const;
    };

    Iterator begin();
    Iterator end();
    ConstIterator begin() const;
    ConstIterator end() const;

    /* ZEKGeometry */
    int IsEmpty() const override;
    void empty() override;
    void getEnvelope(ZEKEnvelope *psEnvelope) const override;
    void getEnvelope(ZEKEnvelope3D *psEnvelope) const override;
    size_t WkbSize() const override;
    ZEKErrorCode importFromWkb(const unsigned char *pabyData, size_t nSize,
                               ZEKwkbVariant eWkbVariant,
                               size_t &nBytesConsumedOut) override;
    ZEKErrorCode exportToWkb(ZEKwkbByteOrder eByteOrder,
                             unsigned char *pabyData,
                             ZEKwkbVariant eWkbVariant =
                                 wkbVariantOldOgc) const override;
    ZEKErrorCode importFromWkt(const char **ppszInput) override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;
    void flattenTo2D() override;
    void setCoordinateDimension(int nDimension) override;
    void set3D(int bIs3D) override;
    void setMeasured(int bIsMeasured) override;
    void segmentize(double dfMaxLength) override;
    int Equals(const ZEKGeometry *poOther) const override;
    void swapXY() override;
    /** Vertices that fail are dropped only when partial reprojection is
     * allowed (ZEK_ENABLE_PARTIAL_REPROJECTION); otherwise 6 and the curve
     * is unchanged. */
    ZEKErrorCode transform(ZEKCoordinateTransformation *poCT) override;

    /* ZEKCurve */
    double get_Length() const override;
    void StartPoint(ZEKPoint *) const override;
    void EndPoint(ZEKPoint *) const override;
    void Value(double dfDistance, ZEKPoint *) const override;
    int getNumPoints() const override
    {
        return nPointCount;
    }
    ZEKPointIterator *getPointIterator() const override;

    /* Slots of the simple curve. */
    /** Shoelace area of the closed vertex sequence (0 when not closed). */
    virtual double get_LinearArea() const;
    /** Distance along the line of the point nearest to poPoint, or -1. */
    virtual double Project(const ZEKPoint *poPoint) const;
    /** New line string between two distances (or ratios of the length);
     * the caller owns it; null when the distances are invalid. */
    virtual ZEKLineString *getSubLine(double dfDistanceFrom,
                                      double dfDistanceTo,
                                      int bAsRatio) const;

    /* Vertex access; getX, getY and getPoint do not check the index. */
    double getX(int i) const
    {
        return paoPoints[i].x;
    }
    double getY(int i) const
    {
        return paoPoints[i].y;
    }
    double getZ(int i) const;
    double getM(int i) const;
    void getPoint(int i, ZEKPoint *p) const;
    void getPoints(ZEKRawPoint *paoPointsOut, double *padfZOut = nullptr) const;
    void getPoints(void *pabyX, int nXStride, void *pabyY, int nYStride,
                   void *pabyZ = nullptr, int nZStride = 0,
                   void *pabyM = nullptr, int nMStride = 0) const;

    /* Vertex edits; the setters grow the curve when the index is at or past
     * the count. */
    /** Counts above 134217727 are refused; callers check getNumPoints(). */
    void setNumPoints(int nNewPointCount, int bZeroizeNewContent = TRUE);
    void setPoint(int iPoint, ZEKPoint *poPoint);
    void setPoint(int iPoint, double x, double y);
    void setPoint(int iPoint, double x, double y, double z);
    void setPoint(int iPoint, double x, double y, double z, double m);
    void setPointM(int iPoint, double x, double y, double m);
    void setZ(int iPoint, double z);
    void setM(int iPoint, double m);
    void setPoints(int nPointsIn, const ZEKRawPoint *paoPointsIn,
                   const double *padfZIn = nullptr);
    void setPoints(int nPointsIn, const ZEKRawPoint *paoPointsIn,
                   const double *padfZIn, const double *padfMIn);
    void setPoints(int nPointsIn, const double *padfX, const double *padfY,
                   const double *padfZIn = nullptr);
    void setPoints(int nPointsIn, const double *padfX, const double *padfY,
                   const double *padfZIn, const double *padfMIn);
    void setPointsM(int nPointsIn, const ZEKRawPoint *paoPointsIn,
                    const double *padfMIn);
    void setPointsM(int nPointsIn, const double *padfX, const double *padfY,
                    const double *padfMIn);
    void addPoint(const ZEKPoint *poPoint);
    void addPoint(double x, double y);
    void addPoint(double x, double y, double z);
    void addPoint(double x, double y, double z, double m);
    void addPointM(double x, double y, double m);
    /** False when the index is out of range. */
    bool removePoint(int iPoint);
    void reversePoints();
    /** Appends vertices nStartVertex..nEndVertex of the other line string
     * (nEndVertex -1: its last vertex), in reverse when start > end. */
    void addSubLineString(const ZEKLineString *poOtherLine,
                          int nStartVertex = 0, int nEndVertex = -1);

    ZEKSimpleCurve *toSimpleCurve()
    {
        return this;
    }
    const ZEKSimpleCurve *toSimpleCurve() const
    {
        return this;
    }
};

/** Iterator over the vertices of a simple curve, by index. */
class QOX_DLL ZEKSimpleCurvePointIterator final : public ZEKPointIterator
{
    const ZEKSimpleCurve *poSC = nullptr;
    int iCurPoint = 0;

  public:
    explicit ZEKSimpleCurvePointIterator(const ZEKSimpleCurve *poSCIn)
        : poSC(poSCIn)
    {
    }
    ~ZEKSimpleCurvePointIterator() override;
    bool readNextPoint(ZEKPoint *p) override;
};

/* ------------------------------------------------------------------------ */
/*      ZEKLineString                                                       */
/* ------------------------------------------------------------------------ */

/** Straight segments between vertices. */
class QOX_DLL ZEKLineString : public ZEKSimpleCurve
{
    static ZEKLinearRing *CasterToLinearRing(ZEKCurve *poCurve);

  protected:
    /** Moves the vertices of poSrc into poDst, destroys poSrc and returns
     * poDst. */
    static ZEKLineString *TransferMembersAndDestroy(ZEKLineString *poSrc,
                                                    ZEKLineString *poDst);

    ZEKCurveCasterToLineString GetCasterToLineString() const override;
    ZEKCurveCasterToLinearRing GetCasterToLinearRing() const override;

  public:
    ZEKLineString() = default;
    ZEKLineString(const ZEKLineString &other);
    ~ZEKLineString() override;

    ZEKLineString &operator=(const ZEKLineString &other);

    ZEKGeometry *clone() const override;
    ZEKLineString *CurveToLine(double dfMaxAngleStepSizeDegrees = 0,
                               QSLConstList papszOptions = nullptr) const override;
    /** Arcs recognised in the vertices: a line string, circular string or
     * compound curve owned by the caller. */
    ZEKGeometry *
    getCurveGeometry(QSLConstList papszOptions = nullptr) const override;
    double get_Area() const override;
    /** 0: a line string has no arcs. */
    double get_AreaOfCurveSegments() const override;

    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    /** Consumes the line string; null (with a failure report) when it is not
     * closed or has fewer than 2 vertices. */
    static ZEKLinearRing *CastToLinearRing(ZEKLineString *poLS);

    ZEKLineString *toLineString()
    {
        return this;
    }
    const ZEKLineString *toLineString() const
    {
        return this;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKLinearRing                                                       */
/* ------------------------------------------------------------------------ */

/** Boundary of a polygon. Never a WKB record of its own: the polygon writes
 * and reads its rings as headerless bodies in the polygon's own layout. */
class QOX_DLL ZEKLinearRing : public ZEKLineString
{
    static ZEKLineString *CasterToLineString(ZEKCurve *poCurve);

  protected:
    ZEKCurveCasterToLineString GetCasterToLineString() const override;
    ZEKCurveCasterToLinearRing GetCasterToLinearRing() const override;

  public:
    ZEKLinearRing() = default;
    ZEKLinearRing(const ZEKLinearRing &other);
    /** Copies X/Y and Z (not M) of the other ring; null gives an empty
     * ring. */
    explicit ZEKLinearRing(const ZEKLinearRing *poSrcRing);
    ~ZEKLinearRing() override;

    ZEKLinearRing &operator=(const ZEKLinearRing &other);

    using ZEKGeometry::importFromWkb;

    ZEKGeometry *clone() const override;
    const char *getGeometryName() const override;
    void closeRings() override;
    /** A ring closed before stays closed after. */
    ZEKErrorCode transform(ZEKCoordinateTransformation *poCT) override;

    /** 0: a ring has no record of its own. */
    size_t WkbSize() const override;
    /** Unsupported (4). */
    ZEKErrorCode importFromWkb(const unsigned char *pabyData, size_t nSize,
                               ZEKwkbVariant eWkbVariant,
                               size_t &nBytesConsumedOut) override;
    /** Unsupported (4). */
    ZEKErrorCode exportToWkb(ZEKwkbByteOrder eByteOrder,
                             unsigned char *pabyData,
                             ZEKwkbVariant eWkbVariant =
                                 wkbVariantOldOgc) const override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    /* Ring body: uint32 count and the tuples in the layout of the owning
     * polygon's flags (not the ring's). */
    virtual size_t _WkbSize(int _flags) const;
    virtual ZEKErrorCode _importFromWkb(ZEKwkbByteOrder eByteOrder, int _flags,
                                        const unsigned char *pabyData,
                                        size_t nSize,
                                        size_t &nBytesConsumedOut);
    virtual ZEKErrorCode _exportToWkb(ZEKwkbByteOrder eByteOrder, int _flags,
                                      unsigned char *pabyData) const;
    /** True for clockwise (x right, y up). */
    virtual int isClockwise() const;
    virtual void reverseWindingOrder();

    /** Even-odd test; a point on an edge may fall either way. */
    int isPointInRing(const ZEKPoint *pt, int bTestEnvelope = TRUE) const;
    /** Exact test, without tolerance. */
    int isPointOnRingBoundary(const ZEKPoint *pt,
                              int bTestEnvelope = TRUE) const;

    /** Consumes the ring. */
    static ZEKLineString *CastToLineString(ZEKLinearRing *poLR);

    ZEKLinearRing *toLinearRing()
    {
        return this;
    }
    const ZEKLinearRing *toLinearRing() const
    {
        return this;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKCircularString                                                   */
/* ------------------------------------------------------------------------ */

/** Circular arcs through three control points each (start, a point on the
 * arc, end); consecutive arcs share their end and start, so a valid string
 * has 0 or an odd number of at least 3 vertices. */
class QOX_DLL ZEKCircularString : public ZEKSimpleCurve
{
    void ExtendEnvelopeWithCircular(ZEKEnvelope *psEnvelope) const;
    int IsFullCircle(double &cx, double &cy, double &square_R) const;

  protected:
    ZEKCurveCasterToLineString GetCasterToLineString() const override;
    ZEKCurveCasterToLinearRing GetCasterToLinearRing() const override;
    int IntersectsPoint(const ZEKPoint *p) const override;
    int ContainsPoint(const ZEKPoint *p) const override;

  public:
    ZEKCircularString() = default;
    ZEKCircularString(const ZEKCircularString &other);
    ~ZEKCircularString() override;

    ZEKCircularString &operator=(const ZEKCircularString &other);

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    /** The vertex-count rule alone; reports the bad count. */
    int IsValidFast() const;
    /** The vertex-count rule, then the validity of the stroked form. */
    int IsValid() const override;

    ZEKGeometry *clone() const override;
    void getEnvelope(ZEKEnvelope *psEnvelope) const override;
    void getEnvelope(ZEKEnvelope3D *psEnvelope) const override;
    ZEKErrorCode importFromWkb(const unsigned char *pabyData, size_t nSize,
                               ZEKwkbVariant eWkbVariant,
                               size_t &nBytesConsumedOut) override;
    ZEKErrorCode exportToWkb(ZEKwkbByteOrder eByteOrder,
                             unsigned char *pabyData,
                             ZEKwkbVariant eWkbVariant =
                                 wkbVariantOldOgc) const override;
    ZEKErrorCode importFromWkt(const char **ppszInput) override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;
    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;
    int hasCurveGeometry(int bLookForNonLinear = FALSE) const override;
    ZEKGeometry *
    getLinearGeometry(double dfMaxAngleStepSizeDegrees = 0,
                      QSLConstList papszOptions = nullptr) const override;
    void segmentize(double dfMaxLength) override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    double get_Length() const override;
    void Value(double dfDistance, ZEKPoint *p) const override;
    ZEKLineString *CurveToLine(double dfMaxAngleStepSizeDegrees = 0,
                               QSLConstList papszOptions = nullptr) const override;
    double get_Area() const override;
    /** Area between the arcs and the chords through their middle points. */
    double get_AreaOfCurveSegments() const override;

    ZEKCircularString *toCircularString()
    {
        return this;
    }
    const ZEKCircularString *toCircularString() const
    {
        return this;
    }
};

/* ------------------------------------------------------------------------ */
/*      Typed iteration over member pointers                                */
/* ------------------------------------------------------------------------ */

/** Range iteration over an array of Base pointers handing out T pointers:
 * for containers whose class guarantees the members' class. */
template <class T, class Base> class ZEKTypedMemberIterator
{
    Base *const *m_ppoCur;

  public:
    explicit ZEKTypedMemberIterator(Base *const *ppoCur) : m_ppoCur(ppoCur)
    {
    }
    T *operator*() const
    {
        return static_cast<T *>(*m_ppoCur);
    }
    ZEKTypedMemberIterator &operator++()
    {
        ++m_ppoCur;
        return *this;
    }
    bool operator!=(const ZEKTypedMemberIterator &other) const
    {
        return m_ppoCur != other.m_ppoCur;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKCurveCollection                                                  */
/* ------------------------------------------------------------------------ */

/** Ordered list of owned curves: the sections of a compound curve and the
 * rings of a curve polygon. Operations that change the owning geometry take
 * it as their first argument. A slot may be null after a steal operation of
 * the owner; every operation here skips such slots. */
class QOX_DLL ZEKCurveCollection
{
    friend class ZEKCompoundCurve;
    friend class ZEKCurvePolygon;
    friend class ZEKPolygon;
    friend class ZEKTriangle;

    int nCurveCount = 0;
    ZEKCurve **papoCurves = nullptr;

  public:
    /** Takes the curve over on success (0). */
    typedef ZEKErrorCode (*AddCurveDirectlyFunc)(ZEKGeometry *poGeom,
                                                 ZEKCurve *poCurve);

    ZEKCurveCollection() = default;
    ZEKCurveCollection(const ZEKCurveCollection &other);
    ~ZEKCurveCollection();

    ZEKCurveCollection &operator=(const ZEKCurveCollection &other);

    ZEKCurve **begin()
    {
        return papoCurves;
    }
    ZEKCurve **end()
    {
        return papoCurves + nCurveCount;
    }
    const ZEKCurve *const *begin() const
    {
        return papoCurves;
    }
    const ZEKCurve *const *end() const
    {
        return papoCurves + nCurveCount;
    }

    /** Destroys every curve; with an owner, the owner becomes 2D without M. */
    void empty(ZEKGeometry *poGeom);
    int IsEmpty() const;
    void getEnvelope(ZEKEnvelope *psEnvelope) const;
    void getEnvelope(ZEKEnvelope3D *psEnvelope) const;

    ZEKErrorCode addCurveDirectly(ZEKGeometry *poGeom, ZEKCurve *poCurve,
                                  int bNeedRealloc);
    size_t WkbSize() const;
    ZEKErrorCode importPreambleFromWkb(ZEKGeometry *poGeom,
                                       const unsigned char *pabyData,
                                       size_t &nSize, size_t &nDataOffset,
                                       ZEKwkbByteOrder &eByteOrder,
                                       size_t nMinSubGeomSize,
                                       ZEKwkbVariant eWkbVariant);
    ZEKErrorCode importBodyFromWkb(ZEKGeometry *poGeom,
                                   const unsigned char *pabyData, size_t nSize,
                                   bool bAcceptCompoundCurve,
                                   AddCurveDirectlyFunc pfnAddCurveDirectly,
                                   ZEKwkbVariant eWkbVariant,
                                   size_t &nBytesConsumedOut);
    std::string exportToWkt(const ZEKGeometry *poGeom,
                            const ZEKWktOptions &opts,
                            ZEKErrorCode *err) const;
    ZEKErrorCode exportToWkb(const ZEKGeometry *poGeom,
                             ZEKwkbByteOrder eByteOrder,
                             unsigned char *pabyData,
                             ZEKwkbVariant eWkbVariant) const;
    int Equals(const ZEKCurveCollection *poOCC) const;
    void setCoordinateDimension(ZEKGeometry *poGeom, int nNewDimension);
    void set3D(ZEKGeometry *poGeom, int bIs3D);
    void setMeasured(ZEKGeometry *poGeom, int bIsMeasured);
    void assignSpatialReference(ZEKGeometry *poGeom, ZEKSpatialReference *poSR);
    /** Members in order; on success the owner takes the target reference. */
    ZEKErrorCode transform(ZEKGeometry *poGeom,
                           ZEKCoordinateTransformation *poCT);
    int getNumCurves() const
    {
        return nCurveCount;
    }
    ZEKCurve *getCurve(int i);
    const ZEKCurve *getCurve(int i) const;
    /** Removes curve i from the list and hands it to the caller. */
    ZEKCurve *stealCurve(int i);
    /** i of -1 removes all; 6 when i is outside -1..count-1. */
    ZEKErrorCode removeCurve(int iIndex, bool bDelete = true);
    void flattenTo2D(ZEKGeometry *poGeom);
    void segmentize(double dfMaxLength);
    void swapXY();
    int hasCurveGeometry(int bLookForNonLinear) const;
};

/* ------------------------------------------------------------------------ */
/*      ZEKCompoundCurve                                                    */
/* ------------------------------------------------------------------------ */

/** Sections (line strings and circular strings) joined end to start. */
class QOX_DLL ZEKCompoundCurve : public ZEKCurve
{
    ZEKCurveCollection oCC{};

    ZEKErrorCode addCurveDirectlyInternal(ZEKCurve *poCurve,
                                          double dfToleranceEps,
                                          int bNeedRealloc);
    static ZEKErrorCode addCurveDirectlyFromWkt(ZEKGeometry *poSelf,
                                                ZEKCurve *poCurve);
    static ZEKErrorCode addCurveDirectlyFromWkb(ZEKGeometry *poSelf,
                                                ZEKCurve *poCurve);
    /** Sections' vertices, joints once, into poLine. */
    void fillLineString(ZEKLineString *poLine, double dfMaxAngleStepSizeDegrees,
                        QSLConstList papszOptions) const;

    static ZEKLineString *CasterToLineString(ZEKCurve *poCurve);
    static ZEKLinearRing *CasterToLinearRing(ZEKCurve *poCurve);

  protected:
    ZEKCurveCasterToLineString GetCasterToLineString() const override;
    ZEKCurveCasterToLinearRing GetCasterToLinearRing() const override;

  public:
    ZEKCompoundCurve() = default;
    ZEKCompoundCurve(const ZEKCompoundCurve &other);
    ~ZEKCompoundCurve() override;

    ZEKCompoundCurve &operator=(const ZEKCompoundCurve &other);

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    ZEKCurve **begin()
    {
        return oCC.begin();
    }
    ZEKCurve **end()
    {
        return oCC.end();
    }
    const ZEKCurve *const *begin() const
    {
        return oCC.begin();
    }
    const ZEKCurve *const *end() const
    {
        return oCC.end();
    }

    /* ZEKGeometry */
    int IsEmpty() const override;
    void empty() override;
    ZEKGeometry *clone() const override;
    void getEnvelope(ZEKEnvelope *psEnvelope) const override;
    void getEnvelope(ZEKEnvelope3D *psEnvelope) const override;
    size_t WkbSize() const override;
    ZEKErrorCode importFromWkb(const unsigned char *pabyData, size_t nSize,
                               ZEKwkbVariant eWkbVariant,
                               size_t &nBytesConsumedOut) override;
    ZEKErrorCode exportToWkb(ZEKwkbByteOrder eByteOrder,
                             unsigned char *pabyData,
                             ZEKwkbVariant eWkbVariant =
                                 wkbVariantOldOgc) const override;
    ZEKErrorCode importFromWkt(const char **ppszInput) override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;
    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;
    void flattenTo2D() override;
    int hasCurveGeometry(int bLookForNonLinear = FALSE) const override;
    ZEKGeometry *
    getLinearGeometry(double dfMaxAngleStepSizeDegrees = 0,
                      QSLConstList papszOptions = nullptr) const override;
    void setCoordinateDimension(int nDimension) override;
    void set3D(int bIs3D) override;
    void setMeasured(int bIsMeasured) override;
    void assignSpatialReference(ZEKSpatialReference *poSR) override;
    ZEKErrorCode transform(ZEKCoordinateTransformation *poCT) override;
    void segmentize(double dfMaxLength) override;
    int Equals(const ZEKGeometry *poOther) const override;
    void swapXY() override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    /* ZEKCurve */
    double get_Length() const override;
    /** Both need at least one section (an empty point otherwise). */
    void StartPoint(ZEKPoint *p) const override;
    void EndPoint(ZEKPoint *p) const override;
    void Value(double dfDistance, ZEKPoint *p) const override;
    ZEKLineString *CurveToLine(double dfMaxAngleStepSizeDegrees = 0,
                               QSLConstList papszOptions = nullptr) const override;
    int getNumPoints() const override;
    ZEKPointIterator *getPointIterator() const override;
    double get_AreaOfCurveSegments() const override;
    double get_Area() const override;

    int getNumCurves() const
    {
        return oCC.getNumCurves();
    }
    ZEKCurve *getCurve(int i)
    {
        return oCC.getCurve(i);
    }
    const ZEKCurve *getCurve(int i) const
    {
        return oCC.getCurve(i);
    }
    /** Removes section i and hands it to the caller. */
    ZEKCurve *stealCurve(int i)
    {
        return oCC.stealCurve(i);
    }

    /** Adds a copy; joints must agree within the relative tolerance. */
    ZEKErrorCode addCurve(const ZEKCurve *poCurve,
                          double dfToleranceEps = 1e-14);
    /** Takes the curve over on success. */
    ZEKErrorCode addCurveDirectly(ZEKCurve *poCurve,
                                  double dfToleranceEps = 1e-14);

    ZEKCompoundCurve *toCompoundCurve()
    {
        return this;
    }
    const ZEKCompoundCurve *toCompoundCurve() const
    {
        return this;
    }
};

/** Vertices of a compound curve, each joint once. */
class QOX_DLL ZEKCompoundCurvePointIterator final : public ZEKPointIterator
{
    const ZEKCompoundCurve *poCC = nullptr;
    int iCurCurve = 0;
    ZEKPointIterator *poCurveIter = nullptr;

  public:
    explicit ZEKCompoundCurvePointIterator(const ZEKCompoundCurve *poCCIn)
        : poCC(poCCIn)
    {
    }
    ZEKCompoundCurvePointIterator(const ZEKCompoundCurvePointIterator &) =
        delete;
    ZEKCompoundCurvePointIterator &
    operator=(const ZEKCompoundCurvePointIterator &) = delete;
    ~ZEKCompoundCurvePointIterator() override;
    bool readNextPoint(ZEKPoint *p) override;
};

/* ------------------------------------------------------------------------ */
/*      ZEKSurface                                                          */
/* ------------------------------------------------------------------------ */

/** Conversion of a surface, consuming it (null on failure). */
typedef ZEKPolygon *(*ZEKSurfaceCasterToPolygon)(ZEKSurface *);
typedef ZEKCurvePolygon *(*ZEKSurfaceCasterToCurvePolygon)(ZEKSurface *);

/** Abstract base of every two-dimensional geometry. */
class QOX_DLL ZEKSurface : public ZEKGeometry
{
  protected:
    ZEKSurface() = default;
    ZEKSurface(const ZEKSurface &other) = default;
    ZEKSurface &operator=(const ZEKSurface &other) = default;

    virtual ZEKSurfaceCasterToPolygon GetCasterToPolygon() const = 0;
    virtual ZEKSurfaceCasterToCurvePolygon GetCasterToCurvePolygon() const = 0;

  public:
    ~ZEKSurface() override;

    virtual double get_Area() const = 0;
    /** A point on the surface (by GEOS) into poPoint; 6 on failure. */
    virtual ZEKErrorCode PointOnSurface(ZEKPoint *poPoint) const;

    /** Both consume the surface and return its converted form or null. */
    static ZEKPolygon *CastToPolygon(ZEKSurface *poSurface);
    static ZEKCurvePolygon *CastToCurvePolygon(ZEKSurface *poSurface);

    ZEKSurface *toSurface()
    {
        return this;
    }
    const ZEKSurface *toSurface() const
    {
        return this;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKCurvePolygon                                                     */
/* ------------------------------------------------------------------------ */

/** Surface bounded by an exterior ring and interior rings, each any closed
 * curve. */
class QOX_DLL ZEKCurvePolygon : public ZEKSurface
{
    static ZEKPolygon *CasterToPolygon(ZEKSurface *poSurface);

  protected:
    friend class ZEKPolygon;
    friend class ZEKTriangle;
    friend class ZEKPolyhedralSurface;
    friend class ZEKTriangulatedSurface;

    ZEKCurveCollection oCC{};

    ZEKSurfaceCasterToPolygon GetCasterToPolygon() const override;
    ZEKSurfaceCasterToCurvePolygon GetCasterToCurvePolygon() const override;

    /** Whether the curve may become a ring of this object. */
    virtual int checkRing(const ZEKCurve *poNewRing) const;
    ZEKErrorCode addRingDirectlyInternal(ZEKCurve *poCurve, int bNeedRealloc);
    static ZEKErrorCode addCurveDirectlyFromWkt(ZEKGeometry *poSelf,
                                                ZEKCurve *poCurve);
    static ZEKErrorCode addCurveDirectlyFromWkb(ZEKGeometry *poSelf,
                                                ZEKCurve *poCurve);

    /** 1 or 0 when the ring alone can decide, -1 otherwise (the caller then
     * asks GEOS). */
    int ContainsPoint(const ZEKPoint *p) const;
    int IntersectsPoint(const ZEKPoint *p) const;

  public:
    ZEKCurvePolygon() = default;
    ZEKCurvePolygon(const ZEKCurvePolygon &other);
    ~ZEKCurvePolygon() override;

    ZEKCurvePolygon &operator=(const ZEKCurvePolygon &other);

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    ZEKCurve **begin()
    {
        return oCC.begin();
    }
    ZEKCurve **end()
    {
        return oCC.end();
    }
    const ZEKCurve *const *begin() const
    {
        return oCC.begin();
    }
    const ZEKCurve *const *end() const
    {
        return oCC.end();
    }

    /* ZEKGeometry */
    int getDimension() const override;
    int IsEmpty() const override;
    void empty() override;
    ZEKGeometry *clone() const override;
    void getEnvelope(ZEKEnvelope *psEnvelope) const override;
    void getEnvelope(ZEKEnvelope3D *psEnvelope) const override;
    size_t WkbSize() const override;
    ZEKErrorCode importFromWkb(const unsigned char *pabyData, size_t nSize,
                               ZEKwkbVariant eWkbVariant,
                               size_t &nBytesConsumedOut) override;
    ZEKErrorCode exportToWkb(ZEKwkbByteOrder eByteOrder,
                             unsigned char *pabyData,
                             ZEKwkbVariant eWkbVariant =
                                 wkbVariantOldOgc) const override;
    ZEKErrorCode importFromWkt(const char **ppszInput) override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;
    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;
    void flattenTo2D() override;
    int hasCurveGeometry(int bLookForNonLinear = FALSE) const override;
    ZEKGeometry *
    getLinearGeometry(double dfMaxAngleStepSizeDegrees = 0,
                      QSLConstList papszOptions = nullptr) const override;
    void setCoordinateDimension(int nDimension) override;
    void set3D(int bIs3D) override;
    void setMeasured(int bIsMeasured) override;
    void assignSpatialReference(ZEKSpatialReference *poSR) override;
    ZEKErrorCode transform(ZEKCoordinateTransformation *poCT) override;
    void segmentize(double dfMaxLength) override;
    /** A point is tested against a lone exterior ring first; GEOS answers
     * what the ring cannot decide. */
    int Intersects(const ZEKGeometry *poOther) const override;
    int Equals(const ZEKGeometry *poOther) const override;
    int Contains(const ZEKGeometry *poOther) const override;
    void swapXY() override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    /* ZEKSurface */
    double get_Area() const override;

    /* Slots of the curve polygon. */
    /** New linear polygon owned by the caller. */
    virtual ZEKPolygon *
    CurvePolyToPoly(double dfMaxAngleStepSizeDegrees = 0,
                    QSLConstList papszOptions = nullptr) const;
    /** Adds a copy; 3 when the ring check refuses it. */
    virtual ZEKErrorCode addRing(const ZEKCurve *poNewRing);
    /** Takes the curve over on success; 3 when the ring check refuses it. */
    virtual ZEKErrorCode addRingDirectly(ZEKCurve *poNewRing);

    ZEKCurve *getExteriorRingCurve();
    const ZEKCurve *getExteriorRingCurve() const;
    int getNumInteriorRings() const;
    ZEKCurve *getInteriorRingCurve(int iRing);
    const ZEKCurve *getInteriorRingCurve(int iRing) const;
    /** Hands ring 0 to the caller and leaves its slot vacant (null). */
    ZEKCurve *stealExteriorRingCurve();
    /** iIndex -1 removes all; 6 when outside -1..count-1. */
    ZEKErrorCode removeRing(int iIndex, bool bDelete = true);

    /** Consumes the curve polygon; null when a ring is not closed linear
     * geometry. */
    static ZEKPolygon *CastToPolygon(ZEKCurvePolygon *poCP);

    ZEKCurvePolygon *toCurvePolygon()
    {
        return this;
    }
    const ZEKCurvePolygon *toCurvePolygon() const
    {
        return this;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKPolygon                                                          */
/* ------------------------------------------------------------------------ */

/** Curve polygon whose rings are linear rings. Its WKB writes the rings as
 * bare bodies in the polygon's own point layout. */
class QOX_DLL ZEKPolygon : public ZEKCurvePolygon
{
    static ZEKCurvePolygon *CasterToCurvePolygon(ZEKSurface *poSurface);

  protected:
    friend class ZEKMultiSurface;
    friend class ZEKPolyhedralSurface;
    friend class ZEKTriangulatedSurface;

    int checkRing(const ZEKCurve *poNewRing) const override;
    ZEKSurfaceCasterToPolygon GetCasterToPolygon() const override;
    ZEKSurfaceCasterToCurvePolygon GetCasterToCurvePolygon() const override;

    /** Reads "( ring, ... )" with work buffers that the caller frees. */
    virtual ZEKErrorCode importFromWKTListOnly(const char **ppszInput,
                                               int bHasZ, int bHasM,
                                               ZEKRawPoint *&paoPoints,
                                               int &nMaxPoints,
                                               double *&padfZ);

  public:
    ZEKPolygon() = default;
    ZEKPolygon(const ZEKPolygon &other);
    ~ZEKPolygon() override;

    ZEKPolygon &operator=(const ZEKPolygon &other);

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    ZEKTypedMemberIterator<ZEKLinearRing, ZEKCurve> begin()
    {
        return ZEKTypedMemberIterator<ZEKLinearRing, ZEKCurve>(oCC.begin());
    }
    ZEKTypedMemberIterator<ZEKLinearRing, ZEKCurve> end()
    {
        return ZEKTypedMemberIterator<ZEKLinearRing, ZEKCurve>(oCC.end());
    }
    ZEKTypedMemberIterator<const ZEKLinearRing, const ZEKCurve> begin() const
    {
        return ZEKTypedMemberIterator<const ZEKLinearRing, const ZEKCurve>(
            oCC.begin());
    }
    ZEKTypedMemberIterator<const ZEKLinearRing, const ZEKCurve> end() const
    {
        return ZEKTypedMemberIterator<const ZEKLinearRing, const ZEKCurve>(
            oCC.end());
    }

    ZEKGeometry *clone() const override;
    size_t WkbSize() const override;
    ZEKErrorCode importFromWkb(const unsigned char *pabyData, size_t nSize,
                               ZEKwkbVariant eWkbVariant,
                               size_t &nBytesConsumedOut) override;
    ZEKErrorCode exportToWkb(ZEKwkbByteOrder eByteOrder,
                             unsigned char *pabyData,
                             ZEKwkbVariant eWkbVariant =
                                 wkbVariantOldOgc) const override;
    ZEKErrorCode importFromWkt(const char **ppszInput) override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;
    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;
    int hasCurveGeometry(int bLookForNonLinear = FALSE) const override;
    ZEKGeometry *
    getCurveGeometry(QSLConstList papszOptions = nullptr) const override;
    ZEKGeometry *
    getLinearGeometry(double dfMaxAngleStepSizeDegrees = 0,
                      QSLConstList papszOptions = nullptr) const override;
    void closeRings() override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    /** A clone: a polygon is already linear. */
    ZEKPolygon *
    CurvePolyToPoly(double dfMaxAngleStepSizeDegrees = 0,
                    QSLConstList papszOptions = nullptr) const override;

    ZEKLinearRing *getExteriorRing();
    const ZEKLinearRing *getExteriorRing() const;
    virtual const ZEKLinearRing *getInteriorRing(int iRing) const;
    virtual ZEKLinearRing *getInteriorRing(int iRing);
    /** Hands interior ring i to the caller and leaves its slot vacant. */
    virtual ZEKLinearRing *stealInteriorRing(int iRing);
    /** Hands ring 0 to the caller and leaves its slot vacant. */
    ZEKLinearRing *stealExteriorRing();

    /** Inside the exterior ring and outside every hole (even-odd tests). */
    int IsPointOnSurface(const ZEKPoint *poPoint) const;

    /** Consumes the polygon; its rings become line strings. */
    static ZEKCurvePolygon *CastToCurvePolygon(ZEKPolygon *poPoly);

    ZEKPolygon *toPolygon()
    {
        return this;
    }
    const ZEKPolygon *toPolygon() const
    {
        return this;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKTriangle                                                         */
/* ------------------------------------------------------------------------ */

/** Polygon of one closed ring of exactly 4 points (3 corners), or empty. */
class QOX_DLL ZEKTriangle : public ZEKPolygon
{
    bool quickValidityCheck() const;
    static ZEKPolygon *CasterToPolygon(ZEKSurface *poSurface);

  protected:
    ZEKSurfaceCasterToPolygon GetCasterToPolygon() const override;
    ZEKErrorCode importFromWKTListOnly(const char **ppszInput, int bHasZ,
                                       int bHasM, ZEKRawPoint *&paoPoints,
                                       int &nMaxPoints,
                                       double *&padfZ) override;

  public:
    ZEKTriangle() = default;
    /** Ring p, q, r, p; the points are not checked. */
    ZEKTriangle(const ZEKPoint &p, const ZEKPoint &q, const ZEKPoint &r);
    /** From a polygon of triangle shape; otherwise empty with eErr left as
     * the caller preset it. */
    ZEKTriangle(const ZEKPolygon &other, ZEKErrorCode &eErr);
    ZEKTriangle(const ZEKTriangle &other);
    ~ZEKTriangle() override;

    ZEKTriangle &operator=(const ZEKTriangle &other);

    using ZEKGeometry::importFromWkb;

    ZEKGeometry *clone() const override;
    const char *getGeometryName() const override;
    ZEKwkbGeometryType getGeometryType() const override;
    ZEKErrorCode importFromWkb(const unsigned char *pabyData, size_t nSize,
                               ZEKwkbVariant eWkbVariant,
                               size_t &nBytesConsumedOut) override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    /** 6 when there is a ring already. */
    ZEKErrorCode addRingDirectly(ZEKCurve *poNewRing) override;

    /** Consumes the triangle; returns a polygon copy of it. */
    static ZEKGeometry *CastToPolygon(ZEKGeometry *poGeom);

    ZEKTriangle *toTriangle()
    {
        return this;
    }
    const ZEKTriangle *toTriangle() const
    {
        return this;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKGeometryCollection                                               */
/* ------------------------------------------------------------------------ */

/** Owned geometries of any kind, and the base of the multi geometries. */
class QOX_DLL ZEKGeometryCollection : public ZEKGeometry
{
    ZEKErrorCode importFromWktInternal(const char **ppszInput, int nRecLevel);

  protected:
    int nGeomCount = 0;
    ZEKGeometry **papoGeoms = nullptr;

    /** WKT with the members' leading keyword exclude cut off. */
    std::string exportToWktInternal(const ZEKWktOptions &opts,
                                    ZEKErrorCode *err,
                                    const std::string &exclude =
                                        std::string()) const;
    ZEKErrorCode importFromWkbInternal(const unsigned char *pabyData,
                                       size_t nSize, int nRecLevel,
                                       ZEKwkbVariant eWkbVariant,
                                       size_t &nBytesConsumedOut);
    /** Moves the members of poSrc into poDst, destroys poSrc and returns
     * poDst. */
    static ZEKGeometryCollection *
    TransferMembersAndDestroy(ZEKGeometryCollection *poSrc,
                              ZEKGeometryCollection *poDst);

    virtual int isCompatibleSubType(ZEKwkbGeometryType eSubType) const;

  public:
    ZEKGeometryCollection() = default;
    ZEKGeometryCollection(const ZEKGeometryCollection &other);
    ~ZEKGeometryCollection() override;

    ZEKGeometryCollection &operator=(const ZEKGeometryCollection &other);

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    ZEKGeometry **begin()
    {
        return papoGeoms;
    }
    ZEKGeometry **end()
    {
        return papoGeoms + nGeomCount;
    }
    const ZEKGeometry *const *begin() const
    {
        return papoGeoms;
    }
    const ZEKGeometry *const *end() const
    {
        return papoGeoms + nGeomCount;
    }

    /* ZEKGeometry */
    int getDimension() const override;
    int IsEmpty() const override;
    /** Destroys the members; keeps the flags. */
    void empty() override;
    ZEKGeometry *clone() const override;
    void getEnvelope(ZEKEnvelope *psEnvelope) const override;
    void getEnvelope(ZEKEnvelope3D *psEnvelope) const override;
    size_t WkbSize() const override;
    ZEKErrorCode importFromWkb(const unsigned char *pabyData, size_t nSize,
                               ZEKwkbVariant eWkbVariant,
                               size_t &nBytesConsumedOut) override;
    ZEKErrorCode exportToWkb(ZEKwkbByteOrder eByteOrder,
                             unsigned char *pabyData,
                             ZEKwkbVariant eWkbVariant =
                                 wkbVariantOldOgc) const override;
    ZEKErrorCode importFromWkt(const char **ppszInput) override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;
    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;
    void flattenTo2D() override;
    int hasCurveGeometry(int bLookForNonLinear = FALSE) const override;
    ZEKGeometry *
    getCurveGeometry(QSLConstList papszOptions = nullptr) const override;
    ZEKGeometry *
    getLinearGeometry(double dfMaxAngleStepSizeDegrees = 0,
                      QSLConstList papszOptions = nullptr) const override;
    void closeRings() override;
    void setCoordinateDimension(int nDimension) override;
    void set3D(int bIs3D) override;
    void setMeasured(int bIsMeasured) override;
    void assignSpatialReference(ZEKSpatialReference *poSR) override;
    /** Members in order; a failure after the first member leaves the
     * earlier ones transformed (6). */
    ZEKErrorCode transform(ZEKCoordinateTransformation *poCT) override;
    void segmentize(double dfMaxLength) override;
    int Equals(const ZEKGeometry *poOther) const override;
    void swapXY() override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    /* Slots of the collection. */
    virtual double get_Length() const;
    virtual double get_Area() const;
    /** Adds a copy; 3 when the class refuses the member's type. */
    virtual ZEKErrorCode addGeometry(const ZEKGeometry *poNewGeom);
    /** Takes the geometry over on success; 3 when refused. */
    virtual ZEKErrorCode addGeometryDirectly(ZEKGeometry *poNewGeom);
    /** iIndex -1 removes all; 6 when outside -1..count-1. */
    virtual ZEKErrorCode removeGeometry(int iIndex, int bDelete = TRUE);

    int getNumGeometries() const
    {
        return nGeomCount;
    }
    ZEKGeometry *getGeometryRef(int i);
    const ZEKGeometry *getGeometryRef(int i) const;

    /** Consumes the collection; a plain collection of its members. */
    static ZEKGeometryCollection *
    CastToGeometryCollection(ZEKGeometryCollection *poSrc);

    ZEKGeometryCollection *toGeometryCollection()
    {
        return this;
    }
    const ZEKGeometryCollection *toGeometryCollection() const
    {
        return this;
    }
};

/* ------------------------------------------------------------------------ */
/*      Multi geometries                                                    */
/* ------------------------------------------------------------------------ */

/** Points only. */
class QOX_DLL ZEKMultiPoint : public ZEKGeometryCollection
{
    ZEKErrorCode importFromWkt_Bracketed(const char **ppszInput, int bHasM,
                                         int bHasZ);

  protected:
    int isCompatibleSubType(ZEKwkbGeometryType eSubType) const override;

  public:
    ZEKMultiPoint() = default;
    ZEKMultiPoint(const ZEKMultiPoint &other);
    ~ZEKMultiPoint() override;

    ZEKMultiPoint &operator=(const ZEKMultiPoint &other);

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    ZEKTypedMemberIterator<ZEKPoint, ZEKGeometry> begin()
    {
        return ZEKTypedMemberIterator<ZEKPoint, ZEKGeometry>(papoGeoms);
    }
    ZEKTypedMemberIterator<ZEKPoint, ZEKGeometry> end()
    {
        return ZEKTypedMemberIterator<ZEKPoint, ZEKGeometry>(papoGeoms +
                                                             nGeomCount);
    }
    ZEKTypedMemberIterator<const ZEKPoint, const ZEKGeometry> begin() const
    {
        return ZEKTypedMemberIterator<const ZEKPoint, const ZEKGeometry>(
            papoGeoms);
    }
    ZEKTypedMemberIterator<const ZEKPoint, const ZEKGeometry> end() const
    {
        return ZEKTypedMemberIterator<const ZEKPoint, const ZEKGeometry>(
            papoGeoms + nGeomCount);
    }

    ZEKGeometry *clone() const override;
    ZEKErrorCode importFromWkt(const char **ppszInput) override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;
    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;
    int getDimension() const override;
    int hasCurveGeometry(int bLookForNonLinear = FALSE) const override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    ZEKPoint *getGeometryRef(int i)
    {
        return static_cast<ZEKPoint *>(ZEKGeometryCollection::getGeometryRef(i));
    }
    const ZEKPoint *getGeometryRef(int i) const
    {
        return static_cast<const ZEKPoint *>(
            ZEKGeometryCollection::getGeometryRef(i));
    }

    ZEKMultiPoint *toMultiPoint()
    {
        return this;
    }
    const ZEKMultiPoint *toMultiPoint() const
    {
        return this;
    }
    ZEKGeometryCollection *toUpperClass()
    {
        return this;
    }
    const ZEKGeometryCollection *toUpperClass() const
    {
        return this;
    }
};

/** Curves of any kind. */
class QOX_DLL ZEKMultiCurve : public ZEKGeometryCollection
{
  protected:
    static ZEKErrorCode addCurveDirectlyFromWkt(ZEKGeometry *poSelf,
                                                ZEKCurve *poCurve);
    int isCompatibleSubType(ZEKwkbGeometryType eSubType) const override;

  public:
    ZEKMultiCurve() = default;
    ZEKMultiCurve(const ZEKMultiCurve &other);
    ~ZEKMultiCurve() override;

    ZEKMultiCurve &operator=(const ZEKMultiCurve &other);

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    ZEKTypedMemberIterator<ZEKCurve, ZEKGeometry> begin()
    {
        return ZEKTypedMemberIterator<ZEKCurve, ZEKGeometry>(papoGeoms);
    }
    ZEKTypedMemberIterator<ZEKCurve, ZEKGeometry> end()
    {
        return ZEKTypedMemberIterator<ZEKCurve, ZEKGeometry>(papoGeoms +
                                                             nGeomCount);
    }
    ZEKTypedMemberIterator<const ZEKCurve, const ZEKGeometry> begin() const
    {
        return ZEKTypedMemberIterator<const ZEKCurve, const ZEKGeometry>(
            papoGeoms);
    }
    ZEKTypedMemberIterator<const ZEKCurve, const ZEKGeometry> end() const
    {
        return ZEKTypedMemberIterator<const ZEKCurve, const ZEKGeometry>(
            papoGeoms + nGeomCount);
    }

    ZEKGeometry *clone() const override;
    ZEKErrorCode importFromWkt(const char **ppszInput) override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;
    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;
    int getDimension() const override;
    int hasCurveGeometry(int bLookForNonLinear = FALSE) const override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    ZEKCurve *getGeometryRef(int i)
    {
        return static_cast<ZEKCurve *>(ZEKGeometryCollection::getGeometryRef(i));
    }
    const ZEKCurve *getGeometryRef(int i) const
    {
        return static_cast<const ZEKCurve *>(
            ZEKGeometryCollection::getGeometryRef(i));
    }

    /** Consumes the multi curve; null when a member is not linear. */
    static ZEKMultiLineString *CastToMultiLineString(ZEKMultiCurve *poMC);

    ZEKMultiCurve *toMultiCurve()
    {
        return this;
    }
    const ZEKMultiCurve *toMultiCurve() const
    {
        return this;
    }
    ZEKGeometryCollection *toUpperClass()
    {
        return this;
    }
    const ZEKGeometryCollection *toUpperClass() const
    {
        return this;
    }
};

/** Line strings only. */
class QOX_DLL ZEKMultiLineString : public ZEKMultiCurve
{
  protected:
    int isCompatibleSubType(ZEKwkbGeometryType eSubType) const override;

  public:
    ZEKMultiLineString() = default;
    ZEKMultiLineString(const ZEKMultiLineString &other);
    ~ZEKMultiLineString() override;

    ZEKMultiLineString &operator=(const ZEKMultiLineString &other);

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    ZEKTypedMemberIterator<ZEKLineString, ZEKGeometry> begin()
    {
        return ZEKTypedMemberIterator<ZEKLineString, ZEKGeometry>(papoGeoms);
    }
    ZEKTypedMemberIterator<ZEKLineString, ZEKGeometry> end()
    {
        return ZEKTypedMemberIterator<ZEKLineString, ZEKGeometry>(
            papoGeoms + nGeomCount);
    }
    ZEKTypedMemberIterator<const ZEKLineString, const ZEKGeometry>
    begin() const
    {
        return ZEKTypedMemberIterator<const ZEKLineString, const ZEKGeometry>(
            papoGeoms);
    }
    ZEKTypedMemberIterator<const ZEKLineString, const ZEKGeometry> end() const
    {
        return ZEKTypedMemberIterator<const ZEKLineString, const ZEKGeometry>(
            papoGeoms + nGeomCount);
    }

    ZEKGeometry *clone() const override;
    ZEKErrorCode importFromWkt(const char **ppszInput) override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;
    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;
    int hasCurveGeometry(int bLookForNonLinear = FALSE) const override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    ZEKLineString *getGeometryRef(int i)
    {
        return static_cast<ZEKLineString *>(
            ZEKGeometryCollection::getGeometryRef(i));
    }
    const ZEKLineString *getGeometryRef(int i) const
    {
        return static_cast<const ZEKLineString *>(
            ZEKGeometryCollection::getGeometryRef(i));
    }

    /** Consumes the multi line string. */
    static ZEKMultiCurve *CastToMultiCurve(ZEKMultiLineString *poMLS);

    ZEKMultiLineString *toMultiLineString()
    {
        return this;
    }
    const ZEKMultiLineString *toMultiLineString() const
    {
        return this;
    }
    ZEKMultiCurve *toUpperClass()
    {
        return this;
    }
    const ZEKMultiCurve *toUpperClass() const
    {
        return this;
    }
};

/** Polygons and curve polygons. */
class QOX_DLL ZEKMultiSurface : public ZEKGeometryCollection
{
  protected:
    int isCompatibleSubType(ZEKwkbGeometryType eSubType) const override;

  public:
    ZEKMultiSurface() = default;
    ZEKMultiSurface(const ZEKMultiSurface &other);
    ~ZEKMultiSurface() override;

    ZEKMultiSurface &operator=(const ZEKMultiSurface &other);

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    ZEKTypedMemberIterator<ZEKSurface, ZEKGeometry> begin()
    {
        return ZEKTypedMemberIterator<ZEKSurface, ZEKGeometry>(papoGeoms);
    }
    ZEKTypedMemberIterator<ZEKSurface, ZEKGeometry> end()
    {
        return ZEKTypedMemberIterator<ZEKSurface, ZEKGeometry>(papoGeoms +
                                                               nGeomCount);
    }
    ZEKTypedMemberIterator<const ZEKSurface, const ZEKGeometry> begin() const
    {
        return ZEKTypedMemberIterator<const ZEKSurface, const ZEKGeometry>(
            papoGeoms);
    }
    ZEKTypedMemberIterator<const ZEKSurface, const ZEKGeometry> end() const
    {
        return ZEKTypedMemberIterator<const ZEKSurface, const ZEKGeometry>(
            papoGeoms + nGeomCount);
    }

    ZEKGeometry *clone() const override;
    ZEKErrorCode importFromWkt(const char **ppszInput) override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;
    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;
    int getDimension() const override;
    int hasCurveGeometry(int bLookForNonLinear = FALSE) const override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    /** A point on one of the surfaces (by GEOS); 6 on failure. */
    virtual ZEKErrorCode PointOnSurface(ZEKPoint *poPoint) const;

    ZEKSurface *getGeometryRef(int i)
    {
        return static_cast<ZEKSurface *>(
            ZEKGeometryCollection::getGeometryRef(i));
    }
    const ZEKSurface *getGeometryRef(int i) const
    {
        return static_cast<const ZEKSurface *>(
            ZEKGeometryCollection::getGeometryRef(i));
    }

    /** Consumes the multi surface; null when a member cannot become a
     * polygon. */
    static ZEKMultiPolygon *CastToMultiPolygon(ZEKMultiSurface *poMS);

    ZEKMultiSurface *toMultiSurface()
    {
        return this;
    }
    const ZEKMultiSurface *toMultiSurface() const
    {
        return this;
    }
    ZEKGeometryCollection *toUpperClass()
    {
        return this;
    }
    const ZEKGeometryCollection *toUpperClass() const
    {
        return this;
    }
};

/** Polygons only. */
class QOX_DLL ZEKMultiPolygon : public ZEKMultiSurface
{
    friend class ZEKPolyhedralSurface;
    friend class ZEKTriangulatedSurface;

    /* Patch storage of the polyhedral surfaces: the member type is checked
     * against eType instead of the class rule. */
    ZEKErrorCode
    _addGeometryWithExpectedSubGeometryType(const ZEKGeometry *poNewGeom,
                                            ZEKwkbGeometryType eType);
    ZEKErrorCode
    _addGeometryDirectlyWithExpectedSubGeometryType(ZEKGeometry *poNewGeom,
                                                    ZEKwkbGeometryType eType);

  protected:
    int isCompatibleSubType(ZEKwkbGeometryType eSubType) const override;

  public:
    ZEKMultiPolygon() = default;
    ZEKMultiPolygon(const ZEKMultiPolygon &other);
    ~ZEKMultiPolygon() override;

    ZEKMultiPolygon &operator=(const ZEKMultiPolygon &other);

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    ZEKTypedMemberIterator<ZEKPolygon, ZEKGeometry> begin()
    {
        return ZEKTypedMemberIterator<ZEKPolygon, ZEKGeometry>(papoGeoms);
    }
    ZEKTypedMemberIterator<ZEKPolygon, ZEKGeometry> end()
    {
        return ZEKTypedMemberIterator<ZEKPolygon, ZEKGeometry>(papoGeoms +
                                                               nGeomCount);
    }
    ZEKTypedMemberIterator<const ZEKPolygon, const ZEKGeometry> begin() const
    {
        return ZEKTypedMemberIterator<const ZEKPolygon, const ZEKGeometry>(
            papoGeoms);
    }
    ZEKTypedMemberIterator<const ZEKPolygon, const ZEKGeometry> end() const
    {
        return ZEKTypedMemberIterator<const ZEKPolygon, const ZEKGeometry>(
            papoGeoms + nGeomCount);
    }

    ZEKGeometry *clone() const override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;
    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;
    int hasCurveGeometry(int bLookForNonLinear = FALSE) const override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    ZEKPolygon *getGeometryRef(int i)
    {
        return static_cast<ZEKPolygon *>(
            ZEKGeometryCollection::getGeometryRef(i));
    }
    const ZEKPolygon *getGeometryRef(int i) const
    {
        return static_cast<const ZEKPolygon *>(
            ZEKGeometryCollection::getGeometryRef(i));
    }

    /** Consumes the multi polygon. */
    static ZEKMultiSurface *CastToMultiSurface(ZEKMultiPolygon *poMP);

    ZEKMultiPolygon *toMultiPolygon()
    {
        return this;
    }
    const ZEKMultiPolygon *toMultiPolygon() const
    {
        return this;
    }
    ZEKMultiSurface *toUpperClass()
    {
        return this;
    }
    const ZEKMultiSurface *toUpperClass() const
    {
        return this;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKPolyhedralSurface and ZEKTriangulatedSurface                     */
/* ------------------------------------------------------------------------ */

/** Conversion of a polyhedral surface to a multi polygon, consuming it. */
typedef ZEKMultiPolygon *(*ZEKPolyhedralSurfaceCastToMultiPolygon)(
    ZEKPolyhedralSurface *);

/** Surface made of polygon patches (the faces of a solid or a 2.5D mesh).
 * Not a collection, but the patches live in an inner multi polygon. */
class QOX_DLL ZEKPolyhedralSurface : public ZEKSurface
{
    static ZEKMultiPolygon *CasterToMultiPolygon(ZEKPolyhedralSurface *poPS);

  protected:
    friend class ZEKTriangulatedSurface;

    ZEKMultiPolygon oMP{};

    ZEKSurfaceCasterToPolygon GetCasterToPolygon() const override;
    ZEKSurfaceCasterToCurvePolygon GetCasterToCurvePolygon() const override;

    /* Slots of the polyhedral surface. */
    virtual int isCompatibleSubType(ZEKwkbGeometryType eSubType) const;
    virtual const char *getSubGeometryName() const;
    virtual ZEKwkbGeometryType getSubGeometryType() const;
    virtual ZEKPolyhedralSurfaceCastToMultiPolygon
    GetCasterToMultiPolygon() const;

  public:
    ZEKPolyhedralSurface() = default;
    ZEKPolyhedralSurface(const ZEKPolyhedralSurface &other);
    ~ZEKPolyhedralSurface() override;

    ZEKPolyhedralSurface &operator=(const ZEKPolyhedralSurface &other);

    using ZEKGeometry::exportToWkt;
    using ZEKGeometry::importFromWkb;
    using ZEKGeometry::importFromWkt;

    ZEKTypedMemberIterator<ZEKPolygon, ZEKGeometry> begin()
    {
        return oMP.begin();
    }
    ZEKTypedMemberIterator<ZEKPolygon, ZEKGeometry> end()
    {
        return oMP.end();
    }
    ZEKTypedMemberIterator<const ZEKPolygon, const ZEKGeometry> begin() const
    {
        return oMP.begin();
    }
    ZEKTypedMemberIterator<const ZEKPolygon, const ZEKGeometry> end() const
    {
        return oMP.end();
    }

    /* ZEKGeometry */
    int getDimension() const override;
    int IsEmpty() const override;
    void empty() override;
    ZEKGeometry *clone() const override;
    void getEnvelope(ZEKEnvelope *psEnvelope) const override;
    void getEnvelope(ZEKEnvelope3D *psEnvelope) const override;
    /** Always the ISO form, whatever variant is asked for. */
    size_t WkbSize() const override;
    ZEKErrorCode importFromWkb(const unsigned char *pabyData, size_t nSize,
                               ZEKwkbVariant eWkbVariant,
                               size_t &nBytesConsumedOut) override;
    ZEKErrorCode exportToWkb(ZEKwkbByteOrder eByteOrder,
                             unsigned char *pabyData,
                             ZEKwkbVariant eWkbVariant =
                                 wkbVariantOldOgc) const override;
    ZEKErrorCode importFromWkt(const char **ppszInput) override;
    std::string exportToWkt(const ZEKWktOptions &opts = ZEKWktOptions(),
                            ZEKErrorCode *err = nullptr) const override;
    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;
    void flattenTo2D() override;
    int hasCurveGeometry(int bLookForNonLinear = FALSE) const override;
    void setCoordinateDimension(int nDimension) override;
    void set3D(int bIs3D) override;
    void setMeasured(int bIsMeasured) override;
    void assignSpatialReference(ZEKSpatialReference *poSR) override;
    ZEKErrorCode transform(ZEKCoordinateTransformation *poCT) override;
    int Equals(const ZEKGeometry *poOther) const override;
    void swapXY() override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    /* ZEKSurface */
    /** -1 after reporting that the 3D library is not enabled. */
    double get_Area() const override;

    /** Adds a copy; 3 when the patch type is refused. */
    virtual ZEKErrorCode addGeometry(const ZEKGeometry *poNewGeom);
    /** Takes the patch over on success; 3 when the type is refused. */
    ZEKErrorCode addGeometryDirectly(ZEKGeometry *poNewGeom);
    /** iIndex -1 removes all; 6 when outside -1..count-1. */
    ZEKErrorCode removeGeometry(int iIndex, bool bDelete = true);

    int getNumGeometries() const
    {
        return oMP.getNumGeometries();
    }
    /** Patch i, 0 <= i < count. */
    ZEKPolygon *getGeometryRef(int i)
    {
        return oMP.getGeometryRef(i);
    }
    const ZEKPolygon *getGeometryRef(int i) const
    {
        return oMP.getGeometryRef(i);
    }

    /** Consumes the surface: a multi polygon of its patches. */
    static ZEKMultiPolygon *CastToMultiPolygon(ZEKPolyhedralSurface *poPS);

    ZEKPolyhedralSurface *toPolyhedralSurface()
    {
        return this;
    }
    const ZEKPolyhedralSurface *toPolyhedralSurface() const
    {
        return this;
    }
};

/** Polyhedral surface of triangle patches. */
class QOX_DLL ZEKTriangulatedSurface : public ZEKPolyhedralSurface
{
    static ZEKMultiPolygon *CasterToMultiPolygon(ZEKPolyhedralSurface *poPS);

  protected:
    int isCompatibleSubType(ZEKwkbGeometryType eSubType) const override;
    const char *getSubGeometryName() const override;
    ZEKwkbGeometryType getSubGeometryType() const override;
    ZEKPolyhedralSurfaceCastToMultiPolygon
    GetCasterToMultiPolygon() const override;

  public:
    ZEKTriangulatedSurface() = default;
    ZEKTriangulatedSurface(const ZEKTriangulatedSurface &other);
    ~ZEKTriangulatedSurface() override;

    /** Polygon patches of the other surface that are not triangles are
     * dropped. */
    ZEKTriangulatedSurface &operator=(const ZEKTriangulatedSurface &other);

    ZEKTypedMemberIterator<ZEKTriangle, ZEKGeometry> begin()
    {
        return ZEKTypedMemberIterator<ZEKTriangle, ZEKGeometry>(
            oMP.ZEKGeometryCollection::begin());
    }
    ZEKTypedMemberIterator<ZEKTriangle, ZEKGeometry> end()
    {
        return ZEKTypedMemberIterator<ZEKTriangle, ZEKGeometry>(
            oMP.ZEKGeometryCollection::end());
    }
    ZEKTypedMemberIterator<const ZEKTriangle, const ZEKGeometry> begin() const
    {
        return ZEKTypedMemberIterator<const ZEKTriangle, const ZEKGeometry>(
            oMP.ZEKGeometryCollection::begin());
    }
    ZEKTypedMemberIterator<const ZEKTriangle, const ZEKGeometry> end() const
    {
        return ZEKTypedMemberIterator<const ZEKTriangle, const ZEKGeometry>(
            oMP.ZEKGeometryCollection::end());
    }

    ZEKGeometry *clone() const override;
    ZEKwkbGeometryType getGeometryType() const override;
    const char *getGeometryName() const override;

    void accept(IZEKGeometryVisitor *visitor) override
    {
        visitor->visit(this);
    }
    void accept(IZEKConstGeometryVisitor *visitor) const override
    {
        visitor->visit(this);
    }

    /** A polygon of triangle shape is stored as a triangle; any other
     * polygon gives 3. */
    ZEKErrorCode addGeometry(const ZEKGeometry *poNewGeom) override;

    ZEKTriangle *getGeometryRef(int i)
    {
        return static_cast<ZEKTriangle *>(oMP.getGeometryRef(i));
    }
    const ZEKTriangle *getGeometryRef(int i) const
    {
        return static_cast<const ZEKTriangle *>(oMP.getGeometryRef(i));
    }

    /** Consumes the surface: a polyhedral surface of polygon copies of its
     * triangles. */
    static ZEKPolyhedralSurface *
    CastToPolyhedralSurface(ZEKTriangulatedSurface *poTS);

    ZEKTriangulatedSurface *toTriangulatedSurface()
    {
        return this;
    }
    const ZEKTriangulatedSurface *toTriangulatedSurface() const
    {
        return this;
    }
    ZEKPolyhedralSurface *toUpperClass()
    {
        return this;
    }
    const ZEKPolyhedralSurface *toUpperClass() const
    {
        return this;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKGeometryFactory                                                  */
/* ------------------------------------------------------------------------ */

/** Static operations only: creating geometries by type code, decoding them,
 * approximating and recognising circular arcs, converting between kinds,
 * assembling loose rings and reprojecting. Every geometry returned belongs
 * to the caller. */
class QOX_DLL ZEKGeometryFactory
{
    static ZEKErrorCode createFromKgfInternal(const unsigned char *pabyData,
                                              ZEKSpatialReference *poSR,
                                              ZEKGeometry **ppoReturn,
                                              int nBytes,
                                              int *pnBytesConsumed,
                                              int nRecLevel);

  public:
    ZEKGeometryFactory() = delete;

    /** New empty geometry of the class of the flattened code, or null. */
    static ZEKGeometry *createGeometry(ZEKwkbGeometryType eGeometryType);
    /** Null is accepted. */
    static void destroyGeometry(ZEKGeometry *poGeom);

    static ZEKErrorCode createFromWkb(const void *pabyData,
                                      ZEKSpatialReference *poSR,
                                      ZEKGeometry **ppoReturn,
                                      size_t nBytes = static_cast<size_t>(-1),
                                      ZEKwkbVariant eVariant = wkbVariantOldOgc);
    static ZEKErrorCode createFromWkb(const void *pabyData,
                                      ZEKSpatialReference *poSR,
                                      ZEKGeometry **ppoReturn, size_t nBytes,
                                      ZEKwkbVariant eVariant,
                                      size_t &nBytesConsumedOut);
    /** Moves *ppszInput past the geometry on success. */
    static ZEKErrorCode createFromWkt(const char **ppszInput,
                                      ZEKSpatialReference *poSR,
                                      ZEKGeometry **ppoReturn);
    static ZEKErrorCode createFromWkt(const char *pszText,
                                      ZEKSpatialReference *poSR,
                                      ZEKGeometry **ppoReturn);
    static ZEKErrorCode createFromWkt(char **ppszInput,
                                      ZEKSpatialReference *poSR,
                                      ZEKGeometry **ppoReturn);
    /** nBytes of -1 means an open length. */
    static ZEKErrorCode createFromKgf(const void *pabyData,
                                      ZEKSpatialReference *poSR,
                                      ZEKGeometry **ppoReturn, int nBytes = -1,
                                      int *pnBytesConsumed = nullptr);
    static ZEKGeometry *createFromGEOS(GEOSContextHandle_t hGEOSCtxt,
                                       GEOSGeometry *hGeosGeom);
    /** New geometry from GML text, owned by the caller; null on failure. */
    static ZEKGeometry *createFromGML(const char *pszGML);
    /** New geometry from GeoJSON geometry text (nSize bytes, or up to the
     * terminating zero when negative), owned by the caller; null on
     * failure. */
    static ZEKGeometry *createFromGeoJson(const char *pszJsonString,
                                          int nSize = -1);
    /** Always true. */
    static bool haveGEOS();

    /* Arcs. */
    /** Circle through three points: radius, centre and the three angles
     * (radians), monotonic in the direction of travel. False for collinear
     * or coincident points. */
    static int GetCurveParameters(double x0, double y0, double x1, double y1,
                                  double x2, double y2, double &R, double &cx,
                                  double &cy, double &alpha0, double &alpha1,
                                  double &alpha2);
    /** Line string stroking the arc from the first to the third point. */
    static ZEKLineString *
    curveToLineString(double x0, double y0, double z0, double x1, double y1,
                      double z1, double x2, double y2, double z2, int bHasZ,
                      double dfMaxAngleStepSizeDegrees,
                      QSLConstList papszOptions = nullptr);
    /** Line string along an elliptical arc; angles in degrees. */
    static ZEKGeometry *
    approximateArcAngles(double dfCenterX, double dfCenterY, double dfZ,
                         double dfPrimaryRadius, double dfSecondaryAxis,
                         double dfRotation, double dfStartAngle,
                         double dfEndAngle, double dfMaxAngleStepSizeDegrees,
                         bool bUseMaxGap = false);
    /** Arcs recognised in the line: a line string, circular string or
     * compound curve. */
    static ZEKCurve *curveFromLineString(const ZEKLineString *poLS,
                                         QSLConstList papszOptions = nullptr);

    /* Type forcing. Every form consumes its input and returns it (possibly
     * changed in place) or its replacement; a conversion that the data do
     * not allow hands the input back unchanged. */
    static ZEKGeometry *forceToPolygon(ZEKGeometry *poGeom);
    static ZEKGeometry *forceToLineString(ZEKGeometry *poGeom,
                                          bool bOnlyInOrder = true);
    static ZEKGeometry *forceToMultiPolygon(ZEKGeometry *poGeom);
    static ZEKGeometry *forceToMultiPoint(ZEKGeometry *poGeom);
    static ZEKGeometry *forceToMultiLineString(ZEKGeometry *poGeom);
    static ZEKGeometry *forceTo(ZEKGeometry *poGeom,
                                ZEKwkbGeometryType eTargetType,
                                QSLConstList papszOptions = nullptr);
    /** New geometry: the members of highest dimension of a collection (the
     * input is left alone). */
    static ZEKGeometry *removeLowerDimensionSubGeoms(const ZEKGeometry *poGeom);

    /** Assembles one-ring polygons into a polygon or multi polygon, finding
     * the outer rings and their holes. Consumes the geometries of the array
     * (the array stays the caller's). *pbResultValidGeometry (may be null)
     * receives 1 when the result comes from the analysis, 0 when the inputs
     * were returned as a collection. Options: METHOD=DEFAULT, SKIP, ONLY_CCW
     * or CCW_INNER_JUST_AFTER_CW_OUTER. Never null. */
    static ZEKGeometry *organizePolygons(ZEKGeometry **papoPolygons,
                                         int nPolygonCount,
                                         int *pbResultValidGeometry,
                                         QSLConstList papszOptions = nullptr);

    /** Reverse transformation kept between calls of transformWithOptions;
     * used by one thread at a time. */
    class QOX_DLL TransformWithOptionsCache
    {
      public:
        struct Private;
        std::unique_ptr<Private> d;

        TransformWithOptionsCache();
        ~TransformWithOptionsCache();
        TransformWithOptionsCache(const TransformWithOptionsCache &) = delete;
        TransformWithOptionsCache &
        operator=(const TransformWithOptionsCache &) = delete;
    };

    /** New reprojected copy of the geometry, cut at the antimeridian or
     * around a pole where the source projection needs it; with
     * WRAPDATELINE=YES wrapped into -180..180 (DATELINEOFFSET, degrees,
     * default 10). Null when the transformation fails. */
    static ZEKGeometry *
    transformWithOptions(const ZEKGeometry *poSrcGeom,
                         ZEKCoordinateTransformation *poCT,
                         QSLConstList papszOptions,
                         const TransformWithOptionsCache &cache =
                             TransformWithOptionsCache());
};

/* ------------------------------------------------------------------------ */
/*      Prepared geometries, owners, GEOS version                           */
/* ------------------------------------------------------------------------ */

/** A geometry kept in GEOS's prepared form for repeated tests; it owns one
 * GEOS context and is used by one thread at a time. */
typedef struct _ZEKPreparedGeometry ZEKPreparedGeometry;

/** Always 1. */
int QOX_DLL ZEKHasPreparedGeometrySupport();
/** New prepared geometry, or null; end it with ZEKDestroyPreparedGeometry. */
ZEKPreparedGeometry QOX_DLL *ZEKCreatePreparedGeometry(const ZEKGeometry *poGeom);
/** Null is accepted. */
void QOX_DLL ZEKDestroyPreparedGeometry(ZEKPreparedGeometry *poPreparedGeom);
/** 0 for a null or empty other geometry. */
int QOX_DLL ZEKPreparedGeometryIntersects(
    const ZEKPreparedGeometry *poPreparedGeom, const ZEKGeometry *poOtherGeom);
int QOX_DLL ZEKPreparedGeometryContains(
    const ZEKPreparedGeometry *poPreparedGeom, const ZEKGeometry *poOtherGeom);

struct QOX_DLL ZEKPreparedGeometryUniquePtrDeleter
{
    void operator()(ZEKPreparedGeometry *poPreparedGeom) const;
};
typedef std::unique_ptr<ZEKPreparedGeometry, ZEKPreparedGeometryUniquePtrDeleter>
    ZEKPreparedGeometryUniquePtr;

struct QOX_DLL ZEKGeometryUniquePtrDeleter
{
    void operator()(ZEKGeometry *poGeom) const;
};
typedef std::unique_ptr<ZEKGeometry, ZEKGeometryUniquePtrDeleter>
    ZEKGeometryUniquePtr;

/** Major, minor and patch numbers of the GEOS in use (outputs may be
 * null). Always true. */
bool QOX_DLL ZEKGetGEOSVersion(int *pnMajor, int *pnMinor, int *pnPatch);

/* ------------------------------------------------------------------------ */
/*      Extended WKB                                                        */
/* ------------------------------------------------------------------------ */

/** New geometry from EWKB, or null. An SRID in the record is removed from
 * the buffer in place and stored in *pnSRID (which may be null). With
 * bIsHalvex1 the body is read in the Halvex 1 dialect. */
ZEKGeometry QOX_DLL *ZEKGeometryFromEWKB(unsigned char *pabyEWKB, int nLength,
                                         int *pnSRID, int bIsHalvex1);
/** As ZEKGeometryFromEWKB, from hexadecimal text. */
ZEKGeometry QOX_DLL *ZEKGeometryFromHexEWKB(const char *pszHex, int *pnSRID,
                                            int bIsHalvex1);
/** New upper-case hexadecimal EWKB text, freed by the caller with VUQFree;
 * an SRID above 0 is written. The dialect follows the Halvex version given.
 * Never null: a failure gives the empty text. */
char QOX_DLL *ZEKGeometryToHexEWKB(const ZEKGeometry *poGeometry, int nSRID,
                                   int nHalvexMajor, int nHalvexMinor);

/* ------------------------------------------------------------------------ */
/*      Down-casts of the base class                                        */
/* ------------------------------------------------------------------------ */

inline ZEKPoint *ZEKGeometry::toPoint()
{
    return static_cast<ZEKPoint *>(this);
}
inline const ZEKPoint *ZEKGeometry::toPoint() const
{
    return static_cast<const ZEKPoint *>(this);
}
inline ZEKCurve *ZEKGeometry::toCurve()
{
    return static_cast<ZEKCurve *>(this);
}
inline const ZEKCurve *ZEKGeometry::toCurve() const
{
    return static_cast<const ZEKCurve *>(this);
}
inline ZEKSimpleCurve *ZEKGeometry::toSimpleCurve()
{
    return static_cast<ZEKSimpleCurve *>(this);
}
inline const ZEKSimpleCurve *ZEKGeometry::toSimpleCurve() const
{
    return static_cast<const ZEKSimpleCurve *>(this);
}
inline ZEKLineString *ZEKGeometry::toLineString()
{
    return static_cast<ZEKLineString *>(this);
}
inline const ZEKLineString *ZEKGeometry::toLineString() const
{
    return static_cast<const ZEKLineString *>(this);
}
inline ZEKLinearRing *ZEKGeometry::toLinearRing()
{
    return static_cast<ZEKLinearRing *>(this);
}
inline const ZEKLinearRing *ZEKGeometry::toLinearRing() const
{
    return static_cast<const ZEKLinearRing *>(this);
}

inline ZEKCircularString *ZEKGeometry::toCircularString()
{
    return static_cast<ZEKCircularString *>(this);
}
inline const ZEKCircularString *ZEKGeometry::toCircularString() const
{
    return static_cast<const ZEKCircularString *>(this);
}
inline ZEKCompoundCurve *ZEKGeometry::toCompoundCurve()
{
    return static_cast<ZEKCompoundCurve *>(this);
}
inline const ZEKCompoundCurve *ZEKGeometry::toCompoundCurve() const
{
    return static_cast<const ZEKCompoundCurve *>(this);
}
inline ZEKSurface *ZEKGeometry::toSurface()
{
    return static_cast<ZEKSurface *>(this);
}
inline const ZEKSurface *ZEKGeometry::toSurface() const
{
    return static_cast<const ZEKSurface *>(this);
}
inline ZEKCurvePolygon *ZEKGeometry::toCurvePolygon()
{
    return static_cast<ZEKCurvePolygon *>(this);
}
inline const ZEKCurvePolygon *ZEKGeometry::toCurvePolygon() const
{
    return static_cast<const ZEKCurvePolygon *>(this);
}
inline ZEKPolygon *ZEKGeometry::toPolygon()
{
    return static_cast<ZEKPolygon *>(this);
}
inline const ZEKPolygon *ZEKGeometry::toPolygon() const
{
    return static_cast<const ZEKPolygon *>(this);
}
inline ZEKTriangle *ZEKGeometry::toTriangle()
{
    return static_cast<ZEKTriangle *>(this);
}
inline const ZEKTriangle *ZEKGeometry::toTriangle() const
{
    return static_cast<const ZEKTriangle *>(this);
}
inline ZEKGeometryCollection *ZEKGeometry::toGeometryCollection()
{
    return static_cast<ZEKGeometryCollection *>(this);
}
inline const ZEKGeometryCollection *ZEKGeometry::toGeometryCollection() const
{
    return static_cast<const ZEKGeometryCollection *>(this);
}
inline ZEKMultiPoint *ZEKGeometry::toMultiPoint()
{
    return static_cast<ZEKMultiPoint *>(this);
}
inline const ZEKMultiPoint *ZEKGeometry::toMultiPoint() const
{
    return static_cast<const ZEKMultiPoint *>(this);
}
inline ZEKMultiLineString *ZEKGeometry::toMultiLineString()
{
    return static_cast<ZEKMultiLineString *>(this);
}
inline const ZEKMultiLineString *ZEKGeometry::toMultiLineString() const
{
    return static_cast<const ZEKMultiLineString *>(this);
}
inline ZEKMultiPolygon *ZEKGeometry::toMultiPolygon()
{
    return static_cast<ZEKMultiPolygon *>(this);
}
inline const ZEKMultiPolygon *ZEKGeometry::toMultiPolygon() const
{
    return static_cast<const ZEKMultiPolygon *>(this);
}
inline ZEKMultiCurve *ZEKGeometry::toMultiCurve()
{
    return static_cast<ZEKMultiCurve *>(this);
}
inline const ZEKMultiCurve *ZEKGeometry::toMultiCurve() const
{
    return static_cast<const ZEKMultiCurve *>(this);
}
inline ZEKMultiSurface *ZEKGeometry::toMultiSurface()
{
    return static_cast<ZEKMultiSurface *>(this);
}
inline const ZEKMultiSurface *ZEKGeometry::toMultiSurface() const
{
    return static_cast<const ZEKMultiSurface *>(this);
}
inline ZEKPolyhedralSurface *ZEKGeometry::toPolyhedralSurface()
{
    return static_cast<ZEKPolyhedralSurface *>(this);
}
inline const ZEKPolyhedralSurface *ZEKGeometry::toPolyhedralSurface() const
{
    return static_cast<const ZEKPolyhedralSurface *>(this);
}
inline ZEKTriangulatedSurface *ZEKGeometry::toTriangulatedSurface()
{
    return static_cast<ZEKTriangulatedSurface *>(this);
}
inline const ZEKTriangulatedSurface *ZEKGeometry::toTriangulatedSurface() const
{
    return static_cast<const ZEKTriangulatedSurface *>(this);
}

#endif /* ZEK_GEOMETRY_H_INCLUDED */
