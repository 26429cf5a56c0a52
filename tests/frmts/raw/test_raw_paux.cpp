// The "PAux" driver: PCI ".aux" side files naming a raw pixel file, read
// from fixtures written after the published layout (pixels by numpy), and
// the files the driver creates and rewrites.
#include "raw_test_util.h"

#include "voxa_colortable.h"
#include "zek_spatialref.h"

#include <cstring>

using namespace rawtest;

namespace
{

/* Line i of a text file (0-based), or "" past its end. */
std::string Line(const std::string &osText, int iLine)
{
    size_t nStart = 0;
    for (int i = 0; i < iLine; i++)
    {
        nStart = osText.find('\n', nStart);
        if (nStart == std::string::npos)
            return std::string();
        nStart++;
    }
    const size_t nEnd = osText.find('\n', nStart);
    return osText.substr(nStart, nEnd == std::string::npos ? std::string::npos
                                                           : nEnd - nStart);
}

}  // namespace

/* numpy lays out three bands of different types and byte orders in one
 * file; the side file describes them as PCI writes it, with a channel of
 * line step 0 between them that must be skipped. */
TEST(RawPAux, ReadsChannelsOfEveryTypeAndByteOrder)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir;
    const std::string osScript = R"PY(
import numpy as np
W, H = 5, 3
a = np.arange(W * H, dtype='<u2').reshape(H, W) * 300 + 7
b = (np.arange(W * H).reshape(H, W) - 7).astype('>i2')
c = (np.arange(W * H).reshape(H, W) * 0.25 - 1).astype('>f4')
d = np.arange(W * H, dtype='u1').reshape(H, W) + 100
with open(DIR + '/img.raw', 'wb') as f:
    f.write(b'\x00' * 10)
    a.tofile(f); b.tofile(f); c.tofile(f); d.tofile(f)
for x in (a, b, c, d):
    print(' '.join(str(v) for v in x.astype('f8').ravel()))
)PY";
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript("DIR = '" + oDir.Dir() + "'\n" + osScript,
                                osOut))
        << osOut;
    /* Offsets: 10, 10+30, 10+60, 10+120. */
    WriteFile(oDir.Path("img.aux"),
              "AuxilaryTarget: img.raw\n"
              "RawDefinition: 5 3 5\n"
              "ChanDefinition-1: 16U 10 2 10\n"
              "ChanDefinition-2: 16S 40 2 0 Unswapped\n"
              "ChanDefinition-3: 16s 40 2 10 Unswapped\n"
              "ChanDefinition-4: 32R 70 4 20 Big\n"
              "ChanDefinition-5: XYZ 130 1 5 Swapped\n"
              "ChanDesc-1: first channel\n"
              "METADATA_IMG_5_NO_DATA_VALUE: 104.5\n");

    for (const char *pszOpenName : {"img.raw", "img.aux"})
    {
        SCOPED_TRACE(pszOpenName);
        DatasetPtr poDS = OpenWith("PAux", oDir.Path(pszOpenName));
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_STREQ(poDS->GetDescription(), oDir.Path("img.raw").c_str());
        ASSERT_EQ(poDS->GetRasterCount(), 4);
        const VOXADataType aeTypes[4] = {VDT_UInt16, VDT_Int16, VDT_Float32,
                                         VDT_Byte};
        QOXStringList aosExpected(QSLTokenizeString2(osOut.c_str(), "\n", 0),
                                  true);
        ASSERT_EQ(aosExpected.size(), 4);
        for (int i = 0; i < 4; i++)
        {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(poDS->GetRasterBand(i + 1)->GetRasterDataType(),
                      aeTypes[i]);
            QOXStringList aosValues(QSLTokenizeString(aosExpected[i]), true);
            const std::vector<double> adf = ReadBand(poDS.get(), i + 1);
            ASSERT_EQ(aosValues.size(), 15);
            for (int j = 0; j < 15; j++)
                EXPECT_EQ(adf[j], QOXAtof(aosValues[j])) << j;
        }
        /* The description keeps the blank after the colon. */
        EXPECT_STREQ(poDS->GetRasterBand(1)->GetDescription(),
                     " first channel");
        int bHasNoData = TRUE;
        EXPECT_EQ(poDS->GetRasterBand(1)->GetNoDataValue(&bHasNoData), -1e8);
        EXPECT_FALSE(bHasNoData);
        /* Band 4 is channel 5: its lines keep their channel number. */
        EXPECT_EQ(poDS->GetRasterBand(4)->GetNoDataValue(&bHasNoData), -1e8);
        EXPECT_FALSE(bHasNoData);
        double adfGT[6];
        EXPECT_EQ(poDS->GetGeoTransform(adfGT), QE_Failure);
        EXPECT_EQ(std::vector<double>(adfGT, adfGT + 6),
                  (std::vector<double>{0, 1, 0, 0, 0, 1}));
        char **papszFiles = poDS->GetFileList();
        EXPECT_GE(QSLFindString(papszFiles, oDir.Path("img.aux").c_str()), 0);
        QSLDestroy(papszFiles);
    }
}

