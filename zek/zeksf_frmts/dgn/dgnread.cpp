/*
 * dgnread.cpp: opening DGN files, loading elements, decoding them into
 * element records, the element index, extents and the spatial filter.
 */
#include "dgnlibp.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_float.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

/* Bytes cleared after every loaded element: more than the deepest fixed
 * offset any decoder reads (the TCB's origin ends at 1264), so that a short
 * element decodes from zeros rather than from the previous element's bytes. */
constexpr int DGN_CLEAR_TAIL = 1536;

bool DGNTypeHasRange(int nType)
{
    switch (nType)
    {
        case DGNT_LINE:
        case DGNT_LINE_STRING:
        case DGNT_SHAPE:
        case DGNT_TEXT_NODE:
        case DGNT_CURVE:
        case DGNT_COMPLEX_CHAIN_HEADER:
        case DGNT_COMPLEX_SHAPE_HEADER:
        case DGNT_ELLIPSE:
        case DGNT_ARC:
        case DGNT_TEXT:
        case DGNT_3DSURFACE_HEADER:
        case DGNT_3DSOLID_HEADER:
        case DGNT_BSPLINE_POLE:
        case DGNT_CONE:
        case DGNT_BSPLINE_SURFACE_HEADER:
        case DGNT_BSPLINE_CURVE_HEADER:
            return true;
        default:
            return false;
    }
}

/* UOR value (held as a double) to master units. */
void DGNTransformPoint(const DGNFileStruct *psDGN, DGNCoord *psPoint)
{
    psPoint->x = psPoint->x * psDGN->scale - psDGN->origin_x;
    psPoint->y = psPoint->y * psDGN->scale - psDGN->origin_y;
    psPoint->z = psPoint->z * psDGN->scale - psDGN->origin_z;
}

/* Integer coordinates at p (as many as the dimension), converted. */
void DGNReadPoint(const DGNFileStruct *psDGN, const unsigned char *p,
                  DGNCoord *psPoint)
{
    psPoint->x = DGN_INT32(p);
    psPoint->y = DGN_INT32(p + 4);
    psPoint->z = psDGN->dimension == 3 ? DGN_INT32(p + 8) : 0.0;
    DGNTransformPoint(psDGN, psPoint);
}

void DGNReadVaxPoint(const DGNFileStruct *psDGN, const unsigned char *p,
                     int nDim, DGNCoord *psPoint)
{
    psPoint->x = DGNParseIEEE(p);
    psPoint->y = DGNParseIEEE(p + 8);
    psPoint->z = nDim == 3 ? DGNParseIEEE(p + 16) : 0.0;
    DGNTransformPoint(psDGN, psPoint);
}

template <class T> T *DGNNewRecord(int nKind)
{
    T *psRec = static_cast<T *>(QOXCalloc(sizeof(T), 1));
    psRec->core.record_kind = nKind;
    return psRec;
}

void DGNReadCoreFields(DGNFileStruct *psDGN, DGNCoreRecord *psCore)
{
    const unsigned char *p = psDGN->abyElem;
    psCore->level = p[0] & 0x3f;
    psCore->complex = (p[0] & 0x80) ? 1 : 0;
    psCore->deleted = (p[1] & 0x80) ? 1 : 0;
    psCore->type = p[1] & 0x7f;

    if (psDGN->nElemBytes >= 36 && DGNElemTypeHasDispHdr(psCore->type))
    {
        psCore->graphic_group = DGN_WORD(p + 28);
        psCore->properties = DGN_WORD(p + 32);
        psCore->style = p[34] & 0x7;
        psCore->weight = (p[34] & 0xf8) >> 3;
        psCore->color = p[35];
    }

    if (psCore->properties & DGNPF_ATTRIBUTES)
    {
        const int nAttrBytes =
            psDGN->nElemBytes - 32 - DGN_WORD(p + 30) * 2;
        if (nAttrBytes <= 0)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Computed %d bytes for attribute info on element,\n"
                     "perhaps this element type doesn't really have a "
                     "disphdr?",
                     nAttrBytes);
            return;
        }
        psCore->attr_bytes = nAttrBytes;
        psCore->attr_data = static_cast<unsigned char *>(QOXMalloc(nAttrBytes));
        memcpy(psCore->attr_data, p + psDGN->nElemBytes - nAttrBytes,
               nAttrBytes);
    }
}

/* Start of the coordinate fraction data in the attribute copy, or -1. */
int DGNFindFractions(const DGNCoreRecord *psCore)
{
    const unsigned char *p = psCore->attr_data;
    if (p == nullptr)
        return -1;
    for (int i = 0; i < psCore->attr_bytes - 3; i++)
    {
        if (p[i] == 0xA9 && p[i + 1] == 0x51)
        {
            if (DGN_WORD(p + i + 2) == 0)
                return -1;
            return i + 6;
        }
    }
    return -1;
}

double DGNFraction(const unsigned char *p)
{
    return static_cast<short>(DGN_WORD(p)) / 32767.0;
}

/* Integer at p plus the fraction of vertex k (when present). */
void DGNReadPointFrac(const DGNFileStruct *psDGN, const DGNCoreRecord *psCore,
                      const unsigned char *p, int nFracOffset, int k,
                      DGNCoord *psPoint)
{
    psPoint->x = DGN_INT32(p);
    psPoint->y = DGN_INT32(p + 4);
    psPoint->z = psDGN->dimension == 3 ? DGN_INT32(p + 8) : 0.0;
    if (nFracOffset >= 0 && nFracOffset + 4 * (k + 1) <= psCore->attr_bytes)
    {
        psPoint->x += DGNFraction(psCore->attr_data + nFracOffset + 4 * k);
        psPoint->y += DGNFraction(psCore->attr_data + nFracOffset + 4 * k + 2);
    }
    DGNTransformPoint(psDGN, psPoint);
}

