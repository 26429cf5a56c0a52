// Georeferencing carried by one-pixel GeoTIFF files in memory, and the
// JPEG 2000 GeoTIFF box read through them.
#include "gtiff_test_util.h"

#include "gtiff/gtiffmembuf.h"

#include "voxajp2box.h"
#include "voxajp2metadata.h"
#include "zek_spatialref.h"

#include "qox_string.h"

#include <tiffio.h>

#include <cstring>
#include <memory>

using namespace gtifftest;

namespace
{

struct Buffer
{
    unsigned char *pabyData = nullptr;
    int nSize = 0;
    ~Buffer()
    {
        VUQFree(pabyData);
    }
};

/* The tags of a buffer as libtiff sees them, through an in-memory file
 * and tiffinfo-like probing of the few tags that matter. */
struct TagView
{
    bool bOpened = false;
    std::vector<double> adfScale{};
    std::vector<double> adfTies{};
    std::vector<double> adfMatrix{};
    bool bHasGeoKeys = false;
};

/* With VOXA_GTIFF_MEMBUF_SEEDS set to a directory, the buffers of the
 * tests are written there: the seed corpus of the buffer fuzz target. */
void DumpSeed(const Buffer &oBuf, long nIndex)
{
    const char *pszDir = getenv("VOXA_GTIFF_MEMBUF_SEEDS");
    if (pszDir == nullptr)
        return;
    const std::string osPath =
        std::string(pszDir) + QOXSPrintf("/membuf_%ld.tif", nIndex);
    FILE *fp = fopen(osPath.c_str(), "wb");
    if (fp != nullptr)
    {
        fwrite(oBuf.pabyData, 1, oBuf.nSize, fp);
        fclose(fp);
    }
}

TagView ReadTags(const Buffer &oBuf)
{
    TagView oView;
    const std::string osTmp = "/tmp/voxa_membuf_tags.tif";
    {
        FILE *fp = fopen(osTmp.c_str(), "wb");
        if (fp == nullptr)
            return oView;
        fwrite(oBuf.pabyData, 1, oBuf.nSize, fp);
        fclose(fp);
    }
    // Plain libtiff, which knows the GeoTIFF tags once libgeotiff has
    // registered them in this process.
    TIFF *hTIFF = TIFFOpen(osTmp.c_str(), "r");
    if (hTIFF == nullptr)
        return oView;
    oView.bOpened = true;
    uint16_t nCount = 0;
    double *padf = nullptr;
    if (TIFFGetField(hTIFF, 33550, &nCount, &padf))
        oView.adfScale.assign(padf, padf + nCount);
    if (TIFFGetField(hTIFF, 33922, &nCount, &padf))
        oView.adfTies.assign(padf, padf + nCount);
    if (TIFFGetField(hTIFF, 34264, &nCount, &padf))
        oView.adfMatrix.assign(padf, padf + nCount);
    void *pKeys = nullptr;
    oView.bHasGeoKeys = TIFFGetField(hTIFF, 34735, &nCount, &pKeys) != 0;
    TIFFClose(hTIFF);
    unlink(osTmp.c_str());
    return oView;
}

}  // namespace

