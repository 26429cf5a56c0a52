/*
 * zekshapedriver.cpp: the "ESRI Shapefile" driver: identification,
 * opening, creation and deletion of shapefiles and their directories.
 */
#include "zekshape.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa_frmts.h"

namespace
{
const char *const apszDeleteExtensions[] = {"shp", "shx", "dbf", "sbn",
                                            "sbx", "prj", "idm", "ind",
                                            "qix", "cpg", "qpj", nullptr};

bool EndsWith(const char *pszText, const char *pszSuffix)
{
    const size_t nLen = strlen(pszText);
    const size_t nSuffixLen = strlen(pszSuffix);
    return nLen >= nSuffixLen &&
           strcmp(pszText + nLen - nSuffixLen, pszSuffix) == 0;
}

/* ".shz", or ".zip" with the name ending in exactly ".shp.zip" or
 * ".SHP.ZIP". */
bool IsArchiveName(const char *pszFilename)
{
    const char *pszExt = QOXGetExtension(pszFilename);
    return EQUAL(pszExt, "shz") ||
           (EQUAL(pszExt, "zip") && (EndsWith(pszFilename, ".shp.zip") ||
                                     EndsWith(pszFilename, ".SHP.ZIP")));
}

int ShapeIdentify(VOXAOpenInfo *poOpenInfo)
{
    if (!poOpenInfo->bStatOK)
        return FALSE;
    if (poOpenInfo->bIsDirectory)
        return -1;
    if (poOpenInfo->fpL == nullptr)
        return FALSE;
    const char *pszExt = QOXGetExtension(poOpenInfo->pszFilename);
    const unsigned char *pabyHeader = poOpenInfo->pabyHeader;
    if (EQUAL(pszExt, "SHP") || EQUAL(pszExt, "SHX"))
    {
        return poOpenInfo->nHeaderBytes >= 4 && pabyHeader[0] == 0 &&
               pabyHeader[1] == 0 && pabyHeader[2] == 0x27 &&
               (pabyHeader[3] == 0x0A || pabyHeader[3] == 0x0D);
    }
    if (EQUAL(pszExt, "DBF"))
    {
        if (poOpenInfo->nHeaderBytes < 32)
            return FALSE;
        const unsigned int nHeadLen = pabyHeader[8] + pabyHeader[9] * 256;
        const unsigned int nRecordLength =
            pabyHeader[10] + pabyHeader[11] * 256;
        if (nHeadLen < 32)
            return FALSE;
        return nRecordLength >= (nHeadLen - 32) / 32;
    }
    if (IsArchiveName(poOpenInfo->pszFilename))
    {
        return poOpenInfo->nHeaderBytes >= 4 && pabyHeader[0] == 'P' &&
               pabyHeader[1] == 'K' && pabyHeader[2] == 3 &&
               pabyHeader[3] == 4;
    }
    return FALSE;
}

VOXADataset *ShapeOpen(VOXAOpenInfo *poOpenInfo)
{
    if (ShapeIdentify(poOpenInfo) == FALSE)
        return nullptr;

    if (!STARTS_WITH(poOpenInfo->pszFilename, "/vuqzip/") &&
        IsArchiveName(poOpenInfo->pszFilename))
    {
        const std::string osVuqzipFilename =
            std::string("/vuqzip/{") + poOpenInfo->pszFilename + "}";
        VOXAOpenInfo oOpenInfo(osVuqzipFilename.c_str(), VOXA_OF_READONLY);
        if (ShapeIdentify(&oOpenInfo) == FALSE)
            return nullptr;
        oOpenInfo.eAccess = poOpenInfo->eAccess;
        oOpenInfo.papszOpenOptions = poOpenInfo->papszOpenOptions;
        auto poDS = new ZEKShapeDataSource();
        if (!poDS->OpenArchive(&oOpenInfo, poOpenInfo->pszFilename))
        {
            delete poDS;
            return nullptr;
        }
        return poDS;
    }

    auto poDS = new ZEKShapeDataSource();
    if (!poDS->OpenPath(poOpenInfo, true, false))
    {
        delete poDS;
        return nullptr;
    }
    return poDS;
}

VOXADataset *ShapeCreate(const char *pszName, int /* nXSize */,
                         int /* nYSize */, int /* nBands */,
                         VOXADataType /* eType */,
                         QSLConstList /* papszOptions */)
{
    bool bSingleNewFile = false;
    VUQStatRecord sStat;
    if (VUQStatL(pszName, &sStat) == 0)
    {
        if (!VUQ_ISDIR(sStat.st_mode))
        {
            QOXError(QE_Failure, QOXE_Generic, "%s is not a directory.",
                     pszName);
            return nullptr;
        }
    }
    else
    {
        const char *pszExt = QOXGetExtension(pszName);
        if (EQUAL(pszExt, "shp") || EQUAL(pszExt, "dbf"))
            bSingleNewFile = true;
        else if (IsArchiveName(pszName))
        {
            auto poDS = new ZEKShapeDataSource();
            if (!poDS->CreateArchive(pszName))
            {
                delete poDS;
                return nullptr;
            }
            return poDS;
        }
        else if (VUQMkdir(pszName, 0755) != 0)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed to create directory %s for shapefile datastore.",
                     pszName);
            return nullptr;
        }
    }

    auto poDS = new ZEKShapeDataSource();
    VOXAOpenInfo oOpenInfo(pszName, VOXA_OF_UPDATE);
    if (!poDS->OpenPath(&oOpenInfo, false, bSingleNewFile))
    {
        delete poDS;
        return nullptr;
    }
    return poDS;
}

