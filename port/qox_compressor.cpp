/*
 * qox_compressor.cpp: the compressor registry and its built-in codecs.
 */
#include "qox_compressor.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_vuq.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <vector>

namespace
{

/* ------------------------------------------------------------------------ */
/*      Registry                                                            */
/* ------------------------------------------------------------------------ */

// An owned copy of a registered record.
struct QOXOwnedCompressorRecord
{
    QOXCompressorRecord sRecord{};

    explicit QOXOwnedCompressorRecord(const QOXCompressorRecord &sIn)
        : sRecord(sIn)
    {
        sRecord.id = QOXStrdup(sIn.id);
        sRecord.metadata = QSLDuplicate(sIn.metadata);
    }
    ~QOXOwnedCompressorRecord()
    {
        VUQFree(const_cast<char *>(sRecord.id));
        QSLDestroy(const_cast<char **>(sRecord.metadata));
    }
    QOXOwnedCompressorRecord(const QOXOwnedCompressorRecord &) = delete;
    QOXOwnedCompressorRecord &operator=(const QOXOwnedCompressorRecord &) =
        delete;
};

using QOXCompressorList = std::vector<std::unique_ptr<QOXOwnedCompressorRecord>>;

QOXMutex *hCompressorMutex = nullptr;
// Null until first use, and again after QOXDestroyCompressorRegistry.
std::unique_ptr<QOXCompressorList> gpoCompressors;
std::unique_ptr<QOXCompressorList> gpoDecompressors;

constexpr const char kLevelOptions[] =
    "OPTIONS=<Options>  <Option name='LEVEL' type='int' "
    "description='Compression level' min='1' max='9' default='6' "
    "/></Options>";
constexpr const char kDTypeOptions[] =
    "OPTIONS=<Options>  <Option name='DTYPE' type='string' "
    "description='Data type following NumPy array protocol type string "
    "(typestr) format'/></Options>";

// User data of the deflating codecs: which wrapper to write.
char szZLibId[] = "zlib";
char szGZipId[] = "gzip";

/* ------------------------------------------------------------------------ */
/*      Shared calling convention                                           */
/* ------------------------------------------------------------------------ */

int QOXCompressorInvalidUse(size_t *output_size)
{
    QOXError(QE_Failure, QOXE_Generic, "Invalid use of API");
    if (output_size != nullptr)
        *output_size = 0;
    return FALSE;
}

int QOXCompressorFail(size_t *output_size)
{
    if (output_size != nullptr)
        *output_size = 0;
    return FALSE;
}

/* ------------------------------------------------------------------------ */
/*      zlib and gzip                                                       */
/* ------------------------------------------------------------------------ */

// Deflates into a gzip wrapper. With a null pOut a buffer of 2n + 32 bytes
// is allocated and returned; otherwise pOut (of nOutCapacity bytes) is.
// Null on failure.
void *QOXGZipDeflate(const void *pIn, size_t nInSize, int nLevel, void *pOut,
                     size_t nOutCapacity, size_t *pnOutBytes)
{
    *pnOutBytes = 0;
    if (nInSize > UINT_MAX)
        return nullptr;
    void *pBuffer = pOut;
    if (pBuffer == nullptr)
    {
        nOutCapacity = 2 * nInSize + 32;
        pBuffer = VUQ_MALLOC_VERBOSE(nOutCapacity);
        if (pBuffer == nullptr)
            return nullptr;
    }

    z_stream strm{};
    if (deflateInit2(&strm, nLevel < 0 ? Z_DEFAULT_COMPRESSION : nLevel,
                     Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    {
        if (pBuffer != pOut)
            VUQFree(pBuffer);
        return nullptr;
    }
    strm.next_in = static_cast<Bytef *>(const_cast<void *>(pIn));
    strm.avail_in = static_cast<uInt>(nInSize);
    strm.next_out = static_cast<Bytef *>(pBuffer);
    strm.avail_out = static_cast<uInt>(std::min<size_t>(nOutCapacity, UINT_MAX));
    const int nRet = deflate(&strm, Z_FINISH);
    const size_t nProduced = static_cast<size_t>(strm.total_out);
    deflateEnd(&strm);
    if (nRet != Z_STREAM_END)
    {
        if (pBuffer != pOut)
            VUQFree(pBuffer);
        return nullptr;
    }
    *pnOutBytes = nProduced;
    return pBuffer;
}

void *QOXDeflateWith(bool bZLib, const void *pIn, size_t nInSize, int nLevel,
                     void *pOut, size_t nOutCapacity, size_t *pnOutBytes)
{
    if (bZLib)
        return QOXZLibDeflate(pIn, nInSize, nLevel, pOut,
                              std::min<size_t>(nOutCapacity, UINT_MAX),
                              pnOutBytes);
    return QOXGZipDeflate(pIn, nInSize, nLevel, pOut, nOutCapacity, pnOutBytes);
}

int QOXZLibCompressor(const void *input_data, size_t input_size,
                      void **output_data, size_t *output_size,
                      QSLConstList options, void *compressor_user_data)
{
    const char *pszAlg = static_cast<const char *>(compressor_user_data);
    const bool bZLib = pszAlg != nullptr && EQUAL(pszAlg, "zlib");
    const int nLevel = atoi(QSLFetchNameValueDef(options, "LEVEL", "6"));

    if (output_size == nullptr ||
        (output_data != nullptr && *output_data != nullptr && *output_size == 0))
        return QOXCompressorInvalidUse(output_size);

    size_t nOutBytes = 0;
    if (output_data != nullptr && *output_data != nullptr)
    {
        if (QOXDeflateWith(bZLib, input_data, input_size, nLevel, *output_data,
                           *output_size, &nOutBytes) == nullptr)
            return QOXCompressorFail(output_size);
        *output_size = nOutBytes;
        return TRUE;
    }

    void *pBuffer = QOXDeflateWith(bZLib, input_data, input_size, nLevel,
                                   nullptr, 0, &nOutBytes);
    if (pBuffer == nullptr)
        return QOXCompressorFail(output_size);
    if (output_data != nullptr)
        *output_data = pBuffer;
    else
        VUQFree(pBuffer);  // only the size was asked for
    *output_size = nOutBytes;
    return TRUE;
}

// One function for zlib and gzip streams: the inflater tells them apart by
// the gzip magic bytes.
int QOXZLibDecompressor(const void *input_data, size_t input_size,
                        void **output_data, size_t *output_size,
                        QSLConstList /* options */,
                        void * /* compressor_user_data */)
{
    if (output_size == nullptr ||
        (output_data != nullptr && *output_data != nullptr && *output_size == 0))
        return QOXCompressorInvalidUse(output_size);

    size_t nOutBytes = 0;
    if (output_data != nullptr && *output_data != nullptr)
    {
        if (QOXZLibInflate(input_data, input_size, *output_data,
                           std::min<size_t>(*output_size, UINT_MAX),
                           &nOutBytes) == nullptr)
            return QOXCompressorFail(output_size);
        *output_size = nOutBytes;
        return TRUE;
    }

    // The inflater grows its own buffer as far as the data needs.
    void *pBuffer =
        QOXZLibInflate(input_data, input_size, nullptr, 0, &nOutBytes);
    if (pBuffer == nullptr)
        return QOXCompressorFail(output_size);
    if (output_data != nullptr)
        *output_data = pBuffer;
    else
        VUQFree(pBuffer);  // only the size was asked for
    *output_size = nOutBytes;
    return TRUE;
}

/* ------------------------------------------------------------------------ */
/*      Delta filter                                                        */
/* ------------------------------------------------------------------------ */

// Loads element i (of type T, stored as the same-sized unsigned integer U)
// in host order.
template <class T, class U>
T QOXDeltaLoad(const unsigned char *pabyData, size_t i, bool bSwap)
{
    U nBits;
    memcpy(&nBits, pabyData + i * sizeof(U), sizeof(U));
    if (bSwap)
    {
        if constexpr (sizeof(U) == 2)
            nBits = QOX_SWAP16(nBits);
        else if constexpr (sizeof(U) == 4)
            nBits = QOX_SWAP32(nBits);
        else if constexpr (sizeof(U) == 8)
            nBits = QOX_SWAP64(nBits);
    }
    T value;
    memcpy(&value, &nBits, sizeof(T));
    return value;
}

template <class T, class U>
void QOXDeltaStore(unsigned char *pabyData, size_t i, T value, bool bSwap)
{
    U nBits;
    memcpy(&nBits, &value, sizeof(U));
    if (bSwap)
    {
        if constexpr (sizeof(U) == 2)
            nBits = QOX_SWAP16(nBits);
        else if constexpr (sizeof(U) == 4)
            nBits = QOX_SWAP32(nBits);
        else if constexpr (sizeof(U) == 8)
            nBits = QOX_SWAP64(nBits);
    }
    memcpy(pabyData + i * sizeof(U), &nBits, sizeof(U));
}

// Works in place too: every input element is read before its output slot
// is written. Integers are handled as unsigned values of the same width,
// which gives the wrap-around arithmetic of signed ones as well.
template <class T, class U>
void QOXDeltaRun(const unsigned char *pabyIn, unsigned char *pabyOut,
                 size_t nCount, bool bSwap, bool bEncode)
{
    if (nCount == 0)
        return;
    T prev = QOXDeltaLoad<T, U>(pabyIn, 0, bSwap);
    QOXDeltaStore<T, U>(pabyOut, 0, prev, bSwap);
    for (size_t i = 1; i < nCount; ++i)
    {
        const T cur = QOXDeltaLoad<T, U>(pabyIn, i, bSwap);
        if (bEncode)
        {
            QOXDeltaStore<T, U>(pabyOut, i, static_cast<T>(cur - prev), bSwap);
            prev = cur;
        }
        else
        {
            prev = static_cast<T>(prev + cur);
            QOXDeltaStore<T, U>(pabyOut, i, prev, bSwap);
        }
    }
}

// Runs the filter into a buffer whose capacity is *output_size.
int QOXDeltaInto(const void *input_data, size_t input_size, void *pOut,
                 size_t *output_size, const char *pszDType, bool bEncode)
{
    if (*output_size < input_size)
    {
        QOXError(QE_Failure, QOXE_Generic, "Too small output size");
        *output_size = input_size;
        return FALSE;
    }

    const char *pszType = pszDType;
    bool bBigEndian = false;
    const bool bPrefixed = *pszType == '<' || *pszType == '>';
    if (bPrefixed)
    {
        bBigEndian = *pszType == '>';
        ++pszType;
    }
#ifdef QOX_LSB
    const bool bSwap = bBigEndian;
#else
    const bool bSwap = !bBigEndian;
#endif

    enum class Kind
    {
        Int,
        Float
    };
    size_t nEltSize = 0;
    Kind eKind = Kind::Int;
    if (!bPrefixed && (EQUAL(pszType, "i1") || EQUAL(pszType, "u1")))
        nEltSize = 1;
    else if (EQUAL(pszType, "i2") || EQUAL(pszType, "u2"))
        nEltSize = 2;
    else if (EQUAL(pszType, "i4") || EQUAL(pszType, "u4"))
        nEltSize = 4;
    else if (EQUAL(pszType, "i8") || EQUAL(pszType, "u8"))
        nEltSize = 8;
    else if (EQUAL(pszType, "f4"))
    {
        nEltSize = 4;
        eKind = Kind::Float;
    }
    else if (EQUAL(pszType, "f8"))
    {
        nEltSize = 8;
        eKind = Kind::Float;
    }
    else
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported dtype=%s for delta filter", pszDType);
        return QOXCompressorFail(output_size);
    }

    if (input_size % nEltSize != 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid input size");
        return QOXCompressorFail(output_size);
    }

    const unsigned char *pabyIn = static_cast<const unsigned char *>(input_data);
    unsigned char *pabyOut = static_cast<unsigned char *>(pOut);
    const size_t nCount = input_size / nEltSize;
    if (eKind == Kind::Float)
    {
        if (nEltSize == 4)
            QOXDeltaRun<float, uint32_t>(pabyIn, pabyOut, nCount, bSwap, bEncode);
        else
            QOXDeltaRun<double, uint64_t>(pabyIn, pabyOut, nCount, bSwap, bEncode);
    }
    else if (nEltSize == 1)
        QOXDeltaRun<uint8_t, uint8_t>(pabyIn, pabyOut, nCount, false, bEncode);
    else if (nEltSize == 2)
        QOXDeltaRun<uint16_t, uint16_t>(pabyIn, pabyOut, nCount, bSwap, bEncode);
    else if (nEltSize == 4)
        QOXDeltaRun<uint32_t, uint32_t>(pabyIn, pabyOut, nCount, bSwap, bEncode);
    else
        QOXDeltaRun<uint64_t, uint64_t>(pabyIn, pabyOut, nCount, bSwap, bEncode);

    *output_size = input_size;
    return TRUE;
}

int QOXDeltaCodec(const void *input_data, size_t input_size,
                  void **output_data, size_t *output_size,
                  QSLConstList options, bool bEncode)
{
    const char *pszDType = QSLFetchNameValue(options, "DTYPE");
    if (pszDType == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Missing DTYPE parameter");
        return QOXCompressorFail(output_size);
    }
    const char *pszAsType = QSLFetchNameValue(options, "ASTYPE");
    if (pszAsType != nullptr && !EQUAL(pszAsType, pszDType))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Only ASTYPE=DTYPE currently supported");
        return QOXCompressorFail(output_size);
    }

    if (output_size == nullptr ||
        (output_data != nullptr && *output_data != nullptr && *output_size == 0))
        return QOXCompressorInvalidUse(output_size);

    // The output always has the size of the input.
    if (output_data == nullptr)
    {
        *output_size = input_size;
        return TRUE;
    }
    if (*output_data != nullptr)
        return QOXDeltaInto(input_data, input_size, *output_data, output_size,
                            pszDType, bEncode);

    void *pBuffer = VUQ_MALLOC_VERBOSE(std::max<size_t>(1, input_size));
    if (pBuffer == nullptr)
        return QOXCompressorFail(output_size);
    size_t nCapacity = input_size;
    if (!QOXDeltaInto(input_data, input_size, pBuffer, &nCapacity, pszDType,
                      bEncode))
    {
        VUQFree(pBuffer);
        return QOXCompressorFail(output_size);
    }
    *output_data = pBuffer;
    *output_size = nCapacity;
    return TRUE;
}

int QOXDeltaCompressor(const void *input_data, size_t input_size,
                       void **output_data, size_t *output_size,
                       QSLConstList options, void * /* compressor_user_data */)
{
    return QOXDeltaCodec(input_data, input_size, output_data, output_size,
                         options, true);
}

int QOXDeltaDecompressor(const void *input_data, size_t input_size,
                         void **output_data, size_t *output_size,
                         QSLConstList options,
                         void * /* compressor_user_data */)
{
    return QOXDeltaCodec(input_data, input_size, output_data, output_size,
                         options, false);
}

/* ------------------------------------------------------------------------ */
/*      Registry helpers (called with the mutex held)                       */
/* ------------------------------------------------------------------------ */

// Appends a built-in record; its metadata is the one "OPTIONS=" entry
// given, or nothing.
void QOXAppendBuiltin(QOXCompressorList &oList, const char *pszId,
                      QOXCompressorKind eKind, const char *pszOptions,
                      QOXCompressionFunc pfnFunc, void *pUserData)
{
    const char *const apszMetadata[] = {pszOptions, nullptr};
    QOXCompressorRecord sRecord{};
    sRecord.structVersion = 1;
    sRecord.id = pszId;
    sRecord.type = eKind;
    sRecord.metadata = apszMetadata;
    sRecord.function = pfnFunc;
    sRecord.userData = pUserData;
    oList.emplace_back(std::make_unique<QOXOwnedCompressorRecord>(sRecord));
}

QOXCompressorList &QOXCompressorsLocked()
{
    if (!gpoCompressors)
    {
        gpoCompressors = std::make_unique<QOXCompressorList>();
        QOXCompressorList &oList = *gpoCompressors;
        QOXAppendBuiltin(oList, "zlib", QOXCompressorKind::Compressor,
                         kLevelOptions, QOXZLibCompressor, szZLibId);
        QOXAppendBuiltin(oList, "gzip", QOXCompressorKind::Compressor,
                         kLevelOptions, QOXZLibCompressor, szGZipId);
        QOXAppendBuiltin(oList, "delta", QOXCompressorKind::Filter,
                         kDTypeOptions, QOXDeltaCompressor, nullptr);
    }
    return *gpoCompressors;
}

QOXCompressorList &QOXDecompressorsLocked()
{
    if (!gpoDecompressors)
    {
        gpoDecompressors = std::make_unique<QOXCompressorList>();
        QOXCompressorList &oList = *gpoDecompressors;
        QOXAppendBuiltin(oList, "zlib", QOXCompressorKind::Compressor, nullptr,
                         QOXZLibDecompressor, nullptr);
        QOXAppendBuiltin(oList, "gzip", QOXCompressorKind::Compressor, nullptr,
                         QOXZLibDecompressor, nullptr);
        QOXAppendBuiltin(oList, "delta", QOXCompressorKind::Filter,
                         kDTypeOptions, QOXDeltaDecompressor, nullptr);
    }
    return *gpoDecompressors;
}

// Runs a registry operation; an exception from below (out of memory in the
// containers) becomes a reported failure and the neutral value.
template <class R, class F> R QOXCompressorFlatCall(R neutral, F &&f) noexcept
{
    try
    {
        return f();
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
    }
    catch (...)
    {
        QOXError(QE_Failure, QOXE_Generic, "Unknown exception");
    }
    return neutral;
}

int QOXRegisterInto(QOXCompressorList &(*pfnList)(), const char *pszWhat,
                    const QOXCompressorRecord *psRecord)
{
    if (psRecord->structVersion < 1 || psRecord->id == nullptr)
        return FALSE;
    QOXMutexHolder oHolder(&hCompressorMutex);
    QOXCompressorList &oList = pfnList();
    for (const auto &poRecord : oList)
    {
        if (strcmp(poRecord->sRecord.id, psRecord->id) == 0)
        {
            QOXError(QE_Failure, QOXE_Generic, "%s %s already registered",
                     pszWhat, psRecord->id);
            return FALSE;
        }
    }
    oList.emplace_back(std::make_unique<QOXOwnedCompressorRecord>(*psRecord));
    return TRUE;
}

const QOXCompressorRecord *QOXFindIn(QOXCompressorList &(*pfnList)(),
                                     const char *pszId)
{
    QOXMutexHolder oHolder(&hCompressorMutex);
    for (const auto &poRecord : pfnList())
    {
        if (EQUAL(poRecord->sRecord.id, pszId))
            return &poRecord->sRecord;
    }
    return nullptr;
}

char **QOXListIds(QOXCompressorList &(*pfnList)())
{
    QOXMutexHolder oHolder(&hCompressorMutex);
    char **papszIds = nullptr;
    for (const auto &poRecord : pfnList())
        papszIds = QSLAddString(papszIds, poRecord->sRecord.id);
    return papszIds;
}

}  // namespace

