/*
 * gmlreader.h: the GML schema model and the reader interface.
 *
 * GMLPropertyDefn          one attribute property of a feature class, with
 *                          the type it widens to as values are seen.
 * GMLGeometryPropertyDefn  one geometry property of a feature class.
 * GMLFeatureClass          one kind of feature element of a document.
 * GMLFeature               one feature read: property texts and geometry
 *                          XML trees, not yet converted.
 * GMLReaderState           the element path inside the feature being read.
 * IGMLReader               the streaming reader the GML layers drive.
 *
 * Element paths are local names joined by "|"; an attribute path ends in
 * "@name".
 */
#ifndef GMLREADER_H_INCLUDED
#define GMLREADER_H_INCLUDED

#include "qox_minixml.h"
#include "qox_port.h"
#include "qox_vuq.h"
#include "zek_core.h"
#include "zek_feature_api.h"

#include <map>
#include <string>
#include <vector>

/** Marks a property set explicitly to null between reader and layer. */
#define ZEK_GML_NULL "___ZEK_GML_NULL___"

typedef enum
{
    GMLPT_Untyped = 0,
    GMLPT_String = 1,
    GMLPT_Integer = 2,
    GMLPT_Real = 3,
    GMLPT_Complex = 4,
    GMLPT_StringList = 5,
    GMLPT_IntegerList = 6,
    GMLPT_RealList = 7,
    GMLPT_FeatureProperty = 8,
    GMLPT_FeaturePropertyList = 9,
    GMLPT_Boolean = 10,
    GMLPT_BooleanList = 11,
    GMLPT_Short = 12,
    GMLPT_Float = 13,
    GMLPT_Integer64 = 14,
    GMLPT_Integer64List = 15,
    GMLPT_DateTime = 16,
    GMLPT_Date = 17,
    GMLPT_Time = 18
} GMLPropertyType;

/** The values of one property of one feature. While nSubProperties is 0 or
 * 1, papszSubProperties points at aszSubProperties, so that one value costs
 * no list allocation. The feature owns every string. */
typedef struct
{
    int nSubProperties;
    char **papszSubProperties;
    char *aszSubProperties[2];
} GMLProperty;

/* ------------------------------------------------------------------------ */
/*      GMLPropertyDefn                                                     */
/* ------------------------------------------------------------------------ */

class QOX_DLL GMLPropertyDefn
{
    char *m_pszName = nullptr;
    GMLPropertyType m_eType = GMLPT_Untyped;
    int m_nWidth = 0;
    int m_nPrecision = 0;
    char *m_pszSrcElement = nullptr;
    size_t m_nSrcElementLen = 0;
    char *m_pszCondition = nullptr;
    bool m_bNullable = true;
    bool m_bUnique = false;

  public:
    explicit GMLPropertyDefn(const char *pszName,
                             const char *pszSrcElement = nullptr);
    ~GMLPropertyDefn();

    GMLPropertyDefn(const GMLPropertyDefn &) = delete;
    GMLPropertyDefn &operator=(const GMLPropertyDefn &) = delete;

    /** Owned by the definition. */
    const char *GetName() const
    {
        return m_pszName;
    }
    GMLPropertyType GetType() const
    {
        return m_eType;
    }
    void SetType(GMLPropertyType eType)
    {
        m_eType = eType;
    }
    int GetWidth() const
    {
        return m_nWidth;
    }
    void SetWidth(int nWidth)
    {
        m_nWidth = nWidth;
    }
    int GetPrecision() const
    {
        return m_nPrecision;
    }
    void SetPrecision(int nPrecision)
    {
        m_nPrecision = nPrecision;
    }
    bool IsNullable() const
    {
        return m_bNullable;
    }
    void SetNullable(bool bNullable)
    {
        m_bNullable = bNullable;
    }
    bool IsUnique() const
    {
        return m_bUnique;
    }
    void SetUnique(bool bUnique)
    {
        m_bUnique = bUnique;
    }

    void SetSrcElement(const char *pszSrcElement);
    /** Owned by the definition; null when none. */
    const char *GetSrcElement() const
    {
        return m_pszSrcElement;
    }
    size_t GetSrcElementLen() const
    {
        return m_nSrcElementLen;
    }

