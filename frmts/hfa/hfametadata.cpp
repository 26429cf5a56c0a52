/*
 * hfametadata.cpp: name=value metadata of HFA datasets and bands (the
 * general table and the items the format keeps in its own nodes), the
 * polynomial map-to-pixel transform stack, and the camera model.
 */
#include "hfa_p.h"

#include "qox_error.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

const HFAAuxMetadataRow *HFAGetAuxMetadataTable()
{
    static const HFAAuxMetadataRow asRows[] = {
        {"Statistics", "dminimum", "STATISTICS_MINIMUM", "Esta_Statistics"},
        {"Statistics", "dmaximum", "STATISTICS_MAXIMUM", "Esta_Statistics"},
        {"Statistics", "dmean", "STATISTICS_MEAN", "Esta_Statistics"},
        {"Statistics", "dmedian", "STATISTICS_MEDIAN", "Esta_Statistics"},
        {"Statistics", "dmode", "STATISTICS_MODE", "Esta_Statistics"},
        {"Statistics", "dstddev", "STATISTICS_STDDEV", "Esta_Statistics"},
        {"HistogramParameters", "lBinFunction.numBins",
         "STATISTICS_HISTONUMBINS", "Eimg_StatisticsParameters830"},
        {"HistogramParameters", "dBinFunction.minLimit", "STATISTICS_HISTOMIN",
         "Eimg_StatisticsParameters830"},
        {"HistogramParameters", "dBinFunction.maxLimit", "STATISTICS_HISTOMAX",
         "Eimg_StatisticsParameters830"},
        {"StatisticsParameters", "lSkipFactorX", "STATISTICS_SKIPFACTORX", ""},
        {"StatisticsParameters", "lSkipFactorY", "STATISTICS_SKIPFACTORY", ""},
        {"StatisticsParameters", "dExcludedValues",
         "STATISTICS_EXCLUDEDVALUES", ""},
        {"", "elayerType", "LAYER_TYPE", ""},
        {"RRDInfoList", "salgorithm.string", "OVERVIEWS_ALGORITHM",
         "Emif_String"},
        {nullptr, nullptr, nullptr, nullptr}};
    return asRows;
}

namespace
{

template <class T, class F> T HFAMetadataGuard(T neutral, F &&body)
{
    try
    {
        return body();
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
    }
    return neutral;
}

/* The root for band 0, a layer node for 1 to the band count, else null. */
HFAEntry *HFAMetadataNode(hfainfo *psInfo, int nBand)
{
    if (nBand == 0)
        return psInfo->poRootEntry;
    if (nBand > 0 && nBand <= psInfo->nBandCount)
        return psInfo->papoBands[nBand - 1]->poNode;
    return nullptr;
}

/* Takes the child named pszName when its type is pszType, else creates
 * one. */
HFAEntry *HFATypedChild(hfainfo *psInfo, HFAEntry *poParent,
                        const char *pszName, const char *pszType)
{
    HFAEntry *poEntry = poParent->GetNamedChild(pszName);
    if (poEntry == nullptr || !EQUAL(poEntry->GetType(), pszType))
        poEntry = HFAEntry::CreateNode(psInfo, pszName, pszType, poParent);
    return poEntry;
}

/* Writes the bins of "v1|v2|..." at nOffset, as doubles or 32-bit
 * integers; a value without a bar after it is not written. */
bool HFAWriteHistogramBins(hfainfo *psInfo, uint32_t nOffset, int nBins,
                           const char *pszBinValues, bool bReal)
{
    bool bOK = true;
    const char *pszWork = pszBinValues;
    for (int iBin = 0; iBin < nBins; ++iBin)
    {
        const char *pszEnd = strchr(pszWork, '|');
        if (pszEnd == nullptr)
            break;
        const std::string osValue(pszWork, pszEnd - pszWork);
        if (bReal)
        {
            double dfValue = QOXAtof(osValue.c_str());
            QOX_LSBPTR64(&dfValue);
            bOK &= VUQFSeekL(psInfo->fpFile, nOffset + 8 * iBin, SEEK_SET) ==
                       0 &&
                   VUQFWriteL(&dfValue, 8, 1, psInfo->fpFile) == 1;
        }
        else
        {
            uint8_t ab[4];
            HFAPutU32(ab, static_cast<uint32_t>(atoi(osValue.c_str())));
            bOK &= VUQFSeekL(psInfo->fpFile, nOffset + 4 * iBin, SEEK_SET) ==
                       0 &&
                   VUQFWriteL(ab, 4, 1, psInfo->fpFile) == 1;
        }
        pszWork = pszEnd + 1;
    }
    return bOK;
}

}  // namespace

