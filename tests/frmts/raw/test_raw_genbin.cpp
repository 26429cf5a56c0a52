// The "GenBin" driver and the State Plane zone table: header sniffing,
// types, layouts, bit bands, corner georeferencing and projections.
#include "raw_test_util.h"

#include "../../../frmts/raw/stateplanezonetable.h"
#include "zek_spatialref.h"

#include <cstring>

using namespace rawtest;

TEST(RawStatePlane, BothLookupsFollowTheTableOrder)
{
    struct Case
    {
        int nIn;
        int nFromEsri;
        int nFromEither;
    };
    const Case asCases[] = {
        {3101, 101, 3101},  /* ESRI zone, and a USGS one too */
        {3276, 401, 401},   /* ESRI zone only */
        {101, 101, 101},    /* USGS zone */
        {9999, 9999, 9999}, /* neither */
        {6051, 5201, 5201}, /* two rows: the first wins */
        {0, 2500, 2500},    /* ESRI 0 stands for several zones */
        {5200, 5200, 5200}, /* USGS zone listed twice */
        {4801, 3101, 4801}, /* both a USGS and an ESRI number */
    };
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.nIn);
        EXPECT_EQ(StatePlaneZoneFromEsri(sCase.nIn), sCase.nFromEsri);
        EXPECT_EQ(StatePlaneZoneFromUsgsOrEsri(sCase.nIn), sCase.nFromEither);
    }
}

TEST(RawGenBin, TypesLayoutsAndByteOrder)
{
    MemDir oDir("genbin_layout");
    /* Three UInt16 bands, 4 x 2, BSQ: offsets 0, 16, 32. */
    std::string osData;
    for (int i = 0; i < 24; i++)
    {
        osData += static_cast<char>(i);
        osData += static_cast<char>(1);
    }
    WriteFile(oDir.Path("a.hdr"), "BANDS: 3\nROWS: 2\nCOLS: 4\nDATATYPE: U16\n"
                                  "INTERLEAVING: BSQ\n");
    WriteFile(oDir.Path("a.img"), osData);
    DatasetPtr poDS = OpenWith("GenBin", oDir.Path("a.img"));
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetRasterCount(), 3);
    EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), VDT_UInt16);
    EXPECT_EQ(ReadBand(poDS.get(), 2)[0], 256 + 8);
    VOXADataset::RawBinaryLayout sLayout;
    ASSERT_TRUE(poDS->GetRawBinaryLayout(sLayout));
    EXPECT_EQ(sLayout.nBandOffset, 16);
    EXPECT_EQ(sLayout.nPixelOffset, 2);
    EXPECT_EQ(sLayout.nLineOffset, 8);
    EXPECT_TRUE(sLayout.bLittleEndianOrder);

    struct Case
    {
        const char *pszKeys;
        VOXADataType eType;
        double dfFirst; /* band 1, pixel 0 */
        const char *pszWarning;
    };
    /* Data: bytes 00 01 02 03 ... */
    const Case asCases[] = {
        {"DATATYPE: U16\nBYTE_ORDER: MSB\n", VDT_UInt16, 1, nullptr},
        {"DATATYPE: U16\nBYTE_ORDER: lsbfirst\n", VDT_UInt16, 256, nullptr},
        {"DATATYPE: S16\nBYTE_ORDER: MSB\nINTERLEAVING: BIP\n", VDT_Int16, 1,
         nullptr},
        {"DATATYPE: F32\nINTERLEAVING: NA\n", VDT_Float32, 3.820471434542632e-37,
         nullptr},
        {"DATATYPE: U8\nINTERLEAVING: odd\n", VDT_Byte, 0,
         "INTERLEAVING:odd not recognised, assume BIL."},
        {"DATATYPE: X9\n", VDT_Byte, 0, "DATATYPE=X9 not recognised, assuming "
                                        "Byte."},
    };
    std::string osCounting;
    for (int i = 0; i < 256; i++)
        osCounting += static_cast<char>(i);
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszKeys);
        const std::string osBase = oDir.Path("c" + std::to_string(iCase++));
        WriteFile(osBase + ".hdr",
                  std::string("BANDS: 2\nROWS: 2\nCOLS: 4\n") + sCase.pszKeys);
        WriteFile(osBase + ".raw", osCounting);
        poDS = OpenWith("GenBin", osBase + ".raw");
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), sCase.eType);
        EXPECT_EQ(ReadBand(poDS.get(), 1)[0], sCase.dfFirst);
        if (sCase.pszWarning)
        {
            EXPECT_STREQ(QOXGetLastErrorMsg(), sCase.pszWarning);
        }
    }
}

