// The xlink resolver (references replaced by copies of their targets, in
// the same document or in one beside it) and the huge-file topology
// resolver (edges joined to their nodes in SQLite, faces assembled from
// edges).
#include "gml_test_helpers.h"

#include "common/python_oracle.h"
#include "common/test_files.h"

namespace
{
using namespace gmltest;

struct ReaderCloser
{
    void operator()(IGMLReader *poReader) const
    {
        delete poReader;
    }
};
using ReaderPtr = std::unique_ptr<IGMLReader, ReaderCloser>;

ReaderPtr NewReader(const std::string &osPath)
{
    ReaderPtr poReader(NewGMLReader(true, true, false, 0, false));
    poReader->SetSourceFile(osPath.c_str());
    return poReader;
}

#define XLINKNS "xmlns:xlink=\"http://www.w3.org/1999/xlink\""

/* First element of that name at any depth below (and including) psNode. */
const QOXXMLNode *FindElement(const QOXXMLNode *psNode, const char *pszName)
{
    for (; psNode != nullptr; psNode = psNode->psNextSibling)
    {
        if (psNode->eNodeType != QXT_Element)
            continue;
        if (strcmp(psNode->pszValue, pszName) == 0)
            return psNode;
        const QOXXMLNode *psFound = FindElement(psNode->psFirstChild, pszName);
        if (psFound != nullptr)
            return psFound;
    }
    return nullptr;
}
}  // namespace

TEST(GMLResolve, XlinksLocalAndBesideTheDocument)
{
    voxatest::ScratchDir oDir("gmlxlink");
    const std::string osPath = oDir / "doc.gml";
    WriteFile(oDir / "other.gml",
              "<root " GMLNS "><gml:Point gml:id=\"far\"><gml:pos>7 8</gml:pos>"
              "</gml:Point><ignored><x/></ignored></root>");
    WriteFile(osPath,
              "<app:FC xmlns:app=\"http://example.com/app\" " GMLNS " " XLINKNS
              ">\n"
              "<gml:featureMember><app:P gml:id=\"p1\"><app:geom>"
              "<gml:Point gml:id=\"pt1\"><gml:pos>1 2</gml:pos></gml:Point>"
              "</app:geom></app:P></gml:featureMember>\n"
              "<gml:featureMember><app:P gml:id=\"p2\">"
              "<app:geom xlink:href=\"#pt1\"/></app:P></gml:featureMember>\n"
              "<gml:featureMember><app:P gml:id=\"p3\">"
              "<app:geom xlink:href=\"other.gml#far\"/></app:P>"
              "</gml:featureMember>\n"
              "</app:FC>\n");
    ReaderPtr poReader = NewReader(osPath);
    bool bTemporary = true;
    const std::string osOut = oDir / "doc.resolved.gml";
    ASSERT_TRUE(poReader->ResolveXlinks(osOut.c_str(), &bTemporary, nullptr,
                                        false));
    EXPECT_FALSE(bTemporary);
    EXPECT_EQ(std::string(poReader->GetSourceFile()), osOut);

    QOXXMLTreeCloser oTree(QOXParseXMLFile(osOut.c_str()));
    ASSERT_NE(oTree, nullptr);
    std::vector<const QOXXMLNode *> apsGeoms;
    const QOXXMLNode *psFC = FindElement(oTree.get(), "app:FC");
    ASSERT_NE(psFC, nullptr);
    for (const QOXXMLNode *psMember = psFC->psFirstChild; psMember != nullptr;
         psMember = psMember->psNextSibling)
    {
        if (psMember->eNodeType != QXT_Element)
            continue;
        const QOXXMLNode *psGeom =
            FindElement(psMember->psFirstChild, "app:geom");
        if (psGeom != nullptr)
            apsGeoms.push_back(psGeom);
    }
    ASSERT_EQ(apsGeoms.size(), 3u);
    // The copies keep the target's name and children, lose the reference
    // and the identifiers.
    for (int i : {1, 2})
    {
        EXPECT_EQ(QOXGetXMLValue(apsGeoms[i], "xlink:href", nullptr), nullptr);
        const QOXXMLNode *psPoint = FindElement(apsGeoms[i]->psFirstChild,
                                                "gml:Point");
        ASSERT_NE(psPoint, nullptr);
        EXPECT_EQ(QOXGetXMLValue(psPoint, "gml:id", nullptr), nullptr);
        EXPECT_STREQ(QOXGetXMLValue(psPoint, "gml:pos", ""),
                     i == 1 ? "1 2" : "7 8");
    }

    // The driver reads the geometries through the resolved copy.
    ConfigOption oResolve("GML_SKIP_RESOLVE_ELEMS", "NONE");
    ConfigOption oTarget("GML_SAVE_RESOLVED_TO",
                         (oDir / "driver.gml").c_str());
    DatasetPtr poDS = OpenGML(osPath, {"WRITE_GFS=NO"});
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    std::vector<std::string> aosWkt;
    for (FeaturePtr poF = Next(poLayer); poF; poF = Next(poLayer))
        aosWkt.push_back(WktOf(poF->GetGeometryRef()));
    const std::vector<std::string> aosExpected = {"POINT (1 2)", "POINT (1 2)",
                                                  "POINT (7 8)"};
    EXPECT_EQ(aosExpected, aosWkt);
}

