/*
 * gtiffgeoref.cpp: lazy loading of georeferencing, and the metadata and
 * band property getters of GeoTIFF datasets.
 */
#include "gtiff_p.h"
#include "gt_wkt_srs.h"
#include "vuqtiff.h"
#include "voxa_mdreader.h"
#include "voxaexif.h"

#include "qox_base64.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "zek_proj_p.h"

#include <geo_normalize.h>
#include <geokeys.h>
#include <geotiff.h>
#include <geovalues.h>
#include <xtiffio.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <type_traits>
#include <vector>

void GTiffGeoKeysErrorCallback(GTIF *, int level, const char *fmt, ...);

namespace
{

/* A libgeotiff key handle over the dataset's TIFF handle, with errors
 * going to the error stack and the calling thread's PROJ context. */
struct GTIFHandle
{
    GTIF *h = nullptr;
    explicit GTIFHandle(TIFF *hTIFF)
    {
        h = GTIFNewEx(hTIFF, GTiffGeoKeysErrorCallback, nullptr);
        if (h != nullptr)
            GTIFAttachPROJContext(h, ZSRGetThreadProjContext());
    }
    ~GTIFHandle()
    {
        if (h != nullptr)
            GTIFFree(h);
    }
    GTIFHandle(const GTIFHandle &) = delete;
    GTIFHandle &operator=(const GTIFHandle &) = delete;
};

bool IsPixelIsPoint(GTIF *hGTIF)
{
    unsigned short nRasterType = 0;
    return hGTIF != nullptr &&
           GTIFKeyGetSHORT(hGTIF, GTRasterTypeGeoKey, &nRasterType, 0, 1) ==
               1 &&
           nRasterType == RasterPixelIsPoint;
}

}  // namespace

/************************************************************************/
/*                        Georeferencing sources                        */
/************************************************************************/

void GTiffDataset::ParseGeorefSources()
{
    if (bGeorefSourcesParsed)
        return;
    bGeorefSourcesParsed = true;
    const char *pszSources =
        QSLFetchNameValue(papszOpenOptions, "GEOREF_SOURCES");
    if (pszSources == nullptr)
        pszSources = QOXGetConfigOption("VOXA_GEOREF_SOURCES",
                                        "PAM,INTERNAL,TABFILE,WORLDFILE");
    QOXStringList aosTokens(QSLTokenizeString2(pszSources, ",", 0), TRUE);
    auto Rank = [&aosTokens](const char *pszWord) -> signed char
    {
        for (int i = 0; i < aosTokens.size() && i < 127; ++i)
        {
            if (EQUAL(aosTokens[i], pszWord))
                return static_cast<signed char>(i);
        }
        return -1;
    };
    nGeorefRankPAM = Rank("PAM");
    nGeorefRankInternal = Rank("INTERNAL");
    nGeorefRankTabFile = Rank("TABFILE");
    nGeorefRankWorldFile = Rank("WORLDFILE");
}