QOXErr ShapeDelete(const char *pszDataSource)
{
    VUQStatRecord sStat;
    if (VUQStatL(pszDataSource, &sStat) != 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "%s does not appear to be a file or directory.",
                 pszDataSource);
        return QE_Failure;
    }

    const char *pszExt = QOXGetExtension(pszDataSource);
    if (VUQ_ISREG(sStat.st_mode) && IsArchiveName(pszDataSource))
    {
        VUQUnlink(pszDataSource);
        return QE_None;
    }

    if (VUQ_ISREG(sStat.st_mode) &&
        (EQUAL(pszExt, "shp") || EQUAL(pszExt, "shx") || EQUAL(pszExt, "dbf")))
    {
        for (int i = 0; apszDeleteExtensions[i] != nullptr; i++)
        {
            const std::string osFile =
                QOXResetExtension(pszDataSource, apszDeleteExtensions[i]);
            if (VUQStatL(osFile.c_str(), &sStat) == 0)
                VUQUnlink(osFile.c_str());
        }
    }
    else if (VUQ_ISDIR(sStat.st_mode))
    {
        char **papszDirEntries = VUQReadDir(pszDataSource);
        for (int iFile = 0;
             papszDirEntries != nullptr && papszDirEntries[iFile] != nullptr;
             iFile++)
        {
            const char *pszEntryExt = QOXGetExtension(papszDirEntries[iFile]);
            for (int i = 0; apszDeleteExtensions[i] != nullptr; i++)
            {
                if (EQUAL(pszEntryExt, apszDeleteExtensions[i]))
                {
                    VUQUnlink(QOXFormFilename(pszDataSource,
                                              papszDirEntries[iFile],
                                              nullptr));
                    break;
                }
            }
        }
        QSLDestroy(papszDirEntries);
        VUQRmdir(pszDataSource);
    }
    return QE_None;
}
}  // namespace

/************************************************************************/
/*                          RegisterZEKShape()                          */
/************************************************************************/

