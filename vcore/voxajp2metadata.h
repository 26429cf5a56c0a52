/*
 * voxajp2metadata.h: georeferencing and metadata held in the boxes of a
 * JPEG 2000 file outside its code stream (GeoTIFF, MSIG, GML, XML, XMP and
 * IPR boxes, and the resolution box).
 */
#ifndef VOXAJP2METADATA_H_INCLUDED
#define VOXAJP2METADATA_H_INCLUDED

#include "qox_port.h"
#include "qox_vuq.h"
#include "voxa.h"
#include "zek_spatialref.h"

class VOXAJP2Box;

/** Everything a JPEG 2000 file says about its georeferencing. All members
 * are owned by the object. */
class QOX_DLL VOXAJP2Metadata
{
  public:
    struct GeoTIFFBoxBlob
    {
        int nGeoTIFFSize;
        unsigned char *pabyGeoTIFFData;
    };

    int nGeoTIFFBoxesCount = 0;
    GeoTIFFBoxBlob *pasGeoTIFFBoxes = nullptr;

    int nMSIGSize = 0;
    unsigned char *pabyMSIGData = nullptr;

    /** Label to XML text of GML association boxes, and "BOX_%d" to the
     * texts of plain XML boxes. */
    char **papszGMLMetadata = nullptr;

    bool m_bHaveGeoTransform = false;
    double adfGeoTransform[6] = {0, 1, 0, 0, 0, 1};
    bool bPixelIsPoint = false;

    ZEKSpatialReference m_oSRS{};

    int nGCPCount = 0;
    VOXA_GCP *pasGCPList = nullptr;

    char **papszRPCMD = nullptr;

    /** Default-domain items found in boxes (resolution). */
    char **papszMetadata = nullptr;

    char *pszXMPMetadata = nullptr;
    char *pszVOXAMultiDomainMetadata = nullptr;
    char *pszXMLIPR = nullptr;

    VOXAJP2Metadata();
    ~VOXAJP2Metadata();

    VOXAJP2Metadata(const VOXAJP2Metadata &) = delete;
    VOXAJP2Metadata &operator=(const VOXAJP2Metadata &) = delete;

    /** One pass over the top-level boxes; false when not even the first box
     * can be read. */
    int ReadBoxes(VUQLFILE *fpVUQL);

    int ParseJP2GeoTIFF();
    int ParseMSIG();
    int ParseGMLCoverageDesc();

    /** ReadBoxes, then the parsers by priority (smaller first, negative
     * disables). *pnIndexUsed, when given, receives the priority used. */
    int ReadAndParse(VUQLFILE *fpVUQL, int nGEOJP2Index, int nGMLJP2Index,
                     int nMSIGIndex, int *pnIndexUsed);
    /** As above on a file name, then a world file beside it by its
     * priority. */
    int ReadAndParse(const char *pszFilename, int nGEOJP2Index,
                     int nGMLJP2Index, int nMSIGIndex, int nWorldFileIndex,
                     int *pnIndexUsed);

    static bool IsUUID_MSI(const unsigned char *pabyUUID);
    static bool IsUUID_XMP(const unsigned char *pabyUUID);

  private:
    void CollectGMLData(VOXAJP2Box *poGMLData);
    int GMLSRSLookup(const char *pszURN);
};

#endif /* VOXAJP2METADATA_H_INCLUDED */
