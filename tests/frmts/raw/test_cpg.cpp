// The "CPG" driver (Convair PolGASP): the eight-file scattering-matrix set
// (big-endian complex floats, one image and one text header per
// polarisation) and the SIR-C pair (10-byte compressed quad-polarisation
// records). Headers are written here from the published keyword layout;
// numpy writes the images and decodes the expected pixels.
#include "raw_test_util.h"

#include "zek_spatialref.h"

#include <cmath>
#include <complex>
#include <sstream>

using namespace rawtest;

namespace
{

DatasetPtr OpenCPG(const std::string &osName, bool bUpdate = false,
                   std::vector<std::string> *paosMessages = nullptr)
{
    VOXARegister_CPG();
    return OpenWith("CPG", osName, bUpdate, paosMessages);
}

std::string SizeLines(int nSamples, int nLines)
{
    return "number_lines " + std::to_string(nLines) + "\nnumber_samples " +
           std::to_string(nSamples) + "\n";
}

const char *const UTM_LINES = "reference north 4000000.5\n"
                              "reference east 350000\n"
                              "reference projection UTM zone 12\n"
                              "reference corner Upper_Left_Corner\n";
const char *const GROUND_LINES = "altitude 8000\n"
                                 "near_srd 9000.0\n";
const char *const SHARED_LINES = "sample_size 4\n"
                                 "sample_size_az 2.5\n"
                                 "transposed 0\n";

/* The eight files of a scattering-matrix set named <prefix><pol>.<ext>;
 * every header holds osHeader, every image nSamples x nLines complex
 * pixels of value (band, -band). */
void WriteMatrixSet(const std::string &osPrefix, const std::string &osHeader,
                    int nSamples, int nLines)
{
    const char *const apszPols[] = {"hh", "hv", "vv", "vh"};
    for (int i = 0; i < 4; i++)
    {
        WriteFile(osPrefix + apszPols[i] + ".hdr", osHeader);
        std::string osImage;
        for (int j = 0; j < nSamples * nLines; j++)
        {
            for (float f : {static_cast<float>(i + 1), -static_cast<float>(i + 1)})
            {
                unsigned char ab[4];
                memcpy(ab, &f, 4);
                for (int k = 3; k >= 0; k--)
                    osImage += static_cast<char>(ab[k]);
            }
        }
        WriteFile(osPrefix + apszPols[i] + ".img", osImage);
    }
}

std::vector<std::complex<double>> ReadComplexBand(VOXADataset *poDS, int nBand)
{
    VOXARasterBand *poBand = poDS->GetRasterBand(nBand);
    std::vector<std::complex<double>> adf(
        static_cast<size_t>(poBand->GetXSize()) * poBand->GetYSize());
    EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 0, poBand->GetXSize(),
                               poBand->GetYSize(), adf.data(),
                               poBand->GetXSize(), poBand->GetYSize(),
                               VDT_CFloat64, 0, 0, nullptr),
              QE_None);
    return adf;
}

/* The driver looks for polarisation letters anywhere in the path, so files
 * made in a scratch directory with a random name are moved under a fixed
 * "/vuqmem/" one. */
void MoveToMem(const std::string &osFrom, const std::string &osTo)
{
    WriteFile(osTo, ReadFile(osFrom));
}

bool Contains(const std::vector<std::string> &aos, const std::string &os)
{
    for (const auto &osMsg : aos)
        if (osMsg == os)
            return true;
    return false;
}

}  // namespace

