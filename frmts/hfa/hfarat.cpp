/*
 * hfarat.cpp: the live view of a band's attribute table in an Erdas
 * Imagine file: columns described by "Edsc_Column" nodes, values read and
 * written in the file at once, columns moved when the table grows or a
 * text no longer fits.
 */
#include "hfadataset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

bool HFARATSeek(HFAHandle hHFA, int64_t nOffset)
{
    return nOffset >= 0 &&
           VUQFSeekL(hHFA->fpFile, static_cast<uint64_t>(nOffset), SEEK_SET) ==
               0;
}

/* Whether nBytes from nOffset lie inside the file: a damaged column may
 * claim more than the file holds, and its values are then refused before
 * any buffer of that size is made. */
bool HFARATRangeInFile(HFAHandle hHFA, int64_t nOffset, int64_t nBytes)
{
    if (nOffset < 0 || nBytes < 0)
        return false;
    const uint64_t nSaved = VUQFTellL(hHFA->fpFile);
    if (VUQFSeekL(hHFA->fpFile, 0, SEEK_END) != 0)
        return false;
    const uint64_t nFileSize = VUQFTellL(hHFA->fpFile);
    VUQFSeekL(hHFA->fpFile, nSaved, SEEK_SET);
    return static_cast<uint64_t>(nOffset) + static_cast<uint64_t>(nBytes) <=
           nFileSize;
}

}  // namespace

/************************************************************************/
/*                          Building the view                           */
/************************************************************************/

HFARasterAttributeTable::HFARasterAttributeTable(HFARasterBand *poBand,
                                                 const char *pszName)
    : hHFA(poBand->hHFA), osName(pszName), nBand(poBand->GetBand()),
      eAccess(poBand->GetAccess())
{
    HFAEntry *poBandNode = poBand->GetBandNode();
    poDT = poBandNode != nullptr ? poBandNode->GetNamedChild(pszName)
                                 : nullptr;
    if (poDT == nullptr)
        return;

    nRows = std::max(0, poDT->GetIntField("numRows"));

    for (HFAEntry *poDTChild = poDT->GetChild(); poDTChild != nullptr;
         poDTChild = poDTChild->GetNext())
    {
        if (EQUAL(poDTChild->GetType(), "Edsc_BinFunction"))
        {
            const double dfMax = poDTChild->GetDoubleField("maxLimit");
            const double dfMin = poDTChild->GetDoubleField("minLimit");
            const int nBinCount = poDTChild->GetIntField("numBins");
            if (nBinCount == nRows && dfMax != dfMin && nBinCount > 1)
            {
                bLinearBinning = true;
                dfRow0Min = dfMin;
                dfBinSize = (dfMax - dfMin) / (nBinCount - 1);
            }
        }

        if (EQUAL(poDTChild->GetType(), "Edsc_BinFunction840"))
        {
            const char *pszValue =
                poDTChild->GetStringField("binFunction.type.string");
            if (pszValue != nullptr && EQUAL(pszValue, "BFUnique"))
                AddColumnRecord("BinValues", VRFT_Real, VRFU_MinMax, 0, 0,
                                poDTChild, true);
        }

        if (!EQUAL(poDTChild->GetType(), "Edsc_Column"))
            continue;

        const int nOffset = poDTChild->GetIntField("columnDataPtr");
        const char *pszType = poDTChild->GetStringField("dataType");
        if (pszType == nullptr || nOffset == 0)
            continue;

        VOXARATFieldType eType;
        if (EQUAL(pszType, "real"))
            eType = VRFT_Real;
        else if (EQUAL(pszType, "string"))
            eType = VRFT_String;
        else if (STARTS_WITH_CI(pszType, "int"))
            eType = VRFT_Integer;
        else
            continue;

        const char *pszColName = poDTChild->GetName();
        VOXARATFieldUsage eUsage = VRFU_Generic;
        if (EQUAL(pszColName, "Histogram"))
            eUsage = VRFU_PixelCount;
        else if (EQUAL(pszColName, "Red"))
            eUsage = VRFU_Red;
        else if (EQUAL(pszColName, "Green"))
            eUsage = VRFU_Green;
        else if (EQUAL(pszColName, "Blue"))
            eUsage = VRFU_Blue;
        else if (EQUAL(pszColName, "Opacity"))
            eUsage = VRFU_Alpha;
        else if (EQUAL(pszColName, "Class_Names"))
            eUsage = VRFU_Name;

        if (eUsage == VRFU_Red || eUsage == VRFU_Green ||
            eUsage == VRFU_Blue || eUsage == VRFU_Alpha)
        {
            if (eType == VRFT_Real)
                AddColumnRecord(pszColName, VRFT_Integer, eUsage, nOffset,
                                sizeof(double), poDTChild, false, true);
            else
                AddColumnRecord(pszColName, VRFT_Integer, eUsage, nOffset,
                                sizeof(int32_t), poDTChild);
        }
        else if (eType == VRFT_Real)
        {
            AddColumnRecord(pszColName, eType, eUsage, nOffset,
                            sizeof(double), poDTChild);
        }
        else if (eType == VRFT_String)
        {
            int nMaxNumChars = poDTChild->GetIntField("maxNumChars");
            if (nMaxNumChars <= 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Invalid nMaxNumChars = %d for column %s",
                         nMaxNumChars, pszColName);
                nMaxNumChars = 1;
            }
            AddColumnRecord(pszColName, eType, eUsage, nOffset, nMaxNumChars,
                            poDTChild);
        }
        else
        {
            AddColumnRecord(pszColName, eType, eUsage, nOffset,
                            sizeof(int32_t), poDTChild);
        }
    }
}

