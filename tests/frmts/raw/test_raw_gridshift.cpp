// The datum grid-shift and geoid grid drivers: "NTv2" (several sub-grids,
// both byte orders, velocity grids), "CTable2", "LOSLAS", "GTX" and "BYN".
// Fixtures are laid out byte by byte by the writers below from the
// published layouts; grids written by the drivers are handed to PROJ's cs2cs
// and cct, which must apply the shifts the test put into them.
#include "raw_test_util.h"

#include "qox_minixml.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace rawtest;

namespace
{

/* ---------------------------------------------------------------------- */
/*      Byte writers                                                      */
/* ---------------------------------------------------------------------- */

template <class T> void Append(std::string &osOut, T tValue, bool bBigEndian)
{
    unsigned char abyTmp[sizeof(T)];
    memcpy(abyTmp, &tValue, sizeof(T));
    if (bBigEndian)
        std::reverse(abyTmp, abyTmp + sizeof(T));
    osOut.append(reinterpret_cast<const char *>(abyTmp), sizeof(T));
}

template <class T> T ValueAt(const std::string &osData, size_t nOffset,
                             bool bBigEndian)
{
    unsigned char abyTmp[sizeof(T)];
    memcpy(abyTmp, osData.data() + nOffset, sizeof(T));
    if (bBigEndian)
        std::reverse(abyTmp, abyTmp + sizeof(T));
    T tValue;
    memcpy(&tValue, abyTmp, sizeof(T));
    return tValue;
}

/* NTv2: records of nRecord bytes, an 8-character keyword then the value. */
struct NTv2Writer
{
    bool bBigEndian = false;
    int nRecord = 16;
    std::string osOut{};

    void Keyword(const char *pszKey)
    {
        std::string osKey(pszKey);
        osKey.resize(8, ' ');
        osOut += osKey;
    }
    void Pad()
    {
        osOut.append(static_cast<size_t>(nRecord - 16), '\0');
    }
    void Text(const char *pszKey, const char *pszValue)
    {
        Keyword(pszKey);
        std::string osValue(pszValue);
        osValue.resize(8, ' ');
        osOut += osValue;
        Pad();
    }
    void Int(const char *pszKey, int32_t nValue)
    {
        Keyword(pszKey);
        Append<int32_t>(osOut, nValue, bBigEndian);
        Append<int32_t>(osOut, 0, bBigEndian);
        Pad();
    }
    void Double(const char *pszKey, double dfValue)
    {
        Keyword(pszKey);
        Append<double>(osOut, dfValue, bBigEndian);
        Pad();
    }
    void Overview(int nNumFile, int nNumOrec = 11)
    {
        Int("NUM_OREC", nNumOrec);
        Int("NUM_SREC", 11);
        Int("NUM_FILE", nNumFile);
        Text("GS_TYPE", "SECONDS");
        Text("VERSION", "NTv2.0");
        Text("SYSTEM_F", "NAD27");
        Text("SYSTEM_T", "NAD83");
        Double("MAJOR_F", 6378206.4);
        Double("MINOR_F", 6356583.8);
        Double("MAJOR_T", 6378137.0);
        Double("MINOR_T", 6356752.314);
    }
    /* Limits in arc-seconds, longitudes positive west. */
    void SubHeader(const char *pszName, const char *pszParent, double dfSLat,
                   double dfNLat, double dfELong, double dfWLong,
                   double dfLatInc, double dfLongInc, uint32_t nCount)
    {
        Text("SUB_NAME", pszName);
        Text("PARENT", pszParent);
        Text("CREATED", "20010101");
        Text("UPDATED", "20020202");
        Double("S_LAT", dfSLat);
        Double("N_LAT", dfNLat);
        Double("E_LONG", dfELong);
        Double("W_LONG", dfWLong);
        Double("LAT_INC", dfLatInc);
        Double("LONG_INC", dfLongInc);
        Int("GS_COUNT", static_cast<int32_t>(nCount));
    }
    /* Nodes south to north, east to west; node k's value v is
     * fnValue(column from the east, row from the south, v). */
    void Nodes(int nCols, int nRows,
               const std::function<float(int, int, int)> &fnValue)
    {
        const int nValues = nRecord / 4;
        for (int j = 0; j < nRows; j++)
            for (int i = 0; i < nCols; i++)
                for (int v = 0; v < nValues; v++)
                    Append<float>(osOut, fnValue(i, j, v), bBigEndian);
    }
    void End()
    {
        osOut += "END     ";
        osOut.append(static_cast<size_t>(nRecord - 8), '\0');
    }
};

/* A value that tells node, component and sub-grid apart. */
float NodeCode(int nGrid, int i, int j, int v)
{
    return static_cast<float>(nGrid * 1000 + j * 100 + i * 10 + v);
}

/* The two-grid file of several tests: grid 0 of 3 x 2 nodes at
 * 40..41 N, 70..72 W (1 degree), grid 1 of 2 x 2 nodes inside it at
 * 0.5 degree. */
std::string TwoGridNTv2(bool bBigEndian)
{
    NTv2Writer oW;
    oW.bBigEndian = bBigEndian;
    oW.Overview(2);
    oW.SubHeader("PARENT1", "NONE", 40 * 3600.0, 41 * 3600.0, 70 * 3600.0,
                 72 * 3600.0, 3600.0, 3600.0, 6);
    oW.Nodes(3, 2, [](int i, int j, int v) { return NodeCode(0, i, j, v); });
    oW.SubHeader("CHILD1", "PARENT1", 40 * 3600.0, 40.5 * 3600.0, 70 * 3600.0,
                 70.5 * 3600.0, 1800.0, 1800.0, 4);
    oW.Nodes(2, 2, [](int i, int j, int v) { return NodeCode(1, i, j, v); });
    oW.End();
    return oW.osOut;
}

/* CTable2: 160-byte header, then (longitude, latitude) float pairs. */
std::string CTable2File(const std::string &osDescription, double dfWestRad,
                        double dfSouthRad, double dfDXRad, double dfDYRad,
                        int nCols, int nRows,
                        const std::function<float(int, int, int)> &fnValue)
{
    std::string osOut = "CTABLE V2.0     ";
    std::string osDesc(osDescription);
    osDesc.resize(80, '\0');
    osOut += osDesc;
    Append<double>(osOut, dfWestRad, false);
    Append<double>(osOut, dfSouthRad, false);
    Append<double>(osOut, dfDXRad, false);
    Append<double>(osOut, dfDYRad, false);
    Append<int32_t>(osOut, nCols, false);
    Append<int32_t>(osOut, nRows, false);
    osOut.append(24, '\0');
    for (int j = 0; j < nRows; j++)
        for (int i = 0; i < nCols; i++)
            for (int v = 0; v < 2; v++)
                Append<float>(osOut, fnValue(i, j, v), false);
    return osOut;
}

/* LOS/LAS: records of (width + 1) words; the header, then rows south to
 * north, each a leading word and the row's floats. The 96 header bytes
 * need a width of 23 or more. */
std::string LosLasFile(const char *pszKind, int nCols, int nRows, float fWest,
                       float fDX, float fSouth, float fDY,
                       const std::function<float(int, int)> &fnValue)
{
    const size_t nRecord = static_cast<size_t>(nCols + 1) * 4;
    std::string osOut = "NADCON EXTRACTED REGION";
    osOut.resize(56, ' ');
    osOut += pszKind;
    osOut.resize(64, ' ');
    Append<int32_t>(osOut, nCols, false);
    Append<int32_t>(osOut, nRows, false);
    Append<int32_t>(osOut, 1, false);
    Append<float>(osOut, fWest, false);
    Append<float>(osOut, fDX, false);
    Append<float>(osOut, fSouth, false);
    Append<float>(osOut, fDY, false);
    Append<float>(osOut, 0.0f, false);
    osOut.resize(nRecord, '\0');
    for (int j = 0; j < nRows; j++)
    {
        Append<int32_t>(osOut, 12345, false);
        for (int i = 0; i < nCols; i++)
            Append<float>(osOut, fnValue(i, j), false);
    }
    return osOut;
}

/* GTX: 40-byte big-endian header, cells south to north. */
std::string GTXFile(double dfSouth, double dfWest, double dfDY, double dfDX,
                    int nRows, int nCols, bool bDouble,
                    const std::function<double(int, int)> &fnValue)
{
    std::string osOut;
    Append<double>(osOut, dfSouth, true);
    Append<double>(osOut, dfWest, true);
    Append<double>(osOut, dfDY, true);
    Append<double>(osOut, dfDX, true);
    Append<int32_t>(osOut, nRows, true);
    Append<int32_t>(osOut, nCols, true);
    for (int j = 0; j < nRows; j++)
        for (int i = 0; i < nCols; i++)
        {
            if (bDouble)
                Append<double>(osOut, fnValue(i, j), true);
            else
                Append<float>(osOut, static_cast<float>(fnValue(i, j)), true);
        }
    return osOut;
}

/* BYN header fields, in file order. */
struct BYNFields
{
    int32_t nSouth = 0;
    int32_t nNorth = 0;
    int32_t nWest = 0;
    int32_t nEast = 0;
    int16_t nDLat = 0;
    int16_t nDLon = 0;
    int16_t nGlobal = 0;
    int16_t nType = 0;
    double dfFactor = 0.0;
    int16_t nSizeOf = 2;
    int16_t nVDatum = 0;
    int16_t nDescrip = 0;
    int16_t nSubType = 0;
    int16_t nDatum = 0;
    int16_t nEllipsoid = 0;
    int16_t nByteOrder = 1;
    int16_t nScale = 0;
    double dfWo = 0.0;
    double dfGM = 0.0;
    int16_t nTideSys = 0;
    int16_t nRealiz = 0;
    float fEpoch = 0.0f;
    int16_t nPtType = 0;
};

std::string BYNHeaderBytes(const BYNFields &s)
{
    std::string osOut;
    Append<int32_t>(osOut, s.nSouth, false);
    Append<int32_t>(osOut, s.nNorth, false);
    Append<int32_t>(osOut, s.nWest, false);
    Append<int32_t>(osOut, s.nEast, false);
    Append<int16_t>(osOut, s.nDLat, false);
    Append<int16_t>(osOut, s.nDLon, false);
    Append<int16_t>(osOut, s.nGlobal, false);
    Append<int16_t>(osOut, s.nType, false);
    Append<double>(osOut, s.dfFactor, false);
    Append<int16_t>(osOut, s.nSizeOf, false);
    Append<int16_t>(osOut, s.nVDatum, false);
    Append<int32_t>(osOut, 0, false);
    Append<int16_t>(osOut, s.nDescrip, false);
    Append<int16_t>(osOut, s.nSubType, false);
    Append<int16_t>(osOut, s.nDatum, false);
    Append<int16_t>(osOut, s.nEllipsoid, false);
    Append<int16_t>(osOut, s.nByteOrder, false);
    Append<int16_t>(osOut, s.nScale, false);
    Append<double>(osOut, s.dfWo, false);
    Append<double>(osOut, s.dfGM, false);
    Append<int16_t>(osOut, s.nTideSys, false);
    Append<int16_t>(osOut, s.nRealiz, false);
    Append<float>(osOut, s.fEpoch, false);
    Append<int16_t>(osOut, s.nPtType, false);
    Append<int16_t>(osOut, 0, false);
    return osOut;
}

/* A 3 x 2 grid at 10 arc-second spacing whose cells (north to south, west
 * to east) hold 100 * row + column. */
BYNFields SmallBYN()
{
    BYNFields s;
    s.nSouth = 3600;
    s.nNorth = 3610;
    s.nWest = -7200;
    s.nEast = -7180;
    s.nDLat = 10;
    s.nDLon = 10;
    s.dfFactor = 1000.0;
    return s;
}

std::string SmallBYNFile(const BYNFields &s)
{
    std::string osOut = BYNHeaderBytes(s);
    const bool bBigEndian = s.nByteOrder == 0;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 3; i++)
        {
            if (s.nSizeOf == 2)
                Append<int16_t>(osOut, static_cast<int16_t>(100 * j + i),
                                bBigEndian);
            else
                Append<int32_t>(osOut, 100 * j + i, bBigEndian);
        }
    return osOut;
}

