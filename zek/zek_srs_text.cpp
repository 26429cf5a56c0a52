/*
 * zek_srs_text.cpp: the text forms of a spatial reference: WKT (OGC, ESRI
 * and WKT2), PROJ strings and PROJJSON, and the validation of the last
 * WKT import.
 *
 * PROJ parses and writes the text; this module chooses the call and its
 * options, caches parsed WKT per thread and post-processes the output.
 */
#include "zek_spatialref_p.h"

#include <proj_experimental.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

namespace
{

/* Longer WKT is refused unless ZSR_IMPORT_FROM_WKT_LIMIT is off: no CRS
 * needs that much, and PROJ's parser would take its time over it. */
constexpr size_t ZSR_MAX_WKT_LENGTH = 100000;
constexpr size_t ZSR_MAX_PROJ4_LENGTH = 10000;

std::atomic<bool> gbZSRInitEpsgWarned{false};
std::atomic<bool> gbZSREtmercWarned{false};

bool ZSRIsCrsType(PJ_TYPE eType)
{
    switch (eType)
    {
        case PJ_TYPE_GEODETIC_CRS:
        case PJ_TYPE_GEOCENTRIC_CRS:
        case PJ_TYPE_GEOGRAPHIC_2D_CRS:
        case PJ_TYPE_GEOGRAPHIC_3D_CRS:
        case PJ_TYPE_VERTICAL_CRS:
        case PJ_TYPE_PROJECTED_CRS:
        case PJ_TYPE_COMPOUND_CRS:
        case PJ_TYPE_TEMPORAL_CRS:
        case PJ_TYPE_ENGINEERING_CRS:
        case PJ_TYPE_BOUND_CRS:
        case PJ_TYPE_OTHER_CRS:
            return true;
        default:
            return false;
    }
}

ZEKErrorCode ZSRSetEmptyOutput(char **ppszResult)
{
    *ppszResult = QOXStrdup("");
    return ZEKERR_FAILURE;
}

}  // namespace

PJ *ZSRAddTOWGS84Augmentation(PJ_CONTEXT *ctx, const PJ *crs,
                              bool bIdentifiedOnly, bool bBindHorizontal)
{
    const PJ_TYPE eType = proj_get_type(crs);
    if (eType == PJ_TYPE_COMPOUND_CRS)
    {
        PJ *horizCRS = proj_crs_get_sub_crs(ctx, crs, 0);
        PJ *vertCRS = proj_crs_get_sub_crs(ctx, crs, 1);
        PJ *pjRet = nullptr;
        if (horizCRS && vertCRS &&
            proj_get_type(horizCRS) != PJ_TYPE_BOUND_CRS &&
            (!bIdentifiedOnly || proj_get_id_auth_name(horizCRS, 0) != nullptr))
        {
            PJ *boundHoriz = bBindHorizontal
                                 ? proj_crs_create_bound_crs_to_WGS84(
                                       ctx, horizCRS, nullptr)
                                 : proj_clone(ctx, horizCRS);
            PJ *boundVert =
                proj_crs_create_bound_crs_to_WGS84(ctx, vertCRS, nullptr);
            if (boundHoriz && boundVert)
                pjRet = proj_create_compound_crs(ctx, proj_get_name(crs),
                                                 boundHoriz, boundVert);
            proj_destroy(boundHoriz);
            proj_destroy(boundVert);
        }
        proj_destroy(horizCRS);
        proj_destroy(vertCRS);
        return pjRet;
    }

    if (eType == PJ_TYPE_BOUND_CRS)
        return nullptr;
    if (bIdentifiedOnly && proj_get_id_auth_name(crs, 0) == nullptr)
        return nullptr;
    return proj_crs_create_bound_crs_to_WGS84(ctx, crs, nullptr);
}

/* ------------------------------------------------------------------------ */
/*      WKT import                                                          */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::importFromWkt(const char *pszInput)
{
    return importFromWkt(&pszInput);
}

ZEKErrorCode ZEKSpatialReference::importFromWkt(char **ppszInput)
{
    return importFromWkt(const_cast<const char **>(ppszInput));
}

