/*
 * gtiffgeorefwrite.cpp: setters of georeferencing, nodata, band properties
 * and metadata on GeoTIFF datasets, and the writers that turn them into
 * tags: georeferencing tags and GeoKeys, and the VOXAMetadata document.
 */
#include "gtiff_p.h"
#include "gt_wkt_srs.h"
#include "vuqtiff.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_base64.h"
#include "voxa_mdreader.h"
#include "zek_proj_p.h"
#include "zek_srs_api.h"

#include <geo_normalize.h>
#include <geotiff.h>
#include <geovalues.h>
#include <xtiffio.h>

#include <cmath>
#include <cstring>

void GTiffGeoKeysErrorCallback(GTIF *, int level, const char *fmt, ...);

namespace
{

constexpr int TAG_PIXELSCALE = 33550;
constexpr int TAG_TIEPOINT = 33922;
constexpr int TAG_TRANSFORMATION = 34264;
constexpr int TAG_GEOKEYDIRECTORY = 34735;
constexpr int TAG_GEODOUBLEPARAMS = 34736;
constexpr int TAG_GEOASCIIPARAMS = 34737;

struct TIFFTagItem
{
    const char *pszName;
    int nTag;
    int nKind;  // 0 string, 1 float, 2 short, 3 byte string
};

constexpr TIFFTagItem asTIFFTagItems[] = {
    {"TIFFTAG_DOCUMENTNAME", TIFFTAG_DOCUMENTNAME, 0},
    {"TIFFTAG_IMAGEDESCRIPTION", TIFFTAG_IMAGEDESCRIPTION, 0},
    {"TIFFTAG_SOFTWARE", TIFFTAG_SOFTWARE, 0},
    {"TIFFTAG_DATETIME", TIFFTAG_DATETIME, 0},
    {"TIFFTAG_ARTIST", TIFFTAG_ARTIST, 0},
    {"TIFFTAG_HOSTCOMPUTER", TIFFTAG_HOSTCOMPUTER, 0},
    {"TIFFTAG_COPYRIGHT", TIFFTAG_COPYRIGHT, 0},
    {"TIFFTAG_XRESOLUTION", TIFFTAG_XRESOLUTION, 1},
    {"TIFFTAG_YRESOLUTION", TIFFTAG_YRESOLUTION, 1},
    {"TIFFTAG_RESOLUTIONUNIT", TIFFTAG_RESOLUTIONUNIT, 2},
    {"TIFFTAG_MINSAMPLEVALUE", TIFFTAG_MINSAMPLEVALUE, 2},
    {"TIFFTAG_MAXSAMPLEVALUE", TIFFTAG_MAXSAMPLEVALUE, 2},
    {"GEO_METADATA", 50909, 3},
    {"TIFF_RSID", 50908, 0},
};

void AppendMetadataXmlItem(QOXXMLNode **ppsRoot, QOXXMLNode **ppsTail,
                           const char *pszKey, const char *pszValue, int nBand,
                           const char *pszRole, const char *pszDomain)
{
    char *pszEscaped = QOXEscapeString(pszValue, -1, QOXES_XML);
    QOXXMLNode *psItem = QOXCreateXMLNode(nullptr, QXT_Element, "Item");
    QOXAddXMLAttributeAndValue(psItem, "name", pszKey);
    if (nBand > 0)
        QOXAddXMLAttributeAndValue(psItem, "sample",
                                   QOXSPrintf("%d", nBand - 1));
    if (pszRole != nullptr)
        QOXAddXMLAttributeAndValue(psItem, "role", pszRole);
    if (pszDomain != nullptr && pszDomain[0] != '\0')
        QOXAddXMLAttributeAndValue(psItem, "domain", pszDomain);
    QOXCreateXMLNode(psItem, QXT_Text, pszEscaped);
    VUQFree(pszEscaped);
    if (*ppsRoot == nullptr)
        *ppsRoot = QOXCreateXMLNode(nullptr, QXT_Element, "VOXAMetadata");
    if (*ppsTail == nullptr)
        QOXAddXMLChild(*ppsRoot, psItem);
    else
        QOXAddXMLSibling(*ppsTail, psItem);
    *ppsTail = psItem;
}

void WriteTIFFTagItem(TIFF *hTIFF, const TIFFTagItem &sItem,
                      const char *pszValue)
{
    switch (sItem.nKind)
    {
        case 0:
            TIFFSetField(hTIFF, sItem.nTag, pszValue);
            break;
        case 1:
            TIFFSetField(hTIFF, sItem.nTag,
                         static_cast<float>(QOXAtof(pszValue)));
            break;
        case 2:
        {
            int nVal = atoi(pszValue);
            if (sItem.nTag == TIFFTAG_RESOLUTIONUNIT && nVal == 0)
                nVal = 1;
            TIFFSetField(hTIFF, sItem.nTag, static_cast<uint16_t>(nVal));
            break;
        }
        default:
        {
            const uint32_t nLen = static_cast<uint32_t>(strlen(pszValue));
            if (nLen > 0)
                TIFFSetField(hTIFF, sItem.nTag, nLen, pszValue);
            break;
        }
    }
}

/* One metadata store (all its domains) into the document; dataset items of
 * the default domain named like TIFF tags go to their tags. */
void WriteDomainMetadata(VOXAMultiDomainMetadata &oStore, TIFF *hTIFF,
                         QOXXMLNode **ppsRoot, QOXXMLNode **ppsTail,
                         int nBand, int eProfile)
{
    char **papszDomains = oStore.GetDomainList();
    for (int iDomain = 0;
         papszDomains != nullptr && papszDomains[iDomain] != nullptr;
         ++iDomain)
    {
        const char *pszDomain = papszDomains[iDomain];
        if (EQUAL(pszDomain, "IMAGE_STRUCTURE") ||
            EQUAL(pszDomain, "COLOR_PROFILE") || EQUAL(pszDomain, "RPC") ||
            EQUAL(pszDomain, "xml:XMP") ||
            (EQUAL(pszDomain, "xml:ESRI") &&
             QOXTestBool(QOXGetConfigOption("ESRI_XML_PAM", "NO"))))
            continue;
        const bool bXML = STARTS_WITH_CI(pszDomain, "xml:");
        char **papszMD = oStore.GetMetadata(pszDomain);
        for (int i = 0; papszMD != nullptr && papszMD[i] != nullptr; ++i)
        {
            std::string osKey;
            std::string osValue;
            if (bXML)
            {
                osKey = "doc";
                osValue = papszMD[i];
            }
            else
            {
                char *pszKey = nullptr;
                const char *pszValue = QOXParseNameValue(papszMD[i], &pszKey);
                if (pszValue == nullptr || pszKey == nullptr)
                {
                    QOXDebug("GTiff", "Invalid metadata item : %s",
                             papszMD[i]);
                    VUQFree(pszKey);
                    continue;
                }
                osKey = pszKey;
                osValue = pszValue;
                VUQFree(pszKey);
            }
            if (nBand > 0)
            {
                AppendMetadataXmlItem(ppsRoot, ppsTail, osKey.c_str(),
                                      osValue.c_str(), nBand, nullptr,
                                      pszDomain);
                continue;
            }
            if (pszDomain[0] == '\0' &&
                (STARTS_WITH_CI(osKey.c_str(), "TIFFTAG_") ||
                 (eProfile == 2 && (EQUAL(osKey.c_str(), "GEO_METADATA") ||
                                    EQUAL(osKey.c_str(), "TIFF_RSID")))))
            {
                bool bFound = false;
                for (const auto &sItem : asTIFFTagItems)
                {
                    if (EQUAL(sItem.pszName, osKey.c_str()))
                    {
                        WriteTIFFTagItem(hTIFF, sItem, osValue.c_str());
                        bFound = true;
                        break;
                    }
                }
                if (!bFound)
                    QOXError(QE_Warning, QOXE_Unsupported,
                             "%s metadata item is unhandled and will not be "
                             "written",
                             osKey.c_str());
                continue;
            }
            if (EQUAL(osKey.c_str(), "AREA_OR_POINT"))
                continue;
            AppendMetadataXmlItem(ppsRoot, ppsTail, osKey.c_str(),
                                  osValue.c_str(), 0, nullptr, pszDomain);
        }
        if (nBand == 0 && pszDomain[0] == '\0')
        {
            for (const auto &sItem : asTIFFTagItems)
            {
                if (QSLFetchNameValue(papszMD, sItem.pszName) != nullptr)
                    continue;
                if (sItem.nKind == 3 || sItem.nTag == 50908)
                {
                    if (eProfile != 2)
                        continue;
                }
                void *pDummy1 = nullptr;
                void *pDummy2 = nullptr;
                if (TIFFGetField(hTIFF, sItem.nTag, &pDummy1, &pDummy2))
                    TIFFUnsetField(hTIFF, sItem.nTag);
            }
        }
    }
}

bool IsVerticalNorthUpSingleBand(VOXADataset *poSrcDS)
{
    double adfGT[6];
    if (poSrcDS->GetRasterCount() != 1 ||
        poSrcDS->GetGeoTransform(adfGT) != QE_None || adfGT[2] != 0.0 ||
        adfGT[4] != 0.0 || adfGT[5] >= 0.0)
        return false;
    const ZEKSpatialReference *poSRS = poSrcDS->GetSpatialRef();
    return poSRS != nullptr && poSRS->IsVertical();
}

}  // namespace

