// The ".map" geometry store against an independent Python writer of the
// layout: every object type code in compressed and plain form, coordinate
// chains across blocks, several index levels and drawing-tool chains read
// back with their geometries (compared with shapely), rectangles and tools;
// the spatial filter against a brute-force scan with the index nodes it
// reads counted; and damaged files that must fail cleanly.
#include "mitab_map_py.h"
#include "mitab_test_helpers.h"

#include "zek_feature.h"

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace mitabtest;

namespace
{

/* Runs the writer with the body (which ends by printing a line), returns the
 * output. */
bool RunWriter(const std::string &osBody, std::string &osOut)
{
    const std::string osScript = std::string(MapWriterPy()) + osBody;
    return voxatest::RunPythonScript(osScript, osOut);
}

struct ReadObject
{
    int nId = 0;
    int nType = 0;
    std::unique_ptr<TABFeature> poFeature{};
};

/* Reads every object in index order: header by id, feature of the type's
 * class, geometry. */
std::vector<ReadObject> ReadAll(TABMAPFile &oMap, ZEKFeatureDefn *poDefn,
                                int *pnFailures = nullptr)
{
    std::vector<ReadObject> aoObjects;
    int nFailures = 0;
    int nId = oMap.GetNextFeatureId(-1);
    for (int nGuard = 0; nId > 0 && nGuard < 100000; nGuard++)
    {
        ReadObject oObj;
        oObj.nId = nId;
        if (oMap.MoveToObjId(nId) == 0)
        {
            oObj.nType = oMap.GetCurObjType();
            std::unique_ptr<TABMAPObjHdr> poHdr(
                TABMAPObjHdr::NewObj(oObj.nType, nId));
            if (poHdr && poHdr->ReadObj(oMap.GetCurObjBlock()) == 0)
            {
                oObj.poFeature.reset(
                    TABFeature::NewForMapInfoType(oObj.nType, poDefn));
                if (oObj.poFeature->ReadGeometryFromMAPFile(
                        &oMap, poHdr.get()) != 0)
                    nFailures++;
            }
            else
                nFailures++;
        }
        else
            nFailures++;
        aoObjects.push_back(std::move(oObj));
        nId = oMap.GetNextFeatureId(nId);
    }
    if (pnFailures)
        *pnFailures = nFailures;
    return aoObjects;
}

std::string DumpWkt(const std::vector<ReadObject> &aoObjects)
{
    std::string os;
    for (const auto &oObj : aoObjects)
    {
        os += std::to_string(oObj.nId) + "|";
        const ZEKGeometry *poGeom =
            oObj.poFeature ? oObj.poFeature->GetGeometryRef() : nullptr;
        os += poGeom ? poGeom->exportToWkt() : std::string("NONE");
        os += "\n";
    }
    return os;
}

/* Compares with the expected JSON left by the writer. */
std::string Compare(const std::string &osExpectedJson,
                    const std::string &osActualPath)
{
    std::string osScript = "import json\n";
    osScript += MapCompareTailPy();
    osScript += "compare(json.load(open('" + osExpectedJson + "')), '" +
                osActualPath + "')\n";
    std::string osOut;
    voxatest::RunPythonScript(osScript, osOut);
    return osOut;
}

/* The objects of every type code, in pairs compressed/plain; coordinates
 * near (x0, y0). */
const char *const pszAllTypesPy = R"PY(
def all_types(x0, y0, start_id=1):
    objs = []
    def add(o):
        o['id'] = start_id + len(objs); objs.append(o)
    sq = lambda x, y, d: [(x, y), (x + d, y), (x + d, y + d), (x, y + d), (x, y)]
    for base in (0, 1):
        dx = x0 + base * 5000
        add({'type': 1 + base, 'pt': (dx + 100, y0 + 200), 'symbol': 1})
        add({'type': 4 + base, 'pts': [(dx, y0), (dx + 900, y0 + 400)], 'pen': 1})
        add({'type': 7 + base, 'secs': [([(dx, y0), (dx + 10, y0 + 20), (dx + 300, y0 - 40), (dx + 700, y0 + 900)], 0)], 'pen': 2, 'smooth': base == 1})
        add({'type': 10 + base, 'ellipse': (dx, y0, dx + 2000, y0 + 1000), 'angles': (300, 1200), 'pen': 1})
        add({'type': 10 + base, 'ellipse': (dx, y0, dx + 2000, y0 + 1000), 'angles': (3000, 600), 'pen': 1})
        add({'type': 13 + base, 'secs': [(sq(dx, y0, 1000), 1), (sq(dx + 100, y0 + 100, 200), 0), (sq(dx + 2000, y0, 500), 0)], 'pen': 1, 'brush': 1})
        add({'type': 16 + base, 'rect': (dx, y0, dx + 500, y0 + 100), 'text': 'Hello map', 'font': 1, 'pen': 1})
        add({'type': 19 + base, 'rect': (dx, y0, dx + 800, y0 + 300), 'pen': 1, 'brush': 2})
        add({'type': 22 + base, 'rect': (dx, y0, dx + 800, y0 + 300), 'corner': (100, 60), 'pen': 1, 'brush': 2})
        add({'type': 22 + base, 'rect': (dx, y0, dx + 800, y0 + 300), 'corner': (2000, 60), 'pen': 1, 'brush': 2})
        add({'type': 25 + base, 'rect': (dx, y0, dx + 800, y0 + 300), 'pen': 1, 'brush': 1})
        add({'type': 37 + base, 'secs': [([(dx, y0), (dx + 50, y0 + 50)], 0), ([(dx + 100, y0), (dx + 150, y0 + 80), (dx + 200, y0)], 0)], 'pen': 1})
        add({'type': 40 + base, 'pt': (dx + 7, y0 + 9), 'font': 1})
        add({'type': 43 + base, 'pt': (dx + 70, y0 + 90), 'symbol': 1, 'font': 1})
        add({'type': 46 + base, 'secs': [(sq(dx, y0, 400), 0)], 'pen': 1, 'brush': 1})
        add({'type': 49 + base, 'secs': [([(dx, y0), (dx + 5, y0 + 5)], 0)], 'pen': 1})
        add({'type': 52 + base, 'pts': [(dx + i * 10, y0 + i * 7) for i in range(30)], 'symbol': 1})
        add({'type': 55 + base, 'region': [(sq(dx, y0, 300), 0)], 'pline': [([(dx, y0), (dx + 40, y0 + 40)], 0)], 'mpts': [(dx + 1, y0 + 2), (dx + 3, y0 + 4)], 'pen': 1, 'brush': 1, 'symbol': 1})
        add({'type': 55 + base, 'mpts': [(dx + 1, y0 + 2)], 'symbol': 1})
        add({'type': 61 + base, 'secs': [(sq(dx, y0, 3000), 2), (sq(dx + 100, y0 + 100, 100), 0), (sq(dx + 500, y0 + 500, 100), 0)], 'pen': 1, 'brush': 1})
        add({'type': 64 + base, 'secs': [([(dx + i, y0 + i * i) for i in range(100)], 0), ([(dx, y0), (dx - 5, y0 - 9)], 0)], 'pen': 1})
        add({'type': 67 + base, 'pts': [(dx - i, y0 + i) for i in range(5)], 'symbol': 1})
        add({'type': 70 + base, 'region': [(sq(dx, y0, 300), 0), (sq(dx + 1000, y0, 300), 0)], 'pline': [([(dx, y0), (dx + 40, y0 + 40)], 0), ([(dx, y0 + 9), (dx + 4, y0 + 40)], 0)], 'pen': 1, 'brush': 1})
    return objs
TOOLS = {'pens': [(1, 2, 0, 0xff0000)], 'brushes': [(2, 0, 0x00ff00, 0xffffff), (3, 1, 0x123456, 0)], 'fonts': ['Arial'], 'symbols': [(35, 12, 0x0000ff)]}
)PY";

