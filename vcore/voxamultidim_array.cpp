/*
 * voxamultidim_array.cpp: the array base class: its neutral defaults,
 * nodata conversions, read advice, the cached-copy lookup of the first
 * read, regular-spacing detection and geotransform guessing, and the
 * computed regularly spaced coordinate array.
 */
#include "voxa_multidim.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

VOXAMDArray::VOXAMDArray(const std::string &osParentName,
                         const std::string &osName)
    : VOXAAbstractMDArray(osParentName, osName)
{
}

VOXAMDArray::~VOXAMDArray() = default;

/* ------------------------------------------------------------------------ */
/*      Neutral defaults                                                    */
/* ------------------------------------------------------------------------ */

bool VOXAMDArray::IAdviseRead(const uint64_t *, const size_t *,
                              QSLConstList) const
{
    return true;
}

bool VOXAMDArray::IsCacheable() const
{
    return true;
}

bool VOXAMDArray::SetStatistics(bool, double, double, double, double,
                                uint64_t)
{
    QOXDebug("VOXA", "Cannot save statistics on a non-PAM MDArray");
    return false;
}

QSLConstList VOXAMDArray::GetStructuralInfo() const
{
    return nullptr;
}

const std::string &VOXAMDArray::GetUnit() const
{
    static const std::string osEmpty;
    return osEmpty;
}

bool VOXAMDArray::SetUnit(const std::string &)
{
    QOXError(QE_Failure, QOXE_Unsupported, "SetUnit() not implemented");
    return false;
}

bool VOXAMDArray::SetSpatialRef(const ZEKSpatialReference *)
{
    QOXError(QE_Failure, QOXE_Unsupported, "SetSpatialRef() not implemented");
    return false;
}

std::shared_ptr<ZEKSpatialReference> VOXAMDArray::GetSpatialRef() const
{
    return nullptr;
}

const void *VOXAMDArray::GetRawNoDataValue() const
{
    return nullptr;
}

bool VOXAMDArray::SetRawNoDataValue(const void *)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "SetRawNoDataValue() not implemented");
    return false;
}

double VOXAMDArray::GetOffset(bool *pbHasOffset, VOXADataType *) const
{
    if (pbHasOffset != nullptr)
        *pbHasOffset = false;
    return 0.0;
}

double VOXAMDArray::GetScale(bool *pbHasScale, VOXADataType *) const
{
    if (pbHasScale != nullptr)
        *pbHasScale = false;
    return 1.0;
}

bool VOXAMDArray::SetOffset(double, VOXADataType)
{
    QOXError(QE_Failure, QOXE_Unsupported, "SetOffset() not implemented");
    return false;
}

bool VOXAMDArray::SetScale(double, VOXADataType)
{
    QOXError(QE_Failure, QOXE_Unsupported, "SetScale() not implemented");
    return false;
}

void VOXAMDArray::ClearStatistics()
{
}

std::vector<std::shared_ptr<VOXAMDArray>>
VOXAMDArray::GetCoordinateVariables() const
{
    return {};
}

/* ------------------------------------------------------------------------ */
/*      Nodata                                                              */
/* ------------------------------------------------------------------------ */

namespace
{

/* The raw nodata value converted to eTarget; false when there is none or
 * the array is not numeric. */
bool ConvertNoData(const VOXAMDArray &oArray, VOXADataType eTarget,
                   void *pTarget)
{
    const void *pNoData = oArray.GetRawNoDataValue();
    const auto &dt = oArray.GetDataType();
    if (pNoData == nullptr || dt.GetClass() != VEC_Numeric)
        return false;
    VOXACopyWords(pNoData, dt.GetNumericDataType(), 0, pTarget, eTarget, 0, 1);
    return true;
}

}  // namespace

double VOXAMDArray::GetNoDataValueAsDouble(bool *pbHasNoData) const
{
    double dfNoData = 0.0;
    const bool bHas = ConvertNoData(*this, VDT_Float64, &dfNoData);
    if (pbHasNoData != nullptr)
        *pbHasNoData = bHas;
    return bHas ? dfNoData : 0.0;
}

int64_t VOXAMDArray::GetNoDataValueAsInt64(bool *pbHasNoData) const
{
    int64_t nNoData = 0;
    const bool bHas = ConvertNoData(*this, VDT_Int64, &nNoData);
    if (pbHasNoData != nullptr)
        *pbHasNoData = bHas;
    return bHas ? nNoData : std::numeric_limits<int64_t>::min();
}

