/*
 * jpgdataset.cpp: the JPEG driver's datasets and bands: identification,
 * opening (whole files and "JPEG_SUBFILE:" byte ranges), the sequential
 * scan-line decoder with its restarts, colour-space handling, the implicit
 * overviews decoded at reduced scale, and the validity mask appendix.
 */
#include "jpgdataset_p.h"
#include "vuqjpegio.h"

#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

int JPGGetMaxScans()
{
    return atoi(
        QOXGetConfigOption("VOXA_JPEG_MAX_ALLOWED_SCAN_NUMBER", "100"));
}


/* ------------------------------------------------------------------------ */
/*      Construction and destruction                                        */
/* ------------------------------------------------------------------------ */

JPGDatasetCommon::JPGDatasetCommon()
{
}

JPGDatasetCommon::~JPGDatasetCommon()
{
    if (m_fpImage != nullptr)
        VUQFCloseL(m_fpImage);
    VUQFree(m_pabyScanline);
    QSLDestroy(papszMetadata);
    VUQFree(pszProjection);
    if (nGCPCount > 0)
    {
        VOXADeinitGCPs(nGCPCount, pasGCPList);
        VUQFree(pasGCPList);
    }
    VUQFree(pabyBitMask);
    VUQFree(pabyCMask);
    delete poMaskBand;
    JPGDatasetCommon::CloseDependentDatasets();
}

int JPGDatasetCommon::CloseDependentDatasets()
{
    int bRet = VOXAPamDataset::CloseDependentDatasets();
    if (nInternalOverviewsToFree)
    {
        bRet = TRUE;
        for (int i = 0; i < nInternalOverviewsToFree; i++)
            delete papoInternalOverviews[i];
        nInternalOverviewsToFree = 0;
    }
    nInternalOverviewsCurrent = 0;
    VUQFree(papoInternalOverviews);
    papoInternalOverviews = nullptr;
    return bRet;
}

void JPGDatasetCommon::FlushCache(bool bAtClosing)
{
    VOXAPamDataset::FlushCache(bAtClosing);
    /* Back at line 0 with a fresh header; not worth a decoder start on a
     * dataset about to close. */
    if (bHasDoneJpegStartDecompress && !bAtClosing)
        RestartDecoding();
    for (int i = 0; i < nInternalOverviewsCurrent; i++)
        papoInternalOverviews[i]->FlushCache(bAtClosing);
}


/* ------------------------------------------------------------------------ */
/*      Identification and the driver's open function                      */
/* ------------------------------------------------------------------------ */

int JPGDatasetCommon::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (STARTS_WITH_CI(poOpenInfo->pszFilename, "JPEG_SUBFILE:") ||
        STARTS_WITH(poOpenInfo->pszFilename, "JPEG:"))
        return TRUE;

    if (poOpenInfo->nHeaderBytes < 10)
        return FALSE;
    const uint8_t *pabyHeader = poOpenInfo->pabyHeader;
    if (pabyHeader[0] != 0xff || pabyHeader[1] != 0xd8 ||
        pabyHeader[2] != 0xff)
        return FALSE;

    /* Lossless and JPEG-LS frames are not for libjpeg. */
    int nOffset = 2;
    while (nOffset + 4 < poOpenInfo->nHeaderBytes)
    {
        if (pabyHeader[nOffset] != 0xFF)
            break;
        const int nMarker = pabyHeader[nOffset + 1];
        if (nMarker == 0xC3 || nMarker == 0xC7 || nMarker == 0xCB ||
            nMarker == 0xCF || nMarker == 0xF7 || nMarker == 0xF8)
            return FALSE;
        nOffset += 2 + pabyHeader[nOffset + 2] * 256 + pabyHeader[nOffset + 3];
    }

    std::string osLower(poOpenInfo->pszFilename);
    for (auto &c : osLower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    auto EndsWith = [&osLower](const char *pszSuffix)
    {
        const size_t n = strlen(pszSuffix);
        return osLower.size() >= n &&
               osLower.compare(osLower.size() - n, n, pszSuffix) == 0;
    };
    if (EndsWith(".hgt") || EndsWith(".hgt.gz") || EndsWith(".hgt.zip"))
        return FALSE;
    return TRUE;
}

