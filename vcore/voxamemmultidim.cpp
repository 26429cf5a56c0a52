/*
 * voxamemmultidim.cpp: in-memory groups, dimensions, arrays and
 * attributes, and the strided copy engine through which every read and
 * write of their values goes.
 */
#include "voxa_mem_md.h"
#include "voxa_multidim_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

namespace
{

template <class T>
std::vector<std::shared_ptr<T>>
MapValues(const std::map<std::string, std::shared_ptr<T>> &oMap)
{
    std::vector<std::shared_ptr<T>> aoRet;
    aoRet.reserve(oMap.size());
    for (const auto &oIter : oMap)
        aoRet.push_back(oIter.second);
    return aoRet;
}

template <class T>
std::vector<std::string>
MapKeys(const std::map<std::string, std::shared_ptr<T>> &oMap)
{
    std::vector<std::string> aosRet;
    aosRet.reserve(oMap.size());
    for (const auto &oIter : oMap)
        aosRet.push_back(oIter.first);
    return aosRet;
}

template <class T>
std::shared_ptr<T> MapLookup(const std::map<std::string, std::shared_ptr<T>> &oMap,
                             const std::string &osName)
{
    const auto oIter = oMap.find(osName);
    return oIter == oMap.end() ? nullptr : oIter->second;
}

/* The attribute creation shared by groups and arrays. */
std::shared_ptr<VOXAAttribute>
CreateAttributeIn(std::map<std::string, std::shared_ptr<VOXAAttribute>> &oMap,
                  const std::string &osParentName, const std::string &osName,
                  const std::vector<uint64_t> &anDimensions,
                  const VOXAExtendedDataType &oDataType)
{
    if (osName.empty())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Empty attribute name not supported");
        return nullptr;
    }
    if (oMap.find(osName) != oMap.end())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "An attribute with same name already exists");
        return nullptr;
    }
    auto poAttr =
        MEMAttribute::Create(osParentName, osName, anDimensions, oDataType);
    if (!poAttr)
        return nullptr;
    oMap[osName] = poAttr;
    return poAttr;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      MEMGroup                                                            */
/* ------------------------------------------------------------------------ */

MEMGroup::MEMGroup(const std::string &osParentName, const char *pszName)
    : VOXAGroup(osParentName, pszName != nullptr ? pszName : "")
{
}

MEMGroup::~MEMGroup() = default;

std::vector<std::string> MEMGroup::GetMDArrayNames(QSLConstList) const
{
    return MapKeys(m_oMapMDArrays);
}

std::shared_ptr<VOXAMDArray> MEMGroup::OpenMDArray(const std::string &osName,
                                                   QSLConstList) const
{
    return MapLookup(m_oMapMDArrays, osName);
}

std::vector<std::string> MEMGroup::GetGroupNames(QSLConstList) const
{
    return MapKeys(m_oMapGroups);
}

std::shared_ptr<VOXAGroup> MEMGroup::OpenGroup(const std::string &osName,
                                               QSLConstList) const
{
    return MapLookup(m_oMapGroups, osName);
}

std::vector<std::shared_ptr<VOXADimension>>
MEMGroup::GetDimensions(QSLConstList) const
{
    return MapValues(m_oMapDimensions);
}

std::shared_ptr<VOXAAttribute>
MEMGroup::GetAttribute(const std::string &osName) const
{
    return MapLookup(m_oMapAttributes, osName);
}

std::vector<std::shared_ptr<VOXAAttribute>>
MEMGroup::GetAttributes(QSLConstList) const
{
    return MapValues(m_oMapAttributes);
}

std::shared_ptr<VOXAGroup> MEMGroup::CreateGroup(const std::string &osName,
                                                 QSLConstList)
{
    if (osName.empty())
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Empty group name not supported");
        return nullptr;
    }
    if (m_oMapGroups.find(osName) != m_oMapGroups.end())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "A group with same name already exists");
        return nullptr;
    }
    auto poGroup = std::make_shared<MEMGroup>(GetFullName(), osName.c_str());
    m_oMapGroups[osName] = poGroup;
    return poGroup;
}

