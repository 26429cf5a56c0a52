// The ".ind" attribute index file: header layout, key encodings, B-tree
// lookups checked against a brute-force scan for every indexable type,
// damaged files, and the indexes of native tables and of other layers.
#include "mitab_test_helpers.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "voxa.h"
#include "zek_api.h"
#include "zek_attrind.h"
#include "zek_feature_api.h"
#include "zek_miattrind_p.h"

#include <functional>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace
{

using mitabtest::Catcher;
using mitabtest::ReadBytes;
using mitabtest::WriteBytes;

int32_t GetLE32(const std::vector<unsigned char> &aby, size_t nOff)
{
    return static_cast<int32_t>(aby[nOff] | (aby[nOff + 1] << 8) |
                                (aby[nOff + 2] << 16) |
                                (static_cast<uint32_t>(aby[nOff + 3]) << 24));
}

void PutLE32(std::vector<unsigned char> &aby, size_t nOff, int32_t n)
{
    for (int i = 0; i < 4; i++)
        aby[nOff + i] = static_cast<unsigned char>(static_cast<uint32_t>(n) >> (8 * i));
}

std::vector<int32_t> FindAll(TABINDFile &oFile, int nIndex,
                             const uint8_t *pKey)
{
    std::vector<int32_t> an;
    // The key buffer is shared by the index: keep a copy.
    const int nKeyLength = oFile.GetRootNode(nIndex)->GetKeyLength();
    std::vector<uint8_t> abyKey(pKey, pKey + nKeyLength);
    int32_t n = oFile.FindFirst(nIndex, abyKey.data());
    while (n > 0 && an.size() < 100000)
    {
        an.push_back(n);
        n = oFile.FindNext(nIndex, abyKey.data());
    }
    if (n < 0)
        an.push_back(n);
    std::sort(an.begin(), an.end());
    return an;
}

/* ------------------------------------------------------------------ */
/* Header and keys                                                     */
/* ------------------------------------------------------------------ */

TEST(MITABIndFile, NewFileHeaderAndName)
{
    voxatest::ScratchDir oDir("mitab_ind");
    {
        TABINDFile oFile;
        ASSERT_EQ(oFile.Open((oDir / "table.tab").c_str(), "wb"), 0);
        EXPECT_STREQ(oFile.GetFilename(), (oDir / "table.ind").c_str());
        EXPECT_EQ(oFile.GetNumIndexes(), 0);
        {
            Catcher oCatcher;
            EXPECT_EQ(oFile.Open((oDir / "x.ind").c_str(), "w"), -1);
            EXPECT_TRUE(
                oCatcher.Has("object already contains an open file"));
        }
        // Slot count 0 until an index exists.
        const auto aby = ReadBytes(oDir / "table.ind");
        ASSERT_EQ(aby.size(), 512u);
        EXPECT_EQ(GetLE32(aby, 0), 24242424);
        EXPECT_EQ(aby[12] | (aby[13] << 8), 0);
        EXPECT_EQ(oFile.CreateIndex(TABFInteger, 10), 1);
        EXPECT_EQ(oFile.CreateIndex(TABFChar, 20), 2);
        oFile.Close();
    }
    const auto aby = ReadBytes(oDir / "table.ind");
    ASSERT_EQ(aby.size(), 3u * 512u);
    const int anExpected[][2] = {{0, 24242424}};
    EXPECT_EQ(GetLE32(aby, 0), anExpected[0][1]);
    EXPECT_EQ(aby[4] | (aby[5] << 8), 100);
    EXPECT_EQ(aby[6] | (aby[7] << 8), 512);
    EXPECT_EQ(aby[12] | (aby[13] << 8), 2);
    EXPECT_EQ(aby[14] | (aby[15] << 8), 5607);
    EXPECT_EQ(aby[16] | (aby[17] << 8), 10);
    EXPECT_EQ(aby[18] | (aby[19] << 8), 24861);
    // Descriptors: root offset, max entries, depth, key length.
    EXPECT_EQ(GetLE32(aby, 48), 512);
    EXPECT_EQ(aby[52] | (aby[53] << 8), 62);
    EXPECT_EQ(aby[54], 1);
    EXPECT_EQ(aby[55], 4);
    EXPECT_EQ(GetLE32(aby, 64), 1024);
    EXPECT_EQ(aby[68] | (aby[69] << 8), 20);
    EXPECT_EQ(aby[71], 20);
    // An empty node: no entries, no neighbours.
    EXPECT_EQ(GetLE32(aby, 512), 0);
    EXPECT_EQ(GetLE32(aby, 516), 0);
    EXPECT_EQ(GetLE32(aby, 520), 0);

    TABINDFile oFile;
    Catcher oCatcher;
    EXPECT_EQ(oFile.Open((oDir / "table.ind").c_str(), "x"), -1);
    EXPECT_TRUE(oCatcher.Has("access mode \"x\" not supported"));
    EXPECT_EQ(oFile.Open((oDir / "missing.ind").c_str(), "r"), -1);
    EXPECT_TRUE(oCatcher.Has("Open() failed for"));
}

TEST(MITABIndFile, KeyEncodings)
{
    voxatest::ScratchDir oDir("mitab_ind");
    TABINDFile oFile;
    ASSERT_EQ(oFile.Open((oDir / "k.ind").c_str(), "w"), 0);
    const int nInt = oFile.CreateIndex(TABFInteger, 0);
    const int nSmall = oFile.CreateIndex(TABFSmallInt, 0);
    const int nReal = oFile.CreateIndex(TABFFloat, 0);
    const int nChar = oFile.CreateIndex(TABFChar, 6);
    const int nWide = oFile.CreateIndex(TABFChar, 200);

    struct IntCase
    {
        int nIndex;
        int32_t nValue;
        std::vector<uint8_t> aby;
    };
    const IntCase asInts[] = {
        {nInt, 1, {0x80, 0x00, 0x00, 0x01}},
        {nInt, 0, {0x80, 0x00, 0x00, 0x00}},
        {nInt, -1, {0x80, 0x00, 0x00, 0xFF}},
        {nInt, 0x01020304, {0x81, 0x02, 0x03, 0x04}},
        {nInt, -16777217, {0x7F, 0x00, 0x00, 0xFF}},
        {nSmall, 258, {0x81, 0x02}},
        {nSmall, -2, {0x80, 0xFE}},
    };
    for (const auto &sCase : asInts)
    {
        SCOPED_TRACE(sCase.nValue);
        const uint8_t *p = oFile.BuildKey(sCase.nIndex, sCase.nValue);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(p, p + sCase.aby.size()), sCase.aby);
    }

    const uint8_t *p = oFile.BuildKey(nReal, 1.0);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8),
              (std::vector<uint8_t>{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
    p = oFile.BuildKey(nReal, -2.0);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8),
              (std::vector<uint8_t>{0x40, 0, 0, 0, 0, 0, 0, 0}));

    p = oFile.BuildKey(nChar, "abc");
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6),
              (std::vector<uint8_t>{'A', 'B', 'C', 0, 0, 0}));
    p = oFile.BuildKey(nChar, "abcdefgh");
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6),
              (std::vector<uint8_t>{'A', 'B', 'C', 'D', 'E', 'F'}));
    EXPECT_EQ(oFile.BuildKey(nChar, static_cast<const char *>(nullptr)),
              nullptr);
    // 128-byte keys, 3 to a node.
    EXPECT_EQ(oFile.GetRootNode(nWide)->GetKeyLength(), 128);
    EXPECT_EQ(oFile.GetRootNode(nWide)->GetMaxNumEntries(), 3);

    // A text key of "abc" finds "ABC".
    std::vector<uint8_t> abyKey(oFile.BuildKey(nChar, "ABC"),
                                oFile.BuildKey(nChar, "ABC") + 6);
    ASSERT_EQ(oFile.AddEntry(nChar, abyKey.data(), 7), 0);
    EXPECT_EQ(oFile.FindFirst(nChar, oFile.BuildKey(nChar, "abc")), 7);

    Catcher oCatcher;
    EXPECT_EQ(oFile.BuildKey(0, 1), nullptr);
    EXPECT_TRUE(oCatcher.Has("No field index number 0 in"));
    EXPECT_TRUE(oCatcher.Has("Valid range is [1..5]."));
    EXPECT_EQ(oFile.FindFirst(6, abyKey.data()), -1);
    EXPECT_EQ(oFile.CreateIndex(TABFDateTime, 0), -1);
    EXPECT_TRUE(oCatcher.Has("Index on fields of type DateTime not supported"));
    oFile.Close();
    EXPECT_EQ(oFile.BuildKey(1, 1), nullptr);
    EXPECT_TRUE(oCatcher.Has("TABINDFile: File has not been opened yet!"));
}

