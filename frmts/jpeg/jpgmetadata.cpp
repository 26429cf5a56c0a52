/*
 * jpgmetadata.cpp: what a JPEG file says besides its pixels, loaded on the
 * first request for each domain: the comment, the EXIF block, the XMP
 * packet, the ICC profile split over APP2 segments, the records of infrared
 * cameras (with their raw thermal image as a subdataset), and the
 * georeferencing of world and ".tab" side files.
 */
#include "jpgdataset_p.h"

#include "voxa_rawbinary.h"
#include "voxaexif.h"

#include "qox_base64.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_time.h"
#include "qox_vuq.h"

#include <cstring>
#include <ctime>

namespace
{

/* Loaded metadata never makes the ".aux.xml" side file dirty. */
class PamFlagsKeeper
{
    VOXAPamDataset *m_poDS;
    int m_nFlags;

  public:
    explicit PamFlagsKeeper(VOXAPamDataset *poDS)
        : m_poDS(poDS), m_nFlags(poDS->GetPamFlags())
    {
    }
    ~PamFlagsKeeper()
    {
        m_poDS->SetPamFlags(m_nFlags);
    }
    PamFlagsKeeper(const PamFlagsKeeper &) = delete;
    PamFlagsKeeper &operator=(const PamFlagsKeeper &) = delete;
};

constexpr const char XMP_NAMESPACE[] = "http://ns.adobe.com/xap/1.0/";

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Domains                                                             */
/* ------------------------------------------------------------------------ */

void JPGDatasetCommon::EnsureDomainLoaded(const char *pszDomain)
{
    if (m_fpImage == nullptr)
        return;
    if (eAccess == VA_ReadOnly && !bHasReadEXIFMetadata &&
        (pszDomain == nullptr || EQUAL(pszDomain, "")))
        LoadExifItems();
    if (eAccess == VA_ReadOnly && pszDomain != nullptr &&
        EQUAL(pszDomain, "xml:XMP"))
    {
        if (!bHasReadXMPMetadata)
            LoadXmpPacket();
        if (!bHasReadEXIFMetadata &&
            VOXAPamDataset::GetMetadata("xml:XMP") == nullptr)
            LoadExifItems();
    }
    if (eAccess == VA_ReadOnly && !bHasReadICCMetadata &&
        pszDomain != nullptr && EQUAL(pszDomain, "COLOR_PROFILE"))
        LoadIccProfile();
    if (eAccess == VA_ReadOnly && !bHasReadFLIRMetadata &&
        pszDomain != nullptr && EQUAL(pszDomain, "FLIR"))
        LoadFlirItems();
    if (pszDomain != nullptr && EQUAL(pszDomain, "SUBDATASETS"))
        LoadFlirItems();
}

char **JPGDatasetCommon::GetMetadataDomainList()
{
    if (m_fpImage != nullptr)
        LoadFlirItems();
    return BuildMetadataDomainList(VOXADataset::GetMetadataDomainList(), TRUE,
                                   "xml:XMP", "COLOR_PROFILE", "FLIR",
                                   nullptr);
}

char **JPGDatasetCommon::GetMetadata(const char *pszDomain)
{
    EnsureDomainLoaded(pszDomain);
    return VOXAPamDataset::GetMetadata(pszDomain);
}

const char *JPGDatasetCommon::GetMetadataItem(const char *pszName,
                                              const char *pszDomain)
{
    EnsureDomainLoaded(pszDomain);
    return VOXAPamDataset::GetMetadataItem(pszName, pszDomain);
}

/* ------------------------------------------------------------------------ */
/*      EXIF                                                                */
/* ------------------------------------------------------------------------ */

bool JPGDatasetCommon::LocateExifHeader(VUQLFILE *fp)
{
    if (nTiffDirStart == 0)
        return false;
    if (nTiffDirStart > 0)
        return true;
    nTiffDirStart = 0;

    vuq_l_offset nChunkLoc = 2;
    uint8_t abyChunkHeader[10] = {};
    while (true)
    {
        if (VUQFSeekL(fp, nChunkLoc, SEEK_SET) != 0)
            break;
        if (VUQFReadL(abyChunkHeader, sizeof(abyChunkHeader), 1, fp) != 1)
            break;
        const int nChunkLength = abyChunkHeader[2] * 256 + abyChunkHeader[3];
        if (abyChunkHeader[0] != 0xFF)
            break;
        if (abyChunkHeader[1] == 0xFE && nChunkLength >= 2)
        {
            /* The comment segment. */
            char *pszComment =
                static_cast<char *>(VUQMalloc(static_cast<size_t>(nChunkLength) - 2 + 1));
            if (pszComment != nullptr)
            {
                if (nChunkLength > 2 &&
                    VUQFSeekL(fp, nChunkLoc + 4, SEEK_SET) == 0 &&
                    VUQFReadL(pszComment, nChunkLength - 2, 1, fp) == 1)
                {
                    pszComment[nChunkLength - 2] = 0;
                    const int nSaved = GetPamFlags();
                    VOXAPamDataset::SetMetadataItem("COMMENT", pszComment);
                    SetPamFlags(nSaved);
                }
                VUQFree(pszComment);
            }
        }
        else if (abyChunkHeader[1] < 0xE0 || abyChunkHeader[1] > 0xEF)
        {
            break;
        }
        else if (abyChunkHeader[1] == 0xE1 &&
                 memcmp(abyChunkHeader + 4, "Exif", 4) == 0)
        {
            if (nTIFFHEADER < 0)
                nTIFFHEADER = static_cast<int>(nChunkLoc + 10);
            else
                nTIFFHEADER = static_cast<int>(nChunkLoc + 10);
        }
        nChunkLoc += 2 + nChunkLength;
        if (nChunkLoc > static_cast<vuq_l_offset>(INT_MAX) - 65536)
            break;
    }

    if (nTIFFHEADER < 0)
        return false;

    uint8_t abyHeader[8] = {};
    if (VUQFSeekL(fp, nTIFFHEADER, SEEK_SET) != 0 ||
        VUQFReadL(abyHeader, 1, 8, fp) != 8)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to read %d byte from image header.", 8);
        return false;
    }
    const unsigned nMagic = abyHeader[0] | (abyHeader[1] << 8);
    if (abyHeader[0] == 0x4D && abyHeader[1] == 0x4D)
        bSwabflag = true;
    else if (abyHeader[0] == 0x49 && abyHeader[1] == 0x49)
        bSwabflag = false;
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Not a TIFF file, bad magic number %u (%#x)", nMagic, nMagic);
        return false;
    }
    const unsigned nVersion =
        bSwabflag ? (abyHeader[2] << 8) | abyHeader[3]
                  : (abyHeader[3] << 8) | abyHeader[2];
    if (nVersion != 42)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Not a TIFF file, bad version number %u (%#x)", nVersion,
                 nVersion);
        return false;
    }
    const uint32_t nOffset =
        bSwabflag ? (static_cast<uint32_t>(abyHeader[4]) << 24) |
                        (static_cast<uint32_t>(abyHeader[5]) << 16) |
                        (static_cast<uint32_t>(abyHeader[6]) << 8) | abyHeader[7]
                  : (static_cast<uint32_t>(abyHeader[7]) << 24) |
                        (static_cast<uint32_t>(abyHeader[6]) << 16) |
                        (static_cast<uint32_t>(abyHeader[5]) << 8) | abyHeader[4];
    if (nOffset == 0 || nOffset > static_cast<uint32_t>(INT_MAX))
    {
        /* Nothing to read there; known absent from now on. */
        return false;
    }
    nTiffDirStart = static_cast<int>(nOffset);
    QOXDebug("JPEG", "Magic: %#x <%s-endian> Version: %#x\n", nMagic,
             bSwabflag ? "big" : "little", nVersion);
    return true;
}

