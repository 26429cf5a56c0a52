// The "RPFTOC" driver: an RPF table of contents (A.TOC, bare or wrapped in
// NITF) lists one subdataset per boundary rectangle; a subdataset is a
// virtual mosaic of the boundary's frame files, each reached through a
// pooled proxy that opens the frame only while one of its blocks is read.
#include "rpftoclib.h"

#include "vrt/vrtdataset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_colortable.h"
#include "voxa_frmts.h"
#include "voxa_pam.h"
#include "voxa_priv.h"
#include "voxa_proxy.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int GEOTRSFRM_TOPLEFT_X = 0;
constexpr int GEOTRSFRM_WE_RES = 1;
constexpr int GEOTRSFRM_ROTATION_PARAM1 = 2;
constexpr int GEOTRSFRM_TOPLEFT_Y = 3;
constexpr int GEOTRSFRM_ROTATION_PARAM2 = 4;
constexpr int GEOTRSFRM_NS_RES = 5;

constexpr const char *ENTRY_PREFIX = "NITF_TOC_ENTRY:";

const unsigned char abyBareSignature[15] = {0x00, 0x00, 0x30, ' ', ' ',
                                            ' ',  ' ',  ' ',  ' ', ' ',
                                            'A',  '.',  'T',  'O', 'C'};

bool HasBareSignature(const unsigned char *pabyHeader)
{
    return memcmp(pabyHeader, abyBareSignature, 15) == 0;
}

} // namespace

/************************************************************************/
/*                            RPFTOCDataset                             */
/************************************************************************/

class RPFTOCDataset final : public VOXAPamDataset
{
    char **papszSubDatasets = nullptr;
    char *pszProjection = nullptr;
    bool bGotGeoTransform = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    char **papszFileList = nullptr;

  protected:
    const char *_GetProjectionRef() override
    {
        return pszProjection ? pszProjection : "";
    }
    QOXErr _SetProjection(const char *pszNewProjection) override
    {
        VUQFree(pszProjection);
        pszProjection = VUQStrdup(pszNewProjection ? pszNewProjection : "");
        return QE_None;
    }

  public:
    RPFTOCDataset() = default;
    ~RPFTOCDataset() override
    {
        QSLDestroy(papszSubDatasets);
        VUQFree(pszProjection);
        QSLDestroy(papszFileList);
    }
    RPFTOCDataset(const RPFTOCDataset &) = delete;
    RPFTOCDataset &operator=(const RPFTOCDataset &) = delete;

    char **GetMetadata(const char *pszDomain = "") override
    {
        if (pszDomain != nullptr && EQUAL(pszDomain, "SUBDATASETS"))
            return papszSubDatasets;
        return VOXAPamDataset::GetMetadata(pszDomain);
    }

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override
    {
        return OldSetProjectionFromSetSpatialRef(poSRS);
    }

    QOXErr GetGeoTransform(double *padfGeoTransform) override
    {
        if (!bGotGeoTransform)
            return QE_Failure;
        memcpy(padfGeoTransform, adfGeoTransform, sizeof(adfGeoTransform));
        return QE_None;
    }
    QOXErr SetGeoTransform(double *padfGeoTransform) override
    {
        bGotGeoTransform = true;
        memcpy(adfGeoTransform, padfGeoTransform, sizeof(adfGeoTransform));
        return QE_None;
    }

    char **GetFileList() override
    {
        return QSLDuplicate(papszFileList);
    }

    void AddSubDataset(const char *pszFilename, const RPFTOCBoundary *tocEntry);
    void SetSize(int nX, int nY)
    {
        nRasterXSize = nX;
        nRasterYSize = nY;
    }

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *OpenTOC(NITFFileHandle *psFile,
                                const char *pszFilename,
                                const char *entryName,
                                const char *openInformationName);

    friend class RPFTOCSubDataset;
};

/************************************************************************/
/*                          RPFTOCSubDataset                            */
/************************************************************************/

class RPFTOCSubDataset final : public VRTDataset
{
    /* One block of palette indices, shared by the four colour bands. */
    const void *cachedTileKey = nullptr;
    int cachedTileBlockXOff = -1;
    int cachedTileBlockYOff = -1;
    std::vector<unsigned char> cachedTileData{};
    char **papszFileList = nullptr;

  public:
    RPFTOCSubDataset(int nXSize, int nYSize) : VRTDataset(nXSize, nYSize)
    {
        /* A mosaic built in memory is never written back. */
        SetWritable(false);
    }
    ~RPFTOCSubDataset() override
    {
        QSLDestroy(papszFileList);
    }
    RPFTOCSubDataset(const RPFTOCSubDataset &) = delete;
    RPFTOCSubDataset &operator=(const RPFTOCSubDataset &) = delete;

    char **GetFileList() override
    {
        return QSLDuplicate(papszFileList);
    }

    bool GetCachedTile(const void *key, int nBlockXOff, int nBlockYOff,
                       void *pData, size_t nBytes)
    {
        if (key == cachedTileKey && nBlockXOff == cachedTileBlockXOff &&
            nBlockYOff == cachedTileBlockYOff &&
            cachedTileData.size() >= nBytes)
        {
            memcpy(pData, cachedTileData.data(), nBytes);
            return true;
        }
        return false;
    }
    void SetCachedTile(const void *key, int nBlockXOff, int nBlockYOff,
                       const void *pData, size_t nBytes)
    {
        if (cachedTileData.size() < nBytes)
            cachedTileData.resize(nBytes);
        memcpy(cachedTileData.data(), pData, nBytes);
        cachedTileKey = key;
        cachedTileBlockXOff = nBlockXOff;
        cachedTileBlockYOff = nBlockYOff;
    }

