/*
 * voxamultidim_resampled.cpp: resampled views of arrays. The last two
 * dimensions of an array are put on a new horizontal grid, possibly in
 * another spatial reference, by the warper: the current two-dimensional
 * slice is shown as a one-band classic dataset, the warp utility makes a
 * virtual warped dataset over it, and each requested slice is read from
 * that. Georeferencing comes from the indexing variables or, when the
 * array has longitude/latitude coordinate variables, from geolocation
 * arrays copied to in-memory files.
 */
#include "voxa_multidim.h"
#include "voxa_multidim_p.h"
#include "voxa_pam.h"
#include "voxa_priv.h"
#include "voxa_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

namespace
{

class VOXAMDArrayResampled;

/* ------------------------------------------------------------------------ */
/*      The slice shown as a classic dataset                                */
/* ------------------------------------------------------------------------ */

class VOXAMDArrayResampledDataset final : public VOXAPamDataset
{
    friend class VOXAMDArrayResampledDatasetRasterBand;
    friend class VOXAMDArrayResampled;

    std::shared_ptr<VOXAMDArray> m_poArray;
    size_t m_iXDim;
    size_t m_iYDim;
    double m_adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    bool m_bHasGT = false;
    mutable std::shared_ptr<ZEKSpatialReference> m_poSRS{};

    std::vector<uint64_t> m_anOffset{};
    std::vector<size_t> m_anCount{};
    std::vector<ptrdiff_t> m_anStride{};

    std::string m_osFilenameLong{};
    std::string m_osFilenameLat{};

  public:
    VOXAMDArrayResampledDataset(const std::shared_ptr<VOXAMDArray> &array,
                                size_t iXDim, size_t iYDim);
    ~VOXAMDArrayResampledDataset() override;

    VOXAMDArrayResampledDataset(const VOXAMDArrayResampledDataset &) = delete;
    VOXAMDArrayResampledDataset &
    operator=(const VOXAMDArrayResampledDataset &) = delete;

    QOXErr GetGeoTransform(double *padfGeoTransform) override
    {
        memcpy(padfGeoTransform, m_adfGeoTransform, 6 * sizeof(double));
        return m_bHasGT ? QE_None : QE_Failure;
    }

    const ZEKSpatialReference *GetSpatialRef() const override;

    void SetGeolocationArray(const std::string &osFilenameLong,
                             const std::string &osFilenameLat)
    {
        m_osFilenameLong = osFilenameLong;
        m_osFilenameLat = osFilenameLat;
        QOXStringList aosGeoLoc;
        aosGeoLoc.SetNameValue("LINE_OFFSET", "0");
        aosGeoLoc.SetNameValue("LINE_STEP", "1");
        aosGeoLoc.SetNameValue("PIXEL_OFFSET", "0");
        aosGeoLoc.SetNameValue("PIXEL_STEP", "1");
        aosGeoLoc.SetNameValue(
            "SRS",
            "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\","
            "6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
            "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
            "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
            "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
            "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],"
            "AUTHORITY[\"EPSG\",\"4326\"]]");
        aosGeoLoc.SetNameValue("X_BAND", "1");
        aosGeoLoc.SetNameValue("X_DATASET", m_osFilenameLong.c_str());
        aosGeoLoc.SetNameValue("Y_BAND", "1");
        aosGeoLoc.SetNameValue("Y_DATASET", m_osFilenameLat.c_str());
        aosGeoLoc.SetNameValue("GEOREFERENCING_CONVENTION", "PIXEL_CENTER");
        SetMetadata(aosGeoLoc.List(), "GEOLOCATION");
    }
};

class VOXAMDArrayResampledDatasetRasterBand final : public VOXARasterBand
{
  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpaceBuf,
                     int64_t nLineSpaceBuf,
                     VOXARasterIOExtraArg *psExtraArg) override;

  public:
    explicit VOXAMDArrayResampledDatasetRasterBand(
        VOXAMDArrayResampledDataset *poDSIn);

