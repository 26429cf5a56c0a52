// Pieces shared by the fuzz targets: writing the input into the virtual
// file layer and walking what every raster dataset answers whatever its
// format.
#ifndef VOXA_FUZZ_UTIL_H_INCLUDED
#define VOXA_FUZZ_UTIL_H_INCLUDED

#include "voxa_priv.h"

#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <cstddef>
#include <string>
#include <vector>

namespace voxafuzz
{

/* Writes nSize bytes as the whole content of osPath; a path that cannot be
 * opened is left alone (the target then sees no file). */
inline void WriteFile(const std::string &osPath, const void *pData,
                      size_t nSize)
{
    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    if (fp == nullptr)
        return;
    VUQFWriteL(pData, 1, nSize, fp);
    VUQFCloseL(fp);
}

inline void WriteFile(const std::string &osPath, const std::string &osBytes)
{
    WriteFile(osPath, osBytes.data(), osBytes.size());
}

/* A 64x64 summary of the band (complex, so that every type converts):
 * it reaches every block without needing the memory of the full raster. */
inline void ReadBandSummary(VOXARasterBand *poBand)
{
    const int nXSize = poBand->GetXSize();
    const int nYSize = poBand->GetYSize();
    const int nBufX = nXSize < 64 ? nXSize : 64;
    const int nBufY = nYSize < 64 ? nYSize : 64;
    std::vector<double> adfBuf(static_cast<size_t>(nBufX) * nBufY * 2);
    poBand->RasterIO(VF_Read, 0, 0, nXSize, nYSize, adfBuf.data(), nBufX,
                     nBufY, VDT_CFloat64, 0, 0, nullptr);
}

/* The georeferencing (geotransform, SRS exported as WKT, GCPs) and the
 * metadata of every domain of a dataset. */
inline void ExerciseGeorefAndMetadata(VOXADataset *poDS)
{
    double adfGT[6];
    poDS->GetGeoTransform(adfGT);
    if (const ZEKSpatialReference *poSRS = poDS->GetSpatialRef())
    {
        char *pszWKT = nullptr;
        poSRS->exportToWkt(&pszWKT);
        VUQFree(pszWKT);
    }
    poDS->GetGCPCount();
    char **papszDomains = poDS->GetMetadataDomainList();
    for (char **papszIter = papszDomains; papszIter && *papszIter;
         ++papszIter)
        poDS->GetMetadata(*papszIter);
    QSLDestroy(papszDomains);
}

}  // namespace voxafuzz

#endif /* VOXA_FUZZ_UTIL_H_INCLUDED */
