/*
 * zekct.cpp: coordinate transformation options, the abstract
 * transformation's default behaviours, and the creation, copy and inverse
 * of the PROJ-backed transformation.
 *
 * Creation chooses the text each spatial reference is given to PROJ as,
 * reads the configuration that steers the transformation, decides
 * longitude wrapping and the Web Mercator shortcut, and has PROJ pick the
 * operation (or lists candidate operations, zekct_candidates.cpp). Points
 * are transformed in zekct_transform.cpp; idle transformations are kept in
 * the pool of zekct_pool.cpp.
 */
#include "zekct_p.h"

#include <proj_experimental.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

namespace
{

bool ZEKCTIsEPSG(const char *pszAuthName)
{
    return pszAuthName != nullptr && EQUAL(pszAuthName, "EPSG");
}

void ZEKCTDestroyPJInThread(PJ *&pj)
{
    if (pj)
    {
        proj_assign_context(pj, ZSRGetThreadProjContext());
        proj_destroy(pj);
        pj = nullptr;
    }
}

/* Removes the first occurrence of the text, when present. */
bool ZEKCTEraseFirst(std::string &osText, const char *pszWhat)
{
    const size_t nPos = osText.find(pszWhat);
    if (nPos == std::string::npos)
        return false;
    osText.erase(nPos, strlen(pszWhat));
    return true;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Options                                                             */
/* ------------------------------------------------------------------------ */

ZEKCoordinateTransformationOptions::Private::Private()
    : bCheckWithInvertProj(
          QOXTestBool(QOXGetConfigOption("CHECK_WITH_INVERT_PROJ", "NO")))
{
}

ZEKCoordinateTransformationOptions::ZEKCoordinateTransformationOptions()
    : d(new Private())
{
}

ZEKCoordinateTransformationOptions::ZEKCoordinateTransformationOptions(
    const ZEKCoordinateTransformationOptions &oOther)
    : d(new Private(*(oOther.d)))
{
}

ZEKCoordinateTransformationOptions &ZEKCoordinateTransformationOptions::operator=(
    const ZEKCoordinateTransformationOptions &oOther)
{
    if (this != &oOther)
        *d = *(oOther.d);
    return *this;
}

ZEKCoordinateTransformationOptions::~ZEKCoordinateTransformationOptions() = default;

bool ZEKCoordinateTransformationOptions::SetAreaOfInterest(
    double dfWestLongitudeDeg, double dfSouthLatitudeDeg,
    double dfEastLongitudeDeg, double dfNorthLatitudeDeg)
{
    if (fabs(dfWestLongitudeDeg) > 180)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid dfWestLongitudeDeg");
        return false;
    }
    if (fabs(dfSouthLatitudeDeg) > 90)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid dfSouthLatitudeDeg");
        return false;
    }
    if (fabs(dfEastLongitudeDeg) > 180)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid dfEastLongitudeDeg");
        return false;
    }
    if (fabs(dfNorthLatitudeDeg) > 90)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid dfNorthLatitudeDeg");
        return false;
    }
    if (dfSouthLatitudeDeg > dfNorthLatitudeDeg)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "dfSouthLatitudeDeg should be lower than dfNorthLatitudeDeg");
        return false;
    }
    d->bHasAreaOfInterest = true;
    d->dfWestLongitudeDeg = dfWestLongitudeDeg;
    d->dfSouthLatitudeDeg = dfSouthLatitudeDeg;
    d->dfEastLongitudeDeg = dfEastLongitudeDeg;
    d->dfNorthLatitudeDeg = dfNorthLatitudeDeg;
    return true;
}

bool ZEKCoordinateTransformationOptions::SetCoordinateOperation(const char *pszCO,
                                                                bool bReverseCO)
{
    d->osCoordOperation = pszCO ? pszCO : "";
    d->bReverseCO = bReverseCO;
    return true;
}

bool ZEKCoordinateTransformationOptions::SetDesiredAccuracy(double dfAccuracy)
{
    d->dfAccuracy = dfAccuracy;
    return true;
}

