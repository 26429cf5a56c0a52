// The "ISCE" driver: raw pixels described by an XML document named like the
// data file with ".xml" added. Fixtures are written here from the format's
// layout (properties WIDTH, LENGTH, NUMBER_BANDS, DATA_TYPE, SCHEME,
// BYTE_ORDER and the Coordinate1/Coordinate2 components); what the driver
// writes is read back with the XML parser, not through the driver.
#include "raw_test_util.h"

#include "qox_minixml.h"
#include "voxa_rawbinary.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cstring>
#include <map>

using namespace rawtest;

namespace
{

void RegisterISCE()
{
    RegisterRawDrivers();
    VOXARegister_ISCE();
}

DatasetPtr OpenISCE(const std::string &osName, bool bUpdate = false,
                    std::vector<std::string> *paosMessages = nullptr)
{
    RegisterISCE();
    return OpenWith("ISCE", osName, bUpdate, paosMessages);
}

std::string Property(const char *pszName, const char *pszValue)
{
    return std::string("  <property name=\"") + pszName + "\"><value>" +
           pszValue + "</value></property>\n";
}

struct ISCEHeader
{
    int nWidth = 3;
    int nLength = 2;
    int nBands = 1;
    std::string osType = "SHORT";
    std::string osScheme = "BSQ";
    const char *pszByteOrder = "l";  // null: no such property
    std::string osExtra{};

    std::string Text() const
    {
        std::string os = "<imageFile>\n";
        os += Property("WIDTH", std::to_string(nWidth).c_str());
        os += Property("LENGTH", std::to_string(nLength).c_str());
        os += Property("NUMBER_BANDS", std::to_string(nBands).c_str());
        os += Property("DATA_TYPE", osType.c_str());
        os += Property("SCHEME", osScheme.c_str());
        if (pszByteOrder != nullptr)
            os += Property("BYTE_ORDER", pszByteOrder);
        os += osExtra;
        os += "</imageFile>\n";
        return os;
    }
};

std::string Int16Bytes(const std::vector<int> &anValues, bool bBigEndian)
{
    std::string os;
    for (int nValue : anValues)
    {
        const uint16_t n = static_cast<uint16_t>(nValue);
        const unsigned char ab[2] = {static_cast<unsigned char>(n & 0xff),
                                     static_cast<unsigned char>(n >> 8)};
        if (bBigEndian)
        {
            os += static_cast<char>(ab[1]);
            os += static_cast<char>(ab[0]);
        }
        else
        {
            os += static_cast<char>(ab[0]);
            os += static_cast<char>(ab[1]);
        }
    }
    return os;
}

RawRasterBand *RawBand(VOXADataset *poDS, int nBand)
{
    return dynamic_cast<RawRasterBand *>(poDS->GetRasterBand(nBand));
}

/* name=value of the "property" children of psParent. */
std::map<std::string, std::string> Properties(QOXXMLNode *psParent)
{
    std::map<std::string, std::string> oMap;
    for (QOXXMLNode *ps = psParent ? psParent->psFirstChild : nullptr; ps;
         ps = ps->psNextSibling)
    {
        if (ps->eNodeType == QXT_Element && strcmp(ps->pszValue, "property") == 0)
            oMap[QOXGetXMLValue(ps, "name", "")] =
                QOXGetXMLValue(ps, "value", "");
    }
    return oMap;
}

QOXXMLNode *Component(QOXXMLNode *psRoot, const char *pszName)
{
    for (QOXXMLNode *ps = psRoot->psFirstChild; ps; ps = ps->psNextSibling)
        if (ps->eNodeType == QXT_Element &&
            strcmp(ps->pszValue, "component") == 0 &&
            EQUAL(QOXGetXMLValue(ps, "name", ""), pszName))
            return ps;
    return nullptr;
}

}  // namespace

