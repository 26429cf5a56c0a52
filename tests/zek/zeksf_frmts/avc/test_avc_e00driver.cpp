// The "AVCE00" driver: E00 files written from the published layout open as
// coverage layers (arcs, polygons assembled from arcs, centroids, labels,
// annotation) with their attribute tables joined and the projection read.
#include "avc_fixture.h"

#include "../../../common/dataset_ptr.h"
#include "../../../common/report_catcher.h"

#include "voxa_frmts.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <gtest/gtest.h>

#include <memory>

using namespace avctest;
using voxatest::DatasetPtr;

namespace
{

DatasetPtr OpenE00(const std::string &osPath)
{
    RegisterZEKAVCE00();
    const char *const apszDrivers[] = {"AVCE00", nullptr};
    return DatasetPtr(VOXADataset::FromHandle(
        VOXAOpenEx(osPath.c_str(), VOXA_OF_VECTOR | VOXA_OF_READONLY,
                   apszDrivers, nullptr, nullptr)));
}

using FeaturePtr = std::unique_ptr<ZEKFeature>;

class AVCE00Driver : public ::testing::Test
{
  protected:
    std::string m_osPath = "/vuqmem/avc_driver/cover.e00";
    void TearDown() override
    {
        VUQUnlink(m_osPath.c_str());
    }
    DatasetPtr Write(const E00Writer &w)
    {
        w.Save(m_osPath);
        return OpenE00(m_osPath);
    }
};

TEST_F(AVCE00Driver, LayersFieldsAndTables)
{
    for (bool bDouble : {false, true})
    {
        SCOPED_TRACE(bDouble ? "double" : "single");
        E00Writer w(bDouble);
        WriteSquares(w);
        auto poDS = Write(w);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetDriver()->GetDescription(), "AVCE00");
        ASSERT_EQ(poDS->GetLayerCount(), 5);  // no layer for TX6
        const char *const apszNames[] = {"ARC", "CNT", "LAB", "PAL", "TXT"};
        for (int i = 0; i < 5; i++)
            EXPECT_STREQ(poDS->GetLayer(i)->GetName(), apszNames[i]);

        ZEKLayer *poArc = poDS->GetLayer(0);
        ZEKFeatureDefn *poDefn = poArc->GetLayerDefn();
        const char *const apszArcFields[] = {"UserId", "FNODE_",   "TNODE_",
                                             "LPOLY_", "RPOLY_",   "LENGTH",
                                             "ROADS#", "ROADS-ID"};
        ASSERT_EQ(poDefn->GetFieldCount(), 8);
        for (int i = 0; i < 8; i++)
            EXPECT_STREQ(poDefn->GetFieldDefn(i)->GetNameRef(),
                         apszArcFields[i]);
        EXPECT_EQ(poDefn->GetFieldDefn(5)->GetType(), ZFTReal);
        EXPECT_EQ(poDefn->GetFieldDefn(5)->GetPrecision(), 3);
        EXPECT_EQ(poDefn->GetGeomType(), wkbLineString);

        const ZEKSpatialReference *poSRS = poArc->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        EXPECT_EQ(poSRS->GetUTMZone(), 31);

        int nArcs = 0;
        for (auto &&poF : poArc)
        {
            nArcs++;
            EXPECT_EQ(poF->GetFID(), nArcs);
            EXPECT_EQ(poF->GetFieldAsInteger(0), 10 + nArcs);
            EXPECT_EQ(poF->GetFieldAsInteger(6), nArcs);
            EXPECT_EQ(poF->GetFieldAsInteger(7), 100 + nArcs);
            ASSERT_NE(poF->GetGeometryRef(), nullptr);
            if (nArcs == 1)
            {
                auto *poLS = poF->GetGeometryRef()->toLineString();
                ASSERT_EQ(poLS->getNumPoints(), 3);
                EXPECT_DOUBLE_EQ(poLS->getX(1), 1.0);
                EXPECT_DOUBLE_EQ(poLS->getY(1), 0.5);
                EXPECT_DOUBLE_EQ(poLS->getY(2), 1.0);
                EXPECT_DOUBLE_EQ(poF->GetFieldAsDouble(5), 1.0);
            }
        }
        EXPECT_EQ(nArcs, 3);

        // Polygons: polygon 1 skipped; rings assembled from the arcs.
        ZEKLayer *poPal = poDS->GetLayer(3);
        EXPECT_EQ(poPal->GetFeatureCount(), 2);
        const char *const apszPalNames[] = {"west", "east"};
        int nPoly = 0;
        for (auto &&poF : poPal)
        {
            EXPECT_EQ(poF->GetFID(), nPoly + 2);
            ASSERT_NE(poF->GetGeometryRef(), nullptr);
            auto *poPoly = poF->GetGeometryRef()->toPolygon();
            EXPECT_DOUBLE_EQ(poPoly->get_Area(), 1.0);
            ZEKEnvelope sEnv;
            poPoly->getEnvelope(&sEnv);
            EXPECT_DOUBLE_EQ(sEnv.MinX, nPoly);
            EXPECT_DOUBLE_EQ(sEnv.MaxX, nPoly + 1.0);
            EXPECT_STREQ(poF->GetFieldAsString("NAME"), apszPalNames[nPoly]);
            EXPECT_EQ(poF->GetFieldAsInteger("COVER-ID"), 201 + nPoly);
            EXPECT_DOUBLE_EQ(poF->GetFieldAsDouble("AREA"), 1.0);
            nPoly++;
        }
        EXPECT_EQ(nPoly, 2);
        const int *panIds = nullptr;
        int nCount = 0;
        FeaturePtr poF2(poPal->GetFeature(3));
        ASSERT_NE(poF2, nullptr);
        panIds = poF2->GetFieldAsIntegerList(0, &nCount);
        ASSERT_EQ(nCount, 2);
        EXPECT_EQ(panIds[0], -1);
        EXPECT_EQ(panIds[1], 3);

        // Labels join the polygon table by their polygon id.
        ZEKLayer *poLab = poDS->GetLayer(2);
        poLab->ResetReading();
        FeaturePtr poL(poLab->GetNextFeature());
        ASSERT_NE(poL, nullptr);
        EXPECT_EQ(poL->GetFID(), 1);
        EXPECT_EQ(poL->GetFieldAsInteger("PolyId"), 2);
        EXPECT_STREQ(poL->GetFieldAsString("NAME"), "west");
        poL.reset(poLab->GetNextFeature());
        ASSERT_NE(poL, nullptr);
        EXPECT_STREQ(poL->GetFieldAsString("NAME"), "east");
        EXPECT_EQ(poL->GetGeometryRef()->exportToWkt(), "POINT (1.5 0.5)");

        // Centroids and annotation.
        ZEKLayer *poCnt = poDS->GetLayer(1);
        FeaturePtr poC(poCnt->GetNextFeature());
        ASSERT_NE(poC, nullptr);
        EXPECT_EQ(poC->GetFID(), 1);
        EXPECT_EQ(poC->GetGeometryRef()->exportToWkt(), "POINT (0.5 0.5)");
        ZEKLayer *poTxt = poDS->GetLayer(4);
        FeaturePtr poT(poTxt->GetNextFeature());
        ASSERT_NE(poT, nullptr);
        EXPECT_STREQ(poT->GetFieldAsString("Text"), "Left square");
        EXPECT_EQ(poT->GetFieldAsInteger("Level"), 3);
        EXPECT_DOUBLE_EQ(poT->GetFieldAsDouble("Height"), 0.1);
        EXPECT_EQ(poT->GetGeometryRef()->exportToWkt(), "POINT (0.25 0.75)");
        poT.reset(poTxt->GetNextFeature());
        ASSERT_NE(poT, nullptr);
        EXPECT_EQ(std::string(poT->GetFieldAsString("Text")),
                  std::string(90, 'x') + "END");
        EXPECT_EQ(poTxt->GetNextFeature(), nullptr);
    }
}

