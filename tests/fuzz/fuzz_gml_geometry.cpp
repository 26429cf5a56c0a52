// libFuzzer target for GML geometry text read by the geometry factory. What
// reads is written again in the three GML dialects, and the GML 3 text is
// read back, so the writer sees every shape the reader can produce. A leading
// byte picks the secondary-geometry and face-hole options.
// Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_gml_geometry && build-fuzz/tests/fuzz/fuzz_gml_geometry
//   tests/fuzz/corpus/fuzz_gml_geometry -dict=tests/fuzz/fuzz_gml_geometry.dict
//   -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "zek_api.h"
#include "zek_geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
    }
    if (nSize == 0)
        return 0;
    const uint8_t nFlags = pabyData[0];
    QOXSetConfigOption("GML_GET_SECONDARY_GEOM", (nFlags & 1) ? "YES" : nullptr);
    QOXSetConfigOption("GML_FACE_HOLE_NEGATIVE", (nFlags & 2) ? "YES" : nullptr);
    const std::string osText(reinterpret_cast<const char *>(pabyData) + 1,
                             nSize - 1);
    std::unique_ptr<ZEKGeometry> poGeom(
        ZEKGeometryFactory::createFromGML(osText.c_str()));
    if (poGeom)
    {
        const char *const apszGML2[] = {"NAMESPACE_DECL=YES", nullptr};
        const char *const apszGML3[] = {"FORMAT=GML3", "GMLID=f",
                                        "SRSDIMENSION_LOC=GEOMETRY,POSLIST",
                                        nullptr};
        const char *const apszGML32[] = {"FORMAT=GML32", "GMLID=f",
                                         "GML3_LINESTRING_ELEMENT=curve",
                                         nullptr};
        VUQFree(poGeom->exportToGML(apszGML2));
        VUQFree(poGeom->exportToGML(apszGML32));
        char *pszGML3 = poGeom->exportToGML(apszGML3);
        if (pszGML3 != nullptr)
        {
            delete ZEKGeometryFactory::createFromGML(pszGML3);
            VUQFree(pszGML3);
        }
        QOXXMLNode *psBox =
            ZEK_G_ExportEnvelopeToGMLTree(ZEKGeometry::ToHandle(poGeom.get()));
        if (psBox)
            QOXDestroyXMLNode(psBox);
    }
    QOXSetConfigOption("GML_GET_SECONDARY_GEOM", nullptr);
    QOXSetConfigOption("GML_FACE_HOLE_NEGATIVE", nullptr);
    QOXErrorReset();
    return 0;
}
