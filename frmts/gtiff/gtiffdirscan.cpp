/*
 * gtiffdirscan.cpp: finding the overviews, masks and pages of a TIFF file,
 * and switching the shared file between directories.
 */
#include "gtiff_p.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <xtiffio.h>

#include <vector>

#include <cstring>

bool GTiffDataset::SelectDirectory()
{
    Crystalize();
    if (TIFFCurrentDirOffset(hTIFF) == nDirectoryOffset)
        return true;
    if (!TIFFSetSubDirectory(hTIFF, nDirectoryOffset))
        return false;
    ReapplyDirectoryPseudoTags(hTIFF);
    return true;
}

/* libtiff keeps, per handle, what it learned of the directory chain; once
 * one dataset of the file rewrote its directory at the end, the handles of
 * the others describe a chain that no longer exists and would write over
 * it. Each of them reads the file again from the header. */
void GTiffDataset::ReopenOtherDirectories()
{
    GTiffDataset *poBase = RootDataset();
    std::vector<GTiffDataset *> apoOthers;
    for (int i = 0; i < poBase->nOverviewCount; ++i)
    {
        GTiffDataset *poOvr = poBase->papoOverviews[i];
        if (poOvr == nullptr)
            continue;
        apoOthers.push_back(poOvr);
        if (poOvr->poMaskDataset != nullptr)
            apoOthers.push_back(poOvr->poMaskDataset);
    }
    if (poBase->poMaskDataset != nullptr)
        apoOthers.push_back(poBase->poMaskDataset);
    apoOthers.push_back(poBase);

    for (GTiffDataset *poOther : apoOthers)
    {
        if (poOther == this || !poOther->bCrystalized ||
            poOther->hTIFF == nullptr)
            continue;
        TIFF *hNew = VUQ_TIFFReopenInPlace(poOther->hTIFF);
        if (hNew != nullptr)
        {
            poOther->hTIFF = hNew;
            /* A fresh handle knows none of the codec settings. */
            poOther->ReapplyDirectoryPseudoTags(hNew);
        }
        else
        {
            ReportError(QE_Failure, QOXE_Generic,
                        "Cannot re-open TIFF handle for file %s. Directory "
                        "chaining may be corrupted !",
                        pszFilename);
            TIFFSetSubDirectory(poOther->hTIFF, 0);
        }
        poOther->SelectDirectory();
    }
}

