/*
 * zek_spatialref.h: the spatial reference (a coordinate reference system
 * held as a PROJ object) and the WKT node tree through which callers and
 * the vendor dialects see it.
 */
#ifndef ZEK_SPATIALREF_H_INCLUDED
#define ZEK_SPATIALREF_H_INCLUDED

#include "qox_port.h"
#include "zek_core.h"
#include "zek_srs_api.h"

#ifdef __cplusplus

#include <memory>
#include <string>
#include <vector>

/**
 * One node of a WKT tree: a keyword or a value, with ordered children.
 *
 * The reader only splits bracketed text into a tree; it gives no meaning to
 * keywords. A node tells its listener (the spatial reference that built the
 * tree) when it is edited, so that the edit is parsed back into the CRS.
 */
class QOX_DLL ZEK_SRSNode
{
  public:
    /** Told about every edit of a tree it is registered on. */
    class QOX_DLL Listener
    {
      public:
        virtual ~Listener();
        /** The node whose value or children changed. */
        virtual void OnNodeChange(ZEK_SRSNode *poNode) = 0;
    };

    /** A node with a copy of the value (null gives ""), no children. */
    explicit ZEK_SRSNode(const char *pszValue = nullptr);
    /** Deletes the whole subtree. */
    ~ZEK_SRSNode();

    ZEK_SRSNode(const ZEK_SRSNode &) = delete;
    ZEK_SRSNode &operator=(const ZEK_SRSNode &) = delete;

    /** Owned by the node, valid until the value changes. */
    const char *GetValue() const
    {
        return m_osValue.c_str();
    }
    void SetValue(const char *pszNewValue);

    int GetChildCount() const
    {
        return static_cast<int>(m_apoChildren.size());
    }
    bool IsLeafNode() const
    {
        return m_apoChildren.empty();
    }

    /** The child, owned by this node, or null for an index out of range. */
    ZEK_SRSNode *GetChild(int iChild);
    const ZEK_SRSNode *GetChild(int iChild) const;

    /** Ownership passes to this node. */
    void AddChild(ZEK_SRSNode *poNew);
    /** Ownership passes to this node; inserted before position iChild (an
     * index past the end appends). */
    void InsertChild(ZEK_SRSNode *poNew, int iChild);
    /** Deletes the child and its subtree; an index out of range does
     * nothing. */
    void DestroyChild(int iChild);
    /** Deletes every child, without notifying the listener. */
    void ClearChildren();

    /** Index of the first direct child of that value (any case), or -1. */
    int FindChild(const char *pszValue) const;

    /** This node or the first node below it of that value that has
     * children; null when none. Owned by the tree. */
    ZEK_SRSNode *GetNode(const char *pszName);
    const ZEK_SRSNode *GetNode(const char *pszName) const;

    /** Deep copy without parent; the caller owns it. */
    ZEK_SRSNode *Clone() const;

    /** Removes every node below this one with that value (any case). */
    void StripNodes(const char *pszName);
    /** Rewrites values starting with "." into letters, digits and "_". */
    void MakeValueSafe();

    /** Registers a listener on this node only (held weakly). */
    void RegisterListener(const std::shared_ptr<Listener> &listener);

    /** Reads one node and its subtree from bracketed text; on success the
     * text pointer moves behind what was read. 0 on success, 5 (corrupt
     * data) on malformed text. */
    ZEKErrorCode importFromWkt(const char **ppszInput);
    ZEKErrorCode importFromWkt(char **ppszInput);

    /** Compact WKT; the caller frees *ppszResult with VUQFree. */
    ZEKErrorCode exportToWkt(char **ppszResult) const;
    /** Indented WKT, one level per nDepth; the caller frees *ppszResult
     * with VUQFree. */
    ZEKErrorCode exportToPrettyWkt(char **ppszResult, int nDepth) const;

  private:
    std::string m_osValue{};
    std::vector<ZEK_SRSNode *> m_apoChildren{};
    ZEK_SRSNode *m_poParent = nullptr;
    std::weak_ptr<Listener> m_listener{};

    bool NeedsQuoting() const;
    void notifyChange();
    ZEKErrorCode importFromWkt(const char **ppszInput, int nRecLevel,
                               int *pnNodes);
    void AppendValue(std::string &osOut) const;
    void AppendWkt(std::string &osOut) const;
    void AppendPrettyWkt(std::string &osOut, int nDepth) const;
};

/**
 * A coordinate reference system. Its content is a PROJ CRS object; for
 * callers that think in WKT1 terms it also offers a node tree built on
 * demand from that object, whose edits are parsed back before the next
 * operation that reads the CRS.
 *
 * Reference-counted: the creator holds one reference. Not safe for use by
 * several threads at once (even read-only members build caches), but may
 * be handed from thread to thread.
 */
class QOX_DLL ZEKSpatialReference
{
  public:
    struct Private;

