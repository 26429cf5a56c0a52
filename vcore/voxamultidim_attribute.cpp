/*
 * voxamultidim_attribute.cpp: attributes with their typed readers and
 * writers, and the two constant in-memory attributes that the library
 * synthesises (numeric and string).
 */
#include "voxa_multidim.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <climits>
#include <cstring>

/* ------------------------------------------------------------------------ */
/*      VOXAAttribute                                                       */
/* ------------------------------------------------------------------------ */

VOXAAttribute::VOXAAttribute(const std::string &osParentName,
                             const std::string &osName)
    : VOXAAbstractMDArray(osParentName, osName)
{
}

VOXAAttribute::~VOXAAttribute() = default;

std::vector<uint64_t> VOXAAttribute::GetDimensionsSize() const
{
    const auto &dims = GetDimensions();
    std::vector<uint64_t> anSizes;
    anSizes.reserve(dims.size());
    for (const auto &poDim : dims)
        anSizes.push_back(poDim->GetSize());
    return anSizes;
}

VOXARawResult VOXAAttribute::ReadAsRaw() const
{
    const size_t nDims = GetDimensionCount();
    const std::vector<uint64_t> startIdx(nDims + 1, 0);
    std::vector<size_t> count(nDims + 1, 1);
    const auto &dims = GetDimensions();
    for (size_t i = 0; i < nDims; ++i)
        count[i] = static_cast<size_t>(dims[i]->GetSize());
    const auto &dt = GetDataType();
    const size_t nEltCount = static_cast<size_t>(GetTotalElementsCount());
    uint8_t *pabyData =
        static_cast<uint8_t *>(VUQ_MALLOC2_VERBOSE(nEltCount, dt.GetSize()));
    if (pabyData == nullptr)
        return VOXARawResult(nullptr, dt, 0);
    if (!Read(startIdx.data(), count.data(), nullptr, nullptr, dt, pabyData,
              pabyData, nEltCount * dt.GetSize()))
    {
        VUQFree(pabyData);
        return VOXARawResult(nullptr, dt, 0);
    }
    return VOXARawResult(pabyData, dt, nEltCount);
}

const char *VOXAAttribute::ReadAsString() const
{
    const size_t nDims = GetDimensionCount();
    const std::vector<uint64_t> startIdx(nDims + 1, 0);
    const std::vector<size_t> count(nDims + 1, 1);
    char *pszRet = nullptr;
    if (!Read(startIdx.data(), count.data(), nullptr, nullptr,
              VOXAExtendedDataType::CreateString(), &pszRet, &pszRet,
              sizeof(pszRet)) ||
        pszRet == nullptr)
    {
        return nullptr;
    }
    m_osCachedVal = pszRet;
    VUQFree(pszRet);
    return m_osCachedVal.c_str();
}

int VOXAAttribute::ReadAsInt() const
{
    const size_t nDims = GetDimensionCount();
    const std::vector<uint64_t> startIdx(nDims + 1, 0);
    const std::vector<size_t> count(nDims + 1, 1);
    int nRet = INT_MIN;
    if (!Read(startIdx.data(), count.data(), nullptr, nullptr,
              VOXAExtendedDataType::Create(VDT_Int32), &nRet, &nRet,
              sizeof(nRet)))
        return INT_MIN;
    return nRet;
}

double VOXAAttribute::ReadAsDouble() const
{
    const size_t nDims = GetDimensionCount();
    const std::vector<uint64_t> startIdx(nDims + 1, 0);
    const std::vector<size_t> count(nDims + 1, 1);
    double dfRet = 0;
    if (!Read(startIdx.data(), count.data(), nullptr, nullptr,
              VOXAExtendedDataType::Create(VDT_Float64), &dfRet, &dfRet,
              sizeof(dfRet)))
        return 0;
    return dfRet;
}

namespace
{

/* Start indices of 0 and counts covering every dimension of the
 * attribute; one spare entry keeps the arrays non-empty for scalars. */
void WholeRequest(const VOXAAttribute &oAttr, std::vector<uint64_t> &startIdx,
                  std::vector<size_t> &count)
{
    const auto &dims = oAttr.GetDimensions();
    startIdx.assign(dims.size() + 1, 0);
    count.assign(dims.size() + 1, 1);
    for (size_t i = 0; i < dims.size(); ++i)
        count[i] = static_cast<size_t>(dims[i]->GetSize());
}

}  // namespace

