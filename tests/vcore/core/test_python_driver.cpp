// Python plug-in drivers: discovery and registration from the header lines,
// loading on first use, identify and open, and the datasets and layers that
// wrap the plug-in's Python objects. Plug-ins are written by the tests into
// a temporary directory.
#include "test_python_support.h"

#include "voxapythondriver_p.h"
#include "zek_spatialref.h"

#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace
{

using voxatest::Contains;
using voxatest::ErrorCollector;
using namespace VOXAPy;

class PythonDriverTest : public voxatest::VoxaCoreTest
{
  protected:
    std::filesystem::path m_oDir;

    void SetUp() override
    {
        VoxaCoreTest::SetUp();
        char szTemplate[] = "/tmp/voxa_pydrivers_XXXXXX";
        m_oDir = mkdtemp(szTemplate);
    }
    void TearDown() override
    {
        VoxaCoreTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(m_oDir, ec);
    }

    std::string Write(const std::string &osName, const std::string &osText)
    {
        const auto oPath = m_oDir / osName;
        std::filesystem::create_directories(oPath.parent_path());
        std::ofstream(oPath) << osText;
        return oPath.string();
    }

    /* Registers the plug-ins of the test directory. */
    void LoadPlugins()
    {
        QOXConfigOptionSetter oPath("VOXA_PYTHON_DRIVER_PATH", m_oDir.c_str(),
                                    false);
        VOXADriverManager::AutoLoadPythonDrivers();
    }
};

std::string Header(const char *pszName, const char *pszVersions = "[1]")
{
    return std::string("# voxa: DRIVER_NAME = \"") + pszName +
           "\"\n# voxa: DRIVER_SUPPORTED_API_VERSION = " + pszVersions +
           "\n# voxa: DRIVER_DCAP_VECTOR = YES\n";
}

std::vector<std::string> ToVector(char **papszList)
{
    std::vector<std::string> aos;
    for (char **papsz = papszList; papsz && *papsz; ++papsz)
        aos.push_back(*papsz);
    return aos;
}

/* ---------------------------------------------------------------------- */
/*      Registration                                                      */
/* ---------------------------------------------------------------------- */

TEST_F(PythonDriverTest, RegistrationReadsTheHeaderOnly)
{
    // The body would not even compile: registration never runs it.
    const std::string osPath =
        Write("voxa_dummy.py",
              "#!/usr/bin/env python\n"
              "# voxa: DRIVER_NAME = DUMMY\n"
              "# voxa: driver_supported_api_version = [1]\n"
              "# voxa: DRIVER_DCAP_VECTOR=YES\n"
              "# voxa: DRIVER_DMD_LONGNAME = 'A \"dummy\" driver'\n"
              "# voxa: DRIVER_DMD_HELPTOPIC = first\n"
              "# voxa: DRIVER_DMD_HELPTOPIC = \"last\n"
              "# voxa: DRIVER_DRIVER_LANGUAGE = C\n"
              "# voxa: DRIVER_NO_EQUALS_SIGN\n"
              "#  voxa: DRIVER_INDENTED = ignored\n"
              "this is not python (\n");

    QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
    ErrorCollector oErrors;
    LoadPlugins();

    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("DUMMY");
    ASSERT_NE(poDriver, nullptr);
    EXPECT_NE(dynamic_cast<PythonPluginDriver *>(poDriver), nullptr);
    EXPECT_EQ(ToVector(poDriver->GetMetadata()),
              (std::vector<std::string>{
                  "DCAP_OPEN=YES", "DCAP_VECTOR=YES", "DMD_HELPTOPIC=last",
                  "DMD_LONGNAME=A \"dummy\" driver", "DRIVER_LANGUAGE=PYTHON"}));
    EXPECT_EQ(poDriver->OpenFunc, nullptr);
    EXPECT_EQ(poDriver->CreateFunc, nullptr);
    EXPECT_EQ(oErrors.Count(QE_Failure) + oErrors.Count(QE_Warning), 0U);
    (void)osPath;
}

TEST_F(PythonDriverTest, RegistrationDoesNotLoadPython)
{
    Write("voxa_dummy.py", Header("DUMMY") + "import nothing_at_all\n");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LoadPlugins();
            bool bLoaded = false;
            dl_iterate_phdr(
                [](struct dl_phdr_info *psInfo, size_t, void *pData)
                {
                    if (psInfo->dlpi_name &&
                        strstr(psInfo->dlpi_name, "libpython") != nullptr)
                        *static_cast<bool *>(pData) = true;
                    return 0;
                },
                &bLoaded);
            _exit(VOXAGetDriverByName("DUMMY") != nullptr && !bLoaded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PythonDriverTest, RegistrationCases)
{
    struct Case
    {
        const char *pszFile;
        std::string osText;
        const char *pszRegistered;  // driver expected, or null
        const char *pszWarning;     // text after the path, or null
        const char *pszDebug;       // expected debug message, or null
    };
    const Case asCases[] = {
        {"voxa_v2.py", Header("V2", "[2]"), nullptr, nullptr,
         "Plugin V2 does not declare # voxa: DRIVER_SUPPORTED_API_VERSION or "
         "not at version 1"},
        {"voxa_noversion.py", "# voxa: DRIVER_NAME = NOVERSION\n", nullptr,
         nullptr,
         "Plugin NOVERSION does not declare # voxa: "
         "DRIVER_SUPPORTED_API_VERSION or not at version 1"},
        {"voxa_v12.py", Header("V12", "1, 2"), "V12", nullptr, nullptr},
        {"voxa_v21.py", Header("V21", "[2, 1]"), "V21", nullptr, nullptr},
        {"ZEK_Upper.PY", Header("UPPER"), "UPPER", nullptr, nullptr},
        {"voxa_noname.py", "# voxa: DRIVER_SUPPORTED_API_VERSION = [1]\n",
         nullptr, "voxa_noname.py", nullptr},
        // Reading stops at an over-long line, before the name.
        {"voxa_longline.py",
         "#" + std::string(1200, 'x') + "\n" + Header("LONGLINE"), nullptr,
         "voxa_longline.py", nullptr},
        // Files that are no plug-ins.
        {"other.py", Header("OTHER"), nullptr, nullptr, nullptr},
        {"voxa_text.txt", Header("TEXT"), nullptr, nullptr, nullptr},
        // A name already taken is left alone.
        {"voxa_memory.py", Header("Memory"), nullptr, nullptr, nullptr},
    };

    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszFile);
        VOXADestroyDriverManager();
        std::error_code ec;
        std::filesystem::remove_all(m_oDir, ec);
        std::filesystem::create_directories(m_oDir);
        const std::string osPath = Write(sCase.pszFile, sCase.osText);

        // A driver of the name "Memory" exists before the plug-ins load.
        auto poMemory = new VOXADriver();
        poMemory->SetDescription("Memory");
        poMemory->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
        GetVOXADriverManager()->RegisterDriver(poMemory);

        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ErrorCollector oErrors;
        LoadPlugins();

        int nPythonDrivers = 0;
        for (int i = 0; i < VOXAGetDriverCount(); ++i)
        {
            if (dynamic_cast<PythonPluginDriver *>(
                    GetVOXADriverManager()->GetDriver(i)))
                ++nPythonDrivers;
        }
        EXPECT_EQ(nPythonDrivers, sCase.pszRegistered ? 1 : 0);
        if (sCase.pszRegistered)
        {
            EXPECT_NE(dynamic_cast<PythonPluginDriver *>(
                          GetVOXADriverManager()->GetDriverByName(
                              sCase.pszRegistered)),
                      nullptr);
        }
        const auto aosWarnings = oErrors.Messages(QE_Warning);
        if (sCase.pszWarning)
        {
            EXPECT_EQ(aosWarnings,
                      std::vector<std::string>{
                          "Missing global # voxa: DRIVER_NAME declaration in " +
                          osPath});
        }
        else
        {
            EXPECT_TRUE(aosWarnings.empty());
        }
        if (sCase.pszDebug)
        {
            EXPECT_TRUE(Contains(oErrors.Debug(), sCase.pszDebug));
        }
    }
}

