// Near-black: collars of Pillow-drawn 8-bit images against a Python
// reference that scans inward from the four edges, with -near, -white,
// -color, -nb, -setalpha and -setmask, into new and existing datasets; and
// the argument failures.

#include "voxa_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa.h"

#include "../../common/python_oracle.h"
#include "../../common/report_catcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using voxatest::DebugReports;
using voxatest::ReportCatcher;

namespace
{

constexpr int W = 24, H = 20;

// Image planes (3 x H x W) then, when pszArgs is not null, the expected
// output planes (bands x H x W) and the mask plane.
const char *const pszRef = R"PY(
import sys, random
from PIL import Image, ImageDraw
import numpy as np
W, H = 24, 20
random.seed(5)
img = Image.new('RGB', (W, H), (0, 0, 0))
px = img.load()
for y in range(H):
    for x in range(W):
        v = random.choice([0, 3, 9, 15, 16, 250, 255])
        px[x, y] = (v, min(255, v + random.choice([0, 1])), v)
d = ImageDraw.Draw(img)
d.polygon([(5, 3), (20, 6), (17, 16), (3, 14)], fill=(120, 60, 200))
d.line([(9, 8), (14, 11)], fill=(4, 4, 4))
a = np.array(img).transpose(2, 0, 1).astype(int)
print(' '.join(str(v) for v in a.ravel()))
args = ARGS
if args is None:
    sys.exit(0)
near, nb, white, colors, alpha, mask, ndata = args
if not colors:
    colors = [[255 if white else 0] * ndata]
fill = 255 if white else 0
nout = ndata + (1 if alpha else 0)
out = np.zeros((nout, H, W), dtype=int)
out[:ndata] = a[:ndata]
if alpha:
    out[ndata] = 255
m = np.full((H, W), 255)
def black(line, i):
    return any(all(abs(line[k][i] - c[k]) <= near for k in range(ndata)) for c in colors)
def replace(line, ml, i):
    for k in range(ndata):
        line[k][i] = fill
    if alpha:
        line[ndata][i] = 0
    ml[i] = 0
def process(line, ml, s, e, cnt, vert, bottom):
    if vert:
        for i in range(max(s, e) + 1):
            if cnt[i] > nb:
                continue
            if not black(line, i):
                cnt[i] += 1
                if cnt[i] > nb:
                    continue
            replace(line, ml, i)
    limit = 0 if bottom else nb
    testing, run = True, 0
    step = 1 if e > s else -1
    i = s
    while i != e:
        if testing:
            if not black(line, i):
                run = cnt[i] if cnt[i] <= limit else run + 1
            if run > limit:
                testing = False
            else:
                replace(line, ml, i)
        elif cnt[i] == 0:
            testing, run = True, 0
        i += step
for bottom in (False, True):
    cnt = [0] * W
    rows = range(H - 1, -1, -1) if bottom else range(H)
    for y in rows:
        line = [out[k][y] for k in range(nout)]
        ml = m[y]
        process(line, ml, 0, W - 1, cnt, True, bottom)
        process(line, ml, W - 1, 0, cnt, False, bottom)
print(' '.join(str(v) for v in out.ravel()))
print(' '.join(str(v) for v in m.ravel()))
)PY";

std::vector<std::vector<double>> RunRef(const std::string &osArgs)
{
    std::string os = pszRef;
    os.replace(os.find("ARGS"), 4, osArgs);
    std::string osOut;
    if (!voxatest::RunPythonScript(os, osOut))
    {
        ADD_FAILURE() << osOut;
        return {};
    }
    std::vector<std::vector<double>> aRes;
    char **papszLines = QSLTokenizeString2(osOut.c_str(), "\n", 0);
    for (char **l = papszLines; l && *l; ++l)
    {
        std::vector<double> v;
        char **papsz = QSLTokenizeString2(*l, " ", 0);
        for (char **p = papsz; p && *p; ++p)
            v.push_back(atoi(*p));
        QSLDestroy(papsz);
        aRes.push_back(v);
    }
    QSLDestroy(papszLines);
    return aRes;
}

