/*
 * zekgeojsonstreaming.cpp: streamed reading of large FeatureCollection
 * files. A first pass runs the runtime's streaming JSON parser over the
 * file in chunks, rebuilds one feature object at a time, scans its schema
 * and drops it; the layer then reads features by parsing the file again on
 * demand, sequentially, by FID through an index of file offsets, or all at
 * once when it must become editable. The memory one feature object takes
 * is estimated and bounded by ZEK_GEOJSON_MAX_OBJ_SIZE.
 */
#include "zekgeojson.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr size_t CHUNK_SIZE = 40960;
}

/* Rebuilds feature objects from the parser's events. */
class ZEKGeoJSONReaderStreamingParser final : public QOXJSonStreamingParser
{
  public:
    ZEKGeoJSONReaderStreamingParser(ZEKGeoJSONReader &oReader,
                                    ZEKGeoJSONLayer *poLayer, bool bFirstPass,
                                    bool bStoreNativeData);
    ~ZEKGeoJSONReaderStreamingParser() override;

    void InstallScannedFields();
    /** Ownership passes to the caller. */
    json_object *TakeRootObject();
    /** Ownership passes to the caller; null when none is pending. */
    ZEKFeature *GetNextFeature();

    bool CanEasilyAppend() const
    {
        return m_bCanEasilyAppend;
    }
    bool IsTypeKnown() const
    {
        return m_bIsTypeKnown;
    }
    bool IsFeatureCollection() const
    {
        return m_bIsFeatureCollection;
    }
    uint64_t GetTotalOGRFeatureMemEstimate() const
    {
        return m_nTotalOGRFeatureMemEstimate;
    }
    bool IsStartFeature() const
    {
        return m_bStartFeature;
    }
    bool IsEndFeature() const
    {
        return m_bEndFeature;
    }
    void ResetFeatureDetectionState()
    {
        m_bStartFeature = false;
        m_bEndFeature = false;
    }

  protected:
    void String(const char *pszValue, size_t nLength) override;
    void Number(const char *pszValue, size_t nLength) override;
    void Boolean(bool bVal) override;
    void Null() override;
    void StartObject() override;
    void EndObject() override;
    void StartObjectMember(const char *pszKey, size_t nLength) override;
    void StartArray() override;
    void EndArray() override;
    void StartArrayMember() override;
    void Exception(const char *pszMessage) override;

  private:
    ZEKGeoJSONReader &m_oReader;
    ZEKGeoJSONLayer *m_poLayer;
    bool m_bFirstPass;
    int m_nDepth = 0;
    bool m_bInFeatures = false;
    bool m_bCanEasilyAppend = false;
    bool m_bInFeaturesArray = false;
    bool m_bInCoordinates = false;
    bool m_bInType = false;
    bool m_bIsTypeKnown = false;
    bool m_bIsFeatureCollection = false;
    json_object *m_poRootObj = nullptr;
    size_t m_nRootObjMemEstimate = 0;
    json_object *m_poCurObj = nullptr;
    size_t m_nCurObjMemEstimate = 0;
    uint64_t m_nTotalOGRFeatureMemEstimate = 0;
    bool m_bKeySet = false;
    std::string m_osCurKey{};
    std::vector<json_object *> m_apoCurObj{};
    std::vector<bool> m_abFirstMember{};
    bool m_bStoreNativeData;
    std::string m_osJson{};
    size_t m_nMaxObjectSize;
    std::vector<std::unique_ptr<ZEKFeature>> m_apoFeatures{};
    size_t m_nCurFeatureIdx = 0;
    bool m_bStartFeature = false;
    bool m_bEndFeature = false;
    std::map<std::string, int> m_oMapFieldNameToIdx{};
    std::vector<std::unique_ptr<ZEKFieldDefn>> m_apoFieldDefn{};
    DirectedAcyclicGraph m_dag{};

