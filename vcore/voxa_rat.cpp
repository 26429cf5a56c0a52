/*
 * voxa_rat.cpp: raster attribute tables: the storage-independent base
 * (bulk transfers, colour-table conversion, XML and JSON forms), the
 * in-memory table and the flat interface.
 */
#include "voxa_rat.h"
#include "voxa_flat_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_json_double_priv.h"
#include "qox_string.h"

#include "zek_p.h"

#include <json-c/json.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

/* Truncation toward zero that saturates instead of overflowing; NaN is 0. */
int RATDoubleToInt(double dfValue)
{
    if (std::isnan(dfValue))
        return 0;
    if (dfValue >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (dfValue <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(dfValue);
}

/* atoi() without the undefined behaviour of out-of-range text. */
int RATAtoi(const char *pszValue)
{
    if (pszValue == nullptr)
        return 0;
    const long nValue = strtol(pszValue, nullptr, 10);
    if (nValue > INT_MAX)
        return INT_MAX;
    if (nValue < INT_MIN)
        return INT_MIN;
    return static_cast<int>(nValue);
}

std::string RATFormatInt(int nValue)
{
    char szBuf[32];
    QOXsnprintf(szBuf, sizeof(szBuf), "%d", nValue);
    return szBuf;
}

std::string RATFormatDouble(const char *pszFormat, double dfValue)
{
    char szBuf[64];
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    QOXsnprintf(szBuf, sizeof(szBuf), pszFormat, dfValue);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return szBuf;
}

/* JSON numbers of the table: fixed notation with the requested number of
 * decimals, values far beyond its reach in general notation. */
json_object *RATNewJSONDouble(double dfValue, int nPrecision)
{
    return json_object_new_double_with_precision(dfValue, nPrecision);
}

bool IsStatisticsUsage(int eUsage)
{
    return eUsage == VRFU_PixelCount || eUsage == VRFU_Min ||
           eUsage == VRFU_Max || (eUsage >= VRFU_RedMin && eUsage <= VRFU_AlphaMax);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      VOXARasterAttributeTable: the storage-independent part              */
/* ------------------------------------------------------------------------ */

VOXARasterAttributeTable::~VOXARasterAttributeTable() = default;

QOXErr VOXARasterAttributeTable::ValuesIO(VOXARWFlag eRWFlag, int iField,
                                          int iStartRow, int iLength,
                                          char **papszStrList)
{
    if (iStartRow < 0 || iLength < 0 ||
        static_cast<int64_t>(iStartRow) + iLength > GetRowCount())
        return QE_Failure;
    for (int k = 0; k < iLength; ++k)
    {
        if (eRWFlag == VF_Write)
            SetValue(iStartRow + k, iField, papszStrList[k]);
        else
            papszStrList[k] =
                VUQStrdup(GetValueAsString(iStartRow + k, iField));
    }
    return QE_None;
}

QOXErr VOXARasterAttributeTable::ValuesIO(VOXARWFlag eRWFlag, int iField,
                                          int iStartRow, int iLength,
                                          int *pnData)
{
    if (iStartRow < 0 || iLength < 0 ||
        static_cast<int64_t>(iStartRow) + iLength > GetRowCount())
        return QE_Failure;
    for (int k = 0; k < iLength; ++k)
    {
        if (eRWFlag == VF_Write)
            SetValue(iStartRow + k, iField, pnData[k]);
        else
            pnData[k] = GetValueAsInt(iStartRow + k, iField);
    }
    return QE_None;
}

QOXErr VOXARasterAttributeTable::ValuesIO(VOXARWFlag eRWFlag, int iField,
                                          int iStartRow, int iLength,
                                          double *pdfData)
{
    if (iStartRow < 0 || iLength < 0 ||
        static_cast<int64_t>(iStartRow) + iLength > GetRowCount())
        return QE_Failure;
    for (int k = 0; k < iLength; ++k)
    {
        if (eRWFlag == VF_Write)
            SetValue(iStartRow + k, iField, pdfData[k]);
        else
            pdfData[k] = GetValueAsDouble(iStartRow + k, iField);
    }
    return QE_None;
}

void VOXARasterAttributeTable::SetRowCount(int)
{
}

int VOXARasterAttributeTable::GetRowOfValue(int nValue) const
{
    return GetRowOfValue(static_cast<double>(nValue));
}

int VOXARasterAttributeTable::GetRowOfValue(double) const
{
    return -1;
}

QOXErr VOXARasterAttributeTable::CreateColumn(const char *, VOXARATFieldType,
                                              VOXARATFieldUsage)
{
    return QE_Failure;
}

QOXErr VOXARasterAttributeTable::SetLinearBinning(double, double)
{
    return QE_Failure;
}

int VOXARasterAttributeTable::GetLinearBinning(double *, double *) const
{
    return FALSE;
}

QOXXMLNode *VOXARasterAttributeTable::Serialize() const
{
    const int nColCount = GetColumnCount();
    const int nRowCount = GetRowCount();
    if (nColCount == 0 && nRowCount == 0)
        return nullptr;

    QOXXMLNode *psTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "VOXARasterAttributeTable");

    double dfRow0Min = 0.0;
    double dfBinSize = 0.0;
    if (GetLinearBinning(&dfRow0Min, &dfBinSize))
    {
        QOXAddXMLAttributeAndValue(psTree, "Row0Min",
                                   RATFormatDouble("%.16g", dfRow0Min).c_str());
        QOXAddXMLAttributeAndValue(psTree, "BinSize",
                                   RATFormatDouble("%.16g", dfBinSize).c_str());
    }
    QOXAddXMLAttributeAndValue(
        psTree, "tableType",
        GetTableType() == VRATT_Athematic ? "athematic" : "thematic");

    for (int iCol = 0; iCol < nColCount; ++iCol)
    {
        QOXXMLNode *psCol = QOXCreateXMLNode(psTree, QXT_Element, "FieldDefn");
        QOXAddXMLAttributeAndValue(psCol, "index", RATFormatInt(iCol).c_str());
        QOXCreateXMLElementAndValue(psCol, "Name", GetNameOfCol(iCol));
        QOXCreateXMLElementAndValue(
            psCol, "Type",
            RATFormatInt(static_cast<int>(GetTypeOfCol(iCol))).c_str());
        QOXCreateXMLElementAndValue(
            psCol, "Usage",
            RATFormatInt(static_cast<int>(GetUsageOfCol(iCol))).c_str());
    }

    // Rows are appended through a tail pointer: walking the children for
    // each row would make large tables quadratic.
    QOXXMLNode *psTail = nullptr;
    for (QOXXMLNode *ps = psTree->psFirstChild; ps != nullptr;
         ps = ps->psNextSibling)
        psTail = ps;
    for (int iRow = 0; iRow < nRowCount; ++iRow)
    {
        QOXXMLNode *psRow = QOXCreateXMLNode(nullptr, QXT_Element, "Row");
        QOXAddXMLAttributeAndValue(psRow, "index", RATFormatInt(iRow).c_str());
        for (int iCol = 0; iCol < nColCount; ++iCol)
        {
            std::string osValue;
            const int nType = static_cast<int>(GetTypeOfCol(iCol));
            if (nType == VRFT_Integer)
                osValue = RATFormatInt(GetValueAsInt(iRow, iCol));
            else if (nType == VRFT_Real)
                osValue =
                    RATFormatDouble("%.16g", GetValueAsDouble(iRow, iCol));
            else
                osValue = GetValueAsString(iRow, iCol);
            QOXCreateXMLElementAndValue(psRow, "F", osValue.c_str());
        }
        if (psTail == nullptr)
            psTree->psFirstChild = psRow;
        else
            psTail->psNextSibling = psRow;
        psTail = psRow;
    }
    return psTree;
}

void *VOXARasterAttributeTable::SerializeJSON() const
{
    json_object *poRAT = json_object_new_object();
    const int nColCount = GetColumnCount();
    const int nRowCount = GetRowCount();
    if (nColCount == 0 && nRowCount == 0)
        return poRAT;

    double dfRow0Min = 0.0;
    double dfBinSize = 0.0;
    if (GetLinearBinning(&dfRow0Min, &dfBinSize))
    {
        json_object_object_add(poRAT, "row0Min",
                               RATNewJSONDouble(dfRow0Min, 16));
        json_object_object_add(poRAT, "binSize",
                               RATNewJSONDouble(dfBinSize, 16));
    }
    json_object_object_add(
        poRAT, "tableType",
        json_object_new_string(GetTableType() == VRATT_Athematic ? "athematic"
                                                                 : "thematic"));

    json_object *poFieldDefns = json_object_new_array();
    for (int iCol = 0; iCol < nColCount; ++iCol)
    {
        json_object *poDefn = json_object_new_object();
        json_object_object_add(poDefn, "index", json_object_new_int(iCol));
        json_object_object_add(poDefn, "name",
                               json_object_new_string(GetNameOfCol(iCol)));
        json_object_object_add(
            poDefn, "type",
            json_object_new_int(static_cast<int>(GetTypeOfCol(iCol))));
        json_object_object_add(
            poDefn, "usage",
            json_object_new_int(static_cast<int>(GetUsageOfCol(iCol))));
        json_object_array_add(poFieldDefns, poDefn);
    }
    json_object_object_add(poRAT, "fieldDefn", poFieldDefns);

    json_object *poRows = json_object_new_array();
    for (int iRow = 0; iRow < nRowCount; ++iRow)
    {
        json_object *poRow = json_object_new_object();
        json_object_object_add(poRow, "index", json_object_new_int(iRow));
        json_object *poValues = json_object_new_array();
        for (int iCol = 0; iCol < nColCount; ++iCol)
        {
            const int nType = static_cast<int>(GetTypeOfCol(iCol));
            json_object *poValue;
            if (nType == VRFT_Integer)
                poValue = json_object_new_int(GetValueAsInt(iRow, iCol));
            else if (nType == VRFT_Real)
                poValue = RATNewJSONDouble(GetValueAsDouble(iRow, iCol), 16);
            else
                poValue = json_object_new_string(GetValueAsString(iRow, iCol));
            json_object_array_add(poValues, poValue);
        }
        json_object_object_add(poRow, "f", poValues);
        json_object_array_add(poRows, poRow);
    }
    json_object_object_add(poRAT, "row", poRows);
    return poRAT;
}

QOXErr VOXARasterAttributeTable::XMLInit(const QOXXMLNode *psTree,
                                         const char * /*pszVRTPath*/)
{
    if (psTree == nullptr)
        return QE_Failure;

    const char *pszRow0Min = QOXGetXMLValue(psTree, "Row0Min", nullptr);
    const char *pszBinSize = QOXGetXMLValue(psTree, "BinSize", nullptr);
    if (pszRow0Min != nullptr && pszBinSize != nullptr)
        SetLinearBinning(QOXAtof(pszRow0Min), QOXAtof(pszBinSize));

    const char *pszTableType = QOXGetXMLValue(psTree, "tableType", nullptr);
    if (pszTableType != nullptr)
        SetTableType(EQUAL(pszTableType, "athematic") ? VRATT_Athematic
                                                      : VRATT_Thematic);

    for (const QOXXMLNode *psChild = psTree->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType == QXT_Element &&
            EQUAL(psChild->pszValue, "FieldDefn"))
        {
            // The codes may lie outside the enumerations: such a column is
            // kept (holding no values when its type is unknown).
            const int nType = RATAtoi(QOXGetXMLValue(psChild, "Type", "1"));
            const int nUsage = RATAtoi(QOXGetXMLValue(psChild, "Usage", "0"));
            CreateColumn(QOXGetXMLValue(psChild, "Name", ""),
                         static_cast<VOXARATFieldType>(nType),
                         static_cast<VOXARATFieldUsage>(nUsage));
        }
    }

    for (const QOXXMLNode *psChild = psTree->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (psChild->eNodeType != QXT_Element || !EQUAL(psChild->pszValue, "Row"))
            continue;
        const int iRow = RATAtoi(QOXGetXMLValue(psChild, "index", "0"));
        int iField = 0;
        for (const QOXXMLNode *psF = psChild->psFirstChild; psF != nullptr;
             psF = psF->psNextSibling)
        {
            if (psF->eNodeType != QXT_Element || !EQUAL(psF->pszValue, "F"))
                continue;
            const char *pszValue = "";
            if (psF->psFirstChild != nullptr &&
                psF->psFirstChild->eNodeType == QXT_Text)
                pszValue = psF->psFirstChild->pszValue;
            SetValue(iRow, iField, pszValue);
            ++iField;
        }
    }
    return QE_None;
}

QOXErr
VOXARasterAttributeTable::InitializeFromColorTable(const VOXAColorTable *poTable)
{
    if (GetRowCount() > 0 || GetColumnCount() > 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Raster Attribute Table not empty in "
                 "InitializeFromColorTable()");
        return QE_Failure;
    }
    if (poTable == nullptr)
        return QE_Failure;

    SetLinearBinning(0.0, 1.0);
    CreateColumn("Value", VRFT_Integer, VRFU_MinMax);
    CreateColumn("Red", VRFT_Integer, VRFU_Red);
    CreateColumn("Green", VRFT_Integer, VRFU_Green);
    CreateColumn("Blue", VRFT_Integer, VRFU_Blue);
    CreateColumn("Alpha", VRFT_Integer, VRFU_Alpha);

    const int nEntryCount = poTable->GetColorEntryCount();
    SetRowCount(nEntryCount);
    for (int i = 0; i < nEntryCount; ++i)
    {
        VOXAColorEntry sEntry;
        memset(&sEntry, 0, sizeof(sEntry));
        poTable->GetColorEntryAsRGB(i, &sEntry);
        SetValue(i, 0, i);
        SetValue(i, 1, static_cast<int>(sEntry.component1));
        SetValue(i, 2, static_cast<int>(sEntry.component2));
        SetValue(i, 3, static_cast<int>(sEntry.component3));
        SetValue(i, 4, static_cast<int>(sEntry.component4));
    }
    return QE_None;
}