class MitabMapFileOracle : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"mitab_map"};
    ZEKFeatureDefn *m_poDefn = nullptr;

    void SetUp() override
    {
        VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
        m_poDefn = new ZEKFeatureDefn("t");
        m_poDefn->Reference();
    }
    void TearDown() override
    {
        if (m_poDefn)
            m_poDefn->Release();
    }

    /* Writes with the given write_map arguments, reads everything back and
     * compares. */
    void RoundTrip(const std::string &osWriteArgs, int *pnDepth = nullptr,
                   bool bExpectReadFailures = false)
    {
        const std::string osMap = m_oDir / "t.map";
        const std::string osJson = m_oDir / "expected.json";
        std::string osOut;
        ASSERT_TRUE(RunWriter(std::string(pszAllTypesPy) +
                                  "exp, depth = write_map('" + osMap + "', " +
                                  osWriteArgs + ")\njson.dump(exp, open('" +
                                  osJson + "', 'w'))\nprint(depth)\n",
                              osOut))
            << osOut;
        if (pnDepth)
            *pnDepth = atoi(osOut.c_str());

        TABMAPFile oMap;
        ASSERT_EQ(oMap.Open(osMap.c_str(), TABRead), 0);
        int nFailures = 0;
        const auto aoObjects = ReadAll(oMap, m_poDefn, &nFailures);
        if (!bExpectReadFailures)
        {
            EXPECT_EQ(nFailures, 0);
        }
        const std::string osActual = m_oDir / "actual.txt";
        {
            std::ofstream oOut(osActual);
            oOut << DumpWkt(aoObjects);
        }
        EXPECT_EQ(Compare(osJson, osActual), "OK\n");
    }
};

