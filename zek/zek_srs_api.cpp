/*
 * zek_srs_api.cpp: the ZSR flat interface over spatial references. Almost
 * every function checks its handles and forwards to one member; the CRS
 * list of the PROJ database, the ellipsoid arithmetic, reference counting
 * and the clean-up are computed here. C++ exceptions stay inside.
 */
#include "zek_spatialref_p.h"

#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "qox_csv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_srs_api.h"

namespace
{

void ZSRReportException(const char *pszFunc, const std::exception &e)
{
    if (dynamic_cast<const std::bad_alloc *>(&e) != nullptr)
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory in %s", pszFunc);
    else
        QOXError(QE_Failure, QOXE_Generic, "%s: %s", pszFunc, e.what());
}

/* Runs the forwarding call; an exception becomes a report and the neutral
 * value. */
template <class R, class F> R ZSRCall(const char *pszFunc, R neutral, F &&func)
{
    try
    {
        return func();
    }
    catch (const std::exception &e)
    {
        ZSRReportException(pszFunc, e);
    }
    return neutral;
}

template <class F> void ZSRCallVoid(const char *pszFunc, F &&func)
{
    try
    {
        func();
    }
    catch (const std::exception &e)
    {
        ZSRReportException(pszFunc, e);
    }
}

ZEKSpatialReference *SRS(ZEKSpatialReferenceH hSRS)
{
    return ZEKSpatialReference::FromHandle(hSRS);
}

/* Unit and meridian names are handed to C callers as char *. */
template <class F>
double ZSRGetNamedValue(const char *pszFunc, char **ppszName, F &&func)
{
    return ZSRCall(pszFunc, 0.0,
                   [&]()
                   {
                       const char *pszName = nullptr;
                       const double dfValue = func(&pszName);
                       if (ppszName)
                           *ppszName = const_cast<char *>(pszName);
                       return dfValue;
                   });
}

ZSRCRSKind ZSRKindOfPROJType(PJ_TYPE eType)
{
    switch (eType)
    {
        case PJ_TYPE_GEOGRAPHIC_2D_CRS:
            return ZSR_CRS_KIND_GEOGRAPHIC_2D;
        case PJ_TYPE_GEOGRAPHIC_3D_CRS:
            return ZSR_CRS_KIND_GEOGRAPHIC_3D;
        case PJ_TYPE_GEOCENTRIC_CRS:
            return ZSR_CRS_KIND_GEOCENTRIC;
        case PJ_TYPE_PROJECTED_CRS:
            return ZSR_CRS_KIND_PROJECTED;
        case PJ_TYPE_VERTICAL_CRS:
            return ZSR_CRS_KIND_VERTICAL;
        case PJ_TYPE_COMPOUND_CRS:
            return ZSR_CRS_KIND_COMPOUND;
        default:
            return ZSR_CRS_KIND_OTHER;
    }
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Life cycle                                                          */
/* ------------------------------------------------------------------------ */

ZEKSpatialReferenceH ZSRNewSpatialReference(const char *pszWKT)
{
    return ZSRCall("ZSRNewSpatialReference",
                   static_cast<ZEKSpatialReferenceH>(nullptr),
                   [&]()
                   {
                       auto *poSRS = new ZEKSpatialReference();
                       if (pszWKT != nullptr && pszWKT[0] != '\0' &&
                           poSRS->importFromWkt(pszWKT) != ZEKERR_NONE)
                       {
                           delete poSRS;
                           poSRS = nullptr;
                       }
                       return ZEKSpatialReference::ToHandle(poSRS);
                   });
}

void ZSRDestroySpatialReference(ZEKSpatialReferenceH hSRS)
{
    delete SRS(hSRS);
}

ZEKSpatialReferenceH ZSRClone(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRClone", nullptr);
    return ZSRCall("ZSRClone", static_cast<ZEKSpatialReferenceH>(nullptr),
                   [&]()
                   { return ZEKSpatialReference::ToHandle(SRS(hSRS)->Clone()); });
}

ZEKSpatialReferenceH ZSRCloneGeogCS(ZEKSpatialReferenceH hSource)
{
    VALIDATE_POINTER1(hSource, "ZSRCloneGeogCS", nullptr);
    return ZSRCall("ZSRCloneGeogCS", static_cast<ZEKSpatialReferenceH>(nullptr),
                   [&]()
                   {
                       return ZEKSpatialReference::ToHandle(
                           SRS(hSource)->CloneGeogCS());
                   });
}

int ZSRReference(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRReference", 0);
    return SRS(hSRS)->Reference();
}

int ZSRDereference(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRDereference", 0);
    return SRS(hSRS)->Dereference();
}

void ZSRRelease(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER0(hSRS, "ZSRRelease");
    SRS(hSRS)->Release();
}

void ZSRFreeSRSArray(ZEKSpatialReferenceH *pahSRS)
{
    if (pahSRS == nullptr)
        return;
    for (int i = 0; pahSRS[i] != nullptr; i++)
        SRS(pahSRS[i])->Release();
    VUQFree(pahSRS);
}

/* ------------------------------------------------------------------------ */
/*      Import and export                                                   */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZSRImportFromEPSG(ZEKSpatialReferenceH hSRS, int nCode)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromEPSG", ZEKERR_FAILURE);
    return ZSRCall("ZSRImportFromEPSG", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->importFromEPSGA(nCode); });
}

ZEKErrorCode ZSRImportFromEPSGA(ZEKSpatialReferenceH hSRS, int nCode)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromEPSGA", ZEKERR_FAILURE);
    return ZSRCall("ZSRImportFromEPSGA", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->importFromEPSGA(nCode); });
}

ZEKErrorCode ZSRImportFromProj4(ZEKSpatialReferenceH hSRS, const char *pszProj4)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromProj4", ZEKERR_FAILURE);
    return ZSRCall("ZSRImportFromProj4", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->importFromProj4(pszProj4); });
}

ZEKErrorCode ZSRImportFromWkt(ZEKSpatialReferenceH hSRS, char **ppszInput)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromWkt", ZEKERR_FAILURE);
    return ZSRCall("ZSRImportFromWkt", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->importFromWkt(ppszInput); });
}

ZEKErrorCode ZSRImportFromUrl(ZEKSpatialReferenceH hSRS, const char *pszURL)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromUrl", ZEKERR_FAILURE);
    return ZSRCall("ZSRImportFromUrl", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->importFromUrl(pszURL); });
}