VOXAColorTable *VOXARasterAttributeTable::TranslateToColorTable(int nEntryCount)
{
    const int iRed = GetColOfUsage(VRFU_Red);
    const int iGreen = GetColOfUsage(VRFU_Green);
    const int iBlue = GetColOfUsage(VRFU_Blue);
    const int iAlpha = GetColOfUsage(VRFU_Alpha);
    if (iRed == -1 || iGreen == -1 || iBlue == -1)
        return nullptr;

    if (nEntryCount == -1)
    {
        int iMaxCol = GetColOfUsage(VRFU_Max);
        if (iMaxCol == -1)
            iMaxCol = GetColOfUsage(VRFU_MinMax);
        const int nRows = GetRowCount();
        if (iMaxCol == -1 || nRows == 0)
            return nullptr;
        int64_t nLargest = INT64_MIN;
        for (int iRow = 0; iRow < nRows; ++iRow)
        {
            const int64_t nEntries =
                static_cast<int64_t>(
                    std::min(65535, GetValueAsInt(iRow, iMaxCol))) +
                1;
            nLargest = std::max(nLargest, nEntries);
        }
        if (nLargest < 0)
            return nullptr;
        nEntryCount = static_cast<int>(std::min<int64_t>(nLargest, 65535));
    }

    auto poCT = std::make_unique<VOXAColorTable>(VPI_RGB);
    for (int iEntry = 0; iEntry < nEntryCount; ++iEntry)
    {
        VOXAColorEntry sColor;
        memset(&sColor, 0, sizeof(sColor));
        const int iRow = GetRowOfValue(iEntry);
        if (iRow != -1)
        {
            sColor.component1 =
                static_cast<short>(GetValueAsInt(iRow, iRed));
            sColor.component2 =
                static_cast<short>(GetValueAsInt(iRow, iGreen));
            sColor.component3 =
                static_cast<short>(GetValueAsInt(iRow, iBlue));
            sColor.component4 =
                iAlpha == -1 ? static_cast<short>(255)
                             : static_cast<short>(GetValueAsInt(iRow, iAlpha));
        }
        poCT->SetColorEntry(iEntry, &sColor);
    }
    return poCT.release();
}

