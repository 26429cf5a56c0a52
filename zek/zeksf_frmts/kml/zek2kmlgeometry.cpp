/*
 * zek2kmlgeometry.cpp: geometries as KML text (Point, LineString,
 * LinearRing, Polygon, MultiGeometry), with longitudes and latitudes brought
 * into range.
 */
#include "zek_api.h"
#include "zek_geometry.h"
#include "zek_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <atomic>
#include <cmath>
#include <string>

namespace
{

constexpr double kEpsilon = 1e-8;

std::atomic<bool> g_bLatitudeReported{false};
std::atomic<bool> g_bLongitudeReported{false};
std::atomic<bool> g_bUnreasonableLongitudeReported{false};

/* True the first time in the process. */
bool FirstTime(std::atomic<bool> &bFlag)
{
    return !bFlag.exchange(true);
}

void NormalizeLatitude(double &y)
{
    if (y >= -90 && y <= 90)
        return;
    if (y < -90 && y > -90 - kEpsilon)
        y = -90;
    else if (y > 90 && y < 90 + kEpsilon)
        y = 90;
    else if (FirstTime(g_bLatitudeReported))
        QOXError(QE_Failure, QOXE_Generic,
                 "Latitude %f is invalid. Valid range is [-90,90]. This "
                 "warning will not be issued any more",
                 y);
}

void NormalizeLongitude(double &x)
{
    if (x >= -180 && x <= 180)
        return;
    if (x < -180 && x > -180 - kEpsilon)
    {
        x = -180;
        return;
    }
    if (x > 180 && x < 180 + kEpsilon)
    {
        x = 180;
        return;
    }
    if (FirstTime(g_bLongitudeReported))
        QOXError(QE_Warning, QOXE_Generic,
                 "Longitude %f has been modified to fit into range "
                 "[-180,180]. This warning will not be issued any more",
                 x);
    if (x > 1000000 || x < -1000000 || std::isnan(x))
    {
        if (FirstTime(g_bUnreasonableLongitudeReported))
            QOXError(QE_Failure, QOXE_Generic,
                     "Longitude %lf is unreasonable.  Setting to 0.This "
                     "warning will not be issued any more",
                     x);
        x = 0;
    }
    else if (x > 180)
    {
        x -= static_cast<int>((x + 180) / 360) * 360;
    }
    else if (x < -180)
    {
        x += static_cast<int>(180 - x) / 360 * 360;
    }
}

/* "x,y" or "x,y,z". */
std::string CoordinateText(double x, double y, double z, bool bHasZ)
{
    NormalizeLongitude(x);
    NormalizeLatitude(y);
    char szCoord[256] = {};
    ZEKMakeWktCoordinate(szCoord, sizeof(szCoord), x, y, z, bHasZ ? 3 : 2);
    for (char *p = szCoord; *p != '\0'; ++p)
    {
        if (*p == ' ')
            *p = ',';
    }
    return szCoord;
}

bool AppendGeometry(const ZEKGeometry *poGeom, std::string &osOut,
                    const std::string &osAltitudeMode)
{
    const ZEKwkbGeometryType eType = poGeom->getGeometryType();
    const ZEKwkbGeometryType eFlat = ZEK_GT_Flatten(eType);
    if (eType == wkbPoint)
    {
        const ZEKPoint *poPoint = poGeom->toPoint();
        osOut += "<Point><coordinates>";
        osOut += CoordinateText(poPoint->getX(), poPoint->getY(), 0, false);
        osOut += "</coordinates></Point>";
        return true;
    }
    if (eType == wkbPoint25D)
    {
        const ZEKPoint *poPoint = poGeom->toPoint();
        osOut += "<Point>";
        osOut += osAltitudeMode;
        osOut += "<coordinates>";
        osOut += CoordinateText(poPoint->getX(), poPoint->getY(),
                                poPoint->getZ(), true);
        osOut += "</coordinates></Point>";
        return true;
    }
    if (eType == wkbLineString || eType == wkbLineString25D)
    {
        const ZEKLineString *poLine = poGeom->toLineString();
        const bool bRing = EQUAL(poGeom->getGeometryName(), "LINEARRING");
        const bool bHasZ = eType == wkbLineString25D;
        osOut += bRing ? "<LinearRing>" : "<LineString>";
        osOut += osAltitudeMode;
        osOut += "<coordinates>";
        for (int i = 0; i < poLine->getNumPoints(); ++i)
        {
            if (i > 0)
                osOut += ' ';
            osOut += CoordinateText(poLine->getX(i), poLine->getY(i),
                                    poLine->getZ(i), bHasZ);
        }
        osOut += "</coordinates>";
        osOut += bRing ? "</LinearRing>" : "</LineString>";
        return true;
    }
    if (eType == wkbPolygon || eType == wkbPolygon25D)
    {
        const ZEKPolygon *poPolygon = poGeom->toPolygon();
        osOut += "<Polygon>";
        osOut += osAltitudeMode;
        if (poPolygon->getExteriorRing() != nullptr)
        {
            osOut += "<outerBoundaryIs>";
            if (!AppendGeometry(poPolygon->getExteriorRing(), osOut,
                                osAltitudeMode))
                return false;
            osOut += "</outerBoundaryIs>";
        }
        for (int i = 0; i < poPolygon->getNumInteriorRings(); ++i)
        {
            osOut += "<innerBoundaryIs>";
            if (!AppendGeometry(poPolygon->getInteriorRing(i), osOut,
                                osAltitudeMode))
                return false;
            osOut += "</innerBoundaryIs>";
        }
        osOut += "</Polygon>";
        return true;
    }
    if (eFlat == wkbMultiPoint || eFlat == wkbMultiLineString ||
        eFlat == wkbMultiPolygon || eFlat == wkbGeometryCollection)
    {
        const ZEKGeometryCollection *poColl = poGeom->toGeometryCollection();
        osOut += "<MultiGeometry>";
        for (int i = 0; i < poColl->getNumGeometries(); ++i)
        {
            if (!AppendGeometry(poColl->getGeometryRef(i), osOut,
                                osAltitudeMode))
                return false;
        }
        osOut += "</MultiGeometry>";
        return true;
    }
    return false;
}

}  // namespace

char *ZEK_G_ExportToKML(ZEKGeometryH hGeometry, const char *pszAltitudeMode)
{
    if (hGeometry == nullptr)
        return QOXStrdup("");

    std::string osAltitudeMode;
    if (pszAltitudeMode != nullptr && strlen(pszAltitudeMode) < 98)
        osAltitudeMode =
            std::string("<altitudeMode>") + pszAltitudeMode + "</altitudeMode>";

    std::string osOut;
    if (!AppendGeometry(ZEKGeometry::FromHandle(hGeometry), osOut,
                        osAltitudeMode))
        return nullptr;
    return QOXStrdup(osOut.c_str());
}

char *ZEKGeometry::exportToKML() const
{
    return ZEK_G_ExportToKML(
        ZEKGeometry::ToHandle(const_cast<ZEKGeometry *>(this)), nullptr);
}
