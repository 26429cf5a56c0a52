// Derived bands: the pixel-function registry, the band's document form
// (reading errors, writing back), the arguments handed to functions (from
// the document and from the function's metadata), buffer initialisation,
// source transfer types, bands made in code, documents opened through the
// open road and the statistics of the computed pixels.
#include "vrt_derived_test_util.h"

#include <cmath>
#include <cstring>

using namespace vrttest;

namespace
{

/* What the last call of the recording functions saw. */
struct Recorded
{
    int nCalls = 0;
    int nSources = -1;
    VOXADataType eSrcType = VDT_Unknown;
    VOXADataType eBufType = VDT_Unknown;
    std::vector<std::string> aosArgs{};
    std::vector<double> adfFirstSource{};
};
Recorded gRecorded;

QOXErr RecordingFunc(void **papoSources, int nSources, void *pData,
                     int nBufXSize, int nBufYSize, VOXADataType eSrcType,
                     VOXADataType eBufType, int nPixelSpace, int nLineSpace,
                     QSLConstList papszArgs)
{
    gRecorded.nCalls++;
    gRecorded.nSources = nSources;
    gRecorded.eSrcType = eSrcType;
    gRecorded.eBufType = eBufType;
    gRecorded.aosArgs.clear();
    for (int i = 0; papszArgs != nullptr && papszArgs[i] != nullptr; ++i)
        gRecorded.aosArgs.push_back(papszArgs[i]);
    gRecorded.adfFirstSource.assign(static_cast<size_t>(nBufXSize) *
                                        nBufYSize,
                                    0.0);
    if (nSources > 0)
        VOXACopyWords(papoSources[0], eSrcType,
                      VOXAGetDataTypeSizeBytes(eSrcType),
                      gRecorded.adfFirstSource.data(), VDT_Float64, 8,
                      nBufXSize * nBufYSize);
    /* Writes 7 everywhere. */
    const double dfSeven = 7;
    for (int iLine = 0; iLine < nBufYSize; ++iLine)
        VOXACopyWords(&dfSeven, VDT_Float64, 0,
                      static_cast<uint8_t *>(pData) +
                          static_cast<int64_t>(iLine) * nLineSpace,
                      eBufType, nPixelSpace, nBufXSize);
    return QE_None;
}

QOXErr OneFunc(void **, int, void *pData, int nBufXSize, int nBufYSize,
               VOXADataType, VOXADataType eBufType, int nPixelSpace,
               int nLineSpace)
{
    const double dfOne = 1;
    for (int iLine = 0; iLine < nBufYSize; ++iLine)
        VOXACopyWords(&dfOne, VDT_Float64, 0,
                      static_cast<uint8_t *>(pData) +
                          static_cast<int64_t>(iLine) * nLineSpace,
                      eBufType, nPixelSpace, nBufXSize);
    return QE_None;
}

QOXErr TwoFunc(void **, int, void *pData, int nBufXSize, int nBufYSize,
               VOXADataType, VOXADataType eBufType, int nPixelSpace,
               int nLineSpace)
{
    const double dfTwo = 2;
    for (int iLine = 0; iLine < nBufYSize; ++iLine)
        VOXACopyWords(&dfTwo, VDT_Float64, 0,
                      static_cast<uint8_t *>(pData) +
                          static_cast<int64_t>(iLine) * nLineSpace,
                      eBufType, nPixelSpace, nBufXSize);
    return QE_None;
}

QOXErr FailingFunc(void **, int, void *, int, int, VOXADataType, VOXADataType,
                   int, int)
{
    return QE_Warning;
}

}  // namespace

