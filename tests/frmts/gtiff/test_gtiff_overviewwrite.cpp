// Overviews built inside GeoTIFF files and in external ".ovr" files (for
// GeoTIFF, raw and read-only datasets), internal masks, and copies of any
// dataset into GeoTIFF.
#include "gtiff_test_util.h"

#include "voxa_colortable.h"
#include "voxa_mem.h"
#include "voxa_rawbinary.h"
#include "zek_spatialref.h"

#include <cstring>

using namespace gtifftest;

namespace
{

VOXADriver *GTiffDrv()
{
    VOXARegister_GTiff();
    return GetVOXADriverManager()->GetDriverByName("GTiff");
}

VOXADataset *OpenUpdate(const std::string &osFile)
{
    VOXARegister_GTiff();
    return VOXADataset::Open(osFile.c_str(), VOXA_OF_RASTER | VOXA_OF_UPDATE,
                             nullptr, nullptr, nullptr);
}

std::string Pattern(int nX, int nY, int nBand)
{
    std::string os(static_cast<size_t>(nX) * nY, '\0');
    for (int y = 0; y < nY; ++y)
        for (int x = 0; x < nX; ++x)
            os[y * nX + x] = static_cast<char>((x * 3 + y * 5 + nBand * 40) % 256);
    return os;
}

void MakeTiff(const std::string &osFile, int nX, int nY, int nBands,
              const std::vector<std::string> &aosOpt)
{
    QOXStringList aosList;
    for (const auto &os : aosOpt)
        aosList.AddString(os.c_str());
    VOXADataset *poDS = GTiffDrv()->Create(osFile.c_str(), nX, nY, nBands,
                                           VDT_Byte, aosList.List());
    ASSERT_NE(poDS, nullptr);
    for (int b = 1; b <= nBands; ++b)
    {
        std::string osBand = Pattern(nX, nY, b);
        ASSERT_EQ(poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, nX, nY,
                                                   &osBand[0], nX, nY,
                                                   VDT_Byte, 0, 0, nullptr),
                  QE_None);
    }
    VOXAClose(VOXADataset::ToHandle(poDS));
}

/* Pages as tifffile sees them: "subfiletype:WxH" for each page. */
std::string TifffilePages(const std::string &osFile)
{
    std::string osOut;
    voxatest::RunPythonScript(
        "import tifffile\n"
        "t = tifffile.TiffFile('" + osFile + "')\n"
        "print(' '.join('%d:%dx%d' % (p.subfiletype, p.imagewidth, p.imagelength) for p in t.pages))\n",
        osOut);
    return osOut;
}

/* Band 1 of overview iOvr read through our reader equals tifffile's page. */
bool OverviewMatchesTifffile(VOXADataset *poDS, int iOvr,
                             const std::string &osFile, int iPage,
                             const TempDir &oDir)
{
    VOXARasterBand *poOvr = poDS->GetRasterBand(1)->GetOverview(iOvr);
    if (poOvr == nullptr)
        return false;
    std::string osOurs(static_cast<size_t>(poOvr->GetXSize()) *
                           poOvr->GetYSize(),
                       '\0');
    poOvr->RasterIO(VF_Read, 0, 0, poOvr->GetXSize(), poOvr->GetYSize(),
                    &osOurs[0], poOvr->GetXSize(), poOvr->GetYSize(), VDT_Byte,
                    0, 0, nullptr);
    const std::string osRaw = oDir.Path("page.bin");
    std::string osOut;
    if (!voxatest::RunPythonScript(
            "import tifffile, numpy as np, subprocess\n"
            "f = '" + osFile + "'\n"
            "try:\n"
            "    p = tifffile.TiffFile(f).pages[" + std::to_string(iPage) + "]; a = p.asarray()\n"
            "except Exception:\n"
            "    subprocess.check_call(['tiffcp', '-c', 'none', f, f + '.raw.tif'])\n"
            "    p = tifffile.TiffFile(f + '.raw.tif').pages[" + std::to_string(iPage) + "]; a = p.asarray()\n"
                "if a.ndim == 3:\n"
                "    a = a[..., 0] if p.planarconfig == 1 else a[0]\n"
                "open('" + osRaw + "', 'wb').write(np.ascontiguousarray(a).tobytes())\n",
            osOut))
        return false;
    return ReadFile(osRaw) == osOurs;
}

class TestRawDataset final : public RawDataset
{
  public:
    TestRawDataset(const std::string &osFile, int nX, int nY)
    {
        nRasterXSize = nX;
        nRasterYSize = nY;
        m_fp = VUQFOpenL(osFile.c_str(), "rb");
        SetBand(1, new RawRasterBand(this, 1, m_fp, 0, 1, nX, VDT_Byte, TRUE,
                                     RawRasterBand::OwnFP::No));
        SetDescription(osFile.c_str());
        oOvManager.Initialize(this, osFile.c_str());
    }
    ~TestRawDataset() override
    {
        FlushCache(true);
        for (int i = 0; i < nBands; ++i)
            delete papoBands[i];
        nBands = 0;
        VUQFree(papoBands);
        papoBands = nullptr;
        if (m_fp)
            VUQFCloseL(m_fp);
    }

  private:
    VUQLFILE *m_fp = nullptr;
};

}  // namespace

