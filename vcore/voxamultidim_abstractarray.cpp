/*
 * voxamultidim_abstractarray.cpp: what arrays and attributes share: the
 * one validation of every read and write request, the choice of a
 * processing chunk shape under a memory limit and the chunk-by-chunk
 * iteration of a hyperslab.
 */
#include "voxa_multidim.h"
#include "voxa_multidim_p.h"

#include "qox_error.h"

#include <algorithm>
#include <cinttypes>
#include <limits>

VOXAAbstractMDArray::VOXAAbstractMDArray(const std::string &osParentName,
                                         const std::string &osName)
    : m_osName(osName), m_osFullName(VOXAMDBuildFullName(osParentName, osName))
{
}

VOXAAbstractMDArray::~VOXAAbstractMDArray() = default;

size_t VOXAAbstractMDArray::GetDimensionCount() const
{
    return GetDimensions().size();
}

std::vector<uint64_t> VOXAAbstractMDArray::GetBlockSize() const
{
    return std::vector<uint64_t>(GetDimensionCount(), 0);
}

uint64_t VOXAAbstractMDArray::GetTotalElementsCount() const
{
    uint64_t nTotal = 1;
    for (const auto &poDim : GetDimensions())
    {
        if (!VOXAMDMulU64(nTotal, poDim->GetSize(), nTotal))
            return 0;
    }
    return nTotal;
}

bool VOXAAbstractMDArray::IWrite(const uint64_t *, const size_t *,
                                 const int64_t *, const ptrdiff_t *,
                                 const VOXAExtendedDataType &, const void *)
{
    QOXError(QE_Failure, QOXE_Generic, "IWrite() not implemented");
    return false;
}

/* ------------------------------------------------------------------------ */
/*      Request validation                                                  */
/* ------------------------------------------------------------------------ */

namespace
{

void ReportBufferDoesNotFit()
{
    QOXError(QE_Failure, QOXE_Generic,
             "Not all elements pointed by buffer will fit in "
             "[buffer_alloc_start, buffer_alloc_start + buffer_alloc_size[");
}

/* Byte offset of pAddr from pStart (negative when before it), false when
 * it does not fit in 64 bits. Addresses are compared as integers because
 * the buffer and the block need not be related objects. */
bool OffsetFrom(const void *pAddr, const void *pStart, int64_t &nOffset)
{
    const uintptr_t nAddr = reinterpret_cast<uintptr_t>(pAddr);
    const uintptr_t nStart = reinterpret_cast<uintptr_t>(pStart);
    if (nAddr >= nStart)
    {
        const uintptr_t nDiff = nAddr - nStart;
        if (nDiff > static_cast<uintptr_t>(std::numeric_limits<int64_t>::max()))
            return false;
        nOffset = static_cast<int64_t>(nDiff);
    }
    else
    {
        const uintptr_t nDiff = nStart - nAddr;
        if (nDiff > static_cast<uintptr_t>(std::numeric_limits<int64_t>::max()))
            return false;
        nOffset = -static_cast<int64_t>(nDiff);
    }
    return true;
}

}  // namespace

