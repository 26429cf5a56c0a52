/*
 * zek_style_api.h: the flat interface of feature styles (the style manager
 * ZEK_SM_, style tables ZEK_STBL_ and style tools ZEK_ST_, with the class,
 * unit and parameter codes of the tools) and of field domains.
 *
 * Usable from C. Handles are the addresses of ZEKStyleMgr, ZEKStyleTable,
 * ZEKStyleTool (zek_featurestyle.h) and ZEKFieldDomain (zek_fielddomain.h)
 * objects.
 */
#ifndef ZEK_STYLE_API_H_INCLUDED
#define ZEK_STYLE_API_H_INCLUDED

#include "qox_port.h"
#include "zek_feature_api.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

/** Opaque handle of a style manager. */
typedef struct ZEKStyleMgrHS *ZEKStyleMgrH;
/** Opaque handle of a style tool (pen, brush, symbol or label). */
typedef struct ZEKStyleToolHS *ZEKStyleToolH;
/** Opaque handle of a field domain. */
typedef struct ZEKFieldDomainHS *ZEKFieldDomainH;

/** Kind of a style tool. */
typedef enum zek_style_tool_class_id
{
    ZEKSTCNone = 0,
    ZEKSTCPen = 1,
    ZEKSTCBrush = 2,
    ZEKSTCSymbol = 3,
    ZEKSTCLabel = 4
} ZEKSTClassId;

/** Unit of a distance parameter, and the unit in which a tool returns
 * distances. */
typedef enum zek_style_tool_units_id
{
    ZEKSTUGround = 0, /**< ground units, "g" */
    ZEKSTUPixel = 1,  /**< "px" */
    ZEKSTUPoints = 2, /**< "pt" */
    ZEKSTUMM = 3,     /**< millimetres, no suffix written */
    ZEKSTUCM = 4,     /**< "cm" */
    ZEKSTUInches = 5  /**< "in" */
} ZEKSTUnitId;

/** Parameters of a pen. */
typedef enum zek_style_tool_param_pen_id
{
    ZEKSTPenColor = 0,     /**< "c", text */
    ZEKSTPenWidth = 1,     /**< "w", distance */
    ZEKSTPenPattern = 2,   /**< "p", text */
    ZEKSTPenId = 3,        /**< "id", text */
    ZEKSTPenPerOffset = 4, /**< "dp", distance */
    ZEKSTPenCap = 5,       /**< "cap", text */
    ZEKSTPenJoin = 6,      /**< "j", text */
    ZEKSTPenPriority = 7,  /**< "l", integer */
    ZEKSTPenLast = 8
} ZEKSTPenParam;

/** Parameters of a brush. */
typedef enum zek_style_tool_param_brush_id
{
    ZEKSTBrushFColor = 0,   /**< "fc", text */
    ZEKSTBrushBColor = 1,   /**< "bc", text */
    ZEKSTBrushId = 2,       /**< "id", text */
    ZEKSTBrushAngle = 3,    /**< "a", real */
    ZEKSTBrushSize = 4,     /**< "s", distance */
    ZEKSTBrushDx = 5,       /**< "dx", distance */
    ZEKSTBrushDy = 6,       /**< "dy", distance */
    ZEKSTBrushPriority = 7, /**< "l", integer */
    ZEKSTBrushLast = 8
} ZEKSTBrushParam;

/** Parameters of a symbol. */
typedef enum zek_style_tool_param_symbol_id
{
    ZEKSTSymbolId = 0,        /**< "id", text */
    ZEKSTSymbolAngle = 1,     /**< "a", real */
    ZEKSTSymbolColor = 2,     /**< "c", text */
    ZEKSTSymbolSize = 3,      /**< "s", distance */
    ZEKSTSymbolDx = 4,        /**< "dx", distance */
    ZEKSTSymbolDy = 5,        /**< "dy", distance */
    ZEKSTSymbolStep = 6,      /**< "ds", distance */
    ZEKSTSymbolPerp = 7,      /**< "dp", distance */
    ZEKSTSymbolOffset = 8,    /**< "di", distance */
    ZEKSTSymbolPriority = 9,  /**< "l", integer */
    ZEKSTSymbolFontName = 10, /**< "f", text */
    ZEKSTSymbolOColor = 11,   /**< "o", text */
    ZEKSTSymbolLast = 12
} ZEKSTSymbolParam;

