// The "LAN" driver (Erdas .LAN/.GIS): files of both byte orders, both
// header variants and 4, 8 and 16 bits laid out by a test writer from the
// published layout, their ".trl" colours and ".sta" statistics; files
// created here checked by the same test reader; header updates.
#include "raw_test_util.h"

#include "voxa_colortable.h"
#include "zek_spatialref.h"

#include <cstring>

using namespace rawtest;

namespace
{

template <class T> void Put(std::string &os, size_t nOffset, T tValue,
                            bool bBigEndian)
{
    unsigned char abyTmp[sizeof(T)];
    memcpy(abyTmp, &tValue, sizeof(T));
    if (bBigEndian)
        std::reverse(abyTmp, abyTmp + sizeof(T));
    if (os.size() < nOffset + sizeof(T))
        os.resize(nOffset + sizeof(T), '\0');
    memcpy(&os[nOffset], abyTmp, sizeof(T));
}

template <class T> T Get(const std::string &os, size_t nOffset,
                         bool bBigEndian)
{
    unsigned char abyTmp[sizeof(T)];
    memcpy(abyTmp, os.data() + nOffset, sizeof(T));
    if (bBigEndian)
        std::reverse(abyTmp, abyTmp + sizeof(T));
    T tValue;
    memcpy(&tValue, abyTmp, sizeof(T));
    return tValue;
}

struct LANHeader
{
    const char *pszMagic = "HEAD74";
    bool bBigEndian = false;
    int16_t nPixelType = 0;  // 0: 8-bit, 1: 4-bit, 2: 16-bit
    int16_t nBands = 1;
    int32_t nX = 4, nY = 3;
    int16_t nMapType = 0;
    float fULX = 100.5f, fULY = 200.5f, fPixW = 1.0f, fPixH = 1.0f;
};

std::string LANHeaderBytes(const LANHeader &s)
{
    std::string os(128, '\0');
    memcpy(&os[0], s.pszMagic, 6);
    Put<int16_t>(os, 6, s.nPixelType, s.bBigEndian);
    Put<int16_t>(os, 8, s.nBands, s.bBigEndian);
    if (EQUALN(s.pszMagic, "HEADER", 6))
    {
        Put<float>(os, 16, static_cast<float>(s.nX), s.bBigEndian);
        Put<float>(os, 20, static_cast<float>(s.nY), s.bBigEndian);
    }
    else
    {
        Put<int32_t>(os, 16, s.nX, s.bBigEndian);
        Put<int32_t>(os, 20, s.nY, s.bBigEndian);
    }
    Put<int16_t>(os, 88, s.nMapType, s.bBigEndian);
    Put<float>(os, 112, s.fULX, s.bBigEndian);
    Put<float>(os, 116, s.fULY, s.bBigEndian);
    Put<float>(os, 120, s.fPixW, s.bBigEndian);
    Put<float>(os, 124, s.fPixH, s.bBigEndian);
    return os;
}

/* The value of band b (0-based) at (x, y) in the test files. */
int Value(const LANHeader &s, int b, int x, int y)
{
    if (s.nPixelType == 1)
        return (x + 3 * y + 5 * b) % 16;
    if (s.nPixelType == 0)
        return (x + 10 * y + 50 * b) % 256;
    return -1000 + 300 * b + 10 * y + x;
}

std::string LANFile(const LANHeader &s)
{
    std::string os = LANHeaderBytes(s);
    if (s.nPixelType == 1)
    {
        /* Even widths only: two pixels a byte, high nibble first. */
        for (int y = 0; y < s.nY; y++)
            for (int b = 0; b < s.nBands; b++)
                for (int x = 0; x < s.nX; x += 2)
                    os += static_cast<char>((Value(s, b, x, y) << 4) |
                                            Value(s, b, x + 1, y));
        return os;
    }
    for (int y = 0; y < s.nY; y++)
        for (int b = 0; b < s.nBands; b++)
            for (int x = 0; x < s.nX; x++)
            {
                if (s.nPixelType == 0)
                    os += static_cast<char>(Value(s, b, x, y));
                else
                    Put<int16_t>(os, os.size(),
                                 static_cast<int16_t>(Value(s, b, x, y)),
                                 s.bBigEndian);
            }
    return os;
}

DatasetPtr OpenLAN(const std::string &osName, bool bUpdate = false,
                   std::vector<std::string> *paosMessages = nullptr)
{
    VOXARegister_LAN();
    return OpenWith("LAN", osName, bUpdate, paosMessages);
}

void ExpectPixels(VOXADataset *poDS, const LANHeader &s)
{
    ASSERT_EQ(poDS->GetRasterCount(), s.nBands);
    ASSERT_EQ(poDS->GetRasterXSize(), s.nX);
    ASSERT_EQ(poDS->GetRasterYSize(), s.nY);
    for (int b = 0; b < s.nBands; b++)
    {
        EXPECT_EQ(poDS->GetRasterBand(b + 1)->GetRasterDataType(),
                  s.nPixelType == 2 ? VDT_Int16 : VDT_Byte);
        const auto adf = ReadBand(poDS, b + 1);
        for (int i = 0; i < s.nX * s.nY; i++)
            ASSERT_EQ(adf[i], Value(s, b, i % s.nX, i / s.nX))
                << "band " << b + 1 << " pixel " << i;
    }
}

}  // namespace

