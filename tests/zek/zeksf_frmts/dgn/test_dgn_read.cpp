// The DGN element reader: headers, every element kind of 2D and 3D files
// built by the Python writer, the index, extents, the spatial filter,
// linkages, colours, the dump and the failures on damaged elements.
#include "dgn_test_helpers.h"

#include "../../../../zek/zeksf_frmts/dgn/dgnlibp.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace dgntest;


TEST(DGNRead, HeaderRecognition)
{
    const struct
    {
        std::vector<unsigned char> abyHead;
        bool bAccepted;
        int nDimension;
    } asCases[] = {
        {{0x08, 0x09, 0xFE, 0x02}, true, 2},
        {{0xC8, 0x09, 0xFE, 0x02}, true, 3},
        {{0x08, 0x05, 0x17, 0x00}, true, 2},
        {{0x08, 0x09, 0xFE, 0x03}, false, 0},
        {{0x48, 0x09, 0xFE, 0x02}, false, 0},
        {{0x08, 0x09, 0xFE}, false, 0},
    };
    voxatest::ScratchDir oDir("dgn_header");
    for (const auto &sCase : asCases)
    {
        const std::string osPath = oDir.Path("h.dgn");
        std::vector<unsigned char> aby = sCase.abyHead;
        if (aby.size() >= 4)
            aby.insert(aby.end(), {0xFF, 0xFF});
        WriteBytes(osPath, aby);
        EXPECT_EQ(DGNTestOpen(sCase.abyHead.data(),
                              static_cast<int>(sCase.abyHead.size())) != 0,
                  sCase.bAccepted);
        Catcher oCatcher;
        DGNPtr poDGN(DGNOpen(osPath.c_str(), FALSE));
        EXPECT_EQ(poDGN != nullptr, sCase.bAccepted);
        if (poDGN)
            EXPECT_EQ(DGNGetDimension(poDGN.get()), sCase.nDimension);
        else
        {
            EXPECT_TRUE(oCatcher.Holds("does not have expected DGN header"));
            EXPECT_TRUE(oCatcher.HasNumber(1));
        }
    }
    {
        Catcher oCatcher;
        EXPECT_EQ(DGNOpen(oDir.Path("missing.dgn").c_str(), FALSE), nullptr);
        EXPECT_TRUE(oCatcher.Holds("for read access"));
        EXPECT_TRUE(oCatcher.HasNumber(4));
    }
}