void GTiffDataset::EnsureGeorefLoaded()
{
    if (!bReadGeoreferencing && !bAuxiliaryPending)
        return;
    ParseGeorefSources();

    if (bReadGeoreferencing)
    {
        bReadGeoreferencing = false;
        struct Source
        {
            signed char nRank;
            int nKind;
        } asSources[] = {{nGeorefRankInternal, 0},
                         {nGeorefRankTabFile, 1},
                         {nGeorefRankWorldFile, 2}};
        std::sort(std::begin(asSources), std::end(asSources),
                  [](const Source &a, const Source &b)
                  { return a.nRank < b.nRank; });
        for (const auto &sSource : asSources)
        {
            if (sSource.nRank < 0)
                continue;
            if (sSource.nKind == 0)
                LookForProjection();
            else if (sSource.nKind == 1)
            {
                char *pszWKT = nullptr;
                char *pszTabFile = nullptr;
                int nTabGCPCount = 0;
                VOXA_GCP *pasTabGCPs = nullptr;
                if (VOXAReadTabFileEx(pszFilename, adfGeoTransform, &pszWKT,
                                      &nTabGCPCount, &pasTabGCPs,
                                      FetchSiblingFiles(), &pszTabFile))
                {
                    nGeorefRankGeoTransform = nGeorefRankTabFile;
                    if (nTabGCPCount == 0)
                        bHasGeoTransform = true;
                    else
                    {
                        nGCPCount = nTabGCPCount;
                        pasGCPs = pasTabGCPs;
                        pasTabGCPs = nullptr;
                    }
                    if (pszWKT != nullptr && oSpatialRef.IsEmpty())
                    {
                        oSpatialRef.importFromWkt(pszWKT);
                        bProjectionLookupDone = true;
                    }
                    if (pszTabFile != nullptr)
                    {
                        VUQFree(pszGeorefSideFile);
                        pszGeorefSideFile = pszTabFile;
                        pszTabFile = nullptr;
                    }
                }
                if (pasTabGCPs != nullptr)
                {
                    VOXADeinitGCPs(nTabGCPCount, pasTabGCPs);
                    VUQFree(pasTabGCPs);
                }
                VUQFree(pszWKT);
                VUQFree(pszTabFile);
            }
            else
            {
                char *pszWorldFile = nullptr;
                bool bOK = VOXAReadWorldFile2(pszFilename, nullptr,
                                              adfGeoTransform,
                                              FetchSiblingFiles(),
                                              &pszWorldFile) != 0;
                if (!bOK)
                    bOK = VOXAReadWorldFile2(pszFilename, "wld",
                                             adfGeoTransform,
                                             FetchSiblingFiles(),
                                             &pszWorldFile) != 0;
                bHasGeoTransform = bOK;
                if (bOK)
                {
                    nGeorefRankGeoTransform = nGeorefRankWorldFile;
                    if (pszWorldFile != nullptr)
                    {
                        VUQFree(pszGeorefSideFile);
                        pszGeorefSideFile = pszWorldFile;
                        pszWorldFile = nullptr;
                    }
                }
                VUQFree(pszWorldFile);
            }
            if (bHasGeoTransform)
                break;
        }

        /* Tie points without a scale are GCPs. */
        double *padfTiePoints = nullptr;
        uint16_t nCount = 0;
        if (nGeorefRankInternal >= 0 && !bHasGeoTransform &&
            SelectDirectory() &&
            TIFFGetField(hTIFF, TIFFTAG_GEOTIEPOINTS, &nCount,
                         &padfTiePoints) &&
            padfTiePoints != nullptr)
        {
            bool bPixelIsPoint = false;
            {
                GTIFHandle oGTIF(hTIFF);
                bPixelIsPoint = IsPixelIsPoint(oGTIF.h);
            }
            const bool bShift =
                bPixelIsPoint &&
                !QOXTestBool(
                    QOXGetConfigOption("GTIFF_POINT_GEO_IGNORE", "FALSE"));
            if (pasGCPs != nullptr)
            {
                VOXADeinitGCPs(nGCPCount, pasGCPs);
                VUQFree(pasGCPs);
                pasGCPs = nullptr;
            }
            // Fewer than 6 values hold no tie point: nothing to allocate.
            nGCPCount = nCount / 6;
            if (nGCPCount > 0)
                pasGCPs = static_cast<VOXA_GCP *>(
                    QOXCalloc(nGCPCount, sizeof(VOXA_GCP)));
            for (int i = 0; i < nGCPCount; ++i)
            {
                pasGCPs[i].pszId = QOXStrdup(QOXSPrintf("%d", i + 1));
                pasGCPs[i].pszInfo = QOXStrdup("");
                pasGCPs[i].dfGCPPixel = padfTiePoints[i * 6 + 0];
                pasGCPs[i].dfGCPLine = padfTiePoints[i * 6 + 1];
                pasGCPs[i].dfGCPX = padfTiePoints[i * 6 + 3];
                pasGCPs[i].dfGCPY = padfTiePoints[i * 6 + 4];
                pasGCPs[i].dfGCPZ = padfTiePoints[i * 6 + 5];
                if (bShift)
                {
                    pasGCPs[i].dfGCPPixel += 0.5;
                    pasGCPs[i].dfGCPLine += 0.5;
                }
            }
            nGeorefRankGeoTransform = nGeorefRankInternal;
        }
    }

    if (bAuxiliaryPending && nGeorefRankPAM >= 0)
    {
        /* Cleared first: GetFileList, reached from the loading, calls us. */
        bAuxiliaryPending = false;
        VOXAPamDataset::TryLoadXML(FetchSiblingFiles());
        MergeAuxInfo();
        /* What the store supplied is not a change to write back. */
        bGeoTIFFInfoChanged = false;
        bNoDataChanged = false;
        bMetadataChanged = false;

        for (int i = 0; i < nBands; ++i)
        {
            GTiffRasterBand *poBand =
                static_cast<GTiffRasterBand *>(papoBands[i]);
            if (!poBand->bOffsetScaleSet)
            {
                int bHasScale = FALSE;
                poBand->dfScale =
                    poBand->VOXAPamRasterBand::GetScale(&bHasScale);
                poBand->bOffsetScaleSet = bHasScale != FALSE;
                poBand->dfOffset = poBand->VOXAPamRasterBand::GetOffset();
            }
            if (poBand->osUnitType.empty())
            {
                const char *pszUnit =
                    poBand->VOXAPamRasterBand::GetUnitType();
                if (pszUnit != nullptr)
                    poBand->osUnitType = pszUnit;
            }
            if (poBand->osDescription.empty())
                poBand->osDescription =
                    poBand->VOXAMajorObject::GetDescription();
            const VOXAColorInterp eInterp =
                poBand->VOXAPamRasterBand::GetColorInterpretation();
            if (eInterp != VCI_Undefined)
                poBand->eColorInterp = eInterp;
            if (i == 0)
            {
                const VOXAColorTable *poCT =
                    poBand->VOXAPamRasterBand::GetColorTable();
                if (poCT != nullptr)
                {
                    delete poColorTable;
                    poColorTable = poCT->Clone();
                }
            }
        }
    }
    bAuxiliaryPending = false;
}

namespace
{

/* Numbers held by the "Double" children of an ESRI GCP list element. */
std::vector<double> ESRIDoubles(const QOXXMLNode *psList)
{
    std::vector<double> adfValues;
    for (const QOXXMLNode *psIter = psList->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType == QXT_Element &&
            EQUAL(psIter->pszValue, "Double"))
            adfValues.push_back(QOXAtof(QOXGetXMLValue(psIter, nullptr, "")));
    }
    return adfValues;
}

}  // namespace

