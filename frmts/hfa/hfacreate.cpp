/*
 * hfacreate.cpp: creation and copy of Erdas Imagine datasets, and the
 * builder of ".aux" overview files that the default overview manager uses
 * for datasets of any format.
 */
#include "hfadataset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cinttypes>
#include <string>

/************************************************************************/
/*                                Create                                */
/************************************************************************/

VOXADataset *HFADataset::Create(const char *pszFilenameIn, int nXSize,
                                int nYSize, int nBandsIn, VOXADataType eType,
                                QSLConstList papszParamList)
{
    const char *pszNBits = QSLFetchNameValue(papszParamList, "NBITS");
    const int nBits = pszNBits != nullptr ? atoi(pszNBits) : 0;
    const char *pszPixelType = QSLFetchNameValue(papszParamList, "PIXELTYPE");
    if (pszPixelType == nullptr)
        pszPixelType = "";

    EPTType eHfaDataType;
    switch (eType)
    {
        case VDT_Byte:
            if (nBits == 1)
                eHfaDataType = EPT_u1;
            else if (nBits == 2)
                eHfaDataType = EPT_u2;
            else if (nBits == 4)
                eHfaDataType = EPT_u4;
            else if (EQUAL(pszPixelType, "SIGNEDBYTE"))
                eHfaDataType = EPT_s8;
            else
                eHfaDataType = EPT_u8;
            break;
        case VDT_UInt16:
            eHfaDataType = EPT_u16;
            break;
        case VDT_Int16:
            eHfaDataType = EPT_s16;
            break;
        case VDT_UInt32:
            eHfaDataType = EPT_u32;
            break;
        case VDT_Int32:
            eHfaDataType = EPT_s32;
            break;
        case VDT_Float32:
            eHfaDataType = EPT_f32;
            break;
        case VDT_Float64:
            eHfaDataType = EPT_f64;
            break;
        case VDT_CFloat32:
            eHfaDataType = EPT_c64;
            break;
        case VDT_CFloat64:
            eHfaDataType = EPT_c128;
            break;
        default:
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Data type %s not supported by Erdas Imagine (HFA) "
                     "format.",
                     VOXAGetDataTypeName(eType));
            return nullptr;
    }

    HFAHandle hHFA =
        HFACreate(pszFilenameIn, nXSize, nYSize, nBandsIn, eHfaDataType,
                  const_cast<char **>(papszParamList));
    if (hHFA == nullptr)
        return nullptr;

    if (HFAClose(hHFA) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        return nullptr;
    }

    VOXADataset *poOpened = VOXADataset::FromHandle(
        VOXAOpen(pszFilenameIn, VA_Update));
    if (poOpened == nullptr)
        return nullptr;
    HFADataset *poDS = dynamic_cast<HFADataset *>(poOpened);
    if (poDS == nullptr)
    {
        /* Another driver claimed the file: not ours to return. */
        poOpened->ReleaseRef();
        return nullptr;
    }
    poDS->SetWriteFlags(
        QSLFetchBoolean(papszParamList, "IGNOREUTM", FALSE) != 0,
        QSLFetchBoolean(papszParamList, "FORCETOPESTRING", FALSE) != 0);
    return poDS;
}

/************************************************************************/
/*                              CreateCopy                              */
/************************************************************************/