TEST(DGNRead, EveryElementKind2D)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_read2d");
    const std::string osPath = MakeFixture(oDir, "all.dgn", Fixture2DScript());
    ASSERT_FALSE(osPath.empty());

    DGNPtr poDGN(DGNOpen(osPath.c_str(), FALSE));
    ASSERT_TRUE(poDGN);
    DGNFile hDGN = poDGN.get();
    std::vector<ElemPtr> apsElems;
    while (true)
    {
        ElemPtr ps = ReadNext(hDGN);
        if (!ps)
            break;
        apsElems.push_back(std::move(ps));
    }
    // The end marker stops reading although bytes follow.
    ASSERT_EQ(apsElems.size(), 20u);

    auto *psTCB = reinterpret_cast<DGNTcbRecord *>(apsElems[0].get());
    ASSERT_EQ(psTCB->core.record_kind, DGNRK_TCB);
    EXPECT_EQ(psTCB->dimension, 2);
    EXPECT_EQ(psTCB->uor_per_subunit, 10);
    EXPECT_EQ(psTCB->subunits_per_master, 100);
    EXPECT_STREQ(psTCB->master_units, "m");
    EXPECT_STREQ(psTCB->sub_units, "cm");
    EXPECT_DOUBLE_EQ(psTCB->origin_x, 100.0);
    EXPECT_DOUBLE_EQ(psTCB->origin_y, 200.0);
    EXPECT_EQ(psTCB->views[0].flags, 0x1234);
    EXPECT_EQ(psTCB->views[0].levels[7], 8);
    EXPECT_DOUBLE_EQ(psTCB->views[0].origin.x, 1.0 - 100.0);
    EXPECT_DOUBLE_EQ(psTCB->views[0].delta.y, 0.6);

    auto *psLine = reinterpret_cast<DGNPointsRecord *>(apsElems[1].get());
    ASSERT_EQ(psLine->core.record_kind, DGNRK_MULTIPOINT);
    EXPECT_EQ(psLine->core.type, DGNT_LINE);
    EXPECT_EQ(psLine->core.level, 5);
    EXPECT_EQ(psLine->core.color, 3);
    EXPECT_EQ(psLine->core.weight, 2);
    EXPECT_EQ(psLine->core.element_id, 1);
    EXPECT_EQ(psLine->core.offset, 1536);
    EXPECT_EQ(psLine->core.size, 36 + 16 + 8);
    ASSERT_EQ(psLine->vertex_count, 2);
    EXPECT_NEAR(psLine->vertices[0].x, 1.0, 1e-9);
    EXPECT_NEAR(psLine->vertices[0].y, 2.0, 1e-9);
    // A 2D element's missing z is UOR 0.
    EXPECT_NEAR(psLine->vertices[0].z, 0.0, 1e-9);
    EXPECT_NEAR(psLine->vertices[1].x, 3.0, 1e-9);
    EXPECT_NEAR(psLine->vertices[1].y, 4.0, 1e-9);
    EXPECT_EQ(psLine->core.attr_bytes, 8);
    int nType = -1, nEntity = -1, nMSLink = -1, nSize = -1;
    ASSERT_NE(DGNGetLinkage(hDGN, &psLine->core, 0, &nType, &nEntity, &nMSLink,
                            &nSize),
              nullptr);
    EXPECT_EQ(nType, 0);
    EXPECT_EQ(nEntity, 3);
    EXPECT_EQ(nMSLink, 10);
    EXPECT_EQ(nSize, 8);
    EXPECT_EQ(DGNGetLinkage(hDGN, &psLine->core, 1, nullptr, nullptr, nullptr,
                            nullptr),
              nullptr);

    auto *psLS = reinterpret_cast<DGNPointsRecord *>(apsElems[2].get());
    EXPECT_EQ(psLS->core.style, 7);
    ASSERT_EQ(psLS->vertex_count, 3);
    EXPECT_NEAR(psLS->vertices[2].x, 10.0, 1e-9);
    EXPECT_NEAR(psLS->vertices[2].y, 5.0, 1e-9);

    auto *psShape = reinterpret_cast<DGNPointsRecord *>(apsElems[3].get());
    EXPECT_EQ(psShape->core.type, DGNT_SHAPE);
    EXPECT_EQ(psShape->vertex_count, 5);
    int nFill = -1;
    EXPECT_TRUE(DGNGetShapeFillInfo(hDGN, &psShape->core, &nFill));
    EXPECT_EQ(nFill, 4);
    EXPECT_EQ(DGNGetAssocID(hDGN, &psShape->core), -1);

    EXPECT_EQ(reinterpret_cast<DGNPointsRecord *>(apsElems[4].get())->vertex_count,
              7);

    auto *psEllipse = reinterpret_cast<DGNArcRecord *>(apsElems[5].get());
    ASSERT_EQ(psEllipse->core.record_kind, DGNRK_ARC);
    EXPECT_NEAR(psEllipse->primary_axis, 5.0, 1e-9);
    EXPECT_NEAR(psEllipse->secondary_axis, 3.0, 1e-9);
    EXPECT_NEAR(psEllipse->rotation, 30.0, 1e-9);
    EXPECT_NEAR(psEllipse->origin.x, 10.0, 1e-9);
    EXPECT_NEAR(psEllipse->origin.y, 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(psEllipse->start_angle, 0.0);
    EXPECT_DOUBLE_EQ(psEllipse->sweep_angle, 360.0);

    auto *psArc = reinterpret_cast<DGNArcRecord *>(apsElems[6].get());
    EXPECT_NEAR(psArc->start_angle, 10.0, 1e-9);
    EXPECT_NEAR(psArc->sweep_angle, -90.0, 1e-9);
    EXPECT_NEAR(psArc->origin.x, 20.0, 1e-9);
    EXPECT_DOUBLE_EQ(
        reinterpret_cast<DGNArcRecord *>(apsElems[7].get())->sweep_angle,
        360.0);

    auto *psText = reinterpret_cast<DGNTextRecord *>(apsElems[8].get());
    ASSERT_EQ(psText->core.record_kind, DGNRK_TEXT);
    EXPECT_STREQ(psText->string, "Hello");
    EXPECT_EQ(psText->font_id, 3);
    EXPECT_EQ(psText->justification, 2);
    EXPECT_NEAR(psText->height_mult, 12.7, 1e-5);
    EXPECT_NEAR(psText->length_mult, 1.5, 1e-5);
    EXPECT_NEAR(psText->rotation, 45.0, 1e-9);
    EXPECT_NEAR(psText->origin.x, 5.0, 1e-9);
    EXPECT_NEAR(psText->origin.y, 6.0, 1e-9);
    // 0xFF 0xFD: 16-bit codes, the large one as two bytes high first.
    EXPECT_STREQ(reinterpret_cast<DGNTextRecord *>(apsElems[9].get())->string,
                 "ABC");

    auto *psChain = reinterpret_cast<DGNComplexHeaderRecord *>(apsElems[10].get());
    ASSERT_EQ(psChain->core.record_kind, DGNRK_COMPLEX_HEADER);
    EXPECT_EQ(psChain->numelems, 2);
    EXPECT_EQ(psChain->totlength, 5 + apsElems[11]->size / 2 +
                                      apsElems[12]->size / 2);
    EXPECT_TRUE(apsElems[11]->complex);
    EXPECT_TRUE(apsElems[12]->complex);

    auto *psCell = reinterpret_cast<DGNCellHeaderRecord *>(apsElems[16].get());
    ASSERT_EQ(psCell->core.record_kind, DGNRK_CELL_HEADER);
    EXPECT_STREQ(psCell->name, "ABC12 ");
    EXPECT_EQ(psCell->cclass, 1);
    EXPECT_NEAR(psCell->xscale, 1.0, 1e-9);
    EXPECT_NEAR(psCell->yscale, 1.0, 1e-9);
    EXPECT_NEAR(psCell->rotation, 0.0, 1e-9);
    EXPECT_NEAR(psCell->origin.x, 1.0, 1e-9);
    EXPECT_NEAR(psCell->rnglow.x, 10 * 0.001 - 100.0, 1e-9);

    auto *psCT = reinterpret_cast<DGNColorTableRecord *>(apsElems[17].get());
    ASSERT_EQ(psCT->core.record_kind, DGNRK_COLOR_TABLE);
    EXPECT_EQ(psCT->color_info[255][0], 255);
    EXPECT_EQ(psCT->color_info[255][1], 0);
    EXPECT_EQ(psCT->color_info[1][0], 1);
    EXPECT_EQ(psCT->color_info[1][1], 254);
    int nR = 0, nG = 0, nB = 0;
    EXPECT_TRUE(DGNLookupColor(hDGN, 2, &nR, &nG, &nB));
    EXPECT_EQ(nR, 2);
    EXPECT_EQ(nG, 253);
    EXPECT_EQ(nB, 14);

    EXPECT_EQ(apsElems[18]->record_kind, DGNRK_CORE);
    EXPECT_EQ(apsElems[18]->raw_bytes, apsElems[18]->size);
    ASSERT_NE(apsElems[18]->raw_data, nullptr);
    EXPECT_EQ(apsElems[18]->raw_data[1], DGNT_GROUP_DATA);

    EXPECT_TRUE(apsElems[19]->deleted);
    // Records of other kinds carry no raw bytes without the option.
    EXPECT_EQ(apsElems[2]->raw_data, nullptr);
}

