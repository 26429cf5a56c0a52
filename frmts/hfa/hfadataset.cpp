/*
 * hfadataset.cpp: the Erdas Imagine dataset: identification and opening of
 * an HFA file, georeferencing and GCP accessors, the deferred writing of
 * metadata and georeferencing, the file list, overview building, multi-band
 * reads, renaming and copying of the files, and the driver's registration.
 */
#include "hfadataset.h"

#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_progress.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstring>

/************************************************************************/
/*                          Construction                                */
/************************************************************************/

HFADataset::HFADataset()
{
    m_oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    memset(asGCPList, 0, sizeof(asGCPList));
    VOXAInitGCPs(36, asGCPList);
}

HFADataset::~HFADataset()
{
    HFADataset::FlushCache(true);

    /* The bands write through the handle: they go before it is closed. */
    if (papoBands != nullptr)
    {
        for (int i = 0; i < nBands; i++)
            delete papoBands[i];
        QOXFree(papoBands);
        papoBands = nullptr;
    }

    if (hHFA != nullptr)
    {
        if (HFAClose(hHFA) != 0)
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        hHFA = nullptr;
    }

    /* The records were initialised at construction: release their texts
     * whatever the count, so that nothing leaks. */
    VOXADeinitGCPs(36, asGCPList);
}

/************************************************************************/
/*                              Identify                                */
/************************************************************************/

int HFADataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    return poOpenInfo->nHeaderBytes >= 15 &&
           STARTS_WITH_CI(reinterpret_cast<char *>(poOpenInfo->pabyHeader),
                          "EHFA_HEADER_TAG");
}

/************************************************************************/
/*                                Open                                  */
/************************************************************************/

VOXADataset *HFADataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo))
        return nullptr;

    HFAHandle hHFA = HFAOpen(poOpenInfo->pszFilename,
                             poOpenInfo->eAccess == VA_Update ? "r+" : "r");
    if (hHFA == nullptr)
        return nullptr;

    HFADataset *poDS = new HFADataset();
    poDS->hHFA = hHFA;
    poDS->eAccess = poOpenInfo->eAccess;

    HFAGetRasterInfo(hHFA, &poDS->nRasterXSize, &poDS->nRasterYSize,
                     &poDS->nBands);
    if (poDS->nBands == 0)
    {
        delete poDS;
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to open %s, it has zero usable bands.",
                 poOpenInfo->pszFilename);
        return nullptr;
    }
    if (poDS->nRasterXSize == 0 || poDS->nRasterYSize == 0)
    {
        delete poDS;
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to open %s, it has no pixels.",
                 poOpenInfo->pszFilename);
        return nullptr;
    }

    if (!HFAGetGeoTransform(hHFA, poDS->adfGeoTransform))
    {
        Efga_Polynomial *pasPLForward = nullptr;
        Efga_Polynomial *pasPLReverse = nullptr;
        const int nStepCount =
            HFAReadXFormStack(hHFA, &pasPLForward, &pasPLReverse);
        if (nStepCount > 0)
            poDS->BuildGCPsFromXFormStack(nStepCount, pasPLForward,
                                          pasPLReverse);
        VUQFree(pasPLForward);
        VUQFree(pasPLReverse);
    }

    poDS->ReadSpatialRef();

    if (char **papszCM = HFAReadCameraModel(hHFA))
    {
        poDS->SetMetadata(papszCM, "CAMERA_MODEL");
        QSLDestroy(papszCM);
    }

    for (int i = 0; i < poDS->nBands; i++)
        poDS->SetBand(i + 1, new HFARasterBand(poDS, i + 1, -1));

    for (int i = 0; i < poDS->nBands; i++)
    {
        HFARasterBand *poBand =
            static_cast<HFARasterBand *>(poDS->GetRasterBand(i + 1));
        if (char **papszMD = HFAGetMetadata(hHFA, i + 1))
        {
            poBand->SetMetadata(papszMD);
            QSLDestroy(papszMD);
        }
        poBand->ReadAuxStatistics();
        poBand->ReadHistogramTable();
    }

    if (char **papszMD = HFAGetMetadata(hHFA, 0))
    {
        poDS->SetMetadata(papszMD);
        QSLDestroy(papszMD);
    }

    for (int i = 0; i < poDS->nBands; i++)
    {
        const char *pszEU = HFAReadElevationUnit(hHFA, i);
        if (pszEU != nullptr)
        {
            poDS->GetRasterBand(i + 1)->SetUnitType(pszEU);
            if (poDS->nBands == 1)
                poDS->SetMetadataItem("ELEVATION_UNITS", pszEU);
        }
    }

    if (hHFA->poRootEntry != nullptr)
    {
        if (HFAEntry *poDF = hHFA->poRootEntry->GetNamedChild("DependentFile"))
        {
            const char *pszDep = poDF->GetStringField("dependent.string");
            if (pszDep != nullptr)
                poDS->SetMetadataItem("HFA_DEPENDENT_FILE", pszDep, "HFA");
        }
    }

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS, poOpenInfo->pszFilename);

    /* What was read is not to be written back. */
    for (int i = 0; i < poDS->nBands; i++)
        static_cast<HFARasterBand *>(poDS->GetRasterBand(i + 1))
            ->bMetadataDirty = false;
    poDS->bMetadataDirty = false;

    return poDS;
}