TEST(MITABIndFile, TwentyNineIndexesAndFreeSlots)
{
    voxatest::ScratchDir oDir("mitab_ind");
    const std::string osPath = oDir / "many.ind";
    {
        TABINDFile oFile;
        ASSERT_EQ(oFile.Open(osPath.c_str(), "w"), 0);
        for (int i = 1; i <= 29; i++)
            ASSERT_EQ(oFile.CreateIndex(TABFInteger, 0), i);
        Catcher oCatcher;
        EXPECT_EQ(oFile.CreateIndex(TABFInteger, 0), -1);
        EXPECT_TRUE(oCatcher.Has(
            "A dataset can contain only a maximum of 29 indexes."));
        EXPECT_TRUE(oCatcher.HasNumber(QOXE_Generic));
        oFile.Close();
    }
    // Free slot 3 and reopen for update: the next index takes it.
    auto aby = ReadBytes(osPath);
    std::fill(aby.begin() + 48 + 2 * 16, aby.begin() + 48 + 3 * 16, 0);
    WriteBytes(osPath, aby);
    TABINDFile oFile;
    ASSERT_EQ(oFile.Open(osPath.c_str(), "r+"), 0);
    EXPECT_EQ(oFile.GetNumIndexes(), 29);
    {
        Catcher oCatcher;
        EXPECT_EQ(oFile.FindFirst(3, oFile.BuildKey(1, 1)), -1);
    }
    EXPECT_EQ(oFile.CreateIndex(TABFSmallInt, 0), 3);
    const uint8_t *pKey = oFile.BuildKey(3, 12);
    ASSERT_EQ(oFile.AddEntry(3, pKey, 5), 0);
    oFile.Close();
    // New nodes went after the existing blocks.
    EXPECT_EQ(ReadBytes(osPath).size(), 31u * 512u);
    ASSERT_EQ(oFile.Open(osPath.c_str(), "r"), 0);
    EXPECT_EQ(oFile.FindFirst(3, oFile.BuildKey(3, 12)), 5);
}