/* ---------------------------------------------------------------------- */
/*      Helpers                                                           */
/* ---------------------------------------------------------------------- */

void ExpectGeoTransform(VOXADataset *poDS, const std::vector<double> &adfExp,
                        double dfTol = 1e-12)
{
    const std::vector<double> adf = GeoTransform(poDS);
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(adf[i], adfExp[i], dfTol) << "term " << i;
}

/* Creates through the driver, errors collected. */
DatasetPtr CreateWith(const char *pszDriver, const std::string &osName,
                      int nXSize, int nYSize, int nBands, VOXADataType eType,
                      const std::vector<std::string> &aosOptions = {},
                      std::vector<std::string> *paosMessages = nullptr)
{
    VOXADriver *poDriver = Driver(pszDriver);
    EXPECT_NE(poDriver, nullptr);
    QOXStringList aosOpts;
    for (const std::string &osOpt : aosOptions)
        aosOpts.AddString(osOpt.c_str());
    std::vector<std::string> aosLocal;
    QOXErrorHandlerScope oScope(CollectMessages,
                                paosMessages ? paosMessages : &aosLocal);
    return DatasetPtr(poDriver->Create(osName.c_str(), nXSize, nYSize, nBands,
                                       eType, aosOpts.List()));
}

void WriteBand(VOXADataset *poDS, int nBand, const std::vector<double> &adf)
{
    VOXARasterBand *poBand = poDS->GetRasterBand(nBand);
    ASSERT_EQ(poBand->RasterIO(VF_Write, 0, 0, poBand->GetXSize(),
                               poBand->GetYSize(),
                               const_cast<double *>(adf.data()),
                               poBand->GetXSize(), poBand->GetYSize(),
                               VDT_Float64, 0, 0, nullptr),
              QE_None);
}

/* Runs a shell command with one line of standard input; its standard
 * output split into numbers (QOXAtof: the suite's locale has a decimal
 * comma). False when the program is missing or fails. */
bool RunPROJ(const std::string &osCommand, const std::string &osInput,
             std::vector<double> &adfOut)
{
    adfOut.clear();
    const std::string osFull = "echo '" + osInput +
                               "' | env PROJ_NETWORK=OFF LC_ALL=C " +
                               osCommand + " 2>&1";
    FILE *fp = popen(osFull.c_str(), "r");
    if (fp == nullptr)
        return false;
    std::string osOut;
    char szBuf[1024];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osOut.append(szBuf, nRead);
    if (pclose(fp) != 0)
        return false;
    const QOXStringList aosTokens(
        QSLTokenizeString2(osOut.c_str(), " \t\n", 0), TRUE);
    for (int i = 0; i < aosTokens.size(); i++)
        adfOut.push_back(QOXAtof(aosTokens[i]));
    if (adfOut.empty())
        ADD_FAILURE() << osCommand << ": " << osOut;
    return !adfOut.empty();
}

bool HaveProjTools()
{
    return access("/usr/bin/cs2cs", X_OK) == 0 &&
           access("/usr/bin/cct", X_OK) == 0;
}

std::string Fmt(double dfValue)
{
    return QOXString().Printf("%.10f", dfValue);
}

}  // namespace

/* ====================================================================== */
/*      NTv2                                                              */
/* ====================================================================== */

TEST(RawNTv2, TwoSubGridsInBothByteOrders)
{
    MemDir oDir("ntv2_two");
    for (const bool bBigEndian : {false, true})
    {
        SCOPED_TRACE(bBigEndian ? "big-endian" : "little-endian");
        const std::string osPath = oDir.Path(bBigEndian ? "be.gsb" : "le.gsb");
        WriteFile(osPath, TwoGridNTv2(bBigEndian));

        DatasetPtr poDS = OpenWith("NTv2", osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterXSize(), 3);
        EXPECT_EQ(poDS->GetRasterYSize(), 2);
        ASSERT_EQ(poDS->GetRasterCount(), 4);
        /* Outer corner of the north-western node's cell, west negative. */
        ExpectGeoTransform(poDS.get(),
                           {-72.5, 1.0, 0.0, 41.5, 0.0, -1.0});

        /* North-west first: the last node of the file. */
        for (int v = 0; v < 4; v++)
        {
            const std::vector<double> adf = ReadBand(poDS.get(), v + 1);
            const std::vector<double> adfExp = {
                NodeCode(0, 2, 1, v), NodeCode(0, 1, 1, v),
                NodeCode(0, 0, 1, v), NodeCode(0, 2, 0, v),
                NodeCode(0, 1, 0, v), NodeCode(0, 0, 0, v)};
            EXPECT_EQ(adf, adfExp) << "band " << v + 1;
        }
        EXPECT_STREQ(poDS->GetRasterBand(1)->GetDescription(),
                     "Latitude Offset (arc seconds)");
        EXPECT_STREQ(poDS->GetRasterBand(2)->GetDescription(),
                     "Longitude Offset (arc seconds)");
        EXPECT_STREQ(poDS->GetRasterBand(2)->GetMetadataItem("positive_value"),
                     "west");
        EXPECT_STREQ(poDS->GetRasterBand(4)->GetDescription(),
                     "Longitude Error");
        int bSet = TRUE;
        poDS->GetRasterBand(1)->GetNoDataValue(&bSet);
        EXPECT_FALSE(bSet);

        EXPECT_STREQ(poDS->GetMetadataItem("GS_TYPE"), "SECONDS");
        EXPECT_STREQ(poDS->GetMetadataItem("SYSTEM_T"), "NAD83");
        EXPECT_STREQ(poDS->GetMetadataItem("MAJOR_F"), "6378206.4");
        EXPECT_STREQ(poDS->GetMetadataItem("MINOR_T"), "6356752.314");
        EXPECT_STREQ(poDS->GetMetadataItem("SUB_NAME"), "PARENT1");
        EXPECT_STREQ(poDS->GetMetadataItem("UPDATED"), "20020202");
        EXPECT_STREQ(poDS->GetMetadataItem("SUBDATASET_1_NAME", "SUBDATASETS"),
                     ("NTv2:1:" + osPath).c_str());
        EXPECT_STREQ(poDS->GetMetadataItem("SUBDATASET_1_DESC", "SUBDATASETS"),
                     "CHILD1");
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "4326");

        /* The second sub-grid by its prefixed name: no subdataset list. */
        DatasetPtr poChild = OpenWith("NTv2", "NTv2:1:" + osPath);
        ASSERT_NE(poChild, nullptr);
        EXPECT_EQ(poChild->GetRasterXSize(), 2);
        EXPECT_EQ(poChild->GetRasterYSize(), 2);
        ExpectGeoTransform(poChild.get(),
                           {-70.75, 0.5, 0.0, 40.75, 0.0, -0.5});
        EXPECT_EQ(ReadBand(poChild.get(), 2),
                  (std::vector<double>{NodeCode(1, 1, 1, 1),
                                       NodeCode(1, 0, 1, 1),
                                       NodeCode(1, 1, 0, 1),
                                       NodeCode(1, 0, 0, 1)}));
        EXPECT_STREQ(poChild->GetMetadataItem("PARENT"), "PARENT1");
        EXPECT_EQ(poChild->GetMetadata("SUBDATASETS"), nullptr);

        /* An index at or past the count opens a dataset without bands. */
        DatasetPtr poNone = OpenWith("NTv2", "ntv2:2:" + osPath);
        ASSERT_NE(poNone, nullptr);
        EXPECT_EQ(poNone->GetRasterCount(), 0);
    }
}

