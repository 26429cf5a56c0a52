// The attribute area of CSF maps (control blocks, legends, palettes,
// texts) and the geometry helpers of the map library. Files written by the
// library are walked by an independent Python reader of the attribute
// layout.
#include "pcraster/csfattr.h"

#include "qox_vuq.h"

#include "common/python_oracle.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* Prints "attr <offset>" and one "slot <block> <id> <pos> <size> <hex>"
 * line per used slot (little-endian files, as the library writes them on
 * this host). */
std::string PyAttributes(const std::string &osPath)
{
    std::string osOut;
    EXPECT_TRUE(voxatest::RunPythonScript(
        "import struct\n"
        "d = open('" + osPath + "', 'rb').read()\n"
        "off = struct.unpack_from('<I', d, 40)[0]\n"
        "print('attr', off)\n"
        "while off:\n"
        "    for i in range(10):\n"
        "        aid, pos, size = struct.unpack_from('<HII', d, off + 10 * i)\n"
        "        if aid == 65535: break\n"
        "        print('slot', off, aid, pos, size, d[pos:pos + size].hex())\n"
        "    off = struct.unpack_from('<I', d, off + 100)[0]\n",
        osOut))
        << osOut;
    return osOut;
}

struct MapCloser
{
    void operator()(CsfMap *psMap) const
    {
        if (psMap)
            CsfClose(psMap);
    }
};
using MapPtr = std::unique_ptr<CsfMap, MapCloser>;

MapPtr Create2x2(const std::string &osPath)
{
    return MapPtr(CsfCreate(osPath.c_str(), 2, 2, CR_UINT1, VS_NOMINAL, 1, 0,
                            0, 0, 1));
}

CsfLegendEntry Entry(int32_t nNr, const char *pszDescr)
{
    CsfLegendEntry s;
    s.nNr = nNr;
    strncpy(s.szDescr, pszDescr, sizeof(s.szDescr) - 1);
    return s;
}

}  // namespace

TEST(CsfAttributes, HistoryPlacementDuplicateAndReplace)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("struct");
    voxatest::ScratchDir oDir("voxa_csfattr");
    const std::string osPath = oDir / "hist.map";
    {
        MapPtr poMap = Create2x2(osPath);
        ASSERT_TRUE(poMap);
        EXPECT_EQ(CsfHistorySize(poMap.get()), 0u);
        EXPECT_FALSE(CsfAttributeExists(poMap.get(), ATTR_ID_HISTORY));
        EXPECT_EQ(CsfPutHistory(poMap.get(), "ab"), ATTR_ID_HISTORY);
        EXPECT_EQ(CsfHistorySize(poMap.get()), 3u);
        EXPECT_EQ(CsfAttributeSize(poMap.get(), ATTR_ID_HISTORY), 3u);

        char szAgain[] = "xy";
        CsfResetError();
        EXPECT_EQ(CsfAddAttribute(poMap.get(), ATTR_ID_HISTORY, 1, 3, szAgain),
                  0);
        EXPECT_EQ(CsfGetError(), ATTRDUPL);
        EXPECT_EQ(CsfPutHistory(poMap.get(), "cd"), ATTR_ID_HISTORY);
        char szBuf[8] = {};
        EXPECT_EQ(CsfGetHistory(poMap.get(), szBuf), ATTR_ID_HISTORY);
        EXPECT_STREQ(szBuf, "cd");
    }
    /* Control block right after the cells, data right after the block; the
     * replaced text reused its deleted slot. */
    EXPECT_EQ(PyAttributes(osPath), "attr 260\nslot 260 2 364 3 636400\n");
}

