// Ranking of the ".aux.xml" side file against a driver's own georeferencing
// by the georeferencing source list.
#include "voxageorefpamdataset.h"

#include "proxy_test_support.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

const char *const WKT_4326 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
    "0.0174532925199433],AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],"
    "AUTHORITY[\"EPSG\",\"4326\"]]";

/* A driver that found some georeferencing itself, at source position 1
 * ("OTHER" of the default list) unless the test says otherwise. */
class GeorefDataset : public VOXAGeorefPamDataset
{
  public:
    explicit GeorefDataset(const std::string &osName)
    {
        RasterInitialize(10, 10);
        SetDescription(osName.c_str());
    }
    void SetDriverGeoTransform(const double *padf, int nIndex)
    {
        memcpy(geoTransform, padf, sizeof(geoTransform));
        hasGeoTransform = true;
        geoTransformSrcIndex = nIndex;
    }
    void SetDriverSRS(int nIndex)
    {
        spatialRef = ZEKSpatialReference(WKT_4326);
        projectionSrcIndex = nIndex;
    }
    void SetDriverGCP(int nIndex)
    {
        VOXA_GCP sGCP{const_cast<char *>("1"), const_cast<char *>(""), 1, 2,
                      3, 4, 0};
        gcpList = VOXADuplicateGCPs(1, &sGCP);
        gcpCount = 1;
        gcpSrcIndex = nIndex;
    }
    void SetDriverRPC(int nIndex)
    {
        rpcMetadata = QSLSetNameValue(rpcMetadata, "LINE_OFF", "9");
        rpcSrcIndex = nIndex;
    }
    void SetPixelIsPoint(int nIndex)
    {
        pixelIsPoint = true;
        pixelIsPointSrcIndex = nIndex;
    }
    void SetOpenOption(const char *pszOption)
    {
        papszOpenOptions = QSLAddString(papszOpenOptions, pszOption);
    }
    int PAMIndex() const
    {
        return GetPAMGeorefSrcIndex();
    }
};

class GeorefPamTest : public ::testing::Test
{
  protected:
    std::string m_osName = "/vuqmem/georefpam/ds.bin";
    void SetUp() override
    {
        VUQMkdir("/vuqmem/georefpam", 0755);
    }
    void TearDown() override
    {
        VUQRmdirRecursive("/vuqmem/georefpam");
    }
    void WriteSideFile(const std::string &osBody)
    {
        VUQLFILE *fp = VUQFOpenL((m_osName + ".aux.xml").c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        const std::string os = "<PAMDataset>" + osBody + "</PAMDataset>\n";
        VUQFWriteL(os.data(), 1, os.size(), fp);
        VUQFCloseL(fp);
    }
};

TEST_F(GeorefPamTest, SourceListPosition)
{
    const struct
    {
        const char *pszConfig;
        const char *pszOpenOption;
        int nExpected;
    } asCases[] = {
        {nullptr, nullptr, 0},
        {"OTHER,PAM", nullptr, 1},
        {"OTHER, PAM", nullptr, -1},
        {"INTERNAL,,pam", nullptr, 1},
        {"OTHER", nullptr, -1},
        {"OTHER,PAM", "GEOREF_SOURCES=PAM", 0},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszConfig ? sCase.pszConfig : "(default)");
        proxytest::ScopedConfig oList("VOXA_GEOREF_SOURCES", sCase.pszConfig);
        GeorefDataset oDS(m_osName);
        if (sCase.pszOpenOption)
            oDS.SetOpenOption(sCase.pszOpenOption);
        EXPECT_EQ(oDS.PAMIndex(), sCase.nExpected);
    }
}

TEST_F(GeorefPamTest, GeoTransformRanking)
{
    WriteSideFile("<GeoTransform>1,2,0,3,0,-2</GeoTransform>");
    const double adfDriver[6] = {100, 10, 0, 200, 0, -10};
    const struct
    {
        const char *pszList;
        int nDriverIndex;
        double dfExpectedOrigin;
    } asCases[] = {
        {"PAM,OTHER", 1, 1},
        {"OTHER,PAM", 0, 100},
        {"OTHER, PAM", 0, 100},
        {"PAM,OTHER", -1, 1},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszList);
        proxytest::ScopedConfig oList("VOXA_GEOREF_SOURCES", sCase.pszList);
        GeorefDataset oDS(m_osName);
        oDS.SetDriverGeoTransform(adfDriver, sCase.nDriverIndex);
        oDS.TryLoadXML();
        double adf[6] = {0};
        EXPECT_EQ(oDS.GetGeoTransform(adf), QE_None);
        EXPECT_EQ(adf[0], sCase.dfExpectedOrigin);
    }
}

