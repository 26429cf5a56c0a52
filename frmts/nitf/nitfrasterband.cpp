/*
 * nitfrasterband.cpp: the bands of a NITF dataset. NITFRasterBand reads and
 * writes through the file library (unpacking samples that are not whole
 * bytes, colour tables from the subheader lookup tables, IREPBAND as colour
 * interpretation); NITFProxyPamRasterBand forwards to a band of an embedded
 * dataset while keeping its own auxiliary metadata, and NITFWrapperRasterBand
 * is that proxy over a JPEG or JPEG 2000 codestream of the segment.
 */
#include "nitfdataset.h"

#include "voxa_colortable.h"
#include "qox_conv.h"
#include "qox_string.h"

#include <algorithm>
#include <cstring>

/* ------------------------------------------------------------------------ */
/*      Helpers                                                             */
/* ------------------------------------------------------------------------ */

VOXAColorTable *NITFBuildColorTable(NITFImageRecord *psImage,
                                    NITFBandRecord *psBandInfo)
{
    if (psBandInfo->nSignificantLUTEntries > 0 &&
        psBandInfo->pabyLUT != nullptr)
    {
        VOXAColorTable *poCT = new VOXAColorTable();
        const int nCount = std::min(psBandInfo->nSignificantLUTEntries, 256);
        for (int i = 0; i < nCount; i++)
        {
            VOXAColorEntry sEntry;
            sEntry.component1 = psBandInfo->pabyLUT[i];
            sEntry.component2 = psBandInfo->pabyLUT[256 + i];
            sEntry.component3 = psBandInfo->pabyLUT[512 + i];
            sEntry.component4 = 255;
            poCT->SetColorEntry(i, &sEntry);
        }
        if (psImage->bNoDataSet && psImage->nNoDataValue >= 0 &&
            psImage->nNoDataValue < 256)
        {
            VOXAColorEntry sEntry = {0, 0, 0, 0};
            poCT->SetColorEntry(psImage->nNoDataValue, &sEntry);
        }
        return poCT;
    }
    if (psImage->nBitsPerSample == 1)
    {
        VOXAColorTable *poCT = new VOXAColorTable();
        VOXAColorEntry sEntry = {0, 0, 0, 255};
        poCT->SetColorEntry(0, &sEntry);
        sEntry = {255, 255, 255, 255};
        poCT->SetColorEntry(1, &sEntry);
        return poCT;
    }
    return nullptr;
}

namespace
{
struct NITFRepCode
{
    VOXAColorInterp eInterp;
    const char *pszCode;
};
constexpr NITFRepCode asNITFRepCodes[] = {
    {VCI_RedBand, "R"},         {VCI_GreenBand, "G"},
    {VCI_BlueBand, "B"},        {VCI_GrayIndex, "M"},
    {VCI_YCbCr_YBand, "Y"},     {VCI_YCbCr_CbBand, "Cb"},
    {VCI_YCbCr_CrBand, "Cr"},
};
} // namespace

QOXErr NITFWriteBandRepresentation(NITFImageRecord *psImage, int nBand,
                                   VOXAColorInterp eInterp)
{
    if (eInterp == VCI_Undefined)
        return QE_None;
    const char *pszRep = nullptr;
    for (const auto &s : asNITFRepCodes)
        if (s.eInterp == eInterp)
            pszRep = s.pszCode;
    if (pszRep == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Requested color interpretation (%s) not supported in NITF.",
                 VOXAGetColorInterpretationName(eInterp));
        return QE_Failure;
    }
    if (psImage == nullptr || nBand < 1 || nBand > psImage->nBands)
        return QE_Failure;

    NITFBandRecord *psBandInfo = psImage->pasBandInfo + nBand - 1;
    strcpy(psBandInfo->szIREPBAND, pszRep);

    /* Only NITF 2.1 / NSIF 1.0 subheaders have a fixed place for it. */
    const char *pszVersion = psImage->psFile->szVersion;
    const uint64_t nOffset = (STARTS_WITH(pszVersion, "NITF02.10") ||
                              STARTS_WITH(pszVersion, "NSIF01.00"))
                                 ? NITFIHFieldOffset(psImage, "IREPBAND")
                                 : 0;
    if (nOffset != 0)
    {
        char szPadded[4];
        strcpy(szPadded, pszRep);
        strcat(szPadded, " ");
        const uint64_t nPos =
            nOffset + static_cast<uint64_t>(nBand - 1) * 13;
        if (VUQFSeekL(psImage->psFile->fp, nPos, SEEK_SET) != 0 ||
            VUQFWriteL(szPadded, 1, 2, psImage->psFile->fp) != 2)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "IO failure writing new IREPBAND value to NITF file.");
            return QE_Failure;
        }
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      NITFRasterBand                                                      */
/* ------------------------------------------------------------------------ */

