/*
 * nitfdatasetcreate.cpp: NITF creation (an empty image segment filled
 * through the bands) and copy (uncompressed, JPEG or JPEG 2000 through a
 * registered JPEG 2000 driver), carrying georeferencing, RPCs, NITF metadata,
 * TREs and text, graphic and DES segments of the source.
 */
#include "nitfdataset.h"

#include "voxa_colortable.h"
#include "voxa_mdreader.h"
#include "qox_conv.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

const char *NITFPixelValueType(VOXADataType eType)
{
    switch (eType)
    {
        case VDT_Byte:
        case VDT_UInt16:
        case VDT_UInt32:
            return "INT";
        case VDT_Int16:
        case VDT_Int32:
            return "SI";
        case VDT_Float32:
        case VDT_Float64:
            return "R";
        case VDT_CFloat32:
            return "C";
        case VDT_CInt16:
        case VDT_CInt32:
            QOXError(QE_Failure, QOXE_Generic,
                     "NITF format does not support complex integer data.");
            return nullptr;
        default:
            QOXError(QE_Failure, QOXE_Generic,
                     "Unsupported raster pixel type (%s).",
                     VOXAGetDataTypeName(eType));
            return nullptr;
    }
}

namespace
{

/* The full options: the options with NUMT and NUMS from the TEXT and CGM
 * items (taken from the options, else from the source). */
char **NITFSplitTextAndCGMOptions(VOXADataset *poSrcDS,
                                  QSLConstList papszOptions,
                                  char ***ppapszTextMD, char ***ppapszCgmMD)
{
    char **papszFull = QSLDuplicate(papszOptions);

    char **papszText = QSLFetchNameValueMultiple(papszOptions, "TEXT");
    if (papszText == nullptr && poSrcDS != nullptr)
        papszText = QSLDuplicate(poSrcDS->GetMetadata("TEXT"));
    if (papszText != nullptr)
    {
        int nNUMT = 0;
        for (int i = 0; papszText[i] != nullptr; i++)
            if (STARTS_WITH_CI(papszText[i], "DATA_"))
                nNUMT++;
        if (nNUMT > 0)
            papszFull = QSLAddString(papszFull,
                                     NITFPrintf("NUMT=%d", nNUMT));
    }

    char **papszCgm = QSLFetchNameValueMultiple(papszOptions, "CGM");
    if (papszCgm == nullptr && poSrcDS != nullptr)
        papszCgm = QSLDuplicate(poSrcDS->GetMetadata("CGM"));
    if (papszCgm != nullptr)
    {
        const int nNUMS =
            atoi(QSLFetchNameValueDef(papszCgm, "SEGMENT_COUNT", "0"));
        papszFull =
            QSLAddString(papszFull, NITFPrintf("NUMS=%d", nNUMS));
    }

    *ppapszTextMD = papszText;
    *ppapszCgmMD = papszCgm;
    return papszFull;
}

char **ApplyBlockSize(char **papszFull)
{
    const char *pszBlockSize = QSLFetchNameValue(papszFull, "BLOCKSIZE");
    if (pszBlockSize != nullptr)
    {
        const std::string os = pszBlockSize;
        if (QSLFetchNameValue(papszFull, "BLOCKXSIZE") == nullptr)
            papszFull = QSLSetNameValue(papszFull, "BLOCKXSIZE", os.c_str());
        if (QSLFetchNameValue(papszFull, "BLOCKYSIZE") == nullptr)
            papszFull = QSLSetNameValue(papszFull, "BLOCKYSIZE", os.c_str());
    }
    return papszFull;
}

char **NITFJP2ECWCreationOptions(QSLConstList papszOptions)
{
    char **papszJP2 = QSLAddString(nullptr, "PROFILE=NPJE");
    papszJP2 = QSLAddString(papszJP2, "CODESTREAM_ONLY=TRUE");
    for (int i = 0; papszOptions && papszOptions[i]; i++)
    {
        if (STARTS_WITH_CI(papszOptions[i], "PROFILE="))
        {
            VUQFree(papszJP2[0]);
            papszJP2[0] = QOXStrdup(papszOptions[i]);
        }
        if (STARTS_WITH_CI(papszOptions[i], "TARGET="))
            papszJP2 = QSLAddString(papszJP2, papszOptions[i]);
    }
    return papszJP2;
}

const double adfLayerRates[] = {0.03125, 0.0625, 0.125, 0.25, 0.5,
                                0.6,     0.7,    0.8,   0.9,  1.0,
                                1.1,     1.2,    1.3,   1.5,  1.7,
                                2.0,     2.3,    3.5,   3.9};

double NITFQuality(QSLConstList papszOptions)
{
    double dfQuality = QOXAtof(QSLFetchNameValueDef(papszOptions, "QUALITY", "0"));
    const double dfTarget =
        QOXAtof(QSLFetchNameValueDef(papszOptions, "TARGET", "0"));
    if (dfTarget > 0 && dfTarget < 100)
        dfQuality = 100.0 - dfTarget;
    return dfQuality;
}

char **NITFJP2OpenJPEGCreationOptions(VOXADriver *poJ2KDriver,
                                      QSLConstList papszOptions)
{
    char **papszJP2 = QSLAddString(nullptr, "CODEC=J2K");
    const double dfQuality = NITFQuality(papszOptions);
    for (int i = 0; papszOptions && papszOptions[i]; i++)
        if (STARTS_WITH_CI(papszOptions[i], "BLOCKXSIZE=") ||
            STARTS_WITH_CI(papszOptions[i], "BLOCKYSIZE="))
            papszJP2 = QSLAddString(papszJP2, papszOptions[i]);
    if (dfQuality > 0)
        papszJP2 = QSLSetNameValue(papszJP2, "QUALITY",
                                   NITFPrintf("%f", dfQuality));

    const char *pszProfile = QSLFetchNameValueDef(papszOptions, "PROFILE", "");
    if (!STARTS_WITH_CI(pszProfile, "NPJE"))
    {
        if (EQUAL(pszProfile, "PROFILE_1"))
            papszJP2 = QSLAddString(papszJP2, "PROFILE=PROFILE_1");
        else if (EQUAL(pszProfile, "PROFILE_2"))
            papszJP2 = QSLAddString(papszJP2, "PROFILE=UNRESTRICTED");
        return papszJP2;
    }

    papszJP2 = QSLAddString(papszJP2, "@BLOCKSIZE_STRICT=YES");
    papszJP2 = QSLAddString(papszJP2, "PRECINCTS=");
    std::vector<double> adfRates(std::begin(adfLayerRates),
                                 std::end(adfLayerRates));
    if (STARTS_WITH_CI(pszProfile, "NPJE_NUMERICALLY_LOSSLESS"))
    {
        adfRates.push_back(8.0);
        papszJP2 = QSLAddString(papszJP2, "REVERSIBLE=YES");
    }
    std::string osQuality;
    for (double dfRate : adfRates)
    {
        const double dfLayerQuality = 100.0 / (8.0 / dfRate);
        if (!osQuality.empty())
            osQuality += ',';
        if (dfQuality > 0 && dfLayerQuality > dfQuality)
        {
            osQuality += NITFPrintf("%f", dfQuality).c_str();
            break;
        }
        osQuality += NITFPrintf("%f", dfLayerQuality).c_str();
    }
    papszJP2 = QSLSetNameValue(papszJP2, "QUALITY", osQuality.c_str());
    papszJP2 = QSLAddString(papszJP2, "PROGRESSION=LRCP");
    papszJP2 = QSLAddString(papszJP2, "YCC=NO");
    const char *pszOptList =
        poJ2KDriver->GetMetadataItem(VOXA_DMD_CREATIONOPTIONLIST);
    if (pszOptList != nullptr && strstr(pszOptList, "TLM") != nullptr)
    {
        papszJP2 = QSLAddString(papszJP2, "PLT=YES");
        papszJP2 = QSLAddString(papszJP2, "TLM=YES");
    }
    else
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "TLM option not available in JP2OPENJPEG driver. Use "
                 "OpenJPEG 2.5 or later");
    }
    papszJP2 = QSLAddString(papszJP2, "RESOLUTIONS=6");
    return papszJP2;
}

