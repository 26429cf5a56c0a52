/*
 * zekspatialreference.cpp: the spatial reference object: its private state,
 * the rules that keep the PROJ CRS and the node tree in step, bound-CRS
 * unwrapping, the data-axis mapping, reference counting, copying and the
 * shared WGS 84 reference.
 */
#include "zek_spatialref_p.h"

#include <proj_experimental.h>

#include <cstring>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"

double ZSRDegreeToRadianFactor()
{
    static const double dfFactor = QOXAtof("0.0174532925199433");
    return dfFactor;
}

namespace
{

/* Read once per process: later changes of the option have no effect. */
ZSRAxisMappingStrategy ZSRGetDefaultAxisMappingStrategy()
{
    static const ZSRAxisMappingStrategy eStrategy = []()
    {
        const char *pszValue =
            QOXGetConfigOption("ZSR_DEFAULT_AXIS_MAPPING_STRATEGY", nullptr);
        if (pszValue == nullptr || EQUAL(pszValue, "AUTHORITY_COMPLIANT"))
            return ZAMS_AUTHORITY_COMPLIANT;
        if (EQUAL(pszValue, "TRADITIONAL_GIS_ORDER"))
            return ZAMS_TRADITIONAL_GIS_ORDER;
        QOXError(QE_Failure, QOXE_Generic,
                 "Illegal value for ZSR_DEFAULT_AXIS_MAPPING_STRATEGY = %s",
                 pszValue);
        return ZAMS_AUTHORITY_COMPLIANT;
    }();
    return eStrategy;
}

void ZSRDestroyPJInThread(PJ *&pj)
{
    if (pj)
    {
        ZEKSpatialReference::Private::AttachToThreadContext(pj);
        proj_destroy(pj);
        pj = nullptr;
    }
}

/* The shared WGS 84 reference, built on first use. */
QOXMutex *ghZSRWGS84Mutex = nullptr;
ZEKSpatialReference *gpoZSRWGS84 = nullptr;

constexpr const char *ZSR_WGS84_WKT =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
    "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],"
    "AUTHORITY[\"EPSG\",\"4326\"]]";

}  // namespace

ZSRQuietErrorScope::ZSRQuietErrorScope()
    : m_nLastErrorNo(QOXGetLastErrorNo()),
      m_eLastErrorType(QOXGetLastErrorType()),
      m_osLastErrorMsg(QOXGetLastErrorMsg() ? QOXGetLastErrorMsg() : "")
{
    QOXPushErrorHandler(QOXQuietErrorHandler);
}

ZSRQuietErrorScope::~ZSRQuietErrorScope()
{
    QOXPopErrorHandler();
    QOXErrorSetState(static_cast<QOXErr>(m_eLastErrorType), m_nLastErrorNo,
                     m_osLastErrorMsg.c_str());
}

/* ------------------------------------------------------------------------ */
/*      Private state                                                       */
/* ------------------------------------------------------------------------ */

void ZEKSpatialReference::Private::Listener::OnNodeChange(ZEK_SRSNode *)
{
    m_poObj->MarkNodesChanged();
}

ZEKSpatialReference::Private::Private()
    : m_poListener(std::make_shared<Listener>(this)),
      m_axisMappingStrategy(ZSRGetDefaultAxisMappingStrategy())
{
}

ZEKSpatialReference::Private::~Private()
{
    ZSRDestroyPJInThread(m_pj_crs);
    ZSRDestroyPJInThread(m_pj_geod_base_crs_temp);
    ZSRDestroyPJInThread(m_pj_proj_crs_cs_temp);
    ZSRDestroyPJInThread(m_pj_bound_crs_target);
    ZSRDestroyPJInThread(m_pj_bound_crs_co);
    ZSRDestroyPJInThread(m_pj_crs_backup);
    delete m_poRoot;
    delete m_poRootBackup;
}

void ZEKSpatialReference::Private::AttachToThreadContext(PJ *pj)
{
    if (pj)
        proj_assign_context(pj, ZSRGetThreadProjContext());
}

