/*
 * voxamultidim_copy.cpp: generic copy of groups and arrays between any two
 * multidimensional datasets, with one progress report for the whole tree
 * driven by a cost model (a group counts 1000, an attribute 100, an array
 * 1000 plus one unit per byte of values), and optional conversion of
 * floating-point arrays to scaled integers.
 */
#include "voxa_multidim.h"
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace
{

constexpr uint64_t COPY_COST_OBJECT = 1000;
constexpr uint64_t COPY_COST_ATTRIBUTE = 100;

/* Chunk budget of value copies: VOXA_SWATH_SIZE bytes when set, else a
 * quarter of the block-cache limit. */
size_t CopyChunkBudget()
{
    const char *pszSwath = QOXGetConfigOption("VOXA_SWATH_SIZE", nullptr);
    const uint64_t nBudget =
        pszSwath ? std::strtoull(pszSwath, nullptr, 10)
                 : static_cast<uint64_t>(VOXAGetCacheMax64() / 4);
    return static_cast<size_t>(
        std::min<uint64_t>(nBudget, std::numeric_limits<size_t>::max()));
}

bool ReportCopyProgress(VOXAProgressCallback pfnProgress, void *pProgressData,
                        uint64_t nCurCost, uint64_t nTotalCost)
{
    if (pfnProgress == nullptr)
        return true;
    const double dfRatio =
        nTotalCost ? static_cast<double>(nCurCost) /
                         static_cast<double>(nTotalCost)
                   : 1.0;
    return pfnProgress(dfRatio, "", pProgressData) != 0;
}

struct CopyChunkState
{
    VOXAMDArray *poDstArray = nullptr;
    std::vector<uint8_t> abyTmp{};
    VOXAProgressCallback pfnProgress = nullptr;
    void *pProgressData = nullptr;
    uint64_t nStartCost = 0;
    uint64_t nTotalCost = 0;
    uint64_t nValueCost = 0;
    bool bStop = false;
};

bool CopyChunk(VOXAAbstractMDArray *poSrcArray,
               const uint64_t *chunkArrayStartIdx, const size_t *chunkCount,
               uint64_t iCurChunk, uint64_t nChunkCount, void *pUserData)
{
    auto &state = *static_cast<CopyChunkState *>(pUserData);
    const auto &dt = poSrcArray->GetDataType();
    if (!poSrcArray->Read(chunkArrayStartIdx, chunkCount, nullptr, nullptr, dt,
                          state.abyTmp.data()))
        return false;
    const bool bOK = state.poDstArray->Write(chunkArrayStartIdx, chunkCount,
                                             nullptr, nullptr, dt,
                                             state.abyTmp.data());

    if (dt.NeedsFreeDynamicMemory())
    {
        size_t nElts = 1;
        for (size_t i = 0; i < poSrcArray->GetDimensionCount(); ++i)
            nElts *= chunkCount[i];
        const size_t nDTSize = dt.GetSize();
        for (size_t i = 0; i < nElts; ++i)
            dt.FreeDynamicMemory(state.abyTmp.data() + i * nDTSize);
    }

    if (!bOK)
        return false;
    const uint64_t nCost =
        state.nStartCost +
        static_cast<uint64_t>(static_cast<double>(iCurChunk) /
                              static_cast<double>(nChunkCount) *
                              static_cast<double>(state.nValueCost));
    if (!ReportCopyProgress(state.pfnProgress, state.pProgressData, nCost,
                            state.nTotalCost))
    {
        state.bStop = true;
        return false;
    }
    return true;
}

/* Silences the reports of one call while leaving the thread's last error
 * as it was. */
class QuietCall
{
    QOXErrorStateKeeper m_oKeeper{};
    QOXErrorHandlerScope m_oScope{QOXQuietErrorHandler};
};

/* Whether the array shows the physical values of a scaled parent. No such
 * view class exists in this library yet, so nothing is one. */
bool IsUnscaledView(const VOXAMDArray * /* poArray */)
{
    return false;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Costs                                                               */
/* ------------------------------------------------------------------------ */

uint64_t VOXAMDArray::GetTotalCopyCost() const
{
    return COPY_COST_OBJECT +
           GetAttributes().size() * COPY_COST_ATTRIBUTE +
           GetDataType().GetSize() * GetTotalElementsCount();
}

uint64_t VOXAGroup::GetTotalCopyCost() const
{
    uint64_t nCost = COPY_COST_OBJECT;
    nCost += GetAttributes().size() * COPY_COST_ATTRIBUTE;

    for (const auto &osName : GetGroupNames())
    {
        auto poSubGroup = OpenGroup(osName);
        if (poSubGroup)
            nCost += poSubGroup->GetTotalCopyCost();
    }

    for (const auto &osName : GetMDArrayNames())
    {
        auto poArray = OpenMDArray(osName);
        if (poArray)
            nCost += poArray->GetTotalCopyCost();
    }
    return nCost;
}

/* ------------------------------------------------------------------------ */
/*      Array copy                                                          */
/* ------------------------------------------------------------------------ */

bool VOXAMDArray::CopyFromAllExceptValues(const VOXAMDArray *poSrcArray,
                                          bool bStrict, uint64_t &nCurCost,
                                          const uint64_t nTotalCost,
                                          VOXAProgressCallback pfnProgress,
                                          void *pProgressData)
{
    // An unscaled view turns the valid range and fill values of the raw
    // integers into physical values itself: copying them would be wrong.
    const bool bThisIsUnscaledArray = IsUnscaledView(this);
    const auto attrs = poSrcArray->GetAttributes();
    for (const auto &poAttr : attrs)
    {
        const auto &osAttrName = poAttr->GetName();
        if (bThisIsUnscaledArray &&
            (osAttrName == "missing_value" || osAttrName == "_FillValue" ||
             osAttrName == "valid_min" || osAttrName == "valid_max" ||
             osAttrName == "valid_range"))
        {
            continue;
        }

        auto poDstAttr = CreateAttribute(osAttrName, poAttr->GetDimensionsSize(),
                                         poAttr->GetDataType());
        if (!poDstAttr)
        {
            if (bStrict)
                return false;
            continue;
        }
        auto raw = poAttr->ReadAsRaw();
        if (!poDstAttr->Write(raw.data(), raw.size()) && bStrict)
            return false;
    }
    if (!attrs.empty())
    {
        nCurCost += attrs.size() * COPY_COST_ATTRIBUTE;
        if (pfnProgress &&
            !ReportCopyProgress(pfnProgress, pProgressData, nCurCost,
                                nTotalCost))
            return false;
    }

    auto srcSRS = poSrcArray->GetSpatialRef();
    if (srcSRS)
        SetSpatialRef(srcSRS.get());

    const void *pNoData = poSrcArray->GetRawNoDataValue();
    if (pNoData && poSrcArray->GetDataType() == GetDataType())
        SetRawNoDataValue(pNoData);

    const std::string &osUnit = poSrcArray->GetUnit();
    if (!osUnit.empty())
        SetUnit(osUnit);

    bool bGotValue = false;
    VOXADataType eOffsetStorageType = VDT_Unknown;
    const double dfOffset =
        poSrcArray->GetOffset(&bGotValue, &eOffsetStorageType);
    if (bGotValue)
        SetOffset(dfOffset, eOffsetStorageType);

    bGotValue = false;
    VOXADataType eScaleStorageType = VDT_Unknown;
    const double dfScale = poSrcArray->GetScale(&bGotValue, &eScaleStorageType);
    if (bGotValue)
        SetScale(dfScale, eScaleStorageType);

    return true;
}

bool VOXAMDArray::CopyFrom(VOXADataset * /* poSrcDS */,
                           const VOXAMDArray *poSrcArray, bool bStrict,
                           uint64_t &nCurCost, const uint64_t nTotalCost,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    nCurCost += COPY_COST_OBJECT;

    if (!CopyFromAllExceptValues(poSrcArray, bStrict, nCurCost, nTotalCost,
                                 pfnProgress, pProgressData))
    {
        return false;
    }

    const auto &dims = poSrcArray->GetDimensions();
    const auto &dstDT = GetDataType();
    if (dims.empty())
    {
        // Read converted into this array's type so that a narrow source
        // value fits the wider element written below.
        std::vector<uint8_t> abyTmp(dstDT.GetSize());
        if (!(poSrcArray->Read(nullptr, nullptr, nullptr, nullptr, dstDT,
                               abyTmp.data()) &&
              Write(nullptr, nullptr, nullptr, nullptr, dstDT,
                    abyTmp.data())) &&
            bStrict)
        {
            dstDT.FreeDynamicMemory(abyTmp.data());
            return false;
        }
        dstDT.FreeDynamicMemory(abyTmp.data());
        nCurCost += GetTotalElementsCount() * dstDT.GetSize();
        return ReportCopyProgress(pfnProgress, pProgressData, nCurCost,
                                  nTotalCost);
    }

    const auto &srcDT = poSrcArray->GetDataType();
    const uint64_t nValueCost = srcDT.GetSize() * GetTotalElementsCount();

    CopyChunkState state;
    state.poDstArray = this;
    state.pfnProgress = pfnProgress;
    state.pProgressData = pProgressData;
    state.nStartCost = nCurCost;
    state.nTotalCost = nTotalCost;
    state.nValueCost = nValueCost;

    const auto chunkSize = GetProcessingChunkSize(CopyChunkBudget());
    size_t nTmpSize = srcDT.GetSize();
    bool bOverflow = false;
    for (size_t n : chunkSize)
    {
        if (n != 0 && nTmpSize > std::numeric_limits<size_t>::max() / n)
            bOverflow = true;
        nTmpSize *= n;
    }
    try
    {
        if (bOverflow)
            throw std::bad_alloc();
        state.abyTmp.resize(nTmpSize);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory,
                 "Cannot allocate temporary buffer");
        nCurCost += nValueCost;
        return false;
    }

    if (nValueCost != 0)
    {
        std::vector<uint64_t> arrayStartIdx(dims.size());
        std::vector<uint64_t> count(dims.size());
        for (size_t i = 0; i < dims.size(); ++i)
            count[i] = dims[i]->GetSize();
        // ProcessPerChunk only reads from the source through the callback.
        auto poSrcNonConst = const_cast<VOXAMDArray *>(poSrcArray);
        if (!poSrcNonConst->ProcessPerChunk(arrayStartIdx.data(), count.data(),
                                            chunkSize.data(), CopyChunk,
                                            &state) &&
            (bStrict || state.bStop))
        {
            nCurCost += nValueCost;
            return false;
        }
    }
    nCurCost += nValueCost;
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Group copy                                                          */
/* ------------------------------------------------------------------------ */

namespace
{

struct ArrayCopyOptions
{
    bool bAutoScale = false;
    VOXADataType eAutoScaleType = VDT_UInt16;
    QOXStringList aosCreationOptions{};
};

/* Evaluates the "ARRAY:" entries for one source array. */
bool EvaluateArrayOptions(const VOXAMDArray &oSrcArray,
                          QSLConstList papszOptions, ArrayCopyOptions &opts)
{
    static const char szArray[] = "ARRAY:";
    static const char szIfDim[] = "IF(DIM=";
    static const char szIfName[] = "IF(NAME=";
    for (QSLConstList papszIter = papszOptions; papszIter && *papszIter;
         ++papszIter)
    {
        if (!STARTS_WITH_CI(*papszIter, szArray))
            continue;
        const char *pszOption = *papszIter + strlen(szArray);
        if (STARTS_WITH_CI(pszOption, szIfDim))
        {
            const char *pszNext = strchr(pszOption, ':');
            if (pszNext != nullptr)
            {
                const int nDim = atoi(pszOption + strlen(szIfDim));
                if (static_cast<size_t>(nDim) !=
                    oSrcArray.GetDimensionCount())
                    continue;
                pszOption = pszNext + 1;
            }
        }
        else if (STARTS_WITH_CI(pszOption, szIfName))
        {
            const char *pszName = pszOption + strlen(szIfName);
            const char *pszNext = strchr(pszName, ':');
            if (pszNext != nullptr && pszNext > pszName && pszNext[-1] == ')')
            {
                const std::string osName(pszName, pszNext - pszName - 1);
                if (osName != oSrcArray.GetName() &&
                    osName != oSrcArray.GetFullName())
                    continue;
                pszOption = pszNext + 1;
            }
        }

        static const char szAutoScale[] = "AUTOSCALE=";
        static const char szAutoScaleType[] = "AUTOSCALE_DATA_TYPE=";
        if (STARTS_WITH_CI(pszOption, szAutoScale))
        {
            opts.bAutoScale = QOXTestBool(pszOption + strlen(szAutoScale));
        }
        else if (STARTS_WITH_CI(pszOption, szAutoScaleType))
        {
            const VOXADataType eType =
                VOXAGetDataTypeByName(pszOption + strlen(szAutoScaleType));
            switch (eType)
            {
                case VDT_Byte:
                case VDT_UInt16:
                case VDT_Int16:
                case VDT_UInt32:
                case VDT_Int32:
                case VDT_UInt64:
                case VDT_Int64:
                    opts.eAutoScaleType = eType;
                    break;
                default:
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "Unsupported value for AUTOSCALE_DATA_TYPE");
                    return false;
            }
        }
        else
        {
            opts.aosCreationOptions.AddString(pszOption);
        }
    }
    return true;
}

void AutoScaleRange(VOXADataType eType, double &dfMin, double &dfMax)
{
    switch (eType)
    {
        case VDT_Byte:
            dfMin = 0;
            dfMax = 255;
            break;
        case VDT_Int16:
            dfMin = -32768;
            dfMax = 32767;
            break;
        case VDT_UInt32:
            dfMin = 0;
            dfMax = 4294967295.0;
            break;
        case VDT_Int32:
            dfMin = -2147483648.0;
            dfMax = 2147483647.0;
            break;
        case VDT_UInt64:
            dfMin = 0;
            dfMax = static_cast<double>(std::numeric_limits<uint64_t>::max());
            break;
        case VDT_Int64:
            dfMin = static_cast<double>(std::numeric_limits<int64_t>::min());
            dfMax = static_cast<double>(std::numeric_limits<int64_t>::max());
            break;
        case VDT_UInt16:
        default:
            dfMin = 0;
            dfMax = 65535;
            break;
    }
}

}  // namespace

bool VOXAGroup::CopyFrom(const std::shared_ptr<VOXAGroup> &poDstRootGroup,
                         VOXADataset *poSrcDS,
                         const std::shared_ptr<VOXAGroup> &poSrcGroup,
                         bool bStrict, uint64_t &nCurCost,
                         const uint64_t nTotalCost,
                         VOXAProgressCallback pfnProgress, void *pProgressData,
                         QSLConstList papszOptions)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    try
    {
        nCurCost += COPY_COST_OBJECT;

        // Destination dimensions of this group by name, and for each source
        // dimension with an indexing variable, that variable's name.
        std::map<std::string, std::shared_ptr<VOXADimension>> mapDstDims;
        std::map<std::string, std::string> mapSrcVariableNameToIndexedDimName;
        for (const auto &poDim : poSrcGroup->GetDimensions())
        {
            auto poDstDim =
                CreateDimension(poDim->GetName(), poDim->GetType(),
                                poDim->GetDirection(), poDim->GetSize());
            if (!poDstDim)
            {
                if (bStrict)
                    return false;
                continue;
            }
            mapDstDims[poDim->GetName()] = poDstDim;
            auto poIndexingVarSrc = poDim->GetIndexingVariable();
            if (poIndexingVarSrc)
            {
                mapSrcVariableNameToIndexedDimName[poIndexingVarSrc->GetName()] =
                    poDim->GetName();
            }
        }

        const auto attrs = poSrcGroup->GetAttributes();
        for (const auto &poAttr : attrs)
        {
            auto poDstAttr =
                CreateAttribute(poAttr->GetName(), poAttr->GetDimensionsSize(),
                                poAttr->GetDataType());
            if (!poDstAttr)
            {
                if (bStrict)
                    return false;
                continue;
            }
            auto raw = poAttr->ReadAsRaw();
            if (!poDstAttr->Write(raw.data(), raw.size()) && bStrict)
                return false;
        }
        if (!attrs.empty())
        {
            nCurCost += attrs.size() * COPY_COST_ATTRIBUTE;
            if (!ReportCopyProgress(pfnProgress, pProgressData, nCurCost,
                                    nTotalCost))
                return false;
        }

        for (const auto &osName : poSrcGroup->GetMDArrayNames())
        {
            auto srcArray = poSrcGroup->OpenMDArray(osName);
            if (!srcArray)
            {
                if (bStrict)
                    return false;
                continue;
            }

            std::vector<std::shared_ptr<VOXADimension>> dstArrayDims;
            for (const auto &dim : srcArray->GetDimensions())
            {
                auto poDstDim =
                    poDstRootGroup->OpenDimensionFromFullname(dim->GetFullName());
                if (poDstDim && poDstDim->GetSize() == dim->GetSize())
                {
                    dstArrayDims.push_back(poDstDim);
                    continue;
                }
                auto oIter = mapDstDims.find(dim->GetName());
                if (oIter != mapDstDims.end() &&
                    oIter->second->GetSize() == dim->GetSize())
                {
                    dstArrayDims.push_back(oIter->second);
                    continue;
                }
                std::string osDstDimName =
                    oIter == mapDstDims.end()
                        ? dim->GetName()
                        : srcArray->GetName() + "_" + dim->GetName();
                const std::string osBase(osDstDimName);
                for (int nIter = 2; mapDstDims.find(osDstDimName) !=
                                    mapDstDims.end();
                     ++nIter)
                {
                    osDstDimName = osBase + QOXSPrintf("_%d", nIter);
                }
                poDstDim = CreateDimension(osDstDimName, dim->GetType(),
                                           dim->GetDirection(), dim->GetSize());
                if (!poDstDim)
                    return false;
                mapDstDims[osDstDimName] = poDstDim;
                dstArrayDims.push_back(poDstDim);
            }

            ArrayCopyOptions opts;
            if (!EvaluateArrayOptions(*srcArray, papszOptions, opts))
                return false;

            const auto &srcDT = srcArray->GetDataType();
            bool bHasOffset = false;
            bool bHasScale = false;
            const double dfOffset = srcArray->GetOffset(&bHasOffset);
            const double dfScale = srcArray->GetScale(&bHasScale);
            const bool bIsIndexingVariable =
                mapSrcVariableNameToIndexedDimName.find(srcArray->GetName()) !=
                mapSrcVariableNameToIndexedDimName.end();

            std::shared_ptr<VOXAMDArray> dstArray;
            if (opts.bAutoScale && srcDT.GetClass() == VEC_Numeric &&
                (srcDT.GetNumericDataType() == VDT_Float32 ||
                 srcDT.GetNumericDataType() == VDT_Float64) &&
                dfOffset == 0 && !bHasOffset && dfScale == 1 && !bHasScale &&
                !bIsIndexingVariable)
            {
                double dfMin = 0;
                double dfMax = 0;
                if (srcArray->GetStatistics(false, true, &dfMin, &dfMax,
                                            nullptr, nullptr, nullptr, nullptr,
                                            nullptr) != QE_None)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Could not retrieve statistics for array %s",
                             srcArray->GetName().c_str());
                    return false;
                }
                double dfDTMin = 0;
                double dfDTMax = 0;
                AutoScaleRange(opts.eAutoScaleType, dfDTMin, dfDTMax);

                dstArray = CreateMDArray(
                    srcArray->GetName(), dstArrayDims,
                    VOXAExtendedDataType::Create(opts.eAutoScaleType),
                    opts.aosCreationOptions.List());
                if (!dstArray)
                {
                    if (bStrict)
                        return false;
                    continue;
                }

                const bool bHasNoData =
                    srcArray->GetRawNoDataValue() != nullptr;
                if (bHasNoData)
                {
                    if (!dstArray->SetNoDataValue(dfDTMax))
                    {
                        QOXError(QE_Failure, QOXE_Generic,
                                 "Cannot set nodata value");
                        return false;
                    }
                    dfDTMax--;
                }
                const double dfNewScale =
                    dfMax > dfMin ? (dfMax - dfMin) / (dfDTMax - dfDTMin) : 1;
                const double dfNewOffset = dfMin - dfNewScale * dfDTMin;
                if (!dstArray->SetOffset(dfNewOffset) ||
                    !dstArray->SetScale(dfNewScale))
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Cannot set scale/offset");
                    return false;
                }

                auto poUnscaled = dstArray->GetUnscaled();
                if (!poUnscaled)
                    return false;
                if (bHasNoData)
                    poUnscaled->SetNoDataValue(
                        srcArray->GetNoDataValueAsDouble());
                if (!poUnscaled->CopyFrom(poSrcDS, srcArray.get(), bStrict,
                                          nCurCost, nTotalCost, pfnProgress,
                                          pProgressData))
                    return false;
            }
            else
            {
                dstArray = CreateMDArray(srcArray->GetName(), dstArrayDims,
                                         srcDT,
                                         opts.aosCreationOptions.List());
                if (!dstArray)
                {
                    if (bStrict)
                        return false;
                    continue;
                }
                if (!dstArray->CopyFrom(poSrcDS, srcArray.get(), bStrict,
                                        nCurCost, nTotalCost, pfnProgress,
                                        pProgressData))
                    return false;
            }

            auto oIterDimName =
                mapSrcVariableNameToIndexedDimName.find(srcArray->GetName());
            if (oIterDimName != mapSrcVariableNameToIndexedDimName.end())
            {
                auto oIterDstDim = mapDstDims.find(oIterDimName->second);
                if (oIterDstDim != mapDstDims.end())
                {
                    QuietCall oQuiet;
                    oIterDstDim->second->SetIndexingVariable(dstArray);
                }
            }
        }

        for (const auto &osName : poSrcGroup->GetGroupNames())
        {
            auto poSrcSubGroup = poSrcGroup->OpenGroup(osName);
            if (!poSrcSubGroup)
            {
                if (bStrict)
                    return false;
                continue;
            }
            auto poDstSubGroup = CreateGroup(osName);
            if (!poDstSubGroup)
            {
                if (bStrict)
                    return false;
                continue;
            }
            if (!poDstSubGroup->CopyFrom(poDstRootGroup, poSrcDS, poSrcSubGroup,
                                         bStrict, nCurCost, nTotalCost,
                                         pfnProgress, pProgressData,
                                         papszOptions))
                return false;
        }

        return ReportCopyProgress(pfnProgress, pProgressData, nCurCost,
                                  nTotalCost);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
        return false;
    }
}
