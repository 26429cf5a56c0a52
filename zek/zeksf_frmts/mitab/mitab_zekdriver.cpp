/*
 * mitab_zekdriver.cpp: registration of the "MapInfo File" driver and its
 * identify, open, create, delete and unload functions.
 */
#include "mitab_zekdriver.h"
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_frmts.h"

#include <cstring>

namespace
{
const char *const pszTABEncodingDescription =
    "to override the encoding interpretation of the DAT/MID with any "
    "encoding supported by QOXRecode or to \"\" to avoid any recoding "
    "(Neutral charset)";

/* Does a header line start at some offset of the bytes? */
bool TABHeaderHolds(const unsigned char *pabyHeader, int nHeaderBytes,
                    const char *pszNeedle)
{
    const int nNeedleLen = static_cast<int>(strlen(pszNeedle));
    for (int i = 0; i + nNeedleLen <= nHeaderBytes; i++)
    {
        if (EQUALN(reinterpret_cast<const char *>(pabyHeader) + i, pszNeedle,
                   nNeedleLen))
            return true;
    }
    return false;
}

int ZEKTABDriverIdentify(VOXAOpenInfo *poOpenInfo)
{
    if (!poOpenInfo->bStatOK)
        return FALSE;
    if (poOpenInfo->bIsDirectory)
        return -1;
    if (poOpenInfo->fpL == nullptr)
        return FALSE;
    const char *pszExt = QOXGetExtension(poOpenInfo->pszFilename);
    if (EQUAL(pszExt, "MIF") || EQUAL(pszExt, "MID"))
        return TRUE;
    if (!EQUAL(pszExt, "TAB"))
        return FALSE;
    const unsigned char *pabyHeader = poOpenInfo->pabyHeader;
    const int nHeaderBytes = poOpenInfo->nHeaderBytes;
    if (pabyHeader == nullptr)
        return FALSE;
    return TABHeaderHolds(pabyHeader, nHeaderBytes, "Fields") ||
           TABHeaderHolds(pabyHeader, nHeaderBytes, "create view") ||
           TABHeaderHolds(pabyHeader, nHeaderBytes,
                          "\"\\IsSeamless\" = \"TRUE\"");
}

VOXADataset *ZEKTABDriverOpen(VOXAOpenInfo *poOpenInfo)
{
    if (ZEKTABDriverIdentify(poOpenInfo) == FALSE)
        return nullptr;

    const char *pszExt = QOXGetExtension(poOpenInfo->pszFilename);
    if ((EQUAL(pszExt, "MIF") || EQUAL(pszExt, "MID")) &&
        poOpenInfo->eAccess == VA_Update)
        return nullptr;

    auto poDS = new ZEKTABDataSource();
    if (!poDS->Open(poOpenInfo, true))
    {
        delete poDS;
        return nullptr;
    }
    return poDS;
}

VOXADataset *ZEKTABDriverCreate(const char *pszName, int /* nXSize */,
                                int /* nYSize */, int /* nBands */,
                                VOXADataType /* eDT */,
                                QSLConstList papszOptions)
{
    auto poDS = new ZEKTABDataSource();
    if (!poDS->Create(pszName, papszOptions))
    {
        delete poDS;
        return nullptr;
    }
    return poDS;
}

QOXErr ZEKTABDriverDelete(const char *pszDataSource)
{
    VOXAOpenInfo oOpenInfo(pszDataSource, VOXA_OF_READONLY);
    VOXADataset *poDS = ZEKTABDriverOpen(&oOpenInfo);
    if (poDS == nullptr)
        return QE_Failure;
    char **papszFileList = poDS->GetFileList();
    delete poDS;

    for (int i = 0; papszFileList != nullptr && papszFileList[i]; i++)
        VUQUnlink(papszFileList[i]);
    QSLDestroy(papszFileList);

    VUQStatRecord sStat;
    if (VUQStatL(pszDataSource, &sStat) == 0 && VUQ_ISDIR(sStat.st_mode))
        VUQRmdir(pszDataSource);
    return QE_None;
}

void ZEKTABDriverUnload(VOXADriver *)
{
    MITABClearBoundsTable();
}
}  // namespace

/************************************************************************/
/*                           RegisterZEKTAB()                           */
/************************************************************************/

void RegisterZEKTAB()
{
    if (VOXAGetDriverByName("MapInfo File") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();

    poDriver->SetDescription("MapInfo File");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "MapInfo File");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSIONS, "tab mif mid");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/vector/mitab.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    const std::string osLayerOptions =
        std::string("<LayerCreationOptionList>"
                    "  <Option name='BOUNDS' type='string' "
                    "description='Custom bounds. Expect format is "
                    "xmin,ymin,xmax,ymax'/>"
                    "  <Option name='ENCODING' type='string' description='") +
        pszTABEncodingDescription +
        "'/>"
        "  <Option name='DESCRIPTION' type='string' description='Friendly "
        "name of table. Only for tab format.'/>"
        "</LayerCreationOptionList>";
    poDriver->SetMetadataItem(VOXA_DS_LAYER_CREATIONOPTIONLIST,
                              osLayerOptions.c_str());

    const std::string osDatasetOptions =
        std::string("<CreationOptionList>"
                    "  <Option name='FORMAT' type='string-select' "
                    "description='type of MapInfo format'>"
                    "    <Value>MIF</Value>"
                    "    <Value>TAB</Value>"
                    "  </Option>"
                    "  <Option name='SPATIAL_INDEX_MODE' type='string-select' "
                    "description='type of spatial index' default='QUICK'>"
                    "    <Value>QUICK</Value>"
                    "    <Value>OPTIMIZED</Value>"
                    "  </Option>"
                    "  <Option name='BLOCKSIZE' type='int' description='.map "
                    "block size' min='512' max='32256' default='512'/>"
                    "  <Option name='ENCODING' type='string' description='") +
        pszTABEncodingDescription +
        "'/>"
        "</CreationOptionList>";
    poDriver->SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST,
                              osDatasetOptions.c_str());

    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATATYPES",
                              "Integer Real String Date DateTime Time");
    poDriver->SetMetadataItem("DCAP_FEATURE_STYLES", "YES");

    poDriver->OpenFunc = ZEKTABDriverOpen;
    poDriver->IdentifyFunc = ZEKTABDriverIdentify;
    poDriver->CreateFunc = ZEKTABDriverCreate;
    poDriver->DeleteFunc = ZEKTABDriverDelete;
    poDriver->UnloadDriverFunc = ZEKTABDriverUnload;

    // Attribute indexes of every layer keep their ".ind" files through us.
    TABInstallINDStorage();

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
