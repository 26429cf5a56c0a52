/*
 * vrtopen.cpp: how virtual datasets come into being: identify and open a
 * file, an inline document or a "vrt://" name; parse document text into
 * the dataset; create empty datasets; add bands in code.
 */
#include "vrtdataset.h"

#include "voxa_flat_p.h"
#include "voxa_utils.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include <climits>
#include <cstring>

/* ------------------------------------------------------------------------ */
/*      Identify and open                                                   */
/* ------------------------------------------------------------------------ */

int VRTDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes > 20 &&
        strstr(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
               "<VRTDataset") != nullptr)
        return TRUE;
    if (strstr(poOpenInfo->pszFilename, "<VRTDataset") != nullptr)
        return TRUE;
    if (STARTS_WITH_CI(poOpenInfo->pszFilename, "vrt://"))
        return TRUE;
    return FALSE;
}

VOXADataset *VRTDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo))
        return nullptr;

    if (STARTS_WITH_CI(poOpenInfo->pszFilename, "vrt://"))
        return OpenVRTProtocol(poOpenInfo->pszFilename);

    char *pszXML = nullptr;
    std::string osVRTPath;
    bool bHasVRTPath = false;
    bool bFromFile = false;
    if (poOpenInfo->fpL != nullptr)
    {
        VUQLFILE *fp = poOpenInfo->fpL;
        poOpenInfo->fpL = nullptr;
        unsigned char *pabyOut = nullptr;
        if (!VUQIngestFile(fp, poOpenInfo->pszFilename, &pabyOut, nullptr,
                           INT_MAX - 1))
        {
            VUQFCloseL(fp);
            return nullptr;
        }
        VUQFCloseL(fp);
        pszXML = reinterpret_cast<char *>(pabyOut);
        osVRTPath = QOXGetPath(poOpenInfo->pszFilename);
        bHasVRTPath = true;
        bFromFile = true;
    }
    else
    {
        pszXML = QOXStrdup(poOpenInfo->pszFilename);
    }

    const char *pszRootPath =
        QSLFetchNameValue(poOpenInfo->papszOpenOptions, "ROOT_PATH");
    if (pszRootPath != nullptr)
    {
        osVRTPath = pszRootPath;
        bHasVRTPath = true;
    }

    VRTDataset *poDS = OpenXML(pszXML, bHasVRTPath ? osVRTPath.c_str()
                                                   : nullptr,
                               poOpenInfo->eAccess);
    if (poDS != nullptr)
    {
        poDS->m_bNeedsFlush = false;
        if (poDS->GetRasterCount() == 0 &&
            (poOpenInfo->nOpenFlags & VOXA_OF_MULTIDIM_RASTER) == 0 &&
            strstr(pszXML, "VRTPansharpenedDataset") == nullptr)
        {
            delete poDS;
            poDS = nullptr;
        }
        else if (poDS->GetRootGroup() == nullptr &&
                 (poOpenInfo->nOpenFlags & VOXA_OF_MULTIDIM_RASTER) != 0 &&
                 (poOpenInfo->nOpenFlags & VOXA_OF_RASTER) == 0)
        {
            delete poDS;
            poDS = nullptr;
        }
    }
    VUQFree(pszXML);

    if (poDS != nullptr && bFromFile)
    {
        poDS->oOvManager.Initialize(poDS, poOpenInfo->pszFilename);
        if (poOpenInfo->AreSiblingFilesLoaded())
            poDS->oOvManager.TransferSiblingFiles(
                poOpenInfo->StealSiblingFiles());
    }
    if (poDS != nullptr && poDS->m_poRootGroup &&
        poOpenInfo->eAccess == VA_Update &&
        !STARTS_WITH_CI(poOpenInfo->pszFilename, "<VRT"))
    {
        poDS->m_poRootGroup->SetFilename(poOpenInfo->pszFilename);
    }
    return poDS;
}

/* ------------------------------------------------------------------------ */
/*      vrt:// connection strings                                           */
/* ------------------------------------------------------------------------ */

