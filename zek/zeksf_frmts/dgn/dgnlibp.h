/*
 * dgnlibp.h: the open-file state of the DGN library and the helpers its
 * reader and writer share.
 */
#ifndef DGNLIBP_H_INCLUDED
#define DGNLIBP_H_INCLUDED

#include "dgnlib.h"

#include "qox_vuq.h"

/** Largest element: 4 header bytes and 65535 words. */
constexpr int DGN_MAX_ELEM_BYTES = 131074;

struct DGNFileStruct
{
    VUQLFILE *fp = nullptr;
    int next_element_id = 0;

    int nElemBytes = 0;
    /* The largest element and a terminating zero byte. */
    unsigned char abyElem[DGN_MAX_ELEM_BYTES + 1] = {};

    bool got_tcb = false;
    int dimension = 2;
    int options = 0;
    double scale = 1.0;
    double origin_x = 0.0;
    double origin_y = 0.0;
    double origin_z = 0.0;

    bool index_built = false;
    int element_count = 0;
    int max_element_count = 0;
    DGNIndexEntry *element_index = nullptr;

    bool got_color_table = false;
    unsigned char color_table[256][3] = {};

    bool got_bounds = false;
    unsigned int min_x = 0;
    unsigned int min_y = 0;
    unsigned int min_z = 0;
    unsigned int max_x = 0;
    unsigned int max_y = 0;
    unsigned int max_z = 0;

    bool has_spatial_filter = false;
    bool sf_converted_to_uor = false;
    bool select_complex_group = false;
    bool in_complex_group = false;
    unsigned int sf_min_x = 0;
    unsigned int sf_min_y = 0;
    unsigned int sf_max_x = 0;
    unsigned int sf_max_y = 0;
    double sf_min_x_geo = 0.0;
    double sf_min_y_geo = 0.0;
    double sf_max_x_geo = 0.0;
    double sf_max_y_geo = 0.0;
};

/* Loads the next element into the handle's buffer; false when there is
 * none. Type and level come back when asked. */
bool DGNLoadNextRaw(DGNFileStruct *psDGN, int *pnType, int *pnLevel);
/* Decodes the element in the buffer into a new record; null on failure. */
DGNCoreRecord *DGNDecodeElement(DGNFileStruct *psDGN);
void DGNBuildIndex(DGNFileStruct *psDGN);
void DGNSpatialFilterToUOR(DGNFileStruct *psDGN);

/* 32-bit integer in the middle-endian order of the format. */
inline int DGN_INT32(const unsigned char *p)
{
    const unsigned int n = (static_cast<unsigned int>(p[1]) << 24) |
                           (static_cast<unsigned int>(p[0]) << 16) |
                           (static_cast<unsigned int>(p[3]) << 8) |
                           static_cast<unsigned int>(p[2]);
    return static_cast<int>(n);
}
inline unsigned int DGN_UINT32(const unsigned char *p)
{
    return static_cast<unsigned int>(DGN_INT32(p));
}
inline void DGN_WRITE_INT32(int nValue, unsigned char *p)
{
    const unsigned int n = static_cast<unsigned int>(nValue);
    p[0] = static_cast<unsigned char>((n >> 16) & 0xff);
    p[1] = static_cast<unsigned char>((n >> 24) & 0xff);
    p[2] = static_cast<unsigned char>(n & 0xff);
    p[3] = static_cast<unsigned char>((n >> 8) & 0xff);
}
inline int DGN_WORD(const unsigned char *p)
{
    return p[0] | (p[1] << 8);
}
inline int DGN_LE_INT32(const unsigned char *p)
{
    const unsigned int n = static_cast<unsigned int>(p[0]) |
                           (static_cast<unsigned int>(p[1]) << 8) |
                           (static_cast<unsigned int>(p[2]) << 16) |
                           (static_cast<unsigned int>(p[3]) << 24);
    return static_cast<int>(n);
}

double DGNParseIEEE(const unsigned char *p);
void DGNStoreIEEE(double dfValue, unsigned char *p);
void DGNRad50ToAscii(unsigned short nRad50, char *pszStr);
void DGNAsciiToRad50(const char *pszStr, unsigned short *pnRad50);
/* Master-unit point to UORs, each clamped and truncated. */
void DGNInverseTransformPoint(DGNFileStruct *psDGN, DGNCoord *psPoint);
/* Writes the point as 32-bit integers, as many as the dimension. */
void DGNInverseTransformPointToInt(DGNFileStruct *psDGN, DGNCoord *psPoint,
                                   unsigned char *pabyTarget);

#endif /* DGNLIBP_H_INCLUDED */