NITFRasterBand::NITFRasterBand(NITFDataset *poDSIn, int nBandIn)
{
    NITFBandRecord *psBandInfo = poDSIn->psImage->pasBandInfo + nBandIn - 1;

    poDS = poDSIn;
    nBand = nBandIn;
    eAccess = poDSIn->eAccess;
    psImage = poDSIn->psImage;

    const int nBits = psImage->nBitsPerSample;
    const char *pszPV = psImage->szPVType;
    if (nBits >= 1 && nBits <= 8)
        eDataType = VDT_Byte;
    else if (nBits == 16 && EQUAL(pszPV, "SI"))
        eDataType = VDT_Int16;
    else if (nBits == 16 || nBits == 12)
        eDataType = VDT_UInt16;
    else if (nBits == 32 && EQUAL(pszPV, "SI"))
        eDataType = VDT_Int32;
    else if (nBits == 32 && EQUAL(pszPV, "R"))
        eDataType = VDT_Float32;
    else if (nBits == 32)
        eDataType = VDT_UInt32;
    else if (nBits == 64 && EQUAL(pszPV, "R"))
        eDataType = VDT_Float64;
    else if (nBits == 64 && EQUAL(pszPV, "C"))
        eDataType = VDT_CFloat32;
    else if (nBits > 8 && nBits < 16 &&
             !QOXTestBool(
                 QOXGetConfigOption("NITF_OPEN_UNDERLYING_DS", "YES")))
        eDataType = EQUAL(pszPV, "SI") ? VDT_Int16 : VDT_UInt16;
    else
    {
        eDataType = VDT_Unknown;
        QOXError(QE_Warning, QOXE_Generic,
                 "Unsupported combination of PVTYPE(%s) and NBPP(%d).", pszPV,
                 nBits);
    }

    if (psImage->nBlocksPerRow == 1 && psImage->nBlocksPerColumn == 1 &&
        nBits >= 8 && EQUAL(psImage->szIC, "NC"))
    {
        bScanlineAccess = true;
        nBlockXSize = psImage->nBlockWidth;
        nBlockYSize = 1;
    }
    else
    {
        nBlockXSize = psImage->nBlockWidth;
        nBlockYSize = psImage->nBlockHeight;
    }

    poColorTable = NITFBuildColorTable(psImage, psBandInfo);

    if (nBits == 1 || nBits == 3 || nBits == 5 || nBits == 6 || nBits == 7 ||
        nBits == 12)
        SetMetadataItem("NBITS", NITFPrintf("%d", nBits),
                        "IMAGE_STRUCTURE");

    if (nBits == 3 || nBits == 5 || nBits == 6 || nBits == 7)
    {
        if (nBlockXSize > 2147483640 / std::max(1, nBlockYSize))
            eDataType = VDT_Unknown;
        else
        {
            pUnpackData = static_cast<unsigned char *>(VUQ_MALLOC_VERBOSE(
                ((static_cast<size_t>(nBlockXSize) * nBlockYSize + 7) / 8) *
                8));
            if (pUnpackData == nullptr)
                eDataType = VDT_Unknown;
        }
    }
}

NITFRasterBand::~NITFRasterBand()
{
    delete poColorTable;
    VUQFree(pUnpackData);
}

