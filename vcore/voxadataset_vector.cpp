/*
 * voxadataset_vector.cpp: the vector side of the dataset base class: layer
 * lookup, creation, copy and deletion, reading every feature of every layer
 * in turn, field domains, the style table, transactions and capabilities
 * as the base class answers them, and their flat interface.
 */
#include "voxa_core_p.h"
#include "voxa_flat_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_feature.h"
#include "zek_featurestyle.h"
#include "zek_fielddomain.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <cinttypes>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      Layers                                                              */
/* ------------------------------------------------------------------------ */

int VOXADataset::GetLayerCount()
{
    return 0;
}

ZEKLayer *VOXADataset::GetLayer(int)
{
    return nullptr;
}

bool VOXADataset::IsLayerPrivate(int) const
{
    return false;
}

ZEKLayer *VOXADataset::GetLayerByName(const char *pszName)
{
    if (pszName == nullptr || m_poPrivate == nullptr)
        return nullptr;

    QOXMutexHolder oHolder(&m_poPrivate->hMutex, 1000.0);

    // An exact match wins over an earlier one that differs only in case.
    const int nLayers = GetLayerCount();
    for (int i = 0; i < nLayers; ++i)
    {
        ZEKLayer *poLayer = GetLayer(i);
        if (poLayer != nullptr && strcmp(pszName, poLayer->GetName()) == 0)
            return poLayer;
    }
    for (int i = 0; i < nLayers; ++i)
    {
        ZEKLayer *poLayer = GetLayer(i);
        if (poLayer != nullptr && EQUAL(pszName, poLayer->GetName()))
            return poLayer;
    }
    return nullptr;
}

ZEKErrorCode VOXADataset::DeleteLayer(int)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "DeleteLayer() not supported by this dataset.");
    return ZEKERR_UNSUPPORTED_OPERATION;
}

int VOXADataset::ValidateLayerCreationOptions(QSLConstList papszLCO)
{
    const char *pszOptionList =
        GetMetadataItem(VOXA_DS_LAYER_CREATIONOPTIONLIST);
    if (pszOptionList == nullptr && poDriver != nullptr)
        pszOptionList =
            poDriver->GetMetadataItem(VOXA_DS_LAYER_CREATIONOPTIONLIST);
    const QOXString osDataset = QOXOPrintf("dataset %s", GetDescription());
    return VOXACheckOptionsAgainstList(pszOptionList, papszLCO,
                                       "layer creation option",
                                       osDataset.c_str());
}

ZEKLayer *VOXADataset::CreateLayer(const char *pszName,
                                   const ZEKSpatialReference *poSpatialRef,
                                   ZEKwkbGeometryType eGType,
                                   QSLConstList papszOptions)
{
    // A questionable option is worth a warning, not a refusal.
    ValidateLayerCreationOptions(papszOptions);
    if (ZEK_GT_IsNonLinear(eGType) && !TestCapability("CurveGeometries"))
        eGType = ZEK_GT_GetLinear(eGType);
    return ICreateLayer(pszName, poSpatialRef, eGType, papszOptions);
}

ZEKLayer *VOXADataset::ICreateLayer(const char *, const ZEKSpatialReference *,
                                    ZEKwkbGeometryType, QSLConstList)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "CreateLayer() not supported by this dataset.");
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      CopyLayer                                                           */
/* ------------------------------------------------------------------------ */

