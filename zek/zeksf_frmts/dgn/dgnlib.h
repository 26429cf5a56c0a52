/*
 * dgnlib.h: the DGN (version 7 family) design file library: element
 * records, reading, writing and stroking, as flat functions over an opaque
 * file handle.
 */
#ifndef DGNLIB_H_INCLUDED
#define DGNLIB_H_INCLUDED

#include "qox_port.h"

#include <cstdio>

/** Handle of an open DGN file; released with DGNClose. */
typedef struct DGNFileStruct *DGNFile;

/** A point in master units unless said otherwise. */
typedef struct
{
    double x;
    double y;
    double z;
} DGNCoord;

/* Record kinds: the numbers are part of the interface. */
#define DGNRK_CORE 1
#define DGNRK_MULTIPOINT 2
#define DGNRK_COLOR_TABLE 3
#define DGNRK_TCB 4
#define DGNRK_ARC 5
#define DGNRK_TEXT 6
#define DGNRK_COMPLEX_HEADER 7
#define DGNRK_CELL_HEADER 8
#define DGNRK_TAG_VALUE 9
#define DGNRK_TAG_SET 10
#define DGNRK_CELL_LIBRARY 11
#define DGNRK_CONE 12
#define DGNRK_TEXT_NODE 13
#define DGNRK_BSPLINE_SURFACE_HEADER 14
#define DGNRK_BSPLINE_CURVE_HEADER 15
#define DGNRK_BSPLINE_SURFACE_BOUNDARY 16
#define DGNRK_KNOT_WEIGHT 17
#define DGNRK_SHARED_CELL_DEFN 18

/* Element types. */
#define DGNT_CELL_LIBRARY 1
#define DGNT_CELL_HEADER 2
#define DGNT_LINE 3
#define DGNT_LINE_STRING 4
#define DGNT_GROUP_DATA 5
#define DGNT_SHAPE 6
#define DGNT_TEXT_NODE 7
#define DGNT_DIGITIZER_SETUP 8
#define DGNT_TCB 9
#define DGNT_LEVEL_SYMBOLOGY 10
#define DGNT_CURVE 11
#define DGNT_COMPLEX_CHAIN_HEADER 12
#define DGNT_COMPLEX_SHAPE_HEADER 14
#define DGNT_ELLIPSE 15
#define DGNT_ARC 16
#define DGNT_TEXT 17
#define DGNT_3DSURFACE_HEADER 18
#define DGNT_3DSOLID_HEADER 19
#define DGNT_BSPLINE_POLE 21
#define DGNT_POINT_STRING 22
#define DGNT_CONE 23
#define DGNT_BSPLINE_SURFACE_HEADER 24
#define DGNT_BSPLINE_SURFACE_BOUNDARY 25
#define DGNT_BSPLINE_KNOT 26
#define DGNT_BSPLINE_CURVE_HEADER 27
#define DGNT_BSPLINE_WEIGHT_FACTOR 28
#define DGNT_SHARED_CELL_DEFN 34
#define DGNT_SHARED_CELL_ELEM 35
#define DGNT_TAG_VALUE 37
#define DGNT_APPLICATION_ELEM 66

/* Properties bits and classes. */
#define DGNPF_HOLE 0x8000
#define DGNPF_SNAPPABLE 0x4000
#define DGNPF_PLANAR 0x2000
#define DGNPF_ORIENTATION 0x1000
#define DGNPF_ATTRIBUTES 0x0800
#define DGNPF_MODIFIED 0x0400
#define DGNPF_NEW 0x0200
#define DGNPF_LOCKED 0x0100
#define DGNPF_CLASS 0x000f

#define DGNC_PRIMARY 0
#define DGNC_PATTERN_COMPONENT 1
#define DGNC_CONSTRUCTION_ELEMENT 2
#define DGNC_DIMENSION_ELEMENT 3
#define DGNC_PRIMARY_RULE_ELEMENT 4
#define DGNC_LINEAR_PATTERNED_ELEMENT 5
#define DGNC_CONSTRUCTION_RULE_ELEMENT 6