void VOXARasterAttributeTable::DumpReadable(FILE *fp)
{
    QOXXMLNode *psTree = Serialize();
    char *pszXMLText = QOXSerializeXMLTree(psTree);
    QOXDestroyXMLNode(psTree);
    if (fp == nullptr)
        fp = stdout;
    fprintf(fp, "%s\n", pszXMLText != nullptr ? pszXMLText : "");
    VUQFree(pszXMLText);
}

/* ------------------------------------------------------------------------ */
/*      VOXADefaultRasterAttributeTable                                     */
/* ------------------------------------------------------------------------ */

VOXADefaultRasterAttributeTable::VOXADefaultRasterAttributeTable() = default;

VOXADefaultRasterAttributeTable::~VOXADefaultRasterAttributeTable() = default;

VOXADefaultRasterAttributeTable *VOXADefaultRasterAttributeTable::Clone() const
{
    return new VOXADefaultRasterAttributeTable(*this);
}

int VOXADefaultRasterAttributeTable::GetColumnCount() const
{
    return static_cast<int>(aoFields.size());
}

const char *VOXADefaultRasterAttributeTable::GetNameOfCol(int iCol) const
{
    if (iCol < 0 || iCol >= GetColumnCount())
        return "";
    return aoFields[static_cast<size_t>(iCol)].sName.c_str();
}