void WriteRpcTag(TIFF *hTIFF, QSLConstList papszRPC)
{
    VOXARPCCoefficients sRPC;
    if (!VOXAExtractRPCInfoV2(papszRPC, &sRPC))
        return;
    double adfRPC[92];
    adfRPC[0] = sRPC.dfERR_BIAS;
    adfRPC[1] = sRPC.dfERR_RAND;
    adfRPC[2] = sRPC.dfLINE_OFF;
    adfRPC[3] = sRPC.dfSAMP_OFF;
    adfRPC[4] = sRPC.dfLAT_OFF;
    adfRPC[5] = sRPC.dfLONG_OFF;
    adfRPC[6] = sRPC.dfHEIGHT_OFF;
    adfRPC[7] = sRPC.dfLINE_SCALE;
    adfRPC[8] = sRPC.dfSAMP_SCALE;
    adfRPC[9] = sRPC.dfLAT_SCALE;
    adfRPC[10] = sRPC.dfLONG_SCALE;
    adfRPC[11] = sRPC.dfHEIGHT_SCALE;
    memcpy(adfRPC + 12, sRPC.adfLINE_NUM_COEFF, sizeof(double) * 20);
    memcpy(adfRPC + 32, sRPC.adfLINE_DEN_COEFF, sizeof(double) * 20);
    memcpy(adfRPC + 52, sRPC.adfSAMP_NUM_COEFF, sizeof(double) * 20);
    memcpy(adfRPC + 72, sRPC.adfSAMP_DEN_COEFF, sizeof(double) * 20);
    TIFFSetField(hTIFF, 50844, 92, adfRPC);
}