TEST(RawISCE, DriverObject)
{
    RegisterISCE();
    VOXADriver *poDriver = Driver("ISCE");
    ASSERT_NE(poDriver, nullptr);
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_LONGNAME"), "ISCE raster");
    EXPECT_STREQ(poDriver->GetMetadataItem("DMD_CREATIONDATATYPES"),
                 "Byte Int16 Int32 Int64 Float32 Float64 CInt16 CInt64 "
                 "CFloat32  CFloat64");
    EXPECT_STREQ(poDriver->GetMetadataItem("DCAP_VIRTUALIO"), "YES");
}

TEST(RawISCE, OpensBSQWithGeoreferencingAndMetadata)
{
    MemDir oDir("isce_bsq");
    const std::string osData = oDir.Path("img.slc");
    ISCEHeader oHdr;
    oHdr.nBands = 2;
    oHdr.osExtra =
        Property("ACCESS_MODE", "read") + Property("my_key", "my value") +
        "  <component name=\"coordinate1\">\n" +
        Property("startingValue", "10.5") + Property("delta", "0.25") +
        "  </component>\n  <component name=\"Coordinate2\">\n" +
        Property("startingValue", "45") + Property("delta", "-0.125") +
        "  </component>\n";
    WriteFile(osData + ".xml", oHdr.Text());
    WriteFile(osData, Int16Bytes({1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6},
                                 false));

    DatasetPtr poDS = OpenISCE(osData);
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "ISCE");
    ASSERT_EQ(poDS->GetRasterCount(), 2);
    EXPECT_EQ(poDS->GetRasterXSize(), 3);
    EXPECT_EQ(poDS->GetRasterYSize(), 2);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Int16);
    EXPECT_EQ(ReadBand(poDS.get(), 1),
              (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ReadBand(poDS.get(), 2),
              (std::vector<double>{-1, -2, -3, -4, -5, -6}));
    EXPECT_EQ(RawBand(poDS.get(), 2)->GetImgOffset(), 12u);

    bool bOK = false;
    EXPECT_EQ(GeoTransform(poDS.get(), &bOK),
              (std::vector<double>{10.5, 0.25, 0, 45, 0, -0.125}));
    EXPECT_TRUE(bOK);
    ASSERT_NE(poDS->GetSpatialRef(), nullptr);
    EXPECT_TRUE(poDS->GetSpatialRef()->IsGeographic());

    EXPECT_STREQ(poDS->GetMetadataItem("my_key", "ISCE"), "my value");
    EXPECT_STREQ(poDS->GetMetadataItem("ACCESS_MODE", "ISCE"), "read");
    EXPECT_EQ(poDS->GetMetadataItem("WIDTH", "ISCE"), nullptr);
    EXPECT_EQ(poDS->GetMetadataItem("Coordinate1delta", "ISCE"), nullptr);

    char **papszFiles = poDS->GetFileList();
    EXPECT_GE(QSLFindString(papszFiles, (osData + ".xml").c_str()), 0);
    QSLDestroy(papszFiles);
}

