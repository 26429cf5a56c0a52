/*
 * zek_gml_p.h: the GML geometry encoder and decoder shared by the geometry
 * classes, the factory and the GML-based drivers.
 */
#ifndef ZEK_GML_P_H_INCLUDED
#define ZEK_GML_P_H_INCLUDED

#include "qox_minixml.h"
#include "zek_geometry.h"

#include <cstddef>

/** Growing text buffer of the writer; pszText is allocated with VUQMalloc. */
struct ZEKGMLBufferState
{
    char *pszText = nullptr;
    size_t nLength = 0;
    size_t nMaxLength = 0;
};

/** srsName forms of GML 3. */
enum ZEKSRSNameFormat
{
    SRSNAME_SHORT = 0,
    SRSNAME_OGC_URN = 1,
    SRSNAME_OGC_URL = 2
};

/** Where srsDimension goes in GML 3 (bit set). */
constexpr int SRSDIM_LOC_GEOMETRY = 1 << 0;
constexpr int SRSDIM_LOC_POSLIST = 1 << 1;

bool ZEKGMLAppendText(ZEKGMLBufferState &sBuf, const char *pszText);
void ZEKGML2AppendCoordinates(ZEKGMLBufferState &sBuf,
                              const ZEKSimpleCurve *poCurve);
void ZEKGML3AppendPosList(ZEKGMLBufferState &sBuf,
                          const ZEKSimpleCurve *poCurve, bool bSwap,
                          bool bDimOnPosList);
bool ZEKGML2WriteGeometry(const ZEKGeometry *poGeom, ZEKGMLBufferState &sBuf,
                          bool bIsSubGeometry, const char *pszNamespaceURI);
bool ZEKGML3WriteGeometry(const ZEKGeometry *poGeom, ZEKGMLBufferState &sBuf,
                          const ZEKSpatialReference *poSRSOverride,
                          bool bIsSubGeometry, ZEKSRSNameFormat eSRSNameFormat,
                          bool bSwap, bool bLineStringAsCurve,
                          const char *pszGMLId, int nSRSDimensionLocFlags,
                          bool bForceLineStringAsLinearRing,
                          const char *pszNamespaceURI,
                          const char *pszOverriddenElementName);

/* Reading. Every geometry returned belongs to the caller. */
ZEKGeometry QOX_DLL *ZEKCreateGeometryFromGMLNode(
    const QOXXMLNode *psNode, int nSecondaryGeometryOption, int nLevel,
    int nSRSDimension, bool bIgnoreSecondary, bool bOrientation,
    bool bFaceHoleNegative);
ZEKGeometry *ZEKGMLNodeToGeometry(const QOXXMLNode *psNode,
                                  int nSecondaryGeometryOption, int nLevel,
                                  int nSRSDimension, const char *pszSRSName,
                                  bool bIgnoreSecondary, bool bOrientation,
                                  bool bFaceHoleNegative);
bool ZEKGMLParseCoordinates(const QOXXMLNode *psGeomNode, ZEKGeometry *poGeom,
                            int nSRSDimension);
bool ZEKGMLAddCoordinate(ZEKGeometry *poGeom, double dfX, double dfY,
                         double dfZ, int nDimension);
const char *ZEKGMLLocalName(const char *pszName);
const QOXXMLNode *ZEKGMLFindChild(const QOXXMLNode *psNode,
                                  const char *pszLocalName);
const QOXXMLNode *ZEKGMLFirstElementChild(const QOXXMLNode *psNode);
const char *ZEKGMLElementText(const QOXXMLNode *psNode);
bool ZEKGMLGetOrientation(const QOXXMLNode *psNode);

/* Element handlers reached through the dispatch of ZEKGMLNodeToGeometry;
 * each returns a new geometry or null. */
struct ZEKGMLReadContext
{
    int nSecondaryGeometryOption;
    int nLevel;
    int nSRSDimension;
    const char *pszSRSName;
};
ZEKGeometry *ZEKGMLReadCurveElement(const QOXXMLNode *psNode,
                                    const char *pszLocalName,
                                    const ZEKGMLReadContext &ctx);
ZEKGeometry *ZEKGMLReadAggregateElement(const QOXXMLNode *psNode,
                                        const char *pszLocalName,
                                        const ZEKGMLReadContext &ctx,
                                        bool bFaceHoleNegative);
ZEKGeometry *ZEKGMLReadTopologyElement(const QOXXMLNode *psNode,
                                       const char *pszLocalName,
                                       const ZEKGMLReadContext &ctx,
                                       bool bOrientation,
                                       bool bFaceHoleNegative,
                                       bool bIgnoreSecondary);
/** The polygon of a face from what the polygonizer made of its edges; a new
 * polygon owned by the caller, or null. */
ZEKGeometry *ZEKGMLFaceToPolygon(const ZEKGeometry *poPolygonized);

/* Curve reading helpers. */
struct ZEKGMLGeodesicProbe
{
    bool bApprox = false;
    double dfRadiusMetres = 0;
    bool bLatFirst = false;
};
/** Metres for a radius in the unit, or -1 for an unknown unit. */
double ZEKGMLRadiusToMetres(double dfRadius, const char *pszUnit);
ZEKGMLGeodesicProbe ZEKGMLProbeGeodesicArc(const QOXXMLNode *psArc,
                                           const char *pszSRSName);
void ZEKGMLFixArcJunction(ZEKCurve *poNew, ZEKCompoundCurve *poCC,
                          bool bNewApprox, bool bPreviousApprox,
                          double dfRadiusMetres, bool bLatFirst);
/** On success the member is consumed; on failure the caller deletes it. */
bool ZEKGMLAppendCompositeMember(ZEKCompoundCurve *poCC, ZEKGeometry *poMember,
                                 bool &bAllLineStrings);

/* Great circles on the sphere whose minute of arc is 1852 m; degrees and
 * metres. */
double ZEK_GreatCircle_Distance(double dfLatA_deg, double dfLonA_deg,
                                double dfLatB_deg, double dfLonB_deg);
double ZEK_GreatCircle_InitialHeading(double dfLatA_deg, double dfLonA_deg,
                                      double dfLatB_deg, double dfLonB_deg);

#endif