TEST(VRTDerivedRegistry, RegistrationAndLookup)
{
    RegisterDrivers();
    /* The built-in functions are there once the driver registered. */
    for (const char *pszName :
         {"real", "imag", "complex", "polar", "mod", "phase", "conj", "sum",
          "diff", "mul", "div", "cmul", "inv", "intensity", "sqrt", "log10",
          "dB", "exp", "dB2amp", "dB2pow", "pow", "interpolate_linear",
          "interpolate_exp", "replace_nodata", "scale"})
        EXPECT_NE(VRTDerivedRasterBand::GetPixelFunction(pszName), nullptr)
            << pszName;
    EXPECT_EQ(VRTDerivedRasterBand::GetPixelFunction("Real"), nullptr);
    EXPECT_EQ(VRTDerivedRasterBand::GetPixelFunction(""), nullptr);
    EXPECT_EQ(VRTDerivedRasterBand::GetPixelFunction(nullptr), nullptr);
    EXPECT_EQ(VRTDerivedRasterBand::GetPixelFunction("sum")->osMetadata,
              "<PixelFunctionArgumentsList>   <Argument name='k' "
              "description='Optional constant term' type='double' "
              "default='0.0' /></PixelFunctionArgumentsList>");
    EXPECT_EQ(VRTDerivedRasterBand::GetPixelFunction("real")->osMetadata, "");

    /* Nothing is stored for an empty or null name or a null function. */
    EXPECT_EQ(VOXAAddDerivedBandPixelFunc("", OneFunc), QE_None);
    EXPECT_EQ(VOXAAddDerivedBandPixelFunc(nullptr, OneFunc), QE_None);
    EXPECT_EQ(VOXAAddDerivedBandPixelFunc("test_null_func", nullptr),
              QE_None);
    EXPECT_EQ(VOXAAddDerivedBandPixelFuncWithArgs("test_null_func", nullptr,
                                                  "<x/>"),
              QE_None);
    EXPECT_EQ(VRTDerivedRasterBand::GetPixelFunction("test_null_func"),
              nullptr);
    EXPECT_EQ(VRTDerivedRasterBand::GetPixelFunction(""), nullptr);

    /* A second registration replaces function and metadata. */
    EXPECT_EQ(VOXAAddDerivedBandPixelFuncWithArgs(
                  "test_replaced", RecordingFunc,
                  "<PixelFunctionArgumentsList/>"),
              QE_None);
    EXPECT_EQ(VRTDerivedRasterBand::AddPixelFunction("test_replaced", TwoFunc),
              QE_None);
    const VRTPixelFunctionEntry *poEntry =
        VRTDerivedRasterBand::GetPixelFunction("test_replaced");
    ASSERT_NE(poEntry, nullptr);
    EXPECT_EQ(poEntry->osMetadata, "");

    DerivedFixture oFix(2, 2,
                        "<PixelFunctionType>test_replaced</PixelFunctionType>");
    ASSERT_EQ(oFix.eInitErr, QE_None);
    EXPECT_EQ(ReadAll(oFix.poBand), std::vector<double>(4, 2.0));
}

