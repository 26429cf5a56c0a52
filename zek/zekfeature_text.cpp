/*
 * zekfeature_text.cpp: field value conversions: the converting getters and
 * setters of ZEKFeature, the text forms of every type and the parsing of
 * text into numbers, dates and lists.
 *
 * Every number is written and read with "." as the decimal point whatever
 * the process locale.
 */
#include "zekfeature_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_json.h"
#include "qox_string.h"
#include "zek_p.h"

#include <json-c/json.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{

/* ------------------------------------------------------------------------ */
/*      Numeric conversions                                                 */
/* ------------------------------------------------------------------------ */

/* Truncation toward zero; anything that does not fit, NaN included, gives
 * the most negative value. */
int RealToInt32OrMin(double dfValue)
{
    if (!(dfValue > -2147483649.0 && dfValue < 2147483648.0))
        return INT_MIN;
    return static_cast<int>(dfValue);
}

int64_t RealToInt64OrMin(double dfValue)
{
    if (!(dfValue >= -9223372036854775808.0 && dfValue < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(dfValue);
}

/* Saturation at the 32-bit limits (NaN gives the most negative value). */
int RealToInt32Clamped(double dfValue)
{
    if (std::isnan(dfValue) || dfValue < -2147483648.0)
        return INT_MIN;
    if (dfValue > 2147483647.0)
        return INT_MAX;
    return static_cast<int>(dfValue);
}

int Int64ToInt32Clamped(int64_t nValue, bool *pbClamped)
{
    *pbClamped = nValue > INT_MAX || nValue < INT_MIN;
    if (nValue > INT_MAX)
        return INT_MAX;
    if (nValue < INT_MIN)
        return INT_MIN;
    return static_cast<int>(nValue);
}

/* Leading base-10 integer in the manner of the C library (blanks, sign,
 * digits), saturated to 32 bits; the flag says whether it had to be. */
int ParseInt32(const char *pszText, bool *pbRangeError, char **ppszEnd)
{
    errno = 0;
    char *pszEnd = nullptr;
    long long nVal = strtoll(pszText, &pszEnd, 10);
    bool bRangeError = errno == ERANGE;
    if (nVal > INT_MAX)
    {
        nVal = INT_MAX;
        bRangeError = true;
    }
    else if (nVal < INT_MIN)
    {
        nVal = INT_MIN;
        bRangeError = true;
    }
    if (pbRangeError)
        *pbRangeError = bRangeError;
    if (ppszEnd)
        *ppszEnd = pszEnd;
    return static_cast<int>(nVal);
}

void WarnIntegerOverflowOnSet()
{
    QOXError(QE_Warning, QOXE_Generic,
             "Integer overflow occurred when trying to set 32bit field.");
}

int Int64ToInt32ForGet(int64_t nValue)
{
    bool bClamped = false;
    const int nRet = Int64ToInt32Clamped(nValue, &bClamped);
    if (bClamped)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Integer overflow occurred when trying to return 64bit "
                 "integer. Use GetFieldAsInteger64() instead");
    }
    return nRet;
}

double GeometryArea(const ZEKGeometry *poGeom)
{
    return ZEKFeatureGeometryArea(poGeom);
}

/* ------------------------------------------------------------------------ */
/*      Text helpers                                                        */
/* ------------------------------------------------------------------------ */

/* The JSON array of the text, or null; the caller releases it with
 * json_object_put. Text that is not JSON is simply not a list: no report,
 * and the caller's last error stays as it was. */
json_object *ParseJSONArray(const char *pszText)
{
    json_object *poObj = nullptr;
    if (!ZEKJSonParse(pszText, &poObj, false))
        return nullptr;
    if (poObj != nullptr && json_object_get_type(poObj) != json_type_array)
    {
        json_object_put(poObj);
        return nullptr;
    }
    return poObj;
}

bool StartsAndEndsWith(const char *pszText, char chFirst, char chLast)
{
    const size_t nLen = strlen(pszText);
    return nLen > 0 && pszText[0] == chFirst && pszText[nLen - 1] == chLast;
}

/* Items of the counted form "(n:a,b,...)": the tokens after the count when
 * their number matches it; false otherwise. */
bool SplitCountedList(const char *pszText, QOXStringList &aosItems,
                      int *pnCount)
{
    char **papszTokens = QSLTokenizeString2(pszText, ",:()", 0);
    const int nTokens = QSLCount(papszTokens);
    if (nTokens == 0)
    {
        QSLDestroy(papszTokens);
        return false;
    }
    const int nCount = atoi(papszTokens[0]);
    if (nCount != nTokens - 1)
    {
        QSLDestroy(papszTokens);
        return false;
    }
    for (int i = 1; i < nTokens; ++i)
        aosItems.AddString(papszTokens[i]);
    QSLDestroy(papszTokens);
    *pnCount = nCount;
    return true;
}