uint64_t VOXAMDArray::GetNoDataValueAsUInt64(bool *pbHasNoData) const
{
    uint64_t nNoData = 0;
    const bool bHas = ConvertNoData(*this, VDT_UInt64, &nNoData);
    if (pbHasNoData != nullptr)
        *pbHasNoData = bHas;
    return bHas ? nNoData : std::numeric_limits<uint64_t>::max();
}

namespace
{

bool SetNoDataFrom(VOXAMDArray &oArray, const void *pValue, VOXADataType eType)
{
    const auto &dt = oArray.GetDataType();
    // At least one complex double, so that even a type of size 0 gets a
    // valid scratch address.
    std::vector<uint8_t> abyTmp(std::max<size_t>(dt.GetSize(), 16));
    if (!VOXAExtendedDataType::CopyValue(
            pValue, VOXAExtendedDataType::Create(eType), abyTmp.data(), dt))
        return false;
    const bool bRet = oArray.SetRawNoDataValue(abyTmp.data());
    dt.FreeDynamicMemory(abyTmp.data());
    return bRet;
}

}  // namespace

bool VOXAMDArray::SetNoDataValue(double dfNoData)
{
    return SetNoDataFrom(*this, &dfNoData, VDT_Float64);
}

bool VOXAMDArray::SetNoDataValue(int64_t nNoData)
{
    return SetNoDataFrom(*this, &nNoData, VDT_Int64);
}

bool VOXAMDArray::SetNoDataValue(uint64_t nNoData)
{
    return SetNoDataFrom(*this, &nNoData, VDT_UInt64);
}

bool VOXAMDArray::SetNoDataValue(int nNoData)
{
    return SetNoDataValue(static_cast<int64_t>(nNoData));
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

bool VOXAMDArray::AdviseRead(const uint64_t *arrayStartIdx, const size_t *count,
                             QSLConstList papszOptions) const
{
    const size_t nDims = GetDimensionCount();
    if (nDims == 0)
        return true;

    std::vector<uint64_t> anTmpStart;
    if (arrayStartIdx == nullptr)
    {
        anTmpStart.assign(nDims, 0);
        arrayStartIdx = anTmpStart.data();
    }
    std::vector<size_t> anTmpCount;
    if (count == nullptr)
    {
        const auto &dims = GetDimensions();
        anTmpCount.resize(nDims);
        for (size_t i = 0; i < nDims; ++i)
            anTmpCount[i] =
                static_cast<size_t>(dims[i]->GetSize() - arrayStartIdx[i]);
        count = anTmpCount.data();
    }

    std::vector<int64_t> tmp_arrayStep;
    std::vector<ptrdiff_t> tmp_bufferStride;
    const int64_t *arrayStep = nullptr;
    const ptrdiff_t *bufferStride = nullptr;
    if (!CheckReadWriteParams(arrayStartIdx, count, arrayStep, bufferStride,
                              GetDataType(), nullptr, nullptr, 0,
                              tmp_arrayStep, tmp_bufferStride))
        return false;
    return IAdviseRead(arrayStartIdx, count, papszOptions);
}

bool VOXAMDArray::Read(const uint64_t *arrayStartIdx, const size_t *count,
                       const int64_t *arrayStep, const ptrdiff_t *bufferStride,
                       const VOXAExtendedDataType &bufferDataType,
                       void *pDstBuffer, const void *pDstBufferAllocStart,
                       size_t nDstBufferAllocSize) const
{
    if (!m_bHasTriedCachedArray)
    {
        m_bHasTriedCachedArray = true;
        const std::string &osFilename = GetFilename();
        if (IsCacheable() && !osFilename.empty() &&
            !EQUAL(QOXGetExtension(osFilename.c_str()), "gmac"))
        {
            std::string osCacheFilename;
            auto poRootGroup = GetCacheRootGroup(false, osCacheFilename);
            if (poRootGroup)
            {
                const std::string osCachedArrayName(MassageName(GetFullName()));
                auto poCached = poRootGroup->OpenMDArray(osCachedArrayName);
                if (poCached)
                {
                    const auto &dims = GetDimensions();
                    const auto &cachedDims = poCached->GetDimensions();
                    bool bCompatible =
                        poCached->GetDataType() == GetDataType() &&
                        cachedDims.size() == dims.size();
                    for (size_t i = 0; bCompatible && i < dims.size(); ++i)
                        bCompatible =
                            dims[i]->GetSize() == cachedDims[i]->GetSize();
                    if (bCompatible)
                    {
                        QOXDebug("VOXA", "Cached array for %s found in %s",
                                 osCachedArrayName.c_str(),
                                 osCacheFilename.c_str());
                        m_poCachedArray = poCached;
                    }
                    else
                    {
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Cached array %s in %s has incompatible "
                                 "characteristics with current array.",
                                 osCachedArrayName.c_str(),
                                 osCacheFilename.c_str());
                    }
                }
            }
        }
    }

    const VOXAMDArray *poArray =
        m_poCachedArray ? m_poCachedArray.get() : this;
    if (!poArray->GetDataType().CanConvertTo(bufferDataType))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Array data type is not convertible to buffer data type");
        return false;
    }
    std::vector<int64_t> tmp_arrayStep;
    std::vector<ptrdiff_t> tmp_bufferStride;
    if (!poArray->CheckReadWriteParams(
            arrayStartIdx, count, arrayStep, bufferStride, bufferDataType,
            pDstBuffer, pDstBufferAllocStart, nDstBufferAllocSize,
            tmp_arrayStep, tmp_bufferStride))
        return false;
    return poArray->IRead(arrayStartIdx, count, arrayStep, bufferStride,
                          bufferDataType, pDstBuffer);
}