TEST(RawPAux, PaletteNodataGeoreferencingAndGCPs)
{
    MemDir oDir("paux_georef");
    WriteFile(oDir.Path("g.img"), std::string("\x00\x01\x02\x03\x04\x05", 6));
    WriteFile(oDir.Path("g.aux"),
              "AuxilaryTarget: g.img\n"
              "RawDefinition: 3 2 1\n"
              "ChanDefinition-1: 8U 0 1 3\n"
              "METADATA_IMG_1_Class_0_Color:  (RGB:255 0 0)\n"
              "METADATA_IMG_1_Class_1_Color: (rgb:0 128 255)\n"
              "METADATA_IMG_1_Class_3_Color: (RGB:1 2 3)\n"
              "METADATA_IMG_1_Class_4_Color: RGB:9 9 9\n"
              "METADATA_IMG_1_NO_DATA_VALUE: -9999.5\n"
              "UpLeftX: 500000\n"
              "UpLeftY: 4000000\n"
              "LoRightX: 500090\n"
              "LoRightY: 3999940\n"
              "MapUnits: UTM    11   D000\n"
              "GCP_1_MapUnits: LONG/LAT    D000\n"
              "GCP_1_1: 0.5 0.5 -117 36 12 first \"top left\"\n"
              "GCP_1_2: 2.5 1.5 -116.9 35.9\n"
              "GCP_1_3: 1 1 1\n"
              "GCP_1_4: 1.5 0.5 -116.95 36 7\n"
              "GCP_1_6: 9 9 9 9\n");
    DatasetPtr poDS = OpenWith("PAux", oDir.Path("g.img"));
    ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();

    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    EXPECT_EQ(poBand->GetColorInterpretation(), VCI_PaletteIndex);
    VOXAColorTable *poCT = poBand->GetColorTable();
    ASSERT_NE(poCT, nullptr);
    ASSERT_GE(poCT->GetColorEntryCount(), 4);
    struct Entry
    {
        int i, r, g, b, a;
    };
    for (const Entry &s : {Entry{0, 255, 0, 0, 255}, Entry{1, 0, 128, 255, 255},
                           Entry{2, 0, 0, 0, 0}, Entry{3, 1, 2, 3, 255}})
    {
        const VOXAColorEntry *psEntry = poCT->GetColorEntry(s.i);
        EXPECT_EQ(psEntry->component1, s.r) << s.i;
        EXPECT_EQ(psEntry->component2, s.g) << s.i;
        EXPECT_EQ(psEntry->component3, s.b) << s.i;
        EXPECT_EQ(psEntry->component4, s.a) << s.i;
    }
    /* Entry 4 lacks "(RGB:" and is not set. */
    if (poCT->GetColorEntryCount() > 4)
    {
        EXPECT_EQ(poCT->GetColorEntry(4)->component4, 0);
    }

    int bHasNoData = FALSE;
    EXPECT_EQ(poBand->GetNoDataValue(&bHasNoData), -9999.5);
    EXPECT_TRUE(bHasNoData);

    bool bOK = false;
    EXPECT_EQ(GeoTransform(poDS.get(), &bOK),
              (std::vector<double>{500000, 30, 0, 4000000, 0, -30}));
    EXPECT_TRUE(bOK);
    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    ASSERT_NE(poSRS, nullptr);
    int bNorth = FALSE;
    EXPECT_EQ(poSRS->GetUTMZone(&bNorth), 11);
    EXPECT_TRUE(bNorth);

    /* GCP_1_3 has three tokens and is skipped; the missing GCP_1_5 ends
     * the list. */
    ASSERT_EQ(poDS->GetGCPCount(), 3);
    const VOXA_GCP *pasGCPs = poDS->GetGCPs();
    EXPECT_STREQ(pasGCPs[0].pszId, "first");
    EXPECT_STREQ(pasGCPs[0].pszInfo, "top left");
    EXPECT_EQ(pasGCPs[0].dfGCPZ, 12);
    EXPECT_EQ(pasGCPs[0].dfGCPX, -117);
    EXPECT_EQ(pasGCPs[0].dfGCPY, 36);
    EXPECT_STREQ(pasGCPs[1].pszId, "GCP_2");
    EXPECT_EQ(pasGCPs[1].dfGCPPixel, 2.5);
    EXPECT_EQ(pasGCPs[1].dfGCPLine, 1.5);
    EXPECT_EQ(pasGCPs[1].dfGCPZ, 0);
    EXPECT_STREQ(pasGCPs[2].pszId, "GCP_4");
    EXPECT_EQ(pasGCPs[2].dfGCPZ, 7);
    const ZEKSpatialReference *poGCPSRS = poDS->GetGCPSpatialRef();
    ASSERT_NE(poGCPSRS, nullptr);
    EXPECT_TRUE(poGCPSRS->IsGeographic());
}

