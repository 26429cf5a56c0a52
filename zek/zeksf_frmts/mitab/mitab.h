/*
 * mitab.h: the MapInfo feature family and the layer base shared by native
 * tables, MIF/MID pairs, views and seamless tables.
 *
 * TABFeature and its classes  one class per kind of MapInfo object, each a
 *                             ZEKFeature with the MapInfo-only members
 *                             (drawing tools, object type code, integer
 *                             bounding rectangle, class specifics).
 * IMapInfoFile                the layer base: filtered sequential reading
 *                             over two primitives of the subclasses, random
 *                             reading, feature and field creation, the
 *                             field-name rule and the charset mapping.
 */
#ifndef MITAB_H_INCLUDED
#define MITAB_H_INCLUDED

#include "mitab_priv.h"

#include "zek_feature.h"
#include "zek_geometry.h"
#include "zeksf_frmts.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

class TABMAPFile;
class TABDATFile;
class TABINDFile;
class MIFTextFile;
class ZEKStyleSymbol;

/* Driver-specific warning numbers. */
constexpr int TAB_WarningFeatureTypeNotSupported = 501;
constexpr int TAB_WarningInvalidFieldName = 502;
constexpr int TAB_WarningBoundsOverflow = 503;

/** Feature class codes of the family (`GetFeatureKind`). */
enum TABFeatureKind
{
    TABKindNone = 0,
    TABKindPoint = 1,
    TABKindFontPoint = 2,
    TABKindCustomPoint = 3,
    TABKindText = 4,
    TABKindPolyline = 5,
    TABKindArc = 6,
    TABKindRegion = 7,
    TABKindRectangle = 8,
    TABKindEllipse = 9,
    TABKindMultiPoint = 10,
    TABKindCollection = 11,
    TABKindDebug = 12
};

/* ------------------------------------------------------------------------ */
/*      Drawing-tool records and mix-ins                                    */
/* ------------------------------------------------------------------------ */

struct TABPenDef
{
    int32_t nRefCount = 0;
    uint8_t nPixelWidth = 1;
    uint8_t nLinePattern = 2;
    int nPointWidth = 0;
    int32_t rgbColor = 0x000000;
};

struct TABBrushDef
{
    int32_t nRefCount = 0;
    uint8_t nFillPattern = 1;
    uint8_t bTransparentFill = 0;
    int32_t rgbFGColor = 0x000000;
    int32_t rgbBGColor = 0xffffff;
};

struct TABFontDef
{
    int32_t nRefCount = 0;
    char szFontName[33] = "Arial";
};

struct TABSymbolDef
{
    int32_t nRefCount = 0;
    int16_t nSymbolNo = 35;
    int16_t nPointSize = 12;
    uint8_t _unknown_ = 0;
    int32_t rgbColor = 0x000000;
};

class ITABFeaturePen
{
  public:
    ITABFeaturePen() = default;
    virtual ~ITABFeaturePen();

    int m_nPenDefIndex = -1;
    TABPenDef m_sPenDef{};

    void DumpPenDef(FILE *fpOut = nullptr);

    /** In the runtime's rotating formatting buffer. */
    const char *GetPenStyleString() const;
    void SetPenFromStyleString(const char *pszStyleString);
    int GetMIFPenWidth() const;
    void SetMIFPenWidth(int nWidth);
    uint8_t GetPenPixels() const
    {
        return m_sPenDef.nPixelWidth;
    }
    void SetPenPixels(uint8_t nPixels);
    double GetPenPoints() const
    {
        return m_sPenDef.nPointWidth / 10.0;
    }
    void SetPenPoints(double dPoints);
};

class ITABFeatureBrush
{
  public:
    ITABFeatureBrush() = default;
    virtual ~ITABFeatureBrush();

    int m_nBrushDefIndex = -1;
    TABBrushDef m_sBrushDef{};

    void DumpBrushDef(FILE *fpOut = nullptr);

    /** In the runtime's rotating formatting buffer. */
    const char *GetBrushStyleString() const;
    void SetBrushFromStyleString(const char *pszStyleString);
};

class ITABFeatureFont
{
  public:
    ITABFeatureFont() = default;
    virtual ~ITABFeatureFont();

    int m_nFontDefIndex = -1;
    TABFontDef m_sFontDef{};

    /** Keeps at most 32 characters. */
    void SetFontName(const char *pszName);
    const char *GetFontNameRef() const
    {
        return m_sFontDef.szFontName;
    }
    void DumpFontDef(FILE *fpOut = nullptr);
};

class ITABFeatureSymbol
{
  public:
    ITABFeatureSymbol() = default;
    virtual ~ITABFeatureSymbol();

    int m_nSymbolDefIndex = -1;
    TABSymbolDef m_sSymbolDef{};

    void DumpSymbolDef(FILE *fpOut = nullptr);

    /** In the runtime's rotating formatting buffer. */
    virtual const char *GetSymbolStyleString(double dfAngle = 0.0) const;
    virtual void SetSymbolFromStyle(ZEKStyleSymbol *poSymbolStyle);
    void SetSymbolFromStyleString(const char *pszStyleString);
    /** 1 TABPoint, 2 TABFontPoint, 3 TABCustomPoint. */
    static int SymbolKindFromStyle(const char *pszStyleString);
};

/* ------------------------------------------------------------------------ */
/*      TABFeature                                                          */
/* ------------------------------------------------------------------------ */

class TABFeature : public ZEKFeature
{
  protected:
    /** The class name that leads the geometry failure reports. */
    virtual const char *ReportName() const
    {
        return "TABFeature";
    }
    /** Reports "<class>: Missing or Invalid Geometry!". */
    void ReportInvalidGeometry() const;
    /** Writes the geometry lines of the dump; false after a report. */
    virtual bool DumpGeometryLines(FILE *fpOut);

  public:
    int m_nObjType = 0;
    double m_dMinX = 0;
    double m_dMinY = 0;
    double m_dMaxX = 0;
    double m_dMaxY = 0;
    bool m_bIsDeleted = false;
    int32_t m_nMinX = 0;
    int32_t m_nMinY = 0;
    int32_t m_nMaxX = 0;
    int32_t m_nMaxY = 0;
    int32_t m_nOriginX = 0;
    int32_t m_nOriginY = 0;

    explicit TABFeature(ZEKFeatureDefn *poDefnIn);
    ~TABFeature() override;

    /** New feature of the class that holds the code, owned by the caller;
     * a plain TABFeature (with warning 501) for a code no class holds. */
    static TABFeature *NewForMapInfoType(int nMapInfoType,
                                         ZEKFeatureDefn *poDefn);

