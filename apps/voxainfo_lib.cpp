/*
 * voxainfo_lib.cpp: the raster information report as a library call, as
 * text lines for a person or as one JSON document for programs.
 */
#include "voxa_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_json_double_priv.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_alg.h"
#include "voxa_colortable.h"
#include "voxa_priv.h"
#include "voxa_rat.h"
#include "zek_p.h"
#include "zek_spatialref.h"

#include <json-c/json.h>

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

struct VOXAInfoOptions
{
    bool bJson = false;
    bool bComputeMinMax = false;
    bool bReportHistograms = false;
    bool bReportProj4 = false;
    bool bStats = false;
    bool bApproxStats = true;
    bool bSample = false;
    bool bComputeChecksum = false;
    bool bShowGCPs = true;
    bool bShowMetadata = true;
    bool bShowRAT = true;
    bool bShowColorTable = true;
    bool bListMDD = false;
    bool bShowFileList = true;
    QOXStringList aosExtraMDDomains{};
    std::string osWKTFormat = "WKT2";
    bool bStdoutOutput = false;
};

VOXAInfoOptions *VOXAInfoOptionsNew(char **papszArgv,
                                    VOXAInfoFrontEndOptions *psFrontEnd)
{
    try
    {
        auto psOptions = std::make_unique<VOXAInfoOptions>();
        bool bGotFilename = false;
        const int argc = QSLCount(papszArgv);
        for (int i = 0; i < argc; i++)
        {
            const char *pszArg = papszArgv[i];
            const bool bHasValue = i + 1 < argc;
            if (EQUAL(pszArg, "-json"))
                psOptions->bJson = true;
            else if (EQUAL(pszArg, "-mm"))
                psOptions->bComputeMinMax = true;
            else if (EQUAL(pszArg, "-hist"))
                psOptions->bReportHistograms = true;
            else if (EQUAL(pszArg, "-proj4"))
                psOptions->bReportProj4 = true;
            else if (EQUAL(pszArg, "-stats"))
            {
                psOptions->bStats = true;
                psOptions->bApproxStats = false;
            }
            else if (EQUAL(pszArg, "-approx_stats"))
            {
                psOptions->bStats = true;
                psOptions->bApproxStats = true;
            }
            else if (EQUAL(pszArg, "-sample"))
                psOptions->bSample = true;
            else if (EQUAL(pszArg, "-checksum"))
                psOptions->bComputeChecksum = true;
            else if (EQUAL(pszArg, "-nogcp"))
                psOptions->bShowGCPs = false;
            else if (EQUAL(pszArg, "-nomd"))
                psOptions->bShowMetadata = false;
            else if (EQUAL(pszArg, "-norat"))
                psOptions->bShowRAT = false;
            else if (EQUAL(pszArg, "-noct"))
                psOptions->bShowColorTable = false;
            else if (EQUAL(pszArg, "-listmdd"))
                psOptions->bListMDD = true;
            else if (EQUAL(pszArg, "-stdout"))
                psOptions->bStdoutOutput = true;
            else if (EQUAL(pszArg, "-mdd") && bHasValue)
                psOptions->aosExtraMDDomains.AddString(papszArgv[++i]);
            else if (EQUAL(pszArg, "-oo") && bHasValue)
            {
                i++;
                if (psFrontEnd)
                    psFrontEnd->papszOpenOptions = QSLAddString(
                        psFrontEnd->papszOpenOptions, papszArgv[i]);
            }
            else if (EQUAL(pszArg, "-nofl"))
                psOptions->bShowFileList = false;
            else if (EQUAL(pszArg, "-sd") && bHasValue)
            {
                i++;
                if (psFrontEnd)
                    psFrontEnd->nSubdataset = atoi(papszArgv[i]);
            }
            else if (EQUAL(pszArg, "-wkt_format") && bHasValue)
                psOptions->osWKTFormat = papszArgv[++i];
            else if (EQUAL(pszArg, "-if") && bHasValue)
            {
                i++;
                if (VOXAGetDriverByName(papszArgv[i]) == nullptr)
                    QOXError(QE_Warning, QOXE_Generic,
                             "%s is not a recognized driver", papszArgv[i]);
                if (psFrontEnd)
                    psFrontEnd->papszAllowInputDrivers = QSLAddString(
                        psFrontEnd->papszAllowInputDrivers, papszArgv[i]);
            }
            else if (pszArg[0] == '-')
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Unknown option name '%s'", pszArg);
                return nullptr;
            }
            else if (!bGotFilename)
            {
                bGotFilename = true;
                if (psFrontEnd)
                {
                    VUQFree(psFrontEnd->pszFilename);
                    psFrontEnd->pszFilename = VUQStrdup(pszArg);
                }
            }
            else
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "Too many command options '%s'", pszArg);
                return nullptr;
            }
        }
        return psOptions.release();
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

void VOXAInfoOptionsFree(VOXAInfoOptions *psOptions)
{
    delete psOptions;
}

namespace
{

/* ------------------------------------------------------------------------ */
/*      Report assembly                                                     */
/* ------------------------------------------------------------------------ */

class InfoReport
{
  public:
    explicit InfoReport(bool bStdout) : m_bStdout(bStdout)
    {
    }

    void Append(QOX_FORMAT_STRING(const char *pszFormat), ...)
        QOX_PRINT_FUNC_FORMAT(2, 3)
    {
        va_list args;
        va_start(args, pszFormat);
        QOXString osPiece;
        osPiece.vPrintf(pszFormat, args);
        va_end(args);
        AppendRaw(osPiece);
    }

    void AppendRaw(const std::string &osPiece)
    {
        if (m_bStdout)
        {
            fwrite(osPiece.data(), 1, osPiece.size(), stdout);
            return;
        }
        try
        {
            m_osText += osPiece;
        }
        catch (const std::bad_alloc &)
        {
            QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
        }
    }

    const std::string &Text() const
    {
        return m_osText;
    }

