/*
 * envidataset.cpp: the "ENVI" driver: finding the header of a data file,
 * setting up bands, metadata and georeferencing from its items, creating
 * new pairs, and deciding when the header is written back.
 */
#include "envidataset.h"
#include "rawdriverutil.h"

#include "voxa_colortable.h"
#include "voxa_frmts.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace
{

bool EnviIsRpcOrEnviDomain(const char *pszDomain)
{
    return pszDomain != nullptr &&
           (EQUAL(pszDomain, "RPC") || EQUAL(pszDomain, "ENVI"));
}

}  // namespace

/************************************************************************/
/*                            ENVIRasterBand                            */
/************************************************************************/

ENVIRasterBand::ENVIRasterBand(VOXADataset *poDSIn, int nBandIn,
                               VUQLFILE *fpRawIn, uint64_t nImgOffsetIn,
                               int nPixelOffsetIn, int nLineOffsetIn,
                               VOXADataType eDataTypeIn, int bNativeOrder)
    : RawRasterBand(poDSIn, nBandIn, fpRawIn, nImgOffsetIn, nPixelOffsetIn,
                    nLineOffsetIn, eDataTypeIn, bNativeOrder, OwnFP::No)
{
}

void ENVIRasterBand::SetDescription(const char *pszDescription)
{
    static_cast<ENVIDataset *>(poDS)->bHeaderDirty = true;
    RawRasterBand::SetDescription(pszDescription);
}

QOXErr ENVIRasterBand::SetCategoryNames(char **papszNames)
{
    static_cast<ENVIDataset *>(poDS)->bHeaderDirty = true;
    return RawRasterBand::SetCategoryNames(papszNames);
}

QOXErr ENVIRasterBand::SetNoDataValue(double dfNoData)
{
    static_cast<ENVIDataset *>(poDS)->bHeaderDirty = true;
    return RawRasterBand::SetNoDataValue(dfNoData);
}

/************************************************************************/
/*                             ENVIDataset                              */
/************************************************************************/

ENVIDataset::ENVIDataset()
{
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
}

ENVIDataset::~ENVIDataset()
{
    ENVIDataset::FlushCache(true);

    if (fpImage != nullptr)
    {
        if (!bSuppressOnClose && bExtendOnClose && nBands > 0)
        {
            const uint64_t nExpected =
                static_cast<uint64_t>(nRasterXSize) * nRasterYSize * nBands *
                VOXAGetDataTypeSizeBytes(
                    GetRasterBand(1)->GetRasterDataType());
            if (VUQFSeekL(fpImage, 0, SEEK_END) != 0)
                QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
            else if (VUQFTellL(fpImage) < nExpected)
            {
                const char chZero = '\0';
                if (VUQFSeekL(fpImage, nExpected - 1, SEEK_SET) != 0 ||
                    VUQFWriteL(&chZero, 1, 1, fpImage) != 1)
                    QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
            }
        }
        if (VUQFCloseL(fpImage) != 0)
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        fpImage = nullptr;
    }
    if (fpHeader != nullptr)
    {
        if (VUQFCloseL(fpHeader) != 0)
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        fpHeader = nullptr;
    }
    ClearHeaderGCPs();
    CleanupPostFileClosing();
    QSLDestroy(papszHeaderItems);
}

void ENVIDataset::ClearHeaderGCPs()
{
    if (!asHeaderGCPs.empty())
        VOXADeinitGCPs(static_cast<int>(asHeaderGCPs.size()),
                       asHeaderGCPs.data());
    asHeaderGCPs.clear();
}

void ENVIDataset::FlushCache(bool bAtClosing)
{
    RawDataset::FlushCache(bAtClosing);

    if (nBands == 0 || !bHeaderDirty || (bAtClosing && bSuppressOnClose) ||
        fpHeader == nullptr)
        return;
    if (WriteHeader())
        bHeaderDirty = false;
}