TEST(DGNRead, ThreeDimensionalElements)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_read3d");
    const std::string osPath = MakeFixture(oDir, "all3d.dgn", R"PY(
u = Units(dim=3, uor=1, sub=1000, origin=(0.0, 0.0, 50.0))
els = [tcb(u)]
els.append(line(u, (1, 2, 3), (4, 5, 6)))
els.append(multipoint(u, 4, [(0, 0, 1), (1, 0, 2), (1, 1, 3)]))
els.append(arc(u, 16, (5, 5, 5), 2.0, 1.0, start=45.0, sweep=90.0))
els.append(text(u, (1, 1, 7), 'Z'))
cone = w16(0) + i32(-2147483648) + i32(0) + i32(0) + i32(0)
cone += u.uor_double((1, 2, 3)) + vax(2.0 / u.scale) + u.uor_double((4, 5, 6)) + vax(1.0 / u.scale)
els.append(element(23, cone, rng=((0, 0, 0), (1, 1, 1)), u=u))
els.append(cell_header(u, 'CEL', (1, 2, 3), 1 << 30, 0, 0, 1 << 30))
write(PATH, els)
)PY");
    ASSERT_FALSE(osPath.empty());
    DGNPtr poDGN(DGNOpen(osPath.c_str(), FALSE));
    ASSERT_TRUE(poDGN);
    DGNFile hDGN = poDGN.get();
    EXPECT_EQ(DGNGetDimension(hDGN), 3);

    ElemPtr psTCB = ReadNext(hDGN);
    ASSERT_TRUE(psTCB);
    EXPECT_EQ(reinterpret_cast<DGNTcbRecord *>(psTCB.get())->dimension, 3);

    ElemPtr psLine = ReadNext(hDGN);
    auto *psL = reinterpret_cast<DGNPointsRecord *>(psLine.get());
    ASSERT_EQ(psL->vertex_count, 2);
    EXPECT_NEAR(psL->vertices[0].z, 3.0, 1e-9);
    EXPECT_NEAR(psL->vertices[1].x, 4.0, 1e-9);
    EXPECT_NEAR(psL->vertices[1].z, 6.0, 1e-9);

    ElemPtr psLS = ReadNext(hDGN);
    auto *psLSR = reinterpret_cast<DGNPointsRecord *>(psLS.get());
    ASSERT_EQ(psLSR->vertex_count, 3);
    EXPECT_NEAR(psLSR->vertices[2].z, 3.0, 1e-9);

    ElemPtr psArcE = ReadNext(hDGN);
    auto *psArc = reinterpret_cast<DGNArcRecord *>(psArcE.get());
    EXPECT_NEAR(psArc->origin.z, 5.0, 1e-9);
    EXPECT_EQ(psArc->quat[0], 2147483647);
    EXPECT_DOUBLE_EQ(psArc->rotation, 0.0);
    EXPECT_NEAR(psArc->sweep_angle, 90.0, 1e-9);

    ElemPtr psTextE = ReadNext(hDGN);
    auto *psText = reinterpret_cast<DGNTextRecord *>(psTextE.get());
    EXPECT_STREQ(psText->string, "Z");
    EXPECT_NEAR(psText->origin.z, 7.0, 1e-9);

    ElemPtr psConeE = ReadNext(hDGN);
    auto *psCone = reinterpret_cast<DGNConeRecord *>(psConeE.get());
    ASSERT_EQ(psCone->core.record_kind, DGNRK_CONE);
    EXPECT_EQ(psCone->quat[0], static_cast<int>(0x80000000U));
    EXPECT_NEAR(psCone->center_1.z, 3.0, 1e-9);
    EXPECT_NEAR(psCone->radius_1, 2.0, 1e-9);
    EXPECT_NEAR(psCone->center_2.x, 4.0, 1e-9);
    EXPECT_NEAR(psCone->radius_2, 1.0, 1e-9);

    ElemPtr psCellE = ReadNext(hDGN);
    auto *psCell = reinterpret_cast<DGNCellHeaderRecord *>(psCellE.get());
    EXPECT_STREQ(psCell->name, "CEL   ");
    EXPECT_NEAR(psCell->trans[0], 0.5, 1e-12);
    EXPECT_NEAR(psCell->trans[8], 0.5, 1e-12);
    EXPECT_NEAR(psCell->origin.z, 3.0, 1e-9);
    EXPECT_DOUBLE_EQ(psCell->xscale, 0.0);

    EXPECT_FALSE(ReadNext(hDGN));
}