/************************************************************************/
/*                               Metadata                               */
/************************************************************************/

char **HFAGetMetadata(HFAHandle hHFA, int nBand)
{
    VALIDATE_POINTER1(hHFA, "HFAGetMetadata", nullptr);
    return HFAMetadataGuard<char **>(nullptr, [&]() -> char ** {
        HFAEntry *poNode = HFAMetadataNode(hHFA, nBand);
        if (poNode == nullptr)
            return nullptr;
        HFAEntry *poTable = nullptr;
        for (HFAEntry *po = poNode->GetChild(); po != nullptr;
             po = po->GetNext())
        {
            if (EQUAL(po->GetName(), "VOXA_MetaData"))
            {
                poTable = po;
                break;
            }
        }
        if (poTable == nullptr || !EQUAL(poTable->GetType(), "Edsc_Table"))
            return nullptr;
        const int nRows = poTable->GetIntField("numRows");
        if (nRows != 1)
        {
            QOXDebug("HFADataset", "VOXA_MetaData.numRows = %d, expected 1!",
                     nRows);
            return nullptr;
        }

        char **papszMD = nullptr;
        for (HFAEntry *po = poTable->GetChild(); po != nullptr;
             po = po->GetNext())
        {
            if (po->GetName()[0] == '#')
                continue;
            const char *pszType = po->GetStringField("dataType");
            if (pszType == nullptr || !EQUAL(pszType, "string"))
                continue;
            const int nOffset = po->GetIntField("columnDataPtr");
            if (nOffset <= 0)
                continue;
            const int nMaxNumChars = po->GetIntField("maxNumChars");
            if (nMaxNumChars <= 0)
            {
                papszMD = QSLSetNameValue(papszMD, po->GetName(), "");
                continue;
            }
            /* A value past the end of the file cannot be read, and no more
             * than the rest of the file (and a terminating zero) is
             * allocated whatever the stored length claims. */
            const uint32_t nUOffset = static_cast<uint32_t>(nOffset);
            if (nUOffset >= hHFA->nFileEnd)
                continue;
            const int nAlloc = static_cast<int>(std::min<uint64_t>(
                static_cast<uint64_t>(nMaxNumChars),
                static_cast<uint64_t>(hHFA->nFileEnd - nUOffset) + 1));
            char *pszValue =
                static_cast<char *>(VUQCalloc(1, static_cast<size_t>(nAlloc)));
            if (pszValue == nullptr)
                continue;
            if (VUQFSeekL(hHFA->fpFile, nUOffset, SEEK_SET) != 0 ||
                VUQFReadL(pszValue, 1, nAlloc, hHFA->fpFile) == 0)
            {
                VUQFree(pszValue);
                continue;
            }
            pszValue[nAlloc - 1] = '\0';
            papszMD = QSLSetNameValue(papszMD, po->GetName(), pszValue);
            VUQFree(pszValue);
        }
        return papszMD;
    });
}

