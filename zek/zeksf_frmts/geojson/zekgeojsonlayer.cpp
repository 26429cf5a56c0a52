/*
 * zekgeojsonlayer.cpp: the read layer of a GeoJSON data source. A memory
 * layer, either fully loaded or still attached to a streaming reader that
 * reads features from the file on demand; features created on a streamed
 * layer are appended to the file in place, any other change loads the whole
 * layer first.
 */
#include "zekgeojson.h"

#include "qox_error.h"
#include "qox_string.h"

#include <json-c/json.h>

#include <climits>
#include <cstring>

ZEKGeoJSONLayer::ZEKGeoJSONLayer(const char *pszName,
                                 ZEKSpatialReference *poSRS,
                                 ZEKwkbGeometryType eGType,
                                 ZEKGeoJSONDataSource *poDS,
                                 ZEKGeoJSONReader *poReader)
    : ZEKMemLayer(pszName, poSRS, eGType), poDS_(poDS), poReader_(poReader)
{
    SetAdvertizeUTF8(true);
    SetUpdatable(poDS->IsUpdatable());
}

ZEKGeoJSONLayer::~ZEKGeoJSONLayer()
{
    CloseAppendedCollection();
}

void ZEKGeoJSONLayer::StoreReadFeature(ZEKFeature *poFeature)
{
    VIntBig nFID = poFeature->GetFID();
    const auto NextFreeFID = [this]()
    {
        VIntBig n = ZEKMemLayer::GetFeatureCount(FALSE);
        while (true)
        {
            std::unique_ptr<ZEKFeature> poExisting(ZEKMemLayer::GetFeature(n));
            if (!poExisting)
                return n;
            ++n;
        }
    };
    if (nFID == -1)
    {
        nFID = NextFreeFID();
    }
    else
    {
        std::unique_ptr<ZEKFeature> poExisting(ZEKMemLayer::GetFeature(nFID));
        if (poExisting)
        {
            if (!bOriginalIdModified_)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Several features with id = %lld have been found. "
                         "Altering it to be unique. This warning will not be "
                         "emitted for this layer",
                         static_cast<long long>(nFID));
                bOriginalIdModified_ = true;
            }
            nFID = NextFreeFID();
        }
    }
    poFeature->SetFID(nFID);
    if (nFID < INT_MIN || nFID > INT_MAX)
        SetMetadataItem("ZLMD_FID64", "YES");

    SetUpdatable(true);
    ZEKLayer::SetFeature(poFeature);
    SetUpdatable(poDS_->IsUpdatable());
    SetUpdated(false);
}

void ZEKGeoJSONLayer::ResolveGeometryType()
{
    if (GetLayerDefn()->GetGeomType() != wkbUnknown)
        return;
    ResetReading();
    bool bFirstGeometry = true;
    ZEKwkbGeometryType eLayerGeomType = wkbUnknown;
    while (ZEKFeature *poFeature = GetNextFeature())
    {
        std::unique_ptr<ZEKFeature> poHolder(poFeature);
        const ZEKGeometry *poGeometry = poFeature->GetGeometryRef();
        if (poGeometry == nullptr)
            continue;
        if (!ZEKGeoJSONUpdateLayerGeomType(this, bFirstGeometry,
                                           poGeometry->getGeometryType(),
                                           eLayerGeomType))
            break;
    }
    ResetReading();
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

void ZEKGeoJSONLayer::ResetReading()
{
    nFeatureReadSinceReset_ = 0;
    if (!poReader_)
    {
        ZEKMemLayer::ResetReading();
        return;
    }
    CloseAppendedCollection();
    nNextFID_ = 0;
    poReader_->ResetReading();
}

ZEKFeature *ZEKGeoJSONLayer::GetNextFeature()
{
    if (!poReader_)
    {
        ZEKFeature *poFeature = ZEKMemLayer::GetNextFeature();
        if (poFeature)
            ++nFeatureReadSinceReset_;
        return poFeature;
    }
    if (bHasAppendedFeatures_)
        ResetReading();
    while (true)
    {
        ZEKFeature *poFeature = poReader_->GetNextFeature(this);
        if (poFeature == nullptr)
            return nullptr;
        if (poFeature->GetFID() == -1)
            poFeature->SetFID(nNextFID_++);
        if ((m_poSpatialFilter == nullptr ||
             FilterGeometry(poFeature->GetGeomFieldRef(m_iFilterGeomField))) &&
            (m_poAttrFilter == nullptr || m_poAttrFilter->Evaluate(poFeature)))
        {
            ++nFeatureReadSinceReset_;
            return poFeature;
        }
        delete poFeature;
    }
}

ZEKFeature *ZEKGeoJSONLayer::GetFeature(VIntBig nFID)
{
    if (!poReader_)
        return ZEKMemLayer::GetFeature(nFID);
    if (IsUpdatable())
        return ZEKLayer::GetFeature(nFID);
    return poReader_->GetFeature(this, nFID);
}

VIntBig ZEKGeoJSONLayer::GetFeatureCount(int bForce)
{
    if (!poReader_)
        return ZEKMemLayer::GetFeatureCount(bForce);
    if (m_poAttrFilter == nullptr && m_poSpatialFilter == nullptr &&
        nTotalFeatureCount_ >= 0)
        return nTotalFeatureCount_;
    return ZEKLayer::GetFeatureCount(bForce);
}

int ZEKGeoJSONLayer::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "CurveGeometries"))
        return FALSE;
    if (EQUAL(pszCap, "StringsAsUTF8"))
        return TRUE;
    return ZEKMemLayer::TestCapability(pszCap);
}

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

