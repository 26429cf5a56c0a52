/*
 * nitfdataset.cpp: the NITF driver and dataset: identification, the open road
 * from a (possibly "NITF_IM:" prefixed) name to a dataset over one image
 * segment, the wrapping of JPEG and JPEG 2000 codestreams in datasets of
 * other drivers, the JPEG block reader of C3/M3 images, reduced-resolution
 * side files as overviews, the side-file list and the close sequence.
 */
#include "nitfdataset.h"

#include "voxa_frmts.h"
#include "voxa_mdreader.h"
#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cstring>

NITFText NITFPrintf(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    char szBuf[512];
    va_list args2;
    va_copy(args2, args);
    const int nLen = QOXvsnprintf(szBuf, sizeof(szBuf), pszFormat, args);
    va_end(args);
    NITFText osRet;
    if (nLen >= 0 && static_cast<size_t>(nLen) < sizeof(szBuf))
        osRet.assign(szBuf, nLen);
    else if (nLen >= 0)
    {
        osRet.resize(static_cast<size_t>(nLen) + 1);
        QOXvsnprintf(&osRet[0], osRet.size(), pszFormat, args2);
        osRet.resize(nLen);
    }
    va_end(args2);
    return osRet;
}

/* ------------------------------------------------------------------------ */
/*      Construction and destruction                                        */
/* ------------------------------------------------------------------------ */

NITFDataset::NITFDataset()
{
    poDriver = static_cast<VOXADriver *>(VOXAGetDriverByName("NITF"));
}

NITFDataset::~NITFDataset()
{
    NITFDataset::CloseDependentDatasets();

    if (nGCPCount > 0)
    {
        VOXADeinitGCPs(nGCPCount, pasGCPList);
        QOXFree(pasGCPList);
    }
    VUQFree(panJPEGBlockOffset);
    VUQFree(pabyJPEGBlock);
}

int NITFDataset::CloseDependentDatasets()
{
    int bHasDroppedRef = FALSE;

    for (VOXADataset *poWrapped : {poJPEGDataset, poJ2KDataset})
    {
        VOXAPamDataset *poPam = dynamic_cast<VOXAPamDataset *>(poWrapped);
        if (poPam != nullptr && (poPam->GetPamFlags() & PAM_FLAG_DIRTY))
            MarkPamDirty();
    }

    if (poJ2KDataset != nullptr && bJP2Writing)
        poJ2KDataset->FlushCache(true);

    NITFDataset::FlushCache(true);

    bHasDroppedRef = VOXAPamDataset::CloseDependentDatasets();

    if (poJ2KDataset != nullptr && bJP2Writing && psImage != nullptr)
    {
        for (int i = 0; i < nBands && papoBands != nullptr; i++)
        {
            const VOXAColorInterp eInterp =
                papoBands[i]->GetColorInterpretation();
            if (eInterp != VCI_Undefined)
                NITFWriteBandRepresentation(psImage, i + 1, eInterp);
        }
    }

    if (psFile != nullptr)
    {
        NITFClose(psFile);
        psFile = nullptr;
        psImage = nullptr;
    }

    if (poJ2KDataset != nullptr)
    {
        VOXAClose(poJ2KDataset);
        poJ2KDataset = nullptr;
        bHasDroppedRef = TRUE;

        if (bJP2Writing)
        {
            NITFPatchImageLengthAndCOMRAT(
                GetDescription(), m_nIMIndex, m_nImageOffset,
                static_cast<int64_t>(nRasterXSize) * nRasterYSize * nBands,
                "C8", m_nICOffset, nullptr);
        }
        bJP2Writing = false;
    }

    if (poJPEGDataset != nullptr)
    {
        VOXAClose(poJPEGDataset);
        poJPEGDataset = nullptr;
        bHasDroppedRef = TRUE;
    }

    if (m_nImageCount > 0 && m_nIMIndex + 1 == m_nImageCount)
    {
        NITFAppendExtraSegments(GetDescription(), papszCgmMDToWrite,
                                papszTextMDToWrite, aosCreationOptions.List());
    }
    m_nImageCount = 0;
    QSLDestroy(papszTextMDToWrite);
    papszTextMDToWrite = nullptr;
    QSLDestroy(papszCgmMDToWrite);
    papszCgmMDToWrite = nullptr;

    /* The bands reference the image record, which is gone. */
    for (int iBand = 0; iBand < nBands && papoBands != nullptr; iBand++)
        delete papoBands[iBand];
    nBands = 0;

    return bHasDroppedRef;
}

void NITFDataset::FlushCache(bool bAtClosing)
{
    for (VOXADataset *poWrapped : {poJPEGDataset, poJ2KDataset})
    {
        VOXAPamDataset *poPam = dynamic_cast<VOXAPamDataset *>(poWrapped);
        if (poPam != nullptr && (poPam->GetPamFlags() & PAM_FLAG_DIRTY))
            MarkPamDirty();
    }
    if (poJ2KDataset != nullptr && bJP2Writing)
        poJ2KDataset->FlushCache(bAtClosing);
    VOXAPamDataset::FlushCache(bAtClosing);
}

/* ------------------------------------------------------------------------ */
/*      Identify                                                            */
/* ------------------------------------------------------------------------ */

int NITFDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    const char *pszFilename = poOpenInfo->pszFilename;

    if (STARTS_WITH_CI(pszFilename, "NITF_IM:"))
        return TRUE;
    if (STARTS_WITH_CI(pszFilename, "JPEG_SUBFILE:"))
        return FALSE;
    if (poOpenInfo->nHeaderBytes < 4 || poOpenInfo->pabyHeader == nullptr)
        return FALSE;
    const char *pszHeader =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    if (!STARTS_WITH_CI(pszHeader, "NITF") &&
        !STARTS_WITH_CI(pszHeader, "NSIF"))
        return FALSE;
    /* An RPF table of contents is the RPFTOC driver's. */
    for (int i = 0; i + 5 <= poOpenInfo->nHeaderBytes; i++)
    {
        if (EQUALN(pszHeader + i, "A.TOC", 5))
            return FALSE;
    }
    return TRUE;
}

/* ------------------------------------------------------------------------ */
/*      Open                                                                */
/* ------------------------------------------------------------------------ */

VOXADataset *NITFDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    return OpenSegment(poOpenInfo, nullptr, false, -1);
}