TEST_F(MitabMapFileOracle, EveryTypeCodeReadsBackThroughSeveralIndexLevels)
{
    // Three objects per block and a fan-out of 3 make a deep tree; the
    // coordinate data of each block spans several blocks with values cut
    // at block ends.
    int nDepth = 0;
    RoundTrip("all_types(10000, 20000), per_block=3, fanout=3, tools=TOOLS",
              &nDepth);
    EXPECT_GE(nDepth, 4);
}

TEST_F(MitabMapFileOracle, LargerBlocksAndWholeValues)
{
    RoundTrip("all_types(-500000, 700000), bs=1024, per_block=12, "
              "fanout=2, tools=TOOLS, straddle=False");
}

TEST_F(MitabMapFileOracle, RootObjectBlockAndDeletedObjects)
{
    // A lone object block as root; deleted records are passed over.
    RoundTrip("all_types(0, 0)[:6], per_block=6, root_is_object=True, "
              "deleted=(2, 5)");
}

TEST_F(MitabMapFileOracle, ToolsHeaderFieldsAndRectangles)
{
    const std::string osMap = m_oDir / "t.map";
    std::string osOut;
    // 50 pens take two tool blocks; the last has a width in points.
    ASSERT_TRUE(RunWriter(
        std::string(pszAllTypesPy) +
            "T = dict(TOOLS)\n"
            "T['pens'] = [(1 + i % 7, 2, 0, i) for i in range(49)] + "
            "[(1, 5, 300, 0xabcdef)]\n"
            "objs = all_types(10000, 20000)\n"
            "for o in objs:\n"
            "    if 'pen' in o: o['pen'] = 50\n"
            "exp, depth = write_map('" +
            osMap + "', objs, per_block=5, tools=T)\nprint('done')\n",
        osOut))
        << osOut;

    TABMAPFile oMap;
    ASSERT_EQ(oMap.Open(osMap.c_str(), TABRead), 0);
    TABPenDef sPen;
    EXPECT_EQ(oMap.ReadPenDef(50, &sPen), 0);
    EXPECT_EQ(sPen.nPointWidth, 300);
    EXPECT_EQ(sPen.nPixelWidth, 1);
    EXPECT_EQ(sPen.nLinePattern, 5);
    EXPECT_EQ(sPen.rgbColor, 0xabcdef);
    EXPECT_EQ(oMap.ReadPenDef(3, &sPen), 0);
    EXPECT_EQ(sPen.nPixelWidth, 3);
    EXPECT_EQ(sPen.rgbColor, 2);
    EXPECT_EQ(oMap.ReadPenDef(51, &sPen), -1);
    EXPECT_EQ(sPen.nLinePattern, 2);  // the default
    TABBrushDef sBrush;
    EXPECT_EQ(oMap.ReadBrushDef(2, &sBrush), 0);
    EXPECT_EQ(sBrush.nFillPattern, 3);
    EXPECT_EQ(sBrush.bTransparentFill, 1);
    EXPECT_EQ(sBrush.rgbFGColor, 0x123456);
    TABFontDef sFont;
    EXPECT_EQ(oMap.ReadFontDef(1, &sFont), 0);
    EXPECT_STREQ(sFont.szFontName, "Arial");
    TABSymbolDef sSymbol;
    EXPECT_EQ(oMap.ReadSymbolDef(1, &sSymbol), 0);
    EXPECT_EQ(sSymbol.nSymbolNo, 35);
    EXPECT_EQ(sSymbol.rgbColor, 0x0000ff);
    EXPECT_EQ(oMap.MinimumTABVersion(), 450);

    const auto aoObjects = ReadAll(oMap, m_poDefn);
    ASSERT_EQ(aoObjects.size(), 46u);
    std::set<int> oSeenTypes;
    for (const auto &oObj : aoObjects)
    {
        ASSERT_TRUE(oObj.poFeature);
        oSeenTypes.insert(oObj.nType);
        TABFeature *poF = oObj.poFeature.get();
        if (auto *poPen = dynamic_cast<ITABFeaturePen *>(poF))
        {
            if (poF->GetFeatureKind() != TABKindCollection &&
                poF->GetFeatureKind() != TABKindText)
            {
                EXPECT_EQ(poPen->m_nPenDefIndex, 50) << oObj.nType;
                EXPECT_EQ(poPen->m_sPenDef.nPointWidth, 300) << oObj.nType;
            }
        }
        if (poF->GetFeatureKind() == TABKindText)
        {
            auto *poText = static_cast<TABText *>(poF);
            EXPECT_STREQ(poText->GetTextString(), "Hello map");
            EXPECT_EQ(poText->m_rgbForeground, (10 * 256 + 20) * 256 + 30);
            EXPECT_NEAR(poText->m_dHeight, 0.1, 1e-9);
            EXPECT_NEAR(poText->m_dBoxWidth, 0.5, 1e-9);
        }
        if (poF->GetFeatureKind() == TABKindFontPoint)
        {
            auto *poFP = static_cast<TABFontPoint *>(poF);
            EXPECT_EQ(poFP->m_sSymbolDef.nSymbolNo, 65);
            EXPECT_EQ(poFP->m_sSymbolDef.nPointSize, 14);
            EXPECT_EQ(poFP->m_sSymbolDef.rgbColor, 0x010203);
            EXPECT_NEAR(poFP->m_dAngle, 45.0, 1e-9);
            EXPECT_STREQ(poFP->GetFontNameRef(), "Arial");
        }
        if (oObj.nType == TAB_GEOM_PLINE)
        {
            EXPECT_TRUE(static_cast<TABPolyline *>(poF)->m_bSmoothed);
        }
        if (poF->GetFeatureKind() == TABKindRegion)
        {
            EXPECT_EQ(static_cast<TABRegion *>(poF)->m_sBrushDef.rgbFGColor,
                      0x00ff00);
        }
        if (poF->GetFeatureKind() == TABKindPoint)
        {
            int32_t nXMin, nYMin, nXMax, nYMax;
            poF->GetIntMBR(nXMin, nYMin, nXMax, nYMax);
            EXPECT_EQ(nXMin, nXMax);
            EXPECT_EQ(nYMin, nYMax);
            EXPECT_EQ(static_cast<TABPoint *>(poF)->m_sSymbolDef.nSymbolNo,
                      35);
        }
    }
    EXPECT_EQ(oSeenTypes.size(), 40u);
}