std::shared_ptr<VOXADimension>
MEMGroup::CreateDimension(const std::string &osName, const std::string &osType,
                          const std::string &osDirection, uint64_t nSize,
                          QSLConstList)
{
    if (osName.empty())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Empty dimension name not supported");
        return nullptr;
    }
    if (m_oMapDimensions.find(osName) != m_oMapDimensions.end())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "A dimension with same name already exists");
        return nullptr;
    }
    auto poDim = std::make_shared<MEMDimension>(GetFullName(), osName, osType,
                                                osDirection, nSize);
    m_oMapDimensions[osName] = poDim;
    return poDim;
}

std::shared_ptr<VOXAMDArray> MEMGroup::CreateMDArray(
    const std::string &osName,
    const std::vector<std::shared_ptr<VOXADimension>> &aoDimensions,
    const VOXAExtendedDataType &oDataType, QSLConstList papszOptions)
{
    if (osName.empty())
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Empty array name not supported");
        return nullptr;
    }
    if (m_oMapMDArrays.find(osName) != m_oMapMDArrays.end())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "An array with same name already exists");
        return nullptr;
    }

    auto poArray =
        MEMMDArray::Create(GetFullName(), osName, aoDimensions, oDataType);

    uint8_t *pData = nullptr;
    std::vector<ptrdiff_t> anStrides;
    const char *pszDataPointer =
        QSLFetchNameValue(papszOptions, "DATAPOINTER");
    if (pszDataPointer != nullptr)
    {
        pData = static_cast<uint8_t *>(QOXScanPointer(
            pszDataPointer, static_cast<int>(strlen(pszDataPointer))));
        const char *pszStrides = QSLFetchNameValue(papszOptions, "STRIDES");
        if (pszStrides != nullptr)
        {
            const QOXStringList aosStrides(
                QSLTokenizeString2(pszStrides, ",", 0), TRUE);
            if (static_cast<size_t>(aosStrides.size()) != aoDimensions.size())
            {
                QOXError(QE_Failure, QOXE_Generic, "Invalid number of strides");
                return nullptr;
            }
            for (int i = 0; i < aosStrides.size(); ++i)
                anStrides.push_back(
                    static_cast<ptrdiff_t>(QOXAtoVIntBig(aosStrides[i])));
        }
    }
    if (!poArray->Init(pData, anStrides))
        return nullptr;

    m_oMapMDArrays[osName] = poArray;
    return poArray;
}

std::shared_ptr<VOXAAttribute>
MEMGroup::CreateAttribute(const std::string &osName,
                          const std::vector<uint64_t> &anDimensions,
                          const VOXAExtendedDataType &oDataType, QSLConstList)
{
    // Group attributes live under a pseudo-child "_GLOBAL_" so that their
    // full names cannot clash with those of the group's arrays.
    const std::string osParentName =
        (GetFullName() == "/" ? std::string("/") : GetFullName() + "/") +
        "_GLOBAL_";
    return CreateAttributeIn(m_oMapAttributes, osParentName, osName,
                             anDimensions, oDataType);
}

/* ------------------------------------------------------------------------ */
/*      MEMDimension                                                        */
/* ------------------------------------------------------------------------ */

MEMDimension::MEMDimension(const std::string &osParentName,
                           const std::string &osName, const std::string &osType,
                           const std::string &osDirection, uint64_t nSize)
    : VOXADimension(osParentName, osName, osType, osDirection, nSize)
{
}

MEMDimension::~MEMDimension() = default;

std::shared_ptr<VOXAMDArray> MEMDimension::GetIndexingVariable() const
{
    return m_poIndexingVariable.lock();
}

bool MEMDimension::SetIndexingVariable(
    std::shared_ptr<VOXAMDArray> poIndexingVariable)
{
    m_poIndexingVariable = poIndexingVariable;
    return true;
}

/* ------------------------------------------------------------------------ */
/*      MEMAbstractMDArray                                                  */
/* ------------------------------------------------------------------------ */

MEMAbstractMDArray::MEMAbstractMDArray(
    const std::string &osParentName, const std::string &osName,
    const std::vector<std::shared_ptr<VOXADimension>> &aoDimensions,
    const VOXAExtendedDataType &oType)
    : VOXAAbstractMDArray(osParentName, osName), m_aoDims(aoDimensions),
      m_oType(oType)
{
}

