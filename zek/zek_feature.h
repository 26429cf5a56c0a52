/*
 * zek_feature.h: the feature model of the vector half.
 *
 * ZEKFieldDefn       one attribute field: name, type, subtype, formatting,
 *                    constraints, default and domain name.
 * ZEKGeomFieldDefn   one geometry field: name, type, spatial reference.
 * ZEKFeatureDefn     the schema of a layer's features, reference-counted.
 * ZEKFeature         one record: FID, field values, geometries, style.
 *
 * Field values live in ZEKField unions (zek_feature_api.h), one per field,
 * in one array per feature: numeric values need no allocation of their own.
 *
 * Ownership words: getters return values "owned by the object"; a text
 * produced by a field-text getter is valid until the next text request on
 * the same feature. Features are destroyed with ZEKFeature::DestroyFeature;
 * definitions are released with ZEKFeatureDefn::Release.
 */
#ifndef ZEK_FEATURE_H_INCLUDED
#define ZEK_FEATURE_H_INCLUDED

#include "qox_string.h"
#include "zek_feature_api.h"
#include "zek_geometry.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class ZEKSpatialReference;
class ZEKStyleTable;
class ZEKFeatureDefn;

/* ------------------------------------------------------------------------ */
/*      ZEKFieldDefn                                                        */
/* ------------------------------------------------------------------------ */

/** Definition of one attribute field. Copy it with the pointer constructor;
 * the class has no virtual table. */
class QOX_DLL ZEKFieldDefn
{
  private:
    char *pszName = nullptr;
    char *pszAlternativeName = nullptr;
    ZEKFieldType eType = ZFTInteger;
    ZEKJustification eJustify = ZJUndefined;
    int nWidth = 0;
    int nPrecision = 0;
    char *pszDefault = nullptr;
    int bIgnore = FALSE;
    ZEKFieldSubType eSubType = ZFSTNone;
    int bNullable = TRUE;
    int bUnique = FALSE;
    std::string m_osDomainName{};

  public:
    /** The type is stored unchecked; a null name gives an empty one. */
    ZEKFieldDefn(const char *pszNameIn, ZEKFieldType eTypeIn);
    /** Copies everything but the ignored flag; the default is applied
     * again through SetDefault. */
    explicit ZEKFieldDefn(const ZEKFieldDefn *poPrototype);
    ~ZEKFieldDefn();

    ZEKFieldDefn(const ZEKFieldDefn &) = delete;
    ZEKFieldDefn &operator=(const ZEKFieldDefn &) = delete;

    void SetName(const char *pszNameIn);
    /** Owned by the definition; never null. */
    const char *GetNameRef() const
    {
        return pszName;
    }

    void SetAlternativeName(const char *pszAlternativeNameIn);
    /** Owned by the definition; never null. */
    const char *GetAlternativeNameRef() const
    {
        return pszAlternativeName;
    }

    ZEKFieldType GetType() const
    {
        return eType;
    }
    /** Resets an incompatible subtype with a warning. */
    void SetType(ZEKFieldType eTypeIn);

    ZEKFieldSubType GetSubType() const
    {
        return eSubType;
    }
    /** An incompatible subtype becomes ZFSTNone with a warning. */
    void SetSubType(ZEKFieldSubType eSubTypeIn);

    ZEKJustification GetJustify() const
    {
        return eJustify;
    }
    void SetJustify(ZEKJustification eJustifyIn)
    {
        eJustify = eJustifyIn;
    }

    int GetWidth() const
    {
        return nWidth;
    }
    /** A negative width is stored as 0. */
    void SetWidth(int nWidthIn)
    {
        nWidth = nWidthIn < 0 ? 0 : nWidthIn;
    }

    int GetPrecision() const
    {
        return nPrecision;
    }
    void SetPrecision(int nPrecisionIn)
    {
        nPrecision = nPrecisionIn;
    }

    void Set(const char *pszNameIn, ZEKFieldType eTypeIn, int nWidthIn = 0,
             int nPrecisionIn = 0, ZEKJustification eJustifyIn = ZJUndefined);

    /** Replaces the default expression; a badly quoted literal is refused
     * with a failure and leaves no default. */
    void SetDefault(const char *pszDefaultIn);
    /** Owned by the definition; null when there is none. */
    const char *GetDefault() const
    {
        return pszDefault;
    }
    /** True for a default that is neither NULL, a CURRENT_ keyword, a
     * quoted literal nor a number. */
    int IsDefaultDriverSpecific() const;

    int IsIgnored() const
    {
        return bIgnore;
    }
    void SetIgnored(int bIgnoreIn)
    {
        bIgnore = bIgnoreIn;
    }

    int IsNullable() const
    {
        return bNullable;
    }
    void SetNullable(int bNullableIn)
    {
        bNullable = bNullableIn;
    }

    int IsUnique() const
    {
        return bUnique;
    }
    void SetUnique(int bUniqueIn)
    {
        bUnique = bUniqueIn;
    }