ZEKErrorCode ZSRImportFromDict(ZEKSpatialReferenceH hSRS, const char *pszDictFile,
                               const char *pszCode)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromDict", ZEKERR_FAILURE);
    return ZSRCall("ZSRImportFromDict", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->importFromDict(pszDictFile, pszCode); });
}

ZEKErrorCode ZSRSetFromUserInput(ZEKSpatialReferenceH hSRS,
                                 const char *pszDefinition)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetFromUserInput", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetFromUserInput", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->SetFromUserInput(pszDefinition); });
}

ZEKErrorCode ZSRExportToWkt(ZEKSpatialReferenceH hSRS, char **ppszReturn)
{
    VALIDATE_POINTER1(hSRS, "ZSRExportToWkt", ZEKERR_FAILURE);
    *ppszReturn = nullptr;
    return ZSRCall("ZSRExportToWkt", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->exportToWkt(ppszReturn); });
}

ZEKErrorCode ZSRExportToWktEx(ZEKSpatialReferenceH hSRS, char **ppszReturn,
                              const char *const *papszOptions)
{
    VALIDATE_POINTER1(hSRS, "ZSRExportToWktEx", ZEKERR_FAILURE);
    *ppszReturn = nullptr;
    return ZSRCall("ZSRExportToWktEx", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->exportToWkt(ppszReturn, papszOptions); });
}

ZEKErrorCode ZSRExportToPrettyWkt(ZEKSpatialReferenceH hSRS, char **ppszReturn,
                                  int bSimplify)
{
    VALIDATE_POINTER1(hSRS, "ZSRExportToPrettyWkt", ZEKERR_FAILURE);
    *ppszReturn = nullptr;
    return ZSRCall("ZSRExportToPrettyWkt", ZEKERR_FAILURE,
                   [&]()
                   { return SRS(hSRS)->exportToPrettyWkt(ppszReturn, bSimplify); });
}

ZEKErrorCode ZSRExportToProj4(ZEKSpatialReferenceH hSRS, char **ppszReturn)
{
    VALIDATE_POINTER1(hSRS, "ZSRExportToProj4", ZEKERR_FAILURE);
    *ppszReturn = nullptr;
    return ZSRCall("ZSRExportToProj4", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->exportToProj4(ppszReturn); });
}

ZEKErrorCode ZSRExportToPROJJSON(ZEKSpatialReferenceH hSRS, char **ppszReturn,
                                 const char *const *papszOptions)
{
    VALIDATE_POINTER1(hSRS, "ZSRExportToPROJJSON", ZEKERR_FAILURE);
    *ppszReturn = nullptr;
    return ZSRCall("ZSRExportToPROJJSON", ZEKERR_FAILURE,
                   [&]()
                   { return SRS(hSRS)->exportToPROJJSON(ppszReturn, papszOptions); });
}

ZEKErrorCode ZSRMorphToESRI(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRMorphToESRI", ZEKERR_FAILURE);
    return ZSRCall("ZSRMorphToESRI", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->morphToESRI(); });
}

ZEKErrorCode ZSRMorphFromESRI(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRMorphFromESRI", ZEKERR_FAILURE);
    return ZSRCall("ZSRMorphFromESRI", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->morphFromESRI(); });
}

ZEKErrorCode ZSRValidate(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRValidate", ZEKERR_FAILURE);
    return ZSRCall("ZSRValidate", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->Validate(); });
}

/* ------------------------------------------------------------------------ */
/*      Queries                                                             */
/* ------------------------------------------------------------------------ */

const char *ZSRGetName(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetName", nullptr);
    return ZSRCall("ZSRGetName", static_cast<const char *>(nullptr),
                   [&]() { return SRS(hSRS)->GetName(); });
}

const char *ZSRGetAttrValue(ZEKSpatialReferenceH hSRS, const char *pszName,
                            int iChild)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetAttrValue", nullptr);
    return ZSRCall("ZSRGetAttrValue", static_cast<const char *>(nullptr),
                   [&]() { return SRS(hSRS)->GetAttrValue(pszName, iChild); });
}

const char *ZSRGetAuthorityName(ZEKSpatialReferenceH hSRS,
                                const char *pszTargetKey)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetAuthorityName", nullptr);
    return ZSRCall("ZSRGetAuthorityName", static_cast<const char *>(nullptr),
                   [&]() { return SRS(hSRS)->GetAuthorityName(pszTargetKey); });
}

const char *ZSRGetAuthorityCode(ZEKSpatialReferenceH hSRS,
                                const char *pszTargetKey)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetAuthorityCode", nullptr);
    return ZSRCall("ZSRGetAuthorityCode", static_cast<const char *>(nullptr),
                   [&]() { return SRS(hSRS)->GetAuthorityCode(pszTargetKey); });
}

const char *ZSRGetAxis(ZEKSpatialReferenceH hSRS, const char *pszTargetKey,
                       int iAxis, ZEKAxisOrientation *peOrientation)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetAxis", nullptr);
    return ZSRCall("ZSRGetAxis", static_cast<const char *>(nullptr),
                   [&]()
                   {
                       return SRS(hSRS)->GetAxis(pszTargetKey, iAxis,
                                                 peOrientation, nullptr);
                   });
}

int ZSRGetAxesCount(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetAxesCount", 0);
    return ZSRCall("ZSRGetAxesCount", 0,
                   [&]() { return SRS(hSRS)->GetAxesCount(); });
}

double ZSRGetAngularUnits(ZEKSpatialReferenceH hSRS, char **ppszName)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetAngularUnits", 0.0);
    return ZSRGetNamedValue("ZSRGetAngularUnits", ppszName,
                            [&](const char **ppszOut)
                            { return SRS(hSRS)->GetAngularUnits(ppszOut); });
}

double ZSRGetLinearUnits(ZEKSpatialReferenceH hSRS, char **ppszName)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetLinearUnits", 0.0);
    return ZSRGetNamedValue(
        "ZSRGetLinearUnits", ppszName, [&](const char **ppszOut)
        { return SRS(hSRS)->GetTargetLinearUnits(nullptr, ppszOut); });
}

