// The built-in pixel functions: every function on every source type it
// accepts against numpy (computing on the same values in float64), read
// into Float64 and CFloat64 buffers; then the failures, argument parsing
// and integer-output conversions of the functions.
#include "vrt_derived_test_util.h"

#include <cmath>
#include <complex>
#include <limits>
#include <sstream>

using namespace vrttest;

namespace
{

constexpr int kPFX = 3;
constexpr int kPFY = 2;
constexpr int kPFPixels = kPFX * kPFY;

const VOXADataType kAllTypes[] = {
    VDT_Byte,   VDT_UInt16, VDT_Int16,   VDT_UInt32,   VDT_Int32,
    VDT_UInt64, VDT_Int64,  VDT_Float32, VDT_Float64,  VDT_CInt16,
    VDT_CInt32, VDT_CFloat32, VDT_CFloat64};

bool IsUnsigned(VOXADataType eType)
{
    return eType == VDT_Byte || eType == VDT_UInt16 || eType == VDT_UInt32 ||
           eType == VDT_UInt64;
}

/* Values of source iSrc (pairs re, im) that the type holds exactly. */
std::vector<double> SourceValues(VOXADataType eType, int iSrc)
{
    static const double adfUnsigned[kPFPixels] = {0, 1, 2, 3, 5, 200};
    static const double adfSigned[kPFPixels] = {-7, -1, 0, 2, 3, 100};
    static const double adfFloat[kPFPixels] = {-2.25, -0.5, 0, 1.5, 4, NAN};
    static const double adfCplxRe[kPFPixels] = {-2.25, -0.5, 0, 1.5, 4, 2.5};
    static const double adfCplxIm[kPFPixels] = {3, -4, 0, 1, -2, 0.5};
    std::vector<double> adf;
    for (int i = 0; i < kPFPixels; ++i)
    {
        double dfRe = 0, dfIm = 0;
        if (IsUnsigned(eType))
            dfRe = adfUnsigned[i] + 3 * iSrc;
        else if (eType == VDT_Float32 || eType == VDT_Float64)
            dfRe = adfFloat[i] + iSrc;
        else if (eType == VDT_CInt16 || eType == VDT_CInt32)
        {
            dfRe = adfSigned[i] + 2 * iSrc;
            dfIm = std::floor(adfCplxIm[i]) - iSrc;
        }
        else if (eType == VDT_CFloat32 || eType == VDT_CFloat64)
        {
            dfRe = adfCplxRe[i] + iSrc;
            dfIm = adfCplxIm[i] - 0.5 * iSrc;
        }
        else
            dfRe = adfSigned[i] + 2 * iSrc;
        /* The first source of a two-source case keeps a zero so that
         * division by zero is covered through the second. */
        if (iSrc == 1 && i == 2)
        {
            dfRe = 0;
            dfIm = 0;
        }
        adf.push_back(dfRe);
        adf.push_back(dfIm);
    }
    return adf;
}

struct PFCase
{
    const char *pszFunc;
    int nSources;
    bool bAnyType;      /* else non-complex types only */
    const char *pszArgs; /* attributes of "PixelFunctionArguments" */
    const char *pszExtra; /* more children of the band element */
    const char *pszPyArgs; /* Python dict literal of the arguments */
};

const PFCase kPFCases[] = {
    {"real", 1, true, "", "", "{}"},
    {"imag", 1, true, "", "", "{}"},
    {"complex", 2, true, "", "", "{}"},
    {"polar", 2, true, "", "", "{}"},
    {"polar", 2, true, "amplitude_type='INTENSITY'", "",
     "{'amplitude_type':'INTENSITY'}"},
    {"polar", 2, true, "amplitude_type='dB'", "", "{'amplitude_type':'dB'}"},
    {"mod", 1, true, "", "", "{}"},
    {"phase", 1, true, "", "", "{}"},
    {"conj", 1, true, "", "", "{}"},
    {"sum", 2, true, "", "", "{}"},
    {"sum", 3, true, "k='10'", "", "{'k':10.0}"},
    {"diff", 2, true, "", "", "{}"},
    {"mul", 2, true, "", "", "{}"},
    {"mul", 3, true, "k='-1.5'", "", "{'k':-1.5}"},
    {"div", 2, true, "", "", "{}"},
    {"cmul", 2, true, "", "", "{}"},
    {"inv", 1, true, "", "", "{}"},
    {"inv", 1, true, "k='2'", "", "{'k':2.0}"},
    {"intensity", 1, true, "", "", "{}"},
    {"sqrt", 1, false, "", "", "{}"},
    {"log10", 1, true, "", "", "{}"},
    {"dB", 1, true, "", "", "{}"},
    {"dB", 1, true, "fact='10'", "", "{'fact':10.0}"},
    {"exp", 1, false, "", "", "{}"},
    {"exp", 1, false, "base='10' fact='0.5'", "",
     "{'base':10.0,'fact':0.5}"},
    {"dB2amp", 1, false, "", "", "{}"},
    {"dB2pow", 1, false, "", "", "{}"},
    {"pow", 1, false, "power='2'", "", "{'power':2.0}"},
    {"pow", 1, false, "power='0.5'", "", "{'power':0.5}"},
    {"interpolate_linear", 4, false, "t0='0' dt='10' t='25'", "",
     "{'t0':0.0,'dt':10.0,'t':25.0}"},
    {"interpolate_linear", 4, false, "t0='0' dt='10' t='-5'", "",
     "{'t0':0.0,'dt':10.0,'t':-5.0}"},
    {"interpolate_linear", 4, false, "t0='0' dt='10' t='100'", "",
     "{'t0':0.0,'dt':10.0,'t':100.0}"},
    {"interpolate_exp", 3, false, "t0='1' dt='2' t='2'", "",
     "{'t0':1.0,'dt':2.0,'t':2.0}"},
    {"replace_nodata", 1, false, "to='99'", "<NoDataValue>3</NoDataValue>",
     "{'NoData':3.0,'to':99.0}"},
    {"replace_nodata", 1, false, "", "<NoDataValue>0</NoDataValue>",
     "{'NoData':0.0}"},
    {"scale", 1, false, "", "<Offset>1.5</Offset><Scale>-2</Scale>",
     "{'offset':1.5,'scale':-2.0}"},
};

/* The numpy form of every function: each takes the list of complex source
 * arrays, whether the type is complex, whether it is unsigned and the
 * arguments, and returns a complex array (a real result has 0 imaginary
 * part). */
const char *const kPyFunctions = R"PY(
import numpy as np
np.seterr(all='ignore')
inf = np.inf
nan = np.nan
def R(z): return z.real.astype(np.float64)
def I(z): return z.imag.astype(np.float64)
def C(re, im=None):
    z = np.zeros(len(re), dtype=np.complex128)
    z.real = re
    if im is not None: z.imag = im
    return z
def f_real(S, cplx, uns, a): return S[0] if cplx else C(R(S[0]))
def f_imag(S, cplx, uns, a): return C(I(S[0])) if cplx else C(np.zeros(len(S[0])))
def f_complex(S, cplx, uns, a): return C(R(S[0]), R(S[1]))
def f_polar(S, cplx, uns, a):
    amp = R(S[0]); t = a.get('amplitude_type', 'AMPLITUDE')
    if t == 'INTENSITY': amp = np.where(amp > 0, np.sqrt(np.where(amp > 0, amp, 0)), 0)
    elif t == 'dB': amp = 10 ** (amp / 20)
    ph = R(S[1])
    return C(amp * np.cos(ph), amp * np.sin(ph))
def f_mod(S, cplx, uns, a):
    return C(np.sqrt(R(S[0])**2 + I(S[0])**2)) if cplx else C(np.abs(R(S[0])))
def f_phase(S, cplx, uns, a):
    if cplx: return C(np.arctan2(I(S[0]), R(S[0])))
    if uns: return C(np.zeros(len(S[0])))
    return C(np.where(R(S[0]) < 0, np.pi, 0.0))
def f_conj(S, cplx, uns, a): return C(R(S[0]), -I(S[0])) if cplx else C(R(S[0]))
def f_sum(S, cplx, uns, a):
    re = a.get('k', 0.0) + sum(R(s) for s in S)
    return C(re, sum(I(s) for s in S)) if cplx else C(re)
def f_diff(S, cplx, uns, a):
    return C(R(S[0]) - R(S[1]), I(S[0]) - I(S[1])) if cplx else C(R(S[0]) - R(S[1]))
def f_mul(S, cplx, uns, a):
    k = a.get('k', 1.0)
    if not cplx:
        p = np.full(len(S[0]), k)
        for s in S: p = p * R(s)
        return C(p)
    re = np.full(len(S[0]), k); im = np.zeros(len(S[0]))
    for s in S:
        re, im = re * R(s) - im * I(s), re * I(s) + im * R(s)
    return C(re, im)
def f_div(S, cplx, uns, a):
    if not cplx:
        d = R(S[1])
        return C(np.where(d == 0, inf, R(S[0]) / np.where(d == 0, 1, d)))
    r0, i0, r1, i1 = R(S[0]), I(S[0]), R(S[1]), I(S[1])
    D = r1 * r1 + i1 * i1
    Dz = np.where(D == 0, 1, D)
    re = np.where(D == 0, inf, (r0 * r1 + i0 * i1) / Dz)
    im = np.where(D == 0, inf, (i0 * r1 - r0 * i1) / Dz)
    return C(re, im)
def f_cmul(S, cplx, uns, a):
    if not cplx: return C(R(S[0]) * R(S[1]))
    r0, i0, r1, i1 = R(S[0]), I(S[0]), R(S[1]), I(S[1])
    return C(r0 * r1 + i0 * i1, i0 * r1 - r0 * i1)
def f_inv(S, cplx, uns, a):
    k = a.get('k', 1.0)
    if not cplx:
        v = R(S[0])
        return C(np.where(v == 0, inf, k / np.where(v == 0, 1, v)))
    r, i = R(S[0]), I(S[0]); D = r * r + i * i; Dz = np.where(D == 0, 1, D)
    return C(np.where(D == 0, inf, k * r / Dz), np.where(D == 0, inf, -k * i / Dz))
def f_intensity(S, cplx, uns, a):
    return C(R(S[0])**2 + I(S[0])**2) if cplx else C(R(S[0])**2)
def f_sqrt(S, cplx, uns, a): return C(np.sqrt(R(S[0])))
def f_log10(S, cplx, uns, a, fact=1.0):
    if cplx: return C(fact * 0.5 * np.log10(R(S[0])**2 + I(S[0])**2))
    return C(fact * np.log10(np.abs(R(S[0]))))
def f_dB(S, cplx, uns, a): return f_log10(S, cplx, uns, a, a.get('fact', 20.0))
def f_exp(S, cplx, uns, a):
    return C(np.power(a.get('base', np.e), a.get('fact', 1.0) * R(S[0])))
def f_dB2amp(S, cplx, uns, a): return C(np.power(10.0, 0.05 * R(S[0])))
def f_dB2pow(S, cplx, uns, a): return C(np.power(10.0, 0.1 * R(S[0])))
def f_pow(S, cplx, uns, a): return C(np.power(R(S[0]), a['power']))
def interp(S, a, expo):
    t0, dt, t = a['t0'], a['dt'], a['t']; n = len(S)
    if t0 > t: i = 0
    else:
        q = (t - t0) / dt
        i = int(q) if 0 <= q < n - 1 else n - 2
    ta = t0 + i * dt; tb = ta + dt; va = R(S[i]); vb = R(S[i + 1])
    if expo: return C(va * np.exp(np.log(vb / va) / (tb - ta) * (t - ta)))
    return C(va + (t - ta) * (vb - va) / (tb - ta))
def f_interpolate_linear(S, cplx, uns, a): return interp(S, a, False)
def f_interpolate_exp(S, cplx, uns, a): return interp(S, a, True)
def f_replace_nodata(S, cplx, uns, a):
    v = R(S[0]); to = a.get('to', np.nan)
    return C(np.where((v == a['NoData']) | np.isnan(v), to, v))
def f_scale(S, cplx, uns, a): return C(R(S[0]) * a['scale'] + a['offset'])
def out(z):
    print(' '.join(repr(float(x)) for p in z for x in (p.real, p.imag)))
)PY";