    bool ExceedMemoryLimit();
    bool InNativeScope() const
    {
        return m_bStoreNativeData && m_bInFeaturesArray && m_nDepth > 2;
    }
    void AppendObject(json_object *poNewObj);
    void OpenNested(json_object *poNewObj, const char *pszOpen,
                    size_t nEstimate);
    void CloseNested(const char *pszClose);
    void SeparateNativeMember();
    void AddStringEstimate(size_t nLength);
    void AddScalarEstimate(size_t nFeatureEstimate);
};

namespace
{
const size_t kJsonValueSize = json_c_object_sizeof();
constexpr size_t ESTIMATE_OBJECT = 696;
constexpr size_t ESTIMATE_ARRAY = 32;
constexpr size_t ESTIMATE_MEMBER = 40;
constexpr size_t ESTIMATE_ELEMENT = 8;
}  // namespace

ZEKGeoJSONReaderStreamingParser::ZEKGeoJSONReaderStreamingParser(
    ZEKGeoJSONReader &oReader, ZEKGeoJSONLayer *poLayer, bool bFirstPass,
    bool bStoreNativeData)
    : m_oReader(oReader), m_poLayer(poLayer), m_bFirstPass(bFirstPass),
      m_bStoreNativeData(bStoreNativeData)
{
    const int64_t nMB =
        QOXAtoVIntBig(QOXGetConfigOption("ZEK_GEOJSON_MAX_OBJ_SIZE", "200"));
    m_nMaxObjectSize = nMB > 0 ? static_cast<size_t>(nMB) * 1048576U : 0;
}

ZEKGeoJSONReaderStreamingParser::~ZEKGeoJSONReaderStreamingParser()
{
    if (m_poRootObj)
        json_object_put(m_poRootObj);
    if (m_poCurObj && m_poCurObj != m_poRootObj)
        json_object_put(m_poCurObj);
}

bool ZEKGeoJSONReaderStreamingParser::ExceedMemoryLimit()
{
    if (m_nCurObjMemEstimate > m_nMaxObjectSize)
    {
        if (!ExceptionOccurred())
            Exception("GeoJSON object too complex, please see the "
                      "ZEK_GEOJSON_MAX_OBJ_SIZE environment option");
        return true;
    }
    return false;
}

void ZEKGeoJSONReaderStreamingParser::AppendObject(json_object *poNewObj)
{
    json_object *poParent = m_apoCurObj.back();
    if (m_bKeySet)
    {
        json_object_object_add(poParent, m_osCurKey.c_str(), poNewObj);
        m_osCurKey.clear();
        m_bKeySet = false;
    }
    else
    {
        json_object_array_add(poParent, poNewObj);
    }
}

/* An object or array nested in the feature (or root) being built: its
 * opening goes to the native text, and it becomes the current container. */
void ZEKGeoJSONReaderStreamingParser::OpenNested(json_object *poNewObj,
                                                 const char *pszOpen,
                                                 size_t nEstimate)
{
    if (InNativeScope())
    {
        m_osJson += pszOpen;
        m_abFirstMember.push_back(true);
    }
    m_nCurObjMemEstimate += kJsonValueSize + nEstimate;
    AppendObject(poNewObj);
    m_apoCurObj.push_back(poNewObj);
}

void ZEKGeoJSONReaderStreamingParser::CloseNested(const char *pszClose)
{
    if (InNativeScope())
    {
        m_abFirstMember.pop_back();
        m_osJson += pszClose;
    }
    m_apoCurObj.pop_back();
}

/* Every member or element of the native text but the first of its container
 * is preceded by a comma. */
void ZEKGeoJSONReaderStreamingParser::SeparateNativeMember()
{
    if (!m_abFirstMember.back())
        m_osJson += ",";
    m_abFirstMember.back() = false;
}

void ZEKGeoJSONReaderStreamingParser::AddStringEstimate(size_t nLength)
{
    if (!m_bFirstPass)
        return;
    m_nCurObjMemEstimate += nLength + kJsonValueSize + 8;
    if (m_bInFeaturesArray)
        m_nTotalOGRFeatureMemEstimate += nLength + 16;
}

/* A number or boolean: what it costs as a JSON value, and as a feature
 * field when it is part of one. Counted in the first pass only. */