/** Parameters of a label. Ids 17 and 18 are reserved and hold nothing. */
typedef enum zek_style_tool_param_label_id
{
    ZEKSTLabelFontName = 0,   /**< "f", text */
    ZEKSTLabelSize = 1,       /**< "s", distance */
    ZEKSTLabelTextString = 2, /**< "t", text */
    ZEKSTLabelAngle = 3,      /**< "a", real */
    ZEKSTLabelFColor = 4,     /**< "c", text */
    ZEKSTLabelBColor = 5,     /**< "b", text */
    ZEKSTLabelPlacement = 6,  /**< "m", text */
    ZEKSTLabelAnchor = 7,     /**< "p", integer */
    ZEKSTLabelDx = 8,         /**< "dx", distance */
    ZEKSTLabelDy = 9,         /**< "dy", distance */
    ZEKSTLabelPerp = 10,      /**< "dp", distance */
    ZEKSTLabelBold = 11,      /**< "bo", boolean */
    ZEKSTLabelItalic = 12,    /**< "it", boolean */
    ZEKSTLabelUnderline = 13, /**< "un", boolean */
    ZEKSTLabelPriority = 14,  /**< "l", integer */
    ZEKSTLabelStrikeout = 15, /**< "st", boolean */
    ZEKSTLabelStretch = 16,   /**< "w", real */
    ZEKSTLabelHColor = 19,    /**< "h", text (shadow colour) */
    ZEKSTLabelOColor = 20,    /**< "o", text (outline colour) */
    ZEKSTLabelLast = 21
} ZEKSTLabelParam;

/** Kind of a field domain. */
typedef enum
{
    ZFDT_CODED = 0, /**< list of codes and their meanings */
    ZFDT_RANGE = 1, /**< numeric or date-time range */
    ZFDT_GLOB = 2   /**< shell-style pattern for text */
} ZEKFieldDomainType;

/** What the parts of a split feature receive. */
typedef enum
{
    ZFDSP_DEFAULT_VALUE = 0,
    ZFDSP_DUPLICATE = 1,
    ZFDSP_GEOMETRY_RATIO = 2
} ZEKFieldDomainSplitPolicy;

/** What a feature merged from several receives. */
typedef enum
{
    ZFDMP_DEFAULT_VALUE = 0,
    ZFDMP_SUM = 1,
    ZFDMP_GEOMETRY_WEIGHTED = 2
} ZEKFieldDomainMergePolicy;

/** One code of a coded-value domain. Arrays of them end with a record whose
 * code is null. */
typedef struct
{
    char *pszCode;
    char *pszValue; /**< meaning of the code; may be null */
} ZEKCodedValue;

QOX_C_START

/* ---- style manager ---- */

/** New manager reading names through hStyleTable (not owned; may be null).
 * Destroy it with ZEK_SM_Destroy. */
ZEKStyleMgrH QOX_DLL ZEK_SM_Create(ZEKStyleTableH hStyleTable);
void QOX_DLL ZEK_SM_Destroy(ZEKStyleMgrH hSM);
/** Sets the current style string; "@name" is resolved through the table.
 * TRUE on success, FALSE for a reference that cannot be resolved. */
int QOX_DLL ZEK_SM_InitStyleString(ZEKStyleMgrH hSM, const char *pszStyleString);
/** Takes the feature's style string; returns the current string (owned by
 * the manager) or null. */
const char QOX_DLL *ZEK_SM_InitFromFeature(ZEKStyleMgrH hSM, ZEKFeatureH hFeat);
/** Number of parts of pszStyleString (of the current string when null). */
int QOX_DLL ZEK_SM_GetPartCount(ZEKStyleMgrH hSM, const char *pszStyleString);
/** New tool for the part nPartId of pszStyleString (of the current string
 * when null), or null. The caller destroys it with ZEK_ST_Destroy. */
