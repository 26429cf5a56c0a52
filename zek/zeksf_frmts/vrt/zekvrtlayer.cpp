/*
 * zekvrtlayer.cpp: the plain layer of a virtual vector data source. It
 * reads its declaration at load time and opens its source on first real use;
 * then it maps fields and geometries between its own schema and the source
 * layer's, pushes filters down to the source wherever the mapping keeps
 * names, types and geometries, and writes through to the source.
 */
#include "zek_vrt_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa.h"
#include "zek_api.h"
#include "zek_feature_api.h"
#include "zekpgeogeometry.h"

#include <climits>
#include <cmath>
#include <cstring>

ZEKVRTGeometryFieldMapping::~ZEKVRTGeometryFieldMapping()
{
    if (poSRS != nullptr)
        poSRS->Release();
    delete poSrcRegion;
}

namespace
{

bool IsElement(const QOXXMLNode *psNode, const char *pszName)
{
    return psNode != nullptr && psNode->eNodeType == QXT_Element &&
           EQUAL(psNode->pszValue, pszName);
}

bool ReadExtent(const QOXXMLNode *psNode, ZEKEnvelope &sEnv)
{
    const char *pszXMin = QOXGetXMLValue(psNode, "ExtentXMin", nullptr);
    const char *pszYMin = QOXGetXMLValue(psNode, "ExtentYMin", nullptr);
    const char *pszXMax = QOXGetXMLValue(psNode, "ExtentXMax", nullptr);
    const char *pszYMax = QOXGetXMLValue(psNode, "ExtentYMax", nullptr);
    if (!pszXMin || !pszYMin || !pszXMax || !pszYMax)
        return false;
    sEnv.MinX = QOXAtof(pszXMin);
    sEnv.MinY = QOXAtof(pszYMin);
    sEnv.MaxX = QOXAtof(pszXMax);
    sEnv.MaxY = QOXAtof(pszYMax);
    return true;
}

QOXXMLNode *FirstGeometryField(QOXXMLNode *psLTree)
{
    for (QOXXMLNode *psChild = psLTree->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
        if (IsElement(psChild, "GeometryField"))
            return psChild;
    return nullptr;
}

bool IsNumericType(ZEKFieldType eType)
{
    return eType == ZFTInteger || eType == ZFTInteger64 || eType == ZFTReal;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Construction and declaration                                        */
/* ------------------------------------------------------------------------ */

ZEKVRTLayer::ZEKVRTLayer(ZEKVRTDataSource *poDSIn) : poDS_(poDSIn)
{
}

ZEKVRTLayer::~ZEKVRTLayer()
{
    if (m_nFeaturesReadCount > 0 && poFeatureDefn_ != nullptr)
        QOXDebug("VRT", "%d features read on layer '%s'.",
                 static_cast<int>(m_nFeaturesReadCount),
                 poFeatureDefn_->GetName());
    apoGeomFieldProps_.clear();
    if (poSrcDS_ != nullptr)
    {
        if (poSrcLayer_ != nullptr)
        {
            poSrcLayer_->SetIgnoredFields(nullptr);
            poSrcLayer_->SetAttributeFilter(nullptr);
            poSrcLayer_->SetSpatialFilter(nullptr);
        }
        if (bSrcLayerFromSQL_ && poSrcLayer_ != nullptr)
            poSrcDS_->ReleaseResultSet(poSrcLayer_);
        VOXAClose(VOXADataset::ToHandle(poSrcDS_));
    }
    if (poFeatureDefn_ != nullptr)
        poFeatureDefn_->Release();
}

bool ZEKVRTLayer::ReadLayerDeclaration(QOXXMLNode *psLTree,
                                       const char *pszVRTDirectory,
                                       bool bUpdate)
{
    psLTree_ = psLTree;
    bUpdate_ = bUpdate;
    osVRTDirectory_ = pszVRTDirectory ? pszVRTDirectory : "";

    if (!IsElement(psLTree, "ZEKVRTLayer"))
        return false;
    const char *pszLayerName = QOXGetXMLValue(psLTree, "name", nullptr);
    if (pszLayerName == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Missing name attribute on ZEKVRTLayer");
        return false;
    }
    osName_ = pszLayerName;
    SetDescription(pszLayerName);

    QOXXMLNode *psFirstGF = FirstGeometryField(psLTree);
    const char *pszGType = QOXGetXMLValue(psLTree, "GeometryType", nullptr);
    if (pszGType == nullptr && psFirstGF != nullptr)
        pszGType = QOXGetXMLValue(psFirstGF, "GeometryType", nullptr);
    if (pszGType != nullptr)
    {
        bool bError = false;
        const ZEKwkbGeometryType eType =
            ZEKVRTParseGeometryType(pszGType, &bError);
        if (bError)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "GeometryType %s not recognised.", pszGType);
            return false;
        }
        if (eType != wkbNone)
        {
            apoGeomFieldProps_.push_back(
                std::make_unique<ZEKVRTGeometryFieldMapping>());
            apoGeomFieldProps_[0]->eGeomType = eType;
        }
    }

    const char *pszSRS = QOXGetXMLValue(psLTree, "LayerSRS", nullptr);
    if (pszSRS == nullptr && psFirstGF != nullptr)
        pszSRS = QOXGetXMLValue(psFirstGF, "SRS", nullptr);
    if (pszSRS != nullptr)
    {
        if (apoGeomFieldProps_.empty())
            apoGeomFieldProps_.push_back(
                std::make_unique<ZEKVRTGeometryFieldMapping>());
        if (!EQUAL(pszSRS, "NULL"))
        {
            ZEKSpatialReference *poSRS = ZEKVRTParseSRS(pszSRS);
            if (poSRS == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Failed to import LayerSRS `%s'.", pszSRS);
                return false;
            }
            apoGeomFieldProps_[0]->poSRS = poSRS;
        }
    }

    const char *pszFeatureCount =
        QOXGetXMLValue(psLTree, "FeatureCount", nullptr);
    if (pszFeatureCount != nullptr)
        nFeatureCount_ = QOXAtoVIntBig(pszFeatureCount);

    ZEKEnvelope sEnv;
    bool bExtent = false;
    if (QOXGetXMLValue(psLTree, "ExtentXMin", nullptr) != nullptr)
        bExtent = ReadExtent(psLTree, sEnv);
    else if (psFirstGF != nullptr)
        bExtent = ReadExtent(psFirstGF, sEnv);
    if (bExtent)
    {
        if (apoGeomFieldProps_.empty())
            apoGeomFieldProps_.push_back(
                std::make_unique<ZEKVRTGeometryFieldMapping>());
        apoGeomFieldProps_[0]->sStaticEnvelope = sEnv;
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Full initialisation                                                 */
/* ------------------------------------------------------------------------ */

int ZEKVRTLayer::FindSrcField(const char *pszName)
{
    int i = poSrcFeatureDefn_->GetFieldIndexCaseSensitive(pszName);
    if (i < 0)
        i = poSrcFeatureDefn_->GetFieldIndex(pszName);
    return i;
}

ZEKFeatureDefn *ZEKVRTLayer::GetSourceLayerDefn()
{
    if (poSrcFeatureDefn_ == nullptr && poSrcLayer_ != nullptr)
        poSrcFeatureDefn_ = poSrcLayer_->GetLayerDefn();
    return poSrcFeatureDefn_;
}

bool ZEKVRTLayer::ReadGeometryFieldMapping(QOXXMLNode *psNode,
                                           ZEKVRTGeometryFieldMapping *poProps)
{
    const bool bFirst = !apoGeomFieldProps_.empty() &&
                        apoGeomFieldProps_[0].get() == poProps;
    const auto Value = [psNode](const char *pszKey,
                                const char *pszDefault) -> const char *
    { return psNode ? QOXGetXMLValue(psNode, pszKey, pszDefault) : pszDefault; };

    const char *pszName = Value("name", nullptr);
    poProps->osName = pszName ? pszName : "";
    if (pszName == nullptr && !bFirst && apoGeomFieldProps_.size() > 1)
        QOXError(QE_Warning, QOXE_Generic,
                 "A 'name' attribute should be defined when there are "
                 "several geometry fields");

    const char *pszGType = Value("GeometryType", nullptr);
    if (pszGType == nullptr && bFirst)
        pszGType = QOXGetXMLValue(psLTree_, "GeometryType", nullptr);
    if (pszGType != nullptr)
    {
        bool bError = false;
        poProps->eGeomType = ZEKVRTParseGeometryType(pszGType, &bError);
        if (bError)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "GeometryType %s not recognised.", pszGType);
            return false;
        }
    }

    const char *pszEncoding = Value("encoding", "direct");
    if (EQUAL(pszEncoding, "Direct"))
        poProps->eGeometryStyle = ZEKVRTGeometryEncoding::Direct;
    else if (EQUAL(pszEncoding, "None"))
        poProps->eGeometryStyle = ZEKVRTGeometryEncoding::None;
    else if (EQUAL(pszEncoding, "WKT"))
        poProps->eGeometryStyle = ZEKVRTGeometryEncoding::WKT;
    else if (EQUAL(pszEncoding, "WKB"))
        poProps->eGeometryStyle = ZEKVRTGeometryEncoding::WKB;
    else if (EQUAL(pszEncoding, "Shape"))
        poProps->eGeometryStyle = ZEKVRTGeometryEncoding::Shape;
    else if (EQUAL(pszEncoding, "PointFromColumns"))
        poProps->eGeometryStyle = ZEKVRTGeometryEncoding::PointFromColumns;
    else
    {
        QOXError(QE_Failure, QOXE_Generic, "encoding=\"%s\" not recognised.",
                 pszEncoding);
        return false;
    }

    ZEKFeatureDefn *poSrcDefn = GetSourceLayerDefn();
    const int nSrcGeomFields = poSrcDefn->GetGeomFieldCount();
    switch (poProps->eGeometryStyle)
    {
        case ZEKVRTGeometryEncoding::PointFromColumns:
        {
            poProps->bUseSpatialSubquery =
                QOXTestBool(Value("useSpatialSubquery", "TRUE"));
            poProps->iGeomXField = FindSrcField(Value("x", "missing"));
            poProps->iGeomYField = FindSrcField(Value("y", "missing"));
            poProps->iGeomZField = FindSrcField(Value("z", "missing"));
            poProps->iGeomMField = FindSrcField(Value("m", "missing"));
            if (poProps->iGeomXField < 0 || poProps->iGeomYField < 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Unable to identify source X or Y field for "
                         "PointFromColumns encoding.");
                return false;
            }
            if (pszGType == nullptr)
            {
                poProps->eGeomType = wkbPoint;
                if (poProps->iGeomZField >= 0)
                    poProps->eGeomType = ZEK_GT_SetZ(poProps->eGeomType);
                if (poProps->iGeomMField >= 0)
                    poProps->eGeomType = ZEK_GT_SetM(poProps->eGeomType);
            }
            break;
        }
        case ZEKVRTGeometryEncoding::WKT:
        case ZEKVRTGeometryEncoding::WKB:
        case ZEKVRTGeometryEncoding::Shape:
        {
            const char *pszField = Value("field", "missing");
            poProps->iGeomField = FindSrcField(pszField);
            if (poProps->iGeomField < 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Unable to identify source field '%s' for geometry.",
                         pszField);
                return false;
            }
            break;
        }
        case ZEKVRTGeometryEncoding::Direct:
        {
            const char *pszField = Value("field", nullptr);
            if (pszField != nullptr)
            {
                poProps->iGeomField = poSrcDefn->GetGeomFieldIndex(pszField);
                if (poProps->iGeomField < 0)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Unable to identify source geometry field '%s' "
                             "for geometry.",
                             pszField);
                    return false;
                }
            }
            else if (nSrcGeomFields == 1)
            {
                poProps->iGeomField = 0;
            }
            else if (nSrcGeomFields == 0)
            {
                if (psNode != nullptr)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Unable to identify source geometry field.");
                    return false;
                }
            }
            else
            {
                poProps->iGeomField =
                    poSrcDefn->GetGeomFieldIndex(poProps->osName.c_str());
                if (poProps->iGeomField < 0)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Unable to identify source geometry field '%s' "
                             "for geometry.",
                             poProps->osName.c_str());
                    return false;
                }
            }
            break;
        }
        case ZEKVRTGeometryEncoding::None:
            break;
    }

    poProps->bReportSrcColumn = QOXTestBool(Value("reportSrcColumn", "YES"));

    if (pszGType == nullptr && poProps->eGeomType == wkbUnknown)
    {
        if (nSrcGeomFields == 1)
            poProps->eGeomType = poSrcLayer_->GetGeomType();
        else if (poProps->eGeometryStyle == ZEKVRTGeometryEncoding::Direct &&
                 poProps->iGeomField >= 0)
            poProps->eGeomType =
                poSrcDefn->GetGeomFieldDefn(poProps->iGeomField)->GetType();
    }

    const char *pszSRS = Value("SRS", nullptr);
    if (pszSRS == nullptr && bFirst)
        pszSRS = QOXGetXMLValue(psLTree_, "LayerSRS", nullptr);
    if (pszSRS != nullptr)
    {
        if (poProps->poSRS == nullptr && !EQUAL(pszSRS, "NULL"))
        {
            poProps->poSRS = ZEKVRTParseSRS(pszSRS);
            if (poProps->poSRS == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Failed to import SRS `%s'.", pszSRS);
                return false;
            }
        }
    }
    else if (poProps->poSRS == nullptr)
    {
        const ZEKSpatialReference *poSrcSRS = nullptr;
        if (nSrcGeomFields == 1)
            poSrcSRS = poSrcLayer_->GetSpatialRef();
        else if (poProps->eGeometryStyle == ZEKVRTGeometryEncoding::Direct &&
                 poProps->iGeomField >= 0)
            poSrcSRS = poSrcDefn->GetGeomFieldDefn(poProps->iGeomField)
                           ->GetSpatialRef();
        if (poSrcSRS != nullptr)
            poProps->poSRS = poSrcSRS->Clone();
    }

    QOXXMLNode *psRegionNode =
        psNode ? QOXGetXMLNode(psNode, "SrcRegion") : nullptr;
    const char *pszRegion = Value("SrcRegion", nullptr);
    if (pszRegion == nullptr && bFirst)
    {
        pszRegion = QOXGetXMLValue(psLTree_, "SrcRegion", nullptr);
        psRegionNode = QOXGetXMLNode(psLTree_, "SrcRegion");
    }
    if (pszRegion != nullptr)
    {
        ZEKGeometry *poRegion = nullptr;
        ZEKGeometryFactory::createFromWkt(pszRegion, nullptr, &poRegion);
        if (poRegion == nullptr ||
            ZEK_GT_Flatten(poRegion->getGeometryType()) != wkbPolygon)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Ignoring SrcRegion. It must be a valid WKT polygon");
            delete poRegion;
        }
        else
        {
            delete poProps->poSrcRegion;
            poProps->poSrcRegion = poRegion;
            poProps->bClip = QOXTestBool(
                psRegionNode ? QOXGetXMLValue(psRegionNode, "clip", "FALSE")
                             : "FALSE");
        }
    }