    /** Recomputes the rectangle from the geometry; the integer rectangle
     * needs a ".map" file and is left as it is without one. */
    virtual int RefreshMBR(TABMAPFile *poMapFile = nullptr);
    /** A new feature of the same class, owned by the caller; the source's
     * definition when none is given. */
    virtual TABFeature *CopyFeature(ZEKFeatureDefn *poNewDefn = nullptr);
    virtual TABFeatureKind GetFeatureKind()
    {
        return TABKindNone;
    }
    virtual int GetMapInfoType()
    {
        return m_nObjType;
    }
    /** The object type code for writing; the plain feature has none. */
    virtual int ChooseMapInfoType(TABMAPFile *poMapFile = nullptr);
    /** Reads the object's geometry, rectangles and drawing tools from the
     * ".map" file; 0 or -1. With bCoordBlockDataOnly (the parts of a
     * collection) no drawing tool is read. A coordinate block given in
     * *ppoCoordBlock is read on from its position; the block used is
     * handed back there. */
    virtual int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                        TABMAPObjHdr *poObjHdr,
                                        bool bCoordBlockDataOnly = false,
                                        TABMAPCoordBlock **ppoCoordBlock =
                                            nullptr);

    /** Attribute values from the current ".dat" record; always 0. */
    int ReadRecordFromDATFile(TABDATFile *poDATFile);
    /** Writes and commits the current ".dat" record: 0, the status of the
     * first failing value write, or -1 when the commit fails. */
    int WriteRecordToDATFile(TABDATFile *poDATFile, TABINDFile *poINDFile,
                             int *panIndexNo);
    /** Reads the object whose keyword line is the file's current line (the
     * kept line for points) and its clause lines, leaving the file on the
     * next object's first line; 0 or -1. */
    virtual int ReadGeometryFromMIFFile(MIFTextFile *fp);
    /** Writes the object and its clause lines; 0 or -1. */
    virtual int WriteGeometryToMIFFile(MIFTextFile *fp);
    /** Attribute values from the next MID record; 0 or -1. */
    int ReadRecordFromMIDFile(MIFTextFile *fp);
    /** Writes the attribute values as one MID record; 0. */
    int WriteRecordToMIDFile(MIFTextFile *fp);
    /** Fills the object header and writes the coordinate data; 0 or -1.
     * With bCoordBlockDataOnly (collection parts) no drawing tool is
     * registered. */
    virtual int WriteGeometryToMAPFile(TABMAPFile *poMapFile,
                                       TABMAPObjHdr *poObjHdr,
                                       bool bCoordBlockDataOnly = false,
                                       TABMAPCoordBlock **ppoCoordBlock =
                                           nullptr);
    /** True when the integer rectangle fits compressed coordinates; the
     * object type and compression origin follow. */
    bool SelectCoordCompression(TABMAPFile *poMapFile);

    /** Prints one line per field. */
    void DumpAttributes(FILE *fpOut = nullptr);
    /** Prints the geometry in a MIF-like form and the drawing tools. */
    virtual void DumpGeometry(FILE *fpOut = nullptr);

    void CopyBaseTo(TABFeature *poDestFeature) const;
    void SetMBR(double x1, double y1, double x2, double y2);
    void GetMBR(double &dXMin, double &dYMin, double &dXMax,
                double &dYMax) const;
    void SetIntMBR(int32_t nXMin, int32_t nYMin, int32_t nXMax,
                   int32_t nYMax);
    void GetIntMBR(int32_t &nXMin, int32_t &nYMin, int32_t &nXMax,
                   int32_t &nYMax) const;
    void SetCoordTypeAndOrigin(int nObjType, bool bCompressed, int32_t nOrgX,
                               int32_t nOrgY, int32_t nXMin, int32_t nYMin,
                               int32_t nXMax, int32_t nYMax);
};

/* ------------------------------------------------------------------------ */
/*      Points                                                              */
/* ------------------------------------------------------------------------ */

class TABPoint : public TABFeature, public ITABFeatureSymbol
{
  protected:
    const char *ReportName() const override
    {
        return "TABPoint";
    }
    bool DumpGeometryLines(FILE *fpOut) override;
    /** The records a point class adds after its symbol record. */
    virtual void DumpPointExtras(FILE * /* fpOut */)
    {
    }

  public:
    explicit TABPoint(ZEKFeatureDefn *poDefnIn);
    ~TABPoint() override;

    int ReadGeometryFromMIFFile(MIFTextFile *fp) override;
    int WriteGeometryToMIFFile(MIFTextFile *fp) override;

    TABFeatureKind GetFeatureKind() override
    {
        return TABKindPoint;
    }
    int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                TABMAPObjHdr *poObjHdr,
                                bool bCoordBlockDataOnly = false,
                                TABMAPCoordBlock **ppoCoordBlock =
                                    nullptr) override;
    TABFeature *CopyFeature(ZEKFeatureDefn *poNewDefn = nullptr) override;
    int WriteGeometryToMAPFile(TABMAPFile *poMapFile, TABMAPObjHdr *poObjHdr,
                               bool bCoordBlockDataOnly = false,
                               TABMAPCoordBlock **ppoCoordBlock =
                                   nullptr) override;
    int ChooseMapInfoType(TABMAPFile *poMapFile = nullptr) override;
    const char *GetStyleString() const override;

    /** 0 with a failure report without a point geometry. */
    double GetX();
    double GetY();
};

class TABFontPoint final : public TABPoint, public ITABFeatureFont
{
  protected:
    const char *ReportName() const override
    {
        return "TABFontPoint";
    }
    void DumpPointExtras(FILE *fpOut) override;

  public:
    double m_dAngle = 0.0;
    int16_t m_nFontStyle = 0;

    explicit TABFontPoint(ZEKFeatureDefn *poDefnIn);
    ~TABFontPoint() override;

    int ReadGeometryFromMIFFile(MIFTextFile *fp) override;
    int WriteGeometryToMIFFile(MIFTextFile *fp) override;

    TABFeatureKind GetFeatureKind() override
    {
        return TABKindFontPoint;
    }
    int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                TABMAPObjHdr *poObjHdr,
                                bool bCoordBlockDataOnly = false,
                                TABMAPCoordBlock **ppoCoordBlock =
                                    nullptr) override;
    TABFeature *CopyFeature(ZEKFeatureDefn *poNewDefn = nullptr) override;
    int WriteGeometryToMAPFile(TABMAPFile *poMapFile, TABMAPObjHdr *poObjHdr,
                               bool bCoordBlockDataOnly = false,
                               TABMAPCoordBlock **ppoCoordBlock =
                                   nullptr) override;
    const char *GetStyleString() const override;
    const char *GetSymbolStyleString(double dfAngle = 0.0) const override;
    void SetSymbolFromStyle(ZEKStyleSymbol *poSymbolStyle) override;
    int GetMIFFontStyle() const;
    void SetMIFFontStyle(int nStyle);
    bool HasFontStyle(int nBits) const
    {
        return (m_nFontStyle & nBits) != 0;
    }
    void SetFontStyleBit(int nBits, bool bOn);

    /** Reduced to [0, 360). */
    void SetSymbolAngle(double dAngle);
};

class TABCustomPoint final : public TABPoint, public ITABFeatureFont
{
  protected:
    const char *ReportName() const override
    {
        return "TABCustomPoint";
    }
    void DumpPointExtras(FILE *fpOut) override;

  public:
    uint8_t m_nCustomStyle = 0;
    uint8_t m_nUnknown_ = 0;

    explicit TABCustomPoint(ZEKFeatureDefn *poDefnIn);
    ~TABCustomPoint() override;

    int ReadGeometryFromMIFFile(MIFTextFile *fp) override;
    int WriteGeometryToMIFFile(MIFTextFile *fp) override;

    TABFeatureKind GetFeatureKind() override
    {
        return TABKindCustomPoint;
    }
    int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                TABMAPObjHdr *poObjHdr,
                                bool bCoordBlockDataOnly = false,
                                TABMAPCoordBlock **ppoCoordBlock =
                                    nullptr) override;
    TABFeature *CopyFeature(ZEKFeatureDefn *poNewDefn = nullptr) override;
    int WriteGeometryToMAPFile(TABMAPFile *poMapFile, TABMAPObjHdr *poObjHdr,
                               bool bCoordBlockDataOnly = false,
                               TABMAPCoordBlock **ppoCoordBlock =
                                   nullptr) override;
    const char *GetStyleString() const override;
    const char *GetSymbolStyleString(double dfAngle = 0.0) const override;
    void SetSymbolFromStyle(ZEKStyleSymbol *poSymbolStyle) override;
};

