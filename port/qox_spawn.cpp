/*
 * qox_spawn.cpp: child processes with pipes to their standard streams.
 *
 * Children are started with posix_spawnp from the caller's argument vector,
 * never through a shell. Every pipe end is created close-on-exec, so that a
 * child only inherits the three ends dup'ed onto its standard streams, even
 * when other threads start children at the same time.
 *
 * A write to a pipe whose reader has gone raises SIGPIPE, which would end the
 * whole process by default. Writes here block that signal for the calling
 * thread and swallow the one they caused, so that the caller just sees the
 * write fail.
 */
#include "qox_spawn.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char **environ;

struct QOXChildProcess
{
    pid_t pid;
    QOX_FILE_HANDLE fin;   // parent reads the child's standard output
    QOX_FILE_HANDLE fout;  // parent writes the child's standard input
    QOX_FILE_HANDLE ferr;  // parent reads the child's standard error
};

namespace
{

constexpr size_t kSpawnBlockSize = 4096;

void SpawnCloseFd(QOX_FILE_HANDLE &fd)
{
    if (fd != QOX_FILE_HANDLE_INVALID)
    {
        close(fd);
        fd = QOX_FILE_HANDLE_INVALID;
    }
}

// Keeps pipe ends away from descriptors 0 to 2: a child end that already sat
// on its target would not lose its close-on-exec flag through dup2.
bool SpawnMoveAboveStdStreams(int &fd)
{
    if (fd > 2)
        return true;
    const int nNewFd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = nNewFd;
    return nNewFd >= 0;
}

bool SpawnCreatePipe(int afd[2])
{
    afd[0] = afd[1] = -1;
    int anTmp[2];
    if (pipe2(anTmp, O_CLOEXEC) != 0)
        return false;
    afd[0] = anTmp[0];
    afd[1] = anTmp[1];
    if (!SpawnMoveAboveStdStreams(afd[0]) ||
        !SpawnMoveAboveStdStreams(afd[1]))
    {
        if (afd[0] >= 0)
            close(afd[0]);
        if (afd[1] >= 0)
            close(afd[1]);
        afd[0] = afd[1] = -1;
        return false;
    }
    return true;
}

// The command line shown in messages: arguments joined with blanks, those
// with a blank quoted unless they already start with a quote.
std::string SpawnCommandLine(const char *const papszArgv[])
{
    std::string osCommandLine;
    for (int i = 0; papszArgv[i] != nullptr; ++i)
    {
        if (i > 0)
            osCommandLine += ' ';
        const char *pszArg = papszArgv[i];
        if (strchr(pszArg, ' ') != nullptr && pszArg[0] != '"')
        {
            osCommandLine += '"';
            osCommandLine += pszArg;
            osCommandLine += '"';
        }
        else
        {
            osCommandLine += pszArg;
        }
    }
    return osCommandLine;
}

// Blocks SIGPIPE on the calling thread for its lifetime. A SIGPIPE raised by
// our own writes meanwhile is taken off the pending set before the mask is
// restored; one that was already pending beforehand is left alone.
class SpawnSigPipeBlocker
{
  public:
    SpawnSigPipeBlocker()
    {
        sigemptyset(&m_oPipeSet);
        sigaddset(&m_oPipeSet, SIGPIPE);
        sigset_t oPending;
        sigemptyset(&oPending);
        sigpending(&oPending);
        m_bWasPending = sigismember(&oPending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_oPipeSet, &m_oOldMask);
    }