DGNCoreRecord *DGNDecodeMultiPoint(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psLine = DGNNewRecord<DGNPointsRecord>(DGNRK_MULTIPOINT);
    DGNCoreRecord *psCore = &psLine->core;
    DGNReadCoreFields(psDGN, psCore);
    const int nFrac = DGNFindFractions(psCore);
    const int nPntSize = psDGN->dimension * 4;

    if (psCore->type == DGNT_LINE)
    {
        psLine->vertices = static_cast<DGNCoord *>(QOXCalloc(2, sizeof(DGNCoord)));
        psLine->vertex_count = 2;
        const bool bFrac =
            nFrac >= 0 && nFrac + 8 <= psCore->attr_bytes;
        DGNReadPointFrac(psDGN, psCore, p + 36, bFrac ? nFrac : -1, 0,
                         psLine->vertices + 0);
        DGNReadPointFrac(psDGN, psCore, p + 36 + nPntSize, bFrac ? nFrac : -1,
                         1, psLine->vertices + 1);
        return psCore;
    }

    int nCount = DGN_WORD(p + 36);
    if (nCount < 2)
    {
        QOXError(QE_Failure, QOXE_AssertFailed, "count < 2");
        DGNFreeElement(psDGN, psCore);
        return nullptr;
    }
    if (psDGN->nElemBytes < 38 + nCount * nPntSize)
    {
        const int nNewCount = (psDGN->nElemBytes - 38) / nPntSize;
        if (nNewCount < 0)
        {
            QOXError(QE_Failure, QOXE_AssertFailed, "new_count < 2");
            DGNFreeElement(psDGN, psCore);
            return nullptr;
        }
        QOXError(QE_Warning, QOXE_Generic,
                 "Trimming multipoint vertices to %d from %d because\n"
                 "element is short.\n",
                 nNewCount, nCount);
        nCount = nNewCount;
    }
    psLine->vertices = static_cast<DGNCoord *>(
        QOXCalloc(std::max(nCount, 1), sizeof(DGNCoord)));
    int nRead = 0;
    for (int i = 0; i < nCount; i++)
    {
        if (38 + (i + 1) * nPntSize > psDGN->nElemBytes)
            break;
        DGNReadPointFrac(psDGN, psCore, p + 38 + i * nPntSize, nFrac, i,
                         psLine->vertices + i);
        nRead++;
    }
    psLine->vertex_count = nRead;
    return psCore;
}

DGNCoreRecord *DGNDecodeArc(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psArc = DGNNewRecord<DGNArcRecord>(DGNRK_ARC);
    DGNCoreRecord *psCore = &psArc->core;
    DGNReadCoreFields(psDGN, psCore);
    const bool b3D = psDGN->dimension == 3;

    int nBase;
    if (psCore->type == DGNT_ARC)
    {
        psArc->start_angle = DGN_INT32(p + 36) / 360000.0;
        const unsigned int nSweep = DGN_UINT32(p + 40) & 0x7fffffffU;
        double dfSweep = nSweep / 360000.0;
        if (p[41] & 0x80)
            dfSweep = -dfSweep;
        psArc->sweep_angle = dfSweep == 0.0 ? 360.0 : dfSweep;
        nBase = 44;
    }
    else
    {
        psArc->start_angle = 0.0;
        psArc->sweep_angle = 360.0;
        nBase = 36;
    }
    psArc->primary_axis = DGNParseIEEE(p + nBase) * psDGN->scale;
    psArc->secondary_axis = DGNParseIEEE(p + nBase + 8) * psDGN->scale;
    if (!b3D)
    {
        psArc->rotation = DGN_INT32(p + nBase + 16) / 360000.0;
        DGNReadVaxPoint(psDGN, p + nBase + 20, 2, &psArc->origin);
    }
    else
    {
        for (int i = 0; i < 4; i++)
            psArc->quat[i] = DGN_INT32(p + nBase + 16 + 4 * i);
        DGNReadVaxPoint(psDGN, p + nBase + 32, 3, &psArc->origin);
    }
    return psCore;
}

DGNCoreRecord *DGNDecodeText(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psText = DGNNewRecord<DGNTextRecord>(DGNRK_TEXT);
    DGNCoreRecord *psCore = &psText->core;
    DGNReadCoreFields(psDGN, psCore);
    const double dfMult = psDGN->scale * 6.0 / 1000.0;

    psText->font_id = p[36];
    psText->justification = p[37];
    psText->length_mult = DGN_INT32(p + 38) * dfMult;
    psText->height_mult = DGN_INT32(p + 42) * dfMult;

    int nCount;
    const unsigned char *pabyText;
    if (psDGN->dimension == 2)
    {
        psText->rotation = DGN_INT32(p + 46) / 360000.0;
        DGNReadPoint(psDGN, p + 50, &psText->origin);
        nCount = p[58];
        pabyText = p + 60;
    }
    else
    {
        psText->rotation = 0.0;
        DGNReadPoint(psDGN, p + 62, &psText->origin);
        nCount = p[74];
        pabyText = p + 76;
    }

    if (nCount >= 2 && pabyText[0] == 0xFF && pabyText[1] == 0xFD)
    {
        std::string osText;
        if (nCount >= 4)
        {
            const int nCodes = nCount / 2 - 1;
            for (int i = 0; i < nCodes; i++)
            {
                const int nCode = DGN_WORD(pabyText + 2 + 2 * i);
                if (nCode < 256)
                    osText += static_cast<char>(nCode);
                else
                {
                    osText += static_cast<char>((nCode >> 8) & 0xff);
                    osText += static_cast<char>(nCode & 0xff);
                }
            }
        }
        psText->string = static_cast<char *>(QOXMalloc(osText.size() + 1));
        memcpy(psText->string, osText.c_str(), osText.size() + 1);
    }
    else
    {
        psText->string = static_cast<char *>(QOXMalloc(nCount + 1));
        memcpy(psText->string, pabyText, nCount);
        psText->string[nCount] = '\0';
    }
    return psCore;
}

DGNCoreRecord *DGNDecodeTextNode(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psNode = DGNNewRecord<DGNTextNodeRecord>(DGNRK_TEXT_NODE);
    DGNCoreRecord *psCore = &psNode->core;
    DGNReadCoreFields(psDGN, psCore);
    const double dfMult = psDGN->scale * 6.0 / 1000.0;

    psNode->totlength = DGN_WORD(p + 36);
    psNode->numelems = DGN_WORD(p + 38);
    psNode->node_number = DGN_WORD(p + 40);
    psNode->max_length = p[42];
    psNode->used = p[43];
    psNode->font_id = p[44];
    psNode->justification = p[45];
    psNode->length_mult = DGN_INT32(p + 50) * dfMult;
    psNode->height_mult = DGN_INT32(p + 54) * dfMult;
    if (psDGN->dimension == 2)
    {
        psNode->rotation = DGN_INT32(p + 58) / 360000.0;
        DGNReadPoint(psDGN, p + 62, &psNode->origin);
    }
    else
    {
        psNode->rotation = 0.0;
        DGNReadPoint(psDGN, p + 74, &psNode->origin);
    }
    return psCore;
}

DGNCoreRecord *DGNDecodeComplexHeader(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psHdr = DGNNewRecord<DGNComplexHeaderRecord>(DGNRK_COMPLEX_HEADER);
    DGNCoreRecord *psCore = &psHdr->core;
    DGNReadCoreFields(psDGN, psCore);
    psHdr->totlength = DGN_WORD(p + 36);
    psHdr->numelems = DGN_WORD(p + 38);
    if (psCore->type == DGNT_3DSURFACE_HEADER ||
        psCore->type == DGNT_3DSOLID_HEADER)
    {
        psHdr->surftype = p[40];
        psHdr->boundelms = p[41] + 1;
    }
    return psCore;
}

