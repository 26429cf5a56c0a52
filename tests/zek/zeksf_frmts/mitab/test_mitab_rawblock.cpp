// Raw blocks of MapInfo binary files: typed little-endian values written
// and read across block boundaries (checked against Python's struct),
// moving inside and between blocks, short blocks, deleted blocks and the
// allocation of block addresses.
#include "mitab_test_helpers.h"

#include "qox_string.h"

#include <cstring>
#include <limits>
#include <memory>

using namespace mitabtest;

namespace
{

struct TypedValue
{
    char chFmt;  // Python struct code: B h i f d
    double dfValue;
};

int SizeOf(char chFmt)
{
    switch (chFmt)
    {
        case 'B':
            return 1;
        case 'h':
            return 2;
        case 'i':
        case 'f':
            return 4;
        default:
            return 8;
    }
}

/* Addresses of the values laid out from nStart: a value that does not fit
 * in what is left of its block starts the next block. */
std::vector<int> LayOut(const std::vector<TypedValue> &asValues, int nStart,
                        int nBlockSize)
{
    std::vector<int> anAddr;
    int nAddr = nStart;
    for (const auto &sValue : asValues)
    {
        const int nSize = SizeOf(sValue.chFmt);
        if (nAddr % nBlockSize + nSize > nBlockSize)
            nAddr = (nAddr / nBlockSize + 1) * nBlockSize;
        anAddr.push_back(nAddr);
        nAddr += nSize;
    }
    return anAddr;
}

const std::vector<TypedValue> &Values()
{
    static const std::vector<TypedValue> asValues = {
        {'i', 123456789},  {'d', -1234.5678}, {'h', -32768},
        {'h', 32767},      {'B', 255},        {'i', -2147483648.0},
        {'i', 2147483647}, {'f', 0.1},        {'d', 1e300},
        {'f', -2.25},      {'B', 0},          {'d', -0.5},
        {'h', -1},         {'i', -1},         {'d', 6.02214076e23},
        {'f', 1.5e-30},    {'i', 42424242},   {'h', 500},
    };
    return asValues;
}

std::string PyValue(double dfValue)
{
    return QOXSPrintf("%.17g", dfValue);
}

bool WriteTyped(TABRawBinBlock &oBlock, const TypedValue &sValue)
{
    switch (sValue.chFmt)
    {
        case 'B':
            return oBlock.WriteByte(static_cast<uint8_t>(sValue.dfValue)) == 0;
        case 'h':
            return oBlock.WriteInt16(static_cast<int16_t>(sValue.dfValue)) ==
                   0;
        case 'i':
            return oBlock.WriteInt32(static_cast<int32_t>(sValue.dfValue)) ==
                   0;
        case 'f':
            return oBlock.WriteFloat(static_cast<float>(sValue.dfValue)) == 0;
        default:
            return oBlock.WriteDouble(sValue.dfValue) == 0;
    }
}

double ReadTyped(TABRawBinBlock &oBlock, char chFmt)
{
    switch (chFmt)
    {
        case 'B':
            return oBlock.ReadByte();
        case 'h':
            return oBlock.ReadInt16();
        case 'i':
            return oBlock.ReadInt32();
        case 'f':
            return oBlock.ReadFloat();
        default:
            return oBlock.ReadDouble();
    }
}

/* A Python list literal of (format, address, value) tuples. */
std::string PyTable(const std::vector<TypedValue> &asValues,
                    const std::vector<int> &anAddr)
{
    std::string os = "[";
    for (size_t i = 0; i < asValues.size(); i++)
    {
        os += QOXSPrintf("('%c', %d, %s),", asValues[i].chFmt, anAddr[i],
                         PyValue(asValues[i].dfValue).c_str());
    }
    return os + "]";
}

}  // namespace