TEST_F(AVCE00Driver, RandomReadsResetAndTableRewind)
{
    E00Writer w;
    WriteSquares(w);
    auto poDS = Write(w);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poArc = poDS->GetLayer(0);
    ZEKLayer *poPal = poDS->GetLayer(3);

    FeaturePtr poF(poArc->GetNextFeature());
    poF.reset(poArc->GetNextFeature());
    ASSERT_NE(poF, nullptr);
    EXPECT_EQ(poF->GetFID(), 2);
    EXPECT_EQ(poF->GetFieldAsInteger("ROADS-ID"), 102);
    // Polygon assembly reads arcs at random: the arc layer starts over.
    poF.reset(poPal->GetNextFeature());
    ASSERT_NE(poF, nullptr);
    poF.reset(poArc->GetNextFeature());
    ASSERT_NE(poF, nullptr);
    EXPECT_EQ(poF->GetFID(), 1);
    EXPECT_EQ(poF->GetFieldAsInteger("ROADS-ID"), 101);

    // Random reads back and forth keep the table rows in step.
    for (int nFID : {3, 1, 2, 3, 3})
    {
        poF.reset(poArc->GetFeature(nFID));
        ASSERT_NE(poF, nullptr);
        EXPECT_EQ(poF->GetFID(), nFID);
        EXPECT_EQ(poF->GetFieldAsInteger("ROADS-ID"), 100 + nFID);
    }
    EXPECT_EQ(poArc->GetFeature(4), nullptr);
    EXPECT_EQ(poArc->GetFeature(-1), nullptr);

    // After a reset the first feature gets row 1 again.
    poArc->ResetReading();
    poF.reset(poArc->GetNextFeature());
    ASSERT_NE(poF, nullptr);
    EXPECT_EQ(poF->GetFieldAsInteger("ROADS-ID"), 101);
}

