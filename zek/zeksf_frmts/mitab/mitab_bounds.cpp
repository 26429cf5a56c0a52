/*
 * mitab_bounds.cpp: default bounds of projections: a user table read from
 * the file named by MITAB_BOUNDS_FILE, then the built-in table.
 */
#include "mitab.h"
#include "mitab_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct MapInfoBoundsEntry
{
    TABProjInfo sProjIn;
    TABProjInfo sProjOut;
    double dXMin;
    double dYMin;
    double dXMax;
    double dYMax;
};

struct BuiltinBoundsEntry
{
    int nProjId;
    int nEllipsoidId;
    int nUnitsId;
    double adProjParams[6];
    double adShifts[3];
    double dXMin;
    double dYMin;
    double dXMax;
    double dYMax;
};

/* 255 in the ellipsoid or units column matches any code; a projection code
 * of 255 ends the table. */
const BuiltinBoundsEntry asBuiltinBounds[] = {
    {1, 255, 255, {0, 0, 0, 0, 0, 0}, {0, 0, 0}, -1000, -1000, 1000, 1000},
    {2,
     29,
     0,
     {-85.5, 13, 0, 0, 0, 0},
     {0, 0, 0},
     -18500.7190263237,
     -4067.43878447928,
     30025.7571082958,
     4067.43878447928},
    {2,
     7,
     7,
     {0, 30, 0, 0, 0, 0},
     {-8, 160, 176},
     -34706360.1398239,
     -7364918.36397399,
     34706360.1398239,
     7364918.36397399},
    {8,
     28,
     7,
     {-105, 0, 0.9996, 500000, 0, 0},
     {0, 0, 0},
     -7745844.29597412,
     -9997964.94323674,
     8745844.29597412,
     9997964.94323674},
    {28,
     7,
     7,
     {0, 90, 90, 0, 0, 0},
     {-8, 160, 176},
     -10018863.1846597,
     -10018863.1846597,
     10018863.1846597,
     10018863.1846597},
    {255, 0, 0, {0, 0, 0, 0, 0, 0}, {0, 0, 0}, 0, 0, 0, 0},
};

/* The user table: count -1 while no file is loaded. */
std::vector<MapInfoBoundsEntry> gaoUserBounds;
int gnUserBoundsCount = -1;
std::string gosRememberedPath;
time_t gnRememberedMTime = 0;

bool ProjMatches(const TABProjInfo &sEntry, const TABProjInfo &sProj,
                 double dfEps)
{
    if (sEntry.nProjId != sProj.nProjId)
        return false;
    if (sEntry.nUnitsId != 255 && sEntry.nUnitsId != sProj.nUnitsId)
        return false;
    if (sEntry.nEllipsoidId != 255)
    {
        if (sEntry.nEllipsoidId != sProj.nEllipsoidId)
            return false;
        bool bDatumAgrees = false;
        if (sEntry.nDatumId >= 1 && sEntry.nDatumId == sProj.nDatumId)
            bDatumAgrees = true;
        else if (sEntry.nDatumId >= 1 && sProj.nDatumId >= 1)
            bDatumAgrees = false;
        else
        {
            bDatumAgrees =
                std::fabs(sEntry.dDatumShiftX - sProj.dDatumShiftX) < dfEps &&
                std::fabs(sEntry.dDatumShiftY - sProj.dDatumShiftY) < dfEps &&
                std::fabs(sEntry.dDatumShiftZ - sProj.dDatumShiftZ) < dfEps;
            for (int i = 0; bDatumAgrees && i < 5; i++)
                bDatumAgrees = std::fabs(sEntry.adDatumParams[i] -
                                         sProj.adDatumParams[i]) < dfEps;
        }
        if (!bDatumAgrees)
            return false;
    }
    for (int i = 0; i < 6; i++)
    {
        if (std::fabs(sEntry.adProjParams[i] - sProj.adProjParams[i]) >= dfEps)
            return false;
    }
    return true;
}

TABProjInfo BuiltinToProj(const BuiltinBoundsEntry &sEntry)
{
    TABProjInfo sProj;
    sProj.nProjId = static_cast<uint8_t>(sEntry.nProjId);
    sProj.nEllipsoidId = static_cast<uint8_t>(sEntry.nEllipsoidId);
    sProj.nUnitsId = static_cast<uint8_t>(sEntry.nUnitsId);
    for (int i = 0; i < 6; i++)
        sProj.adProjParams[i] = sEntry.adProjParams[i];
    sProj.dDatumShiftX = sEntry.adShifts[0];
    sProj.dDatumShiftY = sEntry.adShifts[1];
    sProj.dDatumShiftZ = sEntry.adShifts[2];
    return sProj;
}

/* Reloads the user table when the option names another file, when the
 * named file changed, or drops it when the option is unset. */
