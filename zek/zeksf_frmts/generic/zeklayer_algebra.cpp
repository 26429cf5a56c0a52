/*
 * zeklayer_algebra.cpp: overlay operations between two layers (intersection,
 * union, symmetric difference, identity, update, clip, erase).
 *
 * Everything goes through the public layer interface: the input layer is
 * read once with a feature iterator, and for each of its features the
 * method layer is narrowed with a spatial filter so that a driver's own
 * spatial index does the candidate search. The pieces go to a result layer
 * that the caller created.
 */
#include "zeksf_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_geometry.h"

#include <memory>

namespace
{

enum class ZEKAlgebraOp
{
    Intersection,
    Union,
    SymDifference,
    Identity,
    Update,
    Clip,
    Erase
};

struct ZEKAlgebraMapFree
{
    void operator()(int *panMap) const
    {
        VUQFree(panMap);
    }
};

typedef std::unique_ptr<int, ZEKAlgebraMapFree> ZEKAlgebraFieldMap;

/* Polygons and line strings become their multi forms; the rest is left. */
ZEKGeometry *ZEKAlgebraPromoteToMulti(ZEKGeometry *poGeom)
{
    const ZEKwkbGeometryType eType = ZEK_GT_Flatten(poGeom->getGeometryType());
    if (eType == wkbPolygon)
        return ZEKGeometryFactory::forceToMultiPolygon(poGeom);
    if (eType == wkbLineString)
        return ZEKGeometryFactory::forceToMultiLineString(poGeom);
    return poGeom;
}

bool ZEKAlgebraErrorPending()
{
    return QOXGetLastErrorType() != QE_None;
}

class ZEKLayerAlgebraRun
{
    const ZEKAlgebraOp m_eOp;
    ZEKLayer *const m_poInput;
    ZEKLayer *const m_poMethod;
    ZEKLayer *const m_poResult;
    char **const m_papszOptions;
    const VOXAProgressCallback m_pfnProgress;
    void *const m_pProgressArg;

    bool m_bSkipFailures = false;
    bool m_bPromoteToMulti = false;
    bool m_bUsePreparedGeometries = true;
    bool m_bPretestContainment = false;
    bool m_bKeepLowerDimGeom = true;
    const char *m_pszInputPrefix = nullptr;
    const char *m_pszMethodPrefix = nullptr;

    ZEKGeometryUniquePtr m_poMethodFilter{};
    ZEKGeometryUniquePtr m_poInputFilter{};
    ZEKAlgebraFieldMap m_panInputMap{};
    ZEKAlgebraFieldMap m_panMethodMap{};
    ZEKFeatureDefn *m_poResultDefn = nullptr;

    double m_dfProgressTotal = 0.0;
    double m_dfProgressCounter = 0.0;

    ZEKErrorCode m_eRet = ZEKERR_NONE;

    bool UsesMethodFields() const
    {
        return m_eOp != ZEKAlgebraOp::Clip && m_eOp != ZEKAlgebraOp::Erase;
    }
    bool CombinesSchemas() const
    {
        return m_eOp == ZEKAlgebraOp::Intersection ||
               m_eOp == ZEKAlgebraOp::Union ||
               m_eOp == ZEKAlgebraOp::SymDifference ||
               m_eOp == ZEKAlgebraOp::Identity;
    }
    bool SavesInputFilter() const
    {
        return m_eOp == ZEKAlgebraOp::Union ||
               m_eOp == ZEKAlgebraOp::SymDifference;
    }

    void ReadOptions();
    ZEKErrorCode MakeMap(ZEKFeatureDefn *poDefn, ZEKAlgebraFieldMap &panMap);
    ZEKErrorCode SetResultSchema();
    void SetProgressTotal();

    bool SkipOrFail();
    bool Tick();
    bool NarrowTo(ZEKLayer *poLayer, const ZEKGeometry *poSavedFilter,
                  ZEKFeature *poFeature, ZEKGeometry **ppoGeom);
    bool WritePiece(const ZEKFeature *poInputFeature,
                    const ZEKFeature *poMethodFeature, ZEKGeometry *poGeom);
    bool DropLowerDimension(const ZEKGeometry *poX, const ZEKGeometry *poY,
                            const ZEKGeometry *poPiece) const;
    bool Prepare(const ZEKGeometry *poGeom,
                 ZEKPreparedGeometryUniquePtr &poPrepared);
    bool Subtract(ZEKGeometryUniquePtr &poGeom, const ZEKGeometry *poOther);
    bool WriteRemainders(ZEKLayer *poOuter, ZEKLayer *poInner,
                         const ZEKGeometry *poInnerFilter, bool bOuterIsInput,
                         bool bStopWhenEmpty);