MEMAbstractMDArray::~MEMAbstractMDArray()
{
    if (!m_bOwnArray)
        return;
    if (m_oType.NeedsFreeDynamicMemory())
    {
        const size_t nDTSize = m_oType.GetSize();
        for (size_t nOffset = 0; nOffset + nDTSize <= m_nTotalSize;
             nOffset += nDTSize)
            m_oType.FreeDynamicMemory(m_pabyArray + nOffset);
    }
    VUQFree(m_pabyArray);
}

bool MEMAbstractMDArray::Init(uint8_t *pData,
                              const std::vector<ptrdiff_t> &anStrides)
{
    const size_t nDims = m_aoDims.size();
    uint64_t nTotalSize = m_oType.GetSize();
    if (nDims > 0)
    {
        if (anStrides.empty())
        {
            m_anStrides.assign(nDims, 0);
        }
        else if (anStrides.size() != nDims)
        {
            // Every copy walks one stride per dimension.
            QOXError(QE_Failure, QOXE_Generic, "Invalid number of strides");
            return false;
        }
        else
        {
            m_anStrides = anStrides;
        }
        for (size_t i = nDims; i-- > 0;)
        {
            const uint64_t nDimSize = m_aoDims[i]->GetSize();
            if (nDimSize != 0 &&
                nTotalSize > std::numeric_limits<uint64_t>::max() / nDimSize)
            {
                QOXError(QE_Failure, QOXE_NoMemory, "Too big allocation");
                return false;
            }
            if (anStrides.empty())
                m_anStrides[i] = static_cast<ptrdiff_t>(nTotalSize);
            nTotalSize *= nDimSize;
        }
    }
    if (nTotalSize >
        static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Too big allocation");
        return false;
    }
    m_nTotalSize = static_cast<size_t>(nTotalSize);
    if (pData != nullptr)
    {
        m_pabyArray = pData;
    }
    else
    {
        m_pabyArray =
            static_cast<uint8_t *>(VUQ_CALLOC_VERBOSE(1, m_nTotalSize));
        m_bOwnArray = m_pabyArray != nullptr;
    }
    return m_pabyArray != nullptr;
}

namespace
{

/* Element-wise copy of n elements of a fixed size between strided runs. */
template <size_t N>
void CopyFixedSize(const uint8_t *pSrc, ptrdiff_t nSrcInc, uint8_t *pDst,
                   ptrdiff_t nDstInc, size_t nIters)
{
    while (nIters >= 8)
    {
        for (int k = 0; k < 8; ++k)
        {
            memcpy(pDst, pSrc, N);
            pSrc += nSrcInc;
            pDst += nDstInc;
        }
        nIters -= 8;
    }
    while (nIters > 0)
    {
        memcpy(pDst, pSrc, N);
        if (--nIters == 0)
            break;
        pSrc += nSrcInc;
        pDst += nDstInc;
    }
}

bool FitsInInt(ptrdiff_t n)
{
    return n >= INT_MIN && n <= INT_MAX;
}

}  // namespace

