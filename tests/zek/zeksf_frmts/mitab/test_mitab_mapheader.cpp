// The ".map" header block: the layout of a new header (checked with
// Python's struct), the object-length table through every version, the
// version rules of the parse, the integer/real transform at the limits of
// the integer space and the failures of the parse and of the commit.
#include "mitab_test_helpers.h"

#include "qox_string.h"

#include <cstring>
#include <memory>

using namespace mitabtest;

namespace
{

const unsigned char abyExpectedLengths[73] = {
    0,   10,  14,  21,  14,  22,  27,  162, 166, 171, 26,  42,  47,
    165, 169, 181, 167, 181, 217, 15,  23,  35,  19,  31,  43,  15,
    23,  35,  79,  87,  99,  156, 164, 169, 160, 168, 173, 164, 168,
    173, 22,  26,  57,  13,  17,  55,  165, 169, 181, 164, 168, 173,
    178, 182, 220, 189, 189, 244, 43,  47,  85,  200, 204, 216, 199,
    203, 208, 211, 215, 253, 194, 194, 249};

/* Writes a new header of the given version (and affine part) to osPath. */
void WriteHeader(const std::string &osPath, int nVersion,
                 bool bAffine = false)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb+");
    ASSERT_NE(fp, nullptr);
    TABMAPHeaderBlock oHeader(TABWrite);
    ASSERT_EQ(oHeader.InitNewBlock(fp, 512, 0), 0);
    oHeader.m_nMAPVersionNumber = nVersion;
    if (bAffine)
    {
        TABProjInfo sProj;
        ASSERT_EQ(oHeader.GetProjInfo(&sProj), 0);
        sProj.nAffineFlag = 1;
        sProj.nAffineUnits = 3;
        sProj.dAffineParamA = 1.5;
        sProj.dAffineParamF = -2.5;
        ASSERT_EQ(oHeader.SetProjInfo(&sProj), 0);
    }
    ASSERT_EQ(oHeader.CommitToFile(), 0);
    VUQFCloseL(fp);
}

/* Reads a header as the ".map" file does: 512 bytes, then 1024 from
 * version 500 on. Null after a failed parse. */
std::unique_ptr<TABMAPHeaderBlock> ReadHeader(const std::string &osPath)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return nullptr;
    auto poHeader = std::make_unique<TABMAPHeaderBlock>(TABRead);
    if (poHeader->ReadFromFile(fp, 0, 512) != 0)
    {
        VUQFCloseL(fp);
        return nullptr;
    }
    if (poHeader->m_nMAPVersionNumber >= 500 &&
        poHeader->ReadFromFile(fp, 0, 1024) != 0)
    {
        VUQFCloseL(fp);
        return nullptr;
    }
    VUQFCloseL(fp);
    return poHeader;
}

template <class T>
void Patch(const std::string &osPath, int nOffset, T value)
{
    auto aby = ReadBytes(osPath);
    ASSERT_GE(aby.size(), nOffset + sizeof(T));
    unsigned char abyValue[sizeof(T)];
    memcpy(abyValue, &value, sizeof(T));  // the tests run little-endian
    memcpy(aby.data() + nOffset, abyValue, sizeof(T));
    WriteBytes(osPath, aby);
}

}  // namespace

