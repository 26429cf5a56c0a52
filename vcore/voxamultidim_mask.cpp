/*
 * voxamultidim_mask.cpp: the validity mask of a numeric array, 1 where a
 * value is valid and 0 where it is not. Validity comes from the array's
 * nodata value and from the attributes "missing_value", "_FillValue",
 * "valid_min", "valid_max" and "valid_range"; NaN is always invalid. The
 * mask is computed from the parent on every read and stores nothing.
 */
#include "voxa_multidim.h"
#include "voxa_multidim_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{

/* The validity values of the parent, as doubles, each with its switch. */
struct ValidityValues
{
    bool bHasMissing = false;
    double dfMissing = 0;
    bool bHasFill = false;
    double dfFill = 0;
    bool bHasMin = false;
    double dfMin = 0;
    bool bHasMax = false;
    double dfMax = 0;

    bool Any() const
    {
        return bHasMissing || bHasFill || bHasMin || bHasMax;
    }
};

/* Whether v can be held exactly by T (the working type); NaN and values
 * outside T's range are refused. Doubles take anything. */
template <class T> bool Admit(double v, T &out)
{
    if constexpr (std::is_same<T, double>::value)
    {
        out = v;
        return true;
    }
    else
    {
        if (std::isnan(v))
            return false;
        if constexpr (std::is_same<T, float>::value)
        {
            if (v < -static_cast<double>(FLT_MAX) ||
                v > static_cast<double>(FLT_MAX))
                return false;
        }
        else
        {
            // 2^64 and 2^63 are the first values past the 64-bit types;
            // converting them would be undefined, so they are refused here.
            constexpr double dfUpperExclusive =
                std::is_signed<T>::value
                    ? -static_cast<double>(std::numeric_limits<T>::min())
                    : 2.0 * (static_cast<double>(std::numeric_limits<T>::max() /
                                                 2) +
                             1.0);
            if (v < static_cast<double>(std::numeric_limits<T>::min()) ||
                v >= dfUpperExclusive)
                return false;
        }
        const T tVal = static_cast<T>(v);
        if (static_cast<double>(tVal) != v)
            return false;
        out = tVal;
        return true;
    }
}

class VOXAMDArrayMask final : public VOXAPamMDArray
{
    std::shared_ptr<VOXAMDArray> m_parent;
    VOXAExtendedDataType m_dt = VOXAExtendedDataType::Create(VDT_Byte);

    ValidityValues CollectValidityValues() const;

    template <class T>
    void ReadInternal(size_t nDims, const size_t *count,
                      const ptrdiff_t *bufferStride,
                      const VOXAExtendedDataType &bufferDataType,
                      void *pDstBuffer, const void *pTempBuffer,
                      const std::vector<ptrdiff_t> &anPackedStrides,
                      const ValidityValues &oValues, bool bFastByteOutput,
                      size_t nElts) const;

  protected:
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override;

    bool IAdviseRead(const uint64_t *arrayStartIdx, const size_t *count,
                     QSLConstList papszOptions) const override
    {
        return m_parent->AdviseRead(arrayStartIdx, count, papszOptions);
    }

  public:
    VOXAMDArrayMask(const std::shared_ptr<VOXAMDArray> &poParent,
                    const std::shared_ptr<VOXAPamMultiDim> &poPam)
        : VOXAAbstractMDArray(std::string(),
                              "Mask of " + poParent->GetFullName()),
          VOXAPamMDArray(std::string(), "Mask of " + poParent->GetFullName(),
                         poPam),
          m_parent(poParent)
    {
    }

    static std::shared_ptr<VOXAMDArrayMask>
    Create(const std::shared_ptr<VOXAMDArray> &poParent)
    {
        const auto poPamParent =
            dynamic_cast<const VOXAPamMDArray *>(poParent.get());
        auto poView = std::make_shared<VOXAMDArrayMask>(
            poParent, poPamParent ? poPamParent->GetPAM() : nullptr);
        poView->SetSelf(poView);
        return poView;
    }

