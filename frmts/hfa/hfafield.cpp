/*
 * hfafield.cpp: one field of an HFA record type: parsing its definition,
 * sizing its instances and reading, storing and dumping its values,
 * including the base-data blocks of typed values.
 */
#include "hfa_p.h"

#include "qox_error.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

const int nMaxEnumValues = 100000;

/* Reads a leading decimal integer, as the dictionary writes counts. */
int HFAReadLeadingInt(const char *psz)
{
    return atoi(psz);
}

int HFABaseDataBits(int nType)
{
    return HFAGetDataTypeBits(static_cast<EPTType>(nType));
}

const char *HFAItemDumpName(char chType)
{
    switch (chType)
    {
        case '1':
            return "U1";
        case '2':
            return "U2";
        case '4':
            return "U4";
        case 'c':
            return "UCHAR";
        case 'C':
            return "CHAR";
        case 'e':
            return "ENUM";
        case 's':
            return "USHORT";
        case 'S':
            return "SHORT";
        case 't':
            return "TIME";
        case 'l':
            return "ULONG";
        case 'L':
            return "LONG";
        case 'f':
            return "FLOAT";
        case 'd':
            return "DOUBLE";
        case 'm':
            return "COMPLEX";
        case 'M':
            return "DCOMPLEX";
        case 'b':
            return "BASEDATA";
        case 'x':
            return "InlineType";
        default:
            return "Unknown";
    }
}

int32_t HFAGetI32(const uint8_t *p)
{
    return static_cast<int32_t>(HFAGetU32(p));
}

}  // namespace

HFAField::~HFAField()
{
    VUQFree(pszObjectTypeName);
    VUQFree(pszFieldName);
    QSLDestroy(papszEnumNames);
}

const char *HFAField::Initialize(const char *pszInput)
{
    nItemCount = HFAReadLeadingInt(pszInput);
    if (nItemCount < 0)
        return nullptr;

    while (*pszInput != '\0' && *pszInput != ':')
        pszInput++;
    if (*pszInput == '\0')
        return nullptr;
    pszInput++;

    if (*pszInput == 'p' || *pszInput == '*')
        chPointerMarker = *(pszInput++);

    if (*pszInput == '\0')
        return nullptr;
    chItemType = *(pszInput++);
    if (strchr("124cCesStlLfdmMbox", chItemType) == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unrecognized item type: %c",
                 chItemType);
        return nullptr;
    }

    if (chItemType == 'o')
    {
        int i = 0;
        while (pszInput[i] != '\0' && pszInput[i] != ',')
            i++;
        if (pszInput[i] == '\0')
            return nullptr;
        pszObjectTypeName = static_cast<char *>(QOXMalloc(i + 1));
        memcpy(pszObjectTypeName, pszInput, i);
        pszObjectTypeName[i] = '\0';
        pszInput += i + 1;
    }

    if (chItemType == 'x' && *pszInput == '{')
    {
        int nBraceDepth = 1;
        pszInput++;
        while (nBraceDepth > 0 && *pszInput != '\0')
        {
            if (*pszInput == '{')
                nBraceDepth++;
            else if (*pszInput == '}')
                nBraceDepth--;
            pszInput++;
        }
        if (*pszInput == '\0')
            return nullptr;

        chItemType = 'o';
        int i = 0;
        while (pszInput[i] != '\0' && pszInput[i] != ',')
            i++;
        if (pszInput[i] == '\0')
            return nullptr;
        pszObjectTypeName = static_cast<char *>(QOXMalloc(i + 1));
        memcpy(pszObjectTypeName, pszInput, i);
        pszObjectTypeName[i] = '\0';
        pszInput += i + 1;
    }

    if (chItemType == 'e')
    {
        const int nEnumCount = HFAReadLeadingInt(pszInput);
        if (nEnumCount < 0 || nEnumCount > nMaxEnumValues)
            return nullptr;
        while (*pszInput != '\0' && *pszInput != ':')
            pszInput++;
        if (*pszInput == '\0')
            return nullptr;
        pszInput++;

        papszEnumNames = static_cast<char **>(
            QOXCalloc(sizeof(char *), static_cast<size_t>(nEnumCount) + 1));
        for (int iEnum = 0; iEnum < nEnumCount; ++iEnum)
        {
            int i = 0;
            while (pszInput[i] != '\0' && pszInput[i] != ',')
                i++;
            if (pszInput[i] != ',')
                return nullptr;
            char *pszToken = static_cast<char *>(QOXMalloc(i + 1));
            memcpy(pszToken, pszInput, i);
            pszToken[i] = '\0';
            papszEnumNames[iEnum] = pszToken;
            pszInput += i + 1;
        }
    }

    int i = 0;
    while (pszInput[i] != '\0' && pszInput[i] != ',')
        i++;
    if (pszInput[i] == '\0')
        return nullptr;
    pszFieldName = static_cast<char *>(QOXMalloc(i + 1));
    memcpy(pszFieldName, pszInput, i);
    pszFieldName[i] = '\0';
    return pszInput + i + 1;
}