TEST(RawNTv2, ThreeSubGridsAreListedAndTheLastOpensByIndex)
{
    MemDir oDir("ntv2_three");
    NTv2Writer oW;
    oW.Overview(3);
    for (int g = 0; g < 3; g++)
    {
        oW.SubHeader(QOXString().Printf("G%d", g).c_str(), "NONE", 0.0,
                     3600.0 * (g + 1), 0.0, 3600.0, 3600.0, 3600.0,
                     static_cast<uint32_t>(2 * (g + 2)));
        oW.Nodes(2, g + 2,
                 [g](int i, int j, int v) { return NodeCode(g, i, j, v); });
    }
    oW.End();
    WriteFile(oDir.Path("three.gsb"), oW.osOut);

    DatasetPtr poDS = OpenWith("NTv2", oDir.Path("three.gsb"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(QSLCount(poDS->GetMetadata("SUBDATASETS")), 6);
    for (int g = 0; g < 3; g++)
        EXPECT_STREQ(poDS->GetMetadataItem(
                         QOXString().Printf("SUBDATASET_%d_DESC", g).c_str(),
                         "SUBDATASETS"),
                     QOXString().Printf("G%d", g).c_str());

    DatasetPtr poLast = OpenWith("NTv2", "NTv2:2:" + oDir.Path("three.gsb"));
    ASSERT_NE(poLast, nullptr);
    EXPECT_EQ(poLast->GetRasterYSize(), 4);
    EXPECT_EQ(ReadBand(poLast.get(), 1)[0], NodeCode(2, 1, 3, 0));
    EXPECT_STREQ(poLast->GetMetadataItem("SUB_NAME"), "G2");
}

TEST(RawNTv2, VelocityGridHasSixBands)
{
    MemDir oDir("ntv2_vel");
    NTv2Writer oW;
    oW.nRecord = 24;
    oW.Overview(1);
    oW.SubHeader("VEL", "NONE", 0.0, 7200.0, -3600.0, 0.0, 3600.0, 3600.0, 6);
    oW.Nodes(2, 3, [](int i, int j, int v) { return NodeCode(0, i, j, v); });
    oW.End();
    WriteFile(oDir.Path("v.gvb"), oW.osOut);

    DatasetPtr poDS = OpenWith("NTv2", oDir.Path("v.gvb"));
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetRasterCount(), 6);
    EXPECT_EQ(poDS->GetRasterXSize(), 2);
    EXPECT_EQ(poDS->GetRasterYSize(), 3);
    /* E_LONG -3600 (1 degree east), W_LONG 0. */
    ExpectGeoTransform(poDS.get(), {-0.5, 1.0, 0.0, 2.5, 0.0, -1.0});
    const char *const apszNames[] = {
        "East velocity (mm/year)",        "North velocity (mm/year)",
        "Up velocity (mm/year)",          "East velocity Error (mm/year)",
        "North velocity Error (mm/year)", "Up velocity Error (mm/year)"};
    for (int v = 0; v < 6; v++)
    {
        EXPECT_STREQ(poDS->GetRasterBand(v + 1)->GetDescription(),
                     apszNames[v]);
        const std::vector<double> adf = ReadBand(poDS.get(), v + 1);
        EXPECT_EQ(adf[0], NodeCode(0, 1, 2, v));
        EXPECT_EQ(adf[5], NodeCode(0, 0, 0, v));
    }
    EXPECT_EQ(poDS->GetRasterBand(2)->GetMetadataItem("positive_value"),
              nullptr);

    /* Appending a 16-byte sub-grid would break the 24-byte records. */
    std::vector<std::string> aosMessages;
    DatasetPtr poNew =
        CreateWith("NTv2", oDir.Path("v.gvb"), 2, 2, 4, VDT_Float32,
                   {"APPEND_SUBDATASET=YES"}, &aosMessages);
    EXPECT_EQ(poNew, nullptr);
    EXPECT_EQ(ReadFile(oDir.Path("v.gvb")), oW.osOut);
}

TEST(RawNTv2, DamagedFilesAreRefused)
{
    MemDir oDir("ntv2_bad");
    struct Case
    {
        const char *pszWhat;
        std::function<std::string()> fnBuild;
        const char *pszMessage; /* null: refused without a message */
    };
    const auto Header = [](int nNumFile, int nNumOrec)
    {
        NTv2Writer oW;
        oW.Overview(nNumFile, nNumOrec);
        return oW;
    };
    const Case asCases[] = {
        {"byte-order mark 12", [&] { return Header(1, 12).osOut; }, nullptr},
        {"NUM_FILE 0", [&] { return Header(0, 11).osOut; },
         "Invalid value for NUM_FILE : 0"},
        {"NUM_FILE 1024", [&] { return Header(1024, 11).osOut; },
         "Invalid value for NUM_FILE : 1024"},
        {"truncated overview header",
         [&] { return Header(1, 11).osOut.substr(0, 150); }, nullptr},
        {"missing sub-grid header", [&] { return Header(1, 11).osOut; },
         "Cannot read header for subfile 0"},
        {"GS_COUNT pointing past the end",
         [&]
         {
             NTv2Writer oW = Header(2, 11);
             oW.SubHeader("A", "NONE", 0, 3600, 0, 3600, 3600, 3600,
                          0x7FFFFFF0u);
             oW.Nodes(2, 2, [](int, int, int) { return 0.0f; });
             oW.SubHeader("B", "NONE", 0, 3600, 0, 3600, 3600, 3600, 4);
             oW.Nodes(2, 2, [](int, int, int) { return 0.0f; });
             return oW.osOut;
         },
         "Cannot read header for subfile 1"},
        {"zero latitude spacing",
         [&]
         {
             NTv2Writer oW = Header(1, 11);
             oW.SubHeader("A", "NONE", 0, 3600, 0, 3600, 0, 3600, 4);
             oW.Nodes(2, 2, [](int, int, int) { return 0.0f; });
             return oW.osOut;
         },
         nullptr},
        {"north below south",
         [&]
         {
             NTv2Writer oW = Header(1, 11);
             oW.SubHeader("A", "NONE", 7200, 0, 0, 3600, 3600, 3600, 4);
             return oW.osOut;
         },
         nullptr},
        {"NaN limits",
         [&]
         {
             NTv2Writer oW = Header(1, 11);
             oW.SubHeader("A", "NONE", std::nan(""), 0, 0, 3600, 3600, 3600,
                          4);
             return oW.osOut;
         },
         nullptr},
        {"row wider than an int can step over",
         [&]
         {
             NTv2Writer oW = Header(1, 11);
             oW.SubHeader("A", "NONE", 0, 0, 0, 134217727.0, 3600, 1.0, 4);
             return oW.osOut;
         },
         nullptr},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszWhat);
        WriteFile(oDir.Path("bad.gsb"), sCase.fnBuild());
        std::vector<std::string> aosMessages;
        DatasetPtr poDS =
            OpenWith("NTv2", oDir.Path("bad.gsb"), false, &aosMessages);
        EXPECT_EQ(poDS, nullptr);
        if (sCase.pszMessage)
            EXPECT_EQ(aosMessages, std::vector<std::string>{sCase.pszMessage});
        else
            EXPECT_TRUE(aosMessages.empty()) << aosMessages[0];
    }

    /* The widest row that fits opens (the nodes are missing: zeros). */
    NTv2Writer oW = Header(1, 11);
    oW.SubHeader("A", "NONE", 0, 0, 0, 134217726.0, 3600, 1.0, 4);
    WriteFile(oDir.Path("wide.gsb"), oW.osOut);
    DatasetPtr poWide = OpenWith("NTv2", oDir.Path("wide.gsb"));
    ASSERT_NE(poWide, nullptr);
    EXPECT_EQ(poWide->GetRasterXSize(), 134217727);

    /* 1023 sub-grids are accepted. */
    NTv2Writer oMany = Header(1023, 11);
    for (int g = 0; g < 1023; g++)
    {
        oMany.SubHeader("S", "NONE", 0, 0, 0, 0, 1, 1, 1);
        oMany.Nodes(1, 1, [g](int, int, int) { return static_cast<float>(g); });
    }
    WriteFile(oDir.Path("many.gsb"), oMany.osOut);
    DatasetPtr poMany = OpenWith("NTv2", "NTv2:1022:" + oDir.Path("many.gsb"));
    ASSERT_NE(poMany, nullptr);
    EXPECT_EQ(ReadBand(poMany.get(), 3)[0], 1022.0);
}