TEST(GTiffMemBuf, GeoTransformsRoundTrip)
{
    struct Case
    {
        std::array<double, 6> adfIn;
        bool bPixelIsPoint;
        const char *pszPointGeoIgnore;
        std::vector<double> adfScale;   // written tags
        std::vector<double> adfTies;
        bool bMatrix;
        std::array<double, 6> adfOut;   // read back
    };
    const Case asCases[] = {
        // The neutral geotransforms are not written at all.
        {{0, 1, 0, 0, 0, 1}, false, nullptr, {}, {}, false, {0, 1, 0, 0, 0, 1}},
        {{0, 1, 0, 0, 0, -1}, false, nullptr, {}, {}, false, {0, 1, 0, 0, 0, 1}},
        {{100, 10, 0, 200, 0, -10}, false, nullptr, {10, 10, 0},
         {0, 0, 0, 100, 200, 0}, false, {100, 10, 0, 200, 0, -10}},
        // South-up: the pixel scale is unsigned, so it comes back north-up.
        {{100, 10, 0, 200, 0, 2}, false, nullptr, {10, 2, 0},
         {0, 0, 0, 100, 200, 0}, false, {100, 10, 0, 200, 0, -2}},
        {{100, 10, 0, 200, 0, -10}, true, nullptr, {10, 10, 0},
         {0, 0, 0, 105, 195, 0}, false, {100, 10, 0, 200, 0, -10}},
        {{100, 10, 0, 200, 0, -10}, true, "TRUE", {10, 10, 0},
         {0, 0, 0, 100, 200, 0}, false, {100, 10, 0, 200, 0, -10}},
        {{100, 10, 1, 200, 2, -10}, false, nullptr, {}, {}, true,
         {100, 10, 1, 200, 2, -10}},
    };
    for (const auto &c : asCases)
    {
        QOXConfigOptionSetter oIgnore("GTIFF_POINT_GEO_IGNORE",
                                      c.pszPointGeoIgnore, false);
        Buffer oBuf;
        ASSERT_EQ(GTIFMemBufFromSpatialRef(nullptr, c.adfIn.data(), 0,
                                           nullptr, &oBuf.nSize,
                                           &oBuf.pabyData, c.bPixelIsPoint,
                                           nullptr),
                  QE_None);
        DumpSeed(oBuf, &c - asCases);
        const TagView oView = ReadTags(oBuf);
        ASSERT_TRUE(oView.bOpened);
        EXPECT_EQ(oView.adfScale, c.adfScale) << c.adfIn[0] << c.adfIn[5];
        EXPECT_EQ(oView.adfTies, c.adfTies);
        EXPECT_EQ(oView.adfMatrix.size(), c.bMatrix ? 16u : 0u);
        EXPECT_EQ(oView.bHasGeoKeys, c.bPixelIsPoint);

        double adfGT[6];
        int nGCPs = -1;
        VOXA_GCP *pasGCPs = nullptr;
        int bPoint = -1;
        EXPECT_EQ(GTIFSpatialRefFromMemBuf(oBuf.nSize, oBuf.pabyData, nullptr,
                                           adfGT, &nGCPs, &pasGCPs, &bPoint,
                                           nullptr),
                  QE_None);
        EXPECT_EQ(bPoint, c.bPixelIsPoint ? 1 : 0);
        EXPECT_EQ(nGCPs, 0);
        for (int i = 0; i < 6; ++i)
            EXPECT_DOUBLE_EQ(adfGT[i], c.adfOut[i]) << i;
    }
}