void JPGDatasetCommon::LoadExifItems()
{
    if (bHasReadEXIFMetadata)
        return;
    PamFlagsKeeper oKeeper(this);
    const vuq_l_offset nCurOffset = VUQFTellL(m_fpImage);

    if (LocateExifHeader(m_fpImage))
    {
        if (nTiffDirStart > 0)
        {
            EXIFExtractMetadata(papszMetadata, m_fpImage, nTiffDirStart,
                                bSwabflag, nTIFFHEADER, nExifOffset,
                                nInterOffset, nGPSOffset);
        }
        if (nExifOffset > 0)
            EXIFExtractMetadata(papszMetadata, m_fpImage, nExifOffset,
                                bSwabflag, nTIFFHEADER, nExifOffset,
                                nInterOffset, nGPSOffset);
        if (nInterOffset > 0)
            EXIFExtractMetadata(papszMetadata, m_fpImage, nInterOffset,
                                bSwabflag, nTIFFHEADER, nExifOffset,
                                nInterOffset, nGPSOffset);
        if (nGPSOffset > 0)
            EXIFExtractMetadata(papszMetadata, m_fpImage, nGPSOffset,
                                bSwabflag, nTIFFHEADER, nExifOffset,
                                nInterOffset, nGPSOffset);
    }

    /* Items of the side file and the comment win. */
    papszMetadata = QSLMerge(papszMetadata, VOXAPamDataset::GetMetadata());

    if (oMDMD.GetMetadata("xml:XMP") == nullptr)
    {
        const char *pszXMP = QSLFetchNameValue(papszMetadata, "EXIF_XmlPacket");
        if (pszXMP != nullptr)
        {
            QOXDebug("JPEG", "Read XMP metadata from EXIF tag");
            const char *const apszMDList[2] = {pszXMP, nullptr};
            SetMetadata(apszMDList, "xml:XMP");
            papszMetadata =
                QSLSetNameValue(papszMetadata, "EXIF_XmlPacket", nullptr);
        }
    }
    VOXAPamDataset::SetMetadata(papszMetadata);
    bHasReadEXIFMetadata = true;
    VUQFSeekL(m_fpImage, nCurOffset, SEEK_SET);
}