TEST(GTiffOverviewWrite, InternalOverviews)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy tifffile");
    TempDir oDir;
    struct Case
    {
        const char *pszName;
        int nBands;
        std::vector<std::string> aosOpt;
        const char *pszResampling;
    } asCases[] = {
        {"pixel_lzw.tif", 3, {"TILED=YES", "COMPRESS=LZW"}, "AVERAGE"},
        {"band_none.tif", 2, {"INTERLEAVE=BAND"}, "NEAREST"},
        {"one_deflate_mt.tif",
         1,
         {"TILED=YES", "COMPRESS=DEFLATE", "NUM_THREADS=4", "BLOCKXSIZE=64",
          "BLOCKYSIZE=64"},
         "AVERAGE"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        const std::string osFile = oDir.Path(sCase.pszName);
        MakeTiff(osFile, 300, 200, sCase.nBands, sCase.aosOpt);
        const int anFactors[] = {2, 4};
        {
            VOXADataset *poDS = OpenUpdate(osFile);
            ASSERT_NE(poDS, nullptr);
            ASSERT_EQ(poDS->BuildOverviews(sCase.pszResampling, 2, anFactors,
                                           0, nullptr, nullptr, nullptr),
                      QE_None);
            /* The same factors again add no directory. */
            ASSERT_EQ(poDS->BuildOverviews(sCase.pszResampling, 2, anFactors,
                                           0, nullptr, nullptr, nullptr),
                      QE_None);
            EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 2);
            VOXAClose(VOXADataset::ToHandle(poDS));
        }
        EXPECT_EQ(TifffilePages(osFile), "0:300x200 1:150x100 1:75x50\n");
        std::string osInfo;
        EXPECT_TRUE(RunCmd("tiffinfo '" + osFile + "' >/dev/null", &osInfo))
            << osInfo;
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        ASSERT_EQ(poRead->GetRasterBand(1)->GetOverviewCount(), 2);
        EXPECT_TRUE(OverviewMatchesTifffile(poRead.get(), 0, osFile, 1, oDir));
        EXPECT_TRUE(OverviewMatchesTifffile(poRead.get(), 1, osFile, 2, oDir));
        /* Nearest decimation keeps source pixels. */
        if (EQUAL(sCase.pszResampling, "NEAREST"))
        {
            unsigned char abyOvr[4] = {};
            poRead->GetRasterBand(1)->GetOverview(0)->RasterIO(
                VF_Read, 10, 10, 2, 2, abyOvr, 2, 2, VDT_Byte, 0, 0, nullptr);
            const std::string osBase = Pattern(300, 200, 1);
            unsigned char abyBase = static_cast<unsigned char>(
                osBase[20 * 300 + 20]);
            EXPECT_EQ(abyOvr[0], abyBase);
        }
    }
}