void AppendTimeZone(char *pszBuffer, size_t nBufferSize, int nTZFlag)
{
    if (nTZFlag <= 1)
        return;
    const int nOffset = (nTZFlag - 100) * 15;
    int nHours = nOffset / 60;
    const int nMinutes = std::abs(nOffset - nHours * 60);
    const char chSign = nOffset < 0 ? '-' : '+';
    nHours = std::abs(nHours);
    const size_t nLen = strlen(pszBuffer);
    if (nMinutes == 0)
        QOXsnprintf(pszBuffer + nLen, nBufferSize - nLen, "%c%02d", chSign,
                    nHours);
    else
        QOXsnprintf(pszBuffer + nLen, nBufferSize - nLen, "%c%02d%02d", chSign,
                    nHours, nMinutes);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Shared helpers                                                      */
/* ------------------------------------------------------------------------ */

int ZEKSecondsToMilliseconds(float fSecond)
{
    if (std::isnan(fSecond) || fSecond <= 0.0f)
        return 0;
    if (fSecond >= 999.0f)
        return 999;
    const double dfSecond = fSecond;
    return static_cast<int>((dfSecond - static_cast<int>(dfSecond)) * 1000.0 +
                            0.5);
}

void ZEKFeatureFormatDateTimeBuffer(char *pszBuffer, size_t nBufferSize,
                                    int nYear, int nMonth, int nDay,
                                    int nHour, int nMinute, float fSecond,
                                    int nTZFlag)
{
    if (ZEKSecondsToMilliseconds(fSecond) != 0)
    {
        QOXsnprintf(pszBuffer, nBufferSize, "%04d/%02d/%02d %02d:%02d:%06.3f",
                    nYear, nMonth, nDay, nHour, nMinute,
                    static_cast<double>(fSecond));
    }
    else
    {
        if (std::isnan(fSecond) || fSecond < 0.0f || fSecond > 62.0f)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "ZEKFeatureFormatDateTimeBuffer: fSecond is invalid.  "
                     "Forcing '%f' to 0.0.",
                     static_cast<double>(fSecond));
            fSecond = 0.0f;
        }
        QOXsnprintf(pszBuffer, nBufferSize, "%04d/%02d/%02d %02d:%02d:%02d",
                    nYear, nMonth, nDay, nHour, nMinute,
                    static_cast<int>(fSecond));
    }
    AppendTimeZone(pszBuffer, nBufferSize, nTZFlag);
}

int ZEKFeatureCheckSubType(const ZEKFieldDefn *poFDefn, int nValue)
{
    const ZEKFieldSubType eSubType = poFDefn->GetSubType();
    if (eSubType == ZFSTBoolean && nValue != 0 && nValue != 1)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Only 0 or 1 should be passed for a ZFSTBoolean subtype. "
                 "Considering this non-zero value as 1.");
        return 1;
    }
    if (eSubType == ZFSTInt16)
    {
        if (nValue < -32768)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Out-of-range value for a ZFSTInt16 subtype. "
                     "Considering this value as -32768.");
            return -32768;
        }
        if (nValue > 32767)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Out-of-range value for a ZFSTInt16 subtype. "
                     "Considering this value as 32767.");
            return 32767;
        }
    }
    return nValue;
}

/* ------------------------------------------------------------------------ */
/*      Temporary text                                                      */
/* ------------------------------------------------------------------------ */

const char *ZEKFeature::SetTempText(char *pszOwnedText) const
{
    QOXFree(m_pszTmpFieldValue);
    m_pszTmpFieldValue = pszOwnedText;
    return pszOwnedText != nullptr ? pszOwnedText : "";
}

const char *ZEKFeature::SetTempText(const char *pszText) const
{
    return SetTempText(VUQStrdup(pszText));
}

/* ------------------------------------------------------------------------ */
/*      Numeric getters                                                     */
/* ------------------------------------------------------------------------ */

int ZEKFeature::GetFieldAsInteger(int iField) const
{
    const int iSpecialField = iField - poDefn->GetFieldCount();
    if (iSpecialField >= 0)
    {
        switch (iSpecialField)
        {
            case ZEK_SPF_FID:
                return Int64ToInt32ForGet(nFID);
            case ZEK_SPF_GEOM_AREA:
            {
                const ZEKGeometry *poGeom = GetGeometryRef();
                if (poDefn->GetGeomFieldCount() == 0 || poGeom == nullptr)
                    return 0;
                return RealToInt32OrMin(GeometryArea(poGeom));
            }
            default:
                return 0;
        }
    }

    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr || !IsFieldSetAndNotNullUnsafe(iField))
        return 0;

    const ZEKField &sField = pauFields[iField];
    switch (poFDefn->GetType())
    {
        case ZFTInteger:
            return sField.Integer;
        case ZFTInteger64:
            return Int64ToInt32ForGet(sField.Integer64);
        case ZFTReal:
            return RealToInt32OrMin(sField.Real);
        case ZFTString:
            if (sField.String == nullptr)
                return 0;
            return ParseInt32(sField.String, nullptr, nullptr);
        default:
            return 0;
    }
}

int64_t ZEKFeature::GetFieldAsInteger64(int iField) const
{
    const int iSpecialField = iField - poDefn->GetFieldCount();
    if (iSpecialField >= 0)
    {
        switch (iSpecialField)
        {
            case ZEK_SPF_FID:
                return nFID;
            case ZEK_SPF_GEOM_AREA:
            {
                const ZEKGeometry *poGeom = GetGeometryRef();
                if (poDefn->GetGeomFieldCount() == 0 || poGeom == nullptr)
                    return 0;
                return RealToInt32OrMin(GeometryArea(poGeom));
            }
            default:
                return 0;
        }
    }

    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr || !IsFieldSetAndNotNullUnsafe(iField))
        return 0;

    const ZEKField &sField = pauFields[iField];
    switch (poFDefn->GetType())
    {
        case ZFTInteger:
            return sField.Integer;
        case ZFTInteger64:
            return sField.Integer64;
        case ZFTReal:
            return RealToInt64OrMin(sField.Real);
        case ZFTString:
            if (sField.String == nullptr)
                return 0;
            return QOXAtoVIntBigEx(sField.String, TRUE, nullptr);
        default:
            return 0;
    }
}

double ZEKFeature::GetFieldAsDouble(int iField) const
{
    const int iSpecialField = iField - poDefn->GetFieldCount();
    if (iSpecialField >= 0)
    {
        switch (iSpecialField)
        {
            case ZEK_SPF_FID:
                return static_cast<double>(nFID);
            case ZEK_SPF_GEOM_AREA:
            {
                const ZEKGeometry *poGeom = GetGeometryRef();
                if (poDefn->GetGeomFieldCount() == 0 || poGeom == nullptr)
                    return 0.0;
                return GeometryArea(poGeom);
            }
            default:
                return 0.0;
        }
    }

    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr || !IsFieldSetAndNotNullUnsafe(iField))
        return 0.0;

    const ZEKField &sField = pauFields[iField];
    switch (poFDefn->GetType())
    {
        case ZFTInteger:
            return sField.Integer;
        case ZFTInteger64:
            return static_cast<double>(sField.Integer64);
        case ZFTReal:
            return sField.Real;
        case ZFTString:
            if (sField.String == nullptr)
                return 0.0;
            return QOXAtof(sField.String);
        default:
            return 0.0;
    }
}

