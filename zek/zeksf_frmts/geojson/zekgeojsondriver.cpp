/*
 * zekgeojsondriver.cpp: the "GeoJSON" driver (identify, open, create,
 * delete, unload), the open routine shared with the other JSON drivers, and
 * the paging of feature-service query answers: when an answer says that
 * its transfer limit was exceeded, the open returns one layer that walks
 * the result pages by changing the "resultOffset" of the query URL.
 */
#include "zekgeojson.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_http.h"
#include "qox_string.h"
#include "voxa_frmts.h"
#include "voxa_version.h"

#include <cstring>

namespace
{

class ZEKESRIFeatureServiceDataset;

class ZEKESRIFeatureServiceLayer final : public ZEKLayer
{
  public:
    explicit ZEKESRIFeatureServiceLayer(ZEKESRIFeatureServiceDataset *poDS);
    ~ZEKESRIFeatureServiceLayer() override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return poFeatureDefn_;
    }
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override
    {
        return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
    }
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    int TestCapability(const char *pszCap) override;

  private:
    ZEKESRIFeatureServiceDataset *poDS_;
    ZEKFeatureDefn *poFeatureDefn_;
    VIntBig nFeaturesRead_ = 0;
    VIntBig nFirstFID_ = 0;
    VIntBig nLastFID_ = 0;
    bool bOtherPage_ = false;
    bool bUseSequentialFID_ = false;
};

class ZEKESRIFeatureServiceDataset final : public VOXADataset
{
  public:
    ZEKESRIFeatureServiceDataset(const std::string &osURL,
                                 ZEKGeoJSONDataSource *poFirst);

    int GetLayerCount() override
    {
        return 1;
    }
    ZEKLayer *GetLayer(int nLayer) override
    {
        return nLayer == 0 ? poLayer_.get() : nullptr;
    }
    ZEKLayer *GetUnderlyingLayer()
    {
        return poCurrent_->GetLayer(0);
    }
    bool MyResetReading();
    bool LoadNextPage();
    const std::string &GetURL() const
    {
        return osURL_;
    }

  private:
    std::string osURL_;
    VIntBig nFirstOffset_ = 0;
    VIntBig nLastOffset_ = 0;
    std::unique_ptr<ZEKGeoJSONDataSource> poCurrent_;
    std::unique_ptr<ZEKESRIFeatureServiceLayer> poLayer_;

    bool LoadPage();
};

/* The answer of a service request, or an empty string on any failure. */
std::string FetchServiceText(const std::string &osURL)
{
    QOXErrorReset();
    QOXHTTPResponse *psResult = QOXHTTPFetch(osURL.c_str(), nullptr);
    std::string osRet;
    if (psResult != nullptr && psResult->data != nullptr &&
        QOXGetLastErrorType() == QE_None && psResult->status == 0)
        osRet.assign(reinterpret_cast<const char *>(psResult->data),
                     static_cast<size_t>(psResult->dataLength));
    QOXHTTPDestroyResult(psResult);
    return osRet;
}

ZEKESRIFeatureServiceLayer::ZEKESRIFeatureServiceLayer(
    ZEKESRIFeatureServiceDataset *poDS)
    : poDS_(poDS)
{
    ZEKFeatureDefn *poSrcDefn = poDS->GetUnderlyingLayer()->GetLayerDefn();
    poFeatureDefn_ = new ZEKFeatureDefn(poSrcDefn->GetName());
    poFeatureDefn_->Reference();
    SetDescription(poFeatureDefn_->GetName());
    poFeatureDefn_->SetGeomType(wkbNone);
    for (int i = 0; i < poSrcDefn->GetFieldCount(); ++i)
        poFeatureDefn_->AddFieldDefn(poSrcDefn->GetFieldDefn(i));
    for (int i = 0; i < poSrcDefn->GetGeomFieldCount(); ++i)
        poFeatureDefn_->AddGeomFieldDefn(poSrcDefn->GetGeomFieldDefn(i));
}