  private:
    bool m_bStdout;
    std::string m_osText{};
};

json_object *InfoJsonStats(double dfValue)
{
    if (std::isinf(dfValue))
        return json_object_new_string(dfValue > 0 ? "Infinity" : "-Infinity");
    if (std::isnan(dfValue))
        return json_object_new_string("NaN");
    return json_object_new_double_with_precision(dfValue, 3);
}

void InfoReportDomain(InfoReport &oReport, json_object *poMetadata,
                      VOXAMajorObject *poObject, const char *pszDomain,
                      const char *pszTitle, const char *pszIndent, bool bJson)
{
    char **papszMD = poObject->GetMetadata(pszDomain);
    if (papszMD == nullptr || papszMD[0] == nullptr)
        return;
    const bool bIsXML = STARTS_WITH_CI(pszDomain, "xml:");
    const bool bIsJSON = STARTS_WITH_CI(pszDomain, "json:");
    if (bJson)
    {
        if (bIsXML)
        {
            json_object_object_add(poMetadata, pszDomain,
                                   json_object_new_string(papszMD[0]));
        }
        else if (bIsJSON)
        {
            json_object *poValue = nullptr;
            ZEKJSonParse(papszMD[0], &poValue, true);
            json_object_object_add(poMetadata, pszDomain, poValue);
        }
        else
        {
            json_object *poDomain = json_object_new_object();
            for (char **papszIter = papszMD; *papszIter; ++papszIter)
            {
                char *pszKey = nullptr;
                const char *pszValue = QOXParseNameValue(*papszIter, &pszKey);
                if (pszKey != nullptr)
                {
                    json_object_object_add(
                        poDomain, pszKey,
                        json_object_new_string(pszValue ? pszValue : ""));
                }
                VUQFree(pszKey);
            }
            json_object_object_add(poMetadata, pszDomain, poDomain);
        }
        return;
    }
    oReport.Append("%s%s:\n", pszIndent, pszTitle);
    for (char **papszIter = papszMD; *papszIter; ++papszIter)
    {
        if (bIsXML || bIsJSON)
            oReport.Append("%s%s\n", pszIndent, *papszIter);
        else
            oReport.Append("%s  %s\n", pszIndent, *papszIter);
    }
}

void InfoReportMetadata(InfoReport &oReport, json_object *poMetadata,
                        VOXAMajorObject *poObject, bool bIsBand,
                        const VOXAInfoOptions *psOptions)
{
    const bool bJson = psOptions->bJson;
    const char *pszIndent = bIsBand ? "  " : "";

    if (psOptions->bListMDD)
    {
        char **papszDomains = poObject->GetMetadataDomainList();
        json_object *poDomains = bJson ? json_object_new_array() : nullptr;
        if (papszDomains != nullptr && !bJson)
            oReport.Append("%sMetadata domains:\n", pszIndent);
        for (char **papszIter = papszDomains; papszIter && *papszIter;
             ++papszIter)
        {
            if (bJson)
                json_object_array_add(poDomains,
                                      json_object_new_string(*papszIter));
            else if ((*papszIter)[0] == '\0')
                oReport.Append("%s  (default)\n", pszIndent);
            else
                oReport.Append("%s  %s\n", pszIndent, *papszIter);
        }
        if (bJson)
            json_object_object_add(poMetadata, "metadataDomains", poDomains);
        QSLDestroy(papszDomains);
    }

    if (!psOptions->bShowMetadata)
        return;

    InfoReportDomain(oReport, poMetadata, poObject, "", "Metadata", pszIndent,
                     bJson);

    if (!psOptions->aosExtraMDDomains.empty())
    {
        QOXStringList aosDomains;
        if (psOptions->aosExtraMDDomains.size() == 1 &&
            EQUAL(psOptions->aosExtraMDDomains[0], "all"))
        {
            char **papszAll = poObject->GetMetadataDomainList();
            for (char **papszIter = papszAll; papszIter && *papszIter;
                 ++papszIter)
            {
                const char *pszDomain = *papszIter;
                if (pszDomain[0] != '\0' &&
                    !EQUAL(pszDomain, "IMAGE_STRUCTURE") &&
                    !EQUAL(pszDomain, "TILING_SCHEME") &&
                    !EQUAL(pszDomain, "SUBDATASETS") &&
                    !EQUAL(pszDomain, "GEOLOCATION") &&
                    !EQUAL(pszDomain, "RPC"))
                    aosDomains.AddString(pszDomain);
            }
            QSLDestroy(papszAll);
        }
        else
            aosDomains = psOptions->aosExtraMDDomains;
        for (int i = 0; i < aosDomains.size(); i++)
        {
            const std::string osTitle =
                std::string("Metadata (") + aosDomains[i] + ")";
            InfoReportDomain(oReport, poMetadata, poObject, aosDomains[i],
                             osTitle.c_str(), pszIndent, bJson);
        }
    }

    InfoReportDomain(oReport, poMetadata, poObject, "IMAGE_STRUCTURE",
                     "Image Structure Metadata", pszIndent, bJson);
    if (!bIsBand)
    {
        InfoReportDomain(oReport, poMetadata, poObject, "TILING_SCHEME",
                         "Tiling Scheme", pszIndent, bJson);
        InfoReportDomain(oReport, poMetadata, poObject, "SUBDATASETS",
                         "Subdatasets", pszIndent, bJson);
        InfoReportDomain(oReport, poMetadata, poObject, "GEOLOCATION",
                         "Geolocation", pszIndent, bJson);
        InfoReportDomain(oReport, poMetadata, poObject, "RPC", "RPC Metadata",
                         pszIndent, bJson);
    }
}

std::string InfoExportWkt(const ZEKSpatialReference *poSRS,
                          const VOXAInfoOptions *psOptions)
{
    const std::string osFormat = "FORMAT=" + psOptions->osWKTFormat;
    const char *const apszOptions[] = {osFormat.c_str(), "MULTILINE=YES",
                                       nullptr};
    char *pszWKT = nullptr;
    poSRS->exportToWkt(&pszWKT, apszOptions);
    std::string osWKT = pszWKT ? pszWKT : "";
    VUQFree(pszWKT);
    return osWKT;
}

std::string InfoAxisMapping(const ZEKSpatialReference *poSRS)
{
    std::string osMapping;
    for (int nAxis : poSRS->GetDataAxisToSRSAxisMapping())
    {
        if (!osMapping.empty())
            osMapping += ",";
        osMapping += std::to_string(nAxis);
    }
    return osMapping;
}

json_object *InfoAxisMappingJson(const ZEKSpatialReference *poSRS)
{
    json_object *poArray = json_object_new_array();
    for (int nAxis : poSRS->GetDataAxisToSRSAxisMapping())
        json_object_array_add(poArray, json_object_new_int(nAxis));
    return poArray;
}

// One corner of the raster: its pixel or georeferenced position and, when
// it converts, its geographic position.
void InfoReportCorner(InfoReport &oReport, json_object *poCorners,
                      json_object *poRing, const char *pszLabel, double x,
                      double y, const double *padfGT,
                      ZEKCoordinateTransformation *poCT, bool bJson)
{
    if (!bJson)
        oReport.Append("%-11s ", pszLabel);

    json_object *poCorner = bJson ? json_object_new_array() : nullptr;
    if (padfGT == nullptr)
    {
        if (bJson)
        {
            json_object_array_add(poCorner,
                                  json_object_new_double_with_precision(x, 1));
            json_object_array_add(poCorner,
                                  json_object_new_double_with_precision(y, 1));
            json_object_object_add(poCorners, pszLabel, poCorner);
        }
        else
            oReport.Append("(%7.1f,%7.1f)\n", x, y);
        return;
    }

    double dfGeoX = padfGT[0] + padfGT[1] * x + padfGT[2] * y;
    double dfGeoY = padfGT[3] + padfGT[4] * x + padfGT[5] * y;
    const int nDecimals = (fabs(dfGeoX) < 181 && fabs(dfGeoY) < 91) ? 7 : 3;
    if (bJson)
    {
        json_object_array_add(
            poCorner, json_object_new_double_with_precision(dfGeoX, nDecimals));
        json_object_array_add(
            poCorner, json_object_new_double_with_precision(dfGeoY, nDecimals));
        json_object_object_add(poCorners, pszLabel, poCorner);
    }
    else if (nDecimals == 7)
        oReport.Append("(%12.7f,%12.7f) ", dfGeoX, dfGeoY);
    else
        oReport.Append("(%12.3f,%12.3f) ", dfGeoX, dfGeoY);

    double dfZ = 0.0;
    if (poCT != nullptr && poCT->Transform(1, &dfGeoX, &dfGeoY, &dfZ))
    {
        if (bJson)
        {
            if (!EQUAL(pszLabel, "center"))
            {
                json_object *poPoint = json_object_new_array();
                json_object_array_add(
                    poPoint, json_object_new_double_with_precision(dfGeoX, 7));
                json_object_array_add(
                    poPoint, json_object_new_double_with_precision(dfGeoY, 7));
                json_object_array_add(poRing, poPoint);
            }
        }
        else
        {
            oReport.Append("(%s,", VOXADecToDMS(dfGeoX, "Long", 2));
            oReport.Append("%s)", VOXADecToDMS(dfGeoY, "Lat", 2));
        }
    }
    if (!bJson)
        oReport.Append("\n");
}

// The shortest text of a nodata value that reads back to the same value;
// *pnSignificant receives the precision of the text.
std::string InfoNoDataText(double dfNoData, bool bFloat32, int *pnSignificant)
{
    int nPrecision = 18;
    bool bCompareAsFloat = false;
    if (bFloat32 && std::isfinite(dfNoData) &&
        static_cast<double>(static_cast<float>(dfNoData)) == dfNoData)
    {
        nPrecision = 8;
        bCompareAsFloat = true;
    }
    else if (bFloat32 && !std::isfinite(dfNoData))
    {
        nPrecision = 8;
        bCompareAsFloat = true;
    }
    std::string osAccepted;
    for (; nPrecision >= 1; nPrecision--)
    {
        char szFormat[16];
        QOXsnprintf(szFormat, sizeof(szFormat), "%%.%dg", nPrecision);
        char szValue[64];
        QOXsnprintf(szValue, sizeof(szValue), szFormat, dfNoData);
        if (!osAccepted.empty())
        {
            const double dfBack = QOXAtof(szValue);
            const bool bSame =
                bCompareAsFloat
                    ? static_cast<float>(dfBack) == static_cast<float>(dfNoData)
                    : dfBack == dfNoData;
            if (!bSame)
            {
                nPrecision++;
                break;
            }
        }
        osAccepted = szValue;
    }
    *pnSignificant = nPrecision;
    return osAccepted;
}

void InfoReportBand(InfoReport &oReport, json_object *poDoc,
                    json_object *poBands, VOXADataset *poDS, int iBand,
                    const VOXAInfoOptions *psOptions)
{
    const bool bJson = psOptions->bJson;
    VOXARasterBand *poBand = poDS->GetRasterBand(iBand);
    VOXARasterBandH hBand = VOXARasterBand::ToHandle(poBand);
    json_object *poBandObj = bJson ? json_object_new_object() : nullptr;

    if (psOptions->bSample)
    {
        std::vector<float> afSample(10000);
        const int nCount =
            VOXAGetRandomRasterSample(hBand, 10000, afSample.data());
        if (!bJson)
            oReport.Append("Got %d samples.\n", nCount);
    }

    int nBlockXSize = 0;
    int nBlockYSize = 0;
    poBand->GetBlockSize(&nBlockXSize, &nBlockYSize);
    const VOXADataType eDT = poBand->GetRasterDataType();
    const char *pszTypeName = VOXAGetDataTypeName(eDT);
    const char *pszInterp =
        VOXAGetColorInterpretationName(poBand->GetColorInterpretation());
    if (bJson)
    {
        json_object_object_add(poBandObj, "band", json_object_new_int(iBand));
        json_object *poBlock = json_object_new_array();
        json_object_array_add(poBlock, json_object_new_int(nBlockXSize));
        json_object_array_add(poBlock, json_object_new_int(nBlockYSize));
        json_object_object_add(poBandObj, "block", poBlock);
        json_object_object_add(poBandObj, "type",
                               json_object_new_string(pszTypeName));
        json_object_object_add(poBandObj, "colorInterpretation",
                               json_object_new_string(pszInterp));
    }
    else
    {
        oReport.Append("Band %d Block=%dx%d Type=%s, ColorInterp=%s\n", iBand,
                       nBlockXSize, nBlockYSize, pszTypeName, pszInterp);
    }

    const char *pszDescription = poBand->GetDescription();
    if (pszDescription != nullptr && pszDescription[0] != '\0')
    {
        if (bJson)
            json_object_object_add(poBandObj, "description",
                                   json_object_new_string(pszDescription));
        else
            oReport.Append("  Description = %s\n", pszDescription);
    }

    int bGotMin = FALSE;
    int bGotMax = FALSE;
    const double dfMin = poBand->GetMinimum(&bGotMin);
    const double dfMax = poBand->GetMaximum(&bGotMax);
    if (bGotMin || bGotMax || psOptions->bComputeMinMax)
    {
        if (!bJson)
            oReport.Append("  ");
        if (bGotMin)
        {
            if (bJson)
                json_object_object_add(poBandObj, "min", InfoJsonStats(dfMin));
            else
                oReport.Append("Min=%.3f ", dfMin);
        }
        if (bGotMax)
        {
            if (bJson)
                json_object_object_add(poBandObj, "max", InfoJsonStats(dfMax));
            else
                oReport.Append("Max=%.3f ", dfMax);
        }
        if (psOptions->bComputeMinMax)
        {
            QOXErrorReset();
            double adfCMinMax[2] = {0.0, 0.0};
            VOXAComputeRasterMinMax(hBand, FALSE, adfCMinMax);
            if (QOXGetLastErrorType() == QE_None)
            {
                if (bJson)
                {
                    json_object_object_add(poBandObj, "computedMin",
                                           InfoJsonStats(adfCMinMax[0]));
                    json_object_object_add(poBandObj, "computedMax",
                                           InfoJsonStats(adfCMinMax[1]));
                }
                else
                    oReport.Append("  Computed Min/Max=%.3f,%.3f",
                                   adfCMinMax[0], adfCMinMax[1]);
            }
        }
        if (!bJson)
            oReport.Append("\n");
    }

    double dfStatMin = 0, dfStatMax = 0, dfMean = 0, dfStdDev = 0;
    if (VOXAGetRasterStatistics(hBand, psOptions->bApproxStats,
                                psOptions->bStats, &dfStatMin, &dfStatMax,
                                &dfMean, &dfStdDev) == QE_None)
    {
        if (bJson)
        {
            json_object_object_add(poBandObj, "minimum",
                                   InfoJsonStats(dfStatMin));
            json_object_object_add(poBandObj, "maximum",
                                   InfoJsonStats(dfStatMax));
            json_object_object_add(poBandObj, "mean", InfoJsonStats(dfMean));
            json_object_object_add(poBandObj, "stdDev",
                                   InfoJsonStats(dfStdDev));
        }
        else
            oReport.Append(
                "  Minimum=%.3f, Maximum=%.3f, Mean=%.3f, StdDev=%.3f\n",
                dfStatMin, dfStatMax, dfMean, dfStdDev);
    }

    if (psOptions->bReportHistograms)
    {
        double dfHistMin = 0;
        double dfHistMax = 0;
        int nBuckets = 0;
        uint64_t *panHistogram = nullptr;
        if (VOXAGetDefaultHistogramEx(
                hBand, &dfHistMin, &dfHistMax, &nBuckets, &panHistogram, TRUE,
                bJson ? VOXADummyProgress : VOXATermProgress,
                nullptr) == QE_None)
        {
            if (bJson)
            {
                json_object *poHist = json_object_new_object();
                json_object_object_add(poHist, "count",
                                       json_object_new_int(nBuckets));
                json_object_object_add(poHist, "min",
                                       json_object_new_double(dfHistMin));
                json_object_object_add(poHist, "max",
                                       json_object_new_double(dfHistMax));
                json_object *poBuckets = json_object_new_array();
                for (int i = 0; i < nBuckets; i++)
                    json_object_array_add(
                        poBuckets, json_object_new_int64(
                                       static_cast<int64_t>(panHistogram[i])));
                json_object_object_add(poHist, "buckets", poBuckets);
                json_object_object_add(poBandObj, "histogram", poHist);
            }
            else
            {
                oReport.Append("  %d buckets from %g to %g:\n  ", nBuckets,
                               dfHistMin, dfHistMax);
                for (int i = 0; i < nBuckets; i++)
                    oReport.Append(
                        "%llu ", static_cast<unsigned long long>(panHistogram[i]));
                oReport.Append("\n");
            }
        }
        VUQFree(panHistogram);
    }

    if (psOptions->bComputeChecksum)
    {
        const int nChecksum = VOXAChecksumImage(
            hBand, 0, 0, poDS->GetRasterXSize(), poDS->GetRasterYSize());
        if (bJson)
            json_object_object_add(poBandObj, "checksum",
                                   json_object_new_int(nChecksum));
        else
            oReport.Append("  Checksum=%d\n", nChecksum);
    }

    int bGotNoData = FALSE;
    if (eDT == VDT_Int64)
    {
        const int64_t nNoData = poBand->GetNoDataValueAsInt64(&bGotNoData);
        if (bGotNoData)
        {
            if (bJson)
                json_object_object_add(poBandObj, "noDataValue",
                                       json_object_new_int64(nNoData));
            else
                oReport.Append("  NoData Value=%lld\n",
                               static_cast<long long>(nNoData));
        }
    }
    else if (eDT == VDT_UInt64)
    {
        const uint64_t nNoData = poBand->GetNoDataValueAsUInt64(&bGotNoData);
        if (bGotNoData)
        {
            if (bJson)
            {
                if (nNoData < static_cast<uint64_t>(
                                  std::numeric_limits<int64_t>::max()))
                    json_object_object_add(
                        poBandObj, "noDataValue",
                        json_object_new_int64(static_cast<int64_t>(nNoData)));
                else
                    json_object_object_add(
                        poBandObj, "noDataValue",
                        json_object_new_string(
                            std::to_string(static_cast<unsigned long long>(
                                               nNoData))
                                .c_str()));
            }
            else
                oReport.Append("  NoData Value=%llu\n",
                               static_cast<unsigned long long>(nNoData));
        }
    }
    else
    {
        const double dfNoData = poBand->GetNoDataValue(&bGotNoData);
        if (bGotNoData)
        {
            int nSignificant = 0;
            const std::string osText =
                InfoNoDataText(dfNoData, eDT == VDT_Float32, &nSignificant);
            if (bJson)
            {
                json_object *poNoData = nullptr;
                if (std::isinf(dfNoData))
                    poNoData = json_object_new_string(dfNoData > 0 ? "Infinity"
                                                                   : "-Infinity");
                else if (std::isnan(dfNoData))
                    poNoData = json_object_new_string("NaN");
                else
                    poNoData = json_object_new_double_with_significant_figures(
                        dfNoData, nSignificant);
                json_object_object_add(poBandObj, "noDataValue", poNoData);
            }
            else if (std::isnan(dfNoData))
                oReport.Append("  NoData Value=nan\n");
            else
                oReport.Append("  NoData Value=%s\n", osText.c_str());
        }
    }

    const int nOverviews = poBand->GetOverviewCount();
    if (nOverviews > 0)
    {
        json_object *poOverviews = bJson ? json_object_new_array() : nullptr;
        if (!bJson)
            oReport.Append("  Overviews: ");
        for (int i = 0; i < nOverviews; i++)
        {
            VOXARasterBand *poOvr = poBand->GetOverview(i);
            if (!bJson && i > 0)
                oReport.Append(", ");
            if (poOvr == nullptr)
            {
                if (!bJson)
                    oReport.Append("(null)");
                continue;
            }
            if (bJson)
            {
                json_object *poOvrObj = json_object_new_object();
                json_object *poSize = json_object_new_array();
                json_object_array_add(poSize,
                                      json_object_new_int(poOvr->GetXSize()));
                json_object_array_add(poSize,
                                      json_object_new_int(poOvr->GetYSize()));
                json_object_object_add(poOvrObj, "size", poSize);
                if (psOptions->bComputeChecksum)
                    json_object_object_add(
                        poOvrObj, "checksum",
                        json_object_new_int(VOXAChecksumImage(
                            VOXARasterBand::ToHandle(poOvr), 0, 0,
                            poOvr->GetXSize(), poOvr->GetYSize())));
                json_object_array_add(poOverviews, poOvrObj);
            }
            else
            {
                oReport.Append("%dx%d", poOvr->GetXSize(), poOvr->GetYSize());
                const char *pszResampling =
                    poOvr->GetMetadataItem("RESAMPLING", "");
                if (pszResampling != nullptr &&
                    STARTS_WITH_CI(pszResampling, "AVERAGE_BIT2"))
                    oReport.Append("*");
            }
        }
        if (bJson)
            json_object_object_add(poBandObj, "overviews", poOverviews);
        else
        {
            oReport.Append("\n");
            if (psOptions->bComputeChecksum)
            {
                oReport.Append("  Overviews checksum: ");
                for (int i = 0; i < nOverviews; i++)
                {
                    if (i > 0)
                        oReport.Append(", ");
                    VOXARasterBand *poOvr = poBand->GetOverview(i);
                    if (poOvr == nullptr)
                        oReport.Append("(null)");
                    else
                        oReport.Append(
                            "%d", VOXAChecksumImage(
                                      VOXARasterBand::ToHandle(poOvr), 0, 0,
                                      poOvr->GetXSize(), poOvr->GetYSize()));
                }
                oReport.Append("\n");
            }
        }
    }

    if (poBand->HasArbitraryOverviews() && !bJson)
        oReport.Append("  Overviews: arbitrary\n");

    const int nMaskFlags = poBand->GetMaskFlags();
    if ((nMaskFlags & (VMF_NODATA | VMF_ALL_VALID)) == 0 ||
        nMaskFlags == (VMF_NODATA | VMF_PER_DATASET))
    {
        json_object *poMask = nullptr;
        json_object *poFlags = nullptr;
        if (bJson)
        {
            poMask = json_object_new_object();
            poFlags = json_object_new_array();
        }
        else
            oReport.Append("  Mask Flags: ");
        const struct
        {
            int nFlag;
            const char *pszName;
        } asFlags[] = {{VMF_PER_DATASET, "PER_DATASET"},
                       {VMF_ALPHA, "ALPHA"},
                       {VMF_NODATA, "NODATA"}};
        for (const auto &sFlag : asFlags)
        {
            if ((nMaskFlags & sFlag.nFlag) == 0)
                continue;
            if (bJson)
                json_object_array_add(poFlags,
                                      json_object_new_string(sFlag.pszName));
            else
                oReport.Append("%s ", sFlag.pszName);
        }
        if (bJson)
            json_object_object_add(poMask, "flags", poFlags);
        else
            oReport.Append("\n");

        json_object *poMaskOverviews = bJson ? json_object_new_array() : nullptr;
        VOXARasterBand *poMaskBand = poBand->GetMaskBand();
        const int nMaskOverviews =
            poMaskBand != nullptr ? poMaskBand->GetOverviewCount() : 0;
        if (nMaskOverviews > 0)
        {
            if (!bJson)
                oReport.Append("  Overviews of mask band: ");
            for (int i = 0; i < nMaskOverviews; i++)
            {
                VOXARasterBand *poOvr = poMaskBand->GetOverview(i);
                if (poOvr == nullptr)
                    break;
                if (bJson)
                {
                    json_object *poOvrObj = json_object_new_object();
                    json_object *poSize = json_object_new_array();
                    json_object_array_add(
                        poSize, json_object_new_int(poOvr->GetXSize()));
                    json_object_array_add(
                        poSize, json_object_new_int(poOvr->GetYSize()));
                    json_object_object_add(poOvrObj, "size", poSize);
                    json_object_array_add(poMaskOverviews, poOvrObj);
                }
                else
                {
                    if (i > 0)
                        oReport.Append(", ");
                    oReport.Append("%dx%d", poOvr->GetXSize(),
                                   poOvr->GetYSize());
                }
            }
            if (!bJson)
                oReport.Append("\n");
        }
        if (bJson)
        {
            json_object_object_add(poMask, "overviews", poMaskOverviews);
            json_object_object_add(poBandObj, "mask", poMask);
        }
    }

    const char *pszUnit = poBand->GetUnitType();
    if (pszUnit != nullptr && pszUnit[0] != '\0')
    {
        if (bJson)
            json_object_object_add(poBandObj, "unit",
                                   json_object_new_string(pszUnit));
        else
            oReport.Append("  Unit Type: %s\n", pszUnit);
    }

    char **papszCategories = poBand->GetCategoryNames();
    if (papszCategories != nullptr)
    {
        json_object *poCategories = bJson ? json_object_new_array() : nullptr;
        if (!bJson)
            oReport.Append("  Categories:\n");
        for (int i = 0; papszCategories[i] != nullptr; i++)
        {
            if (bJson)
                json_object_array_add(poCategories,
                                      json_object_new_string(papszCategories[i]));
            else
                oReport.Append("    %3d: %s\n", i, papszCategories[i]);
        }
        if (bJson)
            json_object_object_add(poBandObj, "categories", poCategories);
    }

    int bSuccess = FALSE;
    const double dfScale = poBand->GetScale(&bSuccess);
    const double dfOffset = poBand->GetOffset(&bSuccess);
    if (dfScale != 1.0 || dfOffset != 0.0)
    {
        if (bJson)
        {
            json_object_object_add(
                poBandObj, "offset",
                json_object_new_double_with_precision(dfOffset, 15));
            json_object_object_add(
                poBandObj, "scale",
                json_object_new_double_with_precision(dfScale, 15));
        }
        else
            oReport.Append("  Offset: %.15g,   Scale:%.15g\n", dfOffset,
                           dfScale);
    }

    json_object *poBandMD = bJson ? json_object_new_object() : nullptr;
    InfoReportMetadata(oReport, poBandMD, poBand, true, psOptions);
    if (bJson)
    {
        if (psOptions->bShowMetadata)
            json_object_object_add(poBandObj, "metadata", poBandMD);
        else
            json_object_put(poBandMD);
    }

    VOXAColorTable *poCT = poBand->GetColorTable();
    if (poBand->GetColorInterpretation() == VCI_PaletteIndex &&
        poCT != nullptr)
    {
        const int nCount = poCT->GetColorEntryCount();
        const char *pszPalette = VOXAGetPaletteInterpretationName(
            poCT->GetPaletteInterpretation());
        json_object *poEntries = nullptr;
        if (!bJson)
            oReport.Append("  Color Table (%s with %d entries)\n", pszPalette,
                           nCount);
        else if (psOptions->bShowColorTable)
            poEntries = json_object_new_array();
        if (psOptions->bShowColorTable)
        {
            for (int i = 0; i < nCount; i++)
            {
                VOXAColorEntry sEntry;
                poCT->GetColorEntryAsRGB(i, &sEntry);
                if (bJson)
                {
                    json_object *poEntry = json_object_new_array();
                    json_object_array_add(poEntry,
                                          json_object_new_int(sEntry.component1));
                    json_object_array_add(poEntry,
                                          json_object_new_int(sEntry.component2));
                    json_object_array_add(poEntry,
                                          json_object_new_int(sEntry.component3));
                    json_object_array_add(poEntry,
                                          json_object_new_int(sEntry.component4));
                    json_object_array_add(poEntries, poEntry);
                }
                else
                    oReport.Append("  %3d: %d,%d,%d,%d\n", i, sEntry.component1,
                                   sEntry.component2, sEntry.component3,
                                   sEntry.component4);
            }
            if (bJson)
            {
                json_object *poColorTable = json_object_new_object();
                json_object_object_add(poColorTable, "palette",
                                       json_object_new_string(pszPalette));
                json_object_object_add(poColorTable, "count",
                                       json_object_new_int(nCount));
                json_object_object_add(poColorTable, "entries", poEntries);
                json_object_object_add(poBandObj, "colorTable", poColorTable);
            }
        }
    }

    if (psOptions->bShowRAT)
    {
        const VOXARasterAttributeTable *poRAT = poBand->GetDefaultRAT();
        if (poRAT != nullptr)
        {
            if (bJson)
            {
                json_object *poRATJson = static_cast<json_object *>(
                    VOXARATSerializeJSON(VOXARasterAttributeTable::ToHandle(
                        const_cast<VOXARasterAttributeTable *>(poRAT))));
                if (poRATJson != nullptr)
                    json_object_object_add(poDoc, "rat", poRATJson);
            }
            else
            {
                QOXXMLNode *psTree = poRAT->Serialize();
                if (psTree != nullptr)
                {
                    char *pszXML = QOXSerializeXMLTree(psTree);
                    oReport.Append("%s\n", pszXML ? pszXML : "");
                    VUQFree(pszXML);
                    QOXDestroyXMLNode(psTree);
                }
            }
        }
    }

    if (bJson)
        json_object_array_add(poBands, poBandObj);
}

std::string InfoInternal(VOXADataset *poDS, const VOXAInfoOptions *psOptions)
{
    const bool bJson = psOptions->bJson;
    InfoReport oReport(psOptions->bStdoutOutput);
    json_object *poDoc = bJson ? json_object_new_object() : nullptr;
    struct JsonHolder
    {
        json_object *poObj;
        ~JsonHolder()
        {
            if (poObj)
                json_object_put(poObj);
        }
    } oDocHolder{poDoc};

    VOXADriver *poDriver = poDS->GetDriver();
    const char *pszShortName = poDriver ? poDriver->GetDescription() : "";
    const char *pszLongName =
        poDriver ? poDriver->GetMetadataItem(VOXA_DMD_LONGNAME) : nullptr;
    if (pszLongName == nullptr)
        pszLongName = "";
    if (bJson)
    {
        json_object_object_add(poDoc, "description",
                               json_object_new_string(poDS->GetDescription()));
        json_object_object_add(poDoc, "driverShortName",
                               json_object_new_string(pszShortName));
        json_object_object_add(poDoc, "driverLongName",
                               json_object_new_string(pszLongName));
    }
    else
        oReport.Append("Driver: %s/%s\n", pszShortName, pszLongName);

    char **papszFiles = poDS->GetFileList();
    if (papszFiles != nullptr && papszFiles[0] != nullptr)
    {
        if (bJson)
        {
            if (psOptions->bShowFileList)
            {
                json_object *poFiles = json_object_new_array();
                for (char **papszIter = papszFiles; *papszIter; ++papszIter)
                    json_object_array_add(poFiles,
                                          json_object_new_string(*papszIter));
                json_object_object_add(poDoc, "files", poFiles);
            }
        }
        else
        {
            oReport.Append("Files: %s\n", papszFiles[0]);
            if (psOptions->bShowFileList)
            {
                for (char **papszIter = papszFiles + 1; *papszIter; ++papszIter)
                    oReport.Append("       %s\n", *papszIter);
            }
        }
    }
    else if (bJson)
        json_object_object_add(poDoc, "files", json_object_new_array());
    else
        oReport.Append("Files: none associated\n");
    QSLDestroy(papszFiles);

    const int nXSize = poDS->GetRasterXSize();
    const int nYSize = poDS->GetRasterYSize();
    if (bJson)
    {
        json_object *poSize = json_object_new_array();
        json_object_array_add(poSize, json_object_new_int(nXSize));
        json_object_array_add(poSize, json_object_new_int(nYSize));
        json_object_object_add(poDoc, "size", poSize);
    }
    else
        oReport.Append("Size is %d, %d\n", nXSize, nYSize);

    const ZEKSpatialReference *poSRS = poDS->GetSpatialRef();
    if (poSRS != nullptr)
    {
        const std::string osWKT = InfoExportWkt(poSRS, psOptions);
        const double dfEpoch = poSRS->GetCoordinateEpoch();
        std::string osProj4;
        if (psOptions->bReportProj4)
        {
            char *pszProj4 = nullptr;
            poSRS->exportToProj4(&pszProj4);
            osProj4 = pszProj4 ? pszProj4 : "";
            VUQFree(pszProj4);
        }
        if (bJson)
        {
            if (dfEpoch > 0)
                json_object_object_add(poDoc, "coordinateEpoch",
                                       json_object_new_double(dfEpoch));
            json_object *poCS = json_object_new_object();
            json_object_object_add(poCS, "wkt",
                                   json_object_new_string(osWKT.c_str()));
            json_object_object_add(poCS, "dataAxisToSRSAxisMapping",
                                   InfoAxisMappingJson(poSRS));
            if (psOptions->bReportProj4)
                json_object_object_add(poCS, "proj4",
                                       json_object_new_string(osProj4.c_str()));
            json_object_object_add(poDoc, "coordinateSystem", poCS);
        }
        else
        {
            oReport.Append("Coordinate System is:\n%s\n", osWKT.c_str());
            oReport.Append("Data axis to CRS axis mapping: %s\n",
                           InfoAxisMapping(poSRS).c_str());
            if (dfEpoch > 0)
            {
                std::string osEpoch = QOXSPrintf("%f", dfEpoch);
                if (osEpoch.find('.') != std::string::npos)
                {
                    while (!osEpoch.empty() && osEpoch.back() == '0')
                        osEpoch.pop_back();
                }
                oReport.Append("Coordinate epoch: %s\n", osEpoch.c_str());
            }
            if (psOptions->bReportProj4)
                oReport.Append("PROJ.4 string is:\n'%s'\n", osProj4.c_str());
        }
    }

    double adfGT[6] = {0, 1, 0, 0, 0, 1};
    if (poDS->GetGeoTransform(adfGT) == QE_None)
    {
        if (bJson)
        {
            json_object *poGT = json_object_new_array();
            for (int i = 0; i < 6; i++)
                json_object_array_add(
                    poGT, json_object_new_double_with_precision(adfGT[i], 16));
            json_object_object_add(poDoc, "geoTransform", poGT);
        }
        else if (adfGT[2] == 0.0 && adfGT[4] == 0.0)
        {
            oReport.Append("Origin = (%.15f,%.15f)\n", adfGT[0], adfGT[3]);
            oReport.Append("Pixel Size = (%.15f,%.15f)\n", adfGT[1], adfGT[5]);
        }
        else
            oReport.Append("GeoTransform =\n"
                           "  %.16g, %.16g, %.16g\n"
                           "  %.16g, %.16g, %.16g\n",
                           adfGT[0], adfGT[1], adfGT[2], adfGT[3], adfGT[4],
                           adfGT[5]);
    }

    if (psOptions->bShowGCPs && poDS->GetGCPCount() > 0)
    {
        json_object *poGCPs = bJson ? json_object_new_object() : nullptr;
        const ZEKSpatialReference *poGCPSRS = poDS->GetGCPSpatialRef();
        if (poGCPSRS != nullptr)
        {
            const std::string osWKT = InfoExportWkt(poGCPSRS, psOptions);
            if (bJson)
            {
                json_object *poCS = json_object_new_object();
                json_object_object_add(poCS, "wkt",
                                       json_object_new_string(osWKT.c_str()));
                json_object_object_add(poCS, "dataAxisToSRSAxisMapping",
                                       InfoAxisMappingJson(poGCPSRS));
                json_object_object_add(poGCPs, "coordinateSystem", poCS);
            }
            else
            {
                oReport.Append("GCP Projection = \n%s\n", osWKT.c_str());
                oReport.Append("Data axis to CRS axis mapping: %s\n",
                               InfoAxisMapping(poGCPSRS).c_str());
            }
        }
        json_object *poList = bJson ? json_object_new_array() : nullptr;
        const VOXA_GCP *pasGCPs = poDS->GetGCPs();
        for (int i = 0; i < poDS->GetGCPCount(); i++)
        {
            const VOXA_GCP &sGCP = pasGCPs[i];
            if (bJson)
            {
                json_object *poGCP = json_object_new_object();
                json_object_object_add(poGCP, "id",
                                       json_object_new_string(sGCP.pszId));
                json_object_object_add(poGCP, "info",
                                       json_object_new_string(sGCP.pszInfo));
                const std::pair<const char *, double> aoValues[] = {
                    {"pixel", sGCP.dfGCPPixel}, {"line", sGCP.dfGCPLine},
                    {"x", sGCP.dfGCPX},         {"y", sGCP.dfGCPY},
                    {"z", sGCP.dfGCPZ}};
                for (const auto &oValue : aoValues)
                    json_object_object_add(
                        poGCP, oValue.first,
                        json_object_new_double_with_precision(oValue.second,
                                                              15));
                json_object_array_add(poList, poGCP);
            }
            else
                oReport.Append("GCP[%3d]: Id=%s, Info=%s\n"
                               "          (%.15g,%.15g) -> "
                               "(%.15g,%.15g,%.15g)\n",
                               i, sGCP.pszId, sGCP.pszInfo, sGCP.dfGCPPixel,
                               sGCP.dfGCPLine, sGCP.dfGCPX, sGCP.dfGCPY,
                               sGCP.dfGCPZ);
        }
        if (bJson)
        {
            json_object_object_add(poGCPs, "gcpList", poList);
            json_object_object_add(poDoc, "gcps", poGCPs);
        }
    }

    json_object *poMetadata = bJson ? json_object_new_object() : nullptr;
    InfoReportMetadata(oReport, poMetadata, poDS, false, psOptions);
    if (bJson)
    {
        if (psOptions->bShowMetadata)
            json_object_object_add(poDoc, "metadata", poMetadata);
        else
            json_object_put(poMetadata);
    }

    // Corner coordinates.
    {
        const bool bHasGT = poDS->GetGeoTransform(adfGT) == QE_None;
        ZEKCoordinateTransformation *poCT = nullptr;
        bool bWGS84Target = false;
        if (bHasGT && poSRS != nullptr)
        {
            QOXPushErrorHandler(QOXQuietErrorHandler);
            std::unique_ptr<ZEKSpatialReference> poLatLong;
            ZEKErrorCode eErr = ZEKERR_NONE;
            const double dfSemiMajor = poSRS->GetSemiMajor(&eErr);
            if (bJson && eErr == ZEKERR_NONE &&
                fabs(dfSemiMajor - 6378137.0) < 10000.0)
            {
                poLatLong = std::make_unique<ZEKSpatialReference>();
                if (poLatLong->SetWellKnownGeogCS("WGS84") == ZEKERR_NONE)
                    bWGS84Target = true;
                else
                    poLatLong.reset();
            }
            if (!bWGS84Target)
            {
                poLatLong.reset(poSRS->CloneGeogCS());
                if (poLatLong)
                    poLatLong->SetAngularUnits("degree", 0.0174532925199433);
            }
            if (poLatLong)
            {
                poLatLong->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
                poCT = ZEKCreateCoordinateTransformation(poSRS, poLatLong.get());
            }
            QOXPopErrorHandler();
        }

        if (nXSize != 0)
        {
            json_object *poCorners = bJson ? json_object_new_object() : nullptr;
            json_object *poRing = bJson ? json_object_new_array() : nullptr;
            const double *padfGT = bHasGT ? adfGT : nullptr;
            if (bJson)
            {
                InfoReportCorner(oReport, poCorners, poRing, "upperLeft", 0.0,
                                 0.0, padfGT, poCT, true);
                InfoReportCorner(oReport, poCorners, poRing, "lowerLeft", 0.0,
                                 nYSize, padfGT, poCT, true);
                InfoReportCorner(oReport, poCorners, poRing, "lowerRight",
                                 nXSize, nYSize, padfGT, poCT, true);
                InfoReportCorner(oReport, poCorners, poRing, "upperRight",
                                 nXSize, 0.0, padfGT, poCT, true);
                InfoReportCorner(oReport, poCorners, poRing, "center",
                                 nXSize * 0.5, nYSize * 0.5, padfGT, poCT,
                                 true);
                InfoReportCorner(oReport, poCorners, poRing, "upperLeft", 0.0,
                                 0.0, padfGT, poCT, true);
                json_object_object_add(poDoc, "cornerCoordinates", poCorners);
                json_object *poExtent = json_object_new_object();
                json_object_object_add(poExtent, "type",
                                       json_object_new_string("Polygon"));
                json_object *poCoordinates = json_object_new_array();
                json_object_array_add(poCoordinates, poRing);
                json_object_object_add(poExtent, "coordinates", poCoordinates);
                json_object_object_add(
                    poDoc, bWGS84Target ? "wgs84Extent" : "extent", poExtent);
            }
            else
            {
                oReport.Append("Corner Coordinates:\n");
                InfoReportCorner(oReport, nullptr, nullptr, "Upper Left", 0.0,
                                 0.0, padfGT, poCT, false);
                InfoReportCorner(oReport, nullptr, nullptr, "Lower Left", 0.0,
                                 nYSize, padfGT, poCT, false);
                InfoReportCorner(oReport, nullptr, nullptr, "Upper Right",
                                 nXSize, 0.0, padfGT, poCT, false);
                InfoReportCorner(oReport, nullptr, nullptr, "Lower Right",
                                 nXSize, nYSize, padfGT, poCT, false);
                InfoReportCorner(oReport, nullptr, nullptr, "Center",
                                 nXSize * 0.5, nYSize * 0.5, padfGT, poCT,
                                 false);
            }
        }
        ZEKCoordinateTransformation::DestroyCT(poCT);
    }

    json_object *poBands = bJson ? json_object_new_array() : nullptr;
    for (int iBand = 1; iBand <= poDS->GetRasterCount(); iBand++)
        InfoReportBand(oReport, poDoc, poBands, poDS, iBand, psOptions);
    if (bJson)
    {
        json_object_object_add(poDoc, "bands", poBands);
        oReport.AppendRaw(json_object_to_json_string_ext(
            poDoc, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_NOSLASHESCAPE));
    }
    return oReport.Text();
}

}  // namespace

char *VOXAInfo(VOXADatasetH hDataset, const VOXAInfoOptions *psOptionsIn)
{
    if (hDataset == nullptr)
        return nullptr;
    try
    {
        std::unique_ptr<VOXAInfoOptions> poDefault;
        const VOXAInfoOptions *psOptions = psOptionsIn;
        if (psOptions == nullptr)
        {
            poDefault = std::make_unique<VOXAInfoOptions>();
            psOptions = poDefault.get();
        }
        const std::string osReport =
            InfoInternal(VOXADataset::FromHandle(hDataset), psOptions);
        return VUQStrdup(osReport.c_str());
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}
