// The test-only driver: up to MAX_TEST_DRIVERS slots, each a pair of
// identify and open functions bound to a behaviour set by the test.
#include "voxa_test_support.h"

namespace voxatest
{

TestDriverRegistry &GetTestDriverRegistry()
{
    static TestDriverRegistry oRegistry;
    return oRegistry;
}

namespace
{

template <int N> void BindSlot(VOXADriver *poDriver, bool bHasIdentify)
{
    poDriver->OpenFunc = TestOpen<N>;
    if (bHasIdentify)
        poDriver->IdentifyFunc = TestIdentify<N>;
}

void BindSlotN(int N, VOXADriver *poDriver, bool bHasIdentify)
{
    switch (N)
    {
        case 0: BindSlot<0>(poDriver, bHasIdentify); break;
        case 1: BindSlot<1>(poDriver, bHasIdentify); break;
        case 2: BindSlot<2>(poDriver, bHasIdentify); break;
        case 3: BindSlot<3>(poDriver, bHasIdentify); break;
        case 4: BindSlot<4>(poDriver, bHasIdentify); break;
        case 5: BindSlot<5>(poDriver, bHasIdentify); break;
        case 6: BindSlot<6>(poDriver, bHasIdentify); break;
        case 7: BindSlot<7>(poDriver, bHasIdentify); break;
        default: break;
    }
}

}  // namespace

VOXADriver *RegisterTestDriver(int N, const char *pszName,
                               const DriverBehaviour &oBehaviour,
                               const std::vector<const char *> &apszCaps)
{
    TestDriverRegistry &r = GetTestDriverRegistry();
    r.aoBehaviour[N] = oBehaviour;
    r.aosName[N] = pszName;
    auto poDriver = new VOXADriver();
    poDriver->SetDescription(pszName);
    for (const char *pszCap : apszCaps)
        poDriver->SetMetadataItem(pszCap, "YES");
    BindSlotN(N, poDriver, oBehaviour.bHasIdentify);
    GetVOXADriverManager()->RegisterDriver(poDriver);
    return poDriver;
}

std::vector<std::string> DriverNames()
{
    std::vector<std::string> aosNames;
    for (int i = 0; i < VOXAGetDriverCount(); ++i)
        aosNames.push_back(VOXAGetDriverShortName(VOXAGetDriver(i)));
    return aosNames;
}

}  // namespace voxatest
