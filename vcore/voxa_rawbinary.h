/*
 * voxa_rawbinary.h: dataset and band bases of the formats whose pixels lie
 * uncompressed in one file, band b's pixel (x, y) at
 * image offset + y * line offset + x * pixel offset.
 *
 * A driver opens the file through the virtual file layer, checks the
 * layout with RAWDatasetCheckMemoryUsage, derives its dataset from
 * RawDataset and creates one RawRasterBand (or a subclass) per layer of
 * pixels; all pixel access, byte-order conversion and flushing is done
 * here. Blocks are single lines.
 */
#ifndef VOXA_RAWBINARY_H_INCLUDED
#define VOXA_RAWBINARY_H_INCLUDED

#include "voxa_priv.h"
#include "voxa_pam.h"

class RawRasterBand;
class VOXAColorTable;

/** Dataset base of raw-binary formats. */
class QOX_DLL RawDataset : public VOXAPamDataset
{
    friend class RawRasterBand;

  public:
    RawDataset();
    ~RawDataset() override;

    RawDataset(const RawDataset &) = delete;
    RawDataset &operator=(const RawDataset &) = delete;

    /** Pixel-interleaved requests of several bands that the bands would
     * serve with direct file I/O go band by band; the rest as any dataset. */
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int nBandCount, int *panBandMap,
                     int64_t nPixelSpace, int64_t nLineSpace,
                     int64_t nBandSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;

    /** False unless every band is a RawRasterBand with a common layout;
     * the file name is left to the driver. */
    bool GetRawBinaryLayout(RawBinaryLayout &sLayout) override;
};

/** Band over one layer of pixels of a raw file. */
class QOX_DLL RawRasterBand : public VOXAPamRasterBand
{
  public:
    enum class ByteOrder
    {
        LittleEndian = 0,
        BigEndian = 1,
        /** VAX F and D floating point (floating types only). */
        Vax = 2
    };

    enum class OwnFP
    {
        No = 0,
        Yes = 1
    };

    static constexpr int NO_SCANLINE_LOADED = -1;

  protected:
    friend class RawDataset;

    VUQLFILE *fpRawL = nullptr;
    uint64_t nImgOffset = 0;
    int nPixelOffset = 0;
    int nLineOffset = 0;
    int nLineSize = 0;
    ByteOrder eByteOrder = ByteOrder::LittleEndian;
    int nLoadedScanline = NO_SCANLINE_LOADED;
    void *pLineBuffer = nullptr;
    void *pLineStart = nullptr;
    bool bNeedFileFlush = false;
    bool bLoadedScanlineDirty = false;
    VOXAColorTable *poCT = nullptr;
    VOXAColorInterp eInterp = VCI_Undefined;
    char **papszCategoryNames = nullptr;
    int bOwnsFP = FALSE;

    void Initialize();

    int Seek(uint64_t nOffset, int nSeekMode);
    size_t Read(void *pBuffer, size_t nSize, size_t nCount);
    size_t Write(void *pBuffer, size_t nSize, size_t nCount);

    /** Reads nBytes at nOffset into the buffer, in host order; what cannot
     * be read is zero. Always succeeds. */
    QOXErr AccessBlock(uint64_t nBlockOff, size_t nBlockSize, void *pData);
    int IsSignificantNumberOfLinesLoaded(int nLineOff, int nLines);
    /** Whether a window request may bypass the block cache. */
    int CanUseDirectIO(int nXOff, int nYOff, int nXSize, int nYSize,
                       VOXADataType eBufType,
                       VOXARasterIOExtraArg *psExtraArg);

    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;

  private:
    bool IsBIP() const;
    bool NeedsByteOrderChange() const;
    uint64_t ComputeFileOffset(int iLine) const;
    void DoByteSwap(void *pBuffer, size_t nValues, int nByteSkip,
                    bool bDiskToCPU) const;
    /* The conversion of a whole line buffer. */
    void SwapLineBuffer(bool bDiskToCPU) const;
    bool FlushCurrentLine(bool bNeedUsableBufferAfter);
    QOXErr BIPWriteBlock(int nBlockYOff, int nCallingBand, const void *pImage);
    /* The band that holds the line buffer of this band's lines. */
    RawRasterBand *GetLineBufferOwner();

