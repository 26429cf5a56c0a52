/*
 * zekgeojsondatasource.cpp: the data source of the JSON family. Reading
 * takes the text from a file, from the dataset name itself or from a
 * service URL and hands it to the flavour's reader; writing creates a new
 * file with the head of a FeatureCollection and one streaming write layer;
 * an updated file is rewritten when the data source is flushed.
 */
#include "zekgeojson.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_http.h"
#include "qox_string.h"
#include "voxa.h"

#include <json-c/json.h>

#include <cstring>
#include <unistd.h>

ZEKGeoJSONDataSource::ZEKGeoJSONDataSource() = default;

ZEKGeoJSONDataSource::~ZEKGeoJSONDataSource()
{
    ZEKGeoJSONDataSource::FlushCache(true);
    Clear();
}

void ZEKGeoJSONDataSource::Clear()
{
    apoLayers_.clear();
    apoWriteLayers_.clear();
    nLayers_ = 0;
    VUQFree(pszName_);
    pszName_ = nullptr;
    VUQFree(pszGeoData_);
    pszGeoData_ = nullptr;
    nGeoDataLen_ = 0;
    if (fpOut_ != nullptr)
    {
        VUQFCloseL(fpOut_);
        fpOut_ = nullptr;
    }
}

void ZEKGeoJSONDataSource::SetText(const char *pszText, size_t nLen)
{
    VUQFree(pszGeoData_);
    pszGeoData_ = static_cast<char *>(VUQMalloc(nLen + 1));
    if (pszGeoData_ == nullptr)
    {
        nGeoDataLen_ = 0;
        return;
    }
    memcpy(pszGeoData_, pszText, nLen);
    pszGeoData_[nLen] = '\0';
    nGeoDataLen_ = nLen;
}

ZEKLayer *ZEKGeoJSONDataSource::GetLayer(int nLayer)
{
    if (nLayer < 0 || nLayer >= nLayers_)
        return nullptr;
    if (!apoLayers_.empty())
        return apoLayers_[nLayer].get();
    return apoWriteLayers_[nLayer].get();
}

int ZEKGeoJSONDataSource::TestCapability(const char *pszCap)
{
    return EQUAL(pszCap, "CreateLayer") && fpOut_ != nullptr && nLayers_ == 0;
}

void ZEKGeoJSONDataSource::AttachLayer(ZEKGeoJSONLayer *poLayer)
{
    poLayer->ResetReading();
    apoLayers_.emplace_back(poLayer);
    nLayers_ = static_cast<int>(apoLayers_.size());
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

bool ZEKGeoJSONDataSource::OpenSource(VOXAOpenInfo *poOpenInfo,
                                      GeoJSONSourceKind nSrcType,
                                      const char *pszJSonFlavor)
{
    osJSonFlavor_ = pszJSonFlavor;
    const char *pszSource = poOpenInfo->pszFilename;
    const std::string osPrefix = std::string(pszJSonFlavor) + ":";
    if (STARTS_WITH_CI(pszSource, osPrefix.c_str()))
        pszSource += osPrefix.size();
    const bool bPrefixed = pszSource != poOpenInfo->pszFilename;

    if (nSrcType == GeoJSONSourceKind::Service)
    {
        if (!FetchFromService(poOpenInfo, pszSource))
            return false;
        if (poOpenInfo->eAccess == VA_Update)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Update from remote service not supported");
            return false;
        }
    }
    else if (nSrcType == GeoJSONSourceKind::Text)
    {
        if (poOpenInfo->eAccess == VA_Update)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Update from inline definition not supported");
            return false;
        }
        SetText(pszSource, strlen(pszSource));
    }
    else if (nSrcType == GeoJSONSourceKind::File)
    {
        if (poOpenInfo->eAccess == VA_Update &&
            !EQUAL(pszJSonFlavor, "GeoJSON"))
        {
            QOXError(QE_Failure, QOXE_Unsupported, "Update of %s not supported",
                     pszJSonFlavor);
            return false;
        }
        pszName_ = QOXStrdup(pszSource);
        bUpdatable_ = poOpenInfo->eAccess == VA_Update;
        if (bPrefixed)
        {
            VOXAOpenInfo oOpenInfo(pszSource, VOXA_OF_READONLY);
            if (oOpenInfo.fpL == nullptr || oOpenInfo.pabyHeader == nullptr)
                return false;
            SetText(reinterpret_cast<const char *>(oOpenInfo.pabyHeader),
                    oOpenInfo.nHeaderBytes);
        }
        else
        {
            if (poOpenInfo->fpL == nullptr || poOpenInfo->pabyHeader == nullptr)
                return false;
            SetText(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                    poOpenInfo->nHeaderBytes);
        }
    }
    else
    {
        Clear();
        return false;
    }

    if (pszGeoData_ == nullptr || pszGeoData_[0] == '\0' ||
        STARTS_WITH(pszGeoData_, "{\"couchdb\":\"Welcome\"") ||
        STARTS_WITH(pszGeoData_, "{\"db_name\":\"") ||
        STARTS_WITH(pszGeoData_, "{\"total_rows\":") ||
        STARTS_WITH(pszGeoData_, "{\"rows\":["))
    {
        Clear();
        return false;
    }

    SetDescription(poOpenInfo->pszFilename);
    LoadLayersFromText(poOpenInfo, nSrcType, pszSource);
    if (nLayers_ > 0)
        return true;

    bool bRecognised = false;
    if (nSrcType == GeoJSONSourceKind::Service && pszGeoData_ != nullptr)
    {
        const std::string osTmp =
            QOXString().Printf("/vuqmem/%p/%s", this,
                               QOXGetFilename(poOpenInfo->pszFilename));
        VUQLFILE *fp = VUQFileFromMemBuffer(
            osTmp.c_str(), reinterpret_cast<unsigned char *>(pszGeoData_),
            nGeoDataLen_, FALSE);
        if (fp != nullptr)
        {
            VUQFCloseL(fp);
            bRecognised = VOXAIdentifyDriver(osTmp.c_str(), nullptr) != nullptr;
            VUQUnlink(osTmp.c_str());
        }
    }
    Clear();
    if (!bRecognised)
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to read %s data",
                 pszJSonFlavor);
    return false;
}