    /** An empty reference, or one read from WKT (errors ignored). */
    explicit ZEKSpatialReference(const char *pszWKT = nullptr);
    ZEKSpatialReference(const ZEKSpatialReference &oOther);
    virtual ~ZEKSpatialReference();

    ZEKSpatialReference &operator=(const ZEKSpatialReference &oSource);

    /** New reference owned by the caller. */
    ZEKSpatialReference *Clone() const;
    void Clear();
    bool IsEmpty() const;

    /* Reference counting. */
    int Reference();
    int Dereference();
    /** Drops one reference and deletes the object when none is left. */
    void Release();
    int GetReferenceCount() const;
    /** Deletes the object whatever its count; null is ignored. */
    static void DestroySpatialReference(ZEKSpatialReference *poSRS);

    static ZEKSpatialReferenceH ToHandle(ZEKSpatialReference *poSRS)
    {
        return reinterpret_cast<ZEKSpatialReferenceH>(poSRS);
    }
    static ZEKSpatialReference *FromHandle(ZEKSpatialReferenceH hSRS)
    {
        return reinterpret_cast<ZEKSpatialReference *>(hSRS);
    }

    /* Node tree. */

    /** Root of the WKT1 (or, when PROJ cannot write WKT1, WKT2) node tree,
     * built when absent; null when none can be built. Owned by the object,
     * valid until its CRS is replaced. */
    ZEK_SRSNode *GetRoot();
    const ZEK_SRSNode *GetRoot() const;
    /** Node found by a path such as "PROJCS|GEOGCS|DATUM", or null. */
    ZEK_SRSNode *GetAttrNode(const char *pszPath);
    const ZEK_SRSNode *GetAttrNode(const char *pszPath) const;
    /** Value of a child of the node found by the path, or null. */
    const char *GetAttrValue(const char *pszPath, int iChild = 0) const;
    /** Value of an EXTENSION of the node (null: the root), or the
     * default. */
    const char *GetExtension(const char *pszTargetKey, const char *pszName,
                             const char *pszDefault = nullptr) const;

    /* Axis mapping and epoch. */

    ZSRAxisMappingStrategy GetAxisMappingStrategy() const;
    void SetAxisMappingStrategy(ZSRAxisMappingStrategy eStrategy);
    /** 1-based CRS axis for each data axis. */
    const std::vector<int> &GetDataAxisToSRSAxisMapping() const;
    ZEKErrorCode SetDataAxisToSRSAxisMapping(const std::vector<int> &mapping);
    double GetCoordinateEpoch() const;
    void SetCoordinateEpoch(double dfCoordinateEpoch);

    /** The process-wide WGS 84 reference (longitude first). Not to be
     * released by the caller. */
    static const ZEKSpatialReference *GetWGS84SRS();

    /* Queries. */

    /** Owned by the object, valid until it changes; null when unnamed. */
    const char *GetName() const;

    bool IsGeographic() const;
    bool IsDerivedGeographic() const;
    bool IsProjected() const;
    bool IsGeocentric() const;
    bool IsLocal() const;
    bool IsVertical() const;
    bool IsCompound() const;
    bool IsDynamic() const;

    static bool IsAngularParameter(const char *pszParameterName);
    static bool IsLongitudeParameter(const char *pszParameterName);
    static bool IsLinearParameter(const char *pszParameterName);

    /** Radians per angular unit; the name is owned by the object. */
    double GetAngularUnits(const char **ppszName) const;
    double GetAngularUnits() const;
    /** Metres per linear unit; the name is owned by the object. */
    double GetLinearUnits(const char **ppszName) const;
    double GetLinearUnits() const;
    /** Metres per linear unit of the node named by the key (null: the CRS
     * itself); the name is owned by the object. */
    double GetTargetLinearUnits(const char *pszTargetKey,
                                const char **ppszName) const;
    double GetTargetLinearUnits(const char *pszTargetKey) const;
    /** Prime meridian longitude in degrees; the name is owned by the
     * object. */
    double GetPrimeMeridian(const char **ppszName) const;
    double GetPrimeMeridian() const;

    double GetSemiMajor(ZEKErrorCode *peErr = nullptr) const;
    double GetSemiMinor(ZEKErrorCode *peErr = nullptr) const;
    double GetInvFlattening(ZEKErrorCode *peErr = nullptr) const;
    double GetEccentricity() const;
    double GetSquaredEccentricity() const;
    ZEKErrorCode GetTOWGS84(double *padfCoef, int nCoeffCount = 7) const;

    /** Index of the PARAMETER child of that name in the node (null: the
     * PROJCS node), or -1. */
    int FindProjParm(const char *pszParameter,
                     const ZEK_SRSNode *poPROJCS = nullptr) const;
    /** Parameter value in the CRS's own units, or the default. */
    double GetProjParm(const char *pszName, double dfDefault = 0.0,
                       ZEKErrorCode *peErr = nullptr) const;
    /** Parameter value in metres and degrees, or the default. */
    double GetNormProjParm(const char *pszName, double dfDefault = 0.0,
                           ZEKErrorCode *peErr = nullptr) const;

