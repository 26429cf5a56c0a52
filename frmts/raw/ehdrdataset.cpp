/*
 * ehdrdataset.cpp: the "EHdr" driver, ESRI labelled rasters: one file of
 * raw pixels and a keyword header of the same base name, with projection
 * (.prj), statistics (.stx) and colour (.clr) side files.
 *
 * Ordinary bands are plain raw bands; bands of 1 to 7 bits per pixel are
 * read and written here, bit by bit, one line per block.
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
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{

constexpr double EHDR_UNSET_YLL = -123.456;
constexpr int EHDR_MAX_HEADER_LINES = 50;
constexpr int EHDR_MAX_HEADER_LINE_LEN = 1000;

QOXString EHdrSideFile(const char *pszDataFile, const char *pszExt)
{
    const QOXString osPath(QOXGetPath(pszDataFile));
    const QOXString osBase(QOXGetBasename(pszDataFile));
    return QOXFormCIFilename(osPath.c_str(), osBase.c_str(), pszExt);
}

bool EHdrFileExists(const std::string &osName)
{
    const char *pszName = osName.c_str();
    VUQStatBufL sStat;
    return VUQStatExL(pszName, &sStat, VUQ_STAT_EXISTS_FLAG) == 0;
}

}  // namespace

class EHdrRasterBand;

class EHdrDataset final : public RawDataset
{
    friend class EHdrRasterBand;

    VUQLFILE *fpImage = nullptr;
    QOXString osHeaderExt = "hdr";
    bool bGotTransform = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    QOXString osProjection{};
    char **papszHDR = nullptr;
    bool bHDRDirty = false;
    bool bCLRDirty = false;
    std::shared_ptr<VOXAColorTable> poCT{};
    std::shared_ptr<VOXARasterAttributeTable> poRAT{};

    void ReadSpotReferenceFile(const char *pszRepFile);
    void ReadColorFile();
    QOXErr LoadStatisticsFile();

  protected:
    const char *_GetProjectionRef() override;
    QOXErr _SetProjection(const char *pszProjection) override;

  public:
    EHdrDataset() = default;
    ~EHdrDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr SetSpatialRef(const ZEKSpatialReference *poSRS) override
    {
        return OldSetProjectionFromSetSpatialRef(poSRS);
    }
    QOXErr GetGeoTransform(double *padfTransform) override;
    QOXErr SetGeoTransform(double *padfTransform) override;
    /** The caller frees it with QSLDestroy. */
    char **GetFileList() override;

    /** Owned by the dataset, valid until the header lines change. */
    const char *LookupHeaderValue(const char *pszKeyword,
                                  const char *pszDefault);
    void ReplaceHeaderValue(const char *pszKeyword, const std::string &osValue);
    QOXErr SaveHeaderFile();
    QOXErr SaveStatisticsFile();
    QOXErr SaveColorFile(VOXARasterBand *poBand);

    static QOXString FindSpotReferenceFile(const char *pszDataFile);

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo, bool bFileSizeCheck);
    static VOXADataset *OpenWithCheck(VOXAOpenInfo *poOpenInfo)
    {
        return Open(poOpenInfo, true);
    }
    static VOXADataset *Create(const char *pszFilename, int nXSize,
                               int nYSize, int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
    static VOXADataset *CreateCopy(const char *pszFilename,
                                   VOXADataset *poSrcDS, int bStrict,
                                   QSLConstList papszOptions,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData);
};

class EHdrRasterBand final : public RawRasterBand
{
    friend class EHdrDataset;

    std::shared_ptr<VOXAColorTable> poCT{};
    std::shared_ptr<VOXARasterAttributeTable> poRAT{};
    int nBits = 0;
    uint64_t nStartBit = 0;
    int nPixelOffsetBits = 0;
    uint64_t nLineOffsetBits = 0;
    bool bNoDataSet = false;
    double dfNoData = 0.0;
    double dfMin = 0.0;
    double dfMax = 0.0;
    double dfMean = 0.0;
    double dfStdDev = 0.0;
    int nStatsMask = 0;

    bool PreparePackedLine(int nBlockYOff, uint64_t &nLineStart,
                           vuq_l_offset &nFirstByte,
                           std::vector<uint8_t> &abyBuffer) const;
    QOXErr ReportPackedIOError(const char *pszVerb, size_t nByteCount,
                               vuq_l_offset nFirstByte) const;

  protected:
    QOXErr IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;
    QOXErr IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage) override;

  public:
    EHdrRasterBand(VOXADataset *poDS, int nBand, VUQLFILE *fpRaw,
                   uint64_t nImgOffset, int nPixelOffset, int nLineOffset,
                   VOXADataType eDataType, ByteOrder eOrder, int nBits);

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
    QOXErr SetColorTable(VOXAColorTable *poNewCT) override;
    QOXErr GetStatistics(int bApproxOK, int bForce, double *pdfMin,
                         double *pdfMax, double *pdfMean,
                         double *pdfStdDev) override;
    QOXErr SetStatistics(double dfMinIn, double dfMaxIn, double dfMeanIn,
                         double dfStdDevIn) override;
    /** Owned by the band (shared with the dataset). */
    VOXARasterAttributeTable *GetDefaultRAT() override;
    QOXErr SetDefaultRAT(const VOXARasterAttributeTable *poNewRAT) override;
};

/************************************************************************/
/*                            EHdrRasterBand                            */
/************************************************************************/

EHdrRasterBand::EHdrRasterBand(VOXADataset *poDSIn, int nBandIn,
                               VUQLFILE *fpRawIn, uint64_t nImgOffsetIn,
                               int nPixelOffsetIn, int nLineOffsetIn,
                               VOXADataType eDataTypeIn, ByteOrder eOrder,
                               int nBitsIn)
    : RawRasterBand(poDSIn, nBandIn, fpRawIn, nImgOffsetIn, nPixelOffsetIn,
                    nLineOffsetIn, eDataTypeIn, eOrder, OwnFP::No),
      nBits(nBitsIn)
{
    EHdrDataset *poEDS = static_cast<EHdrDataset *>(poDS);

    if (nBits < 8)
    {
        const int nSkipBytes =
            RawHeaderAtoi(poEDS->LookupHeaderValue("SKIPBYTES", ""));
        if (nSkipBytes < 0 || nSkipBytes > std::numeric_limits<int>::max() / 8)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid SKIPBYTES: %d",
                     nSkipBytes);
            nStartBit = 0;
        }
        else
        {
            nStartBit = static_cast<uint64_t>(nSkipBytes) * 8;
        }

        if (nBand >= 2)
        {
            int64_t nRowBytes = std::strtoll(
                poEDS->LookupHeaderValue("BANDROWBYTES", ""), nullptr, 10);
            if (nRowBytes < 0)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Invalid BANDROWBYTES: %" PRId64, nRowBytes);
                nRowBytes = 0;
            }
            if (nRowBytes == 0)
                nRowBytes =
                    (static_cast<int64_t>(nRasterXSize) * nBits + 7) / 8;
            nStartBit += static_cast<uint64_t>(nBand - 1) *
                         static_cast<uint64_t>(nRowBytes) * 8;
        }

        nPixelOffsetBits = nBits;
        int64_t nTotalRowBytes = std::strtoll(
            poEDS->LookupHeaderValue("TOTALROWBYTES", ""), nullptr, 10);
        const int64_t nMaxTotal =
            static_cast<int64_t>(((uint64_t(1) << 60) - 1) /
                                 static_cast<uint64_t>(nRasterYSize));
        if (nTotalRowBytes < 0 || nTotalRowBytes > nMaxTotal)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid TOTALROWBYTES: %" PRId64, nTotalRowBytes);
            nTotalRowBytes = 0;
        }
        if (nTotalRowBytes > 0)
            nLineOffsetBits = static_cast<uint64_t>(nTotalRowBytes) * 8;
        else
            nLineOffsetBits = static_cast<uint64_t>(nPixelOffsetBits) *
                              static_cast<uint64_t>(nRasterXSize);

        nBlockXSize = nRasterXSize;
        nBlockYSize = 1;
        SetMetadataItem("NBITS", QOXSPrintf("%d", nBits), "IMAGE_STRUCTURE");
    }

    if (eDataType == VDT_Byte &&
        EQUAL(poEDS->LookupHeaderValue("PIXELTYPE", ""), "SIGNEDINT"))
        SetMetadataItem("PIXELTYPE", "SIGNEDBYTE", "IMAGE_STRUCTURE");
}

