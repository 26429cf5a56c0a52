/*
 * voxapansharpen.h: fusion of a panchromatic band with lower-resolution
 * spectral bands (weighted Brovey), as an options record, an operation that
 * serves windows of the fused bands, and flat functions over both.
 */
#ifndef VOXAPANSHARPEN_H_INCLUDED
#define VOXAPANSHARPEN_H_INCLUDED

#include "qox_port.h"
#include "voxa.h"

QOX_C_START

/** Fusion methods; weighted Brovey is the only one. */
typedef enum
{
    VOXA_PSH_WEIGHTED_BROVEY = 0
} VOXAPansharpenAlg;

/** The description of a pansharpening job. The three arrays are allocated
 * with QOXMalloc/QOXCalloc and released with the record by
 * VOXADestroyPansharpenOptions; the bands are never owned. */
typedef struct
{
    VOXAPansharpenAlg ePansharpenAlg;
    VOXARIOResampleAlg eResampleAlg;
    int nBitDepth; /* 0: the full width of the data type */
    int nWeightCount;
    double *padfWeights;
    VOXARasterBandH hPanchroBand;
    int nInputSpectralBands;
    VOXARasterBandH *pahInputSpectralBands;
    int nOutPansharpenedBands;
    int *panOutPansharpenedBands; /* 0-based spectral band per output */
    int bHasNoData;
    double dfNoData;
    int nThreads; /* -1: all processors; 0: VOXA_NUM_THREADS */
    double dfMSShiftX;
    double dfMSShiftY;
} VOXAPansharpenOptions;

/** A zeroed record with cubic resampling; destroy it with
 * VOXADestroyPansharpenOptions. */
VOXAPansharpenOptions QOX_DLL *VOXACreatePansharpenOptions(void);
/** Null is ignored. */
void QOX_DLL VOXADestroyPansharpenOptions(VOXAPansharpenOptions *psOptions);
/** A deep copy of the arrays; the band handles are shared. */
VOXAPansharpenOptions QOX_DLL *
VOXAClonePansharpenOptions(const VOXAPansharpenOptions *psOptions);

typedef void *VOXAPansharpenOperationH;

/** An initialised operation, or null after reporting why. Destroy it with
 * VOXADestroyPansharpenOperation. The caller's record is not kept. */
VOXAPansharpenOperationH QOX_DLL
VOXACreatePansharpenOperation(const VOXAPansharpenOptions *psOptions);
/** Null is ignored. */
void QOX_DLL VOXADestroyPansharpenOperation(VOXAPansharpenOperationH hOp);
/** Fills the window (in panchromatic pixels) of every output band into
 * pDataBuf, band after band. */
QOXErr QOX_DLL VOXAPansharpenProcessRegion(VOXAPansharpenOperationH hOp,
                                           int nXOff, int nYOff, int nXSize,
                                           int nYSize, void *pDataBuf,
                                           VOXADataType eBufDataType);

/* ---- Pansharpened virtual datasets ---- */

/** A new pansharpened dataset from a document and the bands it fuses (not
 * owned; they must outlive it), or null. Close it with VOXAClose. */
VOXADatasetH QOX_DLL QOX_STDCALL VOXACreatePansharpenedVRT(
    const char *pszXML, VOXARasterBandH hPanchroBand, int nInputSpectralBands,
    VOXARasterBandH *pahInputSpectralBands);

QOX_C_END

#ifdef __cplusplus

#include <vector>

class QOXWorkerThreadPool;
class VRTDataset;

/** A pansharpening job, initialised once and asked for any number of
 * windows. */
class QOX_DLL VOXAPansharpenOperation
{
  public:
    VOXAPansharpenOperation();
    ~VOXAPansharpenOperation();

    VOXAPansharpenOperation(const VOXAPansharpenOperation &) = delete;
    VOXAPansharpenOperation &
    operator=(const VOXAPansharpenOperation &) = delete;

    /** Validates and copies the options and prepares the spectral bands,
     * the worker threads and the resampling radius. */
    QOXErr Initialize(const VOXAPansharpenOptions *psOptions);
    /** One window of all output bands, band-sequential, into pDataBuf. */
    QOXErr ProcessRegion(int nXOff, int nYOff, int nXSize, int nYSize,
                         void *pDataBuf, VOXADataType eBufDataType);
    /** Owned by the operation, valid until it is destroyed. */
    VOXAPansharpenOptions *GetOptions()
    {
        return m_psOptions;
    }

  private:
    VOXAPansharpenOptions *m_psOptions = nullptr;
    std::vector<int> m_anInputBands{};
    std::vector<VRTDataset *> m_apoVRTDS{};
    std::vector<VOXARasterBandH> m_ahSpectralBands{};
    bool m_bPositiveWeights = true;
    QOXWorkerThreadPool *m_poThreadPool = nullptr;
    int m_nKernelRadius = 0;

};

#endif

#endif /* VOXAPANSHARPEN_H_INCLUDED */