class TABMultiPoint final : public TABFeature, public ITABFeatureSymbol
{
  protected:
    const char *ReportName() const override
    {
        return "TABMultiPoint";
    }
    bool DumpGeometryLines(FILE *fpOut) override;

  public:
    bool m_bHasCenter = false;
    double m_dLabelX = 0.0;
    double m_dLabelY = 0.0;

    explicit TABMultiPoint(ZEKFeatureDefn *poDefnIn);
    ~TABMultiPoint() override;

    int ReadGeometryFromMIFFile(MIFTextFile *fp) override;
    int WriteGeometryToMIFFile(MIFTextFile *fp) override;

    TABFeatureKind GetFeatureKind() override
    {
        return TABKindMultiPoint;
    }
    int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                TABMAPObjHdr *poObjHdr,
                                bool bCoordBlockDataOnly = false,
                                TABMAPCoordBlock **ppoCoordBlock =
                                    nullptr) override;
    TABFeature *CopyFeature(ZEKFeatureDefn *poNewDefn = nullptr) override;
    int WriteGeometryToMAPFile(TABMAPFile *poMapFile, TABMAPObjHdr *poObjHdr,
                               bool bCoordBlockDataOnly = false,
                               TABMAPCoordBlock **ppoCoordBlock =
                                   nullptr) override;
    int ChooseMapInfoType(TABMAPFile *poMapFile = nullptr) override;
    const char *GetStyleString() const override;

    int GetNumPoints();
    int GetXY(int i, double &dX, double &dY);
    int GetCenter(double &dX, double &dY);
    void SetCenter(double dX, double dY);
};

/* ------------------------------------------------------------------------ */
/*      Lines and arcs                                                      */
/* ------------------------------------------------------------------------ */

class TABPolyline final : public TABFeature, public ITABFeaturePen
{
  protected:
    const char *ReportName() const override
    {
        return "TABPolyline";
    }
    bool DumpGeometryLines(FILE *fpOut) override;

  public:
    bool m_bHasCenter = false;
    double m_dLabelX = 0.0;
    double m_dLabelY = 0.0;
    bool m_bLineAsPolyline = false;
    bool m_bSmoothed = false;

    explicit TABPolyline(ZEKFeatureDefn *poDefnIn);
    ~TABPolyline() override;

    int ReadGeometryFromMIFFile(MIFTextFile *fp) override;
    int WriteGeometryToMIFFile(MIFTextFile *fp) override;

    TABFeatureKind GetFeatureKind() override
    {
        return TABKindPolyline;
    }
    int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                TABMAPObjHdr *poObjHdr,
                                bool bCoordBlockDataOnly = false,
                                TABMAPCoordBlock **ppoCoordBlock =
                                    nullptr) override;
    TABFeature *CopyFeature(ZEKFeatureDefn *poNewDefn = nullptr) override;
    int WriteGeometryToMAPFile(TABMAPFile *poMapFile, TABMAPObjHdr *poObjHdr,
                               bool bCoordBlockDataOnly = false,
                               TABMAPCoordBlock **ppoCoordBlock =
                                   nullptr) override;
    int ChooseMapInfoType(TABMAPFile *poMapFile = nullptr) override;
    const char *GetStyleString() const override;

    int GetNumParts();
    /** Owned by the feature; null out of range. */
    ZEKLineString *GetPartRef(int nPartIndex);
    bool GetWriteLineAsPolyline() const
    {
        return m_bLineAsPolyline;
    }
    void SetWriteLineAsPolyline(bool bLineAsPolyline)
    {
        m_bLineAsPolyline = bLineAsPolyline;
    }
    int GetCenter(double &dX, double &dY);
    void SetCenter(double dX, double dY);
};

class TABArc final : public TABFeature, public ITABFeaturePen
{
  protected:
    const char *ReportName() const override
    {
        return "TABArc";
    }
    bool DumpGeometryLines(FILE *fpOut) override;

  public:
    double m_dAngleFrom = 0.0;
    double m_dAngleTo = 0.0;
    double m_dLabelX = 0.0;
    double m_dLabelY = 0.0;
    double m_dRadiusX = 0.0;
    double m_dRadiusY = 0.0;

    explicit TABArc(ZEKFeatureDefn *poDefnIn);
    ~TABArc() override;

    int ReadGeometryFromMIFFile(MIFTextFile *fp) override;
    int WriteGeometryToMIFFile(MIFTextFile *fp) override;

    TABFeatureKind GetFeatureKind() override
    {
        return TABKindArc;
    }
    int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                TABMAPObjHdr *poObjHdr,
                                bool bCoordBlockDataOnly = false,
                                TABMAPCoordBlock **ppoCoordBlock =
                                    nullptr) override;
    TABFeature *CopyFeature(ZEKFeatureDefn *poNewDefn = nullptr) override;
    int WriteGeometryToMAPFile(TABMAPFile *poMapFile, TABMAPObjHdr *poObjHdr,
                               bool bCoordBlockDataOnly = false,
                               TABMAPCoordBlock **ppoCoordBlock =
                                   nullptr) override;
    int ChooseMapInfoType(TABMAPFile *poMapFile = nullptr) override;
    const char *GetStyleString() const override;
    int RefreshMBR(TABMAPFile *poMapFile = nullptr) override;

    /** Reduced to [0, 360). */
    void SetStartAngle(double dAngle);
    void SetEndAngle(double dAngle);
};

/* ------------------------------------------------------------------------ */
/*      Areas                                                               */
/* ------------------------------------------------------------------------ */

class TABRegion final : public TABFeature,
                        public ITABFeaturePen,
                        public ITABFeatureBrush
{
  protected:
    const char *ReportName() const override
    {
        return "TABRegion";
    }
    bool DumpGeometryLines(FILE *fpOut) override;

  public:
    bool m_bSmoothed = false;
    bool m_bHasCenter = false;
    double m_dLabelX = 0.0;
    double m_dLabelY = 0.0;

    explicit TABRegion(ZEKFeatureDefn *poDefnIn);
    ~TABRegion() override;

    int ReadGeometryFromMIFFile(MIFTextFile *fp) override;
    int WriteGeometryToMIFFile(MIFTextFile *fp) override;

    TABFeatureKind GetFeatureKind() override
    {
        return TABKindRegion;
    }
    int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                TABMAPObjHdr *poObjHdr,
                                bool bCoordBlockDataOnly = false,
                                TABMAPCoordBlock **ppoCoordBlock =
                                    nullptr) override;
    TABFeature *CopyFeature(ZEKFeatureDefn *poNewDefn = nullptr) override;
    int WriteGeometryToMAPFile(TABMAPFile *poMapFile, TABMAPObjHdr *poObjHdr,
                               bool bCoordBlockDataOnly = false,
                               TABMAPCoordBlock **ppoCoordBlock =
                                   nullptr) override;
    int ChooseMapInfoType(TABMAPFile *poMapFile = nullptr) override;
    const char *GetStyleString() const override;

    int GetNumRings();
    /** Owned by the feature; null out of range. */
    ZEKLinearRing *GetRingRef(int nRequestedRingIndex);
    bool IsInteriorRing(int nRequestedRingIndex);
    int GetCenter(double &dX, double &dY);
    void SetCenter(double dX, double dY);
};

