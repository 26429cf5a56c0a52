// The compressor registry: its lists and lookups, registration rules, the
// three calling modes of the built-in codecs, interoperation with Python's
// zlib and gzip, and the delta filter.
#include <gtest/gtest.h>

#include "qox_compressor.h"
#include "qox_conv.h"

#include "test_qox_python_oracle.h"
#include "test_qox_string_helpers.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

using qox_string_test::ListPtr;
using qox_string_test::Reports;
using qox_string_test::StrVec;
using qox_string_test::ToVec;

using Bytes = std::vector<unsigned char>;

// Leaves the registry as the built-ins alone after each test.
class QOXCompressorTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        QOXDestroyCompressorRegistry();
    }
};

Bytes ToBytes(const std::string &os)
{
    return Bytes(os.begin(), os.end());
}

// Calls a codec in allocation mode.
bool RunAlloc(const QOXCompressorRecord *psRec, const Bytes &abyIn,
              Bytes &abyOut, const StrVec &aosOptions = {})
{
    ListPtr papszOptions(qox_string_test::MakeList(aosOptions));
    void *pOut = nullptr;
    size_t nOut = 12345;
    const bool bOK = psRec->function(abyIn.data(), abyIn.size(), &pOut, &nOut,
                                     papszOptions.get(), psRec->userData) != 0;
    if (bOK)
    {
        const unsigned char *pab = static_cast<const unsigned char *>(pOut);
        abyOut.assign(pab, pab + nOut);
    }
    else
    {
        EXPECT_EQ(nOut, 0U);
        EXPECT_EQ(pOut, nullptr);
    }
    VUQFree(pOut);
    return bOK;
}

// Calls a codec in size-query mode.
bool RunSize(const QOXCompressorRecord *psRec, const Bytes &abyIn,
             size_t &nOut, const StrVec &aosOptions = {})
{
    ListPtr papszOptions(qox_string_test::MakeList(aosOptions));
    nOut = 12345;
    return psRec->function(abyIn.data(), abyIn.size(), nullptr, &nOut,
                           papszOptions.get(), psRec->userData) != 0;
}

// Calls a codec into a caller buffer of nCapacity bytes.
bool RunInto(const QOXCompressorRecord *psRec, const Bytes &abyIn,
             size_t nCapacity, Bytes &abyOut, size_t &nOut,
             const StrVec &aosOptions = {})
{
    ListPtr papszOptions(qox_string_test::MakeList(aosOptions));
    abyOut.assign(std::max<size_t>(1, nCapacity), 0xAA);
    void *pOut = abyOut.data();
    nOut = nCapacity;
    const bool bOK = psRec->function(abyIn.data(), abyIn.size(), &pOut, &nOut,
                                     papszOptions.get(), psRec->userData) != 0;
    EXPECT_EQ(pOut, abyOut.data());
    if (bOK)
        abyOut.resize(nOut);
    return bOK;
}

TEST_F(QOXCompressorTest, BuiltInLists)
{
    ListPtr papszComp(QOXGetCompressors());
    ListPtr papszDecomp(QOXGetDecompressors());
    EXPECT_EQ(ToVec(papszComp.get()), (StrVec{"zlib", "gzip", "delta"}));
    EXPECT_EQ(ToVec(papszDecomp.get()), (StrVec{"zlib", "gzip", "delta"}));

    const QOXCompressorRecord *psZlib = QOXGetCompressor("zlib");
    ASSERT_NE(psZlib, nullptr);
    EXPECT_EQ(psZlib->structVersion, 1);
    EXPECT_EQ(psZlib->type, QOXCompressorKind::Compressor);
    EXPECT_STREQ(psZlib->userData ? static_cast<const char *>(psZlib->userData) : "",
                 "zlib");
    EXPECT_STREQ(QSLFetchNameValue(psZlib->metadata, "OPTIONS"),
                 "<Options>  <Option name='LEVEL' type='int' "
                 "description='Compression level' min='1' max='9' "
                 "default='6' /></Options>");
    EXPECT_STREQ(static_cast<const char *>(QOXGetCompressor("gzip")->userData),
                 "gzip");

    const QOXCompressorRecord *psDelta = QOXGetCompressor("delta");
    ASSERT_NE(psDelta, nullptr);
    EXPECT_EQ(psDelta->type, QOXCompressorKind::Filter);
    EXPECT_STREQ(QSLFetchNameValue(psDelta->metadata, "OPTIONS"),
                 "<Options>  <Option name='DTYPE' type='string' "
                 "description='Data type following NumPy array protocol type "
                 "string (typestr) format'/></Options>");
    EXPECT_STREQ(QSLFetchNameValue(QOXGetDecompressor("delta")->metadata, "OPTIONS"),
                 QSLFetchNameValue(psDelta->metadata, "OPTIONS"));

    EXPECT_EQ(QOXGetDecompressor("zlib")->type, QOXCompressorKind::Compressor);
    EXPECT_EQ(QOXGetDecompressor("zlib")->userData, nullptr);
    EXPECT_EQ(QSLFetchNameValue(QOXGetDecompressor("zlib")->metadata, "OPTIONS"),
              nullptr);
    EXPECT_EQ(QOXGetCompressor("lz4"), nullptr);
}

