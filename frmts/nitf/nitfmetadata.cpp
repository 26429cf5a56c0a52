/*
 * nitfmetadata.cpp: the metadata domains of a NITF dataset: header fields
 * and decoded TREs in the default domain at open, and the domains built on
 * first request (raw headers, TREs, DES, text and graphic segments).
 */
#include "nitfdataset.h"

#include "qox_base64.h"
#include "qox_conv.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <cstring>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      Default domain at open                                              */
/* ------------------------------------------------------------------------ */

void NITFDataset::InitializeDefaultMetadata()
{
    char **papszMD = QSLDuplicate(psFile->papszMetadata);
    if (psImage != nullptr)
    {
        papszMD = QSLMerge(papszMD, psImage->papszMetadata);
        if (psImage->pszComments != nullptr && psImage->pszComments[0] != '\0')
            papszMD = QSLSetNameValue(papszMD, "NITF_IMAGE_COMMENTS",
                                      psImage->pszComments);
        papszMD = QSLSetNameValue(papszMD, "NITF_IC", psImage->szIC);
        const char szIMODE[2] = {psImage->chIMODE, '\0'};
        papszMD = QSLSetNameValue(papszMD, "NITF_IMODE", szIMODE);

        if (psImage->nIDLVL != 0)
        {
            const NITFSegmentEntry *psSeg =
                psFile->pasSegmentInfo + psImage->iSegment;
            auto Set = [&papszMD](const char *pszKey, int nVal)
            {
                papszMD = QSLSetNameValue(papszMD, pszKey,
                                          NITFPrintf("%d", nVal));
            };
            Set("NITF_IDLVL", psImage->nIDLVL);
            Set("NITF_IALVL", psImage->nIALVL);
            Set("NITF_ILOC_ROW", psImage->nILOCRow);
            Set("NITF_ILOC_COLUMN", psImage->nILOCColumn);
            Set("NITF_CCS_ROW", psSeg->nCCS_R);
            Set("NITF_CCS_COLUMN", psSeg->nCCS_C);
            papszMD = QSLSetNameValue(papszMD, "NITF_IMAG", psImage->szIMAG);
        }
    }

    papszMD = NITFReadTREMetadata(papszMD, psFile, psImage, nullptr);

    if (psImage != nullptr)
    {
        char **papszBLOCKA = NITFReadBLOCKA(psImage);
        papszMD = QSLMerge(papszMD, papszBLOCKA);
        QSLDestroy(papszBLOCKA);
    }

    VOXAPamDataset::SetMetadata(papszMD);
    QSLDestroy(papszMD);

    if (psImage != nullptr)
    {
        const char *pszCompression = nullptr;
        switch (psImage->szIC[1])
        {
            case '1':
                pszCompression = "BILEVEL";
                break;
            case '2':
                pszCompression = "ARIDPCM";
                break;
            case '3':
                pszCompression = "JPEG";
                break;
            case '4':
                pszCompression = "VECTOR QUANTIZATION";
                break;
            case '5':
                pszCompression = "LOSSLESS JPEG";
                break;
            case '8':
                pszCompression = "JPEG2000";
                break;
            default:
                break;
        }
        if (pszCompression != nullptr)
            VOXAPamDataset::SetMetadataItem("COMPRESSION", pszCompression,
                                            "IMAGE_STRUCTURE");
    }
}

