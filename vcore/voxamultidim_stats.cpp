/*
 * voxamultidim_stats.cpp: statistics of arrays, computed chunk by chunk
 * under the array's mask, and the ".gmac" cache files into which arrays
 * can be copied so that later reads are served from them.
 */
#include "voxa_multidim.h"
#include "voxa_pam.h"
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cmath>
#include <limits>

/* ------------------------------------------------------------------------ */
/*      Statistics                                                          */
/* ------------------------------------------------------------------------ */

namespace
{

struct StatsState
{
    std::shared_ptr<VOXAMDArray> poMask{};
    std::vector<uint8_t> abyMask{};
    std::vector<uint8_t> abyRaw{};
    std::vector<double> adfValues{};
    double dfMin = std::numeric_limits<double>::max();
    double dfMax = -std::numeric_limits<double>::max();
    double dfMean = 0;
    double dfM2 = 0;
    uint64_t nValidCount = 0;
    VOXAProgressCallback pfnProgress = nullptr;
    void *pProgressData = nullptr;
};

bool StatsPerChunk(VOXAAbstractMDArray *poArray,
                   const uint64_t *chunkArrayStartIdx, const size_t *chunkCount,
                   uint64_t iCurChunk, uint64_t nChunkCount, void *pUserData)
{
    auto &st = *static_cast<StatsState *>(pUserData);
    size_t nElts = 1;
    for (size_t i = 0; i < poArray->GetDimensionCount(); ++i)
        nElts *= chunkCount[i];

    const auto &oMaskDT = st.poMask->GetDataType();
    st.abyMask.resize(nElts * std::max<size_t>(1, oMaskDT.GetSize()));
    if (!st.poMask->Read(chunkArrayStartIdx, chunkCount, nullptr, nullptr,
                         oMaskDT, st.abyMask.data()))
        return false;

    st.adfValues.resize(nElts);
    const auto &oDT = poArray->GetDataType();
    const VOXADataType eDT = oDT.GetNumericDataType();
    if (eDT == VDT_Float64)
    {
        if (!poArray->Read(chunkArrayStartIdx, chunkCount, nullptr, nullptr,
                           oDT, st.adfValues.data()))
            return false;
    }
    else
    {
        st.abyRaw.resize(nElts * oDT.GetSize());
        if (!poArray->Read(chunkArrayStartIdx, chunkCount, nullptr, nullptr,
                           oDT, st.abyRaw.data()))
            return false;
        VOXACopyWords64(st.abyRaw.data(), eDT,
                        static_cast<int>(oDT.GetSize()), st.adfValues.data(),
                        VDT_Float64, static_cast<int>(sizeof(double)),
                        static_cast<int64_t>(nElts));
    }

    const size_t nMaskStride = std::max<size_t>(1, oMaskDT.GetSize());
    for (size_t i = 0; i < nElts; ++i)
    {
        if (st.abyMask[i * nMaskStride] == 0)
            continue;
        const double v = st.adfValues[i];
        // Written so that a NaN never replaces the current bounds.
        if (v < st.dfMin)
            st.dfMin = v;
        if (v > st.dfMax)
            st.dfMax = v;
        st.nValidCount++;
        const double dfDelta = v - st.dfMean;
        st.dfMean += dfDelta / static_cast<double>(st.nValidCount);
        st.dfM2 += (v - st.dfMean) * dfDelta;
    }

    if (st.pfnProgress &&
        !st.pfnProgress(static_cast<double>(iCurChunk) /
                            static_cast<double>(nChunkCount),
                        "", st.pProgressData))
    {
        return false;
    }
    return true;
}

}  // namespace

