// libFuzzer target for the GeoPackage geometry blob: the input's header is
// parsed, the blob decoded, and a decoded geometry encoded again and decoded
// back; the envelope SQL functions read the same bytes through SQLite.
#include "qox_conv.h"
#include "qox_error.h"

#include "../../zek/zeksf_frmts/gpkg/zek_geopackage.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize > 10 * 1024 * 1024)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);

    GPKGHeader oHeader;
    GPKGHeaderFromBlob(pabyData, nSize, &oHeader);

    std::unique_ptr<ZEKGeometry> poGeom(
        GPKGGeometryFromBlob(pabyData, nSize, nullptr));
    if (poGeom)
    {
        size_t nLen = 0;
        uint8_t *pabyBlob = GPKGGeometryToBlob(poGeom.get(), 4326, &nLen);
        if (pabyBlob)
        {
            std::unique_ptr<ZEKGeometry> poBack(
                GPKGGeometryFromBlob(pabyBlob, nLen, nullptr));
            QOXFree(pabyBlob);
        }
    }

    sqlite3 *hDB = nullptr;
    if (sqlite3_open_v2(":memory:", &hDB, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK)
    {
        GPKGRegisterEnvelopeSQLFunctions(hDB);
        sqlite3_stmt *hStmt = nullptr;
        if (sqlite3_prepare_v2(hDB,
                               "SELECT ST_MinX(?1), ST_MinY(?1), ST_MaxX(?1), "
                               "ST_MaxY(?1), ST_IsEmpty(?1)",
                               -1, &hStmt, nullptr) == SQLITE_OK)
        {
            sqlite3_bind_blob(hStmt, 1, pabyData, static_cast<int>(nSize),
                              SQLITE_STATIC);
            sqlite3_step(hStmt);
        }
        sqlite3_finalize(hStmt);
    }
    sqlite3_close(hDB);

    QOXPopErrorHandler();
    return 0;
}
