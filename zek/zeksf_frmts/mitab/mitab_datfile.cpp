/*
 * mitab_datfile.cpp: the ".dat" attribute file of a native table (and the
 * ".dbf" of a DBF table): header and field descriptors, fixed-length
 * records with a deletion flag, binary and text value encodings, and the
 * field changes that rebuild the file.
 */
#include "mitab.h"
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_date.h"
#include "zek_feature.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
constexpr int TAB_DAT_MAX_RECORD = 2147483647;

/* Letter and width of a native type; false for an unknown type. */
bool DescriptorForType(TABNativeType eType, int nWidth, char &cType,
                       int &nOutWidth)
{
    switch (eType)
    {
        case TABFChar:
            cType = 'C';
            nOutWidth = nWidth;
            return true;
        case TABFDecimal:
            cType = 'N';
            nOutWidth = nWidth;
            return true;
        case TABFInteger:
            cType = 'C';
            nOutWidth = 4;
            return true;
        case TABFSmallInt:
            cType = 'C';
            nOutWidth = 2;
            return true;
        case TABFFloat:
            cType = 'C';
            nOutWidth = 8;
            return true;
        case TABFDate:
            cType = 'C';
            nOutWidth = 4;
            return true;
        case TABFTime:
            cType = 'C';
            nOutWidth = 4;
            return true;
        case TABFDateTime:
            cType = 'C';
            nOutWidth = 8;
            return true;
        case TABFLogical:
            cType = 'L';
            nOutWidth = 1;
            return true;
        default:
            return false;
    }
}