ZEKESRIFeatureServiceLayer::~ZEKESRIFeatureServiceLayer()
{
    poFeatureDefn_->Release();
}

void ZEKESRIFeatureServiceLayer::ResetReading()
{
    poDS_->MyResetReading();
    nFeaturesRead_ = 0;
    nLastFID_ = 0;
    bOtherPage_ = false;
    bUseSequentialFID_ = false;
}

ZEKFeature *ZEKESRIFeatureServiceLayer::GetNextFeature()
{
    while (true)
    {
        const bool bWasInFirstPage = !bOtherPage_;
        std::unique_ptr<ZEKFeature> poSrcFeat(
            poDS_->GetUnderlyingLayer()->GetNextFeature());
        if (!poSrcFeat)
        {
            if (!poDS_->LoadNextPage())
                return nullptr;
            poSrcFeat.reset(poDS_->GetUnderlyingLayer()->GetNextFeature());
            if (!poSrcFeat)
                return nullptr;
            bOtherPage_ = true;
            if (bWasInFirstPage && poSrcFeat->GetFID() != 0 &&
                poSrcFeat->GetFID() == nFirstFID_)
            {
                QOXDebug("ESRIJSON", "Scrolling not working. Stopping");
                return nullptr;
            }
            if (bWasInFirstPage && poSrcFeat->GetFID() == 0 &&
                nLastFID_ == nFeaturesRead_ - 1)
                bUseSequentialFID_ = true;
        }
        if (nFeaturesRead_ == 0)
            nFirstFID_ = poSrcFeat->GetFID();

        auto poFeature = std::make_unique<ZEKFeature>(poFeatureDefn_);
        poFeature->SetFrom(poSrcFeat.get());
        poFeature->SetFID(bUseSequentialFID_ ? nFeaturesRead_
                                             : poSrcFeat->GetFID());
        nLastFID_ = poFeature->GetFID();
        nFeaturesRead_++;

        if ((m_poSpatialFilter == nullptr ||
             FilterGeometry(poFeature->GetGeometryRef())) &&
            (m_poAttrFilter == nullptr ||
             m_poAttrFilter->Evaluate(poFeature.get())))
            return poFeature.release();
    }
}

VIntBig ZEKESRIFeatureServiceLayer::GetFeatureCount(int bForce)
{
    if (m_poAttrFilter == nullptr && m_poSpatialFilter == nullptr)
    {
        QOXString osURL =
            QOXURLAddKVP(poDS_->GetURL().c_str(), "returnCountOnly", "true");
        osURL = QOXURLAddKVP(osURL.c_str(), "resultRecordCount", nullptr);
        const std::string osText = FetchServiceText(osURL);
        const size_t nPos = osText.find("\"count\"");
        if (nPos != std::string::npos)
        {
            const size_t nColon = osText.find(':', nPos);
            if (nColon != std::string::npos)
            {
                const VIntBig nCount =
                    QOXAtoVIntBig(osText.c_str() + nColon + 1);
                if (nCount >= 0)
                    return nCount;
            }
        }
    }
    return ZEKLayer::GetFeatureCount(bForce);
}

ZEKErrorCode ZEKESRIFeatureServiceLayer::GetExtent(ZEKEnvelope *psExtent,
                                                   int bForce)
{
    QOXString osURL =
        QOXURLAddKVP(poDS_->GetURL().c_str(), "returnExtentOnly", "true");
    osURL = QOXURLAddKVP(osURL.c_str(), "resultRecordCount", nullptr);
    osURL = QOXURLAddKVP(osURL.c_str(), "f", "geojson");
    const std::string osText = FetchServiceText(osURL);
    const size_t nPos = osText.find("\"bbox\"");
    if (nPos != std::string::npos)
    {
        const size_t nStart = osText.find(":[", nPos);
        if (nStart != std::string::npos)
        {
            char **papszTokens =
                QSLTokenizeString2(osText.c_str() + nStart + 2, ",", 0);
            const bool bOK = QSLCount(papszTokens) >= 4;
            if (bOK)
            {
                psExtent->MinX = QOXAtof(papszTokens[0]);
                psExtent->MinY = QOXAtof(papszTokens[1]);
                psExtent->MaxX = QOXAtof(papszTokens[2]);
                psExtent->MaxY = QOXAtof(papszTokens[3]);
            }
            QSLDestroy(papszTokens);
            if (bOK)
                return ZEKERR_NONE;
        }
    }
    return ZEKLayer::GetExtent(psExtent, bForce);
}