DGNCoreRecord *DGNDecodeCellHeader(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psCell = DGNNewRecord<DGNCellHeaderRecord>(DGNRK_CELL_HEADER);
    DGNCoreRecord *psCore = &psCell->core;
    DGNReadCoreFields(psDGN, psCore);

    psCell->totlength = DGN_WORD(p + 36);
    DGNRad50ToAscii(static_cast<unsigned short>(DGN_WORD(p + 38)),
                    psCell->name + 0);
    DGNRad50ToAscii(static_cast<unsigned short>(DGN_WORD(p + 40)),
                    psCell->name + 3);
    psCell->cclass = static_cast<unsigned short>(DGN_WORD(p + 42));
    for (int i = 0; i < 4; i++)
        psCell->levels[i] = static_cast<unsigned short>(DGN_WORD(p + 44 + 2 * i));

    if (psDGN->dimension == 2)
    {
        DGNReadPoint(psDGN, p + 52, &psCell->rnglow);
        DGNReadPoint(psDGN, p + 60, &psCell->rnghigh);
        const double a = DGN_INT32(p + 68);
        const double b = DGN_INT32(p + 72);
        const double c = DGN_INT32(p + 76);
        const double d = DGN_INT32(p + 80);
        for (int i = 0; i < 4; i++)
            psCell->trans[i] = DGN_INT32(p + 68 + 4 * i) / 2147483648.0;
        DGNReadPoint(psDGN, p + 84, &psCell->origin);

        const double a2c2 = a * a + c * c;
        const double b2d2 = b * b + d * d;
        psCell->xscale = std::sqrt(a2c2) / 214748;
        psCell->yscale = std::sqrt(b2d2) / 214748;
        if (a2c2 <= 0.0)
            psCell->rotation = 0.0;
        else
            psCell->rotation = std::acos(a / std::sqrt(a2c2)) * 180.0 / M_PI;
        if (b > 0)
            psCell->rotation = 360.0 - psCell->rotation;
    }
    else
    {
        DGNReadPoint(psDGN, p + 52, &psCell->rnglow);
        DGNReadPoint(psDGN, p + 64, &psCell->rnghigh);
        for (int i = 0; i < 9; i++)
            psCell->trans[i] = DGN_INT32(p + 76 + 4 * i) / 2147483648.0;
        DGNReadPoint(psDGN, p + 112, &psCell->origin);
    }
    return psCore;
}

DGNCoreRecord *DGNDecodeTcb(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psTCB = DGNNewRecord<DGNTcbRecord>(DGNRK_TCB);
    DGNCoreRecord *psCore = &psTCB->core;
    DGNReadCoreFields(psDGN, psCore);

    psTCB->dimension = (p[1214] & 0x40) ? 3 : 2;
    psTCB->subunits_per_master = DGN_INT32(p + 1112);
    psTCB->master_units[0] = static_cast<char>(p[1120]);
    psTCB->master_units[1] = static_cast<char>(p[1121]);
    psTCB->master_units[2] = '\0';
    psTCB->uor_per_subunit = DGN_INT32(p + 1116);
    psTCB->sub_units[0] = static_cast<char>(p[1122]);
    psTCB->sub_units[1] = static_cast<char>(p[1123]);
    psTCB->sub_units[2] = '\0';

    psTCB->origin_x = DGNParseIEEE(p + 1240);
    psTCB->origin_y = DGNParseIEEE(p + 1248);
    psTCB->origin_z = DGNParseIEEE(p + 1256);
    if (psTCB->uor_per_subunit != 0 && psTCB->subunits_per_master != 0)
    {
        const double dfUnits = static_cast<double>(psTCB->uor_per_subunit) *
                               static_cast<double>(psTCB->subunits_per_master);
        psTCB->origin_x /= dfUnits;
        psTCB->origin_y /= dfUnits;
        psTCB->origin_z /= dfUnits;
    }

    if (!psDGN->got_tcb)
    {
        psDGN->got_tcb = true;
        psDGN->dimension = psTCB->dimension;
        psDGN->origin_x = psTCB->origin_x;
        psDGN->origin_y = psTCB->origin_y;
        psDGN->origin_z = psTCB->origin_z;
        if (psTCB->uor_per_subunit != 0 && psTCB->subunits_per_master != 0)
            psDGN->scale =
                1.0 / (static_cast<double>(psTCB->uor_per_subunit) *
                       static_cast<double>(psTCB->subunits_per_master));
    }

    for (int iView = 0; iView < 8; iView++)
    {
        const unsigned char *pv = p + 46 + 118 * iView;
        DGNViewRecord *psView = psTCB->views + iView;
        psView->flags = static_cast<unsigned short>(DGN_WORD(pv));
        memcpy(psView->levels, pv + 2, 8);
        psView->origin.x = DGN_INT32(pv + 10);
        psView->origin.y = DGN_INT32(pv + 14);
        psView->origin.z = DGN_INT32(pv + 18);
        DGNTransformPoint(psDGN, &psView->origin);
        psView->delta.x = DGN_INT32(pv + 22) * psDGN->scale;
        psView->delta.y = DGN_INT32(pv + 26) * psDGN->scale;
        psView->delta.z = DGN_INT32(pv + 30) * psDGN->scale;
        for (int i = 0; i < 9; i++)
            psView->trans[i] = DGNParseIEEE(pv + 34 + 8 * i);
        psView->conversion = DGNParseIEEE(pv + 106);
        psView->activez = static_cast<unsigned long>(DGN_UINT32(pv + 114));
    }
    return psCore;
}

DGNCoreRecord *DGNDecodeColorTable(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psCT = DGNNewRecord<DGNColorTableRecord>(DGNRK_COLOR_TABLE);
    DGNCoreRecord *psCore = &psCT->core;
    DGNReadCoreFields(psDGN, psCore);
    psCT->screen_flag = DGN_WORD(p + 36);
    memcpy(psCT->color_info[255], p + 38, 3);
    memcpy(psCT->color_info, p + 41, 765);
    memcpy(psDGN->color_table, psCT->color_info, 768);
    psDGN->got_color_table = true;
    return psCore;
}

DGNCoreRecord *DGNDecodeCone(DGNFileStruct *psDGN)
{
    if (psDGN->dimension != 3)
    {
        QOXError(QE_Failure, QOXE_AssertFailed, "psDGN->dimension != 3");
        return nullptr;
    }
    const unsigned char *p = psDGN->abyElem;
    auto *psCone = DGNNewRecord<DGNConeRecord>(DGNRK_CONE);
    DGNCoreRecord *psCore = &psCone->core;
    DGNReadCoreFields(psDGN, psCore);
    psCone->unknown = static_cast<short>(DGN_WORD(p + 36));
    for (int i = 0; i < 4; i++)
        psCone->quat[i] = DGN_INT32(p + 38 + 4 * i);
    DGNReadVaxPoint(psDGN, p + 54, 3, &psCone->center_1);
    psCone->radius_1 = DGNParseIEEE(p + 78) * psDGN->scale;
    DGNReadVaxPoint(psDGN, p + 86, 3, &psCone->center_2);
    psCone->radius_2 = DGNParseIEEE(p + 110) * psDGN->scale;
    return psCore;
}

