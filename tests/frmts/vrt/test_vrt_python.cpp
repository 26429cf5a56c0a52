// Python pixel functions of derived bands: the trust policy (which needs no
// interpreter), then functions run through the interpreter loaded at run
// time, with numpy arrays over the library's buffers.
#include "vrt_test_util.h"

#include "voxapython.h"

#if defined(__SANITIZE_ADDRESS__)
#define VOXA_TEST_UNDER_ASAN
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOXA_TEST_UNDER_ASAN
#endif
#endif

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <unistd.h>

#ifdef VOXA_TEST_UNDER_ASAN
/* Besides the runtime itself, the extension modules that the functions
 * import (numpy, and the crypto library it pulls in) keep what they
 * allocated when the interpreter stops. */
extern "C" __attribute__((used, visibility("default"))) const char *
__lsan_default_suppressions()
{
    return "leak:libpython3\nleak:_multiarray_umath\nleak:libcrypto\n";
}
#endif

namespace
{

/* Starts Python once per test process; false when no runtime loads. */
bool PythonUsable()
{
    static const bool bUsable = []
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        const bool bRet = VOXAPythonStart();
        QOXPopErrorHandler();
        return bRet;
    }();
    return bUsable;
}

/* Runs code as a module of that name; false after reporting the Python
 * error. The caller holds the interpreter lock. */
bool RunPythonCode(const char *pszName, const char *pszCode)
{
    using namespace VOXAPy;
    PyObject *poCode = Py_CompileString(pszCode, pszName, Py_file_input);
    if (poCode == nullptr)
    {
        ReportPendingPythonError();
        return false;
    }
    PyObject *poModule = PyImport_ExecCodeModule(pszName, poCode);
    Py_DecRef(poCode);
    if (poModule == nullptr)
    {
        ReportPendingPythonError();
        return false;
    }
    Py_DecRef(poModule);
    return true;
}

}  // namespace

using voxatest::DebugReports;
using voxatest::ReportCatcher;
using vrttest::DatasetPtr;

namespace
{

/* A 10 x 10 Byte GeoTIFF whose pixel (x, y) is y * 10 + x. */
std::string SourceTiff()
{
    static const std::string osName = []
    {
        const std::string osTif = "/vuqmem/vrt_python_src.tif";
        std::vector<double> adf(100);
        for (int i = 0; i < 100; ++i)
            adf[i] = i;
        auto poMem = vrttest::MakeMem(10, 10, 1, VDT_Byte, adf);
        auto poGTiff = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
        DatasetPtr(poGTiff->CreateCopy(osTif.c_str(), poMem.get(), FALSE,
                                       nullptr, nullptr, nullptr));
        return osTif;
    }();
    return osName;
}

std::string Doc(const std::string &osFuncType, const std::string &osCode,
                const std::string &osExtra = "",
                const char *pszDataType = "Float32")
{
    std::string osDoc =
        std::string("<VRTDataset rasterXSize=\"10\" rasterYSize=\"10\">"
                    "<GeoTransform>100, 2, 0, 300, 0, -2</GeoTransform>"
                    "<VRTRasterBand dataType=\"") +
        pszDataType +
        "\" band=\"1\" subClass=\"VRTDerivedRasterBand\">"
        "<PixelFunctionType>" +
        osFuncType +
        "</PixelFunctionType>"
        "<PixelFunctionLanguage>Python</PixelFunctionLanguage>" +
        osExtra;
    if (!osCode.empty())
        osDoc += "<PixelFunctionCode><![CDATA[" + osCode +
                 "]]></PixelFunctionCode>";
    osDoc += "<SimpleSource><SourceFilename>" + SourceTiff() +
             "</SourceFilename><SourceBand>1</SourceBand></SimpleSource>"
             "</VRTRasterBand></VRTDataset>";
    return osDoc;
}

/* Reads the whole band; the read's status in *peErr. */
std::vector<double> ReadBand(VOXADataset *poDS, QOXErr *peErr,
                             VOXADataType eBufType = VDT_Float64)
{
    return vrttest::Read(poDS->GetRasterBand(1), 0, 0, 10, 10, 0, 0, eBufType,
                         peErr);
}

const char *const PY_SIGNATURE =
    "(in_ar, out_ar, xoff, yoff, xsize, ysize, raster_xsize, "
    "raster_ysize, radius, gt, **kwargs):\n";

}  // namespace