TEST(MitabRawBlock, TypedWritesAcrossBlocksMatchPythonStruct)
{
    voxatest::ScratchDir oDir("mitab_raw");
    ASSERT_FALSE(oDir.Dir().empty());
    const std::string osPath = oDir / "written.bin";
    const std::vector<int> anAddr = LayOut(Values(), 500, 512);

    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb+");
    ASSERT_NE(fp, nullptr);
    {
        TABRawBinBlock oBlock(TABWrite, true);
        ASSERT_EQ(oBlock.InitNewBlock(fp, 512, 0), 0);
        for (size_t i = 0; i < Values().size(); i++)
        {
            ASSERT_EQ(oBlock.GotoByteInFile(anAddr[i]), 0) << i;
            ASSERT_EQ(oBlock.GetCurAddress(), anAddr[i]);
            ASSERT_TRUE(WriteTyped(oBlock, Values()[i])) << i;
        }
        ASSERT_EQ(oBlock.CommitToFile(), 0);
    }
    VUQFCloseL(fp);

    // Whole blocks are written with a hard block size.
    const auto abyFile = ReadBytes(osPath);
    EXPECT_EQ(abyFile.size() % 512, 0u);
    EXPECT_GT(abyFile.size(), static_cast<size_t>(anAddr.back()));

    VOXA_SKIP_WITHOUT_PY_MODULES("struct");
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import struct\n"
        "data = open('" + osPath + "', 'rb').read()\n"
        "bad = 0\n"
        "for fmt, addr, value in " + PyTable(Values(), anAddr) + ":\n"
        "    if fmt in 'Bhi': value = int(value)\n"
        "    want = struct.pack('<' + fmt, value)\n"
        "    got = data[addr:addr + len(want)]\n"
        "    if got != want:\n"
        "        bad += 1\n"
        "        print('mismatch', fmt, addr, got.hex(), want.hex())\n"
        "print('bad', bad)\n",
        osOut));
    EXPECT_EQ(osOut, "bad 0\n");
}

TEST(MitabRawBlock, TypedReadsAcrossBlocksOfPythonWrittenFile)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("struct");
    voxatest::ScratchDir oDir("mitab_raw");
    ASSERT_FALSE(oDir.Dir().empty());
    const std::string osPath = oDir / "python.bin";
    const std::vector<int> anAddr = LayOut(Values(), 1020, 512);

    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import struct\n"
        "buf = bytearray(" + std::to_string(anAddr.back() + 8) + ")\n"
        "for fmt, addr, value in " + PyTable(Values(), anAddr) + ":\n"
        "    if fmt in 'Bhi': value = int(value)\n"
        "    struct.pack_into('<' + fmt, buf, addr, value)\n"
        "open('" + osPath + "', 'wb').write(buf)\n",
        osOut));

    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    {
        // The file does not end on a block boundary: soft block size.
        TABRawBinBlock oBlock(TABRead, false);
        ASSERT_EQ(oBlock.ReadFromFile(fp, 0, 512), 0);
        for (size_t i = 0; i < Values().size(); i++)
        {
            ASSERT_EQ(oBlock.GotoByteInFile(anAddr[i]), 0) << i;
            const double dfGot = ReadTyped(oBlock, Values()[i].chFmt);
            const double dfWant =
                Values()[i].chFmt == 'f'
                    ? static_cast<double>(static_cast<float>(Values()[i].dfValue))
                    : Values()[i].dfValue;
            EXPECT_EQ(dfGot, dfWant) << i << " at " << anAddr[i];
        }
    }
    VUQFCloseL(fp);
}