bool HFAField::CompleteDefn(HFADictionary *poDict)
{
    if (pszObjectTypeName != nullptr)
        poObjectType = poDict->FindType(pszObjectTypeName);

    if (chPointerMarker == 'p')
    {
        nFixedSize = -1;
        return true;
    }

    if (poObjectType != nullptr)
    {
        if (!poObjectType->CompleteDefn(poDict))
            return false;
        const int nTypeSize = poObjectType->nFixedSize;
        if (nTypeSize == -1)
            nFixedSize = -1;
        else if (nTypeSize == 0)
            nFixedSize = 0;
        else if (INT_MAX / nTypeSize < nItemCount)
            nFixedSize = -1;
        else
            nFixedSize = nTypeSize * nItemCount;

        if (chPointerMarker == '*' && nFixedSize != -1)
        {
            if (nFixedSize > INT_MAX - 8)
                nFixedSize = -1;
            else
                nFixedSize += 8;
        }
        return true;
    }

    const int nItemSize = HFADictionary::ItemTypeSize(chItemType);
    if (nItemSize == 0 ||
        (nItemSize > 0 && INT_MAX / nItemSize >= nItemCount))
        nFixedSize = nItemSize * nItemCount;
    else
        nFixedSize = -1;
    return true;
}

void HFAField::Dump(FILE *fp)
{
    const char *pszTypeName =
        chItemType == 'o' && pszObjectTypeName != nullptr
            ? pszObjectTypeName
            : HFAItemDumpName(chItemType);
    HFADumpPrintf(fp, "    %-19s %c %s[%d];\n", pszTypeName,
            chPointerMarker ? chPointerMarker : ' ',
            pszFieldName ? pszFieldName : "", nItemCount);
    if (papszEnumNames != nullptr)
    {
        for (int i = 0; papszEnumNames[i] != nullptr; ++i)
            HFADumpPrintf(fp, "        %s=%d\n", papszEnumNames[i], i);
    }
}

/************************************************************************/
/*                       Instance sizes and counts                      */
/************************************************************************/

int HFAField::GetInstSize(const uint8_t *pabyData, int nDataSize,
                          std::set<HFAField *> &oVisited)
{
    if (oVisited.find(this) != oVisited.end())
    {
        QOXError(QE_Failure, QOXE_Generic, "Recursion detected");
        return -1;
    }
    if (nFixedSize >= 0)
        return nFixedSize;

    int nCount = 1;
    int nHeader = 0;
    if (chPointerMarker != '\0')
    {
        if (nDataSize < 4)
        {
            QOXError(QE_Failure, QOXE_Generic, "Buffer too small");
            return -1;
        }
        nCount = HFAGetI32(pabyData);
        nHeader = 8;
        pabyData += 8;
        nDataSize -= 8;
    }

    if (chItemType == 'b' && nCount != 0)
    {
        if (nDataSize < 10)
        {
            QOXError(QE_Failure, QOXE_Generic, "Buffer too small");
            return -1;
        }
        const int32_t nRows = HFAGetI32(pabyData);
        const int32_t nColumns = HFAGetI32(pabyData + 4);
        const uint16_t nBaseType = HFAGetU16(pabyData + 8);
        if (nBaseType > EPT_MAX || nRows < 0 || nColumns < 0)
            return -1;
        if (nColumns != 0 && nRows > INT_MAX / nColumns)
            return -1;
        const int64_t nValues = static_cast<int64_t>(nRows) * nColumns;
        const int64_t nBytes =
            nHeader + 12 + nValues * ((HFABaseDataBits(nBaseType) + 7) / 8);
        if (nBytes > INT_MAX)
            return -1;
        return static_cast<int>(nBytes);
    }

    if (poObjectType == nullptr)
    {
        const int nItemSize = HFADictionary::ItemTypeSize(chItemType);
        if (nCount > 0 && nItemSize > 0 && INT_MAX / nCount < nItemSize)
            return -1;
        const int64_t nBytes =
            nHeader + static_cast<int64_t>(nCount) * nItemSize;
        if (nBytes < 0 || nBytes > INT_MAX)
            return -1;
        return static_cast<int>(nBytes);
    }

    oVisited.insert(this);
    int nTotal = nHeader;
    for (int i = 0; i < nCount && nTotal - nHeader < nDataSize; ++i)
    {
        const int nInst = poObjectType->GetInstSize(
            pabyData + (nTotal - nHeader), nDataSize - (nTotal - nHeader),
            oVisited);
        if (nInst <= 0 || nTotal > INT_MAX - nInst)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid return value");
            oVisited.erase(this);
            return -1;
        }
        nTotal += nInst;
    }
    oVisited.erase(this);
    return nTotal;
}

