/*
 * voxadriver_copy.cpp: copying a dataset through a driver: preparing the
 * creation options, clearing what holds the target name without losing the
 * source's own files, and the default copy for formats without a copy
 * function of their own (raster properties, pixels, masks and layers, or a
 * multidimensional root group).
 */
#include "voxa_core_p.h"
#include "voxa_flat_p.h"
#include "voxa_multidim.h"
#include "voxa_rat.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_colortable.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <set>
#include <string>
#include <vector>

namespace
{

/* The "Value" entries that the driver's creation option list offers for
 * "INTERLEAVE". */
std::vector<std::string> OfferedInterleavings(VOXADriver *poDriver)
{
    std::vector<std::string> aosValues;
    const char *pszOptionList =
        poDriver->GetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST);
    if (pszOptionList == nullptr)
        return aosValues;
    QOXXMLTreeCloser oTree(QOXParseXMLString(pszOptionList));
    if (oTree == nullptr)
        return aosValues;
    for (const QOXXMLNode *psOption = oTree->psFirstChild; psOption != nullptr;
         psOption = psOption->psNextSibling)
    {
        if (psOption->eNodeType != QXT_Element ||
            !EQUAL(psOption->pszValue, "Option") ||
            !EQUAL(QOXGetXMLValue(psOption, "name", ""), "INTERLEAVE"))
            continue;
        for (const QOXXMLNode *psValue = psOption->psFirstChild;
             psValue != nullptr; psValue = psValue->psNextSibling)
        {
            if (psValue->eNodeType == QXT_Element &&
                EQUAL(psValue->pszValue, "Value"))
                aosValues.emplace_back(QOXGetXMLValue(psValue, nullptr, ""));
        }
        break;
    }
    return aosValues;
}

/* The target's name for the source's interleaving, or "" when it offers
 * none of the names for it. */
std::string ChooseInterleaving(const char *pszSrcInterleave,
                               const std::vector<std::string> &aosOffered)
{
    const auto Offers = [&aosOffered](const char *pszName)
    {
        for (const auto &osValue : aosOffered)
            if (EQUAL(osValue.c_str(), pszName))
                return true;
        return false;
    };
    static const char *const apszPairs[][3] = {{"BAND", "BAND", "BSQ"},
                                               {"LINE", "LINE", "BIL"},
                                               {"PIXEL", "PIXEL", "BIP"}};
    for (const auto &apszPair : apszPairs)
    {
        if (!EQUAL(pszSrcInterleave, apszPair[0]))
            continue;
        if (Offers(apszPair[1]))
            return apszPair[1];
        if (Offers(apszPair[2]))
            return apszPair[2];
        return std::string();
    }
    return std::string();
}

/* The dataset's files, slash-normalised. */
std::set<std::string> NormalisedFileList(VOXADatasetH hDS)
{
    std::set<std::string> oFiles;
    char **papszFiles = VOXAGetFileList(hDS);
    for (int i = 0; papszFiles != nullptr && papszFiles[i] != nullptr; ++i)
    {
        std::string osFile(papszFiles[i]);
        for (auto &ch : osFile)
            if (ch == '\\')
                ch = '/';
        oFiles.insert(osFile);
    }
    QSLDestroy(papszFiles);
    return oFiles;
}

/* Clears the way for the new dataset. An existing target that lists some
 * of the source's own files (a virtual dataset over the source, say) must
 * not take them with it: its other files are unlinked first, so that what
 * is left no longer identifies as a dataset for QuietDelete. */
void RemoveExistingTarget(VOXADriver *poDriver, const char *pszFilename,
                          VOXADataset *poSrcDS)
{
    std::set<std::string> oTargetFiles;
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        const char *const apszThisDriver[] = {poDriver->GetDescription(),
                                              nullptr};
        VOXADatasetH hTarget = VOXAOpenEx(pszFilename, VOXA_OF_RASTER,
                                          apszThisDriver, nullptr, nullptr);
        if (hTarget != nullptr)
        {
            oTargetFiles = NormalisedFileList(hTarget);
            VOXAClose(hTarget);
        }
    }

    if (!oTargetFiles.empty())
    {
        std::set<std::string> oSharedFiles;
        {
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            VOXADriver *poSrcDriver = poSrcDS->GetDriver();
            const char *const apszSrcDriver[] = {
                poSrcDriver != nullptr ? poSrcDriver->GetDescription()
                                       : nullptr,
                nullptr};
            VOXADatasetH hSrc =
                VOXAOpenEx(poSrcDS->GetDescription(), VOXA_OF_RASTER,
                           apszSrcDriver, nullptr, nullptr);
            if (hSrc != nullptr)
            {
                for (const auto &osFile : NormalisedFileList(hSrc))
                    if (oTargetFiles.count(osFile) != 0)
                        oSharedFiles.insert(osFile);
                VOXAClose(hSrc);
            }
        }
        if (!oSharedFiles.empty())
        {
            for (const auto &osFile : oTargetFiles)
                if (oSharedFiles.count(osFile) == 0)
                    VUQUnlink(osFile.c_str());
        }
    }

    VOXADriver::QuietDelete(pszFilename, nullptr);
}