TEST_F(MitabMapFileOracle, SpatialFilterVisitsOnlyMeetingNodes)
{
    const std::string osMap = m_oDir / "t.map";
    std::string osOut;
    // A 20 x 20 grid of points, 4 per block, fan-out 4: 100 object blocks
    // under 25 + 7 + 2 + 1 index nodes. The script prints the index nodes
    // that meet the filter and the ids whose rectangle meets it.
    const char *pszBody = R"PY(
objs = []
for j in range(20):
    for i in range(20):
        objs.append({'type': 1, 'pt': (i * 1000, j * 1000), 'id': len(objs) + 1})
import builtins
nodes = []
orig_alloc = MapFile.alloc
exp, depth = write_map(PATH, objs, per_block=4, fanout=4)
# Rebuild the node rectangles the way write_map groups them.
leaves = []
for k in range(0, len(objs), 4):
    g4 = objs[k:k + 4]
    leaves.append(mbr([o['pt'] for o in g4]))
level = leaves; allnodes = []
while True:
    nl = []
    for k in range(0, len(level), 4):
        c = level[k:k + 4]
        nl.append([min(r[0] for r in c), min(r[1] for r in c), max(r[2] for r in c), max(r[3] for r in c)])
    allnodes += nl; level = nl
    if len(level) == 1: break
F = (2500, 2500, 6200, 4100)
meets = lambda r: not (r[2] < F[0] or r[3] < F[1] or r[0] > F[2] or r[1] > F[3])
print(sum(1 for r in allnodes if meets(r)), len(allnodes))
print(' '.join(str(o['id']) for o in objs if meets(list(o['pt']) * 2)))
)PY";
    std::string osBody(pszBody);
    osBody.replace(osBody.find("PATH"), 4, "'" + osMap + "'");
    ASSERT_TRUE(RunWriter(osBody, osOut)) << osOut;
    std::istringstream oIn(osOut);
    int nExpectedNodes = 0, nAllNodes = 0;
    oIn >> nExpectedNodes >> nAllNodes;
    std::set<int> oExpectedIds;
    int nId = 0;
    while (oIn >> nId)
        oExpectedIds.insert(nId);
    ASSERT_EQ(nAllNodes, 35);
    ASSERT_FALSE(oExpectedIds.empty());

    TABMAPFile oMap;
    ASSERT_EQ(oMap.Open(osMap.c_str(), TABRead), 0);
    oMap.SetSpatialFilter(2.5, 2.5, 6.2, 4.1);
    std::set<int> oGot;
    for (nId = oMap.GetNextFeatureId(-1); nId > 0;
         nId = oMap.GetNextFeatureId(nId))
    {
        ASSERT_EQ(oMap.MoveToObjId(nId), 0);
        TABMAPObjPoint oHdr;
        oHdr.m_nType = oMap.GetCurObjType();
        ASSERT_EQ(oHdr.ReadObj(oMap.GetCurObjBlock()), 0);
        if (oHdr.m_nX >= 2500 && oHdr.m_nX <= 6200 && oHdr.m_nY >= 2500 &&
            oHdr.m_nY <= 4100)
            oGot.insert(nId);
    }
    EXPECT_EQ(oGot, oExpectedIds);
    EXPECT_EQ(oMap.GetIndexBlocksRead(), nExpectedNodes);
    EXPECT_LT(nExpectedNodes, nAllNodes / 2);

    // Without filter every node is read once more and every object found.
    oMap.ClearCoordFilter();
    const int nBefore = oMap.GetIndexBlocksRead();
    int nCount = 0;
    for (nId = oMap.GetNextFeatureId(-1); nId > 0;
         nId = oMap.GetNextFeatureId(nId))
        nCount++;
    EXPECT_EQ(nCount, 400);
    // The root stays loaded between iterations.
    EXPECT_EQ(oMap.GetIndexBlocksRead() - nBefore, nAllNodes - 1);

    // A filter outside everything ends at once.
    oMap.SetSpatialFilter(-50, -50, -40, -40);
    EXPECT_EQ(oMap.GetNextFeatureId(-1), -1);
}