TEST(RawPAux, CreateLaysOutChannelsByInterleave)
{
    MemDir oDir("paux_create");
    VOXADriver *poDriver = Driver("PAux");
    ASSERT_NE(poDriver, nullptr);
    struct Case
    {
        const char *pszInterleave;
        const char *apszChannels[3];
    };
    const Case asCases[] = {
        {"LINE",
         {"ChanDefinition-1: 16S 0 2 60 Swapped",
          "ChanDefinition-2: 16S 20 2 60 Swapped",
          "ChanDefinition-3: 16S 40 2 60 Swapped"}},
        {"PIXEL",
         {"ChanDefinition-1: 16S 0 6 60 Swapped",
          "ChanDefinition-2: 16S 2 6 60 Swapped",
          "ChanDefinition-3: 16S 4 6 60 Swapped"}},
        {"BAND",
         {"ChanDefinition-1: 16S 0 2 20 Swapped",
          "ChanDefinition-2: 16S 80 2 20 Swapped",
          "ChanDefinition-3: 16S 160 2 20 Swapped"}},
    };
    std::vector<int16_t> anValues(40);
    for (int i = 0; i < 40; i++)
        anValues[i] = static_cast<int16_t>(i * 100 - 1000);
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszInterleave);
        const std::string osName =
            oDir.Path(std::string("c_") + sCase.pszInterleave + ".raw");
        const QOXString osOption =
            QOXString().Printf("INTERLEAVE=%s", sCase.pszInterleave);
        const char *const apszOptions[] = {osOption.c_str(), nullptr};
        {
            DatasetPtr poDS(poDriver->Create(osName.c_str(), 10, 4, 3,
                                             VDT_Int16, apszOptions));
            ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
            EXPECT_EQ(poDS->GetAccess(), VA_Update);
            for (int iBand = 1; iBand <= 3; iBand++)
            {
                std::vector<int16_t> an(anValues);
                for (int16_t &n : an)
                    n = static_cast<int16_t>(n + iBand);
                ASSERT_EQ(poDS->GetRasterBand(iBand)->RasterIO(
                              VF_Write, 0, 0, 10, 4, an.data(), 10, 4,
                              VDT_Int16, 0, 0, nullptr),
                          QE_None);
            }
        }
        const std::string osAux =
            ReadFile(QOXResetExtension(osName.c_str(), "aux"));
        EXPECT_EQ(Line(osAux, 0), "AuxilaryTarget: c_" +
                                      std::string(sCase.pszInterleave) +
                                      ".raw");
        EXPECT_EQ(Line(osAux, 1), "RawDefinition: 10 4 3");
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(Line(osAux, 2 + i), sCase.apszChannels[i]);
        EXPECT_EQ(FileSize(osName), 240u);

        DatasetPtr poDS = OpenWith("PAux", osName);
        ASSERT_NE(poDS, nullptr);
        for (int iBand = 1; iBand <= 3; iBand++)
        {
            const std::vector<double> adf = ReadBand(poDS.get(), iBand);
            for (int i = 0; i < 40; i++)
                ASSERT_EQ(adf[i], anValues[i] + iBand) << iBand << " " << i;
        }
    }

    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    EXPECT_EQ(poDriver->Create(oDir.Path("bad.raw").c_str(), 2, 2, 1,
                               VDT_Int32, nullptr),
              nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Attempt to create PCI .Aux labelled dataset with an "
                 "illegal\ndata type (Int32).\n");
}