/* The options without those meant for the multidimensional array copy. */
QOXStringList WithoutArrayOptions(QSLConstList papszOptions)
{
    QOXStringList aosOut;
    for (int i = 0; papszOptions != nullptr && papszOptions[i] != nullptr; ++i)
    {
        if (!STARTS_WITH_CI(papszOptions[i], "ARRAY:"))
            aosOut.AddString(papszOptions[i]);
    }
    return aosOut;
}

/* Removes the first item whose text contains pszNeedle (case-sensitive);
 * returns its text, or "" when there was none. */
std::string RemoveFirstItemContaining(QOXStringList &aosOptions,
                                      const char *pszNeedle)
{
    for (int i = 0; i < aosOptions.size(); ++i)
    {
        if (strstr(aosOptions[i], pszNeedle) != nullptr)
        {
            std::string osItem(aosOptions[i]);
            aosOptions.Assign(
                QSLRemoveStrings(aosOptions.StealList(), i, 1, nullptr), TRUE);
            return osItem;
        }
    }
    return std::string();
}

bool IsRasterOnly(VOXADriver *poDriver)
{
    return poDriver->GetMetadataItem(VOXA_DCAP_RASTER) != nullptr &&
           poDriver->GetMetadataItem(VOXA_DCAP_VECTOR) == nullptr;
}