    if (psNode != nullptr)
    {
        ZEKEnvelope sEnv;
        if (ReadExtent(psNode, sEnv))
            poProps->sStaticEnvelope = sEnv;
    }

    poProps->bNullable = QOXTestBool(Value("nullable", "TRUE"));
    return true;
}

bool ZEKVRTLayer::FailInit()
{
    bError_ = true;
    if (poFeatureDefn_ != nullptr)
        poFeatureDefn_->Release();
    poFeatureDefn_ = new ZEKFeatureDefn(osName_.c_str());
    poFeatureDefn_->Reference();
    poFeatureDefn_->SetGeomType(wkbNone);
    apoGeomFieldProps_.clear();
    return false;
}

bool ZEKVRTLayer::OpenSourceAndBuildSchema()
{
    if (bHasFullInitialized_)
        return true;
    bHasFullInitialized_ = true;

    poFeatureDefn_ = new ZEKFeatureDefn(osName_.c_str());
    poFeatureDefn_->Reference();
    if (poDS_->GetRecursionDetected())
        return false;

    /* Source name. */
    std::string osSrcDSName = QOXGetXMLValue(psLTree_, "SrcDataSource", "");
    if (osSrcDSName.empty())
    {
        QOXError(QE_Failure, QOXE_Generic, "Missing SrcDataSource for layer %s.",
                 osName_.c_str());
        return FailInit();
    }
    if (QOXTestBool(
            QOXGetXMLValue(psLTree_, "SrcDataSource.relativetoVRT", "0")))
    {
        const size_t nColon = osSrcDSName.find(':');
        if ((STARTS_WITH_CI(osSrcDSName.c_str(), "CSV:") ||
             STARTS_WITH_CI(osSrcDSName.c_str(), "GPSBABEL:")) &&
            nColon != std::string::npos)
        {
            osSrcDSName =
                osSrcDSName.substr(0, nColon + 1) +
                QOXProjectRelativeFilename(osVRTDirectory_.c_str(),
                                           osSrcDSName.c_str() + nColon + 1);
        }
        else
        {
            osSrcDSName = QOXProjectRelativeFilename(osVRTDirectory_.c_str(),
                                                     osSrcDSName.c_str());
        }
    }

    const char *pszSQL = QOXGetXMLValue(psLTree_, "SrcSQL", nullptr);
    bSrcDSShared_ = QOXTestBool(QOXGetXMLValue(
        psLTree_, "SrcDataSource.shared", pszSQL != nullptr ? "ON" : "OFF"));
    if (pszSQL != nullptr)
        bUpdate_ = false;

    QOXXMLNode *psOpenOptionsParent = psLTree_;
    char **papszOpenOptions = VOXAReadOpenOptionsXML(psOpenOptionsParent);
    while (true)
    {
        QOXErrorReset();
        if (EQUAL(osSrcDSName.c_str(), "@dummy@"))
        {
            VOXADriver *poMemDriver =
                GetVOXADriverManager()->GetDriverByName("Memory");
            if (poMemDriver != nullptr)
            {
                poSrcDS_ = poMemDriver->Create("@dummy@", 0, 0, 0, VDT_Unknown,
                                               nullptr);
                if (poSrcDS_ != nullptr)
                    poSrcDS_->CreateLayer("@dummy@", nullptr, wkbUnknown,
                                          nullptr);
            }
        }
        else if (bSrcDSShared_)
        {
            if (poDS_->IsSourceNameForbidden(osSrcDSName))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Cyclic VRT opening detected!");
                poDS_->SetRecursionDetected();
            }
            else
            {
                poSrcDS_ = VOXADataset::FromHandle(VOXAOpenEx(
                    osSrcDSName.c_str(),
                    VOXA_OF_VECTOR | VOXA_OF_SHARED |
                        (bUpdate_ ? VOXA_OF_UPDATE : 0),
                    nullptr, papszOpenOptions, nullptr));
                if (poSrcDS_ != nullptr &&
                    poSrcDS_->GetDriver() == poDS_->GetDriver() &&
                    poDS_->GetDriver() != nullptr)
                {
                    auto poOther = dynamic_cast<ZEKVRTDataSource *>(poSrcDS_);
                    if (poOther != nullptr)
                        poOther->ForbidSourceName(poDS_->GetName());
                }
            }
        }
        else
        {
            if (poDS_->GetNestingLevel() > 31)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Trying to open a VRT from a VRT from a VRT from ... "
                         "[32 times] a VRT!");
                for (ZEKVRTDataSource *poIter = poDS_; poIter != nullptr;
                     poIter = poIter->GetParent())
                    poIter->SetRecursionDetected();
            }
            else
            {
                /* A nested description opens its own sources lazily, so
                 * learning its parent after its open is soon enough. */
                poSrcDS_ = VOXADataset::FromHandle(VOXAOpenEx(
                    osSrcDSName.c_str(),
                    VOXA_OF_VECTOR | (bUpdate_ ? VOXA_OF_UPDATE : 0), nullptr,
                    papszOpenOptions, nullptr));
                if (poSrcDS_ != nullptr &&
                    poSrcDS_->GetDriver() == poDS_->GetDriver() &&
                    poDS_->GetDriver() != nullptr)
                {
                    auto poOther = dynamic_cast<ZEKVRTDataSource *>(poSrcDS_);
                    if (poOther != nullptr)
                        poOther->SetParent(poDS_);
                }
            }
        }

        if (poSrcDS_ != nullptr)
            break;
        if (bUpdate_)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Cannot open datasource `%s' in update mode. Trying again "
                     "in read-only mode",
                     osSrcDSName.c_str());
            bUpdate_ = false;
            continue;
        }
        if (strlen(QOXGetLastErrorMsg()) == 0)
            QOXError(QE_Failure, QOXE_Generic, "Failed to open datasource `%s'.",
                     osSrcDSName.c_str());
        break;
    }
    QSLDestroy(papszOpenOptions);
    if (poSrcDS_ == nullptr)
        return FailInit();

    oMDMD.XMLInit(psLTree_, TRUE);

    /* Source layer. */
    if (pszSQL != nullptr)
    {
        const char *pszDialect =
            QOXGetXMLValue(psLTree_, "SrcSQL.dialect", nullptr);
        if (pszDialect != nullptr && pszDialect[0] == '\0')
            pszDialect = nullptr;
        poSrcLayer_ = poSrcDS_->ExecuteSQL(pszSQL, nullptr, pszDialect);
        if (poSrcLayer_ == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "SQL statement failed, or returned no layer result:\n%s",
                     pszSQL);
            return FailInit();
        }
        bSrcLayerFromSQL_ = true;
    }
    else
    {
        const char *pszSrcLayerName =
            QOXGetXMLValue(psLTree_, "SrcLayer", osName_.c_str());
        poSrcLayer_ = poSrcDS_->GetLayerByName(pszSrcLayerName);
        if (poSrcLayer_ == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to find layer '%s' on datasource '%s'.",
                     pszSrcLayerName, osSrcDSName.c_str());
            return FailInit();
        }
    }
    ZEKFeatureDefn *poSrcDefn = GetSourceLayerDefn();

    /* Geometry mappings. */
    bool bFoundGeometryField = false;
    for (QOXXMLNode *psChild = psLTree_->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (!IsElement(psChild, "GeometryField"))
            continue;
        if (!bFoundGeometryField)
        {
            bFoundGeometryField = true;
            if (apoGeomFieldProps_.size() == 1)
                apoGeomFieldProps_.clear();
        }
        apoGeomFieldProps_.push_back(
            std::make_unique<ZEKVRTGeometryFieldMapping>());
        if (!ReadGeometryFieldMapping(psChild, apoGeomFieldProps_.back().get()))
            return FailInit();
    }
    if (!bFoundGeometryField)
    {
        if (QOXGetXMLValue(psLTree_, "SrcRegion", nullptr) != nullptr &&
            apoGeomFieldProps_.empty())
            apoGeomFieldProps_.push_back(
                std::make_unique<ZEKVRTGeometryFieldMapping>());
        if (apoGeomFieldProps_.size() == 1 &&
            !ReadGeometryFieldMapping(nullptr, apoGeomFieldProps_[0].get()))
            return FailInit();
    }
    if (apoGeomFieldProps_.empty() &&
        QOXGetXMLValue(psLTree_, "GeometryType", nullptr) == nullptr)
    {
        for (int i = 0; i < poSrcDefn->GetGeomFieldCount(); ++i)
        {
            const ZEKGeomFieldDefn *poSrcGFD = poSrcDefn->GetGeomFieldDefn(i);
            auto poProps = std::make_unique<ZEKVRTGeometryFieldMapping>();
            poProps->osName = poSrcGFD->GetNameRef();
            poProps->eGeomType = poSrcGFD->GetType();
            if (poSrcGFD->GetSpatialRef() != nullptr)
                poProps->poSRS = poSrcGFD->GetSpatialRef()->Clone();
            poProps->bNullable = poSrcGFD->IsNullable() != 0;
            poProps->eGeometryStyle = ZEKVRTGeometryEncoding::Direct;
            poProps->iGeomField = i;
            apoGeomFieldProps_.push_back(std::move(poProps));
        }
    }

    /* Schema geometry fields. */
    poFeatureDefn_->SetGeomType(wkbNone);
    for (const auto &poProps : apoGeomFieldProps_)
    {
        ZEKGeomFieldDefn oGFD(poProps->osName.c_str(), poProps->eGeomType);
        oGFD.SetSpatialRef(poProps->poSRS);
        oGFD.SetNullable(poProps->bNullable);
        poFeatureDefn_->AddGeomFieldDefn(&oGFD);
    }

    bAttrFilterPassThrough_ = true;

    /* Identifier. */
    QOXXMLNode *psFIDNode = QOXGetXMLNode(psLTree_, "FID");
    if (psFIDNode != nullptr)
    {
        const char *pszSrcFIDField = QOXGetXMLValue(psFIDNode, nullptr, "");
        if (pszSrcFIDField[0] != '\0')
        {
            iFIDField_ = FindSrcField(pszSrcFIDField);
            if (iFIDField_ < 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Unable to identify FID field '%s'.", pszSrcFIDField);
                return FailInit();
            }
        }
        osFIDFieldName_ = QOXGetXMLValue(psFIDNode, "name", pszSrcFIDField);
        if (!EQUAL(osFIDFieldName_.c_str(), poSrcLayer_->GetFIDColumn()))
            bAttrFilterPassThrough_ = false;
    }
    else
    {
        osFIDFieldName_ = poSrcLayer_->GetFIDColumn();
    }

    /* Style. */
    const char *pszStyleField = QOXGetXMLValue(psLTree_, "Style", nullptr);
    if (pszStyleField != nullptr)
    {
        iStyleField_ = FindSrcField(pszStyleField);
        if (iStyleField_ < 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to identify Style field '%s'.", pszStyleField);
            return FailInit();
        }
        if (!EQUAL(pszStyleField, "ZEK_STYLE"))
            bAttrFilterPassThrough_ = false;
    }

    /* Attribute fields. */
    for (QOXXMLNode *psChild = psLTree_->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (!IsElement(psChild, "Field"))
            continue;
        const char *pszName = QOXGetXMLValue(psChild, "name", nullptr);
        if (pszName == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic, "Unable to identify Field name.");
            return FailInit();
        }
        ZEKFieldDefn oFieldDefn(pszName, ZFTString);

        const char *pszArg = QOXGetXMLValue(psChild, "type", nullptr);
        if (pszArg != nullptr)
        {
            int iType = -1;
            for (int i = 0; i <= ZFTInteger64List; ++i)
                if (EQUAL(pszArg, ZEKFieldDefn::GetFieldTypeName(
                                      static_cast<ZEKFieldType>(i))))
                {
                    iType = i;
                    break;
                }
            if (iType < 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Unable to identify Field type '%s'.", pszArg);
                return FailInit();
            }
            oFieldDefn.SetType(static_cast<ZEKFieldType>(iType));
        }
        pszArg = QOXGetXMLValue(psChild, "subtype", nullptr);
        if (pszArg != nullptr)
        {
            int iSubType = -1;
            for (int i = 0; i <= 5; ++i)
                if (EQUAL(pszArg, ZEKFieldDefn::GetFieldSubTypeName(
                                      static_cast<ZEKFieldSubType>(i))))
                {
                    iSubType = i;
                    break;
                }
            if (iSubType < 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Unable to identify Field subtype '%s'.", pszArg);
                return FailInit();
            }
            if (!ZEK_AreTypeSubTypeCompatible(
                    oFieldDefn.GetType(),
                    static_cast<ZEKFieldSubType>(iSubType)))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Invalid subtype '%s' for type '%s'.", pszArg,
                         ZEKFieldDefn::GetFieldTypeName(oFieldDefn.GetType()));
                return FailInit();
            }
            oFieldDefn.SetSubType(static_cast<ZEKFieldSubType>(iSubType));
        }
        const int nWidth = atoi(QOXGetXMLValue(psChild, "width", "0"));
        if (nWidth < 0)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "Invalid width for field %s.", pszName);
            return FailInit();
        }
        oFieldDefn.SetWidth(nWidth);
        const int nPrecision = atoi(QOXGetXMLValue(psChild, "precision", "0"));
        if (nPrecision < 0 || nPrecision > 1024)
        {
            QOXError(QE_Failure, QOXE_BadArgument,
                     "Invalid precision for field %s.", pszName);
            return FailInit();
        }
        oFieldDefn.SetPrecision(nPrecision);
        oFieldDefn.SetNullable(
            QOXTestBool(QOXGetXMLValue(psChild, "nullable", "true")));
        oFieldDefn.SetUnique(
            QOXTestBool(QOXGetXMLValue(psChild, "unique", "false")));
        const char *pszDefault = QOXGetXMLValue(psChild, "default", nullptr);
        if (pszDefault != nullptr)
            oFieldDefn.SetDefault(pszDefault);

        poFeatureDefn_->AddFieldDefn(&oFieldDefn);
        abDirectCopy_.push_back(FALSE);

        const char *pszSrc = QOXGetXMLValue(psChild, "src", pszName);
        const int iSrcField = FindSrcField(pszSrc);
        if (QOXGetXMLValue(psChild, "src", nullptr) != nullptr && iSrcField < 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to find source field '%s'.", pszSrc);
            return FailInit();
        }
        anSrcField_.push_back(iSrcField);
        if (iSrcField < 0)
            bAttrFilterPassThrough_ = false;
        else if (strcmp(pszSrc, pszName) != 0)
            bAttrFilterPassThrough_ = false;
        else if (poSrcDefn->GetFieldDefn(iSrcField)->GetType() !=
                 oFieldDefn.GetType())
            bAttrFilterPassThrough_ = false;
    }

    if (poFeatureDefn_->GetFieldCount() == 0)
    {
        for (int iSrc = 0; iSrc < poSrcDefn->GetFieldCount(); ++iSrc)
        {
            bool bSkip = false;
            for (const auto &poProps : apoGeomFieldProps_)
            {
                if (poProps->bReportSrcColumn)
                    continue;
                if (iSrc == poProps->iGeomXField ||
                    iSrc == poProps->iGeomYField ||
                    iSrc == poProps->iGeomZField ||
                    iSrc == poProps->iGeomMField ||
                    (poProps->eGeometryStyle !=
                         ZEKVRTGeometryEncoding::Direct &&
                     iSrc == poProps->iGeomField))
                {
                    bSkip = true;
                    break;
                }
            }
            if (bSkip)
                continue;
            poFeatureDefn_->AddFieldDefn(poSrcDefn->GetFieldDefn(iSrc));
            anSrcField_.push_back(iSrc);
            abDirectCopy_.push_back(TRUE);
        }
        bAttrFilterPassThrough_ = true;
    }

    /* A layer that changes nothing hands out the source's own features. */
    if (iFIDField_ < 0 && iStyleField_ < 0 && poSrcDefn->IsSame(poFeatureDefn_))
    {
        bool bSame = true;
        for (size_t i = 0; i < apoGeomFieldProps_.size(); ++i)
        {
            if (apoGeomFieldProps_[i]->eGeometryStyle !=
                    ZEKVRTGeometryEncoding::Direct ||
                apoGeomFieldProps_[i]->iGeomField != static_cast<int>(i))
            {
                bSame = false;
                break;
            }
        }
        if (bSame)
        {
            QOXDebug("VRT", "Source feature definition is identical to VRT "
                            "feature definition. Use optimized path");
            poFeatureDefn_->Release();
            poFeatureDefn_ = poSrcDefn;
            poFeatureDefn_->Reference();
            for (size_t i = 0; i < apoGeomFieldProps_.size(); ++i)
            {
                auto &poProps = apoGeomFieldProps_[i];
                if (poProps->poSRS != nullptr)
                    poProps->poSRS->Release();
                poProps->poSRS = const_cast<ZEKSpatialReference *>(
                    poFeatureDefn_->GetGeomFieldDefn(static_cast<int>(i))
                        ->GetSpatialRef());
                if (poProps->poSRS != nullptr)
                    poProps->poSRS->Reference();
            }
        }
    }

    const char *pszPassThrough =
        QOXGetXMLValue(psLTree_, "attrFilterPassThrough", nullptr);
    if (pszPassThrough != nullptr)
        bAttrFilterPassThrough_ = QOXTestBool(pszPassThrough);

    SetIgnoredFields(nullptr);
    return true;
}