HFARasterAttributeTable::~HFARasterAttributeTable() = default;

void HFARasterAttributeTable::AddColumnRecord(
    const char *pszName, VOXARATFieldType eType, VOXARATFieldUsage eUsage,
    int nDataOffset, int nElementSize, HFAEntry *poColumn, bool bIsBinValues,
    bool bConvertColors)
{
    HFAAttributeField aField;
    aField.sName = pszName;
    aField.eType = eType;
    aField.eUsage = eUsage;
    aField.nDataOffset = nDataOffset;
    aField.nElementSize = nElementSize;
    aField.poColumn = poColumn;
    aField.bIsBinValues = bIsBinValues;
    aField.bConvertColors = bConvertColors;
    aoFields.push_back(aField);
}

HFAEntry *HFARasterAttributeTable::GetBandNode() const
{
    if (hHFA == nullptr || nBand < 1 || nBand > hHFA->nBandCount)
        return nullptr;
    return hHFA->papoBands[nBand - 1]->poNode;
}

void HFARasterAttributeTable::CreateDescriptorTable()
{
    HFAEntry *poBandNode = GetBandNode();
    if (poBandNode == nullptr)
        return;
    poDT = HFAEntry::CreateNode(hHFA, osName.c_str(), "Edsc_Table",
                                poBandNode);
    if (poDT != nullptr)
        poDT->SetIntField("numrows", nRows);
}

/************************************************************************/
/*                          Simple accessors                            */
/************************************************************************/

VOXARasterAttributeTable *HFARasterAttributeTable::Clone() const
{
    if (static_cast<int64_t>(GetColumnCount()) * GetRowCount() > 1000000)
        return nullptr;

    auto poRAT = std::make_unique<VOXADefaultRasterAttributeTable>();
    HFARasterAttributeTable *poThis =
        const_cast<HFARasterAttributeTable *>(this);

    for (int iCol = 0; iCol < static_cast<int>(aoFields.size()); iCol++)
    {
        poRAT->CreateColumn(aoFields[iCol].sName.c_str(),
                            aoFields[iCol].eType, aoFields[iCol].eUsage);
        poRAT->SetRowCount(nRows);
        if (nRows == 0)
            continue;

        switch (aoFields[iCol].eType)
        {
            case VRFT_Integer:
            {
                std::vector<int> anValues(nRows);
                if (poThis->ValuesIO(VF_Read, iCol, 0, nRows,
                                     anValues.data()) != QE_None)
                    return nullptr;
                for (int i = 0; i < nRows; i++)
                    poRAT->SetValue(i, iCol, anValues[i]);
                break;
            }
            case VRFT_Real:
            {
                std::vector<double> adfValues(nRows);
                if (poThis->ValuesIO(VF_Read, iCol, 0, nRows,
                                     adfValues.data()) != QE_None)
                    return nullptr;
                for (int i = 0; i < nRows; i++)
                    poRAT->SetValue(i, iCol, adfValues[i]);
                break;
            }
            case VRFT_String:
            {
                std::vector<char *> apszValues(nRows, nullptr);
                if (poThis->ValuesIO(VF_Read, iCol, 0, nRows,
                                     apszValues.data()) != QE_None)
                    return nullptr;
                for (int i = 0; i < nRows; i++)
                {
                    poRAT->SetValue(i, iCol, apszValues[i]);
                    VUQFree(apszValues[i]);
                }
                break;
            }
        }
    }

    if (bLinearBinning)
        poRAT->SetLinearBinning(dfRow0Min, dfBinSize);
    poRAT->SetTableType(eTableType);
    return poRAT.release();
}

int HFARasterAttributeTable::GetColumnCount() const
{
    return static_cast<int>(aoFields.size());
}

const char *HFARasterAttributeTable::GetNameOfCol(int iCol) const
{
    if (iCol < 0 || iCol >= static_cast<int>(aoFields.size()))
        return nullptr;
    return aoFields[iCol].sName.c_str();
}

