// HFA metadata tables, statistics and histogram items, polynomial
// transform stacks and camera models through the flat interface.
#include "hfa_test_util.h"

#include <cmath>

using namespace hfatest;

namespace
{

TEST(HFAMetadata, GeneralTableRoundTrip)
{
    ScratchDir oDir("hfa_md");
    const std::string osName = oDir / "md.img";
    hfainfo *psInfo = HFACreate(osName.c_str(), 10, 10, 2, EPT_u8, nullptr);
    ASSERT_NE(psInfo, nullptr);
    char **papszMD = nullptr;
    papszMD = QSLAddString(papszMD, "FOO=abc");
    papszMD = QSLAddString(papszMD, "NOEQUALS");
    papszMD = QSLAddString(papszMD, "EMPTY=");
    const std::string osLong = "Long=" + std::string(300, 'x');
    papszMD = QSLAddString(papszMD, osLong.c_str());
    ASSERT_EQ(HFASetMetadata(psInfo, 0, papszMD), QE_None);
    ASSERT_EQ(HFASetMetadata(psInfo, 2, papszMD), QE_None);
    EXPECT_EQ(HFASetMetadata(psInfo, 3, papszMD), QE_Failure);
    QSLDestroy(papszMD);
    /* Rewriting an item replaces its value. */
    char **papszMD2 = QSLAddString(nullptr, "FOO=second");
    ASSERT_EQ(HFASetMetadata(psInfo, 0, papszMD2), QE_None);
    QSLDestroy(papszMD2);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r");
    ASSERT_NE(psInfo, nullptr);
    for (int nBand : {0, 2})
    {
        char **papszRead = HFAGetMetadata(psInfo, nBand);
        ASSERT_NE(papszRead, nullptr);
        EXPECT_EQ(QSLCount(papszRead), 3) << nBand;
        EXPECT_STREQ(QSLFetchNameValue(papszRead, "FOO"),
                     nBand == 0 ? "second" : "abc");
        EXPECT_STREQ(QSLFetchNameValue(papszRead, "EMPTY"), "");
        EXPECT_EQ(std::string(QSLFetchNameValue(papszRead, "Long")),
                  std::string(300, 'x'));
        QSLDestroy(papszRead);
    }
    EXPECT_EQ(HFAGetMetadata(psInfo, 1), nullptr);
    EXPECT_EQ(HFAGetMetadata(psInfo, 5), nullptr);
    EXPECT_EQ(psInfo->poRootEntry->GetIntField(
                  "Layer_2.VOXA_MetaData.FOO:maxNumChars"),
              4);
    HFAClose(psInfo);

    /* A table of two rows is not metadata. */
    psInfo = HFAOpen(osName.c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    psInfo->poRootEntry->GetNamedChild("VOXA_MetaData")
        ->SetIntField("numrows", 2);
    EXPECT_EQ(HFAGetMetadata(psInfo, 0), nullptr);
    HFAClose(psInfo);
}

TEST(HFAMetadata, StatisticsAndHistogramItems)
{
    ScratchDir oDir("hfa_stat");
    const std::string osName = oDir / "st.img";
    hfainfo *psInfo = HFACreate(osName.c_str(), 10, 10, 1, EPT_u8, nullptr);
    ASSERT_NE(psInfo, nullptr);
    char **papszMD = nullptr;
    papszMD = QSLAddString(papszMD, "STATISTICS_MINIMUM=0");
    papszMD = QSLAddString(papszMD, "STATISTICS_MAXIMUM=255");
    papszMD = QSLAddString(papszMD, "STATISTICS_M=12.5");
    ASSERT_EQ(HFASetMetadata(psInfo, 1, papszMD), QE_None);
    QSLDestroy(papszMD);
    HFAEntry *poLayer = psInfo->papoBands[0]->poNode;
    EXPECT_EQ(poLayer->GetNamedChild("VOXA_MetaData"), nullptr);
    ASSERT_NE(poLayer->GetNamedChild("Statistics"), nullptr);
    ASSERT_NE(poLayer->GetNamedChild("StatisticsParameters"), nullptr);
    /* "STATISTICS_M" matches the first row whose item begins with it. */
    EXPECT_EQ(poLayer->GetDoubleField("Statistics:minimum"), 12.5);
    EXPECT_EQ(poLayer->GetDoubleField("Statistics:maximum"), 255);
    double dfMin = 0, dfMax = 0;
    EXPECT_EQ(HFAGetDataRange(psInfo, 1, &dfMin, &dfMax), QE_None);

    papszMD = nullptr;
    papszMD = QSLAddString(papszMD, "STATISTICS_HISTONUMBINS=3");
    papszMD = QSLAddString(papszMD, "STATISTICS_HISTOMIN=0");
    papszMD = QSLAddString(papszMD, "STATISTICS_HISTOMAX=2");
    papszMD = QSLAddString(papszMD, "STATISTICS_HISTOBINVALUES=1|2|3|");
    ASSERT_EQ(HFASetMetadata(psInfo, 1, papszMD), QE_None);
    QSLDestroy(papszMD);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    poLayer = psInfo->papoBands[0]->poNode;
    HFAEntry *poHisto = poLayer->GetNamedChild("Descriptor_Table.Histogram");
    ASSERT_NE(poHisto, nullptr);
    EXPECT_EQ(poHisto->GetIntField("numRows"), 3);
    EXPECT_STREQ(poLayer->GetStringField(
                     "Descriptor_Table.#Bin_Function#:binFunctionType"),
                 "linear");
    EXPECT_EQ(poLayer->GetIntField("HistogramParameters:BinFunction.numBins"),
              3);
    const uint32_t nOffset =
        static_cast<uint32_t>(poHisto->GetIntField("columnDataPtr"));
    auto ReadBins = [&]()
    {
        std::vector<double> adf(3);
        VUQFSeekL(psInfo->fpFile, nOffset, SEEK_SET);
        VUQFReadL(adf.data(), 8, 3, psInfo->fpFile);
        return adf;
    };
    EXPECT_EQ(ReadBins(), (std::vector<double>{1, 2, 3}));

    /* Existing histogram: only values followed by a bar are written. */
    papszMD = QSLAddString(nullptr, "STATISTICS_HISTOBINVALUES=7|8");
    ASSERT_EQ(HFASetMetadata(psInfo, 1, papszMD), QE_None);
    QSLDestroy(papszMD);
    EXPECT_EQ(ReadBins(), (std::vector<double>{7, 2, 3}));
    HFAClose(psInfo);
}

TEST(HFAMetadata, TransformStacks)
{
    ScratchDir oDir("hfa_xform");
    const std::string osName = oDir / "x.img";
    hfainfo *psInfo = HFACreate(osName.c_str(), 10, 10, 2, EPT_u8, nullptr);
    ASSERT_NE(psInfo, nullptr);

    Efga_Polynomial asForward[2] = {};
    asForward[0].order = 2;
    Efga_Polynomial *psForward = asForward;
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        EXPECT_EQ(HFAWriteXFormStack(psInfo, 0, 1, &psForward, &psForward),
                  QE_Failure);
        EXPECT_TRUE(oCatcher.Has("only supports order 1 polynomials"));
    }
    EXPECT_EQ(psInfo->poRootEntry->GetNamedChild("Layer_1.MapToPixelXForm"),
              nullptr);

    asForward[0].order = 1;
    asForward[0].polycoefmtx[0] = 2;
    asForward[0].polycoefmtx[3] = 3;
    asForward[0].polycoefvector[0] = 10;
    asForward[0].polycoefvector[1] = 20;
    asForward[1] = asForward[0];
    asForward[1].order = 2;
    asForward[1].polycoefmtx[4] = 99; /* not written: order 1 only */
    EXPECT_EQ(HFAWriteXFormStack(psInfo, 3, 2, &psForward, &psForward),
              QE_Failure);
    ASSERT_EQ(HFAWriteXFormStack(psInfo, 0, 2, &psForward, &psForward),
              QE_None);
    ASSERT_EQ(HFAClose(psInfo), 0);

    psInfo = HFAOpen(osName.c_str(), "r+");
    ASSERT_NE(psInfo, nullptr);
    Efga_Polynomial *pasFwd = nullptr, *pasRev = nullptr;
    ASSERT_EQ(HFAReadXFormStack(psInfo, &pasFwd, &pasRev), 2);
    EXPECT_EQ(pasFwd[1].order, 1);
    EXPECT_EQ(pasFwd[1].polycoefmtx[4], 0);
    double x = 1, y = 1;
    EXPECT_TRUE(HFAEvaluateXFormStack(1, TRUE, pasFwd, &x, &y));
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 23);
    /* The reverse steps undo the forward ones. */
    x = 5;
    y = 7;
    EXPECT_TRUE(HFAEvaluateXFormStack(2, TRUE, pasFwd, &x, &y));
    EXPECT_TRUE(HFAEvaluateXFormStack(2, FALSE, pasRev, &x, &y));
    EXPECT_NEAR(x, 5, 1e-12);
    EXPECT_NEAR(y, 7, 1e-12);
    VUQFree(pasFwd);
    VUQFree(pasRev);

