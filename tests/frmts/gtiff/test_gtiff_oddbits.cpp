// Every bit depth the odd-bits bands write (1-7, 9-15, 17-31), pixel- and
// band-interleaved: the bits on disk, unpacked by an independent reader
// (numpy over tifffile's strip offsets), are the values written, and the
// driver reads them back.
#include "gtiff_test_util.h"

#include "common/report_catcher.h"

#include "qox_conv.h"

#include <random>

namespace
{

using namespace gtifftest;

VOXADataType TypeForBits(int nBits)
{
    return nBits <= 8 ? VDT_Byte : nBits <= 16 ? VDT_UInt16 : VDT_UInt32;
}

}  // namespace

TEST(GTiffOddBits, EveryDepthPacksMostSignificantBitFirst)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("tifffile numpy");
    TempDir oDir;
    VOXADriver *poDrv = RegisteredGTiffDriver();
    ASSERT_NE(poDrv, nullptr);
    constexpr int nX = 13;  // rows end inside a byte for most depths
    constexpr int nY = 5;
    constexpr int nBands = 3;
    std::mt19937 oRng(1234);
    std::string osScript =
        "import numpy as np, tifffile\n"
        "def unpack(path, bits, bands, pixel, w, h):\n"
        "    t = tifffile.TiffFile(path)\n"
        "    p = t.pages[0]\n"
        "    raw = open(path, 'rb').read()\n"
        "    out = []\n"
        "    planes = [0] if pixel else list(range(bands))\n"
        "    per = bands if pixel else 1\n"
        "    for plane in planes:\n"
        "        o, c = p.dataoffsets[plane], p.databytecounts[plane]\n"
        "        b = np.unpackbits(np.frombuffer(raw[o:o+c], np.uint8))\n"
        "        rowbits = (w * per * bits + 7) // 8 * 8\n"
        "        vals = []\n"
        "        for y in range(h):\n"
        "            for i in range(w * per):\n"
        "                s = y * rowbits + i * bits\n"
        "                v = 0\n"
        "                for k in range(bits): v = v * 2 + int(b[s + k])\n"
        "                vals.append(v)\n"
        "        out.append(vals)\n"
        "    if pixel:\n"
        "        return [out[0][j::bands] for j in range(bands)]\n"
        "    return out\n";
    struct Expected
    {
        std::string osFile;
        int nBits;
        bool bPixel;
        std::vector<std::vector<uint32_t>> aanValues;
    };
    std::vector<Expected> asExpected;
    for (int nBits = 1; nBits <= 31; ++nBits)
    {
        if (nBits == 8 || nBits == 16)
            continue;
        for (const bool bPixel : {true, false})
        {
            Expected sExp;
            sExp.nBits = nBits;
            sExp.bPixel = bPixel;
            sExp.osFile = oDir.Path("b" + std::to_string(nBits) +
                                    (bPixel ? "p" : "b") + ".tif");
            const std::string osNBits = "NBITS=" + std::to_string(nBits);
            const char *const apszOpts[] = {
                osNBits.c_str(),
                bPixel ? "INTERLEAVE=PIXEL" : "INTERLEAVE=BAND",
                "BLOCKYSIZE=5", nullptr};
            const VOXADataType eDT = TypeForBits(nBits);
            DatasetPtr poDS(poDrv->Create(sExp.osFile.c_str(), nX, nY, nBands,
                                          eDT, apszOpts));
            ASSERT_NE(poDS, nullptr);
            const uint32_t nMax =
                static_cast<uint32_t>((uint64_t(1) << nBits) - 1);
            for (int iBand = 1; iBand <= nBands; ++iBand)
            {
                std::vector<uint32_t> anValues(nX * nY);
                for (auto &n : anValues)
                    n = static_cast<uint32_t>(oRng()) & nMax;
                anValues[0] = nMax;  // every bit set
                anValues[1] = 0;
                ASSERT_EQ(poDS->GetRasterBand(iBand)->RasterIO(
                              VF_Write, 0, 0, nX, nY, anValues.data(), nX,
                              nY, VDT_UInt32, 0, 0, nullptr),
                          QE_None);
                sExp.aanValues.push_back(anValues);
            }
            poDS.reset();

            DatasetPtr poRead = OpenDS(sExp.osFile);
            ASSERT_NE(poRead, nullptr);
            EXPECT_EQ(poRead->GetRasterBand(1)->GetRasterDataType(), eDT);
            EXPECT_EQ(atoi(poRead->GetRasterBand(1)->GetMetadataItem(
                          "NBITS", "IMAGE_STRUCTURE")),
                      nBits);
            for (int iBand = 1; iBand <= nBands; ++iBand)
            {
                std::vector<uint32_t> anBack(nX * nY);
                ASSERT_EQ(poRead->GetRasterBand(iBand)->RasterIO(
                              VF_Read, 0, 0, nX, nY, anBack.data(), nX, nY,
                              VDT_UInt32, 0, 0, nullptr),
                          QE_None);
                EXPECT_EQ(anBack, sExp.aanValues[iBand - 1])
                    << nBits << " bits, band " << iBand
                    << (bPixel ? " pixel" : " band");
            }
            osScript += "print('" + std::to_string(nBits) +
                        (bPixel ? "p" : "b") + "', unpack('" + sExp.osFile +
                        "', " + std::to_string(nBits) + ", " +
                        std::to_string(nBands) + ", " +
                        (bPixel ? "True" : "False") + ", " +
                        std::to_string(nX) + ", " + std::to_string(nY) +
                        "))\n";
            asExpected.push_back(std::move(sExp));
        }
    }
    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    std::string osExpectedOut;
    for (const auto &sExp : asExpected)
    {
        osExpectedOut += std::to_string(sExp.nBits) + (sExp.bPixel ? "p" : "b");
        osExpectedOut += " [";
        for (size_t b = 0; b < sExp.aanValues.size(); ++b)
        {
            osExpectedOut += b ? ", [" : "[";
            for (size_t i = 0; i < sExp.aanValues[b].size(); ++i)
            {
                if (i)
                    osExpectedOut += ", ";
                osExpectedOut += std::to_string(sExp.aanValues[b][i]);
            }
            osExpectedOut += "]";
        }
        osExpectedOut += "]\n";
    }
    EXPECT_EQ(osOut, osExpectedOut);
}