    int GetAxesCount() const;
    /** Name of the axis, owned by the object, or null. */
    const char *GetAxis(const char *pszTargetKey, int iAxis,
                        ZEKAxisOrientation *peOrientation,
                        double *pdfConvFactor = nullptr) const;
    /** Owned by the object; null when none. */
    const char *GetAuthorityName(const char *pszTargetKey) const;
    const char *GetAuthorityCode(const char *pszTargetKey) const;
    /** "urn:ogc:def:crs:..." text; the caller frees it with VUQFree. */
    char *GetOGCURN() const;
    /** UTM zone number, or 0 when the CRS is not UTM. */
    int GetUTMZone(int *pbNorth = nullptr) const;
    /** Area of use in degrees; the name is owned by the object. */
    bool GetAreaOfUse(double *pdfWestLongitudeDeg, double *pdfSouthLatitudeDeg,
                      double *pdfEastLongitudeDeg, double *pdfNorthLatitudeDeg,
                      const char **ppszAreaName) const;

    /* Text forms. Every output text is freed by the caller with VUQFree. */

    ZEKErrorCode importFromWkt(const char **ppszInput);
    ZEKErrorCode importFromWkt(char **ppszInput);
    ZEKErrorCode importFromWkt(const char *pszInput);
    ZEKErrorCode exportToWkt(char **ppszResult,
                             const char *const *papszOptions) const;
    ZEKErrorCode exportToWkt(char **ppszResult) const;
    ZEKErrorCode exportToPrettyWkt(char **ppszResult, int bSimplify = FALSE) const;
    ZEKErrorCode importFromProj4(const char *pszProj4);
    ZEKErrorCode exportToProj4(char **ppszProj4) const;
    ZEKErrorCode exportToPROJJSON(char **ppszResult,
                                  const char *const *papszOptions) const;
    /** Prints the CRS as indented WKT2 to standard output. */
    void dumpReadable();
    ZEKErrorCode morphToESRI();
    ZEKErrorCode morphFromESRI();
    /** 0 when the last WKT import had neither errors nor warnings, 7 with
     * warnings only, 5 otherwise. */
    ZEKErrorCode Validate() const;

    /* Comparison and identification. */

    /** Options (name=value, may be null): "CRITERION" ("STRICT",
     * "EQUIVALENT" or the default "EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS"),
     * "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING", "IGNORE_COORDINATE_EPOCH". A
     * null other reference counts as an empty one. */
    bool IsSame(const ZEKSpatialReference *poOther,
                const char *const *papszOptions) const;
    bool IsSame(const ZEKSpatialReference *poOther) const;
    /** Whether the geodetic CRSs are equivalent (the options are unused). */
    bool IsSameGeogCS(const ZEKSpatialReference *poOther,
                      const char *const *papszOptions) const;
    bool IsSameGeogCS(const ZEKSpatialReference *poOther) const;
    /** Compares vertical datum names and vertical units. */
    bool IsSameVertCS(const ZEKSpatialReference *poOther) const;
    /** Authority CRSs that match this one, best first, as a null-terminated
     * array of new references; null when there is none. The caller owns the
     * array, the references and the confidences (0 to 100). The options are
     * unused. */
    ZEKSpatialReferenceH *FindMatches(const char *const *papszOptions,
                                      int *pnEntries,
                                      int **ppanMatchConfidence) const;
    /** EPSG code of the latitude-first geographic CRS, or -1. */
    int GetEPSGGeogCS() const;
    bool EPSGTreatsAsLatLong() const;
    bool EPSGTreatsAsNorthingEasting() const;

    /* Geographic part, dimension change, guessed TOWGS84. */

    /** New reference holding the geographic CRS, or null. */
    ZEKSpatialReference *CloneGeogCS() const;
    /** Takes the geodetic CRS of the other reference, keeping a projection
     * or a geocentric unit of this one. */
    ZEKErrorCode CopyGeogCSFrom(const ZEKSpatialReference *poSrcSRS);
    ZEKErrorCode DemoteTo2D(const char *pszName);
    ZEKErrorCode PromoteTo3D(const char *pszName);
    /** Binds the CRS to WGS 84 with a transformation of the PROJ
     * database. */
    ZEKErrorCode AddGuessedTOWGS84();

    /* User input and authority codes. */

    /** Options: "ALLOW_NETWORK_ACCESS" and "ALLOW_FILE_ACCESS" (both default
     * YES). */
    ZEKErrorCode SetFromUserInput(const char *pszDefinition,
                                  const char *const *papszOptions);
    ZEKErrorCode SetFromUserInput(const char *pszDefinition);
    /** Options for text that comes from an untrusted source: neither files
     * nor URLs are read. */
    static const char *const SET_FROM_USER_INPUT_LIMITATIONS[];
    static const char *const *SET_FROM_USER_INPUT_LIMITATIONS_get();

