/*
 * voxamultidim_view.cpp: view expressions such as "[0,1:10:2,...]" or
 * "['field']", and the two views they build: the sliced array (indices,
 * ranges and new axes over the parent's dimensions) and the extraction of
 * one component of a compound array. Views copy nothing: each read or
 * write becomes one request on the parent.
 */
#include "voxa_multidim.h"
#include "voxa_multidim_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <limits>

namespace
{

constexpr uint64_t NEW_AXIS = std::numeric_limits<uint64_t>::max();

std::shared_ptr<VOXAPamMultiDim> ParentPAM(const VOXAMDArray *poParent)
{
    const auto poPamParent = dynamic_cast<const VOXAPamMDArray *>(poParent);
    return poPamParent ? poPamParent->GetPAM() : nullptr;
}

void ReportViewError(const char *pszFmt, ...) QOX_PRINT_FUNC_FORMAT(1, 2);

void ReportViewError(const char *pszFmt, ...)
{
    va_list args;
    va_start(args, pszFmt);
    QOXErrorV(QE_Failure, QOXE_Generic, pszFmt, args);
    va_end(args);
}

/* ------------------------------------------------------------------------ */
/*      VOXASlicedMDArray                                                   */
/* ------------------------------------------------------------------------ */

class VOXASlicedMDArray final : public VOXAPamMDArray
{
    std::shared_ptr<VOXAMDArray> m_parent;
    std::vector<std::shared_ptr<VOXADimension>> m_viewDims;
    std::vector<uint64_t> m_dimToParentDim;
    std::vector<VOXAMDArray::SliceRange> m_parentSlices;

    // Rewritten by every request: one view serves one call at a time.
    mutable std::vector<uint64_t> m_parentStart;
    mutable std::vector<size_t> m_parentCount;
    mutable std::vector<int64_t> m_parentStep;
    mutable std::vector<ptrdiff_t> m_parentStride;