bool ZEKCoordinateTransformationOptions::SetBallparkAllowed(bool bAllowBallpark)
{
    d->bAllowBallpark = bAllowBallpark;
    return true;
}

void ZEKCoordinateTransformationOptions::SetSourceCenterLong(double dfCenterLong)
{
    d->dfSourceCenterLong = dfCenterLong;
    d->bHasSourceCenterLong = true;
}

void ZEKCoordinateTransformationOptions::SetTargetCenterLong(double dfCenterLong)
{
    d->dfTargetCenterLong = dfCenterLong;
    d->bHasTargetCenterLong = true;
}

/* ------------------------------------------------------------------------ */
/*      Abstract transformation                                             */
/* ------------------------------------------------------------------------ */

ZEKCoordinateTransformation::~ZEKCoordinateTransformation() = default;

int ZEKCoordinateTransformation::Transform(int nCount, double *x, double *y,
                                           double *z, int *pabSuccessIn)
{
    int *pabSuccess = pabSuccessIn;
    if (pabSuccess == nullptr)
        pabSuccess = static_cast<int *>(
            QOXMalloc(sizeof(int) * static_cast<size_t>(std::max(nCount, 1))));

    int bRet = Transform(nCount, x, y, z, nullptr, pabSuccess);
    for (int i = 0; i < nCount; i++)
    {
        if (!pabSuccess[i])
        {
            bRet = 0;
            break;
        }
    }

    if (pabSuccess != pabSuccessIn)
        VUQFree(pabSuccess);
    return bRet;
}

int ZEKCoordinateTransformation::TransformWithErrorCodes(int nCount, double *x,
                                                         double *y, double *z,
                                                         double *t,
                                                         int *panErrorCodes)
{
    std::vector<int> abSuccess(static_cast<size_t>(std::max(nCount, 0)) + 1, 0);
    const int bRet = Transform(nCount, x, y, z, t, abSuccess.data());
    if (panErrorCodes)
    {
        for (int i = 0; i < nCount; i++)
            panErrorCodes[i] = abSuccess[i] ? 0 : -1;
    }
    return bRet ? 1 : 0;
}

int ZEKCoordinateTransformation::TransformBounds(double, double, double, double,
                                                 double *out_xmin,
                                                 double *out_ymin,
                                                 double *out_xmax,
                                                 double *out_ymax, int)
{
    const double dfInf = std::numeric_limits<double>::infinity();
    *out_xmin = dfInf;
    *out_ymin = dfInf;
    *out_xmax = dfInf;
    *out_ymax = dfInf;
    QOXError(QE_Failure, QOXE_Generic, "TransformBounds not implemented.");
    return 0;
}

void ZEKCoordinateTransformation::DestroyCT(ZEKCoordinateTransformation *poCT)
{
    if (poCT == nullptr)
        return;
    auto *poProjCT = dynamic_cast<ZEKProjCT *>(poCT);
    if (poProjCT)
        ZEKProjCT::ReturnToPool(poProjCT);
    else
        delete poCT;
}

/* ------------------------------------------------------------------------ */
/*      Creation                                                            */
/* ------------------------------------------------------------------------ */

ZEKCoordinateTransformation *
ZEKCreateCoordinateTransformation(const ZEKSpatialReference *poSource,
                                  const ZEKSpatialReference *poTarget)
{
    return ZEKCreateCoordinateTransformation(poSource, poTarget,
                                             ZEKCoordinateTransformationOptions());
}

ZEKCoordinateTransformation *
ZEKCreateCoordinateTransformation(const ZEKSpatialReference *poSource,
                                  const ZEKSpatialReference *poTarget,
                                  const ZEKCoordinateTransformationOptions &options)
{
    char *pszSrcSRS = poSource ? ZEKProjCT::MakeCRSTextForProj(poSource) : nullptr;
    char *pszTargetSRS =
        poTarget ? ZEKProjCT::MakeCRSTextForProj(poTarget) : nullptr;

    ZEKProjCT *poCT = ZEKProjCT::TakeFromPool(poSource, pszSrcSRS, poTarget,
                                              pszTargetSRS, options);
    if (poCT == nullptr)
    {
        poCT = new ZEKProjCT();
        if (!poCT->Initialize(poSource, pszSrcSRS, poTarget, pszTargetSRS,
                              options))
        {
            delete poCT;
            poCT = nullptr;
        }
    }

    VUQFree(pszSrcSRS);
    VUQFree(pszTargetSRS);
    return poCT;
}

