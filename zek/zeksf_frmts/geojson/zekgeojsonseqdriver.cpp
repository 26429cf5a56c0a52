/*
 * zekgeojsonseqdriver.cpp: the "GeoJSONSeq" driver, GeoJSON text sequences
 * (one Feature or bare geometry per record, records separated by line feeds
 * or introduced by the byte 0x1E). Reading goes through a fixed chunk buffer:
 * a first pass builds the schema and counts the records, later passes
 * translate them one at a time. Writing appends one record per feature, in
 * WGS 84 longitude/latitude.
 */
#include "zekgeojson.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_http.h"
#include "qox_string.h"
#include "qox_vuq_error.h"
#include "voxa_frmts.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstring>

namespace
{

constexpr size_t MAX_RECORD_SIZE = 100 * 1024 * 1024;
constexpr char RS = '\x1E';

class ZEKGeoJSONSeqDataSource;

/* ------------------------------------------------------------------------ */
/*      Read layer                                                          */
/* ------------------------------------------------------------------------ */

class ZEKGeoJSONSeqLayer final : public ZEKLayer
{
  public:
    ZEKGeoJSONSeqLayer(ZEKGeoJSONSeqDataSource *poDS, const char *pszName,
                       VUQLFILE *fp);
    ~ZEKGeoJSONSeqLayer() override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return poFeatureDefn_;
    }
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    int TestCapability(const char *pszCap) override;
    const char *GetFIDColumn() override
    {
        return osFIDColumn_.c_str();
    }

    bool ScanSchema(bool bLooseIdentification);

  private:
    ZEKGeoJSONSeqDataSource *poDS_;
    ZEKFeatureDefn *poFeatureDefn_;
    VUQLFILE *fp_;
    ZEKGeoJSONReader oReader_{};
    std::string osFIDColumn_{};

    std::string osBuffer_{};
    size_t nBufferValidSize_ = 0;
    size_t nPosInBuffer_ = 0;
    std::string osFeatureBuffer_{};
    bool bIsRSSeparated_ = false;
    vuq_l_offset nFileSize_ = 0;
    VIntBig nIter_ = 0;
    VIntBig nTotalFeatures_ = 0;
    VIntBig nNextFID_ = 0;

    json_object *ReadNextObject(bool bLooseIdentification);
};

/* ------------------------------------------------------------------------ */
/*      Write layer                                                         */
/* ------------------------------------------------------------------------ */

class ZEKGeoJSONSeqWriteLayer final : public ZEKLayer
{
  public:
    ZEKGeoJSONSeqWriteLayer(ZEKGeoJSONSeqDataSource *poDS, const char *pszName,
                            QSLConstList papszOptions,
                            ZEKCoordinateTransformation *poCT);
    ~ZEKGeoJSONSeqWriteLayer() override;

    void ResetReading() override
    {
    }
    ZEKFeature *GetNextFeature() override
    {
        return nullptr;
    }
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return poFeatureDefn_;
    }
    int TestCapability(const char *pszCap) override;
    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;

  protected:
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  private:
    ZEKGeoJSONSeqDataSource *poDS_;
    ZEKFeatureDefn *poFeatureDefn_;
    std::unique_ptr<ZEKCoordinateTransformation> poCT_;
    ZEKGeometryFactory::TransformWithOptionsCache oTransformCache_{};
    ZEKGeoJSONWriteOptions oWriteOptions_{};
    bool bRS_ = false;
};

/* ------------------------------------------------------------------------ */
/*      Data source                                                         */
/* ------------------------------------------------------------------------ */

class ZEKGeoJSONSeqDataSource final : public VOXADataset
{
  public:
    ZEKGeoJSONSeqDataSource() = default;
    ~ZEKGeoJSONSeqDataSource() override;

    int GetLayerCount() override
    {
        return poLayer_ ? 1 : 0;
    }
    ZEKLayer *GetLayer(int nIndex) override
    {
        return nIndex == 0 ? poLayer_.get() : nullptr;
    }
    int TestCapability(const char *pszCap) override;

    bool OpenSource(VOXAOpenInfo *poOpenInfo, GeoJSONSourceKind nSrcType);
    bool CreateOutput(const char *pszName);

    VUQLFILE *GetOutputFile() const
    {
        return fpOut_;
    }

  protected:
    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eGType,
                           QSLConstList papszOptions) override;

  private:
    std::unique_ptr<ZEKLayer> poLayer_{};
    std::string osTmpFile_{};
    VUQLFILE *fpOut_ = nullptr;
};