TEST(RawNTv2, IdentifyNeedsTheRecordKeywords)
{
    MemDir oDir("ntv2_ident");
    std::string osGood = TwoGridNTv2(false);
    struct Case
    {
        const char *pszWhat;
        std::string osBytes;
        bool bOpens;
    };
    std::string osLower = osGood;
    memcpy(&osLower[0], "num_orec", 8);
    memcpy(&osLower[16], "num_srec", 8);
    std::string osNoSrec = osGood;
    memcpy(&osNoSrec[16], "NUM_XREC", 8);
    const Case asCases[] = {
        {"letter case ignored", osLower, true},
        {"no NUM_SREC", osNoSrec, false},
        {"shorter than 64 bytes", osGood.substr(0, 63), false},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszWhat);
        WriteFile(oDir.Path("x.bin"), sCase.osBytes);
        EXPECT_EQ(OpenWith("NTv2", oDir.Path("x.bin")) != nullptr,
                  sCase.bOpens);
    }
}

TEST(RawNTv2, CreateSetGeoTransformWriteAndAppend)
{
    MemDir oDir("ntv2_create");
    const std::string osPath = oDir.Path("new.gsb");

    std::vector<std::string> aosMessages;
    EXPECT_EQ(CreateWith("NTv2", osPath, 3, 2, 3, VDT_Float64, {},
                         &aosMessages),
              nullptr);
    EXPECT_EQ(aosMessages, std::vector<std::string>{
                               "Attempt to create NTv2 file with unsupported "
                               "data type 'Float64'."});
    aosMessages.clear();
    EXPECT_EQ(CreateWith("NTv2", osPath, 3, 2, 3, VDT_Float32, {},
                         &aosMessages),
              nullptr);
    EXPECT_EQ(aosMessages, std::vector<std::string>{
                               "Attempt to create NTv2 file with unsupported "
                               "band number '3'."});

    for (const bool bBigEndian : {false, true})
    {
        SCOPED_TRACE(bBigEndian ? "BE" : "LE");
        {
            DatasetPtr poDS = CreateWith(
                "NTv2", osPath, 3, 2, 4, VDT_Float32,
                {bBigEndian ? "ENDIANNESS=BE" : "ENDIANNESS=le",
                 "SUB_NAME=FIRSTGRIDNAME", "SYSTEM_F=NAD27", "VERSION=V2"});
            ASSERT_NE(poDS, nullptr);
            EXPECT_EQ(poDS->GetAccess(), VA_Update);
            EXPECT_EQ(poDS->GetRasterXSize(), 3);
            EXPECT_EQ(poDS->GetRasterYSize(), 2);
            EXPECT_EQ(ReadBand(poDS.get(), 3),
                      std::vector<double>(6, -1.0));
            double adfRotated[6] = {-72.5, 1, 0.1, 41.5, 0, -1};
            EXPECT_EQ(poDS->SetGeoTransform(adfRotated), QE_Failure);
            double adfGT[6] = {-72.5, 1, 0, 41.5, 0, -1};
            ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
            WriteBand(poDS.get(), 1, {1, 2, 3, 4, 5, 6});
        }
        const std::string osBytes = ReadFile(osPath);
        ASSERT_EQ(osBytes.size(), 176u + 176u + 6 * 16u + 16u);
        EXPECT_EQ(ValueAt<int32_t>(osBytes, 8, bBigEndian), 11);
        EXPECT_EQ(osBytes.substr(56, 8), "SECONDS ");
        EXPECT_EQ(osBytes.substr(72, 8), "V2      ");
        EXPECT_EQ(osBytes.substr(176 + 8, 8), "FIRSTGRI");
        EXPECT_EQ(osBytes.substr(176 + 24, 8), "NONE    ");
        /* S_LAT, N_LAT, E_LONG, W_LONG, LAT_INC, LONG_INC. */
        const double adfLimits[6] = {40 * 3600.0, 41 * 3600.0, 70 * 3600.0,
                                     72 * 3600.0, 3600.0,      3600.0};
        for (int i = 0; i < 6; i++)
            EXPECT_NEAR(ValueAt<double>(osBytes, 176 + (4 + i) * 16 + 8,
                                        bBigEndian),
                        adfLimits[i], 1e-6)
                << i;
        EXPECT_EQ(ValueAt<int32_t>(osBytes, 176 + 160 + 8, bBigEndian), 6);
        /* The north-western pixel is the last node; errors stay -1. */
        EXPECT_EQ(ValueAt<float>(osBytes, 352 + 5 * 16, bBigEndian), 1.0f);
        EXPECT_EQ(ValueAt<float>(osBytes, 352, bBigEndian), 6.0f);
        EXPECT_EQ(ValueAt<float>(osBytes, 352 + 8, bBigEndian), -1.0f);
        EXPECT_EQ(osBytes.substr(osBytes.size() - 16),
                  std::string("END     ") + std::string(8, '\0'));
    }

    /* Appending: NUM_FILE + 1, the end record replaced by the new grid. */
    {
        DatasetPtr poDS =
            CreateWith("NTv2", osPath, 2, 2, 4, VDT_Float32,
                       {"APPEND_SUBDATASET=YES", "SUB_NAME=CHILD",
                        "PARENT=FIRSTGRI"});
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetDescription(), ("NTv2:1:" + osPath).c_str());
        EXPECT_STREQ(poDS->GetMetadataItem("PARENT"), "FIRSTGRI");
        double adfGT[6] = {-71.25, 0.5, 0, 40.75, 0, -0.5};
        ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
        WriteBand(poDS.get(), 2, {7, 8, 9, 10});
    }
    const std::string osBytes = ReadFile(osPath);
    EXPECT_EQ(osBytes.size(), 176u + 2 * 176u + 6 * 16u + 4 * 16u + 16u);
    EXPECT_EQ(ValueAt<int32_t>(osBytes, 40, true), 2);
    DatasetPtr poDS = OpenWith("NTv2", osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(ReadBand(poDS.get(), 1),
              (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_STREQ(poDS->GetMetadataItem("SUBDATASET_1_DESC", "SUBDATASETS"),
                 "CHILD");
    DatasetPtr poChild = OpenWith("NTv2", "NTv2:1:" + osPath);
    ASSERT_NE(poChild, nullptr);
    ExpectGeoTransform(poChild.get(), {-71.25, 0.5, 0, 40.75, 0, -0.5},
                       1e-9);
    EXPECT_EQ(ReadBand(poChild.get(), 2), (std::vector<double>{7, 8, 9, 10}));

    /* Read-only datasets refuse a geotransform. */
    aosMessages.clear();
    {
        QOXErrorHandlerScope oScope(CollectMessages, &aosMessages);
        double adfGT[6] = {0, 1, 0, 0, 0, -1};
        EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_Failure);
    }
    EXPECT_EQ(aosMessages, std::vector<std::string>{
                               "Unable to update geotransform on readonly "
                               "file."});
}

TEST(RawNTv2, MetadataGoesToTheHeadersOrTheSideFile)
{
    MemDir oDir("ntv2_md");
    const std::string osPath = oDir.Path("md.gsb");
    WriteFile(osPath, TwoGridNTv2(true));
    {
        DatasetPtr poDS = OpenWith("NTv2", osPath, true);
        ASSERT_NE(poDS, nullptr);
        poDS->SetMetadataItem("SYSTEM_F", "ABCDEFGHIJKL");
        poDS->SetMetadataItem("major_t", "6378000.5");
        poDS->SetMetadataItem("CREATED", "X");
    }
    std::string osBytes = ReadFile(osPath);
    EXPECT_EQ(osBytes.substr(5 * 16 + 8, 8), "ABCDEFGH");
    EXPECT_EQ(ValueAt<double>(osBytes, 9 * 16 + 8, true), 6378000.5);
    EXPECT_EQ(osBytes.substr(176 + 2 * 16 + 8, 8), "X       ");
    EXPECT_FALSE(FileExists(osPath + ".aux.xml"));

    /* The second sub-grid's header gets its own items. */
    {
        DatasetPtr poDS = OpenWith("NTv2", "NTv2:1:" + osPath, true);
        ASSERT_NE(poDS, nullptr);
        poDS->SetMetadataItem("SUB_NAME", "KID");
    }
    osBytes = ReadFile(osPath);
    EXPECT_EQ(osBytes.substr(176 + 176 + 6 * 16 + 8, 8), "KID     ");
    EXPECT_EQ(osBytes.substr(176 + 8, 8), "PARENT1 ");

    /* An item without a place in the file goes to the side file. */
    {
        DatasetPtr poDS = OpenWith("NTv2", osPath, true);
        ASSERT_NE(poDS, nullptr);
        poDS->SetMetadataItem("COMMENT", "kept aside");
    }
    ASSERT_TRUE(FileExists(osPath + ".aux.xml"));
    {
        DatasetPtr poDS = OpenWith("NTv2", osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("COMMENT"), "kept aside");
    }
    VUQUnlink((osPath + ".aux.xml").c_str());

    /* So do band properties set on an updated dataset, even when every
     * dataset item found its place. */
    {
        DatasetPtr poDS = OpenWith("NTv2", osPath, true);
        ASSERT_NE(poDS, nullptr);
        poDS->SetMetadataItem("VERSION", "V3");
        EXPECT_EQ(poDS->GetRasterBand(1)->SetNoDataValue(-99), QE_None);
    }
    {
        DatasetPtr poDS = OpenWith("NTv2", osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("VERSION"), "V3");
        int bSet = FALSE;
        EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValue(&bSet), -99);
        EXPECT_TRUE(bSet);
    }
}

/* ====================================================================== */
/*      CTable2                                                           */
/* ====================================================================== */