TEST(DGNRead, IndexExtentsAndPositioning)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_index");
    const std::string osPath = MakeFixture(oDir, "all.dgn", Fixture2DScript());
    ASSERT_FALSE(osPath.empty());
    DGNPtr poDGN(DGNOpen(osPath.c_str(), FALSE));
    ASSERT_TRUE(poDGN);
    DGNFile hDGN = poDGN.get();

    int nCount = 0;
    const DGNIndexEntry *pasIndex = DGNGetElementIndex(hDGN, &nCount);
    ASSERT_EQ(nCount, 20);
    const struct
    {
        int nId;
        int nKind;
        int nFlags;
    } asExpected[] = {{0, DGNRK_TCB, 0},
                      {1, DGNRK_MULTIPOINT, 0},
                      {5, DGNRK_ARC, 0},
                      {8, DGNRK_TEXT, 0},
                      {10, DGNRK_COMPLEX_HEADER, 0},
                      {11, DGNRK_MULTIPOINT, DGNEIF_COMPLEX},
                      // Cell headers index as plain core records.
                      {16, DGNRK_CORE, 0},
                      {17, DGNRK_COLOR_TABLE, 0},
                      {18, DGNRK_CORE, 0},
                      {19, DGNRK_MULTIPOINT, DGNEIF_DELETED}};
    for (const auto &s : asExpected)
    {
        EXPECT_EQ(pasIndex[s.nId].record_kind, s.nKind) << s.nId;
        EXPECT_EQ(pasIndex[s.nId].flags, s.nFlags) << s.nId;
    }
    EXPECT_EQ(pasIndex[1].offset, 1536);
    EXPECT_EQ(pasIndex[1].level, 5);

    double adfExtents[6] = {};
    ASSERT_TRUE(DGNGetExtents(hDGN, adfExtents));
    EXPECT_NEAR(adfExtents[0], 0.0, 1e-6);
    EXPECT_NEAR(adfExtents[1], 0.0, 1e-6);
    EXPECT_NEAR(adfExtents[3], 60.0, 1e-6);
    EXPECT_NEAR(adfExtents[4], 60.0, 1e-6);

    // After the index the file is rewound: the TCB comes first.
    ElemPtr psFirst = ReadNext(hDGN);
    ASSERT_TRUE(psFirst);
    EXPECT_EQ(psFirst->type, DGNT_TCB);

    ASSERT_TRUE(DGNGotoElement(hDGN, 8));
    ElemPtr psText = ReadNext(hDGN);
    ASSERT_TRUE(psText);
    EXPECT_EQ(psText->element_id, 8);
    DGNCoord sMin, sMax;
    // The element just read: its range comes from the handle's buffer.
    ASSERT_TRUE(DGNGetElementExtents(hDGN, psText.get(), &sMin, &sMax));
    EXPECT_NEAR(sMin.x, 4.0, 1e-9);
    EXPECT_NEAR(sMax.y, 7.0, 1e-9);
    ElemPtr psNext = ReadNext(hDGN);
    {
        Catcher oCatcher;
        EXPECT_FALSE(DGNGetElementExtents(hDGN, psText.get(), &sMin, &sMax));
        EXPECT_TRUE(oCatcher.Holds("does not have raw data available"));
    }
    EXPECT_FALSE(DGNGotoElement(hDGN, 20));
    EXPECT_FALSE(DGNGotoElement(hDGN, -1));
    DGNRewind(hDGN);
    DGNSetOptions(hDGN, DGN_OPT_CAPTURE_RAW);
    ElemPtr psTCB = ReadNext(hDGN);
    ElemPtr psLine = ReadNext(hDGN);
    ReadNext(hDGN);
    ASSERT_NE(psLine->raw_data, nullptr);
    ASSERT_TRUE(DGNGetElementExtents(hDGN, psLine.get(), &sMin, &sMax));
    EXPECT_NEAR(sMin.x, 1.0, 1e-9);
    EXPECT_NEAR(sMax.y, 4.0, 1e-9);
    // Types without a range.
    EXPECT_FALSE(DGNGetElementExtents(hDGN, psTCB.get(), &sMin, &sMax));
}