/* ---------------------------------------------------------------------- */
/*      Damaged files                                                     */
/* ---------------------------------------------------------------------- */

class MitabMapFileDamage : public MitabMapFileOracle
{
  protected:
    std::vector<unsigned char> m_abyMap{};
    std::vector<unsigned char> m_abyId{};
    std::string m_osMap{};

    void SetUp() override
    {
        MitabMapFileOracle::SetUp();
        if (IsSkipped())
            return;
        m_osMap = m_oDir / "d.map";
        std::string osOut;
        ASSERT_TRUE(RunWriter(std::string(pszAllTypesPy) + "write_map('" +
                                  m_osMap +
                                  "', all_types(1000, 1000), per_block=4, "
                                  "fanout=3, tools=TOOLS)\nprint('ok')\n",
                              osOut))
            << osOut;
        m_abyMap = ReadBytes(m_osMap);
        m_abyId = ReadBytes(m_oDir / "d.id");
    }

    /* Opens the variant and reads every object; true when it did not
     * open or some failure was reported. */
    bool ReadVariant(const std::vector<unsigned char> &abyMap,
                     const std::vector<unsigned char> &abyId)
    {
        WriteBytes("/vuqmem/mitab_damage.map", abyMap);
        WriteBytes("/vuqmem/mitab_damage.id", abyId);
        Catcher oCatcher;
        bool bFailed = false;
        {
            TABMAPFile oMap;
            if (oMap.Open("/vuqmem/mitab_damage.map", TABRead) != 0)
                bFailed = true;
            else
            {
                int nFailures = 0;
                ReadAll(oMap, m_poDefn, &nFailures);
                bFailed = nFailures > 0;
                // By id too, in reverse.
                for (int i = oMap.GetMaxObjId(); i >= 1; i--)
                {
                    if (oMap.MoveToObjId(i) != 0)
                    {
                        bFailed = true;
                        continue;
                    }
                    std::unique_ptr<TABMAPObjHdr> poHdr(
                        TABMAPObjHdr::NewObj(oMap.GetCurObjType(), i));
                    if (!poHdr || poHdr->ReadObj(oMap.GetCurObjBlock()) != 0)
                    {
                        bFailed = true;
                        continue;
                    }
                    std::unique_ptr<TABFeature> poF(TABFeature::NewForMapInfoType(
                        oMap.GetCurObjType(), m_poDefn));
                    if (poF->ReadGeometryFromMAPFile(&oMap, poHdr.get()) != 0)
                        bFailed = true;
                }
            }
        }
        VUQUnlink("/vuqmem/mitab_damage.map");
        VUQUnlink("/vuqmem/mitab_damage.id");
        for (QOXErr eClass : oCatcher.m_aeClass)
            if (eClass == QE_Failure)
                bFailed = true;
        return bFailed;
    }

