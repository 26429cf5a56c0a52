/*
 * zek_srs_setters.cpp: changes of one attribute of a spatial reference:
 * authority codes, axes, units, extensions, the data-axis mapping and any
 * node of the WKT1 tree.
 *
 * Setters that address the whole CRS alter the PROJ CRS; setters that
 * address a named part edit the node tree, which is parsed back into the
 * PROJ CRS on the next read.
 */
#include "zek_spatialref_p.h"

#include <proj_experimental.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_json.h"
#include "qox_string.h"

std::string ZSRNodeNumberText(double dfValue)
{
    char szValue[64];
    QOXsnprintf(szValue, sizeof(szValue), "%.16g", dfValue);
    const size_t nLen = strlen(szValue);
    // 0.1 written with 16 digits shows its binary rounding tail.
    if (nLen > 15 && (strcmp(szValue + nLen - 6, "999999") == 0 ||
                      strcmp(szValue + nLen - 6, "000001") == 0))
        QOXsnprintf(szValue, sizeof(szValue), "%.15g", dfValue);
    for (char *pszIter = szValue; *pszIter; ++pszIter)
    {
        if (*pszIter == ',')
            *pszIter = '.';
    }
    return szValue;
}

namespace
{

/* Appends a node of that keyword with one leaf child per value. The node
 * is attached before its children, so that they share the tree's
 * listener. */
ZEK_SRSNode *ZSRAppendNode(ZEK_SRSNode *poParent, const char *pszKeyword,
                           const char *pszValue1, const char *pszValue2)
{
    auto *poNode = new ZEK_SRSNode(pszKeyword);
    poParent->AddChild(poNode);
    poNode->AddChild(new ZEK_SRSNode(pszValue1));
    poNode->AddChild(new ZEK_SRSNode(pszValue2));
    return poNode;
}

/* The CRS with that identifier in place of its own. PROJ adds an
 * identifier after the existing ones, where it would not be the CRS's
 * code: a CRS that has one is first rewritten without it. */
PJ *ZSRReplaceIdentifier(PJ_CONTEXT *ctx, const PJ *crs, const char *pszAuthority,
                         const char *pszCode)
{
    if (proj_get_id_code(crs, 0) == nullptr)
        return proj_alter_id(ctx, crs, pszAuthority, pszCode);

    const char *pszJSON = proj_as_projjson(ctx, crs, nullptr);
    if (pszJSON == nullptr)
        return nullptr;
    QOXJSONDocument oDoc;
    if (!oDoc.LoadMemory(std::string(pszJSON)))
        return nullptr;
    QOXJSONObject oRoot = oDoc.GetRoot();
    oRoot.Delete("id");
    oRoot.Delete("ids");
    ZSRUniquePJ withoutId(proj_create(
        ctx, oRoot.Format(QOXJSONObject::PrettyFormat::Plain).c_str()));
    if (!withoutId)
        return nullptr;
    return proj_alter_id(ctx, withoutId.get(), pszAuthority, pszCode);
}

const char *ZSRAxisOrientationName(ZEKAxisOrientation eOrientation)
{
    return ZSRAxisEnumToName(eOrientation);
}

}  // namespace

const char *ZSRAxisEnumToName(ZEKAxisOrientation eOrientation)
{
    switch (eOrientation)
    {
        case ZAO_Other:
            return "OTHER";
        case ZAO_North:
            return "NORTH";
        case ZAO_South:
            return "SOUTH";
        case ZAO_East:
            return "EAST";
        case ZAO_West:
            return "WEST";
        case ZAO_Up:
            return "UP";
        case ZAO_Down:
            return "DOWN";
    }
    return "UNKNOWN";
}

