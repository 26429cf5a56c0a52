/*
 * zekesritopojsondrivers.cpp: the read-only "ESRIJSON" and "TopoJSON"
 * drivers. Both open through the JSON family's data source, which hands the
 * text to the flavour's reader.
 */
#include "zekgeojson.h"

#include "qox_string.h"
#include "voxa_frmts.h"
#include "voxa_version.h"

namespace
{

int ESRIJSONIdentify(VOXAOpenInfo *poOpenInfo)
{
    const GeoJSONSourceKind nKind = ESRIJSONSniffSource(poOpenInfo);
    if (nKind == GeoJSONSourceKind::None)
        return FALSE;
    if (nKind == GeoJSONSourceKind::Service &&
        !STARTS_WITH_CI(poOpenInfo->pszFilename, "ESRIJSON:"))
        return -1;
    return TRUE;
}

VOXADataset *ESRIJSONOpen(VOXAOpenInfo *poOpenInfo)
{
    const GeoJSONSourceKind nKind = ESRIJSONSniffSource(poOpenInfo);
    if (nKind == GeoJSONSourceKind::None)
        return nullptr;
    return OpenJSONFamilySource(poOpenInfo, nKind, "ESRIJSON");
}

int TopoJSONIdentify(VOXAOpenInfo *poOpenInfo)
{
    const GeoJSONSourceKind nKind = TopoJSONSniffSource(poOpenInfo);
    if (nKind == GeoJSONSourceKind::None)
        return FALSE;
    if (nKind == GeoJSONSourceKind::Service &&
        !STARTS_WITH_CI(poOpenInfo->pszFilename, "TopoJSON:"))
        return -1;
    return TRUE;
}

VOXADataset *TopoJSONOpen(VOXAOpenInfo *poOpenInfo)
{
    const GeoJSONSourceKind nKind = TopoJSONSniffSource(poOpenInfo);
    if (nKind == GeoJSONSourceKind::None)
        return nullptr;
    return OpenJSONFamilySource(poOpenInfo, nKind, "TopoJSON");
}

}  // namespace

void RegisterZEKESRIJSON()
{
    if (!VOXACheckVersion(VOXA_VERSION_MAJOR, VOXA_VERSION_MINOR,
                          "ZEK/ESRIJSON driver"))
        return;
    if (VOXAGetDriverByName("ESRIJSON") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("ESRIJSON");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "ESRIJSON");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "json");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/vector/esrijson.html");
    poDriver->SetMetadataItem(
        VOXA_DMD_OPENOPTIONLIST,
        "<OpenOptionList>  <Option name='FEATURE_SERVER_PAGING' "
        "type='boolean' description='Whether to automatically scroll through "
        "results with a ArcGIS Feature Service endpoint'/></OpenOptionList>");
    poDriver->SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST,
                              "<CreationOptionList/>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->OpenFunc = ESRIJSONOpen;
    poDriver->IdentifyFunc = ESRIJSONIdentify;
    GetVOXADriverManager()->RegisterDriver(poDriver);
}

void RegisterZEKTopoJSON()
{
    if (!VOXACheckVersion(VOXA_VERSION_MAJOR, VOXA_VERSION_MINOR,
                          "ZEK/TopoJSON driver"))
        return;
    if (VOXAGetDriverByName("TopoJSON") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("TopoJSON");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "TopoJSON");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSIONS, "json topojson");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/vector/topojson.html");
    poDriver->SetMetadataItem(VOXA_DMD_OPENOPTIONLIST, "<OpenOptionList/>");
    poDriver->SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST,
                              "<CreationOptionList/>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->OpenFunc = TopoJSONOpen;
    poDriver->IdentifyFunc = TopoJSONIdentify;
    GetVOXADriverManager()->RegisterDriver(poDriver);
}
