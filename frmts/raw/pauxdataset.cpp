/*
 * pauxdataset.cpp: the "PAux" driver, PCI labelled rasters: one file of
 * raw pixels and a text side file with the extension "aux" that names it
 * and describes each channel (type, offset, steps, byte order), with
 * optional descriptions, palettes, nodata values, corner coordinates, a
 * PCI projection and ground control points.
 *
 * Descriptions, nodata values and corners changed through the dataset are
 * written back into the side file when the dataset is closed.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "voxa_colortable.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstring>
#include <memory>

namespace
{

constexpr int PAUX_MAX_LINES = 1024;
constexpr int PAUX_MAX_LINE_LEN = 1024;
constexpr int PAUX_MAX_GCPS = 256;

/* Whether a side file's first line names a target (both spellings). */
bool StartsWithTargetKey(const char *pszLine)
{
    return STARTS_WITH_CI(pszLine, "AuxilaryTarget") ||
           STARTS_WITH_CI(pszLine, "AuxiliaryTarget");
}

/* The first line of a text file (at most PAUX_MAX_LINE_LEN characters),
 * read quietly; false when the file does not open or is empty. */
bool ReadFirstLine(const char *pszFilename, QOXString &osLine)
{
    VUQLFILE *fp = VUQFOpenL(pszFilename, "r");
    if (fp == nullptr)
        return false;
    const char *pszLine = nullptr;
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        pszLine = QOXReadLine2L(fp, PAUX_MAX_LINE_LEN, nullptr);
    }
    osLine = pszLine ? pszLine : "";
    const bool bGot = pszLine != nullptr;
    VUQFCloseL(fp);
    return bGot;
}

const char *PAuxTypeCode(VOXADataType eType)
{
    switch (eType)
    {
        case VDT_UInt16:
            return "16U";
        case VDT_Int16:
            return "16S";
        case VDT_Float32:
            return "32R";
        default:
            return "8U";
    }
}

}  // namespace

class PAuxDataset final : public RawDataset
{
    friend class PAuxRasterBand;

    VUQLFILE *fpImage = nullptr;
    QOXString osAuxFilename{};
    char **papszAuxLines = nullptr;
    bool bAuxUpdated = false;
    char *pszProjection = nullptr;
    char *pszGCPProjection = nullptr;
    int nGCPCount = 0;
    VOXA_GCP *pasGCPList = nullptr;

    void ReadGCPLines();

  protected:
    const char *_GetProjectionRef() override;
    const char *_GetGCPProjection() override;

  public:
    PAuxDataset() = default;
    ~PAuxDataset() override;

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfGeoTransform) override;
    QOXErr SetGeoTransform(double *padfGeoTransform) override;
    /** The caller frees it with QSLDestroy. */
    char **GetFileList() override;
    const ZEKSpatialReference *GetGCPSpatialRef() const override
    {
        return GetGCPSpatialRefFromOldGetGCPProjection();
    }
    int GetGCPCount() override;
    /** Owned by the dataset. */
    const VOXA_GCP *GetGCPs() override;

    /** WKT of a PCI projection; the caller frees it with QOXFree. Null
     * when the projection cannot be interpreted. */
    static char *ConvertProjection(const char *pszUnits,
                                   const char *pszParams);

    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize,
                               int nYSize, int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
    static QOXErr Delete(const char *pszFilename);
};

class PAuxRasterBand final : public RawRasterBand
{
  public:
    PAuxRasterBand(VOXADataset *poDS, int nBand, VUQLFILE *fpRaw,
                   uint64_t nImgOffset, int nPixelOffset, int nLineOffset,
                   VOXADataType eDataType, bool bLittleEndian);

    void SetDescription(const char *pszNewDescription) override;
    double GetNoDataValue(int *pbSuccess = nullptr) override;
    QOXErr SetNoDataValue(double dfNewValue) override;
    VOXAColorInterp GetColorInterpretation() override;
    /** Owned by the band. */
    VOXAColorTable *GetColorTable() override;
};

/************************************************************************/
/*                            PAuxRasterBand                            */
/************************************************************************/