TEST(GMLResolve, XlinkErrors)
{
    voxatest::ScratchDir oDir("gmlxlink");
    const std::string osPath = oDir / "doc.gml";
    struct
    {
        const char *pszRef;
        const char *pszElement;
        const char *pszMessage;
    } const asCases[] = {
        {"other.gml", "app:geom", "Error parsing the href other.gml."},
        {"#nowhere", "app:geom", "Couldn't find the element with id"},
        {"http://example.com/x.gml#a", "app:geom",
         "Could not access http://example.com/x.gml"},
        {"missing.gml#a", "app:geom", "Could not access"},
        {"#pt1", "app:skipped", nullptr},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszRef);
        WriteFile(osPath,
                  std::string("<app:FC xmlns:app=\"http://example.com/app\" "
                              GMLNS " " XLINKNS "><gml:Point gml:id=\"pt1\">"
                              "<gml:pos>1 2</gml:pos></gml:Point><") +
                      sCase.pszElement + " xlink:href=\"" + sCase.pszRef +
                      "\"/></app:FC>");
        char **papszSkip = QSLAddString(nullptr, "app:skipped");
        for (const bool bStrict : {false, true})
        {
            ReaderPtr poReader = NewReader(osPath);
            ErrorCatcher oCatcher;
            bool bTemporary = false;
            const std::string osOut = oDir / "out.gml";
            const bool bOK = poReader->ResolveXlinks(
                osOut.c_str(), &bTemporary, papszSkip, bStrict);
            if (sCase.pszMessage != nullptr)
            {
                EXPECT_TRUE(oCatcher.Has(sCase.pszMessage)) << bStrict;
                if (strstr(sCase.pszMessage, "Error parsing") != nullptr)
                {
                    EXPECT_EQ(oCatcher.Has(" Skipping..."), !bStrict);
                }
                EXPECT_EQ(bOK, !bStrict);
            }
            else
            {
                EXPECT_TRUE(bOK);
            }
            if (bOK)
            {
                // The reference stays as it was written, made absolute.
                const std::string osText = voxatest::ReadWholeFile(osOut);
                EXPECT_NE(osText.find("xlink:href="), std::string::npos)
                    << osText;
            }
        }
        QSLDestroy(papszSkip);
    }
}

TEST(GMLResolve, CircularXlinksStop)
{
    // References inside the same document are resolved in place, so a
    // cycle there ends by itself; one through another document would copy
    // for ever.
    WriteFile("/vuqmem/gml_cycle_other.gml",
              "<root " GMLNS " " XLINKNS "><app:X xmlns:app=\"http://e/\" "
              "gml:id=\"x\"><app:again xlink:href=\"#x\"/></app:X></root>");
    const std::string osPath = MemPath("circular.gml");
    WriteFile(osPath,
              "<app:FC xmlns:app=\"http://example.com/app\" " GMLNS " " XLINKNS
              "><app:A gml:id=\"a\"><app:toB xlink:href=\"#b\"/></app:A>"
              "<app:B gml:id=\"b\"><app:toA xlink:href=\"#a\"/></app:B>"
              "<app:C><app:far xlink:href=\"gml_cycle_other.gml#x\"/></app:C>"
              "</app:FC>");
    for (const bool bStrict : {false, true})
    {
        ReaderPtr poReader = NewReader(osPath);
        ErrorCatcher oCatcher;
        bool bTemporary = false;
        const std::string osOut = MemPath("circular_out.gml");
        const bool bOK =
            poReader->ResolveXlinks(osOut.c_str(), &bTemporary, nullptr, bStrict);
        EXPECT_EQ(bOK, !bStrict);
        EXPECT_EQ(oCatcher.Count("Circular xlink reference"), 1);
        if (bOK)
        {
            const std::string osText = voxatest::ReadWholeFile(osOut);
            // One copy of X, whose own reference is kept.
            EXPECT_EQ(voxatest::ReportCatcher::CountIn({osText}, "<app:X"), 1)
                << osText;
            EXPECT_EQ(voxatest::ReportCatcher::CountIn({osText}, "<app:B>"), 1)
                << osText;
        }
    }
}