    /** Empty when the field has no domain. */
    const std::string &GetDomainName() const
    {
        return m_osDomainName;
    }
    void SetDomainName(const std::string &osDomainName)
    {
        m_osDomainName = osDomainName;
    }

    /** Name, alternative name, type, subtype, width, precision and
     * nullability equal (names compared case-sensitively). */
    int IsSame(const ZEKFieldDefn *poOther) const;

    /** Static display names. */
    static const char *GetFieldTypeName(ZEKFieldType eType);
    static const char *GetFieldSubTypeName(ZEKFieldSubType eSubType);

    static ZEKFieldDefnH ToHandle(ZEKFieldDefn *poFieldDefn)
    {
        return reinterpret_cast<ZEKFieldDefnH>(poFieldDefn);
    }
    static ZEKFieldDefn *FromHandle(ZEKFieldDefnH hFieldDefn)
    {
        return reinterpret_cast<ZEKFieldDefn *>(hFieldDefn);
    }
};

/** Widens the definition so that it also holds values of the given type
 * and subtype; for schemas inferred from data. */
void QOX_DLL ZEKUpdateFieldType(ZEKFieldDefn *poFDefn,
                                ZEKFieldType eNewType,
                                ZEKFieldSubType eNewSubType);

/* ------------------------------------------------------------------------ */
/*      ZEKGeomFieldDefn                                                    */
/* ------------------------------------------------------------------------ */

/** Definition of one geometry field. Subclasses may compute the spatial
 * reference on demand by overriding GetSpatialRef. */
class QOX_DLL ZEKGeomFieldDefn
{
  protected:
    char *pszName = nullptr;
    ZEKwkbGeometryType eGeomType = wkbUnknown;
    /** Holds one reference when not null. */
    mutable ZEKSpatialReference *poSRS = nullptr;
    int bIgnore = FALSE;
    mutable int bNullable = TRUE;

    /** For subclass constructors. */
    void Initialize(const char *pszNameIn, ZEKwkbGeometryType eTypeIn);

  public:
    ZEKGeomFieldDefn(const char *pszNameIn, ZEKwkbGeometryType eGeomTypeIn);
    /** Copies name, type and nullability; clones the spatial reference so
     * that the copy never shares it. The ignored flag starts false. */
    explicit ZEKGeomFieldDefn(const ZEKGeomFieldDefn *poPrototype);
    virtual ~ZEKGeomFieldDefn();

    ZEKGeomFieldDefn(const ZEKGeomFieldDefn &) = delete;
    ZEKGeomFieldDefn &operator=(const ZEKGeomFieldDefn &) = delete;

    void SetName(const char *pszNameIn);
    /** Owned by the definition; never null. */
    const char *GetNameRef() const
    {
        return pszName;
    }

    ZEKwkbGeometryType GetType() const
    {
        return eGeomType;
    }
    void SetType(ZEKwkbGeometryType eTypeIn)
    {
        eGeomType = eTypeIn;
    }

    /** Owned by the definition (no new reference); null when none. */
    virtual const ZEKSpatialReference *GetSpatialRef() const;
    /** Takes a reference on the new object and drops the old one. */
    void SetSpatialRef(const ZEKSpatialReference *poSRSIn);

    int IsIgnored() const
    {
        return bIgnore;
    }
    void SetIgnored(int bIgnoreIn)
    {
        bIgnore = bIgnoreIn;
    }

    int IsNullable() const
    {
        return bNullable;
    }
    void SetNullable(int bNullableIn)
    {
        bNullable = bNullableIn;
    }

    /** Name (case-sensitive), type, nullability and spatial reference (same
     * object or IsSame) equal. */
    int IsSame(const ZEKGeomFieldDefn *poOther) const;

