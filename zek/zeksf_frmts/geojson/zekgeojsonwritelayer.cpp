/*
 * zekgeojsonwritelayer.cpp: the layer of a GeoJSON file being created.
 * Features are converted and written one at a time between the head of
 * the FeatureCollection (written by the data source) and its tail (written
 * when the layer is destroyed); only the running bounding box is kept.
 */
#include "zekgeojson.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <json-c/json.h>

#include <cmath>
#include <limits>

ZEKGeoJSONWriteLayer::ZEKGeoJSONWriteLayer(const char *pszName,
                                           ZEKwkbGeometryType eGType,
                                           QSLConstList papszOptions,
                                           bool bWriteFC_BBOX,
                                           ZEKCoordinateTransformation *poCT,
                                           ZEKGeoJSONDataSource *poDS)
    : poDS_(poDS), poFeatureDefn_(new ZEKFeatureDefn(pszName)),
      bWriteFC_BBOX_(bWriteFC_BBOX), poCT_(poCT)
{
    poFeatureDefn_->Reference();
    poFeatureDefn_->SetGeomType(eGType);
    SetDescription(poFeatureDefn_->GetName());

    const bool bWriteBBOX =
        QOXTestBool(QSLFetchNameValueDef(papszOptions, "WRITE_BBOX", "FALSE"));
    int nDecimals = atoi(
        QSLFetchNameValueDef(papszOptions, "COORDINATE_PRECISION", "-1"));
    nSignificantFigures_ = atoi(
        QSLFetchNameValueDef(papszOptions, "SIGNIFICANT_FIGURES", "-1"));
    bRFC7946_ =
        QOXTestBool(QSLFetchNameValueDef(papszOptions, "RFC7946", "FALSE"));
    const bool bAllowNonFinite = QOXTestBool(
        QSLFetchNameValueDef(papszOptions, "WRITE_NON_FINITE_VALUES", "FALSE"));
    if (bRFC7946_ && nDecimals < 0)
        nDecimals = 7;

    oWriteOptions_.bWriteBBox = bWriteBBOX;
    oWriteOptions_.nDecimals = nDecimals;
    oWriteOptions_.nSignificantFigures = nSignificantFigures_;
    if (bRFC7946_)
        oWriteOptions_.ApplyRFC7946();
    oWriteOptions_.ReadIDOptions(papszOptions);
    oWriteOptions_.bAllowNonFinite = bAllowNonFinite;
}

ZEKGeoJSONWriteLayer::~ZEKGeoJSONWriteLayer()
{
    VUQLFILE *fp = poDS_->GetOutputFile();
    VUQFPrintfL(fp, "\n]");

    if (bWriteFC_BBOX_ && sEnvelopeLayer_.IsInit())
    {
        QOXString osBBOX = "[ ";
        const auto Value = [this](double dfVal)
        {
            if (bRFC7946_)
            {
                char szFormat[32];
                QOXsnprintf(szFormat, sizeof(szFormat), "%%.%df",
                            oWriteOptions_.nDecimals);
                return QOXString().FormatC(dfVal, szFormat);
            }
            return QOXString().FormatC(dfVal, "%.15g");
        };
        osBBOX += Value(sEnvelopeLayer_.MinX) + ", ";
        osBBOX += Value(sEnvelopeLayer_.MinY) + ", ";
        if (bBBOX3D_)
            osBBOX += Value(sEnvelopeLayer_.MinZ) + ", ";
        osBBOX += Value(sEnvelopeLayer_.MaxX) + ", ";
        osBBOX += Value(sEnvelopeLayer_.MaxY);
        if (bBBOX3D_)
            osBBOX += ", " + Value(sEnvelopeLayer_.MaxZ);
        osBBOX += " ]";

        const std::string osMember = "\"bbox\": " + osBBOX + ",";
        if (poDS_->GetFpOutputIsSeekable() && osMember.size() <= 129)
        {
            VUQFSeekL(fp, poDS_->GetBBOXInsertLocation(), SEEK_SET);
            VUQFWriteL(osMember.c_str(), 1, osMember.size(), fp);
            VUQFSeekL(fp, 0, SEEK_END);
        }
        else
        {
            VUQFPrintfL(fp, ",\n\"bbox\": %s", osBBOX.c_str());
        }
    }

    VUQFPrintfL(fp, "\n}\n");
    poFeatureDefn_->Release();
}