void NITFDataset::SetICHIPMetadata()
{
    if (psImage == nullptr)
        return;
    NITFICHIPBRecord sChip;
    memset(&sChip, 0, sizeof(sChip));
    if (!NITFReadICHIPB(psImage, &sChip) || sChip.XFRM_FLAG != 0)
        return;

    auto SetD = [this](const char *pszKey, double dfVal)
    {
        VOXAPamDataset::SetMetadataItem(pszKey,
                                        NITFPrintf("%.16g", dfVal));
    };
    auto SetI = [this](const char *pszKey, int nVal)
    {
        VOXAPamDataset::SetMetadataItem(pszKey,
                                        NITFPrintf("%d", nVal));
    };
    SetD("ICHIP_SCALE_FACTOR", sChip.SCALE_FACTOR);
    SetI("ICHIP_ANAMORPH_CORR", sChip.ANAMRPH_CORR);
    SetI("ICHIP_SCANBLK_NUM", sChip.SCANBLK_NUM);
    SetD("ICHIP_OP_ROW_11", sChip.OP_ROW_11);
    SetD("ICHIP_OP_COL_11", sChip.OP_COL_11);
    SetD("ICHIP_OP_ROW_12", sChip.OP_ROW_12);
    SetD("ICHIP_OP_COL_12", sChip.OP_COL_12);
    SetD("ICHIP_OP_ROW_21", sChip.OP_ROW_21);
    SetD("ICHIP_OP_COL_21", sChip.OP_COL_21);
    SetD("ICHIP_OP_ROW_22", sChip.OP_ROW_22);
    SetD("ICHIP_OP_COL_22", sChip.OP_COL_22);
    SetD("ICHIP_FI_ROW_11", sChip.FI_ROW_11);
    SetD("ICHIP_FI_COL_11", sChip.FI_COL_11);
    SetD("ICHIP_FI_ROW_12", sChip.FI_ROW_12);
    SetD("ICHIP_FI_COL_12", sChip.FI_COL_12);
    SetD("ICHIP_FI_ROW_21", sChip.FI_ROW_21);
    SetD("ICHIP_FI_COL_21", sChip.FI_COL_21);
    SetD("ICHIP_FI_ROW_22", sChip.FI_ROW_22);
    SetD("ICHIP_FI_COL_22", sChip.FI_COL_22);
    SetI("ICHIP_FI_ROW", sChip.FI_ROW);
    SetI("ICHIP_FI_COL", sChip.FI_COL);
}

/* ------------------------------------------------------------------------ */
/*      Lazy domains                                                        */
/* ------------------------------------------------------------------------ */

void NITFDataset::InitializeNITFMetadata()
{
    static const char *const pszDomainName = "NITF_METADATA";
    if (oSpecialMD.GetMetadata(pszDomainName) != nullptr)
        return;

    if (psFile == nullptr || psFile->pachHeader == nullptr ||
        psFile->nHeaderLength <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Zero length NITF file header!");
        return;
    }
    const char *pachHeader = psFile->pachHeader;
    int nHeaderLenOffset = 0;
    if (psFile->nHeaderLength >= 9 &&
        (strncmp(pachHeader, "NITF02.10", 9) == 0 ||
         strncmp(pachHeader, "NSIF01.00", 9) == 0))
        nHeaderLenOffset = 354;
    else if (psFile->nHeaderLength >= 9 &&
             (strncmp(pachHeader, "NITF01.10", 9) == 0 ||
              strncmp(pachHeader, "NITF02.00", 9) == 0))
        nHeaderLenOffset =
            (psFile->nHeaderLength >= 286 &&
             strncmp(pachHeader + 280, "999998", 6) == 0)
                ? 394
                : 354;
    int nHeaderLen = 0;
    char szHeaderLen[7] = {0};
    if (nHeaderLenOffset > 0 && psFile->nHeaderLength >= nHeaderLenOffset + 6)
    {
        memcpy(szHeaderLen, pachHeader + nHeaderLenOffset, 6);
        nHeaderLen = atoi(szHeaderLen);
    }
    if (nHeaderLen <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Zero length NITF file header!");
        return;
    }
    /* Never encode past what was read. */
    nHeaderLen = std::min(nHeaderLen, psFile->nHeaderLength);

    char *pszEncoded = QOXBase64Encode(
        nHeaderLen, reinterpret_cast<const unsigned char *>(pachHeader));
    if (pszEncoded == nullptr || pszEncoded[0] == '\0')
    {
        VUQFree(pszEncoded);
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to encode NITF file header!");
        return;
    }
    oSpecialMD.SetMetadataItem(
        "NITFFileHeader",
        (std::string(szHeaderLen) + " " + pszEncoded).c_str(), pszDomainName);
    VUQFree(pszEncoded);

    if (psImage != nullptr &&
        EQUAL(psFile->pasSegmentInfo[psImage->iSegment].szSegmentType, "IM"))
    {
        const int nImageSubheaderLen = static_cast<int>(
            psFile->pasSegmentInfo[psImage->iSegment].nSegmentHeaderSize);
        if (nImageSubheaderLen < 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Invalid length NITF image subheader!");
            return;
        }
        if (nImageSubheaderLen > 0 && psImage->pachHeader != nullptr)
        {
            char *pszSub = QOXBase64Encode(
                nImageSubheaderLen,
                reinterpret_cast<const unsigned char *>(psImage->pachHeader));
            if (pszSub == nullptr || pszSub[0] == '\0')
            {
                VUQFree(pszSub);
                QOXError(QE_Failure, QOXE_Generic,
                         "Failed to encode image subheader!");
                return;
            }
            oSpecialMD.SetMetadataItem(
                "NITFImageSubheader",
                NITFPrintf("%d %s", nImageSubheaderLen, pszSub),
                pszDomainName);
            VUQFree(pszSub);
        }
    }
}