TEST(RawISCE, SchemesAndByteOrders)
{
    MemDir oDir("isce_layouts");
    struct Case
    {
        const char *pszScheme;
        int nPixel, nLine;
        uint64_t nBand2;
    };
    // 3 x 2 pixels, 2 bands of Int16.
    for (const Case &c : {Case{"BIL", 2, 12, 6}, Case{"bip", 4, 12, 2},
                          Case{"Bsq", 2, 6, 12}})
    {
        SCOPED_TRACE(c.pszScheme);
        const std::string osData = oDir.Path(std::string("l_") + c.pszScheme);
        ISCEHeader oHdr;
        oHdr.nBands = 2;
        oHdr.osScheme = c.pszScheme;
        WriteFile(osData + ".xml", oHdr.Text());
        WriteFile(osData, std::string(24, '\0'));
        DatasetPtr poDS = OpenISCE(osData);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(RawBand(poDS.get(), 1)->GetPixelOffset(), c.nPixel);
        EXPECT_EQ(RawBand(poDS.get(), 1)->GetLineOffset(), c.nLine);
        EXPECT_EQ(RawBand(poDS.get(), 2)->GetImgOffset(), c.nBand2);
    }

    // "b" in any case is big-endian; anything else little-endian.
    struct OrderCase
    {
        const char *pszOrder;
        bool bBig;
    };
    for (const OrderCase &c :
         {OrderCase{"b", true}, OrderCase{"B", true}, OrderCase{"l", false},
          OrderCase{"", false}, OrderCase{nullptr, false}})
    {
        SCOPED_TRACE(c.pszOrder ? c.pszOrder : "(none)");
        const std::string osData = oDir.Path("order");
        ISCEHeader oHdr;
        oHdr.nWidth = 2;
        oHdr.nLength = 1;
        oHdr.pszByteOrder = c.pszOrder;
        WriteFile(osData + ".xml", oHdr.Text());
        WriteFile(osData, Int16Bytes({258, -300}, c.bBig));
        DatasetPtr poDS = OpenISCE(osData);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(ReadBand(poDS.get(), 1), (std::vector<double>{258, -300}));
    }
}

TEST(RawISCE, OlderBIPFilesGetTheirLineStep)
{
    MemDir oDir("isce_oldbip");
    const std::string osData = oDir.Path("old.int");
    ISCEHeader oHdr;
    oHdr.nWidth = 10;
    oHdr.nLength = 4;
    oHdr.nBands = 2;
    oHdr.osScheme = "BIP";
    WriteFile(osData + ".xml", oHdr.Text());
    WriteFile(osData, std::string(280, '\0'));
    std::vector<std::string> aosMessages;
    DatasetPtr poDS = OpenISCE(osData, false, &aosMessages);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(RawBand(poDS.get(), 1)->GetLineOffset(), 80);
    ASSERT_EQ(aosMessages.size(), 1u);
    EXPECT_NE(aosMessages[0].find("incorrectly generated by an older"),
              std::string::npos);

    // The right size gives the right step and no warning.
    WriteFile(osData, std::string(160, '\0'));
    aosMessages.clear();
    poDS = OpenISCE(osData, false, &aosMessages);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(RawBand(poDS.get(), 1)->GetLineOffset(), 40);
    EXPECT_TRUE(aosMessages.empty());
}

