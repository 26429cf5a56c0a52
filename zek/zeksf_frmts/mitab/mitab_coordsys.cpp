/*
 * mitab_coordsys.cpp: MapInfo "CoordSys" clauses. Reading a clause into a
 * projection record, writing a record back as a clause, the "Bounds" part,
 * and the two exported conversions between clauses and spatial references
 * that the spatial-reference layer and other drivers use.
 */
#include "mitab_priv.h"
#include "mitab_utils.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_spatialref.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{

void TABClearProjInfo(TABProjInfo *psProj)
{
    *psProj = TABProjInfo();
    psProj->nAffineUnits = 0;
}

/* The integer value of a token the way MapInfo headers are read: leading
 * digits only, 0 for anything else. */
int TABTokenToInt(const char *pszToken)
{
    return atoi(pszToken);
}

}  // namespace

/************************************************************************/
/*                     MITABCoordSys2TABProjInfo()                      */
/************************************************************************/

int MITABCoordSys2TABProjInfo(const char *pszCoordSys, TABProjInfo *psProj)
{
    if (psProj == nullptr)
        return -1;
    TABClearProjInfo(psProj);
    if (pszCoordSys == nullptr)
        return -1;

    while (*pszCoordSys == ' ')
        pszCoordSys++;
    if (STARTS_WITH_CI(pszCoordSys, "CoordSys") && pszCoordSys[8] != '\0')
        pszCoordSys += 9;

    char **papszFields =
        QSLTokenizeStringComplex(pszCoordSys, " ,", TRUE, FALSE);

    // The bounds are not part of the projection.
    const int iBounds = QSLFindString(papszFields, "Bounds");
    if (iBounds >= 0)
    {
        for (int i = iBounds; papszFields[i] != nullptr; i++)
        {
            QOXFree(papszFields[i]);
            papszFields[i] = nullptr;
        }
    }

    const int nFields = QSLCount(papszFields);
    int iField = 0;
    if (nFields >= 3 && EQUAL(papszFields[0], "Earth") &&
        EQUAL(papszFields[1], "Projection"))
    {
        int nProjId = TABTokenToInt(papszFields[2]);
        // The thousands say which affine or bounds clauses follow; the
        // projection is the rest.
        if (nProjId >= 3000)
            nProjId -= 3000;
        else if (nProjId >= 2000)
            nProjId -= 2000;
        else if (nProjId >= 1000)
            nProjId -= 1000;
        psProj->nProjId = static_cast<uint8_t>(nProjId);
        iField = 3;
    }
    else if (nFields >= 2 && EQUAL(papszFields[0], "NonEarth"))
    {
        psProj->nProjId = 0;
        iField = 2;
        if (iField < nFields && EQUAL(papszFields[iField], "Units"))
            iField++;
    }
    else
    {
        if (nFields > 0)
        {
            QOXError(QE_Warning, QOXE_BadArgument,
                     "Failed parsing CoordSys: '%s'", pszCoordSys);
        }
        QSLDestroy(papszFields);
        return -1;
    }

    /* ---- datum ---- */
    int nDatum = 0;
    if (psProj->nProjId != 0 && iField < nFields)
        nDatum = TABTokenToInt(papszFields[iField++]);

    if (psProj->nProjId != 0 && (nDatum == 999 || nDatum == 9999))
    {
        if (nFields - iField >= 4)
        {
            psProj->nEllipsoidId =
                static_cast<uint8_t>(TABTokenToInt(papszFields[iField]));
            psProj->dDatumShiftX = QOXAtof(papszFields[iField + 1]);
            psProj->dDatumShiftY = QOXAtof(papszFields[iField + 2]);
            psProj->dDatumShiftZ = QOXAtof(papszFields[iField + 3]);
            iField += 4;
            if (nDatum == 9999 && nFields - iField >= 5)
            {
                for (int i = 0; i < 5; i++)
                    psProj->adDatumParams[i] =
                        QOXAtof(papszFields[iField + i]);
                iField += 5;
            }
        }
    }
    else
    {
        const TABDatumInfo *pasDatums = TABGetDatumTable();
        const TABDatumInfo *psDatum = &pasDatums[0];
        for (int i = 0; pasDatums[i].nMapInfoDatumId != -1; i++)
        {
            if (pasDatums[i].nMapInfoDatumId == nDatum)
            {
                psDatum = &pasDatums[i];
                break;
            }
        }
        psProj->nEllipsoidId = static_cast<uint8_t>(psDatum->nEllipsoidId);
        psProj->nDatumId = static_cast<int16_t>(psDatum->nMapInfoDatumId);
        psProj->dDatumShiftX = psDatum->dShiftX;
        psProj->dDatumShiftY = psDatum->dShiftY;
        psProj->dDatumShiftZ = psDatum->dShiftZ;
        for (int i = 0; i < 5; i++)
            psProj->adDatumParams[i] = psDatum->adParams[i];
    }

    /* ---- units ---- */
    if (iField < nFields)
    {
        const char *pszUnits = papszFields[iField++];
        if (pszUnits[0] >= '0' && pszUnits[0] <= '9')
            psProj->nUnitsId = static_cast<uint8_t>(TABTokenToInt(pszUnits));
        else
            psProj->nUnitsId =
                static_cast<uint8_t>(TABUnitCodeFromName(pszUnits));
    }

    /* ---- projection parameters ---- */
    for (int i = 0; i < 6 && iField < nFields; i++, iField++)
        psProj->adProjParams[i] = QOXAtof(papszFields[iField]);

    QSLDestroy(papszFields);
    return 0;
}

