// HFA files against a reader and a writer of the published layout written
// apart from the library (Python): files the library creates are walked
// node by node and block by block, and files the Python writer builds for
// every pixel type, coded or not, with spill files, read back through the
// flat interface.
#include "hfa_test_util.h"
#include "hfa_layout_py.h"

#include <map>
#include <random>
#include <sstream>

using namespace hfatest;

namespace
{

std::vector<std::string> Lines(const std::string &os)
{
    std::vector<std::string> aos;
    std::istringstream oIn(os);
    std::string osLine;
    while (std::getline(oIn, osLine))
        aos.push_back(osLine);
    return aos;
}

std::vector<std::string> Split(const std::string &os, char ch)
{
    std::vector<std::string> aos;
    std::string osItem;
    std::istringstream oIn(os);
    while (std::getline(oIn, osItem, ch))
        aos.push_back(osItem);
    return aos;
}

/* Stored-form bytes of block iBlock of a test layer: long runs, noise or a
 * short-run gradient, depending on the block. */
std::vector<uint8_t> MakeStoredBlock(EPTType eType, int nBlockSize, int iBlock,
                                     std::mt19937 &oRng)
{
    const size_t nBytes = StoredBlockBytes(nBlockSize, eType);
    std::vector<uint8_t> aby(nBytes);
    const int nItem = std::max(1, HFAGetDataTypeBits(eType) / 8);
    for (size_t i = 0; i < nBytes; ++i)
    {
        switch (iBlock % 3)
        {
            case 0:
                aby[i] = static_cast<uint8_t>((i / (97 * nItem)) * 37);
                break;
            case 1:
                aby[i] = static_cast<uint8_t>(oRng());
                break;
            default:
                aby[i] = static_cast<uint8_t>((i / 5) & 0x0f);
                break;
        }
    }
    return aby;
}

struct LibraryFile
{
    std::string osPath;
    EPTType eType;
    int nBands;
    std::string osStorage;
    std::vector<std::vector<uint8_t>> aabyExpected; /* per band */
};

TEST(HFALayout, LibraryFilesWalkedByTheLayoutReader)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("hfa_layout_lib");
    ASSERT_FALSE(oDir.Dir().empty());
    std::mt19937 oRng(8383);

    const int nWidth = 100, nHeight = 70, nBlock = 64;
    std::vector<LibraryFile> aoFiles;
    for (int iType = EPT_MIN; iType <= EPT_MAX; ++iType)
    {
        const EPTType eType = static_cast<EPTType>(iType);
        for (const char *pszMode : {"RAW", "RLC", "SPILL"})
        {
            LibraryFile oFile;
            oFile.osPath = oDir / (std::string(pszMode) + "_" +
                                   HFAGetDataTypeName(eType) + ".img");
            oFile.eType = eType;
            oFile.nBands = EQUAL(pszMode, "SPILL") ? 2 : 1;
            char **papszOptions = nullptr;
            if (EQUAL(pszMode, "RLC"))
                papszOptions = QSLSetNameValue(papszOptions, "COMPRESSED", "YES");
            if (EQUAL(pszMode, "SPILL"))
                papszOptions = QSLSetNameValue(papszOptions, "USE_SPILL", "YES");
            hfainfo *psInfo = HFACreate(oFile.osPath.c_str(), nWidth, nHeight,
                                        oFile.nBands, eType, papszOptions);
            QSLDestroy(papszOptions);
            ASSERT_NE(psInfo, nullptr) << oFile.osPath;
            for (int iBand = 1; iBand <= oFile.nBands; ++iBand)
            {
                std::vector<uint8_t> abyAll;
                for (int iBlock = 0; iBlock < 4; ++iBlock)
                {
                    std::vector<uint8_t> aby =
                        MakeStoredBlock(eType, nBlock, iBlock + iBand, oRng);
                    /* The last block stays unwritten: never valid in the
                     * file, zeros of the extended spill file. */
                    if (iBlock == 3)
                        aby.assign(aby.size(), 0);
                    else
                        ASSERT_EQ(HFASetRasterBlock(psInfo, iBand, iBlock % 2,
                                                    iBlock / 2, aby.data()),
                                  QE_None);
                    abyAll.insert(abyAll.end(), aby.begin(), aby.end());
                }
                oFile.aabyExpected.push_back(abyAll);
            }
            ASSERT_EQ(HFAClose(psInfo), 0);
            oFile.osStorage = EQUAL(pszMode, "SPILL")
                                  ? "SPILL:" + std::string(QOXGetBasename(
                                                   oFile.osPath.c_str())) +
                                        ".ige"
                                  : pszMode;
            aoFiles.push_back(oFile);
        }
    }

    std::string osScript = std::string(HFALayoutPyCommon()) +
                           HFALayoutPyReader();
    std::string osArgs;
    for (const auto &oFile : aoFiles)
        osArgs += "'" + oFile.osPath + "',";
    osScript = "import sys\nsys.argv = ['x'," + osArgs + "]\n" + osScript;
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    ASSERT_NE(osOut.find("DONE"), std::string::npos) << osOut;

    std::map<std::string, std::vector<std::string>> oLinesByFile;
    std::string osCurrent;
    for (const std::string &osLine : Lines(osOut))
    {
        if (osLine.rfind("FILE|", 0) == 0)
            osCurrent = osLine.substr(5);
        else
            oLinesByFile[osCurrent].push_back(osLine);
    }