DGNCoreRecord *DGNDecodeTagValue(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psTag = DGNNewRecord<DGNTagValueRecord>(DGNRK_TAG_VALUE);
    DGNCoreRecord *psCore = &psTag->core;
    DGNReadCoreFields(psDGN, psCore);
    psTag->tagType = DGN_WORD(p + 74);
    psTag->tagSet = DGN_LE_INT32(p + 68);
    psTag->tagIndex = DGN_WORD(p + 72);
    psTag->tagLength = DGN_WORD(p + 150);
    if (psTag->tagType == DGNTT_STRING)
    {
        const char *pszValue = reinterpret_cast<const char *>(p + 154);
        psTag->tagValue.string = QOXStrdup(
            psDGN->nElemBytes > 154 ? pszValue : "");
    }
    else if (psTag->tagType == DGNTT_INTEGER)
        psTag->tagValue.integer = DGN_LE_INT32(p + 154);
    else if (psTag->tagType == DGNTT_FLOAT)
        psTag->tagValue.real = DGNParseIEEE(p + 154);
    return psCore;
}

/* Length of the NUL-terminated text at nOffset, or -1 when its terminator
 * is not inside the element. */
int DGNTextLenInElem(const DGNFileStruct *psDGN, size_t nOffset)
{
    for (size_t i = nOffset; i < static_cast<size_t>(psDGN->nElemBytes); i++)
        if (psDGN->abyElem[i] == 0)
            return static_cast<int>(i - nOffset);
    return -1;
}

DGNCoreRecord *DGNDecodeTagSet(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psTagSet = DGNNewRecord<DGNTagSetRecord>(DGNRK_TAG_SET);
    DGNCoreRecord *psCore = &psTagSet->core;
    DGNReadCoreFields(psDGN, psCore);

    psTagSet->tagCount = DGN_WORD(p + 44);
    psTagSet->flags = DGN_WORD(p + 46);
    psTagSet->tagSetName =
        QOXStrdup(reinterpret_cast<const char *>(p + 48));
    psTagSet->tagSet = -1;
    if (psCore->attr_bytes >= 8 && psCore->attr_data[0] == 0x03 &&
        psCore->attr_data[1] == 0x10 && psCore->attr_data[2] == 0x2F &&
        psCore->attr_data[3] == 0x7D)
        psTagSet->tagSet = DGN_WORD(psCore->attr_data + 4);

    psTagSet->tagList = static_cast<DGNTagDefinition *>(
        QOXCalloc(std::max(psTagSet->tagCount, 1), sizeof(DGNTagDefinition)));

    size_t nDataOffset = 48 + strlen(psTagSet->tagSetName) + 1 + 1;
    const size_t nElemBytes = static_cast<size_t>(psDGN->nElemBytes);
    for (int iTag = 0; iTag < psTagSet->tagCount; iTag++)
    {
        DGNTagDefinition *psTagDef = psTagSet->tagList + iTag;
        bool bOK = nDataOffset < nElemBytes;
        int nLen = bOK ? DGNTextLenInElem(psDGN, nDataOffset) : -1;
        size_t nOff = nDataOffset;
        if (nLen < 0)
            bOK = false;
        size_t nPromptOff = 0;
        size_t nTypeOff = 0;
        size_t nDefaultOff = 0;
        if (bOK)
        {
            nOff += nLen + 1;          // name
            nOff += 2;                 // id
            nPromptOff = nOff;
            if (nOff >= nElemBytes)
                bOK = false;
        }
        if (bOK)
        {
            const int nPLen = DGNTextLenInElem(psDGN, nPromptOff);
            if (nPLen < 0)
                bOK = false;
            else
            {
                nOff += nPLen + 1;
                nTypeOff = nOff;
                nOff += 2 + 5;
                nDefaultOff = nOff;
                const int nType = nTypeOff + 2 <= nElemBytes
                                      ? DGN_WORD(p + nTypeOff)
                                      : 0;
                if (nTypeOff + 2 > nElemBytes)
                    bOK = false;
                else if (nType == DGNTT_STRING)
                {
                    const int nDLen =
                        nDefaultOff < nElemBytes
                            ? DGNTextLenInElem(psDGN, nDefaultOff)
                            : -1;
                    if (nDLen < 0)
                        bOK = false;
                    else
                        nOff += nDLen + 1;
                }
                else if (nType == DGNTT_FLOAT)
                    nOff += 8;
                else
                    nOff += 4;
                if (nOff > nElemBytes)
                    bOK = false;
            }
        }
        if (!bOK)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "nDataOffset >= static_cast<size_t>(psDGN->nElemBytes)");
            DGNFreeElement(psDGN, psCore);
            return nullptr;
        }

        psTagDef->name =
            QOXStrdup(reinterpret_cast<const char *>(p + nDataOffset));
        psTagDef->id = DGN_WORD(p + nPromptOff - 2);
        psTagDef->prompt =
            QOXStrdup(reinterpret_cast<const char *>(p + nPromptOff));
        psTagDef->type = DGN_WORD(p + nTypeOff);
        if (psTagDef->type == DGNTT_STRING)
            psTagDef->defaultValue.string =
                QOXStrdup(reinterpret_cast<const char *>(p + nDefaultOff));
        else if (psTagDef->type == DGNTT_INTEGER || psTagDef->type == 5)
            psTagDef->defaultValue.integer = DGN_LE_INT32(p + nDefaultOff);
        else if (psTagDef->type == DGNTT_FLOAT)
            psTagDef->defaultValue.real = DGNParseIEEE(p + nDefaultOff);
        nDataOffset = nOff;
    }
    return psCore;
}

DGNCoreRecord *DGNDecodeCellLibrary(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psCell = DGNNewRecord<DGNCellLibraryRecord>(DGNRK_CELL_LIBRARY);
    DGNCoreRecord *psCore = &psCell->core;
    DGNReadCoreFields(psDGN, psCore);
    DGNRad50ToAscii(static_cast<unsigned short>(DGN_WORD(p + 32)),
                    psCell->name + 0);
    DGNRad50ToAscii(static_cast<unsigned short>(DGN_WORD(p + 34)),
                    psCell->name + 3);
    psCore->properties = DGN_WORD(p + 38);
    psCell->numwords = DGN_WORD(p + 36);
    psCell->dispsymb = static_cast<short>(DGN_WORD(p + 40));
    psCell->cclass = static_cast<short>(DGN_WORD(p + 42));
    for (int i = 0; i < 4; i++)
        psCell->levels[i] = static_cast<unsigned short>(DGN_WORD(p + 44 + 2 * i));
    for (int i = 0; i < 9; i++)
        DGNRad50ToAscii(static_cast<unsigned short>(DGN_WORD(p + 52 + 2 * i)),
                        psCell->description + 3 * i);
    return psCore;
}