namespace
{

/* One destination feature built from a source feature: fields through the
 * map, geometries reprojected when a transformation is given, the source
 * FID kept. Null after a report when the feature cannot be translated;
 * the source feature is consumed either way. */
ZEKFeature *TranslateFeatureForCopy(ZEKFeature *poSrcFeature,
                                    ZEKLayer *poSrcLayer, ZEKLayer *poDstLayer,
                                    const std::vector<int> &anMap,
                                    ZEKCoordinateTransformation *poCT)
{
    ZEKFeatureUniquePtr poSrc(poSrcFeature);
    QOXErrorReset();
    ZEKFeatureUniquePtr poDst(
        ZEKFeature::CreateFeature(poDstLayer->GetLayerDefn()));
    if (poDst == nullptr ||
        poDst->SetFrom(poSrc.get(), anMap.data(), TRUE) != ZEKERR_NONE)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to translate feature %" PRId64 " from layer %s.",
                 static_cast<int64_t>(poSrc->GetFID()),
                 poSrcLayer->GetLayerDefn()->GetName());
        return nullptr;
    }

    if (poCT != nullptr)
    {
        for (int iGeom = 0; iGeom < poDst->GetGeomFieldCount(); ++iGeom)
        {
            ZEKGeometry *poGeom = poDst->GetGeomFieldRef(iGeom);
            if (poGeom == nullptr)
                continue;
            if (poGeom->transform(poCT) != ZEKERR_NONE)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Unable to transform geometry %" PRId64
                         " from layer %s.",
                         static_cast<int64_t>(poSrc->GetFID()),
                         poSrcLayer->GetLayerDefn()->GetName());
                return nullptr;
            }
        }
    }

    poDst->SetFID(poSrc->GetFID());
    return poDst.release();
}

}  // namespace