int DummyCodec(const void *, size_t, void **, size_t *, QSLConstList, void *)
{
    return TRUE;
}

TEST_F(QOXCompressorTest, Registration)
{
    Reports oReports;
    EXPECT_EQ(QOXGetCompressor("ZLIB"), QOXGetCompressor("zlib"));

    const char *const apszMeta[] = {"OPTIONS=<Options/>", nullptr};
    int nUserData = 0;
    QOXCompressorRecord sRec{1,          "zlib", QOXCompressorKind::Compressor,
                             apszMeta,   DummyCodec, &nUserData};
    EXPECT_FALSE(QOXRegisterCompressor(&sRec));
    EXPECT_EQ(oReports.Count(QE_Failure, "Compressor zlib already registered"), 1);
    EXPECT_FALSE(QOXRegisterDecompressor(&sRec));
    EXPECT_EQ(oReports.Count(QE_Failure, "Decompressor zlib already registered"),
              1);

    // Another spelling registers, but lookups find the first match.
    sRec.id = "Zlib";
    EXPECT_TRUE(QOXRegisterCompressor(&sRec));
    EXPECT_EQ(QOXGetCompressor("Zlib")->function, QOXGetCompressor("zlib")->function);
    EXPECT_NE(QOXGetCompressor("Zlib")->function, &DummyCodec);

    // Version 0 is refused without a word.
    const size_t nReports = oReports.All().size();
    QOXCompressorRecord sOld = sRec;
    sOld.structVersion = 0;
    sOld.id = "old";
    EXPECT_FALSE(QOXRegisterCompressor(&sOld));
    EXPECT_EQ(oReports.All().size(), nReports);
    EXPECT_EQ(QOXGetCompressor("old"), nullptr);

    // The registry keeps copies of the identifier and metadata.
    std::string osId = "mine";
    sRec.id = osId.c_str();
    ASSERT_TRUE(QOXRegisterDecompressor(&sRec));
    osId = "xxxx";
    const QOXCompressorRecord *psMine = QOXGetDecompressor("MINE");
    ASSERT_NE(psMine, nullptr);
    EXPECT_STREQ(psMine->id, "mine");
    EXPECT_NE(psMine->metadata, apszMeta);
    EXPECT_STREQ(psMine->metadata[0], "OPTIONS=<Options/>");
    EXPECT_EQ(psMine->userData, &nUserData);
    EXPECT_EQ(psMine->function, &DummyCodec);
    ListPtr papszDecomp(QOXGetDecompressors());
    EXPECT_EQ(ToVec(papszDecomp.get()), (StrVec{"zlib", "gzip", "delta", "mine"}));

    // Destroying forgets the additions; the built-ins come back.
    QOXDestroyCompressorRegistry();
    EXPECT_EQ(QOXGetDecompressor("mine"), nullptr);
    ListPtr papszComp(QOXGetCompressors());
    EXPECT_EQ(ToVec(papszComp.get()), (StrVec{"zlib", "gzip", "delta"}));
}

