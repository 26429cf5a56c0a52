/*
 * hfatype.cpp: one record type of an HFA dictionary: parsing its definition,
 * working out its instance size and finding a field of an instance by path.
 */
#include "hfa_p.h"

#include "qox_error.h"

#include <climits>
#include <cstdlib>
#include <cstring>

HFAType::~HFAType()
{
    for (HFAField *poField : apoFields)
        delete poField;
    VUQFree(pszTypeName);
}

const char *HFAType::Initialize(const char *pszInput)
{
    if (*pszInput != '{')
    {
        if (*pszInput != '\0')
            QOXDebug("HFAType", "Initialize(%60.60s) - unexpected input.",
                     pszInput);
        while (*pszInput != '{' && *pszInput != '\0')
            pszInput++;
        if (*pszInput == '\0')
            return nullptr;
    }
    pszInput++;

    while (pszInput != nullptr && *pszInput != '}')
    {
        HFAField *poNewField = new HFAField();
        pszInput = poNewField->Initialize(pszInput);
        if (pszInput == nullptr)
        {
            delete poNewField;
            return nullptr;
        }
        apoFields.push_back(poNewField);
    }
    if (pszInput == nullptr)
        return nullptr;

    pszInput++; /* the "}" */
    int i = 0;
    while (pszInput[i] != '\0' && pszInput[i] != ',')
        i++;
    VUQFree(pszTypeName);
    pszTypeName = static_cast<char *>(QOXMalloc(i + 1));
    memcpy(pszTypeName, pszInput, i);
    pszTypeName[i] = '\0';
    if (pszInput[i] == '\0')
        return nullptr;
    return pszInput + i + 1;
}

bool HFAType::CompleteDefn(HFADictionary *poDict)
{
    if (nFixedSize != 0)
        return true;
    if (bCompleting)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Recursion detected in HFAType::CompleteDefn()");
        return false;
    }
    bCompleting = true;

    int nTotal = 0;
    for (HFAField *poField : apoFields)
    {
        if (!poField->CompleteDefn(poDict))
        {
            bCompleting = false;
            return false;
        }
        if (poField->nFixedSize < 0 || nTotal == -1 ||
            poField->nFixedSize >= INT_MAX - nTotal)
            nTotal = -1;
        else
            nTotal += poField->nFixedSize;
    }
    nFixedSize = nTotal;
    bCompleting = false;
    return true;
}

void HFAType::Dump(FILE *fp)
{
    HFADumpPrintf(fp, "HFAType %s/%d bytes\n", pszTypeName ? pszTypeName : "",
            nFixedSize);
    for (HFAField *poField : apoFields)
        poField->Dump(fp);
    HFADumpPrintf(fp, "\n");
}

int HFAType::GetInstSize(const uint8_t *pabyData, int nDataSize,
                         std::set<HFAField *> &oVisited)
{
    if (nFixedSize >= 0)
        return nFixedSize;

    int nTotal = 0;
    for (size_t i = 0; i < apoFields.size() && nTotal < nDataSize; ++i)
    {
        const int nInstBytes = apoFields[i]->GetInstSize(
            pabyData + nTotal, nDataSize - nTotal, oVisited);
        if (nInstBytes <= 0 || nTotal > INT_MAX - nInstBytes)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid return value");
            return -1;
        }
        nTotal += nInstBytes;
    }
    return nTotal;
}

namespace
{

/* Walks the fields of poType over an instance up to the one named by the
 * nNameLen characters of pszName; returns it with its byte offset, or null
 * (bad sizes reported). */
HFAField *HFAWalkToField(HFAType *poType, const char *pszName,
                         size_t nNameLen, const uint8_t *pabyData,
                         int nDataSize, int &nByteOffset)
{
    nByteOffset = 0;
    for (HFAField *poField : poType->apoFields)
    {
        if (nByteOffset >= nDataSize)
            return nullptr;
        if (poField->pszFieldName != nullptr &&
            strlen(poField->pszFieldName) == nNameLen &&
            EQUALN(poField->pszFieldName, pszName, nNameLen))
            return poField;

        std::set<HFAField *> oVisited;
        const int nInstBytes = poField->GetInstSize(
            pabyData + nByteOffset, nDataSize - nByteOffset, oVisited);
        if (nInstBytes <= 0 || nByteOffset > INT_MAX - nInstBytes)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid return value");
            return nullptr;
        }
        nByteOffset += nInstBytes;
    }
    return nullptr;
}

}  // namespace

