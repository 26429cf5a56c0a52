// The "SNODAS" driver: a "key: value" header naming a big-endian Int16
// data file. Headers and data are written here from the format's layout.
#include "raw_test_util.h"

#include "zek_spatialref.h"

using namespace rawtest;

namespace
{

DatasetPtr OpenSNODAS(const std::string &osName, bool bUpdate = false,
                      std::vector<std::string> *paosMessages = nullptr)
{
    RegisterRawDrivers();
    VOXARegister_SNODAS();
    return OpenWith("SNODAS", osName, bUpdate, paosMessages);
}

const char *const pszBaseHeader =
    "Format version: NOHRSC GIS/RS raster file v1.1\n"
    "Description: Snow water equivalent\n"
    "Data units: Meters / 1000.000000\n"
    "Data file pathname: data/us_ssmv.dat\n"
    "Start year: 2010\n"
    "Start month: 1\n"
    "Start day: 31\n"
    "Start hour: 6\n"
    "Start minute: 0\n"
    "Start second: 0\n"
    "Stop year: 2010\n"
    "Stop month: 2\n"
    "Stop day: 1\n"
    "Stop hour: 6\n"
    "Stop second: 0\n"
    "NUMBER OF COLUMNS: 3\n"
    "Number of rows: 2\n"
    "Data type: integer\n"
    "Data bytes per pixel: 2\n"
    "Projected: no\n"
    "Horizontal datum: WGS84\n"
    "No data value: -9999.000000\n"
    "Minimum data value: 0,5\n"
    "Maximum data value: 32767.000000\n"
    "Minimum x-axis coordinate: -124.733749999998\n"
    "Maximum x-axis coordinate: -66.9420833333342\n"
    "Minimum y-axis coordinate: 24.9495833333335\n"
    "Maximum y-axis coordinate: 52.8745833333323\n";

std::string Replace(std::string os, const std::string &osFrom,
                    const std::string &osTo)
{
    const size_t nPos = os.find(osFrom);
    EXPECT_NE(nPos, std::string::npos) << osFrom;
    if (nPos != std::string::npos)
        os.replace(nPos, osFrom.size(), osTo);
    return os;
}

}  // namespace

TEST(RawSNODAS, OpensWithGeoreferencingAndMetadata)
{
    MemDir oDir("snodas");
    VUQMkdir(oDir.Path("data").c_str(), 0755);
    const std::string osHeader = oDir.Path("us_ssmv.Hdr");
    WriteFile(osHeader, pszBaseHeader);
    // Big-endian rows, north first.
    WriteFile(oDir.Path("data/us_ssmv.dat"),
              std::string("\x00\x01\x01\x00\xd8\xf1"
                          "\x7f\xff\x80\x00\x00\x00",
                          12));

    DatasetPtr poDS = OpenSNODAS(osHeader);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(poDS->GetRasterXSize(), 3);
    EXPECT_EQ(poDS->GetRasterYSize(), 2);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    EXPECT_EQ(poBand->GetRasterDataType(), VDT_Int16);
    EXPECT_EQ(ReadBand(poDS.get(), 1),
              (std::vector<double>{1, 256, -9999, 32767, -32768, 0}));
    int bOK = FALSE;
    EXPECT_EQ(poBand->GetNoDataValue(&bOK), -9999.0);
    EXPECT_TRUE(bOK);
    EXPECT_EQ(poBand->GetMinimum(&bOK), 0.5);  // decimal comma accepted
    EXPECT_TRUE(bOK);
    EXPECT_EQ(poBand->GetMaximum(&bOK), 32767.0);

    const std::vector<double> adfGT = GeoTransform(poDS.get());
    EXPECT_DOUBLE_EQ(adfGT[0], -124.733749999998);
    EXPECT_DOUBLE_EQ(adfGT[1], (-66.9420833333342 + 124.733749999998) / 3);
    EXPECT_DOUBLE_EQ(adfGT[3], 52.8745833333323);
    EXPECT_DOUBLE_EQ(adfGT[5], -(52.8745833333323 - 24.9495833333335) / 2);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDS->GetSpatialRef()->IsGeographic());

    EXPECT_STREQ(poDS->GetMetadataItem("Description"),
                 "Snow water equivalent");
    EXPECT_STREQ(poDS->GetMetadataItem("Data_Units"), "Meters / 1000.000000");
    EXPECT_STREQ(poDS->GetMetadataItem("Start_Date"), "2010/01/31 06:00:00");
    // The stop minute is missing.
    EXPECT_EQ(poDS->GetMetadataItem("Stop_Date"), nullptr);

    char **papszFiles = poDS->GetFileList();
    EXPECT_GE(QSLFindString(papszFiles, osHeader.c_str()), 0);
    EXPECT_GE(QSLFindString(papszFiles,
                            oDir.Path("data/us_ssmv.dat").c_str()),
              0);
    QSLDestroy(papszFiles);
}

TEST(RawSNODAS, RefusedAndPartialHeaders)
{
    MemDir oDir("snodas_bad");
    VUQMkdir(oDir.Path("data").c_str(), 0755);
    const std::string osHeader = oDir.Path("h.hdr");
    WriteFile(oDir.Path("data/us_ssmv.dat"), std::string(12, '\0'));

    struct Case
    {
        const char *pszFrom;
        const char *pszTo;
    };
    for (const Case &c : {Case{"Data bytes per pixel: 2", "Data bytes per pixel: 4"},
                          Case{"Projected: no", "Projected: yes"},
                          Case{"Data type: integer", "Data type: float"},
                          Case{"Horizontal datum: WGS84", "Horizontal datum: NAD83"},
                          Case{"Number of rows: 2\n", ""},
                          Case{"Data file pathname: data/us_ssmv.dat\n", ""},
                          Case{"data/us_ssmv.dat", "data/missing.dat"},
                          Case{"Format version", "Format versioN:"}})
    {
        SCOPED_TRACE(c.pszTo);
        WriteFile(osHeader, Replace(pszBaseHeader, c.pszFrom, c.pszTo));
        std::vector<std::string> aosMessages;
        EXPECT_EQ(OpenSNODAS(osHeader, false, &aosMessages), nullptr);
        EXPECT_TRUE(aosMessages.empty());
    }

    // The signature in another case still identifies.
    WriteFile(osHeader, Replace(pszBaseHeader, "NOHRSC", "nohrsc"));
    EXPECT_NE(OpenSNODAS(osHeader), nullptr);

    // A missing limit: no geotransform of its own; no nodata line: none.
    std::string osText =
        Replace(pszBaseHeader, "Minimum y-axis coordinate: 24.9495833333335\n",
                "");
    osText = Replace(osText, "No data value: -9999.000000\n", "");
    WriteFile(osHeader, osText);
    DatasetPtr poDS = OpenSNODAS(osHeader);
    ASSERT_NE(poDS, nullptr);
    bool bOK = true;
    GeoTransform(poDS.get(), &bOK);
    EXPECT_FALSE(bOK);
    int bHasNoData = TRUE;
    poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData);
    EXPECT_FALSE(bHasNoData);
    poDS.reset();

    // Update access is refused with a message.
    WriteFile(osHeader, pszBaseHeader);
    EXPECT_EQ(OpenSNODAS(osHeader, true), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "The SNODAS driver does not support update access to "
                 "existing datasets.");

    // A line of 1024 characters or more ends the header.
    WriteFile(osHeader,
              Replace(pszBaseHeader, "Data type: integer\n",
                      "Description: " + std::string(1100, 'x') +
                          "\nData type: integer\n"));
    EXPECT_EQ(OpenSNODAS(osHeader), nullptr);
}