int HFAField::GetInstCount(const uint8_t *pabyData, int nDataSize)
{
    if (chPointerMarker == '\0')
        return nItemCount;

    if (chItemType == 'b')
    {
        if (nDataSize < 20)
            return 0;
        const int32_t nRows = HFAGetI32(pabyData + 8);
        const int32_t nColumns = HFAGetI32(pabyData + 12);
        if (nRows < 0 || nColumns < 0)
            return 0;
        if (nColumns != 0 && nRows > INT_MAX / nColumns)
            return 0;
        return nRows * nColumns;
    }

    if (nDataSize < 4)
        return 0;
    return HFAGetI32(pabyData);
}

/************************************************************************/
/*                             Reading values                           */
/************************************************************************/

bool HFAField::GetInstValue(const char *pszRemainder, int nIndex,
                            const uint8_t *pabyData, uint32_t nDataOffset,
                            int nDataSize, char chReqType, void *pReqReturn,
                            int *pnRemaining)
{
    const int nInstItemCount = GetInstCount(pabyData, nDataSize);
    if (pnRemaining != nullptr)
        *pnRemaining = -1;

    if (nIndex < 0 && !(chItemType == 'b' && nIndex >= -3))
        return false;
    if (nIndex >= 0 && nIndex >= nInstItemCount)
        return false;

    if (chPointerMarker != '\0')
    {
        if (nDataSize < 8)
        {
            QOXError(QE_Failure, QOXE_Generic, "Buffer too small");
            return false;
        }
        pabyData += 8;
        nDataOffset += 8;
        nDataSize -= 8;
    }

    if ((chItemType == 'c' || chItemType == 'C') && chReqType == 's')
    {
        *static_cast<const char **>(pReqReturn) =
            reinterpret_cast<const char *>(pabyData);
        if (pnRemaining != nullptr)
            *pnRemaining = nDataSize;
        return pabyData != nullptr;
    }

    const char *pszStringRet = nullptr;
    int nIntRet = 0;
    double dfDoubleRet = 0.0;
    const uint8_t *pabyRawData = nullptr;

    switch (chItemType)
    {
        case 'c':
        case 'C':
            if (nIndex >= nDataSize)
            {
                QOXError(QE_Failure, QOXE_Generic, "Buffer too small");
                return false;
            }
            nIntRet = pabyData[nIndex];
            dfDoubleRet = nIntRet;
            break;

        case 'e':
        case 's':
        {
            if (static_cast<int64_t>(nIndex) * 2 + 2 > nDataSize)
            {
                QOXError(QE_Failure, QOXE_Generic, "Buffer too small");
                return false;
            }
            const uint16_t nNumber = HFAGetU16(pabyData + nIndex * 2);
            nIntRet = nNumber;
            dfDoubleRet = nIntRet;
            if (chItemType == 'e' && papszEnumNames != nullptr &&
                nNumber < static_cast<unsigned>(QSLCount(papszEnumNames)))
                pszStringRet = papszEnumNames[nNumber];
            break;
        }

        case 'S':
        {
            if (static_cast<int64_t>(nIndex) * 2 + 2 > nDataSize)
            {
                QOXError(QE_Failure, QOXE_Generic, "Buffer too small");
                return false;
            }
            nIntRet = static_cast<int16_t>(HFAGetU16(pabyData + nIndex * 2));
            dfDoubleRet = nIntRet;
            break;
        }

        case 't':
        case 'l':
        case 'L':
            if (static_cast<int64_t>(nIndex) * 4 + 4 > nDataSize)
            {
                QOXError(QE_Failure, QOXE_Generic, "Buffer too small");
                return false;
            }
            nIntRet = HFAGetI32(pabyData + nIndex * 4);
            dfDoubleRet = nIntRet;
            break;

        case 'f':
        case 'd':
        {
            const int nItemSize = chItemType == 'f' ? 4 : 8;
            if (static_cast<int64_t>(nIndex) * nItemSize + nItemSize >
                nDataSize)
            {
                QOXError(QE_Failure, QOXE_Generic, "Buffer too small");
                return false;
            }
            if (chItemType == 'f')
            {
                float fNumber;
                memcpy(&fNumber, pabyData + nIndex * 4, 4);
                dfDoubleRet = fNumber;
            }
            else
            {
                memcpy(&dfDoubleRet, pabyData + nIndex * 8, 8);
            }
            if (dfDoubleRet > INT_MAX || dfDoubleRet < INT_MIN ||
                std::isnan(dfDoubleRet))
            {
                if (chReqType == 'i')
                {
                    QOXError(QE_Failure, QOXE_Generic, "Too large for int: %f",
                             dfDoubleRet);
                    return false;
                }
                nIntRet = 0;
            }
            else
            {
                nIntRet = static_cast<int>(dfDoubleRet);
            }
            break;
        }

        case 'b':
        {
            if (nDataSize < 12)
                return false;
            const int32_t nRows = HFAGetI32(pabyData);
            const int32_t nColumns = HFAGetI32(pabyData + 4);
            const int16_t nBaseItemType =
                static_cast<int16_t>(HFAGetU16(pabyData + 8));
            if (nRows < 1 || nColumns < 1 || nRows > INT_MAX / nColumns)
                return false;
            if (nIndex >= nRows * nColumns)
                return false;

            if (nIndex == -3)
            {
                dfDoubleRet = nBaseItemType;
                nIntRet = nBaseItemType;
                break;
            }
            if (nIndex == -2)
            {
                dfDoubleRet = nColumns;
                nIntRet = nColumns;
                break;
            }
            if (nIndex == -1)
            {
                dfDoubleRet = nRows;
                nIntRet = nRows;
                break;
            }

            const uint8_t *pabyValues = pabyData + 12;
            const int nValuesSize = nDataSize - 12;
            const int nBits =
                nBaseItemType >= 0 && nBaseItemType <= EPT_MAX
                    ? HFABaseDataBits(nBaseItemType)
                    : 0;
            if (nBits > 0 &&
                (static_cast<int64_t>(nIndex) * nBits + nBits + 7) / 8 >
                    nValuesSize)
            {
                QOXError(QE_Failure, QOXE_Generic, "Buffer too small");
                return false;
            }
            switch (nBaseItemType)
            {
                case EPT_u1:
                    nIntRet = (pabyValues[nIndex >> 3] >> (nIndex & 7)) & 1;
                    dfDoubleRet = nIntRet;
                    break;
                case EPT_u2:
                    nIntRet =
                        (pabyValues[nIndex >> 2] >> ((nIndex & 3) << 1)) & 3;
                    dfDoubleRet = nIntRet;
                    break;
                case EPT_u4:
                    nIntRet =
                        (pabyValues[nIndex >> 1] >> ((nIndex & 1) << 2)) & 0xf;
                    dfDoubleRet = nIntRet;
                    break;
                case EPT_u8:
                    nIntRet = pabyValues[nIndex];
                    dfDoubleRet = nIntRet;
                    break;
                case EPT_s8:
                    nIntRet = static_cast<int8_t>(pabyValues[nIndex]);
                    dfDoubleRet = nIntRet;
                    break;
                case EPT_u16:
                    nIntRet = HFAGetU16(pabyValues + 2 * nIndex);
                    dfDoubleRet = nIntRet;
                    break;
                case EPT_s16:
                    nIntRet =
                        static_cast<int16_t>(HFAGetU16(pabyValues + 2 * nIndex));
                    dfDoubleRet = nIntRet;
                    break;
                case EPT_u32:
                {
                    const uint32_t nValue = HFAGetU32(pabyValues + 4 * nIndex);
                    dfDoubleRet = nValue;
                    nIntRet = static_cast<int>(nValue);
                    break;
                }
                case EPT_s32:
                    nIntRet = HFAGetI32(pabyValues + 4 * nIndex);
                    dfDoubleRet = nIntRet;
                    break;
                case EPT_f32:
                {
                    float fValue;
                    memcpy(&fValue, pabyValues + 4 * nIndex, 4);
                    dfDoubleRet = fValue;
                    if (std::isnan(fValue))
                        nIntRet = 0;
                    else if (dfDoubleRet >= 2147483648.0)
                        nIntRet = INT_MAX;
                    else if (dfDoubleRet <= -2147483648.0)
                        nIntRet = INT_MIN;
                    else
                        nIntRet = static_cast<int>(dfDoubleRet);
                    break;
                }
                case EPT_f64:
                    memcpy(&dfDoubleRet, pabyValues + 8 * nIndex, 8);
                    if (std::isnan(dfDoubleRet))
                    {
                        QOXError(QE_Warning, QOXE_Generic,
                                 "NaN converted to INT_MAX.");
                        nIntRet = INT_MAX;
                    }
                    else if (dfDoubleRet >= INT_MAX)
                        nIntRet = INT_MAX;
                    else if (dfDoubleRet <= INT_MIN)
                        nIntRet = INT_MIN;
                    else
                        nIntRet = static_cast<int>(dfDoubleRet);
                    break;
                default:
                    QOXError(QE_Failure, QOXE_Generic,
                             "Unknown base item type: %d", nBaseItemType);
                    return false;
            }
            break;
        }

        case 'o':
        {
            if (poObjectType == nullptr)
                return false;
            int nExtraOffset = 0;
            if (poObjectType->nFixedSize > 0)
            {
                if (nIndex > INT_MAX / poObjectType->nFixedSize)
                    return false;
                nExtraOffset = poObjectType->nFixedSize * nIndex;
            }
            else
            {
                for (int iIndex = 0; iIndex < nIndex; ++iIndex)
                {
                    if (nExtraOffset >= nDataSize)
                        return false;
                    std::set<HFAField *> oVisited;
                    const int nInst = poObjectType->GetInstSize(
                        pabyData + nExtraOffset, nDataSize - nExtraOffset,
                        oVisited);
                    if (nInst <= 0 || nExtraOffset > INT_MAX - nInst)
                    {
                        QOXError(QE_Failure, QOXE_Generic,
                                 "Invalid return value");
                        return false;
                    }
                    nExtraOffset += nInst;
                }
            }
            if (nExtraOffset >= nDataSize)
                return false;

            pabyRawData = pabyData + nExtraOffset;
            if (pszRemainder != nullptr && *pszRemainder != '\0')
            {
                return poObjectType->GetInstValue(
                    pszRemainder, pabyRawData, nDataOffset + nExtraOffset,
                    nDataSize - nExtraOffset, chReqType, pReqReturn,
                    pnRemaining);
            }
            break;
        }

        default:
            return false;
    }

    switch (chReqType)
    {
        case 's':
            if (pszStringRet == nullptr)
            {
                QOXsnprintf(szNumberText, sizeof(szNumberText), "%.14g",
                            dfDoubleRet);
                pszStringRet = szNumberText;
            }
            *static_cast<const char **>(pReqReturn) = pszStringRet;
            return true;
        case 'd':
            *static_cast<double *>(pReqReturn) = dfDoubleRet;
            return true;
        case 'i':
            *static_cast<int *>(pReqReturn) = nIntRet;
            return true;
        case 'p':
            *static_cast<const uint8_t **>(pReqReturn) = pabyRawData;
            return true;
        default:
            return false;
    }
}