TEST(MitabMapHeader, NewHeaderLayoutMatchesPythonStruct)
{
    voxatest::ScratchDir oDir("mitab_hdr");
    ASSERT_FALSE(oDir.Dir().empty());
    const std::string osPath = oDir / "new.map";
    WriteHeader(osPath, 500);

    VOXA_SKIP_WITHOUT_PY_MODULES("struct");
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import struct\n"
        "d = open('" + osPath + "', 'rb').read()\n"
        "print(len(d))\n"
        "print(list(d[0:73]))\n"
        "print(d[73:256] == bytes(183))\n"
        "print(struct.unpack_from('<ihhdiiii', d, 256))\n"
        "print(d[288:304] == bytes(16))\n"
        "print(struct.unpack_from('<8i', d, 304))\n"
        "print(d[336:350] == bytes(14))\n"
        "print(struct.unpack_from('<11BxhxBBB', d, 350))\n"
        "print(struct.unpack_from('<4d', d, 368))\n"
        "print(d[400:1024] == bytes(624))\n",
        osOut));

    std::string osLengths = "[";
    for (int i = 0; i < 73; i++)
        osLengths += std::to_string(abyExpectedLengths[i]) +
                     (i < 72 ? ", " : "]");
    EXPECT_EQ(osOut,
              "1024\n" + osLengths +
                  "\nTrue\n"
                  "(42424242, 500, 512, 1.0, -1000000000, -1000000000, "
                  "1000000000, 1000000000)\n"
                  "True\n"
                  "(0, 0, 0, 0, 0, 0, 0, 0)\n"
                  "True\n"
                  "(7, 0, 3, 1, 0, 72, 0, 0, 0, 0, 0, 0, 0, 0, 7)\n"
                  "(1000.0, 1000.0, 0.0, 0.0)\n"
                  "True\n");
}

TEST(MitabMapHeader, ObjectLengthTableRoundTripsInEveryVersion)
{
    const std::string osPath = "/vuqmem/mitab_hdr_versions.map";
    for (int nVersion : {100, 200, 300, 450, 500, 650})
    {
        SCOPED_TRACE(nVersion);
        WriteHeader(osPath, nVersion);
        auto poHeader = ReadHeader(osPath);
        ASSERT_NE(poHeader, nullptr);
        EXPECT_EQ(poHeader->m_nMAPVersionNumber, nVersion);
        EXPECT_EQ(poHeader->GetBlockSize(), nVersion >= 500 ? 1024 : 512);
        for (int nType = 0; nType < 73; nType++)
        {
            EXPECT_EQ(poHeader->ObjectRecordSize(nType),
                      abyExpectedLengths[nType] & 0x7f)
                << nType;
            EXPECT_EQ(poHeader->ObjectHasCoordData(nType),
                      (abyExpectedLengths[nType] & 0x80) ? 1 : 0)
                << nType;
        }
        // Codes past the table read the zeros written after it.
        EXPECT_EQ(poHeader->ObjectRecordSize(73), 0);
        EXPECT_EQ(poHeader->ObjectRecordSize(255), 0);

        Catcher oCatcher;
        EXPECT_EQ(poHeader->ObjectRecordSize(256), -1);
        EXPECT_EQ(poHeader->ObjectHasCoordData(-1), 0);
        EXPECT_TRUE(oCatcher.Has("Invalid object type 256"));
        EXPECT_TRUE(oCatcher.Has("Invalid object type -1"));
    }
    VUQUnlink(osPath.c_str());

    Catcher oCatcher;
    TABMAPHeaderBlock oUnattached(TABRead);
    EXPECT_EQ(oUnattached.ObjectRecordSize(1), -1);
    EXPECT_TRUE(oCatcher.Has("Block has not been initialized yet!"));
    double dX = 0;
    double dY = 0;
    EXPECT_EQ(oUnattached.IntToGround(1, 1, dX, dY), -1);
    EXPECT_EQ(oUnattached.GetProjInfo(nullptr), -1);
}