void ZEKSpatialReference::Private::Reset()
{
    ZSRDestroyPJInThread(m_pj_crs);
    delete m_poRoot;
    m_poRoot = nullptr;
    m_bNodesChanged = false;
    m_wktImportWarnings.clear();
    m_wktImportErrors.clear();
    m_pj_crs_modified_during_demote = false;
    m_pjType = PJ_TYPE_UNKNOWN;
    m_osPrimeMeridianName.clear();
    m_osAngularUnits.clear();
    m_osLinearUnits.clear();
    m_bNormInfoSet = FALSE;
    m_dfAngularUnitToRadian = 0.0;
    m_bMorphToESRI = false;
    m_bHasCenterLong = false;
    m_coordinateEpoch = 0.0;
    m_dfFromGreenwich = 1.0;
    m_dfToMeter = 1.0;
    m_dfToDegrees = 1.0;
}

void ZEKSpatialReference::Private::SetCrsObject(PJ *pj_crsIn,
                                                bool bRefreshAxisMapping)
{
    if (pj_crsIn != m_pj_crs)
        ZSRDestroyPJInThread(m_pj_crs);
    m_pj_crs = pj_crsIn;
    m_pjType = m_pj_crs ? proj_get_type(m_pj_crs) : PJ_TYPE_UNKNOWN;
    // The cached unit and prime meridian answers describe the CRS just
    // replaced: a builder that turns a geographic CRS projected must not
    // leave "unknown" as its linear unit.
    m_osPrimeMeridianName.clear();
    m_osAngularUnits.clear();
    m_osLinearUnits.clear();
    m_bNormInfoSet = FALSE;
    m_dfAngularUnitToRadian = 0.0;
    m_dfFromGreenwich = 1.0;
    m_dfToMeter = 1.0;
    m_dfToDegrees = 1.0;
    if (m_pj_crs_backup)
        m_pj_crs_modified_during_demote = true;
    DropNodes();
    if (bRefreshAxisMapping)
        UpdateAxisMapping();
}

void ZEKSpatialReference::Private::DropNodes()
{
    delete m_poRoot;
    m_poRoot = nullptr;
    m_bNodesChanged = false;
}

void ZEKSpatialReference::Private::AttachRoot(ZEK_SRSNode *poRoot)
{
    if (poRoot != m_poRoot)
        delete m_poRoot;
    m_poRoot = poRoot;
    if (m_poRoot)
        m_poRoot->RegisterListener(m_poListener);
    m_bNodesChanged = true;
}

void ZEKSpatialReference::Private::SyncCrsFromNodes()
{
    if (!m_bNodesChanged || m_poRoot == nullptr)
        return;

    char *pszWKT = nullptr;
    m_poRoot->exportToWkt(&pszWKT);

    // The tree survives the re-parse: callers may hold pointers into it.
    ZEK_SRSNode *poKeptRoot = m_poRoot;
    m_poRoot = nullptr;
    const double dfEpoch = m_coordinateEpoch;
    Reset();
    m_coordinateEpoch = dfEpoch;

    m_bHasCenterLong = strstr(pszWKT, "CENTER_LONG") != nullptr;

    const char *const apszOptions[] = {"STRICT=NO", nullptr};
    PROJ_STRING_LIST warnings = nullptr;
    PROJ_STRING_LIST errors = nullptr;
    PJ *pj = proj_create_from_wkt(ZSRGetThreadProjContext(), pszWKT,
                                  apszOptions, &warnings, &errors);
    SetCrsObject(pj, true);

    for (auto iter = warnings; iter && *iter; ++iter)
        m_wktImportWarnings.push_back(*iter);
    for (auto iter = errors; iter && *iter; ++iter)
        m_wktImportErrors.push_back(*iter);
    proj_string_list_destroy(warnings);
    proj_string_list_destroy(errors);
    VUQFree(pszWKT);

    m_poRoot = poKeptRoot;
    m_bNodesChanged = false;
}

void ZEKSpatialReference::Private::BuildNodesFromCrs()
{
    if (m_pj_crs == nullptr)
        return;

    QOXStringList aosOptions;
    if (!m_bMorphToESRI)
    {
        aosOptions.SetNameValue("OUTPUT_AXIS", "YES");
        aosOptions.SetNameValue("MULTILINE", "NO");
    }
    aosOptions.SetNameValue("STRICT", "NO");

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    const char *pszWKT;
    {
        // Failing to write WKT1 is expected for some CRSs: keep it from
        // the caller's error state.
        ZSRQuietErrorScope oQuiet;
        pszWKT = proj_as_wkt(ctx, m_pj_crs,
                             m_bMorphToESRI ? PJ_WKT1_ESRI : PJ_WKT1_GDAL,
                             aosOptions.List());
    }
    m_bNodesWKT2 = false;
    if (pszWKT == nullptr)
    {
        if (m_bMorphToESRI)
            return;
        pszWKT = proj_as_wkt(ctx, m_pj_crs, PJ_WKT2_2019, aosOptions.List());
        m_bNodesWKT2 = true;
        if (pszWKT == nullptr)
            return;
    }

    auto *poRoot = new ZEK_SRSNode();
    AttachRoot(poRoot);
    poRoot->importFromWkt(&pszWKT);
    m_bNodesChanged = false;
}