TEST(RawLAN, ReadsEveryVariant)
{
    MemDir oDir("lan_read");
    struct Case
    {
        const char *pszLabel;
        const char *pszMagic;
        bool bBigEndian;
        int16_t nPixelType;
        int16_t nBands;
    };
    const Case asCases[] = {
        {"8-bit little-endian", "HEAD74", false, 0, 3},
        {"16-bit big-endian", "HEAD74", true, 2, 2},
        {"16-bit little-endian", "HEAD74", false, 2, 1},
        {"HEADER float sizes", "HEADER", false, 0, 2},
        {"lower-case magic", "head74", false, 0, 1},
        {"4-bit", "HEAD74", false, 1, 2},
        {"4-bit big-endian", "HEAD74", true, 1, 3},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        LANHeader s;
        s.pszMagic = sCase.pszMagic;
        s.bBigEndian = sCase.bBigEndian;
        s.nPixelType = sCase.nPixelType;
        s.nBands = sCase.nBands;
        s.nX = 6;
        s.nY = 5;
        const std::string osName = oDir.Path("a.lan");
        WriteFile(osName, LANFile(s));
        DatasetPtr poDS = OpenLAN(osName);
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        ExpectPixels(poDS.get(), s);
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{100, 1, 0, 201, 0, -1}));
    }
}

TEST(RawLAN, MapTypesGiveTheirReferences)
{
    MemDir oDir("lan_srs");
    struct Case
    {
        int16_t nMapType;
        const char *pszName;
    };
    const Case asCases[] = {{0, "WGS 84"},
                            {1, "UTM - Zone Unknown"},
                            {2, "State Plane - Zone Unknown"},
                            {9, "Unknown"}};
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.nMapType);
        LANHeader s;
        s.nMapType = sCase.nMapType;
        WriteFile(oDir.Path("a.gis"), LANFile(s));
        DatasetPtr poDS = OpenLAN(oDir.Path("a.gis"));
        ASSERT_NE(poDS, nullptr);
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_STREQ(poSRS->GetName(), sCase.pszName);
        EXPECT_EQ(poSRS->IsGeographic(), sCase.nMapType == 0);
        if (sCase.nMapType == 2)
        {
            EXPECT_DOUBLE_EQ(poSRS->GetLinearUnits(), 0.3048006096012192);
        }
    }
}

TEST(RawLAN, WorldFileWhenPixelSizeIsZero)
{
    MemDir oDir("lan_wld");
    LANHeader s;
    s.fPixW = 0.0f;
    WriteFile(oDir.Path("a.lan"), LANFile(s));
    {
        DatasetPtr poDS = OpenLAN(oDir.Path("a.lan"));
        ASSERT_NE(poDS, nullptr);
        bool bOK = true;
        GeoTransform(poDS.get(), &bOK);
        EXPECT_FALSE(bOK);  // nothing in the auxiliary metadata either
    }
    WriteFile(oDir.Path("a.wld"), "2\n0\n0\n-2\n51\n61\n");
    {
        DatasetPtr poDS = OpenLAN(oDir.Path("a.lan"));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{50, 2, 0, 62, 0, -2}));
    }
    /* The default world-file extension comes first. */
    WriteFile(oDir.Path("a.lnw"), "4\n0\n0\n-4\n12\n22\n");
    DatasetPtr poDS = OpenLAN(oDir.Path("a.lan"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{10, 4, 0, 24, 0, -4}));
}

