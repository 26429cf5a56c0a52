// libFuzzer target for the metadata helpers that read outside input: the
// JPEG 2000 box walker and georeferencing boxes, EXIF directories (and rebuilding a block from what
// was read), RPB, "_RPC.TXT" and IMD side files, tile-matrix-set JSON and
// labelled keyword (ODL) labels, and the satellite product readers (a
// second byte picks the product family whose side files get the input). The
// first byte picks the reader, the rest is the file, written to
// "/vuqmem/fuzz_mdhelpers/". Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_mdhelpers && build-fuzz/tests/fuzz/fuzz_mdhelpers
//   tests/fuzz/corpus/fuzz_mdhelpers -dict=tests/fuzz/fuzz_mdhelpers.dict
//   -max_total_time=600
#include "nasakeywordhandler.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_mdreader.h"
#include "voxa_priv.h"
#include "voxa_tilematrixset.h"
#include "voxaexif.h"
#include "voxajp2box.h"
#include "voxajp2metadata.h"

#include "fuzz_util.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr const char *DIR = "/vuqmem/fuzz_mdhelpers";

using voxafuzz::WriteFile;

FILE *NullStream()
{
    static FILE *fpNull = fopen("/dev/null", "w");
    return fpNull;
}

/* Walks every box, nested ones included, and loads small boxes. */
void WalkBoxes(VUQLFILE *fp, VOXAJP2Box *poParent, int nDepth, int &nBudget)
{
    VOXAJP2Box oBox(fp);
    if (!oBox.ReadFirstChild(poParent))
        return;
    while (strlen(oBox.GetType()) > 0 && --nBudget > 0)
    {
        if (oBox.GetDataLength() < 65536)
        {
            unsigned char *pabyData = oBox.ReadBoxData();
            VUQFree(pabyData);
        }
        if (oBox.IsSuperBox() && nDepth < 16)
            WalkBoxes(fp, &oBox, nDepth + 1, nBudget);
        if (!oBox.ReadNextChild(poParent))
            break;
    }
}

void FuzzJP2Boxes(const std::string &osPath)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return;
    int nBudget = 1000;
    WalkBoxes(fp, nullptr, 0, nBudget);
    VOXAJP2Box oBox(fp);
    int i = 0;
    if (NullStream() != nullptr && oBox.ReadFirst())
    {
        do
        {
            oBox.DumpReadable(NullStream());
        } while (++i < 50 && oBox.ReadNext());
    }
    VUQFCloseL(fp);

    /* The georeferencing boxes, every source enabled. */
    VOXAJP2Metadata oMD;
    oMD.ReadAndParse(osPath.c_str(), 0, 1, 2, -1, nullptr);
}

void FuzzEXIF(const std::string &osPath, size_t nSize)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return;
    char **papszMD = nullptr;
    for (const int bSwap : {0, 1})
    {
        int nExif = 0, nInter = 0, nGPS = 0;
        /* A TIFF header at 0: the first directory at 8, as files have. */
        EXIFExtractMetadata(papszMD, fp, 8, bSwap, 0, nExif, nInter, nGPS);
        if (nExif > 0 && static_cast<size_t>(nExif) < nSize)
            EXIFExtractMetadata(papszMD, fp, nExif, bSwap, 0, nExif, nInter,
                                nGPS);
        if (nInter > 0 && static_cast<size_t>(nInter) < nSize)
            EXIFExtractMetadata(papszMD, fp, nInter, bSwap, 0, nExif, nInter,
                                nGPS);
        if (nGPS > 0 && static_cast<size_t>(nGPS) < nSize)
            EXIFExtractMetadata(papszMD, fp, nGPS, bSwap, 0, nExif, nInter,
                                nGPS);
    }
    VUQFCloseL(fp);
    uint32_t nOut = 0;
    uint8_t *pabyBlock = EXIFBuildSegment(papszMD, nullptr, 0, 0, 0, nOut);
    VUQFree(pabyBlock);
    QSLDestroy(papszMD);
}

void FuzzSideFiles(const uint8_t *pabyData, size_t nSize, int nKind)
{
    const char *const apszNames[] = {"img.RPB", "img_RPC.TXT", "img.IMD"};
    const std::string osPath = std::string(DIR) + "/" + apszNames[nKind];
    WriteFile(osPath, pabyData, nSize);
    char **papszMD = nullptr;
    if (nKind == 0)
        papszMD = VOXAParseRpbKeywordFile(osPath);
    else if (nKind == 1)
        papszMD = VOXAParseRpcTextFile(osPath);
    else
        papszMD = VOXAParseImdKeywordFile(osPath);
    VUQUnlink(osPath.c_str());
    if (papszMD != nullptr)
    {
        /* Write what was read back out, as image drivers do. */
        const std::string osImage = std::string(DIR) + "/out.tif";
        if (nKind == 2)
            VOXASaveImdKeywordFile(osImage, papszMD);
        else
        {
            VOXASaveRpbKeywordFile(osImage, papszMD);
            VOXASaveRpcTextFile(osImage, papszMD);
        }
        VUQUnlink((std::string(DIR) + "/out.RPB").c_str());
        VUQUnlink((std::string(DIR) + "/out_RPC.TXT").c_str());
        VUQUnlink((std::string(DIR) + "/out.IMD").c_str());
    }
    QSLDestroy(papszMD);
}

