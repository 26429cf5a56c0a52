/*
 * zekjmldriver.cpp: registration of the "JML" driver. It writes OpenJUMP
 * JML documents and recognises them, but reads none.
 */
#include "zek_jml.h"

#include "voxa_frmts.h"

#include "qox_error.h"

namespace
{

int ZEKJMLDriverIdentify(VOXAOpenInfo *poOpenInfo)
{
    return poOpenInfo->nHeaderBytes != 0 && poOpenInfo->pabyHeader != nullptr &&
           strstr(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                  "<JCSDataFile") != nullptr;
}

VOXADataset *ZEKJMLDriverOpen(VOXAOpenInfo *poOpenInfo)
{
    if (ZEKJMLDriverIdentify(poOpenInfo) && poOpenInfo->fpL != nullptr &&
        poOpenInfo->eAccess == VA_ReadOnly)
        QOXError(QE_Failure, QOXE_Unsupported,
                 "ZEK/JML driver has not been built with read support. Expat "
                 "library required");
    return nullptr;
}

VOXADataset *ZEKJMLDriverCreate(const char *pszName, int /* nBands */,
                                int /* nXSize */, int /* nYSize */,
                                VOXADataType /* eDT */,
                                QSLConstList /* papszOptions */)
{
    auto *poDS = new ZEKJMLDataset();
    if (!poDS->Create(pszName))
    {
        delete poDS;
        return nullptr;
    }
    return poDS;
}

}  // namespace

void RegisterZEKJML()
{
    if (VOXAGetDriverByName("JML") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("JML");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "OpenJUMP JML");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "jml");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/vector/jml.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DCAP_FEATURE_STYLES", "YES");
    poDriver->SetMetadataItem(
        VOXA_DS_LAYER_CREATIONOPTIONLIST,
        "<LayerCreationOptionList>"
        "  <Option name='CREATE_R_G_B_FIELD' type='boolean' "
        "description='Whether to create a R_G_B field' default='YES'/>"
        "  <Option name='CREATE_ZEK_STYLE_FIELD' type='boolean' "
        "description='Whether to create a ZEK_STYLE field' default='NO'/>"
        "</LayerCreationOptionList>");
    poDriver->SetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST,
                              "<CreationOptionList/>");
    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATATYPES",
                              "Integer Integer64 Real String Date DateTime");

    poDriver->OpenFunc = ZEKJMLDriverOpen;
    poDriver->IdentifyFunc = ZEKJMLDriverIdentify;
    poDriver->CreateFunc = ZEKJMLDriverCreate;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