TEST(MitabRawBlock, ShortLastBlockAndMovesInsideBlocks)
{
    const std::string osPath = "/vuqmem/mitab_raw_short.bin";
    std::vector<unsigned char> aby(700);
    for (size_t i = 0; i < aby.size(); i++)
        aby[i] = static_cast<unsigned char>(i & 0xff);
    WriteBytes(osPath, aby);

    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    {
        Catcher oCatcher;
        TABRawBinBlock oSoft(TABRead, false);
        ASSERT_EQ(oSoft.ReadFromFile(fp, 512, 512), 0);
        EXPECT_EQ(oSoft.GetUsedSize(), 188);
        EXPECT_EQ(oSoft.GetBlockType(), 0);  // first byte 512 & 0xff
        // In read access the limit is the data, not the block size.
        EXPECT_EQ(oSoft.GotoByteInBlock(188), 0);
        EXPECT_EQ(oSoft.GotoByteInBlock(189), -1);
        EXPECT_TRUE(oCatcher.Has(
            "GotoByteInBlock(): Attempt to go past end of data block."));
        EXPECT_EQ(oSoft.GotoByteInBlock(-1), -1);
        EXPECT_TRUE(oCatcher.Has(
            "GotoByteInBlock(): Attempt to go before start of data block."));
        // A read past the data fails, leaves the position and gives 0.
        ASSERT_EQ(oSoft.GotoByteInBlock(186), 0);
        EXPECT_EQ(oSoft.ReadInt32(), 0);
        EXPECT_EQ(oSoft.GetCurPos(), 186);
        EXPECT_TRUE(oCatcher.Has(
            "ReadBytes(): Attempt to read past end of data block."));
        EXPECT_EQ(oSoft.WriteByte(1), -1);
        EXPECT_TRUE(oCatcher.Has(
            "WriteBytes(): Block does not support write operations."));

        TABRawBinBlock oHard(TABRead, true);
        EXPECT_EQ(oHard.ReadFromFile(fp, 512, 512), -1);
        EXPECT_TRUE(
            oCatcher.Has("ReadFromFile() failed reading 512 bytes at offset "
                         "512."));
        EXPECT_EQ(oHard.GotoByteInFile(-5), -1);
        EXPECT_TRUE(oCatcher.Has(
            "GotoByteInFile(): Attempt to go before start of file."));
    }
    VUQFCloseL(fp);

    // In the write modes the limit is the block size.
    TABRawBinBlock oWrite(TABWrite, true);
    ASSERT_EQ(oWrite.InitNewBlock(nullptr, 512, 0), 0);
    EXPECT_EQ(oWrite.GotoByteInBlock(512), 0);
    EXPECT_EQ(oWrite.GetUsedSize(), 512);
    {
        Catcher oCatcher;
        EXPECT_EQ(oWrite.GotoByteInBlock(513), -1);
        EXPECT_EQ(oWrite.WriteByte(1), -1);
        EXPECT_TRUE(oCatcher.Has(
            "WriteBytes(): Attempt to write past end of data block."));
    }
    VUQUnlink(osPath.c_str());
}

TEST(MitabRawBlock, PaddedStringsAndZeros)
{
    TABRawBinBlock oBlock(TABWrite, true);
    ASSERT_EQ(oBlock.InitNewBlock(nullptr, 64, 0), 0);
    memset(oBlock.GetCurDataPtr(), 'x', 64);
    ASSERT_EQ(oBlock.WritePaddedString(10, "ABC"), 0);
    ASSERT_EQ(oBlock.WritePaddedString(2, "DEFGH"), 0);
    ASSERT_EQ(oBlock.WriteZeros(11), 0);
    EXPECT_EQ(oBlock.GetCurPos(), 23);
    const std::string osGot(reinterpret_cast<char *>(oBlock.GetCurDataPtr()),
                            24);
    EXPECT_EQ(osGot, std::string("ABC       DE") + std::string(11, '\0') + "x");
    // A run that cannot fit stops at the first failing piece of 8.
    Catcher oCatcher;
    ASSERT_EQ(oBlock.GotoByteInBlock(60), 0);
    EXPECT_EQ(oBlock.WriteZeros(10), -1);
    EXPECT_EQ(oBlock.GetCurPos(), 60);
}