void ZEKSpatialReference::Private::UnwrapBoundCrs()
{
    m_pj_crs_modified_during_demote = false;
    if (m_pjType != PJ_TYPE_BOUND_CRS || m_pj_crs == nullptr)
        return;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    AttachToThreadContext(m_pj_crs);
    m_pj_bound_crs_target = proj_get_target_crs(ctx, m_pj_crs);
    m_pj_bound_crs_co = proj_crs_get_coordoperation(ctx, m_pj_crs);
    m_pj_crs_backup = m_pj_crs;
    m_poRootBackup = m_poRoot;
    m_poRoot = nullptr;
    m_pj_crs = proj_get_source_crs(ctx, m_pj_crs_backup);
    m_pjType = m_pj_crs ? proj_get_type(m_pj_crs) : PJ_TYPE_UNKNOWN;
}

void ZEKSpatialReference::Private::RewrapBoundCrs()
{
    if (m_pj_crs_backup)
    {
        if (m_pj_crs_modified_during_demote)
        {
            // The source was edited: keep the edit inside a new bound CRS
            // with the same target and transformation.
            delete m_poRootBackup;
            m_poRootBackup = nullptr;
            ZSRDestroyPJInThread(m_pj_crs_backup);
            PJ *pjBound = nullptr;
            if (m_pj_crs && m_pj_bound_crs_target && m_pj_bound_crs_co)
            {
                pjBound = proj_crs_create_bound_crs(ZSRGetThreadProjContext(),
                                                    m_pj_crs,
                                                    m_pj_bound_crs_target,
                                                    m_pj_bound_crs_co);
            }
            SetCrsObject(pjBound, false);
        }
        else
        {
            ZSRDestroyPJInThread(m_pj_crs);
            m_pj_crs = m_pj_crs_backup;
            m_pjType = proj_get_type(m_pj_crs);
            delete m_poRoot;
            m_poRoot = m_poRootBackup;
        }
    }
    m_poRootBackup = nullptr;
    m_pj_crs_backup = nullptr;
    ZSRDestroyPJInThread(m_pj_bound_crs_target);
    ZSRDestroyPJInThread(m_pj_bound_crs_co);
    m_pj_crs_modified_during_demote = false;
}

const char *ZEKSpatialReference::Private::ResolveTargetKey(const char *pszTargetKey)
{
    if (pszTargetKey == nullptr)
        return nullptr;

    ZSRBoundCrsUnwrapper oUnwrap(this);
    const bool bIsGeographic = m_pjType == PJ_TYPE_GEOGRAPHIC_2D_CRS ||
                               m_pjType == PJ_TYPE_GEOGRAPHIC_3D_CRS;
    if ((bIsGeographic && EQUAL(pszTargetKey, "GEOGCS")) ||
        (m_pjType == PJ_TYPE_GEOCENTRIC_CRS && EQUAL(pszTargetKey, "GEOCCS")) ||
        (m_pjType == PJ_TYPE_PROJECTED_CRS && EQUAL(pszTargetKey, "PROJCS")) ||
        (m_pjType == PJ_TYPE_VERTICAL_CRS && EQUAL(pszTargetKey, "VERT_CS")))
    {
        return nullptr;
    }
    return pszTargetKey;
}

bool ZSRAxesAreNorthEast(PJ_CONTEXT *ctx, const PJ *cs)
{
    const char *pszName0 = nullptr;
    const char *pszDir0 = nullptr;
    const char *pszName1 = nullptr;
    const char *pszDir1 = nullptr;
    proj_cs_get_axis_info(ctx, cs, 0, &pszName0, nullptr, &pszDir0, nullptr,
                          nullptr, nullptr, nullptr);
    proj_cs_get_axis_info(ctx, cs, 1, &pszName1, nullptr, &pszDir1, nullptr,
                          nullptr, nullptr, nullptr);
    if (pszDir0 == nullptr || pszDir1 == nullptr)
        return false;
    if (EQUAL(pszDir0, "north") && EQUAL(pszDir1, "east"))
        return true;
    // Polar CRSs whose two axes both point north or south are told apart by
    // their names.
    if (((EQUAL(pszDir0, "north") && EQUAL(pszDir1, "north")) ||
         (EQUAL(pszDir0, "south") && EQUAL(pszDir1, "south"))) &&
        pszName0 && STARTS_WITH_CI(pszName0, "northing") && pszName1 &&
        STARTS_WITH_CI(pszName1, "easting"))
        return true;
    return false;
}