TEST(RawCPG, ScatteringMatrixSetFromNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oScratch;
    MemDir oDir("cpg_matrix");
    const std::string osPrefix = oDir.Path("polgasp_");
    const std::string osHeader = SizeLines(5, 3) + "number_channels 1\n"
                                 "datatype 1\nnumber_format float32\n"
                                 "header_offset 0\n";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import numpy as np\n"
        "rng = np.random.default_rng(3)\n"
        "for pol in ['hh', 'hv', 'vv', 'vh']:\n"
        "    a = (rng.normal(size=(3, 5)) + 1j * rng.normal(size=(3, 5)))"
        ".astype('>c8')\n"
        "    a.tofile('" + oScratch.Path("") + "' + pol + '.img')\n"
        "    print(' '.join(repr(float(v)) for c in a.ravel() for v in "
        "(c.real, c.imag)))\n",
        osOut))
        << osOut;
    for (const char *pszPol : {"hh", "hv", "vv", "vh"})
    {
        WriteFile(osPrefix + pszPol + ".hdr", osHeader);
        MoveToMem(oScratch.Path(pszPol) + ".img", osPrefix + pszPol + ".img");
    }

    // Any member opens the set.
    for (const char *pszMember : {"hh.hdr", "vh.img", "vv.hdr"})
    {
        SCOPED_TRACE(pszMember);
        DatasetPtr poDS = OpenCPG(osPrefix + pszMember);
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        ASSERT_EQ(poDS->GetRasterCount(), 4);
        EXPECT_EQ(poDS->GetRasterXSize(), 5);
        EXPECT_EQ(poDS->GetRasterYSize(), 3);
        EXPECT_STREQ(poDS->GetMetadataItem("MATRIX_REPRESENTATION"),
                     "SCATTERING");
        std::istringstream oIn(osOut);
        const char *const apszPols[] = {"hh", "hv", "vv", "vh"};
        for (int b = 1; b <= 4; b++)
        {
            VOXARasterBand *poBand = poDS->GetRasterBand(b);
            EXPECT_EQ(poBand->GetRasterDataType(), VDT_CFloat32);
            EXPECT_STREQ(poBand->GetMetadataItem("POLARIMETRIC_INTERP"),
                         apszPols[b - 1]);
            const auto adf = ReadComplexBand(poDS.get(), b);
            for (size_t i = 0; i < adf.size(); i++)
            {
                double dfRe = 0, dfIm = 0;
                oIn >> dfRe >> dfIm;
                EXPECT_EQ(adf[i], std::complex<double>(dfRe, dfIm)) << b;
            }
        }
        // No georeferencing keywords: identity transform, no GCPs.
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{0, 1, 0, 0, 0, 1}));
        EXPECT_EQ(poDS->GetGCPCount(), 0);
        EXPECT_EQ(poDS->GetSpatialRef(), nullptr);
        // The images are listed; the headers are not.
        // The images follow the opened name; no other header is listed.
        char **papszFiles = poDS->GetFileList();
        ASSERT_EQ(QSLCount(papszFiles), 5);
        EXPECT_EQ(std::string(papszFiles[0]), osPrefix + pszMember);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(std::string(papszFiles[i + 1]),
                      osPrefix + apszPols[i] + ".img");
        QSLDestroy(papszFiles);
    }
}

TEST(RawCPG, SIRCPairFromNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oScratch;
    MemDir oDir("cpg_sircnp");
    const std::string osBase = oDir.Path("flight_SIRC");
    WriteFile(osBase + ".hdr", SizeLines(6, 4) + "number_channels 10\n"
                                                 "number_format int8\n");
    // Random records, the first pixel with the smallest exponent; the
    // expected bands decoded by numpy in single precision.
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import numpy as np\n"
        "rng = np.random.default_rng(11)\n"
        "r = rng.integers(-128, 128, size=(4, 6, 10)).astype(np.int8)\n"
        "r[:, :, 0] = rng.integers(-20, 20, size=(4, 6))\n"
        "r[0, 0, 0] = -128\n"
        "r.tofile('" + oScratch.Path("r.img") + "')\n"
        "e = r[:, :, 0].astype(np.int64)\n"
        "table = np.array([np.float32(2.0 ** (i - 128)) for i in range(256)],"
        " dtype=np.float64)\n"
        "s = np.sqrt(table[e + 128] * (r[:, :, 1] / 254.0 + 1.5))\n"
        "for b in range(4):\n"
        "    re = (r[:, :, 2 + 2 * b] * s / 127.0).astype(np.float32)\n"
        "    im = (r[:, :, 3 + 2 * b] * s / 127.0).astype(np.float32)\n"
        "    print(' '.join(repr(float(v)) for p in zip(re.ravel(), "
        "im.ravel()) for v in p))\n",
        osOut))
        << osOut;
    MoveToMem(oScratch.Path("r.img"), osBase + ".img");

    // (Opened by its ".img" name, the pair would read the image as its
    // header: see SIRCReadsAndFailures.)
    {
        DatasetPtr poDS = OpenCPG(osBase + ".hdr");
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        ASSERT_EQ(poDS->GetRasterCount(), 4);
        EXPECT_STREQ(poDS->GetMetadataItem("MATRIX_REPRESENTATION"),
                     "SCATTERING");
        std::istringstream oIn(osOut);
        const char *const apszInterp[] = {"HH", "HV", "VH", "VV"};
        for (int b = 1; b <= 4; b++)
        {
            VOXARasterBand *poBand = poDS->GetRasterBand(b);
            EXPECT_EQ(poBand->GetRasterDataType(), VDT_CFloat32);
            int nBlockX = 0, nBlockY = 0;
            poBand->GetBlockSize(&nBlockX, &nBlockY);
            EXPECT_EQ(nBlockX, 6);
            EXPECT_EQ(nBlockY, 1);
            EXPECT_STREQ(poBand->GetMetadataItem("POLARIMETRIC_INTERP"),
                         apszInterp[b - 1]);
            const auto adf = ReadComplexBand(poDS.get(), b);
            for (size_t i = 0; i < adf.size(); i++)
            {
                double dfRe = 0, dfIm = 0;
                oIn >> dfRe >> dfIm;
                EXPECT_EQ(adf[i], std::complex<double>(dfRe, dfIm))
                    << "band " << b << " pixel " << i;
            }
            // Exponent -128: next to nothing.
            EXPECT_LT(std::abs(adf[0]), 1e-18);
        }
        char **papszFiles = poDS->GetFileList();
        EXPECT_EQ(QSLCount(papszFiles), 2);
        EXPECT_EQ(std::string(papszFiles[1]), osBase + ".img");
        QSLDestroy(papszFiles);
    }
}