QOXErr HFAWriteMetadataTable(HFAHandle hHFA, int nBand, char **papszMD)
{
    if (papszMD == nullptr)
        return QE_None;
    HFAEntry *poNode = HFAMetadataNode(hHFA, nBand);
    if (poNode == nullptr)
        return QE_Failure;

    HFAEntry *poEdscTable =
        HFATypedChild(hHFA, poNode, "VOXA_MetaData", "Edsc_Table");
    poEdscTable->SetIntField("numrows", 1);

    HFAEntry *poBinFunc = HFATypedChild(hHFA, poEdscTable, "#Bin_Function#",
                                        "Edsc_BinFunction");
    poBinFunc->EnsureDataSize(30);
    poBinFunc->SetIntField("numBins", 1);
    poBinFunc->SetStringField("binFunctionType", "direct");
    poBinFunc->SetDoubleField("minLimit", 0.0);
    poBinFunc->SetDoubleField("maxLimit", 0.0);

    bool bOK = true;
    for (int i = 0; papszMD[i] != nullptr; ++i)
    {
        char *pszKey = nullptr;
        const char *pszValue = QOXParseNameValue(papszMD[i], &pszKey);
        if (pszValue == nullptr || pszKey == nullptr)
        {
            VUQFree(pszKey);
            continue;
        }
        HFAEntry *poColumn =
            HFATypedChild(hHFA, poEdscTable, pszKey, "Edsc_Column");
        VUQFree(pszKey);
        const uint32_t nLen = static_cast<uint32_t>(strlen(pszValue)) + 1;
        poColumn->SetIntField("numRows", 1);
        poColumn->SetStringField("dataType", "string");
        poColumn->SetIntField("maxNumChars", static_cast<int>(nLen));
        const uint32_t nOffset = HFAReserveSpace(hHFA, nLen);
        poColumn->SetIntField("columnDataPtr", static_cast<int>(nOffset));
        bOK &= VUQFSeekL(hHFA->fpFile, nOffset, SEEK_SET) == 0 &&
               VUQFWriteL(pszValue, nLen, 1, hHFA->fpFile) == 1;
    }
    return bOK ? QE_None : QE_Failure;
}