/* ------------------------------------------------------------------------ */
/*      XMP                                                                 */
/* ------------------------------------------------------------------------ */

void JPGDatasetCommon::LoadXmpPacket()
{
    if (bHasReadXMPMetadata)
        return;
    PamFlagsKeeper oKeeper(this);
    const vuq_l_offset nCurOffset = VUQFTellL(m_fpImage);

    vuq_l_offset nChunkLoc = 2;
    uint8_t abyChunkHeader[2 + 2 + 29] = {};
    while (true)
    {
        if (VUQFSeekL(m_fpImage, nChunkLoc, SEEK_SET) != 0)
            break;
        if (VUQFReadL(abyChunkHeader, sizeof(abyChunkHeader), 1, m_fpImage) !=
            1)
            break;
        const int nChunkLength = abyChunkHeader[2] * 256 + abyChunkHeader[3];
        if (abyChunkHeader[0] != 0xFF)
            break;
        if (abyChunkHeader[1] == 0xFE)
        {
            /* A comment: passed over. */
        }
        else if (abyChunkHeader[1] < 0xE0 || abyChunkHeader[1] > 0xEF)
            break;
        else if (abyChunkHeader[1] == 0xE1 &&
                 memcmp(abyChunkHeader + 4, XMP_NAMESPACE,
                        sizeof(XMP_NAMESPACE)) == 0)
        {
            if (nChunkLength > 2 + 29)
            {
                const int nXMPLength = nChunkLength - 2 - 29;
                char *pszXMP = static_cast<char *>(
                    VUQMalloc(static_cast<size_t>(nXMPLength) + 1));
                if (pszXMP != nullptr)
                {
                    if (VUQFReadL(pszXMP, nXMPLength, 1, m_fpImage) == 1)
                    {
                        pszXMP[nXMPLength] = '\0';
                        const char *const apszMDList[2] = {pszXMP, nullptr};
                        VOXAPamDataset::SetMetadata(apszMDList, "xml:XMP");
                    }
                    VUQFree(pszXMP);
                }
            }
            break;
        }
        nChunkLoc += 2 + nChunkLength;
    }
    VUQFSeekL(m_fpImage, nCurOffset, SEEK_SET);
    bHasReadXMPMetadata = true;
}

/* ------------------------------------------------------------------------ */
/*      ICC profile                                                         */
/* ------------------------------------------------------------------------ */

void JPGDatasetCommon::LoadIccProfile()
{
    if (bHasReadICCMetadata)
        return;
    bHasReadICCMetadata = true;
    PamFlagsKeeper oKeeper(this);
    const vuq_l_offset nCurOffset = VUQFTellL(m_fpImage);

    int nChunkCount = -1;
    int anChunkSize[256] = {};
    char *apChunk[256] = {};

    vuq_l_offset nChunkLoc = 2;
    bool bOk = true;
    uint8_t abyChunkHeader[18] = {};
    while (true)
    {
        if (VUQFSeekL(m_fpImage, nChunkLoc, SEEK_SET) != 0)
            break;
        if (VUQFReadL(abyChunkHeader, sizeof(abyChunkHeader), 1, m_fpImage) !=
            1)
            break;
        if (abyChunkHeader[0] != 0xFF)
            break;
        if (abyChunkHeader[1] == 0xD9)
            break;
        if (abyChunkHeader[1] >= 0xD0 && abyChunkHeader[1] <= 0xD8)
        {
            nChunkLoc += 2;
            continue;
        }
        const int nChunkLength = abyChunkHeader[2] * 256 + abyChunkHeader[3];
        if (abyChunkHeader[1] == 0xE2 &&
            memcmp(abyChunkHeader + 4, "ICC_PROFILE\0", 12) == 0)
        {
            const int nICCChunkLength = nChunkLength - 16;
            if (nICCChunkLength < 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "nICCChunkLength unreasonable: %d", nICCChunkLength);
                bOk = false;
                break;
            }
            const int nICCChunkID = abyChunkHeader[16];
            const int nICCMaxChunkID = abyChunkHeader[17];
            if (nChunkCount == -1)
                nChunkCount = nICCMaxChunkID;
            if (nChunkCount != nICCMaxChunkID || nICCChunkID <= 0 ||
                nICCChunkID > nChunkCount || nChunkCount == 0 ||
                apChunk[nICCChunkID - 1] != nullptr)
            {
                bOk = false;
                break;
            }
            apChunk[nICCChunkID - 1] =
                static_cast<char *>(VUQMalloc(static_cast<size_t>(nICCChunkLength) + 1));
            if (apChunk[nICCChunkID - 1] == nullptr)
            {
                bOk = false;
                break;
            }
            anChunkSize[nICCChunkID - 1] = nICCChunkLength;
            if (nICCChunkLength > 0 &&
                VUQFReadL(apChunk[nICCChunkID - 1], nICCChunkLength, 1,
                          m_fpImage) != 1)
            {
                bOk = false;
                break;
            }
        }
        nChunkLoc += 2 + nChunkLength;
    }

    int nTotalSize = 0;
    if (bOk && nChunkCount > 0)
    {
        for (int i = 0; i < nChunkCount; i++)
        {
            if (apChunk[i] == nullptr)
            {
                bOk = false;
                break;
            }
            if (anChunkSize[i] < 0 || nTotalSize > INT_MAX - anChunkSize[i])
            {
                QOXError(QE_Failure, QOXE_FileAccess, "nTotalSize nonsensical");
                bOk = false;
                break;
            }
            nTotalSize += anChunkSize[i];
        }
        if (bOk && nTotalSize > 2 << 28)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "nTotalSize unreasonable: %d", nTotalSize);
            bOk = false;
        }
    }

    if (bOk && nChunkCount > 0)
    {
        char *pBuffer = static_cast<char *>(VUQMalloc(static_cast<size_t>(nTotalSize) + 1));
        if (pBuffer == nullptr)
        {
            QOXError(QE_Failure, QOXE_NoMemory,
                     "ICCProfile too large.  nTotalSize: %d", nTotalSize);
        }
        else
        {
            char *pBufferPtr = pBuffer;
            for (int i = 0; i < nChunkCount; i++)
            {
                memcpy(pBufferPtr, apChunk[i], anChunkSize[i]);
                pBufferPtr += anChunkSize[i];
            }
            char *pszBase64Profile = QOXBase64Encode(
                nTotalSize, reinterpret_cast<const unsigned char *>(pBuffer));
            VOXAPamDataset::SetMetadataItem("SOURCE_ICC_PROFILE",
                                            pszBase64Profile, "COLOR_PROFILE");
            VUQFree(pszBase64Profile);
            VUQFree(pBuffer);
        }
    }

    for (int i = 0; i < 256; i++)
        VUQFree(apChunk[i]);
    VUQFSeekL(m_fpImage, nCurOffset, SEEK_SET);
}