VOXADataset *JPGDatasetCommon::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo))
        return nullptr;

    if (poOpenInfo->eAccess == VA_Update)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "The JPEG driver does not support update access to existing "
                 "datasets.");
        return nullptr;
    }

    QOXString osFilename(poOpenInfo->pszFilename);
    bool bFLIRRawThermalImage = false;
    if (STARTS_WITH(poOpenInfo->pszFilename, "JPEG:"))
    {
        QOXStringList aosTokens(QSLTokenizeString2(poOpenInfo->pszFilename,
                                                   ":", QSLT_HONOUR_QUOTES),
                                TRUE);
        if (aosTokens.size() != 3 ||
            strcmp(aosTokens[2], "FLIR_RAW_THERMAL_IMAGE") != 0)
            return nullptr;
        osFilename = aosTokens[1];
        bFLIRRawThermalImage = true;
    }

    VUQLFILE *fpL = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    JpegOpenRequest sArgs;
    sArgs.pszFilename = osFilename.c_str();
    sArgs.fpLin = bFLIRRawThermalImage ? nullptr : fpL;
    sArgs.papszSiblingFiles = poOpenInfo->GetSiblingFiles();
    sArgs.nScaleFactor = 1;
    sArgs.bDoPAMInitialize = true;
    sArgs.bUseInternalOverviews = QOXFetchBool(
        poOpenInfo->papszOpenOptions, "USE_INTERNAL_OVERVIEWS", true);
    if (bFLIRRawThermalImage && fpL != nullptr)
        VUQFCloseL(fpL);

    JPGDatasetCommon *poJPG_DS = JPGOpenStream(&sArgs);
    if (poJPG_DS == nullptr)
        return nullptr;
    if (bFLIRRawThermalImage)
    {
        VOXADataset *poRet = poJPG_DS->OpenFLIRRawThermalImage();
        delete poJPG_DS;
        return poRet;
    }
    return poJPG_DS;
}


/* ------------------------------------------------------------------------ */
/*      Bands                                                               */
/* ------------------------------------------------------------------------ */

JPGRasterBand::JPGRasterBand(JPGDatasetCommon *poDSIn, int nBandIn)
    : poGDS(poDSIn)
{
    poDS = poDSIn;
    nBand = nBandIn;
    eDataType = poDSIn->GetSamplePrecision() == 12 ? VDT_UInt16 : VDT_Byte;
    nBlockXSize = poDSIn->nRasterXSize;
    nBlockYSize = 1;
    VOXAMajorObject::SetMetadataItem("COMPRESSION", "JPEG", "IMAGE_STRUCTURE");
}

VOXARasterBand *JPGCreateBand(JPGDatasetCommon *poDS, int nBand)
{
    return new JPGRasterBand(poDS, nBand);
}

QOXErr JPGRasterBand::IReadBlock(int /*nBlockXOff*/, int nBlockYOff,
                                 void *pImage)
{
    const int nXSize = GetXSize();
    const int nWordSize = VOXAGetDataTypeSizeBytes(eDataType);
    if (poGDS->m_fpImage == nullptr)
    {
        memset(pImage, 0, static_cast<size_t>(nXSize) * nWordSize);
        return QE_None;
    }

    const QOXErr eErr = poGDS->ReadScanline(nBlockYOff);
    if (eErr != QE_None)
        return eErr;

    const uint8_t *pabyScan = poGDS->m_pabyScanline;
    if (poGDS->GetRasterCount() == 1)
    {
        memcpy(pImage, pabyScan, static_cast<size_t>(nXSize) * nWordSize);
    }
    else if (poGDS->eGDALColorSpace == JCS_RGB &&
             poGDS->GetDecodedColorSpace() == JCS_CMYK &&
             eDataType == VDT_Byte)
    {
        uint8_t *const pbyImage = static_cast<uint8_t *>(pImage);
        for (int i = 0; i < nXSize; i++)
        {
            const int C = pabyScan[i * 4 + 0];
            const int M = pabyScan[i * 4 + 1];
            const int Y = pabyScan[i * 4 + 2];
            const int K = pabyScan[i * 4 + 3];
            if (nBand == 1)
                pbyImage[i] = static_cast<uint8_t>((C * K) / 255);
            else if (nBand == 2)
                pbyImage[i] = static_cast<uint8_t>((M * K) / 255);
            else
                pbyImage[i] = static_cast<uint8_t>((Y * K) / 255);
        }
    }
    else
    {
        const int nBands = poGDS->GetRasterCount();
        VOXACopyWords(pabyScan + (nBand - 1) * nWordSize, eDataType,
                      nWordSize * nBands, pImage, eDataType, nWordSize,
                      nXSize);
    }

    /* Every band of the line while it is at hand. */
    if (nBand == 1)
    {
        for (int iBand = 2; iBand <= poGDS->GetRasterCount(); iBand++)
        {
            VOXARasterBlock *poBlock =
                poGDS->GetRasterBand(iBand)->GetLockedBlockRef(0, nBlockYOff);
            if (poBlock != nullptr)
                poBlock->DropLock();
        }
    }
    return QE_None;
}