void MEMAbstractMDArray::ReadWrite(bool bIsWrite, const size_t *count,
                                   std::vector<StackReadWrite> &stack,
                                   const VOXAExtendedDataType &srcType,
                                   const VOXAExtendedDataType &dstType) const
{
    const size_t nDims = m_aoDims.size();
    const size_t iLast = nDims - 1;
    const bool bBothAreNumericDT = srcType.GetClass() == VEC_Numeric &&
                                   dstType.GetClass() == VEC_Numeric;
    const bool bSameNumericDT =
        bBothAreNumericDT &&
        srcType.GetNumericDataType() == dstType.GetNumericDataType();
    const size_t nSameDTSize = bSameNumericDT ? srcType.GetSize() : 0;
    const ptrdiff_t nSrcIncLast = stack[iLast].src_inc_offset;
    const ptrdiff_t nDstIncLast = stack[iLast].dst_inc_offset;
    const size_t nCopySizeLastDim =
        bSameNumericDT && nSrcIncLast == static_cast<ptrdiff_t>(nSameDTSize) &&
                nDstIncLast == static_cast<ptrdiff_t>(nSameDTSize)
            ? nSameDTSize * count[iLast]
            : 0;
    // Strings held by the array are replaced, so the old ones are freed;
    // a caller's read buffer holds nothing of ours.
    const bool bNeedsFreeDynamicMemory =
        bIsWrite && dstType.NeedsFreeDynamicMemory();
    // The word-copy routine takes int strides.
    const bool bCanUseCopyWords =
        bBothAreNumericDT && FitsInInt(nSrcIncLast) && FitsInInt(nDstIncLast);

    const auto CopyLastDim = [&](const StackReadWrite &rec)
    {
        const uint8_t *pSrc = rec.src_ptr;
        uint8_t *pDst = rec.dst_ptr;
        const size_t nIters = count[iLast];
        if (nCopySizeLastDim != 0)
        {
            memcpy(pDst, pSrc, nCopySizeLastDim);
            return;
        }
        if (bSameNumericDT)
        {
            switch (nSameDTSize)
            {
                case 1:
                    CopyFixedSize<1>(pSrc, nSrcIncLast, pDst, nDstIncLast,
                                     nIters);
                    return;
                case 2:
                    CopyFixedSize<2>(pSrc, nSrcIncLast, pDst, nDstIncLast,
                                     nIters);
                    return;
                case 4:
                    CopyFixedSize<4>(pSrc, nSrcIncLast, pDst, nDstIncLast,
                                     nIters);
                    return;
                case 8:
                    CopyFixedSize<8>(pSrc, nSrcIncLast, pDst, nDstIncLast,
                                     nIters);
                    return;
                case 16:
                    CopyFixedSize<16>(pSrc, nSrcIncLast, pDst, nDstIncLast,
                                      nIters);
                    return;
                default:
                    break;
            }
        }
        else if (bCanUseCopyWords)
        {
            VOXACopyWords64(pSrc, srcType.GetNumericDataType(),
                            static_cast<int>(nSrcIncLast), pDst,
                            dstType.GetNumericDataType(),
                            static_cast<int>(nDstIncLast),
                            static_cast<int64_t>(nIters));
            return;
        }
        for (size_t k = 0;;)
        {
            if (bNeedsFreeDynamicMemory)
                dstType.FreeDynamicMemory(pDst);
            VOXAExtendedDataType::CopyValue(pSrc, srcType, pDst, dstType);
            if (++k == nIters)
                break;
            pSrc += nSrcIncLast;
            pDst += nDstIncLast;
        }
    };

    if (nDims == 1)
    {
        CopyLastDim(stack[0]);
        return;
    }

    // Levels 0 to nDims-2 iterate; the deepest of them runs the last
    // dimension. Walked with an explicit stack, without recursion, and
    // without advancing a pointer past the last element of its level.
    const size_t iDeepest = nDims - 2;
    size_t iLevel = 0;
    stack[0].nIters = count[0];
    while (true)
    {
        while (iLevel < iDeepest)
        {
            ++iLevel;
            stack[iLevel].src_ptr = stack[iLevel - 1].src_ptr;
            stack[iLevel].dst_ptr = stack[iLevel - 1].dst_ptr;
            stack[iLevel].nIters = count[iLevel];
        }
        CopyLastDim(stack[iLevel]);
        while (true)
        {
            StackReadWrite &rec = stack[iLevel];
            if (--rec.nIters > 0)
            {
                rec.src_ptr += rec.src_inc_offset;
                rec.dst_ptr += rec.dst_inc_offset;
                break;
            }
            if (iLevel == 0)
                return;
            --iLevel;
        }
    }
}

bool MEMAbstractMDArray::IRead(const uint64_t *arrayStartIdx,
                               const size_t *count, const int64_t *arrayStep,
                               const ptrdiff_t *bufferStride,
                               const VOXAExtendedDataType &bufferDataType,
                               void *pDstBuffer) const
{
    const size_t nDims = m_aoDims.size();
    if (nDims == 0)
    {
        VOXAExtendedDataType::CopyValue(m_pabyArray, m_oType, pDstBuffer,
                                        bufferDataType);
        return true;
    }
    std::vector<StackReadWrite> stack(nDims);
    const ptrdiff_t nBufferDTSize =
        static_cast<ptrdiff_t>(bufferDataType.GetSize());
    ptrdiff_t nStartOffset = 0;
    for (size_t i = 0; i < nDims; ++i)
    {
        nStartOffset += m_anStrides[i] * static_cast<ptrdiff_t>(arrayStartIdx[i]);
        stack[i].src_inc_offset =
            static_cast<ptrdiff_t>(arrayStep[i]) * m_anStrides[i];
        stack[i].dst_inc_offset = bufferStride[i] * nBufferDTSize;
    }
    stack[0].src_ptr = m_pabyArray + nStartOffset;
    stack[0].dst_ptr = static_cast<uint8_t *>(pDstBuffer);
    ReadWrite(false, count, stack, m_oType, bufferDataType);
    return true;
}