void NITFDataset::InitializeTREMetadata()
{
    if (oSpecialMD.GetMetadata("TRE") != nullptr ||
        oSpecialMD.GetMetadata("xml:TRE") != nullptr || psFile == nullptr)
        return;

    QOXXMLNode *psTresNode = QOXCreateXMLNode(nullptr, QXT_Element, "tres");

    auto AddItem = [this](const char *pszTag, const char *pachData,
                          int nSize) -> bool
    {
        char *pszEscaped =
            QOXEscapeString(pachData, nSize, QOXES_BACKSLASH);
        if (pszEscaped == nullptr)
            return false;
        std::string osName = pszTag;
        int nCount = 1;
        while (oSpecialMD.GetMetadataItem(osName.c_str(), "TRE") != nullptr)
        {
            nCount++;
            osName = NITFPrintf("%s_%d", pszTag, nCount).c_str();
        }
        oSpecialMD.SetMetadataItem(osName.c_str(), pszEscaped, "TRE");
        VUQFree(pszEscaped);
        return true;
    };

    for (int nTRESrc = 0; nTRESrc < 2; nTRESrc++)
    {
        int nTREBytes = 0;
        const char *pszTREData = nullptr;
        const char *pszLocation;
        if (nTRESrc == 0)
        {
            nTREBytes = psFile->nTREBytes;
            pszTREData = psFile->pachTRE;
            pszLocation = "file";
        }
        else
        {
            if (psImage == nullptr)
                continue;
            nTREBytes = psImage->nTREBytes;
            pszTREData = psImage->pachTRE;
            pszLocation = "image";
        }

        while (pszTREData != nullptr && nTREBytes > 10)
        {
            const int nThisTRESize =
                atoi(std::string(pszTREData + 6, 5).c_str());
            if (nThisTRESize < 0)
            {
                QOXError(QE_Failure, QOXE_Generic, "Invalid size (%d) for TRE %s",
                         nThisTRESize, std::string(pszTREData, 6).c_str());
                QOXDestroyXMLNode(psTresNode);
                return;
            }
            if (nThisTRESize > nTREBytes - 11)
            {
                QOXError(QE_Failure, QOXE_Generic, "Not enough bytes in TRE");
                QOXDestroyXMLNode(psTresNode);
                return;
            }

            char szTag[7];
            memcpy(szTag, pszTREData, 6);
            szTag[6] = '\0';
            NITFTrimTrailingBlanks(szTag);

            QOXXMLNode *psTreNode =
                NITFTREToXML(psFile, szTag, pszTREData + 11, nThisTRESize);
            if (psTreNode != nullptr)
            {
                QOXCreateXMLNode(
                    QOXCreateXMLNode(psTreNode, QXT_Attribute, "location"),
                    QXT_Text, pszLocation);
                QOXAddXMLChild(psTresNode, psTreNode);
            }

            if (!AddItem(szTag, pszTREData + 11, nThisTRESize))
            {
                QOXDestroyXMLNode(psTresNode);
                return;
            }

            nTREBytes -= (nThisTRESize + 11);
            pszTREData += (nThisTRESize + 11);
        }
    }

    for (int iSegment = 0; iSegment < psFile->nSegmentCount; iSegment++)
    {
        if (!EQUAL(psFile->pasSegmentInfo[iSegment].szSegmentType, "DE"))
            continue;
        NITFDESRecord *psDES = NITFDESAccess(psFile, iSegment);
        if (psDES == nullptr)
            continue;

        const char *pszDESID =
            QSLFetchNameValue(psDES->papszMetadata, "DESID");
        const std::string osLocation =
            pszDESID ? std::string("des ") + pszDESID : std::string("des");

        int nOffset = 0;
        char szTREName[7];
        char *pabyTREData = nullptr;
        int nThisTRESize = 0;
        bool bFailed = false;
        while (NITFDESGetTRE(psDES, nOffset, szTREName, &pabyTREData,
                             &nThisTRESize))
        {
            NITFTrimTrailingBlanks(szTREName);
            QOXXMLNode *psTreNode =
                NITFTREToXML(psFile, szTREName, pabyTREData, nThisTRESize);
            if (psTreNode != nullptr)
            {
                QOXCreateXMLNode(
                    QOXCreateXMLNode(psTreNode, QXT_Attribute, "location"),
                    QXT_Text, osLocation.c_str());
                QOXAddXMLChild(psTresNode, psTreNode);
            }
            const bool bOK = AddItem(szTREName, pabyTREData, nThisTRESize);
            NITFDESFreeTREData(pabyTREData);
            pabyTREData = nullptr;
            if (!bOK)
            {
                bFailed = true;
                break;
            }
            nOffset += 11 + nThisTRESize;
        }
        NITFDESDeaccess(psDES);
        if (bFailed)
        {
            QOXDestroyXMLNode(psTresNode);
            return;
        }
    }

    if (psTresNode->psFirstChild != nullptr)
    {
        char *pszXML = QOXSerializeXMLTree(psTresNode);
        char *apszMD[2] = {pszXML, nullptr};
        oSpecialMD.SetMetadata(apszMD, "xml:TRE");
        VUQFree(pszXML);
    }
    QOXDestroyXMLNode(psTresNode);
}