VOXADataset *VRTDataset::OpenVRTProtocol(const char *pszSpec)
{
    const std::string osSpec(pszSpec);
    const std::string osRest = osSpec.substr(strlen("vrt://"));
    const size_t nQuery = osRest.find('?');
    const std::string osSrcName = osRest.substr(0, nQuery);
    const std::string osQuery =
        nQuery == std::string::npos ? "" : osRest.substr(nQuery + 1);

    VOXADataset *poSrcDS = VOXADataset::Open(
        osSrcName.c_str(), VOXA_OF_RASTER | VOXA_OF_SHARED, nullptr, nullptr,
        nullptr);
    if (poSrcDS == nullptr)
        return nullptr;

    /* Selected bands, in output order; 0 is the mask of band 1. */
    std::vector<int> anBands;
    const QOXStringList aosItems(
        QSLTokenizeString2(osQuery.c_str(), "&", 0), TRUE);
    for (int i = 0; i < aosItems.size(); ++i)
    {
        char *pszKey = nullptr;
        const char *pszValue = QOXParseNameValue(aosItems[i], &pszKey);
        if (pszKey == nullptr || pszValue == nullptr)
        {
            VUQFree(pszKey);
            continue;
        }
        if (!EQUAL(pszKey, "bands"))
        {
            QOXError(QE_Failure, QOXE_Unsupported, "Unknown option: %s",
                     pszKey);
            VUQFree(pszKey);
            poSrcDS->ReleaseRef();
            return nullptr;
        }
        VUQFree(pszKey);
        const QOXStringList aosBands(QSLTokenizeString2(pszValue, ",", 0),
                                     TRUE);
        for (int j = 0; j < aosBands.size(); ++j)
        {
            if (EQUAL(aosBands[j], "mask"))
            {
                anBands.push_back(0);
                continue;
            }
            const int nBandNumber = atoi(aosBands[j]);
            if (nBandNumber < 1 || nBandNumber > poSrcDS->GetRasterCount())
            {
                QOXError(QE_Failure, QOXE_BadArgument,
                         "Invalid band number: %s", aosBands[j]);
                poSrcDS->ReleaseRef();
                return nullptr;
            }
            anBands.push_back(nBandNumber);
        }
    }

    QOXStringList aosArgv;
    aosArgv.AddString("-of");
    aosArgv.AddString("VRT");
    for (const int nBandNumber : anBands)
    {
        aosArgv.AddString("-b");
        aosArgv.AddString(nBandNumber == 0
                              ? "mask"
                              : QOXSPrintf("%d", nBandNumber));
    }
    VOXATranslateOptions *psOptions =
        VOXATranslateOptionsNew(aosArgv.List(), nullptr);
    VOXADatasetH hRet = nullptr;
    if (psOptions != nullptr)
    {
        hRet = VOXATranslate("", VOXADataset::ToHandle(poSrcDS), psOptions,
                             nullptr);
        VOXATranslateOptionsFree(psOptions);
    }
    poSrcDS->ReleaseRef();

    VOXADataset *poRet = VOXADataset::FromHandle(hRet);
    if (poRet != nullptr)
    {
        poRet->SetDescription(pszSpec);
        if (auto poVRTDS = dynamic_cast<VRTDataset *>(poRet))
            poVRTDS->SetWritable(false);
    }
    return poRet;
}

VRTDataset *VRTDataset::OpenXML(const char *pszXML, const char *pszVRTPath,
                                VOXAAccess eAccessIn)
{
    QOXXMLNode *psTree = QOXParseXMLString(pszXML);
    if (psTree == nullptr)
        return nullptr;

    QOXXMLNode *psRoot = nullptr;
    for (QOXXMLNode *psIter = psTree; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType == QXT_Element &&
            EQUAL(psIter->pszValue, "VRTDataset"))
        {
            psRoot = psIter;
            break;
        }
    }
    if (psRoot == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Missing VRTDataset element.");
        QOXDestroyXMLNode(psTree);
        return nullptr;
    }

    const char *pszSubClass = QOXGetXMLValue(psRoot, "subClass", "");
    const bool bIsPansharpened =
        strcmp(pszSubClass, "VRTPansharpenedDataset") == 0;
    const bool bHasBands = QOXGetXMLNode(psRoot, "VRTRasterBand") != nullptr;
    if (!bIsPansharpened && QOXGetXMLNode(psRoot, "Group") == nullptr &&
        (QOXGetXMLNode(psRoot, "rasterXSize") == nullptr ||
         QOXGetXMLNode(psRoot, "rasterYSize") == nullptr || !bHasBands))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Missing one of rasterXSize, rasterYSize or bands on "
                 "VRTDataset.");
        QOXDestroyXMLNode(psTree);
        return nullptr;
    }

    const int nXSize = atoi(QOXGetXMLValue(psRoot, "rasterXSize", "0"));
    const int nYSize = atoi(QOXGetXMLValue(psRoot, "rasterYSize", "0"));
    if (!bIsPansharpened && bHasBands &&
        !VOXACheckDatasetDimensions(nXSize, nYSize))
    {
        QOXDestroyXMLNode(psTree);
        return nullptr;
    }

    /* The warped and pansharpened kinds are read by their own classes,
     * which are always writable. */
    VRTDataset *poDS = nullptr;
    if (strcmp(pszSubClass, "VRTWarpedDataset") == 0)
        poDS = new VRTWarpedDataset(nXSize, nYSize);
    else if (bIsPansharpened)
        poDS = new VRTPansharpenedDataset(nXSize, nYSize);
    else
    {
        poDS = new VRTDataset(nXSize, nYSize);
        poDS->eAccess = eAccessIn;
    }

    if (poDS->XMLInit(psRoot, pszVRTPath) != QE_None)
    {
        delete poDS;
        poDS = nullptr;
    }
    QOXDestroyXMLNode(psTree);
    return poDS;
}