QOXErr HFASetMetadata(HFAHandle hHFA, int nBand, char **papszMD)
{
    VALIDATE_POINTER1(hHFA, "HFASetMetadata", QE_Failure);
    return HFAMetadataGuard<QOXErr>(QE_Failure, [&]() {
        if (papszMD == nullptr || papszMD[0] == nullptr)
            return QE_None;
        HFAEntry *poNode = HFAMetadataNode(hHFA, nBand);
        if (poNode == nullptr)
            return QE_Failure;

        const HFAAuxMetadataRow *pasRows = HFAGetAuxMetadataTable();
        char **papszGDALMD = nullptr;
        bool bCreatedStatistics = false;
        bool bCreatedHistoParameters = false;
        std::string osBinValues;
        bool bHaveBinValues = false;

        for (int iMD = 0; papszMD[iMD] != nullptr; ++iMD)
        {
            char *pszKey = nullptr;
            const char *pszValue = QOXParseNameValue(papszMD[iMD], &pszKey);
            if (pszValue == nullptr || pszKey == nullptr)
            {
                VUQFree(pszKey);
                continue;
            }
            const HFAAuxMetadataRow *psRow = nullptr;
            for (int i = 0; pasRows[i].pszItem != nullptr; ++i)
            {
                if (STARTS_WITH_CI(pasRows[i].pszItem, pszKey))
                {
                    psRow = pasRows + i;
                    break;
                }
            }

            if (psRow != nullptr)
            {
                HFAEntry *poEntry = poNode;
                if (psRow->pszNodePath[0] != '\0')
                {
                    poEntry = poNode->GetNamedChild(psRow->pszNodePath);
                    if (poEntry == nullptr && psRow->pszNodeType[0] != '\0')
                    {
                        poEntry = HFAEntry::CreateNode(hHFA, psRow->pszNodePath,
                                                       psRow->pszNodeType,
                                                       poNode);
                        if (STARTS_WITH_CI(psRow->pszNodePath, "Statistics"))
                            bCreatedStatistics = true;
                        else if (STARTS_WITH_CI(psRow->pszNodePath,
                                                "HistogramParameters"))
                        {
                            poEntry->EnsureDataSize(70);
                            poEntry->SetStringField(
                                "BinFunction.binFunctionType", "direct");
                            bCreatedHistoParameters = true;
                        }
                    }
                }
                if (poEntry != nullptr)
                {
                    const char *pszFieldName = psRow->pszTypedField + 1;
                    switch (psRow->pszTypedField[0])
                    {
                        case 'd':
                            poEntry->SetDoubleField(pszFieldName,
                                                    QOXAtof(pszValue));
                            break;
                        case 'i':
                        case 'l':
                            poEntry->SetIntField(pszFieldName, atoi(pszValue));
                            break;
                        case 's':
                        case 'e':
                            poEntry->SetStringField(pszFieldName, pszValue);
                            break;
                        default:
                            break;
                    }
                }
            }
            else if (STARTS_WITH_CI(pszKey, "STATISTICS_HISTOBINVALUES"))
            {
                osBinValues = pszValue;
                bHaveBinValues = true;
            }
            else
            {
                papszGDALMD = QSLAddString(papszGDALMD, papszMD[iMD]);
            }
            VUQFree(pszKey);
        }

        bool bOK = true;
        HFAEntry *poHisto = poNode->GetNamedChild("HistogramParameters");
        if (bHaveBinValues && poHisto != nullptr)
        {
            if (bCreatedHistoParameters)
            {
                poHisto->SetIntField("SkipFactorX", 1);
                poHisto->SetIntField("SkipFactorY", 1);
                const int nNumBins =
                    poHisto->GetIntField("BinFunction.numBins");
                const double dMinLimit =
                    poHisto->GetDoubleField("BinFunction.minLimit");
                const double dMaxLimit =
                    poHisto->GetDoubleField("BinFunction.maxLimit");

                HFAEntry *poDT = HFATypedChild(hHFA, poNode,
                                               "Descriptor_Table", "Edsc_Table");
                poDT->SetIntField("numRows", nNumBins);

                HFAEntry *poBinFunc = HFATypedChild(
                    hHFA, poDT, "#Bin_Function#", "Edsc_BinFunction");
                poBinFunc->EnsureDataSize(30);
                poBinFunc->SetIntField("numBins", nNumBins);
                poBinFunc->SetDoubleField("minLimit", dMinLimit);
                poBinFunc->SetDoubleField("maxLimit", dMaxLimit);
                const char *pszLayerType = poNode->GetStringField("layerType");
                poBinFunc->SetStringField(
                    "binFunctionType",
                    pszLayerType != nullptr &&
                            STARTS_WITH_CI(pszLayerType, "thematic")
                        ? "direct"
                        : "linear");

                HFAEntry *poHistogram =
                    HFATypedChild(hHFA, poDT, "Histogram", "Edsc_Column");
                poHistogram->SetIntField("numRows", nNumBins);
                const uint32_t nOffset = HFAReserveSpace(
                    hHFA, static_cast<uint32_t>(8 * std::max(0, nNumBins)));
                poHistogram->SetIntField("columnDataPtr",
                                         static_cast<int>(nOffset));
                poHistogram->SetStringField("dataType", "real");
                poHistogram->SetIntField("maxNumChars", 0);
                bOK &= HFAWriteHistogramBins(hHFA, nOffset, nNumBins,
                                             osBinValues.c_str(), true);
            }
            else
            {
                const int nNumBins =
                    poHisto->GetIntField("BinFunction.numBins");
                HFAEntry *poHistogram =
                    poNode->GetNamedChild("Descriptor_Table.Histogram");
                if (poHistogram != nullptr)
                {
                    const uint32_t nOffset = static_cast<uint32_t>(
                        poHistogram->GetIntField("columnDataPtr"));
                    const char *pszType =
                        poHistogram->GetStringField("dataType");
                    const bool bReal =
                        pszType != nullptr && STARTS_WITH_CI(pszType, "real");
                    bOK &= HFAWriteHistogramBins(hHFA, nOffset, nNumBins,
                                                 osBinValues.c_str(), bReal);
                }
            }
        }

        if (bCreatedStatistics)
        {
            HFAEntry *poEntry =
                HFAEntry::CreateNode(hHFA, "StatisticsParameters",
                                     "Eimg_StatisticsParameters830", poNode);
            poEntry->EnsureDataSize(70);
            poEntry->SetIntField("SkipFactorX", 1);
            poEntry->SetIntField("SkipFactorY", 1);
        }

        QOXErr eErr = bOK ? QE_None : QE_Failure;
        if (bOK && papszGDALMD != nullptr)
            eErr = HFAWriteMetadataTable(hHFA, nBand, papszGDALMD);
        QSLDestroy(papszGDALMD);
        return eErr;
    });
}

