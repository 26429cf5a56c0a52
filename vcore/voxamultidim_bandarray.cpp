/*
 * voxamultidim_bandarray.cpp: a classic raster band seen as a
 * two-dimensional array (rows "Y", then columns "X"). Every read and write
 * becomes raster I/O on the band, so the block cache and the driver serve
 * the array. The dataset's geotransform gives the indexing variables, its
 * spatial reference the array's, and the band's metadata items the
 * attributes.
 */
#include "voxa_multidim.h"
#include "voxa_multidim_p.h"
#include "voxa_priv.h"
#include "voxa_flat_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cstdlib>
#include <cstring>

namespace
{

class VOXAMDArrayFromRasterBand final : public VOXAMDArray
{
    VOXADataset *m_dataset;
    VOXARasterBand *m_band;
    VOXAExtendedDataType m_dataType;
    std::vector<std::shared_ptr<VOXADimension>> m_viewDims;
    std::string m_unit;
    std::vector<uint8_t> m_noDataBytes;
    std::shared_ptr<VOXAMDArrayRegularlySpaced> m_indexingX{};
    std::shared_ptr<VOXAMDArrayRegularlySpaced> m_indexingY{};
    std::string m_filename;

    /* A band metadata item as a scalar string attribute. */
    class MDIAsAttribute final : public VOXAAttribute
    {
        std::vector<std::shared_ptr<VOXADimension>> m_dims{};
        const VOXAExtendedDataType m_dt = VOXAExtendedDataType::CreateString();
        std::string m_osValue;

      protected:
        bool IRead(const uint64_t *, const size_t *, const int64_t *,
                   const ptrdiff_t *,
                   const VOXAExtendedDataType &bufferDataType,
                   void *pDstBuffer) const override
        {
            const char *pszStr = m_osValue.c_str();
            VOXAExtendedDataType::CopyValue(&pszStr, m_dt, pDstBuffer,
                                            bufferDataType);
            return true;
        }

      public:
        MDIAsAttribute(const std::string &osName, const std::string &osValue)
            : VOXAAbstractMDArray(std::string(), osName),
              VOXAAttribute(std::string(), osName), m_osValue(osValue)
        {
        }

        static std::shared_ptr<MDIAsAttribute>
        Create(const std::string &osName, const std::string &osValue)
        {
            auto poAttr = std::make_shared<MDIAsAttribute>(osName, osValue);
            poAttr->SetSelf(poAttr);
            return poAttr;
        }

        const std::vector<std::shared_ptr<VOXADimension>> &
        GetDimensions() const override
        {
            return m_dims;
        }
        const VOXAExtendedDataType &GetDataType() const override
        {
            return m_dt;
        }
    };

    bool ReadWrite(VOXARWFlag eRWFlag, const uint64_t *arrayStartIdx,
                   const size_t *count, const int64_t *arrayStep,
                   const ptrdiff_t *bufferStride,
                   const VOXAExtendedDataType &bufferDataType,
                   void *pBuffer) const;

  protected:
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override
    {
        return ReadWrite(VF_Read, arrayStartIdx, count, arrayStep,
                         bufferStride, bufferDataType, pDstBuffer);
    }

    bool IWrite(const uint64_t *arrayStartIdx, const size_t *count,
                const int64_t *arrayStep, const ptrdiff_t *bufferStride,
                const VOXAExtendedDataType &bufferDataType,
                const void *pSrcBuffer) override
    {
        return ReadWrite(VF_Write, arrayStartIdx, count, arrayStep,
                         bufferStride, bufferDataType,
                         const_cast<void *>(pSrcBuffer));
    }

  public:
    VOXAMDArrayFromRasterBand(VOXADataset *poDS, VOXARasterBand *poBand);
    ~VOXAMDArrayFromRasterBand() override;

    VOXAMDArrayFromRasterBand(const VOXAMDArrayFromRasterBand &) = delete;
    VOXAMDArrayFromRasterBand &
    operator=(const VOXAMDArrayFromRasterBand &) = delete;

    static std::shared_ptr<VOXAMDArrayFromRasterBand>
    Create(VOXADataset *poDS, VOXARasterBand *poBand)
    {
        auto poArray =
            std::make_shared<VOXAMDArrayFromRasterBand>(poDS, poBand);
        poArray->SetSelf(poArray);
        return poArray;
    }

