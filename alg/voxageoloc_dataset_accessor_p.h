/*
 * voxageoloc_dataset_accessor.h: the geolocation arrays and the backmap
 * layers of a geolocation transformer held in temporary tiled GeoTIFF
 * datasets (or the caller's own bands), read through small tile caches so
 * that memory stays bounded whatever the array size.
 */
#ifndef VOXAGEOLOC_DATASET_ACCESSOR_H_INCLUDED
#define VOXAGEOLOC_DATASET_ACCESSOR_H_INCLUDED

#include "voxacachedpixelaccessor.h"
#include "voxageoloc_p.h"

class VOXAGeoLocDatasetAccessors
{
  public:
    static constexpr int TILE_SIZE = 1024;

    explicit VOXAGeoLocDatasetAccessors(VOXAGeoLocTransformInfo *psTransform);
    ~VOXAGeoLocDatasetAccessors();
    VOXAGeoLocDatasetAccessors(const VOXAGeoLocDatasetAccessors &) = delete;
    VOXAGeoLocDatasetAccessors &
    operator=(const VOXAGeoLocDatasetAccessors &) = delete;

    double GeoLocXGet(int i, int j)
    {
        return m_oGeolocXAccessor.Get(i, j);
    }
    double GeoLocYGet(int i, int j)
    {
        return m_oGeolocYAccessor.Get(i, j);
    }
    float BackMapXGet(int i, int j)
    {
        return m_oBackmapXAccessor.Get(i, j);
    }
    float BackMapYGet(int i, int j)
    {
        return m_oBackmapYAccessor.Get(i, j);
    }
    float BackMapWeightGet(int i, int j)
    {
        return m_oBackmapWeightAccessor.Get(i, j);
    }
    void BackMapXSet(int i, int j, float f)
    {
        m_oBackmapXAccessor.Set(i, j, f);
    }
    void BackMapYSet(int i, int j, float f)
    {
        m_oBackmapYAccessor.Set(i, j, f);
    }
    void BackMapWeightSet(int i, int j, float f)
    {
        m_oBackmapWeightAccessor.Set(i, j, f);
    }

    bool Load(bool bIsRegularGrid);
    bool AllocateBackMap();
    void FreeWghtsBackMap();
    bool FlushBackmapCaches();
    /** The backmap raster (nodata -10), owned by the accessors. */
    VOXADataset *GetBackmapDataset();
    void ReleaseBackmapDataset(VOXADataset *)
    {
    }

  private:
    VOXADataset *CreateTempDataset(int nXSize, int nYSize, int nBands,
                                   VOXADataType eType);

    VOXAGeoLocTransformInfo *m_psTransform;
    char **m_papszCreationOptions = nullptr;
    VOXADataset *m_poGeolocTmpDataset = nullptr;
    VOXADataset *m_poBackmapTmpDataset = nullptr;
    VOXADataset *m_poBackmapWeightsTmpDataset = nullptr;

    VOXACachedPixelAccessor<double, TILE_SIZE> m_oGeolocXAccessor;
    VOXACachedPixelAccessor<double, TILE_SIZE> m_oGeolocYAccessor;
    VOXACachedPixelAccessor<float, TILE_SIZE> m_oBackmapXAccessor;
    VOXACachedPixelAccessor<float, TILE_SIZE> m_oBackmapYAccessor;
    VOXACachedPixelAccessor<float, TILE_SIZE> m_oBackmapWeightAccessor;
};

#endif /* VOXAGEOLOC_DATASET_ACCESSOR_H_INCLUDED */
