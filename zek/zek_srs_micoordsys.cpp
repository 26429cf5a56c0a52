/*
 * zek_srs_micoordsys.cpp: MapInfo "CoordSys" clauses in and out of a
 * spatial reference. The clause grammar and the MapInfo datum, ellipsoid
 * and projection tables belong to the MapInfo driver; this file only
 * carries its result over.
 */
#include "zek_spatialref.h"
#include "zek_srs_api.h"

#include "qox_conv.h"
#include "qox_error.h"

#include <exception>

/* Defined by the MapInfo driver (mitab_coordsys.cpp). */
QOX_DLL ZEKSpatialReference *MITABCoordSys2SpatialRef(const char *pszCoordSys);
QOX_DLL char *MITABSpatialRef2CoordSys(const ZEKSpatialReference *poSR);

ZEKErrorCode ZEKSpatialReference::importFromMICoordSys(const char *pszCoordSys)
{
    ZEKSpatialReference *poResult = MITABCoordSys2SpatialRef(pszCoordSys);
    if (poResult == nullptr)
        return ZEKERR_FAILURE;
    *this = *poResult;
    poResult->Release();
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKSpatialReference::exportToMICoordSys(char **ppszResult) const
{
    *ppszResult = MITABSpatialRef2CoordSys(this);
    if (*ppszResult != nullptr && (*ppszResult)[0] != '\0')
        return ZEKERR_NONE;
    return ZEKERR_FAILURE;
}

ZEKErrorCode ZSRImportFromMICoordSys(ZEKSpatialReferenceH hSRS,
                                     const char *pszCoordSys)
{
    VALIDATE_POINTER1(hSRS, "ZSRImportFromMICoordSys", ZEKERR_FAILURE);
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->importFromMICoordSys(
            pszCoordSys);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRImportFromMICoordSys: %s",
                 e.what());
    }
    return ZEKERR_FAILURE;
}

ZEKErrorCode ZSRExportToMICoordSys(ZEKSpatialReferenceH hSRS,
                                   char **ppszReturn)
{
    VALIDATE_POINTER1(hSRS, "ZSRExportToMICoordSys", ZEKERR_FAILURE);
    VALIDATE_POINTER1(ppszReturn, "ZSRExportToMICoordSys", ZEKERR_FAILURE);
    *ppszReturn = nullptr;
    try
    {
        return ZEKSpatialReference::FromHandle(hSRS)->exportToMICoordSys(
            ppszReturn);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_Generic, "ZSRExportToMICoordSys: %s",
                 e.what());
    }
    return ZEKERR_FAILURE;
}