bool ZEKGeoJSONDataSource::IngestWholeFile(VOXAOpenInfo *poOpenInfo,
                                           const char *pszSource)
{
    unsigned char *pabyOut = nullptr;
    vuq_l_offset nSize = 0;
    bool bOK = false;
    if (strcmp(pszSource, poOpenInfo->pszFilename) != 0)
    {
        VOXAOpenInfo oOpenInfo(pszSource, VOXA_OF_READONLY);
        if (oOpenInfo.fpL == nullptr || oOpenInfo.pabyHeader == nullptr)
            return false;
        VUQFSeekL(oOpenInfo.fpL, 0, SEEK_SET);
        bOK = VUQIngestFile(oOpenInfo.fpL, pszSource, &pabyOut, &nSize, -1) !=
              0;
    }
    else
    {
        if (poOpenInfo->fpL == nullptr)
            return false;
        VUQFSeekL(poOpenInfo->fpL, 0, SEEK_SET);
        bOK = VUQIngestFile(poOpenInfo->fpL, pszSource, &pabyOut, &nSize, -1) !=
              0;
        VUQFCloseL(poOpenInfo->fpL);
        poOpenInfo->fpL = nullptr;
    }
    if (!bOK)
        return false;
    VUQFree(pszGeoData_);
    pszGeoData_ = reinterpret_cast<char *>(pabyOut);
    nGeoDataLen_ = static_cast<size_t>(nSize);
    return true;
}

void ZEKGeoJSONDataSource::StripCallbackWrapper()
{
    if (pszGeoData_ == nullptr)
        return;
    for (const char *pszPrefix : {"loadGeoJSON(", "jsonp("})
    {
        if (!STARTS_WITH(pszGeoData_, pszPrefix))
            continue;
        std::string osText(pszGeoData_ + strlen(pszPrefix));
        const size_t nPos = osText.rfind(')');
        if (nPos == std::string::npos)
            osText.clear();
        else
            osText.resize(nPos);
        SetText(osText.c_str(), osText.size());
    }
}

void ZEKGeoJSONDataSource::NoteTransferLimit(json_object *poObj)
{
    for (json_object *poTarget :
         {poObj, QOX_json_object_object_get(poObj, "properties")})
    {
        json_object *poLimit =
            QOX_json_object_object_get(poTarget, "exceededTransferLimit");
        if (poLimit != nullptr &&
            json_object_get_type(poLimit) == json_type_boolean)
        {
            bOtherPages_ = json_object_get_boolean(poLimit) != 0;
            return;
        }
    }
}