bool ZEKGeoJSONLayer::LoadAllFeatures()
{
    if (!poReader_)
        return true;
    CloseAppendedCollection();
    nTotalFeatureCount_ = -1;
    std::unique_ptr<ZEKGeoJSONReader> poReader(std::move(poReader_));
    nNextFID_ = 0;
    return poReader->IngestAll(this);
}

bool ZEKGeoJSONLayer::IngestAllIfNeeded()
{
    return IsUpdatable() && LoadAllFeatures();
}

void ZEKGeoJSONLayer::CloseAppendedCollection()
{
    if (!bHasAppendedFeatures_ || !poReader_)
        return;
    VUQLFILE *fp = poReader_->GetFile();
    VUQFPrintfL(fp, "\n]\n}\n");
    VUQFFlushL(fp);
    bHasAppendedFeatures_ = false;
}

ZEKErrorCode ZEKGeoJSONLayer::SyncToDisk()
{
    CloseAppendedCollection();
    poDS_->FlushCache(false);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeoJSONLayer::ICreateFeature(ZEKFeature *poFeature)
{
    if (!IsUpdatable())
        return ZEKERR_FAILURE;

    if (poReader_ && poReader_->CanEasilyAppend() && !poReader_->FCHasBBOX() &&
        sFIDColumn_.empty() &&
        GetLayerDefn()->GetFieldIndexCaseSensitive("id") < 0 &&
        nTotalFeatureCount_ >= 0)
    {
        VUQLFILE *fp = poReader_->GetFile();
        bool bCanAppend = true;
        if (!bHasAppendedFeatures_)
        {
            /* The file must end with a closing brace, the closing bracket of
             * "features", and the brace of its last feature or its opening
             * bracket. */
            VUQFSeekL(fp, 0, SEEK_END);
            const vuq_l_offset nFileSize = VUQFTellL(fp);
            const vuq_l_offset nToRead = std::min<vuq_l_offset>(10, nFileSize);
            char szBuffer[11] = {};
            VUQFSeekL(fp, nFileSize - nToRead, SEEK_SET);
            const size_t nRead = VUQFReadL(szBuffer, 1,
                                           static_cast<size_t>(nToRead), fp);
            int nState = 0;
            bCanAppend = false;
            for (int i = static_cast<int>(nRead) - 1; i >= 0; --i)
            {
                const char ch = szBuffer[i];
                if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n')
                    continue;
                if (nState == 0 && ch == '}')
                    nState = 1;
                else if (nState == 1 && ch == ']')
                    nState = 2;
                else if (nState == 2 && (ch == '}' || ch == '['))
                {
                    VUQFSeekL(fp, nFileSize - nToRead + i + 1, SEEK_SET);
                    if (ch == '}')
                        VUQFWriteL(",", 1, 1, fp);
                    VUQFWriteL("\n", 1, 1, fp);
                    bHasAppendedFeatures_ = true;
                    bCanAppend = true;
                    break;
                }
                else
                    break;
            }
        }
        else
        {
            VUQFWriteL(",\n", 1, 2, fp);
        }
        if (bCanAppend)
        {
            json_object *poObj =
                GeoJSONFeatureToJson(poFeature, ZEKGeoJSONWriteOptions());
            VUQFPrintfL(fp, "%s", json_object_to_json_string(poObj));
            json_object_put(poObj);
            if (poFeature->GetFID() == -1)
                poFeature->SetFID(nTotalFeatureCount_);
            ++nTotalFeatureCount_;
            return ZEKERR_NONE;
        }
    }

    if (!LoadAllFeatures())
        return ZEKERR_FAILURE;
    return ZEKMemLayer::ICreateFeature(poFeature);
}

ZEKErrorCode ZEKGeoJSONLayer::ISetFeature(ZEKFeature *poFeature)
{
    if (!IsUpdatable())
        return ZEKERR_FAILURE;
    if (poReader_)
    {
        const VIntBig nRead = nFeatureReadSinceReset_;
        if (!LoadAllFeatures())
            return ZEKERR_FAILURE;
        SetNextByIndex(nRead);
    }
    return ZEKMemLayer::ISetFeature(poFeature);
}

ZEKErrorCode ZEKGeoJSONLayer::DeleteFeature(VIntBig nFID)
{
    if (!IngestAllIfNeeded())
        return ZEKERR_FAILURE;
    return ZEKMemLayer::DeleteFeature(nFID);
}

ZEKErrorCode ZEKGeoJSONLayer::CreateField(ZEKFieldDefn *poField, int bApproxOK)
{
    if (!IngestAllIfNeeded())
        return ZEKERR_FAILURE;
    return ZEKMemLayer::CreateField(poField, bApproxOK);
}

ZEKErrorCode ZEKGeoJSONLayer::DeleteField(int iField)
{
    if (!IngestAllIfNeeded())
        return ZEKERR_FAILURE;
    return ZEKMemLayer::DeleteField(iField);
}

ZEKErrorCode ZEKGeoJSONLayer::ReorderFields(int *panMap)
{
    if (!IngestAllIfNeeded())
        return ZEKERR_FAILURE;
    return ZEKMemLayer::ReorderFields(panMap);
}

ZEKErrorCode ZEKGeoJSONLayer::AlterFieldDefn(int iField,
                                             ZEKFieldDefn *poNewFieldDefn,
                                             int nFlags)
{
    if (!IngestAllIfNeeded())
        return ZEKERR_FAILURE;
    return ZEKMemLayer::AlterFieldDefn(iField, poNewFieldDefn, nFlags);
}

ZEKErrorCode ZEKGeoJSONLayer::CreateGeomField(ZEKGeomFieldDefn *poGeomField,
                                              int bApproxOK)
{
    if (!IngestAllIfNeeded())
        return ZEKERR_FAILURE;
    return ZEKMemLayer::CreateGeomField(poGeomField, bApproxOK);
}