namespace
{

/* RPC metadata into the tag or side files, as the profile and options
 * ask; with bOnlyAuxIfNeeded nothing is written, only the auxiliary store
 * receives what would otherwise go nowhere. */
void WriteRpcInfo(VOXADataset *poSrcDS, TIFF *hTIFF, bool bSrcIsGeoTIFF,
                  int eProfile, const char *pszTIFFFilename,
                  QSLConstList papszOptions, bool bOnlyAuxIfNeeded)
{
    char **papszRPC = poSrcDS->GetMetadata("RPC");
    if (papszRPC == nullptr)
        return;
    bool bWritten = false;
    if (eProfile == 2)
    {
        if (!bOnlyAuxIfNeeded)
            WriteRpcTag(hTIFF, papszRPC);
        bWritten = true;
    }
    const char *pszRPB = QSLFetchNameValue(papszOptions, "RPB");
    const bool bRPCTXT = QOXFetchBool(papszOptions, "RPCTXT", false);
    if ((eProfile != 2 && !bRPCTXT &&
         (pszRPB == nullptr || QOXTestBool(pszRPB))) ||
        (pszRPB != nullptr && QOXTestBool(pszRPB)))
    {
        if (!bOnlyAuxIfNeeded)
            VOXASaveRpbKeywordFile(pszTIFFFilename, papszRPC);
        bWritten = true;
    }
    if (bRPCTXT)
    {
        if (!bOnlyAuxIfNeeded)
            VOXASaveRpcTextFile(pszTIFFFilename, papszRPC);
        bWritten = true;
    }
    else if (!bWritten && bOnlyAuxIfNeeded && bSrcIsGeoTIFF)
    {
        static_cast<GTiffDataset *>(poSrcDS)->VOXAPamDataset::SetMetadata(
            papszRPC, "RPC");
    }
}

/* The dataset's (or a foreign source's) metadata into tag 42112. The
 * result tells whether the metadata was stored somewhere. */
bool WriteMetadataDocument(VOXADataset *poSrcDS, TIFF *hTIFF,
                           bool bSrcIsGeoTIFF, int eProfile,
                           QSLConstList papszCreationOptions,
                           const char *pszTIFFFilename = nullptr,
                           bool bExcludeSideFiles = true)
{
    if (!bExcludeSideFiles && pszTIFFFilename != nullptr)
    {
        WriteRpcInfo(poSrcDS, hTIFF, bSrcIsGeoTIFF, eProfile, pszTIFFFilename,
                     papszCreationOptions, false);
        char **papszIMD = poSrcDS->GetMetadata("IMD");
        if (papszIMD != nullptr)
            VOXASaveImdKeywordFile(pszTIFFFilename, papszIMD);
    }
    QOXXMLNode *psRoot = nullptr;
    QOXXMLNode *psTail = nullptr;
    if (bSrcIsGeoTIFF)
    {
        WriteDomainMetadata(
            static_cast<GTiffDataset *>(poSrcDS)->GetTIFFMetadataStore(),
            hTIFF, &psRoot, &psTail, 0, eProfile);
    }
    else
    {
        char **papszMD = poSrcDS->GetMetadata();
        if (QSLCount(papszMD) > 0)
        {
            VOXAMultiDomainMetadata oTmp;
            oTmp.SetMetadata(papszMD);
            WriteDomainMetadata(oTmp, hTIFF, &psRoot, &psTail, 0, eProfile);
        }
    }

    uint16_t nPhotometric = 0;
    if (!TIFFGetField(hTIFF, TIFFTAG_PHOTOMETRIC, &nPhotometric))
        nPhotometric = PHOTOMETRIC_MINISBLACK;
    const bool bStandardColorInterp = GTiffHasDefaultColorInterpretation(
        poSrcDS, nPhotometric, papszCreationOptions);
    const bool bScaleInZ = IsVerticalNorthUpSingleBand(poSrcDS);
    const char *pszPhotometric =
        QSLFetchNameValue(papszCreationOptions, "PHOTOMETRIC");
    const bool bPhotometricRGB =
        pszPhotometric != nullptr && EQUAL(pszPhotometric, "RGB");

    for (int iBand = 1; iBand <= poSrcDS->GetRasterCount(); ++iBand)
    {
        VOXARasterBand *poBand = poSrcDS->GetRasterBand(iBand);
        if (bSrcIsGeoTIFF)
        {
            WriteDomainMetadata(
                static_cast<GTiffRasterBand *>(poBand)->GetTIFFMetadataStore(),
                hTIFF, &psRoot, &psTail, iBand, eProfile);
        }
        else
        {
            char **papszMD = poBand->GetMetadata();
            if (QSLCount(papszMD) > 0)
            {
                VOXAMultiDomainMetadata oTmp;
                oTmp.SetMetadata(papszMD);
                WriteDomainMetadata(oTmp, hTIFF, &psRoot, &psTail, iBand,
                                    eProfile);
            }
        }
        const double dfOffset = poBand->GetOffset();
        const double dfScale = poBand->GetScale();
        if (!bScaleInZ && (dfOffset != 0.0 || dfScale != 1.0))
        {
            AppendMetadataXmlItem(&psRoot, &psTail, "OFFSET",
                                  QOXSPrintf("%.18g", dfOffset), iBand,
                                  "offset", "");
            AppendMetadataXmlItem(&psRoot, &psTail, "SCALE",
                                  QOXSPrintf("%.18g", dfScale), iBand, "scale",
                                  "");
        }
        const char *pszUnit = poBand->GetUnitType();
        if (pszUnit != nullptr && pszUnit[0] != '\0')
        {
            bool bSkip = false;
            const ZEKSpatialReference *poSRS = poSrcDS->GetSpatialRef();
            if (poSRS != nullptr && poSRS->IsCompound())
            {
                const char *pszVertUnit =
                    poSRS->GetAttrValue("COMPD_CS|VERT_CS|UNIT");
                bSkip = pszVertUnit != nullptr && EQUAL(pszVertUnit, pszUnit);
            }
            if (!bSkip)
                AppendMetadataXmlItem(&psRoot, &psTail, "UNITTYPE", pszUnit,
                                      iBand, "unittype", "");
        }
        const char *pszDesc = poBand->GetDescription();
        if (pszDesc != nullptr && pszDesc[0] != '\0')
            AppendMetadataXmlItem(&psRoot, &psTail, "DESCRIPTION", pszDesc,
                                  iBand, "description", "");
        if (!bStandardColorInterp && (iBand >= 4 || !bPhotometricRGB))
        {
            AppendMetadataXmlItem(
                &psRoot, &psTail, "COLORINTERP",
                VOXAGetColorInterpretationName(
                    poBand->GetColorInterpretation()),
                iBand, "colorinterp", "");
        }
    }

    if (const char *pszTMS =
            QSLFetchNameValue(papszCreationOptions, "@TILING_SCHEME_NAME"))
    {
        AppendMetadataXmlItem(&psRoot, &psTail, "NAME", pszTMS, 0, nullptr,
                              "TILING_SCHEME");
        if (const char *pszZoom = QSLFetchNameValue(
                papszCreationOptions, "@TILING_SCHEME_ZOOM_LEVEL"))
            AppendMetadataXmlItem(&psRoot, &psTail, "ZOOM_LEVEL", pszZoom, 0,
                                  nullptr, "TILING_SCHEME");
        if (const char *pszAligned = QSLFetchNameValue(
                papszCreationOptions, "@TILING_SCHEME_ALIGNED_LEVELS"))
            AppendMetadataXmlItem(&psRoot, &psTail, "ALIGNED_LEVELS",
                                  pszAligned, 0, nullptr, "TILING_SCHEME");
    }

    bool bRet = true;
    if (psRoot != nullptr)
    {
        if (eProfile == 2)
        {
            char *pszXML = QOXSerializeXMLTree(psRoot);
            TIFFSetField(hTIFF, 42112, pszXML);
            VUQFree(pszXML);
        }
        else if (bSrcIsGeoTIFF)
            static_cast<GTiffDataset *>(poSrcDS)->CopyMetadataToAux();
        else
            bRet = false;
        QOXDestroyXMLNode(psRoot);
    }
    else if (eProfile == 2)
    {
        char *pszText = nullptr;
        if (TIFFGetField(hTIFF, 42112, &pszText))
            TIFFUnsetField(hTIFF, 42112);
    }
    return bRet;
}

/* Georeferencing tags and GeoKeys, shared by the directory writer and the
 * copy. */
struct GeorefToWrite
{
    bool bHasGT = false;
    double adfGT[6] = {0, 1, 0, 0, 0, 1};
    int nGCPCount = 0;
    const VOXA_GCP *pasGCPs = nullptr;
    const ZEKSpatialReference *poSRS = nullptr;
    bool bPixelIsPoint = false;
    bool bPointGeoIgnore = false;
    double dfScaleZ = 0.0;
    double dfOffsetZ = 0.0;
};

void WriteGeorefTagValues(TIFF *hTIFF, const GeorefToWrite &s)
{
    const bool bShift = s.bPixelIsPoint && !s.bPointGeoIgnore;
    if (s.bHasGT)
    {
        const double *gt = s.adfGT;
        double dfX = gt[0];
        double dfY = gt[3];
        if (bShift)
        {
            dfX += gt[1] * 0.5 + gt[2] * 0.5;
            dfY += gt[4] * 0.5 + gt[5] * 0.5;
        }
        if (gt[2] == 0.0 && gt[4] == 0.0 && gt[5] < 0.0)
        {
            const double adfScale[3] = {gt[1], std::fabs(gt[5]), s.dfScaleZ};
            TIFFSetField(hTIFF, TAG_PIXELSCALE, 3, adfScale);
            const double adfTie[6] = {0, 0, 0, dfX, dfY, s.dfOffsetZ};
            TIFFSetField(hTIFF, TAG_TIEPOINT, 6, adfTie);
        }
        else
        {
            const double adfMatrix[16] = {gt[1], gt[2], 0, dfX, gt[4], gt[5],
                                          0,     dfY,   0, 0,   0,     0,
                                          0,     0,     0, 1};
            TIFFSetField(hTIFF, TAG_TRANSFORMATION, 16, adfMatrix);
        }
    }
    else if (s.nGCPCount > 0)
    {
        std::vector<double> adfTies;
        for (int i = 0; i < s.nGCPCount; ++i)
        {
            /* The reader adds half a pixel to tie points of a pixel-is-point
             * file; take it off here so that GCPs read back unchanged. */
            const double dfShift = bShift ? -0.5 : 0.0;
            adfTies.insert(adfTies.end(),
                           {s.pasGCPs[i].dfGCPPixel + dfShift,
                            s.pasGCPs[i].dfGCPLine + dfShift, 0.0,
                            s.pasGCPs[i].dfGCPX, s.pasGCPs[i].dfGCPY,
                            s.pasGCPs[i].dfGCPZ});
        }
        TIFFSetField(hTIFF, TAG_TIEPOINT, static_cast<int>(adfTies.size()),
                     adfTies.data());
    }
}

/* Writes the GeoKeys; false when the spatial reference cannot be expressed
 * as keys (it then belongs in the auxiliary store). */
bool WriteGeoKeys(TIFF *hTIFF, const ZEKSpatialReference *poSRS,
                  bool bPixelIsPoint, int eFlavour, int eVersion)
{
    bool bSRSWritten = true;
    GTIF *hGTIF = GTIFNewEx(hTIFF, GTiffGeoKeysErrorCallback, nullptr);
    if (hGTIF == nullptr)
        return true;
    GTIFAttachPROJContext(hGTIF, ZSRGetThreadProjContext());
    if (poSRS != nullptr && !poSRS->IsEmpty())
    {
        const QOXErrorNum nLastErrNo = QOXGetLastErrorNo();
        const QOXErr eLastErrType = QOXGetLastErrorType();
        const std::string osLastErrorMsg = QOXGetLastErrorMsg();
        char *pszWKT = nullptr;
        QOXPushErrorHandler(QOXQuietErrorHandler);
        const bool bOK = !poSRS->IsDerivedGeographic() &&
                         poSRS->exportToWkt(&pszWKT) == ZEKERR_NONE;
        QOXPopErrorHandler();
        QOXErrorSetState(eLastErrType, nLastErrNo, osLastErrorMsg.c_str());
        if (bOK && pszWKT != nullptr && pszWKT[0] != '\0' &&
            strstr(pszWKT, "custom_proj4") == nullptr)
            GTIFSetFromSpatialRef(hGTIF, poSRS, eFlavour, eVersion);
        else
            bSRSWritten = false;
        VUQFree(pszWKT);
    }
    if (bPixelIsPoint)
        GTIFKeySet(hGTIF, GTRasterTypeGeoKey, TYPE_SHORT, 1,
                   RasterPixelIsPoint);
    GTIFWriteKeys(hGTIF);
    GTIFFree(hGTIF);
    return bSRSWritten;
}

}  // namespace

/************************************************************************/
/*                         Metadata and georef writers                  */
/************************************************************************/

bool GTiffDataset::WriteDatasetMetadata(bool bExcludeSideFiles)
{
    if (bForceUnsetRPC)
    {
        uint16_t nCount = 0;
        double *padfRPC = nullptr;
        if (TIFFGetField(hTIFF, 50844, &nCount, &padfRPC))
        {
            double adfZero[92] = {};
            TIFFSetField(hTIFF, 50844, 92, adfZero);
            TIFFUnsetField(hTIFF, 50844);
            bNeedsRewrite = true;
        }
        if (pszFilename != nullptr)
        {
            VOXASaveRpcTextFile(pszFilename, nullptr);
            VOXASaveRpbKeywordFile(pszFilename, nullptr);
        }
    }
    return WriteMetadataDocument(this, hTIFF, true, eProfile,
                                 papszCreationOptions, pszFilename,
                                 bExcludeSideFiles);
}

bool GTiffWriteForeignMetadata(VOXADataset *poSrcDS, TIFF *hTIFF, int eProfile,
                               const char *pszTIFFFilename,
                               QSLConstList papszOptions)
{
    return WriteMetadataDocument(poSrcDS, hTIFF, false, eProfile,
                                 papszOptions, pszTIFFFilename, false);
}

void GTiffWriteRpcInfoForCopy(VOXADataset *poSrcDS, TIFF *hTIFF,
                              int eProfile, const char *pszTIFFFilename,
                              QSLConstList papszOptions)
{
    WriteRpcInfo(poSrcDS, hTIFF, true, eProfile, pszTIFFFilename,
                 papszOptions, true);
}

