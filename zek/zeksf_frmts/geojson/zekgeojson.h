/*
 * zekgeojson.h: the GeoJSON driver, its reader, writer and sniffers.
 *
 * Reading:  the format sniffers and property typing (zekgeojsonutils.cpp),
 *           geometry objects and "crs" members (zekgeojsongeometry.cpp),
 *           the schema scan (zekgeojsonschema.cpp), feature translation and
 *           whole documents (zekgeojsonreader.cpp), streamed reading of
 *           large collections (zekgeojsonstreaming.cpp).
 * Writing:  geometries and features as json-c values (zekgeojsonwriter.cpp)
 *           and the streaming write layer (zekgeojsonwritelayer.cpp).
 * Dataset:  ZEKGeoJSONDataSource and ZEKGeoJSONLayer
 *           (zekgeojsondatasource.cpp, zekgeojsonlayer.cpp), the driver and
 *           the feature-service pager (zekgeojsondriver.cpp), and the one
 *           process-wide slot of fetched text (zekjsonfetchcache.cpp).
 *
 * JSON values are json-c's; a returned json_object* is a new reference owned
 * by the caller (json_object_put) unless said otherwise.
 */
#ifndef ZEKGEOJSON_H_INCLUDED
#define ZEKGEOJSON_H_INCLUDED

#include "zekgeojsondag.h"

#include "../mem/zek_mem.h"
#include "qox_json_double_priv.h"
#include "qox_json_streaming_parser.h"
#include "qox_vuq.h"
#include "voxa_priv.h"
#include "zek_feature.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct json_object;

/* ------------------------------------------------------------------------ */
/*      Kinds of objects and of sources                                     */
/* ------------------------------------------------------------------------ */

enum class GeoJSONObjectType
{
    Unknown = 0,
    Point = 1,
    LineString = 2,
    Polygon = 3,
    MultiPoint = 4,
    MultiLineString = 5,
    MultiPolygon = 6,
    GeometryCollection = 7,
    Feature = 8,
    FeatureCollection = 9
};

enum class GeoJSONSourceKind
{
    None = 0,
    File = 1,
    Text = 2,
    Service = 3
};

/* ------------------------------------------------------------------------ */
/*      JSON helpers and geometry reading (zekgeojsongeometry.cpp)          */
/* ------------------------------------------------------------------------ */

/** Parses the whole text; on success *ppoObj holds the value (caller-owned,
 * possibly null for the text "null"). On error, with bVerboseError, reports
 * "JSON parsing error: %s (at offset %d)"; *ppoObj is then null. */
bool QOX_DLL ZEKJSonParse(const char *pszText, json_object **ppoObj,
                          bool bVerboseError = true);
/** Member with exactly that key, owned by poObj; null when absent. */
json_object QOX_DLL *QOX_json_object_object_get(json_object *poObj,
                                                const char *pszName);
/** Value at a dot-separated path of exact keys, owned by poObj, or null. */
json_object QOX_DLL *json_ex_get_object_by_path(json_object *poObj,
                                                const char *pszPath);

/** First member whose key equals pszName ignoring ASCII case, or null. The
 * returned key and value are owned by poObj. */
struct ZEKGeoJSONMember
{
    const char *pszKey = nullptr;
    json_object *poVal = nullptr;
};
bool ZEKGeoJSONFindMemberByName(json_object *poObj, const char *pszName,
                                ZEKGeoJSONMember *psMember);
/** Value of that member (null when absent or JSON null). */
json_object *ZEKGeoJSONFindMemberValue(json_object *poObj,
                                       const char *pszName);

GeoJSONObjectType ZEKGeoJSONGetType(json_object *poObj);

/* Geometry readers: new caller-owned geometries or null. */
ZEKGeometry *ZEKGeoJSONReadGeometry(json_object *poObj,
                                    const ZEKSpatialReference *poParentSRS);
ZEKGeometry QOX_DLL *ZEKGeoJSONReadGeometry(json_object *poObj);
ZEKPoint *ZEKGeoJSONReadPoint(json_object *poObj);
ZEKMultiPoint *ZEKGeoJSONReadMultiPoint(json_object *poObj);
ZEKLineString *ZEKGeoJSONReadLineString(json_object *poObj, bool bRaw);
ZEKMultiLineString *ZEKGeoJSONReadMultiLineString(json_object *poObj);
ZEKLinearRing *ZEKGeoJSONReadLinearRing(json_object *poObj);
ZEKPolygon *ZEKGeoJSONReadPolygon(json_object *poObj, bool bRaw);
ZEKMultiPolygon *ZEKGeoJSONReadMultiPolygon(json_object *poObj);
ZEKGeometryCollection *
ZEKGeoJSONReadGeometryCollection(json_object *poObj,
                                 const ZEKSpatialReference *poSRS);