std::vector<double> ParseNumbers(const std::string &osLine)
{
    std::vector<double> adf;
    std::istringstream oStream(osLine);
    std::string osTok;
    while (oStream >> osTok)
        adf.push_back(QOXAtof(osTok.c_str()));
    return adf;
}

bool SameValue(double dfGot, double dfExpected)
{
    if (std::isnan(dfExpected))
        return std::isnan(dfGot);
    if (std::isinf(dfExpected))
        return dfGot == dfExpected;
    return std::fabs(dfGot - dfExpected) <=
           1e-12 * std::max(1.0, std::fabs(dfExpected));
}

/* The band element's children of a case. */
std::string CaseChildren(const PFCase &oCase, VOXADataType eType)
{
    std::string osXML = std::string("<PixelFunctionType>") + oCase.pszFunc +
                        "</PixelFunctionType>";
    if (oCase.pszArgs[0] != '\0')
        osXML += std::string("<PixelFunctionArguments ") + oCase.pszArgs +
                 "/>";
    osXML += std::string("<SourceTransferType>") + VOXAGetDataTypeName(eType) +
             "</SourceTransferType>";
    osXML += oCase.pszExtra;
    return osXML;
}

}  // namespace

TEST(VRTPixelFunctions, EveryFunctionAndTypeAgreesWithNumpy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");

    struct Run
    {
        const PFCase *poCase;
        VOXADataType eType;
        std::vector<std::complex<double>> aoFloat64;
        std::vector<std::complex<double>> aoCFloat64;
    };
    std::vector<Run> aoRuns;
    std::string osScript = kPyFunctions;
    for (const PFCase &oCase : kPFCases)
    {
        for (VOXADataType eType : kAllTypes)
        {
            const bool bComplex = VOXADataTypeIsComplex(eType) != 0;
            if (bComplex && !oCase.bAnyType)
                continue;
            std::vector<std::vector<double>> aadfSources;
            for (int iSrc = 0; iSrc < oCase.nSources; ++iSrc)
                aadfSources.push_back(SourceValues(eType, iSrc));
            DerivedFixture oFix(kPFX, kPFY, CaseChildren(oCase, eType),
                                aadfSources, VDT_CFloat64);
            ASSERT_EQ(oFix.eInitErr, QE_None) << oCase.pszFunc;
            Run oRun;
            oRun.poCase = &oCase;
            oRun.eType = eType;
            QOXErr eErr = QE_None;
            oRun.aoFloat64 = oFix.ReadComplex(VDT_Float64, &eErr);
            ASSERT_EQ(eErr, QE_None)
                << oCase.pszFunc << " " << VOXAGetDataTypeName(eType);
            oRun.aoCFloat64 = oFix.ReadComplex(VDT_CFloat64, &eErr);
            ASSERT_EQ(eErr, QE_None)
                << oCase.pszFunc << " " << VOXAGetDataTypeName(eType);
            aoRuns.push_back(std::move(oRun));

            osScript += "S = [";
            for (const auto &adf : aadfSources)
            {
                osScript += "np.array([";
                for (int i = 0; i < kPFPixels; ++i)
                    osScript += QOXSPrintf("complex(%.17g, %.17g),", adf[2 * i],
                                           adf[2 * i + 1]);
                osScript += "]),";
            }
            osScript += "]\n";
            osScript += std::string("out(f_") + oCase.pszFunc + "(S, " +
                        (bComplex ? "True" : "False") + ", " +
                        (IsUnsigned(eType) ? "True" : "False") + ", " +
                        oCase.pszPyArgs + "))\n";
        }
    }

    std::string osOut;
    ASSERT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    std::istringstream oLines(osOut);
    std::string osLine;
    size_t iRun = 0;
    while (std::getline(oLines, osLine))
    {
        ASSERT_LT(iRun, aoRuns.size()) << osLine;
        const Run &oRun = aoRuns[iRun++];
        const std::vector<double> adfExpected = ParseNumbers(osLine);
        ASSERT_EQ(adfExpected.size(), 2u * kPFPixels) << osLine;
        for (int i = 0; i < kPFPixels; ++i)
        {
            const std::string osWhat =
                std::string(oRun.poCase->pszFunc) + " " +
                oRun.poCase->pszArgs + " on " +
                VOXAGetDataTypeName(oRun.eType) + ", pixel " +
                std::to_string(i);
            /* A complex buffer takes the pair, a real one its real part. */
            EXPECT_TRUE(SameValue(oRun.aoCFloat64[i].real(),
                                  adfExpected[2 * i]))
                << osWhat << ": " << oRun.aoCFloat64[i].real() << " vs "
                << adfExpected[2 * i];
            EXPECT_TRUE(SameValue(oRun.aoCFloat64[i].imag(),
                                  adfExpected[2 * i + 1]))
                << osWhat << " (imaginary): " << oRun.aoCFloat64[i].imag()
                << " vs " << adfExpected[2 * i + 1];
            EXPECT_TRUE(
                SameValue(oRun.aoFloat64[i].real(), adfExpected[2 * i]))
                << osWhat << " into Float64: " << oRun.aoFloat64[i].real()
                << " vs " << adfExpected[2 * i];
            EXPECT_EQ(oRun.aoFloat64[i].imag(), 0.0) << osWhat;
        }
    }
    EXPECT_EQ(iRun, aoRuns.size());
}