/* The bytes that hold one line of packed pixels: where they start, a
 * zeroed buffer of their size (zeroed because a write keeps whatever of
 * them the file already holds, and past its end that is nothing), and the
 * file positioned on them. */
bool EHdrRasterBand::PreparePackedLine(int nBlockYOff, uint64_t &nLineStart,
                                       vuq_l_offset &nFirstByte,
                                       std::vector<uint8_t> &abyBuffer) const
{
    nLineStart = nStartBit + nLineOffsetBits * static_cast<uint64_t>(nBlockYOff);
    nFirstByte = nLineStart / 8;
    const uint64_t nLastByte =
        (nLineStart +
         static_cast<uint64_t>(nPixelOffsetBits) * nRasterXSize - 1) /
        8;
    const uint64_t nCount = nLastByte - nFirstByte + 1;
    if (nCount > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        return false;
    try
    {
        abyBuffer.assign(static_cast<size_t>(nCount), 0);
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
        return false;
    }
    if (VUQFSeekL(GetFPL(), nFirstByte, SEEK_SET) != 0)
    {
        ReportPackedIOError("read", abyBuffer.size(), nFirstByte);
        return false;
    }
    return true;
}

QOXErr EHdrRasterBand::ReportPackedIOError(const char *pszVerb,
                                           size_t nByteCount,
                                           vuq_l_offset nFirstByte) const
{
    QOXError(QE_Failure, QOXE_FileAccess,
             "Failed to %s %u bytes at offset %lu.\n%s", pszVerb,
             static_cast<unsigned>(nByteCount),
             static_cast<unsigned long>(nFirstByte), VUQStrerror(errno));
    return QE_Failure;
}

QOXErr EHdrRasterBand::IReadBlock(int nBlockXOff, int nBlockYOff,
                                  void *pImage)
{
    if (nBits >= 8)
        return RawRasterBand::IReadBlock(nBlockXOff, nBlockYOff, pImage);

    uint64_t nLineStart = 0;
    vuq_l_offset nFirstByte = 0;
    std::vector<uint8_t> abyBuffer;
    if (!PreparePackedLine(nBlockYOff, nLineStart, nFirstByte, abyBuffer))
        return QE_Failure;
    const size_t nByteCount = abyBuffer.size();
    if (VUQFReadL(abyBuffer.data(), 1, nByteCount, GetFPL()) != nByteCount)
        return ReportPackedIOError("read", nByteCount, nFirstByte);

    uint64_t nBitOffset = nLineStart % 8;
    uint8_t *pabyOut = static_cast<uint8_t *>(pImage);
    for (int iX = 0; iX < nBlockXSize; iX++)
    {
        int nOutWord = 0;
        for (int iBit = 0; iBit < nBits; iBit++)
        {
            if (abyBuffer[nBitOffset >> 3] & (0x80 >> (nBitOffset & 7)))
                nOutWord |= 1 << (nBits - 1 - iBit);
            nBitOffset++;
        }
        nBitOffset += nPixelOffsetBits - nBits;
        pabyOut[iX] = static_cast<uint8_t>(nOutWord);
    }
    return QE_None;
}

QOXErr EHdrRasterBand::IWriteBlock(int nBlockXOff, int nBlockYOff,
                                   void *pImage)
{
    if (nBits >= 8)
        return RawRasterBand::IWriteBlock(nBlockXOff, nBlockYOff, pImage);

    uint64_t nLineStart = 0;
    vuq_l_offset nFirstByte = 0;
    std::vector<uint8_t> abyBuffer;
    if (!PreparePackedLine(nBlockYOff, nLineStart, nFirstByte, abyBuffer))
        return QE_Failure;
    const size_t nByteCount = abyBuffer.size();
    /* Bits of other pixels or bands share the bytes: keep them. Beyond the
     * end of the file there is nothing to keep. */
    VUQFReadL(abyBuffer.data(), 1, nByteCount, GetFPL());

    uint64_t nBitOffset = nLineStart % 8;
    const uint8_t *pabyIn = static_cast<const uint8_t *>(pImage);
    for (int iX = 0; iX < nBlockXSize; iX++)
    {
        const int nOutWord = pabyIn[iX];
        for (int iBit = 0; iBit < nBits; iBit++)
        {
            const uint8_t byMask =
                static_cast<uint8_t>(0x80 >> (nBitOffset & 7));
            if (nOutWord & (1 << (nBits - 1 - iBit)))
                abyBuffer[nBitOffset >> 3] |= byMask;
            else
                abyBuffer[nBitOffset >> 3] &= static_cast<uint8_t>(~byMask);
            nBitOffset++;
        }
        nBitOffset += nPixelOffsetBits - nBits;
    }

    if (VUQFSeekL(GetFPL(), nFirstByte, SEEK_SET) != 0 ||
        VUQFWriteL(abyBuffer.data(), 1, nByteCount, GetFPL()) != nByteCount)
        return ReportPackedIOError("write", nByteCount, nFirstByte);
    return QE_None;
}

QOXErr EHdrRasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                 int nXSize, int nYSize, void *pData,
                                 int nBufXSize, int nBufYSize,
                                 VOXADataType eBufType, int64_t nPixelSpace,
                                 int64_t nLineSpace,
                                 VOXARasterIOExtraArg *psExtraArg)
{
    /* The raw base's direct access knows nothing of packed pixels. */
    if (nBits < 8)
        return VOXAPamRasterBand::IRasterIO(
            eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nPixelSpace, nLineSpace, psExtraArg);
    return RawRasterBand::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                    pData, nBufXSize, nBufYSize, eBufType,
                                    nPixelSpace, nLineSpace, psExtraArg);
}

double EHdrRasterBand::GetNoDataValue(int *pbSuccess)
{
    if (bNoDataSet)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return dfNoData;
    }
    return VOXAPamRasterBand::GetNoDataValue(pbSuccess);
}

double EHdrRasterBand::GetMinimum(int *pbSuccess)
{
    if (nStatsMask & 1)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return dfMin;
    }
    return RawRasterBand::GetMinimum(pbSuccess);
}

double EHdrRasterBand::GetMaximum(int *pbSuccess)
{
    if (nStatsMask & 2)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return dfMax;
    }
    return RawRasterBand::GetMaximum(pbSuccess);
}

