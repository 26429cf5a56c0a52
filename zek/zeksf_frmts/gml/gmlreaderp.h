/*
 * gmlreaderp.h: the GML reader's machinery, private to the driver.
 *
 * GMLHandler        parser-independent state machine fed with SAX events:
 *                   decides which elements are features, properties and
 *                   geometries, stores values and builds geometry trees.
 * GMLXercesHandler  the Xerces-C SAX2 callbacks in front of GMLHandler.
 * GMLReader         IGMLReader over a progressive Xerces-C parse.
 */
#ifndef GMLREADERP_H_INCLUDED
#define GMLREADERP_H_INCLUDED

#include "gmlreader.h"
#include "gmlutils.h"

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>

#include <string>
#include <utility>
#include <vector>

class GMLReader;
struct sqlite3;

typedef enum
{
    HS_TOP = 0,
    HS_DEFAULT = 1,
    HS_FEATURE = 2,
    HS_PROPERTY = 3,
    HS_FEATURE_PROPERTY = 4,
    HS_GEOMETRY = 5,
    HS_IGNORED_FEATURE = 6,
    HS_BOUNDED_BY = 7,
    HS_GENERIC_ATTRIBUTE = 8
} HandlerState;

typedef enum
{
    VOCAB_GENERIC = 0,
    VOCAB_CITYGML = 1,
    VOCAB_AIXM = 2,
    VOCAB_MTK = 3
} GMLVocabulary;

/** Deepest element a document may open unless the nesting option says
 * UNLIMITED. */
constexpr int kGMLMaxNestingDepth = 64;
/** Largest text one element may hold. */
constexpr size_t kGMLMaxTextLen = 0x7FFFFFFE;

/* ------------------------------------------------------------------------ */
/*      GMLHandler                                                          */
/* ------------------------------------------------------------------------ */

class GMLHandler
{
    struct NodeLastChild
    {
        QOXXMLNode *psNode;
        QOXXMLNode *psLastChild;
    };

    char *m_pszCurField = nullptr;
    unsigned int m_nCurFieldAlloc = 0;
    unsigned int m_nCurFieldLen = 0;
    bool m_bInCurField = false;
    int m_nAttributeIndex = -1;
    int m_nAttributeDepth = 0;

    char *m_pszGeometry = nullptr;
    unsigned int m_nGeomAlloc = 0;
    unsigned int m_nGeomLen = 0;
    int m_nGeometryDepth = 0;
    bool m_bAlreadyFoundGeometry = false;
    int m_nGeometryPropertyIndex = 0;

    int m_nDepth = 0;
    int m_nDepthFeature = 0;
    int m_nUnlimitedDepth = -1;

    int m_nBoundedByDepth = 0;

    char *m_pszCityGMLGenericAttrName = nullptr;
    int m_nCityGMLGenericAttrDepth = 0;

    bool m_bReportHref = false;
    char *m_pszHref = nullptr;
    char *m_pszUom = nullptr;
    char *m_pszValue = nullptr;
    char *m_pszKieli = nullptr;

    std::vector<std::pair<uint32_t, const char *>> m_aoGeometryNames{};
    std::vector<NodeLastChild> m_apsXMLNode{};

    int m_nSRSDimensionIfMissing = 0;

    GMLVocabulary m_eVocabulary = VOCAB_GENERIC;

    int m_nStackDepth = 0;
    HandlerState m_aeStateStack[5] = {HS_TOP, HS_TOP, HS_TOP, HS_TOP, HS_TOP};

    void PushState(HandlerState eState)
    {
        m_nStackDepth++;
        m_aeStateStack[m_nStackDepth] = eState;
    }
    void PopState()
    {
        m_nStackDepth--;
    }

    int StartElementTop(const char *pszName, int nLenName, void *attr);
    int StartElementDefault(const char *pszName, int nLenName, void *attr);
    int StartElementFeatureAttribute(const char *pszName, int nLenName,
                                     void *attr);
    int StartElementFeatureProperty(const char *pszName, int nLenName,
                                    void *attr);
    int StartElementGeometry(const char *pszName, int nLenName, void *attr);
    int StartElementBoundedBy(const char *pszName, int nLenName, void *attr);
    int StartElementCityGMLGenericAttr(const char *pszName, int nLenName,
                                       void *attr);
    int TakeGeometry(const char *pszName, int nLenName, void *attr);