    static VOXADataset *CreateDataSetFromTocEntry(
        const char *openInformationName, const char *pszTOCFileName,
        int nEntry, const RPFTOCBoundary *entry, int isRGBA,
        char **papszMetadataRPFTOCFile);
};

/************************************************************************/
/*                      RPFTOCProxyRasterDataSet                        */
/************************************************************************/

class RPFTOCProxyRasterDataSet final : public VOXAProxyPoolDataset
{
    bool checkDone = false;
    bool checkOK = false;
    double nwLong;
    double nwLat;
    VOXAColorTable *colorTableRef = nullptr;
    int bHasNoDataValue = FALSE;
    double noDataValue = 0;
    RPFTOCSubDataset *subdataset;

  public:
    RPFTOCProxyRasterDataSet(RPFTOCSubDataset *subdatasetIn,
                             const char *fileNameIn, int nRasterXSizeIn,
                             int nRasterYSizeIn, int nBlockXSizeIn,
                             int nBlockYSizeIn, const char *projectionRefIn,
                             double nwLongIn, double nwLatIn, int nBandsIn);

    VOXADataset *RefUnderlyingDataset() const override
    {
        return VOXAProxyPoolDataset::RefUnderlyingDataset();
    }
    void UnrefUnderlyingDataset(VOXADataset *poDS) const override
    {
        VOXAProxyPoolDataset::UnrefUnderlyingDataset(poDS);
    }

    void SetReferenceColorTable(VOXAColorTable *colorTableRefIn)
    {
        colorTableRef = colorTableRefIn;
    }
    const VOXAColorTable *GetReferenceColorTable() const
    {
        return colorTableRef;
    }
    void SetNoDataValue(double noDataValueIn)
    {
        noDataValue = noDataValueIn;
        bHasNoDataValue = TRUE;
    }
    double GetNoDataValue(int *pbHasNoDataValue) const
    {
        if (pbHasNoDataValue)
            *pbHasNoDataValue = bHasNoDataValue;
        return noDataValue;
    }
    RPFTOCSubDataset *GetSubDataset()
    {
        return subdataset;
    }
    bool SanityCheckOK(VOXADataset *sourceDS);
};

/************************************************************************/
/*                       RPFTOCProxyRasterBandRGBA                      */
/************************************************************************/

class RPFTOCProxyRasterBandRGBA final : public VOXAPamRasterBand
{
    bool initDone = false;
    unsigned char colorTable[256] = {};
    int blockByteSize = 0;

    void Expand(void *pImage, const void *srcImage)
    {
        unsigned char *pabyDst = static_cast<unsigned char *>(pImage);
        const unsigned char *pabySrc =
            static_cast<const unsigned char *>(srcImage);
        for (int i = 0; i < blockByteSize; i++)
            pabyDst[i] = colorTable[pabySrc[i]];
    }

  public:
    RPFTOCProxyRasterBandRGBA(VOXAProxyPoolDataset *poDSIn, int nBandIn,
                              int nBlockXSizeIn, int nBlockYSizeIn)
    {
        poDS = poDSIn;
        nRasterXSize = poDSIn->GetRasterXSize();
        nRasterYSize = poDSIn->GetRasterYSize();
        nBlockXSize = nBlockXSizeIn;
        nBlockYSize = nBlockYSizeIn;
        eDataType = VDT_Byte;
        nBand = nBandIn;
        blockByteSize = nBlockXSize * nBlockYSize;
    }

    VOXAColorInterp GetColorInterpretation() override
    {
        return static_cast<VOXAColorInterp>(VCI_RedBand + nBand - 1);
    }

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
};

/************************************************************************/
/*                     RPFTOCProxyRasterBandPalette                     */
/************************************************************************/

class RPFTOCProxyRasterBandPalette final : public VOXAPamRasterBand
{
    bool initDone = false;
    int blockByteSize = 0;
    bool samePalette = false;
    unsigned char remapLUT[256] = {};

  public:
    RPFTOCProxyRasterBandPalette(VOXAProxyPoolDataset *poDSIn, int nBandIn,
                                 int nBlockXSizeIn, int nBlockYSizeIn)
    {
        poDS = poDSIn;
        nRasterXSize = poDSIn->GetRasterXSize();
        nRasterYSize = poDSIn->GetRasterYSize();
        nBlockXSize = nBlockXSizeIn;
        nBlockYSize = nBlockYSizeIn;
        eDataType = VDT_Byte;
        nBand = nBandIn;
        blockByteSize = nBlockXSize * nBlockYSize;
    }

    double GetNoDataValue(int *bHasNoDataValue) override
    {
        return static_cast<RPFTOCProxyRasterDataSet *>(poDS)->GetNoDataValue(
            bHasNoDataValue);
    }
    VOXAColorInterp GetColorInterpretation() override
    {
        return VCI_PaletteIndex;
    }
    VOXAColorTable *GetColorTable() override
    {
        return const_cast<VOXAColorTable *>(
            static_cast<RPFTOCProxyRasterDataSet *>(poDS)
                ->GetReferenceColorTable());
    }

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
};

