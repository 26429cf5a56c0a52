/*
 * hfarasterband.cpp: one band of an Erdas Imagine dataset, or one internal
 * overview of it: block access with sub-byte pixels expanded and packed,
 * colour table, nodata, name, overviews, statistics and histogram items
 * read from the band's nodes, and the writing of a whole attribute table.
 */
#include "hfadataset.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

/************************************************************************/
/*                            Construction                              */
/************************************************************************/

HFARasterBand::HFARasterBand(HFADataset *poDSIn, int nBandIn, int iOverview)
    : nThisOverview(iOverview), hHFA(poDSIn->hHFA)
{
    if (iOverview == -1)
        poDS = poDSIn;
    nBand = nBandIn;
    eAccess = poDSIn->GetAccess();

    int nCompression = 0;
    HFAGetBandInfo(hHFA, nBand, &eHFADataType, &nBlockXSize, &nBlockYSize,
                   &nCompression);

    if (iOverview >= 0)
    {
        nOverviews = 0;
        EPTType eOverviewType = EPT_u8;
        if (HFAGetOverviewInfo(hHFA, nBand, iOverview, &nRasterXSize,
                               &nRasterYSize, &nBlockXSize, &nBlockYSize,
                               &eOverviewType) != QE_None)
        {
            nRasterXSize = 0;
            nRasterYSize = 0;
            return;
        }
        if (eHFADataType == EPT_u1 && eOverviewType == EPT_u8)
        {
            VOXAMajorObject::SetMetadataItem("RESAMPLING",
                                             "AVERAGE_BIT2GRAYSCALE");
            VOXAMajorObject::SetMetadataItem("NBITS", "8");
        }
        eHFADataType = eOverviewType;
    }
    else
    {
        nRasterXSize = poDSIn->GetRasterXSize();
        nRasterYSize = poDSIn->GetRasterYSize();
    }

    if (nCompression != 0)
        VOXAMajorObject::SetMetadataItem("COMPRESSION", "RLE",
                                         "IMAGE_STRUCTURE");

    switch (eHFADataType)
    {
        case EPT_u1:
        case EPT_u2:
        case EPT_u4:
        case EPT_u8:
        case EPT_s8:
            eDataType = VDT_Byte;
            break;
        case EPT_u16:
            eDataType = VDT_UInt16;
            break;
        case EPT_s16:
            eDataType = VDT_Int16;
            break;
        case EPT_u32:
            eDataType = VDT_UInt32;
            break;
        case EPT_s32:
            eDataType = VDT_Int32;
            break;
        case EPT_f32:
            eDataType = VDT_Float32;
            break;
        case EPT_f64:
            eDataType = VDT_Float64;
            break;
        case EPT_c64:
            eDataType = VDT_CFloat32;
            break;
        case EPT_c128:
            eDataType = VDT_CFloat64;
            break;
        default:
            eDataType = VDT_Byte;
            QOXDebug("VOXA", "Unsupported pixel type in HFARasterBand: %d.",
                     static_cast<int>(eHFADataType));
            break;
    }

    if (HFAGetDataTypeBits(eHFADataType) < 8)
    {
        VOXAMajorObject::SetMetadataItem(
            "NBITS",
            QOXSPrintf("%d", HFAGetDataTypeBits(eHFADataType)),
            "IMAGE_STRUCTURE");
    }
    if (eHFADataType == EPT_s8)
        VOXAMajorObject::SetMetadataItem("PIXELTYPE", "SIGNEDBYTE",
                                         "IMAGE_STRUCTURE");

    if (iOverview >= 0)
        return;

    int nColors = 0;
    double *apadfPCT[4] = {nullptr, nullptr, nullptr, nullptr};
    double *padfBins = nullptr;
    if (HFAGetPCT(hHFA, nBand, &nColors, &apadfPCT[0], &apadfPCT[1],
                  &apadfPCT[2], &apadfPCT[3], &padfBins) == QE_None &&
        nColors > 0)
    {
        poCT = new VOXAColorTable();
        auto ToByte = [](double dfValue) -> short
        {
            const double dfScaled = dfValue * 256.0;
            if (!(dfScaled < 255.0))
                return 255; /* also NaN */
            if (!(dfScaled > 0.0))
                return 0;
            return static_cast<short>(dfScaled);
        };
        for (int iColor = 0; iColor < nColors; iColor++)
        {
            VOXAColorEntry sEntry;
            sEntry.component1 = ToByte(apadfPCT[0][iColor]);
            sEntry.component2 = ToByte(apadfPCT[1][iColor]);
            sEntry.component3 = ToByte(apadfPCT[2][iColor]);
            sEntry.component4 = ToByte(apadfPCT[3][iColor]);
            if (padfBins != nullptr)
            {
                const double dfIdx = padfBins[iColor];
                if (!(dfIdx >= 0.0 && dfIdx <= 65535.0))
                {
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "Invalid index padfBins[%d] = %g", iColor,
                             dfIdx);
                    break;
                }
                poCT->SetColorEntry(static_cast<int>(dfIdx), &sEntry);
            }
            else
            {
                poCT->SetColorEntry(iColor, &sEntry);
            }
        }
    }
}