TEST(RawISCE, RefusedHeaders)
{
    MemDir oDir("isce_bad");
    const std::string osData = oDir.Path("bad");
    WriteFile(osData, std::string(64, '\0'));

    // Types without a pixel type open nothing, silently.
    for (const char *pszType : {"CBYTE", "CCHAR", "CLONG", "QUAD"})
    {
        SCOPED_TRACE(pszType);
        ISCEHeader oHdr;
        oHdr.osType = pszType;
        WriteFile(osData + ".xml", oHdr.Text());
        std::vector<std::string> aosMessages;
        EXPECT_EQ(OpenISCE(osData, false, &aosMessages), nullptr);
        EXPECT_TRUE(aosMessages.empty());
    }

    ISCEHeader oHdr;
    oHdr.osScheme = "XYZ";
    WriteFile(osData + ".xml", oHdr.Text());
    EXPECT_EQ(OpenISCE(osData), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Unknown scheme \"XYZ\" within ISCE raster.");

    oHdr = ISCEHeader();
    oHdr.nWidth = 0x7fffffff / 2 + 1;
    WriteFile(osData + ".xml", oHdr.Text());
    EXPECT_EQ(OpenISCE(osData), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Int overflow occurred.");

    // A file much shorter than its header says fails the size check.
    oHdr = ISCEHeader();
    oHdr.nWidth = 30000;
    oHdr.nLength = 30000;
    WriteFile(osData + ".xml", oHdr.Text());
    EXPECT_EQ(OpenISCE(osData), nullptr);

    // Missing property, wrong root, broken XML, no XML at all.
    WriteFile(osData + ".xml", "<imageFile>" + Property("WIDTH", "3") +
                                   "</imageFile>");
    EXPECT_EQ(OpenISCE(osData), nullptr);
    oHdr = ISCEHeader();
    std::string osText = oHdr.Text();
    osText.replace(osText.find("<imageFile>"), 11, "<image>");
    osText.replace(osText.find("</imageFile>"), 12, "</image>");
    WriteFile(osData + ".xml", osText);
    EXPECT_EQ(OpenISCE(osData), nullptr);
    WriteFile(osData + ".xml", "<imageFile><property name=");
    EXPECT_EQ(OpenISCE(osData), nullptr);
    VUQUnlink((osData + ".xml").c_str());
    EXPECT_EQ(OpenISCE(osData), nullptr);
}

TEST(RawISCE, CreateWriteAndReadBack)
{
    RegisterISCE();
    MemDir oDir("isce_create");
    VOXADriver *poDriver = Driver("ISCE");
    const std::string osData = oDir.Path("new.unw");
    const double adfGT[6] = {-117.123456789012345, 0.000277777777777778, 0,
                             33.98765432109876, 0, -0.000277777777777778};
    {
        const char *const apszOptions[] = {"SCHEME=bil", nullptr};
        DatasetPtr poDS(poDriver->Create(osData.c_str(), 4, 3, 2, VDT_Float32,
                                         apszOptions));
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        std::vector<float> af(12);
        for (int i = 0; i < 12; i++)
            af[i] = 0.5f * i;
        for (int b = 1; b <= 2; b++)
            ASSERT_EQ(poDS->GetRasterBand(b)->RasterIO(
                          VF_Write, 0, 0, 4, 3, af.data(), 4, 3, VDT_Float32,
                          0, 0, nullptr),
                      QE_None);
        double adf[6];
        memcpy(adf, adfGT, sizeof(adf));
        EXPECT_EQ(poDS->SetGeoTransform(adf), QE_None);
        poDS->SetMetadataItem("wavelength", "0.0562356424", "ISCE");
        poDS->SetMetadataItem("WIDTH", "99", "ISCE");
    }
    EXPECT_EQ(FileSize(osData), 2u * 4 * 3 * 4);

    QOXXMLTreeCloser oXML(QOXParseXMLFile((osData + ".xml").c_str()));
    QOXXMLNode *psRoot = oXML.getDocumentElement();
    ASSERT_NE(psRoot, nullptr);
    EXPECT_STREQ(psRoot->pszValue, "imageFile");
    auto oProps = Properties(psRoot);
    EXPECT_EQ(oProps["WIDTH"], "4");
    EXPECT_EQ(oProps["LENGTH"], "3");
    EXPECT_EQ(oProps["NUMBER_BANDS"], "2");
    EXPECT_EQ(oProps["DATA_TYPE"], "FLOAT");
    EXPECT_EQ(oProps["SCHEME"], "BIL");
    EXPECT_EQ(oProps["BYTE_ORDER"], "l");
    EXPECT_EQ(oProps["ACCESS_MODE"], "read");
    EXPECT_EQ(oProps["FILE_NAME"], "new.unw");
    EXPECT_EQ(oProps["wavelength"], "0.0562356424");
    auto oC1 = Properties(Component(psRoot, "Coordinate1"));
    auto oC2 = Properties(Component(psRoot, "Coordinate2"));
    EXPECT_EQ(oC1["size"], "4");
    EXPECT_EQ(oC2["size"], "3");
    EXPECT_EQ(oC1["family"], "ImageCoordinate");
    EXPECT_EQ(QOXAtof(oC1["startingValue"].c_str()), adfGT[0]);
    EXPECT_EQ(QOXAtof(oC1["delta"].c_str()), adfGT[1]);
    EXPECT_EQ(QOXAtof(oC2["startingValue"].c_str()), adfGT[3]);
    EXPECT_EQ(QOXAtof(oC2["delta"].c_str()), adfGT[5]);
    EXPECT_STREQ(QOXGetXMLValue(Component(psRoot, "Coordinate1"), "doc", ""),
                 "First coordinate of a 2D image (width).");

    // Opening for update and closing rewrites the same georeferencing.
    DatasetPtr poDS = OpenISCE(osData, true);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(GeoTransform(poDS.get()),
              std::vector<double>(adfGT, adfGT + 6));
    std::vector<double> adfExpected(12);
    for (int i = 0; i < 12; i++)
        adfExpected[i] = 0.5 * i;
    EXPECT_EQ(ReadBand(poDS.get(), 2), adfExpected);
    EXPECT_EQ(RawBand(poDS.get(), 1)->GetLineOffset(), 32);
    poDS.reset();
    poDS = OpenISCE(osData);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(GeoTransform(poDS.get()),
              std::vector<double>(adfGT, adfGT + 6));
}

TEST(RawISCE, CreateRefusalsAndRotation)
{
    RegisterISCE();
    MemDir oDir("isce_create2");
    VOXADriver *poDriver = Driver("ISCE");

    {
        const char *const apszOptions[] = {"SCHEME=XYZ", nullptr};
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        DatasetPtr poDS(poDriver->Create(oDir.Path("x").c_str(), 2, 2, 1,
                                         VDT_Byte, apszOptions));
        EXPECT_EQ(poDS, nullptr);
        EXPECT_STREQ(QOXGetLastErrorMsg(),
                     "Unknown scheme \"XYZ\" within ISCE raster.");
    }
    {
        // Unsigned types have no name in the format: nothing opens them.
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        DatasetPtr poDS(poDriver->Create(oDir.Path("u").c_str(), 2, 2, 1,
                                         VDT_UInt16, nullptr));
        EXPECT_EQ(poDS, nullptr);
    }
    {
        // A big-endian file opened for update keeps its byte order.
        const std::string osData = oDir.Path("be");
        ISCEHeader oHdr;
        oHdr.nWidth = 2;
        oHdr.nLength = 1;
        oHdr.pszByteOrder = "B";
        WriteFile(osData + ".xml", oHdr.Text());
        WriteFile(osData, Int16Bytes({258, -300}, true));
        DatasetPtr poDS = OpenISCE(osData, true);
        ASSERT_NE(poDS, nullptr);
        poDS.reset();
        poDS = OpenISCE(osData);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(ReadBand(poDS.get(), 1), (std::vector<double>{258, -300}));
    }

    const std::string osData = oDir.Path("rot");
    std::vector<std::string> aosMessages;
    {
        DatasetPtr poDS(
            poDriver->Create(osData.c_str(), 2, 2, 1, VDT_Byte, nullptr));
        ASSERT_NE(poDS, nullptr);
        double adf[6] = {1, 1, 0.5, 2, 0, -1};
        poDS->SetGeoTransform(adf);
        QOXErrorHandlerScope oCollect(CollectMessages, &aosMessages);
        poDS.reset();
    }
    EXPECT_NE(std::find(aosMessages.begin(), aosMessages.end(),
                        "ISCE format do not support geotransform with "
                        "rotation, discarding info."),
              aosMessages.end());
    QOXXMLTreeCloser oXML(QOXParseXMLFile((osData + ".xml").c_str()));
    ASSERT_NE(oXML.getDocumentElement(), nullptr);
    auto oC1 = Properties(Component(oXML.getDocumentElement(), "Coordinate1"));
    EXPECT_EQ(oC1.count("startingValue"), 0u);
    EXPECT_EQ(oC1["size"], "2");
    EXPECT_EQ(Properties(oXML.getDocumentElement())["SCHEME"], "BIP");
}