void ZEKGeoJSONDataSource::ConfigureReader(VOXAOpenInfo *poOpenInfo,
                                           ZEKGeoJSONReader &oReader)
{
    if (flTransGeom_ == eGeometryAsCollection)
    {
        oReader.SetPreserveGeometryType(false);
        QOXDebug("GeoJSON", "Geometry as ZEKGeometryCollection type.");
    }
    if (flTransAttrs_ == eAttributesSkip)
    {
        oReader.SetSkipAttributes(true);
        QOXDebug("GeoJSON", "Skip all attributes.");
    }
    QSLConstList papszOO = poOpenInfo->papszOpenOptions;
    oReader.SetFlattenNestedAttributes(
        QOXFetchBool(papszOO, "FLATTEN_NESTED_ATTRIBUTES", false),
        QSLFetchNameValueDef(papszOO, "NESTED_ATTRIBUTE_SEPARATOR", "_")[0]);
    oReader.SetStoreNativeData(
        QOXFetchBool(papszOO, "NATIVE_DATA", bUpdatable_));
    oReader.SetArrayAsString(QOXTestBool(QSLFetchNameValueDef(
        papszOO, "ARRAY_AS_STRING",
        QOXGetConfigOption("ZEK_GEOJSON_ARRAY_AS_STRING", "NO"))));
    oReader.SetDateAsString(QOXTestBool(QSLFetchNameValueDef(
        papszOO, "DATE_AS_STRING",
        QOXGetConfigOption("ZEK_GEOJSON_DATE_AS_STRING", "NO"))));
}

namespace
{
/* "features" followed by a colon and an opening bracket, white space
 * allowed between them. */
bool HasFeaturesArrayStart(const char *pszText)
{
    const char *pszIter = pszText;
    while ((pszIter = strstr(pszIter, "\"features\"")) != nullptr)
    {
        pszIter += strlen("\"features\"");
        const char *p = pszIter;
        while (isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p != ':')
            continue;
        ++p;
        while (isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '[')
            return true;
    }
    return false;
}
}  // namespace