TEST(RawPAux, UpdatesAreWrittenBackAtClose)
{
    MemDir oDir("paux_update");
    VOXADriver *poDriver = Driver("PAux");
    ASSERT_NE(poDriver, nullptr);
    struct Case
    {
        double adfGT[6];
        const char *pszULX, *pszULY, *pszLRX, *pszLRY;
    };
    const Case asCases[] = {
        {{500000, 30, 0, 4000000, 0, -30},
         "500000.000", "4000000.000", "503000.000", "3997000.000"},
        {{10, 0.001, 0, 50, 0, -0.001},
         "10.000000000000", "50.000000000000", "10.100000000000",
         "49.900000000000"},
    };
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(iCase);
        const std::string osName =
            oDir.Path("u" + std::to_string(iCase++) + ".raw");
        {
            DatasetPtr poDS(poDriver->Create(osName.c_str(), 100, 100, 2,
                                             VDT_Byte, nullptr));
            ASSERT_NE(poDS, nullptr);
            double adfGT[6];
            memcpy(adfGT, sCase.adfGT, sizeof(adfGT));
            EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
            EXPECT_EQ(poDS->GetRasterBand(2)->SetNoDataValue(-3.25), QE_None);
            poDS->GetRasterBand(1)->SetDescription("red: first");
        }
        const std::string osAux =
            ReadFile(QOXResetExtension(osName.c_str(), "aux"));
        EXPECT_NE(osAux.find(std::string("UpLeftX: ") + sCase.pszULX + "\n"),
                  std::string::npos)
            << osAux;
        EXPECT_NE(osAux.find(std::string("UpLeftY: ") + sCase.pszULY + "\n"),
                  std::string::npos);
        EXPECT_NE(osAux.find(std::string("LoRightX: ") + sCase.pszLRX + "\n"),
                  std::string::npos);
        EXPECT_NE(osAux.find(std::string("LoRightY: ") + sCase.pszLRY + "\n"),
                  std::string::npos);
        /* "%24.12f" pads the value; the rewrite drops leading blanks. */
        EXPECT_NE(osAux.find("METADATA_IMG_2_NO_DATA_VALUE: -3.250000000000\n"),
                  std::string::npos);
        EXPECT_NE(osAux.find("ChanDesc-1: red: first\n"), std::string::npos);
        EXPECT_NE(osAux.find("ChanDefinition-2: 8U 10000 1 100 Swapped\n"),
                  std::string::npos);

        DatasetPtr poDS = OpenWith("PAux", osName);
        ASSERT_NE(poDS, nullptr);
        const std::vector<double> adfGT = GeoTransform(poDS.get());
        for (int i = 0; i < 6; i++)
            EXPECT_NEAR(adfGT[i], sCase.adfGT[i], 1e-9) << i;
        int bHasNoData = FALSE;
        EXPECT_EQ(poDS->GetRasterBand(2)->GetNoDataValue(&bHasNoData), -3.25);
        EXPECT_TRUE(bHasNoData);
        /* The blank after the colon is part of the value read back. */
        EXPECT_STREQ(poDS->GetRasterBand(1)->GetDescription(), " red: first");
    }

    /* Read-only: nodata refused, and the side file is never rewritten. */
    const std::string osName = oDir.Path("u0.raw");
    const std::string osBefore = ReadFile(oDir.Path("u0.aux"));
    {
        DatasetPtr poDS = OpenWith("PAux", osName);
        ASSERT_NE(poDS, nullptr);
        std::vector<std::string> aosMessages;
        {
            QOXErrorHandlerScope oCollect(CollectMessages, &aosMessages);
            EXPECT_EQ(poDS->GetRasterBand(1)->SetNoDataValue(1), QE_Failure);
        }
        EXPECT_EQ(aosMessages,
                  std::vector<std::string>{"Can't update readonly dataset."});
        EXPECT_EQ(QOXGetLastErrorNo(), QOXE_ReadOnly);
        double adfGT[6] = {1, 2, 0, 3, 0, -2};
        EXPECT_EQ(poDS->SetGeoTransform(adfGT), QE_None);
    }
    EXPECT_EQ(ReadFile(oDir.Path("u0.aux")), osBefore);
}