VOXAColorInterp JPGRasterBand::GetColorInterpretation()
{
    switch (poGDS->eGDALColorSpace)
    {
        case JCS_GRAYSCALE:
            return VCI_GrayIndex;
        case JCS_RGB:
            if (nBand == 1)
                return VCI_RedBand;
            if (nBand == 2)
                return VCI_GreenBand;
            return VCI_BlueBand;
        case JCS_CMYK:
            if (nBand == 1)
                return VCI_CyanBand;
            if (nBand == 2)
                return VCI_MagentaBand;
            if (nBand == 3)
                return VCI_YellowBand;
            return VCI_BlackBand;
        case JCS_YCbCr:
        case JCS_YCCK:
            if (nBand == 1)
                return VCI_YCbCr_YBand;
            if (nBand == 2)
                return VCI_YCbCr_CbBand;
            if (nBand == 3)
                return VCI_YCbCr_CrBand;
            return VCI_BlackBand;
        default:
            return VCI_Undefined;
    }
}

/* ------------------------------------------------------------------------ */
/*      Whole-image RGB reads                                               */
/* ------------------------------------------------------------------------ */

QOXErr JPGDatasetCommon::IRasterIO(
    VOXARWFlag eRWFlag, int nXOff, int nYOff, int nXSize, int nYSize,
    void *pData, int nBufXSize, int nBufYSize, VOXADataType eBufType,
    int nBandCount, int *panBandMap, int64_t nPixelSpace, int64_t nLineSpace,
    int64_t nBandSpace, VOXARasterIOExtraArg *psExtraArg)
{
    if (panBandMap == nullptr)
        return QE_Failure;

    if (eRWFlag == VF_Read && nBandCount == 3 && nBands == 3 && nXOff == 0 &&
        nYOff == 0 && nXSize == nBufXSize && nYSize == nBufYSize &&
        nXSize == nRasterXSize && nYSize == nRasterYSize &&
        eBufType == VDT_Byte && GetSamplePrecision() != 12 &&
        pData != nullptr && m_fpImage != nullptr && panBandMap[0] == 1 &&
        panBandMap[1] == 2 && panBandMap[2] == 3 &&
        GetDecodedColorSpace() != JCS_CMYK &&
        GetDecodedColorSpace() != JCS_YCCK)
    {
        RestartDecoding();
        uint8_t *const pabyData = static_cast<uint8_t *>(pData);
        if (nBandSpace == 1)
        {
            for (int y = 0; y < nYSize; ++y)
            {
                if (nPixelSpace == 3)
                {
                    const QOXErr eErr =
                        ReadScanline(y, pabyData + y * nLineSpace);
                    if (eErr != QE_None)
                        return eErr;
                }
                else
                {
                    const QOXErr eErr = ReadScanline(y);
                    if (eErr != QE_None)
                        return eErr;
                    for (int x = 0; x < nXSize; ++x)
                        memcpy(pabyData + y * nLineSpace + x * nPixelSpace,
                               m_pabyScanline + x * 3, 3);
                }
            }
            /* The scan-line buffer does not hold the last line. */
            nLoadedScanline = nRasterYSize;
        }
        else
        {
            for (int y = 0; y < nYSize; ++y)
            {
                const QOXErr eErr = ReadScanline(y);
                if (eErr != QE_None)
                    return eErr;
                for (int x = 0; x < nXSize; ++x)
                {
                    for (int b = 0; b < 3; ++b)
                        pabyData[y * nLineSpace + x * nPixelSpace +
                                 b * nBandSpace] = m_pabyScanline[x * 3 + b];
                }
            }
        }
        return QE_None;
    }

    return VOXADataset::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                  nBufXSize, nBufYSize, eBufType, nBandCount,
                                  panBandMap, nPixelSpace, nLineSpace,
                                  nBandSpace, psExtraArg);
}