int HFAType::GetInstCount(const char *pszFieldPath, const uint8_t *pabyData,
                          uint32_t /* nDataOffset */, int nDataSize)
{
    size_t nNameLen;
    if (const char *pszBracket = strchr(pszFieldPath, '['))
        nNameLen = pszBracket - pszFieldPath;
    else if (const char *pszDot = strchr(pszFieldPath, '.'))
        nNameLen = pszDot - pszFieldPath;
    else
        nNameLen = strlen(pszFieldPath);

    int nByteOffset = 0;
    HFAField *poField = HFAWalkToField(this, pszFieldPath, nNameLen, pabyData,
                                       nDataSize, nByteOffset);
    if (poField == nullptr)
        return -1;

    /* "a.b" counts b inside the instance of the object field a. */
    const char *pszDot = strchr(pszFieldPath, '.');
    if (pszDot != nullptr && poField->chItemType == 'o' &&
        poField->poObjectType != nullptr)
    {
        const char *pszBracket = strchr(pszFieldPath, '[');
        const int nIndex =
            pszBracket != nullptr && pszBracket < pszDot ? atoi(pszBracket + 1)
                                                         : 0;
        const uint8_t *pabyInstance = nullptr;
        if (!poField->GetInstValue(nullptr, nIndex, pabyData + nByteOffset,
                                   0, nDataSize - nByteOffset, 'p',
                                   &pabyInstance) ||
            pabyInstance == nullptr)
            return -1;
        const int nInstOffset = static_cast<int>(pabyInstance - pabyData);
        return poField->poObjectType->GetInstCount(
            pszDot + 1, pabyInstance, 0, nDataSize - nInstOffset);
    }
    return poField->GetInstCount(pabyData + nByteOffset,
                                 nDataSize - nByteOffset);
}

bool HFAType::GetInstValue(const char *pszFieldPath, const uint8_t *pabyData,
                           uint32_t nDataOffset, int nDataSize,
                           char chReqType, void *pReqReturn,
                           int *pnRemaining)
{
    const char *pszFirstDot = strchr(pszFieldPath, '.');
    const char *pszFirstBracket = strchr(pszFieldPath, '[');
    size_t nNameLen;
    int nArrayIndex = 0;
    const char *pszRemainder = nullptr;
    if (pszFirstBracket != nullptr &&
        (pszFirstDot == nullptr || pszFirstBracket < pszFirstDot))
    {
        nNameLen = pszFirstBracket - pszFieldPath;
        nArrayIndex = atoi(pszFirstBracket + 1);
        pszRemainder = pszFirstDot ? pszFirstDot + 1 : nullptr;
    }
    else if (pszFirstDot != nullptr)
    {
        nNameLen = pszFirstDot - pszFieldPath;
        pszRemainder = pszFirstDot + 1;
    }
    else
    {
        nNameLen = strlen(pszFieldPath);
    }

    int nByteOffset = 0;
    HFAField *poField = HFAWalkToField(this, pszFieldPath, nNameLen, pabyData,
                                       nDataSize, nByteOffset);
    if (poField == nullptr)
        return false;
    return poField->GetInstValue(pszRemainder, nArrayIndex,
                                 pabyData + nByteOffset,
                                 nDataOffset + nByteOffset,
                                 nDataSize - nByteOffset, chReqType,
                                 pReqReturn, pnRemaining);
}

QOXErr HFAType::SetInstValue(const char *pszFieldPath, uint8_t *pabyData,
                             uint32_t nDataOffset, int nDataSize,
                             char chReqType, void *pValue)
{
    size_t nNameLen;
    int nArrayIndex = 0;
    const char *pszRemainder;
    const char *pszFirstBracket = strchr(pszFieldPath, '[');
    const char *pszFirstDot = strchr(pszFieldPath, '.');
    if (pszFirstBracket != nullptr)
    {
        nNameLen = pszFirstBracket - pszFieldPath;
        nArrayIndex = atoi(pszFirstBracket + 1);
        pszRemainder = pszFirstDot ? pszFirstDot + 1 : nullptr;
    }
    else if (pszFirstDot != nullptr)
    {
        nNameLen = pszFirstDot - pszFieldPath;
        pszRemainder = pszFirstDot + 1;
    }
    else
    {
        nNameLen = strlen(pszFieldPath);
        pszRemainder = pszFieldPath;
    }

    int nByteOffset = 0;
    HFAField *poField = HFAWalkToField(this, pszFieldPath, nNameLen, pabyData,
                                       nDataSize, nByteOffset);
    if (poField == nullptr)
        return QE_Failure;
    return poField->SetInstValue(pszRemainder, nArrayIndex,
                                 pabyData + nByteOffset,
                                 nDataOffset + nByteOffset,
                                 nDataSize - nByteOffset, chReqType, pValue);
}

void HFAType::DumpInstValue(FILE *fp, const uint8_t *pabyData,
                            uint32_t nDataOffset, int nDataSize,
                            const char *pszPrefix)
{
    for (HFAField *poField : apoFields)
    {
        if (nDataSize <= 0)
            break;
        poField->DumpInstValue(fp, pabyData, nDataOffset, nDataSize,
                               pszPrefix);
        std::set<HFAField *> oVisited;
        const int nInstBytes =
            poField->GetInstSize(pabyData, nDataSize, oVisited);
        if (nInstBytes <= 0 ||
            nDataOffset > UINT32_MAX - static_cast<uint32_t>(nInstBytes))
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid return value");
            return;
        }
        pabyData += nInstBytes;
        nDataOffset += nInstBytes;
        nDataSize -= nInstBytes;
    }
}