QOXErr NITFRasterBand::IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage)
{
    NITFDataset *poGDS = static_cast<NITFDataset *>(poDS);

    if (EQUAL(psImage->szIC, "C3") || EQUAL(psImage->szIC, "M3"))
    {
        if (poGDS->DecodeJPEGBlock(nBlockXOff, nBlockYOff) != QE_None)
            return QE_Failure;
        const int nPixelSize = VOXAGetDataTypeSizeBytes(eDataType);
        const size_t nBlockBytes = static_cast<size_t>(nPixelSize) *
                                   nBlockXSize * nBlockYSize;
        memcpy(pImage, poGDS->pabyJPEGBlock + (nBand - 1) * nBlockBytes,
               nBlockBytes);
        return QE_None;
    }

    int nBlockResult;
    if (bScanlineAccess)
        nBlockResult = NITFReadImageLine(psImage, nBlockYOff, nBand, pImage);
    else
        nBlockResult =
            NITFReadImageBlock(psImage, nBlockXOff, nBlockYOff, nBand, pImage);

    if (nBlockResult == NITF_BLOCK_READ)
    {
        if (psImage->nBitsPerSample % 8)
            Unpack(static_cast<unsigned char *>(pImage));
        return QE_None;
    }
    if (nBlockResult == NITF_BLOCK_FAILED)
        return QE_Failure;

    const size_t nBytes = static_cast<size_t>(psImage->nWordSize) *
                          nBlockXSize * nBlockYSize;
    memset(pImage,
           psImage->bNoDataSet ? (psImage->nNoDataValue & 0xFF) : 0, nBytes);
    return QE_None;
}

QOXErr NITFRasterBand::IWriteBlock(int nBlockXOff, int nBlockYOff, void *pImage)
{
    int nBlockResult;
    if (bScanlineAccess)
        nBlockResult = NITFWriteImageLine(psImage, nBlockYOff, nBand, pImage);
    else
        nBlockResult =
            NITFWriteImageBlock(psImage, nBlockXOff, nBlockYOff, nBand, pImage);
    return nBlockResult == NITF_BLOCK_READ ? QE_None : QE_Failure;
}

double NITFRasterBand::GetNoDataValue(int *pbSuccess)
{
    if (psImage->bNoDataSet)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return psImage->nNoDataValue;
    }
    return VOXAPamRasterBand::GetNoDataValue(pbSuccess);
}

VOXAColorInterp NITFRasterBand::GetColorInterpretation()
{
    if (poColorTable != nullptr)
        return VCI_PaletteIndex;
    const char *pszRep = psImage->pasBandInfo[nBand - 1].szIREPBAND;
    for (const auto &s : asNITFRepCodes)
        if (EQUAL(pszRep, s.pszCode))
            return s.eInterp;
    return VCI_Undefined;
}

VOXAColorTable *NITFRasterBand::GetColorTable()
{
    return poColorTable;
}

QOXErr NITFRasterBand::SetColorTable(VOXAColorTable *poNewCT)
{
    NITFDataset *poGDS = static_cast<NITFDataset *>(poDS);
    if (poGDS->IsLoadingPam())
        return VOXAPamRasterBand::SetColorTable(poNewCT);
    if (poNewCT == nullptr)
        return QE_Failure;

    unsigned char abyNITFLUT[768];
    memset(abyNITFLUT, 0, sizeof(abyNITFLUT));
    const int nCount = std::min(256, poNewCT->GetColorEntryCount());
    for (int i = 0; i < nCount; i++)
    {
        VOXAColorEntry sEntry;
        poNewCT->GetColorEntryAsRGB(i, &sEntry);
        abyNITFLUT[i] = static_cast<unsigned char>(sEntry.component1);
        abyNITFLUT[i + 256] = static_cast<unsigned char>(sEntry.component2);
        abyNITFLUT[i + 512] = static_cast<unsigned char>(sEntry.component3);
    }
    if (NITFWriteLUT(psImage, nBand, nCount, abyNITFLUT))
        return QE_None;
    return QE_Failure;
}

QOXErr NITFRasterBand::SetColorInterpretation(VOXAColorInterp eInterp)
{
    return NITFWriteBandRepresentation(psImage, nBand, eInterp);
}