/* ------------------------------------------------------------------------ */
/*      Text getter                                                         */
/* ------------------------------------------------------------------------ */

const char *ZEKFeature::GetFieldAsString(int iField) const
{
    QOXFree(m_pszTmpFieldValue);
    m_pszTmpFieldValue = nullptr;

    const int iSpecialField = iField - poDefn->GetFieldCount();
    if (iSpecialField >= 0)
    {
        const ZEKGeometry *poGeom =
            poDefn->GetGeomFieldCount() > 0 ? GetGeometryRef() : nullptr;
        switch (iSpecialField)
        {
            case ZEK_SPF_FID:
                return SetTempText(
                    QOXSPrintf("%lld", static_cast<long long>(nFID)));
            case ZEK_SPF_GEOMETRY:
                return poGeom != nullptr ? poGeom->getGeometryName() : "";
            case ZEK_SPF_STYLE:
            {
                const char *pszStyle = GetStyleString();
                return pszStyle != nullptr ? pszStyle : "";
            }
            case ZEK_SPF_GEOM_WKT:
            {
                if (poGeom == nullptr)
                    return "";
                char *pszWKT = nullptr;
                if (poGeom->exportToWkt(&pszWKT, wkbVariantOldOgc) !=
                    ZEKERR_NONE)
                {
                    VUQFree(pszWKT);
                    return "";
                }
                return SetTempText(pszWKT);
            }
            case ZEK_SPF_GEOM_AREA:
            {
                if (poGeom == nullptr)
                    return "";
                return SetTempText(QOXSPrintf("%.16g", GeometryArea(poGeom)));
            }
            default:
                return "";
        }
    }

    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr || !IsFieldSetAndNotNullUnsafe(iField))
        return "";

    const ZEKField &sField = pauFields[iField];
    const ZEKFieldType eType = poFDefn->GetType();
    char szTemp[80];

    switch (eType)
    {
        case ZFTInteger:
            QOXsnprintf(szTemp, sizeof(szTemp), "%d", sField.Integer);
            return SetTempText(static_cast<const char *>(szTemp));

        case ZFTInteger64:
            QOXsnprintf(szTemp, sizeof(szTemp), "%lld",
                        static_cast<long long>(sField.Integer64));
            return SetTempText(static_cast<const char *>(szTemp));

        case ZFTReal:
        {
            if (poFDefn->GetWidth() != 0)
            {
                QOXString osText;
                osText.Printf("%.*f", poFDefn->GetPrecision(), sField.Real);
                return SetTempText(osText.c_str());
            }
            if (poFDefn->GetSubType() == ZFSTFloat32)
            {
                ZEKFormatFloat32(szTemp, sizeof(szTemp),
                                 static_cast<float>(sField.Real), -1, 'g');
            }
            else
            {
                QOXsnprintf(szTemp, sizeof(szTemp), "%.15g", sField.Real);
            }
            return SetTempText(static_cast<const char *>(szTemp));
        }

        case ZFTString:
            return sField.String != nullptr ? sField.String : "";

        case ZFTIntegerList:
        case ZFTInteger64List:
        case ZFTRealList:
        case ZFTStringList:
        {
            const int nCount = sField.IntegerList.nCount;
            QOXString osText;
            osText.Printf("(%d:", nCount);
            const int nWidth = poFDefn->GetWidth();
            const int nPrecision = poFDefn->GetPrecision();
            const bool bFloat32 = poFDefn->GetSubType() == ZFSTFloat32;
            char szItem[40];
            for (int i = 0; i < nCount; ++i)
            {
                if (i > 0)
                    osText += ',';
                if (eType == ZFTIntegerList)
                {
                    QOXsnprintf(szItem, sizeof(szItem), "%d",
                                sField.IntegerList.paList[i]);
                    osText += szItem;
                }
                else if (eType == ZFTInteger64List)
                {
                    QOXsnprintf(
                        szItem, sizeof(szItem), "%lld",
                        static_cast<long long>(sField.Integer64List.paList[i]));
                    osText += szItem;
                }
                else if (eType == ZFTRealList)
                {
                    const double dfVal = sField.RealList.paList[i];
                    if (nWidth != 0)
                        QOXsnprintf(szItem, sizeof(szItem), "%*.*f", nWidth,
                                    nPrecision, dfVal);
                    else if (bFloat32)
                        ZEKFormatFloat32(szItem, sizeof(szItem),
                                         static_cast<float>(dfVal), -1, 'g');
                    else
                        QOXsnprintf(szItem, sizeof(szItem), "%.16g", dfVal);
                    osText += szItem;
                }
                else
                {
                    const char *pszItem =
                        sField.StringList.paList != nullptr
                            ? sField.StringList.paList[i]
                            : nullptr;
                    osText += pszItem != nullptr ? pszItem : "";
                }
            }
            osText += ')';
            return SetTempText(osText.c_str());
        }

        case ZFTBinary:
        {
            const int nBytes = sField.Binary.nCount;
            return SetTempText(QOXBinaryToHex(nBytes, sField.Binary.paData));
        }

        case ZFTDate:
            QOXsnprintf(szTemp, sizeof(szTemp), "%04d/%02d/%02d",
                        sField.Date.Year, sField.Date.Month, sField.Date.Day);
            return SetTempText(static_cast<const char *>(szTemp));

        case ZFTTime:
        {
            const float fSecond = sField.Date.Second;
            if (ZEKSecondsToMilliseconds(fSecond) == 0 && !std::isnan(fSecond))
                QOXsnprintf(szTemp, sizeof(szTemp), "%02d:%02d:%02d",
                            sField.Date.Hour, sField.Date.Minute,
                            static_cast<int>(fSecond));
            else
                QOXsnprintf(szTemp, sizeof(szTemp), "%02d:%02d:%06.3f",
                            sField.Date.Hour, sField.Date.Minute,
                            static_cast<double>(fSecond));
            return SetTempText(static_cast<const char *>(szTemp));
        }

        case ZFTDateTime:
        {
            char szDateTime[ZEK_DATETIME_BUFFER_SIZE];
            ZEKFeatureFormatDateTimeBuffer(
                szDateTime, sizeof(szDateTime), sField.Date.Year,
                sField.Date.Month, sField.Date.Day, sField.Date.Hour,
                sField.Date.Minute, sField.Date.Second, sField.Date.TZFlag);
            return SetTempText(static_cast<const char *>(szDateTime));
        }

        case ZFTWideString:
        case ZFTWideStringList:
            break;
    }
    return "";
}

