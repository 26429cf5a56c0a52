// The read-only fixed-header drivers "DIPEx" and "GSC": files laid out by
// test writers from the published layouts read with their pixels and
// georeferencing; damaged headers are refused with the drivers' messages.
#include "raw_test_util.h"

#include "zek_spatialref.h"

#include <cstring>

using namespace rawtest;

namespace
{

template <class T> void PutLE(std::string &os, size_t nOffset, T tValue)
{
    if (os.size() < nOffset + sizeof(T))
        os.resize(nOffset + sizeof(T), '\0');
    memcpy(&os[nOffset], &tValue, sizeof(T));  // the test host is LSB
}

struct DIPExHeader
{
    int32_t nRecord = 0;
    int32_t nFirstLine = 1, nLastLine = 1;
    int32_t nFirstPixel = 1, nLastPixel = 1;
    int32_t nBands = 1;
    uint8_t nBytes = 1, nKind = 0;
    int32_t nEPSG = 0;
    double dfY = 0, dfX = 0, dfPixH = 0, dfPixW = 0;
};

std::string DIPExBytes(const DIPExHeader &s)
{
    std::string os(1024, '\0');
    PutLE<int32_t>(os, 0, 1024);
    PutLE<int32_t>(os, 4, s.nRecord);
    PutLE<int32_t>(os, 8, s.nFirstLine);
    PutLE<int32_t>(os, 12, s.nLastLine);
    PutLE<int32_t>(os, 16, s.nFirstPixel);
    PutLE<int32_t>(os, 20, s.nLastPixel);
    PutLE<int32_t>(os, 24, s.nBands);
    PutLE<int32_t>(os, 28, 4322);
    os[72] = static_cast<char>(s.nBytes);
    os[73] = static_cast<char>((s.nKind << 2) | 0x83);  // other bits ignored
    PutLE<int32_t>(os, 80, s.nEPSG);
    PutLE<double>(os, 96, s.dfY);
    PutLE<double>(os, 104, s.dfX);
    PutLE<double>(os, 112, s.dfPixH);
    PutLE<double>(os, 120, s.dfPixW);
    return os;
}

/* Band-interleaved lines, padded to the record length; value of band b at
 * (x, y): 1000 * b + 10 * y + x (+ 0.5 for floating point). */
std::string DIPExFile(const DIPExHeader &s)
{
    std::string os = DIPExBytes(s);
    const int64_t nX64 = static_cast<int64_t>(s.nLastPixel) - s.nFirstPixel + 1;
    const int64_t nY64 = static_cast<int64_t>(s.nLastLine) - s.nFirstLine + 1;
    /* Damaged sizes get the header alone. */
    if (nX64 < 1 || nY64 < 1 || nX64 > 1000 || nY64 > 1000 ||
        s.nRecord > 100000 || s.nBands < 1 || s.nBands > 16)
        return os;
    const int nX = static_cast<int>(nX64);
    const int nY = static_cast<int>(nY64);
    for (int y = 0; y < nY; y++)
        for (int b = 0; b < s.nBands; b++)
        {
            std::string osLine(s.nRecord, '\0');
            for (int x = 0; x < nX; x++)
            {
                const double v = 1000 * b + 10 * y + x;
                if (s.nBytes == 1)
                    osLine[x] = static_cast<char>(10 * y + x + 50 * b);
                else if (s.nBytes == 4)
                    PutLE<float>(osLine, x * 4, static_cast<float>(v + 0.5));
                else
                    PutLE<double>(osLine, x * 8, v + 0.5);
            }
            os += osLine;
        }
    return os;
}

DatasetPtr OpenDriver(const char *pszDriver, const std::string &osName,
                      bool bUpdate = false,
                      std::vector<std::string> *paosMessages = nullptr)
{
    VOXARegister_DIPEx();
    VOXARegister_GSC();
    return OpenWith(pszDriver, osName, bUpdate, paosMessages);
}

}  // namespace