ZEKErrorCode ZEKSpatialReference::importFromWkt(const char **ppszInput)
{
    if (ppszInput == nullptr || *ppszInput == nullptr)
        return ZEKERR_FAILURE;

    const char *pszInput = *ppszInput;
    const size_t nLength = strlen(pszInput);
    if (nLength > ZSR_MAX_WKT_LENGTH &&
        QOXTestBool(QOXGetConfigOption("ZSR_IMPORT_FROM_WKT_LIMIT", "YES")))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Suspiciously large input for importFromWkt(). Rejecting it. "
                 "You can remove this limitation by definition the "
                 "ZSR_IMPORT_FROM_WKT_LIMIT configuration option to NO.");
        return ZEKERR_FAILURE;
    }

    Clear();

    bool bCanCache = false;
    std::string osWKT;
    if (nLength > 0)
    {
        osWKT.assign(pszInput, nLength);
        ZSRProjTLSCache *poCache = ZSRGetThreadProjCache();
        PJ *pj = poCache->FetchWktObject(osWKT);
        if (pj)
        {
            d->SetCrsObject(pj, true);
        }
        else
        {
            const char *const apszOptions[] = {"STRICT=NO", nullptr};
            PROJ_STRING_LIST warnings = nullptr;
            PROJ_STRING_LIST errors = nullptr;
            pj = proj_create_from_wkt(ZSRGetThreadProjContext(), pszInput,
                                      apszOptions, &warnings, &errors);
            d->SetCrsObject(pj, true);
            for (auto iter = warnings; iter && *iter; ++iter)
                d->m_wktImportWarnings.push_back(*iter);
            for (auto iter = errors; iter && *iter; ++iter)
            {
                d->m_wktImportErrors.push_back(*iter);
                if (pj == nullptr)
                    QOXError(QE_Failure, QOXE_Generic, "%s", *iter);
            }
            // A text that needed fixing up stays out of the cache, so that
            // every import of it reports the same warnings.
            bCanCache = warnings == nullptr && errors == nullptr;
            proj_string_list_destroy(warnings);
            proj_string_list_destroy(errors);
        }
    }

    if (d->m_pj_crs == nullptr)
        return ZEKERR_CORRUPT_DATA;

    if (!ZSRIsCrsType(d->m_pjType))
    {
        Clear();
        return ZEKERR_CORRUPT_DATA;
    }

    if (bCanCache)
        ZSRGetThreadProjCache()->StoreWktObject(osWKT, d->m_pj_crs);

    // PROJ has no notion of CENTER_LONG: the text is kept as a node tree,
    // which the exports write back as it was.
    if (strstr(pszInput, "CENTER_LONG"))
    {
        auto *poRoot = new ZEK_SRSNode();
        d->AttachRoot(poRoot);
        const char *pszCursor = pszInput;
        poRoot->importFromWkt(&pszCursor);
        d->m_bHasCenterLong = true;
    }

    *ppszInput = pszInput + nLength;
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      WKT export                                                          */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::exportToWkt(char **ppszResult) const
{
    return exportToWkt(ppszResult, nullptr);
}

