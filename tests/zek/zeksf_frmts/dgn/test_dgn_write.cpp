// DGN element creation and writing: files made from seeds, every builder,
// linkages, appending, resizing and quaternions, each written file re-read
// element by element by the independent Python reader.
#include "dgn_test_helpers.h"

#include "../../../../zek/zeksf_frmts/dgn/dgnlibp.h"

#include <cmath>
#include <cstring>
#include <sstream>

using namespace dgntest;

namespace
{

std::string SeedPath(int nDim)
{
    return std::string(VOXA_TEST_DATA_DIR) +
           (nDim == 3 ? "/seed_3d.dgn" : "/seed_2d.dgn");
}

std::vector<std::string> Tokens(const std::string &osLine)
{
    std::vector<std::string> aos;
    std::istringstream oIn(osLine);
    std::string os;
    while (oIn >> os)
        aos.push_back(os);
    return aos;
}

/* Value after a marker token ("rng", "props", "attr"), or "". */
std::string After(const std::vector<std::string> &aos, const char *pszMarker,
                  int nSkip = 1)
{
    for (size_t i = 0; i < aos.size(); i++)
        if (aos[i] == pszMarker && i + nSkip < aos.size())
            return aos[i + nSkip];
    return std::string();
}

}  // namespace

TEST(DGNWrite, CreateFromSeedAndEveryBuilder)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_write");
    const std::string osPath = oDir.Path("out.dgn");

    DGNPtr poDGN(DGNCreate(osPath.c_str(), SeedPath(2).c_str(), 0, 100.0,
                           200.0, 0.0, 100, 10, "m", "cm"));
    ASSERT_TRUE(poDGN);
    DGNFile hDGN = poDGN.get();
    ASSERT_TRUE(DGNLoadTCB(hDGN));
    EXPECT_EQ(DGNGetDimension(hDGN), 2);

    std::vector<DGNCoreRecord *> apsWritten;
    auto Write = [&](DGNCoreRecord *ps)
    {
        ASSERT_NE(ps, nullptr);
        EXPECT_EQ(ps->offset, -1);
        ASSERT_TRUE(DGNWriteElement(hDGN, ps));
        apsWritten.push_back(ps);
    };

    const DGNCoord asLine[2] = {{1, 2, 0}, {3, 4, 0}};
    DGNCoreRecord *psLine = DGNCreateMultiPointElem(hDGN, DGNT_LINE, 2, asLine);
    ASSERT_NE(psLine, nullptr);
    DGNUpdateElemCore(hDGN, psLine, 5, 7, 3, 2, 1);
    EXPECT_EQ(DGNAddMSLink(hDGN, psLine, DGNLT_DMRS, 3, 70000), 0);
    EXPECT_EQ(DGNAddMSLink(hDGN, psLine, DGNLT_ODBC, 4, 123456), 1);
    Write(psLine);                                                     // 3
    const DGNCoord asLS[3] = {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}};
    Write(DGNCreateMultiPointElem(hDGN, DGNT_LINE_STRING, 3, asLS));    // 4
    const DGNCoord asShape[5] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                                 {0, 0, 0}};
    DGNCoreRecord *psShape =
        DGNCreateMultiPointElem(hDGN, DGNT_SHAPE, 5, asShape);
    EXPECT_EQ(DGNAddShapeFillInfo(hDGN, psShape, 4), 0);
    Write(psShape);                                                    // 5
    Write(DGNCreateArcElem2D(hDGN, DGNT_ELLIPSE, 10, 10, 5, 3, 30, 0, 0));  // 6
    Write(DGNCreateArcElem2D(hDGN, DGNT_ARC, 20, 20, 4, 4, 0, 10, -90));    // 7
    Write(DGNCreateArcElem2D(hDGN, DGNT_ARC, 30, 30, 2, 1, 0, 0, 365));     // 8
    Write(DGNCreateTextElem(hDGN, "Hello", 3, 2, 1.5, 12.7, 45, nullptr, 5, 6,
                            0));                                            // 9
    unsigned char abyColors[256][3];
    for (int i = 0; i < 256; i++)
    {
        abyColors[i][0] = static_cast<unsigned char>(i);
        abyColors[i][1] = static_cast<unsigned char>(255 - i);
        abyColors[i][2] = 9;
    }
    Write(DGNCreateColorTableElem(hDGN, 0, abyColors));                 // 10

    const DGNCoord asM1[2] = {{0, 0, 0}, {1, 0, 0}};
    const DGNCoord asM2[2] = {{1, 0, 0}, {1, 1, 0}};
    DGNCoreRecord *apsMembers[2] = {
        DGNCreateMultiPointElem(hDGN, DGNT_LINE_STRING, 2, asM1),
        DGNCreateMultiPointElem(hDGN, DGNT_LINE_STRING, 2, asM2)};
    DGNCoreRecord *psChain = DGNCreateComplexHeaderFromGroup(
        hDGN, DGNT_COMPLEX_CHAIN_HEADER, 2, apsMembers);
    ASSERT_NE(psChain, nullptr);
    Write(psChain);                                                    // 11
    Write(apsMembers[0]);                                              // 12
    Write(apsMembers[1]);                                              // 13

    const DGNCoord asS[4] = {{50, 50, 0}, {60, 50, 0}, {60, 60, 0},
                             {50, 50, 0}};
    DGNCoreRecord *apsCellMembers[1] = {
        DGNCreateMultiPointElem(hDGN, DGNT_SHAPE, 4, asS)};
    apsCellMembers[0]->level = 10;
    DGNUpdateElemCoreExtended(hDGN, apsCellMembers[0]);
    const DGNCoord sOrigin = {0, 0, 0};
    DGNCoreRecord *psCell = DGNCreateCellHeaderFromGroup(
        hDGN, "ABCDE", 1, nullptr, 1, apsCellMembers, &sOrigin, 1.0, 1.0, 0.0);
    ASSERT_NE(psCell, nullptr);
    Write(psCell);                                                     // 14
    Write(apsCellMembers[0]);                                          // 15
    poDGN.reset();

    const std::vector<std::string> aosLines = DescribeWithPython(osPath);
    ASSERT_EQ(aosLines.size(), 17u);
    EXPECT_EQ(aosLines.back(), "tail ffff");

    // TCB: the given units and origin (in UORs).
    const auto aosTCB = Tokens(aosLines[0]);
    ASSERT_GE(aosTCB.size(), 13u);
    EXPECT_EQ(aosTCB[1], "9");
    EXPECT_EQ(aosTCB[6], "100");
    EXPECT_EQ(aosTCB[7], "10");
    EXPECT_EQ(aosTCB[8], "m");
    EXPECT_EQ(aosTCB[9], "cm");
    EXPECT_EQ(aosTCB[10], "100000.0");
    EXPECT_EQ(aosTCB[11], "200000.0");
    // The two seed elements after the TCB always come along.
    EXPECT_EQ(Tokens(aosLines[1])[1], "8");
    EXPECT_EQ(Tokens(aosLines[2])[1], "10");

    // Line: UORs = (value + origin) * 1000; header, symbology, linkages.
    const auto aosL = Tokens(aosLines[3]);
    EXPECT_EQ(aosL[1], "3");
    EXPECT_EQ(aosL[2], "5");
    EXPECT_EQ(aosL[5], std::to_string(52 + 8 + 16));
    EXPECT_EQ(aosL[6], "101000");
    EXPECT_EQ(aosL[7], "202000");
    EXPECT_EQ(aosL[8], "103000");
    EXPECT_EQ(aosL[9], "204000");
    EXPECT_EQ(After(aosL, "rng", 1), "101000");
    EXPECT_EQ(After(aosL, "rng", 5), "204000");
    EXPECT_EQ(After(aosL, "rng", 3), "0");
    EXPECT_EQ(After(aosL, "props"), "2048");
    EXPECT_EQ(After(aosL, "sym", 1), std::to_string(2 * 8 + 1));
    EXPECT_EQ(After(aosL, "sym", 2), "3");
    EXPECT_EQ(After(aosL, "attr"),
              "00000300701101010710625e810f040040e2010000000000");

    const auto aosLS = Tokens(aosLines[4]);
    EXPECT_EQ(aosLS[6], "3");
    EXPECT_EQ(aosLS[11], "110000");
    const auto aosShape = Tokens(aosLines[5]);
    EXPECT_EQ(aosShape[1], "6");
    EXPECT_EQ(After(aosShape, "attr"), "07104100020801000400000000000000");

    // Ellipse: axes / scale, rotation * 360000, origin UOR doubles.
    const auto aosE = Tokens(aosLines[6]);
    EXPECT_EQ(aosE[1], "15");
    EXPECT_EQ(aosE[5], "72");
    EXPECT_EQ(aosE[6], "5000.0");
    EXPECT_EQ(aosE[7], "3000.0");
    EXPECT_EQ(aosE[8], "10800000");
    EXPECT_EQ(aosE[9], "110000.0");
    EXPECT_EQ(After(aosE, "rng", 1), "105000");
    EXPECT_EQ(After(aosE, "rng", 4), "115000");
    // Arc with sweep -90: bit 31 and the magnitude.
    const auto aosA = Tokens(aosLines[7]);
    EXPECT_EQ(aosA[5], "80");
    EXPECT_EQ(aosA[6], "3600000");
    EXPECT_EQ(aosA[7], std::to_string(0x80000000U | 32400000U));
    // Sweep above 364.9999 is written as 0.
    EXPECT_EQ(Tokens(aosLines[8])[7], "0");

    // Text of odd length 5 in 2D: 61 + 5 bytes.
    const auto aosT = Tokens(aosLines[9]);
    EXPECT_EQ(aosT[1], "17");
    EXPECT_EQ(aosT[5], "66");
    EXPECT_EQ(aosT[6], "3");
    EXPECT_EQ(aosT[7], "2");
    EXPECT_EQ(aosT[8], std::to_string(static_cast<int>(1.5 * 1000 / (0.001 * 6) + 0.5)));
    EXPECT_EQ(aosT[9], std::to_string(static_cast<int>(12.7 * 1000 / (0.001 * 6) + 0.5)));
    EXPECT_EQ(aosT[10], "5");
    EXPECT_EQ(aosT[11], "Hello");
    EXPECT_EQ(aosT[12], "16200000");
    EXPECT_EQ(aosT[13], "105000");

    const auto aosCT = Tokens(aosLines[10]);
    EXPECT_EQ(aosCT[2], "1");
    EXPECT_EQ(aosCT[5], "806");
    // Entry 255 first, then entry 0.
    EXPECT_EQ(aosCT[6], "255");
    EXPECT_EQ(aosCT[7], "0");
    EXPECT_EQ(aosCT[9], "0");
    EXPECT_EQ(aosCT[10], "255");

    // Complex chain: header with the zero linkage, members flagged.
    const auto aosC = Tokens(aosLines[11]);
    EXPECT_EQ(aosC[1], "12");
    EXPECT_EQ(aosC[3], "1");
    EXPECT_EQ(aosC[5], "48");
    EXPECT_EQ(aosC[6], std::to_string(5 + 2 * (38 + 16) / 2));
    EXPECT_EQ(aosC[7], "2");
    EXPECT_EQ(After(aosC, "attr"), "0000000000000000");
    EXPECT_EQ(After(aosC, "rng", 1), "100000");
    EXPECT_EQ(After(aosC, "rng", 5), "201000");
    EXPECT_EQ(Tokens(aosLines[12])[3], "1");
    EXPECT_EQ(Tokens(aosLines[13])[3], "1");

    // Cell header: total length, radix-50 name.
    const auto aosCell = Tokens(aosLines[14]);
    EXPECT_EQ(aosCell[1], "2");
    EXPECT_EQ(aosCell[5], "92");
    EXPECT_EQ(aosCell[6], std::to_string(27 + (38 + 32) / 2));
    EXPECT_EQ(aosCell[7], std::to_string(1 * 1600 + 2 * 40 + 3));
    EXPECT_EQ(aosCell[8], std::to_string(4 * 1600 + 5 * 40));
    EXPECT_EQ(After(aosCell, "rng", 1), "150000");
    EXPECT_EQ(Tokens(aosLines[15])[3], "1");

    // The C++ reader gives back what was built.
    DGNPtr poRead(DGNOpen(osPath.c_str(), FALSE));
    ASSERT_TRUE(poRead);
    hDGN = poRead.get();
    ASSERT_TRUE(DGNGotoElement(hDGN, 3));
    ElemPtr psL = ReadNext(hDGN);
    auto *psLR = reinterpret_cast<DGNPointsRecord *>(psL.get());
    EXPECT_NEAR(psLR->vertices[1].x, 3.0, 1e-9);
    EXPECT_EQ(psL->graphic_group, 7);
    int nType = 0, nEntity = 0, nMSLink = 0;
    ASSERT_NE(DGNGetLinkage(hDGN, psL.get(), 0, &nType, &nEntity, &nMSLink,
                            nullptr),
              nullptr);
    EXPECT_EQ(nEntity, 3);
    EXPECT_EQ(nMSLink, 70000);
    ASSERT_TRUE(DGNGotoElement(hDGN, 8));
    ElemPtr psArc = ReadNext(hDGN);
    EXPECT_DOUBLE_EQ(reinterpret_cast<DGNArcRecord *>(psArc.get())->sweep_angle,
                     360.0);
    ElemPtr psText = ReadNext(hDGN);
    auto *psTR = reinterpret_cast<DGNTextRecord *>(psText.get());
    EXPECT_STREQ(psTR->string, "Hello");
    EXPECT_NEAR(psTR->height_mult, 12.7, 1e-5);
    EXPECT_NEAR(psTR->rotation, 45.0, 1e-9);
    ElemPtr psCT = ReadNext(hDGN);
    EXPECT_EQ(reinterpret_cast<DGNColorTableRecord *>(psCT.get())
                  ->color_info[200][1],
              55);
    ElemPtr psCH = ReadNext(hDGN);
    EXPECT_EQ(reinterpret_cast<DGNComplexHeaderRecord *>(psCH.get())->numelems,
              2);
    ASSERT_TRUE(DGNGotoElement(hDGN, 14));
    ElemPtr psCellR = ReadNext(hDGN);
    auto *psCellRec = reinterpret_cast<DGNCellHeaderRecord *>(psCellR.get());
    EXPECT_STREQ(psCellRec->name, "ABCDE ");
    EXPECT_NEAR(psCellRec->xscale, 1.0, 1e-9);
    EXPECT_EQ(psCellRec->levels[0], 0x0200);  // level 10: bit 1 of byte 1

    for (auto *ps : apsWritten)
        DGNFreeElement(nullptr, ps);
}

