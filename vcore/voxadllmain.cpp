/*
 * voxadllmain.cpp: library teardown. Nothing is set up when the library is
 * loaded; when it is unloaded (or the process ends, or a caller asks for it)
 * VOXADestroy closes what is still open and frees the global state, once.
 */
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "zek_api.h"
/* ---- Python plug-ins [python] ---- */
#include "voxapython.h"
/* ---- end of Python plug-ins [python] ---- */

#include <atomic>
#include <cstdlib>

namespace
{

std::atomic<bool> g_bVOXADestroyAlreadyCalled{false};
std::atomic<int> g_nInVOXAGlobalDestructor{0};

void VOXADestroyAtUnload()
{
    VOXADestroy();
}

/* The unload hook is registered when the library is loaded, after the
 * libraries it depends on: it then runs, at process exit or when the
 * library is unloaded, before their static objects and those of this
 * library made so far are destroyed, as the teardown still needs them.
 * A thread that ends frees its own local storage through the runtime's
 * thread-local storage, so thread exit needs nothing here. */
__attribute__((constructor)) void VOXARegisterUnloadHook()
{
    atexit(VOXADestroyAtUnload);
}

}  // namespace

int QOX_STDCALL VOXAIsInGlobalDestructor(void)
{
    return g_nInVOXAGlobalDestructor.load();
}

void QOX_STDCALL VOXADestroy(void)
{
    if (g_bVOXADestroyAlreadyCalled.exchange(true))
        return;

    g_nInVOXAGlobalDestructor = 1;
    QOXDebug("VOXA", "In VOXADestroy - unloading VOXA shared library.");

    // Closes the datasets still open, destroys every driver and frees most
    // of the global state.
    VOXADestroyDriverManager();

    // In case something made a new driver manager meanwhile.
    ZEKCleanupAll();

    /* ---- Python plug-ins [python] ---- */
    // Only when this library started the interpreter.
    VOXAPythonStop();
    /* ---- end of Python plug-ins [python] ---- */

    g_nInVOXAGlobalDestructor = 0;

    // What the driver manager's teardown leaves: the last configuration,
    // this thread's local storage and the two mutexes everything else
    // relies on.
    QOXFreeConfig();
    QOXReleaseTLS();
    QOXCleanupErrorMutex();
    QOXCleanupMasterMutex();
}