void GTiffDataset::MergeAuxInfo()
{
    const int nPAM = nGeorefRankPAM;
    const int nGT = nGeorefRankGeoTransform;
    const int nTab = nGeorefRankTabFile;
    const int nInternal = nGeorefRankInternal;
    if (nPAM < 0)
        return;

    bool bGeoTransformFromPAM = false;
    double adfPamGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    if ((nGT < 0 || !bHasGeoTransform || nPAM < nGT) &&
        VOXAPamDataset::GetGeoTransform(adfPamGeoTransform) == QE_None)
    {
        memcpy(adfGeoTransform, adfPamGeoTransform, sizeof(adfGeoTransform));
        bHasGeoTransform = true;
        if (nGT == nGeorefRankWorldFile)
        {
            VUQFree(pszGeorefSideFile);
            pszGeorefSideFile = nullptr;
        }
        bGeoTransformFromPAM = true;
    }

    const ZEKSpatialReference *poPamSRS = VOXAPamDataset::GetSpatialRef();
    if ((nTab >= 0 && nPAM > nTab) || (nInternal >= 0 && nPAM > nInternal))
    {
        if (nInternal >= 0)
            ResolveSpatialRef();
        if (oSpatialRef.IsEmpty() && poPamSRS != nullptr)
        {
            oSpatialRef = *poPamSRS;
            bProjectionLookupDone = true;
        }
    }
    else if (poPamSRS != nullptr)
    {
        oSpatialRef = *poPamSRS;
        bProjectionLookupDone = true;
    }

    /* GCPs of the store replace an internal geotransform only when the
     * store comes first. */
    auto InvalidateGeoTransform = [this, nPAM, bGeoTransformFromPAM]()
    {
        if (bHasGeoTransform && !bGeoTransformFromPAM && nPAM == 0)
            bHasGeoTransform = false;
    };
    const int nPamGCPCount = VOXAPamDataset::GetGCPCount();
    if (nPamGCPCount > 0 && (nGCPCount == 0 || nGT < 0 || nPAM < nGT))
    {
        if (nGCPCount > 0)
        {
            VOXADeinitGCPs(nGCPCount, pasGCPs);
            VUQFree(pasGCPs);
        }
        nGCPCount = nPamGCPCount;
        pasGCPs = VOXADuplicateGCPs(nGCPCount, VOXAPamDataset::GetGCPs());
        InvalidateGeoTransform();
        const ZEKSpatialReference *poGCPSRS =
            VOXAPamDataset::GetGCPSpatialRef();
        if (poGCPSRS != nullptr)
            oSpatialRef = *poGCPSRS;
        else
            oSpatialRef.Clear();
        bProjectionLookupDone = true;
    }

    char **papszESRI = oMDMD.GetMetadata("xml:ESRI");
    if (QSLCount(papszESRI) == 1)
    {
        QOXXMLTreeCloser oTree(QOXParseXMLString(papszESRI[0]));
        QOXXMLNode *psRoot = oTree.get();
        if (psRoot != nullptr && (psRoot->eNodeType != QXT_Element ||
                                  !EQUAL(psRoot->pszValue, "GeodataXform")))
            psRoot = nullptr;
        const char *pszUnit =
            oTIFFMetadata.GetMetadataItem("TIFFTAG_RESOLUTIONUNIT");
        const char *pszXRes =
            oTIFFMetadata.GetMetadataItem("TIFFTAG_XRESOLUTION");
        const char *pszYRes =
            oTIFFMetadata.GetMetadataItem("TIFFTAG_YRESOLUTION");
        const QOXXMLNode *psSource =
            psRoot != nullptr ? QOXGetXMLNode(psRoot, "SourceGCPs") : nullptr;
        const QOXXMLNode *psTarget =
            psRoot != nullptr ? QOXGetXMLNode(psRoot, "TargetGCPs") : nullptr;
        if (pszUnit != nullptr && pszXRes != nullptr && pszYRes != nullptr &&
            atoi(pszUnit) == RESUNIT_INCH && psSource != nullptr &&
            psTarget != nullptr)
        {
            const std::vector<double> adfSource = ESRIDoubles(psSource);
            const std::vector<double> adfTarget = ESRIDoubles(psTarget);
            if (adfSource.size() == adfTarget.size() &&
                adfSource.size() % 2 == 0)
            {
                const double dfXRes = QOXAtof(pszXRes);
                const double dfYRes = QOXAtof(pszYRes);
                if (nGCPCount > 0)
                {
                    VOXADeinitGCPs(nGCPCount, pasGCPs);
                    VUQFree(pasGCPs);
                    pasGCPs = nullptr;
                }
                nGCPCount = static_cast<int>(adfSource.size() / 2);
                if (nGCPCount > 0)
                {
                    pasGCPs = static_cast<VOXA_GCP *>(
                        QOXCalloc(nGCPCount, sizeof(VOXA_GCP)));
                    for (int i = 0; i < nGCPCount; ++i)
                    {
                        pasGCPs[i].pszId = QOXStrdup("");
                        pasGCPs[i].pszInfo = QOXStrdup("");
                        pasGCPs[i].dfGCPPixel = dfXRes * adfSource[2 * i];
                        pasGCPs[i].dfGCPLine =
                            nRasterYSize - dfYRes * adfSource[2 * i + 1];
                        pasGCPs[i].dfGCPX = adfTarget[2 * i];
                        pasGCPs[i].dfGCPY = adfTarget[2 * i + 1];
                        pasGCPs[i].dfGCPZ = 0;
                    }
                }
                InvalidateGeoTransform();
            }
        }
    }

    /* Entries of the store override those of the same name. */
    auto MergeDomains = [](VOXAMultiDomainMetadata &oInto,
                           VOXAMultiDomainMetadata &oFrom)
    {
        char **papszDomains = oFrom.GetDomainList();
        for (int i = 0; papszDomains != nullptr && papszDomains[i] != nullptr;
             ++i)
        {
            const char *pszDomain = papszDomains[i];
            char **papszMD =
                QSLDuplicate(oInto.GetMetadata(pszDomain));
            papszMD = QSLMerge(papszMD, oFrom.GetMetadata(pszDomain));
            oInto.SetMetadata(papszMD, pszDomain);
            QSLDestroy(papszMD);
        }
    };
    MergeDomains(oTIFFMetadata, oMDMD);
    for (int i = 0; i < nBands; ++i)
    {
        GTiffRasterBand *poBand = static_cast<GTiffRasterBand *>(papoBands[i]);
        MergeDomains(poBand->oTIFFMetadata, poBand->oMDMD);
    }
}