/************************************************************************/
/*                         Polynomial transforms                        */
/************************************************************************/

bool HFAReadPolynomialStep(HFAEntry *poEntry, const char *pszPrefix,
                           Efga_Polynomial *psPoly)
{
    memset(psPoly, 0, sizeof(Efga_Polynomial));
    char szField[80];
    auto Field = [&](const char *pszName)
    {
        QOXsnprintf(szField, sizeof(szField), "%s%s", pszPrefix, pszName);
        return szField;
    };

    psPoly->order = poEntry->GetIntField(Field("order"));
    if (psPoly->order < 1 || psPoly->order > 3)
        return false;
    if (poEntry->GetIntField(Field("numdimtransform")) != 2 ||
        poEntry->GetIntField(Field("numdimpolynomial")) != 2)
        return false;
    const int nTermCount = poEntry->GetIntField(Field("termcount"));
    static const int anTerms[4] = {0, 3, 6, 10};
    if (nTermCount != anTerms[psPoly->order])
        return false;

    for (int i = 0; i < 2 * nTermCount - 2; ++i)
    {
        QOXsnprintf(szField, sizeof(szField), "%spolycoefmtx[%d]", pszPrefix,
                    i);
        psPoly->polycoefmtx[i] = poEntry->GetDoubleField(szField);
    }
    for (int i = 0; i < 2; ++i)
    {
        QOXsnprintf(szField, sizeof(szField), "%spolycoefvector[%d]",
                    pszPrefix, i);
        psPoly->polycoefvector[i] = poEntry->GetDoubleField(szField);
    }
    return true;
}

int HFAReadXFormStack(HFAHandle hHFA, Efga_Polynomial **ppasPolyListForward,
                      Efga_Polynomial **ppasPolyListReverse)
{
    VALIDATE_POINTER1(hHFA, "HFAReadXFormStack", 0);
    VALIDATE_POINTER1(ppasPolyListForward, "HFAReadXFormStack", 0);
    VALIDATE_POINTER1(ppasPolyListReverse, "HFAReadXFormStack", 0);
    *ppasPolyListForward = nullptr;
    *ppasPolyListReverse = nullptr;
    return HFAMetadataGuard<int>(0, [&]() {
        if (hHFA->nBandCount < 1)
            return 0;
        HFAEntry *poXFormHeader =
            hHFA->papoBands[0]->poNode->GetNamedChild("MapToPixelXForm");
        if (poXFormHeader == nullptr)
            return 0;

        int nStepCount = 0;
        for (HFAEntry *poXForm = poXFormHeader->GetChild(); poXForm != nullptr;
             poXForm = poXForm->GetNext())
        {
            Efga_Polynomial sForward, sReverse;
            if (EQUAL(poXForm->GetType(), "Efga_Polynomial"))
            {
                if (!HFAReadPolynomialStep(poXForm, "", &sForward))
                    continue;
                const double adfGT[6] = {
                    sForward.polycoefvector[0], sForward.polycoefmtx[0],
                    sForward.polycoefmtx[2],    sForward.polycoefvector[1],
                    sForward.polycoefmtx[1],    sForward.polycoefmtx[3]};
                double adfInv[6];
                if (!HFAInvertAffine(adfGT, adfInv))
                    continue;
                memset(&sReverse, 0, sizeof(sReverse));
                sReverse.order = sForward.order;
                sReverse.polycoefvector[0] = adfInv[0];
                sReverse.polycoefmtx[0] = adfInv[1];
                sReverse.polycoefmtx[2] = adfInv[2];
                sReverse.polycoefvector[1] = adfInv[3];
                sReverse.polycoefmtx[1] = adfInv[4];
                sReverse.polycoefmtx[3] = adfInv[5];
            }
            else if (EQUAL(poXForm->GetType(), "GM_PolyPair"))
            {
                if (!HFAReadPolynomialStep(poXForm, "forward.", &sForward) ||
                    !HFAReadPolynomialStep(poXForm, "reverse.", &sReverse))
                    continue;
            }
            else
            {
                continue;
            }

            *ppasPolyListForward = static_cast<Efga_Polynomial *>(QOXRealloc(
                *ppasPolyListForward, sizeof(Efga_Polynomial) * (nStepCount + 1)));
            *ppasPolyListReverse = static_cast<Efga_Polynomial *>(QOXRealloc(
                *ppasPolyListReverse, sizeof(Efga_Polynomial) * (nStepCount + 1)));
            (*ppasPolyListForward)[nStepCount] = sForward;
            (*ppasPolyListReverse)[nStepCount] = sReverse;
            nStepCount++;
        }
        return nStepCount;
    });
}