/************************************************************************/
/*                        BuildGCPsFromXFormStack                       */
/************************************************************************/

void HFADataset::BuildGCPsFromXFormStack(int nStepCount,
                                         Efga_Polynomial *pasPLForward,
                                         Efga_Polynomial *pasPLReverse)
{
    nGCPCount = 0;
    VOXADeinitGCPs(36, asGCPList);
    VOXAInitGCPs(36, asGCPList);

    for (double dfYRatio = 0.0; dfYRatio < 1.001; dfYRatio += 0.2)
    {
        for (double dfXRatio = 0.0; dfXRatio < 1.001 && nGCPCount < 36;
             dfXRatio += 0.2)
        {
            const double dfLine = 0.5 + (GetRasterYSize() - 1) * dfYRatio;
            const double dfPixel = 0.5 + (GetRasterXSize() - 1) * dfXRatio;
            VOXA_GCP &sGCP = asGCPList[nGCPCount];
            sGCP.dfGCPPixel = dfPixel;
            sGCP.dfGCPLine = dfLine;
            sGCP.dfGCPX = dfPixel;
            sGCP.dfGCPY = dfLine;
            sGCP.dfGCPZ = 0.0;
            if (HFAEvaluateXFormStack(nStepCount, FALSE, pasPLReverse,
                                      &sGCP.dfGCPX, &sGCP.dfGCPY))
                nGCPCount++;
        }
    }

    /* The stack is published for readers only: it does not go to the side
     * file. */
    char szKey[64];
    char szValue[64];
    auto SetXForm = [this](const char *pszKey, const char *pszValue)
    { VOXAMajorObject::SetMetadataItem(pszKey, pszValue, "XFORMS"); };
    QOXsnprintf(szValue, sizeof(szValue), "%d", nStepCount);
    SetXForm("XFORM_STEPS", szValue);

    for (int iStep = 0; iStep < nStepCount; iStep++)
    {
        const Efga_Polynomial &sFwd = pasPLForward[iStep];
        const Efga_Polynomial &sRev = pasPLReverse[iStep];
        QOXsnprintf(szKey, sizeof(szKey), "XFORM%d_ORDER", iStep);
        QOXsnprintf(szValue, sizeof(szValue), "%d", sFwd.order);
        SetXForm(szKey, szValue);

        if (sFwd.order == 1)
        {
            for (int i = 0; i < 4; i++)
            {
                QOXsnprintf(szKey, sizeof(szKey), "XFORM%d_POLYCOEFMTX[%d]",
                            iStep, i);
                QOXsnprintf(szValue, sizeof(szValue), "%.15g",
                            sFwd.polycoefmtx[i]);
                SetXForm(szKey, szValue);
            }
            for (int i = 0; i < 2; i++)
            {
                QOXsnprintf(szKey, sizeof(szKey),
                            "XFORM%d_POLYCOEFVECTOR[%d]", iStep, i);
                QOXsnprintf(szValue, sizeof(szValue), "%.15g",
                            sFwd.polycoefvector[i]);
                SetXForm(szKey, szValue);
            }
            continue;
        }

        const int nCoefCount = sFwd.order == 2 ? 10 : 18;
        const struct
        {
            const char *pszDir;
            const Efga_Polynomial *psPoly;
        } asDirs[] = {{"FWD", &sFwd}, {"REV", &sRev}};
        for (const auto &sDir : asDirs)
        {
            for (int i = 0; i < nCoefCount; i++)
            {
                QOXsnprintf(szKey, sizeof(szKey), "XFORM%d_%s_POLYCOEFMTX[%d]",
                            iStep, sDir.pszDir, i);
                QOXsnprintf(szValue, sizeof(szValue), "%.15g",
                            sDir.psPoly->polycoefmtx[i]);
                SetXForm(szKey, szValue);
            }
            for (int i = 0; i < 2; i++)
            {
                QOXsnprintf(szKey, sizeof(szKey),
                            "XFORM%d_%s_POLYCOEFVECTOR[%d]", iStep,
                            sDir.pszDir, i);
                QOXsnprintf(szValue, sizeof(szValue), "%.15g",
                            sDir.psPoly->polycoefvector[i]);
                SetXForm(szKey, szValue);
            }
        }
    }
}