TEST(GMLResolve, OutputInsideAnArchiveGoesToATemporaryFile)
{
    const std::string osPath = MemPath("toarchive.gml");
    WriteFile(osPath, "<app:FC xmlns:app=\"http://example.com/app\" " GMLNS
                      "><gml:Point gml:id=\"x\"><gml:pos>1 2</gml:pos>"
                      "</gml:Point></app:FC>");
    ReaderPtr poReader = NewReader(osPath);
    bool bTemporary = false;
    ASSERT_TRUE(poReader->ResolveXlinks("/vuqzip/nowhere.zip/out.gml",
                                        &bTemporary, nullptr, false));
    EXPECT_TRUE(bTemporary);
    const std::string osTemp = poReader->GetSourceFile();
    EXPECT_NE(osTemp.find("ResolvedGML"), std::string::npos);
    VUQUnlink(osTemp.c_str());
}

namespace
{
struct TopoEdge
{
    const char *pszId;
    const char *pszFrom;
    const char *pszTo;
    const char *pszPosList;
};

/* Two squares and a triangle sharing edges: the edges are declared once,
 * inline, by a feature of their own, and the faces refer to them. */
const TopoEdge asEdges[] = {
    {"E1", "N1", "N2", "0 0 1 0"},       {"E2", "N2", "N3", "1 0 2 0"},
    {"E3", "N3", "N4", "2 0 2 1"},       {"E4", "N4", "N5", "2 1 1 1"},
    {"E5", "N5", "N6", "1 1 0 1"},       {"E6", "N6", "N1", "0 1 0 0"},
    {"E7", "N2", "N5", "1 0 1 1"},       {"E8", "N4", "N7", "2 1 1.5 2"},
    {"E9", "N7", "N5", "1.5 2 1 1"},
};
const char *const apszFaces[][4] = {
    {"E1", "E7", "E5", "E6"}, {"E2", "E3", "E4", "E7"}, {"E4", "E8", "E9", nullptr}};

std::string TopoDocument()
{
    std::string osDoc =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<app:FC xmlns:app=\"http://example.com/app\" " GMLNS " " XLINKNS
        ">\n<gml:featureMember><app:Edges gml:id=\"edges\"><app:name>all"
        "</app:name><app:geom><gml:TopoCurve>";
    for (const auto &sEdge : asEdges)
        osDoc += std::string("<gml:directedEdge><gml:Edge gml:id=\"") +
                 sEdge.pszId +
                 "\"><gml:directedNode orientation=\"-\" xlink:href=\"#" +
                 sEdge.pszFrom + "\"/><gml:directedNode xlink:href=\"#" +
                 sEdge.pszTo +
                 "\"/><gml:curveProperty><gml:LineString><gml:posList>" +
                 sEdge.pszPosList +
                 "</gml:posList></gml:LineString></gml:curveProperty>"
                 "</gml:Edge></gml:directedEdge>";
    osDoc += "</gml:TopoCurve></app:geom></app:Edges></gml:featureMember>\n";
    int iFace = 0;
    for (const auto &apszFace : apszFaces)
    {
        osDoc += "<gml:featureMember><app:Parcel gml:id=\"f" +
                 std::to_string(iFace) + "\"><app:name>face" +
                 std::to_string(iFace) +
                 "</app:name><app:geom><gml:TopoSurface><gml:directedFace>"
                 "<gml:Face gml:id=\"F" +
                 std::to_string(iFace) + "\">";
        for (const char *pszEdge : apszFace)
            if (pszEdge != nullptr)
                osDoc += std::string("<gml:directedEdge xlink:href=\"#") +
                         pszEdge + "\"/>";
        osDoc += "</gml:Face></gml:directedFace></gml:TopoSurface></app:geom>"
                 "</app:Parcel></gml:featureMember>\n";
        iFace++;
    }
    osDoc += "</app:FC>\n";
    return osDoc;
}
}  // namespace

