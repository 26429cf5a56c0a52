/*
 * mitab_feature_dat.cpp: the attribute values of a feature moved between
 * its fields and its record of a ".dat" file.
 */
#include "mitab.h"
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cmath>
#include <string>

namespace
{
/* Milliseconds of a seconds value as the field model keeps them. */
int MillisOf(float fSec)
{
    const double d = static_cast<double>(fSec);
    if (std::isnan(d) || d <= 0.0)
        return 0;
    const int nMS = static_cast<int>((d - std::floor(d)) * 1000.0 + 0.5);
    return nMS >= 999 ? 999 : nMS;
}
}  // namespace

int TABFeature::ReadRecordFromDATFile(TABDATFile *poDATFile)
{
    const int numFields = poDATFile->GetFieldCount();
    const std::string &osEncoding = poDATFile->GetEncoding();
    const int nDefnFields = GetFieldCount();
    for (int i = 0; i < numFields; i++)
    {
        const int nWidth = poDATFile->GetFieldWidth(i);
        // Values of fields beyond the definition (the placeholder field of
        // a table without attribute fields) are read and dropped.
        const bool bKeep = i < nDefnFields;
        switch (poDATFile->GetNativeFieldType(i))
        {
            case TABFChar:
            {
                const char *pszValue = poDATFile->ReadCharValue(nWidth);
                if (!bKeep)
                    break;
                if (!osEncoding.empty())
                {
                    char *pszUtf8 =
                        QOXRecode(pszValue, osEncoding.c_str(), QOX_ENC_UTF8);
                    SetField(i, pszUtf8);
                    VUQFree(pszUtf8);
                }
                else
                {
                    SetField(i, pszValue);
                }
                break;
            }
            case TABFInteger:
            {
                const int nValue = poDATFile->ReadIntegerValue(nWidth);
                if (bKeep)
                    SetField(i, nValue);
                break;
            }
            case TABFSmallInt:
            {
                const int nValue = poDATFile->ReadSmallIntValue(nWidth);
                if (bKeep)
                    SetField(i, nValue);
                break;
            }
            case TABFDecimal:
            {
                const double dValue = poDATFile->ReadDecimalValue(nWidth);
                if (bKeep)
                    SetField(i, dValue);
                break;
            }
            case TABFFloat:
            {
                const double dValue = poDATFile->ReadFloatValue(nWidth);
                if (bKeep)
                    SetField(i, dValue);
                break;
            }
            case TABFLogical:
            {
                const char *pszValue = poDATFile->ReadLogicalValue(nWidth);
                if (bKeep)
                    SetField(i, pszValue);
                break;
            }
            case TABFDate:
            {
                int nY = 0, nM = 0, nD = 0;
                if (poDATFile->ReadDateValue(nWidth, &nY, &nM, &nD) == 0 &&
                    bKeep)
                    SetField(i, nY, nM, nD, 0, 0, 0.0f, 0);
                break;
            }
            case TABFTime:
            {
                int nH = 0, nMi = 0, nS = 0, nMS = 0;
                if (poDATFile->ReadTimeValue(nWidth, &nH, &nMi, &nS, &nMS) ==
                        0 &&
                    bKeep)
                    SetField(i, 0, 0, 0, nH, nMi,
                             static_cast<float>(nS + nMS / 1000.0), 0);
                break;
            }
            case TABFDateTime:
            {
                int nY = 0, nM = 0, nD = 0, nH = 0, nMi = 0, nS = 0, nMS = 0;
                if (poDATFile->ReadDateTimeValue(nWidth, &nY, &nM, &nD, &nH,
                                                 &nMi, &nS, &nMS) == 0 &&
                    bKeep)
                    SetField(i, nY, nM, nD, nH, nMi,
                             static_cast<float>(nS + nMS / 1000.0), 0);
                break;
            }
            default:
                QOXError(QE_Failure, QOXE_AssertFailed,
                         "Unsupported field type!");
                break;
        }
    }
    return 0;
}

