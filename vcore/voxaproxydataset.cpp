/*
 * voxaproxydataset.cpp: the forwarding bases. Each forwarded call obtains
 * the underlying object, calls the same operation on it, gives it back and
 * returns its answer; without an underlying object it returns the neutral
 * answer (failure, null, 0) and says nothing, leaving the reason to the
 * subclass.
 */
#include "voxa_proxy.h"

#include "qox_error.h"

/* ------------------------------------------------------------------------ */
/*      Forwarding helpers                                                  */
/* ------------------------------------------------------------------------ */

#define PROXY_DS_FORWARD(neutral, call)                                        \
    do                                                                         \
    {                                                                          \
        VOXADataset *poUnderlying = RefUnderlyingDataset();                    \
        if (poUnderlying == nullptr)                                           \
            return neutral;                                                    \
        auto ret = poUnderlying->call;                                         \
        UnrefUnderlyingDataset(poUnderlying);                                  \
        return ret;                                                            \
    } while (false)

#define PROXY_BAND_FORWARD(neutral, call)                                      \
    do                                                                         \
    {                                                                          \
        VOXARasterBand *poUnderlying = RefUnderlyingRasterBand();              \
        if (poUnderlying == nullptr)                                           \
            return neutral;                                                    \
        auto ret = poUnderlying->call;                                         \
        UnrefUnderlyingRasterBand(poUnderlying);                               \
        return ret;                                                            \
    } while (false)