void NITFDataset::InitializeNITFDESs()
{
    if (oSpecialMD.GetMetadata("xml:DES") != nullptr || psFile == nullptr)
        return;

    QOXXMLNode *psDesListNode =
        QOXCreateXMLNode(nullptr, QXT_Element, "des_list");
    for (int iSegment = 0; iSegment < psFile->nSegmentCount; iSegment++)
    {
        if (!EQUAL(psFile->pasSegmentInfo[iSegment].szSegmentType, "DE"))
            continue;
        QOXXMLNode *psDesNode = NITFDESGetXml(psFile, iSegment);
        if (psDesNode != nullptr)
            QOXAddXMLChild(psDesListNode, psDesNode);
    }
    if (psDesListNode->psFirstChild != nullptr)
    {
        char *pszXML = QOXSerializeXMLTree(psDesListNode);
        char *apszMD[2] = {pszXML, nullptr};
        oSpecialMD.SetMetadata(apszMD, "xml:DES");
        VUQFree(pszXML);
    }
    QOXDestroyXMLNode(psDesListNode);
}

void NITFDataset::InitializeTextMetadata()
{
    if (oSpecialMD.GetMetadata("TEXT") != nullptr || psFile == nullptr)
        return;

    int iText = 0;
    for (int iSegment = 0; iSegment < psFile->nSegmentCount; iSegment++)
    {
        const NITFSegmentEntry *psSeg = psFile->pasSegmentInfo + iSegment;
        if (!EQUAL(psSeg->szSegmentType, "TX"))
            continue;

        std::vector<char> achHeader(psSeg->nSegmentHeaderSize + 1, '\0');
        if (VUQFSeekL(psFile->fp, psSeg->nSegmentHeaderStart, SEEK_SET) != 0 ||
            VUQFReadL(achHeader.data(), 1, psSeg->nSegmentHeaderSize,
                      psFile->fp) != psSeg->nSegmentHeaderSize)
        {
            QOXError(QE_Warning, QOXE_FileAccess,
                     "Failed to read %d bytes of text header data at %llu.",
                     static_cast<int>(psSeg->nSegmentHeaderSize),
                     static_cast<unsigned long long>(
                         psSeg->nSegmentHeaderStart));
            return;
        }
        oSpecialMD.SetMetadataItem(NITFPrintf("HEADER_%d", iText),
                                   achHeader.data(), "TEXT");

        /* Text segments are small; refuse absurd declared sizes. */
        if (psSeg->nSegmentSize > 100 * 1024 * 1024)
        {
            QOXError(QE_Warning, QOXE_FileAccess,
                     "Failed to read %llu bytes of text data at %llu.",
                     static_cast<unsigned long long>(psSeg->nSegmentSize),
                     static_cast<unsigned long long>(psSeg->nSegmentStart));
            return;
        }
        std::string osData;
        bool bOK = true;
        try
        {
            osData.resize(static_cast<size_t>(psSeg->nSegmentSize));
        }
        catch (const std::exception &)
        {
            bOK = false;
        }
        if (!bOK || VUQFSeekL(psFile->fp, psSeg->nSegmentStart, SEEK_SET) != 0 ||
            VUQFReadL(&osData[0], 1, osData.size(), psFile->fp) != osData.size())
        {
            QOXError(QE_Warning, QOXE_FileAccess,
                     "Failed to read %llu bytes of text data at %llu.",
                     static_cast<unsigned long long>(psSeg->nSegmentSize),
                     static_cast<unsigned long long>(psSeg->nSegmentStart));
            return;
        }
        oSpecialMD.SetMetadataItem(NITFPrintf("DATA_%d", iText),
                                   osData.c_str(), "TEXT");
        iText++;
    }
}