TEST_F(QOXCompressorTest, DeflateCodecsRoundTripInAllModes)
{
    const Bytes abyIn = ToBytes(OracleTestBytes(5000) + std::string(3000, 'x'));
    for (const char *pszId : {"zlib", "gzip"})
    {
        SCOPED_TRACE(pszId);
        const QOXCompressorRecord *psComp = QOXGetCompressor(pszId);
        const QOXCompressorRecord *psDecomp = QOXGetDecompressor(pszId);
        ASSERT_NE(psComp, nullptr);
        ASSERT_NE(psDecomp, nullptr);

        Bytes abyPacked;
        ASSERT_TRUE(RunAlloc(psComp, abyIn, abyPacked));
        EXPECT_LT(abyPacked.size(), abyIn.size());
        if (EQUAL(pszId, "gzip"))
        {
            ASSERT_GE(abyPacked.size(), 2U);
            EXPECT_EQ(abyPacked[0], 0x1F);
            EXPECT_EQ(abyPacked[1], 0x8B);
        }
        else
        {
            EXPECT_EQ(abyPacked[0], 0x78);
        }

        // The size query gives the exact compressed size.
        size_t nSize = 0;
        ASSERT_TRUE(RunSize(psComp, abyIn, nSize));
        EXPECT_EQ(nSize, abyPacked.size());

        // Into a buffer of exactly that size, and into a larger one.
        Bytes abyInto;
        size_t nOut = 0;
        ASSERT_TRUE(RunInto(psComp, abyIn, nSize, abyInto, nOut));
        EXPECT_EQ(abyInto, abyPacked);
        ASSERT_TRUE(RunInto(psComp, abyIn, nSize + 100, abyInto, nOut));
        EXPECT_EQ(abyInto, abyPacked);
        // Too small a buffer fails and says 0.
        EXPECT_FALSE(RunInto(psComp, abyIn, nSize / 2, abyInto, nOut));
        EXPECT_EQ(nOut, 0U);

        // Back, in the three modes.
        Bytes abyBack;
        ASSERT_TRUE(RunAlloc(psDecomp, abyPacked, abyBack));
        EXPECT_EQ(abyBack, abyIn);
        ASSERT_TRUE(RunSize(psDecomp, abyPacked, nSize));
        EXPECT_EQ(nSize, abyIn.size());
        ASSERT_TRUE(RunInto(psDecomp, abyPacked, abyIn.size(), abyBack, nOut));
        EXPECT_EQ(abyBack, abyIn);
        EXPECT_FALSE(RunInto(psDecomp, abyPacked, abyIn.size() - 1, abyBack, nOut));
        EXPECT_EQ(nOut, 0U);

        // Levels.
        Bytes abyFast, abyBest;
        ASSERT_TRUE(RunAlloc(psComp, abyIn, abyFast, {"LEVEL=1"}));
        ASSERT_TRUE(RunAlloc(psComp, abyIn, abyBest, {"LEVEL=9"}));
        EXPECT_LE(abyBest.size(), abyFast.size());
        ASSERT_TRUE(RunAlloc(psDecomp, abyFast, abyBack));
        EXPECT_EQ(abyBack, abyIn);
        Bytes abyBad;
        EXPECT_FALSE(RunAlloc(psComp, abyIn, abyBad, {"LEVEL=42"}));

        // Damaged data.
        Bytes abyDamaged(abyPacked.begin(), abyPacked.begin() + abyPacked.size() / 2);
        EXPECT_FALSE(RunAlloc(psDecomp, abyDamaged, abyBack));
    }
}

// Data far more compressible than 4:1 inflates in the allocating and
// size-query modes as well.
TEST_F(QOXCompressorTest, HighlyCompressibleData)
{
    const Bytes abyZeros(1 << 20, 0);
    const QOXCompressorRecord *psComp = QOXGetCompressor("gzip");
    const QOXCompressorRecord *psDecomp = QOXGetDecompressor("gzip");
    Bytes abyPacked, abyBack;
    ASSERT_TRUE(RunAlloc(psComp, abyZeros, abyPacked));
    EXPECT_LT(abyPacked.size() * 100, abyZeros.size());
    ASSERT_TRUE(RunAlloc(psDecomp, abyPacked, abyBack));
    EXPECT_EQ(abyBack, abyZeros);
    size_t nSize = 0;
    ASSERT_TRUE(RunSize(psDecomp, abyPacked, nSize));
    EXPECT_EQ(nSize, abyZeros.size());
}