char *ZEKProjCT::MakeCRSTextForProj(const ZEKSpatialReference *poSRS)
{
    const char *pszAuthName = poSRS->GetAuthorityName(nullptr);
    const char *pszAuthCode = poSRS->GetAuthorityCode(nullptr);
    if (pszAuthName && pszAuthCode &&
        QOXTestBool(QOXGetConfigOption("ZEK_CT_PREFER_OFFICIAL_SRS_DEF", "YES")))
    {
        // The official definition, when the reference has not been edited
        // away from it: PROJ then knows the CRS by its identifier.
        const std::string osAuthName(pszAuthName);
        const std::string osAuthCode = osAuthName + ':' + pszAuthCode;
        ZEKSpatialReference oTmpSRS;
        oTmpSRS.SetFromUserInput(osAuthCode.c_str());
        oTmpSRS.SetDataAxisToSRSAxisMapping(poSRS->GetDataAxisToSRSAxisMapping());
        const char *const apszOptionsIsSame[] = {"CRITERION=EQUIVALENT", nullptr};
        if (oTmpSRS.IsSame(poSRS, apszOptionsIsSame))
        {
            bool bCodeStands = true;
            // A reference bound to WGS 84 by the default transformation of
            // the database keeps that binding when asked to.
            if (ZEKCTIsEPSG(osAuthName.c_str()) &&
                QOXTestBool(
                    QOXGetConfigOption("ZSR_CT_USE_DEFAULT_EPSG_TOWGS84", "NO")) &&
                oTmpSRS.AddGuessedTOWGS84() == ZEKERR_NONE)
            {
                double adfTOWGS84Tmp[7];
                double adfTOWGS84[7];
                if (oTmpSRS.GetTOWGS84(adfTOWGS84Tmp, 7) == ZEKERR_NONE &&
                    poSRS->GetTOWGS84(adfTOWGS84, 7) == ZEKERR_NONE &&
                    memcmp(adfTOWGS84Tmp, adfTOWGS84, sizeof(adfTOWGS84)) == 0)
                    bCodeStands = false;
            }
            if (bCodeStands)
                return QOXStrdup(osAuthCode.c_str());
        }
    }

    // Whatever fails in the export stays out of the caller's error state.
    ZSRQuietErrorScope oQuiet;
    char *pszText = nullptr;
    if (poSRS->GetExtension(nullptr, "PROJ4", nullptr) != nullptr)
    {
        poSRS->exportToProj4(&pszText);
        if (pszText && strstr(pszText, " +type=crs") == nullptr)
        {
            const std::string osText = std::string(pszText) + " +type=crs";
            VUQFree(pszText);
            pszText = QOXStrdup(osText.c_str());
        }
    }
    else
    {
        const char *const apszOptions[] = {"FORMAT=WKT2_2018", nullptr};
        poSRS->exportToWkt(&pszText, apszOptions);
    }
    return pszText;
}

/* ------------------------------------------------------------------------ */
/*      ZEKProjCT                                                           */
/* ------------------------------------------------------------------------ */

ZEKProjCT::ZEKProjCT() = default;

