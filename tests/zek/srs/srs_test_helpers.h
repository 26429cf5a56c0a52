// Helpers shared by the spatial-reference tests: CRS definitions made by
// PROJ itself from its database, independent of the code under test.
#ifndef SRS_TEST_HELPERS_H_INCLUDED
#define SRS_TEST_HELPERS_H_INCLUDED

#include <gtest/gtest.h>
#include <proj.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

namespace srstest
{

/* An engineering CRS (the EPSG database of PROJ has none). */
constexpr const char *LOCAL_CS_WKT =
    "LOCAL_CS[\"site grid\",LOCAL_DATUM[\"site\",0],UNIT[\"metre\",1],"
    "AXIS[\"X\",EAST],AXIS[\"Y\",NORTH]]";

/* A projected CRS whose method WKT1 cannot express. */
constexpr const char *VERTICAL_PERSPECTIVE_WKT2 =
    "PROJCRS[\"vp\",BASEGEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System "
    "1984\",ELLIPSOID[\"WGS 84\",6378137,298.257223563]],"
    "UNIT[\"degree\",0.0174532925199433]],CONVERSION[\"vp\","
    "METHOD[\"Vertical Perspective\",ID[\"EPSG\",9838]],"
    "PARAMETER[\"Latitude of topocentric origin\",10,"
    "ANGLEUNIT[\"degree\",0.0174532925199433]],"
    "PARAMETER[\"Longitude of topocentric origin\",20,"
    "ANGLEUNIT[\"degree\",0.0174532925199433]],"
    "PARAMETER[\"Ellipsoidal height of topocentric origin\",0,"
    "LENGTHUNIT[\"metre\",1]],PARAMETER[\"Viewpoint height\",1000,"
    "LENGTHUNIT[\"metre\",1]]],CS[Cartesian,2],"
    "AXIS[\"easting\",east,LENGTHUNIT[\"metre\",1]],"
    "AXIS[\"northing\",north,LENGTHUNIT[\"metre\",1]]]";

/* A PROJ context owned by the calling thread, separate from the library's. */
inline PJ_CONTEXT *TestContext()
{
    struct Holder
    {
        PJ_CONTEXT *ctx = proj_context_create();
        ~Holder()
        {
            proj_context_destroy(ctx);
        }
    };
    static thread_local Holder oHolder;
    return oHolder.ctx;
}

/* WKT of a CRS that PROJ builds from a definition such as "EPSG:4326" or
 * "EPSG:4326+5773"; empty when PROJ cannot. */
inline std::string WktOf(const std::string &osDefinition,
                         PJ_WKT_TYPE eType = PJ_WKT2_2019,
                         const char *const *papszOptions = nullptr)
{
    PJ *pj = proj_create(TestContext(), osDefinition.c_str());
    if (pj == nullptr)
        return std::string();
    const char *pszWKT = proj_as_wkt(TestContext(), pj, eType, papszOptions);
    std::string osRet(pszWKT ? pszWKT : "");
    proj_destroy(pj);
    return osRet;
}

using SRSPtr = std::unique_ptr<ZEKSpatialReference>;

/* A spatial reference read from the WKT2 of the definition, or from the
 * definition itself when it is WKT. */
inline SRSPtr SRSFrom(const std::string &osDefinition,
                      ZSRAxisMappingStrategy eStrategy = ZAMS_AUTHORITY_COMPLIANT)
{
    auto poSRS = std::make_unique<ZEKSpatialReference>();
    poSRS->SetAxisMappingStrategy(eStrategy);
    const std::string osWKT = osDefinition.find('[') != std::string::npos
                                  ? osDefinition
                                  : WktOf(osDefinition);
    if (osWKT.empty() || poSRS->importFromWkt(osWKT.c_str()) != ZEKERR_NONE)
        return nullptr;
    return poSRS;
}

/* Takes over a text of the library and frees it. */
inline std::string Take(char *pszText)
{
    std::string osRet(pszText ? pszText : "");
    VUQFree(pszText);
    return osRet;
}

inline std::string ExportWkt(const ZEKSpatialReference &oSRS,
                             const char *pszFormat = nullptr,
                             bool bMultiLine = false)
{
    std::string osFormat = pszFormat ? std::string("FORMAT=") + pszFormat : "";
    const char *apszOptions[3] = {nullptr, nullptr, nullptr};
    int i = 0;
    if (pszFormat)
        apszOptions[i++] = osFormat.c_str();
    if (bMultiLine)
        apszOptions[i++] = "MULTILINE=YES";
    char *pszWKT = nullptr;
    oSRS.exportToWkt(&pszWKT, apszOptions);
    return Take(pszWKT);
}

/* Writes a whole text file; false on failure. */
inline bool WriteTextFile(const std::string &osPath, const std::string &osText)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    if (fp == nullptr)
        return false;
    const bool bOK = VUQFWriteL(osText.data(), 1, osText.size(), fp) == osText.size();
    return VUQFCloseL(fp) == 0 && bOK;
}