/************************************************************************/
/*                    RPFTOCProxyRasterDataSet()                        */
/************************************************************************/

RPFTOCProxyRasterDataSet::RPFTOCProxyRasterDataSet(
    RPFTOCSubDataset *subdatasetIn, const char *fileNameIn, int nRasterXSizeIn,
    int nRasterYSizeIn, int nBlockXSizeIn, int nBlockYSizeIn,
    const char *projectionRefIn, double nwLongIn, double nwLatIn,
    int nBandsIn)
    : VOXAProxyPoolDataset(fileNameIn, nRasterXSizeIn, nRasterYSizeIn,
                           VA_ReadOnly, TRUE, projectionRefIn),
      nwLong(nwLongIn), nwLat(nwLatIn), subdataset(subdatasetIn)
{
    if (nBandsIn == 4)
    {
        for (int i = 0; i < 4; i++)
            SetBand(i + 1, new RPFTOCProxyRasterBandRGBA(
                               this, i + 1, nBlockXSizeIn, nBlockYSizeIn));
    }
    else
    {
        SetBand(1, new RPFTOCProxyRasterBandPalette(this, 1, nBlockXSizeIn,
                                                    nBlockYSizeIn));
    }
}

/************************************************************************/
/*                           SanityCheckOK()                            */
/************************************************************************/

bool RPFTOCProxyRasterDataSet::SanityCheckOK(VOXADataset *sourceDS)
{
    if (checkDone)
        return checkOK;

    const char *pszDesc = GetDescription();
    checkOK = true;
    checkDone = true;

    double l_adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    sourceDS->GetGeoTransform(l_adfGeoTransform);
    if (!(fabs(l_adfGeoTransform[GEOTRSFRM_TOPLEFT_X] - nwLong) <
          l_adfGeoTransform[1]))
        QOXError(QE_Failure, QOXE_Generic,
                 "For %s, assert 'fabs(l_adfGeoTransform[GEOTRSFRM_TOPLEFT_X] "
                 "- nwLong) < l_adfGeoTransform[1]' failed",
                 pszDesc);
    if (!(fabs(l_adfGeoTransform[GEOTRSFRM_TOPLEFT_Y] - nwLat) <
          fabs(l_adfGeoTransform[5])))
        QOXError(QE_Failure, QOXE_Generic,
                 "For %s, assert 'fabs(l_adfGeoTransform[GEOTRSFRM_TOPLEFT_Y] "
                 "- nwLat) < fabs(l_adfGeoTransform[5])' failed",
                 pszDesc);
    if (!(l_adfGeoTransform[GEOTRSFRM_ROTATION_PARAM1] == 0 &&
          l_adfGeoTransform[GEOTRSFRM_ROTATION_PARAM2] == 0))
        QOXError(QE_Failure, QOXE_Generic,
                 "For %s, assert "
                 "'l_adfGeoTransform[GEOTRSFRM_ROTATION_PARAM1] == 0 && "
                 "l_adfGeoTransform[GEOTRSFRM_ROTATION_PARAM2] == 0' failed",
                 pszDesc);
    if (sourceDS->GetRasterCount() != 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "For %s, assert 'sourceDS->GetRasterCount() == 1' failed",
                 pszDesc);
        checkOK = false;
        return checkOK;
    }
    if (sourceDS->GetRasterXSize() != nRasterXSize)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "For %s, assert 'sourceDS->GetRasterXSize() == "
                 "nRasterXSize' failed",
                 pszDesc);
        checkOK = false;
    }
    if (sourceDS->GetRasterYSize() != nRasterYSize)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "For %s, assert 'sourceDS->GetRasterYSize() == "
                 "nRasterYSize' failed",
                 pszDesc);
        checkOK = false;
    }
    if (!EQUAL(sourceDS->GetProjectionRef(), GetProjectionRef()))
        QOXError(QE_Failure, QOXE_Generic,
                 "For %s, assert 'EQUAL(sourceDS->GetProjectionRef(), "
                 "GetProjectionRef())' failed",
                 pszDesc);

    int src_nBlockXSize = 0;
    int src_nBlockYSize = 0;
    int nBlockXSize = 0;
    int nBlockYSize = 0;
    sourceDS->GetRasterBand(1)->GetBlockSize(&src_nBlockXSize,
                                             &src_nBlockYSize);
    GetRasterBand(1)->GetBlockSize(&nBlockXSize, &nBlockYSize);
    if (src_nBlockXSize != nBlockXSize)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "For %s, assert 'src_nBlockXSize == nBlockXSize' failed",
                 pszDesc);
        checkOK = false;
    }
    if (src_nBlockYSize != nBlockYSize)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "For %s, assert 'src_nBlockYSize == nBlockYSize' failed",
                 pszDesc);
        checkOK = false;
    }
    if (sourceDS->GetRasterBand(1)->GetColorInterpretation() !=
        VCI_PaletteIndex)
        QOXError(QE_Failure, QOXE_Generic,
                 "For %s, assert "
                 "'sourceDS->GetRasterBand(1)->GetColorInterpretation() == "
                 "VCI_PaletteIndex' failed",
                 pszDesc);
    if (sourceDS->GetRasterBand(1)->GetRasterDataType() != VDT_Byte)
        QOXError(QE_Failure, QOXE_Generic,
                 "For %s, assert "
                 "'sourceDS->GetRasterBand(1)->GetRasterDataType() == "
                 "VDT_Byte' failed",
                 pszDesc);
    return checkOK;
}

