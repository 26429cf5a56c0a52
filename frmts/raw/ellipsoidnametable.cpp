/*
 * ellipsoidnametable.cpp: the MFF and MFF2 ellipsoid vocabularies.
 *
 * Rows keep their historical order: lookups by numbers take the first
 * match, so "australian-national" answers for the numbers it shares with
 * "south-american-1969", and the hyphenated MFF2 names answer before their
 * underscore forms.
 */
#include "ellipsoidnametable.h"

#include "qox_conv.h"
#include "qox_string.h"

#include <cmath>
#include <cstring>
#include <string>

EllipsoidNameEntry::~EllipsoidNameEntry()
{
    QOXFree(pszName);
}

void EllipsoidNameTable::SetByRadii(int iRow, const char *pszName, double dfA,
                                    double dfB)
{
    if (iRow < 0 || iRow >= MAX_ROWS)
        return;
    EllipsoidNameEntry &sRow = asRows[iRow];
    QOXFree(sRow.pszName);
    sRow.pszName = QOXStrdup(pszName);
    sRow.dfEquatorialRadius = dfA;
    sRow.dfPolarRadius = dfB;
    sRow.dfInverseFlattening = dfA == dfB ? 0.0 : dfA / (dfA - dfB);
}

void EllipsoidNameTable::SetByRadiusAndInvFlattening(int iRow,
                                                     const char *pszName,
                                                     double dfA, double dfInvF)
{
    if (iRow < 0 || iRow >= MAX_ROWS)
        return;
    EllipsoidNameEntry &sRow = asRows[iRow];
    QOXFree(sRow.pszName);
    sRow.pszName = QOXStrdup(pszName);
    sRow.dfEquatorialRadius = dfA;
    sRow.dfInverseFlattening = dfInvF;
    sRow.dfPolarRadius = dfInvF == 0.0 ? dfA : (1.0 - 1.0 / dfInvF) * dfA;
}

char *EllipsoidNameTable::FindNameByRadiusAndInvFlattening(double dfA,
                                                           double dfInvF) const
{
    for (int i = 0; i < nCount && i < MAX_ROWS; i++)
    {
        const EllipsoidNameEntry &sRow = asRows[i];
        if (std::fabs(sRow.dfEquatorialRadius - dfA) < dfRadiusTolerance &&
            std::fabs(sRow.dfInverseFlattening - dfInvF) <
                dfInvFlatteningTolerance)
            return QOXStrdup(sRow.pszName);
    }
    return nullptr;
}

char *EllipsoidNameTable::FindNameByRadii(double dfA, double dfB) const
{
    for (int i = 0; i < nCount && i < MAX_ROWS; i++)
    {
        const EllipsoidNameEntry &sRow = asRows[i];
        if (std::fabs(sRow.dfEquatorialRadius - dfA) < dfRadiusTolerance &&
            std::fabs(sRow.dfPolarRadius - dfB) < dfRadiusTolerance)
            return QOXStrdup(sRow.pszName);
    }
    return nullptr;
}

const EllipsoidNameEntry *
EllipsoidNameTable::FindByName(const char *pszName, bool bCaseSensitive) const
{
    if (pszName == nullptr)
        return nullptr;
    for (int i = 0; i < nCount && i < MAX_ROWS; i++)
    {
        const char *pszRow = asRows[i].pszName;
        if (pszRow == nullptr)
            continue;
        if (bCaseSensitive ? strcmp(pszRow, pszName) == 0
                           : EQUAL(pszRow, pszName))
            return &asRows[i];
    }
    return nullptr;
}

double EllipsoidNameTable::GetEquatorialRadius(const char *pszName) const
{
    const EllipsoidNameEntry *psRow = FindByName(pszName, false);
    return psRow ? psRow->dfEquatorialRadius : -1.0;
}

double EllipsoidNameTable::GetInverseFlattening(const char *pszName) const
{
    const EllipsoidNameEntry *psRow = FindByName(pszName, false);
    return psRow ? psRow->dfInverseFlattening : -1.0;
}

double EllipsoidNameTable::GetPolarRadius(const char *pszName) const
{
    const EllipsoidNameEntry *psRow = FindByName(pszName, true);
    return psRow ? psRow->dfPolarRadius : -1.0;
}

bool EllipsoidNameTable::Contains(const char *pszName) const
{
    return FindByName(pszName, false) != nullptr;
}