ZEKLayer *VOXADataset::CopyLayer(ZEKLayer *poSrcLayer, const char *pszNewName,
                                 QSLConstList papszOptions)
{
    if (!TestCapability("CreateLayer"))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "This datasource does not support creation of layers.");
        return nullptr;
    }

    const char *pszSRSWKT = QSLFetchNameValue(papszOptions, "DST_SRSWKT");
    // Reference-counted rather than on the stack: the new layer and its
    // geometry fields may keep a reference to it beyond this call.
    struct SRSReleaser
    {
        void operator()(ZEKSpatialReference *poSRS) const
        {
            poSRS->Release();
        }
    };
    std::unique_ptr<ZEKSpatialReference, SRSReleaser> poDstSRS(
        new ZEKSpatialReference());
    ZEKSpatialReference &oDstSpaRef = *poDstSRS;
    oDstSpaRef.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (pszSRSWKT != nullptr)
        oDstSpaRef.importFromWkt(pszSRSWKT);

    ZEKFeatureDefn *poSrcDefn = poSrcLayer->GetLayerDefn();
    const bool bGeomFieldsAfter =
        poSrcDefn->GetGeomFieldCount() > 1 &&
        TestCapability("CreateGeomFieldAfterCreateLayer");

    // The creation hook is called directly: the options were meant for
    // this copy, and the source's geometry type is taken as it is.
    QOXErrorReset();
    ZEKLayer *poDstLayer = nullptr;
    if (bGeomFieldsAfter)
    {
        poDstLayer = ICreateLayer(pszNewName, nullptr, wkbNone, papszOptions);
    }
    else if (pszSRSWKT != nullptr)
    {
        char **papszLCO = QSLSetNameValue(QSLDuplicate(papszOptions),
                                          "DST_SRSWKT", nullptr);
        poDstLayer = ICreateLayer(pszNewName, &oDstSpaRef,
                                  poSrcDefn->GetGeomType(), papszLCO);
        QSLDestroy(papszLCO);
    }
    else
    {
        poDstLayer =
            ICreateLayer(pszNewName, poSrcLayer->GetSpatialRef(),
                         poSrcDefn->GetGeomType(), papszOptions);
    }
    if (poDstLayer == nullptr)
        return nullptr;

    // Fields: reuse a destination field of the same name, create the rest.
    const int nSrcFieldCount = poSrcDefn->GetFieldCount();
    std::vector<int> anMap(static_cast<size_t>(nSrcFieldCount), -1);
    ZEKFeatureDefn *poDstFDefn = poDstLayer->GetLayerDefn();
    int nDstFieldCount = poDstFDefn != nullptr ? poDstFDefn->GetFieldCount() : 0;
    for (int iField = 0; iField < nSrcFieldCount; ++iField)
    {
        const ZEKFieldDefn *poSrcFieldDefn = poSrcDefn->GetFieldDefn(iField);
        ZEKFieldDefn oFieldDefn(poSrcFieldDefn);

        if (poDstFDefn != nullptr)
        {
            const int iDstField =
                poDstFDefn->GetFieldIndex(oFieldDefn.GetNameRef());
            if (iDstField >= 0)
            {
                anMap[static_cast<size_t>(iField)] = iDstField;
                continue;
            }
        }

        if (poDstLayer->CreateField(&oFieldDefn, TRUE) != ZEKERR_NONE)
            continue;
        if (poDstFDefn == nullptr)
            poDstFDefn = poDstLayer->GetLayerDefn();
        if (poDstFDefn != nullptr &&
            nDstFieldCount + 1 == poDstFDefn->GetFieldCount())
        {
            anMap[static_cast<size_t>(iField)] = nDstFieldCount;
            ++nDstFieldCount;
        }
        else
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "The output driver has claimed to have added the %s "
                     "field, but it did not!",
                     oFieldDefn.GetNameRef());
        }
    }

    ZEKCoordinateTransformation *poCT = nullptr;
    const ZEKSpatialReference *poSrcSRS = poSrcLayer->GetSpatialRef();
    if (poSrcSRS != nullptr && pszSRSWKT != nullptr &&
        !poSrcSRS->IsSame(&oDstSpaRef))
    {
        poCT = ZEKCreateCoordinateTransformation(poSrcSRS, &oDstSpaRef);
        if (poCT == nullptr)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "This input/output spatial reference is not supported.");
            return nullptr;
        }
    }

    if (bGeomFieldsAfter)
    {
        for (int iGeom = 0; iGeom < poSrcDefn->GetGeomFieldCount(); ++iGeom)
        {
            const ZEKGeomFieldDefn *poSrcGeomDefn =
                poSrcDefn->GetGeomFieldDefn(iGeom);
            if (pszSRSWKT != nullptr)
            {
                ZEKGeomFieldDefn oGeomDefn(poSrcGeomDefn);
                oGeomDefn.SetSpatialRef(&oDstSpaRef);
                poDstLayer->CreateGeomField(&oGeomDefn, TRUE);
            }
            else
            {
                ZEKGeomFieldDefn oGeomDefn(poSrcGeomDefn);
                poDstLayer->CreateGeomField(&oGeomDefn, TRUE);
            }
        }
    }

    constexpr int BATCH_SIZE = 128;
    const bool bBatches = poDstLayer->TestCapability("Transactions") != 0;
    poSrcLayer->ResetReading();

    if (!bBatches)
    {
        while (true)
        {
            ZEKFeature *poFeature = poSrcLayer->GetNextFeature();
            if (poFeature == nullptr)
                break;
            ZEKFeatureUniquePtr poDst(TranslateFeatureForCopy(
                poFeature, poSrcLayer, poDstLayer, anMap, poCT));
            if (poDst == nullptr)
                break;
            QOXErrorReset();
            // The driver has said why it could not write the feature.
            if (poDstLayer->CreateFeature(poDst.get()) != ZEKERR_NONE)
                break;
        }
    }
    else
    {
        std::vector<ZEKFeatureUniquePtr> apoBatch;
        bool bStopTransfer = false;
        while (!bStopTransfer)
        {
            // Fill one batch.
            apoBatch.clear();
            while (static_cast<int>(apoBatch.size()) < BATCH_SIZE)
            {
                ZEKFeature *poFeature = poSrcLayer->GetNextFeature();
                if (poFeature == nullptr)
                {
                    bStopTransfer = true;
                    break;
                }
                ZEKFeatureUniquePtr poDst(TranslateFeatureForCopy(
                    poFeature, poSrcLayer, poDstLayer, anMap, poCT));
                if (poDst == nullptr)
                {
                    bStopTransfer = true;
                    break;
                }
                apoBatch.emplace_back(std::move(poDst));
            }

            // Write it in one transaction; when a feature fails, the
            // features before it are written again in a new transaction.
            size_t nToWrite = apoBatch.size();
            QOXErrorReset();
            bool bTransactionOK =
                poDstLayer->StartTransaction() == ZEKERR_NONE;
            while (bTransactionOK)
            {
                size_t i = 0;
                for (; i < nToWrite; ++i)
                {
                    if (poDstLayer->CreateFeature(apoBatch[i].get()) !=
                        ZEKERR_NONE)
                        break;
                }
                if (i == nToWrite)
                {
                    poDstLayer->CommitTransaction();
                    break;
                }
                bStopTransfer = true;
                poDstLayer->RollbackTransaction();
                nToWrite = i;
                bTransactionOK =
                    poDstLayer->StartTransaction() == ZEKERR_NONE;
            }
        }
    }

    if (poCT != nullptr)
        ZEKCoordinateTransformation::DestroyCT(poCT);
    return poDstLayer;
}