    template <class T> void Put(std::vector<unsigned char> &aby, size_t n, T v)
    {
        ASSERT_LE(n + sizeof(T), aby.size());
        memcpy(aby.data() + n, &v, sizeof(T));
    }
    int32_t GetInt(const std::vector<unsigned char> &aby, size_t n)
    {
        int32_t v = 0;
        memcpy(&v, aby.data() + n, 4);
        return v;
    }
};

TEST_F(MitabMapFileDamage, TruncatedAtEveryBlockBoundary)
{
    EXPECT_FALSE(ReadVariant(m_abyMap, m_abyId));
    for (size_t nSize = 0; nSize < m_abyMap.size(); nSize += 512)
    {
        std::vector<unsigned char> aby(m_abyMap.begin(),
                                       m_abyMap.begin() + nSize);
        EXPECT_TRUE(ReadVariant(aby, m_abyId)) << nSize;
        // And in the middle of a block.
        if (nSize + 300 < m_abyMap.size())
        {
            aby.assign(m_abyMap.begin(), m_abyMap.begin() + nSize + 300);
            ReadVariant(aby, m_abyId);
        }
    }
    for (size_t nSize = 0; nSize + 4 <= m_abyId.size(); nSize += 4)
    {
        std::vector<unsigned char> aby(m_abyId.begin(),
                                       m_abyId.begin() + nSize);
        ReadVariant(m_abyMap, aby);
    }
}