VOXADataset *HFADataset::CreateCopy(const char *pszFilename,
                                    VOXADataset *poSrcDS, int /* bStrict */,
                                    QSLConstList papszOptions,
                                    VOXAProgressCallback pfnProgress,
                                    void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    const bool bCreateAux = QSLFetchBoolean(papszOptions, "AUX", FALSE) != 0;

    if (!pfnProgress(0.0, nullptr, pProgressData))
        return nullptr;

    const int nBandCount = poSrcDS->GetRasterCount();
    VOXADataType eType = VDT_Byte;
    for (int iBand = 0; iBand < nBandCount; iBand++)
        eType = VOXADataTypeUnion(
            eType, poSrcDS->GetRasterBand(iBand + 1)->GetRasterDataType());

    QOXStringList aosOptions(papszOptions);
    if (QSLFetchNameValue(papszOptions, "PIXELTYPE") == nullptr &&
        nBandCount > 0 && eType == VDT_Byte)
    {
        const char *pszPixelType =
            poSrcDS->GetRasterBand(1)->GetMetadataItem("PIXELTYPE",
                                                       "IMAGE_STRUCTURE");
        if (pszPixelType != nullptr)
            aosOptions.SetNameValue("PIXELTYPE", pszPixelType);
    }

    HFADataset *poDS = static_cast<HFADataset *>(
        Create(pszFilename, poSrcDS->GetRasterXSize(),
               poSrcDS->GetRasterYSize(), nBandCount, eType,
               aosOptions.List()));
    if (poDS == nullptr)
        return nullptr;

    for (int iBand = 0; iBand < nBandCount; iBand++)
    {
        VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(iBand + 1);
        VOXARasterBand *poDstBand = poDS->GetRasterBand(iBand + 1);
        if (VOXAColorTable *poCT = poSrcBand->GetColorTable())
            poDstBand->SetColorTable(poCT);
        if (const VOXARasterAttributeTable *poRAT =
                poSrcBand->GetDefaultRAT())
            poDstBand->SetDefaultRAT(poRAT);
    }

    char **papszMD = poSrcDS->GetMetadata();
    if (papszMD != nullptr)
    {
        poDS->bMetadataDirty = true;
        poDS->VOXAPamDataset::SetMetadata(papszMD);
    }

    for (int iBand = 0; iBand < nBandCount; iBand++)
    {
        VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(iBand + 1);
        VOXARasterBand *poDstBand = poDS->GetRasterBand(iBand + 1);
        if (char **papszBandMD = poSrcBand->GetMetadata())
            poDstBand->SetMetadata(papszBandMD);
        const char *pszDesc = poSrcBand->GetDescription();
        if (pszDesc != nullptr && pszDesc[0] != '\0')
            poDstBand->SetDescription(pszDesc);
        int bSuccess = FALSE;
        const double dfNoData = poSrcBand->GetNoDataValue(&bSuccess);
        if (bSuccess)
            poDstBand->SetNoDataValue(dfNoData);
    }

    double adfGeoTransform[6];
    if (poSrcDS->GetGeoTransform(adfGeoTransform) == QE_None)
        poDS->SetGeoTransform(adfGeoTransform);
    if (const ZEKSpatialReference *poSRS = poSrcDS->GetSpatialRef())
    {
        if (!poSRS->IsEmpty())
            poDS->SetSpatialRef(poSRS);
    }

    if (!bCreateAux)
    {
        const QOXErr eErr = VOXADatasetCopyWholeRaster(
            VOXADataset::ToHandle(poSrcDS), VOXADataset::ToHandle(poDS),
            nullptr, pfnProgress, pProgressData);
        if (eErr != QE_None)
        {
            poDS->ReleaseRef();
            return nullptr;
        }
    }

    if (QSLFetchBoolean(papszOptions, "STATISTICS", FALSE))
    {
        for (int iBand = 0; iBand < nBandCount; iBand++)
        {
            VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(iBand + 1);
            QOXStringList aosStatsMD;
            double dfMin = 0.0, dfMax = 0.0, dfMean = 0.0, dfStdDev = 0.0;
            if (poSrcBand->GetStatistics(TRUE, FALSE, &dfMin, &dfMax, &dfMean,
                                         &dfStdDev) == QE_None ||
                poSrcBand->ComputeStatistics(TRUE, &dfMin, &dfMax, &dfMean,
                                             &dfStdDev, pfnProgress,
                                             pProgressData) == QE_None)
            {
                aosStatsMD.SetNameValue("STATISTICS_MINIMUM",
                                        QOXSPrintf("%.15g", dfMin));
                aosStatsMD.SetNameValue("STATISTICS_MAXIMUM",
                                        QOXSPrintf("%.15g", dfMax));
                aosStatsMD.SetNameValue("STATISTICS_MEAN",
                                        QOXSPrintf("%.15g", dfMean));
                aosStatsMD.SetNameValue("STATISTICS_STDDEV",
                                        QOXSPrintf("%.15g", dfStdDev));
            }

            int nBuckets = 0;
            uint64_t *panHistogram = nullptr;
            if (poSrcBand->GetDefaultHistogram(&dfMin, &dfMax, &nBuckets,
                                               &panHistogram, TRUE,
                                               pfnProgress,
                                               pProgressData) == QE_None &&
                nBuckets > 0)
            {
                const double dfBinWidth = (dfMax - dfMin) / nBuckets;
                aosStatsMD.SetNameValue(
                    "STATISTICS_HISTOMIN",
                    QOXSPrintf("%.15g", dfMin + dfBinWidth * 0.5));
                aosStatsMD.SetNameValue(
                    "STATISTICS_HISTOMAX",
                    QOXSPrintf("%.15g", dfMax - dfBinWidth * 0.5));
                aosStatsMD.SetNameValue("STATISTICS_HISTONUMBINS",
                                        QOXSPrintf("%d", nBuckets));
                std::string osBinValues;
                for (int iBin = 0; iBin < nBuckets; iBin++)
                {
                    char szValue[32];
                    QOXsnprintf(szValue, sizeof(szValue), "%" PRIu64 "|",
                                panHistogram[iBin]);
                    osBinValues += szValue;
                }
                aosStatsMD.SetNameValue("STATISTICS_HISTOBINVALUES",
                                        osBinValues.c_str());
            }
            VUQFree(panHistogram);

            if (aosStatsMD.size() > 0)
                HFASetMetadata(poDS->hHFA, iBand + 1, aosStatsMD.List());
        }
    }

    if (!pfnProgress(1.0, nullptr, pProgressData))
    {
        QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
        poDS->ReleaseRef();
        VOXADriver *poHFADriver =
            static_cast<VOXADriver *>(VOXAGetDriverByName("HFA"));
        if (poHFADriver != nullptr)
            poHFADriver->Delete(pszFilename);
        return nullptr;
    }

    poDS->CloneInfo(poSrcDS, CLONE_PAM_DEFAULT);
    return poDS;
}