    bool IsWritable() const override
    {
        return false;
    }
    const std::string &GetFilename() const override
    {
        return m_parent->GetFilename();
    }
    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override
    {
        return m_parent->GetDimensions();
    }
    const VOXAExtendedDataType &GetDataType() const override
    {
        return m_dt;
    }
    std::shared_ptr<ZEKSpatialReference> GetSpatialRef() const override
    {
        return m_parent->GetSpatialRef();
    }
    std::vector<uint64_t> GetBlockSize() const override
    {
        return m_parent->GetBlockSize();
    }
};

/* An attribute holding one numeric value: a scalar, or one dimension of
 * size 1. */
bool IsSingleNumeric(const std::shared_ptr<VOXAAttribute> &poAttr)
{
    if (!poAttr || poAttr->GetDataType().GetClass() != VEC_Numeric)
        return false;
    const auto &dims = poAttr->GetDimensions();
    return dims.empty() || (dims.size() == 1 && dims[0]->GetSize() == 1);
}

ValidityValues VOXAMDArrayMask::CollectValidityValues() const
{
    ValidityValues o;
    const auto Fetch = [this](const char *pszName, bool &bHas, double &dfVal)
    {
        const auto poAttr = m_parent->GetAttribute(pszName);
        if (IsSingleNumeric(poAttr))
        {
            bHas = true;
            dfVal = poAttr->ReadAsDouble();
        }
    };
    Fetch("missing_value", o.bHasMissing, o.dfMissing);
    Fetch("_FillValue", o.bHasFill, o.dfFill);
    Fetch("valid_min", o.bHasMin, o.dfMin);
    Fetch("valid_max", o.bHasMax, o.dfMax);

    const auto poValidRange = m_parent->GetAttribute("valid_range");
    if (poValidRange && poValidRange->GetDimensionCount() == 1 &&
        poValidRange->GetDimensions()[0]->GetSize() == 2 &&
        poValidRange->GetDataType().GetClass() == VEC_Numeric)
    {
        const auto adfRange = poValidRange->ReadAsDoubleArray();
        if (adfRange.size() == 2)
        {
            o.bHasMin = true;
            o.dfMin = adfRange[0];
            o.bHasMax = true;
            o.dfMax = adfRange[1];
        }
    }
    return o;
}

/* Writes the bytes 0 or 1 (converted to the buffer type) at pDst. Types
 * holding strings get their own conversion per element, so that no two
 * elements share one allocation. */
class MaskValueWriter
{
    const VOXAExtendedDataType &m_oBufferDT;
    const VOXAExtendedDataType m_oByteDT =
        VOXAExtendedDataType::Create(VDT_Byte);
    const bool m_bByte;
    const bool m_bDynamic;
    std::vector<uint8_t> m_abyZero;
    std::vector<uint8_t> m_abyOne;

  public:
    explicit MaskValueWriter(const VOXAExtendedDataType &oBufferDT)
        : m_oBufferDT(oBufferDT), m_bByte(oBufferDT == m_oByteDT),
          m_bDynamic(oBufferDT.NeedsFreeDynamicMemory()),
          m_abyZero(oBufferDT.GetSize()), m_abyOne(oBufferDT.GetSize())
    {
        if (!m_bByte && !m_bDynamic)
        {
            const uint8_t abyVals[2] = {0, 1};
            VOXAExtendedDataType::CopyValue(&abyVals[0], m_oByteDT,
                                            m_abyZero.data(), m_oBufferDT);
            VOXAExtendedDataType::CopyValue(&abyVals[1], m_oByteDT,
                                            m_abyOne.data(), m_oBufferDT);
        }
    }

    void Write(uint8_t *pDst, bool bValid) const
    {
        if (m_bByte)
        {
            *pDst = bValid ? 1 : 0;
        }
        else if (m_bDynamic)
        {
            const uint8_t byVal = bValid ? 1 : 0;
            VOXAExtendedDataType::CopyValue(&byVal, m_oByteDT, pDst,
                                            m_oBufferDT);
        }
        else
        {
            const auto &ab = bValid ? m_abyOne : m_abyZero;
            memcpy(pDst, ab.data(), ab.size());
        }
    }
};

