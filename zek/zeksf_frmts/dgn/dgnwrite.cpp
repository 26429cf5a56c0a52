/*
 * dgnwrite.cpp: creating DGN files from a seed, building element records
 * with their raw bytes, linkages, and appending, rewriting and resizing
 * elements.
 */
#include "dgnlibp.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

template <class T> T *DGNNewWriteRecord(int nType, int nKind, int nBytes)
{
    T *psRec = static_cast<T *>(QOXCalloc(sizeof(T), 1));
    DGNCoreRecord *psCore = reinterpret_cast<DGNCoreRecord *>(psRec);
    psCore->offset = -1;
    psCore->element_id = -1;
    psCore->type = nType;
    psCore->record_kind = nKind;
    psCore->raw_bytes = nBytes;
    psCore->size = nBytes;
    psCore->raw_data = static_cast<unsigned char *>(QOXCalloc(nBytes, 1));
    return psRec;
}

/* Writes the range from two master-unit points, with the sign bits of all
 * six values inverted. */
void DGNWriteBounds(DGNFileStruct *psDGN, DGNCoreRecord *psCore,
                    const DGNCoord *psMin, const DGNCoord *psMax)
{
    DGNCoord sMin = *psMin;
    DGNCoord sMax = *psMax;
    DGNInverseTransformPointToInt(psDGN, &sMin, psCore->raw_data + 4);
    DGNInverseTransformPointToInt(psDGN, &sMax, psCore->raw_data + 16);
    for (int i : {5, 9, 13, 17, 21, 25})
        psCore->raw_data[i] ^= 0x80;
}

void DGNWriteWord(int nValue, unsigned char *p)
{
    p[0] = static_cast<unsigned char>(nValue & 0xff);
    p[1] = static_cast<unsigned char>((nValue >> 8) & 0xff);
}

/* A master-unit point as UOR doubles, as many as the dimension. */
void DGNWriteUORDoubles(DGNFileStruct *psDGN, const DGNCoord *psPoint,
                        unsigned char *p)
{
    DGNCoord sPoint = *psPoint;
    DGNInverseTransformPoint(psDGN, &sPoint);
    DGNStoreIEEE(sPoint.x, p);
    DGNStoreIEEE(sPoint.y, p + 8);
    if (psDGN->dimension == 3)
        DGNStoreIEEE(sPoint.z, p + 16);
}

int DGNClampToInt(double dfValue)
{
    if (!(dfValue > -2147483647.0))
        return -2147483647;
    if (dfValue > 2147483647.0)
        return 2147483647;
    return static_cast<int>(dfValue);
}

size_t DGNRecordSize(int nKind)
{
    switch (nKind)
    {
        case DGNRK_CORE:
            return sizeof(DGNCoreRecord);
        case DGNRK_MULTIPOINT:
            return sizeof(DGNPointsRecord);
        case DGNRK_COLOR_TABLE:
            return sizeof(DGNColorTableRecord);
        case DGNRK_TCB:
            return sizeof(DGNTcbRecord);
        case DGNRK_ARC:
            return sizeof(DGNArcRecord);
        case DGNRK_TEXT:
            return sizeof(DGNTextRecord);
        case DGNRK_COMPLEX_HEADER:
            return sizeof(DGNComplexHeaderRecord);
        case DGNRK_CELL_HEADER:
            return sizeof(DGNCellHeaderRecord);
        case DGNRK_TAG_VALUE:
            return sizeof(DGNTagValueRecord);
        case DGNRK_TAG_SET:
            return sizeof(DGNTagSetRecord);
        case DGNRK_CELL_LIBRARY:
            return sizeof(DGNCellLibraryRecord);
        case DGNRK_CONE:
            return sizeof(DGNConeRecord);
        case DGNRK_TEXT_NODE:
            return sizeof(DGNTextNodeRecord);
        case DGNRK_BSPLINE_SURFACE_HEADER:
            return sizeof(DGNSplineSurfaceHeaderRecord);
        case DGNRK_BSPLINE_CURVE_HEADER:
            return sizeof(DGNSplineCurveHeaderRecord);
        case DGNRK_BSPLINE_SURFACE_BOUNDARY:
            return sizeof(DGNSurfaceBoundaryRecord);
        case DGNRK_KNOT_WEIGHT:
            return sizeof(DGNKnotWeightRecord);
        case DGNRK_SHARED_CELL_DEFN:
            return sizeof(DGNSharedCellDefnRecord);
        default:
            return 0;
    }
}

unsigned char *DGNDupBytes(const unsigned char *p, int nBytes)
{
    if (p == nullptr || nBytes <= 0)
        return nullptr;
    auto *pabyCopy = static_cast<unsigned char *>(QOXMalloc(nBytes));
    memcpy(pabyCopy, p, nBytes);
    return pabyCopy;
}

/* Merged extents of group members; false when none has any. */
bool DGNMergeMemberExtents(DGNFileStruct *psDGN, int nNumElems,
                           DGNCoreRecord **papsElems, DGNCoord *psMin,
                           DGNCoord *psMax)
{
    bool bGot = false;
    for (int i = 0; i < nNumElems; i++)
    {
        DGNCoord sMin = {0, 0, 0};
        DGNCoord sMax = {0, 0, 0};
        if (!DGNGetElementExtents(psDGN, papsElems[i], &sMin, &sMax))
            continue;
        if (!bGot)
        {
            *psMin = sMin;
            *psMax = sMax;
            bGot = true;
        }
        else
        {
            psMin->x = std::min(psMin->x, sMin.x);
            psMin->y = std::min(psMin->y, sMin.y);
            psMin->z = std::min(psMin->z, sMin.z);
            psMax->x = std::max(psMax->x, sMax.x);
            psMax->y = std::max(psMax->y, sMax.y);
            psMax->z = std::max(psMax->z, sMax.z);
        }
    }
    return bGot;
}

void DGNMarkComplex(DGNCoreRecord *psElem)
{
    psElem->complex = TRUE;
    if (psElem->raw_data != nullptr && psElem->raw_bytes > 0)
        psElem->raw_data[0] |= 0x80;
}

}  // namespace

/************************************************************************/
/*                         Header and core bytes                        */
/************************************************************************/

int DGNUpdateElemCoreExtended(DGNFile /* hDGN */, DGNCoreRecord *psElement)
{
    VALIDATE_POINTER1(psElement, "DGNUpdateElemCoreExtended", FALSE);
    unsigned char *p = psElement->raw_data;
    if (p == nullptr || psElement->raw_bytes < 36)
        return FALSE;

    p[0] = static_cast<unsigned char>((psElement->level & 0x3f) |
                                      (psElement->complex ? 0x80 : 0));
    p[1] = static_cast<unsigned char>((psElement->type & 0x7f) |
                                      (psElement->deleted ? 0x80 : 0));
    DGNWriteWord(psElement->raw_bytes / 2 - 2, p + 2);
    if (p[30] == 0 && p[31] == 0)
        DGNWriteWord((psElement->raw_bytes - 32) / 2, p + 30);

    if (psElement->raw_bytes > 36 && DGNElemTypeHasDispHdr(psElement->type))
    {
        DGNWriteWord(psElement->graphic_group, p + 28);
        DGNWriteWord(psElement->properties, p + 32);
        p[34] = static_cast<unsigned char>(((psElement->weight & 0x1f) << 3) |
                                           (psElement->style & 0x7));
        p[35] = static_cast<unsigned char>(psElement->color & 0xff);
    }
    return TRUE;
}

