/*
 * jpgwrite.cpp: the JPEG driver's copy function (encoding line by line with
 * EXIF, comment and ICC segments, the validity mask appendix and a world
 * file), and the driver object with its registration.
 */
#include "jpgdataset_p.h"
#include "vuqjpegio.h"

#include "voxa_frmts.h"
#include "voxa_mem.h"
#include "voxaexif.h"

#include "qox_base64.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <jerror.h>

/* ------------------------------------------------------------------------ */
/*      Validity mask appendix                                              */
/* ------------------------------------------------------------------------ */

QOXErr JPGAppendMask(const char *pszJPGFilename, VOXARasterBand *poMask,
                     VOXAProgressCallback pfnProgress, void *pProgressData)
{
    const int nXSize = poMask->GetXSize();
    const int nYSize = poMask->GetYSize();
    const size_t nBitBufSize =
        static_cast<size_t>(nYSize) * static_cast<size_t>((nXSize + 7) / 8);
    QOXErr eErr = QE_None;

    uint8_t *pabyBitBuf =
        static_cast<uint8_t *>(VUQ_CALLOC_VERBOSE(1, std::max<size_t>(nBitBufSize, 1)));
    uint8_t *pabyMaskLine =
        static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(std::max(nXSize, 1)));
    if (pabyBitBuf == nullptr || pabyMaskLine == nullptr)
    {
        VUQFree(pabyBitBuf);
        VUQFree(pabyMaskLine);
        return QE_Failure;
    }

    const bool bMaskLSBOrder = EQUAL(
        QOXGetConfigOption("JPEG_WRITE_MASK_BIT_ORDER", "LSB"), "LSB");

    size_t iBit = 0;
    for (int iY = 0; eErr == QE_None && iY < nYSize; iY++)
    {
        eErr = poMask->RasterIO(VF_Read, 0, iY, nXSize, 1, pabyMaskLine,
                                nXSize, 1, VDT_Byte, 0, 0, nullptr);
        if (eErr != QE_None)
            break;
        for (int iX = 0; iX < nXSize; iX++, iBit++)
        {
            if (pabyMaskLine[iX] != 0)
            {
                if (bMaskLSBOrder)
                    pabyBitBuf[iBit >> 3] |= static_cast<uint8_t>(1 << (iBit & 7));
                else
                    pabyBitBuf[iBit >> 3] |=
                        static_cast<uint8_t>(1 << (7 - (iBit & 7)));
            }
        }
        if (pfnProgress != nullptr &&
            !pfnProgress((iY + 1) / static_cast<double>(nYSize), nullptr,
                         pProgressData))
        {
            eErr = QE_Failure;
            QOXError(QE_Failure, QOXE_Interrupted,
                     "User terminated JPGAppendMask()");
        }
    }
    VUQFree(pabyMaskLine);

    uint8_t *pabyCMask = nullptr;
    size_t nTotalOut = 0;
    if (eErr == QE_None)
    {
        pabyCMask = static_cast<uint8_t *>(VUQ_MALLOC_VERBOSE(nBitBufSize + 30));
        if (pabyCMask == nullptr)
            eErr = QE_Failure;
        else if (QOXZLibDeflate(pabyBitBuf, nBitBufSize, -1, pabyCMask,
                                nBitBufSize + 30, &nTotalOut) == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Deflate compression of jpeg bit mask failed.");
            eErr = QE_Failure;
        }
    }

    if (eErr == QE_None)
    {
        VUQLFILE *fpOut = VUQFOpenL(pszJPGFilename, "r+");
        if (fpOut == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to open jpeg to append bitmask.");
            eErr = QE_Failure;
        }
        else
        {
            VUQFSeekL(fpOut, 0, SEEK_END);
            const uint32_t nImageSize =
                static_cast<uint32_t>(VUQFTellL(fpOut) & 0xFFFFFFFFU);
            const uint8_t abyTrailer[4] = {
                static_cast<uint8_t>(nImageSize & 0xff),
                static_cast<uint8_t>((nImageSize >> 8) & 0xff),
                static_cast<uint8_t>((nImageSize >> 16) & 0xff),
                static_cast<uint8_t>((nImageSize >> 24) & 0xff)};
            if (VUQFWriteL(pabyCMask, 1, nTotalOut, fpOut) != nTotalOut ||
                VUQFWriteL(abyTrailer, 1, 4, fpOut) != 4)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Failure writing compressed bitmask.\n%s",
                         VUQStrerror(errno));
                eErr = QE_Failure;
            }
            if (VUQFCloseL(fpOut) != 0 && eErr == QE_None)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Failure writing compressed bitmask.\n%s",
                         VUQStrerror(errno));
                eErr = QE_Failure;
            }
        }
    }
    VUQFree(pabyBitBuf);
    VUQFree(pabyCMask);
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      EXIF segment                                                        */
/* ------------------------------------------------------------------------ */