bool VOXAMDArray::ComputeStatistics(bool bApproxOK, double *pdfMin,
                                    double *pdfMax, double *pdfMean,
                                    double *pdfStdDev, uint64_t *pnValidCount,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    const auto &oDT = GetDataType();
    if (oDT.GetClass() != VEC_Numeric ||
        VOXADataTypeIsComplex(oDT.GetNumericDataType()))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Statistics can only be computed on non-complex numeric "
                 "data type");
        return false;
    }

    const auto &dims = GetDimensions();
    std::vector<uint64_t> arrayStartIdx(dims.size());
    std::vector<uint64_t> count(dims.size());
    for (size_t i = 0; i < dims.size(); ++i)
        count[i] = dims[i]->GetSize();

    const char *pszSwathSize = QOXGetConfigOption("VOXA_SWATH_SIZE", nullptr);
    const int64_t nMaxMem =
        pszSwathSize ? std::strtoll(pszSwathSize, nullptr, 10)
                     : VOXAGetCacheMax64() / 4;
    const size_t nMaxChunkMemory = static_cast<size_t>(
        std::max<int64_t>(0, std::min<int64_t>(
                                 nMaxMem, static_cast<int64_t>(std::min<uint64_t>(
                                              std::numeric_limits<size_t>::max(),
                                              std::numeric_limits<int64_t>::max())))));

    StatsState st;
    st.poMask = GetMask(nullptr);
    if (!st.poMask)
        return false;
    st.pfnProgress = pfnProgress;
    st.pProgressData = pProgressData;

    const auto chunkSize = GetProcessingChunkSize(nMaxChunkMemory);
    if (!ProcessPerChunk(arrayStartIdx.data(), count.data(), chunkSize.data(),
                         StatsPerChunk, &st))
    {
        return false;
    }

    const double dfStdDev =
        st.nValidCount > 0
            ? std::sqrt(st.dfM2 / static_cast<double>(st.nValidCount))
            : 0.0;
    if (pdfMin)
        *pdfMin = st.dfMin;
    if (pdfMax)
        *pdfMax = st.dfMax;
    if (pdfMean)
        *pdfMean = st.dfMean;
    if (pdfStdDev)
        *pdfStdDev = dfStdDev;
    if (pnValidCount)
        *pnValidCount = st.nValidCount;
    SetStatistics(bApproxOK, st.dfMin, st.dfMax, st.dfMean, dfStdDev,
                  st.nValidCount);
    return true;
}

QOXErr VOXAMDArray::GetStatistics(bool bApproxOK, bool bForce, double *pdfMin,
                                  double *pdfMax, double *pdfMean,
                                  double *pdfStdDev, uint64_t *pnValidCount,
                                  VOXAProgressCallback pfnProgress,
                                  void *pProgressData)
{
    if (!bForce)
        return QE_Warning;
    return ComputeStatistics(bApproxOK, pdfMin, pdfMax, pdfMean, pdfStdDev,
                             pnValidCount, pfnProgress, pProgressData)
               ? QE_None
               : QE_Failure;
}

/* ------------------------------------------------------------------------ */
/*      Cache files                                                         */
/* ------------------------------------------------------------------------ */

namespace
{
std::shared_ptr<VOXAGroup> RootGroupOfClosedDataset(VOXADataset *poDS)
{
    auto poRoot = poDS->GetRootGroup();
    VOXAClose(VOXADataset::ToHandle(poDS));
    return poRoot;
}
}  // namespace