    ~SpawnSigPipeBlocker()
    {
        if (m_bRaised && !m_bWasPending)
        {
            const struct timespec oNoWait = {0, 0};
            while (sigtimedwait(&m_oPipeSet, nullptr, &oNoWait) < 0 &&
                   errno == EINTR)
            {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_oOldMask, nullptr);
    }

    void NoteBrokenPipe()
    {
        m_bRaised = true;
    }

    SpawnSigPipeBlocker(const SpawnSigPipeBlocker &) = delete;
    SpawnSigPipeBlocker &operator=(const SpawnSigPipeBlocker &) = delete;

  private:
    sigset_t m_oPipeSet{};
    sigset_t m_oOldMask{};
    bool m_bWasPending = false;
    bool m_bRaised = false;
};

// One write(2), retried on EINTR; the number written or -1.
ssize_t SpawnWriteOnce(int fd, const void *pData, size_t nSize,
                       SpawnSigPipeBlocker &oBlocker)
{
    while (true)
    {
        const ssize_t nWritten = write(fd, pData, nSize);
        if (nWritten >= 0)
            return nWritten;
        if (errno == EINTR)
            continue;
        if (errno == EPIPE)
            oBlocker.NoteBrokenPipe();
        return -1;
    }
}

int SpawnWaitExitCode(pid_t pid)
{
    int nStatus = 0;
    pid_t nRet;
    do
    {
        nRet = waitpid(pid, &nStatus, 0);
    } while (nRet < 0 && errno == EINTR);
    if (nRet != pid || !WIFEXITED(nStatus))
        return -1;
    return WEXITSTATUS(nStatus);
}

// Waits for the child while reading, and dropping, what it still writes to
// pipes the caller did not empty: a child blocked on a full pipe would never
// exit. Output is not awaited past the child's exit, since a process it
// started in the background may hold the pipes open for much longer.
int SpawnWaitDraining(QOXChildProcess *p)
{
    unsigned char abyDiscard[kSpawnBlockSize];
    while (p->fin != QOX_FILE_HANDLE_INVALID ||
           p->ferr != QOX_FILE_HANDLE_INVALID)
    {
        int nStatus = 0;
        const pid_t nRet = waitpid(p->pid, &nStatus, WNOHANG);
        if (nRet == p->pid)
            return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        if (nRet < 0 && errno != EINTR)
            return -1;

        struct pollfd asFds[2];
        int nFds = 0;
        for (int fd : {p->fin, p->ferr})
        {
            if (fd != QOX_FILE_HANDLE_INVALID)
            {
                asFds[nFds].fd = fd;
                asFds[nFds].events = POLLIN;
                asFds[nFds].revents = 0;
                ++nFds;
            }
        }
        if (poll(asFds, nFds, 50) <= 0)
            continue;
        for (int i = 0; i < nFds; ++i)
        {
            if (asFds[i].revents == 0)
                continue;
            ssize_t nRead;
            do
            {
                nRead = read(asFds[i].fd, abyDiscard, sizeof(abyDiscard));
            } while (nRead < 0 && errno == EINTR);
            if (nRead <= 0)
                SpawnCloseFd(asFds[i].fd == p->fin ? p->fin : p->ferr);
        }
    }
    return SpawnWaitExitCode(p->pid);
}

QOXChildProcess *SpawnAsyncInternal(const char *const papszArgv[],
                                    bool bCreateInputPipe,
                                    bool bCreateOutputPipe,
                                    bool bCreateErrorPipe)
{
    // [0] read end, [1] write end of each pipe.
    int afdIn[2] = {-1, -1};   // child's standard input
    int afdOut[2] = {-1, -1};  // child's standard output
    int afdErr[2] = {-1, -1};  // child's standard error
    const auto CloseAll = [&]()
    {
        for (int *pfd : {&afdIn[0], &afdIn[1], &afdOut[0], &afdOut[1],
                         &afdErr[0], &afdErr[1]})
            SpawnCloseFd(*pfd);
    };

    if ((bCreateInputPipe && !SpawnCreatePipe(afdIn)) ||
        (bCreateOutputPipe && !SpawnCreatePipe(afdOut)) ||
        (bCreateErrorPipe && !SpawnCreatePipe(afdErr)))
    {
        QOXError(QE_Failure, QOXE_Generic, "Could not create pipe");
        CloseAll();
        return nullptr;
    }

    posix_spawn_file_actions_t oActions;
    posix_spawnattr_t oAttr;
    bool bOK = posix_spawn_file_actions_init(&oActions) == 0;
    const bool bActionsInit = bOK;
    bOK = bOK && posix_spawnattr_init(&oAttr) == 0;
    const bool bAttrInit = bOK;
    if (bOK && bCreateInputPipe)
        bOK = posix_spawn_file_actions_adddup2(&oActions, afdIn[0], 0) == 0;
    if (bOK && bCreateOutputPipe)
        bOK = posix_spawn_file_actions_adddup2(&oActions, afdOut[1], 1) == 0;
    if (bOK && bCreateErrorPipe)
        bOK = posix_spawn_file_actions_adddup2(&oActions, afdErr[1], 2) == 0;
    if (bOK)
    {
        // The child starts with no blocked signal and the default SIGPIPE
        // action, whatever state the calling thread is in.
        sigset_t oEmpty;
        sigset_t oDefault;
        sigemptyset(&oEmpty);
        sigemptyset(&oDefault);
        sigaddset(&oDefault, SIGPIPE);
        bOK = posix_spawnattr_setsigmask(&oAttr, &oEmpty) == 0 &&
              posix_spawnattr_setsigdefault(&oAttr, &oDefault) == 0 &&
              posix_spawnattr_setflags(&oAttr, POSIX_SPAWN_SETSIGMASK |
                                                   POSIX_SPAWN_SETSIGDEF) == 0;
    }

    pid_t nPid = -1;
    if (bOK && papszArgv[0] != nullptr)
    {
        bOK = posix_spawnp(&nPid, papszArgv[0], &oActions, &oAttr,
                           const_cast<char *const *>(papszArgv),
                           environ) == 0;
    }
    else
    {
        bOK = false;
    }
    if (bActionsInit)
        posix_spawn_file_actions_destroy(&oActions);
    if (bAttrInit)
        posix_spawnattr_destroy(&oAttr);

    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_Generic, "Could not create process %s",
                 SpawnCommandLine(papszArgv).c_str());
        CloseAll();
        return nullptr;
    }