    void SetCondition(const char *pszCondition);
    /** Owned by the definition; null when none. */
    const char *GetCondition() const
    {
        return m_pszCondition;
    }

    /** Widens the type to fit the values of one feature. */
    void AnalysePropertyValue(const GMLProperty *psGMLProperty,
                              bool bSetWidth = true);

    static bool IsSimpleType(GMLPropertyType eType)
    {
        return eType == GMLPT_String || eType == GMLPT_Integer ||
               eType == GMLPT_Real;
    }
};

/* ------------------------------------------------------------------------ */
/*      GMLGeometryPropertyDefn                                             */
/* ------------------------------------------------------------------------ */

class QOX_DLL GMLGeometryPropertyDefn
{
    char *m_pszName = nullptr;
    char *m_pszSrcElement = nullptr;
    int m_nGeometryType = 0;
    int m_nAttributeIndex = -1;
    bool m_bNullable = true;
    std::string m_osSRSName{};

  public:
    GMLGeometryPropertyDefn(const char *pszName, const char *pszSrcElement,
                            int nType, int nAttributeIndex, bool bNullable);
    ~GMLGeometryPropertyDefn();

    GMLGeometryPropertyDefn(const GMLGeometryPropertyDefn &) = delete;
    GMLGeometryPropertyDefn &operator=(const GMLGeometryPropertyDefn &) =
        delete;

    /** Owned by the definition. */
    const char *GetName() const
    {
        return m_pszName;
    }
    /** Owned by the definition. */
    const char *GetSrcElement() const
    {
        return m_pszSrcElement;
    }
    int GetType() const
    {
        return m_nGeometryType;
    }
    void SetType(int nType)
    {
        m_nGeometryType = nType;
    }
    int GetAttributeIndex() const
    {
        return m_nAttributeIndex;
    }
    bool IsNullable() const
    {
        return m_bNullable;
    }
    const std::string &GetSRSName() const
    {
        return m_osSRSName;
    }
    void SetSRSName(const std::string &osName)
    {
        m_osSRSName = osName;
    }
};

/* ------------------------------------------------------------------------ */
/*      GMLFeatureClass                                                     */
/* ------------------------------------------------------------------------ */

class QOX_DLL GMLFeatureClass
{
    char *m_pszName = nullptr;
    size_t m_nNameLen = 0;
    char *m_pszElementName = nullptr;
    size_t m_nElementNameLen = 0;
    int m_nPropertyCount = 0;
    GMLPropertyDefn **m_papoProperty = nullptr;
    std::map<std::string, int> m_oMapPropertyNameToIndex{};
    std::map<std::string, int> m_oMapPropertySrcElementToIndex{};
    int m_nGeometryPropertyCount = 0;
    GMLGeometryPropertyDefn **m_papoGeometryProperty = nullptr;
    bool m_bSchemaLocked = false;
    int64_t m_nFeatureCount = -1;
    char *m_pszExtraInfo = nullptr;
    bool m_bHaveExtents = false;
    double m_dfXMin = 0;
    double m_dfXMax = 0;
    double m_dfYMin = 0;
    double m_dfYMax = 0;
    char *m_pszSRSName = nullptr;
    bool m_bSRSNameConsistent = true;

  public:
    explicit GMLFeatureClass(const char *pszName = "");
    ~GMLFeatureClass();

    GMLFeatureClass(const GMLFeatureClass &) = delete;
    GMLFeatureClass &operator=(const GMLFeatureClass &) = delete;

    /** Owned by the class. */
    const char *GetName() const
    {
        return m_pszName;
    }
    void SetName(const char *pszNewName);
    /** The element name, or the class name when none is set; owned by the
     * class. */
    const char *GetElementName() const;
    size_t GetElementNameLen() const;
    void SetElementName(const char *pszElementName);

    /** New index, or -1 (the caller then keeps and deletes poDefn). */
    int AddProperty(GMLPropertyDefn *poDefn);
    int GetPropertyCount() const
    {
        return m_nPropertyCount;
    }
    /** Owned by the class; null out of range. */
    GMLPropertyDefn *GetProperty(int iIndex) const;
    GMLPropertyDefn *GetProperty(const char *pszName) const
    {
        return GetProperty(GetPropertyIndex(pszName));
    }
    int GetPropertyIndex(const char *pszName) const;
    int GetPropertyIndexBySrcElement(const char *pszElement, int nLen) const;
    /** Forgets every property definition without deleting it. */
    void StealProperties();