VOXARATFieldUsage VOXADefaultRasterAttributeTable::GetUsageOfCol(int iCol) const
{
    if (iCol < 0 || iCol >= GetColumnCount())
        return VRFU_Generic;
    return static_cast<VOXARATFieldUsage>(aoFields[static_cast<size_t>(iCol)].eUsage);
}

VOXARATFieldType VOXADefaultRasterAttributeTable::GetTypeOfCol(int iCol) const
{
    if (iCol < 0 || iCol >= GetColumnCount())
        return VRFT_Integer;
    return static_cast<VOXARATFieldType>(aoFields[static_cast<size_t>(iCol)].eType);
}

int VOXADefaultRasterAttributeTable::GetColOfUsage(VOXARATFieldUsage eUsage) const
{
    for (size_t i = 0; i < aoFields.size(); ++i)
    {
        if (aoFields[i].eUsage == static_cast<int>(eUsage))
            return static_cast<int>(i);
    }
    return -1;
}

int VOXADefaultRasterAttributeTable::GetRowCount() const
{
    return nRowCount;
}

bool VOXADefaultRasterAttributeTable::CheckField(int iField) const
{
    if (iField < 0 || iField >= GetColumnCount())
    {
        QOXError(QE_Failure, QOXE_Generic, "iField (%d) out of range.", iField);
        return false;
    }
    return true;
}

bool VOXADefaultRasterAttributeTable::CheckRow(int iRow) const
{
    if (iRow < 0 || iRow >= nRowCount)
    {
        QOXError(QE_Failure, QOXE_Generic, "iRow (%d) out of range.", iRow);
        return false;
    }
    return true;
}

bool VOXADefaultRasterAttributeTable::PrepareSet(int iRow, int iField)
{
    if (!CheckField(iField))
        return false;
    if (iRow == nRowCount && nRowCount < INT_MAX)
        SetRowCount(nRowCount + 1);
    return CheckRow(iRow);
}

const char *VOXADefaultRasterAttributeTable::GetValueAsString(int iRow,
                                                              int iField) const
{
    if (!CheckField(iField) || !CheckRow(iRow))
        return "";
    const VOXARATColumn &oCol = aoFields[static_cast<size_t>(iField)];
    switch (oCol.eType)
    {
        case VRFT_Integer:
            osWorkingResult = RATFormatInt(oCol.anValues[static_cast<size_t>(iRow)]);
            return osWorkingResult.c_str();
        case VRFT_Real:
            osWorkingResult = RATFormatDouble(
                "%.16g", oCol.adfValues[static_cast<size_t>(iRow)]);
            return osWorkingResult.c_str();
        case VRFT_String:
            return oCol.aosValues[static_cast<size_t>(iRow)].c_str();
        default:
            return "";
    }
}

int VOXADefaultRasterAttributeTable::GetValueAsInt(int iRow, int iField) const
{
    if (!CheckField(iField) || !CheckRow(iRow))
        return 0;
    const VOXARATColumn &oCol = aoFields[static_cast<size_t>(iField)];
    switch (oCol.eType)
    {
        case VRFT_Integer:
            return oCol.anValues[static_cast<size_t>(iRow)];
        case VRFT_Real:
            return RATDoubleToInt(oCol.adfValues[static_cast<size_t>(iRow)]);
        case VRFT_String:
            return RATAtoi(oCol.aosValues[static_cast<size_t>(iRow)].c_str());
        default:
            return 0;
    }
}