bool ZEKGeoJSONReadPosition(json_object *poObj, ZEKPoint &oPoint);
/** New reference for the caller (Release), or null. */
ZEKSpatialReference *ZEKGeoJSONReadCRS(json_object *poObj);

/* ------------------------------------------------------------------------ */
/*      Sniffers and property typing (zekgeojsonutils.cpp)                  */
/* ------------------------------------------------------------------------ */

GeoJSONSourceKind GeoJSONSniffSource(VOXAOpenInfo *poOpenInfo);
GeoJSONSourceKind GeoJSONSeqSniffSource(VOXAOpenInfo *poOpenInfo);
GeoJSONSourceKind ESRIJSONSniffSource(VOXAOpenInfo *poOpenInfo);
GeoJSONSourceKind TopoJSONSniffSource(VOXAOpenInfo *poOpenInfo);

bool GeoJSONTextMatches(const char *pszText);
bool GeoJSONSeqTextMatches(const char *pszText);
bool ESRIJSONTextMatches(const char *pszText);
bool TopoJSONTextMatches(const char *pszText);

bool SniffGeoJSONObject(const char *pszText, bool &bMayBeSequence,
                        bool &bNeedMoreBytes);
bool SniffNewlineSequence(VUQLFILE *fp, const char *pszHeader,
                          const char *pszText);
bool SniffJSONObjectStart(const char *pszText);
bool SniffTypeMember(const char *pszText, const char *pszName);
std::string CompactJSONPrefix(const char *pszText, size_t nMaxLength);
bool LooksLikeESRIJSONURL(const char *pszURL);

ZEKFieldType QOX_DLL GeoJSONPropertyToFieldType(json_object *poObject,
                                                ZEKFieldSubType &eSubType,
                                                bool bArrayAsString = false);
ZEKFieldType GeoJSONTextPropertyToFieldType(json_object *poObject);

/* ------------------------------------------------------------------------ */
/*      Writing (zekgeojsonwriter.cpp)                                      */
/* ------------------------------------------------------------------------ */

class ZEKGeoJSONWriteOptions
{
  public:
    bool bWriteBBox = false;
    bool bAntimeridianBBox = false;
    int nDecimals = -1;
    int nSignificantFigures = -1;
    bool bCounterClockwiseOuter = false;
    bool bMayPatchPositions = true;
    bool bRFC7946Members = false;
    std::string osIDField{};
    bool bForceIDType = false;
    bool bGenerateID = false;
    ZEKFieldType eIDType = ZFTString;
    bool bAllowNonFinite = false;

    void ApplyRFC7946();
    void ReadIDOptions(QSLConstList papszOptions);
};

json_object QOX_DLL *ZEKGeoJSONWriteGeometry(const ZEKGeometry *poGeometry,
                                             const ZEKGeoJSONWriteOptions &oOptions);
json_object *GeoJSONFeatureToJson(const ZEKFeature *poFeature,
                                  const ZEKGeoJSONWriteOptions &oOptions);
json_object *GeoJSONPropertiesToJson(const ZEKFeature *poFeature,
                                     bool bWriteIdAttribute,
                                     const ZEKGeoJSONWriteOptions &oOptions);
const char *GeoJSONGeometryTypeName(const ZEKGeometry *poGeometry);
json_object *NewCoordinateNumber(double dfVal,
                                 const ZEKGeoJSONWriteOptions &oOptions);
json_object *NewFloat32Number(float fVal, int nSignificantFigures);
ZEKEnvelope3D GeoJSONBBoxEnvelope(const ZEKGeometry *poGeometry,
                                  const ZEKGeoJSONWriteOptions &oOptions);


/** Writes the object through the file layer in json-c's spaced style,
 * slashes unescaped. */
void GeoJSONWriteJsonText(VUQLFILE *fp, json_object *poObj);

/* ------------------------------------------------------------------------ */
/*      Fetched-content cache (zekjsonfetchcache.cpp)                       */
/* ------------------------------------------------------------------------ */

