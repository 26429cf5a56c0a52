/*
 * qox_string_files.cpp: string lists read from and written to text files
 * through the file layer, and printed to C streams.
 */
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

char **QSLLoad(const char *pszFname)
{
    return QSLLoad2(pszFname, -1, -1, nullptr);
}

char **QSLLoad2(const char *pszFname, int nMaxLines, int nMaxCols,
                const char *const *papszOptions)
{
    VALIDATE_POINTER1(pszFname, "QSLLoad2", nullptr);

    VUQLFILE *fp = VUQFOpenL(pszFname, "rb");
    if (fp == nullptr)
    {
        if (QOXFetchBool(papszOptions, "EMIT_ERROR_IF_CANNOT_OPEN_FILE", true))
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "QSLLoad2(\"%s\") failed: unable to open file.", pszFname);
        }
        return nullptr;
    }

    QOXErrorReset();

    char **papszStrList = nullptr;
    int nLines = 0;
    int nAllocatedLines = 0;
    while (!VUQFEofL(fp) && (nMaxLines == -1 || nLines < nMaxLines))
    {
        const char *pszLine = QOXReadLine2L(fp, nMaxCols, papszOptions);
        if (pszLine == nullptr)
            break;

        if (nLines + 1 >= nAllocatedLines)
        {
            const int nNewAllocated = nAllocatedLines * 2 + 16;
            char **papszNew = static_cast<char **>(VUQRealloc(
                papszStrList, sizeof(char *) * static_cast<size_t>(nNewAllocated)));
            if (papszNew == nullptr)
            {
                VUQFCloseL(fp);
                QOXReadLineL(nullptr);
                QOXError(QE_Failure, QOXE_NoMemory,
                         "QSLLoad2(\"%s\") failed: not enough memory to "
                         "allocate lines.",
                         pszFname);
                return papszStrList;
            }
            papszStrList = papszNew;
            nAllocatedLines = nNewAllocated;
        }
        papszStrList[nLines] = QOXStrdup(pszLine);
        papszStrList[nLines + 1] = nullptr;
        ++nLines;
    }

    VUQFCloseL(fp);
    QOXReadLineL(nullptr);
    return papszStrList;
}

int QSLSave(const char *const *papszStrList, const char *pszFname)
{
    if (papszStrList == nullptr)
        return 0;
    VALIDATE_POINTER1(pszFname, "QSLSave", 0);

    VUQLFILE *fp = VUQFOpenL(pszFname, "wt");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "QSLSave(\"%s\") failed: unable to open output file.",
                 pszFname);
        return 0;
    }

    int nLines = 0;
    for (; papszStrList[nLines] != nullptr; ++nLines)
    {
        if (VUQFPrintfL(fp, "%s\n", papszStrList[nLines]) <= 0)
        {
            QOXError(QE_Failure, QOXE_FileAccess,
                     "QSLSave(\"%s\") failed: unable to write to output file.",
                     pszFname);
            break;
        }
    }

    if (VUQFCloseL(fp) != 0)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "QSLSave(\"%s\") failed: unable to write to output file.",
                 pszFname);
    }
    return nLines;
}

int QSLPrint(const char *const *papszStrList, FILE *fpOut)
{
    if (papszStrList == nullptr)
        return 0;
    if (fpOut == nullptr)
        fpOut = stdout;

    int nLines = 0;
    for (; papszStrList[nLines] != nullptr; ++nLines)
    {
        if (VUQFPrintf(fpOut, "%s\n", papszStrList[nLines]) < 0)
            break;
    }
    return nLines;
}