bool VOXAAbstractMDArray::CheckReadWriteParams(
    const uint64_t *arrayStartIdx, const size_t *count,
    const int64_t *&arrayStep, const ptrdiff_t *&bufferStride,
    const VOXAExtendedDataType &bufferDataType, const void *buffer,
    const void *buffer_alloc_start, size_t buffer_alloc_size,
    std::vector<int64_t> &tmp_arrayStep,
    std::vector<ptrdiff_t> &tmp_bufferStride) const
{
    const auto &dims = GetDimensions();
    const size_t nDims = dims.size();
    const uint64_t nElementSize = bufferDataType.GetSize();

    if (nDims == 0)
    {
        if (buffer_alloc_start == nullptr)
            return true;
        int64_t nOffset = 0;
        if (!OffsetFrom(buffer, buffer_alloc_start, nOffset) || nOffset < 0 ||
            static_cast<uint64_t>(nOffset) > buffer_alloc_size ||
            nElementSize > buffer_alloc_size - static_cast<uint64_t>(nOffset))
        {
            ReportBufferDoesNotFit();
            return false;
        }
        return true;
    }

    if (arrayStep == nullptr)
    {
        tmp_arrayStep.assign(nDims, 1);
        arrayStep = tmp_arrayStep.data();
    }

    for (size_t i = 0; i < nDims; ++i)
    {
        if (count[i] == 0)
        {
            QOXError(QE_Failure, QOXE_Generic, "count[%u] = 0 is invalid",
                     static_cast<unsigned>(i));
            return false;
        }
    }

    bool bHasNegativeStride = false;
    if (bufferStride == nullptr)
    {
        // The product of all counts, the first included, must stay below
        // the largest signed 64-bit value so that every default stride and
        // the buffer extent are representable.
        constexpr uint64_t MAX_PRODUCT =
            static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - 1;
        tmp_bufferStride.resize(nDims);
        uint64_t nProduct = 1;
        for (size_t i = nDims; i-- > 0;)
        {
            tmp_bufferStride[i] = static_cast<ptrdiff_t>(nProduct);
            if (nProduct > MAX_PRODUCT / count[i])
            {
                QOXError(QE_Failure, QOXE_NoMemory, "Too big count values");
                return false;
            }
            nProduct *= count[i];
        }
        bufferStride = tmp_bufferStride.data();
    }
    else
    {
        for (size_t i = 0; i < nDims; ++i)
        {
            if (bufferStride[i] < 0)
            {
                bHasNegativeStride = true;
                break;
            }
        }
    }

    for (size_t i = 0; i < nDims; ++i)
    {
        const uint64_t nDimSize = dims[i]->GetSize();
        const unsigned iU = static_cast<unsigned>(i);
        if (arrayStartIdx[i] >= nDimSize)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "arrayStartIdx[%u] = %" PRIu64 " >= %" PRIu64, iU,
                     arrayStartIdx[i], nDimSize);
            return false;
        }
        if (arrayStep[i] >= 0)
        {
            uint64_t nSpan = 0;
            uint64_t nLast = 0;
            if (!VOXAMDMulU64(count[i] - 1, static_cast<uint64_t>(arrayStep[i]),
                              nSpan) ||
                !VOXAMDAddU64(arrayStartIdx[i], nSpan, nLast) ||
                nLast >= nDimSize)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "arrayStartIdx[%u] + (count[%u]-1) * arrayStep[%u] "
                         ">= %" PRIu64,
                         iU, iU, iU, nDimSize);
                return false;
            }
        }
        else
        {
            // The magnitude of the most negative step is 2^63.
            const uint64_t nMagnitude =
                arrayStep[i] == std::numeric_limits<int64_t>::min()
                    ? static_cast<uint64_t>(1) << 63
                    : static_cast<uint64_t>(-arrayStep[i]);
            uint64_t nSpan = 0;
            if (!VOXAMDMulU64(count[i] - 1, nMagnitude, nSpan) ||
                arrayStartIdx[i] < nSpan)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "arrayStartIdx[%u] + (count[%u]-1) * arrayStep[%u] "
                         "< 0",
                         iU, iU, iU);
                return false;
            }
        }
    }

    if (buffer_alloc_start == nullptr)
        return true;

    int64_t nBufferOffset = 0;
    if (!OffsetFrom(buffer, buffer_alloc_start, nBufferOffset) ||
        nBufferOffset < 0)
    {
        ReportBufferDoesNotFit();
        return false;
    }

    if (!bHasNegativeStride)
    {
        uint64_t nEnd = nElementSize;
        bool bOK = VOXAMDAddU64(nEnd, static_cast<uint64_t>(nBufferOffset), nEnd);
        for (size_t i = 0; bOK && i < nDims; ++i)
        {
            uint64_t nTerm = 0;
            bOK = VOXAMDMulU64(count[i] - 1,
                               static_cast<uint64_t>(bufferStride[i]), nTerm) &&
                  VOXAMDMulU64(nTerm, nElementSize, nTerm) &&
                  VOXAMDAddU64(nEnd, nTerm, nEnd);
        }
        if (!bOK || nEnd > buffer_alloc_size)
        {
            ReportBufferDoesNotFit();
            return false;
        }
        return true;
    }

    // Negative strides: the extreme addresses are among the corners of the
    // request, which are too many to visit beyond 30 dimensions.
    if (nDims > 30)
        return true;
    std::vector<int64_t> anCornerOffset(nDims);
    for (size_t i = 0; i < nDims; ++i)
    {
        int64_t nTerm = 0;
        if (count[i] - 1 >
                static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
            !VOXAMDMulI64(static_cast<int64_t>(count[i] - 1), bufferStride[i],
                          nTerm) ||
            !VOXAMDMulI64(nTerm, static_cast<int64_t>(nElementSize), nTerm))
        {
            ReportBufferDoesNotFit();
            return false;
        }
        anCornerOffset[i] = nTerm;
    }
    const uint64_t nCorners = static_cast<uint64_t>(1) << nDims;
    for (uint64_t nMask = 0; nMask < nCorners; ++nMask)
    {
        int64_t nPos = nBufferOffset;
        bool bOK = true;
        for (size_t i = 0; bOK && i < nDims; ++i)
        {
            if ((nMask >> i) & 1)
                bOK = VOXAMDAddI64(nPos, anCornerOffset[i], nPos);
        }
        if (!bOK || nPos < 0 ||
            static_cast<uint64_t>(nPos) > buffer_alloc_size ||
            nElementSize > buffer_alloc_size - static_cast<uint64_t>(nPos))
        {
            ReportBufferDoesNotFit();
            return false;
        }
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Read and Write                                                      */
/* ------------------------------------------------------------------------ */

bool VOXAAbstractMDArray::Read(const uint64_t *arrayStartIdx,
                               const size_t *count, const int64_t *arrayStep,
                               const ptrdiff_t *bufferStride,
                               const VOXAExtendedDataType &bufferDataType,
                               void *pDstBuffer,
                               const void *pDstBufferAllocStart,
                               size_t nDstBufferAllocSize) const
{
    if (!GetDataType().CanConvertTo(bufferDataType))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Array data type is not convertible to buffer data type");
        return false;
    }
    std::vector<int64_t> tmp_arrayStep;
    std::vector<ptrdiff_t> tmp_bufferStride;
    if (!CheckReadWriteParams(arrayStartIdx, count, arrayStep, bufferStride,
                              bufferDataType, pDstBuffer, pDstBufferAllocStart,
                              nDstBufferAllocSize, tmp_arrayStep,
                              tmp_bufferStride))
        return false;
    return IRead(arrayStartIdx, count, arrayStep, bufferStride, bufferDataType,
                 pDstBuffer);
}