ZEKProjCT::ZEKProjCT(const ZEKProjCT &other)
    : ZEKCoordinateTransformation(other),
      m_poSRSSource(other.m_poSRSSource ? other.m_poSRSSource->Clone() : nullptr),
      m_eSourceFirstAxisOrient(other.m_eSourceFirstAxisOrient),
      m_bSourceLatLong(other.m_bSourceLatLong),
      m_bSourceWrap(other.m_bSourceWrap),
      m_dfSourceWrapLong(other.m_dfSourceWrapLong),
      m_bSourceIsDynamicCRS(other.m_bSourceIsDynamicCRS),
      m_dfSourceCoordinateEpoch(other.m_dfSourceCoordinateEpoch),
      m_osSrcSRS(other.m_osSrcSRS),
      m_poSRSTarget(other.m_poSRSTarget ? other.m_poSRSTarget->Clone() : nullptr),
      m_eTargetFirstAxisOrient(other.m_eTargetFirstAxisOrient),
      m_bTargetLatLong(other.m_bTargetLatLong),
      m_bTargetWrap(other.m_bTargetWrap),
      m_dfTargetWrapLong(other.m_dfTargetWrapLong),
      m_bTargetIsDynamicCRS(other.m_bTargetIsDynamicCRS),
      m_dfTargetCoordinateEpoch(other.m_dfTargetCoordinateEpoch),
      m_osTargetSRS(other.m_osTargetSRS),
      m_bWebMercatorToWGS84LongLat(other.m_bWebMercatorToWGS84LongLat),
      m_nErrorCount(other.m_nErrorCount),
      m_dfThreshold(other.m_dfThreshold),
      m_pj(other.m_pj ? proj_clone(ZSRGetThreadProjContext(), other.m_pj)
                      : nullptr),
      m_bReversePj(other.m_bReversePj),
      m_bEmitErrors(other.m_bEmitErrors),
      m_bNoTransform(other.m_bNoTransform),
      m_eSelection(other.m_eSelection),
      m_oTransformations(other.m_oTransformations),
      m_iCurTransformation(other.m_iCurTransformation),
      m_options(other.m_options)
{
}

ZEKProjCT::~ZEKProjCT()
{
    if (m_poSRSSource)
        m_poSRSSource->Release();
    if (m_poSRSTarget)
        m_poSRSTarget->Release();
    ZEKCTDestroyPJInThread(m_pj);
}

ZEKProjCT::Candidate::Candidate(double minxIn, double minyIn, double maxxIn,
                                double maxyIn, PJ *pjIn,
                                const std::string &osNameIn,
                                const std::string &osProjStringIn,
                                double accuracyIn)
    : minx(minxIn), miny(minyIn), maxx(maxxIn), maxy(maxyIn), pj(pjIn),
      osName(osNameIn), osProjString(osProjStringIn), accuracy(accuracyIn)
{
}

ZEKProjCT::Candidate::Candidate(const Candidate &other)
    : minx(other.minx), miny(other.miny), maxx(other.maxx), maxy(other.maxy),
      pj(other.pj ? proj_clone(ZSRGetThreadProjContext(), other.pj) : nullptr),
      osName(other.osName), osProjString(other.osProjString),
      accuracy(other.accuracy)
{
}

ZEKProjCT::Candidate::Candidate(Candidate &&other) noexcept
    : minx(other.minx), miny(other.miny), maxx(other.maxx), maxy(other.maxy),
      pj(other.pj), osName(std::move(other.osName)),
      osProjString(std::move(other.osProjString)), accuracy(other.accuracy)
{
    other.pj = nullptr;
}

ZEKProjCT::Candidate &ZEKProjCT::Candidate::operator=(const Candidate &other)
{
    if (this != &other)
    {
        Candidate oCopy(other);
        *this = std::move(oCopy);
    }
    return *this;
}

ZEKProjCT::Candidate &ZEKProjCT::Candidate::operator=(Candidate &&other) noexcept
{
    if (this != &other)
    {
        ZEKCTDestroyPJInThread(pj);
        minx = other.minx;
        miny = other.miny;
        maxx = other.maxx;
        maxy = other.maxy;
        pj = other.pj;
        other.pj = nullptr;
        osName = std::move(other.osName);
        osProjString = std::move(other.osProjString);
        accuracy = other.accuracy;
    }
    return *this;
}

ZEKProjCT::Candidate::~Candidate()
{
    ZEKCTDestroyPJInThread(pj);
}

void ZEKProjCT::ComputeThreshold()
{
    m_dfThreshold =
        QOXAtof(QOXGetConfigOption("THRESHOLD", m_bSourceLatLong ? ".1" : "10000"));
}

