// Kernel-filtered sources: square and separable kernels against scipy's
// correlation with repeated edges, normalisation, nodata, windows, reduced
// reads, conversions of the result, the document form and its errors.
#include "vrt_test_util.h"

#include <cmath>
#include <cstring>
#include <sstream>

using namespace vrttest;

namespace
{

constexpr int kFX = 9;
constexpr int kFY = 7;

std::vector<double> FilterInput()
{
    std::vector<double> adf;
    for (int i = 0; i < kFX * kFY; ++i)
        adf.push_back((i * 37) % 23 - 5);
    return adf;
}

/* A GeoTIFF in memory of the given values (and nodata). */
std::string MakeSourceTif(const std::vector<double> &adfValues,
                          VOXADataType eType, const double *pdfNoData = nullptr,
                          int nX = kFX, int nY = kFY)
{
    const std::string osName = MemName("filter.tif");
    auto poMem = MakeMem(nX, nY, 1, eType, adfValues);
    if (pdfNoData != nullptr)
        poMem->GetRasterBand(1)->SetNoDataValue(*pdfNoData);
    auto poDrv = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
    DatasetPtr poTif(poDrv->CreateCopy(osName.c_str(), poMem.get(), FALSE,
                                       nullptr, nullptr, nullptr));
    EXPECT_NE(poTif, nullptr);
    return osName;
}

std::string KernelDoc(const std::string &osTif, const std::string &osKernel,
                      const char *pszType = "Float32", int nX = kFX,
                      int nY = kFY, const std::string &osBandExtra = "")
{
    return "<VRTDataset rasterXSize=\"" + std::to_string(nX) +
           "\" rasterYSize=\"" + std::to_string(nY) +
           "\"><VRTRasterBand dataType=\"" + pszType + "\" band=\"1\">" +
           osBandExtra + "<KernelFilteredSource><SourceFilename>" + osTif +
           "</SourceFilename><SourceBand>1</SourceBand>" + osKernel +
           "</KernelFilteredSource></VRTRasterBand></VRTDataset>";
}

std::string Kernel(int nSize, const std::string &osCoefs, bool bNormalized)
{
    return std::string("<Kernel normalized=\"") + (bNormalized ? "1" : "0") +
           "\"><Size>" + std::to_string(nSize) + "</Size><Coefs>" + osCoefs +
           "</Coefs></Kernel>";
}

}  // namespace

TEST(VRTKernelFilteredSource, ConstantBand)
{
    RegisterDrivers();
    const std::string osTif =
        MakeSourceTif(std::vector<double>(kFX * kFY, 4), VDT_Float32);
    for (bool bNormalized : {true, false})
    {
        auto poDS =
            Open(KernelDoc(osTif, Kernel(3, "1 1 1 1 1 1 1 1 1", bNormalized)));
        ASSERT_NE(poDS, nullptr);
        /* The first and last rows and columns too: their missing
         * neighbours repeat the edge pixels. */
        EXPECT_EQ(ReadAll(poDS->GetRasterBand(1)),
                  std::vector<double>(kFX * kFY, bNormalized ? 4 : 36));
    }
    VUQUnlink(osTif.c_str());
}