/* ------------------------------------------------------------------------ */
/*      Reading every layer in turn                                         */
/* ------------------------------------------------------------------------ */

void VOXADataset::ResetReading()
{
    if (m_poPrivate == nullptr)
        return;
    m_poPrivate->nCurrentLayerIdx = 0;
    m_poPrivate->nLayerCount = -1;
    m_poPrivate->poCurrentLayer = nullptr;
    m_poPrivate->nFeatureReadInLayer = 0;
    m_poPrivate->nFeatureReadInDataset = 0;
    m_poPrivate->nTotalFeaturesInLayer = -2;
    m_poPrivate->nTotalFeatures = -2;
}

namespace
{

constexpr int64_t TOTAL_FEATURES_NOT_INIT = -2;
constexpr int64_t TOTAL_FEATURES_UNKNOWN = -1;

}  // namespace

ZEKFeature *VOXADataset::GetNextFeature(ZEKLayer **ppoBelongingLayer,
                                        double *pdfProgressPct,
                                        VOXAProgressCallback pfnProgress,
                                        void *pProgressData)
{
    Private *const p = m_poPrivate;
    if (p == nullptr || p->nCurrentLayerIdx < 0)
    {
        if (ppoBelongingLayer != nullptr)
            *ppoBelongingLayer = nullptr;
        if (pdfProgressPct != nullptr)
            *pdfProgressPct = 1.0;
        if (pfnProgress != nullptr)
            pfnProgress(1.0, "", pProgressData);
        return nullptr;
    }

    const bool bWantProgress =
        pdfProgressPct != nullptr || pfnProgress != nullptr;
    if (p->poCurrentLayer == nullptr && bWantProgress)
    {
        if (p->nLayerCount < 0)
            p->nLayerCount = GetLayerCount();
        if (p->nTotalFeatures == TOTAL_FEATURES_NOT_INIT)
        {
            p->nTotalFeatures = 0;
            for (int i = 0; i < p->nLayerCount; ++i)
            {
                ZEKLayer *poLayer = GetLayer(i);
                if (poLayer == nullptr ||
                    !poLayer->TestCapability("FastFeatureCount"))
                {
                    p->nTotalFeatures = TOTAL_FEATURES_UNKNOWN;
                    break;
                }
                const int64_t nCount = poLayer->GetFeatureCount(FALSE);
                if (nCount < 0)
                {
                    p->nTotalFeatures = TOTAL_FEATURES_UNKNOWN;
                    break;
                }
                p->nTotalFeatures += nCount;
            }
        }
    }

    while (true)
    {
        if (p->poCurrentLayer == nullptr)
        {
            p->poCurrentLayer = GetLayer(p->nCurrentLayerIdx);
            if (p->poCurrentLayer == nullptr)
                break;
            p->poCurrentLayer->ResetReading();
            p->nFeatureReadInLayer = 0;
            if (p->nTotalFeatures < 0 && pdfProgressPct != nullptr)
            {
                p->nTotalFeaturesInLayer =
                    p->poCurrentLayer->TestCapability("FastFeatureCount")
                        ? p->poCurrentLayer->GetFeatureCount(FALSE)
                        : 0;
            }
        }

        ZEKFeature *poFeature = p->poCurrentLayer->GetNextFeature();
        if (poFeature == nullptr)
        {
            p->nCurrentLayerIdx++;
            p->poCurrentLayer = nullptr;
            continue;
        }

        p->nFeatureReadInLayer++;
        p->nFeatureReadInDataset++;
        if (bWantProgress)
        {
            // Reading may have started without progress; the count is
            // needed now.
            if (p->nLayerCount < 0)
                p->nLayerCount = GetLayerCount();
            double dfPct = 0.0;
            if (p->nTotalFeatures > 0)
            {
                dfPct = static_cast<double>(p->nFeatureReadInDataset) /
                        static_cast<double>(p->nTotalFeatures);
            }
            else if (p->nLayerCount > 0)
            {
                dfPct = static_cast<double>(p->nCurrentLayerIdx) /
                        p->nLayerCount;
                if (p->nTotalFeaturesInLayer > 0)
                    dfPct += static_cast<double>(p->nFeatureReadInLayer) /
                             static_cast<double>(p->nTotalFeaturesInLayer) /
                             p->nLayerCount;
            }
            if (pdfProgressPct != nullptr)
                *pdfProgressPct = dfPct;
            if (pfnProgress != nullptr)
                pfnProgress(dfPct, "", pProgressData);
        }

        if (ppoBelongingLayer != nullptr)
            *ppoBelongingLayer = p->poCurrentLayer;
        return poFeature;
    }

    p->nCurrentLayerIdx = -1;
    if (ppoBelongingLayer != nullptr)
        *ppoBelongingLayer = nullptr;
    if (pdfProgressPct != nullptr)
        *pdfProgressPct = 1.0;
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Field domains, style table, transactions, capabilities              */
/* ------------------------------------------------------------------------ */

std::vector<std::string> VOXADataset::GetFieldDomainNames(QSLConstList) const
{
    std::vector<std::string> aosNames;
    aosNames.reserve(m_oMapFieldDomains.size());
    for (const auto &oIter : m_oMapFieldDomains)
        aosNames.emplace_back(oIter.first);
    return aosNames;
}

const ZEKFieldDomain *VOXADataset::GetFieldDomain(const std::string &name) const
{
    const auto oIter = m_oMapFieldDomains.find(name);
    return oIter != m_oMapFieldDomains.end() ? oIter->second.get() : nullptr;
}

bool VOXADataset::AddFieldDomain(std::unique_ptr<ZEKFieldDomain> &&,
                                 std::string &failureReason)
{
    failureReason = "AddFieldDomain not supported by this driver";
    return false;
}

bool VOXADataset::DeleteFieldDomain(const std::string &,
                                    std::string &failureReason)
{
    failureReason = "DeleteFieldDomain not supported by this driver";
    return false;
}

bool VOXADataset::UpdateFieldDomain(std::unique_ptr<ZEKFieldDomain> &&,
                                    std::string &failureReason)
{
    failureReason = "UpdateFieldDomain not supported by this driver";
    return false;
}

ZEKStyleTable *VOXADataset::GetStyleTable()
{
    return m_poStyleTable;
}

void VOXADataset::SetStyleTableDirectly(ZEKStyleTable *poStyleTable)
{
    if (poStyleTable == m_poStyleTable)
        return;
    delete m_poStyleTable;
    m_poStyleTable = poStyleTable;
}

void VOXADataset::SetStyleTable(ZEKStyleTable *poStyleTable)
{
    // Copy first: the given table may be our own.
    ZEKStyleTable *poNew =
        poStyleTable != nullptr ? poStyleTable->Clone() : nullptr;
    delete m_poStyleTable;
    m_poStyleTable = poNew;
}

ZEKErrorCode VOXADataset::StartTransaction(int)
{
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKErrorCode VOXADataset::CommitTransaction()
{
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKErrorCode VOXADataset::RollbackTransaction()
{
    return ZEKERR_UNSUPPORTED_OPERATION;
}

int VOXADataset::TestCapability(const char *)
{
    return FALSE;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

int QOX_STDCALL VOXADatasetGetLayerCount(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetGetLayerCount", 0);
    return VOXAFlatCall("VOXADatasetGetLayerCount", 0, [&]
                        { return VOXADataset::FromHandle(hDS)->GetLayerCount(); });
}

ZEKLayerH QOX_STDCALL VOXADatasetGetLayer(VOXADatasetH hDS, int iLayer)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetGetLayer", nullptr);
    return VOXAFlatCall("VOXADatasetGetLayer", static_cast<ZEKLayerH>(nullptr),
                        [&]
                        {
                            return ZEKLayer::ToHandle(
                                VOXADataset::FromHandle(hDS)->GetLayer(iLayer));
                        });
}

ZEKLayerH QOX_STDCALL VOXADatasetGetLayerByName(VOXADatasetH hDS,
                                                const char *pszName)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetGetLayerByName", nullptr);
    return VOXAFlatCall("VOXADatasetGetLayerByName",
                        static_cast<ZEKLayerH>(nullptr),
                        [&]
                        {
                            return ZEKLayer::ToHandle(
                                VOXADataset::FromHandle(hDS)->GetLayerByName(
                                    pszName));
                        });
}

int QOX_STDCALL VOXADatasetIsLayerPrivate(VOXADatasetH hDS, int iLayer)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetIsLayerPrivate", 0);
    return VOXAFlatCall(
        "VOXADatasetIsLayerPrivate", 0,
        [&] { return VOXADataset::FromHandle(hDS)->IsLayerPrivate(iLayer) ? 1 : 0; });
}

ZEKErrorCode QOX_STDCALL VOXADatasetDeleteLayer(VOXADatasetH hDS, int iLayer)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetDeleteLayer", ZEKERR_INVALID_HANDLE);
    return VOXAFlatCall("VOXADatasetDeleteLayer",
                        static_cast<ZEKErrorCode>(ZEKERR_FAILURE), [&]
                        { return VOXADataset::FromHandle(hDS)->DeleteLayer(iLayer); });
}

