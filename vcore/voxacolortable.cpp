/*
 * voxacolortable.cpp: colour tables and their flat interface.
 */
#include "voxa_colortable.h"
#include "voxa_flat_p.h"

#include "qox_error.h"

#include <cstring>
#include <exception>

VOXAColorTable::VOXAColorTable(VOXAPaletteInterp eInterpIn) : eInterp(eInterpIn)
{
}

VOXAColorTable::~VOXAColorTable() = default;

VOXAColorTable *VOXAColorTable::Clone() const
{
    return new VOXAColorTable(*this);
}

VOXAPaletteInterp VOXAColorTable::GetPaletteInterpretation() const
{
    return eInterp;
}

int VOXAColorTable::GetColorEntryCount() const
{
    return static_cast<int>(aoEntries.size());
}

const VOXAColorEntry *VOXAColorTable::GetColorEntry(int i) const
{
    if (i < 0 || i >= GetColorEntryCount())
        return nullptr;
    return &aoEntries[static_cast<size_t>(i)];
}

int VOXAColorTable::GetColorEntryAsRGB(int i, VOXAColorEntry *poEntry) const
{
    if (eInterp != VPI_RGB || i < 0 || i >= GetColorEntryCount() ||
        poEntry == nullptr)
        return FALSE;
    *poEntry = aoEntries[static_cast<size_t>(i)];
    return TRUE;
}

void VOXAColorTable::SetColorEntry(int i, const VOXAColorEntry *poEntry)
{
    if (i < 0 || poEntry == nullptr)
        return;
    try
    {
        if (static_cast<size_t>(i) >= aoEntries.size())
        {
            VOXAColorEntry sZero;
            memset(&sZero, 0, sizeof(sZero));
            aoEntries.resize(static_cast<size_t>(i) + 1, sZero);
        }
        aoEntries[static_cast<size_t>(i)] = *poEntry;
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s", e.what());
    }
}

int VOXAColorTable::CreateColorRamp(int nStartIndex,
                                    const VOXAColorEntry *psStartColor,
                                    int nEndIndex,
                                    const VOXAColorEntry *psEndColor)
{
    if (nStartIndex < 0 || nStartIndex > 255 || nEndIndex < 0 ||
        nEndIndex > 255 || nStartIndex > nEndIndex || psStartColor == nullptr ||
        psEndColor == nullptr)
        return -1;

    // The end colours are copied first: the caller may pass pointers into
    // this very table, which the growth below could move.
    const VOXAColorEntry sStart = *psStartColor;
    const VOXAColorEntry sEnd = *psEndColor;

    SetColorEntry(nStartIndex, &sStart);
    if (nStartIndex == nEndIndex)
        return GetColorEntryCount();
    SetColorEntry(nEndIndex, &sEnd);

    const int nColors = nEndIndex - nStartIndex;
    const double dfSlope1 = (sEnd.component1 - sStart.component1) /
                            static_cast<double>(nColors);
    const double dfSlope2 = (sEnd.component2 - sStart.component2) /
                            static_cast<double>(nColors);
    const double dfSlope3 = (sEnd.component3 - sStart.component3) /
                            static_cast<double>(nColors);
    const double dfSlope4 = (sEnd.component4 - sStart.component4) /
                            static_cast<double>(nColors);

    for (int i = 1; i < nColors; i++)
    {
        VOXAColorEntry sColor;
        sColor.component1 =
            static_cast<short>(static_cast<int>(dfSlope1 * i + sStart.component1));
        sColor.component2 =
            static_cast<short>(static_cast<int>(dfSlope2 * i + sStart.component2));
        sColor.component3 =
            static_cast<short>(static_cast<int>(dfSlope3 * i + sStart.component3));
        sColor.component4 =
            static_cast<short>(static_cast<int>(dfSlope4 * i + sStart.component4));
        SetColorEntry(nStartIndex + i, &sColor);
    }
    return GetColorEntryCount();
}

