// The ".map" block kinds one by one (object records, coordinate chains,
// index nodes, drawing tools), the ".id" file, and the ".map" file object
// writing in quick mode and reading back its own objects.
#include "mitab_test_helpers.h"

#include <cstring>
#include <memory>

using namespace mitabtest;

namespace
{

std::vector<unsigned char> Block(int nType, int nSize = 512)
{
    std::vector<unsigned char> aby(nSize, 0);
    aby[0] = static_cast<unsigned char>(nType);
    return aby;
}

template <class T> void Put(std::vector<unsigned char> &aby, size_t n, T v)
{
    memcpy(aby.data() + n, &v, sizeof(T));
}

/* A header block as the ".map" file makes it, for record sizes. */
std::unique_ptr<TABMAPHeaderBlock> NewHeader()
{
    auto poHeader = std::make_unique<TABMAPHeaderBlock>(TABWrite);
    poHeader->InitNewBlock(nullptr, 512, 0);
    return poHeader;
}

/* ---------------------------------------------------------------------- */
/*      .id file                                                          */
/* ---------------------------------------------------------------------- */

TEST(MitabIDFile, RangeNamingGrowthAndOrder)
{
    WriteBytes("/vuqmem/idt.id", std::vector<unsigned char>(10, 0));
    {
        TABIDFile oId;
        ASSERT_EQ(oId.Open("/vuqmem/idt.map", "r"), 0);
        EXPECT_EQ(oId.GetLastObjId(), 2);
        EXPECT_EQ(oId.GetObjPtr(2), 0);
        Catcher oCatcher;
        EXPECT_EQ(oId.GetObjPtr(3), -1);
        EXPECT_TRUE(oCatcher.Has(
            "GetObjPtr(): Invalid object ID 3 (valid range is [1..2])"));
        EXPECT_EQ(oId.SetObjPtr(1, 5), -1);
        EXPECT_TRUE(
            oCatcher.Has("SetObjPtr() can be used only with Write access."));
        EXPECT_EQ(oId.Open("/vuqmem/idt.map", "r"), -1);
        EXPECT_TRUE(oCatcher.Has(
            "Open() failed: object already contains an open file"));
    }
    {
        Catcher oCatcher;
        TABIDFile oId;
        EXPECT_EQ(oId.Open("/vuqmem/idt.map", "x"), -1);
        EXPECT_TRUE(
            oCatcher.Has("Open() failed: access mode \"x\" not supported"));
    }

    // ".MAP" gives ".ID"; a mixed-case extension is used as it is.
    {
        TABIDFile oId;
        ASSERT_EQ(oId.Open("/vuqmem/IDU.MAP", TABWrite), 0);
        oId.SetObjPtr(1, 1024);
    }
    VUQStatBufL sStat;
    EXPECT_EQ(VUQStatL("/vuqmem/IDU.ID", &sStat), 0);
    {
        TABIDFile oId;
        ASSERT_EQ(oId.Open("/vuqmem/mixed.Map", TABWrite), 0);
        oId.SetObjPtr(1, 1024);
    }
    EXPECT_EQ(VUQStatL("/vuqmem/mixed.Map", &sStat), 0);

    // 300 ids in order: 1200 bytes, entry 257 at offset 1024.
    {
        TABIDFile oId;
        ASSERT_EQ(oId.Open("/vuqmem/grow.map", TABWrite), 0);
        for (int i = 1; i <= 300; i++)
            ASSERT_EQ(oId.SetObjPtr(i, i * 10), 0);
        Catcher oCatcher;
        EXPECT_EQ(oId.SetObjPtr(0, 1), -1);
        EXPECT_TRUE(oCatcher.Has(
            "SetObjPtr(): Invalid object ID 0 (must be greater than zero)"));
    }
    auto aby = ReadBytes("/vuqmem/grow.id");
    ASSERT_EQ(aby.size(), 1200u);
    int32_t nValue = 0;
    memcpy(&nValue, aby.data() + 1024, 4);
    EXPECT_EQ(nValue, 2570);

    // Out of order, then read back after reopening.
    {
        TABIDFile oId;
        ASSERT_EQ(oId.Open("/vuqmem/order.map", TABWrite), 0);
        oId.SetObjPtr(5, 555);
        oId.SetObjPtr(2, 222);
    }
    {
        TABIDFile oId;
        ASSERT_EQ(oId.Open("/vuqmem/order.map", TABRead), 0);
        EXPECT_EQ(oId.GetObjPtr(5), 555);
        EXPECT_EQ(oId.GetObjPtr(2), 222);
        EXPECT_EQ(oId.GetObjPtr(3), 0);
    }
    for (const char *psz : {"/vuqmem/idt.id", "/vuqmem/IDU.ID",
                            "/vuqmem/mixed.Map", "/vuqmem/grow.id",
                            "/vuqmem/order.id"})
        VUQUnlink(psz);
}

/* ---------------------------------------------------------------------- */
/*      Object blocks                                                     */
/* ---------------------------------------------------------------------- */

/* An object block of the given records (the data count set from them). */
std::unique_ptr<TABMAPObjectBlock>
ObjectBlock(const std::vector<unsigned char> &abyRecords, int32_t nCX,
            int32_t nCY)
{
    auto aby = Block(2);
    Put<int16_t>(aby, 2, static_cast<int16_t>(abyRecords.size()));
    Put<int32_t>(aby, 4, nCX);
    Put<int32_t>(aby, 8, nCY);
    memcpy(aby.data() + 20, abyRecords.data(), abyRecords.size());
    auto poBlock = std::make_unique<TABMAPObjectBlock>(TABRead);
    EXPECT_EQ(poBlock->InitBlockFromData(aby.data(), 512, 512, true, nullptr,
                                         1024),
              0);
    return poBlock;
}

void AppendRecord(std::vector<unsigned char> &aby, int nType, int32_t nId,
                  std::vector<unsigned char> abyBody)
{
    aby.push_back(static_cast<unsigned char>(nType));
    const size_t n = aby.size();
    aby.resize(n + 4);
    memcpy(aby.data() + n, &nId, 4);
    aby.insert(aby.end(), abyBody.begin(), abyBody.end());
}

TEST(MitabObjectBlock, RecordsIterationAndFailures)
{
    auto poHeader = NewHeader();
    std::vector<unsigned char> abyRec;
    // Compressed point: 100, 100 from centre (900, 1900).
    AppendRecord(abyRec, 1, 7, {100, 0, 100, 0, 3});
    // Deleted plain point.
    AppendRecord(abyRec, 2, 0x40000005, std::vector<unsigned char>(9, 0));
    // Plain polyline with the smooth bit and 16 bytes of data.
    std::vector<unsigned char> abyPLine(33, 0);
    Put<uint32_t>(abyPLine, 4, 0x80000010U);
    AppendRecord(abyRec, 8, 9, abyPLine);
    auto poBlock = ObjectBlock(abyRec, 900, 1900);

    EXPECT_EQ(poBlock->StepToNextObject(poHeader.get()), 7);
    std::unique_ptr<TABMAPObjHdr> poHdr(TABMAPObjHdr::NewObj(1, 7));
    ASSERT_EQ(poHdr->ReadObj(poBlock.get()), 0);
    auto *poPoint = static_cast<TABMAPObjPoint *>(poHdr.get());
    EXPECT_EQ(poPoint->m_nX, 1000);
    EXPECT_EQ(poPoint->m_nY, 2000);
    EXPECT_EQ(poPoint->m_nSymbolId, 3);

    // The deleted one is passed over.
    EXPECT_EQ(poBlock->StepToNextObject(poHeader.get()), 9);
    poHdr.reset(TABMAPObjHdr::NewObj(8, 9));
    ASSERT_EQ(poHdr->ReadObj(poBlock.get()), 0);
    auto *poPLine = static_cast<TABMAPObjPLine *>(poHdr.get());
    EXPECT_TRUE(poPLine->m_bSmooth);
    EXPECT_EQ(poPLine->m_nCoordDataSize, 16);
    EXPECT_EQ(poBlock->StepToNextObject(poHeader.get()), -1);

    // A type-0 record ends the block even with records after it; so do
    // 5 bytes left over.
    abyRec.clear();
    AppendRecord(abyRec, 1, 1, {0, 0, 0, 0, 0});
    AppendRecord(abyRec, 0, 2, {});
    AppendRecord(abyRec, 1, 3, {0, 0, 0, 0, 0});
    poBlock = ObjectBlock(abyRec, 0, 0);
    EXPECT_EQ(poBlock->StepToNextObject(poHeader.get()), 1);
    EXPECT_EQ(poBlock->StepToNextObject(poHeader.get()), -1);
    abyRec.resize(10);
    abyRec.insert(abyRec.end(), {1, 9, 0, 0, 0});
    poBlock = ObjectBlock(abyRec, 0, 0);
    EXPECT_EQ(poBlock->StepToNextObject(poHeader.get()), 1);
    EXPECT_EQ(poBlock->StepToNextObject(poHeader.get()), -1);

    // Unknown codes: a warning, and the block ends there.
    abyRec.clear();
    AppendRecord(abyRec, 30, 1, std::vector<unsigned char>(20, 0));
    poBlock = ObjectBlock(abyRec, 0, 0);
    {
        Catcher oCatcher;
        EXPECT_EQ(poBlock->StepToNextObject(poHeader.get()), -1);
        EXPECT_TRUE(oCatcher.HasNumber(501));
    }

    // A version 800 collection whose byte 29 is not 4.
    abyRec.clear();
    std::vector<unsigned char> abyColl(61, 0);
    abyColl[24] = 3;
    AppendRecord(abyRec, 71, 1, abyColl);
    poBlock = ObjectBlock(abyRec, 0, 0);
    ASSERT_EQ(poBlock->StepToNextObject(poHeader.get()), 1);
    poHdr.reset(TABMAPObjHdr::NewObj(71, 1));
    {
        Catcher oCatcher;
        EXPECT_EQ(poHdr->ReadObj(poBlock.get()), -1);
        EXPECT_TRUE(oCatcher.Has("Byte 29 in Collection object header not "
                                 "equal to 4 as expected. Value is 3."));
    }

    // Code 58 has a record size but no class.
    Catcher oCatcher;
    EXPECT_EQ(TABMAPObjHdr::NewObj(58, 1), nullptr);
    EXPECT_TRUE(oCatcher.Has(
        "TABMAPObjHdr::NewObj(): Unsupported object type 58"));
}

TEST(MitabObjectBlock, InvalidCountsAndNegativeFields)
{
    struct Case
    {
        int nType;
        int nOffset;  // in the record body (after type and id)
        int32_t nValue;
        const char *pszMessage;
    };
    const Case asCases[] = {
        {14, 8, -1, "Invalid numLineSections"},
        {53, 4, -1, "Invalid m_nNumPoints = -1"},
        {53, 4, 0x20000000, "Invalid m_nNumPoints = 536870912"},
        {56, 8, -4, "Invalid m_nRegionDataSize"},
        {56, 4, -1, "Invalid m_nNumMultiPoints"},
    };
    auto poHeader = NewHeader();
    for (const Case &c : asCases)
    {
        std::vector<unsigned char> abyBody(
            poHeader->ObjectRecordSize(c.nType) - 5, 0);
        if (c.nType == 14)
            Put<int16_t>(abyBody, c.nOffset, static_cast<int16_t>(c.nValue));
        else
            Put<int32_t>(abyBody, c.nOffset, c.nValue);
        std::vector<unsigned char> abyRec;
        AppendRecord(abyRec, c.nType, 1, abyBody);
        auto poBlock = ObjectBlock(abyRec, 0, 0);
        ASSERT_EQ(poBlock->StepToNextObject(poHeader.get()), 1);
        std::unique_ptr<TABMAPObjHdr> poHdr(TABMAPObjHdr::NewObj(c.nType, 1));
        Catcher oCatcher;
        EXPECT_EQ(poHdr->ReadObj(poBlock.get()), -1) << c.pszMessage;
        EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszMessage;
    }

    // Data counts the block cannot hold.
    for (int nCount : {-2, 493, 30000})
    {
        auto aby = Block(2);
        Put<int16_t>(aby, 2, static_cast<int16_t>(nCount));
        TABMAPObjectBlock oBlock(TABRead);
        Catcher oCatcher;
        EXPECT_EQ(oBlock.InitBlockFromData(aby.data(), 512, 512, true,
                                           nullptr, 1024),
                  -1);
        EXPECT_TRUE(oCatcher.Has("incompatible with block size 512"));
    }
}

/* ---------------------------------------------------------------------- */
/*      Coordinate blocks                                                 */
/* ---------------------------------------------------------------------- */

TEST(MitabCoordBlock, ChainsClampingAndSections)
{
    const std::string osPath = "/vuqmem/coord.map";
    // Two chained blocks at 1024 and 1536; the first has 6 data bytes.
    std::vector<unsigned char> abyFile(2048, 0);
    auto abyA = Block(3);
    Put<int16_t>(abyA, 2, 6);
    Put<int32_t>(abyA, 4, 1536);
    for (int i = 0; i < 6; i++)
        abyA[8 + i] = static_cast<unsigned char>(i + 1);
    auto abyB = Block(3);
    Put<int16_t>(abyB, 2, 8);
    for (int i = 0; i < 8; i++)
        abyB[8 + i] = static_cast<unsigned char>(0x10 + i);
    memcpy(abyFile.data() + 1024, abyA.data(), 512);
    memcpy(abyFile.data() + 1536, abyB.data(), 512);
    WriteBytes(osPath, abyFile);

    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    {
        TABMAPCoordBlock oBlock(TABRead);
        ASSERT_EQ(oBlock.ReadFromFile(fp, 1024, 512), 0);
        ASSERT_EQ(oBlock.GotoByteInBlock(10), 0);
        uint8_t aby[8] = {};
        ASSERT_EQ(oBlock.ReadBytes(8, aby), 0);
        const uint8_t abyExpected[8] = {3, 4, 5, 6, 0x10, 0x11, 0x12, 0x13};
        EXPECT_EQ(memcmp(aby, abyExpected, 8), 0);
        EXPECT_EQ(oBlock.CountChainBlocks(), 2);
        EXPECT_EQ(oBlock.GetCurAddress(), 1536 + 12);
        // Past the end of the chain.
        Catcher oCatcher;
        EXPECT_EQ(oBlock.ReadBytes(8, aby), -1);
    }
    VUQFCloseL(fp);

    // Writing: a 32-bit value that does not fit goes whole into a new
    // block; compressed values are clamped.
    fp = VUQFOpenL(osPath.c_str(), "wb+");
    TABBlockManager oManager;
    oManager.SetBlockSize(512);
    oManager.SetLastBlockAddress(512);
    {
        TABMAPCoordBlock oBlock(TABReadWrite);
        ASSERT_EQ(oBlock.InitNewBlock(fp, 512, oManager.AllocateBlock()), 0);
        oBlock.SetBlockManager(&oManager);
        ASSERT_EQ(oBlock.GotoByteInBlock(8), 0);
        std::vector<uint8_t> abyFill(502, 0xab);
        ASSERT_EQ(oBlock.WriteBytes(502, abyFill.data()), 0);
        oBlock.BeginFeatureData();
        ASSERT_EQ(oBlock.WriteInt32(0x01020304), 0);
        EXPECT_EQ(oBlock.GetStartAddress(), 1536);
        EXPECT_EQ(oBlock.CountChainBlocks(), 2);
        EXPECT_EQ(oBlock.FeatureDataSize(), 4);
        oBlock.SetCompressionOrigin(0, 0);
        ASSERT_EQ(oBlock.WriteIntCoord(40000, -40000, true), 0);
        // 1000 bytes over 504-byte data areas.
        std::vector<uint8_t> abyBig(1000, 0x5a);
        ASSERT_EQ(oBlock.WriteBytes(1000, abyBig.data()), 0);
        EXPECT_EQ(oBlock.CountChainBlocks(), 3);
        ASSERT_EQ(oBlock.CommitToFile(), 0);
    }
    VUQFCloseL(fp);
    auto aby = ReadBytes(osPath);
    ASSERT_GE(aby.size(), 2048u);
    int16_t nCount = 0;
    memcpy(&nCount, aby.data() + 1024 + 2, 2);
    EXPECT_EQ(nCount, 502);
    int32_t nNext = 0;
    memcpy(&nNext, aby.data() + 1024 + 4, 4);
    EXPECT_EQ(nNext, 1536);
    int32_t nValue = 0;
    memcpy(&nValue, aby.data() + 1536 + 8, 4);
    EXPECT_EQ(nValue, 0x01020304);
    int16_t anXY[2] = {0, 0};
    memcpy(anXY, aby.data() + 1536 + 12, 4);
    EXPECT_EQ(anXY[0], 32767);
    EXPECT_EQ(anXY[1], -32768);
    VUQUnlink(osPath.c_str());
}

TEST(MitabCoordBlock, SectionHeaderChecks)
{
    struct Case
    {
        int nVersion;
        std::vector<std::pair<int, int>> aVertsOffsets;  // per section
        const char *pszMessage;               // null: success
        int nFirstVertex;
    };
    const Case asCases[] = {
        {300, {{10, 48}, {4, 48 + 80}}, nullptr, 10},
        {300, {{4, 48}, {4, 48 + 8 * 4}}, nullptr, 4},
        {450, {{4, 56}, {4, 56 + 8 * 6}}, "do not appear to be grouped together",
         0},
        {800, {{-1, 28}}, "Invalid number of vertices for section 0", 0},
        {300, {{2, 10}}, "Invalid data offset for section 0", 0},
    };
    for (const Case &c : asCases)
    {
        auto aby = Block(3);
        const int nSections = static_cast<int>(c.aVertsOffsets.size());
        size_t nPos = 8;
        for (const auto &oSec : c.aVertsOffsets)
        {
            if (c.nVersion < 450)
            {
                Put<int16_t>(aby, nPos, static_cast<int16_t>(oSec.first));
                nPos += 2;
            }
            else
            {
                Put<int32_t>(aby, nPos, oSec.first);
                nPos += 4;
            }
            nPos += c.nVersion < 800 ? 2 : 4;  // holes
            nPos += 16;                        // plain rectangle
            Put<int32_t>(aby, nPos, oSec.second);
            nPos += 4;
        }
        Put<int16_t>(aby, 2, 400);
        TABMAPCoordBlock oBlock(TABRead);
        ASSERT_EQ(oBlock.InitBlockFromData(aby.data(), 512, 512, true,
                                           nullptr, 1024),
                  0);
        std::vector<TABMAPCoordSection> asSec(nSections);
        int32_t nTotal = 0;
        Catcher oCatcher;
        const int nRet = oBlock.ReadSectionHeaders(false, c.nVersion,
                                                   nSections, asSec.data(),
                                                   nTotal);
        if (c.pszMessage == nullptr)
        {
            EXPECT_EQ(nRet, 0);
            EXPECT_EQ(asSec[nSections - 1].nVertexOffset, c.nFirstVertex);
        }
        else
        {
            EXPECT_EQ(nRet, -1);
            EXPECT_TRUE(oCatcher.Has(c.pszMessage)) << c.pszMessage;
        }
    }
}

/* ---------------------------------------------------------------------- */
/*      Index blocks                                                      */
/* ---------------------------------------------------------------------- */

TEST(MitabIndexBlock, ChoiceSplitAndLeafUpdates)
{
    // Choosing: containment first, the smaller area among containers, the
    // first on ties.
    const std::string osPath = "/vuqmem/index.map";
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb+");
    ASSERT_NE(fp, nullptr);
    TABBlockManager oManager;
    oManager.SetBlockSize(512);
    oManager.SetLastBlockAddress(512);
    {
        TABMAPIndexBlock oNode(TABWrite);
        ASSERT_EQ(oNode.InitNewBlock(fp, 512, oManager.AllocateBlock()), 0);
        oNode.SetBlockManager(&oManager);
        oNode.InsertEntry(0, 0, 10, 10, 1);
        oNode.InsertEntry(0, 0, 100, 100, 2);
        oNode.InsertEntry(0, 0, 11, 10, 3);
        EXPECT_EQ(oNode.PickChildForInsert(1, 1, 2, 2), 0);
        EXPECT_EQ(oNode.PickChildForInsert(50, 50, 60, 60), 1);
        EXPECT_EQ(oNode.PickChildForInsert(0, 0, 10, 11), 1);
        oNode.InsertEntry(0, 0, 10, 10, 4);
        EXPECT_EQ(oNode.PickChildForInsert(2, 2, 3, 3), 0);
        EXPECT_EQ(TABMAPIndexBlock::AreaGrowth(0, 0, 10, 10, 0, 0, 11, 10), 10);
        EXPECT_EQ(TABMAPIndexBlock::AreaGrowth(0, 0, 10, 10, 0, 0, 5, 10), -50);
    }

    // 25 entries fill a 512-byte root; the 26th splits it.
    TABMAPIndexBlock oRoot(TABWrite);
    ASSERT_EQ(oRoot.InitNewBlock(fp, 512, oManager.AllocateBlock()), 0);
    oRoot.SetBlockManager(&oManager);
    for (int i = 0; i < 25; i++)
        ASSERT_EQ(oRoot.AddEntry(i * 10, 0, i * 10 + 5, 5, 100000 + i * 512),
                  0);
    EXPECT_EQ(oRoot.GetNumEntries(), 25);
    EXPECT_EQ(oRoot.CountFreeEntries(), 0);
    EXPECT_EQ(oRoot.GetSubtreeDepth(), 1);
    ASSERT_EQ(oRoot.AddEntry(300, 0, 305, 5, 200000), 0);
    EXPECT_EQ(oRoot.GetNumEntries(), 2);
    EXPECT_EQ(oRoot.GetSubtreeDepth(), 2);
    int32_t nXMin, nYMin, nXMax, nYMax;
    oRoot.GetMBR(nXMin, nYMin, nXMax, nYMax);
    EXPECT_EQ(nXMin, 0);
    EXPECT_EQ(nXMax, 305);
    // The two children together hold the 26 entries.
    int nTotal = 0;
    for (int i = 0; i < 2; i++)
    {
        TABMAPIndexEntry *ps = oRoot.GetEntry(i);
        ASSERT_NE(ps, nullptr);
        std::unique_ptr<TABRawBinBlock> poChild(TABCreateMAPBlockFromFile(
            fp, ps->nBlockPtr, 512, true, TABRead));
        if (oRoot.GetCurChild() != nullptr &&
            oRoot.GetCurChildIndex() == i)
        {
            nTotal += oRoot.GetCurChild()->GetNumEntries();
            continue;
        }
        auto *poIndex = dynamic_cast<TABMAPIndexBlock *>(poChild.get());
        ASSERT_NE(poIndex, nullptr);
        nTotal += poIndex->GetNumEntries();
    }
    EXPECT_EQ(nTotal, 26);

    // Leaf updates widen the ancestors; an unknown address fails.
    ASSERT_EQ(oRoot.UpdateLeafEntry(200000, 300, 0, 400, 50), 0);
    oRoot.GetMBR(nXMin, nYMin, nXMax, nYMax);
    EXPECT_EQ(nXMax, 400);
    EXPECT_EQ(nYMax, 50);
    ASSERT_EQ(oRoot.GetCurLeafEntryMBR(200000, nXMin, nYMin, nXMax, nYMax),
              0);
    EXPECT_EQ(nXMax, 400);
    Catcher oCatcher;
    EXPECT_EQ(oRoot.UpdateLeafEntry(77, 0, 0, 1, 1), -1);
    EXPECT_TRUE(oCatcher.Has("Entry to update not found in UpdateLeafEntry()!"));
    ASSERT_EQ(oRoot.CommitToFile(), 0);

    TABMAPIndexBlock oReadOnly(TABRead);
    oReadOnly.InitNewBlock(fp, 512, 0);
    EXPECT_EQ(oReadOnly.InsertEntry(0, 0, 1, 1, 1), -1);
    EXPECT_TRUE(oCatcher.Has(
        "Failed adding index entry: File not opened for write access."));
    VUQFCloseL(fp);
    VUQUnlink(osPath.c_str());
}

/* ---------------------------------------------------------------------- */
/*      Drawing tools                                                     */
/* ---------------------------------------------------------------------- */

TEST(MitabToolTable, SharingWidthsChainsAndLimits)
{
    TABDrawingToolTable oTable;
    TABPenDef sPen;
    sPen.rgbColor = 0xff;
    EXPECT_EQ(oTable.AddPenDefRef(&sPen), 1);
    EXPECT_EQ(oTable.AddPenDefRef(&sPen), 1);
    EXPECT_EQ(oTable.GetPenDefRef(1)->nRefCount, 2);
    sPen.rgbColor = 0xfe;
    EXPECT_EQ(oTable.AddPenDefRef(&sPen), 2);
    TABPenDef sNoPen;
    sNoPen.nLinePattern = 0;
    EXPECT_EQ(oTable.AddPenDefRef(&sNoPen), 0);
    EXPECT_EQ(oTable.GetNumPen(), 2);
    EXPECT_EQ(oTable.AddPenDefRef(nullptr), -1);
    TABBrushDef sNoBrush;
    sNoBrush.nFillPattern = 0;
    EXPECT_EQ(oTable.AddBrushDefRef(&sNoBrush), 0);
    TABFontDef sArial;
    TABFontDef sARIAL;
    strcpy(sARIAL.szFontName, "ARIAL");
    EXPECT_EQ(oTable.AddFontDefRef(&sArial), 1);
    EXPECT_EQ(oTable.AddFontDefRef(&sARIAL), 1);
    EXPECT_EQ(oTable.MinimumVersion(), 300);
    TABPenDef sPoints;
    sPoints.nPointWidth = 300;
    EXPECT_EQ(oTable.AddPenDefRef(&sPoints), 3);
    EXPECT_EQ(oTable.MinimumVersion(), 450);
    for (int i = 0; i < 42; i++)
    {
        TABPenDef s;
        s.rgbColor = 0x1000 + i;
        oTable.AddPenDefRef(&s);
    }
    ASSERT_EQ(oTable.GetNumPen(), 45);

    const std::string osPath = "/vuqmem/tools.map";
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb+");
    TABBlockManager oManager;
    oManager.SetBlockSize(512);
    oManager.SetLastBlockAddress(512);
    {
        TABMAPToolBlock oBlock(TABWrite);
        ASSERT_EQ(oBlock.InitNewBlock(fp, 512, oManager.AllocateBlock()), 0);
        oBlock.SetBlockManager(&oManager);
        ASSERT_EQ(oTable.SaveAllTools(&oBlock), 0);
        // 45 pens and one font: the font starts a second block.
        EXPECT_EQ(oBlock.CountChainBlocks(), 2);
    }
    auto aby = ReadBytes(osPath);
    ASSERT_GE(aby.size(), 1536u);
    // The third pen: width byte 9, point-width byte 44.
    EXPECT_EQ(aby[1024 + 8 + 22 + 5], 9);
    EXPECT_EQ(aby[1024 + 8 + 22 + 7], 44);
    {
        TABMAPToolBlock oBlock(TABRead);
        ASSERT_EQ(oBlock.ReadFromFile(fp, 1024, 512), 0);
        TABDrawingToolTable oRead;
        ASSERT_EQ(oRead.LoadAllTools(&oBlock), 0);
        EXPECT_EQ(oRead.GetNumPen(), 45);
        EXPECT_EQ(oRead.GetNumFonts(), 1);
        EXPECT_EQ(oRead.GetPenDefRef(3)->nPointWidth, 300);
        EXPECT_EQ(oRead.GetPenDefRef(3)->nPixelWidth, 1);
        EXPECT_EQ(oRead.GetPenDefRef(1)->nRefCount, 2);
        EXPECT_EQ(oRead.GetPenDefRef(46), nullptr);
    }

    // A block whose next block is itself.
    {
        auto abyTool = Block(5);
        Put<int32_t>(abyTool, 4, 1024 + 40);
        TABMAPToolBlock oBlock(TABRead);
        Catcher oCatcher;
        EXPECT_EQ(oBlock.InitBlockFromData(abyTool.data(), 512, 512, true, fp,
                                           1024),
                  -1);
        EXPECT_TRUE(oCatcher.Has("InitBlockFromData(): self referencing block"));
    }

    // A table that needs a 256th block.
    {
        TABDrawingToolTable oBig;
        for (int i = 0; i < 255 * 13 + 1; i++)
        {
            TABFontDef s;
            snprintf(s.szFontName, sizeof(s.szFontName), "F%d", i);
            oBig.AddFontDefRef(&s);
        }
        TABMAPToolBlock oBlock(TABWrite);
        ASSERT_EQ(oBlock.InitNewBlock(fp, 512, oManager.AllocateBlock()), 0);
        oBlock.SetBlockManager(&oManager);
        Catcher oCatcher;
        EXPECT_EQ(oBig.SaveAllTools(&oBlock), -1);
        EXPECT_TRUE(oCatcher.Has("Maximum number of 255 tool blocks reached"));
    }
    VUQFCloseL(fp);
    VUQUnlink(osPath.c_str());
}

/* ---------------------------------------------------------------------- */
/*      The .map file object                                              */
/* ---------------------------------------------------------------------- */

TEST(MitabMapFile, OpenModesAndBlockSizes)
{
    struct Case
    {
        int nBlockSize;
        bool bOK;
        int nFirstBlock;
    };
    const Case asCases[] = {{1000, false, 0},  {33280, false, 0},
                            {512, true, 1024}, {1024, true, 1024},
                            {2048, true, 2048}, {32256, true, 32256}};
    for (const Case &c : asCases)
    {
        TABMAPFile oMap;
        Catcher oCatcher;
        const int nRet =
            oMap.Open("/vuqmem/bs.map", TABWrite, false, c.nBlockSize);
        if (!c.bOK)
        {
            EXPECT_EQ(nRet, -1);
            EXPECT_TRUE(oCatcher.Has("Open() failed: invalid block size: " +
                                     std::to_string(c.nBlockSize)));
            continue;
        }
        ASSERT_EQ(nRet, 0) << c.nBlockSize;
        TABMAPObjPoint oHdr;
        oHdr.m_nType = TAB_GEOM_SYMBOL;
        oHdr.m_nId = 1;
        oHdr.m_nX = oHdr.m_nMinX = oHdr.m_nMaxX = 5;
        ASSERT_EQ(oMap.PrepareNewObj(&oHdr), 0);
        EXPECT_EQ(oMap.GetCurObjBlock()->GetStartAddress(), c.nFirstBlock);
        ASSERT_EQ(oMap.CommitNewObj(&oHdr), 0);
        oMap.Close();
    }
    VUQUnlink("/vuqmem/bs.map");
    VUQUnlink("/vuqmem/bs.id");

    // A missing file with the no-error flag converts with the defaults.
    TABMAPFile oMissing;
    EXPECT_EQ(oMissing.Open("/vuqmem/missing.map", TABRead, true), 1);
    double dX = 0, dY = 0;
    EXPECT_EQ(oMissing.IntToGround(1500, -2500, dX, dY), 0);
    EXPECT_DOUBLE_EQ(dX, 1.5);
    EXPECT_DOUBLE_EQ(dY, -2.5);
    TABMAPFile oMissing2;
    Catcher oCatcher;
    EXPECT_EQ(oMissing2.Open("/vuqmem/missing.map", TABRead), -1);
    EXPECT_TRUE(oCatcher.Has("Open() failed for /vuqmem/missing.map"));
    EXPECT_EQ(oMissing2.Open("/vuqmem/missing.map", "q"), -1);

    // Not a ".map" file; a version 500 file shorter than 1024 bytes.
    WriteBytes("/vuqmem/notmap.map", std::vector<unsigned char>(2048, 0));
    TABMAPFile oBad;
    EXPECT_EQ(oBad.Open("/vuqmem/notmap.map", TABRead), -1);
    EXPECT_TRUE(oCatcher.Has("does not appear to be a valid .MAP file"));
    {
        TABMAPFile oMap;
        ASSERT_EQ(oMap.Open("/vuqmem/short.map", TABWrite), 0);
    }
    auto aby = ReadBytes("/vuqmem/short.map");
    aby.resize(700);
    WriteBytes("/vuqmem/short.map", aby);
    TABMAPFile oShort;
    EXPECT_EQ(oShort.Open("/vuqmem/short.map", TABRead), -1);
    for (const char *psz : {"/vuqmem/notmap.map", "/vuqmem/short.map",
                            "/vuqmem/short.id"})
        VUQUnlink(psz);
}

TEST(MitabMapFile, QuickModeWriteReadBackAndDelete)
{
    const char *pszPath = "/vuqmem/quick.map";
    {
        TABMAPFile oMap;
        ASSERT_EQ(oMap.Open(pszPath, TABWrite), 0);
        ASSERT_EQ(oMap.SetQuickSpatialIndexMode(true), 0);
        // 200 points: several object blocks indexed as they fill.
        for (int i = 1; i <= 200; i++)
        {
            TABMAPObjPoint oHdr;
            // Plain: the centre of a block follows its rectangle while
            // it fills.
            oHdr.m_nType = TAB_GEOM_SYMBOL;
            oHdr.m_nId = i;
            oHdr.m_nX = i * 100;
            oHdr.m_nY = -i * 50;
            oHdr.SetMBR(oHdr.m_nX, oHdr.m_nY, oHdr.m_nX, oHdr.m_nY);
            ASSERT_EQ(oMap.PrepareNewObj(&oHdr), 0);
            TABSymbolDef sSymbol;
            sSymbol.nSymbolNo = static_cast<int16_t>(30 + i % 3);
            oHdr.m_nSymbolId = static_cast<uint8_t>(oMap.WriteSymbolDef(&sSymbol));
            ASSERT_EQ(oMap.CommitNewObj(&oHdr), 0);
        }
        TABMAPObjNone oNone;
        oNone.m_nId = 201;
        ASSERT_EQ(oMap.PrepareNewObj(&oNone), 0);
        Catcher oCatcher;
        EXPECT_EQ(oMap.GetNextFeatureId(-1), -1);
        EXPECT_TRUE(oCatcher.Has(
            "GetNextFeatureId() cannot be called after write operation"));
        EXPECT_EQ(oMap.SetQuickSpatialIndexMode(false), -1);
        EXPECT_EQ(oMap.GetHeaderBlock()->m_numPointObjects, 200);
        // After ResetReading the file reopens itself for update and reads.
        oMap.ResetReading();
        int nCount = 0;
        for (int nId = oMap.GetNextFeatureId(-1); nId > 0;
             nId = oMap.GetNextFeatureId(nId))
            nCount++;
        EXPECT_EQ(nCount, 200);
    }

    std::set<int> oIds;
    {
        TABMAPFile oMap;
        ASSERT_EQ(oMap.Open(pszPath, TABRead), 0);
        EXPECT_GE(oMap.GetHeaderBlock()->m_nMaxSpIndexDepth, 2);
        EXPECT_EQ(oMap.GetMaxObjId(), 201);
        for (int nId = oMap.GetNextFeatureId(-1); nId > 0;
             nId = oMap.GetNextFeatureId(nId))
        {
            oIds.insert(nId);
            ASSERT_EQ(oMap.MoveToObjId(nId), 0);
            TABMAPObjPoint oHdr;
            oHdr.m_nType = oMap.GetCurObjType();
            ASSERT_EQ(oHdr.ReadObj(oMap.GetCurObjBlock()), 0);
            EXPECT_EQ(oHdr.m_nX, nId * 100);
            EXPECT_EQ(oHdr.m_nY, -nId * 50);
            TABSymbolDef sSymbol;
            ASSERT_EQ(oMap.ReadSymbolDef(oHdr.m_nSymbolId, &sSymbol), 0);
            EXPECT_EQ(sSymbol.nSymbolNo, 30 + nId % 3);
        }
        EXPECT_EQ(oMap.MoveToObjId(201), 0);
        EXPECT_EQ(oMap.GetCurObjType(), 0);
    }
    EXPECT_EQ(oIds.size(), 200u);

    // Delete one through update; iteration passes over it and the ".id"
    // file says no geometry.
    {
        TABMAPFile oMap;
        ASSERT_EQ(oMap.Open(pszPath, TABReadWrite), 0);
        ASSERT_EQ(oMap.MoveToObjId(77), 0);
        ASSERT_EQ(oMap.MarkAsDeleted(), 0);
    }
    {
        TABMAPFile oMap;
        ASSERT_EQ(oMap.Open(pszPath, TABRead), 0);
        int nCount = 0;
        for (int nId = oMap.GetNextFeatureId(-1); nId > 0;
             nId = oMap.GetNextFeatureId(nId))
        {
            EXPECT_NE(nId, 77);
            nCount++;
        }
        EXPECT_EQ(nCount, 199);
        EXPECT_EQ(oMap.MoveToObjId(77), 0);
        EXPECT_EQ(oMap.GetCurObjType(), 0);
        Catcher oCatcher;
        EXPECT_EQ(oMap.GetNextFeatureId(5), -1);
        EXPECT_TRUE(oCatcher.Has("called out of sequence"));
    }

    // A deleted-block chain through a block of another type: reported,
    // walked to its end, and the update open fails.
    auto aby = ReadBytes(pszPath);
    std::vector<unsigned char> abyGarbage = Block(4);
    Put<int32_t>(abyGarbage, 2, 1024);  // next: an object block
    const size_t nGarbage = aby.size();
    aby.insert(aby.end(), abyGarbage.begin(), abyGarbage.end());
    Put<int32_t>(aby, 0x134, static_cast<int32_t>(nGarbage));
    WriteBytes(pszPath, aby);
    {
        TABMAPFile oMap;
        Catcher oCatcher;
        EXPECT_EQ(oMap.Open(pszPath, TABReadWrite), -1);
        EXPECT_TRUE(oCatcher.Has("Got block type (2) instead of 4 at offset "
                                 "1024"));
        // Read-only opening does not walk the chain.
        EXPECT_EQ(oMap.Open(pszPath, TABRead), 0);
    }
    VUQUnlink(pszPath);
    VUQUnlink("/vuqmem/quick.id");
}

}  // namespace
