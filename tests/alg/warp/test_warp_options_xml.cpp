// The XML form of the warp request record: what is written, how lenient the
// reader is, how it fails, and that a record survives the round trip.
#include "warp_test_support.h"

#include <cmath>
#include <limits>

using namespace warptest;

namespace
{

struct XMLTree
{
    QOXXMLNode *p;
    explicit XMLTree(QOXXMLNode *ps) : p(ps)
    {
    }
    ~XMLTree()
    {
        if (p)
            QOXDestroyXMLNode(p);
    }
    XMLTree(const XMLTree &) = delete;
    XMLTree &operator=(const XMLTree &) = delete;
};

struct OptionsDeleter
{
    void operator()(VOXAWarpOptions *ps) const
    {
        VOXADestroyWarpOptions(ps);
    }
};
using OptionsHolder = std::unique_ptr<VOXAWarpOptions, OptionsDeleter>;

std::vector<std::string> ChildNames(const QOXXMLNode *psNode)
{
    std::vector<std::string> aos;
    for (const QOXXMLNode *ps = psNode->psFirstChild; ps; ps = ps->psNextSibling)
        aos.push_back(ps->pszValue);
    return aos;
}

OptionsHolder ReadXML(const char *pszXML)
{
    XMLTree oTree(QOXParseXMLString(pszXML));
    EXPECT_NE(oTree.p, nullptr) << pszXML;
    if (oTree.p == nullptr)
        return nullptr;
    return OptionsHolder(VOXADeserializeWarpOptions(oTree.p));
}

}  // namespace

TEST(WarpOptionsXML, FreshRecordAndOptionFiltering)
{
    OptionsHolder psWO(VOXACreateWarpOptions());
    {
        XMLTree oTree(VOXASerializeWarpOptions(psWO.get()));
        ASSERT_NE(oTree.p, nullptr);
        EXPECT_STREQ(oTree.p->pszValue, "VOXAWarpOptions");
        EXPECT_EQ(ChildNames(oTree.p),
                  (std::vector<std::string>{"WarpMemoryLimit", "ResampleAlg",
                                            "WorkingDataType"}));
        EXPECT_STREQ(QOXGetXMLValue(oTree.p, "WarpMemoryLimit", ""), "0");
        EXPECT_STREQ(QOXGetXMLValue(oTree.p, "ResampleAlg", ""),
                     "NearestNeighbour");
        EXPECT_STREQ(QOXGetXMLValue(oTree.p, "WorkingDataType", ""),
                     "Unknown");
    }

    psWO->dfWarpMemoryLimit = 67108864;
    psWO->eResampleAlg = static_cast<VOXAWarpResampling>(7);
    psWO->papszWarpOptions = QSLSetNameValue(nullptr, "INIT_DEST", "0");
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "EXTRA_ELTS", "3");
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "cutline", "POINT (1 2)");
    psWO->papszWarpOptions = QSLAddString(psWO->papszWarpOptions, "NOKEY");
    XMLTree oTree(VOXASerializeWarpOptions(psWO.get()));
    EXPECT_STREQ(QOXGetXMLValue(oTree.p, "WarpMemoryLimit", ""),
                 "6.71089e+07");
    EXPECT_STREQ(QOXGetXMLValue(oTree.p, "ResampleAlg", ""), "Unknown");
    EXPECT_EQ(ChildNames(oTree.p),
              (std::vector<std::string>{"WarpMemoryLimit", "ResampleAlg",
                                        "WorkingDataType", "Option"}));
    EXPECT_STREQ(QOXGetXMLValue(oTree.p, "Option.name", ""), "INIT_DEST");
    EXPECT_STREQ(QOXGetXMLValue(oTree.p, "Option", ""), "0");

    // Only the cutline geometry itself goes to "Cutline".
    psWO->eResampleAlg = VRA_Bilinear;
    char szWKT[] = "POLYGON ((0 0,0 1,1 1,0 0))";
    char *pszWKT = szWKT;
    ASSERT_EQ(ZEK_G_CreateFromWkt(&pszWKT, nullptr, &psWO->hCutline),
              ZEKERR_NONE);
    psWO->dfCutlineBlendDist = 2.123456;
    XMLTree oTree2(VOXASerializeWarpOptions(psWO.get()));
    EXPECT_STREQ(QOXGetXMLValue(oTree2.p, "Cutline", ""),
                 "POLYGON ((0 0,0 1,1 1,0 0))");
    EXPECT_STREQ(QOXGetXMLValue(oTree2.p, "CutlineBlendDist", ""), "2.1235");

    OptionsHolder psRead(VOXADeserializeWarpOptions(oTree2.p));
    ASSERT_NE(psRead, nullptr);
    EXPECT_EQ(psRead->dfWarpMemoryLimit, 67108900.0);
    EXPECT_EQ(psRead->eResampleAlg, VRA_Bilinear);
    EXPECT_EQ(QSLCount(psRead->papszWarpOptions), 1);
    EXPECT_STREQ(QSLFetchNameValue(psRead->papszWarpOptions, "INIT_DEST"),
                 "0");
    ASSERT_NE(psRead->hCutline, nullptr);
    EXPECT_TRUE(ZEK_G_Equals(psRead->hCutline, psWO->hCutline));
    EXPECT_DOUBLE_EQ(psRead->dfCutlineBlendDist, 2.1235);
}

