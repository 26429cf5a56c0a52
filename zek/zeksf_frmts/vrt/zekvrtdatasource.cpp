/*
 * zekvrtdatasource.cpp: the "ZEK_VRT" driver and its data source. The data
 * source keeps the parsed description for its lifetime and builds one layer
 * per layer element: plain layers read only their declaration until first
 * used, warped and union layers come from the generic layer machinery. With
 * many plain layers a pool bounds how many sources are open at once.
 */
#include "zek_vrt_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "qox_xml_validate.h"
#include "voxa_frmts.h"
#include "zek_api.h"
#include "zeklayerpool.h"
#include "zekunionlayer.h"
#include "zekwarpedlayer.h"

#include <cstring>

namespace
{

struct GeomTypeName
{
    ZEKwkbGeometryType eType;
    const char *pszName;
    bool bIsoFlags;
};

const GeomTypeName asGeomTypeNames[] = {
    {wkbUnknown, "wkbUnknown", false},
    {wkbPoint, "wkbPoint", false},
    {wkbLineString, "wkbLineString", false},
    {wkbPolygon, "wkbPolygon", false},
    {wkbMultiPoint, "wkbMultiPoint", false},
    {wkbMultiLineString, "wkbMultiLineString", false},
    {wkbMultiPolygon, "wkbMultiPolygon", false},
    {wkbGeometryCollection, "wkbGeometryCollection", false},
    {wkbCircularString, "wkbCircularString", true},
    {wkbCompoundCurve, "wkbCompoundCurve", true},
    {wkbCurvePolygon, "wkbCurvePolygon", true},
    {wkbMultiCurve, "wkbMultiCurve", true},
    {wkbMultiSurface, "wkbMultiSurface", true},
    {wkbCurve, "wkbCurve", true},
    {wkbSurface, "wkbSurface", true},
    {wkbPolyhedralSurface, "wkbPolyhedralSurface", true},
    {wkbTIN, "wkbTIN", true},
    {wkbTriangle, "wkbTriangle", true},
    {wkbNone, "wkbNone", false},
    {wkbLinearRing, "wkbLinearRing", false},
};

constexpr int MAX_NESTING_DEPTH = 30;
constexpr long long MAX_DESCRIPTION_SIZE = 10 * 1024 * 1024;

bool IsElement(const QOXXMLNode *psNode, const char *pszName)
{
    return psNode->eNodeType == QXT_Element && EQUAL(psNode->pszValue, pszName);
}

int CountLayerElements(const QOXXMLNode *psNode)
{
    if (psNode->eNodeType != QXT_Element)
        return 0;
    int nCount = EQUAL(psNode->pszValue, "ZEKVRTLayer") ? 1 : 0;
    for (const QOXXMLNode *psChild = psNode->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
        nCount += CountLayerElements(psChild);
    return nCount;
}

bool GetExtent(const QOXXMLNode *psNode, ZEKEnvelope &sEnv)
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

/* Field type of a description's name (codes 0 to 13), or -1. */
int ParseFieldType(const char *pszType)
{
    for (int i = 0; i <= ZFTInteger64List; ++i)
        if (EQUAL(pszType, ZEKFieldDefn::GetFieldTypeName(
                               static_cast<ZEKFieldType>(i))))
            return i;
    return -1;
}

struct ProxiedLayerData
{
    ZEKVRTDataSource *poDS;
    QOXXMLNode *psNode;
    std::string osDirectory;
    bool bUpdate;
};

ZEKLayer *OpenProxiedLayer(void *pUserData)
{
    auto *psData = static_cast<ProxiedLayerData *>(pUserData);
    return psData->poDS->CreateLayerNow(psData->psNode,
                                        psData->osDirectory.c_str(),
                                        psData->bUpdate, 0);
}

void FreeProxiedLayerData(void *pUserData)
{
    delete static_cast<ProxiedLayerData *>(pUserData);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Geometry type names and references                                  */
/* ------------------------------------------------------------------------ */

ZEKwkbGeometryType ZEKVRTParseGeometryType(const char *pszGType, bool *pbError)
{
    if (pbError)
        *pbError = false;
    for (const auto &sEntry : asGeomTypeNames)
    {
        if (EQUALN(pszGType, sEntry.pszName, strlen(sEntry.pszName)))
        {
            ZEKwkbGeometryType eType = sEntry.eType;
            if (strstr(pszGType, "25D") != nullptr ||
                strchr(pszGType, 'Z') != nullptr)
                eType = ZEK_GT_SetZ(eType);
            const size_t nLen = strlen(pszGType);
            if ((nLen >= 1 && pszGType[nLen - 1] == 'M') ||
                (nLen >= 2 && pszGType[nLen - 2] == 'M'))
                eType = ZEK_GT_SetM(eType);
            return eType;
        }
    }
    if (pbError)
        *pbError = true;
    return wkbUnknown;
}

std::string ZEKVRTGeometryTypeName(ZEKwkbGeometryType eGeomType)
{
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(eGeomType);
    for (const auto &sEntry : asGeomTypeNames)
    {
        if (sEntry.eType != eFlat)
            continue;
        std::string osName = sEntry.pszName;
        if (sEntry.bIsoFlags || ZEK_GT_HasM(eGeomType))
        {
            if (ZEK_GT_HasZ(eGeomType))
                osName += "Z";
            if (ZEK_GT_HasM(eGeomType))
                osName += "M";
        }
        else if (ZEK_GT_HasZ(eGeomType))
        {
            osName += "25D";
        }
        return osName;
    }
    return std::string();
}

ZEKSpatialReference *ZEKVRTParseSRS(const char *pszText)
{
    auto poSRS = new ZEKSpatialReference();
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (poSRS->SetFromUserInput(
            pszText, ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS) !=
        ZEKERR_NONE)
    {
        poSRS->Release();
        return nullptr;
    }
    return poSRS;
}

/* ------------------------------------------------------------------------ */
/*      ZEKVRTDataSource                                                    */
/* ------------------------------------------------------------------------ */

ZEKVRTDataSource::ZEKVRTDataSource(VOXADriver *poDriverIn)
{
    poDriver = poDriverIn;
}

ZEKVRTDataSource::~ZEKVRTDataSource()
{
    /* Layers first: proxies go back to the pool, plain layers close their
     * sources. */
    apoLayers_.clear();
    aeLayerKind_.clear();
    if (psTree_ != nullptr)
        QOXDestroyXMLNode(psTree_);
    poLayerPool_.reset();
}

int ZEKVRTDataSource::CloseDependentDatasets()
{
    const bool bHadLayers = !apoLayers_.empty();
    apoLayers_.clear();
    aeLayerKind_.clear();
    return bHadLayers;
}

ZEKLayer *ZEKVRTDataSource::GetLayer(int iLayer)
{
    if (iLayer < 0 || iLayer >= GetLayerCount())
        return nullptr;
    return apoLayers_[iLayer].get();
}

int ZEKVRTDataSource::TestCapability(const char *pszCap)
{
    return EQUAL(pszCap, "CurveGeometries");
}

char **ZEKVRTDataSource::GetFileList()
{
    QOXStringList aosList;
    aosList.AddString(osName_.c_str());
    for (size_t i = 0; i < apoLayers_.size(); ++i)
    {
        ZEKVRTLayer *poVRTLayer = nullptr;
        if (aeLayerKind_[i] == ZEKVRTLayerKind::Proxied)
            poVRTLayer = dynamic_cast<ZEKVRTLayer *>(
                static_cast<ZEKProxiedLayer *>(apoLayers_[i].get())
                    ->GetUnderlyingLayer());
        else if (aeLayerKind_[i] == ZEKVRTLayerKind::Plain)
            poVRTLayer = static_cast<ZEKVRTLayer *>(apoLayers_[i].get());
        if (poVRTLayer == nullptr)
            continue;
        VOXADataset *poSrcDS = poVRTLayer->GetSourceDataset();
        if (poSrcDS == nullptr)
            continue;
        char **papszFiles = poSrcDS->GetFileList();
        for (char **papszIter = papszFiles; papszIter && *papszIter;
             ++papszIter)
        {
            if (QSLFindString(aosList.List(), *papszIter) < 0)
                aosList.AddString(*papszIter);
        }
        QSLDestroy(papszFiles);
    }
    return aosList.StealList();
}

bool ZEKVRTDataSource::LoadFromTree(QOXXMLNode *psTree, const char *pszName,
                                    bool bUpdate)
{
    ForbidSourceName(pszName);
    psTree_ = psTree;
    const std::string osDirectory = QOXGetPath(pszName);
    osName_ = pszName;
    SetDescription(pszName);

    QOXXMLNode *psRoot = QOXGetXMLNode(psTree_, "=ZEKVRTDataSource");
    if (psRoot == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Did not find the <ZEKVRTDataSource> node in the root of the "
                 "document, this is not really an ZEK VRT.");
        return false;
    }

    const int nLayerElements = CountLayerElements(psRoot);
    int nMaxSimultaneouslyOpened =
        atoi(QOXGetConfigOption("ZEK_VRT_MAX_OPENED", "100"));
    if (nMaxSimultaneouslyOpened <= 0)
        nMaxSimultaneouslyOpened = 1;
    if (nLayerElements > nMaxSimultaneouslyOpened)
        poLayerPool_ = std::make_unique<ZEKLayerPool>(nMaxSimultaneouslyOpened);

    oMDMD.XMLInit(psRoot, TRUE);

    for (QOXXMLNode *psChild = psRoot->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType != QXT_Element)
            continue;
        ZEKLayer *poLayer = CreateLayerFromElement(
            psChild, osDirectory.c_str(), bUpdate, 0);
        if (poLayer == nullptr)
            continue;
        apoLayers_.emplace_back(poLayer);
        if (poLayerPool_ && IsElement(psChild, "ZEKVRTLayer"))
            aeLayerKind_.push_back(ZEKVRTLayerKind::Proxied);
        else if (IsElement(psChild, "ZEKVRTLayer"))
            aeLayerKind_.push_back(ZEKVRTLayerKind::Plain);
        else
            aeLayerKind_.push_back(ZEKVRTLayerKind::Other);
    }
    return true;
}

ZEKLayer *ZEKVRTDataSource::CreateLayerFromElement(QOXXMLNode *psLTree,
                                                   const char *pszVRTDirectory,
                                                   bool bUpdate, int nDepth)
{
    if (poLayerPool_ && IsElement(psLTree, "ZEKVRTLayer"))
    {
        auto *psData =
            new ProxiedLayerData{this, psLTree, pszVRTDirectory, bUpdate};
        return new ZEKProxiedLayer(poLayerPool_.get(), OpenProxiedLayer,
                                   FreeProxiedLayerData, psData);
    }
    return CreateLayerNow(psLTree, pszVRTDirectory, bUpdate, nDepth);
}

ZEKLayer *ZEKVRTDataSource::CreateLayerNow(QOXXMLNode *psLTree,
                                           const char *pszVRTDirectory,
                                           bool bUpdate, int nDepth)
{
    if (IsElement(psLTree, "ZEKVRTLayer"))
    {
        auto poLayer = std::make_unique<ZEKVRTLayer>(this);
        if (!poLayer->ReadLayerDeclaration(psLTree, pszVRTDirectory, bUpdate))
            return nullptr;
        return poLayer.release();
    }
    if (IsElement(psLTree, "ZEKVRTWarpedLayer") && nDepth < MAX_NESTING_DEPTH)
        return CreateWarpedLayer(psLTree, pszVRTDirectory, bUpdate,
                                 nDepth + 1);
    if (IsElement(psLTree, "ZEKVRTUnionLayer") && nDepth < MAX_NESTING_DEPTH)
        return CreateUnionLayer(psLTree, pszVRTDirectory, bUpdate, nDepth + 1);
    return nullptr;
}

ZEKLayer *ZEKVRTDataSource::CreateWarpedLayer(QOXXMLNode *psLTree,
                                              const char *pszVRTDirectory,
                                              bool bUpdate, int nDepth)
{
    std::unique_ptr<ZEKLayer> poSrcLayer;
    for (QOXXMLNode *psChild = psLTree->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType != QXT_Element)
            continue;
        poSrcLayer.reset(CreateLayerFromElement(psChild, pszVRTDirectory,
                                                bUpdate, nDepth + 1));
        if (poSrcLayer)
            break;
    }
    if (!poSrcLayer)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot instantiate source layer");
        return nullptr;
    }

    const char *pszTargetSRS = QOXGetXMLValue(psLTree, "TargetSRS", nullptr);
    if (pszTargetSRS == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Missing TargetSRS element within ZEKVRTWarpedLayer");
        return nullptr;
    }

    const char *pszGeomFieldName =
        QOXGetXMLValue(psLTree, "WarpedGeomFieldName", nullptr);
    int iGeomField = 0;
    if (pszGeomFieldName != nullptr)
    {
        iGeomField =
            poSrcLayer->GetLayerDefn()->GetGeomFieldIndex(pszGeomFieldName);
        if (iGeomField < 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Cannot find source geometry field '%s'",
                     pszGeomFieldName);
            return nullptr;
        }
    }

    struct SRSReleaser
    {
        void operator()(ZEKSpatialReference *p) const
        {
            if (p)
                p->Release();
        }
    };
    using SRSPtr = std::unique_ptr<ZEKSpatialReference, SRSReleaser>;

    SRSPtr poSrcSRS;
    const char *pszSourceSRS = QOXGetXMLValue(psLTree, "SrcSRS", nullptr);
    if (pszSourceSRS != nullptr)
    {
        poSrcSRS.reset(ZEKVRTParseSRS(pszSourceSRS));
    }
    else if (iGeomField < poSrcLayer->GetLayerDefn()->GetGeomFieldCount())
    {
        const ZEKSpatialReference *poSRS = poSrcLayer->GetLayerDefn()
                                               ->GetGeomFieldDefn(iGeomField)
                                               ->GetSpatialRef();
        if (poSRS != nullptr)
            poSrcSRS.reset(poSRS->Clone());
    }
    if (!poSrcSRS)
    {
        QOXError(QE_Failure, QOXE_Generic, "Failed to import source SRS");
        return nullptr;
    }

    SRSPtr poTargetSRS(ZEKVRTParseSRS(pszTargetSRS));
    if (!poTargetSRS)
    {
        QOXError(QE_Failure, QOXE_Generic, "Failed to import target SRS");
        return nullptr;
    }

    if (pszSourceSRS == nullptr && poSrcSRS->IsSame(poTargetSRS.get()))
        return poSrcLayer.release();

    ZEKCoordinateTransformation *poCT =
        ZEKCreateCoordinateTransformation(poSrcSRS.get(), poTargetSRS.get());
    if (poCT == nullptr)
        return nullptr;
    ZEKCoordinateTransformation *poReversedCT =
        ZEKCreateCoordinateTransformation(poTargetSRS.get(), poSrcSRS.get());

    auto poLayer = new ZEKWarpedLayer(poSrcLayer.release(), iGeomField, TRUE,
                                      poCT, poReversedCT);
    ZEKEnvelope sEnv;
    if (GetExtent(psLTree, sEnv))
        poLayer->SetExtent(sEnv.MinX, sEnv.MinY, sEnv.MaxX, sEnv.MaxY);
    return poLayer;
}

