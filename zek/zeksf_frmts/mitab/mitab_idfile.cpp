/*
 * mitab_idfile.cpp: the ".id" file of a native table, one 32-bit ".map"
 * address per feature id, read and written a block at a time.
 */
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <algorithm>
#include <cstring>

TABIDFile::~TABIDFile()
{
    Close();
}

int TABIDFile::Open(const char *pszFname, const char *pszAccess)
{
    if (pszAccess == nullptr)
        pszAccess = "";
    if (STARTS_WITH_CI(pszAccess, "r"))
        return Open(pszFname, TABRead);
    if (STARTS_WITH_CI(pszAccess, "w"))
        return Open(pszFname, TABWrite);
    QOXError(QE_Failure, QOXE_FileAccess,
             "Open() failed: access mode \"%s\" not supported", pszAccess);
    return -1;
}

int TABIDFile::Open(const char *pszFname, TABAccess eAccess)
{
    if (m_fp != nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Open() failed: object already contains an open file");
        return -1;
    }
    if (pszFname == nullptr)
        return -1;

    const char *pszMode = nullptr;
    if (eAccess == TABRead)
    {
        m_eAccessMode = TABRead;
        pszMode = "rb";
    }
    else if (eAccess == TABWrite)
    {
        // Blocks are updated in place while the file grows.
        m_eAccessMode = TABReadWrite;
        pszMode = "wb+";
    }
    else if (eAccess == TABReadWrite)
    {
        m_eAccessMode = TABReadWrite;
        pszMode = "rb+";
    }
    else
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Open() failed: access mode \"%d\" not supported",
                 static_cast<int>(eAccess));
        return -1;
    }

    std::string osName(pszFname);
    const size_t nLen = osName.size();
    if (nLen > 4 && osName.compare(nLen - 4, 4, ".MAP") == 0)
        osName.replace(nLen - 4, 4, ".ID");
    else if (nLen > 4 && osName.compare(nLen - 4, 4, ".map") == 0)
        osName.replace(nLen - 4, 4, ".id");

    m_fp = VUQFOpenL(osName.c_str(), pszMode);
    if (m_fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Open() failed for %s",
                 osName.c_str());
        return -1;
    }
    m_pszFname = VUQStrdup(osName.c_str());

    VUQStatBufL sStat;
    if (VUQStatL(osName.c_str(), &sStat) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "stat() failed for %s",
                 osName.c_str());
        Close();
        return -1;
    }
    const vuq_l_offset nSize = sStat.st_size;
    m_nMaxId = static_cast<int32_t>(
        std::min<vuq_l_offset>(nSize / 4, INT32_MAX / 4));
    m_nBlockSize = std::min(1024, m_nMaxId * 4);

    m_poIDBlock = new TABRawBinBlock(m_eAccessMode, false);
    if (m_nMaxId == 0)
    {
        // A new or empty file gets a blank block.
        m_nBlockSize = 512;
        m_poIDBlock->InitNewBlock(m_fp, m_nBlockSize, 0);
    }
    else if (m_poIDBlock->ReadFromFile(m_fp, 0, m_nBlockSize) != 0)
    {
        Close();
        return -1;
    }
    return 0;
}

int TABIDFile::Close()
{
    if (m_fp == nullptr)
        return 0;
    if (m_eAccessMode == TABReadWrite && m_poIDBlock != nullptr)
        m_poIDBlock->CommitToFile();
    delete m_poIDBlock;
    m_poIDBlock = nullptr;
    VUQFCloseL(m_fp);
    m_fp = nullptr;
    VUQFree(m_pszFname);
    m_pszFname = nullptr;
    m_nMaxId = -1;
    return 0;
}

int TABIDFile::SyncToDisk()
{
    if (m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SyncToDisk() can be used only with Write access.");
        return -1;
    }
    if (m_poIDBlock == nullptr)
        return 0;
    return m_poIDBlock->CommitToFile();
}

int32_t TABIDFile::GetObjPtr(int32_t nObjId)
{
    if (m_poIDBlock == nullptr)
        return -1;
    if (nObjId < 1 || nObjId > m_nMaxId)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "GetObjPtr(): Invalid object ID %d (valid range is [1..%d])",
                 nObjId, m_nMaxId);
        return -1;
    }
    if (m_poIDBlock->GotoByteInFile((nObjId - 1) * 4) != 0)
        return -1;
    return m_poIDBlock->ReadInt32();
}

int TABIDFile::SetObjPtr(int32_t nObjId, int32_t nObjPtr)
{
    if (m_poIDBlock == nullptr)
        return -1;
    if (m_eAccessMode == TABRead)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "SetObjPtr() can be used only with Write access.");
        return -1;
    }
    if (nObjId < 1)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "SetObjPtr(): Invalid object ID %d (must be greater than "
                 "zero)",
                 nObjId);
        return -1;
    }
    if (nObjId > INT32_MAX / 4)
    {
        // Beyond this the byte offset no longer fits the file's addresses.
        QOXError(QE_Failure, QOXE_BadArgument,
                 "SetObjPtr(): Invalid object ID %d (must be greater than "
                 "zero)",
                 nObjId);
        return -1;
    }

    // Blocks up to the one of the highest id hold data; beyond, they start
    // blank.
    const int nBlockSize = m_poIDBlock->GetBlockSize();
    const bool bForceRead =
        m_nMaxId > 0 &&
        (m_nMaxId * 4 - 4) / nBlockSize >= (nObjId * 4 - 4) / nBlockSize;
    if (m_poIDBlock->GotoByteInFile((nObjId - 1) * 4, bForceRead) != 0)
        return -1;
    m_nMaxId = std::max(m_nMaxId, nObjId);
    return m_poIDBlock->WriteInt32(nObjPtr);
}
