/*
 * jpeglib12.h: libjpeg of the 12-bit build. That copy of the library has
 * every global symbol prefixed with voxa12_ so that it links beside the
 * system's 8-bit libjpeg; the translation units compiled against it include
 * this header before anything else, with the 12-bit build's include
 * directory on their path, and so reach the same names as the 8-bit code.
 * The public structure tags are renamed as well: their 12-bit layouts differ
 * (samples are 16-bit words) and must not share a name with the 8-bit ones.
 */
#ifndef JPEGLIB12_H_INCLUDED
#define JPEGLIB12_H_INCLUDED

#ifdef JPEGLIB_H
#error "jpeglib12.h must come before any other libjpeg header"
#endif

#define jpeg_CreateCompress voxa12_jpeg_CreateCompress
#define jpeg_CreateDecompress voxa12_jpeg_CreateDecompress
#define jpeg_abort voxa12_jpeg_abort
#define jpeg_abort_compress voxa12_jpeg_abort_compress
#define jpeg_abort_decompress voxa12_jpeg_abort_decompress
#define jpeg_add_quant_table voxa12_jpeg_add_quant_table
#define jpeg_alloc_huff_table voxa12_jpeg_alloc_huff_table
#define jpeg_alloc_quant_table voxa12_jpeg_alloc_quant_table
#define jpeg_calc_output_dimensions voxa12_jpeg_calc_output_dimensions
#define jpeg_consume_input voxa12_jpeg_consume_input
#define jpeg_copy_critical_parameters voxa12_jpeg_copy_critical_parameters
#define jpeg_crop_scanline voxa12_jpeg_crop_scanline
#define jpeg_default_colorspace voxa12_jpeg_default_colorspace
#define jpeg_destroy voxa12_jpeg_destroy
#define jpeg_destroy_compress voxa12_jpeg_destroy_compress
#define jpeg_destroy_decompress voxa12_jpeg_destroy_decompress
#define jpeg_fdct_float voxa12_jpeg_fdct_float
#define jpeg_fdct_ifast voxa12_jpeg_fdct_ifast
#define jpeg_fdct_islow voxa12_jpeg_fdct_islow
#define jpeg_fill_bit_buffer voxa12_jpeg_fill_bit_buffer
#define jpeg_finish_compress voxa12_jpeg_finish_compress
#define jpeg_finish_decompress voxa12_jpeg_finish_decompress
#define jpeg_finish_output voxa12_jpeg_finish_output
#define jpeg_free_large voxa12_jpeg_free_large
#define jpeg_free_small voxa12_jpeg_free_small
#define jpeg_gen_optimal_table voxa12_jpeg_gen_optimal_table
#define jpeg_get_large voxa12_jpeg_get_large
#define jpeg_get_small voxa12_jpeg_get_small
#define jpeg_has_multiple_scans voxa12_jpeg_has_multiple_scans
#define jpeg_huff_decode voxa12_jpeg_huff_decode
#define jpeg_idct_10x10 voxa12_jpeg_idct_10x10
#define jpeg_idct_11x11 voxa12_jpeg_idct_11x11
#define jpeg_idct_12x12 voxa12_jpeg_idct_12x12
#define jpeg_idct_13x13 voxa12_jpeg_idct_13x13
#define jpeg_idct_14x14 voxa12_jpeg_idct_14x14
#define jpeg_idct_15x15 voxa12_jpeg_idct_15x15
#define jpeg_idct_16x16 voxa12_jpeg_idct_16x16
#define jpeg_idct_1x1 voxa12_jpeg_idct_1x1
#define jpeg_idct_2x2 voxa12_jpeg_idct_2x2
#define jpeg_idct_3x3 voxa12_jpeg_idct_3x3
#define jpeg_idct_4x4 voxa12_jpeg_idct_4x4
#define jpeg_idct_5x5 voxa12_jpeg_idct_5x5
#define jpeg_idct_6x6 voxa12_jpeg_idct_6x6
#define jpeg_idct_7x7 voxa12_jpeg_idct_7x7
#define jpeg_idct_9x9 voxa12_jpeg_idct_9x9
#define jpeg_idct_float voxa12_jpeg_idct_float
#define jpeg_idct_ifast voxa12_jpeg_idct_ifast
#define jpeg_idct_islow voxa12_jpeg_idct_islow
#define jpeg_input_complete voxa12_jpeg_input_complete
#define jpeg_make_c_derived_tbl voxa12_jpeg_make_c_derived_tbl
#define jpeg_make_d_derived_tbl voxa12_jpeg_make_d_derived_tbl
#define jpeg_mem_available voxa12_jpeg_mem_available
#define jpeg_mem_dest voxa12_jpeg_mem_dest
#define jpeg_mem_init voxa12_jpeg_mem_init
#define jpeg_mem_src voxa12_jpeg_mem_src
#define jpeg_mem_term voxa12_jpeg_mem_term
#define jpeg_natural_order voxa12_jpeg_natural_order
#define jpeg_new_colormap voxa12_jpeg_new_colormap
#define jpeg_open_backing_store voxa12_jpeg_open_backing_store
#define jpeg_quality_scaling voxa12_jpeg_quality_scaling
#define jpeg_read_coefficients voxa12_jpeg_read_coefficients
#define jpeg_read_header voxa12_jpeg_read_header
#define jpeg_read_icc_profile voxa12_jpeg_read_icc_profile
#define jpeg_read_raw_data voxa12_jpeg_read_raw_data
#define jpeg_read_scanlines voxa12_jpeg_read_scanlines
#define jpeg_resync_to_restart voxa12_jpeg_resync_to_restart
#define jpeg_save_markers voxa12_jpeg_save_markers
#define jpeg_set_colorspace voxa12_jpeg_set_colorspace
#define jpeg_set_defaults voxa12_jpeg_set_defaults
#define jpeg_set_linear_quality voxa12_jpeg_set_linear_quality
#define jpeg_set_marker_processor voxa12_jpeg_set_marker_processor
#define jpeg_set_quality voxa12_jpeg_set_quality
#define jpeg_simple_progression voxa12_jpeg_simple_progression
#define jpeg_skip_scanlines voxa12_jpeg_skip_scanlines
#define jpeg_start_compress voxa12_jpeg_start_compress
#define jpeg_start_decompress voxa12_jpeg_start_decompress
#define jpeg_start_output voxa12_jpeg_start_output
#define jpeg_std_error voxa12_jpeg_std_error
#define jpeg_std_message_table voxa12_jpeg_std_message_table
#define jpeg_stdio_dest voxa12_jpeg_stdio_dest
#define jpeg_stdio_src voxa12_jpeg_stdio_src
#define jpeg_suppress_tables voxa12_jpeg_suppress_tables
#define jpeg_write_coefficients voxa12_jpeg_write_coefficients
#define jpeg_write_icc_profile voxa12_jpeg_write_icc_profile
#define jpeg_write_m_byte voxa12_jpeg_write_m_byte
#define jpeg_write_m_header voxa12_jpeg_write_m_header
#define jpeg_write_marker voxa12_jpeg_write_marker
#define jpeg_write_raw_data voxa12_jpeg_write_raw_data
#define jpeg_write_scanlines voxa12_jpeg_write_scanlines
#define jpeg_write_tables voxa12_jpeg_write_tables

