// Helpers of the JPEG driver tests: fixtures made by Pillow, cjpeg and
// exiftool in a scratch directory, decodes by djpeg as the reference, and
// whole-image reads through the driver.
#ifndef JPEG_TEST_UTIL_H_INCLUDED
#define JPEG_TEST_UTIL_H_INCLUDED

#include "voxa_priv.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"

#include "common/dataset_ptr.h"
#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace jpegtest
{

using voxatest::DatasetCloser;
using voxatest::DatasetPtr;

inline void RegisterDrivers()
{
    VOXARegister_PNG();
    VOXARegister_JPEG();
    VOXARegister_MEM();
    VOXARegister_GTiff();
}

inline DatasetPtr OpenJPEG(const std::string &osName,
                           const char *const *papszOpenOptions = nullptr)
{
    RegisterDrivers();
    const char *const apszDrivers[] = {"JPEG", nullptr};
    return DatasetPtr(VOXADataset::Open(osName.c_str(), VOXA_OF_RASTER,
                                        apszDrivers, papszOpenOptions));
}

inline VOXADriver *JPEGDriver()
{
    RegisterDrivers();
    return GetVOXADriverManager()->GetDriverByName("JPEG");
}

/* Runs a shell command; true when it exits 0. Output (with standard
 * error) goes to *posOut. */
inline bool RunCmd(const std::string &osCmd, std::string *posOut = nullptr)
{
    FILE *fp = popen((osCmd + " 2>&1").c_str(), "r");
    if (fp == nullptr)
        return false;
    std::string osOut;
    char szBuf[4096];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osOut.append(szBuf, nRead);
    const bool bOK = pclose(fp) == 0;
    if (posOut)
        *posOut = osOut;
    return bOK;
}

inline bool HaveTool(const char *pszTool)
{
    return RunCmd(std::string("command -v ") + pszTool + " >/dev/null");
}

#define JPEG_SKIP_WITHOUT_TOOL(tool)                                          \
    do                                                                        \
    {                                                                         \
        if (!jpegtest::HaveTool(tool))                                        \
            GTEST_SKIP() << tool << " is not installed";                      \
    } while (false)

/* Runs a Python script with the oracle interpreter; fails the test when
 * it does not succeed. */
inline std::string Py(const std::string &osScript)
{
    std::string osOut;
    EXPECT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    return osOut;
}

/* A binary PNM image (P5 or P6) as written by djpeg. */
struct PNMImage
{
    int nWidth = 0;
    int nHeight = 0;
    int nComponents = 0;
    std::vector<uint8_t> abyData{};
};

/* The header of a binary PNM image (P5 or P6, comments allowed): size,
 * components and maximum value; returns the offset of the samples, or 0
 * when the header is not one. */
inline size_t ParsePNMHeader(const std::string &osData, int &nWidth,
                             int &nHeight, int &nComponents, int &nMaxVal)
{
    size_t nPos = 0;
    auto NextToken = [&]()
    {
        while (nPos < osData.size())
        {
            if (osData[nPos] == '#')
            {
                while (nPos < osData.size() && osData[nPos] != '\n')
                    nPos++;
            }
            else if (isspace(static_cast<unsigned char>(osData[nPos])))
                nPos++;
            else
                break;
        }
        const size_t nStart = nPos;
        while (nPos < osData.size() &&
               !isspace(static_cast<unsigned char>(osData[nPos])))
            nPos++;
        return osData.substr(nStart, nPos - nStart);
    };
    const std::string osMagic = NextToken();
    if (osMagic != "P5" && osMagic != "P6")
        return 0;
    nComponents = osMagic == "P5" ? 1 : 3;
    nWidth = atoi(NextToken().c_str());
    nHeight = atoi(NextToken().c_str());
    nMaxVal = atoi(NextToken().c_str());
    return nPos + 1;
}

inline bool ParsePNM(const std::string &osData, PNMImage &oImage)
{
    int nMaxVal = 0;
    const size_t nPos = ParsePNMHeader(osData, oImage.nWidth, oImage.nHeight,
                                       oImage.nComponents, nMaxVal);
    if (nPos == 0 || nMaxVal != 255)
        return false;
    const size_t nSize = static_cast<size_t>(oImage.nWidth) * oImage.nHeight *
                         oImage.nComponents;
    if (osData.size() < nPos + nSize)
        return false;
    oImage.abyData.assign(osData.begin() + nPos, osData.begin() + nPos + nSize);
    return true;
}

/* djpeg's decode of a file, with extra arguments (e.g. "-scale 1/2"). */
inline bool Djpeg(const std::string &osFile, PNMImage &oImage,
                  const std::string &osArgs = "")
{
    std::string osOut;
    if (!RunCmd("djpeg -pnm " + osArgs + " '" + osFile + "' 2>/dev/null",
                &osOut))
        return false;
    return ParsePNM(osOut, oImage);
}

/* All bands, pixel-interleaved, through the dataset's RasterIO. */
inline std::vector<uint8_t> ReadAll(VOXADataset *poDS)
{
    const int nBands = poDS->GetRasterCount();
    std::vector<uint8_t> abyData(static_cast<size_t>(poDS->GetRasterXSize()) *
                                 poDS->GetRasterYSize() * nBands);
    EXPECT_EQ(poDS->RasterIO(VF_Read, 0, 0, poDS->GetRasterXSize(),
                             poDS->GetRasterYSize(), abyData.data(),
                             poDS->GetRasterXSize(), poDS->GetRasterYSize(),
                             VDT_Byte, nBands, nullptr, nBands,
                             static_cast<int64_t>(nBands) *
                                 poDS->GetRasterXSize(),
                             1, nullptr),
              QE_None);
    return abyData;
}

/* All bands, pixel-interleaved, read band by band through the blocks. */
inline std::vector<uint8_t> ReadAllByBand(VOXADataset *poDS)
{
    const int nBands = poDS->GetRasterCount();
    const int nX = poDS->GetRasterXSize();
    const int nY = poDS->GetRasterYSize();
    std::vector<uint8_t> abyData(static_cast<size_t>(nX) * nY * nBands);
    for (int i = 0; i < nBands; i++)
        EXPECT_EQ(poDS->GetRasterBand(i + 1)->RasterIO(
                      VF_Read, 0, 0, nX, nY, abyData.data() + i, nX, nY,
                      VDT_Byte, nBands, static_cast<int64_t>(nBands) * nX,
                      nullptr),
                  QE_None);
    return abyData;
}

inline void WriteBytes(const std::string &osName, const std::string &osBytes)
{
    VUQLFILE *fp = VUQFOpenL(osName.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << osName;
    ASSERT_EQ(VUQFWriteL(osBytes.data(), 1, osBytes.size(), fp),
              osBytes.size());
    VUQFCloseL(fp);
}

/* A Python snippet defining img(w, h, mode): a deterministic test picture
 * with smooth gradients and a few sharp edges. */
inline std::string PyPicture()
{
    return "import numpy as np\n"
           "from PIL import Image\n"
           "def img(w, h, mode='RGB'):\n"
           "    y, x = np.mgrid[0:h, 0:w]\n"
           "    r = (x * 255 // max(w - 1, 1)).astype(np.uint8)\n"
           "    g = (y * 255 // max(h - 1, 1)).astype(np.uint8)\n"
           "    b = (((x // 8) + (y // 8)) % 2 * 200 + 20).astype(np.uint8)\n"
           "    if mode == 'L':\n"
           "        return Image.fromarray(((r.astype(int) + b) // 2).astype(np.uint8), 'L')\n"
           "    if mode == 'CMYK':\n"
           "        return Image.fromarray(np.dstack([r, g, b, 255 - r // 2]), 'CMYK')\n"
           "    return Image.fromarray(np.dstack([r, g, b]), 'RGB')\n";
}

}  // namespace jpegtest

#endif