void ZEKGeoJSONReaderStreamingParser::AddScalarEstimate(
    size_t nFeatureEstimate)
{
    if (!m_bFirstPass)
        return;
    m_nCurObjMemEstimate += kJsonValueSize;
    if (m_bInFeaturesArray)
        m_nTotalOGRFeatureMemEstimate += nFeatureEstimate;
}

void ZEKGeoJSONReaderStreamingParser::StartObject()
{
    if (ExceedMemoryLimit())
        return;
    if (m_bInFeaturesArray && m_nDepth == 2)
    {
        m_poCurObj = json_object_new_object();
        m_apoCurObj.assign(1, m_poCurObj);
        if (m_bStoreNativeData)
        {
            m_osJson = "{";
            m_abFirstMember.assign(1, true);
        }
        m_bStartFeature = true;
    }
    else if (m_poCurObj)
    {
        OpenNested(json_object_new_object(), "{", ESTIMATE_OBJECT);
    }
    else if (m_bFirstPass && m_nDepth == 0)
    {
        m_poRootObj = json_object_new_object();
        m_apoCurObj.assign(1, m_poRootObj);
        m_poCurObj = m_poRootObj;
    }
    m_nDepth++;
}

void ZEKGeoJSONReaderStreamingParser::EndObject()
{
    if (ExceedMemoryLimit())
        return;
    m_nDepth--;
    if (m_bInFeaturesArray && m_nDepth == 2 && m_poCurObj)
    {
        if (m_bStoreNativeData)
        {
            m_abFirstMember.pop_back();
            m_osJson += "}";
            m_nTotalOGRFeatureMemEstimate += m_osJson.size() + 24;
        }
        if (m_bFirstPass)
        {
            json_object *poType = QOX_json_object_object_get(m_poCurObj, "type");
            if (poType && json_object_get_type(poType) == json_type_string &&
                strcmp(json_object_get_string(poType), "Feature") == 0)
            {
                m_oReader.GenerateFeatureDefn(m_oMapFieldNameToIdx,
                                              m_apoFieldDefn, m_dag,
                                              m_poLayer, m_poCurObj);
                m_poLayer->SetTotalFeatureCount(
                    m_poLayer->GetTotalFeatureCount() + 1);
            }
        }
        else
        {
            ZEKFeature *poFeature = m_oReader.ReadFeature(
                m_poLayer, m_poCurObj,
                m_bStoreNativeData ? m_osJson.c_str() : nullptr);
            if (poFeature)
                m_apoFeatures.emplace_back(poFeature);
        }
        json_object_put(m_poCurObj);
        m_poCurObj = nullptr;
        m_apoCurObj.clear();
        m_abFirstMember.clear();
        m_nTotalOGRFeatureMemEstimate += 80;
        m_nCurObjMemEstimate = 0;
        m_bInCoordinates = false;
        m_osJson.clear();
        m_bEndFeature = true;
    }
    else if (m_poCurObj)
    {
        CloseNested("}");
    }
    else if (m_nDepth == 1)
    {
        m_bInFeatures = false;
    }
}

void ZEKGeoJSONReaderStreamingParser::StartObjectMember(const char *pszKey,
                                                         size_t nLength)
{
    if (ExceedMemoryLimit())
        return;
    const std::string osKey(pszKey, nLength);
    if (m_nDepth == 1)
    {
        m_bInFeatures = osKey == "features";
        m_bCanEasilyAppend = m_bInFeatures;
        m_bInType = osKey == "type";
        if (m_bInType || m_bInFeatures)
        {
            m_nRootObjMemEstimate = m_nCurObjMemEstimate;
            m_poCurObj = nullptr;
            m_apoCurObj.clear();
        }
        else if (m_poRootObj)
        {
            m_poCurObj = m_poRootObj;
            m_apoCurObj.assign(1, m_poCurObj);
            m_nCurObjMemEstimate = m_nRootObjMemEstimate;
        }
    }
    else if (m_nDepth == 3 && m_bInFeaturesArray)
    {
        m_bInCoordinates = osKey == "coordinates" || osKey == "geometries";
    }

    if (m_poCurObj)
    {
        if (InNativeScope())
        {
            SeparateNativeMember();
            m_osJson += GetSerializedString(osKey.c_str()) + ":";
        }
        m_nCurObjMemEstimate += ESTIMATE_MEMBER;
        m_osCurKey = osKey;
        m_bKeySet = true;
    }
}

