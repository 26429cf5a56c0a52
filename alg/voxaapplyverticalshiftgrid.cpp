// Vertical shift grids: opening geoid / datum-difference grids and applying
// them to an elevation raster. The grid is warped onto the source pixels
// only for the windows that are read, so a continental grid never has to be
// resampled as a whole.

#include "voxa_alg.h"
#include "voxa_priv.h"
#include "voxawarper.h"
#include "voxa_utils.h"
#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace
{

/* The grid warped onto the source's pixel grid, read window by window. */
class VOXAVSGReprojectedGrid
{
  public:
    VOXAVSGReprojectedGrid() = default;
    ~VOXAVSGReprojectedGrid()
    {
        delete m_poOperation;
        if (m_pTransformerArg != nullptr)
            VOXADestroyTransformer(m_pTransformerArg);
    }
    VOXAVSGReprojectedGrid(const VOXAVSGReprojectedGrid &) = delete;
    VOXAVSGReprojectedGrid &operator=(const VOXAVSGReprojectedGrid &) = delete;

    VOXAWarpOperation *m_poOperation = nullptr;
    void *m_pTransformerArg = nullptr;
    VOXADataset *m_poGridDS = nullptr;  // referenced by the owning dataset
};

class VOXAApplyVSGDataset;

class VOXAApplyVSGRasterBand final : public VOXARasterBand
{
    friend class VOXAApplyVSGDataset;

    float *m_pafSrcData = nullptr;
    float *m_pafGridData = nullptr;

  public:
    VOXAApplyVSGRasterBand(VOXADataType eDT, int nBlockSize);
    ~VOXAApplyVSGRasterBand() override;

    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pData) override;
    double GetNoDataValue(int *pbSuccess) override;
};

class VOXAApplyVSGDataset final : public VOXADataset
{
    friend class VOXAApplyVSGRasterBand;

    VOXADataset *m_poSrcDataset = nullptr;
    VOXAVSGReprojectedGrid *m_poReprojectedGrid = nullptr;
    bool m_bInverse = false;
    double m_dfSrcUnitToMeter = 1.0;
    double m_dfDstUnitToMeter = 1.0;

  public:
    VOXAApplyVSGDataset(VOXADataset *poSrcDataset,
                        VOXAVSGReprojectedGrid *poReprojectedGrid,
                        VOXADataType eDT, bool bInverse,
                        double dfSrcUnitToMeter, double dfDstUnitToMeter,
                        int nBlockSize);
    ~VOXAApplyVSGDataset() override;

    int CloseDependentDatasets() override;
    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr GetGeoTransform(double *padfGeoTransform) override;

    bool IsInitOK() const;
};

VOXAApplyVSGDataset::VOXAApplyVSGDataset(
    VOXADataset *poSrcDataset, VOXAVSGReprojectedGrid *poReprojectedGrid,
    VOXADataType eDT, bool bInverse, double dfSrcUnitToMeter,
    double dfDstUnitToMeter, int nBlockSize)
    : m_poSrcDataset(poSrcDataset), m_poReprojectedGrid(poReprojectedGrid),
      m_bInverse(bInverse), m_dfSrcUnitToMeter(dfSrcUnitToMeter),
      m_dfDstUnitToMeter(dfDstUnitToMeter)
{
    m_poSrcDataset->Reference();
    m_poReprojectedGrid->m_poGridDS->Reference();
    nRasterXSize = poSrcDataset->GetRasterXSize();
    nRasterYSize = poSrcDataset->GetRasterYSize();
    SetBand(1, new VOXAApplyVSGRasterBand(eDT, nBlockSize));
}

VOXAApplyVSGDataset::~VOXAApplyVSGDataset()
{
    VOXAApplyVSGDataset::CloseDependentDatasets();
}

int VOXAApplyVSGDataset::CloseDependentDatasets()
{
    bool bRet = false;
    if (m_poSrcDataset != nullptr)
    {
        if (m_poSrcDataset->ReleaseRef())
            bRet = true;
        m_poSrcDataset = nullptr;
    }
    if (m_poReprojectedGrid != nullptr)
    {
        VOXADataset *poGridDS = m_poReprojectedGrid->m_poGridDS;
        // The warp operation reads the grid: it goes before the grid does.
        delete m_poReprojectedGrid;
        m_poReprojectedGrid = nullptr;
        if (poGridDS->ReleaseRef())
            bRet = true;
    }
    return bRet;
}