TEST_F(PythonDriverTest, SearchPaths)
{
    // The release subdirectory wins over the directory itself.
    Write("voxa_top.py", Header("TOP"));
    Write("3.5/voxa_versioned.py", Header("VERSIONED"));
    {
        QOXConfigOptionSetter oPath("VOXA_PYTHON_DRIVER_PATH",
                                    ("/nonexistent;" + m_oDir.string()).c_str(),
                                    false);
        VOXADriverManager::AutoLoadPythonDrivers();
    }
    EXPECT_NE(VOXAGetDriverByName("VERSIONED"), nullptr);
    EXPECT_EQ(VOXAGetDriverByName("TOP"), nullptr);

    // Without the Python option, the plug-in directory is searched.
    VOXADestroyDriverManager();
    std::filesystem::remove_all(m_oDir / "3.5");
    {
        QOXConfigOptionSetter oPath("VOXA_DRIVER_PATH", m_oDir.c_str(), false);
        VOXADriverManager::AutoLoadPythonDrivers();
    }
    EXPECT_NE(VOXAGetDriverByName("TOP"), nullptr);
}

/* ---------------------------------------------------------------------- */
/*      A complete plug-in                                                */
/* ---------------------------------------------------------------------- */

constexpr const char *E2E_PLUGIN = R"PY(
from voxa_python_driver import BaseDriver, BaseDataset, BaseLayer