/* ------------------------------------------------------------------------ */
/*      Infrared camera records                                             */
/* ------------------------------------------------------------------------ */

namespace
{

class FLIRReader
{
    const std::vector<uint8_t> &m_abyData;

  public:
    bool m_bLittleEndian = false;

    explicit FLIRReader(const std::vector<uint8_t> &abyData)
        : m_abyData(abyData)
    {
    }

    uint16_t U16(size_t nOff) const
    {
        const uint8_t *p = m_abyData.data() + nOff;
        return m_bLittleEndian ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                               : static_cast<uint16_t>((p[0] << 8) | p[1]);
    }
    uint32_t U32(size_t nOff) const
    {
        const uint8_t *p = m_abyData.data() + nOff;
        if (m_bLittleEndian)
            return static_cast<uint32_t>(p[0]) |
                   (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) |
                   (static_cast<uint32_t>(p[3]) << 24);
        return (static_cast<uint32_t>(p[0]) << 24) |
               (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
    }
    uint64_t U64(size_t nOff) const
    {
        const uint64_t a = U32(nOff);
        const uint64_t b = U32(nOff + 4);
        return m_bLittleEndian ? (b << 32) | a : (a << 32) | b;
    }
    float Float(size_t nOff) const
    {
        const uint32_t n = U32(nOff);
        float f;
        memcpy(&f, &n, 4);
        return f;
    }
    double Double(size_t nOff) const
    {
        const uint64_t n = U64(nOff);
        double d;
        memcpy(&d, &n, 8);
        return d;
    }
    std::string Text(size_t nOff, size_t nLen) const
    {
        const char *p = reinterpret_cast<const char *>(m_abyData.data() + nOff);
        return std::string(p, QOXStrnlen(p, nLen));
    }
};

}  // namespace

void JPGDatasetCommon::LoadFlirItems()
{
    if (bHasReadFLIRMetadata)
        return;
    bHasReadFLIRMetadata = true;
    if (m_fpImage == nullptr)
        return;
    const vuq_l_offset nCurOffset = VUQFTellL(m_fpImage);

    std::vector<uint8_t> abyFLIR;
    vuq_l_offset nChunkLoc = 2;
    uint8_t abyChunkHeader[4 + 5] = {};
    while (true)
    {
        if (VUQFSeekL(m_fpImage, nChunkLoc, SEEK_SET) != 0)
            break;
        if (VUQFReadL(abyChunkHeader, sizeof(abyChunkHeader), 1, m_fpImage) !=
            1)
            break;
        const int nMarkerLength = abyChunkHeader[2] * 256 + abyChunkHeader[3];
        if (abyChunkHeader[1] == 0xE1 &&
            memcmp(abyChunkHeader + 4, "FLIR\0", 5) == 0)
        {
            if (abyFLIR.size() > 10 * 1024 * 1024)
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Too large FLIR data compared to hardcoded limit");
                abyFLIR.clear();
                break;
            }
            if (nMarkerLength < 10)
            {
                abyFLIR.clear();
                break;
            }
            const size_t nOldSize = abyFLIR.size();
            abyFLIR.resize(nOldSize + nMarkerLength - 10);
            if (VUQFSeekL(m_fpImage, nChunkLoc + 12, SEEK_SET) != 0 ||
                (nMarkerLength > 10 &&
                 VUQFReadL(abyFLIR.data() + nOldSize, nMarkerLength - 10, 1,
                           m_fpImage) != 1))
            {
                abyFLIR.clear();
                break;
            }
        }
        nChunkLoc += 2 + nMarkerLength;
    }
    VUQFSeekL(m_fpImage, nCurOffset, SEEK_SET);