/* The geotransform from the internal GeoTIFF tags. */
void GTiffDataset::LookForProjection()
{
    if (!SelectDirectory())
        return;
    bool bPixelIsPoint = false;
    {
        GTIFHandle oGTIF(hTIFF);
        bPixelIsPoint = IsPixelIsPoint(oGTIF.h);
    }
    const bool bShift =
        bPixelIsPoint &&
        !QOXTestBool(QOXGetConfigOption("GTIFF_POINT_GEO_IGNORE", "FALSE"));

    adfGeoTransform[0] = 0;
    adfGeoTransform[1] = 1;
    adfGeoTransform[2] = 0;
    adfGeoTransform[3] = 0;
    adfGeoTransform[4] = 0;
    adfGeoTransform[5] = 1;

    uint16_t nCount = 0;
    double *padfScale = nullptr;
    double *padfTiePoints = nullptr;
    double *padfMatrix = nullptr;
    if (TIFFGetField(hTIFF, TIFFTAG_GEOPIXELSCALE, &nCount, &padfScale) &&
        nCount >= 2 && padfScale[0] != 0.0 && padfScale[1] != 0.0)
    {
        adfGeoTransform[1] = padfScale[0];
        if (padfScale[1] < 0)
        {
            const char *pszHonour =
                QOXGetConfigOption("GTIFF_HONOUR_NEGATIVE_SCALEY", nullptr);
            if (pszHonour == nullptr)
            {
                ReportError(
                    QE_Warning, QOXE_Generic,
                    "File with negative value for ScaleY in GeoPixelScale "
                    "tag. This is rather unusual. VOXA, contrary to the "
                    "GeoTIFF specification, assumes that the file was "
                    "intended to be north-up, and will treat this file as "
                    "if ScaleY was positive. You may override this behavior "
                    "by setting the GTIFF_HONOUR_NEGATIVE_SCALEY "
                    "configuration option to YES");
                adfGeoTransform[5] = padfScale[1];
            }
            else if (QOXTestBool(pszHonour))
                adfGeoTransform[5] = -padfScale[1];
            else
                adfGeoTransform[5] = padfScale[1];
        }
        else
        {
            adfGeoTransform[5] = -padfScale[1];
        }
        uint16_t nTPCount = 0;
        if (TIFFGetField(hTIFF, TIFFTAG_GEOTIEPOINTS, &nTPCount,
                         &padfTiePoints) &&
            nTPCount >= 6)
        {
            adfGeoTransform[0] =
                padfTiePoints[3] - padfTiePoints[0] * adfGeoTransform[1];
            adfGeoTransform[3] =
                padfTiePoints[4] - padfTiePoints[1] * adfGeoTransform[5];
            if (bShift)
            {
                adfGeoTransform[0] -=
                    adfGeoTransform[1] * 0.5 + adfGeoTransform[2] * 0.5;
                adfGeoTransform[3] -=
                    adfGeoTransform[4] * 0.5 + adfGeoTransform[5] * 0.5;
            }
            bHasGeoTransform = true;
            nGeorefRankGeoTransform = nGeorefRankInternal;
            /* Vertical scale and offset of a one-band elevation file. */
            if (nCount >= 3 && nBands == 1 && padfScale[2] != 0.0 &&
                nTPCount >= 6)
            {
                ResolveSpatialRef();
                if (oSpatialRef.IsCompound() || oSpatialRef.IsVertical())
                {
                    GTiffRasterBand *poBand =
                        static_cast<GTiffRasterBand *>(papoBands[0]);
                    if (!poBand->bOffsetScaleSet)
                    {
                        poBand->bOffsetScaleSet = true;
                        poBand->dfScale = padfScale[2];
                        poBand->dfOffset = padfTiePoints[5] -
                                           padfTiePoints[2] * padfScale[2];
                    }
                }
            }
        }
    }
    else if (TIFFGetField(hTIFF, TIFFTAG_GEOTRANSMATRIX, &nCount,
                          &padfMatrix) &&
             nCount == 16)
    {
        adfGeoTransform[0] = padfMatrix[3];
        adfGeoTransform[1] = padfMatrix[0];
        adfGeoTransform[2] = padfMatrix[1];
        adfGeoTransform[3] = padfMatrix[7];
        adfGeoTransform[4] = padfMatrix[4];
        adfGeoTransform[5] = padfMatrix[5];
        if (bShift)
        {
            adfGeoTransform[0] -=
                adfGeoTransform[1] * 0.5 + adfGeoTransform[2] * 0.5;
            adfGeoTransform[3] -=
                adfGeoTransform[4] * 0.5 + adfGeoTransform[5] * 0.5;
        }
        bHasGeoTransform = true;
        nGeorefRankGeoTransform = nGeorefRankInternal;
    }
}

void GTiffDataset::ResolveSpatialRef()
{
    if (bProjectionLookupDone)
        return;
    bProjectionLookupDone = true;
    ParseGeorefSources();
    if (nGeorefRankInternal < 0)
        return;
    oSpatialRef.Clear();
    if (!SelectDirectory())
        return;

    GTIFHandle oGTIF(hTIFF);
    if (oGTIF.h == nullptr)
    {
        ReportError(QE_Warning, QOXE_Generic,
                    "GeoTIFF tags apparently corrupt, they are being "
                    "ignored.");
    }
    else
    {
        const bool bHadError = QOXGetLastErrorType() != QE_None;
        std::vector<QOXErrorHandlerAccumulatorStruct> aoErrors;
        GTIFDefn *psDefn = GTIFAllocDefn();
        QOXInstallErrorHandlerAccumulator(aoErrors);
        const bool bGotDefn = GTIFGetDefn(oGTIF.h, psDefn) != 0;
        QOXUninstallErrorHandlerAccumulator();
        bool bDropEllipsoidNotFound = false;
        if (bGotDefn)
        {
            if (psDefn->Ellipsoid == 4326 && psDefn->SemiMajor == 6378137 &&
                psDefn->SemiMinor == 6356752.314245)
            {
                psDefn->Ellipsoid = 7030;
                bDropEllipsoidNotFound = true;
            }
            QOXInstallErrorHandlerAccumulator(aoErrors);
            std::unique_ptr<ZEKSpatialReference> poSRS(
                GTIFGetSpatialRefFromDefn(oGTIF.h, psDefn));
            QOXUninstallErrorHandlerAccumulator();
            if (poSRS)
            {
                oSpatialRef = *poSRS;
                oSpatialRef.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
            }
        }
        std::set<std::string> oReissued;
        for (const auto &oError : aoErrors)
        {
            if (bDropEllipsoidNotFound &&
                oError.msg.find("ellipsoid not found") != std::string::npos)
                continue;
            if (!oReissued.insert(oError.msg).second)
                continue;
            QOXError(oError.type == QE_Failure ? QE_Warning : oError.type,
                     oError.no, "%s", oError.msg.c_str());
        }
        if (!bHadError && oReissued.empty())
            QOXErrorReset();

        if (oSpatialRef.IsCompound())
        {
            const char *pszUnit = nullptr;
            const ZEK_SRSNode *poUnit =
                oSpatialRef.GetAttrNode("COMPD_CS|VERT_CS|UNIT");
            if (poUnit != nullptr && poUnit->GetChildCount() > 0)
                pszUnit = poUnit->GetChild(0)->GetValue();
            if (pszUnit != nullptr && !EQUAL(pszUnit, "unknown"))
            {
                VUQFree(pszVerticalUnit);
                pszVerticalUnit = QOXStrdup(pszUnit);
            }
            int anVersion[3] = {0, 0, 0};
            int nKeyCount = 0;
            GTIFDirectoryInfo(oGTIF.h, anVersion, &nKeyCount);
            const bool bV10 =
                anVersion[0] == 1 && anVersion[1] == 1 && anVersion[2] == 0;
            if (!QOXTestBool(QOXGetConfigOption("GTIFF_REPORT_COMPD_CS",
                                                bV10 ? "NO" : "YES")))
            {
                QOXDebug("GTiff", "Got COMPD_CS, but stripping it.");
                oSpatialRef.StripVertical();
            }
        }
        GTIFFreeDefn(psDefn);

        unsigned short nRasterType = 0;
        if (GTIFKeyGetSHORT(oGTIF.h, GTRasterTypeGeoKey, &nRasterType, 0,
                            1) == 1)
        {
            oTIFFMetadata.SetMetadataItem(
                "AREA_OR_POINT",
                nRasterType == RasterPixelIsPoint ? "Point" : "Area");
        }
    }
    bGeoTIFFInfoChanged = false;
    bForceUnsetGTOrGCPs = false;
    bForceUnsetProjection = false;
}