/* ------------------------------------------------------------------------ */
/*      ZEKGeoJSONSeqLayer                                                  */
/* ------------------------------------------------------------------------ */

ZEKGeoJSONSeqLayer::ZEKGeoJSONSeqLayer(ZEKGeoJSONSeqDataSource *poDS,
                                       const char *pszName, VUQLFILE *fp)
    : poDS_(poDS), poFeatureDefn_(new ZEKFeatureDefn(pszName)), fp_(fp)
{
    SetDescription(poFeatureDefn_->GetName());
    poFeatureDefn_->Reference();
    auto poSRS = new ZEKSpatialReference();
    poSRS->SetWellKnownGeogCS("WGS84");
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    poFeatureDefn_->GetGeomFieldDefn(0)->SetSpatialRef(poSRS);
    poSRS->Release();
}

ZEKGeoJSONSeqLayer::~ZEKGeoJSONSeqLayer()
{
    poFeatureDefn_->Release();
    if (fp_ != nullptr)
        VUQFCloseL(fp_);
}

void ZEKGeoJSONSeqLayer::ResetReading()
{
    VUQFSeekL(fp_, 0, SEEK_SET);
    const VIntBig nChunk = QOXAtoVIntBig(
        QOXGetConfigOption("ZEK_GEOJSONSEQ_CHUNK_SIZE", "40960"));
    const size_t nBufferSize = static_cast<size_t>(
        std::min<VIntBig>(100000000, std::max<VIntBig>(1, nChunk)));
    osBuffer_.resize(nBufferSize);
    osFeatureBuffer_.clear();
    nPosInBuffer_ = nBufferSize;
    nBufferValidSize_ = nBufferSize;
    nNextFID_ = 0;
}

json_object *ZEKGeoJSONSeqLayer::ReadNextObject(bool bLooseIdentification)
{
    osFeatureBuffer_.clear();
    while (true)
    {
        if (nPosInBuffer_ >= nBufferValidSize_)
        {
            if (nBufferValidSize_ < osBuffer_.size())
                return nullptr;
            nBufferValidSize_ =
                VUQFReadL(&osBuffer_[0], 1, osBuffer_.size(), fp_);
            nPosInBuffer_ = 0;
            if (VUQFTellL(fp_) == nBufferValidSize_ && nBufferValidSize_ > 0)
            {
                bIsRSSeparated_ = osBuffer_[0] == RS;
                if (bIsRSSeparated_)
                    nPosInBuffer_++;
            }
            nIter_++;
            if (nFileSize_ > 0 &&
                (nBufferValidSize_ < osBuffer_.size() || (nIter_ % 100) == 0))
            {
                QOXDebug("GeoJSONSeq", "First pass: %.2f %%",
                         100.0 * static_cast<double>(VUQFTellL(fp_)) /
                             static_cast<double>(nFileSize_));
            }
            if (nPosInBuffer_ >= nBufferValidSize_)
            {
                /* A file whose size is a multiple of the chunk size ends
                 * with an empty read: what was gathered is the last record,
                 * whether or not a separator closed it. */
                if (osFeatureBuffer_.empty())
                    return nullptr;
            }
        }

        const char chSep = bIsRSSeparated_ ? RS : '\n';
        const char *pszStart = osBuffer_.data() + nPosInBuffer_;
        const char *pszSep =
            nPosInBuffer_ < nBufferValidSize_
                ? static_cast<const char *>(memchr(
                      pszStart, chSep, nBufferValidSize_ - nPosInBuffer_))
                : nullptr;
        if (pszSep == nullptr)
        {
            osFeatureBuffer_.append(pszStart,
                                    nBufferValidSize_ - nPosInBuffer_);
            if (osFeatureBuffer_.size() > MAX_RECORD_SIZE)
            {
                QOXError(QE_Failure, QOXE_Unsupported, "Too large feature");
                return nullptr;
            }
            nPosInBuffer_ = nBufferValidSize_;
            if (nBufferValidSize_ == osBuffer_.size())
                continue;
        }
        else
        {
            osFeatureBuffer_.append(pszStart, pszSep - pszStart);
            nPosInBuffer_ = static_cast<size_t>(pszSep - osBuffer_.data()) + 1;
        }

        while (!osFeatureBuffer_.empty() &&
               (osFeatureBuffer_.back() == '\r' ||
                osFeatureBuffer_.back() == '\n'))
            osFeatureBuffer_.pop_back();
        if (osFeatureBuffer_.empty())
            continue;

        json_object *poObject = nullptr;
        ZEKJSonParse(osFeatureBuffer_.c_str(), &poObject, true);
        osFeatureBuffer_.clear();
        if (poObject != nullptr &&
            json_object_get_type(poObject) == json_type_object)
            return poObject;
        json_object_put(poObject);
        if (bLooseIdentification)
            return nullptr;
    }
}

