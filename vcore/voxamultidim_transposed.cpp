/*
 * voxamultidim_transposed.cpp: the parent's axes in another order, with
 * optional new axes of size 1. Each request is handed to the parent with
 * its start, count, step and buffer stride permuted, so the parent fills
 * the caller's buffer in the transposed layout directly.
 */
#include "voxa_multidim.h"
#include "voxa_multidim_p.h"

#include "qox_error.h"
#include "zek_spatialref.h"

namespace
{

class VOXAMDArrayTransposed final : public VOXAPamMDArray
{
    std::shared_ptr<VOXAMDArray> m_parent;
    std::vector<int> m_axisOrder;
    std::vector<std::shared_ptr<VOXADimension>> m_viewDims;

    // Rewritten by every request: one view serves one call at a time.
    mutable std::vector<uint64_t> m_parentStart;
    mutable std::vector<size_t> m_parentCount;
    mutable std::vector<int64_t> m_parentStep;
    mutable std::vector<ptrdiff_t> m_parentStride;

    static std::string BuildName(const std::shared_ptr<VOXAMDArray> &poParent,
                                 const std::vector<int> &anMapNewAxisToOldAxis)
    {
        std::string osName = "Transposed view of " + poParent->GetFullName() +
                             " along [";
        for (size_t i = 0; i < anMapNewAxisToOldAxis.size(); ++i)
        {
            if (i > 0)
                osName += ',';
            osName += std::to_string(anMapNewAxisToOldAxis[i]);
        }
        osName += ']';
        return osName;
    }

    static std::vector<std::shared_ptr<VOXADimension>>
    BuildDims(const std::shared_ptr<VOXAMDArray> &poParent,
              const std::vector<int> &anMapNewAxisToOldAxis)
    {
        const auto &parentDims = poParent->GetDimensions();
        std::vector<std::shared_ptr<VOXADimension>> dims;
        for (const int iOldAxis : anMapNewAxisToOldAxis)
        {
            if (iOldAxis < 0)
                dims.push_back(std::make_shared<VOXADimension>(
                    std::string(), "newaxis", std::string(), std::string(),
                    1));
            else
                dims.push_back(parentDims[iOldAxis]);
        }
        return dims;
    }

    void PrepareParentArrays(const uint64_t *arrayStartIdx, const size_t *count,
                             const int64_t *arrayStep,
                             const ptrdiff_t *bufferStride) const
    {
        for (size_t i = 0; i < m_axisOrder.size(); ++i)
        {
            const int iOldAxis = m_axisOrder[i];
            if (iOldAxis < 0)
                continue;
            m_parentStart[iOldAxis] = arrayStartIdx[i];
            m_parentCount[iOldAxis] = count[i];
            if (arrayStep)
                m_parentStep[iOldAxis] = arrayStep[i];
            if (bufferStride)
                m_parentStride[iOldAxis] = bufferStride[i];
        }
    }

  protected:
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override
    {
        PrepareParentArrays(arrayStartIdx, count, arrayStep, bufferStride);
        return m_parent->Read(m_parentStart.data(), m_parentCount.data(),
                              m_parentStep.data(), m_parentStride.data(),
                              bufferDataType, pDstBuffer);
    }

    bool IWrite(const uint64_t *arrayStartIdx, const size_t *count,
                const int64_t *arrayStep, const ptrdiff_t *bufferStride,
                const VOXAExtendedDataType &bufferDataType,
                const void *pSrcBuffer) override
    {
        PrepareParentArrays(arrayStartIdx, count, arrayStep, bufferStride);
        return m_parent->Write(m_parentStart.data(), m_parentCount.data(),
                               m_parentStep.data(), m_parentStride.data(),
                               bufferDataType, pSrcBuffer);
    }

    bool IAdviseRead(const uint64_t *arrayStartIdx, const size_t *count,
                     QSLConstList papszOptions) const override
    {
        PrepareParentArrays(arrayStartIdx, count, nullptr, nullptr);
        return m_parent->AdviseRead(m_parentStart.data(), m_parentCount.data(),
                                    papszOptions);
    }