int HFAEvaluateXFormStack(int nStepCount, int bForward,
                          Efga_Polynomial *pasPolyList, double *pdfX,
                          double *pdfY)
{
    VALIDATE_POINTER1(pdfX, "HFAEvaluateXFormStack", FALSE);
    VALIDATE_POINTER1(pdfY, "HFAEvaluateXFormStack", FALSE);
    if (nStepCount > 0 && pasPolyList == nullptr)
        return FALSE;
    for (int iStep = 0; iStep < nStepCount; ++iStep)
    {
        const Efga_Polynomial *psStep =
            bForward ? pasPolyList + iStep
                     : pasPolyList + nStepCount - iStep - 1;
        const double *m = psStep->polycoefmtx;
        const double *v = psStep->polycoefvector;
        const double x = *pdfX;
        const double y = *pdfY;
        if (psStep->order < 1 || psStep->order > 3)
            return FALSE;
        double dfXOut = v[0] + m[0] * x + m[2] * y;
        double dfYOut = v[1] + m[1] * x + m[3] * y;
        if (psStep->order >= 2)
        {
            dfXOut += m[4] * x * x + m[6] * x * y + m[8] * y * y;
            dfYOut += m[5] * x * x + m[7] * x * y + m[9] * y * y;
        }
        if (psStep->order == 3)
        {
            dfXOut += m[10] * x * x * x + m[12] * x * x * y +
                      m[14] * x * y * y + m[16] * y * y * y;
            dfYOut += m[11] * x * x * x + m[13] * x * x * y +
                      m[15] * x * y * y + m[17] * y * y * y;
        }
        *pdfX = dfXOut;
        *pdfY = dfYOut;
    }
    return TRUE;
}