TEST_F(AVCE00Driver, SpatialFilterAndCounts)
{
    E00Writer w;
    WriteSquares(w);
    auto poDS = Write(w);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poArc = poDS->GetLayer(0);
    EXPECT_EQ(poArc->GetFeatureCount(), 3);
    poArc->SetSpatialFilterRect(1.5, 0.2, 3, 0.8);
    EXPECT_EQ(poArc->GetFeatureCount(), 1);
    FeaturePtr poF(poArc->GetNextFeature());
    ASSERT_NE(poF, nullptr);
    EXPECT_EQ(poF->GetFID(), 3);
    poArc->SetSpatialFilter(nullptr);

    ZEKLayer *poLab = poDS->GetLayer(2);
    poLab->SetSpatialFilterRect(1.2, 0, 2, 1);
    poLab->ResetReading();
    poF.reset(poLab->GetNextFeature());
    ASSERT_NE(poF, nullptr);
    EXPECT_EQ(poF->GetFieldAsInteger("ValueId"), 2);
    EXPECT_EQ(poF->GetFID(), 2);  // ids count the records passed over
    EXPECT_EQ(poLab->GetNextFeature(), nullptr);

    ZEKLayer *poPal = poDS->GetLayer(3);
    poPal->SetAttributeFilter("NAME = 'east'");
    EXPECT_EQ(poPal->GetFeatureCount(), 1);
}

TEST_F(AVCE00Driver, MissingArcsAndLonePolygons)
{
    // The PAL section refers to an arc 9 that does not exist.
    E00Writer w;
    w.ArcSection({{1, 0, 1, 1, 2, 1, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}}});
    w.PalSection({{{0, 0}, {1, 1}, {{-1, 1, 2}}},
                  {{0, 0}, {1, 1}, {{1, 1, 1}}},
                  {{0, 0}, {1, 1}, {{9, 1, 1}}}});
    w.Line("EOS");
    auto poDS = Write(w);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poPal = poDS->GetLayer(1);
    FeaturePtr poF(poPal->GetNextFeature());
    ASSERT_NE(poF, nullptr);
    EXPECT_EQ(poF->GetFID(), 2);
    ASSERT_NE(poF->GetGeometryRef(), nullptr);
    EXPECT_DOUBLE_EQ(poF->GetGeometryRef()->toPolygon()->get_Area(), 0.5);
    poF.reset(poPal->GetNextFeature());
    ASSERT_NE(poF, nullptr);
    EXPECT_EQ(poF->GetFID(), 3);
    EXPECT_EQ(poF->GetGeometryRef(), nullptr);
    int nCount = 0;
    const int *panIds = poF->GetFieldAsIntegerList(0, &nCount);
    ASSERT_EQ(nCount, 1);
    EXPECT_EQ(panIds[0], 9);

    // Regions (RPL subclasses) keep their polygon 1.
    E00Writer wr;
    wr.ArcSection({{1, 0, 1, 1, 2, 1, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}}});
    wr.Line("RPL  2");
    wr.Line("ZONES");
    wr.PalRecords({{{0, 0}, {1, 1}, {{1, 1, 0}}}});
    wr.End();
    wr.Line("JABBERWOCKY");
    wr.Line("EOS");
    poDS.reset();
    poDS = Write(wr);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 2);
    ZEKLayer *poRpl = poDS->GetLayer(1);
    EXPECT_EQ(poRpl->GetGeomType(), wkbPolygon);
    poF.reset(poRpl->GetNextFeature());
    ASSERT_NE(poF, nullptr);
    EXPECT_EQ(poF->GetFID(), 1);
    ASSERT_NE(poF->GetGeometryRef(), nullptr);
}

