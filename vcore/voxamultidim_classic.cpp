/*
 * voxamultidim_classic.cpp: an array exposed as a classic raster dataset.
 * One dimension is the raster's x axis, another its y axis, and every
 * combination of indices along the remaining dimensions is one band. The
 * bands read and write straight through the array; only resampled
 * requests go through the band's blocks.
 */
#include "voxa_multidim.h"
#include "voxa_multidim_p.h"
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{

constexpr uint64_t MAX_RASTER_SIZE = 2147483647;

class VOXADatasetFromArray final : public VOXADataset
{
    friend class VOXARasterBandFromArray;

    std::shared_ptr<VOXAMDArray> m_poArray;
    size_t m_iXDim;
    size_t m_iYDim;
    double m_adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    bool m_bHasGT = false;
    mutable std::shared_ptr<ZEKSpatialReference> m_poSRS{};
    VOXAMultiDomainMetadata m_oMDD{};

  public:
    VOXADatasetFromArray(const std::shared_ptr<VOXAMDArray> &array,
                         size_t iXDim, size_t iYDim);
    ~VOXADatasetFromArray() override;

    QOXErr GetGeoTransform(double *padfGeoTransform) override
    {
        memcpy(padfGeoTransform, m_adfGeoTransform,
               sizeof(m_adfGeoTransform));
        return m_bHasGT ? QE_None : QE_Failure;
    }

    const ZEKSpatialReference *GetSpatialRef() const override;

    char **GetMetadata(const char *pszDomain = "") override
    {
        return m_oMDD.GetMetadata(pszDomain);
    }
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override
    {
        return m_oMDD.SetMetadata(papszMetadata, pszDomain);
    }
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override
    {
        return m_oMDD.GetMetadataItem(pszName, pszDomain);
    }
    // Items go to the same store that GetMetadata and GetMetadataItem
    // read, so that what is set can be read back.
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override
    {
        return m_oMDD.SetMetadataItem(pszName, pszValue, pszDomain);
    }
};

class VOXARasterBandFromArray final : public VOXARasterBand
{
    std::vector<uint64_t> m_anOffset;
    std::vector<size_t> m_anCount;
    std::vector<ptrdiff_t> m_anStride;

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;

  public:
    VOXARasterBandFromArray(VOXADatasetFromArray *poDSIn,
                            const std::vector<uint64_t> &anOtherDimCoord);

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpaceBuf,
                     int64_t nLineSpaceBuf,
                     VOXARasterIOExtraArg *psExtraArg) override;

    double GetNoDataValue(int *pbHasNoData) override
    {
        bool bHasNoData = false;
        const double dfRet = Array().GetNoDataValueAsDouble(&bHasNoData);
        if (pbHasNoData)
            *pbHasNoData = bHasNoData;
        return dfRet;
    }
    int64_t GetNoDataValueAsInt64(int *pbHasNoData) override
    {
        bool bHasNoData = false;
        const int64_t nRet = Array().GetNoDataValueAsInt64(&bHasNoData);
        if (pbHasNoData)
            *pbHasNoData = bHasNoData;
        return nRet;
    }
    uint64_t GetNoDataValueAsUInt64(int *pbHasNoData) override
    {
        bool bHasNoData = false;
        const uint64_t nRet = Array().GetNoDataValueAsUInt64(&bHasNoData);
        if (pbHasNoData)
            *pbHasNoData = bHasNoData;
        return nRet;
    }
    double GetOffset(int *pbHasOffset) override
    {
        bool bHasOffset = false;
        const double dfRet = Array().GetOffset(&bHasOffset);
        if (pbHasOffset)
            *pbHasOffset = bHasOffset;
        return dfRet;
    }
    double GetScale(int *pbHasScale) override
    {
        bool bHasScale = false;
        const double dfRet = Array().GetScale(&bHasScale);
        if (pbHasScale)
            *pbHasScale = bHasScale;
        return dfRet;
    }
    const char *GetUnitType() override
    {
        return Array().GetUnit().c_str();
    }

  private:
    VOXADatasetFromArray *DS() const
    {
        return static_cast<VOXADatasetFromArray *>(poDS);
    }
    VOXAMDArray &Array() const
    {
        return *DS()->m_poArray;
    }
};

/* ------------------------------------------------------------------------ */
/*      VOXADatasetFromArray                                                */
/* ------------------------------------------------------------------------ */