TEST(VRTDerivedBand, DocumentErrors)
{
    RegisterDrivers();
    struct Case
    {
        const char *pszChildren;
        QOXErr eExpected;
        const char *pszMessage;
        QOXErrorNum nNum;
    };
    const Case aoCases[] = {
        {"", QE_Failure, "PixelFunctionType missing", QOXE_Generic},
        {"<PixelFunctionType></PixelFunctionType>", QE_Failure,
         "PixelFunctionType missing", QOXE_Generic},
        {"<PixelFunctionType>sum</PixelFunctionType>"
         "<PixelFunctionLanguage>Lua</PixelFunctionLanguage>",
         QE_Failure, "Unsupported PixelFunctionLanguage", QOXE_Unsupported},
        {"<PixelFunctionType>sum</PixelFunctionType>"
         "<PixelFunctionLanguage>c</PixelFunctionLanguage>",
         QE_None, "", QOXE_NoError},
        {"<PixelFunctionType>sum</PixelFunctionType>"
         "<PixelFunctionLanguage>python</PixelFunctionLanguage>",
         QE_None, "", QOXE_NoError},
        {"<PixelFunctionType>sum</PixelFunctionType>"
         "<PixelFunctionCode>x = 1</PixelFunctionCode>",
         QE_Failure, "PixelFunctionCode can only be used with Python",
         QOXE_Unsupported},
        {"<PixelFunctionType>f</PixelFunctionType>"
         "<PixelFunctionLanguage>Python</PixelFunctionLanguage>"
         "<BufferRadius>-1</BufferRadius>",
         QE_Failure, "Invalid value for BufferRadius", QOXE_Generic},
        {"<PixelFunctionType>f</PixelFunctionType>"
         "<PixelFunctionLanguage>Python</PixelFunctionLanguage>"
         "<BufferRadius>1025</BufferRadius>",
         QE_Failure, "Invalid value for BufferRadius", QOXE_Generic},
        {"<PixelFunctionType>f</PixelFunctionType>"
         "<PixelFunctionLanguage>Python</PixelFunctionLanguage>"
         "<BufferRadius>1024</BufferRadius>",
         QE_None, "", QOXE_NoError},
        {"<PixelFunctionType>sum</PixelFunctionType>"
         "<BufferRadius>7</BufferRadius>",
         QE_Failure, "BufferRadius can only be used with Python",
         QOXE_Unsupported},
        /* No leading digits reads as 0. */
        {"<PixelFunctionType>sum</PixelFunctionType>"
         "<BufferRadius>abc</BufferRadius>",
         QE_None, "", QOXE_NoError},
    };
    for (const Case &oCase : aoCases)
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DerivedFixture oFix(2, 2, oCase.pszChildren);
        EXPECT_EQ(oFix.eInitErr, oCase.eExpected) << oCase.pszChildren;
        if (oCase.pszMessage[0] != '\0')
        {
            ASSERT_FALSE(oCatcher.m_aosMsg.empty()) << oCase.pszChildren;
            EXPECT_EQ(oCatcher.m_aosMsg.back(), oCase.pszMessage);
            EXPECT_EQ(oCatcher.m_anNum.back(), oCase.nNum);
        }
    }
}

