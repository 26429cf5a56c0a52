// The layer of points with five attributes (integer, string, real, 64-bit
// integer, date) that the shapefile and SQLite benchmarks write and read.
#ifndef VOXA_BENCH_POINTS_H_INCLUDED
#define VOXA_BENCH_POINTS_H_INCLUDED

#include "voxa_frmts.h"
#include "voxa_priv.h"
#include "zeksf_frmts.h"

#include "qox_string.h"
#include "qox_vuq.h"

#include <cstdint>
#include <functional>
#include <string>

namespace voxabench
{

/** Creates the layer "points" of poDS with the five attribute fields, named
 * in upper case when asked (as a shapefile's usually are). */
inline ZEKLayer *CreatePointsLayer(VOXADataset *poDS, QSLConstList papszLCO,
                                   bool bUpperCaseNames)
{
    const struct
    {
        const char *pszLower;
        const char *pszUpper;
        ZEKFieldType eType;
        int nWidth;
        int nPrecision;
    } asFields[] = {{"id", "ID", ZFTInteger, 9, 0},
                    {"name", "NAME", ZFTString, 16, 0},
                    {"value", "VALUE", ZFTReal, 12, 3},
                    {"big", "BIG", ZFTInteger64, 14, 0},
                    {"day", "DAY", ZFTDate, 8, 0}};
    ZEKLayer *poLayer =
        poDS->CreateLayer("points", nullptr, wkbPoint, papszLCO);
    for (const auto &sField : asFields)
    {
        ZEKFieldDefn oField(bUpperCaseNames ? sField.pszUpper
                                            : sField.pszLower,
                            sField.eType);
        oField.SetWidth(sField.nWidth);
        oField.SetPrecision(sField.nPrecision);
        poLayer->CreateField(&oField);
    }
    return poLayer;
}

/** Point i of the benchmarks: on a grid of 1000 columns, with attributes
 * derived from i. */
inline void FillPointFeature(ZEKFeature &oFeature, int i)
{
    oFeature.SetFID(-1);
    oFeature.SetField(0, i);
    oFeature.SetField(1, QOXSPrintf("name_%d", i % 1000));
    oFeature.SetField(2, i * 0.125);
    oFeature.SetField(3, static_cast<int64_t>(i) * 100000);
    oFeature.SetField(4, 2000 + i % 20, 1 + i % 12, 1 + i % 28);
    oFeature.SetGeometryDirectly(new ZEKPoint(i % 1000, i / 1000));
}

/** Creates points 0 to nPoints - 1 in poLayer. */
inline void WritePoints(ZEKLayer *poLayer, int nPoints)
{
    ZEKFeature oFeature(poLayer->GetLayerDefn());
    for (int i = 0; i < nPoints; i++)
    {
        FillPointFeature(oFeature, i);
        poLayer->CreateFeature(&oFeature);
    }
}

/** pszDir/points.shp, written by the shapefile driver through fnWrite
 * (given the new data source) and kept between runs, since writing it takes
 * longer than reading it: a .shp of the size of nPoints points is taken as
 * complete. */
inline std::string PointsShapefileOnce(
    const char *pszDir, int nPoints,
    const std::function<void(VOXADataset *)> &fnWrite)
{
    VUQMkdir(pszDir, 0755);
    const std::string osPath = std::string(pszDir) + "/points.shp";
    RegisterZEKShape();
    VUQStatRecord sStat;
    if (VUQStatL(osPath.c_str(), &sStat) == 0 &&
        sStat.st_size == 100 + 28 * static_cast<int64_t>(nPoints))
        return osPath;
    VOXADriver *poDriver =
        GetVOXADriverManager()->GetDriverByName("ESRI Shapefile");
    VOXADataset *poDS =
        poDriver->Create(osPath.c_str(), 0, 0, 0, VDT_Unknown, nullptr);
    fnWrite(poDS);
    poDS->ReleaseRef();
    return osPath;
}

}  // namespace voxabench

#endif /* VOXA_BENCH_POINTS_H_INCLUDED */