NITFDataset *NITFDataset::OpenSegment(VOXAOpenInfo *poOpenInfo,
                                      VOXADataset *poWritableJ2KDataset,
                                      bool bOpenForCreation, int nIMIndex)
{
    if (!Identify(poOpenInfo))
        return nullptr;

    std::string osFilename = poOpenInfo->pszFilename;
    if (STARTS_WITH_CI(poOpenInfo->pszFilename, "NITF_IM:"))
    {
        const char *pszAfter = poOpenInfo->pszFilename + strlen("NITF_IM:");
        nIMIndex = atoi(pszAfter);
        const char *pszColon = strchr(pszAfter, ':');
        if (pszColon == nullptr)
            return nullptr;
        osFilename = pszColon + 1;
    }

    NITFFileHandle *psFile = nullptr;
    if (poOpenInfo->fpL != nullptr &&
        !STARTS_WITH_CI(poOpenInfo->pszFilename, "NITF_IM:"))
    {
        VUQLFILE *fpL = poOpenInfo->fpL;
        poOpenInfo->fpL = nullptr;
        psFile = NITFOpenFromHandle(fpL, osFilename.c_str());
    }
    else
    {
        psFile = NITFOpen(osFilename.c_str(),
                          poOpenInfo->eAccess == VA_Update);
    }
    if (psFile == nullptr)
        return nullptr;

    if (!bOpenForCreation)
    {
        NITFCollectAttachments(psFile);
        NITFReconcileAttachments(psFile);
    }

    NITFImageRecord *psImage = nullptr;
    {
        int nThisIM = 0;
        for (int iSegment = 0; iSegment < psFile->nSegmentCount; iSegment++)
        {
            if (!EQUAL(psFile->pasSegmentInfo[iSegment].szSegmentType, "IM"))
                continue;
            if (nThisIM++ != nIMIndex && nIMIndex != -1)
                continue;
            psImage = NITFImageAccess(psFile, iSegment);
            if (psImage == nullptr)
            {
                NITFClose(psFile);
                return nullptr;
            }
            break;
        }
    }

    if (psImage != nullptr && psImage->nBitsPerSample > 16 &&
        (EQUAL(psImage->szIC, "C3") || EQUAL(psImage->szIC, "M3")))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "IC=%s and ABPP=%d are not supported", psImage->szIC,
                 psImage->nBitsPerSample);
        NITFClose(psFile);
        return nullptr;
    }

    if (psImage == nullptr)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "The file %s appears to be an NITF file, but no image "
                 "blocks were found on it.",
                 poOpenInfo->pszFilename);
    }

    NITFDataset *poDS = new NITFDataset();
    poDS->psFile = psFile;
    poDS->psImage = psImage;
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->osNITFFilename = osFilename;
    poDS->m_nRequestedImage = nIMIndex;

    if (psImage != nullptr)
    {
        if (psImage->nCols <= 0 || psImage->nRows <= 0 ||
            psImage->nBlockWidth <= 0 || psImage->nBlockHeight <= 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Bad values in NITF image : nCols=%d, nRows=%d, "
                     "nBlockWidth=%d, nBlockHeight=%d",
                     psImage->nCols, psImage->nRows, psImage->nBlockWidth,
                     psImage->nBlockHeight);
            delete poDS;
            return nullptr;
        }
        poDS->nRasterXSize = psImage->nCols;
        poDS->nRasterYSize = psImage->nRows;
    }
    else
    {
        poDS->nRasterXSize = 1;
        poDS->nRasterYSize = 1;
    }

    const bool bOpenUnderlyingDS =
        QOXTestBool(QOXGetConfigOption("NITF_OPEN_UNDERLYING_DS", "YES"));
    int nUsableBands = psImage ? psImage->nBands : 0;
    bool bSetColorInterpretation = true;
    bool bGotPaletteFromLUT = false;

    /* ---- JPEG 2000 ---- */
    if (bOpenUnderlyingDS && psImage != nullptr && EQUAL(psImage->szIC, "C8"))
    {
        const NITFSegmentEntry *psSeg =
            psFile->pasSegmentInfo + psImage->iSegment;
        const NITFText osDSName(NITFPrintf(
            "/vuqsubfile/%llu_%llu,%s",
            static_cast<unsigned long long>(psSeg->nSegmentStart),
            static_cast<unsigned long long>(psSeg->nSegmentSize),
            osFilename.c_str()));

        if (poWritableJ2KDataset != nullptr)
        {
            poDS->poJ2KDataset = poWritableJ2KDataset;
            poDS->bJP2Writing = true;
        }
        else
        {
            static const char *const apszDrivers[] = {
                "JP2KAK", "JP2ECW", "JP2MRSID", "JP2OPENJPEG", nullptr};
            poDS->poJ2KDataset = VOXADataset::FromHandle(VOXAOpenEx(
                osDSName.c_str(), VOXA_OF_RASTER, apszDrivers, nullptr,
                nullptr));
            if (poDS->poJ2KDataset == nullptr)
            {
                bool bFoundJPEG2000Driver = false;
                for (int i = 0; apszDrivers[i] != nullptr; i++)
                    if (VOXAGetDriverByName(apszDrivers[i]) != nullptr)
                        bFoundJPEG2000Driver = true;
                QOXError(
                    QE_Failure, QOXE_Generic,
                    "Unable to open JPEG2000 image within NITF file.\n%s\n%s",
                    bFoundJPEG2000Driver
                        ? "One or several JPEG2000 capable drivers are "
                          "available but the datastream could not be "
                          "opened successfully."
                        : "No JPEG2000 capable driver (JP2KAK, JP2ECW, "
                          "JP2MRSID, JP2OPENJPEG, etc...) is available.",
                    "You can define the NITF_OPEN_UNDERLYING_DS configuration "
                    "option to NO, in order to just get the metadata.");
                delete poDS;
                return nullptr;
            }
            VOXAPamDataset *poPam =
                dynamic_cast<VOXAPamDataset *>(poDS->poJ2KDataset);
            if (poPam != nullptr)
                poPam->SetPamFlags(poPam->GetPamFlags() | PAM_FLAG_NO_SAVE);
        }

        if (poDS->GetRasterXSize() != poDS->poJ2KDataset->GetRasterXSize() ||
            poDS->GetRasterYSize() != poDS->poJ2KDataset->GetRasterYSize())
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "JPEG2000 data stream has not the same dimensions as "
                     "the NITF file.");
            delete poDS;
            return nullptr;
        }

        if (nUsableBands == 1)
        {
            const char *pszIREP =
                QSLFetchNameValue(psImage->papszMetadata, "NITF_IREP");
            if (pszIREP != nullptr && EQUAL(pszIREP, "RGB/LUT"))
            {
                if (poDS->poJ2KDataset->GetRasterCount() == 3)
                {
                    nUsableBands = 3;
                    bSetColorInterpretation = false;
                }
                else if (poDS->poJ2KDataset->GetRasterCount() == 1 &&
                         psImage->pasBandInfo[0].nSignificantLUTEntries > 0)
                {
                    bGotPaletteFromLUT = true;
                }
            }
        }

        if (poDS->poJ2KDataset->GetRasterCount() < nUsableBands)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "JPEG2000 data stream has less useful bands than "
                     "expected, likely because some channels have differing "
                     "resolutions.");
            nUsableBands = poDS->poJ2KDataset->GetRasterCount();
        }
    }
    /* ---- Single block JPEG ---- */
    else if (bOpenUnderlyingDS && psImage != nullptr &&
             EQUAL(psImage->szIC, "C3") && psImage->nBlocksPerRow == 1 &&
             psImage->nBlocksPerColumn == 1)
    {
        const NITFSegmentEntry *psSeg =
            psFile->pasSegmentInfo + psImage->iSegment;
        uint64_t nJPEGStart = psSeg->nSegmentStart;
        bool bError = false;
        poDS->nQLevel = ScanJPEGQLevel(psFile, &nJPEGStart, &bError);
        if (bError || psSeg->nSegmentSize < nJPEGStart - psSeg->nSegmentStart)
        {
            if (!bError)
                QOXError(QE_Failure, QOXE_Generic, "Corrupted segment size");
            delete poDS;
            return nullptr;
        }
        const NITFText osDSName(NITFPrintf(
            "JPEG_SUBFILE:Q%d,%llu,%llu,%s", poDS->nQLevel,
            static_cast<unsigned long long>(nJPEGStart),
            static_cast<unsigned long long>(
                psSeg->nSegmentSize - (nJPEGStart - psSeg->nSegmentStart)),
            osFilename.c_str()));

        QOXDebug("VOXA", "NITFDataset::Open() as IC=C3 (JPEG compressed)\n");

        poDS->poJPEGDataset =
            VOXADataset::FromHandle(VOXAOpen(osDSName.c_str(), VA_ReadOnly));
        if (poDS->poJPEGDataset == nullptr)
        {
            const bool bFoundJPEGDriver =
                VOXAGetDriverByName("JPEG") != nullptr;
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to open JPEG image within NITF file.\n%s\n%s",
                     bFoundJPEGDriver
                         ? "The JPEG driver is available but the datastream "
                           "could not be opened successfully."
                         : "The JPEG driver is not available.",
                     "You can define the NITF_OPEN_UNDERLYING_DS configuration "
                     "option to NO, in order to just get the metadata.");
            delete poDS;
            return nullptr;
        }

        if (poDS->GetRasterXSize() > poDS->poJPEGDataset->GetRasterXSize() ||
            poDS->GetRasterYSize() > poDS->poJPEGDataset->GetRasterYSize())
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "JPEG data stream has smaller dimensions than the NITF "
                     "file.");
            delete poDS;
            return nullptr;
        }

        VOXAPamDataset *poPam =
            dynamic_cast<VOXAPamDataset *>(poDS->poJPEGDataset);
        if (poPam != nullptr)
            poPam->SetPamFlags(poPam->GetPamFlags() | PAM_FLAG_NO_SAVE);

        if (poDS->poJPEGDataset->GetRasterCount() < nUsableBands)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "JPEG data stream has less useful bands than expected, "
                     "likely\nbecause some channels have differing "
                     "resolutions.");
            nUsableBands = poDS->poJPEGDataset->GetRasterCount();
        }
    }

    /* ---- Bands ---- */
    VOXADataset *poBaseDS =
        poDS->poJ2KDataset ? poDS->poJ2KDataset : poDS->poJPEGDataset;
    for (int iBand = 0; iBand < nUsableBands; iBand++)
    {
        const char *pszISUBCAT =
            psImage->pasBandInfo[std::min(iBand, psImage->nBands - 1)]
                .szISUBCAT;
        if (poBaseDS != nullptr)
        {
            VOXARasterBand *poBaseBand = poBaseDS->GetRasterBand(iBand + 1);
            if (poBaseBand == nullptr)
            {
                delete poDS;
                return nullptr;
            }
            if (pszISUBCAT[0] != '\0')
                poBaseBand->SetMetadataItem("NITF_ISUBCAT", pszISUBCAT);

            NITFWrapperRasterBand *poBand =
                new NITFWrapperRasterBand(poDS, poBaseBand, iBand + 1);
            if (bSetColorInterpretation && iBand < psImage->nBands)
            {
                const char *pszRep = psImage->pasBandInfo[iBand].szIREPBAND;
                static const struct
                {
                    const char *pszCode;
                    VOXAColorInterp eInterp;
                } asMap[] = {{"R", VCI_RedBand},       {"G", VCI_GreenBand},
                             {"B", VCI_BlueBand},      {"M", VCI_GrayIndex},
                             {"Y", VCI_YCbCr_YBand},   {"Cb", VCI_YCbCr_CbBand},
                             {"Cr", VCI_YCbCr_CrBand}};
                for (const auto &s : asMap)
                    if (EQUAL(pszRep, s.pszCode))
                        poBand->SetColorInterpretation(s.eInterp);
            }
            if (bGotPaletteFromLUT)
            {
                poBand->LoadColorTableFromLUT();
                poBand->SetColorInterpretation(VCI_PaletteIndex);
            }
            poDS->SetBand(iBand + 1, poBand);
        }
        else
        {
            NITFRasterBand *poBand = new NITFRasterBand(poDS, iBand + 1);
            if (poBand->GetRasterDataType() == VDT_Unknown)
            {
                delete poBand;
                delete poDS;
                return nullptr;
            }
            if (pszISUBCAT[0] != '\0')
                poBand->SetMetadataItem("NITF_ISUBCAT", pszISUBCAT);
            poDS->SetBand(iBand + 1, poBand);
        }
    }

    if (poOpenInfo->eAccess == VA_Update && psImage != nullptr &&
        (psImage->nBitsPerSample % 8) != 0 && poBaseDS == nullptr)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Image with %d bits per sample cannot be opened in update "
                 "mode.",
                 psImage->nBitsPerSample);
        delete poDS;
        return nullptr;
    }

    /* ---- Georeferencing and metadata ---- */
    NITFRPC00BRecord sRPCInfo;
    memset(&sRPCInfo, 0, sizeof(sRPCInfo));
    bool bHasRPC00 = false;
    poDS->DeriveGeoreferencing(poOpenInfo, bOpenForCreation, &bHasRPC00,
                               &sRPCInfo);
    poDS->InitializeDefaultMetadata();

    /* RPC text side file, else the RPC00B items. */
    {
        const QOXString osDirname(QOXGetPath(osFilename.c_str()));
        const QOXString osBasename(QOXGetBasename(osFilename.c_str()));
        char **papszSiblings = poOpenInfo->GetSiblingFiles();
        QOXString osRPCTXT(QOXFormFilename(
            osDirname.c_str(), NITFPrintf("%s_rpc", osBasename.c_str()),
            "txt"));
        std::string osFound;
        {
            std::vector<char> ach(osRPCTXT.begin(), osRPCTXT.end());
            ach.push_back('\0');
            if (QOXCheckForFile(ach.data(), papszSiblings))
                osFound = ach.data();
        }
        if (osFound.empty())
        {
            osRPCTXT = QOXFormFilename(
                osDirname.c_str(), NITFPrintf("%s_RPC", osBasename.c_str()),
                "TXT");
            std::vector<char> ach(osRPCTXT.begin(), osRPCTXT.end());
            ach.push_back('\0');
            if (QOXCheckForFile(ach.data(), papszSiblings))
                osFound = ach.data();
        }
        bool bLoaded = false;
        if (!osFound.empty())
        {
            poDS->m_osRPCTXTFilename = osFound;
            char **papszRPCMD = VOXAParseRpcTextFile(QOXString(osFound));
            if (papszRPCMD != nullptr)
            {
                poDS->VOXAPamDataset::SetMetadata(papszRPCMD, "RPC");
                QSLDestroy(papszRPCMD);
                bLoaded = true;
            }
            else
                poDS->m_osRPCTXTFilename.clear();
        }
        if (!bLoaded && bHasRPC00)
            poDS->SetRPCMetadata(sRPCInfo);
    }
    poDS->SetICHIPMetadata();

    if (const NITFSeriesEntry *psSeries =
            NITFGetSeriesInfo(osFilename.c_str()))
    {
        poDS->VOXAPamDataset::SetMetadataItem(
            "NITF_SERIES_ABBREVIATION",
            psSeries->abbreviation ? psSeries->abbreviation : "Unknown");
        poDS->VOXAPamDataset::SetMetadataItem(
            "NITF_SERIES_NAME", psSeries->name ? psSeries->name : "Unknown");
    }

    /* ---- Subdatasets ---- */
    int nIMCount = 0;
    for (int iSegment = 0; iSegment < psFile->nSegmentCount; iSegment++)
    {
        if (EQUAL(psFile->pasSegmentInfo[iSegment].szSegmentType, "IM"))
            nIMCount++;
    }
    if (nIMIndex == -1 && nIMCount > 1)
    {
        QOXStringList aosSubDS;
        int k = 0;
        for (int iSegment = 0; iSegment < psFile->nSegmentCount; iSegment++)
        {
            if (!EQUAL(psFile->pasSegmentInfo[iSegment].szSegmentType, "IM"))
                continue;
            aosSubDS.SetNameValue(
                NITFPrintf("SUBDATASET_%d_NAME", k + 1),
                NITFPrintf("NITF_IM:%d:%s", k, osFilename.c_str()));
            aosSubDS.SetNameValue(
                NITFPrintf("SUBDATASET_%d_DESC", k + 1),
                NITFPrintf("Image %d of %s", k + 1,
                                   osFilename.c_str()));
            k++;
        }
        poDS->VOXAPamDataset::SetMetadata(aosSubDS.List(), "SUBDATASETS");
    }

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->SetPhysicalFilename(osFilename.c_str());

    /* ---- Auxiliary metadata subdataset name ---- */
    std::string osSideSubdatasetName;
    auto SideFileHasSubdatasetNode =
        [poDS, &osSideSubdatasetName](bool *pbHasNode,
                                      const char **ppszName) -> bool
    {
        const char *pszPam = poDS->BuildPamFilename();
        VUQStatBufL sStat;
        if (pszPam == nullptr || VUQStatL(pszPam, &sStat) != 0 ||
            !VUQ_ISREG(sStat.st_mode))
            return false;
        QOXErrorStateKeeper oKeeper;
        QOXErrorHandlerScope oScope(QOXQuietErrorHandler);
        QOXXMLNode *psTree = QOXParseXMLFile(pszPam);
        if (psTree == nullptr)
            return false;
        const QOXXMLNode *psSub =
            QOXGetXMLNode(psTree, "=PAMDataset.Subdataset");
        *pbHasNode = psSub != nullptr;
        osSideSubdatasetName = psSub ? QOXGetXMLValue(psSub, "name", "") : "";
        *ppszName = osSideSubdatasetName.c_str();
        QOXDestroyXMLNode(psTree);
        return true;
    };
    if (nIMIndex == -1)
    {
        if (nIMCount > 1)
            poDS->SetSubdatasetName("0");
        else if (nIMCount == 1)
        {
            bool bHasNode = false;
            const char *pszName = "";
            if (SideFileHasSubdatasetNode(&bHasNode, &pszName) && bHasNode &&
                EQUAL(pszName, "0"))
            {
                poDS->SetSubdatasetName("0");
                poDS->SetPhysicalFilename(osFilename.c_str());
            }
        }
    }
    else if (nIMIndex == 0)
    {
        bool bHasNode = false;
        const char *pszName = "";
        if (!(nIMCount == 1 &&
              SideFileHasSubdatasetNode(&bHasNode, &pszName) && !bHasNode))
            poDS->SetSubdatasetName("0");
    }
    else if (nIMIndex > 0)
    {
        poDS->SetSubdatasetName(NITFPrintf("%d", nIMIndex));
    }

    poDS->bInLoadXML = true;
    poDS->TryLoadXML(poOpenInfo->GetSiblingFiles());
    poDS->bInLoadXML = false;

    /* ---- Overviews ---- */
    const char *pszOverviewFile =
        poDS->GetMetadataItem("OVERVIEW_FILE", "OVERVIEWS");
    std::string osOverviewFile = pszOverviewFile ? pszOverviewFile : "";
    if (osOverviewFile.empty() &&
        poDS->CheckForRSets(osFilename.c_str(), poOpenInfo->GetSiblingFiles()))
        osOverviewFile = poDS->osRSetVRT;
    VOXADataset *poWrapped =
        poDS->poJPEGDataset ? poDS->poJPEGDataset : poDS->poJ2KDataset;
    if (poWrapped != nullptr && !osOverviewFile.empty())
        poWrapped->SetMetadataItem("OVERVIEW_FILE", osOverviewFile.c_str(),
                                   "OVERVIEWS");

    for (VOXADataset *poW : {poDS->poJPEGDataset, poDS->poJ2KDataset})
    {
        VOXAPamDataset *poPam = dynamic_cast<VOXAPamDataset *>(poW);
        if (poPam != nullptr)
            poPam->SetPamFlags(poPam->GetPamFlags() & ~PAM_FLAG_DIRTY);
    }

    if (EQUAL(poOpenInfo->pszFilename, osFilename.c_str()))
        poDS->oOvManager.Initialize(poDS, osFilename.c_str(),
                                    poOpenInfo->GetSiblingFiles());
    else
        poDS->oOvManager.Initialize(poDS, ":::VIRTUAL:::");

    if (poDS->nBands > 0 && poDS->papoBands[0] != nullptr)
    {
        poDS->m_bExposeUnderlyingJPEGDatasetOverviews =
            poDS->papoBands[0]->VOXARasterBand::GetOverviewCount() == 0;
    }

    return poDS;
}