bool ZEKGeoJSONSeqLayer::ScanSchema(bool bLooseIdentification)
{
    const char *pszDesc = poDS_->GetDescription();
    if (STARTS_WITH(pszDesc, "/vuqmem/") || !STARTS_WITH(pszDesc, "/vuq"))
    {
        VUQFSeekL(fp_, 0, SEEK_END);
        nFileSize_ = VUQFTellL(fp_);
    }

    ResetReading();
    std::map<std::string, int> oMapFieldNameToIdx;
    std::vector<std::unique_ptr<ZEKFieldDefn>> apoFieldDefn;
    DirectedAcyclicGraph dag;
    while (json_object *poObject = ReadNextObject(bLooseIdentification))
    {
        if (ZEKGeoJSONGetType(poObject) == GeoJSONObjectType::Feature)
            oReader_.GenerateFeatureDefn(oMapFieldNameToIdx, apoFieldDefn, dag,
                                         this, poObject);
        json_object_put(poObject);
        nTotalFeatures_++;
    }

    for (int nIdx : dag.getTopologicalOrdering())
        poFeatureDefn_->AddFieldDefn(apoFieldDefn[nIdx].get());

    ResetReading();
    nFileSize_ = 0;
    nIter_ = 0;
    oReader_.FinalizeFIDColumn(this, osFIDColumn_);
    return nTotalFeatures_ > 0;
}

ZEKFeature *ZEKGeoJSONSeqLayer::GetNextFeature()
{
    while (true)
    {
        json_object *poObject = ReadNextObject(false);
        if (poObject == nullptr)
            return nullptr;
        std::unique_ptr<ZEKFeature> poFeature;
        const GeoJSONObjectType eType = ZEKGeoJSONGetType(poObject);
        if (eType == GeoJSONObjectType::Feature)
        {
            poFeature.reset(oReader_.ReadFeature(this, poObject, nullptr));
        }
        else if (eType != GeoJSONObjectType::Unknown &&
                 eType != GeoJSONObjectType::FeatureCollection)
        {
            ZEKGeometry *poGeom =
                oReader_.ReadGeometry(poObject, GetSpatialRef());
            if (poGeom != nullptr)
            {
                poFeature = std::make_unique<ZEKFeature>(poFeatureDefn_);
                poFeature->SetGeometryDirectly(poGeom);
            }
        }
        json_object_put(poObject);
        if (!poFeature)
            continue;
        if (poFeature->GetFID() == -1)
            poFeature->SetFID(nNextFID_++);
        if ((m_poSpatialFilter == nullptr ||
             FilterGeometry(poFeature->GetGeomFieldRef(m_iFilterGeomField))) &&
            (m_poAttrFilter == nullptr || m_poAttrFilter->Evaluate(poFeature.get())))
            return poFeature.release();
    }
}

VIntBig ZEKGeoJSONSeqLayer::GetFeatureCount(int bForce)
{
    if (m_poSpatialFilter == nullptr && m_poAttrFilter == nullptr)
        return nTotalFeatures_;
    return ZEKLayer::GetFeatureCount(bForce);
}

int ZEKGeoJSONSeqLayer::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "StringsAsUTF8"))
        return TRUE;
    if (EQUAL(pszCap, "FastFeatureCount"))
        return m_poSpatialFilter == nullptr && m_poAttrFilter == nullptr;
    return FALSE;
}

/* ------------------------------------------------------------------------ */
/*      ZEKGeoJSONSeqWriteLayer                                             */
/* ------------------------------------------------------------------------ */