int QOXRegisterCompressor(const QOXCompressorRecord *compressor)
{
    VALIDATE_POINTER1(compressor, "QOXRegisterCompressor", FALSE);
    return QOXCompressorFlatCall(FALSE, [&]() {
        return QOXRegisterInto(QOXCompressorsLocked, "Compressor", compressor);
    });
}

int QOXRegisterDecompressor(const QOXCompressorRecord *decompressor)
{
    VALIDATE_POINTER1(decompressor, "QOXRegisterDecompressor", FALSE);
    return QOXCompressorFlatCall(FALSE, [&]() {
        return QOXRegisterInto(QOXDecompressorsLocked, "Decompressor",
                               decompressor);
    });
}

char **QOXGetCompressors(void)
{
    return QOXCompressorFlatCall<char **>(
        nullptr, []() { return QOXListIds(QOXCompressorsLocked); });
}

char **QOXGetDecompressors(void)
{
    return QOXCompressorFlatCall<char **>(
        nullptr, []() { return QOXListIds(QOXDecompressorsLocked); });
}

const QOXCompressorRecord *QOXGetCompressor(const char *pszId)
{
    VALIDATE_POINTER1(pszId, "QOXGetCompressor", nullptr);
    return QOXCompressorFlatCall<const QOXCompressorRecord *>(
        nullptr, [&]() { return QOXFindIn(QOXCompressorsLocked, pszId); });
}

const QOXCompressorRecord *QOXGetDecompressor(const char *pszId)
{
    VALIDATE_POINTER1(pszId, "QOXGetDecompressor", nullptr);
    return QOXCompressorFlatCall<const QOXCompressorRecord *>(
        nullptr, [&]() { return QOXFindIn(QOXDecompressorsLocked, pszId); });
}

void QOXDestroyCompressorRegistry(void)
{
    QOXMutexHolder oHolder(&hCompressorMutex);
    gpoCompressors.reset();
    gpoDecompressors.reset();
}