TEST(MitabRawBlock, CommitWritesOnlyModifiedBlocksAndFillsGaps)
{
    const std::string osPath = "/vuqmem/mitab_raw_commit.bin";
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb+");
    ASSERT_NE(fp, nullptr);
    {
        TABRawBinBlock oBlock(TABWrite, false);
        ASSERT_EQ(oBlock.InitNewBlock(fp, 512, 1024), 0);
        EXPECT_EQ(oBlock.CommitToFile(), 0);  // unmodified: nothing
        VUQFSeekL(fp, 0, SEEK_END);
        EXPECT_EQ(VUQFTellL(fp), 0u);

        ASSERT_EQ(oBlock.WriteInt32(0x01020304), 0);
        EXPECT_TRUE(oBlock.IsModified());
        ASSERT_EQ(oBlock.CommitToFile(), 0);
        EXPECT_FALSE(oBlock.IsModified());
    }
    VUQFCloseL(fp);
    const auto aby = ReadBytes(osPath);
    // Soft block size: the used bytes only, after a zero-filled gap.
    ASSERT_EQ(aby.size(), 1028u);
    EXPECT_EQ(aby[0], 0);
    EXPECT_EQ(aby[1023], 0);
    EXPECT_EQ(aby[1024], 4);
    EXPECT_EQ(aby[1027], 1);
    VUQUnlink(osPath.c_str());

    Catcher oCatcher;
    TABRawBinBlock oUnattached(TABWrite, true);
    EXPECT_EQ(oUnattached.CommitToFile(), -1);
    EXPECT_TRUE(oCatcher.Has("TABRawBinBlock::CommitToFile(): Block has not "
                             "been initialized yet!"));
    EXPECT_EQ(oUnattached.CommitAsDeleted(0), -1);
    EXPECT_TRUE(oCatcher.Has(
        "CommitAsDeleted(): Block has not been initialized yet!"));
}

TEST(MitabRawBlock, DeletedBlockKeepsTheRestOfItsBytes)
{
    const std::string osPath = "/vuqmem/mitab_raw_deleted.bin";
    std::vector<unsigned char> aby(1024, 0xAB);
    WriteBytes(osPath, aby);
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb+");
    ASSERT_NE(fp, nullptr);
    {
        TABRawBinBlock oBlock(TABReadWrite, true);
        ASSERT_EQ(oBlock.ReadFromFile(fp, 512, 512), 0);
        ASSERT_EQ(oBlock.CommitAsDeleted(1536), 0);
        EXPECT_EQ(oBlock.GetUsedSize(), 0);
    }
    VUQFCloseL(fp);
    const auto abyAfter = ReadBytes(osPath);
    ASSERT_EQ(abyAfter.size(), 1024u);
    const std::vector<unsigned char> abyHead(abyAfter.begin() + 512,
                                             abyAfter.begin() + 518);
    EXPECT_EQ(abyHead,
              (std::vector<unsigned char>{4, 0, 0x00, 0x06, 0, 0}));
    EXPECT_EQ(abyAfter[511], 0xAB);
    EXPECT_EQ(abyAfter[518], 0xAB);
    EXPECT_EQ(abyAfter[1023], 0xAB);
    VUQUnlink(osPath.c_str());
}

TEST(MitabRawBlock, ReadWriteEndOfDataStaysInPrecedingBlock)
{
    const std::string osPath = "/vuqmem/mitab_raw_rw.bin";
    std::vector<unsigned char> aby(1024);
    for (size_t i = 0; i < aby.size(); i++)
        aby[i] = static_cast<unsigned char>(i / 512 + 1);
    WriteBytes(osPath, aby);
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb+");
    ASSERT_NE(fp, nullptr);
    {
        TABRawBinBlock oBlock(TABReadWrite, true);
        ASSERT_EQ(oBlock.InitNewBlock(fp, 512, 0), 0);
        // The end of the first block's data, not the start of the second.
        ASSERT_EQ(oBlock.GotoByteInFile(512, true, true), 0);
        EXPECT_EQ(oBlock.GetStartAddress(), 0);
        EXPECT_EQ(oBlock.GetCurPos(), 512);

        // An address inside the existing file is read from it.
        ASSERT_EQ(oBlock.GotoByteInFile(600), 0);
        EXPECT_EQ(oBlock.GetStartAddress(), 512);
        EXPECT_EQ(oBlock.ReadByte(), 2);

        // Beyond the end of the file a new empty block is made.
        ASSERT_EQ(oBlock.GotoByteInFile(1100), 0);
        EXPECT_EQ(oBlock.GetStartAddress(), 1024);
        ASSERT_EQ(oBlock.WriteInt16(7), 0);
        ASSERT_EQ(oBlock.CommitToFile(), 0);
    }
    VUQFCloseL(fp);
    const auto abyAfter = ReadBytes(osPath);
    ASSERT_EQ(abyAfter.size(), 1536u);
    EXPECT_EQ(abyAfter[0], 1);
    EXPECT_EQ(abyAfter[600], 2);
    EXPECT_EQ(abyAfter[1100], 7);
    EXPECT_EQ(abyAfter[1101], 0);
    VUQUnlink(osPath.c_str());
}