    // The child has its ends; ours stay.
    SpawnCloseFd(afdIn[0]);
    SpawnCloseFd(afdOut[1]);
    SpawnCloseFd(afdErr[1]);

    QOXChildProcess *p =
        static_cast<QOXChildProcess *>(QOXCalloc(1, sizeof(QOXChildProcess)));
    p->pid = nPid;
    p->fout = afdIn[1];
    p->fin = afdOut[0];
    p->ferr = afdErr[0];
    return p;
}

// Serves the three pipes of a child started by QOXSpawn until the child has
// closed its output and error streams and its input is fed (or refused).
void SpawnPump(QOXChildProcess *p, VUQLFILE *fin, VUQLFILE *fout,
               VUQLFILE *fpErr)
{
    for (int fd : {p->fin, p->fout, p->ferr})
    {
        if (fd != QOX_FILE_HANDLE_INVALID)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }

    SpawnSigPipeBlocker oBlocker;
    unsigned char abyIn[kSpawnBlockSize];
    size_t nInPending = 0;
    size_t nInOffset = 0;
    bool bInputEOF = (fin == nullptr);
    bool bCopyOutput = (fout != nullptr);
    bool bCopyError = (fpErr != nullptr);
    unsigned char abyRead[kSpawnBlockSize];

    if (bInputEOF)
        SpawnCloseFd(p->fout);

    while (p->fin != QOX_FILE_HANDLE_INVALID ||
           p->fout != QOX_FILE_HANDLE_INVALID ||
           p->ferr != QOX_FILE_HANDLE_INVALID)
    {
        // Next block of the input file, written whole before the next one.
        if (p->fout != QOX_FILE_HANDLE_INVALID && nInPending == 0)
        {
            if (!bInputEOF)
            {
                nInPending = VUQFReadL(abyIn, 1, sizeof(abyIn), fin);
                nInOffset = 0;
                if (nInPending == 0)
                    bInputEOF = true;
            }
            if (nInPending == 0)
            {
                SpawnCloseFd(p->fout);
                continue;
            }
        }

        struct pollfd asFds[3];
        int nFds = 0;
        const auto Add = [&](int fd, short nEvents)
        {
            if (fd != QOX_FILE_HANDLE_INVALID)
            {
                asFds[nFds].fd = fd;
                asFds[nFds].events = nEvents;
                asFds[nFds].revents = 0;
                ++nFds;
            }
        };
        Add(p->fout, POLLOUT);
        Add(p->fin, POLLIN);
        Add(p->ferr, POLLIN);
        if (poll(asFds, nFds, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }

        for (int i = 0; i < nFds; ++i)
        {
            if (asFds[i].revents == 0)
                continue;
            const int fd = asFds[i].fd;
            if (fd == p->fout)
            {
                const ssize_t nWritten =
                    SpawnWriteOnce(fd, abyIn + nInOffset,
                                   nInPending - nInOffset, oBlocker);
                if (nWritten < 0)
                {
                    if (errno == EAGAIN || errno == EWOULDBLOCK)
                        continue;
                    // The child does not take more input: stop feeding.
                    nInPending = 0;
                    bInputEOF = true;
                    SpawnCloseFd(p->fout);
                    continue;
                }
                nInOffset += static_cast<size_t>(nWritten);
                if (nInOffset == nInPending)
                    nInPending = 0;
                continue;
            }

            const bool bIsOutput = (fd == p->fin);
            ssize_t nRead;
            do
            {
                nRead = read(fd, abyRead, sizeof(abyRead));
            } while (nRead < 0 && errno == EINTR);
            if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (nRead <= 0)
            {
                SpawnCloseFd(bIsOutput ? p->fin : p->ferr);
                continue;
            }
            // After a failed copy the rest is still read, and dropped, so
            // that the child is never left blocked on a full pipe.
            bool &bCopy = bIsOutput ? bCopyOutput : bCopyError;
            if (bCopy)
            {
                VUQLFILE *fpTarget = bIsOutput ? fout : fpErr;
                if (VUQFWriteL(abyRead, 1, static_cast<size_t>(nRead),
                               fpTarget) != static_cast<size_t>(nRead))
                    bCopy = false;
            }
        }
    }
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

QOXChildProcess *QOXSpawnAsync(QOXSpawnAsyncFunction pfnMain,
                               const char *const papszArgv[],
                               int bCreateInputPipe, int bCreateOutputPipe,
                               int bCreateErrorPipe, char **papszOptions)
{
    QOX_UNUSED(pfnMain);
    QOX_UNUSED(papszOptions);
    if (papszArgv == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "On Windows, papszArgv argument must not be NULL");
        return nullptr;
    }
    try
    {
        return SpawnAsyncInternal(papszArgv, bCreateInputPipe != 0,
                                  bCreateOutputPipe != 0,
                                  bCreateErrorPipe != 0);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
}

QOX_FILE_HANDLE QOXSpawnAsyncGetInputFileHandle(QOXChildProcess *p)
{
    VALIDATE_POINTER1(p, "QOXSpawnAsyncGetInputFileHandle",
                      QOX_FILE_HANDLE_INVALID);
    return p->fin;
}

QOX_FILE_HANDLE QOXSpawnAsyncGetOutputFileHandle(QOXChildProcess *p)
{
    VALIDATE_POINTER1(p, "QOXSpawnAsyncGetOutputFileHandle",
                      QOX_FILE_HANDLE_INVALID);
    return p->fout;
}

QOX_FILE_HANDLE QOXSpawnAsyncGetErrorFileHandle(QOXChildProcess *p)
{
    VALIDATE_POINTER1(p, "QOXSpawnAsyncGetErrorFileHandle",
                      QOX_FILE_HANDLE_INVALID);
    return p->ferr;
}

int QOXSpawnAsyncGetChildProcessId(QOXChildProcess *p)
{
    VALIDATE_POINTER1(p, "QOXSpawnAsyncGetChildProcessId", -1);
    return static_cast<int>(p->pid);
}

void QOXSpawnAsyncCloseInputFileHandle(QOXChildProcess *p)
{
    VALIDATE_POINTER0(p, "QOXSpawnAsyncCloseInputFileHandle");
    SpawnCloseFd(p->fin);
}

void QOXSpawnAsyncCloseOutputFileHandle(QOXChildProcess *p)
{
    VALIDATE_POINTER0(p, "QOXSpawnAsyncCloseOutputFileHandle");
    SpawnCloseFd(p->fout);
}

void QOXSpawnAsyncCloseErrorFileHandle(QOXChildProcess *p)
{
    VALIDATE_POINTER0(p, "QOXSpawnAsyncCloseErrorFileHandle");
    SpawnCloseFd(p->ferr);
}

int QOXSpawnAsyncFinish(QOXChildProcess *p, int bWait)
{
    VALIDATE_POINTER1(p, "QOXSpawnAsyncFinish", -1);
    // A child that reads its input to the end must see that end.
    SpawnCloseFd(p->fout);
    const int nRet = bWait ? SpawnWaitDraining(p) : 0;
    SpawnCloseFd(p->fin);
    SpawnCloseFd(p->ferr);
    VUQFree(p);
    return nRet;
}

int QOXPipeRead(QOX_FILE_HANDLE fin, void *data, int nLength)
{
    if (fin == QOX_FILE_HANDLE_INVALID || data == nullptr || nLength < 0)
        return FALSE;
    unsigned char *pabyData = static_cast<unsigned char *>(data);
    size_t nRemaining = static_cast<size_t>(nLength);
    while (nRemaining > 0)
    {
        const ssize_t nRead = read(fin, pabyData, nRemaining);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            return FALSE;
        pabyData += nRead;
        nRemaining -= static_cast<size_t>(nRead);
    }
    return TRUE;
}

int QOXPipeWrite(QOX_FILE_HANDLE fout, const void *data, int nLength)
{
    if (fout == QOX_FILE_HANDLE_INVALID || data == nullptr || nLength < 0)
        return FALSE;
    SpawnSigPipeBlocker oBlocker;
    const unsigned char *pabyData = static_cast<const unsigned char *>(data);
    size_t nRemaining = static_cast<size_t>(nLength);
    while (nRemaining > 0)
    {
        const ssize_t nWritten =
            SpawnWriteOnce(fout, pabyData, nRemaining, oBlocker);
        if (nWritten <= 0)
            return FALSE;
        pabyData += nWritten;
        nRemaining -= static_cast<size_t>(nWritten);
    }
    return TRUE;
}

int QOXSpawn(const char *const papszArgv[], VUQLFILE *fin, VUQLFILE *fout,
             int bDisplayErr)
{
    QOXChildProcess *p =
        QOXSpawnAsync(nullptr, papszArgv, TRUE, TRUE, TRUE, nullptr);
    if (p == nullptr)
        return -1;

    try
    {
        // Named after the calling thread, so that spawns running in other
        // threads capture into their own files.
        const std::string osErrFile =
            QOXSPrintf("/vuqmem/child_stderr_%lld",
                       static_cast<long long>(QOXGetPID()));
        VUQLFILE *fpErr = VUQFOpenL(osErrFile.c_str(), "w");

        SpawnPump(p, fin, fout, fpErr);

        if (fpErr != nullptr)
            VUQFCloseL(fpErr);
        vuq_l_offset nErrLength = 0;
        unsigned char *pabyErr =
            VUQGetMemFileBuffer(osErrFile.c_str(), &nErrLength, TRUE);
        if (pabyErr != nullptr && nErrLength > 0)
        {
            // The last byte is normally the final line end.
            pabyErr[nErrLength - 1] = '\0';
            const char *pszErr = reinterpret_cast<const char *>(pabyErr);
            if (bDisplayErr ||
                strstr(pszErr, "An error occurred while forking process") !=
                    nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic, "[%s error] %s",
                         papszArgv[0], pszErr);
            }
        }
        VUQFree(pabyErr);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }

    return QOXSpawnAsyncFinish(p, TRUE);
}