void ZEKGeoJSONReaderStreamingParser::StartArray()
{
    if (ExceedMemoryLimit())
        return;
    if (m_nDepth == 1 && m_bInFeatures)
    {
        m_bInFeaturesArray = true;
    }
    else if (m_poCurObj)
    {
        OpenNested(json_object_new_array(), "[", ESTIMATE_ARRAY);
    }
    m_nDepth++;
}

void ZEKGeoJSONReaderStreamingParser::EndArray()
{
    if (ExceedMemoryLimit())
        return;
    m_nDepth--;
    if (m_nDepth == 1 && m_bInFeaturesArray)
    {
        m_bInFeaturesArray = false;
    }
    else if (m_poCurObj)
    {
        CloseNested("]");
    }
}

void ZEKGeoJSONReaderStreamingParser::StartArrayMember()
{
    if (m_poCurObj)
    {
        m_nCurObjMemEstimate += ESTIMATE_ELEMENT;
        if (InNativeScope())
            SeparateNativeMember();
    }
}

void ZEKGeoJSONReaderStreamingParser::String(const char *pszValue,
                                             size_t nLength)
{
    if (ExceedMemoryLimit())
        return;
    if (m_nDepth == 1 && m_bInType)
    {
        m_bIsTypeKnown = true;
        m_bIsFeatureCollection =
            std::string(pszValue, nLength) == "FeatureCollection";
    }
    else if (m_poCurObj)
    {
        AddStringEstimate(nLength);
        if (InNativeScope())
            m_osJson += GetSerializedString(std::string(pszValue, nLength).c_str());
        AppendObject(json_object_new_string_len(pszValue,
                                                static_cast<int>(nLength)));
    }
}

void ZEKGeoJSONReaderStreamingParser::Number(const char *pszValue,
                                             size_t nLength)
{
    if (ExceedMemoryLimit())
        return;
    if (!m_poCurObj)
        return;
    AddScalarEstimate(m_bInCoordinates ? 8 : 16);
    if (InNativeScope())
        m_osJson.append(pszValue, nLength);

    const std::string osText(pszValue, nLength);
    json_object *poVal = nullptr;
    if (QOXGetValueType(osText.c_str()) == QOX_VT_REAL)
        poVal = json_object_new_double(QOXAtof(osText.c_str()));
    else if (nLength == 8 && EQUAL(osText.c_str(), "Infinity"))
        poVal = json_object_new_double(std::numeric_limits<double>::infinity());
    else if (nLength == 9 && EQUAL(osText.c_str(), "-Infinity"))
        poVal = json_object_new_double(-std::numeric_limits<double>::infinity());
    else if (nLength == 3 && EQUAL(osText.c_str(), "NaN"))
        poVal = json_object_new_double(std::numeric_limits<double>::quiet_NaN());
    else
        poVal = json_object_new_int64(QOXAtoVIntBig(osText.c_str()));
    AppendObject(poVal);
}

void ZEKGeoJSONReaderStreamingParser::Boolean(bool bVal)
{
    if (ExceedMemoryLimit())
        return;
    if (!m_poCurObj)
        return;
    AddScalarEstimate(16);
    if (InNativeScope())
        m_osJson += bVal ? "true" : "false";
    AppendObject(json_object_new_boolean(bVal));
}

void ZEKGeoJSONReaderStreamingParser::Null()
{
    if (ExceedMemoryLimit())
        return;
    if (!m_poCurObj)
        return;
    if (InNativeScope())
        m_osJson += "null";
    m_nCurObjMemEstimate += kJsonValueSize;
    AppendObject(nullptr);
}