void GTiffSaveColorProfile(TIFF *hTIFF, VOXADataset *poDS,
                           QSLConstList papszOptions, int nBitsPerSample)
{
    auto Get = [poDS, papszOptions](const char *pszName) -> const char *
    {
        if (poDS != nullptr)
            return poDS->GetMetadataItem(pszName, "COLOR_PROFILE");
        return QSLFetchNameValue(papszOptions, pszName);
    };
    auto Split = [](const char *pszValue)
    {
        return QOXStringList(QSLTokenizeString2(
                                 pszValue, ",",
                                 QSLT_KEEP_EMPTY_TOKENS |
                                     QSLT_STRIP_LEADING_BLANKS |
                                     QSLT_STRIP_TRAILING_BLANKS),
                             TRUE);
    };
    if (const char *pszICC = Get("SOURCE_ICC_PROFILE"))
    {
        char *pszCopy = QOXStrdup(pszICC);
        const int nLen = QOXBase64DecodeInPlace(
            reinterpret_cast<unsigned char *>(pszCopy));
        TIFFSetField(hTIFF, TIFFTAG_ICCPROFILE, nLen, pszCopy);
        VUQFree(pszCopy);
        return;
    }
    float afPrimaries[6] = {};
    bool bPrimariesOK = true;
    const char *const apszPrimaries[] = {"SOURCE_PRIMARIES_RED",
                                         "SOURCE_PRIMARIES_GREEN",
                                         "SOURCE_PRIMARIES_BLUE"};
    for (int i = 0; i < 3 && bPrimariesOK; ++i)
    {
        const char *pszValue = Get(apszPrimaries[i]);
        if (pszValue == nullptr)
        {
            bPrimariesOK = false;
            break;
        }
        const QOXStringList aos = Split(pszValue);
        if (aos.size() != 3 || QOXAtof(aos[2]) != 1.0)
        {
            bPrimariesOK = false;
            break;
        }
        afPrimaries[i * 2] = static_cast<float>(QOXAtof(aos[0]));
        afPrimaries[i * 2 + 1] = static_cast<float>(QOXAtof(aos[1]));
    }
    if (bPrimariesOK)
        TIFFSetField(hTIFF, TIFFTAG_PRIMARYCHROMATICITIES, afPrimaries);
    if (const char *pszWhite = Get("SOURCE_WHITEPOINT"))
    {
        const QOXStringList aos = Split(pszWhite);
        if (aos.size() == 3 && QOXAtof(aos[2]) == 1.0)
        {
            float afWhite[2] = {static_cast<float>(QOXAtof(aos[0])),
                                static_cast<float>(QOXAtof(aos[1]))};
            TIFFSetField(hTIFF, TIFFTAG_WHITEPOINT, afWhite);
        }
    }
    const char *pszTFR = Get("TIFFTAG_TRANSFERFUNCTION_RED");
    const char *pszTFG = Get("TIFFTAG_TRANSFERFUNCTION_GREEN");
    const char *pszTFB = Get("TIFFTAG_TRANSFERFUNCTION_BLUE");
    if (pszTFR != nullptr && pszTFG != nullptr && pszTFB != nullptr &&
        nBitsPerSample < 31)
    {
        const int nEntries = 1 << nBitsPerSample;
        const QOXStringList aosR = Split(pszTFR);
        const QOXStringList aosG = Split(pszTFG);
        const QOXStringList aosB = Split(pszTFB);
        if (aosR.size() == nEntries && aosG.size() == nEntries &&
            aosB.size() == nEntries)
        {
            std::vector<uint16_t> anR(nEntries);
            std::vector<uint16_t> anG(nEntries);
            std::vector<uint16_t> anB(nEntries);
            for (int i = 0; i < nEntries; ++i)
            {
                anR[i] = static_cast<uint16_t>(atoi(aosR[i]));
                anG[i] = static_cast<uint16_t>(atoi(aosG[i]));
                anB[i] = static_cast<uint16_t>(atoi(aosB[i]));
            }
            TIFFSetField(hTIFF, TIFFTAG_TRANSFERFUNCTION, anR.data(),
                         anG.data(), anB.data());
        }
    }
    const char *pszBlack = Get("TIFFTAG_TRANSFERRANGE_BLACK");
    const char *pszWhiteRange = Get("TIFFTAG_TRANSFERRANGE_WHITE");
    if (pszBlack != nullptr && pszWhiteRange != nullptr)
    {
        const QOXStringList aosBlack = Split(pszBlack);
        const QOXStringList aosWhite = Split(pszWhiteRange);
        if (aosBlack.size() == 3 && aosWhite.size() == 3)
        {
            uint16_t anRange[6];
            for (int i = 0; i < 3; ++i)
            {
                anRange[i * 2] = static_cast<uint16_t>(atoi(aosBlack[i]));
                anRange[i * 2 + 1] = static_cast<uint16_t>(atoi(aosWhite[i]));
            }
            TIFFSetField(hTIFF, 342, anRange);
        }
    }
}

void GTiffDataset::CopyMetadataToAux()
{
    if (nPamFlags & PAM_FLAG_DISABLED)
        return;
    const bool bStandardColorInterp = GTiffHasDefaultColorInterpretation(
        this, nPhotometric, papszCreationOptions);
    auto CopyDomains = [](VOXAMultiDomainMetadata &oStore, auto &&fnSet)
    {
        char **papszDomains = oStore.GetDomainList();
        for (int i = 0; papszDomains != nullptr && papszDomains[i] != nullptr;
             ++i)
        {
            const char *pszDomain = papszDomains[i];
            if (EQUAL(pszDomain, "RPC") || EQUAL(pszDomain, "IMD") ||
                EQUAL(pszDomain, "_temporary_") ||
                EQUAL(pszDomain, "IMAGE_STRUCTURE") ||
                EQUAL(pszDomain, "COLOR_PROFILE"))
                continue;
            QOXStringList aosList;
            for (char **papszIter = oStore.GetMetadata(pszDomain);
                 papszIter != nullptr && *papszIter != nullptr; ++papszIter)
            {
                if (!STARTS_WITH_CI(*papszIter, "TIFFTAG_") &&
                    !STARTS_WITH_CI(*papszIter, "AREA_OR_POINT"))
                    aosList.AddString(*papszIter);
            }
            fnSet(aosList.List(), pszDomain);
        }
    };
    CopyDomains(oTIFFMetadata, [this](char **papszMD, const char *pszDomain)
                { VOXAPamDataset::SetMetadata(papszMD, pszDomain); });
    for (int i = 1; i <= nBands; ++i)
    {
        GTiffRasterBand *poBand =
            static_cast<GTiffRasterBand *>(GetRasterBand(i));
        CopyDomains(poBand->oTIFFMetadata,
                    [poBand](char **papszMD, const char *pszDomain)
                    { poBand->VOXAPamRasterBand::SetMetadata(papszMD,
                                                             pszDomain); });
        if (poBand->bOffsetScaleSet)
        {
            poBand->VOXAPamRasterBand::SetOffset(poBand->dfOffset);
            poBand->VOXAPamRasterBand::SetScale(poBand->dfScale);
        }
        poBand->VOXAPamRasterBand::SetUnitType(poBand->GetUnitType());
        poBand->VOXAPamRasterBand::SetDescription(
            poBand->osDescription.c_str());
        if (!bStandardColorInterp)
            poBand->VOXAPamRasterBand::SetColorInterpretation(
                poBand->GetColorInterpretation());
    }
    MarkPamDirty();
}