namespace
{

void ReportAccessWindow(QOXErr eErr, int nXOff, int nYOff, int nXSize,
                        int nYSize, int nRasterX, int nRasterY,
                        const VOXADataset *poDS, const VOXARasterBand *poBand)
{
    const char *pszFmt = "Access window out of range in RasterIO().  Requested\n"
                         "(%d,%d) of size %dx%d on raster of %dx%d.";
    if (poBand != nullptr)
        poBand->ReportError(eErr, QOXE_BadArgument, pszFmt, nXOff, nYOff,
                            nXSize, nYSize, nRasterX, nRasterY);
    else
        poDS->ReportError(eErr, QOXE_BadArgument, pszFmt, nXOff, nYOff, nXSize,
                          nYSize, nRasterX, nRasterY);
}

bool WindowExceeds(int nXOff, int nYOff, int nXSize, int nYSize, int nWidth,
                   int nHeight)
{
    return static_cast<int64_t>(nXOff) + nXSize > nWidth ||
           static_cast<int64_t>(nYOff) + nYSize > nHeight;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      VOXAProxyDataset                                                    */
/* ------------------------------------------------------------------------ */

void VOXAProxyDataset::UnrefUnderlyingDataset(VOXADataset *) const
{
}

char **VOXAProxyDataset::GetMetadataDomainList()
{
    PROXY_DS_FORWARD(static_cast<char **>(nullptr), GetMetadataDomainList());
}

char **VOXAProxyDataset::GetMetadata(const char *pszDomain)
{
    PROXY_DS_FORWARD(static_cast<char **>(nullptr), GetMetadata(pszDomain));
}

QOXErr VOXAProxyDataset::SetMetadata(QSLConstList papszMetadata,
                                     const char *pszDomain)
{
    PROXY_DS_FORWARD(QE_Failure, SetMetadata(papszMetadata, pszDomain));
}

const char *VOXAProxyDataset::GetMetadataItem(const char *pszName,
                                              const char *pszDomain)
{
    PROXY_DS_FORWARD(static_cast<const char *>(nullptr),
                     GetMetadataItem(pszName, pszDomain));
}

QOXErr VOXAProxyDataset::SetMetadataItem(const char *pszName,
                                         const char *pszValue,
                                         const char *pszDomain)
{
    PROXY_DS_FORWARD(QE_Failure, SetMetadataItem(pszName, pszValue, pszDomain));
}

QOXErr VOXAProxyDataset::IBuildOverviews(
    const char *pszResampling, int nOverviews, const int *panOverviewList,
    int nListBands, const int *panBandList, VOXAProgressCallback pfnProgress,
    void *pProgressData)
{
    PROXY_DS_FORWARD(QE_Failure,
                     IBuildOverviews(pszResampling, nOverviews, panOverviewList,
                                     nListBands, panBandList, pfnProgress,
                                     pProgressData));
}

QOXErr VOXAProxyDataset::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                   int nXSize, int nYSize, void *pData,
                                   int nBufXSize, int nBufYSize,
                                   VOXADataType eBufType, int nBandCount,
                                   int *panBandMap, int64_t nPixelSpace,
                                   int64_t nLineSpace, int64_t nBandSpace,
                                   VOXARasterIOExtraArg *psExtraArg)
{
    VOXADataset *poUnderlying = RefUnderlyingDataset();
    if (poUnderlying == nullptr)
        return QE_Failure;

    QOXErr eErr = QE_Failure;
    const int nSrcBands = poUnderlying->GetRasterCount();
    if (WindowExceeds(nXOff, nYOff, nXSize, nYSize,
                      poUnderlying->GetRasterXSize(),
                      poUnderlying->GetRasterYSize()))
    {
        ReportAccessWindow(QE_Failure, nXOff, nYOff, nXSize, nYSize,
                           poUnderlying->GetRasterXSize(),
                           poUnderlying->GetRasterYSize(), this, nullptr);
    }
    else if (panBandMap == nullptr && nBandCount > nSrcBands)
    {
        ReportError(QE_Failure, QOXE_BadArgument,
                    "%s: nBandCount cannot be greater than %d", "IRasterIO",
                    nSrcBands);
    }
    else
    {
        bool bBandsOK = true;
        for (int i = 0; i < nBandCount && bBandsOK; ++i)
        {
            const int nBandNo = panBandMap != nullptr ? panBandMap[i] : i + 1;
            if (nBandNo < 1 || nBandNo > nSrcBands)
            {
                ReportError(QE_Failure, QOXE_BadArgument,
                            "%s: panBandMap[%d] = %d, this band does not "
                            "exist on dataset.",
                            "IRasterIO", i, nBandNo);
                bBandsOK = false;
            }
            else if (poUnderlying->GetRasterBand(nBandNo) == nullptr)
            {
                ReportError(QE_Failure, QOXE_BadArgument,
                            "%s: panBandMap[%d]=%d, this band should exist "
                            "but is NULL!",
                            "IRasterIO", i, nBandNo);
                bBandsOK = false;
            }
        }
        if (bBandsOK)
        {
            eErr = poUnderlying->IRasterIO(
                eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
                nBufYSize, eBufType, nBandCount, panBandMap, nPixelSpace,
                nLineSpace, nBandSpace, psExtraArg);
        }
    }
    UnrefUnderlyingDataset(poUnderlying);
    return eErr;
}

void VOXAProxyDataset::FlushCache(bool bAtClosing)
{
    VOXADataset *poUnderlying = RefUnderlyingDataset();
    if (poUnderlying == nullptr)
        return;
    poUnderlying->FlushCache(bAtClosing);
    UnrefUnderlyingDataset(poUnderlying);
}

const ZEKSpatialReference *VOXAProxyDataset::GetSpatialRef() const
{
    PROXY_DS_FORWARD(static_cast<const ZEKSpatialReference *>(nullptr),
                     GetSpatialRef());
}

QOXErr VOXAProxyDataset::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    PROXY_DS_FORWARD(QE_Failure, SetSpatialRef(poSRS));
}

QOXErr VOXAProxyDataset::GetGeoTransform(double *padfTransform)
{
    PROXY_DS_FORWARD(QE_Failure, GetGeoTransform(padfTransform));
}

QOXErr VOXAProxyDataset::SetGeoTransform(double *padfTransform)
{
    PROXY_DS_FORWARD(QE_Failure, SetGeoTransform(padfTransform));
}

void *VOXAProxyDataset::GetInternalHandle(const char *pszHandleName)
{
    PROXY_DS_FORWARD(static_cast<void *>(nullptr),
                     GetInternalHandle(pszHandleName));
}

VOXADriver *VOXAProxyDataset::GetDriver()
{
    PROXY_DS_FORWARD(static_cast<VOXADriver *>(nullptr), GetDriver());
}

char **VOXAProxyDataset::GetFileList()
{
    PROXY_DS_FORWARD(static_cast<char **>(nullptr), GetFileList());
}

