// PCRaster maps: the CSF library and the driver over it, against a Python
// writer and reader of the published layout (every cell representation,
// both byte orders, missing values), creation, copies and their refusals.
#include "pcraster/csf.h"

#include "voxa_frmts.h"
#include "voxa_priv.h"

#include "qox_error.h"
#include "qox_vuq.h"

#include "common/dataset_ptr.h"
#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using voxatest::DatasetPtr;

/* Python: csf(path, cr, vs, a, order='<', version=2, xul=0, yul=0, cx=1,
 * cy=1, angle=0, mn=None, mx=None) writes a map of the 2-D array a (of the
 * representation's dtype); hdr(path) prints the header fields; cells(path)
 * returns the cells as an array. */
const char *const PY_CSF =
    "import numpy as np, struct\n"
    "DT = {0: 'u1', 4: 'i1', 0x11: 'u2', 0x15: 'i2', 0x22: 'u4', 0x26: 'i4', 0x5A: 'f4', 0xDB: 'f8'}\n"
    "def csf(path, cr, vs, a, order='<', version=2, xul=0.0, yul=0.0, cx=1.0, cy=1.0, angle=0.0, mn=None, mx=None):\n"
    "    a = np.asarray(a, dtype=order + DT[cr])\n"
    "    rows, cols = a.shape\n"
    "    o = order\n"
    "    h = bytearray(256)\n"
    "    h[0:27] = b'RUU CROSS SYSTEM MAP FORMAT'\n"
    "    struct.pack_into(o + 'HIHIHI', h, 32, version, 0, 1, 0, 1, 1)\n"
    "    struct.pack_into(o + 'HH', h, 64, vs, cr)\n"
    "    mnb = np.asarray([a.min() if mn is None else mn], dtype=o + DT[cr]).tobytes()\n"
    "    mxb = np.asarray([a.max() if mx is None else mx], dtype=o + DT[cr]).tobytes()\n"
    "    h[68:68 + len(mnb)] = mnb; h[76:76 + len(mxb)] = mxb\n"
    "    struct.pack_into(o + 'ddIIddd', h, 84, xul, yul, rows, cols, cx, cy, angle)\n"
    "    open(path, 'wb').write(bytes(h) + a.tobytes())\n"
    "def hdr(path):\n"
    "    d = open(path, 'rb').read()\n"
    "    o = '<' if struct.unpack('<I', d[46:50])[0] == 1 else '>'\n"
    "    ver, gis, proj, attr, mt = struct.unpack(o + 'HIHIH', d[32:46])\n"
    "    vs, cr = struct.unpack(o + 'HH', d[64:68])\n"
    "    mn = np.frombuffer(d[68:76], dtype=o + DT[cr], count=1)[0]\n"
    "    mx = np.frombuffer(d[76:84], dtype=o + DT[cr], count=1)[0]\n"
    "    xul, yul, rows, cols, cx, cy, ang = struct.unpack(o + 'ddIIddd', d[84:132])\n"
    "    return dict(len=len(d), ver=ver, proj=proj, mt=mt, vs=vs, cr=cr, mn=mn, mx=mx, xul=xul, yul=yul, rows=rows, cols=cols, cx=cx, cy=cy)\n"
    "def cells(path):\n"
    "    h = hdr(path); d = open(path, 'rb').read()\n"
    "    o = '<' if struct.unpack('<I', d[46:50])[0] == 1 else '>'\n"
    "    return np.frombuffer(d[256:], dtype=o + DT[h['cr']])[:h['rows'] * h['cols']].reshape(h['rows'], h['cols'])\n";

std::string Py(const std::string &osScript)
{
    std::string osOut;
    EXPECT_TRUE(voxatest::RunPythonScript(std::string(PY_CSF) + osScript,
                                          osOut))
        << osOut;
    return osOut;
}

class PCRasterTest : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_pcraster"};

    void SetUp() override
    {
        VOXARegister_MEM();
        VOXARegister_PCRaster();
        ASSERT_FALSE(m_oDir.Dir().empty());
        CsfResetError();
    }

    static DatasetPtr OpenMap(const std::string &osPath, bool bUpdate = false)
    {
        const char *const apszDrivers[] = {"PCRaster", nullptr};
        return DatasetPtr(VOXADataset::Open(
            osPath.c_str(), VOXA_OF_RASTER | (bUpdate ? VOXA_OF_UPDATE : 0),
            apszDrivers));
    }
    static VOXADriver *Driver()
    {
        return GetVOXADriverManager()->GetDriverByName("PCRaster");
    }
};

