/*
 * zek_featurestyle.h: feature styles: the style table (named style strings
 * of a dataset, layer or feature), the style manager that reads and builds
 * style strings, and the style tools (pen, brush, symbol, label) that turn
 * one part of a style string into typed parameters.
 *
 * A style string is a ";"-separated list of parts such as
 *   PEN(c:#FF0000,w:2px);BRUSH(fc:#00FF00)
 * or "@name", a reference to an entry of a style table.
 */
#ifndef ZEK_FEATURESTYLE_H_INCLUDED
#define ZEK_FEATURESTYLE_H_INCLUDED

#include "qox_port.h"
#include "zek_style_api.h"

#include <cstdio>
#include <string>

class ZEKFeature;
class ZEKStyleTool;

/* ------------------------------------------------------------------------ */
/*      Parameter tables and values                                         */
/* ------------------------------------------------------------------------ */

/** Type of a tool parameter. */
typedef enum zek_style_type
{
    ZEKSTypeUnused = -1,
    ZEKSTypeString = 0,
    ZEKSTypeDouble = 1,
    ZEKSTypeInteger = 2,
    ZEKSTypeBoolean = 3
} ZEKSType;

/** One row of a tool's parameter table. */
typedef struct zek_style_param
{
    int eParam;           /**< the row index; -1 for an unused row */
    const char *pszToken; /**< name in the part string; null when unused */
    int bGeoref;          /**< the value is a distance subject to units */
    ZEKSType eType;
} ZEKStyleParamId;

/** The value of one parameter of a tool. */
typedef struct zek_style_value
{
    char *pszValue; /**< owned */
    double dfValue;
    int nValue;
    int bValid;
    ZEKSTUnitId eUnit; /**< tool unit in force when the value was set */
} ZEKStyleValue;

/* ------------------------------------------------------------------------ */
/*      ZEKStyleTable                                                       */
/* ------------------------------------------------------------------------ */

/** Named style strings. Each entry is "name:style". */
class QOX_DLL ZEKStyleTable
{
    char **m_papszStyleTable = nullptr;
    std::string m_osLastRequestedStyleName{};
    int m_iNextStyle = 0;

  public:
    ZEKStyleTable();
    ~ZEKStyleTable();
    ZEKStyleTable(const ZEKStyleTable &) = delete;
    ZEKStyleTable &operator=(const ZEKStyleTable &) = delete;

    /** Appends "name:style"; FALSE when either is null or the name exists. */
    int AddStyle(const char *pszName, const char *pszStyleString);
    int RemoveStyle(const char *pszName);
    /** Replaces (or adds) the entry; the entry moves to the end. */
    int ModifyStyle(const char *pszName, const char *pszStyleString);

    /** TRUE when at least one entry was written. */
    int SaveStyleTable(const char *pszFilename);
    /** Replaces the entries by the lines of the file; TRUE when a line was
     * read. */
    int LoadStyleTable(const char *pszFilename);
    /** Style string of the entry named pszName, owned by the table, or null. */
    const char *Find(const char *pszName);
    /** Index of the entry named pszName, or -1. */
    int IsExist(const char *pszName);
    /** Writes a header and the entries to fpOut (standard output when
     * null). */
    void Print(FILE *fpOut);
    void Clear();
    /** New table with a copy of the entries; the caller deletes it. */
    ZEKStyleTable *Clone();

    void ResetStyleStringReading();
    /** Style string of the next entry (owned by the table), null at the
     * end; GetLastStyleName() then gives its name. */
    const char *GetNextStyle();
    const char *GetLastStyleName();
    /** Name of the first entry whose style equals pszStyleString ignoring
     * case (owned by the table), or null. */
    const char *GetStyleName(const char *pszStyleString);
};

/* ------------------------------------------------------------------------ */
/*      ZEKStyleMgr                                                         */
/* ------------------------------------------------------------------------ */

/** Reads and builds style strings. Never owns its table. */
class QOX_DLL ZEKStyleMgr
{
    ZEKStyleTable *m_poDataSetStyleTable = nullptr;
    char *m_pszStyleString = nullptr;