VOXARATFieldUsage HFARasterAttributeTable::GetUsageOfCol(int iCol) const
{
    if (iCol < 0 || iCol >= static_cast<int>(aoFields.size()))
        return VRFU_Generic;
    return aoFields[iCol].eUsage;
}

VOXARATFieldType HFARasterAttributeTable::GetTypeOfCol(int iCol) const
{
    if (iCol < 0 || iCol >= static_cast<int>(aoFields.size()))
        return VRFT_Integer;
    return aoFields[iCol].eType;
}

int HFARasterAttributeTable::GetColOfUsage(VOXARATFieldUsage eUsage) const
{
    for (size_t i = 0; i < aoFields.size(); i++)
        if (aoFields[i].eUsage == eUsage)
            return static_cast<int>(i);
    return -1;
}

int HFARasterAttributeTable::GetRowCount() const
{
    return nRows;
}

const char *HFARasterAttributeTable::GetValueAsString(int iRow,
                                                      int iField) const
{
    char *pszStr = nullptr;
    if (const_cast<HFARasterAttributeTable *>(this)->ValuesIO(
            VF_Read, iField, iRow, 1, &pszStr) != QE_None)
        return "";
    osWorkingResult = pszStr != nullptr ? pszStr : "";
    VUQFree(pszStr);
    return osWorkingResult.c_str();
}

int HFARasterAttributeTable::GetValueAsInt(int iRow, int iField) const
{
    int nValue = 0;
    if (const_cast<HFARasterAttributeTable *>(this)->ValuesIO(
            VF_Read, iField, iRow, 1, &nValue) != QE_None)
        return 0;
    return nValue;
}

double HFARasterAttributeTable::GetValueAsDouble(int iRow, int iField) const
{
    double dfValue = 0.0;
    if (const_cast<HFARasterAttributeTable *>(this)->ValuesIO(
            VF_Read, iField, iRow, 1, &dfValue) != QE_None)
        return 0.0;
    return dfValue;
}

void HFARasterAttributeTable::SetValue(int iRow, int iField,
                                       const char *pszValue)
{
    char *pszCopy = const_cast<char *>(pszValue);
    ValuesIO(VF_Write, iField, iRow, 1, &pszCopy);
}

void HFARasterAttributeTable::SetValue(int iRow, int iField, double dfValue)
{
    ValuesIO(VF_Write, iField, iRow, 1, &dfValue);
}

void HFARasterAttributeTable::SetValue(int iRow, int iField, int nValue)
{
    ValuesIO(VF_Write, iField, iRow, 1, &nValue);
}

int HFARasterAttributeTable::ChangesAreWrittenToFile()
{
    return TRUE;
}

QOXErr HFARasterAttributeTable::SetTableType(
    const VOXARATTableType eInTableType)
{
    eTableType = eInTableType;
    return QE_None;
}

VOXARATTableType HFARasterAttributeTable::GetTableType() const
{
    return eTableType;
}

int HFARasterAttributeTable::GetLinearBinning(double *pdfRow0Min,
                                              double *pdfBinSize) const
{
    if (!bLinearBinning)
        return FALSE;
    *pdfRow0Min = dfRow0Min;
    *pdfBinSize = dfBinSize;
    return TRUE;
}

QOXXMLNode *HFARasterAttributeTable::Serialize() const
{
    if (GetRowCount() != 0 &&
        GetColumnCount() > 1000000 / GetRowCount())
        return nullptr;
    return VOXARasterAttributeTable::Serialize();
}

void HFARasterAttributeTable::RemoveStatistics()
{
    std::vector<HFAAttributeField> aoNewFields;
    for (const auto &field : aoFields)
    {
        switch (field.eUsage)
        {
            case VRFU_PixelCount:
            case VRFU_Min:
            case VRFU_Max:
            case VRFU_RedMin:
            case VRFU_GreenMin:
            case VRFU_BlueMin:
            case VRFU_AlphaMin:
            case VRFU_RedMax:
            case VRFU_GreenMax:
            case VRFU_BlueMax:
            case VRFU_AlphaMax:
                break;
            default:
                if (field.sName != "Histogram")
                    aoNewFields.push_back(field);
                break;
        }
    }
    aoFields = std::move(aoNewFields);
}

/************************************************************************/
/*                              ValuesIO                                */
/************************************************************************/

QOXErr HFARasterAttributeTable::CheckIO(VOXARWFlag eRWFlag, int iField,
                                        int iStartRow, int iLength) const
{
    if (eRWFlag == VF_Write && eAccess == VA_ReadOnly)
    {
        QOXError(QE_Failure, QOXE_ReadOnly, "Dataset not open in update mode");
        return QE_Failure;
    }
    if (iField < 0 || iField >= static_cast<int>(aoFields.size()))
    {
        QOXError(QE_Failure, QOXE_Generic, "iField (%d) out of range.",
                 iField);
        return QE_Failure;
    }
    if (iStartRow < 0 || iLength >= INT_MAX - iStartRow ||
        (iStartRow + iLength) > nRows)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "iStartRow (%d) + iLength(%d) out of range.", iStartRow,
                 iLength);
        return QE_Failure;
    }
    return QE_None;
}