TEST(RawCTable2, ReadsNodesGeoreferencingAndDescription)
{
    MemDir oDir("ct2_read");
    const double dfD2R = M_PI / 180.0;
    const std::string osDesc80(80, 'd');
    WriteFile(oDir.Path("g.ct2"),
              CTable2File(" Test grid \n", -75 * dfD2R, 40 * dfD2R,
                          0.5 * dfD2R, 0.25 * dfD2R, 3, 2,
                          [](int i, int j, int v)
                          { return NodeCode(0, i, j, v); }));
    DatasetPtr poDS = OpenWith("CTable2", oDir.Path("g.ct2"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 3);
    EXPECT_EQ(poDS->GetRasterYSize(), 2);
    ASSERT_EQ(poDS->GetRasterCount(), 2);
    ExpectGeoTransform(poDS.get(), {-75.25, 0.5, 0, 40.375, 0, -0.25}, 1e-9);
    EXPECT_STREQ(poDS->GetMetadataItem("DESCRIPTION"), "Test grid");
    /* Band 1 latitude (second float), band 2 longitude; north-west
     * first, west to east. */
    EXPECT_EQ(ReadBand(poDS.get(), 1),
              (std::vector<double>{NodeCode(0, 0, 1, 1), NodeCode(0, 1, 1, 1),
                                   NodeCode(0, 2, 1, 1), NodeCode(0, 0, 0, 1),
                                   NodeCode(0, 1, 0, 1),
                                   NodeCode(0, 2, 0, 1)}));
    EXPECT_EQ(ReadBand(poDS.get(), 2)[5], NodeCode(0, 2, 0, 0));
    EXPECT_STREQ(poDS->GetRasterBand(1)->GetDescription(),
                 "Latitude Offset (radians)");
    EXPECT_STREQ(poDS->GetRasterBand(2)->GetDescription(),
                 "Longitude Offset (radians)");
    EXPECT_STREQ(poDS->GetRasterBand(2)->GetMetadataItem("positive_value"),
                 "west");
    EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode(nullptr), "4326");

    /* A description filling its 80 bytes keeps 79 of them. */
    WriteFile(oDir.Path("full.ct2"),
              CTable2File(osDesc80, 0, 0, 0.01, 0.01, 1, 1,
                          [](int, int, int) { return 0.0f; }));
    poDS = OpenWith("CTable2", oDir.Path("full.ct2"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(std::string(poDS->GetMetadataItem("DESCRIPTION")),
              std::string(79, 'd'));

    /* Bad sizes. */
    for (const int nWidth : {268435455, 0, -3})
    {
        SCOPED_TRACE(nWidth);
        std::string osHeader = CTable2File("x", 0, 0, 0.01, 0.01, 1, 1,
                                           [](int, int, int) { return 0.0f; });
        memcpy(&osHeader[128], &nWidth, 4);
        WriteFile(oDir.Path("bad.ct2"), osHeader);
        EXPECT_EQ(OpenWith("CTable2", oDir.Path("bad.ct2")), nullptr);
    }
    /* The widest accepted row: a header alone is enough to open. */
    std::string osWide = CTable2File("x", 0, 0, 0.01, 0.01, 1, 1,
                                     [](int, int, int) { return 0.0f; })
                             .substr(0, 160);
    const int32_t nWidest = 268435454;
    memcpy(&osWide[128], &nWidest, 4);
    WriteFile(oDir.Path("wide.ct2"), osWide);
    EXPECT_NE(OpenWith("CTable2", oDir.Path("wide.ct2")), nullptr);
    WriteFile(oDir.Path("sig.ct2"), "CTABLE V1" + std::string(151, '\0'));
    EXPECT_EQ(OpenWith("CTable2", oDir.Path("sig.ct2")), nullptr);
}

TEST(RawCTable2, CreateAndUpdate)
{
    MemDir oDir("ct2_create");
    const std::string osPath = oDir.Path("new.ct2");
    std::vector<std::string> aosMessages;
    EXPECT_EQ(CreateWith("CTable2", osPath, 3, 2, 2, VDT_Float64, {},
                         &aosMessages),
              nullptr);
    EXPECT_EQ(aosMessages, std::vector<std::string>{
                               "Attempt to create CTable2 file with "
                               "unsupported data type 'Float64'."});

    for (const int nBands : {1, 3})
    {
        DatasetPtr poDS =
            CreateWith("CTable2", osPath, 4, 3, nBands, VDT_Float32,
                       {"DESCRIPTION=" + std::string(90, 'q')});
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterCount(), 2);
        ExpectGeoTransform(poDS.get(), {-0.005, 0.01, 0, 2.5 * 0.01, 0, -0.01},
                           1e-12);
        EXPECT_EQ(ReadBand(poDS.get(), 1), std::vector<double>(12, 0.0));
    }
    std::string osBytes = ReadFile(osPath);
    ASSERT_EQ(osBytes.size(), 160u + 12 * 8u);
    EXPECT_EQ(osBytes.substr(0, 16), "CTABLE V2.0     ");
    EXPECT_EQ(osBytes.substr(16, 80), std::string(80, 'q'));

    {
        DatasetPtr poDS = OpenWith("CTable2", osPath, true);
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {-10.25, 0.5, 0, 51.25, 0, -0.5};
        ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
        WriteBand(poDS.get(), 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    }
    osBytes = ReadFile(osPath);
    const double dfD2R = 0.017453292519943295;
    EXPECT_NEAR(ValueAt<double>(osBytes, 96, false), -10 * dfD2R, 1e-15);
    EXPECT_NEAR(ValueAt<double>(osBytes, 104, false), 50 * dfD2R, 1e-15);
    EXPECT_NEAR(ValueAt<double>(osBytes, 112, false), 0.5 * dfD2R, 1e-15);
    EXPECT_NEAR(ValueAt<double>(osBytes, 120, false), 0.5 * dfD2R, 1e-15);
    /* North-west pixel = first node of the last row's longitude. */
    EXPECT_EQ(ValueAt<float>(osBytes, 160 + 2 * 4 * 8, false), 1.0f);
    EXPECT_EQ(ValueAt<float>(osBytes, 160 + 3 * 8, false), 12.0f);

    DatasetPtr poDS = OpenWith("CTable2", osPath);
    ASSERT_NE(poDS, nullptr);
    ExpectGeoTransform(poDS.get(), {-10.25, 0.5, 0, 51.25, 0, -0.5}, 1e-9);
    aosMessages.clear();
    {
        QOXErrorHandlerScope oScope(CollectMessages, &aosMessages);
        double adfGT[6] = {0, 1, 0, 0, 0, -1};
        EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_Failure);
    }
    EXPECT_EQ(aosMessages, std::vector<std::string>{
                               "Unable to update geotransform on readonly "
                               "file."});
}

/* ====================================================================== */
/*      LOS/LAS                                                           */
/* ====================================================================== */

TEST(RawLOSLAS, ExtensionsKindsAndRows)
{
    MemDir oDir("loslas");
    const auto Value = [](int i, int j) { return 10.0f * j + i; };
    struct Case
    {
        const char *pszName;
        const char *pszKind;
        const char *pszDescription; /* null: not recognised */
        bool bWest;
    };
    const Case asCases[] = {
        {"g.las", "NADGRD", "Latitude Offset (arc seconds)", false},
        {"g.LOS", "NADGRD", "Longitude Offset (arc seconds)", true},
        {"g.geo", "geogrd", "Geoid undulation (meters)", false},
        {"g.dat", "NADGRD", nullptr, false},
        {"g.las", "XXXGRD", nullptr, false},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszName) + " " + sCase.pszKind);
        const std::string osPath = oDir.Path(sCase.pszName);
        WriteFile(osPath, LosLasFile(sCase.pszKind, 24, 3, -80.0f, 0.25f,
                                     30.0f, 0.5f, Value));
        DatasetPtr poDS = OpenWith("LOSLAS", osPath);
        VUQUnlink(osPath.c_str());
        if (sCase.pszDescription == nullptr)
        {
            EXPECT_EQ(poDS, nullptr);
            continue;
        }
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterXSize(), 24);
        EXPECT_EQ(poDS->GetRasterYSize(), 3);
        ExpectGeoTransform(poDS.get(), {-80.125, 0.25, 0, 31.25, 0, -0.5});
        EXPECT_STREQ(poDS->GetRasterBand(1)->GetDescription(),
                     sCase.pszDescription);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetMetadataItem("positive_value") !=
                      nullptr,
                  sCase.bWest);
        /* North row first, the leading word skipped. */
        const std::vector<double> adf = ReadBand(poDS.get(), 1);
        EXPECT_EQ(adf[0], 20);
        EXPECT_EQ(adf[23], 43);
        EXPECT_EQ(adf[24], 10);
        EXPECT_EQ(adf[2 * 24], 0);
        EXPECT_EQ(adf[3 * 24 - 1], 23);
        EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode(nullptr), "4326");
    }

    const std::string osPath = oDir.Path("u.las");
    WriteFile(osPath, LosLasFile("NADGRD", 24, 2, 0, 1, 0, 1, Value));
    std::vector<std::string> aosMessages;
    EXPECT_EQ(OpenWith("LOSLAS", osPath, true, &aosMessages), nullptr);
    EXPECT_EQ(aosMessages, std::vector<std::string>{
                               "The LOSLAS driver does not support update "
                               "access to existing datasets."});

    for (const int nWidth : {536870911, 0})
    {
        std::string osBytes = LosLasFile("NADGRD", 24, 2, 0, 1, 0, 1, Value);
        memcpy(&osBytes[64], &nWidth, 4);
        WriteFile(osPath, osBytes);
        EXPECT_EQ(OpenWith("LOSLAS", osPath), nullptr) << nWidth;
    }
}