void ZEKGeoJSONReaderStreamingParser::Exception(const char *pszMessage)
{
    QOXError(QE_Failure, QOXE_Generic, "%s", pszMessage);
}

void ZEKGeoJSONReaderStreamingParser::InstallScannedFields()
{
    ZEKFeatureDefn *poDefn = m_poLayer->GetLayerDefn();
    for (int nIdx : m_dag.getTopologicalOrdering())
        poDefn->AddFieldDefn(m_apoFieldDefn[nIdx].get());
    m_dag = DirectedAcyclicGraph();
    m_oMapFieldNameToIdx.clear();
    m_apoFieldDefn.clear();
}

json_object *ZEKGeoJSONReaderStreamingParser::TakeRootObject()
{
    json_object *poRet = m_poRootObj;
    if (m_poCurObj == m_poRootObj)
    {
        m_poCurObj = nullptr;
        m_apoCurObj.clear();
    }
    m_poRootObj = nullptr;
    return poRet;
}

ZEKFeature *ZEKGeoJSONReaderStreamingParser::GetNextFeature()
{
    if (m_nCurFeatureIdx < m_apoFeatures.size())
        return m_apoFeatures[m_nCurFeatureIdx++].release();
    m_nCurFeatureIdx = 0;
    m_apoFeatures.clear();
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      ZEKGeoJSONReader: lifetime and streamed reading                     */
/* ------------------------------------------------------------------------ */

ZEKGeoJSONReader::ZEKGeoJSONReader() = default;

ZEKGeoJSONReader::~ZEKGeoJSONReader()
{
    if (poGJObject_ != nullptr)
        json_object_put(poGJObject_);
    if (fp_ != nullptr)
        VUQFCloseL(fp_);
}

size_t ZEKGeoJSONReader::SkipChunkPrefix(size_t nRead)
{
    size_t nSkip = 0;
    const unsigned char *pabyBuffer =
        reinterpret_cast<const unsigned char *>(abyBuffer_.data());
    if (nRead >= 3 && pabyBuffer[0] == 0xEF && pabyBuffer[1] == 0xBB &&
        pabyBuffer[2] == 0xBF)
    {
        QOXDebug("GeoJSON", "Skip UTF-8 BOM");
        nSkip = 3;
    }
    for (const char *pszPrefix : {"loadGeoJSON(", "jsonp("})
    {
        const size_t nLen = strlen(pszPrefix);
        if (nRead >= nLen + nSkip &&
            memcmp(abyBuffer_.data() + nSkip, pszPrefix, nLen) == 0)
        {
            bJSonPLikeWrapper_ = true;
            return nSkip + nLen;
        }
    }
    return nSkip;
}

bool ZEKGeoJSONReader::ReadChunk(QOXJSonStreamingParser &oParser, bool &bFinal,
                                 size_t *pnSkip, size_t *pnRead, bool bParse)
{
    size_t nRead = VUQFReadL(abyBuffer_.data(), 1, nBufferSize_, fp_);
    bFinal = nRead < nBufferSize_;
    size_t nSkip = 0;
    if (bFirstSeg_)
    {
        bFirstSeg_ = false;
        nSkip = SkipChunkPrefix(nRead);
    }
    if (bFinal && bJSonPLikeWrapper_ && nRead > nSkip)
        nRead--;
    if (pnSkip)
        *pnSkip = nSkip;
    if (pnRead)
        *pnRead = nRead;
    if (!bParse)
        return true;
    return oParser.Parse(abyBuffer_.data() + nSkip, nRead - nSkip, bFinal) &&
           !oParser.ExceptionOccurred();
}

bool ZEKGeoJSONReader::FirstPassReadLayer(ZEKGeoJSONDataSource *poDS,
                                          VUQLFILE *fp,
                                          bool &bTryStandardReading)
{
    bTryStandardReading = false;
    VUQFSeekL(fp, 0, SEEK_SET);
    fp_ = fp;
    bFirstSeg_ = true;
    bJSonPLikeWrapper_ = false;

    const char *pszDesc = poDS->GetDescription();
    std::string osName = QOXGetBasename(
        STARTS_WITH_CI(pszDesc, "GeoJSON:") ? pszDesc + strlen("GeoJSON:")
                                            : pszDesc);
    auto poLayer = std::make_unique<ZEKGeoJSONLayer>(osName.c_str(), nullptr,
                                                     wkbUnknown, poDS, this);
    /* The layer must not destroy this reader on a failed pass. */
    struct ReaderDetacher
    {
        std::unique_ptr<ZEKGeoJSONLayer> &poLayerRef;
        ~ReaderDetacher()
        {
            if (poLayerRef)
                poLayerRef->DetachReader();
        }
    } oDetacher{poLayer};

    ZEKGeoJSONReaderStreamingParser oParser(*this, poLayer.get(), true,
                                            bStoreNativeData_);

    uint64_t nFileSize = 0;
    if (STARTS_WITH(pszDesc, "/vuqmem/") || !STARTS_WITH(pszDesc, "/vuq"))
    {
        VUQStatRecord sStat;
        if (VUQStatL(pszDesc, &sStat) == 0)
            nFileSize = static_cast<uint64_t>(sStat.st_size);
    }

    nBufferSize_ = CHUNK_SIZE;
    abyBuffer_.resize(nBufferSize_);
    const int64_t nMaxBytes = QOXAtoVIntBig(
        QOXGetConfigOption("ZEK_GEOJSON_MAX_BYTES_FIRST_PASS", "0"));
    const int64_t nMaxFeatures = QOXAtoVIntBig(
        QOXGetConfigOption("ZEK_GEOJSON_MAX_FEATURES_FIRST_PASS", "0"));

    bool bEarlyExit = false;
    uint64_t nBytesRead = 0;
    for (int64_t nIter = 1;; ++nIter)
    {
        if (nMaxBytes > 0 &&
            static_cast<uint64_t>(nIter) * CHUNK_SIZE >=
                static_cast<uint64_t>(nMaxBytes))
        {
            QOXDebug("GeoJSON", "First pass: early exit since above "
                                "ZEK_GEOJSON_MAX_BYTES_FIRST_PASS");
            bEarlyExit = true;
            break;
        }
        bool bFinal = false;
        size_t nRead = 0;
        if (!ReadChunk(oParser, bFinal, nullptr, &nRead))
        {
            fp_ = nullptr;
            return false;
        }
        nBytesRead += nRead;
        if (bFinal || (nIter % 100) == 0)
        {
            if (nFileSize != 0)
                QOXDebug("GeoJSON", "First pass: %.2f %%",
                         100.0 * static_cast<double>(VUQFTellL(fp)) /
                             static_cast<double>(nFileSize));
            else if (bFinal)
                QOXDebug("GeoJSON", "First pass: 100.00 %%");
            else
                QOXDebug("GeoJSON", "First pass: %llu bytes read",
                         static_cast<unsigned long long>(nBytesRead));
        }
        if (nMaxFeatures > 0 && poLayer->GetTotalFeatureCount() >= nMaxFeatures)
        {
            QOXDebug("GeoJSON", "First pass: early exit since above "
                                "ZEK_GEOJSON_MAX_FEATURES_FIRST_PASS");
            bEarlyExit = true;
            break;
        }
        if (bFinal ||
            (oParser.IsTypeKnown() && !oParser.IsFeatureCollection()))
            break;
    }

    if (!bEarlyExit &&
        (!oParser.IsTypeKnown() || !oParser.IsFeatureCollection()))
    {
        const int64_t nRAM = QOXGetUsablePhysicalRAM();
        bTryStandardReading = nFileSize == 0 || nRAM == 0 ||
                              nFileSize * 20 < static_cast<uint64_t>(nRAM);
        fp_ = nullptr;
        return false;
    }

    oParser.InstallScannedFields();
    std::string osFIDColumn;
    FinalizeFIDColumn(poLayer.get(), osFIDColumn);
    if (!osFIDColumn.empty())
        poLayer->SetFIDColumnName(osFIDColumn.c_str());

    bCanEasilyAppend_ = oParser.CanEasilyAppend();
    nTotalFeatureCount_ = bEarlyExit ? -1 : poLayer->GetTotalFeatureCount();
    poLayer->SetTotalFeatureCount(nTotalFeatureCount_);
    nTotalOGRFeatureMemEstimate_ = oParser.GetTotalOGRFeatureMemEstimate();

    json_object *poRootObj = oParser.TakeRootObject();
    ZEKSpatialReference *poSRS = nullptr;
    if (poRootObj)
    {
        bFCHasBBOX_ = QOX_json_object_object_get(poRootObj, "bbox") != nullptr;
        json_object *poName = QOX_json_object_object_get(poRootObj, "name");
        if (poName && json_object_get_type(poName) == json_type_string)
        {
            poLayer->GetLayerDefn()->SetName(json_object_get_string(poName));
            poLayer->SetDescription(json_object_get_string(poName));
        }
        json_object *poDescription =
            QOX_json_object_object_get(poRootObj, "description");
        if (poDescription &&
            json_object_get_type(poDescription) == json_type_string)
            poLayer->SetMetadataItem("DESCRIPTION",
                                     json_object_get_string(poDescription));
        poSRS = ZEKGeoJSONReadCRS(poRootObj);
    }
    const ZEKwkbGeometryType eGeomType = poLayer->GetLayerDefn()->GetGeomType();
    if (eGeomType != wkbNone && poSRS == nullptr)
    {
        poSRS = new ZEKSpatialReference();
        ZEKGeoJSONFillDefaultSRS(poSRS, eGeomType);
    }
    QOXErrorReset();
    if (eGeomType != wkbNone && poSRS != nullptr)
        poLayer->GetLayerDefn()->GetGeomFieldDefn(0)->SetSpatialRef(poSRS);
    if (poSRS)
        poSRS->Release();

    if (bStoreNativeData_ && poRootObj)
    {
        const std::string osNative =
            std::string("NATIVE_DATA=") + json_object_to_json_string(poRootObj);
        const char *apszMD[] = {osNative.c_str(),
                                "NATIVE_MEDIA_TYPE=application/vnd.geo+json",
                                nullptr};
        poLayer->SetMetadata(apszMD, "NATIVE_DATA");
    }
    if (poGJObject_)
        json_object_put(poGJObject_);
    poGJObject_ = poRootObj;

    /* Success: the layer keeps this reader, the reader keeps the file. */
    ZEKGeoJSONLayer *poRawLayer = poLayer.release();
    poDS->AttachLayer(poRawLayer);
    return true;
}

ZEKFeature *ZEKGeoJSONReader::GetNextFeature(ZEKGeoJSONLayer *poLayer)
{
    if (!poStreamingParser_)
    {
        poStreamingParser_ = std::make_unique<ZEKGeoJSONReaderStreamingParser>(
            *this, poLayer, false, bStoreNativeData_);
        VUQFSeekL(fp_, 0, SEEK_SET);
        bFirstSeg_ = true;
        bJSonPLikeWrapper_ = false;
    }
    ZEKFeature *poFeature = poStreamingParser_->GetNextFeature();
    if (poFeature)
        return poFeature;
    while (true)
    {
        bool bFinal = false;
        if (!ReadChunk(*poStreamingParser_, bFinal))
            return nullptr;
        poFeature = poStreamingParser_->GetNextFeature();
        if (poFeature)
            return poFeature;
        if (bFinal)
            return nullptr;
    }
}

void ZEKGeoJSONReader::ResetReading()
{
    poStreamingParser_.reset();
}

ZEKFeature *ZEKGeoJSONReader::GetFeature(ZEKGeoJSONLayer *poLayer,
                                         VIntBig nFID)
{
    if (oMapFIDToOffsetSize_.empty())
    {
        QOXDebug("GeoJSON",
                 "Establishing index to features for first GetFeature() call");
        poStreamingParser_.reset();
        ZEKGeoJSONReaderStreamingParser oParser(*this, poLayer, false,
                                                bStoreNativeData_);
        VUQFSeekL(fp_, 0, SEEK_SET);
        bFirstSeg_ = true;
        bJSonPLikeWrapper_ = false;
        VIntBig nSeqFID = 0;
        uint64_t nCurOffset = 0;
        uint64_t nFeatureStart = 0;
        while (true)
        {
            bool bFinal = false;
            size_t nSkip = 0;
            size_t nRead = 0;
            ReadChunk(oParser, bFinal, &nSkip, &nRead, false);
            for (size_t i = nSkip; i < nRead; ++i)
            {
                oParser.ResetFeatureDetectionState();
                const bool bLastByte = bFinal && i + 1 == nRead;
                if (!oParser.Parse(abyBuffer_.data() + i, 1, bLastByte) ||
                    oParser.ExceptionOccurred())
                    return nullptr;
                if (oParser.IsStartFeature())
                    nFeatureStart = nCurOffset + i;
                if (oParser.IsEndFeature())
                {
                    std::unique_ptr<ZEKFeature> poFeat(oParser.GetNextFeature());
                    if (poFeat)
                    {
                        VIntBig nThisFID = poFeat->GetFID();
                        if (nThisFID < 0)
                            nThisFID = nSeqFID++;
                        if (oMapFIDToOffsetSize_.find(nThisFID) ==
                            oMapFIDToOffsetSize_.end())
                            oMapFIDToOffsetSize_[nThisFID] = {
                                nFeatureStart,
                                nCurOffset + i - nFeatureStart + 1};
                    }
                }
            }
            /* The dropped closing parenthesis of a wrapper still counts in
             * the file offsets. */
            nCurOffset += nBufferSize_;
            if (bFinal)
                break;
        }
    }

    auto oIter = oMapFIDToOffsetSize_.find(nFID);
    if (oIter == oMapFIDToOffsetSize_.end())
        return nullptr;
    const uint64_t nOffset = oIter->second.first;
    const uint64_t nSize = oIter->second.second;
    if (nSize > 1000000000U)
        return nullptr;
    VUQFSeekL(fp_, nOffset, SEEK_SET);
    std::string osText;
    try
    {
        osText.resize(static_cast<size_t>(nSize));
    }
    catch (const std::exception &)
    {
        return nullptr;
    }
    if (VUQFReadL(&osText[0], 1, osText.size(), fp_) != osText.size())
        return nullptr;
    json_object *poObj = nullptr;
    if (!ZEKJSonParse(osText.c_str(), &poObj, true))
        return nullptr;
    ZEKFeature *poFeature = ReadFeature(poLayer, poObj, osText.c_str());
    json_object_put(poObj);
    if (poFeature)
        poFeature->SetFID(nFID);
    return poFeature;
}

bool ZEKGeoJSONReader::IngestAll(ZEKGeoJSONLayer *poLayer)
{
    const uint64_t nRAM =
        static_cast<uint64_t>(std::max<int64_t>(0, QOXGetUsablePhysicalRAM())) /
        3 * 4;
    if (nRAM != 0 && nRAM < nTotalOGRFeatureMemEstimate_)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Not enough memory to ingest all the layer: %llu available, "
                 "%llu needed",
                 static_cast<unsigned long long>(nRAM),
                 static_cast<unsigned long long>(nTotalOGRFeatureMemEstimate_));
        return false;
    }
    QOXDebug("GeoJSON", "Total memory estimated for ingestion: %llu bytes",
             static_cast<unsigned long long>(nTotalOGRFeatureMemEstimate_));
    poStreamingParser_.reset();
    VIntBig nCount = 0;
    while (ZEKFeature *poFeature = GetNextFeature(poLayer))
    {
        std::unique_ptr<ZEKFeature> poHolder(poFeature);
        poLayer->StoreReadFeature(poFeature);
        ++nCount;
        if (nTotalFeatureCount_ > 0 &&
            (nCount % 10000 == 0 || nCount == nTotalFeatureCount_))
            QOXDebug("GeoJSON", "Ingestion at %.02f %%",
                     100.0 * static_cast<double>(nCount) /
                         static_cast<double>(nTotalFeatureCount_));
    }
    return true;
}
