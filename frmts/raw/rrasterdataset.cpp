/*
 * rrasterdataset.cpp: the "RRASTER" driver, R rasters: a sectioned
 * "name=value" text header with the extension "grd" and the raw pixels of
 * all bands in a ".gri" file beside it.
 *
 * A dataset opened for update, or created, keeps its header in memory and
 * writes it whole again at close when something in it was changed through
 * the dataset or its bands (always for a created one), with the running
 * minimum and maximum of every value written.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "voxa_colortable.h"
#include "voxa_rat.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{

constexpr int RRASTER_MAX_LINE_LEN = 1048576;

/* A ':'-separated header list, empty entries dropped. */
QOXStringList SplitList(const QOXString &osList)
{
    return QOXStringList(QSLTokenizeString2(osList.c_str(), ":", 0), TRUE);
}

/* Band offsets of the three interleavings; false (reported) for a layout
 * whose steps do not fit an int or an unknown one. */
bool ComputeLayout(const QOXString &osBandOrder, int nXSize, int nYSize,
                   int nBands, int nDTSize, int &nPixelOffset,
                   int &nLineOffset, vuq_l_offset &nBandOffset)
{
    if (nBands == 1 || EQUAL(osBandOrder.c_str(), "BIL"))
    {
        if (nXSize > INT_MAX / (static_cast<int64_t>(nBands) * nDTSize))
        {
            QOXError(QE_Failure, QOXE_Generic, "Too many columns");
            return false;
        }
        nPixelOffset = nDTSize;
        nLineOffset = nXSize * nBands * nDTSize;
        nBandOffset = static_cast<vuq_l_offset>(nXSize) * nDTSize;
        return true;
    }
    if (EQUAL(osBandOrder.c_str(), "BIP"))
    {
        if (nXSize > INT_MAX / (static_cast<int64_t>(nBands) * nDTSize))
        {
            QOXError(QE_Failure, QOXE_Generic, "Too many columns");
            return false;
        }
        nPixelOffset = nBands * nDTSize;
        nLineOffset = nXSize * nBands * nDTSize;
        nBandOffset = nDTSize;
        return true;
    }
    if (EQUAL(osBandOrder.c_str(), "BSQ"))
    {
        if (nXSize > INT_MAX / nDTSize)
        {
            QOXError(QE_Failure, QOXE_Generic, "Too many columns");
            return false;
        }
        nPixelOffset = nDTSize;
        nLineOffset = nXSize * nDTSize;
        nBandOffset = static_cast<vuq_l_offset>(nLineOffset) * nYSize;
        return true;
    }
    QOXError(QE_Failure, QOXE_Generic, "Unknown bandorder");
    return false;
}

/* The data file beside a header: "gri" after a lower-case 'g'. */
QOXString DataFilename(const char *pszHeader)
{
    const char *pszExt = QOXGetExtension(pszHeader);
    return QOXResetExtension(pszHeader, pszExt[0] == 'g' ? "gri" : "GRI");
}

}  // namespace

class RRASTERRasterBand;

class RRASTERDataset final : public RawDataset
{
    friend class RRASTERRasterBand;

    bool bHeaderDirty = false;
    QOXString osGriFilename{};
    bool bGeoTransformValid = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, -1};
    VUQLFILE *fpImage = nullptr;
    ZEKSpatialReference oSRS{};
    std::shared_ptr<VOXARasterAttributeTable> poRAT{};
    std::shared_ptr<VOXAColorTable> poCT{};
    bool bNativeOrder = true;
    QOXString osCreator{};
    QOXString osCreated{};
    QOXString osBandOrder{};
    QOXString osLegend{};
    bool bInitRaster = false;

    void RewriteHeader();
    void BuildTables(const QOXString &osRatNames, const QOXString &osRatTypes,
                     const QOXString &osRatValues);

  public:
    RRASTERDataset();
    ~RRASTERDataset() override;

    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;
    /** Owned by the dataset; null when it has none. */
    const ZEKSpatialReference *GetSpatialRef() const override;
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override;
    QOXErr GetGeoTransform(double *padfGeoTransform) override;
    QOXErr SetGeoTransform(double *padfGeoTransform) override;
    /** The caller frees it with QSLDestroy. */
    char **GetFileList() override;

    /* Fills the data file once before the first write (created datasets). */
    void InitImageIfNeeded();
    void SetHeaderDirty()
    {
        bHeaderDirty = true;
    }

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize,
                               int nYSize, int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
};

class RRASTERRasterBand final : public RawRasterBand
{
    friend class RRASTERDataset;

    bool bHasNoData = false;
    double dfNoDataValue = 0.0;
    double dfMin = std::numeric_limits<double>::infinity();
    double dfMax = -std::numeric_limits<double>::infinity();
    std::shared_ptr<VOXARasterAttributeTable> poRAT{};
    std::shared_ptr<VOXAColorTable> poCT{};

    bool IsSignedByte();
    void UpdateMinMax(const void *pData, VOXADataType eType, int nXSize,
                      int nYSize, int64_t nPixelSpace, int64_t nLineSpace);

  protected:
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;

  public:
    RRASTERRasterBand(VOXADataset *poDS, int nBand, VUQLFILE *fpRaw,
                      uint64_t nImgOffset, int nPixelOffset, int nLineOffset,
                      VOXADataType eDataType, int bNativeOrder);

    void SetDescription(const char *pszDesc) override;
    QOXErr IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize,
                     int nYSize, void *pData, int nBufXSize, int nBufYSize,
                     VOXADataType eBufType, int64_t nPixelSpace,
                     int64_t nLineSpace,
                     VOXARasterIOExtraArg *psExtraArg) override;
    double GetNoDataValue(int *pbSuccess = nullptr) override;
    double GetMinimum(int *pbSuccess = nullptr) override;
    double GetMaximum(int *pbSuccess = nullptr) override;
    /** Owned by the band (shared with the dataset). */
    VOXAColorTable *GetColorTable() override;
    QOXErr SetNoDataValue(double dfNoData) override;
    QOXErr SetColorTable(VOXAColorTable *poNewCT) override;
    /** Owned by the band (shared with the dataset). */
    VOXARasterAttributeTable *GetDefaultRAT() override;
    QOXErr SetDefaultRAT(const VOXARasterAttributeTable *poNewRAT) override;
};