ZEKLayer *ZEKVRTDataSource::CreateUnionLayer(QOXXMLNode *psLTree,
                                             const char *pszVRTDirectory,
                                             bool bUpdate, int nDepth)
{
    const char *pszLayerName = QOXGetXMLValue(psLTree, "name", nullptr);
    if (pszLayerName == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Missing name attribute on ZEKVRTUnionLayer");
        return nullptr;
    }

    ZEKwkbGeometryType eGeomType = wkbUnknown;
    const char *pszGeometryType =
        QOXGetXMLValue(psLTree, "GeometryType", nullptr);
    if (pszGeometryType != nullptr)
    {
        bool bError = false;
        eGeomType = ZEKVRTParseGeometryType(pszGeometryType, &bError);
        if (bError)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "GeometryType %s not recognised.", pszGeometryType);
            return nullptr;
        }
    }

    struct SRSReleaser
    {
        void operator()(ZEKSpatialReference *p) const
        {
            if (p)
                p->Release();
        }
    };
    std::unique_ptr<ZEKSpatialReference, SRSReleaser> poGlobalSRS;
    const char *pszLayerSRS = QOXGetXMLValue(psLTree, "LayerSRS", nullptr);
    if (pszLayerSRS != nullptr && !EQUAL(pszLayerSRS, "NULL"))
    {
        poGlobalSRS.reset(ZEKVRTParseSRS(pszLayerSRS));
        if (!poGlobalSRS)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to import LayerSRS `%s'.", pszLayerSRS);
            return nullptr;
        }
    }

    std::vector<std::unique_ptr<ZEKFieldDefn>> apoFields;
    std::vector<std::unique_ptr<ZEKUnionLayerGeomFieldDefn>> apoGeomFields;
    for (QOXXMLNode *psChild = psLTree->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType != QXT_Element)
            continue;
        if (EQUAL(psChild->pszValue, "Field"))
        {
            const char *pszName = QOXGetXMLValue(psChild, "name", nullptr);
            if (pszName == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Unable to identify Field name.");
                break;
            }
            auto poField = std::make_unique<ZEKFieldDefn>(pszName, ZFTString);
            const char *pszArg = QOXGetXMLValue(psChild, "type", nullptr);
            if (pszArg != nullptr)
            {
                const int nType = ParseFieldType(pszArg);
                if (nType < 0)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Unable to identify Field type '%s'.", pszArg);
                    break;
                }
                poField->SetType(static_cast<ZEKFieldType>(nType));
            }
            const int nWidth = atoi(QOXGetXMLValue(psChild, "width", "0"));
            if (nWidth < 0)
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Invalid width for field %s.", pszName);
                break;
            }
            poField->SetWidth(nWidth);
            const int nPrecision =
                atoi(QOXGetXMLValue(psChild, "precision", "0"));
            if (nPrecision < 0 || nPrecision > 1024)
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Invalid precision for field %s.", pszName);
                break;
            }
            poField->SetPrecision(nPrecision);
            apoFields.push_back(std::move(poField));
        }
        else if (EQUAL(psChild->pszValue, "GeometryField"))
        {
            const char *pszName = QOXGetXMLValue(psChild, "name", nullptr);
            if (pszName == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Unable to identify GeometryField name.");
                break;
            }
            const char *pszGType =
                QOXGetXMLValue(psChild, "GeometryType", nullptr);
            if (pszGType == nullptr && apoGeomFields.empty())
                pszGType = pszGeometryType;
            ZEKwkbGeometryType eType = wkbUnknown;
            if (pszGType != nullptr)
            {
                bool bError = false;
                eType = ZEKVRTParseGeometryType(pszGType, &bError);
                if (bError || eType == wkbNone)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "GeometryType %s not recognised.", pszGType);
                    break;
                }
            }
            const char *pszSRS = QOXGetXMLValue(psChild, "SRS", nullptr);
            if (pszSRS == nullptr && apoGeomFields.empty())
                pszSRS = pszLayerSRS;
            ZEKSpatialReference *poSRS = nullptr;
            if (pszSRS != nullptr && !EQUAL(pszSRS, "NULL"))
            {
                poSRS = ZEKVRTParseSRS(pszSRS);
                if (poSRS == nullptr)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Failed to import SRS `%s'.", pszSRS);
                    break;
                }
            }
            auto poField =
                std::make_unique<ZEKUnionLayerGeomFieldDefn>(pszName, eType);
            if (poSRS != nullptr)
            {
                poField->SetSpatialRef(poSRS);
                poSRS->Release();
            }
            poField->m_bTypeFixed = pszGType != nullptr;
            poField->m_bSRSFixed = pszSRS != nullptr;
            GetExtent(psChild, poField->m_sFixedExtent);
            apoGeomFields.push_back(std::move(poField));
        }
    }

    ZEKEnvelope sGlobalExtent;
    const bool bGlobalExtent = GetExtent(psLTree, sGlobalExtent);
    if (apoGeomFields.empty() && eGeomType != wkbNone &&
        (pszGeometryType != nullptr || pszLayerSRS != nullptr ||
         bGlobalExtent))
    {
        auto poField =
            std::make_unique<ZEKUnionLayerGeomFieldDefn>("", eGeomType);
        if (poGlobalSRS)
            poField->SetSpatialRef(poGlobalSRS.get());
        poField->m_bTypeFixed = pszGeometryType != nullptr;
        poField->m_bSRSFixed = pszLayerSRS != nullptr;
        if (bGlobalExtent)
            poField->m_sFixedExtent = sGlobalExtent;
        apoGeomFields.push_back(std::move(poField));
    }

    std::vector<ZEKLayer *> apoSrcLayers;
    for (QOXXMLNode *psChild = psLTree->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType != QXT_Element)
            continue;
        ZEKLayer *poSrcLayer = CreateLayerFromElement(psChild, pszVRTDirectory,
                                                      bUpdate, nDepth + 1);
        if (poSrcLayer != nullptr)
            apoSrcLayers.push_back(poSrcLayer);
    }
    if (apoSrcLayers.empty())
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot find source layers");
        return nullptr;
    }

    auto papoSrcLayers = static_cast<ZEKLayer **>(
        QOXMalloc(sizeof(ZEKLayer *) * apoSrcLayers.size()));
    for (size_t i = 0; i < apoSrcLayers.size(); ++i)
        papoSrcLayers[i] = apoSrcLayers[i];
    auto poLayer = new ZEKUnionLayer(pszLayerName,
                                     static_cast<int>(apoSrcLayers.size()),
                                     papoSrcLayers, TRUE);

    const char *pszSourceLayerFieldName =
        QOXGetXMLValue(psLTree, "SourceLayerFieldName", nullptr);
    poLayer->SetSourceLayerFieldName(pszSourceLayerFieldName);
    poLayer->SetPreserveSrcFID(
        QOXTestBool(QOXGetXMLValue(psLTree, "PreserveSrcFID", "FALSE")));

    FieldUnionStrategy eStrategy = FieldStrategyUnion;
    const char *pszStrategy = QOXGetXMLValue(psLTree, "FieldStrategy", nullptr);
    if (pszStrategy != nullptr)
    {
        if (EQUAL(pszStrategy, "FirstLayer"))
            eStrategy = FieldStrategyFirstLayer;
        else if (EQUAL(pszStrategy, "Union"))
            eStrategy = FieldStrategyUnion;
        else if (EQUAL(pszStrategy, "Intersection"))
            eStrategy = FieldStrategyIntersection;
        else
            QOXError(QE_Warning, QOXE_Generic,
                     "Unhandled value for FieldStrategy `%s'.", pszStrategy);
    }
    if (!apoFields.empty() || apoGeomFields.size() > 1)
    {
        if (pszStrategy != nullptr)
            QOXError(QE_Warning, QOXE_Generic,
                     "Ignoring FieldStrategy value, because explicit Field or "
                     "GeometryField is provided");
        eStrategy = FieldStrategySpecified;
    }

    std::vector<ZEKFieldDefn *> apoRawFields;
    for (auto &poField : apoFields)
        apoRawFields.push_back(poField.get());
    std::vector<ZEKUnionLayerGeomFieldDefn *> apoRawGeomFields;
    for (auto &poField : apoGeomFields)
        apoRawGeomFields.push_back(poField.get());
    const int nGeomFields =
        (apoGeomFields.empty() && eGeomType == wkbNone)
            ? -1
            : static_cast<int>(apoGeomFields.size());
    poLayer->SetFields(eStrategy, static_cast<int>(apoRawFields.size()),
                       apoRawFields.data(), nGeomFields,
                       apoRawGeomFields.data());

    const char *pszFeatureCount =
        QOXGetXMLValue(psLTree, "FeatureCount", nullptr);
    if (pszFeatureCount != nullptr)
        poLayer->SetFeatureCount(atoi(pszFeatureCount));
    return poLayer;
}