/* ------------------------------------------------------------------------ */
/*      Create                                                              */
/* ------------------------------------------------------------------------ */

VOXADataset *VRTDataset::Create(const char *pszName, int nXSize, int nYSize,
                                int nBandsIn, VOXADataType eType,
                                QSLConstList papszOptions)
{
    if (STARTS_WITH_CI(pszName, "<VRTDataset"))
    {
        VRTDataset *poDS = OpenXML(pszName, nullptr, VA_Update);
        if (poDS != nullptr)
            poDS->SetDescription("<FromXML>");
        /* Such a dataset has no file of its own to be written to. */
        if (poDS != nullptr)
            poDS->SetWritable(false);
        return poDS;
    }

    const char *pszSubclass =
        QSLFetchNameValueDef(papszOptions, "SUBCLASS", "VRTDataset");
    VRTDataset *poDS = nullptr;
    if (EQUAL(pszSubclass, "VRTDataset"))
        poDS = new VRTDataset(nXSize, nYSize);
    else if (EQUAL(pszSubclass, "VRTWarpedDataset"))
        poDS = new VRTWarpedDataset(nXSize, nYSize);
    else
    {
        QOXError(QE_Failure, QOXE_Generic, "SUBCLASS=%s not recognised.",
                 pszSubclass);
        return nullptr;
    }
    poDS->eAccess = VA_Update;
    poDS->SetDescription(pszName);
    for (int iBand = 0; iBand < nBandsIn; ++iBand)
        poDS->AddBand(eType, nullptr);
    poDS->SetNeedsFlush();
    poDS->oOvManager.Initialize(poDS, pszName);
    return poDS;
}

/* ------------------------------------------------------------------------ */
/*      Adding bands in code                                                */
/* ------------------------------------------------------------------------ */