ZEKStyleToolH QOX_DLL ZEK_SM_GetPart(ZEKStyleMgrH hSM, int nPartId,
                                     const char *pszStyleString);
/** Appends the tool's part string to the current string. */
int QOX_DLL ZEK_SM_AddPart(ZEKStyleMgrH hSM, ZEKStyleToolH hST);
/** Records a named style (the current string when pszStyleString is null)
 * in the manager's table. */
int QOX_DLL ZEK_SM_AddStyle(ZEKStyleMgrH hSM, const char *pszStyleName,
                            const char *pszStyleString);

/* ---- style tools ---- */

/** New empty pen, brush, symbol or label; null for any other class. Destroy
 * it with ZEK_ST_Destroy. */
ZEKStyleToolH QOX_DLL ZEK_ST_Create(ZEKSTClassId eClassId);
void QOX_DLL ZEK_ST_Destroy(ZEKStyleToolH hST);
ZEKSTClassId QOX_DLL ZEK_ST_GetType(ZEKStyleToolH hST);
ZEKSTUnitId QOX_DLL ZEK_ST_GetUnit(ZEKStyleToolH hST);
/** Unit in which distances are returned; dfGroundPaperScale is the number of
 * ground units per metre. */
void QOX_DLL ZEK_ST_SetUnit(ZEKStyleToolH hST, ZEKSTUnitId eUnit,
                            double dfGroundPaperScale);
/** Parameter eParam (an id of the tool's class) as text; null with
 * *bValueIsNull set when the tool has no such value. The text is owned by
 * the tool or by a per-thread buffer: copy it before the next call. */
const char QOX_DLL *ZEK_ST_GetParamStr(ZEKStyleToolH hST, int eParam,
                                       int *bValueIsNull);
int QOX_DLL ZEK_ST_GetParamNum(ZEKStyleToolH hST, int eParam,
                               int *bValueIsNull);
double QOX_DLL ZEK_ST_GetParamDbl(ZEKStyleToolH hST, int eParam,
                                  int *bValueIsNull);
void QOX_DLL ZEK_ST_SetParamStr(ZEKStyleToolH hST, int eParam,
                                const char *pszValue);
void QOX_DLL ZEK_ST_SetParamNum(ZEKStyleToolH hST, int eParam, int nValue);
void QOX_DLL ZEK_ST_SetParamDbl(ZEKStyleToolH hST, int eParam, double dfValue);
/** Part string of the tool, owned by the tool; null when it has none. */
const char QOX_DLL *ZEK_ST_GetStyleString(ZEKStyleToolH hST);
/** Reads "#RRGGBB" or "#RRGGBBAA"; TRUE when at least the three colour
 * bytes were read. Alpha is 255 unless given. */
int QOX_DLL ZEK_ST_GetRGBFromString(ZEKStyleToolH hST, const char *pszColor,
                                    int *pnRed, int *pnGreen, int *pnBlue,
                                    int *pnAlpha);

/* ---- style tables ---- */

/** New empty table; destroy it with ZEK_STBL_Destroy. */
ZEKStyleTableH QOX_DLL ZEK_STBL_Create(void);
void QOX_DLL ZEK_STBL_Destroy(ZEKStyleTableH hStyleTable);
int QOX_DLL ZEK_STBL_AddStyle(ZEKStyleTableH hStyleTable,
                              const char *pszName, const char *pszStyleString);
int QOX_DLL ZEK_STBL_SaveStyleTable(ZEKStyleTableH hStyleTable,
                                    const char *pszFilename);
int QOX_DLL ZEK_STBL_LoadStyleTable(ZEKStyleTableH hStyleTable,
                                    const char *pszFilename);
/** Style string of the entry named pszName (owned by the table), or null. */
const char QOX_DLL *ZEK_STBL_Find(ZEKStyleTableH hStyleTable,
                                  const char *pszName);
void QOX_DLL ZEK_STBL_ResetStyleStringReading(ZEKStyleTableH hStyleTable);
/** Style string of the next entry (owned by the table), or null at the end. */
const char QOX_DLL *ZEK_STBL_GetNextStyle(ZEKStyleTableH hStyleTable);
/** Name of the entry last returned by ZEK_STBL_GetNextStyle or found by
 * name, owned by the table. */
