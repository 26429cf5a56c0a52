/*
 * envidataset.h: the "ENVI" driver's classes, private to this directory.
 *
 * The dataset owns two files: the raw pixel file and the text header. The
 * header is parsed into normalised items at open (envihdr.cpp), turned into
 * bands, metadata and georeferencing (envidataset.cpp), and written back in
 * full whenever a change makes it dirty (enviwriter.cpp).
 */
#ifndef VOXA_RAW_ENVIDATASET_H_INCLUDED
#define VOXA_RAW_ENVIDATASET_H_INCLUDED

#include "voxa_priv.h"
#include "voxa_rawbinary.h"

#include "qox_string.h"
#include "zek_spatialref.h"

#include <vector>

class ENVIRasterBand;

class ENVIDataset final : public RawDataset
{
    friend class ENVIRasterBand;

  public:
    enum class Interleave
    {
        BSQ = 0,
        BIL = 1,
        BIP = 2
    };

  private:
    VUQLFILE *fpImage = nullptr;
    VUQLFILE *fpHeader = nullptr;
    QOXString osHeaderPath{};
    QOXString osStatisticsPath{};
    bool bMapInfoFound = false;
    bool bHeaderDirty = false;
    bool bExtendOnClose = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    ZEKSpatialReference oSRS{};
    /* Normalised key=value items of the header, in file order. */
    char **papszHeaderItems = nullptr;
    std::vector<VOXA_GCP> asHeaderGCPs{};
    Interleave eInterleave = Interleave::BSQ;
    /* The header offset the pixels were found at: a rewrite keeps it. */
    int nHeaderOffset = 0;

    /* envihdr.cpp: reading. */
    bool ReadHeaderItems(VUQLFILE *fp);
    bool ApplyMapInfo(const char *pszMapInfo);
    void ApplyRpcInfo(const char *pszRpcInfo, int nWidth, int nHeight);
    void ApplyGeoPoints(const char *pszGeoPoints);
    void LoadStaFile();

    /* enviwriter.cpp: writing. */
    bool WriteRpcInfoBlock();
    bool WriteGeoPointsBlock();
    void WriteMapInfoBlock();
    bool CollectRpcCoefficients(const char *pszItem,
                                QOXStringList &aosValues);
    bool WriteHeader();

    void ClearHeaderGCPs();

  public:
    ENVIDataset();
    ~ENVIDataset() override;

    /** Owned by the dataset. Null when not found. */
    const char *GetHeaderItem(const char *pszKey) const;

    void SetDescription(const char *pszDescription) override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;
    void FlushCache(bool bAtClosing = false) override;
    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;
    /** The caller frees it with QSLDestroy. */
    char **GetFileList() override;
    int GetGCPCount() override;
    /** Owned by the dataset. */
    const VOXA_GCP *GetGCPs() override;
    using RawDataset::SetGCPs;
    QOXErr SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                   const ZEKSpatialReference *poGCP_SRS) override;
    bool GetRawBinaryLayout(RawBinaryLayout &sLayout) override;

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo, bool bFileSizeCheck);
    static VOXADataset *OpenWithCheck(VOXAOpenInfo *poOpenInfo)
    {
        return Open(poOpenInfo, true);
    }
    static VOXADataset *Create(const char *pszFilename, int nXSize,
                               int nYSize, int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
};

class ENVIRasterBand final : public RawRasterBand
{
  public:
    ENVIRasterBand(VOXADataset *poDS, int nBand, VUQLFILE *fpRaw,
                   uint64_t nImgOffset, int nPixelOffset, int nLineOffset,
                   VOXADataType eDataType, int bNativeOrder);

    void SetDescription(const char *pszDescription) override;
    QOXErr SetCategoryNames(char **papszNames) override;
    QOXErr SetNoDataValue(double dfNoData) override;
};

/* Brace-list items of an ENVI value; the caller frees the list with
 * QSLDestroy. Empty when the text does not begin with "{". */
char **ENVISplitBraceList(const char *pszText);

/* The ENVI data-type code of eType, or 0 after reporting that the type
 * cannot be written. */
int ENVITypeCodeOf(VOXADataType eType);

/* The pixel type of an ENVI data-type code; VDT_Unknown when unlisted. */
VOXADataType ENVIDataTypeOf(int nCode);

/* The EPSG code of the geographic CRS of oSRS, found by authority, by
 * well-known names or from the datum's code; -1 when unknown. */
int ENVIGeogCSEpsgCode(const ZEKSpatialReference &oSRS);

#endif /* VOXA_RAW_ENVIDATASET_H_INCLUDED */
