/*
 * zekct_p.h: the PROJ-backed coordinate transformation and the private
 * record of its options. Not installed.
 */
#ifndef ZEKCT_P_H_INCLUDED
#define ZEKCT_P_H_INCLUDED

#include <proj.h>

#include <string>
#include <vector>

#include "zek_spatialref.h"
#include "zek_spatialref_p.h"

struct ZSR_PRIVATE_HIDDEN ZEKCoordinateTransformationOptions::Private
{
    bool bHasAreaOfInterest = false;
    double dfWestLongitudeDeg = 0.0;
    double dfSouthLatitudeDeg = 0.0;
    double dfEastLongitudeDeg = 0.0;
    double dfNorthLatitudeDeg = 0.0;

    std::string osCoordOperation{};
    bool bReverseCO = false;

    bool bAllowBallpark = true;
    double dfAccuracy = -1.0;

    bool bHasSourceCenterLong = false;
    double dfSourceCenterLong = 0.0;
    bool bHasTargetCenterLong = false;
    double dfTargetCenterLong = 0.0;

    bool bCheckWithInvertProj = false;

    Private();
};

/** The operation text PROJ gets for the operation (PROJ 5 dialect, with the
 * approximate transverse Mercator when configured), made into a
 * transformation object; null when PROJ cannot write or read it. */
PJ *ZEKInstantiateOperation(PJ_CONTEXT *ctx, const PJ *op,
                            std::string *posProjString);

/**
 * The library's coordinate transformation: a PROJ operation chosen between
 * the two CRSs (or given by the options), the axis-order and longitude
 * wrapping rules of both references, and a Web Mercator shortcut.
 */
class ZEKProjCT final : public ZEKCoordinateTransformation
{
  public:
    enum class Selection
    {
        PROJ = 0,
        BEST_ACCURACY = 1,
        FIRST_MATCHING = 2
    };

    /** One operation of the candidate modes, with its area of use turned
     * into a box in source CRS coordinates. */
    struct Candidate
    {
        double minx = 0.0;
        double miny = 0.0;
        double maxx = 0.0;
        double maxy = 0.0;
        PJ *pj = nullptr;
        std::string osName{};
        std::string osProjString{};
        double accuracy = -1.0;

        Candidate() = default;
        Candidate(double minxIn, double minyIn, double maxxIn, double maxyIn,
                  PJ *pjIn, const std::string &osNameIn,
                  const std::string &osProjStringIn, double accuracyIn);
        Candidate(const Candidate &other);
        Candidate(Candidate &&other) noexcept;
        Candidate &operator=(const Candidate &other);
        Candidate &operator=(Candidate &&other) noexcept;
        ~Candidate();
    };

    ZEKProjCT();
    ZEKProjCT(const ZEKProjCT &other);
    ZEKProjCT &operator=(const ZEKProjCT &) = delete;
    ~ZEKProjCT() override;

    /** Non-zero on success; a failure has been reported. */
    int Initialize(const ZEKSpatialReference *poSource, const char *pszSrcSRS,
                   const ZEKSpatialReference *poTarget, const char *pszTargetSRS,
                   const ZEKCoordinateTransformationOptions &options);

    const ZEKSpatialReference *GetSourceCS() const override
    {
        return m_poSRSSource;
    }
    const ZEKSpatialReference *GetTargetCS() const override
    {
        return m_poSRSTarget;
    }
    bool GetEmitErrors() const override
    {
        return m_bEmitErrors;
    }
    void SetEmitErrors(bool bEmitErrors) override
    {
        m_bEmitErrors = bEmitErrors;
    }

    using ZEKCoordinateTransformation::Transform;
    int Transform(int nCount, double *x, double *y, double *z, double *t,
                  int *pabSuccess) override;
    int TransformWithErrorCodes(int nCount, double *x, double *y, double *z,
                                double *t, int *panErrorCodes) override;

    /** 1 on success; the outputs hold positive infinity on failure. */
    int TransformBounds(double xmin, double ymin, double xmax, double ymax,
                        double *out_xmin, double *out_ymin, double *out_xmax,
                        double *out_ymax, int densify_pts) override;

    ZEKCoordinateTransformation *Clone() const override;
    ZEKCoordinateTransformation *GetInverse() const override;

    /** The text PROJ gets for the reference: its authority code when that
     * stands for it, else its PROJ string or WKT2. Freed with VUQFree. */
    static char *MakeCRSTextForProj(const ZEKSpatialReference *poSRS);