void NITFDataset::InitializeCGMMetadata()
{
    if (oSpecialMD.GetMetadataItem("SEGMENT_COUNT", "CGM") != nullptr ||
        psFile == nullptr)
        return;

    QOXStringList aosCGM;
    aosCGM.SetNameValue("SEGMENT_COUNT", "0");
    int iCGM = 0;
    for (int iSegment = 0; iSegment < psFile->nSegmentCount; iSegment++)
    {
        const NITFSegmentEntry *psSeg = psFile->pasSegmentInfo + iSegment;
        if (!EQUAL(psSeg->szSegmentType, "GR") &&
            !EQUAL(psSeg->szSegmentType, "SY"))
            continue;

        auto SetI = [&aosCGM, iCGM](const char *pszField, int nVal)
        {
            aosCGM.SetNameValue(
                NITFPrintf("SEGMENT_%d_%s", iCGM, pszField),
                NITFPrintf("%d", nVal));
        };
        SetI("SLOC_ROW", psSeg->nLOC_R);
        SetI("SLOC_COL", psSeg->nLOC_C);
        SetI("CCS_ROW", psSeg->nCCS_R);
        SetI("CCS_COL", psSeg->nCCS_C);
        SetI("SDLVL", psSeg->nDLVL);
        SetI("SALVL", psSeg->nALVL);

        if (psSeg->nSegmentSize > 100 * 1024 * 1024)
        {
            QOXError(QE_Warning, QOXE_FileAccess,
                     "Failed to read %llu bytes of graphic data at %llu.",
                     static_cast<unsigned long long>(psSeg->nSegmentSize),
                     static_cast<unsigned long long>(psSeg->nSegmentStart));
            return;
        }
        std::vector<char> achData(static_cast<size_t>(psSeg->nSegmentSize) + 1);
        if (VUQFSeekL(psFile->fp, psSeg->nSegmentStart, SEEK_SET) != 0 ||
            VUQFReadL(achData.data(), 1, static_cast<size_t>(psSeg->nSegmentSize),
                      psFile->fp) != psSeg->nSegmentSize)
        {
            QOXError(QE_Warning, QOXE_FileAccess,
                     "Failed to read %llu bytes of graphic data at %llu.",
                     static_cast<unsigned long long>(psSeg->nSegmentSize),
                     static_cast<unsigned long long>(psSeg->nSegmentStart));
            return;
        }
        char *pszEscaped =
            QOXEscapeString(achData.data(),
                            static_cast<int>(psSeg->nSegmentSize),
                            QOXES_BACKSLASH);
        aosCGM.SetNameValue(NITFPrintf("SEGMENT_%d_DATA", iCGM),
                            pszEscaped ? pszEscaped : "");
        VUQFree(pszEscaped);
        iCGM++;
    }
    /* Without graphic segments the domain stays empty (and is looked for
     * again on the next request). */
    if (iCGM == 0)
        return;
    aosCGM.SetNameValue("SEGMENT_COUNT", NITFPrintf("%d", iCGM));
    oSpecialMD.SetMetadata(aosCGM.List(), "CGM");
}