/* ------------------------------------------------------------------------ */
/*      Implicit overviews                                                  */
/* ------------------------------------------------------------------------ */

int JPGRasterBand::GetOverviewCount()
{
    if (!poGDS->AreOverviewsEnabled())
        return 0;
    poGDS->BuildImplicitOverviews();
    if (poGDS->nInternalOverviewsCurrent == 0)
        return VOXAPamRasterBand::GetOverviewCount();
    return poGDS->nInternalOverviewsCurrent;
}

VOXARasterBand *JPGRasterBand::GetOverview(int i)
{
    if (i < 0 || !poGDS->AreOverviewsEnabled())
        return nullptr;
    poGDS->BuildImplicitOverviews();
    if (poGDS->nInternalOverviewsCurrent == 0)
        return VOXAPamRasterBand::GetOverview(i);
    if (i >= poGDS->nInternalOverviewsCurrent)
        return nullptr;
    return poGDS->papoInternalOverviews[i]->GetRasterBand(nBand);
}

void JPGDatasetCommon::BuildImplicitOverviews()
{
    if (bHasInitInternalOverviews)
        return;
    bHasInitInternalOverviews = true;
    if (nScaleFactor != 1)
        return;

    /* External overviews win. */
    if (GetRasterBand(1)->VOXARasterBand::GetOverviewCount() > 0)
        return;

    VOXADataset *poEXIFOverview = nullptr;
    if (nRasterXSize > 512 || nRasterYSize > 512)
    {
        const vuq_l_offset nCurOffset = VUQFTellL(m_fpImage);
        poEXIFOverview = OpenExifThumbnail();
        if (poEXIFOverview != nullptr)
        {
            if (poEXIFOverview->GetRasterCount() != nBands ||
                poEXIFOverview->GetRasterXSize() >= nRasterXSize ||
                poEXIFOverview->GetRasterYSize() >= nRasterYSize)
            {
                VOXAClose(poEXIFOverview);
                poEXIFOverview = nullptr;
            }
            else
            {
                QOXDebug("JPEG", "EXIF overview (%d x %d) detected",
                         poEXIFOverview->GetRasterXSize(),
                         poEXIFOverview->GetRasterYSize());
            }
        }
        VUQFSeekL(m_fpImage, nCurOffset, SEEK_SET);
    }

    int nImplicitOverviews = 0;
    if (QOXTestBool(
            QOXGetConfigOption("JPEG_FORCE_INTERNAL_OVERVIEWS", "NO")))
        nImplicitOverviews = 3;
    else
    {
        for (int i = 2; i >= 0; i--)
        {
            if (nRasterXSize >= (256 << i) || nRasterYSize >= (256 << i))
            {
                nImplicitOverviews = i + 1;
                break;
            }
        }
    }

    if (nImplicitOverviews == 0)
    {
        if (poEXIFOverview != nullptr)
        {
            papoInternalOverviews = static_cast<VOXADataset **>(
                VUQMalloc(sizeof(VOXADataset *)));
            papoInternalOverviews[0] = poEXIFOverview;
            nInternalOverviewsCurrent = 1;
            nInternalOverviewsToFree = 1;
        }
        return;
    }

    ppoActiveDS = &poActiveDS;
    papoInternalOverviews = static_cast<VOXADataset **>(
        VUQMalloc((nImplicitOverviews + 1) * sizeof(VOXADataset *)));
    for (int i = 0; i < nImplicitOverviews; i++)
    {
        if (poEXIFOverview != nullptr &&
            poEXIFOverview->GetRasterXSize() >= nRasterXSize >> (i + 1))
            break;
        JpegOpenRequest sArgs;
        sArgs.pszFilename = GetDescription();
        sArgs.nScaleFactor = 1 << (i + 1);
        JPGDatasetCommon *poImplicitOverview = JPGOpenStream(&sArgs);
        if (poImplicitOverview == nullptr)
            break;
        poImplicitOverview->ppoActiveDS = &poActiveDS;
        papoInternalOverviews[nInternalOverviewsCurrent] = poImplicitOverview;
        nInternalOverviewsCurrent++;
        nInternalOverviewsToFree++;
    }
    if (poEXIFOverview != nullptr)
    {
        papoInternalOverviews[nInternalOverviewsCurrent] = poEXIFOverview;
        nInternalOverviewsCurrent++;
        nInternalOverviewsToFree++;
    }
}