ZEKLayerH QOX_STDCALL VOXADatasetCreateLayer(VOXADatasetH hDS,
                                             const char *pszName,
                                             ZEKSpatialReferenceH hSpatialRef,
                                             ZEKwkbGeometryType eGType,
                                             QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetCreateLayer", nullptr);
    if (pszName == nullptr)
    {
        QOXError(QE_Failure, QOXE_NullObject,
                 "Name was NULL in VOXADatasetCreateLayer");
        return nullptr;
    }
    return VOXAFlatCall(
        "VOXADatasetCreateLayer", static_cast<ZEKLayerH>(nullptr),
        [&]
        {
            return ZEKLayer::ToHandle(VOXADataset::FromHandle(hDS)->CreateLayer(
                pszName, ZEKSpatialReference::FromHandle(hSpatialRef), eGType,
                papszOptions));
        });
}

ZEKLayerH QOX_STDCALL VOXADatasetCopyLayer(VOXADatasetH hDS,
                                           ZEKLayerH hSrcLayer,
                                           const char *pszNewName,
                                           QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetCopyLayer", nullptr);
    VALIDATE_POINTER1(hSrcLayer, "VOXADatasetCopyLayer", nullptr);
    VALIDATE_POINTER1(pszNewName, "VOXADatasetCopyLayer", nullptr);
    return VOXAFlatCall(
        "VOXADatasetCopyLayer", static_cast<ZEKLayerH>(nullptr),
        [&]
        {
            return ZEKLayer::ToHandle(VOXADataset::FromHandle(hDS)->CopyLayer(
                ZEKLayer::FromHandle(hSrcLayer), pszNewName, papszOptions));
        });
}