TEST_F(GeorefPamTest, NoGeoTransformAnywhere)
{
    for (const char *pszList : {"PAM,OTHER", "OTHER"})
    {
        SCOPED_TRACE(pszList);
        proxytest::ScopedConfig oList("VOXA_GEOREF_SOURCES", pszList);
        GeorefDataset oDS(m_osName);
        oDS.TryLoadXML();
        double adf[6] = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(oDS.GetGeoTransform(adf), QE_Failure);
        const std::vector<double> adfExpected =
            EQUAL(pszList, "OTHER") ? std::vector<double>{7, 7, 7, 7, 7, 7}
                                    : std::vector<double>{0, 1, 0, 0, 0, 1};
        EXPECT_EQ(std::vector<double>(adf, adf + 6), adfExpected);
    }
}

TEST_F(GeorefPamTest, AreaOrPointResolution)
{
    const struct
    {
        const char *pszSideFile;
        const char *pszList;
        const char *pszExpected;
    } asCases[] = {
        {"<Metadata><MDI key=\"AREA_OR_POINT\">Area</MDI></Metadata>",
         "PAM,OTHER", "Area"},
        {"", "PAM,OTHER", "Point"},
        {"<Metadata><MDI key=\"AREA_OR_POINT\">Area</MDI></Metadata>",
         "OTHER,PAM", "Point"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszList) + " " + sCase.pszSideFile);
        WriteSideFile(sCase.pszSideFile);
        proxytest::ScopedConfig oList("VOXA_GEOREF_SOURCES", sCase.pszList);
        GeorefDataset oDS(m_osName);
        oDS.SetPixelIsPoint(EQUAL(sCase.pszList, "PAM,OTHER") ? 1 : 0);
        oDS.TryLoadXML();
        EXPECT_STREQ(oDS.GetMetadataItem("AREA_OR_POINT", ""),
                     sCase.pszExpected);
    }

    // After the load, setters keep the resolved list in step.
    WriteSideFile("");
    GeorefDataset oDS(m_osName);
    oDS.TryLoadXML();
    EXPECT_EQ(oDS.GetMetadataItem("AREA_OR_POINT", ""), nullptr);
    oDS.SetMetadataItem("KEY", "V", "");
    EXPECT_STREQ(QSLFetchNameValue(oDS.GetMetadata(""), "KEY"), "V");
    const char *const apszMD[] = {"ONLY=1", nullptr};
    oDS.SetMetadata(apszMD, "");
    EXPECT_EQ(QSLCount(oDS.GetMetadata("")), 1);
    oDS.SetPamFlags(oDS.GetPamFlags() & ~PAM_FLAG_DIRTY);
}

TEST_F(GeorefPamTest, GCPsHideTheDatasetSpatialReference)
{
    WriteSideFile("<SRS>" + std::string(WKT_4326) + "</SRS>");
    GeorefDataset oDS(m_osName);
    oDS.SetDriverSRS(1);
    oDS.SetDriverGCP(1);
    oDS.TryLoadXML();
    EXPECT_EQ(oDS.GetGCPCount(), 1);
    ASSERT_NE(oDS.GetGCPs(), nullptr);
    EXPECT_EQ(oDS.GetGCPs()[0].dfGCPX, 3);
    EXPECT_EQ(oDS.GetSpatialRef(), nullptr);
    EXPECT_NE(oDS.GetGCPSpatialRef(), nullptr);

    // Without GCPs the driver's reference answers when the side file has
    // none.
    GeorefDataset oNoGCP("/vuqmem/georefpam/other.bin");
    oNoGCP.SetDriverSRS(1);
    oNoGCP.TryLoadXML();
    ASSERT_NE(oNoGCP.GetSpatialRef(), nullptr);
    EXPECT_FALSE(oNoGCP.GetSpatialRef()->IsEmpty());
}

TEST_F(GeorefPamTest, RPCRanking)
{
    WriteSideFile("<Metadata domain=\"RPC\"><MDI key=\"LINE_OFF\">5</MDI>"
                  "</Metadata>");
    const struct
    {
        const char *pszList;
        int nDriverIndex;
        const char *pszExpected;
    } asCases[] = {
        {"PAM,OTHER", 1, "5"},
        {"OTHER,PAM", 0, "9"},
        {"OTHER,PAM", -1, "5"},
        {"OTHER", 0, "9"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszList);
        proxytest::ScopedConfig oList("VOXA_GEOREF_SOURCES", sCase.pszList);
        GeorefDataset oDS(m_osName);
        oDS.SetDriverRPC(sCase.nDriverIndex);
        oDS.TryLoadXML();
        EXPECT_STREQ(oDS.GetMetadataItem("LINE_OFF", "RPC"), sCase.pszExpected);
    }
}

}  // namespace