/* ------------------------------------------------------------------------ */
/*      R-set overviews                                                     */
/* ------------------------------------------------------------------------ */

bool NITFDataset::CheckForRSets(const char *pszNITFFilename,
                                char **papszSiblingFiles)
{
    const bool bIsR0File = EQUAL(QOXGetExtension(pszNITFFilename), "r0");

    std::vector<std::string> aosRSetFilenames;
    for (int i = 1; i <= 5; i++)
    {
        std::string osTarget;
        if (bIsR0File)
        {
            osTarget = pszNITFFilename;
            osTarget.back() = static_cast<char>('0' + i);
        }
        else
            osTarget = NITFPrintf("%s.r%d", pszNITFFilename, i);

        if (papszSiblingFiles == nullptr)
        {
            VUQStatBufL sStat;
            if (VUQStatL(osTarget.c_str(), &sStat) != 0)
                break;
        }
        else
        {
            if (QSLFindStringCaseSensitive(papszSiblingFiles,
                                           QOXGetFilename(osTarget.c_str())) <
                0)
                break;
        }
        aosRSetFilenames.push_back(osTarget);
    }
    if (aosRSetFilenames.empty())
        return false;

    QOXString osVRT;
    osVRT.Printf("<VRTDataset rasterXSize=\"%d\" rasterYSize=\"%d\">\n",
                 GetRasterXSize() / 2, GetRasterYSize() / 2);
    for (int iBand = 0; iBand < GetRasterCount(); iBand++)
    {
        VOXARasterBand *poBand = GetRasterBand(iBand + 1);
        osVRT += NITFPrintf(
            "  <VRTRasterBand dataType=\"%s\" band=\"%d\">\n",
            VOXAGetDataTypeName(poBand->GetRasterDataType()), iBand + 1);
        for (size_t i = 0; i < aosRSetFilenames.size(); i++)
        {
            char *pszEscaped =
                QOXEscapeString(aosRSetFilenames[i].c_str(), -1, QOXES_XML);
            if (i == 0)
                osVRT += NITFPrintf(
                    "    <SimpleSource><SourceFilename>%s</SourceFilename>"
                    "<SourceBand>%d</SourceBand></SimpleSource>\n",
                    pszEscaped, iBand + 1);
            else
                osVRT += NITFPrintf(
                    "    <Overview><SourceFilename>%s</SourceFilename>"
                    "<SourceBand>%d</SourceBand></Overview>\n",
                    pszEscaped, iBand + 1);
            VUQFree(pszEscaped);
        }
        osVRT += "  </VRTRasterBand>\n";
    }
    osVRT += "</VRTDataset>\n";
    osRSetVRT = osVRT.c_str();
    return true;
}