void GTiffDataset::WriteGeorefTags()
{
    GeorefToWrite s;
    const char *pszAreaOrPoint = oTIFFMetadata.GetMetadataItem("AREA_OR_POINT");
    s.bPixelIsPoint = pszAreaOrPoint != nullptr && EQUAL(pszAreaOrPoint, "Point");
    if (s.bPixelIsPoint)
        s.bPointGeoIgnore = QOXTestBool(
            QOXGetConfigOption("GTIFF_POINT_GEO_IGNORE", "FALSE"));

    if (bForceUnsetGTOrGCPs)
    {
        bNeedsRewrite = true;
        bForceUnsetGTOrGCPs = false;
        TIFFUnsetField(hTIFF, TAG_PIXELSCALE);
        TIFFUnsetField(hTIFF, TAG_TIEPOINT);
        TIFFUnsetField(hTIFF, TAG_TRANSFORMATION);
    }
    if (bForceUnsetProjection)
    {
        bNeedsRewrite = true;
        bForceUnsetProjection = false;
        TIFFUnsetField(hTIFF, TAG_GEOKEYDIRECTORY);
        TIFFUnsetField(hTIFF, TAG_GEODOUBLEPARAMS);
        TIFFUnsetField(hTIFF, TAG_GEOASCIIPARAMS);
    }

    if (bHasGeoTransform)
    {
        bNeedsRewrite = true;
        TIFFUnsetField(hTIFF, TAG_PIXELSCALE);
        TIFFUnsetField(hTIFF, TAG_TIEPOINT);
        TIFFUnsetField(hTIFF, TAG_TRANSFORMATION);
        s.bHasGT = true;
        memcpy(s.adfGT, adfGeoTransform, sizeof(s.adfGT));
        if (eProfile != 0 && nBands == 1 && oSpatialRef.IsVertical() &&
            adfGeoTransform[2] == 0 && adfGeoTransform[4] == 0 &&
            adfGeoTransform[5] < 0)
        {
            GTiffRasterBand *poBand =
                static_cast<GTiffRasterBand *>(GetRasterBand(1));
            s.dfScaleZ = poBand->bOffsetScaleSet ? poBand->dfScale : 1.0;
            s.dfOffsetZ = poBand->bOffsetScaleSet ? poBand->dfOffset : 0.0;
        }
        if (eProfile != 0)
            WriteGeorefTagValues(hTIFF, s);
        if (QOXFetchBool(papszCreationOptions, "TFW", false))
            VOXAWriteWorldFile(pszFilename, "tfw", adfGeoTransform);
        else if (QOXFetchBool(papszCreationOptions, "WORLDFILE", false))
            VOXAWriteWorldFile(pszFilename, "wld", adfGeoTransform);
    }
    else if (nGCPCount > 0)
    {
        bNeedsRewrite = true;
        s.nGCPCount = nGCPCount;
        s.pasGCPs = pasGCPs;
        if (eProfile != 0)
            WriteGeorefTagValues(hTIFF, s);
    }

    if (eProfile == 0 || (oSpatialRef.IsEmpty() && !s.bPixelIsPoint))
        return;
    bNeedsRewrite = true;
    uint16_t nKeyCount = 0;
    uint16_t *panKeys = nullptr;
    if (TIFFGetField(hTIFF, TAG_GEOKEYDIRECTORY, &nKeyCount, &panKeys))
    {
        const uint16_t anEmpty[4] = {1, 1, 0, 0};
        TIFFSetField(hTIFF, TAG_GEOKEYDIRECTORY, 4, anEmpty);
        const double dfZero = 0.0;
        TIFFSetField(hTIFF, TAG_GEODOUBLEPARAMS, 1, &dfZero);
        TIFFSetField(hTIFF, TAG_GEOASCIIPARAMS, "");
    }
    if (!WriteGeoKeys(hTIFF, oSpatialRef.IsEmpty() ? nullptr : &oSpatialRef,
                      s.bPixelIsPoint, eGeoKeysFlavour,
                      eGeoTIFFVersionWanted))
        VOXAPamDataset::SetSpatialRef(&oSpatialRef);
}

/************************************************************************/
/*                          Dataset setters                             */
/************************************************************************/

namespace
{

bool RefuseStreamed(GTiffDataset *poDS, bool bStreaming, bool bCrystalized,
                    const char *pszWhat)
{
    if (bStreaming && bCrystalized)
    {
        poDS->ReportError(QE_Failure, QOXE_Unsupported,
                          "Cannot modify %s at that point in a streamed "
                          "output file",
                          pszWhat);
        return true;
    }
    return false;
}

}  // namespace

/* Takes poSRS as the file's CRS once the PAM side has been dealt with; an
 * empty one drops the CRS, and the GeoKeys of a CRS the file had are
 * removed at the next flush. */
void GTiffDataset::StoreSpatialRef(const ZEKSpatialReference *poSRS)
{
    if (poSRS == nullptr || poSRS->IsEmpty())
    {
        if (!oSpatialRef.IsEmpty())
            bForceUnsetProjection = true;
        oSpatialRef.Clear();
    }
    else
    {
        oSpatialRef = *poSRS;
        oSpatialRef.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }
}

QOXErr GTiffDataset::SetGeoTransform(double *padfTransform)
{
    if (RefuseStreamed(this, bStreamingOut, bCrystalized, "geotransform"))
        return QE_Failure;
    EnsureGeorefLoaded();
    if (eAccess == VA_Update)
    {
        if (nGCPCount > 0)
        {
            ReportError(QE_Warning, QOXE_Generic,
                        "GCPs previously set are going to be cleared due to "
                        "the setting of a geotransform.");
            bForceUnsetGTOrGCPs = true;
            VOXADeinitGCPs(nGCPCount, pasGCPs);
            VUQFree(pasGCPs);
            pasGCPs = nullptr;
            nGCPCount = 0;
        }
        else if (padfTransform[0] == 0 && padfTransform[1] == 0 &&
                 padfTransform[2] == 0 && padfTransform[3] == 0 &&
                 padfTransform[4] == 0 && padfTransform[5] == 0)
        {
            if (bHasGeoTransform)
            {
                bGeoTIFFInfoChanged = true;
                bForceUnsetGTOrGCPs = true;
            }
            bHasGeoTransform = false;
            memcpy(adfGeoTransform, padfTransform, sizeof(adfGeoTransform));
            return QE_None;
        }
        if (eProfile != 0 ||
            QOXFetchBool(papszCreationOptions, "TFW", false) ||
            QOXFetchBool(papszCreationOptions, "WORLDFILE", false) ||
            (nPamFlags & PAM_FLAG_DISABLED))
        {
            VOXAPamDataset::DeleteGeoTransform();
            bGeoTIFFInfoChanged = true;
        }
        else
        {
            const QOXErr eErr = VOXAPamDataset::SetGeoTransform(padfTransform);
            if (eErr != QE_None)
                return eErr;
        }
    }
    else
    {
        QOXDebug("GTIFF", "SetGeoTransform() goes to PAM instead of TIFF tags");
        const QOXErr eErr = VOXAPamDataset::SetGeoTransform(padfTransform);
        if (eErr != QE_None)
            return eErr;
    }
    memcpy(adfGeoTransform, padfTransform, sizeof(adfGeoTransform));
    bHasGeoTransform = true;
    return QE_None;
}

QOXErr GTiffDataset::SetGCPs(int nGCPCountIn, const VOXA_GCP *pasGCPListIn,
                             const ZEKSpatialReference *poSRS)
{
    EnsureGeorefLoaded();
    ResolveSpatialRef();
    if (eAccess == VA_Update)
    {
        if (nGCPCount > 0 && nGCPCountIn == 0)
            bForceUnsetGTOrGCPs = true;
        else if (nGCPCountIn > 0 && bHasGeoTransform)
        {
            ReportError(QE_Warning, QOXE_Generic,
                        "A geotransform previously set is going to be cleared "
                        "due to the setting of GCPs.");
            const double adfDefault[6] = {0, 1, 0, 0, 0, 1};
            memcpy(adfGeoTransform, adfDefault, sizeof(adfDefault));
            bHasGeoTransform = false;
            bForceUnsetGTOrGCPs = true;
        }
        if (eProfile != 0 || (nPamFlags & PAM_FLAG_DISABLED))
        {
            if (VOXAPamDataset::GetGCPCount() > 0)
                VOXAPamDataset::SetGCPs(0, static_cast<const VOXA_GCP *>(nullptr),
                                        static_cast<const ZEKSpatialReference *>(nullptr));
            bGeoTIFFInfoChanged = true;
        }
        else
        {
            const QOXErr eErr =
                VOXAPamDataset::SetGCPs(nGCPCountIn, pasGCPListIn, poSRS);
            if (eErr != QE_None)
                return eErr;
        }
    }
    else
    {
        QOXDebug("GTIFF", "SetGCPs() goes to PAM instead of TIFF tags");
        const QOXErr eErr =
            VOXAPamDataset::SetGCPs(nGCPCountIn, pasGCPListIn, poSRS);
        if (eErr != QE_None)
            return eErr;
    }
    StoreSpatialRef(poSRS);
    if (nGCPCount > 0)
    {
        VOXADeinitGCPs(nGCPCount, pasGCPs);
        VUQFree(pasGCPs);
    }
    nGCPCount = nGCPCountIn;
    pasGCPs = nGCPCountIn > 0 ? VOXADuplicateGCPs(nGCPCountIn, pasGCPListIn)
                              : nullptr;
    return QE_None;
}

QOXErr GTiffDataset::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    if (RefuseStreamed(this, bStreamingOut, bCrystalized, "projection"))
        return QE_Failure;
    EnsureGeorefLoaded();
    ResolveSpatialRef();
    if (eAccess == VA_Update)
    {
        if (eProfile != 0 || (nPamFlags & PAM_FLAG_DISABLED))
        {
            if (VOXAPamDataset::GetSpatialRef() != nullptr)
                VOXAPamDataset::SetSpatialRef(nullptr);
            bGeoTIFFInfoChanged = true;
        }
        else
        {
            const QOXErr eErr = VOXAPamDataset::SetSpatialRef(poSRS);
            if (eErr != QE_None)
                return eErr;
        }
    }
    else
    {
        QOXDebug("GTIFF", "SetSpatialRef() goes to PAM instead of TIFF tags");
        return VOXAPamDataset::SetSpatialRef(poSRS);
    }
    StoreSpatialRef(poSRS);
    return QE_None;
}