HFARasterBand::~HFARasterBand()
{
    FlushCache(true);
    for (int i = 0; i < nOverviews; i++)
        delete papoOverviewBands[i];
    QOXFree(papoOverviewBands);
    delete poCT;
    delete poDefaultRAT;
}

HFAEntry *HFARasterBand::GetBandNode()
{
    if (hHFA == nullptr || nBand < 1 || nBand > hHFA->nBandCount)
        return nullptr;
    return hHFA->papoBands[nBand - 1]->poNode;
}

/************************************************************************/
/*                         Block reading and writing                    */
/************************************************************************/

QOXErr HFARasterBand::IReadBlock(int nBlockXOff, int nBlockYOff, void *pImage)
{
    const int nDataSize = VOXAGetDataTypeSizeBytes(eDataType) * nBlockXSize *
                          nBlockYSize;
    const QOXErr eErr =
        nThisOverview == -1
            ? HFAGetRasterBlockEx(hHFA, nBand, nBlockXOff, nBlockYOff, pImage,
                                  nDataSize)
            : HFAGetOverviewRasterBlockEx(hHFA, nBand, nThisOverview,
                                          nBlockXOff, nBlockYOff, pImage,
                                          nDataSize);
    if (eErr != QE_None)
        return eErr;

    int nBits = 0;
    if (eHFADataType == EPT_u4)
        nBits = 4;
    else if (eHFADataType == EPT_u2)
        nBits = 2;
    else if (eHFADataType == EPT_u1)
        nBits = 1;
    if (nBits == 0)
        return QE_None;

    /* Back to front, so that no packed byte is overwritten before use. */
    uint8_t *pabyData = static_cast<uint8_t *>(pImage);
    const unsigned nMask = (1U << nBits) - 1;
    for (int64_t k = static_cast<int64_t>(nBlockXSize) * nBlockYSize - 1;
         k >= 0; k--)
    {
        const int64_t nBit = k * nBits;
        pabyData[k] = static_cast<uint8_t>(
            (pabyData[nBit >> 3] >> (nBit & 7)) & nMask);
    }
    return QE_None;
}

QOXErr HFARasterBand::IWriteBlock(int nBlockXOff, int nBlockYOff,
                                  void *pImage)
{
    int nBits = 0;
    if (eHFADataType == EPT_u4)
        nBits = 4;
    else if (eHFADataType == EPT_u2)
        nBits = 2;
    else if (eHFADataType == EPT_u1)
        nBits = 1;

    void *pOutData = pImage;
    std::vector<uint8_t> abyPacked;
    if (nBits != 0)
    {
        const size_t nPixels = static_cast<size_t>(nBlockXSize) * nBlockYSize;
        try
        {
            abyPacked.assign(nPixels, 0);
        }
        catch (const std::bad_alloc &)
        {
            return QE_Failure;
        }
        const uint8_t *pabyIn = static_cast<const uint8_t *>(pImage);
        const unsigned nMask = (1U << nBits) - 1;
        for (size_t k = 0; k < nPixels; k++)
        {
            const size_t nBit = k * nBits;
            abyPacked[nBit >> 3] = static_cast<uint8_t>(
                abyPacked[nBit >> 3] | ((pabyIn[k] & nMask) << (nBit & 7)));
        }
        pOutData = abyPacked.data();
    }

    return nThisOverview == -1
               ? HFASetRasterBlock(hHFA, nBand, nBlockXOff, nBlockYOff,
                                   pOutData)
               : HFASetOverviewRasterBlock(hHFA, nBand, nThisOverview,
                                           nBlockXOff, nBlockYOff, pOutData);
}

/************************************************************************/
/*                       Name, metadata, nodata                         */
/************************************************************************/

const char *HFARasterBand::GetDescription() const
{
    const char *pszName = HFAGetBandDescription(hHFA, nBand);
    return pszName != nullptr ? pszName : VOXAPamRasterBand::GetDescription();
}

void HFARasterBand::SetDescription(const char *pszName)
{
    if (pszName == nullptr || pszName[0] == '\0')
        return;
    if (nBand >= 1 && nBand <= hHFA->nBandCount)
        hHFA->papoBands[nBand - 1]->SetBandName(pszName);
}