QOXErr NITFDataset::IBuildOverviews(const char *pszResampling, int nOverviews,
                                    const int *panOverviewList, int nListBands,
                                    const int *panBandList,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    if (!osRSetVRT.empty())
    {
        oOvManager.CleanOverviews();
        osRSetVRT.clear();
    }
    m_bExposeUnderlyingJPEGDatasetOverviews = false;

    if (poJ2KDataset != nullptr &&
        poJ2KDataset->GetMetadataItem("OVERVIEW_FILE", "OVERVIEWS") == nullptr)
    {
        poJ2KDataset->BuildOverviews(pszResampling, 0, nullptr, nListBands,
                                     panBandList, VOXADummyProgress, nullptr);
    }

    const QOXErr eErr = VOXAPamDataset::IBuildOverviews(
        pszResampling, nOverviews, panOverviewList, nListBands, panBandList,
        pfnProgress, pProgressData);

    VOXADataset *poSubDS = poJPEGDataset ? poJPEGDataset : poJ2KDataset;
    const char *pszOverviewFile =
        GetMetadataItem("OVERVIEW_FILE", "OVERVIEWS");
    if (eErr == QE_None && poSubDS != nullptr && pszOverviewFile != nullptr &&
        poSubDS->GetMetadataItem("OVERVIEW_FILE", "OVERVIEWS") == nullptr)
    {
        poSubDS->SetMetadataItem("OVERVIEW_FILE", pszOverviewFile,
                                 "OVERVIEWS");
    }
    return eErr;
}