TEST(VRTDerivedBand, DocumentRoundTrip)
{
    DerivedFixture oFix(
        2, 2,
        "<PixelFunctionType>sum</PixelFunctionType>"
        "<PixelFunctionArguments k='1.5' b=\"x&amp;y\"><Ignored/>text"
        "</PixelFunctionArguments>"
        "<SourceTransferType>Int32</SourceTransferType>",
        {{1, 0, 2, 0, 3, 0, 4, 0}, {1, 0, 1, 0, 1, 0, 1, 0}}, VDT_CFloat64);
    ASSERT_EQ(oFix.eInitErr, QE_None);
    EXPECT_EQ(oFix.poBand->eSourceTransferType, VDT_Int32);

    QOXXMLNode *psTree = oFix.poBand->SerializeToXML(nullptr);
    ASSERT_NE(psTree, nullptr);
    char *pszXML = QOXSerializeXMLTree(psTree);
    const std::string osXML = pszXML;
    VUQFree(pszXML);
    EXPECT_EQ(std::string(QOXGetXMLValue(psTree, "subClass", "")),
              "VRTDerivedRasterBand");
    EXPECT_EQ(QOXGetXMLNode(psTree, "PixelFunctionLanguage"), nullptr);
    EXPECT_EQ(std::string(QOXGetXMLValue(psTree, "PixelFunctionType", "")),
              "sum");
    EXPECT_EQ(
        std::string(QOXGetXMLValue(psTree, "PixelFunctionArguments.k", "")),
        "1.5");
    EXPECT_EQ(
        std::string(QOXGetXMLValue(psTree, "PixelFunctionArguments.b", "")),
        "x&y");
    EXPECT_EQ(std::string(QOXGetXMLValue(psTree, "SourceTransferType", "")),
              "Int32");
    EXPECT_EQ(QOXGetXMLNode(psTree, "BufferRadius"), nullptr);
    EXPECT_EQ(QOXGetXMLNode(psTree, "PixelFunctionCode"), nullptr);
    /* The attribute follows those already present; the elements follow
     * the sources. */
    EXPECT_LT(osXML.find("band=\"1\""), osXML.find("subClass="));
    EXPECT_LT(osXML.find("<SimpleSource"), osXML.find("<PixelFunctionType"));
    QOXDestroyXMLNode(psTree);

    /* Python bands keep their language, code (as CDATA unless the code holds
     * a CDATA opening itself) and radius. */
    for (const char *pszCode : {"def f(): return '<&>'", "x = '<![CDATA['"})
    {
        QOXXMLNode *psCode = QOXCreateXMLNode(nullptr, QXT_Element,
                                              "PixelFunctionCode");
        QOXCreateXMLNode(psCode, QXT_Text, pszCode);
        char *pszCodeXML = QOXSerializeXMLTree(psCode);
        QOXDestroyXMLNode(psCode);
        DerivedFixture oPy(2, 2,
                           std::string("<PixelFunctionType>f</PixelFunctionType>"
                                       "<PixelFunctionLanguage>Python"
                                       "</PixelFunctionLanguage>") +
                               pszCodeXML + "<BufferRadius>2</BufferRadius>");
        VUQFree(pszCodeXML);
        ASSERT_EQ(oPy.eInitErr, QE_None) << pszCode;
        QOXXMLNode *psPyTree = oPy.poBand->SerializeToXML(nullptr);
        char *pszPyXML = QOXSerializeXMLTree(psPyTree);
        const std::string osPyXML = pszPyXML;
        VUQFree(pszPyXML);
        EXPECT_EQ(
            std::string(QOXGetXMLValue(psPyTree, "PixelFunctionLanguage", "")),
            "Python");
        EXPECT_EQ(std::string(QOXGetXMLValue(psPyTree, "BufferRadius", "")),
                  "2");
        EXPECT_LT(osPyXML.find("PixelFunctionLanguage"),
                  osPyXML.find("PixelFunctionType"));
        if (strstr(pszCode, "<![CDATA[") == nullptr)
            EXPECT_NE(osPyXML.find(std::string("<![CDATA[") + pszCode + "]]>"),
                      std::string::npos)
                << osPyXML;
        else
            EXPECT_NE(osPyXML.find("x = '&lt;![CDATA['"), std::string::npos)
                << osPyXML;
        /* Read back, the code is the same. */
        QOXXMLNode *psReparsed = QOXParseXMLString(osPyXML.c_str());
        ASSERT_NE(psReparsed, nullptr);
        EXPECT_EQ(
            std::string(QOXGetXMLValue(psReparsed, "PixelFunctionCode", "")),
            pszCode);
        QOXDestroyXMLNode(psReparsed);
        QOXDestroyXMLNode(psPyTree);

        /* A read needs the interpreter, which this build does not embed. */
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        QOXErr eErr = QE_None;
        oPy.ReadComplex(VDT_Float64, &eErr);
        EXPECT_EQ(eErr, QE_Failure);
    }
}

