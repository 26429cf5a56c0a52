/*
 * dgnhelp.cpp: the DGN library's small services: numeric and radix-50
 * encodings, type names, colours, attribute linkages, freeing and dumping
 * element records.
 */
#include "dgnlibp.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_float.h"
#include "qox_string.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

namespace
{

const unsigned char abyDefaultPCT[256][3] = {
    {255, 255, 255}, {0, 0, 255},     {0, 255, 0},     {255, 0, 0},
    {255, 255, 0},   {255, 0, 255},   {255, 127, 0},   {0, 255, 255},
    {64, 64, 64},    {192, 192, 192}, {254, 0, 96},    {160, 224, 0},
    {0, 254, 160},   {128, 0, 160},   {176, 176, 176}, {0, 240, 240},
    {240, 240, 240}, {0, 0, 240},     {0, 240, 0},     {240, 0, 0},
    {240, 240, 0},   {240, 0, 240},   {240, 122, 0},   {0, 240, 240},
    {240, 240, 240}, {0, 0, 240},     {0, 240, 0},     {240, 0, 0},
    {240, 240, 0},   {240, 0, 240},   {240, 122, 0},   {0, 225, 225},
    {225, 225, 225}, {0, 0, 225},     {0, 225, 0},     {225, 0, 0},
    {225, 225, 0},   {225, 0, 225},   {225, 117, 0},   {0, 225, 225},
    {225, 225, 225}, {0, 0, 225},     {0, 225, 0},     {225, 0, 0},
    {225, 225, 0},   {225, 0, 225},   {225, 117, 0},   {0, 210, 210},
    {210, 210, 210}, {0, 0, 210},     {0, 210, 0},     {210, 0, 0},
    {210, 210, 0},   {210, 0, 210},   {210, 112, 0},   {0, 210, 210},
    {210, 210, 210}, {0, 0, 210},     {0, 210, 0},     {210, 0, 0},
    {210, 210, 0},   {210, 0, 210},   {210, 112, 0},   {0, 195, 195},
    {195, 195, 195}, {0, 0, 195},     {0, 195, 0},     {195, 0, 0},
    {195, 195, 0},   {195, 0, 195},   {195, 107, 0},   {0, 195, 195},
    {195, 195, 195}, {0, 0, 195},     {0, 195, 0},     {195, 0, 0},
    {195, 195, 0},   {195, 0, 195},   {195, 107, 0},   {0, 180, 180},
    {180, 180, 180}, {0, 0, 180},     {0, 180, 0},     {180, 0, 0},
    {180, 180, 0},   {180, 0, 180},   {180, 102, 0},   {0, 180, 180},
    {180, 180, 180}, {0, 0, 180},     {0, 180, 0},     {180, 0, 0},
    {180, 180, 0},   {180, 0, 180},   {180, 102, 0},   {0, 165, 165},
    {165, 165, 165}, {0, 0, 165},     {0, 165, 0},     {165, 0, 0},
    {165, 165, 0},   {165, 0, 165},   {165, 97, 0},    {0, 165, 165},
    {165, 165, 165}, {0, 0, 165},     {0, 165, 0},     {165, 0, 0},
    {165, 165, 0},   {165, 0, 165},   {165, 97, 0},    {0, 150, 150},
    {150, 150, 150}, {0, 0, 150},     {0, 150, 0},     {150, 0, 0},
    {150, 150, 0},   {150, 0, 150},   {150, 92, 0},    {0, 150, 150},
    {150, 150, 150}, {0, 0, 150},     {0, 150, 0},     {150, 0, 0},
    {150, 150, 0},   {150, 0, 150},   {150, 92, 0},    {0, 135, 135},
    {135, 135, 135}, {0, 0, 135},     {0, 135, 0},     {135, 0, 0},
    {135, 135, 0},   {135, 0, 135},   {135, 87, 0},    {0, 135, 135},
    {135, 135, 135}, {0, 0, 135},     {0, 135, 0},     {135, 0, 0},
    {135, 135, 0},   {135, 0, 135},   {135, 87, 0},    {0, 120, 120},
    {120, 120, 120}, {0, 0, 120},     {0, 120, 0},     {120, 0, 0},
    {120, 120, 0},   {120, 0, 120},   {120, 82, 0},    {0, 120, 120},
    {120, 120, 120}, {0, 0, 120},     {0, 120, 0},     {120, 0, 0},
    {120, 120, 0},   {120, 0, 120},   {120, 82, 0},    {0, 105, 105},
    {105, 105, 105}, {0, 0, 105},     {0, 105, 0},     {105, 0, 0},
    {105, 105, 0},   {105, 0, 105},   {105, 77, 0},    {0, 105, 105},
    {105, 105, 105}, {0, 0, 105},     {0, 105, 0},     {105, 0, 0},
    {105, 105, 0},   {105, 0, 105},   {105, 77, 0},    {0, 90, 90},
    {90, 90, 90},    {0, 0, 90},      {0, 90, 0},      {90, 0, 0},
    {90, 90, 0},     {90, 0, 90},     {90, 72, 0},     {0, 90, 90},
    {90, 90, 90},    {0, 0, 90},      {0, 90, 0},      {90, 0, 0},
    {90, 90, 0},     {90, 0, 90},     {90, 72, 0},     {0, 75, 75},
    {75, 75, 75},    {0, 0, 75},      {0, 75, 0},      {75, 0, 0},
    {75, 75, 0},     {75, 0, 75},     {75, 67, 0},     {0, 75, 75},
    {75, 75, 75},    {0, 0, 75},      {0, 75, 0},      {75, 0, 0},
    {75, 75, 0},     {75, 0, 75},     {75, 67, 0},     {0, 60, 60},
    {60, 60, 60},    {0, 0, 60},      {0, 60, 0},      {60, 0, 0},
    {60, 60, 0},     {60, 0, 60},     {60, 62, 0},     {0, 60, 60},
    {60, 60, 60},    {0, 0, 60},      {0, 60, 0},      {60, 0, 0},
    {60, 60, 0},     {60, 0, 60},     {60, 62, 0},     {0, 45, 45},
    {45, 45, 45},    {0, 0, 45},      {0, 45, 0},      {45, 0, 0},
    {45, 45, 0},     {45, 0, 45},     {45, 57, 0},     {0, 45, 45},
    {45, 45, 45},    {0, 0, 45},      {0, 45, 0},      {45, 0, 0},
    {45, 45, 0},     {45, 0, 45},     {45, 57, 0},     {0, 30, 30},
    {30, 30, 30},    {0, 0, 30},      {0, 30, 0},      {30, 0, 0},
    {30, 30, 0},     {30, 0, 30},     {30, 52, 0},     {0, 30, 30},
    {30, 30, 30},    {0, 0, 30},      {0, 30, 0},      {30, 0, 0},
    {30, 30, 0},     {30, 0, 30},     {192, 192, 192}, {28, 0, 100}};

/* Formatted text to the dump stream, with "." as decimal point whatever
 * the locale. */
void DGNPrintf(FILE *fp, const char *pszFormat, ...)
    QOX_PRINT_FUNC_FORMAT(2, 3);
void DGNPrintf(FILE *fp, const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    QOXString osText;
    osText.vPrintf(pszFormat, args);
    va_end(args);
    fwrite(osText.c_str(), 1, osText.size(), fp);
}

}  // namespace

