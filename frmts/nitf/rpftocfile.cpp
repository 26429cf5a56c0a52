// Reading of an RPF table of contents (A.TOC) into memory: the boundary
// rectangles and, for each, the grid of frame files with their paths
// resolved against the directory of the A.TOC file.
#include "rpftoclib.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

constexpr int LID_BoundaryRectangleSectionSubheader = 148;
constexpr int LID_BoundaryRectangleTable = 149;
constexpr int LID_FrameFileIndexSectionSubHeader = 150;
constexpr int LID_FrameFileIndexSubsection = 151;

bool ReadBytes(VUQLFILE *fp, void *pBuf, size_t nSize)
{
    return VUQFReadL(pBuf, 1, nSize, fp) == nSize;
}

bool ReadU16(VUQLFILE *fp, uint16_t *pn)
{
    unsigned char ab[2];
    if (!ReadBytes(fp, ab, 2))
        return false;
    *pn = static_cast<uint16_t>((ab[0] << 8) | ab[1]);
    return true;
}

bool ReadU32(VUQLFILE *fp, uint32_t *pn)
{
    unsigned char ab[4];
    if (!ReadBytes(fp, ab, 4))
        return false;
    *pn = (static_cast<uint32_t>(ab[0]) << 24) |
          (static_cast<uint32_t>(ab[1]) << 16) |
          (static_cast<uint32_t>(ab[2]) << 8) | static_cast<uint32_t>(ab[3]);
    return true;
}

bool ReadDouble(VUQLFILE *fp, double *pdf)
{
    unsigned char ab[8];
    if (!ReadBytes(fp, ab, 8))
        return false;
    uint64_t n = 0;
    for (int i = 0; i < 8; i++)
        n = (n << 8) | ab[i];
    memcpy(pdf, &n, 8);
    return true;
}

bool ReadText(VUQLFILE *fp, char *pszBuf, size_t nSize)
{
    if (!ReadBytes(fp, pszBuf, nSize))
        return false;
    pszBuf[nSize] = '\0';
    return true;
}

bool EndsWith(const char *psz, const char *pszSuffix)
{
    const size_t n = strlen(psz);
    const size_t m = strlen(pszSuffix);
    return n >= m && strcmp(psz + n - m, pszSuffix) == 0;
}

bool IsDirectory(const std::string &osPath)
{
    VUQStatRecord sStat;
    return VUQStatL(osPath.c_str(), &sStat) == 0 && VUQ_ISDIR(sStat.st_mode);
}

bool BoundaryIsValid(const RPFTOCBoundary &e)
{
    if (!(e.vertInterval > 1e-10) || !std::isfinite(e.vertInterval) ||
        !(e.horizInterval > 1e-10) || !std::isfinite(e.horizInterval))
        return false;
    if (e.nVertFrames == 0 || e.nHorizFrames == 0 ||
        static_cast<int64_t>(static_cast<unsigned>(e.nVertFrames)) *
                static_cast<unsigned>(e.nHorizFrames) >
            INT_MAX)
        return false;
    const char chZone = e.zone[0];
    if (chZone == 'R' || (chZone == 'D' && e.seLong == e.nwLong &&
                          e.seLat == e.nwLat))
        return true;
    if (!(fabs(e.seLong) <= 360.0) || !(fabs(e.nwLong) <= 360.0) ||
        !(fabs(e.nwLat) <= 90.0) || !(fabs(e.seLat) <= 90.0))
        return false;
    if (chZone != '9' && chZone != 'J' &&
        (e.seLong < e.nwLong || e.nwLat < e.seLat))
        return false;
    return true;
}

} // namespace

/************************************************************************/
/*                          RPFTOCStripBlanks()                         */
/************************************************************************/

void RPFTOCStripBlanks(char *pszText)
{
    if (pszText == nullptr)
        return;
    size_t nStart = 0;
    while (pszText[nStart] == ' ')
        nStart++;
    if (nStart > 0)
        memmove(pszText, pszText + nStart, strlen(pszText + nStart) + 1);
    size_t n = strlen(pszText);
    while (n > 0 && pszText[n - 1] == ' ')
        pszText[--n] = '\0';
}

/************************************************************************/
/*                             RPFTOCFree()                             */
/************************************************************************/