    if (abyFLIR.size() < 64 || memcmp(abyFLIR.data(), "FFF\0", 4) != 0)
        return;

    PamFlagsKeeper oKeeper(this);
    FLIRReader oR(abyFLIR);
    auto SetItem = [this](const char *pszName, const std::string &osValue)
    {
        if (!osValue.empty())
            VOXAPamDataset::SetMetadataItem(pszName, osValue.c_str(), "FLIR");
    };
    auto Fmt = [](const char *pszFmt, double dfVal)
    { return std::string(QOXSPrintf(pszFmt, dfVal)); };
    auto FmtInt = [](const char *pszFmt, int nVal)
    { return std::string(QOXSPrintf(pszFmt, nVal)); };

    SetItem("CreatorSoftware", oR.Text(4, 16));

    uint32_t nVersion = oR.U32(20);
    if (!(nVersion >= 100 && nVersion < 200))
    {
        oR.m_bLittleEndian = !oR.m_bLittleEndian;
        nVersion = oR.U32(20);
        if (!(nVersion >= 100 && nVersion < 200))
        {
            QOXDebug("JPEG", "FLIR: Unknown file format version: %u",
                     nVersion);
            return;
        }
    }
    const uint32_t nOffsetRecordDirectory = oR.U32(24);
    const uint32_t nEntryCountRecordDirectory = oR.U32(28);
    QOXDebug("JPEG", "FLIR: record offset %u, entry count %u",
             nOffsetRecordDirectory, nEntryCountRecordDirectory);

    const size_t nTotal = abyFLIR.size();
    if (nOffsetRecordDirectory < 64 ||
        static_cast<uint64_t>(nEntryCountRecordDirectory) * 32 +
                nOffsetRecordDirectory >
            nTotal)
    {
        QOXDebug("JPEG", "Invalid FLIR FFF directory");
        return;
    }

    const auto KelvinToC = [](float f) { return static_cast<double>(f - 273.15f); };