double ZSRGetTargetLinearUnits(ZEKSpatialReferenceH hSRS,
                               const char *pszTargetKey, char **ppszName)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetTargetLinearUnits", 0.0);
    return ZSRGetNamedValue(
        "ZSRGetTargetLinearUnits", ppszName, [&](const char **ppszOut)
        { return SRS(hSRS)->GetTargetLinearUnits(pszTargetKey, ppszOut); });
}

double ZSRGetPrimeMeridian(ZEKSpatialReferenceH hSRS, char **ppszName)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetPrimeMeridian", 0.0);
    return ZSRGetNamedValue("ZSRGetPrimeMeridian", ppszName,
                            [&](const char **ppszOut)
                            { return SRS(hSRS)->GetPrimeMeridian(ppszOut); });
}

double ZSRGetSemiMajor(ZEKSpatialReferenceH hSRS, ZEKErrorCode *peErr)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetSemiMajor", 0.0);
    return ZSRCall("ZSRGetSemiMajor", 0.0,
                   [&]() { return SRS(hSRS)->GetSemiMajor(peErr); });
}

double ZSRGetSemiMinor(ZEKSpatialReferenceH hSRS, ZEKErrorCode *peErr)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetSemiMinor", 0.0);
    return ZSRCall("ZSRGetSemiMinor", 0.0,
                   [&]()
                   {
                       const double dfSemiMajor = SRS(hSRS)->GetSemiMajor(peErr);
                       const double dfInvFlattening =
                           SRS(hSRS)->GetInvFlattening(peErr);
                       return ZSRCalcSemiMinorFromInvFlattening(dfSemiMajor,
                                                                dfInvFlattening);
                   });
}

double ZSRGetInvFlattening(ZEKSpatialReferenceH hSRS, ZEKErrorCode *peErr)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetInvFlattening", 0.0);
    return ZSRCall("ZSRGetInvFlattening", 0.0,
                   [&]() { return SRS(hSRS)->GetInvFlattening(peErr); });
}

ZEKErrorCode ZSRGetTOWGS84(ZEKSpatialReferenceH hSRS, double *padfCoeff,
                           int nCoeffCount)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetTOWGS84", ZEKERR_FAILURE);
    return ZSRCall("ZSRGetTOWGS84", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->GetTOWGS84(padfCoeff, nCoeffCount); });
}

double ZSRGetProjParm(ZEKSpatialReferenceH hSRS, const char *pszName,
                      double dfDefault, ZEKErrorCode *peErr)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetProjParm", 0.0);
    return ZSRCall("ZSRGetProjParm", 0.0,
                   [&]()
                   { return SRS(hSRS)->GetProjParm(pszName, dfDefault, peErr); });
}

double ZSRGetNormProjParm(ZEKSpatialReferenceH hSRS, const char *pszName,
                          double dfDefault, ZEKErrorCode *peErr)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetNormProjParm", 0.0);
    return ZSRCall("ZSRGetNormProjParm", 0.0,
                   [&]()
                   { return SRS(hSRS)->GetNormProjParm(pszName, dfDefault, peErr); });
}

int ZSRGetUTMZone(ZEKSpatialReferenceH hSRS, int *pbNorth)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetUTMZone", 0);
    return ZSRCall("ZSRGetUTMZone", 0,
                   [&]() { return SRS(hSRS)->GetUTMZone(pbNorth); });
}

int ZSRGetAreaOfUse(ZEKSpatialReferenceH hSRS, double *pdfWestLongitudeDeg,
                    double *pdfSouthLatitudeDeg, double *pdfEastLongitudeDeg,
                    double *pdfNorthLatitudeDeg, const char **ppszAreaName)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetAreaOfUse", 0);
    return ZSRCall("ZSRGetAreaOfUse", 0,
                   [&]()
                   {
                       return SRS(hSRS)->GetAreaOfUse(
                                  pdfWestLongitudeDeg, pdfSouthLatitudeDeg,
                                  pdfEastLongitudeDeg, pdfNorthLatitudeDeg,
                                  ppszAreaName)
                                  ? 1
                                  : 0;
                   });
}

double ZSRGetCoordinateEpoch(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetCoordinateEpoch", 0.0);
    return SRS(hSRS)->GetCoordinateEpoch();
}

void ZSRSetCoordinateEpoch(ZEKSpatialReferenceH hSRS, double dfCoordinateEpoch)
{
    VALIDATE_POINTER0(hSRS, "ZSRSetCoordinateEpoch");
    SRS(hSRS)->SetCoordinateEpoch(dfCoordinateEpoch);
}