/* ------------------------------------------------------------------ */
/* Lookups against a brute-force scan                                  */
/* ------------------------------------------------------------------ */

struct TypeCase
{
    TABNativeType eType;
    int nWidth;
    int nRecords;
    int nDistinct;
};

TEST(MITABIndFile, LookupsMatchScanForEveryType)
{
    const TypeCase asCases[] = {
        {TABFInteger, 0, 6000, 900},  {TABFSmallInt, 0, 3000, 300},
        {TABFFloat, 0, 3000, 500},    {TABFDecimal, 0, 1500, 40},
        {TABFDate, 0, 2000, 300},     {TABFLogical, 0, 700, 2},
        {TABFTime, 0, 2000, 700},     {TABFChar, 12, 2500, 400},
        {TABFChar, 200, 400, 60},
    };
    voxatest::ScratchDir oDir("mitab_ind");
    std::mt19937 oRand(81);
    int iCase = 0;
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(iCase);
        const std::string osPath =
            oDir / QOXSPrintf("t%d.ind", iCase++);

        // Values: integers (negative ones too), reals or texts.
        std::vector<int32_t> anValues;
        std::vector<double> adValues;
        std::vector<std::string> aosValues;
        for (int i = 0; i < sCase.nDistinct; i++)
        {
            anValues.push_back(static_cast<int32_t>(oRand() % 2000000) -
                               1000000);
            if (sCase.eType == TABFSmallInt)
                anValues.back() = static_cast<int16_t>(anValues.back());
            if (sCase.eType == TABFLogical)
                anValues.back() = i;
            adValues.push_back((static_cast<double>(oRand()) - 2e9) / 977.0);
            std::string os;
            const int nLen = 1 + static_cast<int>(oRand() % 30);
            for (int j = 0; j < nLen; j++)
                os += static_cast<char>('a' + oRand() % 4);
            aosValues.push_back(os);
        }
        const bool bReal =
            sCase.eType == TABFFloat || sCase.eType == TABFDecimal;
        const bool bText = sCase.eType == TABFChar;

        // record -> value number; skewed so that some keys repeat across
        // many nodes.
        std::vector<int> aiValueOfRecord;
        for (int i = 0; i < sCase.nRecords; i++)
        {
            int iValue = static_cast<int>(oRand() % sCase.nDistinct);
            if (oRand() % 5 == 0)
                iValue = 0;
            aiValueOfRecord.push_back(iValue);
        }
        std::vector<int> aiOrder(sCase.nRecords);
        for (int i = 0; i < sCase.nRecords; i++)
            aiOrder[i] = i;
        std::shuffle(aiOrder.begin(), aiOrder.end(), oRand);

        const auto BuildKey = [&](TABINDFile &oFile, int iValue)
        {
            if (bReal)
                return oFile.BuildKey(1, adValues[iValue]);
            if (bText)
                return oFile.BuildKey(1, aosValues[iValue].c_str());
            return oFile.BuildKey(1, anValues[iValue]);
        };

        {
            TABINDFile oFile;
            ASSERT_EQ(oFile.Open(osPath.c_str(), "w"), 0);
            ASSERT_EQ(oFile.CreateIndex(sCase.eType, sCase.nWidth), 1);
            // Half now, half after reopening for update.
            for (int i = 0; i < sCase.nRecords / 2; i++)
            {
                const int iRec = aiOrder[i];
                ASSERT_EQ(oFile.AddEntry(1, BuildKey(oFile, aiValueOfRecord[iRec]),
                                         iRec + 1),
                          0);
            }
            ASSERT_EQ(oFile.Close(), 0);
            ASSERT_EQ(oFile.Open(osPath.c_str(), "r+"), 0);
            for (int i = sCase.nRecords / 2; i < sCase.nRecords; i++)
            {
                const int iRec = aiOrder[i];
                ASSERT_EQ(oFile.AddEntry(1, BuildKey(oFile, aiValueOfRecord[iRec]),
                                         iRec + 1),
                          0);
            }
            ASSERT_EQ(oFile.Close(), 0);
        }

        TABINDFile oFile;
        ASSERT_EQ(oFile.Open(osPath.c_str(), "r"), 0);
        ASSERT_EQ(oFile.SetKeyFieldType(1, sCase.eType), 0);
        EXPECT_GE(oFile.GetRootNode(1)->GetSubTreeDepth(), 2);
        // Values that compare equal as keys (texts cut to the key length,
        // upper-cased) form one group.
        std::map<std::vector<uint8_t>, std::set<int32_t>> oExpected;
        const int nKeyLength = oFile.GetRootNode(1)->GetKeyLength();
        for (int i = 0; i < sCase.nRecords; i++)
        {
            const uint8_t *p = BuildKey(oFile, aiValueOfRecord[i]);
            oExpected[std::vector<uint8_t>(p, p + nKeyLength)].insert(i + 1);
        }
        for (const auto &oPair : oExpected)
        {
            const std::vector<int32_t> anGot =
                FindAll(oFile, 1, oPair.first.data());
            const std::vector<int32_t> anWant(oPair.second.begin(),
                                              oPair.second.end());
            ASSERT_EQ(anGot, anWant);
        }
        // Values never written give nothing.
        if (!bText && !bReal)
        {
            const uint8_t *p = oFile.BuildKey(1, 1234567890);
            EXPECT_EQ(oFile.FindFirst(1, p), 0);
        }
        else if (bText)
        {
            EXPECT_EQ(oFile.FindFirst(1, oFile.BuildKey(1, "zzz")), 0);
            EXPECT_EQ(oFile.FindFirst(1, oFile.BuildKey(1, "")), 0);
        }
        else
        {
            EXPECT_EQ(oFile.FindFirst(1, oFile.BuildKey(1, 0.5)), 0);
        }
    }
}