VOXADatasetFromArray::VOXADatasetFromArray(
    const std::shared_ptr<VOXAMDArray> &array, size_t iXDim, size_t iYDim)
    : m_poArray(array), m_iXDim(iXDim), m_iYDim(iYDim)
{
    const auto &dims = m_poArray->GetDimensions();
    const size_t nDimCount = dims.size();
    nRasterXSize = static_cast<int>(
        std::min(MAX_RASTER_SIZE, dims[iXDim]->GetSize()));
    nRasterYSize =
        nDimCount < 2 ? 1
                      : static_cast<int>(
                            std::min(MAX_RASTER_SIZE, dims[iYDim]->GetSize()));
    eAccess = m_poArray->IsWritable() ? VA_Update : VA_ReadOnly;

    m_bHasGT =
        m_poArray->GuessGeoTransform(m_iXDim, m_iYDim, false, m_adfGeoTransform);

    for (const auto &poAttr : m_poArray->GetAttributes())
    {
        const QOXStringList aosValues(poAttr->ReadAsStringArray());
        std::string osValue;
        if (aosValues.size() >= 2)
            osValue = '{';
        for (int i = 0; i < aosValues.size(); ++i)
        {
            if (i > 0)
                osValue += ',';
            osValue += aosValues[i];
        }
        if (aosValues.size() >= 2)
            osValue += '}';
        m_oMDD.SetMetadataItem(poAttr->GetName().c_str(), osValue.c_str());
    }

    // Bands enumerate the other dimensions in row-major order, the last
    // of them fastest.
    std::vector<size_t> aiOtherDims;
    for (size_t i = 0; i < nDimCount; ++i)
    {
        if (i != m_iXDim && !(nDimCount >= 2 && i == m_iYDim))
            aiOtherDims.push_back(i);
    }
    std::vector<uint64_t> anCoord(aiOtherDims.size(), 0);
    for (size_t i = 0; i < aiOtherDims.size(); ++i)
    {
        // No band at all when one of the other dimensions is empty.
        if (dims[aiOtherDims[i]]->GetSize() == 0)
            return;
    }
    int iBand = 1;
    while (true)
    {
        SetBand(iBand, new VOXARasterBandFromArray(this, anCoord));
        ++iBand;
        size_t k = anCoord.size();
        while (k > 0)
        {
            --k;
            if (++anCoord[k] < dims[aiOtherDims[k]]->GetSize())
                break;
            anCoord[k] = 0;
            if (k == 0)
                return;
        }
        if (anCoord.empty())
            return;
    }
}

VOXADatasetFromArray::~VOXADatasetFromArray()
{
    // Dirty blocks are written while the array is still held.
    FlushCache(true);
}

const ZEKSpatialReference *VOXADatasetFromArray::GetSpatialRef() const
{
    if (m_poArray->GetDimensionCount() < 2)
        return nullptr;
    m_poSRS = m_poArray->GetSpatialRef();
    if (!m_poSRS)
        return nullptr;
    std::vector<int> anMapping;
    for (const int nAxis : m_poSRS->GetDataAxisToSRSAxisMapping())
    {
        if (nAxis == static_cast<int>(m_iXDim) + 1)
            anMapping.push_back(1);
        else if (nAxis == static_cast<int>(m_iYDim) + 1)
            anMapping.push_back(2);
        else
            anMapping.push_back(0);
    }
    m_poSRS.reset(m_poSRS->Clone(),
                  [](ZEKSpatialReference *poObj) { poObj->Release(); });
    m_poSRS->SetDataAxisToSRSAxisMapping(anMapping);
    return m_poSRS.get();
}

/* ------------------------------------------------------------------------ */
/*      VOXARasterBandFromArray                                             */
/* ------------------------------------------------------------------------ */

/* For a dimension named like "subset_time_10_2_5" by a sliced view: the
 * original name and the original index of index t. */
bool ParseSubsetDimName(const std::string &osName, uint64_t t,
                        std::string &osLabel, uint64_t &nIndex)
{
    if (osName.compare(0, 7, "subset_") != 0)
        return false;
    const QOXStringList aosTokens(
        QSLTokenizeString2(osName.c_str(), "_", 0), TRUE);
    if (aosTokens.size() != 5)
        return false;
    osLabel = aosTokens[1];
    const uint64_t nStart =
        std::strtoull(aosTokens[2], nullptr, 10);
    const int64_t nIncr = QOXAtoVIntBig(aosTokens[3]);
    nIndex = nStart + t * static_cast<uint64_t>(nIncr);
    return true;
}