/* One truth-valued member per kind test. */
#define ZSR_KIND_TEST(FuncName, Member)                                      \
    int FuncName(ZEKSpatialReferenceH hSRS)                                  \
    {                                                                        \
        VALIDATE_POINTER1(hSRS, #FuncName, 0);                               \
        return ZSRCall(#FuncName, 0,                                         \
                       [&]() { return SRS(hSRS)->Member() ? 1 : 0; });       \
    }

ZSR_KIND_TEST(ZSRIsGeographic, IsGeographic)
ZSR_KIND_TEST(ZSRIsDerivedGeographic, IsDerivedGeographic)
ZSR_KIND_TEST(ZSRIsProjected, IsProjected)
ZSR_KIND_TEST(ZSRIsGeocentric, IsGeocentric)
ZSR_KIND_TEST(ZSRIsLocal, IsLocal)
ZSR_KIND_TEST(ZSRIsVertical, IsVertical)
ZSR_KIND_TEST(ZSRIsCompound, IsCompound)
ZSR_KIND_TEST(ZSRIsDynamic, IsDynamic)

#undef ZSR_KIND_TEST

int ZSRIsSame(ZEKSpatialReferenceH hSRS1, ZEKSpatialReferenceH hSRS2)
{
    VALIDATE_POINTER1(hSRS1, "ZSRIsSame", 0);
    VALIDATE_POINTER1(hSRS2, "ZSRIsSame", 0);
    return ZSRCall("ZSRIsSame", 0,
                   [&]() { return SRS(hSRS1)->IsSame(SRS(hSRS2)) ? 1 : 0; });
}

int ZSRIsSameEx(ZEKSpatialReferenceH hSRS1, ZEKSpatialReferenceH hSRS2,
                const char *const *papszOptions)
{
    VALIDATE_POINTER1(hSRS1, "ZSRIsSameEx", 0);
    VALIDATE_POINTER1(hSRS2, "ZSRIsSameEx", 0);
    return ZSRCall("ZSRIsSameEx", 0,
                   [&]()
                   { return SRS(hSRS1)->IsSame(SRS(hSRS2), papszOptions) ? 1 : 0; });
}

int ZSRIsSameGeogCS(ZEKSpatialReferenceH hSRS1, ZEKSpatialReferenceH hSRS2)
{
    VALIDATE_POINTER1(hSRS1, "ZSRIsSameGeogCS", 0);
    VALIDATE_POINTER1(hSRS2, "ZSRIsSameGeogCS", 0);
    return ZSRCall("ZSRIsSameGeogCS", 0,
                   [&]() { return SRS(hSRS1)->IsSameGeogCS(SRS(hSRS2)) ? 1 : 0; });
}

int ZSRIsSameVertCS(ZEKSpatialReferenceH hSRS1, ZEKSpatialReferenceH hSRS2)
{
    VALIDATE_POINTER1(hSRS1, "ZSRIsSameVertCS", 0);
    VALIDATE_POINTER1(hSRS2, "ZSRIsSameVertCS", 0);
    return ZSRCall("ZSRIsSameVertCS", 0,
                   [&]() { return SRS(hSRS1)->IsSameVertCS(SRS(hSRS2)) ? 1 : 0; });
}

int ZSREPSGTreatsAsLatLong(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSREPSGTreatsAsLatLong", ZEKERR_FAILURE);
    return ZSRCall("ZSREPSGTreatsAsLatLong", 0,
                   [&]() { return SRS(hSRS)->EPSGTreatsAsLatLong() ? 1 : 0; });
}

int ZSREPSGTreatsAsNorthingEasting(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSREPSGTreatsAsNorthingEasting", ZEKERR_FAILURE);
    return ZSRCall("ZSREPSGTreatsAsNorthingEasting", 0,
                   [&]()
                   { return SRS(hSRS)->EPSGTreatsAsNorthingEasting() ? 1 : 0; });
}

ZEKSpatialReferenceH *ZSRFindMatches(ZEKSpatialReferenceH hSRS,
                                     char **papszOptions, int *pnEntries,
                                     int **ppanMatchConfidence)
{
    if (pnEntries)
        *pnEntries = 0;
    if (ppanMatchConfidence)
        *ppanMatchConfidence = nullptr;
    VALIDATE_POINTER1(hSRS, "ZSRFindMatches", nullptr);
    return ZSRCall("ZSRFindMatches", static_cast<ZEKSpatialReferenceH *>(nullptr),
                   [&]()
                   {
                       return SRS(hSRS)->FindMatches(papszOptions, pnEntries,
                                                     ppanMatchConfidence);
                   });
}

ZEKErrorCode ZSRAutoIdentifyEPSG(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRAutoIdentifyEPSG", ZEKERR_FAILURE);
    return ZSRCall("ZSRAutoIdentifyEPSG", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->AutoIdentifyEPSG(); });
}

/* ------------------------------------------------------------------------ */
/*      Axis mapping                                                        */
/* ------------------------------------------------------------------------ */

ZSRAxisMappingStrategy ZSRGetAxisMappingStrategy(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetAxisMappingStrategy", ZAMS_CUSTOM);
    return SRS(hSRS)->GetAxisMappingStrategy();
}

void ZSRSetAxisMappingStrategy(ZEKSpatialReferenceH hSRS,
                               ZSRAxisMappingStrategy eStrategy)
{
    VALIDATE_POINTER0(hSRS, "ZSRSetAxisMappingStrategy");
    ZSRCallVoid("ZSRSetAxisMappingStrategy",
                [&]() { SRS(hSRS)->SetAxisMappingStrategy(eStrategy); });
}

const int *ZSRGetDataAxisToSRSAxisMapping(ZEKSpatialReferenceH hSRS, int *pnCount)
{
    VALIDATE_POINTER1(hSRS, "ZSRGetDataAxisToSRSAxisMapping", nullptr);
    VALIDATE_POINTER1(pnCount, "ZSRGetDataAxisToSRSAxisMapping", nullptr);
    const std::vector<int> &mapping = SRS(hSRS)->GetDataAxisToSRSAxisMapping();
    *pnCount = static_cast<int>(mapping.size());
    return mapping.data();
}

ZEKErrorCode ZSRSetDataAxisToSRSAxisMapping(ZEKSpatialReferenceH hSRS,
                                            int nMappingSize,
                                            const int *panMapping)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetDataAxisToSRSAxisMapping", ZEKERR_FAILURE);
    VALIDATE_POINTER1(panMapping, "ZSRSetDataAxisToSRSAxisMapping", ZEKERR_FAILURE);
    if (nMappingSize < 0)
        return ZEKERR_FAILURE;
    return ZSRCall("ZSRSetDataAxisToSRSAxisMapping", ZEKERR_FAILURE,
                   [&]()
                   {
                       const std::vector<int> mapping(panMapping,
                                                      panMapping + nMappingSize);
                       return SRS(hSRS)->SetDataAxisToSRSAxisMapping(mapping);
                   });
}

/* ------------------------------------------------------------------------ */
/*      Builders and setters                                                */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZSRSetGeogCS(ZEKSpatialReferenceH hSRS, const char *pszGeogName,
                          const char *pszDatumName, const char *pszEllipsoidName,
                          double dfSemiMajor, double dfInvFlattening,
                          const char *pszPMName, double dfPMOffset,
                          const char *pszAngularUnits, double dfConvertToRadians)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetGeogCS", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetGeogCS", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetGeogCS(
                           pszGeogName, pszDatumName, pszEllipsoidName,
                           dfSemiMajor, dfInvFlattening, pszPMName, dfPMOffset,
                           pszAngularUnits, dfConvertToRadians);
                   });
}

ZEKErrorCode ZSRSetWellKnownGeogCS(ZEKSpatialReferenceH hSRS, const char *pszName)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetWellKnownGeogCS", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetWellKnownGeogCS", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->SetWellKnownGeogCS(pszName); });
}

ZEKErrorCode ZSRCopyGeogCSFrom(ZEKSpatialReferenceH hSRS,
                               ZEKSpatialReferenceH hSrcSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRCopyGeogCSFrom", ZEKERR_FAILURE);
    VALIDATE_POINTER1(hSrcSRS, "ZSRCopyGeogCSFrom", ZEKERR_FAILURE);
    return ZSRCall("ZSRCopyGeogCSFrom", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->CopyGeogCSFrom(SRS(hSrcSRS)); });
}