TEST(CsfAttributes, DeletedSpaceIsReusedAndBlocksChain)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("struct");
    voxatest::ScratchDir oDir("voxa_csfattr");
    const std::string osPath = oDir / "reuse.map";
    {
        MapPtr poMap = Create2x2(osPath);
        ASSERT_TRUE(poMap);
        ASSERT_EQ(CsfPutHistory(poMap.get(), "ab"), ATTR_ID_HISTORY);
        ASSERT_EQ(CsfPutDescription(poMap.get(), "hello world"),
                  ATTR_ID_DESCRIPTION);
        ASSERT_EQ(CsfDeleteAttribute(poMap.get(), ATTR_ID_HISTORY),
                  ATTR_ID_HISTORY);
        EXPECT_EQ(CsfDeleteAttribute(poMap.get(), ATTR_ID_HISTORY), 0);
        uint16_t anGrey[1] = {0x0102};
        ASSERT_EQ(CsfPutGreyPalette(poMap.get(), anGrey, 1), ATTR_ID_GREY_PAL);
        uint16_t anColour[6] = {1, 2, 3, 0xFFFF, 0x8000, 0};
        ASSERT_EQ(CsfPutColourPalette(poMap.get(), anColour, 2),
                  ATTR_ID_COLOUR_PAL);
    }
    EXPECT_EQ(PyAttributes(osPath),
              "attr 260\n"
              "slot 260 4 364 2 0201\n"
              "slot 260 5 367 12 68656c6c6f20776f726c6400\n"
              "slot 260 3 379 12 010002000300ffff00800000\n");
    {
        MapPtr poMap(CsfOpen(osPath.c_str(), M_READ));
        ASSERT_TRUE(poMap);
        ASSERT_EQ(CsfGetNrColourPaletteEntries(poMap.get()), 2u);
        ASSERT_EQ(CsfGetNrGreyPaletteEntries(poMap.get()), 1u);
        uint16_t anColour[6] = {};
        EXPECT_EQ(CsfGetColourPalette(poMap.get(), anColour),
                  ATTR_ID_COLOUR_PAL);
        EXPECT_EQ(anColour[3], 0xFFFF);
        EXPECT_EQ(anColour[4], 0x8000);
        std::vector<char> achDescr(CsfDescriptionSize(poMap.get()));
        ASSERT_EQ(achDescr.size(), 12u);
        EXPECT_EQ(CsfGetDescription(poMap.get(), achDescr.data()),
                  ATTR_ID_DESCRIPTION);
        EXPECT_STREQ(achDescr.data(), "hello world");
        /* A read-only map refuses changes. */
        CsfResetError();
        EXPECT_EQ(CsfPutHistory(poMap.get(), "x"), 0);
        EXPECT_EQ(CsfGetError(), NOACCESS);
    }

    /* Twelve attributes need a second control block, placed where the
     * tenth slot's data ends. */
    const std::string osChain = oDir / "chain.map";
    {
        MapPtr poMap = Create2x2(osChain);
        for (uint16_t nId = 10; nId < 22; nId++)
        {
            char achData[5] = {static_cast<char>(nId), 0, 0, 0, 1};
            ASSERT_EQ(CsfAddAttribute(poMap.get(), nId, 1, 5, achData), nId);
        }
    }
    const std::string osOut = PyAttributes(osChain);
    EXPECT_NE(osOut.find("slot 260 19 409 5 1300000001\n"), std::string::npos)
        << osOut;
    EXPECT_NE(osOut.find("slot 414 20 518 5 1400000001\n"
                         "slot 414 21 523 5 1500000001\n"),
              std::string::npos)
        << osOut;
    MapPtr poMap(CsfOpen(osChain.c_str(), M_READ));
    ASSERT_TRUE(poMap);
    for (uint16_t nId = 10; nId < 22; nId++)
    {
        char achData[5] = {};
        size_t nCount = 0;
        EXPECT_EQ(CsfGetAttribute(poMap.get(), nId, 1, &nCount, achData), nId);
        EXPECT_EQ(nCount, 5u);
        EXPECT_EQ(achData[0], static_cast<char>(nId));
    }
    size_t nCount = 7;
    EXPECT_EQ(CsfGetAttribute(poMap.get(), 99, 1, &nCount, nullptr), 0);
    EXPECT_EQ(nCount, 0u);
}