/************************************************************************/
/*                          RRASTERRasterBand                           */
/************************************************************************/

RRASTERRasterBand::RRASTERRasterBand(VOXADataset *poDSIn, int nBandIn,
                                     VUQLFILE *fpRawIn, uint64_t nImgOffsetIn,
                                     int nPixelOffsetIn, int nLineOffsetIn,
                                     VOXADataType eDataTypeIn,
                                     int bNativeOrderIn)
    : RawRasterBand(poDSIn, nBandIn, fpRawIn, nImgOffsetIn, nPixelOffsetIn,
                    nLineOffsetIn, eDataTypeIn, bNativeOrderIn,
                    RawRasterBand::OwnFP::No)
{
}

bool RRASTERRasterBand::IsSignedByte()
{
    if (eDataType != VDT_Byte)
        return false;
    const char *pszPixelType = GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
    return pszPixelType != nullptr && EQUAL(pszPixelType, "SIGNEDBYTE");
}

void RRASTERRasterBand::SetDescription(const char *pszDesc)
{
    if (eAccess != VA_Update)
        return;
    static_cast<RRASTERDataset *>(poDS)->SetHeaderDirty();
    RawRasterBand::SetDescription(pszDesc);
}

double RRASTERRasterBand::GetNoDataValue(int *pbSuccess)
{
    if (pbSuccess)
        *pbSuccess = bHasNoData;
    return dfNoDataValue;
}

double RRASTERRasterBand::GetMinimum(int *pbSuccess)
{
    if (dfMin <= dfMax)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return dfMin;
    }
    return RawRasterBand::GetMinimum(pbSuccess);
}

double RRASTERRasterBand::GetMaximum(int *pbSuccess)
{
    if (dfMin <= dfMax)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return dfMax;
    }
    return RawRasterBand::GetMaximum(pbSuccess);
}

VOXAColorTable *RRASTERRasterBand::GetColorTable()
{
    return poCT.get();
}

VOXARasterAttributeTable *RRASTERRasterBand::GetDefaultRAT()
{
    return poRAT.get();
}

QOXErr RRASTERRasterBand::SetNoDataValue(double dfNoData)
{
    if (eAccess != VA_Update)
        return QE_Failure;
    static_cast<RRASTERDataset *>(poDS)->SetHeaderDirty();
    bHasNoData = true;
    dfNoDataValue = dfNoData;
    return QE_None;
}

QOXErr RRASTERRasterBand::SetColorTable(VOXAColorTable *poNewCT)
{
    if (eAccess != VA_Update)
        return QE_Failure;
    static_cast<RRASTERDataset *>(poDS)->SetHeaderDirty();
    poCT.reset(poNewCT ? poNewCT->Clone() : nullptr);
    return QE_None;
}

QOXErr
RRASTERRasterBand::SetDefaultRAT(const VOXARasterAttributeTable *poNewRAT)
{
    if (eAccess != VA_Update)
        return QE_Failure;
    static_cast<RRASTERDataset *>(poDS)->SetHeaderDirty();
    poRAT.reset(poNewRAT ? poNewRAT->Clone() : nullptr);
    return QE_None;
}

namespace
{

template <class T>
void MinMaxOfValues(const void *pData, int nXSize, int nYSize,
                    int64_t nPixelStep, int64_t nLineStep, bool bHasNoData,
                    double dfNoData, double &dfMin, double &dfMax)
{
    const T *pValues = static_cast<const T *>(pData);
    for (int iY = 0; iY < nYSize; iY++)
    {
        for (int iX = 0; iX < nXSize; iX++)
        {
            const double dfValue =
                static_cast<double>(pValues[iY * nLineStep + iX * nPixelStep]);
            if (std::isnan(dfValue) || (bHasNoData && dfValue == dfNoData))
                continue;
            dfMin = std::min(dfMin, dfValue);
            dfMax = std::max(dfMax, dfValue);
        }
    }
}

}  // namespace

/* Values in the band's type; steps in values. */
void RRASTERRasterBand::UpdateMinMax(const void *pData, VOXADataType eType,
                                     int nXSize, int nYSize,
                                     int64_t nPixelStep, int64_t nLineStep)
{
    switch (eType)
    {
        case VDT_Byte:
            if (IsSignedByte())
                MinMaxOfValues<int8_t>(pData, nXSize, nYSize, nPixelStep,
                                       nLineStep, bHasNoData, dfNoDataValue,
                                       dfMin, dfMax);
            else
                MinMaxOfValues<uint8_t>(pData, nXSize, nYSize, nPixelStep,
                                        nLineStep, bHasNoData, dfNoDataValue,
                                        dfMin, dfMax);
            break;
        case VDT_UInt16:
            MinMaxOfValues<uint16_t>(pData, nXSize, nYSize, nPixelStep,
                                     nLineStep, bHasNoData, dfNoDataValue,
                                     dfMin, dfMax);
            break;
        case VDT_Int16:
            MinMaxOfValues<int16_t>(pData, nXSize, nYSize, nPixelStep,
                                    nLineStep, bHasNoData, dfNoDataValue,
                                    dfMin, dfMax);
            break;
        case VDT_UInt32:
            MinMaxOfValues<uint32_t>(pData, nXSize, nYSize, nPixelStep,
                                     nLineStep, bHasNoData, dfNoDataValue,
                                     dfMin, dfMax);
            break;
        case VDT_Int32:
            MinMaxOfValues<int32_t>(pData, nXSize, nYSize, nPixelStep,
                                    nLineStep, bHasNoData, dfNoDataValue,
                                    dfMin, dfMax);
            break;
        case VDT_Float32:
            MinMaxOfValues<float>(pData, nXSize, nYSize, nPixelStep,
                                  nLineStep, bHasNoData, dfNoDataValue, dfMin,
                                  dfMax);
            break;
        case VDT_Float64:
            MinMaxOfValues<double>(pData, nXSize, nYSize, nPixelStep,
                                   nLineStep, bHasNoData, dfNoDataValue, dfMin,
                                   dfMax);
            break;
        default:
            break;
    }
}