PJ *ZSRGetCoordinateSystem(PJ_CONTEXT *ctx, const PJ *crs)
{
    if (crs == nullptr || proj_get_type(crs) == PJ_TYPE_COMPOUND_CRS)
        return nullptr;
    ZSRQuietErrorScope oQuiet;
    return proj_crs_get_coordinate_system(ctx, crs);
}

PJ *ZSRSourceIfBound(PJ_CONTEXT *ctx, PJ *pj)
{
    if (pj && proj_get_type(pj) == PJ_TYPE_BOUND_CRS)
    {
        PJ *pjSource = proj_get_source_crs(ctx, pj);
        proj_destroy(pj);
        return pjSource;
    }
    return pj;
}

PJ *ZSRGetSubCrs(PJ_CONTEXT *ctx, const PJ *compound, int iIndex)
{
    ZSRQuietErrorScope oQuiet;
    return ZSRSourceIfBound(ctx, proj_crs_get_sub_crs(ctx, compound, iIndex));
}

int ZSRGetCsAxisCount(PJ_CONTEXT *ctx, const PJ *crs)
{
    PJ *cs = ZSRGetCoordinateSystem(ctx, crs);
    if (cs == nullptr)
        return 0;
    const int nCount = proj_cs_get_axis_count(ctx, cs);
    proj_destroy(cs);
    return nCount > 0 ? nCount : 0;
}

void ZEKSpatialReference::Private::UpdateAxisMapping()
{
    if (m_pj_crs == nullptr || m_axisMappingStrategy == ZAMS_CUSTOM)
        return;

    ZSRBoundCrsUnwrapper oUnwrap(this);
    if (m_pj_crs == nullptr)
        return;
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();

    bool bSwap = false;
    int nAxisCount = 0;
    if (m_pjType == PJ_TYPE_VERTICAL_CRS)
    {
        nAxisCount = 1;
    }
    else
    {
        PJ *horizCRS = nullptr;
        if (m_pjType == PJ_TYPE_COMPOUND_CRS)
        {
            horizCRS = ZSRGetSubCrs(ctx, m_pj_crs, 0);
            PJ *vertCRS = ZSRGetSubCrs(ctx, m_pj_crs, 1);
            nAxisCount += ZSRGetCsAxisCount(ctx, vertCRS);
            proj_destroy(vertCRS);
        }
        else
        {
            horizCRS = proj_clone(ctx, m_pj_crs);
        }

        if (horizCRS)
        {
            PJ *cs = ZSRGetCoordinateSystem(ctx, horizCRS);
            if (cs)
            {
                const int nHorizCount = proj_cs_get_axis_count(ctx, cs);
                if (nHorizCount > 0)
                    nAxisCount += nHorizCount;
                if (nHorizCount >= 2)
                    bSwap = ZSRAxesAreNorthEast(ctx, cs);
                proj_destroy(cs);
            }
            proj_destroy(horizCRS);
        }
    }

    m_axisMapping.resize(nAxisCount);
    for (int i = 0; i < nAxisCount; i++)
        m_axisMapping[i] = i + 1;
    if (m_axisMappingStrategy == ZAMS_TRADITIONAL_GIS_ORDER && bSwap &&
        nAxisCount >= 2)
    {
        m_axisMapping[0] = 2;
        m_axisMapping[1] = 1;
    }
}