int ZEKProjCT::Initialize(const ZEKSpatialReference *poSource,
                          const char *pszSrcSRS,
                          const ZEKSpatialReference *poTarget,
                          const char *pszTargetSRS,
                          const ZEKCoordinateTransformationOptions &options)
{
    m_options = options;
    const auto &opts = *(m_options.d);

    if ((poSource == nullptr || poTarget == nullptr) &&
        opts.osCoordOperation.empty())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "ZEKProjCT::Initialize(): if source and/or target CRS are "
                 "null, a coordinate operation must be specified");
        return FALSE;
    }

    if (poSource)
    {
        m_poSRSSource = poSource->Clone();
        m_osSrcSRS = pszSrcSRS ? pszSrcSRS : "";
    }
    if (poTarget)
    {
        m_poSRSTarget = poTarget->Clone();
        m_osTargetSRS = pszTargetSRS ? pszTargetSRS : "";
    }

    if (QOXTestBool(QOXGetConfigOption("ZEK_CT_FORCE_TRADITIONAL_GIS_ORDER", "NO")))
    {
        if (m_poSRSSource)
            m_poSRSSource->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        if (m_poSRSTarget)
            m_poSRSTarget->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }

    if (m_poSRSSource)
    {
        m_bSourceLatLong = m_poSRSSource->IsGeographic();
        m_bSourceIsDynamicCRS = m_poSRSSource->IsDynamic();
        m_dfSourceCoordinateEpoch = m_poSRSSource->GetCoordinateEpoch();
        m_poSRSSource->GetAxis(nullptr, 0, &m_eSourceFirstAxisOrient);
    }
    if (m_poSRSTarget)
    {
        m_bTargetLatLong = m_poSRSTarget->IsGeographic();
        m_bTargetIsDynamicCRS = m_poSRSTarget->IsDynamic();
        m_dfTargetCoordinateEpoch = m_poSRSTarget->GetCoordinateEpoch();
        m_poSRSTarget->GetAxis(nullptr, 0, &m_eTargetFirstAxisOrient);
    }

    if (m_bSourceIsDynamicCRS && m_bTargetIsDynamicCRS &&
        m_dfSourceCoordinateEpoch > 0 && m_dfTargetCoordinateEpoch > 0 &&
        m_dfSourceCoordinateEpoch != m_dfTargetCoordinateEpoch)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Coordinate transformation between different epochs are not "
                 "currently supported");
    }

    // Longitude wrapping: a process-wide centre, or one per side.
    m_bSourceWrap = false;
    m_bTargetWrap = false;
    m_dfSourceWrapLong = 0.0;
    m_dfTargetWrapLong = 0.0;
    const char *pszCENTER_LONG = QOXGetConfigOption("CENTER_LONG", nullptr);
    if (pszCENTER_LONG != nullptr)
    {
        m_bSourceWrap = true;
        m_bTargetWrap = true;
        m_dfSourceWrapLong = QOXAtof(pszCENTER_LONG);
        m_dfTargetWrapLong = m_dfSourceWrapLong;
        QOXDebug("ZEKCT", "Wrap at %g.", m_dfSourceWrapLong);
    }

    const auto ReadCenterLongExtension = [](const ZEKSpatialReference *poSRS,
                                            std::string &osValue)
    {
        if (poSRS == nullptr)
            return false;
        ZSRQuietErrorScope oQuiet;
        const char *pszValue = poSRS->GetExtension("GEOGCS", "CENTER_LONG");
        if (pszValue == nullptr)
            return false;
        osValue = pszValue;
        return true;
    };

    std::string osCenterLong;
    if (ReadCenterLongExtension(m_poSRSSource, osCenterLong))
    {
        m_dfSourceWrapLong = QOXAtof(osCenterLong.c_str());
        m_bSourceWrap = true;
        QOXDebug("ZEKCT", "Wrap source at %g.", m_dfSourceWrapLong);
    }
    else if (m_bSourceLatLong && opts.bHasSourceCenterLong)
    {
        m_dfSourceWrapLong = opts.dfSourceCenterLong;
        m_bSourceWrap = true;
        QOXDebug("ZEKCT", "Wrap source at %g.", m_dfSourceWrapLong);
    }

    if (ReadCenterLongExtension(m_poSRSTarget, osCenterLong))
    {
        m_dfTargetWrapLong = QOXAtof(osCenterLong.c_str());
        m_bTargetWrap = true;
        QOXDebug("ZEKCT", "Wrap target at %g.", m_dfTargetWrapLong);
    }
    else if (m_bTargetLatLong && opts.bHasTargetCenterLong)
    {
        m_dfTargetWrapLong = opts.dfTargetCenterLong;
        m_bTargetWrap = true;
        QOXDebug("ZEKCT", "Wrap target at %g.", m_dfTargetWrapLong);
    }

    ComputeThreshold();

    DetectWebMercatorToWGS84();

    const char *pszCTOpSelection = QOXGetConfigOption("ZEK_CT_OP_SELECTION", nullptr);
    if (pszCTOpSelection)
    {
        if (EQUAL(pszCTOpSelection, "PROJ"))
            m_eSelection = Selection::PROJ;
        else if (EQUAL(pszCTOpSelection, "BEST_ACCURACY"))
            m_eSelection = Selection::BEST_ACCURACY;
        else if (EQUAL(pszCTOpSelection, "FIRST_MATCHING"))
            m_eSelection = Selection::FIRST_MATCHING;
        else
            QOXError(QE_Warning, QOXE_Unsupported,
                     "ZEK_CT_OP_SELECTION=%s not supported", pszCTOpSelection);
    }
    if (m_eSelection == Selection::PROJ)
    {
        const char *pszUseApproxTMERC =
            QOXGetConfigOption("ZSR_USE_APPROX_TMERC", nullptr);
        if (pszUseApproxTMERC && QOXTestBool(pszUseApproxTMERC))
        {
            QOXDebug("ZSRCT", "Using ZEK_CT_OP_SELECTION=BEST_ACCURACY as "
                              "ZSR_USE_APPROX_TMERC is set");
            m_eSelection = Selection::BEST_ACCURACY;
        }
    }

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();

    if (!opts.osCoordOperation.empty())
    {
        m_pj = proj_create(ctx, opts.osCoordOperation.c_str());
        if (m_pj == nullptr)
        {
            QOXError(QE_Failure, QOXE_Unsupported, "Cannot instantiate pipeline %s",
                     opts.osCoordOperation.c_str());
            return FALSE;
        }
        m_bReversePj = opts.bReverseCO;
        return TRUE;
    }

    if (!m_bWebMercatorToWGS84LongLat && m_poSRSSource && m_poSRSTarget)
    {
        if (m_eSelection == Selection::PROJ)
        {
            PJ_AREA *area = nullptr;
            if (opts.bHasAreaOfInterest)
            {
                area = proj_area_create();
                proj_area_set_bbox(area, opts.dfWestLongitudeDeg,
                                   opts.dfSouthLatitudeDeg, opts.dfEastLongitudeDeg,
                                   opts.dfNorthLatitudeDeg);
            }
            PJ *src = proj_create(ctx, m_osSrcSRS.c_str());
            PJ *dst = src ? proj_create(ctx, m_osTargetSRS.c_str()) : nullptr;
            if (src == nullptr || dst == nullptr)
            {
                proj_destroy(src);
                proj_destroy(dst);
                if (area)
                    proj_area_destroy(area);
                return FALSE;
            }

            QOXStringList aosOptions;
            if (opts.dfAccuracy >= 0)
            {
                char szAccuracy[64];
                QOXsnprintf(szAccuracy, sizeof(szAccuracy), "%.18g",
                            opts.dfAccuracy);
                aosOptions.SetNameValue("ACCURACY", szAccuracy);
            }
            if (!opts.bAllowBallpark)
                aosOptions.SetNameValue("ALLOW_BALLPARK", "NO");

            m_pj = proj_create_crs_to_crs_from_pj(ctx, src, dst, area,
                                                  aosOptions.List());
            proj_destroy(src);
            proj_destroy(dst);
            if (area)
                proj_area_destroy(area);
            if (m_pj == nullptr)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Cannot find coordinate operations from `%s' to `%s'",
                         m_osSrcSRS.c_str(), m_osTargetSRS.c_str());
                return FALSE;
            }
        }
        else if (!CollectCandidates(m_osSrcSRS.c_str(), m_osTargetSRS.c_str()))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Cannot find coordinate operations from `%s' to `%s'",
                     m_osSrcSRS.c_str(), m_osTargetSRS.c_str());
            return FALSE;
        }
    }

    // Equivalent references: points pass unchanged (unless wrapped).
    if (m_poSRSSource && m_poSRSTarget && !m_bSourceWrap && !m_bTargetWrap)
    {
        const char *const apszOptionsIsSame[] = {"CRITERION=EQUIVALENT", nullptr};
        if (m_poSRSSource->IsSame(m_poSRSTarget, apszOptionsIsSame))
            m_bNoTransform = true;
    }
    return TRUE;
}

