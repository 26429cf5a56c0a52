// The "DOQ1" and "DOQ2" drivers (USGS digital orthophoto quadrangles):
// old-style fixed-column headers and new-style keyword headers laid out by
// the test from the published layouts, read with their pixels, band
// layouts, description, metadata, geotransform and UTM coordinate system.
#include "raw_test_util.h"

#include "zek_spatialref.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace rawtest;

namespace
{

DatasetPtr OpenDOQ(const char *pszDriver, const std::string &osName,
                   bool bUpdate = false,
                   std::vector<std::string> *paosMessages = nullptr)
{
    VOXARegister_DOQ1();
    VOXARegister_DOQ2();
    return OpenWith(pszDriver, osName, bUpdate, paosMessages);
}

void PutText(std::string &os, size_t nOffset, const std::string &osText)
{
    memcpy(&os[nOffset], osText.data(), osText.size());
}

struct DOQ1Header
{
    std::string osName = "SPRINGFIELD";  // padded with blanks to 38
    std::string osWidth = "   500";
    int nHeight = 500;
    int nBandType = 1;
    int nDatum = 4;
    int nCoordSys = 1;
    int nZone = 17;
    int nUnits = 2;
};

/* Four header lines of L bytes, then the image (value: (x + y) & 0xff for
 * the first sample of each pixel, band index for the others). */
std::string DOQ1File(const DOQ1Header &s, int *pnLine = nullptr)
{
    std::string osWidthE = s.osWidth;
    for (char &ch : osWidthE)
        if (ch == 'D' || ch == 'd')
            ch = 'E';
    const int nWidth = static_cast<int>(QOXAtof(osWidthE.c_str()));
    const int nBPP = s.nBandType == 5 ? 3 : 1;
    const int nLine = nBPP * nWidth;
    if (pnLine)
        *pnLine = nLine;
    std::string os(static_cast<size_t>(nLine) * (4 + s.nHeight), '\0');
    std::string osName = s.osName;
    osName.resize(38, ' ');
    PutText(os, 0, osName + "NE" + "    " + "W");
    char sz[64];
    snprintf(sz, sizeof(sz), "%6d", s.nHeight);
    PutText(os, 144, sz);
    PutText(os, 150, s.osWidth);
    snprintf(sz, sizeof(sz), "%3d", s.nBandType);
    PutText(os, 156, sz);
    PutText(os, 162, "  1");
    snprintf(sz, sizeof(sz), "%2d", s.nDatum);
    PutText(os, 167, sz);
    snprintf(sz, sizeof(sz), "%3d%6d%3d", s.nCoordSys, s.nZone, s.nUnits);
    PutText(os, 195, sz);
    snprintf(sz, sizeof(sz), "%24.3f%24.3f", 350000.0, 4200000.0);
    PutText(os, 2 * nLine + 288, sz);
    snprintf(sz, sizeof(sz), "%12.3f%12.3f", 1.0, 2.0);
    PutText(os, 3 * nLine + 59, sz);
    for (int y = 0; y < s.nHeight; y++)
        for (int x = 0; x < nWidth; x++)
            for (int b = 0; b < nBPP; b++)
                os[4 * nLine + y * nLine + x * nBPP + b] =
                    static_cast<char>(b == 0 ? ((x + y) & 0xff) : 100 + b);
    return os;
}

}  // namespace

TEST(RawDOQ1, GreyAndRGB)
{
    MemDir oDir("doq1_read");
    for (int nBandType : {1, 5})
    {
        SCOPED_TRACE(nBandType);
        DOQ1Header s;
        s.nBandType = nBandType;
        WriteFile(oDir.Path("q.doq"), DOQ1File(s));
        DatasetPtr poDS = OpenDOQ("DOQ1", oDir.Path("q.doq"));
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_EQ(poDS->GetRasterXSize(), 500);
        EXPECT_EQ(poDS->GetRasterYSize(), 500);
        const int nBands = nBandType == 5 ? 3 : 1;
        ASSERT_EQ(poDS->GetRasterCount(), nBands);
        const auto adf = ReadBand(poDS.get(), 1);
        EXPECT_EQ(adf[0], 0);
        EXPECT_EQ(adf[500 * 3 + 7], 10);
        if (nBands == 3)
        {
            EXPECT_EQ(ReadBand(poDS.get(), 2)[1234], 101);
            EXPECT_EQ(ReadBand(poDS.get(), 3)[4321], 102);
        }
        EXPECT_STREQ(poDS->GetMetadataItem("DOQ_DESC"),
                     "USGS GeoTIFF DOQ 1:12000 Q-Quad of SPRINGFIELD NE W");
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{350000, 1, 0, 4200000, 0, -2}));
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_STREQ(poSRS->GetName(), "NAD 83 / UTM zone 17N");
        EXPECT_EQ(poSRS->GetUTMZone(), 17);
    }
}