TEST(WarpOptionsXML, RoundTripKeepsBandsNoDataAndTransformer)
{
    OptionsHolder psWO(VOXACreateWarpOptions());
    psWO->eResampleAlg = VRA_RMS;
    psWO->eWorkingDataType = VDT_Int16;
    psWO->dfWarpMemoryLimit = 1e6;
    psWO->papszWarpOptions = QSLSetNameValue(nullptr, "INIT_DEST", "NO_DATA");
    psWO->papszWarpOptions =
        QSLSetNameValue(psWO->papszWarpOptions, "NUM_THREADS", "2");
    VOXAWarpInitDefaultBandMapping(psWO.get(), 3);
    psWO->panSrcBands[0] = 3;
    psWO->panDstBands[2] = 1;
    VOXAWarpInitSrcNoDataReal(psWO.get(), -9999.25);
    psWO->padfSrcNoDataReal[1] = std::numeric_limits<double>::quiet_NaN();
    psWO->padfSrcNoDataReal[2] = 0.1;
    VOXAWarpInitDstNoDataReal(psWO.get(), 1e300);
    VOXAWarpInitDstNoDataImag(psWO.get(), -2.5);
    psWO->nSrcAlphaBand = 4;
    psWO->nDstAlphaBand = 2;
    const double adfSrcGT[6] = {100, 2, 0, 200, 0, -2};
    const double adfDstGT[6] = {90, 1, 0, 210, 0, -1};
    psWO->pfnTransformer = VOXAGenImgProjTransform;
    psWO->pTransformerArg =
        VOXACreateGenImgProjTransformer3(nullptr, adfSrcGT, nullptr, adfDstGT);
    ASSERT_NE(psWO->pTransformerArg, nullptr);

    XMLTree oTree(VOXASerializeWarpOptions(psWO.get()));
    EXPECT_STREQ(QOXGetXMLValue(oTree.p, "BandList.BandMapping.src", ""), "3");
    // A real nodata array without its imaginary part is written with "0".
    EXPECT_STREQ(
        QOXGetXMLValue(oTree.p, "BandList.BandMapping.SrcNoDataImag", ""),
        "0");
    char *pszText = QOXSerializeXMLTree(oTree.p);
    EXPECT_NE(strstr(pszText, "<SrcNoDataReal>nan</SrcNoDataReal>"), nullptr)
        << pszText;
    QOXFree(pszText);

    QOXErrorReset();
    OptionsHolder psRead(VOXADeserializeWarpOptions(oTree.p));
    ASSERT_NE(psRead, nullptr);
    EXPECT_EQ(psRead->eResampleAlg, VRA_RMS);
    EXPECT_EQ(psRead->eWorkingDataType, VDT_Int16);
    EXPECT_EQ(psRead->dfWarpMemoryLimit, 1e6);
    EXPECT_EQ(QSLCount(psRead->papszWarpOptions), 2);
    EXPECT_STREQ(QSLFetchNameValue(psRead->papszWarpOptions, "NUM_THREADS"),
                 "2");
    ASSERT_EQ(psRead->nBandCount, 3);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(psRead->panSrcBands[i], psWO->panSrcBands[i]);
        EXPECT_EQ(psRead->panDstBands[i], psWO->panDstBands[i]);
        if (i == 1)
            EXPECT_TRUE(std::isnan(psRead->padfSrcNoDataReal[i]));
        else
            EXPECT_EQ(psRead->padfSrcNoDataReal[i],
                      psWO->padfSrcNoDataReal[i]);
        ASSERT_NE(psRead->padfSrcNoDataImag, nullptr);
        EXPECT_EQ(psRead->padfSrcNoDataImag[i], 0.0);
        EXPECT_EQ(psRead->padfDstNoDataReal[i], 1e300);
        EXPECT_EQ(psRead->padfDstNoDataImag[i], -2.5);
    }
    EXPECT_EQ(psRead->nSrcAlphaBand, 4);
    EXPECT_EQ(psRead->nDstAlphaBand, 2);
    EXPECT_EQ(psRead->hCutline, nullptr);
    EXPECT_EQ(psRead->dfCutlineBlendDist, 0.0);

    ASSERT_NE(psRead->pfnTransformer, nullptr);
    ASSERT_NE(psRead->pTransformerArg, nullptr);
    double adfX[2] = {0.5, 17.25}, adfY[2] = {0.5, 3.75}, adfZ[2] = {0, 0};
    double adfX2[2] = {0.5, 17.25}, adfY2[2] = {0.5, 3.75},
           adfZ2[2] = {0, 0};
    int anOK[2] = {0, 0}, anOK2[2] = {0, 0};
    psWO->pfnTransformer(psWO->pTransformerArg, TRUE, 2, adfX, adfY, adfZ,
                         anOK);
    psRead->pfnTransformer(psRead->pTransformerArg, TRUE, 2, adfX2, adfY2,
                           adfZ2, anOK2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(anOK[i] && anOK2[i]);
        EXPECT_DOUBLE_EQ(adfX[i], adfX2[i]);
        EXPECT_DOUBLE_EQ(adfY[i], adfY2[i]);
    }
    VOXADestroyTransformer(psWO->pTransformerArg);
    VOXADestroyTransformer(psRead->pTransformerArg);
}