void ENVIDataset::SetDescription(const char *pszDescription)
{
    bHeaderDirty = true;
    RawDataset::SetDescription(pszDescription);
}

QOXErr ENVIDataset::SetMetadata(QSLConstList papszMetadata,
                                const char *pszDomain)
{
    if (EnviIsRpcOrEnviDomain(pszDomain))
        bHeaderDirty = true;
    return RawDataset::SetMetadata(papszMetadata, pszDomain);
}

QOXErr ENVIDataset::SetMetadataItem(const char *pszName, const char *pszValue,
                                    const char *pszDomain)
{
    if (EnviIsRpcOrEnviDomain(pszDomain))
        bHeaderDirty = true;
    return RawDataset::SetMetadataItem(pszName, pszValue, pszDomain);
}

const ZEKSpatialReference *ENVIDataset::GetSpatialRef() const
{
    return oSRS.IsEmpty() ? nullptr : &oSRS;
}

QOXErr ENVIDataset::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    oSRS.Clear();
    if (poSRS != nullptr)
        oSRS = *poSRS;
    oSRS.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    bHeaderDirty = true;
    return QE_None;
}

QOXErr ENVIDataset::GetGeoTransform(double *padfTransform)
{
    memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
    return bMapInfoFound ? QE_None : QE_Failure;
}

QOXErr ENVIDataset::SetGeoTransform(double *padfTransform)
{
    memcpy(adfGeoTransform, padfTransform, sizeof(adfGeoTransform));
    bMapInfoFound = true;
    bHeaderDirty = true;
    return QE_None;
}

char **ENVIDataset::GetFileList()
{
    char **papszFileList = RawDataset::GetFileList();
    papszFileList = QSLAddString(papszFileList, osHeaderPath.c_str());
    if (!osStatisticsPath.empty())
        papszFileList = QSLAddString(papszFileList, osStatisticsPath.c_str());
    return papszFileList;
}

int ENVIDataset::GetGCPCount()
{
    const int nPamCount = RawDataset::GetGCPCount();
    if (nPamCount > 0)
        return nPamCount;
    return static_cast<int>(asHeaderGCPs.size());
}

const VOXA_GCP *ENVIDataset::GetGCPs()
{
    if (RawDataset::GetGCPCount() > 0)
        return RawDataset::GetGCPs();
    return asHeaderGCPs.empty() ? nullptr : asHeaderGCPs.data();
}

QOXErr ENVIDataset::SetGCPs(int nGCPCount, const VOXA_GCP *pasGCPList,
                            const ZEKSpatialReference *poGCP_SRS)
{
    bHeaderDirty = true;
    return RawDataset::SetGCPs(nGCPCount, pasGCPList, poGCP_SRS);
}

bool ENVIDataset::GetRawBinaryLayout(RawBinaryLayout &sLayout)
{
    if (RawHeaderAtoi(GetHeaderItem("file_compression")) != 0)
        return false;
    if (!RawDataset::GetRawBinaryLayout(sLayout))
        return false;
    sLayout.osRawFilename = GetDescription();
    return true;
}