TEST(GTiffMemBuf, SpatialReferenceGCPsAndRPC)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(32631), ZEKERR_NONE);
    VOXA_GCP asGCPs[3];
    memset(asGCPs, 0, sizeof(asGCPs));
    for (int i = 0; i < 3; ++i)
    {
        asGCPs[i].pszId = const_cast<char *>("x");
        asGCPs[i].pszInfo = const_cast<char *>("");
        asGCPs[i].dfGCPPixel = i * 10;
        asGCPs[i].dfGCPLine = i * 20;
        asGCPs[i].dfGCPX = 500000 + i;
        asGCPs[i].dfGCPY = 4000000 - i;
        asGCPs[i].dfGCPZ = i;
    }
    QOXStringList aosRPC;
    aosRPC.SetNameValue("LINE_OFF", "10");
    aosRPC.SetNameValue("SAMP_OFF", "20");
    aosRPC.SetNameValue("LAT_OFF", "45");
    aosRPC.SetNameValue("LONG_OFF", "5");
    aosRPC.SetNameValue("HEIGHT_OFF", "100");
    aosRPC.SetNameValue("LINE_SCALE", "10");
    aosRPC.SetNameValue("SAMP_SCALE", "20");
    aosRPC.SetNameValue("LAT_SCALE", "1");
    aosRPC.SetNameValue("LONG_SCALE", "1");
    aosRPC.SetNameValue("HEIGHT_SCALE", "100");
    std::string os20 = "1";
    for (int i = 1; i < 20; ++i)
        os20 += " 0";
    for (const char *psz : {"LINE_NUM_COEFF", "LINE_DEN_COEFF",
                            "SAMP_NUM_COEFF", "SAMP_DEN_COEFF"})
        aosRPC.SetNameValue(psz, os20.c_str());

    const double adfNeutral[6] = {0, 1, 0, 0, 0, 1};
    Buffer oBuf;
    ASSERT_EQ(GTIFMemBufFromSpatialRef(&oSRS, adfNeutral, 3, asGCPs,
                                       &oBuf.nSize, &oBuf.pabyData, false,
                                       aosRPC.List()),
              QE_None);
    DumpSeed(oBuf, 100);
    EXPECT_EQ(ReadTags(oBuf).adfTies.size(), 18u);

    ZEKSpatialReference *poSRS = nullptr;
    double adfGT[6];
    int nGCPs = 0;
    VOXA_GCP *pasGCPs = nullptr;
    char **papszRPC = nullptr;
    ASSERT_EQ(GTIFSpatialRefFromMemBuf(oBuf.nSize, oBuf.pabyData, &poSRS,
                                       adfGT, &nGCPs, &pasGCPs, nullptr,
                                       &papszRPC),
              QE_None);
    std::unique_ptr<ZEKSpatialReference> poHolder(poSRS);
    ASSERT_NE(poSRS, nullptr);
    EXPECT_STREQ(poSRS->GetAuthorityCode(nullptr), "32631");
    ASSERT_EQ(nGCPs, 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(pasGCPs[i].pszId, QOXSPrintf("%d", i + 1));
        EXPECT_STREQ(pasGCPs[i].pszInfo, "");
        EXPECT_EQ(pasGCPs[i].dfGCPPixel, i * 10);
        EXPECT_EQ(pasGCPs[i].dfGCPLine, i * 20);
        EXPECT_EQ(pasGCPs[i].dfGCPX, 500000 + i);
        EXPECT_EQ(pasGCPs[i].dfGCPY, 4000000 - i);
        EXPECT_EQ(pasGCPs[i].dfGCPZ, i);
    }
    VOXADeinitGCPs(nGCPs, pasGCPs);
    QOXFree(pasGCPs);
    ASSERT_NE(papszRPC, nullptr);
    EXPECT_EQ(QOXAtof(QSLFetchNameValueDef(papszRPC, "LAT_OFF", "0")), 45.0);
    QSLDestroy(papszRPC);

    // The WKT forms: an unparsable WKT still gives a buffer, with the
    // keys the writer makes of an empty reference.
    const double adfGT2[6] = {1, 2, 0, 3, 0, -2};
    Buffer oBuf2;
    ASSERT_EQ(GTIFMemBufFromWkt("not a wkt", adfGT2, 0, nullptr, &oBuf2.nSize,
                                &oBuf2.pabyData),
              QE_None);
    char *pszWKT = reinterpret_cast<char *>(1);
    nGCPs = -1;
    GTIFWktFromMemBuf(oBuf2.nSize, oBuf2.pabyData, &pszWKT, adfGT, &nGCPs,
                      &pasGCPs);
    VUQFree(pszWKT);
    EXPECT_EQ(nGCPs, 0);
    EXPECT_EQ(adfGT[0], 1);
    EXPECT_EQ(adfGT[5], -2);

    // Without any key the reference asked for is missing: a failure, with
    // the geotransform filled all the same.
    Buffer oBuf4;
    ASSERT_EQ(GTIFMemBufFromWkt(nullptr, adfGT2, 0, nullptr, &oBuf4.nSize,
                                &oBuf4.pabyData),
              QE_None);
    pszWKT = reinterpret_cast<char *>(1);
    EXPECT_EQ(GTIFWktFromMemBuf(oBuf4.nSize, oBuf4.pabyData, &pszWKT, adfGT,
                                &nGCPs, &pasGCPs),
              QE_Failure);
    EXPECT_EQ(pszWKT, nullptr);
    EXPECT_EQ(adfGT[3], 3);

    char *pszSrcWKT = nullptr;
    oSRS.exportToWkt(&pszSrcWKT);
    Buffer oBuf3;
    ASSERT_EQ(GTIFMemBufFromWkt(pszSrcWKT, adfGT2, 0, nullptr, &oBuf3.nSize,
                                &oBuf3.pabyData),
              QE_None);
    VUQFree(pszSrcWKT);
    ASSERT_EQ(GTIFWktFromMemBuf(oBuf3.nSize, oBuf3.pabyData, &pszWKT, adfGT,
                                &nGCPs, &pasGCPs),
              QE_None);
    ASSERT_NE(pszWKT, nullptr);
    EXPECT_NE(strstr(pszWKT, "32631"), nullptr);
    VUQFree(pszWKT);
}