TEST_F(MitabMapFileDamage, BadPointersAndLoops)
{
    const int nRoot = GetInt(m_abyMap, 0x130);
    const int nTool = GetInt(m_abyMap, 0x138);
    std::vector<std::vector<unsigned char>> aoVariants;

    // Index entries that point at the root itself, at the header, past the
    // end and at a tool block.
    for (int nTarget : {nRoot, 0, 1 << 30, nTool, 7})
    {
        auto aby = m_abyMap;
        Put<int32_t>(aby, nRoot + 4 + 16, nTarget);
        aoVariants.push_back(aby);
    }
    // A root whose every entry points at the root (a wide loop).
    {
        auto aby = m_abyMap;
        const int16_t nEntries = *reinterpret_cast<int16_t *>(&aby[nRoot + 2]);
        for (int i = 0; i < nEntries; i++)
            Put<int32_t>(aby, nRoot + 4 + 20 * i + 16, nRoot);
        aoVariants.push_back(aby);
    }
    // An entry count beyond the block.
    {
        auto aby = m_abyMap;
        Put<int16_t>(aby, nRoot + 2, 30000);
        aoVariants.push_back(aby);
    }
    // Tool chain that loops to the first block, and into itself.
    for (int nNext : {nTool, nTool + 100})
    {
        auto aby = m_abyMap;
        Put<int32_t>(aby, nTool + 4, nNext);
        aoVariants.push_back(aby);
    }
    // Every coordinate block pointing at the first object block's first
    // coordinate block, and object blocks with impossible data counts.
    {
        auto aby = m_abyMap;
        for (size_t n = 1024; n + 512 <= aby.size(); n += 512)
        {
            if (aby[n] == 3)
                Put<int32_t>(aby, n + 4, static_cast<int32_t>(n));
        }
        aoVariants.push_back(aby);
        aby = m_abyMap;
        for (size_t n = 1024; n + 512 <= aby.size(); n += 512)
        {
            if (aby[n] == 3)
                Put<int16_t>(aby, n + 2, 0);
            if (aby[n] == 3)
                Put<int32_t>(aby, n + 4, static_cast<int32_t>(n));
        }
        aoVariants.push_back(aby);
        aby = m_abyMap;
        for (size_t n = 1024; n + 512 <= aby.size(); n += 512)
        {
            if (aby[n] == 2)
                Put<int16_t>(aby, n + 2, 600);
        }
        aoVariants.push_back(aby);
    }
    // Object records with huge counts: section numbers, point numbers, text
    // lengths, coordinate data sizes.
    {
        for (int nOff : {5, 9, 13})
        {
            auto aby = m_abyMap;
            for (size_t n = 1024; n + 512 <= aby.size(); n += 512)
            {
                if (aby[n] != 2)
                    continue;
                const int nUsed = *reinterpret_cast<int16_t *>(&aby[n + 2]);
                // The first record of each block.
                if (nUsed > 20)
                    Put<int32_t>(aby, n + 20 + nOff, 0x7ffffff0);
            }
            aoVariants.push_back(aby);
        }
    }
    for (size_t i = 0; i < aoVariants.size(); i++)
        EXPECT_TRUE(ReadVariant(aoVariants[i], m_abyId)) << i;

    // ".id" entries into the header, into an index block, off by one.
    for (int32_t nPtr : {1, 300, nRoot + 3, GetInt(m_abyId, 0) + 1, -5})
    {
        auto abyId = m_abyId;
        Put<int32_t>(abyId, 4, nPtr);
        EXPECT_TRUE(ReadVariant(m_abyMap, abyId)) << nPtr;
    }
}

}  // namespace