    /** New index, or -1 (the caller then keeps and deletes poDefn). */
    int AddGeometryProperty(GMLGeometryPropertyDefn *poDefn);
    int GetGeometryPropertyCount() const
    {
        return m_nGeometryPropertyCount;
    }
    /** Owned by the class; null out of range. */
    GMLGeometryPropertyDefn *GetGeometryProperty(int iIndex) const;
    int GetGeometryPropertyIndexBySrcElement(const char *pszElement) const;
    void ClearGeometryProperties();
    void StealGeometryProperties();

    bool HasFeatureProperties() const;

    bool IsSchemaLocked() const
    {
        return m_bSchemaLocked;
    }
    void SetSchemaLocked(bool bLock)
    {
        m_bSchemaLocked = bLock;
    }

    int64_t GetFeatureCount() const
    {
        return m_nFeatureCount;
    }
    void SetFeatureCount(int64_t nNewCount)
    {
        m_nFeatureCount = nNewCount;
    }
    /** Owned by the class; null when none. */
    const char *GetExtraInfo() const
    {
        return m_pszExtraInfo;
    }
    void SetExtraInfo(const char *pszExtraInfo);

    void SetExtents(double dfXMin, double dfXMax, double dfYMin,
                    double dfYMax);
    bool GetExtents(double *pdfXMin, double *pdfXMax, double *pdfYMin,
                    double *pdfYMax) const;
    bool HasExtents() const
    {
        return m_bHaveExtents;
    }

    /** Owned by the class; null when none (or inconsistent). */
    const char *GetSRSName() const
    {
        return m_pszSRSName;
    }
    void SetSRSName(const char *pszSRSName);
    void MergeSRSName(const char *pszSRSName);

    /** Reads a "GMLFeatureClass" element of a class list file. */
    bool InitializeFromXML(QOXXMLNode *psRoot);
    /** New unattached element; the caller frees it with
     * QOXDestroyXMLNode. */
    QOXXMLNode *SerializeToXML();
};

/* ------------------------------------------------------------------------ */
/*      GMLFeature                                                          */
/* ------------------------------------------------------------------------ */

class QOX_DLL GMLFeature
{
    GMLFeatureClass *m_poClass = nullptr;
    char *m_pszFID = nullptr;
    int m_nPropertyCount = 0;
    GMLProperty *m_pasProperties = nullptr;
    int m_nGeometryCount = 0;
    QOXXMLNode **m_papsGeometry = nullptr;
    QOXXMLNode *m_apsGeometry[2] = {nullptr, nullptr};
    std::vector<std::string> m_aosOBProperties{};

  public:
    explicit GMLFeature(GMLFeatureClass *poClass);
    ~GMLFeature();

    GMLFeature(const GMLFeature &) = delete;
    GMLFeature &operator=(const GMLFeature &) = delete;

    /** Not owned by the feature. */
    GMLFeatureClass *GetClass() const
    {
        return m_poClass;
    }

    /** Owned by the feature; null when none. */
    const char *GetFID() const
    {
        return m_pszFID;
    }
    void SetFID(const char *pszFID);

    /** Appends pszValue (ownership passes to the feature) to the values of
     * the property iIndex, which must be below the class's count. */
    void SetPropertyDirectly(int iIndex, char *pszValue);
    /** Owned by the feature; null out of range. */
    const GMLProperty *GetProperty(int iIndex) const
    {
        return (iIndex >= 0 && iIndex < m_nPropertyCount)
                   ? &m_pasProperties[iIndex]
                   : nullptr;
    }
    int GetPropertyCount() const
    {
        return m_nPropertyCount;
    }

    /** Ownership of the trees passes to the feature. */
    void AddGeometry(QOXXMLNode *psGeom);
    void SetGeometryDirectly(QOXXMLNode *psGeom);
    void SetGeometryDirectly(int nIdx, QOXXMLNode *psGeom);
    int GetGeometryCount() const
    {
        return m_nGeometryCount;
    }
    /** Owned by the feature; null out of range. */
    const QOXXMLNode *GetGeometryRef(int nIdx) const;
    /** Null-terminated; owned by the feature. */
    const QOXXMLNode *const *GetGeometryList() const
    {
        return m_papsGeometry;
    }