void RefreshUserBoundsTable()
{
    const char *pszPath = QOXGetConfigOption("MITAB_BOUNDS_FILE", nullptr);
    if (pszPath != nullptr && pszPath[0] != '\0')
    {
        VUQStatRecord sStat;
        const bool bHaveStat = VUQStatL(pszPath, &sStat) == 0;
        if (gosRememberedPath != pszPath)
        {
            gosRememberedPath = std::string(pszPath).substr(0, 2047);
            MITABReadBoundsFile(pszPath);
            gnRememberedMTime = bHaveStat ? sStat.st_mtime : 0;
        }
        else if (bHaveStat && sStat.st_mtime != gnRememberedMTime)
        {
            MITABReadBoundsFile(pszPath);
            gnRememberedMTime = sStat.st_mtime;
        }
    }
    else if (!gosRememberedPath.empty())
    {
        gaoUserBounds.clear();
        gnUserBoundsCount = -1;
        gosRememberedPath.clear();
        gnRememberedMTime = 0;
    }
}
}  // namespace

void MITABClearBoundsTable()
{
    gaoUserBounds.clear();
    gnUserBoundsCount = -1;
    gosRememberedPath.clear();
    gnRememberedMTime = 0;
}

int MITABReadBoundsFile(const char *pszMitabBoundsFile)
{
    gaoUserBounds.clear();
    gnUserBoundsCount = -1;

    VUQLFILE *fp = VUQFOpenL(pszMitabBoundsFile, "rt");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_FileAccess, "Cannot open %s",
                 pszMitabBoundsFile);
        return 0;
    }

    int nStatus = 0;
    int iLine = 0;
    const char *pszLine = nullptr;
    while ((pszLine = QOXReadLineL(fp)) != nullptr)
    {
        iLine++;
        if (strlen(pszLine) <= 9 || pszLine[0] == '#')
            continue;

        TABProjInfo sSource;
        std::string osDestination;
        bool bHaveSource = false;
        if (STARTS_WITH_CI(pszLine, "Source"))
        {
            const char *pszEqual = strchr(pszLine, '=');
            if (pszEqual == nullptr)
            {
                QOXError(QE_Warning, QOXE_BadArgument,
                         "Invalid format at line %d", iLine);
                break;
            }
            const std::string osSource(pszEqual + 1);
            if (strstr(osSource.c_str(), "Bounds") != nullptr)
                QOXError(QE_Warning, QOXE_BadArgument,
                         "Unexpected Bounds parameter at line %d", iLine);
            nStatus = MITABCoordSys2TABProjInfo(osSource.c_str(),
                                                    &sSource);
            if (nStatus != 0)
                break;
            bHaveSource = true;

            pszLine = QOXReadLineL(fp);
            if (pszLine == nullptr)
            {
                QOXError(QE_Warning, QOXE_BadArgument,
                         "Invalid format at line %d", iLine);
                break;
            }
            iLine++;
            pszEqual = strchr(pszLine, '=');
            if (!STARTS_WITH_CI(pszLine, "Destination") || pszEqual == nullptr)
            {
                QOXError(QE_Warning, QOXE_BadArgument,
                         "Invalid format at line %d", iLine);
                break;
            }
            osDestination = pszEqual + 1;
        }
        else
        {
            osDestination = pszLine;
        }

        TABProjInfo sDestination;
        nStatus = MITABCoordSys2TABProjInfo(osDestination.c_str(),
                                                &sDestination);
        if (nStatus != 0)
            break;
        if (!bHaveSource)
            sSource = sDestination;

        double dXMin = 0.0;
        double dYMin = 0.0;
        double dXMax = 0.0;
        double dYMax = 0.0;
        if (MITABParseCoordSysBounds(osDestination.c_str(), dXMin, dYMin,
                                         dXMax, dYMax))
        {
            gaoUserBounds.push_back(
                {sSource, sDestination, dXMin, dYMin, dXMax, dYMax});
        }
        else
        {
            QOXError(QE_Warning, QOXE_BadArgument,
                     "Missing Bounds parameters in line %d of %s", iLine,
                     pszMitabBoundsFile);
        }
    }

    gnUserBoundsCount = static_cast<int>(gaoUserBounds.size());
    VUQFCloseL(fp);
    return nStatus;
}

bool MITABFindDefaultBounds(TABProjInfo *psProj, double *pdXMin,
                            double *pdYMin, double *pdXMax, double *pdYMax,
                            bool bOnlyUserTable)
{
    if (psProj == nullptr)
        return false;
    RefreshUserBoundsTable();

    for (const double dfEps : {1e-12, 1e-6})
    {
        for (int i = 0; i < gnUserBoundsCount; i++)
        {
            const MapInfoBoundsEntry &sEntry = gaoUserBounds[i];
            if (ProjMatches(sEntry.sProjIn, *psProj, dfEps))
            {
                *pdXMin = sEntry.dXMin;
                *pdYMin = sEntry.dYMin;
                *pdXMax = sEntry.dXMax;
                *pdYMax = sEntry.dYMax;
                *psProj = sEntry.sProjOut;
                return true;
            }
        }
        if (bOnlyUserTable)
            continue;
        for (const BuiltinBoundsEntry &sEntry : asBuiltinBounds)
        {
            if (sEntry.nProjId == 255)
                break;
            if (ProjMatches(BuiltinToProj(sEntry), *psProj, dfEps))
            {
                *pdXMin = sEntry.dXMin;
                *pdYMin = sEntry.dYMin;
                *pdXMax = sEntry.dXMax;
                *pdYMax = sEntry.dYMax;
                return true;
            }
        }
    }
    return false;
}