    ZEKErrorCode importFromEPSG(int nCode);
    ZEKErrorCode importFromEPSGA(int nCode);
    ZEKErrorCode importFromURN(const char *pszURN);
    ZEKErrorCode importFromCRSURL(const char *pszURL);
    ZEKErrorCode importFromWMSAUTO(const char *pszAutoDef);
    ZEKErrorCode importFromUrl(const char *pszURL);
    /** Definition of the code in a dictionary file found among the support
     * files. */
    ZEKErrorCode importFromDict(const char *pszDictFile, const char *pszCode);

    /* Builders of whole CRSs and of their geodetic part. */

    /** Geographic CRS, or the base of a projected CRS, from datum values.
     * Null names give Greenwich and the degree; an inverse flattening of 0
     * is a sphere. */
    ZEKErrorCode SetGeogCS(const char *pszGeogName, const char *pszDatumName,
                           const char *pszEllipsoidName, double dfSemiMajor,
                           double dfInvFlattening,
                           const char *pszPMName = nullptr,
                           double dfPMOffset = 0.0,
                           const char *pszAngularUnits = nullptr,
                           double dfConvertToRadians = 0.0);
    /** "WGS84", "WGS72", "NAD27", "NAD83", their longitude-first forms
     * "CRS84", "CRS27", "CRS83" (also with "CRS:"), or "EPSG:" followed by a
     * geographic CRS code. */
    ZEKErrorCode SetWellKnownGeogCS(const char *pszName);
    /** Binds the CRS to WGS 84 by a Position Vector transformation:
     * translations in metres, rotations in arc-seconds, scale difference in
     * parts per million. */
    ZEKErrorCode SetTOWGS84(double dfDX, double dfDY, double dfDZ,
                            double dfEX = 0.0, double dfEY = 0.0,
                            double dfEZ = 0.0, double dfPPM = 0.0);
    /** Drops the binding to WGS 84 when the datum is known to PROJ. */
    bool StripTOWGS84IfKnownDatum();
    /** The same, unless ZSR_STRIP_TOWGS84 is false. */
    bool StripTOWGS84IfKnownDatumAndAllowed();
    /** Adds a vertical CRS (heights in metres); the vertical datum type is
     * not used. */
    ZEKErrorCode SetVertCS(const char *pszVertCSName,
                           const char *pszVertDatumName,
                           int nVertDatumType = 2005);
    ZEKErrorCode SetCompoundCS(const char *pszName,
                               const ZEKSpatialReference *poHorizSRS,
                               const ZEKSpatialReference *poVertSRS);
    /** An engineering CRS; fails on a CRS of another kind. */
    ZEKErrorCode SetLocalCS(const char *pszName);
    /** A geocentric CRS on the datum of the current geographic CRS (WGS 84
     * when empty). */
    ZEKErrorCode SetGeocCS(const char *pszName);
    /** Rotated-pole geographic CRS over the current geographic 2D CRS. */
    ZEKErrorCode SetDerivedGeogCRSWithPoleRotationGRIBConvention(
        const char *pszCRSName, double dfSouthPoleLat, double dfSouthPoleLon,
        double dfAxisRotation);
    ZEKErrorCode SetDerivedGeogCRSWithPoleRotationNetCDFCFConvention(
        const char *pszCRSName, double dfGridNorthPoleLat,
        double dfGridNorthPoleLon, double dfNorthPoleGridLon);
    /** Keeps the horizontal part of a compound CRS. */
    ZEKErrorCode StripVertical();
    /** Gives a 2D projected CRS over a 3D geographic base the base's
     * height axis. */
    void UpdateCoordinateSystemFromGeogCRS();

    /* Setters of one attribute. Target keys are node names or paths such as
     * "PROJCS|UNIT"; a key that names the CRS's own kind addresses the CRS
     * itself. */

    ZEKErrorCode SetAuthority(const char *pszTargetKey, const char *pszAuthority,
                              int nCode);
    ZEKErrorCode SetAxes(const char *pszTargetKey, const char *pszXAxisName,
                         ZEKAxisOrientation eXAxisOrientation,
                         const char *pszYAxisName,
                         ZEKAxisOrientation eYAxisOrientation);
    ZEKErrorCode SetAngularUnits(const char *pszName, double dfInRadians);
    /** Linear projection parameters keep their numbers, now read in the new
     * unit. */
    ZEKErrorCode SetLinearUnits(const char *pszName, double dfInMeters);
    ZEKErrorCode SetTargetLinearUnits(const char *pszTargetKey,
                                      const char *pszName, double dfInMeters,
                                      const char *pszUnitAuthority = nullptr,
                                      const char *pszUnitCode = nullptr);
    /** Linear projection parameters are converted: they keep their length
     * on the ground. */
    ZEKErrorCode SetLinearUnitsAndUpdateParameters(
        const char *pszName, double dfInMeters,
        const char *pszUnitAuthority = nullptr,
        const char *pszUnitCode = nullptr);
    /** Sets the value of the node at the path, creating missing nodes. */
    ZEKErrorCode SetNode(const char *pszNodePath, const char *pszNewNodeValue);
    ZEKErrorCode SetNode(const char *pszNodePath, double dfValue);
    /** The object takes the node over as the root of its tree. */
    void SetRoot(ZEK_SRSNode *poNewRoot);
    ZEKErrorCode SetExtension(const char *pszTargetKey, const char *pszName,
                              const char *pszValue);