/** Ownership of pszText passes to the cache (freed with VUQFree). */
void StoreFetchedContent(const char *pszSource, char *pszText);
/** Ownership passes to the caller (VUQFree), or null. */
char *TakeFetchedContent(const char *pszSource);
void ReleaseFetchedContent();

/* ------------------------------------------------------------------------ */
/*      Reader (zekgeojsonschema.cpp, zekgeojsonreader.cpp,                 */
/*      zekgeojsonstreaming.cpp)                                            */
/* ------------------------------------------------------------------------ */

class ZEKGeoJSONDataSource;
class ZEKGeoJSONLayer;
class ZEKGeoJSONReaderStreamingParser;

/** Appends to anCurFieldIndices the index of every field the property
 * touched, creating or widening them. */
void ZEKGeoJSONReaderAddOrUpdateField(
    std::vector<int> &anCurFieldIndices, std::map<std::string, int> &oMapFieldNameToIdx,
    std::vector<std::unique_ptr<ZEKFieldDefn>> &apoFieldDefn, const char *pszKey,
    json_object *poVal, bool bFlattenNestedAttributes, char chNestedAttributeSeparator,
    bool bArrayAsString, bool bDateAsString, std::set<int> &aoSetUndeterminedTypeFields);

void ZEKGeoJSONReaderSetField(ZEKLayer *poLayer, ZEKFeature *poFeature,
                              int nField, const char *pszAttrPrefix,
                              json_object *poVal, bool bFlattenNestedAttributes,
                              char chNestedAttributeSeparator);
void ZEKGeoJSONReaderSetNestedFields(ZEKLayer *poLayer, ZEKFeature *poFeature,
                                     const char *pszAttrPrefix,
                                     char chSeparator, json_object *poVal);

/** Fills the reference of a layer without "crs": EPSG 4979 for a type
 * with Z, else WGS 84 with latitude first; the data keep longitude first. */
void ZEKGeoJSONFillDefaultSRS(ZEKSpatialReference *poSRS,
                              ZEKwkbGeometryType eGeomType);

bool ZEKGeoJSONUpdateLayerGeomType(ZEKLayer *poLayer, bool &bFirstGeom,
                                   ZEKwkbGeometryType eGeomType,
                                   ZEKwkbGeometryType &eLayerGeomType);

class ZEKGeoJSONReader
{
    friend class ZEKGeoJSONReaderStreamingParser;

  public:
    ZEKGeoJSONReader();
    ~ZEKGeoJSONReader();
    ZEKGeoJSONReader(const ZEKGeoJSONReader &) = delete;
    ZEKGeoJSONReader &operator=(const ZEKGeoJSONReader &) = delete;

    void SetPreserveGeometryType(bool bPreserve)
    {
        bGeometryPreserve_ = bPreserve;
    }
    void SetSkipAttributes(bool bSkip)
    {
        bAttributesSkip_ = bSkip;
    }
    void SetFlattenNestedAttributes(bool bFlatten, char chSeparator)
    {
        bFlattenNestedAttributes_ = bFlatten;
        chNestedAttributeSeparator_ = chSeparator;
    }
    void SetStoreNativeData(bool bStoreNativeData)
    {
        bStoreNativeData_ = bStoreNativeData;
    }
    void SetArrayAsString(bool bArrayAsString)
    {
        bArrayAsString_ = bArrayAsString;
    }
    void SetDateAsString(bool bDateAsString)
    {
        bDateAsString_ = bDateAsString;
    }

    /* Whole documents. */
    ZEKErrorCode Parse(const char *pszText);
    void ReadLayers(ZEKGeoJSONDataSource *poDS);
    void ReadLayer(ZEKGeoJSONDataSource *poDS, const char *pszName,
                   json_object *poObj);
    json_object *GetJSonObject()
    {
        return poGJObject_;
    }

    /* Schema scan. */
    bool GenerateFeatureDefn(std::map<std::string, int> &oMapFieldNameToIdx,
                             std::vector<std::unique_ptr<ZEKFieldDefn>> &apoFieldDefn,
                             DirectedAcyclicGraph &dag, ZEKLayer *poLayer,
                             json_object *poObj);
    bool ScanDocumentSchema(ZEKGeoJSONLayer *poLayer, json_object *poObj);
    void FinalizeFIDColumn(ZEKLayer *poLayer, std::string &osFIDColumn);