bool ZEKVRTLayer::Usable()
{
    if (!bHasFullInitialized_)
        OpenSourceAndBuildSchema();
    return poSrcLayer_ != nullptr && !poDS_->GetRecursionDetected();
}

VOXADataset *ZEKVRTLayer::GetSourceDataset()
{
    if (!Usable())
        return nullptr;
    return poSrcDS_;
}

ZEKFeatureDefn *ZEKVRTLayer::GetLayerDefn()
{
    if (!bHasFullInitialized_)
        OpenSourceAndBuildSchema();
    return poFeatureDefn_;
}

ZEKwkbGeometryType ZEKVRTLayer::GetGeomType()
{
    QOXXMLNode *psFirstGF = psLTree_ ? FirstGeometryField(psLTree_) : nullptr;
    if ((psLTree_ != nullptr &&
         QOXGetXMLValue(psLTree_, "GeometryType", nullptr) != nullptr) ||
        (psFirstGF != nullptr &&
         QOXGetXMLValue(psFirstGF, "GeometryType", nullptr) != nullptr))
    {
        if (apoGeomFieldProps_.empty())
            return wkbNone;
        return apoGeomFieldProps_[0]->eGeomType;
    }
    return GetLayerDefn()->GetGeomType();
}

const char *ZEKVRTLayer::GetFIDColumn()
{
    if (!Usable())
        return "";
    return osFIDFieldName_.c_str();
}

