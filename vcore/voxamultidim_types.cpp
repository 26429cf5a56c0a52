/*
 * voxamultidim_types.cpp: extended data types, their components, the
 * one-element conversion shared by every array, attribute and view, and
 * the owning buffer of raw attribute reads.
 */
#include "voxa_multidim.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>

namespace
{

/* Largest total size of a compound record. */
constexpr size_t MAX_COMPOUND_SIZE = (static_cast<size_t>(1) << 30) - 1;

/* Source components by name; a later component of the same name wins. */
std::map<std::string, const VOXAEDTComponent *>
IndexComponentsByName(const VOXAExtendedDataType &oType)
{
    std::map<std::string, const VOXAEDTComponent *> oMap;
    for (const auto &poComp : oType.GetComponents())
        oMap[poComp->GetName()] = poComp.get();
    return oMap;
}

void StoreStringPointer(void *pDst, char *pszStr)
{
    memcpy(pDst, &pszStr, sizeof(char *));
}

const char *LoadStringPointer(const void *pSrc)
{
    const char *pszStr = nullptr;
    memcpy(&pszStr, pSrc, sizeof(char *));
    return pszStr;
}

/* Text of one numeric value, in a QOXSPrintf buffer; null for a type
 * without a text form. */
const char *FormatNumber(const void *pSrc, VOXADataType eType)
{
    switch (eType)
    {
        case VDT_Byte:
            return QOXSPrintf("%d", *static_cast<const uint8_t *>(pSrc));
        case VDT_UInt16:
        {
            uint16_t n;
            memcpy(&n, pSrc, sizeof(n));
            return QOXSPrintf("%d", n);
        }
        case VDT_Int16:
        {
            int16_t n;
            memcpy(&n, pSrc, sizeof(n));
            return QOXSPrintf("%d", n);
        }
        case VDT_UInt32:
        {
            uint32_t n;
            memcpy(&n, pSrc, sizeof(n));
            return QOXSPrintf("%u", n);
        }
        case VDT_Int32:
        {
            int32_t n;
            memcpy(&n, pSrc, sizeof(n));
            return QOXSPrintf("%d", n);
        }
        case VDT_UInt64:
        {
            uint64_t n;
            memcpy(&n, pSrc, sizeof(n));
            return QOXSPrintf("%" PRIu64, n);
        }
        case VDT_Int64:
        {
            int64_t n;
            memcpy(&n, pSrc, sizeof(n));
            return QOXSPrintf("%" PRId64, n);
        }
        case VDT_Float32:
        {
            float f;
            memcpy(&f, pSrc, sizeof(f));
            return QOXSPrintf("%.9g", static_cast<double>(f));
        }
        case VDT_Float64:
        {
            double d;
            memcpy(&d, pSrc, sizeof(d));
            return QOXSPrintf("%.18g", d);
        }
        case VDT_CInt16:
        {
            int16_t a[2];
            memcpy(a, pSrc, sizeof(a));
            return QOXSPrintf("%d+%dj", a[0], a[1]);
        }
        case VDT_CInt32:
        {
            int32_t a[2];
            memcpy(a, pSrc, sizeof(a));
            return QOXSPrintf("%d+%dj", a[0], a[1]);
        }
        case VDT_CFloat32:
        {
            float a[2];
            memcpy(a, pSrc, sizeof(a));
            return QOXSPrintf("%.9g+%.9gj", static_cast<double>(a[0]),
                              static_cast<double>(a[1]));
        }
        case VDT_CFloat64:
        {
            double a[2];
            memcpy(a, pSrc, sizeof(a));
            return QOXSPrintf("%.18g+%.18gj", a[0], a[1]);
        }
        default:
            break;
    }
    return nullptr;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      VOXAExtendedDataType                                                */
/* ------------------------------------------------------------------------ */

VOXAExtendedDataType::VOXAExtendedDataType(VOXADataType eType)
    : m_eClass(VEC_Numeric), m_eNumericDT(eType),
      m_nSize(static_cast<size_t>(VOXAGetDataTypeSizeBytes(eType)))
{
}

VOXAExtendedDataType::VOXAExtendedDataType(
    size_t nMaxStringLength, VOXAExtendedDataTypeSubType eSubType)
    : m_eClass(VEC_String), m_eSubType(eSubType), m_nSize(sizeof(char *)),
      m_nMaxStringLength(nMaxStringLength)
{
}

VOXAExtendedDataType::VOXAExtendedDataType(
    const std::string &osName, size_t nTotalSize,
    std::vector<std::unique_ptr<VOXAEDTComponent>> &&components)
    : m_osName(osName), m_eClass(VEC_Compound),
      m_aoComponents(std::move(components)), m_nSize(nTotalSize)
{
}

VOXAExtendedDataType::~VOXAExtendedDataType() = default;

VOXAExtendedDataType::VOXAExtendedDataType(const VOXAExtendedDataType &other)
    : m_osName(other.m_osName), m_eClass(other.m_eClass),
      m_eSubType(other.m_eSubType), m_eNumericDT(other.m_eNumericDT),
      m_nSize(other.m_nSize), m_nMaxStringLength(other.m_nMaxStringLength)
{
    m_aoComponents.reserve(other.m_aoComponents.size());
    for (const auto &poComp : other.m_aoComponents)
        m_aoComponents.emplace_back(new VOXAEDTComponent(*poComp));
}

VOXAExtendedDataType::VOXAExtendedDataType(
    VOXAExtendedDataType &&other) noexcept
    : m_osName(std::move(other.m_osName)), m_eClass(other.m_eClass),
      m_eSubType(other.m_eSubType), m_eNumericDT(other.m_eNumericDT),
      m_aoComponents(std::move(other.m_aoComponents)), m_nSize(other.m_nSize),
      m_nMaxStringLength(other.m_nMaxStringLength)
{
    other.m_eClass = VEC_Numeric;
    other.m_eNumericDT = VDT_Unknown;
    other.m_nSize = 0;
    other.m_nMaxStringLength = 0;
}

VOXAExtendedDataType &
VOXAExtendedDataType::operator=(const VOXAExtendedDataType &other)
{
    if (this != &other)
    {
        VOXAExtendedDataType oCopy(other);
        *this = std::move(oCopy);
    }
    return *this;
}

VOXAExtendedDataType &
VOXAExtendedDataType::operator=(VOXAExtendedDataType &&other) noexcept
{
    if (this != &other)
    {
        m_osName = std::move(other.m_osName);
        m_eClass = other.m_eClass;
        m_eSubType = other.m_eSubType;
        m_eNumericDT = other.m_eNumericDT;
        m_aoComponents = std::move(other.m_aoComponents);
        m_nSize = other.m_nSize;
        m_nMaxStringLength = other.m_nMaxStringLength;
        other.m_osName.clear();
        other.m_aoComponents.clear();
        other.m_eClass = VEC_Numeric;
        other.m_eNumericDT = VDT_Unknown;
        other.m_nSize = 0;
        other.m_nMaxStringLength = 0;
    }
    return *this;
}

VOXAExtendedDataType VOXAExtendedDataType::Create(VOXADataType eType)
{
    return VOXAExtendedDataType(eType);
}

VOXAExtendedDataType VOXAExtendedDataType::CreateString(
    size_t nMaxStringLength, VOXAExtendedDataTypeSubType eSubType)
{
    return VOXAExtendedDataType(nMaxStringLength, eSubType);
}

VOXAExtendedDataType VOXAExtendedDataType::Create(
    const std::string &osName, size_t nTotalSize,
    std::vector<std::unique_ptr<VOXAEDTComponent>> &&components)
{
    if (nTotalSize > MAX_COMPOUND_SIZE)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid offset/size");
        return VOXAExtendedDataType(VDT_Unknown);
    }
    size_t nLastOffset = 0;
    for (const auto &poComp : components)
    {
        if (poComp->GetOffset() < nLastOffset)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid offset/size");
            return VOXAExtendedDataType(VDT_Unknown);
        }
        // Component offsets are not bounded by the total size check above,
        // so the end of a component may wrap around.
        const size_t nEnd = poComp->GetOffset() + poComp->GetType().GetSize();
        if (nEnd < poComp->GetOffset())
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid offset/size");
            return VOXAExtendedDataType(VDT_Unknown);
        }
        nLastOffset = nEnd;
    }
    if (nLastOffset > nTotalSize)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid offset/size");
        return VOXAExtendedDataType(VDT_Unknown);
    }
    if (nTotalSize == 0 || components.empty())
    {
        QOXError(QE_Failure, QOXE_Generic, "Empty compound not allowed");
        return VOXAExtendedDataType(VDT_Unknown);
    }
    return VOXAExtendedDataType(osName, nTotalSize, std::move(components));
}