class TABRectangle final : public TABFeature,
                           public ITABFeaturePen,
                           public ITABFeatureBrush
{
  protected:
    const char *ReportName() const override
    {
        return "TABRectangle";
    }
    bool DumpGeometryLines(FILE *fpOut) override;

  public:
    bool m_bRounded = false;
    double m_dCornerXRadius = 0.0;
    double m_dCornerYRadius = 0.0;

    explicit TABRectangle(ZEKFeatureDefn *poDefnIn);
    ~TABRectangle() override;

    int ReadGeometryFromMIFFile(MIFTextFile *fp) override;
    int WriteGeometryToMIFFile(MIFTextFile *fp) override;

    TABFeatureKind GetFeatureKind() override
    {
        return TABKindRectangle;
    }
    int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                TABMAPObjHdr *poObjHdr,
                                bool bCoordBlockDataOnly = false,
                                TABMAPCoordBlock **ppoCoordBlock =
                                    nullptr) override;
    TABFeature *CopyFeature(ZEKFeatureDefn *poNewDefn = nullptr) override;
    int WriteGeometryToMAPFile(TABMAPFile *poMapFile, TABMAPObjHdr *poObjHdr,
                               bool bCoordBlockDataOnly = false,
                               TABMAPCoordBlock **ppoCoordBlock =
                                   nullptr) override;
    int ChooseMapInfoType(TABMAPFile *poMapFile = nullptr) override;
    const char *GetStyleString() const override;
    int RefreshMBR(TABMAPFile *poMapFile = nullptr) override;
};

class TABEllipse final : public TABFeature,
                         public ITABFeaturePen,
                         public ITABFeatureBrush
{
  protected:
    const char *ReportName() const override
    {
        return "TABEllipse";
    }
    bool DumpGeometryLines(FILE *fpOut) override;

  public:
    double m_dLabelX = 0.0;
    double m_dLabelY = 0.0;
    double m_dRadiusX = 0.0;
    double m_dRadiusY = 0.0;

    explicit TABEllipse(ZEKFeatureDefn *poDefnIn);
    ~TABEllipse() override;

    int ReadGeometryFromMIFFile(MIFTextFile *fp) override;
    int WriteGeometryToMIFFile(MIFTextFile *fp) override;

    TABFeatureKind GetFeatureKind() override
    {
        return TABKindEllipse;
    }
    int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                TABMAPObjHdr *poObjHdr,
                                bool bCoordBlockDataOnly = false,
                                TABMAPCoordBlock **ppoCoordBlock =
                                    nullptr) override;
    TABFeature *CopyFeature(ZEKFeatureDefn *poNewDefn = nullptr) override;
    int WriteGeometryToMAPFile(TABMAPFile *poMapFile, TABMAPObjHdr *poObjHdr,
                               bool bCoordBlockDataOnly = false,
                               TABMAPCoordBlock **ppoCoordBlock =
                                   nullptr) override;
    int ChooseMapInfoType(TABMAPFile *poMapFile = nullptr) override;
    const char *GetStyleString() const override;
    int RefreshMBR(TABMAPFile *poMapFile = nullptr) override;
};

/* ------------------------------------------------------------------------ */
/*      Text                                                                */
/* ------------------------------------------------------------------------ */

enum TABTextAlign
{
    TABAlignLeft = 0,
    TABAlignCenter = 1,
    TABAlignRight = 2
};

enum TABLineSpacing
{
    TABSpacingSingle = 0,
    TABSpacingOneAndHalf = 1,
    TABSpacingDouble = 2
};

enum TABLabelLine
{
    TABLabelLineNone = 0,
    TABLabelLineSimple = 1,
    TABLabelLineArrow = 2
};

class TABText final : public TABFeature,
                      public ITABFeatureFont,
                      public ITABFeaturePen
{
  protected:
    const char *ReportName() const override
    {
        return "TABText";
    }
    bool DumpGeometryLines(FILE *fpOut) override;

  public:
    char *m_pszString = nullptr;
    double m_dAngle = 0.0;
    double m_dHeight = 0.0;
    double m_dBoxWidth = 0.0;
    double m_dLabelLineX = 0.0;
    double m_dLabelLineY = 0.0;
    bool m_bHasLineEnd = false;
    int32_t m_rgbForeground = 0x000000;
    int32_t m_rgbBackground = 0xffffff;
    int32_t m_rgbOutlineColor = 0xffffff;
    int32_t m_rgbShadowColor = 0x808080;
    int16_t m_nTextAlignment = 0;
    int16_t m_nFontStyle = 0;

    explicit TABText(ZEKFeatureDefn *poDefnIn);
    ~TABText() override;

    int ReadGeometryFromMIFFile(MIFTextFile *fp) override;
    int WriteGeometryToMIFFile(MIFTextFile *fp) override;

    TABFeatureKind GetFeatureKind() override
    {
        return TABKindText;
    }
    int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                TABMAPObjHdr *poObjHdr,
                                bool bCoordBlockDataOnly = false,
                                TABMAPCoordBlock **ppoCoordBlock =
                                    nullptr) override;
    TABFeature *CopyFeature(ZEKFeatureDefn *poNewDefn = nullptr) override;
    int WriteGeometryToMAPFile(TABMAPFile *poMapFile, TABMAPObjHdr *poObjHdr,
                               bool bCoordBlockDataOnly = false,
                               TABMAPCoordBlock **ppoCoordBlock =
                                   nullptr) override;
    int ChooseMapInfoType(TABMAPFile *poMapFile = nullptr) override;
    const char *GetStyleString() const override;
    int RefreshMBR(TABMAPFile *poMapFile = nullptr) override;

    /** Owned by the feature; "" when there is none. */
    const char *GetTextString() const;
    void SetTextString(const char *pszStr);
    double GetTextAngle() const
    {
        return m_dAngle;
    }
    /** Reduced to [0, 360); the rectangle is recomputed. */
    void SetTextAngle(double dAngle);
    double GetTextHeight() const
    {
        return m_dHeight;
    }
    void SetTextHeight(double dHeight);
    /** Stores and returns 0.6 x height x bytes when no width is known. */
    double GetTextWidth();
    void SetTextWidth(double dWidth);
    TABTextAlign GetTextAlign() const;
    void SetTextAlign(TABTextAlign eAlign);
    TABLineSpacing GetLineSpacing() const;
    void SetLineSpacing(TABLineSpacing eSpacing);
    TABLabelLine GetLabelLine() const;
    void SetLabelLine(TABLabelLine eLine);
    /** In the runtime's rotating formatting buffer. */
    const char *GetLabelStyleString() const;
    int GetMIFFontStyle() const;
    void SetMIFFontStyle(int nStyle, bool bBGColorSet = false);
    bool HasFontStyle(int nBits) const
    {
        return (m_nFontStyle & nBits) != 0;
    }
    void SetFontStyleBit(int nBits, bool bOn);
    void GetLabelLineEnd(double &dX, double &dY);
    void SetLabelLineEnd(double dX, double dY);
    int32_t GetTextColor() const
    {
        return m_rgbForeground;
    }
    void SetTextColor(int32_t rgb)
    {
        m_rgbForeground = rgb;
    }
    int32_t GetTextBackColor() const
    {
        return m_rgbBackground;
    }
    void SetTextBackColor(int32_t rgb)
    {
        m_rgbBackground = rgb;
    }
    int32_t GetTextOutlineColor() const
    {
        return m_rgbOutlineColor;
    }
    void SetTextOutlineColor(int32_t rgb)
    {
        m_rgbOutlineColor = rgb;
    }
    int32_t GetTextShadowColor() const
    {
        return m_rgbShadowColor;
    }
    void SetTextShadowColor(int32_t rgb)
    {
        m_rgbShadowColor = rgb;
    }
    bool HasTextBackColor() const
    {
        return HasFontStyle(0x0100);
    }
    bool HasTextOutline() const
    {
        return HasFontStyle(0x0200);
    }
    bool HasTextShadow() const
    {
        return HasFontStyle(0x0020);
    }
    bool IsFontBold() const
    {
        return HasFontStyle(0x0001);
    }
    bool IsFontItalic() const
    {
        return HasFontStyle(0x0002);
    }
    bool IsFontUnderline() const
    {
        return HasFontStyle(0x0004);
    }
};