TEST(RawGenBin, BitBands)
{
    MemDir oDir("genbin_bits");
    struct Case
    {
        const char *pszType;
        int nCols;
        std::string osBytes;
        std::vector<double> adfExpected; /* 2 lines */
    };
    const Case asCases[] = {
        /* 1 bit, 5 columns: line 1 starts at bit 5. */
        {"U1", 5, std::string("\xA5\x80", 2), {1, 0, 1, 0, 0, 1, 0, 1, 1, 0}},
        /* 2 bits, 5 columns: line 1 starts at bit 10 (bits 2-3 of byte 1). */
        {"U2", 5, std::string("\x1B\x4E\x40", 3), {0, 1, 2, 3, 1, 0, 3, 2, 1, 0}},
        /* 4 bits, 3 columns: line 1 starts at bit 12. */
        {"U4", 3, std::string("\x12\x34\x56", 3), {1, 2, 3, 4, 5, 6}},
    };
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszType);
        const std::string osBase = oDir.Path("b" + std::to_string(iCase++));
        WriteFile(osBase + ".hdr",
                  std::string("BANDS: 1\nROWS: 2\nCOLS: ") +
                      std::to_string(sCase.nCols) + "\nDATATYPE: " +
                      sCase.pszType + "\n");
        WriteFile(osBase + ".bin", sCase.osBytes);
        DatasetPtr poDS = OpenWith("GenBin", osBase + ".bin");
        ASSERT_NE(poDS, nullptr) << QOXGetLastErrorMsg();
        EXPECT_EQ(ReadBand(poDS.get(), 1), sCase.adfExpected);
        EXPECT_STREQ(poDS->GetRasterBand(1)->GetMetadataItem(
                         "NBITS", "IMAGE_STRUCTURE"),
                     sCase.pszType + 1);
    }

    WriteFile(oDir.Path("m.hdr"), "BANDS: 2\nROWS: 2\nCOLS: 3\nDATATYPE: U4\n");
    WriteFile(oDir.Path("m.bin"), std::string(6, '\0'));
    EXPECT_EQ(OpenWith("GenBin", oDir.Path("m.bin")), nullptr);
    EXPECT_STREQ(QOXGetLastErrorMsg(),
                 "Only one band is supported for U1/U2/U4 data type");
}

TEST(RawGenBin, GeoreferencingAndProjections)
{
    MemDir oDir("genbin_georef");
    struct Case
    {
        const char *pszKeys;
        int nUTMZone; /* 0: not UTM */
        bool bNorth;
        const char *pszGeogCS;
        const char *pszUnitName; /* linear units of State Plane cases */
    };
    const Case asCases[] = {
        {"PROJECTION_NAME: UTM\nPROJECTION_ZONE: -33\n", 33, false, "WGS 84",
         nullptr},
        {"PROJECTION_NAME: UTM\nPROJECTION_ZONE: 17\nDATUM_NAME: NAD27\n", 17,
         true, "NAD27", nullptr},
        {"PROJECTION_NAME: State Plane\nPROJECTION_ZONE: 3101\nMAP_UNITS: "
         "feet\n",
         0, false, "NAD83", "feet"},
        {"PROJECTION_NAME: Other\nSPHEROID_NAME: Blob\nSEMI_MAJOR_AXIS: "
         "6000000\nSEMI_MINOR_AXIS: 5990000\n",
         0, false, "Blob", nullptr},
    };
    int iCase = 0;
    for (const Case &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszKeys);
        const std::string osBase = oDir.Path("g" + std::to_string(iCase++));
        WriteFile(osBase + ".hdr",
                  std::string("BANDS: 1\nROWS: 4\nCOLS: 4\n"
                              "UL_X_COORDINATE: 100\nUL_Y_COORDINATE: 200\n"
                              "LR_X_COORDINATE: 130\nLR_Y_COORDINATE: 170\n") +
                      sCase.pszKeys);
        WriteFile(osBase + ".bin", std::string(16, '\0'));
        DatasetPtr poDS = OpenWith("GenBin", osBase + ".bin");
        ASSERT_NE(poDS, nullptr);
        EXPECT_EQ(GeoTransform(poDS.get()),
                  (std::vector<double>{95, 10, 0, 205, 0, -10}));
        const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
        ASSERT_NE(poSRS, nullptr);
        int bNorth = FALSE;
        EXPECT_EQ(poSRS->GetUTMZone(&bNorth), sCase.nUTMZone);
        if (sCase.nUTMZone)
        {
            EXPECT_EQ(bNorth != 0, sCase.bNorth);
        }
        EXPECT_STREQ(poSRS->GetAttrValue("GEOGCS"), sCase.pszGeogCS);
        if (sCase.pszUnitName)
        {
            const char *pszName = nullptr;
            EXPECT_DOUBLE_EQ(poSRS->GetLinearUnits(&pszName),
                             0.3048006096012192);
            EXPECT_STREQ(pszName, sCase.pszUnitName);
            /* Zone 101 is Alabama East. */
            EXPECT_DOUBLE_EQ(poSRS->GetNormProjParm("central_meridian"),
                             -85.8333333333333);
        }
    }
}

