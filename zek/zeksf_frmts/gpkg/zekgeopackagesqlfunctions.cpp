/*
 * zekgeopackagesqlfunctions.cpp: the envelope SQL functions of GeoPackage
 * connections (ST_MinX, ST_MinY, ST_MaxX, ST_MaxY, ST_IsEmpty), over
 * GeoPackage and SpatiaLite blobs; spatial filters and extents of tables
 * without R-tree are computed through them.
 */
#include "zek_geopackage.h"

#include <memory>

namespace
{

/* The blob's envelope, decoding the geometry when the header carries none.
 * False for a non-blob, an unreadable blob or an empty geometry. */
bool GPKGBlobEnvelope(sqlite3_value *poValue, ZEKEnvelope &sEnv)
{
    if (sqlite3_value_type(poValue) != SQLITE_BLOB)
        return false;
    const int nBytes = sqlite3_value_bytes(poValue);
    const uint8_t *pabyBlob =
        static_cast<const uint8_t *>(sqlite3_value_blob(poValue));
    if (pabyBlob == nullptr)
        return false;

    GPKGHeader oHeader;
    if (GPKGHeaderFromBlob(pabyBlob, static_cast<size_t>(nBytes), &oHeader) ==
        ZEKERR_NONE)
    {
        if (oHeader.bEmpty)
            return false;
        if (oHeader.bExtentHasXY)
        {
            sEnv.MinX = oHeader.MinX;
            sEnv.MaxX = oHeader.MaxX;
            sEnv.MinY = oHeader.MinY;
            sEnv.MaxY = oHeader.MaxY;
            return true;
        }
        std::unique_ptr<ZEKGeometry> poGeom(GPKGGeometryFromBlob(
            pabyBlob, static_cast<size_t>(nBytes), nullptr));
        if (!poGeom || poGeom->IsEmpty())
            return false;
        poGeom->getEnvelope(&sEnv);
        return true;
    }

    bool bEmpty = false;
    if (ZEKSQLiteGetSpatialiteGeometryHeader(pabyBlob, nBytes, nullptr,
                                             nullptr, &bEmpty, &sEnv.MinX,
                                             &sEnv.MinY, &sEnv.MaxX,
                                             &sEnv.MaxY) == ZEKERR_NONE)
        return !bEmpty;
    return false;
}

template <int iWhich>
void GPKG_ST_EnvelopeValue(sqlite3_context *pContext, int /* argc */,
                           sqlite3_value **argv)
{
    ZEKEnvelope sEnv;
    if (!GPKGBlobEnvelope(argv[0], sEnv))
    {
        sqlite3_result_null(pContext);
        return;
    }
    const double adfValues[4] = {sEnv.MinX, sEnv.MinY, sEnv.MaxX, sEnv.MaxY};
    sqlite3_result_double(pContext, adfValues[iWhich]);
}

void GPKG_ST_IsEmpty(sqlite3_context *pContext, int /* argc */,
                     sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_BLOB)
    {
        sqlite3_result_null(pContext);
        return;
    }
    const int nBytes = sqlite3_value_bytes(argv[0]);
    const uint8_t *pabyBlob =
        static_cast<const uint8_t *>(sqlite3_value_blob(argv[0]));
    GPKGHeader oHeader;
    if (pabyBlob != nullptr &&
        GPKGHeaderFromBlob(pabyBlob, static_cast<size_t>(nBytes), &oHeader) ==
            ZEKERR_NONE)
    {
        sqlite3_result_int(pContext, oHeader.bEmpty);
        return;
    }
    bool bEmpty = false;
    if (pabyBlob != nullptr &&
        ZEKSQLiteGetSpatialiteGeometryHeader(pabyBlob, nBytes, nullptr,
                                             nullptr, &bEmpty, nullptr,
                                             nullptr, nullptr,
                                             nullptr) == ZEKERR_NONE)
    {
        sqlite3_result_int(pContext, bEmpty ? 1 : 0);
        return;
    }
    sqlite3_result_null(pContext);
}

}  // namespace

void GPKGRegisterEnvelopeSQLFunctions(sqlite3 *hDB)
{
    const int nFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(hDB, "ST_MinX", 1, nFlags, nullptr,
                            GPKG_ST_EnvelopeValue<0>, nullptr, nullptr);
    sqlite3_create_function(hDB, "ST_MinY", 1, nFlags, nullptr,
                            GPKG_ST_EnvelopeValue<1>, nullptr, nullptr);
    sqlite3_create_function(hDB, "ST_MaxX", 1, nFlags, nullptr,
                            GPKG_ST_EnvelopeValue<2>, nullptr, nullptr);
    sqlite3_create_function(hDB, "ST_MaxY", 1, nFlags, nullptr,
                            GPKG_ST_EnvelopeValue<3>, nullptr, nullptr);
    sqlite3_create_function(hDB, "ST_IsEmpty", 1, nFlags, nullptr,
                            GPKG_ST_IsEmpty, nullptr, nullptr);
}
