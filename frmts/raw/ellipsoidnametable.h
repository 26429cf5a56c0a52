/*
 * ellipsoidnametable.h: ellipsoid keywords of the Vexcel MFF and MFF2
 * headers, which name the ellipsoid instead of storing its parameters.
 *
 * The table translates both ways: a name to the radii and inverse
 * flattening that a spatial reference needs when a header is read, and the
 * semi-major axis and inverse flattening of a spatial reference to a name
 * when one is written. Each driver fills its own vocabulary; a table is
 * made for one operation and dropped after it.
 */
#ifndef VOXA_RAW_ELLIPSOIDNAMETABLE_H_INCLUDED
#define VOXA_RAW_ELLIPSOIDNAMETABLE_H_INCLUDED

/** One row: the name as the format spells it and the ellipsoid's numbers
 * (metres; inverse flattening 0 for a sphere). */
class EllipsoidNameEntry
{
  public:
    /** Owned; null when unset. */
    char *pszName = nullptr;
    double dfEquatorialRadius = -1.0;
    double dfPolarRadius = -1.0;
    double dfInverseFlattening = -1.0;

    EllipsoidNameEntry() = default;
    ~EllipsoidNameEntry();
    EllipsoidNameEntry(const EllipsoidNameEntry &) = delete;
    EllipsoidNameEntry &operator=(const EllipsoidNameEntry &) = delete;
};

/** Rows are searched first to last; the first match wins. */
class EllipsoidNameTable
{
  public:
    static constexpr int MAX_ROWS = 256;

    int nCount = 0;
    double dfRadiusTolerance = 0.0;
    double dfInvFlatteningTolerance = 0.0;
    EllipsoidNameEntry asRows[MAX_ROWS];

    EllipsoidNameTable() = default;
    virtual ~EllipsoidNameTable() = default;
    EllipsoidNameTable(const EllipsoidNameTable &) = delete;
    EllipsoidNameTable &operator=(const EllipsoidNameTable &) = delete;

    /** Row from both radii; the inverse flattening is a/(a-b), 0 for a
     * sphere. A row outside the table is ignored. */
    void SetByRadii(int iRow, const char *pszName, double dfA, double dfB);
    /** Row from the radius and inverse flattening; the polar radius is
     * (1 - 1/f) * a, a for f = 0. A row outside the table is ignored. */
    void SetByRadiusAndInvFlattening(int iRow, const char *pszName,
                                     double dfA, double dfInvF);

    /** The name of the first row within both tolerances (strictly), or
     * null; the caller frees it with QOXFree. */
    char *FindNameByRadiusAndInvFlattening(double dfA, double dfInvF) const;
    /** As above, matching the equatorial and the polar radius. */
    char *FindNameByRadii(double dfA, double dfB) const;

    /** The numbers of the first row of that name (ASCII case ignored, but
     * case-sensitive for the polar radius), or -1. */
    double GetEquatorialRadius(const char *pszName) const;
    double GetInverseFlattening(const char *pszName) const;
    double GetPolarRadius(const char *pszName) const;
    /** Whether some row has that name, ASCII case ignored. */
    bool Contains(const char *pszName) const;

  private:
    const EllipsoidNameEntry *FindByName(const char *pszName,
                                         bool bCaseSensitive) const;
};

/** The MFF vocabulary: 18 upper-case names set by their radii. */
class MFFEllipsoidTable final : public EllipsoidNameTable
{
  public:
    MFFEllipsoidTable();
};

/** The MFF2 vocabulary: 58 lower-case names, hyphenated and then with
 * underscores, set by radius and inverse flattening. */
class HKVEllipsoidTable final : public EllipsoidNameTable
{
  public:
    HKVEllipsoidTable();
};

#endif /* VOXA_RAW_ELLIPSOIDNAMETABLE_H_INCLUDED */