TEST(VRTPixelFunctions, Failures)
{
    struct Case
    {
        const char *pszChildren;
        int nSources;
        VOXADataType eTransferType;
        VOXADataType eBufType;
        const char *pszMessage; /* empty: failure without a message */
    };
    const Case aoCases[] = {
        {"<PixelFunctionType>mul</PixelFunctionType>", 1, VDT_Float64,
         VDT_Float64, ""},
        {"<PixelFunctionType>sum</PixelFunctionType>", 1, VDT_Float64,
         VDT_Float64, ""},
        {"<PixelFunctionType>diff</PixelFunctionType>", 3, VDT_Float64,
         VDT_Float64, ""},
        {"<PixelFunctionType>real</PixelFunctionType>", 0, VDT_Float64,
         VDT_Float64, ""},
        {"<PixelFunctionType>sqrt</PixelFunctionType>", 1, VDT_CFloat32,
         VDT_Float64, ""},
        {"<PixelFunctionType>pow</PixelFunctionType>", 1, VDT_Float64,
         VDT_Float64, "Missing pixel function argument: power"},
        {"<PixelFunctionType>pow</PixelFunctionType>"
         "<PixelFunctionArguments power='x2'/>",
         1, VDT_Float64, VDT_Float64,
         "Failed to parse pixel function argument: power"},
        {"<PixelFunctionType>sum</PixelFunctionType>"
         "<PixelFunctionArguments k=''/>",
         2, VDT_Float64, VDT_Float64,
         "Failed to parse pixel function argument: k"},
        {"<PixelFunctionType>polar</PixelFunctionType>"
         "<PixelFunctionArguments amplitude_type='db'/>",
         2, VDT_Float64, VDT_Float64,
         "Invalid value for pixel function argument 'amplitude_type': db"},
        {"<PixelFunctionType>interpolate_linear</PixelFunctionType>"
         "<PixelFunctionArguments t0='0' dt='0' t='1'/>",
         2, VDT_Float64, VDT_Float64, "dt must be finite and non-zero"},
        {"<PixelFunctionType>interpolate_exp</PixelFunctionType>"
         "<PixelFunctionArguments t0='0' dt='inf' t='1'/>",
         2, VDT_Float64, VDT_Float64, "dt must be finite and non-zero"},
        {"<PixelFunctionType>interpolate_linear</PixelFunctionType>"
         "<PixelFunctionArguments t0='0' dt='1' t='1'/>",
         1, VDT_Float64, VDT_Float64,
         "At least two sources required for interpolation."},
        {"<PixelFunctionType>interpolate_linear</PixelFunctionType>"
         "<PixelFunctionArguments t0='0' t='1'/>",
         2, VDT_Float64, VDT_Float64, "Missing pixel function argument: dt"},
        {"<PixelFunctionType>replace_nodata</PixelFunctionType>", 1,
         VDT_Float64, VDT_Float64, "Raster has no NoData"},
        {"<PixelFunctionType>replace_nodata</PixelFunctionType>"
         "<NoDataValue>0</NoDataValue>",
         1, VDT_Float64, VDT_Int16,
         "Using nan requires a floating point type output buffer"},
        {"<PixelFunctionType>replace_nodata</PixelFunctionType>"
         "<NoDataValue>0</NoDataValue>",
         1, VDT_CFloat64, VDT_Float64,
         "replace_nodata cannot convert complex data types"},
        {"<PixelFunctionType>scale</PixelFunctionType>", 1, VDT_CInt16,
         VDT_Float64, "scale cannot by applied to complex data types"},
        {"<PixelFunctionType>Real</PixelFunctionType>", 1, VDT_Float64,
         VDT_Float64,
         "VRTDerivedRasterBand::IRasterIO:Derived band pixel function "
         "'Real' not registered."},
    };
    for (const Case &oCase : aoCases)
    {
        std::vector<std::vector<double>> aadfSources(
            oCase.nSources, std::vector<double>(2 * kPFPixels, 1.0));
        DerivedFixture oFix(
            kPFX, kPFY,
            std::string(oCase.pszChildren) + "<SourceTransferType>" +
                VOXAGetDataTypeName(oCase.eTransferType) +
                "</SourceTransferType>",
            aadfSources, VDT_CFloat64);
        ASSERT_EQ(oFix.eInitErr, QE_None) << oCase.pszChildren;
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        QOXErr eErr = QE_None;
        oFix.ReadComplex(oCase.eBufType, &eErr);
        EXPECT_EQ(eErr, QE_Failure) << oCase.pszChildren;
        if (oCase.pszMessage[0] == '\0')
            EXPECT_TRUE(oCatcher.m_aosMsg.empty())
                << oCase.pszChildren << ": " << oCatcher.m_aosMsg[0];
        else
            EXPECT_TRUE(oCatcher.Has(oCase.pszMessage))
                << oCase.pszChildren << ": "
                << (oCatcher.m_aosMsg.empty() ? "" : oCatcher.m_aosMsg[0]);
    }
}