TEST_F(AVCE00Driver, TablesThatDoNotJoin)
{
    // A table without rows followed by more lines is not attached.
    E00Writer w;
    w.ArcSection({{1, 0, 1, 1, 0, 0, {{0, 0}, {1, 0}}}});
    w.Line("IFO  2");
    w.Table("COVER.AAT", {{"FNODE#", 4, 5, -1, 50, 1}}, {});
    w.Table("OTHER.TAB", {{"X", 4, 5, -1, 50, 1}}, {Fmt("%11d", 5)});
    w.Line("EOI");
    w.Line("EOS");
    auto poDS = Write(w);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetLayer(0)->GetLayerDefn()->GetFieldCount(), 5);
    EXPECT_EQ(poDS->GetLayer(0)->GetSpatialRef(), nullptr);
}

TEST_F(AVCE00Driver, IdentifyAndRefusals)
{
    RegisterZEKAVCE00();
    E00Writer w;
    WriteSquares(w);

    // Grid exchange files and wrong extensions are not identified.
    const std::string osGrid = "/vuqmem/avc_driver/grid.e00";
    E00Writer wg;
    wg.Line("GRD  2");
    wg.Save(osGrid);
    EXPECT_EQ(OpenE00(osGrid), nullptr);
    VUQUnlink(osGrid.c_str());
    const std::string osTxt = "/vuqmem/avc_driver/cover.txt";
    w.Save(osTxt);
    EXPECT_EQ(OpenE00(osTxt), nullptr);
    VUQUnlink(osTxt.c_str());

    // Only annotation subclasses and tables: no layer.
    E00Writer wa;
    wa.Line("TX6  2");
    wa.Line("STREETS");
    wa.Tx6Record(1, 1, {{0, 0}}, 1, "a");
    wa.End();
    wa.Line("JABBERWOCKY");
    wa.Line("EOS");
    EXPECT_EQ(Write(wa), nullptr);

    // A compressed file is reported although the open runs quietly.
    VUQLFILE *fp = VUQFOpenL(m_osPath.c_str(), "wb");
    const std::string osComp =
        "EXP  1 /cover.e00\n" + std::string("ARC  2~}") + std::string(72, '1') +
        "\n";
    VUQFWriteL(osComp.data(), 1, osComp.size(), fp);
    VUQFCloseL(fp);
    voxatest::ReportCatcher oCatch(voxatest::DebugReports::Drop);
    EXPECT_EQ(OpenE00(m_osPath), nullptr);
    bool bSeen = false;
    for (const auto &os : oCatch.m_aosMsg)
        bSeen |= os.find("compressed E00 file") != std::string::npos;
    EXPECT_TRUE(bSeen);

    // Update access is refused.
    w.Save(m_osPath);
    const char *const apszDrivers[] = {"AVCE00", nullptr};
    EXPECT_EQ(VOXAOpenEx(m_osPath.c_str(), VOXA_OF_VECTOR | VOXA_OF_UPDATE,
                         apszDrivers, nullptr, nullptr),
              nullptr);
}

TEST_F(AVCE00Driver, UnparsableProjectionIsAWarning)
{
    E00Writer w;
    w.ArcSection({{1, 0, 1, 1, 0, 0, {{0, 0}, {1, 0}}}});
    w.PrjSection({"Units         METERS", "Parameters"});
    w.Line("EOS");
    w.Save(m_osPath);
    voxatest::ReportCatcher oCatch(voxatest::DebugReports::Drop);
    auto poDS = OpenE00(m_osPath);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetLayer(0)->GetSpatialRef(), nullptr);
    bool bSeen = false;
    for (size_t i = 0; i < oCatch.m_aosMsg.size(); i++)
        bSeen |= oCatch.m_aeClass[i] == QE_Warning &&
                 oCatch.m_aosMsg[i] == "Failed to parse PRJ section, ignoring.";
    EXPECT_TRUE(bSeen);
}

}  // namespace