void GTiffDataset::LoadRasterTypeItem()
{
    if (bProjectionLookupDone || bRasterTypeItemRead ||
        oTIFFMetadata.GetMetadataItem("AREA_OR_POINT") != nullptr)
        return;
    bRasterTypeItemRead = true;
    if (!SelectDirectory())
        return;
    GTIFHandle oGTIF(hTIFF);
    if (oGTIF.h == nullptr)
    {
        ReportError(QE_Warning, QOXE_Generic,
                    "GeoTIFF tags apparently corrupt, they are being "
                    "ignored.");
        return;
    }
    unsigned short nRasterType = 0;
    if (GTIFKeyGetSHORT(oGTIF.h, GTRasterTypeGeoKey, &nRasterType, 0, 1) == 1)
    {
        oTIFFMetadata.SetMetadataItem(
            "AREA_OR_POINT",
            nRasterType == RasterPixelIsPoint ? "Point" : "Area");
    }
}

/************************************************************************/
/*                        Georeferencing getters                        */
/************************************************************************/

QOXErr GTiffDataset::GetGeoTransform(double *padfTransform)
{
    EnsureGeorefLoaded();
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    if (!bHasGeoTransform)
        return QE_Failure;
    if (QOXFetchBool(papszOpenOptions, "SHIFT_ORIGIN_IN_MINUS_180_PLUS_180",
                     false))
    {
        if (padfTransform[0] < -180.0 - padfTransform[1])
            padfTransform[0] += 360.0;
        else if (padfTransform[0] > 180.0)
            padfTransform[0] -= 360.0;
    }
    return QE_None;
}

const ZEKSpatialReference *GTiffDataset::GetSpatialRef() const
{
    GTiffDataset *poThis = const_cast<GTiffDataset *>(this);
    poThis->EnsureGeorefLoaded();
    if (nGCPCount > 0)
        return nullptr;
    poThis->ResolveSpatialRef();
    return oSpatialRef.IsEmpty() ? nullptr : &oSpatialRef;
}

const ZEKSpatialReference *GTiffDataset::GetGCPSpatialRef() const
{
    GTiffDataset *poThis = const_cast<GTiffDataset *>(this);
    poThis->EnsureGeorefLoaded();
    if (nGCPCount == 0)
        return nullptr;
    poThis->ResolveSpatialRef();
    return oSpatialRef.IsEmpty() ? nullptr : &oSpatialRef;
}

int GTiffDataset::GetGCPCount()
{
    EnsureGeorefLoaded();
    return nGCPCount;
}

const VOXA_GCP *GTiffDataset::GetGCPs()
{
    EnsureGeorefLoaded();
    return pasGCPs;
}

char **GTiffDataset::GetFileList()
{
    EnsureGeorefLoaded();
    char **papszFileList = VOXAPamDataset::GetFileList();
    LoadSensorMetadata();
    for (char **papszIter = papszSensorMetadataFiles;
         papszIter != nullptr && *papszIter != nullptr; ++papszIter)
    {
        if (QSLFindString(papszFileList, *papszIter) < 0)
            papszFileList = QSLAddString(papszFileList, *papszIter);
    }
    if (pszGeorefSideFile != nullptr &&
        QSLFindString(papszFileList, pszGeorefSideFile) < 0)
        papszFileList = QSLAddString(papszFileList, pszGeorefSideFile);
    return papszFileList;
}

/************************************************************************/
/*                          Metadata domains                            */
/************************************************************************/

char **ReadRpcTag(TIFF *hTIFF)
{
    uint16_t nCount = 0;
    double *padfRPC = nullptr;
    if (!TIFFGetField(hTIFF, 50844, &nCount, &padfRPC) || nCount != 92 ||
        padfRPC == nullptr)
        return nullptr;
    QOXStringList aosMD;
    static const char *const apszScalar[] = {
        "ERR_BIAS",   "ERR_RAND",   "LINE_OFF",    "SAMP_OFF",
        "LAT_OFF",    "LONG_OFF",   "HEIGHT_OFF",  "LINE_SCALE",
        "SAMP_SCALE", "LAT_SCALE",  "LONG_SCALE",  "HEIGHT_SCALE"};
    for (int i = 0; i < 12; ++i)
        aosMD.AddNameValue(apszScalar[i], QOXSPrintf("%.15g", padfRPC[i]));
    static const char *const apszCoeffs[] = {"LINE_NUM_COEFF",
                                             "LINE_DEN_COEFF",
                                             "SAMP_NUM_COEFF",
                                             "SAMP_DEN_COEFF"};
    for (int j = 0; j < 4; ++j)
    {
        std::string osValue;
        for (int i = 0; i < 20; ++i)
        {
            if (i > 0)
                osValue += ' ';
            osValue += QOXSPrintf("%.15g", padfRPC[12 + j * 20 + i]);
        }
        aosMD.AddNameValue(apszCoeffs[j], osValue.c_str());
    }
    return aosMD.StealList();
}

void GTiffDataset::LoadSensorMetadata()
{
    if (bExternalMetadataLoaded)
        return;
    bExternalMetadataLoaded = true;

    VOXAMDReaderManager oReaderManager;
    VOXAMDReaderBase *poReader = oReaderManager.GetReader(
        GetDescription(), oOvManager.GetSiblingFiles(), MDRF_ALL);
    if (poReader != nullptr)
    {
        poReader->FillMetadata(&oTIFFMetadata);
        QSLDestroy(papszSensorMetadataFiles);
        papszSensorMetadataFiles = poReader->GetMetadataFiles();
    }
    if (oTIFFMetadata.GetMetadata(MD_DOMAIN_RPC) == nullptr &&
        SelectDirectory())
    {
        char **papszRPC = ReadRpcTag(hTIFF);
        if (papszRPC != nullptr)
        {
            oTIFFMetadata.SetMetadata(papszRPC, MD_DOMAIN_RPC);
            QSLDestroy(papszRPC);
        }
    }
}