double VOXADefaultRasterAttributeTable::GetValueAsDouble(int iRow,
                                                         int iField) const
{
    if (!CheckField(iField) || !CheckRow(iRow))
        return 0.0;
    const VOXARATColumn &oCol = aoFields[static_cast<size_t>(iField)];
    switch (oCol.eType)
    {
        case VRFT_Integer:
            return oCol.anValues[static_cast<size_t>(iRow)];
        case VRFT_Real:
            return oCol.adfValues[static_cast<size_t>(iRow)];
        case VRFT_String:
            return QOXAtof(oCol.aosValues[static_cast<size_t>(iRow)].c_str());
        default:
            return 0.0;
    }
}

void VOXADefaultRasterAttributeTable::SetValue(int iRow, int iField,
                                               const char *pszValue)
{
    if (!PrepareSet(iRow, iField))
        return;
    if (pszValue == nullptr)
        pszValue = "";
    VOXARATColumn &oCol = aoFields[static_cast<size_t>(iField)];
    switch (oCol.eType)
    {
        case VRFT_Integer:
            oCol.anValues[static_cast<size_t>(iRow)] = RATAtoi(pszValue);
            break;
        case VRFT_Real:
            oCol.adfValues[static_cast<size_t>(iRow)] = QOXAtof(pszValue);
            break;
        case VRFT_String:
            oCol.aosValues[static_cast<size_t>(iRow)] = pszValue;
            break;
        default:
            break;
    }
}

void VOXADefaultRasterAttributeTable::SetValue(int iRow, int iField, int nValue)
{
    if (!PrepareSet(iRow, iField))
        return;
    VOXARATColumn &oCol = aoFields[static_cast<size_t>(iField)];
    switch (oCol.eType)
    {
        case VRFT_Integer:
            oCol.anValues[static_cast<size_t>(iRow)] = nValue;
            break;
        case VRFT_Real:
            oCol.adfValues[static_cast<size_t>(iRow)] = nValue;
            break;
        case VRFT_String:
            oCol.aosValues[static_cast<size_t>(iRow)] = RATFormatInt(nValue);
            break;
        default:
            break;
    }
}

void VOXADefaultRasterAttributeTable::SetValue(int iRow, int iField,
                                               double dfValue)
{
    if (!PrepareSet(iRow, iField))
        return;
    VOXARATColumn &oCol = aoFields[static_cast<size_t>(iField)];
    switch (oCol.eType)
    {
        case VRFT_Integer:
            oCol.anValues[static_cast<size_t>(iRow)] = RATDoubleToInt(dfValue);
            break;
        case VRFT_Real:
            oCol.adfValues[static_cast<size_t>(iRow)] = dfValue;
            break;
        case VRFT_String:
            oCol.aosValues[static_cast<size_t>(iRow)] =
                RATFormatDouble("%.15g", dfValue);
            break;
        default:
            break;
    }
}

int VOXADefaultRasterAttributeTable::ChangesAreWrittenToFile()
{
    return FALSE;
}

void VOXADefaultRasterAttributeTable::SetRowCount(int iCount)
{
    if (iCount == nRowCount || iCount < 0)
        return;
    const size_t nCount = static_cast<size_t>(iCount);
    for (auto &oCol : aoFields)
    {
        switch (oCol.eType)
        {
            case VRFT_Integer:
                oCol.anValues.resize(nCount, 0);
                break;
            case VRFT_Real:
                oCol.adfValues.resize(nCount, 0.0);
                break;
            case VRFT_String:
                oCol.aosValues.resize(nCount);
                break;
            default:
                break;
        }
    }
    nRowCount = iCount;
}

void VOXADefaultRasterAttributeTable::AnalyseColumns() const
{
    nMinCol = GetColOfUsage(VRFU_Min);
    if (nMinCol == -1)
        nMinCol = GetColOfUsage(VRFU_MinMax);
    nMaxCol = GetColOfUsage(VRFU_Max);
    if (nMaxCol == -1)
        nMaxCol = GetColOfUsage(VRFU_MinMax);
    bColumnsAnalysed = true;
}

int VOXADefaultRasterAttributeTable::GetRowOfValue(int nValue) const
{
    return GetRowOfValue(static_cast<double>(nValue));
}

int VOXADefaultRasterAttributeTable::GetRowOfValue(double dfValue) const
{
    if (bLinearBinning)
    {
        const double dfBin = std::floor((dfValue - dfRow0Min) / dfBinSize);
        // A NaN or far-off bin is no row (and no undefined conversion).
        if (!(dfBin >= 0) || dfBin >= static_cast<double>(nRowCount))
            return -1;
        return static_cast<int>(dfBin);
    }

    if (!bColumnsAnalysed)
        AnalyseColumns();
    if (nMinCol == -1 && nMaxCol == -1)
        return -1;

    const VOXARATColumn *poMin =
        nMinCol == -1 ? nullptr : &aoFields[static_cast<size_t>(nMinCol)];
    const VOXARATColumn *poMax =
        nMaxCol == -1 ? nullptr : &aoFields[static_cast<size_t>(nMaxCol)];
    const auto ValueAt = [](const VOXARATColumn *poCol, int iRow)
    {
        return poCol->eType == VRFT_Integer
                   ? static_cast<double>(poCol->anValues[static_cast<size_t>(iRow)])
                   : poCol->adfValues[static_cast<size_t>(iRow)];
    };
    const bool bMinUsable = poMin != nullptr && (poMin->eType == VRFT_Integer ||
                                                 poMin->eType == VRFT_Real);
    const bool bMaxUsable = poMax != nullptr && (poMax->eType == VRFT_Integer ||
                                                 poMax->eType == VRFT_Real);

    int iRow = 0;
    while (iRow < nRowCount)
    {
        if (bMinUsable)
        {
            while (iRow < nRowCount && dfValue < ValueAt(poMin, iRow))
                ++iRow;
            if (iRow == nRowCount)
                break;
        }
        if (bMaxUsable && dfValue > ValueAt(poMax, iRow))
        {
            ++iRow;
            continue;
        }
        return iRow;
    }
    return -1;
}