    double GetNoDataValue(int *pbHasNoData) override;
};

VOXAMDArrayResampledDataset::VOXAMDArrayResampledDataset(
    const std::shared_ptr<VOXAMDArray> &array, size_t iXDim, size_t iYDim)
    : m_poArray(array), m_iXDim(iXDim), m_iYDim(iYDim),
      m_anOffset(m_poArray->GetDimensionCount(), 0),
      m_anCount(m_poArray->GetDimensionCount(), 1),
      m_anStride(m_poArray->GetDimensionCount(), 0)
{
    const auto &dims = m_poArray->GetDimensions();
    nRasterYSize = static_cast<int>(
        std::min(static_cast<uint64_t>(INT_MAX), dims[iYDim]->GetSize()));
    nRasterXSize = static_cast<int>(
        std::min(static_cast<uint64_t>(INT_MAX), dims[iXDim]->GetSize()));
    m_bHasGT = m_poArray->GuessGeoTransform(m_iXDim, m_iYDim, false,
                                            m_adfGeoTransform);
    SetBand(1, new VOXAMDArrayResampledDatasetRasterBand(this));
}

VOXAMDArrayResampledDataset::~VOXAMDArrayResampledDataset()
{
    if (!m_osFilenameLong.empty())
        VUQUnlink(m_osFilenameLong.c_str());
    if (!m_osFilenameLat.empty())
        VUQUnlink(m_osFilenameLat.c_str());
}

const ZEKSpatialReference *VOXAMDArrayResampledDataset::GetSpatialRef() const
{
    m_poSRS = m_poArray->GetSpatialRef();
    if (!m_poSRS)
        return nullptr;
    m_poSRS.reset(m_poSRS->Clone());
    auto axisMapping = m_poSRS->GetDataAxisToSRSAxisMapping();
    for (auto &m : axisMapping)
    {
        if (m == static_cast<int>(m_iXDim) + 1)
            m = 1;
        else if (m == static_cast<int>(m_iYDim) + 1)
            m = 2;
        else
            m = 0;
    }
    m_poSRS->SetDataAxisToSRSAxisMapping(axisMapping);
    return m_poSRS.get();
}

VOXAMDArrayResampledDatasetRasterBand::VOXAMDArrayResampledDatasetRasterBand(
    VOXAMDArrayResampledDataset *poDSIn)
{
    const auto &poArray(poDSIn->m_poArray);
    const auto blockSize(poArray->GetBlockSize());
    nBlockYSize = (blockSize[poDSIn->m_iYDim])
                      ? static_cast<int>(std::min(
                            static_cast<uint64_t>(INT_MAX),
                            blockSize[poDSIn->m_iYDim]))
                      : 1;
    nBlockXSize = blockSize[poDSIn->m_iXDim]
                      ? static_cast<int>(std::min(
                            static_cast<uint64_t>(INT_MAX),
                            blockSize[poDSIn->m_iXDim]))
                      : poDSIn->GetRasterXSize();
    eDataType = poArray->GetDataType().GetNumericDataType();
    eAccess = poDSIn->eAccess;
    poDS = poDSIn;
    nBand = 1;
    nRasterXSize = poDSIn->GetRasterXSize();
    nRasterYSize = poDSIn->GetRasterYSize();
}

double VOXAMDArrayResampledDatasetRasterBand::GetNoDataValue(int *pbHasNoData)
{
    auto l_poDS(static_cast<VOXAMDArrayResampledDataset *>(poDS));
    const auto &poArray(l_poDS->m_poArray);
    const void *pRawNoData = poArray->GetRawNoDataValue();
    const auto &dt = poArray->GetDataType();
    if (pRawNoData != nullptr && dt.GetClass() == VEC_Numeric)
    {
        double dfNoData = 0;
        VOXACopyWords(pRawNoData, dt.GetNumericDataType(), 0, &dfNoData,
                      VDT_Float64, 0, 1);
        if (pbHasNoData)
            *pbHasNoData = TRUE;
        return dfNoData;
    }
    if (pbHasNoData)
        *pbHasNoData = FALSE;
    return 0;
}