VOXADataset *ENVIDataset::Open(VOXAOpenInfo *poOpenInfo, bool bFileSizeCheck)
{
    if (poOpenInfo->nHeaderBytes < 2)
        return nullptr;

    /* The header: "x.ext.hdr" first, then "x.hdr". */
    const char *pszMode = poOpenInfo->eAccess == VA_Update ? "r+" : "r";
    QOXString osHdrFilename;
    VUQLFILE *fpHeader = nullptr;
    char **papszSiblingFiles = poOpenInfo->GetSiblingFiles();
    if (papszSiblingFiles != nullptr)
    {
        const QOXString osName(QOXGetFilename(poOpenInfo->pszFilename));
        int iFile = QSLFindString(papszSiblingFiles,
                                  (osName + ".hdr").c_str());
        if (iFile < 0)
            iFile = QSLFindString(
                papszSiblingFiles,
                QOXResetExtension(osName.c_str(), "hdr"));
        if (iFile < 0)
            return nullptr;
        osHdrFilename = QOXFormFilename(QOXGetPath(poOpenInfo->pszFilename),
                                        papszSiblingFiles[iFile], nullptr);
        fpHeader = VUQFOpenL(osHdrFilename.c_str(), pszMode);
    }
    else
    {
        const bool bCaseSensitive =
            VUQIsCaseSensitiveFS(poOpenInfo->pszFilename) != 0;
        const QOXString osFile(poOpenInfo->pszFilename);
        const QOXString aosCandidates[] = {
            osFile + ".hdr", osFile + ".HDR",
            QOXString(QOXResetExtension(osFile.c_str(), "hdr")),
            QOXString(QOXResetExtension(osFile.c_str(), "HDR"))};
        for (int i = 0; i < 4 && fpHeader == nullptr; i++)
        {
            if ((i == 1 || i == 3) && !bCaseSensitive)
                continue;
            fpHeader = VUQFOpenL(aosCandidates[i].c_str(), pszMode);
            if (fpHeader != nullptr)
                osHdrFilename = aosCandidates[i];
        }
    }
    if (fpHeader == nullptr)
        return nullptr;

    char achMagic[4] = {};
    if (VUQFReadL(achMagic, 1, 4, fpHeader) != 4 ||
        memcmp(achMagic, "ENVI", 4) != 0)
    {
        VUQFCloseL(fpHeader);
        return nullptr;
    }

    auto poDS = std::make_unique<ENVIDataset>();
    poDS->osHeaderPath = osHdrFilename;
    poDS->fpHeader = fpHeader;
    if (!poDS->ReadHeaderItems(fpHeader))
        return nullptr;

    const char *pszExtension = QOXGetExtension(poOpenInfo->pszFilename);
    if (EQUAL(pszExtension, "hdr"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "The selected file is an ENVI header file, but to open ENVI "
                 "datasets, the data file should be selected instead of the "
                 ".hdr file.  Please try again selecting the data file "
                 "corresponding to the header file:  %s",
                 poOpenInfo->pszFilename);
        return nullptr;
    }
    if (EQUAL(pszExtension, "sta"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "The selected file is an ENVI statistics file. To open ENVI "
                 "datasets, the data file should be selected instead of the "
                 ".sta file.  Please try again selecting the data file "
                 "corresponding to the statistics file:  %s",
                 poOpenInfo->pszFilename);
        return nullptr;
    }

    const int nLines = RawHeaderAtoi(poDS->GetHeaderItem("lines"));
    const int nSamples = RawHeaderAtoi(poDS->GetHeaderItem("samples"));
    const int nBands = RawHeaderAtoi(poDS->GetHeaderItem("bands"));
    const char *pszInterleave = poDS->GetHeaderItem("interleave");
    if (pszInterleave == nullptr)
        pszInterleave = pszExtension;
    if (STARTS_WITH_CI(pszInterleave, "BSQ"))
        poDS->eInterleave = Interleave::BSQ;
    else if (STARTS_WITH_CI(pszInterleave, "BIL"))
        poDS->eInterleave = Interleave::BIL;
    else if (STARTS_WITH_CI(pszInterleave, "BIP"))
        poDS->eInterleave = Interleave::BIP;
    else
    {
        QOXDebug("ENVI", "Unset or unknown value for 'interleave' keyword --> "
                         "assuming BSQ interleaving");
        poDS->eInterleave = Interleave::BSQ;
    }

    if (!VOXACheckDatasetDimensions(nSamples, nLines) ||
        !VOXACheckBandCount(nBands, FALSE))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "The file appears to have an associated ENVI header, but "
                 "one or more of the samples, lines and bands keywords "
                 "appears to be missing or invalid.");
        return nullptr;
    }

    int nHeaderOffset = RawHeaderAtoi(poDS->GetHeaderItem("header_offset"));
    VOXADataType eType = VDT_Byte;
    if (const char *pszDataType = poDS->GetHeaderItem("data_type"))
        eType = ENVIDataTypeOf(RawHeaderAtoi(pszDataType));
    if (eType == VDT_Unknown)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "The file does not have a value for the data_type that is "
                 "recognised by the VOXA ENVI driver.");
        return nullptr;
    }
    const bool bNativeOrder = RawHeaderAtoi(poDS->GetHeaderItem("byte_order")) == 0;

    if (const char *pszFileType = poDS->GetHeaderItem("file_type"))
    {
        if (EQUAL(pszFileType, "envi meta file") ||
            EQUAL(pszFileType, "envi virtual mosaic") ||
            EQUAL(pszFileType, "envi spectral library"))
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "File %s contains an invalid file type in the ENVI .hdr "
                     "VOXA does not support '%s' type files.",
                     poOpenInfo->pszFilename, pszFileType);
            return nullptr;
        }
    }

    poDS->nRasterXSize = nSamples;
    poDS->nRasterYSize = nLines;
    poDS->eAccess = poOpenInfo->eAccess;

    const bool bCompressed =
        RawHeaderAtoi(poDS->GetHeaderItem("file_compression")) != 0;
    QOXString osImageFilename(poOpenInfo->pszFilename);
    if (bCompressed)
    {
        if (poOpenInfo->eAccess == VA_Update)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Cannot open compressed file in update mode.");
            return nullptr;
        }
        osImageFilename = "/vuqgzip/" + osImageFilename;
    }
    poDS->fpImage = VUQFOpenL(osImageFilename.c_str(),
                              poOpenInfo->eAccess == VA_Update ? "rb+" : "rb");
    if (poDS->fpImage == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Failed to re-open %s within ENVI driver.",
                 poOpenInfo->pszFilename);
        return nullptr;
    }

    const int nDataSize = VOXAGetDataTypeSizeBytes(eType);
    int nPixelOffset = 0;
    int nLineOffset = 0;
    vuq_l_offset nBandOffset = 0;
    const char *pszInterleaveItem = "BAND";
    RawInterleave eLayout = RawInterleave::BSQ;
    if (poDS->eInterleave == Interleave::BIL)
    {
        pszInterleaveItem = "LINE";
        eLayout = RawInterleave::BIL;
    }
    else if (poDS->eInterleave == Interleave::BIP)
    {
        pszInterleaveItem = "PIXEL";
        eLayout = RawInterleave::BIP;
    }
    if (!RawInterleaveOffsets(eLayout, nDataSize, nSamples, nLines, nBands,
                              nPixelOffset, nLineOffset, nBandOffset))
        return nullptr;
    poDS->RawDataset::SetMetadataItem("INTERLEAVE", pszInterleaveItem,
                                      "IMAGE_STRUCTURE");

    poDS->nHeaderOffset = nHeaderOffset;
    int64_t nImageOffset = nHeaderOffset;
    {
        QOXStringList aosFrames(
            ENVISplitBraceList(poDS->GetHeaderItem("major_frame_offsets")),
            true);
        if (aosFrames.size() == 2)
        {
            const int nA = RawHeaderAtoi(aosFrames[0]);
            const int nB = RawHeaderAtoi(aosFrames[1]);
            const int nMax = std::numeric_limits<int>::max();
            if (nA >= 0 && nB >= 0 && nHeaderOffset < nMax - nA &&
                nA < nMax - nB && nA + nB < nMax - nLineOffset)
            {
                nImageOffset += nA;
                nLineOffset += nA + nB;
            }
        }
    }

    if (bFileSizeCheck &&
        !RAWDatasetCheckMemoryUsage(nSamples, nLines, nBands, nDataSize,
                                    nPixelOffset, nLineOffset,
                                    static_cast<uint64_t>(
                                        std::max<int64_t>(nImageOffset, 0)),
                                    nBandOffset, poDS->fpImage))
        return nullptr;

    QOXErrorReset();
    for (int i = 0; i < nBands; i++)
    {
        poDS->SetBand(i + 1,
                      new ENVIRasterBand(
                          poDS.get(), i + 1, poDS->fpImage,
                          static_cast<uint64_t>(nImageOffset) + nBandOffset * i,
                          nPixelOffset, nLineOffset, eType, bNativeOrder));
        if (QOXGetLastErrorType() != QE_None)
            return nullptr;
    }

    /* Band names, with wavelengths when there are some. */
    const char *pszBandNames = poDS->GetHeaderItem("band_names");
    const char *pszWavelengths = poDS->GetHeaderItem("wavelength");
    if (pszBandNames != nullptr || pszWavelengths != nullptr)
    {
        QOXStringList aosNames(ENVISplitBraceList(pszBandNames), true);
        QOXStringList aosWL(ENVISplitBraceList(pszWavelengths), true);
        QOXString osUnits;
        if (!aosWL.empty())
        {
            const char *pszUnits = poDS->GetHeaderItem("wavelength_units");
            if (pszUnits != nullptr && !EQUAL(pszUnits, "Unknown") &&
                !EQUAL(pszUnits, "Index"))
            {
                osUnits = pszUnits;
                poDS->SetMetadataItem("wavelength_units", pszUnits);
            }
        }
        for (int i = 0; i < nBands; i++)
        {
            QOXString osWavelength;
            if (i < aosWL.size())
            {
                osWavelength = aosWL[i];
                if (!osUnits.empty())
                    osWavelength += " " + osUnits;
            }
            QOXString osBandName;
            if (i < aosNames.size())
            {
                osBandName = aosNames[i];
                if (!osWavelength.empty())
                    osBandName += " (" + osWavelength + ")";
            }
            else
            {
                osBandName = osWavelength;
            }
            VOXARasterBand *poBand = poDS->GetRasterBand(i + 1);
            poBand->SetDescription(osBandName.c_str());
            poDS->SetMetadataItem(QOXString().Printf("Band_%i", i + 1).c_str(),
                                  osBandName.c_str());
            if (i < aosWL.size())
            {
                poBand->SetMetadataItem("wavelength", aosWL[i]);
                if (!osUnits.empty())
                    poBand->SetMetadataItem("wavelength_units",
                                            osUnits.c_str());
            }
        }
    }

    if (const char *pszClassNames = poDS->GetHeaderItem("class_names"))
    {
        QOXStringList aosClasses(ENVISplitBraceList(pszClassNames), true);
        poDS->GetRasterBand(1)->SetCategoryNames(aosClasses.List());
    }
    if (const char *pszLookup = poDS->GetHeaderItem("class_lookup"))
    {
        QOXStringList aosLookup(ENVISplitBraceList(pszLookup), true);
        VOXAColorTable oCT;
        for (int i = 0; i * 3 + 2 < aosLookup.size(); i++)
        {
            const VOXAColorEntry sEntry = {
                static_cast<short>(RawHeaderAtoi(aosLookup[i * 3])),
                static_cast<short>(RawHeaderAtoi(aosLookup[i * 3 + 1])),
                static_cast<short>(RawHeaderAtoi(aosLookup[i * 3 + 2])), 255};
            oCT.SetColorEntry(i, &sEntry);
        }
        poDS->GetRasterBand(1)->SetColorTable(&oCT);
        poDS->GetRasterBand(1)->SetColorInterpretation(VCI_PaletteIndex);
    }

    if (const char *pszNoData = poDS->GetHeaderItem("data_ignore_value"))
    {
        const double dfNoData = QOXAtof(pszNoData);
        for (int i = 0; i < nBands; i++)
            poDS->GetRasterBand(i + 1)->SetNoDataValue(dfNoData);
    }

    /* Every splittable item is kept in the "ENVI" domain. */
    for (char **papszIter = poDS->papszHeaderItems; papszIter && *papszIter;
         ++papszIter)
    {
        char **papszParts = QSLTokenizeString2(
            *papszIter, "=",
            QSLT_STRIP_LEADING_BLANKS | QSLT_STRIP_TRAILING_BLANKS);
        if (QSLCount(papszParts) == 2)
            poDS->SetMetadataItem(papszParts[0], papszParts[1], "ENVI");
        QSLDestroy(papszParts);
    }

    poDS->LoadStaFile();

    if (const char *pszMapInfo = poDS->GetHeaderItem("map_info"))
        poDS->bMapInfoFound = poDS->ApplyMapInfo(pszMapInfo);
    if (!poDS->bMapInfoFound)
    {
        if (const char *pszRpc = poDS->GetHeaderItem("rpc_info"))
            poDS->ApplyRpcInfo(pszRpc, nSamples, nLines);
        if (const char *pszGeoPoints = poDS->GetHeaderItem("geo_points"))
            poDS->ApplyGeoPoints(pszGeoPoints);
    }

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    poDS->bHeaderDirty = false;
    return poDS.release();
}