/* Every cell representation in both byte orders: the library reads the
 * cells the writer stored (missing values included) and the driver shows
 * them with its nodata in their place. */
TEST_F(PCRasterTest, EveryRepresentationBothOrders)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    struct Case
    {
        uint16_t nCR;
        uint16_t nVS;
        const char *pszValues;  // Python list of the 2 x 3 cells
        VOXADataType eType;
        double dfNoData;
        double adfExpected[6];  // what the driver reads (double)
    };
    const Case asCases[] = {
        {CR_UINT1, VS_CLASSIFIED, "[[1, 2, 255], [0, 9, 200]]", VDT_Byte, 255,
         {1, 2, 255, 0, 9, 200}},
        {CR_INT1, VS_CLASSIFIED, "[[1, -2, -128], [0, 9, 100]]", VDT_Byte,
         -128, {1, 254, 128, 0, 9, 100}},
        {CR_UINT2, VS_CLASSIFIED, "[[1, 2, 65535], [0, 900, 2]]", VDT_UInt16,
         65535, {1, 2, 65535, 0, 900, 2}},
        {CR_INT2, VS_CLASSIFIED, "[[1, -2, -32768], [0, 900, 2]]", VDT_Int16,
         -32768, {1, -2, -32768, 0, 900, 2}},
        {CR_UINT4, VS_CLASSIFIED, "[[1, 2, 4294967295], [0, 70000, 2]]",
         VDT_UInt32, 4294967295.0, {1, 2, 4294967295.0, 0, 70000, 2}},
        {CR_INT4, VS_NOMINAL, "[[1, -2, -2147483648], [0, 70000, 2]]",
         VDT_Int32, -2147483647, {1, -2, -2147483647, 0, 70000, 2}},
        {CR_REAL4, VS_SCALAR, "[[1.5, -2, np.frombuffer(b'\\xff' * 4, 'f4')[0]], [0, 7e5, 2]]",
         VDT_Float32, -3.4028234663852886e+38,
         {1.5, -2, -3.4028234663852886e+38, 0, 7e5, 2}},
    };
    for (const Case &c : asCases)
    {
        for (const char *pszOrder : {"<", ">"})
        {
            SCOPED_TRACE(std::to_string(c.nCR) + pszOrder);
            const std::string osPath = m_oDir / "m.map";
            Py("import warnings\nwarnings.simplefilter('ignore')\n"
               "a = np.array(" + std::string(c.pszValues) + ")\n"
               "csf('" + osPath + "', " + std::to_string(c.nCR) + ", " +
               std::to_string(c.nVS) + ", a, order='" + pszOrder +
               "', xul=100.0, yul=50.0, cx=2.0, cy=2.0, mn=0, mx=9)\n");

            CsfMap *psMap = CsfOpen(osPath.c_str(), M_READ);
            ASSERT_NE(psMap, nullptr) << CsfErrorText();
            EXPECT_EQ(CsfGetCellRepr(psMap), c.nCR);
            EXPECT_EQ(CsfGetNrRows(psMap), 2u);
            EXPECT_EQ(CsfGetNrCols(psMap), 3u);
            EXPECT_EQ(CsfGetXUL(psMap), 100.0);
            EXPECT_EQ(CsfGetCellSize(psMap), 2.0);
            EXPECT_EQ(CsfHostOrder(psMap), pszOrder[0] == '<');
            std::vector<uint8_t> abyRow(3 * 8);
            ASSERT_EQ(CsfReadRow(psMap, 0, abyRow.data()), 3u);
            EXPECT_TRUE(CsfIsMissing(psMap, abyRow.data() + 2 * CsfCellSize(c.nCR)));
            EXPECT_FALSE(CsfIsMissing(psMap, abyRow.data()));
            EXPECT_EQ(CsfClose(psMap), 0);

            DatasetPtr poDS = OpenMap(osPath);
            ASSERT_NE(poDS, nullptr);
            VOXARasterBand *poBand = poDS->GetRasterBand(1);
            EXPECT_EQ(poBand->GetRasterDataType(), c.eType);
            int bHas = FALSE;
            EXPECT_EQ(poBand->GetNoDataValue(&bHas), c.dfNoData);
            EXPECT_TRUE(bHas);
            double adfGot[6] = {};
            ASSERT_EQ(poBand->RasterIO(VF_Read, 0, 0, 3, 2, adfGot, 3, 2,
                                       VDT_Float64, 0, 0, nullptr),
                      QE_None);
            for (int i = 0; i < 6; i++)
                EXPECT_EQ(adfGot[i], c.adfExpected[i]) << i;
            EXPECT_EQ(poBand->GetMaximum(&bHas), 9.0);
            EXPECT_TRUE(bHas);
            double adfGT[6];
            poDS->GetGeoTransform(adfGT);
            EXPECT_EQ(adfGT[0], 100.0);
            EXPECT_EQ(adfGT[5], -2.0);
        }
    }
}