    /* An order-2 step in the file gets an order-2 reverse with only the
     * affine terms. */
    HFAEntry *poXForm0 =
        psInfo->poRootEntry->GetNamedChild("Layer_1.MapToPixelXForm.XForm0");
    ASSERT_NE(poXForm0, nullptr);
    HFAEntry::DetachAndDelete(psInfo->poRootEntry->GetNamedChild(
        "Layer_1.MapToPixelXForm.XForm1"));
    HFAEntry *poXForm = HFAEntry::CreateNode(psInfo, "XForm1",
                                             "Efga_Polynomial",
                                             poXForm0->GetParent());
    poXForm->EnsureDataSize(8 * 4 + 8 + 12 * 4 + 8 + 12 + 10 * 8 + 8 + 12 +
                            16);
    poXForm->SetIntField("order", 2);
    poXForm->SetIntField("numdimtransform", 2);
    poXForm->SetIntField("numdimpolynomial", 2);
    poXForm->SetIntField("termcount", 6);
    poXForm->SetIntField("polycoefmtx[-3]", EPT_f64);
    poXForm->SetIntField("polycoefmtx[-2]", 5);
    poXForm->SetIntField("polycoefmtx[-1]", 2);
    for (int i = 0; i < 10; ++i)
        poXForm->SetDoubleField(
            ("polycoefmtx[" + std::to_string(i) + "]").c_str(),
            i == 0 || i == 3 ? 1.0 : 0.5);
    poXForm->SetIntField("polycoefvector[-3]", EPT_f64);
    poXForm->SetIntField("polycoefvector[-2]", 1);
    poXForm->SetIntField("polycoefvector[-1]", 2);
    poXForm->SetDoubleField("polycoefvector[0]", 4);
    poXForm->SetDoubleField("polycoefvector[1]", 6);
    ASSERT_EQ(HFAReadXFormStack(psInfo, &pasFwd, &pasRev), 2);
    EXPECT_EQ(pasFwd[1].order, 2);
    EXPECT_EQ(pasFwd[1].polycoefmtx[9], 0.5);
    EXPECT_EQ(pasRev[1].order, 2);
    EXPECT_EQ(pasRev[1].polycoefmtx[4], 0.0);
    EXPECT_EQ(pasRev[1].polycoefmtx[9], 0.0);
    x = 1;
    y = 2;
    EXPECT_TRUE(HFAEvaluateXFormStack(1, TRUE, pasFwd + 1, &x, &y));
    EXPECT_EQ(x, 4 + 1 + 0.5 * 2 + 0.5 * 1 + 0.5 * 2 + 0.5 * 4);
    VUQFree(pasFwd);
    VUQFree(pasRev);