void GTiffDataset::LoadExifDomain()
{
    if (bExifLoaded)
        return;
    bExifLoaded = true;
    if (!SelectDirectory())
        return;

    VUQLFILE *fp = VUQ_TIFFGetFile(TIFFClientdata(hTIFF));
    char abyHeader[2] = {0, 0};
    if (fp == nullptr || VUQFSeekL(fp, 0, SEEK_SET) != 0 ||
        VUQFReadL(abyHeader, 1, 2, fp) != 2)
        return;
    const bool bLittleEndian = abyHeader[0] == 'I' && abyHeader[1] == 'I';
#ifdef QOX_MSB
    const int bSwab = bLittleEndian;
#else
    const int bSwab = !bLittleEndian;
#endif

    char **papszEXIF = nullptr;
    int nExifOffset = 0;
    int nInterOffset = 0;
    int nGPSOffset = 0;
    toff_t nOffset = 0;
    if (TIFFGetField(hTIFF, TIFFTAG_EXIFIFD, &nOffset) && nOffset > 0 &&
        nOffset < static_cast<toff_t>(INT_MAX))
    {
        nExifOffset = static_cast<int>(nOffset);
        EXIFExtractMetadata(papszEXIF, fp, nExifOffset, bSwab, 0, nExifOffset,
                            nInterOffset, nGPSOffset);
    }
    if (TIFFGetField(hTIFF, TIFFTAG_GPSIFD, &nOffset) && nOffset > 0 &&
        nOffset < static_cast<toff_t>(INT_MAX))
    {
        nGPSOffset = static_cast<int>(nOffset);
        EXIFExtractMetadata(papszEXIF, fp, nGPSOffset, bSwab, 0, nExifOffset,
                            nInterOffset, nGPSOffset);
    }
    if (papszEXIF != nullptr)
    {
        oTIFFMetadata.SetMetadata(papszEXIF, "EXIF");
        QSLDestroy(papszEXIF);
    }
}

char **GTiffDataset::GetMetadataDomainList()
{
    EnsureGeorefLoaded();
    char **papszDomainList = QSLDuplicate(oTIFFMetadata.GetDomainList());
    char **papszBaseList = VOXADataset::GetMetadataDomainList();
    for (char **papszIter = papszBaseList; papszIter && *papszIter;
         ++papszIter)
    {
        if (QSLFindString(papszDomainList, *papszIter) < 0)
            papszDomainList = QSLAddString(papszDomainList, *papszIter);
    }
    QSLDestroy(papszBaseList);
    for (const char *pszDomain :
         {"", "ProxyOverviewRequest", "RPC", "IMD", "SUBDATASETS", "EXIF",
          "xml:XMP", "COLOR_PROFILE"})
    {
        if (QSLFindString(papszDomainList, pszDomain) < 0 &&
            GetMetadata(pszDomain) != nullptr)
            papszDomainList = QSLAddString(papszDomainList, pszDomain);
    }
    return papszDomainList;
}

char **GTiffDataset::GetMetadata(const char *pszDomain)
{
    if (pszDomain == nullptr || !EQUAL(pszDomain, "IMAGE_STRUCTURE"))
        EnsureGeorefLoaded();
    if (pszDomain != nullptr && EQUAL(pszDomain, "ProxyOverviewRequest"))
        return VOXAPamDataset::GetMetadata(pszDomain);
    if (pszDomain != nullptr && EQUAL(pszDomain, "DERIVED_SUBDATASETS"))
        return VOXADataset::GetMetadata(pszDomain);
    if (pszDomain != nullptr &&
        (EQUAL(pszDomain, "RPC") || EQUAL(pszDomain, "IMD") ||
         EQUAL(pszDomain, "IMAGERY")))
        LoadSensorMetadata();
    else if (pszDomain != nullptr && EQUAL(pszDomain, "EXIF"))
        LoadExifDomain();
    else if (pszDomain != nullptr && EQUAL(pszDomain, "SUBDATASETS"))
        ScanDirectories();
    else if (pszDomain != nullptr && EQUAL(pszDomain, "COLOR_PROFILE") &&
             oTIFFMetadata.GetMetadata("COLOR_PROFILE") == nullptr &&
             SelectDirectory())
    {
        uint32_t nLength = 0;
        unsigned char *pabyICC = nullptr;
        if (TIFFGetField(hTIFF, TIFFTAG_ICCPROFILE, &nLength, &pabyICC) &&
            pabyICC != nullptr && nLength < INT_MAX)
        {
            char *pszBase64 =
                QOXBase64Encode(static_cast<int>(nLength), pabyICC);
            oTIFFMetadata.SetMetadataItem("SOURCE_ICC_PROFILE", pszBase64,
                                          "COLOR_PROFILE");
            VUQFree(pszBase64);
        }
    }
    else if (pszDomain == nullptr || pszDomain[0] == '\0')
        LoadRasterTypeItem();
    return oTIFFMetadata.GetMetadata(pszDomain);
}