    for (uint32_t i = 0; i < nEntryCountRecordDirectory; i++)
    {
        const size_t nEntry = nOffsetRecordDirectory + static_cast<size_t>(i) * 32;
        const uint16_t nRecordType = oR.U16(nEntry);
        const uint32_t nRecordOffset = oR.U32(nEntry + 12);
        const uint32_t nRecordLength = oR.U32(nEntry + 16);
        if (nRecordType == 0 && nRecordLength == 0)
            continue;
        if (static_cast<uint64_t>(nRecordOffset) + nRecordLength > nTotal)
        {
            QOXDebug("JPEG",
                     "Invalid record %u, type %u, offset %u, length %u "
                     "w.r.t total FLIR segment size (%u)",
                     i, nRecordType, nRecordOffset, nRecordLength,
                     static_cast<unsigned>(nTotal));
            continue;
        }
        const size_t o = nRecordOffset;

        /* The record's first value tells its byte order. */
        auto CheckU16Is2 = [&oR, o]()
        {
            const uint16_t n = oR.U16(o);
            if (n == 2)
                return true;
            if (n == 512)
            {
                oR.m_bLittleEndian = !oR.m_bLittleEndian;
                return true;
            }
            return false;
        };

        if (nRecordType == 1 && nRecordLength >= 32)
        {
            if (!CheckU16Is2())
                continue;
            const int nWidth = oR.U16(o + 2);
            const int nHeight = oR.U16(o + 4);
            SetItem("RawThermalImageWidth", FmtInt("%d", nWidth));
            SetItem("RawThermalImageHeight", FmtInt("%d", nHeight));
            m_bRawThermalLittleEndian = oR.m_bLittleEndian;
            m_nRawThermalImageWidth = nWidth;
            m_nRawThermalImageHeight = nHeight;
            m_abyRawThermalImage.assign(abyFLIR.begin() + o + 32,
                                        abyFLIR.begin() + o + nRecordLength);
            if (!STARTS_WITH(GetDescription(), "JPEG:"))
            {
                m_nSubdatasetCount++;
                VOXAPamDataset::SetMetadataItem(
                    QOXSPrintf("SUBDATASET_%d_NAME", m_nSubdatasetCount),
                    QOXSPrintf("JPEG:\"%s\":FLIR_RAW_THERMAL_IMAGE",
                               GetDescription()),
                    "SUBDATASETS");
                VOXAPamDataset::SetMetadataItem(
                    QOXSPrintf("SUBDATASET_%d_DESC", m_nSubdatasetCount),
                    "FLIR raw thermal image", "SUBDATASETS");
            }
        }
        else if (nRecordType == 32 && nRecordLength >= 1126)
        {
            if (!CheckU16Is2())
                continue;
            SetItem("Emissivity", Fmt("%f", oR.Float(o + 32)));
            SetItem("ObjectDistance", Fmt("%f m", oR.Float(o + 36)));
            SetItem("ReflectedApparentTemperature",
                    Fmt("%f C", KelvinToC(oR.Float(o + 40))));
            SetItem("AtmosphericTemperature",
                    Fmt("%f C", KelvinToC(oR.Float(o + 44))));
            SetItem("IRWindowTemperature",
                    Fmt("%f C", KelvinToC(oR.Float(o + 48))));
            SetItem("IRWindowTransmission", Fmt("%f", oR.Float(o + 52)));
            float fRH = oR.Float(o + 60);
            if (fRH > 2)
                fRH /= 100.0f;
            SetItem("RelativeHumidity", Fmt("%f %%", fRH * 100.0));
            SetItem("PlanckR1", Fmt("%.8g", oR.Float(o + 88)));
            SetItem("PlanckB", Fmt("%.8g", oR.Float(o + 92)));
            SetItem("PlanckF", Fmt("%.8g", oR.Float(o + 96)));
            SetItem("AtmosphericTransAlpha1", Fmt("%f", oR.Float(o + 112)));
            SetItem("AtmosphericTransAlpha2", Fmt("%f", oR.Float(o + 116)));
            SetItem("AtmosphericTransBeta1", Fmt("%f", oR.Float(o + 120)));
            SetItem("AtmosphericTransBeta2", Fmt("%f", oR.Float(o + 124)));
            SetItem("AtmosphericTransX", Fmt("%f", oR.Float(o + 128)));
            static const struct
            {
                int nOff;
                const char *pszName;
            } asTemps[] = {{144, "CameraTemperatureRangeMax"},
                           {148, "CameraTemperatureRangeMin"},
                           {152, "CameraTemperatureMaxClip"},
                           {156, "CameraTemperatureMinClip"},
                           {160, "CameraTemperatureMaxWarn"},
                           {164, "CameraTemperatureMinWarn"},
                           {168, "CameraTemperatureMaxSaturated"},
                           {172, "CameraTemperatureMinSaturated"}};
            for (const auto &s : asTemps)
                SetItem(s.pszName,
                        Fmt("%f C", KelvinToC(oR.Float(o + s.nOff))));
            static const struct
            {
                int nOff;
                int nLen;
                const char *pszName;
            } asTexts[] = {{212, 32, "CameraModel"},
                           {244, 16, "CameraPartNumber"},
                           {260, 16, "CameraSerialNumber"},
                           {276, 16, "CameraSoftware"},
                           {368, 32, "LensModel"},
                           {400, 16, "LensPartNumber"},
                           {416, 16, "LensSerialNumber"},
                           {492, 16, "FilterModel"},
                           {508, 32, "FilterPartNumber"},
                           {540, 32, "FilterSerialNumber"}};
            for (const auto &s : asTexts)
                SetItem(s.pszName, oR.Text(o + s.nOff, s.nLen));
            SetItem("FieldOfView", Fmt("%f deg", oR.Float(o + 436)));
            SetItem("PlanckO",
                    FmtInt("%d", static_cast<int32_t>(oR.U32(o + 776))));
            SetItem("PlanckR2", Fmt("%.8g", oR.Float(o + 780)));
            SetItem("RawValueRangeMin", FmtInt("%d", oR.U16(o + 784)));
            SetItem("RawValueRangeMax", FmtInt("%d", oR.U16(o + 786)));
            SetItem("RawValueMedian", FmtInt("%d", oR.U16(o + 824)));
            SetItem("RawValueRange", FmtInt("%d", oR.U16(o + 828)));

            const int64_t nUnixTime = oR.U32(o + 900);
            const uint32_t nMS = oR.U32(o + 904) & 0xffff;
            const int nTZ = static_cast<int16_t>(oR.U16(o + 908));
            struct tm brokenDown;
            QOXUnixTimeToYMDHMS(nUnixTime - nTZ * 60, &brokenDown);
            std::string osDateTime(QOXSPrintf(
                "%04d-%02d-%02dT%02d:%02d:%02d.%03d", brokenDown.tm_year + 1900,
                brokenDown.tm_mon + 1, brokenDown.tm_mday, brokenDown.tm_hour,
                brokenDown.tm_min, brokenDown.tm_sec, static_cast<int>(nMS)));
            if (nTZ > 0)
                osDateTime += QOXSPrintf("-%02d:%02d", nTZ / 60, nTZ % 60);
            else
                osDateTime += QOXSPrintf("+%02d:%02d", -nTZ / 60, -nTZ % 60);
            SetItem("DateTimeOriginal", osDateTime);

            SetItem("FocusStepCount", FmtInt("%d", oR.U16(o + 912)));
            SetItem("FocusDistance", Fmt("%f m", oR.Float(o + 1116)));
            SetItem("FrameRate", FmtInt("%d", oR.U16(o + 1124)));
        }
        else if (nRecordType == 34 && nRecordLength >= 112)
        {
            const int nPaletteColors = abyFLIR[o];
            SetItem("PaletteColors", FmtInt("%d", nPaletteColors));
            auto RGB = [&abyFLIR, o](int nOff)
            {
                return std::string(QOXSPrintf("%d %d %d", abyFLIR[o + nOff],
                                              abyFLIR[o + nOff + 1],
                                              abyFLIR[o + nOff + 2]));
            };
            SetItem("AboveColor", RGB(6));
            SetItem("BelowColor", RGB(9));
            SetItem("OverflowColor", RGB(12));
            SetItem("UnderflowColor", RGB(15));
            SetItem("Isotherm1Color", RGB(18));
            SetItem("Isotherm2Color", RGB(21));
            SetItem("PaletteMethod", FmtInt("%d", abyFLIR[o + 26]));
            SetItem("PaletteStretch", FmtInt("%d", abyFLIR[o + 27]));
            SetItem("PaletteFileName", oR.Text(o + 48, 32));
            SetItem("PaletteName", oR.Text(o + 80, 32));
            if (nRecordLength >= static_cast<uint32_t>(112 + 3 * nPaletteColors))
            {
                std::string osPalette;
                for (int j = 0; j < nPaletteColors; j++)
                {
                    if (!osPalette.empty())
                        osPalette += ", ";
                    osPalette += "(" + RGB(112 + 3 * j) + ")";
                }
                SetItem("Palette", osPalette);
            }
        }
        else if (nRecordType == 43 && nRecordLength >= 104)
        {
            const uint32_t nCheck = oR.U32(o);
            if (nCheck == 16777216)
                oR.m_bLittleEndian = !oR.m_bLittleEndian;
            else if (nCheck != 1)
                continue;
            SetItem("GPSVersionID",
                    std::string(QOXSPrintf("%c%c%c%c", abyFLIR[o + 4],
                                           abyFLIR[o + 5], abyFLIR[o + 6],
                                           abyFLIR[o + 7])));
            SetItem("GPSLatitudeRef", oR.Text(o + 8, 1));
            SetItem("GPSLongitudeRef", oR.Text(o + 10, 1));
            SetItem("GPSLatitude", Fmt("%.10f", oR.Double(o + 16)));
            SetItem("GPSLongitude", Fmt("%.10f", oR.Double(o + 24)));
            SetItem("GPSAltitude", Fmt("%f", oR.Float(o + 32)));
            SetItem("GPSDOP", Fmt("%f", oR.Float(o + 64)));
            SetItem("GPSSpeedRef", oR.Text(o + 68, 1));
            SetItem("GPSTrackRef", oR.Text(o + 70, 1));
            SetItem("GPSSpeed", Fmt("%f", oR.Float(o + 76)));
            SetItem("GPSTrack", Fmt("%f", oR.Float(o + 80)));
            SetItem("GPSMapDatum", oR.Text(o + 88, 16));
        }
    }
    QOXDebug("JPEG", "FLIR metadata read");
}

