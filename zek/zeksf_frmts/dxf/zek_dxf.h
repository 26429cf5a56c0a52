/*
 * zek_dxf.h: the reading side of the "DXF" vector driver: the group-code
 * reader, the data source that opens a drawing (header, tables, encoding),
 * the DXF feature with its style and coordinate-system data, the AutoCAD
 * text and colour services, bulge polylines, rational B-splines, the OCS
 * transformer and the layer that collects block definitions while writing.
 */
#ifndef ZEK_DXF_H_INCLUDED
#define ZEK_DXF_H_INCLUDED

#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_priv.h"
#include "zek_feature.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ZEKDXFDataSource;
class ZEKDXFWriterDS;

/* ------------------------------------------------------------------------ */
/*      Group-code reader                                                   */
/* ------------------------------------------------------------------------ */

/** Reads the code/value pairs of an ASCII DXF file through a small sliding
 * window, with one pair of push-back. The file is not owned. */
class ZEKDXFGroupCodeReader
{
    VUQLFILE *fp = nullptr;
    int iSrcBufferOffset = 0;     // next unread byte in the window
    int nSrcBufferBytes = 0;      // valid bytes in the window
    int iSrcBufferFileOffset = 0; // file offset of the window's first byte
    char achSrcBuffer[1025] = {};
    int nLastValueSize = 0; // 0: the last pair cannot be pushed back
    int nLineNumber = 0;

    void LoadDiskChunk();
    void SkipLineEnd();

  public:
    ZEKDXFGroupCodeReader() = default;
    ZEKDXFGroupCodeReader(const ZEKDXFGroupCodeReader &) = delete;
    ZEKDXFGroupCodeReader &operator=(const ZEKDXFGroupCodeReader &) = delete;

    void Attach(VUQLFILE *fpIn)
    {
        fp = fpIn;
    }
    /** The group code, or -1 at the end of the data or on a failure
     * already reported; comment pairs (999) are skipped. The buffer always
     * receives a terminated text of at most nValueBufferSize - 1 bytes. */
    int ReadValue(char *pszValueBuffer, int nValueBufferSize = 81);
    /** As ReadValue, comments included. */
    int ReadRawValue(char *pszValueBuffer, int nValueBufferSize = 81);
    void UnreadValue();
    /** The result of the seek (0 on success). */
    int Reposition(int nOffset, int nLine = 0);
    int GetFilePosition() const
    {
        return iSrcBufferFileOffset + iSrcBufferOffset;
    }
    int GetLineNumber() const
    {
        return nLineNumber;
    }
};

/* ------------------------------------------------------------------------ */
/*      AutoCAD text, label, dimension-style and colour services            */
/* ------------------------------------------------------------------------ */

/** The text recoded from pszEncoding to UTF-8 with its control and escape
 * codes replaced (the MTEXT formatting codes too when bIsMText). */
QOXString DXFUnescapeText(const char *pszText, const char *pszEncoding,
                          bool bIsMText);
/** Rescales and rotates a single "LABEL(...)" style string in place. */
void DXFAdjustLabelStyle(double dfAngle, double dfXScale, double dfYScale,
                         ZEKFeature *poFeature);
/** The dimension-style group codes the driver understands, ended by 0;
 * owned by the library. */
const int *DXFKnownDimStyleCodes();
/** Owned by the library; null for an unknown code. */
const char *DXFDimStylePropertyName(int nCode);
/** Owned by the library; "0" for an unknown code. */
const char *DXFDimStylePropertyDefault(int nCode);
/** 256 consecutive red, green, blue byte triples; owned by the library. */
const unsigned char *DXFGetACIColorTable();

/* ------------------------------------------------------------------------ */
/*      Rational B-splines (every array is addressed from index 1)          */
/* ------------------------------------------------------------------------ */

void BSplineBasis(int nOrder, double t, int nCtrl, const double *knot,
                  double *basis);
void RationalBSplineBasis(int nOrder, double t, int nCtrl,
                          const double *knot, const double *weight,
                          double *rbasis);
/** With bGenerateKnots, knot receives an open uniform knot vector of
 * nCtrl + nOrder values first. */
void EvaluateRationalBSpline(int nCtrl, int nOrder, int nOutputPoints,
                             const double *ctrl, const double *weight,
                             bool bGenerateKnots, double *knot, double *out);