const char *GTiffDataset::GetMetadataItem(const char *pszName,
                                          const char *pszDomain)
{
    if (pszDomain == nullptr || !EQUAL(pszDomain, "IMAGE_STRUCTURE"))
        EnsureGeorefLoaded();
    if (pszName == nullptr)
        return nullptr;
    if (pszDomain != nullptr && EQUAL(pszDomain, "ProxyOverviewRequest"))
        return VOXAPamDataset::GetMetadataItem(pszName, pszDomain);
    if (pszDomain != nullptr &&
        (EQUAL(pszDomain, "RPC") || EQUAL(pszDomain, "IMD") ||
         EQUAL(pszDomain, "IMAGERY") || EQUAL(pszDomain, "EXIF") ||
         EQUAL(pszDomain, "SUBDATASETS") || EQUAL(pszDomain, "COLOR_PROFILE")))
        GetMetadata(pszDomain);
    else if ((pszDomain == nullptr || pszDomain[0] == '\0') &&
             EQUAL(pszName, "AREA_OR_POINT"))
        LoadRasterTypeItem();
    else if (pszDomain != nullptr && EQUAL(pszDomain, "_DEBUG_"))
    {
        if (EQUAL(pszName, "TIFFTAG_EXTRASAMPLES"))
        {
            uint16_t nCount = 0;
            uint16_t *panValues = nullptr;
            if (!SelectDirectory() ||
                !TIFFGetField(hTIFF, TIFFTAG_EXTRASAMPLES, &nCount,
                              &panValues) ||
                nCount == 0)
                return nullptr;
            std::string osRet;
            for (int i = 0; i < nCount; ++i)
            {
                if (i > 0)
                    osRet += ',';
                osRet += QOXSPrintf("%d", panValues[i]);
            }
            return QOXSPrintf("%s", osRet.c_str());
        }
        if (EQUAL(pszName, "TIFFTAG_PHOTOMETRIC"))
            return QOXSPrintf("%d", nPhotometric);
        if (EQUAL(pszName, "TIFFTAG_VOXA_METADATA"))
        {
            char *pszText = nullptr;
            if (SelectDirectory() && TIFFGetField(hTIFF, 42112, &pszText))
                return pszText;
            return nullptr;
        }
        if (EQUAL(pszName, "HAS_USED_READ_ENCODED_API"))
            return bHasUsedReadEncodedAPI ? "1" : "0";
        return nullptr;
    }
    else if (pszDomain != nullptr && EQUAL(pszDomain, "TIFF") &&
             EQUAL(pszName, "VOXA_STRUCTURAL_METADATA"))
    {
        VUQLFILE *fp = VUQ_TIFFGetFile(TIFFClientdata(hTIFF));
        const vuq_l_offset nCurOffset = VUQFTellL(fp);
        VUQFSeekL(fp, 0, SEEK_SET);
        std::string osBuffer(1023, '\0');
        const int nRead =
            static_cast<int>(VUQFReadL(&osBuffer[0], 1, 1023, fp));
        VUQFSeekL(fp, nCurOffset, SEEK_SET);
        if (nRead <= 4)
            return nullptr;
        const int nHeader =
            osBuffer[2] == '+' || osBuffer[3] == '+' ? 16 : 8;
        const char *pszPrefix = "VOXA_STRUCTURAL_METADATA_SIZE=";
        if (nRead <= nHeader + 43 ||
            memcmp(osBuffer.data() + nHeader, pszPrefix, 30) != 0)
            return nullptr;
        const int64_t nSize = atoi(osBuffer.c_str() + nHeader + 30);
        const int64_t nEnd = nHeader + 43 + nSize;
        if (nEnd < 0 || nEnd > nRead)
            return nullptr;
        return QOXSPrintf(
            "%s",
            osBuffer.substr(nHeader, static_cast<size_t>(43 + nSize)).c_str());
    }
    return oTIFFMetadata.GetMetadataItem(pszName, pszDomain);
}

/************************************************************************/
/*                            Band getters                              */
/************************************************************************/

const char *GTiffRasterBand::GetDescription() const
{
    poGDS->EnsureGeorefLoaded();
    return osDescription.c_str();
}

char **GTiffRasterBand::GetMetadataDomainList()
{
    poGDS->EnsureGeorefLoaded();
    return QSLDuplicate(oTIFFMetadata.GetDomainList());
}

char **GTiffRasterBand::GetMetadata(const char *pszDomain)
{
    if (pszDomain == nullptr || !EQUAL(pszDomain, "IMAGE_STRUCTURE"))
        poGDS->EnsureGeorefLoaded();
    return oTIFFMetadata.GetMetadata(pszDomain);
}

const char *GTiffRasterBand::GetMetadataItem(const char *pszName,
                                             const char *pszDomain)
{
    if (pszDomain == nullptr || !EQUAL(pszDomain, "IMAGE_STRUCTURE"))
        poGDS->EnsureGeorefLoaded();
    if (pszName != nullptr && pszDomain != nullptr &&
        EQUAL(pszDomain, "TIFF"))
    {
        if (EQUAL(pszName, "JPEGTABLES"))
        {
            uint32_t nLength = 0;
            unsigned char *pabyTables = nullptr;
            if (!poGDS->SelectDirectory() ||
                !TIFFGetField(poGDS->hTIFF, TIFFTAG_JPEGTABLES, &nLength,
                              &pabyTables) ||
                pabyTables == nullptr)
                return nullptr;
            std::string osHex;
            for (uint32_t i = 0; i < nLength && i < 3998; ++i)
                osHex += QOXSPrintf("%02X", pabyTables[i]);
            return QOXSPrintf("%s", osHex.c_str());
        }
        if (EQUAL(pszName, "IFD_OFFSET"))
            return QOXSPrintf("%llu", static_cast<unsigned long long>(
                                        poGDS->nDirectoryOffset));
        int nBlockXOff = 0;
        int nBlockYOff = 0;
        const bool bOffset =
            sscanf(pszName, "BLOCK_OFFSET_%d_%d", &nBlockXOff, &nBlockYOff) ==
            2;
        if (bOffset ||
            sscanf(pszName, "BLOCK_SIZE_%d_%d", &nBlockXOff, &nBlockYOff) == 2)
        {
            if (nBlockXOff < 0 ||
                nBlockXOff >= (nRasterXSize + nBlockXSize - 1) / nBlockXSize ||
                nBlockYOff < 0 ||
                nBlockYOff >= (nRasterYSize + nBlockYSize - 1) / nBlockYSize ||
                !poGDS->SelectDirectory())
                return nullptr;
            const int nBlockId = ComputeBlockId(nBlockXOff, nBlockYOff);
            vuq_l_offset nOffset = 0;
            vuq_l_offset nSize = 0;
            if (!poGDS->LocateBlock(nBlockId, &nOffset, &nSize, nullptr))
                return nullptr;
            return QOXSPrintf("%llu", static_cast<unsigned long long>(
                                        bOffset ? nOffset : nSize));
        }
    }
    return oTIFFMetadata.GetMetadataItem(pszName, pszDomain);
}