TEST(MitabMapHeader, VersionRulesOfTheParse)
{
    const std::string osPath = "/vuqmem/mitab_hdr_rules.map";

    // Version 100: the scales come from the precision byte.
    WriteHeader(osPath, 100);
    Patch<uint8_t>(osPath, 352, 2);
    Patch<double>(osPath, 384, 77.0);
    auto poHeader = ReadHeader(osPath);
    ASSERT_NE(poHeader, nullptr);
    EXPECT_EQ(poHeader->m_XScale, 100.0);
    EXPECT_EQ(poHeader->m_YScale, 100.0);
    EXPECT_EQ(poHeader->m_XDispl, 0.0);

    // Version 300: no datum code, no affine part, datum shifts kept.
    WriteHeader(osPath, 300, false);
    Patch<int16_t>(osPath, 362, 104);
    Patch<double>(osPath, 448, 12.5);
    {
        auto aby = ReadBytes(osPath);
        aby.resize(1024, 0);
        aby[512] = 1;
        WriteBytes(osPath, aby);
    }
    poHeader = ReadHeader(osPath);
    ASSERT_NE(poHeader, nullptr);
    TABProjInfo sProj;
    ASSERT_EQ(poHeader->GetProjInfo(&sProj), 0);
    EXPECT_EQ(sProj.nDatumId, 0);
    EXPECT_EQ(sProj.nAffineFlag, 0);
    EXPECT_EQ(sProj.dDatumShiftX, 12.5);

    // Version 200: datum shifts and parameters are zero whatever is stored.
    WriteHeader(osPath, 200);
    Patch<double>(osPath, 448, 12.5);
    Patch<double>(osPath, 472, 3.0);
    poHeader = ReadHeader(osPath);
    ASSERT_NE(poHeader, nullptr);
    ASSERT_EQ(poHeader->GetProjInfo(&sProj), 0);
    EXPECT_EQ(sProj.dDatumShiftX, 0.0);
    EXPECT_EQ(sProj.adDatumParams[0], 0.0);

    // Version 500 with an affine part: it round-trips.
    WriteHeader(osPath, 500, true);
    Patch<int16_t>(osPath, 362, 104);
    poHeader = ReadHeader(osPath);
    ASSERT_NE(poHeader, nullptr);
    ASSERT_EQ(poHeader->GetProjInfo(&sProj), 0);
    EXPECT_EQ(sProj.nDatumId, 104);
    EXPECT_EQ(sProj.nAffineFlag, 1);
    EXPECT_EQ(sProj.nAffineUnits, 3);
    EXPECT_EQ(sProj.dAffineParamA, 1.5);
    EXPECT_EQ(sProj.dAffineParamF, -2.5);
    VUQUnlink(osPath.c_str());
}

TEST(MitabMapHeader, ParseFailuresAndCorruptBounds)
{
    const std::string osPath = "/vuqmem/mitab_hdr_bad.map";
    struct Case
    {
        int nOffset;
        int nValue;  // written as int32 (magic) or int16 (block size)
        bool b32;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {256, 1234, true,
         "ReadFromFile(): Invalid Magic Cookie: got 1234 expected 42424242"},
        {262, 256, false, "ReadFromFile(): Invalid block size 256"},
    };
    for (const auto &sCase : asCases)
    {
        WriteHeader(osPath, 500);
        if (sCase.b32)
            Patch<int32_t>(osPath, sCase.nOffset, sCase.nValue);
        else
            Patch<int16_t>(osPath, sCase.nOffset,
                           static_cast<int16_t>(sCase.nValue));
        Catcher oCatcher;
        EXPECT_EQ(ReadHeader(osPath), nullptr);
        EXPECT_TRUE(oCatcher.Has(sCase.pszMessage)) << sCase.pszMessage;
    }

    WriteHeader(osPath, 500);
    Patch<double>(osPath, 376, 0.0);
    {
        Catcher oCatcher;
        EXPECT_EQ(ReadHeader(osPath), nullptr);
        EXPECT_TRUE(oCatcher.Has("ReadFromFile(): Null xscale and/or yscale"));
    }

    // A corrupt rectangle is a warning, and the read still succeeds.
    WriteHeader(osPath, 500);
    Patch<int32_t>(osPath, 272, 5);
    Patch<int32_t>(osPath, 280, -5);
    {
        Catcher oCatcher;
        auto poHeader = ReadHeader(osPath);
        ASSERT_NE(poHeader, nullptr);
        EXPECT_TRUE(oCatcher.Has("Reading corrupted MBR from .map header"));
        EXPECT_EQ(QOXGetLastErrorType(), QE_None);
    }

    // A header shorter than its fields is refused, not read past.
    WriteBytes(osPath, std::vector<unsigned char>(300, 0));
    {
        Catcher oCatcher;
        EXPECT_EQ(ReadHeader(osPath), nullptr);
    }
    VUQUnlink(osPath.c_str());
}