uint8_t *JPGBuildExifPayload(VOXADataset *poSrcDS, QSLConstList papszOptions,
                             VOXADataType eWorkDT, JPGCopyFunc pfnCopy,
                             uint32_t &nSize)
{
    nSize = 0;
    const int nBands = poSrcDS->GetRasterCount();
    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();

    const char *pszW = QSLFetchNameValue(papszOptions, "THUMBNAIL_WIDTH");
    const char *pszH = QSLFetchNameValue(papszOptions, "THUMBNAIL_HEIGHT");
    int nOvrWidth = 0;
    int nOvrHeight = 0;
    if (pszW == nullptr && pszH == nullptr)
    {
        if (nXSize < nYSize)
        {
            nOvrHeight = 128;
            nOvrWidth = std::max(
                1, static_cast<int>(static_cast<int64_t>(nXSize) * 128 / nYSize));
        }
        else
        {
            nOvrWidth = 128;
            nOvrHeight = std::max(
                1, static_cast<int>(static_cast<int64_t>(nYSize) * 128 / nXSize));
        }
    }
    else if (pszW != nullptr)
    {
        nOvrWidth = std::min(std::max(32, atoi(pszW)), 1024);
        if (pszH == nullptr)
            nOvrHeight = std::max(
                1, static_cast<int>(static_cast<int64_t>(nYSize) * nOvrWidth /
                                    nXSize));
        else
            nOvrHeight = std::min(std::max(32, atoi(pszH)), 1024);
    }
    else
    {
        nOvrHeight = std::min(std::max(32, atoi(pszH)), 1024);
        nOvrWidth = std::max(
            1, static_cast<int>(static_cast<int64_t>(nXSize) * nOvrHeight /
                                nYSize));
    }

    uint8_t *pabyOvr = nullptr;
    vuq_l_offset nJPEGIfByteCount = 0;
    if (QOXFetchBool(papszOptions, "EXIF_THUMBNAIL", false) &&
        nOvrWidth < nXSize && nOvrHeight < nYSize)
    {
        MEMDataset *poMemDS = MEMDataset::Create("", nOvrWidth, nOvrHeight,
                                                 nBands, eWorkDT, nullptr);
        if (poMemDS == nullptr)
            return nullptr;
        std::vector<VOXARasterBand *> apoSrcBands(nBands);
        std::vector<VOXARasterBand *> apoOvrBand(nBands);
        std::vector<VOXARasterBand **> papapoOverviewBands(nBands);
        for (int i = 0; i < nBands; i++)
        {
            apoSrcBands[i] = poSrcDS->GetRasterBand(i + 1);
            apoOvrBand[i] = poMemDS->GetRasterBand(i + 1);
            papapoOverviewBands[i] = &apoOvrBand[i];
        }
        if (VOXARegenerateOverviewsMultiBand(
                nBands, apoSrcBands.data(), 1, papapoOverviewBands.data(),
                "AVERAGE", nullptr, nullptr) != QE_None)
        {
            delete poMemDS;
            return nullptr;
        }
        const std::string osTmpFile(
            QOXSPrintf("/vuqmem/ovrjpg%p", static_cast<void *>(poMemDS)));
        VOXADataset *poOutDS =
            pfnCopy(osTmpFile.c_str(), poMemDS, FALSE, nullptr,
                    VOXADummyProgress, nullptr);
        const bool bOK = poOutDS != nullptr;
        delete poOutDS;
        delete poMemDS;
        if (bOK)
            pabyOvr = VUQGetMemFileBuffer(osTmpFile.c_str(), &nJPEGIfByteCount,
                                          TRUE);
        VUQUnlink(osTmpFile.c_str());
        /* The reopened thumbnail may have left its side file behind. */
        VUQUnlink((osTmpFile + ".aux.xml").c_str());
        if (pabyOvr == nullptr)
        {
            nJPEGIfByteCount = 0;
            QOXError(QE_Warning, QOXE_Generic, "Could not generate EXIF overview");
        }
    }

    char **papszMD = QOXFetchBool(papszOptions, "WRITE_EXIF_METADATA", true)
                         ? poSrcDS->GetMetadata()
                         : nullptr;
    uint8_t *pabyEXIF = EXIFBuildSegment(
        papszMD, pabyOvr, static_cast<uint32_t>(nJPEGIfByteCount),
        static_cast<uint32_t>(nOvrWidth), static_cast<uint32_t>(nOvrHeight),
        nSize);
    VUQFree(pabyOvr);
    return pabyEXIF;
}

uint8_t *JPGDecodeIccProfile(VOXADataset *poSrcDS, QSLConstList papszOptions,
                          int &nSize)
{
    nSize = 0;
    const char *pszICCProfile =
        QSLFetchNameValue(papszOptions, "SOURCE_ICC_PROFILE");
    if (pszICCProfile == nullptr)
        pszICCProfile =
            poSrcDS->GetMetadataItem("SOURCE_ICC_PROFILE", "COLOR_PROFILE");
    if (pszICCProfile == nullptr)
        return nullptr;
    char *pEmbedBuffer = QOXStrdup(pszICCProfile);
    nSize = QOXBase64DecodeInPlace(reinterpret_cast<unsigned char *>(pEmbedBuffer));
    if (nSize <= 0)
    {
        VUQFree(pEmbedBuffer);
        nSize = 0;
        return nullptr;
    }
    return reinterpret_cast<uint8_t *>(pEmbedBuffer);
}
/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