QOXErr RRASTERRasterBand::IWriteBlock(int nBlockXOff, int nBlockYOff,
                                      void *pImage)
{
    static_cast<RRASTERDataset *>(poDS)->InitImageIfNeeded();
    UpdateMinMax(pImage, eDataType, nBlockXSize, nBlockYSize, 1, nBlockXSize);
    return RawRasterBand::IWriteBlock(nBlockXOff, nBlockYOff, pImage);
}

QOXErr RRASTERRasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                    int nXSize, int nYSize, void *pData,
                                    int nBufXSize, int nBufYSize,
                                    VOXADataType eBufType,
                                    int64_t nPixelSpace, int64_t nLineSpace,
                                    VOXARasterIOExtraArg *psExtraArg)
{
    if (eRWFlag == VF_Write)
    {
        static_cast<RRASTERDataset *>(poDS)->InitImageIfNeeded();
        const int nBufTypeSize = VOXAGetDataTypeSizeBytes(eBufType);
        if (eBufType == eDataType && nPixelSpace % nBufTypeSize == 0 &&
            nLineSpace % nBufTypeSize == 0)
        {
            UpdateMinMax(pData, eDataType, nBufXSize, nBufYSize,
                         nPixelSpace / nBufTypeSize,
                         nLineSpace / nBufTypeSize);
        }
        else
        {
            /* The values as the band will hold them, one line at a time:
             * the caller's buffer is of another type. */
            std::vector<uint8_t> abyLine(
                static_cast<size_t>(nBufXSize) *
                VOXAGetDataTypeSizeBytes(eDataType));
            for (int iY = 0; iY < nBufYSize; iY++)
            {
                VOXACopyWords(static_cast<const uint8_t *>(pData) +
                                  iY * nLineSpace,
                              eBufType, static_cast<int>(nPixelSpace),
                              abyLine.data(), eDataType,
                              VOXAGetDataTypeSizeBytes(eDataType), nBufXSize);
                UpdateMinMax(abyLine.data(), eDataType, nBufXSize, 1, 1,
                             nBufXSize);
            }
        }
    }
    return RawRasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                    pData, nBufXSize, nBufYSize, eBufType,
                                    nPixelSpace, nLineSpace, psExtraArg);
}

/************************************************************************/
/*                            RRASTERDataset                            */
/************************************************************************/

RRASTERDataset::RRASTERDataset()
{
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
}

RRASTERDataset::~RRASTERDataset()
{
    if (fpImage != nullptr)
    {
        InitImageIfNeeded();
        RRASTERDataset::FlushCache(true);
        if (VUQFCloseL(fpImage) != 0)
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        fpImage = nullptr;
    }
    if (bHeaderDirty)
        RewriteHeader();
}

void RRASTERDataset::InitImageIfNeeded()
{
    if (!bInitRaster || fpImage == nullptr)
        return;
    bInitRaster = false;
    if (nBands == 0)
        return;

    int bHasNoData = FALSE;
    double dfNoData = GetRasterBand(1)->GetNoDataValue(&bHasNoData);
    if (!bHasNoData)
        dfNoData = 0.0;
    const VOXADataType eDT = GetRasterBand(1)->GetRasterDataType();
    const int nDTSize = VOXAGetDataTypeSizeBytes(eDT);
    const uint64_t nValues = static_cast<uint64_t>(nRasterXSize) *
                             nRasterYSize * static_cast<uint64_t>(nBands);
    if (dfNoData == 0.0)
    {
        VUQFTruncateL(fpImage, static_cast<vuq_l_offset>(nValues * nDTSize));
        return;
    }

    /* Written a chunk at a time from the start of the file. */
    constexpr size_t CHUNK_VALUES = 65536;
    std::vector<uint8_t> abyChunk(CHUNK_VALUES * nDTSize);
    VOXACopyWords(&dfNoData, VDT_Float64, 0, abyChunk.data(), eDT, nDTSize,
                  static_cast<int>(CHUNK_VALUES));
    VUQFSeekL(fpImage, 0, SEEK_SET);
    for (uint64_t nDone = 0; nDone < nValues;)
    {
        const size_t nCount = static_cast<size_t>(
            std::min<uint64_t>(CHUNK_VALUES, nValues - nDone));
        if (VUQFWriteL(abyChunk.data(), nDTSize, nCount, fpImage) != nCount)
            break;
        nDone += nCount;
    }
}

QOXErr RRASTERDataset::SetMetadata(QSLConstList papszMetadata,
                                   const char *pszDomain)
{
    if (eAccess == VA_Update && (pszDomain == nullptr || pszDomain[0] == '\0'))
    {
        osCreator = QSLFetchNameValueDef(papszMetadata, "CREATOR", "");
        osCreated = QSLFetchNameValueDef(papszMetadata, "CREATED", "");
        bHeaderDirty = true;
    }
    return VOXAMajorObject::SetMetadata(papszMetadata, pszDomain);
}

QOXErr RRASTERDataset::SetMetadataItem(const char *pszName,
                                       const char *pszValue,
                                       const char *pszDomain)
{
    if (eAccess == VA_Update && (pszDomain == nullptr || pszDomain[0] == '\0'))
    {
        if (EQUAL(pszName, "CREATOR"))
        {
            osCreator = pszValue ? pszValue : "";
            bHeaderDirty = true;
        }
        else if (EQUAL(pszName, "CREATED"))
        {
            osCreated = pszValue ? pszValue : "";
            bHeaderDirty = true;
        }
    }
    return VOXAMajorObject::SetMetadataItem(pszName, pszValue, pszDomain);
}

const ZEKSpatialReference *RRASTERDataset::GetSpatialRef() const
{
    return oSRS.IsEmpty() ? nullptr : &oSRS;
}

QOXErr RRASTERDataset::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    if (eAccess != VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Cannot set projection on a read-only dataset");
        return QE_Failure;
    }
    oSRS.Clear();
    if (poSRS != nullptr)
        oSRS = *poSRS;
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    bHeaderDirty = true;
    return QE_None;
}