const ZEKSpatialReference *VOXAProxyDataset::GetGCPSpatialRef() const
{
    PROXY_DS_FORWARD(static_cast<const ZEKSpatialReference *>(nullptr),
                     GetGCPSpatialRef());
}

int VOXAProxyDataset::GetGCPCount()
{
    PROXY_DS_FORWARD(0, GetGCPCount());
}

const VOXA_GCP *VOXAProxyDataset::GetGCPs()
{
    PROXY_DS_FORWARD(static_cast<const VOXA_GCP *>(nullptr), GetGCPs());
}

QOXErr VOXAProxyDataset::SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                                 const ZEKSpatialReference *poGCP_SRS)
{
    PROXY_DS_FORWARD(QE_Failure, SetGCPs(nGCPCount, pasGCPList, poGCP_SRS));
}

const char *VOXAProxyDataset::_GetProjectionRef()
{
    PROXY_DS_FORWARD(static_cast<const char *>(nullptr), _GetProjectionRef());
}

const char *VOXAProxyDataset::_GetGCPProjection()
{
    PROXY_DS_FORWARD(static_cast<const char *>(nullptr), _GetGCPProjection());
}

QOXErr VOXAProxyDataset::_SetProjection(const char *pszProjection)
{
    PROXY_DS_FORWARD(QE_Failure, _SetProjection(pszProjection));
}

QOXErr VOXAProxyDataset::_SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                                  const char *pszGCPProjection)
{
    PROXY_DS_FORWARD(QE_Failure,
                     _SetGCPs(nGCPCount, pasGCPList, pszGCPProjection));
}

QOXErr VOXAProxyDataset::AdviseRead(int nXOff, int nYOff, int nXSize,
                                    int nYSize, int nBufXSize, int nBufYSize,
                                    VOXADataType eDT, int nBandCount,
                                    int *panBandList,
                                    QSLConstList papszOptions)
{
    PROXY_DS_FORWARD(QE_Failure,
                     AdviseRead(nXOff, nYOff, nXSize, nYSize, nBufXSize,
                                nBufYSize, eDT, nBandCount, panBandList,
                                papszOptions));
}

QOXErr VOXAProxyDataset::CreateMaskBand(int nFlagsIn)
{
    PROXY_DS_FORWARD(QE_Failure, CreateMaskBand(nFlagsIn));
}

/* ------------------------------------------------------------------------ */
/*      VOXAProxyRasterBand                                                 */
/* ------------------------------------------------------------------------ */

void VOXAProxyRasterBand::UnrefUnderlyingRasterBand(VOXARasterBand *) const
{
}

char **VOXAProxyRasterBand::GetMetadataDomainList()
{
    PROXY_BAND_FORWARD(static_cast<char **>(nullptr), GetMetadataDomainList());
}

char **VOXAProxyRasterBand::GetMetadata(const char *pszDomain)
{
    PROXY_BAND_FORWARD(static_cast<char **>(nullptr), GetMetadata(pszDomain));
}

QOXErr VOXAProxyRasterBand::SetMetadata(QSLConstList papszMetadata,
                                        const char *pszDomain)
{
    PROXY_BAND_FORWARD(QE_Failure, SetMetadata(papszMetadata, pszDomain));
}

const char *VOXAProxyRasterBand::GetMetadataItem(const char *pszName,
                                                 const char *pszDomain)
{
    PROXY_BAND_FORWARD(static_cast<const char *>(nullptr),
                       GetMetadataItem(pszName, pszDomain));
}

QOXErr VOXAProxyRasterBand::SetMetadataItem(const char *pszName,
                                            const char *pszValue,
                                            const char *pszDomain)
{
    PROXY_BAND_FORWARD(QE_Failure,
                       SetMetadataItem(pszName, pszValue, pszDomain));
}