void NITFRasterBand::Unpack(unsigned char *pData)
{
    const int n = nBlockXSize * nBlockYSize;
    const int nBits = psImage->nBitsPerSample;

    unsigned char abyTempData[7] = {0, 0, 0, 0, 0, 0, 0};
    const unsigned char *pDataSrc = pData;
    if (n < nBits && nBits < 8)
    {
        memcpy(abyTempData, pData, n);
        pDataSrc = abyTempData;
    }

    switch (nBits)
    {
        case 1:
            for (int i = n; --i >= 0;)
                pData[i] = (pDataSrc[i >> 3] & (0x80 >> (i & 7))) != 0;
            break;
        case 2:
        {
            constexpr int s_Shift2[] = {6, 4, 2, 0};
            for (int i = n; --i >= 0;)
                pData[i] = static_cast<unsigned char>(
                    (pDataSrc[i >> 2] >> s_Shift2[i & 3]) & 0x03);
            break;
        }
        case 4:
        {
            constexpr int s_Shift4[] = {4, 0};
            for (int i = n; --i >= 0;)
                pData[i] = static_cast<unsigned char>(
                    (pDataSrc[i >> 1] >> s_Shift4[i & 1]) & 0x0f);
            break;
        }
        case 3:
        case 5:
        case 6:
        case 7:
        {
            /* Sample k is the nBits bits starting at bit k * nBits. */
            for (int k = 0; k < n; k++)
            {
                const int64_t nBitStart = static_cast<int64_t>(k) * nBits;
                unsigned int nValue = 0;
                for (int b = 0; b < nBits; b++)
                {
                    const int64_t iBit = nBitStart + b;
                    nValue = (nValue << 1) |
                             ((pDataSrc[iBit >> 3] >> (7 - (iBit & 7))) & 1);
                }
                pUnpackData[k] = static_cast<unsigned char>(nValue);
            }
            memcpy(pData, pUnpackData, n);
            break;
        }
        case 12:
        {
            unsigned char *pabyImage = pData;
            uint16_t *panImage = reinterpret_cast<uint16_t *>(pData);
            for (int i = n; --i >= 0;)
            {
                const long iOffset = i * 3 / 2;
                if (i % 2 == 0)
                    panImage[i] = static_cast<uint16_t>(
                        pabyImage[iOffset] +
                        (pabyImage[iOffset + 1] & 0xf0) * 16);
                else
                    panImage[i] = static_cast<uint16_t>(
                        (pabyImage[iOffset] & 0x0f) * 16 +
                        (pabyImage[iOffset + 1] & 0xf0) / 16 +
                        (pabyImage[iOffset + 1] & 0x0f) * 256);
            }
            break;
        }
        default:
            break;
    }
}

/* ------------------------------------------------------------------------ */
/*      NITFProxyPamRasterBand                                              */
/* ------------------------------------------------------------------------ */

NITFProxyPamRasterBand::~NITFProxyPamRasterBand()
{
    for (auto &oPair : oMDMap)
        QSLDestroy(oPair.second);
}

char **NITFProxyPamRasterBand::GetMetadata(const char *pszDomain)
{
    VOXARasterBand *_poSrcBand = RefUnderlyingRasterBand();
    if (_poSrcBand == nullptr)
        return VOXAPamRasterBand::GetMetadata(pszDomain);

    char **papszMD = QSLDuplicate(_poSrcBand->GetMetadata(pszDomain));
    papszMD = QSLMerge(papszMD, VOXAPamRasterBand::GetMetadata(pszDomain));
    const std::string osKey = pszDomain ? pszDomain : "";
    auto oIter = oMDMap.find(osKey);
    if (oIter != oMDMap.end())
        QSLDestroy(oIter->second);
    oMDMap[osKey] = papszMD;
    UnrefUnderlyingRasterBand(_poSrcBand);
    return papszMD;
}

const char *NITFProxyPamRasterBand::GetMetadataItem(const char *pszName,
                                                    const char *pszDomain)
{
    const char *pszRet =
        VOXAPamRasterBand::GetMetadataItem(pszName, pszDomain);
    if (pszRet)
        return pszRet;
    VOXARasterBand *_poSrcBand = RefUnderlyingRasterBand();
    if (_poSrcBand == nullptr)
        return nullptr;
    pszRet = _poSrcBand->GetMetadataItem(pszName, pszDomain);
    UnrefUnderlyingRasterBand(_poSrcBand);
    return pszRet;
}