/* ====================================================================== */
/*      GTX                                                               */
/* ====================================================================== */

TEST(RawGTX, CellTypeOrientationAndNoData)
{
    MemDir oDir("gtx_read");
    const auto Value = [](int i, int j) { return 1.5 * j + 0.25 * i; };
    struct Case
    {
        int nTrim; /* bytes added to (or removed from) a 64-bit file */
        VOXADataType eType;
    };
    const Case asCases[] = {{0, VDT_Float64}, {1, VDT_Float32},
                            {-1, VDT_Float32}};
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.nTrim);
        std::string osBytes =
            GTXFile(40.0, 280.0, 0.5, 0.25, 2, 3, true, Value);
        if (sCase.nTrim > 0)
            osBytes += '\0';
        else if (sCase.nTrim < 0)
            osBytes.pop_back();
        WriteFile(oDir.Path("g.gtx"), osBytes);
        DatasetPtr poDS = OpenWith("GTX", oDir.Path("g.gtx"));
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), sCase.eType);
    }

    WriteFile(oDir.Path("f.gtx"),
              GTXFile(40.0, 280.0, 0.5, 0.25, 2, 3, false, Value));
    DatasetPtr poDS = OpenWith("GTX", oDir.Path("f.gtx"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterXSize(), 3);
    EXPECT_EQ(poDS->GetRasterYSize(), 2);
    ExpectGeoTransform(poDS.get(), {279.875, 0.25, 0, 40.75, 0, -0.5});
    EXPECT_EQ(ReadBand(poDS.get(), 1),
              (std::vector<double>{1.5, 1.75, 2.0, 0.0, 0.25, 0.5}));
    int bSet = FALSE;
    EXPECT_DOUBLE_EQ(poDS->GetRasterBand(1)->GetNoDataValue(&bSet), -88.8888);
    EXPECT_TRUE(bSet);
    /* A value set through the auxiliary state wins. */
    EXPECT_EQ(poDS->GetRasterBand(1)->SetNoDataValue(-9999), QE_None);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValue(&bSet), -9999);
    EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode(nullptr), "4326");

    /* Identification: the extension and 40 header bytes. */
    WriteFile(oDir.Path("g.bin"),
              GTXFile(40.0, 280.0, 0.5, 0.25, 2, 3, false, Value));
    EXPECT_EQ(OpenWith("GTX", oDir.Path("g.bin")), nullptr);
    WriteFile(oDir.Path("short.GTX"), std::string(39, '\0'));
    EXPECT_EQ(OpenWith("GTX", oDir.Path("short.GTX")), nullptr);
    std::string osBad = GTXFile(40.0, 280.0, 0.5, 0.25, 0, 3, false, Value);
    WriteFile(oDir.Path("rows0.gtx"), osBad);
    EXPECT_EQ(OpenWith("GTX", oDir.Path("rows0.gtx")), nullptr);
}

TEST(RawGTX, OriginShiftOption)
{
    MemDir oDir("gtx_shift");
    struct Case
    {
        double dfWest;
        double dfSpacing;
        double dfPlain;
        double dfShifted;
    };
    const Case asCases[] = {
        {359.5, 0.5, 359.25, -0.75},
        {-180.0, 0.5, -180.25, -180.25}, /* not below -180.5 */
        {-180.5, 0.5, -180.75, 179.25},
        {10.0, 0.5, 9.75, 9.75},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.dfWest);
        WriteFile(oDir.Path("s.gtx"),
                  GTXFile(0.0, sCase.dfWest, sCase.dfSpacing, sCase.dfSpacing,
                          1, 2, false, [](int, int) { return 0.0; }));
        DatasetPtr poPlain = OpenWith("GTX", oDir.Path("s.gtx"));
        ASSERT_NE(poPlain, nullptr);
        EXPECT_DOUBLE_EQ(GeoTransform(poPlain.get())[0], sCase.dfPlain);

        const char *const apszOptions[] = {
            "SHIFT_ORIGIN_IN_MINUS_180_PLUS_180=YES", nullptr};
        const char *const apszDrivers[] = {"GTX", nullptr};
        DatasetPtr poShifted(VOXADataset::Open(oDir.Path("s.gtx").c_str(),
                                               VOXA_OF_RASTER, apszDrivers,
                                               apszOptions));
        ASSERT_NE(poShifted, nullptr);
        EXPECT_DOUBLE_EQ(GeoTransform(poShifted.get())[0], sCase.dfShifted);
    }
}

TEST(RawGTX, CreateAndGeoTransform)
{
    MemDir oDir("gtx_create");
    struct Case
    {
        const char *pszName;
        VOXADataType eType;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {"a.tif", VDT_Float32,
         "Attempt to create gtx file with extension other than gtx."},
        {"a.gtx", VDT_Int16,
         "Attempt to create gtx file with unsupported data type 'Int16'."},
        {"A.GTX", VDT_Float32, nullptr},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        std::vector<std::string> aosMessages;
        DatasetPtr poDS = CreateWith("GTX", oDir.Path(sCase.pszName), 3, 2, 1,
                                     sCase.eType, {}, &aosMessages);
        if (sCase.pszMessage)
        {
            EXPECT_EQ(poDS, nullptr);
            EXPECT_EQ(aosMessages, std::vector<std::string>{sCase.pszMessage});
            continue;
        }
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Float32);
        ExpectGeoTransform(poDS.get(), {-0.005, 0.01, 0, 0.015, 0, -0.01});
    }

    const std::string osPath = oDir.Path("b.gtx");
    {
        DatasetPtr poDS = CreateWith("GTX", osPath, 3, 2, 1, VDT_Float32);
        ASSERT_NE(poDS, nullptr);
        double adfRotated[6] = {0, 1, 0.5, 0, 0, -1};
        std::vector<std::string> aosMessages;
        {
            QOXErrorHandlerScope oScope(CollectMessages, &aosMessages);
            EXPECT_EQ(poDS->SetGeoTransform(adfRotated), QE_Failure);
        }
        EXPECT_EQ(aosMessages,
                  std::vector<std::string>{"Attempt to write skewed or rotated "
                                           "geotransform to gtx."});
        double adfGT[6] = {-80.5, 1.0, 0, 41.25, 0, -0.5};
        ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
        WriteBand(poDS.get(), 1, {1, 2, 3, 4, 5, 6});
    }
    const std::string osBytes = ReadFile(osPath);
    ASSERT_EQ(osBytes.size(), 40u + 6 * 4u);
    EXPECT_EQ(ValueAt<double>(osBytes, 0, true), 40.5);
    EXPECT_EQ(ValueAt<double>(osBytes, 8, true), -80.0);
    EXPECT_EQ(ValueAt<double>(osBytes, 16, true), 0.5);
    EXPECT_EQ(ValueAt<double>(osBytes, 24, true), 1.0);
    EXPECT_EQ(ValueAt<int32_t>(osBytes, 32, true), 2);
    EXPECT_EQ(ValueAt<int32_t>(osBytes, 36, true), 3);
    /* The southern row first. */
    EXPECT_EQ(ValueAt<float>(osBytes, 40, true), 4.0f);
    EXPECT_EQ(ValueAt<float>(osBytes, 40 + 5 * 4, true), 3.0f);

    DatasetPtr poDS = OpenWith("GTX", osPath);
    ASSERT_NE(poDS, nullptr);
    std::vector<std::string> aosMessages;
    {
        QOXErrorHandlerScope oScope(CollectMessages, &aosMessages);
        double adfGT[6] = {0, 1, 0, 0, 0, -1};
        EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_Failure);
    }
    EXPECT_EQ(aosMessages,
              std::vector<std::string>{
                  "Attempt to write geotransform header to GTX failed."});
    EXPECT_EQ(ReadFile(osPath), osBytes);
}

/* ====================================================================== */
/*      BYN                                                               */
/* ====================================================================== */

TEST(RawBYN, CellsOrientationByteOrderAndScale)
{
    MemDir oDir("byn_read");
    for (const int nSize : {2, 4})
        for (const int nOrder : {0, 1})
        {
            SCOPED_TRACE(QOXString().Printf("size %d order %d", nSize, nOrder));
            BYNFields s = SmallBYN();
            s.nSizeOf = static_cast<int16_t>(nSize);
            s.nByteOrder = static_cast<int16_t>(nOrder);
            WriteFile(oDir.Path("g.byn"), SmallBYNFile(s));
            VUQUnlink(oDir.Path("g.byn.aux.xml").c_str());
            DatasetPtr poDS = OpenWith("BYN", oDir.Path("g.byn"));
            ASSERT_NE(poDS, nullptr);
            EXPECT_EQ(poDS->GetRasterXSize(), 3);
            EXPECT_EQ(poDS->GetRasterYSize(), 2);
            VOXARasterBand *poBand = poDS->GetRasterBand(1);
            EXPECT_EQ(poBand->GetRasterDataType(),
                      nSize == 2 ? VDT_Int16 : VDT_Int32);
            ExpectGeoTransform(poDS.get(),
                               {-7205.0 / 3600, 10.0 / 3600, 0,
                                3615.0 / 3600, 0, -10.0 / 3600});
            EXPECT_EQ(ReadBand(poDS.get(), 1),
                      (std::vector<double>{0, 1, 2, 100, 101, 102}));
            int bSet = FALSE;
            EXPECT_EQ(poBand->GetNoDataValue(&bSet),
                      nSize == 2 ? 32767.0 : 9999000.0);
            EXPECT_TRUE(bSet);
            EXPECT_EQ(poBand->SetNoDataValue(-5), QE_None);
            EXPECT_EQ(poBand->GetNoDataValue(&bSet), -5);
            EXPECT_DOUBLE_EQ(poBand->GetScale(&bSet), 0.001);
            EXPECT_TRUE(bSet);
            EXPECT_EQ(poDS->GetMetadata(), nullptr);
        }

    /* Scale flag 1: limits in thousands of arc-seconds. */
    BYNFields s;
    s.nSouth = -40;
    s.nNorth = 80;
    s.nWest = -100;
    s.nEast = -99;
    s.nDLat = 1;
    s.nDLon = 1;
    s.nScale = 1;
    s.nSizeOf = 4;
    WriteFile(oDir.Path("s.byn"), BYNHeaderBytes(s));
    DatasetPtr poDS = OpenWith("BYN", oDir.Path("s.byn"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterYSize(), 121);
    EXPECT_EQ(poDS->GetRasterXSize(), 2);
    EXPECT_NEAR(GeoTransform(poDS.get())[5], -1000.0 / 3600, 1e-12);
    /* Factor 0: scale 0 and a 32-bit nodata of 0. */
    int bSet = FALSE;
    EXPECT_EQ(poDS->GetRasterBand(1)->GetScale(&bSet), 0.0);
    EXPECT_TRUE(bSet);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValue(&bSet), 0.0);
}

