/*
 * zek_srs_compare.cpp: comparison of spatial references, matching against
 * the authority CRSs of the PROJ database, the EPSG code of the geographic
 * part, and the EPSG axis-order questions.
 *
 * PROJ decides equivalence and matches; this module chooses what is
 * compared besides the CRS (axis mapping, epoch, bound CRSs) and guesses
 * when PROJ cannot tell.
 */
#include "zek_spatialref_p.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

namespace
{

/* Direction of the first axis of the CRS's coordinate system ("north"...),
 * or null. The text belongs to the coordinate system kept in cs. */
const char *ZSRFirstAxisDirection(PJ_CONTEXT *ctx, const PJ *crs, ZSRUniquePJ &cs)
{
    cs.reset(ZSRGetCoordinateSystem(ctx, crs));
    if (!cs)
        return nullptr;
    const char *pszDirection = nullptr;
    ZSRQuietErrorScope oQuiet;
    if (!proj_cs_get_axis_info(ctx, cs.get(), 0, nullptr, nullptr, &pszDirection,
                               nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    return pszDirection;
}

bool ZSRIsEPSGIdentified(const PJ *crs)
{
    const char *pszAuthName = proj_get_id_auth_name(crs, 0);
    return pszAuthName != nullptr && EQUAL(pszAuthName, "EPSG");
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      IsSame                                                              */
/* ------------------------------------------------------------------------ */

bool ZEKSpatialReference::IsSame(const ZEKSpatialReference *poOther) const
{
    return IsSame(poOther, nullptr);
}

bool ZEKSpatialReference::IsSame(const ZEKSpatialReference *poOther,
                                 const char *const *papszOptions) const
{
    d->SyncCrsFromNodes();
    if (poOther)
        poOther->d->SyncCrsFromNodes();
    const PJ *pjOther = poOther ? poOther->d->m_pj_crs : nullptr;
    if (d->m_pj_crs == nullptr || pjOther == nullptr)
        return d->m_pj_crs == nullptr && pjOther == nullptr;

    if (!QOXTestBool(QSLFetchNameValueDef(
            papszOptions, "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING", "NO")))
    {
        if (d->m_axisMapping != poOther->d->m_axisMapping)
            return false;
    }

    if (!QOXTestBool(QSLFetchNameValueDef(papszOptions,
                                          "IGNORE_COORDINATE_EPOCH", "NO")))
    {
        if (d->m_coordinateEpoch != poOther->d->m_coordinateEpoch)
            return false;
    }

    PJ_COMPARISON_CRITERION eCriterion =
        PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS;
    const char *pszCriterion = QSLFetchNameValueDef(
        papszOptions, "CRITERION", "EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS");
    if (EQUAL(pszCriterion, "STRICT"))
        eCriterion = PJ_COMP_STRICT;
    else if (EQUAL(pszCriterion, "EQUIVALENT"))
        eCriterion = PJ_COMP_EQUIVALENT;
    else if (!EQUAL(pszCriterion, "EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS"))
        QOXError(QE_Warning, QOXE_Unsupported,
                 "Unsupported value for CRITERION: %s", pszCriterion);

    // A CRS and the same CRS bound to WGS 84 are the same CRS: the binding
    // only says how to reach WGS 84.
    const bool bThisBound = d->m_pjType == PJ_TYPE_BOUND_CRS;
    const bool bOtherBound = poOther->d->m_pjType == PJ_TYPE_BOUND_CRS;
    std::unique_ptr<ZSRBoundCrsUnwrapper> poUnwrapThis;
    std::unique_ptr<ZSRBoundCrsUnwrapper> poUnwrapOther;
    if (bThisBound && !bOtherBound)
        poUnwrapThis.reset(new ZSRBoundCrsUnwrapper(d.get()));
    else if (bOtherBound && !bThisBound)
        poUnwrapOther.reset(new ZSRBoundCrsUnwrapper(poOther->d.get()));

    const PJ *pjThis = d->m_pj_crs;
    pjOther = poOther->d->m_pj_crs;
    if (pjThis == nullptr || pjOther == nullptr)
        return false;
    return proj_is_equivalent_to_with_ctx(ZSRGetThreadProjContext(), pjThis,
                                          pjOther, eCriterion) != 0;
}

/* ------------------------------------------------------------------------ */
/*      IsSameGeogCS, IsSameVertCS                                          */
/* ------------------------------------------------------------------------ */

bool ZEKSpatialReference::IsSameGeogCS(const ZEKSpatialReference *poOther) const
{
    return IsSameGeogCS(poOther, nullptr);
}

bool ZEKSpatialReference::IsSameGeogCS(const ZEKSpatialReference *poOther,
                                       const char *const * /* papszOptions */) const
{
    d->SyncCrsFromNodes();
    if (poOther == nullptr)
        return false;
    poOther->d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr || poOther->d->m_pj_crs == nullptr)
        return false;
    const auto IsOutside = [](PJ_TYPE eType)
    { return eType == PJ_TYPE_VERTICAL_CRS || eType == PJ_TYPE_ENGINEERING_CRS; };
    if (IsOutside(d->m_pjType) || IsOutside(poOther->d->m_pjType))
        return false;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    ZSRUniquePJ geodThis;
    ZSRUniquePJ geodOther;
    {
        ZSRQuietErrorScope oQuiet;
        geodThis.reset(proj_crs_get_geodetic_crs(ctx, d->m_pj_crs));
        geodOther.reset(proj_crs_get_geodetic_crs(ctx, poOther->d->m_pj_crs));
    }
    if (!geodThis || !geodOther)
        return false;
    return proj_is_equivalent_to_with_ctx(
               ctx, geodThis.get(), geodOther.get(),
               PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS) != 0;
}

bool ZEKSpatialReference::IsSameVertCS(const ZEKSpatialReference *poOther) const
{
    if (poOther == nullptr)
        return false;
    const char *pszThisDatum = GetAttrValue("VERT_DATUM");
    const char *pszOtherDatum = poOther->GetAttrValue("VERT_DATUM");
    if (pszThisDatum == nullptr || pszOtherDatum == nullptr ||
        !EQUAL(pszThisDatum, pszOtherDatum))
        return false;

    const auto UnitFactor = [](const ZEKSpatialReference *poSRS)
    {
        const ZEK_SRSNode *poUnit = poSRS->GetAttrNode("VERT_CS|UNIT");
        const char *pszFactor = "1.0";
        if (poUnit && poUnit->GetChildCount() >= 2)
            pszFactor = poUnit->GetChild(1)->GetValue();
        return QOXAtof(pszFactor);
    };
    return fabs(UnitFactor(this) - UnitFactor(poOther)) <= 1e-8;
}

/* ------------------------------------------------------------------------ */
/*      FindMatches                                                         */
/* ------------------------------------------------------------------------ */

ZEKSpatialReferenceH *
ZEKSpatialReference::FindMatches(const char *const * /* papszOptions */,
                                 int *pnEntries, int **ppanMatchConfidence) const
{
    if (pnEntries)
        *pnEntries = 0;
    if (ppanMatchConfidence)
        *ppanMatchConfidence = nullptr;

    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return nullptr;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    int *panConfidence = nullptr;
    PJ_OBJ_LIST *list =
        proj_identify(ctx, d->m_pj_crs, nullptr, nullptr, &panConfidence);
    if (list == nullptr)
    {
        proj_int_list_destroy(panConfidence);
        return nullptr;
    }

    const int nMatches = proj_list_get_count(list);
    if (pnEntries)
        *pnEntries = nMatches;
    auto *pahRet = static_cast<ZEKSpatialReferenceH *>(
        QOXCalloc(sizeof(ZEKSpatialReferenceH), nMatches + 1));
    if (ppanMatchConfidence)
        *ppanMatchConfidence =
            static_cast<int *>(QOXMalloc(sizeof(int) * (nMatches + 1)));

    for (int i = 0; i < nMatches; i++)
    {
        auto *poMatch = new ZEKSpatialReference();
        poMatch->d->SetCrsObject(proj_list_get(ctx, list, i));
        pahRet[i] = ToHandle(poMatch);
        if (ppanMatchConfidence)
            (*ppanMatchConfidence)[i] = panConfidence ? panConfidence[i] : 0;
    }
    pahRet[nMatches] = nullptr;

    proj_list_destroy(list);
    proj_int_list_destroy(panConfidence);
    return pahRet;
}

/* ------------------------------------------------------------------------ */
/*      GetEPSGGeogCS                                                       */
/* ------------------------------------------------------------------------ */

int ZEKSpatialReference::GetEPSGGeogCS() const
{
    std::unique_ptr<ZEKSpatialReference> poGeogCRS(CloneGeogCS());
    if (!poGeogCRS)
        return -1;

    // Only latitude-first geographic CRSs have an EPSG geographic code here.
    {
        PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
        ZSRBoundCrsUnwrapper oUnwrap(poGeogCRS->d.get());
        ZSRUniquePJ cs;
        const char *pszDirection =
            poGeogCRS->d->m_pj_crs
                ? ZSRFirstAxisDirection(ctx, poGeogCRS->d->m_pj_crs, cs)
                : nullptr;
        if (pszDirection == nullptr || !EQUAL(pszDirection, "north"))
            return -1;
    }

    const char *pszAuthName = GetAuthorityName("GEOGCS");
    if (pszAuthName != nullptr && EQUAL(pszAuthName, "epsg"))
    {
        const char *pszCode = GetAuthorityCode("GEOGCS");
        return pszCode ? atoi(pszCode) : -1;
    }

    std::string osGeogCRS;
    std::string osDatum;
    const char *pszGeogCRS = GetAttrValue("GEOGCS");
    const char *pszDatum = GetAttrValue("DATUM");
    std::unique_ptr<ZEKSpatialReference> poTmp;
    if (pszGeogCRS == nullptr || pszDatum == nullptr)
    {
        poTmp.reset(new ZEKSpatialReference());
        poTmp->CopyGeogCSFrom(this);
        pszGeogCRS = poTmp->GetAttrValue("GEOGCS");
        pszDatum = poTmp->GetAttrValue("DATUM");
        if (pszGeogCRS == nullptr || pszDatum == nullptr)
            return -1;
    }
    // The node texts may move when the tree is rebuilt below.
    osGeogCRS = pszGeogCRS;
    osDatum = pszDatum;

    {
        PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
        const PJ_TYPE aeTypes[] = {PJ_TYPE_GEOGRAPHIC_2D_CRS};
        PJ_OBJ_LIST *list;
        {
            ZSRQuietErrorScope oQuiet;
            list = proj_create_from_name(ctx, nullptr, osGeogCRS.c_str(),
                                         aeTypes, 1, false, 1, nullptr);
        }
        int nCode = -1;
        if (list && proj_list_get_count(list) == 1)
        {
            ZSRUniquePJ crs(proj_list_get(ctx, list, 0));
            if (crs && ZSRIsEPSGIdentified(crs.get()))
            {
                const char *pszCode = proj_get_id_code(crs.get(), 0);
                if (pszCode)
                    nCode = atoi(pszCode);
            }
        }
        proj_list_destroy(list);
        if (nCode != -1)
            return nCode;
    }

    const char *pszName1 = osGeogCRS.c_str();
    const char *pszName2 = osDatum.c_str();
    const auto EitherHas = [pszName1, pszName2](const char *pszWord)
    { return strstr(pszName1, pszWord) != nullptr || strstr(pszName2, pszWord) != nullptr; };

    if (EitherHas("WGS") || EitherHas("World Geodetic System") ||
        EitherHas("World_Geodetic_System"))
    {
        if (EitherHas("84"))
            return 4326;
        if (EitherHas("72"))
            return 4322;
    }
    if (EitherHas("NAD") || EitherHas("North American") ||
        EitherHas("North_American"))
    {
        if (EitherHas("83"))
            return 4269;
        if (EitherHas("27"))
            return 4267;
    }

    const ZEKSpatialReference *poDatumSource = this;
    if (poTmp && !poTmp->IsEmpty())
        poDatumSource = poTmp.get();
    const char *pszDatumAuth = poDatumSource->GetAuthorityName("GEOGCS|DATUM");
    if (pszDatumAuth != nullptr && EQUAL(pszDatumAuth, "epsg") &&
        GetPrimeMeridian() == 0.0)
    {
        const char *pszDatumCode = poDatumSource->GetAuthorityCode("GEOGCS|DATUM");
        const int nDatum = pszDatumCode ? atoi(pszDatumCode) : 0;
        if (nDatum >= 6000 && nDatum <= 6999)
            return nDatum - 2000;
    }
    return -1;
}

/* ------------------------------------------------------------------------ */
/*      EPSG axis order                                                     */
/* ------------------------------------------------------------------------ */

bool ZEKSpatialReference::EPSGTreatsAsLatLong() const
{
    if (!IsGeographic())
        return false;

    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    if (d->m_pj_crs == nullptr || !ZSRIsEPSGIdentified(d->m_pj_crs))
        return false;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    ZSRUniquePJ horiz;
    const PJ *crs = d->m_pj_crs;
    if (d->m_pjType == PJ_TYPE_COMPOUND_CRS)
    {
        horiz.reset(ZSRGetSubCrs(ctx, d->m_pj_crs, 0));
        crs = horiz.get();
    }
    if (crs == nullptr)
        return false;
    ZSRUniquePJ cs;
    const char *pszDirection = ZSRFirstAxisDirection(ctx, crs, cs);
    return pszDirection != nullptr && EQUAL(pszDirection, "north");
}

bool ZEKSpatialReference::EPSGTreatsAsNorthingEasting() const
{
    if (!IsProjected())
        return false;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    ZSRBoundCrsUnwrapper oUnwrap(d.get());
    ZSRUniquePJ projCRS;
    if (d->m_pjType == PJ_TYPE_COMPOUND_CRS)
    {
        projCRS.reset(ZSRGetSubCrs(ctx, d->m_pj_crs, 0));
        if (!projCRS || proj_get_type(projCRS.get()) != PJ_TYPE_PROJECTED_CRS)
            return false;
    }
    else if (d->m_pj_crs)
    {
        projCRS.reset(proj_clone(ctx, d->m_pj_crs));
    }
    if (!projCRS || !ZSRIsEPSGIdentified(projCRS.get()))
        return false;

    ZSRUniquePJ cs(ZSRGetCoordinateSystem(ctx, projCRS.get()));
    oUnwrap.Rewrap();
    return cs && ZSRAxesAreNorthEast(ctx, cs.get());
}