QOXStringList VOXAAttribute::ReadAsStringArray() const
{
    const auto nElts = GetTotalElementsCount();
    if (nElts > static_cast<unsigned>(INT_MAX) - 1)
        return QOXStringList();
    char **papszList = static_cast<char **>(
        VUQ_CALLOC_VERBOSE(static_cast<size_t>(nElts) + 1, sizeof(char *)));
    if (papszList == nullptr)
        return QOXStringList();
    std::vector<uint64_t> startIdx;
    std::vector<size_t> count;
    WholeRequest(*this, startIdx, count);
    Read(startIdx.data(), count.data(), nullptr, nullptr,
         VOXAExtendedDataType::CreateString(), papszList, papszList,
         sizeof(char *) * static_cast<size_t>(nElts));
    for (size_t i = 0; i < static_cast<size_t>(nElts); ++i)
    {
        if (papszList[i] == nullptr)
            papszList[i] = QOXStrdup("");
    }
    return QOXStringList(papszList, TRUE);
}

std::vector<int> VOXAAttribute::ReadAsIntArray() const
{
    const auto nElts = GetTotalElementsCount();
    std::vector<int> res(static_cast<size_t>(nElts));
    std::vector<uint64_t> startIdx;
    std::vector<size_t> count;
    WholeRequest(*this, startIdx, count);
    Read(startIdx.data(), count.data(), nullptr, nullptr,
         VOXAExtendedDataType::Create(VDT_Int32), res.data(), res.data(),
         res.size() * sizeof(int));
    return res;
}

std::vector<double> VOXAAttribute::ReadAsDoubleArray() const
{
    const auto nElts = GetTotalElementsCount();
    std::vector<double> res(static_cast<size_t>(nElts));
    std::vector<uint64_t> startIdx;
    std::vector<size_t> count;
    WholeRequest(*this, startIdx, count);
    Read(startIdx.data(), count.data(), nullptr, nullptr,
         VOXAExtendedDataType::Create(VDT_Float64), res.data(), res.data(),
         res.size() * sizeof(double));
    return res;
}

bool VOXAAttribute::Write(const void *pabyValue, size_t nLen)
{
    const auto &dt = GetDataType();
    uint64_t nExpected = 0;
    if (__builtin_mul_overflow(GetTotalElementsCount(),
                               static_cast<uint64_t>(dt.GetSize()),
                               &nExpected) ||
        nExpected != nLen)
    {
        QOXError(QE_Failure, QOXE_Generic, "Length is not of expected value");
        return false;
    }
    std::vector<uint64_t> startIdx;
    std::vector<size_t> count;
    WholeRequest(*this, startIdx, count);
    return Write(startIdx.data(), count.data(), nullptr, nullptr, dt,
                 pabyValue, pabyValue, nLen);
}

bool VOXAAttribute::Write(const char *pszValue)
{
    const size_t nDims = GetDimensionCount();
    const std::vector<uint64_t> startIdx(nDims + 1, 0);
    const std::vector<size_t> count(nDims + 1, 1);
    return Write(startIdx.data(), count.data(), nullptr, nullptr,
                 VOXAExtendedDataType::CreateString(), &pszValue, &pszValue,
                 sizeof(pszValue));
}

bool VOXAAttribute::WriteInt(int nVal)
{
    const size_t nDims = GetDimensionCount();
    const std::vector<uint64_t> startIdx(nDims + 1, 0);
    const std::vector<size_t> count(nDims + 1, 1);
    return Write(startIdx.data(), count.data(), nullptr, nullptr,
                 VOXAExtendedDataType::Create(VDT_Int32), &nVal, &nVal,
                 sizeof(nVal));
}

bool VOXAAttribute::Write(double dfVal)
{
    const size_t nDims = GetDimensionCount();
    const std::vector<uint64_t> startIdx(nDims + 1, 0);
    const std::vector<size_t> count(nDims + 1, 1);
    return Write(startIdx.data(), count.data(), nullptr, nullptr,
                 VOXAExtendedDataType::Create(VDT_Float64), &dfVal, &dfVal,
                 sizeof(dfVal));
}

bool VOXAAttribute::Write(QSLConstList papszValues)
{
    if (static_cast<uint64_t>(QSLCount(papszValues)) != GetTotalElementsCount())
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid number of input values");
        return false;
    }
    std::vector<uint64_t> startIdx;
    std::vector<size_t> count;
    WholeRequest(*this, startIdx, count);
    const size_t nElts = static_cast<size_t>(GetTotalElementsCount());
    return Write(startIdx.data(), count.data(), nullptr, nullptr,
                 VOXAExtendedDataType::CreateString(), papszValues,
                 papszValues, nElts * sizeof(char *));
}

bool VOXAAttribute::Write(const double *padfValues, size_t nCount)
{
    if (static_cast<uint64_t>(nCount) != GetTotalElementsCount())
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid number of input values");
        return false;
    }
    std::vector<uint64_t> startIdx;
    std::vector<size_t> count;
    WholeRequest(*this, startIdx, count);
    return Write(startIdx.data(), count.data(), nullptr, nullptr,
                 VOXAExtendedDataType::Create(VDT_Float64), padfValues,
                 padfValues, nCount * sizeof(double));
}