    Efga_Polynomial sBad = {};
    sBad.order = 4;
    x = 3;
    EXPECT_FALSE(HFAEvaluateXFormStack(1, TRUE, &sBad, &x, &y));
    EXPECT_EQ(x, 3);
    HFAClose(psInfo);
}

TEST(HFAMetadata, CameraModel)
{
    ScratchDir oDir("hfa_cam");
    const std::string osName = oDir / "cam.img";
    hfainfo *psInfo = HFACreate(osName.c_str(), 10, 10, 1, EPT_u8, nullptr);
    ASSERT_NE(psInfo, nullptr);
    EXPECT_EQ(HFAReadCameraModel(psInfo), nullptr);

    /* A small camera type the file's dictionary learns. */
    HFAType *poType = new HFAType();
    ASSERT_NE(poType->Initialize("{0:pcdirection,1:dz_mean,"
                                 "6:dforSrcAffine,1:oEmif_String,"
                                 "outputHorizontalUnits,}Camera_ModelX,"),
              nullptr);
    psInfo->poDict->AddType(poType);
    ASSERT_TRUE(poType->CompleteDefn(psInfo->poDict));
    HFAEntry *poHeader = HFAEntry::CreateNode(
        psInfo, "MapToPixelXForm", "Exfr_GenericXFormHeader",
        psInfo->papoBands[0]->poNode);
    HFAEntry *poCam =
        HFAEntry::CreateNode(psInfo, "XForm0", "Camera_ModelX", poHeader);
    poCam->EnsureDataSize(8 + 8 + 8 + 48 + 8 + 16);
    poCam->SetStringField("direction", "up");
    poCam->SetDoubleField("z_mean", 12.5);
    poCam->SetDoubleField("forSrcAffine[2]", -3);
    poCam->SetStringField("outputHorizontalUnits.string", "meters");

    char **papszCam = nullptr;
    {
        ReportCatcher oCatcher(DebugReports::Drop);
        papszCam = HFAReadCameraModel(psInfo);
        EXPECT_TRUE(oCatcher.Has("Cannot find outputProjection"));
    }
    ASSERT_NE(papszCam, nullptr);
    EXPECT_EQ(QSLCount(papszCam), 47);
    EXPECT_STREQ(QSLFetchNameValue(papszCam, "direction"), "up");
    EXPECT_STREQ(QSLFetchNameValue(papszCam, "z_mean"), "12.5");
    EXPECT_STREQ(QSLFetchNameValue(papszCam, "forSrcAffine[2]"), "-3");
    EXPECT_STREQ(QSLFetchNameValue(papszCam, "refType"), "");
    EXPECT_STREQ(QSLFetchNameValue(papszCam, "LensDistortion[2]"), "");
    EXPECT_STREQ(QSLFetchNameValue(papszCam, "outputHorizontalUnits"),
                 "meters");
    EXPECT_EQ(QSLFetchNameValue(papszCam, "outputProjection"), nullptr);
    QSLDestroy(papszCam);
    HFAClose(psInfo);
}

}  // namespace