QOXErr VOXAProxyRasterBand::IReadBlock(int nBlockXOff, int nBlockYOff,
                                       void *pImage)
{
    VOXARasterBand *poSrc = RefUnderlyingRasterBand();
    if (poSrc == nullptr)
        return QE_Failure;
    QOXErr eErr = QE_Failure;
    if (poSrc->InitBlockInfo())
    {
        if (poSrc->GetRasterDataType() != eDataType)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "Inconsistent datatype between proxy and source");
        }
        else if (poSrc->nBlockXSize != nBlockXSize ||
                 poSrc->nBlockYSize != nBlockYSize)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "Inconsistent block dimensions between proxy and "
                        "source");
        }
        else
        {
            eErr = poSrc->IReadBlock(nBlockXOff, nBlockYOff, pImage);
        }
    }
    UnrefUnderlyingRasterBand(poSrc);
    return eErr;
}

QOXErr VOXAProxyRasterBand::IWriteBlock(int nBlockXOff, int nBlockYOff,
                                        void *pImage)
{
    VOXARasterBand *poSrc = RefUnderlyingRasterBand();
    if (poSrc == nullptr)
        return QE_Failure;
    QOXErr eErr = QE_Failure;
    if (poSrc->InitBlockInfo())
    {
        if (poSrc->GetRasterDataType() != eDataType)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "Inconsistent datatype between proxy and source");
        }
        else if (poSrc->nBlockXSize != nBlockXSize ||
                 poSrc->nBlockYSize != nBlockYSize)
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "Inconsistent block dimensions between proxy and "
                        "source");
        }
        else
        {
            eErr = poSrc->IWriteBlock(nBlockXOff, nBlockYOff, pImage);
        }
    }
    UnrefUnderlyingRasterBand(poSrc);
    return eErr;
}

QOXErr VOXAProxyRasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                      int nXSize, int nYSize, void *pData,
                                      int nBufXSize, int nBufYSize,
                                      VOXADataType eBufType,
                                      int64_t nPixelSpace, int64_t nLineSpace,
                                      VOXARasterIOExtraArg *psExtraArg)
{
    VOXARasterBand *poSrc = RefUnderlyingRasterBand();
    if (poSrc == nullptr)
        return QE_Failure;
    QOXErr eErr = QE_Failure;
    if (WindowExceeds(nXOff, nYOff, nXSize, nYSize, poSrc->GetXSize(),
                      poSrc->GetYSize()))
    {
        ReportAccessWindow(QE_Failure, nXOff, nYOff, nXSize, nYSize,
                           poSrc->GetXSize(), poSrc->GetYSize(), nullptr, this);
    }
    else
    {
        eErr = poSrc->IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                nBufXSize, nBufYSize, eBufType, nPixelSpace,
                                nLineSpace, psExtraArg);
    }
    UnrefUnderlyingRasterBand(poSrc);
    return eErr;
}

QOXErr VOXAProxyRasterBand::FlushCache(bool bAtClosing)
{
    // Our own dirty blocks go to the source first; if they cannot, the
    // source is left as it is.
    const QOXErr eErr = VOXARasterBand::FlushCache(bAtClosing);
    if (eErr != QE_None)
        return eErr;
    PROXY_BAND_FORWARD(QE_Failure, FlushCache(bAtClosing));
}

char **VOXAProxyRasterBand::GetCategoryNames()
{
    PROXY_BAND_FORWARD(static_cast<char **>(nullptr), GetCategoryNames());
}

double VOXAProxyRasterBand::GetNoDataValue(int *pbSuccess)
{
    PROXY_BAND_FORWARD(0.0, GetNoDataValue(pbSuccess));
}

double VOXAProxyRasterBand::GetMinimum(int *pbSuccess)
{
    PROXY_BAND_FORWARD(0.0, GetMinimum(pbSuccess));
}

double VOXAProxyRasterBand::GetMaximum(int *pbSuccess)
{
    PROXY_BAND_FORWARD(0.0, GetMaximum(pbSuccess));
}

double VOXAProxyRasterBand::GetOffset(int *pbSuccess)
{
    PROXY_BAND_FORWARD(0.0, GetOffset(pbSuccess));
}

double VOXAProxyRasterBand::GetScale(int *pbSuccess)
{
    PROXY_BAND_FORWARD(0.0, GetScale(pbSuccess));
}

const char *VOXAProxyRasterBand::GetUnitType()
{
    PROXY_BAND_FORWARD(static_cast<const char *>(nullptr), GetUnitType());
}

VOXAColorInterp VOXAProxyRasterBand::GetColorInterpretation()
{
    PROXY_BAND_FORWARD(VCI_Undefined, GetColorInterpretation());
}

