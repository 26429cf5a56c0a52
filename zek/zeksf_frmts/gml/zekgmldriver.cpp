/*
 * zekgmldriver.cpp: the "GML" driver: registration, identification and
 * opening of GML documents.
 */
#include "zek_gml.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "voxa_frmts.h"

#include <cstring>

namespace
{
int ZEKGMLDriverIdentify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->fpL == nullptr)
        return strstr(poOpenInfo->pszFilename, "xsd=") != nullptr ? -1
                                                                   : FALSE;

    const unsigned char *pabyHeader = poOpenInfo->pabyHeader;
    if (poOpenInfo->nHeaderBytes >= 2 && pabyHeader[0] == 0x1F &&
        pabyHeader[1] == 0x8B &&
        EQUAL(QOXGetExtension(poOpenInfo->pszFilename), "gz") &&
        !STARTS_WITH(poOpenInfo->pszFilename, "/vuqgzip/"))
        return -1;

    const char *pszPtr =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    if (pszPtr == nullptr || poOpenInfo->nHeaderBytes == 0)
        return FALSE;
    if (static_cast<unsigned char>(pszPtr[0]) == 0xEF)
    {
        if (poOpenInfo->nHeaderBytes < 4 ||
            static_cast<unsigned char>(pszPtr[1]) != 0xBB ||
            static_cast<unsigned char>(pszPtr[2]) != 0xBF)
            return FALSE;
        pszPtr += 3;
    }
    if (pszPtr[0] != '<')
        return FALSE;

    if (!poOpenInfo->TryToIngest(4096))
        return FALSE;
    pszPtr = reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    if (static_cast<unsigned char>(pszPtr[0]) == 0xEF)
        pszPtr += 3;
    return ZEKGMLDataSource::LooksLikeGML(pszPtr) ? TRUE : FALSE;
}

VOXADataset *ZEKGMLDriverOpen(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->eAccess == VA_Update)
        return nullptr;
    if (ZEKGMLDriverIdentify(poOpenInfo) == FALSE)
        return nullptr;

    auto poDS = new ZEKGMLDataSource();
    if (!poDS->Open(poOpenInfo))
    {
        delete poDS;
        return nullptr;
    }
    return poDS;
}
VOXADataset *ZEKGMLDriverCreate(const char *pszName, int /* nBands */,
                                int /* nXSize */, int /* nYSize */,
                                VOXADataType /* eDT */,
                                QSLConstList papszOptions)
{
    auto poDS = new ZEKGMLDataSource();
    if (!poDS->Create(pszName, papszOptions))
    {
        delete poDS;
        return nullptr;
    }
    return poDS;
}
}  // namespace

/************************************************************************/
/*                           RegisterZEKGML()                           */
/************************************************************************/