bool IsVectorOnly(VOXADriver *poDriver)
{
    return poDriver->GetMetadataItem(VOXA_DCAP_VECTOR) != nullptr &&
           poDriver->GetMetadataItem(VOXA_DCAP_RASTER) == nullptr;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      CreateCopy                                                          */
/* ------------------------------------------------------------------------ */

VOXADataset *VOXADriver::CreateCopy(const char *pszFilename,
                                    VOXADataset *poSrcDS, int bStrict,
                                    QSLConstList papszOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;
    // As for Create(): no name is the empty name, not a crash further on.
    if (pszFilename == nullptr)
        pszFilename = "";

    QOXStringList aosOptions(QSLDuplicate(papszOptions), TRUE);

    // Keep the source's interleaving when the format can and nothing else
    // was asked for.
    const char *pszSrcInterleave =
        poSrcDS->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE");
    if (poSrcDS->GetRasterCount() > 1 && pszSrcInterleave != nullptr &&
        aosOptions.FetchNameValue("INTERLEAVE") == nullptr &&
        EQUAL(aosOptions.FetchNameValueDef("COMPRESS", "NONE"), "NONE"))
    {
        const std::string osChoice =
            ChooseInterleaving(pszSrcInterleave, OfferedInterleavings(this));
        if (!osChoice.empty())
        {
            aosOptions.SetNameValue("INTERLEAVE", osChoice.c_str());
            aosOptions.SetNameValue("@INTERLEAVE_ADDED_AUTOMATICALLY", "YES");
        }
    }

    const char *pszShortName = GetDescription();
    if (!QOXFetchBool(aosOptions.List(), "APPEND_SUBDATASET", false) &&
        QOXFetchBool(aosOptions.List(), "QUIET_DELETE_ON_CREATE_COPY", true) &&
        !EQUAL(pszShortName, "MEM") && !EQUAL(pszShortName, "Memory"))
    {
        RemoveExistingTarget(this, pszFilename, poSrcDS);
    }

    RemoveFirstItemContaining(aosOptions, "QUIET_DELETE_ON_CREATE_COPY=");

    bool bInternalDataset = false;
    const std::string osInternal =
        RemoveFirstItemContaining(aosOptions, "_INTERNAL_DATASET=");
    if (!osInternal.empty())
    {
        const char *pszValue = QOXParseNameValue(osInternal.c_str(), nullptr);
        bInternalDataset = pszValue != nullptr && QOXTestBool(pszValue);
    }

    // Questionable options are worth warnings, not a refusal.
    if (QOXTestBool(QOXGetConfigOption("VOXA_VALIDATE_CREATION_OPTIONS", "YES")))
    {
        if (poSrcDS->GetRootGroup() != nullptr &&
            GetMetadataItem(VOXA_DCAP_MULTIDIM_RASTER) != nullptr)
        {
            QOXStringList aosNoArray = WithoutArrayOptions(aosOptions.List());
            VOXAValidateCreationOptions(this, aosNoArray.List());
        }
        else
        {
            VOXAValidateCreationOptions(this, aosOptions.List());
        }
    }

    const int nSrcBands = poSrcDS->GetRasterCount();
    VOXADataType eDT = VDT_Unknown;
    if (nSrcBands > 0)
    {
        VOXARasterBand *poBand = poSrcDS->GetRasterBand(1);
        if (poBand != nullptr)
            eDT = poBand->GetRasterDataType();
    }
    poSrcDS->AdviseRead(0, 0, poSrcDS->GetRasterXSize(),
                        poSrcDS->GetRasterYSize(), poSrcDS->GetRasterXSize(),
                        poSrcDS->GetRasterYSize(), eDT, nSrcBands, nullptr,
                        nullptr);

    if (CreateCopyFunc == nullptr ||
        QOXTestBool(QOXGetConfigOption("VOXA_DEFAULT_CREATE_COPY", "NO")))
    {
        return DefaultCreateCopy(pszFilename, poSrcDS, bStrict,
                                 aosOptions.List(), pfnProgress,
                                 pProgressData);
    }

    VOXADataset *poDstDS =
        CreateCopyFunc(pszFilename, poSrcDS, bStrict, aosOptions.List(),
                       pfnProgress, pProgressData);
    if (poDstDS != nullptr)
    {
        if (poDstDS->GetDescription()[0] == '\0')
            poDstDS->SetDescription(pszFilename);
        if (poDstDS->poDriver == nullptr)
            poDstDS->poDriver = this;
        if (!bInternalDataset)
            poDstDS->AddToDatasetOpenList();
    }
    return poDstDS;
}

/* ------------------------------------------------------------------------ */
/*      DefaultCreateCopy                                                   */
/* ------------------------------------------------------------------------ */

namespace
{

/* Georeferencing of the source onto the target; in a strict copy the first
 * failing setter ends this and is the result. */
QOXErr CopyGeoreferencing(VOXADataset *poSrcDS, VOXADataset *poDstDS,
                          bool bStrict)
{
    QOXErr eErr = QE_None;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    if (poSrcDS->GetGeoTransform(adfGeoTransform) == QE_None &&
        (adfGeoTransform[0] != 0.0 || adfGeoTransform[1] != 1.0 ||
         adfGeoTransform[2] != 0.0 || adfGeoTransform[3] != 0.0 ||
         adfGeoTransform[4] != 0.0 || adfGeoTransform[5] != 1.0))
    {
        const QOXErr eSet = poDstDS->SetGeoTransform(adfGeoTransform);
        if (bStrict)
        {
            eErr = eSet;
            if (eErr != QE_None)
                return eErr;
        }
    }

    const ZEKSpatialReference *poSRS = poSrcDS->GetSpatialRef();
    if (poSRS != nullptr && !poSRS->IsEmpty())
    {
        const QOXErr eSet = poDstDS->SetSpatialRef(poSRS);
        if (bStrict)
        {
            eErr = eSet;
            if (eErr != QE_None)
                return eErr;
        }
    }

    if (poSrcDS->GetGCPCount() > 0)
    {
        const QOXErr eSet =
            poDstDS->SetGCPs(poSrcDS->GetGCPCount(), poSrcDS->GetGCPs(),
                             poSrcDS->GetGCPSpatialRef());
        if (bStrict)
            eErr = eSet;
    }
    return eErr;
}

/* Everything of a band but its pixels and mask. */
void CopyBandProperties(VOXARasterBand *poSrcBand, VOXARasterBand *poDstBand)
{
    const char *pszDesc = poSrcBand->GetDescription();
    if (pszDesc != nullptr && pszDesc[0] != '\0')
        poDstBand->SetDescription(pszDesc);
    char **papszMD = poSrcBand->GetMetadata();
    if (QSLCount(papszMD) > 0)
        poDstBand->SetMetadata(papszMD);

    int bSuccess = FALSE;
    const double dfOffset = poSrcBand->GetOffset(&bSuccess);
    if (bSuccess && dfOffset != 0.0)
        poDstBand->SetOffset(dfOffset);
    bSuccess = FALSE;
    const double dfScale = poSrcBand->GetScale(&bSuccess);
    if (bSuccess && dfScale != 1.0)
        poDstBand->SetScale(dfScale);

    VOXACopyNoDataValue(poDstBand, poSrcBand);

    const VOXAColorInterp eInterp = poSrcBand->GetColorInterpretation();
    if (eInterp != VCI_Undefined &&
        eInterp != poDstBand->GetColorInterpretation())
        poDstBand->SetColorInterpretation(eInterp);

    char **papszCategories = poSrcBand->GetCategoryNames();
    if (papszCategories != nullptr)
        poDstBand->SetCategoryNames(papszCategories);

    // Very large tables are left behind rather than copied at any cost.
    const VOXARasterAttributeTable *poRAT = poSrcBand->GetDefaultRAT();
    if (poRAT != nullptr &&
        static_cast<int64_t>(poRAT->GetRowCount()) * poRAT->GetColumnCount() <
            1024 * 1024)
    {
        poDstBand->SetDefaultRAT(poRAT);
    }
}

}  // namespace

VOXADataset *VOXADriver::DefaultCreateCopy(const char *pszFilename,
                                           VOXADataset *poSrcDS, int bStrict,
                                           QSLConstList papszOptions,
                                           VOXAProgressCallback pfnProgress,
                                           void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    QOXErrorReset();

    const std::shared_ptr<VOXAGroup> poSrcRootGroup = poSrcDS->GetRootGroup();
    if (poSrcRootGroup != nullptr &&
        GetMetadataItem(VOXA_DCAP_MULTIDIM_RASTER) != nullptr)
    {
        QOXStringList aosDatasetOptions = WithoutArrayOptions(papszOptions);
        VOXADataset *poDstDS = CreateMultiDimensional(
            pszFilename, nullptr, aosDatasetOptions.List());
        if (poDstDS == nullptr)
            return nullptr;
        if (poDstDS->GetRootGroup() != nullptr &&
            DefaultCreateCopyMultiDimensional(poSrcDS, poDstDS, bStrict != 0,
                                              papszOptions, pfnProgress,
                                              pProgressData) == QE_None)
        {
            return poDstDS;
        }
        delete poDstDS;
        return nullptr;
    }

    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();
    const int nSrcBands = poSrcDS->GetRasterCount();
    QOXDebug("VOXA", "Using default VOXADriver::CreateCopy implementation.");
    const int nLayerCount = poSrcDS->GetLayerCount();

    if (nSrcBands == 0 && nLayerCount == 0 &&
        GetMetadataItem(VOXA_DCAP_VECTOR) == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "VOXADriver::DefaultCreateCopy does not support zero band");
        return nullptr;
    }

    VOXADriver *poSrcDriver = poSrcDS->GetDriver();
    if (poSrcDriver != nullptr && IsRasterOnly(poSrcDriver) &&
        IsVectorOnly(this))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Source driver is raster-only whereas output driver is "
                 "vector-only");
        return nullptr;
    }
    if (poSrcDriver != nullptr && IsVectorOnly(poSrcDriver) &&
        IsRasterOnly(this))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Source driver is vector-only whereas output driver is "
                 "raster-only");
        return nullptr;
    }

    if (!pfnProgress(0.0, nullptr, pProgressData))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        return nullptr;
    }

    // Sample-size hints of the first band go along when the format knows
    // them and the caller did not set them.
    QOXStringList aosCreateOptions(QSLDuplicate(papszOptions), TRUE);
    VOXARasterBand *poSrcBand1 =
        nSrcBands > 0 ? poSrcDS->GetRasterBand(1) : nullptr;
    if (poSrcBand1 != nullptr)
    {
        const char *pszOptionList =
            GetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST);
        for (const char *pszItem : {"NBITS", "PIXELTYPE"})
        {
            const char *pszValue =
                poSrcBand1->GetMetadataItem(pszItem, "IMAGE_STRUCTURE");
            if (pszValue != nullptr &&
                aosCreateOptions.FetchNameValue(pszItem) == nullptr &&
                pszOptionList != nullptr &&
                strstr(pszOptionList, pszItem) != nullptr)
            {
                aosCreateOptions.SetNameValue(pszItem, pszValue);
            }
        }
    }

    const VOXADataType eType =
        poSrcBand1 != nullptr ? poSrcBand1->GetRasterDataType() : VDT_Unknown;
    VOXADataset *poDstDS = Create(pszFilename, nXSize, nYSize, nSrcBands,
                                  eType, aosCreateOptions.List());
    if (poDstDS == nullptr)
        return nullptr;

    QOXErr eErr = QE_None;
    int nBands = nSrcBands;
    if (poDstDS->GetRasterCount() != nSrcBands)
    {
        if (GetMetadataItem(VOXA_DCAP_RASTER) != nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Output driver created only %d bands whereas %d were "
                     "expected",
                     poDstDS->GetRasterCount(), nSrcBands);
            eErr = QE_Failure;
        }
        nBands = 0;
    }

    // A target without bands may well refuse georeferencing; that is not a
    // reason to fail a lenient copy.
    if (eErr == QE_None)
    {
        const bool bQuiet = nBands == 0 && !bStrict;
        if (bQuiet)
            QOXPushErrorHandler(QOXQuietErrorHandler);
        eErr = CopyGeoreferencing(poSrcDS, poDstDS, bStrict != 0);
        if (bQuiet)
            QOXPopErrorHandler();
    }

    char **papszMD = poSrcDS->GetMetadata();
    if (papszMD != nullptr)
        poDstDS->SetMetadata(papszMD);
    papszMD = poSrcDS->GetMetadata("RPC");
    if (papszMD != nullptr)
        poDstDS->SetMetadata(papszMD, "RPC");
    papszMD = poSrcDS->GetMetadata("xml:XMP");
    if (QSLCount(papszMD) > 0)
        poDstDS->SetMetadata(papszMD, "xml:XMP");

    for (int iBand = 1; eErr == QE_None && iBand <= nBands; ++iBand)
    {
        VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(iBand);
        VOXARasterBand *poDstBand = poDstDS->GetRasterBand(iBand);
        if (poSrcBand == nullptr || poDstBand == nullptr)
        {
            eErr = QE_Failure;
            break;
        }

        VOXAColorTable *poCT = poSrcBand->GetColorTable();
        if (poCT != nullptr)
            poDstBand->SetColorTable(poCT);

        if (!bStrict)
            QOXPushErrorHandler(QOXQuietErrorHandler);
        CopyBandProperties(poSrcBand, poDstBand);
        if (!bStrict)
        {
            QOXPopErrorHandler();
            QOXErrorReset();
        }
        else
        {
            // Even a warning is enough to fail a strict copy.
            eErr = QOXGetLastErrorType();
        }
    }

    if (eErr == QE_None && nBands > 0)
    {
        eErr = VOXADatasetCopyWholeRaster(VOXADataset::ToHandle(poSrcDS),
                                          VOXADataset::ToHandle(poDstDS),
                                          nullptr, pfnProgress, pProgressData);
        if (eErr == QE_None)
            eErr = DefaultCopyMasks(poSrcDS, poDstDS, FALSE);
    }

    if (eErr == QE_None && nLayerCount > 0 &&
        poDstDS->TestCapability("CreateLayer"))
    {
        // A layer that cannot be copied does not spoil the others.
        for (int iLayer = 0; iLayer < nLayerCount; ++iLayer)
        {
            ZEKLayer *poLayer = poSrcDS->GetLayer(iLayer);
            if (poLayer == nullptr)
                continue;
            poDstDS->CopyLayer(poLayer, poLayer->GetName(), nullptr);
        }
    }

    if (eErr == QE_None)
    {
        QOXErrorReset();
        return poDstDS;
    }

    delete poDstDS;
    if (!QOXFetchBool(papszOptions, "APPEND_SUBDATASET", false))
        Delete(pszFilename);
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Masks and the multidimensional copy                                 */
/* ------------------------------------------------------------------------ */