void QOX_STDCALL VOXADatasetResetReading(VOXADatasetH hDS)
{
    VALIDATE_POINTER0(hDS, "VOXADatasetResetReading");
    VOXAFlatCallVoid("VOXADatasetResetReading",
                     [&] { VOXADataset::FromHandle(hDS)->ResetReading(); });
}

ZEKFeatureH QOX_STDCALL VOXADatasetGetNextFeature(
    VOXADatasetH hDS, ZEKLayerH *phBelongingLayer, double *pdfProgressPct,
    VOXAProgressCallback pfnProgress, void *pProgressData)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetGetNextFeature", nullptr);
    return VOXAFlatCall(
        "VOXADatasetGetNextFeature", static_cast<ZEKFeatureH>(nullptr),
        [&]
        {
            ZEKLayer *poLayer = nullptr;
            ZEKFeature *poFeature = VOXADataset::FromHandle(hDS)->GetNextFeature(
                phBelongingLayer != nullptr ? &poLayer : nullptr,
                pdfProgressPct, pfnProgress, pProgressData);
            if (phBelongingLayer != nullptr)
                *phBelongingLayer = ZEKLayer::ToHandle(poLayer);
            return ZEKFeature::ToHandle(poFeature);
        });
}

int QOX_STDCALL VOXADatasetTestCapability(VOXADatasetH hDS, const char *pszCap)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetTestCapability", 0);
    VALIDATE_POINTER1(pszCap, "VOXADatasetTestCapability", 0);
    return VOXAFlatCall(
        "VOXADatasetTestCapability", 0,
        [&] { return VOXADataset::FromHandle(hDS)->TestCapability(pszCap); });
}

