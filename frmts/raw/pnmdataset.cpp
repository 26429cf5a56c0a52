/*
 * pnmdataset.cpp: the "PNM" driver, raw netpbm greyscale (P5) and colour
 * (P6) images with 8- or 16-bit samples: read, update and create.
 *
 * The header is "P5" or "P6", one white-space character, then width,
 * height and maximum sample value as decimal numbers separated by white
 * space ('#' starts a comment running to the end of the line), then exactly
 * one white-space character before the pixels. Samples above 255 are 16-bit
 * big-endian.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace
{

bool PNMIsSpace(unsigned char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

}  // namespace

class PNMDataset final : public RawDataset
{
    VUQLFILE *fpImage = nullptr;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    bool bGeoTransformValid = false;

  public:
    PNMDataset() = default;
    ~PNMDataset() override;

    QOXErr GetGeoTransform(double *padfTransform) override;

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize,
                               int nYSize, int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
};

PNMDataset::~PNMDataset()
{
    PNMDataset::FlushCache(true);
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    fpImage = nullptr;
}

QOXErr PNMDataset::GetGeoTransform(double *padfTransform)
{
    if (bGeoTransformValid)
    {
        memcpy(padfTransform, adfGeoTransform, sizeof(adfGeoTransform));
        return QE_None;
    }
    return QE_Failure;
}

int PNMDataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 10 || poOpenInfo->fpL == nullptr)
        return FALSE;
    const unsigned char *pabyHeader = poOpenInfo->pabyHeader;
    if (pabyHeader[0] != 'P')
        return FALSE;
    if (pabyHeader[1] != '5' && pabyHeader[1] != '6')
        return FALSE;
    return PNMIsSpace(pabyHeader[2]);
}

VOXADataset *PNMDataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo))
        return nullptr;

    /* The three numbers of the header, then the offset of the pixels. */
    const char *pszSrc =
        reinterpret_cast<const char *>(poOpenInfo->pabyHeader);
    const int nHeaderBytes = poOpenInfo->nHeaderBytes;
    char szToken[512] = {};
    int nParmCount = 0;
    int iIn = 2;
    int iToken = 0;
    int anParms[3] = {-1, -1, -1};
    while (iIn < nHeaderBytes && nParmCount < 3)
    {
        unsigned char ch = static_cast<unsigned char>(pszSrc[iIn]);
        if (ch == '#')
        {
            while (iIn < nHeaderBytes - 1 && pszSrc[iIn] != '\n' &&
                   pszSrc[iIn] != '\r')
                iIn++;
            ch = static_cast<unsigned char>(pszSrc[iIn]);
        }
        if (PNMIsSpace(ch))
        {
            if (iToken > 0)
            {
                szToken[iToken] = '\0';
                anParms[nParmCount++] = RawHeaderAtoi(szToken);
                iToken = 0;
            }
        }
        else if (ch != '#')
        {
            if (iToken >= static_cast<int>(sizeof(szToken)) - 1)
                iToken = 0;  // an overlong run is dropped
            szToken[iToken++] = static_cast<char>(ch);
        }
        iIn++;
    }

    QOXDebug("PNM", "PNM header contains: width=%d, height=%d, maxval=%d",
             anParms[0], anParms[1], anParms[2]);
    if (nParmCount < 3 || anParms[0] < 1 || anParms[1] < 1 || anParms[2] < 1)
        return nullptr;
    /* iIn is past the white-space character that ended the third number. */
    const int nDataOffset = iIn;

    auto poDS = std::make_unique<PNMDataset>();
    poDS->nRasterXSize = anParms[0];
    poDS->nRasterYSize = anParms[1];
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;
    poDS->eAccess = poOpenInfo->eAccess;

    const VOXADataType eDataType = anParms[2] < 256 ? VDT_Byte : VDT_UInt16;
    const int nSize = VOXAGetDataTypeSizeBytes(eDataType);
    const int nMax = std::numeric_limits<int>::max();
    const auto eOrder = RawRasterBand::ByteOrder::BigEndian;
    const int nWidth = poDS->nRasterXSize;

    if (poOpenInfo->pabyHeader[1] == '5')
    {
        if (nWidth > nMax / nSize)
        {
            QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
            return nullptr;
        }
        auto poBand = new RawRasterBand(poDS.get(), 1, poDS->fpImage,
                                        nDataOffset, nSize, nWidth * nSize,
                                        eDataType, eOrder,
                                        RawRasterBand::OwnFP::No);
        poDS->SetBand(1, poBand);
        poBand->SetColorInterpretation(VCI_GrayIndex);
    }
    else
    {
        if (nWidth > nMax / (3 * nSize))
        {
            QOXError(QE_Failure, QOXE_Generic, "Int overflow occurred.");
            return nullptr;
        }
        for (int i = 0; i < 3; i++)
        {
            auto poBand = new RawRasterBand(
                poDS.get(), i + 1, poDS->fpImage, nDataOffset + i * nSize,
                3 * nSize, nWidth * 3 * nSize, eDataType, eOrder,
                RawRasterBand::OwnFP::No);
            poDS->SetBand(i + 1, poBand);
            poBand->SetColorInterpretation(
                static_cast<VOXAColorInterp>(VCI_RedBand + i));
        }
    }

    if (VOXAReadWorldFile(poOpenInfo->pszFilename, ".wld",
                          poDS->adfGeoTransform))
        poDS->bGeoTransformValid = true;

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