VOXARasterBandFromArray::VOXARasterBandFromArray(
    VOXADatasetFromArray *poDSIn, const std::vector<uint64_t> &anOtherDimCoord)
{
    const auto &poArray = poDSIn->m_poArray;
    const auto &dims = poArray->GetDimensions();
    const size_t nDimCount = dims.size();
    const auto anBlockSize = poArray->GetBlockSize();

    poDS = poDSIn;
    eDataType = poArray->GetDataType().GetNumericDataType();
    eAccess = poDSIn->GetAccess();
    nRasterXSize = poDSIn->GetRasterXSize();
    nRasterYSize = poDSIn->GetRasterYSize();

    const uint64_t nBlockX =
        poDSIn->m_iXDim < anBlockSize.size() ? anBlockSize[poDSIn->m_iXDim] : 0;
    nBlockXSize = nBlockX != 0
                      ? static_cast<int>(std::min(MAX_RASTER_SIZE, nBlockX))
                      : nRasterXSize;
    const uint64_t nBlockY =
        nDimCount >= 2 && poDSIn->m_iYDim < anBlockSize.size()
            ? anBlockSize[poDSIn->m_iYDim]
            : 0;
    nBlockYSize =
        nBlockY != 0 ? static_cast<int>(std::min(MAX_RASTER_SIZE, nBlockY))
                     : 1;

    m_anOffset.resize(nDimCount);
    m_anCount.resize(nDimCount, 1);
    m_anStride.resize(nDimCount);

    size_t j = 0;
    for (size_t i = 0; i < nDimCount; ++i)
    {
        if (i == poDSIn->m_iXDim || (nDimCount >= 2 && i == poDSIn->m_iYDim))
            continue;
        const uint64_t t = anOtherDimCoord[j];
        ++j;
        m_anOffset[i] = t;

        const auto &poDim = dims[i];
        std::string osLabel(poDim->GetName());
        uint64_t nIndex = t;
        ParseSubsetDimName(poDim->GetName(), t, osLabel, nIndex);
        SetMetadataItem(QOXSPrintf("DIM_%s_INDEX", osLabel.c_str()),
                        QOXSPrintf("%" PRIu64, nIndex));

        const auto poIndexingVar = poDim->GetIndexingVariable();
        if (poIndexingVar && poIndexingVar->GetDimensionCount() == 1 &&
            poIndexingVar->GetDimensions()[0]->GetSize() == poDim->GetSize())
        {
            const auto &oVarDT = poIndexingVar->GetDataType();
            std::vector<uint8_t> abyVal(std::max<size_t>(oVarDT.GetSize(), 1));
            const size_t nOne = 1;
            if (poIndexingVar->Read(&t, &nOne, nullptr, nullptr, oVarDT,
                                    abyVal.data()))
            {
                char *pszVal = nullptr;
                VOXAExtendedDataType::CopyValue(
                    abyVal.data(), oVarDT, &pszVal,
                    VOXAExtendedDataType::CreateString());
                oVarDT.FreeDynamicMemory(abyVal.data());
                if (pszVal)
                {
                    SetMetadataItem(
                        QOXSPrintf("DIM_%s_VALUE", osLabel.c_str()), pszVal);
                    VUQFree(pszVal);
                }
                const std::string &osUnit = poIndexingVar->GetUnit();
                if (!osUnit.empty())
                {
                    SetMetadataItem(QOXSPrintf("DIM_%s_UNIT", osLabel.c_str()),
                                    osUnit.c_str());
                }
            }
        }
    }
}