double GTiffRasterBand::GetNoDataValue(int *pbSuccess)
{
    poGDS->EnsureGeorefLoaded();
    int bPamSuccess = FALSE;
    const double dfPamNoData =
        VOXAPamRasterBand::GetNoDataValue(&bPamSuccess);
    if (bPamSuccess)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return dfPamNoData;
    }
    int bSuccess = TRUE;
    double dfRet = 0;
    if (bNoDataSet)
        dfRet = dfNoDataValue;
    else if (poGDS->bNoDataSet)
        dfRet = poGDS->dfNoDataValue;
    else if (bNoDataSetAsInt64)
        dfRet = VOXAGetNoDataValueCastToDouble(nNoDataValueInt64);
    else if (poGDS->bNoDataSetAsInt64)
        dfRet = VOXAGetNoDataValueCastToDouble(poGDS->nNoDataValueInt64);
    else if (bNoDataSetAsUInt64)
        dfRet = VOXAGetNoDataValueCastToDouble(nNoDataValueUInt64);
    else if (poGDS->bNoDataSetAsUInt64)
        dfRet = VOXAGetNoDataValueCastToDouble(poGDS->nNoDataValueUInt64);
    else
    {
        if (pbSuccess)
            *pbSuccess = FALSE;
        return dfPamNoData;
    }
    if (pbSuccess)
        *pbSuccess = bSuccess;
    return dfRet;
}

/* The Int64 and UInt64 nodata getters differ only in their type, the
 * members they read and the PAM getter; the value that means "none" is the
 * type's reset value. pfnPamGet must call the PAM base non-virtually. */
template <class T, class PamGetter>
T GTiffRasterBand::GetIntegerNoDataValue(int *pbSuccess, VOXADataType eOwnType,
                                         const char *pszOtherTypeMessage,
                                         bool bBandSet, T nBandValue,
                                         bool bDSSet, T nDSValue,
                                         PamGetter pfnPamGet)
{
    const T nNone = std::is_signed<T>::value ? std::numeric_limits<T>::min()
                                             : std::numeric_limits<T>::max();
    poGDS->EnsureGeorefLoaded();
    if (pbSuccess)
        *pbSuccess = FALSE;
    if (eDataType != eOwnType)
    {
        ReportError(QE_Failure, QOXE_Generic, "%s",
                    eDataType == VDT_Int64 || eDataType == VDT_UInt64
                        ? pszOtherTypeMessage
                        : "GetNoDataValue() should be called instead");
        return nNone;
    }
    int bPamSuccess = FALSE;
    const T nPamNoData = pfnPamGet(&bPamSuccess);
    if (bPamSuccess)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return nPamNoData;
    }
    if (bBandSet || bDSSet)
    {
        if (pbSuccess)
            *pbSuccess = TRUE;
        return bBandSet ? nBandValue : nDSValue;
    }
    return nNone;
}

int64_t GTiffRasterBand::GetNoDataValueAsInt64(int *pbSuccess)
{
    return GetIntegerNoDataValue<int64_t>(
        pbSuccess, VDT_Int64,
        "GetNoDataValueAsUInt64() should be called instead", bNoDataSetAsInt64,
        nNoDataValueInt64, poGDS->bNoDataSetAsInt64, poGDS->nNoDataValueInt64,
        [this](int *pbPam)
        { return VOXAPamRasterBand::GetNoDataValueAsInt64(pbPam); });
}

uint64_t GTiffRasterBand::GetNoDataValueAsUInt64(int *pbSuccess)
{
    return GetIntegerNoDataValue<uint64_t>(
        pbSuccess, VDT_UInt64,
        "GetNoDataValueAsInt64() should be called instead", bNoDataSetAsUInt64,
        nNoDataValueUInt64, poGDS->bNoDataSetAsUInt64,
        poGDS->nNoDataValueUInt64, [this](int *pbPam)
        { return VOXAPamRasterBand::GetNoDataValueAsUInt64(pbPam); });
}

double GTiffRasterBand::GetOffset(int *pbSuccess)
{
    poGDS->EnsureGeorefLoaded();
    if (pbSuccess)
        *pbSuccess = bOffsetScaleSet;
    return dfOffset;
}

double GTiffRasterBand::GetScale(int *pbSuccess)
{
    poGDS->EnsureGeorefLoaded();
    if (pbSuccess)
        *pbSuccess = bOffsetScaleSet;
    return dfScale;
}

const char *GTiffRasterBand::GetUnitType()
{
    poGDS->EnsureGeorefLoaded();
    if (osUnitType.empty())
    {
        poGDS->ResolveSpatialRef();
        if (poGDS->pszVerticalUnit != nullptr)
            return poGDS->pszVerticalUnit;
    }
    return osUnitType.c_str();
}

VOXAColorInterp GTiffRasterBand::GetColorInterpretation()
{
    poGDS->EnsureGeorefLoaded();
    return eColorInterp;
}

VOXAColorTable *GTiffRasterBand::GetColorTable()
{
    poGDS->EnsureGeorefLoaded();
    if (nBand == 1)
        return poGDS->poColorTable;
    return nullptr;
}

QOXErr GTiffRasterBand::GetHistogram(double dfMin, double dfMax, int nBuckets,
                                     uint64_t *panHistogram,
                                     int bIncludeOutOfRange, int bApproxOK,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressData)
{
    poGDS->EnsureGeorefLoaded();
    return VOXAPamRasterBand::GetHistogram(dfMin, dfMax, nBuckets,
                                           panHistogram, bIncludeOutOfRange,
                                           bApproxOK, pfnProgress,
                                           pProgressData);
}

QOXErr GTiffRasterBand::GetDefaultHistogram(double *pdfMin, double *pdfMax,
                                            int *pnBuckets,
                                            uint64_t **ppanHistogram,
                                            int bForce,
                                            VOXAProgressCallback pfnProgress,
                                            void *pProgressData)
{
    poGDS->EnsureGeorefLoaded();
    return VOXAPamRasterBand::GetDefaultHistogram(pdfMin, pdfMax, pnBuckets,
                                                  ppanHistogram, bForce,
                                                  pfnProgress, pProgressData);
}

VOXARasterAttributeTable *GTiffRasterBand::GetDefaultRAT()
{
    poGDS->EnsureGeorefLoaded();
    return VOXAPamRasterBand::GetDefaultRAT();
}
