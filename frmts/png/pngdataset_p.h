/*
 * pngdataset_p.h: classes of the PNG driver. Rows are decoded once, in
 * order, and shared by all bands; interlaced images are decoded whole into
 * a bounded chunk of rows.
 */
#ifndef PNGDATASET_P_H_INCLUDED
#define PNGDATASET_P_H_INCLUDED

#include "voxa_pam.h"
#include "voxa_priv.h"

#include "qox_string.h"
#include "qox_vuq.h"

#include <csetjmp>
#include <cstdint>

#include <png.h>

/** Where libpng's error callback jumps back to. */
struct PNGRecoveryContext
{
    jmp_buf sJmpBuf;
};

void PNGErrorCallback(png_structp png_ptr, png_const_charp error_message);
void PNGWarningCallback(png_structp png_ptr, png_const_charp error_message);
void PNGReadCallback(png_structp png_ptr, png_bytep data, png_size_t length);

class PNGRasterBand;

class PNGDataset final : public VOXAPamDataset
{
    friend class PNGRasterBand;

    VUQLFILE *fpImage = nullptr;
    png_structp hPNG = nullptr;
    png_infop psPNGInfo = nullptr;
    int nBitDepth = 8;
    int nColorType = 0;
    bool bInterlaced = false;

    int nBufferStartLine = 0;
    int nBufferLines = 0;
    int nLastLineRead = -1;
    uint8_t *pabyBuffer = nullptr;

    VOXAColorTable *poColorTable = nullptr;

    bool bGeoTransformValid = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    QOXString osWldFilename{};
    bool bHasTriedLoadWorldFile = false;

    bool bHasReadXMPMetadata = false;
    bool bHasReadICCMetadata = false;

    PNGRecoveryContext sRecovery{};
    /* Largest allocation libpng may make for this file. */
    vuq_l_offset nAllocationCap = 0;

    void CollectMetadata();
    void LoadWorldFile();
    void LoadXmpPacket();
    void LoadIccProfile();
    QOXErr LoadScanline(int nLine);
    QOXErr LoadInterlacedChunk(int nLine);
    void Restart();
    bool CreateReadStructures();

  public:
    PNGDataset();
    ~PNGDataset() override;

    static int Identify(VOXAOpenInfo *);
    static VOXADataset *Open(VOXAOpenInfo *);
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
    /** The bare dataset returned when the copy is not reopened. */
    static PNGDataset *CreatePlaceholder(int nXSize, int nYSize, int nBands,
                                         int nBitDepth);

    char **GetFileList() override;
    QOXErr GetGeoTransform(double *) override;
    void FlushCache(bool bAtClosing) override;
    char **GetMetadataDomainList() override;
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;

    QOXErr IRasterIO(VOXARWFlag, int, int, int, int, void *, int, int,
                     VOXADataType, int, int *, int64_t, int64_t, int64_t,
                     VOXARasterIOExtraArg *psExtraArg) override;
};

class PNGRasterBand final : public VOXAPamRasterBand
{
    friend class PNGDataset;

    bool bHaveNoData = false;
    double dfNoDataValue = -1;

  public:
    PNGRasterBand(PNGDataset *, int);

    QOXErr IReadBlock(int, int, void *) override;
    VOXAColorInterp GetColorInterpretation() override;
    VOXAColorTable *GetColorTable() override;
    QOXErr SetNoDataValue(double dfNewValue) override;
    double GetNoDataValue(int *pbSuccess = nullptr) override;
};

#endif