QOXErr HFAWriteXFormStack(HFAHandle hHFA, int nBand, int nXFormCount,
                          Efga_Polynomial **ppasPolyListForward,
                          Efga_Polynomial ** /* ppasPolyListReverse */)
{
    VALIDATE_POINTER1(hHFA, "HFAWriteXFormStack", QE_Failure);
    return HFAMetadataGuard<QOXErr>(QE_Failure, [&]() -> QOXErr {
        if (nXFormCount == 0)
            return QE_None;
        if (ppasPolyListForward == nullptr ||
            *ppasPolyListForward == nullptr)
            return QE_Failure;
        if ((*ppasPolyListForward)[0].order != 1)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "For now HFAWriteXFormStack() only supports order 1 "
                     "polynomials");
            return QE_Failure;
        }
        if (nBand < 0 || nBand > hHFA->nBandCount)
            return QE_Failure;
        if (nBand == 0)
        {
            for (nBand = 1; nBand <= hHFA->nBandCount; ++nBand)
            {
                const QOXErr eErr = HFAWriteXFormStack(
                    hHFA, nBand, nXFormCount, ppasPolyListForward, nullptr);
                if (eErr != QE_None)
                    return eErr;
            }
            return QE_None;
        }

        HFAEntry *poBandNode = hHFA->papoBands[nBand - 1]->poNode;
        HFAEntry *poXFormHeader = poBandNode->GetNamedChild("MapToPixelXForm");
        if (poXFormHeader == nullptr)
        {
            poXFormHeader =
                HFAEntry::CreateNode(hHFA, "MapToPixelXForm",
                                     "Exfr_GenericXFormHeader", poBandNode);
            poXFormHeader->EnsureDataSize(23);
            poXFormHeader->AssignFilePositions();
            poXFormHeader->SetStringField("titleList.string", "Affine");
        }

        for (int iXForm = 0; iXForm < nXFormCount; ++iXForm)
        {
            const Efga_Polynomial *psForward = *ppasPolyListForward + iXForm;
            char szName[32];
            QOXsnprintf(szName, sizeof(szName), "XForm%d", iXForm);
            HFAEntry *poXForm = poXFormHeader->GetNamedChild(szName);
            if (poXForm == nullptr)
            {
                poXForm = HFAEntry::CreateNode(hHFA, szName, "Efga_Polynomial",
                                               poXFormHeader);
                poXForm->EnsureDataSize(136);
                poXForm->AssignFilePositions();
            }
            poXForm->SetIntField("order", 1);
            poXForm->SetIntField("numdimtransform", 2);
            poXForm->SetIntField("numdimpolynomial", 2);
            poXForm->SetIntField("termcount", 3);
            static const int anExponents[6] = {0, 0, 1, 0, 0, 1};
            for (int i = 0; i < 6; ++i)
            {
                QOXsnprintf(szName, sizeof(szName), "exponentlist[%d]", i);
                poXForm->SetIntField(szName, anExponents[i]);
            }
            poXForm->SetIntField("polycoefmtx[-3]", EPT_f64);
            poXForm->SetIntField("polycoefmtx[-2]", 2);
            poXForm->SetIntField("polycoefmtx[-1]", 2);
            for (int i = 0; i < 4; ++i)
            {
                QOXsnprintf(szName, sizeof(szName), "polycoefmtx[%d]", i);
                poXForm->SetDoubleField(szName, psForward->polycoefmtx[i]);
            }
            poXForm->SetIntField("polycoefvector[-3]", EPT_f64);
            poXForm->SetIntField("polycoefvector[-2]", 1);
            poXForm->SetIntField("polycoefvector[-1]", 2);
            for (int i = 0; i < 2; ++i)
            {
                QOXsnprintf(szName, sizeof(szName), "polycoefvector[%d]", i);
                poXForm->SetDoubleField(szName, psForward->polycoefvector[i]);
            }
        }
        return QE_None;
    });
}

/************************************************************************/
/*                             Camera model                             */
/************************************************************************/

