// voxa_demo: a short tour of what libvoxa can do today.
//
// Run it with no arguments. Each section prints what it does and what the
// library answered; the program exits non-zero if something went wrong.
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "voxa_frmts.h"
#include "zek_api.h"
#include "zek_srs_api.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

int g_nFailures = 0;

void Section(const char *pszTitle)
{
    printf("\n== %s ==\n", pszTitle);
}

void Check(bool bOK, const char *pszWhat)
{
    if (!bOK)
    {
        printf("  !! unexpected result: %s\n", pszWhat);
        ++g_nFailures;
    }
}

void ShowConfiguration()
{
    Section("Configuration options");
    // The environment is the last place looked at before the default.
    setenv("DEMO_COLOR", "from-environment", 1);
    printf("  DEMO_COLOR = %s (environment)\n",
           QOXGetConfigOption("DEMO_COLOR", "default"));

    QOXSetConfigOption("DEMO_COLOR", "from-global-store");
    printf("  DEMO_COLOR = %s (global store beats environment)\n",
           QOXGetConfigOption("DEMO_COLOR", "default"));

    QOXSetThreadLocalConfigOption("DEMO_COLOR", "from-this-thread");
    printf("  DEMO_COLOR = %s (thread override beats global store)\n",
           QOXGetConfigOption("DEMO_COLOR", "default"));
    Check(EQUAL(QOXGetConfigOption("DEMO_COLOR", ""), "from-this-thread"),
          "thread-local option");

    QOXSetThreadLocalConfigOption("DEMO_COLOR", nullptr);
    QOXSetConfigOption("DEMO_COLOR", nullptr);
    unsetenv("DEMO_COLOR");
    printf("  DEMO_COLOR = %s (nothing set: the default)\n",
           QOXGetConfigOption("DEMO_COLOR", "default"));
}

void CollectingHandler(QOXErr eClass, QOXErrorNum nNum, const char *pszMsg)
{
    auto *paoSeen =
        static_cast<std::vector<std::string> *>(QOXGetErrorHandlerUserData());
    paoSeen->push_back(QOXOPrintf("class %d, number %d: %s",
                                  static_cast<int>(eClass), nNum, pszMsg));
}

void ShowErrors()
{
    Section("Errors and debug messages");
    std::vector<std::string> aoSeen;
    {
        QOXErrorHandlerScope oScope(CollectingHandler, &aoSeen);
        QOXError(QE_Warning, QOXE_Generic, "a warning with %d%%", 50);
        QOXError(QE_Failure, QOXE_FileAccess, "cannot read %s", "a.tif");
        // Secrets never reach a handler in the clear.
        QOXError(QE_Failure, QOXE_Generic, "connect password=hunter2 host=x");
    }
    for (const auto &osLine : aoSeen)
        printf("  caught: %s\n", osLine.c_str());
    Check(aoSeen.size() == 3 &&
              aoSeen[2].find("hunter2") == std::string::npos,
          "pushed handler and password masking");
    printf("  last error: number %d, \"%s\"\n", QOXGetLastErrorNo(),
           QOXGetLastErrorMsg());

    printf("  a warning through the default handler (stderr):\n");
    fflush(stdout);
    QOXError(QE_Warning, QOXE_Generic, "this one goes to stderr");
    QOXErrorReset();

    // Debug output appears only for the categories QOX_DEBUG names.
    QOXSetConfigOption("QOX_DEBUG", "DEMO");
    fflush(stdout);
    QOXDebug("DEMO", "debug output for category DEMO is on");
    QOXDebug("OTHER", "this line is filtered out");
    QOXSetConfigOption("QOX_DEBUG", nullptr);
}