VOXAColorTable *VOXAProxyRasterBand::GetColorTable()
{
    PROXY_BAND_FORWARD(static_cast<VOXAColorTable *>(nullptr), GetColorTable());
}

QOXErr VOXAProxyRasterBand::Fill(double dfRealValue, double dfImaginaryValue)
{
    PROXY_BAND_FORWARD(QE_Failure, Fill(dfRealValue, dfImaginaryValue));
}

QOXErr VOXAProxyRasterBand::SetCategoryNames(char **papszNames)
{
    PROXY_BAND_FORWARD(QE_Failure, SetCategoryNames(papszNames));
}

QOXErr VOXAProxyRasterBand::SetNoDataValue(double dfNoData)
{
    PROXY_BAND_FORWARD(QE_Failure, SetNoDataValue(dfNoData));
}

QOXErr VOXAProxyRasterBand::DeleteNoDataValue()
{
    PROXY_BAND_FORWARD(QE_Failure, DeleteNoDataValue());
}

QOXErr VOXAProxyRasterBand::SetColorTable(VOXAColorTable *poCT)
{
    PROXY_BAND_FORWARD(QE_Failure, SetColorTable(poCT));
}

QOXErr VOXAProxyRasterBand::SetColorInterpretation(VOXAColorInterp eInterp)
{
    PROXY_BAND_FORWARD(QE_Failure, SetColorInterpretation(eInterp));
}

QOXErr VOXAProxyRasterBand::SetOffset(double dfNewOffset)
{
    PROXY_BAND_FORWARD(QE_Failure, SetOffset(dfNewOffset));
}

QOXErr VOXAProxyRasterBand::SetScale(double dfNewScale)
{
    PROXY_BAND_FORWARD(QE_Failure, SetScale(dfNewScale));
}

QOXErr VOXAProxyRasterBand::SetUnitType(const char *pszNewValue)
{
    PROXY_BAND_FORWARD(QE_Failure, SetUnitType(pszNewValue));
}

QOXErr VOXAProxyRasterBand::GetStatistics(int bApproxOK, int bForce,
                                          double *pdfMin, double *pdfMax,
                                          double *pdfMean, double *padfStdDev)
{
    PROXY_BAND_FORWARD(QE_Failure, GetStatistics(bApproxOK, bForce, pdfMin,
                                                 pdfMax, pdfMean, padfStdDev));
}

QOXErr VOXAProxyRasterBand::ComputeStatistics(
    int bApproxOK, double *pdfMin, double *pdfMax, double *pdfMean,
    double *pdfStdDev, VOXAProgressCallback pfnProgress, void *pProgressData)
{
    PROXY_BAND_FORWARD(QE_Failure,
                       ComputeStatistics(bApproxOK, pdfMin, pdfMax, pdfMean,
                                         pdfStdDev, pfnProgress,
                                         pProgressData));
}

QOXErr VOXAProxyRasterBand::SetStatistics(double dfMin, double dfMax,
                                          double dfMean, double dfStdDev)
{
    PROXY_BAND_FORWARD(QE_Failure,
                       SetStatistics(dfMin, dfMax, dfMean, dfStdDev));
}

QOXErr VOXAProxyRasterBand::ComputeRasterMinMax(int bApproxOK,
                                                double *adfMinMax)
{
    PROXY_BAND_FORWARD(QE_Failure, ComputeRasterMinMax(bApproxOK, adfMinMax));
}

int VOXAProxyRasterBand::HasArbitraryOverviews()
{
    PROXY_BAND_FORWARD(0, HasArbitraryOverviews());
}

int VOXAProxyRasterBand::GetOverviewCount()
{
    PROXY_BAND_FORWARD(0, GetOverviewCount());
}

VOXARasterBand *VOXAProxyRasterBand::GetOverview(int i)
{
    PROXY_BAND_FORWARD(static_cast<VOXARasterBand *>(nullptr), GetOverview(i));
}

VOXARasterBand *VOXAProxyRasterBand::GetRasterSampleOverview(uint64_t nDesired)
{
    PROXY_BAND_FORWARD(static_cast<VOXARasterBand *>(nullptr),
                       GetRasterSampleOverview(nDesired));
}