/* ------------------------------------------------------------------------ */
/*      Filters pushed down                                                 */
/* ------------------------------------------------------------------------ */

bool ZEKVRTLayer::ApplyFiltersToSource()
{
    std::string osAttrFilter;
    for (auto &poProps : apoGeomFieldProps_)
    {
        if (!((m_poSpatialFilter != nullptr || poProps->poSrcRegion != nullptr) &&
              poProps->eGeometryStyle ==
                  ZEKVRTGeometryEncoding::PointFromColumns &&
              poProps->bUseSpatialSubquery))
            continue;
        const ZEKFieldDefn *poXDefn =
            poSrcFeatureDefn_->GetFieldDefn(poProps->iGeomXField);
        const ZEKFieldDefn *poYDefn =
            poSrcFeatureDefn_->GetFieldDefn(poProps->iGeomYField);
        if (!IsNumericType(poXDefn->GetType()) ||
            !IsNumericType(poYDefn->GetType()))
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "The '%s' and/or '%s' fields of the source layer are not "
                     "declared as numeric fields, so the spatial filter cannot "
                     "be turned into an attribute filter on them",
                     poXDefn->GetNameRef(), poYDefn->GetNameRef());
            poProps->bUseSpatialSubquery = false;
            break;
        }

        ZEKEnvelope sEnvelope;
        if (poProps->poSrcRegion != nullptr && m_poSpatialFilter != nullptr)
        {
            std::unique_ptr<ZEKGeometry> poIntersection(
                poProps->poSrcRegion->Intersection(m_poSpatialFilter));
            if (poIntersection && !poIntersection->IsEmpty())
                poIntersection->getEnvelope(&sEnvelope);
            else
                sEnvelope.MinX = sEnvelope.MaxX = sEnvelope.MinY =
                    sEnvelope.MaxY = 0.0;
        }
        else if (poProps->poSrcRegion != nullptr)
            poProps->poSrcRegion->getEnvelope(&sEnvelope);
        else
            sEnvelope = m_sFilterExtent;

        const auto Clause = [](const char *pszField, const char *pszOp,
                               double dfVal, bool bMin) -> std::string
        {
            if (std::isinf(dfVal))
            {
                /* +inf as a minimum or -inf as a maximum selects nothing;
                 * the other infinities select everything. */
                if ((bMin && dfVal > 0) || (!bMin && dfVal < 0))
                    return "0 = 1";
                return std::string();
            }
            return QOXString().Printf("\"%s\" %s %.15g", pszField, pszOp, dfVal);
        };
        std::string osSpatial;
        for (const std::string &osClause :
             {Clause(poXDefn->GetNameRef(), ">", sEnvelope.MinX, true),
              Clause(poXDefn->GetNameRef(), "<", sEnvelope.MaxX, false),
              Clause(poYDefn->GetNameRef(), ">", sEnvelope.MinY, true),
              Clause(poYDefn->GetNameRef(), "<", sEnvelope.MaxY, false)})
        {
            if (osClause.empty())
                continue;
            if (!osSpatial.empty())
                osSpatial += " AND ";
            osSpatial += osClause;
        }
        osAttrFilter = osSpatial;
        break;
    }

    if (!osPassThroughFilter_.empty())
    {
        if (!osAttrFilter.empty())
            osAttrFilter += " AND (" + osPassThroughFilter_ + ")";
        else
            osAttrFilter = osPassThroughFilter_;
    }
    const bool bOK = poSrcLayer_->SetAttributeFilter(
                         osAttrFilter.empty() ? nullptr
                                              : osAttrFilter.c_str()) ==
                     ZEKERR_NONE;

    const int iFilterGeom = m_iFilterGeomField;
    if (iFilterGeom >= 0 &&
        iFilterGeom < static_cast<int>(apoGeomFieldProps_.size()) &&
        apoGeomFieldProps_[iFilterGeom]->eGeometryStyle ==
            ZEKVRTGeometryEncoding::Direct &&
        apoGeomFieldProps_[iFilterGeom]->iGeomField >= 0)
    {
        auto &poProps = apoGeomFieldProps_[iFilterGeom];
        if (poProps->poSrcRegion != nullptr)
        {
            if (m_poSpatialFilter == nullptr)
                poSrcLayer_->SetSpatialFilter(poProps->iGeomField,
                                              poProps->poSrcRegion);
            else if (ZEK_GT_Flatten(m_poSpatialFilter->getGeometryType()) !=
                     wkbPolygon)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Spatial filter should be polygon when a SrcRegion is "
                         "defined. Ignoring it");
                poSrcLayer_->SetSpatialFilter(poProps->iGeomField,
                                              poProps->poSrcRegion);
            }
            else
            {
                bool bDoIntersection = true;
                if (m_bFilterIsRect)
                {
                    ZEKEnvelope sEnv;
                    m_poSpatialFilter->getEnvelope(&sEnv);
                    if (std::isinf(sEnv.MinX) && std::isinf(sEnv.MinY) &&
                        std::isinf(sEnv.MaxX) && std::isinf(sEnv.MaxY))
                        bDoIntersection = false;
                }
                if (bDoIntersection)
                {
                    std::unique_ptr<ZEKGeometry> poIntersection(
                        m_poSpatialFilter->Intersection(poProps->poSrcRegion));
                    poSrcLayer_->SetSpatialFilter(poProps->iGeomField,
                                                  poIntersection.get());
                }
                else
                    poSrcLayer_->SetSpatialFilter(poProps->iGeomField,
                                                  poProps->poSrcRegion);
            }
        }
        else
        {
            poSrcLayer_->SetSpatialFilter(poProps->iGeomField,
                                          m_poSpatialFilter);
        }
    }
    else
    {
        poSrcLayer_->SetSpatialFilter(nullptr);
    }

    poSrcLayer_->ResetReading();
    bNeedReset_ = false;
    return bOK;
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