PAuxRasterBand::PAuxRasterBand(VOXADataset *poDSIn, int nBandIn,
                               VUQLFILE *fpRaw, uint64_t nImgOffsetIn,
                               int nPixelOffsetIn, int nLineOffsetIn,
                               VOXADataType eDataTypeIn, bool bLittleEndian)
    : RawRasterBand(poDSIn, nBandIn, fpRaw, nImgOffsetIn, nPixelOffsetIn,
                    nLineOffsetIn, eDataTypeIn, bLittleEndian ? TRUE : FALSE,
                    RawRasterBand::OwnFP::No)
{
    PAuxDataset *poPDS = static_cast<PAuxDataset *>(poDSIn);

    const char *pszDesc = QSLFetchNameValue(
        poPDS->papszAuxLines, QOXSPrintf("ChanDesc-%d", nBandIn));
    if (pszDesc != nullptr)
        VOXAMajorObject::SetDescription(pszDesc);

    if (QSLFetchNameValue(poPDS->papszAuxLines,
                          QOXSPrintf("METADATA_IMG_%d_Class_%d_Color",
                                     nBandIn, 0)) != nullptr)
    {
        VOXAColorTable oCT;
        for (int i = 0; i < 256; i++)
        {
            const char *pszLine = QSLFetchNameValue(
                poPDS->papszAuxLines,
                QOXSPrintf("METADATA_IMG_%d_Class_%d_Color", nBandIn, i));
            if (pszLine == nullptr)
                continue;
            while (*pszLine == ' ')
                pszLine++;
            int nRed = 0;
            int nGreen = 0;
            int nBlue = 0;
            if (STARTS_WITH_CI(pszLine, "(RGB:") &&
                sscanf(pszLine + 5, "%d %d %d", &nRed, &nGreen, &nBlue) == 3)
            {
                const VOXAColorEntry sEntry = {
                    static_cast<short>(nRed), static_cast<short>(nGreen),
                    static_cast<short>(nBlue), 255};
                oCT.SetColorEntry(i, &sEntry);
            }
        }
        RawRasterBand::SetColorTable(&oCT);
    }
}

void PAuxRasterBand::SetDescription(const char *pszNewDescription)
{
    if (eAccess == VA_Update)
    {
        PAuxDataset *poPDS = static_cast<PAuxDataset *>(poDS);
        poPDS->papszAuxLines =
            QSLSetNameValue(poPDS->papszAuxLines,
                            QOXSPrintf("ChanDesc-%d", nBand),
                            pszNewDescription);
        poPDS->bAuxUpdated = true;
        VOXAMajorObject::SetDescription(pszNewDescription);
        return;
    }
    /* Read-only: the side file is not ours to change; the description is
     * kept as auxiliary metadata. */
    RawRasterBand::SetDescription(pszNewDescription);
}

double PAuxRasterBand::GetNoDataValue(int *pbSuccess)
{
    PAuxDataset *poPDS = static_cast<PAuxDataset *>(poDS);
    const char *pszLine = QSLFetchNameValue(
        poPDS->papszAuxLines,
        QOXSPrintf("METADATA_IMG_%d_NO_DATA_VALUE", nBand));
    if (pbSuccess)
        *pbSuccess = pszLine != nullptr;
    return pszLine != nullptr ? QOXAtof(pszLine) : -1e8;
}

QOXErr PAuxRasterBand::SetNoDataValue(double dfNewValue)
{
    if (poDS->GetAccess() == VA_ReadOnly)
    {
        QOXError(QE_Failure, QOXE_ReadOnly, "Can't update readonly dataset.");
        return QE_Failure;
    }
    char szValue[128] = {};
    QOXsnprintf(szValue, sizeof(szValue), "%24.12f", dfNewValue);
    PAuxDataset *poPDS = static_cast<PAuxDataset *>(poDS);
    poPDS->papszAuxLines = QSLSetNameValue(
        poPDS->papszAuxLines,
        QOXSPrintf("METADATA_IMG_%d_NO_DATA_VALUE", nBand), szValue);
    poPDS->bAuxUpdated = true;
    return QE_None;
}

VOXAColorInterp PAuxRasterBand::GetColorInterpretation()
{
    return poCT != nullptr ? VCI_PaletteIndex : VCI_Undefined;
}

VOXAColorTable *PAuxRasterBand::GetColorTable()
{
    return poCT;
}

/************************************************************************/
/*                             PAuxDataset                              */
/************************************************************************/

