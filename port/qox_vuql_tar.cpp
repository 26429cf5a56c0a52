/*
 * qox_vuql_tar.cpp: the "/vuqtar/" file system, read-only access to the
 * members of plain and gzip-compressed TAR archives.
 *
 * Compressed archives are read through "/vuqgzip/", so the TAR code only
 * ever sees an uncompressed byte stream. A member opens as a sub-file window
 * on the archive: nothing is copied.
 */
#include "qox_vuql_archive.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cstring>

namespace
{

constexpr size_t TAR_BLOCK_SIZE = 512;

bool VUQTarIsGzippedName(const char *pszPath)
{
    if (EQUALN(pszPath, "/vuqgzip/", 9))
        return false;
    const size_t nLen = strlen(pszPath);
    return (nLen > 4 && EQUAL(pszPath + nLen - 4, ".tgz")) ||
           (nLen > 7 && EQUAL(pszPath + nLen - 7, ".tar.gz"));
}

QOXString VUQTarStreamPath(const char *pszArchive)
{
    if (VUQTarIsGzippedName(pszArchive))
        return QOXString("/vuqgzip/") + pszArchive;
    return QOXString(pszArchive);
}

class VUQTarEntryFileOffset final : public VUQArchiveEntryFileOffset
{
  public:
    vuq_l_offset m_nOffset = 0;

    explicit VUQTarEntryFileOffset(vuq_l_offset nOffset) : m_nOffset(nOffset)
    {
    }
};

class VUQTarReader final : public VUQArchiveReader
{
    VUQLFILE *fp = nullptr;
    vuq_l_offset nCurOffset = 0;
    vuq_l_offset nNextFileSize = 0;
    QOXString osNextFileName{};
    int64_t nModifiedTime = 0;

    bool ReadHeader(unsigned char *pabyHeader);

  public:
    explicit VUQTarReader(const char *pszStreamPath)
        : fp(VUQFOpenL(pszStreamPath, "rb"))
    {
    }
    ~VUQTarReader() override
    {
        if (fp != nullptr)
            VUQFCloseL(fp);
    }

    bool IsOpen() const
    {
        return fp != nullptr;
    }

    int GotoFirstEntry() override;
    int GotoNextEntry() override;
    VUQArchiveEntryFileOffset *GetEntryFileOffset() override
    {
        return new VUQTarEntryFileOffset(nCurOffset);
    }
    vuq_l_offset GetEntrySize() override
    {
        return nNextFileSize;
    }
    QOXString GetEntryName() override
    {
        return osNextFileName;
    }
    int64_t GetEntryModifiedTime() override
    {
        return nModifiedTime;
    }
    int GotoFileOffset(VUQArchiveEntryFileOffset *pOffset) override;
};

int VUQTarReader::GotoFirstEntry()
{
    if (VUQFSeekL(fp, 0, SEEK_SET) < 0)
        return FALSE;
    return GotoNextEntry();
}

int VUQTarReader::GotoFileOffset(VUQArchiveEntryFileOffset *pOffset)
{
    const VUQTarEntryFileOffset *poOffset =
        static_cast<const VUQTarEntryFileOffset *>(pOffset);
    if (poOffset->m_nOffset < TAR_BLOCK_SIZE)
        return FALSE;
    if (VUQFSeekL(fp, poOffset->m_nOffset - TAR_BLOCK_SIZE, SEEK_SET) < 0)
        return FALSE;
    return GotoNextEntry();
}

bool VUQTarReader::ReadHeader(unsigned char *pabyHeader)
{
    memset(pabyHeader, 0, TAR_BLOCK_SIZE);
    return VUQFReadL(pabyHeader, TAR_BLOCK_SIZE, 1, fp) == 1;
}

// The fields that every header has in a recognisable form. Trailing zero
// blocks and anything that is not a header fail here.
bool VUQTarLooksLikeHeader(const unsigned char *pabyHeader)
{
    const auto IsNulOrSpace = [](unsigned char ch)
    { return ch == '\0' || ch == ' '; };
    for (int nField : {100, 108, 116})
    {
        if (pabyHeader[nField] != 0x80 && !IsNulOrSpace(pabyHeader[nField + 7]))
            return false;
    }
    if (!IsNulOrSpace(pabyHeader[135]) || !IsNulOrSpace(pabyHeader[147]))
        return false;
    return pabyHeader[124] == ' ' ||
           (pabyHeader[124] >= '0' && pabyHeader[124] <= '7');
}

// An 11-character octal field; spaces are skipped wherever they stand.
bool VUQTarParseOctal(const unsigned char *pabyField, uint64_t nMaxBeforeShift,
                      uint64_t *pnValue)
{
    uint64_t nValue = 0;
    for (int i = 0; i < 11; i++)
    {
        const unsigned char ch = pabyField[i];
        if (ch == ' ')
            continue;
        if (ch < '0' || ch > '7' || nValue > nMaxBeforeShift)
            return false;
        nValue = nValue * 8 + (ch - '0');
    }
    *pnValue = nValue;
    return true;
}

int VUQTarReader::GotoNextEntry()
{
    osNextFileName.clear();
    bool bNamePending = false;

    unsigned char abyHeader[TAR_BLOCK_SIZE];
    if (!ReadHeader(abyHeader))
        return FALSE;

    for (;;)
    {
        if (!VUQTarLooksLikeHeader(abyHeader))
            return FALSE;

        if (!bNamePending)
        {
            osNextFileName.assign(reinterpret_cast<const char *>(abyHeader),
                                  QOXStrnlen(reinterpret_cast<const char *>(
                                                 abyHeader),
                                             100));
        }

        uint64_t nSize = 0;
        if (!VUQTarParseOctal(abyHeader + 124, (uint64_t(1) << 60) - 1,
                              &nSize) ||
            nSize > static_cast<uint64_t>(INT64_MAX))
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid file size for %s",
                     osNextFileName.c_str());
            return FALSE;
        }