TEST(DGNRead, SpatialFilterAndComplexGroups)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_filter");
    const std::string osPath = MakeFixture(oDir, "f.dgn", R"PY(
u = Units(dim=2, uor=1, sub=1000)
els = [tcb(u)]
m1 = multipoint(u, 4, [(0, 0, 0), (1, 0, 0)], complex=True)
m2 = multipoint(u, 4, [(100, 100, 0), (101, 101, 0)], complex=True)
# The header lies outside, one of its members inside.
els.append(complex_header(u, 12, [m1, m2], ((0, 0, 0), (1, 1, 0))))   # 1
els += [m1, m2]                                                       # 2, 3
els.append(element(10, bytes(8), disp=False))                          # 4
m3 = multipoint(u, 4, [(100, 100, 0), (102, 102, 0)], complex=True)   # 5: orphan, inside
els.append(line(u, (200, 200, 0), (201, 201, 0)))                     # 6: outside
els.append(m3)                                                        # 7: after a plain element
els.append(line(u, (100, 100, 0), (101, 101, 0)))                     # 8: inside
write(PATH, els)
)PY");
    ASSERT_FALSE(osPath.empty());
    DGNPtr poDGN(DGNOpen(osPath.c_str(), FALSE));
    ASSERT_TRUE(poDGN);
    DGNFile hDGN = poDGN.get();
    DGNSetSpatialFilter(hDGN, 90, 90, 110, 110);
    std::vector<int> anIds;
    while (ElemPtr ps = ReadNext(hDGN))
        anIds.push_back(ps->element_id);
    // TCB and the rangeless element pass; the group goes whole with its
    // header; the orphan member is judged by its own range.
    EXPECT_EQ(anIds, (std::vector<int>{0, 4, 6, 7}));

    DGNSetSpatialFilter(hDGN, 0, 0, 0, 0);
    DGNRewind(hDGN);
    int nAll = 0;
    while (ElemPtr ps = ReadNext(hDGN))
        nAll++;
    EXPECT_EQ(nAll, 8);
}

