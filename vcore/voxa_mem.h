/*
 * voxa_mem.h: the in-memory raster driver ("MEM"): datasets whose pixels
 * live in process memory, either their own or a caller's buffer attached
 * with the "DATAPOINTER" band option. Besides being a format, it is the
 * scratch dataset through which code written against the dataset and band
 * interfaces runs over a plain memory buffer without copying it.
 */
#ifndef VOXA_MEM_H_INCLUDED
#define VOXA_MEM_H_INCLUDED

#include "voxa_priv.h"
#include "voxa_pam.h"
#include "voxa_frmts.h"
#include "zek_spatialref.h"

#include <memory>

class MEMRasterBand;

/* ------------------------------------------------------------------------ */
/*      MEMDataset                                                          */
/* ------------------------------------------------------------------------ */

class QOX_DLL MEMDataset : public VOXADataset
{
    friend class MEMRasterBand;

    bool m_bGeoTransformSet = false;
    double m_adfGeoTransform[6] = {0, 1, 0, 0, 0, -1};
    ZEKSpatialReference m_oSRS{};
    int m_nGCPCount = 0;
    VOXA_GCP *m_pasGCPs = nullptr;
    QOXString m_osGCPProjection{};
    int m_nOverviewDSCount = 0;
    MEMDataset **m_papoOverviewDS = nullptr;
    /* Set for multidimensional datasets only. */
    std::shared_ptr<VOXAGroup> m_poRootGroup{};

  protected:
    const char *_GetGCPProjection() override;
    QOXErr _SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                    const char *pszGCPProjection) override;

  public:
    MEMDataset();
    ~MEMDataset() override;

    MEMDataset(const MEMDataset &) = delete;
    MEMDataset &operator=(const MEMDataset &) = delete;

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int nBandCount, int *panBandMap,
                     int64_t nPixelSpace, int64_t nLineSpace,
                     int64_t nBandSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;

    /** Owned by the dataset; null when none was set. */
    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    /** Always fills the six values; fails when none was set. */
    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;
    /** With "DATAPOINTER" (and "PIXELOFFSET", "LINEOFFSET") the band uses
     * the caller's memory, which stays the caller's; otherwise zero-filled
     * memory of its own. */
    QOXErr AddBand(VOXADataType eType,
                   QSLConstList papszOptions = nullptr) override;
    /** "MEMORYn": the pixel memory of band n, owned by the dataset. */
    void *GetInternalHandle(const char *pszHandleName) override;
    const ZEKSpatialReference *GetGCPSpatialRef() const override;
    int GetGCPCount() override;
    /** Owned by the dataset. */
    const VOXA_GCP *GetGCPs() override;
    using VOXADataset::SetGCPs;
    QOXErr SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                   const ZEKSpatialReference *poGCP_SRS) override;
    QOXErr CreateMaskBand(int nFlagsIn) override;
    std::shared_ptr<VOXAGroup> GetRootGroup() const override;

    /** Builds or removes in-memory overview datasets; every band of the
     * dataset must be listed. */
    QOXErr IBuildOverviews(const char *pszResampling, int nOverviews,
                           const int *panOverviewList, int nListBands,
                           const int *panBandList,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData) override;

    /** Ownership passes to the caller. */
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    /** A multidimensional dataset with an empty root group. */
    static VOXADataset *CreateMultiDimensional(const char *pszFilename,
                                               QSLConstList papszRootGroupOptions,
                                               QSLConstList papszOptions);
    /** Ownership passes to the caller; null after a report on failure. */
    static MEMDataset *Create(const char *pszFilename, int nXSize, int nYSize,
                              int nBands, VOXADataType eType,
                              QSLConstList papszOptions);
};

/* ------------------------------------------------------------------------ */
/*      MEMRasterBand                                                       */
/* ------------------------------------------------------------------------ */

class QOX_DLL MEMRasterBand : public VOXAPamRasterBand
{
    friend class MEMDataset;

    uint8_t *pabyData = nullptr;
    int64_t nPixelOffset = 0;
    int64_t nLineOffset = 0;
    int bOwnData = FALSE;
    bool m_bIsMask = false;

    /* A mask band, attached to no dataset, owning its memory. */
    MEMRasterBand(uint8_t *pabyDataIn, VOXADataType eType, int nXSizeIn,
                  int nYSizeIn);

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pData) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pData) override;

  public:
    /** Pixel (x, y) lies at pabyData + y * nLineOffset + x * nPixelOffset;
     * offsets of 0 take the packed defaults. With bAssumeOwnership the band
     * frees the memory with VUQFree. */
    MEMRasterBand(VOXADataset *poDS, int nBand, uint8_t *pabyData,
                  VOXADataType eType, int64_t nPixelOffset,
                  int64_t nLineOffset, int bAssumeOwnership,
                  const char *pszPixelType = nullptr);
    ~MEMRasterBand() override;

    MEMRasterBand(const MEMRasterBand &) = delete;
    MEMRasterBand &operator=(const MEMRasterBand &) = delete;

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    int GetOverviewCount() override;
    VOXARasterBand *GetOverview(int i) override;
    QOXErr CreateMaskBand(int nFlagsIn) override;
    bool IsMaskBand() const override;

    /** Whether RasterIO of full-resolution windows may run on several
     * threads at once (on disjoint windows when writing): true while the
     * band has never cached a block, so that such copies touch nothing but
     * its pixel memory. */
    bool AllowsConcurrentWindowCopies();

    /** The pixel memory, owned as the constructor was told. */
    uint8_t *GetData()
    {
        return pabyData;
    }
};

QOX_C_START

/** A band over caller memory, not attached to the dataset: ownership
 * passes to the caller until it attaches the band. Null when the band
 * cannot be allocated. */
VOXARasterBandH QOX_DLL QOX_STDCALL MEMCreateRasterBand(
    VOXADatasetH hDS, int nBand, uint8_t *pabyData, VOXADataType eType,
    int nPixelOffset, int nLineOffset, int bAssumeOwnership);
VOXARasterBandH QOX_DLL QOX_STDCALL MEMCreateRasterBandEx(
    VOXADatasetH hDS, int nBand, uint8_t *pabyData, VOXADataType eType,
    int64_t nPixelOffset, int64_t nLineOffset, int bAssumeOwnership);


QOX_C_END

#endif /* VOXA_MEM_H_INCLUDED */