TEST(RawCPG, Georeferencing)
{
    MemDir oDir("cpg_georef");
    const std::string osPrefix = oDir.Path("sso_");
    const int nW = 7, nH = 5;

    // Map keywords win over the ground geometry.
    WriteMatrixSet(osPrefix,
                   SizeLines(nW, nH) + UTM_LINES + GROUND_LINES + SHARED_LINES,
                   nW, nH);
    DatasetPtr poDS = OpenCPG(osPrefix + "hh.img");
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{350000, 2.5, 0, 4000000.5, 0, -4}));
    EXPECT_EQ(poDS->GetGCPCount(), 0);
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    int bNorth = FALSE;
    EXPECT_EQ(poSRS->GetUTMZone(&bNorth), 12);
    EXPECT_TRUE(bNorth);
    EXPECT_STREQ(poSRS->GetAttrValue("DATUM"), "WGS_1984");
    EXPECT_EQ(std::complex<double>(ReadComplexBand(poDS.get(), 3)[0]),
              std::complex<double>(3, -3));

    // A centre south of the equator gives the southern zone; transposed
    // files warn and swap the terms.
    WriteMatrixSet(osPrefix,
                   SizeLines(nW, nH) +
                       "reference north 10\nreference east 5\n"
                       "reference projection UTM zone 3\n"
                       "reference corner Upper_Left\n"
                       "sample_size 4\nsample_size_az 2.5\ntransposed 1\n",
                   nW, nH);
    std::vector<std::string> aosMessages;
    poDS = OpenCPG(osPrefix + "hh.img", false, &aosMessages);
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(Contains(aosMessages,
                         "Did not have a convair SIRC-style test dataset\nwith "
                         "transposed=1 for testing.  Georeferencing may be "
                         "wrong.\n"));
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{5, 0, 2.5, 10, -4, 0}));
    EXPECT_EQ(poDS->GetSpatialRef()->GetUTMZone(&bNorth), 3);
    EXPECT_FALSE(bNorth);

    // A repeated line counts twice: eight map lines are not the UTM form,
    // and with the five ground lines the GCPs are made.
    for (int nTransposed : {0, 1})
    {
        SCOPED_TRACE(nTransposed);
        WriteMatrixSet(osPrefix,
                       SizeLines(nW, nH) + UTM_LINES +
                           "reference corner Upper_Left\n" + GROUND_LINES +
                           "sample_size 4\nsample_size_az 2.5\ntransposed " +
                           std::to_string(nTransposed) + "\n",
                       nW, nH);
        poDS = OpenCPG(osPrefix + "hv.hdr");
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{0, 1, 0, 0, 0, 1}));
        EXPECT_EQ(poDS->GetSpatialRef(), nullptr);
        ASSERT_EQ(poDS->GetGCPCount(), 16);
        const ZEKSpatialReference *poGCPSRS = poDS->GetGCPSpatialRef();
        ASSERT_NE(poGCPSRS, nullptr);
        EXPECT_TRUE(poGCPSRS->IsLocal());
        EXPECT_STREQ(poGCPSRS->GetAttrValue("LOCAL_CS"),
                     "Ground range view / unreferenced meters");
        EXPECT_EQ(poGCPSRS->GetLinearUnits(), 1.0);
        const VOXA_GCP *pasGCPs = poDS->GetGCPs();
        for (int k = 0; k < 16; k++)
        {
            SCOPED_TRACE(k);
            const int q = k % 4, g = k / 4;
            EXPECT_STREQ(pasGCPs[k].pszId, std::to_string(k + 1).c_str());
            EXPECT_EQ(pasGCPs[k].dfGCPZ, 0.0);
            if (nTransposed == 0)
            {
                const double dfLine = g * nH / 3.0;
                const double dfPixel = (nW * q) / 3.0;
                const double dfD = 9000 + 4 * dfPixel;
                EXPECT_DOUBLE_EQ(pasGCPs[k].dfGCPLine, dfLine);
                EXPECT_DOUBLE_EQ(pasGCPs[k].dfGCPPixel, dfPixel);
                EXPECT_DOUBLE_EQ(pasGCPs[k].dfGCPX,
                                 std::sqrt(dfD * dfD - 8000.0 * 8000.0));
                EXPECT_DOUBLE_EQ(pasGCPs[k].dfGCPY, (nH - dfLine) * 2.5);
            }
            else
            {
                const double dfPixel = g * nW / 3.0;
                const double dfLine = (nH * q) / 3.0;
                const double dfD = 9000 + 4 * dfLine;
                EXPECT_DOUBLE_EQ(pasGCPs[k].dfGCPLine, dfLine);
                EXPECT_DOUBLE_EQ(pasGCPs[k].dfGCPPixel, dfPixel);
                EXPECT_DOUBLE_EQ(pasGCPs[k].dfGCPX, dfPixel * 2.5);
                EXPECT_DOUBLE_EQ(pasGCPs[k].dfGCPY,
                                 -std::sqrt(dfD * dfD - 8000.0 * 8000.0));
            }
        }
    }
}