QOXErr GTiffDataset::SetMetadata(QSLConstList papszMD, const char *pszDomain)
{
    EnsureGeorefLoaded();
    if (RefuseStreamed(this, bStreamingOut, bCrystalized, "metadata"))
        return QE_Failure;
    if (eAccess == VA_Update)
    {
        if (pszDomain != nullptr && EQUAL(pszDomain, "RPC"))
            bForceUnsetRPC = QSLCount(papszMD) == 0;
        if (pszDomain != nullptr && EQUAL(pszDomain, "COLOR_PROFILE") &&
            papszMD != nullptr)
        {
            bColorProfileMetadataChanged = true;
        }
        else if (pszDomain == nullptr || !EQUAL(pszDomain, "_temporary_"))
        {
            bMetadataChanged = true;
            if (VOXAPamDataset::GetMetadata(pszDomain) != nullptr)
                VOXAPamDataset::SetMetadata(nullptr, pszDomain);
        }
        if (pszDomain == nullptr || pszDomain[0] == '\0')
        {
            const char *pszOld = oTIFFMetadata.GetMetadataItem("AREA_OR_POINT");
            const char *pszNew = QSLFetchNameValue(papszMD, "AREA_OR_POINT");
            if (pszNew != nullptr &&
                (pszOld == nullptr || !EQUAL(pszOld, pszNew)))
            {
                ResolveSpatialRef();
                bGeoTIFFInfoChanged = true;
            }
        }
        if (pszDomain != nullptr && EQUAL(pszDomain, "xml:XMP"))
        {
            if (papszMD != nullptr && papszMD[0] != nullptr)
                TIFFSetField(hTIFF, TIFFTAG_XMLPACKET,
                             static_cast<int>(strlen(papszMD[0])),
                             papszMD[0]);
            else
                TIFFUnsetField(hTIFF, TIFFTAG_XMLPACKET);
        }
    }
    else
    {
        QOXDebug("GTIFF",
                 "GTiffDataset::SetMetadata() goes to PAM instead of TIFF "
                 "tags");
        const QOXErr eErr = VOXAPamDataset::SetMetadata(papszMD, pszDomain);
        if (eErr != QE_None)
            return eErr;
    }
    return oTIFFMetadata.SetMetadata(papszMD, pszDomain);
}

QOXErr GTiffDataset::SetMetadataItem(const char *pszName, const char *pszValue,
                                     const char *pszDomain)
{
    EnsureGeorefLoaded();
    if (RefuseStreamed(this, bStreamingOut, bCrystalized, "metadata"))
        return QE_Failure;
    if (eAccess == VA_Update)
    {
        if (pszDomain != nullptr && EQUAL(pszDomain, "COLOR_PROFILE"))
            bColorProfileMetadataChanged = true;
        else if (pszDomain == nullptr || !EQUAL(pszDomain, "_temporary_"))
        {
            bMetadataChanged = true;
            if (VOXAPamDataset::GetMetadataItem(pszName, pszDomain) != nullptr)
                VOXAPamDataset::SetMetadataItem(pszName, nullptr, pszDomain);
        }
        if ((pszDomain == nullptr || pszDomain[0] == '\0') &&
            pszName != nullptr && EQUAL(pszName, "AREA_OR_POINT"))
        {
            ResolveSpatialRef();
            bGeoTIFFInfoChanged = true;
        }
    }
    else
    {
        QOXDebug("GTIFF",
                 "GTiffDataset::SetMetadataItem() goes to PAM instead of "
                 "TIFF tags");
        const QOXErr eErr =
            VOXAPamDataset::SetMetadataItem(pszName, pszValue, pszDomain);
        if (eErr != QE_None)
            return eErr;
    }
    return oTIFFMetadata.SetMetadataItem(pszName, pszValue, pszDomain);
}

/************************************************************************/
/*                            Band setters                              */
/************************************************************************/

QOXErr GTiffRasterBand::SetMetadata(QSLConstList papszMD,
                                    const char *pszDomain)
{
    poGDS->EnsureGeorefLoaded();
    if (RefuseStreamed(poGDS, poGDS->bStreamingOut, poGDS->bCrystalized,
                       "metadata"))
        return QE_Failure;
    if (eAccess != VA_Update)
    {
        QOXDebug("GTIFF", "GTiffRasterBand::SetMetadata() goes to PAM instead "
                          "of TIFF tags");
        const QOXErr eErr = VOXAPamRasterBand::SetMetadata(papszMD, pszDomain);
        if (eErr != QE_None)
            return eErr;
    }
    else if (pszDomain == nullptr || !EQUAL(pszDomain, "_temporary_"))
    {
        if (papszMD != nullptr || oTIFFMetadata.GetMetadata(pszDomain) != nullptr)
        {
            poGDS->bMetadataChanged = true;
            if (VOXAPamRasterBand::GetMetadata(pszDomain) != nullptr)
                VOXAPamRasterBand::SetMetadata(nullptr, pszDomain);
        }
    }
    return oTIFFMetadata.SetMetadata(papszMD, pszDomain);
}

QOXErr GTiffRasterBand::SetMetadataItem(const char *pszName,
                                        const char *pszValue,
                                        const char *pszDomain)
{
    poGDS->EnsureGeorefLoaded();
    if (RefuseStreamed(poGDS, poGDS->bStreamingOut, poGDS->bCrystalized,
                       "metadata"))
        return QE_Failure;
    if (eAccess != VA_Update)
    {
        QOXDebug("GTIFF", "GTiffRasterBand::SetMetadataItem() goes to PAM "
                          "instead of TIFF tags");
        const QOXErr eErr =
            VOXAPamRasterBand::SetMetadataItem(pszName, pszValue, pszDomain);
        if (eErr != QE_None)
            return eErr;
    }
    else if (pszDomain == nullptr || !EQUAL(pszDomain, "_temporary_"))
    {
        poGDS->bMetadataChanged = true;
        if (VOXAPamRasterBand::GetMetadataItem(pszName, pszDomain) != nullptr)
            VOXAPamRasterBand::SetMetadataItem(pszName, nullptr, pszDomain);
    }
    return oTIFFMetadata.SetMetadataItem(pszName, pszValue, pszDomain);
}

QOXErr GTiffRasterBand::SetOffset(double dfNewValue)
{
    poGDS->EnsureGeorefLoaded();
    if (!bOffsetScaleSet || dfNewValue != dfOffset)
        poGDS->bMetadataChanged = true;
    bOffsetScaleSet = true;
    dfOffset = dfNewValue;
    return QE_None;
}

QOXErr GTiffRasterBand::SetScale(double dfNewValue)
{
    poGDS->EnsureGeorefLoaded();
    if (!bOffsetScaleSet || dfNewValue != dfScale)
        poGDS->bMetadataChanged = true;
    bOffsetScaleSet = true;
    dfScale = dfNewValue;
    return QE_None;
}

QOXErr GTiffRasterBand::SetUnitType(const char *pszNewValue)
{
    poGDS->EnsureGeorefLoaded();
    const std::string osNew = pszNewValue != nullptr ? pszNewValue : "";
    if (osNew != osUnitType)
        poGDS->bMetadataChanged = true;
    osUnitType = osNew;
    return QE_None;
}

void GTiffRasterBand::SetDescription(const char *pszDescription)
{
    poGDS->EnsureGeorefLoaded();
    const std::string osNew = pszDescription != nullptr ? pszDescription : "";
    if (osNew != osDescription)
        poGDS->bMetadataChanged = true;
    osDescription = osNew;
}