ZEKErrorCode ZSRSetTOWGS84(ZEKSpatialReferenceH hSRS, double dfDX, double dfDY,
                           double dfDZ, double dfEX, double dfEY, double dfEZ,
                           double dfPPM)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetTOWGS84", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetTOWGS84", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetTOWGS84(dfDX, dfDY, dfDZ, dfEX, dfEY,
                                                    dfEZ, dfPPM);
                   });
}

ZEKErrorCode ZSRAddGuessedTOWGS84(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRAddGuessedTOWGS84", ZEKERR_FAILURE);
    return ZSRCall("ZSRAddGuessedTOWGS84", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->AddGuessedTOWGS84(); });
}

ZEKErrorCode ZSRSetVertCS(ZEKSpatialReferenceH hSRS, const char *pszVertCSName,
                          const char *pszVertDatumName, int nVertDatumType)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetVertCS", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetVertCS", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetVertCS(pszVertCSName, pszVertDatumName,
                                                   nVertDatumType);
                   });
}

ZEKErrorCode ZSRSetCompoundCS(ZEKSpatialReferenceH hSRS, const char *pszName,
                              ZEKSpatialReferenceH hHorizSRS,
                              ZEKSpatialReferenceH hVertSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetCompoundCS", ZEKERR_FAILURE);
    VALIDATE_POINTER1(hHorizSRS, "ZSRSetCompoundCS", ZEKERR_FAILURE);
    VALIDATE_POINTER1(hVertSRS, "ZSRSetCompoundCS", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetCompoundCS", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetCompoundCS(pszName, SRS(hHorizSRS),
                                                       SRS(hVertSRS));
                   });
}

ZEKErrorCode ZSRSetLocalCS(ZEKSpatialReferenceH hSRS, const char *pszName)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetLocalCS", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetLocalCS", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->SetLocalCS(pszName); });
}

ZEKErrorCode ZSRSetGeocCS(ZEKSpatialReferenceH hSRS, const char *pszName)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetGeocCS", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetGeocCS", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->SetGeocCS(pszName); });
}

ZEKErrorCode ZSRDemoteTo2D(ZEKSpatialReferenceH hSRS, const char *pszName)
{
    VALIDATE_POINTER1(hSRS, "ZSRDemoteTo2D", ZEKERR_FAILURE);
    return ZSRCall("ZSRDemoteTo2D", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->DemoteTo2D(pszName); });
}

ZEKErrorCode ZSRPromoteTo3D(ZEKSpatialReferenceH hSRS, const char *pszName)
{
    VALIDATE_POINTER1(hSRS, "ZSRPromoteTo3D", ZEKERR_FAILURE);
    return ZSRCall("ZSRPromoteTo3D", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->PromoteTo3D(pszName); });
}

ZEKErrorCode ZSRSetStatePlane(ZEKSpatialReferenceH hSRS, int nZone, int bNAD83)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetStatePlane", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetStatePlane", ZEKERR_FAILURE,
                   [&]()
                   { return SRS(hSRS)->SetStatePlane(nZone, bNAD83, nullptr, 0.0); });
}

ZEKErrorCode ZSRSetStatePlaneWithUnits(ZEKSpatialReferenceH hSRS, int nZone,
                                       int bNAD83, const char *pszOverrideUnitName,
                                       double dfOverrideUnit)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetStatePlaneWithUnits", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetStatePlaneWithUnits", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetStatePlane(nZone, bNAD83,
                                                       pszOverrideUnitName,
                                                       dfOverrideUnit);
                   });
}

ZEKErrorCode ZSRSetAttrValue(ZEKSpatialReferenceH hSRS, const char *pszNodePath,
                             const char *pszNewNodeValue)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetAttrValue", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetAttrValue", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->SetNode(pszNodePath, pszNewNodeValue); });
}

ZEKErrorCode ZSRSetAuthority(ZEKSpatialReferenceH hSRS, const char *pszTargetKey,
                             const char *pszAuthority, int nCode)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetAuthority", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetAuthority", ZEKERR_FAILURE,
                   [&]()
                   { return SRS(hSRS)->SetAuthority(pszTargetKey, pszAuthority, nCode); });
}

ZEKErrorCode ZSRSetAxes(ZEKSpatialReferenceH hSRS, const char *pszTargetKey,
                        const char *pszXAxisName,
                        ZEKAxisOrientation eXAxisOrientation,
                        const char *pszYAxisName,
                        ZEKAxisOrientation eYAxisOrientation)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetAxes", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetAxes", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetAxes(pszTargetKey, pszXAxisName,
                                                 eXAxisOrientation, pszYAxisName,
                                                 eYAxisOrientation);
                   });
}

ZEKErrorCode ZSRSetAngularUnits(ZEKSpatialReferenceH hSRS, const char *pszUnits,
                                double dfInRadians)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetAngularUnits", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetAngularUnits", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->SetAngularUnits(pszUnits, dfInRadians); });
}

ZEKErrorCode ZSRSetLinearUnits(ZEKSpatialReferenceH hSRS, const char *pszUnits,
                               double dfInMeters)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetLinearUnits", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetLinearUnits", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetTargetLinearUnits(nullptr, pszUnits,
                                                              dfInMeters);
                   });
}

ZEKErrorCode ZSRSetTargetLinearUnits(ZEKSpatialReferenceH hSRS,
                                     const char *pszTargetKey,
                                     const char *pszUnits, double dfInMeters)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetTargetLinearUnits", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetTargetLinearUnits", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetTargetLinearUnits(pszTargetKey, pszUnits,
                                                              dfInMeters);
                   });
}

ZEKErrorCode ZSRSetLinearUnitsAndUpdateParameters(ZEKSpatialReferenceH hSRS,
                                                  const char *pszUnits,
                                                  double dfInMeters)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetLinearUnitsAndUpdateParameters", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetLinearUnitsAndUpdateParameters", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetLinearUnitsAndUpdateParameters(
                           pszUnits, dfInMeters);
                   });
}

ZEKErrorCode ZSRSetProjCS(ZEKSpatialReferenceH hSRS, const char *pszName)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetProjCS", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetProjCS", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->SetProjCS(pszName); });
}