void ZEKProjCT::DetectWebMercatorToWGS84()
{
    m_bWebMercatorToWGS84LongLat = false;
    if (!m_options.d->osCoordOperation.empty() || m_poSRSSource == nullptr ||
        m_poSRSTarget == nullptr)
        return;
    if (!m_poSRSSource->IsProjected() || !m_poSRSTarget->IsGeographic())
        return;

    // Longitude first in the data, whatever the CRS's own order.
    const std::vector<int> &mapping = m_poSRSTarget->GetDataAxisToSRSAxisMapping();
    if (!((m_eTargetFirstAxisOrient == ZAO_North &&
           mapping == std::vector<int>{2, 1}) ||
          (m_eTargetFirstAxisOrient == ZAO_East &&
           mapping == std::vector<int>{1, 2})))
        return;

    const char *pszSrcAuthName = m_poSRSSource->GetAuthorityName(nullptr);
    const char *pszSrcAuthCode = m_poSRSSource->GetAuthorityCode(nullptr);
    const char *pszTgtAuthName = m_poSRSTarget->GetAuthorityName(nullptr);
    const char *pszTgtAuthCode = m_poSRSTarget->GetAuthorityCode(nullptr);
    if (pszSrcAuthName && pszSrcAuthCode && pszTgtAuthName && pszTgtAuthCode &&
        ZEKCTIsEPSG(pszSrcAuthName) && ZEKCTIsEPSG(pszTgtAuthName))
    {
        m_bWebMercatorToWGS84LongLat =
            (strcmp(pszSrcAuthCode, "3857") == 0 ||
             strcmp(pszSrcAuthCode, "3785") == 0 ||
             strcmp(pszSrcAuthCode, "900913") == 0) &&
            strcmp(pszTgtAuthCode, "4326") == 0;
    }
    else
    {
        char *pszSrcProj4Defn = nullptr;
        char *pszDstProj4Defn = nullptr;
        QOXPushErrorHandler(QOXQuietErrorHandler);
        m_poSRSSource->exportToProj4(&pszSrcProj4Defn);
        m_poSRSTarget->exportToProj4(&pszDstProj4Defn);
        QOXPopErrorHandler();
        if (pszSrcProj4Defn && pszDstProj4Defn)
        {
            std::string osSrc(pszSrcProj4Defn);
            std::string osDst(pszDstProj4Defn);
            for (std::string *posText : {&osSrc, &osDst})
            {
                if (!posText->empty() && posText->back() == ' ')
                    posText->pop_back();
                const size_t nPos = posText->find("  ");
                if (nPos != std::string::npos)
                    posText->erase(nPos, 1);
            }

            if ((osDst.find("+datum=WGS84") != std::string::npos ||
                 osDst.find("+ellps=WGS84 +towgs84=0,0,0,0,0,0,0 ") !=
                     std::string::npos) &&
                osSrc.find("+nadgrids=@null ") != std::string::npos &&
                osSrc.find("+towgs84") == std::string::npos)
            {
                if (!ZEKCTEraseFirst(osDst, "+towgs84=0,0,0,0,0,0,0 "))
                {
                    const size_t nPos = osDst.find("+datum=WGS84");
                    if (nPos != std::string::npos)
                        osDst.replace(nPos, 6, "+ellps");
                }
                ZEKCTEraseFirst(osSrc, "+nadgrids=@null ");
                ZEKCTEraseFirst(osSrc, "+wktext ");

                m_bWebMercatorToWGS84LongLat =
                    osDst == "+proj=longlat +ellps=WGS84 +no_defs" &&
                    (osSrc == "+proj=merc +a=6378137 +b=6378137 +lat_ts=0.0 "
                              "+lon_0=0.0 +x_0=0.0 +y_0=0 +k=1.0 +units=m "
                              "+no_defs" ||
                     osSrc == "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 "
                              "+lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +no_defs");
            }
        }
        VUQFree(pszSrcProj4Defn);
        VUQFree(pszDstProj4Defn);
    }

    if (m_bWebMercatorToWGS84LongLat)
        QOXDebug("ZEKCT", "Using WebMercator to WGS84 optimization");
}