#define jpeg_common_struct jpeg12_common_struct
#define jpeg_compress_struct jpeg12_compress_struct
#define jpeg_decompress_struct jpeg12_decompress_struct
#define jpeg_error_mgr jpeg12_error_mgr
#define jpeg_progress_mgr jpeg12_progress_mgr
#define jpeg_destination_mgr jpeg12_destination_mgr
#define jpeg_source_mgr jpeg12_source_mgr
#define jpeg_memory_mgr jpeg12_memory_mgr
#define jpeg_marker_struct jpeg12_marker_struct

/* The file-layer managers of this build (vuqjpegio.h). */
#define jpeg_vuqio_src jpeg_vuqio_src_12
#define jpeg_vuqio_dest jpeg_vuqio_dest_12

#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#if BITS_IN_JSAMPLE != 12
#error "the 12-bit build's include directory must be on the path"
#endif

#include "qox_error.h"

/** Sets the samples above 4095 to 4095; the first time (*pbWarned false)
 * it happens, says so. Writers pass 16-bit sources through it. */
inline void JPEG12ClipSamples(JSAMPLE *pasSamples, size_t nCount,
                              bool *pbWarned)
{
    for (size_t i = 0; i < nCount; i++)
    {
        if (pasSamples[i] > 4095)
        {
            pasSamples[i] = 4095;
            if (!*pbWarned)
            {
                *pbWarned = true;
                QOXError(QE_Warning, QOXE_Generic,
                         "One or more pixels clipped to fit 12bit domain for "
                         "jpeg output.");
            }
        }
    }
}

#endif