bool VOXAExtendedDataType::operator==(const VOXAExtendedDataType &other) const
{
    if (m_eClass != other.m_eClass || m_eSubType != other.m_eSubType ||
        m_nSize != other.m_nSize || m_osName != other.m_osName)
        return false;
    if (m_eClass == VEC_Numeric)
        return m_eNumericDT == other.m_eNumericDT;
    if (m_eClass == VEC_String)
        return true;
    if (m_aoComponents.size() != other.m_aoComponents.size())
        return false;
    for (size_t i = 0; i < m_aoComponents.size(); ++i)
    {
        if (!(*m_aoComponents[i] == *other.m_aoComponents[i]))
            return false;
    }
    return true;
}

bool VOXAExtendedDataType::CanConvertTo(const VOXAExtendedDataType &other) const
{
    if (m_eClass == VEC_Numeric)
    {
        if (m_eNumericDT == VDT_Unknown)
            return false;
        if (other.m_eClass == VEC_Numeric)
            return other.m_eNumericDT != VDT_Unknown;
        return other.m_eClass == VEC_String;
    }
    if (m_eClass == VEC_String)
        return other.m_eClass == VEC_String;

    if (other.m_eClass != VEC_Compound)
        return false;
    const auto oSrcComponents = IndexComponentsByName(*this);
    for (const auto &poDstComp : other.m_aoComponents)
    {
        const auto oIter = oSrcComponents.find(poDstComp->GetName());
        if (oIter == oSrcComponents.end())
            return false;
        if (!oIter->second->GetType().CanConvertTo(poDstComp->GetType()))
            return false;
    }
    return true;
}

