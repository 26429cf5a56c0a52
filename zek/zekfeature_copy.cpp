/*
 * zekfeature_copy.cpp: operations on whole features: deep copy, copies
 * between schemas through a field map, equality, validation against the
 * definition's constraints, defaults, and the readable dump.
 */
#include "zekfeature_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_time.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{

bool RealsEqual(double dfA, double dfB)
{
    if (std::isnan(dfA))
        return std::isnan(dfB);
    return dfA == dfB;
}

bool IsDateType(ZEKFieldType eType)
{
    return eType == ZFTDate || eType == ZFTTime || eType == ZFTDateTime;
}

/* Reads "'year/month/day hour:minute:second'" the way scanf reads the
 * pattern "'%d/%d/%d %d:%d:%f'" (the second with "." whatever the locale);
 * true when all six numbers were read. */
bool ScanQuotedDateTime(const char *pszText, int anParts[5], float *pfSecond)
{
    const char *psz = pszText;
    if (*psz != '\'')
        return false;
    ++psz;
    const char achSeparators[] = {'/', '/', ' ', ':', ':'};
    for (int i = 0; i < 5; ++i)
    {
        while (isspace(static_cast<unsigned char>(*psz)))
            ++psz;
        char *pszEnd = nullptr;
        errno = 0;
        const long nVal = strtol(psz, &pszEnd, 10);
        if (pszEnd == psz)
            return false;
        anParts[i] = static_cast<int>(nVal);
        psz = pszEnd;
        if (achSeparators[i] == ' ')
        {
            while (isspace(static_cast<unsigned char>(*psz)))
                ++psz;
        }
        else
        {
            if (*psz != achSeparators[i])
                return false;
            ++psz;
        }
    }
    while (isspace(static_cast<unsigned char>(*psz)))
        ++psz;
    char *pszEnd = nullptr;
    const double dfSecond = QOXStrtod(psz, &pszEnd);
    if (pszEnd == psz)
        return false;
    *pfSecond = static_cast<float>(dfSecond);
    return true;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Deep copy                                                           */
/* ------------------------------------------------------------------------ */

bool ZEKFeature::CopySelfTo(ZEKFeature *poNew) const
{
    const int nFieldCount = poDefn->GetFieldCount();
    for (int i = 0; i < nFieldCount; ++i)
    {
        if (!poNew->SetFieldInternal(i, &pauFields[i]))
            return false;
    }

    if (poNew->papoGeometries != nullptr && papoGeometries != nullptr)
    {
        const int nGeomFieldCount = poDefn->GetGeomFieldCount();
        for (int i = 0; i < nGeomFieldCount; ++i)
        {
            if (papoGeometries[i] == nullptr)
                continue;
            ZEKGeometry *poClone = papoGeometries[i]->clone();
            if (poClone == nullptr)
                return false;
            delete poNew->papoGeometries[i];
            poNew->papoGeometries[i] = poClone;
        }
    }

    if (m_pszStyleString != nullptr)
    {
        char *pszCopy = VUQ_STRDUP_VERBOSE(m_pszStyleString);
        if (pszCopy == nullptr)
            return false;
        QOXFree(poNew->m_pszStyleString);
        poNew->m_pszStyleString = pszCopy;
    }

    poNew->SetFID(GetFID());

    if (m_pszNativeData != nullptr)
    {
        char *pszCopy = VUQ_STRDUP_VERBOSE(m_pszNativeData);
        if (pszCopy == nullptr)
            return false;
        QOXFree(poNew->m_pszNativeData);
        poNew->m_pszNativeData = pszCopy;
    }

    if (m_pszNativeMediaType != nullptr)
    {
        char *pszCopy = VUQ_STRDUP_VERBOSE(m_pszNativeMediaType);
        if (pszCopy == nullptr)
            return false;
        QOXFree(poNew->m_pszNativeMediaType);
        poNew->m_pszNativeMediaType = pszCopy;
    }

    return true;
}

ZEKFeature *ZEKFeature::Clone() const
{
    ZEKFeature *poNew = CreateFeature(poDefn);
    if (poNew == nullptr)
        return nullptr;
    if (!CopySelfTo(poNew))
    {
        DestroyFeature(poNew);
        return nullptr;
    }
    return poNew;
}

/* ------------------------------------------------------------------------ */
/*      Copies between schemas                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKFeature::SetFrom(const ZEKFeature *poSrcFeature, int bForgiving)
{
    const std::vector<int> anMap = poDefn->ComputeMapForSetFrom(
        poSrcFeature->GetDefnRef(), bForgiving != 0);
    if (anMap.empty())
    {
        if (poSrcFeature->GetFieldCount() != 0)
            return ZEKERR_FAILURE;
        const int nDummy = -1;
        return SetFrom(poSrcFeature, &nDummy, bForgiving);
    }
    return SetFrom(poSrcFeature, anMap.data(), bForgiving);
}

ZEKErrorCode ZEKFeature::SetFrom(const ZEKFeature *poSrcFeature,
                                 const int *panMap, int bForgiving)
{
    if (poSrcFeature == this)
        return ZEKERR_FAILURE;

    SetFID(-1);

    const int nGeomFieldCount = GetGeomFieldCount();
    if (nGeomFieldCount == 1)
    {
        const ZEKGeomFieldDefn *poGFieldDefn = GetGeomFieldDefnRef(0);
        int iSrc = poSrcFeature->GetGeomFieldIndex(poGFieldDefn->GetNameRef());
        /* Without a source field of the same name, the source's first
         * geometry is taken. */
        if (iSrc < 0)
            iSrc = 0;
        SetGeomField(0, poSrcFeature->GetGeomFieldRef(iSrc));
    }
    else
    {
        for (int i = 0; i < nGeomFieldCount; ++i)
        {
            const ZEKGeomFieldDefn *poGFieldDefn = GetGeomFieldDefnRef(i);
            const int iSrc =
                poSrcFeature->GetGeomFieldIndex(poGFieldDefn->GetNameRef());
            if (iSrc >= 0)
            {
                SetGeomField(i, poSrcFeature->GetGeomFieldRef(iSrc));
            }
            else if (papoGeometries != nullptr)
            {
                delete papoGeometries[i];
                papoGeometries[i] = nullptr;
            }
        }
    }

    SetStyleString(poSrcFeature->GetStyleString());
    SetNativeData(poSrcFeature->GetNativeData());
    SetNativeMediaType(poSrcFeature->GetNativeMediaType());

    return SetFieldsFrom(poSrcFeature, panMap, bForgiving);
}