log = []

def log_text():
    return '|'.join(log)

FEATURES = [
    {'id': 1, 'style': 'PEN(c:#FF0000)',
     'fields': {'int_field': 5, 'b': True, 'i16': 7, 'big': 1234567890123,
                'real_field': 1.5, 'f32': 2.25, 'str_field': 'h\u00e9llo',
                'bin': b'\x00\x01\xff', 'dt': '2024/01/02 03:04:05',
                'unknown_field': 1},
     'geometry_fields': {'geom': 'POINT (2 49)', 'unknown_geom': 'POINT (0 0)'}},
    {'id': 2,
     'fields': {'int_field': None, 'real_field': 3, 'str_field': 12},
     'geometry_fields': {'geom': 'not wkt'}},
    {'fields': {'int_field': 9}, 'geometry_fields': {'geom': None}},
]

class PointLayer(BaseLayer):
    def __init__(self):
        self.name = 'points'
        self.fid_name = 'fid'
        self.fields = [
            {'name': 'int_field', 'type': 'Integer'},
            {'name': 'b', 'type': 'Boolean'},
            {'name': 'i16', 'type': 'int16'},
            {'name': 'big', 'type': 'Integer64'},
            {'name': 'real_field', 'type': 'Real'},
            {'name': 'f32', 'type': 'Float32'},
            {'name': 'str_field', 'type': 'String'},
            {'name': 'bin', 'type': 'Binary'},
            {'name': 'dt', 'type': 'DateTime'},
            {'name': 'coded', 'type': 2},
            {'name': 'bad_code', 'type': 42},
            {'name': 'bad_text', 'type': 'Complex'},
            {'name': 'sized', 'type': 'String', 'width': 10},
            {'type': 'Integer'},
        ]
        self.geometry_fields = [
            {'name': 'geom', 'type': 'Point', 'srs': 'EPSG:4326'}]
        self.metadata = {'layer_key': 'layer_value'}

    def __iter__(self):
        for f in FEATURES:
            yield f

    def feature_by_id(self, fid):
        for f in FEATURES:
            if f.get('id') == fid:
                return f
        return None

    def feature_count(self, force):
        return 100

    def extent(self, force):
        return [0, 1, 2, 3]

    def test_capability(self, cap):
        return 1 if cap == BaseLayer.RandomRead else 0

    def attribute_filter_changed(self):
        log.append('attribute:%s' % self.attribute_filter)

    def spatial_filter_changed(self):
        log.append('spatial:%s:%s' % (self.spatial_filter_extent,
                                      self.spatial_filter))

class HonouringLayer(BaseLayer):
    iterator_honour_attribute_filter = True

    def name(self):
        return 'honouring'

    def fields(self):
        return [{'name': 'int_field', 'type': 'Integer'}]

    geometry_fields = []

    def __iter__(self):
        for f in FEATURES:
            yield {'id': f.get('id'),
                   'fields': {'int_field': f['fields']['int_field']}}

class Dataset(BaseDataset):
    def __init__(self, filename, first_bytes, open_flags, open_options):
        self.layers = [PointLayer(), HonouringLayer()]
        self.md = {'filename': filename,
                   'first_bytes': first_bytes.decode('ascii').strip(),
                   'vector_flag': str(open_flags & 4),
                   'options': ','.join('%s=%s' % kv for kv in
                                       sorted(open_options.items()))}

    def metadata(self, domain):
        if domain is None:
            return self.md
        if domain == 'other':
            return {'d': 'other'}
        return None

    def close(self):
        log.append('close')

class LazyDataset(BaseDataset):
    def layer_count(self):
        return 2

    def layer(self, idx):
        log.append('layer:%d' % idx)
        return HonouringLayer() if idx == 0 else None

class Driver(BaseDriver):
    def identify(self, filename, first_bytes, open_flags, open_options={}):
        return 1 if first_bytes.startswith(b'PYE2E') else 0

    def open(self, filename, first_bytes, open_flags, open_options={}):
        if first_bytes.startswith(b'PYE2E_LAZY'):
            return LazyDataset()
        if first_bytes.startswith(b'PYE2E'):
            return Dataset(filename, first_bytes, open_flags, open_options)
        return None
)PY";

/* Calls a function without arguments of an already loaded plug-in module
 * and gives its text result. */
std::string CallModuleFunction(const char *pszModule, const char *pszFunc)
{
    GIL_Holder oHolder(false);
    PyObject *poModule = PyImport_ImportModule(pszModule);
    if (poModule == nullptr)
    {
        ReportPendingPythonError();
        return "<no module>";
    }
    PyObject *poFunc = PyObject_GetAttrString(poModule, pszFunc);
    PyObject *poArgs = PyTuple_New(0);
    PyObject *poRet = PyObject_Call(poFunc, poArgs, nullptr);
    Py_DecRef(poArgs);
    Py_DecRef(poFunc);
    Py_DecRef(poModule);
    std::string osRet = poRet ? PythonObjectToText(poRet) : "<error>";
    if (poRet)
        Py_DecRef(poRet);
    return osRet;
}