void ZEKVRTLayer::ResetReading()
{
    bNeedReset_ = true;
}

void ZEKVRTLayer::ClipToRegionAndTagSRS(ZEKFeature *poFeature)
{
    const int nGeomFields = poFeatureDefn_->GetGeomFieldCount();
    for (int i = 0; i < nGeomFields; ++i)
    {
        const auto &poProps = apoGeomFieldProps_[i];
        if (poProps->poSrcRegion != nullptr && poProps->bClip)
        {
            ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(i);
            if (poGeom != nullptr)
            {
                ZEKGeometry *poClipped =
                    poGeom->Intersection(poProps->poSrcRegion);
                if (poClipped == nullptr)
                    poClipped = ZEKGeometryFactory::createGeometry(
                        ZEK_GT_Flatten(poGeom->getGeometryType()));
                poFeature->SetGeomFieldDirectly(i, poClipped);
            }
        }
        ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(i);
        if (poGeom != nullptr)
            poGeom->assignSpatialReference(const_cast<ZEKSpatialReference *>(
                poFeatureDefn_->GetGeomFieldDefn(i)->GetSpatialRef()));
    }
}

ZEKFeature *ZEKVRTLayer::BuildFeatureFromSource(ZEKFeature *poSrcFeat,
                                                bool bUseRegion)
{
    std::unique_ptr<ZEKFeature> poSrcHolder;
    while (true)
    {
        auto poDstFeat = std::make_unique<ZEKFeature>(poFeatureDefn_);
        m_nFeaturesReadCount++;

        if (iFIDField_ < 0)
            poDstFeat->SetFID(poSrcFeat->GetFID());
        else
            poDstFeat->SetFID(poSrcFeat->GetFieldAsInteger64(iFIDField_));

        if (iStyleField_ < 0)
        {
            if (poSrcFeat->GetStyleString() != nullptr)
                poDstFeat->SetStyleString(poSrcFeat->GetStyleString());
        }
        else if (poSrcFeat->IsFieldSetAndNotNull(iStyleField_))
        {
            poDstFeat->SetStyleString(
                poSrcFeat->GetFieldAsString(iStyleField_));
        }

        bool bSkip = false;
        for (int i = 0; i < static_cast<int>(apoGeomFieldProps_.size()); ++i)
        {
            const auto &poProps = apoGeomFieldProps_[i];
            const ZEKVRTGeometryEncoding eStyle = poProps->eGeometryStyle;
            if (eStyle == ZEKVRTGeometryEncoding::None ||
                poFeatureDefn_->GetGeomFieldDefn(i)->IsIgnored())
                continue;
            const int iSrc = poProps->iGeomField;
            if (eStyle == ZEKVRTGeometryEncoding::Direct)
            {
                if (iSrc >= 0)
                    poDstFeat->SetGeomField(i, poSrcFeat->GetGeomFieldRef(iSrc));
            }
            else if (eStyle == ZEKVRTGeometryEncoding::PointFromColumns)
            {
                const double dfX =
                    poSrcFeat->GetFieldAsDouble(poProps->iGeomXField);
                const double dfY =
                    poSrcFeat->GetFieldAsDouble(poProps->iGeomYField);
                ZEKPoint *poPoint =
                    poProps->iGeomZField >= 0
                        ? new ZEKPoint(dfX, dfY,
                                       poSrcFeat->GetFieldAsDouble(
                                           poProps->iGeomZField))
                        : new ZEKPoint(dfX, dfY);
                if (poProps->iGeomMField >= 0)
                    poPoint->setM(
                        poSrcFeat->GetFieldAsDouble(poProps->iGeomMField));
                poDstFeat->SetGeomFieldDirectly(i, poPoint);
            }
            else if (eStyle == ZEKVRTGeometryEncoding::WKT && iSrc >= 0)
            {
                const char *pszWKT = poSrcFeat->GetFieldAsString(iSrc);
                ZEKGeometry *poGeom = nullptr;
                ZEKGeometryFactory::createFromWkt(pszWKT, nullptr, &poGeom);
                if (poGeom == nullptr)
                    QOXDebug("ZEK_VRT", "Did not get geometry from %s", pszWKT);
                poDstFeat->SetGeomFieldDirectly(i, poGeom);
            }
            else if ((eStyle == ZEKVRTGeometryEncoding::WKB ||
                      eStyle == ZEKVRTGeometryEncoding::Shape) &&
                     iSrc >= 0)
            {
                int nBytes = 0;
                unsigned char *pabyBuf = nullptr;
                bool bOwned = false;
                if (poSrcFeat->GetFieldDefnRef(iSrc)->GetType() == ZFTBinary)
                {
                    pabyBuf = poSrcFeat->GetFieldAsBinary(iSrc, &nBytes);
                }
                else
                {
                    pabyBuf = QOXHexToBinary(poSrcFeat->GetFieldAsString(iSrc),
                                             &nBytes);
                    bOwned = true;
                }
                ZEKGeometry *poGeom = nullptr;
                if (pabyBuf != nullptr && nBytes > 0)
                {
                    if (eStyle == ZEKVRTGeometryEncoding::WKB)
                        ZEKGeometryFactory::createFromWkb(
                            pabyBuf, nullptr, &poGeom, nBytes,
                            wkbVariantOldOgc);
                    else
                        ZEKCreateFromShapeBin(pabyBuf, &poGeom, nBytes);
                }
                if (bOwned)
                    VUQFree(pabyBuf);
                poDstFeat->SetGeomFieldDirectly(i, poGeom);
            }

            if (bUseRegion && eStyle != ZEKVRTGeometryEncoding::Direct &&
                poProps->poSrcRegion != nullptr)
            {
                const ZEKGeometry *poGeom = poDstFeat->GetGeomFieldRef(i);
                if (poGeom != nullptr && !poGeom->Intersects(poProps->poSrcRegion))
                {
                    bSkip = true;
                    break;
                }
            }
        }
        if (bSkip)
        {
            /* The caller's source feature is destroyed by the caller; the
             * ones read here are ours. */
            poSrcHolder.reset(poSrcLayer_->GetNextFeature());
            if (!poSrcHolder)
                return nullptr;
            poSrcFeat = poSrcHolder.get();
            continue;
        }

        ClipToRegionAndTagSRS(poDstFeat.get());

        for (int iField = 0; iField < poFeatureDefn_->GetFieldCount(); ++iField)
        {
            const int iSrcField = anSrcField_[iField];
            if (iSrcField < 0 || !poSrcFeat->IsFieldSetAndNotNull(iSrcField) ||
                poFeatureDefn_->GetFieldDefn(iField)->IsIgnored())
                continue;
            const ZEKFieldDefn *poDstDefn = poFeatureDefn_->GetFieldDefn(iField);
            const ZEKFieldDefn *poSrcDefn =
                poSrcFeatureDefn_->GetFieldDefn(iSrcField);
            if (abDirectCopy_[iField] &&
                poDstDefn->GetType() == poSrcDefn->GetType())
                poDstFeat->SetField(iField, poSrcFeat->GetRawFieldRef(iSrcField));
            else if (poDstDefn->GetType() == ZFTReal)
                poDstFeat->SetField(iField,
                                    poSrcFeat->GetFieldAsDouble(iSrcField));
            else
                poDstFeat->SetField(iField,
                                    poSrcFeat->GetFieldAsString(iSrcField));
        }
        return poDstFeat.release();
    }
}