QOXErr EHdrRasterBand::GetStatistics(int bApproxOK, int bForce,
                                     double *pdfMin, double *pdfMax,
                                     double *pdfMean, double *pdfStdDev)
{
    if (nStatsMask != 15 ||
        (!bApproxOK &&
         GetMetadataItem("STATISTICS_APPROXIMATE") != nullptr))
    {
        const QOXErr eErr = RawRasterBand::GetStatistics(
            bApproxOK, bForce, &dfMin, &dfMax, &dfMean, &dfStdDev);
        if (eErr != QE_None)
            return eErr;
        nStatsMask = 15;

        if (!bApproxOK)
        {
            EHdrDataset *poEDS = static_cast<EHdrDataset *>(poDS);
            if (poEDS->SaveStatisticsFile() != QE_None)
                RawRasterBand::SetStatistics(dfMin, dfMax, dfMean, dfStdDev);
        }
    }
    if (pdfMin)
        *pdfMin = dfMin;
    if (pdfMax)
        *pdfMax = dfMax;
    if (pdfMean)
        *pdfMean = dfMean;
    if (pdfStdDev)
        *pdfStdDev = dfStdDev;
    return QE_None;
}

QOXErr EHdrRasterBand::SetStatistics(double dfMinIn, double dfMaxIn,
                                     double dfMeanIn, double dfStdDevIn)
{
    if (nStatsMask == 15 && dfMinIn == dfMin && dfMaxIn == dfMax &&
        dfMeanIn == dfMean && dfStdDevIn == dfStdDev)
        return QE_None;

    dfMin = dfMinIn;
    dfMax = dfMaxIn;
    dfMean = dfMeanIn;
    dfStdDev = dfStdDevIn;
    nStatsMask = 15;

    if (GetMetadataItem("STATISTICS_APPROXIMATE") != nullptr)
        return RawRasterBand::SetStatistics(dfMinIn, dfMaxIn, dfMeanIn,
                                            dfStdDevIn);
    if (GetMetadataItem("STATISTICS_MINIMUM") != nullptr)
    {
        SetMetadataItem("STATISTICS_MINIMUM", nullptr);
        SetMetadataItem("STATISTICS_MAXIMUM", nullptr);
        SetMetadataItem("STATISTICS_MEAN", nullptr);
        SetMetadataItem("STATISTICS_STDDEV", nullptr);
    }
    return static_cast<EHdrDataset *>(poDS)->SaveStatisticsFile();
}

VOXAColorTable *EHdrRasterBand::GetColorTable()
{
    return poCT.get();
}

QOXErr EHdrRasterBand::SetColorTable(VOXAColorTable *poNewCT)
{
    if (poNewCT == nullptr)
        poCT.reset();
    else
        poCT.reset(poNewCT->Clone());
    static_cast<EHdrDataset *>(poDS)->bCLRDirty = true;
    return QE_None;
}

VOXARasterAttributeTable *EHdrRasterBand::GetDefaultRAT()
{
    return poRAT.get();
}

QOXErr EHdrRasterBand::SetDefaultRAT(const VOXARasterAttributeTable *poNewRAT)
{
    if (poNewRAT != nullptr)
    {
        if (!(poNewRAT->GetColumnCount() == 4 &&
              poNewRAT->GetTypeOfCol(0) == VRFT_Integer &&
              poNewRAT->GetUsageOfCol(0) == VRFU_Generic &&
              poNewRAT->GetTypeOfCol(1) == VRFT_Integer &&
              poNewRAT->GetUsageOfCol(1) == VRFU_Red &&
              poNewRAT->GetTypeOfCol(2) == VRFT_Integer &&
              poNewRAT->GetUsageOfCol(2) == VRFU_Green &&
              poNewRAT->GetTypeOfCol(3) == VRFT_Integer &&
              poNewRAT->GetUsageOfCol(3) == VRFU_Blue))
        {
            QOXError(QE_Warning, QOXE_Unsupported,
                     "Unsupported type of RAT: "
                     "only value,R,G,B ones are supported");
            return QE_Failure;
        }
        poRAT.reset(poNewRAT->Clone());
    }
    else
    {
        poRAT.reset();
    }
    static_cast<EHdrDataset *>(poDS)->bCLRDirty = true;
    return QE_None;
}

/************************************************************************/
/*                             EHdrDataset                              */
/************************************************************************/

EHdrDataset::~EHdrDataset()
{
    EHdrDataset::FlushCache(true);

    if (nBands > 0 && eAccess == VA_Update)
    {
        VOXARasterBand *poBand = GetRasterBand(1);
        int bNoDataSet = FALSE;
        const double dfNoData = poBand->GetNoDataValue(&bNoDataSet);
        if (bNoDataSet)
            ReplaceHeaderValue("NODATA", QOXString().Printf("%.8g", dfNoData));
        if (bCLRDirty)
            SaveColorFile(poBand);
        if (bHDRDirty)
            SaveHeaderFile();
    }

    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    fpImage = nullptr;

    QSLDestroy(papszHDR);
}

const char *EHdrDataset::LookupHeaderValue(const char *pszKeyword,
                                           const char *pszDefault)
{
    const size_t nKeyLen = strlen(pszKeyword);
    for (char **papszIter = papszHDR; papszIter && *papszIter; ++papszIter)
    {
        const char *pszLine = *papszIter;
        if (EQUALN(pszLine, pszKeyword, nKeyLen) &&
            (pszLine[nKeyLen] == ' ' || pszLine[nKeyLen] == '\t'))
        {
            const char *pszValue = pszLine + nKeyLen;
            while (*pszValue == ' ' || *pszValue == '\t')
                pszValue++;
            return pszValue;
        }
    }
    return pszDefault;
}

void EHdrDataset::ReplaceHeaderValue(const char *pszKeyword,
                                     const std::string &osValue)
{
    const char *pszValue = osValue.c_str();
    if (strlen(pszValue) > 65)
        return;

    const QOXString osNewLine(QOXString().Printf("%-15s%s", pszKeyword,
                                                 pszValue));
    const size_t nCmpLen = strlen(pszKeyword) + 1;
    for (int i = QSLCount(papszHDR) - 1; i >= 0; i--)
    {
        if (EQUALN(papszHDR[i], osNewLine.c_str(), nCmpLen))
        {
            if (strcmp(papszHDR[i], osNewLine.c_str()) != 0)
            {
                QOXFree(papszHDR[i]);
                papszHDR[i] = QOXStrdup(osNewLine.c_str());
                bHDRDirty = true;
            }
            return;
        }
    }
    papszHDR = QSLAddString(papszHDR, osNewLine.c_str());
    bHDRDirty = true;
}

QOXErr EHdrDataset::SaveHeaderFile()
{
    const QOXString osHDRFilename =
        EHdrSideFile(GetDescription(), osHeaderExt.c_str());
    VUQLFILE *fp = VUQFOpenL(osHDRFilename.c_str(), "wt");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to rewrite .hdr file %s.",
                 osHDRFilename.c_str());
        return QE_Failure;
    }
    for (char **papszIter = papszHDR; papszIter && *papszIter; ++papszIter)
    {
        const size_t nLen = strlen(*papszIter);
        if (VUQFWriteL(*papszIter, 1, nLen, fp) != nLen ||
            VUQFWriteL("\n", 1, 1, fp) != 1)
        {
            VUQFCloseL(fp);
            return QE_Failure;
        }
    }
    bHDRDirty = false;
    if (VUQFCloseL(fp) != 0)
        return QE_Failure;
    return QE_None;
}

QOXErr EHdrDataset::SaveStatisticsFile()
{
    const QOXString osSTXFilename = EHdrSideFile(GetDescription(), "stx");
    VUQLFILE *fp = VUQFOpenL(osSTXFilename.c_str(), "wt");
    if (fp == nullptr)
    {
        QOXDebug("EHDR", "Failed to rewrite .stx file %s.",
                 osSTXFilename.c_str());
        return QE_Failure;
    }

    bool bOK = true;
    for (int i = 0; bOK && i < nBands; i++)
    {
        EHdrRasterBand *poBand =
            static_cast<EHdrRasterBand *>(papoBands[i]);
        QOXString osLine;
        osLine.Printf("%d %.10f %.10f ", i + 1, poBand->dfMin,
                      poBand->dfMax);
        if (poBand->nStatsMask & 4)
            osLine += QOXString().Printf("%.10f ", poBand->dfMean);
        else
            osLine += "# ";
        if (poBand->nStatsMask & 8)
            osLine += QOXString().Printf("%.10f\n", poBand->dfStdDev);
        else
            osLine += "#\n";
        bOK = VUQFWriteL(osLine.c_str(), 1, osLine.size(), fp) ==
              osLine.size();
    }
    if (VUQFCloseL(fp) != 0)
        bOK = false;
    return bOK ? QE_None : QE_Failure;
}

