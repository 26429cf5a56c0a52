/*
 * voxajp2abstractdataset.h: the dataset base of JPEG 2000 drivers, with
 * georeferencing from boxes, world files and the side file by priority, box
 * metadata domains, satellite metadata and GMLJP2 vector layers.
 */
#ifndef VOXAJP2ABSTRACTDATASET_H_INCLUDED
#define VOXAJP2ABSTRACTDATASET_H_INCLUDED

#include "voxageorefpamdataset.h"

class QOX_DLL VOXAJP2AbstractDataset : public VOXAGeorefPamDataset
{
    /** Full name of the world file supplying the geotransform; owned. */
    char *pszWorldFileName = nullptr;
    /** Layers copied from GMLJP2 feature collections and annotations. */
    VOXADataset *poVectorMemDS = nullptr;
    /** Side files of the satellite product; owned. */
    char **papszSatelliteMetadataFiles = nullptr;
    /** Position of "WORLDFILE" in the source list, -1 when absent. */
    int nWorldFileSourceIndex = -1;

  public:
    /** True when it closed the in-memory vector dataset or what the base
     * closes. */
    int CloseDependentDatasets() override;

    VOXAJP2AbstractDataset();
    ~VOXAJP2AbstractDataset() override;

    VOXAJP2AbstractDataset(const VOXAJP2AbstractDataset &) = delete;
    VOXAJP2AbstractDataset &operator=(const VOXAJP2AbstractDataset &) = delete;

    /** Reads the georeferencing and the metadata of the file of the open
     * request (or of pszOverrideFilename). */
    void LoadJP2Metadata(VOXAOpenInfo *poOpenInfo,
                         const char *pszOverrideFilename = nullptr);
    /** Copies the feature collections and annotations of the GMLJP2
     * coverage description into in-memory layers. */
    void LoadVectorLayers(int bOpenRemoteResources = FALSE);

    /** The caller frees the list with QSLDestroy. */
    char **GetFileList() override;

    int GetLayerCount() override;
    /** Owned by the dataset, valid until it is closed. */
    ZEKLayer *GetLayer(int i) override;
};

#endif /* VOXAJP2ABSTRACTDATASET_H_INCLUDED */
