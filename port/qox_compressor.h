/*
 * qox_compressor.h: the process-wide registry of named compression and
 * decompression functions ("zlib", "gzip" and the "delta" filter are
 * built in), for formats that name their codecs in metadata.
 */
#ifndef QOX_COMPRESSOR_H_INCLUDED
#define QOX_COMPRESSOR_H_INCLUDED

#include "qox_port.h"
#include "qox_string.h"

/** What a registered function does. */
#ifdef __cplusplus
enum class QOXCompressorKind : int32_t
{
    Compressor = 0, /**< a codec */
    Filter = 1      /**< a reversible transform, such as delta */
};
#else
typedef int32_t QOXCompressorKind;
#endif

QOX_C_START

/**
 * A compression or decompression function. Three ways to call it:
 *  - *output_data points to a buffer: *output_size is its capacity on entry
 *    (it must be given and non-zero) and the number of bytes produced on
 *    return;
 *  - *output_data is null: the function allocates the output, stores it in
 *    *output_data and its size in *output_size; the caller frees it with
 *    VUQFree;
 *  - output_data is null: *output_size receives the number of bytes the
 *    operation would produce.
 * Returns TRUE on success; on failure *output_size is 0 (except when a
 * caller buffer is too small: it then receives the size needed).
 */
typedef int (*QOXCompressionFunc)(const void *input_data, size_t input_size,
                                  void **output_data, size_t *output_size,
                                  QSLConstList options,
                                  void *compressor_user_data);

/** A registered codec. */
typedef struct
{
    /** Version of this structure: 1. */
    int32_t structVersion;
    /** Identifier, looked up without regard to case. */
    const char *id;
    QOXCompressorKind type;
    /** Name=value entries; "OPTIONS" holds the XML list of the options the
     * function accepts. */
    QSLConstList metadata;
    QOXCompressionFunc function;
    /** Handed to the function as its last argument. */
    void *userData;
} QOXCompressorRecord;

/** Registers a copy of the record among the compressors. FALSE when the
 * version is below 1 or the identifier (compared exactly) is taken. */
int QOX_DLL QOXRegisterCompressor(const QOXCompressorRecord *compressor);
/** As QOXRegisterCompressor, among the decompressors. */
int QOX_DLL QOXRegisterDecompressor(const QOXCompressorRecord *decompressor);

/** Identifiers of the registered compressors, in registration order; the
 * caller frees the list with QSLDestroy. */
char QOX_DLL **QOXGetCompressors(void);
/** As QOXGetCompressors, for the decompressors. */
char QOX_DLL **QOXGetDecompressors(void);

/** The first compressor registered under the identifier (compared without
 * case), or null. Owned by the registry, valid until
 * QOXDestroyCompressorRegistry. */
const QOXCompressorRecord QOX_DLL *QOXGetCompressor(const char *pszId);
/** As QOXGetCompressor, for the decompressors. */
const QOXCompressorRecord QOX_DLL *QOXGetDecompressor(const char *pszId);

/** Frees every registered record. Must not run while codecs are in use; a
 * later call of the functions above registers the built-ins again. */
void QOX_DLL QOXDestroyCompressorRegistry(void);

QOX_C_END

#endif /* QOX_COMPRESSOR_H_INCLUDED */