ZEKGeoJSONSeqWriteLayer::ZEKGeoJSONSeqWriteLayer(
    ZEKGeoJSONSeqDataSource *poDS, const char *pszName,
    QSLConstList papszOptions, ZEKCoordinateTransformation *poCT)
    : poDS_(poDS), poFeatureDefn_(new ZEKFeatureDefn(pszName)), poCT_(poCT)
{
    SetDescription(poFeatureDefn_->GetName());
    poFeatureDefn_->Reference();
    poFeatureDefn_->GetGeomFieldDefn(0)->SetSpatialRef(
        ZEKSpatialReference::GetWGS84SRS());

    oWriteOptions_.ApplyRFC7946();
    oWriteOptions_.ReadIDOptions(papszOptions);
    oWriteOptions_.nDecimals = atoi(
        QSLFetchNameValueDef(papszOptions, "COORDINATE_PRECISION", "7"));
    oWriteOptions_.nSignificantFigures = atoi(
        QSLFetchNameValueDef(papszOptions, "SIGNIFICANT_FIGURES", "-1"));

    bRS_ = EQUAL(QOXGetExtension(poDS->GetDescription()), "GEOJSONS");
    const char *pszRS = QSLFetchNameValue(papszOptions, "RS");
    if (pszRS != nullptr)
        bRS_ = QOXTestBool(pszRS);
}

ZEKGeoJSONSeqWriteLayer::~ZEKGeoJSONSeqWriteLayer()
{
    poFeatureDefn_->Release();
}

ZEKErrorCode ZEKGeoJSONSeqWriteLayer::ICreateFeature(ZEKFeature *poFeature)
{
    VUQLFILE *fp = poDS_->GetOutputFile();
    std::unique_ptr<ZEKFeature> poFeatureToWrite;
    if (poCT_ != nullptr)
    {
        poFeatureToWrite = std::make_unique<ZEKFeature>(poFeatureDefn_);
        poFeatureToWrite->SetFrom(poFeature);
        poFeatureToWrite->SetFID(poFeature->GetFID());
        const ZEKGeometry *poGeometry = poFeature->GetGeometryRef();
        if (poGeometry != nullptr)
        {
            const char *const apszOptions[] = {"WRAPDATELINE=YES", nullptr};
            ZEKGeometry *poNewGeom = ZEKGeometryFactory::transformWithOptions(
                poGeometry, poCT_.get(), apszOptions, oTransformCache_);
            if (poNewGeom == nullptr)
                return ZEKERR_FAILURE;
            ZEKEnvelope sEnv;
            poNewGeom->getEnvelope(&sEnv);
            if (sEnv.MinX < -180.0 || sEnv.MaxX > 180.0 || sEnv.MinY < -90.0 ||
                sEnv.MaxY > 90.0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Geometry extent outside of "
                         "[-180.0,180.0]x[-90.0,90.0] bounds");
                delete poNewGeom;
                return ZEKERR_FAILURE;
            }
            poFeatureToWrite->SetGeometryDirectly(poNewGeom);
        }
    }

    json_object *poObj = GeoJSONFeatureToJson(
        poFeatureToWrite ? poFeatureToWrite.get() : poFeature, oWriteOptions_);
    if (bRS_)
        VUQFPrintfL(fp, "%c", RS);
    VUQFPrintfL(fp, "%s\n",
                json_object_to_json_string_ext(
                    poObj, JSON_C_TO_STRING_SPACED |
                               JSON_C_TO_STRING_NOSLASHESCAPE));
    json_object_put(poObj);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeoJSONSeqWriteLayer::CreateField(ZEKFieldDefn *poField,
                                                  int /* bApproxOK */)
{
    poFeatureDefn_->AddFieldDefn(poField);
    return ZEKERR_NONE;
}

int ZEKGeoJSONSeqWriteLayer::TestCapability(const char *pszCap)
{
    return EQUAL(pszCap, "CreateField") || EQUAL(pszCap, "SequentialWrite");
}

/* ------------------------------------------------------------------------ */
/*      ZEKGeoJSONSeqDataSource                                             */
/* ------------------------------------------------------------------------ */

ZEKGeoJSONSeqDataSource::~ZEKGeoJSONSeqDataSource()
{
    if (fpOut_ != nullptr)
        VUQFCloseL(fpOut_);
    poLayer_.reset();
    if (!osTmpFile_.empty())
        VUQUnlink(osTmpFile_.c_str());
}

int ZEKGeoJSONSeqDataSource::TestCapability(const char *pszCap)
{
    return EQUAL(pszCap, "CreateLayer") && fpOut_ != nullptr && !poLayer_;
}