QOXErr HFARasterBand::SetMetadata(QSLConstList papszMDIn,
                                  const char *pszDomain)
{
    bMetadataDirty = true;
    return VOXAPamRasterBand::SetMetadata(papszMDIn, pszDomain);
}

QOXErr HFARasterBand::SetMetadataItem(const char *pszTag,
                                      const char *pszValue,
                                      const char *pszDomain)
{
    bMetadataDirty = true;
    return VOXAPamRasterBand::SetMetadataItem(pszTag, pszValue, pszDomain);
}

double HFARasterBand::GetNoDataValue(int *pbSuccess)
{
    double dfNoData = 0.0;
    if (HFAGetBandNoData(hHFA, nBand, &dfNoData))
    {
        if (pbSuccess != nullptr)
            *pbSuccess = TRUE;
        return dfNoData;
    }
    return VOXAPamRasterBand::GetNoDataValue(pbSuccess);
}

QOXErr HFARasterBand::SetNoDataValue(double dfValue)
{
    return HFASetBandNoData(hHFA, nBand, dfValue);
}

double HFARasterBand::GetMinimum(int *pbSuccess)
{
    const char *pszValue = GetMetadataItem("STATISTICS_MINIMUM");
    if (pszValue != nullptr)
    {
        if (pbSuccess != nullptr)
            *pbSuccess = TRUE;
        return QOXAtofM(pszValue);
    }
    return VOXARasterBand::GetMinimum(pbSuccess);
}

double HFARasterBand::GetMaximum(int *pbSuccess)
{
    const char *pszValue = GetMetadataItem("STATISTICS_MAXIMUM");
    if (pszValue != nullptr)
    {
        if (pbSuccess != nullptr)
            *pbSuccess = TRUE;
        return QOXAtofM(pszValue);
    }
    return VOXARasterBand::GetMaximum(pbSuccess);
}

/************************************************************************/
/*                             Colour table                             */
/************************************************************************/

VOXAColorInterp HFARasterBand::GetColorInterpretation()
{
    return poCT != nullptr ? VCI_PaletteIndex : VCI_Undefined;
}

VOXAColorTable *HFARasterBand::GetColorTable()
{
    return poCT;
}

QOXErr HFARasterBand::SetColorTable(VOXAColorTable *poCTable)
{
    if (GetAccess() == VA_ReadOnly)
    {
        QOXError(QE_Failure, QOXE_ReadOnly,
                 "Unable to set color table on read-only file.");
        return QE_Failure;
    }

    if (poCTable == nullptr)
    {
        delete poCT;
        poCT = nullptr;
        HFASetPCT(hHFA, nBand, 0, nullptr, nullptr, nullptr, nullptr);
        return QE_None;
    }

    int nColors = poCTable->GetColorEntryCount();

    /* Trailing entries that only repeat the first one past the attribute
     * table's rows are not worth storing. */
    VOXARasterAttributeTable *poRAT = GetDefaultRAT();
    const int nRATRows = poRAT != nullptr ? poRAT->GetRowCount() : 0;
    if (nRATRows > 0 && nRATRows < nColors)
    {
        bool bAllSame = true;
        const VOXAColorEntry *psRef = poCTable->GetColorEntry(nRATRows);
        for (int i = nRATRows + 1; bAllSame && i < nColors; i++)
        {
            const VOXAColorEntry *ps = poCTable->GetColorEntry(i);
            bAllSame = psRef != nullptr && ps != nullptr &&
                       ps->component1 == psRef->component1 && ps->component2 == psRef->component2 &&
                       ps->component3 == psRef->component3 && ps->component4 == psRef->component4;
        }
        if (bAllSame)
        {
            QOXDebug("HFA",
                     "SetColorTable: Truncating PCT size (%d) to RAT size "
                     "(%d)",
                     nColors, nRATRows);
            nColors = nRATRows;
        }
    }

    std::vector<double> adfRed(nColors), adfGreen(nColors), adfBlue(nColors),
        adfAlpha(nColors);
    for (int iColor = 0; iColor < nColors; iColor++)
    {
        VOXAColorEntry sRGB;
        poCTable->GetColorEntryAsRGB(iColor, &sRGB);
        adfRed[iColor] = sRGB.component1 / 255.0;
        adfGreen[iColor] = sRGB.component2 / 255.0;
        adfBlue[iColor] = sRGB.component3 / 255.0;
        adfAlpha[iColor] = sRGB.component4 / 255.0;
    }

    HFASetPCT(hHFA, nBand, nColors, adfRed.data(), adfGreen.data(),
              adfBlue.data(), adfAlpha.data());

    delete poCT;
    poCT = poCTable->Clone();
    return QE_None;
}

/************************************************************************/
/*                              Overviews                               */
/************************************************************************/