PJ *ZEKSpatialReference::Private::GeodeticBaseForBuild()
{
    if (m_pjType == PJ_TYPE_GEOGRAPHIC_2D_CRS ||
        m_pjType == PJ_TYPE_GEOGRAPHIC_3D_CRS)
        return m_pj_crs;

    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    ZSRDestroyPJInThread(m_pj_geod_base_crs_temp);
    if (m_pjType == PJ_TYPE_PROJECTED_CRS)
    {
        m_pj_geod_base_crs_temp = proj_crs_get_geodetic_crs(ctx, m_pj_crs);
    }
    else
    {
        PJ *cs = proj_create_ellipsoidal_2D_cs(ctx, PJ_ELLPS2D_LATITUDE_LONGITUDE,
                                               nullptr, 0.0);
        m_pj_geod_base_crs_temp = proj_create_geographic_crs(
            ctx, "WGS 84", "World Geodetic System 1984", "WGS 84", 6378137.0,
            298.257223563, "Greenwich", 0.0, "degree",
            ZSRDegreeToRadianFactor(), cs);
        proj_destroy(cs);
    }
    return m_pj_geod_base_crs_temp;
}

PJ *ZEKSpatialReference::Private::ProjectedCsForBuild()
{
    PJ_CONTEXT *ctx = ZSRGetThreadProjContext();
    ZSRDestroyPJInThread(m_pj_proj_crs_cs_temp);
    if (m_pjType == PJ_TYPE_PROJECTED_CRS)
        m_pj_proj_crs_cs_temp = proj_crs_get_coordinate_system(ctx, m_pj_crs);
    else
        m_pj_proj_crs_cs_temp = proj_create_cartesian_2D_cs(
            ctx, PJ_CART2D_EASTING_NORTHING, nullptr, 0.0);
    return m_pj_proj_crs_cs_temp;
}

const char *ZEKSpatialReference::Private::ProjectedCrsName()
{
    if (m_pjType == PJ_TYPE_PROJECTED_CRS && m_pj_crs)
    {
        const char *pszName = proj_get_name(m_pj_crs);
        if (pszName)
            return pszName;
    }
    return "unnamed";
}

ZEKErrorCode ZEKSpatialReference::Private::ReplaceConversion(PJ *conv)
{
    SyncCrsFromNodes();
    // A conversion or CRS that PROJ rejects leaves the reference as it was:
    // the caller learns that its definition was not taken.
    if (conv == nullptr)
        return ZEKERR_FAILURE;
    ZSRBoundCrsUnwrapper oUnwrap(this);

    PJ *pjGeodBase = GeodeticBaseForBuild();
    PJ *pjCS = ProjectedCsForBuild();
    PJ *pjProjected = proj_create_projected_crs(
        ZSRGetThreadProjContext(), ProjectedCrsName(), pjGeodBase, conv, pjCS);
    proj_destroy(conv);
    if (pjProjected == nullptr)
        return ZEKERR_FAILURE;
    SetCrsObject(pjProjected, true);
    oUnwrap.Rewrap();
    return ZEKERR_NONE;
}

void ZEKSpatialReference::Private::SetEsriFlavour(bool bFlag)
{
    DropNodes();
    m_bMorphToESRI = bFlag;
}

/* ------------------------------------------------------------------------ */
/*      Object                                                              */
/* ------------------------------------------------------------------------ */

ZEKSpatialReference::ZEKSpatialReference(const char *pszWKT)
    : d(new Private())
{
    if (pszWKT)
        importFromWkt(pszWKT);
}

ZEKSpatialReference::ZEKSpatialReference(const ZEKSpatialReference &oOther)
    : d(new Private())
{
    *this = oOther;
}

ZEKSpatialReference::~ZEKSpatialReference() = default;

ZEKSpatialReference &ZEKSpatialReference::operator=(const ZEKSpatialReference &oSource)
{
    if (&oSource == this)
        return *this;

    d->Reset();
    oSource.d->SyncCrsFromNodes();
    if (oSource.d->m_pj_crs)
        d->SetCrsObject(proj_clone(ZSRGetThreadProjContext(), oSource.d->m_pj_crs));

    if (oSource.d->m_axisMappingStrategy == ZAMS_TRADITIONAL_GIS_ORDER)
    {
        d->m_axisMappingStrategy = ZAMS_TRADITIONAL_GIS_ORDER;
        d->UpdateAxisMapping();
    }
    else if (oSource.d->m_axisMappingStrategy == ZAMS_CUSTOM &&
             oSource.d->m_axisMapping.size() >= 2)
    {
        d->m_axisMappingStrategy = ZAMS_CUSTOM;
        d->m_axisMapping = oSource.d->m_axisMapping;
    }
    d->m_coordinateEpoch = oSource.d->m_coordinateEpoch;
    return *this;
}