TEST(MITABIndFile, RootSplitKeepsRootOffset)
{
    voxatest::ScratchDir oDir("mitab_ind");
    const std::string osPath = oDir / "split.ind";
    TABINDFile oFile;
    ASSERT_EQ(oFile.Open(osPath.c_str(), "w"), 0);
    ASSERT_EQ(oFile.CreateIndex(TABFInteger, 0), 1);
    const int32_t nRootPtr = oFile.GetRootNode(1)->GetNodeBlockPtr();
    for (int i = 0; i < 62; i++)
        ASSERT_EQ(oFile.AddEntry(1, oFile.BuildKey(1, i), i + 1), 0);
    EXPECT_EQ(oFile.GetRootNode(1)->GetSubTreeDepth(), 1);
    ASSERT_EQ(oFile.AddEntry(1, oFile.BuildKey(1, 62), 63), 0);
    EXPECT_EQ(oFile.GetRootNode(1)->GetSubTreeDepth(), 2);
    EXPECT_EQ(oFile.GetRootNode(1)->GetNodeBlockPtr(), nRootPtr);
    oFile.Close();

    const auto aby = ReadBytes(osPath);
    EXPECT_EQ(GetLE32(aby, 48), nRootPtr);
    EXPECT_EQ(aby[54], 2);
    // The root has two children; its leftmost key is all zeros.
    EXPECT_EQ(GetLE32(aby, nRootPtr), 2);
    EXPECT_EQ(GetLE32(aby, nRootPtr + 12), 0);
    // The two leaves are chained both ways.
    const int32_t nLeft = GetLE32(aby, nRootPtr + 16);
    const int32_t nRight = GetLE32(aby, nRootPtr + 24);
    EXPECT_EQ(GetLE32(aby, nLeft) + GetLE32(aby, nRight), 63);
    EXPECT_EQ(GetLE32(aby, nLeft + 8), nRight);
    EXPECT_EQ(GetLE32(aby, nRight + 4), nLeft);

    ASSERT_EQ(oFile.Open(osPath.c_str(), "r"), 0);
    for (int i = 0; i <= 62; i++)
        EXPECT_EQ(oFile.FindFirst(1, oFile.BuildKey(1, i)), i + 1) << i;
}