std::shared_ptr<VOXAGroup>
VOXAMDArray::GetCacheRootGroup(bool bCanCreate,
                               std::string &osCacheFilenameOut) const
{
    const std::string &osFilename = GetFilename();
    if (osFilename.empty())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot cache an array with an empty filename");
        return nullptr;
    }

    osCacheFilenameOut = osFilename + ".gmac";
    const char *pszProxy = PamGetProxy(osCacheFilenameOut.c_str());
    if (pszProxy != nullptr)
        osCacheFilenameOut = pszProxy;

    VUQStatBufL sStat;
    if (VUQStatL(osCacheFilenameOut.c_str(), &sStat) == 0)
    {
        VOXADatasetH hDS = VOXAOpenEx(osCacheFilenameOut.c_str(),
                                      VOXA_OF_MULTIDIM_RASTER | VOXA_OF_UPDATE,
                                      nullptr, nullptr, nullptr);
        if (hDS)
        {
            QOXDebug("VOXA", "Opening cache %s", osCacheFilenameOut.c_str());
            return RootGroupOfClosedDataset(VOXADataset::FromHandle(hDS));
        }
    }
    if (!bCanCreate)
        return nullptr;

    VOXADriver *poDrv = GetVOXADriverManager()->GetDriverByName("netCDF");
    if (poDrv == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot get driver %s", "netCDF");
        return nullptr;
    }
    VOXADataset *poDS = nullptr;
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        QOXErrorStateKeeper oKeeper;
        poDS = poDrv->CreateMultiDimensional(osCacheFilenameOut.c_str(),
                                             nullptr, nullptr);
    }
    if (poDS)
    {
        QOXDebug("VOXA", "Creating cache %s", osCacheFilenameOut.c_str());
        return RootGroupOfClosedDataset(poDS);
    }

    const char *pszProxyName = PamAllocateProxy(osCacheFilenameOut.c_str());
    if (pszProxyName != nullptr)
    {
        osCacheFilenameOut = pszProxyName;
        poDS = poDrv->CreateMultiDimensional(osCacheFilenameOut.c_str(),
                                             nullptr, nullptr);
        if (poDS)
        {
            QOXDebug("VOXA", "Creating cache %s", osCacheFilenameOut.c_str());
            return RootGroupOfClosedDataset(poDS);
        }
    }

    QOXError(QE_Failure, QOXE_Generic,
             "Cannot create %s. Set the VOXA_PAM_PROXY_DIR configuration "
             "option to write the cache in another directory",
             osCacheFilenameOut.c_str());
    return nullptr;
}

bool VOXAMDArray::Cache(QSLConstList papszOptions) const
{
    std::string osCacheFilename;
    auto poRootGroup = GetCacheRootGroup(true, osCacheFilename);
    if (!poRootGroup)
        return false;

    const std::string osCachedArrayName(MassageName(GetFullName()));
    if (poRootGroup->OpenMDArray(osCachedArrayName))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "An array with same name %s already exists in %s",
                 osCachedArrayName.c_str(), osCacheFilename.c_str());
        return false;
    }

    QOXStringList aosOptions;
    aosOptions.SetNameValue("COMPRESS", "DEFLATE");
    const auto &aoDims = GetDimensions();
    std::vector<std::shared_ptr<VOXADimension>> aoNewDims;
    if (!aoDims.empty())
    {
        std::string osBlockSize(
            QSLFetchNameValueDef(papszOptions, "BLOCKSIZE", ""));
        if (osBlockSize.empty())
        {
            const auto anBlockSize = GetBlockSize();
            for (size_t i = 0; i < aoDims.size(); ++i)
            {
                if (i > 0)
                    osBlockSize += ',';
                const uint64_t nBlock =
                    anBlockSize[i] == 0 ? 256 : anBlockSize[i];
                osBlockSize += std::to_string(
                    std::min(aoDims[i]->GetSize(), nBlock));
            }
        }
        aosOptions.SetNameValue("BLOCKSIZE", osBlockSize.c_str());
    }

    for (size_t i = 0; i < aoDims.size(); ++i)
    {
        auto poNewDim = poRootGroup->CreateDimension(
            osCachedArrayName + '_' + std::to_string(i),
            aoDims[i]->GetType(), aoDims[i]->GetDirection(),
            aoDims[i]->GetSize());
        if (!poNewDim)
            return false;
        aoNewDims.push_back(poNewDim);
    }
    auto poCachedArray = poRootGroup->CreateMDArray(
        osCachedArrayName, aoNewDims, GetDataType(), aosOptions.List());
    if (!poCachedArray)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Cannot create %s in %s",
                 osCachedArrayName.c_str(), osCacheFilename.c_str());
        return false;
    }

    uint64_t nCost = 0;
    return poCachedArray->CopyFrom(nullptr, this, false, nCost,
                                   GetTotalCopyCost(), nullptr, nullptr);
}