/* Linkage types. */
#define DGNLT_DMRS 0x0000
#define DGNLT_INFORMIX 0x3848
#define DGNLT_ODBC 0x5e62
#define DGNLT_ORACLE 0x6091
#define DGNLT_RIS 0x71FB
#define DGNLT_SYBASE 0x4f58
#define DGNLT_XBASE 0x1971
#define DGNLT_SHAPE_FILL 0x0041
#define DGNLT_ASSOC_ID 0x7D2F

/* Option bits of DGNSetOptions. */
#define DGN_OPT_CAPTURE_RAW 0x01

/* Flags of DGNCreate. */
#define DGN_CREATE_SEED_UNITS 0x01
#define DGN_CREATE_SEED_ORIGIN 0x02
#define DGN_CREATE_SEED_COLORS 0x04
#define DGN_CREATE_WHOLE_SEED 0x08

/* Tag types. */
#define DGNTT_STRING 1
#define DGNTT_INTEGER 3
#define DGNTT_FLOAT 4

/** Fields every record starts with. */
typedef struct
{
    int offset;     /**< byte offset in the file; -1 when not yet written */
    int size;       /**< element length in bytes */
    int element_id; /**< 0-based sequence number; -1 when not yet written */
    int record_kind;
    int level;
    int type;
    int complex;
    int deleted;
    int graphic_group;
    int properties;
    int color;
    int weight;
    int style;
    int attr_bytes;
    unsigned char *attr_data; /**< owned by the record */
    int raw_bytes;
    unsigned char *raw_data; /**< owned by the record */
} DGNCoreRecord;

typedef struct
{
    DGNCoreRecord core;
    int vertex_count;
    DGNCoord *vertices; /**< owned by the record */
} DGNPointsRecord;

typedef struct
{
    DGNCoreRecord core;
    DGNCoord origin;
    double primary_axis;
    double secondary_axis;
    double rotation;
    int quat[4];
    double start_angle;
    double sweep_angle;
} DGNArcRecord;

typedef struct
{
    DGNCoreRecord core;
    int font_id;
    int justification;
    double length_mult;
    double height_mult;
    double rotation;
    DGNCoord origin;
    char *string; /**< owned by the record */
} DGNTextRecord;

typedef struct
{
    DGNCoreRecord core;
    int totlength;
    int numelems;
    int node_number;
    unsigned char max_length;
    unsigned char used;
    int font_id;
    int justification;
    double length_mult;
    double height_mult;
    double rotation;
    DGNCoord origin;
} DGNTextNodeRecord;

typedef struct
{
    DGNCoreRecord core;
    int totlength;
    int numelems;
    int surftype;
    int boundelms;
} DGNComplexHeaderRecord;

typedef struct
{
    DGNCoreRecord core;
    int totlength;
    char name[7];
    unsigned short cclass;
    unsigned short levels[4];
    DGNCoord rnglow;
    DGNCoord rnghigh;
    double trans[9];
    DGNCoord origin;
    double xscale;
    double yscale;
    double rotation;
} DGNCellHeaderRecord;

typedef struct
{
    unsigned short flags;
    unsigned char levels[8];
    DGNCoord origin;
    DGNCoord delta;
    double trans[9];
    double conversion;
    unsigned long activez;
} DGNViewRecord;

typedef struct
{
    DGNCoreRecord core;
    int dimension;
    double origin_x;
    double origin_y;
    double origin_z;
    long uor_per_subunit;
    char sub_units[3];
    long subunits_per_master;
    char master_units[3];
    DGNViewRecord views[8];
} DGNTcbRecord;

typedef struct
{
    DGNCoreRecord core;
    int screen_flag;
    unsigned char color_info[256][3];
} DGNColorTableRecord;