DGNCoreRecord *DGNDecodeSurfaceHeader(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psSpline =
        DGNNewRecord<DGNSplineSurfaceHeaderRecord>(DGNRK_BSPLINE_SURFACE_HEADER);
    DGNCoreRecord *psCore = &psSpline->core;
    DGNReadCoreFields(psDGN, psCore);
    psSpline->desc_words = DGN_INT32(p + 36);
    psSpline->curve_type = p[41];
    psSpline->u_order = static_cast<unsigned char>((p[40] & 0x0f) + 2);
    psSpline->u_properties = p[40] & 0xf0;
    psSpline->num_poles_u = static_cast<short>(DGN_WORD(p + 42));
    psSpline->num_knots_u = static_cast<short>(DGN_WORD(p + 44));
    psSpline->rule_lines_u = static_cast<short>(DGN_WORD(p + 46));
    psSpline->v_order = static_cast<unsigned char>((p[48] & 0x0f) + 2);
    psSpline->v_properties = p[48] & 0xf0;
    psSpline->num_poles_v = static_cast<short>(DGN_WORD(p + 50));
    psSpline->num_knots_v = static_cast<short>(DGN_WORD(p + 52));
    psSpline->rule_lines_v = static_cast<short>(DGN_WORD(p + 54));
    psSpline->num_bounds = static_cast<short>(DGN_WORD(p + 56));
    return psCore;
}

DGNCoreRecord *DGNDecodeCurveHeader(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    auto *psSpline =
        DGNNewRecord<DGNSplineCurveHeaderRecord>(DGNRK_BSPLINE_CURVE_HEADER);
    DGNCoreRecord *psCore = &psSpline->core;
    DGNReadCoreFields(psDGN, psCore);
    psSpline->desc_words = DGN_INT32(p + 36);
    psSpline->order = static_cast<unsigned char>((p[40] & 0x0f) + 2);
    psSpline->properties = p[40] & 0xf0;
    psSpline->curve_type = p[41];
    psSpline->num_poles = static_cast<short>(DGN_WORD(p + 42));
    psSpline->num_knots = static_cast<short>(DGN_WORD(p + 44));
    return psCore;
}

DGNCoreRecord *DGNDecodeSurfaceBoundary(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    const int nNumVerts = static_cast<short>(DGN_WORD(p + 38));
    if (nNumVerts <= 0)
    {
        QOXError(QE_Failure, QOXE_AssertFailed, "numverts <= 0");
        return nullptr;
    }
    auto *psBounds = DGNNewRecord<DGNSurfaceBoundaryRecord>(
        DGNRK_BSPLINE_SURFACE_BOUNDARY);
    DGNCoreRecord *psCore = &psBounds->core;
    DGNReadCoreFields(psDGN, psCore);
    psBounds->number = static_cast<short>(DGN_WORD(p + 36));
    psBounds->numverts = static_cast<short>(nNumVerts);
    psBounds->vertices =
        static_cast<DGNCoord *>(QOXCalloc(nNumVerts, sizeof(DGNCoord)));
    const int nFrac = DGNFindFractions(psCore);
    for (int k = 0; k < nNumVerts && 40 + 8 * (k + 1) <= psDGN->nElemBytes;
         k++)
    {
        DGNCoord *psV = psBounds->vertices + k;
        psV->x = DGN_INT32(p + 40 + 8 * k);
        psV->y = DGN_INT32(p + 44 + 8 * k);
        psV->z = 0.0;
        if (nFrac >= 0 && nFrac + 4 * (k + 1) <= psCore->attr_bytes)
        {
            psV->x += DGNFraction(psCore->attr_data + nFrac + 4 * k);
            psV->y += DGNFraction(psCore->attr_data + nFrac + 4 * k + 2);
        }
    }
    return psCore;
}

DGNCoreRecord *DGNDecodeKnotWeight(DGNFileStruct *psDGN)
{
    const unsigned char *p = psDGN->abyElem;
    const int nAttrIndex = DGN_WORD(p + 30);
    int nCount = (2 * nAttrIndex - 4) / 4;
    if (nCount < 1)
    {
        QOXError(QE_Failure, QOXE_AssertFailed, "numelems < 1");
        return nullptr;
    }
    /* The attribute index may point past the element: only the values
     * inside it are read, the rest are zero. */
    auto *psArray = DGNNewRecord<DGNKnotWeightRecord>(DGNRK_KNOT_WEIGHT);
    DGNCoreRecord *psCore = &psArray->core;
    DGNReadCoreFields(psDGN, psCore);
    /* Room for every value the element's size allows too, which is what
     * the dump and the copy count. */
    const int nAlloc = std::max(nCount, (psDGN->nElemBytes - 36) / 4);
    psArray->array = static_cast<float *>(QOXCalloc(nAlloc, sizeof(float)));
    for (int i = 0; i < nCount && 36 + 4 * (i + 1) <= psDGN->nElemBytes; i++)
        psArray->array[i] =
            static_cast<float>(DGN_INT32(p + 36 + 4 * i) / 2147483647.0);
    return psCore;
}

}  // namespace

/************************************************************************/
/*                          Handle and opening                          */
/************************************************************************/

int DGNTestOpen(const unsigned char *pabyHeader, int nByteCount)
{
    if (pabyHeader == nullptr || nByteCount < 4)
        return FALSE;
    // Cell library.
    if (pabyHeader[0] == 0x08 && pabyHeader[1] == 0x05 &&
        pabyHeader[2] == 0x17 && pabyHeader[3] == 0x00)
        return TRUE;
    // Design file, 3D or 2D.
    if ((pabyHeader[0] == 0xC8 || pabyHeader[0] == 0x08) &&
        pabyHeader[1] == 0x09 && pabyHeader[2] == 0xFE &&
        pabyHeader[3] == 0x02)
        return TRUE;
    return FALSE;
}

DGNFile DGNOpen(const char *pszFilename, int bUpdate)
{
    VALIDATE_POINTER1(pszFilename, "DGNOpen", nullptr);
    VUQLFILE *fp = VUQFOpenL(pszFilename, bUpdate ? "rb+" : "rb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Unable to open `%s' for read access.\n", pszFilename);
        return nullptr;
    }
    unsigned char abyHeader[512] = {};
    const int nHeaderBytes =
        static_cast<int>(VUQFReadL(abyHeader, 1, sizeof(abyHeader), fp));
    if (!DGNTestOpen(abyHeader, nHeaderBytes))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "File `%s' does not have expected DGN header.\n",
                 pszFilename);
        VUQFCloseL(fp);
        return nullptr;
    }
    VUQRewindL(fp);

    auto *psDGN = new (std::nothrow) DGNFileStruct();
    if (psDGN == nullptr)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory");
        VUQFCloseL(fp);
        return nullptr;
    }
    psDGN->fp = fp;
    psDGN->dimension = abyHeader[0] == 0xC8 ? 3 : 2;
    return psDGN;
}