    void RunIntersection();
    void RunIdentityPass();
    void RunUnionSecondPass();
    void RunUpdate();
    void RunClip();

  public:
    ZEKLayerAlgebraRun(ZEKAlgebraOp eOp, ZEKLayer *poInput,
                       ZEKLayer *poMethod, ZEKLayer *poResult,
                       char **papszOptions, VOXAProgressCallback pfnProgress,
                       void *pProgressArg)
        : m_eOp(eOp), m_poInput(poInput), m_poMethod(poMethod),
          m_poResult(poResult), m_papszOptions(papszOptions),
          m_pfnProgress(pfnProgress), m_pProgressArg(pProgressArg)
    {
    }

    ZEKErrorCode Run();
};

void ZEKLayerAlgebraRun::ReadOptions()
{
    m_bSkipFailures = QOXTestBool(
        QSLFetchNameValueDef(m_papszOptions, "SKIP_FAILURES", "NO"));
    m_bPromoteToMulti = QOXTestBool(
        QSLFetchNameValueDef(m_papszOptions, "PROMOTE_TO_MULTI", "NO"));
    m_bUsePreparedGeometries = QOXTestBool(QSLFetchNameValueDef(
        m_papszOptions, "USE_PREPARED_GEOMETRIES", "YES"));
    m_bPretestContainment = QOXTestBool(
        QSLFetchNameValueDef(m_papszOptions, "PRETEST_CONTAINMENT", "NO"));
    m_bKeepLowerDimGeom = QOXTestBool(QSLFetchNameValueDef(
        m_papszOptions, "KEEP_LOWER_DIMENSION_GEOMETRIES", "YES"));
    m_pszInputPrefix = QSLFetchNameValue(m_papszOptions, "INPUT_PREFIX");
    m_pszMethodPrefix = QSLFetchNameValue(m_papszOptions, "METHOD_PREFIX");
}

ZEKErrorCode ZEKLayerAlgebraRun::MakeMap(ZEKFeatureDefn *poDefn,
                                         ZEKAlgebraFieldMap &panMap)
{
    const int nFields = poDefn->GetFieldCount();
    if (nFields <= 0)
        return ZEKERR_NONE;
    panMap.reset(
        static_cast<int *>(VUQ_MALLOC2_VERBOSE(nFields, sizeof(int))));
    if (!panMap)
        return ZEKERR_NOT_ENOUGH_MEMORY;
    for (int i = 0; i < nFields; i++)
        panMap.get()[i] = -1;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKLayerAlgebraRun::SetResultSchema()
{
    ZEKFeatureDefn *poDefnInput = m_poInput->GetLayerDefn();
    ZEKFeatureDefn *poDefnMethod = m_poMethod->GetLayerDefn();
    ZEKFeatureDefn *poDefnResult = m_poResult->GetLayerDefn();
    const int nInputFields = poDefnInput->GetFieldCount();
    const int nMethodFields = poDefnMethod->GetFieldCount();

    if (poDefnResult->GetFieldCount() == 0)
    {
        auto CreateFrom = [this](const ZEKFieldDefn *poSrc,
                                 const char *pszPrefix) -> ZEKErrorCode
        {
            ZEKFieldDefn oFieldDefn(poSrc);
            if (pszPrefix != nullptr)
            {
                const QOXString osName =
                    QOXString(pszPrefix) + poSrc->GetNameRef();
                oFieldDefn.SetName(osName.c_str());
            }
            const ZEKErrorCode eErr = m_poResult->CreateField(&oFieldDefn);
            if (eErr != ZEKERR_NONE)
            {
                if (!m_bSkipFailures)
                    return eErr;
                QOXErrorReset();
            }
            return ZEKERR_NONE;
        };

        for (int iField = 0; iField < nInputFields; iField++)
        {
            const ZEKErrorCode eErr = CreateFrom(
                poDefnInput->GetFieldDefn(iField), m_pszInputPrefix);
            if (eErr != ZEKERR_NONE)
                return eErr;
            if (m_panInputMap)
                m_panInputMap.get()[iField] = iField;
        }
        if (!CombinesSchemas() || !m_panMethodMap)
            return ZEKERR_NONE;
        for (int iField = 0; iField < nMethodFields; iField++)
        {
            const ZEKErrorCode eErr = CreateFrom(
                poDefnMethod->GetFieldDefn(iField), m_pszMethodPrefix);
            if (eErr != ZEKERR_NONE)
                return eErr;
            m_panMethodMap.get()[iField] = nInputFields + iField;
        }
        return ZEKERR_NONE;
    }

    /* The caller prepared the schema: match by (prefixed) name. */
    auto FindByName = [poDefnResult](const ZEKFieldDefn *poSrc,
                                     const char *pszPrefix)
    {
        QOXString osName;
        if (pszPrefix != nullptr)
            osName = pszPrefix;
        osName += poSrc->GetNameRef();
        return poDefnResult->GetFieldIndex(osName.c_str());
    };
    if (m_panInputMap)
    {
        for (int iField = 0; iField < nInputFields; iField++)
            m_panInputMap.get()[iField] = FindByName(
                poDefnInput->GetFieldDefn(iField), m_pszInputPrefix);
    }
    if (m_panMethodMap)
    {
        for (int iField = 0; iField < nMethodFields; iField++)
            m_panMethodMap.get()[iField] = FindByName(
                poDefnMethod->GetFieldDefn(iField), m_pszMethodPrefix);
    }
    return ZEKERR_NONE;
}

void ZEKLayerAlgebraRun::SetProgressTotal()
{
    m_dfProgressTotal = static_cast<double>(m_poInput->GetFeatureCount(0));
    if (m_eOp == ZEKAlgebraOp::Union || m_eOp == ZEKAlgebraOp::SymDifference ||
        m_eOp == ZEKAlgebraOp::Update)
    {
        m_dfProgressTotal +=
            static_cast<double>(m_poMethod->GetFeatureCount(0));
    }
    m_dfProgressCounter = 0.0;
}

/* A step failed: with SKIP_FAILURES the error is forgotten and the run goes
 * on (true); otherwise the run stops with a failure (false). */
bool ZEKLayerAlgebraRun::SkipOrFail()
{
    if (m_bSkipFailures)
    {
        QOXErrorReset();
        m_eRet = ZEKERR_NONE;
        return true;
    }
    m_eRet = ZEKERR_FAILURE;
    return false;
}

bool ZEKLayerAlgebraRun::Tick()
{
    if (m_pfnProgress == nullptr)
        return true;
    // A total of zero while features still come means the layer's fast
    // count was wrong; report nothing rather than an infinite fraction.
    if (m_dfProgressTotal > 0.0)
    {
        const double dfRatio = m_dfProgressCounter / m_dfProgressTotal;
        if (dfRatio > 0.0 && !m_pfnProgress(dfRatio, "", m_pProgressArg))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            m_eRet = ZEKERR_FAILURE;
            return false;
        }
    }
    m_dfProgressCounter += 1.0;
    return true;
}

/* Restricts poLayer to the feature's geometry (within the filter the caller
 * had installed). *ppoGeom is the feature's geometry, or null when the
 * feature is to be skipped. False when the run must stop. */
bool ZEKLayerAlgebraRun::NarrowTo(ZEKLayer *poLayer,
                                  const ZEKGeometry *poSavedFilter,
                                  ZEKFeature *poFeature, ZEKGeometry **ppoGeom)
{
    QOXErrorReset();
    ZEKGeometry *poGeom = poFeature->GetGeometryRef();
    if (poGeom != nullptr)
    {
        if (poSavedFilter != nullptr)
        {
            if (!poGeom->Intersects(poSavedFilter))
            {
                poGeom = nullptr;
            }
            else
            {
                ZEKGeometryUniquePtr poInter(
                    poGeom->Intersection(poSavedFilter));
                if (poInter)
                    poLayer->SetSpatialFilter(poInter.get());
                else
                    poGeom = nullptr;
            }
        }
        else
        {
            poLayer->SetSpatialFilter(poGeom);
        }
    }
    *ppoGeom = poGeom;
    if (ZEKAlgebraErrorPending())
    {
        if (!SkipOrFail())
            return false;
    }
    return true;
}

bool ZEKLayerAlgebraRun::WritePiece(const ZEKFeature *poInputFeature,
                                    const ZEKFeature *poMethodFeature,
                                    ZEKGeometry *poGeom)
{
    ZEKFeatureUniquePtr poOut(new ZEKFeature(m_poResultDefn));
    if (poInputFeature != nullptr && m_panInputMap)
        poOut->SetFieldsFrom(poInputFeature, m_panInputMap.get());
    if (poMethodFeature != nullptr && m_panMethodMap)
        poOut->SetFieldsFrom(poMethodFeature, m_panMethodMap.get());
    if (m_bPromoteToMulti)
        poGeom = ZEKAlgebraPromoteToMulti(poGeom);
    poOut->SetGeometryDirectly(poGeom);

    const ZEKErrorCode eErr = m_poResult->CreateFeature(poOut.get());
    if (eErr != ZEKERR_NONE)
    {
        if (!m_bSkipFailures)
        {
            m_eRet = eErr;
            return false;
        }
        QOXErrorReset();
        m_eRet = ZEKERR_NONE;
    }
    return true;
}

bool ZEKLayerAlgebraRun::DropLowerDimension(const ZEKGeometry *poX,
                                            const ZEKGeometry *poY,
                                            const ZEKGeometry *poPiece) const
{
    return !m_bKeepLowerDimGeom &&
           poX->getDimension() == poY->getDimension() &&
           poPiece->getDimension() < poX->getDimension();
}

/* Prepares the input geometry when asked to. A geometry that cannot be
 * prepared is a failing geometry step like any other: it stops the run
 * unless failures are skipped, in which case the plain tests are used. */
bool ZEKLayerAlgebraRun::Prepare(const ZEKGeometry *poGeom,
                                 ZEKPreparedGeometryUniquePtr &poPrepared)
{
    poPrepared.reset();
    if (!m_bUsePreparedGeometries)
        return true;
    QOXErrorReset();
    poPrepared.reset(ZEKCreatePreparedGeometry(poGeom));
    if (!poPrepared)
        return SkipOrFail();
    return true;
}

/* poGeom minus poOther; on a skipped failure poGeom stays as it was. */
bool ZEKLayerAlgebraRun::Subtract(ZEKGeometryUniquePtr &poGeom,
                                  const ZEKGeometry *poOther)
{
    QOXErrorReset();
    ZEKGeometryUniquePtr poNew(poGeom->Difference(poOther));
    if (ZEKAlgebraErrorPending() || !poNew)
        return SkipOrFail();
    poGeom = std::move(poNew);
    return true;
}

/* One pass of "what of each outer feature is not covered by inner
 * features": SymDifference (both passes), Update and Erase (first pass)
 * and the second pass of Union. */
bool ZEKLayerAlgebraRun::WriteRemainders(ZEKLayer *poOuter, ZEKLayer *poInner,
                                         const ZEKGeometry *poInnerFilter,
                                         bool bOuterIsInput,
                                         bool bStopWhenEmpty)
{
    for (auto &&poX : *poOuter)
    {
        if (!Tick())
            return false;
        ZEKGeometry *poXGeom = nullptr;
        if (!NarrowTo(poInner, poInnerFilter, poX.get(), &poXGeom))
            return false;
        if (poXGeom == nullptr)
            continue;

        ZEKGeometryUniquePtr poRemainder(poXGeom->clone());
        for (auto &&poY : *poInner)
        {
            const ZEKGeometry *poYGeom = poY->GetGeometryRef();
            if (poYGeom == nullptr)
                continue;
            if (!Subtract(poRemainder, poYGeom))
                return false;
            if (bStopWhenEmpty && poRemainder->IsEmpty())
                break;
        }
        if (poRemainder->IsEmpty())
            continue;
        if (!WritePiece(bOuterIsInput ? poX.get() : nullptr,
                        bOuterIsInput ? nullptr : poX.get(),
                        poRemainder.release()))
            return false;
    }
    return true;
}

void ZEKLayerAlgebraRun::RunIntersection()
{
    ZEKEnvelope sMethodEnv;
    const bool bEnvelopeSet =
        m_poMethod->GetExtent(&sMethodEnv, TRUE) == ZEKERR_NONE;

    for (auto &&poX : *m_poInput)
    {
        if (!Tick())
            return;
        if (bEnvelopeSet)
        {
            const ZEKGeometry *poGeom = poX->GetGeometryRef();
            if (poGeom == nullptr)
                continue;
            ZEKEnvelope sEnv;
            poGeom->getEnvelope(&sEnv);
            if (sMethodEnv.MinX > sEnv.MaxX || sMethodEnv.MinY > sEnv.MaxY ||
                sEnv.MinX > sMethodEnv.MaxX || sEnv.MinY > sMethodEnv.MaxY)
                continue;
        }

        ZEKGeometry *poXGeom = nullptr;
        if (!NarrowTo(m_poMethod, m_poMethodFilter.get(), poX.get(), &poXGeom))
            return;
        if (poXGeom == nullptr)
            continue;

        ZEKPreparedGeometryUniquePtr poPrepared;
        if (!Prepare(poXGeom, poPrepared))
            return;

        for (auto &&poY : *m_poMethod)
        {
            const ZEKGeometry *poYGeom = poY->GetGeometryRef();
            if (poYGeom == nullptr)
                continue;

            ZEKGeometryUniquePtr poPiece;
            if (poPrepared)
            {
                QOXErrorReset();
                if (m_bPretestContainment &&
                    ZEKPreparedGeometryContains(poPrepared.get(), poYGeom))
                {
                    if (!ZEKAlgebraErrorPending())
                        poPiece.reset(poYGeom->clone());
                }
                else if (!ZEKPreparedGeometryIntersects(poPrepared.get(),
                                                        poYGeom))
                {
                    if (!ZEKAlgebraErrorPending())
                        continue;
                }
                if (ZEKAlgebraErrorPending())
                {
                    poPiece.reset();
                    if (!SkipOrFail())
                        return;
                    continue;
                }
            }

            if (!poPiece)
            {
                QOXErrorReset();
                poPiece.reset(poXGeom->Intersection(poYGeom));
                if (ZEKAlgebraErrorPending() || !poPiece)
                {
                    poPiece.reset();
                    if (!SkipOrFail())
                        return;
                    continue;
                }
                if (poPiece->IsEmpty() ||
                    DropLowerDimension(poXGeom, poYGeom, poPiece.get()))
                    continue;
            }

            if (!WritePiece(poX.get(), poY.get(), poPiece.release()))
                return;
        }
    }
}

/* The first pass of Union, and the whole of Identity: the pieces shared
 * with method features, then what is left of the input feature. */
void ZEKLayerAlgebraRun::RunIdentityPass()
{
    for (auto &&poX : *m_poInput)
    {
        if (!Tick())
            return;
        ZEKGeometry *poXGeom = nullptr;
        if (!NarrowTo(m_poMethod, m_poMethodFilter.get(), poX.get(), &poXGeom))
            return;
        if (poXGeom == nullptr)
            continue;

        ZEKPreparedGeometryUniquePtr poPrepared;
        if (!Prepare(poXGeom, poPrepared))
            return;

        ZEKGeometryUniquePtr poRemainder(poXGeom->clone());
        for (auto &&poY : *m_poMethod)
        {
            const ZEKGeometry *poYGeom = poY->GetGeometryRef();
            if (poYGeom == nullptr)
                continue;

            if (poPrepared)
            {
                QOXErrorReset();
                if (!ZEKPreparedGeometryIntersects(poPrepared.get(),
                                                   poYGeom) &&
                    !ZEKAlgebraErrorPending())
                    continue;
                if (ZEKAlgebraErrorPending() && !SkipOrFail())
                    return;
            }

            QOXErrorReset();
            ZEKGeometryUniquePtr poPiece(poXGeom->Intersection(poYGeom));
            if (ZEKAlgebraErrorPending() || !poPiece)
            {
                if (!SkipOrFail())
                    return;
                continue;
            }
            if (poPiece->IsEmpty() ||
                DropLowerDimension(poXGeom, poYGeom, poPiece.get()))
                continue;

            if (!Subtract(poRemainder, poYGeom))
                return;
            if (!WritePiece(poX.get(), poY.get(), poPiece.release()))
                return;
        }

        poPrepared.reset();
        if (!poRemainder->IsEmpty())
        {
            if (!WritePiece(poX.get(), nullptr, poRemainder.release()))
                return;
        }
    }
}

void ZEKLayerAlgebraRun::RunUnionSecondPass()
{
    WriteRemainders(m_poMethod, m_poInput, m_poInputFilter.get(),
                    /* bOuterIsInput = */ false, /* bStopWhenEmpty = */ false);
}

void ZEKLayerAlgebraRun::RunUpdate()
{
    if (!WriteRemainders(m_poInput, m_poMethod, m_poMethodFilter.get(), true,
                         false))
        return;

    m_poMethod->SetSpatialFilter(m_poMethodFilter.get());
    for (auto &&poY : *m_poMethod)
    {
        if (!Tick())
            return;
        ZEKGeometry *poYGeom = poY->StealGeometry();
        if (poYGeom == nullptr)
            continue;
        ZEKFeatureUniquePtr poOut(new ZEKFeature(m_poResultDefn));
        if (m_panMethodMap)
            poOut->SetFieldsFrom(poY.get(), m_panMethodMap.get());
        poOut->SetGeometryDirectly(poYGeom);
        const ZEKErrorCode eErr = m_poResult->CreateFeature(poOut.get());
        if (eErr != ZEKERR_NONE)
        {
            if (!m_bSkipFailures)
            {
                m_eRet = eErr;
                return;
            }
            QOXErrorReset();
            m_eRet = ZEKERR_NONE;
        }
    }
}

void ZEKLayerAlgebraRun::RunClip()
{
    for (auto &&poX : *m_poInput)
    {
        if (!Tick())
            return;
        ZEKGeometry *poXGeom = nullptr;
        if (!NarrowTo(m_poMethod, m_poMethodFilter.get(), poX.get(), &poXGeom))
            return;
        if (poXGeom == nullptr)
            continue;

        ZEKGeometryUniquePtr poCover;
        for (auto &&poY : *m_poMethod)
        {
            const ZEKGeometry *poYGeom = poY->GetGeometryRef();
            if (poYGeom == nullptr)
                continue;
            if (!poCover)
            {
                poCover.reset(poYGeom->clone());
                continue;
            }
            QOXErrorReset();
            ZEKGeometryUniquePtr poNew(poCover->Union(poYGeom));
            if (ZEKAlgebraErrorPending() || !poNew)
            {
                if (!SkipOrFail())
                    return;
            }
            else
            {
                poCover = std::move(poNew);
            }
        }
        if (!poCover)
            continue;

        QOXErrorReset();
        ZEKGeometryUniquePtr poPiece(poXGeom->Intersection(poCover.get()));
        if (ZEKAlgebraErrorPending() || !poPiece)
        {
            if (!SkipOrFail())
                return;
            continue;
        }
        if (poPiece->IsEmpty())
            continue;
        if (!WritePiece(poX.get(), nullptr, poPiece.release()))
            return;
    }
}

ZEKErrorCode ZEKLayerAlgebraRun::Run()
{
    ReadOptions();

    if (m_poMethod->GetSpatialFilter() != nullptr)
        m_poMethodFilter.reset(m_poMethod->GetSpatialFilter()->clone());
    if (SavesInputFilter() && m_poInput->GetSpatialFilter() != nullptr)
        m_poInputFilter.reset(m_poInput->GetSpatialFilter()->clone());

    m_eRet = MakeMap(m_poInput->GetLayerDefn(), m_panInputMap);
    if (m_eRet == ZEKERR_NONE && UsesMethodFields())
        m_eRet = MakeMap(m_poMethod->GetLayerDefn(), m_panMethodMap);
    if (m_eRet == ZEKERR_NONE)
        m_eRet = SetResultSchema();

    if (m_eRet == ZEKERR_NONE)
    {
        m_poResultDefn = m_poResult->GetLayerDefn();

        if ((m_eOp == ZEKAlgebraOp::Intersection ||
             m_eOp == ZEKAlgebraOp::Union ||
             m_eOp == ZEKAlgebraOp::Identity) &&
            m_bKeepLowerDimGeom && m_poResult->GetGeomType() != wkbUnknown)
        {
            QOXDebug("ZEK", "Resetting KEEP_LOWER_DIMENSION_GEOMETRIES to NO "
                            "since the result layer does not allow it.");
            m_bKeepLowerDimGeom = false;
        }

        SetProgressTotal();

        bool bGoOn = true;
        switch (m_eOp)
        {
            case ZEKAlgebraOp::Intersection:
                RunIntersection();
                break;
            case ZEKAlgebraOp::Union:
                RunIdentityPass();
                if (m_eRet == ZEKERR_NONE)
                {
                    m_poMethod->SetSpatialFilter(m_poMethodFilter.get());
                    RunUnionSecondPass();
                }
                break;
            case ZEKAlgebraOp::SymDifference:
                bGoOn = WriteRemainders(m_poInput, m_poMethod,
                                        m_poMethodFilter.get(), true, true);
                if (bGoOn)
                {
                    m_poMethod->SetSpatialFilter(m_poMethodFilter.get());
                    WriteRemainders(m_poMethod, m_poInput,
                                    m_poInputFilter.get(), false, true);
                }
                break;
            case ZEKAlgebraOp::Identity:
                RunIdentityPass();
                break;
            case ZEKAlgebraOp::Update:
                RunUpdate();
                break;
            case ZEKAlgebraOp::Clip:
                RunClip();
                break;
            case ZEKAlgebraOp::Erase:
                WriteRemainders(m_poInput, m_poMethod, m_poMethodFilter.get(),
                                true, true);
                break;
        }

        /* A stop for any reason (failure, user interruption) already set
         * the result; the final tick is for runs that went to the end. */
        if (m_pfnProgress != nullptr && m_eRet == ZEKERR_NONE && bGoOn &&
            !m_pfnProgress(1.0, "", m_pProgressArg))
        {
            QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
            m_eRet = ZEKERR_FAILURE;
        }
    }

    m_poMethod->SetSpatialFilter(m_poMethodFilter.get());
    if (SavesInputFilter())
        m_poInput->SetSpatialFilter(m_poInputFilter.get());
    return m_eRet;
}

}  // namespace