ZEKErrorCode ZSRSetProjection(ZEKSpatialReferenceH hSRS, const char *pszProjection)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetProjection", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetProjection", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->SetProjection(pszProjection); });
}

ZEKErrorCode ZSRSetProjParm(ZEKSpatialReferenceH hSRS, const char *pszParmName,
                            double dfValue)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetProjParm", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetProjParm", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->SetProjParm(pszParmName, dfValue); });
}

ZEKErrorCode ZSRSetNormProjParm(ZEKSpatialReferenceH hSRS, const char *pszParmName,
                                double dfValue)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetNormProjParm", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetNormProjParm", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->SetNormProjParm(pszParmName, dfValue); });
}

ZEKSpatialReferenceH ZSRConvertToOtherProjection(ZEKSpatialReferenceH hSRS,
                                                 const char *pszTargetProjection,
                                                 const char *const *papszOptions)
{
    VALIDATE_POINTER1(hSRS, "ZSRConvertToOtherProjection", nullptr);
    return ZSRCall("ZSRConvertToOtherProjection",
                   static_cast<ZEKSpatialReferenceH>(nullptr),
                   [&]()
                   {
                       return ZEKSpatialReference::ToHandle(
                           SRS(hSRS)->convertToOtherProjection(pszTargetProjection,
                                                               papszOptions));
                   });
}