VOXADataset *PNMDataset::Create(const char *pszFilename, int nXSize,
                                int nYSize, int nBands, VOXADataType eType,
                                QSLConstList papszOptions)
{
    if (eType != VDT_Byte && eType != VDT_UInt16)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create PNM dataset with an illegal data type "
                 "(%s), only Byte and UInt16 supported.",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }
    if (nBands != 1 && nBands != 3)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create PNM dataset with an illegal number"
                 "of bands (%d).  Must be 1 (greyscale) or 3 (RGB).",
                 nBands);
        return nullptr;
    }
    if (nBands == 3 && !RawHasExtension(pszFilename, "ppm"))
        QOXError(QE_Warning, QOXE_Generic,
                 "Extension for a 3-band netpbm file should be .ppm");
    else if (nBands == 1 && !RawHasExtension(pszFilename, "pgm"))
        QOXError(QE_Warning, QOXE_Generic,
                 "Extension for a 1-band netpbm file should be .pgm");

    VUQLFILE *fp = VUQFOpenL(pszFilename, "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create file `%s' failed.", pszFilename);
        return nullptr;
    }

    int nMaxValue = eType == VDT_Byte ? 255 : 65535;
    const char *pszMaxValue = QSLFetchNameValue(papszOptions, "MAXVAL");
    if (pszMaxValue != nullptr)
    {
        nMaxValue = atoi(pszMaxValue);
        if (eType == VDT_Byte && nMaxValue > 255)
            nMaxValue = 255;
        else if (nMaxValue > 65535)
            nMaxValue = 65535;
    }

    char szHeader[500] = {};
    QOXsnprintf(szHeader, sizeof(szHeader), "P%c\n%d %d\n%d\n",
                nBands == 3 ? '6' : '5', nXSize, nYSize, nMaxValue);
    const size_t nLen = strlen(szHeader);
    bool bOK = VUQFWriteL(szHeader, 1, nLen, fp) == nLen;
    if (VUQFCloseL(fp) != 0)
        bOK = false;
    if (!bOK)
        return nullptr;

    VOXAOpenInfo oOpenInfo(pszFilename, VOXA_OF_UPDATE);
    return Open(&oOpenInfo);
}

void QOX_STDCALL VOXARegister_PNM()
{
    if (VOXAGetDriverByName("PNM") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("PNM");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME,
                              "Portable Pixmap Format (netpbm)");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC, "drivers/raster/pnm.html");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSIONS, "pgm ppm pnm");
    poDriver->SetMetadataItem("DMD_MIMETYPE", "image/x-portable-anymap");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Byte UInt16");
    poDriver->SetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST,
        "<CreationOptionList>"
        "   <Option name='MAXVAL' type='unsigned int' "
        "description='Maximum color value'/>"
        "</CreationOptionList>");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->OpenFunc = PNMDataset::Open;
    poDriver->CreateFunc = PNMDataset::Create;
    poDriver->IdentifyFunc = PNMDataset::Identify;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