/************************************************************************/
/*                       Metadata and georeferencing                    */
/************************************************************************/

QOXErr HFADataset::SetMetadata(QSLConstList papszMD, const char *pszDomain)
{
    bMetadataDirty = true;
    return VOXAPamDataset::SetMetadata(papszMD, pszDomain);
}

QOXErr HFADataset::SetMetadataItem(const char *pszTag, const char *pszValue,
                                   const char *pszDomain)
{
    bMetadataDirty = true;
    return VOXAPamDataset::SetMetadataItem(pszTag, pszValue, pszDomain);
}

QOXErr HFADataset::GetGeoTransform(double *padfTransform)
{
    if (adfGeoTransform[0] != 0.0 || adfGeoTransform[1] != 1.0 ||
        adfGeoTransform[2] != 0.0 || adfGeoTransform[3] != 0.0 ||
        adfGeoTransform[4] != 0.0 || adfGeoTransform[5] != 1.0)
    {
        memcpy(padfTransform, adfGeoTransform, sizeof(double) * 6);
        return QE_None;
    }
    return VOXAPamDataset::GetGeoTransform(padfTransform);
}

QOXErr HFADataset::SetGeoTransform(double *padfTransform)
{
    memcpy(adfGeoTransform, padfTransform, sizeof(double) * 6);
    bGeoDirty = true;
    return QE_None;
}

const ZEKSpatialReference *HFADataset::GetSpatialRef() const
{
    return m_oSRS.IsEmpty() ? nullptr : &m_oSRS;
}

QOXErr HFADataset::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    m_oSRS.Clear();
    if (poSRS != nullptr)
        m_oSRS = *poSRS;
    bGeoDirty = true;
    return QE_None;
}

int HFADataset::GetGCPCount()
{
    const int nPAMCount = VOXAPamDataset::GetGCPCount();
    return nPAMCount > 0 ? nPAMCount : nGCPCount;
}

const VOXA_GCP *HFADataset::GetGCPs()
{
    const VOXA_GCP *psPAMGCPs = VOXAPamDataset::GetGCPs();
    return psPAMGCPs != nullptr ? psPAMGCPs : asGCPList;
}

const ZEKSpatialReference *HFADataset::GetGCPSpatialRef() const
{
    const ZEKSpatialReference *poSRS = VOXAPamDataset::GetGCPSpatialRef();
    if (poSRS != nullptr)
        return poSRS;
    return nGCPCount > 0 && !m_oSRS.IsEmpty() ? &m_oSRS : nullptr;
}

/************************************************************************/
/*                              FlushCache                              */
/************************************************************************/