QOXErr VOXAMDArrayResampledDatasetRasterBand::IReadBlock(int nBlockXOff,
                                                         int nBlockYOff,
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

QOXErr VOXAMDArrayResampledDatasetRasterBand::IRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int64_t nPixelSpaceBuf, int64_t nLineSpaceBuf,
    VOXARasterIOExtraArg *psExtraArg)
{
    auto l_poDS(static_cast<VOXAMDArrayResampledDataset *>(poDS));
    const int nBufferDTSize = VOXAGetDataTypeSizeBytes(eBufType);
    if (eRWFlag == VF_Read && nXSize == nBufXSize && nYSize == nBufYSize &&
        nBufferDTSize > 0 && (nPixelSpaceBuf % nBufferDTSize) == 0 &&
        (nLineSpaceBuf % nBufferDTSize) == 0)
    {
        l_poDS->m_anOffset[l_poDS->m_iXDim] = static_cast<uint64_t>(nXOff);
        l_poDS->m_anCount[l_poDS->m_iXDim] = static_cast<size_t>(nXSize);
        l_poDS->m_anStride[l_poDS->m_iXDim] =
            static_cast<ptrdiff_t>(nPixelSpaceBuf / nBufferDTSize);

        l_poDS->m_anOffset[l_poDS->m_iYDim] = static_cast<uint64_t>(nYOff);
        l_poDS->m_anCount[l_poDS->m_iYDim] = static_cast<size_t>(nYSize);
        l_poDS->m_anStride[l_poDS->m_iYDim] =
            static_cast<ptrdiff_t>(nLineSpaceBuf / nBufferDTSize);

        return l_poDS->m_poArray->Read(
                   l_poDS->m_anOffset.data(), l_poDS->m_anCount.data(),
                   nullptr, l_poDS->m_anStride.data(),
                   VOXAExtendedDataType::Create(eBufType), pData)
                   ? QE_None
                   : QE_Failure;
    }
    return VOXARasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                     pData, nBufXSize, nBufYSize, eBufType,
                                     nPixelSpaceBuf, nLineSpaceBuf,
                                     psExtraArg);
}

/* ------------------------------------------------------------------------ */
/*      The resampled view                                                  */
/* ------------------------------------------------------------------------ */

class VOXAMDArrayResampled final : public VOXAPamMDArray
{
    std::shared_ptr<VOXAMDArray> m_poParent{};
    std::vector<std::shared_ptr<VOXADimension>> m_apoDims;
    std::vector<uint64_t> m_anBlockSize;
    VOXAExtendedDataType m_dt;
    std::shared_ptr<ZEKSpatialReference> m_poSRS{};
    std::shared_ptr<VOXAMDArray> m_poVarX{};
    std::shared_ptr<VOXAMDArray> m_poVarY{};
    std::unique_ptr<VOXAMDArrayResampledDataset> m_poParentDS{};
    std::unique_ptr<VOXADataset> m_poReprojectedDS{};

  protected:
    bool IRead(const uint64_t *arrayStartIdx, const size_t *count,
               const int64_t *arrayStep, const ptrdiff_t *bufferStride,
               const VOXAExtendedDataType &bufferDataType,
               void *pDstBuffer) const override;

  public:
    VOXAMDArrayResampled(
        const std::shared_ptr<VOXAMDArray> &poParent,
        const std::vector<std::shared_ptr<VOXADimension>> &apoDims,
        const std::vector<uint64_t> &anBlockSize)
        : VOXAAbstractMDArray(std::string(),
                              "Resampled view of " + poParent->GetFullName()),
          VOXAPamMDArray(
              std::string(), "Resampled view of " + poParent->GetFullName(),
              std::dynamic_pointer_cast<VOXAPamMDArray>(poParent)
                  ? std::dynamic_pointer_cast<VOXAPamMDArray>(poParent)
                        ->GetPAM()
                  : std::shared_ptr<VOXAPamMultiDim>()),
          m_poParent(poParent), m_apoDims(apoDims),
          m_anBlockSize(anBlockSize), m_dt(poParent->GetDataType())
    {
    }