/* ------------------------------------------------------------------------ */
/*      Bulge polylines                                                     */
/* ------------------------------------------------------------------------ */

struct DXFBulgeVertex
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double bulge = 0.0;
};

class DXFBulgePolyline
{
    void EmitArcSegment(const DXFBulgeVertex &oStart,
                        const DXFBulgeVertex &oEnd, double dfRadius,
                        double dfLen, double dfBulge, double dfElevation,
                        ZEKLineString *poLS);
    void EmitLineSegment(const DXFBulgeVertex &oStart,
                         const DXFBulgeVertex &oEnd, ZEKLineString *poLS);

  public:
    std::vector<DXFBulgeVertex> aoVertices{};
    bool bStarted = false;
    bool bClosed = false;
    int nDimension = 2;
    bool bUseMaxGap = false;

    void AddVertex(double x, double y, double z, double bulge)
    {
        aoVertices.push_back(DXFBulgeVertex{x, y, z, bulge});
    }
    void SetCoordinateDimension(int n)
    {
        nDimension = n;
    }
    void SetUseMaxGap(bool b)
    {
        bUseMaxGap = b;
    }
    bool IsEmpty() const
    {
        return aoVertices.empty();
    }
    void Close();
    /** A point for a single vertex, else a line string; ownership passes
     * to the caller. Not for an empty polyline. */
    ZEKGeometry *Tessellate();
};

/* ------------------------------------------------------------------------ */
/*      Object coordinate system                                            */
/* ------------------------------------------------------------------------ */

struct DXFTriple
{
    double dfX = 0.0;
    double dfY = 0.0;
    double dfZ = 0.0;
};

/** An affine transformation: the 3 x 3 linear part column by column, then
 * the translation. */
struct DXFAffineMatrix
{
    double adfMatrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double adfTranslation[3] = {0, 0, 0};
};

/** Divides a 3-vector by its length in place; a zero vector is left as is. */
void NormalizeVector3(double adfV[3]);

/** Object coordinates to world coordinates by the arbitrary axis rule
 * (world to object coordinates through TransformToOCS when built with the
 * inverse flag). */
class ZEKDXFOCSTransformer final : public ZEKCoordinateTransformation
{
    double adfN[3] = {0, 0, 1};
    double adfAX[3] = {1, 0, 0};
    double adfAY[3] = {0, 1, 0};
    double dfDeterminant = 0.0;
    double aadfInverse[4][4] = {};

  public:
    /** Scales the caller's normal to unit length in place. */
    explicit ZEKDXFOCSTransformer(double adfNIn[3], bool bInverse = false);

    const ZEKSpatialReference *GetSourceCS() const override
    {
        return nullptr;
    }
    const ZEKSpatialReference *GetTargetCS() const override
    {
        return nullptr;
    }
    using ZEKCoordinateTransformation::Transform;
    int Transform(int nCount, double *x, double *y, double *z, double *t,
                  int *pabSuccess) override;
    int TransformToOCS(int nCount, double *x, double *y, double *z);
    ZEKCoordinateTransformation *Clone() const override
    {
        return new ZEKDXFOCSTransformer(*this);
    }
    ZEKCoordinateTransformation *GetInverse() const override
    {
        return nullptr;
    }
    /** Replaces each triple of the matrix by M times it. */
    void ApplyToAffineMatrix(DXFAffineMatrix *poMatrix) const;
};

/* ------------------------------------------------------------------------ */
/*      DXF feature                                                         */
/* ------------------------------------------------------------------------ */

class ZEKDXFFeature final : public ZEKFeature
{
  public:
    explicit ZEKDXFFeature(ZEKFeatureDefn *poDefn);
    ~ZEKDXFFeature() override;

    ZEKDXFFeature(const ZEKDXFFeature &) = delete;
    ZEKDXFFeature &operator=(const ZEKDXFFeature &) = delete;

    DXFTriple oOCSNormal{0.0, 0.0, 1.0};
    std::map<QOXString, QOXString> oStyleProps{};
    bool bBlockReference = false;
    QOXString osInsertBlockName{};
    double dfInsertAngle = 0.0;
    DXFTriple oInsertScale{1.0, 1.0, 1.0};
    DXFTriple oInsertOCSPoint{};
    std::unique_ptr<DXFAffineMatrix> poSolidTransform{};
    QOXString osAttribTag{};