void DGNClose(DGNFile hDGN)
{
    if (hDGN == nullptr)
        return;
    if (hDGN->fp != nullptr)
        VUQFCloseL(hDGN->fp);
    VUQFree(hDGN->element_index);
    delete hDGN;
}

int DGNGetDimension(DGNFile hDGN)
{
    VALIDATE_POINTER1(hDGN, "DGNGetDimension", 2);
    return hDGN->dimension;
}

void DGNSetOptions(DGNFile hDGN, int nOptions)
{
    VALIDATE_POINTER0(hDGN, "DGNSetOptions");
    hDGN->options = nOptions;
}

/************************************************************************/
/*                           Loading elements                           */
/************************************************************************/

bool DGNLoadNextRaw(DGNFileStruct *psDGN, int *pnType, int *pnLevel)
{
    unsigned char *p = psDGN->abyElem;
    if (VUQFReadL(p, 1, 4, psDGN->fp) != 4)
        return false;
    if (p[0] == 0xFF && p[1] == 0xFF)
        return false;
    const int nWords = DGN_WORD(p + 2);
    if (static_cast<int>(VUQFReadL(p + 4, 2, nWords, psDGN->fp)) != nWords)
        return false;

    psDGN->nElemBytes = 4 + 2 * nWords;
    const int nClearEnd =
        std::min(psDGN->nElemBytes + DGN_CLEAR_TAIL, DGN_MAX_ELEM_BYTES + 1);
    memset(p + psDGN->nElemBytes, 0, nClearEnd - psDGN->nElemBytes);
    p[DGN_MAX_ELEM_BYTES] = 0;
    psDGN->next_element_id++;

    if (pnType != nullptr)
        *pnType = p[1] & 0x7f;
    if (pnLevel != nullptr)
        *pnLevel = p[0] & 0x3f;
    return true;
}

DGNCoreRecord *DGNDecodeElement(DGNFileStruct *psDGN)
{
    const int nType = psDGN->abyElem[1] & 0x7f;
    const int nLevel = psDGN->abyElem[0] & 0x3f;
    DGNCoreRecord *psCore = nullptr;

    switch (nType)
    {
        case DGNT_CELL_HEADER:
            psCore = DGNDecodeCellHeader(psDGN);
            break;
        case DGNT_CELL_LIBRARY:
            psCore = DGNDecodeCellLibrary(psDGN);
            break;
        case DGNT_LINE:
        case DGNT_LINE_STRING:
        case DGNT_SHAPE:
        case DGNT_CURVE:
        case DGNT_BSPLINE_POLE:
            psCore = DGNDecodeMultiPoint(psDGN);
            break;
        case DGNT_GROUP_DATA:
            if (nLevel == 1)
                psCore = DGNDecodeColorTable(psDGN);
            break;
        case DGNT_ELLIPSE:
        case DGNT_ARC:
            psCore = DGNDecodeArc(psDGN);
            break;
        case DGNT_TEXT:
            psCore = DGNDecodeText(psDGN);
            break;
        case DGNT_TEXT_NODE:
            psCore = DGNDecodeTextNode(psDGN);
            break;
        case DGNT_TCB:
            psCore = DGNDecodeTcb(psDGN);
            break;
        case DGNT_COMPLEX_CHAIN_HEADER:
        case DGNT_COMPLEX_SHAPE_HEADER:
        case DGNT_3DSURFACE_HEADER:
        case DGNT_3DSOLID_HEADER:
            psCore = DGNDecodeComplexHeader(psDGN);
            break;
        case DGNT_CONE:
            psCore = DGNDecodeCone(psDGN);
            if (psCore == nullptr)
                return nullptr;
            break;
        case DGNT_TAG_VALUE:
            psCore = DGNDecodeTagValue(psDGN);
            break;
        case DGNT_APPLICATION_ELEM:
            if (nLevel == 24)
            {
                psCore = DGNDecodeTagSet(psDGN);
                if (psCore == nullptr)
                    return nullptr;
            }
            break;
        case DGNT_BSPLINE_SURFACE_HEADER:
            psCore = DGNDecodeSurfaceHeader(psDGN);
            break;
        case DGNT_BSPLINE_CURVE_HEADER:
            psCore = DGNDecodeCurveHeader(psDGN);
            break;
        case DGNT_BSPLINE_SURFACE_BOUNDARY:
            psCore = DGNDecodeSurfaceBoundary(psDGN);
            if (psCore == nullptr)
                return nullptr;
            break;
        case DGNT_BSPLINE_KNOT:
        case DGNT_BSPLINE_WEIGHT_FACTOR:
            psCore = DGNDecodeKnotWeight(psDGN);
            if (psCore == nullptr)
                return nullptr;
            break;
        case DGNT_SHARED_CELL_DEFN:
        {
            auto *psShared =
                DGNNewRecord<DGNSharedCellDefnRecord>(DGNRK_SHARED_CELL_DEFN);
            DGNReadCoreFields(psDGN, &psShared->core);
            psShared->totlength = DGN_WORD(psDGN->abyElem + 36);
            psCore = &psShared->core;
            break;
        }
        default:
            break;
    }

    if (psCore == nullptr)
    {
        // Decoders that fail report it; the plain multipoint failure too.
        if (nType == DGNT_LINE_STRING || nType == DGNT_SHAPE ||
            nType == DGNT_CURVE || nType == DGNT_BSPLINE_POLE)
            return nullptr;
        psCore = static_cast<DGNCoreRecord *>(
            QOXCalloc(sizeof(DGNCoreRecord), 1));
        psCore->record_kind = DGNRK_CORE;
        DGNReadCoreFields(psDGN, psCore);
    }

    if (psCore->record_kind == DGNRK_CORE ||
        (psDGN->options & DGN_OPT_CAPTURE_RAW))
    {
        psCore->raw_bytes = psDGN->nElemBytes;
        psCore->raw_data =
            static_cast<unsigned char *>(QOXMalloc(psCore->raw_bytes));
        memcpy(psCore->raw_data, psDGN->abyElem, psCore->raw_bytes);
    }

    psCore->element_id = psDGN->next_element_id - 1;
    psCore->offset =
        static_cast<int>(VUQFTellL(psDGN->fp)) - psDGN->nElemBytes;
    psCore->size = psDGN->nElemBytes;
    return psCore;
}