/* ------------------------------------------------------------------------ */
/*      Names                                                               */
/* ------------------------------------------------------------------------ */

std::string VOXAMDArray::MassageName(const std::string &inputName)
{
    std::string osRet(inputName);
    for (char &ch : osRet)
    {
        const bool bAlnum = (ch >= 'a' && ch <= 'z') ||
                            (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!bAlnum)
            ch = '_';
    }
    return osRet;
}

/* ------------------------------------------------------------------------ */
/*      Regular spacing and geotransform                                    */
/* ------------------------------------------------------------------------ */

namespace
{

/* Whether v[0..n-1] are v[0] + i * increment within 0.1% of the
 * increment; the start and increment are left as computed. */
bool TestRegularSpacing(const double *v, size_t n, double &dfStart,
                        double &dfIncrement)
{
    dfStart = v[0];
    dfIncrement = (v[n - 1] - v[0]) / static_cast<double>(n - 1);
    if (dfIncrement == 0)
        return false;
    for (size_t i = 1; i < n; ++i)
    {
        if (std::fabs(v[i] - v[i - 1] - dfIncrement) >
            0.001 * std::fabs(dfIncrement))
            return false;
    }
    return true;
}

}  // namespace

bool VOXAMDArray::IsRegularlySpaced(double &dfStart, double &dfIncrement) const
{
    dfStart = 0;
    dfIncrement = 0;
    if (GetDimensionCount() != 1 || GetDataType().GetClass() != VEC_Numeric)
        return false;
    const uint64_t nSize64 = GetDimensions()[0]->GetSize();
    if (nSize64 < 2 || nSize64 > 10 * 1000 * 1000)
        return false;
    const size_t nSize = static_cast<size_t>(nSize64);

    std::vector<double> adfValues;
    try
    {
        adfValues.resize(nSize);
    }
    catch (const std::exception &)
    {
        return false;
    }

    const auto oFloat64 = VOXAExtendedDataType::Create(VDT_Float64);
    const auto ReadRange = [&](size_t nStart, size_t nCount)
    {
        const uint64_t anStart[1] = {nStart};
        const size_t anCount[1] = {nCount};
        return Read(anStart, anCount, nullptr, nullptr, oFloat64,
                    adfValues.data() + nStart, adfValues.data(),
                    nSize * sizeof(double));
    };

    const auto anBlockSize = GetBlockSize();
    const uint64_t nBlockSize = anBlockSize.empty() ? 0 : anBlockSize[0];
    if (nSize >= 5 && nBlockSize <= nSize / 2)
    {
        // Test a first stretch so that an irregular array is rejected
        // without reading all of it.
        size_t nFirst = std::max<size_t>(3, static_cast<size_t>(nBlockSize));
        while (nFirst < 256 && nFirst <= (nSize - 2) / 2)
            nFirst *= 2;
        if (!ReadRange(0, nFirst) ||
            !TestRegularSpacing(adfValues.data(), nFirst, dfStart, dfIncrement))
            return false;
        if (!ReadRange(nFirst, nSize - nFirst))
            return false;
    }
    else if (!ReadRange(0, nSize))
    {
        return false;
    }
    return TestRegularSpacing(adfValues.data(), nSize, dfStart, dfIncrement);
}

