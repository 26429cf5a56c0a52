/*
 * zek_gml.h: the "GML" vector driver.
 *
 * ZEKGMLDataSource          a GML document (feature collection, WFS
 *                           response or lone geometry) as layers, one per
 *                           feature class found by its reader.
 * ZEKGMLLayer               one feature class: GML features turned into
 *                           features with identifiers, typed fields and
 *                           geometries.
 * ZEKGMLSingleFeatureLayer  the one-row answer of "SELECT ValidateSchema()".
 */
#ifndef ZEK_GML_H_INCLUDED
#define ZEK_GML_H_INCLUDED

#include "gmlreader.h"
#include "gmlutils.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <limits>
#include <string>

class ZEKGMLDataSource;

/* ------------------------------------------------------------------------ */
/*      ZEKGMLLayer                                                         */
/* ------------------------------------------------------------------------ */

class ZEKGMLLayer final : public ZEKLayer
{
    ZEKFeatureDefn *m_poFeatureDefn = nullptr;
    int64_t m_iNextGMLId = 0;
    bool m_bInvalidFIDFound = false;
    char *m_pszFIDPrefix = nullptr;
    bool m_bWriter = false;
    ZEKGMLDataSource *m_poDS = nullptr;
    GMLFeatureClass *m_poFClass = nullptr;
    GMLSrsCache *m_hCacheSRS = nullptr;
    bool m_bUseOldFIDFormat = false;
    bool m_bFaceHoleNegative = false;
    bool m_bSameSRS = false;

    void RewindReader();
    int64_t NextIdentifier(const char *pszGML_FID);

  public:
    ZEKGMLLayer(const char *pszName, bool bWriter, ZEKGMLDataSource *poDS);
    ~ZEKGMLLayer() override;