TEST_F(PythonDriverTest, VectorPluginEndToEnd)
{
    VOXA_SKIP_WITHOUT_PYTHON();
    Write("voxa_e2e.py", Header("PYE2E") + E2E_PLUGIN);
    const std::string osData = Write("data.e2e", "PYE2E data\n");
    {
        // Python drivers come with the built-in registration list.
        QOXConfigOptionSetter oPath("VOXA_PYTHON_DRIVER_PATH", m_oDir.c_str(),
                                    false);
        VOXAAllRegister();
    }
    ASSERT_NE(VOXAGetDriverByName("PYE2E"), nullptr);
    EXPECT_NE(VOXAGetDriverByName("Memory"), nullptr);

    const char *const apszOptions[] = {"FOO=BAR", "NOSEPARATOR", nullptr};
    VOXADatasetH hDS;
    {
        ErrorCollector oErrors;  // open options the driver does not list
        hDS = VOXAOpenEx(osData.c_str(), VOXA_OF_VECTOR, nullptr, apszOptions,
                         nullptr);
    }
    ASSERT_NE(hDS, nullptr);
    auto poDS = VOXADataset::FromHandle(hDS);
    EXPECT_NE(dynamic_cast<PythonPluginDataset *>(poDS), nullptr);
    EXPECT_STREQ(poDS->GetDescription(), osData.c_str());
    EXPECT_STREQ(poDS->GetDriverName(), "PYE2E");

    // What open received, through the dataset's metadata.
    EXPECT_EQ(ToVector(poDS->GetMetadata()),
              (std::vector<std::string>{"filename=" + osData,
                                        "first_bytes=PYE2E data",
                                        "vector_flag=4", "options=FOO=BAR"}));
    EXPECT_EQ(ToVector(poDS->GetMetadata("other")),
              std::vector<std::string>{"d=other"});
    EXPECT_EQ(poDS->GetMetadata("none"), nullptr);

    ASSERT_EQ(poDS->GetLayerCount(), 2);
    EXPECT_EQ(poDS->GetLayer(2), nullptr);
    EXPECT_EQ(poDS->GetLayer(-1), nullptr);
    ZEKLayer *poLayer = poDS->GetLayer(0);
    ASSERT_NE(poLayer, nullptr);
    EXPECT_STREQ(poLayer->GetName(), "points");
    EXPECT_STREQ(poLayer->GetDescription(), "points");
    EXPECT_STREQ(poLayer->GetFIDColumn(), "fid");
    EXPECT_EQ(ToVector(poLayer->GetMetadata("any")),
              std::vector<std::string>{"layer_key=layer_value"});

    // The definition, built from the field descriptions.
    ZEKFeatureDefn *poDefn = nullptr;
    {
        QOXConfigOptionSetter oDebug("QOX_DEBUG", "ON", false);
        ErrorCollector oErrors;
        poDefn = poLayer->GetLayerDefn();
        EXPECT_EQ(oErrors.Messages(QE_Failure),
                  (std::vector<std::string>{"Wrong type: 42",
                                            "Wrong type: Complex"}));
        EXPECT_TRUE(Contains(oErrors.Debug(), "Unknown field property: width"));
    }
    ASSERT_NE(poDefn, nullptr);
    struct FieldCase
    {
        const char *pszName;
        ZEKFieldType eType;
        ZEKFieldSubType eSubType;
    };
    const FieldCase asFields[] = {
        {"int_field", ZFTInteger, ZFSTNone},
        {"b", ZFTInteger, ZFSTBoolean},
        {"i16", ZFTInteger, ZFSTInt16},
        {"big", ZFTInteger64, ZFSTNone},
        {"real_field", ZFTReal, ZFSTNone},
        {"f32", ZFTReal, ZFSTFloat32},
        {"str_field", ZFTString, ZFSTNone},
        {"bin", ZFTBinary, ZFSTNone},
        {"dt", ZFTDateTime, ZFSTNone},
        {"coded", ZFTReal, ZFSTNone},
        {"bad_code", ZFTString, ZFSTNone},
        {"bad_text", ZFTString, ZFSTNone},
        {"sized", ZFTString, ZFSTNone},
    };
    ASSERT_EQ(poDefn->GetFieldCount(), static_cast<int>(std::size(asFields)));
    for (int i = 0; i < poDefn->GetFieldCount(); ++i)
    {
        SCOPED_TRACE(asFields[i].pszName);
        const ZEKFieldDefn *poField = poDefn->GetFieldDefn(i);
        EXPECT_STREQ(poField->GetNameRef(), asFields[i].pszName);
        EXPECT_EQ(poField->GetType(), asFields[i].eType);
        EXPECT_EQ(poField->GetSubType(), asFields[i].eSubType);
    }
    ASSERT_EQ(poDefn->GetGeomFieldCount(), 1);
    const ZEKGeomFieldDefn *poGeomField = poDefn->GetGeomFieldDefn(0);
    EXPECT_STREQ(poGeomField->GetNameRef(), "geom");
    EXPECT_EQ(poGeomField->GetType(), wkbPoint);
    ASSERT_NE(poGeomField->GetSpatialRef(), nullptr);
    EXPECT_STREQ(poGeomField->GetSpatialRef()->GetAuthorityCode(nullptr),
                 "4326");
    EXPECT_EQ(poGeomField->GetSpatialRef()->GetAxisMappingStrategy(),
              ZAMS_TRADITIONAL_GIS_ORDER);

    // Reading.
    {
        ErrorCollector oErrors;
        ZEKFeatureUniquePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 1);
        EXPECT_STREQ(poFeature->GetStyleString(), "PEN(c:#FF0000)");
        EXPECT_EQ(poFeature->GetFieldAsInteger("int_field"), 5);
        EXPECT_EQ(poFeature->GetFieldAsInteger("b"), 1);
        EXPECT_EQ(poFeature->GetFieldAsInteger("i16"), 7);
        EXPECT_EQ(poFeature->GetFieldAsInteger64("big"), 1234567890123LL);
        EXPECT_EQ(poFeature->GetFieldAsDouble("real_field"), 1.5);
        EXPECT_EQ(poFeature->GetFieldAsDouble("f32"), 2.25);
        EXPECT_STREQ(poFeature->GetFieldAsString("str_field"), "h\xc3\xa9llo");
        int nBytes = 0;
        const unsigned char *pabyBin = poFeature->GetFieldAsBinary(
            poFeature->GetFieldIndex("bin"), &nBytes);
        ASSERT_EQ(nBytes, 3);
        EXPECT_EQ(pabyBin[0], 0);
        EXPECT_EQ(pabyBin[2], 0xFF);
        EXPECT_STREQ(poFeature->GetFieldAsString("dt"), "2024/01/02 03:04:05");
        EXPECT_FALSE(poFeature->IsFieldSet(poFeature->GetFieldIndex("coded")));
        const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(0);
        ASSERT_NE(poGeom, nullptr);
        EXPECT_EQ(poGeom->exportToWkt(), "POINT (2 49)");
        EXPECT_EQ(poGeom->getSpatialReference(), poGeomField->GetSpatialRef());

        poFeature.reset(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 2);
        EXPECT_TRUE(poFeature->IsFieldNull(poFeature->GetFieldIndex("int_field")));
        EXPECT_EQ(poFeature->GetFieldAsDouble("real_field"), 3.0);
        EXPECT_STREQ(poFeature->GetFieldAsString("str_field"), "12");
        EXPECT_EQ(poFeature->GetGeomFieldRef(0), nullptr);  // not WKT

        poFeature.reset(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), -1);  // no "id"
        EXPECT_EQ(poFeature->GetFieldAsInteger("int_field"), 9);
        EXPECT_EQ(poFeature->GetGeomFieldRef(0), nullptr);

        EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
        EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
        poLayer->ResetReading();
        poFeature.reset(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 1);
        EXPECT_TRUE(oErrors.m_aoErrors.empty());
    }

    // Random read, count, extent and capabilities from the plug-in.
    ZEKFeatureUniquePtr poByID(poLayer->GetFeature(2));
    ASSERT_NE(poByID, nullptr);
    EXPECT_EQ(poByID->GetFID(), 2);
    EXPECT_EQ(poLayer->GetFeature(99), nullptr);
    EXPECT_EQ(poLayer->GetFeatureCount(), 100);
    ZEKEnvelope sExtent;
    EXPECT_EQ(poLayer->GetExtent(&sExtent), ZEKERR_NONE);
    EXPECT_EQ(sExtent.MinX, 0);
    EXPECT_EQ(sExtent.MinY, 1);
    EXPECT_EQ(sExtent.MaxX, 2);
    EXPECT_EQ(sExtent.MaxY, 3);
    ZEKEnvelope sExtent0;
    EXPECT_EQ(poLayer->GetExtent(0, &sExtent0, TRUE), ZEKERR_NONE);
    EXPECT_EQ(sExtent0.MaxY, 3);
    EXPECT_EQ(poLayer->TestCapability("RandomRead"), 1);
    EXPECT_EQ(poLayer->TestCapability("FastGetExtent"), 0);

    // An attribute filter that the plug-in's iterator ignores is applied
    // here; the plug-in hears of it.
    EXPECT_EQ(poLayer->SetAttributeFilter("int_field = 9"), ZEKERR_NONE);
    {
        ZEKFeatureUniquePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFieldAsInteger("int_field"), 9);
        EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
    }
    // The plug-in's count does not honour it: counted by reading.
    EXPECT_EQ(poLayer->GetFeatureCount(), 1);
    EXPECT_EQ(poLayer->SetAttributeFilter(nullptr), ZEKERR_NONE);

    // Likewise for a spatial filter.
    poLayer->SetSpatialFilterRect(1, 48, 3, 50);
    {
        ZEKFeatureUniquePtr poFeature(poLayer->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 1);
        EXPECT_EQ(poLayer->GetNextFeature(), nullptr);
    }
    poLayer->SetSpatialFilter(nullptr);
    EXPECT_EQ(poLayer->GetFeatureCount(), 100);

    const std::string osLog = CallModuleFunction("voxa_e2e", "log_text");
    const std::string osSpatialPrefix =
        "spatial:[1.0, 48.0, 3.0, 50.0]:POLYGON ((1 48";
    EXPECT_EQ(osLog.rfind("attribute:int_field = 9|attribute:None|" +
                              osSpatialPrefix,
                          0),
              0U)
        << osLog;
    // One notice per change.
    size_t nSpatialNotices = 0;
    for (size_t nPos = osLog.find("spatial:"); nPos != std::string::npos;
         nPos = osLog.find("spatial:", nPos + 1))
        ++nSpatialNotices;
    EXPECT_EQ(nSpatialNotices, 2U) << osLog;
    EXPECT_EQ(osLog.size() - osLog.rfind("|spatial:None:None"),
              strlen("|spatial:None:None"))
        << osLog;

    // The second layer: callables for name and fields, and an iterator that
    // honours the attribute filter itself (here: it does not filter).
    ZEKLayer *poHonouring = poDS->GetLayer(1);
    ASSERT_NE(poHonouring, nullptr);
    EXPECT_STREQ(poHonouring->GetName(), "honouring");
    EXPECT_STREQ(poHonouring->GetFIDColumn(), "");
    EXPECT_EQ(poHonouring->GetLayerDefn()->GetGeomFieldCount(), 0);
    poHonouring->SetAttributeFilter("int_field = 9");
    int nRead = 0;
    for (auto &&poFeature : poHonouring)
    {
        (void)poFeature;
        ++nRead;
    }
    EXPECT_EQ(nRead, 3);
    poHonouring->SetAttributeFilter(nullptr);
    // The base layer's count, by reading, through BaseLayer.feature_count.
    EXPECT_EQ(poHonouring->GetFeatureCount(), 3);
    // The generic random read scans.
    ZEKFeatureUniquePtr poScanned(poHonouring->GetFeature(2));
    ASSERT_NE(poScanned, nullptr);
    EXPECT_TRUE(poScanned->IsFieldNull(0));
    EXPECT_EQ(poHonouring->TestCapability("RandomRead"), 0);

    VOXAClose(hDS);
    EXPECT_EQ(CallModuleFunction("voxa_e2e", "log_text").substr(osLog.size()),
              "|close");

    // A dataset that gives its layers on request.
    const std::string osLazy = Write("lazy.e2e", "PYE2E_LAZY\n");
    hDS = VOXAOpenEx(osLazy.c_str(), VOXA_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_NE(hDS, nullptr);
    poDS = VOXADataset::FromHandle(hDS);
    EXPECT_EQ(poDS->GetLayerCount(), 2);
    ZEKLayer *poFirst = poDS->GetLayer(0);
    ASSERT_NE(poFirst, nullptr);
    EXPECT_EQ(poDS->GetLayer(0), poFirst);
    EXPECT_EQ(poDS->GetLayer(1), nullptr);
    EXPECT_EQ(poDS->GetLayer(1), nullptr);
    EXPECT_EQ(poDS->GetMetadata(), nullptr);
    const std::string osLazyLog = CallModuleFunction("voxa_e2e", "log_text");
    EXPECT_EQ(osLazyLog.substr(osLazyLog.size() - strlen("|layer:0|layer:1")),
              "|layer:0|layer:1");
    VOXAClose(hDS);

    // Not the plug-in's format.
    const std::string osOther = Write("other.e2e", "SOMETHING ELSE\n");
    {
        ErrorCollector oErrors;
        EXPECT_EQ(VOXAOpenEx(osOther.c_str(), VOXA_OF_VECTOR, nullptr, nullptr,
                             nullptr),
                  nullptr);
        EXPECT_EQ(oErrors.Count(QE_Failure), 0U);
    }
}