int DGNUpdateElemCore(DGNFile hDGN, DGNCoreRecord *psElement, int nLevel,
                      int nGraphicGroup, int nColor, int nWeight, int nStyle)
{
    VALIDATE_POINTER1(psElement, "DGNUpdateElemCore", FALSE);
    psElement->level = nLevel;
    psElement->graphic_group = nGraphicGroup;
    psElement->color = nColor;
    psElement->weight = nWeight;
    psElement->style = nStyle;
    return DGNUpdateElemCoreExtended(hDGN, psElement);
}

/************************************************************************/
/*                              DGNCreate()                             */
/************************************************************************/

DGNFile DGNCreate(const char *pszNewFilename, const char *pszSeedFile,
                  int nCreationFlags, double dfOriginX, double dfOriginY,
                  double dfOriginZ, int nSubUnitsPerMasterUnit,
                  int nUORPerSubUnit, const char *pszMasterUnits,
                  const char *pszSubUnits)
{
    VALIDATE_POINTER1(pszNewFilename, "DGNCreate", nullptr);
    VALIDATE_POINTER1(pszSeedFile, "DGNCreate", nullptr);

    VUQLFILE *fpNew = VUQFOpenL(pszNewFilename, "wb");
    if (fpNew == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to open output file: %s",
                 pszNewFilename);
        return nullptr;
    }

    DGNFile hSeed = DGNOpen(pszSeedFile, FALSE);
    if (hSeed == nullptr)
    {
        VUQFCloseL(fpNew);
        return nullptr;
    }
    DGNSetOptions(hSeed, DGN_OPT_CAPTURE_RAW);

    DGNCoreRecord *psSrcTCB = DGNReadElement(hSeed);
    if (psSrcTCB == nullptr || psSrcTCB->type != DGNT_TCB ||
        psSrcTCB->raw_bytes < 1264)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Seed file `%s' does not start with a usable TCB element.",
                 pszSeedFile);
        DGNFreeElement(hSeed, psSrcTCB);
        DGNClose(hSeed);
        VUQFCloseL(fpNew);
        return nullptr;
    }

    std::vector<unsigned char> abyTCB(psSrcTCB->raw_data,
                                      psSrcTCB->raw_data + psSrcTCB->raw_bytes);
    DGNFreeElement(hSeed, psSrcTCB);

    if (!(nCreationFlags & DGN_CREATE_SEED_UNITS))
    {
        const char *pszMU = pszMasterUnits ? pszMasterUnits : "";
        const char *pszSU = pszSubUnits ? pszSubUnits : "";
        abyTCB[1120] = static_cast<unsigned char>(pszMU[0]);
        abyTCB[1121] =
            static_cast<unsigned char>(pszMU[0] != '\0' ? pszMU[1] : '\0');
        abyTCB[1122] = static_cast<unsigned char>(pszSU[0]);
        abyTCB[1123] =
            static_cast<unsigned char>(pszSU[0] != '\0' ? pszSU[1] : '\0');
        DGN_WRITE_INT32(nSubUnitsPerMasterUnit, abyTCB.data() + 1112);
        DGN_WRITE_INT32(nUORPerSubUnit, abyTCB.data() + 1116);
    }
    else
    {
        nSubUnitsPerMasterUnit = DGN_INT32(abyTCB.data() + 1112);
        nUORPerSubUnit = DGN_INT32(abyTCB.data() + 1116);
    }

    if (!(nCreationFlags & DGN_CREATE_SEED_ORIGIN))
    {
        const double dfUnits = static_cast<double>(nUORPerSubUnit) *
                               static_cast<double>(nSubUnitsPerMasterUnit);
        DGNStoreIEEE(dfOriginX * dfUnits, abyTCB.data() + 1240);
        DGNStoreIEEE(dfOriginY * dfUnits, abyTCB.data() + 1248);
        DGNStoreIEEE(dfOriginZ * dfUnits, abyTCB.data() + 1256);
    }

    const unsigned char abyEnd[2] = {0xFF, 0xFF};
    const bool bWritten =
        VUQFWriteL(abyTCB.data(), abyTCB.size(), 1, fpNew) == 1 &&
        VUQFWriteL(abyEnd, 2, 1, fpNew) == 1;
    VUQFCloseL(fpNew);
    if (!bWritten)
    {
        QOXError(QE_Failure, QOXE_FileAccess,
                 "Failed to write the TCB of %s.", pszNewFilename);
        DGNClose(hSeed);
        return nullptr;
    }

    DGNFile hDGN = DGNOpen(pszNewFilename, TRUE);
    if (hDGN == nullptr)
    {
        DGNClose(hSeed);
        return nullptr;
    }

    DGNCoreRecord *psSrc = nullptr;
    while ((psSrc = DGNReadElement(hSeed)) != nullptr)
    {
        if ((nCreationFlags & DGN_CREATE_WHOLE_SEED) ||
            (psSrc->record_kind == DGNRK_COLOR_TABLE &&
             (nCreationFlags & DGN_CREATE_SEED_COLORS)) ||
            psSrc->element_id == 1 || psSrc->element_id == 2)
        {
            DGNCoreRecord *psDst = DGNCloneElement(hSeed, hDGN, psSrc);
            if (psDst != nullptr)
            {
                DGNWriteElement(hDGN, psDst);
                DGNFreeElement(hDGN, psDst);
            }
        }
        DGNFreeElement(hSeed, psSrc);
    }
    DGNClose(hSeed);
    return hDGN;
}

/************************************************************************/
/*                          Element builders                            */
/************************************************************************/

DGNCoreRecord *DGNCreateMultiPointElem(DGNFile hDGN, int nType,
                                       int nPointCount,
                                       const DGNCoord *pasVertices)
{
    VALIDATE_POINTER1(hDGN, "DGNCreateMultiPointElem", nullptr);
    DGNFileStruct *psDGN = hDGN;
    if (nPointCount > 101)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create %s element with %d points failed.\n"
                 "Element would be too large.",
                 DGNTypeToName(nType), nPointCount);
        return nullptr;
    }
    if (nPointCount < 1 || pasVertices == nullptr)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "Attempt to create %s element with %d points failed.",
                 DGNTypeToName(nType), nPointCount);
        return nullptr;
    }
    DGNLoadTCB(hDGN);

    const int nDim = psDGN->dimension;
    const int nBytes = nType == DGNT_LINE ? 36 + 8 * nDim
                                          : 38 + 4 * nDim * nPointCount;
    auto *psMP = DGNNewWriteRecord<DGNPointsRecord>(nType, DGNRK_MULTIPOINT,
                                                    nBytes);
    DGNCoreRecord *psCore = &psMP->core;
    psMP->vertex_count = nPointCount;
    psMP->vertices =
        static_cast<DGNCoord *>(QOXMalloc(nPointCount * sizeof(DGNCoord)));
    memcpy(psMP->vertices, pasVertices, nPointCount * sizeof(DGNCoord));

    unsigned char *p = psCore->raw_data;
    if (nType == DGNT_LINE)
    {
        /* A line holds two vertices: the first and the last given. */
        DGNCoord sV0 = pasVertices[0];
        DGNCoord sV1 = pasVertices[nPointCount - 1];
        DGNInverseTransformPointToInt(psDGN, &sV0, p + 36);
        DGNInverseTransformPointToInt(psDGN, &sV1, p + 36 + 4 * nDim);
    }
    else
    {
        DGNWriteWord(nPointCount, p + 36);
        for (int i = 0; i < nPointCount; i++)
        {
            DGNCoord sV = pasVertices[i];
            DGNInverseTransformPointToInt(psDGN, &sV, p + 38 + 4 * nDim * i);
        }
    }
    DGNUpdateElemCoreExtended(hDGN, psCore);

    DGNCoord sMin = pasVertices[0];
    DGNCoord sMax = pasVertices[0];
    for (int i = 1; i < nPointCount; i++)
    {
        sMin.x = std::min(sMin.x, pasVertices[i].x);
        sMin.y = std::min(sMin.y, pasVertices[i].y);
        sMin.z = std::min(sMin.z, pasVertices[i].z);
        sMax.x = std::max(sMax.x, pasVertices[i].x);
        sMax.y = std::max(sMax.y, pasVertices[i].y);
        sMax.z = std::max(sMax.z, pasVertices[i].z);
    }
    DGNWriteBounds(psDGN, psCore, &sMin, &sMax);
    return psCore;
}

DGNCoreRecord *DGNCreateArcElem(DGNFile hDGN, int nType, double dfOriginX,
                                double dfOriginY, double dfOriginZ,
                                double dfPrimaryAxis, double dfSecondaryAxis,
                                double dfStartAngle, double dfSweepAngle,
                                double dfRotation, const int *panQuaternion)
{
    VALIDATE_POINTER1(hDGN, "DGNCreateArcElem", nullptr);
    DGNFileStruct *psDGN = hDGN;
    DGNLoadTCB(hDGN);
    const bool b3D = psDGN->dimension == 3;
    const bool bArc = nType == DGNT_ARC;
    const int nBytes = bArc ? (b3D ? 100 : 80) : (b3D ? 92 : 72);

    auto *psArc = DGNNewWriteRecord<DGNArcRecord>(nType, DGNRK_ARC, nBytes);
    DGNCoreRecord *psCore = &psArc->core;
    psArc->origin.x = dfOriginX;
    psArc->origin.y = dfOriginY;
    psArc->origin.z = dfOriginZ;
    psArc->primary_axis = dfPrimaryAxis;
    psArc->secondary_axis = dfSecondaryAxis;
    psArc->rotation = dfRotation;
    if (bArc)
    {
        psArc->start_angle = dfStartAngle;
        psArc->sweep_angle = dfSweepAngle;
    }
    else
    {
        psArc->start_angle = 0.0;
        psArc->sweep_angle = 360.0;
    }
    if (panQuaternion != nullptr)
        memcpy(psArc->quat, panQuaternion, sizeof(psArc->quat));
    else
        DGNRotationToQuaternion(dfRotation, psArc->quat);

    unsigned char *p = psCore->raw_data;
    int nBase = 36;
    if (bArc)
    {
        DGN_WRITE_INT32(DGNClampToInt(dfStartAngle * 360000.0), p + 36);
        unsigned int nSweep;
        if (dfSweepAngle < 0.0)
            nSweep = static_cast<unsigned int>(
                         DGNClampToInt(std::fabs(dfSweepAngle) * 360000.0)) |
                     0x80000000U;
        else if (dfSweepAngle > 364.9999)
            nSweep = 0;
        else
            nSweep = static_cast<unsigned int>(
                DGNClampToInt(dfSweepAngle * 360000.0));
        DGN_WRITE_INT32(static_cast<int>(nSweep), p + 40);
        nBase = 44;
    }
    DGNStoreIEEE(dfPrimaryAxis / psDGN->scale, p + nBase);
    DGNStoreIEEE(dfSecondaryAxis / psDGN->scale, p + nBase + 8);
    DGNCoord sOrigin = psArc->origin;
    if (!b3D)
    {
        DGN_WRITE_INT32(DGNClampToInt(dfRotation * 360000.0), p + nBase + 16);
        DGNWriteUORDoubles(psDGN, &sOrigin, p + nBase + 20);
    }
    else
    {
        for (int i = 0; i < 4; i++)
            DGN_WRITE_INT32(psArc->quat[i], p + nBase + 16 + 4 * i);
        DGNWriteUORDoubles(psDGN, &sOrigin, p + nBase + 32);
    }
    DGNUpdateElemCoreExtended(hDGN, psCore);

    const double dfMax = std::max(dfPrimaryAxis, dfSecondaryAxis);
    const DGNCoord sMin = {dfOriginX - dfMax, dfOriginY - dfMax,
                           dfOriginZ - dfMax};
    const DGNCoord sMax = {dfOriginX + dfMax, dfOriginY + dfMax,
                           dfOriginZ + dfMax};
    DGNWriteBounds(psDGN, psCore, &sMin, &sMax);
    return psCore;
}

DGNCoreRecord *DGNCreateArcElem2D(DGNFile hDGN, int nType, double dfOriginX,
                                  double dfOriginY, double dfPrimaryAxis,
                                  double dfSecondaryAxis, double dfRotation,
                                  double dfStartAngle, double dfSweepAngle)
{
    return DGNCreateArcElem(hDGN, nType, dfOriginX, dfOriginY, 0.0,
                            dfPrimaryAxis, dfSecondaryAxis, dfStartAngle,
                            dfSweepAngle, dfRotation, nullptr);
}

DGNCoreRecord *DGNCreateTextElem(DGNFile hDGN, const char *pszText,
                                 int nFontId, int nJustification,
                                 double dfLengthMult, double dfHeightMult,
                                 double dfRotation, const int *panQuaternion,
                                 double dfOriginX, double dfOriginY,
                                 double dfOriginZ)
{
    VALIDATE_POINTER1(hDGN, "DGNCreateTextElem", nullptr);
    VALIDATE_POINTER1(pszText, "DGNCreateTextElem", nullptr);
    DGNFileStruct *psDGN = hDGN;
    DGNLoadTCB(hDGN);
    const bool b3D = psDGN->dimension == 3;

    /* The count is one byte: longer texts are cut to what it can say. */
    const int nTextLen = static_cast<int>(std::min<size_t>(strlen(pszText), 255));
    int nBytes = (b3D ? 76 : 60) + nTextLen;
    nBytes += nBytes % 2;

    auto *psText = DGNNewWriteRecord<DGNTextRecord>(DGNT_TEXT, DGNRK_TEXT,
                                                    nBytes);
    DGNCoreRecord *psCore = &psText->core;
    psText->font_id = nFontId;
    psText->justification = nJustification;
    psText->length_mult = dfLengthMult;
    psText->height_mult = dfHeightMult;
    psText->rotation = dfRotation;
    psText->origin.x = dfOriginX;
    psText->origin.y = dfOriginY;
    psText->origin.z = dfOriginZ;
    psText->string = static_cast<char *>(QOXMalloc(nTextLen + 1));
    memcpy(psText->string, pszText, nTextLen);
    psText->string[nTextLen] = '\0';

    unsigned char *p = psCore->raw_data;
    p[36] = static_cast<unsigned char>(nFontId);
    p[37] = static_cast<unsigned char>(nJustification);
    DGN_WRITE_INT32(
        DGNClampToInt(dfLengthMult * 1000.0 / (psDGN->scale * 6.0) + 0.5),
        p + 38);
    DGN_WRITE_INT32(
        DGNClampToInt(dfHeightMult * 1000.0 / (psDGN->scale * 6.0) + 0.5),
        p + 42);
    DGNCoord sOrigin = psText->origin;
    int nCountOffset;
    if (!b3D)
    {
        DGN_WRITE_INT32(DGNClampToInt(dfRotation * 360000.0), p + 46);
        DGNInverseTransformPointToInt(psDGN, &sOrigin, p + 50);
        nCountOffset = 58;
    }
    else
    {
        int anQuat[4];
        if (panQuaternion != nullptr)
            memcpy(anQuat, panQuaternion, sizeof(anQuat));
        else
            DGNRotationToQuaternion(dfRotation, anQuat);
        for (int i = 0; i < 4; i++)
            DGN_WRITE_INT32(anQuat[i], p + 46 + 4 * i);
        DGNInverseTransformPointToInt(psDGN, &sOrigin, p + 62);
        nCountOffset = 74;
    }
    p[nCountOffset] = static_cast<unsigned char>(nTextLen & 0xff);
    p[nCountOffset + 1] = 0;
    memcpy(p + nCountOffset + 2, pszText, nTextLen);
    DGNUpdateElemCoreExtended(hDGN, psCore);

    const DGNCoord sMin = {dfOriginX - nTextLen * dfLengthMult,
                           dfOriginY - dfHeightMult, 0.0};
    const DGNCoord sMax = {dfOriginX + nTextLen * dfLengthMult,
                           dfOriginY + dfHeightMult, 0.0};
    DGNWriteBounds(psDGN, psCore, &sMin, &sMax);
    return psCore;
}

DGNCoreRecord *DGNCreateConeElem(DGNFile hDGN, double dfCenter_1X,
                                 double dfCenter_1Y, double dfCenter_1Z,
                                 double dfRadius_1, double dfCenter_2X,
                                 double dfCenter_2Y, double dfCenter_2Z,
                                 double dfRadius_2, const int *panQuaternion)
{
    VALIDATE_POINTER1(hDGN, "DGNCreateConeElem", nullptr);
    DGNFileStruct *psDGN = hDGN;
    DGNLoadTCB(hDGN);

    auto *psCone = DGNNewWriteRecord<DGNConeRecord>(DGNT_CONE, DGNRK_CONE, 118);
    DGNCoreRecord *psCore = &psCone->core;
    psCone->center_1 = {dfCenter_1X, dfCenter_1Y, dfCenter_1Z};
    psCone->radius_1 = dfRadius_1;
    psCone->center_2 = {dfCenter_2X, dfCenter_2Y, dfCenter_2Z};
    psCone->radius_2 = dfRadius_2;
    if (panQuaternion != nullptr)
        memcpy(psCone->quat, panQuaternion, sizeof(psCone->quat));
    else
    {
        psCone->quat[0] = static_cast<int>(0x80000000U);
        psCone->quat[1] = 0;
        psCone->quat[2] = 0;
        psCone->quat[3] = 0;
    }

    unsigned char *p = psCore->raw_data;
    for (int i = 0; i < 4; i++)
        DGN_WRITE_INT32(psCone->quat[i], p + 38 + 4 * i);
    /* Cones exist in 3D files only: all three components are stored. */
    DGNCoord sPt = psCone->center_1;
    DGNInverseTransformPoint(psDGN, &sPt);
    DGNStoreIEEE(sPt.x, p + 54);
    DGNStoreIEEE(sPt.y, p + 62);
    DGNStoreIEEE(sPt.z, p + 70);
    DGNStoreIEEE(dfRadius_1 / psDGN->scale, p + 78);
    sPt = psCone->center_2;
    DGNInverseTransformPoint(psDGN, &sPt);
    DGNStoreIEEE(sPt.x, p + 86);
    DGNStoreIEEE(sPt.y, p + 94);
    DGNStoreIEEE(sPt.z, p + 102);
    DGNStoreIEEE(dfRadius_2 / psDGN->scale, p + 110);
    DGNUpdateElemCoreExtended(hDGN, psCore);

    const DGNCoord sZero = {0.0, 0.0, 0.0};
    DGNWriteBounds(psDGN, psCore, &sZero, &sZero);
    return psCore;
}

DGNCoreRecord *DGNCreateColorTableElem(DGNFile hDGN, int nScreenFlag,
                                       const unsigned char abyColorInfo[256][3])
{
    VALIDATE_POINTER1(hDGN, "DGNCreateColorTableElem", nullptr);
    VALIDATE_POINTER1(abyColorInfo, "DGNCreateColorTableElem", nullptr);
    auto *psCT = DGNNewWriteRecord<DGNColorTableRecord>(
        DGNT_GROUP_DATA, DGNRK_COLOR_TABLE, 806);
    DGNCoreRecord *psCore = &psCT->core;
    psCore->level = 1;
    psCT->screen_flag = nScreenFlag;
    memcpy(psCT->color_info, abyColorInfo, 768);

    unsigned char *p = psCore->raw_data;
    DGNWriteWord(nScreenFlag, p + 36);
    memcpy(p + 38, abyColorInfo[255], 3);
    memcpy(p + 41, abyColorInfo, 765);
    DGNUpdateElemCoreExtended(hDGN, psCore);
    return psCore;
}

DGNCoreRecord *DGNCreateComplexHeaderElem(DGNFile hDGN, int nType,
                                          int nTotLength, int nNumElems)
{
    VALIDATE_POINTER1(hDGN, "DGNCreateComplexHeaderElem", nullptr);
    DGNLoadTCB(hDGN);
    auto *psCH = DGNNewWriteRecord<DGNComplexHeaderRecord>(
        nType, DGNRK_COMPLEX_HEADER, 40);
    DGNCoreRecord *psCore = &psCH->core;
    psCore->complex = TRUE;
    psCH->totlength = nTotLength - 4;
    psCH->numelems = nNumElems;

    unsigned char *p = psCore->raw_data;
    DGNWriteWord(nTotLength - 4, p + 36);
    DGNWriteWord(nNumElems, p + 38);
    DGNUpdateElemCoreExtended(hDGN, psCore);

    const unsigned char abyZeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    DGNAddRawAttrLink(hDGN, psCore, 8, abyZeros);
    return psCore;
}

DGNCoreRecord *DGNCreateSolidHeaderElem(DGNFile hDGN, int nType,
                                        int nSurfType, int nBoundElems,
                                        int nTotLength, int nNumElems)
{
    VALIDATE_POINTER1(hDGN, "DGNCreateSolidHeaderElem", nullptr);
    DGNLoadTCB(hDGN);
    auto *psCH = DGNNewWriteRecord<DGNComplexHeaderRecord>(
        nType, DGNRK_COMPLEX_HEADER, 42);
    DGNCoreRecord *psCore = &psCH->core;
    psCore->complex = TRUE;
    psCH->totlength = nTotLength - 4;
    psCH->numelems = nNumElems;
    psCH->surftype = nSurfType;
    psCH->boundelms = nBoundElems;

    unsigned char *p = psCore->raw_data;
    DGNWriteWord(nTotLength - 4, p + 36);
    DGNWriteWord(nNumElems, p + 38);
    p[40] = static_cast<unsigned char>(nSurfType);
    p[41] = static_cast<unsigned char>(nBoundElems - 1);
    DGNUpdateElemCoreExtended(hDGN, psCore);

    const unsigned char abyZeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    DGNAddRawAttrLink(hDGN, psCore, 8, abyZeros);
    return psCore;
}

namespace
{
/* Shared part of the complex and solid group builders: total length, the
 * members' complex flags, the level check and the merged extents. */
int DGNPrepareGroup(DGNFileStruct *psDGN, int nTotLength, int nNumElems,
                    DGNCoreRecord **papsElems, DGNCoord *psMin,
                    DGNCoord *psMax, bool *pbGotExtents)
{
    const int nLevel = papsElems[0]->level;
    for (int i = 0; i < nNumElems; i++)
    {
        nTotLength += papsElems[i]->raw_bytes / 2;
        DGNMarkComplex(papsElems[i]);
        if (papsElems[i]->level != nLevel)
            QOXError(QE_Warning, QOXE_Generic,
                     "Not all level values matching in a complex set group!");
    }
    *pbGotExtents =
        DGNMergeMemberExtents(psDGN, nNumElems, papsElems, psMin, psMax);
    return nTotLength;
}
}  // namespace

DGNCoreRecord *DGNCreateComplexHeaderFromGroup(DGNFile hDGN, int nType,
                                               int nNumElems,
                                               DGNCoreRecord **papsElems)
{
    VALIDATE_POINTER1(hDGN, "DGNCreateComplexHeaderFromGroup", nullptr);
    DGNLoadTCB(hDGN);
    if (nNumElems < 1 || papsElems == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Need at least one element to form a complex group.");
        return nullptr;
    }
    DGNCoord sMin = {0, 0, 0};
    DGNCoord sMax = {0, 0, 0};
    bool bGot = false;
    const int nTotLength =
        DGNPrepareGroup(hDGN, 5, nNumElems, papsElems, &sMin, &sMax, &bGot);

    DGNCoreRecord *psCH =
        DGNCreateComplexHeaderElem(hDGN, nType, nTotLength, nNumElems);
    psCH->level = papsElems[0]->level;
    DGNUpdateElemCoreExtended(hDGN, psCH);
    if (bGot)
        DGNWriteBounds(hDGN, psCH, &sMin, &sMax);
    return psCH;
}

DGNCoreRecord *DGNCreateSolidHeaderFromGroup(DGNFile hDGN, int nType,
                                             int nSurfType, int nBoundElems,
                                             int nNumElems,
                                             DGNCoreRecord **papsElems)
{
    VALIDATE_POINTER1(hDGN, "DGNCreateSolidHeaderFromGroup", nullptr);
    DGNLoadTCB(hDGN);
    if (nNumElems < 1 || papsElems == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Need at least one element to form a solid.");
        return nullptr;
    }
    DGNCoord sMin = {0, 0, 0};
    DGNCoord sMax = {0, 0, 0};
    bool bGot = false;
    const int nTotLength =
        DGNPrepareGroup(hDGN, 6, nNumElems, papsElems, &sMin, &sMax, &bGot);

    DGNCoreRecord *psCH = DGNCreateSolidHeaderElem(
        hDGN, nType, nSurfType, nBoundElems, nTotLength, nNumElems);
    psCH->level = papsElems[0]->level;
    DGNUpdateElemCoreExtended(hDGN, psCH);
    if (bGot)
        DGNWriteBounds(hDGN, psCH, &sMin, &sMax);
    return psCH;
}

DGNCoreRecord *DGNCreateCellHeaderElem(DGNFile hDGN, int nTotLength,
                                       const char *pszName, short nClass,
                                       const unsigned char *pabyLevels,
                                       const DGNCoord *psRangeLow,
                                       const DGNCoord *psRangeHigh,
                                       const DGNCoord *psOrigin,
                                       double dfXScale, double dfYScale,
                                       double dfRotation)
{
    VALIDATE_POINTER1(hDGN, "DGNCreateCellHeaderElem", nullptr);
    VALIDATE_POINTER1(psRangeLow, "DGNCreateCellHeaderElem", nullptr);
    VALIDATE_POINTER1(psRangeHigh, "DGNCreateCellHeaderElem", nullptr);
    VALIDATE_POINTER1(psOrigin, "DGNCreateCellHeaderElem", nullptr);
    DGNFileStruct *psDGN = hDGN;
    DGNLoadTCB(hDGN);
    const bool b3D = psDGN->dimension == 3;

    auto *psCell = DGNNewWriteRecord<DGNCellHeaderRecord>(
        DGNT_CELL_HEADER, DGNRK_CELL_HEADER, b3D ? 124 : 92);
    DGNCoreRecord *psCore = &psCell->core;
    psCell->totlength = nTotLength;

    unsigned char *p = psCore->raw_data;
    DGNWriteWord(nTotLength, p + 36);
    const char *pszCellName = pszName ? pszName : "";
    unsigned short nRad50 = 0;
    DGNAsciiToRad50(pszCellName, &nRad50);
    DGNWriteWord(nRad50, p + 38);
    if (strlen(pszCellName) > 3)
    {
        DGNAsciiToRad50(pszCellName + 3, &nRad50);
        DGNWriteWord(nRad50, p + 40);
    }
    DGNWriteWord(static_cast<unsigned short>(nClass), p + 42);
    if (pabyLevels != nullptr)
        memcpy(p + 44, pabyLevels, 8);

    const double adfLow[3] = {psRangeLow->x, psRangeLow->y, psRangeLow->z};
    const double adfHigh[3] = {psRangeHigh->x, psRangeHigh->y,
                               psRangeHigh->z};
    for (int i = 0; i < psDGN->dimension; i++)
    {
        DGN_WRITE_INT32(DGNClampToInt(adfLow[i]), p + 52 + 4 * i);
        DGN_WRITE_INT32(DGNClampToInt(adfHigh[i]), p + (b3D ? 64 : 60) + 4 * i);
    }

    const double dfAngle = -dfRotation * M_PI / 180.0;
    const double C = std::cos(dfAngle);
    const double S = std::sin(dfAngle);
    const double K = 214748.0;
    DGNCoord sOrigin = *psOrigin;
    if (!b3D)
    {
        const double adfTrans[4] = {C * dfXScale * K, S * dfYScale * K,
                                    -S * dfXScale * K, C * dfYScale * K};
        for (int i = 0; i < 4; i++)
            DGN_WRITE_INT32(DGNClampToInt(adfTrans[i]), p + 68 + 4 * i);
        DGNInverseTransformPointToInt(psDGN, &sOrigin, p + 84);
    }
    else
    {
        const double adfTrans[9] = {C * dfXScale * K,  S * dfYScale * K,
                                    S * K,             -S * dfXScale * K,
                                    C * dfYScale * K,  S * K,
                                    -S * dfXScale * K, -S * dfYScale * K,
                                    C * K};
        for (int i = 0; i < 9; i++)
            DGN_WRITE_INT32(DGNClampToInt(adfTrans[i]), p + 76 + 4 * i);
        DGNInverseTransformPointToInt(psDGN, &sOrigin, p + 112);
    }
    DGNUpdateElemCoreExtended(hDGN, psCore);
    return psCore;
}

DGNCoreRecord *DGNCreateCellHeaderFromGroup(DGNFile hDGN, const char *pszName,
                                            short nClass,
                                            const unsigned char *pabyLevels,
                                            int nNumElems,
                                            DGNCoreRecord **papsElems,
                                            const DGNCoord *psOrigin,
                                            double dfXScale, double dfYScale,
                                            double dfRotation)
{
    VALIDATE_POINTER1(hDGN, "DGNCreateCellHeaderFromGroup", nullptr);
    DGNFileStruct *psDGN = hDGN;
    DGNLoadTCB(hDGN);
    if (nNumElems < 1 || papsElems == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Need at least one element to form a cell.");
        return nullptr;
    }

    int nTotLength = psDGN->dimension == 2 ? 27 : 43;
    unsigned char abyLevelsOccurring[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < nNumElems; i++)
    {
        nTotLength += papsElems[i]->raw_bytes / 2;
        DGNMarkComplex(papsElems[i]);
        const int nLevel =
            std::max(1, std::min(64, papsElems[i]->level));
        abyLevelsOccurring[(nLevel - 1) / 8] |=
            static_cast<unsigned char>(1 << ((nLevel - 1) % 8));
    }

    DGNCoord sMin = {0, 0, 0};
    DGNCoord sMax = {0, 0, 0};
    const bool bGot =
        DGNMergeMemberExtents(psDGN, nNumElems, papsElems, &sMin, &sMax);
    const DGNCoord sZero = {0.0, 0.0, 0.0};
    DGNCoreRecord *psCH = DGNCreateCellHeaderElem(
        hDGN, nTotLength, pszName, nClass,
        pabyLevels != nullptr ? pabyLevels : abyLevelsOccurring, &sMin, &sMax,
        psOrigin != nullptr ? psOrigin : &sZero, dfXScale, dfYScale,
        dfRotation);
    if (psCH != nullptr && bGot)
        DGNWriteBounds(psDGN, psCH, &sMin, &sMax);
    return psCH;
}

/************************************************************************/
/*                           DGNCloneElement()                          */
/************************************************************************/

DGNCoreRecord *DGNCloneElement(DGNFile /* hDGNSrc */, DGNFile hDGNDst,
                               const DGNCoreRecord *psSrcElement)
{
    VALIDATE_POINTER1(hDGNDst, "DGNCloneElement", nullptr);
    VALIDATE_POINTER1(psSrcElement, "DGNCloneElement", nullptr);
    DGNLoadTCB(hDGNDst);

    const size_t nSize = DGNRecordSize(psSrcElement->record_kind);
    if (nSize == 0)
        return nullptr;
    auto *psClone = static_cast<DGNCoreRecord *>(QOXMalloc(nSize));
    memcpy(psClone, psSrcElement, nSize);
    psClone->raw_data = DGNDupBytes(psSrcElement->raw_data,
                                    psSrcElement->raw_bytes);
    if (psClone->raw_data == nullptr)
        psClone->raw_bytes = 0;
    psClone->attr_data = DGNDupBytes(psSrcElement->attr_data,
                                     psSrcElement->attr_bytes);
    if (psClone->attr_data == nullptr)
        psClone->attr_bytes = 0;

    switch (psSrcElement->record_kind)
    {
        case DGNRK_MULTIPOINT:
        {
            auto *psSrc =
                reinterpret_cast<const DGNPointsRecord *>(psSrcElement);
            auto *psDst = reinterpret_cast<DGNPointsRecord *>(psClone);
            psDst->vertices = static_cast<DGNCoord *>(QOXMalloc(
                std::max(1, psSrc->vertex_count) * sizeof(DGNCoord)));
            if (psSrc->vertex_count > 0)
                memcpy(psDst->vertices, psSrc->vertices,
                       psSrc->vertex_count * sizeof(DGNCoord));
            break;
        }
        case DGNRK_TEXT:
        {
            auto *psDst = reinterpret_cast<DGNTextRecord *>(psClone);
            psDst->string = QOXStrdup(
                reinterpret_cast<const DGNTextRecord *>(psSrcElement)->string);
            break;
        }
        case DGNRK_TAG_VALUE:
        {
            auto *psDst = reinterpret_cast<DGNTagValueRecord *>(psClone);
            if (psDst->tagType == DGNTT_STRING)
                psDst->tagValue.string = QOXStrdup(
                    reinterpret_cast<const DGNTagValueRecord *>(psSrcElement)
                        ->tagValue.string);
            break;
        }
        case DGNRK_TAG_SET:
        {
            auto *psSrc =
                reinterpret_cast<const DGNTagSetRecord *>(psSrcElement);
            auto *psDst = reinterpret_cast<DGNTagSetRecord *>(psClone);
            psDst->tagSetName = QOXStrdup(psSrc->tagSetName);
            psDst->tagList = static_cast<DGNTagDefinition *>(QOXCalloc(
                std::max(1, psSrc->tagCount), sizeof(DGNTagDefinition)));
            for (int i = 0; i < psSrc->tagCount; i++)
            {
                const DGNTagDefinition *psS = psSrc->tagList + i;
                DGNTagDefinition *psD = psDst->tagList + i;
                *psD = *psS;
                psD->name = QOXStrdup(psS->name);
                psD->prompt = QOXStrdup(psS->prompt);
                if (psS->type == DGNTT_STRING)
                    psD->defaultValue.string =
                        QOXStrdup(psS->defaultValue.string);
            }
            break;
        }
        case DGNRK_BSPLINE_SURFACE_BOUNDARY:
        {
            auto *psSrc =
                reinterpret_cast<const DGNSurfaceBoundaryRecord *>(psSrcElement);
            auto *psDst = reinterpret_cast<DGNSurfaceBoundaryRecord *>(psClone);
            const int nVerts = std::max(0, static_cast<int>(psSrc->numverts));
            psDst->vertices = static_cast<DGNCoord *>(
                QOXCalloc(std::max(1, nVerts), sizeof(DGNCoord)));
            if (nVerts > 0)
                memcpy(psDst->vertices, psSrc->vertices,
                       nVerts * sizeof(DGNCoord));
            break;
        }
        case DGNRK_KNOT_WEIGHT:
        {
            auto *psSrc =
                reinterpret_cast<const DGNKnotWeightRecord *>(psSrcElement);
            auto *psDst = reinterpret_cast<DGNKnotWeightRecord *>(psClone);
            const int nCount = std::max(
                0, (psSrcElement->size - psSrcElement->attr_bytes - 36) / 4);
            psDst->array = static_cast<float *>(
                QOXCalloc(std::max(1, nCount), sizeof(float)));
            if (nCount > 0)
                memcpy(psDst->array, psSrc->array, nCount * sizeof(float));
            break;
        }
        default:
            break;
    }
    psClone->offset = -1;
    psClone->element_id = -1;
    return psClone;
}

/************************************************************************/
/*                     Writing and resizing elements                    */
/************************************************************************/

int DGNWriteElement(DGNFile hDGN, DGNCoreRecord *psElement)
{
    VALIDATE_POINTER1(hDGN, "DGNWriteElement", FALSE);
    VALIDATE_POINTER1(psElement, "DGNWriteElement", FALSE);
    DGNFileStruct *psDGN = hDGN;

    if (psElement->offset == -1)
    {
        DGNBuildIndex(psDGN);
        if (!DGNGotoElement(hDGN, psDGN->element_count - 1) ||
            !DGNLoadNextRaw(psDGN, nullptr, nullptr))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Error seeking or writing new element of %d bytes at %d.",
                     psElement->raw_bytes, psElement->offset);
            return FALSE;
        }
        psElement->offset = static_cast<int>(VUQFTellL(psDGN->fp));
        psElement->element_id = psDGN->element_count;

        if (psDGN->element_count == psDGN->max_element_count)
        {
            const int nNewMax = psDGN->max_element_count + 500;
            auto *pasNew = static_cast<DGNIndexEntry *>(VUQRealloc(
                psDGN->element_index, nNewMax * sizeof(DGNIndexEntry)));
            if (pasNew == nullptr)
            {
                QOXError(QE_Failure, QOXE_NoMemory,
                         "Out of memory growing the element index");
                return FALSE;
            }
            psDGN->element_index = pasNew;
            psDGN->max_element_count = nNewMax;
        }
        DGNIndexEntry *psEI = psDGN->element_index + psDGN->element_count;
        psEI->level = static_cast<unsigned char>(psElement->level);
        psEI->type = static_cast<unsigned char>(psElement->type);
        psEI->record_kind = static_cast<unsigned char>(psElement->record_kind);
        psEI->flags = psElement->complex ? DGNEIF_COMPLEX : 0;
        psEI->offset = psElement->offset;
        psDGN->element_count++;
    }

    if (psElement->raw_data == nullptr ||
        VUQFSeekL(psDGN->fp, static_cast<vuq_l_offset>(psElement->offset),
                  SEEK_SET) != 0 ||
        VUQFWriteL(psElement->raw_data, psElement->raw_bytes, 1, psDGN->fp) !=
            1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Error seeking or writing new element of %d bytes at %d.",
                 psElement->raw_bytes, psElement->offset);
        return FALSE;
    }

    psDGN->next_element_id = psElement->element_id + 1;
    if (psDGN->next_element_id == psDGN->element_count)
    {
        const unsigned char abyEnd[2] = {0xFF, 0xFF};
        VUQFWriteL(abyEnd, 2, 1, psDGN->fp);
        VUQFSeekL(psDGN->fp, VUQFTellL(psDGN->fp) - 2, SEEK_SET);
    }
    return TRUE;
}

int DGNResizeElement(DGNFile hDGN, DGNCoreRecord *psElement, int nNewSize)
{
    VALIDATE_POINTER1(hDGN, "DGNResizeElement", FALSE);
    VALIDATE_POINTER1(psElement, "DGNResizeElement", FALSE);
    DGNFileStruct *psDGN = hDGN;

    if (psElement->raw_bytes == 0 || psElement->raw_data == nullptr ||
        psElement->raw_bytes != psElement->size)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Raw bytes not loaded, or not matching element size.");
        return FALSE;
    }
    if (nNewSize % 2 == 1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "DGNResizeElement(%d): "
                 "can't change to odd (not divisible by two) size.",
                 nNewSize);
        return FALSE;
    }
    if (nNewSize == psElement->raw_bytes)
        return TRUE;
    if (nNewSize < 4 || nNewSize > DGN_MAX_ELEM_BYTES)
    {
        QOXError(QE_Failure, QOXE_BadArgument,
                 "DGNResizeElement(%d): size out of range.", nNewSize);
        return FALSE;
    }

    if (psElement->offset != -1)
    {
        const vuq_l_offset nOldFLoc = VUQFTellL(psDGN->fp);
        unsigned char abyLeader[2];
        if (VUQFSeekL(psDGN->fp, static_cast<vuq_l_offset>(psElement->offset),
                      SEEK_SET) != 0 ||
            VUQFReadL(abyLeader, sizeof(abyLeader), 1, psDGN->fp) != 1)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed seek or read when trying to mark existing\n"
                     "element as deleted in DGNResizeElement()\n");
            return FALSE;
        }
        abyLeader[1] |= 0x80;
        if (VUQFSeekL(psDGN->fp, static_cast<vuq_l_offset>(psElement->offset),
                      SEEK_SET) != 0 ||
            VUQFWriteL(abyLeader, sizeof(abyLeader), 1, psDGN->fp) != 1)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Failed seek or write when trying to mark existing\n"
                     "element as deleted in DGNResizeElement()\n");
            return FALSE;
        }
        VUQFSeekL(psDGN->fp, nOldFLoc, SEEK_SET);
        if (psElement->element_id != -1 && psDGN->index_built &&
            psElement->element_id < psDGN->element_count)
            psDGN->element_index[psElement->element_id].flags |=
                DGNEIF_DELETED;
    }

    psElement->offset = -1;
    psElement->element_id = -1;
    psElement->size = nNewSize;
    auto *pabyNew = static_cast<unsigned char *>(
        QOXRealloc(psElement->raw_data, nNewSize));
    if (nNewSize > psElement->raw_bytes)
        memset(pabyNew + psElement->raw_bytes, 0,
               nNewSize - psElement->raw_bytes);
    psElement->raw_data = pabyNew;
    psElement->raw_bytes = nNewSize;
    DGNWriteWord(nNewSize / 2 - 2, psElement->raw_data + 2);
    return TRUE;
}

/************************************************************************/
/*                              Linkages                                */
/************************************************************************/

int DGNAddRawAttrLink(DGNFile hDGN, DGNCoreRecord *psElement, int nLinkSize,
                      const unsigned char *pabyRawLinkData)
{
    VALIDATE_POINTER1(psElement, "DGNAddRawAttrLink", -1);
    VALIDATE_POINTER1(pabyRawLinkData, "DGNAddRawAttrLink", -1);
    if (nLinkSize <= 0)
        return -1;
    const int nRoundedSize = nLinkSize + (nLinkSize % 2);
    if (psElement->raw_bytes + nRoundedSize > 768)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to add %d byte linkage to element exceeds maximum "
                 "element size.",
                 nRoundedSize);
        return -1;
    }

    psElement->properties |= DGNPF_ATTRIBUTES;

    psElement->attr_data = static_cast<unsigned char *>(QOXRealloc(
        psElement->attr_data, psElement->attr_bytes + nRoundedSize));
    memcpy(psElement->attr_data + psElement->attr_bytes, pabyRawLinkData,
           nLinkSize);
    if (nRoundedSize != nLinkSize)
        psElement->attr_data[psElement->attr_bytes + nLinkSize] = 0;
    psElement->attr_bytes += nRoundedSize;

    psElement->raw_data = static_cast<unsigned char *>(QOXRealloc(
        psElement->raw_data, psElement->raw_bytes + nRoundedSize));
    memcpy(psElement->raw_data + psElement->raw_bytes, pabyRawLinkData,
           nLinkSize);
    if (nRoundedSize != nLinkSize)
        psElement->raw_data[psElement->raw_bytes + nLinkSize] = 0;
    psElement->raw_bytes += nRoundedSize;
    psElement->size = psElement->raw_bytes;

    if (psElement->record_kind == DGNRK_COMPLEX_HEADER ||
        psElement->record_kind == DGNRK_TEXT_NODE)
    {
        /* Both records start their own fields with totlength. */
        int *pnTotLength =
            psElement->record_kind == DGNRK_COMPLEX_HEADER
                ? &reinterpret_cast<DGNComplexHeaderRecord *>(psElement)
                       ->totlength
                : &reinterpret_cast<DGNTextNodeRecord *>(psElement)->totlength;
        *pnTotLength += nRoundedSize / 2;
        if (psElement->raw_bytes >= 38)
            DGNWriteWord(*pnTotLength, psElement->raw_data + 36);
    }

    DGNUpdateElemCoreExtended(hDGN, psElement);

    int iLinkage = 0;
    while (DGNGetLinkage(hDGN, psElement, iLinkage, nullptr, nullptr,
                         nullptr, nullptr) != nullptr)
        iLinkage++;
    return iLinkage - 1;
}

int DGNAddMSLink(DGNFile hDGN, DGNCoreRecord *psElement, int nLinkageType,
                 int nEntityNum, int nMSLink)
{
    VALIDATE_POINTER1(psElement, "DGNAddMSLink", -1);
    unsigned char abyLinkage[32] = {};
    int nLinkageSize;
    if (nLinkageType == DGNLT_DMRS)
    {
        nLinkageSize = 8;
        abyLinkage[0] = 0x00;
        abyLinkage[1] = 0x00;
        abyLinkage[2] = static_cast<unsigned char>(nEntityNum % 256);
        abyLinkage[3] = static_cast<unsigned char>((nEntityNum / 256) % 256);
        abyLinkage[4] = static_cast<unsigned char>(nMSLink % 256);
        abyLinkage[5] = static_cast<unsigned char>((nMSLink / 256) % 256);
        abyLinkage[6] = static_cast<unsigned char>((nMSLink / 65536) % 256);
        abyLinkage[7] = 0x01;
    }
    else
    {
        nLinkageSize = 16;
        abyLinkage[0] = 0x07;
        abyLinkage[1] = 0x10;
        abyLinkage[2] = static_cast<unsigned char>(nLinkageType % 256);
        abyLinkage[3] = static_cast<unsigned char>((nLinkageType / 256) % 256);
        abyLinkage[4] = 0x81;
        abyLinkage[5] = 0x0F;
        abyLinkage[6] = static_cast<unsigned char>(nEntityNum % 256);
        abyLinkage[7] = static_cast<unsigned char>((nEntityNum / 256) % 256);
        const unsigned int nLink = static_cast<unsigned int>(nMSLink);
        abyLinkage[8] = static_cast<unsigned char>(nLink & 0xff);
        abyLinkage[9] = static_cast<unsigned char>((nLink >> 8) & 0xff);
        abyLinkage[10] = static_cast<unsigned char>((nLink >> 16) & 0xff);
        abyLinkage[11] = static_cast<unsigned char>((nLink >> 24) & 0xff);
    }
    return DGNAddRawAttrLink(hDGN, psElement, nLinkageSize, abyLinkage);
}

int DGNAddShapeFillInfo(DGNFile hDGN, DGNCoreRecord *psElement, int nColor)
{
    unsigned char abyFillInfo[16] = {0x07, 0x10, 0x41, 0x00, 0x02, 0x08,
                                     0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00};
    abyFillInfo[8] = static_cast<unsigned char>(nColor);
    return DGNAddRawAttrLink(hDGN, psElement, 16, abyFillInfo);
}

/************************************************************************/
/*                             Quaternions                              */
/************************************************************************/

void DGNRotationToQuaternion(double dfRotation, int *panQuaternion)
{
    const double dfRadianRot = -dfRotation * M_PI / 360.0;
    panQuaternion[0] = static_cast<int>(std::cos(dfRadianRot) * 2147483647);
    panQuaternion[1] = 0;
    panQuaternion[2] = 0;
    panQuaternion[3] = static_cast<int>(std::sin(dfRadianRot) * 2147483647);
}

void DGNQuaternionToMatrix(const int *quat, float *mat)
{
    const double q[4] = {1.0 * quat[1] / (1U << 31),
                         1.0 * quat[2] / (1U << 31),
                         1.0 * quat[3] / (1U << 31),
                         1.0 * quat[0] / (1U << 31)};
    mat[0 * 3 + 0] =
        static_cast<float>(q[0] * q[0] - q[1] * q[1] - q[2] * q[2] + q[3] * q[3]);
    mat[0 * 3 + 1] = static_cast<float>(2 * (q[2] * q[3] + q[0] * q[1]));
    mat[0 * 3 + 2] = static_cast<float>(2 * (q[0] * q[2] - q[1] * q[3]));
    mat[1 * 3 + 0] = static_cast<float>(2 * (q[0] * q[1] - q[2] * q[3]));
    mat[1 * 3 + 1] =
        static_cast<float>(-q[0] * q[0] + q[1] * q[1] - q[2] * q[2] + q[3] * q[3]);
    mat[1 * 3 + 2] = static_cast<float>(2 * (q[0] * q[3] + q[1] * q[2]));
    mat[2 * 3 + 0] = static_cast<float>(2 * (q[0] * q[2] + q[1] * q[3]));
    mat[2 * 3 + 1] = static_cast<float>(2 * (q[1] * q[2] - q[0] * q[3]));
    mat[2 * 3 + 2] =
        static_cast<float>(-q[0] * q[0] - q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
}