    ~VOXAMDArrayResampled() override
    {
        /* The warped dataset refers to the classic one: it goes first. */
        m_poReprojectedDS.reset();
        m_poParentDS.reset();
    }

    VOXAMDArrayResampled(const VOXAMDArrayResampled &) = delete;
    VOXAMDArrayResampled &operator=(const VOXAMDArrayResampled &) = delete;

    static std::shared_ptr<VOXAMDArray>
    Create(const std::shared_ptr<VOXAMDArray> &poParent,
           const std::vector<std::shared_ptr<VOXADimension>> &apoNewDims,
           VOXARIOResampleAlg resampleAlg,
           const ZEKSpatialReference *poTargetSRS);

    bool IsWritable() const override
    {
        return false;
    }
    const std::string &GetFilename() const override
    {
        return m_poParent->GetFilename();
    }
    const std::vector<std::shared_ptr<VOXADimension>> &
    GetDimensions() const override
    {
        return m_apoDims;
    }
    const VOXAExtendedDataType &GetDataType() const override
    {
        return m_dt;
    }
    std::shared_ptr<ZEKSpatialReference> GetSpatialRef() const override
    {
        return m_poSRS;
    }
    std::vector<uint64_t> GetBlockSize() const override
    {
        return m_anBlockSize;
    }
    std::shared_ptr<VOXAAttribute>
    GetAttribute(const std::string &osName) const override
    {
        return m_poParent->GetAttribute(osName);
    }
    std::vector<std::shared_ptr<VOXAAttribute>>
    GetAttributes(QSLConstList papszOptions = nullptr) const override
    {
        return m_poParent->GetAttributes(papszOptions);
    }
    const std::string &GetUnit() const override
    {
        return m_poParent->GetUnit();
    }
    const void *GetRawNoDataValue() const override
    {
        return m_poParent->GetRawNoDataValue();
    }
    double GetOffset(bool *pbHasOffset,
                     VOXADataType *peStorageType) const override
    {
        return m_poParent->GetOffset(pbHasOffset, peStorageType);
    }
    double GetScale(bool *pbHasScale,
                    VOXADataType *peStorageType) const override
    {
        return m_poParent->GetScale(pbHasScale, peStorageType);
    }
};

const char *ResampleAlgName(VOXARIOResampleAlg resampleAlg, bool &bOK)
{
    bOK = true;
    switch (static_cast<int>(resampleAlg))
    {
        case VRIO_NearestNeighbour:
            return "nearest";
        case VRIO_Bilinear:
            return "bilinear";
        case VRIO_Cubic:
            return "cubic";
        case VRIO_CubicSpline:
            return "cubicspline";
        case VRIO_Lanczos:
            return "lanczos";
        case VRIO_Average:
            return "average";
        case VRIO_Mode:
            return "mode";
        case VRIO_Gauss:
        case 8:
        case 13:
            bOK = false;
            return nullptr;
        case VRIO_RMS:
            return "rms";
        default:
            return "nearest";
    }
}

/* Tests a new horizontal dimension; bHasSpacing tells whether it is
 * indexed by a regularly spaced variable, whose start and increment are
 * returned. */
bool CheckNewHorizontalDim(const std::shared_ptr<VOXADimension> &poNewDim,
                           const char *pszAxis,
                           std::shared_ptr<VOXAMDArray> &poVar,
                           bool &bHasSpacing, double &dfStart,
                           double &dfIncrement)
{
    bHasSpacing = false;
    if (!poNewDim)
        return true;
    if (poNewDim->GetSize() > INT_MAX)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Too big size for %s dimension",
                 pszAxis);
        return false;
    }
    poVar = poNewDim->GetIndexingVariable();
    if (poVar)
    {
        if (poVar->GetDimensionCount() != 1 ||
            poVar->GetDimensions()[0]->GetSize() != poNewDim->GetSize() ||
            !poVar->IsRegularlySpaced(dfStart, dfIncrement))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "New %s dimension should be indexed by a regularly "
                     "spaced variable",
                     pszAxis);
            return false;
        }
        bHasSpacing = true;
    }
    return true;
}