void RPFTOCFree(RPFTOCContents *toc)
{
    if (toc == nullptr)
        return;
    for (int i = 0; i < toc->nEntries; i++)
    {
        RPFTOCBoundary &e = toc->entries[i];
        if (e.frameEntries == nullptr)
            continue;
        const int64_t nCount = static_cast<int64_t>(e.nVertFrames) *
                               static_cast<int64_t>(e.nHorizFrames);
        for (int64_t j = 0; j < nCount; j++)
        {
            VUQFree(e.frameEntries[j].directory);
            VUQFree(e.frameEntries[j].fullFilePath);
        }
        VUQFree(e.frameEntries);
    }
    VUQFree(toc->entries);
    VUQFree(toc);
}

/************************************************************************/
/*                             RPFTOCRead()                             */
/************************************************************************/

RPFTOCContents *RPFTOCRead(const char *pszFilename, NITFFileHandle *psFile)
{
    if (psFile == nullptr)
        return nullptr;
    int nTRESize = 0;
    const char *pachTRE =
        NITFFindTRE(psFile->pachTRE, psFile->nTREBytes, "RPFHDR", &nTRESize);
    if (pachTRE == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Invalid TOC file. Can't find RPFHDR.");
        return nullptr;
    }
    if (nTRESize != 48)
    {
        QOXError(QE_Failure, QOXE_Unsupported, "RPFHDR TRE wrong size.");
        return nullptr;
    }
    return RPFTOCReadFromBuffer(pszFilename, psFile->fp, pachTRE);
}

/************************************************************************/
/*                        RPFTOCReadFromBuffer()                        */
/************************************************************************/

namespace
{

/* Frees the contents, after clearing the frame counts of a boundary whose
 * frame array was not allocated. */
RPFTOCContents *FailRead(RPFTOCContents *toc)
{
    RPFTOCFree(toc);
    return nullptr;
}

} // namespace