/************************************************************************/
/*                            DGNReadElement()                          */
/************************************************************************/

DGNCoreRecord *DGNReadElement(DGNFile hDGN)
{
    VALIDATE_POINTER1(hDGN, "DGNReadElement", nullptr);
    DGNFileStruct *psDGN = hDGN;

    while (true)
    {
        int nType = 0;
        int nLevel = 0;
        if (!DGNLoadNextRaw(psDGN, &nType, &nLevel))
            return nullptr;

        bool bInsideFilter = true;
        if (psDGN->has_spatial_filter)
        {
            if (!psDGN->sf_converted_to_uor)
                DGNSpatialFilterToUOR(psDGN);

            if (psDGN->sf_converted_to_uor && DGNTypeHasRange(nType))
            {
                const unsigned char *p = psDGN->abyElem;
                const unsigned int nXMin = DGN_UINT32(p + 4);
                const unsigned int nYMin = DGN_UINT32(p + 8);
                const unsigned int nXMax = DGN_UINT32(p + 16);
                const unsigned int nYMax = DGN_UINT32(p + 20);
                if (nXMin > psDGN->sf_max_x || nYMin > psDGN->sf_max_y ||
                    nXMax < psDGN->sf_min_x || nYMax < psDGN->sf_min_y)
                    bInsideFilter = false;
            }

            const bool bComplex = (psDGN->abyElem[0] & 0x80) != 0;
            if (nType == DGNT_COMPLEX_CHAIN_HEADER ||
                nType == DGNT_COMPLEX_SHAPE_HEADER)
            {
                psDGN->in_complex_group = true;
                psDGN->select_complex_group = bInsideFilter;
            }
            else if (bComplex)
            {
                if (psDGN->in_complex_group)
                    bInsideFilter = psDGN->select_complex_group;
            }
            else
                psDGN->in_complex_group = false;
        }
        if (bInsideFilter)
            return DGNDecodeElement(psDGN);
    }
}

/************************************************************************/
/*                           Positioning                                */
/************************************************************************/

void DGNRewind(DGNFile hDGN)
{
    VALIDATE_POINTER0(hDGN, "DGNRewind");
    VUQRewindL(hDGN->fp);
    hDGN->next_element_id = 0;
    hDGN->in_complex_group = false;
}

int DGNGotoElement(DGNFile hDGN, int iElement)
{
    VALIDATE_POINTER1(hDGN, "DGNGotoElement", FALSE);
    DGNBuildIndex(hDGN);
    if (iElement < 0 || iElement >= hDGN->element_count)
        return FALSE;
    if (VUQFSeekL(hDGN->fp,
                  static_cast<vuq_l_offset>(
                      hDGN->element_index[iElement].offset),
                  SEEK_SET) != 0)
        return FALSE;
    hDGN->next_element_id = iElement;
    hDGN->in_complex_group = false;
    return TRUE;
}

/************************************************************************/
/*                              The index                               */
/************************************************************************/

void DGNBuildIndex(DGNFileStruct *psDGN)
{
    if (psDGN->index_built)
        return;
    psDGN->index_built = true;

    DGNRewind(psDGN);
    int nMaxElements = 0;
    long long nLastOffset = static_cast<long long>(VUQFTellL(psDGN->fp));
    int nType = 0;
    int nLevel = 0;
    while (DGNLoadNextRaw(psDGN, &nType, &nLevel))
    {
        if (psDGN->element_count == nMaxElements)
        {
            const int nNewMax = static_cast<int>(nMaxElements * 1.5) + 500;
            auto *pasNew = static_cast<DGNIndexEntry *>(VUQRealloc(
                psDGN->element_index, nNewMax * sizeof(DGNIndexEntry)));
            if (pasNew == nullptr)
            {
                QOXError(QE_Failure, QOXE_NoMemory,
                         "Out of memory building the element index");
                break;
            }
            psDGN->element_index = pasNew;
            nMaxElements = nNewMax;
        }
        DGNIndexEntry *psEI = psDGN->element_index + psDGN->element_count;
        psEI->level = static_cast<unsigned char>(nLevel);
        psEI->type = static_cast<unsigned char>(nType);
        psEI->flags = 0;
        psEI->offset = nLastOffset;
        if (psDGN->abyElem[0] & 0x80)
            psEI->flags |= DGNEIF_COMPLEX;
        if (psDGN->abyElem[1] & 0x80)
            psEI->flags |= DGNEIF_DELETED;

        switch (nType)
        {
            case DGNT_LINE:
            case DGNT_LINE_STRING:
            case DGNT_SHAPE:
            case DGNT_CURVE:
            case DGNT_BSPLINE_POLE:
                psEI->record_kind = DGNRK_MULTIPOINT;
                break;
            case DGNT_GROUP_DATA:
                if (nLevel == 1)
                {
                    psEI->record_kind = DGNRK_COLOR_TABLE;
                    DGNFreeElement(psDGN, DGNDecodeElement(psDGN));
                }
                else
                    psEI->record_kind = DGNRK_CORE;
                break;
            case DGNT_ELLIPSE:
            case DGNT_ARC:
                psEI->record_kind = DGNRK_ARC;
                break;
            case DGNT_COMPLEX_CHAIN_HEADER:
            case DGNT_COMPLEX_SHAPE_HEADER:
            case DGNT_3DSURFACE_HEADER:
            case DGNT_3DSOLID_HEADER:
                psEI->record_kind = DGNRK_COMPLEX_HEADER;
                break;
            case DGNT_TEXT:
                psEI->record_kind = DGNRK_TEXT;
                break;
            case DGNT_TAG_VALUE:
                psEI->record_kind = DGNRK_TAG_VALUE;
                break;
            case DGNT_APPLICATION_ELEM:
                psEI->record_kind =
                    nLevel == 24 ? DGNRK_TAG_SET : DGNRK_CORE;
                break;
            case DGNT_TCB:
                psEI->record_kind = DGNRK_TCB;
                DGNFreeElement(psDGN, DGNDecodeElement(psDGN));
                break;
            case DGNT_CONE:
                psEI->record_kind = DGNRK_CONE;
                break;
            default:
                psEI->record_kind = DGNRK_CORE;
                break;
        }

        if (!(psEI->flags & (DGNEIF_DELETED | DGNEIF_COMPLEX)) &&
            DGNTypeHasRange(nType))
        {
            const unsigned char *p = psDGN->abyElem;
            const unsigned int anLow[3] = {DGN_UINT32(p + 4),
                                           DGN_UINT32(p + 8),
                                           DGN_UINT32(p + 12)};
            const unsigned int anHigh[3] = {DGN_UINT32(p + 16),
                                            DGN_UINT32(p + 20),
                                            DGN_UINT32(p + 24)};
            if (psDGN->got_bounds)
            {
                psDGN->min_x = std::min(psDGN->min_x, anLow[0]);
                psDGN->min_y = std::min(psDGN->min_y, anLow[1]);
                psDGN->min_z = std::min(psDGN->min_z, anLow[2]);
                psDGN->max_x = std::max(psDGN->max_x, anHigh[0]);
                psDGN->max_y = std::max(psDGN->max_y, anHigh[1]);
                psDGN->max_z = std::max(psDGN->max_z, anHigh[2]);
            }
            else
            {
                psDGN->min_x = anLow[0];
                psDGN->min_y = anLow[1];
                psDGN->min_z = anLow[2];
                psDGN->max_x = anHigh[0];
                psDGN->max_y = anHigh[1];
                psDGN->max_z = anHigh[2];
                psDGN->got_bounds = true;
            }
        }

        psDGN->element_count++;
        nLastOffset = static_cast<long long>(VUQFTellL(psDGN->fp));
    }
    DGNRewind(psDGN);
    psDGN->max_element_count = nMaxElements;
}