PAuxDataset::~PAuxDataset()
{
    PAuxDataset::FlushCache(true);
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");

    /* A dataset opened read-only never rewrites its side file. */
    if (bAuxUpdated && eAccess == VA_Update)
    {
        QSLSetNameValueSeparator(papszAuxLines, ": ");
        QSLSave(papszAuxLines, osAuxFilename.c_str());
    }

    QOXFree(pszProjection);
    QOXFree(pszGCPProjection);
    if (pasGCPList != nullptr)
    {
        VOXADeinitGCPs(nGCPCount, pasGCPList);
        QOXFree(pasGCPList);
    }
    QSLDestroy(papszAuxLines);
}

char **PAuxDataset::GetFileList()
{
    char **papszFileList = RawDataset::GetFileList();
    return QSLAddString(papszFileList, osAuxFilename.c_str());
}

QOXErr PAuxDataset::GetGeoTransform(double *padfGeoTransform)
{
    const char *pszULX = QSLFetchNameValue(papszAuxLines, "UpLeftX");
    const char *pszULY = QSLFetchNameValue(papszAuxLines, "UpLeftY");
    const char *pszLRX = QSLFetchNameValue(papszAuxLines, "LoRightX");
    const char *pszLRY = QSLFetchNameValue(papszAuxLines, "LoRightY");
    if (pszULX == nullptr || pszULY == nullptr || pszLRX == nullptr ||
        pszLRY == nullptr)
    {
        padfGeoTransform[0] = 0.0;
        padfGeoTransform[1] = 1.0;
        padfGeoTransform[2] = 0.0;
        padfGeoTransform[3] = 0.0;
        padfGeoTransform[4] = 0.0;
        padfGeoTransform[5] = 1.0;
        return QE_Failure;
    }
    const double dfUpLeftX = QOXAtof(pszULX);
    const double dfUpLeftY = QOXAtof(pszULY);
    const double dfLoRightX = QOXAtof(pszLRX);
    const double dfLoRightY = QOXAtof(pszLRY);
    padfGeoTransform[0] = dfUpLeftX;
    padfGeoTransform[1] = (dfLoRightX - dfUpLeftX) / GetRasterXSize();
    padfGeoTransform[2] = 0.0;
    padfGeoTransform[3] = dfUpLeftY;
    padfGeoTransform[4] = 0.0;
    padfGeoTransform[5] = (dfLoRightY - dfUpLeftY) / GetRasterYSize();
    return QE_None;
}

QOXErr PAuxDataset::SetGeoTransform(double *padfGeoTransform)
{
    const char *pszFormat =
        std::fabs(padfGeoTransform[0]) < 181 &&
                std::fabs(padfGeoTransform[1]) < 1
            ? "%.12f"
            : "%.3f";
    const double adfValues[4] = {
        padfGeoTransform[0], padfGeoTransform[3],
        padfGeoTransform[0] + GetRasterXSize() * padfGeoTransform[1],
        padfGeoTransform[3] + GetRasterYSize() * padfGeoTransform[5]};
    const char *const apszKeys[4] = {"UpLeftX", "UpLeftY", "LoRightX",
                                     "LoRightY"};
    for (int i = 0; i < 4; i++)
    {
        char szValue[128] = {};
        QOXsnprintf(szValue, sizeof(szValue), pszFormat, adfValues[i]);
        papszAuxLines = QSLSetNameValue(papszAuxLines, apszKeys[i], szValue);
    }
    bAuxUpdated = true;
    return QE_None;
}

const char *PAuxDataset::_GetProjectionRef()
{
    if (pszProjection != nullptr)
        return pszProjection;
    return RawDataset::_GetProjectionRef();
}

const char *PAuxDataset::_GetGCPProjection()
{
    if (nGCPCount > 0 && pszGCPProjection != nullptr)
        return pszGCPProjection;
    return "";
}

int PAuxDataset::GetGCPCount()
{
    return nGCPCount;
}

const VOXA_GCP *PAuxDataset::GetGCPs()
{
    return pasGCPList;
}

char *PAuxDataset::ConvertProjection(const char *pszUnits,
                                     const char *pszParams)
{
    while (*pszUnits == ' ')
        pszUnits++;
    double adfProjParams[16] = {};
    if (pszParams != nullptr)
    {
        char **papszTokens = QSLTokenizeString(pszParams);
        for (int i = 0; i < 16 && papszTokens[i] != nullptr; i++)
            adfProjParams[i] = QOXAtof(papszTokens[i]);
        QSLDestroy(papszTokens);
    }

    ZEKSpatialReference oSRS;
    char *pszWKT = nullptr;
    if (oSRS.importFromPCI(pszUnits, nullptr, adfProjParams) == ZEKERR_NONE)
        oSRS.exportToWkt(&pszWKT);
    return pszWKT;
}