QOXErr EHdrDataset::SaveColorFile(VOXARasterBand *poBandIn)
{
    EHdrRasterBand *poBand = static_cast<EHdrRasterBand *>(poBandIn);
    const QOXString osCLRFilename = QOXResetExtension(GetDescription(), "clr");
    if (poBand->poCT == nullptr && poBand->poRAT == nullptr)
    {
        VUQUnlink(osCLRFilename.c_str());
        return QE_None;
    }

    VUQLFILE *fp = VUQFOpenL(osCLRFilename.c_str(), "wt");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Unable to create color file %s.",
                 osCLRFilename.c_str());
        return QE_Failure;
    }

    auto WriteLine = [fp](int a, int b, int c, int d)
    {
        const QOXString osLine(
            QOXString().Printf("%3d %3d %3d %3d\n", a, b, c, d));
        return VUQFWriteL(osLine.c_str(), 1, osLine.size(), fp) ==
               osLine.size();
    };

    bool bOK = true;
    if (poBand->poRAT != nullptr)
    {
        const VOXARasterAttributeTable *poR = poBand->poRAT.get();
        for (int iRow = 0; bOK && iRow < poR->GetRowCount(); iRow++)
            bOK = WriteLine(poR->GetValueAsInt(iRow, 0),
                            poR->GetValueAsInt(iRow, 1),
                            poR->GetValueAsInt(iRow, 2),
                            poR->GetValueAsInt(iRow, 3));
    }
    else
    {
        for (int i = 0; bOK && i < poBand->poCT->GetColorEntryCount(); i++)
        {
            VOXAColorEntry sEntry;
            poBand->poCT->GetColorEntryAsRGB(i, &sEntry);
            bOK = WriteLine(i, sEntry.component1, sEntry.component2, sEntry.component3);
        }
    }
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Error while write color table");
        VUQFCloseL(fp);
        return QE_Failure;
    }
    if (VUQFCloseL(fp) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Error while write color table");
        return QE_Failure;
    }
    return QE_None;
}

QOXErr EHdrDataset::GetGeoTransform(double *padfTransform)
{
    if (bGotTransform)
    {
        memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
        return QE_None;
    }
    return RawDataset::GetGeoTransform(padfTransform);
}

QOXErr EHdrDataset::SetGeoTransform(double *padfTransform)
{
    /* The header has no terms for rotation. */
    if (padfTransform[2] != 0.0 || padfTransform[4] != 0.0)
        return RawDataset::SetGeoTransform(padfTransform);

    bGotTransform = true;
    memcpy(adfGeoTransform, padfTransform, sizeof(adfGeoTransform));

    for (int i = QSLCount(papszHDR) - 1; i >= 0; i--)
    {
        const char *pszLine = papszHDR[i];
        const size_t nLen = strlen(pszLine);
        if (STARTS_WITH_CI(pszLine, "ul") ||
            (nLen >= 3 && EQUALN(pszLine + 1, "ll", 2)) ||
            STARTS_WITH_CI(pszLine, "cell") ||
            (nLen >= 4 && EQUALN(pszLine + 1, "dim", 3)))
        {
            papszHDR = QSLRemoveStrings(papszHDR, i, 1, nullptr);
        }
    }

    ReplaceHeaderValue("ULXMAP",
                       QOXString().Printf("%.15g", adfGeoTransform[0] +
                                                       adfGeoTransform[1] * 0.5));
    ReplaceHeaderValue("ULYMAP",
                       QOXString().Printf("%.15g", adfGeoTransform[3] +
                                                       adfGeoTransform[5] * 0.5));
    ReplaceHeaderValue("XDIM", QOXString().Printf("%.15g", adfGeoTransform[1]));
    ReplaceHeaderValue("YDIM", QOXString().Printf(
                                   "%.15g", std::fabs(adfGeoTransform[5])));
    return QE_None;
}

const char *EHdrDataset::_GetProjectionRef()
{
    if (!osProjection.empty())
        return osProjection.c_str();
    return RawDataset::_GetProjectionRef();
}

QOXErr EHdrDataset::_SetProjection(const char *pszProjection)
{
    osProjection = pszProjection ? pszProjection : "";
    if (osProjection.empty())
        return QE_None;

    ZEKSpatialReference oSRS;
    oSRS.importFromWkt(osProjection.c_str());
    oSRS.morphToESRI();
    char *pszESRI = nullptr;
    oSRS.exportToWkt(&pszESRI);
    const QOXString osESRI(pszESRI ? pszESRI : "");
    QOXFree(pszESRI);

    VUQLFILE *fp = VUQFOpenL(QOXResetExtension(GetDescription(), "prj"), "wt");
    if (fp == nullptr)
        return QE_None;
    bool bOK = VUQFWriteL(osESRI.c_str(), 1, osESRI.size(), fp) ==
                   osESRI.size() &&
               VUQFWriteL("\n", 1, 1, fp) == 1;
    if (VUQFCloseL(fp) != 0)
        bOK = false;
    return bOK ? QE_None : QE_Failure;
}

char **EHdrDataset::GetFileList()
{
    char **papszFileList = RawDataset::GetFileList();
    papszFileList = QSLAddString(
        papszFileList, EHdrSideFile(GetDescription(), osHeaderExt.c_str()).c_str());
    for (const char *pszExt : {"stx", "clr", "prj"})
    {
        const QOXString osName = EHdrSideFile(GetDescription(), pszExt);
        if (EHdrFileExists(osName))
            papszFileList = QSLAddString(papszFileList, osName.c_str());
    }
    const QOXString osRep = FindSpotReferenceFile(GetDescription());
    if (!osRep.empty())
        papszFileList = QSLAddString(papszFileList, osRep.c_str());
    return papszFileList;
}

QOXString EHdrDataset::FindSpotReferenceFile(const char *pszDataFile)
{
    QOXString osRep = EHdrSideFile(pszDataFile, "rep");
    if (EHdrFileExists(osRep))
        return osRep;

    const char *pszName = QOXGetFilename(pszDataFile);
    if (!EQUAL(pszName, "imspatio.bil") && !EQUAL(pszName, "haspatio.bil"))
        return QOXString();

    QOXString osDir(QOXGetPath(pszDataFile));
    osRep = QOXFormCIFilename(osDir.c_str(), "image", "rep");
    if (EHdrFileExists(osRep))
        return osRep;

    if (QOXIsFilenameRelative(osDir.c_str()))
    {
        char *pszCurDir = QOXGetCurrentDir();
        if (pszCurDir != nullptr)
        {
            osDir = QOXFormFilename(pszCurDir, osDir.c_str(), nullptr);
            QOXFree(pszCurDir);
        }
    }
    /* Walk up from the parent directory. */
    osDir = QOXGetPath(osDir.c_str());
    for (int nGuard = 0; nGuard < 256; nGuard++)
    {
        osRep = QOXFormCIFilename(osDir.c_str(), "image", "rep");
        if (EHdrFileExists(osRep))
            return osRep;
        if (osDir.empty() || osDir == "." || osDir == "/" ||
            EQUAL(osDir.c_str(), "image"))
            break;
        const QOXString osParent(QOXGetPath(osDir.c_str()));
        if (osParent == osDir)
            break;
        osDir = osParent;
    }
    return QOXString();
}