/************************************************************************/
/*                             Storing values                           */
/************************************************************************/

QOXErr HFAField::SetInstValue(const char *pszRemainder, int nIndex,
                              uint8_t *pabyData, uint32_t nDataOffset,
                              int nDataSize, char chReqType, void *pValue)
{
    const char *pszPath = pszRemainder ? pszRemainder : "";

    if (chPointerMarker != '\0')
    {
        int64_t nCount;
        if (chItemType == 'b')
            nCount = 1;
        else if (chReqType == 's' && (chItemType == 'c' || chItemType == 'C'))
            nCount = pValue ? static_cast<int64_t>(
                                  strlen(static_cast<const char *>(pValue))) +
                                  1
                            : 0;
        else
            nCount = static_cast<int64_t>(nIndex) + 1;

        if (nCount + 8 > nDataSize)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Attempt to extend field %s in node past end of data, "
                     "not currently supported.",
                     pszPath);
            return QE_Failure;
        }
        if (nCount < 0)
            return QE_Failure;

        if (HFAGetU32(pabyData) < static_cast<uint64_t>(nCount))
            HFAPutU32(pabyData, static_cast<uint32_t>(nCount));
        HFAPutU32(pabyData + 4, pValue != nullptr ? nDataOffset + 8 : 0);

        pabyData += 8;
        nDataOffset += 8;
        nDataSize -= 8;
    }

    if ((chItemType == 'c' || chItemType == 'C') && chReqType == 's')
    {
        int nBytesToCopy;
        if (nFixedSize >= 0)
            nBytesToCopy = nFixedSize;
        else if (pValue != nullptr)
            nBytesToCopy =
                static_cast<int>(strlen(static_cast<const char *>(pValue))) +
                1;
        else
            nBytesToCopy = 0;

        if (nBytesToCopy > nDataSize)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Attempt to extend field %s in node past end of data "
                     "not currently supported.",
                     pszPath);
            return QE_Failure;
        }
        memset(pabyData, 0, nBytesToCopy);
        if (pValue != nullptr)
            strncpy(reinterpret_cast<char *>(pabyData),
                    static_cast<const char *>(pValue), nBytesToCopy);
        return QE_None;
    }

    int nIntValue = 0;
    double dfDoubleValue = 0.0;
    if (chReqType == 's')
    {
        const char *pszValue =
            pValue ? static_cast<const char *>(pValue) : "";
        nIntValue = atoi(pszValue);
        dfDoubleValue = QOXAtof(pszValue);
    }
    else if (chReqType == 'd')
    {
        dfDoubleValue = *static_cast<double *>(pValue);
        if (dfDoubleValue > INT_MAX)
            nIntValue = INT_MAX;
        else if (dfDoubleValue < INT_MIN || std::isnan(dfDoubleValue))
            nIntValue = INT_MIN;
        else
            nIntValue = static_cast<int>(dfDoubleValue);
    }
    else if (chReqType == 'i')
    {
        nIntValue = *static_cast<int *>(pValue);
        dfDoubleValue = nIntValue;
    }
    else if (chReqType == 'p')
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "HFAField::SetInstValue() not supported yet for pointer "
                 "values.");
        return QE_Failure;
    }
    else
    {
        return QE_Failure;
    }

    auto Fits = [&](int64_t nEnd)
    {
        if (nIndex < 0 || nEnd > nDataSize)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Attempt to extend field %s in node past end of data, "
                     "not currently supported.",
                     pszPath);
            return false;
        }
        return true;
    };

    switch (chItemType)
    {
        case 'c':
        case 'C':
            if (!Fits(static_cast<int64_t>(nIndex) + 1))
                return QE_Failure;
            pabyData[nIndex] = static_cast<uint8_t>(nIntValue & 0xff);
            return QE_None;

        case 'e':
        case 's':
        case 'S':
        {
            if (chItemType == 'e' && chReqType == 's')
            {
                const char *pszValue =
                    pValue ? static_cast<const char *>(pValue) : "";
                int iFound = -1;
                for (int i = 0; papszEnumNames && papszEnumNames[i]; ++i)
                {
                    if (EQUAL(papszEnumNames[i], pszValue))
                    {
                        iFound = i;
                        break;
                    }
                }
                if (iFound < 0)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Attempt to set enumerated field with unknown "
                             "value `%s'.",
                             pszValue);
                    return QE_Failure;
                }
                nIntValue = iFound;
            }
            if (!Fits(static_cast<int64_t>(nIndex) * 2 + 2))
                return QE_Failure;
            HFAPutU16(pabyData + nIndex * 2, static_cast<uint16_t>(nIntValue));
            return QE_None;
        }

        case 't':
        case 'l':
        case 'L':
            if (!Fits(static_cast<int64_t>(nIndex) * 4 + 4))
                return QE_Failure;
            HFAPutU32(pabyData + nIndex * 4, static_cast<uint32_t>(nIntValue));
            return QE_None;

        case 'f':
        {
            if (!Fits(static_cast<int64_t>(nIndex) * 4 + 4))
                return QE_Failure;
            const float fValue = static_cast<float>(dfDoubleValue);
            memcpy(pabyData + nIndex * 4, &fValue, 4);
            return QE_None;
        }

        case 'd':
            if (!Fits(static_cast<int64_t>(nIndex) * 8 + 8))
                return QE_Failure;
            memcpy(pabyData + nIndex * 8, &dfDoubleValue, 8);
            return QE_None;

        case 'b':
        {
            if (nDataSize < 12)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Attempt to extend field %s in node past end of "
                         "data, not currently supported.",
                         pszPath);
                return QE_Failure;
            }
            int32_t nRows = HFAGetI32(pabyData);
            int32_t nColumns = HFAGetI32(pabyData + 4);
            int32_t nBaseItemType = HFAGetU16(pabyData + 8);

            if (nIndex == -3)
                nBaseItemType = nIntValue;
            else if (nIndex == -2)
                nColumns = nIntValue;
            else if (nIndex == -1)
                nRows = nIntValue;
            else if (nIndex < -3)
                return QE_Failure;
            else if (nRows < 0 || nColumns < 0 ||
                     static_cast<int64_t>(nIndex) >=
                         static_cast<int64_t>(nRows) * nColumns)
                return QE_Failure;

            HFAPutU32(pabyData, static_cast<uint32_t>(nRows));
            HFAPutU32(pabyData + 4, static_cast<uint32_t>(nColumns));
            HFAPutU16(pabyData + 8, static_cast<uint16_t>(nBaseItemType));

            if (nBaseItemType < EPT_MIN || nBaseItemType > EPT_MAX)
                return QE_Failure;
            if (nIndex < 0)
                return QE_None;

            const int nBits = HFABaseDataBits(nBaseItemType);
            if ((static_cast<int64_t>(nIndex) + 1) * (nBits / 8) >
                nDataSize - 12)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Attempt to extend field %s in node past end of "
                         "data, not currently supported.",
                         pszPath);
                return QE_Failure;
            }
            if (nBaseItemType == EPT_f64)
            {
                memcpy(pabyData + 12 + 8 * nIndex, &dfDoubleValue, 8);
                return QE_None;
            }
            if (nBaseItemType == EPT_u8)
            {
                pabyData[12 + nIndex] =
                    static_cast<uint8_t>(static_cast<int>(dfDoubleValue));
                return QE_None;
            }
            QOXError(QE_Failure, QOXE_Generic,
                     "Setting basedata field %s with type %s not currently "
                     "supported.",
                     pszPath,
                     HFAGetDataTypeName(static_cast<EPTType>(nBaseItemType)));
            return QE_Failure;
        }

        case 'o':
        {
            if (poObjectType == nullptr)
                return QE_None;
            if (nIndex < 0)
                return QE_Failure;
            int nExtraOffset = 0;
            if (poObjectType->nFixedSize > 0)
            {
                if (nIndex > INT_MAX / poObjectType->nFixedSize)
                    return QE_Failure;
                nExtraOffset = poObjectType->nFixedSize * nIndex;
            }
            else
            {
                for (int iIndex = 0; iIndex < nIndex; ++iIndex)
                {
                    if (nExtraOffset >= nDataSize)
                        return QE_Failure;
                    std::set<HFAField *> oVisited;
                    const int nInst = poObjectType->GetInstSize(
                        pabyData + nExtraOffset, nDataSize - nExtraOffset,
                        oVisited);
                    if (nInst <= 0 || nExtraOffset > INT_MAX - nInst)
                    {
                        QOXError(QE_Failure, QOXE_Generic,
                                 "Invalid return value");
                        return QE_Failure;
                    }
                    nExtraOffset += nInst;
                }
            }
            if (nExtraOffset < nDataSize && pszRemainder != nullptr &&
                *pszRemainder != '\0')
            {
                return poObjectType->SetInstValue(
                    pszRemainder, pabyData + nExtraOffset,
                    nDataOffset + nExtraOffset, nDataSize - nExtraOffset,
                    chReqType, pValue);
            }
            return QE_Failure;
        }

        default:
            return QE_Failure;
    }
}

