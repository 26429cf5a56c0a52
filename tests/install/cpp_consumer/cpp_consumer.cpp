// A C++17 program built against the installed library through
// find_package(libvoxa CONFIG): it writes and reads the pixels of a MEM
// dataset through the exported classes and checks that the library finds its
// support files under the prefix it was installed to.
//
// Usage: cpp_consumer PREFIX
#include "qox_conv.h"
#include "qox_string.h"
#include "voxa.h"
#include "voxa_priv.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
int Fail(const std::string &osWhat)
{
    std::fprintf(stderr, "cpp_consumer: %s\n", osWhat.c_str());
    return 1;
}
}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return Fail("usage: cpp_consumer PREFIX");
    const std::string osPrefix = argv[1];

    VOXAAllRegister();
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("MEM");
    if (poDriver == nullptr)
        return Fail("no MEM driver");
    constexpr int nW = 6;
    constexpr int nH = 4;
    VOXADataset *poDS = poDriver->Create("", nW, nH, 1, VDT_Float64, nullptr);
    if (poDS == nullptr)
        return Fail("MEM dataset not created");
    std::vector<double> adfIn(nW * nH);
    std::vector<double> adfOut(nW * nH, 0.0);
    for (size_t i = 0; i < adfIn.size(); ++i)
        adfIn[i] = 0.25 * static_cast<double>(i) - 1.5;
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    if (poBand->RasterIO(VF_Write, 0, 0, nW, nH, adfIn.data(), nW, nH,
                         VDT_Float64, 0, 0, nullptr) != QE_None ||
        poBand->RasterIO(VF_Read, 0, 0, nW, nH, adfOut.data(), nW, nH,
                         VDT_Float64, 0, 0, nullptr) != QE_None)
        return Fail("pixel I/O failed");
    if (adfIn != adfOut)
        return Fail("pixels read back differ from those written");
    poDS->ReleaseRef();

    // The installed support files, found from the library's own place.
    const char *pszPath = QOXFindFile("voxa", "stateplane.csv");
    const std::string osPath = pszPath != nullptr ? pszPath : "";
    if (osPath.rfind(osPrefix, 0) != 0 ||
        osPath.find("/share/voxa/stateplane.csv") == std::string::npos)
        return Fail("stateplane.csv found at '" + osPath + "'");

    VOXADestroyDriverManager();
    std::printf("cpp_consumer: OK\n");
    return 0;
}
