// SHA-256, HMAC-SHA256 and MD5 against Python's hashlib and hmac, plus the
// published vectors, split feeding, context clearing and the unavailable
// RSA signature.
#include "qox_error.h"
#include "qox_md5.h"
#include "qox_sha256.h"

#include "test_qox_python_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// Lengths around the block size (55 and 56 straddle the room for the length
// field, 63/64/65 the block boundary) and inputs of many blocks.
const size_t kDigestLengths[] = {0,   1,   3,   55,   56,   57,     63,
                                 64,  65,  119, 120,  127,  128,    129,
                                 1000, 4096, 65537, 300001};

std::string SHA256Hex(const std::string &osData)
{
    unsigned char abyDigest[QOX_SHA256_HASH_SIZE];
    QOX_SHA256(osData.data(), osData.size(), abyDigest);
    return OracleHex(abyDigest, sizeof(abyDigest));
}

std::string MD5Hex(const std::string &osData)
{
    QOXMD5Context sContext;
    QOXMD5Init(&sContext);
    QOXMD5Update(&sContext, osData.data(), osData.size());
    unsigned char abyDigest[16];
    QOXMD5Final(abyDigest, &sContext);
    return OracleHex(abyDigest, sizeof(abyDigest));
}

std::string HMACHex(const std::string &osKey, const std::string &osMessage)
{
    unsigned char abyDigest[QOX_SHA256_HASH_SIZE];
    QOX_HMAC_SHA256(osKey.data(), osKey.size(), osMessage.data(),
                    osMessage.size(), abyDigest);
    return OracleHex(abyDigest, sizeof(abyDigest));
}