/* Geolocation arrays from longitude/latitude coordinate variables; false
 * only when they are recognised but cannot be written. */
bool SetupGeolocation(const std::shared_ptr<VOXAMDArray> &poParent,
                      VOXAMDArrayResampledDataset *poParentDS, bool &bUseGeoloc)
{
    bUseGeoloc = false;
    const auto apoCoordVars = poParent->GetCoordinateVariables();
    if (apoCoordVars.size() < 2)
        return true;
    std::shared_ptr<VOXAMDArray> poLongVar, poLatVar;
    for (const auto &poVar : apoCoordVars)
    {
        const std::string &osName = poVar->GetName();
        std::string osStandardName;
        const auto poAttr = poVar->GetAttribute("standard_name");
        if (poAttr && poAttr->GetDataType().GetClass() == VEC_String &&
            poAttr->GetDimensionCount() == 0)
        {
            const char *pszVal = poAttr->ReadAsString();
            if (pszVal)
                osStandardName = pszVal;
        }
        if (osName == "lon")
            poLongVar = poVar;
        else if (osName == "longitude" || osStandardName == "longitude")
            poLongVar = poVar;
        else if (osName == "lat")
            poLatVar = poVar;
        else if (osName == "latitude" || osStandardName == "latitude")
            poLatVar = poVar;
    }
    if (!poLongVar || !poLatVar)
    {
        QOXDebug("VOXA",
                 "Coordinate variables available for %s, but "
                 "longitude and/or latitude variables were not identified",
                 poParent->GetName().c_str());
        return true;
    }

    const auto &dims = poParent->GetDimensions();
    const size_t n = dims.size();
    const uint64_t nX = dims[n - 1]->GetSize();
    const uint64_t nY = dims[n - 2]->GetSize();
    const auto &longDims = poLongVar->GetDimensions();
    const auto &latDims = poLatVar->GetDimensions();
    const size_t L = longDims.size();
    const size_t T = latDims.size();
    bool bCompatible = false;
    if (L == 1)
    {
        bCompatible = longDims[0]->GetSize() == nX && T == 1 &&
                      latDims[0]->GetSize() == nY;
    }
    else if (L == 2 || (L == 3 && longDims[0]->GetSize() == 1))
    {
        bCompatible = longDims[L - 2]->GetSize() == nY &&
                      longDims[L - 1]->GetSize() == nX &&
                      (T == 2 || (T == 3 && latDims[0]->GetSize() == 1)) &&
                      latDims[T - 2]->GetSize() == nY &&
                      latDims[T - 1]->GetSize() == nX;
    }
    if (!bCompatible)
    {
        QOXDebug("VOXA",
                 "Longitude and latitude coordinate variables found, "
                 "but their characteristics are not compatible of using "
                 "them as geolocation arrays");
        return true;
    }

    QOXDebug("VOXA", "Setting geolocation array from variables %s and %s",
             poLongVar->GetName().c_str(), poLatVar->GetName().c_str());
    /* Named after the view's classic dataset rather than the parent array,
     * so that two views of one parent never share (and delete) each
     * other's files. */
    const std::string osFilenameLong =
        QOXSPrintf("/vuqmem/%p/longitude.tif", poParentDS);
    const std::string osFilenameLat =
        QOXSPrintf("/vuqmem/%p/latitude.tif", poParentDS);

    auto CopyVar = [](const std::shared_ptr<VOXAMDArray> &poVar, size_t nDims,
                      const std::string &osFilename)
    {
        std::unique_ptr<VOXADataset> poTmpDS(poVar->AsClassicDataset(
            nDims - 1, nDims == 1 ? 0 : nDims - 2));
        if (!poTmpDS)
            return false;
        VOXATranslateOptions *psOptions =
            VOXATranslateOptionsNew(nullptr, nullptr);
        VOXADatasetH hDS =
            VOXATranslate(osFilename.c_str(), VOXADataset::ToHandle(poTmpDS.get()),
                          psOptions, nullptr);
        VOXATranslateOptionsFree(psOptions);
        const bool bOK = hDS != nullptr;
        VOXAClose(hDS);
        return bOK;
    };
    const bool bLongOK = CopyVar(poLongVar, L, osFilenameLong);
    const bool bLatOK = CopyVar(poLatVar, T, osFilenameLat);
    if (!bLongOK || !bLatOK)
    {
        VUQUnlink(osFilenameLong.c_str());
        VUQUnlink(osFilenameLat.c_str());
        return false;
    }
    poParentDS->SetGeolocationArray(osFilenameLong, osFilenameLat);
    bUseGeoloc = true;
    return true;
}