TEST(VRTDerivedBand, ArgumentsAndSources)
{
    RegisterDrivers();
    VOXAAddDerivedBandPixelFuncWithArgs(
        "test_recording", RecordingFunc,
        "<PixelFunctionArgumentsList>"
        "<Argument type='constant' name='k' value='1'/>"
        "<Argument type='constant' name='unused' value=''/>"
        "<Argument type='builtin' value='offset'/>"
        "<Argument name='z' type='double' default='3'/>"
        "</PixelFunctionArgumentsList>");

    /* A document argument K replaces the metadata argument k; the builtin
     * offset comes from the band; arguments of other types are not added. */
    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Apart);
        DerivedFixture oFix(2, 1,
                            "<PixelFunctionType>test_recording"
                            "</PixelFunctionType>"
                            "<PixelFunctionArguments K='2' other='x'/>"
                            "<Offset>0.25</Offset>");
        ASSERT_EQ(oFix.eInitErr, QE_None);
        gRecorded = Recorded();
        EXPECT_EQ(ReadAll(oFix.poBand), std::vector<double>(2, 7.0));
        EXPECT_EQ(gRecorded.nCalls, 1);
        EXPECT_EQ(gRecorded.nSources, 0);
        EXPECT_EQ(gRecorded.aosArgs,
                  (std::vector<std::string>{"K=2", "offset=0.25", "other=x"}));
        EXPECT_EQ(voxatest::ReportCatcher::CountIn(
                      oCatcher.m_aosDebug,
                      "Added builtin pixel function argument offset = 0.25"),
                  1);
    }

    /* A band with nodata 5 initialises every source buffer to 5 before the
     * sources are read; the source covers only the first pixel. */
    {
        DerivedFixture oFix(3, 1,
                            "<PixelFunctionType>test_recording"
                            "</PixelFunctionType>"
                            "<NoDataValue>5</NoDataValue>");
        ASSERT_EQ(oFix.eInitErr, QE_None);
        auto poSrc = MakeMem(1, 1, 1, VDT_Float64, {9});
        oFix.poBand->AddSimpleSource(poSrc->GetRasterBand(1), 0, 0, 1, 1, 0,
                                     0, 1, 1);
        gRecorded = Recorded();
        ReadAll(oFix.poBand, VDT_Int16);
        EXPECT_EQ(gRecorded.nSources, 1);
        EXPECT_EQ(gRecorded.eSrcType, VDT_Int16);
        EXPECT_EQ(gRecorded.adfFirstSource,
                  (std::vector<double>{9, 5, 5}));
    }

    /* The source transfer type, when set, is the type of the buffers. */
    {
        DerivedFixture oFix(2, 1,
                            "<PixelFunctionType>test_recording"
                            "</PixelFunctionType>"
                            "<SourceTransferType>UInt16</SourceTransferType>",
                            {{300, 0, 2, 0}}, VDT_CFloat64);
        gRecorded = Recorded();
        ReadAll(oFix.poBand, VDT_Byte);
        EXPECT_EQ(gRecorded.eSrcType, VDT_UInt16);
        EXPECT_EQ(gRecorded.eBufType, VDT_Byte);
        EXPECT_EQ(gRecorded.adfFirstSource, (std::vector<double>{300, 2}));
    }

    /* A builtin the band does not have, and one that does not exist. */
    VOXAAddDerivedBandPixelFuncWithArgs(
        "test_bad_builtin", RecordingFunc,
        "<PixelFunctionArgumentsList>"
        "<Argument type='builtin' value='Nodata'/>"
        "</PixelFunctionArgumentsList>");
    {
        DerivedFixture oFix(
            2, 1, "<PixelFunctionType>test_bad_builtin</PixelFunctionType>");
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        QOXErr eErr = QE_None;
        Read(oFix.poBand, 0, 0, 2, 1, 0, 0, VDT_Float64, &eErr);
        EXPECT_EQ(eErr, QE_Failure);
        EXPECT_TRUE(oCatcher.Has("PixelFunction builtin Nodata not supported"));
        EXPECT_EQ(oCatcher.m_anNum.back(), QOXE_Unsupported);
    }
    VOXAAddDerivedBandPixelFuncWithArgs(
        "test_needs_nodata", RecordingFunc,
        "<PixelFunctionArgumentsList>"
        "<Argument type='builtin' value='NoData'/>"
        "</PixelFunctionArgumentsList>");
    {
        DerivedFixture oFix(
            2, 1, "<PixelFunctionType>test_needs_nodata</PixelFunctionType>");
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        QOXErr eErr = QE_None;
        Read(oFix.poBand, 0, 0, 2, 1, 0, 0, VDT_Float64, &eErr);
        EXPECT_EQ(eErr, QE_Failure);
        EXPECT_TRUE(oCatcher.Has("Raster has no NoData"));
    }

    /* Metadata that does not parse asks for nothing. */
    VOXAAddDerivedBandPixelFuncWithArgs("test_bad_metadata", RecordingFunc,
                                        "<PixelFunctionArgumentsList");
    {
        DerivedFixture oFix(
            2, 1, "<PixelFunctionType>test_bad_metadata</PixelFunctionType>");
        gRecorded = Recorded();
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(ReadAll(oFix.poBand), std::vector<double>(2, 7.0));
        EXPECT_TRUE(gRecorded.aosArgs.empty());
    }
}