/* The library's refusals with their error numbers. */
TEST_F(PCRasterTest, LibraryErrors)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const std::string osPath = m_oDir / "e.map";
    Py("csf('" + osPath + "', 0, 1, np.zeros((1, 1)))\n"
       "d = open('" + osPath + "', 'rb').read()\n"
       "open('" + m_oDir.Path("short.map") + "', 'wb').write(d[:255])\n"
       "csf('" + m_oDir.Path("v1.map") + "', 0, 1, np.zeros((2, 2)), version=1, angle=0.3)\n"
       "csf('" + m_oDir.Path("v3.map") + "', 0, 1, np.zeros((2, 2)), version=3)\n");
    struct OpenCase
    {
        std::string osName;
        int nMode;
        int nError;
    };
    const OpenCase asOpen[] = {{osPath, 0, BADACCESMODE},
                               {osPath, 4, BADACCESMODE},
                               {m_oDir.Path("short.map"), M_READ, NOT_CSF},
                               {m_oDir.Path("v3.map"), M_READ, BAD_VERSION},
                               {m_oDir.Path("none.map"), M_READ, OPENFAILED}};
    for (const auto &c : asOpen)
    {
        SCOPED_TRACE(c.osName + " " + std::to_string(c.nMode));
        CsfResetError();
        EXPECT_EQ(CsfOpen(c.osName.c_str(), c.nMode), nullptr);
        EXPECT_EQ(CsfGetError(), c.nError);
    }
    CsfMap *psV1 = CsfOpen(m_oDir.Path("v1.map").c_str(), M_READ);
    ASSERT_NE(psV1, nullptr);
    EXPECT_EQ(CsfGetAngle(psV1), 0.0);
    CsfClose(psV1);

    struct CreateCase
    {
        uint16_t nCR, nVS;
        double dfAngle, dfCellSize;
        int nError;
    };
    const CreateCase asCreate[] = {
        {CR_REAL4, VS_BOOLEAN, 0, 1, CONFL_CELLREPR},
        {CR_REAL4, VS_CLASSIFIED, 0, 1, BAD_VALUESCALE},
        {CR_REAL4, VS_SCALAR, 0, 0, ILL_CELLSIZE},
        {CR_REAL4, VS_SCALAR, M_PI / 2, 1, BAD_ANGLE},
        {CR_INT2, VS_NOMINAL, 0, 1, BAD_CELLREPR},
    };
    for (const auto &c : asCreate)
    {
        CsfResetError();
        EXPECT_EQ(CsfCreate(m_oDir.Path("c.map").c_str(), 2, 2, c.nCR, c.nVS,
                            0, 0, 0, c.dfAngle, c.dfCellSize),
                  nullptr);
        EXPECT_EQ(CsfGetError(), c.nError);
    }
    EXPECT_STREQ(CsfCellReprName(3), "3 is no CR constant");
    EXPECT_STREQ(CsfValueScaleName(VS_DIRECTION), "directional");
    CsfResetError();
    EXPECT_STREQ(CsfErrorText(), "No error");
    EXPECT_EQ(CsfClose(nullptr), 1);
    EXPECT_STREQ(CsfErrorText(), "Illegal handle");
}