TEST(CsfAttributes, Legends)
{
    voxatest::ScratchDir oDir("voxa_csfattr");
    const std::string osPath = oDir / "legend.map";
    {
        MapPtr poMap = Create2x2(osPath);
        ASSERT_TRUE(poMap);
        /* A version-1 legend as stored: classes 3 and 1. */
        CsfLegendEntry asV1[2] = {Entry(3, "three"), Entry(1, "one")};
        ASSERT_EQ(sizeof(CsfLegendEntry), 64u);
        ASSERT_EQ(CsfPutAttribute(poMap.get(), ATTR_ID_LEGEND_V1, 64, 2, asV1),
                  ATTR_ID_LEGEND_V1);
        ASSERT_EQ(CsfGetNrLegendEntries(poMap.get()), 3u);
        CsfLegendEntry asOut[3];
        ASSERT_EQ(CsfGetLegend(poMap.get(), asOut), 1);
        EXPECT_EQ(asOut[0].nNr, 0);
        EXPECT_STREQ(asOut[0].szDescr, "");
        EXPECT_EQ(asOut[1].nNr, 1);
        EXPECT_STREQ(asOut[1].szDescr, "one");
        EXPECT_EQ(asOut[2].nNr, 3);
        EXPECT_STREQ(asOut[2].szDescr, "three");

        /* A version-2 legend replaces it; classes are sorted, the name
         * stays first. */
        CsfLegendEntry asV2[3] = {Entry(99, "Land use"), Entry(5, "water"),
                                  Entry(2, "forest")};
        ASSERT_EQ(CsfPutLegend(poMap.get(), asV2, 3), 1);
        EXPECT_EQ(asV2[1].nNr, 2);
        EXPECT_FALSE(CsfAttributeExists(poMap.get(), ATTR_ID_LEGEND_V1));
    }
    MapPtr poMap(CsfOpen(osPath.c_str(), M_READ));
    ASSERT_TRUE(poMap);
    ASSERT_EQ(CsfGetNrLegendEntries(poMap.get()), 3u);
    CsfLegendEntry asOut[3];
    ASSERT_EQ(CsfGetLegend(poMap.get(), asOut), 1);
    EXPECT_STREQ(asOut[0].szDescr, "Land use");
    EXPECT_EQ(asOut[1].nNr, 2);
    EXPECT_STREQ(asOut[1].szDescr, "forest");
    EXPECT_EQ(asOut[2].nNr, 5);
    EXPECT_STREQ(asOut[2].szDescr, "water");

    MapPtr poEmpty = Create2x2(oDir / "none.map");
    EXPECT_EQ(CsfGetNrLegendEntries(poEmpty.get()), 0u);
    EXPECT_EQ(CsfGetLegend(poEmpty.get(), asOut), 0);
}

