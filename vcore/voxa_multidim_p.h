/*
 * voxa_multidim_p.h: helpers shared by the multidimensional model's
 * sources. Not installed.
 */
#ifndef VOXA_MULTIDIM_P_H_INCLUDED
#define VOXA_MULTIDIM_P_H_INCLUDED

#include <cstdint>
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

#endif /* VOXA_MULTIDIM_P_H_INCLUDED */
