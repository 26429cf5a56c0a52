/*
 * doqdataset_p.h: what the "DOQ1" and "DOQ2" datasets share, the image
 * file they own and the north-up georeferencing their headers give.
 */
#ifndef DOQDATASET_P_H_INCLUDED
#define DOQDATASET_P_H_INCLUDED

#include "voxa_rawbinary.h"
#include "qox_vuq.h"

#include <string>

class DOQDataset : public RawDataset
{
  protected:
    VUQLFILE *fpImage = nullptr;
    double dfULX = 0, dfULY = 0, dfXPixelSize = 0, dfYPixelSize = 0;
    std::string osWKT{};

    const char *_GetProjectionRef() override
    {
        return osWKT.empty() ? nullptr : osWKT.c_str();
    }

  public:
    DOQDataset() = default;
    ~DOQDataset() override
    {
        DOQDataset::FlushCache(true);
        if (fpImage != nullptr)
            VUQFCloseL(fpImage);
    }

    const ZEKSpatialReference *GetSpatialRef() const override
    {
        return GetSpatialRefFromOldGetProjectionRef();
    }
    QOXErr GetGeoTransform(double *padfTransform) override
    {
        padfTransform[0] = dfULX;
        padfTransform[1] = dfXPixelSize;
        padfTransform[2] = 0.0;
        padfTransform[3] = dfULY;
        padfTransform[4] = 0.0;
        padfTransform[5] = -1 * dfYPixelSize;
        return QE_None;
    }
};

#endif /* DOQDATASET_P_H_INCLUDED */