    void AddOBProperty(const char *pszName, const char *pszValue);
    /** Owned by the feature; null when absent. */
    const char *GetOBProperty(const char *pszName) const;
    const std::vector<std::string> &GetOBProperties() const
    {
        return m_aosOBProperties;
    }

    /** Listing on standard output; the stream argument is unused. */
    void Dump(FILE *fp);
};

/* ------------------------------------------------------------------------ */
/*      GMLReaderState                                                      */
/* ------------------------------------------------------------------------ */

class QOX_DLL GMLReaderState
{
    std::vector<std::string> m_aosPathComponents{};

  public:
    GMLReaderState() = default;

    GMLFeature *m_poFeature = nullptr;
    GMLReaderState *m_poParentState = nullptr;
    std::string osPath{};
    int m_nPathLength = 0;

    void PushPath(const char *pszElement, int nLen = -1);
    void PopPath();
    void Reset();
};

/** Field type of a property type; eSubType always receives the subtype. */
ZEKFieldType QOX_DLL GML_GetZEKFieldType(GMLPropertyType eType,
                                         ZEKFieldSubType &eSubType);

/* ------------------------------------------------------------------------ */
/*      IGMLReader                                                          */
/* ------------------------------------------------------------------------ */

class QOX_DLL IGMLReader
{
  public:
    virtual ~IGMLReader();

    virtual bool IsClassListFixed() const = 0;
    virtual void FixClassList(bool bFixed) = 0;

    /** Remembers a copy of the document path. */
    virtual void SetSourceFile(const char *pszFilename) = 0;
    /** Hands over an open handle on the document; ownership passes to the
     * reader. */
    virtual void SetFP(VUQLFILE *fp)
    {
        (void)fp;
    }
    /** Owned by the reader, valid until the next SetSourceFile. */
    virtual const char *GetSourceFile() = 0;

    virtual int CountClasses() const = 0;
    /** Owned by the reader; null when absent. */
    virtual GMLFeatureClass *FindClass(const char *pszName) const = 0;
    /** Owned by the reader; null out of range. */
    virtual GMLFeatureClass *ClassAt(int iIndex) const = 0;
    /** Ownership passes to the reader; the new index. */
    virtual int AppendClass(GMLFeatureClass *poClass) = 0;
    virtual void DropAllClasses() = 0;

    /** Ownership passes to the caller; null at the end or after a parse
     * error. */
    virtual GMLFeature *NextFeature() = 0;
    virtual void Rewind() = 0;

    virtual bool ReadClassList(const char *pszPath) = 0;
    virtual bool WriteClassList(const char *pszPath) = 0;

    virtual bool ResolveXlinks(const char *pszOutPath, bool *pbOutIsTemporary,
                               char **papszSkipElements, bool bStrict) = 0;
    virtual bool HugeFileResolver(const char *pszOutPath,
                                  bool bDatabaseIsTemporary,
                                  int nCacheMegabytes) = 0;

    virtual bool PrescanForSchema(bool bCollectExtents,
                                  bool bOnlyDetectSrs) = 0;
    virtual bool PrescanForTemplate() = 0;
    virtual bool ParsingWasStopped() = 0;

    virtual void SetGlobalSRSName(const char *pszName)
    {
        (void)pszName;
    }
    /** Owned by the reader; null when none. */
    virtual const char *GetGlobalSrsName() = 0;
    virtual bool GlobalSrsNameIsUsable() = 0;

    virtual bool SetClassFilter(const char *pszElementName) = 0;
    /** Owned by the reader; null when none. */
    virtual const char *GetClassFilter() = 0;

    virtual bool IsSequentialLayers() const
    {
        return false;
    }
};

/** New reader owned by the caller (null only when allocation fails); the
 * parser preference is accepted and ignored, one SAX parser serving every
 * document. Swap mode: 0 automatic, 1 always, 2 never. */
IGMLReader QOX_DLL *NewGMLReader(bool bParserPreference,
                                 bool bInvertAxisOrderIfLatLong,
                                 bool bConsiderEpsgAsUrn, int nSwapCoordinates,
                                 bool bGetSecondaryGeometry);

#endif /* GMLREADER_H_INCLUDED */