template <class T>
void VOXAMDArrayMask::ReadInternal(size_t nDims, const size_t *count,
                                   const ptrdiff_t *bufferStride,
                                   const VOXAExtendedDataType &bufferDataType,
                                   void *pDstBuffer, const void *pTempBuffer,
                                   const std::vector<ptrdiff_t> &anPackedStrides,
                                   const ValidityValues &oValues,
                                   bool bFastByteOutput, size_t nElts) const
{
    constexpr bool bIsFloat = std::is_floating_point<T>::value;

    // The nodata value is taken in the parent's own type when that is the
    // working type, so that 64-bit integer nodata values that a double
    // cannot hold exactly are still recognised.
    bool bHasNoData = false;
    T noData{};
    const void *pRawNoData = m_parent->GetRawNoDataValue();
    const auto &oParentDT = m_parent->GetDataType();
    if (pRawNoData != nullptr && oParentDT.GetClass() == VEC_Numeric)
    {
        if (!VOXADataTypeIsComplex(oParentDT.GetNumericDataType()))
        {
            memcpy(&noData, pRawNoData, sizeof(T));
            bHasNoData = !(bIsFloat && std::isnan(static_cast<double>(noData)));
        }
        else
        {
            double dfNoData = 0;
            VOXACopyWords(pRawNoData, oParentDT.GetNumericDataType(), 0,
                          &dfNoData, VDT_Float64, 0, 1);
            bHasNoData = Admit(dfNoData, noData);
        }
    }

    T missing{}, fill{}, minVal{}, maxVal{};
    const bool bHasMissing =
        oValues.bHasMissing && Admit(oValues.dfMissing, missing);
    const bool bHasFill = oValues.bHasFill && Admit(oValues.dfFill, fill);
    const bool bHasMin = oValues.bHasMin && Admit(oValues.dfMin, minVal);
    const bool bHasMax = oValues.bHasMax && Admit(oValues.dfMax, maxVal);

    const auto IsValid = [&](T x)
    {
        if constexpr (bIsFloat)
        {
            if (std::isnan(x))
                return false;
        }
        return !((bHasNoData && x == noData) ||
                 (bHasMissing && x == missing) || (bHasFill && x == fill) ||
                 (bHasMin && x < minVal) || (bHasMax && x > maxVal));
    };

    const T *pSrc = static_cast<const T *>(pTempBuffer);
    if (bFastByteOutput)
    {
        uint8_t *pabyDst = static_cast<uint8_t *>(pDstBuffer);
        for (size_t i = 0; i < nElts; ++i)
            pabyDst[i] = IsValid(pSrc[i]) ? 1 : 0;
        return;
    }

    const MaskValueWriter oWriter(bufferDataType);
    const ptrdiff_t nBufDTSize = static_cast<ptrdiff_t>(bufferDataType.GetSize());
    std::vector<ptrdiff_t> anSrcInc(nDims), anDstInc(nDims);
    for (size_t i = 0; i < nDims; ++i)
    {
        anSrcInc[i] = anPackedStrides[i] * static_cast<ptrdiff_t>(sizeof(T));
        anDstInc[i] = bufferStride[i] * nBufDTSize;
    }
    VOXAMDWalkRowMajor(nDims, count, anSrcInc.data(), anDstInc.data(),
                       static_cast<const uint8_t *>(pTempBuffer),
                       static_cast<uint8_t *>(pDstBuffer),
                       [&](const uint8_t *pS, uint8_t *pD)
                       {
                           T x;
                           memcpy(&x, pS, sizeof(T));
                           oWriter.Write(pD, IsValid(x));
                       });
}