    /* Translation. */
    void ReadFeatureCollection(ZEKGeoJSONLayer *poLayer, json_object *poObj);
    ZEKFeature *ReadFeature(ZEKLayer *poLayer, json_object *poObj,
                            const char *pszSerializedObj);
    ZEKGeometry *ReadGeometry(json_object *poObj,
                              const ZEKSpatialReference *poLayerSRS);

    /* Streamed reading. */
    bool FirstPassReadLayer(ZEKGeoJSONDataSource *poDS, VUQLFILE *fp,
                            bool &bTryStandardReading);
    ZEKFeature *GetNextFeature(ZEKGeoJSONLayer *poLayer);
    void ResetReading();
    ZEKFeature *GetFeature(ZEKGeoJSONLayer *poLayer, VIntBig nFID);
    bool IngestAll(ZEKGeoJSONLayer *poLayer);
    bool CanEasilyAppend() const
    {
        return bCanEasilyAppend_;
    }
    bool FCHasBBOX() const
    {
        return bFCHasBBOX_;
    }
    VUQLFILE *GetFile()
    {
        return fp_;
    }

  private:
    bool bGeometryPreserve_ = true;
    bool bAttributesSkip_ = false;
    bool bFlattenNestedAttributes_ = false;
    char chNestedAttributeSeparator_ = 0;
    bool bStoreNativeData_ = false;
    bool bArrayAsString_ = false;
    bool bDateAsString_ = false;

    std::set<int> aoSetUndeterminedTypeFields_{};
    int bFlattenGeocouchSpatiallistFormat_ = -1;
    bool bFoundGeocouchId_ = false;
    bool bFoundRev_ = false;
    bool bFoundTypeFeature_ = false;
    bool bIsGeocouchSpatiallistFormat_ = false;
    bool bFeatureLevelIdAsAttribute_ = false;
    bool bFeatureLevelIdAsFID_ = false;
    bool m_bNeedFID64 = false;
    bool m_bDetectLayerGeomType = true;
    bool m_bFirstGeometry = true;
    ZEKwkbGeometryType m_eLayerGeomType = wkbUnknown;

    json_object *poGJObject_ = nullptr;
    std::unique_ptr<ZEKGeoJSONReaderStreamingParser> poStreamingParser_{};
    bool bFirstSeg_ = false;
    bool bJSonPLikeWrapper_ = false;
    VUQLFILE *fp_ = nullptr;
    size_t nBufferSize_ = 0;
    std::vector<char> abyBuffer_{};
    bool bCanEasilyAppend_ = false;
    bool bFCHasBBOX_ = false;
    VIntBig nTotalFeatureCount_ = 0;
    uint64_t nTotalOGRFeatureMemEstimate_ = 0;
    std::map<VIntBig, std::pair<uint64_t, uint64_t>> oMapFIDToOffsetSize_{};

    size_t SkipChunkPrefix(size_t nRead);
    /** Reads and parses the next chunk; false on a parse failure.
     * bFinal tells whether it was the last one. */
    bool ReadChunk(QOXJSonStreamingParser &oParser, bool &bFinal,
                   size_t *pnSkip = nullptr, size_t *pnRead = nullptr,
                   bool bParse = true);
};

/* ------------------------------------------------------------------------ */
/*      ZEKGeoJSONLayer                                                     */
/* ------------------------------------------------------------------------ */

class ZEKGeoJSONLayer final : public ZEKMemLayer
{
  public:
    static constexpr const char *DefaultName = "ZEKGeoJSON";

    ZEKGeoJSONLayer(const char *pszName, ZEKSpatialReference *poSRS,
                    ZEKwkbGeometryType eGType, ZEKGeoJSONDataSource *poDS,
                    ZEKGeoJSONReader *poReader);
    ~ZEKGeoJSONLayer() override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeature *GetFeature(VIntBig nFID) override;
    ZEKErrorCode DeleteFeature(VIntBig nFID) override;
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    int TestCapability(const char *pszCap) override;
    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
    ZEKErrorCode DeleteField(int iField) override;
    ZEKErrorCode ReorderFields(int *panMap) override;
    ZEKErrorCode AlterFieldDefn(int iField, ZEKFieldDefn *poNewFieldDefn,
                                int nFlags) override;
    ZEKErrorCode CreateGeomField(ZEKGeomFieldDefn *poGeomField,
                                 int bApproxOK = TRUE) override;
    ZEKErrorCode SyncToDisk() override;
    const char *GetFIDColumn() override
    {
        return sFIDColumn_.c_str();
    }