ZEKErrorCode QOX_STDCALL VOXADatasetStartTransaction(VOXADatasetH hDS,
                                                     int bForce)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetStartTransaction",
                      ZEKERR_INVALID_HANDLE);
    return VOXAFlatCall(
        "VOXADatasetStartTransaction", static_cast<ZEKErrorCode>(ZEKERR_FAILURE),
        [&] { return VOXADataset::FromHandle(hDS)->StartTransaction(bForce); });
}

ZEKErrorCode QOX_STDCALL VOXADatasetCommitTransaction(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetCommitTransaction",
                      ZEKERR_INVALID_HANDLE);
    return VOXAFlatCall(
        "VOXADatasetCommitTransaction",
        static_cast<ZEKErrorCode>(ZEKERR_FAILURE),
        [&] { return VOXADataset::FromHandle(hDS)->CommitTransaction(); });
}

ZEKErrorCode QOX_STDCALL VOXADatasetRollbackTransaction(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetRollbackTransaction",
                      ZEKERR_INVALID_HANDLE);
    return VOXAFlatCall(
        "VOXADatasetRollbackTransaction",
        static_cast<ZEKErrorCode>(ZEKERR_FAILURE),
        [&] { return VOXADataset::FromHandle(hDS)->RollbackTransaction(); });
}

ZEKStyleTableH QOX_STDCALL VOXADatasetGetStyleTable(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetGetStyleTable", nullptr);
    return reinterpret_cast<ZEKStyleTableH>(
        VOXADataset::FromHandle(hDS)->GetStyleTable());
}

void QOX_STDCALL VOXADatasetSetStyleTable(VOXADatasetH hDS,
                                          ZEKStyleTableH hStyleTable)
{
    VALIDATE_POINTER0(hDS, "VOXADatasetSetStyleTable");
    VALIDATE_POINTER0(hStyleTable, "VOXADatasetSetStyleTable");
    VOXAFlatCallVoid("VOXADatasetSetStyleTable",
                     [&]
                     {
                         VOXADataset::FromHandle(hDS)->SetStyleTable(
                             reinterpret_cast<ZEKStyleTable *>(hStyleTable));
                     });
}

void QOX_STDCALL VOXADatasetSetStyleTableDirectly(VOXADatasetH hDS,
                                                  ZEKStyleTableH hStyleTable)
{
    VALIDATE_POINTER0(hDS, "VOXADatasetSetStyleTableDirectly");
    VOXADataset::FromHandle(hDS)->SetStyleTableDirectly(
        reinterpret_cast<ZEKStyleTable *>(hStyleTable));
}