void HFADataset::FlushCache(bool bAtClosing)
{
    VOXAPamDataset::FlushCache(bAtClosing);

    if (eAccess != VA_Update || hHFA == nullptr)
        return;

    if (bGeoDirty)
        WriteGeoreferencing();

    if (bMetadataDirty && VOXAPamDataset::GetMetadata() != nullptr)
    {
        HFASetMetadata(hHFA, 0, VOXAPamDataset::GetMetadata());
        bMetadataDirty = false;
    }

    for (int iBand = 0; iBand < nBands; iBand++)
    {
        HFARasterBand *poBand =
            static_cast<HFARasterBand *>(GetRasterBand(iBand + 1));
        if (poBand->bMetadataDirty && poBand->GetMetadata() != nullptr)
        {
            HFASetMetadata(hHFA, iBand + 1, poBand->GetMetadata());
            poBand->bMetadataDirty = false;
        }
    }
}

/************************************************************************/
/*                              GetFileList                             */
/************************************************************************/

char **HFADataset::GetFileList()
{
    QOXStringList oFileList(VOXAPamDataset::GetFileList(), TRUE);

    const char *pszIGE = HFAGetIGEFilename(hHFA);
    if (pszIGE != nullptr)
        oFileList.AddString(pszIGE);

    /* Asking for an overview opens the dependent overview file when the
     * overviews live there. */
    if (nBands > 0 && GetRasterBand(1)->GetOverviewCount() > 0)
        GetRasterBand(1)->GetOverview(0);

    if (hHFA->psDependentFile != nullptr)
    {
        HFAInfo_t *psDep = hHFA->psDependentFile;
        oFileList.AddString(
            QOXFormFilename(psDep->pszDirectory, psDep->pszLeafName, nullptr));
        const char *pszDepIGE = HFAGetIGEFilename(psDep);
        if (pszDepIGE != nullptr)
            oFileList.AddString(pszDepIGE);
    }

    return oFileList.StealList();
}

/************************************************************************/
/*                            IBuildOverviews                           */
/************************************************************************/

QOXErr HFADataset::IBuildOverviews(const char *pszResampling, int nOverviews,
                                   const int *panOverviewList, int nListBands,
                                   const int *panBandList,
                                   VOXAProgressCallback pfnProgress,
                                   void *pProgressData)
{
    if (GetAccess() == VA_ReadOnly)
    {
        for (int i = 0; i < nListBands; i++)
        {
            if (HFAGetOverviewCount(hHFA, panBandList[i]) > 0)
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Cannot add external overviews when there are "
                         "already internal overviews");
                return QE_Failure;
            }
        }
        return VOXADataset::IBuildOverviews(pszResampling, nOverviews,
                                            panOverviewList, nListBands,
                                            panBandList, pfnProgress,
                                            pProgressData);
    }

    for (int i = 0; i < nListBands; i++)
    {
        void *pScaledProgressData = VOXACreateScaledProgress(
            i * 1.0 / nListBands, (i + 1) * 1.0 / nListBands, pfnProgress,
            pProgressData);
        VOXARasterBand *poBand = GetRasterBand(panBandList[i]);
        if (poBand == nullptr)
        {
            QOXError(QE_Failure, QOXE_NullObject, "GetRasterBand failed");
            VOXADestroyScaledProgress(pScaledProgressData);
            return QE_Failure;
        }
        const QOXErr eErr = poBand->BuildOverviews(
            pszResampling, nOverviews, panOverviewList, VOXAScaledProgress,
            pScaledProgressData);
        VOXADestroyScaledProgress(pScaledProgressData);
        if (eErr != QE_None)
            return eErr;
    }
    return QE_None;
}

/************************************************************************/
/*                              IRasterIO                               */
/************************************************************************/

QOXErr HFADataset::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                             int nXSize, int nYSize, void *pData,
                             int nBufXSize, int nBufYSize,
                             VOXADataType eBufType, int nBandCount,
                             int *panBandMap, int64_t nPixelSpace,
                             int64_t nLineSpace, int64_t nBandSpace,
                             VOXARasterIOExtraArg *psExtraArg)
{
    /* Bands stacked in a spill file interleave their blocks: visit each
     * block position once for all the bands. */
    if (nBandCount > 1 && panBandMap[0] >= 1 &&
        panBandMap[0] <= hHFA->nBandCount &&
        hHFA->papoBands[panBandMap[0] - 1]->poNode->GetNamedChild(
            "ExternalRasterDMS") != nullptr)
    {
        return VOXADataset::BlockBasedRasterIO(
            eRWFlag, nXOff, nYOff, nXSize, nYSize, pData, nBufXSize,
            nBufYSize, eBufType, nBandCount, panBandMap, nPixelSpace,
            nLineSpace, nBandSpace, psExtraArg);
    }
    return VOXADataset::IRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                  pData, nBufXSize, nBufYSize, eBufType,
                                  nBandCount, panBandMap, nPixelSpace,
                                  nLineSpace, nBandSpace, psExtraArg);
}