void PAuxDataset::ReadGCPLines()
{
    pasGCPList = static_cast<VOXA_GCP *>(
        QOXCalloc(sizeof(VOXA_GCP), PAUX_MAX_GCPS));

    const char *pszMapUnits = QSLFetchNameValue(papszAuxLines, "GCP_1_MapUnits");
    if (pszMapUnits != nullptr)
        pszGCPProjection = ConvertProjection(
            pszMapUnits, QSLFetchNameValue(papszAuxLines, "GCP_1_ProjParms"));

    for (int i = 0; nGCPCount < PAUX_MAX_GCPS; i++)
    {
        const char *pszGCP = QSLFetchNameValue(
            papszAuxLines, QOXSPrintf("GCP_1_%d", i + 1));
        if (pszGCP == nullptr)
            break;
        char **papszTokens = QSLTokenizeString2(pszGCP, " ", QSLT_HONOUR_QUOTES);
        const int nTokens = QSLCount(papszTokens);
        if (nTokens >= 4)
        {
            VOXA_GCP *psGCP = pasGCPList + nGCPCount;
            VOXAInitGCPs(1, psGCP);
            psGCP->dfGCPX = QOXAtof(papszTokens[2]);
            psGCP->dfGCPY = QOXAtof(papszTokens[3]);
            psGCP->dfGCPPixel = QOXAtof(papszTokens[0]);
            psGCP->dfGCPLine = QOXAtof(papszTokens[1]);
            if (nTokens > 4)
                psGCP->dfGCPZ = QOXAtof(papszTokens[4]);
            QOXFree(psGCP->pszId);
            psGCP->pszId = QOXStrdup(nTokens > 5 ? papszTokens[5]
                                                 : QOXSPrintf("GCP_%d", i + 1));
            if (nTokens > 6)
            {
                QOXFree(psGCP->pszInfo);
                psGCP->pszInfo = QOXStrdup(papszTokens[6]);
            }
            nGCPCount++;
        }
        QSLDestroy(papszTokens);
    }
}