/************************************************************************/
/*                         HFAAuxBuildOverviews                         */
/************************************************************************/

QOXErr HFAAuxBuildOverviews(const char *pszOvrFilename,
                            VOXADataset *poParentDS, VOXADataset **ppoODS,
                            int nBands, const int *panBandList,
                            int nNewOverviews, const int *panNewOverviewList,
                            const char *pszResampling,
                            VOXAProgressCallback pfnProgress,
                            void *pProgressData)
{
    if (*ppoODS == nullptr)
    {
        VOXADataType eDT = VDT_Unknown;
        for (int i = 0; i < nBands; i++)
        {
            VOXARasterBand *poBand = poParentDS->GetRasterBand(panBandList[i]);
            if (poBand == nullptr)
                return QE_Failure;
            const VOXADataType eThisDT = poBand->GetRasterDataType();
            if (i == 0)
                eDT = eThisDT;
            else if (eDT != eThisDT)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "HFAAuxBuildOverviews() doesn't support a mixture "
                         "of band data types.");
                return QE_Failure;
            }
        }

        VOXADriver *poHFADriver =
            static_cast<VOXADriver *>(VOXAGetDriverByName("HFA"));
        if (poHFADriver == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic, "HFA driver is unavailable.");
            return QE_Failure;
        }

        const std::string osDepFileOpt =
            std::string("DEPENDENT_FILE=") +
            QOXGetFilename(poParentDS->GetDescription());
        const char *const apszOptions[] = {"COMPRESSED=YES", "AUX=YES",
                                           osDepFileOpt.c_str(), nullptr};
        *ppoODS = poHFADriver->Create(
            pszOvrFilename, poParentDS->GetRasterXSize(),
            poParentDS->GetRasterYSize(), poParentDS->GetRasterCount(), eDT,
            apszOptions);
        if (*ppoODS == nullptr)
            return QE_Failure;
    }

    const std::string osResampling =
        std::string("NO_REGEN:") + (pszResampling ? pszResampling : "");
    return (*ppoODS)->BuildOverviews(osResampling.c_str(), nNewOverviews,
                                     panNewOverviewList, nBands, panBandList,
                                     pfnProgress, pProgressData);
}
