/*
 * zek_fielddomain.h: field domains: named constraints on attribute values
 * (a list of codes, a range, or a glob pattern) with the policies applied
 * when a feature is split or features are merged. Domains are kept by a
 * dataset; a field refers to its domain by name. Nothing here enforces a
 * domain on feature values.
 */
#ifndef ZEK_FIELDDOMAIN_H_INCLUDED
#define ZEK_FIELDDOMAIN_H_INCLUDED

#include "qox_port.h"
#include "zek_feature_api.h"
#include "zek_style_api.h"

#include <string>
#include <vector>

/** Base of the three kinds of domain. */
class QOX_DLL ZEKFieldDomain
{
  protected:
    std::string m_osName;
    std::string m_osDescription;
    ZEKFieldDomainType m_eDomainType;
    ZEKFieldType m_eFieldType;
    ZEKFieldSubType m_eFieldSubType;
    ZEKFieldDomainSplitPolicy m_eSplitPolicy = ZFDSP_DEFAULT_VALUE;
    ZEKFieldDomainMergePolicy m_eMergePolicy = ZFDMP_DEFAULT_VALUE;

    ZEKFieldDomain(const std::string &osName, const std::string &osDescription,
                   ZEKFieldDomainType eDomainType, ZEKFieldType eFieldType,
                   ZEKFieldSubType eFieldSubType);

  public:
    virtual ~ZEKFieldDomain();

    /** New, independent domain of the same kind, owned by the caller; null
     * when memory runs out. Split and merge policies are not carried over. */
    virtual ZEKFieldDomain *Clone() const = 0;

    const std::string &GetName() const
    {
        return m_osName;
    }
    const std::string &GetDescription() const
    {
        return m_osDescription;
    }
    ZEKFieldDomainType GetDomainType() const
    {
        return m_eDomainType;
    }
    ZEKFieldType GetFieldType() const
    {
        return m_eFieldType;
    }
    ZEKFieldSubType GetFieldSubType() const
    {
        return m_eFieldSubType;
    }
    ZEKFieldDomainSplitPolicy GetSplitPolicy() const
    {
        return m_eSplitPolicy;
    }
    void SetSplitPolicy(ZEKFieldDomainSplitPolicy policy)
    {
        m_eSplitPolicy = policy;
    }
    ZEKFieldDomainMergePolicy GetMergePolicy() const
    {
        return m_eMergePolicy;
    }
    void SetMergePolicy(ZEKFieldDomainMergePolicy policy)
    {
        m_eMergePolicy = policy;
    }

    static inline ZEKFieldDomainH ToHandle(ZEKFieldDomain *poDomain)
    {
        return reinterpret_cast<ZEKFieldDomainH>(poDomain);
    }
    static inline ZEKFieldDomain *FromHandle(ZEKFieldDomainH hDomain)
    {
        return reinterpret_cast<ZEKFieldDomain *>(hDomain);
    }
};

/** Allowed codes with their meanings. */
class QOX_DLL ZEKCodedFieldDomain : public ZEKFieldDomain
{
    std::vector<ZEKCodedValue> m_asValues{};

  public:
    /** Takes over asValues (codes and values allocated with the runtime's
     * allocators) and ends it with a null record when it has none. */
    ZEKCodedFieldDomain(const std::string &osName,
                        const std::string &osDescription,
                        ZEKFieldType eFieldType, ZEKFieldSubType eFieldSubType,
                        std::vector<ZEKCodedValue> &&asValues);
    ~ZEKCodedFieldDomain() override;

    ZEKCodedFieldDomain(const ZEKCodedFieldDomain &) = delete;
    ZEKCodedFieldDomain &operator=(const ZEKCodedFieldDomain &) = delete;

    ZEKCodedFieldDomain *Clone() const override;

    /** First record of the terminated array, owned by the domain. */
    const ZEKCodedValue *GetEnumeration() const
    {
        return m_asValues.data();
    }
};

/** Numeric or date-time range; an unset bound is no bound. */
class QOX_DLL ZEKRangeFieldDomain : public ZEKFieldDomain
{
    ZEKField m_sMin;
    ZEKField m_sMax;
    bool m_bMinIsInclusive;
    bool m_bMaxIsInclusive;

  public:
    /** The bounds are copied as they are; they own nothing. */
    ZEKRangeFieldDomain(const std::string &osName,
                        const std::string &osDescription,
                        ZEKFieldType eFieldType, ZEKFieldSubType eFieldSubType,
                        const ZEKField &sMin, bool bMinIsInclusive,
                        const ZEKField &sMax, bool bMaxIsInclusive);

    ZEKRangeFieldDomain *Clone() const override;

    const ZEKField &GetMin(bool &bIsInclusiveOut) const
    {
        bIsInclusiveOut = m_bMinIsInclusive;
        return m_sMin;
    }
    const ZEKField &GetMax(bool &bIsInclusiveOut) const
    {
        bIsInclusiveOut = m_bMaxIsInclusive;
        return m_sMax;
    }
};

/** Shell-style pattern that text values are to match. */
class QOX_DLL ZEKGlobFieldDomain : public ZEKFieldDomain
{
    std::string m_osGlob;

  public:
    ZEKGlobFieldDomain(const std::string &osName,
                       const std::string &osDescription,
                       ZEKFieldType eFieldType, ZEKFieldSubType eFieldSubType,
                       const std::string &osGlob);

    ZEKGlobFieldDomain *Clone() const override;

    const std::string &GetGlob() const
    {
        return m_osGlob;
    }
};

#endif /* ZEK_FIELDDOMAIN_H_INCLUDED */