ZEKErrorCode ZEKSpatialReference::exportToWkt(char **ppszResult,
                                              const char *const *papszOptions) const
{
    std::lock_guard<std::mutex> oLock(d->m_mutex);

    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
        return ZSRSetEmptyOutput(ppszResult);

    if (d->m_bHasCenterLong && d->m_poRoot && !d->m_bMorphToESRI)
        return d->m_poRoot->exportToWkt(ppszResult);

    std::string osFormat = QSLFetchNameValueDef(
        papszOptions, "FORMAT", QOXGetConfigOption("ZSR_WKT_FORMAT", "DEFAULT"));
    if (EQUAL(osFormat.c_str(), "DEFAULT"))
        osFormat.clear();
    const char *pszFormat = osFormat.c_str();

    PJ_WKT_TYPE eWktType;
    if (EQUAL(pszFormat, "WKT1_ESRI") || d->m_bMorphToESRI)
        eWktType = PJ_WKT1_ESRI;
    else if (EQUAL(pszFormat, "WKT1") || EQUAL(pszFormat, "WKT1_VOXA") ||
             EQUAL(pszFormat, "WKT1_SIMPLE") || EQUAL(pszFormat, "SFSQL"))
        eWktType = PJ_WKT1_GDAL;
    else if (EQUAL(pszFormat, "WKT2_2015"))
        eWktType = PJ_WKT2_2015;
    else if (EQUAL(pszFormat, "WKT2") || EQUAL(pszFormat, "WKT2_2018") ||
             EQUAL(pszFormat, "WKT2_2019"))
        eWktType = PJ_WKT2_2019;
    else if (pszFormat[0] != '\0')
    {
        QOXError(QE_Failure, QOXE_Generic, "Unsupported value for FORMAT");
        return ZSRSetEmptyOutput(ppszResult);
    }
    else if (IsDerivedGeographic())
        eWktType = PJ_WKT2_2019;
    else if ((IsGeographic() || IsProjected()) && !IsCompound() &&
             GetAxesCount() == 3)
        // WKT1 has no way to say that the third axis is an ellipsoidal
        // height.
        eWktType = PJ_WKT2_2019;
    else
        eWktType = PJ_WKT1_GDAL;

    QOXStringList aosOptions;
    if (eWktType != PJ_WKT1_ESRI)
        aosOptions.SetNameValue("OUTPUT_AXIS", "YES");
    const bool bMultiLine =
        QOXTestBool(QSLFetchNameValueDef(papszOptions, "MULTILINE", "NO"));
    aosOptions.SetNameValue("MULTILINE",
                            QSLFetchNameValueDef(papszOptions, "MULTILINE", "NO"));
    const char *pszAllowEllpsHeight = QSLFetchNameValue(
        papszOptions, "ALLOW_ELLIPSOIDAL_HEIGHT_AS_VERTICAL_CRS");
    if (pszAllowEllpsHeight)
        aosOptions.SetNameValue("ALLOW_ELLIPSOIDAL_HEIGHT_AS_VERTICAL_CRS",
                                pszAllowEllpsHeight);

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    const PJ *pjToExport = d->m_pj_crs;
    ZSRUniquePJ pjAugmented;
    if (eWktType == PJ_WKT1_GDAL &&
        QOXTestBool(QSLFetchNameValueDef(
            papszOptions, "ADD_TOWGS84_ON_EXPORT_TO_WKT1",
            QOXGetConfigOption("ZSR_ADD_TOWGS84_ON_EXPORT_TO_WKT1", "NO"))))
    {
        pjAugmented.reset(ZSRAddTOWGS84Augmentation(ctx, d->m_pj_crs, true, true));
        if (pjAugmented)
            pjToExport = pjAugmented.get();
    }

    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    QOXInstallErrorHandlerAccumulator(aoErrors);
    const char *pszWKT = proj_as_wkt(ctx, pjToExport, eWktType, aosOptions.List());
    QOXUninstallErrorHandlerAccumulator();

    for (const auto &oError : aoErrors)
    {
        // With no format asked for, a CRS that WKT1 cannot express is
        // written as WKT2 rather than not at all.
        if (osFormat.empty() &&
            (oError.msg.find("Unsupported conversion method") != std::string::npos ||
             oError.msg.find("can only be exported to WKT2") != std::string::npos))
        {
            QOXErrorReset();
            pszWKT = proj_as_wkt(ctx, pjToExport, PJ_WKT2_2019, aosOptions.List());
            break;
        }
        QOXError(oError.type, oError.no, "%s", oError.msg.c_str());
    }

    if (pszWKT == nullptr)
        return ZSRSetEmptyOutput(ppszResult);

    if (!EQUAL(pszFormat, "SFSQL") && !EQUAL(pszFormat, "WKT1_SIMPLE"))
    {
        *ppszResult = QOXStrdup(pszWKT);
        return ZEKERR_NONE;
    }

    ZEK_SRSNode oRoot;
    const char *pszCursor = pszWKT;
    oRoot.importFromWkt(&pszCursor);
    oRoot.StripNodes("AXIS");
    if (EQUAL(pszFormat, "SFSQL"))
        oRoot.StripNodes("TOWGS84");
    oRoot.StripNodes("AUTHORITY");
    oRoot.StripNodes("EXTENSION");
    if (bMultiLine)
        return oRoot.exportToPrettyWkt(ppszResult, 1);
    return oRoot.exportToWkt(ppszResult);
}

ZEKErrorCode ZEKSpatialReference::exportToPrettyWkt(char **ppszResult,
                                                    int bSimplify) const
{
    QOXStringList aosOptions;
    aosOptions.SetNameValue("MULTILINE", "YES");
    if (bSimplify)
        aosOptions.SetNameValue("FORMAT", "WKT1_SIMPLE");
    return exportToWkt(ppszResult, aosOptions.List());
}

/* ------------------------------------------------------------------------ */
/*      PROJ strings                                                        */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::importFromProj4(const char *pszProj4)
{
    if (strlen(pszProj4) >= ZSR_MAX_PROJ4_LENGTH)
    {
        QOXError(QE_Failure, QOXE_Generic, "Too long PROJ string");
        return ZEKERR_CORRUPT_DATA;
    }

    Clear();

    std::string osProj4(pszProj4);
    if (osProj4.find("type=crs") == std::string::npos)
        osProj4 += " +type=crs";

    if (osProj4.find("+init=epsg:") != std::string::npos &&
        getenv("PROJ_USE_PROJ4_INIT_RULES") == nullptr &&
        !gbZSRInitEpsgWarned.exchange(true))
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "+init=epsg:XXXX syntax is deprecated. It might return a CRS "
                 "with a non-EPSG compliant axis order.");
    }

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    proj_context_use_proj4_init_rules(ctx, TRUE);
    d->SetCrsObject(proj_create(ctx, osProj4.c_str()), true);
    proj_context_use_proj4_init_rules(ctx, FALSE);

    return d->m_pj_crs ? ZEKERR_NONE : ZEKERR_CORRUPT_DATA;
}