/************************************************************************/
/*                          Numeric encodings                           */
/************************************************************************/

double DGNParseIEEE(const unsigned char *p)
{
    unsigned char abyVax[8];
    memcpy(abyVax, p, 8);
    QOXVaxToIEEEDouble(abyVax);
    double dfValue;
    memcpy(&dfValue, abyVax, 8);
    return dfValue;
}

void DGNStoreIEEE(double dfValue, unsigned char *p)
{
    unsigned char abyVal[8];
    memcpy(abyVal, &dfValue, 8);
    QOXIEEEToVaxDouble(abyVal);
    memcpy(p, abyVal, 8);
}

void DGNRad50ToAscii(unsigned short nRad50, char *pszStr)
{
    unsigned short nValue = nRad50;
    const unsigned short anDiv[3] = {1600, 40, 1};
    for (int i = 0; i < 3; i++)
    {
        const int nCh = nValue / anDiv[i];
        nValue = static_cast<unsigned short>(nValue % anDiv[i]);
        char ch = ' ';
        if (nCh == 0 || nCh == 29)
            ch = ' ';
        else if (nCh >= 1 && nCh <= 26)
            ch = static_cast<char>('A' + nCh - 1);
        else if (nCh == 27)
            ch = '$';
        else if (nCh == 28)
            ch = '.';
        else if (nCh >= 30 && nCh <= 39)
            ch = static_cast<char>('0' + nCh - 30);
        else if (nCh == 40 && i == 0)
            ch = '\0';
        pszStr[i] = ch;
    }
    pszStr[3] = '\0';
}

void DGNAsciiToRad50(const char *pszStr, unsigned short *pnRad50)
{
    unsigned short nRad50 = 0;
    bool bEnded = false;
    for (int i = 0; i < 3; i++)
    {
        unsigned short nValue = 0;
        const char ch = bEnded ? '\0' : pszStr[i];
        if (ch == '\0')
            bEnded = true;
        else if (ch == '$')
            nValue = 27;
        else if (ch == '.')
            nValue = 28;
        else if (ch == ' ')
            nValue = 29;
        else if (ch >= '0' && ch <= '9')
            nValue = static_cast<unsigned short>(ch - '0' + 30);
        else if (ch >= 'a' && ch <= 'z')
            nValue = static_cast<unsigned short>(ch - 'a' + 1);
        else if (ch >= 'A' && ch <= 'Z')
            nValue = static_cast<unsigned short>(ch - 'A' + 1);
        nRad50 = static_cast<unsigned short>(nRad50 * 40 + nValue);
    }
    *pnRad50 = nRad50;
}