QOXErr HFARasterAttributeTable::ValuesIO(VOXARWFlag eRWFlag, int iField,
                                         int iStartRow, int iLength,
                                         int *pnData)
{
    if (CheckIO(eRWFlag, iField, iStartRow, iLength) != QE_None)
        return QE_Failure;
    HFAAttributeField &oField = aoFields[iField];
    if (oField.bConvertColors)
        return ColorsIO(eRWFlag, iField, iStartRow, iLength, pnData);

    switch (oField.eType)
    {
        case VRFT_Integer:
        {
            if (!HFARATSeek(hHFA, oField.nDataOffset +
                                      static_cast<int64_t>(iStartRow) *
                                          oField.nElementSize))
                return QE_Failure;
            std::vector<int32_t> anBuf(iLength);
            if (eRWFlag == VF_Read)
            {
                if (static_cast<int>(VUQFReadL(anBuf.data(), sizeof(int32_t),
                                               iLength, hHFA->fpFile)) !=
                    iLength)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "HFARasterAttributeTable::ValuesIO: "
                             "Cannot read values");
                    return QE_Failure;
                }
                for (int i = 0; i < iLength; i++)
                {
                    QOX_LSBPTR32(&anBuf[i]);
                    pnData[i] = anBuf[i];
                }
            }
            else
            {
                for (int i = 0; i < iLength; i++)
                {
                    anBuf[i] = pnData[i];
                    QOX_LSBPTR32(&anBuf[i]);
                }
                if (static_cast<int>(VUQFWriteL(anBuf.data(), sizeof(int32_t),
                                                iLength, hHFA->fpFile)) !=
                    iLength)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "HFARasterAttributeTable::ValuesIO: "
                             "Cannot write values");
                    return QE_Failure;
                }
            }
            return QE_None;
        }
        case VRFT_Real:
        {
            std::vector<double> adfBuf(iLength);
            if (eRWFlag == VF_Write)
                for (int i = 0; i < iLength; i++)
                    adfBuf[i] = pnData[i];
            const QOXErr eErr =
                ValuesIO(eRWFlag, iField, iStartRow, iLength, adfBuf.data());
            if (eErr != QE_None)
                return eErr;
            if (eRWFlag == VF_Read)
                for (int i = 0; i < iLength; i++)
                    pnData[i] = static_cast<int>(adfBuf[i]);
            return QE_None;
        }
        case VRFT_String:
        {
            std::vector<char *> apszBuf(iLength, nullptr);
            if (eRWFlag == VF_Write)
                for (int i = 0; i < iLength; i++)
                    apszBuf[i] = QOXStrdup(QOXSPrintf("%d", pnData[i]));
            const QOXErr eErr =
                ValuesIO(eRWFlag, iField, iStartRow, iLength, apszBuf.data());
            if (eErr == QE_None && eRWFlag == VF_Read)
                for (int i = 0; i < iLength; i++)
                    pnData[i] = apszBuf[i] != nullptr ? atoi(apszBuf[i]) : 0;
            for (char *psz : apszBuf)
                VUQFree(psz);
            return eErr;
        }
    }
    return QE_None;
}