namespace
{

struct ProbeErrorMgr
{
    struct jpeg_error_mgr pub;
    jmp_buf setjmp_buffer;
};

void ProbeErrorExit(j_common_ptr cinfo)
{
    auto *psErr = reinterpret_cast<ProbeErrorMgr *>(cinfo->err);
    longjmp(psErr->setjmp_buffer, 1);
}

void ProbeEmitMessage(j_common_ptr, int)
{
}

bool JPEGHasArithmeticCoding()
{
    struct jpeg_compress_struct sCInfo;
    ProbeErrorMgr sErr;
    memset(&sCInfo, 0, sizeof(sCInfo));
    jpeg_std_error(&sErr.pub);
    sErr.pub.error_exit = ProbeErrorExit;
    sErr.pub.emit_message = ProbeEmitMessage;
    sCInfo.err = &sErr.pub;
    if (setjmp(sErr.setjmp_buffer))
    {
        jpeg_destroy_compress(&sCInfo);
        return false;
    }
    jpeg_create_compress(&sCInfo);
    jpeg_stdio_dest(&sCInfo, stderr);
    sCInfo.image_width = 1;
    sCInfo.image_height = 1;
    sCInfo.input_components = 1;
    sCInfo.in_color_space = JCS_UNKNOWN;
    jpeg_set_defaults(&sCInfo);
    sCInfo.arith_code = TRUE;
    jpeg_start_compress(&sCInfo, FALSE);
    jpeg_abort_compress(&sCInfo);
    jpeg_destroy_compress(&sCInfo);
    return true;
}

class VOXAJPGDriver final : public VOXADriver
{
  public:
    char **GetMetadata(const char *pszDomain = "") override
    {
        GetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST);
        return VOXADriver::GetMetadata(pszDomain);
    }

    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override
    {
        if (pszName != nullptr && EQUAL(pszName, VOXA_DMD_CREATIONOPTIONLIST) &&
            (pszDomain == nullptr || pszDomain[0] == '\0') &&
            VOXADriver::GetMetadataItem(pszName, pszDomain) == nullptr)
        {
            std::string osOptions =
                "<CreationOptionList>\n"
                "   <Option name='PROGRESSIVE' type='boolean' "
                "description='whether to generate a progressive JPEG' "
                "default='NO'/>\n"
                "   <Option name='QUALITY' type='int' description='good=100, "
                "bad=0, default=75'/>\n"
                "   <Option name='WORLDFILE' type='boolean' "
                "description='whether to generate a worldfile' default='NO'/>\n"
                "   <Option name='INTERNAL_MASK' type='boolean' "
                "description='whether to generate a validity mask' "
                "default='YES'/>\n";
            if (JPEGHasArithmeticCoding())
                osOptions += "   <Option name='ARITHMETIC' type='boolean' "
                             "description='whether to use arithmetic encoding' "
                             "default='NO'/>\n";
            osOptions +=
                "   <Option name='COMMENT' description='Comment' "
                "type='string'/>\n"
                "   <Option name='SOURCE_ICC_PROFILE' description='ICC profile "
                "encoded in Base64' type='string'/>\n"
                "   <Option name='EXIF_THUMBNAIL' type='boolean' "
                "description='whether to generate an EXIF thumbnail(overview). "
                "By default its max dimension will be 128' default='NO'/>\n"
                "   <Option name='THUMBNAIL_WIDTH' type='int' "
                "description='Forced thumbnail width' min='32' max='512'/>\n"
                "   <Option name='THUMBNAIL_HEIGHT' type='int' "
                "description='Forced thumbnail height' min='32' max='512'/>\n"
                "   <Option name='WRITE_EXIF_METADATA' type='boolean' "
                "description='whether to write EXIF_ metadata in a EXIF "
                "segment' default='YES'/>"
                "</CreationOptionList>\n";
            SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST, osOptions.c_str());
        }
        return VOXADriver::GetMetadataItem(pszName, pszDomain);
    }
};

}  // namespace

void QOX_STDCALL VOXARegister_JPEG()
{
    if (VOXAGetDriverByName("JPEG") != nullptr)
        return;

    VOXADriver *poDriver = new VOXAJPGDriver();
    poDriver->SetDescription("JPEG");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "JPEG JFIF");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/jpeg.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "jpg");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSIONS, "jpg jpeg");
    poDriver->SetMetadataItem("DMD_MIMETYPE", "image/jpeg");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Byte UInt16");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem(
        VOXA_DMD_OPENOPTIONLIST,
        "<OpenOptionList>\n"
        "   <Option name='USE_INTERNAL_OVERVIEWS' type='boolean' "
        "description='whether to use implicit internal overviews' "
        "default='YES'/>\n"
        "</OpenOptionList>\n");

    poDriver->IdentifyFunc = JPGDatasetCommon::Identify;
    poDriver->OpenFunc = JPGDatasetCommon::Open;
    poDriver->CreateCopyFunc = JPGCreateCopy;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
