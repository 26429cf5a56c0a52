/*
 * voxamultidim_unscaled.cpp: a packed array seen in physical values,
 * raw * scale + offset, as 64-bit floats (complex ones for a complex
 * parent). Writing applies the inverse and stores raw values in the
 * parent. Elements equal to the parent's nodata value are not transformed:
 * they read as the view's own nodata value (NaN unless set), and that
 * value (or NaN) writes back as the parent's nodata. The scale and offset
 * are asked from the parent on every request.
 */
#include "voxa_multidim.h"
#include "voxa_multidim_p.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

class VOXAMDArrayUnscaled final : public VOXAPamMDArray
{
    std::shared_ptr<VOXAMDArray> m_parent;
    const VOXAExtendedDataType m_dt;
    bool m_bHasNoData;
    double m_adfNoData[2] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::quiet_NaN()};

    bool IsComplex() const
    {
        return m_dt.GetNumericDataType() == VDT_CFloat64;
    }

    /* The parent's nodata value in the view's type, when it is in force. */
    bool GetSourceNoData(double adfSrcNoData[2]) const
    {
        adfSrcNoData[0] = 0;
        adfSrcNoData[1] = 0;
        const void *pParentNoData = m_parent->GetRawNoDataValue();
        if (!m_bHasNoData || pParentNoData == nullptr)
            return false;
        return VOXAExtendedDataType::CopyValue(
            pParentNoData, m_parent->GetDataType(), adfSrcNoData, m_dt);
    }

    static VOXAExtendedDataType ViewType(const VOXAMDArray &oParent)
    {
        return VOXAExtendedDataType::Create(
            VOXADataTypeIsComplex(oParent.GetDataType().GetNumericDataType())
                ? VDT_CFloat64
                : VDT_Float64);
    }

  protected:
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override;

    bool IWrite(const uint64_t *arrayStartIdx, const size_t *count,
                const int64_t *arrayStep, const ptrdiff_t *bufferStride,
                const VOXAExtendedDataType &bufferDataType,
                const void *pSrcBuffer) override;

    bool IAdviseRead(const uint64_t *arrayStartIdx, const size_t *count,
                     QSLConstList papszOptions) const override
    {
        return m_parent->AdviseRead(arrayStartIdx, count, papszOptions);
    }

  public:
    VOXAMDArrayUnscaled(const std::shared_ptr<VOXAMDArray> &poParent,
                        const std::shared_ptr<VOXAPamMultiDim> &poPam)
        : VOXAAbstractMDArray(std::string(),
                              "Unscaled view of " + poParent->GetFullName()),
          VOXAPamMDArray(std::string(),
                         "Unscaled view of " + poParent->GetFullName(), poPam),
          m_parent(poParent), m_dt(ViewType(*poParent)),
          m_bHasNoData(poParent->GetRawNoDataValue() != nullptr)
    {
    }

    static std::shared_ptr<VOXAMDArrayUnscaled>
    Create(const std::shared_ptr<VOXAMDArray> &poParent)
    {
        const auto poPamParent =
            dynamic_cast<const VOXAPamMDArray *>(poParent.get());
        auto poView = std::make_shared<VOXAMDArrayUnscaled>(
            poParent, poPamParent ? poPamParent->GetPAM() : nullptr);
        poView->SetSelf(poView);
        return poView;
    }

    bool IsWritable() const override
    {
        return m_parent->IsWritable();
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
    std::vector<uint64_t> GetBlockSize() const override
    {
        return m_parent->GetBlockSize();
    }

    std::shared_ptr<VOXAAttribute>
    GetAttribute(const std::string &osName) const override
    {
        return m_parent->GetAttribute(osName);
    }
    std::vector<std::shared_ptr<VOXAAttribute>>
    GetAttributes(QSLConstList papszOptions = nullptr) const override
    {
        return m_parent->GetAttributes(papszOptions);
    }
    std::shared_ptr<VOXAAttribute>
    CreateAttribute(const std::string &osName,
                    const std::vector<uint64_t> &anDimensions,
                    const VOXAExtendedDataType &oDataType,
                    QSLConstList papszOptions = nullptr) override
    {
        return m_parent->CreateAttribute(osName, anDimensions, oDataType,
                                         papszOptions);
    }

    const std::string &GetUnit() const override
    {
        return m_parent->GetUnit();
    }
    bool SetUnit(const std::string &osUnit) override
    {
        return m_parent->SetUnit(osUnit);
    }
    bool SetSpatialRef(const ZEKSpatialReference *poSRS) override
    {
        return m_parent->SetSpatialRef(poSRS);
    }
    std::shared_ptr<ZEKSpatialReference> GetSpatialRef() const override
    {
        return m_parent->GetSpatialRef();
    }

    const void *GetRawNoDataValue() const override
    {
        return m_bHasNoData ? m_adfNoData : nullptr;
    }
    bool SetRawNoDataValue(const void *pRawNoData) override
    {
        // No value means no nodata, as for any array.
        if (pRawNoData == nullptr)
        {
            m_bHasNoData = false;
            return true;
        }
        memcpy(m_adfNoData, pRawNoData, m_dt.GetSize());
        m_bHasNoData = true;
        return true;
    }
};