    /* Pool of idle transformations. */
    static ZEKProjCT *TakeFromPool(const ZEKSpatialReference *poSource,
                                   const char *pszSrcSRS,
                                   const ZEKSpatialReference *poTarget,
                                   const char *pszTargetSRS,
                                   const ZEKCoordinateTransformationOptions &options);
    static void ReturnToPool(ZEKProjCT *poCT);
    static std::string MakePoolKey(const ZEKSpatialReference *poSource,
                                   const char *pszSrcSRS,
                                   const ZEKSpatialReference *poTarget,
                                   const char *pszTargetSRS,
                                   const ZEKCoordinateTransformationOptions &options);

    /* Read-only views for the tests of the library. */
    static size_t GetPoolSize();
    Selection GetSelection() const
    {
        return m_eSelection;
    }
    const std::vector<Candidate> &GetCandidates() const
    {
        return m_oTransformations;
    }
    bool HasSingleOperation() const
    {
        return m_pj != nullptr;
    }
    bool UsesWebMercatorShortcut() const
    {
        return m_bWebMercatorToWGS84LongLat;
    }
    bool IsNoTransform() const
    {
        return m_bNoTransform;
    }
    int GetErrorCount() const
    {
        return m_nErrorCount;
    }

  private:
    ZEKSpatialReference *m_poSRSSource = nullptr;
    ZEKAxisOrientation m_eSourceFirstAxisOrient = ZAO_Other;
    bool m_bSourceLatLong = false;
    bool m_bSourceWrap = false;
    double m_dfSourceWrapLong = 0.0;
    bool m_bSourceIsDynamicCRS = false;
    double m_dfSourceCoordinateEpoch = 0.0;
    std::string m_osSrcSRS{};

    ZEKSpatialReference *m_poSRSTarget = nullptr;
    ZEKAxisOrientation m_eTargetFirstAxisOrient = ZAO_Other;
    bool m_bTargetLatLong = false;
    bool m_bTargetWrap = false;
    double m_dfTargetWrapLong = 0.0;
    bool m_bTargetIsDynamicCRS = false;
    double m_dfTargetCoordinateEpoch = 0.0;
    std::string m_osTargetSRS{};

    bool m_bWebMercatorToWGS84LongLat = false;

    int m_nErrorCount = 0;

    double m_dfThreshold = 0.0;

    PJ *m_pj = nullptr;
    bool m_bReversePj = false;

    bool m_bEmitErrors = true;

    bool m_bNoTransform = false;

    Selection m_eSelection = Selection::PROJ;

    std::vector<Candidate> m_oTransformations{};
    int m_iCurTransformation = -1;

    ZEKCoordinateTransformationOptions m_options{};

    void ComputeThreshold();
    void DetectWebMercatorToWGS84();
    bool CollectCandidates(const char *pszSrcSRS, const char *pszTargetSRS);
    PJ *AddCandidate(PJ *op, double west_lon, double south_lat,
                     double east_lon, double north_lat, PJ *pjGeogToSrc);
    PJ *SelectCandidate(int nCount, const double *x, const double *y,
                        const double *z, const double *t, double dfDefaultTime);
    void ApplyWebMercatorShortcut(int nCount, double *x, double *y,
                                  int *panErrorCodes);
    void ReportPointError(int nErrorCode);
    /** Where the target's north and south poles lie in source
     * coordinates, by the inverse transformation; false when there is
     * none. */
    bool FindPolesInSource(bool bOutputLongitudeFirst, double adfNorth[2],
                           double adfSouth[2]) const;

    /* What TransformBounds learns of the two references and of the poles
     * once: making the inverse transformation costs more than transforming
     * a densified box. The poles are kept only once found, so that a
     * failing inverse still reports at every call. */
    struct BoundsFacts
    {
        bool bKnown = false;
        bool bDegreeInput = false;
        bool bDegreeOutput = false;
        bool bInputLonFirst = false;
        bool bOutputLonFirst = false;
        bool bPolesKnown = false;
        bool bPolesCheckWithInvertProj = false;
        double adfNorthPole[2] = {0.0, 0.0};
        double adfSouthPole[2] = {0.0, 0.0};
    };
    BoundsFacts m_oBoundsFacts{};
};

/* Extremes of a transformed ring, where failed points are positive
 * infinity. */

/** The smallest value; positive infinity when every value is. */
double ZEKMinOfValid(const double *padfValues, int nCount);
/** The largest finite value; positive infinity when every value is
 * infinity. */
double ZEKMaxOfValid(const double *padfValues, int nCount);
/** Western and eastern extremes of a closed ring of longitudes that may
 * cross the antimeridian: -180 and 180 for a ring around the globe. */
double ZEKMinAcrossAntimeridian(const double *padfValues, int nCount);
double ZEKMaxAcrossAntimeridian(const double *padfValues, int nCount);

#endif /* ZEKCT_P_H_INCLUDED */