    void ResetReading() override;
    /** Caller-owned; null at the end or on an unreadable geometry. */
    ZEKFeature *GetNextFeature() override;
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce) override
    {
        return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
    }
    /** Owned by the layer. */
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }
    int TestCapability(const char *pszCap) override;

    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
    ZEKErrorCode CreateGeomField(ZEKGeomFieldDefn *poField,
                                 int bApproxOK = TRUE) override;

    /** Not owned; null for a writing layer. */
    GMLFeatureClass *GetFeatureClass()
    {
        return m_poFClass;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKGMLDataSource                                                    */
/* ------------------------------------------------------------------------ */

class ZEKGMLDataSource final : public ZEKDataSource
{
  public:
    enum ReadingMode
    {
        STANDARD = 0,
        SEQUENTIAL_LAYERS = 1,
        INTERLEAVED_LAYERS = 2
    };

  private:
    std::string m_osName{};
    std::string m_osFilename{};
    std::string m_osXSDFilename{};
    IGMLReader *m_poReader = nullptr;
    ZEKLayer **m_papoLayers = nullptr;
    int m_nLayers = 0;

    bool m_bExposeGMLId = false;
    bool m_bExposeFid = false;
    bool m_bIsWFS = false;
    bool m_bUseGlobalSRSName = false;
    bool m_bInvertAxisOrderIfLatLong = true;
    bool m_bConsiderEPSGAsURN = false;
    int m_eSwapCoordinates = GML_SWAP_AUTO;
    bool m_bGetSecondaryGeometryOption = false;
    ReadingMode m_eReadMode = STANDARD;
    bool m_bEmptyAsNull = true;

    GMLFeature *m_poStoredGMLFeature = nullptr;
    ZEKGMLLayer *m_poLastReadLayer = nullptr;
    bool m_bIsResolvedFileTemporary = false;

    double m_dfXMin = std::numeric_limits<double>::infinity();
    double m_dfXMax = -std::numeric_limits<double>::infinity();
    double m_dfYMin = std::numeric_limits<double>::infinity();
    double m_dfYMax = -std::numeric_limits<double>::infinity();

    ZEKGeometry *m_poLoneGeometry = nullptr;
    ZEKSpatialReference m_oLoneGeometrySRS{};

    /* Writing side. */
    char **m_papszCreateOptions = nullptr;
    VUQLFILE *m_fpOutput = nullptr;
    bool m_bFpOutputIsNonSeekable = false;
    bool m_bFpOutputSingleFile = false;
    bool m_bIsOutputGML3 = false;
    bool m_bIsOutputGML3Sorvang = false;
    bool m_bIsOutputGML32 = false;
    int m_eSRSNameFormat = 0;
    bool m_bWriteSpaceIndentation = true;
    vuq_l_offset m_nSchemaInsertLocation = 0;
    vuq_l_offset m_nBoundedByLocation = static_cast<vuq_l_offset>(-1);
    ZEKSpatialReference *m_poWriteGlobalSRS = nullptr;
    bool m_bWriteGlobalSRS = false;
    bool m_bPreambleWritten = false;
    double m_dfOutXMin = std::numeric_limits<double>::infinity();
    double m_dfOutXMax = -std::numeric_limits<double>::infinity();
    double m_dfOutYMin = std::numeric_limits<double>::infinity();
    double m_dfOutYMax = -std::numeric_limits<double>::infinity();
    double m_dfOutZMin = std::numeric_limits<double>::infinity();
    double m_dfOutZMax = -std::numeric_limits<double>::infinity();
    bool m_bOutExtent3D = false;

    ZEKLayer *LayerFromClass(GMLFeatureClass *poClass);
    void ScanTopOfDocument(VUQLFILE *fp);

    /* Schema discovery. */
    /** State of the open that schema discovery reads and sets. */
    struct DiscoveryContext
    {
        VOXAOpenInfo *poOpenInfo = nullptr;
        /** Sniffed start of the document. */
        const char *pszSniffed = nullptr;
        /** Where the first schemaLocation value starts; null when none. */
        const char *pszSchemaLocation = nullptr;
        bool bTemplateLoaded = false;
        bool bHaveSchema = false;
        bool bXSDFound = false;
        bool bCheckAuxFile = true;
        bool bIsWFSJointLayer = false;
        bool bIsWFSRequest = false;
        bool b3DHint = false;
        bool bReadModeGiven = false;
        std::string osGFSPath{};
        char **papszTypeNames = nullptr;
    };
    void DiscoverSchema(DiscoveryContext &oCtx);
    bool ReadSchemaFromRegistry(DiscoveryContext &oCtx);
    void NoteWFSSchemaLocation(DiscoveryContext &oCtx);
    void UseXSD(DiscoveryContext &oCtx);
    void WriteGFS(DiscoveryContext &oCtx);
    void ForgetPartialClassList();

    void WriteCollectionPreamble();
    void WriteSchema();
    void CloseOutput();

  public:
    ZEKGMLDataSource() = default;
    ~ZEKGMLDataSource() override;

    ZEKGMLDataSource(const ZEKGMLDataSource &) = delete;
    ZEKGMLDataSource &operator=(const ZEKGMLDataSource &) = delete;

    bool Open(VOXAOpenInfo *poOpenInfo);
    static bool LooksLikeGML(const char *pszText);

    /** Starts a new document; false (after a report) when it cannot be
     * created. */
    bool Create(const char *pszFilename, QSLConstList papszOptions);
    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eType,
                           QSLConstList papszOptions) override;

    void BuildTupleClassFromSchema();
    void BuildTupleClassFromScan();

    /* Services of the writing layers. */
    /** Formats the line and writes it followed by CR LF. */
    void PrintLine(const char *pszFormat, ...) QOX_PRINT_FUNC_FORMAT(2, 3);
    /** Writes the blanks when indenting (no line end). */
    void Indent(int nBlanks);
    VUQLFILE *GetOutputFP()
    {
        return m_fpOutput;
    }
    const char *GetAppPrefix() const;
    bool RemoveAppPrefix() const;
    bool WriteFeatureBoundedBy() const;
    const char *GetSRSDimensionLoc() const;
    bool GMLFeatureCollection() const;
    bool IsGML3Output() const
    {
        return m_bIsOutputGML3;
    }
    bool IsGML32Output() const
    {
        return m_bIsOutputGML32;
    }
    int GetSRSNameFormat() const
    {
        return m_eSRSNameFormat;
    }
    bool WriteSpaceIndentation() const
    {
        return m_bWriteSpaceIndentation;
    }
    void GrowExtent(const ZEKEnvelope3D *psGeomBounds, int nCoordDimension);

    /** Owned by the data source. */
    const char *GetName() override
    {
        return m_osName.c_str();
    }
    int GetLayerCount() override
    {
        return m_nLayers;
    }
    /** Owned by the data source; null out of range. */
    ZEKLayer *GetLayer(int iLayer) override;
    int TestCapability(const char *pszCap) override;

    ZEKLayer *ExecuteSQL(const char *pszStatement, ZEKGeometry *poSpatialFilter,
                         const char *pszDialect) override;
    void ReleaseResultSet(ZEKLayer *poResultsSet) override;

    /* Read by the layers. */
    IGMLReader *GetReader()
    {
        return m_poReader;
    }
    ReadingMode GetReadMode() const
    {
        return m_eReadMode;
    }
    GMLFeature *PeekStoredGMLFeature() const
    {
        return m_poStoredGMLFeature;
    }
    /** Ownership passes to the data source (null clears without
     * deleting). */
    void SetStoredGMLFeature(GMLFeature *poFeature)
    {
        m_poStoredGMLFeature = poFeature;
    }
    void DeleteStoredGMLFeature()
    {
        delete m_poStoredGMLFeature;
        m_poStoredGMLFeature = nullptr;
    }
    ZEKGMLLayer *GetLastReadLayer() const
    {
        return m_poLastReadLayer;
    }
    void SetLastReadLayer(ZEKGMLLayer *poLayer)
    {
        m_poLastReadLayer = poLayer;
    }
    bool ExposeId() const
    {
        return m_bExposeGMLId || m_bExposeFid;
    }
    bool GetInvertAxisOrderIfLatLong() const
    {
        return m_bInvertAxisOrderIfLatLong;
    }
    bool GetConsiderEPSGAsURN() const
    {
        return m_bConsiderEPSGAsURN;
    }
    int GetSwapCoordinates() const
    {
        return m_eSwapCoordinates;
    }
    bool GetSecondaryGeometryOption() const
    {
        return m_bGetSecondaryGeometryOption;
    }
    /** The document-wide srsName when layers may use it; owned by the
     * reader. */
    const char *GetDocumentSrsName();
};

/* ------------------------------------------------------------------------ */
/*      ZEKGMLSingleFeatureLayer                                            */
/* ------------------------------------------------------------------------ */

class ZEKGMLSingleFeatureLayer final : public ZEKLayer
{
    int m_nVal;
    ZEKFeatureDefn *m_poFeatureDefn;
    int m_iNextShapeId = 0;

  public:
    explicit ZEKGMLSingleFeatureLayer(int nVal);
    ~ZEKGMLSingleFeatureLayer() override;

    void ResetReading() override
    {
        m_iNextShapeId = 0;
    }
    ZEKFeature *GetNextFeature() override;
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }
    int TestCapability(const char *) override
    {
        return FALSE;
    }
};

#endif /* ZEK_GML_H_INCLUDED */