TEST(VRTPixelFunctions, ConversionsAndArgumentParsing)
{
    struct Case
    {
        const char *pszChildren;
        std::vector<double> adfSrc0; /* one value per pixel, real */
        std::vector<double> adfSrc1;
        VOXADataType eBufType;
        std::vector<double> adfExpected;
    };
    const double dfInf = std::numeric_limits<double>::infinity();
    const Case aoCases[] = {
        /* Division by zero is +infinity whatever the numerator; into Byte
         * it clamps to 255. */
        {"<PixelFunctionType>div</PixelFunctionType>",
         {5, -5, 0, 6, 1, 1}, {0, 0, 0, 3, 1, 1}, VDT_Float64,
         {dfInf, dfInf, dfInf, 2, 1, 1}},
        {"<PixelFunctionType>div</PixelFunctionType>",
         {5, -5, 0, 6, 1, 1}, {0, 0, 0, 3, 1, 1}, VDT_Byte,
         {255, 255, 255, 2, 1, 1}},
        /* NaN into an integer buffer is 0; values round and clamp. */
        {"<PixelFunctionType>sqrt</PixelFunctionType>",
         {-4, 2.25, 9, 1e10, 0, 7.84}, {}, VDT_Int16,
         {0, 2, 3, 32767, 0, 3}},
        {"<PixelFunctionType>log10</PixelFunctionType>",
         {-100, 0, 1000, 1, 10, 0.01}, {}, VDT_Float64,
         {2, -dfInf, 3, 0, 1, -2}},
        /* strtod reading: leading blanks, trailing text ignored. */
        {"<PixelFunctionType>pow</PixelFunctionType>"
         "<PixelFunctionArguments power=' 2x'/>",
         {1, 2, 3, 4, 5, 6}, {}, VDT_Float64, {1, 4, 9, 16, 25, 36}},
        {"<PixelFunctionType>inv</PixelFunctionType>"
         "<PixelFunctionArguments k='2'/>",
         {4, 0, -1, 8, 0.5, 2}, {}, VDT_Float64, {0.5, dfInf, -2, 0.25, 4, 1}},
        {"<PixelFunctionType>sum</PixelFunctionType>"
         "<PixelFunctionArguments k='nan'/>",
         {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}, VDT_Float32,
         {NAN, NAN, NAN, NAN, NAN, NAN}},
        {"<PixelFunctionType>replace_nodata</PixelFunctionType>"
         "<NoDataValue>0</NoDataValue>",
         {0, NAN, 3, 0, 5, -1}, {}, VDT_Float32, {NAN, NAN, 3, NAN, 5, -1}},
        {"<PixelFunctionType>phase</PixelFunctionType>",
         {-1, 0, 2, -0.5, NAN, 3}, {}, VDT_Float32,
         {static_cast<float>(M_PI), 0, 0, static_cast<float>(M_PI), 0, 0}},
    };
    for (const Case &oCase : aoCases)
    {
        std::vector<std::vector<double>> aadfSources;
        for (const auto *padf : {&oCase.adfSrc0, &oCase.adfSrc1})
        {
            if (padf->empty())
                continue;
            std::vector<double> adfPairs;
            for (double dfVal : *padf)
            {
                adfPairs.push_back(dfVal);
                adfPairs.push_back(0);
            }
            aadfSources.push_back(adfPairs);
        }
        DerivedFixture oFix(kPFX, kPFY,
                            std::string(oCase.pszChildren) +
                                "<SourceTransferType>Float64"
                                "</SourceTransferType>",
                            aadfSources, VDT_CFloat64);
        ASSERT_EQ(oFix.eInitErr, QE_None);
        QOXErr eErr = QE_Failure;
        const auto aoGot = oFix.ReadComplex(oCase.eBufType, &eErr);
        ASSERT_EQ(eErr, QE_None) << oCase.pszChildren;
        for (int i = 0; i < kPFPixels; ++i)
            EXPECT_TRUE(SameValue(aoGot[i].real(), oCase.adfExpected[i]))
                << oCase.pszChildren << " pixel " << i << ": "
                << aoGot[i].real() << " vs " << oCase.adfExpected[i];
    }
}