/* ------------------------------------------------------------------------ */
/*      List, binary and date getters                                       */
/* ------------------------------------------------------------------------ */

const int *ZEKFeature::GetFieldAsIntegerList(int iField, int *pnCount) const
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn != nullptr && IsFieldSetAndNotNullUnsafe(iField) &&
        poFDefn->GetType() == ZFTIntegerList)
    {
        if (pnCount != nullptr)
            *pnCount = pauFields[iField].IntegerList.nCount;
        return pauFields[iField].IntegerList.paList;
    }
    if (pnCount != nullptr)
        *pnCount = 0;
    return nullptr;
}

const int64_t *ZEKFeature::GetFieldAsInteger64List(int iField,
                                                   int *pnCount) const
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn != nullptr && IsFieldSetAndNotNullUnsafe(iField) &&
        poFDefn->GetType() == ZFTInteger64List)
    {
        if (pnCount != nullptr)
            *pnCount = pauFields[iField].Integer64List.nCount;
        return pauFields[iField].Integer64List.paList;
    }
    if (pnCount != nullptr)
        *pnCount = 0;
    return nullptr;
}

const double *ZEKFeature::GetFieldAsDoubleList(int iField, int *pnCount) const
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn != nullptr && IsFieldSetAndNotNullUnsafe(iField) &&
        poFDefn->GetType() == ZFTRealList)
    {
        if (pnCount != nullptr)
            *pnCount = pauFields[iField].RealList.nCount;
        return pauFields[iField].RealList.paList;
    }
    if (pnCount != nullptr)
        *pnCount = 0;
    return nullptr;
}

char **ZEKFeature::GetFieldAsStringList(int iField) const
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn != nullptr && IsFieldSetAndNotNullUnsafe(iField) &&
        poFDefn->GetType() == ZFTStringList)
        return pauFields[iField].StringList.paList;
    return nullptr;
}

unsigned char *ZEKFeature::GetFieldAsBinary(int iField, int *pnBytes) const
{
    if (pnBytes != nullptr)
        *pnBytes = 0;

    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr || !IsFieldSetAndNotNullUnsafe(iField))
        return nullptr;

    const ZEKField &sField = pauFields[iField];
    if (poFDefn->GetType() == ZFTBinary)
    {
        if (pnBytes != nullptr)
            *pnBytes = sField.Binary.nCount;
        return sField.Binary.paData;
    }
    if (poFDefn->GetType() == ZFTString && sField.String != nullptr)
    {
        if (pnBytes != nullptr)
            *pnBytes = static_cast<int>(strlen(sField.String));
        return reinterpret_cast<unsigned char *>(sField.String);
    }
    return nullptr;
}

int ZEKFeature::GetFieldAsDateTime(int iField, int *pnYear, int *pnMonth,
                                   int *pnDay, int *pnHour, int *pnMinute,
                                   float *pfSecond, int *pnTZFlag) const
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr || !IsFieldSetAndNotNullUnsafe(iField))
        return FALSE;
    const ZEKFieldType eType = poFDefn->GetType();
    if (eType != ZFTDate && eType != ZFTTime && eType != ZFTDateTime)
        return FALSE;

    const ZEKField &sField = pauFields[iField];
    if (pnYear)
        *pnYear = sField.Date.Year;
    if (pnMonth)
        *pnMonth = sField.Date.Month;
    if (pnDay)
        *pnDay = sField.Date.Day;
    if (pnHour)
        *pnHour = sField.Date.Hour;
    if (pnMinute)
        *pnMinute = sField.Date.Minute;
    if (pfSecond)
        *pfSecond = sField.Date.Second;
    if (pnTZFlag)
        *pnTZFlag = sField.Date.TZFlag;
    return TRUE;
}

int ZEKFeature::GetFieldAsDateTime(int iField, int *pnYear, int *pnMonth,
                                   int *pnDay, int *pnHour, int *pnMinute,
                                   int *pnSecond, int *pnTZFlag) const
{
    float fSecond = 0.0f;
    const int bRet = GetFieldAsDateTime(iField, pnYear, pnMonth, pnDay, pnHour,
                                        pnMinute, &fSecond, pnTZFlag);
    if (bRet && pnSecond)
        *pnSecond = static_cast<int>(fSecond);
    return bRet;
}