TEST(MitabRawBlock, CreateBlockFromFileBuildsHeaderAtOffsetZero)
{
    const std::string osPath = "/vuqmem/mitab_raw_create.bin";
    // A header made by the header class itself, then a block of type 4.
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb+");
    ASSERT_NE(fp, nullptr);
    {
        TABMAPHeaderBlock oHeader(TABWrite);
        ASSERT_EQ(oHeader.InitNewBlock(fp, 512, 0), 0);
        ASSERT_EQ(oHeader.CommitToFile(), 0);
        TABRawBinBlock oGarbage(TABWrite, true);
        ASSERT_EQ(oGarbage.InitNewBlock(fp, 512, 1024), 0);
        ASSERT_EQ(oGarbage.CommitAsDeleted(0), 0);
    }

    std::unique_ptr<TABRawBinBlock> poHeader(
        TABCreateMAPBlockFromFile(fp, 0, 512, true, TABRead));
    ASSERT_NE(poHeader, nullptr);
    EXPECT_EQ(poHeader->GetBlockKind(), 0);
    EXPECT_NE(dynamic_cast<TABMAPHeaderBlock *>(poHeader.get()), nullptr);

    std::unique_ptr<TABRawBinBlock> poGarbage(
        TABCreateMAPBlockFromFile(fp, 1024, 512, true, TABRead));
    ASSERT_NE(poGarbage, nullptr);
    EXPECT_EQ(poGarbage->GetBlockKind(), -1);
    EXPECT_EQ(poGarbage->GetBlockType(), 4);

    Catcher oCatcher;
    EXPECT_EQ(TABCreateMAPBlockFromFile(fp, 1536, 512, true, TABRead),
              nullptr);
    EXPECT_TRUE(oCatcher.Has("TABCreateMAPBlockFromFile() failed reading 512 "
                             "bytes at offset 1536."));
    EXPECT_EQ(TABCreateMAPBlockFromFile(nullptr, 0, 512, true, TABRead),
              nullptr);
    EXPECT_TRUE(
        oCatcher.Has("TABCreateMAPBlockFromFile(): Assertion Failed!"));
    VUQFCloseL(fp);
    VUQUnlink(osPath.c_str());
}

TEST(MitabBlockManager, AllocatesAtTheEndAndReusesGarbageFirst)
{
    TABBlockManager oManager;
    oManager.SetBlockSize(512);
    EXPECT_EQ(oManager.AllocateBlock("OBJECT"), 0);
    EXPECT_EQ(oManager.AllocateBlock("COORD"), 512);
    EXPECT_EQ(oManager.AllocateBlock("INDEX"), 1024);

    // A deleted-block chain is reused in chain order, split leftovers first.
    oManager.AppendGarbageBlock(1536);
    oManager.AppendGarbageBlock(2560);
    oManager.PrependGarbageBlock(3072);
    EXPECT_EQ(oManager.PeekGarbageBlock(), 3072);
    EXPECT_EQ(oManager.AllocateBlock("TOOL"), 3072);
    EXPECT_EQ(oManager.AllocateBlock(), 1536);
    EXPECT_EQ(oManager.TakeGarbageBlock(), 2560);
    EXPECT_EQ(oManager.TakeGarbageBlock(), 0);
    EXPECT_EQ(oManager.AllocateBlock(), 1536);  // after the last: 1024+512

    // A zero address at the front of the list is never handed out.
    oManager.AppendGarbageBlock(0);
    EXPECT_EQ(oManager.AllocateBlock(), 2048);

    oManager.Reset();
    EXPECT_EQ(oManager.PeekGarbageBlock(), 0);
    EXPECT_EQ(oManager.AllocateBlock(), 0);

    oManager.SetName("A_NAME_THAT_IS_LONGER_THAN_THIRTY_ONE_CHARACTERS");
    EXPECT_EQ(strlen(oManager.GetName()), 31u);
}