    /** A full copy, owned by the caller; null when the base copy fails. */
    ZEKDXFFeature *CloneWithDXFData();
    /** Object to world coordinates, in place; null is left alone. */
    void ApplyOCS(ZEKGeometry *poGeometry) const;
    void ApplyOCS(DXFAffineMatrix *poMatrix) const;
    /** "#rrggbb", with "00" appended for a hidden entity. */
    QOXString ResolveColor(ZEKDXFDataSource *poDS,
                           ZEKDXFFeature *poBlockFeature = nullptr);
};

/* ------------------------------------------------------------------------ */
/*      Data source                                                         */
/* ------------------------------------------------------------------------ */

/** The features of one block definition. */
struct DXFBlockDefinition
{
    std::vector<std::unique_ptr<ZEKDXFFeature>> apoFeatures{};
};

typedef std::map<QOXString, QOXString> DXFPropertyMap;

class ZEKDXFDataSource final : public ZEKDataSource
{
  public:
    VUQLFILE *fpDXF = nullptr;
    QOXString osFileName{};
    std::vector<std::unique_ptr<ZEKLayer>> apoLayerList{};

    unsigned int nEntitiesOffset = 0;
    int nEntitiesLine = 0;

    std::map<QOXString, DXFBlockDefinition> oBlockDefinitions{};
    std::map<QOXString, QOXString> oBlockRecordNames{};
    std::map<QOXString, QOXString> oHeaderVars{};
    QOXString osEncoding{};
    std::map<QOXString, DXFPropertyMap> oLayerProps{};
    std::map<QOXString, DXFPropertyMap> oTextStyleProps{};
    std::map<QOXString, QOXString> oTextStyleNameByHandle{};
    std::map<QOXString, DXFPropertyMap> oDimStyleProps{};
    std::map<QOXString, std::vector<double>> oLineTypePatterns{};

    bool bInlineBlocks = false;
    bool bMergeBlockGeometries = false;
    bool bTranslateEscapes = false;
    bool bIncludeRawCodeValues = false;
    bool b3DExtensibleMode = false;

    bool bAcDsDataLoaded = false;
    std::map<QOXString, std::vector<unsigned char>> oAcDsEntityData{};

    ZEKDXFGroupCodeReader oReader{};
    std::vector<QOXString> aosBlockInsertStack{};

  private:
    bool LoadHeaderVariables();
    bool LoadTablesSection();
    bool LoadLayerRecord();
    bool LoadLineTypeRecord();
    bool LoadTextStyleRecord();
    bool LoadDimStyleRecord();
    /** Recoded from osEncoding to UTF-8. */
    QOXString Recoded(const char *pszText) const;

  public:
    ZEKDXFDataSource() = default;
    ~ZEKDXFDataSource() override;

    ZEKDXFDataSource(const ZEKDXFDataSource &) = delete;
    ZEKDXFDataSource &operator=(const ZEKDXFDataSource &) = delete;

    int GetLayerCount() override
    {
        return static_cast<int>(apoLayerList.size());
    }
    /** Owned by the data source; null out of range. */
    ZEKLayer *GetLayer(int iLayer) override;
    int TestCapability(const char *) override
    {
        return FALSE;
    }
    /** Owned by the data source. */
    const char *GetName() override
    {
        return osFileName.c_str();
    }

    bool Open(const char *pszFilename, bool bHeaderOnly = false);

    /** Reads the BLOCKS section up to and including its ENDSEC. */
    bool LoadBlocksSection();

    /** "%s, %d: error at line %d of %s" with the reader's line number. */
    void ReportReadError(const char *pszSrcFile, int nSrcLine) const;