int VOXAColorTable::IsSame(const VOXAColorTable *poOtherCT) const
{
    if (poOtherCT == nullptr || aoEntries.size() != poOtherCT->aoEntries.size())
        return FALSE;
    return aoEntries.empty() ||
           memcmp(aoEntries.data(), poOtherCT->aoEntries.data(),
                  aoEntries.size() * sizeof(VOXAColorEntry)) == 0;
}

bool VOXAColorTable::IsIdentity() const
{
    for (size_t i = 0; i < aoEntries.size(); ++i)
    {
        const VOXAColorEntry &e = aoEntries[i];
        if (e.component1 != static_cast<short>(i) ||
            e.component2 != static_cast<short>(i) ||
            e.component3 != static_cast<short>(i) || e.component4 != 255)
            return false;
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

VOXAColorTableH QOX_STDCALL VOXACreateColorTable(VOXAPaletteInterp eInterp)
{
    return VOXAFlatCall(
        "VOXACreateColorTable", static_cast<VOXAColorTableH>(nullptr),
        [eInterp]() { return VOXAColorTable::ToHandle(new VOXAColorTable(eInterp)); });
}

void QOX_STDCALL VOXADestroyColorTable(VOXAColorTableH hTable)
{
    delete VOXAColorTable::FromHandle(hTable);
}

VOXAColorTableH QOX_STDCALL VOXACloneColorTable(VOXAColorTableH hTable)
{
    VALIDATE_POINTER1(hTable, "VOXACloneColorTable", nullptr);
    return VOXAFlatCall("VOXACloneColorTable",
                        static_cast<VOXAColorTableH>(nullptr),
                        [hTable]()
                        {
                            return VOXAColorTable::ToHandle(
                                VOXAColorTable::FromHandle(hTable)->Clone());
                        });
}

VOXAPaletteInterp QOX_STDCALL VOXAGetPaletteInterpretation(VOXAColorTableH hTable)
{
    VALIDATE_POINTER1(hTable, "VOXAGetPaletteInterpretation", VPI_Gray);
    return VOXAColorTable::FromHandle(hTable)->GetPaletteInterpretation();
}

int QOX_STDCALL VOXAGetColorEntryCount(VOXAColorTableH hTable)
{
    VALIDATE_POINTER1(hTable, "VOXAGetColorEntryCount", 0);
    return VOXAColorTable::FromHandle(hTable)->GetColorEntryCount();
}

const VOXAColorEntry *QOX_STDCALL VOXAGetColorEntry(VOXAColorTableH hTable,
                                                    int i)
{
    VALIDATE_POINTER1(hTable, "VOXAGetColorEntry", nullptr);
    return VOXAColorTable::FromHandle(hTable)->GetColorEntry(i);
}

int QOX_STDCALL VOXAGetColorEntryAsRGB(VOXAColorTableH hTable, int i,
                                       VOXAColorEntry *poEntry)
{
    VALIDATE_POINTER1(hTable, "VOXAGetColorEntryAsRGB", 0);
    VALIDATE_POINTER1(poEntry, "VOXAGetColorEntryAsRGB", 0);
    return VOXAColorTable::FromHandle(hTable)->GetColorEntryAsRGB(i, poEntry);
}

void QOX_STDCALL VOXASetColorEntry(VOXAColorTableH hTable, int i,
                                   const VOXAColorEntry *poEntry)
{
    VALIDATE_POINTER0(hTable, "VOXASetColorEntry");
    VALIDATE_POINTER0(poEntry, "VOXASetColorEntry");
    VOXAColorTable::FromHandle(hTable)->SetColorEntry(i, poEntry);
}

void QOX_STDCALL VOXACreateColorRamp(VOXAColorTableH hTable, int nStartIndex,
                                     const VOXAColorEntry *psStartColor,
                                     int nEndIndex,
                                     const VOXAColorEntry *psEndColor)
{
    VALIDATE_POINTER0(hTable, "VOXACreateColorRamp");
    VOXAColorTable::FromHandle(hTable)->CreateColorRamp(
        nStartIndex, psStartColor, nEndIndex, psEndColor);
}