void DGNInverseTransformPoint(DGNFileStruct *psDGN, DGNCoord *psPoint)
{
    auto Conv = [psDGN](double dfValue, double dfOrigin)
    {
        const double dfUOR = (dfValue + dfOrigin) / psDGN->scale;
        if (!(dfUOR > -2147483647.0))
            return -2147483647.0;
        if (dfUOR > 2147483647.0)
            return 2147483647.0;
        return std::trunc(dfUOR);
    };
    psPoint->x = Conv(psPoint->x, psDGN->origin_x);
    psPoint->y = Conv(psPoint->y, psDGN->origin_y);
    psPoint->z = Conv(psPoint->z, psDGN->origin_z);
}

void DGNInverseTransformPointToInt(DGNFileStruct *psDGN, DGNCoord *psPoint,
                                  unsigned char *pabyTarget)
{
    DGNCoord sPoint = *psPoint;
    DGNInverseTransformPoint(psDGN, &sPoint);
    const double adfCt[3] = {sPoint.x, sPoint.y, sPoint.z};
    for (int i = 0; i < psDGN->dimension; i++)
        DGN_WRITE_INT32(static_cast<int>(adfCt[i]), pabyTarget + 4 * i);
}

/************************************************************************/
/*                         Types and colours                            */
/************************************************************************/

int DGNElemTypeHasDispHdr(int nElemType)
{
    switch (nElemType)
    {
        case 0:
        case DGNT_CELL_LIBRARY:
        case DGNT_TCB:
        case DGNT_LEVEL_SYMBOLOGY:
        case 32:
        case 44:
        case 48:
        case 49:
        case 50:
        case 51:
        case 57:
        case 60:
        case 61:
        case 62:
        case 63:
            return FALSE;
        default:
            return TRUE;
    }
}

const char *DGNTypeToName(int nType)
{
    static char szNumericResult[16];
    switch (nType)
    {
        case DGNT_CELL_LIBRARY:
            return "Cell Library";
        case DGNT_CELL_HEADER:
            return "Cell Header";
        case DGNT_LINE:
            return "Line";
        case DGNT_LINE_STRING:
            return "Line String";
        case DGNT_GROUP_DATA:
            return "Group Data";
        case DGNT_SHAPE:
            return "Shape";
        case DGNT_TEXT_NODE:
            return "Text Node";
        case DGNT_DIGITIZER_SETUP:
            return "Digitizer Setup";
        case DGNT_TCB:
            return "TCB";
        case DGNT_LEVEL_SYMBOLOGY:
            return "Level Symbology";
        case DGNT_CURVE:
            return "Curve";
        case DGNT_COMPLEX_CHAIN_HEADER:
            return "Complex Chain Header";
        case DGNT_COMPLEX_SHAPE_HEADER:
            return "Complex Shape Header";
        case DGNT_ELLIPSE:
            return "Ellipse";
        case DGNT_ARC:
            return "Arc";
        case DGNT_TEXT:
            return "Text";
        case DGNT_3DSURFACE_HEADER:
            return "3D Surface Header";
        case DGNT_3DSOLID_HEADER:
            return "3D Solid Header";
        case DGNT_BSPLINE_POLE:
            return "B-Spline Pole";
        case DGNT_POINT_STRING:
            return "Point String";
        case DGNT_CONE:
            return "Cone";
        case DGNT_BSPLINE_SURFACE_HEADER:
            return "B-Spline Surface Header";
        case DGNT_BSPLINE_SURFACE_BOUNDARY:
            return "B-Spline Surface Boundary";
        case DGNT_BSPLINE_KNOT:
            return "B-Spline Knot";
        case DGNT_BSPLINE_CURVE_HEADER:
            return "B-Spline Curve Header";
        case DGNT_BSPLINE_WEIGHT_FACTOR:
            return "B-Spline Weight Factor";
        case DGNT_SHARED_CELL_DEFN:
            return "Shared Cell Definition";
        case DGNT_SHARED_CELL_ELEM:
            return "Shared Cell Element";
        case DGNT_TAG_VALUE:
            return "Tag Value";
        case DGNT_APPLICATION_ELEM:
            return "Application Element";
        default:
            QOXsnprintf(szNumericResult, sizeof(szNumericResult), "%d",
                        nType);
            return szNumericResult;
    }
}

int DGNLookupColor(DGNFile hDGN, int nColor, int *pnRed, int *pnGreen,
                   int *pnBlue)
{
    VALIDATE_POINTER1(hDGN, "DGNLookupColor", FALSE);
    if (nColor < 0 || nColor > 255)
        return FALSE;
    const unsigned char *pabyRGB = hDGN->got_color_table
                                       ? hDGN->color_table[nColor]
                                       : abyDefaultPCT[nColor];
    if (pnRed != nullptr)
        *pnRed = pabyRGB[0];
    if (pnGreen != nullptr)
        *pnGreen = pabyRGB[1];
    if (pnBlue != nullptr)
        *pnBlue = pabyRGB[2];
    return TRUE;
}

/************************************************************************/
/*                              Linkages                                */
/************************************************************************/

