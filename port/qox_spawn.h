/*
 * qox_spawn.h: running an external program with pipes to its standard
 * input, output and error.
 *
 * The program is started from an argument vector and receives every
 * argument exactly as given: no shell is involved, so blanks, quotes and
 * other special characters inside an argument never change the command.
 *
 * Pipe ends are named from the parent's side: the "input" handle is what the
 * parent reads (the child's standard output), the "output" handle is what the
 * parent writes (the child's standard input).
 */
#ifndef QOX_SPAWN_H_INCLUDED
#define QOX_SPAWN_H_INCLUDED

#include "qox_port.h"
#include "qox_vuq.h"

QOX_C_START

/** The parent's end of a pipe to a child (a file descriptor of the operating
 * system). */
typedef int QOX_FILE_HANDLE;
/** A pipe end that is closed or was never created. */
#define QOX_FILE_HANDLE_INVALID (-1)

/** A child started by QOXSpawnAsync (opaque). */
typedef struct QOXChildProcess QOXChildProcess;

/** Type of the entry-point argument of QOXSpawnAsync. A function cannot be
 * run in a child on this platform: the argument is accepted and ignored. */
typedef int (*QOXSpawnAsyncFunction)(QOX_FILE_HANDLE hIn,
                                     QOX_FILE_HANDLE hOut);

/** Runs papszArgv[0] (looked up in PATH when it has no "/") with the other
 * entries as its arguments. With fin, the file is fed to the child's standard
 * input (which is otherwise closed at once); with fout, the child's standard
 * output is copied into it (and otherwise discarded). What the child writes
 * to its standard error is reported as "[%s error] %s" when bDisplayErr is
 * true. All three streams are served at the same time, so a child that
 * writes much before reading all of its input does not block.
 * Returns the child's exit code, or -1 when it could not be started or did
 * not exit normally. */
int QOX_DLL QOXSpawn(const char *const papszArgv[], VUQLFILE *fin,
                     VUQLFILE *fout, int bDisplayErr);

/** Starts papszArgv[0] with pipes to the requested streams (streams that are
 * not piped are the parent's own). pfnMain and papszOptions are not used.
 * Returns the child, which the caller ends with QOXSpawnAsyncFinish, or null
 * after a reported failure. A caller that pipes both input and output must
 * read while it writes when the child may fill its output before consuming
 * its input. */
QOXChildProcess QOX_DLL *QOXSpawnAsync(QOXSpawnAsyncFunction pfnMain,
                                       const char *const papszArgv[],
                                       int bCreateInputPipe,
                                       int bCreateOutputPipe,
                                       int bCreateErrorPipe,
                                       char **papszOptions);

/** The parent's reading end of the child's standard output, owned by the
 * child record, valid until closed; QOX_FILE_HANDLE_INVALID when closed or
 * not piped. */
QOX_FILE_HANDLE QOX_DLL QOXSpawnAsyncGetInputFileHandle(QOXChildProcess *p);
/** The parent's writing end of the child's standard input (same rules). */
QOX_FILE_HANDLE QOX_DLL QOXSpawnAsyncGetOutputFileHandle(QOXChildProcess *p);
/** The parent's reading end of the child's standard error (same rules). */
QOX_FILE_HANDLE QOX_DLL QOXSpawnAsyncGetErrorFileHandle(QOXChildProcess *p);
/** Process identifier of the child. */
int QOX_DLL QOXSpawnAsyncGetChildProcessId(QOXChildProcess *p);

void QOX_DLL QOXSpawnAsyncCloseInputFileHandle(QOXChildProcess *p);
/** Closing the output handle gives the child end-of-file on its input. */
void QOX_DLL QOXSpawnAsyncCloseOutputFileHandle(QOXChildProcess *p);
void QOX_DLL QOXSpawnAsyncCloseErrorFileHandle(QOXChildProcess *p);

/** With bWait, closes the child's input, waits for the child and returns
 * its exit code (-1 when it did not exit normally); what the child still
 * writes to pipes that the caller did not read meanwhile is dropped, so that
 * it cannot block on them. Without bWait, returns 0 at once and leaves the
 * child running. Either way the pipe ends still open are closed and the
 * record is freed. */
int QOX_DLL QOXSpawnAsyncFinish(QOXChildProcess *p, int bWait);

/** TRUE when exactly nLength bytes were read (partial reads are repeated);
 * FALSE when a read fails or the other end is closed first. */
int QOX_DLL QOXPipeRead(QOX_FILE_HANDLE fin, void *data, int nLength);
/** TRUE when all nLength bytes were written; FALSE when a write fails (also
 * when the child has closed its end: the process is not signalled). */
int QOX_DLL QOXPipeWrite(QOX_FILE_HANDLE fout, const void *data,
                         int nLength);

QOX_C_END

#endif /* QOX_SPAWN_H_INCLUDED */