void HFARasterBand::LoadOverviewBands()
{
    if (nOverviews != -1)
        return;

    nOverviews = HFAGetOverviewCount(hHFA, nBand);
    if (nOverviews < 0)
        nOverviews = 0;
    if (nOverviews == 0)
        return;

    papoOverviewBands = static_cast<HFARasterBand **>(
        QOXCalloc(nOverviews, sizeof(HFARasterBand *)));
    HFADataset *poHFADS = static_cast<HFADataset *>(poDS);
    for (int i = 0; i < nOverviews; i++)
    {
        papoOverviewBands[i] = new HFARasterBand(poHFADS, nBand, i);
        if (papoOverviewBands[i]->GetXSize() == 0)
        {
            delete papoOverviewBands[i];
            papoOverviewBands[i] = nullptr;
        }
    }
}

int HFARasterBand::GetOverviewCount()
{
    if (nThisOverview >= 0)
        return 0;
    LoadOverviewBands();
    if (nOverviews == 0)
        return VOXARasterBand::GetOverviewCount();
    return nOverviews;
}

VOXARasterBand *HFARasterBand::GetOverview(int i)
{
    if (nThisOverview >= 0)
        return nullptr;
    LoadOverviewBands();
    if (nOverviews == 0)
        return VOXARasterBand::GetOverview(i);
    if (i < 0 || i >= nOverviews)
        return nullptr;
    return papoOverviewBands[i];
}

QOXErr HFARasterBand::RemoveOverviews()
{
    if (nOverviews == 0)
        return QE_None;

    for (int i = 0; i < nOverviews; i++)
        delete papoOverviewBands[i];
    QOXFree(papoOverviewBands);
    papoOverviewBands = nullptr;
    nOverviews = 0;

    /* The library's own overview layers of this band go first: they point
     * at the nodes removed below. */
    HFABand *poBand = hHFA->papoBands[nBand - 1];
    for (HFABand *poOvr : poBand->apoOverviews)
        delete poOvr;
    poBand->apoOverviews.clear();
    poBand->bOverviewsPending = false;

    HFAEntry *poNode = poBand->poNode;
    if (HFAEntry *poRRD = poNode->GetNamedChild("RRDNamesList"))
        HFAEntry::DetachAndDelete(poRRD);
    for (HFAEntry *poChild = poNode->GetChild(); poChild != nullptr;)
    {
        HFAEntry *poNext = poChild->GetNext();
        if (EQUAL(poChild->GetType(), "Eimg_Layer_SubSample"))
            HFAEntry::DetachAndDelete(poChild);
        poChild = poNext;
    }

    if (hHFA->psDependentFile != nullptr && hHFA->psDependentFile != hHFA)
    {
        HFAInfo_t *psDep = hHFA->psDependentFile;
        /* No band may keep layers of the file about to go. */
        for (int i = 0; i < hHFA->nBandCount; i++)
        {
            auto &apo = hHFA->papoBands[i]->apoOverviews;
            for (HFABand *&poOvr : apo)
            {
                if (poOvr != nullptr && poOvr->psInfo == psDep)
                {
                    delete poOvr;
                    poOvr = nullptr;
                }
            }
            apo.erase(std::remove(apo.begin(), apo.end(), nullptr),
                      apo.end());
        }
        const std::string osFilename =
            QOXFormFilename(psDep->pszDirectory, psDep->pszLeafName, nullptr);
        HFAClose(psDep);
        hHFA->psDependentFile = nullptr;
        QOXDebug("HFA", "Unlink(%s)", osFilename.c_str());
        VUQUnlink(osFilename.c_str());
    }
    return QE_None;
}