        uint64_t nMTime = 0;
        if (!VUQTarParseOctal(abyHeader + 136,
                              (static_cast<uint64_t>(INT64_MAX) - 7) / 8,
                              &nMTime))
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid mtime for %s",
                     osNextFileName.c_str());
            return FALSE;
        }

        if (abyHeader[156] == 'L' && nSize >= 1 && nSize <= 32767)
        {
            // GNU long name: the data is the name of the next member.
            const size_t nToRead =
                static_cast<size_t>((nSize + TAR_BLOCK_SIZE - 1) /
                                    TAR_BLOCK_SIZE * TAR_BLOCK_SIZE);
            std::string osLongName(nToRead, '\0');
            if (VUQFReadL(&osLongName[0], 1, nToRead, fp) != nToRead)
                return FALSE;
            osLongName.resize(static_cast<size_t>(nSize));
            if (!osLongName.empty() && osLongName.back() == '\0')
                osLongName.pop_back();
            osNextFileName = osLongName;
            bNamePending = true;
            if (!ReadHeader(abyHeader))
                return FALSE;
            continue;
        }

        // POSIX ustar: the prefix field holds the leading directories.
        if (memcmp(abyHeader + 257, "ustar\0", 6) == 0 &&
            abyHeader[345] != '\0')
        {
            const QOXString osPrefix(
                reinterpret_cast<const char *>(abyHeader + 345),
                QOXStrnlen(reinterpret_cast<const char *>(abyHeader + 345),
                           155));
            osNextFileName = osPrefix + "/" + osNextFileName;
        }

        nNextFileSize = nSize;
        nModifiedTime = static_cast<int64_t>(nMTime);
        nCurOffset = VUQFTellL(fp);

        const uint64_t nPadded =
            (nSize + TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE;
        if (nPadded > UINT64_MAX - nCurOffset)
        {
            QOXError(QE_Failure, QOXE_Generic, "Bad .tar structure");
            return FALSE;
        }
        return VUQFSeekL(fp, nPadded, SEEK_CUR) == 0 ? TRUE : FALSE;
    }
}