bool MEMAbstractMDArray::IWrite(const uint64_t *arrayStartIdx,
                                const size_t *count, const int64_t *arrayStep,
                                const ptrdiff_t *bufferStride,
                                const VOXAExtendedDataType &bufferDataType,
                                const void *pSrcBuffer)
{
    if (!m_bWritable)
    {
        QOXError(QE_Failure, QOXE_Generic, "Non updatable object");
        return false;
    }
    m_bModified = true;

    const size_t nDims = m_aoDims.size();
    if (nDims == 0)
    {
        m_oType.FreeDynamicMemory(m_pabyArray);
        VOXAExtendedDataType::CopyValue(pSrcBuffer, bufferDataType,
                                        m_pabyArray, m_oType);
        return true;
    }
    std::vector<StackReadWrite> stack(nDims);
    const ptrdiff_t nBufferDTSize =
        static_cast<ptrdiff_t>(bufferDataType.GetSize());
    ptrdiff_t nStartOffset = 0;
    for (size_t i = 0; i < nDims; ++i)
    {
        nStartOffset += m_anStrides[i] * static_cast<ptrdiff_t>(arrayStartIdx[i]);
        stack[i].dst_inc_offset =
            static_cast<ptrdiff_t>(arrayStep[i]) * m_anStrides[i];
        stack[i].src_inc_offset = bufferStride[i] * nBufferDTSize;
    }
    stack[0].dst_ptr = m_pabyArray + nStartOffset;
    stack[0].src_ptr = static_cast<const uint8_t *>(pSrcBuffer);
    ReadWrite(true, count, stack, bufferDataType, m_oType);
    return true;
}

/* ------------------------------------------------------------------------ */
/*      MEMMDArray                                                          */
/* ------------------------------------------------------------------------ */

MEMMDArray::MEMMDArray(
    const std::string &osParentName, const std::string &osName,
    const std::vector<std::shared_ptr<VOXADimension>> &aoDimensions,
    const VOXAExtendedDataType &oType)
    : VOXAAbstractMDArray(osParentName, osName),
      MEMAbstractMDArray(osParentName, osName, aoDimensions, oType),
      VOXAMDArray(osParentName, osName)
{
}

std::shared_ptr<MEMMDArray> MEMMDArray::Create(
    const std::string &osParentName, const std::string &osName,
    const std::vector<std::shared_ptr<VOXADimension>> &aoDimensions,
    const VOXAExtendedDataType &oType)
{
    std::shared_ptr<MEMMDArray> poArray(
        new MEMMDArray(osParentName, osName, aoDimensions, oType));
    poArray->SetSelf(poArray);
    return poArray;
}

MEMMDArray::~MEMMDArray()
{
    if (m_pabyNoData != nullptr)
    {
        m_oType.FreeDynamicMemory(m_pabyNoData);
        VUQFree(m_pabyNoData);
    }
}

std::shared_ptr<VOXAAttribute>
MEMMDArray::GetAttribute(const std::string &osName) const
{
    return MapLookup(m_oMapAttributes, osName);
}

std::vector<std::shared_ptr<VOXAAttribute>>
MEMMDArray::GetAttributes(QSLConstList) const
{
    return MapValues(m_oMapAttributes);
}

std::shared_ptr<VOXAAttribute>
MEMMDArray::CreateAttribute(const std::string &osName,
                            const std::vector<uint64_t> &anDimensions,
                            const VOXAExtendedDataType &oDataType,
                            QSLConstList)
{
    return CreateAttributeIn(m_oMapAttributes, GetFullName(), osName,
                             anDimensions, oDataType);
}