bool ZEKGeoJSONDataSource::LoadLayersFromText(VOXAOpenInfo *poOpenInfo,
                                              GeoJSONSourceKind nSrcType,
                                              const char *pszSource)
{
    if (pszGeoData_ == nullptr)
    {
        QOXError(QE_Failure, QOXE_NullObject, "%s data buffer empty",
                 osJSonFlavor_.c_str());
        return false;
    }
    if (nSrcType != GeoJSONSourceKind::File)
        StripCallbackWrapper();

    if (EQUAL(osJSonFlavor_.c_str(), "ESRIJSON"))
    {
        if (nSrcType == GeoJSONSourceKind::File &&
            !IngestWholeFile(poOpenInfo, pszSource))
            return false;
        ESRIJSONDocumentReader oReader;
        if (oReader.Parse(pszGeoData_) != ZEKERR_NONE)
            return false;
        NoteTransferLimit(oReader.GetJSonObject());
        oReader.ReadLayers(this, nSrcType);
        return true;
    }
    if (EQUAL(osJSonFlavor_.c_str(), "TopoJSON"))
    {
        bool bLoose = false;
        if (nSrcType == GeoJSONSourceKind::File)
        {
            if (!IngestWholeFile(poOpenInfo, pszSource))
                return false;
        }
        else
        {
            bLoose = nSrcType == GeoJSONSourceKind::Service &&
                     !STARTS_WITH_CI(poOpenInfo->pszFilename, "TopoJSON:");
        }
        TopoJSONDocumentReader oReader;
        if (oReader.Parse(pszGeoData_, bLoose) != ZEKERR_NONE)
            return false;
        oReader.ReadLayers(this);
        return true;
    }

    /* Own open record when a prefix was removed, so that the streamed road
     * has a file handle of the source itself. */
    std::unique_ptr<VOXAOpenInfo> poOwnOpenInfo;
    VUQLFILE *fp = nullptr;
    if (nSrcType == GeoJSONSourceKind::File)
    {
        if (strcmp(pszSource, poOpenInfo->pszFilename) != 0)
        {
            poOwnOpenInfo =
                std::make_unique<VOXAOpenInfo>(pszSource, VOXA_OF_READONLY);
            if (poOwnOpenInfo->fpL == nullptr ||
                !poOwnOpenInfo->TryToIngest(6000))
                return false;
            SetText(reinterpret_cast<const char *>(poOwnOpenInfo->pabyHeader),
                    poOwnOpenInfo->nHeaderBytes);
            fp = poOwnOpenInfo->fpL;
            poOwnOpenInfo->fpL = nullptr;
        }
        else
        {
            fp = poOpenInfo->fpL;
            poOpenInfo->fpL = nullptr;
        }
    }
    struct FileCloser
    {
        VUQLFILE *&fpRef;
        ~FileCloser()
        {
            if (fpRef)
                VUQFCloseL(fpRef);
        }
    } oCloser{fp};

    if (!GeoJSONTextMatches(pszGeoData_))
    {
        QOXDebug(osJSonFlavor_.c_str(), "No valid %s data found in source '%s'",
                 osJSonFlavor_.c_str(), pszName_ ? pszName_ : "");
        return false;
    }

    auto poReader = std::make_unique<ZEKGeoJSONReader>();
    ConfigureReader(poOpenInfo, *poReader);
    const int64_t nMaxBytesFirstPass = QOXAtoVIntBig(
        QOXGetConfigOption("ZEK_GEOJSON_MAX_BYTES_FIRST_PASS", "0"));

    if (fp != nullptr &&
        (!STARTS_WITH(pszSource, "/vuqstdin/") ||
         (nMaxBytesFirstPass > 0 && nMaxBytesFirstPass <= 1000000)) &&
        HasFeaturesArrayStart(pszGeoData_))
    {
        bool bTryStandardReading = false;
        if (poReader->FirstPassReadLayer(this, fp, bTryStandardReading))
        {
            fp = nullptr; /* now the reader's */
            NoteTransferLimit(poReader->GetJSonObject());
            poReader.release(); /* now the layer's */
            return true;
        }
        poReader.reset();
        if (!bTryStandardReading)
            return false;
        poReader = std::make_unique<ZEKGeoJSONReader>();
        ConfigureReader(poOpenInfo, *poReader);
    }

    if (nSrcType == GeoJSONSourceKind::File)
    {
        if (fp == nullptr)
            return false;
        VUQFSeekL(fp, 0, SEEK_SET);
        unsigned char *pabyOut = nullptr;
        vuq_l_offset nSize = 0;
        const bool bOK =
            VUQIngestFile(fp, pszSource, &pabyOut, &nSize, -1) != 0;
        VUQFCloseL(fp);
        fp = nullptr;
        if (!bOK)
            return false;
        VUQFree(pszGeoData_);
        pszGeoData_ = reinterpret_cast<char *>(pabyOut);
        nGeoDataLen_ = static_cast<size_t>(nSize);
        StripCallbackWrapper();
    }

    if (poReader->Parse(pszGeoData_) == ZEKERR_NONE)
        NoteTransferLimit(poReader->GetJSonObject());
    poReader->ReadLayers(this);
    return true;
}

bool ZEKGeoJSONDataSource::FetchFromService(VOXAOpenInfo *poOpenInfo,
                                            const char *pszSource)
{
    QOXErrorReset();
    char *pszStored = TakeFetchedContent(pszSource);
    if (pszStored != nullptr)
    {
        if ((EQUAL(osJSonFlavor_.c_str(), "ESRIJSON") &&
             ESRIJSONTextMatches(pszStored)) ||
            (EQUAL(osJSonFlavor_.c_str(), "TopoJSON") &&
             TopoJSONTextMatches(pszStored)))
        {
            VUQFree(pszGeoData_);
            pszGeoData_ = pszStored;
            nGeoDataLen_ = strlen(pszStored);
            VUQFree(pszName_);
            pszName_ = QOXStrdup(pszSource);
            return true;
        }
        StoreFetchedContent(pszSource, pszStored);
        return false;
    }

    const char *const apszOptions[] = {
        "HEADERS=Accept: text/plain, application/json", nullptr};
    QOXHTTPResponse *psResult = QOXHTTPFetch(pszSource, apszOptions);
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
    VUQFree(pszGeoData_);
    pszGeoData_ = reinterpret_cast<char *>(psResult->data);
    nGeoDataLen_ = static_cast<size_t>(psResult->dataLength);
    psResult->data = nullptr;
    QOXHTTPDestroyResult(psResult);
    VUQFree(pszName_);
    pszName_ = QOXStrdup(pszSource);

    if (strcmp(pszSource, poOpenInfo->pszFilename) != 0 ||
        !EQUAL(osJSonFlavor_.c_str(), "GeoJSON") ||
        GeoJSONTextMatches(pszGeoData_))
        return true;
    if (ESRIJSONTextMatches(pszGeoData_) || TopoJSONTextMatches(pszGeoData_) ||
        GeoJSONSeqTextMatches(pszGeoData_))
    {
        StoreFetchedContent(pszSource, pszGeoData_);
        pszGeoData_ = nullptr;
        nGeoDataLen_ = 0;
    }
    return false;
}

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