ZEKErrorCode ZEKLayer::Intersection(ZEKLayer *pLayerMethod,
                                    ZEKLayer *pLayerResult,
                                    char **papszOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressArg)
{
    return ZEKLayerAlgebraRun(ZEKAlgebraOp::Intersection, this, pLayerMethod,
                              pLayerResult, papszOptions, pfnProgress,
                              pProgressArg)
        .Run();
}

ZEKErrorCode ZEKLayer::Union(ZEKLayer *pLayerMethod, ZEKLayer *pLayerResult,
                             char **papszOptions,
                             VOXAProgressCallback pfnProgress,
                             void *pProgressArg)
{
    return ZEKLayerAlgebraRun(ZEKAlgebraOp::Union, this, pLayerMethod,
                              pLayerResult, papszOptions, pfnProgress,
                              pProgressArg)
        .Run();
}

ZEKErrorCode ZEKLayer::SymDifference(ZEKLayer *pLayerMethod,
                                     ZEKLayer *pLayerResult,
                                     char **papszOptions,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressArg)
{
    return ZEKLayerAlgebraRun(ZEKAlgebraOp::SymDifference, this, pLayerMethod,
                              pLayerResult, papszOptions, pfnProgress,
                              pProgressArg)
        .Run();
}

ZEKErrorCode ZEKLayer::Identity(ZEKLayer *pLayerMethod, ZEKLayer *pLayerResult,
                                char **papszOptions,
                                VOXAProgressCallback pfnProgress,
                                void *pProgressArg)
{
    return ZEKLayerAlgebraRun(ZEKAlgebraOp::Identity, this, pLayerMethod,
                              pLayerResult, papszOptions, pfnProgress,
                              pProgressArg)
        .Run();
}