QOXErr VOXADriver::DefaultCopyMasks(VOXADataset *poSrcDS, VOXADataset *poDstDS,
                                    int bStrict)
{
    return DefaultCopyMasks(poSrcDS, poDstDS, bStrict, nullptr, nullptr,
                            nullptr);
}

QOXErr VOXADriver::DefaultCopyMasks(VOXADataset *poSrcDS, VOXADataset *poDstDS,
                                    int bStrict, QSLConstList /*papszOptions*/,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    const int nBands = poSrcDS->GetRasterCount();
    if (nBands == 0)
        return QE_None;

    constexpr int MASK_KIND_BITS =
        VMF_ALL_VALID | VMF_PER_DATASET | VMF_ALPHA | VMF_NODATA;

    int nBandsWithMask = 0;
    for (int iBand = 1; iBand <= nBands; ++iBand)
    {
        if ((poSrcDS->GetRasterBand(iBand)->GetMaskFlags() & MASK_KIND_BITS) ==
            0)
            ++nBandsWithMask;
    }

    const char *const apszCopyOptions[] = {"COMPRESSED=YES", nullptr};
    QOXErr eErr = QE_None;
    int iBandWithMask = 0;
    for (int iBand = 1; eErr == QE_None && iBand <= nBands; ++iBand)
    {
        VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(iBand);
        const int nMaskFlags = poSrcBand->GetMaskFlags();
        if ((nMaskFlags & MASK_KIND_BITS) != 0)
            continue;
        const int k = iBandWithMask++;
        if (iBand > poDstDS->GetRasterCount())
            continue;
        VOXARasterBand *poDstBand = poDstDS->GetRasterBand(iBand);
        if (poDstBand == nullptr)
            continue;
        eErr = poDstBand->CreateMaskBand(nMaskFlags);
        if (eErr != QE_None)
        {
            if (!bStrict)
                eErr = QE_None;
            continue;
        }
        void *pScaledData = VOXACreateScaledProgress(
            static_cast<double>(k) / nBandsWithMask,
            static_cast<double>(k + 1) / nBandsWithMask, pfnProgress,
            pProgressData);
        eErr = VOXARasterBandCopyWholeRaster(
            VOXARasterBand::ToHandle(poSrcBand->GetMaskBand()),
            VOXARasterBand::ToHandle(poDstBand->GetMaskBand()),
            apszCopyOptions, VOXAScaledProgress, pScaledData);
        VOXADestroyScaledProgress(pScaledData);
    }

    const int nMaskFlags = poSrcDS->GetRasterBand(1)->GetMaskFlags();
    if (eErr == QE_None && (nMaskFlags & MASK_KIND_BITS) == VMF_PER_DATASET)
    {
        eErr = poDstDS->CreateMaskBand(nMaskFlags);
        if (eErr == QE_None)
        {
            VOXARasterBand *poDstBand1 =
                poDstDS->GetRasterCount() > 0 ? poDstDS->GetRasterBand(1)
                                              : nullptr;
            if (poDstBand1 == nullptr)
                eErr = QE_Failure;
            else
                eErr = VOXARasterBandCopyWholeRaster(
                    VOXARasterBand::ToHandle(
                        poSrcDS->GetRasterBand(1)->GetMaskBand()),
                    VOXARasterBand::ToHandle(poDstBand1->GetMaskBand()),
                    apszCopyOptions, pfnProgress, pProgressData);
        }
        else if (!bStrict)
        {
            eErr = QE_None;
        }
    }
    return eErr;
}