QOXErr RRASTERDataset::GetGeoTransform(double *padfGeoTransform)
{
    if (!bGeoTransformValid)
        return QE_Failure;
    memcpy(padfGeoTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return QE_None;
}

QOXErr RRASTERDataset::SetGeoTransform(double *padfGeoTransform)
{
    if (eAccess != VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Cannot set geotransform on a read-only dataset");
        return QE_Failure;
    }
    if (padfGeoTransform[2] != 0.0 || padfGeoTransform[4] != 0.0)
    {
        QOXError(QE_Warning, QOXE_Unsupported,
                 "Rotated / skewed images not supported");
        return VOXAPamDataset::SetGeoTransform(padfGeoTransform);
    }
    memcpy(adfGeoTransform, padfGeoTransform, sizeof(adfGeoTransform));
    bGeoTransformValid = true;
    bHeaderDirty = true;
    return QE_None;
}

char **RRASTERDataset::GetFileList()
{
    char **papszFileList = RawDataset::GetFileList();
    return QSLAddString(papszFileList, osGriFilename.c_str());
}

void RRASTERDataset::RewriteHeader()
{
    VUQLFILE *fp = VUQFOpenL(GetDescription(), "wb");
    if (fp == nullptr)
        return;

    QOXString osText;
    osText += "[general]\n";
    if (!osCreator.empty())
        osText += QOXString().Printf("creator=%s\n", osCreator.c_str());
    if (!osCreated.empty())
        osText += QOXString().Printf("created=%s\n", osCreated.c_str());

    osText += "[data]\n";
    RRASTERRasterBand *poBand1 =
        nBands > 0 ? static_cast<RRASTERRasterBand *>(GetRasterBand(1))
                   : nullptr;
    const VOXADataType eDT =
        poBand1 ? poBand1->GetRasterDataType() : VDT_Float64;
    const char *pszDataType = "FLT8S";
    if (eDT == VDT_Byte)
        pszDataType = poBand1->IsSignedByte() ? "INT1S" : "INT1U";
    else if (eDT == VDT_UInt16)
        pszDataType = "INT2U";
    else if (eDT == VDT_Int16)
        pszDataType = "INT2S";
    else if (eDT == VDT_Int32)
        pszDataType = "INT4S";
    else if (eDT == VDT_UInt32)
        pszDataType = "INT4U";
    else if (eDT == VDT_Float32)
        pszDataType = "FLT4S";
    osText += QOXString().Printf("datatype=%s\n", pszDataType);
    if (poBand1 != nullptr && poBand1->bHasNoData)
        osText += QOXString().Printf("nodatavalue=%.18g\n",
                                     poBand1->dfNoDataValue);
    osText += QOXString().Printf("byteorder=%s\n",
                                 bNativeOrder ? "little" : "big");
    osText += QOXString().Printf("nbands=%d\n", nBands);
    if (nBands > 1)
        osText += QOXString().Printf("bandorder=%s\n", osBandOrder.c_str());

    bool bMinMaxOK = nBands > 0;
    QOXString osMinValue;
    QOXString osMaxValue;
    for (int i = 1; i <= nBands; i++)
    {
        RRASTERRasterBand *poBand =
            static_cast<RRASTERRasterBand *>(GetRasterBand(i));
        if (!(poBand->dfMin <= poBand->dfMax))
        {
            bMinMaxOK = false;
            break;
        }
        if (i > 1)
        {
            osMinValue += ':';
            osMaxValue += ':';
        }
        osMinValue += QOXString().Printf("%.18g", poBand->dfMin);
        osMaxValue += QOXString().Printf("%.18g", poBand->dfMax);
    }
    if (bMinMaxOK)
    {
        osText += QOXString().Printf("minvalue=%s\n", osMinValue.c_str());
        osText += QOXString().Printf("maxvalue=%s\n", osMaxValue.c_str());
    }

    VOXAColorTable *poCTOut = poBand1 ? poBand1->poCT.get() : nullptr;
    VOXARasterAttributeTable *poRATOut =
        poBand1 ? poBand1->poRAT.get() : nullptr;
    if (poRATOut != nullptr)
    {
        if (poCTOut != nullptr)
            QOXError(QE_Warning, QOXE_Generic,
                     "Both color table and raster attribute table defined. "
                     "Writing only the later");
        osText += "categorical=TRUE\n";
        const int nCols = poRATOut->GetColumnCount();
        const int nRows = poRATOut->GetRowCount();
        QOXString osNames;
        QOXString osTypes;
        QOXString osValues;
        for (int iCol = 0; iCol < nCols; iCol++)
        {
            if (iCol > 0)
            {
                osNames += ':';
                osTypes += ':';
            }
            QOXString osName(poRATOut->GetNameOfCol(iCol));
            std::replace(osName.begin(), osName.end(), ':', '.');
            osNames += osName;
            const VOXARATFieldType eType = poRATOut->GetTypeOfCol(iCol);
            osTypes += eType == VRFT_Integer ? "integer"
                       : eType == VRFT_Real  ? "numeric"
                                             : "character";
            for (int iRow = 0; iRow < nRows; iRow++)
            {
                if (iCol > 0 || iRow > 0)
                    osValues += ':';
                if (eType == VRFT_Integer)
                    osValues += QOXString().Printf(
                        "%d", poRATOut->GetValueAsInt(iRow, iCol));
                else if (eType == VRFT_Real)
                    osValues += QOXString().Printf(
                        "%.18g", poRATOut->GetValueAsDouble(iRow, iCol));
                else
                {
                    QOXString osValue(poRATOut->GetValueAsString(iRow, iCol));
                    std::replace(osValue.begin(), osValue.end(), ':', '.');
                    osValues += osValue;
                }
            }
        }
        osText += QOXString().Printf("ratnames=%s\n", osNames.c_str());
        osText += QOXString().Printf("rattypes=%s\n", osTypes.c_str());
        osText += QOXString().Printf("ratvalues=%s\n", osValues.c_str());
    }
    else if (poCTOut != nullptr)
    {
        osText += "categorical=TRUE\n";
        const int nCount = poCTOut->GetColorEntryCount();
        bool bNeedsAlpha = false;
        for (int i = 0; i < nCount; i++)
        {
            if (poCTOut->GetColorEntry(i)->component4 != 255)
                bNeedsAlpha = true;
        }
        osText += bNeedsAlpha ? "ratnames=ID:red:green:blue:alpha\n"
                                "rattypes=integer:integer:integer:integer:"
                                "integer\n"
                              : "ratnames=ID:red:green:blue\n"
                                "rattypes=integer:integer:integer:integer\n";
        QOXString osValues;
        const auto Append = [&](int nValue)
        {
            if (!osValues.empty())
                osValues += ':';
            osValues += QOXString().Printf("%d", nValue);
        };
        for (int i = 0; i < nCount; i++)
            Append(i);
        for (int i = 0; i < nCount; i++)
            Append(poCTOut->GetColorEntry(i)->component1);
        for (int i = 0; i < nCount; i++)
            Append(poCTOut->GetColorEntry(i)->component2);
        for (int i = 0; i < nCount; i++)
            Append(poCTOut->GetColorEntry(i)->component3);
        for (int i = 0; bNeedsAlpha && i < nCount; i++)
            Append(poCTOut->GetColorEntry(i)->component4);
        osText += QOXString().Printf("ratvalues=%s\n", osValues.c_str());
    }
    else
    {
        osText += "categorical=FALSE\n";
    }

    if (!osLegend.empty())
    {
        osText += "[legend]\n";
        osText += osLegend;
    }

    bool bHasNames = false;
    for (int i = 1; i <= nBands; i++)
    {
        VOXARasterBand *poBand = GetRasterBand(i);
        const VOXAColorInterp eInterp = poBand->GetColorInterpretation();
        if (poBand->GetDescription()[0] != '\0' || eInterp == VCI_RedBand ||
            eInterp == VCI_GreenBand || eInterp == VCI_BlueBand ||
            eInterp == VCI_AlphaBand)
            bHasNames = true;
    }
    if (bHasNames)
    {
        osText += "[description]\n";
        QOXString osNames;
        for (int i = 1; i <= nBands; i++)
        {
            VOXARasterBand *poBand = GetRasterBand(i);
            const VOXAColorInterp eInterp = poBand->GetColorInterpretation();
            QOXString osName;
            if (poBand->GetDescription()[0] != '\0')
                osName = poBand->GetDescription();
            else if (eInterp == VCI_RedBand)
                osName = "red";
            else if (eInterp == VCI_GreenBand)
                osName = "green";
            else if (eInterp == VCI_BlueBand)
                osName = "blue";
            else if (eInterp == VCI_AlphaBand)
                osName = "alpha";
            else
                osName.Printf("Band%d", i);
            std::replace(osName.begin(), osName.end(), ':', '.');
            if (i > 1)
                osNames += ':';
            osNames += osName;
        }
        osText += QOXString().Printf("layername=%s\n", osNames.c_str());
    }

    osText += "[georeference]\n";
    osText += QOXString().Printf("nrows=%d\n", nRasterYSize);
    osText += QOXString().Printf("ncols=%d\n", nRasterXSize);
    osText += QOXString().Printf("xmin=%.18g\n", adfGeoTransform[0]);
    osText += QOXString().Printf(
        "ymin=%.18g\n", adfGeoTransform[3] + nRasterYSize * adfGeoTransform[5]);
    osText += QOXString().Printf(
        "xmax=%.18g\n", adfGeoTransform[0] + nRasterXSize * adfGeoTransform[1]);
    osText += QOXString().Printf("ymax=%.18g\n", adfGeoTransform[3]);
    if (!oSRS.IsEmpty())
    {
        char *pszProj4 = nullptr;
        {
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            if (oSRS.exportToProj4(&pszProj4) == ZEKERR_NONE &&
                pszProj4 != nullptr)
                osText += QOXString().Printf("projection=%s\n", pszProj4);
        }
        QOXFree(pszProj4);
        char *pszWKT = nullptr;
        const char *const apszOptions[] = {"FORMAT=WKT2_2019", nullptr};
        if (oSRS.exportToWkt(&pszWKT, apszOptions) == ZEKERR_NONE &&
            pszWKT != nullptr)
            osText += QOXString().Printf("wkt=%s\n", pszWKT);
        QOXFree(pszWKT);
    }

    VUQFWriteL(osText.c_str(), 1, osText.size(), fp);
    VUQFCloseL(fp);
    bHeaderDirty = false;
}

void RRASTERDataset::BuildTables(const QOXString &osRatNames,
                                 const QOXString &osRatTypes,
                                 const QOXString &osRatValues)
{
    if (osRatNames.empty() || osRatTypes.empty() || osRatValues.empty())
        return;
    const QOXStringList aosNames = SplitList(osRatNames);
    const QOXStringList aosTypes = SplitList(osRatTypes);
    const QOXStringList aosValues = SplitList(osRatValues);
    const int nCols = aosNames.Count();
    if (nCols == 0 || aosTypes.Count() != nCols ||
        aosValues.Count() % nCols != 0)
        return;
    const int nRows = aosValues.Count() / nCols;

    /* A colour table when the columns say so and every entry number is a
     * valid index. */
    bool bColorTable =
        (nCols == 4 || nCols == 5) && EQUAL(aosNames[1], "red") &&
        EQUAL(aosNames[2], "green") && EQUAL(aosNames[3], "blue") &&
        (nCols == 4 || EQUAL(aosNames[4], "alpha"));
    for (int iCol = 0; bColorTable && iCol < nCols; iCol++)
        bColorTable = EQUAL(aosTypes[iCol], "integer");
    if (bColorTable)
    {
        auto poNewCT = std::make_shared<VOXAColorTable>();
        for (int iRow = 0; iRow < nRows; iRow++)
        {
            const int nIndex = atoi(aosValues[iRow]);
            if (nIndex < 0 || nIndex > 65535)
            {
                poNewCT.reset();
                break;
            }
            VOXAColorEntry sEntry;
            sEntry.component1 = static_cast<short>(atoi(aosValues[nRows + iRow]));
            sEntry.component2 = static_cast<short>(atoi(aosValues[2 * nRows + iRow]));
            sEntry.component3 = static_cast<short>(atoi(aosValues[3 * nRows + iRow]));
            sEntry.component4 = static_cast<short>(
                nCols == 5 ? atoi(aosValues[4 * nRows + iRow]) : 255);
            poNewCT->SetColorEntry(nIndex, &sEntry);
        }
        if (poNewCT != nullptr)
        {
            poCT = poNewCT;
            return;
        }
    }

    auto poNewRAT = std::make_shared<VOXADefaultRasterAttributeTable>();
    for (int iCol = 0; iCol < nCols; iCol++)
    {
        const char *pszName = aosNames[iCol];
        VOXARATFieldUsage eUsage = VRFU_Generic;
        if (EQUAL(pszName, "red"))
            eUsage = VRFU_Red;
        else if (EQUAL(pszName, "green"))
            eUsage = VRFU_Green;
        else if (EQUAL(pszName, "blue"))
            eUsage = VRFU_Blue;
        else if (EQUAL(pszName, "alpha"))
            eUsage = VRFU_Alpha;
        else if (EQUAL(pszName, "name"))
            eUsage = VRFU_Name;
        else if (EQUAL(pszName, "pixelcount"))
            eUsage = VRFU_PixelCount;
        const char *pszType = aosTypes[iCol];
        const VOXARATFieldType eType = EQUAL(pszType, "integer") ? VRFT_Integer
                                       : EQUAL(pszType, "numeric")
                                           ? VRFT_Real
                                           : VRFT_String;
        poNewRAT->CreateColumn(pszName, eType, eUsage);
    }
    poNewRAT->SetRowCount(nRows);
    for (int iCol = 0; iCol < nCols; iCol++)
    {
        const VOXARATFieldType eType = poNewRAT->GetTypeOfCol(iCol);
        for (int iRow = 0; iRow < nRows; iRow++)
        {
            const char *pszValue = aosValues[iCol * nRows + iRow];
            if (eType == VRFT_Integer)
                poNewRAT->SetValue(iRow, iCol, atoi(pszValue));
            else if (eType == VRFT_Real)
                poNewRAT->SetValue(iRow, iCol, QOXAtof(pszValue));
            else
                poNewRAT->SetValue(iRow, iCol, pszValue);
        }
    }
    poRAT = poNewRAT;
}

int RRASTERDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->fpL == nullptr || poOpenInfo->nHeaderBytes < 40 ||
        !EQUAL(QOXGetExtension(poOpenInfo->pszFilename), "grd"))
        return FALSE;
    if (poOpenInfo->nHeaderBytes <= 1024)
        poOpenInfo->TryToIngest(4096);
    const char *pszHeader =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    for (const char *pszKey :
         {"ncols", "nrows", "xmin", "ymin", "xmax", "ymax", "datatype"})
    {
        if (strstr(pszHeader, pszKey) == nullptr)
            return FALSE;
    }
    return TRUE;
}