/* ------------------------------------------------------------------------ */
/*      Projection builders                                                 */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZSRSetACEA(ZEKSpatialReferenceH hSRS, double dfStdP1,
                        double dfStdP2, double dfCenterLat, double dfCenterLong,
                        double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetACEA", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetACEA", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetACEA(dfStdP1, dfStdP2, dfCenterLat,
                                                 dfCenterLong, dfFalseEasting,
                                                 dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetAE(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                      double dfCenterLong, double dfFalseEasting,
                      double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetAE", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetAE", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetAE(dfCenterLat, dfCenterLong,
                                               dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetBonne(ZEKSpatialReferenceH hSRS, double dfStdP1,
                         double dfCentralMeridian, double dfFalseEasting,
                         double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetBonne", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetBonne", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetBonne(dfStdP1, dfCentralMeridian,
                                                  dfFalseEasting,
                                                  dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetCEA(ZEKSpatialReferenceH hSRS, double dfStdP1,
                       double dfCentralMeridian, double dfFalseEasting,
                       double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetCEA", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetCEA", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetCEA(dfStdP1, dfCentralMeridian,
                                                dfFalseEasting,
                                                dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetCS(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                      double dfCenterLong, double dfFalseEasting,
                      double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetCS", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetCS", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetCS(dfCenterLat, dfCenterLong,
                                               dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetEC(ZEKSpatialReferenceH hSRS, double dfStdP1, double dfStdP2,
                      double dfCenterLat, double dfCenterLong,
                      double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetEC", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetEC", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetEC(dfStdP1, dfStdP2, dfCenterLat,
                                               dfCenterLong, dfFalseEasting,
                                               dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetEckert(ZEKSpatialReferenceH hSRS, int nVariation,
                          double dfCentralMeridian, double dfFalseEasting,
                          double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetEckert", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetEckert", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetEckert(
                           nVariation, dfCentralMeridian, dfFalseEasting,
                           dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetEckertIV(ZEKSpatialReferenceH hSRS, double dfCentralMeridian,
                            double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetEckertIV", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetEckertIV", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetEckertIV(
                           dfCentralMeridian, dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetEckertVI(ZEKSpatialReferenceH hSRS, double dfCentralMeridian,
                            double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetEckertVI", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetEckertVI", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetEckertVI(
                           dfCentralMeridian, dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetEquirectangular(ZEKSpatialReferenceH hSRS,
                                   double dfCenterLat, double dfCenterLong,
                                   double dfFalseEasting,
                                   double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetEquirectangular", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetEquirectangular", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetEquirectangular(
                           dfCenterLat, dfCenterLong, dfFalseEasting,
                           dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetEquirectangular2(ZEKSpatialReferenceH hSRS,
                                    double dfCenterLat, double dfCenterLong,
                                    double dfPseudoStdParallel1,
                                    double dfFalseEasting,
                                    double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetEquirectangular2", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetEquirectangular2", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetEquirectangular2(
                           dfCenterLat, dfCenterLong, dfPseudoStdParallel1,
                           dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetGEOS(ZEKSpatialReferenceH hSRS, double dfCentralMeridian,
                        double dfSatelliteHeight, double dfFalseEasting,
                        double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetGEOS", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetGEOS", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetGEOS(
                           dfCentralMeridian, dfSatelliteHeight, dfFalseEasting,
                           dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetGH(ZEKSpatialReferenceH hSRS, double dfCentralMeridian,
                      double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetGH", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetGH", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetGH(dfCentralMeridian,
                                               dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetGS(ZEKSpatialReferenceH hSRS, double dfCentralMeridian,
                      double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetGS", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetGS", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetGS(dfCentralMeridian,
                                               dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetGaussSchreiberTMercator(ZEKSpatialReferenceH hSRS,
                                           double dfCenterLat,
                                           double dfCenterLong, double dfScale,
                                           double dfFalseEasting,
                                           double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetGaussSchreiberTMercator", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetGaussSchreiberTMercator", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetGaussSchreiberTMercator(
                           dfCenterLat, dfCenterLong, dfScale, dfFalseEasting,
                           dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetGnomonic(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                            double dfCenterLong, double dfFalseEasting,
                            double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetGnomonic", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetGnomonic", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetGnomonic(dfCenterLat, dfCenterLong,
                                                     dfFalseEasting,
                                                     dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetHOM(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                       double dfCenterLong, double dfAzimuth,
                       double dfRectToSkew, double dfScale,
                       double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetHOM", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetHOM", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetHOM(
                           dfCenterLat, dfCenterLong, dfAzimuth, dfRectToSkew,
                           dfScale, dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetHOMAC(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                         double dfCenterLong, double dfAzimuth,
                         double dfRectToSkew, double dfScale,
                         double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetHOMAC", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetHOMAC", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetHOMAC(
                           dfCenterLat, dfCenterLong, dfAzimuth, dfRectToSkew,
                           dfScale, dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetHOM2PNO(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                           double dfLat1, double dfLong1, double dfLat2,
                           double dfLong2, double dfScale,
                           double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetHOM2PNO", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetHOM2PNO", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetHOM2PNO(
                           dfCenterLat, dfLat1, dfLong1, dfLat2, dfLong2,
                           dfScale, dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetIGH(ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetIGH", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetIGH", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->SetIGH(); });
}

ZEKErrorCode ZSRSetIWMPolyconic(ZEKSpatialReferenceH hSRS, double dfLat1,
                                double dfLat2, double dfCenterLong,
                                double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetIWMPolyconic", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetIWMPolyconic", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetIWMPolyconic(
                           dfLat1, dfLat2, dfCenterLong, dfFalseEasting,
                           dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetKrovak(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                          double dfCenterLong, double dfAzimuth,
                          double dfPseudoStdParallelLat, double dfScale,
                          double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetKrovak", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetKrovak", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetKrovak(
                           dfCenterLat, dfCenterLong, dfAzimuth,
                           dfPseudoStdParallelLat, dfScale, dfFalseEasting,
                           dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetLAEA(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                        double dfCenterLong, double dfFalseEasting,
                        double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetLAEA", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetLAEA", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetLAEA(dfCenterLat, dfCenterLong,
                                                 dfFalseEasting,
                                                 dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetLCC(ZEKSpatialReferenceH hSRS, double dfStdP1,
                       double dfStdP2, double dfCenterLat, double dfCenterLong,
                       double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetLCC", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetLCC", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetLCC(dfStdP1, dfStdP2, dfCenterLat,
                                                dfCenterLong, dfFalseEasting,
                                                dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetLCC1SP(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                          double dfCenterLong, double dfScale,
                          double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetLCC1SP", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetLCC1SP", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetLCC1SP(dfCenterLat, dfCenterLong,
                                                   dfScale, dfFalseEasting,
                                                   dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetLCCB(ZEKSpatialReferenceH hSRS, double dfStdP1,
                        double dfStdP2, double dfCenterLat, double dfCenterLong,
                        double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetLCCB", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetLCCB", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetLCCB(dfStdP1, dfStdP2, dfCenterLat,
                                                 dfCenterLong, dfFalseEasting,
                                                 dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetMC(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                      double dfCenterLong, double dfFalseEasting,
                      double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetMC", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetMC", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetMC(dfCenterLat, dfCenterLong,
                                               dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetMercator(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                            double dfCenterLong, double dfScale,
                            double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetMercator", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetMercator", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetMercator(dfCenterLat, dfCenterLong,
                                                     dfScale, dfFalseEasting,
                                                     dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetMercator2SP(ZEKSpatialReferenceH hSRS, double dfStdP1,
                               double dfCenterLat, double dfCenterLong,
                               double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetMercator2SP", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetMercator2SP", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetMercator2SP(
                           dfStdP1, dfCenterLat, dfCenterLong, dfFalseEasting,
                           dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetMollweide(ZEKSpatialReferenceH hSRS,
                             double dfCentralMeridian, double dfFalseEasting,
                             double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetMollweide", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetMollweide", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetMollweide(
                           dfCentralMeridian, dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetNZMG(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                        double dfCenterLong, double dfFalseEasting,
                        double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetNZMG", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetNZMG", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetNZMG(dfCenterLat, dfCenterLong,
                                                 dfFalseEasting,
                                                 dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetOS(ZEKSpatialReferenceH hSRS, double dfOriginLat,
                      double dfCMeridian, double dfScale, double dfFalseEasting,
                      double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetOS", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetOS", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetOS(dfOriginLat, dfCMeridian,
                                               dfScale, dfFalseEasting,
                                               dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetOrthographic(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                                double dfCenterLong, double dfFalseEasting,
                                double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetOrthographic", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetOrthographic", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetOrthographic(
                           dfCenterLat, dfCenterLong, dfFalseEasting,
                           dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetPS(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                      double dfCenterLong, double dfScale,
                      double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetPS", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetPS", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetPS(dfCenterLat, dfCenterLong,
                                               dfScale, dfFalseEasting,
                                               dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetPolyconic(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                             double dfCenterLong, double dfFalseEasting,
                             double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetPolyconic", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetPolyconic", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetPolyconic(dfCenterLat, dfCenterLong,
                                                      dfFalseEasting,
                                                      dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetQSC(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                       double dfCenterLong)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetQSC", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetQSC", ZEKERR_FAILURE,
                   [&]()
                   { return SRS(hSRS)->SetQSC(dfCenterLat, dfCenterLong); });
}

ZEKErrorCode ZSRSetRobinson(ZEKSpatialReferenceH hSRS, double dfCenterLong,
                            double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetRobinson", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetRobinson", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetRobinson(
                           dfCenterLong, dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetSCH(ZEKSpatialReferenceH hSRS, double dfPegLat,
                       double dfPegLong, double dfPegHeading, double dfPegHgt)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetSCH", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetSCH", ZEKERR_FAILURE,
                   [&]() {
                       return SRS(hSRS)->SetSCH(dfPegLat, dfPegLong,
                                                dfPegHeading, dfPegHgt);
                   });
}

ZEKErrorCode ZSRSetSOC(ZEKSpatialReferenceH hSRS, double dfLatitudeOfOrigin,
                       double dfCentralMeridian, double dfFalseEasting,
                       double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetSOC", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetSOC", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetSOC(
                           dfLatitudeOfOrigin, dfCentralMeridian,
                           dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetSinusoidal(ZEKSpatialReferenceH hSRS, double dfCenterLong,
                              double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetSinusoidal", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetSinusoidal", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetSinusoidal(
                           dfCenterLong, dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetStereographic(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                                 double dfCenterLong, double dfScale,
                                 double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetStereographic", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetStereographic", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetStereographic(
                           dfCenterLat, dfCenterLong, dfScale, dfFalseEasting,
                           dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetTM(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                      double dfCenterLong, double dfScale,
                      double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetTM", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetTM", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetTM(dfCenterLat, dfCenterLong,
                                               dfScale, dfFalseEasting,
                                               dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetTMG(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                       double dfCenterLong, double dfFalseEasting,
                       double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetTMG", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetTMG", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetTMG(dfCenterLat, dfCenterLong,
                                                dfFalseEasting,
                                                dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetTMSO(ZEKSpatialReferenceH hSRS, double dfCenterLat,
                        double dfCenterLong, double dfScale,
                        double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetTMSO", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetTMSO", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetTMSO(dfCenterLat, dfCenterLong,
                                                 dfScale, dfFalseEasting,
                                                 dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetTMVariant(ZEKSpatialReferenceH hSRS,
                             const char *pszVariantName, double dfCenterLat,
                             double dfCenterLong, double dfScale,
                             double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetTMVariant", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetTMVariant", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetTMVariant(
                           pszVariantName, dfCenterLat, dfCenterLong, dfScale,
                           dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetTPED(ZEKSpatialReferenceH hSRS, double dfLat1,
                        double dfLong1, double dfLat2, double dfLong2,
                        double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetTPED", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetTPED", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetTPED(dfLat1, dfLong1, dfLat2,
                                                 dfLong2, dfFalseEasting,
                                                 dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetUTM(ZEKSpatialReferenceH hSRS, int nZone, int bNorth)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetUTM", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetUTM", ZEKERR_FAILURE,
                   [&]() { return SRS(hSRS)->SetUTM(nZone, bNorth); });
}

ZEKErrorCode ZSRSetVDG(ZEKSpatialReferenceH hSRS, double dfCenterLong,
                       double dfFalseEasting, double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetVDG", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetVDG", ZEKERR_FAILURE,
                   [&]() {
                       return SRS(hSRS)->SetVDG(dfCenterLong, dfFalseEasting,
                                                dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetVerticalPerspective(
    ZEKSpatialReferenceH hSRS, double dfTopoOriginLat, double dfTopoOriginLon,
    double dfTopoOriginHeight, double dfViewPointHeight, double dfFalseEasting,
    double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetVerticalPerspective", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetVerticalPerspective", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetVerticalPerspective(
                           dfTopoOriginLat, dfTopoOriginLon, dfTopoOriginHeight,
                           dfViewPointHeight, dfFalseEasting, dfFalseNorthing);
                   });
}

ZEKErrorCode ZSRSetWagner(ZEKSpatialReferenceH hSRS, int nVariation,
                          double dfCenterLat, double dfFalseEasting,
                          double dfFalseNorthing)
{
    VALIDATE_POINTER1(hSRS, "ZSRSetWagner", ZEKERR_FAILURE);
    return ZSRCall("ZSRSetWagner", ZEKERR_FAILURE,
                   [&]()
                   {
                       return SRS(hSRS)->SetWagner(nVariation, dfCenterLat,
                                                   dfFalseEasting,
                                                   dfFalseNorthing);
                   });
}

/* ------------------------------------------------------------------------ */
/*      Functions without a handle                                          */
/* ------------------------------------------------------------------------ */

double ZSRCalcInvFlattening(double dfSemiMajor, double dfSemiMinor)
{
    if (std::fabs(dfSemiMajor - dfSemiMinor) < 1e-1)
        return 0.0;  // a sphere
    if (dfSemiMajor <= 0.0 || dfSemiMinor <= 0.0 || dfSemiMinor > dfSemiMajor)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "ZSRCalcInvFlattening(): Wrong input values");
        return 0.0;
    }
    return dfSemiMajor / (dfSemiMajor - dfSemiMinor);
}

ZSRCRSListEntry **ZSRGetCRSInfoListFromDatabase(
    const char *pszAuthName, const ZSRCRSListParameters * /* psParams */,
    int *pnOutResultCount)
{
    return ZSRCall(
        "ZSRGetCRSInfoListFromDatabase", static_cast<ZSRCRSListEntry **>(nullptr),
        [&]()
        {
            int nResultCount = 0;
            PROJ_CRS_INFO **pasList = proj_get_crs_info_list_from_database(
                ZSRGetThreadProjContext(), pszAuthName, nullptr, &nResultCount);
            if (pnOutResultCount)
                *pnOutResultCount = nResultCount;
            if (pasList == nullptr)
                return static_cast<ZSRCRSListEntry **>(nullptr);

            auto **papoRet = static_cast<ZSRCRSListEntry **>(
                QOXCalloc(static_cast<size_t>(nResultCount) + 1,
                          sizeof(ZSRCRSListEntry *)));
            const auto DupOrNull = [](const char *pszText)
            { return pszText ? QOXStrdup(pszText) : nullptr; };
            for (int i = 0; i < nResultCount; i++)
            {
                const PROJ_CRS_INFO *psInfo = pasList[i];
                auto *psEntry = static_cast<ZSRCRSListEntry *>(
                    QOXCalloc(1, sizeof(ZSRCRSListEntry)));
                psEntry->pszAuthName = DupOrNull(psInfo->auth_name);
                psEntry->pszCode = DupOrNull(psInfo->code);
                psEntry->pszName = DupOrNull(psInfo->name);
                psEntry->eKind = ZSRKindOfPROJType(psInfo->type);
                psEntry->bDeprecated = psInfo->deprecated;
                psEntry->bBboxValid = psInfo->bbox_valid;
                psEntry->dfWestLongitudeDeg = psInfo->west_lon_degree;
                psEntry->dfSouthLatitudeDeg = psInfo->south_lat_degree;
                psEntry->dfEastLongitudeDeg = psInfo->east_lon_degree;
                psEntry->dfNorthLatitudeDeg = psInfo->north_lat_degree;
                psEntry->pszAreaName = DupOrNull(psInfo->area_name);
                psEntry->pszProjectionMethod =
                    DupOrNull(psInfo->projection_method_name);
                papoRet[i] = psEntry;
            }
            papoRet[nResultCount] = nullptr;
            proj_crs_info_list_destroy(pasList);
            return papoRet;
        });
}

void ZSRDestroyCRSInfoList(ZSRCRSListEntry **papoList)
{
    if (papoList == nullptr)
        return;
    for (int i = 0; papoList[i] != nullptr; i++)
    {
        VUQFree(papoList[i]->pszAuthName);
        VUQFree(papoList[i]->pszCode);
        VUQFree(papoList[i]->pszName);
        VUQFree(papoList[i]->pszAreaName);
        VUQFree(papoList[i]->pszProjectionMethod);
        VUQFree(papoList[i]);
    }
    VUQFree(papoList);
}

void ZSRCleanup(void)
{
    ZSRCallVoid("ZSRCleanup",
                []()
                {
                    CSVDeaccess(nullptr);
                    ZSRCleanupWGS84SRS();
                    ZSRClearTransformationPool();
                    ZSRCleanupThreadProjContext();
                });
}