/************************************************************************/
/*                 RPFTOCProxyRasterBandRGBA::IReadBlock()              */
/************************************************************************/

QOXErr RPFTOCProxyRasterBandRGBA::IReadBlock(int nBlockXOff, int nBlockYOff,
                                             void *pImage)
{
    auto proxyDS = static_cast<RPFTOCProxyRasterDataSet *>(poDS);
    VOXADataset *ds = proxyDS->RefUnderlyingDataset();
    if (ds == nullptr)
        return QE_Failure;
    if (!proxyDS->SanityCheckOK(ds))
    {
        proxyDS->UnrefUnderlyingDataset(ds);
        return QE_Failure;
    }

    VOXARasterBand *srcBand = ds->GetRasterBand(1);
    if (!initDone)
    {
        int bHasNoDataValue = FALSE;
        const int noDataValue =
            static_cast<int>(srcBand->GetNoDataValue(&bHasNoDataValue));
        const VOXAColorTable *poCT = srcBand->GetColorTable();
        const int nEntries = poCT ? poCT->GetColorEntryCount() : 0;
        for (int i = 0; i < nEntries && i < 256; i++)
        {
            const VOXAColorEntry *entry = poCT->GetColorEntry(i);
            if (nBand == 1)
                colorTable[i] = static_cast<unsigned char>(entry->component1);
            else if (nBand == 2)
                colorTable[i] = static_cast<unsigned char>(entry->component2);
            else if (nBand == 3)
                colorTable[i] = static_cast<unsigned char>(entry->component3);
            else
                colorTable[i] = (bHasNoDataValue && i == noDataValue)
                                    ? 0
                                    : static_cast<unsigned char>(entry->component4);
        }
        if (bHasNoDataValue && nEntries == noDataValue && noDataValue < 256)
            colorTable[nEntries] = 0;
        initDone = true;
    }

    RPFTOCSubDataset *sub = proxyDS->GetSubDataset();
    QOXErr ret = QE_None;
    const void *key = proxyDS;
    if (sub->GetCachedTile(key, nBlockXOff, nBlockYOff, pImage,
                           static_cast<size_t>(blockByteSize)))
    {
        Expand(pImage, pImage);
    }
    else
    {
        QOXDebug("RPFTOC", "Read (%d, %d) of band %d, of file %s", nBlockXOff,
                 nBlockYOff, nBand, proxyDS->GetDescription());
        ret = srcBand->ReadBlock(nBlockXOff, nBlockYOff, pImage);
        if (ret == QE_None)
        {
            sub->SetCachedTile(key, nBlockXOff, nBlockYOff, pImage,
                               static_cast<size_t>(blockByteSize));
            Expand(pImage, pImage);
        }
    }

    /* The colour blocks of one frame block are produced together, from the
     * one read of its palette indices. */
    if (nBand == 1)
    {
        for (int iBand = 2; iBand <= 4; iBand++)
        {
            VOXARasterBlock *poBlock =
                poDS->GetRasterBand(iBand)->GetLockedBlockRef(nBlockXOff,
                                                              nBlockYOff);
            if (poBlock)
                poBlock->DropLock();
        }
    }

    proxyDS->UnrefUnderlyingDataset(ds);
    return ret;
}

/************************************************************************/
/*               RPFTOCProxyRasterBandPalette::IReadBlock()             */
/************************************************************************/

QOXErr RPFTOCProxyRasterBandPalette::IReadBlock(int nBlockXOff,
                                                int nBlockYOff, void *pImage)
{
    auto proxyDS = static_cast<RPFTOCProxyRasterDataSet *>(poDS);
    VOXADataset *ds = proxyDS->RefUnderlyingDataset();
    if (ds == nullptr)
        return QE_Failure;
    if (!proxyDS->SanityCheckOK(ds))
    {
        proxyDS->UnrefUnderlyingDataset(ds);
        return QE_Failure;
    }

    VOXARasterBand *srcBand = ds->GetRasterBand(1);
    const QOXErr ret = srcBand->ReadBlock(nBlockXOff, nBlockYOff, pImage);

    if (!initDone)
    {
        int approximateMatching = 0;
        if (srcBand->GetIndexColorTranslationTo(this, remapLUT,
                                                &approximateMatching))
        {
            samePalette = false;
            if (approximateMatching)
                QOXError(QE_Failure, QOXE_Generic,
                         "Palette for %s is different from reference "
                         "palette. Coudln't remap exactly all colors. "
                         "Trying to find closest matches.\n",
                         GetDataset()->GetDescription());
        }
        else
            samePalette = true;
        initDone = true;
    }

    if (!samePalette)
    {
        unsigned char *data = static_cast<unsigned char *>(pImage);
        for (int i = 0; i < blockByteSize; i++)
            data[i] = remapLUT[data[i]];
    }

    proxyDS->UnrefUnderlyingDataset(ds);
    return ret;
}

/************************************************************************/
/*                        RPFTOCBuildEntryName()                        */
/************************************************************************/

