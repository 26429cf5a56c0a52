// JPEG metadata: comments, EXIF (with GPS) and XMP written by exiftool, ICC
// profiles split over APP2 segments, infrared camera records with their raw
// thermal image, side-file georeferencing and the auxiliary side file.
#include "jpeg_test_util.h"

#include "qox_base64.h"

#include <cstring>

using namespace jpegtest;

namespace
{

class JPEGMetadataTest : public ::testing::Test
{
  protected:
    voxatest::ScratchDir m_oDir{"voxa_jpeg_md"};

    void SetUp() override
    {
        RegisterDrivers();
        ASSERT_FALSE(m_oDir.Dir().empty());
    }

    /* A Python function seg(marker, payload) and a plain 16 x 8 JPEG
     * stream in `base`, for splicing segments in after the SOI. */
    static std::string PySegments()
    {
        return PyPicture() +
               "import io, struct\n"
               "def seg(marker, payload):\n"
               "    return bytes([0xFF, marker]) + struct.pack('>H', len(payload) + 2) + payload\n"
               "b = io.BytesIO()\nimg(16, 8).save(b, 'JPEG')\nbase = b.getvalue()\n"
               "def splice(segs, after_sos=b''):\n"
               "    return base[:2] + b''.join(segs) + base[2:]\n";
    }
};

TEST_F(JPEGMetadataTest, ExiftoolTags)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    JPEG_SKIP_WITHOUT_TOOL("exiftool");
    const std::string osJPG = m_oDir.Path("cam.jpg");
    Py(PyPicture() + "img(64, 48).save('" + osJPG + "')\n");
    std::string osLog;
    ASSERT_TRUE(RunCmd("exiftool -q -overwrite_original -Make=VoxaCam "
                       "-Model=M1 -Orientation#=1 -GPSLatitude=45.5 "
                       "-GPSLatitudeRef=N -GPSLongitude=6.25 "
                       "-GPSLongitudeRef=E -Comment='hello there' "
                       "-XMP-dc:Title='xmp title' '" +
                           osJPG + "'",
                       &osLog))
        << osLog;

    DatasetPtr poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("EXIF_Make"), "VoxaCam");
    EXPECT_STREQ(poDS->GetMetadataItem("EXIF_Model"), "M1");
    EXPECT_STREQ(poDS->GetMetadataItem("EXIF_Orientation"), "1");
    EXPECT_STREQ(poDS->GetMetadataItem("EXIF_GPSLatitudeRef"), "N");
    EXPECT_STREQ(poDS->GetMetadataItem("EXIF_GPSLongitudeRef"), "E");
    const char *pszLat = poDS->GetMetadataItem("EXIF_GPSLatitude");
    ASSERT_NE(pszLat, nullptr);
    EXPECT_NE(strstr(pszLat, "45"), nullptr) << pszLat;
    EXPECT_NE(strstr(pszLat, "30"), nullptr) << pszLat;
    EXPECT_STREQ(poDS->GetMetadataItem("COMMENT"), "hello there");

    char **papszXMP = poDS->GetMetadata("xml:XMP");
    ASSERT_NE(papszXMP, nullptr);
    EXPECT_NE(strstr(papszXMP[0], "xmp title"), nullptr);

    QOXStringList aosDomains(poDS->GetMetadataDomainList(), TRUE);
    EXPECT_GE(aosDomains.FindString(""), 0);
    EXPECT_GE(aosDomains.FindString("xml:XMP"), 0);
    EXPECT_GE(aosDomains.FindString("IMAGE_STRUCTURE"), 0);
    EXPECT_LT(aosDomains.FindString("COLOR_PROFILE"), 0);
    EXPECT_LT(aosDomains.FindString("FLIR"), 0);

    // Nothing loaded lazily makes the side file dirty.
    poDS.reset();
    VUQStatBufL sStat;
    EXPECT_NE(VUQStatL((osJPG + ".aux.xml").c_str(), &sStat), 0);
}