/* ------------------------------------------------------------------------ */
/*      Collections and raw objects                                         */
/* ------------------------------------------------------------------------ */

class TABCollection final : public TABFeature, public ITABFeatureSymbol
{
  protected:
    const char *ReportName() const override
    {
        return "TABCollection";
    }
    bool DumpGeometryLines(FILE *fpOut) override;

  public:
    TABRegion *m_poRegionPart = nullptr;
    TABPolyline *m_poPolyline = nullptr;
    TABMultiPoint *m_poMultiPoint = nullptr;

    explicit TABCollection(ZEKFeatureDefn *poDefnIn);
    ~TABCollection() override;

    int ReadGeometryFromMIFFile(MIFTextFile *fp) override;
    int WriteGeometryToMIFFile(MIFTextFile *fp) override;

    TABFeatureKind GetFeatureKind() override
    {
        return TABKindCollection;
    }
    int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                TABMAPObjHdr *poObjHdr,
                                bool bCoordBlockDataOnly = false,
                                TABMAPCoordBlock **ppoCoordBlock =
                                    nullptr) override;
    TABFeature *CopyFeature(ZEKFeatureDefn *poNewDefn = nullptr) override;
    int WriteGeometryToMAPFile(TABMAPFile *poMapFile, TABMAPObjHdr *poObjHdr,
                               bool bCoordBlockDataOnly = false,
                               TABMAPCoordBlock **ppoCoordBlock =
                                   nullptr) override;
    int ChooseMapInfoType(TABMAPFile *poMapFile = nullptr) override;
    const char *GetStyleString() const override;

    /* Ownership of the part passes to the collection (null allowed). */
    int SetRegionDirectly(TABRegion *poRegion);
    int SetPolylineDirectly(TABPolyline *poPolyline);
    int SetMultiPointDirectly(TABMultiPoint *poMultiPoint);

    void EmptyCollection();
    int SyncGeometryCollection(bool bSyncRegion, bool bSyncPolyline,
                               bool bSyncMultiPoint);
};

class TABDebugFeature final : public TABFeature
{
  protected:
    bool DumpGeometryLines(FILE *fpOut) override;

  public:
    uint8_t m_abyObject[512] = {};
    int m_nObjSize = 0;
    int m_nCoordDataPtr = 0;
    int m_nCoordDataSize = 0;

    explicit TABDebugFeature(ZEKFeatureDefn *poDefnIn);
    ~TABDebugFeature() override;

    int ReadGeometryFromMIFFile(MIFTextFile *fp) override;
    int WriteGeometryToMIFFile(MIFTextFile *fp) override;

    TABFeatureKind GetFeatureKind() override
    {
        return TABKindDebug;
    }
    int WriteGeometryToMAPFile(TABMAPFile *poMapFile, TABMAPObjHdr *poObjHdr,
                               bool bCoordBlockDataOnly = false,
                               TABMAPCoordBlock **ppoCoordBlock =
                                   nullptr) override;
    int ReadGeometryFromMAPFile(TABMAPFile *poMapFile,
                                TABMAPObjHdr *poObjHdr,
                                bool bCoordBlockDataOnly = false,
                                TABMAPCoordBlock **ppoCoordBlock =
                                    nullptr) override;
};

/** 1 when the point is inside the polygon by the even-odd rule over all its
 * rings, else 0. */
int TABPointInPolygon(double dX, double dY, const ZEKPolygon *poPoly);
/** A label point inside the polygon: 0 with the point, 6 (failure) when
 * none is found. */
int TABPolygonLabelPoint(const ZEKPolygon *poPoly, double &dX, double &dY);

/* ------------------------------------------------------------------------ */
/*      IMapInfoFile                                                        */
/* ------------------------------------------------------------------------ */

/** MapInfo charset name to encoding name: "" for none or for a charset
 * without recoding. Owned by a static table. */
const char *MapInfoCharsetToEncoding(const char *pszCharset);
/** Encoding name to MapInfo charset name; "Neutral" for none. Owned by a
 * static table. */
const char *EncodingToMapInfoCharset(const char *pszEncoding);

/** The layer base of the MapInfo driver. GetFileClass tells the kinds
 * apart: 0 the base, 1 native table, 2 view, 3 seamless table, 4 MIF/MID
 * pair. */
class IMapInfoFile : public ZEKLayer
{
  protected:
    TABFeature *m_poCurFeature = nullptr;
    VIntBig m_nCurFeatureId = 0;
    bool m_bBoundsSet = false;
    char *m_pszCharset = nullptr;
    /** Upper-cased names of the layer's fields, kept by the subclasses. */
    std::set<std::string> m_oSetFields{};

  public:
    IMapInfoFile();
    ~IMapInfoFile() override;

    virtual int GetFileClass()
    {
        return 0;
    }
    /** 0 on success, negative on failure; test open keeps failures
     * silent. */
    virtual int Open(const char *pszFname, TABAccess eAccess,
                     bool bTestOpenNoError = false,
                     const char *pszCharset = nullptr) = 0;
    /** An access text beginning with "r" reads, with "w" writes. */
    virtual int Open(const char *pszFname, const char *pszAccess,
                     bool bTestOpenNoError = false,
                     const char *pszCharset = nullptr);
    virtual int Close() = 0;
    virtual int SetQuickSpatialIndexMode(bool /* bQuickSpatialIndexMode */)
    {
        return -1;
    }
    virtual const char *GetTableName() = 0;
    /** The next readable id after nPrevId (0 or less: the first), -1 at
     * the end. */
    virtual VIntBig GetNextFeatureId(VIntBig nPrevId) = 0;
    /** Builds the feature into the current-feature slot; it stays owned by
     * the layer. Null when the id is not readable. */
    virtual TABFeature *GetFeatureRef(VIntBig nFeatureId) = 0;
    virtual TABNativeType GetNativeFieldType(int nFieldId) = 0;
    virtual int GetBounds(double &dXMin, double &dYMin, double &dXMax,
                          double &dYMax, bool bForce = true) = 0;
    virtual int GetFeatureCountByType(int &numPoints, int &numLines,
                                      int &numRegions, int &numTexts,
                                      bool bForce = true) = 0;
    virtual bool IsFieldIndexed(int nFieldId) = 0;
    virtual bool IsFieldUnique(int nFieldId) = 0;
    virtual int SetBounds(double dXMin, double dYMin, double dXMax,
                          double dYMax) = 0;
    virtual int SetFeatureDefn(ZEKFeatureDefn *poFeatureDefn,
                               TABNativeType *paeNativeTypes = nullptr) = 0;
    /** 0 or -1. */
    virtual int AddFieldNative(const char *pszName, TABNativeType eType,
                               int nWidth = 0, int nPrecision = 0,
                               bool bIndexed = false, bool bUnique = false,
                               int bApproxOK = TRUE) = 0;
    virtual int SetSpatialRef(ZEKSpatialReference *poSpatialRef) = 0;
    /** Writes one feature of the family; an error code of the vector
     * half. */
    virtual ZEKErrorCode CreateFeature(TABFeature *poFeature) = 0;
    virtual int SetFieldIndexed(int nFieldId) = 0;
    /** -1 and no change for none or ""; 0 otherwise. */
    virtual int SetCharset(const char *pszCharset);
    /** Owned by the layer; null before one is set. */
    virtual const char *GetCharset() const
    {
        return m_pszCharset;
    }
    virtual int GetProjInfo(TABProjInfo *poPI) = 0;
    virtual int SetProjInfo(TABProjInfo *poPI) = 0;
    virtual int SetMIFCoordSys(const char *pszMIFCoordSys) = 0;