/* ------------------------------------------------------------------------ */
/*      VOXAAttributeNumeric                                                */
/* ------------------------------------------------------------------------ */

VOXAAttributeNumeric::VOXAAttributeNumeric(const std::string &osParentName,
                                           const std::string &osName,
                                           int nValue)
    : VOXAAbstractMDArray(osParentName, osName),
      VOXAAttribute(osParentName, osName),
      m_dt(VOXAExtendedDataType::Create(VDT_Int32)), m_nValue(nValue)
{
}

VOXAAttributeNumeric::VOXAAttributeNumeric(const std::string &osParentName,
                                           const std::string &osName,
                                           double dfValue)
    : VOXAAbstractMDArray(osParentName, osName),
      VOXAAttribute(osParentName, osName),
      m_dt(VOXAExtendedDataType::Create(VDT_Float64)), m_dfValue(dfValue)
{
}

VOXAAttributeNumeric::VOXAAttributeNumeric(
    const std::string &osParentName, const std::string &osName,
    const std::vector<uint32_t> &anValues)
    : VOXAAbstractMDArray(osParentName, osName),
      VOXAAttribute(osParentName, osName),
      m_dt(VOXAExtendedDataType::Create(VDT_UInt32)),
      m_anValuesUInt32(anValues)
{
    m_dims.push_back(std::make_shared<VOXADimension>(
        std::string(), "dim0", std::string(), std::string(),
        m_anValuesUInt32.size()));
}

VOXAAttributeNumeric::~VOXAAttributeNumeric() = default;

const std::vector<std::shared_ptr<VOXADimension>> &
VOXAAttributeNumeric::GetDimensions() const
{
    return m_dims;
}

const VOXAExtendedDataType &VOXAAttributeNumeric::GetDataType() const
{
    return m_dt;
}

bool VOXAAttributeNumeric::IRead(const uint64_t *arrayStartIdx,
                                 const size_t *count, const int64_t *arrayStep,
                                 const ptrdiff_t *bufferStride,
                                 const VOXAExtendedDataType &bufferDataType,
                                 void *pDstBuffer) const
{
    if (m_dims.empty())
    {
        if (m_dt.GetNumericDataType() == VDT_Float64)
            VOXAExtendedDataType::CopyValue(&m_dfValue, m_dt, pDstBuffer,
                                            bufferDataType);
        else
            VOXAExtendedDataType::CopyValue(&m_nValue, m_dt, pDstBuffer,
                                            bufferDataType);
        return true;
    }
    const size_t nBufferDTSize = bufferDataType.GetSize();
    uint8_t *pabyDst = static_cast<uint8_t *>(pDstBuffer);
    for (size_t i = 0; i < count[0]; ++i)
    {
        const size_t nIdx = static_cast<size_t>(
            arrayStartIdx[0] + i * static_cast<uint64_t>(arrayStep[0]));
        VOXAExtendedDataType::CopyValue(
            &m_anValuesUInt32[nIdx], m_dt,
            pabyDst + static_cast<ptrdiff_t>(i) * bufferStride[0] *
                          static_cast<ptrdiff_t>(nBufferDTSize),
            bufferDataType);
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      VOXAAttributeString                                                 */
/* ------------------------------------------------------------------------ */

VOXAAttributeString::VOXAAttributeString(const std::string &osParentName,
                                         const std::string &osName,
                                         const std::string &osValue,
                                         VOXAExtendedDataTypeSubType eSubType)
    : VOXAAbstractMDArray(osParentName, osName),
      VOXAAttribute(osParentName, osName),
      m_dt(VOXAExtendedDataType::CreateString(0, eSubType)), m_osValue(osValue)
{
}

VOXAAttributeString::~VOXAAttributeString() = default;

const std::vector<std::shared_ptr<VOXADimension>> &
VOXAAttributeString::GetDimensions() const
{
    return m_dims;
}

const VOXAExtendedDataType &VOXAAttributeString::GetDataType() const
{
    return m_dt;
}

bool VOXAAttributeString::IRead(const uint64_t *, const size_t *,
                                const int64_t *, const ptrdiff_t *,
                                const VOXAExtendedDataType &bufferDataType,
                                void *pDstBuffer) const
{
    if (bufferDataType.GetClass() != VEC_String)
        return false;
    char *pszStr = static_cast<char *>(VUQ_MALLOC_VERBOSE(m_osValue.size() + 1));
    if (pszStr == nullptr)
        return false;
    memcpy(pszStr, m_osValue.c_str(), m_osValue.size() + 1);
    memcpy(pDstBuffer, &pszStr, sizeof(pszStr));
    return true;
}