int TABFeature::WriteRecordToDATFile(TABDATFile *poDATFile,
                                     TABINDFile *poINDFile, int *panIndexNo)
{
    poDATFile->MarkRecordActive();
    const int numFields = poDATFile->GetFieldCount();
    const std::string &osEncoding = poDATFile->GetEncoding();
    const int nDefnFields = GetDefnRef()->GetFieldCount();
    for (int i = 0; i < numFields; i++)
    {
        int nStatus = 0;
        if (i >= nDefnFields)
        {
            nStatus = poDATFile->WriteIntegerValue(
                static_cast<int32_t>(GetFID()), nullptr, 0);
            if (nStatus != 0)
                return nStatus;
            continue;
        }
        const int nIndexNo = panIndexNo != nullptr ? panIndexNo[i] : 0;
        TABINDFile *poIND = nIndexNo > 0 ? poINDFile : nullptr;
        const bool bSet = IsFieldSetAndNotNull(i) != 0;
        switch (poDATFile->GetNativeFieldType(i))
        {
            case TABFChar:
            {
                std::string osValue = GetFieldAsString(i);
                if (!osEncoding.empty())
                {
                    char *pszRecoded = QOXRecode(
                        osValue.c_str(), QOX_ENC_UTF8, osEncoding.c_str());
                    if (pszRecoded != nullptr)
                    {
                        osValue = pszRecoded;
                        VUQFree(pszRecoded);
                    }
                }
                nStatus = poDATFile->WriteCharValue(
                    osValue.c_str(), poDATFile->GetFieldWidth(i), poIND,
                    nIndexNo);
                break;
            }
            case TABFInteger:
                nStatus = poDATFile->WriteIntegerValue(GetFieldAsInteger(i),
                                                       poIND, nIndexNo);
                break;
            case TABFSmallInt:
                nStatus = poDATFile->WriteSmallIntValue(
                    static_cast<int16_t>(GetFieldAsInteger(i)), poIND,
                    nIndexNo);
                break;
            case TABFDecimal:
                nStatus = poDATFile->WriteDecimalValue(
                    GetFieldAsDouble(i), poDATFile->GetFieldWidth(i),
                    poDATFile->GetFieldPrecision(i), poIND, nIndexNo);
                break;
            case TABFFloat:
                nStatus = poDATFile->WriteFloatValue(GetFieldAsDouble(i),
                                                     poIND, nIndexNo);
                break;
            case TABFDate:
            {
                int nY = 0, nM = 0, nD = 0, nH = 0, nMi = 0, nTZ = 0;
                float fS = 0;
                if (bSet)
                    GetFieldAsDateTime(i, &nY, &nM, &nD, &nH, &nMi, &fS, &nTZ);
                nStatus =
                    poDATFile->WriteDateValue(nY, nM, nD, poIND, nIndexNo);
                break;
            }
            case TABFLogical:
                nStatus = poDATFile->WriteLogicalValue(GetFieldAsString(i),
                                                       poIND, nIndexNo);
                break;
            case TABFTime:
            {
                int nY = 0, nM = 0, nD = 0, nH = -1, nMi = -1, nTZ = 0;
                float fS = -1;
                int nS = -1, nMS = 0;
                if (bSet)
                {
                    GetFieldAsDateTime(i, &nY, &nM, &nD, &nH, &nMi, &fS, &nTZ);
                    nS = static_cast<int>(fS);
                    nMS = MillisOf(fS);
                }
                nStatus = poDATFile->WriteTimeValue(nH, nMi, nS, nMS, poIND,
                                                    nIndexNo);
                break;
            }
            case TABFDateTime:
            {
                int nY = 0, nM = 0, nD = 0, nH = 0, nMi = 0, nTZ = 0;
                float fS = 0;
                int nS = 0, nMS = 0;
                if (bSet)
                {
                    GetFieldAsDateTime(i, &nY, &nM, &nD, &nH, &nMi, &fS, &nTZ);
                    nS = static_cast<int>(fS);
                    nMS = MillisOf(fS);
                }
                nStatus = poDATFile->WriteDateTimeValue(
                    nY, nM, nD, nH, nMi, nS, nMS, poIND, nIndexNo);
                break;
            }
            default:
                QOXError(QE_Failure, QOXE_AssertFailed,
                         "Unsupported field type!");
                break;
        }
        if (nStatus != 0)
            return nStatus;
    }
    if (poDATFile->CommitRecord() != 0)
        return -1;
    return 0;
}