ZEKCoordinateTransformation *ZEKProjCT::Clone() const
{
    return new ZEKProjCT(*this);
}

ZEKCoordinateTransformation *ZEKProjCT::GetInverse() const
{
    PJ *new_pj = nullptr;
    if (m_pj && !m_bWebMercatorToWGS84LongLat && !m_bNoTransform)
        new_pj = proj_clone(ZSRGetThreadProjContext(), m_pj);

    ZEKCoordinateTransformationOptions newOptions(m_options);
    auto &newOpts = *(newOptions.d);
    std::swap(newOpts.bHasSourceCenterLong, newOpts.bHasTargetCenterLong);
    std::swap(newOpts.dfSourceCenterLong, newOpts.dfTargetCenterLong);
    newOpts.bReverseCO = !newOpts.bReverseCO;
    newOpts.bCheckWithInvertProj =
        QOXTestBool(QOXGetConfigOption("CHECK_WITH_INVERT_PROJ", "NO"));

    if (new_pj == nullptr && !m_bNoTransform)
        return ZEKCreateCoordinateTransformation(m_poSRSTarget, m_poSRSSource,
                                                 newOptions);

    auto *poNewCT = new ZEKProjCT();

    if (m_poSRSTarget)
        poNewCT->m_poSRSSource = m_poSRSTarget->Clone();
    poNewCT->m_eSourceFirstAxisOrient = m_eTargetFirstAxisOrient;
    poNewCT->m_bSourceLatLong = m_bTargetLatLong;
    poNewCT->m_bSourceWrap = m_bTargetWrap;
    poNewCT->m_dfSourceWrapLong = m_dfTargetWrapLong;
    poNewCT->m_bSourceIsDynamicCRS = m_bTargetIsDynamicCRS;
    poNewCT->m_dfSourceCoordinateEpoch = m_dfTargetCoordinateEpoch;
    poNewCT->m_osSrcSRS = m_osTargetSRS;

    if (m_poSRSSource)
        poNewCT->m_poSRSTarget = m_poSRSSource->Clone();
    poNewCT->m_eTargetFirstAxisOrient = m_eSourceFirstAxisOrient;
    poNewCT->m_bTargetLatLong = m_bSourceLatLong;
    poNewCT->m_bTargetWrap = m_bSourceWrap;
    poNewCT->m_dfTargetWrapLong = m_dfSourceWrapLong;
    poNewCT->m_bTargetIsDynamicCRS = m_bSourceIsDynamicCRS;
    poNewCT->m_dfTargetCoordinateEpoch = m_dfSourceCoordinateEpoch;
    poNewCT->m_osTargetSRS = m_osSrcSRS;

    poNewCT->ComputeThreshold();

    poNewCT->m_pj = new_pj;
    poNewCT->m_bReversePj = !m_bReversePj;
    poNewCT->m_bNoTransform = m_bNoTransform;
    poNewCT->m_eSelection = m_eSelection;
    poNewCT->m_options = newOptions;

    poNewCT->DetectWebMercatorToWGS84();

    return poNewCT;
}