  public:
    explicit ZEKStyleMgr(ZEKStyleTable *poDataSetStyleTable = nullptr);
    ~ZEKStyleMgr();
    ZEKStyleMgr(const ZEKStyleMgr &) = delete;
    ZEKStyleMgr &operator=(const ZEKStyleMgr &) = delete;

    /** Gives the feature pszStyleString, or the reference to a table entry
     * holding the same style unless bNoMatching is TRUE. */
    int SetFeatureStyleString(ZEKFeature *poFeature,
                              const char *pszStyleString = nullptr,
                              int bNoMatching = FALSE);
    /** Takes the feature's style string; returns the current string. */
    const char *InitFromFeature(ZEKFeature *poFeature);
    int InitStyleString(const char *pszStyleString = nullptr);

    const char *GetStyleName(const char *pszStyleString = nullptr);
    const char *GetStyleByName(const char *pszStyleName);
    int AddStyle(const char *pszStyleName,
                 const char *pszStyleString = nullptr);

    /** Current string (owned by the manager), after InitFromFeature when a
     * feature is given. */
    const char *GetStyleString(ZEKFeature *poFeature = nullptr);

    int AddPart(ZEKStyleTool *poStyleTool);
    int AddPart(const char *pszPart);

    int GetPartCount(const char *pszStyleString = nullptr);
    /** New tool for one part, owned by the caller, or null. */
    ZEKStyleTool *GetPart(int nPartId, const char *pszStyleString = nullptr);

    ZEKStyleTable *GetDataSetStyleTable()
    {
        return m_poDataSetStyleTable;
    }

    /** New empty tool of the class named by the part, or null. */
    static ZEKStyleTool *
    CreateStyleToolFromStyleString(const char *pszStyleString);
};

/* ------------------------------------------------------------------------ */
/*      ZEKStyleTool                                                        */
/* ------------------------------------------------------------------------ */

/** One part of a style string with typed parameters. The part string is
 * parsed once, before the first parameter is read or written. */
class QOX_DLL ZEKStyleTool
{
    int m_bModified = FALSE;
    int m_bParsed = FALSE;
    double m_dfScale = 1.0;
    ZEKSTUnitId m_eUnit = ZEKSTUMM;
    ZEKSTClassId m_eClassId = ZEKSTCNone;
    char *m_pszStyleString = nullptr;

    virtual int Parse() = 0;

  protected:
    int Parse(const ZEKStyleParamId *pasStyle, ZEKStyleValue *pasValue,
              int nCount);

  public:
    /** Zeroes every member (scale 0, unit 0, no class). */
    ZEKStyleTool();
    explicit ZEKStyleTool(ZEKSTClassId eClassId);
    virtual ~ZEKStyleTool();
    ZEKStyleTool(const ZEKStyleTool &) = delete;
    ZEKStyleTool &operator=(const ZEKStyleTool &) = delete;

    /** Part string, rebuilt from the values when they changed; owned by the
     * tool, null when there is none. */
    virtual const char *GetStyleString() = 0;

    static int GetRGBFromString(const char *pszColor, int &nRed, int &nGreen,
                                int &nBlue, int &nTransparence);
    /** Number after "prefix-" in pszId (prefix "zek-pen" when null or
     * empty): -1 without the prefix, 0 without a number. */
    static int GetSpecificId(const char *pszId, const char *pszWanted);

    int IsStyleModified()
    {
        return m_bModified;
    }
    void StyleModified()
    {
        m_bModified = TRUE;
    }
    int IsStyleParsed()
    {
        return m_bParsed;
    }
    void StyleParsed()
    {
        m_bParsed = TRUE;
    }

    ZEKSTClassId GetType();
    ZEKSTUnitId GetUnit()
    {
        return m_eUnit;
    }
    /** Unit in which distances are returned; dfScale is the number of ground
     * units per metre. */
    void SetUnit(ZEKSTUnitId eUnit, double dfScale = 1.0);

    /** Replaces the part string. Set it before the first parameter access:
     * a tool parses once. */
    void SetStyleString(const char *pszStyleString);

    const char *GetStyleString(const ZEKStyleParamId *pasStyleParam,
                               ZEKStyleValue *pasStyleValue, int nSize);