TEST(GMLResolve, HugeFileResolverAssemblesFacesFromEdges)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("shapely");
    voxatest::ScratchDir oDir("gmlhuge");
    const std::string osPath = oDir / "topo.gml";
    WriteFile(osPath, TopoDocument());

    ConfigOption oResolve("GML_SKIP_RESOLVE_ELEMS", "HUGE");
    std::vector<std::string> aosPolygons;
    {
        DatasetPtr poDS = OpenGML(osPath, {"WRITE_GFS=NO"});
        ASSERT_NE(poDS, nullptr);
        ZEKLayer *poParcels = poDS->GetLayerByName("Parcel");
        ASSERT_NE(poParcels, nullptr);
        for (FeaturePtr poF = Next(poParcels); poF; poF = Next(poParcels))
            aosPolygons.push_back(WktOf(poF->GetGeometryRef()));
        EXPECT_NE(poDS->GetLayerByName("ResolvedNodes"), nullptr);
    }
    ASSERT_EQ(aosPolygons.size(), 3u);
    // The temporary database is gone; the resolved document stays.
    VUQStatRecord sStat;
    EXPECT_NE(VUQStatL((oDir / "topo.sqlite").c_str(), &sStat), 0);
    const std::string osResolved =
        voxatest::ReadWholeFile(oDir / "topo.resolved.gml");
    EXPECT_NE(osResolved.find("<ResolvedTopoFeatureCollection  xmlns:xlink="),
              std::string::npos);
    EXPECT_NE(osResolved.find("      <NodeGmlId>N1</NodeGmlId>\n      "
                              "<ResolvedGeometry> \n        <gml:Point "
                              "srsDimension=\"2\"><gml:pos>0.00000000 "
                              "0.00000000</gml:pos></gml:Point>\n"),
              std::string::npos)
        << osResolved.substr(0, 2000);

    std::string osScript =
        "from shapely import wkt, ops\n"
        "from shapely.geometry import LineString\n"
        "def edge(t):\n"
        "    v = [float(x) for x in t.split()]\n"
        "    return LineString([(v[0], v[1]), (v[2], v[3])])\n"
        "edges = [";
    for (const auto &sEdge : asEdges)
        osScript += std::string("edge('") + sEdge.pszPosList + "'),";
    osScript += "]\nexpected = list(ops.polygonize(edges))\ngot = [";
    for (const auto &osWkt : aosPolygons)
        osScript += "wkt.loads('" + osWkt + "'),";
    osScript +=
        "]\nassert len(expected) == len(got), (len(expected), len(got))\n"
        "for g in got:\n"
        "    assert sum(1 for e in expected if e.equals(g)) == 1, g.wkt\n"
        "print('OK')\n";
    std::string osOut;
    EXPECT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    EXPECT_NE(osOut.find("OK"), std::string::npos) << osOut;
}

TEST(GMLResolve, HugeFileResolverErrors)
{
    voxatest::ScratchDir oDir("gmlhuge");
    const std::string osPath = oDir / "topo.gml";
    std::string osDoc = TopoDocument();
    // E7 claims another position for N2 than E1 and E2 give it.
    const size_t nPos = osDoc.find("1 0 1 1");
    osDoc.replace(nPos, 7, "1 0.5 1 1");
    WriteFile(osPath, osDoc);
    {
        ReaderPtr poReader = NewReader(osPath);
        ErrorCatcher oCatcher;
        poReader->HugeFileResolver((oDir / "out.gml").c_str(), false, 1);
        EXPECT_TRUE(oCatcher.Has(
            "Edge gml:id=\"E7\": mismatching coords for Node gml:id=\"N2\""));
        EXPECT_TRUE(oCatcher.Has("Edge xlink:href\"E7\": unresolved match"));
    }
    // The database was kept: a second run refuses to start.
    {
        ReaderPtr poReader = NewReader(osPath);
        ErrorCatcher oCatcher;
        EXPECT_FALSE(
            poReader->HugeFileResolver((oDir / "out.gml").c_str(), true, 0));
        EXPECT_TRUE(oCatcher.Has("sqlite3_open(" + (oDir / "topo.sqlite") +
                                 ") failed: DB-file already exists"));
    }
    ReaderPtr poReader(NewGMLReader(true, true, false, 0, false));
    ErrorCatcher oCatcher;
    EXPECT_FALSE(poReader->HugeFileResolver("/vuqmem/x.gml", true, 0));
    EXPECT_TRUE(oCatcher.Has("GML source file needs to be set first"));
}
