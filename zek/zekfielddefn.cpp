/*
 * zekfielddefn.cpp: attribute field definitions, the type and subtype
 * vocabulary, type promotion for inferred schemas, and the ZEK_Fld_ flat
 * interface.
 */
#include "zek_feature.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <new>

namespace
{

const char *const kszTypeSubTypeMismatch =
    "Type and subtype of field definition are not compatible. "
    "Resetting to ZFSTNone";

void ReportTypeSubTypeMismatch()
{
    QOXError(QE_Warning, QOXE_Generic, "%s", kszTypeSubTypeMismatch);
}

/* A quoted literal closes with its last character and doubles every quote
 * inside. */
bool IsCorrectlyQuotedLiteral(const char *pszText)
{
    const char *pszIter = pszText + 1;
    for (; *pszIter != '\0'; ++pszIter)
    {
        if (*pszIter == '\'')
        {
            if (pszIter[1] == '\0')
                return true;
            if (pszIter[1] != '\'')
                return false;
            ++pszIter;
        }
    }
    return false;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

ZEKFieldDefn::ZEKFieldDefn(const char *pszNameIn, ZEKFieldType eTypeIn)
    : pszName(QOXStrdup(pszNameIn)), pszAlternativeName(QOXStrdup("")),
      eType(eTypeIn)
{
}

ZEKFieldDefn::ZEKFieldDefn(const ZEKFieldDefn *poPrototype)
    : pszName(QOXStrdup(poPrototype->GetNameRef())),
      pszAlternativeName(QOXStrdup(poPrototype->GetAlternativeNameRef())),
      eType(poPrototype->GetType()), eJustify(poPrototype->GetJustify()),
      nWidth(poPrototype->GetWidth()),
      nPrecision(poPrototype->GetPrecision()),
      eSubType(poPrototype->GetSubType()),
      bNullable(poPrototype->IsNullable()), bUnique(poPrototype->IsUnique()),
      m_osDomainName(poPrototype->GetDomainName())
{
    SetDefault(poPrototype->GetDefault());
}

ZEKFieldDefn::~ZEKFieldDefn()
{
    QOXFree(pszName);
    QOXFree(pszAlternativeName);
    QOXFree(pszDefault);
}

/* ------------------------------------------------------------------------ */
/*      Accessors                                                           */
/* ------------------------------------------------------------------------ */

void ZEKFieldDefn::SetName(const char *pszNameIn)
{
    if (pszName == pszNameIn)
        return;
    QOXFree(pszName);
    pszName = QOXStrdup(pszNameIn);
}

void ZEKFieldDefn::SetAlternativeName(const char *pszAlternativeNameIn)
{
    if (pszAlternativeName == pszAlternativeNameIn)
        return;
    QOXFree(pszAlternativeName);
    pszAlternativeName = QOXStrdup(pszAlternativeNameIn);
}

void ZEKFieldDefn::SetType(ZEKFieldType eTypeIn)
{
    if (!ZEK_AreTypeSubTypeCompatible(eTypeIn, eSubType))
    {
        ReportTypeSubTypeMismatch();
        eSubType = ZFSTNone;
    }
    eType = eTypeIn;
}

void ZEKFieldDefn::SetSubType(ZEKFieldSubType eSubTypeIn)
{
    if (ZEK_AreTypeSubTypeCompatible(eType, eSubTypeIn))
    {
        eSubType = eSubTypeIn;
    }
    else
    {
        ReportTypeSubTypeMismatch();
        eSubType = ZFSTNone;
    }
}

void ZEKFieldDefn::Set(const char *pszNameIn, ZEKFieldType eTypeIn,
                       int nWidthIn, int nPrecisionIn,
                       ZEKJustification eJustifyIn)
{
    SetName(pszNameIn);
    SetType(eTypeIn);
    SetWidth(nWidthIn);
    SetPrecision(nPrecisionIn);
    SetJustify(eJustifyIn);
}

void ZEKFieldDefn::SetDefault(const char *pszDefaultIn)
{
    /* The argument may be our own text: copy before freeing. */
    char *pszNew = nullptr;
    if (pszDefaultIn != nullptr)
    {
        const size_t nLen = strlen(pszDefaultIn);
        if (nLen > 0 && pszDefaultIn[0] == '\'' &&
            pszDefaultIn[nLen - 1] == '\'' &&
            !IsCorrectlyQuotedLiteral(pszDefaultIn))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Incorrectly quoted string literal");
        }
        else
        {
            pszNew = QOXStrdup(pszDefaultIn);
        }
    }
    QOXFree(pszDefault);
    pszDefault = pszNew;
}

int ZEKFieldDefn::IsDefaultDriverSpecific() const
{
    if (pszDefault == nullptr)
        return FALSE;

    if (EQUAL(pszDefault, "NULL") || EQUAL(pszDefault, "CURRENT_TIMESTAMP") ||
        EQUAL(pszDefault, "CURRENT_TIME") || EQUAL(pszDefault, "CURRENT_DATE"))
        return FALSE;

    const size_t nLen = strlen(pszDefault);
    if (nLen > 0 && pszDefault[0] == '\'' && pszDefault[nLen - 1] == '\'')
        return FALSE;

    char *pszEnd = nullptr;
    QOXStrtod(pszDefault, &pszEnd);
    if (pszEnd != pszDefault && *pszEnd == '\0')
        return FALSE;

    return TRUE;
}

int ZEKFieldDefn::IsSame(const ZEKFieldDefn *poOther) const
{
    return strcmp(pszName, poOther->pszName) == 0 &&
           strcmp(pszAlternativeName, poOther->pszAlternativeName) == 0 &&
           eType == poOther->eType && eSubType == poOther->eSubType &&
           nWidth == poOther->nWidth && nPrecision == poOther->nPrecision &&
           bNullable == poOther->bNullable;
}

/* ------------------------------------------------------------------------ */
/*      Type vocabulary                                                     */
/* ------------------------------------------------------------------------ */

const char *ZEKFieldDefn::GetFieldTypeName(ZEKFieldType eType)
{
    switch (eType)
    {
        case ZFTInteger:
            return "Integer";
        case ZFTIntegerList:
            return "IntegerList";
        case ZFTReal:
            return "Real";
        case ZFTRealList:
            return "RealList";
        case ZFTString:
            return "String";
        case ZFTStringList:
            return "StringList";
        case ZFTBinary:
            return "Binary";
        case ZFTDate:
            return "Date";
        case ZFTTime:
            return "Time";
        case ZFTDateTime:
            return "DateTime";
        case ZFTInteger64:
            return "Integer64";
        case ZFTInteger64List:
            return "Integer64List";
        case ZFTWideString:
        case ZFTWideStringList:
            break;
    }
    return "(unknown)";
}

const char *ZEKFieldDefn::GetFieldSubTypeName(ZEKFieldSubType eSubType)
{
    switch (eSubType)
    {
        case ZFSTNone:
            break;
        case ZFSTBoolean:
            return "Boolean";
        case ZFSTInt16:
            return "Int16";
        case ZFSTFloat32:
            return "Float32";
        case ZFSTJSON:
            return "JSON";
        case ZFSTUUID:
            return "UUID";
    }
    return "None";
}

int ZEK_AreTypeSubTypeCompatible(ZEKFieldType eType, ZEKFieldSubType eSubType)
{
    switch (eSubType)
    {
        case ZFSTNone:
            return TRUE;
        case ZFSTBoolean:
        case ZFSTInt16:
            return eType == ZFTInteger || eType == ZFTIntegerList;
        case ZFSTFloat32:
            return eType == ZFTReal || eType == ZFTRealList;
        case ZFSTJSON:
        case ZFSTUUID:
            return eType == ZFTString;
    }
    return FALSE;
}

const char *ZEK_GetFieldTypeName(ZEKFieldType eType)
{
    return ZEKFieldDefn::GetFieldTypeName(eType);
}

const char *ZEK_GetFieldSubTypeName(ZEKFieldSubType eSubType)
{
    return ZEKFieldDefn::GetFieldSubTypeName(eSubType);
}

/* ------------------------------------------------------------------------ */
/*      Type promotion                                                      */
/* ------------------------------------------------------------------------ */

void ZEKUpdateFieldType(ZEKFieldDefn *poFDefn, ZEKFieldType eNewType,
                        ZEKFieldSubType eNewSubType)
{
    const ZEKFieldType eType = poFDefn->GetType();
    const ZEKFieldSubType eSubType = poFDefn->GetSubType();

    /* Going through SetType and SetSubType would warn in the silent cases:
     * the subtype is dropped first where the table says so. */
    const auto resetSubType = [poFDefn]() { poFDefn->SetSubType(ZFSTNone); };
    const auto warnedResetSubType = [poFDefn, eSubType]()
    {
        if (eSubType != ZFSTNone)
            ReportTypeSubTypeMismatch();
        poFDefn->SetSubType(ZFSTNone);
    };
    /* Real-list target: Float32 survives, any other subtype is warned. */
    const auto toRealList = [poFDefn, eSubType, &warnedResetSubType]()
    {
        if (eSubType != ZFSTFloat32)
            warnedResetSubType();
        poFDefn->SetType(ZFTRealList);
    };
    /* String target of a date: JSON and UUID survive. */
    const auto dateToString = [poFDefn, eSubType, &warnedResetSubType]()
    {
        if (eSubType != ZFSTNone && eSubType != ZFSTJSON &&
            eSubType != ZFSTUUID)
            warnedResetSubType();
        poFDefn->SetType(ZFTString);
    };

    switch (eType)
    {
        case ZFTInteger:
            if (eNewType == ZFTInteger)
            {
                if (eSubType == ZFSTBoolean && eNewSubType != ZFSTBoolean)
                    resetSubType();
            }
            else if (eNewType == ZFTIntegerList)
            {
                if (eNewSubType != ZFSTBoolean)
                    resetSubType();
                poFDefn->SetType(ZFTIntegerList);
            }
            else if (eNewType == ZFTReal || eNewType == ZFTInteger64 ||
                     eNewType == ZFTRealList || eNewType == ZFTStringList ||
                     eNewType == ZFTInteger64List)
            {
                resetSubType();
                poFDefn->SetType(eNewType);
            }
            else
            {
                resetSubType();
                poFDefn->SetType(ZFTString);
            }
            break;

        case ZFTInteger64:
            if (eNewType == ZFTInteger || eNewType == ZFTInteger64)
            {
                /* unchanged */
            }
            else if (eNewType == ZFTReal)
            {
                resetSubType();
                poFDefn->SetType(ZFTReal);
            }
            else if (eNewType == ZFTIntegerList ||
                     eNewType == ZFTInteger64List)
            {
                resetSubType();
                poFDefn->SetType(ZFTInteger64List);
            }
            else if (eNewType == ZFTRealList || eNewType == ZFTStringList)
            {
                resetSubType();
                poFDefn->SetType(eNewType);
            }
            else
            {
                resetSubType();
                poFDefn->SetType(ZFTString);
            }
            break;

        case ZFTReal:
            if (eNewType == ZFTInteger || eNewType == ZFTReal ||
                eNewType == ZFTInteger64)
            {
                /* unchanged */
            }
            else if (eNewType == ZFTIntegerList || eNewType == ZFTRealList ||
                     eNewType == ZFTInteger64List)
            {
                toRealList();
            }
            else if (eNewType == ZFTStringList)
            {
                warnedResetSubType();
                poFDefn->SetType(ZFTStringList);
            }
            else
            {
                resetSubType();
                poFDefn->SetType(ZFTString);
            }
            break;

        case ZFTIntegerList:
            if (eNewType == ZFTIntegerList)
            {
                if (eSubType == ZFSTBoolean && eNewSubType != ZFSTBoolean)
                    resetSubType();
            }
            else if (eNewType == ZFTInteger)
            {
                /* unchanged */
            }
            else if (eNewType == ZFTInteger64 ||
                     eNewType == ZFTInteger64List)
            {
                resetSubType();
                poFDefn->SetType(ZFTInteger64List);
            }
            else if (eNewType == ZFTReal || eNewType == ZFTRealList)
            {
                resetSubType();
                poFDefn->SetType(ZFTRealList);
            }
            else
            {
                resetSubType();
                poFDefn->SetType(ZFTStringList);
            }
            break;

        case ZFTInteger64List:
            if (eNewType == ZFTReal || eNewType == ZFTRealList)
            {
                toRealList();
            }
            else if (eNewType == ZFTInteger || eNewType == ZFTIntegerList ||
                     eNewType == ZFTInteger64 ||
                     eNewType == ZFTInteger64List)
            {
                /* unchanged */
            }
            else
            {
                resetSubType();
                poFDefn->SetType(ZFTStringList);
            }
            break;

        case ZFTRealList:
            if (eNewType == ZFTInteger || eNewType == ZFTIntegerList ||
                eNewType == ZFTReal || eNewType == ZFTRealList ||
                eNewType == ZFTInteger64 || eNewType == ZFTInteger64List)
            {
                /* unchanged */
            }
            else
            {
                resetSubType();
                poFDefn->SetType(ZFTStringList);
            }
            break;

        case ZFTString:
            if (eNewType == ZFTStringList)
            {
                warnedResetSubType();
                poFDefn->SetType(ZFTStringList);
            }
            break;

        case ZFTDate:
        case ZFTTime:
            if (eNewType == ZFTDateTime)
            {
                warnedResetSubType();
                poFDefn->SetType(ZFTDateTime);
            }
            else if (eNewType != eType)
            {
                dateToString();
            }
            break;

        case ZFTDateTime:
            if (eNewType != ZFTDate && eNewType != ZFTDateTime)
                dateToString();
            break;

        case ZFTStringList:
        case ZFTBinary:
        case ZFTWideString:
        case ZFTWideStringList:
            break;
    }
}

/* ------------------------------------------------------------------------ */
/*      Flat interface: handles are trusted                                 */
/* ------------------------------------------------------------------------ */

ZEKFieldDefnH ZEK_Fld_Create(const char *pszName, ZEKFieldType eType)
{
    try
    {
        return ZEKFieldDefn::ToHandle(new ZEKFieldDefn(pszName, eType));
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory in ZEK_Fld_Create");
        return nullptr;
    }
}

void ZEK_Fld_Destroy(ZEKFieldDefnH hDefn)
{
    delete ZEKFieldDefn::FromHandle(hDefn);
}

void ZEK_Fld_SetName(ZEKFieldDefnH hDefn, const char *pszName)
{
    ZEKFieldDefn::FromHandle(hDefn)->SetName(pszName);
}

const char *ZEK_Fld_GetNameRef(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->GetNameRef();
}

void ZEK_Fld_SetAlternativeName(ZEKFieldDefnH hDefn,
                                const char *pszAlternativeName)
{
    ZEKFieldDefn::FromHandle(hDefn)->SetAlternativeName(pszAlternativeName);
}

const char *ZEK_Fld_GetAlternativeNameRef(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->GetAlternativeNameRef();
}

ZEKFieldType ZEK_Fld_GetType(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->GetType();
}

void ZEK_Fld_SetType(ZEKFieldDefnH hDefn, ZEKFieldType eType)
{
    ZEKFieldDefn::FromHandle(hDefn)->SetType(eType);
}

ZEKFieldSubType ZEK_Fld_GetSubType(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->GetSubType();
}

void ZEK_Fld_SetSubType(ZEKFieldDefnH hDefn, ZEKFieldSubType eSubType)
{
    ZEKFieldDefn::FromHandle(hDefn)->SetSubType(eSubType);
}

ZEKJustification ZEK_Fld_GetJustify(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->GetJustify();
}

void ZEK_Fld_SetJustify(ZEKFieldDefnH hDefn, ZEKJustification eJustify)
{
    ZEKFieldDefn::FromHandle(hDefn)->SetJustify(eJustify);
}

int ZEK_Fld_GetWidth(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->GetWidth();
}

void ZEK_Fld_SetWidth(ZEKFieldDefnH hDefn, int nNewWidth)
{
    ZEKFieldDefn::FromHandle(hDefn)->SetWidth(nNewWidth);
}

int ZEK_Fld_GetPrecision(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->GetPrecision();
}

void ZEK_Fld_SetPrecision(ZEKFieldDefnH hDefn, int nPrecision)
{
    ZEKFieldDefn::FromHandle(hDefn)->SetPrecision(nPrecision);
}

void ZEK_Fld_Set(ZEKFieldDefnH hDefn, const char *pszNameIn,
                 ZEKFieldType eTypeIn, int nWidthIn, int nPrecisionIn,
                 ZEKJustification eJustifyIn)
{
    ZEKFieldDefn::FromHandle(hDefn)->Set(pszNameIn, eTypeIn, nWidthIn,
                                         nPrecisionIn, eJustifyIn);
}

int ZEK_Fld_IsIgnored(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->IsIgnored();
}

void ZEK_Fld_SetIgnored(ZEKFieldDefnH hDefn, int bIgnored)
{
    ZEKFieldDefn::FromHandle(hDefn)->SetIgnored(bIgnored);
}

int ZEK_Fld_IsNullable(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->IsNullable();
}

void ZEK_Fld_SetNullable(ZEKFieldDefnH hDefn, int bNullableIn)
{
    ZEKFieldDefn::FromHandle(hDefn)->SetNullable(bNullableIn);
}

int ZEK_Fld_IsUnique(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->IsUnique();
}

void ZEK_Fld_SetUnique(ZEKFieldDefnH hDefn, int bUniqueIn)
{
    ZEKFieldDefn::FromHandle(hDefn)->SetUnique(bUniqueIn);
}

const char *ZEK_Fld_GetDefault(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->GetDefault();
}

void ZEK_Fld_SetDefault(ZEKFieldDefnH hDefn, const char *pszDefault)
{
    ZEKFieldDefn::FromHandle(hDefn)->SetDefault(pszDefault);
}

int ZEK_Fld_IsDefaultDriverSpecific(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->IsDefaultDriverSpecific();
}

const char *ZEK_Fld_GetDomainName(ZEKFieldDefnH hDefn)
{
    return ZEKFieldDefn::FromHandle(hDefn)->GetDomainName().c_str();
}

void ZEK_Fld_SetDomainName(ZEKFieldDefnH hDefn, const char *pszName)
{
    try
    {
        ZEKFieldDefn::FromHandle(hDefn)->SetDomainName(pszName ? pszName : "");
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Out of memory in ZEK_Fld_SetDomainName");
    }
}
