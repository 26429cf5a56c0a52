/*
 * voxamajorobject.cpp: the common base of datasets, bands, drivers and
 * layers (description, flags, metadata by domain) and its flat interface.
 */
#include "voxa_priv.h"
#include "voxa_flat_p.h"

#include "qox_error.h"
#include "qox_string.h"

#include <cstdarg>

VOXAMajorObject::VOXAMajorObject() : nFlags(MO_VALID)
{
}

VOXAMajorObject::~VOXAMajorObject()
{
    // A cleared bit means that this object is being destroyed twice.
    if ((nFlags & MO_VALID) == 0)
        QOXDebug("VOXA", "In ~VOXAMajorObject on invalid object");
    nFlags &= ~MO_VALID;
}

int VOXAMajorObject::GetMOFlags() const
{
    return nFlags;
}

void VOXAMajorObject::SetMOFlags(int nNewFlags)
{
    nFlags = nNewFlags;
}

const char *VOXAMajorObject::GetDescription() const
{
    return sDescription.c_str();
}

void VOXAMajorObject::SetDescription(const char *pszNewDesc)
{
    sDescription = pszNewDesc;
}

char **VOXAMajorObject::BuildMetadataDomainList(char **papszList,
                                                int bCheckNonEmpty, ...)
{
    va_list args;
    va_start(args, bCheckNonEmpty);
    const char *pszDomain = nullptr;
    while ((pszDomain = va_arg(args, const char *)) != nullptr)
    {
        if (QSLFindString(papszList, pszDomain) < 0 &&
            (!bCheckNonEmpty || GetMetadata(pszDomain) != nullptr))
        {
            papszList = QSLAddString(papszList, pszDomain);
        }
    }
    va_end(args);
    return papszList;
}

char **VOXAMajorObject::GetMetadataDomainList()
{
    return QSLDuplicate(oMDMD.GetDomainList());
}

char **VOXAMajorObject::GetMetadata(const char *pszDomain)
{
    return oMDMD.GetMetadata(pszDomain);
}

QOXErr VOXAMajorObject::SetMetadata(QSLConstList papszMetadataIn,
                                    const char *pszDomain)
{
    nFlags |= MO_MD_DIRTY;
    return oMDMD.SetMetadata(papszMetadataIn, pszDomain);
}

const char *VOXAMajorObject::GetMetadataItem(const char *pszName,
                                             const char *pszDomain)
{
    return oMDMD.GetMetadataItem(pszName, pszDomain);
}

QOXErr VOXAMajorObject::SetMetadataItem(const char *pszName,
                                        const char *pszValue,
                                        const char *pszDomain)
{
    nFlags |= MO_MD_DIRTY;
    return oMDMD.SetMetadataItem(pszName, pszValue, pszDomain);
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

const char *QOX_STDCALL VOXAGetDescription(VOXAMajorObjectH hObject)
{
    VALIDATE_POINTER1(hObject, "VOXAGetDescription", nullptr);
    return VOXAMajorObject::FromHandle(hObject)->GetDescription();
}

void QOX_STDCALL VOXASetDescription(VOXAMajorObjectH hObject,
                                    const char *pszNewDesc)
{
    VALIDATE_POINTER0(hObject, "VOXASetDescription");
    VOXAFlatCallVoid("VOXASetDescription",
                     [&]
                     {
                         VOXAMajorObject::FromHandle(hObject)->SetDescription(
                             pszNewDesc);
                     });
}

char **QOX_STDCALL VOXAGetMetadataDomainList(VOXAMajorObjectH hObject)
{
    VALIDATE_POINTER1(hObject, "GetMetadataDomainList", nullptr);
    return VOXAFlatCall(
        "GetMetadataDomainList", static_cast<char **>(nullptr), [&]
        { return VOXAMajorObject::FromHandle(hObject)->GetMetadataDomainList(); });
}

char **QOX_STDCALL VOXAGetMetadata(VOXAMajorObjectH hObject,
                                   const char *pszDomain)
{
    VALIDATE_POINTER1(hObject, "VOXAGetMetadata", nullptr);
    return VOXAFlatCall(
        "VOXAGetMetadata", static_cast<char **>(nullptr), [&]
        { return VOXAMajorObject::FromHandle(hObject)->GetMetadata(pszDomain); });
}

QOXErr QOX_STDCALL VOXASetMetadata(VOXAMajorObjectH hObject,
                                   QSLConstList papszMD, const char *pszDomain)
{
    VALIDATE_POINTER1(hObject, "VOXASetMetadata", QE_Failure);
    return VOXAFlatCall("VOXASetMetadata", QE_Failure,
                        [&]
                        {
                            return VOXAMajorObject::FromHandle(hObject)
                                ->SetMetadata(papszMD, pszDomain);
                        });
}

const char *QOX_STDCALL VOXAGetMetadataItem(VOXAMajorObjectH hObject,
                                            const char *pszName,
                                            const char *pszDomain)
{
    VALIDATE_POINTER1(hObject, "VOXAGetMetadataItem", nullptr);
    return VOXAFlatCall("VOXAGetMetadataItem",
                        static_cast<const char *>(nullptr),
                        [&]
                        {
                            return VOXAMajorObject::FromHandle(hObject)
                                ->GetMetadataItem(pszName, pszDomain);
                        });
}

QOXErr QOX_STDCALL VOXASetMetadataItem(VOXAMajorObjectH hObject,
                                       const char *pszName,
                                       const char *pszValue,
                                       const char *pszDomain)
{
    VALIDATE_POINTER1(hObject, "VOXASetMetadataItem", QE_Failure);
    return VOXAFlatCall("VOXASetMetadataItem", QE_Failure,
                        [&]
                        {
                            return VOXAMajorObject::FromHandle(hObject)
                                ->SetMetadataItem(pszName, pszValue,
                                                  pszDomain);
                        });
}