TEST(DGNWrite, ThreeDimensionalBuilders)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_write3d");
    const std::string osPath = oDir.Path("out3d.dgn");
    DGNPtr poDGN(DGNCreate(osPath.c_str(), SeedPath(3).c_str(),
                           DGN_CREATE_SEED_UNITS | DGN_CREATE_SEED_ORIGIN, 0,
                           0, 0, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(poDGN);
    DGNFile hDGN = poDGN.get();
    ASSERT_TRUE(DGNLoadTCB(hDGN));
    EXPECT_EQ(DGNGetDimension(hDGN), 3);

    const DGNCoord asLine[2] = {{1, 2, 3}, {4, 5, 6}};
    ElemPtr psLine(DGNCreateMultiPointElem(hDGN, DGNT_LINE, 2, asLine),
                   ElemFree{hDGN});
    EXPECT_EQ(psLine->raw_bytes, 60);
    ASSERT_TRUE(DGNWriteElement(hDGN, psLine.get()));
    ElemPtr psArc(DGNCreateArcElem(hDGN, DGNT_ARC, 1, 2, 3, 4, 2, 0, 90, 90,
                                   nullptr),
                  ElemFree{hDGN});
    EXPECT_EQ(psArc->raw_bytes, 100);
    ASSERT_TRUE(DGNWriteElement(hDGN, psArc.get()));
    ElemPtr psText(DGNCreateTextElem(hDGN, "AB", 1, 2, 1, 1, 0, nullptr, 7, 8,
                                     9),
                   ElemFree{hDGN});
    EXPECT_EQ(psText->raw_bytes, 78);
    ASSERT_TRUE(DGNWriteElement(hDGN, psText.get()));
    ElemPtr psCone(DGNCreateConeElem(hDGN, 1, 2, 3, 2, 4, 5, 6, 1, nullptr),
                   ElemFree{hDGN});
    EXPECT_EQ(psCone->raw_bytes, 118);
    ASSERT_TRUE(DGNWriteElement(hDGN, psCone.get()));
    const DGNCoord asS[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    DGNCoreRecord *apsM[1] = {
        DGNCreateMultiPointElem(hDGN, DGNT_LINE_STRING, 3, asS)};
    ElemPtr psSolid(DGNCreateSolidHeaderFromGroup(hDGN, DGNT_3DSOLID_HEADER, 1,
                                                  2, 1, apsM),
                    ElemFree{hDGN});
    ASSERT_TRUE(psSolid);
    EXPECT_EQ(psSolid->raw_bytes, 50);
    ASSERT_TRUE(DGNWriteElement(hDGN, psSolid.get()));
    ASSERT_TRUE(DGNWriteElement(hDGN, apsM[0]));
    DGNFreeElement(hDGN, apsM[0]);
    poDGN.reset();

    DGNPtr poRead(DGNOpen(osPath.c_str(), FALSE));
    ASSERT_TRUE(poRead);
    hDGN = poRead.get();
    ASSERT_TRUE(DGNGotoElement(hDGN, 3));
    ElemPtr psL = ReadNext(hDGN);
    auto *psLR = reinterpret_cast<DGNPointsRecord *>(psL.get());
    EXPECT_NEAR(psLR->vertices[1].z, 6.0, 1e-9);
    ElemPtr psA = ReadNext(hDGN);
    auto *psAR = reinterpret_cast<DGNArcRecord *>(psA.get());
    EXPECT_NEAR(psAR->origin.z, 3.0, 1e-9);
    int anQuat[4];
    DGNRotationToQuaternion(90, anQuat);
    EXPECT_EQ(psAR->quat[0], anQuat[0]);
    EXPECT_EQ(psAR->quat[3], anQuat[3]);
    ElemPtr psT = ReadNext(hDGN);
    auto *psTR = reinterpret_cast<DGNTextRecord *>(psT.get());
    EXPECT_STREQ(psTR->string, "AB");
    EXPECT_NEAR(psTR->origin.z, 9.0, 1e-9);
    ElemPtr psC = ReadNext(hDGN);
    auto *psCR = reinterpret_cast<DGNConeRecord *>(psC.get());
    EXPECT_NEAR(psCR->center_2.z, 6.0, 1e-9);
    EXPECT_NEAR(psCR->radius_1, 2.0, 1e-9);
    EXPECT_EQ(psCR->quat[0], static_cast<int>(0x80000000U));
    ElemPtr psS = ReadNext(hDGN);
    auto *psSR = reinterpret_cast<DGNComplexHeaderRecord *>(psS.get());
    EXPECT_EQ(psSR->surftype, 1);
    EXPECT_EQ(psSR->boundelms, 2);
    EXPECT_EQ(psSR->totlength, 6 + (38 + 36) / 2);
}

TEST(DGNWrite, SeedCopyFlags)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_seedflags");
    const std::string osSeed = oDir.Path("seed.dgn");
    std::string osOut;
    ASSERT_TRUE(RunDGNPy("u = Units()\ncols = [(1, 2, 3)] * 256\n"
                         "write('" + osSeed + "', [tcb(u), element(8, bytes(8)), "
                         "element(10, bytes(8), disp=False), color_table(cols), "
                         "line(u, (0, 0, 0), (1, 1, 0))])\n",
                         osOut))
        << osOut;
    const struct
    {
        int nFlags;
        size_t nElements;
    } asCases[] = {{0, 3},
                   {DGN_CREATE_SEED_COLORS, 4},
                   {DGN_CREATE_WHOLE_SEED, 5}};
    for (const auto &sCase : asCases)
    {
        const std::string osPath = oDir.Path("copy.dgn");
        DGNPtr poDGN(DGNCreate(osPath.c_str(), osSeed.c_str(), sCase.nFlags,
                               0, 0, 0, 1000, 1, "m", "mm"));
        ASSERT_TRUE(poDGN);
        poDGN.reset();
        const auto aosLines = DescribeWithPython(osPath);
        EXPECT_EQ(aosLines.size(), sCase.nElements + 1) << sCase.nFlags;
    }

    Catcher oCatcher;
    EXPECT_EQ(DGNCreate(oDir.Path("x.dgn").c_str(),
                        oDir.Path("nope.dgn").c_str(), 0, 0, 0, 0, 1, 1, "m",
                        "m"),
              nullptr);
    EXPECT_TRUE(oCatcher.Holds("for read access"));
    EXPECT_EQ(DGNCreate("/nonexistent_dir/x.dgn", osSeed.c_str(), 0, 0, 0, 0, 1,
                        1, "m", "m"),
              nullptr);
    EXPECT_TRUE(oCatcher.Holds("Failed to open output file: /nonexistent_dir/x.dgn"));
}

TEST(DGNWrite, AppendRewriteResizeAndLinkageLimits)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_append");
    const std::string osPath = oDir.Path("a.dgn");
    DGNPtr poDGN(DGNCreate(osPath.c_str(), SeedPath(2).c_str(),
                           DGN_CREATE_SEED_UNITS | DGN_CREATE_SEED_ORIGIN, 0,
                           0, 0, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(poDGN);
    DGNFile hDGN = poDGN.get();

    const DGNCoord asLine[2] = {{1, 1, 0}, {2, 2, 0}};
    ElemPtr ps(DGNCreateMultiPointElem(hDGN, DGNT_LINE, 2, asLine),
               ElemFree{hDGN});
    const int nBefore = ps->raw_bytes;
    // A 7-byte linkage takes 8 bytes.
    const unsigned char aby7[7] = {3, 0x10, 0x22, 0x11, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(DGNAddRawAttrLink(hDGN, ps.get(), 7, aby7), 0);
    EXPECT_EQ(ps->raw_bytes, nBefore + 8);
    EXPECT_EQ(ps->attr_bytes, 8);
    EXPECT_EQ(ps->raw_data[nBefore + 7], 0);
    // Past 768 bytes: refused, element unchanged.
    {
        std::vector<unsigned char> abyBig(720, 0);
        abyBig[0] = 0xFF;
        abyBig[1] = 0x10;
        Catcher oCatcher;
        EXPECT_EQ(DGNAddRawAttrLink(hDGN, ps.get(), 720, abyBig.data()), -1);
        EXPECT_TRUE(oCatcher.Holds(
            "Attempt to add 720 byte linkage to element exceeds maximum "
            "element size."));
        EXPECT_EQ(ps->raw_bytes, nBefore + 8);
    }
    ASSERT_TRUE(DGNWriteElement(hDGN, ps.get()));
    EXPECT_EQ(ps->element_id, 3);
    const int nFirstOffset = ps->offset;

    // Rewriting in place keeps the element where it is.
    DGNUpdateElemCore(hDGN, ps.get(), 9, 0, 4, 0, 0);
    ASSERT_TRUE(DGNWriteElement(hDGN, ps.get()));
    EXPECT_EQ(ps->offset, nFirstOffset);

    // Resizing marks the old element deleted and appends the new one.
    {
        Catcher oCatcher;
        EXPECT_FALSE(DGNResizeElement(hDGN, ps.get(), ps->size + 3));
        EXPECT_TRUE(oCatcher.Holds("can't change to odd"));
    }
    ASSERT_TRUE(DGNResizeElement(hDGN, ps.get(), ps->size + 4));
    EXPECT_EQ(ps->offset, -1);
    ASSERT_TRUE(DGNWriteElement(hDGN, ps.get()));
    EXPECT_EQ(ps->element_id, 4);
    int nCount = 0;
    const DGNIndexEntry *pasIndex = DGNGetElementIndex(hDGN, &nCount);
    EXPECT_EQ(nCount, 5);
    EXPECT_EQ(pasIndex[3].flags & DGNEIF_DELETED, DGNEIF_DELETED);
    poDGN.reset();

    const auto aosLines = DescribeWithPython(osPath);
    ASSERT_EQ(aosLines.size(), 6u);
    const auto aosOld = Tokens(aosLines[3]);
    EXPECT_EQ(aosOld[2], "9");
    EXPECT_EQ(aosOld[4], "1");
    const auto aosNew = Tokens(aosLines[4]);
    EXPECT_EQ(aosNew[4], "0");
    EXPECT_EQ(aosNew[5], std::to_string(nBefore + 8 + 4));
    EXPECT_EQ(aosLines[5], "tail ffff");

    // A file without any element has no last element to append after.
    const std::string osEmpty = oDir.Path("empty.dgn");
    WriteBytes(osEmpty, {0x08, 0x09, 0xFE, 0x02});
    DGNPtr poEmpty(DGNOpen(osEmpty.c_str(), TRUE));
    ASSERT_TRUE(poEmpty);
    ElemPtr psNew(DGNCreateColorTableElem(poEmpty.get(), 0,
                                          reinterpret_cast<const unsigned char(*)[3]>(
                                              std::vector<unsigned char>(768, 1).data())),
                  ElemFree{poEmpty.get()});
    Catcher oCatcher;
    EXPECT_FALSE(DGNWriteElement(poEmpty.get(), psNew.get()));
}

TEST(DGNWrite, BuilderFailures)
{
    voxatest::ScratchDir oDir("dgn_buildfail");
    const std::string osPath = oDir.Path("b.dgn");
    DGNPtr poDGN(DGNCreate(osPath.c_str(), SeedPath(2).c_str(), 0, 0, 0, 0,
                           1000, 1, "m", "mm"));
    ASSERT_TRUE(poDGN);
    DGNFile hDGN = poDGN.get();
    std::vector<DGNCoord> asPoints(102, DGNCoord{1, 1, 0});
    Catcher oCatcher;
    EXPECT_EQ(DGNCreateMultiPointElem(hDGN, DGNT_LINE_STRING, 102,
                                      asPoints.data()),
              nullptr);
    EXPECT_TRUE(oCatcher.Holds("Attempt to create Line String element with "
                               "102 points failed.\nElement would be too "
                               "large."));
    ElemPtr ps101(DGNCreateMultiPointElem(hDGN, DGNT_LINE_STRING, 101,
                                          asPoints.data()),
                  ElemFree{hDGN});
    EXPECT_TRUE(ps101);
    EXPECT_EQ(DGNCreateComplexHeaderFromGroup(hDGN, 12, 0, nullptr), nullptr);
    EXPECT_TRUE(oCatcher.Holds("Need at least one element to form a complex group."));
    EXPECT_EQ(DGNCreateSolidHeaderFromGroup(hDGN, 18, 0, 1, 0, nullptr), nullptr);
    EXPECT_TRUE(oCatcher.Holds("Need at least one element to form a solid."));
    EXPECT_EQ(DGNCreateCellHeaderFromGroup(hDGN, "", 1, nullptr, 0, nullptr,
                                           nullptr, 1, 1, 0),
              nullptr);
    EXPECT_TRUE(oCatcher.Holds("Need at least one element to form a cell."));

    // Members on different levels: one warning per differing member.
    const DGNCoord asL[2] = {{0, 0, 0}, {1, 1, 0}};
    DGNCoreRecord *apsM[3] = {
        DGNCreateMultiPointElem(hDGN, DGNT_LINE_STRING, 2, asL),
        DGNCreateMultiPointElem(hDGN, DGNT_LINE_STRING, 2, asL),
        DGNCreateMultiPointElem(hDGN, DGNT_LINE_STRING, 2, asL)};
    apsM[1]->level = 3;
    apsM[2]->level = 4;
    const size_t nBefore = oCatcher.m_aosMsg.size();
    ElemPtr psHdr(DGNCreateComplexHeaderFromGroup(hDGN, 12, 3, apsM),
                  ElemFree{hDGN});
    EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                  std::vector<std::string>(oCatcher.m_aosMsg.begin() + nBefore,
                                           oCatcher.m_aosMsg.end()),
                  "Not all level values matching in a complex set group!"),
              2);
    for (auto *ps : apsM)
    {
        EXPECT_TRUE(ps->complex);
        EXPECT_EQ(ps->raw_data[0] & 0x80, 0x80);
        DGNFreeElement(hDGN, ps);
    }
}

TEST(DGNWrite, Quaternions)
{
    int anQuat[4];
    DGNRotationToQuaternion(0, anQuat);
    EXPECT_EQ(anQuat[0], 2147483647);
    EXPECT_EQ(anQuat[3], 0);
    float afMat[9];
    DGNQuaternionToMatrix(anQuat, afMat);
    const float afIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(afMat[i], afIdentity[i], 1e-6);

    DGNRotationToQuaternion(90, anQuat);
    EXPECT_EQ(anQuat[0], static_cast<int>(std::cos(-M_PI / 4) * 2147483647));
    EXPECT_EQ(anQuat[3], static_cast<int>(std::sin(-M_PI / 4) * 2147483647));
    DGNQuaternionToMatrix(anQuat, afMat);
    const float afRot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(afMat[i], afRot[i], 1e-6) << i;
}