bool VOXAMDArrayMask::IRead(const uint64_t *arrayStartIdx, const size_t *count,
                            const int64_t *arrayStep,
                            const ptrdiff_t *bufferStride,
                            const VOXAExtendedDataType &bufferDataType,
                            void *pDstBuffer) const
{
    const size_t nDims = GetDimensionCount();
    std::vector<ptrdiff_t> anPackedStrides(nDims);
    uint64_t nElts64 = 1;
    for (size_t i = nDims; i-- > 0;)
    {
        anPackedStrides[i] = static_cast<ptrdiff_t>(nElts64);
        if (!VOXAMDMulU64(nElts64, count[i], nElts64) ||
            nElts64 > static_cast<uint64_t>(
                          std::numeric_limits<ptrdiff_t>::max()))
        {
            QOXError(QE_Failure, QOXE_NoMemory, "Too big count values");
            return false;
        }
    }
    const size_t nElts = static_cast<size_t>(nElts64);

    bool bPackedStrides = true;
    for (size_t i = 0; i < nDims; ++i)
    {
        if (bufferStride[i] != anPackedStrides[i])
            bPackedStrides = false;
    }
    const bool bFastByteOutput =
        bufferDataType == m_dt && (nDims == 0 || bPackedStrides);

    const ValidityValues oValues = CollectValidityValues();
    const auto &oParentDT = m_parent->GetDataType();
    const VOXADataType eParentDT = oParentDT.GetNumericDataType();

    if (!oValues.Any() && m_parent->GetRawNoDataValue() == nullptr &&
        VOXADataTypeIsInteger(eParentDT))
    {
        if (bFastByteOutput)
        {
            memset(pDstBuffer, 1, nElts);
            return true;
        }
        const MaskValueWriter oWriter(bufferDataType);
        const ptrdiff_t nBufDTSize =
            static_cast<ptrdiff_t>(bufferDataType.GetSize());
        std::vector<ptrdiff_t> anSrcInc(nDims, 0), anDstInc(nDims);
        for (size_t i = 0; i < nDims; ++i)
            anDstInc[i] = bufferStride[i] * nBufDTSize;
        VOXAMDWalkRowMajor(nDims, count, anSrcInc.data(), anDstInc.data(),
                           nullptr, static_cast<uint8_t *>(pDstBuffer),
                           [&oWriter](const uint8_t *, uint8_t *pD)
                           { oWriter.Write(pD, true); });
        return true;
    }

    const VOXADataType eWorkDT =
        VOXADataTypeIsComplex(eParentDT) ? VDT_Float64 : eParentDT;
    const auto oWorkDT = VOXAExtendedDataType::Create(eWorkDT);
    void *pTempBuffer = VUQ_MALLOC2_VERBOSE(nElts, oWorkDT.GetSize());
    if (pTempBuffer == nullptr)
        return false;
    if (!m_parent->Read(arrayStartIdx, count, arrayStep,
                        anPackedStrides.data(), oWorkDT, pTempBuffer))
    {
        VUQFree(pTempBuffer);
        return false;
    }

#define MASK_READ_INTERNAL(T)                                                 \
    ReadInternal<T>(nDims, count, bufferStride, bufferDataType, pDstBuffer,   \
                    pTempBuffer, anPackedStrides, oValues, bFastByteOutput,   \
                    nElts)
    switch (eWorkDT)
    {
        case VDT_Byte:
            MASK_READ_INTERNAL(uint8_t);
            break;
        case VDT_UInt16:
            MASK_READ_INTERNAL(uint16_t);
            break;
        case VDT_Int16:
            MASK_READ_INTERNAL(int16_t);
            break;
        case VDT_UInt32:
            MASK_READ_INTERNAL(uint32_t);
            break;
        case VDT_Int32:
            MASK_READ_INTERNAL(int32_t);
            break;
        case VDT_UInt64:
            MASK_READ_INTERNAL(uint64_t);
            break;
        case VDT_Int64:
            MASK_READ_INTERNAL(int64_t);
            break;
        case VDT_Float32:
            MASK_READ_INTERNAL(float);
            break;
        default:
            MASK_READ_INTERNAL(double);
            break;
    }
#undef MASK_READ_INTERNAL
    VUQFree(pTempBuffer);
    return true;
}

}  // namespace

std::shared_ptr<VOXAMDArray> VOXAMDArray::GetMask(QSLConstList) const
{
    auto self = std::dynamic_pointer_cast<VOXAMDArray>(m_pSelf.lock());
    if (!self)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Driver implementation issue: m_pSelf not set !");
        return nullptr;
    }
    if (GetDataType().GetClass() != VEC_Numeric)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetMask() only supports numeric data type");
        return nullptr;
    }
    return VOXAMDArrayMask::Create(self);
}