QOXErr JPGDatasetCommon::IBuildOverviews(const char *pszResampling,
                                         int nOverviewsListCount,
                                         const int *panOverviewList,
                                         int nListBands, const int *panBandList,
                                         VOXAProgressCallback pfnProgress,
                                         void *pProgressData)
{
    bHasInitInternalOverviews = true;
    nInternalOverviewsCurrent = 0;
    return VOXAPamDataset::IBuildOverviews(
        pszResampling, nOverviewsListCount, panOverviewList, nListBands,
        panBandList, pfnProgress, pProgressData);
}

namespace
{

uint16_t ReadU16(const uint8_t *p, bool bSwap)
{
    return bSwap ? static_cast<uint16_t>((p[0] << 8) | p[1])
                 : static_cast<uint16_t>((p[1] << 8) | p[0]);
}

uint32_t ReadU32(const uint8_t *p, bool bSwap)
{
    return bSwap ? (static_cast<uint32_t>(p[0]) << 24) |
                       (static_cast<uint32_t>(p[1]) << 16) |
                       (static_cast<uint32_t>(p[2]) << 8) | p[3]
                 : (static_cast<uint32_t>(p[3]) << 24) |
                       (static_cast<uint32_t>(p[2]) << 16) |
                       (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

}  // namespace

VOXADataset *JPGDatasetCommon::OpenExifThumbnail()
{
    if (!LocateExifHeader(m_fpImage))
        return nullptr;

    const bool bSwap = bSwabflag;
    const vuq_l_offset nIFDPos =
        static_cast<vuq_l_offset>(nTIFFHEADER) + nTiffDirStart;
    uint8_t abyCount[2] = {};
    if (nIFDPos > static_cast<vuq_l_offset>(INT_MAX) ||
        VUQFSeekL(m_fpImage, nIFDPos, SEEK_SET) != 0 ||
        VUQFReadL(abyCount, 1, 2, m_fpImage) != 2)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Error reading EXIF Directory count at %llu",
                 static_cast<unsigned long long>(nIFDPos));
        return nullptr;
    }
    int nEntryCount = ReadU16(abyCount, bSwap);
    if (nEntryCount >= 126)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Ignoring EXIF directory with unlikely entry count (%d).",
                 nEntryCount);
        return nullptr;
    }

    uint8_t abyNext[4] = {};
    if (VUQFSeekL(m_fpImage, nIFDPos + 2 + nEntryCount * 12, SEEK_SET) != 0 ||
        VUQFReadL(abyNext, 1, 4, m_fpImage) != 4)
        return nullptr;
    const uint32_t nNextDirOff = ReadU32(abyNext, bSwap);
    if (nNextDirOff == 0 ||
        nNextDirOff > UINT_MAX - static_cast<uint32_t>(nTIFFHEADER))
        return nullptr;

    if (VUQFSeekL(m_fpImage, static_cast<vuq_l_offset>(nTIFFHEADER) + nNextDirOff,
                  SEEK_SET) != 0 ||
        VUQFReadL(abyCount, 1, 2, m_fpImage) != 2)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Error reading IFD1 Directory count at %d.",
                 static_cast<int>(nTIFFHEADER + nNextDirOff));
        return nullptr;
    }
    nEntryCount = ReadU16(abyCount, bSwap);
    if (nEntryCount >= 126)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Ignoring IFD1 directory with unlikely entry count (%d).",
                 nEntryCount);
        return nullptr;
    }

    int nImageWidth = 0;
    int nImageHeight = 0;
    int nJpegIFOffset = 0;
    int nJpegIFByteCount = 0;
    int nCompression = 6;
    for (int i = 0; i < nEntryCount; i++)
    {
        uint8_t abyEntry[12] = {};
        if (VUQFReadL(abyEntry, 1, 12, m_fpImage) != 12)
        {
            QOXError(QE_Warning, QOXE_Generic, "Cannot read entry %d of IFD1",
                     i);
            return nullptr;
        }
        const int nTag = ReadU16(abyEntry, bSwap);
        const int nType = ReadU16(abyEntry + 2, bSwap);
        const uint32_t nCount = ReadU32(abyEntry + 4, bSwap);
        if ((nType != 3 && nType != 4) || nCount != 1)
            continue;
        const int nVal = nType == 3
                             ? ReadU16(abyEntry + 8, bSwap)
                             : static_cast<int>(ReadU32(abyEntry + 8, bSwap));
        switch (nTag)
        {
            case 256:
                nImageWidth = nVal;
                break;
            case 257:
                nImageHeight = nVal;
                break;
            case 259:
                nCompression = nVal;
                break;
            case 513:
                nJpegIFOffset = nVal;
                break;
            case 514:
                nJpegIFByteCount = nVal;
                break;
            default:
                break;
        }
    }
    if (nEntryCount > 0 && nCompression != 6)
        return nullptr;
    if (nImageWidth >= nRasterXSize || nImageHeight >= nRasterYSize ||
        nJpegIFOffset == 0 ||
        static_cast<uint32_t>(nJpegIFOffset) >
            UINT_MAX - static_cast<uint32_t>(nTIFFHEADER) ||
        nJpegIFByteCount <= 0)
        return nullptr;

    const QOXString osSubfile(QOXSPrintf(
        "JPEG_SUBFILE:%u,%d,%s",
        static_cast<unsigned>(nJpegIFOffset) + static_cast<unsigned>(nTIFFHEADER),
        nJpegIFByteCount, GetDescription()));
    JpegOpenRequest sArgs;
    sArgs.pszFilename = osSubfile.c_str();
    return JPGOpenStream(&sArgs);
}