/* ------------------------------------------------------------------------ */
/*      Access                                                              */
/* ------------------------------------------------------------------------ */

char **NITFDataset::GetMetadataDomainList()
{
    return BuildMetadataDomainList(
        VOXAPamDataset::GetMetadataDomainList(), TRUE, "NITF_METADATA",
        "xml:DES", "NITF_DES_METADATA", "NITF_FILE_HEADER_TRES",
        "NITF_IMAGE_SEGMENT_TRES", "CGM", "TEXT", "TRE", "xml:TRE",
        "OVERVIEWS", nullptr);
}

char **NITFDataset::GetMetadata(const char *pszDomain)
{
    if (pszDomain == nullptr)
        return VOXAPamDataset::GetMetadata(nullptr);
    if (EQUAL(pszDomain, "NITF_METADATA"))
    {
        InitializeNITFMetadata();
        return oSpecialMD.GetMetadata(pszDomain);
    }
    if (EQUAL(pszDomain, "xml:DES"))
    {
        InitializeNITFDESs();
        return oSpecialMD.GetMetadata(pszDomain);
    }
    if (EQUAL(pszDomain, "CGM"))
    {
        InitializeCGMMetadata();
        return oSpecialMD.GetMetadata(pszDomain);
    }
    if (EQUAL(pszDomain, "TEXT"))
    {
        InitializeTextMetadata();
        return oSpecialMD.GetMetadata(pszDomain);
    }
    if (EQUAL(pszDomain, "TRE") || EQUAL(pszDomain, "xml:TRE"))
    {
        InitializeTREMetadata();
        return oSpecialMD.GetMetadata(pszDomain);
    }
    return VOXAPamDataset::GetMetadata(pszDomain);
}

const char *NITFDataset::GetMetadataItem(const char *pszName,
                                         const char *pszDomain)
{
    if (pszName == nullptr)
        return nullptr;
    if (pszDomain == nullptr)
        return VOXAPamDataset::GetMetadataItem(pszName, pszDomain);
    if (EQUAL(pszDomain, "NITF_METADATA"))
    {
        InitializeNITFMetadata();
        return oSpecialMD.GetMetadataItem(pszName, pszDomain);
    }
    if (EQUAL(pszDomain, "CGM"))
    {
        InitializeCGMMetadata();
        return oSpecialMD.GetMetadataItem(pszName, pszDomain);
    }
    if (EQUAL(pszDomain, "TEXT"))
    {
        InitializeTextMetadata();
        return oSpecialMD.GetMetadataItem(pszName, pszDomain);
    }
    if (EQUAL(pszDomain, "TRE"))
    {
        InitializeTREMetadata();
        return oSpecialMD.GetMetadataItem(pszName, pszDomain);
    }
    if (EQUAL(pszDomain, "OVERVIEWS") && !osRSetVRT.empty())
        return osRSetVRT.c_str();
    if (EQUAL(pszDomain, "DEBUG") && EQUAL(pszName, "JPEG2000_DATASET_NAME") &&
        poJ2KDataset != nullptr)
        return poJ2KDataset->GetDescription();
    if (EQUAL(pszDomain, "DEBUG") && EQUAL(pszName, "COMRAT") &&
        psImage != nullptr)
        return psImage->szCOMRAT;
    return VOXAPamDataset::GetMetadataItem(pszName, pszDomain);
}