/* Standard output of a command, or empty when it cannot run. */
inline std::string RunCommand(const std::string &osCommand, int *pnStatus = nullptr)
{
    std::string osOut;
    FILE *fp = popen(osCommand.c_str(), "r");
    if (fp == nullptr)
    {
        if (pnStatus)
            *pnStatus = -1;
        return osOut;
    }
    char szBuf[4096];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osOut.append(szBuf, nRead);
    const int nStatus = pclose(fp);
    if (pnStatus)
        *pnStatus = nStatus;
    return osOut;
}

/* Text split at a separator, empty fields kept. */
inline std::vector<std::string> SplitText(const std::string &osText, char chSep)
{
    std::vector<std::string> aosFields;
    size_t nStart = 0;
    while (true)
    {
        const size_t nPos = osText.find(chSep, nStart);
        aosFields.push_back(osText.substr(nStart, nPos - nStart));
        if (nPos == std::string::npos)
            break;
        nStart = nPos + 1;
    }
    return aosFields;
}

/* Standard output of a Python script run by /usr/bin/python3 on the
 * input text; empty when Python (or a module the script imports) is
 * missing or the script fails. The tag names the temporary files. */
inline std::string RunPython(const std::string &osScript,
                             const std::string &osInput, const std::string &osTag)
{
    const std::string osDir = ::testing::TempDir();
    const std::string osScriptFile = osDir + osTag + ".py";
    const std::string osInputFile = osDir + osTag + ".txt";
    if (!WriteTextFile(osScriptFile, osScript) ||
        !WriteTextFile(osInputFile, osInput))
        return std::string();
    int nStatus = 0;
    std::string osOut = RunCommand("PYTHONIOENCODING=utf-8 /usr/bin/python3 " +
                                       osScriptFile + " < " + osInputFile +
                                       " 2>/dev/null",
                                   &nStatus);
    if (nStatus != 0)
        osOut.clear();
    return osOut;
}

/* Collects what is reported during its life (debug messages included
 * when QOX_DEBUG lets them through). */
struct ErrorCollector
{
    std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
    ErrorCollector()
    {
        QOXInstallErrorHandlerAccumulator(aoErrors);
    }
    ~ErrorCollector()
    {
        QOXUninstallErrorHandlerAccumulator();
    }
    ErrorCollector(const ErrorCollector &) = delete;
    ErrorCollector &operator=(const ErrorCollector &) = delete;

    /* Messages of that class, in order. */
    std::vector<std::string> Messages(QOXErr eType) const
    {
        std::vector<std::string> aosRet;
        for (const auto &oError : aoErrors)
        {
            if (oError.type == eType)
                aosRet.push_back(oError.msg);
        }
        return aosRet;
    }
};

/* Ends a transformation as callers do: through DestroyCT. */
struct CTDeleter
{
    void operator()(ZEKCoordinateTransformation *poCT) const
    {
        ZEKCoordinateTransformation::DestroyCT(poCT);
    }
};
using CTPtr = std::unique_ptr<ZEKCoordinateTransformation, CTDeleter>;

inline CTPtr CreateCT(const ZEKSpatialReference *poSource,
                      const ZEKSpatialReference *poTarget,
                      const ZEKCoordinateTransformationOptions &oOptions =
                          ZEKCoordinateTransformationOptions())
{
    return CTPtr(ZEKCreateCoordinateTransformation(poSource, poTarget, oOptions));
}

/* A reference imported from an EPSG code with the given strategy. */
inline SRSPtr SRSFromEPSG(int nCode,
                          ZSRAxisMappingStrategy eStrategy = ZAMS_AUTHORITY_COMPLIANT)
{
    auto poSRS = std::make_unique<ZEKSpatialReference>();
    poSRS->SetAxisMappingStrategy(eStrategy);
    if (poSRS->importFromEPSG(nCode) != ZEKERR_NONE)
        return nullptr;
    return poSRS;
}

}  // namespace srstest

#endif /* SRS_TEST_HELPERS_H_INCLUDED */