static std::string RPFTOCBuildEntryName(const RPFTOCBoundary *entry)
{
    std::string osName;
    if (entry->seriesAbbreviation)
        osName = QOXSPrintf("%s_%s_%s_%s_%d", entry->type,
                            entry->seriesAbbreviation, entry->scale,
                            entry->zone, entry->boundaryId);
    else
        osName = QOXSPrintf("%s_%s_%s_%d", entry->type, entry->scale,
                            entry->zone, entry->boundaryId);
    for (char &ch : osName)
    {
        if (ch == ':' || ch == ' ')
            ch = '_';
    }
    return osName;
}

/************************************************************************/
/*                           AddSubDataset()                            */
/************************************************************************/

void RPFTOCDataset::AddSubDataset(const char *pszFilename,
                                  const RPFTOCBoundary *tocEntry)
{
    const int nCount = QSLCount(papszSubDatasets) / 2 + 1;
    const std::string osEntry = RPFTOCBuildEntryName(tocEntry);

    const std::string osNameKey = QOXSPrintf("SUBDATASET_%d_NAME", nCount);
    papszSubDatasets = QSLSetNameValue(
        papszSubDatasets, osNameKey.c_str(),
        QOXSPrintf("NITF_TOC_ENTRY:%s:%s", osEntry.c_str(), pszFilename));

    const std::string osDescKey = QOXSPrintf("SUBDATASET_%d_DESC", nCount);
    if (tocEntry->seriesAbbreviation)
        papszSubDatasets = QSLSetNameValue(
            papszSubDatasets, osDescKey.c_str(),
            QOXSPrintf("%s:%s:%s:%s:%s:%d", tocEntry->type,
                       tocEntry->seriesAbbreviation, tocEntry->seriesName,
                       tocEntry->scale, tocEntry->zone, tocEntry->boundaryId));
    else
        papszSubDatasets = QSLSetNameValue(
            papszSubDatasets, osDescKey.c_str(),
            QOXSPrintf("%s:%s:%s:%d", tocEntry->type, tocEntry->scale,
                       tocEntry->zone, tocEntry->boundaryId));
}

/************************************************************************/
/*                     CreateDataSetFromTocEntry()                      */
/************************************************************************/