    const char *GetParamStr(const ZEKStyleParamId &sStyleParam,
                            const ZEKStyleValue &sStyleValue,
                            int &bValueIsNull);
    int GetParamNum(const ZEKStyleParamId &sStyleParam,
                    const ZEKStyleValue &sStyleValue, int &bValueIsNull);
    double GetParamDbl(const ZEKStyleParamId &sStyleParam,
                       const ZEKStyleValue &sStyleValue, int &bValueIsNull);

    void SetParamStr(const ZEKStyleParamId &sStyleParam,
                     ZEKStyleValue &sStyleValue, const char *pszParamString);
    void SetParamNum(const ZEKStyleParamId &sStyleParam,
                     ZEKStyleValue &sStyleValue, int nParam);
    void SetParamDbl(const ZEKStyleParamId &sStyleParam,
                     ZEKStyleValue &sStyleValue, double dfParam);

    /** dfValue given in eUnit, in the tool's unit. */
    double ComputeWithUnit(double dfValue, ZEKSTUnitId eInputUnit);
    int ComputeWithUnit(int nValue, ZEKSTUnitId eInputUnit);
};

/* The subclasses share one shape: a value per row of their table, the
 * id-based parameter functions and named accessors. An id outside the
 * table reads as null and is not stored. */

/** Line drawing. */
class QOX_DLL ZEKStylePen : public ZEKStyleTool
{
    ZEKStyleValue *m_pasStyleValue;

    int Parse() override;

  public:
    ZEKStylePen();
    ~ZEKStylePen() override;

    const char *Color(int &bDefault)
    {
        return GetParamStr(ZEKSTPenColor, bDefault);
    }
    void SetColor(const char *pszColor)
    {
        SetParamStr(ZEKSTPenColor, pszColor);
    }
    double Width(int &bDefault)
    {
        return GetParamDbl(ZEKSTPenWidth, bDefault);
    }
    void SetWidth(double dfWidth)
    {
        SetParamDbl(ZEKSTPenWidth, dfWidth);
    }
    const char *Pattern(int &bDefault)
    {
        return GetParamStr(ZEKSTPenPattern, bDefault);
    }
    void SetPattern(const char *pszPattern)
    {
        SetParamStr(ZEKSTPenPattern, pszPattern);
    }
    const char *Id(int &bDefault)
    {
        return GetParamStr(ZEKSTPenId, bDefault);
    }
    void SetId(const char *pszId)
    {
        SetParamStr(ZEKSTPenId, pszId);
    }
    double PerpendicularOffset(int &bDefault)
    {
        return GetParamDbl(ZEKSTPenPerOffset, bDefault);
    }
    void SetPerpendicularOffset(double dfPerp)
    {
        SetParamDbl(ZEKSTPenPerOffset, dfPerp);
    }
    const char *Cap(int &bDefault)
    {
        return GetParamStr(ZEKSTPenCap, bDefault);
    }
    void SetCap(const char *pszCap)
    {
        SetParamStr(ZEKSTPenCap, pszCap);
    }
    const char *Join(int &bDefault)
    {
        return GetParamStr(ZEKSTPenJoin, bDefault);
    }
    void SetJoin(const char *pszJoin)
    {
        SetParamStr(ZEKSTPenJoin, pszJoin);
    }
    int Priority(int &bDefault)
    {
        return GetParamNum(ZEKSTPenPriority, bDefault);
    }
    void SetPriority(int nPriority)
    {
        SetParamNum(ZEKSTPenPriority, nPriority);
    }

    const char *GetParamStr(ZEKSTPenParam eParam, int &bValueIsNull);
    int GetParamNum(ZEKSTPenParam eParam, int &bValueIsNull);
    double GetParamDbl(ZEKSTPenParam eParam, int &bValueIsNull);
    void SetParamStr(ZEKSTPenParam eParam, const char *pszParamString);
    void SetParamNum(ZEKSTPenParam eParam, int nParam);
    void SetParamDbl(ZEKSTPenParam eParam, double dfParam);
    const char *GetStyleString() override;
};