TEST(RawGenBin, RefusalsAndTheHeaderProbe)
{
    MemDir oDir("genbin_bad");
    WriteFile(oDir.Path("a.hdr"), "BANDS: 1\nROWS: 2\nCOLS: 2\n");
    WriteFile(oDir.Path("a.bin"), std::string(4, '\0'));
    EXPECT_EQ(OpenWith("GenBin", oDir.Path("a.hdr")), nullptr);
    EXPECT_NE(std::string(QOXGetLastErrorMsg())
                  .find("The selected file is an Generic Binary header"),
              std::string::npos);

    /* "BANDS:" past the first 999 bytes is not seen. */
    WriteFile(oDir.Path("b.hdr"),
              "ROWS: 2\nCOLS: 2\n" + std::string(1000, ' ') + "\nBANDS: 1\n");
    WriteFile(oDir.Path("b.bin"), std::string(4, '\0'));
    EXPECT_EQ(OpenWith("GenBin", oDir.Path("b.bin")), nullptr);
    EXPECT_EQ(QOXGetLastErrorType(), QE_None);

    /* An ESRI-style header is not taken. */
    WriteFile(oDir.Path("c.hdr"), "ncols 2\nnrows 2\n");
    WriteFile(oDir.Path("c.bin"), std::string(4, '\0'));
    EXPECT_EQ(OpenWith("GenBin", oDir.Path("c.bin")), nullptr);

    const std::pair<const char *, const char *> aBad[] = {
        {"BANDS: 3\nROWS: 2000000\nCOLS: 2000000\nDATATYPE: F64\n",
         "Image file is too small"},
        {"BANDS: 1000\nROWS: 2\nCOLS: 2147483647\nDATATYPE: F64\n",
         "Int overflow occurred."},
        {"BANDS: 0\nROWS: 2\nCOLS: 2\n", "Invalid band count"},
        {"BANDS: 1\nROWS: 100000\nCOLS: 2000000000\nDATATYPE: U1\n",
         "Image file is too small"},
    };
    for (const auto &oBad : aBad)
    {
        SCOPED_TRACE(oBad.first);
        WriteFile(oDir.Path("d.hdr"), oBad.first);
        WriteFile(oDir.Path("d.bin"), std::string(4, '\0'));
        EXPECT_EQ(OpenWith("GenBin", oDir.Path("d.bin")), nullptr);
        EXPECT_NE(std::string(QOXGetLastErrorMsg()).find(oBad.second),
                  std::string::npos)
            << QOXGetLastErrorMsg();
    }
}

TEST(RawDrivers, OpenRoadPicksEachFormatsDriver)
{
    VOXAAllRegister();
    RegisterRawDrivers();
    MemDir oDir("raw_openroad");
    WriteFile(oDir.Path("e.hdr"), "ncols 2\nnrows 2\n");
    WriteFile(oDir.Path("e.bil"), std::string(4, '\0'));
    WriteFile(oDir.Path("v.hdr"), "ENVI\nsamples = 2\nlines = 2\nbands = 1\n");
    WriteFile(oDir.Path("v.dat"), std::string(4, '\0'));
    WriteFile(oDir.Path("g.hdr"), "BANDS: 1\nROWS: 2\nCOLS: 2\n");
    WriteFile(oDir.Path("g.bin"), std::string(4, '\0'));
    const std::pair<const char *, const char *> aCases[] = {
        {"e.bil", "EHdr"}, {"v.dat", "ENVI"}, {"g.bin", "GenBin"}};
    for (const auto &oCase : aCases)
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        DatasetPtr poDS(VOXADataset::Open(oDir.Path(oCase.first).c_str(),
                                          VOXA_OF_RASTER));
        ASSERT_NE(poDS, nullptr) << oCase.first;
        EXPECT_STREQ(poDS->GetDriver()->GetDescription(), oCase.second);
    }
}