TEST(RawLAN, TrailerColourTable)
{
    MemDir oDir("lan_trl");
    std::string osTRL(896, '\0');
    for (int k = 0; k < 256; k++)
    {
        osTRL[128 + k] = static_cast<char>(k);        // green
        osTRL[384 + k] = static_cast<char>(255 - k);  // red
        osTRL[640 + k] = static_cast<char>(k / 2);    // blue
    }
    for (int16_t nPixelType : {int16_t(0), int16_t(1)})
    {
        SCOPED_TRACE(nPixelType);
        LANHeader s;
        s.nPixelType = nPixelType;
        WriteFile(oDir.Path("a.lan"), LANFile(s));
        /* Found in upper case too. */
        WriteFile(oDir.Path("A.TRL"), osTRL);
        DatasetPtr poDS = OpenLAN(oDir.Path("a.lan"));
        ASSERT_NE(poDS, nullptr);
        VOXARasterBand *poBand = poDS->GetRasterBand(1);
        EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
        VOXAColorTable *poCT = poBand->GetColorTable();
        ASSERT_NE(poCT, nullptr);
        ASSERT_EQ(poCT->GetColorEntryCount(), nPixelType == 1 ? 16 : 256);
        const VOXAColorEntry *psEntry = poCT->GetColorEntry(10);
        ASSERT_NE(psEntry, nullptr);
        EXPECT_EQ(psEntry->component1, 245);
        EXPECT_EQ(psEntry->component2, 10);
        EXPECT_EQ(psEntry->component3, 5);
        EXPECT_EQ(psEntry->component4, 255);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetColorTable(), poCT);
        VUQUnlink(oDir.Path("A.TRL").c_str());
    }
    /* A short trailer reads as padded with zeros. */
    WriteFile(oDir.Path("a.trl"), osTRL.substr(0, 200));
    LANHeader s;
    WriteFile(oDir.Path("a.lan"), LANFile(s));
    DatasetPtr poDS = OpenLAN(oDir.Path("a.lan"));
    ASSERT_NE(poDS, nullptr);
    VOXAColorTable *poCT = poDS->GetRasterBand(1)->GetColorTable();
    ASSERT_NE(poCT, nullptr);
    EXPECT_EQ(poCT->GetColorEntry(10)->component2, 10);
    EXPECT_EQ(poCT->GetColorEntry(100)->component2, 0);
    EXPECT_EQ(poCT->GetColorEntry(10)->component1, 0);
}