/** Area fill. */
class QOX_DLL ZEKStyleBrush : public ZEKStyleTool
{
    ZEKStyleValue *m_pasStyleValue;

    int Parse() override;

  public:
    ZEKStyleBrush();
    ~ZEKStyleBrush() override;

    const char *ForeColor(int &bDefault)
    {
        return GetParamStr(ZEKSTBrushFColor, bDefault);
    }
    void SetForeColor(const char *pszColor)
    {
        SetParamStr(ZEKSTBrushFColor, pszColor);
    }
    const char *BackColor(int &bDefault)
    {
        return GetParamStr(ZEKSTBrushBColor, bDefault);
    }
    void SetBackColor(const char *pszColor)
    {
        SetParamStr(ZEKSTBrushBColor, pszColor);
    }
    const char *Id(int &bDefault)
    {
        return GetParamStr(ZEKSTBrushId, bDefault);
    }
    void SetId(const char *pszId)
    {
        SetParamStr(ZEKSTBrushId, pszId);
    }
    double Angle(int &bDefault)
    {
        return GetParamDbl(ZEKSTBrushAngle, bDefault);
    }
    void SetAngle(double dfAngle)
    {
        SetParamDbl(ZEKSTBrushAngle, dfAngle);
    }
    double Size(int &bDefault)
    {
        return GetParamDbl(ZEKSTBrushSize, bDefault);
    }
    void SetSize(double dfSize)
    {
        SetParamDbl(ZEKSTBrushSize, dfSize);
    }
    double SpacingX(int &bDefault)
    {
        return GetParamDbl(ZEKSTBrushDx, bDefault);
    }
    void SetSpacingX(double dfX)
    {
        SetParamDbl(ZEKSTBrushDx, dfX);
    }
    double SpacingY(int &bDefault)
    {
        return GetParamDbl(ZEKSTBrushDy, bDefault);
    }
    void SetSpacingY(double dfY)
    {
        SetParamDbl(ZEKSTBrushDy, dfY);
    }
    int Priority(int &bDefault)
    {
        return GetParamNum(ZEKSTBrushPriority, bDefault);
    }
    void SetPriority(int nPriority)
    {
        SetParamNum(ZEKSTBrushPriority, nPriority);
    }

    const char *GetParamStr(ZEKSTBrushParam eParam, int &bValueIsNull);
    int GetParamNum(ZEKSTBrushParam eParam, int &bValueIsNull);
    double GetParamDbl(ZEKSTBrushParam eParam, int &bValueIsNull);
    void SetParamStr(ZEKSTBrushParam eParam, const char *pszParamString);
    void SetParamNum(ZEKSTBrushParam eParam, int nParam);
    void SetParamDbl(ZEKSTBrushParam eParam, double dfParam);
    const char *GetStyleString() override;
};

/** Point marker. */
class QOX_DLL ZEKStyleSymbol : public ZEKStyleTool
{
    ZEKStyleValue *m_pasStyleValue;

    int Parse() override;

  public:
    ZEKStyleSymbol();
    ~ZEKStyleSymbol() override;