QOXErr GTiffRasterBand::SetColorInterpretation(VOXAColorInterp eInterp)
{
    poGDS->EnsureGeorefLoaded();
    if (eInterp == eColorInterp)
        return QE_None;
    eColorInterp = eInterp;
    if (eAccess != VA_Update)
    {
        QOXDebug("GTIFF",
                 "ColorInterpretation %s for band %d goes to PAM instead of "
                 "TIFF tag",
                 VOXAGetColorInterpretationName(eInterp), nBand);
        return VOXAPamRasterBand::SetColorInterpretation(eInterp);
    }
    poGDS->bNeedsRewrite = true;
    poGDS->bMetadataChanged = true;
    TIFF *hTIFF = poGDS->hTIFF;
    const int nBands = poGDS->nBands;
    const bool bHasPhotometricOption =
        QSLFetchNameValue(poGDS->papszCreationOptions, "PHOTOMETRIC") !=
        nullptr;

    if (nBands >= 3 && poGDS->nCompression != COMPRESSION_JPEG &&
        poGDS->nPhotometric != PHOTOMETRIC_RGB && !bHasPhotometricOption &&
        ((nBand == 1 && eInterp == VCI_RedBand) ||
         (nBand == 2 && eInterp == VCI_GreenBand) ||
         (nBand == 3 && eInterp == VCI_BlueBand)))
    {
        if (poGDS->GetRasterBand(1)->GetColorInterpretation() == VCI_RedBand &&
            poGDS->GetRasterBand(2)->GetColorInterpretation() ==
                VCI_GreenBand &&
            poGDS->GetRasterBand(3)->GetColorInterpretation() == VCI_BlueBand)
        {
            poGDS->nPhotometric = PHOTOMETRIC_RGB;
            TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, poGDS->nPhotometric);
            uint16_t nCount = 0;
            uint16_t *panValues = nullptr;
            if (nBands >= 4 &&
                TIFFGetField(hTIFF, TIFFTAG_EXTRASAMPLES, &nCount,
                             &panValues) &&
                nCount > nBands - 3)
            {
                std::vector<uint16_t> anNew(panValues + nCount - (nBands - 3),
                                            panValues + nCount);
                TIFFSetField(hTIFF, TIFFTAG_EXTRASAMPLES,
                             static_cast<uint16_t>(anNew.size()),
                             anNew.data());
            }
        }
        return QE_None;
    }
    if (poGDS->nCompression != COMPRESSION_JPEG &&
        poGDS->nPhotometric == PHOTOMETRIC_RGB && !bHasPhotometricOption &&
        ((nBand == 1 && eInterp != VCI_RedBand) ||
         (nBand == 2 && eInterp != VCI_GreenBand) ||
         (nBand == 3 && eInterp != VCI_BlueBand)))
    {
        poGDS->nPhotometric = PHOTOMETRIC_MINISBLACK;
        TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, poGDS->nPhotometric);
        uint16_t nCount = 0;
        uint16_t *panValues = nullptr;
        if (nBands >= 2)
        {
            if (!TIFFGetField(hTIFF, TIFFTAG_EXTRASAMPLES, &nCount,
                              &panValues))
                nCount = 0;
            if (nCount < nBands - 1)
            {
                std::vector<uint16_t> anNew(nBands - 1 - nCount,
                                            EXTRASAMPLE_UNSPECIFIED);
                if (nCount > 0)
                    anNew.insert(anNew.end(), panValues, panValues + nCount);
                TIFFSetField(hTIFF, TIFFTAG_EXTRASAMPLES,
                             static_cast<uint16_t>(anNew.size()),
                             anNew.data());
            }
        }
        return QE_None;
    }
    if (eInterp == VCI_AlphaBand || eInterp == VCI_Undefined)
    {
        uint16_t nCount = 0;
        uint16_t *panValues = nullptr;
        if (TIFFGetField(hTIFF, TIFFTAG_EXTRASAMPLES, &nCount, &panValues))
        {
            const int nBaseSamples = poGDS->nSamplesPerPixel - nCount;
            if (eInterp == VCI_AlphaBand)
            {
                for (int i = 1; i <= nBands; ++i)
                {
                    if (i != nBand &&
                        poGDS->GetRasterBand(i)->GetColorInterpretation() ==
                            VCI_AlphaBand)
                    {
                        if (i == nBaseSamples + 1 &&
                            QSLFetchNameValue(poGDS->papszCreationOptions,
                                              "ALPHA") != nullptr)
                            ReportError(QE_Warning, QOXE_Generic,
                                        "Band %d was already identified as "
                                        "alpha band, and band %d is now "
                                        "marked as alpha too. Presumably "
                                        "ALPHA creation option is not needed",
                                        i, nBand);
                        else
                            ReportError(QE_Warning, QOXE_Generic,
                                        "Band %d was already identified as "
                                        "alpha band, and band %d is now "
                                        "marked as alpha too",
                                        i, nBand);
                    }
                }
            }
            if (nBand > nBaseSamples && nBand - nBaseSamples - 1 < nCount)
            {
                std::vector<uint16_t> anNew(panValues, panValues + nCount);
                uint16_t nAlpha = EXTRASAMPLE_UNASSALPHA;
                const char *pszAlpha =
                    QOXGetConfigOption("GTIFF_ALPHA", nullptr);
                if (pszAlpha != nullptr)
                {
                    if (EQUAL(pszAlpha, "PREMULTIPLIED"))
                        nAlpha = EXTRASAMPLE_ASSOCALPHA;
                    else if (EQUAL(pszAlpha, "NO") ||
                             EQUAL(pszAlpha, "UNSPECIFIED"))
                        nAlpha = EXTRASAMPLE_UNSPECIFIED;
                }
                anNew[nBand - nBaseSamples - 1] =
                    eInterp == VCI_AlphaBand ? nAlpha
                                             : EXTRASAMPLE_UNSPECIFIED;
                TIFFSetField(hTIFF, TIFFTAG_EXTRASAMPLES, nCount,
                             anNew.data());
                return QE_None;
            }
        }
    }
    if (poGDS->nPhotometric != PHOTOMETRIC_MINISBLACK &&
        !bHasPhotometricOption)
    {
        poGDS->nPhotometric = PHOTOMETRIC_MINISBLACK;
        TIFFSetField(hTIFF, TIFFTAG_PHOTOMETRIC, poGDS->nPhotometric);
    }
    return QE_None;
}