const ZEKSpatialReference *VOXAApplyVSGDataset::GetSpatialRef() const
{
    return m_poSrcDataset->GetSpatialRef();
}

QOXErr VOXAApplyVSGDataset::GetGeoTransform(double *padfGeoTransform)
{
    return m_poSrcDataset->GetGeoTransform(padfGeoTransform);
}

bool VOXAApplyVSGDataset::IsInitOK() const
{
    auto poBand =
        static_cast<VOXAApplyVSGRasterBand *>(papoBands ? papoBands[0] : nullptr);
    return poBand != nullptr && poBand->m_pafSrcData != nullptr &&
           poBand->m_pafGridData != nullptr;
}

VOXAApplyVSGRasterBand::VOXAApplyVSGRasterBand(VOXADataType eDT,
                                               int nBlockSize)
{
    eDataType = eDT;
    nBlockXSize = nBlockSize;
    nBlockYSize = nBlockSize;
    m_pafSrcData = static_cast<float *>(
        VUQMalloc3Verbose(nBlockSize, nBlockSize, sizeof(float), __FILE__,
                          __LINE__));
    m_pafGridData = static_cast<float *>(
        VUQMalloc3Verbose(nBlockSize, nBlockSize, sizeof(float), __FILE__,
                          __LINE__));
}

VOXAApplyVSGRasterBand::~VOXAApplyVSGRasterBand()
{
    VUQFree(m_pafSrcData);
    VUQFree(m_pafGridData);
}

double VOXAApplyVSGRasterBand::GetNoDataValue(int *pbSuccess)
{
    auto poGDS = static_cast<VOXAApplyVSGDataset *>(poDS);
    return poGDS->m_poSrcDataset->GetRasterBand(1)->GetNoDataValue(pbSuccess);
}

QOXErr VOXAApplyVSGRasterBand::IReadBlock(int nBlockXOff, int nBlockYOff,
                                          void *pData)
{
    auto poGDS = static_cast<VOXAApplyVSGDataset *>(poDS);

    const int nXOff = nBlockXOff * nBlockXSize;
    const int nReqXSize = (nXOff > nRasterXSize - nBlockXSize)
                              ? nRasterXSize - nXOff
                              : nBlockXSize;
    const int nYOff = nBlockYOff * nBlockYSize;
    const int nReqYSize = (nYOff > nRasterYSize - nBlockYSize)
                              ? nRasterYSize - nYOff
                              : nBlockYSize;

    const int64_t nLineSpace =
        static_cast<int64_t>(nBlockXSize) * sizeof(float);
    QOXErr eErr = poGDS->m_poSrcDataset->GetRasterBand(1)->RasterIO(
        VF_Read, nXOff, nYOff, nReqXSize, nReqYSize, m_pafSrcData, nReqXSize,
        nReqYSize, VDT_Float32, sizeof(float), nLineSpace, nullptr);
    if (eErr == QE_None)
    {
        // The warp writes a packed window initialised to its nodata value:
        // spread it to the block stride.
        VOXAWarpOperation *poOperation =
            poGDS->m_poReprojectedGrid->m_poOperation;
        // An operation whose initialisation failed has no options.
        if (poOperation->GetOptions() == nullptr)
            return QE_Failure;
        void *pPacked = poOperation->CreateDestinationBuffer(nReqXSize,
                                                             nReqYSize);
        if (pPacked == nullptr)
            return QE_Failure;
        eErr = poOperation->WarpRegionToBuffer(nXOff, nYOff, nReqXSize,
                                               nReqYSize, pPacked,
                                               VDT_Float32);
        if (eErr == QE_None)
        {
            const float *pafPacked = static_cast<const float *>(pPacked);
            for (int iY = 0; iY < nReqYSize; iY++)
                memcpy(m_pafGridData + static_cast<size_t>(iY) * nBlockXSize,
                       pafPacked + static_cast<size_t>(iY) * nReqXSize,
                       static_cast<size_t>(nReqXSize) * sizeof(float));
        }
        VOXAWarpOperation::DestroyDestinationBuffer(pPacked);
    }
    if (eErr != QE_None)
        return eErr;

    int bHasNoData = FALSE;
    const float fNoDataValue = static_cast<float>(GetNoDataValue(&bHasNoData));
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDataType);
    for (int iY = 0; iY < nReqYSize; iY++)
    {
        float *pafSrc = m_pafSrcData + static_cast<size_t>(iY) * nBlockXSize;
        const float *pafGrid =
            m_pafGridData + static_cast<size_t>(iY) * nBlockXSize;
        for (int iX = 0; iX < nReqXSize; iX++)
        {
            if (bHasNoData && pafSrc[iX] == fNoDataValue)
                continue;
            if (std::isinf(pafGrid[iX]))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Missing vertical grid value at source (%d,%d)",
                         nXOff + iX, nYOff + iY);
                return QE_Failure;
            }
            const double dfSrc =
                static_cast<double>(pafSrc[iX]) * poGDS->m_dfSrcUnitToMeter;
            const double dfShifted = poGDS->m_bInverse
                                         ? dfSrc - pafGrid[iX]
                                         : dfSrc + pafGrid[iX];
            pafSrc[iX] =
                static_cast<float>(dfShifted / poGDS->m_dfDstUnitToMeter);
        }
        VOXACopyWords(pafSrc, VDT_Float32, sizeof(float),
                      static_cast<unsigned char *>(pData) +
                          static_cast<size_t>(iY) * nBlockXSize * nDTSize,
                      eDataType, nDTSize, nReqXSize);
    }
    return QE_None;
}