TEST(RawDOQ1, HeaderFields)
{
    MemDir oDir("doq1_fields");
    struct Case
    {
        const char *pszLabel;
        DOQ1Header s;
        int nWidth;  // 0: refused
        const char *pszDesc;
        const char *pszSRSName;  // null: none
        double dfCentralMeridian;
    };
    std::vector<Case> asCases;
    {
        Case c{"D exponent", DOQ1Header(), 4970, nullptr, "NAD 83 / UTM zone 17N",
               -81};
        c.s.osWidth = "4.97D3";
        c.s.nHeight = 500;
        asCases.push_back(c);
    }
    {
        Case c{"name filling its field", DOQ1Header(), 500, nullptr,
               "NAD 27 / UTM zone 0N", -183};
        c.s.osName = std::string(38, 'X');
        c.s.nZone = 0;
        c.s.nDatum = 1;
        c.pszDesc = "USGS GeoTIFF DOQ 1:12000 Q-Quad of "
                    "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
        asCases.push_back(c);
    }
    {
        Case c{"name with two trailing blanks", DOQ1Header(), 500, nullptr,
               "WGS 72 / UTM zone 0N", -183};
        c.s.osName = std::string(36, 'Y');
        c.s.nZone = 75;
        c.s.nDatum = 2;
        c.pszDesc = "USGS GeoTIFF DOQ 1:12000 Q-Quad of "
                    "YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY NE";
        asCases.push_back(c);
    }
    {
        Case c{"not UTM", DOQ1Header(), 500, nullptr, nullptr, 0};
        c.s.nCoordSys = 2;
        asCases.push_back(c);
    }
    {
        Case c{"width below 500", DOQ1Header(), 0, nullptr, nullptr, 0};
        c.s.osWidth = "   499";
        asCases.push_back(c);
    }
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        WriteFile(oDir.Path("q.doq"), DOQ1File(sCase.s));
        std::vector<std::string> aosMessages;
        DatasetPtr poDS =
            OpenDOQ("DOQ1", oDir.Path("q.doq"), false, &aosMessages);
        ASSERT_EQ(poDS != nullptr, sCase.nWidth != 0)
            << (aosMessages.empty() ? "" : aosMessages.back());
        if (!poDS)
            continue;
        EXPECT_EQ(poDS->GetRasterXSize(), sCase.nWidth);
        if (sCase.pszDesc)
        {
            EXPECT_STREQ(poDS->GetMetadataItem("DOQ_DESC"), sCase.pszDesc);
        }
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        if (sCase.pszSRSName == nullptr)
        {
            EXPECT_EQ(poSRS, nullptr);
            continue;
        }
        ASSERT_NE(poSRS, nullptr);
        EXPECT_STREQ(poSRS->GetName(), sCase.pszSRSName);
        EXPECT_EQ(poSRS->GetProjParm("central_meridian"),
                  sCase.dfCentralMeridian);
    }

    /* Band type 6 and update access are refused with messages. */
    DOQ1Header s;
    s.nBandType = 6;
    WriteFile(oDir.Path("q.doq"), DOQ1File(s));
    std::vector<std::string> aosMessages;
    EXPECT_EQ(OpenDOQ("DOQ1", oDir.Path("q.doq"), false, &aosMessages),
              nullptr);
    ASSERT_FALSE(aosMessages.empty());
    EXPECT_EQ(aosMessages.back(),
              "DOQ Data Type (6) is not a supported configuration.");
    WriteFile(oDir.Path("q.doq"), DOQ1File(DOQ1Header()));
    aosMessages.clear();
    EXPECT_EQ(OpenDOQ("DOQ1", oDir.Path("q.doq"), true, &aosMessages),
              nullptr);
    ASSERT_FALSE(aosMessages.empty());
    EXPECT_EQ(aosMessages.back(), "The DOQ1 driver does not support update "
                                  "access to existing datasets.");
}

namespace
{

std::string DOQ2File(const std::string &osKeywords, int nBytesPerPixel)
{
    std::string osHeader = "BEGIN_USGS_DOQ_HEADER\n"
                           "SAMPLES_AND_LINES 600 500\n" +
                           osKeywords + "END_USGS_DOQ_HEADER\n";
    /* BYTE_COUNT names the header size: pad it to 1024. */
    osHeader.resize(1024, ' ');
    std::string os = osHeader;
    os.resize(1024 + static_cast<size_t>(600) * 500 * nBytesPerPixel, '\0');
    for (int i = 0; i < 600 * nBytesPerPixel; i++)
        os[1024 + i] = static_cast<char>(i % 250);
    return os;
}

}  // namespace