TEST(RawCPG, HeaderChecksAndNearMisses)
{
    MemDir oDir("cpg_bad");
    const std::string osPrefix = oDir.Path("sso_");
    struct Case
    {
        std::string osHeader;
        std::vector<std::string> aosMessages;  // empty: opens
    };
    const std::string osSize = SizeLines(3, 2);
    const auto Violation = [](const char *pszKey, const char *pszValue)
    {
        return std::string("Keyword ") + pszKey + " has value " + pszValue +
               " which does not match CPG driver expectation.";
    };
    const Case asCases[] = {
        {osSize + "number_channels 10\nNUMBER_FORMAT Float32\n", {}},
        {osSize + "number_channels 4\ndatatype 2\nheader_offset 0\n",
         {Violation("number_channels", "4"), Violation("datatype", "2")}},
        {"header_offset 12\n" + osSize + "number_format \"complex 64\"\n",
         {Violation("header_offset", "12"),
          Violation("number_format", "complex 64")}},
        {"number_lines 2\n",
         {"Did not find valid number_lines or number_samples keywords in " +
          osPrefix + "hh.hdr."}},
        {"number_lines 2\nnumber_samples -3\n",
         {"Did not find valid number_lines or number_samples keywords in " +
          osPrefix + "hh.hdr."}},
    };
    for (const Case &c : asCases)
    {
        SCOPED_TRACE(c.osHeader);
        WriteMatrixSet(osPrefix, c.osHeader, 3, 2);
        std::vector<std::string> aosMessages;
        DatasetPtr poDS = OpenCPG(osPrefix + "vv.img", false, &aosMessages);
        EXPECT_EQ(poDS != nullptr, c.aosMessages.empty());
        EXPECT_EQ(aosMessages, c.aosMessages);
    }

    // Update access is refused.
    WriteMatrixSet(osPrefix, osSize, 3, 2);
    DatasetPtr poDS = OpenCPG(osPrefix + "hh.hdr", true);
    EXPECT_EQ(poDS, nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "The CPG driver does not support update access to existing "
                 "datasets.\n");

    // The header of the vh member is never read: "vh" becomes "hh".
    WriteFile(osPrefix + "vh.hdr", "number_lines 0\n");
    poDS = OpenCPG(osPrefix + "vh.hdr");
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(poDS->GetRasterXSize(), 3);

    // An incomplete set, and names that are not of the format.
    const std::string osPolMsg =
        "Apparent attempt to open Convair PolGASP data failed as\none or more "
        "of the required files is missing (eight files\nare expected for "
        "scattering matrix format, two for Stokes).";
    const std::string osSIRCMsg =
        "Apparent attempt to open SIRC Convair PolGASP data failed \nas one of "
        "the expected files is missing (hdr or img)!";
    VUQUnlink((osPrefix + "vh.img").c_str());
    WriteFile(oDir.Path("a_SIRC.hdr"), osSize);
    WriteFile(oDir.Path("other.img"), osSize);
    struct NameCase
    {
        std::string osName;
        std::string osMessage;
    };
    const NameCase asNames[] = {
        {osPrefix + "hh.hdr", osPolMsg},
        {osPrefix + "hh.img_def", osPolMsg},
        {oDir.Path("a_SIRC.hdr"), osSIRCMsg},
        {oDir.Path("a_SIRC.img"), osSIRCMsg},
        {oDir.Path("other.img"), ""},
    };
    for (const NameCase &c : asNames)
    {
        SCOPED_TRACE(c.osName);
        poDS = OpenCPG(c.osName);
        EXPECT_EQ(poDS, nullptr);
        EXPECT_EQ(std::string(QOXGetLastErrorMsg()), c.osMessage);
    }
}

