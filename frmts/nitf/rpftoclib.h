// RPF table of contents (A.TOC): the boundary rectangles of a product and
// the grid of frame files of each, read into memory.
#ifndef VOXA_FRMTS_NITF_RPFTOCLIB_H_INCLUDED
#define VOXA_FRMTS_NITF_RPFTOCLIB_H_INCLUDED

#include "nitflib.h"

#include <cstdint>

typedef struct
{
    int exists;
    int fileExists;
    uint16_t frameRow;
    uint16_t frameCol;
    char *directory; /* owned */
    char filename[12 + 1];
    char georef[6 + 1];
    char *fullFilePath; /* owned */
} RPFTOCFrame;

typedef struct
{
    char type[5 + 1];
    char compression[5 + 1];
    char scale[12 + 1];
    char zone[1 + 1];
    char producer[5 + 1];

    double nwLat;
    double nwLong;
    double swLat;
    double swLong;
    double neLat;
    double neLong;
    double seLat;
    double seLong;

    double vertResolution;
    double horizResolution;
    double vertInterval;
    double horizInterval;

    int nVertFrames;
    int nHorizFrames;

    int boundaryId;
    int isOverviewOrLegend;

    /* Point into the static series table; not freed. */
    const char *seriesAbbreviation;
    const char *seriesName;

    RPFTOCFrame *frameEntries; /* nVertFrames * nHorizFrames, row-major */
} RPFTOCBoundary;

typedef struct
{
    int nEntries;
    RPFTOCBoundary *entries;
} RPFTOCContents;

/** The table of contents of a NITF-wrapped A.TOC, or null after a report.
 * The caller frees it with RPFTOCFree. */
RPFTOCContents *RPFTOCRead(const char *pszFilename, NITFFileHandle *psFile);
/** The table of contents read through fp after the 48-byte RPF header, or
 * null after a report. pszFilename only serves to resolve frame paths. The
 * caller frees it with RPFTOCFree. */
RPFTOCContents *RPFTOCReadFromBuffer(const char *pszFilename, VUQLFILE *fp,
                                     const char *tocHeader);
void RPFTOCFree(RPFTOCContents *nitfToc);
/** Removes leading and trailing blanks in place. */
void RPFTOCStripBlanks(char *pszText);

#endif