bool VOXAAbstractMDArray::Write(const uint64_t *arrayStartIdx,
                                const size_t *count, const int64_t *arrayStep,
                                const ptrdiff_t *bufferStride,
                                const VOXAExtendedDataType &bufferDataType,
                                const void *pSrcBuffer,
                                const void *pSrcBufferAllocStart,
                                size_t nSrcBufferAllocSize)
{
    if (!bufferDataType.CanConvertTo(GetDataType()))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Buffer data type is not convertible to array data type");
        return false;
    }
    std::vector<int64_t> tmp_arrayStep;
    std::vector<ptrdiff_t> tmp_bufferStride;
    if (!CheckReadWriteParams(arrayStartIdx, count, arrayStep, bufferStride,
                              bufferDataType, pSrcBuffer, pSrcBufferAllocStart,
                              nSrcBufferAllocSize, tmp_arrayStep,
                              tmp_bufferStride))
        return false;
    return IWrite(arrayStartIdx, count, arrayStep, bufferStride, bufferDataType,
                  pSrcBuffer);
}

/* ------------------------------------------------------------------------ */
/*      Processing chunks                                                   */
/* ------------------------------------------------------------------------ */

std::vector<size_t>
VOXAAbstractMDArray::GetProcessingChunkSize(size_t nMaxChunkMemory) const
{
    const auto &dims = GetDimensions();
    const size_t nDims = dims.size();
    const uint64_t nDTSize = GetDataType().GetSize();
    const std::vector<uint64_t> anBlockSize = GetBlockSize();

    std::vector<size_t> anChunkSize(nDims);
    bool bOverflow = false;
    uint64_t nProduct = nDTSize;
    for (size_t i = 0; i < nDims; ++i)
    {
        const uint64_t nBlock = i < anBlockSize.size() ? anBlockSize[i] : 0;
        anChunkSize[i] = static_cast<size_t>(
            std::max<uint64_t>(1, std::min(dims[i]->GetSize(), nBlock)));
        if (!bOverflow && !VOXAMDMulU64(nProduct, anChunkSize[i], nProduct))
            bOverflow = true;
    }
    if (nDTSize == 0)
        return anChunkSize;

    if (bOverflow)
    {
        uint64_t nAccum = nDTSize;
        for (size_t i = nDims; i-- > 0;)
        {
            if (!VOXAMDMulU64(nAccum, anChunkSize[i], nAccum))
            {
                for (size_t j = 0; j <= i; ++j)
                    anChunkSize[j] = 1;
                break;
            }
        }
    }

    std::vector<uint64_t> anAccumBytes(nDims);
    uint64_t nAccum = nDTSize;
    for (size_t i = 0; i < nDims; ++i)
    {
        nAccum *= anChunkSize[i];
        anAccumBytes[i] = nAccum;
    }

    if (nDims >= 1 && anAccumBytes[nDims - 1] <= nMaxChunkMemory / 2)
    {
        uint64_t nFactor = 1;
        for (size_t i = nDims; i-- > 0;)
        {
            const uint64_t nGrow = nMaxChunkMemory / (nFactor * anAccumBytes[i]);
            const uint64_t nDimSize = dims[i]->GetSize();
            if (nGrow >= 2)
            {
                const uint64_t nBlocks =
                    nDimSize / anChunkSize[i] +
                    (nDimSize % anChunkSize[i] != 0 ? 1 : 0);
                // A dimension of size 0 keeps a chunk of 1, so that the
                // factor never becomes 0.
                anChunkSize[i] = static_cast<size_t>(std::max<uint64_t>(
                    1, std::min(nDimSize,
                                anChunkSize[i] * std::min(nBlocks, nGrow))));
            }
            nFactor *= anChunkSize[i];
        }
    }
    return anChunkSize;
}