TEST_F(JPEGMetadataTest, ExifByteOrderAndBadMagic)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osBig = m_oDir.Path("big.jpg");
    const std::string osLittle = m_oDir.Path("little.jpg");
    const std::string osBad = m_oDir.Path("bad.jpg");
    // IFD0 with one ASCII Make tag "Abc" inline, in both byte orders.
    Py(PySegments() +
       "def exif(bo):\n"
       "    e = '>' if bo == b'MM' else '<'\n"
       "    t = bo + struct.pack(e + 'HI', 42, 8) + struct.pack(e + 'H', 1)\n"
       "    t += struct.pack(e + 'HHI', 0x10F, 2, 4) + b'Abc\\0' + struct.pack(e + 'I', 0)\n"
       "    return b'Exif\\0\\0' + t\n"
       "open('" + osBig + "', 'wb').write(splice([seg(0xE1, exif(b'MM'))]))\n"
       "open('" + osLittle + "', 'wb').write(splice([seg(0xE1, exif(b'II'))]))\n"
       "open('" + osBad + "', 'wb').write(splice([seg(0xE1, exif(b'XX'))]))\n");
    for (const std::string &osFile : {osBig, osLittle})
    {
        SCOPED_TRACE(osFile);
        DatasetPtr poDS = OpenJPEG(osFile);
        ASSERT_NE(poDS, nullptr);
        EXPECT_STREQ(poDS->GetMetadataItem("EXIF_Make"), "Abc");
    }
    DatasetPtr poDS = OpenJPEG(osBad);
    ASSERT_NE(poDS, nullptr);
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(poDS->GetMetadataItem("EXIF_Make"), nullptr);
    EXPECT_TRUE(oCatcher.Has("Not a TIFF file, bad magic number 22616 (0x5858)"));
}

TEST_F(JPEGMetadataTest, Comments)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osTwo = m_oDir.Path("two.jpg");
    const std::string osLate = m_oDir.Path("late.jpg");
    Py(PySegments() +
       "open('" + osTwo + "', 'wb').write(splice([seg(0xFE, b'first'), "
       "seg(0xE0, b'JFIF\\0\\1\\1\\0\\0\\1\\0\\1\\0\\0'), seg(0xFE, b'second')]))\n"
       "i = base.index(b'\\xff\\xdb')\n"
       "open('" + osLate + "', 'wb').write(base[:i + 4 + (base[i+2] << 8 | base[i+3]) - 2] + seg(0xFE, b'late') + base[i + 2 + (base[i+2] << 8 | base[i+3]):])\n");
    DatasetPtr poDS = OpenJPEG(osTwo);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("COMMENT"), "second");
    poDS = OpenJPEG(osLate);
    ASSERT_NE(poDS, nullptr);
    EXPECT_EQ(poDS->GetMetadataItem("COMMENT"), nullptr);
    EXPECT_EQ(ReadAll(poDS.get()).size(), 16u * 8 * 3);
}

TEST_F(JPEGMetadataTest, IccProfileChunks)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    struct Case
    {
        const char *pszName;
        const char *pszOrder;  // Python list of chunk numbers, in file order
        bool bExpected;
    };
    const Case asCases[] = {
        {"in_order", "[1, 2, 3]", true},
        {"shuffled", "[2, 1, 3]", true},
        {"missing", "[1, 3]", false},
        {"duplicate", "[1, 2, 2, 3]", false},
    };
    for (const auto &oCase : asCases)
    {
        SCOPED_TRACE(oCase.pszName);
        const std::string osJPG = m_oDir.Path(std::string(oCase.pszName) + ".jpg");
        const std::string osOut = Py(
            PySegments() +
            "prof = bytes((i * 7) % 251 for i in range(150000))\n"
            "parts = [prof[0:60000], prof[60000:120000], prof[120000:]]\n"
            "segs = [seg(0xE2, b'ICC_PROFILE\\0' + bytes([n, 3]) + parts[n - 1]) "
            "for n in " +
            std::string(oCase.pszOrder) +
            "]\n"
            "open('" + osJPG + "', 'wb').write(splice(segs))\n"
            "import base64\nprint(base64.b64encode(prof).decode())\n");
        DatasetPtr poDS = OpenJPEG(osJPG);
        ASSERT_NE(poDS, nullptr);
        voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
        const char *pszICC =
            poDS->GetMetadataItem("SOURCE_ICC_PROFILE", "COLOR_PROFILE");
        if (oCase.bExpected)
        {
            ASSERT_NE(pszICC, nullptr);
            EXPECT_EQ(std::string(pszICC) + "\n", osOut);
        }
        else
            EXPECT_EQ(pszICC, nullptr);
        EXPECT_TRUE(oCatcher.m_aosMsg.empty());
    }
}

TEST_F(JPEGMetadataTest, PillowIccProfile)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osJPG = m_oDir.Path("icc.jpg");
    const std::string osOut =
        Py(PyPicture() +
           "import base64\nprof = bytes((i * 13) % 256 for i in range(70000))\n"
           "img(20, 10).save('" + osJPG + "', icc_profile=prof)\n"
           "print(base64.b64encode(prof).decode())\n");
    DatasetPtr poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    const char *pszICC =
        poDS->GetMetadataItem("SOURCE_ICC_PROFILE", "COLOR_PROFILE");
    ASSERT_NE(pszICC, nullptr);
    EXPECT_EQ(std::string(pszICC) + "\n", osOut);
    QOXStringList aosDomains(poDS->GetMetadataDomainList(), TRUE);
    EXPECT_GE(aosDomains.FindString("COLOR_PROFILE"), 0);
}