TEST(MITABIndFile, DuplicatesAcrossNodesAndUniqueFlag)
{
    voxatest::ScratchDir oDir("mitab_ind");
    const std::string osPath = oDir / "dup.ind";
    TABINDFile oFile;
    ASSERT_EQ(oFile.Open(osPath.c_str(), "w"), 0);
    ASSERT_EQ(oFile.CreateIndex(TABFInteger, 0), 1);
    // 300 entries of key 7 between runs of other keys: several leaves.
    int32_t nRec = 1;
    for (int i = 0; i < 100; i++)
        oFile.AddEntry(1, oFile.BuildKey(1, 3), nRec++);
    for (int i = 0; i < 300; i++)
        oFile.AddEntry(1, oFile.BuildKey(1, 7), nRec++);
    for (int i = 0; i < 100; i++)
        oFile.AddEntry(1, oFile.BuildKey(1, 9), nRec++);
    std::vector<int32_t> an = FindAll(oFile, 1, oFile.BuildKey(1, 7));
    ASSERT_EQ(an.size(), 300u);
    EXPECT_EQ(an.front(), 101);
    EXPECT_EQ(an.back(), 400);
    ASSERT_EQ(oFile.SetKeyUnique(1, true), 0);
    // A unique tree stops at the first child holding the key.
    EXPECT_GT(oFile.FindFirst(1, oFile.BuildKey(1, 7)), 0);
    Catcher oCatcher;
    EXPECT_EQ(oFile.SetKeyUnique(2, true), -1);
}

/* ------------------------------------------------------------------ */
/* Damaged files                                                       */
/* ------------------------------------------------------------------ */

std::vector<unsigned char> MakeTwoLevelFile(const std::string &osPath)
{
    TABINDFile oFile;
    oFile.Open(osPath.c_str(), "w");
    oFile.CreateIndex(TABFInteger, 0);
    for (int i = 0; i < 200; i++)
        oFile.AddEntry(1, oFile.BuildKey(1, i), i + 1);
    oFile.Close();
    return ReadBytes(osPath);
}

TEST(MITABIndFile, DamagedFiles)
{
    voxatest::ScratchDir oDir("mitab_ind");
    const std::string osPath = oDir / "d.ind";
    const auto abyGood = MakeTwoLevelFile(osPath);
    const int32_t nRoot = GetLE32(abyGood, 48);
    ASSERT_EQ(abyGood[54], 2);

    struct Damage
    {
        const char *pszName;
        std::function<void(std::vector<unsigned char> &)> pfn;
        const char *pszOpenError;    // failure at Open, or null
        const char *pszSearchError;  // failure at FindFirst, or null
    };
    const Damage asDamages[] = {
        {"magic", [](auto &a) { a[0] ^= 1; }, "Invalid Magic Cookie", nullptr},
        {"no slot", [](auto &a) { a[12] = 0; a[13] = 0; },
         "Invalid number of indexes (0)", nullptr},
        {"30 slots", [](auto &a) { a[12] = 30; }, "Invalid number of indexes (30)",
         nullptr},
        {"short root", [](auto &a) { a.resize(600); }, "ReadFromFile() failed",
         nullptr},
        {"entry count", [nRoot](auto &a) { PutLE32(a, nRoot, 1000); },
         "Invalid number of entries", nullptr},
        {"child loop",
         [nRoot](auto &a)
         {
             // Every child pointer of the root points back to the root.
             const int n = GetLE32(a, nRoot);
             for (int i = 0; i < n; i++)
                 PutLE32(a, nRoot + 12 + i * 8 + 4, nRoot);
         },
         nullptr, "Invalid child node pointer structure"},
        {"unaligned child",
         [nRoot](auto &a)
         {
             const int n = GetLE32(a, nRoot);
             for (int i = 0; i < n; i++)
                 PutLE32(a, nRoot + 12 + i * 8 + 4, 700);
         },
         nullptr, "Invalid child node pointer"},
    };
    for (const auto &sDamage : asDamages)
    {
        SCOPED_TRACE(sDamage.pszName);
        auto aby = abyGood;
        sDamage.pfn(aby);
        WriteBytes(osPath, aby);
        Catcher oCatcher;
        TABINDFile oFile;
        const int nOpen = oFile.Open(osPath.c_str(), "r");
        if (sDamage.pszOpenError != nullptr)
        {
            EXPECT_EQ(nOpen, -1);
            EXPECT_TRUE(oCatcher.Has(sDamage.pszOpenError));
            continue;
        }
        ASSERT_EQ(nOpen, 0);
        EXPECT_EQ(oFile.FindFirst(1, oFile.BuildKey(1, 150)), -1);
        EXPECT_TRUE(oCatcher.Has(sDamage.pszSearchError));
    }

    // A leaf chain whose next pointer loops ends FindNext instead of
    // returning the same records for ever.
    {
        TABINDFile oFile;
        ASSERT_EQ(oFile.Open(osPath.c_str(), "w"), 0);
        oFile.CreateIndex(TABFInteger, 0);
        for (int i = 0; i < 150; i++)
            oFile.AddEntry(1, oFile.BuildKey(1, 5), i + 1);
        oFile.Close();
    }
    auto aby = ReadBytes(osPath);
    const int32_t nRoot2 = GetLE32(aby, 48);
    const int nChildren = GetLE32(aby, nRoot2);
    ASSERT_GE(nChildren, 2);
    const int32_t nLast = GetLE32(aby, nRoot2 + 12 + (nChildren - 1) * 8 + 4);
    const int32_t nFirst = GetLE32(aby, nRoot2 + 12 + 4);
    PutLE32(aby, nLast + 8, nFirst);
    WriteBytes(osPath, aby);
    TABINDFile oFile;
    ASSERT_EQ(oFile.Open(osPath.c_str(), "r"), 0);
    Catcher oCatcher;
    const auto an = FindAll(oFile, 1, oFile.BuildKey(1, 5));
    EXPECT_LT(an.size(), 400u);
    EXPECT_EQ(an.front(), -1);

    // A key length that does not match the field type.
    EXPECT_EQ(oFile.SetKeyFieldType(1, TABFSmallInt), -1);
    EXPECT_TRUE(oCatcher.Has("Index key length (4) does not match field type (SmallInt)."));
    EXPECT_EQ(oFile.SetKeyFieldType(1, TABFDate), 0);
}