typedef struct
{
    DGNCoreRecord core;
    short unknown;
    int quat[4];
    DGNCoord center_1;
    double radius_1;
    DGNCoord center_2;
    double radius_2;
} DGNConeRecord;

typedef struct
{
    DGNCoreRecord core;
    short cclass;
    unsigned short levels[4];
    char name[7];
    int numwords;
    short dispsymb;
    char description[28];
} DGNCellLibraryRecord;

typedef union
{
    char *string;
    int integer;
    double real;
} DGNTagValue;

typedef struct
{
    DGNCoreRecord core;
    int tagType;
    int tagSet;
    int tagIndex;
    int tagLength;
    DGNTagValue tagValue; /**< the string of type 1 is owned */
} DGNTagValueRecord;

typedef struct
{
    char *name;
    int id;
    char *prompt;
    int type;
    DGNTagValue defaultValue;
} DGNTagDefinition;

typedef struct
{
    DGNCoreRecord core;
    int tagCount;
    int tagSet;
    int flags;
    char *tagSetName;       /**< owned by the record */
    DGNTagDefinition *tagList; /**< owned by the record */
} DGNTagSetRecord;

/* B-spline property bits. */
#define DGNBSC_CURVE_DISPLAY 0x10
#define DGNBSC_POLY_DISPLAY 0x20
#define DGNBSC_RATIONAL 0x40
#define DGNBSC_CLOSED 0x80
#define DGNBSS_ARC_SPACING 0x40
#define DGNBSS_CLOSED 0x80

typedef struct
{
    DGNCoreRecord core;
    long desc_words;
    unsigned char curve_type;
    unsigned char u_order;
    unsigned short u_properties;
    short num_poles_u;
    short num_knots_u;
    short rule_lines_u;
    unsigned char v_order;
    unsigned short v_properties;
    short num_poles_v;
    short num_knots_v;
    short rule_lines_v;
    short num_bounds;
} DGNSplineSurfaceHeaderRecord;

typedef struct
{
    DGNCoreRecord core;
    long desc_words;
    unsigned char order;
    unsigned char properties;
    unsigned char curve_type;
    short num_poles;
    short num_knots;
} DGNSplineCurveHeaderRecord;

typedef struct
{
    DGNCoreRecord core;
    short number;
    short numverts;
    DGNCoord *vertices; /**< owned by the record; raw UORs */
} DGNSurfaceBoundaryRecord;

typedef struct
{
    DGNCoreRecord core;
    float *array; /**< owned by the record */
} DGNKnotWeightRecord;

typedef struct
{
    DGNCoreRecord core;
    int totlength;
} DGNSharedCellDefnRecord;

/** One entry of the element index. */
typedef struct
{
    unsigned char level;
    unsigned char type;
    unsigned char record_kind;
    unsigned char flags;
    long long offset;
} DGNIndexEntry;

#define DGNEIF_DELETED 0x01
#define DGNEIF_COMPLEX 0x02

QOX_C_START

/* ==================================================================== */
/*      Reading                                                         */
/* ==================================================================== */

/** Null on failure (reported). The caller closes it with DGNClose. */
DGNFile QOX_DLL DGNOpen(const char *pszFilename, int bUpdate);
/** True when the bytes start a DGN file (needs at least 4 bytes). */
int QOX_DLL DGNTestOpen(const unsigned char *pabyHeader, int nByteCount);
void QOX_DLL DGNClose(DGNFile hDGN);
int QOX_DLL DGNGetDimension(DGNFile hDGN);
void QOX_DLL DGNSetOptions(DGNFile hDGN, int nOptions);
/** All four 0 removes the filter. */
void QOX_DLL DGNSetSpatialFilter(DGNFile hDGN, double dfXMin, double dfYMin,
                                 double dfXMax, double dfYMax);
/** The next element passing the filter; null at the end or on failure. The
 * caller frees it with DGNFreeElement. */