/************************************************************************/
/*                                 Dumps                                */
/************************************************************************/

void HFAField::DumpInstValue(FILE *fp, const uint8_t *pabyData,
                             uint32_t nDataOffset, int nDataSize,
                             const char *pszPrefix)
{
    const int nEntries = GetInstCount(pabyData, nDataSize);

    if ((chItemType == 'c' || chItemType == 'C') && nEntries > 0)
    {
        const char *pszValue = nullptr;
        if (GetInstValue(nullptr, 0, pabyData, nDataOffset, nDataSize, 's',
                         &pszValue))
            HFADumpPrintf(fp, "%s%s = `%s'\n", pszPrefix, pszFieldName, pszValue);
        else
            HFADumpPrintf(fp, "%s%s = (access failed)\n", pszPrefix, pszFieldName);
        return;
    }

    if (chItemType == 'b')
    {
        int nDataType = 0, nColumns = 0, nRows = 0;
        if (GetInstValue(nullptr, -3, pabyData, nDataOffset, nDataSize, 'i',
                         &nDataType))
        {
            GetInstValue(nullptr, -2, pabyData, nDataOffset, nDataSize, 'i',
                         &nColumns);
            GetInstValue(nullptr, -1, pabyData, nDataOffset, nDataSize, 'i',
                         &nRows);
            HFADumpPrintf(fp, "%sBASEDATA(%s): %dx%d of %s\n", pszPrefix,
                    pszFieldName, nColumns, nRows,
                    nDataType >= EPT_MIN && nDataType <= EPT_MAX
                        ? HFAGetDataTypeName(static_cast<EPTType>(nDataType))
                        : "invalid type");
        }
        else
        {
            HFADumpPrintf(fp, "%sBASEDATA(%s): empty\n", pszPrefix, pszFieldName);
        }
    }

    const int nMax = nEntries < 16 ? nEntries : 16;
    for (int iEntry = 0; iEntry < nMax; ++iEntry)
    {
        if (nEntries == 1)
            HFADumpPrintf(fp, "%s%s = ", pszPrefix, pszFieldName);
        else
            HFADumpPrintf(fp, "%s%s[%d] = ", pszPrefix, pszFieldName, iEntry);

        switch (chItemType)
        {
            case 'f':
            case 'd':
            {
                double dfValue = 0.0;
                if (GetInstValue(nullptr, iEntry, pabyData, nDataOffset,
                                 nDataSize, 'd', &dfValue))
                    HFADumpPrintf(fp, "%f\n", dfValue);
                else
                    HFADumpPrintf(fp, "(access failed)\n");
                break;
            }
            case 'b':
            {
                double dfValue = 0.0;
                if (GetInstValue(nullptr, iEntry, pabyData, nDataOffset,
                                 nDataSize, 'd', &dfValue))
                    HFADumpPrintf(fp, "%s%.15g\n", pszPrefix, dfValue);
                else
                    HFADumpPrintf(fp, "%s(access failed)\n", pszPrefix);
                break;
            }
            case 'e':
            {
                const char *pszValue = nullptr;
                if (GetInstValue(nullptr, iEntry, pabyData, nDataOffset,
                                 nDataSize, 's', &pszValue))
                    HFADumpPrintf(fp, "%s\n", pszValue);
                else
                    HFADumpPrintf(fp, "(access failed)\n");
                break;
            }
            case 'o':
            {
                const uint8_t *pabyRaw = nullptr;
                if (!GetInstValue(nullptr, iEntry, pabyData, nDataOffset,
                                  nDataSize, 'p', &pabyRaw) ||
                    pabyRaw == nullptr)
                {
                    HFADumpPrintf(fp, "(access failed)\n");
                    break;
                }
                HFADumpPrintf(fp, "\n");
                char szLongFieldName[256];
                QOXsnprintf(szLongFieldName, sizeof(szLongFieldName), "%s    ",
                            pszPrefix);
                const int nByteOffset = static_cast<int>(pabyRaw - pabyData);
                poObjectType->DumpInstValue(
                    fp, pabyRaw, nDataOffset + nByteOffset,
                    nDataSize - nByteOffset, szLongFieldName);
                break;
            }
            default:
            {
                int nValue = 0;
                if (GetInstValue(nullptr, iEntry, pabyData, nDataOffset,
                                 nDataSize, 'i', &nValue))
                    HFADumpPrintf(fp, "%d\n", nValue);
                else
                    HFADumpPrintf(fp, "(access failed)\n");
                break;
            }
        }
    }

    if (nEntries > 16)
        HFADumpPrintf(fp, "%s ... remaining instances omitted ...\n", pszPrefix);
    if (nEntries == 0)
        HFADumpPrintf(fp, "%s%s = (no values)\n", pszPrefix, pszFieldName);
}