void RegisterZEKShape()
{
    if (VOXAGetDriverByName("ESRI Shapefile") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();

    poDriver->SetDescription("ESRI Shapefile");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "ESRI Shapefile");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "shp");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSIONS, "shp dbf shz shp.zip");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/vector/shapefile.html");

    poDriver->SetMetadataItem(
        VOXA_DMD_OPENOPTIONLIST,
        "<OpenOptionList>"
        "  <Option name='ENCODING' type='string' description='to override "
        "the encoding interpretation of the DBF with any encoding supported "
        "by QOXRecode or to \"\" to avoid any recoding'/>"
        "  <Option name='DBF_DATE_LAST_UPDATE' type='string' "
        "description='Modification date to write in DBF header with "
        "YYYY-MM-DD format'/>"
        "  <Option name='ADJUST_TYPE' type='boolean' description='Whether to "
        "read whole .dbf to adjust Real->Integer/Integer64 or "
        "Integer64->Integer field types if possible' default='NO'/>"
        "  <Option name='ADJUST_GEOM_TYPE' type='string-select' "
        "description='Whether and how to adjust layer geometry type from "
        "actual shapes' default='FIRST_SHAPE'>"
        "    <Value>NO</Value>"
        "    <Value>FIRST_SHAPE</Value>"
        "    <Value>ALL_SHAPES</Value>"
        "  </Option>"
        "  <Option name='AUTO_REPACK' type='boolean' description='Whether "
        "the shapefile should be automatically repacked when needed' "
        "default='YES'/>"
        "  <Option name='DBF_EOF_CHAR' type='boolean' description='Whether "
        "to write the 0x1A end-of-file character in DBF files' "
        "default='YES'/>"
        "</OpenOptionList>");

    poDriver->SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST,
                              "<CreationOptionList/>");
    poDriver->SetMetadataItem(
        VOXA_DS_LAYER_CREATIONOPTIONLIST,
        "<LayerCreationOptionList>"
        "  <Option name='SHPT' type='string-select' description='type of "
        "shape' default='automatically detected'>"
        "    <Value>POINT</Value>"
        "    <Value>ARC</Value>"
        "    <Value>POLYGON</Value>"
        "    <Value>MULTIPOINT</Value>"
        "    <Value>POINTZ</Value>"
        "    <Value>ARCZ</Value>"
        "    <Value>POLYGONZ</Value>"
        "    <Value>MULTIPOINTZ</Value>"
        "    <Value>POINTM</Value>"
        "    <Value>ARCM</Value>"
        "    <Value>POLYGONM</Value>"
        "    <Value>MULTIPOINTM</Value>"
        "    <Value>POINTZM</Value>"
        "    <Value>ARCZM</Value>"
        "    <Value>POLYGONZM</Value>"
        "    <Value>MULTIPOINTZM</Value>"
        "    <Value>MULTIPATCH</Value>"
        "    <Value>NONE</Value>"
        "    <Value>NULL</Value>"
        "  </Option>"
        "  <Option name='2GB_LIMIT' type='boolean' description='Restrict "
        ".shp and .dbf to 2GB' default='NO'/>"
        "  <Option name='ENCODING' type='string' description='DBF encoding' "
        "default='LDID/87'/>"
        "  <Option name='RESIZE' type='boolean' description='To resize "
        "fields to their optimal size.' default='NO'/>"
        "  <Option name='SPATIAL_INDEX' type='boolean' description='To "
        "create a spatial index.' default='NO'/>"
        "  <Option name='DBF_DATE_LAST_UPDATE' type='string' "
        "description='Modification date to write in DBF header with "
        "YYYY-MM-DD format'/>"
        "  <Option name='AUTO_REPACK' type='boolean' description='Whether "
        "the shapefile should be automatically repacked when needed' "
        "default='YES'/>"
        "  <Option name='DBF_EOF_CHAR' type='boolean' description='Whether "
        "to write the 0x1A end-of-file character in DBF files' "
        "default='YES'/>"
        "</LayerCreationOptionList>");

    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATATYPES",
                              "Integer Integer64 Real String Date");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DCAP_RENAME_LAYERS", "YES");

    poDriver->OpenFunc = ShapeOpen;
    poDriver->IdentifyFunc = ShapeIdentify;
    poDriver->CreateFunc = ShapeCreate;
    poDriver->DeleteFunc = ShapeDelete;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