void EHdrDataset::ReadSpotReferenceFile(const char *pszRepFile)
{
    VUQLFILE *fp = VUQFOpenL(pszRepFile, "rb");
    if (fp == nullptr)
        return;

    bool bUTM = false;
    bool bWGS84 = false;
    int bNorth = FALSE;
    int bSouth = FALSE;
    int nZone = 0;
    const char *pszLine = nullptr;
    int nLines = 0;
    while ((pszLine = QOXReadLine2L(fp, 1024, nullptr)) != nullptr &&
           nLines++ < 10000)
    {
        if (STARTS_WITH(pszLine, "PROJ_ID") && strstr(pszLine, "UTM"))
        {
            bUTM = true;
        }
        else if (STARTS_WITH(pszLine, "PROJ_ZONE"))
        {
            const char *pszPtr = strchr(pszLine, '"');
            if (pszPtr && pszPtr[1] >= '0' && pszPtr[1] <= '9')
            {
                nZone = RawHeaderAtoi(pszPtr + 1);
                if (nZone >= 1 && nZone <= 60)
                {
                    if (strstr(pszLine, "Nord") || strstr(pszLine, "NORD"))
                        bNorth = TRUE;
                    else if (strstr(pszLine, "Sud") || strstr(pszLine, "SUD"))
                        bSouth = TRUE;
                }
            }
        }
        else if (STARTS_WITH(pszLine, "PROJ_CODE") &&
                 strstr(pszLine, "FR-MINDEF"))
        {
            const char *pszPtr = strchr(pszLine, 'A');
            if (pszPtr && pszPtr[1] >= '0' && pszPtr[1] <= '9')
            {
                pszPtr++;
                nZone = RawHeaderAtoi(pszPtr);
                if (nZone >= 1 && nZone <= 60)
                {
                    const size_t nAvail = strlen(pszPtr + 1);
                    for (size_t k = 0; k < 2 && k < nAvail; k++)
                    {
                        if (pszPtr[1 + k] == 'N')
                            bNorth = TRUE;
                    }
                    if (!bNorth)
                    {
                        for (size_t k = 0; k < 2 && k < nAvail; k++)
                        {
                            if (pszPtr[1 + k] == 'S')
                                bSouth = TRUE;
                        }
                    }
                }
            }
        }
        else if (STARTS_WITH(pszLine, "HORIZ_DATUM") &&
                 (strstr(pszLine, "WGS 84") || strstr(pszLine, "WGS84")))
        {
            bWGS84 = true;
        }
        else if (STARTS_WITH(pszLine, "MAP_NUMBER"))
        {
            const char *pszStart = strchr(pszLine, '"');
            if (pszStart)
            {
                const char *pszEnd = strchr(pszStart + 1, '"');
                if (pszEnd)
                    SetMetadataItem(
                        "SPDF_MAP_NUMBER",
                        QOXString(pszStart + 1, pszEnd - pszStart - 1).c_str());
            }
        }
        else if (STARTS_WITH(pszLine, "PRODUCTION_DATE"))
        {
            const char *pszDate = pszLine + strlen("PRODUCTION_DATE");
            while (*pszDate == ' ')
                pszDate++;
            if (*pszDate != '\0')
                SetMetadataItem("SPDF_PRODUCTION_DATE", pszDate);
        }
    }
    VUQFCloseL(fp);

    if (nZone >= 1 && nZone <= 60 && bUTM && bWGS84 && (bNorth || bSouth))
    {
        QOXString osName;
        osName.Printf("WGS 84 / UTM zone %d%c", nZone, bNorth ? 'N' : 'S');
        ZEKSpatialReference oSRS;
        oSRS.SetProjCS(osName.c_str());
        oSRS.SetWellKnownGeogCS("WGS84");
        oSRS.SetUTM(nZone, bNorth);
        oSRS.SetAuthority("PROJCS", "EPSG",
                          (bNorth ? 32600 : 32700) + nZone);
        oSRS.AutoIdentifyEPSG();
        char *pszWKT = nullptr;
        oSRS.exportToWkt(&pszWKT);
        osProjection = pszWKT ? pszWKT : "";
        QOXFree(pszWKT);
    }
    else
    {
        QOXError(QE_Warning, QOXE_Unsupported,
                 "Cannot retrieve projection from IMAGE.REP");
    }
}

void EHdrDataset::ReadColorFile()
{
    const QOXString osCLRFilename = EHdrSideFile(GetDescription(), "clr");
    VUQLFILE *fp = VUQFOpenL(osCLRFilename.c_str(), "rb");
    if (fp == nullptr)
        return;

    auto poTable = std::make_shared<VOXAColorTable>(VPI_RGB);
    auto poAttrTable = std::make_shared<VOXADefaultRasterAttributeTable>();
    poAttrTable->CreateColumn("Value", VRFT_Integer, VRFU_Generic);
    poAttrTable->CreateColumn("Red", VRFT_Integer, VRFU_Red);
    poAttrTable->CreateColumn("Green", VRFT_Integer, VRFU_Green);
    poAttrTable->CreateColumn("Blue", VRFT_Integer, VRFU_Blue);

    bool bHasOutOfRange = false;
    int nRATRow = 0;
    const char *pszLine = nullptr;
    while ((pszLine = QOXReadLine2L(fp, 1024, nullptr)) != nullptr)
    {
        if (*pszLine == '#' || *pszLine == '!')
            continue;
        char **papszValues =
            QSLTokenizeString2(pszLine, "\t ", QSLT_HONOUR_QUOTES);
        if (QSLCount(papszValues) >= 4)
        {
            const int nIndex = RawHeaderAtoi(papszValues[0]);
            const int nRed = RawHeaderAtoi(papszValues[1]);
            const int nGreen = RawHeaderAtoi(papszValues[2]);
            const int nBlue = RawHeaderAtoi(papszValues[3]);
            poAttrTable->SetValue(nRATRow, 0, nIndex);
            poAttrTable->SetValue(nRATRow, 1, nRed);
            poAttrTable->SetValue(nRATRow, 2, nGreen);
            poAttrTable->SetValue(nRATRow, 3, nBlue);
            nRATRow++;
            if (nIndex >= 0 && nIndex <= 65535)
            {
                const VOXAColorEntry sEntry = {
                    static_cast<short>(nRed), static_cast<short>(nGreen),
                    static_cast<short>(nBlue), 255};
                poTable->SetColorEntry(nIndex, &sEntry);
            }
            else
            {
                if (!bHasOutOfRange)
                    QOXDebug("EHdr", "Ignoring color index : %d", nIndex);
                bHasOutOfRange = true;
            }
        }
        QSLDestroy(papszValues);
    }
    VUQFCloseL(fp);

    poCT = poTable;
    if (bHasOutOfRange)
        poRAT = poAttrTable;
    for (int i = 0; i < nBands; i++)
    {
        EHdrRasterBand *poBand = static_cast<EHdrRasterBand *>(papoBands[i]);
        poBand->poCT = poCT;
        poBand->poRAT = poRAT;
        poBand->SetColorInterpretation(VCI_PaletteIndex);
    }
    bCLRDirty = false;
}

