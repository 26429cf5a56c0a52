/*
 * jpgdataset_p.h: classes of the JPEG driver. A dataset decodes its stream
 * one scan line at a time through libjpeg; its implicit overviews are the
 * same stream decoded at 1/2, 1/4 and 1/8 and share one "active decoder"
 * slot so that only one large decoder of the family is alive at a time.
 */
#ifndef JPGDATASET_P_H_INCLUDED
#define JPGDATASET_P_H_INCLUDED

#include "voxa_pam.h"
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

class JPGDatasetCommon;
class JPGMaskBand;

/** What the error manager of a decompressor or compressor points to. */
struct JpegErrorContext
{
    jmp_buf setjmp_buffer;
    int bNonFatalErrorEncountered = 0;
    void (*p_previous_emit_message)(j_common_ptr, int) = nullptr;
    int nMaxScans = 100;
};

/** The scan limit of VOXA_JPEG_MAX_ALLOWED_SCAN_NUMBER. */
int JPGGetMaxScans();

/** What the open routines of both builds take. */
struct JpegOpenRequest
{
    const char *pszFilename = nullptr;
    VUQLFILE *fpLin = nullptr;
    char **papszSiblingFiles = nullptr;
    int nScaleFactor = 1;
    bool bDoPAMInitialize = false;
    bool bUseInternalOverviews = false;
};

class JPGDatasetCommon : public VOXAPamDataset
{
  protected:
    friend class JPGDataset;
    friend class JPGDataset12;
    friend class JPGRasterBand;
    friend class JPGMaskBand;

    int nScaleFactor = 1;
    bool bHasInitInternalOverviews = false;
    int nInternalOverviewsCurrent = 0;
    int nInternalOverviewsToFree = 0;
    VOXADataset **papoInternalOverviews = nullptr;
    JPGDatasetCommon *poActiveDS = nullptr;
    JPGDatasetCommon **ppoActiveDS = nullptr;

    char *pszProjection = nullptr;
    bool bGeoTransformValid = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    int nGCPCount = 0;
    VOXA_GCP *pasGCPList = nullptr;

    VUQLFILE *m_fpImage = nullptr;
    uint64_t nSubfileOffset = 0;

    int nLoadedScanline = -1;
    uint8_t *m_pabyScanline = nullptr;

    bool bHasReadEXIFMetadata = false;
    bool bHasReadXMPMetadata = false;
    bool bHasReadICCMetadata = false;
    bool bHasReadFLIRMetadata = false;
    char **papszMetadata = nullptr;
    int nExifOffset = -1;
    int nInterOffset = -1;
    int nGPSOffset = -1;
    bool bSwabflag = false;
    int nTiffDirStart = -1;
    int nTIFFHEADER = -1;
    bool bHasDoneJpegCreateDecompress = false;
    bool bHasDoneJpegStartDecompress = false;

    int m_nSubdatasetCount = 0;
    bool m_bRawThermalLittleEndian = false;
    int m_nRawThermalImageWidth = 0;
    int m_nRawThermalImageHeight = 0;
    std::vector<uint8_t> m_abyRawThermalImage{};

    bool bHasCheckedForMask = false;
    JPGMaskBand *poMaskBand = nullptr;
    uint8_t *pabyBitMask = nullptr;
    bool bMaskLSBOrder = true;
    uint8_t *pabyCMask = nullptr;
    int nCMaskSize = 0;

    int eGDALColorSpace = JCS_UNKNOWN;
    bool bIsSubfile = false;
    bool bHasTriedLoadWorldFileOrTab = false;
    QOXString osWldFilename{};

    /* The operations that touch the decompressor. */
    virtual QOXErr ReadScanline(int iLine, uint8_t *outBuffer = nullptr) = 0;
    virtual void EndDecoding() = 0;
    virtual QOXErr RestartDecoding() = 0;
    virtual int GetSamplePrecision() = 0;
    virtual int GetDecodedColorSpace() = 0;

    int CloseDependentDatasets() override;
    QOXErr IBuildOverviews(const char *, int, const int *, int, const int *,
                           VOXAProgressCallback, void *) override;