    for (const auto &oFile : aoFiles)
    {
        const std::string osLeaf = QOXGetFilename(oFile.osPath.c_str());
        SCOPED_TRACE(osLeaf);
        const auto &aosLines = oLinesByFile[osLeaf];
        auto Has = [&](const std::string &osWanted)
        {
            for (const auto &os : aosLines)
                if (os == osWanted)
                    return true;
            return false;
        };
        EXPECT_TRUE(Has("NODE|root|root"));
        EXPECT_TRUE(Has("NODE|IMGFormatInfo|ImgFormatInfo831"));
        for (int iBand = 1; iBand <= oFile.nBands; ++iBand)
        {
            const std::string osLayer = "Layer_" + std::to_string(iBand);
            EXPECT_TRUE(Has("NODE|" + osLayer + "|Eimg_Layer"));
            EXPECT_TRUE(Has("NODE|" + osLayer + ".Ehfa_Layer|Ehfa_Layer"));
            if (oFile.osStorage.rfind("SPILL", 0) == 0)
                EXPECT_TRUE(Has("NODE|" + osLayer +
                                ".ExternalRasterDMS|ImgExternalRaster"));
            else
                EXPECT_TRUE(Has("NODE|" + osLayer + ".RasterDMS|Edms_State"));
            EXPECT_TRUE(Has("LAYER|" + osLayer + "|100|70|" +
                            HFAGetDataTypeName(oFile.eType) + "|64|64|" +
                            oFile.osStorage));
            const std::string osDecoded = voxatest::ReadWholeFile(
                oFile.osPath + ".L" + std::to_string(iBand) + ".dec");
            const auto &aby = oFile.aabyExpected[iBand - 1];
            EXPECT_EQ(osDecoded,
                      std::string(reinterpret_cast<const char *>(aby.data()),
                                  aby.size()))
                << "band " << iBand;
        }
        EXPECT_TRUE(Has("HEADER|20|1|" +
                        std::to_string(ReadU32(
                            voxatest::ReadWholeFile(oFile.osPath), 28)) +
                        "|128|38"));
    }
}

TEST(HFALayout, WriterFilesReadThroughTheFlatInterface)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    ScratchDir oDir("hfa_layout_py");
    ASSERT_FALSE(oDir.Dir().empty());
    const std::string osScript =
        "import sys\nsys.argv = ['x', '" + oDir.Dir() + "']\n" +
        HFALayoutPyCommon() + HFALayoutPyWriter();
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    ASSERT_NE(osOut.find("DONE"), std::string::npos) << osOut;

    int nFiles = 0;
    for (const std::string &osLine : Lines(osOut))
    {
        if (osLine.rfind("FILE|", 0) != 0)
            continue;
        const auto aosItems = Split(osLine, '|');
        ASSERT_EQ(aosItems.size(), 5u);
        const std::string osPath = oDir / aosItems[1];
        const EPTType eType = static_cast<EPTType>(atoi(aosItems[2].c_str()));
        const int nLayers = atoi(aosItems[3].c_str());
        SCOPED_TRACE(aosItems[1]);
        nFiles++;

        hfainfo *psInfo = HFAOpen(osPath.c_str(), "r");
        ASSERT_NE(psInfo, nullptr);
        int nXSize = 0, nYSize = 0, nBands = 0;
        HFAGetRasterInfo(psInfo, &nXSize, &nYSize, &nBands);
        EXPECT_EQ(nXSize, 100);
        EXPECT_EQ(nYSize, 70);
        ASSERT_EQ(nBands, nLayers);
        for (int iBand = 1; iBand <= nBands; ++iBand)
        {
            EPTType eBandType = EPT_u8;
            int nBlockX = 0, nBlockY = 0, nCompression = -1;
            ASSERT_EQ(HFAGetBandInfo(psInfo, iBand, &eBandType, &nBlockX,
                                     &nBlockY, &nCompression),
                      QE_None);
            EXPECT_EQ(eBandType, eType);
            EXPECT_EQ(nBlockX, 64);
            EXPECT_EQ(nBlockY, 64);
            EXPECT_EQ(nCompression, atoi(aosItems[4].c_str()));

            const std::string osExpected = voxatest::ReadWholeFile(
                osPath + ".L" + std::to_string(iBand) + ".exp");
            const size_t nStored = StoredBlockBytes(64, eType);
            ASSERT_EQ(osExpected.size(), 4 * nStored);
            std::vector<uint8_t> abyBuf(BufferBlockBytes(64, eType));
            for (int iBlock = 0; iBlock < 4; ++iBlock)
            {
                std::fill(abyBuf.begin(), abyBuf.end(), 0xAB);
                ASSERT_EQ(HFAGetRasterBlockEx(psInfo, iBand, iBlock % 2,
                                              iBlock / 2, abyBuf.data(),
                                              static_cast<int>(abyBuf.size())),
                          QE_None)
                    << iBlock;
                EXPECT_EQ(std::string(reinterpret_cast<char *>(abyBuf.data()),
                                      nStored),
                          osExpected.substr(iBlock * nStored, nStored))
                    << "band " << iBand << " block " << iBlock;
            }
        }
        EXPECT_EQ(HFAClose(psInfo), 0);
    }
    EXPECT_EQ(nFiles, 13 + 10 + 3);
}

}  // namespace