TEST(CsfGeometry, CellsAndCoordinates)
{
    voxatest::ScratchDir oDir("voxa_csfattr");
    MapPtr poDown(CsfCreate((oDir / "down.map").c_str(), 3, 4, CR_REAL4,
                            VS_SCALAR, 1, 100, 200, 0, 10));
    MapPtr poUp(CsfCreate((oDir / "up.map").c_str(), 3, 4, CR_REAL4,
                          VS_SCALAR, 0, 100, 200, 0, 10));
    const double dfPi6 = std::acos(-1.0) / 6;
    MapPtr poTurned(CsfCreate((oDir / "turned.map").c_str(), 3, 4, CR_REAL4,
                              VS_SCALAR, 1, 100, 200, dfPi6, 10));
    ASSERT_TRUE(poDown && poUp && poTurned);

    struct Case
    {
        CsfMap *psMap;
        double dfRow, dfCol, dfX, dfY;
        int nInside;
    };
    const Case asCases[] = {
        {poDown.get(), 0.5, 0.5, 105, 195, 1},
        {poDown.get(), 2.9, 3.9, 139, 171, 1},
        {poDown.get(), 3, 0, 100, 170, 0},
        {poDown.get(), 0, 4, 140, 200, 0},
        {poDown.get(), -0.5, 1, 110, 205, 0},
        {poUp.get(), 1, 2, 120, 210, 1},
        {poUp.get(), 2.5, 0.5, 105, 225, 1},
        /* Turned by 30 degrees: a column step is 10 * (cos 30, sin 30), a
         * row step 10 * (sin 30, -cos 30). */
        {poTurned.get(), 0.5, 1.5, 102.5 + 15 * std::cos(dfPi6),
         207.5 - 5 * std::cos(dfPi6), 1},
        {poTurned.get(), 2.5, 0.5, 112.5 + 5 * std::cos(dfPi6),
         202.5 - 25 * std::cos(dfPi6), 1},
    };
    for (const Case &s : asCases)
    {
        double dfX = 0, dfY = 0;
        EXPECT_EQ(CsfRowColToCoords(s.psMap, s.dfRow, s.dfCol, &dfX, &dfY),
                  s.nInside);
        EXPECT_NEAR(dfX, s.dfX, 1e-9) << s.dfRow << "," << s.dfCol;
        EXPECT_NEAR(dfY, s.dfY, 1e-9) << s.dfRow << "," << s.dfCol;
        double dfRow = 0, dfCol = 0;
        EXPECT_EQ(CsfCoordsToRowCol(s.psMap, s.dfX, s.dfY, &dfRow, &dfCol),
                  s.nInside);
        EXPECT_NEAR(dfRow, s.dfRow, 1e-9);
        EXPECT_NEAR(dfCol, s.dfCol, 1e-9);
    }

    double dfX = 0, dfY = 0;
    EXPECT_EQ(CsfCellCoords(poDown.get(), TRUE, 2, 3, &dfX, &dfY), 1);
    EXPECT_EQ(dfX, 135);
    EXPECT_EQ(dfY, 175);
    EXPECT_EQ(CsfCellCoords(poDown.get(), FALSE, 2, 3, &dfX, &dfY), 1);
    EXPECT_EQ(dfX, 130);
    EXPECT_EQ(dfY, 180);
    size_t nRow = 77, nCol = 77;
    EXPECT_EQ(CsfCoordsToCell(poDown.get(), 139, 171, &nRow, &nCol), 1);
    EXPECT_EQ(nRow, 2u);
    EXPECT_EQ(nCol, 3u);
    nRow = nCol = 77;
    EXPECT_EQ(CsfCoordsToCell(poDown.get(), 141, 171, &nRow, &nCol), 0);
    EXPECT_EQ(nRow, 77u);

    /* The header-record forms use the same formulas without the checks. */
    CsfRasterHeader sHeader;
    ASSERT_EQ(CsfGetRasterHeader(poUp.get(), &sHeader), 1);
    EXPECT_EQ(sHeader.nRows, 3u);
    EXPECT_EQ(sHeader.nProjection, 0);
    CsfHeaderRowColToCoords(&sHeader, 10, -1, &dfX, &dfY);
    EXPECT_EQ(dfX, 90);
    EXPECT_EQ(dfY, 300);
    double dfRow = 0, dfCol = 0;
    EXPECT_EQ(CsfHeaderCoordsToRowColInside(&sHeader, 90, 300, &dfRow, &dfCol),
              0);
    EXPECT_EQ(dfRow, 10);

    /* Unequal cell sizes. */
    poDown->dfCellSizeY = 5;
    CsfResetError();
    EXPECT_EQ(CsfRowColToCoords(poDown.get(), 0, 0, &dfX, &dfY), -1);
    EXPECT_EQ(CsfGetError(), ILL_CELLSIZE);
    EXPECT_EQ(CsfCoordsToCell(poDown.get(), 0, 0, &nRow, &nCol), -1);
    poDown->dfCellSizeY = 10;
}

