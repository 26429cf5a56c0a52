/*
 * voxaproxypool_p.h: the process-wide dataset pool behind the pooled proxy
 * datasets. Not installed.
 *
 * Every operation runs under the dataset-list mutex (a recursive one, so
 * that opening or closing a dataset inside the pool may come back to it on
 * the same thread). A dataset taken from an entry is used outside the
 * mutex; the entry's reference count keeps it from being recycled or
 * closed meanwhile.
 */
#ifndef VOXAPROXYPOOL_P_H_INCLUDED
#define VOXAPROXYPOOL_P_H_INCLUDED

#include "voxa_priv.h"

#include <cstdint>

struct VOXAProxyPoolEntry
{
    int64_t responsiblePID = -1;
    /** Empty once the entry's dataset was closed. */
    char *pszFileNameAndOpenOptions = nullptr;
    char *pszOwner = nullptr;
    VOXADataset *poDS = nullptr;
    int refCount = 0;
    VOXAProxyPoolEntry *prev = nullptr;
    VOXAProxyPoolEntry *next = nullptr;
};

class VOXAProxyDatasetPool
{
  public:
    /** Creates the pool on first use and counts one user. */
    static void Attach();
    /** Drops one user; the last one destroys the pool. */
    static void Detach();
    /** An entry (whose dataset may be null after a failed open), or null;
     * valid until ReleaseEntry. */
    static VOXAProxyPoolEntry *AcquireEntry(const char *pszFileName,
                                           VOXAAccess eAccess,
                                           QSLConstList papszOpenOptions,
                                           int bShared, bool bForceOpen,
                                           const char *pszOwner);
    static void ReleaseEntry(VOXAProxyPoolEntry *poEntry);
    static void CloseIdleEntry(const char *pszFileName,
                               QSLConstList papszOpenOptions,
                               VOXAAccess eAccess, const char *pszOwner);

    /* Library teardown. */
    static void KeepAlive();
    static void DestroyNow();

  private:
    bool bInDestruction = false;
    int refCountOfUsers = 0;
    int maxSize = 0;
    int currentSize = 0;
    VOXAProxyPoolEntry *firstEntry = nullptr;
    VOXAProxyPoolEntry *lastEntry = nullptr;
    int refCountOfDisableRefCount = 0;

    explicit VOXAProxyDatasetPool(int maxSize);
    ~VOXAProxyDatasetPool();

    VOXAProxyPoolEntry *Acquire(const char *pszFileName, VOXAAccess eAccess,
                                QSLConstList papszOpenOptions, int bShared,
                                bool bForceOpen, const char *pszOwner);
    void CloseIdle(const char *pszFileName, QSLConstList papszOpenOptions,
                   const char *pszOwner);
};

/* Called by the library teardown: before the remaining datasets are closed,
 * and after, before the final forced closing. */
void VOXAProxyPoolKeepAlive();
void VOXAProxyPoolDestroyNow();

#endif /* VOXAPROXYPOOL_P_H_INCLUDED */