bool VOXAExtendedDataType::NeedsFreeDynamicMemory() const
{
    switch (m_eClass)
    {
        case VEC_String:
            return true;
        case VEC_Compound:
            for (const auto &poComp : m_aoComponents)
            {
                if (poComp->GetType().NeedsFreeDynamicMemory())
                    return true;
            }
            return false;
        case VEC_Numeric:
            break;
    }
    return false;
}

void VOXAExtendedDataType::FreeDynamicMemory(void *pBuffer) const
{
    switch (m_eClass)
    {
        case VEC_String:
        {
            char *pszStr = const_cast<char *>(LoadStringPointer(pBuffer));
            if (pszStr != nullptr)
                VUQFree(pszStr);
            break;
        }
        case VEC_Compound:
            for (const auto &poComp : m_aoComponents)
            {
                poComp->GetType().FreeDynamicMemory(
                    static_cast<uint8_t *>(pBuffer) + poComp->GetOffset());
            }
            break;
        case VEC_Numeric:
            break;
    }
}

bool VOXAExtendedDataType::CopyValue(const void *pSrc,
                                     const VOXAExtendedDataType &srcType,
                                     void *pDst,
                                     const VOXAExtendedDataType &dstType)
{
    if (srcType.GetClass() == VEC_Numeric)
    {
        if (dstType.GetClass() == VEC_Numeric)
        {
            VOXACopyWords(pSrc, srcType.GetNumericDataType(), 0, pDst,
                          dstType.GetNumericDataType(), 0, 1);
            return true;
        }
        if (dstType.GetClass() == VEC_String)
        {
            const char *pszText =
                FormatNumber(pSrc, srcType.GetNumericDataType());
            StoreStringPointer(pDst,
                               pszText != nullptr ? QOXStrdup(pszText) : nullptr);
            return true;
        }
        return false;
    }

    if (srcType.GetClass() == VEC_String)
    {
        const char *pszSrc = LoadStringPointer(pSrc);
        if (dstType.GetClass() == VEC_String)
        {
            StoreStringPointer(pDst,
                               pszSrc != nullptr ? QOXStrdup(pszSrc) : nullptr);
            return true;
        }
        if (dstType.GetClass() == VEC_Numeric)
        {
            const VOXADataType eDstDT = dstType.GetNumericDataType();
            if (eDstDT == VDT_Int64)
            {
                const int64_t nVal =
                    pszSrc != nullptr ? static_cast<int64_t>(atoll(pszSrc)) : 0;
                memcpy(pDst, &nVal, sizeof(nVal));
            }
            else if (eDstDT == VDT_UInt64)
            {
                const uint64_t nVal =
                    pszSrc != nullptr
                        ? static_cast<uint64_t>(strtoull(pszSrc, nullptr, 10))
                        : 0;
                memcpy(pDst, &nVal, sizeof(nVal));
            }
            else
            {
                const double dfVal = pszSrc != nullptr ? QOXAtof(pszSrc) : 0.0;
                VOXACopyWords(&dfVal, VDT_Float64, 0, pDst, eDstDT, 0, 1);
            }
            return true;
        }
        return false;
    }

    // Compound source.
    if (dstType.GetClass() != VEC_Compound)
        return false;
    const auto oSrcComponents = IndexComponentsByName(srcType);
    for (const auto &poDstComp : dstType.GetComponents())
    {
        const auto oIter = oSrcComponents.find(poDstComp->GetName());
        if (oIter == oSrcComponents.end())
            return false;
        const VOXAEDTComponent *poSrcComp = oIter->second;
        if (!CopyValue(static_cast<const uint8_t *>(pSrc) +
                           poSrcComp->GetOffset(),
                       poSrcComp->GetType(),
                       static_cast<uint8_t *>(pDst) + poDstComp->GetOffset(),
                       poDstComp->GetType()))
            return false;
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      VOXAEDTComponent                                                    */
/* ------------------------------------------------------------------------ */

VOXAEDTComponent::VOXAEDTComponent(const std::string &osName, size_t nOffset,
                                   const VOXAExtendedDataType &oType)
    : m_osName(osName), m_nOffset(nOffset), m_oType(oType)
{
}

VOXAEDTComponent::VOXAEDTComponent(const VOXAEDTComponent &) = default;

VOXAEDTComponent::~VOXAEDTComponent() = default;

bool VOXAEDTComponent::operator==(const VOXAEDTComponent &other) const
{
    return m_osName == other.m_osName && m_nOffset == other.m_nOffset &&
           m_oType == other.m_oType;
}

/* ------------------------------------------------------------------------ */
/*      VOXARawResult                                                       */
/* ------------------------------------------------------------------------ */

VOXARawResult::VOXARawResult(uint8_t *raw, const VOXAExtendedDataType &dt,
                             size_t nEltCount)
    : m_dt(dt), m_nEltCount(nEltCount), m_nSize(nEltCount * dt.GetSize()),
      m_raw(raw)
{
}

VOXARawResult::VOXARawResult(VOXARawResult &&other) noexcept
    : m_dt(std::move(other.m_dt)), m_nEltCount(other.m_nEltCount),
      m_nSize(other.m_nSize), m_raw(other.m_raw)
{
    other.m_nEltCount = 0;
    other.m_nSize = 0;
    other.m_raw = nullptr;
}

VOXARawResult &VOXARawResult::operator=(VOXARawResult &&other) noexcept
{
    if (this != &other)
    {
        FreeMe();
        m_dt = std::move(other.m_dt);
        m_nEltCount = other.m_nEltCount;
        m_nSize = other.m_nSize;
        m_raw = other.m_raw;
        other.m_nEltCount = 0;
        other.m_nSize = 0;
        other.m_raw = nullptr;
    }
    return *this;
}

VOXARawResult::~VOXARawResult()
{
    FreeMe();
}

void VOXARawResult::FreeMe()
{
    if (m_raw != nullptr && m_dt.NeedsFreeDynamicMemory())
    {
        const size_t nDTSize = m_dt.GetSize();
        for (size_t i = 0; i < m_nEltCount; ++i)
            m_dt.FreeDynamicMemory(m_raw + i * nDTSize);
    }
    VUQFree(m_raw);
    m_raw = nullptr;
}

uint8_t *VOXARawResult::StealData()
{
    uint8_t *pabyRet = m_raw;
    m_raw = nullptr;
    m_nEltCount = 0;
    m_nSize = 0;
    return pabyRet;
}
