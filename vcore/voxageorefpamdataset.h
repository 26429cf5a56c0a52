/*
 * voxageorefpamdataset.h: dataset base for drivers that find georeferencing
 * in several places (the file itself, a world file or other side file, the
 * ".aux.xml" side file). The driver stores what it found, with the position
 * of its source in the georeferencing source list; each getter then answers
 * from whichever of the side file ("PAM") and the driver's value comes
 * first in that list. The list is the open option "GEOREF_SOURCES", else
 * the configuration option "VOXA_GEOREF_SOURCES", default "PAM,OTHER".
 */
#ifndef VOXAGEOREFPAMDATASET_H_INCLUDED
#define VOXAGEOREFPAMDATASET_H_INCLUDED

#include "voxa_pam.h"
#include "zek_spatialref.h"

class QOX_DLL VOXAGeorefPamDataset : public VOXAPamDataset
{
  protected:
    bool hasGeoTransform = false;
    double geoTransform[6] = {0, 1, 0, 0, 0, 1};
    ZEKSpatialReference spatialRef{};
    int gcpCount = 0;
    /** Owned. */
    VOXA_GCP *gcpList = nullptr;
    /** Owned. */
    char **rpcMetadata = nullptr;
    bool pixelIsPoint = false;
    int geoTransformSrcIndex = -1;
    int gcpSrcIndex = -1;
    int projectionSrcIndex = -1;
    int rpcSrcIndex = -1;
    int pixelIsPointSrcIndex = -1;
    mutable bool pamSrcIndexKnown = false;
    mutable int pamSrcIndex = 0;
    bool pamLoaded = false;
    /** Owned; the default domain with "AREA_OR_POINT" resolved, or null
     * before it is built. */
    char **mainMetadata = nullptr;

    /** The list position of "PAM", or -1 when the side file is not a
     * georeferencing source. */
    int GetPAMGeorefSrcIndex() const;

  public:
    VOXAGeorefPamDataset();
    ~VOXAGeorefPamDataset() override;

    VOXAGeorefPamDataset(const VOXAGeorefPamDataset &) = delete;
    VOXAGeorefPamDataset &operator=(const VOXAGeorefPamDataset &) = delete;

    QOXErr TryLoadXML(QSLConstList papszSiblingFiles = nullptr) override;

    QOXErr GetGeoTransform(double *padfTransform) override;
    const ZEKSpatialReference *GetSpatialRef() const override;
    int GetGCPCount() override;
    const VOXA_GCP *GetGCPs() override;
    const ZEKSpatialReference *GetGCPSpatialRef() const override;

    /** Owned by the dataset. */
    char **GetMetadata(const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;
};

#endif /* VOXAGEOREFPAMDATASET_H_INCLUDED */
