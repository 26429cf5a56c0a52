/*
 * qox_virtualmem.cpp: the virtual-memory interface without a mapping
 * service. Nothing here can create a base mapping; views and the accessors
 * are kept so that callers compile and behave the same on every build.
 */
#include "qox_virtualmem.h"

#include "qox_conv.h"
#include "qox_error.h"

#define QOX_VIRTUALMEM_KIND_FILE_MAPPING 0

struct QOXVirtualMem
{
    int32_t eType;
    QOXVirtualMem *pVMemBase;
    int32_t nRefCount;
    int32_t eAccessMode;
    size_t nPageSize;
    void *pData;
    // The block to give back to the system; null for a view, which owns no
    // memory of its own.
    void *pDataToFree;
    size_t nSize;
    uint8_t bSingleThreadUsage;
    void *pCbkUserData;
    QOXVirtualMemFreeUserData pfnFreeUserData;
};

size_t QOXGetPageSize(void)
{
    return 0;
}

QOXVirtualMem *QOXVirtualMemNew(size_t, size_t, size_t, int,
                                QOXVirtualMemAccessMode,
                                QOXVirtualMemCachePageCbk,
                                QOXVirtualMemUnCachePageCbk,
                                QOXVirtualMemFreeUserData, void *)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "QOXVirtualMemNew() unsupported on "
             "this operating system / configuration");
    return nullptr;
}

int QOXIsVirtualMemFileMapAvailable(void)
{
    return FALSE;
}

QOXVirtualMem *QOXVirtualMemFileMapNew(VUQLFILE *, vuq_l_offset, vuq_l_offset,
                                       QOXVirtualMemAccessMode,
                                       QOXVirtualMemFreeUserData, void *)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "QOXVirtualMemFileMapNew() unsupported on "
             "this operating system / configuration");
    return nullptr;
}

QOXVirtualMem *QOXVirtualMemDerivedNew(QOXVirtualMem *pVMemBase,
                                       vuq_l_offset nOffset,
                                       vuq_l_offset nSize,
                                       QOXVirtualMemFreeUserData pfnFreeUserData,
                                       void *pCbkUserData)
{
    if (pVMemBase == nullptr)
        return nullptr;
    // Written as two comparisons so that a huge offset cannot wrap around.
    if (nOffset > pVMemBase->nSize || nSize > pVMemBase->nSize - nOffset)
        return nullptr;

    QOXVirtualMem *ctxt = static_cast<QOXVirtualMem *>(
        VUQCallocVerbose(1, sizeof(QOXVirtualMem), __FILE__, __LINE__));
    if (ctxt == nullptr)
        return nullptr;

    ctxt->eType = pVMemBase->eType;
    ctxt->nRefCount = 1;
    ctxt->pVMemBase = pVMemBase;
    pVMemBase->nRefCount++;
    ctxt->eAccessMode = pVMemBase->eAccessMode;
    ctxt->pData = static_cast<uint8_t *>(pVMemBase->pData) + nOffset;
    ctxt->pDataToFree = nullptr;
    ctxt->nSize = static_cast<size_t>(nSize);
    ctxt->nPageSize = pVMemBase->nPageSize;
    ctxt->bSingleThreadUsage = pVMemBase->bSingleThreadUsage;
    ctxt->pfnFreeUserData = pfnFreeUserData;
    ctxt->pCbkUserData = pCbkUserData;
    return ctxt;
}

void QOXVirtualMemFree(QOXVirtualMem *ctxt)
{
    if (ctxt == nullptr)
        return;
    --ctxt->nRefCount;
    if (ctxt->nRefCount > 0)
        return;

    if (ctxt->pVMemBase != nullptr)
        QOXVirtualMemFree(ctxt->pVMemBase);
    // No base mapping is ever made in this build, so pDataToFree is always
    // null: there is no system block to give back.
    if (ctxt->pfnFreeUserData != nullptr)
        ctxt->pfnFreeUserData(ctxt->pCbkUserData);
    VUQFree(ctxt);
}

void *QOXVirtualMemGetAddr(QOXVirtualMem *ctxt)
{
    VALIDATE_POINTER1(ctxt, "QOXVirtualMemGetAddr", nullptr);
    return ctxt->pData;
}

size_t QOXVirtualMemGetSize(QOXVirtualMem *ctxt)
{
    VALIDATE_POINTER1(ctxt, "QOXVirtualMemGetSize", 0);
    return ctxt->nSize;
}

int QOXVirtualMemIsFileMapping(QOXVirtualMem *ctxt)
{
    VALIDATE_POINTER1(ctxt, "QOXVirtualMemIsFileMapping", FALSE);
    return ctxt->eType == QOX_VIRTUALMEM_KIND_FILE_MAPPING;
}

QOXVirtualMemAccessMode QOXVirtualMemGetAccessMode(QOXVirtualMem *ctxt)
{
    VALIDATE_POINTER1(ctxt, "QOXVirtualMemGetAccessMode", VIRTUALMEM_READONLY);
    return static_cast<QOXVirtualMemAccessMode>(ctxt->eAccessMode);
}

size_t QOXVirtualMemGetPageSize(QOXVirtualMem *ctxt)
{
    VALIDATE_POINTER1(ctxt, "QOXVirtualMemGetPageSize", 0);
    return ctxt->nPageSize;
}

int QOXVirtualMemIsAccessThreadSafe(QOXVirtualMem *ctxt)
{
    VALIDATE_POINTER1(ctxt, "QOXVirtualMemIsAccessThreadSafe", FALSE);
    return !ctxt->bSingleThreadUsage;
}

void QOXVirtualMemDeclareThread(QOXVirtualMem *)
{
}

void QOXVirtualMemUnDeclareThread(QOXVirtualMem *)
{
}

void QOXVirtualMemPin(QOXVirtualMem *, void *, size_t, int)
{
}

void QOXVirtualMemManagerTerminate(void)
{
}