const DGNIndexEntry *DGNGetElementIndex(DGNFile hDGN, int *pnElementCount)
{
    VALIDATE_POINTER1(hDGN, "DGNGetElementIndex", nullptr);
    DGNBuildIndex(hDGN);
    if (pnElementCount != nullptr)
        *pnElementCount = hDGN->element_count;
    return hDGN->element_index;
}

int DGNGetExtents(DGNFile hDGN, double *padfExtents)
{
    VALIDATE_POINTER1(hDGN, "DGNGetExtents", FALSE);
    VALIDATE_POINTER1(padfExtents, "DGNGetExtents", FALSE);
    DGNBuildIndex(hDGN);
    if (!hDGN->got_bounds)
        return FALSE;
    DGNCoord sMin = {static_cast<double>(hDGN->min_x) - 2147483648.0,
                     static_cast<double>(hDGN->min_y) - 2147483648.0,
                     static_cast<double>(hDGN->min_z) - 2147483648.0};
    DGNCoord sMax = {static_cast<double>(hDGN->max_x) - 2147483648.0,
                     static_cast<double>(hDGN->max_y) - 2147483648.0,
                     static_cast<double>(hDGN->max_z) - 2147483648.0};
    DGNTransformPoint(hDGN, &sMin);
    DGNTransformPoint(hDGN, &sMax);
    padfExtents[0] = sMin.x;
    padfExtents[1] = sMin.y;
    padfExtents[2] = sMin.z;
    padfExtents[3] = sMax.x;
    padfExtents[4] = sMax.y;
    padfExtents[5] = sMax.z;
    return TRUE;
}

int DGNGetElementExtents(DGNFile hDGN, DGNCoreRecord *psElement,
                         DGNCoord *psMin, DGNCoord *psMax)
{
    VALIDATE_POINTER1(hDGN, "DGNGetElementExtents", FALSE);
    VALIDATE_POINTER1(psElement, "DGNGetElementExtents", FALSE);

    const unsigned char *pabyData = nullptr;
    if (psElement->raw_data != nullptr && psElement->raw_bytes >= 28)
        pabyData = psElement->raw_data;
    else if (psElement->element_id == hDGN->next_element_id - 1)
        pabyData = hDGN->abyElem;
    else
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "DGNGetElementExtents() fails because the requested "
                 "element does not have raw data available.");
        return FALSE;
    }
    if (!DGNTypeHasRange(psElement->type))
        return FALSE;

    DGNCoord sMin = {static_cast<double>(DGN_UINT32(pabyData + 4)) -
                         2147483648.0,
                     static_cast<double>(DGN_UINT32(pabyData + 8)) -
                         2147483648.0,
                     static_cast<double>(DGN_UINT32(pabyData + 12)) -
                         2147483648.0};
    DGNCoord sMax = {static_cast<double>(DGN_UINT32(pabyData + 16)) -
                         2147483648.0,
                     static_cast<double>(DGN_UINT32(pabyData + 20)) -
                         2147483648.0,
                     static_cast<double>(DGN_UINT32(pabyData + 24)) -
                         2147483648.0};
    DGNTransformPoint(hDGN, &sMin);
    DGNTransformPoint(hDGN, &sMax);
    if (psMin != nullptr)
        *psMin = sMin;
    if (psMax != nullptr)
        *psMax = sMax;
    return TRUE;
}

/************************************************************************/
/*                            Spatial filter                            */
/************************************************************************/

void DGNSpatialFilterToUOR(DGNFileStruct *psDGN)
{
    if (psDGN->sf_converted_to_uor || !psDGN->has_spatial_filter ||
        !psDGN->got_tcb)
        return;

    auto ToUOR = [psDGN](double dfValue, double dfOrigin)
    {
        double dfUOR = (dfValue + dfOrigin) / psDGN->scale;
        dfUOR = std::max(-2147483647.0, std::min(2147483647.0, dfUOR));
        return static_cast<unsigned int>(dfUOR + 2147483648.0);
    };
    psDGN->sf_min_x = ToUOR(psDGN->sf_min_x_geo, psDGN->origin_x);
    psDGN->sf_min_y = ToUOR(psDGN->sf_min_y_geo, psDGN->origin_y);
    psDGN->sf_max_x = ToUOR(psDGN->sf_max_x_geo, psDGN->origin_x);
    psDGN->sf_max_y = ToUOR(psDGN->sf_max_y_geo, psDGN->origin_y);
    psDGN->sf_converted_to_uor = true;
}

void DGNSetSpatialFilter(DGNFile hDGN, double dfXMin, double dfYMin,
                         double dfXMax, double dfYMax)
{
    VALIDATE_POINTER0(hDGN, "DGNSetSpatialFilter");
    if (dfXMin == 0.0 && dfXMax == 0.0 && dfYMin == 0.0 && dfYMax == 0.0)
    {
        hDGN->has_spatial_filter = false;
        return;
    }
    hDGN->has_spatial_filter = true;
    hDGN->sf_converted_to_uor = false;
    hDGN->sf_min_x_geo = dfXMin;
    hDGN->sf_min_y_geo = dfYMin;
    hDGN->sf_max_x_geo = dfXMax;
    hDGN->sf_max_y_geo = dfYMax;
    DGNSpatialFilterToUOR(hDGN);
}

/************************************************************************/
/*                             DGNLoadTCB()                             */
/************************************************************************/

int DGNLoadTCB(DGNFile hDGN)
{
    VALIDATE_POINTER1(hDGN, "DGNLoadTCB", FALSE);
    if (hDGN->got_tcb)
        return TRUE;
    while (!hDGN->got_tcb)
    {
        DGNCoreRecord *psElem = DGNReadElement(hDGN);
        if (psElem == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "DGNLoadTCB() - unable to find TCB in file.");
            return FALSE;
        }
        DGNFreeElement(hDGN, psElem);
    }
    return TRUE;
}