QOXErr EHdrDataset::LoadStatisticsFile()
{
    const QOXString osSTXFilename = EHdrSideFile(GetDescription(), "stx");
    VUQLFILE *fp = VUQFOpenL(osSTXFilename.c_str(), "rt");
    if (fp == nullptr)
        return QE_Failure;

    const char *pszLine = nullptr;
    while ((pszLine = QOXReadLine2L(fp, 1024, nullptr)) != nullptr)
    {
        char **papszTokens =
            QSLTokenizeStringComplex(pszLine, " \t", TRUE, FALSE);
        const int nTokens = QSLCount(papszTokens);
        if (nTokens >= 5)
        {
            const int iBand = RawHeaderAtoi(papszTokens[0]);
            if (iBand >= 1 && iBand <= nBands)
            {
                EHdrRasterBand *poBand =
                    static_cast<EHdrRasterBand *>(papoBands[iBand - 1]);
                poBand->dfMin = QOXAtofM(papszTokens[1]);
                poBand->dfMax = QOXAtofM(papszTokens[2]);

                int bNoDataSet = FALSE;
                const double dfNoData = poBand->GetNoDataValue(&bNoDataSet);
                if (bNoDataSet && dfNoData == poBand->dfMin)
                {
                    QOXDebug("EHDr",
                             "Ignoring .stx file where min == nodata. The "
                             "nodata value should not be taken into account "
                             "in minimum value computation.");
                    QSLDestroy(papszTokens);
                    break;
                }

                poBand->nStatsMask = 3;
                if (!EQUAL(papszTokens[3], "#"))
                {
                    poBand->dfMean = QOXAtofM(papszTokens[3]);
                    poBand->nStatsMask |= 4;
                }
                if (!EQUAL(papszTokens[4], "#"))
                {
                    poBand->dfStdDev = QOXAtofM(papszTokens[4]);
                    poBand->nStatsMask |= 8;
                }
                if (nTokens >= 6 && !EQUAL(papszTokens[5], "#"))
                    poBand->SetMetadataItem("STRETCHMIN", papszTokens[5],
                                            "RENDERING_HINTS");
                if (nTokens >= 7 && !EQUAL(papszTokens[6], "#"))
                    poBand->SetMetadataItem("STRETCHMAX", papszTokens[6],
                                            "RENDERING_HINTS");
            }
        }
        QSLDestroy(papszTokens);
    }
    VUQFCloseL(fp);
    return QE_None;
}