/* ------------------------------------------------------------------ */
/* Native tables                                                       */
/* ------------------------------------------------------------------ */

TEST(MITABIndFile, NativeTableIndexedFields)
{
    voxatest::ScratchDir oDir("mitab_ind");
    const std::string osTab = oDir / "cities.tab";
    const int nFeatures = 700;
    const auto NameOf = [](int i) { return QOXSPrintf("name%d", i % 37); };
    {
        TABFile oFile;
        ASSERT_EQ(oFile.Open(osTab.c_str(), TABWrite), 0);
        ASSERT_EQ(oFile.AddFieldNative("NAME", TABFChar, 16, 0, true), 0);
        ASSERT_EQ(oFile.AddFieldNative("POP", TABFInteger, 0, 0, true), 0);
        ASSERT_EQ(oFile.AddFieldNative("AREA", TABFFloat), 0);
        ASSERT_EQ(oFile.SetFieldIndexed(2), 0);
        ASSERT_EQ(oFile.AddFieldNative("WHEN", TABFDateTime), 0);
        {
            Catcher oCatcher;
            EXPECT_EQ(oFile.SetFieldIndexed(3), -1);
            EXPECT_EQ(oFile.SetFieldIndexed(9), -1);
            EXPECT_TRUE(oCatcher.Has("Invalid field number in SetFieldIndexed()"));
        }
        EXPECT_TRUE(oFile.IsFieldIndexed(0));
        EXPECT_FALSE(oFile.IsFieldIndexed(3));
        for (int i = 0; i < nFeatures; i++)
        {
            TABPoint oPoint(oFile.GetLayerDefn());
            oPoint.SetGeometryDirectly(new ZEKPoint(i, i));
            oPoint.SetField(0, NameOf(i));
            oPoint.SetField(1, i % 11);
            oPoint.SetField(2, (i % 5) * 0.5);
            ASSERT_EQ(oFile.CreateFeature(&oPoint), ZEKERR_NONE);
        }
        oFile.Close();
    }
    EXPECT_EQ(ReadBytes(oDir / "cities.ind").size() % 512, 0u);
    const std::string osTabText = voxatest::ReadWholeFile(osTab);
    EXPECT_NE(osTabText.find("NAME Char (16) Index 1"), std::string::npos)
        << osTabText;
    EXPECT_NE(osTabText.find("POP Integer Index 2"), std::string::npos);
    EXPECT_NE(osTabText.find("AREA Float Index 3"), std::string::npos);

    const char *const apszFilters[] = {
        "NAME = 'name5'", "NAME = 'NAME5'", "NAME = 'name'",
        "POP = 3",        "POP IN (1, 4)",  "AREA = 1.5",
        "POP = 3 AND NAME = 'name7'",       "POP = 99",
        "POP = 3 OR AREA = 2",
    };
    // Each filter through the indexes, then by a scan of the same table
    // without its ".ind" file.
    std::vector<std::set<VIntBig>> aoIndexed;
    for (int iPass = 0; iPass < 2; iPass++)
    {
        if (iPass == 1)
        {
            ASSERT_EQ(VUQRename((oDir / "cities.ind").c_str(),
                                (oDir / "cities.ind.bak").c_str()),
                      0);
        }
        TABFile oFile;
        ASSERT_EQ(oFile.Open(osTab.c_str(), TABRead), 0);
        if (iPass == 0)
        {
            ASSERT_NE(oFile.GetIndex(), nullptr);
            TABINDFile *poIND = oFile.GetIndexFile();
            ASSERT_NE(poIND, nullptr);
            EXPECT_EQ(poIND->GetNumIndexes(), 3);
        }
        else
        {
            EXPECT_EQ(oFile.GetIndex(), nullptr);
        }
        for (size_t i = 0; i < sizeof(apszFilters) / sizeof(apszFilters[0]);
             i++)
        {
            SCOPED_TRACE(apszFilters[i]);
            ASSERT_EQ(oFile.SetAttributeFilter(apszFilters[i]), ZEKERR_NONE);
            std::set<VIntBig> oGot;
            while (ZEKFeature *poFeature = oFile.GetNextFeature())
            {
                oGot.insert(poFeature->GetFID());
                delete poFeature;
            }
            if (iPass == 0)
                aoIndexed.push_back(oGot);
            else
                EXPECT_EQ(aoIndexed[i], oGot);
        }
    }
    // A sanity check of the scan itself.
    std::set<VIntBig> oPop3;
    for (int i = 0; i < nFeatures; i++)
        if (i % 11 == 3)
            oPop3.insert(i + 1);
    EXPECT_EQ(aoIndexed[3], oPop3);
}

