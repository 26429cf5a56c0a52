// A plug-in driver library as a third party would ship it: found in the
// plug-in directory by its "voxa_" name and entered through
// VOXARegister_testplugin. It opens files that start with "PLUGINFMT".
#include "voxa_priv.h"

namespace
{

int IdentifyPlugin(VOXAOpenInfo *poOpenInfo)
{
    return poOpenInfo->nHeaderBytes >= 9 &&
           memcmp(poOpenInfo->pabyHeader, "PLUGINFMT", 9) == 0;
}

VOXADataset *OpenPlugin(VOXAOpenInfo *poOpenInfo)
{
    if (!IdentifyPlugin(poOpenInfo))
        return nullptr;
    return new VOXADataset();
}

}  // namespace

extern "C" QOX_DLL void VOXARegister_testplugin()
{
    if (VOXAGetDriverByName("TestPlugin") != nullptr)
        return;
    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("TestPlugin");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "Plug-in test format");
    poDriver->IdentifyFunc = IdentifyPlugin;
    poDriver->OpenFunc = OpenPlugin;
    GetVOXADriverManager()->RegisterDriver(poDriver);
}