int ZEKESRIFeatureServiceLayer::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "FastFeatureCount"))
        return m_poAttrFilter == nullptr && m_poSpatialFilter == nullptr;
    if (EQUAL(pszCap, "FastGetExtent"))
        return FALSE;
    return poDS_->GetUnderlyingLayer()->TestCapability(pszCap);
}

ZEKESRIFeatureServiceDataset::ZEKESRIFeatureServiceDataset(
    const std::string &osURL, ZEKGeoJSONDataSource *poFirst)
    : osURL_(osURL), poCurrent_(poFirst)
{
    poLayer_ = std::make_unique<ZEKESRIFeatureServiceLayer>(this);
    const VIntBig nPageCount = GetUnderlyingLayer()->GetFeatureCount(TRUE);
    const QOXString osCount =
        QOXURLGetValue(osURL_.c_str(), "resultRecordCount");
    if (!osCount.empty())
    {
        const int nCount = atoi(osCount.c_str());
        if (nCount > nPageCount)
            QOXError(QE_Warning, QOXE_Generic,
                     "Specified resultRecordCount=%d is greater than the "
                     "maximum %d supported by the server",
                     nCount, static_cast<int>(nPageCount));
    }
    else
    {
        osURL_ = QOXURLAddKVP(osURL_.c_str(), "resultRecordCount",
                              QOXSPrintf("%d", static_cast<int>(nPageCount)));
    }
    nFirstOffset_ = QOXAtoVIntBig(
        QOXURLGetValue(osURL_.c_str(), "resultOffset").c_str());
    nLastOffset_ = nFirstOffset_;
}

bool ZEKESRIFeatureServiceDataset::LoadPage()
{
    const QOXString osNewURL =
        QOXURLAddKVP(osURL_.c_str(), "resultOffset",
                     QOXSPrintf("%lld", static_cast<long long>(nLastOffset_)));
    auto poDS = std::make_unique<ZEKGeoJSONDataSource>();
    VOXAOpenInfo oOpenInfo(osNewURL.c_str(), VOXA_OF_READONLY);
    const std::string osFlavor = poCurrent_->GetJSonFlavor();
    const GeoJSONSourceKind nKind = !EQUAL(osFlavor.c_str(), "GeoJSON")
                                        ? ESRIJSONSniffSource(&oOpenInfo)
                                        : GeoJSONSniffSource(&oOpenInfo);
    if (!poDS->OpenSource(&oOpenInfo, nKind, osFlavor.c_str()) ||
        poDS->GetLayerCount() == 0)
        return false;
    poCurrent_ = std::move(poDS);
    return true;
}

bool ZEKESRIFeatureServiceDataset::LoadNextPage()
{
    if (!poCurrent_->HasOtherPages())
        return false;
    nLastOffset_ += GetUnderlyingLayer()->GetFeatureCount(TRUE);
    return LoadPage();
}