/************************************************************************/
/*                      MITABParseCoordSysBounds()                      */
/************************************************************************/

bool MITABParseCoordSysBounds(const char *pszCoordSys, double &dXMin,
                              double &dYMin, double &dXMax, double &dYMax)
{
    if (pszCoordSys == nullptr)
        return false;

    char **papszFields =
        QSLTokenizeStringComplex(pszCoordSys, " ,()", TRUE, FALSE);
    const int iBounds = QSLFindString(papszFields, "Bounds");
    bool bFound = false;
    if (iBounds >= 0 && QSLCount(papszFields) >= iBounds + 5)
    {
        dXMin = QOXAtof(papszFields[iBounds + 1]);
        dYMin = QOXAtof(papszFields[iBounds + 2]);
        dXMax = QOXAtof(papszFields[iBounds + 3]);
        dYMax = QOXAtof(papszFields[iBounds + 4]);
        bFound = true;
    }
    QSLDestroy(papszFields);
    return bFound;
}

/************************************************************************/
/*                     MITABSpatialRef2CoordSys()                       */
/************************************************************************/

char *MITABSpatialRef2CoordSys(const ZEKSpatialReference *poSR)
{
    if (poSR == nullptr)
        return nullptr;

    TABProjInfo sTABProj;
    int nParamCount = 0;
    MITABSpatialRef2TABProjInfo(poSR, &sTABProj, &nParamCount);

    // Only bounds the user supplied travel with a clause: the built-in
    // ones are MapInfo's own defaults and need no restating.
    double dXMin = 0.0;
    double dYMin = 0.0;
    double dXMax = 0.0;
    double dYMax = 0.0;
    bool bHasBounds = false;
    if (sTABProj.nProjId > 1 &&
        MITABFindDefaultBounds(&sTABProj, &dXMin, &dYMin, &dXMax, &dYMax,
                               /* bOnlyUserTable = */ true))
    {
        bHasBounds = true;
    }

    std::string osCoordSys;
    if (sTABProj.nProjId == 0)
        osCoordSys = "NonEarth Units";
    else
        osCoordSys = QOXSPrintf("Earth Projection %d", sTABProj.nProjId);

    if (sTABProj.nProjId != 0)
    {
        osCoordSys += QOXSPrintf(", %d", sTABProj.nDatumId);
        if (sTABProj.nDatumId == 999 || sTABProj.nDatumId == 9999)
        {
            osCoordSys += QOXSPrintf(
                ", %d, %.15g, %.15g, %.15g", sTABProj.nEllipsoidId,
                sTABProj.dDatumShiftX, sTABProj.dDatumShiftY,
                sTABProj.dDatumShiftZ);
        }
        if (sTABProj.nDatumId == 9999)
        {
            osCoordSys += QOXSPrintf(
                ", %.15g, %.15g, %.15g, %.15g, %.15g",
                sTABProj.adDatumParams[0], sTABProj.adDatumParams[1],
                sTABProj.adDatumParams[2], sTABProj.adDatumParams[3],
                sTABProj.adDatumParams[4]);
        }
    }

    const char *pszUnits = TABUnitCodeToName(sTABProj.nUnitsId);
    if (sTABProj.nProjId != 1 && pszUnits != nullptr)
    {
        if (sTABProj.nProjId != 0)
            osCoordSys += ",";
        osCoordSys += QOXSPrintf(" \"%s\"", pszUnits);
    }

    for (int i = 0; i < nParamCount && i < 6; i++)
        osCoordSys += QOXSPrintf(", %.15g", sTABProj.adProjParams[i]);

    if (bHasBounds)
    {
        const auto IsNearInt = [](double d)
        { return std::fabs(d - std::round(d)) < 1e-8; };
        if (IsNearInt(dXMin) && IsNearInt(dYMin) && IsNearInt(dXMax) &&
            IsNearInt(dYMax))
        {
            osCoordSys += QOXSPrintf(
                " Bounds (%d, %d) (%d, %d)",
                static_cast<int>(std::round(dXMin)),
                static_cast<int>(std::round(dYMin)),
                static_cast<int>(std::round(dXMax)),
                static_cast<int>(std::round(dYMax)));
        }
        else
        {
            osCoordSys += QOXSPrintf(" Bounds (%f, %f) (%f, %f)", dXMin,
                                     dYMin, dXMax, dYMax);
        }
    }

    char *pszWKT = nullptr;
    poSR->exportToWkt(&pszWKT);
    QOXDebug("MITAB", "This WKT Projection:\n%s\n\ntranslates to:\n%s",
             pszWKT ? pszWKT : "", osCoordSys.c_str());
    QOXFree(pszWKT);

    return QOXStrdup(osCoordSys.c_str());
}

/************************************************************************/
/*                     MITABCoordSys2SpatialRef()                       */
/************************************************************************/

ZEKSpatialReference *MITABCoordSys2SpatialRef(const char *pszCoordSys)
{
    TABProjInfo sTABProj;
    if (MITABCoordSys2TABProjInfo(pszCoordSys, &sTABProj) < 0)
        return nullptr;

    ZEKSpatialReference *poSR = MITABTABProjInfo2SpatialRef(&sTABProj);

    char *pszWKT = nullptr;
    poSR->exportToWkt(&pszWKT);
    QOXDebug("MITAB", "This CoordSys value:\n%s\nwas translated to:\n%s",
             pszCoordSys, pszWKT ? pszWKT : "");
    QOXFree(pszWKT);
    return poSR;
}
