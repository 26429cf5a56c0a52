/*
 * voxa_flat_p.h: the one boundary between the flat interface and the C++
 * code below it. Not installed.
 *
 * Each flat function checks its handles with VALIDATE_POINTER0/1, then runs
 * its body through VOXAFlatCall, which turns an exception into a reported
 * failure and the function's neutral value: nothing unwinds into C.
 */
#ifndef VOXA_FLAT_P_H_INCLUDED
#define VOXA_FLAT_P_H_INCLUDED

#include "qox_error.h"

#include <exception>
#include <new>
#include <type_traits>

template <class T, class F>
T VOXAFlatCall(const char *pszFunction, T neutral, F &&body) noexcept
{
    try
    {
        return body();
    }
    catch (const std::bad_alloc &)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory in %s",
                 pszFunction);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s: %s", pszFunction, e.what());
    }
    catch (...)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s: unexpected exception",
                 pszFunction);
    }
    return neutral;
}

template <class F> void VOXAFlatCallVoid(const char *pszFunction, F &&body) noexcept
{
    VOXAFlatCall(pszFunction, 0,
                 [&]()
                 {
                     body();
                     return 0;
                 });
}

#endif /* VOXA_FLAT_P_H_INCLUDED */