TEST_F(JPEGMetadataTest, AuxFileItemWinsOverExif)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    JPEG_SKIP_WITHOUT_TOOL("exiftool");
    const std::string osJPG = m_oDir.Path("cam.jpg");
    Py(PyPicture() + "img(16, 16).save('" + osJPG + "')\n");
    ASSERT_TRUE(RunCmd("exiftool -q -overwrite_original -Make=VoxaCam "
                       "-Model=M1 '" + osJPG + "'"));
    WriteBytes(osJPG + ".aux.xml",
               "<PAMDataset><Metadata><MDI key=\"EXIF_Make\">FromAux</MDI>"
               "</Metadata></PAMDataset>\n");
    DatasetPtr poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    EXPECT_STREQ(poDS->GetMetadataItem("EXIF_Make"), "FromAux");
    EXPECT_STREQ(poDS->GetMetadataItem("EXIF_Model"), "M1");
}

TEST_F(JPEGMetadataTest, WorldFiles)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osJPG = m_oDir.Path("x.jpg");
    Py(PyPicture() + "img(16, 16).save('" + osJPG + "')\n");
    WriteBytes(m_oDir.Path("x.jgw"), "2\n0\n0\n-2\n100\n200\n");
    WriteBytes(m_oDir.Path("x.wld"), "5\n0\n0\n-5\n0\n0\n");
    DatasetPtr poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    double adfGT[6] = {};
    ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    EXPECT_DOUBLE_EQ(adfGT[0], 99);
    EXPECT_DOUBLE_EQ(adfGT[1], 2);
    EXPECT_DOUBLE_EQ(adfGT[3], 201);
    QOXStringList aosFiles(poDS->GetFileList(), TRUE);
    EXPECT_GE(aosFiles.FindString(m_oDir.Path("x.jgw").c_str()), 0);
    EXPECT_LT(aosFiles.FindString(m_oDir.Path("x.wld").c_str()), 0);

    VUQUnlink(m_oDir.Path("x.jgw").c_str());
    poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    ASSERT_EQ(poDS->GetGeoTransform(adfGT), QE_None);
    EXPECT_DOUBLE_EQ(adfGT[1], 5);

    VUQUnlink(m_oDir.Path("x.wld").c_str());
    poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    EXPECT_NE(poDS->GetGeoTransform(adfGT), QE_None);
}