/* Packed row-major strides of a request; false when the element count
 * does not fit. */
bool PackedStrides(size_t nDims, const size_t *count,
                   std::vector<ptrdiff_t> &anStrides, size_t &nElts)
{
    anStrides.resize(nDims);
    uint64_t nElts64 = 1;
    for (size_t i = nDims; i-- > 0;)
    {
        anStrides[i] = static_cast<ptrdiff_t>(nElts64);
        if (!VOXAMDMulU64(nElts64, count[i], nElts64) ||
            nElts64 > static_cast<uint64_t>(
                          std::numeric_limits<ptrdiff_t>::max()))
        {
            QOXError(QE_Failure, QOXE_NoMemory, "Too big count values");
            return false;
        }
    }
    nElts = static_cast<size_t>(nElts64);
    return true;
}

bool VOXAMDArrayUnscaled::IRead(const uint64_t *arrayStartIdx,
                                const size_t *count, const int64_t *arrayStep,
                                const ptrdiff_t *bufferStride,
                                const VOXAExtendedDataType &bufferDataType,
                                void *pDstBuffer) const
{
    const double dfScale = m_parent->GetScale();
    const double dfOffset = m_parent->GetOffset();
    const bool bComplex = IsComplex();
    double adfSrcNoData[2];
    const bool bHasSrcNoData = GetSourceNoData(adfSrcNoData);

    const size_t nDims = GetDimensionCount();
    if (nDims == 0)
    {
        double adfVal[2] = {0, 0};
        if (!m_parent->Read(arrayStartIdx, count, arrayStep, bufferStride,
                            m_dt, adfVal))
            return false;
        if (bHasSrcNoData && adfVal[0] == adfSrcNoData[0])
        {
            VOXAExtendedDataType::CopyValue(m_adfNoData, m_dt, pDstBuffer,
                                            bufferDataType);
        }
        else
        {
            adfVal[0] = adfVal[0] * dfScale + dfOffset;
            if (bComplex)
                adfVal[1] = adfVal[1] * dfScale + dfOffset;
            VOXAExtendedDataType::CopyValue(adfVal, m_dt, pDstBuffer,
                                            bufferDataType);
        }
        return true;
    }

    std::vector<ptrdiff_t> anPackedStrides;
    size_t nElts = 0;
    if (!PackedStrides(nDims, count, anPackedStrides, nElts))
        return false;

    const bool bTempBuffer = bufferDataType != m_dt;
    const size_t nDTSize = m_dt.GetSize();
    double *padfTemp = nullptr;
    if (bTempBuffer)
    {
        padfTemp = static_cast<double *>(VUQ_MALLOC2_VERBOSE(nElts, nDTSize));
        if (padfTemp == nullptr)
            return false;
    }
    if (!m_parent->Read(arrayStartIdx, count, arrayStep,
                        bTempBuffer ? anPackedStrides.data() : bufferStride,
                        m_dt, bTempBuffer ? padfTemp : pDstBuffer))
    {
        VUQFree(padfTemp);
        return false;
    }

    // Types holding strings are converted element by element, so that no
    // two elements share one allocation.
    const size_t nBufDTSize = bufferDataType.GetSize();
    const bool bDynamic = bufferDataType.NeedsFreeDynamicMemory();
    std::vector<uint8_t> abyNoDataInBufferType(std::max<size_t>(nBufDTSize, 1));
    if (!bDynamic)
        VOXAExtendedDataType::CopyValue(m_adfNoData, m_dt,
                                        abyNoDataInBufferType.data(),
                                        bufferDataType);

    std::vector<ptrdiff_t> anSrcInc(nDims), anDstInc(nDims);
    for (size_t i = 0; i < nDims; ++i)
    {
        anSrcInc[i] = (bTempBuffer ? anPackedStrides[i] : bufferStride[i]) *
                      static_cast<ptrdiff_t>(nDTSize);
        anDstInc[i] = bufferStride[i] * static_cast<ptrdiff_t>(nBufDTSize);
    }
    VOXAMDWalkRowMajor(
        nDims, count, anSrcInc.data(), anDstInc.data(),
        bTempBuffer ? reinterpret_cast<const uint8_t *>(padfTemp)
                    : static_cast<const uint8_t *>(pDstBuffer),
        static_cast<uint8_t *>(pDstBuffer),
        [&](const uint8_t *pS, uint8_t *pD)
        {
            double adfVal[2] = {0, 0};
            memcpy(adfVal, pS, nDTSize);
            if (bHasSrcNoData && adfVal[0] == adfSrcNoData[0])
            {
                if (bDynamic)
                    VOXAExtendedDataType::CopyValue(m_adfNoData, m_dt, pD,
                                                    bufferDataType);
                else
                    memcpy(pD, abyNoDataInBufferType.data(), nBufDTSize);
                return;
            }
            adfVal[0] = adfVal[0] * dfScale + dfOffset;
            if (bComplex)
                adfVal[1] = adfVal[1] * dfScale + dfOffset;
            if (bTempBuffer)
                VOXAExtendedDataType::CopyValue(adfVal, m_dt, pD,
                                                bufferDataType);
            else
                memcpy(pD, adfVal, nDTSize);
        });

    VUQFree(padfTemp);
    return true;
}