TEST(GTiffMemBuf, CorruptBuffersFail)
{
    const double adfGT[6] = {100, 10, 0, 200, 0, -10};
    Buffer oBuf;
    ASSERT_EQ(GTIFMemBufFromSpatialRef(nullptr, adfGT, 0, nullptr, &oBuf.nSize,
                                       &oBuf.pabyData, false, nullptr),
              QE_None);
    for (int nSize : {0, 3, 7})
    {
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        QOXInstallErrorHandlerAccumulator(aoErrors);
        double adfOut[6];
        int nGCPs = 0;
        VOXA_GCP *pasGCPs = nullptr;
        const QOXErr eErr = GTIFSpatialRefFromMemBuf(
            nSize, oBuf.pabyData, nullptr, adfOut, &nGCPs, &pasGCPs, nullptr,
            nullptr);
        QOXUninstallErrorHandlerAccumulator();
        EXPECT_EQ(eErr, QE_Failure) << nSize;
        bool bFound = false;
        for (const auto &o : aoErrors)
            bFound |= o.msg.find("TIFF/GeoTIFF structure is corrupt.") !=
                      std::string::npos;
        EXPECT_TRUE(bFound) << nSize;
    }
    // The in-memory file of the call is gone afterwards.
    char **papszFiles = VUQReadDir("/vuqmem/");
    for (char **p = papszFiles; p && *p; ++p)
        EXPECT_EQ(strstr(*p, "wkt_from_mem_buf"), nullptr) << *p;
    QSLDestroy(papszFiles);
}

TEST(GTiffMemBuf, JP2GeoTIFFBox)
{
    ZEKSpatialReference oSRS;
    ASSERT_EQ(oSRS.importFromEPSG(4326), ZEKERR_NONE);
    const double adfGT[6] = {2, 0.5, 0, 49, 0, -0.5};
    Buffer oBuf;
    ASSERT_EQ(GTIFMemBufFromSpatialRef(&oSRS, adfGT, 0, nullptr, &oBuf.nSize,
                                       &oBuf.pabyData, false, nullptr),
              QE_None);

    std::unique_ptr<VOXAJP2Box> poBox(VOXAJP2Box::CreateUUIDBox(
        VOXAJP2_UUID_GEOTIFF, oBuf.nSize, oBuf.pabyData));
    ASSERT_NE(poBox, nullptr);
    // A bare box header followed by the payload, as a file.
    std::string osFile;
    const vuq_l_offset nLen = poBox->GetDataLength() + 8;
    osFile += static_cast<char>((nLen >> 24) & 0xff);
    osFile += static_cast<char>((nLen >> 16) & 0xff);
    osFile += static_cast<char>((nLen >> 8) & 0xff);
    osFile += static_cast<char>(nLen & 0xff);
    osFile += "uuid";
    osFile.append(reinterpret_cast<const char *>(poBox->GetWritableData()),
                  static_cast<size_t>(poBox->GetDataLength()));
    VUQLFILE *fp = VUQFileFromMemBuffer(
        "/vuqmem/geojp2.jp2",
        reinterpret_cast<unsigned char *>(&osFile[0]), osFile.size(), FALSE);
    ASSERT_NE(fp, nullptr);

    VOXAJP2Metadata oMD;
    int nIndexUsed = -1;
    EXPECT_TRUE(oMD.ReadAndParse(fp, 0, -1, -1, &nIndexUsed));
    VUQFCloseL(fp);
    VUQUnlink("/vuqmem/geojp2.jp2");
    EXPECT_EQ(nIndexUsed, 0);
    EXPECT_TRUE(oMD.m_bHaveGeoTransform);
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(oMD.adfGeoTransform[i], adfGT[i]);
    EXPECT_STREQ(oMD.m_oSRS.GetAuthorityCode(nullptr), "4326");
    EXPECT_EQ(oMD.m_oSRS.GetAxisMappingStrategy(), ZAMS_TRADITIONAL_GIS_ORDER);
}