TEST_F(QOXCompressorTest, InvalidUseOfAPI)
{
    Reports oReports;
    const Bytes abyIn = ToBytes("hello hello hello");
    for (const char *pszId : {"zlib", "gzip", "delta"})
    {
        for (const bool bDecompressor : {false, true})
        {
            const QOXCompressorRecord *psRec =
                bDecompressor ? QOXGetDecompressor(pszId) : QOXGetCompressor(pszId);
            const char *const apszOptions[] = {"DTYPE=u1", nullptr};
            unsigned char abyBuf[64];
            void *pOut = abyBuf;
            size_t nOut = 0;
            EXPECT_FALSE(psRec->function(abyIn.data(), abyIn.size(), &pOut, &nOut,
                                         apszOptions, psRec->userData));
            EXPECT_FALSE(psRec->function(abyIn.data(), abyIn.size(), nullptr,
                                         nullptr, apszOptions, psRec->userData));
        }
    }
    EXPECT_EQ(oReports.Count(QE_Failure, "Invalid use of API"), 12);
}

// Our streams read by Python's zlib and gzip modules, and theirs by us.
TEST_F(QOXCompressorTest, InteroperatesWithPython)
{
    const std::string osPlain = OracleTestBytes(20000) + std::string(5000, 'z');
    const Bytes abyIn = ToBytes(osPlain);

    Bytes abyZlib, abyGzip;
    ASSERT_TRUE(RunAlloc(QOXGetCompressor("zlib"), abyIn, abyZlib));
    ASSERT_TRUE(RunAlloc(QOXGetCompressor("gzip"), abyIn, abyGzip, {"LEVEL=3"}));

    std::vector<std::string> aosLines;
    const bool bOK = RunPythonOracle(
        std::string(ORACLE_PY_TEST_BYTES) +
            "import zlib, gzip, binascii\n"
            "plain = test_bytes(20000) + b'z' * 5000\n"
            "ours_z = binascii.unhexlify('" +
            OracleHex(abyZlib.data(), abyZlib.size()) +
            "')\n"
            "ours_g = binascii.unhexlify('" +
            OracleHex(abyGzip.data(), abyGzip.size()) +
            "')\n"
            "print(zlib.decompress(ours_z) == plain)\n"
            "print(gzip.decompress(ours_g) == plain)\n"
            "print(binascii.hexlify(zlib.compress(plain, 9)).decode())\n"
            "print(binascii.hexlify(gzip.compress(plain, 1)).decode())\n",
        aosLines);
    if (!bOK || aosLines.size() != 4)
        GTEST_SKIP() << "python3 is not available";
    EXPECT_EQ(aosLines[0], "True");
    EXPECT_EQ(aosLines[1], "True");

    for (int i = 2; i < 4; ++i)
    {
        Bytes abyTheirs;
        for (size_t j = 0; j + 1 < aosLines[i].size(); j += 2)
            abyTheirs.push_back(static_cast<unsigned char>(
                std::stoi(aosLines[i].substr(j, 2), nullptr, 16)));
        // Either decompressor takes either wrapper.
        for (const char *pszId : {"zlib", "gzip"})
        {
            Bytes abyBack;
            ASSERT_TRUE(RunAlloc(QOXGetDecompressor(pszId), abyTheirs, abyBack));
            EXPECT_EQ(abyBack, abyIn);
        }
    }
}

/* ------------------------------------------------------------------------ */
/*      Delta filter                                                        */
/* ------------------------------------------------------------------------ */

template <class T> Bytes Pack(const std::vector<T> &aValues, bool bBigEndian)
{
    Bytes aby;
    for (const T v : aValues)
    {
        unsigned char ab[sizeof(T)];
        memcpy(ab, &v, sizeof(T));
        if (bBigEndian)
            std::reverse(ab, ab + sizeof(T));
        aby.insert(aby.end(), ab, ab + sizeof(T));
    }
    return aby;
}

