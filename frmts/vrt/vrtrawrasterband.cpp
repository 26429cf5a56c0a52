/*
 * vrtrawrasterband.cpp: a virtual band whose pixels lie in a headerless
 * file. File access and byte swapping are the raw band's; the file handle
 * comes from the table of shared files, so that raw bands interleaved in
 * one file share one open file.
 */
#include "vrtdataset.h"

#include "voxa_rawbinary.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_hash_set.h"
#include "qox_vuq.h"

#include <cerrno>
#include <climits>
#include <cstring>

VRTRawRasterBand::VRTRawRasterBand(VOXADataset *poDSIn, int nBandIn,
                                   VOXADataType eType)
{
    Initialize(poDSIn->GetRasterXSize(), poDSIn->GetRasterYSize());
    poDS = poDSIn;
    nBand = nBandIn;
    if (eType != VDT_Unknown)
        eDataType = eType;
}

VRTRawRasterBand::~VRTRawRasterBand()
{
    VRTRawRasterBand::FlushCache(true);
    ClearRawLink();
}

void VRTRawRasterBand::ClearRawLink()
{
    if (m_poRawRaster != nullptr)
    {
        m_poRawRaster->FlushCache(false);
        delete m_poRawRaster;
        m_poRawRaster = nullptr;
    }
    if (m_fpRawL != nullptr)
    {
        QOXCloseShared(m_fpRawL);
        m_fpRawL = nullptr;
    }
    QOXFree(m_pszSourceFilename);
    m_pszSourceFilename = nullptr;
}

QOXErr VRTRawRasterBand::SetRawLink(const char *pszFilename,
                                    const char *pszVRTPath,
                                    int bRelativeToVRTIn,
                                    uint64_t nImageOffset, int nPixelOffset,
                                    int nLineOffset, const char *pszByteOrder)
{
    ClearRawLink();
    SetDirty();

    if (pszFilename == nullptr)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Missing <SourceFilename> element in VRTRasterBand.");
        return QE_Failure;
    }

    const std::string osExpandedFilename =
        (pszVRTPath != nullptr && bRelativeToVRTIn)
            ? std::string(QOXProjectRelativeFilename(pszVRTPath, pszFilename))
            : std::string(pszFilename);

    QOXPushErrorHandler(QOXQuietErrorHandler);
    VUQLFILE *fp = static_cast<VUQLFILE *>(
        QOXOpenShared(osExpandedFilename.c_str(), "rb+", TRUE));
    if (fp == nullptr)
        fp = static_cast<VUQLFILE *>(
            QOXOpenShared(osExpandedFilename.c_str(), "rb", TRUE));
    if (fp == nullptr && poDS != nullptr &&
        poDS->GetAccess() == VA_Update)
        fp = static_cast<VUQLFILE *>(
            QOXOpenShared(osExpandedFilename.c_str(), "wb+", TRUE));
    QOXPopErrorHandler();
    QOXErrorReset();

    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Unable to open %s.%s",
                 osExpandedFilename.c_str(), VUQStrerror(errno));
        return QE_Failure;
    }

    if (!RAWDatasetCheckMemoryUsage(
            nRasterXSize, nRasterYSize, 1, VOXAGetDataTypeSizeBytes(eDataType),
            nPixelOffset, nLineOffset, nImageOffset, 0, fp))
    {
        QOXCloseShared(fp);
        return QE_Failure;
    }

    RawRasterBand::ByteOrder eByteOrder =
        RawRasterBand::ByteOrder::LittleEndian;
    if (pszByteOrder != nullptr)
    {
        if (EQUAL(pszByteOrder, "LSB"))
            eByteOrder = RawRasterBand::ByteOrder::LittleEndian;
        else if (EQUAL(pszByteOrder, "MSB"))
            eByteOrder = RawRasterBand::ByteOrder::BigEndian;
        else if (EQUAL(pszByteOrder, "VAX"))
            eByteOrder = RawRasterBand::ByteOrder::Vax;
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Illegal ByteOrder value '%s', should be LSB, MSB or "
                     "VAX.",
                     pszByteOrder);
            QOXCloseShared(fp);
            return QE_Failure;
        }
    }

    m_fpRawL = fp;
    m_pszSourceFilename = QOXStrdup(pszFilename);
    m_bRelativeToVRT = bRelativeToVRTIn;

    m_poRawRaster = new RawRasterBand(
        fp, nImageOffset, nPixelOffset, nLineOffset, eDataType, eByteOrder,
        nRasterXSize, nRasterYSize, RawRasterBand::OwnFP::No);
    m_poRawRaster->GetBlockSize(&nBlockXSize, &nBlockYSize);
    return QE_None;
}