QOXErr VOXADefaultRasterAttributeTable::CreateColumn(const char *pszFieldName,
                                                     VOXARATFieldType eFieldType,
                                                     VOXARATFieldUsage eFieldUsage)
{
    VOXARATColumn oCol;
    oCol.sName = pszFieldName != nullptr ? pszFieldName : "";
    // Read as numbers: codes from files may lie outside the enumerations.
    int nType;
    static_assert(sizeof(nType) == sizeof(eFieldType), "enum size");
    memcpy(&nType, &eFieldType, sizeof(nType));
    int nUsage;
    static_assert(sizeof(nUsage) == sizeof(eFieldUsage), "enum size");
    memcpy(&nUsage, &eFieldUsage, sizeof(nUsage));
    // Colour components are integers whatever the caller asks for.
    if (nUsage >= VRFU_Red && nUsage <= VRFU_Alpha)
        nType = VRFT_Integer;
    oCol.eType = nType;
    oCol.eUsage = nUsage;
    const size_t nRows = static_cast<size_t>(nRowCount);
    switch (nType)
    {
        case VRFT_Integer:
            oCol.anValues.resize(nRows, 0);
            break;
        case VRFT_Real:
            oCol.adfValues.resize(nRows, 0.0);
            break;
        case VRFT_String:
            oCol.aosValues.resize(nRows);
            break;
        default:
            break;
    }
    aoFields.push_back(std::move(oCol));
    bColumnsAnalysed = false;
    return QE_None;
}

QOXErr VOXADefaultRasterAttributeTable::SetLinearBinning(double dfRow0MinIn,
                                                         double dfBinSizeIn)
{
    bLinearBinning = true;
    dfRow0Min = dfRow0MinIn;
    dfBinSize = dfBinSizeIn;
    return QE_None;
}

int VOXADefaultRasterAttributeTable::GetLinearBinning(double *pdfRow0Min,
                                                      double *pdfBinSize) const
{
    if (!bLinearBinning)
        return FALSE;
    if (pdfRow0Min != nullptr)
        *pdfRow0Min = dfRow0Min;
    if (pdfBinSize != nullptr)
        *pdfBinSize = dfBinSize;
    return TRUE;
}

QOXErr VOXADefaultRasterAttributeTable::SetTableType(
    const VOXARATTableType eInTableType)
{
    eTableType = eInTableType;
    return QE_None;
}

VOXARATTableType VOXADefaultRasterAttributeTable::GetTableType() const
{
    return eTableType;
}

