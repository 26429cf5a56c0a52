/*
 * zekgeopackageutility.h: the stateless pieces of the GeoPackage driver that
 * move between the file's representation and the vector model: geometry
 * blobs (header, decoding, encoding), declared column types to field types
 * and back, geometry type names to type codes, and the float rounding used
 * for R-tree boxes.
 *
 * Private to the GeoPackage driver directory; not installed.
 */
#ifndef ZEKGEOPACKAGEUTILITY_H_INCLUDED
#define ZEKGEOPACKAGEUTILITY_H_INCLUDED

#include "zek_core.h"
#include "zek_feature.h"
#include "zek_geometry.h"

#include <cstddef>

/** The parsed header of a GeoPackage geometry blob; values in host order. */
struct GPKGHeader
{
    int bEmpty = 0;
    int bExtended = 0;
    int eByteOrder = 1; /* 1 little-endian, 0 big-endian */
    int iSrsId = 0;
    bool bExtentHasXY = false;
    bool bExtentHasZ = false;
    double MinX = 0.0;
    double MaxX = 0.0;
    double MinY = 0.0;
    double MaxY = 0.0;
    double MinZ = 0.0;
    double MaxZ = 0.0;
    size_t nHeaderLen = 0;
};

/** Field type code meaning "no attribute field type". */
constexpr int GPKG_NO_FIELD_TYPE = ZFTInteger64List + 1;

/** 0 when the blob starts with a valid header (filled in), 6 otherwise;
 * never reports. */
ZEKErrorCode GPKGHeaderFromBlob(const uint8_t *pabyGpkg, size_t nGpkgLen,
                                GPKGHeader *poHeader);
/** A new geometry owned by the caller with poSrs assigned, or null when the
 * header or the WKB after it cannot be read. */
ZEKGeometry *GPKGGeometryFromBlob(const uint8_t *pabyGpkg, size_t nGpkgLen,
                                  ZEKSpatialReference *poSrs);
/** A new blob, the caller frees it with QOXFree; null when the geometry has
 * no WKB form. *pnWkbLen (when given) receives the byte count. */
uint8_t *GPKGGeometryToBlob(const ZEKGeometry *poGeometry, int iSrsId,
                          size_t *pnWkbLen);

/** A field type code, or GPKG_NO_FIELD_TYPE; may warn about the name. */
int GPKGFieldTypeFromName(const char *pszGpkgName, ZEKFieldSubType &eSubType,
                          int &nMaxWidth);
/** Declared SQL type for a field; a "TEXT(%d)" result lives in the rotating
 * buffers of QOXSPrintf, the others are constants. */
const char *GPKGFieldTypeName(ZEKFieldType eType, ZEKFieldSubType eSubType,
                              int nWidth);
/** wkbNone for a name that is no geometry type. */
ZEKwkbGeometryType GPKGGeometryTypeFromName(const char *pszGpkgName,
                                            bool bHasZ, bool bHasM);

float GPKGRoundDownToFloat(double dfX);
float GPKGRoundUpToFloat(double dfX);

#endif /* ZEKGEOPACKAGEUTILITY_H_INCLUDED */