TEST(VRTKernelFilteredSource, KernelsAgainstScipy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy scipy");
    RegisterDrivers();
    const std::vector<double> adfIn = FilterInput();
    const std::string osTif = MakeSourceTif(adfIn, VDT_Float32);

    std::string osPyIn = "[";
    for (double dfVal : adfIn)
        osPyIn += std::to_string(static_cast<int>(dfVal)) + ",";
    osPyIn += "]";

    struct Case
    {
        int nSize;
        const char *pszCoefs;
        bool bNormalized;
        const char *pszPyKernel; /* a 2-D numpy kernel */
    };
    const Case aoCases[] = {
        {3, "1 2 1 2 4 2 1 2 1", true, "[[1,2,1],[2,4,2],[1,2,1]]"},
        {3, "1 2 1", true, "[[1,2,1],[2,4,2],[1,2,1]]"},
        {3, "0 -1 0 -1 4 -1 0 -1 0", false, "[[0,-1,0],[-1,4,-1],[0,-1,0]]"},
        /* Not mirrored: a correlation. */
        {3, "0 0 0 0 0 1 0 0 0", false, "[[0,0,0],[0,0,1],[0,0,0]]"},
        {5, "1 0 0 0 0  0 0 0 0 0  0 0 2 0 0  0 0 0 0 0  0 0 0 0 3", false,
         "[[1,0,0,0,0],[0,0,0,0,0],[0,0,2,0,0],[0,0,0,0,0],[0,0,0,0,3]]"},
        {1, "2.5", false, "[[2.5]]"},
    };
    std::string osScript = "import numpy as np\nfrom scipy import ndimage\n"
                           "a = np.array(" +
                           osPyIn + ", dtype=np.float64).reshape(" +
                           std::to_string(kFY) + "," + std::to_string(kFX) +
                           ")\n";
    for (const Case &oCase : aoCases)
    {
        osScript += std::string("k = np.array(") + oCase.pszPyKernel +
                    ", dtype=np.float64)\n";
        osScript += "r = ndimage.correlate(a, k, mode='nearest')\n";
        if (oCase.bNormalized)
            osScript += "r = r / k.sum()\n";
        osScript += "print(' '.join(repr(float(x)) for x in r.ravel()))\n";
    }
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    std::istringstream oLines(osOut);
    for (const Case &oCase : aoCases)
    {
        std::string osLine;
        ASSERT_TRUE(static_cast<bool>(std::getline(oLines, osLine)));
        std::istringstream oTokens(osLine);
        std::vector<double> adfExpected;
        std::string osTok;
        while (oTokens >> osTok)
            adfExpected.push_back(QOXAtof(osTok.c_str()));
        ASSERT_EQ(adfExpected.size(), adfIn.size());

        auto poDS = Open(KernelDoc(
            osTif, Kernel(oCase.nSize, oCase.pszCoefs, oCase.bNormalized)));
        ASSERT_NE(poDS, nullptr) << oCase.pszCoefs;
        const std::vector<double> adfGot = ReadAll(poDS->GetRasterBand(1));
        for (size_t i = 0; i < adfGot.size(); ++i)
            EXPECT_NEAR(adfGot[i], adfExpected[i], 1e-4)
                << oCase.pszCoefs << " pixel " << i;

        /* A window in the middle and one at a corner read the same
         * pixels as the whole band. */
        const std::vector<double> adfWin =
            Read(poDS->GetRasterBand(1), 2, 3, 4, 3);
        for (int iY = 0; iY < 3; ++iY)
            for (int iX = 0; iX < 4; ++iX)
                EXPECT_EQ(adfWin[iY * 4 + iX], adfGot[(iY + 3) * kFX + iX + 2])
                    << oCase.pszCoefs;
        const std::vector<double> adfCorner =
            Read(poDS->GetRasterBand(1), kFX - 2, kFY - 2, 2, 2);
        EXPECT_EQ(adfCorner[3], adfGot.back()) << oCase.pszCoefs;
    }
    VUQUnlink(osTif.c_str());
}