    int EndElementDefault();
    int EndElementFeature();
    int EndElementAttribute();
    int EndElementFeatureProperty();
    int EndElementGeometry();
    int EndElementIgnoredFeature();
    int EndElementBoundedBy();
    int EndElementCityGMLGenericAttr();

    int AppendText(char *&pszBuf, unsigned int &nAlloc, unsigned int &nLen,
                   const char *pszData, int nData, bool bField);
    bool IsGeometryElement(const char *pszElement, int nLen) const;
    void DealWithAttributes(const char *pszName, int nLenName, void *attr);
    int FindRealPropertyByCheckingConditions(int nIdx, void *attr);
    bool IsConditionMatched(const char *pszCondition, void *attr);
    void StoreOwned(const std::string &osPath, char *pszValue);

  protected:
    GMLReader *m_poReader;

  public:
    explicit GMLHandler(GMLReader *poReader);
    virtual ~GMLHandler();

    GMLHandler(const GMLHandler &) = delete;
    GMLHandler &operator=(const GMLHandler &) = delete;

    /** Value of "fid", else of "gml:id"; null when neither exists. Owned by
     * the handler, valid until the next call. */
    virtual const char *FeatureIdOf(void *attr) = 0;
    /** Appends the attribute nodes as psNode's first children; the last
     * one, or null. */
    virtual QOXXMLNode *AppendAttributeNodes(QOXXMLNode *psNode,
                                             void *attr) = 0;
    /** Copy of the value of the attribute named exactly pszName, or null;
     * the caller frees it with VUQFree. */
    virtual char *AttributeValue(void *attr, const char *pszName) = 0;
    /** Copies of the idx-th attribute's value (returned) and qualified name
     * (*ppszName); null past the end. The caller frees both with VUQFree. */
    virtual char *AttributeAt(void *attr, unsigned int idx,
                              char **ppszName) = 0;

    /** 0, or ZEKERR_NOT_ENOUGH_MEMORY / ZEKERR_FAILURE to abort. */
    int OnStartElement(const char *pszName, int nLenName, void *attr);
    int OnEndElement();
    int OnCharacters(const char *pszData, int nLen);
};

/* ------------------------------------------------------------------------ */
/*      GMLXercesHandler                                                    */
/* ------------------------------------------------------------------------ */

class GMLXercesHandler final : public XERCES_CPP_NAMESPACE::DefaultHandler,
                               public GMLHandler
{
    int m_nEntityCounter = 0;
    QOXString m_osElement{};
    QOXString m_osCharacters{};
    QOXString m_osAttrName{};
    QOXString m_osAttrValue{};
    QOXString m_osFID{};

  public:
    explicit GMLXercesHandler(GMLReader *poReader);

    void startElement(const XMLCh *const uri, const XMLCh *const localname,
                      const XMLCh *const qname,
                      const XERCES_CPP_NAMESPACE::Attributes &attrs) override;
    void endElement(const XMLCh *const uri, const XMLCh *const localname,
                    const XMLCh *const qname) override;
    void characters(const XMLCh *const chars, const XMLSize_t length) override;
    void fatalError(const XERCES_CPP_NAMESPACE::SAXParseException &) override;
    void startEntity(const XMLCh *const name) override;

    const char *FeatureIdOf(void *attr) override;
    QOXXMLNode *AppendAttributeNodes(QOXXMLNode *psNode, void *attr) override;
    char *AttributeValue(void *attr, const char *pszName) override;
    char *AttributeAt(void *attr, unsigned int idx, char **ppszName) override;
};

/* ------------------------------------------------------------------------ */
/*      GMLReader                                                           */
/* ------------------------------------------------------------------------ */

class GMLReader final : public IGMLReader
{
    bool m_bClassListFixed = false;
    int m_nClassCount = 0;
    GMLFeatureClass **m_papoClass = nullptr;
    bool m_bLookForClassAtAnyLevel = false;
    char *m_pszFilename = nullptr;

    GMLXercesHandler *m_poGMLHandler = nullptr;
    XERCES_CPP_NAMESPACE::SAX2XMLReader *m_poSAXReader = nullptr;
    XERCES_CPP_NAMESPACE::XMLPScanToken m_oToFill{};
    GMLFeature *m_poCompleteFeature = nullptr;
    XERCES_CPP_NAMESPACE::InputSource *m_GMLInputSource = nullptr;
    bool m_bEOF = false;
    bool m_bXercesInitialized = false;

    VUQLFILE *m_fpGML = nullptr;
    bool m_bReadStarted = false;