/* ---------------------------------------------------------------------- */
/*      Failures                                                          */
/* ---------------------------------------------------------------------- */

/* Identify through the driver's function field, with the errors seen. */
int Identify(const char *pszDriver, const char *pszFile,
             std::vector<std::string> &aosFailures)
{
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName(pszDriver);
    if (poDriver == nullptr)
        return -100;
    ErrorCollector oErrors;
    VOXAOpenInfo oOpenInfo(pszFile, VOXA_OF_VECTOR);
    const int nRet = poDriver->IdentifyWithDriverFunc(poDriver, &oOpenInfo);
    aosFailures = oErrors.Messages(QE_Failure);
    return nRet;
}

TEST_F(PythonDriverTest, PluginsThatFailToLoad)
{
    VOXA_SKIP_WITHOUT_PYTHON();
    Write("voxa_two.py", Header("TWO") + R"PY(
from voxa_python_driver import BaseDriver
class First(BaseDriver):
    pass
class Second(BaseDriver):
    pass
)PY");
    Write("voxa_none.py", Header("NONE") + "import voxa_python_driver\n");
    Write("voxa_syntax.py", Header("SYNTAX") + "def broken(:\n");
    Write("voxa_raising.py", Header("RAISING") + R"PY(
from voxa_python_driver import BaseDriver
raise RuntimeError('cannot start')
)PY");
    LoadPlugins();
    const std::string osData = Write("data.bin", "data");

    struct Case
    {
        const char *pszDriver;
        const char *pszPrefix;
        const char *pszPart;
    };
    const Case asCases[] = {
        {"TWO", "Traceback",
         "Exception: several classes in voxa_two deriving from "
         "voxa_python_driver.BaseDriver\n"},
        {"NONE", "Traceback",
         "Exception: cannot find class in voxa_none deriving from "
         "voxa_python_driver.BaseDriver\n"},
        {"SYNTAX", "Couldn't compile code:\n", "SyntaxError"},
        {"RAISING", "Traceback", "RuntimeError: cannot start\n"},
    };
    for (const auto &sCase : asCases)
    {
        SCOPED_TRACE(sCase.pszDriver);
        // Each attempt loads again and reports again.
        for (int iAttempt = 0; iAttempt < 2; ++iAttempt)
        {
            std::vector<std::string> aosFailures;
            EXPECT_EQ(Identify(sCase.pszDriver, osData.c_str(), aosFailures),
                      0);
            ASSERT_EQ(aosFailures.size(), 1U);
            EXPECT_EQ(aosFailures[0].rfind(sCase.pszPrefix, 0), 0U)
                << aosFailures[0];
            EXPECT_NE(aosFailures[0].find(sCase.pszPart), std::string::npos)
                << aosFailures[0];
        }
        VOXADriver *poDriver =
            GetVOXADriverManager()->GetDriverByName(sCase.pszDriver);
        ErrorCollector oErrors;
        VOXAOpenInfo oOpenInfo(osData.c_str(), VOXA_OF_VECTOR);
        EXPECT_EQ(poDriver->OpenWithDriverFunc(poDriver, &oOpenInfo), nullptr);
        EXPECT_EQ(oErrors.Count(QE_Failure), 1U);
    }
}