TEST(VRTKernelFilteredSource, NoData)
{
    RegisterDrivers();
    const double dfNoData = -99;
    /* 3 x 3:  1   2   3
     *         4 -99   6
     *       -99 -99 -99 */
    const std::string osTif = MakeSourceTif(
        {1, 2, 3, 4, -99, 6, -99, -99, -99}, VDT_Float32, &dfNoData, 3, 3);
    auto poDS = Open(KernelDoc(osTif, Kernel(3, "1 1 1 1 1 1 1 1 1", true),
                               "Float32", 3, 3));
    ASSERT_NE(poDS, nullptr);
    const std::vector<double> adf = ReadAll(poDS->GetRasterBand(1));
    /* The centre of the top-left pixel sees 1 1 2 / 1 1 2 / 4 4 -99 with
     * the edges repeated. */
    EXPECT_NEAR(adf[0], (1 + 1 + 2 + 1 + 1 + 2 + 4 + 4) / 8.0, 1e-6);
    EXPECT_NEAR(adf[1], (1 + 2 + 3 + 1 + 2 + 3 + 4 + 6) / 8.0, 1e-6);
    EXPECT_EQ(adf[4], dfNoData);
    EXPECT_EQ(adf[6], dfNoData);

    /* A valid pixel with only nodata neighbours: its own value with a
     * non-zero centre weight, 0 with a zero centre weight. */
    const std::string osIsolated = MakeSourceTif(
        {-99, -99, -99, -99, 7, -99, -99, -99, -99}, VDT_Float32, &dfNoData,
        3, 3);
    auto poKeep = Open(KernelDoc(osIsolated, Kernel(3, "1 1 1 1 1 1 1 1 1",
                                                    true),
                                 "Float32", 3, 3));
    EXPECT_EQ(ReadAll(poKeep->GetRasterBand(1))[4], 7);
    auto poZero = Open(KernelDoc(osIsolated, Kernel(3, "1 1 1 1 0 1 1 1 1",
                                                    true),
                                 "Float32", 3, 3));
    EXPECT_EQ(ReadAll(poZero->GetRasterBand(1))[4], 0);
    VUQUnlink(osTif.c_str());
    VUQUnlink(osIsolated.c_str());
}

TEST(VRTKernelFilteredSource, ReducedReadsAndConversions)
{
    RegisterDrivers();
    const std::vector<double> adfIn = FilterInput();
    const std::string osTif = MakeSourceTif(adfIn, VDT_Float32);

    /* A reduced read is the complex source's resampled read, unfiltered. */
    auto poFiltered = Open(KernelDoc(osTif, Kernel(3, "1 1 1 1 1 1 1 1 1",
                                                   false)));
    const std::string osPlain =
        "<VRTDataset rasterXSize=\"9\" rasterYSize=\"7\"><VRTRasterBand "
        "dataType=\"Float32\" band=\"1\"><ComplexSource><SourceFilename>" +
        osTif +
        "</SourceFilename><SourceBand>1</SourceBand></ComplexSource>"
        "</VRTRasterBand></VRTDataset>";
    auto poPlain = Open(osPlain);
    ASSERT_NE(poFiltered, nullptr);
    ASSERT_NE(poPlain, nullptr);
    EXPECT_EQ(Read(poFiltered->GetRasterBand(1), 0, 0, 8, 6, 4, 3),
              Read(poPlain->GetRasterBand(1), 0, 0, 8, 6, 4, 3));

    /* Byte pixels go through the Float32 filter and back with rounding and
     * clamping. */
    const std::string osByte =
        MakeSourceTif({100, 0, 1, 2, 3, 4, 5, 6, 7}, VDT_Byte, nullptr, 3, 3);
    auto poByte = Open(KernelDoc(osByte, Kernel(3, "1 1 1 1 1 1 1 1 1", false),
                                 "Byte", 3, 3));
    ASSERT_NE(poByte, nullptr);
    const auto adfByte = ReadAll(poByte->GetRasterBand(1), VDT_Byte);
    EXPECT_EQ(adfByte[0], 255); /* 4 x 100 + 2 x 0 + 2 x 1 + 2 ... */
    auto poAvg = Open(KernelDoc(osByte, Kernel(3, "1 1 1 1 1 1 1 1 1", true),
                                "Byte", 3, 3));
    /* Pixel 8 averages 3 4 4 / 6 7 7 / 6 7 7 = 51 / 9 = 5.67: 6. */
    EXPECT_EQ(ReadAll(poAvg->GetRasterBand(1), VDT_Byte)[8], 6);
    EXPECT_NEAR(ReadAll(poAvg->GetRasterBand(1))[8], 51 / 9.0, 1e-5);

    VUQUnlink(osTif.c_str());
    VUQUnlink(osByte.c_str());
}