ZEKErrorCode ZEKSpatialReference::exportToProj4(char **ppszProj4) const
{
    std::lock_guard<std::mutex> oLock(d->m_mutex);

    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr || d->m_pjType == PJ_TYPE_ENGINEERING_CRS)
        return ZSRSetEmptyOutput(ppszProj4);

    bool bUseApproxTMerc = false;
    const char *pszUseETMERC = QOXGetConfigOption("ZSR_USE_ETMERC", nullptr);
    if (pszUseETMERC && pszUseETMERC[0])
    {
        if (!gbZSREtmercWarned.exchange(true))
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "ZSR_USE_ETMERC is a legacy configuration option, which "
                     "now has only effect when set to NO (YES is the "
                     "default). Use ZSR_USE_APPROX_TMERC=YES instead");
        }
        bUseApproxTMerc = !QOXTestBool(pszUseETMERC);
    }
    else
    {
        const char *pszUseApproxTMERC =
            QOXGetConfigOption("ZSR_USE_APPROX_TMERC", nullptr);
        bUseApproxTMerc = pszUseApproxTMERC && pszUseApproxTMERC[0] &&
                          QOXTestBool(pszUseApproxTMERC);
    }
    const char *const apszOptionsApprox[] = {"USE_APPROX_TMERC=YES", nullptr};
    const char *const *papszOptions = bUseApproxTMerc ? apszOptionsApprox : nullptr;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    const char *pszProjString =
        proj_as_proj_string(ctx, d->m_pj_crs, PJ_PROJ_4, papszOptions);
    if (pszProjString == nullptr)
        return ZSRSetEmptyOutput(ppszProj4);
    std::string osProj4(pszProjString);

    // Without a datum PROJ cannot shift to WGS 84: give it the
    // transformation the database knows, as +towgs84 (or +nadgrids) terms.
    const bool bHasDatum = osProj4.find("+datum=") != std::string::npos;
    if ((!bHasDatum || d->m_pjType == PJ_TYPE_COMPOUND_CRS) &&
        QOXTestBool(QOXGetConfigOption("ZSR_ADD_TOWGS84_ON_EXPORT_TO_PROJ4", "YES")))
    {
        ZSRUniquePJ pjAugmented(
            ZSRAddTOWGS84Augmentation(ctx, d->m_pj_crs, true, !bHasDatum));
        if (pjAugmented)
        {
            pszProjString =
                proj_as_proj_string(ctx, pjAugmented.get(), PJ_PROJ_4, papszOptions);
            if (pszProjString == nullptr)
                return ZSRSetEmptyOutput(ppszProj4);
            osProj4 = pszProjString;
        }
    }

    const size_t nTypeCrsPos = osProj4.find(" +type=crs");
    if (nTypeCrsPos != std::string::npos)
        osProj4.resize(nTypeCrsPos);
    *ppszProj4 = QOXStrdup(osProj4.c_str());
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      PROJJSON                                                            */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKSpatialReference::exportToPROJJSON(char **ppszResult,
                                                   const char *const *papszOptions) const
{
    d->SyncCrsFromNodes();
    if (d->m_pj_crs == nullptr)
    {
        *ppszResult = nullptr;
        return ZEKERR_FAILURE;
    }
    const char *pszJSON =
        proj_as_projjson(ZSRGetThreadProjContext(), d->m_pj_crs, papszOptions);
    if (pszJSON == nullptr)
        return ZSRSetEmptyOutput(ppszResult);
    *ppszResult = QOXStrdup(pszJSON);
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Readable dump, validation                                           */
/* ------------------------------------------------------------------------ */

void ZEKSpatialReference::dumpReadable()
{
    const char *const apszOptions[] = {"FORMAT=WKT2", "MULTILINE=YES", nullptr};
    char *pszWKT = nullptr;
    exportToWkt(&pszWKT, apszOptions);
    fprintf(stdout, "%s\n", pszWKT ? pszWKT : "");
    VUQFree(pszWKT);
}

ZEKErrorCode ZEKSpatialReference::Validate() const
{
    for (const auto &osError : d->m_wktImportErrors)
        QOXDebug("ZEKSpatialReference::Validate", "%s", osError.c_str());
    for (const auto &osWarning : d->m_wktImportWarnings)
        QOXDebug("ZEKSpatialReference::Validate", "%s", osWarning.c_str());

    if (d->m_pj_crs == nullptr || !d->m_wktImportErrors.empty())
        return ZEKERR_CORRUPT_DATA;
    if (!d->m_wktImportWarnings.empty())
        return ZEKERR_UNSUPPORTED_SRS;
    return ZEKERR_NONE;
}