QOXErr HFARasterAttributeTable::ValuesIO(VOXARWFlag eRWFlag, int iField,
                                         int iStartRow, int iLength,
                                         double *pdfData)
{
    if (CheckIO(eRWFlag, iField, iStartRow, iLength) != QE_None)
        return QE_Failure;
    HFAAttributeField &oField = aoFields[iField];

    if (oField.bConvertColors)
    {
        std::vector<int> anBuf(iLength);
        if (eRWFlag == VF_Write)
            for (int i = 0; i < iLength; i++)
                anBuf[i] = static_cast<int>(pdfData[i]);
        const QOXErr eErr =
            ColorsIO(eRWFlag, iField, iStartRow, iLength, anBuf.data());
        if (eErr == QE_None && eRWFlag == VF_Read)
            for (int i = 0; i < iLength; i++)
                pdfData[i] = anBuf[i];
        return eErr;
    }

    switch (oField.eType)
    {
        case VRFT_Real:
        {
            if (oField.bIsBinValues)
            {
                /* The unique bin values have no storage of their own:
                 * they are read through the bin function and never
                 * written. */
                if (eRWFlag == VF_Write)
                {
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "HFARasterAttributeTable::ValuesIO: "
                             "Cannot write values");
                    return QE_Failure;
                }
                double *padfBins =
                    HFAReadPCTBins(oField.poColumn, iStartRow + iLength);
                if (padfBins == nullptr)
                    return QE_Failure;
                memcpy(pdfData, padfBins + iStartRow,
                       sizeof(double) * iLength);
                VUQFree(padfBins);
                return QE_None;
            }
            if (!HFARATSeek(hHFA, oField.nDataOffset +
                                      static_cast<int64_t>(iStartRow) *
                                          oField.nElementSize))
                return QE_Failure;
            std::vector<double> adfBuf(pdfData, pdfData + iLength);
            if (eRWFlag == VF_Read)
            {
                if (static_cast<int>(VUQFReadL(adfBuf.data(), sizeof(double),
                                               iLength, hHFA->fpFile)) !=
                    iLength)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "HFARasterAttributeTable::ValuesIO: "
                             "Cannot read values");
                    return QE_Failure;
                }
                for (int i = 0; i < iLength; i++)
                {
                    QOX_LSBPTR64(&adfBuf[i]);
                    pdfData[i] = adfBuf[i];
                }
            }
            else
            {
                for (int i = 0; i < iLength; i++)
                    QOX_LSBPTR64(&adfBuf[i]);
                if (static_cast<int>(VUQFWriteL(adfBuf.data(), sizeof(double),
                                                iLength, hHFA->fpFile)) !=
                    iLength)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "HFARasterAttributeTable::ValuesIO: "
                             "Cannot write values");
                    return QE_Failure;
                }
            }
            return QE_None;
        }
        case VRFT_Integer:
        {
            std::vector<int> anBuf(iLength);
            if (eRWFlag == VF_Write)
                for (int i = 0; i < iLength; i++)
                    anBuf[i] = static_cast<int>(pdfData[i]);
            const QOXErr eErr =
                ValuesIO(eRWFlag, iField, iStartRow, iLength, anBuf.data());
            if (eErr == QE_None && eRWFlag == VF_Read)
                for (int i = 0; i < iLength; i++)
                    pdfData[i] = anBuf[i];
            return eErr;
        }
        case VRFT_String:
        {
            std::vector<char *> apszBuf(iLength, nullptr);
            if (eRWFlag == VF_Write)
                for (int i = 0; i < iLength; i++)
                    apszBuf[i] = QOXStrdup(QOXSPrintf("%.16g", pdfData[i]));
            const QOXErr eErr =
                ValuesIO(eRWFlag, iField, iStartRow, iLength, apszBuf.data());
            if (eErr == QE_None && eRWFlag == VF_Read)
                for (int i = 0; i < iLength; i++)
                    pdfData[i] =
                        apszBuf[i] != nullptr ? QOXAtof(apszBuf[i]) : 0.0;
            for (char *psz : apszBuf)
                VUQFree(psz);
            return eErr;
        }
    }
    return QE_None;
}