/************************************************************************/
/*                          MFFEllipsoidTable                           */
/************************************************************************/

MFFEllipsoidTable::MFFEllipsoidTable()
{
    struct Row
    {
        const char *pszName;
        double dfA;
        double dfB;
    };
    static const Row asMFFRows[] = {
        {"SPHERE", 6371007, 6371007},
        {"EVEREST", 6377304, 6356103},
        {"BESSEL", 6377397, 6356082},
        {"AIRY", 6377563, 6356300},
        {"CLARKE_1858", 6378294, 6356621},
        {"CLARKE_1866", 6378206.4, 6356583.8},
        {"CLARKE_1880", 6378249, 6356517},
        {"HAYFORD", 6378388, 6356915},
        {"KRASOVSKI", 6378245, 6356863},
        {"HOUGH", 6378270, 6356794},
        {"FISHER_60", 6378166, 6356784},
        {"KAULA", 6378165, 6356345},
        {"IUGG_67", 6378160, 6356775},
        {"FISHER_68", 6378150, 6356330},
        {"WGS_72", 6378135, 6356751},
        {"IUGG_75", 6378140, 6356755},
        {"WGS_84", 6378137, 6356752},
        {"HUGHES", 6378273, 6356889.4},
    };
    dfRadiusTolerance = 0.1;
    dfInvFlatteningTolerance = 1e-6;
    for (const Row &sRow : asMFFRows)
    {
        SetByRadii(nCount, sRow.pszName, sRow.dfA, sRow.dfB);
        nCount++;
    }
}

/************************************************************************/
/*                          HKVEllipsoidTable                           */
/************************************************************************/

HKVEllipsoidTable::HKVEllipsoidTable()
{
    struct Row
    {
        const char *pszName;
        double dfA;
        double dfInvF;
    };
    static const Row asHKVRows[] = {
        {"airy-1830", 6377563.396, 299.3249646},
        {"modified-airy", 6377340.189, 299.3249646},
        {"australian-national", 6378160, 298.25},
        {"bessel-1841-namibia", 6377483.865, 299.1528128},
        {"bessel-1841", 6377397.155, 299.1528128},
        {"clarke-1858", 6378294, 294.297},
        {"clarke-1866", 6378206.4, 294.9786982},
        {"clarke-1880", 6378249.145, 293.465},
        {"everest-india-1830", 6377276.345, 300.8017},
        {"everest-sabah-sarawak", 6377298.556, 300.8017},
        {"everest-india-1956", 6377301.243, 300.8017},
        {"everest-malaysia-1969", 6377295.664, 300.8017},
        {"everest-malay-sing", 6377304.063, 300.8017},
        {"everest-pakistan", 6377309.613, 300.8017},
        {"modified-fisher-1960", 6378155, 298.3},
        {"helmert-1906", 6378200, 298.3},
        {"hough-1960", 6378270, 297},
        {"hughes", 6378273, 298.279},
        {"indonesian-1974", 6378160, 298.247},
        {"international-1924", 6378388, 297},
        {"iugc-67", 6378160, 298.254},
        {"iugc-75", 6378140, 298.25298},
        {"krassovsky-1940", 6378245, 298.3},
        {"kaula", 6378165, 292.308},
        {"grs-80", 6378137, 298.257222101},
        {"south-american-1969", 6378160, 298.25},
        {"wgs-72", 6378135, 298.26},
        {"wgs-84", 6378137, 298.257223563},
        {"ev-wgs-84", 6378137, 298.252841},
        {"ev-bessel", 6377397, 299.1976073},
    };
    dfRadiusTolerance = 0.1;
    dfInvFlatteningTolerance = 1e-6;
    for (const Row &sRow : asHKVRows)
    {
        SetByRadiusAndInvFlattening(nCount, sRow.pszName, sRow.dfA,
                                    sRow.dfInvF);
        nCount++;
    }
    /* The same ellipsoids spelt with underscores; the two single-word
     * names have no second form. */
    for (const Row &sRow : asHKVRows)
    {
        if (strchr(sRow.pszName, '-') == nullptr)
            continue;
        std::string osName(sRow.pszName);
        for (char &ch : osName)
        {
            if (ch == '-')
                ch = '_';
        }
        SetByRadiusAndInvFlattening(nCount, osName.c_str(), sRow.dfA,
                                    sRow.dfInvF);
        nCount++;
    }
}