/************************************************************************/
/*                          Rename and CopyFiles                        */
/************************************************************************/

namespace
{

QOXErr HFARetargetAfterMove(const char *pszNewName, const char *pszOldName)
{
    const std::string osNewBase = QOXGetBasename(pszNewName);
    const std::string osOldBase = QOXGetBasename(pszOldName);
    if (osNewBase == osOldBase)
        return QE_None;

    HFAHandle hHFA = HFAOpen(pszNewName, "r+");
    if (hHFA == nullptr)
        return QE_None;

    QOXErr eErr =
        HFARetargetFileNames(hHFA, osNewBase.c_str(), osOldBase.c_str());
    HFAGetOverviewCount(hHFA, 1);
    if (hHFA->psDependentFile != nullptr)
        HFARetargetFileNames(hHFA->psDependentFile, osNewBase.c_str(),
                             osOldBase.c_str());
    if (HFAClose(hHFA) != 0)
        eErr = QE_Failure;
    return eErr;
}

}  // namespace

QOXErr HFADataset::Rename(const char *pszNewName, const char *pszOldName)
{
    const QOXErr eErr = VOXADriver::DefaultRename(pszNewName, pszOldName);
    if (eErr != QE_None)
        return eErr;
    return HFARetargetAfterMove(pszNewName, pszOldName);
}

QOXErr HFADataset::CopyFiles(const char *pszNewName, const char *pszOldName)
{
    const QOXErr eErr = VOXADriver::DefaultCopyFiles(pszNewName, pszOldName);
    if (eErr != QE_None)
        return eErr;
    return HFARetargetAfterMove(pszNewName, pszOldName);
}

/************************************************************************/
/*                          VOXARegister_HFA                            */
/************************************************************************/

void QOX_STDCALL VOXARegister_HFA()
{
    if (VOXAGetDriverByName("HFA") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("HFA");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "Erdas Imagine Images (.img)");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/hfa.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "img");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES",
                              "Byte Int16 UInt16 Int32 UInt32 Float32 "
                              "Float64 CFloat32 CFloat64");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "   <Option name='BLOCKSIZE' type='integer' description='tile "
        "width/height (32-2048)' default='64'/>"
        "   <Option name='USE_SPILL' type='boolean' description='Force use "
        "of spill file'/>"
        "   <Option name='COMPRESSED' alias='COMPRESS' type='boolean' "
        "description='compress blocks'/>"
        "   <Option name='PIXELTYPE' type='string' description='By setting "
        "this to SIGNEDBYTE, a new Byte file can be forced to be written as "
        "signed byte'/>"
        "   <Option name='AUX' type='boolean' description='Create an .aux "
        "file'/>"
        "   <Option name='IGNOREUTM' type='boolean' description='Ignore UTM "
        "when selecting coordinate system - will use Transverse Mercator. "
        "Only used for Create() method'/>"
        "   <Option name='NBITS' type='integer' description='Create file "
        "with special sub-byte data type (1/2/4)'/>"
        "   <Option name='STATISTICS' type='boolean' description='Generate "
        "statistics and a histogram'/>"
        "   <Option name='DEPENDENT_FILE' type='string' description='Name "
        "of dependent file (must not have absolute path)'/>"
        "   <Option name='FORCETOPESTRING' type='boolean' "
        "description='Force use of ArcGIS PE String in file instead of "
        "Imagine coordinate system format'/>"
        "</CreationOptionList>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = HFADataset::Open;
    poDriver->CreateFunc = HFADataset::Create;
    poDriver->CreateCopyFunc = HFADataset::CreateCopy;
    poDriver->IdentifyFunc = HFADataset::Identify;
    poDriver->RenameFunc = HFADataset::Rename;
    poDriver->CopyFilesFunc = HFADataset::CopyFiles;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