TEST(RawPAux, BadSideFilesAndDelete)
{
    MemDir oDir("paux_bad");
    WriteFile(oDir.Path("p.raw"), std::string(4, '\0'));

    /* A side file that does not name a target: declined, no error left. */
    WriteFile(oDir.Path("p.aux"), "Something: else\nRawDefinition: 2 2 1\n");
    EXPECT_EQ(OpenWith("PAux", oDir.Path("p.raw")), nullptr);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);

    struct Case
    {
        const char *pszAux;
        bool bUpdate;
        const char *pszMessage; /* after the directory */
    };
    /* The side file is opened itself: messages about the header name it. */
    const Case asCases[] = {
        {"AuxilaryTarget: p.raw\nChanDefinition-1: 8U 0 1 2\n", false,
         "/p.aux"},
        {"AuxilaryTarget: p.raw\nRawDefinition: 2 2\n", false, "/p.aux"},
        {"AuxilaryTarget: q.raw\nRawDefinition: 2 2 1\n", false,
         "/q.raw is missing or unreadable."},
        {"AuxilaryTarget: q.raw\nRawDefinition: 2 2 1\n", true,
         "/q.raw is missing or read-only, check permissions."},
    };
    const std::string osDir = oDir.Path("p").substr(0, oDir.Path("p").size() - 2);
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszAux);
        WriteFile(oDir.Path("p.aux"), sCase.pszAux);
        /* A target's own side file is found beside the target. */
        WriteFile(oDir.Path("q.aux"), sCase.pszAux);
        EXPECT_EQ(OpenWith("PAux", oDir.Path("p.aux"), sCase.bUpdate),
                  nullptr);
        const std::string osExpected =
            strstr(sCase.pszMessage, "q.raw")
                ? "File " + osDir + sCase.pszMessage
                : "RawDefinition missing or corrupt in " + osDir +
                      sCase.pszMessage + ".";
        EXPECT_EQ(QOXGetLastErrorMsg(), osExpected);
    }
    WriteFile(oDir.Path("p.aux"), "AuxilaryTarget: p.raw\nRawDefinition: 0 2 1\n");
    EXPECT_EQ(OpenWith("PAux", oDir.Path("p.raw")), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(), "Invalid dataset dimensions : 0 x 2");

    VOXADriver *poDriver = Driver("PAux");
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    EXPECT_EQ(poDriver->Delete(oDir.Path("none.raw").c_str()), QE_Failure);
    EXPECT_EQ(std::string(QOXGetLastErrorMsg()),
              oDir.Path("none.raw") +
                  " does not appear to be a PAux dataset: there is no .aux "
                  "file.");

    /* The other spelling opens but does not delete. */
    WriteFile(oDir.Path("p.aux"),
              "AuxiliaryTarget: p.raw\nRawDefinition: 2 2 1\n"
              "ChanDefinition-1: 8U 0 1 2\n");
    EXPECT_NE(OpenWith("PAux", oDir.Path("p.raw")), nullptr);
    EXPECT_EQ(poDriver->Delete(oDir.Path("p.raw").c_str()), QE_Failure);
    EXPECT_EQ(std::string(QOXGetLastErrorMsg()),
              oDir.Path("p.raw") +
                  " does not appear to be a PAux dataset:the .aux file does "
                  "not start with AuxilaryTarget");
    EXPECT_TRUE(FileExists(oDir.Path("p.raw")));

    WriteFile(oDir.Path("p.aux"),
              "AuxilaryTarget: p.raw\nRawDefinition: 2 2 1\n");
    EXPECT_EQ(poDriver->Delete(oDir.Path("p.raw").c_str()), QE_None);
    EXPECT_FALSE(FileExists(oDir.Path("p.raw")));
    EXPECT_FALSE(FileExists(oDir.Path("p.aux")));
    EXPECT_EQ(poDriver->Delete(oDir.Path("p.raw").c_str()), QE_Failure);
}