void ShowStringLists()
{
    Section("String lists");
    char **papszTokens =
        QSLTokenizeString2("red, \"dark green\", blue", ", ",
                           QSLT_HONOUR_QUOTES | QSLT_STRIP_LEADING_BLANKS);
    printf("  tokens of 'red, \"dark green\", blue':");
    for (int i = 0; papszTokens && papszTokens[i]; ++i)
        printf(" [%s]", papszTokens[i]);
    printf("\n");
    Check(QSLCount(papszTokens) == 3, "tokeniser");
    QSLDestroy(papszTokens);

    QOXStringList aosOptions;
    aosOptions.SetNameValue("COMPRESS", "DEFLATE");
    aosOptions.SetNameValue("TILED", "YES");
    aosOptions.SetNameValue("BLOCKSIZE", "256");
    printf("  options: COMPRESS=%s TILED=%s (as boolean: %s)\n",
           aosOptions.FetchNameValue("compress"),
           aosOptions.FetchNameValue("TILED"),
           aosOptions.FetchBool("TILED", false) ? "true" : "false");

    // Numbers are written and read with "." whatever the locale says.
    const char *pszNumber = QOXSPrintf("%.15g", 3.14159265358979);
    printf("  formatted: %s, parsed back: %.15g\n", pszNumber,
           QOXAtof(pszNumber));
    Check(QOXAtof(pszNumber) == 3.14159265358979, "number round trip");
}

void ShowFiles()
{
    Section("Virtual files");
    const char *pszPath = "/vuqmem/demo/hello.txt";
    VUQMkdir("/vuqmem/demo", 0755);
    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    Check(fp != nullptr, "create in-memory file");
    if (fp == nullptr)
        return;
    const char szText[] = "written to memory through the file layer\n";
    VUQFWriteL(szText, 1, sizeof(szText) - 1, fp);
    VUQFCloseL(fp);

    VUQStatRecord sStat;
    if (VUQStatL(pszPath, &sStat) == 0)
        printf("  %s: %lld bytes\n", pszPath,
               static_cast<long long>(sStat.st_size));

    fp = VUQFOpenL(pszPath, "rb");
    char szBuffer[128] = {};
    if (fp)
    {
        VUQFReadL(szBuffer, 1, sizeof(szBuffer) - 1, fp);
        VUQFCloseL(fp);
    }
    printf("  read back: %s", szBuffer);
    Check(strcmp(szBuffer, szText) == 0, "in-memory read back");

    printf("  path parts of %s: dir '%s', base '%s', extension '%s'\n",
           pszPath, QOXGetPath(pszPath), QOXGetBasename(pszPath),
           QOXGetExtension(pszPath));
    VUQUnlink(pszPath);
}

void ShowRaster()
{
    Section("Raster datasets");
    VOXARegister_MEM();
    VOXADriverH hDriver = VOXAGetDriverByName("MEM");
    Check(hDriver != nullptr, "MEM driver registered");
    if (hDriver == nullptr)
        return;
    const int nSize = 256;
    VOXADatasetH hDS =
        VOXACreate(hDriver, "gradient", nSize, nSize, 1, VDT_Float32, nullptr);
    Check(hDS != nullptr, "create a MEM dataset");
    if (hDS == nullptr)
        return;
    VOXARasterBandH hBand = VOXAGetRasterBand(hDS, 1);
    std::vector<float> afRow(nSize);
    for (int iLine = 0; iLine < nSize; ++iLine)
    {
        for (int iPixel = 0; iPixel < nSize; ++iPixel)
            afRow[iPixel] = static_cast<float>(iPixel + iLine);
        VOXARasterIO(hBand, VF_Write, 0, iLine, nSize, 1, afRow.data(), nSize,
                     1, VDT_Float32, 0, 0);
    }
    double dfMin = 0, dfMax = 0, dfMean = 0, dfStdDev = 0;
    VOXAComputeRasterStatistics(hBand, FALSE, &dfMin, &dfMax, &dfMean,
                                &dfStdDev, nullptr, nullptr);
    printf("  %s dataset %dx%d Float32: min %g, max %g, mean %g, stddev %.4f\n",
           VOXAGetDriverShortName(hDriver), VOXAGetRasterXSize(hDS), nSize,
           dfMin, dfMax, dfMean, dfStdDev);
    Check(dfMin == 0 && dfMax == 2 * (nSize - 1) && dfMean == nSize - 1,
          "band statistics");

    // A 4x4 Byte read of the whole band: nearest sampling with the
    // conversion to Byte clamping values above 255.
    unsigned char abyThumb[16] = {};
    VOXARasterIO(hBand, VF_Read, 0, 0, nSize, nSize, abyThumb, 4, 4, VDT_Byte,
                 0, 0);
    printf("  4x4 Byte thumbnail (values clamped to 255):");
    for (unsigned char b : abyThumb)
        printf(" %d", b);
    printf("\n");
    VOXAClose(hDS);
}

