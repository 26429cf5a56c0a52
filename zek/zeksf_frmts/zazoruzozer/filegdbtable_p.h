/*
 * filegdbtable_p.h: little-endian readers and varint helpers shared by the
 * table reader, the geometry converter and the index iterators.
 */
#ifndef FILEGDBTABLE_P_H_INCLUDED
#define FILEGDBTABLE_P_H_INCLUDED

#include "filegdbtable.h"

#include <cstdint>
#include <cstring>

namespace ZazoRuzoZER
{

inline uint16_t GetUInt16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetUInt32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline int32_t GetInt32(const uint8_t *p)
{
    return static_cast<int32_t>(GetUInt32(p));
}

inline uint64_t GetUInt64(const uint8_t *p)
{
    return static_cast<uint64_t>(GetUInt32(p)) |
           (static_cast<uint64_t>(GetUInt32(p + 4)) << 32);
}

inline int64_t GetInt64(const uint8_t *p)
{
    return static_cast<int64_t>(GetUInt64(p));
}

inline double GetFloat32(const uint8_t *p)
{
    const uint32_t n = GetUInt32(p);
    float f;
    memcpy(&f, &n, 4);
    return f;
}

inline double GetFloat64(const uint8_t *p)
{
    const uint64_t n = GetUInt64(p);
    double d;
    memcpy(&d, &n, 8);
    return d;
}

/* Unsigned varint of at most 5 bytes; false when it starts at or runs past
 * pabyEnd, or is over-long (then reported when bReportOverlong). */
inline bool ReadVarUInt32Quiet(const uint8_t *&pabyIter,
                               const uint8_t *pabyEnd, uint32_t &nOutVal,
                               bool bReportOverlong)
{
    const uint8_t *p = pabyIter;
    uint32_t nVal = 0;
    int nShift = 0;
    for (int i = 0; i < 5; i++)
    {
        if (p >= pabyEnd)
            return false;
        const uint8_t b = *p++;
        nVal |= static_cast<uint32_t>(b & 0x7F) << nShift;
        if ((b & 0x80) == 0)
        {
            pabyIter = p;
            nOutVal = nVal;
            return true;
        }
        nShift += 7;
    }
    if (bReportOverlong)
        FileGDBReportCorruption(
            "zek/zeksf_frmts/zazoruzozer/filegdbtable_p.h", __LINE__);
    return false;
}

/* Unsigned varint of at most 10 bytes. False when it runs to pabyEnd before
 * its last byte; a tenth byte that still continues is reported and the value
 * read so far kept. */
inline bool ReadVarUInt64(const uint8_t *&pabyIter, const uint8_t *pabyEnd,
                          uint64_t &nOutVal)
{
    const uint8_t *p = pabyIter;
    uint64_t nVal = 0;
    int nShift = 0;
    for (int i = 0; i < 10; i++)
    {
        if (p >= pabyEnd)
            return false;
        const uint8_t b = *p++;
        nVal |= static_cast<uint64_t>(b & 0x7F) << nShift;
        if ((b & 0x80) == 0)
        {
            pabyIter = p;
            nOutVal = nVal;
            return true;
        }
        nShift += 7;
    }
    FileGDBReportCorruption("zek/zeksf_frmts/zazoruzozer/filegdbtable_p.h",
                            __LINE__);
    pabyIter = p;
    nOutVal = nVal;
    return true;
}

/* Bytes of a non-null value of fixed size, 0 for variable-length types. */
inline int FixedSizeOf(const FileGDBField *poField)
{
    switch (poField->GetType())
    {
        case FileGDBFieldType::Int16:
            return 2;
        case FileGDBFieldType::Int32:
        case FileGDBFieldType::Float32:
            return 4;
        case FileGDBFieldType::Float64:
        case FileGDBFieldType::DateTime:
            return 8;
        case FileGDBFieldType::GUID:
        case FileGDBFieldType::GlobalID:
            return 16;
        case FileGDBFieldType::Raster:
            return static_cast<const FileGDBRasterField *>(poField)
                               ->GetRasterType() == FileGDBRasterType::Integer
                       ? 4
                       : 0;
        default:
            return 0;
    }
}

}  // namespace ZazoRuzoZER

#endif /* FILEGDBTABLE_P_H_INCLUDED */