  public:
    RawRasterBand(VOXADataset *poDS, int nBand, VUQLFILE *fpRaw,
                  uint64_t nImgOffset, int nPixelOffset, int nLineOffset,
                  VOXADataType eDataType, int bNativeOrder, OwnFP bOwnsFP);
    RawRasterBand(VOXADataset *poDS, int nBand, VUQLFILE *fpRaw,
                  uint64_t nImgOffset, int nPixelOffset, int nLineOffset,
                  VOXADataType eDataType, ByteOrder eByteOrder, OwnFP bOwnsFP);
    /** A band without dataset (band number 1). */
    RawRasterBand(VUQLFILE *fpRaw, uint64_t nImgOffset, int nPixelOffset,
                  int nLineOffset, VOXADataType eDataType, int bNativeOrder,
                  int nXSize, int nYSize, OwnFP bOwnsFP);
    RawRasterBand(VUQLFILE *fpRaw, uint64_t nImgOffset, int nPixelOffset,
                  int nLineOffset, VOXADataType eDataType, ByteOrder eByteOrder,
                  int nXSize, int nYSize, OwnFP bOwnsFP);
    ~RawRasterBand() override;

    RawRasterBand(const RawRasterBand &) = delete;
    RawRasterBand &operator=(const RawRasterBand &) = delete;

    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;

    QOXErr FlushCache(bool bAtClosing = false) override;

    /** Owned by the band. */
    char **GetCategoryNames() override;
    VOXAColorInterp GetColorInterpretation() override;
    /** Owned by the band. */
    VOXAColorTable *GetColorTable() override;
    QOXErr SetCategoryNames(char **papszNames) override;
    /** Keeps a copy (null removes the table). */
    QOXErr SetColorTable(VOXAColorTable *poNewCT) override;
    QOXErr SetColorInterpretation(VOXAColorInterp eNewInterp) override;

    /** Released with QOXVirtualMemFree. */
    QOXVirtualMem *GetVirtualMemAuto(VOXARWFlag eRWFlag, int *pnPixelSpace,
                                     int64_t *pnLineSpace,
                                     QSLConstList papszOptions) override;

    /** Loads line nLine into the line buffer (writing a changed line
     * first). */
    QOXErr AccessLine(int nLine);
    QOXErr ReadLine(int nLine, void *pDst);

    /** Owned by the band (or its dataset's driver, see GetOwnsFP). */
    VUQLFILE *GetFPL() const
    {
        return fpRawL;
    }
    uint64_t GetImgOffset() const
    {
        return nImgOffset;
    }
    int GetPixelOffset() const
    {
        return nPixelOffset;
    }
    int GetLineOffset() const
    {
        return nLineOffset;
    }
    ByteOrder GetByteOrder() const
    {
        return eByteOrder;
    }
    int GetOwnsFP() const
    {
        return bOwnsFP;
    }
    void SetAccess(VOXAAccess eAccessIn)
    {
        eAccess = eAccessIn;
    }
    /** Sets the nodata value through the virtual SetNoDataValue. */
    void StoreNoDataValue(double dfValue);
};

/** Whether a raw layout fits the file (when the file-size check runs, see
 * "RAW_CHECK_FILE_SIZE") and the line-buffer memory limit
 * ("RAW_MEM_ALLOC_LIMIT_MB"); reports the reason when it does not. */
bool QOX_DLL RAWDatasetCheckMemoryUsage(int nXSize, int nYSize, int nBands,
                                        int nDTSize, int nPixelOffset,
                                        int nLineOffset, uint64_t nHeaderSize,
                                        uint64_t nBandOffset, VUQLFILE *fp);

#endif /* VOXA_RAWBINARY_H_INCLUDED */
