/*
 * voxageoloc_carray_accessor.h: the geolocation arrays and the backmap
 * layers of a geolocation transformer held in plain memory.
 */
#ifndef VOXAGEOLOC_CARRAY_ACCESSOR_H_INCLUDED
#define VOXAGEOLOC_CARRAY_ACCESSOR_H_INCLUDED

#include "voxageoloc_p.h"

#include <cstddef>

class VOXADataset;

class VOXAGeoLocCArrayAccessors
{
  public:
    explicit VOXAGeoLocCArrayAccessors(VOXAGeoLocTransformInfo *psTransform)
        : m_psTransform(psTransform)
    {
    }
    ~VOXAGeoLocCArrayAccessors();
    VOXAGeoLocCArrayAccessors(const VOXAGeoLocCArrayAccessors &) = delete;
    VOXAGeoLocCArrayAccessors &
    operator=(const VOXAGeoLocCArrayAccessors &) = delete;

    double GeoLocXGet(int i, int j) const
    {
        return m_padfGeoLocX[Idx(j, m_nGeoLocW) + i];
    }
    double GeoLocYGet(int i, int j) const
    {
        return m_padfGeoLocY[Idx(j, m_nGeoLocW) + i];
    }
    float BackMapXGet(int i, int j) const
    {
        return m_pafBackMapX[Idx(j, m_nBackMapW) + i];
    }
    float BackMapYGet(int i, int j) const
    {
        return m_pafBackMapY[Idx(j, m_nBackMapW) + i];
    }
    float BackMapWeightGet(int i, int j) const
    {
        return m_pafBackMapWeight[Idx(j, m_nBackMapW) + i];
    }
    void BackMapXSet(int i, int j, float f)
    {
        m_pafBackMapX[Idx(j, m_nBackMapW) + i] = f;
    }
    void BackMapYSet(int i, int j, float f)
    {
        m_pafBackMapY[Idx(j, m_nBackMapW) + i] = f;
    }
    void BackMapWeightSet(int i, int j, float f)
    {
        m_pafBackMapWeight[Idx(j, m_nBackMapW) + i] = f;
    }

    bool Load(bool bIsRegularGrid);
    bool AllocateBackMap();
    void FreeWghtsBackMap();
    /** Makes pending backmap writes visible to readers of the layers. */
    bool FlushBackmapCaches()
    {
        return true;
    }
    /** A two-band float raster over backmap X and Y (nodata -10), for
     * filling holes; hand it back to ReleaseBackmapDataset. Null on
     * failure. */
    VOXADataset *GetBackmapDataset();
    void ReleaseBackmapDataset(VOXADataset *poDS);

  private:
    static size_t Idx(int j, int nW)
    {
        return static_cast<size_t>(j) * static_cast<size_t>(nW);
    }

    VOXAGeoLocTransformInfo *m_psTransform;
    int m_nGeoLocW = 0;
    int m_nBackMapW = 0;
    double *m_padfGeoLocX = nullptr;
    double *m_padfGeoLocY = nullptr;
    float *m_pafBackMapX = nullptr;
    float *m_pafBackMapY = nullptr;
    float *m_pafBackMapWeight = nullptr;
};

#endif /* VOXAGEOLOC_CARRAY_ACCESSOR_H_INCLUDED */