VOXADataset *RPFTOCSubDataset::CreateDataSetFromTocEntry(
    const char *openInformationName, const char *pszTOCFileName, int nEntry,
    const RPFTOCBoundary *entry, int isRGBA, char **papszMetadataRPFTOCFile)
{
    VOXADriver *poDriver =
        static_cast<VOXADriver *>(VOXAGetDriverByName("VRT"));
    if (poDriver == nullptr)
        return nullptr;

    const int N = entry->nVertFrames * entry->nHorizFrames;
    if (N == 0)
        return nullptr;

    /* Frame size in pixels. */
    int sizeX = static_cast<int>((entry->seLong - entry->nwLong) /
                                     (entry->nHorizFrames *
                                      entry->horizInterval) +
                                 0.5);
    int sizeY = static_cast<int>((entry->nwLat - entry->seLat) /
                                     (entry->nVertFrames *
                                      entry->vertInterval) +
                                 0.5);

    /* Check the first existing frame. */
    int i = 0;
    for (; i < N; i++)
    {
        if (entry->frameEntries[i].fileExists)
            break;
    }
    if (i == N)
        return nullptr;

    const char *pszFirst = entry->frameEntries[i].fullFilePath;
    double geoTransf[6] = {0, 1, 0, 0, 0, 1};
    int nBlockXSize = 0;
    int nBlockYSize = 0;
    std::string osProjectionRef;
    {
        VOXADataset *poSrcDS = VOXADataset::FromHandle(
            VOXAOpenShared(pszFirst, VA_ReadOnly));
#define ASSERT_CREATE_VRT(x)                                                   \
    do                                                                         \
    {                                                                          \
        if (!(x))                                                              \
        {                                                                      \
            QOXError(QE_Failure, QOXE_Generic,                                 \
                     "For %s, assert '" #x "' failed", pszFirst);              \
            if (poSrcDS)                                                       \
                VOXAClose(VOXADataset::ToHandle(poSrcDS));                     \
            return nullptr;                                                    \
        }                                                                      \
    } while (false)

        ASSERT_CREATE_VRT(poSrcDS);
        poSrcDS->GetGeoTransform(geoTransf);
        ASSERT_CREATE_VRT(geoTransf[GEOTRSFRM_ROTATION_PARAM1] == 0 &&
                          geoTransf[GEOTRSFRM_ROTATION_PARAM2] == 0);
        ASSERT_CREATE_VRT(poSrcDS->GetRasterCount() == 1);
        ASSERT_CREATE_VRT((entry->horizInterval - geoTransf[GEOTRSFRM_WE_RES]) /
                              entry->horizInterval <
                          0.01);
        ASSERT_CREATE_VRT((entry->vertInterval -
                           (-geoTransf[GEOTRSFRM_NS_RES])) /
                              entry->horizInterval <
                          0.01);
        const int ds_sizeX = poSrcDS->GetRasterXSize();
        const int ds_sizeY = poSrcDS->GetRasterYSize();
        if (entry->zone[0] == '9' || entry->zone[0] == 'J')
        {
            sizeX = ds_sizeX;
            sizeY = ds_sizeY;
        }
        else
        {
            if (entry->seLong == 180.0)
                sizeX = ds_sizeX;
            else
                ASSERT_CREATE_VRT(sizeX == ds_sizeX);
            ASSERT_CREATE_VRT(sizeY == ds_sizeY);
        }
        poSrcDS->GetRasterBand(1)->GetBlockSize(&nBlockXSize, &nBlockYSize);
        ASSERT_CREATE_VRT(
            poSrcDS->GetRasterBand(1)->GetColorInterpretation() ==
            VCI_PaletteIndex);
        ASSERT_CREATE_VRT(poSrcDS->GetRasterBand(1)->GetRasterDataType() ==
                          VDT_Byte);
#undef ASSERT_CREATE_VRT
        osProjectionRef = poSrcDS->GetProjectionRef();
        VOXAClose(VOXADataset::ToHandle(poSrcDS));
    }

    /* A mosaic beyond the int range cannot be addressed. */
    if (sizeX <= 0 || sizeY <= 0 ||
        static_cast<int64_t>(sizeX) * entry->nHorizFrames > INT_MAX ||
        static_cast<int64_t>(sizeY) * entry->nVertFrames > INT_MAX)
        return nullptr;

    auto poVirtualDS = new RPFTOCSubDataset(sizeX * entry->nHorizFrames,
                                            sizeY * entry->nVertFrames);
    poVirtualDS->poDriver =
        static_cast<VOXADriver *>(VOXAGetDriverByName("RPFTOC"));
    if (papszMetadataRPFTOCFile)
        poVirtualDS->SetMetadata(papszMetadataRPFTOCFile);

    poVirtualDS->SetProjection(osProjectionRef.c_str());
    geoTransf[GEOTRSFRM_TOPLEFT_X] = entry->nwLong;
    geoTransf[GEOTRSFRM_TOPLEFT_Y] = entry->nwLat;
    poVirtualDS->SetGeoTransform(geoTransf);

    int nBands = 0;
    if (isRGBA)
    {
        nBands = 4;
        for (int iBand = 0; iBand < 4; iBand++)
        {
            poVirtualDS->AddBand(VDT_Byte, nullptr);
            poVirtualDS->GetRasterBand(iBand + 1)->SetColorInterpretation(
                static_cast<VOXAColorInterp>(VCI_RedBand + iBand));
        }
    }
    else
    {
        nBands = 1;
        poVirtualDS->AddBand(VDT_Byte, nullptr);
        VOXARasterBand *poBand = poVirtualDS->GetRasterBand(1);
        poBand->SetColorInterpretation(VCI_PaletteIndex);

        /* The reference palette: the first frame with a palette that is not
         * all black. */
        for (int j = 0; j < N; j++)
        {
            if (!entry->frameEntries[j].fileExists)
                continue;
            VOXADataset *poSrcDS = VOXADataset::FromHandle(VOXAOpenShared(
                entry->frameEntries[j].fullFilePath, VA_ReadOnly));
            if (poSrcDS == nullptr)
                continue;
            bool bAllBlack = true;
            if (poSrcDS->GetRasterCount() == 1)
            {
                VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(1);
                int bHasNoDataValue = FALSE;
                const double noDataValue =
                    poSrcBand->GetNoDataValue(&bHasNoDataValue);
                if (bHasNoDataValue)
                    poBand->SetNoDataValue(noDataValue);
                const VOXAColorTable *poCT = poSrcBand->GetColorTable();
                if (poCT)
                {
                    poBand->SetColorTable(const_cast<VOXAColorTable *>(poCT));
                    const int nEntries = poCT->GetColorEntryCount();
                    for (int k = 0; k < nEntries; k++)
                    {
                        if (bHasNoDataValue && k == static_cast<int>(noDataValue))
                            continue;
                        const VOXAColorEntry *e = poCT->GetColorEntry(k);
                        if (e->component1 != 0 || e->component2 != 0 || e->component3 != 0)
                        {
                            bAllBlack = false;
                            break;
                        }
                    }
                }
            }
            VOXAClose(VOXADataset::ToHandle(poSrcDS));
            if (!bAllBlack)
                break;
            QOXDebug("RPFTOC", "Skipping %s. Its palette is all black.",
                     entry->frameEntries[j].fullFilePath);
        }
    }

    poVirtualDS->oOvManager.Initialize(
        poVirtualDS, QOXSPrintf("%s.%d", pszTOCFileName, nEntry + 1));

    poVirtualDS->SetDescription(pszTOCFileName);
    poVirtualDS->papszFileList = poVirtualDS->VOXADataset::GetFileList();
    poVirtualDS->SetDescription(openInformationName);

    int iFile = 0;
    for (i = 0; i < N; i++)
    {
        const RPFTOCFrame &frame = entry->frameEntries[i];
        if (!frame.fileExists)
            continue;
        const char *pszName = frame.fullFilePath;
        poVirtualDS->SetMetadataItem(QOXSPrintf("FILENAME_%d", iFile),
                                     pszName);
        poVirtualDS->papszFileList =
            QSLAddString(poVirtualDS->papszFileList, pszName);
        iFile++;

        auto ds = new RPFTOCProxyRasterDataSet(
            poVirtualDS, pszName, sizeX, sizeY, nBlockXSize, nBlockYSize,
            poVirtualDS->GetProjectionRef(),
            entry->nwLong + frame.frameCol * entry->horizInterval * sizeX,
            entry->nwLat - frame.frameRow * entry->vertInterval * sizeY,
            nBands);
        if (nBands == 1)
        {
            VOXARasterBand *poBand = poVirtualDS->GetRasterBand(1);
            ds->SetReferenceColorTable(poBand->GetColorTable());
            int bHasNoDataValue = FALSE;
            const double noDataValue =
                poBand->GetNoDataValue(&bHasNoDataValue);
            if (bHasNoDataValue)
                ds->SetNoDataValue(noDataValue);
        }

        for (int iBand = 0; iBand < nBands; iBand++)
        {
            auto poBand = static_cast<VRTSourcedRasterBand *>(
                poVirtualDS->GetRasterBand(iBand + 1));
            poBand->AddSimpleSource(
                ds->GetRasterBand(iBand + 1), 0, 0, sizeX, sizeY,
                frame.frameCol * sizeX, frame.frameRow * sizeY, sizeX, sizeY);
        }

        /* The sources hold the remaining references. */
        ds->Dereference();
    }

    poVirtualDS->SetMetadataItem("NITF_SCALE", entry->scale);
    poVirtualDS->SetMetadataItem(
        "NITF_SERIES_ABBREVIATION",
        entry->seriesAbbreviation ? entry->seriesAbbreviation : "Unknown");
    poVirtualDS->SetMetadataItem(
        "NITF_SERIES_NAME", entry->seriesName ? entry->seriesName : "Unknown");

    return poVirtualDS;
}

/************************************************************************/
/*                               OpenTOC()                              */
/************************************************************************/

VOXADataset *RPFTOCDataset::OpenTOC(NITFFileHandle *psFile,
                                    const char *pszFilename,
                                    const char *entryName,
                                    const char *openInformationName)
{
    char buffer[48];
    RPFTOCContents *toc = nullptr;
    if (psFile)
        toc = RPFTOCRead(pszFilename, psFile);
    else
    {
        VUQLFILE *fp = VUQFOpenL(pszFilename, "rb");
        if (fp == nullptr)
        {
            QOXError(QE_Failure, QOXE_CannotOpen, "Failed to open file %s.",
                     pszFilename);
            return nullptr;
        }
        if (VUQFReadL(buffer, 1, 48, fp) != 48)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
            VUQFCloseL(fp);
            return nullptr;
        }
        toc = RPFTOCReadFromBuffer(pszFilename, fp, buffer);
        VUQFCloseL(fp);
    }
    if (toc == nullptr)
        return nullptr;

    const int isRGBA =
        QOXTestBool(QOXGetConfigOption("RPFTOC_FORCE_RGBA", "NO"));

    if (entryName != nullptr)
    {
        for (int i = 0; i < toc->nEntries; i++)
        {
            if (EQUAL(entryName,
                      RPFTOCBuildEntryName(&toc->entries[i]).c_str()))
            {
                VOXADataset *ds = RPFTOCSubDataset::CreateDataSetFromTocEntry(
                    openInformationName, pszFilename, i, &toc->entries[i],
                    isRGBA, psFile ? psFile->papszMetadata : nullptr);
                RPFTOCFree(toc);
                return ds;
            }
        }
        QOXError(QE_Failure, QOXE_Generic,
                 "The entry %s does not exist in file %s.", entryName,
                 pszFilename);
        RPFTOCFree(toc);
        return nullptr;
    }

    auto ds = new RPFTOCDataset();
    if (psFile)
        ds->SetMetadata(psFile->papszMetadata);

    bool ok = false;
    std::string osProjectionRef;
    double nwLong = 0, nwLat = 0, seLong = 0, seLat = 0;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};

    ds->papszFileList = QSLAddString(ds->papszFileList, pszFilename);

    for (int i = 0; i < toc->nEntries; i++)
    {
        if (toc->entries[i].isOverviewOrLegend)
            continue;
        VOXADataset *tmpDS = RPFTOCSubDataset::CreateDataSetFromTocEntry(
            openInformationName, pszFilename, i, &toc->entries[i], isRGBA,
            nullptr);
        if (tmpDS == nullptr)
            continue;

        char **papszSubFiles = tmpDS->GetFileList();
        if (papszSubFiles != nullptr && papszSubFiles[0] != nullptr)
            ds->papszFileList = QSLInsertStrings(
                ds->papszFileList, -1, papszSubFiles + 1);
        QSLDestroy(papszSubFiles);

        tmpDS->GetGeoTransform(adfGeoTransform);
        const char *pszTmpProj = tmpDS->GetProjectionRef();
        if (osProjectionRef.empty() && !ok)
        {
            osProjectionRef = pszTmpProj;
            nwLong = adfGeoTransform[0];
            nwLat = adfGeoTransform[3];
            seLong = nwLong + adfGeoTransform[1] * tmpDS->GetRasterXSize();
            seLat = nwLat + adfGeoTransform[5] * tmpDS->GetRasterYSize();
            ok = true;
        }
        else
        {
            const bool bWasOK = ok;
            if (!EQUAL(osProjectionRef.c_str(), pszTmpProj))
                ok = false;
            if (bWasOK)
            {
                const double dfW = adfGeoTransform[0];
                const double dfN = adfGeoTransform[3];
                const double dfE = dfW + adfGeoTransform[1] *
                                             tmpDS->GetRasterXSize();
                const double dfS = dfN + adfGeoTransform[5] *
                                             tmpDS->GetRasterYSize();
                nwLong = std::min(nwLong, dfW);
                nwLat = std::max(nwLat, dfN);
                seLong = std::max(seLong, dfE);
                seLat = std::min(seLat, dfS);
            }
        }
        ds->AddSubDataset(pszFilename, &toc->entries[i]);
        delete tmpDS;
    }

    ds->SetSize(0, 0);
    if (ok)
    {
        const double dfX = (seLong - nwLong) / adfGeoTransform[1] + 0.5;
        const double dfY = (seLat - nwLat) / adfGeoTransform[5] + 0.5;
        if (dfX >= 0 && dfX <= INT_MAX && dfY >= 0 && dfY <= INT_MAX)
        {
            ds->SetSize(static_cast<int>(dfX), static_cast<int>(dfY));
            adfGeoTransform[0] = nwLong;
            adfGeoTransform[3] = nwLat;
            ds->SetGeoTransform(adfGeoTransform);
            ds->SetProjection(osProjectionRef.c_str());
        }
    }

    RPFTOCFree(toc);
    ds->SetDescription(pszFilename);
    ds->TryLoadXML();
    return ds;
}