TEST(CsfGeometry, CompareAndDuplicate)
{
    voxatest::ScratchDir oDir("voxa_csfattr");
    MapPtr poMap(CsfCreate((oDir / "a.map").c_str(), 3, 4, CR_REAL4,
                           VS_SCALAR, 1, 100, 200, 0, 10));
    ASSERT_TRUE(poMap);
    MapPtr poDup(
        CsfDuplicate((oDir / "b.map").c_str(), poMap.get(), CR_UINT1,
                     VS_BOOLEAN));
    ASSERT_TRUE(poDup);
    EXPECT_EQ(CsfGetCellRepr(poDup.get()), CR_UINT1);
    EXPECT_EQ(CsfGetValueScale(poDup.get()), VS_BOOLEAN);
    EXPECT_EQ(CsfSameGeometry(poMap.get(), poDup.get()), 1);
    CsfRasterHeader sA, sB;
    ASSERT_EQ(CsfGetRasterHeader(poMap.get(), &sA), 1);
    ASSERT_EQ(CsfGetRasterHeader(poDup.get(), &sB), 1);
    EXPECT_EQ(CsfSameHeaderGeometry(&sA, &sB), 1);
    CsfPutXUL(poDup.get(), 101);
    EXPECT_EQ(CsfSameGeometry(poMap.get(), poDup.get()), 0);
    ASSERT_EQ(CsfGetRasterHeader(poDup.get(), &sB), 1);
    EXPECT_EQ(CsfSameHeaderGeometry(&sA, &sB), 0);

    CsfMap sFake;
    CsfResetError();
    EXPECT_EQ(CsfSameGeometry(&sFake, poMap.get()), 0);
    EXPECT_EQ(CsfGetError(), ILLHANDLE);
    CsfResetError();
    EXPECT_EQ(CsfDuplicate((oDir / "c.map").c_str(), &sFake, CR_UINT1,
                           VS_BOOLEAN),
              nullptr);
    EXPECT_EQ(CsfGetError(), ILLHANDLE);
    CsfResetError();
    EXPECT_EQ(CsfGetRasterHeader(&sFake, &sA), 0);
    EXPECT_EQ(CsfGetError(), ILLHANDLE);
    poMap->nMapType = 2;
    CsfResetError();
    EXPECT_EQ(CsfSameGeometry(poMap.get(), poDup.get()), 0);
    EXPECT_EQ(CsfGetError(), NOT_RASTER);
    poMap->nMapType = 1;
}

TEST(CsfGeometry, ComputeExtent)
{
    struct Case
    {
        double dfX1, dfY1, dfX2, dfY2;
        int nOrientation;
        double dfCellSize, dfRounding;
        double dfXUL, dfYUL;
        size_t nRows, nCols;
    };
    const Case asCases[] = {
        {0.5, 0.5, 9.5, 4.5, 1, 1, 1, 0, 5, 5, 10},
        {0, 0, 10, 10, 1, 1, 1, -1, 11, 12, 12},
        {9.5, 4.5, 0.5, 0.5, 0, 1, 1, 0, 0, 5, 10},
        {-0.5, -7.5, -9.5, -2.5, 1, 0.5, 1, -10, -2, 12, 20},
        {12, 3, 38, 27, 1, 5, 10, 10, 30, 6, 6},
    };
    for (const Case &s : asCases)
    {
        double dfXUL = 0, dfYUL = 0;
        size_t nRows = 0, nCols = 0;
        CsfComputeExtent(&dfXUL, &dfYUL, &nRows, &nCols, s.dfX1, s.dfY1,
                         s.dfX2, s.dfY2, s.nOrientation, s.dfCellSize,
                         s.dfRounding);
        EXPECT_EQ(dfXUL, s.dfXUL) << s.dfX1;
        EXPECT_EQ(dfYUL, s.dfYUL) << s.dfX1;
        EXPECT_EQ(nRows, s.nRows) << s.dfX1;
        EXPECT_EQ(nCols, s.nCols) << s.dfX1;
    }
}