/* ------------------------------------------------------------------------ */
/*      Validity mask appendix                                              */
/* ------------------------------------------------------------------------ */

VOXARasterBand *JPGRasterBand::GetMaskBand()
{
    if (poGDS->nScaleFactor > 1 || poGDS->m_fpImage == nullptr)
        return VOXAPamRasterBand::GetMaskBand();

    if (!poGDS->bHasCheckedForMask)
    {
        if (QOXTestBool(QOXGetConfigOption("JPEG_READ_MASK", "YES")))
            poGDS->LocateMaskAppendix();
        poGDS->bHasCheckedForMask = true;
    }
    if (poGDS->pabyCMask)
    {
        if (poGDS->poMaskBand == nullptr)
            poGDS->poMaskBand = new JPGMaskBand(poGDS);
        return poGDS->poMaskBand;
    }
    return VOXAPamRasterBand::GetMaskBand();
}

int JPGRasterBand::GetMaskFlags()
{
    if (poGDS->nScaleFactor > 1 || poGDS->m_fpImage == nullptr)
        return VOXAPamRasterBand::GetMaskFlags();
    GetMaskBand();
    if (poGDS->poMaskBand != nullptr)
        return VMF_PER_DATASET;
    return VOXAPamRasterBand::GetMaskFlags();
}

void JPGDatasetCommon::LocateMaskAppendix()
{
    const vuq_l_offset nCurOffset = VUQFTellL(m_fpImage);
    VUQFSeekL(m_fpImage, 0, SEEK_END);
    const vuq_l_offset nFileSize = VUQFTellL(m_fpImage);
    uint8_t abyTrailer[4] = {};
    if (nFileSize >= 4 && VUQFSeekL(m_fpImage, nFileSize - 4, SEEK_SET) == 0 &&
        VUQFReadL(abyTrailer, 1, 4, m_fpImage) == 4)
    {
        const vuq_l_offset nImageSize = ReadU32(abyTrailer, false);
        uint8_t abyEOI[2] = {};
        if (nImageSize >= 2 && nImageSize >= nFileSize / 2 &&
            nImageSize <= nFileSize - 4 &&
            VUQFSeekL(m_fpImage, nImageSize - 2, SEEK_SET) == 0 &&
            VUQFReadL(abyEOI, 1, 2, m_fpImage) == 2 && abyEOI[0] == 0xff &&
            abyEOI[1] == 0xd9)
        {
            const vuq_l_offset nCSize = nFileSize - nImageSize - 4;
            if (nCSize > 0 && nCSize < static_cast<vuq_l_offset>(INT_MAX))
            {
                pabyCMask = static_cast<uint8_t *>(
                    VUQ_MALLOC_VERBOSE(static_cast<size_t>(nCSize)));
                if (pabyCMask != nullptr)
                {
                    nCMaskSize = static_cast<int>(nCSize);
                    if (VUQFSeekL(m_fpImage, nImageSize, SEEK_SET) != 0 ||
                        VUQFReadL(pabyCMask, 1, static_cast<size_t>(nCSize),
                                  m_fpImage) != static_cast<size_t>(nCSize))
                    {
                        VUQFree(pabyCMask);
                        pabyCMask = nullptr;
                        nCMaskSize = 0;
                    }
                    else
                    {
                        QOXDebug("JPEG", "Got %d byte compressed bitmask.",
                                 nCMaskSize);
                    }
                }
            }
        }
    }
    VUQFSeekL(m_fpImage, nCurOffset, SEEK_SET);
}