VOXADataset *EHdrDataset::Open(VOXAOpenInfo *poOpenInfo, bool bFileSizeCheck)
{
    if (poOpenInfo->nHeaderBytes < 2 || poOpenInfo->fpL == nullptr)
        return nullptr;

    /* The header's name: ".hdr", or ".sch" for SPOT-style ".SRC" names. */
    const QOXString osName = QOXGetBasename(poOpenInfo->pszFilename);
    const char *pszHeaderExt = "hdr";
    if (EQUAL(QOXGetExtension(poOpenInfo->pszFilename), "SRC") &&
        osName.size() == 7 &&
        (osName[0] == 'e' || osName[0] == 'E' || osName[0] == 'w' ||
         osName[0] == 'W') &&
        (osName[4] == 'n' || osName[4] == 'N' || osName[4] == 's' ||
         osName[4] == 'S'))
    {
        pszHeaderExt = "sch";
    }

    const QOXString osPath = QOXGetPath(poOpenInfo->pszFilename);
    QOXString osHDRFilename;
    char **papszSiblingFiles = poOpenInfo->GetSiblingFiles();
    if (papszSiblingFiles)
    {
        const int iFile = QSLFindString(
            papszSiblingFiles,
            QOXFormFilename(nullptr, osName.c_str(), pszHeaderExt));
        if (iFile < 0)
            return nullptr;
        osHDRFilename =
            QOXFormFilename(osPath.c_str(), papszSiblingFiles[iFile], nullptr);
    }
    else
    {
        osHDRFilename = QOXFormCIFilename(osPath.c_str(), osName.c_str(), pszHeaderExt);
    }
    const bool bSelectedHDR =
        EQUAL(osHDRFilename.c_str(), poOpenInfo->pszFilename);

    VUQLFILE *fp = VUQFOpenL(osHDRFilename.c_str(), "r");
    if (fp == nullptr)
        return nullptr;

    /* Keep the first lines of the header; the 50-line and line-length
     * limits bound what a binary file taken for a header can cost. */
    char **papszHDR = nullptr;
    int nRows = -1;
    int nCols = -1;
    int nBands = 1;
    int nSkipBytes = 0;
    double dfULXMap = 0.5;
    double dfULYMap = 0.5;
    double dfYLLCorner = EHDR_UNSET_YLL;
    bool bCenter = true;
    double dfXDim = 1.0;
    double dfYDim = 1.0;
    double dfNoData = 0.0;
    bool bNoDataSet = false;
    double dfMin = 0.0;
    bool bMinSet = false;
    double dfMax = 0.0;
    bool bMaxSet = false;
    char chByteOrder = 'M';
    char chPixelType = 'N'; /* not set */
    int nBits = -1;
    char szLayout[10] = "BIL";
    bool bHasProjectionKeyword = false;
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        const char *pszLine = nullptr;
        int nLineCount = 0;
        while ((pszLine = QOXReadLine2L(fp, EHDR_MAX_HEADER_LINE_LEN + 1,
                                        nullptr)) != nullptr)
        {
            nLineCount++;
            papszHDR = QSLAddString(papszHDR, pszLine);
            char **papszTokens =
                QSLTokenizeStringComplex(pszLine, " \t", TRUE, FALSE);
            if (QSLCount(papszTokens) >= 2)
            {
                const char *pszKey = papszTokens[0];
                const char *pszValue = papszTokens[1];
                if (EQUAL(pszKey, "ncols"))
                    nCols = RawHeaderAtoi(pszValue);
                else if (EQUAL(pszKey, "nrows"))
                    nRows = RawHeaderAtoi(pszValue);
                else if (EQUAL(pszKey, "skipbytes"))
                    nSkipBytes = RawHeaderAtoi(pszValue);
                else if (EQUAL(pszKey, "ulxmap") ||
                         EQUAL(pszKey, "xllcorner") ||
                         EQUAL(pszKey, "xllcenter"))
                {
                    dfULXMap = QOXAtofM(pszValue);
                    if (EQUAL(pszKey, "xllcorner"))
                        bCenter = false;
                }
                else if (EQUAL(pszKey, "ulymap"))
                    dfULYMap = QOXAtofM(pszValue);
                else if (EQUAL(pszKey, "yllcorner") ||
                         EQUAL(pszKey, "yllcenter"))
                {
                    dfYLLCorner = QOXAtofM(pszValue);
                    if (EQUAL(pszKey, "yllcorner"))
                        bCenter = false;
                }
                else if (EQUAL(pszKey, "xdim"))
                    dfXDim = QOXAtofM(pszValue);
                else if (EQUAL(pszKey, "ydim"))
                    dfYDim = QOXAtofM(pszValue);
                else if (EQUAL(pszKey, "cellsize"))
                {
                    dfXDim = QOXAtofM(pszValue);
                    dfYDim = dfXDim;
                }
                else if (EQUAL(pszKey, "nbands"))
                    nBands = RawHeaderAtoi(pszValue);
                else if (EQUAL(pszKey, "layout"))
                    snprintf(szLayout, sizeof(szLayout), "%s", pszValue);
                else if (EQUAL(pszKey, "NODATA_value") ||
                         EQUAL(pszKey, "NODATA"))
                {
                    dfNoData = QOXAtofM(pszValue);
                    bNoDataSet = true;
                }
                else if (EQUAL(pszKey, "NBITS"))
                    nBits = RawHeaderAtoi(pszValue);
                else if (EQUAL(pszKey, "PIXELTYPE"))
                    chPixelType = static_cast<char>(
                        toupper(static_cast<unsigned char>(pszValue[0])));
                else if (EQUAL(pszKey, "byteorder"))
                    chByteOrder = static_cast<char>(
                        toupper(static_cast<unsigned char>(pszValue[0])));
                else if (EQUAL(pszKey, "MinValue") ||
                         EQUAL(pszKey, "MIN_VALUE"))
                {
                    dfMin = QOXAtofM(pszValue);
                    bMinSet = true;
                }
                else if (EQUAL(pszKey, "MaxValue") ||
                         EQUAL(pszKey, "MAX_VALUE"))
                {
                    dfMax = QOXAtofM(pszValue);
                    bMaxSet = true;
                }
                else if (EQUAL(pszKey, "Projection"))
                    bHasProjectionKeyword = true;
            }
            QSLDestroy(papszTokens);
            if (nLineCount == EHDR_MAX_HEADER_LINES)
                break;
        }
    }
    VUQFCloseL(fp);

    if (nRows == -1 || nCols == -1)
    {
        QSLDestroy(papszHDR);
        return nullptr;
    }
    if (!VOXACheckDatasetDimensions(nCols, nRows) ||
        !VOXACheckBandCount(nBands, FALSE))
    {
        QSLDestroy(papszHDR);
        return nullptr;
    }

    if (bSelectedHDR)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "The selected file is an ESRI BIL header file, but to "
                 "open ESRI BIL datasets, the data file should be selected "
                 "instead of the .hdr file.  Please try again selecting "
                 "the data file (often with the extension .bil) corresponding "
                 "to the header file: %s",
                 poOpenInfo->pszFilename);
        QSLDestroy(papszHDR);
        return nullptr;
    }

    /* Infer the sample size from the file size when nothing says it. */
    if (nBits == -1 && chPixelType == 'N')
    {
        VUQStatBufL sStat;
        if (VUQStatL(poOpenInfo->pszFilename, &sStat) == 0)
        {
            const uint64_t nBytes = static_cast<uint64_t>(sStat.st_size) /
                                    static_cast<uint64_t>(nCols) /
                                    static_cast<uint64_t>(nRows) /
                                    static_cast<uint64_t>(nBands);
            if (nBytes > 0 && nBytes != 3)
                nBits = nBytes > static_cast<uint64_t>(INT_MAX / 8)
                            ? INT_MAX
                            : static_cast<int>(nBytes * 8);
            if (nBytes == 4)
                chPixelType = 'F';
        }
    }
    if (chPixelType == 'N' &&
        EQUAL(QOXGetExtension(poOpenInfo->pszFilename), "FLT"))
        chPixelType = 'F';
    if (chPixelType == 'N' && bNoDataSet && dfNoData < 0)
        chPixelType = 'S';

    VOXADataType eDataType = VDT_Byte;
    if (nBits == 16)
        eDataType = chPixelType == 'S' ? VDT_Int16 : VDT_UInt16;
    else if (nBits == 32)
        eDataType = chPixelType == 'S'   ? VDT_Int32
                    : chPixelType == 'F' ? VDT_Float32
                                         : VDT_UInt32;
    else if (nBits >= 1 && nBits <= 8)
        eDataType = VDT_Byte;
    else if (nBits == -1)
    {
        if (chPixelType == 'F')
        {
            eDataType = VDT_Float32;
            nBits = 32;
        }
        else
        {
            eDataType = VDT_Byte;
            nBits = 8;
        }
    }
    else
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "EHdr driver does not support %d NBITS value.", nBits);
        QSLDestroy(papszHDR);
        return nullptr;
    }

    auto poDS = std::make_unique<EHdrDataset>();
    poDS->nRasterXSize = nCols;
    poDS->nRasterYSize = nRows;
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->osHeaderExt = pszHeaderExt;
    poDS->papszHDR = papszHDR;

    const int nItemSize = VOXAGetDataTypeSizeBytes(eDataType);
    int nPixelOffset = 0;
    int nLineOffset = 0;
    vuq_l_offset nBandOffset = 0;
    if (EQUAL(szLayout, "BIP"))
    {
        if (nCols > std::numeric_limits<int>::max() / (nItemSize * nBands))
        {
            QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
            return nullptr;
        }
        nPixelOffset = nItemSize * nBands;
        nLineOffset = nPixelOffset * nCols;
        nBandOffset = static_cast<vuq_l_offset>(nItemSize);
    }
    else if (EQUAL(szLayout, "BSQ"))
    {
        if (nCols > std::numeric_limits<int>::max() / nItemSize)
        {
            QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
            return nullptr;
        }
        nPixelOffset = nItemSize;
        nLineOffset = nItemSize * nCols;
        nBandOffset = static_cast<vuq_l_offset>(nLineOffset) * nRows;
    }
    else
    {
        if (nCols > std::numeric_limits<int>::max() / (nItemSize * nBands))
        {
            QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
            return nullptr;
        }
        nPixelOffset = nItemSize;
        nLineOffset = nItemSize * nBands * nCols;
        nBandOffset = static_cast<vuq_l_offset>(nItemSize) * nCols;
    }

    if (nBits >= 8 && bFileSizeCheck &&
        !RAWDatasetCheckMemoryUsage(poDS->nRasterXSize, poDS->nRasterYSize,
                                    nBands, nItemSize, nPixelOffset,
                                    nLineOffset,
                                    static_cast<uint64_t>(std::max(nSkipBytes, 0)),
                                    nBandOffset,
                                    poDS->fpImage))
        return nullptr;

    /* Packed bands still get a line buffer of one byte per pixel each: a
     * header that claims far more lines than the file holds must not cost
     * gigabytes before the first read fails. */
    if (nBits < 8 && bFileSizeCheck &&
        static_cast<uint64_t>(nCols) * static_cast<uint64_t>(nBands) > 20000)
    {
        const uint64_t nRowBytes =
            (static_cast<uint64_t>(nCols) * nBits + 7) / 8;
        const uint64_t nNeeded = nRowBytes * static_cast<uint64_t>(nRows);
        if (!RawImageFileLargeEnough(poDS->fpImage, nNeeded))
            return nullptr;
    }

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->PamInitialize();

    const bool bLittleEndian = chByteOrder == 'I' || chByteOrder == 'L';
    QOXErrorReset();
    for (int i = 0; i < nBands; i++)
    {
        auto poBand = new EHdrRasterBand(
            poDS.get(), i + 1, poDS->fpImage,
            static_cast<uint64_t>(nSkipBytes) + nBandOffset * i, nPixelOffset,
            nLineOffset, eDataType,
            bLittleEndian ? RawRasterBand::ByteOrder::LittleEndian
                          : RawRasterBand::ByteOrder::BigEndian,
            nBits);
        poBand->bNoDataSet = bNoDataSet;
        poBand->dfNoData = dfNoData;
        if (bMinSet && bMaxSet)
        {
            poBand->dfMin = dfMin;
            poBand->dfMax = dfMax;
            poBand->nStatsMask = 3;
        }
        poDS->SetBand(i + 1, poBand);
        if (QOXGetLastErrorType() != QE_None)
            return nullptr;
    }

    /* Georeferencing from the header, else from a world file. */
    if (dfYLLCorner != EHDR_UNSET_YLL)
    {
        if (bCenter)
            dfULYMap = dfYLLCorner + (nRows - 1) * dfYDim;
        else
            dfULYMap = dfYLLCorner + nRows * dfYDim;
    }
    if (dfULXMap != 0.5 || dfULYMap != 0.5 || dfXDim != 1.0 || dfYDim != 1.0)
    {
        poDS->bGotTransform = true;
        if (bCenter)
        {
            poDS->adfGeoTransform[0] = dfULXMap - dfXDim * 0.5;
            poDS->adfGeoTransform[3] = dfULYMap + dfYDim * 0.5;
        }
        else
        {
            poDS->adfGeoTransform[0] = dfULXMap;
            poDS->adfGeoTransform[3] = dfULYMap;
        }
        poDS->adfGeoTransform[1] = dfXDim;
        poDS->adfGeoTransform[2] = 0.0;
        poDS->adfGeoTransform[4] = 0.0;
        poDS->adfGeoTransform[5] = -dfYDim;
    }
    if (!poDS->bGotTransform)
        poDS->bGotTransform =
            VOXAReadWorldFile(poOpenInfo->pszFilename, nullptr,
                              poDS->adfGeoTransform) ||
            VOXAReadWorldFile(poOpenInfo->pszFilename, "wld",
                              poDS->adfGeoTransform);

    /* Side files never make the open fail. */
    {
        QOXErrorStateKeeper oKeepErrors;
        QOXString osPrjFilename = EHdrSideFile(poOpenInfo->pszFilename, "prj");
        bool bHavePrj = EHdrFileExists(osPrjFilename);
        if (!bHavePrj && bHasProjectionKeyword)
        {
            osPrjFilename = osHDRFilename;
            bHavePrj = true;
        }
        if (bHavePrj)
        {
            char **papszLines = QSLLoad2(osPrjFilename.c_str(), 1000, 100000, nullptr);
            ZEKSpatialReference oSRS;
            if (papszLines != nullptr &&
                oSRS.importFromESRI(papszLines) == ZEKERR_NONE)
            {
                if (oSRS.IsGeographic())
                {
                    for (char **papszIter = papszLines; *papszIter;
                         ++papszIter)
                    {
                        if (!STARTS_WITH_CI(*papszIter, "Units"))
                            continue;
                        char **papszTok =
                            QSLTokenizeString2(*papszIter, " ", 0);
                        if (QSLCount(papszTok) >= 2 &&
                            EQUAL(papszTok[1], "DS"))
                        {
                            for (double &dfTerm : poDS->adfGeoTransform)
                                dfTerm /= 3600.0;
                        }
                        QSLDestroy(papszTok);
                        break;
                    }
                }
                char *pszWKT = nullptr;
                oSRS.exportToWkt(&pszWKT);
                poDS->osProjection = pszWKT ? pszWKT : "";
                QOXFree(pszWKT);
            }
            QSLDestroy(papszLines);
        }
        else
        {
            const QOXString osRep =
                FindSpotReferenceFile(poOpenInfo->pszFilename);
            if (!osRep.empty())
                poDS->ReadSpotReferenceFile(osRep.c_str());
        }

        if (nItemSize <= 2)
            poDS->ReadColorFile();

        poDS->LoadStatisticsFile();
    }

    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);

    return poDS.release();
}