std::set<VIntBig> QueryFIDs(TABFile &oFile, const char *pszWhere)
{
    std::set<VIntBig> oGot;
    if (oFile.SetAttributeFilter(pszWhere) != ZEKERR_NONE)
        return oGot;
    while (ZEKFeature *poFeature = oFile.GetNextFeature())
    {
        oGot.insert(poFeature->GetFID());
        delete poFeature;
    }
    return oGot;
}

TEST(MITABIndFile, NativeTableUpdateKeepsIndexAnswering)
{
    voxatest::ScratchDir oDir("mitab_ind");
    const std::string osTab = oDir / "upd.tab";
    std::map<VIntBig, int> oPop;  // what the table holds
    {
        TABFile oFile;
        ASSERT_EQ(oFile.Open(osTab.c_str(), TABWrite), 0);
        ASSERT_EQ(oFile.AddFieldNative("POP", TABFInteger, 0, 0, true), 0);
        for (int i = 0; i < 300; i++)
        {
            TABPoint oPoint(oFile.GetLayerDefn());
            oPoint.SetGeometryDirectly(new ZEKPoint(i, i));
            oPoint.SetField(0, i % 7);
            ASSERT_EQ(oFile.CreateFeature(&oPoint), ZEKERR_NONE);
            oPop[i + 1] = i % 7;
        }
        oFile.Close();
    }
    const auto Expected = [&oPop](int nValue)
    {
        std::set<VIntBig> o;
        for (const auto &oPair : oPop)
            if (oPair.second == nValue)
                o.insert(oPair.first);
        return o;
    };
    {
        TABFile oFile;
        ASSERT_EQ(oFile.Open(osTab.c_str(), TABReadWrite), 0);
        EXPECT_EQ(QueryFIDs(oFile, "POP = 3"), Expected(3));
        // New records, a deleted one and an attribute rewrite.
        for (int i = 0; i < 20; i++)
        {
            std::unique_ptr<ZEKFeature> poFeature(
                new ZEKFeature(oFile.GetLayerDefn()));
            poFeature->SetField(0, 3);
            poFeature->SetGeometryDirectly(new ZEKPoint(-i, -i));
            ASSERT_EQ(static_cast<ZEKLayer &>(oFile).CreateFeature(
                          poFeature.get()),
                      ZEKERR_NONE);
            oPop[poFeature->GetFID()] = 3;
        }
        ASSERT_EQ(oFile.DeleteFeature(4), ZEKERR_NONE);
        oPop.erase(4);
        std::unique_ptr<ZEKFeature> poFeature(oFile.GetFeature(11));
        ASSERT_NE(poFeature, nullptr);
        poFeature->SetField(0, 5);
        ASSERT_EQ(oFile.SetFeature(poFeature.get()), ZEKERR_NONE);
        oPop[11] = 5;
        EXPECT_EQ(QueryFIDs(oFile, "POP = 3"), Expected(3));
        EXPECT_EQ(QueryFIDs(oFile, "POP = 5"), Expected(5));
    }
    TABFile oFile;
    ASSERT_EQ(oFile.Open(osTab.c_str(), TABRead), 0);
    ASSERT_NE(oFile.GetIndex(), nullptr);
    EXPECT_EQ(QueryFIDs(oFile, "POP = 3"), Expected(3));
    EXPECT_EQ(QueryFIDs(oFile, "POP = 5"), Expected(5));
    EXPECT_EQ(QueryFIDs(oFile, "POP = 4"), Expected(4));
}