bool ZEKGeoJSONDataSource::CreateOutput(const char *pszName,
                                        QSLConstList /* papszOptions */)
{
    if (strcmp(pszName, "/dev/stdout") == 0)
        pszName = "/vuqstdout/";
    bFpOutputIsSeekable_ = !(strcmp(pszName, "/vuqstdout/") == 0 ||
                             STARTS_WITH(pszName, "/vuqgzip/") ||
                             STARTS_WITH(pszName, "/vuqzip/"));
    VUQStatRecord sStat;
    if (VUQStatL(pszName, &sStat) == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The GeoJSON driver does not overwrite existing files.");
        return false;
    }
    fpOut_ = VUQFOpenExL(pszName, "w", true);
    if (fpOut_ == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Failed to create GeoJSON datasource: %s: %s", pszName,
                 QOXGetLastErrorMsg());
        return false;
    }
    pszName_ = QOXStrdup(pszName);
    return true;
}

ZEKLayer *ZEKGeoJSONDataSource::ICreateLayer(const char *pszNameIn,
                                             const ZEKSpatialReference *poSRS,
                                             ZEKwkbGeometryType eGType,
                                             QSLConstList papszOptions)
{
    if (fpOut_ == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GeoJSON driver doesn't support creating a layer "
                 "on a read-only datasource");
        return nullptr;
    }
    if (nLayers_ != 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GeoJSON driver doesn't support creating more than one layer");
        return nullptr;
    }

    VUQFPrintfL(fpOut_, "{\n\"type\": \"FeatureCollection\",\n");

    const char *pszWriteBBOX = QSLFetchNameValue(papszOptions, "WRITE_BBOX");
    bool bWriteFC_BBOX =
        QOXTestBool(pszWriteBBOX ? pszWriteBBOX : "FALSE");
    const bool bRFC7946 =
        QOXTestBool(QSLFetchNameValueDef(papszOptions, "RFC7946", "FALSE"));
    const char *pszNativeData = QSLFetchNameValue(papszOptions, "NATIVE_DATA");
    const char *pszNativeMediaType =
        QSLFetchNameValue(papszOptions, "NATIVE_MEDIA_TYPE");
    const bool bWriteName = QOXFetchBool(papszOptions, "WRITE_NAME", true);
    const char *pszDescription = QSLFetchNameValue(papszOptions, "DESCRIPTION");
    bool bWriteCRSIfWGS84 = true;
    bool bFoundNameInNativeData = false;

    json_object *poNativeObj = nullptr;
    if (pszNativeData && pszNativeMediaType &&
        EQUAL(pszNativeMediaType, "application/vnd.geo+json") &&
        ZEKJSonParse(pszNativeData, &poNativeObj, true) &&
        poNativeObj != nullptr &&
        json_object_get_type(poNativeObj) == json_type_object)
    {
        bWriteCRSIfWGS84 = false;
        json_object_iter it;
        it.key = nullptr;
        it.val = nullptr;
        it.entry = nullptr;
        json_object_object_foreachC(poNativeObj, it)
        {
            if (strcmp(it.key, "type") == 0 || strcmp(it.key, "features") == 0)
                continue;
            if (strcmp(it.key, "bbox") == 0)
            {
                if (pszWriteBBOX == nullptr)
                    bWriteFC_BBOX = true;
                continue;
            }
            if (strcmp(it.key, "crs") == 0)
            {
                if (!bRFC7946)
                    bWriteCRSIfWGS84 = true;
                continue;
            }
            if (bRFC7946 && (strcmp(it.key, "coordinates") == 0 ||
                             strcmp(it.key, "geometries") == 0 ||
                             strcmp(it.key, "geometry") == 0 ||
                             strcmp(it.key, "properties") == 0))
                continue;
            if (strcmp(it.key, "name") == 0)
            {
                bFoundNameInNativeData = true;
                if (!bWriteName)
                    continue;
            }
            if (strcmp(it.key, "description") == 0 && pszDescription)
                continue;
            json_object *poKey = json_object_new_string(it.key);
            VUQFPrintfL(fpOut_, "%s: ", json_object_to_json_string(poKey));
            json_object_put(poKey);
            VUQFPrintfL(fpOut_, "%s,\n", json_object_to_json_string(it.val));
        }
    }
    if (poNativeObj)
        json_object_put(poNativeObj);

    if (!bFoundNameInNativeData && bWriteName && pszNameIn[0] != '\0' &&
        !EQUAL(pszNameIn, ZEKGeoJSONLayer::DefaultName))
    {
        json_object *poName = json_object_new_string(pszNameIn);
        VUQFPrintfL(fpOut_, "\"name\": %s,\n",
                    json_object_to_json_string(poName));
        json_object_put(poName);
    }
    if (pszDescription)
    {
        json_object *poDesc = json_object_new_string(pszDescription);
        VUQFPrintfL(fpOut_, "\"description\": %s,\n",
                    json_object_to_json_string(poDesc));
        json_object_put(poDesc);
    }

    ZEKCoordinateTransformation *poCT = nullptr;
    if (!bRFC7946)
    {
        char *pszURN = poSRS ? poSRS->GetOGCURN() : nullptr;
        if (pszURN != nullptr &&
            (bWriteCRSIfWGS84 ||
             !EQUAL(pszURN, "urn:ogc:def:crs:EPSG::4326")))
        {
            json_object *poCRS = json_object_new_object();
            json_object_object_add(poCRS, "type",
                                   json_object_new_string("name"));
            json_object *poProps = json_object_new_object();
            json_object_object_add(
                poProps, "name",
                json_object_new_string(
                    EQUAL(pszURN, "urn:ogc:def:crs:EPSG::4326")
                        ? "urn:ogc:def:crs:OGC:1.3:CRS84"
                        : pszURN));
            json_object_object_add(poCRS, "properties", poProps);
            VUQFPrintfL(fpOut_, "\"crs\": %s,\n",
                        json_object_to_json_string(poCRS));
            json_object_put(poCRS);
        }
        VUQFree(pszURN);
    }
    else if (poSRS == nullptr)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "No SRS set on layer. Assuming it is long/lat on WGS84 "
                 "ellipsoid");
    }
    else
    {
        ZEKSpatialReference oTarget;
        if (poSRS->GetAxesCount() == 3)
            oTarget.importFromEPSG(4979);
        else
            oTarget.SetWellKnownGeogCS("WGS84");
        oTarget.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        if (!poSRS->IsSame(&oTarget))
        {
            poCT = ZEKCreateCoordinateTransformation(poSRS, &oTarget);
            if (poCT == nullptr)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Failed to create coordinate transformation between "
                         "the input coordinate system and WGS84.");
                return nullptr;
            }
        }
    }

    if (bWriteFC_BBOX && bFpOutputIsSeekable_)
    {
        nBBOXInsertLocation_ = static_cast<int>(VUQFTellL(fpOut_));
        const std::string osSpaces(131, ' ');
        VUQFPrintfL(fpOut_, "%s\n", osSpaces.c_str());
    }
    VUQFPrintfL(fpOut_, "\"features\": [\n");

    apoWriteLayers_.emplace_back(std::make_unique<ZEKGeoJSONWriteLayer>(
        pszNameIn, eGType, papszOptions, bWriteFC_BBOX, poCT, this));
    nLayers_ = 1;
    return apoWriteLayers_.back().get();
}

