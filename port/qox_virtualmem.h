/*
 * qox_virtualmem.h: virtual-memory mappings.
 *
 * This build offers no page-based or file mappings: the constructors report
 * that they are unsupported and return null, QOXGetPageSize answers 0 and
 * QOXIsVirtualMemFileMapAvailable FALSE. The accessors and views work on any
 * mapping a future platform layer may provide.
 */
#ifndef QOX_VIRTUALMEM_H_INCLUDED
#define QOX_VIRTUALMEM_H_INCLUDED

#include "qox_port.h"
#include "qox_vuq.h"

QOX_C_START

/** A mapping or a view of one; opaque. (Declared once whichever of this
 * header and voxa.h comes first: C99 allows no second typedef.) */
#ifndef QOX_VIRTUALMEM_TYPEDEF_DEFINED
#define QOX_VIRTUALMEM_TYPEDEF_DEFINED
typedef struct QOXVirtualMem QOXVirtualMem;
#endif

/** Fills nToFill bytes of a page at nOffset of the mapping. */
typedef void (*QOXVirtualMemCachePageCbk)(QOXVirtualMem *ctxt, size_t nOffset,
                                          void *pPageToFill, size_t nToFill,
                                          void *pUserData);
/** Writes back nToBeEvicted bytes of a dirty page at nOffset. */
typedef void (*QOXVirtualMemUnCachePageCbk)(QOXVirtualMem *ctxt,
                                            size_t nOffset,
                                            const void *pPageToBeEvicted,
                                            size_t nToBeEvicted,
                                            void *pUserData);
/** Releases the user data when the mapping goes. */
typedef void (*QOXVirtualMemFreeUserData)(void *pUserData);

/** How pages may be touched. */
typedef enum
{
    VIRTUALMEM_READONLY = 0,          /**< reads; writes are not written back */
    VIRTUALMEM_READONLY_ENFORCED = 1, /**< reads only; a write faults */
    VIRTUALMEM_READWRITE = 2          /**< dirty pages are written back */
} QOXVirtualMemAccessMode;

/** The size of a memory page, 0 when mappings are unavailable (here). */
size_t QOX_DLL QOXGetPageSize(void);

/** A mapping of nSize bytes filled page by page by pfnCachePage. Here it
 * reports "QOXVirtualMemNew() unsupported on this operating system /
 * configuration" and returns null without calling any callback. */
QOXVirtualMem QOX_DLL *QOXVirtualMemNew(
    size_t nSize, size_t nCacheSize, size_t nPageSizeHint,
    int bSingleThreadUsage, QOXVirtualMemAccessMode eAccessMode,
    QOXVirtualMemCachePageCbk pfnCachePage,
    QOXVirtualMemUnCachePageCbk pfnUnCachePage,
    QOXVirtualMemFreeUserData pfnFreeUserData, void *pCbkUserData);

/** FALSE here: files cannot be mapped. */
int QOX_DLL QOXIsVirtualMemFileMapAvailable(void);

/** A mapping of a byte range of an open file. Here it reports
 * "QOXVirtualMemFileMapNew() unsupported on this operating system /
 * configuration" and returns null. */
QOXVirtualMem QOX_DLL *QOXVirtualMemFileMapNew(
    VUQLFILE *fp, vuq_l_offset nOffset, vuq_l_offset nLength,
    QOXVirtualMemAccessMode eAccessMode,
    QOXVirtualMemFreeUserData pfnFreeUserData, void *pCbkUserData);

/** A view of nSize bytes at nOffset of pVMemBase, holding a reference to it;
 * null when the range passes the end of the base. The caller frees it with
 * QOXVirtualMemFree; pfnFreeUserData (may be null) then gets pCbkUserData. */
QOXVirtualMem QOX_DLL *QOXVirtualMemDerivedNew(
    QOXVirtualMem *pVMemBase, vuq_l_offset nOffset, vuq_l_offset nSize,
    QOXVirtualMemFreeUserData pfnFreeUserData, void *pCbkUserData);

/** Drops one reference; the last one releases the parent, runs the free
 * callback and frees the object. Null is ignored. */
void QOX_DLL QOXVirtualMemFree(QOXVirtualMem *ctxt);

/** Start address of the mapped bytes, owned by the mapping. */
void QOX_DLL *QOXVirtualMemGetAddr(QOXVirtualMem *ctxt);
size_t QOX_DLL QOXVirtualMemGetSize(QOXVirtualMem *ctxt);
int QOX_DLL QOXVirtualMemIsFileMapping(QOXVirtualMem *ctxt);
QOXVirtualMemAccessMode QOX_DLL QOXVirtualMemGetAccessMode(QOXVirtualMem *ctxt);
size_t QOX_DLL QOXVirtualMemGetPageSize(QOXVirtualMem *ctxt);
/** TRUE unless the mapping was made for use by a single thread. */
int QOX_DLL QOXVirtualMemIsAccessThreadSafe(QOXVirtualMem *ctxt);

/* Page pinning and thread declarations; nothing to do here. */
void QOX_DLL QOXVirtualMemDeclareThread(QOXVirtualMem *ctxt);
void QOX_DLL QOXVirtualMemUnDeclareThread(QOXVirtualMem *ctxt);
void QOX_DLL QOXVirtualMemPin(QOXVirtualMem *ctxt, void *pAddr, size_t nSize,
                              int bWriteOp);
void QOX_DLL QOXVirtualMemManagerTerminate(void);

QOX_C_END

#endif /* QOX_VIRTUALMEM_H_INCLUDED */