bool VOXAAbstractMDArray::ProcessPerChunk(const uint64_t *arrayStartIdx,
                                          const uint64_t *count,
                                          const size_t *chunkSize,
                                          FuncProcessPerChunkType pfnFunc,
                                          void *pUserData)
{
    const auto &dims = GetDimensions();
    const size_t nDims = dims.size();
    if (nDims == 0)
        return pfnFunc(this, nullptr, nullptr, 1, 1, pUserData);

    uint64_t nChunkProduct = 1;
    for (size_t i = 0; i < nDims; ++i)
    {
        const uint64_t nDimSize = dims[i]->GetSize();
        if (count[i] == 0 || count[i] > nDimSize ||
            arrayStartIdx[i] > nDimSize - count[i])
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Inconsistent arrayStartIdx[] / count[] values "
                     "regarding array size");
            return false;
        }
        if (chunkSize[i] == 0 || chunkSize[i] > nDimSize ||
            !VOXAMDMulU64(nChunkProduct, chunkSize[i], nChunkProduct))
        {
            QOXError(QE_Failure, QOXE_Generic, "Inconsistent chunkSize[] values");
            return false;
        }
    }

    // Per dimension: the number of pieces (chunks are aligned on multiples
    // of the chunk size in index space) and the piece being visited.
    struct DimState
    {
        uint64_t nPieces = 0;
        uint64_t iPiece = 0;
        uint64_t nFirstChunkIdx = 0;
    };
    std::vector<DimState> aoState(nDims);
    uint64_t nTotalChunks = 1;
    for (size_t i = 0; i < nDims; ++i)
    {
        const uint64_t nFirst = arrayStartIdx[i] / chunkSize[i];
        const uint64_t nLast = (arrayStartIdx[i] + count[i] - 1) / chunkSize[i];
        aoState[i].nFirstChunkIdx = nFirst;
        aoState[i].nPieces = nLast - nFirst + 1;
        nTotalChunks *= aoState[i].nPieces;
    }

    std::vector<uint64_t> anChunkStart(nDims);
    std::vector<size_t> anChunkCount(nDims);
    uint64_t iChunk = 0;
    while (true)
    {
        for (size_t i = 0; i < nDims; ++i)
        {
            const DimState &s = aoState[i];
            if (s.nPieces == 1)
            {
                anChunkStart[i] = arrayStartIdx[i];
                anChunkCount[i] = static_cast<size_t>(count[i]);
            }
            else if (s.iPiece == 0)
            {
                anChunkStart[i] = arrayStartIdx[i];
                anChunkCount[i] = static_cast<size_t>(
                    (s.nFirstChunkIdx + 1) * chunkSize[i] - arrayStartIdx[i]);
            }
            else
            {
                anChunkStart[i] = (s.nFirstChunkIdx + s.iPiece) * chunkSize[i];
                const uint64_t nEnd = arrayStartIdx[i] + count[i];
                anChunkCount[i] = static_cast<size_t>(
                    std::min<uint64_t>(chunkSize[i], nEnd - anChunkStart[i]));
            }
        }
        ++iChunk;
        if (!pfnFunc(this, anChunkStart.data(), anChunkCount.data(), iChunk,
                     nTotalChunks, pUserData))
            return false;

        size_t i = nDims;
        while (i > 0)
        {
            --i;
            if (++aoState[i].iPiece < aoState[i].nPieces)
                break;
            aoState[i].iPiece = 0;
            if (i == 0)
                return true;
        }
    }
}