VOXADataset *PAuxDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 1)
        return nullptr;

    /* The side file may be opened itself: it names the pixel file. */
    QOXString osTarget = poOpenInfo->pszFilename;
    if (EQUAL(QOXGetExtension(poOpenInfo->pszFilename), "aux") &&
        poOpenInfo->nHeaderBytes >= 16 &&
        STARTS_WITH_CI(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                       "AuxilaryTarget: "))
    {
        const char *pszSrc =
            reinterpret_cast<const char *>(poOpenInfo->pabyHeader) + 16;
        QOXString osName;
        for (int i = 0; i < 1023 && pszSrc[i] != '\0' && pszSrc[i] != '\n' &&
                        pszSrc[i] != '\r';
             i++)
            osName += pszSrc[i];
        const QOXString osPath = QOXGetPath(poOpenInfo->pszFilename);
        osTarget = QOXFormFilename(osPath.c_str(), osName.c_str(), nullptr);
    }

    QOXString osAuxFilename = QOXResetExtension(osTarget.c_str(), "aux");
    char **papszSiblingFiles = poOpenInfo->GetSiblingFiles();
    if (papszSiblingFiles != nullptr &&
        QSLFindString(papszSiblingFiles,
                      QOXGetFilename(osAuxFilename.c_str())) < 0)
        return nullptr;

    QOXString osFirstLine;
    bool bGotLine = ReadFirstLine(osAuxFilename.c_str(), osFirstLine);
    if (!bGotLine)
    {
        osAuxFilename = QOXResetExtension(osTarget.c_str(), "AUX");
        bGotLine = ReadFirstLine(osAuxFilename.c_str(), osFirstLine);
    }
    if (!bGotLine || !StartsWithTargetKey(osFirstLine.c_str()))
    {
        QOXErrorReset();
        return nullptr;
    }

    auto poDS = std::make_unique<PAuxDataset>();
    poDS->papszAuxLines = QSLLoad2(osAuxFilename.c_str(), PAUX_MAX_LINES,
                                   PAUX_MAX_LINE_LEN, nullptr);
    poDS->osAuxFilename = osAuxFilename;

    const char *pszRawDef =
        QSLFetchNameValue(poDS->papszAuxLines, "RawDefinition");
    char **papszTokens =
        pszRawDef ? QSLTokenizeString(pszRawDef) : QSLTokenizeString("");
    if (QSLCount(papszTokens) < 3)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "RawDefinition missing or corrupt in %s.",
                 poOpenInfo->pszFilename);
        QSLDestroy(papszTokens);
        return nullptr;
    }
    const int nXSize = atoi(papszTokens[0]);
    const int nYSize = atoi(papszTokens[1]);
    const int nBandCount = atoi(papszTokens[2]);
    QSLDestroy(papszTokens);
    poDS->nRasterXSize = nXSize;
    poDS->nRasterYSize = nYSize;
    poDS->eAccess = poOpenInfo->eAccess;
    if (!VOXACheckDatasetDimensions(nXSize, nYSize) ||
        !VOXACheckBandCount(nBandCount, FALSE))
        return nullptr;

    poDS->fpImage = VUQFOpenL(osTarget.c_str(),
                              poOpenInfo->eAccess == VA_Update ? "rb+" : "rb");
    if (poDS->fpImage == nullptr)
    {
        if (poOpenInfo->eAccess == VA_Update)
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "File %s is missing or read-only, check permissions.",
                     osTarget.c_str());
        else
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "File %s is missing or unreadable.", osTarget.c_str());
        return nullptr;
    }

    int iBand = 0;
    for (int i = 0; i < nBandCount; i++)
    {
        const char *pszChan = QSLFetchNameValue(
            poDS->papszAuxLines, QOXSPrintf("ChanDefinition-%d", i + 1));
        if (pszChan == nullptr)
            continue;
        papszTokens = QSLTokenizeString(pszChan);
        if (QSLCount(papszTokens) < 4)
        {
            QSLDestroy(papszTokens);
            continue;
        }
        VOXADataType eType = VDT_Byte;
        if (EQUAL(papszTokens[0], "16U"))
            eType = VDT_UInt16;
        else if (EQUAL(papszTokens[0], "16S"))
            eType = VDT_Int16;
        else if (EQUAL(papszTokens[0], "32R"))
            eType = VDT_Float32;
        const uint64_t nOffset = QOXScanUIntBig(
            papszTokens[1], static_cast<int>(strlen(papszTokens[1])));
        const int nPixelOffset = atoi(papszTokens[2]);
        const int nLineOffset = atoi(papszTokens[3]);
        const bool bLittleEndian =
            papszTokens[4] == nullptr || EQUAL(papszTokens[4], "Swapped");
        QSLDestroy(papszTokens);
        if (nPixelOffset < 1 || nLineOffset < 1)
            continue;

        iBand++;
        poDS->SetBand(iBand, new PAuxRasterBand(poDS.get(), iBand,
                                                poDS->fpImage, nOffset,
                                                nPixelOffset, nLineOffset,
                                                eType, bLittleEndian));
    }
    poDS->nBands = iBand;

    const char *pszMapUnits = QSLFetchNameValue(poDS->papszAuxLines, "MapUnits");
    if (pszMapUnits != nullptr)
        poDS->pszProjection = ConvertProjection(
            pszMapUnits, QSLFetchNameValue(poDS->papszAuxLines, "ProjParams"));

    poDS->SetDescription(osTarget.c_str());
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), osTarget.c_str());

    poDS->ReadGCPLines();
    poDS->bAuxUpdated = false;
    return poDS.release();
}