char *ZEKFeature::GetFieldAsSerializedJSon(int iField) const
{
    const int nFieldCount = poDefn->GetFieldCount();
    if (iField >= nFieldCount)
        return nullptr;
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr || !IsFieldSetAndNotNullUnsafe(iField))
        return nullptr;

    const ZEKField &sField = pauFields[iField];
    const ZEKFieldType eType = poFDefn->GetType();
    if (eType != ZFTStringList && eType != ZFTIntegerList &&
        eType != ZFTInteger64List && eType != ZFTRealList)
        return nullptr;

    try
    {
        QOXJSONArray oArray;
        switch (eType)
        {
            case ZFTStringList:
                for (char **papszIter = sField.StringList.paList;
                     papszIter != nullptr && *papszIter != nullptr; ++papszIter)
                    oArray.Add(*papszIter);
                break;
            case ZFTIntegerList:
                for (int i = 0; i < sField.IntegerList.nCount; ++i)
                    oArray.Add(sField.IntegerList.paList[i]);
                break;
            case ZFTInteger64List:
                for (int i = 0; i < sField.Integer64List.nCount; ++i)
                    oArray.Add(
                        static_cast<long long>(sField.Integer64List.paList[i]));
                break;
            default:
                for (int i = 0; i < sField.RealList.nCount; ++i)
                    oArray.Add(sField.RealList.paList[i]);
                break;
        }
        return VUQStrdup(
            oArray.Format(QOXJSONObject::PrettyFormat::Plain).c_str());
    }
    catch (const std::exception &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Out of memory in GetFieldAsSerializedJSon");
        return nullptr;
    }
}

/* ------------------------------------------------------------------------ */
/*      Number setters                                                      */
/* ------------------------------------------------------------------------ */

void ZEKFeature::SetField(int iField, int nValue)
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr)
        return;

    ZEKField &sField = pauFields[iField];
    switch (poFDefn->GetType())
    {
        case ZFTInteger:
            sField.Integer = ZEKFeatureCheckSubType(poFDefn, nValue);
            sField.Set.nMarker2 = 0;
            sField.Set.nMarker3 = 0;
            break;
        case ZFTInteger64:
            sField.Integer64 = ZEKFeatureCheckSubType(poFDefn, nValue);
            sField.Set.nMarker3 = 0;
            break;
        case ZFTReal:
            sField.Real = nValue;
            sField.Set.nMarker3 = 0;
            break;
        case ZFTIntegerList:
            SetField(iField, 1, &nValue);
            break;
        case ZFTInteger64List:
        {
            const int64_t nVal64 = nValue;
            SetField(iField, 1, &nVal64);
            break;
        }
        case ZFTRealList:
        {
            const double dfVal = nValue;
            SetField(iField, 1, &dfVal);
            break;
        }
        case ZFTString:
        {
            char szTemp[64];
            QOXsnprintf(szTemp, sizeof(szTemp), "%d", nValue);
            SetFieldTextInternal(iField, poFDefn, szTemp);
            break;
        }
        case ZFTStringList:
        {
            char szTemp[64];
            QOXsnprintf(szTemp, sizeof(szTemp), "%d", nValue);
            const char *const apszValues[] = {szTemp, nullptr};
            SetField(iField, apszValues);
            break;
        }
        default:
            break;
    }
}

void ZEKFeature::SetField(int iField, int64_t nValue)
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr)
        return;

    ZEKField &sField = pauFields[iField];
    switch (poFDefn->GetType())
    {
        case ZFTInteger:
        {
            bool bClamped = false;
            const int nVal32 = Int64ToInt32Clamped(nValue, &bClamped);
            if (bClamped)
                WarnIntegerOverflowOnSet();
            SetField(iField, nVal32);
            break;
        }
        case ZFTInteger64:
            sField.Integer64 = nValue;
            sField.Set.nMarker3 = 0;
            break;
        case ZFTReal:
            sField.Real = static_cast<double>(nValue);
            sField.Set.nMarker3 = 0;
            break;
        case ZFTIntegerList:
        {
            bool bClamped = false;
            const int nVal32 = Int64ToInt32Clamped(nValue, &bClamped);
            if (bClamped)
                WarnIntegerOverflowOnSet();
            SetField(iField, 1, &nVal32);
            break;
        }
        case ZFTInteger64List:
            SetField(iField, 1, &nValue);
            break;
        case ZFTRealList:
        {
            const double dfVal = static_cast<double>(nValue);
            SetField(iField, 1, &dfVal);
            break;
        }
        case ZFTString:
        {
            char szTemp[64];
            QOXsnprintf(szTemp, sizeof(szTemp), "%lld",
                        static_cast<long long>(nValue));
            SetFieldTextInternal(iField, poFDefn, szTemp);
            break;
        }
        case ZFTStringList:
        {
            char szTemp[64];
            QOXsnprintf(szTemp, sizeof(szTemp), "%lld",
                        static_cast<long long>(nValue));
            const char *const apszValues[] = {szTemp, nullptr};
            SetField(iField, apszValues);
            break;
        }
        default:
            break;
    }
}

void ZEKFeature::SetField(int iField, double dfValue)
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr)
        return;

    ZEKField &sField = pauFields[iField];
    switch (poFDefn->GetType())
    {
        case ZFTInteger:
            sField.Integer =
                ZEKFeatureCheckSubType(poFDefn, RealToInt32Clamped(dfValue));
            sField.Set.nMarker2 = 0;
            sField.Set.nMarker3 = 0;
            break;
        case ZFTInteger64:
            sField.Integer64 = RealToInt64OrMin(dfValue);
            sField.Set.nMarker3 = 0;
            break;
        case ZFTReal:
            sField.Real = dfValue;
            sField.Set.nMarker3 = 0;
            break;
        case ZFTIntegerList:
        {
            const int nVal32 = RealToInt32OrMin(dfValue);
            SetField(iField, 1, &nVal32);
            break;
        }
        case ZFTInteger64List:
        {
            const int64_t nVal64 = RealToInt64OrMin(dfValue);
            SetField(iField, 1, &nVal64);
            break;
        }
        case ZFTRealList:
            SetField(iField, 1, &dfValue);
            break;
        case ZFTString:
        {
            char szTemp[64];
            QOXsnprintf(szTemp, sizeof(szTemp), "%.16g", dfValue);
            SetFieldTextInternal(iField, poFDefn, szTemp);
            break;
        }
        case ZFTStringList:
        {
            char szTemp[64];
            QOXsnprintf(szTemp, sizeof(szTemp), "%.16g", dfValue);
            const char *const apszValues[] = {szTemp, nullptr};
            SetField(iField, apszValues);
            break;
        }
        default:
            break;
    }
}