QOXErr NITFDataset::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                              int nXSize, int nYSize, void *pData,
                              int nBufXSize, int nBufYSize,
                              VOXADataType eBufType, int nBandCount,
                              int *panBandMap, int64_t nPixelSpace,
                              int64_t nLineSpace, int64_t nBandSpace,
                              VOXARasterIOExtraArg *psExtraArg)
{
    VOXADataset *poSub = poJ2KDataset ? poJ2KDataset : poJPEGDataset;
    if (poSub != nullptr)
        return poSub->RasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                               nBufXSize, nBufYSize, eBufType, nBandCount,
                               panBandMap, nPixelSpace, nLineSpace,
                               nBandSpace, psExtraArg);
    return VOXADataset::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                                  nBufXSize, nBufYSize, eBufType, nBandCount,
                                  panBandMap, nPixelSpace, nLineSpace,
                                  nBandSpace, psExtraArg);
}

QOXErr NITFDataset::AdviseRead(int nXOff, int nYOff, int nXSize, int nYSize,
                               int nBufXSize, int nBufYSize, VOXADataType eDT,
                               int nBandCount, int *panBandList,
                               QSLConstList papszOptions)
{
    VOXADataset *poSub = poJ2KDataset ? poJ2KDataset : poJPEGDataset;
    if (poSub != nullptr)
        return poSub->AdviseRead(nXOff, nYOff, nXSize, nYSize, nBufXSize,
                                 nBufYSize, eDT, nBandCount, panBandList,
                                 papszOptions);
    return VOXADataset::AdviseRead(nXOff, nYOff, nXSize, nYSize, nBufXSize,
                                   nBufYSize, eDT, nBandCount, panBandList,
                                   papszOptions);
}

/* ------------------------------------------------------------------------ */
/*      Side files                                                          */
/* ------------------------------------------------------------------------ */

char **NITFDataset::GetFileList()
{
    char **papszFileList = VOXAPamDataset::GetFileList();
    if (papszFileList == nullptr)
        return nullptr;

    char **papszSiblings = oOvManager.GetSiblingFiles();
    auto AddFile = [&](const char *pszExt) -> bool
    {
        const char *pszTarget =
            QOXResetExtension(osNITFFilename.c_str(), pszExt);
        bool bFound;
        if (papszSiblings != nullptr)
            bFound = QSLFindStringCaseSensitive(
                         papszSiblings, QOXGetFilename(pszTarget)) >= 0;
        else
        {
            VUQStatBufL sStat;
            bFound = VUQStatL(pszTarget, &sStat) == 0;
        }
        if (bFound)
            papszFileList = QSLAddString(papszFileList, pszTarget);
        return bFound;
    };
    auto AddPair = [&](const char *pszUpper, const char *pszLower)
    {
        if (!AddFile(pszUpper))
            AddFile(pszLower);
    };
    AddPair("IMD", "imd");
    AddPair("RPB", "rpb");
    if (!m_osRPCTXTFilename.empty())
        papszFileList =
            QSLAddString(papszFileList, m_osRPCTXTFilename.c_str());
    AddPair("ATT", "att");
    AddPair("EPH", "eph");
    AddPair("GEO", "geo");
    AddPair("XML", "xml");
    return papszFileList;
}

/* ------------------------------------------------------------------------ */
/*      JPEG streams of C3 and M3 images                                    */
/* ------------------------------------------------------------------------ */