QOXErr HFARasterBand::BuildOverviews(const char *pszResampling,
                                     int nReqOverviews,
                                     const int *panOverviewList,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressData)
{
    LoadOverviewBands();

    if (nThisOverview != -1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to build overviews on an overview layer.");
        return QE_Failure;
    }

    if (nReqOverviews == 0)
        return RemoveOverviews();

    bool bNoRegen = false;
    if (STARTS_WITH_CI(pszResampling, "NO_REGEN:"))
    {
        pszResampling += 9;
        bNoRegen = true;
    }

    std::vector<VOXARasterBandH> ahOverviewBands(nReqOverviews, nullptr);
    for (int i = 0; i < nReqOverviews; i++)
    {
        const int nReqOvLevel =
            VOXAOvLevelAdjust2(panOverviewList[i], nRasterXSize, nRasterYSize);
        for (int j = 0; j < nOverviews && ahOverviewBands[i] == nullptr; j++)
        {
            if (papoOverviewBands[j] == nullptr)
                continue;
            const int nOvFactor = VOXAComputeOvFactor(
                papoOverviewBands[j]->GetXSize(), GetXSize(),
                papoOverviewBands[j]->GetYSize(), GetYSize());
            if (nOvFactor == nReqOvLevel)
                ahOverviewBands[i] = papoOverviewBands[j];
        }

        if (ahOverviewBands[i] == nullptr)
        {
            const int iResult = HFACreateOverview(
                hHFA, nBand, panOverviewList[i], pszResampling);
            if (iResult < 0)
                return QE_Failure;

            if (iResult + 1 > nOverviews)
            {
                HFARasterBand **papoNew = static_cast<HFARasterBand **>(
                    QOXRealloc(papoOverviewBands,
                               sizeof(HFARasterBand *) * (iResult + 1)));
                if (papoNew == nullptr)
                    return QE_Failure;
                papoOverviewBands = papoNew;
                for (int k = nOverviews; k < iResult + 1; k++)
                    papoOverviewBands[k] = nullptr;
                nOverviews = iResult + 1;
            }
            delete papoOverviewBands[iResult];
            papoOverviewBands[iResult] = new HFARasterBand(
                static_cast<HFADataset *>(poDS), nBand, iResult);
            ahOverviewBands[i] = papoOverviewBands[iResult];
        }
    }

    if (bNoRegen)
        return QE_None;

    return VOXARegenerateOverviews(
        VOXARasterBand::ToHandle(this), nReqOverviews, ahOverviewBands.data(),
        pszResampling, pfnProgress, pProgressData);
}

/************************************************************************/
/*                              Histogram                               */
/************************************************************************/

QOXErr HFARasterBand::GetDefaultHistogram(double *pdfMin, double *pdfMax,
                                          int *pnBuckets,
                                          uint64_t **ppanHistogram,
                                          int bForce,
                                          VOXAProgressCallback pfnProgress,
                                          void *pProgressData)
{
    const char *pszBinValues = GetMetadataItem("STATISTICS_HISTOBINVALUES");
    const char *pszHistoMin = GetMetadataItem("STATISTICS_HISTOMIN");
    const char *pszHistoMax = GetMetadataItem("STATISTICS_HISTOMAX");
    if (pszBinValues == nullptr || pszHistoMin == nullptr ||
        pszHistoMax == nullptr)
        return VOXAPamRasterBand::GetDefaultHistogram(
            pdfMin, pdfMax, pnBuckets, ppanHistogram, bForce, pfnProgress,
            pProgressData);

    *pdfMin = QOXAtof(pszHistoMin);
    *pdfMax = QOXAtof(pszHistoMax);

    int nBuckets = 0;
    for (const char *psz = pszBinValues; *psz != '\0'; psz++)
        if (*psz == '|')
            nBuckets++;
    *pnBuckets = nBuckets;

    *ppanHistogram = static_cast<uint64_t *>(
        QOXCalloc(std::max(1, nBuckets), sizeof(uint64_t)));
    if (*ppanHistogram == nullptr)
        return QE_Failure;
    const char *pszNext = pszBinValues;
    for (int i = 0; i < nBuckets; i++)
    {
        (*ppanHistogram)[i] = std::strtoull(pszNext, nullptr, 10);
        while (*pszNext != '|' && *pszNext != '\0')
            pszNext++;
        if (*pszNext == '|')
            pszNext++;
    }

    /* The stored limits are the centres of the end buckets. A single
     * bucket has no width to derive: it is taken as one unit wide. */
    const double dfHalfWidth =
        nBuckets > 1 ? (*pdfMax - *pdfMin) / (nBuckets - 1) / 2 : 0.5;
    *pdfMin -= dfHalfWidth;
    *pdfMax += dfHalfWidth;
    return QE_None;
}

/************************************************************************/
/*                          ReadAuxStatistics                           */
/************************************************************************/