TEST(DGNRead, DamagedElements)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_damaged");
    const struct
    {
        const char *pszScript;  // the element after the TCB
        bool bRecord;           // DGNReadElement gives a record
        int nErrNo;             // the number reported, 0 for none
        const char *pszMessage;
    } asCases[] = {
        {"e = multipoint(u, 4, [(0, 0, 0)])", false, 7, "count < 2"},
        {"e = multipoint(u, 4, [(0, 0, 0), (1, 1, 0), (2, 2, 0)]); "
         "e = e[:2] + w16(len(e) // 2 - 2 - 4) + e[4:-8]",
         true, 1, "Trimming multipoint vertices to 2 from 3"},
        {"e = element(23, bytes(82))", false, 7, "psDGN->dimension != 3"},
        {"e = element(25, w16(1) + w16(0) + bytes(8))", false, 7,
         "numverts <= 0"},
        {"e = element(26, bytes(8))", false, 7, "numelems < 1"},
        {"e = element(66, w16(0) * 4 + w16(2) + w16(0) + b'SET\\0\\0' + "
         "b'name\\0', level=24)",
         false, 7, "nDataOffset >= static_cast<size_t>(psDGN->nElemBytes)"},
        {"e = element(3, bytes(16), props=0x0800); "
         "e = e[:30] + w16(200) + e[32:]",
         true, 1, "perhaps this element type doesn't really have a disphdr"},
        // Words to follow beyond the end of the file: no element at all.
        {"e = multipoint(u, 4, [(0, 0, 0), (1, 1, 0)])[:-4]; FINAL = False",
         false, 0, ""},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszScript);
        const std::string osPath = MakeFixture(
            oDir, "d.dgn",
            (std::string("u = Units()\nFINAL = True\n") + sCase.pszScript +
             "\nwrite(PATH, [tcb(u), e], end=FINAL)\n")
                .c_str());
        ASSERT_FALSE(osPath.empty());
        DGNPtr poDGN(DGNOpen(osPath.c_str(), FALSE));
        ASSERT_TRUE(poDGN);
        ElemPtr psTCB = ReadNext(poDGN.get());
        ASSERT_TRUE(psTCB);
        Catcher oCatcher;
        ElemPtr ps = ReadNext(poDGN.get());
        EXPECT_EQ(ps != nullptr, sCase.bRecord);
        if (sCase.nErrNo != 0)
        {
            EXPECT_TRUE(oCatcher.HasNumber(sCase.nErrNo));
            EXPECT_TRUE(oCatcher.Holds(sCase.pszMessage))
                << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg[0]);
        }
        else
            EXPECT_TRUE(oCatcher.m_aosMsg.empty());
        if (ps && ps->record_kind == DGNRK_MULTIPOINT)
        {
            EXPECT_EQ(reinterpret_cast<DGNPointsRecord *>(ps.get())->vertex_count,
                      2);
        }
    }

    // A damaged control block: the TCB's words run past the end of the file.
    {
        const std::string osPath = oDir.Path("tcb.dgn");
        std::vector<unsigned char> aby(600, 0);
        aby[0] = 0x08;
        aby[1] = 0x09;
        aby[2] = 0xFE;
        aby[3] = 0x02;
        WriteBytes(osPath, aby);
        DGNPtr poDGN(DGNOpen(osPath.c_str(), FALSE));
        ASSERT_TRUE(poDGN);
        Catcher oCatcher;
        EXPECT_FALSE(DGNLoadTCB(poDGN.get()));
        EXPECT_TRUE(oCatcher.Holds("DGNLoadTCB() - unable to find TCB in file."));
        EXPECT_TRUE(oCatcher.HasNumber(1));
    }
}