char **HFAReadCameraModel(HFAHandle hHFA)
{
    VALIDATE_POINTER1(hHFA, "HFAReadCameraModel", nullptr);
    return HFAMetadataGuard<char **>(nullptr, [&]() -> char ** {
        if (hHFA->nBandCount < 1)
            return nullptr;
        HFAEntry *poXForm = hHFA->papoBands[0]->poNode->GetNamedChild(
            "MapToPixelXForm.XForm0");
        if (poXForm == nullptr || !EQUAL(poXForm->GetType(), "Camera_ModelX"))
            return nullptr;

        char **papszMD = nullptr;
        auto AddField = [&](const char *pszField, const char *pszName)
        {
            const char *pszValue = poXForm->GetStringField(pszField);
            papszMD = QSLSetNameValue(papszMD, pszName,
                                      pszValue != nullptr ? pszValue : "");
        };
        static const char *const apszFields[] = {
            "direction",    "refType",        "demsource", "PhotoDirection",
            "RotationSystem", "demfilename", "demzunits", nullptr};
        for (int i = 0; apszFields[i] != nullptr; ++i)
            AddField(apszFields[i], apszFields[i]);
        static const char *const apszArrays[] = {
            "forSrcAffine", "forDstAffine", "invSrcAffine", "invDstAffine"};
        for (const char *pszArray : apszArrays)
        {
            for (int i = 0; i < 6; ++i)
            {
                char szField[64];
                QOXsnprintf(szField, sizeof(szField), "%s[%d]", pszArray, i);
                AddField(szField, szField);
            }
        }
        static const char *const apszFields2[] = {"z_mean", "lat0", "lon0",
                                                  nullptr};
        for (int i = 0; apszFields2[i] != nullptr; ++i)
            AddField(apszFields2[i], apszFields2[i]);
        for (int i = 0; i < 9; ++i)
        {
            char szField[64];
            QOXsnprintf(szField, sizeof(szField), "coeffs[%d]", i);
            AddField(szField, szField);
        }
        for (int i = 0; i < 3; ++i)
        {
            char szField[64];
            QOXsnprintf(szField, sizeof(szField), "LensDistortion[%d]", i);
            AddField(szField, szField);
        }

        std::unique_ptr<HFAEntry> poProjection(
            HFAEntry::CreateFromMIFObject(poXForm, "outputProjection"));
        if (poProjection)
        {
            Eprj_Datum sDatum;
            memset(&sDatum, 0, sizeof(sDatum));
            sDatum.datumname = const_cast<char *>(
                poProjection->GetStringField("earthModel.datum.datumname"));
            const int nType =
                poProjection->GetIntField("earthModel.datum.type");
            if (nType < 0 || nType > EPRJ_DATUM_NONE)
            {
                QOXDebug("HFA", "Invalid value for datum type: %d", nType);
                sDatum.type = EPRJ_DATUM_NONE;
            }
            else
            {
                sDatum.type = static_cast<Eprj_DatumType>(nType);
            }
            for (int i = 0; i < 7; ++i)
            {
                char szField[64];
                QOXsnprintf(szField, sizeof(szField),
                            "earthModel.datum.params[%d]", i);
                sDatum.params[i] = poProjection->GetDoubleField(szField);
            }
            sDatum.gridname = const_cast<char *>(
                poProjection->GetStringField("earthModel.datum.gridname"));

            Eprj_ProParameters sPro;
            memset(&sPro, 0, sizeof(sPro));
            sPro.proType = static_cast<Eprj_ProType>(
                poProjection->GetIntField("projectionObject.proType"));
            sPro.proNumber =
                poProjection->GetIntField("projectionObject.proNumber");
            sPro.proExeName = const_cast<char *>(
                poProjection->GetStringField("projectionObject.proExeName"));
            sPro.proName = const_cast<char *>(
                poProjection->GetStringField("projectionObject.proName"));
            sPro.proZone = poProjection->GetIntField("projectionObject.proZone");
            for (int i = 0; i < 15; ++i)
            {
                char szField[64];
                QOXsnprintf(szField, sizeof(szField),
                            "projectionObject.proParams[%d]", i);
                sPro.proParams[i] = poProjection->GetDoubleField(szField);
            }
            sPro.proSpheroid.sphereName = const_cast<char *>(
                poProjection->GetStringField(
                    "earthModel.proSpheroid.sphereName"));
            sPro.proSpheroid.a =
                poProjection->GetDoubleField("earthModel.proSpheroid.a");
            sPro.proSpheroid.b =
                poProjection->GetDoubleField("earthModel.proSpheroid.b");
            sPro.proSpheroid.eSquared =
                poProjection->GetDoubleField("earthModel.proSpheroid.eSquared");
            sPro.proSpheroid.radius =
                poProjection->GetDoubleField("earthModel.proSpheroid.radius");

            std::unique_ptr<ZEKSpatialReference> poSRS(
                HFAProjectionToSpatialRef(&sDatum, &sPro, nullptr, nullptr));
            if (poSRS)
            {
                char *pszWKT = nullptr;
                if (poSRS->exportToWkt(&pszWKT) == ZEKERR_NONE)
                    papszMD =
                        QSLSetNameValue(papszMD, "outputProjection", pszWKT);
                VUQFree(pszWKT);
            }
        }

        AddField("outputHorizontalUnits.string", "outputHorizontalUnits");

        std::unique_ptr<HFAEntry> poElevInfo(
            HFAEntry::CreateFromMIFObject(poXForm, "outputElevationInfo"));
        if (poElevInfo && poElevInfo->GetDataSize() != 0)
        {
            static const char *const apszEFields[] = {
                "verticalDatum.datumname", "verticalDatum.type",
                "elevationUnit", "elevationType", nullptr};
            for (int i = 0; apszEFields[i] != nullptr; ++i)
            {
                const char *pszValue =
                    poElevInfo->GetStringField(apszEFields[i]);
                papszMD = QSLSetNameValue(papszMD, apszEFields[i],
                                          pszValue != nullptr ? pszValue : "");
            }
        }
        return papszMD;
    });
}
