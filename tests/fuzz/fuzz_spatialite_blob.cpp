// libFuzzer target for the SpatiaLite geometry blob: the input is decoded
// as a blob and its header read alone; a decoded geometry is encoded again
// in both byte orders, plain and compressed, and decoded back.
#include "qox_conv.h"
#include "qox_error.h"

#include "../../zek/zeksf_frmts/sqlite/zeksqlitebase.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pabyData, size_t nSize)
{
    if (nSize > 10 * 1024 * 1024)
        return 0;
    QOXPushErrorHandler(QOXQuietErrorHandler);
    const int nBytes = static_cast<int>(nSize);

    int nSRID = 0;
    ZEKwkbGeometryType eType = wkbUnknown;
    bool bEmpty = false;
    double dfMinX = 0, dfMinY = 0, dfMaxX = 0, dfMaxY = 0;
    ZEKSQLiteGetSpatialiteGeometryHeader(pabyData, nBytes, &nSRID, &eType,
                                         &bEmpty, &dfMinX, &dfMinY, &dfMaxX,
                                         &dfMaxY);

    ZEKGeometry *poGeom = nullptr;
    if (ZEKSQLiteImportSpatiaLiteGeometry(pabyData, nBytes, &poGeom, &nSRID) ==
            ZEKERR_NONE &&
        poGeom != nullptr)
    {
        std::unique_ptr<ZEKGeometry> poHolder(poGeom);
        for (const ZEKwkbByteOrder eOrder : {wkbNDR, wkbXDR})
        {
            for (const bool bCompress : {false, true})
            {
                unsigned char *pabyBlob = nullptr;
                int nBlobBytes = 0;
                if (ZEKSQLiteExportSpatiaLiteGeometry(poGeom, nSRID, eOrder,
                                                      false, bCompress,
                                                      &pabyBlob,
                                                      &nBlobBytes) ==
                    ZEKERR_NONE)
                {
                    ZEKGeometry *poBack = nullptr;
                    ZEKSQLiteImportSpatiaLiteGeometry(pabyBlob, nBlobBytes,
                                                      &poBack);
                    delete poBack;
                    QOXFree(pabyBlob);
                }
            }
        }
    }
    QOXPopErrorHandler();
    return 0;
}