  public:
    VOXAMDArrayTransposed(const std::shared_ptr<VOXAMDArray> &poParent,
                          const std::vector<int> &anMapNewAxisToOldAxis,
                          const std::shared_ptr<VOXAPamMultiDim> &poPam)
        : VOXAAbstractMDArray(std::string(),
                              BuildName(poParent, anMapNewAxisToOldAxis)),
          VOXAPamMDArray(std::string(),
                         BuildName(poParent, anMapNewAxisToOldAxis), poPam),
          m_parent(poParent), m_axisOrder(anMapNewAxisToOldAxis),
          m_viewDims(BuildDims(poParent, anMapNewAxisToOldAxis)),
          m_parentStart(poParent->GetDimensionCount()),
          m_parentCount(poParent->GetDimensionCount()),
          m_parentStep(poParent->GetDimensionCount()),
          m_parentStride(poParent->GetDimensionCount())
    {
    }

    static std::shared_ptr<VOXAMDArrayTransposed>
    Create(const std::shared_ptr<VOXAMDArray> &poParent,
           const std::vector<int> &anMapNewAxisToOldAxis)
    {
        const auto poPamParent =
            dynamic_cast<const VOXAPamMDArray *>(poParent.get());
        auto poView = std::make_shared<VOXAMDArrayTransposed>(
            poParent, anMapNewAxisToOldAxis,
            poPamParent ? poPamParent->GetPAM() : nullptr);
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
        return m_viewDims;
    }
    const VOXAExtendedDataType &GetDataType() const override
    {
        return m_parent->GetDataType();
    }
    const std::string &GetUnit() const override
    {
        return m_parent->GetUnit();
    }
    std::shared_ptr<ZEKSpatialReference> GetSpatialRef() const override
    {
        return VOXAMDRemapSpatialRefAxes(
            m_parent->GetSpatialRef(),
            std::vector<int64_t>(m_axisOrder.begin(), m_axisOrder.end()));
    }
    const void *GetRawNoDataValue() const override
    {
        return m_parent->GetRawNoDataValue();
    }
    double GetOffset(bool *pbHasOffset,
                     VOXADataType *peStorageType) const override
    {
        return m_parent->GetOffset(pbHasOffset, peStorageType);
    }
    double GetScale(bool *pbHasScale,
                    VOXADataType *peStorageType) const override
    {
        return m_parent->GetScale(pbHasScale, peStorageType);
    }
    std::vector<uint64_t> GetBlockSize() const override
    {
        std::vector<uint64_t> anRet;
        const auto anParentBlockSize = m_parent->GetBlockSize();
        for (const int iOldAxis : m_axisOrder)
            anRet.push_back(iOldAxis < 0 || static_cast<size_t>(iOldAxis) >=
                                                anParentBlockSize.size()
                                ? 0
                                : anParentBlockSize[iOldAxis]);
        return anRet;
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
};

}  // namespace

std::shared_ptr<VOXAMDArray>
VOXAMDArray::Transpose(const std::vector<int> &anMapNewAxisToOldAxis) const
{
    auto self = std::dynamic_pointer_cast<VOXAMDArray>(m_pSelf.lock());
    if (!self)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Driver implementation issue: m_pSelf not set !");
        return nullptr;
    }
    const int nDims = static_cast<int>(GetDimensionCount());
    std::vector<bool> alreadyUsedOldAxis(nDims, false);
    int nCountOldAxis = 0;
    for (const int iOldAxis : anMapNewAxisToOldAxis)
    {
        if (iOldAxis < -1 || iOldAxis >= nDims)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid axis number");
            return nullptr;
        }
        if (iOldAxis >= 0)
        {
            if (alreadyUsedOldAxis[iOldAxis])
            {
                QOXError(QE_Failure, QOXE_Generic, "Axis %d is repeated",
                         iOldAxis);
                return nullptr;
            }
            alreadyUsedOldAxis[iOldAxis] = true;
            ++nCountOldAxis;
        }
    }
    if (nCountOldAxis != nDims)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "One or several original axis missing");
        return nullptr;
    }
    return VOXAMDArrayTransposed::Create(self, anMapNewAxisToOldAxis);
}