namespace
{

class JPEGRawDataset final : public RawDataset
{
  public:
    JPEGRawDataset(int nXSize, int nYSize)
    {
        nRasterXSize = nXSize;
        nRasterYSize = nYSize;
    }
    void SetBandDirect(int nBandIn, VOXARasterBand *poBand)
    {
        SetBand(nBandIn, poBand);
    }
};

}  // namespace

VOXADataset *JPGDatasetCommon::OpenFLIRRawThermalImage()
{
    LoadFlirItems();
    if (m_abyRawThermalImage.empty())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot find FLIR raw thermal image");
        return nullptr;
    }

    uint8_t *pabyData =
        static_cast<uint8_t *>(VUQMalloc(m_abyRawThermalImage.size()));
    if (pabyData == nullptr)
        return nullptr;
    memcpy(pabyData, m_abyRawThermalImage.data(), m_abyRawThermalImage.size());
    const std::string osTmpFilename(
        QOXSPrintf("/vuqmem/jpeg/%p", static_cast<void *>(pabyData)));
    VUQLFILE *fpRaw = VUQFileFromMemBuffer(osTmpFilename.c_str(), pabyData,
                                           m_abyRawThermalImage.size(), true);
    if (fpRaw == nullptr)
        return nullptr;

    if (static_cast<uint64_t>(m_nRawThermalImageWidth) *
            m_nRawThermalImageHeight * 2 ==
        m_abyRawThermalImage.size())
    {
        QOXDebug("JPEG", "Raw thermal image");
        auto poRawDS = new JPEGRawDataset(m_nRawThermalImageWidth,
                                          m_nRawThermalImageHeight);
        auto poBand = new RawRasterBand(
            poRawDS, 1, fpRaw, 0, 2, m_nRawThermalImageWidth * 2, VDT_UInt16,
            m_bRawThermalLittleEndian ? RawRasterBand::ByteOrder::LittleEndian
                                      : RawRasterBand::ByteOrder::BigEndian,
            RawRasterBand::OwnFP::Yes);
        poRawDS->SetDescription(osTmpFilename.c_str());
        poRawDS->SetBandDirect(1, poBand);
        poRawDS->MarkSuppressOnClose();
        return poRawDS;
    }

    VUQFCloseL(fpRaw);
    if (m_abyRawThermalImage.size() > 4 &&
        memcmp(m_abyRawThermalImage.data(), "\x89PNG", 4) == 0)
    {
        auto poRawDS = VOXADataset::Open(osTmpFilename.c_str());
        if (poRawDS == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid raw thermal image");
            VUQUnlink(osTmpFilename.c_str());
            return nullptr;
        }
        poRawDS->MarkSuppressOnClose();
        return poRawDS;
    }

    QOXError(QE_Failure, QOXE_Generic,
             "Unrecognized format for raw thermal image");
    VUQUnlink(osTmpFilename.c_str());
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Side-file georeferencing                                            */
/* ------------------------------------------------------------------------ */