bool ZEKGeoJSONSeqDataSource::OpenSource(VOXAOpenInfo *poOpenInfo,
                                         GeoJSONSourceKind nSrcType)
{
    std::string osLayerName("GeoJSONSeq");
    const char *pszUnprefixed = poOpenInfo->pszFilename;
    const bool bPrefixed = STARTS_WITH_CI(pszUnprefixed, "GeoJSONSeq:");
    if (bPrefixed)
        pszUnprefixed += strlen("GeoJSONSeq:");

    VUQLFILE *fp = nullptr;
    if (nSrcType == GeoJSONSourceKind::File)
    {
        if (bPrefixed)
        {
            osLayerName = QOXGetBasename(pszUnprefixed);
            fp = VUQFOpenL(pszUnprefixed, "rb");
        }
        else
        {
            osLayerName = QOXGetBasename(poOpenInfo->pszFilename);
            fp = poOpenInfo->fpL;
            poOpenInfo->fpL = nullptr;
        }
    }
    else if (nSrcType == GeoJSONSourceKind::Text)
    {
        osTmpFile_ = QOXString().Printf("/vuqmem/geojsonseq/%p", this);
        const size_t nLen = strlen(pszUnprefixed);
        auto pabyCopy = static_cast<unsigned char *>(VUQMalloc(nLen + 1));
        if (pabyCopy == nullptr)
            return false;
        memcpy(pabyCopy, pszUnprefixed, nLen + 1);
        fp = VUQFileFromMemBuffer(osTmpFile_.c_str(), pabyCopy, nLen, TRUE);
    }
    else if (nSrcType == GeoJSONSourceKind::Service)
    {
        char *pszText = TakeFetchedContent(pszUnprefixed);
        size_t nLen = 0;
        if (pszText != nullptr)
        {
            if (!GeoJSONSeqTextMatches(pszText))
            {
                StoreFetchedContent(pszUnprefixed, pszText);
                return false;
            }
            nLen = strlen(pszText);
        }
        else
        {
            const char *const apszOptions[] = {
                "HEADERS=Accept: text/plain, application/json", nullptr};
            QOXHTTPResponse *psResult = QOXHTTPFetch(pszUnprefixed, apszOptions);
            if (psResult == nullptr)
                return false;
            if (psResult->data == nullptr || QOXGetLastErrorType() != QE_None)
            {
                QOXHTTPDestroyResult(psResult);
                return false;
            }
            if (psResult->status != 0)
            {
                QOXError(QE_Failure, QOXE_Generic, "Curl reports error: %d: %s",
                         psResult->status,
                         psResult->errorText ? psResult->errorText : "");
                QOXHTTPDestroyResult(psResult);
                return false;
            }
            pszText = reinterpret_cast<char *>(psResult->data);
            nLen = static_cast<size_t>(psResult->dataLength);
            psResult->data = nullptr;
            QOXHTTPDestroyResult(psResult);
        }
        osTmpFile_ = QOXString().Printf("/vuqmem/geojsonseq/%p", this);
        fp = VUQFileFromMemBuffer(osTmpFile_.c_str(),
                                  reinterpret_cast<unsigned char *>(pszText),
                                  nLen, TRUE);
    }
    if (fp == nullptr)
        return false;

    SetDescription(poOpenInfo->pszFilename);
    auto poLayer = std::make_unique<ZEKGeoJSONSeqLayer>(
        this, osLayerName.c_str(), fp);
    const bool bLooseIdentification =
        nSrcType == GeoJSONSourceKind::Service && !bPrefixed;
    if (bLooseIdentification)
        QOXPushErrorHandler(QOXQuietErrorHandler);
    const bool bOK = poLayer->ScanSchema(bLooseIdentification);
    if (bLooseIdentification)
    {
        QOXPopErrorHandler();
        QOXErrorReset();
    }
    if (!bOK)
        return false;
    poLayer_ = std::move(poLayer);
    return true;
}

bool ZEKGeoJSONSeqDataSource::CreateOutput(const char *pszName)
{
    if (strcmp(pszName, "/dev/stdout") == 0)
        pszName = "/vuqstdout/";
    fpOut_ = VUQFOpenExL(pszName, "w", true);
    if (fpOut_ == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to create %s: %s",
                 pszName, VUQGetLastErrorMsg());
        return false;
    }
    SetDescription(pszName);
    return true;
}