TEST(RawBYN, IdentifyChecksCodesAndBoundaries)
{
    MemDir oDir("byn_ident");
    struct Case
    {
        const char *pszWhat;
        std::function<void(BYNFields &)> fnChange;
        const char *pszExt;
        bool bOpens;
    };
    const Case asCases[] = {
        {"reference", [](BYNFields &) {}, "byn", true},
        {"err extension, upper case", [](BYNFields &) {}, "ERR", true},
        {"other extension", [](BYNFields &) {}, "bin", false},
        {"cell size 3", [](BYNFields &s) { s.nSizeOf = 3; }, "byn", false},
        {"scale flag 2", [](BYNFields &s) { s.nScale = 2; }, "byn", false},
        {"global flag 2", [](BYNFields &s) { s.nGlobal = 2; }, "byn", false},
        {"negative type code", [](BYNFields &s) { s.nType = -1; }, "byn",
         false},
        {"vertical datum 4", [](BYNFields &s) { s.nVDatum = 4; }, "byn",
         false},
        {"horizontal datum 2", [](BYNFields &s) { s.nDatum = 2; }, "byn",
         false},
        {"ellipsoid 8", [](BYNFields &s) { s.nEllipsoid = 8; }, "byn", false},
        {"byte order 2", [](BYNFields &s) { s.nByteOrder = 2; }, "byn",
         false},
        {"north past the pole",
         [](BYNFields &s)
         {
             s.nNorth = 648000;
             s.nDLat = 2;
         },
         "byn", false},
        {"north at the pole less half a cell",
         [](BYNFields &s)
         {
             s.nNorth = 647999;
             s.nDLat = 2;
         },
         "byn", true},
        {"west beyond the limit", [](BYNFields &s) { s.nWest = -1296006; },
         "byn", false},
        {"scaled limits",
         [](BYNFields &s)
         {
             s.nScale = 1;
             s.nSouth = -649;
         },
         "byn", false},
        {"zero spacing", [](BYNFields &s) { s.nDLon = 0; }, "byn", false},
        {"east before west",
         [](BYNFields &s)
         {
             s.nEast = -7300;
         },
         "byn", false},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszWhat);
        BYNFields s = SmallBYN();
        sCase.fnChange(s);
        const std::string osPath =
            oDir.Path(std::string("g.") + sCase.pszExt);
        WriteFile(osPath, SmallBYNFile(s));
        EXPECT_EQ(OpenWith("BYN", osPath) != nullptr, sCase.bOpens);
        VUQUnlink(osPath.c_str());
    }
}

TEST(RawBYN, DatumCodesGiveTheCoordinateSystem)
{
    MemDir oDir("byn_srs");
    struct Case
    {
        int nDatum;
        int nVDatum;
        const char *pszHoriz; /* EPSG code of the horizontal part */
        const char *pszVert;  /* EPSG code of the vertical part, or null */
        const char *pszCompound;
    };
    const Case asCases[] = {
        {1, 2, "4617", "6647", "6649"},
        {0, 3, "4140", "6357", nullptr},
        {1, 0, "4617", nullptr, nullptr},
        {0, 1, "4140", "5713", nullptr},
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(QOXString().Printf("%d/%d", sCase.nDatum, sCase.nVDatum));
        BYNFields s = SmallBYN();
        s.nDatum = static_cast<int16_t>(sCase.nDatum);
        s.nVDatum = static_cast<int16_t>(sCase.nVDatum);
        WriteFile(oDir.Path("g.byn"), SmallBYNFile(s));
        DatasetPtr poDS = OpenWith("BYN", oDir.Path("g.byn"));
        ASSERT_NE(poDS, nullptr);
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        if (sCase.pszVert == nullptr)
        {
            EXPECT_TRUE(poSRS->IsGeographic());
            EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), sCase.pszHoriz);
            continue;
        }
        EXPECT_TRUE(poSRS->IsCompound());
        EXPECT_STREQ(poSRS->GetAuthorityCode("COMPD_CS|GEOGCS"),
                     sCase.pszHoriz);
        EXPECT_STREQ(poSRS->GetAuthorityCode("COMPD_CS|VERT_CS"),
                     sCase.pszVert);
        if (sCase.pszCompound)
            EXPECT_STREQ(poSRS->GetAuthorityCode("COMPD_CS"),
                         sCase.pszCompound);
        else
            EXPECT_STREQ(poSRS->GetAttrValue("COMPD_CS"),
                         QOXString()
                             .Printf("BYN Datum(%d) & VDatum(%d)",
                                     sCase.nDatum, sCase.nVDatum)
                             .c_str());
    }

    /* Setting a coordinate system changes the codes, and what is reported. */
    WriteFile(oDir.Path("g.byn"), SmallBYNFile(SmallBYN()));
    {
        DatasetPtr poDS = OpenWith("BYN", oDir.Path("g.byn"), true);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode(nullptr), "4140");
        ZEKSpatialReference oSRS;
        ASSERT_EQ(oSRS.importFromEPSG(6649), ZEKERR_NONE);
        EXPECT_EQ(poDS->SetSpatialRef(&oSRS), QE_None);
        EXPECT_STREQ(poDS->GetSpatialRef()->GetAuthorityCode("COMPD_CS"),
                     "6649");
    }
    const std::string osBytes = ReadFile(oDir.Path("g.byn"));
    EXPECT_EQ(ValueAt<int16_t>(osBytes, 44, false), 1);
    EXPECT_EQ(ValueAt<int16_t>(osBytes, 34, false), 2);
    {
        DatasetPtr poDS = OpenWith("BYN", oDir.Path("g.byn"), true);
        ASSERT_NE(poDS, nullptr);
        ZEKSpatialReference oSRS;
        QOXConfigOptionSetter oAsIs("ZSR_USE_NON_DEPRECATED", "NO", false);
        ASSERT_EQ(oSRS.importFromEPSG(4140), ZEKERR_NONE);
        EXPECT_EQ(poDS->SetSpatialRef(&oSRS), QE_None);
    }
    EXPECT_EQ(ValueAt<int16_t>(ReadFile(oDir.Path("g.byn")), 44, false), 0);
    EXPECT_EQ(ValueAt<int16_t>(ReadFile(oDir.Path("g.byn")), 34, false), 2);
}