VOXADataset *RRASTERDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo))
        return nullptr;

    int nCols = 0;
    int nRows = 0;
    double dfXMin = 0.0;
    double dfYMin = 0.0;
    double dfXMax = 0.0;
    double dfYMax = 0.0;
    int nBandCount = 1;
    QOXString osDataType;
    QOXString osProjection;
    QOXString osWkt;
    QOXString osByteOrder;
    QOXString osNoDataValue("NA");
    QOXString osMinValue;
    QOXString osMaxValue;
    QOXString osLayerName;
    QOXString osRatNames;
    QOXString osRatTypes;
    QOXString osRatValues;
    QOXString osBandOrder;
    QOXString osCreator;
    QOXString osCreated;
    QOXString osLegend;
    bool bInLegend = false;

    VUQFSeekL(poOpenInfo->fpL, 0, SEEK_SET);
    while (const char *pszLine =
               QOXReadLine2L(poOpenInfo->fpL, RRASTER_MAX_LINE_LEN, nullptr))
    {
        if (pszLine[0] == '[')
        {
            bInLegend = EQUAL(pszLine, "[legend]");
            continue;
        }
        if (bInLegend)
        {
            osLegend += pszLine;
            osLegend += '\n';
        }
        const char *pszSep = strpbrk(pszLine, "=:");
        if (pszSep == nullptr)
            continue;
        QOXString osKey(pszLine, static_cast<size_t>(pszSep - pszLine));
        while (!osKey.empty() && (osKey.back() == ' ' || osKey.back() == '\t'))
            osKey.pop_back();
        const char *pszValue = pszSep + 1;
        while (*pszValue == ' ' || *pszValue == '\t')
            pszValue++;
        const QOXString osValue(pszValue);

        if (EQUAL(osKey.c_str(), "ncols"))
            nCols = RawHeaderAtoi(osValue.c_str());
        else if (EQUAL(osKey.c_str(), "nrows"))
            nRows = RawHeaderAtoi(osValue.c_str());
        else if (EQUAL(osKey.c_str(), "xmin"))
            dfXMin = QOXAtof(osValue.c_str());
        else if (EQUAL(osKey.c_str(), "ymin"))
            dfYMin = QOXAtof(osValue.c_str());
        else if (EQUAL(osKey.c_str(), "xmax"))
            dfXMax = QOXAtof(osValue.c_str());
        else if (EQUAL(osKey.c_str(), "ymax"))
            dfYMax = QOXAtof(osValue.c_str());
        else if (EQUAL(osKey.c_str(), "projection"))
            osProjection = osValue;
        else if (EQUAL(osKey.c_str(), "wkt"))
            osWkt = osValue;
        else if (EQUAL(osKey.c_str(), "nbands"))
            nBandCount = RawHeaderAtoi(osValue.c_str());
        else if (EQUAL(osKey.c_str(), "bandorder"))
            osBandOrder = osValue;
        else if (EQUAL(osKey.c_str(), "datatype"))
            osDataType = osValue;
        else if (EQUAL(osKey.c_str(), "byteorder"))
            osByteOrder = osValue;
        else if (EQUAL(osKey.c_str(), "nodatavalue"))
            osNoDataValue = osValue;
        else if (EQUAL(osKey.c_str(), "minvalue"))
            osMinValue = osValue;
        else if (EQUAL(osKey.c_str(), "maxvalue"))
            osMaxValue = osValue;
        else if (EQUAL(osKey.c_str(), "ratnames"))
            osRatNames = osValue;
        else if (EQUAL(osKey.c_str(), "rattypes"))
            osRatTypes = osValue;
        else if (EQUAL(osKey.c_str(), "ratvalues"))
            osRatValues = osValue;
        else if (EQUAL(osKey.c_str(), "layername"))
            osLayerName = osValue;
        else if (EQUAL(osKey.c_str(), "creator"))
            osCreator = osValue;
        else if (EQUAL(osKey.c_str(), "created"))
            osCreated = osValue;
    }

    if (!VOXACheckDatasetDimensions(nCols, nRows) ||
        !VOXACheckBandCount(nBandCount, FALSE))
        return nullptr;

    VOXADataType eDT = VDT_Unknown;
    if (EQUAL(osDataType.c_str(), "LOG1S") ||
        EQUAL(osDataType.c_str(), "INT1S") ||
        EQUAL(osDataType.c_str(), "INT1U"))
        eDT = VDT_Byte;
    else if (EQUAL(osDataType.c_str(), "INT2S"))
        eDT = VDT_Int16;
    else if (EQUAL(osDataType.c_str(), "INT2U"))
        eDT = VDT_UInt16;
    else if (EQUAL(osDataType.c_str(), "INT4S"))
        eDT = VDT_Int32;
    else if (EQUAL(osDataType.c_str(), "INT4U"))
        eDT = VDT_UInt32;
    else if (EQUAL(osDataType.c_str(), "FLT4S"))
        eDT = VDT_Float32;
    else if (EQUAL(osDataType.c_str(), "FLT8S"))
        eDT = VDT_Float64;
    else
    {
        QOXError(QE_Failure, QOXE_Generic, "Unhandled datatype=%s",
                 osDataType.c_str());
        return nullptr;
    }
    if (nBandCount > 1 && osBandOrder.empty())
    {
        QOXError(QE_Failure, QOXE_Generic, "Missing 'bandorder'");
        return nullptr;
    }

    bool bNativeOrder = true;
    if (EQUAL(osByteOrder.c_str(), "big"))
        bNativeOrder = false;
    else if (!osByteOrder.empty() && !EQUAL(osByteOrder.c_str(), "little"))
        QOXError(QE_Warning, QOXE_Generic,
                 "Unhandled byteorder=%s. Assuming native order",
                 osByteOrder.c_str());

    const int nDTSize = VOXAGetDataTypeSizeBytes(eDT);
    int nPixelOffset = 0;
    int nLineOffset = 0;
    vuq_l_offset nBandOffset = 0;
    if (!ComputeLayout(osBandOrder, nCols, nRows, nBandCount, nDTSize,
                       nPixelOffset, nLineOffset, nBandOffset))
        return nullptr;

    QOXString osGriFilename = DataFilename(poOpenInfo->pszFilename);
    char **papszSiblings = poOpenInfo->GetSiblingFiles();
    if (papszSiblings != nullptr)
    {
        const int iFile = QSLFindString(
            papszSiblings, QOXGetFilename(osGriFilename.c_str()));
        if (iFile < 0)
            return nullptr;
        osGriFilename = QOXFormFilename(QOXGetPath(poOpenInfo->pszFilename),
                                        papszSiblings[iFile], nullptr);
    }

    VUQLFILE *fpImage = VUQFOpenL(
        osGriFilename.c_str(), poOpenInfo->eAccess == VA_Update ? "rb+" : "rb");
    if (fpImage == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Cannot open %s",
                 osGriFilename.c_str());
        return nullptr;
    }
    if (!RAWDatasetCheckMemoryUsage(nCols, nRows, nBandCount, nDTSize,
                                    nPixelOffset, nLineOffset, 0, nBandOffset,
                                    fpImage))
    {
        VUQFCloseL(fpImage);
        return nullptr;
    }

    auto poDS = std::make_unique<RRASTERDataset>();
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->nRasterXSize = nCols;
    poDS->nRasterYSize = nRows;
    poDS->bGeoTransformValid = true;
    poDS->adfGeoTransform[0] = dfXMin;
    poDS->adfGeoTransform[1] = (dfXMax - dfXMin) / nCols;
    poDS->adfGeoTransform[2] = 0.0;
    poDS->adfGeoTransform[3] = dfYMax;
    poDS->adfGeoTransform[4] = 0.0;
    poDS->adfGeoTransform[5] = -(dfYMax - dfYMin) / nRows;
    poDS->osGriFilename = osGriFilename;
    poDS->fpImage = fpImage;
    poDS->bNativeOrder = bNativeOrder;
    poDS->osCreator = osCreator;
    poDS->osCreated = osCreated;
    poDS->osBandOrder = osBandOrder;
    poDS->osLegend = osLegend;

    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        if (!osWkt.empty())
        {
            if (poDS->oSRS.importFromWkt(osWkt.c_str()) != ZEKERR_NONE)
                poDS->oSRS.Clear();
        }
        else if (!osProjection.empty())
        {
            if (poDS->oSRS.importFromProj4(osProjection.c_str()) != ZEKERR_NONE)
                poDS->oSRS.Clear();
        }
        poDS->oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }
    QOXErrorReset();

    if (!osCreator.empty())
        poDS->VOXAMajorObject::SetMetadataItem("CREATOR", osCreator.c_str());
    if (!osCreated.empty())
        poDS->VOXAMajorObject::SetMetadataItem("CREATED", osCreated.c_str());

    poDS->BuildTables(osRatNames, osRatTypes, osRatValues);

    const QOXStringList aosMinValues = SplitList(osMinValue);
    const QOXStringList aosMaxValues = SplitList(osMaxValue);
    const QOXStringList aosLayerNames = SplitList(osLayerName);
    poDS->SetDescription(poOpenInfo->pszFilename);
    for (int i = 1; i <= nBandCount; i++)
    {
        RRASTERRasterBand *poBand = new RRASTERRasterBand(
            poDS.get(), i, fpImage, nBandOffset * (i - 1), nPixelOffset,
            nLineOffset, eDT, bNativeOrder ? TRUE : FALSE);
        poDS->SetBand(i, poBand);
        if (EQUAL(osDataType.c_str(), "INT1S"))
            poBand->VOXAMajorObject::SetMetadataItem("PIXELTYPE", "SIGNEDBYTE",
                                                     "IMAGE_STRUCTURE");
        if (!osNoDataValue.empty() && !EQUAL(osNoDataValue.c_str(), "NA"))
        {
            double dfNoData = QOXAtof(osNoDataValue.c_str());
            if (eDT == VDT_Float32 && std::isfinite(dfNoData))
            {
                dfNoData = std::fabs(dfNoData) > FLT_MAX
                               ? std::numeric_limits<double>::quiet_NaN()
                               : static_cast<double>(
                                     static_cast<float>(dfNoData));
            }
            poBand->bHasNoData = true;
            poBand->dfNoDataValue = dfNoData;
        }
        if (i <= aosMinValues.Count() && i <= aosMaxValues.Count())
        {
            poBand->dfMin = QOXAtof(aosMinValues[i - 1]);
            poBand->dfMax = QOXAtof(aosMaxValues[i - 1]);
        }
        if (i <= aosLayerNames.Count())
        {
            const char *pszName = aosLayerNames[i - 1];
            poBand->VOXAMajorObject::SetDescription(pszName);
            if (EQUAL(pszName, "red"))
                poBand->RawRasterBand::SetColorInterpretation(VCI_RedBand);
            else if (EQUAL(pszName, "green"))
                poBand->RawRasterBand::SetColorInterpretation(VCI_GreenBand);
            else if (EQUAL(pszName, "blue"))
                poBand->RawRasterBand::SetColorInterpretation(VCI_BlueBand);
            else if (EQUAL(pszName, "alpha"))
                poBand->RawRasterBand::SetColorInterpretation(VCI_AlphaBand);
        }
        poBand->poRAT = poDS->poRAT;
        poBand->poCT = poDS->poCT;
        if (poBand->poCT != nullptr)
            poBand->RawRasterBand::SetColorInterpretation(VCI_PaletteIndex);
    }
    return poDS.release();
}