TEST_F(JPEGMetadataTest, InfraredCameraRecords)
{
    VOXA_SKIP_WITHOUT_PY_MODULES("PIL numpy");
    const std::string osJPG = m_oDir.Path("flir.jpg");
    // A record file with a free entry, a big-endian raw image of 4 x 3,
    // a camera record written little-endian (which flips the order for
    // everything read after it: the last directory entry and the GPS
    // record), split over two APP1 segments.
    Py(PySegments() +
       "raw = struct.pack('>HHH', 2, 4, 3) + b'\\0' * 26 + struct.pack('>12H', *range(1000, 1012))\n"
       "cam = bytearray(1126)\n"
       "struct.pack_into('<H', cam, 0, 2)\n"
       "struct.pack_into('<f', cam, 32, 0.95)\n"
       "struct.pack_into('<f', cam, 44, 293.15)\n"
       "struct.pack_into('<f', cam, 60, 50.0)\n"
       "cam[212:212 + 6] = b'FLIRX8'\n"
       "struct.pack_into('<i', cam, 776, -1234)\n"
       "struct.pack_into('<I', cam, 900, 86400)\n"
       "struct.pack_into('<I', cam, 904, 123)\n"
       "struct.pack_into('<h', cam, 908, -60)\n"
       "gps = bytearray(104)\n"
       "struct.pack_into('<I', gps, 0, 1)\n"
       "gps[4:8] = b'2200'\n"
       "gps[8:9] = b'N'\n"
       "struct.pack_into('<d', gps, 16, 45.25)\n"
       "recs = [(1, bytes(raw)), (32, bytes(cam)), (43, bytes(gps))]\n"
       "head = bytearray(64)\n"
       "head[0:4] = b'FFF\\0'\n"
       "head[4:4 + 8] = b'VoxaTest'\n"
       "struct.pack_into('>III', head, 20, 101, 64, 4)\n"
       "dirs = bytearray(32 * 4)\n"
       "off = 64 + 32 * 4\n"
       "body = b''\n"
       "for i, (t, r) in enumerate(recs):\n"
       "    e = '<' if t == 43 else '>'\n"
       "    struct.pack_into(e + 'H', dirs, 32 * (i + 1), t)\n"
       "    struct.pack_into(e + 'II', dirs, 32 * (i + 1) + 12, off + len(body), len(r))\n"
       "    body += r\n"
       "fff = bytes(head) + bytes(dirs) + body\n"
       "half = len(fff) // 2\n"
       "segs = [seg(0xE1, b'FLIR\\0\\1\\1\\1' + fff[:half]), seg(0xE1, b'FLIR\\0\\1\\2\\1' + fff[half:])]\n"
       "open('" + osJPG + "', 'wb').write(splice(segs))\n");

    DatasetPtr poDS = OpenJPEG(osJPG);
    ASSERT_NE(poDS, nullptr);
    QOXStringList aosDomains(poDS->GetMetadataDomainList(), TRUE);
    EXPECT_GE(aosDomains.FindString("FLIR"), 0);
    EXPECT_STREQ(poDS->GetMetadataItem("CreatorSoftware", "FLIR"), "VoxaTest");
    EXPECT_STREQ(poDS->GetMetadataItem("RawThermalImageWidth", "FLIR"), "4");
    EXPECT_STREQ(poDS->GetMetadataItem("RawThermalImageHeight", "FLIR"), "3");
    EXPECT_STREQ(poDS->GetMetadataItem("Emissivity", "FLIR"), "0.950000");
    EXPECT_STREQ(poDS->GetMetadataItem("AtmosphericTemperature", "FLIR"),
                 "20.000000 C");
    EXPECT_STREQ(poDS->GetMetadataItem("RelativeHumidity", "FLIR"),
                 "50.000000 %");
    EXPECT_STREQ(poDS->GetMetadataItem("CameraModel", "FLIR"), "FLIRX8");
    EXPECT_STREQ(poDS->GetMetadataItem("PlanckO", "FLIR"), "-1234");
    EXPECT_STREQ(poDS->GetMetadataItem("DateTimeOriginal", "FLIR"),
                 "1970-01-02T01:00:00.123+01:00");
    EXPECT_STREQ(poDS->GetMetadataItem("GPSVersionID", "FLIR"), "2200");
    EXPECT_STREQ(poDS->GetMetadataItem("GPSLatitudeRef", "FLIR"), "N");
    EXPECT_STREQ(poDS->GetMetadataItem("GPSLatitude", "FLIR"), "45.2500000000");
    EXPECT_EQ(poDS->GetMetadataItem("CameraPartNumber", "FLIR"), nullptr);

    const std::string osSubName =
        "JPEG:\"" + osJPG + "\":FLIR_RAW_THERMAL_IMAGE";
    EXPECT_STREQ(poDS->GetMetadataItem("SUBDATASET_1_NAME", "SUBDATASETS"),
                 osSubName.c_str());
    EXPECT_STREQ(poDS->GetMetadataItem("SUBDATASET_1_DESC", "SUBDATASETS"),
                 "FLIR raw thermal image");

    DatasetPtr poRaw = OpenJPEG(osSubName);
    ASSERT_NE(poRaw, nullptr);
    EXPECT_EQ(poRaw->GetRasterXSize(), 4);
    EXPECT_EQ(poRaw->GetRasterYSize(), 3);
    ASSERT_EQ(poRaw->GetRasterCount(), 1);
    EXPECT_EQ(poRaw->GetRasterBand(1)->GetRasterDataType(), VDT_UInt16);
    uint16_t anValues[12] = {};
    ASSERT_EQ(poRaw->GetRasterBand(1)->RasterIO(VF_Read, 0, 0, 4, 3, anValues,
                                                4, 3, VDT_UInt16, 0, 0,
                                                nullptr),
              QE_None);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(anValues[i], 1000 + i);
    const std::string osMemName = poRaw->GetDescription();
    poRaw.reset();
    VUQStatBufL sStat;
    EXPECT_NE(VUQStatL(osMemName.c_str(), &sStat), 0) << osMemName;

    // Other third parts open nothing; a file without records fails.
    EXPECT_EQ(OpenJPEG("JPEG:\"" + osJPG + "\":OTHER"), nullptr);
    const std::string osPlain = m_oDir.Path("plain.jpg");
    Py(PyPicture() + "img(8, 8).save('" + osPlain + "')\n");
    voxatest::ReportCatcher oCatcher(voxatest::DebugReports::Drop);
    EXPECT_EQ(OpenJPEG("JPEG:\"" + osPlain + "\":FLIR_RAW_THERMAL_IMAGE"),
              nullptr);
    EXPECT_TRUE(oCatcher.Has("Cannot find FLIR raw thermal image"));
}

}  // namespace