int NITFDataset::ScanJPEGQLevel(NITFFileHandle *psFileIn,
                                uint64_t *pnDataStart, bool *pbError)
{
    if (VUQFSeekL(psFileIn->fp, *pnDataStart, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Seek error to jpeg data stream.");
        *pbError = true;
        return 0;
    }
    unsigned char abyHeader[100];
    if (VUQFReadL(abyHeader, 1, sizeof(abyHeader), psFileIn->fp) <
        sizeof(abyHeader))
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Read error to jpeg data stream.");
        *pbError = true;
        return 0;
    }

    int nOffset = 0;
    while (nOffset < 77 && !(abyHeader[nOffset + 0] == 0xff &&
                             abyHeader[nOffset + 1] == 0xd8 &&
                             abyHeader[nOffset + 2] == 0xff))
        nOffset++;
    if (nOffset >= 77)
    {
        *pbError = true;
        return 0;
    }

    *pbError = false;
    *pnDataStart += nOffset;
    if (nOffset > 0)
        QOXDebug("NITF",
                 "JPEG data stream at offset %d from start of data segment, "
                 "NSIF?",
                 nOffset);

    if (memcmp(abyHeader + nOffset + 6, "NITF\0", 5) != 0)
        return 0;
    return abyHeader[22 + nOffset];
}

int NITFDataset::ScanJPEGBlocks()
{
    const NITFSegmentEntry *psSeg = psFile->pasSegmentInfo + psImage->iSegment;
    uint64_t nJPEGStart = psSeg->nSegmentStart;
    bool bError = false;
    nQLevel = ScanJPEGQLevel(psFile, &nJPEGStart, &bError);
    if (bError)
        return QE_Failure;

    const int nBlockCount =
        psImage->nBlocksPerRow * psImage->nBlocksPerColumn;
    panJPEGBlockOffset = static_cast<uint64_t *>(
        VUQ_CALLOC_VERBOSE(sizeof(uint64_t), nBlockCount));
    if (panJPEGBlockOffset == nullptr)
        return QE_Failure;
    for (int i = 1; i < nBlockCount; i++)
        panJPEGBlockOffset[i] = UINT64_MAX;
    panJPEGBlockOffset[0] = nJPEGStart;
    if (nBlockCount == 1)
        return QE_None;

    const int64_t nSegSize =
        static_cast<int64_t>(psSeg->nSegmentSize) -
        static_cast<int64_t>(nJPEGStart - psSeg->nSegmentStart);
    if (nSegSize < 0)
        return QE_Failure;

    int iNextBlock = 1;
    int64_t iSegOffset = 2;
    int nSkipCount = 0;
    unsigned char abyBlock[512];
    while (iSegOffset < nSegSize - 1)
    {
        const size_t nReadSize = static_cast<size_t>(
            std::min<int64_t>(sizeof(abyBlock), nSegSize - iSegOffset));
        if (VUQFSeekL(psFile->fp, nJPEGStart + iSegOffset, SEEK_SET) != 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Seek error to jpeg data stream.");
            return QE_Failure;
        }
        if (VUQFReadL(abyBlock, 1, nReadSize, psFile->fp) < nReadSize)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Read error to jpeg data stream.");
            return QE_Failure;
        }
        for (size_t i = 0; i + 1 < nReadSize; i++)
        {
            if (nSkipCount == 0)
            {
                if (abyBlock[i] == 0xff)
                {
                    if (abyBlock[i + 1] == 0xd8)
                    {
                        panJPEGBlockOffset[iNextBlock++] =
                            nJPEGStart + iSegOffset + i;
                        if (iNextBlock == nBlockCount)
                            return QE_None;
                    }
                    else if (abyBlock[i + 1] >= 0xe0 &&
                             abyBlock[i + 1] <= 0xef)
                    {
                        nSkipCount = -2;
                    }
                }
            }
            else if (nSkipCount == -2)
                nSkipCount = -1;
            else if (nSkipCount == -1)
                nSkipCount = abyBlock[i] * 256 + abyBlock[i + 1];
            else
                nSkipCount--;
        }
        iSegOffset += nReadSize - 1;
    }
    return QE_None;
}

QOXErr NITFDataset::DecodeJPEGBlock(int iBlockX, int iBlockY)
{
    if (psImage == nullptr)
        return QE_Failure;

    if (panJPEGBlockOffset == nullptr)
    {
        if (EQUAL(psImage->szIC, "M3"))
        {
            const int nBlockCount =
                psImage->nBlocksPerRow * psImage->nBlocksPerColumn;
            panJPEGBlockOffset = static_cast<uint64_t *>(
                VUQ_CALLOC_VERBOSE(sizeof(uint64_t), nBlockCount));
            if (panJPEGBlockOffset == nullptr)
                return QE_Failure;
            for (int i = 0; i < nBlockCount; i++)
            {
                panJPEGBlockOffset[i] = psImage->panBlockStart[i];
                if (panJPEGBlockOffset[i] != UINT64_MAX &&
                    panJPEGBlockOffset[i] != NITF_ABSENT_BLOCK)
                {
                    uint64_t nOffset = panJPEGBlockOffset[i];
                    bool bError = false;
                    nQLevel = ScanJPEGQLevel(psFile, &nOffset, &bError);
                    if (bError || nOffset != panJPEGBlockOffset[i])
                    {
                        QOXError(QE_Failure, QOXE_Generic,
                                 "JPEG block doesn't start at expected "
                                 "offset");
                        VUQFree(panJPEGBlockOffset);
                        panJPEGBlockOffset = nullptr;
                        return QE_Failure;
                    }
                }
            }
        }
        else if (ScanJPEGBlocks() != QE_None)
        {
            VUQFree(panJPEGBlockOffset);
            panJPEGBlockOffset = nullptr;
            return QE_Failure;
        }
    }

    const size_t nBlockBytes = static_cast<size_t>(psImage->nBands) *
                               psImage->nBlockWidth * psImage->nBlockHeight *
                               2;
    if (pabyJPEGBlock == nullptr)
    {
        pabyJPEGBlock = static_cast<unsigned char *>(
            VUQ_CALLOC_VERBOSE(1, nBlockBytes));
        if (pabyJPEGBlock == nullptr)
            return QE_Failure;
    }

    const int iBlock = iBlockX + iBlockY * psImage->nBlocksPerRow;
    if (panJPEGBlockOffset[iBlock] == UINT64_MAX ||
        panJPEGBlockOffset[iBlock] == NITF_ABSENT_BLOCK)
    {
        memset(pabyJPEGBlock, 0, nBlockBytes);
        return QE_None;
    }

    const NITFText osFilename(NITFPrintf(
        "JPEG_SUBFILE:Q%d,%lld,%d,%s", nQLevel,
        static_cast<long long>(panJPEGBlockOffset[iBlock]), 0,
        osNITFFilename.c_str()));
    VOXADataset *poDS =
        VOXADataset::FromHandle(VOXAOpen(osFilename.c_str(), VA_ReadOnly));
    if (poDS == nullptr)
        return QE_Failure;

    QOXErr eErr = QE_None;
    if (poDS->GetRasterXSize() != psImage->nBlockWidth ||
        poDS->GetRasterYSize() != psImage->nBlockHeight)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "JPEG block %d not same size as NITF blocksize.", iBlock);
        eErr = QE_Failure;
    }
    else if (poDS->GetRasterCount() < psImage->nBands)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "JPEG block %d has not enough bands.", iBlock);
        eErr = QE_Failure;
    }
    else if (nBands < 1 || poDS->GetRasterBand(1)->GetRasterDataType() !=
                               GetRasterBand(1)->GetRasterDataType())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "JPEG block %d data type (%s) not consistent with band "
                 "data type (%s).",
                 iBlock,
                 VOXAGetDataTypeName(
                     poDS->GetRasterBand(1)->GetRasterDataType()),
                 VOXAGetDataTypeName(
                     nBands > 0 ? GetRasterBand(1)->GetRasterDataType()
                                : VDT_Unknown));
        eErr = QE_Failure;
    }
    else
    {
        /* JPEG segments carry one or three bands. */
        const int nReadBands = std::min(psImage->nBands, 3);
        int anBands[3] = {1, 2, 3};
        eErr = poDS->RasterIO(VF_Read, 0, 0, psImage->nBlockWidth,
                              psImage->nBlockHeight, pabyJPEGBlock,
                              psImage->nBlockWidth, psImage->nBlockHeight,
                              GetRasterBand(1)->GetRasterDataType(),
                              nReadBands, anBands, 0, 0, 0, nullptr);
    }
    VOXAClose(poDS);
    return eErr;
}