ZEKFeature *ZEKVRTLayer::GetNextFeature()
{
    if (!Usable() || bError_)
        return nullptr;
    if (bNeedReset_ && !ApplyFiltersToSource())
        return nullptr;

    while (true)
    {
        ZEKFeature *poSrcFeature = poSrcLayer_->GetNextFeature();
        if (poSrcFeature == nullptr)
            return nullptr;
        ZEKFeature *poFeature = nullptr;
        if (poFeatureDefn_ == poSrcFeatureDefn_)
        {
            poFeature = poSrcFeature;
            ClipToRegionAndTagSRS(poFeature);
        }
        else
        {
            poFeature = BuildFeatureFromSource(poSrcFeature, true);
            delete poSrcFeature;
        }
        if (poFeature == nullptr)
            return nullptr;

        const int iFilter = m_iFilterGeomField;
        const bool bSpatialOK =
            m_poSpatialFilter == nullptr ||
            (iFilter >= 0 &&
             iFilter < static_cast<int>(apoGeomFieldProps_.size()) &&
             apoGeomFieldProps_[iFilter]->eGeometryStyle ==
                 ZEKVRTGeometryEncoding::Direct) ||
            FilterGeometry(poFeature->GetGeomFieldRef(iFilter));
        if (bSpatialOK &&
            (m_poAttrFilter == nullptr || m_poAttrFilter->Evaluate(poFeature)))
            return poFeature;
        delete poFeature;
    }
}

ZEKFeature *ZEKVRTLayer::GetFeature(VIntBig nFeatureId)
{
    if (!Usable())
        return nullptr;
    bNeedReset_ = true;

    ZEKFeature *poSrcFeature = nullptr;
    if (iFIDField_ < 0)
    {
        poSrcFeature = poSrcLayer_->GetFeature(nFeatureId);
    }
    else
    {
        const char *pszFID =
            poSrcFeatureDefn_->GetFieldDefn(iFIDField_)->GetNameRef();
        const std::string osFilter =
            QOXString().Printf("%s = %lld", pszFID,
                               static_cast<long long>(nFeatureId));
        poSrcLayer_->ResetReading();
        poSrcLayer_->SetSpatialFilter(nullptr);
        poSrcLayer_->SetAttributeFilter(osFilter.c_str());
        poSrcFeature = poSrcLayer_->GetNextFeature();
    }
    if (poSrcFeature == nullptr)
        return nullptr;
    if (poFeatureDefn_ == poSrcFeatureDefn_)
    {
        ClipToRegionAndTagSRS(poSrcFeature);
        return poSrcFeature;
    }
    ZEKFeature *poFeature = BuildFeatureFromSource(poSrcFeature, false);
    delete poSrcFeature;
    return poFeature;
}

ZEKErrorCode ZEKVRTLayer::SetNextByIndex(VIntBig nIndex)
{
    if (!Usable())
        return ZEKERR_FAILURE;
    if (bNeedReset_ && !ApplyFiltersToSource())
        return ZEKERR_FAILURE;
    if (TestCapability("FastSetNextByIndex"))
        return poSrcLayer_->SetNextByIndex(nIndex);
    return ZEKLayer::SetNextByIndex(nIndex);
}

/* ------------------------------------------------------------------------ */
/*      Filters                                                             */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKVRTLayer::SetAttributeFilter(const char *pszNewQuery)
{
    if (!Usable())
        return ZEKERR_FAILURE;
    if (!bAttrFilterPassThrough_)
        return ZEKLayer::SetAttributeFilter(pszNewQuery);
    osPassThroughFilter_ = pszNewQuery ? pszNewQuery : "";
    bNeedReset_ = true;
    return ZEKERR_NONE;
}

void ZEKVRTLayer::SetSpatialFilter(ZEKGeometry *poGeomIn)
{
    if (poGeomIn != nullptr && GetLayerDefn()->GetGeomFieldCount() == 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid geometry field index : %d",
                 0);
        return;
    }
    SetSpatialFilter(0, poGeomIn);
}

void ZEKVRTLayer::SetSpatialFilter(int iGeomField, ZEKGeometry *poGeomIn)
{
    if (iGeomField < 0 || iGeomField >= GetLayerDefn()->GetGeomFieldCount())
    {
        if (poGeomIn != nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid geometry field index : %d", iGeomField);
            return;
        }
    }
    if (!Usable())
        return;
    if (iGeomField >= 0 &&
        iGeomField < static_cast<int>(apoGeomFieldProps_.size()) &&
        apoGeomFieldProps_[iGeomField]->eGeometryStyle ==
            ZEKVRTGeometryEncoding::Direct)
        bNeedReset_ = true;
    m_iFilterGeomField = iGeomField;
    if (InstallFilter(poGeomIn))
        bNeedReset_ = true;
}