    void StoreReadFeature(ZEKFeature *poFeature);
    void ResolveGeometryType();
    bool LoadAllFeatures();
    void CloseAppendedCollection();
    void SetFIDColumnName(const char *pszName)
    {
        sFIDColumn_ = pszName;
    }
    void SetTotalFeatureCount(VIntBig nCount)
    {
        nTotalFeatureCount_ = nCount;
    }
    VIntBig GetTotalFeatureCount() const
    {
        return nTotalFeatureCount_;
    }
    /** Gives the reader back to the caller without destroying it. */
    void DetachReader()
    {
        poReader_.release();
    }
    bool HasReader() const
    {
        return poReader_ != nullptr;
    }

  protected:
    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  private:
    ZEKGeoJSONDataSource *poDS_;
    std::unique_ptr<ZEKGeoJSONReader> poReader_;
    bool bHasAppendedFeatures_ = false;
    std::string sFIDColumn_{};
    bool bOriginalIdModified_ = false;
    VIntBig nTotalFeatureCount_ = 0;
    VIntBig nFeatureReadSinceReset_ = 0;
    VIntBig nNextFID_ = 0;

    bool IngestAllIfNeeded();
};

/* ------------------------------------------------------------------------ */
/*      ZEKGeoJSONWriteLayer                                                */
/* ------------------------------------------------------------------------ */

class ZEKGeoJSONWriteLayer final : public ZEKLayer
{
  public:
    ZEKGeoJSONWriteLayer(const char *pszName, ZEKwkbGeometryType eGType,
                         QSLConstList papszOptions, bool bWriteFC_BBOX,
                         ZEKCoordinateTransformation *poCT,
                         ZEKGeoJSONDataSource *poDS);
    ~ZEKGeoJSONWriteLayer() override;

    ZEKFeatureDefn *GetLayerDefn() override
    {
        return poFeatureDefn_;
    }
    ZEKSpatialReference *GetSpatialRef() override
    {
        return nullptr;
    }
    void ResetReading() override
    {
    }
    ZEKFeature *GetNextFeature() override
    {
        return nullptr;
    }
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    int TestCapability(const char *pszCap) override;
    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;

  protected:
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  private:
    ZEKGeoJSONDataSource *poDS_;
    ZEKFeatureDefn *poFeatureDefn_;
    int nOutCounter_ = 0;
    bool bWriteFC_BBOX_;
    bool bBBOX3D_ = false;
    ZEKEnvelope3D sEnvelopeLayer_{};
    int nSignificantFigures_ = -1;
    bool bRFC7946_ = false;
    std::unique_ptr<ZEKCoordinateTransformation> poCT_;
    ZEKGeometryFactory::TransformWithOptionsCache oTransformCache_{};
    ZEKGeoJSONWriteOptions oWriteOptions_{};
};

/* ------------------------------------------------------------------------ */
/*      ZEKGeoJSONDataSource                                                */
/* ------------------------------------------------------------------------ */

class ZEKGeoJSONDataSource final : public ZEKDataSource
{
  public:
    ZEKGeoJSONDataSource();
    ~ZEKGeoJSONDataSource() override;

    const char *GetName() override
    {
        return pszName_ ? pszName_ : "";
    }
    int GetLayerCount() override
    {
        return nLayers_;
    }
    ZEKLayer *GetLayer(int nLayer) override;
    int TestCapability(const char *pszCap) override;
    void FlushCache(bool bAtClosing) override;

    bool OpenSource(VOXAOpenInfo *poOpenInfo, GeoJSONSourceKind nSrcType,
                    const char *pszJSonFlavor);
    bool CreateOutput(const char *pszName, QSLConstList papszOptions);

    enum GeometryTranslation
    {
        eGeometryPreserve = 0,
        eGeometryAsCollection = 1
    };
    void SetGeometryAsCollection(GeometryTranslation eMode)
    {
        flTransGeom_ = eMode;
    }
    enum AttributesTranslation
    {
        eAttributesPreserve = 0,
        eAttributesSkip = 1
    };
    void SetAttributesSkipped(AttributesTranslation eMode)
    {
        flTransAttrs_ = eMode;
    }

    /** Ownership passes to the data source. */
    void AttachLayer(ZEKGeoJSONLayer *poLayer);