/* Options pointer list freed on every return. */
struct OptionLists
{
    char **papszFullOptions = nullptr;
    char **papszTextMD = nullptr;
    char **papszCgmMD = nullptr;
    ~OptionLists()
    {
        QSLDestroy(papszFullOptions);
        QSLDestroy(papszTextMD);
        QSLDestroy(papszCgmMD);
    }
};

bool OptionContains(char **papszList, const char *pszText)
{
    for (int i = 0; papszList && papszList[i]; i++)
        if (strstr(papszList[i], pszText) != nullptr)
            return true;
    return false;
}

} // namespace

/* ------------------------------------------------------------------------ */
/*      Create                                                              */
/* ------------------------------------------------------------------------ */

VOXADataset *NITFDataset::Create(const char *pszFilename, int nXSize,
                                 int nYSize, int nBandsIn, VOXADataType eType,
                                 QSLConstList papszOptions)
{
    const char *pszPVType = NITFPixelValueType(eType);
    if (pszPVType == nullptr)
        return nullptr;

    const char *pszIC = QSLFetchNameValue(papszOptions, "IC");
    VOXADriver *poJ2KDriver = nullptr;
    if (pszIC != nullptr && EQUAL(pszIC, "C8"))
    {
        poJ2KDriver =
            static_cast<VOXADriver *>(VOXAGetDriverByName("JP2ECW"));
        if (poJ2KDriver == nullptr ||
            poJ2KDriver->GetMetadataItem(VOXA_DCAP_CREATE) == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to create JPEG2000 encoded NITF files.  The\n"
                     "JP2ECW driver is unavailable, or missing Create "
                     "support.");
            return nullptr;
        }
        if (QOXFetchBool(papszOptions, "J2KLRA", false))
            QOXError(QE_Warning, QOXE_Unsupported,
                     "J2KLRA TRE can only be written in CreateCopy() mode, "
                     "and when using the JP2OPENJPEG driver in NPJE "
                     "profiles");
    }
    else if (pszIC != nullptr && !EQUAL(pszIC, "NC"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unsupported compression (IC=%s) used in direct\n"
                 "NITF File creation",
                 pszIC);
        return nullptr;
    }

    for (const char *pszOpt : {"SDE_TRE", "RPC00B", "RPCTXT"})
        if (QSLFetchNameValue(papszOptions, pszOpt) != nullptr)
            QOXError(QE_Warning, QOXE_Generic,
                     "%s creation option ignored by Create() method (only "
                     "valid in CreateCopy())",
                     pszOpt);

    OptionLists sLists;
    sLists.papszFullOptions = NITFSplitTextAndCGMOptions(
        nullptr, papszOptions, &sLists.papszTextMD, &sLists.papszCgmMD);
    sLists.papszFullOptions = ApplyBlockSize(sLists.papszFullOptions);

    int nIMIndex = 0, nImageCount = 0;
    uint64_t nImageOffset = 0, nICOffset = 0;
    if (!NITFCreateDetailed(pszFilename, nXSize, nYSize, nBandsIn,
                            VOXAGetDataTypeSizeBits(eType), pszPVType,
                            sLists.papszFullOptions, &nIMIndex, &nImageCount,
                            &nImageOffset, &nICOffset))
        return nullptr;

    VOXADataset *poWritableJ2KDataset = nullptr;
    if (poJ2KDriver != nullptr)
    {
        char **papszJP2Options =
            NITFJP2ECWCreationOptions(sLists.papszFullOptions);
        const NITFText osDSName(NITFPrintf(
            "/vuqsubfile/%llu_%d,%s",
            static_cast<unsigned long long>(nImageOffset), -1, pszFilename));
        poWritableJ2KDataset = poJ2KDriver->Create(
            osDSName, nXSize, nYSize, nBandsIn, eType, papszJP2Options);
        QSLDestroy(papszJP2Options);
        if (poWritableJ2KDataset == nullptr)
            return nullptr;
    }

    VOXAOpenInfo oOpenInfo(pszFilename, VOXA_OF_UPDATE);
    NITFDataset *poDS =
        OpenSegment(&oOpenInfo, poWritableJ2KDataset, true, nIMIndex);
    if (poDS == nullptr)
        return nullptr;
    poDS->SetCreationState(nImageOffset, nIMIndex, nImageCount, nICOffset,
                           sLists.papszTextMD, sLists.papszCgmMD,
                           papszOptions);
    sLists.papszTextMD = nullptr;
    sLists.papszCgmMD = nullptr;
    return poDS;
}