TEST(RawDIPEx, ReadsSampleKindsAndGeoreferencing)
{
    MemDir oDir("dipex_read");
    struct Case
    {
        uint8_t nBytes, nKind;
        VOXADataType eType;
    };
    const Case asCases[] = {{1, 0, VDT_Byte},
                            {1, 1, VDT_Byte},
                            {4, 16, VDT_Float32},
                            {8, 17, VDT_Float64}};
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(static_cast<int>(sCase.nKind));
        DIPExHeader s;
        s.nFirstLine = 11;
        s.nLastLine = 13;
        s.nFirstPixel = 5;
        s.nLastPixel = 8;
        s.nBands = 2;
        s.nBytes = sCase.nBytes;
        s.nKind = sCase.nKind;
        s.nRecord = 4 * sCase.nBytes + 3;  // padded records
        s.nEPSG = 32631;
        s.dfY = 5000.0;
        s.dfX = 400.0;
        s.dfPixH = 20.0;  // its sign is ignored
        s.dfPixW = 10.0;
        WriteFile(oDir.Path("a.dat"), DIPExFile(s));
        DatasetPtr poDS = OpenDriver("DIPEx", oDir.Path("a.dat"));
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_EQ(poDS->GetRasterXSize(), 4);
        EXPECT_EQ(poDS->GetRasterYSize(), 3);
        ASSERT_EQ(poDS->GetRasterCount(), 2);
        for (int b = 0; b < 2; b++)
        {
            EXPECT_EQ(poDS->GetRasterBand(b + 1)->GetRasterDataType(),
                      sCase.eType);
            const auto adf = ReadBand(poDS.get(), b + 1);
            for (int i = 0; i < 12; i++)
            {
                const int x = i % 4, y = i / 4;
                const double dfExpected = sCase.nBytes == 1
                                              ? 10 * y + x + 50 * b
                                              : 1000 * b + 10 * y + x + 0.5;
                ASSERT_EQ(adf[i], dfExpected) << b << " " << i;
            }
        }
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{395, 10, 0, 5010, 0, -20}));
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "32631");
    }
}

TEST(RawDIPEx, IdentityTransformAndNoSRS)
{
    MemDir oDir("dipex_ident");
    DIPExHeader s;
    s.nRecord = 1;
    s.dfX = 0.0;  // the X offset decides, whatever the pixel sizes
    s.dfY = 77.0;
    s.dfPixW = 2.0;
    s.dfPixH = -3.0;
    s.nEPSG = 40000;
    WriteFile(oDir.Path("a.dat"), DIPExFile(s));
    DatasetPtr poDS = OpenDriver("DIPEx", oDir.Path("a.dat"));
    ASSERT_NE(poDS, nullptr);
    bool bOK = false;
    EXPECT_EQ(GeoTransform(poDS.get(), &bOK),
              (std::vector<double>{0, 1, 0, 0, 0, 1}));
    EXPECT_TRUE(bOK);
    EXPECT_EQ(poDS->GetSpatialRef(), nullptr);
}

TEST(RawDIPEx, DamagedHeaders)
{
    MemDir oDir("dipex_bad");
    struct Case
    {
        const char *pszLabel;
        std::string osData;
        const char *pszMessage;  // null: refused silently
    };
    DIPExHeader sGood;
    sGood.nRecord = 1;
    auto With = [&](const std::function<void(DIPExHeader &)> &fn)
    {
        DIPExHeader s = sGood;
        fn(s);
        return DIPExFile(s);
    };
    std::string osBadId = DIPExFile(sGood);
    PutLE<int32_t>(osBadId, 28, 4321);
    const Case asCases[] = {
        {"kind 2", With([](DIPExHeader &s) { s.nKind = 2; }),
         "Unrecognized image data type 2, with BytesPerSample=1."},
        {"float of 2 bytes",
         With([](DIPExHeader &s) { s.nKind = 16, s.nBytes = 2; }),
         "Unrecognized image data type 16, with BytesPerSample=2."},
        {"zero record", With([](DIPExHeader &s) { s.nRecord = 0; }),
         "Invalid values: nLineOffset = 0, nBands = 1."},
        {"huge record",
         [&]
         {
             DIPExHeader s = sGood;
             s.nRecord = 0x40000000;
             s.nBands = 2;
             return DIPExBytes(s);
         }(),
         "Invalid values: nLineOffset = 1073741824, nBands = 2."},
        {"last line before first",
         With([](DIPExHeader &s) { s.nFirstLine = 5, s.nLastLine = 4; }),
         nullptr},
        {"extreme pixel range",
         With([](DIPExHeader &s)
              { s.nFirstPixel = -2147483647 - 1, s.nLastPixel = 2147483647; }),
         nullptr},
        {"no bands", With([](DIPExHeader &s) { s.nBands = 0; }),
         "Invalid band count : 0"},
        {"identifier", osBadId, nullptr},
        {"header cut to 600 bytes", DIPExFile(sGood).substr(0, 600),
         "Attempt to read 1024 byte header filed on file "
         "/vuqmem/dipex_bad/b.dat\n"},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        WriteFile(oDir.Path("b.dat"), sCase.osData);
        std::vector<std::string> aosMessages;
        DatasetPtr poDS =
            OpenDriver("DIPEx", oDir.Path("b.dat"), false, &aosMessages);
        EXPECT_EQ(poDS, nullptr);
        if (sCase.pszMessage)
        {
            ASSERT_FALSE(aosMessages.empty());
            EXPECT_EQ(aosMessages.back(), sCase.pszMessage);
        }
        else
        {
            EXPECT_TRUE(aosMessages.empty()) << aosMessages[0];
        }
    }
}

