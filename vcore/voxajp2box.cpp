/*
 * voxajp2box.cpp: reading and building the boxes of JPEG 2000 files.
 */
#include "voxajp2box.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cinttypes>
#include <cstring>

const unsigned char VOXAJP2_UUID_GEOTIFF[16] = {
    0xB1, 0x4B, 0xF8, 0xBD, 0x08, 0x3D, 0x4B, 0x43,
    0xA5, 0xAE, 0x8C, 0xD7, 0xD5, 0xA6, 0xCE, 0x03};
const unsigned char VOXAJP2_UUID_MSIG[16] = {
    0x96, 0xA9, 0xF1, 0xF1, 0xDC, 0x98, 0x40, 0x2D,
    0xA7, 0xAE, 0xD6, 0x8E, 0x34, 0x45, 0x18, 0x09};
const unsigned char VOXAJP2_UUID_XMP[16] = {
    0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
    0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

namespace
{

/* Data of one box is loaded whole; this bounds what one box can take. */
constexpr VIntBig JP2BOX_MAX_DATA = 100 * 1024 * 1024;

/* An "asoc" costs 8 bytes of file per level: bound the dump's recursion. */
constexpr int JP2BOX_MAX_DUMP_DEPTH = 64;

/* Offset of a box built in memory: keeps the data length equal to box
 * length minus 8 with a data offset of -1. */
constexpr VIntBig JP2BOX_MEMORY_OFFSET = -9;

uint32_t JP2BoxReadUInt32BE(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) |
           (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace

VOXAJP2Box::VOXAJP2Box(VUQLFILE *fp) : m_fpVUQL(fp)
{
}

VOXAJP2Box::~VOXAJP2Box()
{
    VUQFree(m_pabyData);
}

int VOXAJP2Box::SetOffset(VIntBig nNewOffset)
{
    m_szBoxType[0] = '\0';
    if (m_fpVUQL == nullptr || nNewOffset < 0)
        return FALSE;
    return VUQFSeekL(m_fpVUQL, static_cast<vuq_l_offset>(nNewOffset),
                     SEEK_SET) == 0;
}

int VOXAJP2Box::ReadFirst()
{
    return SetOffset(0) && ReadBox();
}

/* Offset just past the box; -1 when a length near the 64-bit limit (from
 * XLBox) would wrap the sum. */
VIntBig VOXAJP2Box::GetBoxEnd() const
{
    if (m_nBoxOffset < 0 || m_nBoxLength < 0 ||
        m_nBoxLength > INT64_MAX - m_nBoxOffset)
        return -1;
    return m_nBoxOffset + m_nBoxLength;
}

int VOXAJP2Box::ReadNext()
{
    const VIntBig nOffset = GetBoxEnd();
    if (nOffset < 0)
    {
        m_szBoxType[0] = '\0';
        return FALSE;
    }
    return SetOffset(nOffset) && ReadBox();
}

int VOXAJP2Box::ReadFirstChild(VOXAJP2Box *poSuperBox)
{
    m_szBoxType[0] = '\0';
    if (poSuperBox == nullptr)
        return ReadFirst();
    if (!poSuperBox->IsSuperBox())
        return FALSE;
    return SetOffset(poSuperBox->m_nDataOffset) && ReadBox();
}

int VOXAJP2Box::ReadNextChild(VOXAJP2Box *poSuperBox)
{
    if (poSuperBox == nullptr)
        return ReadNext();
    if (!ReadNext())
        return FALSE;
    const VIntBig nSuperEnd = poSuperBox->GetBoxEnd();
    if (nSuperEnd >= 0 && m_nBoxOffset >= nSuperEnd)
    {
        m_szBoxType[0] = '\0';
        return FALSE;
    }
    return TRUE;
}

int VOXAJP2Box::ReadBox()
{
    m_szBoxType[0] = '\0';
    if (m_fpVUQL == nullptr)
        return FALSE;
    m_nBoxOffset = static_cast<VIntBig>(VUQFTellL(m_fpVUQL));

    unsigned char abyHeader[8];
    if (VUQFReadL(abyHeader, 8, 1, m_fpVUQL) != 1)
        return FALSE;
    const uint32_t nLBox = JP2BoxReadUInt32BE(abyHeader);
    char szType[5];
    memcpy(szType, abyHeader + 4, 4);
    szType[4] = '\0';

    if (nLBox != 1)
    {
        m_nBoxLength = nLBox;
        m_nDataOffset = m_nBoxOffset + 8;
    }
    else
    {
        unsigned char abyXLBox[8];
        if (VUQFReadL(abyXLBox, 8, 1, m_fpVUQL) != 1)
            return FALSE;
        const uint64_t nXLBox =
            (static_cast<uint64_t>(JP2BoxReadUInt32BE(abyXLBox)) << 32) |
            JP2BoxReadUInt32BE(abyXLBox + 4);
        if (nXLBox > static_cast<uint64_t>(INT64_MAX))
        {
            QOXDebug("VOXAJP2", "Invalid length for box %s", szType);
            return FALSE;
        }
        m_nBoxLength = static_cast<VIntBig>(nXLBox);
        m_nDataOffset = m_nBoxOffset + 16;
    }

    if (m_nBoxLength == 0)
    {
        if (VUQFSeekL(m_fpVUQL, 0, SEEK_END) != 0)
            return FALSE;
        m_nBoxLength =
            static_cast<VIntBig>(VUQFTellL(m_fpVUQL)) - m_nBoxOffset;
        if (VUQFSeekL(m_fpVUQL, static_cast<vuq_l_offset>(m_nDataOffset),
                      SEEK_SET) != 0)
            return FALSE;
    }

    if (EQUAL(szType, "uuid"))
    {
        if (VUQFReadL(m_abyUUID, 16, 1, m_fpVUQL) != 1)
            return FALSE;
        m_nDataOffset += 16;
    }

    if (GetDataLength() < 0)
    {
        QOXDebug("VOXAJP2", "Invalid length for box %s", szType);
        return FALSE;
    }
    memcpy(m_szBoxType, szType, 5);
    return TRUE;
}

int VOXAJP2Box::IsSuperBox()
{
    return EQUAL(m_szBoxType, "asoc") || EQUAL(m_szBoxType, "jp2h") ||
           EQUAL(m_szBoxType, "res ");
}

VIntBig VOXAJP2Box::GetDataLength() const
{
    return m_nBoxLength - (m_nDataOffset - m_nBoxOffset);
}

unsigned char *VOXAJP2Box::ReadBoxData()
{
    const VIntBig nDataLength = GetDataLength();
    if (nDataLength > JP2BOX_MAX_DATA)
    {
        QOXError(QE_Failure, QOXE_Generic, "Too big box : %" PRId64 " bytes",
                 static_cast<int64_t>(nDataLength));
        return nullptr;
    }
    if (nDataLength < 0 || m_nDataOffset < 0 ||
        VUQFSeekL(m_fpVUQL, static_cast<vuq_l_offset>(m_nDataOffset),
                  SEEK_SET) != 0)
        return nullptr;

    unsigned char *pabyData = static_cast<unsigned char *>(VUQMallocVerbose(
        static_cast<size_t>(nDataLength) + 1, "vcore/voxajp2box", __LINE__));
    if (pabyData == nullptr)
        return nullptr;
    if (static_cast<VIntBig>(VUQFReadL(pabyData, 1,
                                       static_cast<size_t>(nDataLength),
                                       m_fpVUQL)) != nDataLength)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot read box content");
        VUQFree(pabyData);
        return nullptr;
    }
    pabyData[nDataLength] = '\0';
    return pabyData;
}

int VOXAJP2Box::DumpReadable(FILE *fpOut, int nIndentLevel)
{
    return DumpReadableAtDepth(fpOut, nIndentLevel, 0);
}

int VOXAJP2Box::DumpReadableAtDepth(FILE *fpOut, int nIndentLevel, int nDepth)
{
    if (fpOut == nullptr)
        fpOut = stdout;

    for (int i = 0; i < nIndentLevel; i++)
        fprintf(fpOut, "  ");

    char szBuffer[128];
    QOXsnprintf(szBuffer, sizeof(szBuffer),
                "  Type=%s, Offset=%" PRId64 "/%" PRId64
                ", Data Size=%" PRId64,
                m_szBoxType, static_cast<int64_t>(m_nBoxOffset),
                static_cast<int64_t>(m_nDataOffset),
                static_cast<int64_t>(GetDataLength()));
    fprintf(fpOut, "%s", szBuffer);

    if (IsSuperBox())
        fprintf(fpOut, " (super)");
    fprintf(fpOut, "\n");

    if (IsSuperBox() && nDepth < JP2BOX_MAX_DUMP_DEPTH)
    {
        VOXAJP2Box oSubBox(GetFILE());
        for (oSubBox.ReadFirstChild(this); strlen(oSubBox.GetType()) > 0;
             oSubBox.ReadNextChild(this))
        {
            oSubBox.DumpReadableAtDepth(fpOut, nIndentLevel + 1, nDepth + 1);
        }
    }

    if (EQUAL(GetType(), "uuid"))
    {
        char *pszHex = QOXBinaryToHex(16, GetUUID());
        for (int i = 0; i < nIndentLevel; i++)
            fprintf(fpOut, "  ");
        fprintf(fpOut, "    UUID=%s", pszHex);
        if (memcmp(GetUUID(), VOXAJP2_UUID_GEOTIFF, 16) == 0)
            fprintf(fpOut, " (GeoTIFF)");
        if (memcmp(GetUUID(), VOXAJP2_UUID_MSIG, 16) == 0)
            fprintf(fpOut, " (MSI Worldfile)");
        if (memcmp(GetUUID(), VOXAJP2_UUID_XMP, 16) == 0)
            fprintf(fpOut, " (XMP)");
        fprintf(fpOut, "\n");
        VUQFree(pszHex);
    }
    return 0;
}

void VOXAJP2Box::SetType(const char *pszType)
{
    /* Copy at most four characters; a shorter text keeps its terminator. */
    size_t i = 0;
    for (; i < 4 && pszType != nullptr && pszType[i] != '\0'; i++)
        m_szBoxType[i] = pszType[i];
    for (; i < 5; i++)
        m_szBoxType[i] = '\0';
}

void VOXAJP2Box::SetWritableData(int nLength, const unsigned char *pabyData)
{
    VUQFree(m_pabyData);
    m_pabyData = nullptr;
    if (nLength > 0)
    {
        m_pabyData = static_cast<unsigned char *>(QOXMalloc(nLength));
        memcpy(m_pabyData, pabyData, nLength);
    }
    m_nBoxOffset = JP2BOX_MEMORY_OFFSET;
    m_nDataOffset = -1;
    m_nBoxLength = 8 + (nLength > 0 ? nLength : 0);
}

void VOXAJP2Box::AppendWritableData(int nLength, const void *pData)
{
    if (m_pabyData == nullptr)
    {
        m_nBoxOffset = JP2BOX_MEMORY_OFFSET;
        m_nDataOffset = -1;
        m_nBoxLength = 8;
    }
    if (nLength <= 0)
        return;
    const VIntBig nOldLength = GetDataLength();
    m_pabyData = static_cast<unsigned char *>(
        QOXRealloc(m_pabyData, static_cast<size_t>(nOldLength + nLength)));
    memcpy(m_pabyData + nOldLength, pData, nLength);
    m_nBoxLength += nLength;
}

void VOXAJP2Box::AppendUInt32(uint32_t nVal)
{
    const unsigned char abyVal[4] = {
        static_cast<unsigned char>(nVal >> 24),
        static_cast<unsigned char>(nVal >> 16),
        static_cast<unsigned char>(nVal >> 8), static_cast<unsigned char>(nVal)};
    AppendWritableData(4, abyVal);
}

void VOXAJP2Box::AppendUInt16(uint16_t nVal)
{
    const unsigned char abyVal[2] = {static_cast<unsigned char>(nVal >> 8),
                                     static_cast<unsigned char>(nVal)};
    AppendWritableData(2, abyVal);
}

void VOXAJP2Box::AppendUInt8(uint8_t nVal)
{
    AppendWritableData(1, &nVal);
}

VOXAJP2Box *VOXAJP2Box::CreateSuperBox(const char *pszType, int nCount,
                                       const VOXAJP2Box *const *papoBoxes)
{
    size_t nDataSize = 0;
    for (int i = 0; i < nCount; i++)
        nDataSize += 8 + static_cast<size_t>(papoBoxes[i]->GetDataLength());

    unsigned char *pabyNext =
        static_cast<unsigned char *>(QOXMalloc(nDataSize ? nDataSize : 1));
    unsigned char *pabyCompositeData = pabyNext;
    for (int i = 0; i < nCount; i++)
    {
        const VOXAJP2Box *poChild = papoBoxes[i];
        const uint32_t nLBox = static_cast<uint32_t>(poChild->m_nBoxLength);
        pabyNext[0] = static_cast<unsigned char>(nLBox >> 24);
        pabyNext[1] = static_cast<unsigned char>(nLBox >> 16);
        pabyNext[2] = static_cast<unsigned char>(nLBox >> 8);
        pabyNext[3] = static_cast<unsigned char>(nLBox);
        memcpy(pabyNext + 4, poChild->m_szBoxType, 4);
        pabyNext += 8;
        const size_t nChildData =
            static_cast<size_t>(poChild->GetDataLength());
        if (nChildData > 0 && poChild->m_pabyData != nullptr)
            memcpy(pabyNext, poChild->m_pabyData, nChildData);
        pabyNext += nChildData;
    }

    VOXAJP2Box *poBox = new VOXAJP2Box(nullptr);
    poBox->SetType(pszType);
    poBox->SetWritableData(static_cast<int>(nDataSize), pabyCompositeData);
    QOXFree(pabyCompositeData);
    return poBox;
}

VOXAJP2Box *VOXAJP2Box::CreateAsocBox(int nCount,
                                      const VOXAJP2Box *const *papoBoxes)
{
    return CreateSuperBox("asoc", nCount, papoBoxes);
}

VOXAJP2Box *VOXAJP2Box::CreateLblBox(const char *pszLabel)
{
    VOXAJP2Box *poBox = new VOXAJP2Box(nullptr);
    poBox->SetType("lbl ");
    poBox->SetWritableData(static_cast<int>(strlen(pszLabel) + 1),
                           reinterpret_cast<const unsigned char *>(pszLabel));
    return poBox;
}

VOXAJP2Box *VOXAJP2Box::CreateLabelledXMLAssoc(const char *pszLabel,
                                               const char *pszXML)
{
    VOXAJP2Box oLabel(nullptr);
    oLabel.SetType("lbl ");
    oLabel.SetWritableData(static_cast<int>(strlen(pszLabel) + 1),
                           reinterpret_cast<const unsigned char *>(pszLabel));

    VOXAJP2Box oXML(nullptr);
    oXML.SetType("xml ");
    oXML.SetWritableData(static_cast<int>(strlen(pszXML) + 1),
                         reinterpret_cast<const unsigned char *>(pszXML));

    const VOXAJP2Box *apoList[2] = {&oLabel, &oXML};
    return CreateAsocBox(2, apoList);
}

VOXAJP2Box *VOXAJP2Box::CreateUUIDBox(const unsigned char *pabyUUID,
                                      int nDataSize,
                                      const unsigned char *pabyData)
{
    VOXAJP2Box *poBox = new VOXAJP2Box(nullptr);
    poBox->SetType("uuid");
    poBox->AppendWritableData(16, pabyUUID);
    poBox->AppendWritableData(nDataSize, pabyData);
    return poBox;
}