TEST(VRTPixelFunctions, ComplexEdgeCases)
{
    /* sum with k = 10 of (1, 2) and (3, 4) is (14, 6); dB of (3, 4) is
     * 20 log10(5); real and conj of CFloat32 into CFloat32 and Float32. */
    DerivedFixture oSum(1, 1,
                        "<PixelFunctionType>sum</PixelFunctionType>"
                        "<PixelFunctionArguments k='10'/>",
                        {{1, 2}, {3, 4}}, VDT_CFloat64);
    auto ao = oSum.ReadComplex(VDT_CFloat64);
    EXPECT_EQ(ao[0], std::complex<double>(14, 6));

    DerivedFixture oDB(1, 1,
                       "<PixelFunctionType>dB</PixelFunctionType>"
                       "<SourceTransferType>CFloat64</SourceTransferType>",
                       {{3, 4}}, VDT_CFloat64);
    ao = oDB.ReadComplex(VDT_Float64);
    EXPECT_NEAR(ao[0].real(), 20 * std::log10(5.0), 1e-12);

    DerivedFixture oReal(1, 1, "<PixelFunctionType>real</PixelFunctionType>",
                         {{1.5, -2.5}}, VDT_CFloat32, "CFloat32");
    EXPECT_EQ(oReal.ReadComplex(VDT_CFloat32)[0],
              std::complex<double>(1.5, -2.5));
    EXPECT_EQ(oReal.ReadComplex(VDT_Float32)[0], std::complex<double>(1.5, 0));

    DerivedFixture oConj(1, 1, "<PixelFunctionType>conj</PixelFunctionType>",
                         {{1.5, -2.5}}, VDT_CFloat64);
    EXPECT_EQ(oConj.ReadComplex(VDT_CFloat64)[0],
              std::complex<double>(1.5, 2.5));
    EXPECT_EQ(oConj.ReadComplex(VDT_Float64)[0],
              std::complex<double>(1.5, 0));

    DerivedFixture oImag(1, 1, "<PixelFunctionType>imag</PixelFunctionType>",
                         {{-3, 0}}, VDT_Int16, "Int16");
    EXPECT_EQ(oImag.ReadComplex(VDT_Int16)[0], std::complex<double>(0, 0));
}
