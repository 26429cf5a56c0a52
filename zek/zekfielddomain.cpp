/*
 * zekfielddomain.cpp: coded-value, range and glob field domains and their
 * flat interface.
 */

#include "zek_fielddomain.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace
{

void FreeCodedValues(std::vector<ZEKCodedValue> &asValues)
{
    for (auto &sValue : asValues)
    {
        VUQFree(sValue.pszCode);
        VUQFree(sValue.pszValue);
    }
    asValues.clear();
}

ZEKField MakeUnsetField()
{
    ZEKField sField;
    memset(&sField, 0, sizeof(sField));
    sField.Set.nMarker1 = ZEK_UNSET_MARKER;
    sField.Set.nMarker2 = ZEK_UNSET_MARKER;
    sField.Set.nMarker3 = ZEK_UNSET_MARKER;
    return sField;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Classes                                                             */
/* ------------------------------------------------------------------------ */

ZEKFieldDomain::ZEKFieldDomain(const std::string &osName,
                               const std::string &osDescription,
                               ZEKFieldDomainType eDomainType,
                               ZEKFieldType eFieldType,
                               ZEKFieldSubType eFieldSubType)
    : m_osName(osName), m_osDescription(osDescription),
      m_eDomainType(eDomainType), m_eFieldType(eFieldType),
      m_eFieldSubType(eFieldSubType)
{
}

ZEKFieldDomain::~ZEKFieldDomain() = default;

ZEKCodedFieldDomain::ZEKCodedFieldDomain(const std::string &osName,
                                         const std::string &osDescription,
                                         ZEKFieldType eFieldType,
                                         ZEKFieldSubType eFieldSubType,
                                         std::vector<ZEKCodedValue> &&asValues)
    : ZEKFieldDomain(osName, osDescription, ZFDT_CODED, eFieldType,
                     eFieldSubType),
      m_asValues(std::move(asValues))
{
    if (m_asValues.empty() || m_asValues.back().pszCode != nullptr)
    {
        try
        {
            m_asValues.push_back(ZEKCodedValue{nullptr, nullptr});
        }
        catch (...)
        {
            // The destructor will not run: release what we took over.
            FreeCodedValues(m_asValues);
            throw;
        }
    }
}

ZEKCodedFieldDomain::~ZEKCodedFieldDomain()
{
    FreeCodedValues(m_asValues);
}

ZEKCodedFieldDomain *ZEKCodedFieldDomain::Clone() const
{
    ZEKFieldDomain *poDomain = ZEKFieldDomain::FromHandle(
        ZEK_CodedFldDomain_Create(m_osName.c_str(), m_osDescription.c_str(),
                                  m_eFieldType, m_eFieldSubType,
                                  m_asValues.data()));
    return static_cast<ZEKCodedFieldDomain *>(poDomain);
}

ZEKRangeFieldDomain::ZEKRangeFieldDomain(
    const std::string &osName, const std::string &osDescription,
    ZEKFieldType eFieldType, ZEKFieldSubType eFieldSubType,
    const ZEKField &sMin, bool bMinIsInclusive, const ZEKField &sMax,
    bool bMaxIsInclusive)
    : ZEKFieldDomain(osName, osDescription, ZFDT_RANGE, eFieldType,
                     eFieldSubType),
      m_sMin(sMin), m_sMax(sMax), m_bMinIsInclusive(bMinIsInclusive),
      m_bMaxIsInclusive(bMaxIsInclusive)
{
}

ZEKRangeFieldDomain *ZEKRangeFieldDomain::Clone() const
{
    try
    {
        return new ZEKRangeFieldDomain(m_osName, m_osDescription, m_eFieldType,
                                       m_eFieldSubType, m_sMin,
                                       m_bMinIsInclusive, m_sMax,
                                       m_bMaxIsInclusive);
    }
    catch (const std::bad_alloc &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    return nullptr;
}

ZEKGlobFieldDomain::ZEKGlobFieldDomain(const std::string &osName,
                                       const std::string &osDescription,
                                       ZEKFieldType eFieldType,
                                       ZEKFieldSubType eFieldSubType,
                                       const std::string &osGlob)
    : ZEKFieldDomain(osName, osDescription, ZFDT_GLOB, eFieldType,
                     eFieldSubType),
      m_osGlob(osGlob)
{
}

ZEKGlobFieldDomain *ZEKGlobFieldDomain::Clone() const
{
    try
    {
        return new ZEKGlobFieldDomain(m_osName, m_osDescription, m_eFieldType,
                                      m_eFieldSubType, m_osGlob);
    }
    catch (const std::bad_alloc &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

ZEKFieldDomainH ZEK_CodedFldDomain_Create(const char *pszName,
                                          const char *pszDescription,
                                          ZEKFieldType eFieldType,
                                          ZEKFieldSubType eFieldSubType,
                                          const ZEKCodedValue *enumeration)
{
    VALIDATE_POINTER1(pszName, "ZEK_CodedFldDomain_Create", nullptr);
    VALIDATE_POINTER1(enumeration, "ZEK_CodedFldDomain_Create", nullptr);

    size_t nCount = 0;
    while (enumeration[nCount].pszCode != nullptr)
        ++nCount;

    std::vector<ZEKCodedValue> asValues;
    try
    {
        asValues.reserve(nCount + 1);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }

    // Room is reserved: the appends below cannot throw.
    for (size_t i = 0; i < nCount; ++i)
    {
        ZEKCodedValue sValue{nullptr, nullptr};
        sValue.pszCode = VUQ_STRDUP_VERBOSE(enumeration[i].pszCode);
        if (sValue.pszCode == nullptr)
        {
            FreeCodedValues(asValues);
            return nullptr;
        }
        if (enumeration[i].pszValue != nullptr)
        {
            sValue.pszValue = VUQ_STRDUP_VERBOSE(enumeration[i].pszValue);
            if (sValue.pszValue == nullptr)
            {
                VUQFree(sValue.pszCode);
                FreeCodedValues(asValues);
                return nullptr;
            }
        }
        asValues.push_back(sValue);
    }
    asValues.push_back(ZEKCodedValue{nullptr, nullptr});

    try
    {
        return ZEKFieldDomain::ToHandle(new ZEKCodedFieldDomain(
            pszName, pszDescription != nullptr ? pszDescription : "",
            eFieldType, eFieldSubType, std::move(asValues)));
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    // Still ours when the domain could not be built.
    FreeCodedValues(asValues);
    return nullptr;
}

ZEKFieldDomainH ZEK_RangeFldDomain_Create(const char *pszName,
                                          const char *pszDescription,
                                          ZEKFieldType eFieldType,
                                          ZEKFieldSubType eFieldSubType,
                                          const ZEKField *psMin,
                                          bool bMinIsInclusive,
                                          const ZEKField *psMax,
                                          bool bMaxIsInclusive)
{
    VALIDATE_POINTER1(pszName, "ZEK_RangeFldDomain_Create", nullptr);
    if (eFieldType != ZFTInteger && eFieldType != ZFTInteger64 &&
        eFieldType != ZFTReal && eFieldType != ZFTDateTime)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Unsupported field type");
        return nullptr;
    }

    const ZEKField sUnset = MakeUnsetField();
    try
    {
        return ZEKFieldDomain::ToHandle(new ZEKRangeFieldDomain(
            pszName, pszDescription != nullptr ? pszDescription : "",
            eFieldType, eFieldSubType, psMin != nullptr ? *psMin : sUnset,
            bMinIsInclusive, psMax != nullptr ? *psMax : sUnset,
            bMaxIsInclusive));
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    return nullptr;
}

ZEKFieldDomainH ZEK_GlobFldDomain_Create(const char *pszName,
                                         const char *pszDescription,
                                         ZEKFieldType eFieldType,
                                         ZEKFieldSubType eFieldSubType,
                                         const char *pszGlob)
{
    VALIDATE_POINTER1(pszName, "ZEK_GlobFldDomain_Create", nullptr);
    VALIDATE_POINTER1(pszGlob, "ZEK_GlobFldDomain_Create", nullptr);
    try
    {
        return ZEKFieldDomain::ToHandle(new ZEKGlobFieldDomain(
            pszName, pszDescription != nullptr ? pszDescription : "",
            eFieldType, eFieldSubType, pszGlob));
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    return nullptr;
}

void ZEK_FldDomain_Destroy(ZEKFieldDomainH hFieldDomain)
{
    delete ZEKFieldDomain::FromHandle(hFieldDomain);
}

const char *ZEK_FldDomain_GetName(ZEKFieldDomainH hFieldDomain)
{
    return ZEKFieldDomain::FromHandle(hFieldDomain)->GetName().c_str();
}

const char *ZEK_FldDomain_GetDescription(ZEKFieldDomainH hFieldDomain)
{
    return ZEKFieldDomain::FromHandle(hFieldDomain)->GetDescription().c_str();
}

ZEKFieldDomainType ZEK_FldDomain_GetDomainType(ZEKFieldDomainH hFieldDomain)
{
    return ZEKFieldDomain::FromHandle(hFieldDomain)->GetDomainType();
}

ZEKFieldType ZEK_FldDomain_GetFieldType(ZEKFieldDomainH hFieldDomain)
{
    return ZEKFieldDomain::FromHandle(hFieldDomain)->GetFieldType();
}

ZEKFieldSubType ZEK_FldDomain_GetFieldSubType(ZEKFieldDomainH hFieldDomain)
{
    return ZEKFieldDomain::FromHandle(hFieldDomain)->GetFieldSubType();
}

ZEKFieldDomainSplitPolicy
ZEK_FldDomain_GetSplitPolicy(ZEKFieldDomainH hFieldDomain)
{
    return ZEKFieldDomain::FromHandle(hFieldDomain)->GetSplitPolicy();
}

void ZEK_FldDomain_SetSplitPolicy(ZEKFieldDomainH hFieldDomain,
                                  ZEKFieldDomainSplitPolicy policy)
{
    ZEKFieldDomain::FromHandle(hFieldDomain)->SetSplitPolicy(policy);
}

ZEKFieldDomainMergePolicy
ZEK_FldDomain_GetMergePolicy(ZEKFieldDomainH hFieldDomain)
{
    return ZEKFieldDomain::FromHandle(hFieldDomain)->GetMergePolicy();
}

void ZEK_FldDomain_SetMergePolicy(ZEKFieldDomainH hFieldDomain,
                                  ZEKFieldDomainMergePolicy policy)
{
    ZEKFieldDomain::FromHandle(hFieldDomain)->SetMergePolicy(policy);
}

const ZEKCodedValue *
ZEK_CodedFldDomain_GetEnumeration(ZEKFieldDomainH hFieldDomain)
{
    const auto poDomain = dynamic_cast<const ZEKCodedFieldDomain *>(
        ZEKFieldDomain::FromHandle(hFieldDomain));
    if (poDomain == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "This function should be called with a coded field domain "
                 "object");
        return nullptr;
    }
    return poDomain->GetEnumeration();
}

const ZEKField *ZEK_RangeFldDomain_GetMin(ZEKFieldDomainH hFieldDomain,
                                          bool *pbIsInclusiveOut)
{
    const auto poDomain = dynamic_cast<const ZEKRangeFieldDomain *>(
        ZEKFieldDomain::FromHandle(hFieldDomain));
    if (poDomain == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "This function should be called with a range field domain "
                 "object");
        static const ZEKField sUnsetMin = MakeUnsetField();
        return &sUnsetMin;
    }
    bool bIsInclusive = false;
    const ZEKField &sMin = poDomain->GetMin(bIsInclusive);
    if (pbIsInclusiveOut != nullptr)
        *pbIsInclusiveOut = bIsInclusive;
    return &sMin;
}

const ZEKField *ZEK_RangeFldDomain_GetMax(ZEKFieldDomainH hFieldDomain,
                                          bool *pbIsInclusiveOut)
{
    const auto poDomain = dynamic_cast<const ZEKRangeFieldDomain *>(
        ZEKFieldDomain::FromHandle(hFieldDomain));
    if (poDomain == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "This function should be called with a range field domain "
                 "object");
        static const ZEKField sUnsetMax = MakeUnsetField();
        return &sUnsetMax;
    }
    bool bIsInclusive = false;
    const ZEKField &sMax = poDomain->GetMax(bIsInclusive);
    if (pbIsInclusiveOut != nullptr)
        *pbIsInclusiveOut = bIsInclusive;
    return &sMax;
}

const char *ZEK_GlobFldDomain_GetGlob(ZEKFieldDomainH hFieldDomain)
{
    const auto poDomain = dynamic_cast<const ZEKGlobFieldDomain *>(
        ZEKFieldDomain::FromHandle(hFieldDomain));
    if (poDomain == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "This function should be called with a glob field domain "
                 "object");
        return nullptr;
    }
    return poDomain->GetGlob().c_str();
}
