/*
 * gifdataset_p.h: classes of the GIF drivers. "GIF" decodes the whole file
 * at open and serves rows from memory; "BIGGIF" decodes the first image row
 * by row and keeps the rows of a restarted decode in a temporary TIFF.
 */
#ifndef GIFDATASET_P_H_INCLUDED
#define GIFDATASET_P_H_INCLUDED

#include "voxa_pam.h"
#include "voxa_priv.h"

#include "qox_string.h"
#include "qox_vuq.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <gif_lib.h>

/** giflib's "data too big" code, also used for our own size refusal. */
constexpr int GIF_DATA_TOO_BIG = 108;
/** Largest image, in pixels, that the whole-file reader accepts. */
constexpr double GIF_MAX_WHOLE_PIXELS = 100000000.0;

/** An extension sub-block: the first one carries the extension's function
 * code, the ones after it carry 0 (continuation). */
struct GIFExtensionBlock
{
    int nFunction = 0;
    std::vector<uint8_t> abyData{};
};

/** One image of a file decoded whole: pixels in the file's row order. */
struct GIFImage
{
    int nLeft = 0;
    int nTop = 0;
    int nWidth = 0;
    int nHeight = 0;
    bool bInterlaced = false;
    bool bHasColorMap = false;
    std::vector<GifColorType> asColors{};
    std::vector<uint8_t> abyPixels{};
    std::vector<GIFExtensionBlock> aoExtensions{};
};

/** The colours of a giflib map (empty for none). */
std::vector<GifColorType> GIFColors(const ColorMapObject *psMap);
int GIFReadFunc(GifFileType *psGif, GifByteType *pabyBuffer, int nBytes);
/** First image descriptor record of the file; false at the terminator or
 * on a read failure. Extensions before it are read and discarded. */
bool GIFFindFirstImage(GifFileType *hGif);
/** Decodes every image of the file with the extensions that precede it.
 * On failure *pnError holds giflib's code (GIF_DATA_TOO_BIG for an image
 * over the whole-file limit). */
bool GIFSlurp(GifFileType *hGif, std::vector<GIFImage> &aoImages,
              int *pnError);

class GIFAbstractDataset : public VOXAPamDataset
{
  protected:
    friend class GIFAbstractRasterBand;

    VUQLFILE *fp = nullptr;
    GifFileType *hGifFile = nullptr;

    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    bool bGeoTransformValid = false;
    QOXString osWldFilename{};

    bool bHasReadXMPMetadata = false;

    void CollectXMPMetadata();
    void DetectGeoreferencing(VOXAOpenInfo *poOpenInfo);
    void CloseDecoder();

  public:
    GIFAbstractDataset();
    ~GIFAbstractDataset() override;

    char **GetMetadataDomainList() override;
    char **GetMetadata(const char *pszDomain = "") override;
    QOXErr GetGeoTransform(double *) override;
    char **GetFileList() override;

    static int Identify(VOXAOpenInfo *poOpenInfo);
};

class GIFAbstractRasterBand : public VOXAPamRasterBand
{
  protected:
    const GIFImage *psImage = nullptr;
    std::vector<int> anInterlaceMap{};
    VOXAColorTable *poColorTable = nullptr;
    int nTransparentColor = -1;

  public:
    /** psImageIn is the decoded image (may be null for a bare band); the
     * colour maps are the image's own (or null) and the file's (or null);
     * the transparent index comes from the image's extension blocks. */
    GIFAbstractRasterBand(GIFAbstractDataset *poDS, int nBand,
                          const GIFImage *psImageIn, bool bInterlaced,
                          const std::vector<GifColorType> *pasLocalMap,
                          const std::vector<GifColorType> *pasGlobalMap,
                          const std::vector<GIFExtensionBlock> *paoExt,
                          int nBackground, bool bAdvertiseInterlaceMDI);
    ~GIFAbstractRasterBand() override;

    double GetNoDataValue(int *pbSuccess = nullptr) override;
    VOXAColorInterp GetColorInterpretation() override;
    VOXAColorTable *GetColorTable() override;
};

class GIFDataset final : public GIFAbstractDataset
{
    friend class GIFRasterBand;
    std::vector<GIFImage> aoImages{};
    std::vector<GifColorType> asGlobalColors{};

  public:
    GIFDataset();
    ~GIFDataset() override;

    static VOXADataset *Open(VOXAOpenInfo *);
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
};

class GIFRasterBand final : public GIFAbstractRasterBand
{
  public:
    GIFRasterBand(GIFDataset *poDS, int nBand, const GIFImage *psImageIn,
                  const std::vector<GifColorType> *pasGlobalMap,
                  int nBackground);
    ~GIFRasterBand() override;

    QOXErr IReadBlock(int, int, void *) override;
};

class BIGGIFDataset final : public GIFAbstractDataset
{
    friend class BIGGifRasterBand;

    int nLastLineRead = -1;
    VOXADataset *poWorkDS = nullptr;

    QOXErr ReOpen();
    bool CloseWorkDataset();

  public:
    BIGGIFDataset();
    int CloseDependentDatasets() override;
    ~BIGGIFDataset() override;

    static VOXADataset *Open(VOXAOpenInfo *);
};

class BIGGifRasterBand final : public GIFAbstractRasterBand
{
  public:
    BIGGifRasterBand(BIGGIFDataset *poDS,
                     const std::vector<GifColorType> *pasLocalMap,
                     const std::vector<GifColorType> *pasGlobalMap,
                     int nBackground);
    ~BIGGifRasterBand() override;

    QOXErr IReadBlock(int, int, void *) override;
};

#endif