TEST_F(PythonDriverTest, PythonErrorsInUse)
{
    VOXA_SKIP_WITHOUT_PYTHON();
    Write("voxa_errors.py", Header("ERRORS") + R"PY(
from voxa_python_driver import BaseDriver, BaseDataset, BaseLayer

class Layer(BaseLayer):
    def __init__(self, kind):
        self.name = kind
        self.kind = kind
        self.fields = [{'name': 'v', 'type': 'Integer'}]
        self.geometry_fields = [{'name': 'g', 'type': 'Point'},
                                {'name': 'bad', 'type': 'Blob'}]

    def __iter__(self):
        yield {'id': 1, 'fields': {'v': 1}, 'geometry_fields': {'g': 'POINT (1 2)'}}
        yield None
        yield {'id': 3, 'fields': {'v': 2 ** 70}}
        yield {'id': 4, 'fields': {'v': 4}, 'geometry_fields': {'g': 'POINT (5 6)'}}
        raise KeyError('broken iterator')

    def extent(self, force):
        if self.kind == 'three':
            return [1, 2, 3]
        if self.kind == 'none':
            return None
        raise ValueError('no extent')

    def test_capability(self, cap):
        raise ValueError('no capabilities')

class Dataset(BaseDataset):
    def layer_count(self):
        raise IndexError('no count')

    def layer(self, idx):
        return Layer(['three', 'none', 'raise'][idx])

    def metadata(self, domain):
        return {'key': 1}

class Driver(BaseDriver):
    def identify(self, filename, first_bytes, open_flags, open_options={}):
        return 'not a number'

    def open(self, filename, first_bytes, open_flags, open_options={}):
        return Dataset()
)PY");
    LoadPlugins();
    const std::string osData = Write("data.bin", "data");

    std::vector<std::string> aosFailures;
    EXPECT_EQ(Identify("ERRORS", osData.c_str(), aosFailures), 0);
    ASSERT_EQ(aosFailures.size(), 1U);
    EXPECT_EQ(aosFailures[0].rfind("TypeError: ", 0), 0U) << aosFailures[0];

    // A name that is not UTF-8 cannot reach Python: an error, no crash.
    EXPECT_EQ(Identify("ERRORS", "/vuqmem/\xff\xfe.bin", aosFailures), 0);
    ASSERT_EQ(aosFailures.size(), 1U);
    EXPECT_NE(aosFailures[0].find("UnicodeDecodeError"), std::string::npos)
        << aosFailures[0];

    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName("ERRORS");
    VOXAOpenInfo oOpenInfo(osData.c_str(), VOXA_OF_VECTOR);
    std::unique_ptr<VOXADataset> poDS(
        poDriver->OpenWithDriverFunc(poDriver, &oOpenInfo));
    ASSERT_NE(poDS, nullptr);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poDS->GetLayerCount(), 0);
        EXPECT_EQ(poDS->GetMetadata(), nullptr);
        const auto aosMessages = oErrors.Messages(QE_Failure);
        ASSERT_EQ(aosMessages.size(), 2U);
        EXPECT_NE(aosMessages[0].find("IndexError: no count"),
                  std::string::npos);
        EXPECT_NE(aosMessages[1].find("TypeError"), std::string::npos);
    }

    ZEKLayer *poThree = poDS->GetLayer(0);
    ASSERT_NE(poThree, nullptr);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poThree->GetLayerDefn()->GetGeomFieldCount(), 2);
        EXPECT_EQ(oErrors.Messages(QE_Failure),
                  std::vector<std::string>{"Wrong type: Blob"});
    }
    {
        // A None item ends nothing; a value beyond 64 bits is reported;
        // the iterator's exception ends the reading and is reported.
        ErrorCollector oErrors;
        ZEKFeatureUniquePtr poFeature(poThree->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 1);
        EXPECT_EQ(poThree->GetNextFeature(), nullptr);
        poFeature.reset(poThree->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 3);
        EXPECT_FALSE(poFeature->IsFieldSet(0));
        poFeature.reset(poThree->GetNextFeature());
        ASSERT_NE(poFeature, nullptr);
        EXPECT_EQ(poFeature->GetFID(), 4);
        EXPECT_EQ(poThree->GetNextFeature(), nullptr);
        EXPECT_EQ(poThree->GetNextFeature(), nullptr);
        const auto aosMessages = oErrors.Messages(QE_Failure);
        ASSERT_EQ(aosMessages.size(), 2U);
        EXPECT_NE(aosMessages[0].find("OverflowError"), std::string::npos)
            << aosMessages[0];
        EXPECT_NE(aosMessages[1].find("KeyError: 'broken iterator'"),
                  std::string::npos)
            << aosMessages[1];
    }
    {
        // Three values instead of four: the generic extent of the features
        // read (up to the None item, which ends the generic scan).
        ErrorCollector oErrors;
        ZEKEnvelope sExtent;
        EXPECT_EQ(poThree->GetExtent(&sExtent), ZEKERR_NONE);
        EXPECT_EQ(sExtent.MinX, 1);
        EXPECT_EQ(sExtent.MinY, 2);
        EXPECT_EQ(sExtent.MaxX, 1);
        EXPECT_EQ(sExtent.MaxY, 2);
        EXPECT_TRUE(oErrors.Has(QE_Failure, QOXE_Generic,
                                "List should have 4 values"));
        // A raising capability test answers 0, reported.
        EXPECT_EQ(poThree->TestCapability("RandomRead"), 0);
        EXPECT_NE(oErrors.Messages(QE_Failure).back().find(
                      "ValueError: no capabilities"),
                  std::string::npos);
    }

    ZEKLayer *poNone = poDS->GetLayer(1);
    ASSERT_NE(poNone, nullptr);
    ZEKEnvelope sExtent;
    EXPECT_EQ(poNone->GetExtent(&sExtent), ZEKERR_FAILURE);

    ZEKLayer *poRaise = poDS->GetLayer(2);
    ASSERT_NE(poRaise, nullptr);
    {
        ErrorCollector oErrors;
        EXPECT_EQ(poRaise->GetExtent(&sExtent), ZEKERR_NONE);
        EXPECT_EQ(sExtent.MaxX, 1);
        EXPECT_NE(oErrors.Messages(QE_Failure)
                      .front()
                      .find("ValueError: no extent"),
                  std::string::npos);
    }
}

}  // namespace
