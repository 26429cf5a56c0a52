// Shapefile archives: ".shz" (one layer) and ".shp.zip" (several layers)
// extracted for modification and rebuilt at close, and the ".voxa.lock"
// file of archives of several layers.
#include "shape_test_helpers.h"

#include "qox_conv.h"
#include "qox_multiproc.h"
#include "qox_vuq.h"

#include <ctime>
#include <utime.h>

using namespace shapetest;

namespace
{

bool Exists(const std::string &osPath)
{
    VUQStatRecord sStat;
    return VUQStatL(osPath.c_str(), &sStat) == 0;
}

void AddPoint(ZEKLayer *poLayer, double dfX, double dfY)
{
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    oFeature.SetGeometryDirectly(new ZEKPoint(dfX, dfY));
    ASSERT_EQ(poLayer->CreateFeature(&oFeature), ZEKERR_NONE);
}

void SetAge(const std::string &osPath, int nSeconds)
{
    struct utimbuf sTimes;
    sTimes.actime = sTimes.modtime = time(nullptr) - nSeconds;
    ASSERT_EQ(utime(osPath.c_str(), &sTimes), 0);
}

TEST(ShapeArchive, SingleLayerArchiveRoundTrip)
{
    TempDir oDir;
    const std::string osZip = oDir / "one.shz";
    ZEKShapeDataSource *poDS = CreateShape(osZip);
    ASSERT_NE(poDS, nullptr);
    ZEKLayer *poLayer = poDS->CreateLayer("one", nullptr, wkbPoint, nullptr);
    ASSERT_NE(poLayer, nullptr);
    AddPoint(poLayer, 1, 2);
    {
        ErrorCatcher oErrors;
        EXPECT_EQ(poDS->CreateLayer("two", nullptr, wkbPoint, nullptr),
                  nullptr);
        EXPECT_TRUE(oErrors.Has(".shz only supports one single layer"));
        EXPECT_EQ(poDS->DeleteLayer(0), ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has(".shz does not support layer deletion"));
    }
    EXPECT_FALSE(poDS->TestCapability("CreateLayer"));
    CloseDS(poDS);

    // The ".shp" entry comes first.
    if (HaveTool("unzip"))
    {
        const std::string osList =
            RunCommand("unzip -Z1 '" + osZip + "'");
        EXPECT_EQ(osList.substr(0, 8), "one.shp\n") << osList;
    }

    // Reopened in update mode: read in place, extracted at the first
    // modification, rebuilt at close.
    poDS = OpenShape(osZip, true);
    ASSERT_NE(poDS, nullptr);
    poLayer = poDS->GetLayer(0);
    ASSERT_NE(poLayer, nullptr);
    EXPECT_TRUE(poDS->GetExtractionDir().empty());
    EXPECT_EQ(poLayer->GetFeatureCount(), 1);
    AddPoint(poLayer, 3, 4);
    // A small archive is extracted in memory.
    EXPECT_STREQ(poDS->GetExtractionDir().substr(0, 21).c_str(),
                 "/vuqmem/_shapedriver/");
    char **papszFiles = poDS->GetFileList();
    EXPECT_EQ(QSLCount(papszFiles), 1);
    QSLDestroy(papszFiles);
    CloseDS(poDS);

    poDS = OpenShape(osZip);
    ASSERT_NE(poDS, nullptr);
    poLayer = poDS->GetLayer(0);
    EXPECT_EQ(poLayer->GetFeatureCount(), 2);
    ZEKFeature *poFeature = poLayer->GetFeature(1);
    ASSERT_NE(poFeature, nullptr);
    EXPECT_EQ(WKT(poFeature->GetGeometryRef()), "POINT (3 4)");
    delete poFeature;
    CloseDS(poDS);
}

TEST(ShapeArchive, MultiLayerArchiveTakesALock)
{
    TempDir oDir;
    const std::string osZip = oDir / "many.shp.zip";
    const std::string osLock = osZip + ".voxa.lock";
    ZEKShapeDataSource *poDS = CreateShape(osZip);
    ASSERT_NE(poDS, nullptr);
    for (const char *pszName : {"a", "b"})
    {
        ZEKLayer *poLayer =
            poDS->CreateLayer(pszName, nullptr, wkbPoint, nullptr);
        ASSERT_NE(poLayer, nullptr);
        AddPoint(poLayer, 0, 0);
    }
    // The archive had no layer when it was extracted: no lock.
    EXPECT_FALSE(Exists(osLock));
    CloseDS(poDS);

    // Another task's fresh lock refuses the modification.
    {
        VUQLFILE *fp = VUQFOpenL(osLock.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        VUQFCloseL(fp);
        SetAge(osLock, 5);
        poDS = OpenShape(osZip, true);
        ASSERT_NE(poDS, nullptr);
        ErrorCatcher oErrors;
        ZEKFeature oFeature(poDS->GetLayer(0)->GetLayerDefn());
        EXPECT_EQ(poDS->GetLayer(0)->CreateFeature(&oFeature),
                  ZEKERR_FAILURE);
        EXPECT_TRUE(oErrors.Has("Cannot edit " + osZip +
                                ". Another task is editing it"));
        CloseDS(poDS);
    }

    // A stalled lock is deleted at open; our own lock is refreshed and
    // removed at close.
    SetAge(osLock, 30);
    QOXSetConfigOption("ZEK_SHAPE_LOCK_DELAY", "0.2");
    poDS = OpenShape(osZip, true);
    ASSERT_NE(poDS, nullptr);
    EXPECT_FALSE(Exists(osLock));
    EXPECT_EQ(poDS->ExecuteSQL("UNCOMPRESS", nullptr, nullptr), nullptr);
    EXPECT_TRUE(Exists(osLock));
    AddPoint(poDS->GetLayerByName("b"), 5, 5);
    QOXSleep(0.7);
    const std::string osContent = RunCommand("cat '" + osLock + "'");
    QOXSetConfigOption("ZEK_SHAPE_LOCK_DELAY", nullptr);
    const size_t nComma = osContent.find(", ");
    ASSERT_NE(nComma, std::string::npos) << osContent;
    const long long nTime = atoll(osContent.substr(0, nComma).c_str());
    EXPECT_LE(std::llabs(nTime - static_cast<long long>(time(nullptr))), 2);
    EXPECT_GE(atoi(osContent.c_str() + nComma + 2), 2);
    // RECOMPRESS keeps what the open layers wrote.
    EXPECT_EQ(poDS->ExecuteSQL("RECOMPRESS", nullptr, nullptr), nullptr);
    EXPECT_FALSE(Exists(osLock));
    EXPECT_TRUE(poDS->GetExtractionDir().empty());
    CloseDS(poDS);

    poDS = OpenShape(osZip);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetLayerCount(), 2);
    EXPECT_EQ(poDS->GetLayerByName("b")->GetFeatureCount(), 2);
    // Read-only: UNCOMPRESS does nothing and succeeds.
    EXPECT_EQ(poDS->ExecuteSQL("UNCOMPRESS", nullptr, nullptr), nullptr);
    EXPECT_TRUE(poDS->GetExtractionDir().empty());
    CloseDS(poDS);

    // A layer of a ".shp.zip" can be deleted.
    poDS = OpenShape(osZip, true);
    ASSERT_NE(poDS, nullptr);
    EXPECT_TRUE(poDS->TestCapability("DeleteLayer"));
    EXPECT_EQ(poDS->DeleteLayer(0), ZEKERR_NONE);
    CloseDS(poDS);
    EXPECT_FALSE(Exists(osLock));
    poDS = OpenShape(osZip);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetLayerCount(), 1);
    CloseDS(poDS);
}

}  // namespace