int DGNGetAttrLinkSize(DGNFile /* hDGN */, DGNCoreRecord *psElement,
                       int nOffset)
{
    if (psElement == nullptr || psElement->attr_data == nullptr ||
        nOffset < 0 || psElement->attr_bytes < nOffset + 4)
        return 0;
    const unsigned char *p = psElement->attr_data + nOffset;
    // Database linkage.
    if (p[0] == 0 && (p[1] & 0x7f) == 0)
        return 8;
    // User data linkage.
    if (p[1] & 0x10)
        return p[0] * 2 + 2;
    return 0;
}

unsigned char *DGNGetLinkage(DGNFile hDGN, DGNCoreRecord *psElement,
                             int iIndex, int *pnLinkageType,
                             int *pnEntityNum, int *pnMSLink, int *pnLinkSize)
{
    VALIDATE_POINTER1(psElement, "DGNGetLinkage", nullptr);
    int nAttrOffset = 0;
    for (int iLinkage = 0;; iLinkage++)
    {
        const int nLinkSize = DGNGetAttrLinkSize(hDGN, psElement, nAttrOffset);
        if (nLinkSize == 0)
            return nullptr;
        if (nLinkSize <= 4)
        {
            QOXError(QE_Failure, QOXE_AssertFailed, "nLinkSize <= 4");
            return nullptr;
        }
        if (nLinkSize + nAttrOffset > psElement->attr_bytes)
        {
            QOXError(QE_Failure, QOXE_AssertFailed,
                     "nLinkSize + nAttrOffset > psElement->attr_bytes");
            return nullptr;
        }
        if (iLinkage == iIndex)
        {
            unsigned char *p = psElement->attr_data + nAttrOffset;
            int nLinkageType = 0;
            int nEntityNum = 0;
            int nMSLink = 0;
            if (p[0] == 0 && (p[1] & 0x7f) == 0)
            {
                nEntityNum = DGN_WORD(p + 2);
                nMSLink = p[4] | (p[5] << 8) | (p[6] << 16);
            }
            else
            {
                nLinkageType = DGN_WORD(p + 2);
                if (nLinkSize == 16 && nLinkageType != DGNLT_SHAPE_FILL)
                {
                    nEntityNum = DGN_WORD(p + 6);
                    nMSLink = DGN_LE_INT32(p + 8);
                }
            }
            if (pnLinkageType != nullptr)
                *pnLinkageType = nLinkageType;
            if (pnEntityNum != nullptr)
                *pnEntityNum = nEntityNum;
            if (pnMSLink != nullptr)
                *pnMSLink = nMSLink;
            if (pnLinkSize != nullptr)
                *pnLinkSize = nLinkSize;
            return p;
        }
        nAttrOffset += nLinkSize;
    }
}

int DGNGetAssocID(DGNFile hDGN, DGNCoreRecord *psElement)
{
    VALIDATE_POINTER1(psElement, "DGNGetAssocID", -1);
    for (int iLink = 0;; iLink++)
    {
        int nLinkType = 0;
        int nLinkSize = 0;
        unsigned char *p = DGNGetLinkage(hDGN, psElement, iLink, &nLinkType,
                                         nullptr, nullptr, &nLinkSize);
        if (p == nullptr)
            return -1;
        if (nLinkType == DGNLT_ASSOC_ID && nLinkSize > 7)
            return DGN_LE_INT32(p + 4);
    }
}

int DGNGetShapeFillInfo(DGNFile hDGN, DGNCoreRecord *psElement, int *pnColor)
{
    VALIDATE_POINTER1(psElement, "DGNGetShapeFillInfo", FALSE);
    for (int iLink = 0;; iLink++)
    {
        int nLinkType = 0;
        int nLinkSize = 0;
        unsigned char *p = DGNGetLinkage(hDGN, psElement, iLink, &nLinkType,
                                         nullptr, nullptr, &nLinkSize);
        if (p == nullptr)
            return FALSE;
        if (nLinkType == DGNLT_SHAPE_FILL && nLinkSize > 8)
        {
            if (pnColor != nullptr)
                *pnColor = p[8];
            return TRUE;
        }
    }
}

/************************************************************************/
/*                           DGNFreeElement()                           */
/************************************************************************/