/* Created maps: size before closing, header at closing, min/max tracking,
 * use representations and their conversions. */
TEST_F(PCRasterTest, LibraryCreateAndConvert)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    const std::string osPath = m_oDir / "c.map";
    CsfMap *psMap = CsfCreate(osPath.c_str(), 3, 4, CR_INT4, VS_NOMINAL, 1,
                              10, 20, 0, 5);
    ASSERT_NE(psMap, nullptr);
    VUQStatBufL sStat;
    ASSERT_EQ(VUQStatL(osPath.c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_size, 304);
    EXPECT_EQ(CsfClose(psMap), 0);
    EXPECT_EQ(Py("h = hdr('" + osPath + "')\n"
                 "print(h['len'], h['ver'], h['mt'], h['proj'], h['mn'], h['mx'], h['xul'], h['cx'])\n"),
              "304 2 1 1 -2147483648 -2147483648 10.0 5.0\n");

    // UINT1 row 5, 255, 3: min 3, max 5.
    psMap = CsfCreate(osPath.c_str(), 2, 3, CR_UINT1, VS_BOOLEAN, 0, 0, 0, 0, 1);
    ASSERT_NE(psMap, nullptr);
    uint8_t abyRow[3] = {5, 255, 3};
    EXPECT_EQ(CsfWriteRow(psMap, 0, abyRow), 3u);
    EXPECT_EQ(CsfClose(psMap), 0);
    EXPECT_EQ(Py("h = hdr('" + osPath + "')\nprint(h['mn'], h['mx'], cells('" +
                 osPath + "')[0].tolist())\n"),
              "3 5 [5, 255, 3]\n");
    psMap = CsfCreate(osPath.c_str(), 2, 3, CR_UINT1, VS_BOOLEAN, 0, 0, 0, 0, 1);
    uint8_t abyRow2[3] = {5, 255, 3};
    CsfWriteRow(psMap, 0, abyRow2);
    const uint8_t nMin = 1;
    CsfPutMinValue(psMap, &nMin);
    uint8_t abyRow3[3] = {7, 7, 7};
    CsfWriteRow(psMap, 1, abyRow3);
    EXPECT_EQ(CsfClose(psMap), 0);
    EXPECT_EQ(Py("h = hdr('" + osPath + "')\nprint(h['mn'], h['mx'])\n"), "255 255\n");

    // INT4 map used as REAL4.
    psMap = CsfCreate(osPath.c_str(), 1, 2, CR_INT4, VS_NOMINAL, 0, 0, 0, 0, 1);
    ASSERT_EQ(CsfUseAs(psMap, CR_REAL4), 0);
    float afRow[2] = {7.9f, -3.2f};
    CsfWriteRow(psMap, 0, afRow);
    EXPECT_EQ(CsfClose(psMap), 0);
    EXPECT_EQ(Py("print(cells('" + osPath + "')[0].tolist())\n"), "[7, -3]\n");
    Py("csf('" + osPath + "', 0x26, 0xE2, np.array([[-2147483648, 7]]))\n");
    psMap = CsfOpen(osPath.c_str(), M_READ);
    ASSERT_NE(psMap, nullptr);
    ASSERT_EQ(CsfUseAs(psMap, CR_REAL4), 0);
    float afGot[2] = {};
    EXPECT_EQ(CsfReadRow(psMap, 0, afGot), 2u);
    uint32_t nBits;
    memcpy(&nBits, &afGot[0], 4);
    EXPECT_EQ(nBits, 0xFFFFFFFFU);
    EXPECT_EQ(afGot[1], 7.0f);
    CsfResetError();
    EXPECT_EQ(CsfUseAs(psMap, CR_UINT2), 1);
    EXPECT_EQ(CsfGetError(), ILLEGAL_USE_TYPE);
    CsfClose(psMap);

    Py("csf('" + osPath + "', 0, 0xF0, np.array([[1, 2]]))\n"
       "csf('" + m_oDir.Path("cls.map") + "', 0, 1, np.array([[12, 10, 255, 3]]))\n");
    psMap = CsfOpen(osPath.c_str(), M_READ);
    ASSERT_NE(psMap, nullptr);
    EXPECT_EQ(CsfUseAs(psMap, VS_BOOLEAN), 1);
    EXPECT_EQ(CsfGetError(), CANT_USE_AS_BOOLEAN);
    CsfClose(psMap);
    psMap = CsfOpen(m_oDir.Path("cls.map").c_str(), M_READ);
    ASSERT_NE(psMap, nullptr);
    ASSERT_EQ(CsfUseAs(psMap, VS_LDD), 0);
    uint8_t abyLdd[4] = {};
    CsfReadRow(psMap, 0, abyLdd);
    EXPECT_EQ(abyLdd[0], 2);
    EXPECT_EQ(abyLdd[1], 255);
    EXPECT_EQ(abyLdd[2], 255);
    EXPECT_EQ(abyLdd[3], 3);
    CsfClose(psMap);
}