VOXADataset *EHdrDataset::Create(const char *pszFilename, int nXSize,
                                 int nYSize, int nBandsIn, VOXADataType eType,
                                 QSLConstList papszOptions)
{
    if (nBandsIn <= 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "EHdr driver does not support %d bands.", nBandsIn);
        return nullptr;
    }
    if (eType != VDT_Byte && eType != VDT_Float32 && eType != VDT_UInt16 &&
        eType != VDT_Int16 && eType != VDT_Int32 && eType != VDT_UInt32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create ESRI .hdr labelled dataset with an "
                 "illegaldata type (%s).",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }

    if (!RawCreateStubImageFile(pszFilename))
        return nullptr;

    int nBits = VOXAGetDataTypeSizeBits(eType);
    if (const char *pszNBits = QSLFetchNameValue(papszOptions, "NBITS"))
        nBits = RawHeaderAtoi(pszNBits);
    const int64_t nRowBytes = (static_cast<int64_t>(nXSize) * nBits + 7) / 8;

    const char *pszPixelType = "UNSIGNEDINT";
    if (eType == VDT_Float32)
        pszPixelType = "FLOAT";
    else if (eType == VDT_Int16 || eType == VDT_Int32)
        pszPixelType = "SIGNEDINT";
    else if (eType == VDT_Byte)
    {
        const char *pszOpt = QSLFetchNameValue(papszOptions, "PIXELTYPE");
        if (pszOpt && EQUAL(pszOpt, "SIGNEDBYTE"))
            pszPixelType = "SIGNEDINT";
    }

    QOXString osHeader;
    osHeader += "BYTEORDER      I\n";
    osHeader += "LAYOUT         BIL\n";
    osHeader += QOXString().Printf("NROWS          %d\n", nYSize);
    osHeader += QOXString().Printf("NCOLS          %d\n", nXSize);
    osHeader += QOXString().Printf("NBANDS         %d\n", nBandsIn);
    osHeader += QOXString().Printf("NBITS          %d\n", nBits);
    osHeader += QOXString().Printf("BANDROWBYTES   %" PRId64 "\n", nRowBytes);
    osHeader += QOXString().Printf("TOTALROWBYTES  %" PRId64 "\n",
                                   nRowBytes * nBandsIn);
    osHeader += QOXString().Printf("PIXELTYPE      %s\n", pszPixelType);
    const QOXString osHdrFilename = QOXResetExtension(pszFilename, "hdr");
    if (!RawWriteHeaderFile(osHdrFilename.c_str(), osHeader))
        return nullptr;

    VOXAOpenInfo oOpenInfo(pszFilename, VOXA_OF_UPDATE);
    return Open(&oOpenInfo, false);
}

VOXADataset *EHdrDataset::CreateCopy(const char *pszFilename,
                                     VOXADataset *poSrcDS, int bStrict,
                                     QSLConstList papszOptions,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressData)
{
    if (poSrcDS->GetRasterCount() == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "EHdr driver does not support source dataset without any "
                 "bands.");
        return nullptr;
    }

    char **papszAdjustedOptions = QSLDuplicate(papszOptions);
    VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(1);
    for (const char *pszItem : {"NBITS", "PIXELTYPE"})
    {
        const char *pszValue =
            poSrcBand->GetMetadataItem(pszItem, "IMAGE_STRUCTURE");
        if (pszValue != nullptr &&
            QSLFetchNameValue(papszOptions, pszItem) == nullptr)
            papszAdjustedOptions =
                QSLSetNameValue(papszAdjustedOptions, pszItem, pszValue);
    }

    VOXADriver *poDriver =
        static_cast<VOXADriver *>(VOXAGetDriverByName("EHdr"));
    VOXADataset *poOutDS = poDriver->DefaultCreateCopy(
        pszFilename, poSrcDS, bStrict, papszAdjustedOptions, pfnProgress,
        pProgressData);
    QSLDestroy(papszAdjustedOptions);

    if (poOutDS != nullptr)
        poOutDS->FlushCache(false);
    return poOutDS;
}

void QOX_STDCALL VOXARegister_EHdr()
{
    if (VOXAGetDriverByName("EHdr") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("EHdr");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "ESRI .hdr Labelled");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/ehdr.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "bil");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES",
                              "Byte Int16 UInt16 Int32 UInt32 Float32");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "   <Option name='NBITS' type='int' description='Special pixel bits "
        "(1-7)'/>"
        "   <Option name='PIXELTYPE' type='string' description='By setting "
        "this to SIGNEDBYTE, a new Byte file can be forced to be written as "
        "signed byte'/>"
        "</CreationOptionList>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = EHdrDataset::OpenWithCheck;
    poDriver->CreateFunc = EHdrDataset::Create;
    poDriver->CreateCopyFunc = EHdrDataset::CreateCopy;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