QOXErr HFARasterAttributeTable::ValuesIO(VOXARWFlag eRWFlag, int iField,
                                         int iStartRow, int iLength,
                                         char **papszStrList)
{
    if (CheckIO(eRWFlag, iField, iStartRow, iLength) != QE_None)
        return QE_Failure;
    HFAAttributeField &oField = aoFields[iField];

    if (oField.bConvertColors || oField.eType == VRFT_Integer)
    {
        std::vector<int> anBuf(iLength);
        if (eRWFlag == VF_Write)
            for (int i = 0; i < iLength; i++)
                anBuf[i] = atoi(papszStrList[i]);
        const QOXErr eErr =
            oField.bConvertColors
                ? ColorsIO(eRWFlag, iField, iStartRow, iLength, anBuf.data())
                : ValuesIO(eRWFlag, iField, iStartRow, iLength, anBuf.data());
        if (eErr == QE_None && eRWFlag == VF_Read)
            for (int i = 0; i < iLength; i++)
                papszStrList[i] = QOXStrdup(QOXSPrintf("%d", anBuf[i]));
        return eErr;
    }

    if (oField.eType == VRFT_Real)
    {
        std::vector<double> adfBuf(iLength);
        if (eRWFlag == VF_Write)
            for (int i = 0; i < iLength; i++)
                adfBuf[i] = QOXAtof(papszStrList[i]);
        const QOXErr eErr =
            ValuesIO(eRWFlag, iField, iStartRow, iLength, adfBuf.data());
        if (eErr == QE_None && eRWFlag == VF_Read)
            for (int i = 0; i < iLength; i++)
                papszStrList[i] = QOXStrdup(QOXSPrintf("%.16g", adfBuf[i]));
        return eErr;
    }

    /* String column. */
    if (!HFARATSeek(hHFA, oField.nDataOffset + static_cast<int64_t>(iStartRow) *
                                                   oField.nElementSize))
        return QE_Failure;

    if (eRWFlag == VF_Read)
    {
        const int nElem = oField.nElementSize;
        if (!HFARATRangeInFile(hHFA,
                               oField.nDataOffset +
                                   static_cast<int64_t>(iStartRow) * nElem,
                               static_cast<int64_t>(iLength) * nElem))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "HFARasterAttributeTable::ValuesIO: Cannot read values");
            return QE_Failure;
        }
        std::vector<char> achBuf(static_cast<size_t>(iLength) * nElem);
        if (static_cast<int>(VUQFReadL(achBuf.data(), nElem, iLength,
                                       hHFA->fpFile)) != iLength)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "HFARasterAttributeTable::ValuesIO: Cannot read values");
            return QE_Failure;
        }
        for (int i = 0; i < iLength; i++)
        {
            const char *pszSlot = achBuf.data() + static_cast<size_t>(i) * nElem;
            const size_t nLen = strnlen(pszSlot, nElem);
            papszStrList[i] = static_cast<char *>(QOXMalloc(nLen + 1));
            memcpy(papszStrList[i], pszSlot, nLen);
            papszStrList[i][nLen] = '\0';
        }
        return QE_None;
    }

    int nNewMaxChars = oField.nElementSize;
    for (int i = 0; i < iLength; i++)
    {
        const int nLen = static_cast<int>(strlen(papszStrList[i])) + 1;
        nNewMaxChars = std::max(nNewMaxChars, nLen);
    }

    if (nNewMaxChars > oField.nElementSize)
    {
        /* Widen the column: every value moves to a new place at the end of
         * the file. */
        const int nOldElem = oField.nElementSize;
        if (!HFARATRangeInFile(hHFA, oField.nDataOffset,
                               static_cast<int64_t>(nRows) * nOldElem))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "HFARasterAttributeTable::ValuesIO: Cannot write values");
            return QE_Failure;
        }
        const uint32_t nNewOffset = HFAReserveSpace(
            hHFA, static_cast<uint32_t>(nRows) * nNewMaxChars);
        std::vector<char> achOld(nOldElem + 1);
        std::vector<char> achNew(nNewMaxChars);
        for (int i = 0; i < nRows; i++)
        {
            std::fill(achOld.begin(), achOld.end(), 0);
            std::fill(achNew.begin(), achNew.end(), 0);
            if (!HFARATSeek(hHFA, oField.nDataOffset +
                                      static_cast<int64_t>(i) * nOldElem) ||
                VUQFReadL(achOld.data(), 1, nOldElem, hHFA->fpFile) !=
                    static_cast<size_t>(nOldElem))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "HFARasterAttributeTable::ValuesIO: "
                         "Cannot write values");
                return QE_Failure;
            }
            memcpy(achNew.data(), achOld.data(),
                   std::min<size_t>(strnlen(achOld.data(), nOldElem),
                                    nNewMaxChars - 1));
            if (!HFARATSeek(hHFA,
                            nNewOffset + static_cast<int64_t>(i) * nNewMaxChars) ||
                VUQFWriteL(achNew.data(), 1, nNewMaxChars, hHFA->fpFile) !=
                    static_cast<size_t>(nNewMaxChars))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "HFARasterAttributeTable::ValuesIO: "
                         "Cannot write values");
                return QE_Failure;
            }
        }
        oField.nElementSize = nNewMaxChars;
        oField.nDataOffset = static_cast<int>(nNewOffset);
        oField.poColumn->SetIntField("columnDataPtr",
                                     static_cast<int>(nNewOffset));
        oField.poColumn->SetIntField("maxNumChars", nNewMaxChars);
        if (!HFARATSeek(hHFA, nNewOffset + static_cast<int64_t>(iStartRow) *
                                               nNewMaxChars))
            return QE_Failure;
    }

    const int nElem = oField.nElementSize;
    std::vector<char> achBuf(static_cast<size_t>(iLength) * nElem, 0);
    for (int i = 0; i < iLength; i++)
    {
        const size_t nLen = strlen(papszStrList[i]);
        memcpy(achBuf.data() + static_cast<size_t>(i) * nElem,
               papszStrList[i], nLen);
    }
    if (static_cast<int>(VUQFWriteL(achBuf.data(), nElem, iLength,
                                    hHFA->fpFile)) != iLength)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "HFARasterAttributeTable::ValuesIO: Cannot write values");
        return QE_Failure;
    }
    return QE_None;
}