/* The file a grid name stands for: paths and names starting with a full
 * stop are taken as they are, bare names are looked up through PROJ. */
std::string ResolveGridName(const char *pszName)
{
    if (!QOXIsFilenameRelative(pszName) || pszName[0] == '.')
        return pszName;
    const PJ_GRID_INFO info = proj_grid_info(pszName);
    return info.filename;
}

}  // namespace

/************************************************************************/
/*                     VOXAOpenVerticalShiftGrid()                      */
/************************************************************************/

VOXADatasetH VOXAOpenVerticalShiftGrid(const char *pszProj4Geoidgrids,
                                       int *pbError)
{
    if (pbError != nullptr)
        *pbError = 0;
    if (pszProj4Geoidgrids == nullptr)
        return nullptr;

    char **papszGrids = QSLTokenizeString2(pszProj4Geoidgrids, ",", 0);
    const int nGridCount = QSLCount(papszGrids);
    const char *const apszOpenOptions[] = {
        "@SHIFT_ORIGIN_IN_MINUS_180_PLUS_180=YES", nullptr};

    if (nGridCount == 1)
    {
        QSLDestroy(papszGrids);
        bool bRequired = true;
        const char *pszName = pszProj4Geoidgrids;
        if (pszName[0] == '@')
        {
            bRequired = false;
            pszName++;
        }
        const std::string osFilename = ResolveGridName(pszName);
        VOXADatasetH hDS = nullptr;
        if (!osFilename.empty())
            hDS = VOXAOpenEx(osFilename.c_str(), 0, nullptr, apszOpenOptions,
                             nullptr);
        if (hDS == nullptr)
        {
            QOXDebug("VOXA", "Cannot find file corresponding to %s",
                     pszName);
            if (bRequired && pbError != nullptr)
                *pbError = 1;
        }
        return hDS;
    }

    std::vector<std::string> aosFilenames;
    for (int i = nGridCount - 1; i >= 0; i--)
    {
        const char *pszName = papszGrids[i];
        bool bRequired = true;
        if (pszName[0] == '@')
        {
            bRequired = false;
            pszName++;
        }
        const std::string osFilename = ResolveGridName(pszName);
        VUQStatBufL sStat;
        if (osFilename.empty() ||
            VUQStatL(osFilename.c_str(), &sStat) != 0)
        {
            QOXDebug("VOXA", "Cannot find file corresponding to %s",
                     pszName);
            if (bRequired)
            {
                QSLDestroy(papszGrids);
                if (pbError != nullptr)
                    *pbError = 1;
                return nullptr;
            }
        }
        else
        {
            aosFilenames.push_back(osFilename);
        }
    }
    QSLDestroy(papszGrids);

    if (aosFilenames.empty())
        return nullptr;

    // Several grids become one in-memory mosaic; the list's last grid comes
    // first, so the earlier ones are drawn over it.
    const char *const apszArgs[] = {
        "-resolution", "highest", "-vrtnodata", "-inf", "-oo",
        "@SHIFT_ORIGIN_IN_MINUS_180_PLUS_180=YES", nullptr};
    VOXABuildVRTOptions *psOptions =
        VOXABuildVRTOptionsNew(const_cast<char **>(apszArgs), nullptr);
    std::vector<const char *> apszNames;
    for (const std::string &osName : aosFilenames)
        apszNames.push_back(osName.c_str());
    VOXADatasetH hMosaic =
        psOptions == nullptr
            ? nullptr
            : VOXABuildVRT("", static_cast<int>(apszNames.size()), nullptr,
                           apszNames.data(), psOptions, nullptr);
    VOXABuildVRTOptionsFree(psOptions);
    if (pbError != nullptr)
        *pbError = hMosaic == nullptr ? 1 : 0;
    return hMosaic;
}