TEST(DGNRead, LinkagesAndBadLinkageSizes)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_links");
    const std::string osPath = MakeFixture(oDir, "l.dgn", R"PY(
u = Units()
a1 = user_link(32047, struct.pack('<i', 4242) + w16(0))
a2 = mslink16(24162, 9, 123456)
a3 = bytes([1, 0x10, 0x41, 0])          # a size of 4: invalid
a4 = bytes([0x20, 0x10, 0x99, 0x19])    # runs past the area
els = [tcb(u),
       line(u, (0, 0, 0), (1, 1, 0), attrs=a1 + a2 + fill(3)),
       line(u, (0, 0, 0), (1, 1, 0), attrs=a3),
       line(u, (0, 0, 0), (1, 1, 0), attrs=a4 + bytes(4)),
       line(u, (0, 0, 0), (1, 1, 0), attrs=bytes([0x12, 0x20, 0, 0]) + dmrs(1, 2))]
write(PATH, els)
)PY");
    ASSERT_FALSE(osPath.empty());
    DGNPtr poDGN(DGNOpen(osPath.c_str(), FALSE));
    ASSERT_TRUE(poDGN);
    DGNFile hDGN = poDGN.get();
    ReadNext(hDGN);

    ElemPtr ps = ReadNext(hDGN);
    EXPECT_EQ(DGNGetAssocID(hDGN, ps.get()), 4242);
    int nType = 0, nEntity = 0, nMSLink = 0, nSize = 0;
    ASSERT_NE(DGNGetLinkage(hDGN, ps.get(), 1, &nType, &nEntity, &nMSLink,
                            &nSize),
              nullptr);
    EXPECT_EQ(nType, 24162);
    EXPECT_EQ(nEntity, 9);
    EXPECT_EQ(nMSLink, 123456);
    EXPECT_EQ(nSize, 16);
    ASSERT_NE(DGNGetLinkage(hDGN, ps.get(), 2, &nType, &nEntity, &nMSLink,
                            &nSize),
              nullptr);
    EXPECT_EQ(nType, 65);
    // A shape fill linkage gives no entity number nor MSLink.
    EXPECT_EQ(nEntity, 0);
    EXPECT_EQ(nMSLink, 0);
    int nColor = 0;
    EXPECT_TRUE(DGNGetShapeFillInfo(hDGN, ps.get(), &nColor));
    EXPECT_EQ(nColor, 3);

    const char *const apszMessages[] = {
        "nLinkSize <= 4", "nLinkSize + nAttrOffset > psElement->attr_bytes"};
    for (const char *pszMessage : apszMessages)
    {
        ElemPtr psBad = ReadNext(hDGN);
        ASSERT_TRUE(psBad);
        Catcher oCatcher;
        EXPECT_EQ(DGNGetLinkage(hDGN, psBad.get(), 0, nullptr, nullptr,
                                nullptr, nullptr),
                  nullptr);
        EXPECT_TRUE(oCatcher.Holds(pszMessage));
        EXPECT_TRUE(oCatcher.HasNumber(7));
    }
    // An unknown first word ends the list even though a valid linkage
    // follows.
    ElemPtr psEnd = ReadNext(hDGN);
    Catcher oCatcher;
    EXPECT_EQ(DGNGetLinkage(hDGN, psEnd.get(), 0, nullptr, nullptr, nullptr,
                            nullptr),
              nullptr);
    EXPECT_TRUE(oCatcher.m_aosMsg.empty());
}