VOXADatasetH MakeSource(const std::vector<double> &planes, int nBands)
{
    VOXADatasetH h = VOXACreate(VOXAGetDriverByName("MEM"), "", W, H, nBands,
                                VDT_Byte, nullptr);
    for (int b = 0; b < nBands; ++b)
        VOXARasterIO(VOXAGetRasterBand(h, b + 1), VF_Write, 0, 0, W, H,
                     const_cast<double *>(planes.data()) +
                         static_cast<size_t>(b % 3) * W * H,
                     W, H, VDT_Float64, 0, 0);
    return h;
}

std::vector<double> ReadAll(VOXADatasetH h, int nBands)
{
    std::vector<double> v(static_cast<size_t>(nBands) * W * H);
    for (int b = 0; b < nBands; ++b)
        EXPECT_EQ(VOXARasterIO(VOXAGetRasterBand(h, b + 1), VF_Read, 0, 0, W,
                               H, v.data() + static_cast<size_t>(b) * W * H,
                               W, H, VDT_Float64, 0, 0),
                  QE_None);
    return v;
}

}  // namespace

TEST(Nearblack, CollarsAgainstReference)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy PIL");
    VOXAAllRegister();
    const struct
    {
        std::vector<std::string> aos;
        const char *pszRefArgs;  // near, nb, white, colors, alpha, mask, ndata
        int nSrcBands;
        bool bExisting;
    } aCases[] = {
        {{}, "(15, 2, False, [], False, False, 3)", 3, false},
        {{"-near", "5"}, "(5, 2, False, [], False, False, 3)", 3, false},
        {{"-nb", "0"}, "(15, 0, False, [], False, False, 3)", 3, false},
        {{"-white", "-near", "0"}, "(0, 2, True, [], False, False, 3)", 3,
         false},
        {{"-color", "0,0,0", "-color", "255,255,255"},
         "(15, 2, False, [[0,0,0],[255,255,255]], False, False, 3)", 3,
         false},
        {{"-setalpha"}, "(15, 2, False, [], True, False, 3)", 3, false},
        {{"-setalpha"}, "(15, 2, False, [], True, False, 3)", 4, false},
        {{"-setmask"}, "(15, 2, False, [], False, True, 3)", 3, false},
        {{"-setmask"}, "(15, 2, False, [], False, True, 3)", 4, false},
        {{"-near", "10"}, "(10, 2, False, [], False, False, 3)", 3, true},
    };
    const std::vector<double> planes = RunRef("None")[0];
    ASSERT_EQ(planes.size(), static_cast<size_t>(3 * W * H));
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.pszRefArgs + std::string(" src bands ") +
                     std::to_string(c.nSrcBands));
        const auto ref = RunRef(c.pszRefArgs);
        ASSERT_EQ(ref.size(), 3u);
        VOXADatasetH hSrc = MakeSource(planes, c.nSrcBands);
        std::vector<std::string> aos = c.aos;
        aos.insert(aos.end(), {"-of", "MEM"});
        std::vector<char *> ap;
        for (auto &s : aos)
            ap.push_back(&s[0]);
        ap.push_back(nullptr);
        VOXANearblackOptions *psO = VOXANearblackOptionsNew(ap.data(), nullptr);
        ASSERT_NE(psO, nullptr);
        VOXADatasetH hDst = nullptr;
        if (c.bExisting)
            hDst = VOXACreate(VOXAGetDriverByName("MEM"), "", W, H, 3,
                              VDT_Byte, nullptr);
        VOXADatasetH hOut = VOXANearblack("", hDst, hSrc, psO, nullptr);
        VOXANearblackOptionsFree(psO);
        ASSERT_NE(hOut, nullptr);
        const int nOutBands = VOXAGetRasterCount(hOut);
        const bool bAlpha = strstr(c.pszRefArgs, "True, False, 3") != nullptr;
        EXPECT_EQ(nOutBands, bAlpha ? 4 : 3);
        const std::vector<double> got = ReadAll(hOut, nOutBands);
        ASSERT_EQ(got.size(), ref[1].size());
        int nBad = 0;
        for (size_t i = 0; i < got.size() && nBad < 5; ++i)
            if (got[i] != ref[1][i])
            {
                ++nBad;
                ADD_FAILURE() << "band " << i / (W * H) + 1 << " row "
                              << (i / W) % H << " col " << i % W << ": "
                              << got[i] << " vs " << ref[1][i];
            }
        // The near-black line drawn inside the image stays as it is.
        EXPECT_EQ(got[8 * W + 9], 4);
        EXPECT_EQ(got[10 * W + 11], 120);
        if (strstr(c.aos.empty() ? "" : c.aos[0].c_str(), "-setmask"))
        {
            VOXARasterBandH hMask =
                VOXAGetMaskBand(VOXAGetRasterBand(hOut, 1));
            EXPECT_EQ(VOXAGetMaskFlags(VOXAGetRasterBand(hOut, 1)),
                      VMF_PER_DATASET);
            std::vector<double> m(W * H);
            VOXARasterIO(hMask, VF_Read, 0, 0, W, H, m.data(), W, H,
                         VDT_Float64, 0, 0);
            EXPECT_EQ(m, ref[2]);
        }
        VOXAClose(hOut);
        VOXAClose(hSrc);
    }
}