ZEKErrorCode ZEKLayer::Update(ZEKLayer *pLayerMethod, ZEKLayer *pLayerResult,
                              char **papszOptions,
                              VOXAProgressCallback pfnProgress,
                              void *pProgressArg)
{
    return ZEKLayerAlgebraRun(ZEKAlgebraOp::Update, this, pLayerMethod,
                              pLayerResult, papszOptions, pfnProgress,
                              pProgressArg)
        .Run();
}

ZEKErrorCode ZEKLayer::Clip(ZEKLayer *pLayerMethod, ZEKLayer *pLayerResult,
                            char **papszOptions,
                            VOXAProgressCallback pfnProgress,
                            void *pProgressArg)
{
    return ZEKLayerAlgebraRun(ZEKAlgebraOp::Clip, this, pLayerMethod,
                              pLayerResult, papszOptions, pfnProgress,
                              pProgressArg)
        .Run();
}

ZEKErrorCode ZEKLayer::Erase(ZEKLayer *pLayerMethod, ZEKLayer *pLayerResult,
                             char **papszOptions,
                             VOXAProgressCallback pfnProgress,
                             void *pProgressArg)
{
    return ZEKLayerAlgebraRun(ZEKAlgebraOp::Erase, this, pLayerMethod,
                              pLayerResult, papszOptions, pfnProgress,
                              pProgressArg)
        .Run();
}