void DGNFreeElement(DGNFile /* hDGN */, DGNCoreRecord *psElement)
{
    if (psElement == nullptr)
        return;
    VUQFree(psElement->attr_data);
    VUQFree(psElement->raw_data);

    switch (psElement->record_kind)
    {
        case DGNRK_TEXT:
            VUQFree(reinterpret_cast<DGNTextRecord *>(psElement)->string);
            break;
        case DGNRK_MULTIPOINT:
            VUQFree(reinterpret_cast<DGNPointsRecord *>(psElement)->vertices);
            break;
        case DGNRK_BSPLINE_SURFACE_BOUNDARY:
            VUQFree(reinterpret_cast<DGNSurfaceBoundaryRecord *>(psElement)
                        ->vertices);
            break;
        case DGNRK_KNOT_WEIGHT:
            VUQFree(reinterpret_cast<DGNKnotWeightRecord *>(psElement)->array);
            break;
        case DGNRK_TAG_SET:
        {
            auto *psTagSet = reinterpret_cast<DGNTagSetRecord *>(psElement);
            VUQFree(psTagSet->tagSetName);
            if (psTagSet->tagList != nullptr)
            {
                for (int i = 0; i < psTagSet->tagCount; i++)
                {
                    DGNTagDefinition *psTag = psTagSet->tagList + i;
                    VUQFree(psTag->name);
                    VUQFree(psTag->prompt);
                    if (psTag->type == DGNTT_STRING)
                        VUQFree(psTag->defaultValue.string);
                }
            }
            VUQFree(psTagSet->tagList);
            break;
        }
        case DGNRK_TAG_VALUE:
        {
            auto *psTag = reinterpret_cast<DGNTagValueRecord *>(psElement);
            if (psTag->tagType == DGNTT_STRING)
                VUQFree(psTag->tagValue.string);
            break;
        }
        default:
            break;
    }
    VUQFree(psElement);
}

/************************************************************************/
/*                           DGNDumpElement()                           */
/************************************************************************/