TEST(Nearblack, Failures)
{
    VOXAAllRegister();
    const struct
    {
        std::vector<std::string> aos;
        const char *pszMsg;
    } aParse[] = {
        {{"-color", "1,x,3"}, "Colors must be valid integers."},
        {{"-color", "1,2,3", "-color", "1,2"},
         "all -color args must have the same number of values."},
        {{"-foo"}, "Unknown option name '-foo'"},
        {{"in.tif"}, "Too many command options 'in.tif'"},
    };
    for (const auto &c : aParse)
    {
        std::vector<std::string> aos = c.aos;
        std::vector<char *> ap;
        for (auto &s : aos)
            ap.push_back(&s[0]);
        ap.push_back(nullptr);
        ReportCatcher oCatch(DebugReports::Apart);
        EXPECT_EQ(VOXANearblackOptionsNew(ap.data(), nullptr), nullptr);
        EXPECT_TRUE(oCatch.Has(c.pszMsg)) << c.pszMsg;
    }
    VOXADatasetH hSrc = VOXACreate(VOXAGetDriverByName("MEM"), "", 5, 4, 1,
                                   VDT_Byte, nullptr);
    VOXADatasetH hDst = VOXACreate(VOXAGetDriverByName("MEM"), "", 5, 4, 1,
                                   VDT_Byte, nullptr);
    VOXADatasetH hSmall = VOXACreate(VOXAGetDriverByName("MEM"), "", 4, 4, 1,
                                     VDT_Byte, nullptr);
    ReportCatcher oCatch(DebugReports::Apart);
    int bUsage = FALSE;
    EXPECT_EQ(VOXANearblack(nullptr, nullptr, hSrc, nullptr, &bUsage),
              nullptr);
    EXPECT_TRUE(bUsage);
    EXPECT_TRUE(oCatch.Has("pszDest == NULL && hDstDS == NULL"));
    EXPECT_EQ(VOXANearblack(nullptr, hSmall, hSrc, nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(oCatch.Has("The dimensions of the output dataset don't "
                           "match the dimensions of the input dataset."));
    char szAlpha[] = "-setalpha";
    char *apszAlpha[] = {szAlpha, nullptr};
    VOXANearblackOptions *psO = VOXANearblackOptionsNew(apszAlpha, nullptr);
    EXPECT_EQ(VOXANearblack(nullptr, hDst, hSrc, psO, nullptr), nullptr);
    EXPECT_TRUE(oCatch.Has("Last band is not an alpha band."));
    VOXANearblackOptionsFree(psO);
    char szColor[] = "-color";
    char szVals[] = "1,2";
    char szOf[] = "-of";
    char szMem[] = "MEM";
    char *apszColor[] = {szColor, szVals, szOf, szMem, nullptr};
    psO = VOXANearblackOptionsNew(apszColor, nullptr);
    EXPECT_EQ(VOXANearblack("", nullptr, hSrc, psO, nullptr), nullptr);
    EXPECT_TRUE(oCatch.Has("-color args must have the same number of values "
                           "as the non alpha input band count."));
    VOXANearblackOptionsFree(psO);
    VOXAClose(hSmall);
    VOXAClose(hDst);
    VOXAClose(hSrc);
}