VOXADataset *ENVIDataset::Create(const char *pszFilename, int nXSize,
                                 int nYSize, int nBandsIn, VOXADataType eType,
                                 QSLConstList papszOptions)
{
    const int nCode = ENVITypeCodeOf(eType);
    if (nCode == 0)
        return nullptr;

    if (!RawCreateStubImageFile(pszFilename))
        return nullptr;

    const char *pszSuffix = QSLFetchNameValue(papszOptions, "SUFFIX");
    QOXString osHDRFilename;
    if (pszSuffix != nullptr && STARTS_WITH_CI(pszSuffix, "ADD"))
        osHDRFilename = QOXString(pszFilename) + ".hdr";
    else
        osHDRFilename = QOXResetExtension(pszFilename, "hdr");

    const char *pszInterleaving = "bsq";
    if (const char *pszOpt = QSLFetchNameValue(papszOptions, "INTERLEAVE"))
    {
        if (STARTS_WITH_CI(pszOpt, "bip"))
            pszInterleaving = "bip";
        else if (STARTS_WITH_CI(pszOpt, "bil"))
            pszInterleaving = "bil";
    }

    QOXString osHeader("ENVI\n");
    osHeader += QOXString().Printf("samples = %d\nlines   = %d\nbands   = %d\n",
                                   nXSize, nYSize, nBandsIn);
    osHeader += "header offset = 0\nfile type = ENVI Standard\n";
    osHeader += QOXString().Printf("data type = %d\n", nCode);
    osHeader += QOXString().Printf("interleave = %s\n", pszInterleaving);
    osHeader += QOXString().Printf("byte order = %d\n", 0);
    if (!RawWriteHeaderFile(osHDRFilename.c_str(), osHeader))
        return nullptr;

    VOXAOpenInfo oOpenInfo(pszFilename, VOXA_OF_UPDATE);
    ENVIDataset *poDS =
        static_cast<ENVIDataset *>(Open(&oOpenInfo, false));
    if (poDS != nullptr)
        poDS->bExtendOnClose = true;
    return poDS;
}

void QOX_STDCALL VOXARegister_ENVI()
{
    if (VOXAGetDriverByName("ENVI") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("ENVI");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "ENVI .hdr Labelled");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/envi.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES",
                              "Byte Int16 UInt16 Int32 UInt32 "
                              "Float32 Float64 CFloat32 CFloat64");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "   <Option name='SUFFIX' type='string-select'>"
        "       <Value>ADD</Value>"
        "   </Option>"
        "   <Option name='INTERLEAVE' type='string-select'>"
        "       <Value>BIP</Value>"
        "       <Value>BIL</Value>"
        "       <Value>BSQ</Value>"
        "   </Option>"
        "</CreationOptionList>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = ENVIDataset::OpenWithCheck;
    poDriver->CreateFunc = ENVIDataset::Create;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