bool VOXAMDArray::GuessGeoTransform(size_t nDimX, size_t nDimY,
                                    bool bPixelIsPoint,
                                    double adfGeoTransform[6]) const
{
    const auto &dims = GetDimensions();
    if (nDimX >= dims.size() || nDimY >= dims.size())
        return false;
    const auto poVarX = dims[nDimX]->GetIndexingVariable();
    const auto poVarY = dims[nDimY]->GetIndexingVariable();
    double dfXStart = 0, dfXSpacing = 0, dfYStart = 0, dfYSpacing = 0;
    if (poVarX && poVarX->GetDimensionCount() == 1 &&
        poVarX->GetDimensions()[0]->GetSize() == dims[nDimX]->GetSize() &&
        poVarY && poVarY->GetDimensionCount() == 1 &&
        poVarY->GetDimensions()[0]->GetSize() == dims[nDimY]->GetSize() &&
        poVarX->IsRegularlySpaced(dfXStart, dfXSpacing) &&
        poVarY->IsRegularlySpaced(dfYStart, dfYSpacing))
    {
        const double dfHalf = bPixelIsPoint ? 0.0 : 0.5;
        adfGeoTransform[0] = dfXStart - dfHalf * dfXSpacing;
        adfGeoTransform[1] = dfXSpacing;
        adfGeoTransform[2] = 0;
        adfGeoTransform[3] = dfYStart - dfHalf * dfYSpacing;
        adfGeoTransform[4] = 0;
        adfGeoTransform[5] = dfYSpacing;
        return true;
    }
    return false;
}

/* ------------------------------------------------------------------------ */
/*      VOXAMDArrayRegularlySpaced                                          */
/* ------------------------------------------------------------------------ */

VOXAMDArrayRegularlySpaced::VOXAMDArrayRegularlySpaced(
    const std::string &osParentName, const std::string &osName,
    const std::shared_ptr<VOXADimension> &poDim, double dfStart,
    double dfIncrement, double dfOffsetInIncrement)
    : VOXAAbstractMDArray(osParentName, osName),
      VOXAMDArray(osParentName, osName), m_dfStart(dfStart),
      m_dfIncrement(dfIncrement), m_dfOffsetInIncrement(dfOffsetInIncrement),
      m_dims{poDim}
{
}

VOXAMDArrayRegularlySpaced::~VOXAMDArrayRegularlySpaced() = default;

std::shared_ptr<VOXAMDArrayRegularlySpaced> VOXAMDArrayRegularlySpaced::Create(
    const std::string &osParentName, const std::string &osName,
    const std::shared_ptr<VOXADimension> &poDim, double dfStart,
    double dfIncrement, double dfOffsetInIncrement)
{
    auto poArray = std::make_shared<VOXAMDArrayRegularlySpaced>(
        osParentName, osName, poDim, dfStart, dfIncrement,
        dfOffsetInIncrement);
    poArray->SetSelf(poArray);
    return poArray;
}

const std::vector<std::shared_ptr<VOXADimension>> &
VOXAMDArrayRegularlySpaced::GetDimensions() const
{
    return m_dims;
}

const VOXAExtendedDataType &VOXAMDArrayRegularlySpaced::GetDataType() const
{
    return m_dt;
}

std::vector<std::shared_ptr<VOXAAttribute>>
VOXAMDArrayRegularlySpaced::GetAttributes(QSLConstList) const
{
    return m_attributes;
}

void VOXAMDArrayRegularlySpaced::AddAttribute(
    const std::shared_ptr<VOXAAttribute> &poAttr)
{
    m_attributes.emplace_back(poAttr);
}

bool VOXAMDArrayRegularlySpaced::IRead(
    const uint64_t *arrayStartIdx, const size_t *count,
    const int64_t *arrayStep, const ptrdiff_t *bufferStride,
    const VOXAExtendedDataType &bufferDataType, void *pDstBuffer) const
{
    uint8_t *pabyDst = static_cast<uint8_t *>(pDstBuffer);
    const ptrdiff_t nBufferStep =
        bufferStride[0] * static_cast<ptrdiff_t>(bufferDataType.GetSize());
    for (size_t k = 0; k < count[0]; ++k)
    {
        // Unsigned arithmetic: a validated negative step wraps back into
        // the index range.
        const uint64_t nIdx =
            arrayStartIdx[0] + k * static_cast<uint64_t>(arrayStep[0]);
        const double dfVal =
            m_dfStart +
            (static_cast<double>(nIdx) + m_dfOffsetInIncrement) * m_dfIncrement;
        VOXAExtendedDataType::CopyValue(&dfVal, m_dt,
                                        pabyDst + static_cast<ptrdiff_t>(k) *
                                                      nBufferStep,
                                        bufferDataType);
    }
    return true;
}
