// Updates that move a directory to the end of the file while other datasets
// of the same file stay open, and the metadata that a copy routes to the
// ".aux.xml" side file instead of the metadata tag.
#include "gtiff_test_util.h"

#include "voxa_mem.h"

#include "qox_conv.h"

namespace
{

using namespace gtifftest;

DatasetPtr OpenUpdateDS(const std::string &osName)
{
    VOXARegister_GTiff();
    const char *const apszDrivers[] = {"GTiff", nullptr};
    return DatasetPtr(VOXADataset::Open(osName.c_str(),
                                        VOXA_OF_RASTER | VOXA_OF_UPDATE,
                                        apszDrivers, nullptr));
}

DatasetPtr MakeMem(int nX, int nY)
{
    DatasetPtr poDS(MEMDataset::Create("", nX, nY, 1, VDT_Byte, nullptr));
    std::string osData(static_cast<size_t>(nX) * nY, '\0');
    for (size_t i = 0; i < osData.size(); ++i)
        osData[i] = static_cast<char>(i * 11);
    poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, nX, nY, &osData[0], nX,
                                     nY, VDT_Byte, 0, 0, nullptr);
    return poDS;
}

}  // namespace

/* The base directory grows and moves to the end of the file; the overview
 * dataset, open all along, then grows its own directory. Its handle must
 * know the new chain, or its directory is linked from an orphaned copy of
 * the base one and is lost. */
TEST(GTiffRewrite, OverviewDirectoryMovedAfterBaseRewrite)
{
    TempDir oDir;
    const std::string osFile = oDir.Path("chain.tif");
    {
        DatasetPtr poMem = MakeMem(64, 64);
        VOXADriver *poDrv = RegisteredGTiffDriver();
        const char *const apszOpts[] = {"TILED=YES", "BLOCKXSIZE=16",
                                        "BLOCKYSIZE=16", nullptr};
        DatasetPtr poDS(poDrv->CreateCopy(osFile.c_str(), poMem.get(), false,
                                          apszOpts, nullptr, nullptr));
        ASSERT_NE(poDS, nullptr);
        const int anFactors[] = {2, 4};
        ASSERT_EQ(poDS->BuildOverviews("NEAREST", 2, anFactors, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
    }
    const std::string osLong(3000, 'x');
    {
        DatasetPtr poDS = OpenUpdateDS(osFile);
        ASSERT_NE(poDS, nullptr);
        VOXARasterBand *poOvr = poDS->GetRasterBand(1)->GetOverview(0);
        ASSERT_NE(poOvr, nullptr);
        ASSERT_EQ(poDS->SetMetadataItem("BASE_ITEM", osLong.c_str()),
                  QE_None);
        poDS->FlushCache(false);
        ASSERT_EQ(poOvr->SetMetadataItem("OVR_ITEM", osLong.c_str()),
                  QE_None);
        std::string osBlock(16 * 16, '\x42');
        ASSERT_EQ(poOvr->RasterIO(VF_Write, 0, 0, 16, 16, &osBlock[0], 16, 16,
                                  VDT_Byte, 0, 0, nullptr),
                  QE_None);
    }
    DatasetPtr poDS = OpenDS(osFile);
    ASSERT_NE(poDS, nullptr);
    auto Same = [&osLong](const char *pszValue)
    { return pszValue != nullptr && osLong == pszValue; };
    EXPECT_TRUE(Same(poDS->GetMetadataItem("BASE_ITEM")));
    ASSERT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 2);
    VOXARasterBand *poOvr = poDS->GetRasterBand(1)->GetOverview(0);
    EXPECT_TRUE(Same(poOvr->GetMetadataItem("OVR_ITEM")));
    std::string osBlock(16 * 16, '\0');
    ASSERT_EQ(poOvr->RasterIO(VF_Read, 0, 0, 16, 16, &osBlock[0], 16, 16,
                              VDT_Byte, 0, 0, nullptr),
              QE_None);
    EXPECT_EQ(osBlock, std::string(16 * 16, '\x42'));
    EXPECT_EQ(poDS->GetRasterBand(1)->GetOverview(1)->GetXSize(), 16);

    if (HasTool("tiffinfo"))
    {
        std::string osOut;
        EXPECT_TRUE(RunCmd("tiffinfo '" + osFile + "'", &osOut)) << osOut;
        EXPECT_EQ(osOut.find("Error"), std::string::npos) << osOut;
    }
}

/* Under ESRI_XML_PAM the ESRI document lives in the side file only, both
 * when set on a new file and when a copy brings it; without the option a
 * document set on the file goes into the metadata tag. */
TEST(GTiffRewrite, EsriXmlPamRoutesTheDocument)
{
    TempDir oDir;
    struct Case
    {
        const char *pszPam;
        bool bCopy;
        bool bInTiff;
        bool bInAux;
    };
    const Case asCases[] = {
        {"NO", false, true, false},
        {"YES", false, false, true},
        {"YES", true, false, true},
    };
    char *apszDoc[] = {const_cast<char *>("<ESRI_doc_marker/>"), nullptr};
    VOXADriver *poDrv = RegisteredGTiffDriver();
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pszPam) +
                     (sCase.bCopy ? " copy" : " set"));
        const std::string osFile = oDir.Path(
            std::string("esri_") + sCase.pszPam + (sCase.bCopy ? "c" : "s") +
            ".tif");
        QOXConfigOptionSetter oPam("ESRI_XML_PAM", sCase.pszPam, false);
        {
            DatasetPtr poMem = MakeMem(8, 8);
            DatasetPtr poDS;
            if (sCase.bCopy)
            {
                poMem->SetMetadata(apszDoc, "xml:ESRI");
                poDS.reset(poDrv->CreateCopy(osFile.c_str(), poMem.get(),
                                             false, nullptr, nullptr,
                                             nullptr));
                ASSERT_NE(poDS, nullptr);
            }
            else
            {
                poDS.reset(poDrv->Create(osFile.c_str(), 8, 8, 1, VDT_Byte,
                                         nullptr));
                ASSERT_NE(poDS, nullptr);
                ASSERT_EQ(poDS->SetMetadata(apszDoc, "xml:ESRI"), QE_None);
            }
        }
        const bool bInTiff =
            ReadFile(osFile).find("ESRI_doc_marker") != std::string::npos;
        const bool bInAux = ReadFile(osFile + ".aux.xml").find(
                                "ESRI_doc_marker") != std::string::npos;
        EXPECT_EQ(bInTiff, sCase.bInTiff);
        EXPECT_EQ(bInAux, sCase.bInAux);
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        char **papszDoc = poDS->GetMetadata("xml:ESRI");
        ASSERT_NE(papszDoc, nullptr);
        EXPECT_NE(strstr(papszDoc[0], "ESRI_doc_marker"), nullptr);
    }
}

