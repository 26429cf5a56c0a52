/*
 * zek_spatialref_p.h: the private state of ZEKSpatialReference, shared by
 * the sources that implement its members. Not installed.
 */
#ifndef ZEK_SPATIALREF_P_H_INCLUDED
#define ZEK_SPATIALREF_P_H_INCLUDED

#include <proj.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zek_proj_p.h"
#include "zek_spatialref.h"

/** Radians per degree, as the text forms write it. Parsed from its text,
 * not written as a literal, so that the value is the same bit for bit as
 * the one read back from WKT. */
double ZSRDegreeToRadianFactor();

/* A nested class takes the visibility of its exported enclosing class:
 * the private state stays inside the library. */
#if defined(__GNUC__)
#define ZSR_PRIVATE_HIDDEN __attribute__((visibility("hidden")))
#else
#define ZSR_PRIVATE_HIDDEN
#endif

struct ZSR_PRIVATE_HIDDEN ZEKSpatialReference::Private
{
    /** Marks the object's node tree as edited. */
    struct Listener final : public ZEK_SRSNode::Listener
    {
        explicit Listener(Private *poObj) : m_poObj(poObj)
        {
        }
        void OnNodeChange(ZEK_SRSNode *) override;

        Private *m_poObj;
    };

    PJ *m_pj_crs = nullptr;
    PJ_TYPE m_pjType = PJ_TYPE_UNKNOWN;

    std::string m_osPrimeMeridianName{};
    std::string m_osAngularUnits{};
    std::string m_osLinearUnits{};
    std::string m_osAxisName[3]{};

    std::vector<std::string> m_wktImportWarnings{};
    std::vector<std::string> m_wktImportErrors{};
    std::string m_osAreaName{};
    /** Authority name and code of a bound CRS's source. */
    std::string m_osRootAuthority[2]{};

    bool m_bNodesChanged = false;
    bool m_bNodesWKT2 = false;
    ZEK_SRSNode *m_poRoot = nullptr;

    double m_dfFromGreenwich = 1.0;
    double m_dfToMeter = 1.0;
    double m_dfToDegrees = 1.0;
    double m_dfAngularUnitToRadian = 0.0;

    volatile int m_nRefCount = 1;
    int m_bNormInfoSet = FALSE;

    PJ *m_pj_geod_base_crs_temp = nullptr;
    PJ *m_pj_proj_crs_cs_temp = nullptr;

    bool m_pj_crs_modified_during_demote = false;
    PJ *m_pj_bound_crs_target = nullptr;
    PJ *m_pj_bound_crs_co = nullptr;
    PJ *m_pj_crs_backup = nullptr;
    ZEK_SRSNode *m_poRootBackup = nullptr;

    bool m_bMorphToESRI = false;
    bool m_bHasCenterLong = false;

    std::shared_ptr<Listener> m_poListener{};

    std::mutex m_mutex{};

    ZSRAxisMappingStrategy m_axisMappingStrategy = ZAMS_AUTHORITY_COMPLIANT;
    std::vector<int> m_axisMapping{1, 2, 3};

    double m_coordinateEpoch = 0.0;

    Private();
    ~Private();
    Private(const Private &) = delete;
    Private &operator=(const Private &) = delete;

    /** Empties the content; keeps strategy, mapping, count and listener. */
    void Reset();
    /** Takes the object over as the new CRS and drops the node tree. */
    void SetCrsObject(PJ *pj_crsIn, bool bRefreshAxisMapping = true);
    /** Parses an edited node tree back into the CRS. */
    void SyncCrsFromNodes();
    void BuildNodesFromCrs();
    void DropNodes();
    /** Takes the root over and listens to it. */
    void AttachRoot(ZEK_SRSNode *poRoot);

    /** Makes a bound CRS look like its source CRS until RewrapBoundCrs. */
    void UnwrapBoundCrs();
    void RewrapBoundCrs();
    bool IsUnwrapped() const
    {
        return m_pj_crs_backup != nullptr;
    }

    /** Null when the node name designates the CRS itself. */
    const char *ResolveTargetKey(const char *pszTargetKey);
    void UpdateAxisMapping();

