/*
 * voxa_rat.h: raster attribute tables.
 *
 * VOXARasterAttributeTable is the interface that drivers implement over
 * their own storage; the base class provides everything that does not
 * depend on storage (bulk transfers, conversion to and from colour tables,
 * the XML form kept in ".aux.xml" and virtual-raster files, the JSON
 * form). VOXADefaultRasterAttributeTable keeps the table in memory and is
 * what every other driver and every caller uses. The flat VOXARAT*
 * functions of voxa.h work on the same objects through
 * VOXARasterAttributeTableH handles.
 */
#ifndef VOXA_RAT_H_INCLUDED
#define VOXA_RAT_H_INCLUDED

#include "voxa.h"
#include "voxa_colortable.h"

#include "qox_minixml.h"

#include <cstdio>
#include <string>
#include <vector>

/** A table of attributes of a band's pixel values: one row per value, or
 * per range of values, one typed column per attribute. */
class QOX_DLL VOXARasterAttributeTable
{
  public:
    VOXARasterAttributeTable() = default;
    virtual ~VOXARasterAttributeTable();

    /** Ownership passes to the caller. */
    virtual VOXARasterAttributeTable *Clone() const = 0;

    virtual int GetColumnCount() const = 0;
    /** Owned by the table. */
    virtual const char *GetNameOfCol(int iCol) const = 0;
    virtual VOXARATFieldUsage GetUsageOfCol(int iCol) const = 0;
    virtual VOXARATFieldType GetTypeOfCol(int iCol) const = 0;
    /** The first column of that usage, or -1. */
    virtual int GetColOfUsage(VOXARATFieldUsage eUsage) const = 0;
    virtual int GetRowCount() const = 0;

    /** Owned by the table, valid until the next call on it. */
    virtual const char *GetValueAsString(int iRow, int iField) const = 0;
    virtual int GetValueAsInt(int iRow, int iField) const = 0;
    virtual double GetValueAsDouble(int iRow, int iField) const = 0;
    /* A row equal to the row count appends a row. */
    virtual void SetValue(int iRow, int iField, const char *pszValue) = 0;
    virtual void SetValue(int iRow, int iField, int nValue) = 0;
    virtual void SetValue(int iRow, int iField, double dfValue) = 0;

    /** Whether changes reach the file at once (else they live in memory). */
    virtual int ChangesAreWrittenToFile() = 0;
    virtual QOXErr SetTableType(const VOXARATTableType eInTableType) = 0;
    virtual VOXARATTableType GetTableType() const = 0;

    /* Bulk transfers of iLength values of one column from iStartRow; fail
     * (without a report) when the range passes the last row. Strings read
     * are copies that the caller frees with VUQFree. */
    virtual QOXErr ValuesIO(VOXARWFlag eRWFlag, int iField, int iStartRow,
                            int iLength, char **papszStrList);
    virtual QOXErr ValuesIO(VOXARWFlag eRWFlag, int iField, int iStartRow,
                            int iLength, int *pnData);
    virtual QOXErr ValuesIO(VOXARWFlag eRWFlag, int iField, int iStartRow,
                            int iLength, double *pdfData);

    virtual void SetRowCount(int iCount);
    /** The row whose value range holds the value, or -1. */
    virtual int GetRowOfValue(int nValue) const;
    virtual int GetRowOfValue(double dfValue) const;

    virtual QOXErr CreateColumn(const char *pszFieldName,
                                VOXARATFieldType eFieldType,
                                VOXARATFieldUsage eFieldUsage);
    virtual QOXErr SetLinearBinning(double dfRow0Min, double dfBinSize);
    virtual int GetLinearBinning(double *pdfRow0Min, double *pdfBinSize) const;

    /** The XML form, or null for an empty table; the caller frees it with
     * QOXDestroyXMLNode. */
    virtual QOXXMLNode *Serialize() const;
    /** The JSON form, a json-c object (json_object *); ownership passes to
     * the caller, who releases it with json_object_put. */
    virtual void *SerializeJSON() const;
    /** Builds the table from its XML form; pszVRTPath is not used. */
    virtual QOXErr XMLInit(const QOXXMLNode *psTree, const char *pszVRTPath);

