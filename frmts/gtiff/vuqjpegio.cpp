/*
 * vuqjpegio.cpp: libjpeg source and destination managers over the virtual
 * file layer, 4096 bytes at a time.
 */
#include "vuqjpegio.h"

#include <jerror.h>

namespace
{

constexpr size_t JPEG_VUQ_BUFFER_SIZE = 4096;

struct VUQDestinationManager
{
    struct jpeg_destination_mgr pub;
    VUQLFILE *fp;
    JOCTET *pabyBuffer;
};

void InitDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<VUQDestinationManager *>(cinfo->dest);
    dest->pabyBuffer = static_cast<JOCTET *>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
        JPEG_VUQ_BUFFER_SIZE * sizeof(JOCTET)));
    dest->pub.next_output_byte = dest->pabyBuffer;
    dest->pub.free_in_buffer = JPEG_VUQ_BUFFER_SIZE;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<VUQDestinationManager *>(cinfo->dest);
    if (VUQFWriteL(dest->pabyBuffer, 1, JPEG_VUQ_BUFFER_SIZE, dest->fp) !=
        JPEG_VUQ_BUFFER_SIZE)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->pabyBuffer;
    dest->pub.free_in_buffer = JPEG_VUQ_BUFFER_SIZE;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<VUQDestinationManager *>(cinfo->dest);
    const size_t nDataCount = JPEG_VUQ_BUFFER_SIZE - dest->pub.free_in_buffer;
    if (nDataCount > 0 &&
        VUQFWriteL(dest->pabyBuffer, 1, nDataCount, dest->fp) != nDataCount)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    if (VUQFFlushL(dest->fp) != 0)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

struct VUQSourceManager
{
    struct jpeg_source_mgr pub;
    VUQLFILE *fp;
    JOCTET *pabyBuffer;
    boolean bStartOfFile;
};

void InitSource(j_decompress_ptr cinfo)
{
    auto *src = reinterpret_cast<VUQSourceManager *>(cinfo->src);
    src->bStartOfFile = TRUE;
}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    auto *src = reinterpret_cast<VUQSourceManager *>(cinfo->src);
    size_t nBytes =
        VUQFReadL(src->pabyBuffer, 1, JPEG_VUQ_BUFFER_SIZE, src->fp);
    if (nBytes == 0)
    {
        if (src->bStartOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        /* A fake end-of-image marker ends the decoding cleanly. */
        src->pabyBuffer[0] = static_cast<JOCTET>(0xFF);
        src->pabyBuffer[1] = static_cast<JOCTET>(JPEG_EOI);
        nBytes = 2;
    }
    src->pub.next_input_byte = src->pabyBuffer;
    src->pub.bytes_in_buffer = nBytes;
    src->bStartOfFile = FALSE;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long nNumBytes)
{
    if (nNumBytes <= 0)
        return;
    auto *src = reinterpret_cast<VUQSourceManager *>(cinfo->src);
    while (nNumBytes > static_cast<long>(src->pub.bytes_in_buffer))
    {
        nNumBytes -= static_cast<long>(src->pub.bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src->pub.next_input_byte += static_cast<size_t>(nNumBytes);
    src->pub.bytes_in_buffer -= static_cast<size_t>(nNumBytes);
}

void TermSource(j_decompress_ptr)
{
}

}  // namespace

void jpeg_vuqio_src(j_decompress_ptr cinfo, VUQLFILE *fp)
{
    if (cinfo->src == nullptr)
    {
        auto *src = static_cast<VUQSourceManager *>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT,
            sizeof(VUQSourceManager)));
        cinfo->src = reinterpret_cast<struct jpeg_source_mgr *>(src);
        src->pabyBuffer = static_cast<JOCTET *>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT,
            JPEG_VUQ_BUFFER_SIZE * sizeof(JOCTET)));
    }
    auto *src = reinterpret_cast<VUQSourceManager *>(cinfo->src);
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInputBuffer;
    src->pub.skip_input_data = SkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->fp = fp;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
}

void jpeg_vuqio_dest(j_compress_ptr cinfo, VUQLFILE *fp)
{
    if (cinfo->dest == nullptr)
    {
        cinfo->dest = static_cast<struct jpeg_destination_mgr *>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                       JPOOL_PERMANENT,
                                       sizeof(VUQDestinationManager)));
    }
    auto *dest = reinterpret_cast<VUQDestinationManager *>(cinfo->dest);
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutputBuffer;
    dest->pub.term_destination = TermDestination;
    dest->fp = fp;
}