    /** Owned by the data source. */
    const char *GetEncoding() const
    {
        return osEncoding.c_str();
    }
    /** Owned by the data source (or the default). */
    const char *GetHeaderVariable(const char *pszName,
                                  const char *pszDefault = nullptr);
    /** Owned by the data source; null for a null layer name, empty text
     * for a missing layer or property. */
    const char *GetLayerProperty(const char *pszLayer,
                                 const char *pszProperty);
    std::vector<double> GetLineTypePattern(const char *pszLineType) const;
    /** Owned by the data source (or the default). */
    const char *GetTextStyleProperty(const char *pszStyle,
                                     const char *pszProperty,
                                     const char *pszDefault);
    bool HasTextStyle(const char *pszStyle) const;
    QOXString GetTextStyleNameForHandle(const char *pszHandle) const;
    bool GetDimStyleProperties(const char *pszStyle,
                               DXFPropertyMap &oProperties) const;
    static void FillDefaultDimStyleProperties(DXFPropertyMap &oProperties);
    /** Length of the data, whose bytes are owned by the data source; 0
     * when there is none. */
    size_t GetAcDsEntityData(const char *pszEntityHandle,
                             const unsigned char **ppabyData);

    static void AddStandardDXFFields(ZEKFeatureDefn *poDefn,
                                     int nFieldModes);
};

#define DXF_READER_ERROR(poDS) (poDS)->ReportReadError(__FILE__, __LINE__)

/* Field modes of AddStandardDXFFields. */
#define ZEK_DXF_FIELD_MODE_INCLUDE_RAW_CODE_VALUES 0x1
#define ZEK_DXF_FIELD_MODE_INCLUDE_BLOCK_FIELDS 0x2
#define ZEK_DXF_FIELD_MODE_INCLUDE_3D_MODE_FIELDS 0x4

/* ------------------------------------------------------------------------ */
/*      Entities and blocks layers                                          */
/* ------------------------------------------------------------------------ */

/** The layer "entities": the features of the ENTITIES section. Reading
 * starts again where the section starts. Entities are translated by the
 * entity reader; until it is built the layer yields no feature. */
class ZEKDXFLayer final : public ZEKLayer
{
    ZEKDXFDataSource *poDS = nullptr;
    ZEKFeatureDefn *poFeatureDefn = nullptr;

  public:
    explicit ZEKDXFLayer(ZEKDXFDataSource *poDSIn);
    ~ZEKDXFLayer() override;
    ZEKDXFLayer(const ZEKDXFLayer &) = delete;
    ZEKDXFLayer &operator=(const ZEKDXFLayer &) = delete;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return poFeatureDefn;
    }
    int TestCapability(const char *) override
    {
        return FALSE;
    }
};

/** The layer "blocks": the block definitions as features. */
class ZEKDXFBlocksLayer final : public ZEKLayer
{
    ZEKFeatureDefn *poFeatureDefn = nullptr;

  public:
    explicit ZEKDXFBlocksLayer(ZEKDXFDataSource *poDSIn);
    ~ZEKDXFBlocksLayer() override;
    ZEKDXFBlocksLayer(const ZEKDXFBlocksLayer &) = delete;
    ZEKDXFBlocksLayer &operator=(const ZEKDXFBlocksLayer &) = delete;

    void ResetReading() override
    {
    }
    ZEKFeature *GetNextFeature() override
    {
        return nullptr;
    }
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return poFeatureDefn;
    }
    int TestCapability(const char *) override
    {
        return FALSE;
    }
};

/* ------------------------------------------------------------------------ */
/*      Blocks writer layer                                                 */
/* ------------------------------------------------------------------------ */

/** Collects copies of the block-defining features written to the layer
 * "blocks"; nothing is written to any file and nothing can be read back. */
class ZEKDXFBlocksWriterLayer final : public ZEKLayer
{
    ZEKFeatureDefn *poFeatureDefn = nullptr;

  protected:
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  public:
    explicit ZEKDXFBlocksWriterLayer(ZEKDXFWriterDS *poDS);
    ~ZEKDXFBlocksWriterLayer() override;
    ZEKDXFBlocksWriterLayer(const ZEKDXFBlocksWriterLayer &) = delete;
    ZEKDXFBlocksWriterLayer &operator=(const ZEKDXFBlocksWriterLayer &) =
        delete;

    /** Copies of the features written, in order; owned by the layer. */
    std::vector<ZEKFeature *> apoBlocks{};

    void ResetReading() override
    {
    }
    ZEKFeature *GetNextFeature() override
    {
        return nullptr;
    }
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return poFeatureDefn;
    }
    int TestCapability(const char *pszCap) override;
    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
    /** Owned by the layer; null when no collected feature has that
     * "Block" value (compared exactly). */
    ZEKFeature *FindBlockFeature(const char *pszBlockName);
};

#endif /* ZEK_DXF_H_INCLUDED */