void VOXADefaultRasterAttributeTable::RemoveStatistics()
{
    std::vector<VOXARATColumn> aoKept;
    for (auto &oCol : aoFields)
    {
        if (!IsStatisticsUsage(oCol.eUsage) && oCol.sName != "Histogram")
            aoKept.push_back(std::move(oCol));
    }
    aoFields = std::move(aoKept);
    bColumnsAnalysed = false;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

namespace
{

/* The boundary of every flat function: null-handle check, forwarding and
 * no exception past the C interface. */
template <class R, class F>
R RATCall(VOXARasterAttributeTableH hRAT, const char *pszFunc, R rOnError,
          F &&fn)
{
    VALIDATE_POINTER1(hRAT, pszFunc, rOnError);
    return VOXAFlatCall(pszFunc, rOnError,
                        [&]() { return fn(VOXARasterAttributeTable::FromHandle(hRAT)); });
}

template <class F>
void RATCallVoid(VOXARasterAttributeTableH hRAT, const char *pszFunc, F &&fn)
{
    RATCall(hRAT, pszFunc, 0,
            [&fn](VOXARasterAttributeTable *poRAT)
            {
                fn(poRAT);
                return 0;
            });
}

}  // namespace

VOXARasterAttributeTableH QOX_STDCALL VOXACreateRasterAttributeTable()
{
    return VOXAFlatCall("VOXACreateRasterAttributeTable",
                        static_cast<VOXARasterAttributeTableH>(nullptr),
                        []()
                        {
                            return VOXARasterAttributeTable::ToHandle(
                                new VOXADefaultRasterAttributeTable());
                        });
}

void QOX_STDCALL VOXADestroyRasterAttributeTable(VOXARasterAttributeTableH hRAT)
{
    delete VOXARasterAttributeTable::FromHandle(hRAT);
}

int QOX_STDCALL VOXARATGetColumnCount(VOXARasterAttributeTableH hRAT)
{
    return RATCall(hRAT, "VOXARATGetColumnCount", 0,
                   [](VOXARasterAttributeTable *p) { return p->GetColumnCount(); });
}

const char *QOX_STDCALL VOXARATGetNameOfCol(VOXARasterAttributeTableH hRAT,
                                            int iCol)
{
    return RATCall(hRAT, "VOXARATGetNameOfCol",
                   static_cast<const char *>(nullptr),
                   [iCol](VOXARasterAttributeTable *p)
                   { return p->GetNameOfCol(iCol); });
}

VOXARATFieldUsage QOX_STDCALL
VOXARATGetUsageOfCol(VOXARasterAttributeTableH hRAT, int iCol)
{
    return RATCall(hRAT, "VOXARATGetUsageOfCol", VRFU_Generic,
                   [iCol](VOXARasterAttributeTable *p)
                   { return p->GetUsageOfCol(iCol); });
}

VOXARATFieldType QOX_STDCALL VOXARATGetTypeOfCol(VOXARasterAttributeTableH hRAT,
                                                 int iCol)
{
    return RATCall(hRAT, "VOXARATGetTypeOfCol", VRFT_Integer,
                   [iCol](VOXARasterAttributeTable *p)
                   { return p->GetTypeOfCol(iCol); });
}

int QOX_STDCALL VOXARATGetColOfUsage(VOXARasterAttributeTableH hRAT,
                                     VOXARATFieldUsage eUsage)
{
    return RATCall(hRAT, "VOXARATGetColOfUsage", 0,
                   [eUsage](VOXARasterAttributeTable *p)
                   { return p->GetColOfUsage(eUsage); });
}

int QOX_STDCALL VOXARATGetRowCount(VOXARasterAttributeTableH hRAT)
{
    return RATCall(hRAT, "VOXARATGetRowCount", 0,
                   [](VOXARasterAttributeTable *p) { return p->GetRowCount(); });
}

const char *QOX_STDCALL VOXARATGetValueAsString(VOXARasterAttributeTableH hRAT,
                                                int iRow, int iField)
{
    return RATCall(hRAT, "VOXARATGetValueAsString",
                   static_cast<const char *>(nullptr),
                   [=](VOXARasterAttributeTable *p)
                   { return p->GetValueAsString(iRow, iField); });
}

int QOX_STDCALL VOXARATGetValueAsInt(VOXARasterAttributeTableH hRAT, int iRow,
                                     int iField)
{
    return RATCall(hRAT, "VOXARATGetValueAsInt", 0,
                   [=](VOXARasterAttributeTable *p)
                   { return p->GetValueAsInt(iRow, iField); });
}

double QOX_STDCALL VOXARATGetValueAsDouble(VOXARasterAttributeTableH hRAT,
                                           int iRow, int iField)
{
    return RATCall(hRAT, "VOXARATGetValueAsDouble", 0.0,
                   [=](VOXARasterAttributeTable *p)
                   { return p->GetValueAsDouble(iRow, iField); });
}

void QOX_STDCALL VOXARATSetValueAsString(VOXARasterAttributeTableH hRAT,
                                         int iRow, int iField,
                                         const char *pszValue)
{
    RATCallVoid(hRAT, "VOXARATSetValueAsString",
                [=](VOXARasterAttributeTable *p)
                { p->SetValue(iRow, iField, pszValue); });
}

void QOX_STDCALL VOXARATSetValueAsInt(VOXARasterAttributeTableH hRAT, int iRow,
                                      int iField, int nValue)
{
    RATCallVoid(hRAT, "VOXARATSetValueAsInt",
                [=](VOXARasterAttributeTable *p)
                { p->SetValue(iRow, iField, nValue); });
}

void QOX_STDCALL VOXARATSetValueAsDouble(VOXARasterAttributeTableH hRAT,
                                         int iRow, int iField, double dfValue)
{
    RATCallVoid(hRAT, "VOXARATSetValueAsDouble",
                [=](VOXARasterAttributeTable *p)
                { p->SetValue(iRow, iField, dfValue); });
}

QOXErr QOX_STDCALL VOXARATValuesIOAsString(VOXARasterAttributeTableH hRAT,
                                           VOXARWFlag eRWFlag, int iField,
                                           int iStartRow, int iLength,
                                           char **papszStrList)
{
    return RATCall(hRAT, "VOXARATValuesIOAsString", QE_Failure,
                   [=](VOXARasterAttributeTable *p)
                   {
                       return p->ValuesIO(eRWFlag, iField, iStartRow, iLength,
                                          papszStrList);
                   });
}

QOXErr QOX_STDCALL VOXARATValuesIOAsInteger(VOXARasterAttributeTableH hRAT,
                                            VOXARWFlag eRWFlag, int iField,
                                            int iStartRow, int iLength,
                                            int *pnData)
{
    return RATCall(hRAT, "VOXARATValuesIOAsInteger", QE_Failure,
                   [=](VOXARasterAttributeTable *p)
                   {
                       return p->ValuesIO(eRWFlag, iField, iStartRow, iLength,
                                          pnData);
                   });
}

QOXErr QOX_STDCALL VOXARATValuesIOAsDouble(VOXARasterAttributeTableH hRAT,
                                           VOXARWFlag eRWFlag, int iField,
                                           int iStartRow, int iLength,
                                           double *pdfData)
{
    return RATCall(hRAT, "VOXARATValuesIOAsDouble", QE_Failure,
                   [=](VOXARasterAttributeTable *p)
                   {
                       return p->ValuesIO(eRWFlag, iField, iStartRow, iLength,
                                          pdfData);
                   });
}

int QOX_STDCALL VOXARATChangesAreWrittenToFile(VOXARasterAttributeTableH hRAT)
{
    return RATCall(hRAT, "VOXARATChangesAreWrittenToFile", 0,
                   [](VOXARasterAttributeTable *p)
                   { return p->ChangesAreWrittenToFile(); });
}

void QOX_STDCALL VOXARATSetRowCount(VOXARasterAttributeTableH hRAT, int nNewCount)
{
    RATCallVoid(hRAT, "VOXARATSetRowCount",
                [=](VOXARasterAttributeTable *p) { p->SetRowCount(nNewCount); });
}

QOXErr QOX_STDCALL VOXARATCreateColumn(VOXARasterAttributeTableH hRAT,
                                       const char *pszFieldName,
                                       VOXARATFieldType eFieldType,
                                       VOXARATFieldUsage eFieldUsage)
{
    return RATCall(hRAT, "VOXARATCreateColumn", QE_Failure,
                   [=](VOXARasterAttributeTable *p)
                   {
                       return p->CreateColumn(pszFieldName, eFieldType,
                                              eFieldUsage);
                   });
}

QOXErr QOX_STDCALL VOXARATSetLinearBinning(VOXARasterAttributeTableH hRAT,
                                           double dfRow0Min, double dfBinSize)
{
    return RATCall(hRAT, "VOXARATSetLinearBinning", QE_Failure,
                   [=](VOXARasterAttributeTable *p)
                   { return p->SetLinearBinning(dfRow0Min, dfBinSize); });
}

int QOX_STDCALL VOXARATGetLinearBinning(VOXARasterAttributeTableH hRAT,
                                        double *pdfRow0Min, double *pdfBinSize)
{
    return RATCall(hRAT, "VOXARATGetLinearBinning", 0,
                   [=](VOXARasterAttributeTable *p)
                   { return p->GetLinearBinning(pdfRow0Min, pdfBinSize); });
}

QOXErr QOX_STDCALL VOXARATSetTableType(VOXARasterAttributeTableH hRAT,
                                       VOXARATTableType eInTableType)
{
    return RATCall(hRAT, "VOXARATSetTableType", QE_Failure,
                   [=](VOXARasterAttributeTable *p)
                   { return p->SetTableType(eInTableType); });
}

VOXARATTableType QOX_STDCALL VOXARATGetTableType(VOXARasterAttributeTableH hRAT)
{
    return RATCall(hRAT, "VOXARATGetTableType", VRATT_Thematic,
                   [](VOXARasterAttributeTable *p) { return p->GetTableType(); });
}

QOXErr QOX_STDCALL VOXARATInitializeFromColorTable(VOXARasterAttributeTableH hRAT,
                                                   VOXAColorTableH hCT)
{
    return RATCall(hRAT, "VOXARATInitializeFromColorTable", QE_Failure,
                   [=](VOXARasterAttributeTable *p)
                   {
                       return p->InitializeFromColorTable(
                           VOXAColorTable::FromHandle(hCT));
                   });
}

VOXAColorTableH QOX_STDCALL VOXARATTranslateToColorTable(
    VOXARasterAttributeTableH hRAT, int nEntryCount)
{
    return RATCall(hRAT, "VOXARATTranslateToColorTable",
                   static_cast<VOXAColorTableH>(nullptr),
                   [=](VOXARasterAttributeTable *p)
                   {
                       return VOXAColorTable::ToHandle(
                           p->TranslateToColorTable(nEntryCount));
                   });
}

void QOX_STDCALL VOXARATDumpReadable(VOXARasterAttributeTableH hRAT, FILE *fp)
{
    RATCallVoid(hRAT, "VOXARATDumpReadable",
                [=](VOXARasterAttributeTable *p) { p->DumpReadable(fp); });
}

VOXARasterAttributeTableH QOX_STDCALL VOXARATClone(VOXARasterAttributeTableH hRAT)
{
    return RATCall(hRAT, "VOXARATClone",
                   static_cast<VOXARasterAttributeTableH>(nullptr),
                   [](VOXARasterAttributeTable *p)
                   { return VOXARasterAttributeTable::ToHandle(p->Clone()); });
}

void *QOX_STDCALL VOXARATSerializeJSON(VOXARasterAttributeTableH hRAT)
{
    return RATCall(hRAT, "VOXARATSerializeJSON", static_cast<void *>(nullptr),
                   [](VOXARasterAttributeTable *p) { return p->SerializeJSON(); });
}

int QOX_STDCALL VOXARATGetRowOfValue(VOXARasterAttributeTableH hRAT,
                                     double dfValue)
{
    return RATCall(hRAT, "VOXARATGetRowOfValue", 0,
                   [=](VOXARasterAttributeTable *p)
                   { return p->GetRowOfValue(dfValue); });
}

void QOX_STDCALL VOXARATRemoveStatistics(VOXARasterAttributeTableH hRAT)
{
    RATCallVoid(hRAT, "VOXARATRemoveStatistics",
                [](VOXARasterAttributeTable *p) { p->RemoveStatistics(); });
}
