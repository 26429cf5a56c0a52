/*
 * voxa_colortable.h: the palette of a band, a plain value type.
 *
 * Drivers build tables while opening files, bands hand out pointers to the
 * table they own, and callers clone the tables they keep. The flat
 * VOXA*ColorTable and VOXA*ColorEntry functions of voxa.h work on the same
 * objects through VOXAColorTableH handles.
 */
#ifndef VOXA_COLORTABLE_H_INCLUDED
#define VOXA_COLORTABLE_H_INCLUDED

#include "voxa.h"

#include <vector>

/** Palette of a band: an interpretation and one entry per pixel value.
 * Copies are deep. */
class QOX_DLL VOXAColorTable
{
    VOXAPaletteInterp eInterp;
    std::vector<VOXAColorEntry> aoEntries{};

  public:
    explicit VOXAColorTable(VOXAPaletteInterp eInterpIn = VPI_RGB);
    VOXAColorTable(const VOXAColorTable &) = default;
    VOXAColorTable &operator=(const VOXAColorTable &) = default;
    VOXAColorTable(VOXAColorTable &&) = default;
    VOXAColorTable &operator=(VOXAColorTable &&) = default;
    ~VOXAColorTable();

    /** Ownership passes to the caller. */
    VOXAColorTable *Clone() const;

    VOXAPaletteInterp GetPaletteInterpretation() const;
    int GetColorEntryCount() const;
    /** Owned by the table, valid until it grows or dies; null for an index
     * outside the table. */
    const VOXAColorEntry *GetColorEntry(int i) const;
    /** Copies entry i for an RGB table; no conversion is ever made, so any
     * other interpretation gives FALSE. */
    int GetColorEntryAsRGB(int i, VOXAColorEntry *poEntry) const;
    /** Grows the table with zero entries when needed; a negative index is
     * ignored. */
    void SetColorEntry(int i, const VOXAColorEntry *poEntry);
    /** Linear ramp between two entries (indices 0 to 255); the new entry
     * count, or -1 with the table unchanged for invalid arguments. */
    int CreateColorRamp(int nStartIndex, const VOXAColorEntry *psStartColor,
                        int nEndIndex, const VOXAColorEntry *psEndColor);

    /** Same entry count and byte-identical entries; interpretations are not
     * compared. */
    int IsSame(const VOXAColorTable *poOtherCT) const;
    /** Every entry i is (i, i, i, 255); an empty table is an identity. */
    bool IsIdentity() const;

    static inline VOXAColorTableH ToHandle(VOXAColorTable *poCT)
    {
        return static_cast<VOXAColorTableH>(poCT);
    }
    static inline VOXAColorTable *FromHandle(VOXAColorTableH hCT)
    {
        return static_cast<VOXAColorTable *>(hCT);
    }
};

#endif /* VOXA_COLORTABLE_H_INCLUDED */