/* ------------------------------------------------------------------------ */
/*      Text setter                                                         */
/* ------------------------------------------------------------------------ */

/* Replaces the text of a ZFTString field; the field becomes unset when the
 * copy cannot be made. */
void ZEKFeature::SetFieldTextInternal(int iField, const ZEKFieldDefn *poFDefn,
                                      const char *pszValue)
{
    char *pszNew = VUQ_STRDUP_VERBOSE(pszValue != nullptr ? pszValue : "");
    FreeFieldValue(iField, poFDefn->GetType());
    if (pszNew == nullptr)
    {
        ZEKRawFieldSetUnset(pauFields[iField]);
        return;
    }
    pauFields[iField].String = pszNew;
}

void ZEKFeature::SetField(int iField, const char *pszValue)
{
    /* Read once per process, at the first text set. */
    static const bool bWarn =
        QOXTestBool(QOXGetConfigOption("ZEK_SETFIELD_NUMERIC_WARNING", "YES"));

    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr)
        return;

    const ZEKFieldType eType = poFDefn->GetType();
    if (eType == ZFTString)
    {
        SetFieldTextInternal(iField, poFDefn, pszValue);
        return;
    }
    if (eType == ZFTStringList && (pszValue == nullptr || pszValue[0] == '\0'))
        return;
    /* A missing text reads as the empty one. */
    if (pszValue == nullptr)
        pszValue = "";

    ZEKField &sField = pauFields[iField];
    switch (eType)
    {
        case ZFTInteger:
        {
            bool bRangeError = false;
            char *pszEnd = nullptr;
            const int nVal =
                ZEKFeatureCheckSubType(poFDefn, ParseInt32(pszValue, &bRangeError,
                                                           &pszEnd));
            sField.Integer = nVal;
            sField.Set.nMarker2 = 0;
            sField.Set.nMarker3 = 0;
            if (bWarn && pszValue[0] != '\0' && (bRangeError || *pszEnd != '\0'))
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Value '%s' of field %s.%s parsed incompletely to "
                         "integer %d.",
                         pszValue, poDefn->GetName(), poFDefn->GetNameRef(),
                         nVal);
            }
            break;
        }

        case ZFTInteger64:
            sField.Integer64 = QOXAtoVIntBigEx(pszValue, bWarn, nullptr);
            sField.Set.nMarker3 = 0;
            break;

        case ZFTReal:
        {
            char *pszEnd = nullptr;
            const double dfVal = QOXStrtod(pszValue, &pszEnd);
            sField.Real = dfVal;
            sField.Set.nMarker3 = 0;
            if (bWarn && pszEnd != nullptr && *pszEnd != '\0')
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Value '%s' of field %s.%s parsed incompletely to "
                         "real %.16g.",
                         pszValue, poDefn->GetName(), poFDefn->GetNameRef(),
                         dfVal);
            }
            break;
        }

        case ZFTDate:
        case ZFTTime:
        case ZFTDateTime:
        {
            ZEKField sParsed;
            if (ZEKParseDate(pszValue, &sParsed, 0))
                sField = sParsed;
            break;
        }

        case ZFTIntegerList:
        case ZFTInteger64List:
        case ZFTRealList:
        {
            if (StartsAndEndsWith(pszValue, '[', ']'))
            {
                json_object *poArray = ParseJSONArray(pszValue);
                if (poArray == nullptr)
                    break;
                const int nLength =
                    static_cast<int>(json_object_array_length(poArray));
                if (eType == ZFTIntegerList && nLength > 0)
                {
                    std::vector<int> anValues(static_cast<size_t>(nLength));
                    for (int i = 0; i < nLength; ++i)
                        anValues[static_cast<size_t>(i)] = json_object_get_int(
                            json_object_array_get_idx(poArray, i));
                    SetField(iField, nLength, anValues.data());
                }
                else if (eType == ZFTInteger64List && nLength > 0)
                {
                    std::vector<int64_t> anValues(static_cast<size_t>(nLength));
                    for (int i = 0; i < nLength; ++i)
                        anValues[static_cast<size_t>(i)] =
                            json_object_get_int64(
                                json_object_array_get_idx(poArray, i));
                    SetField(iField, nLength, anValues.data());
                }
                else if (nLength > 0)
                {
                    std::vector<double> adfValues(static_cast<size_t>(nLength));
                    for (int i = 0; i < nLength; ++i)
                        adfValues[static_cast<size_t>(i)] =
                            json_object_get_double(
                                json_object_array_get_idx(poArray, i));
                    SetField(iField, nLength, adfValues.data());
                }
                json_object_put(poArray);
            }
            else if (pszValue[0] == '(' && strchr(pszValue, ':') != nullptr)
            {
                QOXStringList aosItems;
                int nCount = 0;
                if (!SplitCountedList(pszValue, aosItems, &nCount) || nCount <= 0)
                    break;
                if (eType == ZFTIntegerList)
                {
                    std::vector<int> anValues(static_cast<size_t>(nCount));
                    for (int i = 0; i < nCount; ++i)
                    {
                        bool bRangeError = false;
                        anValues[static_cast<size_t>(i)] =
                            ParseInt32(aosItems[i], &bRangeError, nullptr);
                        if (bRangeError)
                            QOXError(QE_Warning, QOXE_Generic,
                                     "32 bit integer overflow when converting "
                                     "%s",
                                     pszValue);
                    }
                    SetField(iField, nCount, anValues.data());
                }
                else if (eType == ZFTInteger64List)
                {
                    std::vector<int64_t> anValues(static_cast<size_t>(nCount));
                    for (int i = 0; i < nCount; ++i)
                        anValues[static_cast<size_t>(i)] =
                            QOXAtoVIntBigEx(aosItems[i], TRUE, nullptr);
                    SetField(iField, nCount, anValues.data());
                }
                else
                {
                    std::vector<double> adfValues(static_cast<size_t>(nCount));
                    for (int i = 0; i < nCount; ++i)
                        adfValues[static_cast<size_t>(i)] =
                            QOXAtof(aosItems[i]);
                    SetField(iField, nCount, adfValues.data());
                }
            }
            break;
        }

        case ZFTStringList:
        {
            if (pszValue[0] == '(' && strchr(pszValue, ':') != nullptr &&
                StartsAndEndsWith(pszValue, '(', ')'))
            {
                QOXStringList aosItems;
                int nCount = 0;
                if (SplitCountedList(pszValue, aosItems, &nCount))
                    SetField(iField, aosItems.List());
                break;
            }
            json_object *poArray = StartsAndEndsWith(pszValue, '[', ']')
                                       ? ParseJSONArray(pszValue)
                                       : nullptr;
            if (poArray != nullptr)
            {
                QOXStringList aosItems;
                const int nLength =
                    static_cast<int>(json_object_array_length(poArray));
                for (int i = 0; i < nLength; ++i)
                {
                    json_object *poItem = json_object_array_get_idx(poArray, i);
                    aosItems.AddString(poItem ? json_object_get_string(poItem)
                                              : "");
                }
                json_object_put(poArray);
                SetField(iField, aosItems.List());
                break;
            }
            const char *const apszValues[] = {pszValue, nullptr};
            SetField(iField, apszValues);
            break;
        }

        default:
            break;
    }
}