TEST(RawDOQ2, KeywordHeaders)
{
    MemDir oDir("doq2_read");
    const std::string osCommon =
        "BYTE_COUNT 1024\nXY_ORIGIN 350000.5 4200000.5\n"
        "HORIZONTAL_RESOLUTION 2.5\nHORIZONTAL_COORDINATE_SYSTEM UTM\n"
        "COORDINATE_ZONE 16\nHORIZONTAL_UNITS METERS\n"
        "HORIZONTAL_DATUM NAD83\nQUADRANGLE_NAME \"SPRING FIELD\"\n"
        "PRODUCER * USGS EROS\n";
    struct Case
    {
        const char *pszLabel;
        std::string osKeywords;
        int nBytesPerPixel;
        int nBands;
    };
    const Case asCases[] = {
        {"grey", osCommon + "BAND_CONTENT BLACK&WHITE\nBITS_PER_PIXEL 8\n", 1,
         1},
        {"one COLOR line, 24 bits",
         osCommon + "BAND_CONTENT COLOR\nBITS_PER_PIXEL 24\n", 3, 3},
        {"three band lines, 8 bits",
         osCommon + "BAND_CONTENT RED\nBAND_CONTENT GREEN\n"
                    "BAND_CONTENT BLUE\nBITS_PER_PIXEL 8\n",
         3, 3},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        WriteFile(oDir.Path("q.doq"),
                  DOQ2File(sCase.osKeywords, sCase.nBytesPerPixel));
        DatasetPtr poDS = OpenDOQ("DOQ2", oDir.Path("q.doq"));
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_EQ(poDS->GetRasterXSize(), 600);
        EXPECT_EQ(poDS->GetRasterYSize(), 500);
        ASSERT_EQ(poDS->GetRasterCount(), sCase.nBands);
        for (int b = 0; b < sCase.nBands; b++)
        {
            const auto adf = ReadBand(poDS.get(), b + 1);
            EXPECT_EQ(adf[5], (5 * sCase.nBytesPerPixel + b) % 250);
        }
        EXPECT_STREQ(poDS->GetMetadataItem("QUADRANGLE_NAME"), "SPRING FIELD");
        /* The asterisk is left out; the next token keeps its blank. */
        EXPECT_STREQ(poDS->GetMetadataItem("PRODUCER"), " USGS EROS");
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{350000.5, 2.5, 0, 4200000.5, 0, -2.5}));
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_STREQ(poSRS->GetName(), "NAD 83 / UTM zone 16N");
        EXPECT_EQ(poSRS->GetProjParm("central_meridian"), -87);
    }
}

TEST(RawDOQ2, RefusedAndZoneZero)
{
    MemDir oDir("doq2_bad");
    /* Zone 0: central meridian 0. */
    WriteFile(oDir.Path("z.doq"),
              DOQ2File("BYTE_COUNT 1024\nBAND_CONTENT BLACK&WHITE\n"
                       "BITS_PER_PIXEL 8\nHORIZONTAL_COORDINATE_SYSTEM UTM\n"
                       "COORDINATE_ZONE 0\nHORIZONTAL_UNITS FEET\n"
                       "HORIZONTAL_DATUM WGS84\n",
                       1));
    {
        DatasetPtr poDS = OpenDOQ("DOQ2", oDir.Path("z.doq"));
        ASSERT_NE(poDS, nullptr);
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_EQ(poSRS->GetProjParm("central_meridian"), 0);
        EXPECT_NEAR(poSRS->GetLinearUnits(), 0.304800609601219, 1e-15);
    }
    struct Case
    {
        const char *pszLabel;
        std::string osKeywords;
        bool bUpdate;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"no band content", "BYTE_COUNT 1024\nBITS_PER_PIXEL 8\n", false,
         nullptr},
        {"zero bits", "BYTE_COUNT 1024\nBAND_CONTENT COLOR\nBITS_PER_PIXEL 4\n",
         false, "Invalid band count : 0"},
        {"line of one token ends the header",
         "BYTE_COUNT 1024\nGARBAGE\nBAND_CONTENT BLACK&WHITE\n"
         "BITS_PER_PIXEL 8\n",
         false, nullptr},
        {"update", "BYTE_COUNT 1024\nBAND_CONTENT BLACK&WHITE\n"
                   "BITS_PER_PIXEL 8\n",
         true, "The DOQ2 driver does not support update access to existing "
               "datasets."},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        WriteFile(oDir.Path("b.doq"), DOQ2File(sCase.osKeywords, 1));
        std::vector<std::string> aosMessages;
        DatasetPtr poDS =
            OpenDOQ("DOQ2", oDir.Path("b.doq"), sCase.bUpdate, &aosMessages);
        EXPECT_EQ(poDS, nullptr);
        if (sCase.pszMessage)
        {
            ASSERT_FALSE(aosMessages.empty());
            EXPECT_EQ(aosMessages.back(), sCase.pszMessage);
        }
        else
        {
            EXPECT_TRUE(aosMessages.empty());
        }
    }
}
