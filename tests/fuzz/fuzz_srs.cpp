// libFuzzer target for every text form a spatial reference is read from:
// the WKT node tree, SetFromUserInput (WKT, PROJJSON, PROJ strings, URNs,
// CRS URLs, AUTO codes), the ESRI .prj forms, ER Mapper, OziExplorer, PCI,
// USGS and Panorama parameter sets, GML definitions and dictionary files.
// The first byte picks the reader, the rest is its input; what reads is
// written back as WKT and PROJ string. Build and run:
// cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang
//   -DCMAKE_CXX_COMPILER=clang++ -DVOXA_SANITIZE=address
//   -DVOXA_BUILD_FUZZERS=ON
// ninja -C build-fuzz fuzz_srs && build-fuzz/tests/fuzz/fuzz_srs
//   tests/fuzz/corpus/fuzz_srs -dict=tests/fuzz/fuzz_srs.dict
//   -max_total_time=600
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void ExportAll(const ZEKSpatialReference &oSRS)
{
    char *psz = nullptr;
    oSRS.exportToWkt(&psz);
    VUQFree(psz);
    psz = nullptr;
    const char *const apszWKT2[] = {"FORMAT=WKT2_2019", "MULTILINE=YES",
                                    nullptr};
    oSRS.exportToWkt(&psz, apszWKT2);
    VUQFree(psz);
    psz = nullptr;
    oSRS.exportToProj4(&psz);
    VUQFree(psz);
    oSRS.IsProjected();
    oSRS.IsGeographic();
    oSRS.GetLinearUnits();
}

/* Up to n numbers read from the text, the rest 0. */
std::vector<double> Numbers(const char *pszText, size_t n)
{
    std::vector<double> adf(n, 0.0);
    char **papszTokens = QSLTokenizeString2(pszText, " ,\n", 0);
    for (size_t i = 0; i < n && papszTokens && papszTokens[i]; ++i)
        adf[i] = QOXAtof(papszTokens[i]);
    QSLDestroy(papszTokens);
    return adf;
}

void ReadNodeTree(const char *pszText)
{
    ZEK_SRSNode oNode;
    const char *pszNext = pszText;
    if (oNode.importFromWkt(&pszNext) == ZEKERR_NONE)
    {
        char *pszOut = nullptr;
        oNode.exportToWkt(&pszOut);
        VUQFree(pszOut);
        pszOut = nullptr;
        oNode.exportToPrettyWkt(&pszOut, 1);
        VUQFree(pszOut);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    static bool bInit = false;
    if (!bInit)
    {
        bInit = true;
        QOXSetErrorHandler(QOXQuietErrorHandler);
        QOXPushFinderLocation("/vuqmem/fuzz_srs_dicts");
    }
    if (nSize < 1)
        return 0;
    const int nMode = pabyData[0];
    const std::string osText(reinterpret_cast<const char *>(pabyData + 1),
                             nSize - 1);
    const char *pszText = osText.c_str();

    ZEKSpatialReference oSRS;
    ZEKErrorCode eErr = ZEKERR_FAILURE;
    switch (nMode % 12)
    {
        case 0:
            ReadNodeTree(pszText);
            break;
        case 1:
            eErr = oSRS.importFromWkt(pszText);
            break;
        case 2:
            eErr = oSRS.SetFromUserInput(pszText);
            break;
        case 3:
            eErr = oSRS.importFromProj4(pszText);
            break;
        case 4:
        {
            char **papszLines = QSLTokenizeString2(pszText, "\r\n", 0);
            eErr = oSRS.importFromESRI(papszLines);
            QSLDestroy(papszLines);
            break;
        }
        case 5:
        {
            const QOXStringList aosParts(
                QSLTokenizeString2(pszText, "\n", QSLT_KEEP_EMPTY_TOKENS), TRUE);
            eErr = oSRS.importFromERM(aosParts.size() > 0 ? aosParts[0] : "",
                                      aosParts.size() > 1 ? aosParts[1] : "",
                                      aosParts.size() > 2 ? aosParts[2] : "");
            break;
        }
        case 6:
        {
            QOXStringList aosLines(QSLTokenizeString2(pszText, "\r\n", 0), TRUE);
            eErr = oSRS.importFromOzi(aosLines.List());
            break;
        }
        case 7:
        {
            // Projection string, units word, then the 17 parameters.
            const QOXStringList aosParts(
                QSLTokenizeString2(pszText, "\n", QSLT_KEEP_EMPTY_TOKENS), TRUE);
            const std::vector<double> adfParams =
                Numbers(aosParts.size() > 2 ? aosParts[2] : "", 17);
            eErr = oSRS.importFromPCI(
                aosParts.size() > 0 ? aosParts[0] : "",
                aosParts.size() > 1 ? aosParts[1] : nullptr, adfParams.data());
            break;
        }
        case 8:
        {
            // Projection code, zone, datum, angle format, 15 parameters.
            const std::vector<double> adf = Numbers(pszText, 19);
            eErr = oSRS.importFromUSGS(
                static_cast<long>(adf[0]), static_cast<long>(adf[1]),
                adf.data() + 4, static_cast<long>(adf[2]),
                static_cast<int>(adf[3]));
            break;
        }
        case 9:
        {
            // Projection, datum and ellipsoid codes, 8 parameters, then a
            // height system.
            std::vector<double> adf = Numbers(pszText, 12);
            eErr = oSRS.importFromPanorama(
                static_cast<long>(adf[0]), static_cast<long>(adf[1]),
                static_cast<long>(adf[2]), adf.data() + 3);
            oSRS.importVertCSFromPanorama(static_cast<int>(adf[11]));
            break;
        }
        case 10:
            eErr = oSRS.importFromXML(pszText);
            break;
        case 11:
        {
            // A dictionary file, looked up for the code of the first line.
            const char *pszNewLine = strchr(pszText, '\n');
            const std::string osCode =
                pszNewLine ? std::string(pszText, pszNewLine - pszText)
                           : std::string(pszText);
            const char *pszBody = pszNewLine ? pszNewLine + 1 : "";
            VUQLFILE *fp =
                VUQFOpenL("/vuqmem/fuzz_srs_dicts/fuzz.dict", "wb");
            if (fp)
            {
                VUQFWriteL(pszBody, 1, strlen(pszBody), fp);
                VUQFCloseL(fp);
            }
            eErr = oSRS.importFromDict("fuzz.dict", osCode.c_str());
            VUQUnlink("/vuqmem/fuzz_srs_dicts/fuzz.dict");
            break;
        }
    }
    if (eErr == ZEKERR_NONE)
    {
        ExportAll(oSRS);
        if (nMode & 0x80)
        {
            oSRS.morphToESRI();
            oSRS.morphFromESRI();
        }
    }
    QOXErrorReset();
    return 0;
}