TEST(WarpOptionsXML, ReaderLeniencyAndDefaults)
{
    // Names without case, attributes or children, sparse nodata, last
    // repeated option wins.
    OptionsHolder psWO = ReadXML(
        "<voxawarpoptions><resamplealg>bilinear</resamplealg>"
        "<Option NAME='A'>1</Option><option name='A'>2</option>"
        "<Option name='B'/>"
        "<bandlist><BandMapping/>"
        "<bandmapping><SRC>5</SRC><DST>6</DST><SrcNoDataReal>0"
        "</SrcNoDataReal></bandmapping>"
        "<BandMapping dstnodatareal='7'/></bandlist>"
        "<SrcAlphaBand>2</SrcAlphaBand></voxawarpoptions>");
    ASSERT_NE(psWO, nullptr);
    EXPECT_EQ(psWO->eResampleAlg, VRA_Bilinear);
    EXPECT_EQ(psWO->eWorkingDataType, VDT_Unknown);
    EXPECT_EQ(psWO->dfWarpMemoryLimit, 0.0);
    EXPECT_STREQ(QSLFetchNameValue(psWO->papszWarpOptions, "A"), "2");
    EXPECT_EQ(QSLFetchNameValue(psWO->papszWarpOptions, "B"), nullptr);
    ASSERT_EQ(psWO->nBandCount, 3);
    EXPECT_EQ(psWO->panSrcBands[0], 1);
    EXPECT_EQ(psWO->panSrcBands[1], 5);
    EXPECT_EQ(psWO->panDstBands[1], 6);
    EXPECT_EQ(psWO->panSrcBands[2], 3);
    ASSERT_NE(psWO->padfSrcNoDataReal, nullptr);
    EXPECT_EQ(psWO->padfSrcNoDataReal[0], -1.1e20);
    EXPECT_EQ(psWO->padfSrcNoDataReal[1], 0.0);
    EXPECT_EQ(psWO->padfSrcNoDataReal[2], -1.1e20);
    EXPECT_EQ(psWO->padfSrcNoDataImag, nullptr);
    ASSERT_NE(psWO->padfDstNoDataReal, nullptr);
    EXPECT_EQ(psWO->padfDstNoDataReal[2], 7.0);
    EXPECT_EQ(psWO->nSrcAlphaBand, 2);
    EXPECT_EQ(psWO->nDstAlphaBand, 0);

    // "Default" and an absent element both keep nearest neighbour; an
    // unparsable cutline is dropped silently.
    for (const char *pszXML :
         {"<VOXAWarpOptions><ResampleAlg>Default</ResampleAlg>"
          "</VOXAWarpOptions>",
          "<VOXAWarpOptions><Cutline>NOT A GEOMETRY</Cutline>"
          "</VOXAWarpOptions>"})
    {
        OptionsHolder ps = ReadXML(pszXML);
        ASSERT_NE(ps, nullptr) << pszXML;
        EXPECT_EQ(ps->eResampleAlg, VRA_NearestNeighbour);
        EXPECT_EQ(ps->hCutline, nullptr);
        EXPECT_EQ(ps->nBandCount, 0);
    }
}