TEST(VRTKernelFilteredSource, DocumentFormAndErrors)
{
    RegisterDrivers();
    const std::string osTif = MakeSourceTif(FilterInput(), VDT_Float32);

    struct Case
    {
        std::string osKernel;
        const char *pszMessage; /* empty: opens */
    };
    const Case aoCases[] = {
        {Kernel(3, "1 1 1 1", false),
         "Got wrong number of filter kernel coefficients (1 1 1 1).  "
         "Expected 9 or 3, got 4."},
        {Kernel(2, "1 1 1 1", false),
         "Illegal filtering kernel size 2, must be odd positive number."},
        {Kernel(-1, "1", false),
         "Illegal filtering kernel size -1, must be odd positive number."},
        {"", ""},
        {Kernel(0, "", false), ""},
    };
    for (const Case &oCase : aoCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        RegisterDrivers();
        DatasetPtr poDS(VOXADataset::Open(KernelDoc(osTif, oCase.osKernel).c_str(),
                                          VOXA_OF_RASTER));
        if (oCase.pszMessage[0] == '\0')
        {
            ASSERT_NE(poDS, nullptr) << oCase.osKernel;
            /* Without a kernel the source reads through unfiltered. */
            EXPECT_EQ(ReadAll(poDS->GetRasterBand(1)), FilterInput());
        }
        else
        {
            EXPECT_TRUE(oCatcher.Has(oCase.pszMessage))
                << oCase.osKernel << ": "
                << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg[0]);
        }
    }

    /* Written back: the element name, the kernel (n weights for a separable
     * one), and the same reading after a round trip. */
    for (const char *pszCoefs : {"0.25 0.5 0.25", "1 2 1 2 4 2 1 2 1.5"})
    {
        auto poDS = Open(KernelDoc(osTif, Kernel(3, pszCoefs, true)));
        ASSERT_NE(poDS, nullptr);
        char **papszXML = poDS->GetMetadata("xml:VRT");
        ASSERT_NE(papszXML, nullptr);
        const std::string osXML = papszXML[0];
        EXPECT_NE(osXML.find("<KernelFilteredSource>"), std::string::npos)
            << osXML;
        EXPECT_NE(osXML.find("<Kernel normalized=\"1\">"), std::string::npos)
            << osXML;
        EXPECT_NE(osXML.find("<Size>3</Size>"), std::string::npos) << osXML;
        EXPECT_NE(osXML.find(std::string("<Coefs>") +
                             (strlen(pszCoefs) < 16 ? "0.25 0.5 0.25 "
                                                    : "1 2 1 2 4 2 1 2 1.5 ") +
                             "</Coefs>"),
                  std::string::npos)
            << osXML;
        auto poCopy = Open(osXML);
        ASSERT_NE(poCopy, nullptr);
        EXPECT_EQ(ReadAll(poCopy->GetRasterBand(1)),
                  ReadAll(poDS->GetRasterBand(1)));
    }

    /* Set in code. */
    VRTKernelFilteredSource oSource;
    const double adfCoefs[4] = {1, 1, 1, 1};
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(oSource.SetKernelCoefficients(0, false, adfCoefs),
                  QE_Failure);
        EXPECT_TRUE(oCatcher.Has("Illegal filtering kernel size 0"));
    }
    EXPECT_EQ(oSource.SetKernelCoefficients(1, false, adfCoefs), QE_None);
    EXPECT_TRUE(oSource.IsOperatingType(VDT_Float32));
    EXPECT_FALSE(oSource.IsOperatingType(VDT_Float64));
    VUQUnlink(osTif.c_str());
}