TEST(RawCPG, SIRCReadsAndFailures)
{
    MemDir oDir("cpg_sirc");
    const std::string osBase = oDir.Path("x_SIRC");
    // Two full lines of three pixels, then half of a third line.
    WriteFile(osBase + ".hdr", SizeLines(3, 3));
    std::string osImage;
    for (int i = 0; i < 6; i++)
    {
        const signed char ab[10] = {0, 0, 127, -127, 0, 0, 0, 0, 0, 0};
        osImage.append(reinterpret_cast<const char *>(ab), 10);
    }
    osImage += std::string(15, '\0');
    WriteFile(osBase + ".img", osImage);

    std::vector<std::string> aosMessages;
    DatasetPtr poDS = OpenCPG(osBase + ".hdr", false, &aosMessages);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    std::complex<float> acf[3];
    // Exponent 0 and mantissa 0: scale sqrt(1.5).
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 1, 3, 1, acf, 3, 1, VDT_CFloat32, 0,
                               0, nullptr),
              QE_None);
    EXPECT_FLOAT_EQ(acf[2].real(), static_cast<float>(std::sqrt(1.5)));
    EXPECT_FLOAT_EQ(acf[2].imag(), -static_cast<float>(std::sqrt(1.5)));
    {
        aosMessages.clear();
        QOXErrorHandlerScope oCollect(CollectMessages, &aosMessages);
        EXPECT_EQ(poBand->RasterIO(VF_Read, 0, 2, 3, 1, acf, 3, 1,
                                   VDT_CFloat32, 0, 0, nullptr),
                  QE_Failure);
    }
    EXPECT_TRUE(Contains(aosMessages,
                         "Error reading 30 bytes of SIRC Convair at offset "
                         "60.\nReading file " +
                             osBase + ".hdr failed."));
    ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 3, 1, acf, 3, 1, VDT_CFloat32, 0,
                               0, nullptr),
              QE_None);

    // A SIR-C image named without a polarisation is read as its own
    // header.
    poDS = OpenCPG(osBase + ".img");
    EXPECT_EQ(poDS, nullptr);
    EXPECT_EQ(std::string(QOXGetLastErrorMsg()),
              "Did not find valid number_lines or number_samples keywords in " +
                  osBase + ".img.");

    // Driver metadata.
    VOXARegister_CPG();
    VOXADriver *poDriver = Driver("CPG");
    ASSERT_NE(poDriver, nullptr);
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_LONGNAME"), "Convair PolGASP");
    EXPECT_EQ(poDriver->IdentifyFunc, nullptr);
}