int MakeFieldDescriptor(const char *pszName, TABNativeType eType, int nWidth,
                        int nPrecision, TABDATFieldDescriptor &sDesc)
{
    if (nWidth > 254)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Invalid size (%d) for field '%s'.  Size must be 254 or less.",
                 nWidth, pszName);
        return -1;
    }
    if (nWidth == 0)
        nWidth = eType == TABFDecimal ? 20 : 254;
    sDesc = TABDATFieldDescriptor();
    strncpy(sDesc.szName, pszName ? pszName : "", 10);
    sDesc.szName[10] = '\0';
    int nOutWidth = 0;
    if (!DescriptorForType(eType, nWidth, sDesc.cType, nOutWidth))
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported field type for field `%s'", pszName);
        return -1;
    }
    sDesc.byLength = static_cast<uint8_t>(nOutWidth);
    sDesc.byDecimals = static_cast<uint8_t>(nPrecision);
    sDesc.eTABType = eType;
    return 0;
}

int32_t LE32(const uint8_t *p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) |
                                (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

/* A failure reported since the counter was taken (a stale failure of
 * earlier work does not count). */
bool FailedSince(uint32_t nCounter)
{
    return QOXGetErrorCounter() != nCounter &&
           QOXGetLastErrorType() == QE_Failure;
}

int16_t LE16(const uint8_t *p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

/* The text an old native value takes when its field becomes a Char
 * field. */
std::string FieldBytesAsText(const TABDATFieldDescriptor &sDesc,
                             const uint8_t *pab, int nNewWidth)
{
    const int nMax = std::max(0, nNewWidth - 1);
    char szBuf[400] = {};
    auto Num = [&](const char *pszText)
    { return std::string(pszText).substr(0, static_cast<size_t>(nMax)); };
    switch (sDesc.eTABType)
    {
        case TABFChar:
        {
            std::string os(reinterpret_cast<const char *>(pab),
                           sDesc.byLength);
            os = os.c_str();
            return os;
        }
        case TABFInteger:
            QOXsnprintf(szBuf, sizeof(szBuf), "%d", LE32(pab));
            return Num(szBuf);
        case TABFSmallInt:
            QOXsnprintf(szBuf, sizeof(szBuf), "%d", LE16(pab));
            return Num(szBuf);
        case TABFFloat:
        {
            double d = 0;
            memcpy(&d, pab, 8);
            QOXsnprintf(szBuf, sizeof(szBuf), "%.18f", d);
            return Num(szBuf);
        }
        case TABFDecimal:
        {
            std::string os(reinterpret_cast<const char *>(pab),
                           sDesc.byLength);
            QOXsnprintf(szBuf, sizeof(szBuf), "%.18f", QOXAtof(os.c_str()));
            return Num(szBuf);
        }
        case TABFDate:
        {
            const int nY = LE16(pab), nM = pab[2], nD = pab[3];
            if (nY == 0 && nM == 0 && nD == 0)
                return std::string();
            QOXsnprintf(szBuf, sizeof(szBuf), "%4.4d%2.2d%2.2d", nY, nM, nD);
            return szBuf;
        }
        case TABFLogical:
            return pab[0] ? "T" : "F";
        case TABFTime:
        {
            const int32_t n = LE32(pab);
            if (static_cast<uint32_t>(n) > 86400000U)
                return std::string();
            const int nH = n / 3600000;
            const int nMi = (n / 1000 - nH * 3600) / 60;
            const int nS = n / 1000 - nH * 3600 - nMi * 60;
            const int nMS = n - (nH * 3600 + nMi * 60 + nS) * 1000;
            QOXsnprintf(szBuf, sizeof(szBuf), "%2.2d%2.2d%2.2d%3.3d", nH, nMi,
                        nS, nMS);
            return szBuf;
        }
        case TABFDateTime:
        {
            const int nY = LE16(pab), nM = pab[2], nD = pab[3];
            const int32_t n = LE32(pab + 4);
            if ((nY == 0 && nM == 0 && nD == 0) || n > 86400000)
                return std::string();
            const int nH = n / 3600000;
            const int nMi = (n / 1000 - nH * 3600) / 60;
            const int nS = n / 1000 - nH * 3600 - nMi * 60;
            const int nMS = n - (nH * 3600 + nMi * 60 + nS) * 1000;
            QOXsnprintf(szBuf, sizeof(szBuf),
                        "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d%3.3d", nY, nM, nD, nH,
                        nMi, nS, nMS);
            return szBuf;
        }
        default:
            return std::string();
    }
}
}  // namespace

TABDATFile::TABDATFile(const char *pszEncoding)
    : m_osEncoding(pszEncoding ? pszEncoding : "")
{
}

TABDATFile::~TABDATFile()
{
    Close();
}

int TABDATFile::Open(const char *pszFname, const char *pszAccess,
                     TABTableKind eTableType)
{
    if (pszAccess != nullptr && STARTS_WITH_CI(pszAccess, "r"))
        return Open(pszFname, TABRead, eTableType);
    if (pszAccess != nullptr && STARTS_WITH_CI(pszAccess, "w"))
        return Open(pszFname, TABWrite, eTableType);
    QOXError(QE_Failure, QOXE_FileAccess,
             "Open() failed: access mode \"%s\" not supported",
             pszAccess ? pszAccess : "");
    return -1;
}

int TABDATFile::Open(const char *pszFname, TABAccess eAccess,
                     TABTableKind eTableType)
{
    if (m_fp != nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Open() failed: object already contains an open file");
        return -1;
    }
    const char *pszMode = nullptr;
    if (eAccess == TABRead &&
        (eTableType == TABTableNative || eTableType == TABTableDBF))
        pszMode = "rb";
    else if (eAccess == TABWrite && eTableType == TABTableNative)
        pszMode = "wb+";
    else if (eAccess == TABReadWrite && eTableType == TABTableNative)
        pszMode = "rb+";
    else
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Open() failed: access mode \"%d\" not supported with "
                 "eTableType=%d",
                 static_cast<int>(eAccess), static_cast<int>(eTableType));
        return -1;
    }
    m_eAccessMode = eAccess;
    m_eTableType = eTableType;
    m_osFname = pszFname;
    m_fp = VUQFOpenL(pszFname, pszMode);
    if (m_fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Open() failed for %s",
                 pszFname);
        m_osFname.clear();
        return -1;
    }

    if (eAccess == TABWrite)
    {
        m_numRecords = 0;
        m_nFirstRecordPtr = 0;
        m_nRecordSize = 0;
        m_numFields = 0;
        m_asFieldDef.clear();
        m_bWriteHeaderInitialized = false;
        m_nCurRecordId = -1;
        return 0;
    }

    m_poHeaderBlock = new TABRawBinBlock(TABRead, true);
    if (m_poHeaderBlock->ReadFromFile(m_fp, 0, 32) != 0)
    {
        Close();
        return -1;
    }
    m_poHeaderBlock->ReadByte();
    m_poHeaderBlock->ReadByte();
    m_poHeaderBlock->ReadByte();
    m_poHeaderBlock->ReadByte();
    m_numRecords = m_poHeaderBlock->ReadInt32();
    m_nFirstRecordPtr = m_poHeaderBlock->ReadInt16();
    m_nRecordSize = m_poHeaderBlock->ReadInt16();
    if (m_nFirstRecordPtr < 32 || m_nRecordSize < 1 || m_numRecords < 0)
    {
        Close();
        return -1;
    }
    if (static_cast<int64_t>(m_numRecords) * m_nRecordSize +
            m_nFirstRecordPtr >
        TAB_DAT_MAX_RECORD)
    {
        m_numRecords = (TAB_DAT_MAX_RECORD - m_nFirstRecordPtr) / m_nRecordSize;
    }

    m_numFields = m_nFirstRecordPtr / 32 - 1;
    m_asFieldDef.resize(static_cast<size_t>(m_numFields));
    {
        // The descriptors are read with one block over the whole header.
        TABRawBinBlock oDesc(TABRead, false);
        if (m_numFields > 0 &&
            oDesc.ReadFromFile(m_fp, 32, 32 * m_numFields) != 0)
        {
            Close();
            return -1;
        }
        for (int i = 0; i < m_numFields; i++)
        {
            if (oDesc.GotoByteInBlock(32 * i) != 0 ||
                oDesc.GetUsedSize() < 32 * i + 18)
            {
                Close();
                return -1;
            }
            TABDATFieldDescriptor &sDesc = m_asFieldDef[static_cast<size_t>(i)];
            oDesc.ReadBytes(11, reinterpret_cast<uint8_t *>(sDesc.szName));
            sDesc.szName[10] = '\0';
            sDesc.cType = static_cast<char>(oDesc.ReadByte());
            oDesc.ReadInt32();
            sDesc.byLength = oDesc.ReadByte();
            sDesc.byDecimals = oDesc.ReadByte();
            sDesc.eTABType = TABFUnknown;
        }
    }

    const int nRec = m_nRecordSize;
    const int nAbove = nRec + 1024 - 1024 % nRec;
    const int64_t nAll = static_cast<int64_t>(nRec) * m_numRecords;
    m_nBlockSize = static_cast<int>(std::min<int64_t>(nAbove, nAll));
    if (m_nBlockSize < nRec)
        m_nBlockSize = nRec;
    m_poRecordBlock = new TABRawBinBlock(
        eAccess == TABRead ? TABRead : TABReadWrite, false);
    m_poRecordBlock->SetFirstBlockAddress(m_nFirstRecordPtr);
    m_bWriteHeaderInitialized = true;
    return 0;
}

int TABDATFile::Close()
{
    if (m_fp == nullptr)
        return 0;
    if (m_eAccessMode != TABRead &&
        (m_bUpdated || !m_bWriteHeaderInitialized))
    {
        if (m_poRecordBlock != nullptr && m_poRecordBlock->IsModified())
            m_poRecordBlock->CommitToFile();
        if (WriteHeader() == 0)
            m_bUpdated = false;
    }
    delete m_poHeaderBlock;
    m_poHeaderBlock = nullptr;
    delete m_poRecordBlock;
    m_poRecordBlock = nullptr;
    VUQFCloseL(m_fp);
    m_fp = nullptr;
    m_osFname.clear();
    m_asFieldDef.clear();
    m_numFields = -1;
    m_numRecords = -1;
    m_nRecordSize = -1;
    m_nCurRecordId = -1;
    m_nFirstRecordPtr = 0;
    m_bWriteHeaderInitialized = false;
    m_bWriteEOF = false;
    m_bUpdated = false;
    m_bCurRecordDeletedFlag = false;
    return 0;
}

int TABDATFile::InitWriteHeader()
{
    if (m_eAccessMode == TABRead || m_bWriteHeaderInitialized)
        return 0;
    m_nFirstRecordPtr = m_numFields * 32 + 32 + 1;
    m_nRecordSize = 1;
    for (const auto &sDesc : m_asFieldDef)
        m_nRecordSize += sDesc.byLength;
    m_nBlockSize = m_nRecordSize;
    delete m_poRecordBlock;
    m_poRecordBlock = new TABRawBinBlock(TABReadWrite, false);
    m_poRecordBlock->InitNewBlock(m_fp, m_nBlockSize, m_nFirstRecordPtr);
    m_poRecordBlock->SetFirstBlockAddress(m_nFirstRecordPtr);
    m_bWriteHeaderInitialized = true;
    return 0;
}

int TABDATFile::WriteHeader()
{
    if (m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "WriteHeader() can be used only with Write access.");
        return -1;
    }
    if (!m_bWriteHeaderInitialized)
        InitWriteHeader();

    delete m_poHeaderBlock;
    m_poHeaderBlock = new TABRawBinBlock(TABReadWrite, true);
    if (m_poHeaderBlock->InitNewBlock(m_fp, m_nFirstRecordPtr, 0) != 0)
        return -1;
    m_poHeaderBlock->WriteByte(3);
    m_poHeaderBlock->WriteByte(99);
    m_poHeaderBlock->WriteByte(9);
    m_poHeaderBlock->WriteByte(9);
    m_poHeaderBlock->WriteInt32(m_numRecords);
    m_poHeaderBlock->WriteInt16(static_cast<int16_t>(m_nFirstRecordPtr));
    m_poHeaderBlock->WriteInt16(static_cast<int16_t>(m_nRecordSize));
    m_poHeaderBlock->WriteZeros(20);
    for (const auto &sDesc : m_asFieldDef)
    {
        m_poHeaderBlock->WriteBytes(
            10, reinterpret_cast<const uint8_t *>(sDesc.szName));
        m_poHeaderBlock->WriteByte(0);
        m_poHeaderBlock->WriteByte(static_cast<uint8_t>(sDesc.cType));
        m_poHeaderBlock->WriteZeros(4);
        m_poHeaderBlock->WriteByte(sDesc.byLength);
        m_poHeaderBlock->WriteByte(sDesc.byDecimals);
        m_poHeaderBlock->WriteZeros(14);
    }
    m_poHeaderBlock->WriteByte(0x0d);
    return m_poHeaderBlock->CommitToFile();
}

int TABDATFile::SyncToDisk()
{
    if (m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SyncToDisk() can be used only with Write access.");
        return -1;
    }
    if (!m_bUpdated && m_bWriteHeaderInitialized)
        return 0;
    if (WriteHeader() != 0)
        return -1;
    m_bUpdated = false;
    return 0;
}

TABNativeType TABDATFile::GetNativeFieldType(int nFieldId) const
{
    if (nFieldId < 0 || nFieldId >= static_cast<int>(m_asFieldDef.size()))
        return TABFUnknown;
    return m_asFieldDef[static_cast<size_t>(nFieldId)].eTABType;
}

int TABDATFile::GetFieldWidth(int nFieldId) const
{
    if (nFieldId < 0 || nFieldId >= static_cast<int>(m_asFieldDef.size()))
        return 0;
    return m_asFieldDef[static_cast<size_t>(nFieldId)].byLength;
}

int TABDATFile::GetFieldPrecision(int nFieldId) const
{
    if (nFieldId < 0 || nFieldId >= static_cast<int>(m_asFieldDef.size()))
        return 0;
    return m_asFieldDef[static_cast<size_t>(nFieldId)].byDecimals;
}

/************************************************************************/
/*                               Records                                */
/************************************************************************/

TABRawBinBlock *TABDATFile::GetRecordBlock(int nRecordId)
{
    m_bCurRecordDeletedFlag = false;
    m_bWriteEOF = false;
    if (m_fp == nullptr)
        return nullptr;

    if (m_eAccessMode == TABRead || nRecordId <= m_numRecords)
    {
        const int64_t nOffset =
            m_nFirstRecordPtr + static_cast<int64_t>(nRecordId - 1) *
                                    m_nRecordSize;
        bool bOK = nRecordId >= 1 && nRecordId <= m_numRecords &&
                   m_poRecordBlock != nullptr &&
                   nOffset + m_nRecordSize <= TAB_DAT_MAX_RECORD;
        if (bOK)
        {
            const int nOff = static_cast<int>(nOffset);
            if (m_eAccessMode == TABRead)
            {
                const int nStart = m_poRecordBlock->GetStartAddress();
                if (m_poRecordBlock->GetCurDataPtr() == nullptr ||
                    nOff < nStart ||
                    nOff + m_nRecordSize >
                        nStart + m_poRecordBlock->GetUsedSize())
                {
                    const int nBlockStart =
                        m_nFirstRecordPtr +
                        ((nOff - m_nFirstRecordPtr) / m_nBlockSize) *
                            m_nBlockSize;
                    bOK = m_poRecordBlock->ReadFromFile(m_fp, nBlockStart,
                                                        m_nBlockSize) == 0;
                }
            }
            else
            {
                if (m_poRecordBlock->IsModified())
                    m_poRecordBlock->CommitToFile();
                bOK = m_poRecordBlock->ReadFromFile(m_fp, nOff,
                                                    m_nRecordSize) == 0;
            }
            if (bOK)
            {
                const int nIn = nOff - m_poRecordBlock->GetStartAddress();
                bOK = nIn + m_nRecordSize <= m_poRecordBlock->GetUsedSize() &&
                      m_poRecordBlock->GotoByteInBlock(nIn) == 0;
            }
        }
        if (!bOK)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "Failed reading .DAT record block for record #%d in %s",
                     nRecordId, m_osFname.c_str());
            return nullptr;
        }
        if (m_poRecordBlock->ReadByte() != ' ')
            m_bCurRecordDeletedFlag = true;
    }
    else
    {
        if (nRecordId < 1)
            return nullptr;
        if (!m_bWriteHeaderInitialized)
            WriteHeader();
        if (m_poRecordBlock != nullptr && m_poRecordBlock->IsModified())
            m_poRecordBlock->CommitToFile();
        m_bUpdated = true;
        m_numRecords = std::max(nRecordId, m_numRecords);
        if (nRecordId == m_numRecords)
            m_bWriteEOF = true;
        const int64_t nOffset =
            m_nFirstRecordPtr +
            static_cast<int64_t>(nRecordId - 1) * m_nRecordSize;
        if (nOffset + m_nRecordSize > TAB_DAT_MAX_RECORD)
            return nullptr;
        if (m_poRecordBlock == nullptr)
            m_poRecordBlock = new TABRawBinBlock(TABReadWrite, false);
        if (m_poRecordBlock->InitNewBlock(m_fp, m_nRecordSize,
                                          static_cast<int>(nOffset)) != 0)
            return nullptr;
        m_poRecordBlock->WriteZeros(m_nRecordSize);
        m_poRecordBlock->GotoByteInBlock(0);
        m_poRecordBlock->WriteByte(' ');
    }
    m_nCurRecordId = nRecordId;
    return m_poRecordBlock;
}

int TABDATFile::CommitRecord()
{
    if (m_eAccessMode == TABRead || m_poRecordBlock == nullptr)
        return -1;
    if (m_poRecordBlock->CommitToFile() != 0)
        return -1;
    if (m_bWriteEOF)
    {
        m_bWriteEOF = false;
        const vuq_l_offset nEnd =
            static_cast<vuq_l_offset>(m_nFirstRecordPtr) +
            static_cast<vuq_l_offset>(m_numRecords) * m_nRecordSize;
        const uint8_t byEOF = 26;
        if (VUQFSeekL(m_fp, nEnd, SEEK_SET) != 0 ||
            VUQFWriteL(&byEOF, 1, 1, m_fp) != 1)
            return -1;
    }
    return 0;
}

int TABDATFile::MarkRecordDeleted()
{
    if (m_eAccessMode == TABRead || m_poRecordBlock == nullptr)
        return -1;
    const int nIn = m_nFirstRecordPtr + (m_nCurRecordId - 1) * m_nRecordSize -
                    m_poRecordBlock->GetStartAddress();
    if (m_poRecordBlock->GotoByteInBlock(nIn) != 0 ||
        m_poRecordBlock->WriteByte('*') != 0 ||
        m_poRecordBlock->CommitToFile() != 0)
        return -1;
    m_bCurRecordDeletedFlag = true;
    m_bUpdated = true;
    return 0;
}

int TABDATFile::MarkRecordActive()
{
    if (m_eAccessMode == TABRead || m_poRecordBlock == nullptr)
        return -1;
    const int nIn = m_nFirstRecordPtr + (m_nCurRecordId - 1) * m_nRecordSize -
                    m_poRecordBlock->GetStartAddress();
    if (m_poRecordBlock->GotoByteInBlock(nIn) != 0 ||
        m_poRecordBlock->WriteByte(' ') != 0)
        return -1;
    m_bCurRecordDeletedFlag = false;
    m_bUpdated = true;
    return 0;
}

/************************************************************************/
/*                                Readers                               */
/************************************************************************/

const char *TABDATFile::ReadCharValue(int nWidth)
{
    m_szBuffer[0] = '\0';
    if (m_bCurRecordDeletedFlag)
        return m_szBuffer;
    if (m_poRecordBlock == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Can't read field value: file is not opened.");
        return m_szBuffer;
    }
    if (nWidth < 1 || nWidth > 255)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Illegal width for a char field: %d", nWidth);
        return m_szBuffer;
    }
    if (m_poRecordBlock->ReadBytes(
            nWidth, reinterpret_cast<uint8_t *>(m_szBuffer)) != 0)
    {
        m_szBuffer[0] = '\0';
        return m_szBuffer;
    }
    m_szBuffer[nWidth] = '\0';
    if (m_eTableType == TABTableDBF)
    {
        int nLen = static_cast<int>(strlen(m_szBuffer));
        while (nLen > 0 && m_szBuffer[nLen - 1] == ' ')
            m_szBuffer[--nLen] = '\0';
    }
    return m_szBuffer;
}

int32_t TABDATFile::ReadIntegerValue(int nWidth)
{
    if (m_bCurRecordDeletedFlag)
        return 0;
    if (m_poRecordBlock == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Can't read field value: file is not opened.");
        return 0;
    }
    if (m_eTableType == TABTableDBF)
        return atoi(ReadCharValue(nWidth));
    return m_poRecordBlock->ReadInt32();
}

int16_t TABDATFile::ReadSmallIntValue(int nWidth)
{
    if (m_bCurRecordDeletedFlag)
        return 0;
    if (m_poRecordBlock == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Can't read field value: file is not opened.");
        return 0;
    }
    if (m_eTableType == TABTableDBF)
        return static_cast<int16_t>(atoi(ReadCharValue(nWidth)));
    return m_poRecordBlock->ReadInt16();
}

double TABDATFile::ReadFloatValue(int nWidth)
{
    if (m_bCurRecordDeletedFlag)
        return 0.0;
    if (m_poRecordBlock == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Can't read field value: file is not opened.");
        return 0.0;
    }
    if (m_eTableType == TABTableDBF)
        return QOXAtof(ReadCharValue(nWidth));
    return m_poRecordBlock->ReadDouble();
}

double TABDATFile::ReadDecimalValue(int nWidth)
{
    if (m_bCurRecordDeletedFlag)
        return 0.0;
    return QOXAtof(ReadCharValue(nWidth));
}

const char *TABDATFile::ReadLogicalValue(int nWidth)
{
    if (m_bCurRecordDeletedFlag)
        return "F";
    if (m_poRecordBlock == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Can't read field value: file is not opened.");
        return "";
    }
    bool bValue = false;
    if (m_eTableType == TABTableDBF)
    {
        const char *pszVal = ReadCharValue(nWidth);
        bValue = pszVal[0] != '\0' && strchr("1YyTt", pszVal[0]) != nullptr;
    }
    else
    {
        bValue = m_poRecordBlock->ReadByte() != 0;
    }
    return bValue ? "T" : "F";
}

int TABDATFile::ReadDateValue(int nWidth, int *pnYear, int *pnMonth,
                              int *pnDay)
{
    const uint32_t nErrors = QOXGetErrorCounter();
    if (m_bCurRecordDeletedFlag)
        return -1;
    if (m_poRecordBlock == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Can't read field value: file is not opened.");
        return -1;
    }
    if (m_eTableType == TABTableDBF)
    {
        const char *pszVal = ReadCharValue(nWidth);
        if (sscanf(pszVal, "%4d%2d%2d", pnYear, pnMonth, pnDay) != 3)
            return -1;
    }
    else
    {
        *pnYear = m_poRecordBlock->ReadInt16();
        *pnMonth = m_poRecordBlock->ReadByte();
        *pnDay = m_poRecordBlock->ReadByte();
    }
    if (FailedSince(nErrors) ||
        (*pnYear == 0 && *pnMonth == 0 && *pnDay == 0))
        return -1;
    return 0;
}

namespace
{
void SplitMillis(int32_t n, int *pnHour, int *pnMinute, int *pnSecond,
                 int *pnMS)
{
    *pnHour = n / 3600000;
    *pnMinute = (n / 1000 - *pnHour * 3600) / 60;
    *pnSecond = n / 1000 - *pnHour * 3600 - *pnMinute * 60;
    *pnMS = n - (*pnHour * 3600 + *pnMinute * 60 + *pnSecond) * 1000;
}
}  // namespace

int TABDATFile::ReadTimeValue(int nWidth, int *pnHour, int *pnMinute,
                              int *pnSecond, int *pnMS)
{
    const uint32_t nErrors = QOXGetErrorCounter();
    if (m_bCurRecordDeletedFlag)
        return -1;
    if (m_poRecordBlock == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Can't read field value: file is not opened.");
        return -1;
    }
    if (m_eTableType == TABTableDBF)
    {
        const char *pszVal = ReadCharValue(nWidth);
        if (sscanf(pszVal, "%2d%2d%2d%3d", pnHour, pnMinute, pnSecond,
                   pnMS) != 4)
            return -1;
        return FailedSince(nErrors) ? -1 : 0;
    }
    const int32_t n = m_poRecordBlock->ReadInt32();
    SplitMillis(n, pnHour, pnMinute, pnSecond, pnMS);
    if (FailedSince(nErrors) ||
        static_cast<uint32_t>(n) > 86400000U)
        return -1;
    return 0;
}

int TABDATFile::ReadDateTimeValue(int nWidth, int *pnYear, int *pnMonth,
                                  int *pnDay, int *pnHour, int *pnMinute,
                                  int *pnSecond, int *pnMS)
{
    const uint32_t nErrors = QOXGetErrorCounter();
    if (m_bCurRecordDeletedFlag)
        return -1;
    if (m_poRecordBlock == nullptr)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Can't read field value: file is not opened.");
        return -1;
    }
    if (m_eTableType == TABTableDBF)
    {
        const char *pszVal = ReadCharValue(nWidth);
        if (sscanf(pszVal, "%4d%2d%2d%2d%2d%2d%3d", pnYear, pnMonth, pnDay,
                   pnHour, pnMinute, pnSecond, pnMS) != 7)
            return -1;
        if (*pnYear == 0 && *pnMonth == 0 && *pnDay == 0)
            return -1;
        return FailedSince(nErrors) ? -1 : 0;
    }
    *pnYear = m_poRecordBlock->ReadInt16();
    *pnMonth = m_poRecordBlock->ReadByte();
    *pnDay = m_poRecordBlock->ReadByte();
    const int32_t n = m_poRecordBlock->ReadInt32();
    SplitMillis(n, pnHour, pnMinute, pnSecond, pnMS);
    if (FailedSince(nErrors) ||
        (*pnYear == 0 && *pnMonth == 0 && *pnDay == 0) || n > 86400000)
        return -1;
    return 0;
}

const char *TABDATFile::ReadDateTimeText(int nWidth)
{
    int nY = 0, nM = 0, nD = 0, nH = 0, nMi = 0, nS = 0, nMS = 0;
    if (ReadDateTimeValue(nWidth, &nY, &nM, &nD, &nH, &nMi, &nS, &nMS) != 0)
    {
        m_szBuffer[0] = '\0';
        return m_szBuffer;
    }
    QOXsnprintf(m_szBuffer, sizeof(m_szBuffer),
                "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d%3.3d", nY, nM, nD, nH, nMi,
                nS, nMS);
    return m_szBuffer;
}

/************************************************************************/
/*                                Writers                               */
/************************************************************************/

namespace
{
bool NoRecordBlock(TABRawBinBlock *poBlock)
{
    if (poBlock != nullptr)
        return false;
    QOXError(QE_Failure, QOXE_AssertFailed,
             "Can't write field value: GetRecordBlock() has not been "
             "called.");
    return true;
}

/* Adds the key of the value for the record to an index of the table; 0
 * when there is no index to keep. */
template <class T>
int TABAddIndexKey(TABINDFile *poINDFile, int nIndexNo, T value,
                   int nRecordId)
{
    if (poINDFile == nullptr || nIndexNo <= 0)
        return 0;
    const uint8_t *pKey = poINDFile->BuildKey(nIndexNo, value);
    if (pKey == nullptr || poINDFile->AddEntry(nIndexNo, pKey, nRecordId) != 0)
        return -1;
    return 0;
}
}  // namespace

int TABDATFile::WriteCharValue(const char *pszValue, int nWidth,
                               TABINDFile *poINDFile, int nIndexNo)
{
    if (NoRecordBlock(m_poRecordBlock))
        return -1;
    if (nWidth < 1 || nWidth > 255)
    {
        QOXError(QE_Failure, QOXE_AssertFailed,
                 "Illegal width for a char field: %d", nWidth);
        return -1;
    }
    const int nLen =
        std::min(static_cast<int>(strlen(pszValue ? pszValue : "")), nWidth);
    if ((nLen > 0 && m_poRecordBlock->WriteBytes(
                         nLen, reinterpret_cast<const uint8_t *>(pszValue)) !=
                         0) ||
        (nWidth - nLen > 0 && m_poRecordBlock->WriteZeros(nWidth - nLen) != 0))
        return -1;
    return TABAddIndexKey(poINDFile, nIndexNo, pszValue ? pszValue : "",
                          m_nCurRecordId);
}

int TABDATFile::WriteIntegerValue(int32_t nValue, TABINDFile *poINDFile,
                                  int nIndexNo)
{
    if (NoRecordBlock(m_poRecordBlock))
        return -1;
    if (TABAddIndexKey(poINDFile, nIndexNo, nValue, m_nCurRecordId) != 0)
        return -1;
    return m_poRecordBlock->WriteInt32(nValue);
}

int TABDATFile::WriteSmallIntValue(int16_t nValue, TABINDFile *poINDFile,
                                   int nIndexNo)
{
    if (NoRecordBlock(m_poRecordBlock))
        return -1;
    if (TABAddIndexKey(poINDFile, nIndexNo, static_cast<int32_t>(nValue),
                       m_nCurRecordId) != 0)
        return -1;
    return m_poRecordBlock->WriteInt16(nValue);
}

int TABDATFile::WriteFloatValue(double dValue, TABINDFile *poINDFile,
                                int nIndexNo)
{
    if (NoRecordBlock(m_poRecordBlock))
        return -1;
    if (TABAddIndexKey(poINDFile, nIndexNo, dValue, m_nCurRecordId) != 0)
        return -1;
    return m_poRecordBlock->WriteDouble(dValue);
}

int TABDATFile::WriteDecimalValue(double dValue, int nWidth, int nPrecision,
                                  TABINDFile *poINDFile, int nIndexNo)
{
    if (NoRecordBlock(m_poRecordBlock))
        return -1;
    char szFormat[20] = {};
    QOXsnprintf(szFormat, sizeof(szFormat), "%%%d.%df", nWidth, nPrecision);
    char szText[512] = {};
    QOXsnprintf(szText, sizeof(szText), szFormat, dValue);
    if (static_cast<int>(strlen(szText)) > nWidth)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot format %g as a %d.%d field", dValue, nWidth,
                 nPrecision);
        return -1;
    }
    if (TABAddIndexKey(poINDFile, nIndexNo, dValue, m_nCurRecordId) != 0)
        return -1;
    return m_poRecordBlock->WriteBytes(
        nWidth, reinterpret_cast<const uint8_t *>(szText));
}

int TABDATFile::WriteLogicalValue(const char *pszValue, TABINDFile *poINDFile,
                                  int nIndexNo)
{
    if (NoRecordBlock(m_poRecordBlock))
        return -1;
    const bool bTrue = pszValue != nullptr && STARTS_WITH_CI(pszValue, "T");
    if (TABAddIndexKey(poINDFile, nIndexNo, static_cast<int32_t>(bTrue ? 1 : 0),
                       m_nCurRecordId) != 0)
        return -1;
    return m_poRecordBlock->WriteByte(bTrue ? 1 : 0);
}

int TABDATFile::WriteDateValue(int nYear, int nMonth, int nDay,
                               TABINDFile *poINDFile, int nIndexNo)
{
    const uint32_t nErrors = QOXGetErrorCounter();
    if (NoRecordBlock(m_poRecordBlock))
        return -1;
    m_poRecordBlock->WriteInt16(static_cast<int16_t>(nYear));
    m_poRecordBlock->WriteByte(static_cast<uint8_t>(nMonth));
    m_poRecordBlock->WriteByte(static_cast<uint8_t>(nDay));
    if (FailedSince(nErrors))
        return -1;
    return TABAddIndexKey(poINDFile, nIndexNo,
                          static_cast<int32_t>(nYear * 0x10000 +
                                               nMonth * 0x100 + nDay),
                          m_nCurRecordId);
}

int TABDATFile::WriteTimeValue(int nHour, int nMinute, int nSecond, int nMS,
                               TABINDFile *poINDFile, int nIndexNo)
{
    const uint32_t nErrors = QOXGetErrorCounter();
    if (NoRecordBlock(m_poRecordBlock))
        return -1;
    int32_t n = (nHour * 3600 + nMinute * 60 + nSecond) * 1000 + nMS;
    if (n < 0)
        n = -1;
    m_poRecordBlock->WriteInt32(n);
    if (FailedSince(nErrors))
        return -1;
    return TABAddIndexKey(poINDFile, nIndexNo, n, m_nCurRecordId);
}

int TABDATFile::WriteDateTimeValue(int nYear, int nMonth, int nDay, int nHour,
                                   int nMinute, int nSecond, int nMS,
                                   TABINDFile *poINDFile, int nIndexNo)
{
    const uint32_t nErrors = QOXGetErrorCounter();
    if (NoRecordBlock(m_poRecordBlock))
        return -1;
    m_poRecordBlock->WriteInt16(static_cast<int16_t>(nYear));
    m_poRecordBlock->WriteByte(static_cast<uint8_t>(nMonth));
    m_poRecordBlock->WriteByte(static_cast<uint8_t>(nDay));
    m_poRecordBlock->WriteInt32(nHour * 3600000 + nMinute * 60000 +
                                nSecond * 1000 + nMS);
    if (FailedSince(nErrors))
        return -1;
    return TABAddIndexKey(poINDFile, nIndexNo,
                          static_cast<int32_t>(nYear * 0x10000 +
                                               nMonth * 0x100 + nDay),
                          m_nCurRecordId);
}

/************************************************************************/
/*                            Field layout                              */
/************************************************************************/

int TABDATFile::CheckFieldFromTAB(int nIndex, const char *pszName,
                                  TABNativeType eType, int nWidth,
                                  int nPrecision)
{
    if (m_asFieldDef.empty() || nIndex < 0 || nIndex >= m_numFields)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Invalid field %d (%s) in .TAB header. %s contains only %d "
                 "fields.",
                 nIndex + 1, pszName, m_osFname.c_str(), m_numFields);
        return -1;
    }
    TABDATFieldDescriptor &sDesc = m_asFieldDef[static_cast<size_t>(nIndex)];
    if (m_eTableType == TABTableDBF)
    {
        sDesc.eTABType = eType;
        return 0;
    }
    bool bOK = true;
    switch (eType)
    {
        case TABFChar:
            bOK = sDesc.cType == 'C' && sDesc.byLength == nWidth;
            break;
        case TABFDecimal:
            bOK = sDesc.cType == 'N' && sDesc.byLength == nWidth &&
                  sDesc.byDecimals == nPrecision;
            break;
        case TABFInteger:
            bOK = sDesc.cType == 'C' && sDesc.byLength == 4;
            break;
        case TABFSmallInt:
            bOK = sDesc.cType == 'C' && sDesc.byLength == 2;
            break;
        case TABFFloat:
        case TABFDateTime:
            bOK = sDesc.cType == 'C' && sDesc.byLength == 8;
            break;
        case TABFDate:
        case TABFTime:
            bOK = sDesc.cType == 'C' && sDesc.byLength == 4;
            break;
        case TABFLogical:
            bOK = sDesc.cType == 'L' && sDesc.byLength == 1;
            break;
        default:
            break;
    }
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Definition of field %d (%s) from .TAB file does not match "
                 "what is found in %s (name=%s, type=%c, width=%d, prec=%d)",
                 nIndex + 1, pszName, m_osFname.c_str(), sDesc.szName,
                 sDesc.cType, sDesc.byLength, sDesc.byDecimals);
        return -1;
    }
    sDesc.eTABType = eType;
    return 0;
}

int TABDATFile::CheckWritable(const char *)
{
    if (m_fp == nullptr || m_eAccessMode == TABRead ||
        m_eTableType != TABTableNative)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Operation not supported on read-only files or on "
                 "non-native table.");
        return -1;
    }
    return 0;
}

template <class F>
int TABDATFile::RebuildWith(const std::vector<TABDATFieldDescriptor> &asNew,
                            F &&pfnCopy)
{
    const std::string osOld = m_osFname;
    const std::string osTmp = osOld + ".tmp";
    auto poNew = std::make_unique<TABDATFile>(m_osEncoding.c_str());
    if (poNew->Open(osTmp.c_str(), TABWrite) != 0)
        return -1;
    for (const auto &sDesc : asNew)
    {
        if (poNew->AddField(sDesc.szName, sDesc.eTABType, sDesc.byLength,
                            sDesc.byDecimals) != 0)
        {
            poNew->Close();
            VUQUnlink(osTmp.c_str());
            return -1;
        }
    }
    if (m_poRecordBlock != nullptr && m_poRecordBlock->IsModified())
        m_poRecordBlock->CommitToFile();

    const int nOldRec = m_nRecordSize;
    std::vector<uint8_t> abyNew;
    bool bOK = true;
    for (int r = 1; bOK && r <= m_numRecords; r++)
    {
        TABRawBinBlock *poOld = GetRecordBlock(r);
        TABRawBinBlock *poNewBlock = poNew->GetRecordBlock(r);
        if (poOld == nullptr || poNewBlock == nullptr)
        {
            bOK = false;
            break;
        }
        if (m_bCurRecordDeletedFlag)
        {
            bOK = poNew->MarkRecordDeleted() == 0 && poNew->CommitRecord() == 0;
            continue;
        }
        const uint8_t *pabyOld =
            poOld->GetCurDataPtr() + poOld->GetCurPos();  // after the flag
        abyNew.assign(static_cast<size_t>(poNew->m_nRecordSize - 1), 0);
        pfnCopy(pabyOld, nOldRec - 1, abyNew);
        bOK = poNewBlock->WriteBytes(static_cast<int>(abyNew.size()),
                                     abyNew.data()) == 0 &&
              poNew->CommitRecord() == 0;
    }
    if (!bOK)
    {
        poNew->Close();
        VUQUnlink(osTmp.c_str());
        return -1;
    }
    poNew->Close();
    const TABAccess eAccess = TABReadWrite;
    Close();
    VUQUnlink(osOld.c_str());
    if (VUQRename(osTmp.c_str(), osOld.c_str()) != 0)
        return -1;
    if (Open(osOld.c_str(), eAccess) != 0)
        return -1;
    for (int i = 0; i < m_numFields && i < static_cast<int>(asNew.size());
         i++)
        m_asFieldDef[static_cast<size_t>(i)].eTABType =
            asNew[static_cast<size_t>(i)].eTABType;
    return 0;
}

int TABDATFile::AddField(const char *pszName, TABNativeType eType, int nWidth,
                         int nPrecision)
{
    if (CheckWritable() != 0)
        return -1;
    TABDATFieldDescriptor sDesc;
    if (MakeFieldDescriptor(pszName, eType, nWidth, nPrecision, sDesc) != 0)
        return -1;
    if (m_numRecords <= 0)
    {
        m_asFieldDef.push_back(sDesc);
        m_numFields = static_cast<int>(m_asFieldDef.size());
        m_bWriteHeaderInitialized = false;
        m_bUpdated = true;
        return 0;
    }
    std::vector<TABDATFieldDescriptor> asNew = m_asFieldDef;
    asNew.push_back(sDesc);
    return RebuildWith(asNew,
                       [](const uint8_t *pab, int nLen, std::vector<uint8_t> &ab)
                       { memcpy(ab.data(), pab, static_cast<size_t>(nLen)); });
}

int TABDATFile::DeleteField(int iField)
{
    if (CheckWritable() != 0)
        return -1;
    if (iField < 0 || iField >= m_numFields)
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Invalid field index: %d",
                 iField);
        return -1;
    }
    if (m_numRecords <= 0)
    {
        m_asFieldDef.erase(m_asFieldDef.begin() + iField);
        m_numFields = static_cast<int>(m_asFieldDef.size());
        m_bWriteHeaderInitialized = false;
        m_bUpdated = true;
        return 0;
    }
    if (m_numFields == 1)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Cannot delete the single remaining field.");
        return -1;
    }
    int nBefore = 0;
    for (int i = 0; i < iField; i++)
        nBefore += m_asFieldDef[static_cast<size_t>(i)].byLength;
    const int nRemoved = m_asFieldDef[static_cast<size_t>(iField)].byLength;
    std::vector<TABDATFieldDescriptor> asNew = m_asFieldDef;
    asNew.erase(asNew.begin() + iField);
    return RebuildWith(
        asNew,
        [nBefore, nRemoved](const uint8_t *pab, int nLen,
                            std::vector<uint8_t> &ab)
        {
            memcpy(ab.data(), pab, static_cast<size_t>(nBefore));
            memcpy(ab.data() + nBefore, pab + nBefore + nRemoved,
                   static_cast<size_t>(nLen - nBefore - nRemoved));
        });
}

int TABDATFile::ReorderFields(const int *panMap)
{
    if (CheckWritable() != 0)
        return -1;
    if (m_numFields == 0)
        return 0;
    if (ZEKCheckPermutation(panMap, m_numFields) != 0)
        return -1;
    std::vector<TABDATFieldDescriptor> asNew;
    for (int i = 0; i < m_numFields; i++)
        asNew.push_back(m_asFieldDef[static_cast<size_t>(panMap[i])]);
    if (m_numRecords <= 0)
    {
        m_asFieldDef = asNew;
        m_bWriteHeaderInitialized = false;
        m_bUpdated = true;
        return 0;
    }
    std::vector<int> anOldOffset;
    int nOff = 0;
    for (const auto &sDesc : m_asFieldDef)
    {
        anOldOffset.push_back(nOff);
        nOff += sDesc.byLength;
    }
    std::vector<TABDATFieldDescriptor> asOld = m_asFieldDef;
    std::vector<int> anMap(panMap, panMap + m_numFields);
    return RebuildWith(
        asNew,
        [asOld, anOldOffset, anMap](const uint8_t *pab, int,
                                    std::vector<uint8_t> &ab)
        {
            size_t nOut = 0;
            for (int iOld : anMap)
            {
                const size_t nW = asOld[static_cast<size_t>(iOld)].byLength;
                memcpy(ab.data() + nOut,
                       pab + anOldOffset[static_cast<size_t>(iOld)], nW);
                nOut += nW;
            }
        });
}

int TABDATFile::AlterFieldDefn(int iField, const ZEKFieldDefn *poNewFieldDefn,
                               int nFlags)
{
    if (CheckWritable() != 0)
        return -1;
    if (iField < 0 || iField >= m_numFields)
    {
        QOXError(QE_Failure, QOXE_BadArgument, "Invalid field index: %d",
                 iField);
        return -1;
    }
    TABDATFieldDescriptor &sOld = m_asFieldDef[static_cast<size_t>(iField)];
    TABNativeType eNewType = sOld.eTABType;
    int nNewWidth = sOld.byLength;
    int nNewPrecision = sOld.byDecimals;
    if (nFlags & (2 | 4))
    {
        TABNativeType eMapped = TABFUnknown;
        int nW = 0, nP = 0;
        if (IMapInfoFile::NativeTypeForField(poNewFieldDefn, eMapped, nW,
                                             nP) != 0)
            return -1;
        if (nFlags & 2)
            eNewType = eMapped;
        if (nFlags & 4)
        {
            nNewWidth = nW;
            nNewPrecision = nP;
        }
    }
    const bool bTypeChange = (nFlags & 2) && eNewType != sOld.eTABType;
    if (bTypeChange)
    {
        if (eNewType != TABFChar)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Can only convert to ZFTString");
            return -1;
        }
        if (!(nFlags & 4))
            nNewWidth = 254;
    }
    else if ((nFlags & 4) && sOld.eTABType != TABFChar &&
             nNewWidth != sOld.byLength)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Resizing only supported on String fields");
        return -1;
    }

    std::string osName = sOld.szName;
    if (nFlags & 1)
    {
        osName = std::string(poNewFieldDefn->GetNameRef()).substr(0, 10);
        strncpy(sOld.szName, osName.c_str(), 10);
        sOld.szName[10] = '\0';
        if (nFlags == 1)
        {
            m_bUpdated = true;
            return 0;
        }
    }
    if (!bTypeChange && nNewWidth == sOld.byLength &&
        nNewPrecision == sOld.byDecimals)
    {
        m_bUpdated = true;
        return 0;
    }

    TABDATFieldDescriptor sNew;
    if (MakeFieldDescriptor(osName.c_str(), bTypeChange ? eNewType
                                                        : sOld.eTABType,
                            nNewWidth, nNewPrecision, sNew) != 0)
        return -1;
    if (m_numRecords <= 0)
    {
        sOld = sNew;
        m_bWriteHeaderInitialized = false;
        m_bUpdated = true;
        return 0;
    }
    int nBefore = 0;
    for (int i = 0; i < iField; i++)
        nBefore += m_asFieldDef[static_cast<size_t>(i)].byLength;
    const TABDATFieldDescriptor sOldCopy = sOld;
    std::vector<TABDATFieldDescriptor> asNew = m_asFieldDef;
    asNew[static_cast<size_t>(iField)] = sNew;
    const int nNewW = sNew.byLength;
    const bool bSameType = sNew.eTABType == sOldCopy.eTABType &&
                           sOldCopy.eTABType != TABFChar;
    return RebuildWith(
        asNew,
        [nBefore, sOldCopy, nNewW, bSameType](const uint8_t *pab, int nLen,
                                              std::vector<uint8_t> &ab)
        {
            memcpy(ab.data(), pab, static_cast<size_t>(nBefore));
            const int nOldW = sOldCopy.byLength;
            if (bSameType)
            {
                memcpy(ab.data() + nBefore, pab + nBefore,
                       static_cast<size_t>(std::min(nOldW, nNewW)));
            }
            else
            {
                const std::string osText =
                    FieldBytesAsText(sOldCopy, pab + nBefore, nNewW);
                memcpy(ab.data() + nBefore, osText.data(),
                       std::min<size_t>(osText.size(),
                                        static_cast<size_t>(nNewW)));
            }
            memcpy(ab.data() + nBefore + nNewW, pab + nBefore + nOldW,
                   static_cast<size_t>(nLen - nBefore - nOldW));
        });
}