/* ------------------------------------------------------------------------ */
/*      Element                                                             */
/* ------------------------------------------------------------------------ */

QOXErr VRTRawRasterBand::XMLInit(const QOXXMLNode *psTree,
                                 const char *pszVRTPath,
                                 VRTSharedSourceMap &oMap)
{
    const QOXErr eErr = VRTRasterBand::XMLInit(psTree, pszVRTPath, oMap);
    if (eErr != QE_None)
        return eErr;

    QOXXMLNode *psNode = const_cast<QOXXMLNode *>(psTree);
    if (!EQUAL(QOXGetXMLValue(psNode, "subclass", ""), "VRTRawRasterBand"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid node passed to VRTRawRasterBand::XMLInit().");
        return QE_Failure;
    }

    const char *pszFilename =
        QOXGetXMLValue(psNode, "SourceFilename", nullptr);
    if (pszFilename == nullptr)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Missing <SourceFilename> element in VRTRasterBand.");
        return QE_Failure;
    }

    const int bRelativeToVRTIn = QOXTestBool(
        QOXGetXMLValue(psNode, "SourceFilename.relativeToVRT", "1"));

    const char *pszImageOffset =
        QOXGetXMLValue(psNode, "ImageOffset", "0");
    const uint64_t nImageOffset = QOXScanUIntBig(
        pszImageOffset, static_cast<int>(strlen(pszImageOffset)));

    int nPixelOffset = VOXAGetDataTypeSizeBytes(eDataType);
    if (const char *pszPixelOffset =
            QOXGetXMLValue(psNode, "PixelOffset", nullptr))
        nPixelOffset = atoi(pszPixelOffset);
    if (nPixelOffset <= 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid value for <PixelOffset> element : %d",
                 nPixelOffset);
        return QE_Failure;
    }

    int nLineOffset = 0;
    if (const char *pszLineOffset =
            QOXGetXMLValue(psNode, "LineOffset", nullptr))
    {
        nLineOffset = atoi(pszLineOffset);
    }
    else
    {
        const int64_t nLineOffset64 =
            static_cast<int64_t>(nPixelOffset) * nRasterXSize;
        if (nLineOffset64 > INT_MAX)
        {
            QOXError(QE_Failure, QOXE_Generic, "Int overflow");
            return QE_Failure;
        }
        nLineOffset = static_cast<int>(nLineOffset64);
    }

    return SetRawLink(pszFilename, pszVRTPath, bRelativeToVRTIn, nImageOffset,
                      nPixelOffset, nLineOffset,
                      QOXGetXMLValue(psNode, "ByteOrder", nullptr));
}

QOXXMLNode *VRTRawRasterBand::SerializeToXML(const char *pszVRTPath)
{
    if (m_poRawRaster == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "VRTRawRasterBand::SerializeToXML() fails because "
                 "m_poRawRaster is NULL.");
        return nullptr;
    }

    QOXXMLNode *psTree = VRTRasterBand::SerializeToXML(pszVRTPath);
    QOXAddXMLAttributeAndValue(psTree, "subClass", "VRTRawRasterBand");

    QOXXMLNode *psNode = QOXCreateXMLElementAndValue(
        psTree, "SourceFilename", m_pszSourceFilename);
    QOXAddXMLAttributeAndValue(psNode, "relativeToVRT",
                               m_bRelativeToVRT ? "1" : "0");
    QOXCreateXMLElementAndValue(
        psTree, "ImageOffset",
        QOXSPrintf("%llu", static_cast<unsigned long long>(
                               m_poRawRaster->GetImgOffset())));
    QOXCreateXMLElementAndValue(
        psTree, "PixelOffset",
        QOXSPrintf("%d", m_poRawRaster->GetPixelOffset()));
    QOXCreateXMLElementAndValue(
        psTree, "LineOffset", QOXSPrintf("%d", m_poRawRaster->GetLineOffset()));

    switch (m_poRawRaster->GetByteOrder())
    {
        case RawRasterBand::ByteOrder::LittleEndian:
            QOXCreateXMLElementAndValue(psTree, "ByteOrder", "LSB");
            break;
        case RawRasterBand::ByteOrder::BigEndian:
            QOXCreateXMLElementAndValue(psTree, "ByteOrder", "MSB");
            break;
        case RawRasterBand::ByteOrder::Vax:
            QOXCreateXMLElementAndValue(psTree, "ByteOrder", "VAX");
            break;
    }
    return psTree;
}