QOXErr VOXAProxyRasterBand::BuildOverviews(const char *pszResampling,
                                           int nOverviews,
                                           const int *panOverviewList,
                                           VOXAProgressCallback pfnProgress,
                                           void *pProgressData)
{
    PROXY_BAND_FORWARD(QE_Failure,
                       BuildOverviews(pszResampling, nOverviews,
                                      panOverviewList, pfnProgress,
                                      pProgressData));
}

QOXErr VOXAProxyRasterBand::AdviseRead(int nXOff, int nYOff, int nXSize,
                                       int nYSize, int nBufXSize,
                                       int nBufYSize, VOXADataType eDT,
                                       QSLConstList papszOptions)
{
    PROXY_BAND_FORWARD(QE_Failure,
                       AdviseRead(nXOff, nYOff, nXSize, nYSize, nBufXSize,
                                  nBufYSize, eDT, papszOptions));
}

QOXErr VOXAProxyRasterBand::GetHistogram(double dfMin, double dfMax,
                                         int nBuckets, uint64_t *panHistogram,
                                         int bIncludeOutOfRange, int bApproxOK,
                                         VOXAProgressCallback pfnProgress,
                                         void *pProgressData)
{
    PROXY_BAND_FORWARD(QE_Failure,
                       GetHistogram(dfMin, dfMax, nBuckets, panHistogram,
                                    bIncludeOutOfRange, bApproxOK, pfnProgress,
                                    pProgressData));
}

QOXErr VOXAProxyRasterBand::GetDefaultHistogram(
    double *pdfMin, double *pdfMax, int *pnBuckets, uint64_t **ppanHistogram,
    int bForce, VOXAProgressCallback pfnProgress, void *pProgressData)
{
    PROXY_BAND_FORWARD(QE_Failure,
                       GetDefaultHistogram(pdfMin, pdfMax, pnBuckets,
                                           ppanHistogram, bForce, pfnProgress,
                                           pProgressData));
}

QOXErr VOXAProxyRasterBand::SetDefaultHistogram(double dfMin, double dfMax,
                                                int nBuckets,
                                                uint64_t *panHistogram)
{
    PROXY_BAND_FORWARD(QE_Failure, SetDefaultHistogram(dfMin, dfMax, nBuckets,
                                                       panHistogram));
}

VOXARasterAttributeTable *VOXAProxyRasterBand::GetDefaultRAT()
{
    PROXY_BAND_FORWARD(static_cast<VOXARasterAttributeTable *>(nullptr),
                       GetDefaultRAT());
}

QOXErr VOXAProxyRasterBand::SetDefaultRAT(const VOXARasterAttributeTable *poRAT)
{
    PROXY_BAND_FORWARD(QE_Failure, SetDefaultRAT(poRAT));
}

VOXARasterBand *VOXAProxyRasterBand::GetMaskBand()
{
    PROXY_BAND_FORWARD(static_cast<VOXARasterBand *>(nullptr), GetMaskBand());
}

int VOXAProxyRasterBand::GetMaskFlags()
{
    PROXY_BAND_FORWARD(0, GetMaskFlags());
}

QOXErr VOXAProxyRasterBand::CreateMaskBand(int nFlagsIn)
{
    PROXY_BAND_FORWARD(QE_Failure, CreateMaskBand(nFlagsIn));
}

bool VOXAProxyRasterBand::IsMaskBand() const
{
    PROXY_BAND_FORWARD(false, IsMaskBand());
}

VOXAMaskValueRange VOXAProxyRasterBand::GetMaskValueRange() const
{
    PROXY_BAND_FORWARD(static_cast<VOXAMaskValueRange>(0), GetMaskValueRange());
}

QOXVirtualMem *VOXAProxyRasterBand::GetVirtualMemAuto(VOXARWFlag eRWFlag,
                                                      int *pnPixelSpace,
                                                      int64_t *pnLineSpace,
                                                      QSLConstList papszOptions)
{
    PROXY_BAND_FORWARD(static_cast<QOXVirtualMem *>(nullptr),
                       GetVirtualMemAuto(eRWFlag, pnPixelSpace, pnLineSpace,
                                         papszOptions));
}