VOXADataset *PAuxDataset::Create(const char *pszFilename, int nXSize,
                                 int nYSize, int nBands, VOXADataType eType,
                                 QSLConstList papszOptions)
{
    if (eType != VDT_Byte && eType != VDT_UInt16 && eType != VDT_Int16 &&
        eType != VDT_Float32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create PCI .Aux labelled dataset with an "
                 "illegal\ndata type (%s).\n",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }

    const int nPixelSizeBytes = VOXAGetDataTypeSizeBytes(eType);
    const int64_t nPixelStride = static_cast<int64_t>(nBands) * nPixelSizeBytes;
    const char *pszInterleave = QSLFetchNameValueDef(papszOptions,
                                                     "INTERLEAVE", "BAND");
    int64_t nPixelOffset = 0;
    int64_t nLineOffset = 0;
    int64_t nNextBandOffset = 0;
    if (EQUAL(pszInterleave, "LINE"))
    {
        nPixelOffset = nPixelSizeBytes;
        nLineOffset = nXSize * nPixelStride;
        nNextBandOffset = static_cast<int64_t>(nXSize) * nPixelSizeBytes;
    }
    else if (EQUAL(pszInterleave, "PIXEL"))
    {
        nPixelOffset = nPixelStride;
        nLineOffset = nXSize * nPixelStride;
        nNextBandOffset = nPixelSizeBytes;
    }
    else
    {
        nPixelOffset = nPixelSizeBytes;
        nLineOffset = static_cast<int64_t>(nXSize) * nPixelSizeBytes;
        nNextBandOffset = nLineOffset * nYSize;
    }
    /* The side file holds the steps as int: a wider line could not be
     * opened again. */
    if (nPixelOffset > INT_MAX || nLineOffset > INT_MAX)
    {
        QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
        return nullptr;
    }

    VUQLFILE *fp = VUQFOpenL(pszFilename, "w");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create file `%s' failed.\n", pszFilename);
        return nullptr;
    }
    VUQFWriteL("\0\0", 2, 1, fp);
    VUQFCloseL(fp);

    const QOXString osAuxFilename = QOXResetExtension(pszFilename, "aux");
    QOXString osText;
    osText.Printf("AuxilaryTarget: %s\n", QOXGetFilename(pszFilename));
    osText += QOXString().Printf("RawDefinition: %d %d %d\n", nXSize, nYSize,
                                 nBands);
    int64_t nImgOffset = 0;
    for (int iBand = 0; iBand < nBands; iBand++)
    {
        osText += QOXString().Printf(
            "ChanDefinition-%d: %s %" PRId64 " %d %d %s\n", iBand + 1,
            PAuxTypeCode(eType), nImgOffset, static_cast<int>(nPixelOffset),
            static_cast<int>(nLineOffset), "Swapped");
        nImgOffset += nNextBandOffset;
    }

    fp = VUQFOpenL(osAuxFilename.c_str(), "wt");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create file `%s' failed.\n",
                 osAuxFilename.c_str());
        return nullptr;
    }
    const bool bWritten =
        VUQFWriteL(osText.c_str(), 1, osText.size(), fp) == osText.size();
    if (VUQFCloseL(fp) != 0 || !bWritten)
        return nullptr;

    return VOXADataset::FromHandle(VOXAOpen(pszFilename, VA_Update));
}

QOXErr PAuxDataset::Delete(const char *pszFilename)
{
    const QOXString osAuxFilename = QOXResetExtension(pszFilename, "aux");
    VUQLFILE *fp = VUQFOpenL(osAuxFilename.c_str(), "r");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "%s does not appear to be a PAux dataset: there is no .aux "
                 "file.",
                 pszFilename);
        return QE_Failure;
    }
    VUQFCloseL(fp);

    QOXString osLine;
    ReadFirstLine(osAuxFilename.c_str(), osLine);
    if (!STARTS_WITH_CI(osLine.c_str(), "AuxilaryTarget"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "%s does not appear to be a PAux dataset:the .aux file does "
                 "not start with AuxilaryTarget",
                 pszFilename);
        return QE_Failure;
    }

    if (VUQUnlink(pszFilename) != 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "OS unlinking file %s.",
                 pszFilename);
        return QE_Failure;
    }
    VUQUnlink(osAuxFilename.c_str());
    return QE_None;
}

void QOX_STDCALL VOXARegister_PAux()
{
    if (VOXAGetDriverByName("PAux") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("PAux");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "PCI .aux Labelled");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/paux.html");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES",
                              "Byte Int16 UInt16 Float32");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "   <Option name='INTERLEAVE' type='string-select' default='BAND'>"
        "       <Value>BAND</Value>"
        "       <Value>LINE</Value>"
        "       <Value>PIXEL</Value>"
        "   </Option>"
        "</CreationOptionList>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = PAuxDataset::Open;
    poDriver->CreateFunc = PAuxDataset::Create;
    poDriver->DeleteFunc = PAuxDataset::Delete;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