bool VOXAMDArrayUnscaled::IWrite(const uint64_t *arrayStartIdx,
                                 const size_t *count, const int64_t *arrayStep,
                                 const ptrdiff_t *bufferStride,
                                 const VOXAExtendedDataType &bufferDataType,
                                 const void *pSrcBuffer)
{
    const double dfScale = m_parent->GetScale();
    const double dfOffset = m_parent->GetOffset();
    const bool bComplex = IsComplex();
    double adfSrcNoData[2];
    const bool bHasSrcNoData = GetSourceNoData(adfSrcNoData);
    const auto IsNoDataValue = [&](double dfReal)
    { return std::isnan(dfReal) || dfReal == m_adfNoData[0]; };

    const size_t nDims = GetDimensionCount();
    if (nDims == 0)
    {
        double adfVal[2] = {0, 0};
        VOXAExtendedDataType::CopyValue(pSrcBuffer, bufferDataType, adfVal,
                                        m_dt);
        if (bHasSrcNoData && IsNoDataValue(adfVal[0]))
        {
            return m_parent->Write(arrayStartIdx, count, arrayStep,
                                   bufferStride, m_parent->GetDataType(),
                                   m_parent->GetRawNoDataValue());
        }
        adfVal[0] = (adfVal[0] - dfOffset) / dfScale;
        if (bComplex)
            adfVal[1] = (adfVal[1] - dfOffset) / dfScale;
        return m_parent->Write(arrayStartIdx, count, arrayStep, bufferStride,
                               m_dt, adfVal);
    }

    std::vector<ptrdiff_t> anPackedStrides;
    size_t nElts = 0;
    if (!PackedStrides(nDims, count, anPackedStrides, nElts))
        return false;
    const size_t nDTSize = m_dt.GetSize();
    uint8_t *pabyTemp =
        static_cast<uint8_t *>(VUQ_MALLOC2_VERBOSE(nElts, nDTSize));
    if (pabyTemp == nullptr)
        return false;

    const bool bSameType = bufferDataType == m_dt;
    const size_t nBufDTSize = bufferDataType.GetSize();
    std::vector<ptrdiff_t> anSrcInc(nDims), anDstInc(nDims);
    for (size_t i = 0; i < nDims; ++i)
    {
        anSrcInc[i] = bufferStride[i] * static_cast<ptrdiff_t>(nBufDTSize);
        anDstInc[i] = anPackedStrides[i] * static_cast<ptrdiff_t>(nDTSize);
    }
    VOXAMDWalkRowMajor(
        nDims, count, anSrcInc.data(), anDstInc.data(),
        static_cast<const uint8_t *>(pSrcBuffer), pabyTemp,
        [&](const uint8_t *pS, uint8_t *pD)
        {
            double adfVal[2] = {0, 0};
            if (bSameType)
                memcpy(adfVal, pS, nDTSize);
            else
                VOXAExtendedDataType::CopyValue(pS, bufferDataType, adfVal,
                                                m_dt);
            if (bHasSrcNoData && IsNoDataValue(adfVal[0]))
            {
                adfVal[0] = adfSrcNoData[0];
                adfVal[1] = adfSrcNoData[1];
            }
            else
            {
                adfVal[0] = (adfVal[0] - dfOffset) / dfScale;
                if (bComplex)
                    adfVal[1] = (adfVal[1] - dfOffset) / dfScale;
            }
            memcpy(pD, adfVal, nDTSize);
        });

    // A parent type at most half as wide is narrowed inside the same
    // buffer: element i's destination ends before element i's source
    // starts for every i >= 1, so only the first needs a copy aside.
    const auto &oParentDT = m_parent->GetDataType();
    const VOXADataType eParentDT = oParentDT.GetNumericDataType();
    const size_t nParentDTSize = oParentDT.GetSize();
    const VOXADataType eViewDT = m_dt.GetNumericDataType();
    bool bWriteInParentType = false;
    if (nParentDTSize > 0 && nParentDTSize <= nDTSize / 2)
    {
        uint8_t abyFirst[16] = {};
        VOXACopyWords64(pabyTemp, eViewDT, 0, abyFirst, eParentDT, 0, 1);
        memcpy(pabyTemp, abyFirst, nParentDTSize);
        for (size_t i = 1; i < nElts; ++i)
        {
            VOXACopyWords(pabyTemp + i * nDTSize, eViewDT, 0,
                          pabyTemp + i * nParentDTSize, eParentDT, 0, 1);
        }
        bWriteInParentType = true;
    }

    const bool bRet = m_parent->Write(
        arrayStartIdx, count, arrayStep, anPackedStrides.data(),
        bWriteInParentType ? oParentDT : m_dt, pabyTemp);
    VUQFree(pabyTemp);
    return bRet;
}

}  // namespace

std::shared_ptr<VOXAMDArray> VOXAMDArray::GetUnscaled() const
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
                 "GetUnscaled() only supports numeric data type");
        return nullptr;
    }
    const double dfScale = GetScale();
    const double dfOffset = GetOffset();
    if (dfScale == 1.0 && dfOffset == 0.0)
        return self;
    return VOXAMDArrayUnscaled::Create(self);
}