ZEKErrorCode ZEKFeature::SetFieldsFrom(const ZEKFeature *poSrcFeature,
                                       const int *panMap, int bForgiving)
{
    const int nSrcFieldCount = poSrcFeature->GetFieldCount();
    const int nDstFieldCount = GetFieldCount();
    for (int iField = 0; iField < nSrcFieldCount; ++iField)
    {
        const int iDstField = panMap[iField];
        if (iDstField < 0)
            continue;
        if (iDstField >= nDstFieldCount)
            return ZEKERR_FAILURE;

        if (!poSrcFeature->IsFieldSetUnsafe(iField))
        {
            UnsetField(iDstField);
            continue;
        }
        if (poSrcFeature->IsFieldNullUnsafe(iField))
        {
            SetFieldNull(iDstField);
            continue;
        }

        const ZEKFieldDefn *poSrcFDefn =
            poSrcFeature->GetDefnRef()->GetFieldDefnUnsafe(iField);
        const ZEKFieldDefn *poDstFDefn = poDefn->GetFieldDefnUnsafe(iDstField);
        const ZEKFieldType eSrcType = poSrcFDefn->GetType();
        const ZEKFieldType eDstType = poDstFDefn->GetType();
        const ZEKField &sSrc = poSrcFeature->pauFields[iField];

        if (eSrcType == eDstType)
        {
            if (eSrcType == ZFTInteger)
            {
                FreeFieldValue(iDstField, eDstType);
                pauFields[iDstField].Integer = sSrc.Integer;
                pauFields[iDstField].Set.nMarker2 = 0;
                pauFields[iDstField].Set.nMarker3 = 0;
                continue;
            }
            if (eSrcType == ZFTReal || eSrcType == ZFTInteger64)
            {
                pauFields[iDstField].Integer64 = sSrc.Integer64;
                pauFields[iDstField].Set.nMarker3 = 0;
                continue;
            }
            if (eSrcType == ZFTString)
            {
                char *pszNew = nullptr;
                if (sSrc.String != nullptr)
                {
                    pszNew = VUQ_STRDUP_VERBOSE(sSrc.String);
                    if (pszNew == nullptr)
                    {
                        UnsetField(iDstField);
                        continue;
                    }
                }
                FreeFieldValue(iDstField, eDstType);
                pauFields[iDstField].String = pszNew;
                continue;
            }
        }

        switch (eSrcType)
        {
            case ZFTInteger:
                SetField(iDstField, sSrc.Integer);
                break;

            case ZFTInteger64:
                SetField(iDstField, sSrc.Integer64);
                break;

            case ZFTReal:
                SetField(iDstField, sSrc.Real);
                break;

            case ZFTString:
                SetField(iDstField, sSrc.String);
                break;

            case ZFTIntegerList:
            case ZFTInteger64List:
            case ZFTRealList:
            {
                if (eDstType == ZFTString)
                {
                    SetField(iDstField,
                             poSrcFeature->GetFieldAsString(iField));
                }
                else if (eSrcType == ZFTIntegerList)
                {
                    SetField(iDstField, sSrc.IntegerList.nCount,
                             static_cast<const int *>(sSrc.IntegerList.paList));
                }
                else if (eSrcType == ZFTInteger64List)
                {
                    SetField(iDstField, sSrc.Integer64List.nCount,
                             static_cast<const int64_t *>(
                                 sSrc.Integer64List.paList));
                }
                else
                {
                    SetField(iDstField, sSrc.RealList.nCount,
                             static_cast<const double *>(sSrc.RealList.paList));
                }
                break;
            }

            case ZFTDate:
            case ZFTTime:
            case ZFTDateTime:
            {
                if (IsDateType(eDstType))
                {
                    SetField(iDstField, &sSrc);
                }
                else if (eDstType == ZFTString || eDstType == ZFTStringList)
                {
                    SetField(iDstField,
                             poSrcFeature->GetFieldAsString(iField));
                }
                else if (!bForgiving)
                {
                    return ZEKERR_FAILURE;
                }
                break;
            }

            default:
            {
                if (eSrcType == eDstType)
                {
                    SetField(iDstField, &sSrc);
                }
                else if (eDstType == ZFTString || eDstType == ZFTStringList)
                {
                    SetField(iDstField,
                             poSrcFeature->GetFieldAsString(iField));
                }
                else if (!bForgiving)
                {
                    return ZEKERR_FAILURE;
                }
                break;
            }
        }
    }
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Equality                                                            */
/* ------------------------------------------------------------------------ */

int ZEKFeature::Equal(const ZEKFeature *poFeature) const
{
    if (poFeature == this)
        return TRUE;
    if (GetFID() != poFeature->GetFID())
        return FALSE;
    if (GetDefnRef() != poFeature->GetDefnRef())
        return FALSE;

    const int nFields = poDefn->GetFieldCount();
    for (int i = 0; i < nFields; ++i)
    {
        if (IsFieldSet(i) != poFeature->IsFieldSet(i))
            return FALSE;
        if (IsFieldNull(i) != poFeature->IsFieldNull(i))
            return FALSE;
        if (!IsFieldSetAndNotNullUnsafe(i))
            continue;

        const ZEKField &sA = pauFields[i];
        const ZEKField &sB = poFeature->pauFields[i];
        switch (poDefn->GetFieldDefnUnsafe(i)->GetType())
        {
            case ZFTInteger:
                if (sA.Integer != sB.Integer)
                    return FALSE;
                break;

            case ZFTInteger64:
                if (sA.Integer64 != sB.Integer64)
                    return FALSE;
                break;

            case ZFTReal:
                if (!RealsEqual(sA.Real, sB.Real))
                    return FALSE;
                break;

            case ZFTString:
            {
                const char *pszA = sA.String != nullptr ? sA.String : "";
                const char *pszB = sB.String != nullptr ? sB.String : "";
                if (strcmp(pszA, pszB) != 0)
                    return FALSE;
                break;
            }

            case ZFTIntegerList:
                if (sA.IntegerList.nCount != sB.IntegerList.nCount)
                    return FALSE;
                for (int j = 0; j < sA.IntegerList.nCount; ++j)
                {
                    if (sA.IntegerList.paList[j] != sB.IntegerList.paList[j])
                        return FALSE;
                }
                break;

            case ZFTInteger64List:
                if (sA.Integer64List.nCount != sB.Integer64List.nCount)
                    return FALSE;
                for (int j = 0; j < sA.Integer64List.nCount; ++j)
                {
                    if (sA.Integer64List.paList[j] !=
                        sB.Integer64List.paList[j])
                        return FALSE;
                }
                break;

            case ZFTRealList:
                if (sA.RealList.nCount != sB.RealList.nCount)
                    return FALSE;
                for (int j = 0; j < sA.RealList.nCount; ++j)
                {
                    if (!RealsEqual(sA.RealList.paList[j],
                                    sB.RealList.paList[j]))
                        return FALSE;
                }
                break;

            case ZFTStringList:
            {
                if (sA.StringList.nCount != sB.StringList.nCount)
                    return FALSE;
                for (int j = 0; j < sA.StringList.nCount; ++j)
                {
                    if (strcmp(sA.StringList.paList[j],
                               sB.StringList.paList[j]) != 0)
                        return FALSE;
                }
                break;
            }

            case ZFTBinary:
                if (sA.Binary.nCount != sB.Binary.nCount)
                    return FALSE;
                if (sA.Binary.nCount > 0 &&
                    memcmp(sA.Binary.paData, sB.Binary.paData,
                           static_cast<size_t>(sA.Binary.nCount)) != 0)
                    return FALSE;
                break;

            case ZFTDate:
            case ZFTTime:
            case ZFTDateTime:
                if (sA.Date.Year != sB.Date.Year ||
                    sA.Date.Month != sB.Date.Month ||
                    sA.Date.Day != sB.Date.Day ||
                    sA.Date.Hour != sB.Date.Hour ||
                    sA.Date.Minute != sB.Date.Minute ||
                    sA.Date.Second != sB.Date.Second ||
                    sA.Date.TZFlag != sB.Date.TZFlag)
                    return FALSE;
                break;

            default:
            {
                const std::string osA(GetFieldAsString(i));
                if (osA != poFeature->GetFieldAsString(i))
                    return FALSE;
                break;
            }
        }
    }

    const int nGeomFieldCount = GetGeomFieldCount();
    for (int i = 0; i < nGeomFieldCount; ++i)
    {
        const ZEKGeometry *poThisGeom = GetGeomFieldRef(i);
        const ZEKGeometry *poOtherGeom = poFeature->GetGeomFieldRef(i);
        if (poThisGeom == nullptr && poOtherGeom == nullptr)
            continue;
        if (poThisGeom == nullptr || poOtherGeom == nullptr)
            return FALSE;
        if (!poThisGeom->Equals(poOtherGeom))
            return FALSE;
    }

    return TRUE;
}

/* ------------------------------------------------------------------------ */
/*      Validation                                                          */
/* ------------------------------------------------------------------------ */

int ZEKFeature::Validate(int nValidateFlags, int bEmitError) const
{
    bool bRet = true;

    const int nGeomFieldCount = poDefn->GetGeomFieldCount();
    for (int i = 0; i < nGeomFieldCount; ++i)
    {
        const ZEKGeomFieldDefn *poGFldDefn = poDefn->GetGeomFieldDefn(i);
        const ZEKGeometry *poGeom = GetGeomFieldRef(i);

        if ((nValidateFlags & ZEK_F_VAL_NULL) && !poGFldDefn->IsNullable() &&
            poGeom == nullptr)
        {
            bRet = false;
            if (bEmitError)
                QOXError(QE_Failure, QOXE_Generic,
                         "Geometry field %s has a NULL content which is not "
                         "allowed",
                         poGFldDefn->GetNameRef());
        }

        if ((nValidateFlags & ZEK_F_VAL_GEOM_TYPE) &&
            poGFldDefn->GetType() != wkbUnknown && poGeom != nullptr)
        {
            const ZEKwkbGeometryType eType = poGFldDefn->GetType();
            const ZEKwkbGeometryType eGeomType = poGeom->getGeometryType();
            bool bMismatch;
            if (nValidateFlags & ZEK_F_VAL_ALLOW_DIFFERENT_GEOM_DIM)
            {
                const ZEKwkbGeometryType eFlatType = ZEK_GT_Flatten(eType);
                bMismatch = eFlatType != wkbUnknown &&
                            eFlatType != ZEK_GT_Flatten(eGeomType);
            }
            else if (eType == ZEK_GT_SetZ(wkbUnknown))
            {
                bMismatch = !ZEK_GT_HasZ(eGeomType);
            }
            else
            {
                bMismatch = eType != eGeomType;
            }
            if (bMismatch)
            {
                bRet = false;
                if (bEmitError)
                {
                    /* Both names may come from one rotating buffer: keep a
                     * copy of the first. */
                    const std::string osGeomTypeName(
                        ZEKGeometryTypeToName(eGeomType));
                    QOXError(QE_Failure, QOXE_Generic,
                             "Geometry field %s has a %s geometry whereas %s "
                             "is expected",
                             poGFldDefn->GetNameRef(), osGeomTypeName.c_str(),
                             ZEKGeometryTypeToName(eType));
                }
            }
        }
    }

    const int nFieldCount = poDefn->GetFieldCount();
    for (int i = 0; i < nFieldCount; ++i)
    {
        const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(i);

        if ((nValidateFlags & ZEK_F_VAL_NULL) && !poFDefn->IsNullable() &&
            !IsFieldSetUnsafe(i) &&
            (!(nValidateFlags & ZEK_F_VAL_ALLOW_NULL_WHEN_DEFAULT) ||
             poFDefn->GetDefault() == nullptr))
        {
            bRet = false;
            if (bEmitError)
                QOXError(QE_Failure, QOXE_Generic,
                         "Field %s has a NULL content which is not allowed",
                         poFDefn->GetNameRef());
        }

        if ((nValidateFlags & ZEK_F_VAL_WIDTH) && poFDefn->GetWidth() > 0 &&
            poFDefn->GetType() == ZFTString && IsFieldSetAndNotNullUnsafe(i))
        {
            const char *pszText = pauFields[i].String;
            if (pszText != nullptr && QOXIsUTF8(pszText, -1) &&
                QOXStrlenUTF8(pszText) > poFDefn->GetWidth())
            {
                bRet = false;
                if (bEmitError)
                    QOXError(QE_Failure, QOXE_Generic,
                             "Field %s has a %d UTF-8 characters whereas a "
                             "maximum of %d is allowed",
                             poFDefn->GetNameRef(), QOXStrlenUTF8(pszText),
                             poFDefn->GetWidth());
            }
        }
    }

    return bRet;
}

/* ------------------------------------------------------------------------ */
/*      Defaults                                                            */
/* ------------------------------------------------------------------------ */

void ZEKFeature::FillUnsetWithDefault(int bNotNullableOnly,
                                      char ** /* papszOptions */)
{
    const int nFieldCount = poDefn->GetFieldCount();
    for (int i = 0; i < nFieldCount; ++i)
    {
        if (IsFieldSetUnsafe(i))
            continue;
        const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(i);
        if (bNotNullableOnly && poFDefn->IsNullable())
            continue;
        const char *pszDefault = poFDefn->GetDefault();
        if (pszDefault == nullptr)
            continue;

        const ZEKFieldType eType = poFDefn->GetType();
        if (IsDateType(eType))
        {
            if (STARTS_WITH_CI(pszDefault, "CURRENT"))
            {
                struct tm brokendown;
                QOXUnixTimeToYMDHMS(static_cast<int64_t>(time(nullptr)),
                                    &brokendown);
                SetField(i, brokendown.tm_year + 1900, brokendown.tm_mon + 1,
                         brokendown.tm_mday, brokendown.tm_hour,
                         brokendown.tm_min,
                         static_cast<float>(brokendown.tm_sec),
                         ZEK_TZFLAG_UTC);
            }
            else
            {
                int anParts[5] = {0, 0, 0, 0, 0};
                float fSecond = 0.0f;
                if (ScanQuotedDateTime(pszDefault, anParts, &fSecond))
                {
                    SetField(i, anParts[0], anParts[1], anParts[2], anParts[3],
                             anParts[4], fSecond, ZEK_TZFLAG_UTC);
                }
            }
        }
        else if (eType == ZFTString && strlen(pszDefault) >= 2 &&
                 pszDefault[0] == '\'' &&
                 pszDefault[strlen(pszDefault) - 1] == '\'')
        {
            const std::string osInner(pszDefault + 1, strlen(pszDefault) - 2);
            char *pszUnescaped =
                QOXUnescapeString(osInner.c_str(), nullptr, QOXES_SQL_LITERAL);
            SetField(i, static_cast<const char *>(pszUnescaped));
            QOXFree(pszUnescaped);
        }
        else
        {
            SetField(i, pszDefault);
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Readable dump                                                       */
/* ------------------------------------------------------------------------ */

void ZEKFeature::DumpReadable(FILE *fpOut, QSLConstList papszOptions) const
{
    if (fpOut == nullptr)
        fpOut = stdout;

    fprintf(fpOut, "ZEKFeature(%s):%lld\n", poDefn->GetName(),
            static_cast<long long>(GetFID()));

    const char *pszDisplayFields =
        QSLFetchNameValue(papszOptions, "DISPLAY_FIELDS");
    if (pszDisplayFields == nullptr || QOXTestBool(pszDisplayFields))
    {
        const int nFieldCount = GetFieldCount();
        for (int iField = 0; iField < nFieldCount; ++iField)
        {
            if (!IsFieldSet(iField))
                continue;
            const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);

            const char *pszType =
                poFDefn->GetSubType() != ZFSTNone
                    ? QOXSPrintf(
                          "%s(%s)",
                          ZEKFieldDefn::GetFieldTypeName(poFDefn->GetType()),
                          ZEKFieldDefn::GetFieldSubTypeName(
                              poFDefn->GetSubType()))
                    : ZEKFieldDefn::GetFieldTypeName(poFDefn->GetType());

            fprintf(fpOut, "  %s (%s) = ", poFDefn->GetNameRef(), pszType);
            if (IsFieldNull(iField))
                fprintf(fpOut, "(null)\n");
            else
                fprintf(fpOut, "%s\n", GetFieldAsString(iField));
        }
    }

    const char *pszStyle = GetStyleString();
    const char *pszDisplayStyle =
        QSLFetchNameValue(papszOptions, "DISPLAY_STYLE");
    if (pszStyle != nullptr &&
        (pszDisplayStyle == nullptr || QOXTestBool(pszDisplayStyle)))
    {
        fprintf(fpOut, "  Style = %s\n", pszStyle);
    }

    const int nGeomFieldCount = GetGeomFieldCount();
    const char *pszDisplayGeometry =
        QSLFetchNameValue(papszOptions, "DISPLAY_GEOMETRY");
    if (nGeomFieldCount > 0 &&
        (pszDisplayGeometry == nullptr || !EQUAL(pszDisplayGeometry, "NO")))
    {
        for (int iField = 0; iField < nGeomFieldCount; ++iField)
        {
            const ZEKGeometry *poGeom = GetGeomFieldRef(iField);
            if (poGeom == nullptr)
                continue;
            const ZEKGeomFieldDefn *poGFldDefn =
                poDefn->GetGeomFieldDefn(iField);
            fprintf(fpOut, "  ");
            if (poGFldDefn->GetNameRef()[0] != '\0' && nGeomFieldCount > 1)
                fprintf(fpOut, "%s = ", poGFldDefn->GetNameRef());
            poGeom->dumpReadable(fpOut, "", papszOptions);
        }
    }

    fprintf(fpOut, "\n");
}