TEST(WarpOptionsXML, FailuresGiveNullWithMessage)
{
    struct Case
    {
        const char *pszXML;
        const char *pszMessage;  // null: the opener's own message
    };
    const Case aCases[] = {
        {"<VOXAWarpOption/>",
         "Wrong node, unable to deserialize VOXAWarpOptions."},
        {"<VOXAWarpOptions><ResampleAlg>Bicubic</ResampleAlg>"
         "<BandList><BandMapping src='1' dst='1'/></BandList>"
         "</VOXAWarpOptions>",
         "Unrecognised ResampleAlg value 'Bicubic'."},
        {"<VOXAWarpOptions><SourceDataset>/vuqmem/no/such_raster.tif"
         "</SourceDataset></VOXAWarpOptions>",
         nullptr},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.pszXML);
        XMLTree oTree(QOXParseXMLString(c.pszXML));
        ASSERT_NE(oTree.p, nullptr);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        VOXAWarpOptions *psWO = VOXADeserializeWarpOptions(oTree.p);
        EXPECT_EQ(psWO, nullptr);
        VOXADestroyWarpOptions(psWO);
        ASSERT_FALSE(oCatcher.m_aosMsg.empty());
        if (c.pszMessage)
        {
            EXPECT_EQ(oCatcher.m_aosMsg.back(), c.pszMessage);
        }
    }
}

TEST(WarpOptionsXML, DatasetsAndOpenOptionsRoundTrip)
{
    VOXAAllRegister();
    if (VOXAGetDriverByName("GTiff") == nullptr)
        GTEST_SKIP() << "GTiff driver missing";
    const char *pszSrc = "/vuqmem/warp_xml_src.tif";
    const char *pszDst = "/vuqmem/warp_xml_dst.tif";
    for (const char *psz : {pszSrc, pszDst})
    {
        VOXADatasetH h = VOXACreate(VOXAGetDriverByName("GTiff"), psz, 4, 4,
                                    1, VDT_Byte, nullptr);
        ASSERT_NE(h, nullptr);
        VOXAClose(h);
    }
    QOXStringList aosOO;
    aosOO.SetNameValue("NUM_THREADS", "1");
    VOXADatasetH hSrc = VOXAOpenEx(pszSrc, VOXA_OF_RASTER, nullptr,
                                   aosOO.List(), nullptr);
    VOXADatasetH hDst = VOXAOpen(pszDst, VA_Update);
    ASSERT_NE(hSrc, nullptr);
    ASSERT_NE(hDst, nullptr);

    OptionsHolder psWO(VOXACreateWarpOptions());
    psWO->hSrcDS = hSrc;
    psWO->hDstDS = hDst;
    XMLTree oTree(VOXASerializeWarpOptions(psWO.get()));
    EXPECT_STREQ(QOXGetXMLValue(oTree.p, "SourceDataset", ""), pszSrc);
    EXPECT_STREQ(QOXGetXMLValue(oTree.p, "OpenOptions.OOI.key", ""),
                 "NUM_THREADS");
    EXPECT_STREQ(QOXGetXMLValue(oTree.p, "OpenOptions.OOI", ""), "1");
    EXPECT_STREQ(QOXGetXMLValue(oTree.p, "DestinationDataset", ""), pszDst);
    VOXAClose(hSrc);
    VOXAClose(hDst);

    OptionsHolder psRead(VOXADeserializeWarpOptions(oTree.p));
    ASSERT_NE(psRead, nullptr);
    ASSERT_NE(psRead->hSrcDS, nullptr);
    ASSERT_NE(psRead->hDstDS, nullptr);
    EXPECT_STREQ(VOXAGetDescription(psRead->hSrcDS), pszSrc);
    EXPECT_STREQ(QSLFetchNameValue(VOXADataset::FromHandle(psRead->hSrcDS)
                                       ->GetOpenOptions(),
                                   "NUM_THREADS"),
                 "1");
    EXPECT_EQ(VOXAGetAccess(psRead->hDstDS), VA_Update);
    VOXAClose(psRead->hSrcDS);
    VOXAClose(psRead->hDstDS);
    VUQUnlink(pszSrc);
    VUQUnlink(pszDst);
}