    VUQLFILE *GetOutputFile() const
    {
        return fpOut_;
    }
    bool GetFpOutputIsSeekable() const
    {
        return bFpOutputIsSeekable_;
    }
    int GetBBOXInsertLocation() const
    {
        return nBBOXInsertLocation_;
    }
    bool HasOtherPages() const
    {
        return bOtherPages_;
    }
    bool IsUpdatable() const
    {
        return bUpdatable_;
    }
    const std::string &GetJSonFlavor() const
    {
        return osJSonFlavor_;
    }
    /** The text being read (owned by the data source). */
    const char *GetText() const
    {
        return pszGeoData_;
    }

  protected:
    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eGType,
                           QSLConstList papszOptions) override;

  private:
    char *pszName_ = nullptr;
    char *pszGeoData_ = nullptr;
    size_t nGeoDataLen_ = 0;
    std::vector<std::unique_ptr<ZEKGeoJSONLayer>> apoLayers_{};
    std::vector<std::unique_ptr<ZEKGeoJSONWriteLayer>> apoWriteLayers_{};
    int nLayers_ = 0;
    VUQLFILE *fpOut_ = nullptr;
    GeometryTranslation flTransGeom_ = eGeometryPreserve;
    AttributesTranslation flTransAttrs_ = eAttributesPreserve;
    bool bOtherPages_ = false;
    bool bFpOutputIsSeekable_ = false;
    int nBBOXInsertLocation_ = 0;
    bool bUpdatable_ = false;
    std::string osJSonFlavor_{};

    void Clear();
    bool LoadLayersFromText(VOXAOpenInfo *poOpenInfo, GeoJSONSourceKind nSrcType,
                            const char *pszSource);
    bool IngestWholeFile(VOXAOpenInfo *poOpenInfo, const char *pszSource);
    bool FetchFromService(VOXAOpenInfo *poOpenInfo, const char *pszSource);
    void StripCallbackWrapper();
    void NoteTransferLimit(json_object *poObj);
    void ConfigureReader(VOXAOpenInfo *poOpenInfo, ZEKGeoJSONReader &oReader);
    void SetText(const char *pszText, size_t nLen);
};

/* ------------------------------------------------------------------------ */
/*      ESRI JSON and TopoJSON readers (zekesrijsonreader.cpp,              */
/*      zektopojsonreader.cpp)                                              */
/* ------------------------------------------------------------------------ */

class ESRIJSONDocumentReader
{
  public:
    ESRIJSONDocumentReader() = default;
    ~ESRIJSONDocumentReader();
    ESRIJSONDocumentReader(const ESRIJSONDocumentReader &) = delete;
    ESRIJSONDocumentReader &operator=(const ESRIJSONDocumentReader &) = delete;

    ZEKErrorCode Parse(const char *pszText);
    void ReadLayers(ZEKGeoJSONDataSource *poDS, GeoJSONSourceKind eSourceKind);
    /** Owned by the reader. */
    json_object *GetJSonObject()
    {
        return poGJObject_;
    }

  private:
    json_object *poGJObject_ = nullptr;
    ZEKGeoJSONLayer *poLayer_ = nullptr;

    bool BuildSchema(ZEKGeoJSONLayer *poLayer);
    ZEKFeature *ReadFeature(json_object *poObj);
};

/** New caller-owned geometry from an ESRI JSON geometry object, or null. */
ZEKGeometry *ZEKESRIJSONReadGeometry(json_object *poObj);
/** New reference for the caller (Release), or null. */
ZEKSpatialReference *ZEKESRIJSONReadSpatialReference(json_object *poObj);

class TopoJSONDocumentReader
{
  public:
    TopoJSONDocumentReader() = default;
    ~TopoJSONDocumentReader();
    TopoJSONDocumentReader(const TopoJSONDocumentReader &) = delete;
    TopoJSONDocumentReader &operator=(const TopoJSONDocumentReader &) = delete;

    ZEKErrorCode Parse(const char *pszText, bool bLooseIdentification);
    void ReadLayers(ZEKGeoJSONDataSource *poDS);

  private:
    json_object *poGJObject_ = nullptr;
};

/** The open routine shared by the JSON family's drivers. Ownership of the
 * result passes to the caller. */
VOXADataset *OpenJSONFamilySource(VOXAOpenInfo *poOpenInfo,
                                  GeoJSONSourceKind nSrcType,
                                  const char *pszJSonFlavor);

#endif /* ZEKGEOJSON_H_INCLUDED */