namespace
{

/* A GSC grid (at least 10 columns, so that the georeferencing fits its
 * record): size record, georeferencing record, one record per line,
 * each framed by its length before and after. */
std::string GSCFile(int nX, int nY, const float afGeo[8],
                    int32_t nLengthField = -1)
{
    const int nR = nX * 4;
    std::string os;
    /* First record: R bytes whose start holds width, height and the kind. */
    std::string osRec(nR, '\0');
    PutLE<int32_t>(osRec, 0, nX);
    PutLE<int32_t>(osRec, 4, nY);
    PutLE<int32_t>(osRec, 8, 2);
    osRec.resize(nR);
    std::string osFirst;
    PutLE<int32_t>(osFirst, 0, nLengthField >= 0 ? nLengthField : nR);
    osFirst += osRec;
    PutLE<int32_t>(osFirst, osFirst.size(), nR);
    os += osFirst;
    /* Second record: the eight floats start 8 bytes into it. */
    std::string osSecond(nR, '\0');
    PutLE<int32_t>(os, os.size(), nR);
    std::string osGeo(8, '\0');
    for (int i = 0; i < 8; i++)
        PutLE<float>(osGeo, osGeo.size(), afGeo[i]);
    osSecond.replace(0, std::min<size_t>(osGeo.size(), nR),
                     osGeo.substr(0, std::min<size_t>(osGeo.size(), nR)));
    os += osSecond;
    PutLE<int32_t>(os, os.size(), nR);
    for (int y = 0; y < nY; y++)
    {
        PutLE<int32_t>(os, os.size(), nR);
        for (int x = 0; x < nX; x++)
            PutLE<float>(os, os.size(),
                         (x == 1 && y == 0) ? -1.0000000150474662e+30f
                                            : static_cast<float>(y * 10 + x));
        PutLE<int32_t>(os, os.size(), nR);
    }
    return os;
}

}  // namespace

TEST(RawGSC, ReadsGridAndGeoreferencing)
{
    MemDir oDir("gsc_read");
    const float afGeo[8] = {2.5f, 4.0f, 100.0f, 0, 0, 900.0f, 0, 0};
    WriteFile(oDir.Path("a.gsc"), GSCFile(10, 3, afGeo));
    DatasetPtr poDS = OpenDriver("GSC", oDir.Path("a.gsc"));
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
    EXPECT_EQ(poDS->GetRasterXSize(), 10);
    EXPECT_EQ(poDS->GetRasterYSize(), 3);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    EXPECT_EQ(poBand->GetRasterDataType(), VDT_Float32);
    int bHasNoData = FALSE;
    EXPECT_EQ(poBand->GetNoDataValue(&bHasNoData), -1.0000000150474662e+30);
    EXPECT_TRUE(bHasNoData);
    const auto adf = ReadBand(poDS.get(), 1);
    for (int i = 0; i < 30; i++)
    {
        const int x = i % 10, y = i / 10;
        if (x == 1 && y == 0)
            EXPECT_EQ(adf[i], -1.0000000150474662e+30);
        else
            EXPECT_EQ(adf[i], y * 10 + x);
    }
    EXPECT_EQ(GeoTransform(poDS.get()),
              (std::vector<double>{100, 2.5, 0, 900, 0, -4}));
}

TEST(RawGSC, RefusedFiles)
{
    MemDir oDir("gsc_bad");
    const float afGeo[8] = {1, 1, 0, 0, 0, 0, 0, 0};
    struct Case
    {
        const char *pszLabel;
        std::string osData;
        bool bUpdate;
        const char *pszMessage;
    };
    std::string osKind = GSCFile(10, 2, afGeo);
    osKind[12] = 3;
    const Case asCases[] = {
        {"length field not width x 4", GSCFile(10, 2, afGeo, 20), false,
         nullptr},
        {"kind 3", osKind, false, nullptr},
        {"width above 100000",
         GSCFile(10, 2, afGeo).replace(4, 4, std::string("\xa1\x86\x01\x00", 4)),
         false, nullptr},
        {"update", GSCFile(10, 2, afGeo), true,
         "The GSC driver does not support update access to existing "
         "datasets."},
        {"cut inside the second record", GSCFile(10, 2, afGeo).substr(0, 50),
         false, "Failure reading second record of GSC file with 48 record "
                "length."},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszLabel);
        WriteFile(oDir.Path("b.gsc"), sCase.osData);
        std::vector<std::string> aosMessages;
        DatasetPtr poDS =
            OpenDriver("GSC", oDir.Path("b.gsc"), sCase.bUpdate, &aosMessages);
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