bool ZEKESRIFeatureServiceDataset::MyResetReading()
{
    if (nLastOffset_ > nFirstOffset_)
    {
        nLastOffset_ = nFirstOffset_;
        return LoadPage();
    }
    GetUnderlyingLayer()->ResetReading();
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Driver operations                                                   */
/* ------------------------------------------------------------------------ */

int IdentifyGeoJSONSource(VOXAOpenInfo *poOpenInfo, GeoJSONSourceKind &nKind)
{
    nKind = GeoJSONSniffSource(poOpenInfo);
    if (nKind == GeoJSONSourceKind::None)
        return FALSE;
    if (nKind == GeoJSONSourceKind::Service &&
        !STARTS_WITH_CI(poOpenInfo->pszFilename, "GeoJSON:"))
        return -1;
    const char *pszHeader =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    if (pszHeader != nullptr && strstr(pszHeader, "\"stac_extensions\"") &&
        strstr(pszHeader, "\"tiled-assets\"") &&
        VOXAGetDriverByName("STACTA") != nullptr)
        return FALSE;
    return TRUE;
}

int GeoJSONIdentify(VOXAOpenInfo *poOpenInfo)
{
    GeoJSONSourceKind nKind;
    return IdentifyGeoJSONSource(poOpenInfo, nKind);
}

VOXADataset *GeoJSONOpen(VOXAOpenInfo *poOpenInfo)
{
    GeoJSONSourceKind nKind;
    if (IdentifyGeoJSONSource(poOpenInfo, nKind) == FALSE)
        return nullptr;
    return OpenJSONFamilySource(poOpenInfo, nKind, "GeoJSON");
}

VOXADataset *GeoJSONCreate(const char *pszName, int /* nBands */,
                           int /* nXSize */, int /* nYSize */,
                           VOXADataType /* eDT */, QSLConstList papszOptions)
{
    auto poDS = std::make_unique<ZEKGeoJSONDataSource>();
    if (!poDS->CreateOutput(pszName, papszOptions))
        return nullptr;
    return poDS.release();
}

QOXErr GeoJSONDelete(const char *pszFilename)
{
    if (VUQUnlink(pszFilename) != 0)
    {
        QOXDebug("GeoJSON", "Failed to delete '%s'", pszFilename);
        return QE_Failure;
    }
    return QE_None;
}

void GeoJSONUnload(VOXADriver *)
{
    ReleaseFetchedContent();
}

}  // namespace

VOXADataset *OpenJSONFamilySource(VOXAOpenInfo *poOpenInfo,
                                  GeoJSONSourceKind nSrcType,
                                  const char *pszJSonFlavor)
{
    auto poDS = std::make_unique<ZEKGeoJSONDataSource>();
    if (EQUALN(QOXGetConfigOption("GEOMETRY_AS_COLLECTION", ""), "YES", 3))
        poDS->SetGeometryAsCollection(
            ZEKGeoJSONDataSource::eGeometryAsCollection);
    if (EQUALN(QOXGetConfigOption("ATTRIBUTES_SKIP", ""), "YES", 3))
        poDS->SetAttributesSkipped(ZEKGeoJSONDataSource::eAttributesSkip);
    if (!poDS->OpenSource(poOpenInfo, nSrcType, pszJSonFlavor))
        return nullptr;

    if (poDS->HasOtherPages())
    {
        const char *pszName = poOpenInfo->pszFilename;
        if (STARTS_WITH_CI(pszName, "ESRIJSON:"))
            pszName += strlen("ESRIJSON:");
        if (STARTS_WITH(pszName, "http") || STARTS_WITH(pszName, "/vuqmem/"))
        {
            const char *pszPaging = QSLFetchNameValue(
                poOpenInfo->papszOpenOptions, "FEATURE_SERVER_PAGING");
            const bool bHasOffset =
                !QOXURLGetValue(pszName, "resultOffset").empty();
            const bool bPaging = bHasOffset
                                     ? (pszPaging && QOXTestBool(pszPaging))
                                     : !(pszPaging && !QOXTestBool(pszPaging));
            if (bPaging)
                return new ZEKESRIFeatureServiceDataset(pszName,
                                                        poDS.release());
        }
    }
    return poDS.release();
}