bool MEMMDArray::SetUnit(const std::string &osUnit)
{
    m_osUnit = osUnit;
    return true;
}

bool MEMMDArray::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    if (poSRS == nullptr)
        m_poSRS.reset();
    else
        m_poSRS.reset(poSRS->Clone(),
                      [](ZEKSpatialReference *poObj) { poObj->Release(); });
    return true;
}

std::shared_ptr<ZEKSpatialReference> MEMMDArray::GetSpatialRef() const
{
    return m_poSRS;
}

const void *MEMMDArray::GetRawNoDataValue() const
{
    return m_pabyNoData;
}

bool MEMMDArray::SetRawNoDataValue(const void *pRawNoData)
{
    if (m_pabyNoData != nullptr)
        m_oType.FreeDynamicMemory(m_pabyNoData);
    if (pRawNoData == nullptr)
    {
        VUQFree(m_pabyNoData);
        m_pabyNoData = nullptr;
        return true;
    }
    // A type of size 0 still gets a buffer, so that the nodata value is
    // reported as present.
    const size_t nSize = std::max<size_t>(1, m_oType.GetSize());
    if (m_pabyNoData == nullptr)
        m_pabyNoData = static_cast<uint8_t *>(QOXMalloc(nSize));
    memset(m_pabyNoData, 0, nSize);
    VOXAExtendedDataType::CopyValue(pRawNoData, m_oType, m_pabyNoData, m_oType);
    return true;
}

double MEMMDArray::GetOffset(bool *pbHasOffset,
                             VOXADataType *peStorageType) const
{
    if (pbHasOffset != nullptr)
        *pbHasOffset = m_bHasOffset;
    if (peStorageType != nullptr)
        *peStorageType = m_eOffsetStorageType;
    return m_dfOffset;
}

double MEMMDArray::GetScale(bool *pbHasScale, VOXADataType *peStorageType) const
{
    if (pbHasScale != nullptr)
        *pbHasScale = m_bHasScale;
    if (peStorageType != nullptr)
        *peStorageType = m_eScaleStorageType;
    return m_dfScale;
}

bool MEMMDArray::SetOffset(double dfOffset, VOXADataType eStorageType)
{
    m_bHasOffset = true;
    m_dfOffset = dfOffset;
    m_eOffsetStorageType = eStorageType;
    return true;
}

bool MEMMDArray::SetScale(double dfScale, VOXADataType eStorageType)
{
    m_bHasScale = true;
    m_dfScale = dfScale;
    m_eScaleStorageType = eStorageType;
    return true;
}

/* ------------------------------------------------------------------------ */
/*      MEMAttribute                                                        */
/* ------------------------------------------------------------------------ */

namespace
{

std::vector<std::shared_ptr<VOXADimension>>
AnonymousDimensions(const std::vector<uint64_t> &anDimensions)
{
    std::vector<std::shared_ptr<VOXADimension>> aoDims;
    aoDims.reserve(anDimensions.size());
    for (size_t i = 0; i < anDimensions.size(); ++i)
    {
        aoDims.push_back(std::make_shared<MEMDimension>(
            std::string(), QOXOPrintf("dim%u", static_cast<unsigned>(i)),
            std::string(), std::string(), anDimensions[i]));
    }
    return aoDims;
}

}  // namespace

MEMAttribute::MEMAttribute(const std::string &osParentName,
                           const std::string &osName,
                           const std::vector<uint64_t> &anDimensions,
                           const VOXAExtendedDataType &oType)
    : VOXAAbstractMDArray(osParentName, osName),
      MEMAbstractMDArray(osParentName, osName,
                         AnonymousDimensions(anDimensions), oType),
      VOXAAttribute(osParentName, osName)
{
}

std::shared_ptr<MEMAttribute>
MEMAttribute::Create(const std::string &osParentName, const std::string &osName,
                     const std::vector<uint64_t> &anDimensions,
                     const VOXAExtendedDataType &oType)
{
    std::shared_ptr<MEMAttribute> poAttr(
        new MEMAttribute(osParentName, osName, anDimensions, oType));
    poAttr->SetSelf(poAttr);
    if (!poAttr->Init())
        return nullptr;
    return poAttr;
}

MEMAttribute::~MEMAttribute() = default;