TEST(VRTPython, TrustedModulePatterns)
{
    struct Case
    {
        const char *pszPattern;
        const char *pszModule;
        bool bTrusted;
    };
    const std::vector<Case> aoCases = {
        {"pkg.*", "pkg", true},        {"pkg.*", "pkg.sub.mod", true},
        {"pkg.*", "pkgx.mod", false},  {"pkg.*", "pkgx", false},
        {"pkg*", "pkgx", true},        {"pkg*", "pkg.sub", true},
        {"pkg", "pkg", true},          {"pkg", "pkg.sub", false},
        {"pkg", "pk", false},          {"*", "anything.at.all", true},
        {".*", ".", true},            {"Pkg", "pkg", false},
    };
    for (const auto &c : aoCases)
        EXPECT_EQ(VRTIsPythonModuleTrusted(c.pszModule, c.pszPattern),
                  c.bTrusted)
            << c.pszPattern << " " << c.pszModule;
}

TEST(VRTPython, PolicyRefusalsComeBeforeTheInterpreter)
{
    vrttest::RegisterDrivers();
    struct Case
    {
        const char *pszEnable;
        const char *pszTrusted;
        const char *pszFunc;
        const char *pszMessage;
    };
    const std::vector<Case> aoCases = {
        {nullptr, nullptr, "mymod.f",
         "uses code from module 'mymod', whereas the current policy is to "
         "trust only code from modules defined in the "
         "VOXA_VRT_PYTHON_TRUSTED_MODULES configuration option, which is "
         "currently unset."},
        {nullptr, nullptr, "f",
         "uses online code in the VRT whereas the current policy is to trust "
         "only code from external trusted modules"},
        {"TRUSTED_MODULES", "other,pkg.*", "pkgx.f",
         "uses code from module 'pkgx', whereas the current policy is to "
         "trust only code from modules 'other,pkg.*' (defined in the "
         "VOXA_VRT_PYTHON_TRUSTED_MODULES configuration option). If you "
         "trust the code in '<VRTDataset"},
        {"NO", nullptr, "f", "needs to be executed, but this has been "
                             "explicitly disabled."},
        {"maybe", "f", "mymod.f", "needs to be executed, but this has been "
                                  "explicitly disabled."},
    };
    for (const auto &c : aoCases)
    {
        QOXConfigOptionSetter oEnable("VOXA_VRT_ENABLE_PYTHON", c.pszEnable,
                                      false);
        QOXConfigOptionSetter oTrusted("VOXA_VRT_PYTHON_TRUSTED_MODULES",
                                       c.pszTrusted, false);
        auto poDS = vrttest::Open(
            Doc(c.pszFunc, std::string("def f") + PY_SIGNATURE +
                               "    out_ar[:] = 1\n"));
        ASSERT_NE(poDS, nullptr);
        ReportCatcher oCatcher(DebugReports::Drop);
        QOXErr eErr = QE_None;
        ReadBand(poDS.get(), &eErr);
        EXPECT_EQ(eErr, QE_Failure) << c.pszFunc;
        ASSERT_EQ(oCatcher.m_aosMsg.size(), 1u) << c.pszFunc;
        EXPECT_NE(oCatcher.m_aosMsg[0].find(c.pszMessage), std::string::npos)
            << oCatcher.m_aosMsg[0];
        // The refusal lasts: no second report.
        ReadBand(poDS.get(), &eErr);
        EXPECT_EQ(eErr, QE_Failure);
        EXPECT_EQ(oCatcher.m_aosMsg.size(), 1u);
    }
}

class VRTPythonRun : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!PythonUsable())
            GTEST_SKIP() << "no Python runtime can be loaded";
        vrttest::RegisterDrivers();
        bool bHasNumpy = false;
        {
            VOXAPy::GIL_Holder oHolder(false);
            VOXAPy::PyObject *poNumpy =
                VOXAPy::PyImport_ImportModule("numpy");
            bHasNumpy = poNumpy != nullptr;
            if (poNumpy)
                VOXAPy::Py_DecRef(poNumpy);
            else
                VOXAPy::PyErr_Clear();
        }
        if (!bHasNumpy)
            GTEST_SKIP() << "numpy is not importable by the runtime";
    }
};