TEST(GTiffOverviewWrite, RemoveInternalOverviews)
{
    TempDir oDir;
    const std::string osFile = oDir.Path("rm.tif");
    MakeTiff(osFile, 64, 64, 1, {"TILED=YES", "BLOCKXSIZE=16",
                                 "BLOCKYSIZE=16"});
    const int anFactors[] = {2, 4, 8};
    {
        VOXADataset *poDS = OpenUpdate(osFile);
        ASSERT_EQ(poDS->BuildOverviews("NEAREST", 3, anFactors, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
    {
        VOXADataset *poDS = OpenUpdate(osFile);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 3);
        /* An empty factor list removes every level. */
        const int anBand[] = {1};
        ASSERT_EQ(poDS->BuildOverviews("NEAREST", 0, nullptr, 1, anBand,
                                       nullptr, nullptr),
                  QE_None);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 0);
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
    DatasetPtr poRead = OpenDS(osFile);
    EXPECT_EQ(poRead->GetRasterBand(1)->GetOverviewCount(), 0);
    EXPECT_TRUE(ReadAllBands(poRead.get()) == Pattern(64, 64, 1));
}

/* Read-only GeoTIFF and raw datasets get their levels in an ".ovr" file
 * that the reader opens back as overviews. */
TEST(GTiffOverviewWrite, ExternalOverviewFiles)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy tifffile");
    TempDir oDir;
    const int anFactors[] = {2, 4, 8};
    {
        const std::string osFile = oDir.Path("ro.tif");
        MakeTiff(osFile, 200, 120, 3, {"TILED=YES", "BLOCKXSIZE=32",
                                       "BLOCKYSIZE=32"});
        {
            DatasetPtr poDS = OpenDS(osFile);
            ASSERT_EQ(poDS->BuildOverviews("AVERAGE", 3, anFactors, 0,
                                           nullptr, nullptr, nullptr),
                      QE_None);
            EXPECT_EQ(poDS->GetRasterBand(1)->GetOverviewCount(), 3);
        }
        const std::string osOvr = osFile + ".ovr";
        EXPECT_EQ(TifffilePages(osOvr), "1:100x60 1:50x30 1:25x15\n");
        std::string osInfo;
        ASSERT_TRUE(RunCmd("tiffinfo '" + osOvr + "'", &osInfo));
        EXPECT_NE(osInfo.find("Photometric Interpretation: RGB"),
                  std::string::npos);
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_EQ(poRead->GetRasterBand(1)->GetOverviewCount(), 3);
        /* Levels of the .ovr as our reader serves them equal tifffile's
         * pages. */
        DatasetPtr poOvrDS = OpenDS(osOvr);
        ASSERT_NE(poOvrDS, nullptr);
        std::string osLevel0 = ReadAllBands(poOvrDS.get());
        std::string osServed(100 * 60, '\0');
        poRead->GetRasterBand(1)->GetOverview(0)->RasterIO(
            VF_Read, 0, 0, 100, 60, &osServed[0], 100, 60, VDT_Byte, 0, 0,
            nullptr);
        EXPECT_TRUE(osLevel0.substr(0, 100 * 60) == osServed);
        EXPECT_TRUE(OverviewMatchesTifffile(poRead.get(), 1, osOvr, 1, oDir));
    }
    {
        const std::string osFile = oDir.Path("raw.bin");
        const std::string osPixels = Pattern(80, 40, 1);
        {
            VUQLFILE *fp = VUQFOpenL(osFile.c_str(), "wb");
            VUQFWriteL(osPixels.data(), 1, osPixels.size(), fp);
            VUQFCloseL(fp);
        }
        {
            TestRawDataset oDS(osFile, 80, 40);
            ASSERT_EQ(oDS.BuildOverviews("NEAREST", 2, anFactors, 0, nullptr,
                                         nullptr, nullptr),
                      QE_None);
            ASSERT_EQ(oDS.GetRasterBand(1)->GetOverviewCount(), 2);
            unsigned char abyPix[1] = {};
            oDS.GetRasterBand(1)->GetOverview(1)->RasterIO(
                VF_Read, 3, 2, 1, 1, abyPix, 1, 1, VDT_Byte, 0, 0, nullptr);
            EXPECT_EQ(abyPix[0],
                      static_cast<unsigned char>(osPixels[2 * 4 * 80 + 3 * 4]));
        }
        EXPECT_EQ(TifffilePages(osFile + ".ovr"), "1:40x20 1:20x10\n");
        TestRawDataset oAgain(osFile, 80, 40);
        EXPECT_EQ(oAgain.GetRasterBand(1)->GetOverviewCount(), 2);
    }
}

TEST(GTiffOverviewWrite, ExternalOverviewOptions)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("tifffile");
    TempDir oDir;
    const std::string osFile = oDir.Path("opt.tif");
    MakeTiff(osFile, 128, 128, 4, {});
    {
        /* RGB plus alpha: one unassociated-alpha extra sample, compressed
         * with the configuration option. */
        VOXADataset *poDS = OpenUpdate(osFile);
        poDS->GetRasterBand(4)->SetColorInterpretation(VCI_AlphaBand);
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
    QOXSetThreadLocalConfigOption("COMPRESS_OVERVIEW", "DEFLATE");
    {
        DatasetPtr poDS = OpenDS(osFile);
        const int anFactors[] = {2};
        EXPECT_EQ(poDS->BuildOverviews("AVERAGE", 1, anFactors, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
    }
    QOXSetThreadLocalConfigOption("COMPRESS_OVERVIEW", nullptr);
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import tifffile\n"
        "p = tifffile.TiffFile('" + osFile + ".ovr').pages[0]\n"
        "print(p.compression.name, p.photometric.name, [int(v) for v in p.extrasamples], p.planarconfig.name)\n",
        osOut))
        << osOut;
    /* Several bands are band-interleaved unless asked otherwise. */
    EXPECT_EQ(osOut, "ADOBE_DEFLATE RGB [2] SEPARATE\n");
    DatasetPtr poRead = OpenDS(osFile);
    EXPECT_EQ(poRead->GetRasterBand(1)->GetOverviewCount(), 1);
}

/* Internal masks and their overviews are mask pages for tifffile. */
TEST(GTiffOverviewWrite, InternalMaskWithOverviews)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("tifffile");
    TempDir oDir;
    const std::string osFile = oDir.Path("mask.tif");
    MakeTiff(osFile, 96, 64, 1, {"TILED=YES", "BLOCKXSIZE=32",
                                 "BLOCKYSIZE=32", "COMPRESS=DEFLATE"});
    QOXSetThreadLocalConfigOption("VOXA_TIFF_INTERNAL_MASK", "YES");
    {
        VOXADataset *poDS = OpenUpdate(osFile);
        ASSERT_EQ(poDS->CreateMaskBand(VMF_PER_DATASET), QE_None);
        VOXARasterBand *poMask = poDS->GetRasterBand(1)->GetMaskBand();
        std::string osMask(96 * 64, '\0');
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 48; ++x)
                osMask[y * 96 + x] = '\xff';
        ASSERT_EQ(poMask->RasterIO(VF_Write, 0, 0, 96, 64, &osMask[0], 96, 64,
                                   VDT_Byte, 0, 0, nullptr),
                  QE_None);
        const int anFactors[] = {2, 4};
        ASSERT_EQ(poDS->BuildOverviews("NEAREST", 2, anFactors, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
    QOXSetThreadLocalConfigOption("VOXA_TIFF_INTERNAL_MASK", nullptr);
    EXPECT_EQ(TifffilePages(osFile),
              "0:96x64 4:96x64 1:48x32 1:24x16 5:48x32 5:24x16\n");
    DatasetPtr poRead = OpenDS(osFile);
    ASSERT_NE(poRead, nullptr);
    EXPECT_EQ(poRead->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
    unsigned char abyMask[2] = {};
    poRead->GetRasterBand(1)->GetMaskBand()->RasterIO(
        VF_Read, 47, 5, 2, 1, abyMask, 2, 1, VDT_Byte, 0, 0, nullptr);
    EXPECT_EQ(abyMask[0], 255);
    EXPECT_EQ(abyMask[1], 0);
    VOXARasterBand *poOvrMask =
        poRead->GetRasterBand(1)->GetOverview(0)->GetMaskBand();
    ASSERT_NE(poOvrMask, nullptr);
    poOvrMask->RasterIO(VF_Read, 23, 5, 2, 1, abyMask, 2, 1, VDT_Byte, 0, 0,
                        nullptr);
    EXPECT_EQ(abyMask[0], 255);
    EXPECT_EQ(abyMask[1], 0);
}

/************************************************************************/
/*                              CreateCopy                              */
/************************************************************************/

namespace
{

MEMDataset *MakeMem(int nX, int nY, int nBands)
{
    MEMDataset *poMem = MEMDataset::Create("", nX, nY, nBands, VDT_Byte,
                                           nullptr);
    for (int b = 1; b <= nBands; ++b)
    {
        std::string osBand = Pattern(nX, nY, b);
        poMem->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, nX, nY, &osBand[0],
                                          nX, nY, VDT_Byte, 0, 0, nullptr);
    }
    return poMem;
}

VOXADataset *Copy(const std::string &osFile, VOXADataset *poSrc,
                  const std::vector<std::string> &aosOpt = {})
{
    QOXStringList aosList;
    for (const auto &os : aosOpt)
        aosList.AddString(os.c_str());
    return GTiffDrv()->CreateCopy(osFile.c_str(), poSrc, FALSE, aosList.List(),
                                  nullptr, nullptr);
}

}  // namespace

TEST(GTiffCreateCopy, PixelsGeoreferencingAndMetadata)
{
    TempDir oDir;
    std::unique_ptr<MEMDataset> poMem(MakeMem(50, 40, 3));
    double adfGT[6] = {440720, 60, 0, 3751320, 0, -60};
    poMem->SetGeoTransform(adfGT);
    ZEKSpatialReference oSRS;
    oSRS.importFromEPSG(26711);
    poMem->SetSpatialRef(&oSRS);
    poMem->SetMetadataItem("AREA_OR_POINT", "Point");
    poMem->SetMetadataItem("NOTE", "x & y");
    poMem->GetRasterBand(1)->SetColorInterpretation(VCI_RedBand);
    poMem->GetRasterBand(2)->SetColorInterpretation(VCI_GreenBand);
    poMem->GetRasterBand(3)->SetColorInterpretation(VCI_BlueBand);
    poMem->GetRasterBand(2)->SetNoDataValue(7);
    poMem->GetRasterBand(3)->SetOffset(1.5);
    poMem->GetRasterBand(3)->SetScale(2);
    poMem->GetRasterBand(3)->SetDescription("blue");

    const std::string osFile = oDir.Path("copy.tif");
    VOXADataset *poCopy = Copy(osFile, poMem.get(),
                               {"TILED=YES", "COMPRESS=LZW", "BLOCKXSIZE=16",
                                "BLOCKYSIZE=16"});
    ASSERT_NE(poCopy, nullptr);
    VOXAClose(VOXADataset::ToHandle(poCopy));
    std::string osInfo;
    ASSERT_TRUE(RunCmd("tiffinfo '" + osFile + "'", &osInfo));
    EXPECT_NE(osInfo.find("Photometric Interpretation: RGB"),
              std::string::npos);

    DatasetPtr poRead = OpenDS(osFile);
    ASSERT_NE(poRead, nullptr);
    EXPECT_TRUE(ReadAllBands(poRead.get()) ==
                Pattern(50, 40, 1) + Pattern(50, 40, 2) + Pattern(50, 40, 3));
    double adfBack[6];
    ASSERT_EQ(poRead->GetGeoTransform(adfBack), QE_None);
    EXPECT_EQ(memcmp(adfBack, adfGT, sizeof(adfGT)), 0);
    EXPECT_STREQ(poRead->GetMetadataItem("AREA_OR_POINT"), "Point");
    EXPECT_STREQ(poRead->GetMetadataItem("NOTE"), "x & y");
    ASSERT_NE(poRead->GetSpatialRef(), nullptr);
    EXPECT_STREQ(poRead->GetSpatialRef()->GetAuthorityCode(nullptr), "26711");
    EXPECT_EQ(poRead->GetRasterBand(3)->GetColorInterpretation(), VCI_BlueBand);
    int bSet = FALSE;
    EXPECT_EQ(poRead->GetRasterBand(2)->GetNoDataValue(&bSet), 7);
    EXPECT_TRUE(bSet);
    EXPECT_EQ(poRead->GetRasterBand(3)->GetOffset(), 1.5);
    EXPECT_EQ(poRead->GetRasterBand(3)->GetScale(), 2);
    EXPECT_STREQ(poRead->GetRasterBand(3)->GetDescription(), "blue");

    if (voxatest::PythonHasModules("tifffile"))
    {
        /* The tie point is moved to the centre of the pixel. */
        std::string osOut;
        ASSERT_TRUE(voxatest::RunPythonScript(
            "import tifffile\n"
            "p = tifffile.TiffFile('" + osFile + "').pages[0]\n"
            "print(list(p.tags[33922].value))\n",
            osOut));
        EXPECT_EQ(osOut, "[0.0, 0.0, 0.0, 440750.0, 3751290.0, 0.0]\n");
    }
}

TEST(GTiffCreateCopy, ColorTablesAndErrors)
{
    TempDir oDir;
    {
        /* 10 entries become a 256-entry map, black beyond. */
        std::unique_ptr<MEMDataset> poMem(MakeMem(8, 8, 1));
        VOXAColorTable oCT;
        for (int i = 0; i < 10; ++i)
        {
            const VOXAColorEntry s = {static_cast<short>(i * 10), 5, 6, 255};
            oCT.SetColorEntry(i, &s);
        }
        poMem->GetRasterBand(1)->SetColorTable(&oCT);
        VOXADataset *poCopy = Copy(oDir.Path("pal.tif"), poMem.get());
        ASSERT_NE(poCopy, nullptr);
        VOXAClose(VOXADataset::ToHandle(poCopy));
        DatasetPtr poRead = OpenDS(oDir.Path("pal.tif"));
        VOXAColorTable *poCT = poRead->GetRasterBand(1)->GetColorTable();
        ASSERT_NE(poCT, nullptr);
        EXPECT_EQ(poCT->GetColorEntryCount(), 256);
        EXPECT_EQ(poCT->GetColorEntry(9)->component1, 90);
        EXPECT_EQ(poCT->GetColorEntry(10)->component2, 0);

        /* JPEG with a palette is refused. */
        QOXPushErrorHandler(QOXQuietErrorHandler);
        poCopy = Copy(oDir.Path("paljpeg.tif"), poMem.get(), {"COMPRESS=JPEG"});
        QOXPopErrorHandler();
        EXPECT_EQ(poCopy, nullptr);
        EXPECT_NE(std::string(QOXGetLastErrorMsg())
                      .find("JPEG compression not supported with paletted "
                            "image"),
                  std::string::npos);
    }
    {
        /* A colour table on a 3-band source: message, copy goes on. */
        std::unique_ptr<MEMDataset> poMem(MakeMem(8, 8, 3));
        VOXAColorTable oCT;
        const VOXAColorEntry s = {1, 2, 3, 255};
        oCT.SetColorEntry(0, &s);
        poMem->GetRasterBand(1)->SetColorTable(&oCT);
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        VOXADataset *poCopy = Copy(oDir.Path("ct3.tif"), poMem.get());
        QOXUninstallErrorHandlerAccumulator();
        ASSERT_NE(poCopy, nullptr);
        VOXAClose(VOXADataset::ToHandle(poCopy));
        bool bFound = false;
        for (const auto &o : aoErrors)
            bFound |= o.msg.find("Unable to export color table") !=
                      std::string::npos;
        EXPECT_TRUE(bFound);
    }
    {
        /* Mixed data types fail in strict mode only. */
        MEMDataset *poMem =
            MEMDataset::Create("", 4, 4, 0, VDT_Byte, nullptr);
        poMem->AddBand(VDT_Byte);
        poMem->AddBand(VDT_Int16);
        QOXPushErrorHandler(QOXQuietErrorHandler);
        VOXADataset *poStrict = GTiffDrv()->CreateCopy(
            oDir.Path("mixed.tif").c_str(), poMem, TRUE, nullptr, nullptr,
            nullptr);
        VOXADataset *poLoose = GTiffDrv()->CreateCopy(
            oDir.Path("mixed2.tif").c_str(), poMem, FALSE, nullptr, nullptr,
            nullptr);
        QOXPopErrorHandler();
        EXPECT_EQ(poStrict, nullptr);
        EXPECT_NE(poLoose, nullptr);
        if (poLoose)
            VOXAClose(VOXADataset::ToHandle(poLoose));
        delete poMem;
    }
}

/* A per-dataset mask of the source becomes an internal mask. */
TEST(GTiffCreateCopy, MaskIsCopied)
{
    TempDir oDir;
    std::unique_ptr<MEMDataset> poMem(MakeMem(40, 30, 2));
    ASSERT_EQ(poMem->CreateMaskBand(VMF_PER_DATASET), QE_None);
    std::string osMask(40 * 30, '\0');
    for (int i = 0; i < 40 * 30; i += 3)
        osMask[i] = '\xff';
    poMem->GetRasterBand(1)->GetMaskBand()->RasterIO(
        VF_Write, 0, 0, 40, 30, &osMask[0], 40, 30, VDT_Byte, 0, 0, nullptr);
    QOXSetThreadLocalConfigOption("VOXA_TIFF_INTERNAL_MASK", "YES");
    VOXADataset *poCopy = Copy(oDir.Path("m.tif"), poMem.get(),
                               {"COMPRESS=DEFLATE"});
    QOXSetThreadLocalConfigOption("VOXA_TIFF_INTERNAL_MASK", nullptr);
    ASSERT_NE(poCopy, nullptr);
    VOXAClose(VOXADataset::ToHandle(poCopy));
    DatasetPtr poRead = OpenDS(oDir.Path("m.tif"));
    ASSERT_EQ(poRead->GetRasterBand(1)->GetMaskFlags(), VMF_PER_DATASET);
    std::string osBack(40 * 30, '\0');
    poRead->GetRasterBand(2)->GetMaskBand()->RasterIO(
        VF_Read, 0, 0, 40, 30, &osBack[0], 40, 30, VDT_Byte, 0, 0, nullptr);
    EXPECT_TRUE(osBack == osMask);
    if (voxatest::PythonHasModules("tifffile"))
    {
        EXPECT_EQ(TifffilePages(oDir.Path("m.tif")), "0:40x30 4:40x30\n");
    }
}

/* A copy with source overviews puts every directory before the data, the
 * smallest level first, each block framed by its size and its last four
 * bytes, mask blocks right after their imagery blocks. */
TEST(GTiffCreateCopy, CloudOptimisedLayout)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy tifffile");
    TempDir oDir;
    const std::string osSrc = oDir.Path("src.tif");
    MakeTiff(osSrc, 300, 200, 3, {"TILED=YES"});
    QOXSetThreadLocalConfigOption("VOXA_TIFF_INTERNAL_MASK", "YES");
    {
        VOXADataset *poDS = OpenUpdate(osSrc);
        ASSERT_EQ(poDS->CreateMaskBand(VMF_PER_DATASET), QE_None);
        std::string osMask(300 * 200, '\xff');
        for (int i = 0; i < 300 * 200; i += 7)
            osMask[i] = 0;
        poDS->GetRasterBand(1)->GetMaskBand()->RasterIO(
            VF_Write, 0, 0, 300, 200, &osMask[0], 300, 200, VDT_Byte, 0, 0,
            nullptr);
        const int anFactors[] = {2, 4};
        ASSERT_EQ(poDS->BuildOverviews("AVERAGE", 2, anFactors, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
    const std::string osCOG = oDir.Path("cog.tif");
    {
        DatasetPtr poSrc = OpenDS(osSrc);
        ASSERT_NE(poSrc, nullptr);
        const char *const apszOptions[] = {
            "COPY_SRC_OVERVIEWS=YES", "TILED=YES", "BLOCKXSIZE=64",
            "BLOCKYSIZE=64", "COMPRESS=DEFLATE", nullptr};
        VOXADataset *poCopy = GTiffDrv()->CreateCopy(
            osCOG.c_str(), poSrc.get(), FALSE, apszOptions, nullptr, nullptr);
        ASSERT_NE(poCopy, nullptr);
        VOXAClose(VOXADataset::ToHandle(poCopy));
    }
    /* Worker threads give the very same file. */
    const std::string osCOGMT = oDir.Path("cog_mt.tif");
    {
        DatasetPtr poSrc = OpenDS(osSrc);
        const char *const apszOptions[] = {
            "COPY_SRC_OVERVIEWS=YES", "TILED=YES", "BLOCKXSIZE=64",
            "BLOCKYSIZE=64",          "COMPRESS=DEFLATE", "NUM_THREADS=4",
            nullptr};
        VOXADataset *poCopy = GTiffDrv()->CreateCopy(
            osCOGMT.c_str(), poSrc.get(), FALSE, apszOptions, nullptr, nullptr);
        ASSERT_NE(poCopy, nullptr);
        VOXAClose(VOXADataset::ToHandle(poCopy));
    }
    QOXSetThreadLocalConfigOption("VOXA_TIFF_INTERNAL_MASK", nullptr);
    EXPECT_TRUE(ReadFile(osCOG) == ReadFile(osCOGMT));

    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(
        "import tifffile, struct\n"
        "f = '" + osCOG + "'\n"
        "data = open(f, 'rb').read()\n"
        "t = tifffile.TiffFile(f)\n"
        "pages = list(t.pages)\n"
        "print(data[8:8 + 43].decode())\n"
        "print(' '.join('%d:%dx%d' % (p.subfiletype, p.imagewidth, p.imagelength) for p in pages))\n"
        "first_data = min(min(p.dataoffsets) for p in pages)\n"
        "print('ifds_first', all(p.offset < first_data for p in pages))\n"
        "def span(p):\n"
        "    return min(p.dataoffsets), max(o + c for o, c in zip(p.dataoffsets, p.databytecounts))\n"
        "full, fmask, o1, o2, m1, m2 = pages\n"
        "print('order', span(o2)[1] < span(o1)[0] and span(o1)[1] < span(full)[0])\n"
        "framed = True\n"
        "for p in pages:\n"
        "    for o, c in zip(p.dataoffsets, p.databytecounts):\n"
        "        lead = struct.unpack('<I', data[o - 4:o])[0]\n"
        "        framed &= lead == c and data[o + c:o + c + 4] == data[o + c - 4:o + c]\n"
        "print('framed', framed)\n"
        "inter = all(mo == io + ic + 8 for (io, ic), mo in\n"
        "            zip(zip(full.dataoffsets, full.databytecounts), fmask.dataoffsets))\n"
        "inter &= all(mo == io + ic + 8 for (io, ic), mo in\n"
        "            zip(zip(o1.dataoffsets, o1.databytecounts), m1.dataoffsets))\n"
        "print('mask_after_imagery', inter)\n"
        "rows = all(list(p.dataoffsets) == sorted(p.dataoffsets) for p in pages)\n"
        "print('row_major', rows)\n",
        osOut))
        << osOut;
    EXPECT_EQ(osOut, "VOXA_STRUCTURAL_METADATA_SIZE=000174 bytes\n\n"
                     "0:300x200 4:300x200 1:150x100 1:75x50 5:150x100 "
                     "5:75x50\n"
                     "ifds_first True\n"
                     "order True\n"
                     "framed True\n"
                     "mask_after_imagery True\n"
                     "row_major True\n");

    DatasetPtr poSrc = OpenDS(osSrc);
    DatasetPtr poRead = OpenDS(osCOG);
    ASSERT_NE(poRead, nullptr);
    EXPECT_STREQ(poRead->GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE"), "COG");
    EXPECT_TRUE(ReadAllBands(poRead.get()) == ReadAllBands(poSrc.get()));
    for (int i = 0; i < 2; ++i)
    {
        VOXARasterBand *poA = poSrc->GetRasterBand(2)->GetOverview(i);
        VOXARasterBand *poB = poRead->GetRasterBand(2)->GetOverview(i);
        ASSERT_NE(poB, nullptr);
        std::string osA(poA->GetXSize() * poA->GetYSize(), '\0');
        std::string osB = osA;
        poA->RasterIO(VF_Read, 0, 0, poA->GetXSize(), poA->GetYSize(), &osA[0],
                      poA->GetXSize(), poA->GetYSize(), VDT_Byte, 0, 0,
                      nullptr);
        poB->RasterIO(VF_Read, 0, 0, poB->GetXSize(), poB->GetYSize(), &osB[0],
                      poB->GetXSize(), poB->GetYSize(), VDT_Byte, 0, 0,
                      nullptr);
        EXPECT_TRUE(osA == osB) << i;
    }
    std::string osMaskA(300 * 200, '\0');
    std::string osMaskB = osMaskA;
    poSrc->GetRasterBand(1)->GetMaskBand()->RasterIO(
        VF_Read, 0, 0, 300, 200, &osMaskA[0], 300, 200, VDT_Byte, 0, 0,
        nullptr);
    poRead->GetRasterBand(1)->GetMaskBand()->RasterIO(
        VF_Read, 0, 0, 300, 200, &osMaskB[0], 300, 200, VDT_Byte, 0, 0,
        nullptr);
    EXPECT_TRUE(osMaskA == osMaskB);
    poRead.reset();

    /* A block rewritten larger cannot stay in place: one warning, the
     * block at the end of the file, and the promise withdrawn at close. */
    {
        VOXADataset *poDS = OpenUpdate(osCOG);
        ASSERT_NE(poDS, nullptr);
        std::string osNoise(64 * 64, '\0');
        for (size_t i = 0; i < osNoise.size(); ++i)
            osNoise[i] = static_cast<char>((i * 2654435761U) >> 13);
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        for (int b = 1; b <= 3; ++b)
        {
            poDS->GetRasterBand(b)->RasterIO(VF_Write, 0, 0, 64, 64,
                                             &osNoise[0], 64, 64, VDT_Byte, 0,
                                             0, nullptr);
            poDS->GetRasterBand(b)->RasterIO(VF_Write, 64, 64, 64, 64,
                                             &osNoise[0], 64, 64, VDT_Byte, 0,
                                             0, nullptr);
        }
        VOXAClose(VOXADataset::ToHandle(poDS));
        QOXUninstallErrorHandlerAccumulator();
        int nWarnings = 0;
        for (const auto &o : aoErrors)
            nWarnings += o.msg.find("A strile cannot be rewritten in place, "
                                    "which invalidates the BLOCK_ORDER "
                                    "optimization.") != std::string::npos;
        EXPECT_EQ(nWarnings, 1);
        const std::string osHead = ReadFile(osCOG).substr(0, 300);
        EXPECT_NE(osHead.find("KNOWN_INCOMPATIBLE_EDITION=YES\n"),
                  std::string::npos);
        std::vector<QOXErrorHandlerAccumulatorStruct> aoOpen;
        QOXInstallErrorHandlerAccumulator(aoOpen);
        DatasetPtr poAgain = OpenDS(osCOG);
        QOXUninstallErrorHandlerAccumulator();
        ASSERT_NE(poAgain, nullptr);
        std::string osBack(64 * 64, '\0');
        poAgain->GetRasterBand(2)->RasterIO(VF_Read, 64, 64, 64, 64,
                                            &osBack[0], 64, 64, VDT_Byte, 0, 0,
                                            nullptr);
        EXPECT_TRUE(osBack == osNoise);
        EXPECT_EQ(poAgain->GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE"),
                  nullptr);
    }
}

/* Single-strip files taller than 2000 lines are read line by line; their
 * copies are written line by line too. */
TEST(GTiffCreateCopy, SingleStripByScanlines)
{
    TempDir oDir;
    const struct
    {
        const char *pszName;
        int nBands;
        std::vector<std::string> aosOpt;
    } asCases[] = {
        {"pixel", 3, {"BLOCKYSIZE=2100"}},
        {"band", 2, {"BLOCKYSIZE=2100", "INTERLEAVE=BAND"}},
        {"bitmap", 1, {"BLOCKYSIZE=2100", "NBITS=1"}},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        std::unique_ptr<MEMDataset> poMem(MakeMem(12, 2100, sCase.nBands));
        if (sCase.nBands == 1)
        {
            /* A bitmap keeps only zero and non-zero. */
            std::string osBand = Pattern(12, 2100, 1);
            for (auto &c : osBand)
                c = c % 3 == 0 ? 0 : 1;
            poMem->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 12, 2100,
                                              &osBand[0], 12, 2100, VDT_Byte,
                                              0, 0, nullptr);
        }
        const std::string osFile =
            oDir.Path(std::string(sCase.pszName) + ".tif");
        VOXADataset *poCopy = Copy(osFile, poMem.get(), sCase.aosOpt);
        ASSERT_NE(poCopy, nullptr);
        VOXAClose(VOXADataset::ToHandle(poCopy));
        std::string osInfo;
        EXPECT_TRUE(RunCmd("tiffinfo '" + osFile + "'", &osInfo)) << osInfo;
        EXPECT_NE(osInfo.find("Rows/Strip: 2100"), std::string::npos);
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        EXPECT_TRUE(ReadAllBands(poRead.get()) == ReadAllBands(poMem.get()));
    }
}

/* A streamed copy sends the header and directory first, then every block
 * at the place the directory announced. */
TEST(GTiffCreateCopy, StreamedOutput)
{
    TempDir oDir;
    const struct
    {
        const char *pszName;
        int nBands;
        std::vector<std::string> aosOpt;
    } asCases[] = {
        {"one", 1, {"STREAMABLE_OUTPUT=YES", "BLOCKYSIZE=5"}},
        {"pixel", 3, {"STREAMABLE_OUTPUT=YES", "BLOCKYSIZE=7"}},
        {"band", 2, {"STREAMABLE_OUTPUT=YES", "INTERLEAVE=BAND"}},
        {"tiled", 1, {"STREAMABLE_OUTPUT=YES", "TILED=YES", "BLOCKXSIZE=16",
                      "BLOCKYSIZE=16"}},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszName);
        std::unique_ptr<MEMDataset> poMem(MakeMem(40, 33, sCase.nBands));
        double adfGT[6] = {1, 2, 0, 3, 0, -4};
        poMem->SetGeoTransform(adfGT);
        const std::string osFile =
            oDir.Path(std::string(sCase.pszName) + ".tif");
        VOXADataset *poCopy = Copy(osFile, poMem.get(), sCase.aosOpt);
        ASSERT_NE(poCopy, nullptr);
        VOXAClose(VOXADataset::ToHandle(poCopy));
        std::string osInfo;
        EXPECT_TRUE(RunCmd("tiffinfo -D '" + osFile + "' >/dev/null", &osInfo))
            << osInfo;
        DatasetPtr poRead = OpenDS(osFile);
        ASSERT_NE(poRead, nullptr);
        EXPECT_TRUE(ReadAllBands(poRead.get()) == ReadAllBands(poMem.get()));
        double adfBack[6];
        ASSERT_EQ(poRead->GetGeoTransform(adfBack), QE_None);
        EXPECT_EQ(adfBack[5], -4);
    }
}

/* "@OVERVIEW_DATASET" names the dataset whose band 1 and its overviews
 * stand for the levels to copy; an empty value copies none. */
TEST(GTiffCreateCopy, OverviewDatasetOption)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("tifffile");
    TempDir oDir;
    const std::string osSrc = oDir.Path("src.tif");
    MakeTiff(osSrc, 128, 96, 1, {});
    const std::string osOvr = oDir.Path("ovr.tif");
    MakeTiff(osOvr, 64, 48, 1, {"TILED=YES", "BLOCKXSIZE=16",
                                "BLOCKYSIZE=16"});
    {
        VOXADataset *poDS = OpenUpdate(osOvr);
        const int anFactors[] = {2};
        ASSERT_EQ(poDS->BuildOverviews("NEAREST", 1, anFactors, 0, nullptr,
                                       nullptr, nullptr),
                  QE_None);
        VOXAClose(VOXADataset::ToHandle(poDS));
    }
    DatasetPtr poSrc = OpenDS(osSrc);
    const struct
    {
        const char *pszValue;
        const char *pszPages;
    } asCases[] = {{"", "0:128x96\n"},
                   {nullptr, "0:128x96 1:64x48 1:32x24\n"}};
    for (const auto &sCase : asCases)
    {
        const std::string osValue =
            std::string("@OVERVIEW_DATASET=") +
            (sCase.pszValue ? sCase.pszValue : osOvr.c_str());
        const char *const apszOptions[] = {
            "COPY_SRC_OVERVIEWS=YES", "TILED=YES", osValue.c_str(), nullptr};
        const std::string osOut = oDir.Path("out.tif");
        VOXADataset *poCopy = GTiffDrv()->CreateCopy(
            osOut.c_str(), poSrc.get(), FALSE, apszOptions, nullptr, nullptr);
        ASSERT_NE(poCopy, nullptr);
        VOXAClose(VOXADataset::ToHandle(poCopy));
        EXPECT_EQ(TifffilePages(osOut), sCase.pszPages);
        if (sCase.pszValue == nullptr)
        {
            DatasetPtr poRead = OpenDS(osOut);
            DatasetPtr poOvrDS = OpenDS(osOvr);
            std::string osA(64 * 48, '\0');
            poRead->GetRasterBand(1)->GetOverview(0)->RasterIO(
                VF_Read, 0, 0, 64, 48, &osA[0], 64, 48, VDT_Byte, 0, 0,
                nullptr);
            EXPECT_TRUE(osA == ReadAllBands(poOvrDS.get()));
        }
    }
}