TEST(MitabMapHeader, AffineNeedsVersion500AndNothingIsWritten)
{
    const std::string osPath = "/vuqmem/mitab_hdr_affine.map";
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb+");
    ASSERT_NE(fp, nullptr);
    {
        TABMAPHeaderBlock oHeader(TABWrite);
        ASSERT_EQ(oHeader.InitNewBlock(fp, 512, 0), 0);
        oHeader.m_nMAPVersionNumber = 450;
        oHeader.m_sProj.nAffineFlag = 1;
        Catcher oCatcher;
        EXPECT_EQ(oHeader.CommitToFile(), -1);
        EXPECT_TRUE(oCatcher.Has(
            "TABRawBinBlock::CommitToFile(): .MAP version 500 or more is "
            "required for affine projection parameter support."));
    }
    VUQFSeekL(fp, 0, SEEK_END);
    EXPECT_EQ(VUQFTellL(fp), 0u);
    VUQFCloseL(fp);

    // A corrupt rectangle is written with a warning.
    fp = VUQFOpenL(osPath.c_str(), "wb+");
    ASSERT_NE(fp, nullptr);
    {
        TABMAPHeaderBlock oHeader(TABWrite);
        ASSERT_EQ(oHeader.InitNewBlock(fp, 1024, 0), 0);
        oHeader.m_nXMin = 10;
        oHeader.m_nXMax = -10;
        Catcher oCatcher;
        EXPECT_EQ(oHeader.CommitToFile(), 0);
        EXPECT_TRUE(oCatcher.Has("Writing corrupted MBR into .map header"));
    }
    VUQFCloseL(fp);
    auto poHeader = ReadHeader(osPath);
    ASSERT_NE(poHeader, nullptr);
    EXPECT_EQ(poHeader->m_nRegularBlockSize, 1024);
    VUQUnlink(osPath.c_str());
}