TEST_F(VRTPythonRun, InlineFunctionGetsWindowArgumentsAndBytes)
{
    QOXConfigOptionSetter oEnable("VOXA_VRT_ENABLE_PYTHON", "yes", false);
    const std::string osCode =
        std::string("import numpy\n"
                    "def f") +
        PY_SIGNATURE +
        "    assert isinstance(kwargs['factor'], bytes)\n"
        "    out_ar[:] = in_ar[0] * float(kwargs['factor'])\n"
        "    out_ar[0, 0] = xoff * 1000 + yoff * 100 + xsize * 10 + ysize\n"
        "    out_ar[0, 1] = raster_xsize * 100 + raster_ysize\n"
        "    out_ar[0, 2] = gt[0] + gt[1] + gt[3] + gt[5]\n"
        "    out_ar[0, 3] = radius + len(in_ar)\n";
    auto poDS = vrttest::Open(
        Doc("f", osCode, "<PixelFunctionArguments factor=\"2\"/>"));
    ASSERT_NE(poDS, nullptr);
    QOXErr eErr = QE_None;
    const auto adf = ReadBand(poDS.get(), &eErr);
    ASSERT_EQ(eErr, QE_None);
    EXPECT_EQ(adf[0], 0 * 1000 + 0 * 100 + 10 * 10 + 10);
    EXPECT_EQ(adf[1], 10 * 100 + 10);
    EXPECT_EQ(adf[2], 100 + 2 + 300 - 2);
    EXPECT_EQ(adf[3], 0 + 1);
    for (int i = 4; i < 100; ++i)
        EXPECT_EQ(adf[i], 2.0 * i) << i;

    // A sub-window into a spaced Int16 buffer goes through a staging buffer.
    std::vector<int16_t> an(2 * 4 * 2, -1);
    ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Read, 4, 5, 4, 2, an.data(),
                                               4, 2, VDT_Int16, 4, 16,
                                               nullptr),
              QE_None);
    EXPECT_EQ(an, (std::vector<int16_t>{4 * 1000 + 5 * 100 + 4 * 10 + 2, -1,
                                        1010, -1, 400, -1, 1, -1, 2 * 64, -1,
                                        2 * 65, -1, 2 * 66, -1, 2 * 67, -1}));

    // A packed buffer of the band's own type is the function's output.
    EXPECT_EQ(ReadBand(poDS.get(), &eErr, VDT_Float32), adf);
    EXPECT_EQ(eErr, QE_None);
}

TEST_F(VRTPythonRun, BufferRadiusHandsALargerWindow)
{
    QOXConfigOptionSetter oEnable("VOXA_VRT_ENABLE_PYTHON", "YES", false);
    // Each output pixel: the sum of the 3 x 3 neighbourhood, edges
    // replicated; the corner holds the array sizes the function saw.
    const std::string osCode =
        std::string("def f") + PY_SIGNATURE +
        "    a = in_ar[0].astype('float64')\n"
        "    out_ar[1:-1, 1:-1] = (a[:-2, :-2] + a[:-2, 1:-1] + a[:-2, 2:] +\n"
        "        a[1:-1, :-2] + a[1:-1, 1:-1] + a[1:-1, 2:] +\n"
        "        a[2:, :-2] + a[2:, 1:-1] + a[2:, 2:])\n"
        "    out_ar[1, 1] = out_ar.shape[0] * 100 + in_ar[0].shape[1]\n";
    auto poDS = vrttest::Open(
        Doc("f", osCode, "<BufferRadius>1</BufferRadius>"));
    ASSERT_NE(poDS, nullptr);
    QOXErr eErr = QE_None;
    const auto adf = ReadBand(poDS.get(), &eErr);
    ASSERT_EQ(eErr, QE_None);
    EXPECT_EQ(adf[0], 12 * 100 + 12);
    auto Src = [](int x, int y)
    {
        x = std::min(std::max(x, 0), 9);
        y = std::min(std::max(y, 0), 9);
        return y * 10 + x;
    };
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
        {
            if (x == 0 && y == 0)
                continue;
            double dfSum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    dfSum += Src(x + dx, y + dy);
            EXPECT_EQ(adf[y * 10 + x], dfSum) << x << "," << y;
        }
}