/* ------------------------------------------------------------------------ */
/*      List setters                                                        */
/* ------------------------------------------------------------------------ */

void ZEKFeature::SetField(int iField, int nCount, const int *panValues)
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr)
        return;

    switch (poFDefn->GetType())
    {
        case ZFTIntegerList:
        {
            const ZEKFieldSubType eSubType = poFDefn->GetSubType();
            int *panChecked = nullptr;
            if ((eSubType == ZFSTBoolean || eSubType == ZFSTInt16) &&
                nCount > 0)
            {
                for (int i = 0; i < nCount; ++i)
                {
                    const int nChecked =
                        ZEKFeatureCheckSubType(poFDefn, panValues[i]);
                    if (nChecked == panValues[i])
                        continue;
                    if (panChecked == nullptr)
                    {
                        panChecked = static_cast<int *>(VUQ_MALLOC_VERBOSE(
                            sizeof(int) * static_cast<size_t>(nCount)));
                        if (panChecked == nullptr)
                            return;
                        memcpy(panChecked, panValues,
                               sizeof(int) * static_cast<size_t>(nCount));
                    }
                    panChecked[i] = nChecked;
                }
            }
            ZEKField sValue;
            sValue.IntegerList.nCount = nCount;
            sValue.IntegerList.paList =
                panChecked != nullptr ? panChecked : const_cast<int *>(panValues);
            SetFieldInternal(iField, &sValue);
            VUQFree(panChecked);
            break;
        }
        case ZFTInteger64List:
        {
            if (nCount <= 0)
                break;
            std::vector<int64_t> anValues(panValues, panValues + nCount);
            SetField(iField, nCount, anValues.data());
            break;
        }
        case ZFTRealList:
        {
            if (nCount <= 0)
                break;
            std::vector<double> adfValues(panValues, panValues + nCount);
            SetField(iField, nCount, adfValues.data());
            break;
        }
        case ZFTInteger:
        case ZFTReal:
        case ZFTInteger64:
            if (nCount == 1)
                SetField(iField, panValues[0]);
            break;
        case ZFTStringList:
        {
            QOXStringList aosValues;
            for (int i = 0; i < nCount; ++i)
                aosValues.AddString(QOXSPrintf("%d", panValues[i]));
            SetField(iField, aosValues.List());
            break;
        }
        default:
            break;
    }
}

void ZEKFeature::SetField(int iField, int nCount, const int64_t *panValues)
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr)
        return;

    switch (poFDefn->GetType())
    {
        case ZFTInteger64List:
        {
            ZEKField sValue;
            sValue.Integer64List.nCount = nCount;
            sValue.Integer64List.paList = const_cast<int64_t *>(panValues);
            SetFieldInternal(iField, &sValue);
            break;
        }
        case ZFTIntegerList:
        {
            if (nCount <= 0)
                break;
            std::vector<int> anValues(static_cast<size_t>(nCount));
            for (int i = 0; i < nCount; ++i)
            {
                bool bClamped = false;
                anValues[static_cast<size_t>(i)] =
                    Int64ToInt32Clamped(panValues[i], &bClamped);
                if (bClamped)
                    WarnIntegerOverflowOnSet();
            }
            SetField(iField, nCount, anValues.data());
            break;
        }
        case ZFTRealList:
        {
            if (nCount <= 0)
                break;
            std::vector<double> adfValues(static_cast<size_t>(nCount));
            for (int i = 0; i < nCount; ++i)
                adfValues[static_cast<size_t>(i)] =
                    static_cast<double>(panValues[i]);
            SetField(iField, nCount, adfValues.data());
            break;
        }
        case ZFTInteger:
        case ZFTReal:
        case ZFTInteger64:
            if (nCount == 1)
                SetField(iField, panValues[0]);
            break;
        case ZFTStringList:
        {
            QOXStringList aosValues;
            for (int i = 0; i < nCount; ++i)
                aosValues.AddString(
                    QOXSPrintf("%lld", static_cast<long long>(panValues[i])));
            SetField(iField, aosValues.List());
            break;
        }
        default:
            break;
    }
}