void ShowVector()
{
    Section("Geometries and spatial references");
    char szWkt[] = "POLYGON ((2 49,3 49,3 50,2 50,2 49))";
    char *pszWkt = szWkt;
    ZEKGeometryH hGeom = nullptr;
    ZEK_G_CreateFromWkt(&pszWkt, nullptr, &hGeom);
    Check(hGeom != nullptr, "WKT polygon");
    if (hGeom == nullptr)
        return;
    printf("  %s: area %g square degrees\n", szWkt, ZEK_G_Area(hGeom));

    ZEKSpatialReferenceH hWGS84 = ZSRNewSpatialReference(nullptr);
    ZEKSpatialReferenceH hUTM = ZSRNewSpatialReference(nullptr);
    ZSRImportFromEPSG(hWGS84, 4326);
    ZSRImportFromEPSG(hUTM, 32631);
    ZSRSetAxisMappingStrategy(hWGS84, ZAMS_TRADITIONAL_GIS_ORDER);
    ZSRSetAxisMappingStrategy(hUTM, ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKCoordinateTransformationH hCT =
        ZTCNewCoordinateTransformation(hWGS84, hUTM);
    Check(hCT != nullptr, "transformation to UTM");
    if (hCT != nullptr)
    {
        ZEK_G_Transform(hGeom, hCT);
        char *pszOut = nullptr;
        ZEK_G_ExportToWkt(hGeom, &pszOut);
        printf("  in %s:\n    %s\n", ZSRGetName(hUTM), pszOut);
        printf("  area there: %.0f square metres\n", ZEK_G_Area(hGeom));
        Check(ZEK_G_Area(hGeom) > 7.9e9 && ZEK_G_Area(hGeom) < 8.2e9,
              "area of the reprojected polygon");
        VUQFree(pszOut);
        ZTCDestroyCoordinateTransformation(hCT);
    }
    ZSRDestroySpatialReference(hWGS84);
    ZSRDestroySpatialReference(hUTM);
    ZEK_G_DestroyGeometry(hGeom);
}

void ShowLayersAndSQL()
{
    Section("Layers and SQL");
    VOXAAllRegister();
    VOXADriverH hDriver = VOXAGetDriverByName("Memory");
    Check(hDriver != nullptr, "Memory driver registered");
    if (hDriver == nullptr)
        return;
    VOXADatasetH hDS =
        VOXACreate(hDriver, "cities", 0, 0, 0, VDT_Unknown, nullptr);
    Check(hDS != nullptr, "create a Memory dataset");
    if (hDS == nullptr)
        return;
    ZEKLayerH hLayer =
        VOXADatasetCreateLayer(hDS, "cities", nullptr, wkbPoint, nullptr);
    Check(hLayer != nullptr, "create a layer");
    if (hLayer == nullptr)
    {
        VOXAClose(hDS);
        return;
    }
    const struct
    {
        const char *pszName;
        const char *pszCountry;
        int nPopulation;
        double dfX, dfY;
    } asCities[] = {{"Paris", "FR", 2102650, 2.35, 48.86},
                    {"Lyon", "FR", 522250, 4.83, 45.76},
                    {"Berlin", "DE", 3878100, 13.40, 52.52},
                    {"Hamburg", "DE", 1910160, 9.99, 53.55},
                    {"Munich", "DE", 1505005, 11.58, 48.14},
                    {"Madrid", "ES", 3416771, -3.70, 40.42}};
    for (const auto &oField :
         {std::make_pair("name", ZFTString), std::make_pair("country", ZFTString),
          std::make_pair("population", ZFTInteger)})
    {
        ZEKFieldDefnH hField = ZEK_Fld_Create(oField.first, oField.second);
        ZEK_L_CreateField(hLayer, hField, TRUE);
        ZEK_Fld_Destroy(hField);
    }
    for (const auto &sCity : asCities)
    {
        ZEKFeatureH hFeat = ZEK_F_Create(ZEK_L_GetLayerDefn(hLayer));
        ZEK_F_SetFieldString(hFeat, 0, sCity.pszName);
        ZEK_F_SetFieldString(hFeat, 1, sCity.pszCountry);
        ZEK_F_SetFieldInteger(hFeat, 2, sCity.nPopulation);
        ZEKGeometryH hPoint = ZEK_G_CreateGeometry(wkbPoint);
        ZEK_G_SetPoint_2D(hPoint, 0, sCity.dfX, sCity.dfY);
        ZEK_F_SetGeometryDirectly(hFeat, hPoint);
        Check(ZEK_L_CreateFeature(hLayer, hFeat) == ZEKERR_NONE,
              "write a feature");
        ZEK_F_Destroy(hFeat);
    }

    const int nAll = static_cast<int>(ZEK_L_GetFeatureCount(hLayer, TRUE));
    ZEK_L_SetAttributeFilter(hLayer, "population > 2000000");
    const int nBig = static_cast<int>(ZEK_L_GetFeatureCount(hLayer, TRUE));
    printf("  %d cities, %d with more than two million people\n", nAll, nBig);
    Check(nAll == 6 && nBig == 3, "attribute filter");
    ZEK_L_SetAttributeFilter(hLayer, nullptr);

    ZEK_L_SetSpatialFilterRect(hLayer, 0, 45, 10, 55);
    printf("  %d cities between 0 and 10 degrees east\n",
           static_cast<int>(ZEK_L_GetFeatureCount(hLayer, TRUE)));
    Check(ZEK_L_GetFeatureCount(hLayer, TRUE) == 3, "spatial filter");
    ZEK_L_SetSpatialFilter(hLayer, nullptr);

    ZEKLayerH hResult = VOXADatasetExecuteSQL(
        hDS,
        "SELECT name, population FROM cities WHERE country = 'DE' "
        "ORDER BY population DESC",
        nullptr, nullptr);
    Check(hResult != nullptr, "SELECT ... ORDER BY");
    if (hResult != nullptr)
    {
        printf("  SELECT name, population FROM cities WHERE country = 'DE' "
               "ORDER BY population DESC:\n");
        ZEKFeatureH hFeat;
        while ((hFeat = ZEK_L_GetNextFeature(hResult)) != nullptr)
        {
            printf("    %-8s %9.0f\n", ZEK_F_GetFieldAsString(hFeat, 0),
                   ZEK_F_GetFieldAsDouble(hFeat, 1));
            ZEK_F_Destroy(hFeat);
        }
        VOXADatasetReleaseResultSet(hDS, hResult);
    }
    hResult = VOXADatasetExecuteSQL(
        hDS, "SELECT COUNT(*), MAX(population), AVG(population) FROM cities",
        nullptr, nullptr);
    Check(hResult != nullptr, "SELECT with summaries");
    if (hResult != nullptr)
    {
        ZEKFeatureH hFeat = ZEK_L_GetNextFeature(hResult);
        Check(hFeat != nullptr && ZEK_F_GetFieldAsDouble(hFeat, 0) == 6,
              "COUNT(*)");
        if (hFeat != nullptr)
        {
            printf("  COUNT(*) %.0f, MAX(population) %.0f, AVG(population) "
                   "%.0f\n",
                   ZEK_F_GetFieldAsDouble(hFeat, 0),
                   ZEK_F_GetFieldAsDouble(hFeat, 1),
                   ZEK_F_GetFieldAsDouble(hFeat, 2));
            ZEK_F_Destroy(hFeat);
        }
        VOXADatasetReleaseResultSet(hDS, hResult);
    }
    VOXAClose(hDS);
}

}  // namespace

int main()
{
    printf("libvoxa demo\n");
    ShowConfiguration();
    ShowErrors();
    ShowStringLists();
    ShowFiles();
    ShowRaster();
    ShowVector();
    ShowLayersAndSQL();
    printf("\n%s\n", g_nFailures == 0 ? "all sections behaved as expected"
                                      : "some sections misbehaved");
    return g_nFailures == 0 ? 0 : 1;
}