RPFTOCContents *RPFTOCReadFromBuffer(const char *pszFilename, VUQLFILE *fp,
                                     const char *tocHeader)
{
    if (fp == nullptr || tocHeader == nullptr)
        return nullptr;

    const unsigned char *pabyHdr =
        reinterpret_cast<const unsigned char *>(tocHeader);
    const uint32_t locationSectionPhysicalLocation =
        (static_cast<uint32_t>(pabyHdr[44]) << 24) |
        (static_cast<uint32_t>(pabyHdr[45]) << 16) |
        (static_cast<uint32_t>(pabyHdr[46]) << 8) | pabyHdr[47];

    if (VUQFSeekL(fp, locationSectionPhysicalLocation, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Invalid TOC file. Unable to seek to "
                 "locationSectionPhysicalLocation at offset %d.",
                 static_cast<int>(locationSectionPhysicalLocation));
        return nullptr;
    }

    int nLocCount = 0;
    NITFLocationRecord *pasLocations = NITFReadLocationRecords(fp, &nLocCount);

    uint32_t boundaryRectangleSectionSubHeaderPhysIndex = 0;
    uint32_t boundaryRectangleTablePhysIndex = 0;
    uint32_t frameFileIndexSectionSubHeaderPhysIndex = 0;
    uint32_t frameFileIndexSubsectionPhysIndex = 0;
    for (int i = 0; i < nLocCount; i++)
    {
        switch (pasLocations[i].nLocId)
        {
            case LID_BoundaryRectangleSectionSubheader:
                boundaryRectangleSectionSubHeaderPhysIndex =
                    pasLocations[i].nLocOffset;
                break;
            case LID_BoundaryRectangleTable:
                boundaryRectangleTablePhysIndex = pasLocations[i].nLocOffset;
                break;
            case LID_FrameFileIndexSectionSubHeader:
                frameFileIndexSectionSubHeaderPhysIndex =
                    pasLocations[i].nLocOffset;
                break;
            case LID_FrameFileIndexSubsection:
                frameFileIndexSubsectionPhysIndex = pasLocations[i].nLocOffset;
                break;
            default:
                break;
        }
    }
    VUQFree(pasLocations);

    if (boundaryRectangleSectionSubHeaderPhysIndex == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Invalid TOC file. Can't find "
                 "LID_BoundaryRectangleSectionSubheader.");
        return nullptr;
    }
    if (boundaryRectangleTablePhysIndex == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Invalid TOC file. Can't find LID_BoundaryRectangleTable.");
        return nullptr;
    }
    if (frameFileIndexSectionSubHeaderPhysIndex == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Invalid TOC file. Can't find "
                 "LID_FrameFileIndexSectionSubHeader.");
        return nullptr;
    }
    if (frameFileIndexSubsectionPhysIndex == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Invalid TOC file. Can't find LID_FrameFileIndexSubsection.");
        return nullptr;
    }

    if (VUQFSeekL(fp, boundaryRectangleSectionSubHeaderPhysIndex, SEEK_SET) !=
        0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Invalid TOC file. Unable to seek to "
                 "boundaryRectangleSectionSubHeaderPhysIndex at offset %d.",
                 static_cast<int>(boundaryRectangleSectionSubHeaderPhysIndex));
        return nullptr;
    }

    uint32_t boundaryRectangleTableOffset = 0;
    uint16_t boundaryRectangleCount = 0;
    bool bOK = ReadU32(fp, &boundaryRectangleTableOffset);
    bOK &= ReadU16(fp, &boundaryRectangleCount);
    (void)boundaryRectangleTableOffset;
    if (!bOK ||
        VUQFSeekL(fp, boundaryRectangleTablePhysIndex, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Invalid TOC file. Unable to seek to "
                 "boundaryRectangleTablePhysIndex at offset %d.",
                 static_cast<int>(boundaryRectangleTablePhysIndex));
        return nullptr;
    }

    auto toc = static_cast<RPFTOCContents *>(
        VUQ_CALLOC_VERBOSE(1, sizeof(RPFTOCContents)));
    if (toc == nullptr)
        return nullptr;
    toc->nEntries = boundaryRectangleCount;
    if (boundaryRectangleCount > 0)
    {
        toc->entries = static_cast<RPFTOCBoundary *>(VUQ_CALLOC_VERBOSE(
            boundaryRectangleCount, sizeof(RPFTOCBoundary)));
        if (toc->entries == nullptr)
        {
            toc->nEntries = 0;
            return FailRead(toc);
        }
    }

    const int nMaxFrames = atoi(
        QOXGetConfigOption("RPFTOC_MAX_FRAME_COUNT", "1000000"));

    for (int i = 0; i < toc->nEntries; i++)
    {
        RPFTOCBoundary &e = toc->entries[i];
        uint32_t nVert = 0;
        uint32_t nHoriz = 0;
        bOK = ReadText(fp, e.type, 5);
        bOK &= ReadText(fp, e.compression, 5);
        bOK &= ReadText(fp, e.scale, 12);
        bOK &= ReadText(fp, e.zone, 1);
        bOK &= ReadText(fp, e.producer, 5);
        bOK &= ReadDouble(fp, &e.nwLat);
        bOK &= ReadDouble(fp, &e.nwLong);
        bOK &= ReadDouble(fp, &e.swLat);
        bOK &= ReadDouble(fp, &e.swLong);
        bOK &= ReadDouble(fp, &e.neLat);
        bOK &= ReadDouble(fp, &e.neLong);
        bOK &= ReadDouble(fp, &e.seLat);
        bOK &= ReadDouble(fp, &e.seLong);
        bOK &= ReadDouble(fp, &e.vertResolution);
        bOK &= ReadDouble(fp, &e.horizResolution);
        bOK &= ReadDouble(fp, &e.vertInterval);
        bOK &= ReadDouble(fp, &e.horizInterval);
        bOK &= ReadU32(fp, &nVert);
        bOK &= ReadU32(fp, &nHoriz);
        if (!bOK)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
            return FailRead(toc);
        }
        RPFTOCStripBlanks(e.type);
        RPFTOCStripBlanks(e.compression);
        RPFTOCStripBlanks(e.scale);
        RPFTOCStripBlanks(e.zone);
        RPFTOCStripBlanks(e.producer);
        if (STARTS_WITH(e.scale, "1:"))
            memmove(e.scale, e.scale + 2, strlen(e.scale + 2) + 1);

        /* Counts beyond the int range are refused below; keep the stored
         * fields sane for RPFTOCFree until the frame array exists. */
        if (nVert > static_cast<uint32_t>(INT_MAX) ||
            nHoriz > static_cast<uint32_t>(INT_MAX))
        {
            QOXError(QE_Failure, QOXE_FileAccess, "Invalid TOC entry");
            return FailRead(toc);
        }
        e.nVertFrames = static_cast<int>(nVert);
        e.nHorizFrames = static_cast<int>(nHoriz);
        if (!BoundaryIsValid(e))
        {
            e.nVertFrames = 0;
            e.nHorizFrames = 0;
            QOXError(QE_Failure, QOXE_FileAccess, "Invalid TOC entry");
            return FailRead(toc);
        }

        const int nFrames = e.nVertFrames * e.nHorizFrames;
        if (nFrames > nMaxFrames)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "nHorizFrames=%d x nVertFrames=%d > %d. Please raise "
                     "the value of the RPFTOC_MAX_FRAME_COUNT configuration "
                     "option to more than %d if this dataset is legitimate.",
                     e.nHorizFrames, e.nVertFrames, nMaxFrames, nFrames);
            e.nVertFrames = 0;
            e.nHorizFrames = 0;
            return FailRead(toc);
        }
        e.frameEntries = static_cast<RPFTOCFrame *>(
            VUQ_CALLOC_VERBOSE(static_cast<size_t>(nFrames),
                               sizeof(RPFTOCFrame)));
        if (e.frameEntries == nullptr)
        {
            e.nVertFrames = 0;
            e.nHorizFrames = 0;
            return FailRead(toc);
        }
        QOXDebug("RPFTOC",
                 "[%d] type=%s, compression=%s, scale=%s, zone=%s, "
                 "producer=%s, nVertFrames=%d, nHorizFrames=%d",
                 i, e.type, e.compression, e.scale, e.zone, e.producer,
                 e.nVertFrames, e.nHorizFrames);
    }

    if (VUQFSeekL(fp, frameFileIndexSectionSubHeaderPhysIndex, SEEK_SET) != 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Invalid TOC file. Unable to seek to "
                 "frameFileIndexSectionSubHeaderPhysIndex at offset %d.",
                 static_cast<int>(frameFileIndexSectionSubHeaderPhysIndex));
        return FailRead(toc);
    }

    unsigned char chSecurity = 0;
    uint32_t frameIndexTableOffset = 0;
    uint32_t nFrameFileIndexRecords = 0;
    uint16_t nPathNameRecords = 0;
    uint16_t frameFileIndexRecordLength = 0;
    bOK = ReadBytes(fp, &chSecurity, 1);
    bOK &= ReadU32(fp, &frameIndexTableOffset);
    bOK &= ReadU32(fp, &nFrameFileIndexRecords);
    bOK &= ReadU16(fp, &nPathNameRecords);
    bOK &= ReadU16(fp, &frameFileIndexRecordLength);
    (void)frameIndexTableOffset;
    (void)nPathNameRecords;
    if (frameFileIndexRecordLength < 6)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Invalid file");
        return FailRead(toc);
    }
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
        return FailRead(toc);
    }

    const std::string osTOCDir = QOXGetPath(pszFilename);
    bool bZeroBased = false;
    for (uint32_t i = 0; i < nFrameFileIndexRecords; i++)
    {
        const vuq_l_offset nRecordOffset =
            static_cast<vuq_l_offset>(frameFileIndexSubsectionPhysIndex) +
            static_cast<vuq_l_offset>(frameFileIndexRecordLength) * i;
        uint16_t boundaryId = 0;
        if (VUQFSeekL(fp, nRecordOffset, SEEK_SET) != 0 ||
            !ReadU16(fp, &boundaryId))
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Invalid TOC file. Unable to seek to "
                     "frameFileIndexSubsectionPhysIndex(%d) at offset %llu.",
                     static_cast<int>(i),
                     static_cast<unsigned long long>(nRecordOffset));
            return FailRead(toc);
        }
        if (i == 0 && boundaryId == 0)
            bZeroBased = true;
        if (!bZeroBased)
            boundaryId = static_cast<uint16_t>(boundaryId - 1);
        if (boundaryId >= toc->nEntries)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Invalid TOC file. Bad boundary id (%d) for frame file "
                     "index %d.",
                     boundaryId, static_cast<int>(i));
            return FailRead(toc);
        }
        RPFTOCBoundary &e = toc->entries[boundaryId];
        e.boundaryId = boundaryId;

        uint16_t frameRow = 0;
        uint16_t frameCol = 0;
        bOK = ReadU16(fp, &frameRow);
        bOK &= ReadU16(fp, &frameCol);
        if (!bOK)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
            return FailRead(toc);
        }
        if (bZeroBased)
        {
            if (frameRow > e.nVertFrames - 1)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Invalid nVertFrames vs frameRow");
                return FailRead(toc);
            }
            frameRow = static_cast<uint16_t>(e.nVertFrames - 1 - frameRow);
        }
        else
        {
            frameRow = static_cast<uint16_t>(frameRow - 1);
            frameCol = static_cast<uint16_t>(frameCol - 1);
        }
        if (frameRow >= e.nVertFrames)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Invalid TOC file. Bad row num (%d) for frame file "
                     "index %d.",
                     frameRow, static_cast<int>(i));
            return FailRead(toc);
        }
        if (frameCol >= e.nHorizFrames)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Invalid TOC file. Bad col num (%d) for frame file "
                     "index %d.",
                     frameCol, static_cast<int>(i));
            return FailRead(toc);
        }

        RPFTOCFrame &f =
            e.frameEntries[static_cast<size_t>(frameRow) * e.nHorizFrames +
                           frameCol];
        if (f.exists)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Frame entry(%d,%d) for frame file index %d was "
                     "already found.",
                     frameRow, frameCol, static_cast<int>(i));
            VUQFree(f.directory);
            f.directory = nullptr;
            VUQFree(f.fullFilePath);
            f.fullFilePath = nullptr;
            f.exists = false;
            f.fileExists = false;
        }
        f.frameRow = frameRow;
        f.frameCol = frameCol;

        uint32_t offsetFrameFilePathName = 0;
        bOK = ReadU32(fp, &offsetFrameFilePathName);
        bOK &= ReadText(fp, f.filename, 12);
        if (!bOK)
        {
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
            return FailRead(toc);
        }
        if (EndsWith(f.filename, ".ovr") || EndsWith(f.filename, ".OVR") ||
            EndsWith(f.filename, ".lgd") || EndsWith(f.filename, ".LGD"))
            e.isOverviewOrLegend = TRUE;
        if (e.seriesAbbreviation == nullptr)
        {
            const NITFSeriesEntry *psSeries = NITFGetSeriesInfo(f.filename);
            if (psSeries)
            {
                e.seriesAbbreviation = psSeries->abbreviation;
                e.seriesName = psSeries->name;
            }
        }

        const vuq_l_offset nPathOffset =
            static_cast<vuq_l_offset>(frameFileIndexSubsectionPhysIndex) +
            offsetFrameFilePathName;
        if (f.filename[0] == '\0' || !ReadText(fp, f.georef, 6) ||
            VUQFSeekL(fp, nPathOffset, SEEK_SET) != 0)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Invalid TOC file. Unable to seek to "
                     "frameFileIndexSubsectionPhysIndex + "
                     "offsetFrameFilePathName(%d) at offset %llu.",
                     static_cast<int>(i),
                     static_cast<unsigned long long>(nPathOffset));
            return FailRead(toc);
        }

        uint16_t pathLength = 0;
        if (!ReadU16(fp, &pathLength) || pathLength == 0 || pathLength > 256)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Path length is invalid : %d. Probably corrupted TOC "
                     "file.",
                     static_cast<int>(pathLength));
            return FailRead(toc);
        }
        f.directory = static_cast<char *>(VUQ_MALLOC_VERBOSE(pathLength + 1));
        if (f.directory == nullptr)
            return FailRead(toc);
        if (!ReadText(fp, f.directory, pathLength))
        {
            QOXError(QE_Failure, QOXE_FileAccess, "I/O error");
            return FailRead(toc);
        }
        /* A path with embedded terminators ends at the first one. */
        size_t nDirLen = strlen(f.directory);

        /* Directory clean-up. */
        if (nDirLen > 0 && f.directory[nDirLen - 1] == '/')
            f.directory[--nDirLen] = '\0';
        if (STARTS_WITH(f.directory, "./"))
        {
            memmove(f.directory, f.directory + 2, nDirLen - 2 + 1);
            nDirLen -= 2;
            if (f.directory[0] == '/')
            {
                const std::string osCandidate =
                    QOXFormFilename(osTOCDir.c_str(), f.directory + 1,
                                    nullptr);
                if (IsDirectory(osCandidate))
                {
                    memmove(f.directory, f.directory + 1, nDirLen);
                    nDirLen--;
                }
            }
        }

        std::string osBaseDir;
        if (strcmp(f.directory, ".") == 0)
            osBaseDir = osTOCDir;
        else if (QOXIsFilenameRelative(f.directory))
            osBaseDir = QOXFormFilename(osTOCDir.c_str(), f.directory, nullptr);
        else
            osBaseDir = f.directory;
        const std::string osFull =
            QOXFormFilename(osBaseDir.c_str(), f.filename, nullptr);
        f.fullFilePath = VUQ_STRDUP_VERBOSE(osFull.c_str());
        if (f.fullFilePath == nullptr)
            return FailRead(toc);

        VUQStatRecord sStat;
        if (VUQStatL(f.fullFilePath, &sStat) != 0)
        {
            QOXError(QE_Warning, QOXE_Generic, "File %s does not exist.",
                     f.fullFilePath);
            f.fileExists = false;
        }
        else
            f.fileExists = true;
        QOXDebug("RPFTOC", "Entry %d : %s,%s (%d, %d)", boundaryId,
                 f.directory, f.filename, frameRow, frameCol);
        f.exists = true;
    }

    return toc;
}