    /* Projections. Angles in degrees, lengths in metres. */

    /** Names the projected CRS, making the CRS projected when it is not. */
    ZEKErrorCode SetProjCS(const char *pszName);
    /** Projection method by its WKT1 name, through the node tree. */
    ZEKErrorCode SetProjection(const char *pszProjection);
    /** Parameter in the CRS's own units, through the node tree. */
    ZEKErrorCode SetProjParm(const char *pszParmName, double dfValue);
    /** Parameter in metres or degrees, through the node tree. */
    ZEKErrorCode SetNormProjParm(const char *pszParmName, double dfValue);
    ZEKErrorCode SetTMVariant(const char *pszVariantName, double dfCenterLat,
                              double dfCenterLong, double dfScale,
                              double dfFalseEasting, double dfFalseNorthing);

    ZEKErrorCode SetACEA(double dfStdP1, double dfStdP2, double dfCenterLat,
                         double dfCenterLong, double dfFalseEasting,
                         double dfFalseNorthing);
    ZEKErrorCode SetAE(double dfCenterLat, double dfCenterLong,
                       double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetBonne(double dfStdP1, double dfCentralMeridian,
                          double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetCEA(double dfStdP1, double dfCentralMeridian,
                        double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetCS(double dfCenterLat, double dfCenterLong,
                       double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetEC(double dfStdP1, double dfStdP2, double dfCenterLat,
                       double dfCenterLong, double dfFalseEasting,
                       double dfFalseNorthing);
    /** Variants 1 to 6. */
    ZEKErrorCode SetEckert(int nVariation, double dfCentralMeridian,
                           double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetEckertIV(double dfCentralMeridian, double dfFalseEasting,
                             double dfFalseNorthing);
    ZEKErrorCode SetEckertVI(double dfCentralMeridian, double dfFalseEasting,
                             double dfFalseNorthing);
    ZEKErrorCode SetEquirectangular(double dfCenterLat, double dfCenterLong,
                                    double dfFalseEasting,
                                    double dfFalseNorthing);
    ZEKErrorCode SetEquirectangular2(double dfCenterLat, double dfCenterLong,
                                     double dfPseudoStdParallel1,
                                     double dfFalseEasting,
                                     double dfFalseNorthing);
    ZEKErrorCode SetGEOS(double dfCentralMeridian, double dfSatelliteHeight,
                         double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetGH(double dfCentralMeridian, double dfFalseEasting,
                       double dfFalseNorthing);
    ZEKErrorCode SetGS(double dfCentralMeridian, double dfFalseEasting,
                       double dfFalseNorthing);
    ZEKErrorCode SetGaussSchreiberTMercator(double dfCenterLat,
                                            double dfCenterLong, double dfScale,
                                            double dfFalseEasting,
                                            double dfFalseNorthing);
    ZEKErrorCode SetGnomonic(double dfCenterLat, double dfCenterLong,
                             double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetHOM(double dfCenterLat, double dfCenterLong,
                        double dfAzimuth, double dfRectToSkew, double dfScale,
                        double dfFalseEasting, double dfFalseNorthing);
    /** Hotine oblique Mercator with the false origin at the centre. */
    ZEKErrorCode SetHOMAC(double dfCenterLat, double dfCenterLong,
                          double dfAzimuth, double dfRectToSkew, double dfScale,
                          double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetHOM2PNO(double dfCenterLat, double dfLat1, double dfLong1,
                            double dfLat2, double dfLong2, double dfScale,
                            double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetIGH();
    ZEKErrorCode SetIWMPolyconic(double dfLat1, double dfLat2,
                                 double dfCenterLong, double dfFalseEasting,
                                 double dfFalseNorthing);
    ZEKErrorCode SetKrovak(double dfCenterLat, double dfCenterLong,
                           double dfAzimuth, double dfPseudoStdParallelLat,
                           double dfScale, double dfFalseEasting,
                           double dfFalseNorthing);
    ZEKErrorCode SetLAEA(double dfCenterLat, double dfCenterLong,
                         double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetLCC(double dfStdP1, double dfStdP2, double dfCenterLat,
                        double dfCenterLong, double dfFalseEasting,
                        double dfFalseNorthing);
    ZEKErrorCode SetLCC1SP(double dfCenterLat, double dfCenterLong,
                           double dfScale, double dfFalseEasting,
                           double dfFalseNorthing);
    ZEKErrorCode SetLCCB(double dfStdP1, double dfStdP2, double dfCenterLat,
                         double dfCenterLong, double dfFalseEasting,
                         double dfFalseNorthing);
    ZEKErrorCode SetLOM(double dfCenterLat, double dfCenterLong,
                        double dfAzimuth, double dfScale,
                        double dfFalseEasting, double dfFalseNorthing);
    /** The centre latitude is not used. */
    ZEKErrorCode SetMC(double dfCenterLat, double dfCenterLong,
                       double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetMercator(double dfCenterLat, double dfCenterLong,
                             double dfScale, double dfFalseEasting,
                             double dfFalseNorthing);
    ZEKErrorCode SetMercator2SP(double dfStdP1, double dfCenterLat,
                                double dfCenterLong, double dfFalseEasting,
                                double dfFalseNorthing);
    ZEKErrorCode SetMollweide(double dfCentralMeridian, double dfFalseEasting,
                              double dfFalseNorthing);
    ZEKErrorCode SetNZMG(double dfCenterLat, double dfCenterLong,
                         double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetOS(double dfOriginLat, double dfCMeridian, double dfScale,
                       double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetOrthographic(double dfCenterLat, double dfCenterLong,
                                 double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetPS(double dfCenterLat, double dfCenterLong, double dfScale,
                       double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetPolyconic(double dfCenterLat, double dfCenterLong,
                              double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetQSC(double dfCenterLat, double dfCenterLong);
    ZEKErrorCode SetRobinson(double dfCenterLong, double dfFalseEasting,
                             double dfFalseNorthing);
    ZEKErrorCode SetSCH(double dfPegLat, double dfPegLong, double dfPegHeading,
                        double dfPegHgt);
    ZEKErrorCode SetSOC(double dfLatitudeOfOrigin, double dfCentralMeridian,
                        double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetSinusoidal(double dfCenterLong, double dfFalseEasting,
                               double dfFalseNorthing);
    ZEKErrorCode SetStereographic(double dfCenterLat, double dfCenterLong,
                                  double dfScale, double dfFalseEasting,
                                  double dfFalseNorthing);
    ZEKErrorCode SetTM(double dfCenterLat, double dfCenterLong, double dfScale,
                       double dfFalseEasting, double dfFalseNorthing);
    ZEKErrorCode SetTMG(double dfCenterLat, double dfCenterLong,
                        double dfFalseEasting, double dfFalseNorthing);
    /** Transverse Mercator with westing and southing axes. */
    ZEKErrorCode SetTMSO(double dfCenterLat, double dfCenterLong,
                         double dfScale, double dfFalseEasting,
                         double dfFalseNorthing);
    ZEKErrorCode SetTPED(double dfLat1, double dfLong1, double dfLat2,
                         double dfLong2, double dfFalseEasting,
                         double dfFalseNorthing);
    /** Zones 1 to 60 (0 is left to PROJ). */
    ZEKErrorCode SetUTM(int nZone, int bNorth = TRUE);
    ZEKErrorCode SetVDG(double dfCenterLong, double dfFalseEasting,
                        double dfFalseNorthing);
    ZEKErrorCode SetVerticalPerspective(double dfTopoOriginLat,
                                        double dfTopoOriginLon,
                                        double dfTopoOriginHeight,
                                        double dfViewPointHeight,
                                        double dfFalseEasting,
                                        double dfFalseNorthing);
    /** Variants 1 to 7; only variant 3 uses the centre latitude. */
    ZEKErrorCode SetWagner(int nVariation, double dfCenterLat,
                           double dfFalseEasting, double dfFalseNorthing);

    /** The same projected CRS in another method ("Mercator_1SP",
     * "Mercator_2SP", "Lambert_Conformal_Conic_1SP" or
     * "Lambert_Conformal_Conic_2SP"); a new reference owned by the caller,
     * or null. The options are not used. */
    ZEKSpatialReference *
    convertToOtherProjection(const char *pszTargetProjection,
                             const char *const *papszOptions = nullptr) const;

    /* EPSG codes of well-known definitions and US State Plane zones. */

    /** Adds EPSG codes to a geographic CRS and to UTM and polar
     * stereographic CRSs on well-known datums. 0 when the CRS ends up with a
     * code for its kind, else 7. */
    ZEKErrorCode AutoIdentifyEPSG();
    /** A State Plane CRS from "stateplane.csv" (USGS zone numbers),
     * optionally in another linear unit. */
    ZEKErrorCode SetStatePlane(int nZone, int bNAD83 = TRUE,
                               const char *pszOverrideUnitName = nullptr,
                               double dfOverrideUnit = 0.0);

    /* ---- ESRI dialect ---- */

    /** Reads the lines of an ESRI ".prj" file: ESRI WKT (on one or more
     * lines) or the older keyword list. Parameter lines of the keyword list
     * that are read lose their trailing comment in place. */
    ZEKErrorCode importFromESRI(char **papszPrj);
    /** A US State Plane CRS of the ESRI catalogue, from the dictionary
     * "esri_StatePlane_extra.wkt": by zone code, datum and units, by an
     * EPSG projected-CRS code (32767: none), or, with code 0, no datum, no
     * units and no EPSG code, by the CRS name. */
    ZEKErrorCode ImportFromESRIStatePlaneWKT(int nCode, const char *pszDatumName,
                                             const char *pszUnitsName,
                                             int nPCSCode,
                                             const char *pszCRSName = nullptr);
    /** A Wisconsin county CRS of PROJ's ESRI catalogue, by projection
     * method, central meridian, latitude of origin and units, or (with no
     * method and no units) by its exact name. */
    ZEKErrorCode ImportFromESRIWisconsinWKT(const char *pszPrjName,
                                            double dfCentralMeridian,
                                            double dfLatOfOrigin,
                                            const char *pszUnitsName,
                                            const char *pszCRSName = nullptr);

    /* ---- end of ESRI dialect ---- */

    /* ---- GML CRS dictionary dialect ---- */

    /** A geographic or projected CRS as GML CRS dictionary XML; the caller
     * frees *ppszRawXML with VUQFree. The dialect is not used. */
    ZEKErrorCode exportToXML(char **ppszRawXML,
                             const char *pszDialect = nullptr) const;
    /** Reads a "GeographicCRS" or Transverse Mercator "ProjectedCRS" as
     * exportToXML writes them. */
    ZEKErrorCode importFromXML(const char *pszXML);

    /* ---- end of GML CRS dictionary dialect ---- */

    /* ---- PCI, USGS, Panorama, Ozi and ER Mapper dialects ---- */

    /** A PCI projection string (at least 16 characters, ending with the
     * earth model code), its units word (may be null) and 17 projection
     * parameters (may be null: all 0). */
    ZEKErrorCode importFromPCI(const char *pszProj,
                               const char *pszUnits = nullptr,
                               const double *padfPrjParams = nullptr);
    /** The 16-character PCI projection string, the units word ("METRE" or
     * "DEGREE") and 17 parameters. The caller frees the three outputs with
     * VUQFree. */
    ZEKErrorCode exportToPCI(char **ppszProj, char **ppszUnits,
                             double **ppadfPrjParams) const;

    /** A GCTP projection code, zone, 15 parameters and datum (spheroid)
     * code. Angles are decimal degrees (format 0), radians (2) or packed
     * degrees-minutes-seconds (any other value). */
    ZEKErrorCode importFromUSGS(long iProjSys, long iZone,
                                const double *padfPrjParams, long iDatum,
                                int nUSGSAngleFormat = 0);
    /** GCTP codes; angles as packed degrees-minutes-seconds. The caller
     * frees the 15 parameters with VUQFree. */
    ZEKErrorCode exportToUSGS(long *piProjSys, long *piZone,
                              double **ppadfPrjParams, long *piDatum) const;

    /** "Panorama" projection, datum and ellipsoid codes and 8 parameters
     * (angles in radians; may be null). Gauss-Kruger (code 1) writes the
     * computed false easting and scale back into slots 5 and 4. */
    ZEKErrorCode importFromPanorama(long iProjSys, long iDatum, long iEllips,
                                    double *padfPrjParams);
    /** "Panorama" codes and zone; padfPrjParams is the caller's array of 7
     * doubles. */
    ZEKErrorCode exportToPanorama(long *piProjSys, long *piDatum,
                                  long *piEllips, long *piZone,
                                  double *padfPrjParams) const;
    /** Adds the vertical CRS of a "Panorama" height-system index (0 to
     * 27). */
    ZEKErrorCode importVertCSFromPanorama(int iVCS);

    /** The lines of an OziExplorer ".map" file (null-terminated list). */
    ZEKErrorCode importFromOzi(const char *const *papszLines);

    /** A MapInfo "CoordSys" clause. */
    ZEKErrorCode importFromMICoordSys(const char *pszCoordSys);
    /** The MapInfo "CoordSys" clause; the caller frees it with VUQFree. */
    ZEKErrorCode exportToMICoordSys(char **ppszResult) const;

    /** ER Mapper projection, datum and units names. */
    ZEKErrorCode importFromERM(const char *pszProj, const char *pszDatum,
                               const char *pszUnits);
    /** ER Mapper names, each written into a caller buffer of 32
     * characters. */
    ZEKErrorCode exportToERM(char *pszProj, char *pszDatum, char *pszUnits);

    /* ---- end of PCI, USGS, Panorama, Ozi and ER Mapper dialects ---- */

  private:
    std::unique_ptr<Private> d;

    /** Empty when the dictionary has no such code. */
    static std::string lookupInDict(const char *pszDictFile,
                                    const char *pszCode, int nDepth);

    void GetNormInfo() const;
    double GetProjParmInternal(const char *pszName, double dfDefault,
                               ZEKErrorCode *peErr, bool *pbFound) const;
    const char *GetAuthorityInternal(const char *pszTargetKey,
                                     bool bCode) const;
};

/**
 * What steers the choice of the PROJ operation of a coordinate
 * transformation. Plain values: copies are independent.
 */
class QOX_DLL ZEKCoordinateTransformationOptions
{
  public:
    struct Private;

    /** Check with inverse follows CHECK_WITH_INVERT_PROJ as it is now. */
    ZEKCoordinateTransformationOptions();
    ZEKCoordinateTransformationOptions(
        const ZEKCoordinateTransformationOptions &oOther);
    ZEKCoordinateTransformationOptions &
    operator=(const ZEKCoordinateTransformationOptions &oOther);
    ~ZEKCoordinateTransformationOptions();

    /** Degrees; west may exceed east (area crossing the antimeridian).
     * Invalid values are reported and change nothing. */
    bool SetAreaOfInterest(double dfWestLongitudeDeg, double dfSouthLatitudeDeg,
                           double dfEastLongitudeDeg, double dfNorthLatitudeDeg);
    /** A PROJ pipeline, PROJ string or WKT of an operation that replaces
     * the automatic choice; null clears it. */
    bool SetCoordinateOperation(const char *pszCT, bool bReverseCT);
    /** Metres; a negative value means no constraint. */
    bool SetDesiredAccuracy(double dfAccuracy);
    /** Whether operations that ignore datum differences may be used. */
    bool SetBallparkAllowed(bool bAllowBallpark);
    /** Longitude (degrees) around which geographic longitudes are
     * wrapped. */
    void SetSourceCenterLong(double dfCenterLong);
    void SetTargetCenterLong(double dfCenterLong);

  private:
    friend class ZEKProjCT;
    std::unique_ptr<Private> d;
};

/**
 * Converts coordinates from a source spatial reference to a target one.
 * Coordinates are in each reference's data axis order.
 *
 * May be handed from thread to thread, but used by one thread at a time;
 * threads that transform at the same time each use their own Clone().
 */
class QOX_DLL ZEKCoordinateTransformation
{
  public:
    virtual ~ZEKCoordinateTransformation();

    /** Owned by the transformation; may be null. */
    virtual const ZEKSpatialReference *GetSourceCS() const = 0;
    virtual const ZEKSpatialReference *GetTargetCS() const = 0;

    /** Whether failures are reported as errors (else as debug messages). */
    virtual bool GetEmitErrors() const
    {
        return false;
    }
    virtual void SetEmitErrors(bool /* bEmitErrors */)
    {
    }

    /** Transforms in place; z may be null. Non-zero only when every point
     * was transformed. */
    int Transform(int nCount, double *x, double *y, double *z = nullptr,
                  int *pabSuccess = nullptr);

    /** Transforms in place; z, t (decimal years) and the per-point success
     * flags may be null. Zero when the call as a whole failed. */
    virtual int Transform(int nCount, double *x, double *y, double *z,
                          double *t, int *pabSuccess) = 0;

    /** As Transform, with an error code per point (0 for success). */
    virtual int TransformWithErrorCodes(int nCount, double *x, double *y,
                                        double *z, double *t,
                                        int *panErrorCodes);

    /** Transforms a bounding box, densifying its edges. */
    virtual int TransformBounds(double xmin, double ymin, double xmax,
                                double ymax, double *out_xmin,
                                double *out_ymin, double *out_xmax,
                                double *out_ymax, int densify_pts);

    /** New transformation owned by the caller. */
    virtual ZEKCoordinateTransformation *Clone() const = 0;
    /** New transformation from target to source owned by the caller, or
     * null. */
    virtual ZEKCoordinateTransformation *GetInverse() const = 0;

    /** Ends a transformation; the library's own ones are kept for reuse by
     * ZEKCreateCoordinateTransformation. Null is ignored. */
    static void DestroyCT(ZEKCoordinateTransformation *poCT);

    static ZEKCoordinateTransformationH ToHandle(ZEKCoordinateTransformation *poCT)
    {
        return reinterpret_cast<ZEKCoordinateTransformationH>(poCT);
    }
    static ZEKCoordinateTransformation *FromHandle(ZEKCoordinateTransformationH hCT)
    {
        return reinterpret_cast<ZEKCoordinateTransformation *>(hCT);
    }

  protected:
    ZEKCoordinateTransformation() = default;
    ZEKCoordinateTransformation(const ZEKCoordinateTransformation &) = default;
    ZEKCoordinateTransformation &
    operator=(const ZEKCoordinateTransformation &) = default;
};

/** A transformation between the two references (either may be null only
 * when the options give a coordinate operation), or null after reporting
 * the reason. End it with ZEKCoordinateTransformation::DestroyCT. */
ZEKCoordinateTransformation QOX_DLL *
ZEKCreateCoordinateTransformation(const ZEKSpatialReference *poSource,
                                  const ZEKSpatialReference *poTarget);
ZEKCoordinateTransformation QOX_DLL *
ZEKCreateCoordinateTransformation(const ZEKSpatialReference *poSource,
                                  const ZEKSpatialReference *poTarget,
                                  const ZEKCoordinateTransformationOptions &oOptions);

#endif /* __cplusplus */

#endif /* ZEK_SPATIALREF_H_INCLUDED */
