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

/* ---- multidimensional views [mdviews] ---- */
#include <cstddef>
#include <vector>
#ifdef VOXA_MULTIDIM_H_INCLUDED
/* A clone of poSRS whose data-axis mapping follows the view's axes:
 * anViewToParent gives, per view axis, the parent axis it shows or -1 for
 * a new axis; parent axes that no view axis shows map to 0. Null when
 * poSRS is null. */
std::shared_ptr<ZEKSpatialReference>
VOXAMDRemapSpatialRefAxes(const std::shared_ptr<ZEKSpatialReference> &poSRS,
                          const std::vector<int64_t> &anViewToParent);
#endif

/* Calls f(source, destination) for every element of a request of
 * nDims dimensions, last dimension fastest; the two addresses advance by
 * the byte steps srcInc[i] and dstInc[i] along dimension i. Without
 * dimensions f is called once. pSrc may be null with zero steps. */
template <class F>
inline void VOXAMDWalkRowMajor(size_t nDims, const size_t *count,
                               const ptrdiff_t *srcInc,
                               const ptrdiff_t *dstInc, const uint8_t *pSrc,
                               uint8_t *pDst, F &&f)
{
    if (nDims == 0)
    {
        f(pSrc, pDst);
        return;
    }
    std::vector<size_t> anIdx(nDims, 0);
    std::vector<const uint8_t *> apSrc(nDims, pSrc);
    std::vector<uint8_t *> apDst(nDims, pDst);
    size_t d = 0;
    while (true)
    {
        while (d + 1 < nDims)
        {
            ++d;
            apSrc[d] = apSrc[d - 1];
            apDst[d] = apDst[d - 1];
            anIdx[d] = 0;
        }
        const ptrdiff_t nSrcInc = srcInc[d];
        const ptrdiff_t nDstInc = dstInc[d];
        for (size_t k = 0; k < count[d]; ++k)
        {
            const ptrdiff_t nK = static_cast<ptrdiff_t>(k);
            f(pSrc ? apSrc[d] + nK * nSrcInc : nullptr, apDst[d] + nK * nDstInc);
        }
        while (true)
        {
            if (d == 0)
                return;
            --d;
            if (++anIdx[d] < count[d])
            {
                if (pSrc)
                    apSrc[d] += srcInc[d];
                apDst[d] += dstInc[d];
                break;
            }
        }
    }
}
/* ---- end of multidimensional views [mdviews] ---- */

#endif /* VOXA_MULTIDIM_P_H_INCLUDED */
