/*
 * zekgeomfielddefn.cpp: geometry field definitions and the ZEK_GFld_ flat
 * interface.
 */
#include "zek_feature.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "zek_spatialref.h"

#include <new>

ZEKGeomFieldDefn::ZEKGeomFieldDefn(const char *pszNameIn,
                                   ZEKwkbGeometryType eGeomTypeIn)
    : pszName(QOXStrdup(pszNameIn)), eGeomType(eGeomTypeIn)
{
}

ZEKGeomFieldDefn::ZEKGeomFieldDefn(const ZEKGeomFieldDefn *poPrototype)
    : pszName(QOXStrdup(poPrototype->GetNameRef())),
      eGeomType(poPrototype->GetType()),
      bNullable(poPrototype->IsNullable())
{
    const ZEKSpatialReference *poSRSSrc = poPrototype->GetSpatialRef();
    if (poSRSSrc != nullptr)
    {
        ZEKSpatialReference *poClone = poSRSSrc->Clone();
        if (poClone != nullptr)
        {
            SetSpatialRef(poClone);
            poClone->Release();
        }
    }
}

ZEKGeomFieldDefn::~ZEKGeomFieldDefn()
{
    QOXFree(pszName);
    if (poSRS != nullptr)
        poSRS->Release();
}

void ZEKGeomFieldDefn::Initialize(const char *pszNameIn,
                                  ZEKwkbGeometryType eTypeIn)
{
    SetName(pszNameIn);
    eGeomType = eTypeIn;
}

void ZEKGeomFieldDefn::SetName(const char *pszNameIn)
{
    if (pszName == pszNameIn)
        return;
    QOXFree(pszName);
    pszName = QOXStrdup(pszNameIn);
}

const ZEKSpatialReference *ZEKGeomFieldDefn::GetSpatialRef() const
{
    return poSRS;
}

void ZEKGeomFieldDefn::SetSpatialRef(const ZEKSpatialReference *poSRSIn)
{
    if (poSRSIn == poSRS)
        return;
    /* The definition shares the object by its reference count; it never
     * changes it. */
    ZEKSpatialReference *poNew = const_cast<ZEKSpatialReference *>(poSRSIn);
    if (poNew != nullptr)
        poNew->Reference();
    if (poSRS != nullptr)
        poSRS->Release();
    poSRS = poNew;
}

int ZEKGeomFieldDefn::IsSame(const ZEKGeomFieldDefn *poOther) const
{
    if (strcmp(GetNameRef(), poOther->GetNameRef()) != 0 ||
        GetType() != poOther->GetType() ||
        IsNullable() != poOther->IsNullable())
        return FALSE;

    const ZEKSpatialReference *poMySRS = GetSpatialRef();
    const ZEKSpatialReference *poOtherSRS = poOther->GetSpatialRef();
    return poMySRS == poOtherSRS ||
           (poMySRS != nullptr && poOtherSRS != nullptr &&
            poMySRS->IsSame(poOtherSRS));
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

ZEKGeomFieldDefnH ZEK_GFld_Create(const char *pszName,
                                  ZEKwkbGeometryType eType)
{
    try
    {
        return ZEKGeomFieldDefn::ToHandle(new ZEKGeomFieldDefn(pszName, eType));
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Out of memory in ZEK_GFld_Create");
        return nullptr;
    }
}

void ZEK_GFld_Destroy(ZEKGeomFieldDefnH hDefn)
{
    VALIDATE_POINTER0(hDefn, "ZEK_GFld_Destroy");
    delete ZEKGeomFieldDefn::FromHandle(hDefn);
}

void ZEK_GFld_SetName(ZEKGeomFieldDefnH hDefn, const char *pszName)
{
    VALIDATE_POINTER0(hDefn, "ZEK_GFld_SetName");
    ZEKGeomFieldDefn::FromHandle(hDefn)->SetName(pszName);
}

const char *ZEK_GFld_GetNameRef(ZEKGeomFieldDefnH hDefn)
{
    VALIDATE_POINTER1(hDefn, "ZEK_GFld_GetNameRef", "");
    return ZEKGeomFieldDefn::FromHandle(hDefn)->GetNameRef();
}

ZEKwkbGeometryType ZEK_GFld_GetType(ZEKGeomFieldDefnH hDefn)
{
    VALIDATE_POINTER1(hDefn, "ZEK_GFld_GetType", wkbUnknown);
    ZEKwkbGeometryType eType = ZEKGeomFieldDefn::FromHandle(hDefn)->GetType();
    if (ZEK_GT_IsNonLinear(eType) && !ZEKGetNonLinearGeometriesEnabledFlag())
        eType = ZEK_GT_GetLinear(eType);
    return eType;
}

void ZEK_GFld_SetType(ZEKGeomFieldDefnH hDefn, ZEKwkbGeometryType eType)
{
    VALIDATE_POINTER0(hDefn, "ZEK_GFld_SetType");
    ZEKGeomFieldDefn::FromHandle(hDefn)->SetType(eType);
}

ZEKSpatialReferenceH ZEK_GFld_GetSpatialRef(ZEKGeomFieldDefnH hDefn)
{
    VALIDATE_POINTER1(hDefn, "ZEK_GFld_GetSpatialRef", nullptr);
    return reinterpret_cast<ZEKSpatialReferenceH>(
        const_cast<ZEKSpatialReference *>(
            ZEKGeomFieldDefn::FromHandle(hDefn)->GetSpatialRef()));
}

void ZEK_GFld_SetSpatialRef(ZEKGeomFieldDefnH hDefn,
                            ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER0(hDefn, "ZEK_GFld_SetSpatialRef");
    ZEKGeomFieldDefn::FromHandle(hDefn)->SetSpatialRef(
        reinterpret_cast<ZEKSpatialReference *>(hSRS));
}

int ZEK_GFld_IsNullable(ZEKGeomFieldDefnH hDefn)
{
    return ZEKGeomFieldDefn::FromHandle(hDefn)->IsNullable();
}

void ZEK_GFld_SetNullable(ZEKGeomFieldDefnH hDefn, int bNullableIn)
{
    ZEKGeomFieldDefn::FromHandle(hDefn)->SetNullable(bNullableIn);
}

int ZEK_GFld_IsIgnored(ZEKGeomFieldDefnH hDefn)
{
    VALIDATE_POINTER1(hDefn, "ZEK_GFld_IsIgnored", FALSE);
    return ZEKGeomFieldDefn::FromHandle(hDefn)->IsIgnored();
}

void ZEK_GFld_SetIgnored(ZEKGeomFieldDefnH hDefn, int bIgnore)
{
    VALIDATE_POINTER0(hDefn, "ZEK_GFld_SetIgnored");
    ZEKGeomFieldDefn::FromHandle(hDefn)->SetIgnored(bIgnore);
}