/* ------------------------------------------------------------------------ */
/*      CreateCopy                                                          */
/* ------------------------------------------------------------------------ */

VOXADataset *NITFDataset::CreateCopy(const char *pszFilename,
                                     VOXADataset *poSrcDS, int bStrict,
                                     QSLConstList papszOptions,
                                     VOXAProgressCallback pfnProgress,
                                     void *pProgressData)
{
    const int nBands = poSrcDS->GetRasterCount();
    if (nBands == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unable to export files with zero bands.");
        return nullptr;
    }
    VOXARasterBand *poBand1 = poSrcDS->GetRasterBand(1);
    if (poBand1 == nullptr)
        return nullptr;
    if (pfnProgress == nullptr)
        pfnProgress = VOXADummyProgress;

    /* ---- Compression ---- */
    VOXADriver *poJ2KDriver = nullptr;
    const char *pszJPEG2000_DRIVER =
        QSLFetchNameValue(papszOptions, "JPEG2000_DRIVER");
    if (pszJPEG2000_DRIVER != nullptr)
        poJ2KDriver =
            static_cast<VOXADriver *>(VOXAGetDriverByName(pszJPEG2000_DRIVER));

    const char *pszIC = QSLFetchNameValue(papszOptions, "IC");
    bool bJPEG = false;
    if (pszIC == nullptr || EQUAL(pszIC, "NC"))
    {
        /* uncompressed */
    }
    else if (EQUAL(pszIC, "C3") || EQUAL(pszIC, "M3"))
    {
        bJPEG = true;
    }
    else if (EQUAL(pszIC, "C8"))
    {
        if (pszJPEG2000_DRIVER == nullptr)
        {
            poJ2KDriver =
                static_cast<VOXADriver *>(VOXAGetDriverByName("JP2ECW"));
            if (poJ2KDriver != nullptr &&
                poJ2KDriver->GetMetadataItem(VOXA_DCAP_CREATECOPY) == nullptr)
                poJ2KDriver = nullptr;
            if (poJ2KDriver == nullptr)
                poJ2KDriver =
                    static_cast<VOXADriver *>(VOXAGetDriverByName("JP2KAK"));
            if (poJ2KDriver == nullptr)
                poJ2KDriver = static_cast<VOXADriver *>(
                    VOXAGetDriverByName("JP2OPENJPEG"));
        }
        if (poJ2KDriver == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unable to write JPEG2000 compressed NITF file.\n"
                     "No 'subfile' JPEG2000 write supporting drivers are\n"
                     "configured.");
            return nullptr;
        }
        if (QOXFetchBool(papszOptions, "J2KLRA", false))
        {
            if (!EQUAL(poJ2KDriver->GetDescription(), "JP2OPENJPEG"))
                QOXError(QE_Warning, QOXE_Unsupported,
                         "J2KLRA TRE can only be written when using the "
                         "JP2OPENJPEG driver in NPJE profiles");
            else if (!STARTS_WITH_CI(
                         QSLFetchNameValueDef(papszOptions, "PROFILE", ""),
                         "NPJE"))
                QOXError(QE_Warning, QOXE_Unsupported,
                         "J2KLRA TRE can only be written in NPJE profiles");
        }
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Only IC=NC (uncompressed), IC=C3/M3 (JPEG) and IC=C8 "
                 "(JPEG2000)\nallowed with NITF CreateCopy method.");
        return nullptr;
    }

    /* ---- Pixel type ---- */
    VOXADataType eType = poBand1->GetRasterDataType();
    if (!bStrict && (eType == VDT_CInt16 || eType == VDT_CInt32))
        eType = VDT_CFloat32;

    OptionLists sLists;
    sLists.papszFullOptions = NITFSplitTextAndCGMOptions(
        poSrcDS, papszOptions, &sLists.papszTextMD, &sLists.papszCgmMD);
    sLists.papszFullOptions = ApplyBlockSize(sLists.papszFullOptions);
    char **&papszFullOptions = sLists.papszFullOptions;

    /* ---- NITF metadata of a NITF source ---- */
    const bool bUseSrcNITFMetadata =
        QOXFetchBool(papszOptions, "USE_SRC_NITF_METADATA", true);
    char **papszSrcMD = poSrcDS->GetMetadata();
    if (bUseSrcNITFMetadata)
    {
        const bool bBLOCKAOptions = OptionContains(papszFullOptions, "BLOCKA_");
        for (int i = 0; papszSrcMD && papszSrcMD[i]; i++)
        {
            const bool bBLOCKA = STARTS_WITH_CI(papszSrcMD[i], "NITF_BLOCKA") &&
                                 !bBLOCKAOptions &&
                                 !OptionContains(papszFullOptions,
                                                 "TRE=BLOCKA=");
            const bool bFHDR = STARTS_WITH_CI(papszSrcMD[i], "NITF_FHDR") &&
                               QSLFetchNameValue(papszOptions, "FHDR") ==
                                   nullptr;
            if (!bBLOCKA && !bFHDR)
                continue;
            char *pszName = nullptr;
            const char *pszValue =
                QOXParseNameValue(papszSrcMD[i] + 5, &pszName);
            if (pszName != nullptr && pszValue != nullptr &&
                QSLFetchNameValue(papszFullOptions, pszName) == nullptr)
                papszFullOptions =
                    QSLSetNameValue(papszFullOptions, pszName, pszValue);
            VUQFree(pszName);
        }

        char **papszTRE = poSrcDS->GetMetadata("TRE");
        for (int i = 0; papszTRE && papszTRE[i]; i++)
        {
            if (STARTS_WITH_CI(papszTRE[i], "RPFHDR") ||
                STARTS_WITH_CI(papszTRE[i], "RPFIMG") ||
                STARTS_WITH_CI(papszTRE[i], "RPFDES"))
                continue;
            if (STARTS_WITH_CI(papszTRE[i], "BLOCKA") &&
                OptionContains(papszFullOptions, "BLOCKA_"))
                continue;
            const char *pszEq = strchr(papszTRE[i], '=');
            if (pszEq == nullptr)
                continue;
            const std::string osTag(papszTRE[i], pszEq - papszTRE[i]);
            if (OptionContains(papszFullOptions,
                               ("TRE=" + osTag).c_str()))
                continue;
            papszFullOptions = QSLAddString(
                papszFullOptions,
                (std::string("TRE=") + papszTRE[i]).c_str());
        }
    }

    /* ---- IREP ---- */
    if (QSLFetchNameValue(papszFullOptions, "IREP") == nullptr)
    {
        if (((bJPEG && nBands == 3) || (!bJPEG && nBands >= 3)) &&
            eType == VDT_Byte &&
            poSrcDS->GetRasterBand(1)->GetColorInterpretation() ==
                VCI_RedBand &&
            poSrcDS->GetRasterBand(2)->GetColorInterpretation() ==
                VCI_GreenBand &&
            poSrcDS->GetRasterBand(3)->GetColorInterpretation() ==
                VCI_BlueBand)
        {
            papszFullOptions = QSLSetNameValue(papszFullOptions, "IREP",
                                               bJPEG ? "YCbCr601" : "RGB");
        }
        else if (nBands == 1 && eType == VDT_Byte &&
                 poBand1->GetColorTable() != nullptr)
        {
            papszFullOptions =
                QSLSetNameValue(papszFullOptions, "IREP", "RGB/LUT");
            papszFullOptions = QSLSetNameValue(
                papszFullOptions, "LUT_SIZE",
                NITFPrintf(
                    "%d", poBand1->GetColorTable()->GetColorEntryCount()));
        }
        else if (VOXADataTypeIsComplex(eType))
            papszFullOptions =
                QSLSetNameValue(papszFullOptions, "IREP", "NODISPLY");
        else
            papszFullOptions = QSLSetNameValue(papszFullOptions, "IREP", "MONO");
    }

    /* ---- Georeferencing ---- */
    int nCloneFlags = CLONE_PAM_DEFAULT;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    const bool bHasGeoTransform =
        poSrcDS->GetGeoTransform(adfGeoTransform) == QE_None;
    bool bWriteGeoTransform = false;
    bool bWriteGCPs = false;
    bool bManualWriteOfIGEOLO = false;
    int nZone = 0;
    double adfManualCorners[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    const ZEKSpatialReference *poSrcSRS = poSrcDS->GetSpatialRef();
    if (poSrcSRS == nullptr)
        poSrcSRS = poSrcDS->GetGCPSpatialRef();
    if (poSrcSRS != nullptr && !poSrcSRS->IsEmpty())
    {
        const QOXErr eErrType = bStrict ? QE_Failure : QE_Warning;
        ZEKSpatialReference oWGS84;
        oWGS84.SetWellKnownGeogCS("WGS84");
        if (!poSrcSRS->IsSameGeogCS(&oWGS84))
        {
            QOXError(eErrType, QOXE_Unsupported,
                     "NITF only supports WGS84 geographic and UTM "
                     "projections.\n");
            if (bStrict)
                return nullptr;
        }

        const bool bGeog = poSrcSRS->IsGeographic() &&
                           poSrcSRS->GetPrimeMeridian() == 0.0;
        if (QOXFetchBool(papszFullOptions, "SDE_TRE", false))
        {
            if (bGeog && bHasGeoTransform && adfGeoTransform[2] == 0.0 &&
                adfGeoTransform[4] == 0.0 && adfGeoTransform[5] < 0.0)
            {
                const char *pszICORDS =
                    QSLFetchNameValue(papszFullOptions, "ICORDS");
                if (pszICORDS != nullptr && EQUAL(pszICORDS, "D"))
                {
                    papszFullOptions =
                        QSLSetNameValue(papszFullOptions, "ICORDS", "G");
                    QOXError(QE_Warning, QOXE_Generic,
                             "Forcing ICORDS=G when writing GEOLOB");
                }
                char szGEOLOB[64];
                QOXsnprintf(szGEOLOB, sizeof(szGEOLOB), "%09d%09d",
                            static_cast<int>(360 / adfGeoTransform[1] + 0.5),
                            static_cast<int>(-360 / adfGeoTransform[5] + 0.5));
                const QOXString osGEOLOB =
                    QOXString(szGEOLOB) +
                    NITFPrintf("%#+015.10f%#+015.10f",
                                       adfGeoTransform[0], adfGeoTransform[3]);
                bool bReplaced = false;
                for (int i = 0; papszFullOptions && papszFullOptions[i]; i++)
                {
                    if (strstr(papszFullOptions[i], "TRE=GEOLOB=") != nullptr)
                    {
                        QOXDebug("NITF",
                                 "GEOLOB TRE was explicitly defined before.  "
                                 "Overriding it with current georeferencing "
                                 "info.");
                        VUQFree(papszFullOptions[i]);
                        papszFullOptions[i] = QOXStrdup(
                            ("TRE=GEOLOB=" + std::string(osGEOLOB.c_str()))
                                .c_str());
                        bReplaced = true;
                        break;
                    }
                }
                if (!bReplaced)
                    papszFullOptions = QSLAddString(
                        papszFullOptions,
                        ("TRE=GEOLOB=" + std::string(osGEOLOB.c_str())).c_str());

                if (!OptionContains(papszFullOptions, "FILE_TRE=GEOPSB=") &&
                    !OptionContains(papszFullOptions, "TRE=GEOPSB="))
                {
                    std::string osGEOPSB(443, ' ');
                    auto Put = [&osGEOPSB](size_t nOff, const char *psz)
                    { osGEOPSB.replace(nOff, strlen(psz), psz); };
                    Put(0, "GEO");
                    Put(3, "DEG");
                    Put(6, "World Geodetic System 1984");
                    Put(86, "WGE");
                    Put(90, "World Geodetic System 1984");
                    Put(170, "WE");
                    Put(173, "Geodetic");
                    Put(253, "GEOD");
                    Put(257, "Mean Sea");
                    Put(337, "MSL");
                    Put(341, "000000000000000");
                    Put(439, "0000");
                    papszFullOptions = QSLAddString(
                        papszFullOptions, ("FILE_TRE=GEOPSB=" + osGEOPSB).c_str());
                }
                else
                {
                    QOXDebug("NITF", "GEOPSB TRE was explicitly defined "
                                     "before. Keeping it.");
                }
            }
            else
            {
                QOXError(eErrType, QOXE_Unsupported,
                         "Georeferencing info isn't compatible with writing a "
                         "GEOLOB TRE (only geographic SRS handled for now)");
                if (bStrict)
                    return nullptr;
            }
        }

        bWriteGeoTransform = bHasGeoTransform;
        bWriteGCPs = !bHasGeoTransform && poSrcDS->GetGCPCount() == 4;

        const char *pszICORDS = QSLFetchNameValue(papszFullOptions, "ICORDS");
        const char *pszIGEOLO = QSLFetchNameValue(papszFullOptions, "IGEOLO");
        if (pszIGEOLO != nullptr && pszICORDS == nullptr)
        {
            QOXError(eErrType, QOXE_Generic, "IGEOLO specified, but ICORDS not.%s",
                     bStrict ? "" : " Ignoring IGEOLO");
            if (bStrict)
                return nullptr;
        }

        if (pszIGEOLO != nullptr && pszICORDS != nullptr)
        {
            bWriteGeoTransform = false;
            bWriteGCPs = false;
            nCloneFlags &= ~(CLONE_GEOTRANSFORM | CLONE_PROJECTION);
        }
        else if (bGeog)
        {
            if (pszICORDS == nullptr)
                papszFullOptions =
                    QSLSetNameValue(papszFullOptions, "ICORDS", "G");
            else if (!EQUAL(pszICORDS, "G") && !EQUAL(pszICORDS, "D"))
            {
                QOXError(eErrType, QOXE_Generic,
                         "Inconsistent ICORDS value with SRS : %s%s.\n",
                         pszICORDS, bStrict ? "" : ". Setting it to G instead");
                if (bStrict)
                    return nullptr;
                papszFullOptions =
                    QSLSetNameValue(papszFullOptions, "ICORDS", "G");
            }
        }
        else
        {
            int bNorth = FALSE;
            nZone = poSrcSRS->GetUTMZone(&bNorth);
            if (nZone < 1)
            {
                QOXError(eErrType, QOXE_Unsupported,
                         "NITF only supports WGS84 geographic and UTM "
                         "projections.\n");
                if (bStrict)
                    return nullptr;
            }
            else
            {
                const char *pszHemi = bNorth ? "N" : "S";
                if (pszICORDS == nullptr)
                    papszFullOptions =
                        QSLSetNameValue(papszFullOptions, "ICORDS", pszHemi);
                else if (EQUAL(pszICORDS, pszHemi))
                {
                    /* consistent */
                }
                else if ((EQUAL(pszICORDS, "G") || EQUAL(pszICORDS, "D")) &&
                         bWriteGeoTransform)
                {
                    /* Corner centres reprojected to geographic. */
                    const double *gt = adfGeoTransform;
                    const int nXSize = poSrcDS->GetRasterXSize();
                    const int nYSize = poSrcDS->GetRasterYSize();
                    double ulx = gt[0] + 0.5 * gt[1] + 0.5 * gt[2];
                    double uly = gt[3] + 0.5 * gt[4] + 0.5 * gt[5];
                    double urx = ulx + gt[1] * (nXSize - 1);
                    double ury = uly + gt[4] * (nXSize - 1);
                    double lrx = urx + gt[2] * (nYSize - 1);
                    double lry = ury + gt[5] * (nYSize - 1);
                    double llx = ulx + gt[2] * (nYSize - 1);
                    double lly = uly + gt[5] * (nYSize - 1);
                    ZEKSpatialReference oGeog;
                    oGeog.SetWellKnownGeogCS("WGS84");
                    oGeog.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
                    ZEKSpatialReference oSrc(*poSrcSRS);
                    oSrc.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
                    ZEKCoordinateTransformation *poCT =
                        ZEKCreateCoordinateTransformation(&oSrc, &oGeog);
                    bool bOK = poCT != nullptr &&
                               poCT->Transform(1, &ulx, &uly) &&
                               poCT->Transform(1, &urx, &ury) &&
                               poCT->Transform(1, &lrx, &lry) &&
                               poCT->Transform(1, &llx, &lly);
                    if (poCT)
                        ZEKCoordinateTransformation::DestroyCT(poCT);
                    if (!bOK)
                    {
                        QOXError(QE_Failure, QOXE_Generic,
                                 "Cannot reproject UTM coordinates to "
                                 "geographic ones");
                        return nullptr;
                    }
                    const double adf[8] = {ulx, uly, urx, ury,
                                           lrx, lry, llx, lly};
                    memcpy(adfManualCorners, adf, sizeof(adf));
                    bManualWriteOfIGEOLO = true;
                    nZone = 0;
                    bWriteGeoTransform = false;
                    nCloneFlags &= ~(CLONE_GEOTRANSFORM | CLONE_PROJECTION);
                }
                else
                {
                    QOXError(QE_Failure, QOXE_Unsupported,
                             "Inconsistent ICORDS value with SRS : %s.",
                             pszICORDS);
                    return nullptr;
                }
            }
        }
    }
    if (!bUseSrcNITFMetadata)
        nCloneFlags &= ~CLONE_METADATA;

    /* ---- RPC ---- */
    char **papszRPC = poSrcDS->GetMetadata("RPC");
    if (papszRPC != nullptr && bUseSrcNITFMetadata &&
        QOXFetchBool(papszFullOptions, "RPC00B", true))
    {
        if (!OptionContains(papszFullOptions, "TRE=RPC00B="))
        {
            int bPrecisionLoss = FALSE;
            char *pszRPC = NITFFormatRPC00BText(papszRPC, &bPrecisionLoss);
            if (pszRPC == nullptr)
            {
                QOXError(bStrict ? QE_Failure : QE_Warning, QOXE_Unsupported,
                         "Cannot format a valid RPC00B TRE from the RPC "
                         "metadata");
                if (bStrict)
                    return nullptr;
            }
            else
            {
                papszFullOptions = QSLAddString(
                    papszFullOptions,
                    (std::string("TRE=RPC00B=") + pszRPC).c_str());
                VUQFree(pszRPC);
                if (!bPrecisionLoss)
                    nCloneFlags &= ~CLONE_METADATA;
            }
        }
        else
        {
            QOXDebug("NITF", "Both TRE=RPC00B and RPC metadata are available. "
                             "Ignoring RPC metadata and re-using source "
                             "TRE=RPC00B");
        }
    }
    else if (!QOXFetchBool(papszFullOptions, "RPC00B", true))
    {
        for (int i = 0; papszFullOptions && papszFullOptions[i]; i++)
        {
            if (strstr(papszFullOptions[i], "TRE=RPC00B=") != nullptr)
            {
                papszFullOptions = QSLRemoveStrings(papszFullOptions, i, 1,
                                                    nullptr);
                break;
            }
        }
    }
    if (papszRPC != nullptr && QOXFetchBool(papszFullOptions, "RPCTXT", false))
        VOXASaveRpcTextFile(QOXString(pszFilename), papszRPC);

    const char *pszPVType = NITFPixelValueType(eType);
    if (pszPVType == nullptr)
        return nullptr;

    /* ---- JPEG 2000 block sizes ---- */
    const int nXSize = poSrcDS->GetRasterXSize();
    const int nYSize = poSrcDS->GetRasterYSize();
    if (poJ2KDriver != nullptr)
    {
        const char *pszProfile =
            QSLFetchNameValueDef(papszFullOptions, "PROFILE", "");
        if (EQUAL(poJ2KDriver->GetDescription(), "JP2ECW"))
        {
            pszProfile = QSLFetchNameValueDef(papszFullOptions, "PROFILE", "NPJE");
            if (STARTS_WITH_CI(pszProfile, "NPJE") &&
                (nXSize >= 1024 || nYSize >= 1024))
            {
                for (const char *pszKey : {"BLOCKXSIZE", "BLOCKYSIZE"})
                {
                    const int nBS =
                        atoi(QSLFetchNameValueDef(papszFullOptions, pszKey, "0"));
                    if (nBS > 0 && nBS != 1024)
                        QOXError(QE_Warning, QOXE_Generic,
                                 "%s != 1024 inconsistent with PROFILE=NPJE",
                                 pszKey);
                    if (QSLFetchNameValue(papszFullOptions, pszKey) == nullptr)
                        papszFullOptions =
                            QSLSetNameValue(papszFullOptions, pszKey, "1024");
                }
            }
        }
        else if (EQUAL(poJ2KDriver->GetDescription(), "JP2OPENJPEG"))
        {
            if (EQUAL(pszProfile, "EPJE"))
                QOXError(QE_Warning, QOXE_Generic,
                         "PROFILE=EPJE not handled by JP2OPENJPEG driver");
            for (const char *pszKey : {"BLOCKXSIZE", "BLOCKYSIZE"})
            {
                const int nBS =
                    atoi(QSLFetchNameValueDef(papszFullOptions, pszKey, "0"));
                if (STARTS_WITH_CI(pszProfile, "NPJE") && nBS != 0 &&
                    nBS != 1024)
                    QOXError(QE_Warning, QOXE_Generic,
                             "PROFILE=NPJE implies 1024x1024 tiles");
                if ((nXSize >= 1024 || nYSize >= 1024 ||
                     STARTS_WITH_CI(pszProfile, "NPJE")) &&
                    QSLFetchNameValue(papszFullOptions, pszKey) == nullptr)
                    papszFullOptions =
                        QSLSetNameValue(papszFullOptions, pszKey, "1024");
            }
            if (STARTS_WITH_CI(pszProfile, "NPJE") &&
                QOXFetchBool(papszFullOptions, "J2KLRA", true))
            {
                std::vector<double> adfRates(std::begin(adfLayerRates),
                                             std::end(adfLayerRates));
                const int nABPP = atoi(QSLFetchNameValueDef(
                    papszFullOptions, "ABPP",
                    NITFPrintf("%d", VOXAGetDataTypeSizeBits(eType))));
                if (EQUAL(pszProfile, "NPJE") ||
                    EQUAL(pszProfile, "NPJE_NUMERICALLY_LOSSLESS"))
                    adfRates.push_back(nABPP);
                const double dfQuality = NITFQuality(papszFullOptions);
                if (dfQuality != 0)
                {
                    for (size_t i = 0; i < adfRates.size(); i++)
                    {
                        if (100.0 / (8.0 / adfRates[i]) > dfQuality)
                        {
                            adfRates[i] = dfQuality / 100.0 * nABPP;
                            adfRates.resize(i + 1);
                            break;
                        }
                    }
                }
                QOXString osTRE("TRE=J2KLRA=0");
                osTRE += "05";
                osTRE += NITFPrintf("%05d", nBands);
                osTRE += NITFPrintf("%03d",
                                            static_cast<int>(adfRates.size()));
                for (size_t i = 0; i < adfRates.size(); i++)
                    osTRE += NITFPrintf("%03d%09.6f",
                                                static_cast<int>(i),
                                                adfRates[i]);
                papszFullOptions = QSLAddString(papszFullOptions, osTRE.c_str());
            }
        }
    }

    /* ---- Layout ---- */
    int nIMIndex = 0, nImageCount = 0;
    uint64_t nImageOffset = 0, nICOffset = 0;
    if (!NITFCreateDetailed(pszFilename, nXSize, nYSize, nBands,
                            VOXAGetDataTypeSizeBits(eType), pszPVType,
                            papszFullOptions, &nIMIndex, &nImageCount,
                            &nImageOffset, &nICOffset))
        return nullptr;

    NITFDataset *poDstDS = nullptr;
    const int nReopenIndex = nImageCount == 1 ? -1 : nIMIndex;

    if (poJ2KDriver != nullptr || bJPEG)
    {
        if (poJ2KDriver != nullptr)
        {
            const NITFText osDSName(NITFPrintf(
                "/vuqsubfile/%llu_%d,%s",
                static_cast<unsigned long long>(nImageOffset), -1,
                pszFilename));
            char **papszJP2 = nullptr;
            if (EQUAL(poJ2KDriver->GetDescription(), "JP2ECW"))
                papszJP2 = NITFJP2ECWCreationOptions(papszFullOptions);
            else if (EQUAL(poJ2KDriver->GetDescription(), "JP2KAK"))
            {
                papszJP2 = QSLAddString(nullptr, "CODEC=J2K");
                for (int i = 0; papszFullOptions && papszFullOptions[i]; i++)
                    for (const char *pszPrefix :
                         {"QUALITY=", "BLOCKXSIZE=", "BLOCKYSIZE=", "LAYERS=",
                          "ROI="})
                        if (STARTS_WITH_CI(papszFullOptions[i], pszPrefix))
                            papszJP2 =
                                QSLAddString(papszJP2, papszFullOptions[i]);
            }
            else if (EQUAL(poJ2KDriver->GetDescription(), "JP2OPENJPEG"))
                papszJP2 = NITFJP2OpenJPEGCreationOptions(poJ2KDriver,
                                                          papszFullOptions);
            else
                papszJP2 = QSLAddString(nullptr, "FORMAT=JPC");

            VOXADataset *poJ2KDataset = poJ2KDriver->CreateCopy(
                osDSName, poSrcDS, FALSE, papszJP2, pfnProgress,
                pProgressData);
            QSLDestroy(papszJP2);
            if (poJ2KDataset == nullptr)
                return nullptr;
            VOXAClose(poJ2KDataset);
            if (!NITFPatchImageLengthAndCOMRAT(
                    pszFilename, nIMIndex, nImageOffset,
                    static_cast<int64_t>(nXSize) * nYSize * nBands, "C8",
                    nICOffset, papszFullOptions))
                return nullptr;
        }
        else
        {
            NITFFileHandle *psFile = NITFOpen(pszFilename, TRUE);
            if (psFile == nullptr)
                return nullptr;
            const bool bOK = NITFWriteJPEGImageSegment(
                poSrcDS, psFile->fp, nImageOffset, papszFullOptions,
                pfnProgress, pProgressData);
            NITFClose(psFile);
            if (!bOK)
                return nullptr;
            if (!NITFPatchImageLengthAndCOMRAT(
                    pszFilename, nIMIndex, nImageOffset,
                    static_cast<int64_t>(nXSize) * nYSize * nBands, pszIC,
                    nICOffset, papszFullOptions))
                return nullptr;
        }

        if (nIMIndex + 1 == nImageCount &&
            !NITFAppendExtraSegments(pszFilename, sLists.papszCgmMD,
                                     sLists.papszTextMD, papszFullOptions))
            return nullptr;

        VOXAOpenInfo oOpenInfo(pszFilename, VOXA_OF_UPDATE);
        poDstDS = OpenSegment(&oOpenInfo, nullptr, true, nReopenIndex);
        if (poDstDS == nullptr)
            return nullptr;
    }
    else
    {
        if (nIMIndex + 1 == nImageCount &&
            !NITFAppendExtraSegments(pszFilename, sLists.papszCgmMD,
                                     sLists.papszTextMD, papszFullOptions))
            return nullptr;

        QOXErrorNum nLastErrNo = QOXGetLastErrorNo();
        QOXErr eLastErrType = QOXGetLastErrorType();
        std::string osLastErrorMsg = QOXGetLastErrorMsg();
        QOXErrorReset();
        VOXAOpenInfo oOpenInfo(pszFilename, VOXA_OF_UPDATE);
        poDstDS = OpenSegment(&oOpenInfo, nullptr, true, nReopenIndex);
        if (poDstDS == nullptr)
            return nullptr;
        if (QOXGetLastErrorType() == QE_None && eLastErrType != QE_None)
            QOXErrorSetState(eLastErrType, nLastErrNo, osLastErrorMsg.c_str());

        const int nPixelSize = VOXAGetDataTypeSizeBytes(eType);
        std::vector<unsigned char> abyLine;
        try
        {
            abyLine.resize(static_cast<size_t>(nXSize) * nPixelSize);
        }
        catch (const std::exception &)
        {
            QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
            delete poDstDS;
            return nullptr;
        }
        for (int iBand = 0; iBand < nBands; iBand++)
        {
            VOXARasterBand *poSrcBand = poSrcDS->GetRasterBand(iBand + 1);
            VOXARasterBand *poDstBand = poDstDS->GetRasterBand(iBand + 1);
            if (poSrcBand == nullptr || poDstBand == nullptr)
            {
                delete poDstDS;
                return nullptr;
            }
            if (poSrcBand->GetColorTable() != nullptr)
                poDstBand->SetColorTable(poSrcBand->GetColorTable());

            for (int iLine = 0; iLine < nYSize; iLine++)
            {
                QOXErr eErr = poSrcBand->RasterIO(
                    VF_Read, 0, iLine, nXSize, 1, abyLine.data(), nXSize, 1,
                    eType, 0, 0, nullptr);
                if (eErr == QE_None)
                    eErr = poDstBand->RasterIO(VF_Write, 0, iLine, nXSize, 1,
                                               abyLine.data(), nXSize, 1,
                                               eType, 0, 0, nullptr);
                if (eErr != QE_None)
                {
                    delete poDstDS;
                    return nullptr;
                }
                if (!pfnProgress(((iLine + 1) / static_cast<double>(nYSize) +
                                  iBand) /
                                     nBands,
                                 nullptr, pProgressData))
                {
                    QOXError(QE_Failure, QOXE_Interrupted, "User terminated");
                    delete poDstDS;
                    return nullptr;
                }
            }
        }
    }

    /* ---- Georeferencing written ---- */
    if (bManualWriteOfIGEOLO)
    {
        if (!NITFWriteIGEOLO(poDstDS->psImage, poDstDS->psImage->chICORDS,
                             poDstDS->psImage->nZone, adfManualCorners[0],
                             adfManualCorners[1], adfManualCorners[2],
                             adfManualCorners[3], adfManualCorners[4],
                             adfManualCorners[5], adfManualCorners[6],
                             adfManualCorners[7]))
        {
            delete poDstDS;
            return nullptr;
        }
    }
    else if (bWriteGeoTransform && poDstDS->psImage != nullptr)
    {
        poDstDS->psImage->nZone = nZone;
        poDstDS->SetGeoTransform(adfGeoTransform);
    }
    else if (bWriteGCPs && poDstDS->psImage != nullptr)
    {
        poDstDS->psImage->nZone = nZone;
        poDstDS->SetGCPs(poSrcDS->GetGCPCount(), poSrcDS->GetGCPs(),
                         poSrcDS->GetGCPSpatialRef());
    }

    poDstDS->CloneInfo(poSrcDS, nCloneFlags);

    if ((nCloneFlags & CLONE_METADATA) == 0)
    {
        char **papszSrcDefault = poSrcDS->GetMetadata();
        if (papszSrcDefault != nullptr)
        {
            const int nSavedFlags = poDstDS->GetMOFlags();
            if (bUseSrcNITFMetadata)
            {
                if (QSLCount(papszSrcDefault) !=
                    QSLCount(poDstDS->GetMetadata()))
                    poDstDS->SetMetadata(papszSrcDefault);
            }
            else
            {
                char **papszDstMD = QSLDuplicate(poDstDS->GetMetadata());
                bool bAdded = false;
                for (int i = 0; papszSrcDefault[i]; i++)
                {
                    if (!STARTS_WITH(papszSrcDefault[i], "NITF_"))
                    {
                        papszDstMD =
                            QSLAddString(papszDstMD, papszSrcDefault[i]);
                        bAdded = true;
                    }
                }
                if (bAdded)
                    poDstDS->SetMetadata(papszDstMD);
                QSLDestroy(papszDstMD);
            }
            poDstDS->SetMOFlags(nSavedFlags);
        }
    }

    return poDstDS;
}