void DGNDumpElement(DGNFile hDGN, DGNCoreRecord *psElement, FILE *fp)
{
    VALIDATE_POINTER0(hDGN, "DGNDumpElement");
    VALIDATE_POINTER0(psElement, "DGNDumpElement");
    VALIDATE_POINTER0(fp, "DGNDumpElement");
    DGNFileStruct *psDGN = hDGN;

    DGNPrintf(fp, "\n");
    DGNPrintf(fp, "Element:%-12s Level:%2d id:%-6d ",
               DGNTypeToName(psElement->type), psElement->level,
               psElement->element_id);
    if (psElement->complex)
        DGNPrintf(fp, "(Complex) ");
    if (psElement->deleted)
        DGNPrintf(fp, "(DELETED) ");
    DGNPrintf(fp, "\n");
    DGNPrintf(fp, "  offset=%d  size=%d bytes\n", psElement->offset,
               psElement->size);
    DGNPrintf(fp, "  graphic_group:%-3d color:%d weight:%d style:%d\n",
               psElement->graphic_group, psElement->color, psElement->weight,
               psElement->style);

    if (psElement->properties != 0)
    {
        DGNPrintf(fp, "  properties=%d", psElement->properties);
        static const struct
        {
            int nBit;
            const char *pszName;
        } asBits[] = {{DGNPF_HOLE, ",HOLE"},
                      {DGNPF_SNAPPABLE, ",SNAPPABLE"},
                      {DGNPF_PLANAR, ",PLANAR"},
                      {DGNPF_ORIENTATION, ",ORIENTATION"},
                      {DGNPF_ATTRIBUTES, ",ATTRIBUTES"},
                      {DGNPF_MODIFIED, ",MODIFIED"},
                      {DGNPF_NEW, ",NEW"},
                      {DGNPF_LOCKED, ",LOCKED"}};
        for (const auto &sBit : asBits)
            if (psElement->properties & sBit.nBit)
                DGNPrintf(fp, "%s", sBit.pszName);
        switch (psElement->properties & DGNPF_CLASS)
        {
            case DGNC_PATTERN_COMPONENT:
                DGNPrintf(fp, ",PATTERN_COMPONENT");
                break;
            case DGNC_CONSTRUCTION_ELEMENT:
                DGNPrintf(fp, ",CONSTRUCTION ELEMENT");
                break;
            case DGNC_DIMENSION_ELEMENT:
                DGNPrintf(fp, ",DIMENSION ELEMENT");
                break;
            case DGNC_PRIMARY_RULE_ELEMENT:
                DGNPrintf(fp, ",PRIMARY RULE ELEMENT");
                break;
            case DGNC_LINEAR_PATTERNED_ELEMENT:
                DGNPrintf(fp, ",LINEAR PATTERNED ELEMENT");
                break;
            case DGNC_CONSTRUCTION_RULE_ELEMENT:
                DGNPrintf(fp, ",CONSTRUCTION_RULE_ELEMENT");
                break;
            default:
                break;
        }
        DGNPrintf(fp, "\n");
    }

    switch (psElement->record_kind)
    {
        case DGNRK_MULTIPOINT:
        {
            auto *psLine = reinterpret_cast<DGNPointsRecord *>(psElement);
            for (int i = 0; i < psLine->vertex_count; i++)
                DGNPrintf(fp, "  (%.6f,%.6f,%.6f)\n", psLine->vertices[i].x,
                           psLine->vertices[i].y, psLine->vertices[i].z);
            break;
        }
        case DGNRK_COLOR_TABLE:
        {
            auto *psCT = reinterpret_cast<DGNColorTableRecord *>(psElement);
            DGNPrintf(fp, "  screen_flag: %d\n", psCT->screen_flag);
            for (int i = 0; i < 256; i++)
                DGNPrintf(fp, "  %3d: (%3u,%3u,%3u)\n", i,
                           psCT->color_info[i][0], psCT->color_info[i][1],
                           psCT->color_info[i][2]);
            break;
        }
        case DGNRK_TCB:
        {
            auto *psTCB = reinterpret_cast<DGNTcbRecord *>(psElement);
            DGNPrintf(fp, "  dimension = %d\n", psTCB->dimension);
            DGNPrintf(fp, "  uor_per_subunit = %ld, subunits = `%s'\n",
                       psTCB->uor_per_subunit, psTCB->sub_units);
            DGNPrintf(fp,
                       "  subunits_per_master = %ld, master units = `%s'\n",
                       psTCB->subunits_per_master, psTCB->master_units);
            DGNPrintf(fp, "  origin = (%.5f,%.5f,%.5f)\n", psTCB->origin_x,
                       psTCB->origin_y, psTCB->origin_z);
            for (int iView = 0; iView < 8; iView++)
            {
                const DGNViewRecord *psView = psTCB->views + iView;
                DGNPrintf(fp,
                           "  View%d: flags=%04X, "
                           "levels=%02X%02X%02X%02X%02X%02X%02X%02X\n",
                           iView, psView->flags, psView->levels[0],
                           psView->levels[1], psView->levels[2],
                           psView->levels[3], psView->levels[4],
                           psView->levels[5], psView->levels[6],
                           psView->levels[7]);
                DGNPrintf(fp,
                           "        origin=(%g,%g,%g)\n        "
                           "delta=(%g,%g,%g)\n",
                           psView->origin.x, psView->origin.y,
                           psView->origin.z, psView->delta.x,
                           psView->delta.y, psView->delta.z);
                DGNPrintf(fp,
                           "       trans=(%g,%g,%g,%g,%g,%g,%g,%g,%g)\n",
                           psView->trans[0], psView->trans[1],
                           psView->trans[2], psView->trans[3],
                           psView->trans[4], psView->trans[5],
                           psView->trans[6], psView->trans[7],
                           psView->trans[8]);
            }
            break;
        }
        case DGNRK_ARC:
        {
            auto *psArc = reinterpret_cast<DGNArcRecord *>(psElement);
            if (psDGN->dimension == 2)
                DGNPrintf(fp, "  origin=(%.5f,%.5f), rotation=%f\n",
                           psArc->origin.x, psArc->origin.y, psArc->rotation);
            else
                DGNPrintf(fp, "  origin=(%.5f,%.5f,%.5f), quat=%d,%d,%d,%d\n",
                           psArc->origin.x, psArc->origin.y, psArc->origin.z,
                           psArc->quat[0], psArc->quat[1], psArc->quat[2],
                           psArc->quat[3]);
            DGNPrintf(fp, "  axes=(%.5f,%.5f), start angle=%f, sweep=%f\n",
                       psArc->primary_axis, psArc->secondary_axis,
                       psArc->start_angle, psArc->sweep_angle);
            break;
        }
        case DGNRK_TEXT:
        {
            auto *psText = reinterpret_cast<DGNTextRecord *>(psElement);
            DGNPrintf(fp,
                       "  origin=(%.5f,%.5f), rotation=%f\n"
                       "  font=%d, just=%d, length_mult=%g, height_mult=%g\n"
                       "  string = \"%s\"\n",
                       psText->origin.x, psText->origin.y, psText->rotation,
                       psText->font_id, psText->justification,
                       psText->length_mult, psText->height_mult,
                       psText->string);
            break;
        }
        case DGNRK_TEXT_NODE:
        {
            auto *psNode = reinterpret_cast<DGNTextNodeRecord *>(psElement);
            DGNPrintf(fp, "  totlength=%d, num_texts=%d\n", psNode->totlength,
                       psNode->numelems);
            DGNPrintf(fp,
                       "  origin=(%.5f,%.5f), rotation=%f\n"
                       "  font=%d, just=%d, length_mult=%g, height_mult=%g\n",
                       psNode->origin.x, psNode->origin.y, psNode->rotation,
                       psNode->font_id, psNode->justification,
                       psNode->length_mult, psNode->height_mult);
            DGNPrintf(fp, "  max_length=%d, used=%d,", psNode->max_length,
                       psNode->used);
            DGNPrintf(fp, "  node_number=%d\n", psNode->node_number);
            break;
        }
        case DGNRK_COMPLEX_HEADER:
        {
            auto *psHdr = reinterpret_cast<DGNComplexHeaderRecord *>(psElement);
            DGNPrintf(fp, "  totlength=%d, numelems=%d\n", psHdr->totlength,
                       psHdr->numelems);
            if (psElement->type == DGNT_3DSOLID_HEADER ||
                psElement->type == DGNT_3DSURFACE_HEADER)
                DGNPrintf(fp, "  surftype=%d, boundelms=%d\n",
                           psHdr->surftype, psHdr->boundelms);
            break;
        }
        case DGNRK_CELL_HEADER:
        {
            auto *psCell = reinterpret_cast<DGNCellHeaderRecord *>(psElement);
            DGNPrintf(fp,
                       "  totlength=%d, name=%s, class=%x, "
                       "levels=%02x%02x%02x%02x\n",
                       psCell->totlength, psCell->name, psCell->cclass,
                       psCell->levels[0], psCell->levels[1],
                       psCell->levels[2], psCell->levels[3]);
            DGNPrintf(fp,
                       "  rnglow=(%.5f,%.5f,%.5f)\n"
                       "  rnghigh=(%.5f,%.5f,%.5f)\n",
                       psCell->rnglow.x, psCell->rnglow.y, psCell->rnglow.z,
                       psCell->rnghigh.x, psCell->rnghigh.y,
                       psCell->rnghigh.z);
            DGNPrintf(fp, "  origin=(%.5f,%.5f,%.5f)\n", psCell->origin.x,
                       psCell->origin.y, psCell->origin.z);
            if (psDGN->dimension == 2)
                DGNPrintf(fp, "  xscale=%g, yscale=%g, rotation=%g\n",
                           psCell->xscale, psCell->yscale, psCell->rotation);
            else
                DGNPrintf(fp, "  trans=%g,%g,%g,%g,%g,%g,%g,%g,%g\n",
                           psCell->trans[0], psCell->trans[1],
                           psCell->trans[2], psCell->trans[3],
                           psCell->trans[4], psCell->trans[5],
                           psCell->trans[6], psCell->trans[7],
                           psCell->trans[8]);
            break;
        }
        case DGNRK_TAG_VALUE:
        {
            auto *psTag = reinterpret_cast<DGNTagValueRecord *>(psElement);
            DGNPrintf(fp,
                       "  tagType=%d, tagSet=%d, tagIndex=%d, tagLength=%d\n",
                       psTag->tagType, psTag->tagSet, psTag->tagIndex,
                       psTag->tagLength);
            if (psTag->tagType == DGNTT_STRING)
                DGNPrintf(fp, "  value=%s\n", psTag->tagValue.string);
            else if (psTag->tagType == DGNTT_INTEGER)
                DGNPrintf(fp, "  value=%d\n", psTag->tagValue.integer);
            else if (psTag->tagType == DGNTT_FLOAT)
                DGNPrintf(fp, "  value=%g\n", psTag->tagValue.real);
            break;
        }
        case DGNRK_TAG_SET:
        {
            auto *psTagSet = reinterpret_cast<DGNTagSetRecord *>(psElement);
            DGNPrintf(fp,
                       "  tagSetName=%s, tagSet=%d, tagCount=%d, flags=%d\n",
                       psTagSet->tagSetName, psTagSet->tagSet,
                       psTagSet->tagCount, psTagSet->flags);
            for (int iTag = 0; iTag < psTagSet->tagCount; iTag++)
            {
                const DGNTagDefinition *psTag = psTagSet->tagList + iTag;
                DGNPrintf(fp, "    %d: name=%s, type=%d, prompt=%s",
                           psTag->id, psTag->name, psTag->type,
                           psTag->prompt);
                if (psTag->type == DGNTT_STRING)
                    DGNPrintf(fp, ", default=%s\n",
                               psTag->defaultValue.string);
                else if (psTag->type == DGNTT_INTEGER || psTag->type == 5)
                    DGNPrintf(fp, ", default=%d\n",
                               psTag->defaultValue.integer);
                else if (psTag->type == DGNTT_FLOAT)
                    DGNPrintf(fp, ", default=%g\n", psTag->defaultValue.real);
                else
                    DGNPrintf(fp, ", default=<unknown>\n");
            }
            break;
        }
        case DGNRK_CELL_LIBRARY:
        {
            auto *psCL = reinterpret_cast<DGNCellLibraryRecord *>(psElement);
            DGNPrintf(fp,
                       "  name=%s, class=%x, levels=%02x%02x%02x%02x, "
                       "numwords=%d\n",
                       psCL->name, psCL->cclass, psCL->levels[0],
                       psCL->levels[1], psCL->levels[2], psCL->levels[3],
                       psCL->numwords);
            DGNPrintf(fp, "  dispsymb=%d, description=%s\n", psCL->dispsymb,
                       psCL->description);
            break;
        }
        case DGNRK_CONE:
        {
            auto *psCone = reinterpret_cast<DGNConeRecord *>(psElement);
            DGNPrintf(fp,
                       "  center_1=(%g,%g,%g) radius=%g\n"
                       "  center_2=(%g,%g,%g) radius=%g\n"
                       "  quat=%d,%d,%d,%d unknown=%d\n",
                       psCone->center_1.x, psCone->center_1.y,
                       psCone->center_1.z, psCone->radius_1,
                       psCone->center_2.x, psCone->center_2.y,
                       psCone->center_2.z, psCone->radius_2, psCone->quat[0],
                       psCone->quat[1], psCone->quat[2], psCone->quat[3],
                       psCone->unknown);
            break;
        }
        case DGNRK_BSPLINE_SURFACE_HEADER:
        {
            auto *psSpline =
                reinterpret_cast<DGNSplineSurfaceHeaderRecord *>(psElement);
            DGNPrintf(fp, "  desc_words=%ld, curve type=%u\n",
                       psSpline->desc_words, psSpline->curve_type);
            DGNPrintf(fp, "  U: properties=%02x", psSpline->u_properties);
            if (psSpline->u_properties & DGNBSC_CURVE_DISPLAY)
                DGNPrintf(fp, ",CURVE_DISPLAY");
            if (psSpline->u_properties & DGNBSC_POLY_DISPLAY)
                DGNPrintf(fp, ",POLY_DISPLAY");
            if (psSpline->u_properties & DGNBSC_RATIONAL)
                DGNPrintf(fp, ",RATIONAL");
            if (psSpline->u_properties & DGNBSC_CLOSED)
                DGNPrintf(fp, ",CLOSED");
            DGNPrintf(fp, "\n");
            DGNPrintf(fp, "     order=%u\n  %d poles, %d knots, %d rule lines\n",
                       psSpline->u_order, psSpline->num_poles_u,
                       psSpline->num_knots_u, psSpline->rule_lines_u);
            DGNPrintf(fp, "  V: properties=%02x", psSpline->v_properties);
            if (psSpline->v_properties & DGNBSS_ARC_SPACING)
                DGNPrintf(fp, ",ARC_SPACING");
            if (psSpline->v_properties & DGNBSS_CLOSED)
                DGNPrintf(fp, ",CLOSED");
            DGNPrintf(fp, "\n");
            DGNPrintf(fp, "     order=%u\n  %d poles, %d knots, %d rule lines\n",
                       psSpline->v_order, psSpline->num_poles_v,
                       psSpline->num_knots_v, psSpline->rule_lines_v);
            break;
        }
        case DGNRK_BSPLINE_CURVE_HEADER:
        {
            auto *psSpline =
                reinterpret_cast<DGNSplineCurveHeaderRecord *>(psElement);
            DGNPrintf(fp, "  desc_words=%ld, curve type=%u\n  properties=%02x",
                       psSpline->desc_words, psSpline->curve_type,
                       psSpline->properties);
            if (psSpline->properties & DGNBSC_CURVE_DISPLAY)
                DGNPrintf(fp, ",CURVE_DISPLAY");
            if (psSpline->properties & DGNBSC_POLY_DISPLAY)
                DGNPrintf(fp, ",POLY_DISPLAY");
            if (psSpline->properties & DGNBSC_RATIONAL)
                DGNPrintf(fp, ",RATIONAL");
            if (psSpline->properties & DGNBSC_CLOSED)
                DGNPrintf(fp, ",CLOSED");
            DGNPrintf(fp, "\n");
            DGNPrintf(fp, "  order=%u\n  %d poles, %d knots\n",
                       psSpline->order, psSpline->num_poles,
                       psSpline->num_knots);
            break;
        }
        case DGNRK_BSPLINE_SURFACE_BOUNDARY:
        {
            auto *psBounds =
                reinterpret_cast<DGNSurfaceBoundaryRecord *>(psElement);
            DGNPrintf(fp, "  boundary number=%d, # vertices=%d\n",
                       psBounds->number, psBounds->numverts);
            for (int i = 0; i < psBounds->numverts; i++)
                DGNPrintf(fp, "  (%.6f,%.6f)\n", psBounds->vertices[i].x,
                           psBounds->vertices[i].y);
            break;
        }
        case DGNRK_KNOT_WEIGHT:
        {
            auto *psArray = reinterpret_cast<DGNKnotWeightRecord *>(psElement);
            const int nCount = (psElement->size - 36) / 4;
            for (int i = 0; i < nCount; i++)
                DGNPrintf(fp, "  %.6f\n", psArray->array[i]);
            break;
        }
        case DGNRK_SHARED_CELL_DEFN:
        {
            auto *psShared =
                reinterpret_cast<DGNSharedCellDefnRecord *>(psElement);
            DGNPrintf(fp, "  totlength=%d\n", psShared->totlength);
            break;
        }
        default:
            break;
    }

    if (psElement->attr_bytes > 0)
    {
        DGNPrintf(fp, "Attributes (%d bytes):\n", psElement->attr_bytes);
        for (int iLink = 0;; iLink++)
        {
            int nLinkType = 0;
            int nEntityNum = 0;
            int nMSLink = 0;
            int nLinkSize = 0;
            unsigned char *pabyData =
                DGNGetLinkage(hDGN, psElement, iLink, &nLinkType, &nEntityNum,
                              &nMSLink, &nLinkSize);
            if (pabyData == nullptr)
                break;
            DGNPrintf(fp, "Type=0x%04x", nLinkType);
            if (nMSLink != 0 || nEntityNum != 0)
                DGNPrintf(fp, ", EntityNum=%d, MSLink=%d", nEntityNum,
                           nMSLink);
            DGNPrintf(fp, "\n  0x");
            for (int i = 0; i < nLinkSize; i++)
                DGNPrintf(fp, "%02x", pabyData[i]);
            DGNPrintf(fp, "\n");
        }
    }
}