/* ------------------------------------------------------------------------ */
/*      Rewriting updated files                                             */
/* ------------------------------------------------------------------------ */

namespace
{

/* The layer's features as a new GeoJSON file: its fields, its features,
 * its reference. False when anything failed. */
bool WriteLayerAsNewFile(ZEKGeoJSONLayer *poLayer, const char *pszName)
{
    auto poOut = std::make_unique<ZEKGeoJSONDataSource>();
    if (!poOut->CreateOutput(pszName, nullptr))
        return false;
    QOXErrorReset();
    ZEKLayer *poOutLayer =
        poOut->CreateLayer(poLayer->GetName(), poLayer->GetSpatialRef(),
                           poLayer->GetGeomType(), nullptr);
    if (poOutLayer == nullptr)
        return false;
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    for (int i = 0; i < poDefn->GetFieldCount(); ++i)
        poOutLayer->CreateField(poDefn->GetFieldDefn(i));
    poLayer->ResetReading();
    while (ZEKFeature *poFeature = poLayer->GetNextFeature())
    {
        std::unique_ptr<ZEKFeature> poHolder(poFeature);
        ZEKFeature oOut(poOutLayer->GetLayerDefn());
        oOut.SetFrom(poFeature);
        oOut.SetFID(poFeature->GetFID());
        if (poOutLayer->CreateFeature(&oOut) != ZEKERR_NONE)
            return false;
    }
    poLayer->ResetReading();
    poOut.reset();
    return QOXGetLastErrorType() == QE_None;
}

}  // namespace