/* ------------------------------------------------------------------------ */
/*      Authority                                                           */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::SetAuthority(const char *pszTargetKey,
                                               const char *pszAuthority,
                                               int nCode)
{
    d->SyncCrsFromNodes();
    pszTargetKey = d->ResolveTargetKey(pszTargetKey);

    char szCode[32];
    snprintf(szCode, sizeof(szCode), "%d", nCode);
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();

    if (pszTargetKey == nullptr)
    {
        if (d->m_pj_crs == nullptr)
            return ZEKERR_FAILURE;
        ZSRBoundCrsUnwrapper oUnwrap(d.get());
        PJ *pjNew = ZSRReplaceIdentifier(ctx, d->m_pj_crs, pszAuthority, szCode);
        if (pjNew == nullptr)
            return ZEKERR_FAILURE;
        d->SetCrsObject(pjNew, true);
        return ZEKERR_NONE;
    }

    {
        ZSRBoundCrsUnwrapper oUnwrap(d.get());
        if (d->m_pjType == PJ_TYPE_PROJECTED_CRS && EQUAL(pszTargetKey, "GEOGCS"))
        {
            // The base CRS gets the identifier through PROJ; the projected
            // CRS is rebuilt around it and keeps its own identifier.
            ZSRUniquePJ base(ZSRReplaceIdentifier(ctx, d->GeodeticBaseForBuild(),
                                                  pszAuthority, szCode));
            ZSRUniquePJ conv(proj_crs_get_coordoperation(ctx, d->m_pj_crs));
            if (!base || !conv)
                return ZEKERR_FAILURE;
            PJ *pjProjected =
                proj_create_projected_crs(ctx, d->ProjectedCrsName(), base.get(),
                                          conv.get(), d->ProjectedCsForBuild());
            const char *pszOwnAuth = proj_get_id_auth_name(d->m_pj_crs, 0);
            const char *pszOwnCode = proj_get_id_code(d->m_pj_crs, 0);
            if (pjProjected && pszOwnAuth && pszOwnCode)
            {
                PJ *pjWithId = proj_alter_id(ctx, pjProjected, pszOwnAuth, pszOwnCode);
                proj_destroy(pjProjected);
                pjProjected = pjWithId;
            }
            if (pjProjected == nullptr)
                return ZEKERR_FAILURE;
            d->SetCrsObject(pjProjected, true);
            return ZEKERR_NONE;
        }
    }

    ZEK_SRSNode *poNode = GetAttrNode(pszTargetKey);
    if (poNode == nullptr)
        return ZEKERR_FAILURE;
    const int iOldAuthority = poNode->FindChild("AUTHORITY");
    if (iOldAuthority != -1)
        poNode->DestroyChild(iOldAuthority);
    ZSRAppendNode(poNode, "AUTHORITY", pszAuthority, szCode);
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Axes                                                                */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::SetAxes(const char *pszTargetKey,
                                          const char *pszXAxisName,
                                          ZEKAxisOrientation eXAxisOrientation,
                                          const char *pszYAxisName,
                                          ZEKAxisOrientation eYAxisOrientation)
{
    ZEK_SRSNode *poNode =
        pszTargetKey == nullptr ? GetRoot() : GetAttrNode(pszTargetKey);
    if (poNode == nullptr)
        return ZEKERR_FAILURE;

    int iAxis;
    while ((iAxis = poNode->FindChild("AXIS")) != -1)
        poNode->DestroyChild(iAxis);

    ZSRAppendNode(poNode, "AXIS", pszXAxisName,
                  ZSRAxisOrientationName(eXAxisOrientation));
    ZSRAppendNode(poNode, "AXIS", pszYAxisName,
                  ZSRAxisOrientationName(eYAxisOrientation));
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Units                                                               */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::SetAngularUnits(const char *pszUnitsName,
                                                  double dfInRadians)
{
    d->m_bNormInfoSet = FALSE;
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return ZEKERR_FAILURE;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    {
        ZSRQuietErrorScope oQuiet;
        ZSRUniquePJ geodCRS(proj_crs_get_geodetic_crs(ctx, d->m_pj_crs));
        if (!geodCRS)
            return ZEKERR_FAILURE;
    }

    {
        ZSRBoundCrsUnwrapper oUnwrap(d.get());
        PJ *pjNew = proj_crs_alter_cs_angular_unit(ctx, d->m_pj_crs, pszUnitsName,
                                                   dfInRadians, nullptr, nullptr);
        if (pjNew == nullptr)
            return ZEKERR_FAILURE;
        d->SetCrsObject(pjNew, true);
    }

    d->m_osAngularUnits = pszUnitsName ? pszUnitsName : "";
    d->m_dfAngularUnitToRadian = dfInRadians;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::SetLinearUnits(const char *pszUnitsName,
                                                 double dfInMeters)
{
    return SetTargetLinearUnits(nullptr, pszUnitsName, dfInMeters);
}

namespace
{

/* The CRS with the linear unit changed, the projection parameters converted
 * or only relabelled; null when PROJ refuses. */
PJ *ZSRAlterLinearUnit(PJ_CONTEXT *ctx, const PJ *crs, PJ_TYPE eType,
                       const char *pszName, double dfInMeters,
                       const char *pszAuthority, const char *pszCode,
                       bool bConvertParameters)
{
    ZSRUniquePJ withParams;
    if (eType == PJ_TYPE_PROJECTED_CRS)
    {
        withParams.reset(proj_crs_alter_parameters_linear_unit(
            ctx, crs, pszName, dfInMeters, pszAuthority, pszCode,
            bConvertParameters));
        if (!withParams)
            return nullptr;
        crs = withParams.get();
    }
    return proj_crs_alter_cs_linear_unit(ctx, crs, pszName, dfInMeters,
                                         pszAuthority, pszCode);
}

}  // namespace

ZEKErrorCode ZEKSpatialReference::SetTargetLinearUnits(
    const char *pszTargetKey, const char *pszUnitsName, double dfInMeters,
    const char *pszUnitAuthority, const char *pszUnitCode)
{
    if (!(dfInMeters > 0.0))
        return ZEKERR_FAILURE;

    d->SyncCrsFromNodes();
    pszTargetKey = d->ResolveTargetKey(pszTargetKey);

    if (pszTargetKey == nullptr)
    {
        if (d->m_pj_crs == nullptr)
            return ZEKERR_FAILURE;
        {
            ZSRBoundCrsUnwrapper oUnwrap(d.get());
            PJ *pjNew = ZSRAlterLinearUnit(ZSRGetThreadProjContext(), d->m_pj_crs,
                                           d->m_pjType, pszUnitsName, dfInMeters,
                                           pszUnitAuthority, pszUnitCode, false);
            if (pjNew == nullptr)
                return ZEKERR_FAILURE;
            d->SetCrsObject(pjNew, true);
        }
        d->m_osLinearUnits = pszUnitsName ? pszUnitsName : "";
        d->m_dfToMeter = dfInMeters;
        return ZEKERR_NONE;
    }

    ZEK_SRSNode *poNode = GetAttrNode(pszTargetKey);
    if (poNode == nullptr)
        return ZEKERR_FAILURE;

    const std::string osValue = ZSRNodeNumberText(dfInMeters);
    const int iUnit = poNode->FindChild("UNIT");
    if (iUnit == -1)
    {
        ZSRAppendNode(poNode, "UNIT", pszUnitsName, osValue.c_str());
        return ZEKERR_NONE;
    }

    ZEK_SRSNode *poUnit = poNode->GetChild(iUnit);
    if (poUnit->GetChildCount() < 2)
        return ZEKERR_FAILURE;
    poUnit->GetChild(0)->SetValue(pszUnitsName);
    poUnit->GetChild(1)->SetValue(osValue.c_str());
    const int iAuthority = poUnit->FindChild("AUTHORITY");
    if (iAuthority != -1)
        poUnit->DestroyChild(iAuthority);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::SetLinearUnitsAndUpdateParameters(
    const char *pszName, double dfInMeters, const char *pszUnitAuthority,
    const char *pszUnitCode)
{
    if (!(dfInMeters > 0.0))
        return ZEKERR_FAILURE;
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return ZEKERR_FAILURE;

    {
        ZSRBoundCrsUnwrapper oUnwrap(d.get());
        PJ *pjNew = ZSRAlterLinearUnit(ZSRGetThreadProjContext(), d->m_pj_crs,
                                       d->m_pjType, pszName, dfInMeters,
                                       pszUnitAuthority, pszUnitCode, true);
        if (pjNew == nullptr)
            return ZEKERR_FAILURE;
        d->SetCrsObject(pjNew, true);
    }
    d->m_osLinearUnits = pszName ? pszName : "";
    d->m_dfToMeter = dfInMeters;
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Nodes                                                               */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::SetNode(const char *pszNodePath,
                                          const char *pszNewNodeValue)
{
    if (pszNodePath == nullptr)
        return ZEKERR_FAILURE;
    char **papszPathTokens =
        QSLTokenizeStringComplex(pszNodePath, "|", TRUE, FALSE);
    if (QSLCount(papszPathTokens) < 1)
    {
        QSLDestroy(papszPathTokens);
        return ZEKERR_FAILURE;
    }

    ZEK_SRSNode *poNode = GetRoot();
    if (poNode == nullptr || !EQUAL(poNode->GetValue(), papszPathTokens[0]))
    {
        if (EQUAL(pszNodePath, "PROJCS"))
        {
            QSLDestroy(papszPathTokens);
            return SetProjCS(pszNewNodeValue);
        }
        SetRoot(new ZEK_SRSNode(papszPathTokens[0]));
        poNode = d->m_poRoot;
    }

    for (int i = 1; papszPathTokens[i] != nullptr; i++)
    {
        const int iChild = poNode->FindChild(papszPathTokens[i]);
        if (iChild != -1)
        {
            poNode = poNode->GetChild(iChild);
            continue;
        }
        auto *poNewNode = new ZEK_SRSNode(papszPathTokens[i]);
        poNode->AddChild(poNewNode);
        poNode = poNewNode;
    }
    QSLDestroy(papszPathTokens);

    if (pszNewNodeValue != nullptr)
    {
        if (poNode->GetChildCount() > 0)
            poNode->GetChild(0)->SetValue(pszNewNodeValue);
        else
            poNode->AddChild(new ZEK_SRSNode(pszNewNodeValue));
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::SetNode(const char *pszNodePath, double dfValue)
{
    return SetNode(pszNodePath, ZSRNodeNumberText(dfValue).c_str());
}

void ZEKSpatialReference::SetRoot(ZEK_SRSNode *poNewRoot)
{
    if (poNewRoot == d->m_poRoot)
        return;
    d->AttachRoot(poNewRoot);
}

ZEKErrorCode ZEKSpatialReference::SetExtension(const char *pszTargetKey,
                                               const char *pszName,
                                               const char *pszValue)
{
    ZEK_SRSNode *poNode =
        pszTargetKey == nullptr ? GetRoot() : GetAttrNode(pszTargetKey);
    if (poNode == nullptr)
        return ZEKERR_FAILURE;

    for (int i = poNode->GetChildCount() - 1; i >= 0; i--)
    {
        ZEK_SRSNode *poChild = poNode->GetChild(i);
        if (EQUAL(poChild->GetValue(), "EXTENSION") &&
            poChild->GetChildCount() >= 2 &&
            EQUAL(poChild->GetChild(0)->GetValue(), pszName ? pszName : ""))
        {
            poChild->GetChild(1)->SetValue(pszValue);
            return ZEKERR_NONE;
        }
    }
    ZSRAppendNode(poNode, "EXTENSION", pszName, pszValue);
    return ZEKERR_NONE;
}