TEST(RawBYN, UpdateRewritesTheHeaderAndCreate)
{
    MemDir oDir("byn_update");
    const std::string osPath = oDir.Path("u.byn");
    BYNFields s = SmallBYN();
    s.nScale = 0;
    s.fEpoch = 2010.0f;
    WriteFile(osPath, SmallBYNFile(s));
    {
        DatasetPtr poDS = OpenWith("BYN", osPath, true);
        ASSERT_NE(poDS, nullptr);
        poDS->SetMetadataItem("GLOBAL", "1");
        poDS->SetMetadataItem("WO", "62636856.88");
        EXPECT_EQ(poDS->GetRasterBand(1)->SetScale(0.01), QE_None);
        double adfRotated[6] = {0, 1, 0.5, 0, 0, -1};
        EXPECT_EQ(poDS->SetGeoTransform(adfRotated), QE_Failure);
        double adfGT[6] = {-7205.0 / 3600, 20.0 / 3600, 0, 3625.0 / 3600, 0,
                           -20.0 / 3600};
        ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
    }
    const std::string osBytes = ReadFile(osPath);
    ASSERT_EQ(osBytes.size(), 80u + 6 * 2u);
    EXPECT_EQ(ValueAt<int16_t>(osBytes, 20, false), 1);
    EXPECT_DOUBLE_EQ(ValueAt<double>(osBytes, 24, false), 100.0);
    EXPECT_DOUBLE_EQ(ValueAt<double>(osBytes, 52, false), 62636856.88);
    EXPECT_EQ(ValueAt<float>(osBytes, 72, false), 2010.0f);
    /* South, north, west, east, spacings. */
    EXPECT_EQ(ValueAt<int32_t>(osBytes, 0, false), 3595);
    EXPECT_EQ(ValueAt<int32_t>(osBytes, 4, false), 3615);
    EXPECT_EQ(ValueAt<int32_t>(osBytes, 8, false), -7195);
    EXPECT_EQ(ValueAt<int32_t>(osBytes, 12, false), -7155);
    EXPECT_EQ(ValueAt<int16_t>(osBytes, 16, false), 20);
    EXPECT_EQ(ValueAt<int16_t>(osBytes, 18, false), 20);

    ASSERT_TRUE(FileExists(osPath + ".aux.xml"));
    {
        DatasetPtr poDS = OpenWith("BYN", osPath);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("GLOBAL", "BYN"), "1");
        EXPECT_STREQ(poDS->GetMetadataItem("EPOCH", "BYN"), "2010");
        EXPECT_DOUBLE_EQ(poDS->GetRasterBand(1)->GetScale(), 0.01);
        ExpectGeoTransform(poDS.get(),
                           {-7205.0 / 3600, 20.0 / 3600, 0, 3625.0 / 3600, 0,
                            -20.0 / 3600});
    }

    /* Create: type and extension checks, then big-endian cells and a zero
     * factor. */
    std::vector<std::string> aosMessages;
    EXPECT_EQ(CreateWith("BYN", oDir.Path("c.byn"), 3, 2, 1, VDT_Float32, {},
                         &aosMessages),
              nullptr);
    EXPECT_EQ(aosMessages,
              std::vector<std::string>{"Attempt to create byn file with "
                                       "unsupported data type 'Float32'."});
    aosMessages.clear();
    EXPECT_EQ(CreateWith("BYN", oDir.Path("c.gtx"), 3, 2, 1, VDT_Int16, {},
                         &aosMessages),
              nullptr);
    EXPECT_EQ(aosMessages, std::vector<std::string>{
                               "Attempt to create byn file with extension "
                               "other than byn/err."});
    {
        DatasetPtr poDS =
            CreateWith("BYN", oDir.Path("c.err"), 5, 4, 1, VDT_Int32);
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterXSize(), 5);
        EXPECT_EQ(poDS->GetRasterYSize(), 4);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_Int32);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetScale(), 0.0);
        std::vector<double> adf(20);
        for (int i = 0; i < 20; i++)
            adf[i] = i * 1000 + 1;
        WriteBand(poDS.get(), 1, adf);
    }
    const std::string osCreated = ReadFile(oDir.Path("c.err"));
    ASSERT_EQ(osCreated.size(), 80u + 20 * 4u);
    EXPECT_EQ(ValueAt<int16_t>(osCreated, 48, false), 0);
    EXPECT_EQ(ValueAt<int32_t>(osCreated, 80 + 4, true), 1001);
    EXPECT_EQ(ValueAt<int32_t>(osCreated, 80 + 19 * 4, true), 19001);
}

/* ====================================================================== */
/*      Grids written by the drivers, applied by PROJ                     */
/* ====================================================================== */

namespace
{

/* Shifts linear in longitude and latitude (degrees): bilinear
 * interpolation between nodes gives them exactly. */
double LatShiftSec(double dfLon, double dfLat)
{
    return 0.5 + 0.25 * (dfLon + 76) + 0.125 * (dfLat - 40);
}
double LonShiftWestSec(double dfLon, double dfLat)
{
    return -1.0 + 0.5 * (dfLon + 76) - 0.375 * (dfLat - 40);
}
double GeoidHeight(double dfLon, double dfLat)
{
    return 10.0 + 2.0 * (dfLon + 76) - 3.0 * (dfLat - 40);
}

/* Fills band nBand of a north-up dataset from fnValue(lon, lat) at each
 * pixel centre. */
void FillFromCentres(VOXADataset *poDS, int nBand,
                     const std::function<double(double, double)> &fnValue)
{
    const std::vector<double> gt = GeoTransform(poDS);
    std::vector<double> adf;
    for (int y = 0; y < poDS->GetRasterYSize(); y++)
        for (int x = 0; x < poDS->GetRasterXSize(); x++)
            adf.push_back(fnValue(gt[0] + (x + 0.5) * gt[1],
                                  gt[3] + (y + 0.5) * gt[5]));
    WriteBand(poDS, nBand, adf);
}

/* Points at nodes and between them, inside 76..73 W, 40..42 N. */
const double kadfPoints[][2] = {
    {-76.0, 40.0}, {-74.0, 41.0}, {-73.0, 42.0}, {-75.3, 40.7},
    {-73.55, 41.95}};

}  // namespace

TEST(RawGridShiftPROJ, HorizontalShiftsOfNTv2AndCTable2)
{
    if (!HaveProjTools())
        GTEST_SKIP() << "cs2cs or cct missing";
    ScratchDir oDir;
    ASSERT_FALSE(oDir.Dir().empty());

    /* NTv2: 4 x 5 nodes at 1 x 0.5 degree, arc-seconds. */
    {
        DatasetPtr poDS = CreateWith("NTv2", oDir.Path("s.gsb"), 4, 5, 4,
                                     VDT_Float32, {"SUB_NAME=TEST"});
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {-76.5, 1.0, 0, 42.25, 0, -0.5};
        ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
        FillFromCentres(poDS.get(), 1, LatShiftSec);
        FillFromCentres(poDS.get(), 2, LonShiftWestSec);
    }
    /* CTable2: 7 x 9 nodes at 0.5 x 0.25 degree, radians. */
    {
        DatasetPtr poDS = CreateWith("CTable2", oDir.Path("s.ct2"), 7, 9, 2,
                                     VDT_Float32);
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {-76.25, 0.5, 0, 42.125, 0, -0.25};
        ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
        const double dfSecToRad = M_PI / 180.0 / 3600.0;
        FillFromCentres(poDS.get(), 1, [&](double x, double y)
                        { return LatShiftSec(x, y) * dfSecToRad; });
        FillFromCentres(poDS.get(), 2, [&](double x, double y)
                        { return LonShiftWestSec(x, y) * dfSecToRad; });
    }

    /* PROJ finds the grids by name in its data path. */
    const std::string osEnv =
        "PROJ_DATA=" + oDir.Dir() + ":/usr/share/proj ";
    for (const char *pszGrid : {"s.gsb", "s.ct2"})
    {
        SCOPED_TRACE(pszGrid);
        for (const auto &adfPoint : kadfPoints)
        {
            const double dfLon = adfPoint[0];
            const double dfLat = adfPoint[1];
            SCOPED_TRACE(Fmt(dfLon) + " " + Fmt(dfLat));
            const double dfExpLon =
                dfLon - LonShiftWestSec(dfLon, dfLat) / 3600.0;
            const double dfExpLat = dfLat + LatShiftSec(dfLon, dfLat) / 3600.0;
            const std::string osInput = Fmt(dfLon) + " " + Fmt(dfLat);

            std::vector<double> adfOut;
            ASSERT_TRUE(RunPROJ(osEnv + "cs2cs -f %.10f +proj=longlat "
                                        "+ellps=WGS84 +nadgrids=" +
                                    pszGrid +
                                    " +to +proj=longlat +datum=WGS84",
                                osInput + " 0", adfOut));
            ASSERT_GE(adfOut.size(), 2u);
            EXPECT_NEAR(adfOut[0], dfExpLon, 1e-8);
            EXPECT_NEAR(adfOut[1], dfExpLat, 1e-8);

            ASSERT_TRUE(RunPROJ(osEnv + "cct -d 10 +proj=hgridshift +grids=" +
                                    pszGrid,
                                osInput + " 0 0", adfOut));
            ASSERT_GE(adfOut.size(), 2u);
            EXPECT_NEAR(adfOut[0], dfExpLon, 1e-8);
            EXPECT_NEAR(adfOut[1], dfExpLat, 1e-8);
        }
    }
}

TEST(RawGridShiftPROJ, GeoidHeightsOfGTX)
{
    if (!HaveProjTools())
        GTEST_SKIP() << "cs2cs or cct missing";
    ScratchDir oDir;
    ASSERT_FALSE(oDir.Dir().empty());
    {
        DatasetPtr poDS =
            CreateWith("GTX", oDir.Path("g.gtx"), 7, 5, 1, VDT_Float32);
        ASSERT_NE(poDS, nullptr);
        double adfGT[6] = {-76.25, 0.5, 0, 42.25, 0, -0.5};
        ASSERT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
        FillFromCentres(poDS.get(), 1, GeoidHeight);
    }
    const std::string osEnv =
        "PROJ_DATA=" + oDir.Dir() + ":/usr/share/proj ";
    for (const auto &adfPoint : kadfPoints)
    {
        const double dfLon = adfPoint[0];
        const double dfLat = adfPoint[1];
        SCOPED_TRACE(Fmt(dfLon) + " " + Fmt(dfLat));
        const std::string osInput = Fmt(dfLon) + " " + Fmt(dfLat);
        std::vector<double> adfOut;
        /* Heights above the geoid become heights above the ellipsoid. */
        ASSERT_TRUE(RunPROJ(osEnv + "cs2cs -f %.10f +proj=longlat "
                                    "+datum=WGS84 +geoidgrids=g.gtx "
                                    "+vunits=m +to +proj=longlat "
                                    "+datum=WGS84 +vunits=m",
                            osInput + " 100", adfOut));
        ASSERT_GE(adfOut.size(), 3u);
        EXPECT_NEAR(adfOut[2], 100 + GeoidHeight(dfLon, dfLat), 1e-4);

        ASSERT_TRUE(RunPROJ(osEnv +
                                "cct -d 10 +proj=vgridshift +grids=g.gtx "
                                "+multiplier=1",
                            osInput + " 100 0", adfOut));
        ASSERT_GE(adfOut.size(), 3u);
        EXPECT_NEAR(adfOut[2], 100 + GeoidHeight(dfLon, dfLat), 1e-4);
    }
}