DGNCoreRecord QOX_DLL *DGNReadElement(DGNFile hDGN);
int QOX_DLL DGNGotoElement(DGNFile hDGN, int iElement);
void QOX_DLL DGNRewind(DGNFile hDGN);
/** Owned by the handle, valid until it is closed or the index grows. */
const DGNIndexEntry QOX_DLL *DGNGetElementIndex(DGNFile hDGN,
                                                int *pnElementCount);
int QOX_DLL DGNGetExtents(DGNFile hDGN, double *padfExtents);
int QOX_DLL DGNGetElementExtents(DGNFile hDGN, DGNCoreRecord *psElement,
                                 DGNCoord *psMin, DGNCoord *psMax);
int QOX_DLL DGNLoadTCB(DGNFile hDGN);
void QOX_DLL DGNFreeElement(DGNFile hDGN, DGNCoreRecord *psElement);
int QOX_DLL DGNElemTypeHasDispHdr(int nElemType);
/** Owned by the library; numbers of unnamed types share one buffer. */
const char QOX_DLL *DGNTypeToName(int nType);
void QOX_DLL DGNDumpElement(DGNFile hDGN, DGNCoreRecord *psElement,
                            FILE *fp);
/** Points inside the record's attribute copy, owned by the record; null
 * when there is no such linkage. */
unsigned char QOX_DLL *DGNGetLinkage(DGNFile hDGN, DGNCoreRecord *psElement,
                                     int iIndex, int *pnLinkageType,
                                     int *pnEntityNum, int *pnMSLink,
                                     int *pnLinkSize);
int QOX_DLL DGNGetAttrLinkSize(DGNFile hDGN, DGNCoreRecord *psElement,
                               int nOffset);
int QOX_DLL DGNGetAssocID(DGNFile hDGN, DGNCoreRecord *psElement);
int QOX_DLL DGNGetShapeFillInfo(DGNFile hDGN, DGNCoreRecord *psElement,
                                int *pnColor);
int QOX_DLL DGNLookupColor(DGNFile hDGN, int nColor, int *pnRed,
                           int *pnGreen, int *pnBlue);

/* ==================================================================== */
/*      Stroking                                                        */
/* ==================================================================== */

int QOX_DLL DGNStrokeArc(DGNFile hDGN, DGNArcRecord *psArc, int nPoints,
                         DGNCoord *pasPoints);
int QOX_DLL DGNStrokeCurve(DGNFile hDGN, DGNPointsRecord *psCurve,
                           int nPoints, DGNCoord *pasPoints);

/* ==================================================================== */
/*      Writing                                                         */
/* ==================================================================== */

/** Null on failure. The caller closes it with DGNClose. */
DGNFile QOX_DLL DGNCreate(const char *pszNewFilename,
                          const char *pszSeedFile, int nCreationFlags,
                          double dfOriginX, double dfOriginY,
                          double dfOriginZ, int nSubUnitsPerMasterUnit,
                          int nUORPerSubUnit, const char *pszMasterUnits,
                          const char *pszSubUnits);
/* Every builder returns a record the caller frees with DGNFreeElement, or
 * null. */
DGNCoreRecord QOX_DLL *DGNCreateMultiPointElem(DGNFile hDGN, int nType,
                                               int nPointCount,
                                               const DGNCoord *pasVertices);
DGNCoreRecord QOX_DLL *
DGNCreateArcElem(DGNFile hDGN, int nType, double dfOriginX, double dfOriginY,
                 double dfOriginZ, double dfPrimaryAxis,
                 double dfSecondaryAxis, double dfStartAngle,
                 double dfSweepAngle, double dfRotation, const int *panQuaternion);
DGNCoreRecord QOX_DLL *DGNCreateArcElem2D(DGNFile hDGN, int nType,
                                          double dfOriginX, double dfOriginY,
                                          double dfPrimaryAxis,
                                          double dfSecondaryAxis,
                                          double dfRotation,
                                          double dfStartAngle,
                                          double dfSweepAngle);