    /** Fails on a table that already has rows or columns. */
    virtual QOXErr InitializeFromColorTable(const VOXAColorTable *poCT);
    /** Ownership passes to the caller; null without red, green and blue
     * columns, or (for -1 entries) without a usable maximum column. */
    virtual VOXAColorTable *TranslateToColorTable(int nEntryCount = -1);

    /** The XML form as text, to fp or the standard output when null. */
    virtual void DumpReadable(FILE *fp = nullptr);

    /** Drops the columns of histograms, pixel counts and value bounds. */
    virtual void RemoveStatistics() = 0;

    static inline VOXARasterAttributeTableH
    ToHandle(VOXARasterAttributeTable *poRAT)
    {
        return static_cast<VOXARasterAttributeTableH>(poRAT);
    }
    static inline VOXARasterAttributeTable *
    FromHandle(VOXARasterAttributeTableH hRAT)
    {
        return static_cast<VOXARasterAttributeTable *>(hRAT);
    }

  protected:
    /* Copying belongs to the implementations; the base holds nothing. */
    VOXARasterAttributeTable(const VOXARasterAttributeTable &) = default;
    VOXARasterAttributeTable &
    operator=(const VOXARasterAttributeTable &) = default;
};

/** One column of an in-memory table: the array of its type holds one
 * value per row, the other two stay empty. The type and usage are kept as
 * numbers, because a table read from a file may name codes outside the
 * enumerations (such a column holds no values). */
class QOX_DLL VOXARATColumn
{
  public:
    std::string sName{};
    int eType = VRFT_Integer;
    int eUsage = VRFU_Generic;
    std::vector<int> anValues{};
    std::vector<double> adfValues{};
    std::vector<std::string> aosValues{};
};

/** The attribute table that lives in memory. */
class QOX_DLL VOXADefaultRasterAttributeTable : public VOXARasterAttributeTable
{
    std::vector<VOXARATColumn> aoFields{};

    int bLinearBinning = false;
    double dfRow0Min = -0.5;
    double dfBinSize = 1.0;

    VOXARATTableType eTableType = VRATT_Thematic;

    mutable int bColumnsAnalysed = false;
    mutable int nMinCol = -1;
    mutable int nMaxCol = -1;

    int nRowCount = 0;

    mutable std::string osWorkingResult{};

    void AnalyseColumns() const;
    /* Index checks: report and answer false when out of range. */
    bool CheckField(int iField) const;
    bool CheckRow(int iRow) const;
    /* For setters: a row equal to the row count appends a row first. */
    bool PrepareSet(int iRow, int iField);

  public:
    VOXADefaultRasterAttributeTable();
    VOXADefaultRasterAttributeTable(const VOXADefaultRasterAttributeTable &) =
        default;
    VOXADefaultRasterAttributeTable &
    operator=(const VOXADefaultRasterAttributeTable &) = default;
    ~VOXADefaultRasterAttributeTable() override;

    VOXADefaultRasterAttributeTable *Clone() const override;

    int GetColumnCount() const override;
    const char *GetNameOfCol(int iCol) const override;
    VOXARATFieldUsage GetUsageOfCol(int iCol) const override;
    VOXARATFieldType GetTypeOfCol(int iCol) const override;
    int GetColOfUsage(VOXARATFieldUsage eUsage) const override;
    int GetRowCount() const override;

    const char *GetValueAsString(int iRow, int iField) const override;
    int GetValueAsInt(int iRow, int iField) const override;
    double GetValueAsDouble(int iRow, int iField) const override;
    void SetValue(int iRow, int iField, const char *pszValue) override;
    void SetValue(int iRow, int iField, int nValue) override;
    void SetValue(int iRow, int iField, double dfValue) override;

    int ChangesAreWrittenToFile() override;
    /** A negative count is ignored. */
    void SetRowCount(int iCount) override;

    int GetRowOfValue(int nValue) const override;
    int GetRowOfValue(double dfValue) const override;

    QOXErr CreateColumn(const char *pszFieldName, VOXARATFieldType eFieldType,
                        VOXARATFieldUsage eFieldUsage) override;
    QOXErr SetLinearBinning(double dfRow0Min, double dfBinSize) override;
    int GetLinearBinning(double *pdfRow0Min, double *pdfBinSize) const override;

    QOXErr SetTableType(const VOXARATTableType eInTableType) override;
    VOXARATTableType GetTableType() const override;

    void RemoveStatistics() override;
};

#endif /* VOXA_RAT_H_INCLUDED */