QOXErr VRTDataset::AddBand(VOXADataType eType, QSLConstList papszOptions)
{
    SetNeedsFlush();

    const char *pszSubClass = QSLFetchNameValue(papszOptions, "subclass");
    const int nNewBand = GetRasterCount() + 1;

    if (pszSubClass != nullptr && EQUAL(pszSubClass, "VRTRawRasterBand"))
    {
        const int nWordDataSize = VOXAGetDataTypeSizeBytes(eType);
        const char *pszImageOffset =
            QSLFetchNameValueDef(papszOptions, "ImageOffset", "0");
        const uint64_t nImageOffset =
            static_cast<uint64_t>(QOXScanUIntBig(
                pszImageOffset, static_cast<int>(strlen(pszImageOffset))));

        int nPixelOffset = nWordDataSize;
        if (const char *pszPixelOffset =
                QSLFetchNameValue(papszOptions, "PixelOffset"))
            nPixelOffset = atoi(pszPixelOffset);

        int nLineOffset = 0;
        if (const char *pszLineOffset =
                QSLFetchNameValue(papszOptions, "LineOffset"))
        {
            nLineOffset = atoi(pszLineOffset);
        }
        else
        {
            const int64_t nLineOffset64 =
                static_cast<int64_t>(nPixelOffset) * GetRasterXSize();
            if (nLineOffset64 > INT_MAX || nLineOffset64 < INT_MIN)
            {
                QOXError(QE_Failure, QOXE_Generic, "Int overflow");
                return QE_Failure;
            }
            nLineOffset = static_cast<int>(nLineOffset64);
        }

        const char *pszByteOrder =
            QSLFetchNameValue(papszOptions, "ByteOrder");
        const char *pszFilename =
            QSLFetchNameValue(papszOptions, "SourceFilename");
        if (pszFilename == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "AddBand() requires a SourceFilename option for "
                     "VRTRawRasterBands.");
            return QE_Failure;
        }
        const bool bRelativeToVRT =
            QSLFetchBoolean(papszOptions, "relativeToVRT", FALSE) != 0;

        auto poBand = new VRTRawRasterBand(this, nNewBand, eType);
        const char *pszDesc = GetDescription();
        const std::string osVRTPath =
            pszDesc[0] != '\0' ? QOXGetPath(pszDesc) : "";
        const QOXErr eErr = poBand->SetRawLink(
            pszFilename, osVRTPath.empty() ? nullptr : osVRTPath.c_str(),
            bRelativeToVRT, nImageOffset, nPixelOffset, nLineOffset,
            pszByteOrder);
        if (eErr != QE_None)
        {
            delete poBand;
            return eErr;
        }
        SetBand(nNewBand, poBand);
        return QE_None;
    }

    VRTSourcedRasterBand *poBand = nullptr;
    if (pszSubClass != nullptr && EQUAL(pszSubClass, "VRTDerivedRasterBand"))
    {
        auto poDerivedBand = new VRTDerivedRasterBand(
            this, nNewBand, eType, GetRasterXSize(), GetRasterYSize());
        poDerivedBand->SetPixelFunctionName(
            QSLFetchNameValue(papszOptions, "PixelFunctionType"));
        if (const char *pszLanguage =
                QSLFetchNameValue(papszOptions, "PixelFunctionLanguage"))
            poDerivedBand->SetPixelFunctionLanguage(pszLanguage);
        if (const char *pszTransferType =
                QSLFetchNameValue(papszOptions, "SourceTransferType"))
        {
            const VOXADataType eTransferType =
                VOXAGetDataTypeByName(pszTransferType);
            if (eTransferType == VDT_Unknown)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "invalid SourceTransferType: \"%s\".",
                         pszTransferType);
                delete poDerivedBand;
                return QE_Failure;
            }
            poDerivedBand->SetSourceTransferType(eTransferType);
        }
        poBand = poDerivedBand;
    }
    else
    {
        int nBlockXSizeIn =
            atoi(QSLFetchNameValueDef(papszOptions, "BLOCKXSIZE", "0"));
        int nBlockYSizeIn =
            atoi(QSLFetchNameValueDef(papszOptions, "BLOCKYSIZE", "0"));
        poBand = new VRTSourcedRasterBand(this, nNewBand, eType,
                                          GetRasterXSize(), GetRasterYSize(),
                                          nBlockXSizeIn, nBlockYSizeIn);
    }
    SetBand(nNewBand, poBand);

    for (int i = 0; papszOptions != nullptr && papszOptions[i] != nullptr;
         ++i)
    {
        if (!STARTS_WITH_CI(papszOptions[i], "AddFuncSource="))
            continue;
        char **papszTokens = QSLTokenizeStringComplex(
            papszOptions[i] + strlen("AddFuncSource="), ",", TRUE, FALSE);
        if (QSLCount(papszTokens) < 1)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "AddFuncSource(): required argument missing.");
            QSLDestroy(papszTokens);
            continue;
        }
        void *pfnReadFunc = nullptr;
        sscanf(papszTokens[0], "%p", &pfnReadFunc);
        void *pCBData = nullptr;
        if (QSLCount(papszTokens) > 1)
            sscanf(papszTokens[1], "%p", &pCBData);
        const double dfNoDataValue =
            QSLCount(papszTokens) > 2 ? QOXAtof(papszTokens[2]) : -1234.56;
        VRTImageReadFunc pfn = nullptr;
        memcpy(&pfn, &pfnReadFunc, sizeof(pfn));
        poBand->AddFuncSource(pfn, pCBData, dfNoDataValue);
        QSLDestroy(papszTokens);
    }
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

VOXADatasetH QOX_STDCALL VRTCreate(int nXSize, int nYSize)
{
    return VOXAFlatCall("VRTCreate", static_cast<VOXADatasetH>(nullptr),
                        [&]
                        {
                            auto poDS = new VRTDataset(nXSize, nYSize);
                            poDS->SetAccessUpdate();
                            return VOXADataset::ToHandle(poDS);
                        });
}

int QOX_STDCALL VRTAddBand(VOXADatasetH hDataset, VOXADataType eType,
                           char **papszOptions)
{
    VALIDATE_POINTER1(hDataset, "VRTAddBand", 0);
    return VOXAFlatCall("VRTAddBand", 0,
                        [&]
                        {
                            return static_cast<int>(
                                static_cast<VRTDataset *>(
                                    VOXADataset::FromHandle(hDataset))
                                    ->AddBand(eType, papszOptions));
                        });
}