ZEKErrorCode ZEKVRTLayer::SetIgnoredFields(const char **papszFields)
{
    if (!Usable())
        return ZEKERR_FAILURE;
    if (!poSrcLayer_->TestCapability("IgnoreFields"))
        return ZEKERR_FAILURE;
    const ZEKErrorCode eErr = ZEKLayer::SetIgnoredFields(papszFields);
    if (eErr != ZEKERR_NONE)
        return eErr;

    QOXStringList aosSrc;
    for (const char **papszIter = papszFields; papszIter && *papszIter;
         ++papszIter)
    {
        const char *pszName = *papszIter;
        if (EQUAL(pszName, "ZEK_GEOMETRY") || EQUAL(pszName, "ZEK_STYLE"))
        {
            aosSrc.AddString(pszName);
            continue;
        }
        const int iField = poFeatureDefn_->GetFieldIndex(pszName);
        if (iField >= 0)
        {
            const int iSrcField = anSrcField_[iField];
            if (iSrcField >= 0 && !IsUsedAsColumn(iSrcField))
                aosSrc.AddString(
                    poSrcFeatureDefn_->GetFieldDefn(iSrcField)->GetNameRef());
            continue;
        }
        const int iGeomField = poFeatureDefn_->GetGeomFieldIndex(pszName);
        if (iGeomField >= 0 &&
            iGeomField < static_cast<int>(apoGeomFieldProps_.size()))
        {
            const auto &poProps = apoGeomFieldProps_[iGeomField];
            if (poProps->eGeometryStyle == ZEKVRTGeometryEncoding::Direct &&
                poProps->iGeomField >= 0)
                aosSrc.AddString(poSrcFeatureDefn_
                                     ->GetGeomFieldDefn(poProps->iGeomField)
                                     ->GetNameRef());
        }
    }

    /* Source fields that nothing of the mapping reads. */
    for (int iSrc = 0; iSrc < poSrcFeatureDefn_->GetFieldCount(); ++iSrc)
    {
        bool bUsed = iSrc == iStyleField_ || iSrc == iFIDField_ ||
                     IsUsedAsColumn(iSrc);
        for (int iField : anSrcField_)
            if (iField == iSrc)
                bUsed = true;
        for (const auto &poProps : apoGeomFieldProps_)
            if (poProps->eGeometryStyle != ZEKVRTGeometryEncoding::Direct &&
                poProps->eGeometryStyle != ZEKVRTGeometryEncoding::None &&
                poProps->iGeomField == iSrc)
                bUsed = true;
        if (!bUsed)
            aosSrc.AddString(poSrcFeatureDefn_->GetFieldDefn(iSrc)->GetNameRef());
    }
    for (int iSrc = 0; iSrc < poSrcFeatureDefn_->GetGeomFieldCount(); ++iSrc)
    {
        bool bUsed = false;
        for (const auto &poProps : apoGeomFieldProps_)
            if (poProps->eGeometryStyle == ZEKVRTGeometryEncoding::Direct &&
                poProps->iGeomField == iSrc)
                bUsed = true;
        if (!bUsed)
            aosSrc.AddString(
                poSrcFeatureDefn_->GetGeomFieldDefn(iSrc)->GetNameRef());
    }
    return poSrcLayer_->SetIgnoredFields(
        const_cast<const char **>(aosSrc.List()));
}

bool ZEKVRTLayer::IsUsedAsColumn(int iSrcField) const
{
    for (const auto &poProps : apoGeomFieldProps_)
        if (iSrcField == poProps->iGeomXField ||
            iSrcField == poProps->iGeomYField ||
            iSrcField == poProps->iGeomZField ||
            iSrcField == poProps->iGeomMField)
            return true;
    return false;
}

/* ------------------------------------------------------------------------ */
/*      Counts, extents, capabilities                                       */
/* ------------------------------------------------------------------------ */

VIntBig ZEKVRTLayer::GetFeatureCount(int bForce)
{
    if (nFeatureCount_ >= 0 && m_poSpatialFilter == nullptr &&
        m_poAttrFilter == nullptr)
        return nFeatureCount_;
    if (!Usable())
        return 0;
    if (!TestCapability("FastFeatureCount"))
        return ZEKLayer::GetFeatureCount(bForce);
    if (bNeedReset_)
        ApplyFiltersToSource();
    return poSrcLayer_->GetFeatureCount(bForce);
}

ZEKErrorCode ZEKVRTLayer::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    if (GetLayerDefn()->GetGeomFieldCount() == 0)
        return ZEKERR_FAILURE;
    return GetExtent(0, psExtent, bForce);
}

ZEKErrorCode ZEKVRTLayer::GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                                    int bForce)
{
    if (iGeomField < 0 || iGeomField >= GetLayerDefn()->GetGeomFieldCount() ||
        iGeomField >= static_cast<int>(apoGeomFieldProps_.size()))
        return ZEKERR_FAILURE;
    const auto &poProps = apoGeomFieldProps_[iGeomField];
    if (poProps->HasStaticEnvelope())
    {
        *psExtent = poProps->sStaticEnvelope;
        return ZEKERR_NONE;
    }
    if (!Usable())
        return ZEKERR_FAILURE;
    if (poProps->eGeometryStyle != ZEKVRTGeometryEncoding::Direct ||
        m_poAttrFilter != nullptr ||
        (poProps->poSrcRegion != nullptr && !poProps->bClip))
        return GetExtentInternal(iGeomField, psExtent, bForce);
    if (poProps->iGeomField < 0)
        return ZEKERR_FAILURE;
    if (bNeedReset_)
        ApplyFiltersToSource();
    const ZEKErrorCode eErr =
        poSrcLayer_->GetExtent(poProps->iGeomField, psExtent, bForce);
    if (eErr != ZEKERR_NONE || poProps->poSrcRegion == nullptr)
        return eErr;
    ZEKEnvelope sRegion;
    poProps->poSrcRegion->getEnvelope(&sRegion);
    psExtent->Intersect(sRegion);
    return eErr;
}

int ZEKVRTLayer::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "FastFeatureCount") && nFeatureCount_ >= 0 &&
        m_poSpatialFilter == nullptr && m_poAttrFilter == nullptr)
        return TRUE;
    if (EQUAL(pszCap, "FastGetExtent") && apoGeomFieldProps_.size() == 1 &&
        apoGeomFieldProps_[0]->HasStaticEnvelope())
        return TRUE;
    if (!Usable())
        return FALSE;

    if (EQUAL(pszCap, "FastFeatureCount") ||
        EQUAL(pszCap, "FastSetNextByIndex"))
    {
        if (m_poAttrFilter != nullptr)
            return FALSE;
        for (const auto &poProps : apoGeomFieldProps_)
            if (poProps->eGeometryStyle != ZEKVRTGeometryEncoding::Direct &&
                (poProps->poSrcRegion != nullptr ||
                 m_poSpatialFilter != nullptr))
                return FALSE;
        return poSrcLayer_->TestCapability(pszCap);
    }
    if (EQUAL(pszCap, "FastGetExtent"))
    {
        if (apoGeomFieldProps_.size() == 1 &&
            apoGeomFieldProps_[0]->eGeometryStyle ==
                ZEKVRTGeometryEncoding::Direct &&
            m_poAttrFilter == nullptr &&
            (apoGeomFieldProps_[0]->poSrcRegion == nullptr ||
             apoGeomFieldProps_[0]->bClip))
            return poSrcLayer_->TestCapability(pszCap);
        return FALSE;
    }
    if (EQUAL(pszCap, "FastSpatialFilter"))
    {
        if (apoGeomFieldProps_.size() == 1 &&
            apoGeomFieldProps_[0]->eGeometryStyle ==
                ZEKVRTGeometryEncoding::Direct &&
            m_poAttrFilter == nullptr)
            return poSrcLayer_->TestCapability(pszCap);
        return FALSE;
    }
    if (EQUAL(pszCap, "RandomRead"))
        return iFIDField_ < 0 && poSrcLayer_->TestCapability(pszCap);
    if (EQUAL(pszCap, "SequentialWrite") || EQUAL(pszCap, "RandomWrite") ||
        EQUAL(pszCap, "DeleteFeature"))
        return bUpdate_ && iFIDField_ < 0 && poSrcLayer_->TestCapability(pszCap);
    if (EQUAL(pszCap, "Transactions"))
        return bUpdate_ && poSrcLayer_->TestCapability(pszCap);
    if (EQUAL(pszCap, "StringsAsUTF8") || EQUAL(pszCap, "IgnoreFields") ||
        EQUAL(pszCap, "CurveGeometries") || EQUAL(pszCap, "MeasuredGeometries"))
        return poSrcLayer_->TestCapability(pszCap);
    return FALSE;
}

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