void HFARasterBand::ReadAuxStatistics()
{
    if (nThisOverview != -1)
        return;
    HFAEntry *poBandNode = GetBandNode();
    if (poBandNode == nullptr)
        return;

    for (const HFAAuxMetadataRow *psRow = HFAGetAuxMetadataTable();
         psRow->pszItem != nullptr; psRow++)
    {
        HFAEntry *poEntry = psRow->pszNodePath[0] == '\0'
                                ? poBandNode
                                : poBandNode->GetNamedChild(psRow->pszNodePath);
        if (poEntry == nullptr)
            continue;
        const char *pszFieldName = psRow->pszTypedField + 1;

        switch (psRow->pszTypedField[0])
        {
            case 'd':
            case 'i':
            case 'l':
            {
                const bool bDouble = psRow->pszTypedField[0] == 'd';
                QOXErr eErr = QE_None;
                int nCount = poEntry->GetFieldCount(pszFieldName, &eErr);
                if (eErr != QE_None)
                    break;
                if (nCount > 65536)
                {
                    nCount = 65536;
                    QOXDebug("HFA", "Limiting %s to %d entries",
                             psRow->pszItem, nCount);
                }
                std::string osValueList;
                bool bOK = true;
                for (int i = 0; i < nCount && bOK; i++)
                {
                    char szFullName[128];
                    QOXsnprintf(szFullName, sizeof(szFullName), "%s[%d]",
                                pszFieldName, i);
                    char szValue[100];
                    if (bDouble)
                    {
                        const double dfValue =
                            poEntry->GetDoubleField(szFullName, &eErr);
                        QOXsnprintf(szValue, sizeof(szValue), "%.14g",
                                    dfValue);
                    }
                    else
                    {
                        const int nValue =
                            poEntry->GetIntField(szFullName, &eErr);
                        QOXsnprintf(szValue, sizeof(szValue), "%d", nValue);
                    }
                    if (eErr != QE_None)
                    {
                        bOK = false;
                        break;
                    }
                    if (i > 0)
                        osValueList += ",";
                    osValueList += szValue;
                }
                if (bOK)
                    SetMetadataItem(psRow->pszItem, osValueList.c_str());
                break;
            }
            case 's':
            case 'e':
            {
                QOXErr eErr = QE_None;
                const char *pszValue =
                    poEntry->GetStringField(pszFieldName, &eErr);
                if (eErr == QE_None && pszValue != nullptr)
                    SetMetadataItem(psRow->pszItem, pszValue);
                break;
            }
            default:
                break;
        }
    }

    if (poDefaultRAT == nullptr)
        poDefaultRAT = new HFARasterAttributeTable(this, "Descriptor_Table");

    const char *pszLayerType = GetMetadataItem("LAYER_TYPE");
    if (pszLayerType != nullptr)
        poDefaultRAT->SetTableType(STARTS_WITH_CI(pszLayerType, "athematic")
                                       ? VRATT_Athematic
                                       : VRATT_Thematic);
}

/************************************************************************/
/*                          ReadHistogramTable                          */
/************************************************************************/

void HFARasterBand::ReadHistogramTable()
{
    if (nThisOverview != -1)
        return;
    HFAEntry *poBandNode = GetBandNode();
    if (poBandNode == nullptr)
        return;
    HFAEntry *poEntry =
        poBandNode->GetNamedChild("Descriptor_Table.Histogram");
    if (poEntry == nullptr)
        return;

    const int nNumBins = poEntry->GetIntField("numRows");
    if (nNumBins < 0)
        return;
    if (nNumBins > 1000000)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Unreasonably large histogram: %d",
                 nNumBins);
        return;
    }

    const int nOffset = poEntry->GetIntField("columnDataPtr");
    const char *pszType = poEntry->GetStringField("dataType");
    const bool bReal = pszType != nullptr && STARTS_WITH_CI(pszType, "real");
    const int nBinSize = bReal ? 8 : 4;

    std::vector<uint8_t> abyData(static_cast<size_t>(nNumBins) * nBinSize);
    if (VUQFSeekL(hHFA->fpFile, static_cast<uint32_t>(nOffset), SEEK_SET) != 0 ||
        VUQFReadL(abyData.data(), nBinSize, nNumBins, hHFA->fpFile) !=
            static_cast<size_t>(nNumBins))
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Cannot read histogram values.");
        return;
    }

    std::vector<uint64_t> anHistogram(nNumBins);
    for (int i = 0; i < nNumBins; i++)
    {
        if (bReal)
        {
            double dfValue;
            memcpy(&dfValue, abyData.data() + i * 8, 8);
            QOX_LSBPTR64(&dfValue);
            if (!(dfValue >= 0.0) || dfValue >= 18446744073709551616.0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Out of range hist vals.");
                return;
            }
            anHistogram[i] = static_cast<uint64_t>(dfValue);
        }
        else
        {
            int32_t nValue;
            memcpy(&nValue, abyData.data() + i * 4, 4);
            QOX_LSBPTR32(&nValue);
            if (nValue < 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Out of range hist vals.");
                return;
            }
            anHistogram[i] = static_cast<uint64_t>(nValue);
        }
    }

    HFAEntry *poBinEntry =
        poBandNode->GetNamedChild("Descriptor_Table.#Bin_Function840#");
    if (poBinEntry != nullptr &&
        EQUAL(poBinEntry->GetType(), "Edsc_BinFunction840"))
    {
        const char *pszBinType =
            poBinEntry->GetStringField("binFunction.type.string");
        if (pszBinType != nullptr && EQUAL(pszBinType, "BFUnique"))
        {
            double *padfBins = HFAReadPCTBins(poBinEntry, nNumBins);
            if (padfBins != nullptr)
            {
                int nMaxValue = 0;
                bool bConvenient = true;
                for (int i = 0; i < nNumBins; i++)
                {
                    const double dfBin = padfBins[i];
                    if (!(dfBin >= 0 && dfBin <= 1000) ||
                        std::floor(dfBin) != dfBin)
                    {
                        bConvenient = false;
                        break;
                    }
                    nMaxValue = std::max(nMaxValue, static_cast<int>(dfBin));
                }
                if (!bConvenient)
                {
                    QOXDebug("HFA",
                             "Unable to offer histogram because unique "
                             "values list is not convenient to reform as "
                             "HISTOBINVALUES.");
                    VUQFree(padfBins);
                    return;
                }
                std::vector<uint64_t> anNew(nMaxValue + 1, 0);
                for (int i = 0; i < nNumBins; i++)
                    anNew[static_cast<int>(padfBins[i])] = anHistogram[i];
                VUQFree(padfBins);
                anHistogram = std::move(anNew);

                VOXAPamRasterBand::SetMetadataItem("STATISTICS_HISTOMIN",
                                                   "0");
                VOXAPamRasterBand::SetMetadataItem(
                    "STATISTICS_HISTOMAX",
                    QOXSPrintf("%d", nMaxValue));
                VOXAPamRasterBand::SetMetadataItem(
                    "STATISTICS_HISTONUMBINS",
                    QOXSPrintf("%d", nMaxValue + 1));
                bMetadataDirty = true;
            }
        }
    }

    std::string osBinValues;
    osBinValues.reserve(1024);
    for (uint64_t nCount : anHistogram)
    {
        char szValue[32];
        QOXsnprintf(szValue, sizeof(szValue), "%" PRIu64 "|", nCount);
        osBinValues += szValue;
    }
    VOXAPamRasterBand::SetMetadataItem("STATISTICS_HISTOBINVALUES",
                                       osBinValues.c_str());
    bMetadataDirty = true;
}