    GMLReaderState *m_poState = nullptr;
    GMLReaderState *m_poRecycledState = nullptr;

    bool m_bStopParsing = false;

    bool m_bInvertAxisOrderIfLatLong;
    bool m_bConsiderEPSGAsURN;
    int m_eSwapCoordinates;
    bool m_bGetSecondaryGeometryOption;

    char *m_pszGlobalSRSName = nullptr;
    bool m_bCanUseGlobalSRSName = false;

    char *m_pszFilteredClassName = nullptr;
    int m_nFilteredClassIndex = -1;

    int m_nHasSequentialLayers = -1;

    std::string m_osElemPath{};

    bool SetupParser();
    void ReleaseParser();
    void PushState(GMLReaderState *poState);
    bool ParseStep(bool bFirst);
    /** Second pass of the huge-file resolver. */
    bool WriteResolvedDocument(sqlite3 *hDB, const char *pszOutPath);

  public:
    /* Read and written by the handler and the data source. */
    bool m_bFetchAllGeometries = false;
    bool m_bFaceHoleNegative = false;
    bool m_bSetWidthFlag = true;
    bool m_bReportAllAttributes = false;
    bool m_bIsWFSJointLayer = false;
    bool m_bEmptyAsNull = true;
    bool m_bSingleGeometryPathValid = true;
    std::string m_osSingleGeomPath{};

    GMLReader(bool bInvertAxisOrderIfLatLong, bool bConsiderEPSGAsURN,
              int eSwapCoordinates, bool bGetSecondaryGeometryOption);
    ~GMLReader() override;

    bool IsClassListFixed() const override
    {
        return m_bClassListFixed;
    }
    void FixClassList(bool bFixed) override
    {
        m_bClassListFixed = bFixed;
    }

    void SetSourceFile(const char *pszFilename) override;
    void SetFP(VUQLFILE *fp) override;
    const char *GetSourceFile() override;

    int CountClasses() const override
    {
        return m_nClassCount;
    }
    GMLFeatureClass *FindClass(const char *pszName) const override;
    GMLFeatureClass *ClassAt(int iIndex) const override;
    int AppendClass(GMLFeatureClass *poClass) override;
    void DropAllClasses() override;

    GMLFeature *NextFeature() override;
    void Rewind() override;

    bool ReadClassList(const char *pszPath) override;
    bool WriteClassList(const char *pszPath) override;

    bool ResolveXlinks(const char *pszOutPath, bool *pbOutIsTemporary,
                       char **papszSkipElements, bool bStrict) override;
    bool HugeFileResolver(const char *pszOutPath, bool bDatabaseIsTemporary,
                          int nCacheMegabytes) override;

    bool PrescanForSchema(bool bCollectExtents, bool bOnlyDetectSrs) override;
    bool PrescanForTemplate() override;
    bool ParsingWasStopped() override
    {
        return m_bStopParsing;
    }

    void SetGlobalSRSName(const char *pszName) override;
    const char *GetGlobalSrsName() override
    {
        return m_pszGlobalSRSName;
    }
    bool GlobalSrsNameIsUsable() override
    {
        return m_bCanUseGlobalSRSName;
    }

    bool SetClassFilter(const char *pszElementName) override;
    const char *GetClassFilter() override
    {
        return m_pszFilteredClassName;
    }
    int GetClassFilterIndex() const
    {
        return m_nFilteredClassIndex;
    }

    bool IsSequentialLayers() const override
    {
        return m_nHasSequentialLayers == 1;
    }

    /* Offered to the handler. */
    GMLReaderState *CurrentState()
    {
        return m_poState;
    }
    void BeginFeature(const char *pszElement, const char *pszFID,
                      int nClassIndex);
    void EndState();
    int ClassIndexForElement(const char *pszElement, int nLen,
                             GMLVocabulary eVocabulary);
    int PropertyIndexForElement(const char *pszElement, int nLen,
                                const char *pszAttribute);
    bool IsGenericAttributeElement(const char *pszElement, void *attr);
    /** Takes ownership of pszValue. */
    void StoreFeatureValue(const char *pszElementPath, char *pszValue,
                           int nPropertyIndex,
                           GMLPropertyType eType = GMLPT_Untyped);
    bool LooksForClassesAtAnyLevel() const
    {
        return m_bLookForClassAtAnyLevel;
    }
    void StopParsing()
    {
        m_bStopParsing = true;
    }
};

#endif /* GMLREADERP_H_INCLUDED */
