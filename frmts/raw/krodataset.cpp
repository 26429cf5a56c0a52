/*
 * krodataset.cpp: the "KRO" driver, KOLOR Raw images: a 20-byte big-endian
 * header ("KRO\x01", width, height, bits per sample, components) followed
 * by pixel-interleaved big-endian samples of 8, 16 (unsigned) or 32 bits
 * (float). Read, update and create.
 */
#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "voxa_rawbinary.h"
#include "rawdriverutil.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstring>
#include <limits>
#include <memory>

class KRODataset final : public RawDataset
{
    VUQLFILE *fpImage = nullptr;

  public:
    KRODataset() = default;
    ~KRODataset() override;

    static int Identify(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Open(VOXAOpenInfo *poOpenInfo);
    static VOXADataset *Create(const char *pszFilename, int nXSize,
                               int nYSize, int nBands, VOXADataType eType,
                               QSLConstList papszOptions);
};

KRODataset::~KRODataset()
{
    KRODataset::FlushCache(true);
    if (fpImage != nullptr && VUQFCloseL(fpImage) != 0)
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
    fpImage = nullptr;
}

int KRODataset::Identify(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->nHeaderBytes < 20)
        return FALSE;
    return EQUALN(reinterpret_cast<const char *>(poOpenInfo->pabyHeader),
                  "KRO\x01", 4);
}

VOXADataset *KRODataset::Open(VOXAOpenInfo *poOpenInfo)
{
    if (!Identify(poOpenInfo) || poOpenInfo->fpL == nullptr)
        return nullptr;

    auto poDS = std::make_unique<KRODataset>();
    poDS->eAccess = poOpenInfo->eAccess;
    poDS->fpImage = poOpenInfo->fpL;
    poOpenInfo->fpL = nullptr;

    unsigned char abyHeader[20] = {};
    VUQFSeekL(poDS->fpImage, 0, SEEK_SET);
    VUQFReadL(abyHeader, 1, sizeof(abyHeader), poDS->fpImage);

    const int nXSize = RawGetValue<int32_t>(abyHeader + 4, true);
    const int nYSize = RawGetValue<int32_t>(abyHeader + 8, true);
    const int nDepth = RawGetValue<int32_t>(abyHeader + 12, true);
    const int nComp = RawGetValue<int32_t>(abyHeader + 16, true);
    if (!VOXACheckDatasetDimensions(nXSize, nYSize) ||
        !VOXACheckBandCount(nComp, FALSE))
        return nullptr;
    poDS->nRasterXSize = nXSize;
    poDS->nRasterYSize = nYSize;

    VOXADataType eDT = VDT_Unknown;
    if (nDepth == 8)
        eDT = VDT_Byte;
    else if (nDepth == 16)
        eDT = VDT_UInt16;
    else if (nDepth == 32)
        eDT = VDT_Float32;
    else
    {
        QOXError(QE_Failure, QOXE_Generic, "Unhandled depth : %d", nDepth);
        return nullptr;
    }

    const int nDataTypeSize = nDepth / 8;
    if (nComp == 0 || nDataTypeSize == 0 ||
        nXSize > std::numeric_limits<int>::max() / (nComp * nDataTypeSize))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Too large width / number of bands");
        return nullptr;
    }

    const vuq_l_offset nExpectedSize =
        20 + static_cast<vuq_l_offset>(nXSize) * nYSize * nComp *
                 nDataTypeSize;
    if (VUQFSeekL(poDS->fpImage, 0, SEEK_END) != 0 ||
        VUQFTellL(poDS->fpImage) < nExpectedSize)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "File too short");
        return nullptr;
    }

    QOXErrorReset();
    for (int iBand = 0; iBand < nComp; iBand++)
    {
        auto poBand = new RawRasterBand(
            poDS.get(), iBand + 1, poDS->fpImage, 20 + iBand * nDataTypeSize,
            nComp * nDataTypeSize, nXSize * nComp * nDataTypeSize, eDT,
            RawRasterBand::ByteOrder::BigEndian, RawRasterBand::OwnFP::No);
        poDS->SetBand(iBand + 1, poBand);
        if ((nComp == 3 || nComp == 4) && iBand < 4)
            poBand->SetColorInterpretation(
                static_cast<VOXAColorInterp>(VCI_RedBand + iBand));
        if (QOXGetLastErrorType() != QE_None)
            return nullptr;
    }

    if (nComp > 1)
        poDS->SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");

    poDS->SetDescription(poOpenInfo->pszFilename);
    poDS->TryLoadXML();
    poDS->oOvManager.Initialize(poDS.get(), poOpenInfo->pszFilename);
    return poDS.release();
}

VOXADataset *KRODataset::Create(const char *pszFilename, int nXSize,
                                int nYSize, int nBands, VOXADataType eType,
                                QSLConstList /* papszOptions */)
{
    if (eType != VDT_Byte && eType != VDT_UInt16 && eType != VDT_Float32)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create KRO file with unsupported data type '%s'.",
                 VOXAGetDataTypeName(eType));
        return nullptr;
    }
    if (nXSize == 0 || nYSize == 0 || nBands == 0)
        return nullptr;

    VUQLFILE *fp = VUQFOpenL(pszFilename, "wb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Attempt to create file `%s' failed.", pszFilename);
        return nullptr;
    }

    const int nDTSize = VOXAGetDataTypeSizeBytes(eType);
    unsigned char abyHeader[20];
    memcpy(abyHeader, "KRO\x01", 4);
    RawPutValue<int32_t>(abyHeader + 4, nXSize, true);
    RawPutValue<int32_t>(abyHeader + 8, nYSize, true);
    RawPutValue<int32_t>(abyHeader + 12, nDTSize * 8, true);
    RawPutValue<int32_t>(abyHeader + 16, nBands, true);
    bool bOK = VUQFWriteL(abyHeader, 1, 20, fp) == 20;

    /* The file gets its full size at once, so that an update open finds
     * every pixel present. */
    const vuq_l_offset nPixelBytes = static_cast<vuq_l_offset>(nXSize) *
                                     nYSize * nBands * nDTSize;
    bOK &= VUQFSeekL(fp, nPixelBytes - 1, SEEK_CUR) == 0;
    const unsigned char byZero = 0;
    bOK &= VUQFWriteL(&byZero, 1, 1, fp) == 1;
    if (VUQFCloseL(fp) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        return nullptr;
    }
    if (!bOK)
        return nullptr;

    return VOXADataset::FromHandle(VOXAOpen(pszFilename, VA_Update));
}

void QOX_STDCALL VOXARegister_KRO()
{
    if (VOXAGetDriverByName("KRO") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("KRO");
    poDriver->SetMetadataItem(VOXA_DCAP_RASTER, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "KOLOR Raw");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "kro");
    poDriver->SetMetadataItem("DMD_CREATIONDATATYPES", "Byte UInt16 Float32");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");

    poDriver->IdentifyFunc = KRODataset::Identify;
    poDriver->OpenFunc = KRODataset::Open;
    poDriver->CreateFunc = KRODataset::Create;

    GetVOXADriverManager()->RegisterDriver(poDriver);
}