/* ------------------------------------------------------------------------ */
/*      Driver                                                              */
/* ------------------------------------------------------------------------ */

namespace
{

class NITFDriver final : public VOXADriver
{
    bool m_bCreationOptionListBuilt = false;
    void InitCreationOptionList();

  public:
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
};

char **NITFDriver::GetMetadata(const char *pszDomain)
{
    InitCreationOptionList();
    return VOXADriver::GetMetadata(pszDomain);
}

const char *NITFDriver::GetMetadataItem(const char *pszName,
                                        const char *pszDomain)
{
    if (pszName != nullptr && EQUAL(pszName, VOXA_DMD_CREATIONOPTIONLIST))
        InitCreationOptionList();
    return VOXADriver::GetMetadataItem(pszName, pszDomain);
}

void NITFDriver::InitCreationOptionList()
{
    if (m_bCreationOptionListBuilt)
        return;
    m_bCreationOptionListBuilt = true;

    const bool bHasJP2ECW = VOXAGetDriverByName("JP2ECW") != nullptr;
    const bool bHasJP2KAK = VOXAGetDriverByName("JP2KAK") != nullptr;
    const bool bHasJP2OPENJPEG =
        VOXAGetDriverByName("JP2OPENJPEG") != nullptr;
    const bool bHasJPEG2000Drivers =
        bHasJP2ECW || bHasJP2KAK || bHasJP2OPENJPEG;

    QOXString osList =
        "<CreationOptionList>"
        "   <Option name='IC' type='string-select' default='NC' "
        "description='Compression mode. NC=no compression. C3/M3=JPEG "
        "compression. ";
    if (bHasJPEG2000Drivers)
        osList +=
            "C8=JP2 compression through the JPEG2000 write capable drivers";
    osList += "'>"
              "       <Value>NC</Value>"
              "       <Value>C3</Value>"
              "       <Value>M3</Value>";
    if (bHasJPEG2000Drivers)
        osList += "       <Value>C8</Value>";
    osList +=
        "   </Option>"
        "   <Option name='QUALITY' type='int' description='JPEG quality "
        "10-100' default='75'/>"
        "   <Option name='PROGRESSIVE' type='boolean' description='JPEG "
        "progressive mode'/>"
        "   <Option name='RESTART_INTERVAL' type='int' description='Restart "
        "interval (in MCUs). -1 for auto, 0 for none, > 0 for user "
        "specified' default='-1'/>"
        "   <Option name='NUMI' type='int' default='1' description='Number "
        "of images to create (1-999). Only works with IC=NC if "
        "WRITE_ONLY_FIRST_IMAGE=NO'/>"
        "   <Option name='WRITE_ONLY_FIRST_IMAGE' type='boolean' "
        "default='NO' description='To be used with NUMI. If YES, only write "
        "first image. Subsequent one must be written with "
        "APPEND_SUBDATASET=YES'/>";
    if (bHasJPEG2000Drivers)
    {
        osList += "   <Option name='TARGET' type='float' description='For JP2 "
                  "only. Compression Percentage'/>"
                  "   <Option name='PROFILE' type='string-select' "
                  "description='For JP2 only.'>";
        if (bHasJP2ECW)
            osList += "       <Value>BASELINE_0</Value>";
        if (bHasJP2ECW || bHasJP2OPENJPEG)
            osList += "       <Value>BASELINE_1</Value>"
                      "       <Value>BASELINE_2</Value>"
                      "       <Value>NPJE</Value>"
                      "       <Value>NPJE_VISUALLY_LOSSLESS</Value>"
                      "       <Value>NPJE_NUMERICALLY_LOSSLESS</Value>";
        if (bHasJP2ECW)
            osList += "       <Value>EPJE</Value>";
        osList += "   </Option>"
                  "   <Option name='JPEG2000_DRIVER' type='string-select' "
                  "description='Short name of the JPEG2000 driver'>";
        if (bHasJP2OPENJPEG)
            osList += "       <Value>JP2OPENJPEG</Value>";
        if (bHasJP2ECW)
            osList += "       <Value>JP2ECW</Value>";
        if (bHasJP2KAK)
            osList += "       <Value>JP2KAK</Value>";
        osList += "   </Option>"
                  "   <Option name='J2KLRA' type='boolean' "
                  "description='Write J2KLRA TRE'/>";
    }
    osList +=
        "   <Option name='ICORDS' type='string-select' description='To "
        "ensure that space will be reserved for geographic corner "
        "coordinates in DMS (G), in decimal degrees (D), UTM North (N) or "
        "UTM South (S)'>"
        "       <Value>G</Value>"
        "       <Value>D</Value>"
        "       <Value>N</Value>"
        "       <Value>S</Value>"
        "   </Option>"
        "   <Option name='IGEOLO' type='string' description='Image corner "
        "coordinates. Normally automatically set. If specified, ICORDS must "
        "also be specified'/>"
        "   <Option name='FHDR' type='string-select' description='File "
        "version' default='NITF02.10'>"
        "       <Value>NITF02.10</Value>"
        "       <Value>NSIF01.00</Value>"
        "   </Option>"
        "   <Option name='IREP' type='string' description='Set to RGB/LUT to "
        "reserve space for a color table for each output band. (Only needed "
        "for Create() method, not CreateCopy())'/>"
        "   <Option name='IREPBAND' type='string' description='Comma "
        "separated list of band IREPBANDs in band order'/>"
        "   <Option name='ISUBCAT' type='string' description='Comma "
        "separated list of band ISUBCATs in band order'/>"
        "   <Option name='LUT_SIZE' type='integer' description='Set to "
        "control the size of pseudocolor tables for RGB/LUT bands' "
        "default='256'/>"
        "   <Option name='BLOCKXSIZE' type='int' description='Set the block "
        "width'/>"
        "   <Option name='BLOCKYSIZE' type='int' description='Set the block "
        "height'/>"
        "   <Option name='BLOCKSIZE' type='int' description='Set the block "
        "with and height. Overridden by BLOCKXSIZE and BLOCKYSIZE'/>"
        "   <Option name='TEXT' type='string' description='TEXT options as "
        "text-option-name=text-option-content'/>"
        "   <Option name='CGM' type='string' description='CGM options in "
        "cgm-option-name=cgm-option-content'/>";

    static const struct
    {
        const char *pszName;
        const char *pszDesc;
        int nMaxSize;
    } asFields[] = {
        {"CLEVEL", "Complexity level", 2},
        {"OSTAID", "Originating Station ID", 10},
        {"FDT", "File Date and Time", 14},
        {"FTITLE", "File Title", 80},
        {"FSCLAS", "File Security Classification", 1},
        {"FSCLSY", "File Classification Security System", 2},
        {"FSCODE", "File Codewords", 11},
        {"FSCTLH", "File Control and Handling", 2},
        {"FSREL", "File Releasing Instructions", 20},
        {"FSDCTP", "File Declassification Type", 2},
        {"FSDCDT", "File Declassification Date", 8},
        {"FSDCXM", "File Declassification Exemption", 4},
        {"FSDG", "File Downgrade", 1},
        {"FSDGDT", "File Downgrade Date", 8},
        {"FSCLTX", "File Classification Text", 43},
        {"FSCATP", "File Classification Authority Type", 1},
        {"FSCAUT", "File Classification Authority", 40},
        {"FSCRSN", "File Classification Reason", 1},
        {"FSSRDT", "File Security Source Date", 8},
        {"FSCTLN", "File Security Control Number", 15},
        {"FSCOP", "File Copy Number", 5},
        {"FSCPYS", "File Number of Copies", 5},
        {"ONAME", "Originator Name", 24},
        {"OPHONE", "Originator Phone Number", 18},
        {"IID1", "Image Identifier 1", 10},
        {"IDATIM", "Image Date and Time", 14},
        {"TGTID", "Target Identifier", 17},
        {"IID2", "Image Identifier 2", 80},
        {"ISCLAS", "Image Security Classification", 1},
        {"ISCLSY", "Image Classification Security System", 2},
        {"ISCODE", "Image Codewords", 11},
        {"ISCTLH", "Image Control and Handling", 2},
        {"ISREL", "Image Releasing Instructions", 20},
        {"ISDCTP", "Image Declassification Type", 2},
        {"ISDCDT", "Image Declassification Date", 8},
        {"ISDCXM", "Image Declassification Exemption", 4},
        {"ISDG", "Image Downgrade", 1},
        {"ISDGDT", "Image Downgrade Date", 8},
        {"ISCLTX", "Image Classification Text", 43},
        {"ISCATP", "Image Classification Authority Type", 1},
        {"ISCAUT", "Image Classification Authority", 40},
        {"ISCRSN", "Image Classification Reason", 1},
        {"ISSRDT", "Image Security Source Date", 8},
        {"ISCTLN", "Image Security Control Number", 15},
        {"ISORCE", "Image Source", 42},
        {"ICAT", "Image Category", 8},
        {"ABPP", "Actual Bits-Per-Pixel Per Band", 2},
        {"PJUST", "Pixel Justification", 1},
        {"ICOM", "Image Comments (up to 9x80 characters)", 720},
        {"IDLVL", "Image Display Level", 3},
        {"IALVL", "Image Attachment Level", 3},
        {"ILOCROW", "Image Location Row", 5},
        {"ILOCCOL", "Image Location Column", 5},
    };
    for (const auto &s : asFields)
        osList += NITFPrintf(
            "   <Option name='%s' type='string' description='%s' "
            "maxsize='%d'/>",
            s.pszName, s.pszDesc, s.nMaxSize);

    osList += "   <Option name='TRE' type='string' description='Under the "
              "format TRE=tre-name,tre-contents'/>"
              "   <Option name='FILE_TRE' type='string' description='Under "
              "the format FILE_TRE=tre-name,tre-contents'/>"
              "   <Option name='BLOCKA_BLOCK_COUNT' type='int'/>"
              "   <Option name='DES' type='string' description='Under the "
              "format DES=des-name=des-contents'/>"
              "   <Option name='NUMDES' type='int' default='0' "
              "description='Number of DES segments. Only to be used on first "
              "image segment'/>";

    static const struct
    {
        const char *pszName;
        int nWidth;
    } asBlockA[] = {{"BLOCK_INSTANCE", 2}, {"N_GRAY", 5},
                    {"L_LINES", 5},        {"LAYOVER_ANGLE", 3},
                    {"SHADOW_ANGLE", 3},   {"BLANKS", 16},
                    {"FRLC_LOC", 21},      {"LRLC_LOC", 21},
                    {"LRFC_LOC", 21},      {"FRFC_LOC", 21}};
    for (const auto &s : asBlockA)
        osList += NITFPrintf(
            "   <Option name='BLOCKA_%s_*' type='string' maxsize='%d'/>",
            s.pszName, s.nWidth);

    osList += "   <Option name='SDE_TRE' type='boolean' description='Write "
              "GEOLOB and GEOPSB TREs (only geographic SRS for now)' "
              "default='NO'/>"
              "   <Option name='RPC00B' type='boolean' description='Write "
              "RPC00B TRE (either from source TRE, or from RPC metadata)' "
              "default='YES'/>"
              "   <Option name='RPCTXT' type='boolean' description='Write out "
              "_RPC.TXT file' default='NO'/>"
              "   <Option name='USE_SRC_NITF_METADATA' type='boolean' "
              "description='Whether to use NITF source metadata in "
              "NITF-to-NITF conversions' default='YES'/>";
    osList += "</CreationOptionList>";

    SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST, osList.c_str());
}

} // namespace

void QOX_STDCALL VOXARegister_NITF()
{
    if (VOXAGetDriverByName("NITF") != nullptr)
        return;

    VOXADriver *poDriver = new NITFDriver();
    poDriver->SetDescription("NITF");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "National Imagery Transmission Format");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/nitf.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "ntf");
    poDriver->SetMetadataItem("DMD_SUBDATASETS", "YES");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES",
                              "Byte UInt16 Int16 UInt32 Int32 Float32");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->IdentifyFunc = NITFDataset::Identify;
    poDriver->OpenFunc = NITFDataset::Open;
    poDriver->CreateFunc = NITFDataset::Create;
    poDriver->CreateCopyFunc = NITFDataset::CreateCopy;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