TEST(RawLAN, StatisticsFile)
{
    MemDir oDir("lan_sta");
    auto Record = [](int nBand, int nMax8, int nMin8, float fMean,
                     float fStd, int16_t nMin16, int16_t nMax16)
    {
        std::string os(1152, '\0');
        os[7] = static_cast<char>(nBand);
        os[8] = static_cast<char>(nMax8);
        os[9] = static_cast<char>(nMin8);
        Put<float>(os, 12, fMean, false);
        Put<float>(os, 24, fStd, false);
        Put<int16_t>(os, 28, nMin16, false);
        Put<int16_t>(os, 30, nMax16, false);
        return os;
    };
    struct Case
    {
        int16_t nPixelType;
        std::string osSTA;
        /* per band: has statistics, min, max, mean, stddev */
        std::vector<std::vector<double>> aadfExpected;
    };
    const Case asCases[] = {
        {0,
         Record(2, 200, 3, 50.5f, 2.25f, 0, 0) +
             Record(1, 250, 1, 60.5f, 3.5f, 0, 0),
         {{1, 1, 250, 60.5, 3.5}, {1, 3, 200, 50.5, 2.25}}},
        {2,
         Record(1, 0, 0, -1.5f, 4.0f, -900, 1200) +
             Record(2, 0, 0, 7.0f, 1.0f, -5, 5),
         {{1, -900, 1200, -1.5, 4}, {1, -5, 5, 7, 1}}},
        /* band 0 ends the reading after the records before it */
        {0,
         Record(1, 9, 2, 5.0f, 1.0f, 0, 0) + Record(0, 9, 2, 5.0f, 1.0f, 0, 0),
         {{1, 2, 9, 5, 1}, {0}}},
        /* a short record ends it too */
        {0, Record(2, 9, 2, 5.0f, 1.0f, 0, 0) + std::string(100, '\0'),
         {{0}, {1, 2, 9, 5, 1}}},
    };
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(iCase);
        const std::string osBase = "s" + std::to_string(iCase++);
        LANHeader s;
        s.nPixelType = sCase.nPixelType;
        s.nBands = 2;
        WriteFile(oDir.Path(osBase + ".lan"), LANFile(s));
        WriteFile(oDir.Path(osBase + ".sta"), sCase.osSTA);
        DatasetPtr poDS = OpenLAN(oDir.Path(osBase + ".lan"));
        ASSERT_NE(poDS, nullptr);
        for (int b = 0; b < 2; b++)
        {
            double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
            const QOXErr eErr = poDS->GetRasterBand(b + 1)->GetStatistics(
                FALSE, FALSE, &dfMin, &dfMax, &dfMean, &dfStd);
            const auto &adf = sCase.aadfExpected[b];
            if (adf[0] == 0)
            {
                EXPECT_NE(eErr, QE_None) << "band " << b + 1;
                continue;
            }
            ASSERT_EQ(eErr, QE_None) << "band " << b + 1;
            EXPECT_EQ((std::vector<double>{1, dfMin, dfMax, dfMean, dfStd}),
                      adf);
        }
        char **papszFiles = poDS->GetFileList();
        EXPECT_GE(QSLFindString(papszFiles,
                                oDir.Path(osBase + ".sta").c_str()),
                  0);
        QSLDestroy(papszFiles);
    }
}