QOXErr VOXARasterBandFromArray::IRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int64_t nPixelSpaceBuf, int64_t nLineSpaceBuf,
    VOXARasterIOExtraArg *psExtraArg)
{
    const auto poDSArray = DS();
    const int nDTSize = VOXAGetDataTypeSizeBytes(eBufType);
    if (nXSize == nBufXSize && nYSize == nBufYSize && nDTSize > 0 &&
        (nPixelSpaceBuf % nDTSize) == 0 && (nLineSpaceBuf % nDTSize) == 0)
    {
        const size_t iXDim = poDSArray->m_iXDim;
        m_anOffset[iXDim] = static_cast<uint64_t>(nXOff);
        m_anCount[iXDim] = static_cast<size_t>(nXSize);
        m_anStride[iXDim] = static_cast<ptrdiff_t>(nPixelSpaceBuf / nDTSize);
        if (poDSArray->m_poArray->GetDimensionCount() >= 2)
        {
            const size_t iYDim = poDSArray->m_iYDim;
            m_anOffset[iYDim] = static_cast<uint64_t>(nYOff);
            m_anCount[iYDim] = static_cast<size_t>(nYSize);
            m_anStride[iYDim] = static_cast<ptrdiff_t>(nLineSpaceBuf / nDTSize);
        }
        const auto oDT = VOXAExtendedDataType::Create(eBufType);
        bool bRet;
        if (eRWFlag == VF_Read)
            bRet = poDSArray->m_poArray->Read(m_anOffset.data(),
                                              m_anCount.data(), nullptr,
                                              m_anStride.data(), oDT, pData);
        else
            bRet = poDSArray->m_poArray->Write(m_anOffset.data(),
                                               m_anCount.data(), nullptr,
                                               m_anStride.data(), oDT, pData);
        return bRet ? QE_None : QE_Failure;
    }
    return VOXARasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                     pData, nBufXSize, nBufYSize, eBufType,
                                     nPixelSpaceBuf, nLineSpaceBuf,
                                     psExtraArg);
}

QOXErr VOXARasterBandFromArray::IReadBlock(int nBlockXOff, int nBlockYOff,
                                           void *pImage)
{
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    const int nXOff = nBlockXOff * nBlockXSize;
    const int nYOff = nBlockYOff * nBlockYSize;
    const int nReqXSize = std::min(nRasterXSize - nXOff, nBlockXSize);
    const int nReqYSize = std::min(nRasterYSize - nYOff, nBlockYSize);
    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    return IRasterIO(VF_Read, nXOff, nYOff, nReqXSize, nReqYSize, pImage,
                     nReqXSize, nReqYSize, eDataType, nDTSize,
                     static_cast<int64_t>(nDTSize) * nBlockXSize, &sExtraArg);
}

QOXErr VOXARasterBandFromArray::IWriteBlock(int nBlockXOff, int nBlockYOff,
                                            void *pImage)
{
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    const int nXOff = nBlockXOff * nBlockXSize;
    const int nYOff = nBlockYOff * nBlockYSize;
    const int nReqXSize = std::min(nRasterXSize - nXOff, nBlockXSize);
    const int nReqYSize = std::min(nRasterYSize - nYOff, nBlockYSize);
    VOXARasterIOExtraArg sExtraArg;
    INIT_RASTERIO_EXTRA_ARG(sExtraArg);
    return IRasterIO(VF_Write, nXOff, nYOff, nReqXSize, nReqYSize, pImage,
                     nReqXSize, nReqYSize, eDataType, nDTSize,
                     static_cast<int64_t>(nDTSize) * nBlockXSize, &sExtraArg);
}

}  // namespace

VOXADataset *VOXAMDArray::AsClassicDataset(size_t iXDim, size_t iYDim) const
{
    auto self = std::dynamic_pointer_cast<VOXAMDArray>(m_pSelf.lock());
    if (!self)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Driver implementation issue: m_pSelf not set !");
        return nullptr;
    }
    const size_t nDimCount = GetDimensionCount();
    if (nDimCount == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported number of dimensions");
        return nullptr;
    }
    if (GetDataType().GetClass() != VEC_Numeric ||
        GetDataType().GetNumericDataType() == VDT_Unknown)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Only arrays with numeric data types can be exposed as "
                 "classic VOXADataset");
        return nullptr;
    }
    if (iXDim >= nDimCount ||
        (nDimCount >= 2 && (iYDim >= nDimCount || iXDim == iYDim)))
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid iXDim and/or iYDim");
        return nullptr;
    }

    const auto &dims = GetDimensions();
    uint64_t nBands = 1;
    for (size_t i = 0; i < nDimCount; ++i)
    {
        if (i == iXDim || (nDimCount >= 2 && i == iYDim))
            continue;
        if (dims[i]->GetSize() > 65536 / nBands)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Too many bands. Operate on a sliced view");
            return nullptr;
        }
        nBands *= dims[i]->GetSize();
        // An empty dimension leaves no band; later sizes cannot push the
        // count past the limit.
        if (nBands == 0)
            break;
    }

    return new VOXADatasetFromArray(self, iXDim, iYDim);
}
