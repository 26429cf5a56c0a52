// Binary coverages laid out by the test writer: file headers and records,
// index files, INFO tables, layout detection, the coverage section list and
// the "AVCBin" driver with its joined tables and assembled polygons.
#include "avc_bin_writer.h"

#include "../../../common/dataset_ptr.h"
#include "../../../common/report_catcher.h"
#include "../../../common/test_files.h"

#include "../../../../zek/zeksf_frmts/avc/avc.h"

#include "voxa_frmts.h"
#include "zek_geometry.h"
#include "zek_spatialref.h"
#include "zeksf_frmts.h"

#include <gtest/gtest.h>
#include <shapefil.h>

#include <memory>
#include <sys/stat.h>

using namespace avctest;
using voxatest::DatasetPtr;

namespace
{

using FeaturePtr = std::unique_ptr<ZEKFeature>;

BinBuf Row(std::initializer_list<int32_t> an, float fLen = 0,
           const std::string &osName = "")
{
    BinBuf o;
    for (int32_t v : an)
        o.I32(v);
    o.Put(fLen);
    if (!osName.empty())
        o.Str(osName, 8);
    return o;
}

/* ws/cover (layout 1) and ws/info: the two squares of the E00 tests. */
void WriteCoverage(const std::string &osWs, bool bDouble = false)
{
    const std::string osCover = osWs + "/cover";
    const std::string osInfo = osWs + "/info";
    mkdir(osCover.c_str(), 0755);
    mkdir(osInfo.c_str(), 0755);

    GeomFile oArc(bDouble);
    oArc.Arc(1, 11, 1, 2, 2, 3, {{1, 0}, {1, 0.5}, {1, 1}});
    oArc.Arc(2, 12, 2, 1, 1, 2, {{1, 1}, {0, 1}, {0, 0}, {1, 0}});
    oArc.Arc(3, 13, 1, 2, 1, 3, {{1, 0}, {2, 0}, {2, 1}, {1, 1}});
    oArc.Save(osCover + "/arc.adf", osCover + "/arx.adf");

    GeomFile oPal(bDouble);
    oPal.Pal(1, 0, 0, 2, 1, {{0, 0, 0}, {-2, 1, 2}, {-3, 2, 3}});
    oPal.Pal(2, 0, 0, 1, 1, {{2, 2, 1}, {1, 1, 3}});
    oPal.Pal(3, 1, 0, 2, 1, {{-1, 2, 2}, {3, 1, 1}});
    oPal.Save(osCover + "/pal.adf", osCover + "/pax.adf");

    GeomFile oCnt(bDouble);
    oCnt.Cnt(1, 0.5, 0.5, {1});
    oCnt.Cnt(2, 1.5, 0.5, {2});
    oCnt.Save(osCover + "/cnt.adf");

    GeomFile oLab(bDouble);
    oLab.Lab(1, 2, 0.5, 0.5);
    oLab.Lab(2, 3, 1.5, 0.5);
    oLab.Save(osCover + "/lab.adf");

    GeomFile oTxt(bDouble);
    oTxt.Txt(1, 7, 3, 0.25, 0.75, 0.1, "Left square");
    oTxt.Save(osCover + "/txt.adf");

    BinBuf oPrj;
    oPrj.Str("Projection    UTM\nZone          31\nDatum         WGS84\n"
             "Units         METERS\nParameters\n",
             strlen("Projection    UTM\nZone          31\nDatum         "
                    "WGS84\nUnits         METERS\nParameters\n"));
    oPrj.Save(osCover + "/prj.adf");

    InfoDir oInfo(osInfo);
    oInfo.Table("COVER.AAT",
                {{"FNODE#", 4, 5, -1, 5, 1},
                 {"TNODE#", 4, 5, -1, 5, 2},
                 {"LPOLY#", 4, 5, -1, 5, 3},
                 {"RPOLY#", 4, 5, -1, 5, 4},
                 {"LENGTH", 4, 12, 3, 6, 5}},
                {Row({1, 2, 2, 3}, 1.0f), Row({2, 1, 1, 2}, 3.0f),
                 Row({1, 2, 1, 3}, 3.0f)});
    // A table of another coverage, then the polygon table; the PAT lists a
    // removed field first.
    oInfo.Table("OTHER.PAT", {{"X", 4, 5, -1, 5, 1}}, {Row({9})});
    BinBuf oP1, oP2, oP3;
    for (auto *p : {&oP1, &oP2, &oP3})
        p->Put(1.0f);
    oP1.I32(0);
    oP1.Str("universe", 8);
    oP2.I32(201);
    oP2.Str("west", 8);
    oP3.I32(202);
    oP3.Str("east", 8);
    oInfo.Table("COVER.PAT",
                {{"GONE", 4, 5, -1, 5, -1},
                 {"AREA", 4, 12, 3, 6, 1},
                 {"COVER-ID", 4, 5, -1, 5, 2},
                 {"NAME", 8, 8, -1, 2, 3}},
                {oP1, oP2, oP3});
    oInfo.Save();
}

DatasetPtr OpenBin(const std::string &osPath)
{
    RegisterZEKAVCBin();
    const char *const apszDrivers[] = {"AVCBin", nullptr};
    return DatasetPtr(VOXADataset::FromHandle(
        VOXAOpenEx(osPath.c_str(), VOXA_OF_VECTOR | VOXA_OF_READONLY,
                   apszDrivers, nullptr, nullptr)));
}

TEST(AVCBin, LayoutDetection)
{
    const struct
    {
        std::vector<const char *> apszFiles;
        AVCCoverLayout eLayout;
    } asCases[] = {
        {{"arc.adf", "pal.adf"}, AVCCoverV7},
        {{"ARC.ADF", "pat.dbf"}, AVCCoverPC2},
        {{"arc", "aat.dbf"}, AVCCoverPC},
        {{"arc", "pat"}, AVCCoverWeird},
        {{"arc.dir", "arc0000.dat"}, AVCCoverV7Tables},
        {{"arc", "readme.txt"}, AVCCoverTypeUnknown},
        {{".adf"}, AVCCoverTypeUnknown},
    };
    for (const auto &c : asCases)
    {
        std::vector<const char *> ap = c.apszFiles;
        ap.push_back(nullptr);
        EXPECT_EQ(AVCDetectCoverLayout(ap.data()), c.eLayout) << ap[0];
    }
}

TEST(AVCBin, HeadersAndRecords)
{
    voxatest::ScratchDir oDir("avc_hdr");
    const struct
    {
        int32_t nPrecValue;
        bool bDoubleData;
        int nPrecision;
    } asPrec[] = {{0, false, AVC_SINGLE_PREC},
                  {1000, false, AVC_SINGLE_PREC},
                  {1001, true, AVC_DOUBLE_PREC},
                  {-1, true, AVC_DOUBLE_PREC}};
    for (const auto &c : asPrec)
    {
        SCOPED_TRACE(c.nPrecValue);
        GeomFile o(c.bDoubleData);
        o.m_nPrecValue = c.nPrecValue;
        o.Arc(5, 0, 1, 2, 0, 0, {{0.5, 1.5}, {2.5, 3.5}});
        o.Arc(6, 0, 1, 2, 0, 0, {});  // no vertices
        o.Save(oDir / "arc");
        AVCBinFileHandle *h = AVCBinReadOpenFile(
            (oDir.Dir() + "/").c_str(), "arc", AVCCoverV7, AVCFileARC,
            nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->nPrecision, c.nPrecision);
        auto *psArc = static_cast<AVCArcRecord *>(AVCBinReadNextObject(h));
        ASSERT_NE(psArc, nullptr);
        EXPECT_EQ(psArc->nArcId, 5);
        ASSERT_EQ(psArc->asVertices.size(), 2U);
        EXPECT_DOUBLE_EQ(psArc->asVertices[1].y, 3.5);
        psArc = static_cast<AVCArcRecord *>(AVCBinReadNextObject(h));
        ASSERT_NE(psArc, nullptr);
        EXPECT_EQ(psArc->nArcId, 6);
        EXPECT_TRUE(psArc->asVertices.empty());
        voxatest::ReportCatcher oCatch(voxatest::DebugReports::Drop);
        EXPECT_EQ(AVCBinReadNextObject(h), nullptr);
        EXPECT_TRUE(oCatch.m_aosMsg.empty());
        AVCBinReadCloseFile(h);
    }

    // A header length that stops before the file's end hides the rest.
    GeomFile oShort;
    oShort.Arc(1, 0, 0, 0, 0, 0, {{0, 0}, {1, 1}});
    const size_t nFirst = oShort.m_oBody.Size();
    oShort.Arc(2, 0, 0, 0, 0, 0, {{0, 0}, {1, 1}});
    oShort.m_nLengthOverride = static_cast<int32_t>((100 + nFirst) / 2);
    oShort.Save(oDir / "arc");
    AVCBinFileHandle *h = AVCBinReadOpenFile(
        (oDir.Dir() + "/").c_str(), "arc", AVCCoverV7, AVCFileARC, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(AVCBinReadNextObject(h), nullptr);
    EXPECT_EQ(AVCBinReadNextObject(h), nullptr);
    AVCBinReadCloseFile(h);

    // A bad signature is a warning and no handle.
    GeomFile oBad;
    oBad.m_nSignature = 1234;
    oBad.Save(oDir / "pal");
    voxatest::ReportCatcher oCatch(voxatest::DebugReports::Drop);
    EXPECT_EQ(AVCBinReadOpenFile((oDir.Dir() + "/").c_str(), "pal",
                                 AVCCoverV7, AVCFilePAL, nullptr),
              nullptr);
    ASSERT_EQ(oCatch.m_aosMsg.size(), 1U);
    EXPECT_EQ(oCatch.m_aeClass[0], QE_Warning);
    EXPECT_EQ(oCatch.m_aosMsg[0],
              oDir.Dir() + "/pal appears to have an invalid file header.");
}

TEST(AVCBin, ToleranceFilesWithAndWithoutHeader)
{
    voxatest::ScratchDir oDir("avc_tol");
    BinBuf oPlain;
    for (int i = 1; i <= 2; i++)
    {
        oPlain.I32(i);
        oPlain.I32(1);
        oPlain.Put(0.5f * i);
    }
    oPlain.Save(oDir / "tol");
    GeomFile oHdr(true);
    oHdr.m_nSignature = 9993;
    oHdr.m_oBody.I32(1);
    oHdr.m_oBody.I32(0);
    oHdr.m_oBody.Put(0.125);
    oHdr.Save(oDir / "par");
    const std::string osDir = oDir.Dir() + "/";
    for (const char *pszName : {"tol", "par"})
    {
        SCOPED_TRACE(pszName);
        AVCBinFileHandle *h = AVCBinReadOpenFile(
            osDir.c_str(), pszName, AVCCoverV7, AVCFileTOL, nullptr);
        ASSERT_NE(h, nullptr);
        const bool bPar = pszName[0] == 'p';
        EXPECT_EQ(h->nPrecision, bPar ? AVC_DOUBLE_PREC : AVC_SINGLE_PREC);
        auto *psTol = static_cast<AVCToleranceRecord *>(AVCBinReadNextObject(h));
        ASSERT_NE(psTol, nullptr);
        EXPECT_DOUBLE_EQ(psTol->dValue, bPar ? 0.125 : 0.5);
        int n = 1;
        while (AVCBinReadNextObject(h) != nullptr)
            n++;
        EXPECT_EQ(n, bPar ? 1 : 2);
        AVCBinReadCloseFile(h);
    }
}

TEST(AVCBin, CoverageSectionsAndIndexAccess)
{
    voxatest::ScratchDir oDir("avc_cov");
    WriteCoverage(oDir.Dir());
    AVCCoverageHandle *psCover =
        AVCCoverageOpen((oDir.Dir() + "/cover/arc.adf").c_str());
    ASSERT_NE(psCover, nullptr);
    EXPECT_EQ(psCover->osCoverPath, oDir.Dir() + "/cover/");
    EXPECT_EQ(psCover->osCoverName, "cover");
    EXPECT_EQ(psCover->eLayout, AVCCoverV7);
    std::vector<std::string> aosNames;
    for (const auto &s : psCover->asSections)
        aosNames.push_back(s.osName);
    const std::vector<std::string> aosExpected = {
        "ARC", "CNT", "LAB", "PAL", "TXT", "PRJ",
        "COVER.AAT                       ", "COVER.PAT                       "};
    EXPECT_EQ(aosNames, aosExpected);

    // Record 3 through arx.adf; upper-case names resolve on disk.
    AVCBinFileHandle *h = AVCBinReadOpenFile(
        psCover->osCoverPath.c_str(), "ARC.ADF", psCover->eLayout, AVCFileARC,
        psCover->psCP);
    ASSERT_NE(h, nullptr);
    auto *psArc = static_cast<AVCArcRecord *>(AVCBinReadObjectByIndex(h, 3));
    ASSERT_NE(psArc, nullptr);
    EXPECT_EQ(psArc->nArcId, 3);
    psArc = static_cast<AVCArcRecord *>(AVCBinReadObjectByIndex(h, 1));
    ASSERT_NE(psArc, nullptr);
    EXPECT_EQ(psArc->nUserId, 11);
    EXPECT_EQ(AVCBinReadObjectByIndex(h, 4), nullptr);
    EXPECT_EQ(AVCBinReadObjectByIndex(h, -1), nullptr);
    AVCBinReadCloseFile(h);

    // The PAT: a removed field is skipped; prefix match on the name.
    h = AVCBinReadOpenFile(psCover->osInfoPath.c_str(), "COVER.PAT",
                           psCover->eLayout, AVCFileTABLE, psCover->psCP);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->psTableDef->numFields, 3);
    EXPECT_STREQ(h->psTableDef->asFieldDef[0].szName, "AREA            ");
    auto *pas = static_cast<std::vector<AVCFieldValue> *>(
        AVCBinReadObjectByIndex(h, 2));
    ASSERT_NE(pas, nullptr);
    EXPECT_EQ((*pas)[1].nInt32, 201);
    EXPECT_STREQ((*pas)[2].Str(), "west    ");
    pas = AVCBinReadTableRecord(h);
    ASSERT_NE(pas, nullptr);
    EXPECT_EQ((*pas)[1].nInt32, 202);
    EXPECT_EQ(AVCBinReadTableRecord(h), nullptr);
    AVCBinReadCloseFile(h);
    AVCCoverageClose(psCover);

    // Without the INFO directory the coverage does not open.
    VUQRmdirRecursive((oDir.Dir() + "/info").c_str());
    voxatest::ReportCatcher oCatch(voxatest::DebugReports::Drop);
    EXPECT_EQ(AVCCoverageOpen((oDir.Dir() + "/cover").c_str()), nullptr);
    ASSERT_EQ(oCatch.m_aosMsg.size(), 1U);
    EXPECT_EQ(oCatch.m_aosMsg[0],
              "Invalid coverage (" + oDir.Dir() +
                  "/cover): 'info' directory not found or invalid.");
}

TEST(AVCBin, DriverReadsLayersWithTables)
{
    for (bool bDouble : {false, true})
    {
        SCOPED_TRACE(bDouble ? "double" : "single");
        voxatest::ScratchDir oDir("avc_drv");
        WriteCoverage(oDir.Dir(), bDouble);
        auto poDS = OpenBin(oDir.Dir() + "/cover");
        ASSERT_NE(poDS, nullptr);
        ASSERT_EQ(poDS->GetLayerCount(), 5);
        ZEKLayer *poArc = poDS->GetLayer(0);
        EXPECT_TRUE(poArc->TestCapability("RandomRead"));
        ASSERT_EQ(poArc->GetLayerDefn()->GetFieldCount(), 6);
        EXPECT_STREQ(poArc->GetLayerDefn()->GetFieldDefn(5)->GetNameRef(),
                     "LENGTH");
        ASSERT_NE(poArc->GetSpatialRef(), nullptr);
        EXPECT_EQ(poArc->GetSpatialRef()->GetUTMZone(), 31);
        int n = 0;
        for (auto &&poF : poArc)
        {
            n++;
            EXPECT_EQ(poF->GetFID(), n);
            EXPECT_DOUBLE_EQ(poF->GetFieldAsDouble("LENGTH"), n == 1 ? 1 : 3);
        }
        EXPECT_EQ(n, 3);

        ZEKLayer *poPal = poDS->GetLayer(3);
        EXPECT_STREQ(poPal->GetName(), "PAL");
        n = 0;
        for (auto &&poF : poPal)
        {
            EXPECT_EQ(poF->GetFID(), n + 2);
            ASSERT_NE(poF->GetGeometryRef(), nullptr);
            EXPECT_DOUBLE_EQ(poF->GetGeometryRef()->toPolygon()->get_Area(),
                             1.0);
            EXPECT_STREQ(poF->GetFieldAsString("NAME"), n ? "east" : "west");
            n++;
        }
        EXPECT_EQ(n, 2);

        ZEKLayer *poLab = poDS->GetLayer(2);
        FeaturePtr poL(poLab->GetNextFeature());
        ASSERT_NE(poL, nullptr);
        EXPECT_EQ(poL->GetFID(), 1);
        EXPECT_EQ(poL->GetFieldAsInteger("COVER-ID"), 201);

        ZEKLayer *poTxt = poDS->GetLayer(4);
        FeaturePtr poT(poTxt->GetNextFeature());
        ASSERT_NE(poT, nullptr);
        EXPECT_STREQ(poT->GetFieldAsString("Text"), "Left square");
        EXPECT_EQ(poT->GetFieldAsInteger("UserId"), 7);
        EXPECT_EQ(poT->GetGeometryRef()->exportToWkt(), "POINT (0.25 0.75)");

        // The arc file itself opens the whole coverage.
        auto poDS2 = OpenBin(oDir.Dir() + "/cover/arc.adf");
        ASSERT_NE(poDS2, nullptr);
        EXPECT_EQ(poDS2->GetLayerCount(), 5);
    }
}

TEST(AVCBin, DBaseTablesOfLayoutThree)
{
    // arc.adf with aat.dbf in the coverage directory (no INFO directory);
    // the dBase file is written by shapelib.
    voxatest::ScratchDir oDir("avc_dbf");
    const std::string osCover = oDir.Dir() + "/roads";
    mkdir(osCover.c_str(), 0755);
    GeomFile oArc;
    for (int i = 1; i <= 3; i++)
        oArc.Arc(i, 10 + i, 1, 2, 0, 0, {{0, 0}, {1.0 * i, 0}});
    oArc.Save(osCover + "/arc.adf", osCover + "/arx.adf");
    DBFHandle hDBF = DBFCreate((osCover + "/aat.dbf").c_str());
    ASSERT_NE(hDBF, nullptr);
    for (const char *pszName : {"FNODE_", "TNODE_", "LPOLY_", "RPOLY_"})
        DBFAddField(hDBF, pszName, FTInteger, 11, 0);
    DBFAddField(hDBF, "LENGTH", FTDouble, 12, 3);
    DBFAddField(hDBF, "ROADS_", FTInteger, 11, 0);
    DBFAddField(hDBF, "ROADS_ID", FTInteger, 11, 0);
    DBFAddField(hDBF, "NAME", FTString, 10, 0);
    for (int i = 0; i < 3; i++)
    {
        for (int f = 0; f < 4; f++)
            DBFWriteIntegerAttribute(hDBF, i, f, 1);
        // As text: shapelib formats doubles in the C locale.
        char szLen[16];
        snprintf(szLen, sizeof(szLen), "%s",
                 i == 1 ? "       3.000" : i == 2 ? "       4.500"
                                                 : "       1.500");
        DBFWriteAttributeDirectly(hDBF, i, 4, szLen);
        DBFWriteIntegerAttribute(hDBF, i, 5, i + 1);
        DBFWriteIntegerAttribute(hDBF, i, 6, 300 + i);
        DBFWriteStringAttribute(hDBF, i, 7, i == 1 ? "second" : "other");
    }
    DBFClose(hDBF);

    auto poDS = OpenBin(osCover);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 1);
    ZEKLayer *poArc = poDS->GetLayer(0);
    ZEKFeatureDefn *poDefn = poArc->GetLayerDefn();
    const char *const apszNames[] = {"UserId", "FNODE_", "TNODE_",
                                     "LPOLY_", "RPOLY_", "LENGTH",
                                     "ROADS#", "ROADS-ID", "NAME"};
    ASSERT_EQ(poDefn->GetFieldCount(), 9);
    for (int i = 0; i < 9; i++)
        EXPECT_STREQ(poDefn->GetFieldDefn(i)->GetNameRef(), apszNames[i]);
    EXPECT_EQ(poDefn->GetFieldDefn(5)->GetType(), ZFTReal);
    EXPECT_EQ(poDefn->GetFieldDefn(5)->GetWidth(), 12);
    EXPECT_EQ(poDefn->GetFieldDefn(6)->GetType(), ZFTInteger);

    // Rows are joined by number, in any order.
    for (int nFID : {2, 1, 3})
    {
        FeaturePtr poF(poArc->GetFeature(nFID));
        ASSERT_NE(poF, nullptr);
        EXPECT_EQ(poF->GetFieldAsInteger("ROADS-ID"), 299 + nFID);
        EXPECT_NEAR(poF->GetFieldAsDouble("LENGTH"), 1.5 * nFID, 1e-6);
        EXPECT_STREQ(poF->GetFieldAsString("NAME"),
                     nFID == 2 ? "second" : "other");
    }
}

TEST(AVCBin, DriverRefusals)
{
    voxatest::ScratchDir oDir("avc_ref");
    const std::string osFile = oDir / "lonely.bin";
    BinBuf o;
    o.Str("not a coverage", 14);
    o.Save(osFile);
    EXPECT_EQ(OpenBin(osFile), nullptr);
    EXPECT_EQ(OpenBin(oDir.Dir()), nullptr);
}

}  // namespace
