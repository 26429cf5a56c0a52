// A plug-in whose entry point does not follow its file name: the driver
// manager falls back to the generic VOXARegisterMe.
#include "voxa.h"

extern "C" QOX_DLL void VOXARegisterMe()
{
    if (VOXAGetDriverByName("TestFallback") != nullptr)
        return;
    VOXADriverH hDriver = VOXACreateDriver();
    VOXASetDescription(hDriver, "TestFallback");
    VOXASetMetadataItem(hDriver, VOXA_DCAP_VECTOR, "YES", nullptr);
    VOXARegisterDriver(hDriver);
}