    /** Owned by the state. */
    PJ *GeodeticBaseForBuild();
    /** Owned by the state. */
    PJ *ProjectedCsForBuild();
    /** Replaces the projection by the conversion (taken over). */
    ZEKErrorCode ReplaceConversion(PJ *conv);
    void SetEsriFlavour(bool bFlag);
    const char *ProjectedCrsName();
    void MarkNodesChanged()
    {
        m_bNodesChanged = true;
    }

    /** Attaches a PROJ object possibly made in another thread to the
     * calling thread's context. */
    static void AttachToThreadContext(PJ *pj);
};

/** Unwraps a bound CRS for the life of a scope, unless the object is
 * already unwrapped by an enclosing operation. */
class ZSRBoundCrsUnwrapper
{
  public:
    explicit ZSRBoundCrsUnwrapper(ZEKSpatialReference::Private *poPriv)
        : m_poPriv(poPriv->IsUnwrapped() ? nullptr : poPriv)
    {
        if (m_poPriv)
            m_poPriv->UnwrapBoundCrs();
    }
    ~ZSRBoundCrsUnwrapper()
    {
        Rewrap();
    }
    /** Rewraps before the end of the scope. */
    void Rewrap()
    {
        if (m_poPriv)
            m_poPriv->RewrapBoundCrs();
        m_poPriv = nullptr;
    }
    ZSRBoundCrsUnwrapper(const ZSRBoundCrsUnwrapper &) = delete;
    ZSRBoundCrsUnwrapper &operator=(const ZSRBoundCrsUnwrapper &) = delete;

  private:
    ZEKSpatialReference::Private *m_poPriv;
};

/** Silences the error handler for the life of a scope and then puts the
 * calling thread's last error back, for PROJ calls whose failure is an
 * expected answer (PROJ logs it as an error). */
class ZSRQuietErrorScope
{
  public:
    ZSRQuietErrorScope();
    ~ZSRQuietErrorScope();
    ZSRQuietErrorScope(const ZSRQuietErrorScope &) = delete;
    ZSRQuietErrorScope &operator=(const ZSRQuietErrorScope &) = delete;

  private:
    int m_nLastErrorNo;
    int m_eLastErrorType;
    std::string m_osLastErrorMsg;
};

/** Owning holder of a PROJ object. */
using ZSRUniquePJ = std::unique_ptr<PJ, ZSRPJDeleter>;

/** The source CRS of a bound CRS, else the object itself; takes ownership
 * of pj, the caller destroys the result. */
PJ *ZSRSourceIfBound(PJ_CONTEXT *ctx, PJ *pj);

/** Sub-CRS of a compound CRS, replaced by its source when bound, or null
 * (without reporting); the caller destroys it. */
PJ *ZSRGetSubCrs(PJ_CONTEXT *ctx, const PJ *compound, int iIndex);

/** Number of axes of a CRS's coordinate system; 0 when it has none. */
int ZSRGetCsAxisCount(PJ_CONTEXT *ctx, const PJ *crs);

/** Coordinate system of a single CRS, or null (without reporting) for a
 * compound CRS or an object without one; the caller destroys it. */
PJ *ZSRGetCoordinateSystem(PJ_CONTEXT *ctx, const PJ *crs);

/** True when the coordinate system's first two axes point north and east
 * (or are a northing/easting pair pointing the same way). */
bool ZSRAxesAreNorthEast(PJ_CONTEXT *ctx, const PJ *cs);

/** New CRS bound to WGS 84 through a transformation found in the PROJ
 * database, or null. With bIdentifiedOnly, a CRS without identifier is not
 * bound; with bBindHorizontal, the horizontal part of a compound CRS is
 * bound too (its vertical part always is). */
PJ *ZSRAddTOWGS84Augmentation(PJ_CONTEXT *ctx, const PJ *crs,
                              bool bIdentifiedOnly, bool bBindHorizontal);

/** Releases the process-wide WGS 84 reference and its mutex; for the
 * library's clean-up. */
void ZSRCleanupWGS84SRS();

/** Text of a number written into a node: "%.16g", or "%.15g" when the
 * 16-digit form ends in a binary rounding tail ("999999", "000001"), with
 * '.' as the decimal mark. */
std::string ZSRNodeNumberText(double dfValue);

#endif /* ZEK_SPATIALREF_P_H_INCLUDED */