// An empty member. A sub-file window of size 0 would mean "up to the end
// of the archive", so empty members get a handle of their own.
class VUQTarEmptyMemberHandle final : public VUQVirtualHandle
{
    bool m_bEOF = false;
    vuq_l_offset m_nPos = 0;

  public:
    int Seek(vuq_l_offset nOffset, int nWhence) override
    {
        m_bEOF = false;
        if (nWhence == SEEK_SET)
            m_nPos = nOffset;
        else if (nWhence == SEEK_CUR)
            m_nPos += nOffset;
        else if (nWhence == SEEK_END)
            m_nPos = nOffset;
        else
            return -1;
        return 0;
    }
    vuq_l_offset Tell() override
    {
        return m_nPos;
    }
    size_t Read(void *, size_t nSize, size_t nCount) override
    {
        if (nSize != 0 && nCount != 0)
            m_bEOF = true;
        return 0;
    }
    size_t Write(const void *, size_t, size_t) override
    {
        return 0;
    }
    int Eof() override
    {
        return m_bEOF ? 1 : 0;
    }
    int Close() override
    {
        return 0;
    }
};

class VUQTarFilesystemHandler final : public VUQArchiveFilesystemHandler
{
  public:
    VUQTarFilesystemHandler() = default;
    ~VUQTarFilesystemHandler() override = default;

    const char *GetHandlerPrefix() const override
    {
        return "/vuqtar";
    }
    std::vector<QOXString> GetArchiveExtensions() const override
    {
        return {".tar.gz", ".tar", ".tgz"};
    }
    VUQArchiveReader *CreateArchiveReader(const char *pszArchiveFileName) override;

    using VUQFilesystemHandler::Open;
    VUQVirtualHandle *Open(const char *pszFilename, const char *pszAccess,
                           bool bSetError,
                           const char *const *papszOptions) override;
};

VUQArchiveReader *
VUQTarFilesystemHandler::CreateArchiveReader(const char *pszArchiveFileName)
{
    const QOXString osStream = VUQTarStreamPath(pszArchiveFileName);
    std::unique_ptr<VUQTarReader> poReader(new VUQTarReader(osStream.c_str()));
    if (!poReader->IsOpen() || !poReader->GotoFirstEntry())
        return nullptr;
    return poReader.release();
}

VUQVirtualHandle *VUQTarFilesystemHandler::Open(const char *pszFilename,
                                                const char *pszAccess,
                                                bool /*bSetError*/,
                                                const char *const * /*papszOptions*/)
{
    if (strchr(pszAccess, 'w') != nullptr || strchr(pszAccess, '+') != nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Only read-only mode is supported for /vuqtar");
        return nullptr;
    }

    QOXString osFileInArchive;
    char *pszArchive = SplitFilename(pszFilename, osFileInArchive, true);
    if (pszArchive == nullptr)
        return nullptr;
    std::unique_ptr<char, QOXFreeReleaser> poArchiveHolder(pszArchive);

    std::unique_ptr<VUQArchiveReader> poReader(
        OpenArchiveEntry(pszArchive, osFileInArchive.c_str()));
    if (poReader == nullptr)
        return nullptr;

    std::unique_ptr<VUQArchiveEntryFileOffset> poOffset(
        poReader->GetEntryFileOffset());
    const vuq_l_offset nOffset =
        static_cast<VUQTarEntryFileOffset *>(poOffset.get())->m_nOffset;
    const vuq_l_offset nSize = poReader->GetEntrySize();

    if (nSize == 0)
        return new VUQTarEmptyMemberHandle();

    QOXString osSubFile;
    osSubFile.Printf("/vuqsubfile/%llu_%llu,%s%s",
                     static_cast<unsigned long long>(nOffset),
                     static_cast<unsigned long long>(nSize),
                     VUQTarIsGzippedName(pszArchive) ? "/vuqgzip/" : "",
                     pszArchive);
    poReader.reset();
    poArchiveHolder.reset();

    return VUQFOpenL(osSubFile.c_str(), "rb");
}

}  // namespace

void VUQInstallTarFileHandler(void)
{
    VUQFileManager::InstallHandler("/vuqtar/", new VUQTarFilesystemHandler());
}