QOXErr HFARasterAttributeTable::ColorsIO(VOXARWFlag eRWFlag, int iField,
                                         int iStartRow, int iLength,
                                         int *pnData)
{
    std::vector<double> adfBuf(iLength);
    if (eRWFlag == VF_Write)
    {
        for (int i = 0; i < iLength; i++)
        {
            adfBuf[i] = pnData[i] / 255.0;
            QOX_LSBPTR64(&adfBuf[i]);
        }
    }

    const HFAAttributeField &oField = aoFields[iField];
    if (!HFARATSeek(hHFA, oField.nDataOffset + static_cast<int64_t>(iStartRow) *
                                                   oField.nElementSize))
        return QE_Failure;

    if (eRWFlag == VF_Read)
    {
        if (static_cast<int>(VUQFReadL(adfBuf.data(), sizeof(double), iLength,
                                       hHFA->fpFile)) != iLength)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "HFARasterAttributeTable::ColorsIO: Cannot read values");
            return QE_Failure;
        }
        for (int i = 0; i < iLength; i++)
        {
            QOX_LSBPTR64(&adfBuf[i]);
            const double dfScaled = adfBuf[i] * 256.0;
            /* Out-of-range and NaN values are clamped rather than cast. */
            int nValue;
            if (!(dfScaled < 255.0))
                nValue = 255;
            else if (!(dfScaled > 0.0))
                nValue = 0;
            else
                nValue = static_cast<int>(dfScaled);
            pnData[i] = nValue;
        }
    }
    else if (static_cast<int>(VUQFWriteL(adfBuf.data(), sizeof(double),
                                         iLength, hHFA->fpFile)) != iLength)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "HFARasterAttributeTable::ColorsIO: Cannot write values");
        return QE_Failure;
    }
    return QE_None;
}

/************************************************************************/
/*                      Row count, binning, columns                     */
/************************************************************************/

void HFARasterAttributeTable::SetRowCount(int iCount)
{
    if (eAccess == VA_ReadOnly)
    {
        QOXError(QE_Failure, QOXE_ReadOnly, "Dataset not open in update mode");
        return;
    }
    if (iCount < 0)
        return;

    if (iCount > nRows)
    {
        for (auto &oField : aoFields)
        {
            /* Columns without storage of their own cannot move. */
            if (oField.bIsBinValues || oField.nElementSize == 0)
                continue;
            const int nElem = oField.nElementSize;
            const uint32_t nNewOffset = HFAReserveSpace(
                hHFA, static_cast<uint32_t>(iCount) * nElem);
            /* The new rows are written as zeros, so that they read back
             * even at the end of the file. */
            std::vector<uint8_t> abyData(static_cast<size_t>(iCount) * nElem,
                                         0);
            if (nRows > 0)
            {
                if (!HFARATRangeInFile(hHFA, oField.nDataOffset,
                                       static_cast<int64_t>(nRows) * nElem) ||
                    !HFARATSeek(hHFA, oField.nDataOffset) ||
                    VUQFReadL(abyData.data(), nElem, nRows, hHFA->fpFile) !=
                        static_cast<size_t>(nRows))
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "HFARasterAttributeTable::SetRowCount: "
                             "Cannot read values");
                    return;
                }
            }
            {
                if (!HFARATSeek(hHFA, nNewOffset) ||
                    VUQFWriteL(abyData.data(), nElem, iCount, hHFA->fpFile) !=
                        static_cast<size_t>(iCount))
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "HFARasterAttributeTable::SetRowCount: "
                             "Cannot write values");
                    return;
                }
            }
            oField.nDataOffset = static_cast<int>(nNewOffset);
            oField.poColumn->SetIntField("columnDataPtr",
                                         static_cast<int>(nNewOffset));
            oField.poColumn->SetIntField("numRows", iCount);
        }
    }
    else if (iCount < nRows)
    {
        for (auto &oField : aoFields)
            if (!oField.bIsBinValues)
                oField.poColumn->SetIntField("numRows", iCount);
    }

    nRows = iCount;
    if (poDT != nullptr && EQUAL(poDT->GetType(), "Edsc_Table"))
        poDT->SetIntField("numrows", iCount);
}

int HFARasterAttributeTable::GetRowOfValue(double dfValue) const
{
    if (bLinearBinning)
    {
        const double dfRow = std::floor((dfValue - dfRow0Min) / dfBinSize);
        if (!(dfRow >= 0 && dfRow < nRows))
            return -1;
        return static_cast<int>(dfRow);
    }

    int nMinCol = GetColOfUsage(VRFU_Min);
    if (nMinCol == -1)
        nMinCol = GetColOfUsage(VRFU_MinMax);
    int nMaxCol = GetColOfUsage(VRFU_Max);
    if (nMaxCol == -1)
        nMaxCol = GetColOfUsage(VRFU_MinMax);
    if (nMinCol == -1 && nMaxCol == -1)
        return -1;

    int iRow = 0;
    while (iRow < nRows)
    {
        if (nMinCol != -1)
        {
            while (iRow < nRows && dfValue < GetValueAsDouble(iRow, nMinCol))
                iRow++;
            if (iRow == nRows)
                break;
        }
        if (nMaxCol != -1)
        {
            if (dfValue > GetValueAsDouble(iRow, nMaxCol))
            {
                iRow++;
                continue;
            }
        }
        return iRow;
    }
    return -1;
}

int HFARasterAttributeTable::GetRowOfValue(int nValue) const
{
    return GetRowOfValue(static_cast<double>(nValue));
}