std::shared_ptr<VOXAMDArray> VOXAMDArrayResampled::Create(
    const std::shared_ptr<VOXAMDArray> &poParent,
    const std::vector<std::shared_ptr<VOXADimension>> &apoNewDimsIn,
    VOXARIOResampleAlg resampleAlg, const ZEKSpatialReference *poTargetSRS)
{
    bool bAlgOK = true;
    const char *pszResampleAlg = ResampleAlgName(resampleAlg, bAlgOK);
    if (!bAlgOK)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported resample method for GetResampled()");
        return nullptr;
    }

    const size_t nDims = poParent->GetDimensionCount();
    if (nDims < 2)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GetResampled() only supports 2 dimensions or more");
        return nullptr;
    }
    const auto &aoParentDims = poParent->GetDimensions();
    if (apoNewDimsIn.size() != nDims)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetResampled(): apoNewDims size should be the same as "
                 "GetDimensionCount()");
        return nullptr;
    }

    std::vector<std::shared_ptr<VOXADimension>> apoNewDims;
    std::vector<uint64_t> anBlockSize;
    const auto &anParentBlockSize = poParent->GetBlockSize();
    for (size_t i = 0; i + 2 < nDims; ++i)
    {
        if (apoNewDimsIn[i] &&
            (apoNewDimsIn[i]->GetSize() != aoParentDims[i]->GetSize() ||
             apoNewDimsIn[i]->GetName() != aoParentDims[i]->GetName()))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "GetResampled(): apoNewDims[%u] should be the same "
                     "as its parent",
                     static_cast<unsigned>(i));
            return nullptr;
        }
        apoNewDims.push_back(aoParentDims[i]);
        anBlockSize.push_back(anParentBlockSize[i]);
    }

    auto poParentDS = std::make_unique<VOXAMDArrayResampledDataset>(
        poParent, nDims - 1, nDims - 2);

    std::shared_ptr<VOXAMDArray> poVarX, poVarY;
    double dfXStart = 0, dfXSpacing = 0, dfYStart = 0, dfYSpacing = 0;
    bool bHasXSpacing = false, bHasYSpacing = false;
    const auto &poNewDimX = apoNewDimsIn[nDims - 1];
    const auto &poNewDimY = apoNewDimsIn[nDims - 2];
    if (!CheckNewHorizontalDim(poNewDimX, "X", poVarX, bHasXSpacing, dfXStart,
                               dfXSpacing) ||
        !CheckNewHorizontalDim(poNewDimY, "Y", poVarY, bHasYSpacing, dfYStart,
                               dfYSpacing))
        return nullptr;
    if (bHasXSpacing != bHasYSpacing)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Either none of new X or Y dimension should have an indexing "
                 "variable, or both should both should have one.");
        return nullptr;
    }

    std::string osDstWKT;
    if (poTargetSRS)
    {
        char *pszDstWKT = nullptr;
        if (poTargetSRS->exportToWkt(&pszDstWKT) != ZEKERR_NONE)
        {
            VUQFree(pszDstWKT);
            return nullptr;
        }
        osDstWKT = pszDstWKT;
        VUQFree(pszDstWKT);
    }

    bool bUseGeoloc = false;
    if (!SetupGeolocation(poParent, poParentDS.get(), bUseGeoloc))
        return nullptr;

    QOXStringList aosArgv;
    aosArgv.AddString("-of");
    aosArgv.AddString("VRT");
    aosArgv.AddString("-r");
    aosArgv.AddString(pszResampleAlg);
    if (!osDstWKT.empty())
    {
        aosArgv.AddString("-t_srs");
        aosArgv.AddString(osDstWKT.c_str());
    }
    if (bUseGeoloc)
        aosArgv.AddString("-geoloc");
    if (bHasXSpacing && bHasYSpacing)
    {
        const double dfXMin = dfXStart - dfXSpacing / 2;
        const double dfXMax =
            dfXMin + dfXSpacing * static_cast<double>(poNewDimX->GetSize());
        const double dfYMax = dfYStart - dfYSpacing / 2;
        const double dfYMin =
            dfYMax + dfYSpacing * static_cast<double>(poNewDimY->GetSize());
        aosArgv.AddString("-te");
        aosArgv.AddString(QOXSPrintf("%.18g", dfXMin));
        aosArgv.AddString(QOXSPrintf("%.18g", dfYMin));
        aosArgv.AddString(QOXSPrintf("%.18g", dfXMax));
        aosArgv.AddString(QOXSPrintf("%.18g", dfYMax));
    }
    if (poNewDimX)
    {
        aosArgv.AddString("-ts");
        aosArgv.AddString(
            QOXSPrintf("%d", static_cast<int>(poNewDimX->GetSize())));
        aosArgv.AddString(
            poNewDimY ? QOXSPrintf("%d", static_cast<int>(poNewDimY->GetSize()))
                      : "0");
    }
    else if (poNewDimY)
    {
        aosArgv.AddString("-ts");
        aosArgv.AddString("0");
        aosArgv.AddString(
            QOXSPrintf("%d", static_cast<int>(poNewDimY->GetSize())));
    }
    VOXAWarpAppOptions *psOptions =
        VOXAWarpAppOptionsNew(aosArgv.List(), nullptr);
    if (psOptions == nullptr)
        return nullptr;
    VOXADatasetH hSrcDS = VOXADataset::ToHandle(poParentDS.get());
    std::unique_ptr<VOXADataset> poReprojectedDS(VOXADataset::FromHandle(
        VOXAWarp("", nullptr, 1, &hSrcDS, psOptions, nullptr)));
    VOXAWarpAppOptionsFree(psOptions);
    if (!poReprojectedDS)
        return nullptr;

    int nBlockXSize = 0, nBlockYSize = 0;
    poReprojectedDS->GetRasterBand(1)->GetBlockSize(&nBlockXSize, &nBlockYSize);
    anBlockSize.push_back(static_cast<uint64_t>(nBlockYSize));
    anBlockSize.push_back(static_cast<uint64_t>(nBlockXSize));

    double adfGeoTransform[6] = {0, 0, 0, 0, 0, 0};
    poReprojectedDS->GetGeoTransform(adfGeoTransform);

    auto poDimY = std::make_shared<VOXADimensionWeakIndexingVar>(
        std::string(), "dimY", "HORIZONTAL_Y", "NORTH",
        static_cast<uint64_t>(poReprojectedDS->GetRasterYSize()));
    auto varY = VOXAMDArrayRegularlySpaced::Create(
        std::string(), poDimY->GetName(), poDimY,
        adfGeoTransform[3] + adfGeoTransform[5] / 2, adfGeoTransform[5], 0);
    poDimY->SetIndexingVariable(varY);

    auto poDimX = std::make_shared<VOXADimensionWeakIndexingVar>(
        std::string(), "dimX", "HORIZONTAL_X", "EAST",
        static_cast<uint64_t>(poReprojectedDS->GetRasterXSize()));
    auto varX = VOXAMDArrayRegularlySpaced::Create(
        std::string(), poDimX->GetName(), poDimX,
        adfGeoTransform[0] + adfGeoTransform[1] / 2, adfGeoTransform[1], 0);
    poDimX->SetIndexingVariable(varX);

    apoNewDims.push_back(poDimY);
    apoNewDims.push_back(poDimX);

    auto newAr = std::make_shared<VOXAMDArrayResampled>(poParent, apoNewDims,
                                                        anBlockSize);
    newAr->SetSelf(newAr);
    if (poTargetSRS)
        newAr->m_poSRS.reset(poTargetSRS->Clone());
    else
        newAr->m_poSRS = poParent->GetSpatialRef();
    newAr->m_poVarX = varX;
    newAr->m_poVarY = varY;
    newAr->m_poReprojectedDS = std::move(poReprojectedDS);
    newAr->m_poParentDS = std::move(poParentDS);
    return newAr;
}

