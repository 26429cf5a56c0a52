/*
 * voxaasyncreader.cpp: asynchronous window requests over ordinary raster
 * reads.
 *
 * No driver streams progressively today, so every dataset hands out the
 * default reader: the first poll reads the whole window synchronously and
 * reports the whole buffer as updated.
 */
#include "voxa_flat_p.h"
#include "voxa_priv.h"

#include <numeric>
#include <vector>

VOXAAsyncReader::VOXAAsyncReader() = default;

VOXAAsyncReader::~VOXAAsyncReader() = default;

int VOXAAsyncReader::LockBuffer(double)
{
    return TRUE;
}

void VOXAAsyncReader::UnlockBuffer()
{
}

namespace
{

class VOXADefaultAsyncReader final : public VOXAAsyncReader
{
    std::vector<int> m_anBandMap{};
    QOXStringList m_aosOptions{};

  public:
    VOXADefaultAsyncReader(VOXADataset *poDSIn, int nXOffIn, int nYOffIn,
                           int nXSizeIn, int nYSizeIn, void *pBufIn,
                           int nBufXSizeIn, int nBufYSizeIn,
                           VOXADataType eBufTypeIn, int nBandCountIn,
                           const int *panBandMapIn, int nPixelSpaceIn,
                           int nLineSpaceIn, int nBandSpaceIn,
                           QSLConstList papszOptions)
        : m_aosOptions(QSLDuplicate(papszOptions))
    {
        poDS = poDSIn;
        nXOff = nXOffIn;
        nYOff = nYOffIn;
        nXSize = nXSizeIn;
        nYSize = nYSizeIn;
        pBuf = pBufIn;
        nBufXSize = nBufXSizeIn;
        nBufYSize = nBufYSizeIn;
        eBufType = eBufTypeIn;
        nBandCount = nBandCountIn;
        nPixelSpace = nPixelSpaceIn;
        nLineSpace = nLineSpaceIn;
        nBandSpace = nBandSpaceIn;

        m_anBandMap.resize(nBandCount > 0 ? nBandCount : 0);
        if (panBandMapIn != nullptr)
            std::copy(panBandMapIn, panBandMapIn + m_anBandMap.size(),
                      m_anBandMap.begin());
        else
            std::iota(m_anBandMap.begin(), m_anBandMap.end(), 1);
        panBandMap = m_anBandMap.data();
    }

    VOXAAsyncStatusType GetNextUpdatedRegion(double, int *pnBufXOff,
                                             int *pnBufYOff, int *pnBufXSize,
                                             int *pnBufYSize) override
    {
        const QOXErr eErr =
            poDS->RasterIO(VF_Read, nXOff, nYOff, nXSize, nYSize, pBuf,
                           nBufXSize, nBufYSize, eBufType, nBandCount,
                           panBandMap, nPixelSpace, nLineSpace, nBandSpace,
                           nullptr);
        *pnBufXOff = 0;
        *pnBufYOff = 0;
        *pnBufXSize = nBufXSize;
        *pnBufYSize = nBufYSize;
        return eErr == QE_None ? VARIO_COMPLETE : VARIO_ERROR;
    }
};

}  // namespace

VOXAAsyncReader *VOXADataset::BeginAsyncReader(
    int nXOff, int nYOff, int nXSize, int nYSize, void *pBuf, int nBufXSize,
    int nBufYSize, VOXADataType eBufType, int nBandCount, int *panBandMap,
    int nPixelSpace, int nLineSpace, int nBandSpace, QSLConstList papszOptions)
{
    return new VOXADefaultAsyncReader(
        this, nXOff, nYOff, nXSize, nYSize, pBuf, nBufXSize, nBufYSize,
        eBufType, nBandCount, panBandMap, nPixelSpace, nLineSpace, nBandSpace,
        papszOptions);
}

void VOXADataset::EndAsyncReader(VOXAAsyncReader *poARIO)
{
    delete poARIO;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

static VOXAAsyncReader *AR(VOXAAsyncReaderH hARIO)
{
    return static_cast<VOXAAsyncReader *>(hARIO);
}

VOXAAsyncStatusType QOX_STDCALL VOXAARGetNextUpdatedRegion(
    VOXAAsyncReaderH hARIO, double dfTimeout, int *pnXBufOff, int *pnYBufOff,
    int *pnXBufSize, int *pnYBufSize)
{
    VALIDATE_POINTER1(hARIO, "VOXAARGetNextUpdatedRegion", VARIO_ERROR);
    return VOXAFlatCall(
        "VOXAARGetNextUpdatedRegion", VARIO_ERROR,
        [&]()
        {
            int nDummy = 0;
            return AR(hARIO)->GetNextUpdatedRegion(
                dfTimeout, pnXBufOff ? pnXBufOff : &nDummy,
                pnYBufOff ? pnYBufOff : &nDummy,
                pnXBufSize ? pnXBufSize : &nDummy,
                pnYBufSize ? pnYBufSize : &nDummy);
        });
}

int QOX_STDCALL VOXAARLockBuffer(VOXAAsyncReaderH hARIO, double dfTimeout)
{
    VALIDATE_POINTER1(hARIO, "VOXAARLockBuffer", FALSE);
    return VOXAFlatCall("VOXAARLockBuffer", FALSE,
                        [&]() { return AR(hARIO)->LockBuffer(dfTimeout); });
}

void QOX_STDCALL VOXAARUnlockBuffer(VOXAAsyncReaderH hARIO)
{
    VALIDATE_POINTER0(hARIO, "VOXAARUnlockBuffer");
    VOXAFlatCallVoid("VOXAARUnlockBuffer", [&]() { AR(hARIO)->UnlockBuffer(); });
}
