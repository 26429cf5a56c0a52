/*
 * qox_vuq_error.cpp: the file layer's per-thread last error.
 *
 * The record is one block in the thread's storage: the error number, the
 * capacity of the message area, then the message itself. It grows (by
 * tripling) only when a message does not fit, so the usual short messages
 * cost one allocation per thread.
 */
#include "qox_vuq_error.h"

#include "qox_conv.h"
#include "qox_multiproc.h"
#include "qox_string.h"

namespace
{

constexpr int VUQ_ERROR_INITIAL_CAPACITY = 500;
/* Growth stops once the capacity passes this: longer texts are cut. */
constexpr int VUQ_ERROR_MAX_GROWABLE_CAPACITY = 999999;
constexpr size_t VUQ_ERROR_HEADER_SIZE = 2 * sizeof(int);

/* The block is addressed by byte offsets rather than through a struct with
 * a fixed-size array, since the message area outgrows any declared size. */
int VUQErrorRecordGetNo(const char *pRecord)
{
    int nValue;
    memcpy(&nValue, pRecord, sizeof(int));
    return nValue;
}

void VUQErrorRecordSetNo(char *pRecord, int nValue)
{
    memcpy(pRecord, &nValue, sizeof(int));
}

int VUQErrorRecordGetCapacity(const char *pRecord)
{
    int nValue;
    memcpy(&nValue, pRecord + sizeof(int), sizeof(int));
    return nValue;
}

void VUQErrorRecordSetCapacity(char *pRecord, int nValue)
{
    memcpy(pRecord + sizeof(int), &nValue, sizeof(int));
}

char *VUQErrorRecordMsg(char *pRecord)
{
    return pRecord + VUQ_ERROR_HEADER_SIZE;
}

/* The calling thread's record, created on first use; null when the thread
 * storage or the allocation failed. */
char *VUQGetErrorRecord()
{
    int bMemoryError = FALSE;
    char *pRecord =
        static_cast<char *>(QOXGetTLSEx(QTLS_VUQERRORCONTEXT, &bMemoryError));
    if (bMemoryError)
        return nullptr;
    if (pRecord == nullptr)
    {
        pRecord = static_cast<char *>(
            calloc(VUQ_ERROR_HEADER_SIZE + VUQ_ERROR_INITIAL_CAPACITY, 1));
        if (pRecord == nullptr)
        {
            fprintf(stderr,
                    "Out of memory attempting to record a VUQ error.\n");
            return nullptr;
        }
        VUQErrorRecordSetCapacity(pRecord, VUQ_ERROR_INITIAL_CAPACITY);
        QOXSetTLS(QTLS_VUQERRORCONTEXT, pRecord, TRUE);
    }
    return pRecord;
}

}  // namespace

void VUQError(VUQErrorNum err_no, const char *fmt, ...)
{
    char *pRecord = VUQGetErrorRecord();
    if (pRecord == nullptr)
        return;

    va_list args;
    va_start(args, fmt);
    int nCapacity = VUQErrorRecordGetCapacity(pRecord);
    while (true)
    {
        va_list wrk_args;
        va_copy(wrk_args, args);
        const int nPrinted = QOXvsnprintf(VUQErrorRecordMsg(pRecord),
                                          static_cast<size_t>(nCapacity), fmt,
                                          wrk_args);
        va_end(wrk_args);
        if ((nPrinted == -1 || nPrinted >= nCapacity - 1) &&
            nCapacity <= VUQ_ERROR_MAX_GROWABLE_CAPACITY)
        {
            nCapacity *= 3;
            pRecord = static_cast<char *>(QOXRealloc(
                pRecord, VUQ_ERROR_HEADER_SIZE + nCapacity + 1));
            VUQErrorRecordSetCapacity(pRecord, nCapacity);
            QOXSetTLS(QTLS_VUQERRORCONTEXT, pRecord, TRUE);
            continue;
        }
        break;
    }
    va_end(args);

    VUQErrorRecordSetNo(pRecord, err_no);
}

void VUQErrorReset(void)
{
    char *pRecord = VUQGetErrorRecord();
    if (pRecord == nullptr)
        return;
    VUQErrorRecordSetNo(pRecord, VUQE_NoError);
    VUQErrorRecordMsg(pRecord)[0] = '\0';
}

VUQErrorNum VUQGetLastErrorNo(void)
{
    char *pRecord = VUQGetErrorRecord();
    return pRecord ? VUQErrorRecordGetNo(pRecord) : VUQE_NoError;
}

const char *VUQGetLastErrorMsg(void)
{
    char *pRecord = VUQGetErrorRecord();
    return pRecord ? VUQErrorRecordMsg(pRecord) : "";
}

int VUQToQOXError(QOXErr eErrClass, QOXErrorNum eDefaultErrorNo)
{
    const VUQErrorNum nVUQErr = VUQGetLastErrorNo();
    if (nVUQErr == VUQE_NoError)
        return FALSE;

    /* Runtime numbers of the file-layer numbers 2 to 10, and whether the
     * recorded message is passed on or only the code. */
    static const struct
    {
        QOXErrorNum nQOXErr;
        bool bWithMessage;
    } asMap[] = {
        {11, true},  /* 2 */
        {11, false}, /* 3 */
        {11, false}, /* 4 */
        {17, true},  /* 5 */
        {14, true},  /* 6 */
        {12, true},  /* 7 */
        {13, true},  /* 8 */
        {15, true},  /* 9 */
        {16, true},  /* 10 */
    };

    if (nVUQErr == VUQE_OpenFailure)
    {
        QOXError(eErrClass, eDefaultErrorNo, "%s", VUQGetLastErrorMsg());
    }
    else if (nVUQErr >= 2 && nVUQErr <= 10 && asMap[nVUQErr - 2].bWithMessage)
    {
        QOXError(eErrClass, asMap[nVUQErr - 2].nQOXErr, "%s",
                 VUQGetLastErrorMsg());
    }
    else
    {
        QOXError(eErrClass, 11, "A filesystem error with code %d occurred",
                 nVUQErr);
    }
    return TRUE;
}