/* ------------------------------------------------------------------ */
/* Attribute indexes of other layers                                   */
/* ------------------------------------------------------------------ */

TEST(MITABIndFile, CreateIndexOfAnotherLayerPersists)
{
    VOXAAllRegister();
    VOXADriverH hShape = VOXAGetDriverByName("ESRI Shapefile");
    if (hShape == nullptr)
        GTEST_SKIP() << "no shapefile driver";
    voxatest::ScratchDir oDir("mitab_ind");
    const std::string osShp = oDir / "pts.shp";
    {
        VOXADatasetH hDS =
            VOXACreate(hShape, osShp.c_str(), 0, 0, 0, VDT_Unknown, nullptr);
        ASSERT_NE(hDS, nullptr);
        ZEKLayerH hLayer =
            VOXADatasetCreateLayer(hDS, "pts", nullptr, wkbPoint, nullptr);
        ASSERT_NE(hLayer, nullptr);
        ZEKFieldDefnH hFld = ZEK_Fld_Create("code", ZFTInteger);
        ZEK_L_CreateField(hLayer, hFld, TRUE);
        ZEK_Fld_Destroy(hFld);
        hFld = ZEK_Fld_Create("label", ZFTString);
        ZEK_Fld_SetWidth(hFld, 20);
        ZEK_L_CreateField(hLayer, hFld, TRUE);
        ZEK_Fld_Destroy(hFld);
        for (int i = 0; i < 500; i++)
        {
            ZEKFeatureH hFeat = ZEK_F_Create(ZEK_L_GetLayerDefn(hLayer));
            ZEK_F_SetFieldInteger(hFeat, 0, i % 13);
            ZEK_F_SetFieldString(hFeat, 1, QOXSPrintf("l%d", i % 7));
            ZEKGeometryH hPt = ZEK_G_CreateGeometry(wkbPoint);
            ZEK_G_SetPoint_2D(hPt, 0, i, i);
            ZEK_F_SetGeometryDirectly(hFeat, hPt);
            ASSERT_EQ(ZEK_L_CreateFeature(hLayer, hFeat), ZEKERR_NONE);
            ZEK_F_Destroy(hFeat);
        }
        VOXADatasetExecuteSQL(hDS, "CREATE INDEX ON pts USING code", nullptr,
                              nullptr);
        VOXADatasetExecuteSQL(hDS, "CREATE INDEX ON pts USING label", nullptr,
                              nullptr);
        VOXAClose(hDS);
    }
    const auto aby = ReadBytes(oDir / "pts.ind");
    ASSERT_GE(aby.size(), 3u * 512u);
    EXPECT_EQ(GetLE32(aby, 0), 24242424);
    EXPECT_EQ(aby[12], 2);

    VOXADatasetH hDS = VOXAOpenEx(osShp.c_str(), VOXA_OF_VECTOR, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(hDS, nullptr);
    ZEKLayerH hLayer = VOXADatasetGetLayer(hDS, 0);
    auto poLayer = reinterpret_cast<ZEKLayer *>(hLayer);
    for (const char *pszWhere : {"code = 4", "label = 'l3'"})
    {
        SCOPED_TRACE(pszWhere);
        ASSERT_EQ(ZEK_L_SetAttributeFilter(hLayer, pszWhere), ZEKERR_NONE);
        int nCount = 0;
        while (ZEKFeatureH hFeat = ZEK_L_GetNextFeature(hLayer))
        {
            const int nFID = static_cast<int>(ZEK_F_GetFID(hFeat));
            if (STARTS_WITH(pszWhere, "code"))
                EXPECT_EQ(nFID % 13, 4);
            else
                EXPECT_EQ(nFID % 7, 3);
            nCount++;
            ZEK_F_Destroy(hFeat);
        }
        int nExpected = 0;
        for (int i = 0; i < 500; i++)
            nExpected += STARTS_WITH(pszWhere, "code") ? (i % 13 == 4)
                                                      : (i % 7 == 3);
        EXPECT_EQ(nCount, nExpected);
        // The layer read its indexes from the ".ind" file.
        ASSERT_NE(poLayer->GetIndex(), nullptr);
        EXPECT_NE(poLayer->GetIndex()->GetIndexOfField(
                      STARTS_WITH(pszWhere, "code") ? 0 : 1),
                  nullptr);
    }
    VOXAClose(hDS);
}

}  // namespace