void ZEKGeoJSONDataSource::FlushCache(bool /* bAtClosing */)
{
    if (!apoWriteLayers_.empty() || pszName_ == nullptr)
        return;

    for (auto &poLayer : apoLayers_)
    {
        if (!poLayer->HasBeenUpdated())
            continue;
        poLayer->SetUpdated(false);

        /* The filters must not hide features from the rewrite. */
        std::string osAttrFilter;
        if (poLayer->GetAttrQueryString())
            osAttrFilter = poLayer->GetAttrQueryString();
        std::unique_ptr<ZEKGeometry> poSpatialFilter(
            poLayer->GetSpatialFilter() ? poLayer->GetSpatialFilter()->clone()
                                        : nullptr);
        poLayer->SetAttributeFilter(nullptr);
        poLayer->SetSpatialFilter(nullptr);

        bool bDone = false;
        if (poLayer->GetFeatureCount(TRUE) == 1 &&
            poLayer->GetMetadata("NATIVE_DATA") == nullptr)
        {
            poLayer->ResetReading();
            std::unique_ptr<ZEKFeature> poFeature(poLayer->GetNextFeature());
            if (poFeature && poFeature->GetNativeData() != nullptr)
            {
                bDone = true;
                json_object *poObj =
                    GeoJSONFeatureToJson(poFeature.get(), ZEKGeoJSONWriteOptions());
                VUQLFILE *fp = VUQFOpenL(pszName_, "wb");
                if (fp != nullptr)
                {
                    VUQFPrintfL(fp, "%s", json_object_to_json_string(poObj));
                    VUQFCloseL(fp);
                }
                json_object_put(poObj);
            }
            poLayer->ResetReading();
        }

        if (!bDone)
        {
            const std::string osTmp = std::string(pszName_) + ".tmp";
            if (WriteLayerAsNewFile(poLayer.get(), osTmp.c_str()))
            {
                if (QOXTestBool(QOXGetConfigOption(
                        "ZEK_GEOJSON_REWRITE_IN_PLACE", "YES")))
                {
                    VUQLFILE *fp = nullptr;
                    for (int i = 0; i < 10 && fp == nullptr; ++i)
                    {
                        fp = VUQFOpenL(pszName_, "rb+");
                        if (fp == nullptr)
                            usleep(100 * 1000);
                    }
                    if (fp == nullptr)
                        QOXError(QE_Failure, QOXE_Generic, "Cannot rewrite %s",
                                 pszName_);
                    else
                    {
                        if (VUQOverwriteFile(fp, osTmp.c_str()))
                            VUQUnlink(osTmp.c_str());
                        else
                            QOXError(QE_Failure, QOXE_Generic,
                                     "Cannot rewrite %s with content of %s",
                                     pszName_, osTmp.c_str());
                        VUQFCloseL(fp);
                    }
                }
                else
                {
                    const std::string osBak = std::string(pszName_) + ".bak";
                    if (VUQRename(pszName_, osBak.c_str()) != 0)
                        QOXError(QE_Failure, QOXE_Generic,
                                 "Cannot create backup copy");
                    else if (VUQRename(osTmp.c_str(), pszName_) != 0)
                        QOXError(QE_Failure, QOXE_Generic,
                                 "Cannot rename %s to %s", osTmp.c_str(),
                                 pszName_);
                    else
                        VUQUnlink(osBak.c_str());
                }
            }
        }

        poLayer->SetAttributeFilter(osAttrFilter.empty() ? nullptr
                                                         : osAttrFilter.c_str());
        poLayer->SetSpatialFilter(poSpatialFilter.get());
    }
}
