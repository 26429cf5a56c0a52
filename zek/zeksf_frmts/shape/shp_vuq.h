/*
 * shp_vuq.h: shapelib's file access routed through the virtual file layer.
 *
 * shapelib reaches every file through a record of callbacks (SAHooks). The
 * records handed out here read and write through VUQ, so that shapefiles
 * live wherever the file layer reaches (/vuqmem/, archives, ...), and add
 * the optional 2 GB size limit of the format: the limited record refuses to
 * grow a file past 2147483647 bytes, the plain one goes on and warns once
 * per file.
 */
#ifndef SHP_VUQ_H_INCLUDED
#define SHP_VUQ_H_INCLUDED

#include "qox_vuq.h"

#include <shapefil.h>

/** The record shapelib holds as its file handle; allocated on open and
 * freed on close. */
typedef struct
{
    VUQLFILE *fp;
    char *pszFilename;
    int bEnforce2GBLimit;
    int bHasWarned2GB;
    SAOffset nCurOffset;
} VUQShapeHookFile;

/** The 2 GB-limited record when bLimit is non-zero, else the plain one.
 * Shared static records, never modified. */
const SAHooks *VUQShapeGetHooks(int bLimit);
/** Fills psHooks with the plain hooks. */
void VUQShapeSetupDefaultHooks(SAHooks *psHooks);

/** Owned by the hook record. */
const char *VUQShapeGetFilename(SAFile fp);
/** Owned by the hook record. */
VUQLFILE *VUQShapeGetFileHandle(SAFile fp);
/** Whether nExtraBytes more may be written to the file under its limit;
 * reports the refusal, or warns once when the limit is not enforced. */
int VUQShapeWriteMoreDataOK(SAFile fp, SAOffset nExtraBytes);

/* The hooks themselves, exposed for the tests. */
SAFile VUQShapeHookOpen(const char *pszFilename, const char *pszAccess);
SAFile VUQShapeHookOpen2GBLimit(const char *pszFilename,
                                const char *pszAccess);
SAOffset VUQShapeHookRead(void *p, SAOffset size, SAOffset nmemb,
                          SAFile file);
SAOffset VUQShapeHookWrite(void *p, SAOffset size, SAOffset nmemb,
                           SAFile file);
SAOffset VUQShapeHookSeek(SAFile file, SAOffset offset, int whence);
SAOffset VUQShapeHookTell(SAFile file);
int VUQShapeHookFlush(SAFile file);
int VUQShapeHookClose(SAFile file);
int VUQShapeHookRemove(const char *pszFilename);
void VUQShapeHookError(const char *pszMessage);

#endif /* SHP_VUQ_H_INCLUDED */