TEST(MitabMapHeader, TransformAtTheLimitsOfTheIntegerSpace)
{
    TABMAPHeaderBlock oHeader(TABWrite);
    ASSERT_EQ(oHeader.InitNewBlock(nullptr, 512, 0), 0);

    struct Case
    {
        int nQuadrant;
        double dX, dY;
        bool bIgnoreOverflow;
        int32_t nX, nY;
        bool bOverflow;
    };
    const Case asCases[] = {
        // Default transform: scale 1000, no displacement, halves away
        // from zero.
        {1, 0.0015, -0.0025, false, 2, -3, false},
        {1, 0.0014, -0.0014, false, 1, -1, false},
        {1, 1e6, -1e6, false, 1000000000, -1000000000, false},
        {1, 1e6 + 0.001, 0.0, false, 1000000000, 0, true},
        {1, 0.0, -1e6 - 0.001, false, 0, -1000000000, true},
        {1, 5e9, -5e9, false, 1000000000, -1000000000, true},
        {1, 5e9, -5e9, true, 1000000000, -1000000000, false},
        // Quadrants negate their axes.
        {2, 1.0, 1.0, false, -1000, 1000, false},
        {3, 1.0, 1.0, false, -1000, -1000, false},
        {4, 1.0, 1.0, false, 1000, -1000, false},
        {0, 1.0, 1.0, false, -1000, -1000, false},
        {5, 1.0, 1.0, false, 1000, 1000, false},
        {3, -1e6 - 1, 1e6 + 1, false, 1000000000, -1000000000, true},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(QOXSPrintf("q=%d x=%.17g y=%.17g", sCase.nQuadrant,
                                sCase.dX, sCase.dY));
        oHeader.m_nCoordOriginQuadrant = static_cast<uint8_t>(sCase.nQuadrant);
        oHeader.m_bIntBoundsOverflow = false;
        int32_t nX = 0;
        int32_t nY = 0;
        ASSERT_EQ(oHeader.GroundToInt(sCase.dX, sCase.dY, nX, nY,
                                      sCase.bIgnoreOverflow),
                  0);
        EXPECT_EQ(nX, sCase.nX);
        EXPECT_EQ(nY, sCase.nY);
        EXPECT_EQ(oHeader.m_bIntBoundsOverflow, sCase.bOverflow);
    }

    // Back to reals, rounded to the precision of the scale.
    oHeader.m_nCoordOriginQuadrant = 1;
    struct BackCase
    {
        int32_t nX, nY;
        double dX, dY;
    };
    const BackCase asBack[] = {
        {2, -3, 0.002, -0.003},
        {1000000000, -1000000000, 1e6, -1e6},
        {-999999999, 999999999, -999999.999, 999999.999},
    };
    for (const auto &sCase : asBack)
    {
        double dX = 0;
        double dY = 0;
        ASSERT_EQ(oHeader.IntToGround(sCase.nX, sCase.nY, dX, dY), 0);
        EXPECT_DOUBLE_EQ(dX, sCase.dX);
        EXPECT_DOUBLE_EQ(dY, sCase.dY);
    }
    oHeader.m_nCoordOriginQuadrant = 3;
    double dX = 0;
    double dY = 0;
    ASSERT_EQ(oHeader.IntToGround(-1000, -2000, dX, dY), 0);
    EXPECT_EQ(dX, 1.0);
    EXPECT_EQ(dY, 2.0);
    // Compressed: centre plus delta, computed without wrapping.
    oHeader.m_nCoordOriginQuadrant = 1;
    ASSERT_EQ(oHeader.ComprIntToGround(1000000000, 0, 32767, -32768, dX, dY),
              0);
    EXPECT_DOUBLE_EQ(dX, 1000032.767);
    EXPECT_DOUBLE_EQ(dY, -32.768);

    // Distances: no quadrant, no clamp, truncation toward zero.
    int32_t nDX = 0;
    int32_t nDY = 0;
    ASSERT_EQ(oHeader.GroundDistToInt(0.0019, -0.0019, nDX, nDY), 0);
    EXPECT_EQ(nDX, 1);
    EXPECT_EQ(nDY, -1);
    ASSERT_EQ(oHeader.IntDistToGround(1500, -2500, dX, dY), 0);
    EXPECT_EQ(dX, 1.5);
    EXPECT_EQ(dY, -2.5);
}

TEST(MitabMapHeader, GroundBoundsMapOntoTheIntegerSpace)
{
    TABMAPHeaderBlock oHeader(TABWrite);
    ASSERT_EQ(oHeader.InitNewBlock(nullptr, 512, 0), 0);

    // A degenerate range is widened by one on each side: 4 to 6.
    ASSERT_EQ(oHeader.SetGroundBounds(5, -100, 5, 300), 0);
    EXPECT_EQ(oHeader.m_XScale, 1e9);
    EXPECT_EQ(oHeader.m_YScale, 5e6);
    int32_t nX = 0;
    int32_t nY = 0;
    ASSERT_EQ(oHeader.GroundToInt(4, -100, nX, nY), 0);
    EXPECT_EQ(nX, -1000000000);
    EXPECT_EQ(nY, -1000000000);
    ASSERT_EQ(oHeader.GroundToInt(6, 300, nX, nY), 0);
    EXPECT_EQ(nX, 1000000000);
    EXPECT_EQ(nY, 1000000000);
    EXPECT_FALSE(oHeader.m_bIntBoundsOverflow);
    EXPECT_EQ(oHeader.m_nXMin, -1000000000);
    EXPECT_EQ(oHeader.m_nYMax, 1000000000);
    EXPECT_EQ(oHeader.m_XPrecision, 1e9);
    EXPECT_EQ(oHeader.m_YPrecision, 1e7);

    double dX = 0;
    double dY = 0;
    ASSERT_EQ(oHeader.IntToGround(0, 0, dX, dY), 0);
    EXPECT_EQ(dX, 5.0);
    EXPECT_EQ(dY, 100.0);
}