TEST(QOXDigest, PublishedVectors)
{
    // FIPS 180-4 examples and the RFC 1321 test suite; these hold even
    // where no oracle is installed.
    EXPECT_EQ(SHA256Hex(""), "e3b0c44298fc1c149afbf4c8996fb924"
                             "27ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SHA256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223"
                                "b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(SHA256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_STREQ(QOXMD5String(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_STREQ(QOXMD5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_STREQ(QOXMD5String("12345678901234567890123456789012345678901234567"
                              "890123456789012345678901234567890"),
                 "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(QOXDigest, AgreesWithHashlib)
{
    std::string osScript = std::string("import hashlib\n") +
                           ORACLE_PY_TEST_BYTES + "for n in [";
    for (size_t nLen : kDigestLengths)
        osScript += std::to_string(nLen) + ",";
    osScript += "]:\n"
                "    d = test_bytes(n)\n"
                "    print(hashlib.sha256(d).hexdigest(), "
                "hashlib.md5(d).hexdigest())\n";
    std::vector<std::string> aosLines;
    if (!RunPythonOracle(osScript, aosLines))
        GTEST_SKIP() << "python3 with hashlib is not available";
    ASSERT_EQ(aosLines.size(), std::size(kDigestLengths));

    for (size_t i = 0; i < std::size(kDigestLengths); ++i)
    {
        const std::string osData = OracleTestBytes(kDigestLengths[i]);
        EXPECT_EQ(SHA256Hex(osData) + " " + MD5Hex(osData), aosLines[i])
            << "length " << kDigestLengths[i];
    }
}

TEST(QOXDigest, AnySplitOfTheInputGivesTheSameDigest)
{
    const std::string osData = OracleTestBytes(1000);
    const std::string osSHA256 = SHA256Hex(osData);
    const std::string osMD5 = MD5Hex(osData);

    // Pieces that leave the buffers partly filled, exactly full, or that
    // cross a block boundary from a partly filled buffer.
    for (size_t nPiece : {size_t(1), size_t(3), size_t(55), size_t(63),
                          size_t(64), size_t(65), size_t(200)})
    {
        QOX_SHA256Context sSHA;
        QOX_SHA256Init(&sSHA);
        QOXMD5Context sMD5;
        QOXMD5Init(&sMD5);
        for (size_t nPos = 0; nPos < osData.size(); nPos += nPiece)
        {
            const size_t nLen = std::min(nPiece, osData.size() - nPos);
            QOX_SHA256Update(&sSHA, osData.data() + nPos, nLen);
            QOXMD5Update(&sMD5, osData.data() + nPos, nLen);
            // Empty updates in between change nothing.
            QOX_SHA256Update(&sSHA, nullptr, 0);
            QOXMD5Update(&sMD5, nullptr, 0);
        }
        unsigned char abySHA[QOX_SHA256_HASH_SIZE];
        QOX_SHA256Final(&sSHA, abySHA);
        unsigned char abyMD5[16];
        QOXMD5Final(abyMD5, &sMD5);
        EXPECT_EQ(OracleHex(abySHA, sizeof(abySHA)), osSHA256)
            << "pieces of " << nPiece;
        EXPECT_EQ(OracleHex(abyMD5, sizeof(abyMD5)), osMD5)
            << "pieces of " << nPiece;
    }
}

TEST(QOXDigest, HMACAgreesWithPythonHmac)
{
    // Key lengths: empty, short, exactly one block, one byte over (hashed
    // first), and the 131-byte keys of RFC 4231.
    struct Case
    {
        size_t nKeyLen;
        size_t nMessageLen;
    };
    const Case asCases[] = {{0, 0},  {0, 50},  {4, 28},    {20, 8},
                            {32, 64}, {64, 64}, {65, 100},  {131, 54},
                            {131, 152}, {200, 5000}};

    std::string osScript = std::string("import hashlib, hmac\n") +
                           ORACLE_PY_TEST_BYTES + "for k, m in [";
    for (const Case &sCase : asCases)
        osScript += "(" + std::to_string(sCase.nKeyLen) + "," +
                    std::to_string(sCase.nMessageLen) + "),";
    // The key is a different slice of the generator than the message.
    osScript += "]:\n"
                "    key = test_bytes(k + 7)[7:]\n"
                "    print(hmac.new(key, test_bytes(m), hashlib.sha256)"
                ".hexdigest())\n";
    std::vector<std::string> aosLines;
    if (!RunPythonOracle(osScript, aosLines))
        GTEST_SKIP() << "python3 with hmac is not available";
    ASSERT_EQ(aosLines.size(), std::size(asCases));

    for (size_t i = 0; i < std::size(asCases); ++i)
    {
        const std::string osKey =
            OracleTestBytes(asCases[i].nKeyLen + 7).substr(7);
        EXPECT_EQ(HMACHex(osKey, OracleTestBytes(asCases[i].nMessageLen)),
                  aosLines[i])
            << "key " << asCases[i].nKeyLen << ", message "
            << asCases[i].nMessageLen;
    }

    // RFC 4231 test case 2 and test case 6 (131-byte key of 0xaa).
    EXPECT_EQ(HMACHex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c7"
              "5a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(HMACHex(std::string(131, '\xaa'),
                      "Test Using Larger Than Block-Size Key - Hash Key First"),
              "60e431591ee0b67f0d8a26aacbf5b77f"
              "8e0bc6213728c5140546040f0ee37f54");
}

TEST(QOXDigest, FinalStates)
{
    // MD5 clears its whole context.
    QOXMD5Context sMD5;
    QOXMD5Init(&sMD5);
    QOXMD5Update(&sMD5, "abc", 3);
    unsigned char abyMD5[16];
    QOXMD5Final(abyMD5, &sMD5);
    const QOXMD5Context sZero = {};
    EXPECT_EQ(memcmp(&sMD5, &sZero, sizeof(sZero)), 0);

    // SHA-256 with no digest pointer writes nothing and does not crash.
    QOX_SHA256Context sSHA;
    QOX_SHA256Init(&sSHA);
    QOX_SHA256Update(&sSHA, "abc", 3);
    QOX_SHA256Final(&sSHA, nullptr);
}

TEST(QOXDigest, RSASignatureIsUnavailable)
{
    QOXErrorReset();
    QOXPushErrorHandler(QOXQuietErrorHandler);
    unsigned int nSigLen = 1234;
    unsigned char *pabySig =
        QOXRSASHA256Sign("-----BEGIN PRIVATE KEY-----", "data", 4, &nSigLen);
    QOXPopErrorHandler();
    EXPECT_EQ(pabySig, nullptr);
    EXPECT_EQ(nSigLen, 0U);
    EXPECT_EQ(QOXGetLastErrorType(), QE_Failure);
    EXPECT_EQ(QOXGetLastErrorNo(), QOXE_Unsupported);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "QOXRSASHA256Sign() not implemented: VOXA must be built "
                 "against libcrypto++ or libcrypto (openssl)");
}

}  // namespace