void GTiffDataset::ReapplyDirectoryPseudoTags(TIFF *hTIFFIn)
{
    /* libtiff forgets its codec pseudo-tags on every directory switch. */
    if (nCompression == COMPRESSION_JPEG &&
        nPhotometric == PHOTOMETRIC_YCBCR &&
        QOXTestBool(QOXGetConfigOption("CONVERT_YCBCR_TO_RGB", "YES")))
    {
        int nColorMode = 0;
        TIFFGetField(hTIFFIn, TIFFTAG_JPEGCOLORMODE, &nColorMode);
        if (nColorMode != JPEGCOLORMODE_RGB)
            TIFFSetField(hTIFFIn, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (eAccess != VA_Update)
        return;
    if (nJpegQuality > 0 && nCompression == COMPRESSION_JPEG)
        TIFFSetField(hTIFFIn, TIFFTAG_JPEGQUALITY, nJpegQuality);
    if (nJpegTablesMode >= 0 && nCompression == COMPRESSION_JPEG)
        TIFFSetField(hTIFFIn, TIFFTAG_JPEGTABLESMODE, nJpegTablesMode);
    if (nDeflateLevel > 0 && (nCompression == COMPRESSION_ADOBE_DEFLATE ||
                              nCompression == 34887))
        TIFFSetField(hTIFFIn, TIFFTAG_ZIPQUALITY, nDeflateLevel);
}

namespace
{

/* The "grid_name" item of the metadata tag of the current directory. */
std::string GetGridName(TIFF *hTIFF)
{
    char *pszText = nullptr;
    std::string osName;
    if (!TIFFGetField(hTIFF, 42112, &pszText) || pszText == nullptr)
        return osName;
    QOXXMLNode *psRoot = QOXParseXMLString(pszText);
    if (psRoot != nullptr && EQUAL(psRoot->pszValue, "VOXAMetadata"))
    {
        for (const QOXXMLNode *psItem = psRoot->psFirstChild; psItem != nullptr;
             psItem = psItem->psNextSibling)
        {
            if (psItem->eNodeType != QXT_Element ||
                !EQUAL(psItem->pszValue, "Item"))
                continue;
            const char *pszKey = QOXGetXMLValue(psItem, "name", nullptr);
            const char *pszValue = QOXGetXMLValue(psItem, nullptr, nullptr);
            const int nSample = atoi(QOXGetXMLValue(psItem, "sample", "-1"));
            if (pszKey != nullptr && pszValue != nullptr &&
                EQUAL(pszKey, "grid_name") && nSample < 1)
            {
                char *pszUnescaped =
                    QOXUnescapeString(pszValue, nullptr, QOXES_XML);
                osName = pszUnescaped;
                VUQFree(pszUnescaped);
                break;
            }
        }
    }
    QOXDestroyXMLNode(psRoot);
    return osName;
}

}  // namespace

void GTiffDataset::ScanDirectories()
{
    if (!bDirectoryScanPending)
        return;
    bDirectoryScanPending = false;
    if (poBaseDataset != nullptr)
        return;

    Crystalize();
    QOXDebug("GTiff", "ScanDirectories()");

    QOXStringList aosSubdatasets;
    std::vector<toff_t> anSubIFDs;
    int iDirIndex = 0;
    const bool bPromote = QOXTestBool(
        QOXGetConfigOption("VOXA_TIFF_INTERNAL_MASK_TO_8BIT", "YES"));

    if (!SelectDirectory())
        return;

    /* Guards against IFD loops: libtiff refuses them, but a corrupt chain
     * must never make us walk forever. */
    int nIterations = 0;
    while (nIterations++ < 65536)
    {
        ++iDirIndex;
        const toff_t nTopDir = TIFFCurrentDirOffset(hTIFF);
        uint16_t nSubIFDCount = 0;
        toff_t *panSubIFDOffsets = nullptr;
        const bool bHasSubIFDs =
            TIFFGetField(hTIFF, TIFFTAG_SUBIFD, &nSubIFDCount,
                         &panSubIFDOffsets) != 0;
        if (iDirIndex == 1 && bHasSubIFDs && panSubIFDOffsets != nullptr)
            anSubIFDs.assign(panSubIFDOffsets, panSubIFDOffsets + nSubIFDCount);
        if (iDirIndex == 1 && anSubIFDs.empty() && TIFFLastDirectory(hTIFF))
            break;

        std::vector<toff_t> anToConsider{nTopDir};
        if (iDirIndex == 1)
            anToConsider.insert(anToConsider.end(), anSubIFDs.begin(),
                                anSubIFDs.end());
        for (size_t iConsider = 0; iConsider < anToConsider.size();
             ++iConsider)
        {
            const toff_t nThisDir = anToConsider[iConsider];
            const bool bIsSubIFD = iConsider > 0;
            if (bIsSubIFD && !TIFFSetSubDirectory(hTIFF, nThisDir))
                break;

            uint32_t nSubType = 0;
            if (!TIFFGetField(hTIFF, TIFFTAG_SUBFILETYPE, &nSubType))
                nSubType = 0;
            const bool bPositionOK =
                bIsSubIFD || (iDirIndex > 1 && !bHasSubIFDs);

            if ((nSubType & FILETYPE_REDUCEDIMAGE) &&
                !(nSubType & FILETYPE_MASK))
            {
                if (bPositionOK && nOverviewCount < 30)
                {
                    GTiffDataset *poODS = NewChildDataset();
                    poODS->bIsOverview = true;
                    TIFF *hSibling = VUQ_TIFFOpenSibling(hTIFF);
                    if (hSibling == nullptr ||
                        poODS->OpenDirectoryAt(hSibling, nThisDir, eAccess,
                                               true, false) != QE_None ||
                        poODS->GetRasterCount() != GetRasterCount())
                    {
                        if (hSibling != nullptr && poODS->hTIFF == nullptr)
                            XTIFFClose(hSibling);
                        delete poODS;
                    }
                    else
                    {
                        QOXDebug("GTiff", "Opened %dx%d overview.",
                                 poODS->GetRasterXSize(),
                                 poODS->GetRasterYSize());
                        ++nOverviewCount;
                        papoOverviews = static_cast<GTiffDataset **>(
                            QOXRealloc(papoOverviews,
                                       nOverviewCount * sizeof(void *)));
                        papoOverviews[nOverviewCount - 1] = poODS;
                    }
                }
            }
            else if ((nSubType & FILETYPE_MASK) &&
                     !(nSubType & FILETYPE_REDUCEDIMAGE))
            {
                if (bPositionOK && poMaskDataset == nullptr)
                {
                    GTiffDataset *poMDS = NewChildDataset();
                    TIFF *hSibling = VUQ_TIFFOpenSibling(hTIFF);
                    if (hSibling == nullptr ||
                        poMDS->OpenDirectoryAt(hSibling, nThisDir, eAccess,
                                               true, false) != QE_None ||
                        poMDS->GetRasterCount() == 0 ||
                        !(poMDS->GetRasterCount() == 1 ||
                          poMDS->GetRasterCount() == GetRasterCount()) ||
                        poMDS->GetRasterXSize() != nRasterXSize ||
                        poMDS->GetRasterYSize() != nRasterYSize ||
                        poMDS->GetRasterBand(1)->GetRasterDataType() !=
                            VDT_Byte)
                    {
                        if (hSibling != nullptr && poMDS->hTIFF == nullptr)
                            XTIFFClose(hSibling);
                        delete poMDS;
                    }
                    else
                    {
                        QOXDebug("GTiff", "Opened band mask.");
                        poMaskDataset = poMDS;
                        poMDS->poMaskedImageryDataset = this;
                        poMDS->bPromoteMaskTo8Bits = bPromote;
                    }
                }
            }
            else if ((nSubType & FILETYPE_MASK) &&
                     (nSubType & FILETYPE_REDUCEDIMAGE))
            {
                if (bPositionOK)
                {
                    GTiffDataset *poMDS = NewChildDataset();
                    TIFF *hSibling = VUQ_TIFFOpenSibling(hTIFF);
                    bool bKept = false;
                    if (hSibling != nullptr &&
                        poMDS->OpenDirectoryAt(hSibling, nThisDir, eAccess,
                                               true, false) == QE_None &&
                        poMDS->GetRasterCount() > 0 &&
                        poMDS->GetRasterBand(1)->GetRasterDataType() ==
                            VDT_Byte)
                    {
                        for (int i = 0; i < nOverviewCount; ++i)
                        {
                            GTiffDataset *poODS = papoOverviews[i];
                            if (poODS->poMaskDataset == nullptr &&
                                poODS->GetRasterXSize() ==
                                    poMDS->GetRasterXSize() &&
                                poODS->GetRasterYSize() ==
                                    poMDS->GetRasterYSize() &&
                                (poMDS->GetRasterCount() == 1 ||
                                 poMDS->GetRasterCount() == GetRasterCount()))
                            {
                                QOXDebug("GTiff",
                                         "Opened band mask for %dx%d "
                                         "overview.",
                                         poODS->GetRasterXSize(),
                                         poODS->GetRasterYSize());
                                poODS->poMaskDataset = poMDS;
                                poMDS->poMaskedImageryDataset = poODS;
                                poMDS->bPromoteMaskTo8Bits = bPromote;
                                bKept = true;
                                break;
                            }
                        }
                    }
                    if (!bKept)
                    {
                        if (hSibling != nullptr && poMDS->hTIFF == nullptr)
                            XTIFFClose(hSibling);
                        delete poMDS;
                    }
                }
            }
            else if (!bSingleDirectoryOpened &&
                     (nSubType == 0 || nSubType == FILETYPE_PAGE))
            {
                uint32_t nXSize = 0;
                uint32_t nYSize = 0;
                uint16_t nSPP = 1;
                TIFFGetField(hTIFF, TIFFTAG_IMAGEWIDTH, &nXSize);
                TIFFGetField(hTIFF, TIFFTAG_IMAGELENGTH, &nYSize);
                if (!TIFFGetField(hTIFF, TIFFTAG_SAMPLESPERPIXEL, &nSPP))
                    nSPP = 1;
                if (nXSize > INT_MAX || nYSize > INT_MAX)
                {
                    QOXDebug("GTiff",
                             "Skipping directory with too large image: %u "
                             "x %u",
                             nXSize, nYSize);
                }
                else
                {
                    aosSubdatasets.SetNameValue(
                        QOXSPrintf("SUBDATASET_%d_NAME", iDirIndex),
                        QOXSPrintf("GTIFF_DIR:%d:%s", iDirIndex,
                                   pszFilename));
                    std::string osDesc = QOXSPrintf(
                        "Page %d (%dP x %dL x %dB)", iDirIndex,
                        static_cast<int>(nXSize), static_cast<int>(nYSize),
                        nSPP);
                    const std::string osGrid = GetGridName(hTIFF);
                    if (!osGrid.empty())
                        osDesc += ": " + osGrid;
                    aosSubdatasets.SetNameValue(
                        QOXSPrintf("SUBDATASET_%d_DESC", iDirIndex),
                        osDesc.c_str());
                }
            }
        }

        if (TIFFCurrentDirOffset(hTIFF) != nTopDir &&
            !TIFFSetSubDirectory(hTIFF, nTopDir))
            break;
        if (bSingleDirectoryOpened || TIFFLastDirectory(hTIFF) ||
            !TIFFReadDirectory(hTIFF))
            break;
    }

    /* Forget the directory state, then come back to our own IFD. */
    TIFFSetSubDirectory(hTIFF, 0);
    if (TIFFSetSubDirectory(hTIFF, nDirectoryOffset))
        ReapplyDirectoryPseudoTags(hTIFF);

    if (poMaskDataset != nullptr)
    {
        for (int i = 0; i < nOverviewCount; ++i)
        {
            if (papoOverviews[i]->poMaskDataset == nullptr)
                continue;
            poMaskDataset->nOverviewCount++;
            poMaskDataset->papoOverviews = static_cast<GTiffDataset **>(
                QOXRealloc(poMaskDataset->papoOverviews,
                           poMaskDataset->nOverviewCount * sizeof(void *)));
            poMaskDataset->papoOverviews[poMaskDataset->nOverviewCount - 1] =
                papoOverviews[i]->poMaskDataset;
        }
    }

    for (int i = 0; i < nOverviewCount; ++i)
    {
        for (int iBand = 1; iBand <= nBands; ++iBand)
        {
            GTiffRasterBand *poOvrBand = static_cast<GTiffRasterBand *>(
                papoOverviews[i]->GetRasterBand(iBand));
            poOvrBand->eColorInterp =
                GetRasterBand(iBand)->GetColorInterpretation();
        }
    }

    if (aosSubdatasets.size() > 2)
        oTIFFMetadata.SetMetadata(aosSubdatasets.List(), "SUBDATASETS");
}

/************************************************************************/
/*                  Overview and mask getters of the band               */
/************************************************************************/

int GTiffRasterBand::GetOverviewCount()
{
    if (!poGDS->AreOverviewsEnabled())
        return 0;
    poGDS->ScanDirectories();
    if (poGDS->nOverviewCount > 0)
        return poGDS->nOverviewCount;
    /* External overviews come with the auxiliary overview manager. */
    const int nOverviewCount = VOXARasterBand::GetOverviewCount();
    if (nOverviewCount > 0)
        return nOverviewCount;
    /* Implicit JPEG overviews only show to resampled reads, so that other
     * callers see no overview the file does not hold. */
    if (poGDS->nImplicitJPEGOverviewVisibility != 0)
        return poGDS->CountImplicitJPEGOverviews();
    return 0;
}

VOXARasterBand *GTiffRasterBand::GetOverview(int i)
{
    poGDS->ScanDirectories();
    if (poGDS->nOverviewCount > 0)
    {
        if (i < 0 || i >= poGDS->nOverviewCount)
            return nullptr;
        return poGDS->papoOverviews[i]->GetRasterBand(nBand);
    }
    VOXARasterBand *poOvrBand = VOXARasterBand::GetOverview(i);
    if (poOvrBand != nullptr)
        return poOvrBand;
    if (i >= 0 && i < poGDS->CountImplicitJPEGOverviews())
        return poGDS->papoImplicitJPEGOverviews[i]->GetRasterBand(nBand);
    return nullptr;
}

VOXARasterBand *GTiffRasterBand::GetMaskBand()
{
    poGDS->ScanDirectories();
    if (poGDS->poExternalMaskDataset != nullptr)
        return poGDS->poExternalMaskDataset->GetRasterBand(1);
    if (poGDS->poMaskDataset != nullptr)
    {
        if (poGDS->poMaskDataset->GetRasterCount() == 1)
            return poGDS->poMaskDataset->GetRasterBand(1);
        return poGDS->poMaskDataset->GetRasterBand(nBand);
    }
    if (poGDS->bIsOverview && poGDS->poBaseDataset != nullptr)
    {
        VOXARasterBand *poBaseMask =
            poGDS->poBaseDataset->GetRasterBand(nBand)->GetMaskBand();
        if (poBaseMask != nullptr)
        {
            const int nOvr = poBaseMask->GetOverviewCount();
            for (int i = 0; i < nOvr; ++i)
            {
                VOXARasterBand *poOvr = poBaseMask->GetOverview(i);
                if (poOvr != nullptr && poOvr->GetXSize() == nRasterXSize &&
                    poOvr->GetYSize() == nRasterYSize)
                    return poOvr;
            }
        }
    }
    return VOXARasterBand::GetMaskBand();
}

int GTiffRasterBand::GetMaskFlags()
{
    poGDS->ScanDirectories();
    if (poGDS->poExternalMaskDataset != nullptr)
        return VMF_PER_DATASET;
    if (poGDS->poMaskDataset != nullptr)
        return poGDS->poMaskDataset->GetRasterCount() == 1 ? VMF_PER_DATASET
                                                           : 0;
    if (poGDS->bIsOverview && poGDS->poBaseDataset != nullptr)
        return poGDS->poBaseDataset->GetRasterBand(nBand)->GetMaskFlags();
    return VOXARasterBand::GetMaskFlags();
}

bool GTiffRasterBand::IsMaskBand() const
{
    return (poGDS->poMaskedImageryDataset != nullptr &&
            poGDS->poMaskedImageryDataset->poMaskDataset == poGDS) ||
           eColorInterp == VCI_AlphaBand ||
           poGDS->GetMetadataItem("INTERNAL_MASK_FLAGS_1") != nullptr;
}

VOXAMaskValueRange GTiffRasterBand::GetMaskValueRange() const
{
    if (!IsMaskBand())
        return VMVR_UNKNOWN;
    if (poGDS->nBitsPerSample == 1)
        return poGDS->bPromoteMaskTo8Bits ? VMVR_0_AND_255_ONLY
                                          : VMVR_0_AND_1_ONLY;
    return VMVR_UNKNOWN;
}