/* Values above the depth are stored as its maximum, with one warning per
 * dataset; float bands take 16 bits only. */
TEST(GTiffOddBits, ClippingAndFloatDepths)
{
    TempDir oDir;
    VOXADriver *poDrv = RegisteredGTiffDriver();
    {
        const std::string osFile = oDir.Path("clip.tif");
        const char *const apszOpts[] = {"NBITS=20", nullptr};
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Drop);
        {
            DatasetPtr poDS(
                poDrv->Create(osFile.c_str(), 4, 1, 1, VDT_UInt32, apszOpts));
            ASSERT_NE(poDS, nullptr);
            const uint32_t anIn[4] = {1u << 20, 5, 0xFFFFFFFFu, (1u << 20) - 1};
            ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(
                          VF_Write, 0, 0, 4, 1, const_cast<uint32_t *>(anIn),
                          4, 1, VDT_UInt32, 0, 0, nullptr),
                      QE_None);
        }
        EXPECT_EQ(oReports.Count("One or more pixels clipped to fit 20 bit "
                                 "domain."),
                  1);
        DatasetPtr poDS = OpenDS(osFile);
        ASSERT_NE(poDS, nullptr);
        uint32_t anOut[4] = {};
        ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 4, 1, anOut,
                                                   4, 1, VDT_UInt32, 0, 0,
                                                   nullptr),
                  QE_None);
        const uint32_t nMax = (1u << 20) - 1;
        EXPECT_EQ(anOut[0], nMax);
        EXPECT_EQ(anOut[1], 5u);
        EXPECT_EQ(anOut[2], nMax);
        EXPECT_EQ(anOut[3], nMax);
    }
    {
        voxatest::ReportCatcher oReports(voxatest::DebugReports::Drop);
        const char *const apszOpts[] = {"NBITS=24", nullptr};
        DatasetPtr poDS(poDrv->Create(oDir.Path("f24.tif").c_str(), 4, 1, 1,
                                      VDT_Float32, apszOpts));
        ASSERT_NE(poDS, nullptr);
        EXPECT_TRUE(oReports.Has(
            "Only NBITS=16 is supported for data type Float32"));
        EXPECT_EQ(poDS->GetRasterBand(1)->GetMetadataItem("NBITS",
                                                          "IMAGE_STRUCTURE"),
                  nullptr);
    }
}