ZEKFeature *ZEKVRTLayer::BuildSourceFeature(ZEKFeature *poVRTFeature)
{
    auto poSrcFeat = std::make_unique<ZEKFeature>(poSrcFeatureDefn_);
    poSrcFeat->SetFID(poVRTFeature->GetFID());

    if (iStyleField_ < 0)
        poSrcFeat->SetStyleString(poVRTFeature->GetStyleString());
    else if (poVRTFeature->GetStyleString() != nullptr)
        poSrcFeat->SetField(iStyleField_, poVRTFeature->GetStyleString());

    for (int i = 0; i < poFeatureDefn_->GetGeomFieldCount(); ++i)
    {
        const auto &poProps = apoGeomFieldProps_[i];
        const ZEKGeometry *poGeom = poVRTFeature->GetGeomFieldRef(i);
        const int iSrc = poProps->iGeomField;
        switch (poProps->eGeometryStyle)
        {
            case ZEKVRTGeometryEncoding::None:
                break;
            case ZEKVRTGeometryEncoding::Direct:
                if (iSrc >= 0)
                    poSrcFeat->SetGeomField(iSrc, poGeom);
                break;
            case ZEKVRTGeometryEncoding::PointFromColumns:
                if (poGeom != nullptr)
                {
                    if (ZEK_GT_Flatten(poGeom->getGeometryType()) == wkbPoint)
                    {
                        const ZEKPoint *poPoint = poGeom->toPoint();
                        poSrcFeat->SetField(poProps->iGeomXField,
                                            poPoint->getX());
                        poSrcFeat->SetField(poProps->iGeomYField,
                                            poPoint->getY());
                        if (poProps->iGeomZField >= 0)
                            poSrcFeat->SetField(poProps->iGeomZField,
                                                poPoint->getZ());
                        if (poProps->iGeomMField >= 0)
                            poSrcFeat->SetField(poProps->iGeomMField,
                                                poPoint->getM());
                    }
                    else
                    {
                        QOXError(QE_Warning, QOXE_Unsupported,
                                 "Cannot set a non ponctual geometry for "
                                 "PointFromColumns geometry");
                    }
                }
                break;
            case ZEKVRTGeometryEncoding::WKT:
                if (iSrc >= 0 && poGeom != nullptr)
                {
                    char *pszWKT = nullptr;
                    if (poGeom->exportToWkt(&pszWKT) == ZEKERR_NONE)
                        poSrcFeat->SetField(iSrc, pszWKT);
                    VUQFree(pszWKT);
                }
                break;
            case ZEKVRTGeometryEncoding::WKB:
                if (iSrc >= 0 && poGeom != nullptr)
                {
                    const size_t nSize = poGeom->WkbSize();
                    if (nSize < static_cast<size_t>(INT_MAX))
                    {
                        std::vector<unsigned char> abyWKB(nSize);
                        if (poGeom->exportToWkb(wkbNDR, abyWKB.data(),
                                                wkbVariantOldOgc) ==
                            ZEKERR_NONE)
                        {
                            if (poSrcFeatureDefn_->GetFieldDefn(iSrc)
                                    ->GetType() == ZFTBinary)
                                poSrcFeat->SetField(iSrc,
                                                    static_cast<int>(nSize),
                                                    abyWKB.data());
                            else
                            {
                                char *pszHex = QOXBinaryToHex(
                                    static_cast<int>(nSize), abyWKB.data());
                                poSrcFeat->SetField(iSrc, pszHex);
                                VUQFree(pszHex);
                            }
                        }
                    }
                }
                break;
            case ZEKVRTGeometryEncoding::Shape:
                QOXDebug("ZEK_VRT",
                         "Update of VGS_Shape geometries not supported");
                break;
        }
        if (i < poSrcFeat->GetGeomFieldCount())
        {
            ZEKGeometry *poSrcGeom = poSrcFeat->GetGeomFieldRef(i);
            if (poSrcGeom != nullptr)
                poSrcGeom->assignSpatialReference(
                    const_cast<ZEKSpatialReference *>(
                        poFeatureDefn_->GetGeomFieldDefn(i)->GetSpatialRef()));
        }
    }

    for (int i = 0; i < poFeatureDefn_->GetFieldCount(); ++i)
    {
        const int iSrcField = anSrcField_[i];
        if (iSrcField < 0 || IsUsedAsColumn(iSrcField))
            continue;
        bool bGeomSource = false;
        for (const auto &poProps : apoGeomFieldProps_)
            if (poProps->eGeometryStyle != ZEKVRTGeometryEncoding::Direct &&
                poProps->iGeomField == iSrcField)
                bGeomSource = true;
        if (bGeomSource)
            continue;
        if (abDirectCopy_[i] &&
            poFeatureDefn_->GetFieldDefn(i)->GetType() ==
                poSrcFeatureDefn_->GetFieldDefn(iSrcField)->GetType())
            poSrcFeat->SetField(iSrcField, poVRTFeature->GetRawFieldRef(i));
        else
            poSrcFeat->SetField(iSrcField, poVRTFeature->GetFieldAsString(i));
    }
    return poSrcFeat.release();
}

ZEKErrorCode ZEKVRTLayer::ICreateFeature(ZEKFeature *poVRTFeature)
{
    if (!Usable())
        return ZEKERR_FAILURE;
    if (!bUpdate_)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 "CreateFeature");
        return ZEKERR_FAILURE;
    }
    if (iFIDField_ >= 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The CreateFeature() operation is not supported if the FID "
                 "option is specified.");
        return ZEKERR_FAILURE;
    }
    if (poSrcFeatureDefn_ == poFeatureDefn_)
        return poSrcLayer_->CreateFeature(poVRTFeature);

    std::unique_ptr<ZEKFeature> poSrcFeature(BuildSourceFeature(poVRTFeature));
    poSrcFeature->SetFID(-1);
    const ZEKErrorCode eErr = poSrcLayer_->CreateFeature(poSrcFeature.get());
    if (eErr == ZEKERR_NONE)
        poVRTFeature->SetFID(poSrcFeature->GetFID());
    return eErr;
}

ZEKErrorCode ZEKVRTLayer::ISetFeature(ZEKFeature *poVRTFeature)
{
    if (!Usable())
        return ZEKERR_FAILURE;
    if (!bUpdate_)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 "SetFeature");
        return ZEKERR_FAILURE;
    }
    if (iFIDField_ >= 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The SetFeature() operation is not supported if the FID "
                 "option is specified.");
        return ZEKERR_FAILURE;
    }
    if (poSrcFeatureDefn_ == poFeatureDefn_)
        return poSrcLayer_->SetFeature(poVRTFeature);
    std::unique_ptr<ZEKFeature> poSrcFeature(BuildSourceFeature(poVRTFeature));
    return poSrcLayer_->SetFeature(poSrcFeature.get());
}

ZEKErrorCode ZEKVRTLayer::DeleteFeature(VIntBig nFID)
{
    if (!Usable())
        return ZEKERR_FAILURE;
    if (!bUpdate_)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "%s : unsupported operation on a read-only datasource.",
                 "DeleteFeature");
        return ZEKERR_FAILURE;
    }
    if (iFIDField_ >= 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The DeleteFeature() operation is not supported if the FID "
                 "option is specified.");
        return ZEKERR_FAILURE;
    }
    return poSrcLayer_->DeleteFeature(nFID);
}

ZEKErrorCode ZEKVRTLayer::SyncToDisk()
{
    if (!Usable())
        return ZEKERR_FAILURE;
    return poSrcLayer_->SyncToDisk();
}

ZEKErrorCode ZEKVRTLayer::StartTransaction()
{
    if (!Usable() || !bUpdate_)
        return ZEKERR_FAILURE;
    return poSrcLayer_->StartTransaction();
}

ZEKErrorCode ZEKVRTLayer::CommitTransaction()
{
    if (!Usable() || !bUpdate_)
        return ZEKERR_FAILURE;
    return poSrcLayer_->CommitTransaction();
}

ZEKErrorCode ZEKVRTLayer::RollbackTransaction()
{
    if (!Usable() || !bUpdate_)
        return ZEKERR_FAILURE;
    return poSrcLayer_->RollbackTransaction();
}
