/*
 * filegdbtable.h: read-only access to the tables of a file geodatabase (the
 * ".gdbtable" row file, its ".gdbtablx" offset file and ".gdbindexes" index
 * descriptions), the geometry blob converter, and the row iterators over the
 * attribute (".atx") and spatial (".spx") index files.
 *
 * Everything here is private to the driver directory.
 */
#ifndef FILEGDBTABLE_H_INCLUDED
#define FILEGDBTABLE_H_INCLUDED

#include "qox_port.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_core.h"
#include "zek_feature.h"
#include "zek_geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZazoRuzoZER
{

/** Geometry type of a table, from its field-description section. */
enum class FileGDBTableGeometryType : int
{
    None = 0,
    Point = 1,
    Multipoint = 2,
    Line = 3,
    Polygon = 4,
    Multipatch = 9
};

/** Field type codes of the field records. */
enum class FileGDBFieldType : int
{
    Undefined = -1,
    Int16 = 0,
    Int32 = 1,
    Float32 = 2,
    Float64 = 3,
    String = 4,
    DateTime = 5,
    ObjectId = 6,
    Geometry = 7,
    Binary = 8,
    Raster = 9,
    GUID = 10,
    GlobalID = 11,
    XML = 12
};

/** How a raster field stores its value. */
enum class FileGDBRasterType : int
{
    FileName = 0,
    Integer = 1,
    Inline = 2
};

class FileGDBTable;
class FileGDBIndex;

/** One attribute field of a table. Owned by its table. */
class FileGDBField
{
    friend class FileGDBTable;

  protected:
    FileGDBTable *m_poParent = nullptr;
    std::string m_osName{};
    std::string m_osAlias{};
    FileGDBFieldType m_eType = FileGDBFieldType::Undefined;
    bool m_bNullable = false;
    int m_nMaxWidth = 0;
    /** Unset (ZEK_RawField_SetUnset) when there is none; a string default
     * is owned by the field. */
    ZEKField m_sDefault;
    FileGDBIndex *m_poIndex = nullptr;

  public:
    explicit FileGDBField(FileGDBTable *poParent);
    virtual ~FileGDBField();
    FileGDBField(const FileGDBField &) = delete;
    FileGDBField &operator=(const FileGDBField &) = delete;

    const std::string &GetName() const
    {
        return m_osName;
    }
    const std::string &GetAlias() const
    {
        return m_osAlias;
    }
    FileGDBFieldType GetType() const
    {
        return m_eType;
    }
    /** The type as its integer code. */
    int GetTypeCode() const
    {
        return static_cast<int>(m_eType);
    }
    bool IsNullable() const
    {
        return m_bNullable;
    }
    int GetMaxWidth() const
    {
        return m_nMaxWidth;
    }
    /** The default value, owned by the field; check with
     * ZEK_RawField_IsUnset. */
    const ZEKField *GetDefault() const
    {
        return &m_sDefault;
    }

    /** Whether an attribute index is declared for the field (reads the
     * table's ".gdbindexes" on first use). */
    bool HasIndex();
    /** That index, owned by the table, or null. */
    FileGDBIndex *GetIndex();
};

/** The geometry field, with its coordinate system and extent. */
class FileGDBGeomField : public FileGDBField
{
    friend class FileGDBTable;

  protected:
    std::string m_osWKT{};
    bool m_bHasZ = false;
    bool m_bHasM = false;
    double m_dfXOrigin = 0.0;
    double m_dfYOrigin = 0.0;
    double m_dfXYScale = 0.0;
    double m_dfMOrigin = 0.0;
    double m_dfMScale = 0.0;
    double m_dfZOrigin = 0.0;
    double m_dfZScale = 0.0;
    double m_dfXYTolerance = 0.0;
    double m_dfMTolerance = 0.0;
    double m_dfZTolerance = 0.0;
    double m_dfXMin = 0.0;
    double m_dfYMin = 0.0;
    double m_dfZMin = 0.0;
    double m_dfMMin = 0.0;
    double m_dfXMax = 0.0;
    double m_dfYMax = 0.0;
    double m_dfZMax = 0.0;
    double m_dfMMax = 0.0;

  public:
    explicit FileGDBGeomField(FileGDBTable *poParent);
    ~FileGDBGeomField() override;

    const std::string &GetWKT() const
    {
        return m_osWKT;
    }
    bool HasZ() const
    {
        return m_bHasZ;
    }
    bool HasM() const
    {
        return m_bHasM;
    }
    double GetXOrigin() const
    {
        return m_dfXOrigin;
    }
    double GetYOrigin() const
    {
        return m_dfYOrigin;
    }
    double GetXYScale() const
    {
        return m_dfXYScale;
    }
    double GetMOrigin() const
    {
        return m_dfMOrigin;
    }
    double GetMScale() const
    {
        return m_dfMScale;
    }
    double GetZOrigin() const
    {
        return m_dfZOrigin;
    }
    double GetZScale() const
    {
        return m_dfZScale;
    }
    double GetXYTolerance() const
    {
        return m_dfXYTolerance;
    }
    double GetMTolerance() const
    {
        return m_dfMTolerance;
    }
    double GetZTolerance() const
    {
        return m_dfZTolerance;
    }
    double GetXMin() const
    {
        return m_dfXMin;
    }
    double GetYMin() const
    {
        return m_dfYMin;
    }
    double GetZMin() const
    {
        return m_dfZMin;
    }
    double GetMMin() const
    {
        return m_dfMMin;
    }
    double GetXMax() const
    {
        return m_dfXMax;
    }
    double GetYMax() const
    {
        return m_dfYMax;
    }
    double GetZMax() const
    {
        return m_dfZMax;
    }
    double GetMMax() const
    {
        return m_dfMMax;
    }
};

/** A raster field: a geometry field description plus its column name and
 * value kind. */
class FileGDBRasterField : public FileGDBGeomField
{
    friend class FileGDBTable;

    std::string m_osRasterColumnName{};
    FileGDBRasterType m_eRasterType = FileGDBRasterType::FileName;

  public:
    explicit FileGDBRasterField(FileGDBTable *poParent);
    ~FileGDBRasterField() override;

    const std::string &GetRasterColumnName() const
    {
        return m_osRasterColumnName;
    }
    FileGDBRasterType GetRasterType() const
    {
        return m_eRasterType;
    }
};

/** One index description of ".gdbindexes". Owned by its table. */
class FileGDBIndex
{
    friend class FileGDBTable;

    std::string m_osIndexName{};
    std::string m_osExpression{};

  public:
    FileGDBIndex() = default;
    virtual ~FileGDBIndex();
    FileGDBIndex(const FileGDBIndex &) = delete;
    FileGDBIndex &operator=(const FileGDBIndex &) = delete;

    /** The index name, which names the ".atx" file. */
    const std::string &GetIndexName() const
    {
        return m_osIndexName;
    }
    /** The indexed expression (a field name). */
    const std::string &GetExpression() const
    {
        return m_osExpression;
    }

    /** Key width in bytes of the index's ".atx" file, 0 when the file is
     * absent, too short or unreadable. */
    int GetKeyWidth(const FileGDBTable *poTable) const;
    int GetMaximumWidthInBytes(const FileGDBTable *poTable) const
    {
        return GetKeyWidth(poTable);
    }
};

/** One table of a file geodatabase, read only. Used by one thread at a
 * time: values handed out point into buffers of the table. */
class FileGDBTable
{
    friend class FileGDBField;

    VUQLFILE *m_fpTable = nullptr;
    VUQLFILE *m_fpTableX = nullptr;
    vuq_l_offset m_nFileSize = 0;
    std::string m_osFilename{};
    std::string m_osMsgName{};
    std::vector<std::unique_ptr<FileGDBField>> m_apoFields{};
    std::string m_osObjectIdColName{};
    bool m_bHasReadGDBIndexes = false;
    std::vector<std::unique_ptr<FileGDBIndex>> m_apoIndexes{};
    int m_nHasSpatialIndex = -1;
    uint64_t m_nOffsetFieldDesc = 0;
    uint32_t m_nFieldDescLength = 0;
    uint32_t m_nTablxOffsetSize = 0;
    uint32_t m_nTablxBlockCount = 0;
    uint32_t m_nBlockMapBlocks = 0;
    std::vector<uint64_t> m_anFeatureOffsets{};
    std::vector<uint8_t> m_abyTablXBlockMap{};
    bool m_bHasBlockMap = false;
    int m_nCountBlocksBeforeIBlockIdx = 0;
    int m_nCountBlocksBeforeIBlockValue = 0;
    char m_achGUIDBuffer[39] = {};
    int m_nChSaved = -1;
    bool m_bError = false;
    int m_nCurRow = -1;
    bool m_bHasDeletedFeaturesListed = false;
    bool m_bIsDeleted = false;
    int m_nLastCol = -1;
    uint8_t *m_pabyIterVals = nullptr;
    int m_iAccNullable = 0;
    uint32_t m_nRowBlobLength = 0;
    ZEKField m_sCurField;
    FileGDBTableGeometryType m_eTableGeomType = FileGDBTableGeometryType::None;
    bool m_bGeomTypeHasZ = false;
    bool m_bGeomTypeHasM = false;
    bool m_bStringsAreUTF8 = true;
    std::string m_osTempString{};
    int m_nValidRecordCount = 0;
    int m_nTotalRecordCount = 0;
    int m_iGeomField = -1;
    int m_nCountNullableFields = 0;
    int m_nNullableFieldsSizeInBytes = 0;
    std::vector<double> m_adfSpatialIndexGridResolution{};
    uint32_t m_nRowBufferMaxSize = 0;
    /** The row buffer: m_nRowBufferMaxSize bytes plus 4. */
    std::unique_ptr<uint8_t[]> m_pabyBuffer{};
    std::string m_osCacheRasterFieldPath{};
    uint64_t m_nFilterXMin = 0;
    uint64_t m_nFilterXMax = 0;
    uint64_t m_nFilterYMin = 0;
    uint64_t m_nFilterYMax = 0;
    uint64_t m_nOffsetFieldDescEnd = 0;

    void Init();
    bool ReadTableXHeader();
    bool ParseFieldDescriptions(uint16_t nFields);
    bool GrowRowBuffer(uint32_t nSize);
    bool ScanForRows();
    bool IsPlausibleRowAt(vuq_l_offset nOffset, uint32_t &nFullLength,
                          bool &bDeleted);
    int CountBlocks(int iFirst, int iLast) const;

  public:
    FileGDBTable();
    ~FileGDBTable();
    FileGDBTable(const FileGDBTable &) = delete;
    FileGDBTable &operator=(const FileGDBTable &) = delete;

    /** Opens and parses a table; call on a closed table only. The layer
     * name only decorates messages. */
    bool Open(const char *pszFilename, const char *pszLayerName = nullptr);
    /** Closes the files and returns to the initial state; descriptions
     * handed out before become invalid. */
    void Close();

    /** The table file path, owned by the table. */
    const std::string &GetFilename() const
    {
        return m_osFilename;
    }
    const std::string &GetFileName() const
    {
        return m_osFilename;
    }
    int GetFieldCount() const
    {
        return static_cast<int>(m_apoFields.size());
    }
    /** Field description, owned by the table. */
    FileGDBField *GetField(int i) const
    {
        return m_apoFields[i].get();
    }
    FileGDBField *GetFieldByIndex(int i) const
    {
        return GetField(i);
    }
    int GetGeomFieldIndex() const
    {
        return m_iGeomField;
    }
    const std::string &GetObjectIdFieldName() const
    {
        return m_osObjectIdColName;
    }
    int GetValidRecordCount() const
    {
        return m_nValidRecordCount;
    }
    int GetTotalRecordCount() const
    {
        return m_nTotalRecordCount;
    }
    int GetValidRowCount() const
    {
        return m_nValidRecordCount;
    }
    int GetTotalRowCount() const
    {
        return m_nTotalRecordCount;
    }
    int GetCurRow() const
    {
        return m_nCurRow;
    }
    bool HasGotError() const
    {
        return m_bError;
    }
    bool HasReadError() const
    {
        return m_bError;
    }
    bool IsCurRowDeleted() const
    {
        return m_bIsDeleted;
    }
    bool HasDeletedRowsListed() const
    {
        return m_bHasDeletedFeaturesListed;
    }
    FileGDBTableGeometryType GetTableGeometryType() const
    {
        return m_eTableGeomType;
    }
    bool GetGeomTypeHasZ() const
    {
        return m_bGeomTypeHasZ;
    }
    bool GetGeomTypeHasM() const
    {
        return m_bGeomTypeHasM;
    }
    /** Spatial index grid sizes in coordinate units, file order. */
    const std::vector<double> &GetSpatialIndexGridResolutions() const
    {
        return m_adfSpatialIndexGridResolution;
    }
    const std::vector<double> &GetGridSizes() const
    {
        return m_adfSpatialIndexGridResolution;
    }
    /** Index description at position i of the index list, owned by the
     * table (call GetIndexCount first). */
    FileGDBIndex *GetIndex(int i) const
    {
        return m_apoIndexes[i].get();
    }

    /** First field named exactly pszName, or -1. */
    int GetFieldIndex(const char *pszName) const;

    /** Loads row nRow; false for an absent row or on failure. */
    bool SelectRow(int nRow);
    /** First row at or after nRow that SelectRow accepts (left selected),
     * or -1. */
    int SelectNextNonEmptyRow(int nRow);
    /** Value of field iCol of the current row, owned by the table and valid
     * until the next GetFieldValue, SelectRow or Close; null for a null
     * value or on failure (HasGotError tells them apart). */
    const ZEKField *GetFieldValue(int iCol);
    /** Table-file offset of the row, 0 when absent or on failure. */
    vuq_l_offset GetRowOffset(int nRow);

    /** Number of index descriptions (reads ".gdbindexes" once). */
    int GetIndexCount();
    /** Whether the ".spx" spatial index file exists (tested once). */
    bool HasSpatialIndex();

    /** Installs (or with null clears) the quick filter envelope. */
    void SetFilterEnvelope(const ZEKEnvelope *psFilterEnvelope);
    /** False only when the extent stored in the blob lies outside the
     * installed filter envelope. */
    bool BlobIntersectsFilterEnvelope(const ZEKField *psField);
    /** Extent stored in a geometry blob; false for a code without one or a
     * short blob. */
    bool GetBlobExtent(const ZEKField *psField, ZEKEnvelope *psOutEnv);
};

/** Converts a day count since 1899-12-30 to a date-time value; always
 * true. */
bool FileGDBDoubleDateToZEKDate(double dfVal, ZEKField *psField);
/** UTF-8 text of nCodeUnits little-endian UTF-16 code units. */
std::string FileGDBReadUTF16String(const uint8_t *pabyIter, int nCodeUnits);
/** Reads an unsigned varint of at most 5 bytes; false (reported) when it
 * is over-long or starts at or runs past pabyEnd. */
bool FileGDBReadVarUInt32(const uint8_t *&pabyIter, const uint8_t *pabyEnd,
                          uint32_t &nOutVal);
/** Adds a sign-and-magnitude varint to nOutVal. */
void FileGDBReadVarIntAndAdd(const uint8_t *&pabyIter, int64_t &nOutVal);
/** Issues the structural failure report naming the source and line. */
void FileGDBReportCorruption(const char *pszFile, int nLine);
/** Geometry type named by an ESRI geometry type text. */
ZEKwkbGeometryType FileGDBGeometryTypeFromEsriName(const char *pszName);

/** Converts geometry blobs of one geometry field to geometries. */
class FileGDBZEKGeometryConverter
{
  public:
    virtual ~FileGDBZEKGeometryConverter();
    /** New geometry owned by the caller, or null (no geometry, unhandled
     * code or refused blob). The blob must lie in a table row buffer (or
     * any buffer with 4 zero bytes after it). */
    virtual ZEKGeometry *GetAsGeometry(const ZEKField *psField) = 0;

    /** New converter bound to the field (which must outlive it), owned by
     * the caller. */
    static FileGDBZEKGeometryConverter *
    Create(const FileGDBGeomField *poGeomField);
};

/* ------------------------------------------------------------------------ */
/*      Row iterators                                                       */
/* ------------------------------------------------------------------------ */

/** Comparison of an attribute index iterator. */
enum FileGDBIndexOperator
{
    FGSO_ISNOTNULL = 0,
    FGSO_LT = 1,
    FGSO_LE = 2,
    FGSO_EQ = 3,
    FGSO_GE = 4,
    FGSO_GT = 5
};

/** Iterator over the 0-based row numbers of one table (-1 at the end). */
class FileGDBIterator
{
  public:
    virtual ~FileGDBIterator();

    virtual FileGDBTable *GetParentTable() = 0;
    virtual void Reset() = 0;
    /** Next row number in ascending order, -1 at the end. */
    virtual int GetNextRowInFIDOrder() = 0;
    /** Number of rows (by default: reset, count, reset). */
    virtual int CountRows();
    /** Smallest indexed value, owned by the iterator, with its field type
     * in eOutType (-1 with null when unsupported). */
    virtual const ZEKField *GetMinimumValue(int &eOutType);
    virtual const ZEKField *GetMaximumValue(int &eOutType);
    /** Minimum, maximum, sum (date-times as day counts) and count of the
     * indexed values. */
    virtual bool GetValueStatistics(double &dfMin, double &dfMax,
                                    double &dfSum, int &nCount);
    /** Next row in key order, -1 at the end. */
    virtual int GetNextRowInValueOrder();

    /* Names under which the layer code knows these operations. */
    FileGDBTable *GetTable()
    {
        return GetParentTable();
    }
    void Rewind()
    {
        Reset();
    }
    int GetNextRowInFidOrder()
    {
        return GetNextRowInFIDOrder();
    }
    int GetRowCount()
    {
        return CountRows();
    }
    bool ComputeMinMaxSumCount(double &dfMin, double &dfMax, double &dfSum,
                               int &nCount)
    {
        return GetValueStatistics(dfMin, dfMax, dfSum, nCount);
    }
    int GetNextRowInIndexOrder()
    {
        return GetNextRowInValueOrder();
    }

    /** Iterator over the rows whose value of field nFieldIdx compares with
     * psValue as eOp says (psValue null for FGSO_ISNOTNULL), or null when
     * the index cannot serve it. Owned by the caller. */
    static FileGDBIterator *CreateForField(FileGDBTable *poParent,
                                           int nFieldIdx, bool bAscending,
                                           FileGDBIndexOperator eOp,
                                           ZEKFieldType eValueType,
                                           const ZEKField *psValue);
    static FileGDBIterator *Create(FileGDBTable *poParent, int nFieldIdx,
                                   bool bAscending, FileGDBIndexOperator eOp,
                                   ZEKFieldType eValueType,
                                   const ZEKField *psValue)
    {
        return CreateForField(poParent, nFieldIdx, bAscending, eOp,
                              eValueType, psValue);
    }
    /** The "IS NOT NULL" iterator of the field, or a trivial iterator over
     * all rows when the index lists every row slot. */
    static FileGDBIterator *CreateIsNotNull(FileGDBTable *poParent,
                                            int nFieldIdx, bool bAscending);
    /** Rows of the table that poIterBase does not give; takes it over. */
    static FileGDBIterator *CreateNot(FileGDBIterator *poIterBase);
    /** Rows given by both; owns them only when bTakeOwnershipOfIterators. */
    static FileGDBIterator *CreateAnd(FileGDBIterator *poIter1,
                                      FileGDBIterator *poIter2,
                                      bool bTakeOwnershipOfIterators = false);
    /** Rows given by either, once; takes both over. */
    static FileGDBIterator *CreateOr(FileGDBIterator *poIter1,
                                     FileGDBIterator *poIter2,
                                     bool bIteratorAreExclusive = false);
};

/** Iterator over the rows whose spatial index cells meet a rectangle. */
class FileGDBSpatialIndexIterator : public FileGDBIterator
{
  public:
    /** Switches to a new rectangle and restarts; false on failure. */
    virtual bool SetFilterEnvelope(const ZEKEnvelope &sFilterEnvelope) = 0;
    bool ChangeEnvelope(const ZEKEnvelope &sFilterEnvelope)
    {
        return SetFilterEnvelope(sFilterEnvelope);
    }

    /** New iterator owned by the caller, or null when the spatial index
     * cannot be used. */
    static FileGDBSpatialIndexIterator *
    CreateForEnvelope(FileGDBTable *poParent,
                      const ZEKEnvelope &sFilterEnvelope);
    static FileGDBSpatialIndexIterator *
    Create(FileGDBTable *poParent, const ZEKEnvelope &sFilterEnvelope)
    {
        return CreateForEnvelope(poParent, sFilterEnvelope);
    }
};

}  // namespace ZazoRuzoZER

#endif /* FILEGDBTABLE_H_INCLUDED */