/************************************************************************/
/*                              Identify()                              */
/************************************************************************/

int RPFTOCDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    const char *pszFilename = poOpenInfo->pszFilename;
    if (STARTS_WITH_CI(pszFilename, ENTRY_PREFIX))
        return TRUE;
    if (poOpenInfo->nHeaderBytes < 48)
        return FALSE;
    const unsigned char *pabyHeader = poOpenInfo->pabyHeader;
    if (HasBareSignature(pabyHeader))
        return TRUE;
    const char *pachHeader = reinterpret_cast<const char *>(pabyHeader);
    if (!STARTS_WITH_CI(pachHeader, "NITF") &&
        !STARTS_WITH_CI(pachHeader, "NSIF"))
        return FALSE;
    for (int i = 0; i < poOpenInfo->nHeaderBytes - 5; i++)
    {
        if (STARTS_WITH_CI(pachHeader + i, "A.TOC"))
            return TRUE;
    }
    return FALSE;
}

/************************************************************************/
/*                                Open()                                */
/************************************************************************/

VOXADataset *RPFTOCDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo))
        return nullptr;

    const char *pszFilename = poOpenInfo->pszFilename;
    std::string osEntryName;
    std::string osFilename;
    bool bHasEntry = false;

    if (STARTS_WITH_CI(pszFilename, ENTRY_PREFIX))
    {
        const char *pszRest = pszFilename + strlen(ENTRY_PREFIX);
        const char *pszColon = strchr(pszRest, ':');
        if (pszColon == nullptr)
            return nullptr;
        osEntryName.assign(pszRest, pszColon - pszRest);
        osFilename = pszColon + 1;
        bHasEntry = true;
    }
    else
        osFilename = pszFilename;

    bool bBare = false;
    if (bHasEntry)
    {
        VUQLFILE *fp = VUQFOpenL(osFilename.c_str(), "rb");
        if (fp == nullptr)
            return nullptr;
        unsigned char abyHeader[48];
        bBare = VUQFReadL(abyHeader, 1, 48, fp) == 48 &&
                HasBareSignature(abyHeader);
        VUQFCloseL(fp);
    }
    else
        bBare = HasBareSignature(poOpenInfo->pabyHeader);

    VOXADataset *poDS = nullptr;
    if (bBare)
    {
        poDS = OpenTOC(nullptr, osFilename.c_str(),
                       bHasEntry ? osEntryName.c_str() : nullptr, pszFilename);
    }
    else
    {
        NITFFileHandle *psFile = NITFOpen(osFilename.c_str(), FALSE);
        if (psFile == nullptr)
            return nullptr;
        const char *pszTitle =
            QSLFetchNameValue(psFile->papszMetadata, "NITF_FTITLE");
        const size_t nLen = pszTitle ? strlen(pszTitle) : 0;
        if (pszTitle == nullptr || nLen < 5 ||
            !EQUAL(pszTitle + nLen - 5, "A.TOC"))
        {
            QOXError(QE_Failure, QOXE_Generic, "File %s is not a TOC file.",
                     osFilename.c_str());
            NITFClose(psFile);
            return nullptr;
        }
        poDS = OpenTOC(psFile, osFilename.c_str(),
                       bHasEntry ? osEntryName.c_str() : nullptr, pszFilename);
        NITFClose(psFile);
    }

    if (poDS && poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "RPFTOC driver does not support update mode");
        delete poDS;
        return nullptr;
    }
    return poDS;
}

/************************************************************************/
/*                         VOXARegister_RPFTOC()                        */
/************************************************************************/

void QOX_STDCALL VOXARegister_RPFTOC()
{
    if (VOXAGetDriverByName("RPFTOC") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("RPFTOC");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Raster Product Format TOC format");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/rpftoc.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "toc");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DMD_SUBDATASETS", "YES");

    poDriver->IdentifyFunc = RPFTOCDataset::Identify;
    poDriver->OpenFunc = RPFTOCDataset::Open;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