bool VOXAMDArrayResampled::IRead(const uint64_t *arrayStartIdx,
                                 const size_t *count, const int64_t *arrayStep,
                                 const ptrdiff_t *bufferStride,
                                 const VOXAExtendedDataType &bufferDataType,
                                 void *pDstBuffer) const
{
    if (bufferDataType.GetClass() != VEC_Numeric)
        return false;

    const size_t nDims = GetDimensionCount();
    const size_t iDimY = nDims - 2;
    const size_t iDimX = nDims - 1;
    const ptrdiff_t nBufferDTSize =
        static_cast<ptrdiff_t>(bufferDataType.GetSize());
    bool bSliceChanged = false;
    auto &anOffset = m_poParentDS->m_anOffset;
    VOXARasterBand *poBand = m_poReprojectedDS->GetRasterBand(1);

    /* Depth first over the leading dimensions; the slice shown by the
     * classic dataset follows its offsets. */
    std::function<bool(size_t, uint8_t *)> Walk =
        [&](size_t iDim, uint8_t *pabyDst) -> bool
    {
        if (iDim == iDimY)
        {
            if (bSliceChanged)
            {
                bSliceChanged = false;
                m_poParentDS->FlushCache(false);
                m_poReprojectedDS->FlushCache(false);
            }
            return VOXARasterBandArrayWindowIO(
                poBand, VF_Read, iDimX, iDimY, arrayStartIdx, count,
                arrayStep, bufferStride, bufferDataType, pabyDst);
        }
        if (anOffset[iDim] != arrayStartIdx[iDim])
            bSliceChanged = true;
        anOffset[iDim] = arrayStartIdx[iDim];
        for (size_t i = 0; i < count[iDim]; ++i)
        {
            if (i > 0)
            {
                bSliceChanged = true;
                anOffset[iDim] += arrayStep[iDim];
                pabyDst += bufferStride[iDim] * nBufferDTSize;
            }
            if (!Walk(iDim + 1, pabyDst))
                return false;
        }
        return true;
    };
    return Walk(0, static_cast<uint8_t *>(pDstBuffer));
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      VOXAMDArray::GetResampled                                           */
/* ------------------------------------------------------------------------ */

std::shared_ptr<VOXAMDArray> VOXAMDArray::GetResampled(
    const std::vector<std::shared_ptr<VOXADimension>> &apoNewDims,
    VOXARIOResampleAlg resampleAlg, const ZEKSpatialReference *poTargetSRS,
    QSLConstList /* papszOptions: none is read */) const
{
    auto self = std::dynamic_pointer_cast<VOXAMDArray>(m_pSelf.lock());
    if (!self)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Driver implementation issue: m_pSelf not set !");
        return nullptr;
    }
    if (GetDataType().GetClass() != VEC_Numeric)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GetResampled() only supports numeric data type");
        return nullptr;
    }
    return VOXAMDArrayResampled::Create(self, apoNewDims, resampleAlg,
                                        poTargetSRS);
}