DGNCoreRecord QOX_DLL *
DGNCreateTextElem(DGNFile hDGN, const char *pszText, int nFontId,
                  int nJustification, double dfLengthMult,
                  double dfHeightMult, double dfRotation,
                  const int *panQuaternion, double dfOriginX,
                  double dfOriginY, double dfOriginZ);
DGNCoreRecord QOX_DLL *DGNCreateConeElem(DGNFile hDGN, double dfCenter_1X,
                                         double dfCenter_1Y,
                                         double dfCenter_1Z, double dfRadius_1,
                                         double dfCenter_2X,
                                         double dfCenter_2Y,
                                         double dfCenter_2Z, double dfRadius_2,
                                         const int *panQuaternion);
DGNCoreRecord QOX_DLL *DGNCreateColorTableElem(DGNFile hDGN, int nScreenFlag,
                                               const unsigned char abyColorInfo
                                                   [256][3]);
DGNCoreRecord QOX_DLL *DGNCreateComplexHeaderElem(DGNFile hDGN, int nType,
                                                  int nTotLength,
                                                  int nNumElems);
DGNCoreRecord QOX_DLL *
DGNCreateComplexHeaderFromGroup(DGNFile hDGN, int nType, int nNumElems,
                                DGNCoreRecord **papsElems);
DGNCoreRecord QOX_DLL *DGNCreateSolidHeaderElem(DGNFile hDGN, int nType,
                                                int nSurfType, int nBoundElems,
                                                int nTotLength, int nNumElems);
DGNCoreRecord QOX_DLL *
DGNCreateSolidHeaderFromGroup(DGNFile hDGN, int nType, int nSurfType,
                              int nBoundElems, int nNumElems,
                              DGNCoreRecord **papsElems);
DGNCoreRecord QOX_DLL *
DGNCreateCellHeaderElem(DGNFile hDGN, int nTotLength, const char *pszName,
                        short nClass, const unsigned char *pabyLevels,
                        const DGNCoord *psRangeLow,
                        const DGNCoord *psRangeHigh, const DGNCoord *psOrigin,
                        double dfXScale, double dfYScale, double dfRotation);
DGNCoreRecord QOX_DLL *
DGNCreateCellHeaderFromGroup(DGNFile hDGN, const char *pszName, short nClass,
                             const unsigned char *pabyLevels, int nNumElems,
                             DGNCoreRecord **papsElems,
                             const DGNCoord *psOrigin, double dfXScale,
                             double dfYScale, double dfRotation);
DGNCoreRecord QOX_DLL *DGNCloneElement(DGNFile hDGNSrc, DGNFile hDGNDst,
                                       const DGNCoreRecord *psSrcElement);
int QOX_DLL DGNWriteElement(DGNFile hDGN, DGNCoreRecord *psElement);
int QOX_DLL DGNResizeElement(DGNFile hDGN, DGNCoreRecord *psElement,
                             int nNewSize);
int QOX_DLL DGNUpdateElemCore(DGNFile hDGN, DGNCoreRecord *psElement,
                              int nLevel, int nGraphicGroup, int nColor,
                              int nWeight, int nStyle);
int QOX_DLL DGNUpdateElemCoreExtended(DGNFile hDGN,
                                      DGNCoreRecord *psElement);
int QOX_DLL DGNAddRawAttrLink(DGNFile hDGN, DGNCoreRecord *psElement,
                              int nLinkSize, const unsigned char *pabyRawLinkData);
int QOX_DLL DGNAddMSLink(DGNFile hDGN, DGNCoreRecord *psElement,
                         int nLinkageType, int nEntityNum, int nMSLink);
int QOX_DLL DGNAddShapeFillInfo(DGNFile hDGN, DGNCoreRecord *psElement,
                                int nColor);
void QOX_DLL DGNRotationToQuaternion(double dfRotation, int *panQuaternion);
void QOX_DLL DGNQuaternionToMatrix(const int *panQuaternion,
                                   float *pafMatrix);

QOX_C_END

#endif /* DGNLIB_H_INCLUDED */