void JPGDatasetCommon::LoadSideGeoreferencing()
{
    if (bIsSubfile || bHasTriedLoadWorldFileOrTab)
        return;
    bHasTriedLoadWorldFileOrTab = true;

    char *pszWldFilename = nullptr;
    char **papszSiblings = oOvManager.GetSiblingFiles();
    const char *pszDesc = GetDescription();
    bGeoTransformValid =
        VOXAReadWorldFile2(pszDesc, nullptr, adfGeoTransform, papszSiblings,
                           &pszWldFilename) ||
        VOXAReadWorldFile2(pszDesc, ".jpw", adfGeoTransform, papszSiblings,
                           &pszWldFilename);
    const size_t nLen = strlen(pszDesc);
    if (!bGeoTransformValid &&
        !(nLen >= 4 && EQUAL(pszDesc + nLen - 4, ".wld")))
        bGeoTransformValid = VOXAReadWorldFile2(
            pszDesc, ".wld", adfGeoTransform, papszSiblings, &pszWldFilename);

    if (!bGeoTransformValid)
    {
        char *pszTabFilename = nullptr;
        const bool bTabFileOK =
            VOXAReadTabFileEx(pszDesc, adfGeoTransform, &pszProjection,
                              &nGCPCount, &pasGCPList, papszSiblings,
                              &pszTabFilename) != 0;
        if (bTabFileOK)
        {
            if (nGCPCount == 0)
                bGeoTransformValid = true;
            osWldFilename = pszTabFilename ? pszTabFilename : "";
        }
        VUQFree(pszTabFilename);
    }
    else if (pszWldFilename != nullptr)
    {
        osWldFilename = pszWldFilename;
    }
    VUQFree(pszWldFilename);
}

QOXErr JPGDatasetCommon::GetGeoTransform(double *padfTransform)
{
    if (VOXAPamDataset::GetGeoTransform(padfTransform) == QE_None)
        return QE_None;
    LoadSideGeoreferencing();
    if (bGeoTransformValid)
    {
        memcpy(padfTransform, adfGeoTransform, sizeof(double) * 6);
        return QE_None;
    }
    return QE_Failure;
}

int JPGDatasetCommon::GetGCPCount()
{
    const int nPAMGCPCount = VOXAPamDataset::GetGCPCount();
    if (nPAMGCPCount != 0)
        return nPAMGCPCount;
    LoadSideGeoreferencing();
    return nGCPCount;
}

const char *JPGDatasetCommon::_GetGCPProjection()
{
    const int nPAMGCPCount = VOXAPamDataset::GetGCPCount();
    if (nPAMGCPCount != 0)
        return VOXAPamDataset::_GetGCPProjection();
    LoadSideGeoreferencing();
    if (pszProjection && nGCPCount > 0)
        return pszProjection;
    return "";
}

const ZEKSpatialReference *JPGDatasetCommon::GetGCPSpatialRef() const
{
    return GetGCPSpatialRefFromOldGetGCPProjection();
}

const VOXA_GCP *JPGDatasetCommon::GetGCPs()
{
    const int nPAMGCPCount = VOXAPamDataset::GetGCPCount();
    if (nPAMGCPCount != 0)
        return VOXAPamDataset::GetGCPs();
    LoadSideGeoreferencing();
    return pasGCPList;
}

char **JPGDatasetCommon::GetFileList()
{
    char **papszFileList = VOXAPamDataset::GetFileList();
    LoadSideGeoreferencing();
    if (!osWldFilename.empty() &&
        QSLFindString(papszFileList, osWldFilename.c_str()) == -1)
        papszFileList = QSLAddString(papszFileList, osWldFilename.c_str());
    return papszFileList;
}