/************************************************************************/
/*                          Attribute tables                            */
/************************************************************************/

VOXARasterAttributeTable *HFARasterBand::GetDefaultRAT()
{
    if (poDefaultRAT == nullptr)
        poDefaultRAT = new HFARasterAttributeTable(this, "Descriptor_Table");
    return poDefaultRAT;
}

QOXErr HFARasterBand::SetDefaultRAT(const VOXARasterAttributeTable *poRAT)
{
    if (poRAT == nullptr)
        return QE_Failure;

    delete poDefaultRAT;
    poDefaultRAT = nullptr;

    const QOXErr eErr = WriteNamedRAT("Descriptor_Table", poRAT);
    if (eErr == QE_None)
        poDefaultRAT = new HFARasterAttributeTable(this, "Descriptor_Table");
    return eErr;
}

QOXErr HFARasterBand::WriteNamedRAT(const char * /*pszName*/,
                                    const VOXARasterAttributeTable *poRAT)
{
    HFAEntry *poBandNode = GetBandNode();
    if (poBandNode == nullptr)
        return QE_Failure;

    HFAEntry *poDT = poBandNode->GetNamedChild("Descriptor_Table");
    if (poDT == nullptr || !EQUAL(poDT->GetType(), "Edsc_Table"))
        poDT = HFAEntry::CreateNode(hHFA, "Descriptor_Table", "Edsc_Table",
                                    poBandNode);
    if (poDT == nullptr)
        return QE_Failure;

    const int nRowCount = poRAT->GetRowCount();
    poDT->SetIntField("numrows", nRowCount);

    double dfBinSize = 0.0;
    double dfRow0Min = 0.0;
    if (poRAT->GetLinearBinning(&dfRow0Min, &dfBinSize))
    {
        HFAEntry *poBinFunction = poDT->GetNamedChild("#Bin_Function#");
        if (poBinFunction == nullptr ||
            !EQUAL(poBinFunction->GetType(), "Edsc_BinFunction"))
            poBinFunction = HFAEntry::CreateNode(hHFA, "#Bin_Function#",
                                                 "Edsc_BinFunction", poDT);
        if (poBinFunction != nullptr)
        {
            const char *pszLayerType =
                poBandNode->GetStringField("layerType");
            const bool bLinear = pszLayerType != nullptr &&
                                 !STARTS_WITH_CI(pszLayerType, "thematic");
            poBinFunction->SetStringField("binFunctionType",
                                          bLinear ? "linear" : "direct");
            poBinFunction->SetDoubleField("minLimit", dfRow0Min);
            poBinFunction->SetDoubleField(
                "maxLimit", (nRowCount - 1) * dfBinSize + dfRow0Min);
            poBinFunction->SetIntField("numBins", nRowCount);
        }
    }

    for (int col = 0; col < poRAT->GetColumnCount(); col++)
    {
        const VOXARATFieldUsage eUsage = poRAT->GetUsageOfCol(col);
        const VOXARATFieldType eType = poRAT->GetTypeOfCol(col);
        std::string osName = poRAT->GetNameOfCol(col) != nullptr
                                 ? poRAT->GetNameOfCol(col)
                                 : "";
        switch (eUsage)
        {
            case VRFU_Red:
                osName = "Red";
                break;
            case VRFU_Green:
                osName = "Green";
                break;
            case VRFU_Blue:
                osName = "Blue";
                break;
            case VRFU_Alpha:
                osName = "Opacity";
                break;
            case VRFU_PixelCount:
                osName = "Histogram";
                break;
            case VRFU_Name:
                osName = "Class_Names";
                break;
            default:
                break;
        }

        const bool bColor = eUsage == VRFU_Red || eUsage == VRFU_Green ||
                            eUsage == VRFU_Blue || eUsage == VRFU_Alpha;
        if (!bColor && eUsage != VRFU_PixelCount && eType != VRFT_Real &&
            eType != VRFT_String && eType != VRFT_Integer)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Writing this data type in a column is not supported "
                     "for this Raster Attribute Table.");
            continue;
        }

        HFAEntry *poColumn = poDT->GetNamedChild(osName.c_str());
        if (poColumn == nullptr || !EQUAL(poColumn->GetType(), "Edsc_Column"))
            poColumn = HFAEntry::CreateNode(hHFA, osName.c_str(),
                                            "Edsc_Column", poDT);
        if (poColumn == nullptr)
            return QE_Failure;
        poColumn->SetIntField("numRows", nRowCount);

        auto WriteAt = [this](uint32_t nOffset, const void *pData,
                              size_t nBytes)
        {
            if (nBytes == 0)
                return true;
            return VUQFSeekL(hHFA->fpFile, nOffset, SEEK_SET) == 0 &&
                   VUQFWriteL(pData, 1, nBytes, hHFA->fpFile) == nBytes;
        };

        bool bOK = true;
        if (bColor || eUsage == VRFU_PixelCount || eType == VRFT_Real)
        {
            const uint32_t nOffset = HFAReserveSpace(
                hHFA, static_cast<uint32_t>(sizeof(double) * nRowCount));
            poColumn->SetIntField("columnDataPtr", static_cast<int>(nOffset));
            poColumn->SetStringField("dataType", "real");
            std::vector<double> adfValues(nRowCount);
            for (int i = 0; i < nRowCount; i++)
            {
                adfValues[i] = bColor ? poRAT->GetValueAsInt(i, col) / 255.0
                                      : poRAT->GetValueAsDouble(i, col);
                QOX_LSBPTR64(&adfValues[i]);
            }
            bOK = WriteAt(nOffset, adfValues.data(),
                          sizeof(double) * nRowCount);
        }
        else if (eType == VRFT_String)
        {
            int nMaxNumChars = 0;
            for (int i = 0; i < nRowCount; i++)
            {
                const int nLen =
                    static_cast<int>(strlen(poRAT->GetValueAsString(i, col)));
                nMaxNumChars = std::max(nMaxNumChars, nLen + 1);
            }
            const uint32_t nOffset = HFAReserveSpace(
                hHFA, static_cast<uint32_t>(nMaxNumChars) * (nRowCount + 1));
            poColumn->SetIntField("columnDataPtr", static_cast<int>(nOffset));
            poColumn->SetStringField("dataType", "string");
            poColumn->SetIntField("maxNumChars", nMaxNumChars);
            std::vector<char> achBuffer(
                static_cast<size_t>(nRowCount + 1) * nMaxNumChars, 0);
            for (int i = 0; i < nRowCount; i++)
            {
                const char *pszValue = poRAT->GetValueAsString(i, col);
                memcpy(achBuffer.data() + static_cast<size_t>(i) * nMaxNumChars,
                       pszValue, strlen(pszValue));
            }
            bOK = WriteAt(nOffset, achBuffer.data(),
                          static_cast<size_t>(nRowCount) * nMaxNumChars);
        }
        else
        {
            const uint32_t nOffset = HFAReserveSpace(
                hHFA, static_cast<uint32_t>(sizeof(int32_t) * nRowCount));
            poColumn->SetIntField("columnDataPtr", static_cast<int>(nOffset));
            poColumn->SetStringField("dataType", "integer");
            std::vector<int32_t> anValues(nRowCount);
            for (int i = 0; i < nRowCount; i++)
            {
                anValues[i] = poRAT->GetValueAsInt(i, col);
                QOX_LSBPTR32(&anValues[i]);
            }
            bOK = WriteAt(nOffset, anValues.data(),
                          sizeof(int32_t) * nRowCount);
        }
        if (!bOK)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "WriteNamedRAT() failed");
            return QE_Failure;
        }
    }
    return QE_None;
}