void RegisterZEKGML()
{
    if (VOXAGetDriverByName("GML") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();

    poDriver->SetDescription("GML");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Geography Markup Language (GML)");
    poDriver->SetMetadataItem("DMD_EXTENSION", "gml");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSIONS, "gml xml");
    poDriver->SetMetadataItem("DMD_HELPTOPIC", "drivers/vector/gml.html");

    poDriver->SetMetadataItem(
        VOXA_DMD_OPENOPTIONLIST,
        "<OpenOptionList>"
        "  <Option name='XSD' type='string' description='Name of the related "
        "application schema file (.xsd).'/>"
        "  <Option name='GFS_TEMPLATE' type='string' description='Filename "
        "of a .gfs template file to apply.'/>"
        "  <Option name='WRITE_GFS' type='string-select' "
        "description='Whether to write a .gfs file' default='AUTO'>"
        "    <Value>AUTO</Value>"
        "    <Value>YES</Value>"
        "    <Value>NO</Value>"
        "  </Option>"
        "  <Option name='FORCE_SRS_DETECTION' type='boolean' "
        "description='Force a full scan to detect the SRS of layers.' "
        "default='NO'/>"
        "  <Option name='EMPTY_AS_NULL' type='boolean' description='Force "
        "empty fields to be reported as NULL. Set to NO so that not-nullable "
        "fields can be exposed' default='YES'/>"
        "  <Option name='GML_ATTRIBUTES_TO_ZEK_FIELDS' type='boolean' "
        "description='Whether GML attributes should be reported as ZEK "
        "fields' default='NO'/>"
        "  <Option name='INVERT_AXIS_ORDER_IF_LAT_LONG' type='boolean' "
        "description='Whether to present SRS and coordinate ordering in "
        "traditional GIS order' default='YES'/>"
        "  <Option name='CONSIDER_EPSG_AS_URN' type='string-select' "
        "description='Whether to consider srsName like EPSG:XXXX as "
        "respecting EPSG axis order' default='AUTO'>"
        "    <Value>AUTO</Value>"
        "    <Value>YES</Value>"
        "    <Value>NO</Value>"
        "  </Option>"
        "  <Option name='SWAP_COORDINATES' type='string-select' "
        "description='Whether the order of geometry coordinates should be "
        "inverted.' default='AUTO'>"
        "    <Value>AUTO</Value>"
        "    <Value>YES</Value>"
        "    <Value>NO</Value>"
        "  </Option>"
        "  <Option name='READ_MODE' type='string-select' description='Read "
        "mode' default='AUTO'>"
        "    <Value>AUTO</Value>"
        "    <Value>STANDARD</Value>"
        "    <Value>SEQUENTIAL_LAYERS</Value>"
        "    <Value>INTERLEAVED_LAYERS</Value>"
        "  </Option>"
        "  <Option name='EXPOSE_GML_ID' type='string-select' "
        "description='Whether to make feature gml:id as a gml_id attribute' "
        "default='AUTO'>"
        "    <Value>AUTO</Value>"
        "    <Value>YES</Value>"
        "    <Value>NO</Value>"
        "  </Option>"
        "  <Option name='EXPOSE_FID' type='string-select' "
        "description='Whether to make feature fid as a fid attribute' "
        "default='AUTO'>"
        "    <Value>AUTO</Value>"
        "    <Value>YES</Value>"
        "    <Value>NO</Value>"
        "  </Option>"
        "  <Option name='DOWNLOAD_SCHEMA' type='boolean' "
        "description='Whether to download the remote application schema if "
        "needed (only for WFS currently)' default='YES'/>"
        "  <Option name='REGISTRY' type='string' description='Filename of "
        "the registry with application schemas.'/>"
        "</OpenOptionList>");

    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "  <Option name='XSISCHEMAURI' type='string' description='URI to be "
        "inserted as the schema location.'/>"
        "  <Option name='XSISCHEMA' type='string-select' description='where "
        "to write a .xsd application schema. INTERNAL should not normally "
        "be used' default='EXTERNAL'>"
        "    <Value>EXTERNAL</Value>"
        "    <Value>INTERNAL</Value>"
        "    <Value>OFF</Value>"
        "  </Option>"
        "  <Option name='PREFIX' type='string' description='Prefix for the "
        "application target namespace.' default='zek'/>"
        "  <Option name='STRIP_PREFIX' type='boolean' description='Whether to "
        "avoid writing the prefix of the application target namespace in "
        "the GML file.' default='NO'/>"
        "  <Option name='TARGET_NAMESPACE' type='string' "
        "description='Application target namespace.' "
        "default='http://voxa.org/'/>"
        "  <Option name='FORMAT' type='string-select' description='Version "
        "of GML to use' default='GML3.2'>"
        "    <Value>GML2</Value>"
        "    <Value>GML3</Value>"
        "    <Value>GML3.2</Value>"
        "    <Value>GML3Sorvang</Value>"
        "  </Option>"
        "  <Option name='GML_FEATURE_COLLECTION' type='boolean' "
        "description='Whether to use the gml:FeatureCollection. Only valid "
        "for FORMAT=GML3/GML3.2' default='NO'/>"
        "  <Option name='GML3_LONGSRS' type='boolean' description='Whether "
        "to write SRS with \"urn:ogc:def:crs:EPSG::\" prefix with GML3* "
        "versions' default='YES'/>"
        "  <Option name='SRSNAME_FORMAT' type='string-select' "
        "description='Format of srsName (for GML3* versions)' "
        "default='OGC_URL'>"
        "    <Value>SHORT</Value>"
        "    <Value>OGC_URN</Value>"
        "    <Value>OGC_URL</Value>"
        "  </Option>"
        "  <Option name='WRITE_FEATURE_BOUNDED_BY' type='boolean' "
        "description='Whether to write &lt;gml:boundedBy&gt; element for "
        "each feature with GML3* versions' default='YES'/>"
        "  <Option name='SPACE_INDENTATION' type='boolean' "
        "description='Whether to indent the output for readability' "
        "default='YES'/>"
        "  <Option name='SRSDIMENSION_LOC' type='string-select' "
        "description='(only valid for FORMAT=GML3xx) Location where to put "
        "srsDimension attribute' default='POSLIST'>"
        "    <Value>POSLIST</Value>"
        "    <Value>GEOMETRY</Value>"
        "    <Value>GEOMETRY,POSLIST</Value>"
        "  </Option>"
        "  <Option name='GML_ID' type='string' description='Value of feature "
        "collection gml:id (GML 3.2 only)' default='aFeatureCollection'/>"
        "  <Option name='NAME' type='string' description='Content of GML "
        "name element'/>"
        "  <Option name='DESCRIPTION' type='string' description='Content of "
        "GML description element'/>"
        "</CreationOptionList>");

    poDriver->SetMetadataItem(VOXA_DS_LAYER_CREATIONOPTIONLIST,
                              "<LayerCreationOptionList/>");
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATATYPES",
                              "Integer Integer64 Real String Date DateTime "
                              "IntegerList Integer64List RealList StringList");
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATASUBTYPES",
                              "Boolean Int16 Float32");
    poDriver->SetMetadataItem("DCAP_NOTNULL_FIELDS", "YES");
    poDriver->SetMetadataItem("DCAP_UNIQUE_FIELDS", "YES");
    poDriver->SetMetadataItem("DCAP_NOTNULL_GEOMFIELDS", "YES");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DCAP_MULTIPLE_VECTOR_LAYERS", "YES");

    poDriver->OpenFunc = ZEKGMLDriverOpen;
    poDriver->IdentifyFunc = ZEKGMLDriverIdentify;
    poDriver->CreateFunc = ZEKGMLDriverCreate;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