QOXErr HFARasterAttributeTable::SetLinearBinning(double dfRow0MinIn,
                                                 double dfBinSizeIn)
{
    if (eAccess == VA_ReadOnly)
    {
        QOXError(QE_Failure, QOXE_ReadOnly, "Dataset not open in update mode");
        return QE_Failure;
    }

    bLinearBinning = true;
    dfRow0Min = dfRow0MinIn;
    dfBinSize = dfBinSizeIn;

    if (poDT == nullptr || !EQUAL(poDT->GetType(), "Edsc_Table"))
        CreateDescriptorTable();
    if (poDT == nullptr)
        return QE_Failure;

    HFAEntry *poBinFunction = poDT->GetNamedChild("#Bin_Function#");
    if (poBinFunction == nullptr ||
        !EQUAL(poBinFunction->GetType(), "Edsc_BinFunction"))
        poBinFunction = HFAEntry::CreateNode(hHFA, "#Bin_Function#",
                                             "Edsc_BinFunction", poDT);
    if (poBinFunction == nullptr)
        return QE_Failure;

    poBinFunction->EnsureDataSize(30);
    poBinFunction->SetStringField("binFunctionType", "direct");
    poBinFunction->SetDoubleField("minLimit", dfRow0Min);
    poBinFunction->SetDoubleField("maxLimit",
                                  (nRows - 1) * dfBinSize + dfRow0Min);
    poBinFunction->SetIntField("numBins", nRows);
    return QE_None;
}

QOXErr HFARasterAttributeTable::CreateColumn(const char *pszFieldName,
                                             VOXARATFieldType eFieldType,
                                             VOXARATFieldUsage eFieldUsage)
{
    if (eAccess == VA_ReadOnly)
    {
        QOXError(QE_Failure, QOXE_ReadOnly, "Dataset not open in update mode");
        return QE_Failure;
    }

    if (poDT == nullptr || !EQUAL(poDT->GetType(), "Edsc_Table"))
        CreateDescriptorTable();
    if (poDT == nullptr)
        return QE_Failure;

    bool bConvertColors = false;
    std::string osColName = pszFieldName != nullptr ? pszFieldName : "";
    switch (eFieldUsage)
    {
        case VRFU_PixelCount:
            osColName = "Histogram";
            eFieldType = VRFT_Real;
            break;
        case VRFU_Red:
            osColName = "Red";
            bConvertColors = true;
            break;
        case VRFU_Green:
            osColName = "Green";
            bConvertColors = true;
            break;
        case VRFU_Blue:
            osColName = "Blue";
            bConvertColors = true;
            break;
        case VRFU_Alpha:
            osColName = "Opacity";
            bConvertColors = true;
            break;
        case VRFU_Name:
            osColName = "Class_Names";
            break;
        default:
            break;
    }
    /* Colour components are stored as reals and exposed as integers. */
    const VOXARATFieldType eStoredType =
        bConvertColors ? VRFT_Real : eFieldType;
    const VOXARATFieldType eExposedType =
        bConvertColors ? VRFT_Integer : eFieldType;

    HFAEntry *poColumn = poDT->GetNamedChild(osColName.c_str());
    if (poColumn == nullptr || !EQUAL(poColumn->GetType(), "Edsc_Column"))
        poColumn = HFAEntry::CreateNode(hHFA, osColName.c_str(),
                                        "Edsc_Column", poDT);
    if (poColumn == nullptr)
        return QE_Failure;
    poColumn->SetIntField("numRows", nRows);

    int nElementSize = 0;
    if (eStoredType == VRFT_Integer)
    {
        nElementSize = sizeof(int32_t);
        poColumn->SetStringField("dataType", "integer");
    }
    else if (eStoredType == VRFT_Real)
    {
        nElementSize = sizeof(double);
        poColumn->SetStringField("dataType", "real");
    }
    else if (eStoredType == VRFT_String)
    {
        nElementSize = 10;
        poColumn->SetStringField("dataType", "string");
        poColumn->SetIntField("maxNumChars", nElementSize);
    }
    else
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Writing this data type in a column is not supported for "
                 "this Raster Attribute Table.");
        return QE_Failure;
    }

    const uint32_t nOffset = HFAReserveSpace(
        hHFA, static_cast<uint32_t>(nElementSize) * nRows);
    poColumn->SetIntField("columnDataPtr", static_cast<int>(nOffset));
    if (nRows > 0)
    {
        const std::vector<uint8_t> abyZero(
            static_cast<size_t>(nElementSize) * nRows, 0);
        if (!HFARATSeek(hHFA, nOffset) ||
            VUQFWriteL(abyZero.data(), 1, abyZero.size(), hHFA->fpFile) !=
                abyZero.size())
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "HFARasterAttributeTable::ValuesIO: Cannot write values");
            return QE_Failure;
        }
    }

    AddColumnRecord(osColName.c_str(), eExposedType, eFieldUsage,
                    static_cast<int>(nOffset), nElementSize, poColumn, false,
                    bConvertColors);
    return QE_None;
}