ZEKSpatialReference *ZEKSpatialReference::Clone() const
{
    auto *poNew = new ZEKSpatialReference();
    d->SyncCrsFromNodes();
    if (d->m_pj_crs)
        poNew->d->SetCrsObject(proj_clone(ZSRGetThreadProjContext(), d->m_pj_crs));
    if (d->m_bHasCenterLong && d->m_poRoot)
        poNew->d->AttachRoot(d->m_poRoot->Clone());
    poNew->d->m_axisMapping = d->m_axisMapping;
    poNew->d->m_axisMappingStrategy = d->m_axisMappingStrategy;
    poNew->d->m_coordinateEpoch = d->m_coordinateEpoch;
    return poNew;
}

void ZEKSpatialReference::Clear()
{
    d->Reset();
}

bool ZEKSpatialReference::IsEmpty() const
{
    d->SyncCrsFromNodes();
    return d->m_pj_crs == nullptr;
}

int ZEKSpatialReference::Reference()
{
    return QOXAtomicInc(&d->m_nRefCount);
}

namespace
{

/* Decrements the count atomically; the misuse check looks at the value the
 * decrement started from, so that it does not race with other threads. */
int ZSRDecrementRefCount(volatile int *pnRefCount)
{
    const int nNewCount = QOXAtomicDec(pnRefCount);
    if (nNewCount + 1 <= 0)
        QOXDebug("ZSR",
                 "Dereference() called on an object with refcount %d,"
                 "likely already destroyed!",
                 nNewCount + 1);
    return nNewCount;
}

}  // namespace

int ZEKSpatialReference::Dereference()
{
    return ZSRDecrementRefCount(&d->m_nRefCount);
}

void ZEKSpatialReference::Release()
{
    if (ZSRDecrementRefCount(&d->m_nRefCount) < 1)
        delete this;
}

int ZEKSpatialReference::GetReferenceCount() const
{
    return d->m_nRefCount;
}

void ZEKSpatialReference::DestroySpatialReference(ZEKSpatialReference *poSRS)
{
    delete poSRS;
}

ZEK_SRSNode *ZEKSpatialReference::GetRoot()
{
    if (d->m_poRoot == nullptr)
        d->BuildNodesFromCrs();
    return d->m_poRoot;
}

const ZEK_SRSNode *ZEKSpatialReference::GetRoot() const
{
    if (d->m_poRoot == nullptr)
        d->BuildNodesFromCrs();
    return d->m_poRoot;
}

ZSRAxisMappingStrategy ZEKSpatialReference::GetAxisMappingStrategy() const
{
    return d->m_axisMappingStrategy;
}

void ZEKSpatialReference::SetAxisMappingStrategy(ZSRAxisMappingStrategy eStrategy)
{
    d->m_axisMappingStrategy = eStrategy;
    d->UpdateAxisMapping();
}

const std::vector<int> &ZEKSpatialReference::GetDataAxisToSRSAxisMapping() const
{
    return d->m_axisMapping;
}

ZEKErrorCode ZEKSpatialReference::SetDataAxisToSRSAxisMapping(const std::vector<int> &mapping)
{
    if (mapping.size() < 2)
        return ZEKERR_FAILURE;
    d->m_axisMappingStrategy = ZAMS_CUSTOM;
    d->m_axisMapping = mapping;
    return ZEKERR_NONE;
}

double ZEKSpatialReference::GetCoordinateEpoch() const
{
    return d->m_coordinateEpoch;
}

void ZEKSpatialReference::SetCoordinateEpoch(double dfCoordinateEpoch)
{
    d->m_coordinateEpoch = dfCoordinateEpoch;
}

const ZEKSpatialReference *ZEKSpatialReference::GetWGS84SRS()
{
    QOXMutexHolder oHolder(&ghZSRWGS84Mutex, 1000.0, __FILE__, __LINE__);
    if (gpoZSRWGS84 == nullptr)
    {
        gpoZSRWGS84 = new ZEKSpatialReference(ZSR_WGS84_WKT);
        // Set once, under the mutex: callers share the object read-only.
        gpoZSRWGS84->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }
    return gpoZSRWGS84;
}

void ZSRCleanupWGS84SRS()
{
    if (ghZSRWGS84Mutex == nullptr)
        return;
    if (gpoZSRWGS84)
        gpoZSRWGS84->Release();
    gpoZSRWGS84 = nullptr;
    QOXDestroyMutex(ghZSRWGS84Mutex);
    ghZSRWGS84Mutex = nullptr;
}