TEST(VRTDerivedBand, ReadBehaviour)
{
    RegisterDrivers();
    VOXAAddDerivedBandPixelFunc("test_failing", FailingFunc);

    /* The function's result is the read's result. */
    {
        DerivedFixture oFix(2, 2,
                            "<PixelFunctionType>test_failing</PixelFunctionType>");
        QOXErr eErr = QE_None;
        Read(oFix.poBand, 0, 0, 2, 2, 0, 0, VDT_Float64, &eErr);
        EXPECT_EQ(eErr, QE_Warning);
    }

    /* Writing is refused. */
    {
        DerivedFixture oFix(2, 2, "<PixelFunctionType>sum</PixelFunctionType>");
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        double adf[4] = {};
        EXPECT_EQ(oFix.poBand->IRasterIO(VF_Write, 0, 0, 2, 2, adf, 2, 2,
                                         VDT_Float64, 8, 16, nullptr),
                  QE_Failure);
        EXPECT_TRUE(oCatcher.Has(
            "Writing through VRTSourcedRasterBand is not supported."));
    }

    /* A language other than C and Python, settable only in code, calls
     * nothing and leaves the initialised buffer. */
    {
        DerivedFixture oFix(2, 1,
                            "<PixelFunctionType>sum</PixelFunctionType>"
                            "<NoDataValue>-3</NoDataValue>");
        oFix.poBand->SetPixelFunctionLanguage("Other");
        EXPECT_EQ(ReadAll(oFix.poBand), std::vector<double>(2, -3.0));
    }

    /* Block reads through the cache, windows and strided buffers. */
    {
        DerivedFixture oFix(4, 3, "<PixelFunctionType>sum</PixelFunctionType>",
                            {std::vector<double>(24, 1.0),
                             std::vector<double>(24, 2.5)},
                            VDT_CFloat64);
        EXPECT_EQ(Read(oFix.poBand, 1, 1, 2, 2),
                  std::vector<double>(4, 3.5));
        std::vector<float> afBuf(2 * 4 * 3, -1.0f);
        ASSERT_EQ(oFix.poBand->RasterIO(VF_Read, 0, 0, 4, 3, afBuf.data(), 4,
                                        3, VDT_Float32, 8, 32, nullptr),
                  QE_None);
        for (size_t i = 0; i < afBuf.size(); ++i)
            EXPECT_EQ(afBuf[i], i % 2 == 0 ? 3.5f : -1.0f) << i;
        double dfVal = 0;
        EXPECT_EQ(oFix.poBand->RasterIO(VF_Read, 3, 2, 1, 1, &dfVal, 1, 1,
                                        VDT_Float64, 0, 0, nullptr),
                  QE_None);
        EXPECT_EQ(dfVal, 3.5);
    }

    /* Spacings that pixel functions could not take are refused rather than
     * truncated. */
    {
        DerivedFixture oFix(2, 1, "<PixelFunctionType>sum</PixelFunctionType>",
                            {{1, 0, 2, 0}, {1, 0, 1, 0}}, VDT_CFloat64);
        double adf[2] = {-1, -1};
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(oFix.poBand->IRasterIO(VF_Read, 0, 0, 2, 1, adf, 2, 1,
                                         VDT_Float64, 8,
                                         int64_t(1) << 32, nullptr),
                  QE_Failure);
        EXPECT_EQ(oFix.poBand->IRasterIO(VF_Read, 0, 0, 2, 1, adf, 2, 1,
                                         VDT_Float64, 8, 16, nullptr),
                  QE_None);
        EXPECT_EQ(adf[1], 3);
    }

    /* A document whose derived band reads itself fails instead of
     * recursing without end. */
    {
        const std::string osSelf = MemName("self.vrt");
        WriteFile(osSelf,
                  "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\">"
                  "<VRTRasterBand dataType=\"Byte\" band=\"1\" "
                  "subClass=\"VRTDerivedRasterBand\">"
                  "<PixelFunctionType>inv</PixelFunctionType>"
                  "<SimpleSource><SourceFilename>" +
                      osSelf +
                      "</SourceFilename><SourceBand>1</SourceBand>"
                      "</SimpleSource></VRTRasterBand></VRTDataset>");
        auto poDS = Open(osSelf);
        ASSERT_NE(poDS, nullptr);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        QOXErr eErr = QE_None;
        Read(poDS->GetRasterBand(1), 0, 0, 2, 2, 0, 0, VDT_Float64, &eErr);
        EXPECT_EQ(eErr, QE_Failure);
        EXPECT_TRUE(oCatcher.Has("Recursion detected"));
        poDS.reset();
        VUQUnlink(osSelf.c_str());
    }

    /* A buffer radius widens the source reads (edges repeated where the
     * widened window leaves the raster); the Python step then fails in
     * this build. Windows at every edge and a reduced read. */
    {
        DerivedFixture oFix(5, 4,
                            "<PixelFunctionType>f</PixelFunctionType>"
                            "<PixelFunctionLanguage>Python"
                            "</PixelFunctionLanguage>"
                            "<BufferRadius>2</BufferRadius>",
                            {std::vector<double>(40, 1.0)}, VDT_CFloat64);
        ASSERT_EQ(oFix.eInitErr, QE_None);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        const int anWindows[][6] = {{0, 0, 2, 2, 2, 2}, {3, 2, 2, 2, 2, 2},
                                    {0, 0, 5, 4, 5, 4}, {1, 1, 3, 2, 3, 2},
                                    {0, 0, 5, 4, 2, 2}};
        for (const auto &anWin : anWindows)
        {
            QOXErr eErr = QE_None;
            Read(oFix.poBand, anWin[0], anWin[1], anWin[2], anWin[3],
                 anWin[4], anWin[5], VDT_Float64, &eErr);
            EXPECT_EQ(eErr, QE_Failure);
        }
    }

    /* Coverage is not computed. */
    {
        DerivedFixture oFix(2, 2, "<PixelFunctionType>sum</PixelFunctionType>");
        double dfPct = 0;
        EXPECT_EQ(oFix.poBand->GetDataCoverageStatus(0, 0, 2, 2, 0, &dfPct),
                  VOXA_DATA_COVERAGE_STATUS_UNIMPLEMENTED |
                      VOXA_DATA_COVERAGE_STATUS_DATA);
        EXPECT_EQ(dfPct, -1.0);
    }
}