double NITFProxyPamRasterBand::GetNoDataValue(int *pbSuccess)
{
    int bSuccess = FALSE;
    const double dfNoData = VOXAPamRasterBand::GetNoDataValue(&bSuccess);
    if (bSuccess)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return dfNoData;
    }
    VOXARasterBand *_poSrcBand = RefUnderlyingRasterBand();
    if (_poSrcBand == nullptr)
    {
        if (pbSuccess)
            *pbSuccess = FALSE;
        return 0;
    }
    const double dfRet = _poSrcBand->GetNoDataValue(pbSuccess);
    UnrefUnderlyingRasterBand(_poSrcBand);
    return dfRet;
}

double NITFProxyPamRasterBand::GetMinimum(int *pbSuccess)
{
    if (VOXAPamRasterBand::GetMetadataItem("STATISTICS_MINIMUM", "") !=
        nullptr)
        return VOXAPamRasterBand::GetMinimum(pbSuccess);
    VOXARasterBand *_poSrcBand = RefUnderlyingRasterBand();
    if (_poSrcBand == nullptr)
    {
        if (pbSuccess)
            *pbSuccess = FALSE;
        return 0;
    }
    const double dfRet = _poSrcBand->GetMinimum(pbSuccess);
    UnrefUnderlyingRasterBand(_poSrcBand);
    return dfRet;
}

double NITFProxyPamRasterBand::GetMaximum(int *pbSuccess)
{
    if (VOXAPamRasterBand::GetMetadataItem("STATISTICS_MAXIMUM", "") !=
        nullptr)
        return VOXAPamRasterBand::GetMaximum(pbSuccess);
    VOXARasterBand *_poSrcBand = RefUnderlyingRasterBand();
    if (_poSrcBand == nullptr)
    {
        if (pbSuccess)
            *pbSuccess = FALSE;
        return 0;
    }
    const double dfRet = _poSrcBand->GetMaximum(pbSuccess);
    UnrefUnderlyingRasterBand(_poSrcBand);
    return dfRet;
}

namespace
{
void CopyStatisticsItems(VOXAPamRasterBand *poDst, VOXARasterBand *poSrc)
{
    for (const char *pszName : {"STATISTICS_MINIMUM", "STATISTICS_MAXIMUM",
                                "STATISTICS_MEAN", "STATISTICS_STDDEV"})
    {
        const char *pszVal = poSrc->GetMetadataItem(pszName, "");
        if (pszVal)
            poDst->VOXAPamRasterBand::SetMetadataItem(pszName, pszVal, "");
    }
}
} // namespace

QOXErr NITFProxyPamRasterBand::ComputeStatistics(
    int bApproxOK, double *pdfMin, double *pdfMax, double *pdfMean,
    double *pdfStdDev, VOXAProgressCallback pfn, void *pProgressData)
{
    VOXARasterBand *_poSrcBand = RefUnderlyingRasterBand();
    if (_poSrcBand == nullptr)
        return QE_Failure;
    const QOXErr eErr = _poSrcBand->ComputeStatistics(
        bApproxOK, pdfMin, pdfMax, pdfMean, pdfStdDev, pfn, pProgressData);
    if (eErr == QE_None)
        CopyStatisticsItems(this, _poSrcBand);
    UnrefUnderlyingRasterBand(_poSrcBand);
    return eErr;
}

QOXErr NITFProxyPamRasterBand::GetStatistics(int bApproxOK, int bForce,
                                             double *pdfMin, double *pdfMax,
                                             double *pdfMean, double *pdfStdDev)
{
    if ((pdfMin == nullptr ||
         GetMetadataItem("STATISTICS_MINIMUM", "") != nullptr) &&
        (pdfMax == nullptr ||
         GetMetadataItem("STATISTICS_MAXIMUM", "") != nullptr) &&
        (pdfMean == nullptr ||
         GetMetadataItem("STATISTICS_MEAN", "") != nullptr) &&
        (pdfStdDev == nullptr ||
         GetMetadataItem("STATISTICS_STDDEV", "") != nullptr))
    {
        return VOXARasterBand::GetStatistics(bApproxOK, bForce, pdfMin, pdfMax,
                                             pdfMean, pdfStdDev);
    }
    VOXARasterBand *_poSrcBand = RefUnderlyingRasterBand();
    if (_poSrcBand == nullptr)
        return QE_Failure;
    const QOXErr eErr = _poSrcBand->GetStatistics(bApproxOK, bForce, pdfMin,
                                                  pdfMax, pdfMean, pdfStdDev);
    if (eErr == QE_None)
        CopyStatisticsItems(this, _poSrcBand);
    UnrefUnderlyingRasterBand(_poSrcBand);
    return eErr;
}