void JPGDatasetCommon::InflateMask()
{
    if (pabyBitMask != nullptr || pabyCMask == nullptr)
        return;

    const size_t nBufSize = static_cast<size_t>(nRasterYSize) *
                            static_cast<size_t>((nRasterXSize + 7) / 8);
    /* Zeroed: bytes the stream does not cover read as invalid pixels. */
    pabyBitMask = static_cast<uint8_t *>(VUQ_CALLOC_VERBOSE(1, nBufSize));
    if (pabyBitMask == nullptr)
    {
        VUQFree(pabyCMask);
        pabyCMask = nullptr;
        return;
    }
    size_t nOut = 0;
    if (QOXZLibInflate(pabyCMask, static_cast<size_t>(nCMaskSize), pabyBitMask,
                       nBufSize, &nOut) == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failure decoding JPEG validity bitmask.");
        VUQFree(pabyCMask);
        pabyCMask = nullptr;
        VUQFree(pabyBitMask);
        pabyBitMask = nullptr;
        return;
    }

    const char *pszJPEGMaskBitOrder =
        QOXGetConfigOption("JPEG_MASK_BIT_ORDER", "AUTO");
    if (EQUAL(pszJPEGMaskBitOrder, "LSB"))
        bMaskLSBOrder = true;
    else if (EQUAL(pszJPEGMaskBitOrder, "MSB"))
        bMaskLSBOrder = false;
    else if (nRasterXSize > 8 && nRasterYSize > 1)
    {
        /* Only one restrictive MSB pattern is recognised: every row the
         * same, one run of each value, the change not on a byte boundary. */
        int nPrevValBit = 0;
        int nChangedValBit = 0;
        int i = 0;
        for (; i < nRasterXSize; i++)
        {
            const int nValBit =
                JPEGMaskBit(pabyBitMask, static_cast<size_t>(i), false) ? 1 : 0;
            if (i == 0)
                nPrevValBit = nValBit;
            else if (nValBit != nPrevValBit)
            {
                nPrevValBit = nValBit;
                nChangedValBit++;
                if (nChangedValBit == 1)
                {
                    const bool bValChangedOnByteBoundary = (i % 8) == 0;
                    if (bValChangedOnByteBoundary && (nRasterXSize % 8) == 0)
                        break;
                }
                else
                    break;
            }
            const int iNextLineBit = i + nRasterXSize;
            const int nNextLineValBit =
                JPEGMaskBit(pabyBitMask, static_cast<size_t>(iNextLineBit),
                            false)
                    ? 1
                    : 0;
            if (nValBit != nNextLineValBit)
                break;
        }
        if (i == nRasterXSize && nChangedValBit == 1)
        {
            QOXDebug("JPEG",
                     "Bit ordering in mask is guessed to be msb (unusual)");
            bMaskLSBOrder = false;
        }
        else
            bMaskLSBOrder = true;
    }
    else
        bMaskLSBOrder = true;
}

JPGMaskBand::JPGMaskBand(JPGDatasetCommon *poDSIn)
{
    poDS = poDSIn;
    nBand = 0;
    nRasterXSize = poDS->GetRasterXSize();
    nRasterYSize = poDS->GetRasterYSize();
    eDataType = VDT_Byte;
    nBlockXSize = nRasterXSize;
    nBlockYSize = 1;
}

QOXErr JPGMaskBand::IReadBlock(int /*nBlockX*/, int nBlockY, void *pImage)
{
    auto *poJDS = static_cast<JPGDatasetCommon *>(poDS);
    poJDS->InflateMask();
    if (poJDS->pabyBitMask == nullptr)
        return QE_Failure;

    uint8_t *const pbyImage = static_cast<uint8_t *>(pImage);
    const size_t iBase = static_cast<size_t>(nBlockY) * nRasterXSize;
    for (int iX = 0; iX < nRasterXSize; iX++)
        pbyImage[iX] = JPEGMaskBit(poJDS->pabyBitMask, iBase + iX,
                                   poJDS->bMaskLSBOrder)
                           ? 255
                           : 0;
    return QE_None;
}