ZEKErrorCode ZEKGeoJSONWriteLayer::ICreateFeature(ZEKFeature *poFeature)
{
    VUQLFILE *fp = poDS_->GetOutputFile();

    std::unique_ptr<ZEKFeature> poFeatureToWrite;
    if (poCT_ != nullptr || bRFC7946_)
    {
        poFeatureToWrite = std::make_unique<ZEKFeature>(poFeatureDefn_);
        poFeatureToWrite->SetFrom(poFeature);
        poFeatureToWrite->SetFID(poFeature->GetFID());
        const ZEKGeometry *poGeometry = poFeature->GetGeometryRef();
        if (poGeometry)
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
    ZEKFeature *poWritten =
        poFeatureToWrite ? poFeatureToWrite.get() : poFeature;

    if (oWriteOptions_.bGenerateID && poWritten->GetFID() == -1)
        poWritten->SetFID(nOutCounter_);

    json_object *poObj = GeoJSONFeatureToJson(poWritten, oWriteOptions_);
    if (nOutCounter_ > 0)
        VUQFWriteL(",\n", 2, 1, fp);
    GeoJSONWriteJsonText(fp, poObj);
    json_object_put(poObj);
    ++nOutCounter_;

    const ZEKGeometry *poGeometry = poWritten->GetGeometryRef();
    if (poGeometry != nullptr && !poGeometry->IsEmpty())
    {
        const ZEKEnvelope3D sEnv =
            GeoJSONBBoxEnvelope(poGeometry, oWriteOptions_);
        if (poGeometry->getCoordinateDimension() == 3)
            bBBOX3D_ = true;
        if (!sEnvelopeLayer_.IsInit())
        {
            sEnvelopeLayer_ = sEnv;
        }
        else if (!oWriteOptions_.bAntimeridianBBox)
        {
            sEnvelopeLayer_.Merge(sEnv);
        }
        else
        {
            sEnvelopeLayer_.MinY = std::min(sEnvelopeLayer_.MinY, sEnv.MinY);
            sEnvelopeLayer_.MaxY = std::max(sEnvelopeLayer_.MaxY, sEnv.MaxY);
            sEnvelopeLayer_.MinZ = std::min(sEnvelopeLayer_.MinZ, sEnv.MinZ);
            sEnvelopeLayer_.MaxZ = std::max(sEnvelopeLayer_.MaxZ, sEnv.MaxZ);
            double &dfAMin = sEnvelopeLayer_.MinX;
            double &dfAMax = sEnvelopeLayer_.MaxX;
            const bool bLayerCrossing = dfAMin > dfAMax;
            const bool bFeatCrossing = sEnv.MinX > sEnv.MaxX;
            if (bLayerCrossing == bFeatCrossing)
            {
                dfAMin = std::min(dfAMin, sEnv.MinX);
                dfAMax = std::max(dfAMax, sEnv.MaxX);
            }
            else if (bLayerCrossing)
            {
                if (sEnv.MinX > 0)
                    dfAMin = std::min(dfAMin, sEnv.MinX);
                else if (sEnv.MaxX < 0)
                    dfAMax = std::max(dfAMax, sEnv.MaxX);
                else
                {
                    dfAMin = -180.0;
                    dfAMax = 180.0;
                }
            }
            else
            {
                if (dfAMin > 0)
                {
                    dfAMin = std::min(dfAMin, sEnv.MinX);
                    dfAMax = sEnv.MaxX;
                }
                else if (dfAMax < 0)
                {
                    dfAMin = sEnv.MinX;
                    dfAMax = std::max(dfAMax, sEnv.MaxX);
                }
                else
                {
                    dfAMin = -180.0;
                    dfAMax = 180.0;
                }
            }
        }
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeoJSONWriteLayer::CreateField(ZEKFieldDefn *poField,
                                               int /* bApproxOK */)
{
    if (poFeatureDefn_->GetFieldIndexCaseSensitive(poField->GetNameRef()) >= 0)
    {
        QOXDebug("GeoJSON", "Field '%s' already present in schema",
                 poField->GetNameRef());
        return ZEKERR_NONE;
    }
    poFeatureDefn_->AddFieldDefn(poField);
    return ZEKERR_NONE;
}

int ZEKGeoJSONWriteLayer::TestCapability(const char *pszCap)
{
    return EQUAL(pszCap, "CreateField") || EQUAL(pszCap, "SequentialWrite") ||
           EQUAL(pszCap, "StringsAsUTF8");
}

ZEKErrorCode ZEKGeoJSONWriteLayer::GetExtent(ZEKEnvelope *psExtent,
                                             int /* bForce */)
{
    if (!sEnvelopeLayer_.IsInit())
        return ZEKERR_FAILURE;
    psExtent->MinX = sEnvelopeLayer_.MinX;
    psExtent->MaxX = sEnvelopeLayer_.MaxX;
    psExtent->MinY = sEnvelopeLayer_.MinY;
    psExtent->MaxY = sEnvelopeLayer_.MaxY;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKGeoJSONWriteLayer::GetExtent(int iGeomField,
                                             ZEKEnvelope *psExtent, int bForce)
{
    if (iGeomField != 0)
        return ZEKERR_FAILURE;
    return GetExtent(psExtent, bForce);
}