TEST_F(VRTPythonRun, SetupFailuresAreReportedOnce)
{
    QOXConfigOptionSetter oEnable("VOXA_VRT_ENABLE_PYTHON", "ON", false);
    struct Case
    {
        std::string osFunc;
        std::string osCode;
        const char *pszMessage;
        const char *pszAbsent;
    };
    const std::vector<Case> aoCases = {
        {"f", "def f(:\n", "Couldn't compile code:", nullptr},
        {"x", "x = 5\n", "Object 'x' is not callable", nullptr},
        {"g", "def f(*a, **k):\n    pass\n", "has no attribute 'g'", nullptr},
        {"voxa_h46_no_such_module.f", "", "ModuleNotFoundError",
         "You may need to define PYTHONPATH"},
        {"f", std::string("def f") + PY_SIGNATURE +
                  "    raise ValueError('boom h46')\n",
         "boom h46", nullptr},
    };
    for (const auto &c : aoCases)
    {
        auto poDS = vrttest::Open(Doc(c.osFunc, c.osCode));
        ASSERT_NE(poDS, nullptr);
        ReportCatcher oCatcher(DebugReports::Drop);
        QOXErr eErr = QE_None;
        ReadBand(poDS.get(), &eErr);
        EXPECT_EQ(eErr, QE_Failure) << c.osFunc;
        ASSERT_FALSE(oCatcher.m_aosMsg.empty()) << c.osFunc;
        EXPECT_NE(oCatcher.m_aosMsg[0].find(c.pszMessage), std::string::npos)
            << oCatcher.m_aosMsg[0];
        if (c.pszAbsent)
        {
            EXPECT_EQ(oCatcher.m_aosMsg[0].find(c.pszAbsent),
                      std::string::npos);
        }
        const size_t nReports = oCatcher.m_aosMsg.size();
        ReadBand(poDS.get(), &eErr);
        EXPECT_EQ(eErr, QE_Failure);
        // Only a function that raises reports again: set-up is not retried.
        if (std::string(c.pszMessage) != "boom h46")
        {
            EXPECT_EQ(oCatcher.m_aosMsg.size(), nReports) << c.osFunc;
        }
    }
}

TEST_F(VRTPythonRun, TrustedModuleFunctionAndComplexTypes)
{
    char szDir[] = "/tmp/voxa_h46_pymod_XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    const std::string osDir(szDir);
    ASSERT_EQ(mkdir((osDir + "/h46pkg").c_str(), 0700), 0);
    std::ofstream(osDir + "/h46pkg/__init__.py") << "";
    std::ofstream(osDir + "/h46pkg/funcs.py")
        << "def neg" << PY_SIGNATURE << "    out_ar[:] = -in_ar[0]\n";
    {
        VOXAPy::GIL_Holder oHolder(false);
        const std::string osCode =
            "import sys\nsys.path.insert(0, '" + osDir + "')\n";
        ASSERT_TRUE(RunPythonCode("voxa_h46_path", osCode.c_str()));
    }
    QOXConfigOptionSetter oTrusted("VOXA_VRT_PYTHON_TRUSTED_MODULES",
                                   "h46pkg.*", false);
    auto poDS = vrttest::Open(
        Doc("h46pkg.funcs.neg", "", "<SourceTransferType>Int16"
                                    "</SourceTransferType>",
            "Float64"));
    ASSERT_NE(poDS, nullptr);
    QOXErr eErr = QE_None;
    const auto adf = ReadBand(poDS.get(), &eErr);
    ASSERT_EQ(eErr, QE_None);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(adf[i], -i);

    // CInt16 has no array type: refused before the function runs.
    for (const auto &oPair :
         {std::make_pair("<SourceTransferType>CInt16</SourceTransferType>",
                         "Float64"),
          std::make_pair("", "CInt32")})
    {
        auto poCDS = vrttest::Open(
            Doc("h46pkg.funcs.neg", "", oPair.first, oPair.second));
        ASSERT_NE(poCDS, nullptr);
        ReportCatcher oCatcher(DebugReports::Drop);
        ReadBand(poCDS.get(), &eErr);
        EXPECT_EQ(eErr, QE_Failure);
        EXPECT_TRUE(oCatcher.Has("CInt16/CInt32 data type not supported"));
    }
    std::error_code ec;
    std::filesystem::remove_all(osDir, ec);
}