    const char *Id(int &bDefault)
    {
        return GetParamStr(ZEKSTSymbolId, bDefault);
    }
    void SetId(const char *pszId)
    {
        SetParamStr(ZEKSTSymbolId, pszId);
    }
    double Angle(int &bDefault)
    {
        return GetParamDbl(ZEKSTSymbolAngle, bDefault);
    }
    void SetAngle(double dfAngle)
    {
        SetParamDbl(ZEKSTSymbolAngle, dfAngle);
    }
    const char *Color(int &bDefault)
    {
        return GetParamStr(ZEKSTSymbolColor, bDefault);
    }
    void SetColor(const char *pszColor)
    {
        SetParamStr(ZEKSTSymbolColor, pszColor);
    }
    double Size(int &bDefault)
    {
        return GetParamDbl(ZEKSTSymbolSize, bDefault);
    }
    void SetSize(double dfSize)
    {
        SetParamDbl(ZEKSTSymbolSize, dfSize);
    }
    double SpacingX(int &bDefault)
    {
        return GetParamDbl(ZEKSTSymbolDx, bDefault);
    }
    void SetSpacingX(double dfX)
    {
        SetParamDbl(ZEKSTSymbolDx, dfX);
    }
    double SpacingY(int &bDefault)
    {
        return GetParamDbl(ZEKSTSymbolDy, bDefault);
    }
    void SetSpacingY(double dfY)
    {
        SetParamDbl(ZEKSTSymbolDy, dfY);
    }
    double Step(int &bDefault)
    {
        return GetParamDbl(ZEKSTSymbolStep, bDefault);
    }
    void SetStep(double dfStep)
    {
        SetParamDbl(ZEKSTSymbolStep, dfStep);
    }
    double Perp(int &bDefault)
    {
        return GetParamDbl(ZEKSTSymbolPerp, bDefault);
    }
    void SetPerp(double dfPerp)
    {
        SetParamDbl(ZEKSTSymbolPerp, dfPerp);
    }
    double Offset(int &bDefault)
    {
        return GetParamDbl(ZEKSTSymbolOffset, bDefault);
    }
    void SetOffset(double dfOffset)
    {
        SetParamDbl(ZEKSTSymbolOffset, dfOffset);
    }
    int Priority(int &bDefault)
    {
        return GetParamNum(ZEKSTSymbolPriority, bDefault);
    }
    void SetPriority(int nPriority)
    {
        SetParamNum(ZEKSTSymbolPriority, nPriority);
    }
    const char *FontName(int &bDefault)
    {
        return GetParamStr(ZEKSTSymbolFontName, bDefault);
    }
    void SetFontName(const char *pszFontName)
    {
        SetParamStr(ZEKSTSymbolFontName, pszFontName);
    }
    const char *OColor(int &bDefault)
    {
        return GetParamStr(ZEKSTSymbolOColor, bDefault);
    }
    void SetOColor(const char *pszColor)
    {
        SetParamStr(ZEKSTSymbolOColor, pszColor);
    }

    const char *GetParamStr(ZEKSTSymbolParam eParam, int &bValueIsNull);
    int GetParamNum(ZEKSTSymbolParam eParam, int &bValueIsNull);
    double GetParamDbl(ZEKSTSymbolParam eParam, int &bValueIsNull);
    void SetParamStr(ZEKSTSymbolParam eParam, const char *pszParamString);
    void SetParamNum(ZEKSTSymbolParam eParam, int nParam);
    void SetParamDbl(ZEKSTSymbolParam eParam, double dfParam);
    const char *GetStyleString() override;
};

/** Text. */
class QOX_DLL ZEKStyleLabel : public ZEKStyleTool
{
    ZEKStyleValue *m_pasStyleValue;

    int Parse() override;

  public:
    ZEKStyleLabel();
    ~ZEKStyleLabel() override;