/************************************************************************/
/*                    VOXAApplyVerticalShiftGrid()                      */
/************************************************************************/

VOXADatasetH VOXAApplyVerticalShiftGrid(VOXADatasetH hSrcDataset,
                                        VOXADatasetH hGridDataset, int bInverse,
                                        double dfSrcUnitToMeter,
                                        double dfDstUnitToMeter,
                                        const char *const *papszOptions)
{
    VALIDATE_POINTER1(hSrcDataset, "VOXAApplyVerticalShiftGrid", nullptr);
    VALIDATE_POINTER1(hGridDataset, "VOXAApplyVerticalShiftGrid", nullptr);

    VOXADataset *poSrcDS = VOXADataset::FromHandle(hSrcDataset);
    VOXADataset *poGridDS = VOXADataset::FromHandle(hGridDataset);

    double adfSrcGT[6];
    if (poSrcDS->GetGeoTransform(adfSrcGT) != QE_None)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Source dataset has no geotransform.");
        return nullptr;
    }

    ZEKSpatialReference oSrcSRS;
    const char *pszSrcSRS = QSLFetchNameValue(papszOptions, "SRC_SRS");
    if (pszSrcSRS != nullptr && pszSrcSRS[0] != '\0')
    {
        oSrcSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        oSrcSRS.SetFromUserInput(pszSrcSRS);
    }
    else if (const ZEKSpatialReference *poSRS = poSrcDS->GetSpatialRef())
    {
        oSrcSRS = *poSRS;
    }
    if (oSrcSRS.IsCompound())
        oSrcSRS.StripVertical();
    if (oSrcSRS.IsEmpty())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Source dataset has no projection.");
        return nullptr;
    }
    if (poSrcDS->GetRasterCount() != 1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Only single band source dataset is supported.");
        return nullptr;
    }

    double adfGridGT[6];
    if (poGridDS->GetGeoTransform(adfGridGT) != QE_None)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Grid dataset has no geotransform.");
        return nullptr;
    }
    ZEKSpatialReferenceH hGridSRS = VOXAGetSpatialRef(hGridDataset);
    if (hGridSRS == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Grid dataset has no projection.");
        return nullptr;
    }
    if (poGridDS->GetRasterCount() != 1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Only single band grid dataset is supported.");
        return nullptr;
    }

    VOXADataType eDT = poSrcDS->GetRasterBand(1)->GetRasterDataType();
    const char *pszDataType = QSLFetchNameValue(papszOptions, "DATATYPE");
    if (pszDataType != nullptr)
        eDT = VOXAGetDataTypeByName(pszDataType);
    if (eDT == VDT_Unknown)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Invalid DATATYPE=%s",
                 pszDataType);
        return nullptr;
    }

    const int nSrcXSize = poSrcDS->GetRasterXSize();
    const int nSrcYSize = poSrcDS->GetRasterYSize();

    QOXStringList aosOptions;
    double dfWest = 0.0, dfSouth = 0.0, dfEast = 0.0, dfNorth = 0.0;
    VOXAGeographicExtentOfRaster(&oSrcSRS, adfSrcGT, nSrcXSize, nSrcYSize,
                                 &dfWest, &dfSouth, &dfEast, &dfNorth);
    if (!(dfWest == 0 && dfSouth == 0 && dfEast == 0 && dfNorth == 0))
    {
        aosOptions.SetNameValue(
            "AREA_OF_INTEREST",
            QOXSPrintf("%.16g,%.16g,%.16g,%.16g", dfWest, dfSouth, dfEast,
                       dfNorth));
    }
    void *hTransform = VOXACreateGenImgProjTransformer4(
        hGridSRS, adfGridGT, ZEKSpatialReference::ToHandle(&oSrcSRS),
        adfSrcGT, aosOptions.List());
    if (hTransform == nullptr)
        return nullptr;

    VOXAWarpOptions *psWO = VOXACreateWarpOptions();
    psWO->hSrcDS = hGridDataset;
    psWO->eResampleAlg = VRA_Bilinear;
    const char *pszResampling = QSLFetchNameValue(papszOptions, "RESAMPLING");
    if (pszResampling != nullptr)
    {
        if (EQUAL(pszResampling, "NEAREST"))
            psWO->eResampleAlg = VRA_NearestNeighbour;
        else if (EQUAL(pszResampling, "CUBIC"))
            psWO->eResampleAlg = VRA_Cubic;
    }
    psWO->eWorkingDataType = VDT_Float32;
    int bHasNoData = FALSE;
    const double dfGridNoData =
        poGridDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
    if (bHasNoData)
    {
        psWO->padfSrcNoDataReal =
            static_cast<double *>(VUQMalloc(sizeof(double)));
        psWO->padfSrcNoDataReal[0] = dfGridNoData;
    }
    const bool bErrorOnMissingShift = QOXFetchBool(
        papszOptions, "ERROR_ON_MISSING_VERT_SHIFT", false);
    psWO->padfDstNoDataReal = static_cast<double *>(VUQMalloc(sizeof(double)));
    psWO->padfDstNoDataReal[0] =
        bErrorOnMissingShift ? -std::numeric_limits<double>::infinity() : 0.0;
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "INIT_DEST", "NO_DATA");

    psWO->pfnTransformer = VOXAGenImgProjTransform;
    psWO->pTransformerArg = hTransform;
    const double dfMaxError =
        QOXAtof(QSLFetchNameValueDef(papszOptions, "MAX_ERROR", "0.125"));
    if (dfMaxError > 0.0)
    {
        psWO->pTransformerArg = VOXACreateApproxTransformer(
            psWO->pfnTransformer, psWO->pTransformerArg, dfMaxError);
        psWO->pfnTransformer = VOXAApproxTransform;
        VOXAApproxTransformerOwnsSubtransformer(psWO->pTransformerArg, TRUE);
    }
    psWO->nBandCount = 1;
    psWO->panSrcBands = static_cast<int *>(VUQMalloc(sizeof(int)));
    psWO->panSrcBands[0] = 1;
    psWO->panDstBands = static_cast<int *>(VUQMalloc(sizeof(int)));
    psWO->panDstBands[0] = 1;

    auto poReprojectedGrid = new VOXAVSGReprojectedGrid();
    poReprojectedGrid->m_pTransformerArg = psWO->pTransformerArg;
    poReprojectedGrid->m_poGridDS = poGridDS;
    poReprojectedGrid->m_poOperation = new VOXAWarpOperation();
    // The grid is warped window by window onto the source's pixels; a
    // failed initialisation shows up as a failed block read.
    poReprojectedGrid->m_poOperation->Initialize(psWO);
    VOXADestroyWarpOptions(psWO);

    int nBlockSize = atoi(QSLFetchNameValueDef(papszOptions, "BLOCKSIZE",
                                               "256"));
    if (nBlockSize <= 0)
        nBlockSize = 256;

    auto poOutDS = new VOXAApplyVSGDataset(
        poSrcDS, poReprojectedGrid, eDT, bInverse != 0, dfSrcUnitToMeter,
        dfDstUnitToMeter, nBlockSize);
    if (!poOutDS->IsInitOK())
    {
        delete poOutDS;
        return nullptr;
    }
    poOutDS->SetDescription(poSrcDS->GetDescription());
    return VOXADataset::ToHandle(poOutDS);
}