void ZEKFeature::SetField(int iField, int nCount, const double *padfValues)
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr)
        return;

    switch (poFDefn->GetType())
    {
        case ZFTRealList:
        {
            ZEKField sValue;
            sValue.RealList.nCount = nCount;
            sValue.RealList.paList = const_cast<double *>(padfValues);
            SetFieldInternal(iField, &sValue);
            break;
        }
        case ZFTIntegerList:
        {
            if (nCount <= 0)
                break;
            std::vector<int> anValues(static_cast<size_t>(nCount));
            for (int i = 0; i < nCount; ++i)
                anValues[static_cast<size_t>(i)] =
                    RealToInt32OrMin(padfValues[i]);
            SetField(iField, nCount, anValues.data());
            break;
        }
        case ZFTInteger64List:
        {
            if (nCount <= 0)
                break;
            std::vector<int64_t> anValues(static_cast<size_t>(nCount));
            for (int i = 0; i < nCount; ++i)
                anValues[static_cast<size_t>(i)] =
                    RealToInt64OrMin(padfValues[i]);
            SetField(iField, nCount, anValues.data());
            break;
        }
        case ZFTInteger:
        case ZFTReal:
        case ZFTInteger64:
            if (nCount == 1)
                SetField(iField, padfValues[0]);
            break;
        case ZFTStringList:
        {
            QOXStringList aosValues;
            for (int i = 0; i < nCount; ++i)
                aosValues.AddString(QOXSPrintf("%.16g", padfValues[i]));
            SetField(iField, aosValues.List());
            break;
        }
        default:
            break;
    }
}

void ZEKFeature::SetField(int iField, const char *const *papszValues)
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr)
        return;

    const int nCount = QSLCount(papszValues);
    switch (poFDefn->GetType())
    {
        case ZFTStringList:
        {
            if (IsFieldSetAndNotNullUnsafe(iField) &&
                papszValues == pauFields[iField].StringList.paList)
                break;
            ZEKField sValue;
            sValue.StringList.nCount = nCount;
            sValue.StringList.paList = const_cast<char **>(papszValues);
            SetFieldInternal(iField, &sValue);
            break;
        }
        case ZFTIntegerList:
        {
            std::vector<int> anValues(static_cast<size_t>(nCount));
            for (int i = 0; i < nCount; ++i)
            {
                bool bRangeError = false;
                int nVal = ParseInt32(papszValues[i], &bRangeError, nullptr);
                if (bRangeError)
                {
                    QOXError(QE_Warning, QOXE_Generic,
                             "32 bit integer overflow when converting %s",
                             papszValues[i]);
                    nVal = papszValues[i][0] == '-' ? INT_MIN : INT_MAX;
                }
                anValues[static_cast<size_t>(i)] = nVal;
            }
            SetField(iField, nCount, anValues.data());
            break;
        }
        case ZFTInteger64List:
        {
            std::vector<int64_t> anValues(static_cast<size_t>(nCount));
            for (int i = 0; i < nCount; ++i)
                anValues[static_cast<size_t>(i)] =
                    QOXAtoVIntBigEx(papszValues[i], TRUE, nullptr);
            SetField(iField, nCount, anValues.data());
            break;
        }
        case ZFTRealList:
        {
            std::vector<double> adfValues(static_cast<size_t>(nCount));
            for (int i = 0; i < nCount; ++i)
                adfValues[static_cast<size_t>(i)] = QOXAtof(papszValues[i]);
            SetField(iField, nCount, adfValues.data());
            break;
        }
        default:
            break;
    }
}

void ZEKFeature::SetField(int iField, int nBytes, const void *pabyData)
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr)
        return;

    switch (poFDefn->GetType())
    {
        case ZFTBinary:
        {
            ZEKField sValue;
            sValue.Binary.nCount = nBytes;
            sValue.Binary.paData =
                static_cast<unsigned char *>(const_cast<void *>(pabyData));
            SetFieldInternal(iField, &sValue);
            break;
        }
        case ZFTString:
        case ZFTStringList:
        {
            if (nBytes < 0)
                break;
            std::string osText(static_cast<const char *>(pabyData),
                               static_cast<size_t>(nBytes));
            SetField(iField, osText.c_str());
            break;
        }
        default:
            break;
    }
}

/* ------------------------------------------------------------------------ */
/*      Date setter                                                         */
/* ------------------------------------------------------------------------ */

void ZEKFeature::SetField(int iField, int nYear, int nMonth, int nDay,
                          int nHour, int nMinute, float fSecond, int nTZFlag)
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr)
        return;

    const ZEKFieldType eType = poFDefn->GetType();
    if (eType == ZFTDate || eType == ZFTTime || eType == ZFTDateTime)
    {
        if (nYear < -32768 || nYear > 32767)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Years < -32768 or > 32767 are not supported");
            return;
        }
        ZEKField &sField = pauFields[iField];
        sField.Date.Year = static_cast<int16_t>(nYear);
        sField.Date.Month = static_cast<uint8_t>(nMonth);
        sField.Date.Day = static_cast<uint8_t>(nDay);
        sField.Date.Hour = static_cast<uint8_t>(nHour);
        sField.Date.Minute = static_cast<uint8_t>(nMinute);
        sField.Date.TZFlag = static_cast<uint8_t>(nTZFlag);
        sField.Date.Second = fSecond;
    }
    else if (eType == ZFTString || eType == ZFTStringList)
    {
        char szDateTime[ZEK_DATETIME_BUFFER_SIZE];
        ZEKFeatureFormatDateTimeBuffer(szDateTime, sizeof(szDateTime), nYear,
                                       nMonth, nDay, nHour, nMinute, fSecond,
                                       nTZFlag);
        SetField(iField, static_cast<const char *>(szDateTime));
    }
}