    void PrepareParentArrays(const uint64_t *arrayStartIdx, const size_t *count,
                             const int64_t *arrayStep,
                             const ptrdiff_t *bufferStride) const
    {
        const size_t nParentDims = m_parentSlices.size();
        for (size_t p = 0; p < nParentDims; ++p)
            m_parentStart[p] = m_parentSlices[p].m_startIdx;
        for (size_t i = 0; i < m_dimToParentDim.size(); ++i)
        {
            const uint64_t p = m_dimToParentDim[i];
            if (p == NEW_AXIS)
                continue;
            const auto &oSlice = m_parentSlices[p];
            // Unsigned arithmetic: a negative increment wraps back into the
            // index range.
            m_parentStart[p] =
                oSlice.m_startIdx +
                arrayStartIdx[i] * static_cast<uint64_t>(oSlice.m_increment);
            m_parentCount[p] = count[i];
            if (arrayStep)
            {
                // Wrapping product: a request that overflows cannot be
                // valid and is refused by the parent's own checks.
                m_parentStep[p] =
                    count[i] == 1
                        ? 1
                        : static_cast<int64_t>(
                              static_cast<uint64_t>(arrayStep[i]) *
                              static_cast<uint64_t>(oSlice.m_increment));
            }
            if (bufferStride)
                m_parentStride[p] = bufferStride[i];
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
    VOXASlicedMDArray(const std::shared_ptr<VOXAMDArray> &poParent,
                      const std::string &osViewExpr,
                      std::vector<std::shared_ptr<VOXADimension>> &&dims,
                      std::vector<uint64_t> &&mapDimIdxToParentDimIdx,
                      std::vector<VOXAMDArray::SliceRange> &&parentRanges)
        : VOXAAbstractMDArray(std::string(), "Sliced view of " +
                                                 poParent->GetFullName() +
                                                 " (" + osViewExpr + ")"),
          VOXAPamMDArray(std::string(),
                         "Sliced view of " + poParent->GetFullName() + " (" +
                             osViewExpr + ")",
                         ParentPAM(poParent.get())),
          m_parent(poParent), m_viewDims(std::move(dims)),
          m_dimToParentDim(std::move(mapDimIdxToParentDimIdx)),
          m_parentSlices(std::move(parentRanges)),
          m_parentStart(m_parentSlices.size()),
          m_parentCount(m_parentSlices.size(), 1),
          m_parentStep(m_parentSlices.size()),
          m_parentStride(m_parentSlices.size())
    {
    }

    static std::shared_ptr<VOXASlicedMDArray>
    Create(const std::shared_ptr<VOXAMDArray> &poParent,
           const std::string &osViewExpr,
           std::vector<std::shared_ptr<VOXADimension>> &&dims,
           std::vector<uint64_t> &&mapDimIdxToParentDimIdx,
           std::vector<VOXAMDArray::SliceRange> &&parentRanges)
    {
        auto poView = std::make_shared<VOXASlicedMDArray>(
            poParent, osViewExpr, std::move(dims),
            std::move(mapDimIdxToParentDimIdx), std::move(parentRanges));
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
        std::vector<int64_t> anViewToParent;
        anViewToParent.reserve(m_dimToParentDim.size());
        for (const uint64_t p : m_dimToParentDim)
            anViewToParent.push_back(p == NEW_AXIS ? -1
                                                   : static_cast<int64_t>(p));
        return VOXAMDRemapSpatialRefAxes(m_parent->GetSpatialRef(),
                                         anViewToParent);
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
        for (const uint64_t p : m_dimToParentDim)
            anRet.push_back(p == NEW_AXIS || p >= anParentBlockSize.size()
                                ? 0
                                : anParentBlockSize[p]);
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

/* ------------------------------------------------------------------------ */
/*      VOXAExtractFieldMDArray                                             */
/* ------------------------------------------------------------------------ */

class VOXAExtractFieldMDArray final : public VOXAPamMDArray
{
    std::shared_ptr<VOXAMDArray> m_parent;
    VOXAExtendedDataType m_fieldType;
    std::string m_sourceField;
    mutable std::vector<uint8_t> m_noDataBytes;

    /* A one-component compound type that, matched by name against the
     * parent's type, pulls the field out as oType. */
    VOXAExtendedDataType
    SingleFieldType(const VOXAExtendedDataType &oType) const
    {
        std::vector<std::unique_ptr<VOXAEDTComponent>> comps;
        comps.emplace_back(new VOXAEDTComponent(m_sourceField, 0, oType));
        return VOXAExtendedDataType::Create(std::string(), oType.GetSize(),
                                            std::move(comps));
    }

  protected:
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override
    {
        const auto oDT = SingleFieldType(bufferDataType);
        return m_parent->Read(arrayStartIdx, count, arrayStep, bufferStride,
                              oDT, pDstBuffer);
    }

    bool IAdviseRead(const uint64_t *arrayStartIdx, const size_t *count,
                     QSLConstList papszOptions) const override
    {
        return m_parent->AdviseRead(arrayStartIdx, count, papszOptions);
    }

  public:
    VOXAExtractFieldMDArray(const std::shared_ptr<VOXAMDArray> &poParent,
                            const std::string &fieldName,
                            const VOXAExtendedDataType &oFieldType)
        : VOXAAbstractMDArray(std::string(),
                              "Extract field " + fieldName + " of " +
                                  poParent->GetFullName()),
          VOXAPamMDArray(std::string(),
                         "Extract field " + fieldName + " of " +
                             poParent->GetFullName(),
                         ParentPAM(poParent.get())),
          m_parent(poParent), m_fieldType(oFieldType), m_sourceField(fieldName),
          m_noDataBytes(oFieldType.GetSize())
    {
    }

    ~VOXAExtractFieldMDArray() override
    {
        if (!m_noDataBytes.empty())
            m_fieldType.FreeDynamicMemory(m_noDataBytes.data());
    }

    VOXAExtractFieldMDArray(const VOXAExtractFieldMDArray &) = delete;
    VOXAExtractFieldMDArray &
    operator=(const VOXAExtractFieldMDArray &) = delete;

    static std::shared_ptr<VOXAExtractFieldMDArray>
    Create(const std::shared_ptr<VOXAMDArray> &poParent,
           const std::string &fieldName, const VOXAExtendedDataType &oType)
    {
        auto poView = std::make_shared<VOXAExtractFieldMDArray>(
            poParent, fieldName, oType);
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
        return m_fieldType;
    }
    const std::string &GetUnit() const override
    {
        return m_parent->GetUnit();
    }
    std::shared_ptr<ZEKSpatialReference> GetSpatialRef() const override
    {
        return m_parent->GetSpatialRef();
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
        return m_parent->GetBlockSize();
    }

    const void *GetRawNoDataValue() const override
    {
        const void *pParentNoData = m_parent->GetRawNoDataValue();
        if (pParentNoData == nullptr || m_noDataBytes.empty())
            return nullptr;
        m_fieldType.FreeDynamicMemory(m_noDataBytes.data());
        std::fill(m_noDataBytes.begin(), m_noDataBytes.end(), 0);
        const auto oDT = SingleFieldType(m_fieldType);
        if (!VOXAExtendedDataType::CopyValue(pParentNoData,
                                             m_parent->GetDataType(),
                                             m_noDataBytes.data(), oDT))
            return nullptr;
        return m_noDataBytes.data();
    }
};

/* ------------------------------------------------------------------------ */
/*      Parsing of one slice group                                          */
/* ------------------------------------------------------------------------ */

std::shared_ptr<VOXAMDArray>
CreateSlicedArray(const std::shared_ptr<VOXAMDArray> &self,
                  const std::string &viewExpr, const std::string &activeSlice,
                  bool bRenameDimensions,
                  std::vector<VOXAMDArray::ViewSpec> &viewSpecs)
{
    const auto &srcDims = self->GetDimensions();
    const size_t nDims = srcDims.size();
    if (nDims == 0)
    {
        ReportViewError("Cannot slice a 0-d array");
        return nullptr;
    }

    const QOXStringList aosTokens(
        QSLTokenizeString2(activeSlice.c_str(), ",", 0), TRUE);
    const size_t nTokens = static_cast<size_t>(aosTokens.size());

    std::vector<std::shared_ptr<VOXADimension>> newDims;
    std::vector<uint64_t> mapDimIdxToParentDimIdx;
    std::vector<VOXAMDArray::SliceRange> parentRanges;

    const auto KeepWhole = [&](size_t c)
    {
        newDims.push_back(srcDims[c]);
        mapDimIdxToParentDimIdx.push_back(c);
        VOXAMDArray::SliceRange oRange;
        oRange.m_startIdx = 0;
        oRange.m_increment = 1;
        parentRanges.push_back(oRange);
    };

    bool bGotEllipsis = false;
    size_t nCurSrcDim = 0;
    for (size_t iToken = 0; iToken < nTokens; ++iToken)
    {
        const char *pszIdxSpec = aosTokens[static_cast<int>(iToken)];
        if (EQUAL(pszIdxSpec, "..."))
        {
            if (bGotEllipsis)
            {
                ReportViewError("Only one single ellipsis is supported");
                return nullptr;
            }
            bGotEllipsis = true;
            // Every entry but the ellipsis, new axes included, stands for
            // one dimension.
            if (nTokens - 1 > nDims)
            {
                ReportViewError("Too many values in %s", activeSlice.c_str());
                return nullptr;
            }
            const size_t nSubstitutedDims = nDims - (nTokens - 1);
            for (size_t k = 0; k < nSubstitutedDims; ++k, ++nCurSrcDim)
                KeepWhole(nCurSrcDim);
            continue;
        }
        if (EQUAL(pszIdxSpec, "newaxis") || EQUAL(pszIdxSpec, "np.newaxis"))
        {
            newDims.push_back(std::make_shared<VOXADimension>(
                std::string(), "newaxis", std::string(), std::string(), 1));
            mapDimIdxToParentDimIdx.push_back(NEW_AXIS);
            continue;
        }
        if (QOXGetValueType(pszIdxSpec) == QOX_VT_INTEGER)
        {
            if (nCurSrcDim >= nDims)
            {
                ReportViewError("Too many values in %s", activeSlice.c_str());
                return nullptr;
            }
            const int64_t nVal = QOXAtoVIntBig(pszIdxSpec);
            const uint64_t nDimSize = srcDims[nCurSrcDim]->GetSize();
            const bool bOutOfBounds =
                nVal < 0
                    ? (nVal == std::numeric_limits<int64_t>::min() ||
                       nDimSize < static_cast<uint64_t>(-nVal))
                    : static_cast<uint64_t>(nVal) >= nDimSize;
            if (bOutOfBounds)
            {
                ReportViewError("Index %" PRId64 " is out of bounds", nVal);
                return nullptr;
            }
            VOXAMDArray::SliceRange oRange;
            oRange.m_startIdx =
                nVal < 0 ? nDimSize - static_cast<uint64_t>(-nVal)
                         : static_cast<uint64_t>(nVal);
            oRange.m_increment = 0;
            parentRanges.push_back(oRange);
            ++nCurSrcDim;
            continue;
        }

        // A range start:stop or start:stop:step.
        if (nCurSrcDim >= nDims)
        {
            ReportViewError("Too many values in %s", activeSlice.c_str());
            return nullptr;
        }
        const QOXStringList aosRangeTokens(
            QSLTokenizeString2(pszIdxSpec, ":", QSLT_KEEP_EMPTY_TOKENS), TRUE);
        const int nRangeTokens = aosRangeTokens.size();
        if (nRangeTokens > 3)
        {
            ReportViewError("Too many : in %s", pszIdxSpec);
            return nullptr;
        }
        if (nRangeTokens <= 1)
        {
            ReportViewError("Invalid value %s", pszIdxSpec);
            return nullptr;
        }
        const char *pszStart = aosRangeTokens[0];
        const char *pszEnd = aosRangeTokens[1];
        const char *pszInc = nRangeTokens == 3 ? aosRangeTokens[2] : "";
        const uint64_t nDimSize = srcDims[nCurSrcDim]->GetSize();

        int64_t nInc = 1;
        if (pszInc[0] != '\0')
        {
            nInc = QOXAtoVIntBig(pszInc);
            if (nInc == 0)
            {
                ReportViewError("Invalid increment 0");
                return nullptr;
            }
        }

        // Magnitude of a negative value, without overflow at INT64_MIN.
        const auto Magnitude = [](int64_t v)
        {
            return v == std::numeric_limits<int64_t>::min()
                       ? static_cast<uint64_t>(1) << 63
                       : static_cast<uint64_t>(-v);
        };

        uint64_t nStart = 0;
        if (pszStart[0] != '\0')
        {
            const int64_t nVal = QOXAtoVIntBig(pszStart);
            if (nVal < 0)
            {
                const uint64_t nMag = Magnitude(nVal);
                nStart = nDimSize < nMag ? 0 : nDimSize - nMag;
            }
            else
            {
                nStart = static_cast<uint64_t>(nVal);
            }
        }
        else
        {
            nStart = nInc < 0 ? nDimSize - 1 : 0;
        }
        nStart = std::min(nStart, nDimSize - 1);

        uint64_t nEnd = 0;
        if (pszEnd[0] != '\0')
        {
            const int64_t nVal = QOXAtoVIntBig(pszEnd);
            if (nVal < 0)
            {
                const uint64_t nMag = Magnitude(nVal);
                nEnd = nDimSize < nMag ? 0 : nDimSize - nMag;
            }
            else
            {
                nEnd = static_cast<uint64_t>(nVal);
            }
        }
        else
        {
            nEnd = nInc < 0 ? 0 : nDimSize;
        }

        if ((nInc > 0 && nStart >= nEnd) || (nInc < 0 && nEnd >= nStart))
        {
            ReportViewError("Output dimension of size 0 is not allowed");
            return nullptr;
        }

        uint64_t nSize = 0;
        if (nInc > 0)
        {
            const uint64_t nStep = static_cast<uint64_t>(nInc);
            nSize = (nEnd - nStart) / nStep + ((nEnd - nStart) % nStep ? 1 : 0);
        }
        else
        {
            // With an open stop, index 0 belongs to the range.
            const uint64_t nStep = Magnitude(nInc);
            const uint64_t nSpan = nStart + (pszEnd[0] == '\0' ? 1 : 0) - nEnd;
            nSize = nSpan / nStep + (nSpan % nStep ? 1 : 0);
        }

        // Only an empty parent dimension gets here with nothing selected.
        if (nSize == 0)
        {
            ReportViewError("Output dimension of size 0 is not allowed");
            return nullptr;
        }

        const auto &poSrcDim = srcDims[nCurSrcDim];
        if (nStart == 0 && nInc == 1 && nSize == nDimSize)
        {
            newDims.push_back(poSrcDim);
        }
        else
        {
            std::string osNewDimName(poSrcDim->GetName());
            if (bRenameDimensions)
            {
                osNewDimName = "subset_" + poSrcDim->GetName() +
                               QOXSPrintf("_%" PRIu64 "_%" PRId64 "_%" PRIu64,
                                          nStart, nInc, nSize);
            }
            newDims.push_back(std::make_shared<VOXADimension>(
                std::string(), osNewDimName, poSrcDim->GetType(),
                nInc > 0 ? poSrcDim->GetDirection() : std::string(), nSize));
        }
        mapDimIdxToParentDimIdx.push_back(nCurSrcDim);
        VOXAMDArray::SliceRange oRange;
        oRange.m_startIdx = nStart;
        oRange.m_increment = nInc;
        parentRanges.push_back(oRange);
        ++nCurSrcDim;
    }

    for (; nCurSrcDim < nDims; ++nCurSrcDim)
        KeepWhole(nCurSrcDim);

    viewSpecs.emplace_back();
    viewSpecs.back().m_dimToParentDim = mapDimIdxToParentDimIdx;
    viewSpecs.back().m_parentSlices = parentRanges;

    return VOXASlicedMDArray::Create(self, viewExpr, std::move(newDims),
                                     std::move(mapDimIdxToParentDimIdx),
                                     std::move(parentRanges));
}

std::shared_ptr<VOXAMDArray>
CreateFieldNameExtractArray(const std::shared_ptr<VOXAMDArray> &self,
                            const std::string &fieldName)
{
    for (const auto &poComp : self->GetDataType().GetComponents())
    {
        if (poComp->GetName() == fieldName)
            return VOXAExtractFieldMDArray::Create(self, fieldName,
                                                   poComp->GetType());
    }
    ReportViewError("Cannot find field %s", fieldName.c_str());
    return nullptr;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Axis mapping of a view's spatial reference                          */
/* ------------------------------------------------------------------------ */

std::shared_ptr<ZEKSpatialReference>
VOXAMDRemapSpatialRefAxes(const std::shared_ptr<ZEKSpatialReference> &poSRS,
                          const std::vector<int64_t> &anViewToParent)
{
    if (!poSRS)
        return nullptr;
    std::vector<int> anMapping;
    for (const int nParentAxis : poSRS->GetDataAxisToSRSAxisMapping())
    {
        int nViewAxis = 0;
        for (size_t i = 0; i < anViewToParent.size(); ++i)
        {
            if (nParentAxis > 0 && anViewToParent[i] == nParentAxis - 1)
            {
                nViewAxis = static_cast<int>(i) + 1;
                break;
            }
        }
        anMapping.push_back(nViewAxis);
    }
    std::shared_ptr<ZEKSpatialReference> poClone(
        poSRS->Clone(), [](ZEKSpatialReference *poObj) { poObj->Release(); });
    poClone->SetDataAxisToSRSAxisMapping(anMapping);
    return poClone;
}

/* ------------------------------------------------------------------------ */
/*      VOXAMDArray::GetView                                                */
/* ------------------------------------------------------------------------ */

std::shared_ptr<VOXAMDArray>
VOXAMDArray::GetView(const std::string &viewExpr, bool bRenameDimensions,
                     std::vector<ViewSpec> &viewSpecs) const
{
    auto self = std::dynamic_pointer_cast<VOXAMDArray>(m_pSelf.lock());
    if (!self)
    {
        ReportViewError("Driver implementation issue: m_pSelf not set !");
        return nullptr;
    }
    std::string curExpr(viewExpr);
    while (true)
    {
        if (curExpr.empty() || curExpr[0] != '[')
        {
            ReportViewError("Slice string should start with ['");
            return nullptr;
        }

        std::string fieldName;
        size_t endExpr;
        if (curExpr.size() > 2 && (curExpr[1] == '"' || curExpr[1] == '\''))
        {
            if (self->GetDataType().GetClass() != VEC_Compound)
            {
                ReportViewError(
                    "Field access not allowed on non-compound data type");
                return nullptr;
            }
            const char chQuote = curExpr[1];
            size_t idx = 2;
            for (; idx < curExpr.size(); ++idx)
            {
                const char ch = curExpr[idx];
                if (ch == chQuote)
                    break;
                if (ch == '\\' && idx + 1 < curExpr.size())
                {
                    fieldName += curExpr[idx + 1];
                    ++idx;
                }
                else
                {
                    fieldName += ch;
                }
            }
            if (idx + 1 >= curExpr.size() || curExpr[idx + 1] != ']')
            {
                ReportViewError("Invalid field access specification");
                return nullptr;
            }
            endExpr = idx + 1;
        }
        else
        {
            endExpr = curExpr.find(']');
            if (endExpr == std::string::npos)
            {
                ReportViewError("Missing ]'");
                return nullptr;
            }
            if (endExpr == 1)
            {
                ReportViewError("[] not allowed");
                return nullptr;
            }
        }
        const std::string activeSlice(curExpr.substr(1, endExpr - 1));

        if (!fieldName.empty())
        {
            viewSpecs.emplace_back();
            viewSpecs.back().m_fieldName = fieldName;
            self = CreateFieldNameExtractArray(self, fieldName);
        }
        else
        {
            self = CreateSlicedArray(self, viewExpr, activeSlice,
                                     bRenameDimensions, viewSpecs);
        }
        if (!self)
            return nullptr;
        if (endExpr == curExpr.size() - 1)
            return self;
        curExpr = curExpr.substr(endExpr + 1);
    }
}

std::shared_ptr<VOXAMDArray>
VOXAMDArray::GetView(const std::string &viewExpr) const
{
    std::vector<ViewSpec> viewSpecs;
    return GetView(viewExpr, true, viewSpecs);
}

std::shared_ptr<VOXAMDArray>
VOXAMDArray::GetView(const std::vector<uint64_t> &indices) const
{
    std::string osExpr("[");
    for (size_t i = 0; i < indices.size(); ++i)
    {
        if (i > 0)
            osExpr += ',';
        osExpr += QOXSPrintf("%" PRIu64, indices[i]);
    }
    osExpr += ']';
    return GetView(osExpr);
}

std::shared_ptr<VOXAMDArray>
VOXAMDArray::operator[](const std::string &fieldName) const
{
    std::string osEscaped;
    for (const char ch : fieldName)
    {
        if (ch == '\\')
            osEscaped += "\\\\";
        else if (ch == '\'')
            osEscaped += "\\'";
        else
            osEscaped += ch;
    }
    return GetView("['" + osEscaped + "']");
}