    /* ---- ZEKLayer operations ---- */
    /** The next feature that passes the filters, owned by the caller. */
    ZEKFeature *GetNextFeature() override;
    /** The feature regardless of filters, owned by the caller. */
    ZEKFeature *GetFeature(VIntBig nFeatureId) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;
    /** 0 or 6. */
    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override
    {
        return ZEKLayer::GetExtent(psExtent, bForce);
    }
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override
    {
        return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
    }
    /* ZEKLayer's own CreateFeature stays reachable beside the TAB one. */
    using ZEKLayer::CreateFeature;

    /** Owned by a static table; "" for none. */
    const char *GetEncoding() const;
    bool NeedsRecoding() const;
    /** A name of at most 31 bytes (in the table's encoding) that no field
     * of the layer holds yet, in UTF-8. */
    std::string MakeUniqueFieldName(const char *pszName) const;
    /** A new feature of the family, owned by the caller. Null when the
     * geometry was a multipoint or a collection: each part was then
     * written through ICreateFeature, and *peSplitStatus (when given)
     * holds the status of the last part. */
    TABFeature *ToTABFeature(ZEKFeature *poFeature,
                             ZEKErrorCode *peSplitStatus = nullptr);
    /** 0, or -1 after a report for a type MapInfo cannot hold. */
    static int NativeTypeForField(const ZEKFieldDefn *poField,
                                  TABNativeType &eType, int &nWidth,
                                  int &nPrecision);
    /** The kind of layer the content of a ".tab" file calls for: 1, 2 or
     * 3, or 0 when none (or when it cannot be read). */
    static int ClassifyTABFile(const char *pszPath);
    /** A new open layer, owned by the caller, or null. */
    static IMapInfoFile *OpenByContent(const char *pszPath, bool bUpdate,
                                       bool bTestOpenNoError);
    /** A new closed layer of that file class (1 to 4), owned by the
     * caller; null for any other number. */
    static IMapInfoFile *NewOfFileClass(int nFileClass);
};


/* ------------------------------------------------------------------------ */
/*      TABFile                                                             */
/* ------------------------------------------------------------------------ */

/** The text between the first and last double quote of a line (the rest
 * after a lone quote, the whole line without one). */
std::string TABDescriptionText(const char *pszLine);
/** The description as stored: line breaks as blanks, at most 508 bytes
 * counting every double quote as two, quotes doubled on request; null for
 * none. The caller frees it with VUQFree. */
char *TABEscapeDescription(const char *pszText, bool bDoubleQuotes);
/** Doubled double quotes as one; null for none. The caller frees it with
 * VUQFree. */
char *TABUnescapeDescription(const char *pszText);

/** One native MapInfo table: the ".tab" header with its ".dat", ".map" and
 * ".id" files. */
class TABFile final : public IMapInfoFile
{
    char *m_pszFname = nullptr;
    TABAccess m_eAccessMode = TABRead;
    char **m_papszTABFile = nullptr;
    int m_nVersion = 300;
    int *m_panIndexNo = nullptr;
    TABTableKind m_eTableType = TABTableNative;
    bool m_bNeedTABRewrite = false;

    TABDATFile *m_poDATFile = nullptr;
    TABMAPFile *m_poMAPFile = nullptr;
    TABINDFile *m_poINDFile = nullptr;

    ZEKFeatureDefn *m_poDefn = nullptr;
    ZEKSpatialReference *m_poSpatialRef = nullptr;
    int m_nLastFeatureId = 0;

    std::vector<VIntBig> m_anMatchingFIDs{};
    bool m_bHasMatchingFIDs = false;
    size_t m_iMatchingFID = 0;
    bool m_bUseSpatialTraversal = false;
    /** Records were written or deleted in update: the open attribute
     * indexes no longer answer for the table. */
    bool m_bIndexesStale = false;
    bool m_bLastOpWasRead = false;
    bool m_bLastOpWasWrite = false;

    int ScanTABHeader(bool bTestOpenNoError);
    int ParseTABFields();
    int WriteFeature(TABFeature *poFeature);
    /** Hands the table's indexed fields and ".ind" file to the layer's
     * attribute index support. */
    void InitializeIndexSupportOfTable(const char *pszFname);

  public:
    TABFile();
    ~TABFile() override;

    int GetFileClass() override
    {
        return 1;
    }
    int Open(const char *pszFname, TABAccess eAccess,
             bool bTestOpenNoError = false,
             const char *pszCharset = nullptr) override
    {
        return Open(pszFname, eAccess, bTestOpenNoError, 512, pszCharset);
    }
    using IMapInfoFile::Open;
    int Open(const char *pszFname, TABAccess eAccess, bool bTestOpenNoError,
             int nBlockSizeForCreate, const char *pszCharset);
    int Close() override;
    int GetTABVersion() const
    {
        return m_nVersion;
    }
    int WriteTABFile();

    int SetQuickSpatialIndexMode(bool bQuickSpatialIndexMode = true) override;
    const char *GetTableName() override;
    VIntBig GetNextFeatureId(VIntBig nPrevId) override;
    TABFeature *GetFeatureRef(VIntBig nFeatureId) override;
    TABNativeType GetNativeFieldType(int nFieldId) override;
    int GetBounds(double &dXMin, double &dYMin, double &dXMax, double &dYMax,
                  bool bForce = true) override;
    int GetFeatureCountByType(int &numPoints, int &numLines, int &numRegions,
                              int &numTexts, bool bForce = true) override;
    bool IsFieldIndexed(int nFieldId) override
    {
        return IndexNumberOfField(nFieldId) > 0;
    }
    bool IsFieldUnique(int) override
    {
        return false;
    }
    int IndexNumberOfField(int nFieldId) const;
    int SetBounds(double dXMin, double dYMin, double dXMax,
                  double dYMax) override;
    int SetFeatureDefn(ZEKFeatureDefn *poFeatureDefn,
                       TABNativeType *paeNativeTypes = nullptr) override;
    int AddFieldNative(const char *pszName, TABNativeType eType,
                       int nWidth = 0, int nPrecision = 0,
                       bool bIndexed = false, bool bUnique = false,
                       int bApproxOK = TRUE) override;
    int SetSpatialRef(ZEKSpatialReference *poSpatialRef) override;
    ZEKErrorCode CreateFeature(TABFeature *poFeature) override;
    int SetFieldIndexed(int nFieldId) override;
    int SetCharset(const char *pszCharset) override;
    int GetProjInfo(TABProjInfo *poPI) override;
    int SetProjInfo(TABProjInfo *poPI) override;
    int SetMIFCoordSys(const char *pszMIFCoordSys) override;

    /* ---- ZEKLayer operations ---- */
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;
    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    void ResetReading() override;
    ZEKErrorCode DeleteFeature(VIntBig nFeatureId) override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poDefn;
    }
    /** Owned by the table; null without geometry or after a failure. */
    ZEKSpatialReference *GetSpatialRef() override;
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override
    {
        return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
    }
    int TestCapability(const char *pszCap) override;
    ZEKErrorCode DeleteField(int iField) override;
    ZEKErrorCode ReorderFields(int *panMap) override;
    ZEKErrorCode AlterFieldDefn(int iField, ZEKFieldDefn *poNewFieldDefn,
                                int nFlags) override;
    ZEKErrorCode SyncToDisk() override;

    /** Owned by the table; null when none is open. */
    TABMAPFile *GetMAPFileRef()
    {
        return m_poMAPFile;
    }
    TABDATFile *GetDATFileRef()
    {
        return m_poDATFile;
    }
    /** The ".ind" file, owned by the table, opened for reading on first
     * use; null when the table has none. */
    TABINDFile *GetIndexFile();
};