void RegisterZEKGeoJSON()
{
    if (!VOXACheckVersion(VOXA_VERSION_MAJOR, VOXA_VERSION_MINOR,
                          "ZEK/GeoJSON driver"))
        return;
    if (VOXAGetDriverByName("GeoJSON") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("GeoJSON");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "GeoJSON");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSIONS, "json geojson");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/vector/geojson.html");
    poDriver->SetMetadataItem(
        VOXA_DMD_OPENOPTIONLIST,
        "<OpenOptionList>"
        "  <Option name='FLATTEN_NESTED_ATTRIBUTES' type='boolean' "
        "description='Whether to recursively explore nested objects and "
        "produce flatten ZEK attributes' default='NO'/>"
        "  <Option name='NESTED_ATTRIBUTE_SEPARATOR' type='string' "
        "description='Separator between components of nested attributes' "
        "default='_'/>"
        "  <Option name='FEATURE_SERVER_PAGING' type='boolean' "
        "description='Whether to automatically scroll through results with a "
        "ArcGIS Feature Service endpoint'/>"
        "  <Option name='NATIVE_DATA' type='boolean' description='Whether to "
        "store the native JSon representation at FeatureCollection and "
        "Feature level' default='NO'/>"
        "  <Option name='ARRAY_AS_STRING' type='boolean' "
        "description='Whether to expose JSon arrays of strings, integers or "
        "reals as a ZEK String' default='NO'/>"
        "  <Option name='DATE_AS_STRING' type='boolean' description='Whether "
        "to expose date/time/date-time content using dedicated ZEK "
        "date/time/date-time types or as a ZEK String' default='NO'/>"
        "</OpenOptionList>");
    poDriver->SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST,
                              "<CreationOptionList/>");
    poDriver->SetMetadataItem(
        VOXA_DS_LAYER_CREATIONOPTIONLIST,
        "<LayerCreationOptionList>"
        "  <Option name='WRITE_BBOX' type='boolean' description='whether to "
        "write a bbox property with the bounding box of the geometries at "
        "the feature and feature collection level' default='NO'/>"
        "  <Option name='COORDINATE_PRECISION' type='int' "
        "description='Number of decimal for coordinates. Default is 15 for "
        "GJ2008 and 7 for RFC7946'/>"
        "  <Option name='SIGNIFICANT_FIGURES' type='int' "
        "description='Number of significant figures for floating-point "
        "values' default='17'/>"
        "  <Option name='NATIVE_DATA' type='string' "
        "description='FeatureCollection level elements.'/>"
        "  <Option name='NATIVE_MEDIA_TYPE' type='string' "
        "description='Format of NATIVE_DATA. Must be "
        "\"application/vnd.geo+json\", otherwise NATIVE_DATA will be "
        "ignored.'/>"
        "  <Option name='RFC7946' type='boolean' description='Whether to use "
        "RFC 7946 standard. Otherwise GeoJSON 2008 initial version will be "
        "used' default='NO'/>"
        "  <Option name='WRITE_NAME' type='boolean' description='Whether to "
        "write a &quot;name&quot; property at feature collection level with "
        "layer name' default='YES'/>"
        "  <Option name='DESCRIPTION' type='string' description='(Long) "
        "description to write in a &quot;description&quot; property at "
        "feature collection level'/>"
        "  <Option name='ID_FIELD' type='string' description='Name of the "
        "source field that must be used as the id member of Feature "
        "features'/>"
        "  <Option name='ID_TYPE' type='string-select' description='Type of "
        "the id member of Feature features'>"
        "    <Value>AUTO</Value>"
        "    <Value>String</Value>"
        "    <Value>Integer</Value>"
        "  </Option>"
        "  <Option name='ID_GENERATE' type='boolean' "
        "description='Auto-generate feature ids'/>"
        "  <Option name='WRITE_NON_FINITE_VALUES' type='boolean' "
        "description='Whether to write NaN / Infinity values' default='NO'/>"
        "</LayerCreationOptionList>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATATYPES",
                              "Integer Integer64 Real String IntegerList "
                              "Integer64List RealList StringList Date DateTime");
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATASUBTYPES", "Boolean");

    poDriver->OpenFunc = GeoJSONOpen;
    poDriver->IdentifyFunc = GeoJSONIdentify;
    poDriver->CreateFunc = GeoJSONCreate;
    poDriver->DeleteFunc = GeoJSONDelete;
    poDriver->UnloadDriverFunc = GeoJSONUnload;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