/* Driver: opening refusals, geotransform rules, creation. */
TEST_F(PCRasterTest, DriverOpenGeoTransformCreate)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    Py("csf('" + m_oDir.Path("r8.map") + "', 0xDB, 0xEB, np.zeros((2, 2)))\n"
       "csf('" + m_oDir.Path("rect.map") + "', 0, 1, np.zeros((2, 2)), xul=5.0, yul=6.0, cx=10.0, cy=20.0)\n"
       "open('" + m_oDir.Path("sig26.map") + "', 'wb').write(b'RUU CROSS SYSTEM MAP FORMA')\n");
    {
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(OpenMap(m_oDir.Path("r8.map")), nullptr);
        EXPECT_TRUE(oCatcher.Has("Unexpected value for cellRepresentation = 219"));
        EXPECT_EQ(OpenMap(m_oDir.Path("sig26.map")), nullptr);
    }
    {
        DatasetPtr poDS = OpenMap(m_oDir.Path("rect.map"), true);
        ASSERT_NE(poDS, nullptr);
        double adfGT[6];
        poDS->GetGeoTransform(adfGT);
        const double adfExpected[6] = {5, -1, 0, 6, 0, 1};
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(adfGT[i], adfExpected[i]);
        EXPECT_STREQ(poDS->GetMetadataItem("PCRASTER_VALUESCALE"),
                     "VS_CLASSIFIED");
        double adfOK[6] = {1, 10, 0, 2, 0, -10};
        EXPECT_EQ(poDS->SetGeoTransform(adfOK), QE_None);
        double adfBad[6] = {1, 10, 0, 2, 0, -20};
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(poDS->SetGeoTransform(adfBad), QE_Failure);
        EXPECT_TRUE(oCatcher.Has("only the same width and height"));
    }

    struct CreateCase
    {
        VOXADataType eType;
        const char *pszVS;
        const char *pszMessage;
    };
    const CreateCase asCases[] = {
        {VDT_Byte, "PCRASTER_VALUESCALE=VS_SCALAR", "Unable to create raster"},
        {VDT_Byte, "PCRASTER_VALUESCALE=vs_boolean", "value scale can not be determined (vs_boolean)"},
        {VDT_Byte, nullptr, "specify PCRASTER_VALUESCALE."},
        {VDT_Int16, "PCRASTER_VALUESCALE=VS_NOMINAL", "illegal data type (Int16)"},
        {VDT_Byte, "PCRASTER_VALUESCALE=VS_BOOLEAN", nullptr},
        {VDT_Float32, "PCRASTER_VALUESCALE=VS_DIRECTION", nullptr},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(c.pszVS ? c.pszVS : "none");
        const char *const apszOptions[] = {c.pszVS, nullptr};
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poDS(Driver()->Create(m_oDir.Path("new.map").c_str(), 4, 3,
                                         1, c.eType, apszOptions));
        if (c.pszMessage)
        {
            EXPECT_EQ(poDS, nullptr);
            EXPECT_TRUE(oCatcher.Has(c.pszMessage));
        }
        else
        {
            ASSERT_NE(poDS, nullptr);
            EXPECT_EQ(poDS->GetRasterBand(1)->GetRasterDataType(), c.eType);
        }
    }

    // Direction map: degrees written, radians stored.
    {
        DatasetPtr poDS = OpenMap(m_oDir.Path("new.map"), true);
        ASSERT_NE(poDS, nullptr);
        float afRow[4] = {180, 90, 0, -3.4028234663852886e+38f};
        for (int y = 0; y < 3; y++)
            ASSERT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, y, 4, 1, afRow, 4, 1,
                                                       VDT_Float32, 0, 0, nullptr),
                      QE_None);
    }
    EXPECT_EQ(Py("c = cells('" + m_oDir.Path("new.map") + "')\n"
                 "print('%.5f %.5f %d' % (c[0][0], c[0][1], c[0][3].view('u4') == 0xFFFFFFFF))\n"),
              "3.14159 1.57080 1\n");

    // LDD map: a bad direction warns and is stored missing; byte buffers
    // are refused.
    const char *const apszLdd[] = {"PCRASTER_VALUESCALE=VS_LDD", nullptr};
    {
        DatasetPtr poDS(Driver()->Create(m_oDir.Path("ldd.map").c_str(), 3, 1, 1,
                                         VDT_Byte, apszLdd));
        ASSERT_NE(poDS, nullptr);
        int32_t anRow[3] = {12, 5, 9};
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        EXPECT_EQ(poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 3, 1, anRow, 3, 1,
                                                   VDT_Int32, 0, 0, nullptr),
                  QE_None);
        poDS->FlushCache(false);
        EXPECT_EQ(oCatcher.Count("incorrect LDD value used"), 1);
        uint8_t abyRow[3] = {1, 2, 3};
        poDS->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 3, 1, abyRow, 3, 1,
                                         VDT_Byte, 0, 0, nullptr);
        poDS->FlushCache(false);
        EXPECT_TRUE(oCatcher.Has("conversion from Byte to LDD not supported"));
    }
    EXPECT_EQ(Py("print(cells('" + m_oDir.Path("ldd.map") + "')[0].tolist())\n"),
              "[255, 5, 9]\n");
}