/* Forwarders whose neutral value is a failure status, 0 or null. */
#define NITF_FORWARD(ret_type, neutral, call)                                  \
    VOXARasterBand *_poSrcBand = RefUnderlyingRasterBand();                    \
    if (_poSrcBand == nullptr)                                                 \
        return neutral;                                                        \
    ret_type ret = _poSrcBand->call;                                           \
    UnrefUnderlyingRasterBand(_poSrcBand);                                     \
    return ret;

QOXErr NITFProxyPamRasterBand::IReadBlock(int nXBlockOff, int nYBlockOff,
                                          void *pImage)
{
    NITF_FORWARD(QOXErr, QE_Failure, ReadBlock(nXBlockOff, nYBlockOff, pImage))
}

QOXErr NITFProxyPamRasterBand::IWriteBlock(int nXBlockOff, int nYBlockOff,
                                           void *pImage)
{
    NITF_FORWARD(QOXErr, QE_Failure, WriteBlock(nXBlockOff, nYBlockOff, pImage))
}

QOXErr NITFProxyPamRasterBand::IRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int64_t nPixelSpace, int64_t nLineSpace, VOXARasterIOExtraArg *psExtraArg)
{
    NITF_FORWARD(QOXErr, QE_Failure,
                 RasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                          nBufXSize, nBufYSize, eBufType, nPixelSpace,
                          nLineSpace, psExtraArg))
}

QOXErr NITFProxyPamRasterBand::FlushCache(bool bAtClosing)
{
    /* Our own cache first (blocks read through us), then the source's. */
    QOXErr eErr = VOXAPamRasterBand::FlushCache(bAtClosing);
    VOXARasterBand *_poSrcBand = RefUnderlyingRasterBand();
    if (_poSrcBand == nullptr)
        return eErr;
    const QOXErr eErr2 = _poSrcBand->FlushCache(bAtClosing);
    UnrefUnderlyingRasterBand(_poSrcBand);
    return eErr != QE_None ? eErr : eErr2;
}

VOXAColorInterp NITFProxyPamRasterBand::GetColorInterpretation()
{
    NITF_FORWARD(VOXAColorInterp, VCI_Undefined, GetColorInterpretation())
}

VOXAColorTable *NITFProxyPamRasterBand::GetColorTable()
{
    NITF_FORWARD(VOXAColorTable *, nullptr, GetColorTable())
}

QOXErr NITFProxyPamRasterBand::Fill(double dfRealValue,
                                    double dfImaginaryValue)
{
    NITF_FORWARD(QOXErr, QE_Failure, Fill(dfRealValue, dfImaginaryValue))
}

QOXErr NITFProxyPamRasterBand::ComputeRasterMinMax(int bApproxOK,
                                                   double *adfMinMax)
{
    NITF_FORWARD(QOXErr, QE_Failure, ComputeRasterMinMax(bApproxOK, adfMinMax))
}

int NITFProxyPamRasterBand::HasArbitraryOverviews()
{
    NITF_FORWARD(int, 0, HasArbitraryOverviews())
}

int NITFProxyPamRasterBand::GetOverviewCount()
{
    NITF_FORWARD(int, 0, GetOverviewCount())
}

VOXARasterBand *NITFProxyPamRasterBand::GetOverview(int iOverview)
{
    NITF_FORWARD(VOXARasterBand *, nullptr, GetOverview(iOverview))
}

VOXARasterBand *
NITFProxyPamRasterBand::GetRasterSampleOverview(uint64_t nDesiredSamples)
{
    NITF_FORWARD(VOXARasterBand *, nullptr,
                 GetRasterSampleOverview(nDesiredSamples))
}