TEST_F(QOXCompressorTest, DeltaTable)
{
    const struct
    {
        const char *pszDType;
        Bytes abyDecoded;
        Bytes abyEncoded;
    } asCases[] = {
        {"<i2", Pack<int16_t>({10, 12, 9}, false), Pack<int16_t>({10, 2, -3}, false)},
        {"i2", Pack<int16_t>({10, 12, 9}, false), Pack<int16_t>({10, 2, -3}, false)},
        {">u2", Pack<uint16_t>({10, 12, 9}, true),
         Pack<uint16_t>({10, 2, 65533}, true)},
        {">I2", Pack<uint16_t>({0x0100, 0x0201}, true),
         Pack<uint16_t>({0x0100, 0x0101}, true)},
        {"u1", Bytes{5, 3, 3, 255}, Bytes{5, 254, 0, 252}},
        {"I1", Bytes{0x80, 0x7F}, Bytes{0x80, 0xFF}},
        {"<u4", Pack<uint32_t>({0, 0xFFFFFFFFU, 7}, false),
         Pack<uint32_t>({0, 0xFFFFFFFFU, 8}, false)},
        {">i8", Pack<int64_t>({-5, 5, 1000000000000LL}, true),
         Pack<int64_t>({-5, 10, 999999999995LL}, true)},
        {"u8", Pack<uint64_t>({1, 0}, false), Pack<uint64_t>({1, ~0ULL}, false)},
        {"f4", Pack<float>({1.5f, 2.0f, -1.0f}, false),
         Pack<float>({1.5f, 0.5f, -3.0f}, false)},
        {">f8", Pack<double>({0.25, 1.0, 1.0}, true),
         Pack<double>({0.25, 0.75, 0.0}, true)},
        {"<f8", Bytes{}, Bytes{}},
    };
    const QOXCompressorRecord *psEnc = QOXGetCompressor("delta");
    const QOXCompressorRecord *psDec = QOXGetDecompressor("delta");
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszDType);
        const StrVec aosOptions{std::string("DTYPE=") + sCase.pszDType};
        Bytes abyOut;
        ASSERT_TRUE(RunAlloc(psEnc, sCase.abyDecoded, abyOut, aosOptions));
        EXPECT_EQ(abyOut, sCase.abyEncoded);
        ASSERT_TRUE(RunAlloc(psDec, sCase.abyEncoded, abyOut, aosOptions));
        EXPECT_EQ(abyOut, sCase.abyDecoded);

        if (sCase.abyDecoded.empty())
            continue;
        size_t nOut = 0;
        ASSERT_TRUE(RunInto(psEnc, sCase.abyDecoded, sCase.abyDecoded.size() + 8,
                            abyOut, nOut, aosOptions));
        EXPECT_EQ(abyOut, sCase.abyEncoded);
        ASSERT_TRUE(RunSize(psDec, sCase.abyEncoded, nOut, aosOptions));
        EXPECT_EQ(nOut, sCase.abyEncoded.size());
    }
}

TEST_F(QOXCompressorTest, DeltaErrors)
{
    const QOXCompressorRecord *psEnc = QOXGetCompressor("delta");
    const Bytes abyOdd{1, 2, 3};
    const struct
    {
        StrVec aosOptions;
        QOXErrorNum nErrNo;
        const char *pszMessage;
    } asCases[] = {
        {{}, QOXE_Generic, "Missing DTYPE parameter"},
        {{"DTYPE=u2", "ASTYPE=u4"}, QOXE_Generic,
         "Only ASTYPE=DTYPE currently supported"},
        {{"DTYPE=u2"}, QOXE_Generic, "Invalid input size"},
        {{"DTYPE=<u1"}, QOXE_Unsupported, "Unsupported dtype=<u1 for delta filter"},
        {{"DTYPE=c8"}, QOXE_Unsupported, "Unsupported dtype=c8 for delta filter"},
        {{"DTYPE=|u1"}, QOXE_Unsupported, "Unsupported dtype=|u1 for delta filter"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszMessage);
        Reports oReports;
        Bytes abyOut;
        EXPECT_FALSE(RunAlloc(psEnc, abyOdd, abyOut, sCase.aosOptions));
        ASSERT_EQ(oReports.Count(QE_Failure), 1);
        EXPECT_EQ(oReports.All()[0].msg, sCase.pszMessage);
        EXPECT_EQ(oReports.All()[0].no, sCase.nErrNo);
    }

    // ASTYPE equal to DTYPE (without case) is accepted.
    Bytes abyOut;
    EXPECT_TRUE(RunAlloc(psEnc, Bytes{1, 2}, abyOut, {"DTYPE=u2", "ASTYPE=U2"}));

    // A buffer smaller than the input says how much is needed.
    Reports oReports;
    size_t nOut = 0;
    EXPECT_FALSE(RunInto(psEnc, Bytes{1, 2, 3, 4}, 2, abyOut, nOut, {"DTYPE=u1"}));
    EXPECT_EQ(nOut, 4U);
    EXPECT_EQ(oReports.Count(QE_Failure, "Too small output size"), 1);

    // The size query answers the input size without looking at DTYPE's
    // value.
    ASSERT_TRUE(RunSize(psEnc, abyOdd, nOut, {"DTYPE=u2"}));
    EXPECT_EQ(nOut, 3U);
}

}  // namespace