void FuzzODL(const std::string &osPath, bool bStrip)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "rb");
    if (fp == nullptr)
        return;
    NASAKeywordHandler oHandler;
    oHandler.SetStripSurroundingQuotes(bStrip);
    oHandler.Ingest(fp, 0);
    VUQFCloseL(fp);
    oHandler.GetKeyword("IMAGE.LINES", nullptr);
    oHandler.GetJsonObject().Format(QOXJSONObject::PrettyFormat::Plain);
}

/* Writes the input as the side files of one product family and reads
 * them through the reader manager. */
void FuzzProductReaders(const uint8_t *pabyData, size_t nSize)
{
    if (nSize < 1)
        return;
    static const struct
    {
        const char *pszImage;
        const char *apszFiles[3];
    } asFamilies[] = {
        {"img.tif", {"img.IMD", "img.RPB", nullptr}},
        {"img.tif", {"img.XML", nullptr, nullptr}},
        {"img.tif", {"img.PVL", "img_rpc.txt", nullptr}},
        {"img.tif", {"img_metadata.txt", "img_rpc.txt", nullptr}},
        {"img_B1.tif", {"img_MTL.txt", nullptr, nullptr}},
        {"IMG_X_R1C1.JP2", {"DIM_X.XML", "RPC_X.XML", nullptr}},
        {"imagery.tif", {"METADATA.DIM", nullptr, nullptr}},
        {"img.tif", {"img_metadata.xml", nullptr, nullptr}},
        {"img.tif", {"img.TXT", "img.RPC", nullptr}},
        {"img.a.tif", {"img.pass", "img.rpc", nullptr}},
        {"IMG-01-XYZ.tif", {"summary.txt", "HDR-XYZ.txt", "RPC-XYZ.txt"}},
    };
    const auto &sFamily =
        asFamilies[pabyData[0] % (sizeof(asFamilies) / sizeof(asFamilies[0]))];
    pabyData++;
    nSize--;

    const std::string osDir = std::string(DIR) + "/product";
    for (const char *pszFile : sFamily.apszFiles)
        if (pszFile)
            WriteFile(osDir + "/" + pszFile, pabyData, nSize);
    {
        VOXAMDReaderManager oManager;
        VOXAMDReaderBase *poReader = oManager.GetReader(
            (osDir + "/" + sFamily.pszImage).c_str(), nullptr, MDRF_ALL);
        if (poReader != nullptr)
        {
            VOXAMultiDomainMetadata oStore;
            poReader->FillMetadata(&oStore);
            char **papszFiles = poReader->GetMetadataFiles();
            QSLDestroy(papszFiles);
        }
    }
    for (const char *pszFile : sFamily.apszFiles)
        if (pszFile)
            VUQUnlink((osDir + "/" + pszFile).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
        VUQMkdir(DIR, 0755);
    }
    if (nSize < 1)
        return 0;
    const int nMode = pabyData[0] % 9;
    pabyData++;
    nSize--;

    const std::string osPath = std::string(DIR) + "/input.bin";
    switch (nMode)
    {
        case 0:
            WriteFile(osPath, pabyData, nSize);
            FuzzJP2Boxes(osPath);
            VUQUnlink(osPath.c_str());
            break;
        case 1:
            WriteFile(osPath, pabyData, nSize);
            FuzzEXIF(osPath, nSize);
            VUQUnlink(osPath.c_str());
            break;
        case 2:
        case 3:
        case 4:
            FuzzSideFiles(pabyData, nSize, nMode - 2);
            break;
        case 5:
        {
            /* Tile matrix sets parse JSON text given directly. */
            const std::string osText(reinterpret_cast<const char *>(pabyData),
                                     strnlen(reinterpret_cast<const char *>(
                                                 pabyData),
                                             nSize));
            if (osText.find("\"tileMatrix") != std::string::npos ||
                osText.find("\"TileMatrixSetType\"") != std::string::npos)
            {
                auto poTMS = voxa::TileMatrixSet::parse(osText.c_str());
                if (poTMS)
                {
                    poTMS->haveAllLevelsSameTopLeft();
                    poTMS->haveAllLevelsSameTileSize();
                    poTMS->hasOnlyPowerOfTwoVaryingScales();
                    poTMS->hasVariableMatrixWidth();
                }
            }
            break;
        }
        case 6:
        case 7:
            WriteFile(osPath, pabyData, nSize);
            FuzzODL(osPath, nMode == 7);
            VUQUnlink(osPath.c_str());
            break;
        case 8:
            FuzzProductReaders(pabyData, nSize);
            break;
    }
    QOXErrorReset();
    return 0;
}