VOXADataset *RRASTERDataset::Create(const char *pszFilename, int nXSize,
                                    int nYSize, int nBandsIn,
                                    VOXADataType eType,
                                    QSLConstList papszOptions)
{
    if (nBandsIn < 1)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "RRASTER driver does not support %d bands.", nBandsIn);
        return nullptr;
    }
    if (eType != VDT_Byte && eType != VDT_UInt16 && eType != VDT_Int16 &&
        eType != VDT_Int32 && eType != VDT_UInt32 && eType != VDT_Float32 &&
        eType != VDT_Float64)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "Unsupported data type (%s).",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }
    if (!EQUAL(QOXGetExtension(pszFilename), "grd"))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "RRASTER driver only supports grd extension");
        return nullptr;
    }

    const int nDTSize = VOXAGetDataTypeSizeBytes(eType);
    QOXString osBandOrder =
        QSLFetchNameValueDef(papszOptions, "INTERLEAVE", "BIL");
    osBandOrder.toupper();
    int nPixelOffset = 0;
    int nLineOffset = 0;
    vuq_l_offset nBandOffset = 0;
    if (!ComputeLayout(osBandOrder, nXSize, nYSize, nBandsIn, nDTSize,
                       nPixelOffset, nLineOffset, nBandOffset))
        return nullptr;

    const QOXString osGriFilename = DataFilename(pszFilename);
    VUQLFILE *fpImage = VUQFOpenL(osGriFilename.c_str(), "wb+");
    if (fpImage == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create file `%s' failed.", osGriFilename.c_str());
        return nullptr;
    }

    auto poDS = std::make_unique<RRASTERDataset>();
    poDS->eAccess = VA_Update;
    poDS->nRasterXSize = nXSize;
    poDS->nRasterYSize = nYSize;
    poDS->bHeaderDirty = true;
    poDS->osGriFilename = osGriFilename;
    poDS->fpImage = fpImage;
    poDS->bNativeOrder = true;
    poDS->osBandOrder = osBandOrder;
    poDS->bInitRaster =
        QOXTestBool(QSLFetchNameValueDef(papszOptions, "@INIT_RASTER", "YES"));
    poDS->SetDescription(pszFilename);

    const char *pszPixelType = QSLFetchNameValue(papszOptions, "PIXELTYPE");
    const bool bSignedByte = eType == VDT_Byte && pszPixelType != nullptr &&
                             EQUAL(pszPixelType, "SIGNEDBYTE");
    for (int i = 1; i <= nBandsIn; i++)
    {
        RRASTERRasterBand *poBand =
            new RRASTERRasterBand(poDS.get(), i, fpImage,
                                  nBandOffset * (i - 1), nPixelOffset,
                                  nLineOffset, eType, TRUE);
        poDS->SetBand(i, poBand);
        if (bSignedByte)
            poBand->VOXAMajorObject::SetMetadataItem("PIXELTYPE", "SIGNEDBYTE",
                                                     "IMAGE_STRUCTURE");
    }
    return poDS.release();
}

VOXADataset *RRASTERDataset::CreateCopy(const char *pszFilename,
                                        VOXADataset *poSrcDS, int bStrict,
                                        QSLConstList papszOptions,
                                        VOXAProgressCallback pfnProgress,
                                        void *pProgressData)
{
    /* Every pixel is copied: filling the file first would be wasted. */
    char **papszAdjusted = QSLDuplicate(papszOptions);
    papszAdjusted = QSLSetNameValue(papszAdjusted, "@INIT_RASTER", "NO");
    VOXADriver *poDriver =
        static_cast<VOXADriver *>(VOXAGetDriverByName("RRASTER"));
    VOXADataset *poOutDS = poDriver->DefaultCreateCopy(
        pszFilename, poSrcDS, bStrict, papszAdjusted, pfnProgress,
        pProgressData);
    QSLDestroy(papszAdjusted);
    if (poOutDS != nullptr)
        poOutDS->FlushCache(false);
    return poOutDS;
}

void QOX_STDCALL VOXARegister_RRASTER()
{
    if (VOXAGetDriverByName("RRASTER") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("RRASTER");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "grd");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "R Raster");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/raster/rraster.html");
    poDriver->SetMetadataItem(
        "DMD_CREATIONDATATYPES",
        "Byte Int16 UInt16 Int32 UInt32 Float32 Float64");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "   <Option name='PIXELTYPE' type='string' description='By setting "
        "this to SIGNEDBYTE, a new Byte file can be forced to be written as "
        "signed byte'/>"
        "   <Option name='INTERLEAVE' type='string-select' default='BIL'>"
        "       <Value>BIP</Value>"
        "       <Value>BIL</Value>"
        "       <Value>BSQ</Value>"
        "   </Option>"
        "</CreationOptionList>");

    poDriver->IdentifyFunc = RRASTERDataset::Identify;
    poDriver->OpenFunc = RRASTERDataset::Open;
    poDriver->CreateFunc = RRASTERDataset::Create;
    poDriver->CreateCopyFunc = RRASTERDataset::CreateCopy;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