/* ------------------------------------------------------------------------ */
/*      MIFFile                                                             */
/* ------------------------------------------------------------------------ */

/** A MIF/MID interchange pair, opened for reading or for writing. Feature
 * ids are the 1-based positions of the objects in the MIF file. */
class MIFFile final : public IMapInfoFile
{
    char *m_pszFname = nullptr;
    TABAccess m_eAccessMode = TABRead;
    int m_nVersion = 300;
    std::string m_osDelimiter = "\t";
    std::string m_osUnique{};
    std::string m_osIndex{};
    std::string m_osCoordSys{};
    std::vector<TABNativeType> m_aeNativeType{};
    std::vector<int> m_abFieldIndexed{};
    std::vector<int> m_abFieldUnique{};

    double m_dfXMultiplier = 1.0;
    double m_dfYMultiplier = 1.0;
    double m_dfXDisplacement = 0.0;
    double m_dfYDisplacement = 0.0;

    double m_dXMin = 0.0;
    double m_dYMin = 0.0;
    double m_dXMax = 0.0;
    double m_dYMax = 0.0;

    bool m_bExtentsSet = false;
    ZEKEnvelope m_sExtents{};

    int m_nPoints = 0;
    int m_nLines = 0;
    int m_nRegions = 0;
    int m_nTexts = 0;

    int m_nPreloadedId = 0;
    MIFTextFile *m_poMIDFile = nullptr;
    MIFTextFile *m_poMIFFile = nullptr;

    ZEKFeatureDefn *m_poDefn = nullptr;
    ZEKSpatialReference *m_poSpatialRef = nullptr;
    bool m_bSpatialRefBuilt = false;

    int m_nFeatureCount = 0;
    int m_nWriteFeatureId = 0;
    int m_nAttribute = 0;

    bool m_bPreParsed = false;
    bool m_bHeaderWrote = false;

    int ReadFeatureDefn();
    int ParseMIFHeader(int *pbIsEmpty);
    void PreParseFile();
    int AddFields(const char *pszLine);
    int GotoFeature(int nFeatureId);
    void ResetPosition();
    void UpdateExtents(double dfX, double dfY);
    void ExtractBounds();

  public:
    MIFFile();
    ~MIFFile() override;

    int GetFileClass() override
    {
        return 4;
    }
    using IMapInfoFile::Open;
    int Open(const char *pszFname, TABAccess eAccess,
             bool bTestOpenNoError = false,
             const char *pszCharset = nullptr) override;
    int Close() override;

    const char *GetTableName() override;
    VIntBig GetNextFeatureId(VIntBig nPrevId) override;
    TABFeature *GetFeatureRef(VIntBig nFeatureId) override;
    TABNativeType GetNativeFieldType(int nFieldId) override;
    int GetBounds(double &dXMin, double &dYMin, double &dXMax, double &dYMax,
                  bool bForce = true) override;
    int GetFeatureCountByType(int &numPoints, int &numLines, int &numRegions,
                              int &numTexts, bool bForce = true) override;
    bool IsFieldIndexed(int nFieldId) override;
    bool IsFieldUnique(int nFieldId) override;
    int SetBounds(double dXMin, double dYMin, double dXMax,
                  double dYMax) override;
    int SetFeatureDefn(ZEKFeatureDefn *poFeatureDefn,
                       TABNativeType *paeNativeTypes = nullptr) override;
    int AddFieldNative(const char *pszName, TABNativeType eType,
                       int nWidth = 0, int nPrecision = 0,
                       bool bIndexed = false, bool bUnique = false,
                       int bApproxOK = TRUE) override;
    int SetSpatialRef(ZEKSpatialReference *poSpatialRef) override;
    ZEKErrorCode CreateFeature(TABFeature *poFeature) override;
    using ZEKLayer::CreateFeature;
    int SetFieldIndexed(int nFieldId) override;
    int SetCharset(const char *pszCharset) override;
    int GetProjInfo(TABProjInfo *) override
    {
        return -1;
    }
    int SetProjInfo(TABProjInfo *) override
    {
        return -1;
    }
    /** 1 when a CoordSys text is held afterwards, else 0. */
    int SetMIFCoordSys(const char *pszMIFCoordSys) override;
    /** Owned by the layer; "" for none. */
    const char *GetMIFCoordSys() const
    {
        return m_osCoordSys.c_str();
    }
    /** 0 or -1. */
    int WriteMIFHeader();
    virtual int GetMIFVersion() const
    {
        return m_nVersion;
    }

    /* ---- ZEKLayer operations ---- */
    void ResetReading() override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poDefn;
    }
    ZEKSpatialReference *GetSpatialRef() override;
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override
    {
        return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
    }
    int TestCapability(const char *pszCap) override;
};

/* ------------------------------------------------------------------------ */
/*      TABRelation and TABView                                             */
/* ------------------------------------------------------------------------ */

/** The join of a two-table view: the view's definition, the maps from each
 * table's fields to the view's fields and the related table's index. */
class TABRelation
{
    TABFile *m_poMainTable = nullptr;
    std::string m_osMainFieldName{};
    int m_nMainFieldNo = -1;
    TABFile *m_poRelTable = nullptr;
    std::string m_osRelFieldName{};
    int m_nRelFieldNo = -1;
    TABINDFile *m_poRelINDFileRef = nullptr;
    int m_nRelFieldIndexNo = -1;
    int m_nUniqueRecordNo = 0;
    std::vector<int> m_anMainTableFieldMap{};
    std::vector<int> m_anRelTableFieldMap{};
    ZEKFeatureDefn *m_poDefn = nullptr;

    int AddTableField(TABFile *poTable, std::vector<int> &anMap,
                      const char *pszName, TABNativeType eType, int nWidth,
                      int nPrecision, bool bIndexed, bool bUnique,
                      int bApproxOK);

  public:
    TABRelation() = default;
    ~TABRelation();
    TABRelation(const TABRelation &) = delete;
    TABRelation &operator=(const TABRelation &) = delete;

    /** 0 or -1; papszSelectedFields null or "*" alone takes every field. */
    int Bind(const char *pszViewName, TABFile *poMainTable,
             TABFile *poRelTable, const char *pszMainFieldName,
             const char *pszRelFieldName, char **papszSelectedFields);
    void Reset();
    /** A new feature of the view, owned by the caller; null when the main
     * table has no such record. */
    TABFeature *BuildViewFeature(int nFeatureId);
    /** The main record's id, or -1. */
    int WriteFeature(TABFeature *poFeature, int nFeatureId = -1);
    int AddFieldNative(const char *pszName, TABNativeType eType, int nWidth,
                       int nPrecision, bool bIndexed, bool bUnique,
                       int bApproxOK);
    int CreateJoinFields();
    /** A key of the related index owned by the index file, or null. */
    const uint8_t *BuildJoinKey(TABFeature *poFeature, int nFieldNo,
                                TABNativeType eType, int nIndexNo);
    /** The definition takes one reference; 0 or -1. */
    int SetFeatureDefn(ZEKFeatureDefn *poFeatureDefn);

