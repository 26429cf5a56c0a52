// Helpers shared by the shapefile driver tests: a scoped temporary
// directory, the driver's registration, an error collector and shell
// commands for shapelib's own tools and pyshp.
#ifndef SHAPE_TEST_HELPERS_H_INCLUDED
#define SHAPE_TEST_HELPERS_H_INCLUDED

#include "../../../../zek/zeksf_frmts/shape/zekshape.h"

#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"
#include "qox_error.h"
#include "voxa_frmts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

namespace shapetest
{

/* Silences reports while alive and keeps every one but debug messages. */
class ErrorCatcher : public voxatest::ReportCatcher
{
  public:
    ErrorCatcher() : voxatest::ReportCatcher(voxatest::DebugReports::Drop)
    {
    }
};

/* A fresh directory on disk, removed with its content at the end. */
class TempDir : public voxatest::ScratchDir
{
  public:
    TempDir() : voxatest::ScratchDir("voxa_shape")
    {
    }
    const std::string &Path() const
    {
        return Dir();
    }
};

inline void RegisterShape()
{
    RegisterZEKShape();
}

/* Runs a shell command, returns its standard output; *pbOK tells whether
 * it exited 0. */
inline std::string RunCommand(const std::string &osCmd, bool *pbOK = nullptr)
{
    std::string osOut;
    FILE *fp = popen(osCmd.c_str(), "r");
    bool bOK = false;
    if (fp != nullptr)
    {
        char szBuf[4096];
        size_t nRead;
        while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
            osOut.append(szBuf, nRead);
        bOK = pclose(fp) == 0;
    }
    if (pbOK)
        *pbOK = bOK;
    return osOut;
}

inline bool HaveTool(const char *pszTool)
{
    return access((std::string("/usr/bin/") + pszTool).c_str(), X_OK) == 0;
}

/* Runs a pyshp script with the test directory as its working directory;
 * fails the test when it fails. */
inline std::string RunPyshp(const std::string &osDir,
                            const std::string &osBody)
{
    std::string osOut;
    const std::string osScript = "import os, shapefile\nos.chdir(r'''" +
                                 osDir + "''')\n" + osBody;
    EXPECT_TRUE(voxatest::RunPythonScript(osScript, osOut)) << osOut;
    return osOut;
}

/* Opens a path through the open road of the driver alone. */
inline ZEKShapeDataSource *OpenShape(const std::string &osPath,
                                     bool bUpdate = false,
                                     const char *const *papszOpenOptions =
                                         nullptr)
{
    RegisterShape();
    const char *const apszDrivers[] = {"ESRI Shapefile", nullptr};
    VOXADataset *poDS = VOXADataset::Open(
        osPath.c_str(),
        VOXA_OF_VECTOR | (bUpdate ? VOXA_OF_UPDATE : VOXA_OF_READONLY),
        apszDrivers, papszOpenOptions);
    return dynamic_cast<ZEKShapeDataSource *>(poDS);
}

inline ZEKShapeDataSource *CreateShape(const std::string &osPath)
{
    RegisterShape();
    VOXADriver *poDriver = GetVOXADriverManager()->GetDriverByName(
        "ESRI Shapefile");
    if (poDriver == nullptr)
        return nullptr;
    return dynamic_cast<ZEKShapeDataSource *>(
        poDriver->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown, nullptr));
}

inline void CloseDS(VOXADataset *poDS)
{
    if (poDS != nullptr)
        poDS->ReleaseRef();
}

inline std::string WKT(const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
        return "(null)";
    char *pszWKT = nullptr;
    poGeom->exportToWkt(&pszWKT, wkbVariantIso);
    std::string osRet = pszWKT ? pszWKT : "";
    QOXFree(pszWKT);
    return osRet;
}

inline ZEKGeometry *Geom(const char *pszWkt)
{
    ZEKGeometry *poGeom = nullptr;
    ZEKGeometryFactory::createFromWkt(pszWkt, nullptr, &poGeom);
    return poGeom;
}

}  // namespace shapetest

#endif /* SHAPE_TEST_HELPERS_H_INCLUDED */