    bool IsWritable() const override
    {
        return m_dataset->GetAccess() == VA_Update;
    }
    const std::string &GetFilename() const override
    {
        return m_filename;
    }
    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override
    {
        return m_viewDims;
    }
    const VOXAExtendedDataType &GetDataType() const override
    {
        return m_dataType;
    }
    const std::string &GetUnit() const override
    {
        return m_unit;
    }
    const void *GetRawNoDataValue() const override
    {
        return m_noDataBytes.empty() ? nullptr : m_noDataBytes.data();
    }
    double GetOffset(bool *pbHasOffset,
                     VOXADataType *peStorageType) const override
    {
        int bHasOffset = FALSE;
        const double dfRet = m_band->GetOffset(&bHasOffset);
        if (pbHasOffset)
            *pbHasOffset = bHasOffset != FALSE;
        if (peStorageType)
            *peStorageType = VDT_Unknown;
        return dfRet;
    }
    double GetScale(bool *pbHasScale,
                    VOXADataType *peStorageType) const override
    {
        int bHasScale = FALSE;
        const double dfRet = m_band->GetScale(&bHasScale);
        if (pbHasScale)
            *pbHasScale = bHasScale != FALSE;
        if (peStorageType)
            *peStorageType = VDT_Unknown;
        return dfRet;
    }
    std::vector<uint64_t> GetBlockSize() const override
    {
        int nBlockXSize = 0;
        int nBlockYSize = 0;
        m_band->GetBlockSize(&nBlockXSize, &nBlockYSize);
        return std::vector<uint64_t>{static_cast<uint64_t>(nBlockYSize),
                                     static_cast<uint64_t>(nBlockXSize)};
    }
    std::shared_ptr<ZEKSpatialReference> GetSpatialRef() const override;
    std::vector<std::shared_ptr<VOXAAttribute>>
    GetAttributes(QSLConstList papszOptions = nullptr) const override;
};

/* Whether axis iAxis of the reference points the given way. */
bool AxisPoints(const ZEKSpatialReference *poSRS, int iAxis,
                ZEKAxisOrientation eWanted)
{
    ZEKAxisOrientation eOrientation = ZAO_Other;
    poSRS->GetAxis(nullptr, iAxis, &eOrientation);
    return eOrientation == eWanted;
}

VOXAMDArrayFromRasterBand::VOXAMDArrayFromRasterBand(VOXADataset *poDS,
                                                     VOXARasterBand *poBand)
    : VOXAAbstractMDArray(std::string(),
                          std::string(poDS->GetDescription()) +
                              QOXSPrintf(" band %d", poBand->GetBand())),
      VOXAMDArray(std::string(), std::string(poDS->GetDescription()) +
                                     QOXSPrintf(" band %d", poBand->GetBand())),
      m_dataset(poDS), m_band(poBand),
      m_dataType(VOXAExtendedDataType::Create(poBand->GetRasterDataType())),
      m_unit(poBand->GetUnitType() ? poBand->GetUnitType() : ""),
      m_filename(poDS->GetDescription())
{
    m_dataset->Reference();

    const VOXADataType eDT = poBand->GetRasterDataType();
    int bHasNoData = FALSE;
    if (eDT == VDT_Int64)
    {
        const int64_t nNoData = poBand->GetNoDataValueAsInt64(&bHasNoData);
        if (bHasNoData)
        {
            m_noDataBytes.resize(m_dataType.GetSize());
            VOXACopyWords(&nNoData, VDT_Int64, 0, m_noDataBytes.data(), eDT, 0,
                          1);
        }
    }
    else if (eDT == VDT_UInt64)
    {
        const uint64_t nNoData = poBand->GetNoDataValueAsUInt64(&bHasNoData);
        if (bHasNoData)
        {
            m_noDataBytes.resize(m_dataType.GetSize());
            VOXACopyWords(&nNoData, VDT_UInt64, 0, m_noDataBytes.data(), eDT,
                          0, 1);
        }
    }
    else
    {
        const double dfNoData = poBand->GetNoDataValue(&bHasNoData);
        if (bHasNoData && m_dataType.GetSize() > 0)
        {
            m_noDataBytes.resize(m_dataType.GetSize());
            VOXACopyWords(&dfNoData, VDT_Float64, 0, m_noDataBytes.data(), eDT,
                          0, 1);
        }
    }

    std::string osTypeY, osDirectionY, osTypeX, osDirectionX;
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    if (poSRS && poSRS->GetAxesCount() == 2)
    {
        const auto &anMapping = poSRS->GetDataAxisToSRSAxisMapping();
        const bool bEastNorth = AxisPoints(poSRS, 0, ZAO_East) &&
                                AxisPoints(poSRS, 1, ZAO_North) &&
                                anMapping == std::vector<int>{1, 2};
        const bool bNorthEast = AxisPoints(poSRS, 0, ZAO_North) &&
                                AxisPoints(poSRS, 1, ZAO_East) &&
                                anMapping == std::vector<int>{2, 1};
        if (bEastNorth || bNorthEast)
        {
            osTypeY = "HORIZONTAL_Y";
            osDirectionY = "NORTH";
            osTypeX = "HORIZONTAL_X";
            osDirectionX = "EAST";
        }
    }
    auto poDimY = std::make_shared<VOXADimensionWeakIndexingVar>(
        "/", "Y", osTypeY, osDirectionY, poBand->GetYSize());
    auto poDimX = std::make_shared<VOXADimensionWeakIndexingVar>(
        "/", "X", osTypeX, osDirectionX, poBand->GetXSize());
    m_viewDims = {poDimY, poDimX};

    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    if (poDS->GetGeoTransform(adfGeoTransform) == QE_None &&
        adfGeoTransform[2] == 0 && adfGeoTransform[4] == 0)
    {
        m_indexingX = VOXAMDArrayRegularlySpaced::Create(
            "/", "X", poDimX, adfGeoTransform[0], adfGeoTransform[1], 0.5);
        poDimX->SetIndexingVariable(m_indexingX);
        m_indexingY = VOXAMDArrayRegularlySpaced::Create(
            "/", "Y", poDimY, adfGeoTransform[3], adfGeoTransform[5], 0.5);
        poDimY->SetIndexingVariable(m_indexingY);
    }
}

VOXAMDArrayFromRasterBand::~VOXAMDArrayFromRasterBand()
{
    m_dataset->ReleaseRef();
}

std::shared_ptr<ZEKSpatialReference>
VOXAMDArrayFromRasterBand::GetSpatialRef() const
{
    const ZEKSpatialReference *poSRS = m_dataset->GetSpatialRef();
    if (poSRS == nullptr)
        return nullptr;
    std::shared_ptr<ZEKSpatialReference> poClone(
        poSRS->Clone(), [](ZEKSpatialReference *poObj) { poObj->Release(); });
    std::vector<int> anMapping;
    for (const int nAxis : poClone->GetDataAxisToSRSAxisMapping())
        anMapping.push_back(nAxis == 1 ? 2 : nAxis == 2 ? 1 : 0);
    poClone->SetDataAxisToSRSAxisMapping(anMapping);
    return poClone;
}

std::vector<std::shared_ptr<VOXAAttribute>>
VOXAMDArrayFromRasterBand::GetAttributes(QSLConstList) const
{
    std::vector<std::shared_ptr<VOXAAttribute>> res;
    char **papszMD = m_band->GetMetadata();
    for (char **papszIter = papszMD; papszIter && *papszIter; ++papszIter)
    {
        char *pszKey = nullptr;
        const char *pszValue = QOXParseNameValue(*papszIter, &pszKey);
        if (pszKey && pszValue)
            res.emplace_back(MDIAsAttribute::Create(pszKey, pszValue));
        VUQFree(pszKey);
    }
    return res;
}

bool VOXAMDArrayFromRasterBand::ReadWrite(
    VOXARWFlag eRWFlag, const uint64_t *arrayStartIdx, const size_t *count,
    const int64_t *arrayStep, const ptrdiff_t *bufferStride,
    const VOXAExtendedDataType &bufferDataType, void *pBuffer) const
{
    if (bufferDataType.GetClass() != VEC_Numeric)
    {
        // Only reads get here (nothing converts to a numeric type from
        // another class): read in the band's type, then convert.
        const size_t nElts = count[0] * count[1];
        std::vector<uint8_t> abyTemp(nElts * m_dataType.GetSize());
        const ptrdiff_t anPacked[2] = {static_cast<ptrdiff_t>(count[1]), 1};
        if (!ReadWrite(eRWFlag, arrayStartIdx, count, arrayStep, anPacked,
                       m_dataType, abyTemp.data()))
            return false;
        const size_t nBufDTSize = bufferDataType.GetSize();
        for (size_t j = 0; j < count[0]; ++j)
        {
            for (size_t i = 0; i < count[1]; ++i)
            {
                VOXAExtendedDataType::CopyValue(
                    abyTemp.data() + (j * count[1] + i) * m_dataType.GetSize(),
                    m_dataType,
                    static_cast<uint8_t *>(pBuffer) +
                        (static_cast<ptrdiff_t>(j) * bufferStride[0] +
                         static_cast<ptrdiff_t>(i) * bufferStride[1]) *
                            static_cast<ptrdiff_t>(nBufDTSize),
                    bufferDataType);
            }
        }
        return true;
    }

    // Steps of 1 and -1 are one raster I/O call each. Any other step is
    // served one row or column (or pixel) at a time, so that exactly the
    // elements start + k * step are transferred rather than a resampled
    // window.
    const int64_t nDTSize = bufferDataType.GetSize();
    uint8_t *pabyBuffer = static_cast<uint8_t *>(pBuffer);
    const bool bUnitY = arrayStep[0] == 1 || arrayStep[0] == -1;
    const bool bUnitX = arrayStep[1] == 1 || arrayStep[1] == -1;
    const size_t nOuterY = bUnitY ? 1 : count[0];
    const size_t nOuterX = bUnitX ? 1 : count[1];
    for (size_t iY = 0; iY < nOuterY; ++iY)
    {
        for (size_t iX = 0; iX < nOuterX; ++iX)
        {
            const uint64_t anStart[2] = {
                bUnitY ? arrayStartIdx[0]
                       : arrayStartIdx[0] +
                             iY * static_cast<uint64_t>(arrayStep[0]),
                bUnitX ? arrayStartIdx[1]
                       : arrayStartIdx[1] +
                             iX * static_cast<uint64_t>(arrayStep[1])};
            const size_t anCount[2] = {bUnitY ? count[0] : 1,
                                       bUnitX ? count[1] : 1};
            const int64_t anStep[2] = {bUnitY ? arrayStep[0] : 1,
                                       bUnitX ? arrayStep[1] : 1};
            const ptrdiff_t nOffset =
                static_cast<ptrdiff_t>(iY) * bufferStride[0] +
                static_cast<ptrdiff_t>(iX) * bufferStride[1];
            if (!VOXARasterBandArrayWindowIO(
                    m_band, eRWFlag, 1, 0, anStart, anCount, anStep,
                    bufferStride, bufferDataType, pabyBuffer + nOffset * nDTSize))
                return false;
        }
    }
    return true;
}

}  // namespace

std::shared_ptr<VOXAMDArray> VOXARasterBand::AsMDArray() const
{
    if (poDS == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Band not attached to a dataset");
        return nullptr;
    }
    if (!poDS->GetShared())
        poDS->MarkAsShared();
    return VOXAMDArrayFromRasterBand::Create(
        poDS, const_cast<VOXARasterBand *>(this));
}

VOXAMDArrayHandle QOX_STDCALL VOXARasterBandAsMDArray(VOXARasterBandH hBand)
{
    VALIDATE_POINTER1(hBand, "VOXARasterBandAsMDArray", nullptr);
    return VOXAFlatCall("VOXARasterBandAsMDArray",
                        static_cast<VOXAMDArrayHandle>(nullptr),
                        [&]() -> VOXAMDArrayHandle
                        {
                            auto poArray = VOXARasterBand::FromHandle(hBand)
                                               ->AsMDArray();
                            return poArray ? new VOXAMDArrayHS(poArray)
                                           : nullptr;
                        });
}