QOXErr VOXADriver::DefaultCreateCopyMultiDimensional(
    VOXADataset *poSrcDS, VOXADataset *poDstDS, bool bStrict,
    QSLConstList papszOptions, VOXAProgressCallback pfnProgress,
    void *pProgressData)
{
    const std::shared_ptr<VOXAGroup> poSrcRootGroup = poSrcDS->GetRootGroup();
    const std::shared_ptr<VOXAGroup> poDstRootGroup = poDstDS->GetRootGroup();
    if (poSrcRootGroup == nullptr || poDstRootGroup == nullptr)
        return QE_Failure;
    uint64_t nCurCost = 0;
    return poDstRootGroup->CopyFrom(poDstRootGroup, poSrcDS, poSrcRootGroup,
                                    bStrict, nCurCost,
                                    poSrcRootGroup->GetTotalCopyCost(),
                                    pfnProgress, pProgressData, papszOptions)
               ? QE_None
               : QE_Failure;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

VOXADatasetH QOX_STDCALL VOXACreateCopy(VOXADriverH hDriver,
                                        const char *pszFilename,
                                        VOXADatasetH hSrcDS, int bStrict,
                                        QSLConstList papszOptions,
                                        VOXAProgressCallback pfnProgress,
                                        void *pProgressData)
{
    VALIDATE_POINTER1(hDriver, "VOXACreateCopy", nullptr);
    VALIDATE_POINTER1(hSrcDS, "VOXACreateCopy", nullptr);
    return VOXAFlatCall("VOXACreateCopy", static_cast<VOXADatasetH>(nullptr),
                        [&]
                        {
                            return VOXADataset::ToHandle(
                                VOXADriver::FromHandle(hDriver)->CreateCopy(
                                    pszFilename, VOXADataset::FromHandle(hSrcDS),
                                    bStrict, papszOptions, pfnProgress,
                                    pProgressData));
                        });
}