    void LoadSideGeoreferencing();
    bool LocateExifHeader(VUQLFILE *fp);
    void LoadExifItems();
    void LoadXmpPacket();
    void LoadIccProfile();
    void LoadFlirItems();
    void EnsureDomainLoaded(const char *pszDomain);
    void LocateMaskAppendix();
    void InflateMask();
    void BuildImplicitOverviews();
    VOXADataset *OpenExifThumbnail();
    VOXADataset *OpenFLIRRawThermalImage();

  public:
    JPGDatasetCommon();
    ~JPGDatasetCommon() override;

    QOXErr IRasterIO(VOXARWFlag, int, int, int, int, void *, int, int,
                     VOXADataType, int, int *, int64_t, int64_t, int64_t,
                     VOXARasterIOExtraArg *psExtraArg) override;

    QOXErr GetGeoTransform(double *) override;
    int GetGCPCount() override;
    const char *_GetGCPProjection() override;
    const ZEKSpatialReference *GetGCPSpatialRef() const override;
    const VOXA_GCP *GetGCPs() override;

    char **GetMetadataDomainList() override;
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    char **GetFileList() override;
    void FlushCache(bool bAtClosing) override;

    static int Identify(VOXAOpenInfo *);
    static VOXADataset *Open(VOXAOpenInfo *);
};

class JPGRasterBand final : public VOXAPamRasterBand
{
    friend class JPGDatasetCommon;
    JPGDatasetCommon *poGDS;

  protected:
    QOXErr IReadBlock(int, int, void *) override;

  public:
    JPGRasterBand(JPGDatasetCommon *, int);

    VOXAColorInterp GetColorInterpretation() override;
    VOXARasterBand *GetMaskBand() override;
    int GetMaskFlags() override;
    VOXARasterBand *GetOverview(int i) override;
    int GetOverviewCount() override;
};

class JPGMaskBand final : public VOXARasterBand
{
  protected:
    QOXErr IReadBlock(int, int, void *) override;

  public:
    explicit JPGMaskBand(JPGDatasetCommon *poDS);
};

/* The open and the copy of the 8-bit build. The open hands 12-bit streams
 * over to the 12-bit build and the copy 16-bit sources; the datasets'
 * classes stay private to each build's codec. */
JPGDatasetCommon *JPGOpenStream(JpegOpenRequest *psArgs);
VOXADataset *JPGCreateCopy(const char *pszFilename, VOXADataset *poSrcDS,
                           int bStrict, QSLConstList papszOptions,
                           VOXAProgressCallback pfnProgress,
                           void *pProgressData);
#ifdef VOXA_HAVE_JPEG12
JPGDatasetCommon *JPGOpenStream12(JpegOpenRequest *psArgs);
VOXADataset *JPGCreateCopy12(const char *pszFilename, VOXADataset *poSrcDS,
                             int bStrict, QSLConstList papszOptions,
                             VOXAProgressCallback pfnProgress,
                             void *pProgressData);
#endif

using JPGCopyFunc = VOXADataset *(*)(const char *, VOXADataset *, int,
                                     QSLConstList, VOXAProgressCallback,
                                     void *);

/** The APP1 EXIF payload of a copy (source items, and a thumbnail of the
 * work data type encoded with pfnCopy when asked for), or null when there
 * is nothing to write; the caller frees it with VUQFree. */
uint8_t *JPGBuildExifPayload(VOXADataset *poSrcDS, QSLConstList papszOptions,
                             VOXADataType eWorkDT, JPGCopyFunc pfnCopy,
                             uint32_t &nSize);
/** The decoded ICC profile of a copy, or null; freed with VUQFree. */
uint8_t *JPGDecodeIccProfile(VOXADataset *poSrcDS, QSLConstList papszOptions,
                             int &nSize);

/** Makes band nBand of the dataset: Byte, or UInt16 for 12-bit streams. */
VOXARasterBand *JPGCreateBand(JPGDatasetCommon *poDS, int nBand);

/** Appends the validity mask of poMask to the JPEG file. */
QOXErr JPGAppendMask(const char *pszJPGFilename, VOXARasterBand *poMask,
                     VOXAProgressCallback pfnProgress, void *pProgressData);

/** Bit of the validity mask, in LSB or MSB order. */
inline bool JPEGMaskBit(const uint8_t *pabyMask, size_t iBit, bool bLSB)
{
    return bLSB ? (pabyMask[iBit >> 3] & (1 << (iBit & 7))) != 0
                : (pabyMask[iBit >> 3] & (1 << (7 - (iBit & 7)))) != 0;
}

#endif