    ZEKFeatureDefn *GetFeatureDefn()
    {
        return m_poDefn;
    }
    const std::vector<int> &GetMainFieldMap() const
    {
        return m_anMainTableFieldMap;
    }
    const std::vector<int> &GetRelFieldMap() const
    {
        return m_anRelTableFieldMap;
    }
    const char *GetMainFieldName() const
    {
        return m_osMainFieldName.c_str();
    }
    const char *GetRelFieldName() const
    {
        return m_osRelFieldName.c_str();
    }
};

/** A ".tab" file naming two native tables and a join: one layer with the
 * main table's geometry and fields and the related record's fields. */
class TABView final : public IMapInfoFile
{
    char *m_pszFname = nullptr;
    TABAccess m_eAccessMode = TABRead;
    char **m_papszTABFile = nullptr;
    std::string m_osVersion = "100";
    std::vector<std::string> m_aosTABFnames{};
    std::vector<TABFile *> m_apoTABFiles{};
    int m_nMainTableIndex = -1;
    char **m_papszFieldNames = nullptr;
    char **m_papszWhereClause = nullptr;
    TABRelation *m_poRelation = nullptr;
    bool m_bRelFieldsCreated = false;

    int OpenForRead(const char *pszFname, bool bTestOpenNoError);
    int OpenForWrite(const char *pszFname);
    int ParseTABFile(const char *pszDatasetPath, bool bTestOpenNoError);
    int WriteTABFile();
    TABFile *MainTable()
    {
        return m_apoTABFiles.empty() ? nullptr : m_apoTABFiles[0];
    }
    /** The table (0 main, 1 related) and its field feeding a view field;
     * false when none does. */
    bool FindSourceField(int nViewField, int &iTable, int &iField);

  public:
    TABView();
    ~TABView() override;

    int GetFileClass() override
    {
        return 2;
    }
    using IMapInfoFile::Open;
    int Open(const char *pszFname, TABAccess eAccess,
             bool bTestOpenNoError = false,
             const char *pszCharset = nullptr) override;
    int Close() override;

    int SetQuickSpatialIndexMode(bool bQuickSpatialIndexMode = true) override;
    const char *GetTableName() override;
    VIntBig GetNextFeatureId(VIntBig nPrevId) override;
    TABFeature *GetFeatureRef(VIntBig nFeatureId) override;
    TABNativeType GetNativeFieldType(int nFieldId) override;
    int GetBounds(double &dXMin, double &dYMin, double &dXMax, double &dYMax,
                  bool bForce = true) override;
    int GetFeatureCountByType(int &numPoints, int &numLines, int &numRegions,
                              int &numTexts, bool bForce = true) override;
    bool IsFieldIndexed(int nFieldId) override;
    bool IsFieldUnique(int nFieldId) override;
    int SetBounds(double dXMin, double dYMin, double dXMax,
                  double dYMax) override;
    int SetFeatureDefn(ZEKFeatureDefn *poFeatureDefn,
                       TABNativeType *paeNativeTypes = nullptr) override;
    int AddFieldNative(const char *pszName, TABNativeType eType,
                       int nWidth = 0, int nPrecision = 0,
                       bool bIndexed = false, bool bUnique = false,
                       int bApproxOK = TRUE) override;
    int SetSpatialRef(ZEKSpatialReference *poSpatialRef) override;
    ZEKErrorCode CreateFeature(TABFeature *poFeature) override;
    using ZEKLayer::CreateFeature;
    int SetFieldIndexed(int nFieldId) override;
    int SetCharset(const char *pszCharset) override;
    int GetProjInfo(TABProjInfo *poPI) override;
    int SetProjInfo(TABProjInfo *) override
    {
        return -1;
    }
    int SetMIFCoordSys(const char *) override
    {
        return -1;
    }

    /* ---- ZEKLayer operations ---- */
    void ResetReading() override;
    ZEKFeatureDefn *GetLayerDefn() override;
    ZEKSpatialReference *GetSpatialRef() override;
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override
    {
        return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
    }
    int TestCapability(const char *pszCap) override;
};

/* ------------------------------------------------------------------------ */
/*      TABSeamless                                                         */
/* ------------------------------------------------------------------------ */

/** A seamless table: an index table whose records name base tables of one
 * schema, read as one layer. Feature ids are the index record's id times
 * 2^32 plus the feature's id in its base table. */
class TABSeamless final : public IMapInfoFile
{
    char *m_pszFname = nullptr;
    std::string m_osPath{};
    TABAccess m_eAccessMode = TABRead;
    ZEKFeatureDefn *m_poFeatureDefnRef = nullptr;
    TABFile *m_poIndexTable = nullptr;
    int m_nTableNameField = -1;
    int m_nCurBaseTableId = -1;
    TABFile *m_poCurBaseTable = nullptr;
    bool m_bEOF = false;

    int OpenForRead(const char *pszFname, bool bTestOpenNoError);
    int OpenBaseTable(TABFeature *poIndexFeature, bool bTestOpenNoError);
    int OpenBaseTable(int nTableId, bool bTestOpenNoError);
    int OpenNextBaseTable(bool bTestOpenNoError);
    static VIntBig EncodeFeatureId(int nTableId, int nBaseFeatureId);
    static int ExtractBaseTableId(VIntBig nEncodedFeatureId);
    static int ExtractBaseFeatureId(VIntBig nEncodedFeatureId);

  public:
    TABSeamless();
    ~TABSeamless() override;

    int GetFileClass() override
    {
        return 3;
    }
    using IMapInfoFile::Open;
    int Open(const char *pszFname, TABAccess eAccess,
             bool bTestOpenNoError = false,
             const char *pszCharset = nullptr) override;
    int Close() override;

    const char *GetTableName() override;
    VIntBig GetNextFeatureId(VIntBig nPrevId) override;
    TABFeature *GetFeatureRef(VIntBig nFeatureId) override;
    TABNativeType GetNativeFieldType(int nFieldId) override;
    int GetBounds(double &dXMin, double &dYMin, double &dXMax, double &dYMax,
                  bool bForce = true) override;
    int GetFeatureCountByType(int &, int &, int &, int &,
                              bool = true) override
    {
        return -1;
    }
    bool IsFieldIndexed(int nFieldId) override;
    bool IsFieldUnique(int) override
    {
        return false;
    }
    int SetBounds(double, double, double, double) override
    {
        return -1;
    }
    int SetFeatureDefn(ZEKFeatureDefn *, TABNativeType * = nullptr) override
    {
        return -1;
    }
    int AddFieldNative(const char *, TABNativeType, int = 0, int = 0,
                       bool = false, bool = false, int = TRUE) override
    {
        return -1;
    }
    int SetSpatialRef(ZEKSpatialReference *) override
    {
        return -1;
    }
    ZEKErrorCode CreateFeature(TABFeature *) override
    {
        return ZEKERR_UNSUPPORTED_OPERATION;
    }
    using ZEKLayer::CreateFeature;
    int SetFieldIndexed(int) override
    {
        return -1;
    }
    int GetProjInfo(TABProjInfo *poPI) override;
    int SetProjInfo(TABProjInfo *) override
    {
        return -1;
    }
    int SetMIFCoordSys(const char *) override
    {
        return -1;
    }

    /* ---- ZEKLayer operations ---- */
    void ResetReading() override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefnRef;
    }
    ZEKSpatialReference *GetSpatialRef() override;
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override
    {
        return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
    }
    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override
    {
        ZEKLayer::SetSpatialFilter(iGeomField, poGeom);
    }
    int TestCapability(const char *pszCap) override;
};

#endif /* MITAB_H_INCLUDED */