QOXErr GTiffRasterBand::SetColorTable(VOXAColorTable *poCT)
{
    poGDS->EnsureGeorefLoaded();
    if (eAccess == VA_Update)
    {
        if (nBand != 1)
        {
            ReportError(QE_Failure, QOXE_Unsupported,
                        "SetColorTable() can only be called on band 1.");
            return QE_Failure;
        }
        if (poGDS->nSamplesPerPixel != 1 && poGDS->nSamplesPerPixel != 2)
        {
            ReportError(QE_Failure, QOXE_Unsupported,
                        "SetColorTable() not supported for multi-sample TIFF "
                        "files.");
            return QE_Failure;
        }
        if (eDataType != VDT_Byte && eDataType != VDT_UInt16)
        {
            ReportError(QE_Failure, QOXE_Unsupported,
                        "SetColorTable() only supported for Byte or UInt16 "
                        "bands in TIFF format.");
            return QE_Failure;
        }
        if (VOXAPamRasterBand::GetColorTable() != nullptr)
        {
            VOXAPamRasterBand::SetColorTable(nullptr);
            VOXAPamRasterBand::SetColorInterpretation(VCI_Undefined);
        }
    }
    if (poCT == nullptr || poCT->GetColorEntryCount() == 0)
    {
        if (eAccess == VA_Update)
        {
            TIFFSetField(poGDS->hTIFF, TIFFTAG_PHOTOMETRIC,
                         PHOTOMETRIC_MINISBLACK);
            TIFFUnsetField(poGDS->hTIFF, TIFFTAG_COLORMAP);
        }
        delete poGDS->poColorTable;
        poGDS->poColorTable = nullptr;
        return QE_None;
    }
    QOXErr eErr = QE_None;
    if (eAccess == VA_Update)
    {
        std::vector<uint16_t> anR;
        std::vector<uint16_t> anG;
        std::vector<uint16_t> anB;
        GTiffExpandColormap(poCT, eDataType == VDT_Byte ? 256 : 65536, anR,
                            anG, anB);
        TIFFSetField(poGDS->hTIFF, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        TIFFSetField(poGDS->hTIFF, TIFFTAG_COLORMAP, anR.data(), anG.data(),
                     anB.data());
        poGDS->nPhotometric = PHOTOMETRIC_PALETTE;
        poGDS->bNeedsRewrite = true;
    }
    else
        eErr = VOXAPamRasterBand::SetColorTable(poCT);
    delete poGDS->poColorTable;
    poGDS->poColorTable = poCT->Clone();
    eColorInterp = VCI_PaletteIndex;
    return eErr;
}

QOXErr GTiffRasterBand::SetNoDataValue(double dfNoData)
{
    poGDS->EnsureGeorefLoaded();
    auto Same = [](double a, double b)
    { return a == b || (std::isnan(a) && std::isnan(b)); };
    if (poGDS->bNoDataSet && Same(poGDS->dfNoDataValue, dfNoData))
    {
        // The dataset already holds it: only this band's forms change.
        ResetBandNoDataMembers();
        bNoDataSet = true;
        dfNoDataValue = dfNoData;
        return QE_None;
    }
    if (poGDS->nBands > 1 && poGDS->eProfile == 2)
    {
        int bOtherSet = FALSE;
        const int nOther = nBand == 1 ? 2 : 1;
        const double dfOther =
            poGDS->GetRasterBand(nOther)->GetNoDataValue(&bOtherSet);
        if (bOtherSet && !Same(dfOther, dfNoData))
            ReportError(QE_Warning, QOXE_Generic,
                        "Setting nodata to %.18g on band %d, but band %d has "
                        "nodata at %.18g. The TIFFTAG_VOXA_NODATA only "
                        "support one value per dataset. This value of %.18g "
                        "will be used for all bands on re-opening",
                        dfNoData, nBand, nOther, dfOther, dfNoData);
    }
    if (RefuseStreamed(poGDS, poGDS->bStreamingOut, poGDS->bCrystalized,
                       "nodata"))
        return QE_Failure;
    if (eAccess == VA_Update)
    {
        poGDS->bNoDataChanged = true;
        int bPam = FALSE;
        VOXAPamRasterBand::GetNoDataValue(&bPam);
        if (bPam)
        {
            const QOXErr eErr = VOXAPamRasterBand::DeleteNoDataValue();
            if (eErr != QE_None)
                return eErr;
        }
    }
    else
    {
        QOXDebug("GTIFF", "SetNoDataValue() goes to PAM instead of TIFF tags");
        const QOXErr eErr = VOXAPamRasterBand::SetNoDataValue(dfNoData);
        if (eErr != QE_None)
            return eErr;
    }
    ResetNoDataMembers();
    poGDS->bNoDataSet = true;
    poGDS->dfNoDataValue = dfNoData;
    bNoDataSet = true;
    dfNoDataValue = dfNoData;
    return QE_None;
}

/* The Int64 and UInt64 nodata setters differ only in which dataset and band
 * members hold the value and in which PAM setter keeps it when the file is
 * read-only; pfnPamSet must call the PAM base non-virtually. */
template <class T, class PamSetter>
QOXErr GTiffRasterBand::SetIntegerNoDataValue(T nNoData, bool &bDSSet,
                                              T &nDSValue, bool &bBandSet,
                                              T &nBandValue,
                                              PamSetter pfnPamSet)
{
    poGDS->EnsureGeorefLoaded();
    if (bDSSet && nDSValue == nNoData)
    {
        ResetBandNoDataMembers();
        bBandSet = true;
        nBandValue = nNoData;
        return QE_None;
    }
    if (RefuseStreamed(poGDS, poGDS->bStreamingOut, poGDS->bCrystalized,
                       "nodata"))
        return QE_Failure;
    if (eAccess == VA_Update)
        poGDS->bNoDataChanged = true;
    else
    {
        QOXDebug("GTIFF", "SetNoDataValue() goes to PAM instead of TIFF tags");
        const QOXErr eErr = pfnPamSet(nNoData);
        if (eErr != QE_None)
            return eErr;
    }
    ResetNoDataMembers();
    bDSSet = true;
    nDSValue = nNoData;
    bBandSet = true;
    nBandValue = nNoData;
    return QE_None;
}

QOXErr GTiffRasterBand::SetNoDataValueAsInt64(int64_t nNoData)
{
    return SetIntegerNoDataValue(
        nNoData, poGDS->bNoDataSetAsInt64, poGDS->nNoDataValueInt64,
        bNoDataSetAsInt64, nNoDataValueInt64, [this](int64_t nValue)
        { return VOXAPamRasterBand::SetNoDataValueAsInt64(nValue); });
}

QOXErr GTiffRasterBand::SetNoDataValueAsUInt64(uint64_t nNoData)
{
    return SetIntegerNoDataValue(
        nNoData, poGDS->bNoDataSetAsUInt64, poGDS->nNoDataValueUInt64,
        bNoDataSetAsUInt64, nNoDataValueUInt64, [this](uint64_t nValue)
        { return VOXAPamRasterBand::SetNoDataValueAsUInt64(nValue); });
}

QOXErr GTiffRasterBand::DeleteNoDataValue()
{
    poGDS->EnsureGeorefLoaded();
    if (RefuseStreamed(poGDS, poGDS->bStreamingOut, poGDS->bCrystalized,
                       "nodata"))
        return QE_Failure;
    if (eAccess == VA_Update)
    {
        if (poGDS->bNoDataSet || poGDS->bNoDataSetAsInt64 ||
            poGDS->bNoDataSetAsUInt64)
            poGDS->bNoDataChanged = true;
    }
    else
        QOXDebug("GTIFF",
                 "DeleteNoDataValue() goes to PAM instead of TIFF tags");
    const QOXErr eErr = VOXAPamRasterBand::DeleteNoDataValue();
    if (eErr == QE_None)
        ResetNoDataMembers();
    return eErr;
}

void GTiffRasterBand::ResetNoDataMembers()
{
    poGDS->bNoDataSet = false;
    poGDS->dfNoDataValue = -9999.0;
    poGDS->bNoDataSetAsInt64 = false;
    poGDS->nNoDataValueInt64 = std::numeric_limits<int64_t>::min();
    poGDS->bNoDataSetAsUInt64 = false;
    poGDS->nNoDataValueUInt64 = std::numeric_limits<uint64_t>::max();
    ResetBandNoDataMembers();
}

void GTiffRasterBand::ResetBandNoDataMembers()
{
    bNoDataSet = false;
    dfNoDataValue = -9999.0;
    bNoDataSetAsInt64 = false;
    nNoDataValueInt64 = std::numeric_limits<int64_t>::min();
    bNoDataSetAsUInt64 = false;
    nNoDataValueUInt64 = std::numeric_limits<uint64_t>::max();
}

/************************************************************************/
/*                          Georef for copies                           */
/************************************************************************/

bool GTiffWriteCopyGeoreferencing(VOXADataset *poSrcDS, TIFF *hTIFF,
                                  const char *pszFilename, int eProfile,
                                  QSLConstList papszOptions, int eFlavour,
                                  int eVersion)
{
    GeorefToWrite s;
    const char *pszAreaOrPoint = poSrcDS->GetMetadataItem("AREA_OR_POINT");
    s.bPixelIsPoint =
        pszAreaOrPoint != nullptr && EQUAL(pszAreaOrPoint, "Point");
    s.bPointGeoIgnore =
        QOXTestBool(QOXGetConfigOption("GTIFF_POINT_GEO_IGNORE", "FALSE"));
    const ZEKSpatialReference *poSRS = nullptr;
    if (poSrcDS->GetGeoTransform(s.adfGT) != QE_None)
    {
        if (poSrcDS->GetGCPCount() > 0 && eProfile != 0)
        {
            s.nGCPCount = poSrcDS->GetGCPCount();
            s.pasGCPs = poSrcDS->GetGCPs();
            poSRS = poSrcDS->GetGCPSpatialRef();
            if (QOXFetchBool(papszOptions, "TFW", false) ||
                QOXFetchBool(papszOptions, "WORLDFILE", false))
                QOXError(QE_Warning, QOXE_Generic,
                         "TFW=ON or WORLDFILE=ON creation options are ignored "
                         "when GCPs are available");
        }
        else
            poSRS = poSrcDS->GetSpatialRef();
    }
    else
    {
        s.bHasGT = true;
        if (eProfile != 0)
        {
            poSRS = poSrcDS->GetSpatialRef();
            if (poSrcDS->GetRasterCount() == 1 && poSRS != nullptr &&
                poSRS->IsVertical() && s.adfGT[2] == 0 && s.adfGT[4] == 0 &&
                s.adfGT[5] < 0)
            {
                int bHasScale = FALSE;
                int bHasOffset = FALSE;
                const double dfScale =
                    poSrcDS->GetRasterBand(1)->GetScale(&bHasScale);
                const double dfOffset =
                    poSrcDS->GetRasterBand(1)->GetOffset(&bHasOffset);
                s.dfScaleZ = bHasScale ? dfScale : 1.0;
                s.dfOffsetZ = bHasOffset ? dfOffset : 0.0;
            }
        }
        if (QOXFetchBool(papszOptions, "TFW", false))
            VOXAWriteWorldFile(pszFilename, "tfw", s.adfGT);
        else if (QOXFetchBool(papszOptions, "WORLDFILE", false))
            VOXAWriteWorldFile(pszFilename, "wld", s.adfGT);
    }
    if (eProfile != 0)
        WriteGeorefTagValues(hTIFF, s);

    bool bSRSToAux = false;
    if (eProfile != 0 && (poSRS != nullptr || s.bPixelIsPoint))
        bSRSToAux = !WriteGeoKeys(hTIFF, poSRS, s.bPixelIsPoint, eFlavour,
                                  eVersion);
    return bSRSToAux;
}