    static ZEKGeomFieldDefnH ToHandle(ZEKGeomFieldDefn *poGeomFieldDefn)
    {
        return reinterpret_cast<ZEKGeomFieldDefnH>(poGeomFieldDefn);
    }
    static ZEKGeomFieldDefn *FromHandle(ZEKGeomFieldDefnH hGeomFieldDefn)
    {
        return reinterpret_cast<ZEKGeomFieldDefn *>(hGeomFieldDefn);
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKFeatureDefn                                                      */
/* ------------------------------------------------------------------------ */

/**
 * Schema shared by the features of a layer. Reference-counted: every
 * feature holds one reference; Release deletes the definition when the
 * count drops to 0. Subclasses may fill the lists on first use by
 * overriding the accessors; the base implementations go through them.
 * Only the reference count is thread-safe.
 */
class QOX_DLL ZEKFeatureDefn
{
  protected:
    volatile int nRefCount = 0;
    std::vector<std::unique_ptr<ZEKFieldDefn>> apoFieldDefn{};
    std::vector<std::unique_ptr<ZEKGeomFieldDefn>> apoGeomFieldDefn{};
    char *pszFeatureClassName = nullptr;
    bool bIgnoreStyle = false;

  public:
    /** Reference count 0, no attribute field, one unnamed geometry field of
     * type wkbUnknown. */
    explicit ZEKFeatureDefn(const char *pszName = nullptr);
    virtual ~ZEKFeatureDefn();

    ZEKFeatureDefn(const ZEKFeatureDefn &) = delete;
    ZEKFeatureDefn &operator=(const ZEKFeatureDefn &) = delete;

    /** Owned by the definition. */
    virtual const char *GetName() const;
    void SetName(const char *pszName);

    virtual int GetFieldCount() const;
    /** Null, with "Invalid index : %d" reported, outside the fields. */
    virtual const ZEKFieldDefn *GetFieldDefn(int i) const;
    virtual ZEKFieldDefn *GetFieldDefn(int i);
    /** Case-insensitive; -1 when absent. */
    virtual int GetFieldIndex(const char *pszName) const;
    int GetFieldIndexCaseSensitive(const char *pszName) const;

    /** Reads the array without a virtual call (except to let a subclass
     * fill an empty list); the caller guarantees 0 <= i < count. */
    int GetFieldCountUnsafe() const
    {
        return static_cast<int>(apoFieldDefn.size());
    }
    ZEKFieldDefn *GetFieldDefnUnsafe(int i)
    {
        if (apoFieldDefn.empty())
            GetFieldDefn(i);
        if (apoFieldDefn.empty())
            return nullptr;
        return apoFieldDefn[static_cast<size_t>(i)].get();
    }
    const ZEKFieldDefn *GetFieldDefnUnsafe(int i) const
    {
        if (apoFieldDefn.empty())
            GetFieldDefn(i);
        if (apoFieldDefn.empty())
            return nullptr;
        return apoFieldDefn[static_cast<size_t>(i)].get();
    }

    /** Appends a copy. */
    virtual void AddFieldDefn(const ZEKFieldDefn *poNewDefn);
    /** 6 without a report for a bad index. */
    virtual ZEKErrorCode DeleteFieldDefn(int iField);
    /** panMap[i] is the old index of the field that goes to position i. */
    virtual ZEKErrorCode ReorderFieldDefns(const int *panMap);
    /** Capacity hint. */
    void ReserveSpaceForFields(int nFieldCountIn);

    virtual int GetGeomFieldCount() const;
    virtual const ZEKGeomFieldDefn *GetGeomFieldDefn(int i) const;
    virtual ZEKGeomFieldDefn *GetGeomFieldDefn(int i);
    virtual int GetGeomFieldIndex(const char *pszName) const;
    /** Takes ownership; the caller's pointer becomes empty. */
    virtual void AddGeomFieldDefn(std::unique_ptr<ZEKGeomFieldDefn> &&poNewDefn);
    /** Appends a copy. */
    virtual void AddGeomFieldDefn(const ZEKGeomFieldDefn *poNewDefn);
    virtual ZEKErrorCode DeleteGeomFieldDefn(int iGeomField);

    /** Type of geometry field 0, wkbNone without one. */
    virtual ZEKwkbGeometryType GetGeomType() const;
    virtual void SetGeomType(ZEKwkbGeometryType eNewType);

    /** New definition (reference count 0) with copies of the fields. */
    virtual ZEKFeatureDefn *Clone() const;

    virtual int IsGeometryIgnored() const;
    virtual void SetGeometryIgnored(int bIgnore);
    virtual bool IsStyleIgnored() const
    {
        return bIgnoreStyle;
    }
    virtual void SetStyleIgnored(bool bIgnore)
    {
        bIgnoreStyle = bIgnore;
    }

    /** Same name (case-sensitive) and the same fields in the same order. */
    virtual int IsSame(const ZEKFeatureDefn *poOtherFeatureDefn) const;

    /** For each field of poSrcFDefn, the index of the field of this
     * definition with the same name (exact, then upper-cased), -1 when
     * forgiving; empty when a field is unmatched and not forgiving. */
    std::vector<int> ComputeMapForSetFrom(const ZEKFeatureDefn *poSrcFDefn,
                                          bool bForgiving = true) const;

    /** Atomic; returns the new count. */
    int Reference();
    /** Atomic; returns the new count and never deletes. */
    int Dereference();
    int GetReferenceCount() const
    {
        return nRefCount;
    }
    /** Deletes the definition when the count drops to 0 or below. */
    void Release();

    static ZEKFeatureDefn *CreateFeatureDefn(const char *pszName = nullptr);
    /** Deletes whatever the reference count; null is accepted. */
    static void DestroyFeatureDefn(ZEKFeatureDefn *poDefn);

    static ZEKFeatureDefnH ToHandle(ZEKFeatureDefn *poFeatureDefn)
    {
        return reinterpret_cast<ZEKFeatureDefnH>(poFeatureDefn);
    }
    static ZEKFeatureDefn *FromHandle(ZEKFeatureDefnH hFeatureDefn)
    {
        return reinterpret_cast<ZEKFeatureDefn *>(hFeatureDefn);
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKFeature                                                          */
/* ------------------------------------------------------------------------ */

/**
 * One record of a vector layer. With N attribute fields, the text, number
 * and state getters also answer the indices N (FID), N+1 (name of the first
 * geometry's type), N+2 (style string), N+3 (first geometry as WKT) and
 * N+4 (area of the first geometry).
 */
class QOX_DLL ZEKFeature
{
  private:
    int64_t nFID = -1;
    ZEKFeatureDefn *poDefn = nullptr;
    ZEKGeometry **papoGeometries = nullptr;
    ZEKField *pauFields = nullptr;
    // Slots actually allocated: a layer may grow the shared definition
    // before it remaps its stored features onto the new layout.
    int m_nFieldSlots = 0;
    int m_nGeomSlots = 0;
    char *m_pszNativeData = nullptr;
    char *m_pszNativeMediaType = nullptr;

  protected:
    char *m_pszStyleString = nullptr;
    ZEKStyleTable *m_poStyleTable = nullptr;
    mutable char *m_pszTmpFieldValue = nullptr;

    bool CopySelfTo(ZEKFeature *poNew) const;

  public:
    /** Takes a reference on the definition; FID -1, every field unset,
     * every geometry slot empty. */
    explicit ZEKFeature(ZEKFeatureDefn *poDefnIn);
    virtual ~ZEKFeature();

    ZEKFeature(const ZEKFeature &) = delete;
    ZEKFeature &operator=(const ZEKFeature &) = delete;

    /* ---- by-index accessor and iteration ---- */

    class FieldValue;
    class ConstFieldIterator;

    /** Thrown by operator[] for an unknown field name. */
    class QOX_DLL FieldNotFoundException : public std::exception
    {
    };

    /** Proxy for one field: reads convert through the getters, assignments
     * through the setters. */
    class QOX_DLL FieldValue
    {
        friend class ZEKFeature;
        friend class ConstFieldIterator;
        struct Private;
        std::unique_ptr<Private> m_poPrivate;

        FieldValue(ZEKFeature *poFeature, int iFieldIndex);
        FieldValue(const ZEKFeature *poFeature, int iFieldIndex);
        FieldValue(const FieldValue &oOther) = delete;

      public:
        ~FieldValue();

        FieldValue &Assign(const FieldValue &oOther);
        FieldValue &operator=(const FieldValue &oOther);
        FieldValue &operator=(int nVal);
        FieldValue &operator=(int64_t nVal);
        template <class T,
                  typename std::enable_if<
                      std::is_same<T, long long>::value &&
                          !std::is_same<long long, int64_t>::value,
                      int>::type = 0>
        FieldValue &operator=(T nVal)
        {
            return operator=(static_cast<int64_t>(nVal));
        }
        FieldValue &operator=(double dfVal);
        FieldValue &operator=(const char *pszVal);
        FieldValue &operator=(const std::string &osVal);
        FieldValue &operator=(const std::vector<int> &oArray);
        FieldValue &operator=(const std::vector<int64_t> &oArray);
        FieldValue &operator=(const std::vector<double> &oArray);
        FieldValue &operator=(const std::vector<std::string> &oArray);
        FieldValue &operator=(QSLConstList papszValues);

        void SetNull();
        void clear();
        void Unset()
        {
            clear();
        }
        void SetDateTime(int nYear, int nMonth, int nDay, int nHour = 0,
                         int nMinute = 0, float fSecond = 0.f,
                         int nTZFlag = 0);

        int GetIndex() const;
        const ZEKFieldDefn *GetDefn() const;
        const char *GetName() const
        {
            return GetDefn()->GetNameRef();
        }
        ZEKFieldType GetType() const
        {
            return GetDefn()->GetType();
        }
        ZEKFieldSubType GetSubType() const
        {
            return GetDefn()->GetSubType();
        }

        bool empty() const
        {
            return IsUnset();
        }
        bool IsUnset() const;
        bool IsNull() const;

        const ZEKField *GetRawValue() const;

        /* The union member itself, no type or marker check. */
        int GetInteger() const
        {
            return GetRawValue()->Integer;
        }
        int64_t GetInteger64() const
        {
            return GetRawValue()->Integer64;
        }
        double GetDouble() const
        {
            return GetRawValue()->Real;
        }
        const char *GetString() const
        {
            return GetRawValue()->String;
        }

        bool GetDateTime(int *pnYear, int *pnMonth, int *pnDay, int *pnHour,
                         int *pnMinute, float *pfSecond, int *pnTZFlag) const;

        /* Converting reads. */
        operator int() const
        {
            return GetAsInteger();
        }
        operator int64_t() const
        {
            return GetAsInteger64();
        }
        operator double() const
        {
            return GetAsDouble();
        }
        operator const char *() const
        {
            return GetAsString();
        }
        operator const std::vector<int> &() const
        {
            return GetAsIntegerList();
        }
        operator const std::vector<int64_t> &() const
        {
            return GetAsInteger64List();
        }
        operator const std::vector<double> &() const
        {
            return GetAsDoubleList();
        }
        operator const std::vector<std::string> &() const
        {
            return GetAsStringList();
        }
        /** The stored list itself. */
        operator QSLConstList() const;

        int GetAsInteger() const;
        int64_t GetAsInteger64() const;
        double GetAsDouble() const;
        const char *GetAsString() const;
        /* Copies held by the proxy, valid while it lives; empty unless the
         * field has exactly that list type and holds a value. */
        const std::vector<int> &GetAsIntegerList() const;
        const std::vector<int64_t> &GetAsInteger64List() const;
        const std::vector<double> &GetAsDoubleList() const;
        const std::vector<std::string> &GetAsStringList() const;
    };

    /** Walks the attribute fields in index order. */
    class QOX_DLL ConstFieldIterator
    {
        friend class ZEKFeature;
        struct Private;
        std::unique_ptr<Private> m_poPrivate;

        ConstFieldIterator(const ZEKFeature *poSelf, int nPos);

      public:
        ConstFieldIterator(ConstFieldIterator &&oOther) noexcept;
        ~ConstFieldIterator();
        const FieldValue &operator*() const;
        ConstFieldIterator &operator++();
        bool operator!=(const ConstFieldIterator &it) const;
    };

    /** Proxy for field i; the index is not checked. */
    FieldValue operator[](int iField);
    const FieldValue operator[](int iField) const;
    /** Throws FieldNotFoundException for an unknown name. */
    FieldValue operator[](const char *pszFieldName);
    const FieldValue operator[](const char *pszFieldName) const;

    ConstFieldIterator begin() const;
    ConstFieldIterator end() const;

    /* ---- definition ---- */

    ZEKFeatureDefn *GetDefnRef()
    {
        return poDefn;
    }
    const ZEKFeatureDefn *GetDefnRef() const
    {
        return poDefn;
    }
    /** The caller guarantees that the layouts agree. */
    void SetFDefnUnsafe(ZEKFeatureDefn *poNewFDefn);

    int GetFieldCount() const
    {
        return poDefn->GetFieldCount();
    }
    const ZEKFieldDefn *GetFieldDefnRef(int iField) const
    {
        return poDefn->GetFieldDefn(iField);
    }
    ZEKFieldDefn *GetFieldDefnRef(int iField)
    {
        return poDefn->GetFieldDefn(iField);
    }
    int GetFieldIndex(const char *pszName) const
    {
        return poDefn->GetFieldIndex(pszName);
    }

    int GetGeomFieldCount() const
    {
        return poDefn->GetGeomFieldCount();
    }
    const ZEKGeomFieldDefn *GetGeomFieldDefnRef(int iField) const
    {
        return poDefn->GetGeomFieldDefn(iField);
    }
    ZEKGeomFieldDefn *GetGeomFieldDefnRef(int iField)
    {
        return poDefn->GetGeomFieldDefn(iField);
    }
    int GetGeomFieldIndex(const char *pszName) const
    {
        return poDefn->GetGeomFieldIndex(pszName);
    }

    /* ---- geometries ---- */

    /** Owned by the feature; null without a geometry field. */
    ZEKGeometry *GetGeometryRef();
    const ZEKGeometry *GetGeometryRef() const;
    ZEKGeometry *GetGeomFieldRef(int iField);
    const ZEKGeometry *GetGeomFieldRef(int iField) const;
    ZEKGeometry *GetGeomFieldRef(const char *pszFName);
    const ZEKGeometry *GetGeomFieldRef(const char *pszFName) const;

    /** Stores a clone (null clears). */
    ZEKErrorCode SetGeometry(const ZEKGeometry *poGeomIn);
    /** Takes ownership, also on failure (the geometry is then deleted). */
    ZEKErrorCode SetGeometryDirectly(ZEKGeometry *poGeomIn);
    ZEKErrorCode SetGeomField(int iField, const ZEKGeometry *poGeomIn);
    ZEKErrorCode SetGeomFieldDirectly(int iField, ZEKGeometry *poGeomIn);

    /** Ownership passes to the caller. */
    ZEKGeometry *StealGeometry();
    ZEKGeometry *StealGeometry(int iField);

    /* ---- whole-feature operations ---- */

    /** The caller frees the copy with DestroyFeature; null on failure. */
    ZEKFeature *Clone() const;
    virtual int Equal(const ZEKFeature *poFeature) const;

    /** Back to a reusable state: FID -1, values freed and unset (null
     * markers kept), geometries, style string and native data cleared. */
    void Reset();

    /* ---- field states ---- */

    int IsFieldSet(int iField) const;
    int IsFieldNull(int iField) const;
    int IsFieldSetAndNotNull(int iField) const;
    void UnsetField(int iField);
    void SetFieldNull(int iField);

    bool IsFieldSetUnsafe(int iField) const
    {
        return !(pauFields[iField].Set.nMarker1 == ZEK_UNSET_MARKER &&
                 pauFields[iField].Set.nMarker2 == ZEK_UNSET_MARKER &&
                 pauFields[iField].Set.nMarker3 == ZEK_UNSET_MARKER);
    }
    bool IsFieldNullUnsafe(int iField) const
    {
        return pauFields[iField].Set.nMarker1 == ZEK_NULL_MARKER &&
               pauFields[iField].Set.nMarker2 == ZEK_NULL_MARKER &&
               pauFields[iField].Set.nMarker3 == ZEK_NULL_MARKER;
    }
    bool IsFieldSetAndNotNullUnsafe(int iField) const
    {
        return IsFieldSetUnsafe(iField) && !IsFieldNullUnsafe(iField);
    }

    /** The stored value; the index must be a valid attribute index. */
    ZEKField *GetRawFieldRef(int i)
    {
        return pauFields + i;
    }
    const ZEKField *GetRawFieldRef(int i) const
    {
        return pauFields + i;
    }

    /* ---- converting getters ---- */

    int GetFieldAsInteger(int i) const;
    int64_t GetFieldAsInteger64(int i) const;
    double GetFieldAsDouble(int i) const;
    /** Never null; valid until the next text request on this feature. */
    const char *GetFieldAsString(int i) const;
    const int *GetFieldAsIntegerList(int i, int *pnCount) const;
    const int64_t *GetFieldAsInteger64List(int i, int *pnCount) const;
    const double *GetFieldAsDoubleList(int i, int *pnCount) const;
    char **GetFieldAsStringList(int i) const;
    unsigned char *GetFieldAsBinary(int i, int *pnBytes) const;
    int GetFieldAsDateTime(int i, int *pnYear, int *pnMonth, int *pnDay,
                           int *pnHour, int *pnMinute, int *pnSecond,
                           int *pnTZFlag) const;
    int GetFieldAsDateTime(int i, int *pnYear, int *pnMonth, int *pnDay,
                           int *pnHour, int *pnMinute, float *pfSecond,
                           int *pnTZFlag) const;
    /** New JSON array text of a list field; the caller frees it with
     * VUQFree. Null for other types and empty fields. */
    char *GetFieldAsSerializedJSon(int i) const;

    int GetFieldAsInteger(const char *pszFName) const
    {
        return GetFieldAsInteger(GetFieldIndex(pszFName));
    }
    int64_t GetFieldAsInteger64(const char *pszFName) const
    {
        return GetFieldAsInteger64(GetFieldIndex(pszFName));
    }
    double GetFieldAsDouble(const char *pszFName) const
    {
        return GetFieldAsDouble(GetFieldIndex(pszFName));
    }
    const char *GetFieldAsString(const char *pszFName) const
    {
        return GetFieldAsString(GetFieldIndex(pszFName));
    }
    const int *GetFieldAsIntegerList(const char *pszFName, int *pnCount) const
    {
        return GetFieldAsIntegerList(GetFieldIndex(pszFName), pnCount);
    }
    const int64_t *GetFieldAsInteger64List(const char *pszFName,
                                           int *pnCount) const
    {
        return GetFieldAsInteger64List(GetFieldIndex(pszFName), pnCount);
    }
    const double *GetFieldAsDoubleList(const char *pszFName,
                                       int *pnCount) const
    {
        return GetFieldAsDoubleList(GetFieldIndex(pszFName), pnCount);
    }
    char **GetFieldAsStringList(const char *pszFName) const
    {
        return GetFieldAsStringList(GetFieldIndex(pszFName));
    }
    unsigned char *GetFieldAsBinary(const char *pszFName, int *pnBytes) const
    {
        return GetFieldAsBinary(GetFieldIndex(pszFName), pnBytes);
    }
    int GetFieldAsDateTime(const char *pszFName, int *pnYear, int *pnMonth,
                           int *pnDay, int *pnHour, int *pnMinute,
                           int *pnSecond, int *pnTZFlag) const
    {
        return GetFieldAsDateTime(GetFieldIndex(pszFName), pnYear, pnMonth,
                                  pnDay, pnHour, pnMinute, pnSecond, pnTZFlag);
    }
    int GetFieldAsDateTime(const char *pszFName, int *pnYear, int *pnMonth,
                           int *pnDay, int *pnHour, int *pnMinute,
                           float *pfSecond, int *pnTZFlag) const
    {
        return GetFieldAsDateTime(GetFieldIndex(pszFName), pnYear, pnMonth,
                                  pnDay, pnHour, pnMinute, pfSecond, pnTZFlag);
    }
    char *GetFieldAsSerializedJSon(const char *pszFName) const
    {
        return GetFieldAsSerializedJSon(GetFieldIndex(pszFName));
    }

    /* Unchecked reads of the union member. */
    int GetFieldAsIntegerUnsafe(int iField) const
    {
        return pauFields[iField].Integer;
    }
    int64_t GetFieldAsInteger64Unsafe(int iField) const
    {
        return pauFields[iField].Integer64;
    }
    double GetFieldAsDoubleUnsafe(int iField) const
    {
        return pauFields[iField].Real;
    }
    const char *GetFieldAsStringUnsafe(int iField) const
    {
        return pauFields[iField].String;
    }

    /* ---- setters ---- */

    /** Raw setter: deep-copies a value in the union form of the type. */
    void SetField(int i, const ZEKField *puValue);
    void SetField(int i, int nValue);
    void SetField(int i, int64_t nValue);
    template <class T, typename std::enable_if<
                           std::is_same<T, long long>::value &&
                               !std::is_same<long long, int64_t>::value,
                           int>::type = 0>
    void SetField(int i, T nValue)
    {
        SetField(i, static_cast<int64_t>(nValue));
    }
    void SetField(int i, double dfValue);
    void SetField(int i, const char *pszValue);
    void SetField(int i, int nCount, const int *panValues);
    void SetField(int i, int nCount, const int64_t *panValues);
    void SetField(int i, int nCount, const double *padfValues);
    void SetField(int i, const char *const *papszValues);
    void SetField(int i, int nBytes, const void *pabyData);
    void SetField(int i, int nYear, int nMonth, int nDay, int nHour = 0,
                  int nMinute = 0, float fSecond = 0.f, int nTZFlag = 0);

    void SetField(const char *pszFName, const ZEKField *puValue)
    {
        SetField(GetFieldIndex(pszFName), puValue);
    }
    void SetField(const char *pszFName, int nValue)
    {
        SetField(GetFieldIndex(pszFName), nValue);
    }
    void SetField(const char *pszFName, int64_t nValue)
    {
        SetField(GetFieldIndex(pszFName), nValue);
    }
    template <class T, typename std::enable_if<
                           std::is_same<T, long long>::value &&
                               !std::is_same<long long, int64_t>::value,
                           int>::type = 0>
    void SetField(const char *pszFName, T nValue)
    {
        SetField(GetFieldIndex(pszFName), static_cast<int64_t>(nValue));
    }
    void SetField(const char *pszFName, double dfValue)
    {
        SetField(GetFieldIndex(pszFName), dfValue);
    }
    void SetField(const char *pszFName, const char *pszValue)
    {
        SetField(GetFieldIndex(pszFName), pszValue);
    }
    void SetField(const char *pszFName, int nCount, const int *panValues)
    {
        SetField(GetFieldIndex(pszFName), nCount, panValues);
    }
    void SetField(const char *pszFName, int nCount, const int64_t *panValues)
    {
        SetField(GetFieldIndex(pszFName), nCount, panValues);
    }
    void SetField(const char *pszFName, int nCount, const double *padfValues)
    {
        SetField(GetFieldIndex(pszFName), nCount, padfValues);
    }
    void SetField(const char *pszFName, const char *const *papszValues)
    {
        SetField(GetFieldIndex(pszFName), papszValues);
    }
    void SetField(const char *pszFName, int nBytes, const void *pabyData)
    {
        SetField(GetFieldIndex(pszFName), nBytes, pabyData);
    }
    void SetField(const char *pszFName, int nYear, int nMonth, int nDay,
                  int nHour = 0, int nMinute = 0, float fSecond = 0.f,
                  int nTZFlag = 0)
    {
        SetField(GetFieldIndex(pszFName), nYear, nMonth, nDay, nHour, nMinute,
                 fSecond, nTZFlag);
    }

    /* Unchecked stores; the caller guarantees the type and frees any
     * previous text. The text form takes ownership of pszValueIn. */
    void SetFieldSameTypeUnsafe(int iField, int nValue)
    {
        pauFields[iField].Integer = nValue;
        pauFields[iField].Set.nMarker2 = 0;
        pauFields[iField].Set.nMarker3 = 0;
    }
    void SetFieldSameTypeUnsafe(int iField, int64_t nValue)
    {
        pauFields[iField].Integer64 = nValue;
    }
    void SetFieldSameTypeUnsafe(int iField, double dfValue)
    {
        pauFields[iField].Real = dfValue;
    }
    void SetFieldSameTypeUnsafe(int iField, char *pszValueTransferred)
    {
        pauFields[iField].String = pszValueTransferred;
    }

    /* ---- identifier ---- */

    int64_t GetFID() const
    {
        return nFID;
    }
    virtual ZEKErrorCode SetFID(int64_t nFIDIn);

    /* ---- copying between schemas ---- */

    ZEKErrorCode SetFrom(const ZEKFeature *poSrcFeature, int bForgiving = TRUE);
    ZEKErrorCode SetFrom(const ZEKFeature *poSrcFeature, const int *panMap,
                         int bForgiving = TRUE);
    ZEKErrorCode SetFieldsFrom(const ZEKFeature *poSrcFeature,
                               const int *panMap, int bForgiving = TRUE);

    /** After a field was appended to the definition. */
    void AppendField();
    ZEKErrorCode RemapFields(ZEKFeatureDefn *poNewDefn,
                             const int *panRemapSource);
    ZEKErrorCode RemapGeomFields(ZEKFeatureDefn *poNewDefn,
                                 const int *panRemapSource);

    /* ---- validation, defaults, dump ---- */

    int Validate(int nValidateFlags, int bEmitError) const;
    /** Options are accepted and not read. */
    void FillUnsetWithDefault(int bNotNullableOnly, char **papszOptions);
    /** Standard output when fpOut is null. */
    void DumpReadable(FILE *fpOut, QSLConstList papszOptions = nullptr) const;

    /* ---- style and native data ---- */

    /** The feature's own style string, else the text of a "ZEK_STYLE"
     * field, else null. Owned by the feature. */
    virtual const char *GetStyleString() const;
    virtual void SetStyleString(const char *pszString);
    /** Ownership of the text (allocated with QOXMalloc) passes here. */
    virtual void SetStyleStringDirectly(char *pszString);
    virtual ZEKStyleTable *GetStyleTable() const
    {
        return m_poStyleTable;
    }
    /** Stores a clone (null clears). */
    virtual void SetStyleTable(ZEKStyleTable *poStyleTable);
    /** Takes ownership. */
    virtual void SetStyleTableDirectly(ZEKStyleTable *poStyleTable);

    const char *GetNativeData() const
    {
        return m_pszNativeData;
    }
    const char *GetNativeMediaType() const
    {
        return m_pszNativeMediaType;
    }
    void SetNativeData(const char *pszNativeData);
    void SetNativeMediaType(const char *pszNativeMediaType);

    /* ---- creation ---- */

    /** Null (never an exception) when memory runs out. */
    static ZEKFeature *CreateFeature(ZEKFeatureDefn *poDefnIn);
    /** Null is accepted. */
    static void DestroyFeature(ZEKFeature *poFeature);

    static ZEKFeatureH ToHandle(ZEKFeature *poFeature)
    {
        return reinterpret_cast<ZEKFeatureH>(poFeature);
    }
    static ZEKFeature *FromHandle(ZEKFeatureH hFeat)
    {
        return reinterpret_cast<ZEKFeature *>(hFeat);
    }

  private:
    /* Shared by the public forms. */
    bool SetFieldInternal(int i, const ZEKField *puValue);
    void SetFieldTextInternal(int iField, const ZEKFieldDefn *poFDefn,
                              const char *pszValue);
    const char *SetTempText(char *pszOwnedText) const;
    const char *SetTempText(const char *pszText) const;
    void FreeFieldValue(int iField, ZEKFieldType eType);
    const ZEKFieldDefn *GetFieldDefnForSet(int iField) const;
};

/** Deleter for std::unique_ptr<ZEKFeature>. */
struct QOX_DLL ZEKFeatureUniquePtrDeleter
{
    void operator()(ZEKFeature *poFeature) const;
};

/** Unique owner of a feature. */
typedef std::unique_ptr<ZEKFeature, ZEKFeatureUniquePtrDeleter>
    ZEKFeatureUniquePtr;


/* ------------------------------------------------------------------------ */
/*      ZEKFeatureQuery                                                     */
/* ------------------------------------------------------------------------ */

class ZEKLayer;
class swq_expr_node;
class swq_custom_func_registrar;

/** A compiled attribute filter: a WHERE expression compiled against the
 * fields of one definition, evaluated on features or answered from a
 * layer's attribute indexes. */
class QOX_DLL ZEKFeatureQuery
{
    ZEKFeatureDefn *poTargetDefn = nullptr;
    swq_expr_node *pSWQExpr = nullptr;
    /* The evaluation plan of the expression, or null. */
    struct Plan;
    Plan *m_poPlan = nullptr;

    ZEKErrorCode Compile(ZEKFeatureDefn *poDefn, const char *pszExpression,
                         int bCheck,
                         swq_custom_func_registrar *poCustomFuncRegistrar,
                         const char *pszFIDColumnAlias, bool bFIDColumnIs64);
    int CanUseIndex(const swq_expr_node *poExpr, ZEKLayer *poLayer);
    VIntBig *EvaluateAgainstIndices(const swq_expr_node *poExpr,
                                    ZEKLayer *poLayer, VIntBig &nFIDCount);
    int MapFieldIndex(int iField) const;
    char **FieldCollector(const swq_expr_node *poExpr, char **papszList);

  public:
    ZEKFeatureQuery();
    ~ZEKFeatureQuery();

    ZEKFeatureQuery(const ZEKFeatureQuery &) = delete;
    ZEKFeatureQuery &operator=(const ZEKFeatureQuery &) = delete;

    /** 0 on success, 5 (corrupt data) when the compiler rejects it. */
    ZEKErrorCode Compile(ZEKLayer *poLayer, const char *pszExpression,
                         int bCheck = TRUE,
                         swq_custom_func_registrar *poCustomFuncRegistrar =
                             nullptr);
    ZEKErrorCode Compile(ZEKFeatureDefn *poDefn, const char *pszExpression,
                         int bCheck = TRUE,
                         swq_custom_func_registrar *poCustomFuncRegistrar =
                             nullptr);

    int Evaluate(ZEKFeature *poFeature);

    int CanUseIndex(ZEKLayer *poLayer);
    /** Ascending FIDs terminated by -1, freed with VUQFree; null when the
     * indexes cannot answer. */
    VIntBig *EvaluateAgainstIndices(ZEKLayer *poLayer, ZEKErrorCode *peErr);

    /** Field names read by the expression (QSLDestroy), or null. */
    char **GetUsedFields();

    /** Owned by the query. */
    swq_expr_node *GetSWQExpr()
    {
        return pSWQExpr;
    }
};

#endif /* ZEK_FEATURE_H_INCLUDED */