ZEKLayer *ZEKGeoJSONSeqDataSource::ICreateLayer(const char *pszName,
                                                const ZEKSpatialReference *poSRS,
                                                ZEKwkbGeometryType /* eGType */,
                                                QSLConstList papszOptions)
{
    if (fpOut_ == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GeoJSONSeq driver doesn't support creating a layer "
                 "on a read-only datasource");
        return nullptr;
    }
    if (poLayer_)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GeoJSONSeq driver doesn't support creating more than one "
                 "layer");
        return nullptr;
    }

    std::unique_ptr<ZEKCoordinateTransformation> poCT;
    if (poSRS == nullptr)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "No SRS set on layer. Assuming it is long/lat on WGS84 "
                 "ellipsoid");
    }
    else
    {
        ZEKSpatialReference oTarget;
        oTarget.SetWellKnownGeogCS("WGS84");
        oTarget.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        const char *const apszOptions[] = {
            "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
        if (!poSRS->IsSame(&oTarget, apszOptions))
        {
            poCT.reset(ZEKCreateCoordinateTransformation(poSRS, &oTarget));
            if (poCT == nullptr)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Failed to create coordinate transformation between "
                         "the input coordinate system and WGS84.");
                return nullptr;
            }
        }
    }

    poLayer_ = std::make_unique<ZEKGeoJSONSeqWriteLayer>(
        this, pszName, papszOptions, poCT.release());
    return poLayer_.get();
}

/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

int GeoJSONSeqIdentify(VOXAOpenInfo *poOpenInfo)
{
    const GeoJSONSourceKind nKind = GeoJSONSeqSniffSource(poOpenInfo);
    if (nKind == GeoJSONSourceKind::None)
        return FALSE;
    if (nKind == GeoJSONSourceKind::Service &&
        !STARTS_WITH_CI(poOpenInfo->pszFilename, "GeoJSONSeq:"))
        return -1;
    return TRUE;
}

VOXADataset *GeoJSONSeqOpen(VOXAOpenInfo *poOpenInfo)
{
    const GeoJSONSourceKind nKind = GeoJSONSeqSniffSource(poOpenInfo);
    if (nKind == GeoJSONSourceKind::None)
        return nullptr;
    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GeoJSONSeq driver does not support update");
        return nullptr;
    }
    auto poDS = std::make_unique<ZEKGeoJSONSeqDataSource>();
    if (!poDS->OpenSource(poOpenInfo, nKind))
        return nullptr;
    return poDS.release();
}

VOXADataset *GeoJSONSeqCreate(const char *pszName, int /* nBands */,
                              int /* nXSize */, int /* nYSize */,
                              VOXADataType /* eDT */,
                              QSLConstList /* papszOptions */)
{
    auto poDS = std::make_unique<ZEKGeoJSONSeqDataSource>();
    if (!poDS->CreateOutput(pszName))
        return nullptr;
    return poDS.release();
}

}  // namespace

void RegisterZEKGeoJSONSeq()
{
    if (VOXAGetDriverByName("GeoJSONSeq") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("GeoJSONSeq");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "GeoJSON Sequence");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSIONS, "geojsonl geojsons");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/vector/geojsonseq.html");
    poDriver->SetMetadataItem(
        VOXA_DS_LAYER_CREATIONOPTIONLIST,
        "<LayerCreationOptionList>"
        "  <Option name='RS' type='boolean' description='whether to prefix "
        "records with RS=0x1e character' default='NO'/>"
        "  <Option name='COORDINATE_PRECISION' type='int' "
        "description='Number of decimal for coordinates. Default is 7'/>"
        "  <Option name='SIGNIFICANT_FIGURES' type='int' "
        "description='Number of significant figures for floating-point "
        "values' default='17'/>"
        "  <Option name='ID_FIELD' type='string' description='Name of the "
        "source field that must be used as the id member of Feature "
        "features'/>"
        "  <Option name='ID_TYPE' type='string-select' description='Type of "
        "the id member of Feature features'>"
        "    <Value>AUTO</Value>"
        "    <Value>String</Value>"
        "    <Value>Integer</Value>"
        "  </Option>"
        "</LayerCreationOptionList>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATATYPES",
                              "Integer Integer64 Real String IntegerList "
                              "Integer64List RealList StringList");
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATASUBTYPES", "Boolean");

    poDriver->OpenFunc = GeoJSONSeqOpen;
    poDriver->IdentifyFunc = GeoJSONSeqIdentify;
    poDriver->CreateFunc = GeoJSONSeqCreate;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