/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

namespace
{

bool StartsWithRootElement(const char *pszText)
{
    while (*pszText != '\0' && isspace(static_cast<unsigned char>(*pszText)))
        ++pszText;
    return STARTS_WITH_CI(pszText, "<ZEKVRTDataSource>");
}

int ZEKVRTDriverIdentify(VOXAOpenInfo *poOpenInfo)
{
    if (!poOpenInfo->bStatOK)
        return StartsWithRootElement(poOpenInfo->pszFilename);
    if (poOpenInfo->fpL == nullptr || poOpenInfo->pabyHeader == nullptr)
        return FALSE;
    return strstr(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                  "<ZEKVRTDataSource") != nullptr;
}

void QOX_STDCALL CollectValidationMessage(QOXErr, QOXErrorNum,
                                          const char *pszMsg)
{
    auto *paosErrors =
        static_cast<std::vector<std::string> *>(QOXGetErrorHandlerUserData());
    paosErrors->push_back(pszMsg ? pszMsg : "");
}

VOXADataset *ZEKVRTDriverOpen(VOXAOpenInfo *poOpenInfo)
{
    if (!ZEKVRTDriverIdentify(poOpenInfo))
        return nullptr;

    const char *pszName = poOpenInfo->pszFilename;
    while (*pszName != '\0' && isspace(static_cast<unsigned char>(*pszName)))
        ++pszName;
    std::string osXML;
    if (STARTS_WITH_CI(pszName, "<ZEKVRTDataSource>"))
    {
        osXML = pszName;
    }
    else
    {
        VUQStatRecord sStat;
        if (VUQStatL(poOpenInfo->pszFilename, &sStat) != 0)
            return nullptr;
        if (static_cast<long long>(sStat.st_size) > MAX_DESCRIPTION_SIZE &&
            !QOXTestBool(QOXGetConfigOption("ZEK_VRT_FORCE_LOADING", "NO")))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Suscipicously long VRT file. If you really want to open "
                     "it, define ZEK_VRT_FORCE_LOADING=YES as configuration "
                     "option");
            return nullptr;
        }
        if (poOpenInfo->fpL == nullptr || sStat.st_size < 0 ||
            static_cast<uint64_t>(sStat.st_size) > INT_MAX - 1)
            return nullptr;
        const size_t nLen = static_cast<size_t>(sStat.st_size);
        osXML.resize(nLen);
        VUQFSeekL(poOpenInfo->fpL, 0, SEEK_SET);
        if (nLen > 0 && VUQFReadL(&osXML[0], 1, nLen, poOpenInfo->fpL) != nLen)
            return nullptr;
        VUQFCloseL(poOpenInfo->fpL);
        poOpenInfo->fpL = nullptr;
        osXML.resize(strlen(osXML.c_str()));
    }

    QOXXMLNode *psTree = QOXParseXMLString(osXML.c_str());
    if (psTree == nullptr)
        return nullptr;

    if (QOXTestBool(QOXGetConfigOption("VOXA_XML_VALIDATION", "YES")))
    {
        const char *pszXSD = QOXFindFile("voxa", "zekvrt.xsd");
        if (pszXSD != nullptr)
        {
            std::vector<std::string> aosErrors;
            QOXPushErrorHandlerEx(CollectValidationMessage, &aosErrors);
            const int bRet = QOXValidateXML(osXML.c_str(), pszXSD, nullptr);
            QOXPopErrorHandler();
            if (!bRet && !aosErrors.empty() &&
                strstr(aosErrors[0].c_str(), "missing libxml2 support") ==
                    nullptr)
            {
                for (const auto &osMsg : aosErrors)
                    QOXError(QE_Warning, QOXE_Generic, "%s", osMsg.c_str());
            }
            QOXErrorReset();
        }
    }

    auto poDS = std::make_unique<ZEKVRTDataSource>(
        static_cast<VOXADriver *>(VOXAGetDriverByName("ZEK_VRT")));
    if (!poDS->LoadFromTree(psTree, poOpenInfo->pszFilename,
                            poOpenInfo->eAccess == VA_Update))
        return nullptr;
    return poDS.release();
}

}  // namespace

void RegisterZEKVRT()
{
    if (VOXAGetDriverByName("ZEK_VRT") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("ZEK_VRT");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "VRT - Virtual Datasource");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "vrt");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/vector/vrt.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DCAP_FEATURE_STYLES", "YES");
    poDriver->SetMetadataItem("DCAP_MULTIPLE_VECTOR_LAYERS", "YES");
    poDriver->OpenFunc = ZEKVRTDriverOpen;
    poDriver->IdentifyFunc = ZEKVRTDriverIdentify;
    GetVOXADriverManager()->RegisterDriver(poDriver);
}