TEST(VRTDerivedBand, StatisticsOfComputedPixels)
{
    /* The sources hold 1..4 and 10..40; the band is their product, so the
     * sources' own minima and maxima say nothing about it. */
    DerivedFixture oFix(2, 2, "<PixelFunctionType>mul</PixelFunctionType>",
                        {{1, 0, 2, 0, 3, 0, 4, 0}, {10, 0, 20, 0, 30, 0, 40, 0}},
                        VDT_CFloat64);
    double adfMinMax[2] = {0, 0};
    ASSERT_EQ(oFix.poBand->ComputeRasterMinMax(FALSE, adfMinMax), QE_None);
    EXPECT_EQ(adfMinMax[0], 10);
    EXPECT_EQ(adfMinMax[1], 160);
    double dfMin = 0, dfMax = 0, dfMean = 0, dfStd = 0;
    ASSERT_EQ(oFix.poBand->ComputeStatistics(FALSE, &dfMin, &dfMax, &dfMean,
                                             &dfStd, nullptr, nullptr),
              QE_None);
    EXPECT_EQ(dfMean, (10 + 40 + 90 + 160) / 4.0);
    uint64_t anHist[2] = {};
    ASSERT_EQ(oFix.poBand->GetHistogram(0, 200, 2, anHist, FALSE, FALSE,
                                        nullptr, nullptr),
              QE_None);
    EXPECT_EQ(anHist[0], 3u);
    EXPECT_EQ(anHist[1], 1u);
}

