/*
 * zekfeaturedefn.cpp: feature definitions (the schema of a layer), their
 * reference count, field-map computation for copies between schemas, and
 * the ZEK_FD_ flat interface.
 */
#include "zekfeature_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <map>
#include <new>
#include <string>

namespace
{

void ReportInvalidIndex(int i)
{
    QOXError(QE_Failure, QOXE_Generic, "Invalid index : %d", i);
}

std::string ToUpperASCII(const char *pszText)
{
    std::string osUpper(pszText);
    for (char &ch : osUpper)
    {
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    }
    return osUpper;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Life cycle                                                          */
/* ------------------------------------------------------------------------ */

ZEKFeatureDefn::ZEKFeatureDefn(const char *pszName)
    : pszFeatureClassName(QOXStrdup(pszName))
{
    apoGeomFieldDefn.push_back(std::unique_ptr<ZEKGeomFieldDefn>(
        new ZEKGeomFieldDefn("", wkbUnknown)));
}

ZEKFeatureDefn::~ZEKFeatureDefn()
{
    if (nRefCount != 0)
    {
        QOXDebug("ZEKFeatureDefn", "ZEKFeatureDefn %s with a ref count of %d "
                                   "deleted!",
                 pszFeatureClassName, nRefCount);
    }
    QOXFree(pszFeatureClassName);
    apoGeomFieldDefn.clear();
    apoFieldDefn.clear();
}

ZEKFeatureDefn *ZEKFeatureDefn::CreateFeatureDefn(const char *pszName)
{
    return new ZEKFeatureDefn(pszName);
}

void ZEKFeatureDefn::DestroyFeatureDefn(ZEKFeatureDefn *poDefn)
{
    delete poDefn;
}

int ZEKFeatureDefn::Reference()
{
    return QOXAtomicAdd(&nRefCount, 1);
}

int ZEKFeatureDefn::Dereference()
{
    return QOXAtomicAdd(&nRefCount, -1);
}

void ZEKFeatureDefn::Release()
{
    if (QOXAtomicAdd(&nRefCount, -1) <= 0)
        delete this;
}

/* ------------------------------------------------------------------------ */
/*      Name                                                                */
/* ------------------------------------------------------------------------ */

const char *ZEKFeatureDefn::GetName() const
{
    return pszFeatureClassName;
}

void ZEKFeatureDefn::SetName(const char *pszName)
{
    char *pszNew = QOXStrdup(pszName);
    QOXFree(pszFeatureClassName);
    pszFeatureClassName = pszNew;
}

/* ------------------------------------------------------------------------ */
/*      Attribute fields                                                    */
/* ------------------------------------------------------------------------ */

int ZEKFeatureDefn::GetFieldCount() const
{
    return static_cast<int>(apoFieldDefn.size());
}

ZEKFieldDefn *ZEKFeatureDefn::GetFieldDefn(int i)
{
    if (i < 0 || i >= GetFieldCount())
    {
        ReportInvalidIndex(i);
        return nullptr;
    }
    return apoFieldDefn[static_cast<size_t>(i)].get();
}

const ZEKFieldDefn *ZEKFeatureDefn::GetFieldDefn(int i) const
{
    return const_cast<ZEKFeatureDefn *>(this)->GetFieldDefn(i);
}

int ZEKFeatureDefn::GetFieldIndex(const char *pszFieldName) const
{
    const int nFieldCount = GetFieldCount();
    for (int i = 0; i < nFieldCount; ++i)
    {
        const ZEKFieldDefn *poFDefn = GetFieldDefn(i);
        if (poFDefn != nullptr && EQUAL(pszFieldName, poFDefn->GetNameRef()))
            return i;
    }
    return -1;
}

int ZEKFeatureDefn::GetFieldIndexCaseSensitive(const char *pszFieldName) const
{
    const int nFieldCount = GetFieldCount();
    for (int i = 0; i < nFieldCount; ++i)
    {
        const ZEKFieldDefn *poFDefn = GetFieldDefn(i);
        if (poFDefn != nullptr && strcmp(pszFieldName, poFDefn->GetNameRef()) == 0)
            return i;
    }
    return -1;
}

void ZEKFeatureDefn::AddFieldDefn(const ZEKFieldDefn *poNewDefn)
{
    apoFieldDefn.push_back(
        std::unique_ptr<ZEKFieldDefn>(new ZEKFieldDefn(poNewDefn)));
}

ZEKErrorCode ZEKFeatureDefn::DeleteFieldDefn(int iField)
{
    if (iField < 0 || iField >= GetFieldCount())
        return ZEKERR_FAILURE;
    apoFieldDefn.erase(apoFieldDefn.begin() + iField);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKFeatureDefn::ReorderFieldDefns(const int *panMap)
{
    const int nFieldCount = GetFieldCount();
    if (nFieldCount == 0)
        return ZEKERR_NONE;

    const ZEKErrorCode eErr = ZEKCheckPermutation(panMap, nFieldCount);
    if (eErr != ZEKERR_NONE)
        return eErr;

    std::vector<std::unique_ptr<ZEKFieldDefn>> apoNew(
        static_cast<size_t>(nFieldCount));
    for (int i = 0; i < nFieldCount; ++i)
        apoNew[static_cast<size_t>(i)] =
            std::move(apoFieldDefn[static_cast<size_t>(panMap[i])]);
    apoFieldDefn = std::move(apoNew);
    return ZEKERR_NONE;
}

void ZEKFeatureDefn::ReserveSpaceForFields(int nFieldCountIn)
{
    if (nFieldCountIn > 0)
        apoFieldDefn.reserve(static_cast<size_t>(nFieldCountIn));
}

/* ------------------------------------------------------------------------ */
/*      Geometry fields                                                     */
/* ------------------------------------------------------------------------ */

int ZEKFeatureDefn::GetGeomFieldCount() const
{
    return static_cast<int>(apoGeomFieldDefn.size());
}

ZEKGeomFieldDefn *ZEKFeatureDefn::GetGeomFieldDefn(int i)
{
    if (i < 0 || i >= GetGeomFieldCount())
    {
        ReportInvalidIndex(i);
        return nullptr;
    }
    return apoGeomFieldDefn[static_cast<size_t>(i)].get();
}

const ZEKGeomFieldDefn *ZEKFeatureDefn::GetGeomFieldDefn(int i) const
{
    return const_cast<ZEKFeatureDefn *>(this)->GetGeomFieldDefn(i);
}

int ZEKFeatureDefn::GetGeomFieldIndex(const char *pszGeomFieldName) const
{
    const int nGeomFieldCount = GetGeomFieldCount();
    for (int i = 0; i < nGeomFieldCount; ++i)
    {
        const ZEKGeomFieldDefn *poGFldDefn = GetGeomFieldDefn(i);
        if (poGFldDefn != nullptr &&
            EQUAL(pszGeomFieldName, poGFldDefn->GetNameRef()))
            return i;
    }
    return -1;
}

void ZEKFeatureDefn::AddGeomFieldDefn(
    std::unique_ptr<ZEKGeomFieldDefn> &&poNewDefn)
{
    apoGeomFieldDefn.emplace_back(std::move(poNewDefn));
}

void ZEKFeatureDefn::AddGeomFieldDefn(const ZEKGeomFieldDefn *poNewDefn)
{
    apoGeomFieldDefn.push_back(
        std::unique_ptr<ZEKGeomFieldDefn>(new ZEKGeomFieldDefn(poNewDefn)));
}

ZEKErrorCode ZEKFeatureDefn::DeleteGeomFieldDefn(int iGeomField)
{
    if (iGeomField < 0 || iGeomField >= GetGeomFieldCount())
        return ZEKERR_FAILURE;
    apoGeomFieldDefn.erase(apoGeomFieldDefn.begin() + iGeomField);
    return ZEKERR_NONE;
}

ZEKwkbGeometryType ZEKFeatureDefn::GetGeomType() const
{
    if (GetGeomFieldCount() == 0)
        return wkbNone;
    const ZEKGeomFieldDefn *poGFldDefn = GetGeomFieldDefn(0);
    if (poGFldDefn == nullptr)
        return wkbNone;
    ZEKwkbGeometryType eType = poGFldDefn->GetType();
    /* wkbUnknown carrying the 2.5D flag and nothing else. */
    if (static_cast<unsigned>(eType) == 0x80000000U &&
        QOXTestBool(QOXGetConfigOption("KELMO_HACK", "NO")))
        eType = wkbUnknown;
    return eType;
}

void ZEKFeatureDefn::SetGeomType(ZEKwkbGeometryType eNewType)
{
    const int nGeomFieldCount = GetGeomFieldCount();
    if (nGeomFieldCount > 0)
    {
        if (nGeomFieldCount == 1 && eNewType == wkbNone)
            DeleteGeomFieldDefn(0);
        else
            GetGeomFieldDefn(0)->SetType(eNewType);
    }
    else if (eNewType != wkbNone)
    {
        AddGeomFieldDefn(std::unique_ptr<ZEKGeomFieldDefn>(
            new ZEKGeomFieldDefn("", eNewType)));
    }
}

int ZEKFeatureDefn::IsGeometryIgnored() const
{
    if (GetGeomFieldCount() == 0)
        return FALSE;
    const ZEKGeomFieldDefn *poGFldDefn = GetGeomFieldDefn(0);
    return poGFldDefn != nullptr && poGFldDefn->IsIgnored();
}

void ZEKFeatureDefn::SetGeometryIgnored(int bIgnore)
{
    if (GetGeomFieldCount() > 0)
    {
        ZEKGeomFieldDefn *poGFldDefn = GetGeomFieldDefn(0);
        if (poGFldDefn != nullptr)
            poGFldDefn->SetIgnored(bIgnore);
    }
}

/* ------------------------------------------------------------------------ */
/*      Whole definition                                                    */
/* ------------------------------------------------------------------------ */

ZEKFeatureDefn *ZEKFeatureDefn::Clone() const
{
    auto poCopy = std::unique_ptr<ZEKFeatureDefn>(new ZEKFeatureDefn(GetName()));

    const int nFieldCount = GetFieldCount();
    poCopy->ReserveSpaceForFields(nFieldCount);
    for (int i = 0; i < nFieldCount; ++i)
        poCopy->AddFieldDefn(GetFieldDefn(i));

    /* The implicit geometry field of the constructor goes away: the source
     * says which geometry fields there are. */
    poCopy->DeleteGeomFieldDefn(0);
    const int nGeomFieldCount = GetGeomFieldCount();
    for (int i = 0; i < nGeomFieldCount; ++i)
        poCopy->AddGeomFieldDefn(GetGeomFieldDefn(i));

    return poCopy.release();
}

int ZEKFeatureDefn::IsSame(const ZEKFeatureDefn *poOtherFeatureDefn) const
{
    const int nFieldCount = GetFieldCount();
    const int nGeomFieldCount = GetGeomFieldCount();
    if (strcmp(GetName(), poOtherFeatureDefn->GetName()) != 0 ||
        nFieldCount != poOtherFeatureDefn->GetFieldCount() ||
        nGeomFieldCount != poOtherFeatureDefn->GetGeomFieldCount())
        return FALSE;

    for (int i = 0; i < nFieldCount; ++i)
    {
        const ZEKFieldDefn *poFldDefn = GetFieldDefn(i);
        const ZEKFieldDefn *poOtherFldDefn =
            poOtherFeatureDefn->GetFieldDefn(i);
        if (!poFldDefn->IsSame(poOtherFldDefn))
            return FALSE;
    }
    for (int i = 0; i < nGeomFieldCount; ++i)
    {
        const ZEKGeomFieldDefn *poGFldDefn = GetGeomFieldDefn(i);
        const ZEKGeomFieldDefn *poOtherGFldDefn =
            poOtherFeatureDefn->GetGeomFieldDefn(i);
        if (!poGFldDefn->IsSame(poOtherGFldDefn))
            return FALSE;
    }
    return TRUE;
}

std::vector<int>
ZEKFeatureDefn::ComputeMapForSetFrom(const ZEKFeatureDefn *poSrcFDefn,
                                     bool bForgiving) const
{
    std::map<std::string, int> oMapNameToTargetFieldIndex;
    std::map<std::string, int> oMapNameToTargetFieldIndexUC;
    const int nFieldCount = GetFieldCount();
    for (int i = 0; i < nFieldCount; ++i)
    {
        const ZEKFieldDefn *poFldDefn = GetFieldDefn(i);
        if (poFldDefn == nullptr)
            continue;
        /* The first of duplicate names wins. */
        oMapNameToTargetFieldIndex.emplace(poFldDefn->GetNameRef(), i);
    }

    const int nSrcFieldCount = poSrcFDefn->GetFieldCount();
    std::vector<int> aoMapSrcToTargetIdx(static_cast<size_t>(nSrcFieldCount));
    bool bUpperTableBuilt = false;
    for (int i = 0; i < nSrcFieldCount; ++i)
    {
        const ZEKFieldDefn *poSrcFldDefn = poSrcFDefn->GetFieldDefn(i);
        if (poSrcFldDefn == nullptr)
            return std::vector<int>();
        const char *pszSrcName = poSrcFldDefn->GetNameRef();

        auto oIter = oMapNameToTargetFieldIndex.find(pszSrcName);
        if (oIter != oMapNameToTargetFieldIndex.end())
        {
            aoMapSrcToTargetIdx[static_cast<size_t>(i)] = oIter->second;
            continue;
        }

        if (!bUpperTableBuilt)
        {
            bUpperTableBuilt = true;
            for (int j = 0; j < nFieldCount; ++j)
            {
                const ZEKFieldDefn *poFldDefn = GetFieldDefn(j);
                if (poFldDefn == nullptr)
                    continue;
                /* The last of duplicate names wins. */
                oMapNameToTargetFieldIndexUC[ToUpperASCII(
                    poFldDefn->GetNameRef())] = j;
            }
        }

        oIter = oMapNameToTargetFieldIndexUC.find(ToUpperASCII(pszSrcName));
        if (oIter != oMapNameToTargetFieldIndexUC.end())
        {
            aoMapSrcToTargetIdx[static_cast<size_t>(i)] = oIter->second;
        }
        else if (bForgiving)
        {
            aoMapSrcToTargetIdx[static_cast<size_t>(i)] = -1;
        }
        else
        {
            return std::vector<int>();
        }
    }
    return aoMapSrcToTargetIdx;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface: handles are trusted except in ZEK_FD_IsSame         */
/* ------------------------------------------------------------------------ */

ZEKFeatureDefnH ZEK_FD_Create(const char *pszName)
{
    try
    {
        return ZEKFeatureDefn::ToHandle(new ZEKFeatureDefn(pszName));
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory in ZEK_FD_Create");
        return nullptr;
    }
}

void ZEK_FD_Destroy(ZEKFeatureDefnH hDefn)
{
    delete ZEKFeatureDefn::FromHandle(hDefn);
}

void ZEK_FD_Release(ZEKFeatureDefnH hDefn)
{
    ZEKFeatureDefn::FromHandle(hDefn)->Release();
}

int ZEK_FD_Reference(ZEKFeatureDefnH hDefn)
{
    return ZEKFeatureDefn::FromHandle(hDefn)->Reference();
}

int ZEK_FD_Dereference(ZEKFeatureDefnH hDefn)
{
    return ZEKFeatureDefn::FromHandle(hDefn)->Dereference();
}

int ZEK_FD_GetReferenceCount(ZEKFeatureDefnH hDefn)
{
    return ZEKFeatureDefn::FromHandle(hDefn)->GetReferenceCount();
}

const char *ZEK_FD_GetName(ZEKFeatureDefnH hDefn)
{
    return ZEKFeatureDefn::FromHandle(hDefn)->GetName();
}

int ZEK_FD_GetFieldCount(ZEKFeatureDefnH hDefn)
{
    return ZEKFeatureDefn::FromHandle(hDefn)->GetFieldCount();
}

ZEKFieldDefnH ZEK_FD_GetFieldDefn(ZEKFeatureDefnH hDefn, int iField)
{
    return ZEKFieldDefn::ToHandle(
        ZEKFeatureDefn::FromHandle(hDefn)->GetFieldDefn(iField));
}

int ZEK_FD_GetFieldIndex(ZEKFeatureDefnH hDefn, const char *pszFieldName)
{
    return ZEKFeatureDefn::FromHandle(hDefn)->GetFieldIndex(pszFieldName);
}

void ZEK_FD_AddFieldDefn(ZEKFeatureDefnH hDefn, ZEKFieldDefnH hNewField)
{
    try
    {
        ZEKFeatureDefn::FromHandle(hDefn)->AddFieldDefn(
            ZEKFieldDefn::FromHandle(hNewField));
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Out of memory in ZEK_FD_AddFieldDefn");
    }
}

ZEKErrorCode ZEK_FD_DeleteFieldDefn(ZEKFeatureDefnH hDefn, int iField)
{
    return ZEKFeatureDefn::FromHandle(hDefn)->DeleteFieldDefn(iField);
}

ZEKErrorCode ZEK_FD_ReorderFieldDefns(ZEKFeatureDefnH hDefn,
                                      const int *panMap)
{
    try
    {
        return ZEKFeatureDefn::FromHandle(hDefn)->ReorderFieldDefns(panMap);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Out of memory in ZEK_FD_ReorderFieldDefns");
        return ZEKERR_NOT_ENOUGH_MEMORY;
    }
}

int ZEK_FD_GetGeomFieldCount(ZEKFeatureDefnH hDefn)
{
    return ZEKFeatureDefn::FromHandle(hDefn)->GetGeomFieldCount();
}

ZEKGeomFieldDefnH ZEK_FD_GetGeomFieldDefn(ZEKFeatureDefnH hDefn,
                                          int iGeomField)
{
    return ZEKGeomFieldDefn::ToHandle(
        ZEKFeatureDefn::FromHandle(hDefn)->GetGeomFieldDefn(iGeomField));
}

int ZEK_FD_GetGeomFieldIndex(ZEKFeatureDefnH hDefn,
                             const char *pszGeomFieldName)
{
    return ZEKFeatureDefn::FromHandle(hDefn)->GetGeomFieldIndex(
        pszGeomFieldName);
}

void ZEK_FD_AddGeomFieldDefn(ZEKFeatureDefnH hDefn,
                             ZEKGeomFieldDefnH hNewGeomField)
{
    try
    {
        ZEKFeatureDefn::FromHandle(hDefn)->AddGeomFieldDefn(
            const_cast<const ZEKGeomFieldDefn *>(
                ZEKGeomFieldDefn::FromHandle(hNewGeomField)));
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Out of memory in ZEK_FD_AddGeomFieldDefn");
    }
}

ZEKErrorCode ZEK_FD_DeleteGeomFieldDefn(ZEKFeatureDefnH hDefn,
                                        int iGeomField)
{
    return ZEKFeatureDefn::FromHandle(hDefn)->DeleteGeomFieldDefn(iGeomField);
}

ZEKwkbGeometryType ZEK_FD_GetGeomType(ZEKFeatureDefnH hDefn)
{
    ZEKwkbGeometryType eType = ZEKFeatureDefn::FromHandle(hDefn)->GetGeomType();
    if (ZEK_GT_IsNonLinear(eType) && !ZEKGetNonLinearGeometriesEnabledFlag())
        eType = ZEK_GT_GetLinear(eType);
    return eType;
}

void ZEK_FD_SetGeomType(ZEKFeatureDefnH hDefn, ZEKwkbGeometryType eType)
{
    try
    {
        ZEKFeatureDefn::FromHandle(hDefn)->SetGeomType(eType);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Out of memory in ZEK_FD_SetGeomType");
    }
}

int ZEK_FD_IsGeometryIgnored(ZEKFeatureDefnH hDefn)
{
    return ZEKFeatureDefn::FromHandle(hDefn)->IsGeometryIgnored();
}

void ZEK_FD_SetGeometryIgnored(ZEKFeatureDefnH hDefn, int bIgnore)
{
    ZEKFeatureDefn::FromHandle(hDefn)->SetGeometryIgnored(bIgnore);
}

int ZEK_FD_IsStyleIgnored(ZEKFeatureDefnH hDefn)
{
    return ZEKFeatureDefn::FromHandle(hDefn)->IsStyleIgnored();
}

void ZEK_FD_SetStyleIgnored(ZEKFeatureDefnH hDefn, int bIgnore)
{
    ZEKFeatureDefn::FromHandle(hDefn)->SetStyleIgnored(bIgnore != 0);
}

int ZEK_FD_IsSame(ZEKFeatureDefnH hFDefn, ZEKFeatureDefnH hOtherFDefn)
{
    VALIDATE_POINTER1(hFDefn, "ZEK_FD_IsSame", FALSE);
    VALIDATE_POINTER1(hOtherFDefn, "ZEK_FD_IsSame", FALSE);
    return ZEKFeatureDefn::FromHandle(hFDefn)->IsSame(
        ZEKFeatureDefn::FromHandle(hOtherFDefn));
}