/* Copies: byte sources become boolean maps, Float64 becomes REAL4 scalar,
 * Int16 fails at the conversion with the library's text. */
TEST_F(PCRasterTest, DriverCopy)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("numpy");
    VOXADriver *poMEM = GetVOXADriverManager()->GetDriverByName("MEM");
    struct Case
    {
        VOXADataType eType;
        const char *pszMessage;
        const char *pszExpected;
    };
    const Case asCases[] = {
        {VDT_Byte, nullptr, "0 224 0 1 [0, 1, 1, 255, 1]\n"},
        {VDT_Float64, nullptr, "90 235 -7.5 255.0 [-7.5, 2.0, 3.0, 255.0, 200.0]\n"},
        {VDT_Int16, "Cannot convert cells: Usetype is not version 2 cell "
                    "representation, VS_LDD or VS_BOOLEAN", nullptr},
    };
    for (const auto &c : asCases)
    {
        SCOPED_TRACE(VOXAGetDataTypeName(c.eType));
        DatasetPtr poSrc(poMEM->Create("", 5, 1, 1, c.eType, nullptr));
        double adfRow[5] = {0, 2, 3, 255, 200};
        if (c.eType == VDT_Float64)
            adfRow[0] = -7.5;
        poSrc->GetRasterBand(1)->RasterIO(VF_Write, 0, 0, 5, 1, adfRow, 5, 1,
                                          VDT_Float64, 0, 0, nullptr);
        if (c.eType == VDT_Byte)
            poSrc->GetRasterBand(1)->SetNoDataValue(255);
        double adfGT[6] = {100, 5, 0, 200, 0, -5};
        poSrc->SetGeoTransform(adfGT);
        const std::string osPath = m_oDir / "copy.map";
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        DatasetPtr poOut(Driver()->CreateCopy(osPath.c_str(), poSrc.get(), FALSE,
                                              nullptr, nullptr, nullptr));
        if (c.pszMessage)
        {
            EXPECT_EQ(poOut, nullptr);
            EXPECT_TRUE(oCatcher.Has(c.pszMessage));
            continue;
        }
        ASSERT_NE(poOut, nullptr);
        poOut.reset();
        EXPECT_EQ(Py("h = hdr('" + osPath + "')\n"
                     "print(h['cr'], h['vs'], h['mn'], h['mx'], cells('" + osPath + "')[0].tolist())\n"),
                  c.pszExpected);
    }
}

}  // namespace