TEST(DGNRead, EncodingsNamesAndColours)
{
    // Middle-endian integers.
    const unsigned char abyMin[4] = {0x00, 0x80, 0x00, 0x00};
    EXPECT_EQ(DGN_INT32(abyMin), static_cast<int>(0x80000000U));
    EXPECT_EQ(DGN_UINT32(abyMin) - 2147483648U, 0U);
    unsigned char aby[4];
    DGN_WRITE_INT32(0x12345678, aby);
    EXPECT_EQ(aby[0], 0x34);
    EXPECT_EQ(aby[1], 0x12);
    EXPECT_EQ(aby[2], 0x78);
    EXPECT_EQ(aby[3], 0x56);
    EXPECT_EQ(DGN_INT32(aby), 0x12345678);

    // Radix-50.
    const struct
    {
        unsigned short nWord;
        const char *pszText;
    } asRad50[] = {{0, "   "},
                   {1 * 1600 + 2 * 40 + 3, "ABC"},
                   {27 * 1600 + 28 * 40 + 30, "$.0"},
                   {29 * 1600 + 39 * 40 + 26, " 9Z"},
                   {64000, ""}};
    for (const auto &s : asRad50)
    {
        char szOut[4];
        DGNRad50ToAscii(s.nWord, szOut);
        EXPECT_STREQ(szOut, s.pszText) << s.nWord;
        if (s.nWord < 64000 && s.nWord != 0)
        {
            unsigned short nBack = 0;
            DGNAsciiToRad50(s.pszText, &nBack);
            EXPECT_EQ(nBack, s.nWord);
        }
    }

    const struct
    {
        int nType;
        const char *pszName;
    } asNames[] = {{1, "Cell Library"},     {3, "Line"},
                   {12, "Complex Chain Header"},
                   {24, "B-Spline Surface Header"},
                   {37, "Tag Value"},       {66, "Application Element"},
                   {13, "13"},              {99, "99"}};
    for (const auto &s : asNames)
        EXPECT_STREQ(DGNTypeToName(s.nType), s.pszName);
    EXPECT_FALSE(DGNElemTypeHasDispHdr(9));
    EXPECT_FALSE(DGNElemTypeHasDispHdr(63));
    EXPECT_TRUE(DGNElemTypeHasDispHdr(3));

    voxatest::ScratchDir oDir("dgn_colors");
    const std::string osPath = oDir.Path("c.dgn");
    WriteBytes(osPath, {0x08, 0x09, 0xFE, 0x02, 0xFF, 0xFF});
    DGNPtr poDGN(DGNOpen(osPath.c_str(), FALSE));
    ASSERT_TRUE(poDGN);
    int nR = 0, nG = 0, nB = 0;
    EXPECT_FALSE(DGNLookupColor(poDGN.get(), 256, &nR, &nG, &nB));
    ASSERT_TRUE(DGNLookupColor(poDGN.get(), 255, &nR, &nG, &nB));
    EXPECT_EQ(nR, 28);
    EXPECT_EQ(nG, 0);
    EXPECT_EQ(nB, 100);
    ASSERT_TRUE(DGNLookupColor(poDGN.get(), 6, &nR, &nG, &nB));
    EXPECT_EQ(nR, 255);
    EXPECT_EQ(nG, 127);
    EXPECT_EQ(nB, 0);
    // Without any element there are no extents.
    double adf[6];
    EXPECT_FALSE(DGNGetExtents(poDGN.get(), adf));
}

TEST(DGNRead, DumpElement)
{
    DGN_SKIP_WITHOUT_PYTHON();
    voxatest::ScratchDir oDir("dgn_dump");
    const std::string osPath = MakeFixture(oDir, "all.dgn", Fixture2DScript());
    ASSERT_FALSE(osPath.empty());
    DGNPtr poDGN(DGNOpen(osPath.c_str(), FALSE));
    ASSERT_TRUE(poDGN);
    DGNFile hDGN = poDGN.get();
    ReadNext(hDGN);
    ElemPtr psLine = ReadNext(hDGN);
    ASSERT_TRUE(DGNGotoElement(hDGN, 6));
    ElemPtr psArc = ReadNext(hDGN);
    ASSERT_TRUE(DGNGotoElement(hDGN, 19));
    ElemPtr psDeleted = ReadNext(hDGN);

    char *pszBuf = nullptr;
    size_t nLen = 0;
    FILE *fp = open_memstream(&pszBuf, &nLen);
    ASSERT_NE(fp, nullptr);
    DGNDumpElement(hDGN, psLine.get(), fp);
    DGNDumpElement(hDGN, psArc.get(), fp);
    DGNDumpElement(hDGN, psDeleted.get(), fp);
    fclose(fp);
    const std::string osDump(pszBuf, nLen);
    free(pszBuf);
    const char *const apszExpected[] = {
        "\nElement:Line         Level: 5 id:1      \n",
        "  offset=1536  size=60 bytes\n",
        "  graphic_group:0   color:3 weight:2 style:0\n",
        "  properties=2048,ATTRIBUTES\n",
        "  (1.000000,2.000000,0.000000)\n",
        ("Attributes (8 bytes):\nType=0x0000, EntityNum=3, MSLink=10\n"
         "  0x000003000a000001\n"),
        "  origin=(20.00000,20.00000), rotation=0.000000\n",
        "  axes=(4.00000,4.00000), start angle=10.000000, sweep=-90.000000\n",
        "id:19     (DELETED) \n"};
    for (const char *psz : apszExpected)
        EXPECT_NE(osDump.find(psz), std::string::npos) << psz << "\n" << osDump;
}
