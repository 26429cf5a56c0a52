/*
 * zekkmldriver.cpp: registration of the "KML" driver. It writes KML and
 * recognises it, but reads none.
 */
#include "zek_kml.h"

#include "voxa_frmts.h"

#include "qox_error.h"

namespace
{

int ZEKKMLDriverIdentify(VOXAOpenInfo *poOpenInfo)
{
    return poOpenInfo->pabyHeader != nullptr &&
           strstr(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                  "<kml") != nullptr;
}

VOXADataset *ZEKKMLDriverOpen(VOXAOpenInfo * /* poOpenInfo */)
{
    return nullptr;
}

VOXADataset *ZEKKMLDriverCreate(const char *pszName, int /* nBands */,
                                int /* nXSize */, int /* nYSize */,
                                VOXADataType /* eDT */,
                                QSLConstList papszOptions)
{
    QOXDebug("KML", "Attempt to create: %s", pszName);
    auto *poDS = new ZEKKMLDataSource();
    if (!poDS->Create(pszName, papszOptions))
    {
        delete poDS;
        return nullptr;
    }
    return poDS;
}

}  // namespace

void RegisterZEKKML()
{
    if (VOXAGetDriverByName("KML") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("KML");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Keyhole Markup Language (KML)");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "kml");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/vector/kml.html");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "  <Option name='DOCUMENT_ID' type='string' description='Id of the "
        "root &lt;Document&gt; node' default='root_doc'/>"
        "  <Option name='NameField' type='string' description='Field to use "
        "to fill the KML &lt;name&gt; element' default='Name'/>"
        "  <Option name='DescriptionField' type='string' description='Field "
        "to use to fill the KML &lt;description&gt; element' "
        "default='Description'/>"
        "  <Option name='AltitudeMode' type='string-select' "
        "description='Value of the &lt;AltitudeMode&gt; element for 3D "
        "geometries'>"
        "    <Value>clampToGround</Value>"
        "    <Value>relativeToGround</Value>"
        "    <Value>absolute</Value>"
        "  </Option>"
        "</CreationOptionList>");
    poDriver->SetMetadataItem(VOXA_DS_LAYER_CREATIONOPTIONLIST,
                              "<LayerCreationOptionList/>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATATYPES",
                              "Integer Real String");
    poDriver->SetMetadataItem("DCAP_FEATURE_STYLES", "YES");
    poDriver->SetMetadataItem("DCAP_MULTIPLE_VECTOR_LAYERS", "YES");

    poDriver->OpenFunc = ZEKKMLDriverOpen;
    poDriver->IdentifyFunc = ZEKKMLDriverIdentify;
    poDriver->CreateFunc = ZEKKMLDriverCreate;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