TEST(RawLAN, RefusedHeaders)
{
    MemDir oDir("lan_bad");
    struct Case
    {
        const char *pszLabel;
        std::string osData;
        const char *pszMessage;
    };
    LANHeader sBadType;
    sBadType.nPixelType = 3;
    std::string osSLat = LANFile(LANHeader());
    memcpy(&osSLat[0], "HEADER", 6);
    memcpy(&osSLat[16], "S LAT   ", 8);
    LANHeader sWide;
    sWide.nX = 0x7fffffff / 2;
    sWide.nBands = 2;
    sWide.nPixelType = 2;
    LANHeader sNoBand;
    sNoBand.nBands = 0;
    const Case asCases[] = {
        {"pixel type 3", LANFile(sBadType), "Unsupported pixel type (3)."},
        {"S LAT", osSLat, nullptr},
        {"width overflow", LANHeaderBytes(sWide), "Int overflow occurred."},
        {"no bands", LANHeaderBytes(sNoBand), "Invalid band count : 0"},
        {"short header", LANFile(LANHeader()).substr(0, 127), nullptr},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        WriteFile(oDir.Path("b.lan"), sCase.osData);
        std::vector<std::string> aosMessages;
        DatasetPtr poDS = OpenLAN(oDir.Path("b.lan"), false, &aosMessages);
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

TEST(RawLAN, CreateReadBackAndHeaderUpdates)
{
    MemDir oDir("lan_create");
    VOXARegister_LAN();
    VOXADriver *poDriver = Driver("LAN");
    ASSERT_NE(poDriver, nullptr);
    for (VOXADataType eType : {VDT_Byte, VDT_Int16})
    {
        SCOPED_TRACE(VOXAGetDataTypeName(eType));
        const std::string osName = oDir.Path("c.gis");
        LANHeader s;
        s.nPixelType = eType == VDT_Byte ? 0 : 2;
        s.nBands = 2;
        s.nX = 5;
        s.nY = 4;
        {
            DatasetPtr poDS(poDriver->Create(osName.c_str(), 5, 4, 2, eType,
                                             nullptr));
            ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
            EXPECT_EQ(GeoTransform(poDS.get()),
                      (std::vector<double>{0, 1, 0, 4, 0, -1}));
            ASSERT_NE(poDS->GetSpatialRef(), nullptr);
            EXPECT_TRUE(poDS->GetSpatialRef()->IsGeographic());
            for (int b = 0; b < 2; b++)
            {
                std::vector<double> adf(20);
                for (int i = 0; i < 20; i++)
                    adf[i] = Value(s, b, i % 5, i / 5);
                ASSERT_EQ(poDS->GetRasterBand(b + 1)->RasterIO(
                              VF_Write, 0, 0, 5, 4, adf.data(), 5, 4,
                              VDT_Float64, 0, 0, nullptr),
                          QE_None);
            }
        }
        /* The test reader: pixels where the layout puts them, and the
         * header the create step describes. */
        const std::string osData = ReadFile(osName);
        s.fULX = 0.5f;
        s.fULY = 3.5f;
        EXPECT_EQ(osData, LANFile(s));
    }

    /* Georeferencing and map type written back into the header. */
    const std::string osName = oDir.Path("g.lan");
    {
        DatasetPtr poDS(
            poDriver->Create(osName.c_str(), 3, 3, 1, VDT_Byte, nullptr));
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {1000, 30, 0, 5000, 0, -30};
        ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
        ZEKSpatialReference oUTM;
        oUTM.importFromEPSG(32617);
        ASSERT_EQ(poDS->SetSpatialRef(&oUTM), QE_None);
    }
    std::string osData = ReadFile(osName);
    EXPECT_EQ(Get<float>(osData, 112, false), 1015.0f);
    EXPECT_EQ(Get<float>(osData, 116, false), 4985.0f);
    EXPECT_EQ(Get<float>(osData, 120, false), 30.0f);
    EXPECT_EQ(Get<float>(osData, 124, false), 30.0f);
    EXPECT_EQ(Get<int16_t>(osData, 88, false), 1);

    struct SRSCase
    {
        const char *pszDef;
        int16_t nCode;
    };
    const SRSCase asSRS[] = {
        {"EPSG:4326", 0},
        {"+proj=tmerc +lat_0=0 +lon_0=13 +k=1 +x_0=0 +y_0=0 +ellps=WGS84", 9},
        {"+proj=sinu +lon_0=0 +ellps=WGS84", 16},
        {"+proj=laea +lat_0=52 +lon_0=10 +ellps=WGS84", 11},
        {"+proj=robin +ellps=WGS84", 0},
    };
    for (const SRSCase &sCase : asSRS)
    {
        SCOPED_TRACE(sCase.pszDef);
        {
            DatasetPtr poDS = OpenLAN(osName, true);
            ASSERT_NE(poDS, nullptr);
            ZEKSpatialReference oSRS;
            ASSERT_EQ(oSRS.SetFromUserInput(sCase.pszDef), ZEKERR_NONE);
            poDS->SetSpatialRef(&oSRS);
        }
        EXPECT_EQ(Get<int16_t>(ReadFile(osName), 88, false), sCase.nCode);
    }

    /* A big-endian file keeps its order when updated. */
    LANHeader sBE;
    sBE.bBigEndian = true;
    WriteFile(oDir.Path("be.lan"), LANFile(sBE));
    {
        DatasetPtr poDS = OpenLAN(oDir.Path("be.lan"), true);
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {10, 2, 0, 20, 0, -2};
        ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
    }
    osData = ReadFile(oDir.Path("be.lan"));
    EXPECT_EQ(Get<float>(osData, 112, true), 11.0f);
    EXPECT_EQ(Get<float>(osData, 124, true), 2.0f);
    DatasetPtr poDS = OpenLAN(oDir.Path("be.lan"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{10, 2, 0, 20, 0, -2}));

    std::vector<std::string> aosMessages;
    {
        QOXErrorHandlerScope oCollect(CollectMessages, &aosMessages);
        EXPECT_EQ(poDriver->Create(oDir.Path("f.lan").c_str(), 3, 3, 1,
                                   VDT_UInt16, nullptr),
                  nullptr);
    }
    ASSERT_FALSE(aosMessages.empty());
    EXPECT_EQ(aosMessages[0],
              "Attempt to create .GIS file with unsupported data type "
              "'UInt16'.");
}