TEST(VRTDerivedBand, MadeInCodeAndOpenedFromDocuments)
{
    RegisterDrivers();
    /* AddBand with the derived subclass. */
    {
        VRTDataset oDS(2, 2);
        const char *const apszOptions[] = {
            "subclass=VRTDerivedRasterBand", "PixelFunctionType=inv",
            "SourceTransferType=Float32", nullptr};
        ASSERT_EQ(oDS.AddBand(VDT_Float64, apszOptions), QE_None);
        auto poBand =
            dynamic_cast<VRTDerivedRasterBand *>(oDS.GetRasterBand(1));
        ASSERT_NE(poBand, nullptr);
        EXPECT_STREQ(poBand->pszFuncName, "inv");
        EXPECT_EQ(poBand->eSourceTransferType, VDT_Float32);
        auto poSrc = MakeMem(2, 2, 1, VDT_Float64, {1, 2, 4, 0});
        poBand->AddSimpleSource(poSrc->GetRasterBand(1));
        EXPECT_EQ(ReadAll(poBand),
                  (std::vector<double>{1, 0.5, 0.25, HUGE_VAL}));

        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        const char *const apszBad[] = {"subclass=VRTDerivedRasterBand",
                                       "SourceTransferType=Float128",
                                       nullptr};
        EXPECT_EQ(oDS.AddBand(VDT_Float64, apszBad), QE_Failure);
        EXPECT_TRUE(oCatcher.Has("invalid SourceTransferType: \"Float128\"."));
        EXPECT_EQ(oDS.GetRasterCount(), 1);
    }

    /* A document with a derived band and a derived mask band, over a
     * GeoTIFF in memory, written back and reopened. */
    const std::string osTif = MemName("derived.tif");
    {
        auto poMem = MakeMem(3, 2, 2, VDT_Int16,
                             {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60});
        auto poDrv = static_cast<VOXADriver *>(VOXAGetDriverByName("GTiff"));
        DatasetPtr poTif(poDrv->CreateCopy(osTif.c_str(), poMem.get(), FALSE,
                                           nullptr, nullptr, nullptr));
        ASSERT_NE(poTif, nullptr);
    }
    const std::string osSources =
        "<SimpleSource><SourceFilename>" + osTif +
        "</SourceFilename><SourceBand>1</SourceBand></SimpleSource>"
        "<SimpleSource><SourceFilename>" + osTif +
        "</SourceFilename><SourceBand>2</SourceBand></SimpleSource>";
    const std::string osDoc =
        "<VRTDataset rasterXSize=\"3\" rasterYSize=\"2\">"
        "<VRTRasterBand dataType=\"Float32\" band=\"1\" "
        "subClass=\"VRTDerivedRasterBand\">"
        "<PixelFunctionType>diff</PixelFunctionType>" +
        osSources +
        "<MaskBand><VRTRasterBand dataType=\"Byte\" "
        "subClass=\"VRTDerivedRasterBand\">"
        "<PixelFunctionType>sum</PixelFunctionType>"
        "<PixelFunctionArguments k='-11'/>" +
        osSources +
        "</VRTRasterBand></MaskBand>"
        "</VRTRasterBand></VRTDataset>";
    const std::string osVRT = MemName("derived.vrt");
    WriteFile(osVRT, osDoc);
    auto poDS = Open(osVRT);
    ASSERT_NE(poDS, nullptr);
    VOXARasterBand *poBand = poDS->GetRasterBand(1);
    EXPECT_EQ(ReadAll(poBand),
              (std::vector<double>{-9, -18, -27, -36, -45, -54}));
    EXPECT_EQ(ReadAll(poBand->GetMaskBand()),
              (std::vector<double>{0, 11, 22, 33, 44, 55}));

    /* Written back, the document reads the same. */
    char **papszXML = poDS->GetMetadata("xml:VRT");
    ASSERT_NE(papszXML, nullptr);
    auto poCopy = Open(papszXML[0]);
    ASSERT_NE(poCopy, nullptr);
    EXPECT_EQ(ReadAll(poCopy->GetRasterBand(1)),
              (std::vector<double>{-9, -18, -27, -36, -45, -54}));
    EXPECT_EQ(ReadAll(poCopy->GetRasterBand(1)->GetMaskBand()),
              (std::vector<double>{0, 11, 22, 33, 44, 55}));
    VUQUnlink(osVRT.c_str());
    VUQUnlink(osTif.c_str());
}