QOXErr NITFProxyPamRasterBand::BuildOverviews(const char *pszResampling,
                                              int nOverviews,
                                              const int *panOverviewList,
                                              VOXAProgressCallback pfnProgress,
                                              void *pProgressData)
{
    NITF_FORWARD(QOXErr, QE_Failure,
                 BuildOverviews(pszResampling, nOverviews, panOverviewList,
                                pfnProgress, pProgressData))
}

QOXErr NITFProxyPamRasterBand::AdviseRead(int nXOff, int nYOff, int nXSize,
                                          int nYSize, int nBufXSize,
                                          int nBufYSize, VOXADataType eDT,
                                          QSLConstList papszOptions)
{
    NITF_FORWARD(QOXErr, QE_Failure,
                 AdviseRead(nXOff, nYOff, nXSize, nYSize, nBufXSize, nBufYSize,
                            eDT, papszOptions))
}

VOXARasterBand *NITFProxyPamRasterBand::GetMaskBand()
{
    NITF_FORWARD(VOXARasterBand *, nullptr, GetMaskBand())
}

int NITFProxyPamRasterBand::GetMaskFlags()
{
    NITF_FORWARD(int, 0, GetMaskFlags())
}

QOXErr NITFProxyPamRasterBand::CreateMaskBand(int nFlagsIn)
{
    NITF_FORWARD(QOXErr, QE_Failure, CreateMaskBand(nFlagsIn))
}

#undef NITF_FORWARD

/* ------------------------------------------------------------------------ */
/*      NITFWrapperRasterBand                                               */
/* ------------------------------------------------------------------------ */

NITFWrapperRasterBand::NITFWrapperRasterBand(NITFDataset *poDSIn,
                                             VOXARasterBand *poBaseBandIn,
                                             int nBandIn)
    : poBaseBand(poBaseBandIn)
{
    poDS = poDSIn;
    nBand = nBandIn;
    eAccess = poDSIn->GetAccess();
    eInterp = poBaseBand->GetColorInterpretation();
    poBaseBand->GetBlockSize(&nBlockXSize, &nBlockYSize);
    eDataType = poBaseBand->GetRasterDataType();
    VOXADataset *poBaseDS = poBaseBand->GetDataset();
    bIsJPEG = poBaseDS != nullptr && poBaseDS->GetDriver() != nullptr &&
              EQUAL(poBaseDS->GetDriver()->GetDescription(), "JPEG");
}

NITFWrapperRasterBand::~NITFWrapperRasterBand()
{
    delete poColorTable;
}

VOXAColorInterp NITFWrapperRasterBand::GetColorInterpretation()
{
    return eInterp;
}

QOXErr NITFWrapperRasterBand::SetColorInterpretation(VOXAColorInterp eInterpIn)
{
    eInterp = eInterpIn;
    VOXADataset *poBaseDS = poBaseBand->GetDataset();
    if (poBaseDS != nullptr && poBaseDS->GetDriver() != nullptr &&
        EQUAL(poBaseDS->GetDriver()->GetDescription(), "JP2ECW"))
        poBaseBand->SetColorInterpretation(eInterp);
    return QE_None;
}

VOXAColorTable *NITFWrapperRasterBand::GetColorTable()
{
    return poColorTable;
}

void NITFWrapperRasterBand::LoadColorTableFromLUT()
{
    NITFDataset *poGDS = static_cast<NITFDataset *>(poDS);
    delete poColorTable;
    poColorTable = NITFBuildColorTable(poGDS->psImage,
                                       poGDS->psImage->pasBandInfo + nBand - 1);
}

int NITFWrapperRasterBand::GetOverviewCount()
{
    if (bIsJPEG &&
        !static_cast<NITFDataset *>(poDS)->ExposeUnderlyingJPEGDatasetOverviews())
        return VOXARasterBand::GetOverviewCount();
    return NITFProxyPamRasterBand::GetOverviewCount();
}

VOXARasterBand *NITFWrapperRasterBand::GetOverview(int iOverview)
{
    if (bIsJPEG &&
        !static_cast<NITFDataset *>(poDS)->ExposeUnderlyingJPEGDatasetOverviews())
        return VOXARasterBand::GetOverview(iOverview);
    return NITFProxyPamRasterBand::GetOverview(iOverview);
}