    const char *FontName(int &bDefault)
    {
        return GetParamStr(ZEKSTLabelFontName, bDefault);
    }
    void SetFontName(const char *pszFontName)
    {
        SetParamStr(ZEKSTLabelFontName, pszFontName);
    }
    double Size(int &bDefault)
    {
        return GetParamDbl(ZEKSTLabelSize, bDefault);
    }
    void SetSize(double dfSize)
    {
        SetParamDbl(ZEKSTLabelSize, dfSize);
    }
    const char *TextString(int &bDefault)
    {
        return GetParamStr(ZEKSTLabelTextString, bDefault);
    }
    void SetTextString(const char *pszText)
    {
        SetParamStr(ZEKSTLabelTextString, pszText);
    }
    double Angle(int &bDefault)
    {
        return GetParamDbl(ZEKSTLabelAngle, bDefault);
    }
    void SetAngle(double dfAngle)
    {
        SetParamDbl(ZEKSTLabelAngle, dfAngle);
    }
    const char *ForeColor(int &bDefault)
    {
        return GetParamStr(ZEKSTLabelFColor, bDefault);
    }
    void SetForColor(const char *pszForColor)
    {
        SetParamStr(ZEKSTLabelFColor, pszForColor);
    }
    const char *BackColor(int &bDefault)
    {
        return GetParamStr(ZEKSTLabelBColor, bDefault);
    }
    void SetBackColor(const char *pszBackColor)
    {
        SetParamStr(ZEKSTLabelBColor, pszBackColor);
    }
    const char *Placement(int &bDefault)
    {
        return GetParamStr(ZEKSTLabelPlacement, bDefault);
    }
    void SetPlacement(const char *pszPlacement)
    {
        SetParamStr(ZEKSTLabelPlacement, pszPlacement);
    }
    int Anchor(int &bDefault)
    {
        return GetParamNum(ZEKSTLabelAnchor, bDefault);
    }
    void SetAnchor(int nAnchor)
    {
        SetParamNum(ZEKSTLabelAnchor, nAnchor);
    }
    double SpacingX(int &bDefault)
    {
        return GetParamDbl(ZEKSTLabelDx, bDefault);
    }
    void SetSpacingX(double dfX)
    {
        SetParamDbl(ZEKSTLabelDx, dfX);
    }
    double SpacingY(int &bDefault)
    {
        return GetParamDbl(ZEKSTLabelDy, bDefault);
    }
    void SetSpacingY(double dfY)
    {
        SetParamDbl(ZEKSTLabelDy, dfY);
    }
    double Perp(int &bDefault)
    {
        return GetParamDbl(ZEKSTLabelPerp, bDefault);
    }
    void SetPerp(double dfPerp)
    {
        SetParamDbl(ZEKSTLabelPerp, dfPerp);
    }
    int Bold(int &bDefault)
    {
        return GetParamNum(ZEKSTLabelBold, bDefault);
    }
    void SetBold(int bBold)
    {
        SetParamNum(ZEKSTLabelBold, bBold);
    }
    int Italic(int &bDefault)
    {
        return GetParamNum(ZEKSTLabelItalic, bDefault);
    }
    void SetItalic(int bItalic)
    {
        SetParamNum(ZEKSTLabelItalic, bItalic);
    }
    int Underline(int &bDefault)
    {
        return GetParamNum(ZEKSTLabelUnderline, bDefault);
    }
    void SetUnderline(int bUnderline)
    {
        SetParamNum(ZEKSTLabelUnderline, bUnderline);
    }
    int Priority(int &bDefault)
    {
        return GetParamNum(ZEKSTLabelPriority, bDefault);
    }
    void SetPriority(int nPriority)
    {
        SetParamNum(ZEKSTLabelPriority, nPriority);
    }
    int Strikeout(int &bDefault)
    {
        return GetParamNum(ZEKSTLabelStrikeout, bDefault);
    }
    void SetStrikeout(int bStrikeout)
    {
        SetParamNum(ZEKSTLabelStrikeout, bStrikeout);
    }
    double Stretch(int &bDefault)
    {
        return GetParamDbl(ZEKSTLabelStretch, bDefault);
    }
    void SetStretch(double dfStretch)
    {
        SetParamDbl(ZEKSTLabelStretch, dfStretch);
    }
    const char *ShadowColor(int &bDefault)
    {
        return GetParamStr(ZEKSTLabelHColor, bDefault);
    }
    void SetShadowColor(const char *pszShadowColor)
    {
        SetParamStr(ZEKSTLabelHColor, pszShadowColor);
    }
    const char *OutlineColor(int &bDefault)
    {
        return GetParamStr(ZEKSTLabelOColor, bDefault);
    }
    void SetOutlineColor(const char *pszOutlineColor)
    {
        SetParamStr(ZEKSTLabelOColor, pszOutlineColor);
    }

    const char *GetParamStr(ZEKSTLabelParam eParam, int &bValueIsNull);
    int GetParamNum(ZEKSTLabelParam eParam, int &bValueIsNull);
    double GetParamDbl(ZEKSTLabelParam eParam, int &bValueIsNull);
    void SetParamStr(ZEKSTLabelParam eParam, const char *pszParamString);
    void SetParamNum(ZEKSTLabelParam eParam, int nParam);
    void SetParamDbl(ZEKSTLabelParam eParam, double dfParam);
    const char *GetStyleString() override;
};

#endif /* ZEK_FEATURESTYLE_H_INCLUDED */