/* ------------------------------------------------------------------------ */
/*      I/O                                                                 */
/* ------------------------------------------------------------------------ */

QOXErr VRTRawRasterBand::IReadBlock(int nBlockXOff, int nBlockYOff,
                                    void *pImage)
{
    if (m_poRawRaster == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "No raw raster band configured on VRTRawRasterBand.");
        return QE_Failure;
    }
    return m_poRawRaster->ReadBlock(nBlockXOff, nBlockYOff, pImage);
}

QOXErr VRTRawRasterBand::IWriteBlock(int nBlockXOff, int nBlockYOff,
                                     void *pImage)
{
    if (m_poRawRaster == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "No raw raster band configured on VRTRawRasterBand.");
        return QE_Failure;
    }
    m_poRawRaster->SetAccess(eAccess);
    return m_poRawRaster->WriteBlock(nBlockXOff, nBlockYOff, pImage);
}

QOXErr VRTRawRasterBand::IRasterIO(VOXARWFlag eRWFlag, int nXOff, int nYOff,
                                   int nXSize, int nYSize, void *pData,
                                   int nBufXSize, int nBufYSize,
                                   VOXADataType eBufType, int64_t nPixelSpace,
                                   int64_t nLineSpace,
                                   VOXARasterIOExtraArg *psExtraArg)
{
    if (m_poRawRaster == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "No raw raster band configured on VRTRawRasterBand.");
        return QE_Failure;
    }

    if (eRWFlag == VF_Write && eAccess == VA_ReadOnly)
    {
        QOXError(QE_Failure, QOXE_ReadOnly,
                 "Attempt to write to read only dataset in"
                 "VRTRawRasterBand::IRasterIO().");
        return QE_Failure;
    }

    if ((nBufXSize < nXSize || nBufYSize < nYSize) && GetOverviewCount() > 0)
    {
        if (OverviewRasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize, pData,
                             nBufXSize, nBufYSize, eBufType, nPixelSpace,
                             nLineSpace, psExtraArg) == QE_None)
            return QE_None;
    }

    m_poRawRaster->SetAccess(eAccess);
    return m_poRawRaster->RasterIO(eRWFlag, nXOff, nYOff, nXSize, nYSize,
                                   pData, nBufXSize, nBufYSize, eBufType,
                                   nPixelSpace, nLineSpace, psExtraArg);
}

QOXVirtualMem *VRTRawRasterBand::GetVirtualMemAuto(VOXARWFlag eRWFlag,
                                                   int *pnPixelSpace,
                                                   int64_t *pnLineSpace,
                                                   QSLConstList papszOptions)
{
    if (m_poRawRaster != nullptr)
    {
        if (QOXVirtualMem *psRet = m_poRawRaster->GetVirtualMemAuto(
                eRWFlag, pnPixelSpace, pnLineSpace, papszOptions))
            return psRet;
    }
    return VOXARasterBand::GetVirtualMemAuto(eRWFlag, pnPixelSpace,
                                             pnLineSpace, papszOptions);
}

/* ------------------------------------------------------------------------ */
/*      File list                                                           */
/* ------------------------------------------------------------------------ */

void VRTRawRasterBand::GetFileList(char ***ppapszFileList, int *pnSize,
                                   int *pnMaxSize, QOXHashSet *hSetFiles)
{
    if (m_pszSourceFilename == nullptr)
        return;

    std::string osSourceFilename;
    const char *pszDesc = poDS != nullptr ? poDS->GetDescription() : "";
    if (m_bRelativeToVRT && pszDesc[0] != '\0')
        osSourceFilename = QOXFormFilename(QOXGetDirname(pszDesc),
                                           m_pszSourceFilename, nullptr);
    else
        osSourceFilename = m_pszSourceFilename;

    if (QOXHashSetLookup(hSetFiles, osSourceFilename.c_str()) != nullptr)
        return;

    VRTAddToFileList(ppapszFileList, pnSize, pnMaxSize, hSetFiles,
                     osSourceFilename.c_str());

    VRTRasterBand::GetFileList(ppapszFileList, pnSize, pnMaxSize, hSetFiles);
}