/* Planetary labels held as JSON metadata survive a copy through the side
 * file. */
TEST(GTiffRewrite, JsonLabelDomainsGoToTheSideFile)
{
    TempDir oDir;
    const std::string osFile = oDir.Path("labels.tif");
    const char *const apszJSON[][2] = {
        {"json:ISIS3", "{\"IsisCube\":{\"Core\":{\"Format\":\"Tile\"}}}"},
        {"json:VICAR", "{\"LBLSIZE\":1024,\"FORMAT\":\"BYTE\"}"},
    };
    {
        DatasetPtr poMem = MakeMem(8, 8);
        for (const auto &apsz : apszJSON)
        {
            char *apszMD[] = {const_cast<char *>(apsz[1]), nullptr};
            poMem->SetMetadata(apszMD, apsz[0]);
        }
        VOXADriver *poDrv = RegisteredGTiffDriver();
        DatasetPtr poDS(poDrv->CreateCopy(osFile.c_str(), poMem.get(), false,
                                          nullptr, nullptr, nullptr));
        ASSERT_NE(poDS, nullptr);
    }
    const std::string osAux = ReadFile(osFile + ".aux.xml");
    DatasetPtr poDS = OpenDS(osFile);
    ASSERT_NE(poDS, nullptr);
    for (const auto &apsz : apszJSON)
    {
        SCOPED_TRACE(apsz[0]);
        EXPECT_NE(osAux.find(apsz[0]), std::string::npos) << osAux;
        char **papszMD = poDS->GetMetadata(apsz[0]);
        ASSERT_NE(papszMD, nullptr);
        EXPECT_STREQ(papszMD[0], apsz[1]);
    }
}
