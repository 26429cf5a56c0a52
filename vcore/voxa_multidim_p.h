/*
 * voxa_multidim_p.h: helpers shared by the multidimensional model's
 * sources. Not installed.
 */
#ifndef VOXA_MULTIDIM_P_H_INCLUDED
#define VOXA_MULTIDIM_P_H_INCLUDED

#include <cstdint>
#include <memory>
#include <string>

/* Full name of a child: the name alone under an empty parent name, no
 * second "/" under the root "/". */
inline std::string VOXAMDBuildFullName(const std::string &osParentName,
                                       const std::string &osName)
{
    if (osParentName.empty())
        return osName;
    if (osParentName == "/")
        return "/" + osName;
    return osParentName + "/" + osName;
}

/* a * b, false when it does not fit in 64 bits. */
inline bool VOXAMDMulU64(uint64_t a, uint64_t b, uint64_t &res)
{
    return !__builtin_mul_overflow(a, b, &res);
}

inline bool VOXAMDAddU64(uint64_t a, uint64_t b, uint64_t &res)
{
    return !__builtin_add_overflow(a, b, &res);
}

inline bool VOXAMDMulI64(int64_t a, int64_t b, int64_t &res)
{
    return !__builtin_mul_overflow(a, b, &res);
}

inline bool VOXAMDAddI64(int64_t a, int64_t b, int64_t &res)
{
    return !__builtin_add_overflow(a, b, &res);
}

#ifdef VOXA_MULTIDIM_H_INCLUDED
/* Bodies of the flat handles. Group, dimension, attribute and array
 * handles each hold one shared reference; data type and component handles
 * own a copy, never shared with the model's objects. */
struct VOXAExtendedDataTypeHS
{
    VOXAExtendedDataType m_dt;
    explicit VOXAExtendedDataTypeHS(const VOXAExtendedDataType &dt) : m_dt(dt)
    {
    }
};

struct VOXAEDTComponentHS
{
    VOXAEDTComponent m_comp;
    explicit VOXAEDTComponentHS(const VOXAEDTComponent &comp) : m_comp(comp)
    {
    }
};

struct VOXAGroupHS
{
    std::shared_ptr<VOXAGroup> m_poImpl;
    explicit VOXAGroupHS(const std::shared_ptr<VOXAGroup> &poGroup)
        : m_poImpl(poGroup)
    {
    }
};

struct VOXAMDArrayHS
{
    std::shared_ptr<VOXAMDArray> m_poImpl;
    explicit VOXAMDArrayHS(const std::shared_ptr<VOXAMDArray> &poArray)
        : m_poImpl(poArray)
    {
    }
};

struct VOXAAttributeHS
{
    std::shared_ptr<VOXAAttribute> m_poImpl;
    explicit VOXAAttributeHS(const std::shared_ptr<VOXAAttribute> &poAttr)
        : m_poImpl(poAttr)
    {
    }
};

struct VOXADimensionHS
{
    std::shared_ptr<VOXADimension> m_poImpl;
    explicit VOXADimensionHS(const std::shared_ptr<VOXADimension> &poDim)
        : m_poImpl(poDim)
    {
    }
};
#endif

#endif /* VOXA_MULTIDIM_P_H_INCLUDED */