const char QOX_DLL *ZEK_STBL_GetLastStyleName(ZEKStyleTableH hStyleTable);

/* ---- field domains ---- */

/* The ZEK_FldDomain_ accessors take a valid handle; the kind-specific
 * getters report a domain of another kind. Domains are destroyed with
 * ZEK_FldDomain_Destroy. */

/** New coded-value domain from a null-code-terminated array, which is
 * copied; null on failure. A null description means an empty one. */
ZEKFieldDomainH QOX_DLL ZEK_CodedFldDomain_Create(
    const char *pszName, const char *pszDescription, ZEKFieldType eFieldType,
    ZEKFieldSubType eFieldSubType, const ZEKCodedValue *enumeration);
/** New range domain over ZFTInteger, ZFTInteger64, ZFTReal or ZFTDateTime
 * values; a null bound is no bound. Null on failure. */
ZEKFieldDomainH QOX_DLL ZEK_RangeFldDomain_Create(
    const char *pszName, const char *pszDescription, ZEKFieldType eFieldType,
    ZEKFieldSubType eFieldSubType, const ZEKField *psMin, bool bMinIsInclusive,
    const ZEKField *psMax, bool bMaxIsInclusive);
/** New glob domain; null on failure. */
ZEKFieldDomainH QOX_DLL ZEK_GlobFldDomain_Create(const char *pszName,
                                                 const char *pszDescription,
                                                 ZEKFieldType eFieldType,
                                                 ZEKFieldSubType eFieldSubType,
                                                 const char *pszGlob);
void QOX_DLL ZEK_FldDomain_Destroy(ZEKFieldDomainH hFieldDomain);

const char QOX_DLL *ZEK_FldDomain_GetName(ZEKFieldDomainH hFieldDomain);
const char QOX_DLL *ZEK_FldDomain_GetDescription(ZEKFieldDomainH hFieldDomain);
ZEKFieldDomainType QOX_DLL
ZEK_FldDomain_GetDomainType(ZEKFieldDomainH hFieldDomain);
ZEKFieldType QOX_DLL ZEK_FldDomain_GetFieldType(ZEKFieldDomainH hFieldDomain);
ZEKFieldSubType QOX_DLL
ZEK_FldDomain_GetFieldSubType(ZEKFieldDomainH hFieldDomain);
ZEKFieldDomainSplitPolicy QOX_DLL
ZEK_FldDomain_GetSplitPolicy(ZEKFieldDomainH hFieldDomain);
void QOX_DLL ZEK_FldDomain_SetSplitPolicy(ZEKFieldDomainH hFieldDomain,
                                          ZEKFieldDomainSplitPolicy policy);
ZEKFieldDomainMergePolicy QOX_DLL
ZEK_FldDomain_GetMergePolicy(ZEKFieldDomainH hFieldDomain);
void QOX_DLL ZEK_FldDomain_SetMergePolicy(ZEKFieldDomainH hFieldDomain,
                                          ZEKFieldDomainMergePolicy policy);

/** The terminated array of a coded domain, owned by the domain. */
const ZEKCodedValue QOX_DLL *
ZEK_CodedFldDomain_GetEnumeration(ZEKFieldDomainH hFieldDomain);
/** Bounds of a range domain, owned by the domain (unset: no bound). The
 * inclusive flag is written when pbIsInclusiveOut is not null. */
const ZEKField QOX_DLL *
ZEK_RangeFldDomain_GetMin(ZEKFieldDomainH hFieldDomain, bool *pbIsInclusiveOut);
const ZEKField QOX_DLL *
ZEK_RangeFldDomain_GetMax(ZEKFieldDomainH hFieldDomain, bool *pbIsInclusiveOut);
const char QOX_DLL *ZEK_GlobFldDomain_GetGlob(ZEKFieldDomainH hFieldDomain);

QOX_C_END

#endif /* ZEK_STYLE_API_H_INCLUDED */