char **QOX_STDCALL VOXADatasetGetFieldDomainNames(VOXADatasetH hDS,
                                                  QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetGetFieldDomainNames", nullptr);
    return VOXAFlatCall("VOXADatasetGetFieldDomainNames",
                        static_cast<char **>(nullptr),
                        [&]
                        {
                            QOXStringList aosNames;
                            for (const auto &osName :
                                 VOXADataset::FromHandle(hDS)
                                     ->GetFieldDomainNames(papszOptions))
                                aosNames.AddString(osName.c_str());
                            return aosNames.StealList();
                        });
}

ZEKFieldDomainH QOX_STDCALL VOXADatasetGetFieldDomain(VOXADatasetH hDS,
                                                      const char *pszName)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetGetFieldDomain", nullptr);
    VALIDATE_POINTER1(pszName, "VOXADatasetGetFieldDomain", nullptr);
    return VOXAFlatCall(
        "VOXADatasetGetFieldDomain", static_cast<ZEKFieldDomainH>(nullptr),
        [&]
        {
            return reinterpret_cast<ZEKFieldDomainH>(
                const_cast<ZEKFieldDomain *>(
                    VOXADataset::FromHandle(hDS)->GetFieldDomain(pszName)));
        });
}

namespace
{

void ReturnFailureReason(const std::string &osReason, char **ppszFailureReason)
{
    if (ppszFailureReason != nullptr)
        *ppszFailureReason =
            osReason.empty() ? nullptr : VUQStrdup(osReason.c_str());
}

}  // namespace

bool QOX_STDCALL VOXADatasetAddFieldDomain(VOXADatasetH hDS,
                                           ZEKFieldDomainH hFieldDomain,
                                           char **ppszFailureReason)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetAddFieldDomain", false);
    VALIDATE_POINTER1(hFieldDomain, "VOXADatasetAddFieldDomain", false);
    return VOXAFlatCall(
        "VOXADatasetAddFieldDomain", false,
        [&]
        {
            std::unique_ptr<ZEKFieldDomain> poDomain(
                reinterpret_cast<ZEKFieldDomain *>(hFieldDomain)->Clone());
            std::string osReason;
            const bool bRet = VOXADataset::FromHandle(hDS)->AddFieldDomain(
                std::move(poDomain), osReason);
            ReturnFailureReason(osReason, ppszFailureReason);
            return bRet;
        });
}

bool QOX_STDCALL VOXADatasetDeleteFieldDomain(VOXADatasetH hDS,
                                              const char *pszName,
                                              char **ppszFailureReason)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetDeleteFieldDomain", false);
    VALIDATE_POINTER1(pszName, "VOXADatasetDeleteFieldDomain", false);
    return VOXAFlatCall("VOXADatasetDeleteFieldDomain", false,
                        [&]
                        {
                            std::string osReason;
                            const bool bRet =
                                VOXADataset::FromHandle(hDS)->DeleteFieldDomain(
                                    pszName, osReason);
                            ReturnFailureReason(osReason, ppszFailureReason);
                            return bRet;
                        });
}

bool QOX_STDCALL VOXADatasetUpdateFieldDomain(VOXADatasetH hDS,
                                              ZEKFieldDomainH hFieldDomain,
                                              char **ppszFailureReason)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetUpdateFieldDomain", false);
    VALIDATE_POINTER1(hFieldDomain, "VOXADatasetUpdateFieldDomain", false);
    return VOXAFlatCall(
        "VOXADatasetUpdateFieldDomain", false,
        [&]
        {
            std::unique_ptr<ZEKFieldDomain> poDomain(
                reinterpret_cast<ZEKFieldDomain *>(hFieldDomain)->Clone());
            std::string osReason;
            const bool bRet = VOXADataset::FromHandle(hDS)->UpdateFieldDomain(
                std::move(poDomain), osReason);
            ReturnFailureReason(osReason, ppszFailureReason);
            return bRet;
        });
}
