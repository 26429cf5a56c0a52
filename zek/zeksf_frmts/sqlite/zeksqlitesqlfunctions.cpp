/*
 * zeksqlitesqlfunctions.cpp: the SQL functions that come with the
 * VirtualZEK module on a connection: version, zlib compression, geocoding,
 * loading the layers of a data source as tables, EPSG reprojection of
 * SpatiaLite blobs, hstore lookup, and MakeValid when SpatiaLite lacks it.
 */
#include "zeksqlitevirtualzek.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "swq.h"
#include "voxa.h"
#include "voxa_priv.h"
#include "zek_geocoding.h"

#include <cstring>
#include <mutex>

/* ------------------------------------------------------------------------ */
/*      Function state                                                      */
/* ------------------------------------------------------------------------ */

ZEKSQLiteFunctionState::~ZEKSQLiteFunctionState()
{
    for (auto &oEntry : m_oCachedTransforms)
        delete oEntry.second;
    m_oCachedTransforms.clear();
    if (m_hGeocodingSession != nullptr)
        ZEKGeocodeDestroySession(
            static_cast<ZEKGeocodingSessionH>(m_hGeocodingSession));
}

ZEKCoordinateTransformation *
ZEKSQLiteFunctionState::GetTransformation(int nSrcEPSG, int nDstEPSG)
{
    const auto oKey = std::make_pair(static_cast<int32_t>(nSrcEPSG),
                                     static_cast<int32_t>(nDstEPSG));
    auto oIter = m_oCachedTransforms.find(oKey);
    if (oIter != m_oCachedTransforms.end())
        return oIter->second;

    ZEKSpatialReference oSrc;
    ZEKSpatialReference oDst;
    oSrc.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    oDst.SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    ZEKCoordinateTransformation *poCT = nullptr;
    if (oSrc.importFromEPSG(nSrcEPSG) == ZEKERR_NONE &&
        oDst.importFromEPSG(nDstEPSG) == ZEKERR_NONE)
        poCT = ZEKCreateCoordinateTransformation(&oSrc, &oDst);
    m_oCachedTransforms[oKey] = poCT;
    return poCT;
}

namespace
{

/* ------------------------------------------------------------------------ */
/*      Helpers                                                             */
/* ------------------------------------------------------------------------ */

/* The geometry of a blob argument with its SRID, or null. */
ZEKGeometry *GetGeometryArg(sqlite3_value *poVal, int *pnSRID)
{
    if (sqlite3_value_type(poVal) != SQLITE_BLOB)
        return nullptr;
    ZEKGeometry *poGeom = nullptr;
    if (ZEKSQLiteImportSpatiaLiteGeometry(
            static_cast<const unsigned char *>(sqlite3_value_blob(poVal)),
            sqlite3_value_bytes(poVal), &poGeom, pnSRID) != ZEKERR_NONE)
    {
        delete poGeom;
        return nullptr;
    }
    return poGeom;
}

void ResultGeometryBlob(sqlite3_context *pContext, const ZEKGeometry *poGeom,
                        int nSRID)
{
    unsigned char *pabyBlob = nullptr;
    int nLen = 0;
    if (ZEKSQLiteExportSpatiaLiteGeometry(poGeom, nSRID, wkbNDR, false, false,
                                          &pabyBlob, &nLen) != ZEKERR_NONE ||
        pabyBlob == nullptr)
    {
        sqlite3_result_null(pContext);
        return;
    }
    sqlite3_result_blob(pContext, pabyBlob, nLen, QOXFree);
}

/* ------------------------------------------------------------------------ */
/*      Version and compression                                             */
/* ------------------------------------------------------------------------ */

void VersionFunc(sqlite3_context *pContext, int argc, sqlite3_value **argv)
{
    const char *pszKey = "RELEASE_NAME";
    if (argc == 1 && sqlite3_value_type(argv[0]) == SQLITE_TEXT)
        pszKey = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    sqlite3_result_text(pContext, VOXAVersionInfo(pszKey), -1,
                        SQLITE_TRANSIENT);
}

void DeflateFunc(sqlite3_context *pContext, int argc, sqlite3_value **argv)
{
    const int nType = sqlite3_value_type(argv[0]);
    if ((nType != SQLITE_TEXT && nType != SQLITE_BLOB) ||
        (argc == 2 && sqlite3_value_type(argv[1]) != SQLITE_INTEGER))
    {
        sqlite3_result_null(pContext);
        return;
    }
    const int nLevel = argc == 2 ? sqlite3_value_int(argv[1]) : -1;
    const void *pData = nullptr;
    size_t nBytes = 0;
    if (nType == SQLITE_TEXT)
    {
        pData = sqlite3_value_text(argv[0]);
        // The terminating zero byte goes with the text.
        nBytes = static_cast<size_t>(sqlite3_value_bytes(argv[0])) + 1;
    }
    else
    {
        pData = sqlite3_value_blob(argv[0]);
        nBytes = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    }
    size_t nOutBytes = 0;
    void *pOut =
        QOXZLibDeflate(pData, nBytes, nLevel, nullptr, 0, &nOutBytes);
    if (pOut == nullptr)
    {
        sqlite3_result_null(pContext);
        return;
    }
    sqlite3_result_blob(pContext, pOut, static_cast<int>(nOutBytes), VUQFree);
}

void InflateFunc(sqlite3_context *pContext, int argc, sqlite3_value **argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_BLOB)
    {
        sqlite3_result_null(pContext);
        return;
    }
    size_t nOutBytes = 0;
    void *pOut = QOXZLibInflate(
        sqlite3_value_blob(argv[0]),
        static_cast<size_t>(sqlite3_value_bytes(argv[0])), nullptr, 0,
        &nOutBytes);
    if (pOut == nullptr)
    {
        sqlite3_result_null(pContext);
        return;
    }
    sqlite3_result_blob(pContext, pOut, static_cast<int>(nOutBytes), VUQFree);
}

/* ------------------------------------------------------------------------ */
/*      Geocoding                                                           */
/* ------------------------------------------------------------------------ */

ZEKGeocodingSessionH GetGeocodingSession(ZEKSQLiteFunctionState *poState,
                                         char **papszOptions)
{
    if (poState->m_hGeocodingSession == nullptr)
        poState->m_hGeocodingSession = ZEKGeocodeCreateSession(papszOptions);
    return static_cast<ZEKGeocodingSessionH>(poState->m_hGeocodingSession);
}

void SetGeocodeResult(sqlite3_context *pContext, ZEKLayerH hLayer,
                      const char *pszField)
{
    ZEKLayer *poLayer = ZEKLayer::FromHandle(hLayer);
    ZEKFeature *poFeature = poLayer ? poLayer->GetNextFeature() : nullptr;
    if (poFeature == nullptr)
    {
        sqlite3_result_null(pContext);
    }
    else
    {
        const ZEKGeometry *poGeom = poFeature->GetGeometryRef();
        const int iField = poFeature->GetFieldIndex(pszField);
        if (strcmp(pszField, "geometry") == 0 && poGeom != nullptr)
        {
            ResultGeometryBlob(pContext, poGeom, 4326);
        }
        else if (iField >= 0 && poFeature->IsFieldSetAndNotNull(iField))
        {
            switch (poFeature->GetFieldDefnRef(iField)->GetType())
            {
                case ZFTInteger:
                    sqlite3_result_int(pContext,
                                       poFeature->GetFieldAsInteger(iField));
                    break;
                case ZFTInteger64:
                    sqlite3_result_int64(
                        pContext, poFeature->GetFieldAsInteger64(iField));
                    break;
                case ZFTReal:
                    sqlite3_result_double(
                        pContext, poFeature->GetFieldAsDouble(iField));
                    break;
                default:
                    sqlite3_result_text(pContext,
                                        poFeature->GetFieldAsString(iField),
                                        -1, SQLITE_TRANSIENT);
                    break;
            }
        }
        else
        {
            sqlite3_result_null(pContext);
        }
        delete poFeature;
    }
    if (hLayer != nullptr)
        ZEKGeocodeFreeResult(hLayer);
}

void GeocodeFunc(sqlite3_context *pContext, int argc, sqlite3_value **argv)
{
    auto poState =
        static_cast<ZEKSQLiteFunctionState *>(sqlite3_user_data(pContext));
    if (argc < 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT)
    {
        sqlite3_result_null(pContext);
        return;
    }
    const char *pszQuery =
        reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    QOXString osField("geometry");
    if (argc >= 2 && sqlite3_value_type(argv[1]) == SQLITE_TEXT)
        osField = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));

    QOXStringList aosOptions;
    for (int i = 2; i < argc; ++i)
    {
        if (sqlite3_value_type(argv[i]) == SQLITE_TEXT)
            aosOptions.AddString(
                reinterpret_cast<const char *>(sqlite3_value_text(argv[i])));
    }

    ZEKGeocodingSessionH hSession =
        GetGeocodingSession(poState, aosOptions.List());
    if (hSession == nullptr)
    {
        sqlite3_result_null(pContext);
        return;
    }

    if (osField == "raw")
        aosOptions.AddString("RAW_FEATURE=YES");
    if (QSLFindString(aosOptions.List(), "LIMIT") < 0)
        aosOptions.AddString("LIMIT=1");

    ZEKLayerH hLayer =
        ZEKGeocode(hSession, pszQuery, nullptr, aosOptions.List());
    SetGeocodeResult(pContext, hLayer, osField.c_str());
}

void GeocodeReverseFunc(sqlite3_context *pContext, int argc,
                        sqlite3_value **argv)
{
    auto poState =
        static_cast<ZEKSQLiteFunctionState *>(sqlite3_user_data(pContext));
    double dfLon = 0;
    double dfLat = 0;
    int iFieldArg = -1;

    auto IsNumber = [](sqlite3_value *poVal)
    {
        const int nType = sqlite3_value_type(poVal);
        return nType == SQLITE_INTEGER || nType == SQLITE_FLOAT;
    };

    if (argc >= 3 && IsNumber(argv[0]) && IsNumber(argv[1]) &&
        sqlite3_value_type(argv[2]) == SQLITE_TEXT)
    {
        dfLon = sqlite3_value_double(argv[0]);
        dfLat = sqlite3_value_double(argv[1]);
        iFieldArg = 2;
    }
    else if (argc >= 2 && sqlite3_value_type(argv[0]) == SQLITE_BLOB &&
             sqlite3_value_type(argv[1]) == SQLITE_TEXT)
    {
        std::unique_ptr<ZEKGeometry> poGeom(GetGeometryArg(argv[0], nullptr));
        if (!poGeom || ZEK_GT_Flatten(poGeom->getGeometryType()) != wkbPoint)
        {
            sqlite3_result_null(pContext);
            return;
        }
        const auto poPoint = poGeom->toPoint();
        dfLon = poPoint->getX();
        dfLat = poPoint->getY();
        iFieldArg = 1;
    }
    else
    {
        sqlite3_result_null(pContext);
        return;
    }

    const QOXString osField(
        reinterpret_cast<const char *>(sqlite3_value_text(argv[iFieldArg])));
    QOXStringList aosOptions;
    for (int i = iFieldArg + 1; i < argc; ++i)
    {
        if (sqlite3_value_type(argv[i]) == SQLITE_TEXT)
            aosOptions.AddString(
                reinterpret_cast<const char *>(sqlite3_value_text(argv[i])));
    }

    ZEKGeocodingSessionH hSession =
        GetGeocodingSession(poState, aosOptions.List());
    if (hSession == nullptr)
    {
        sqlite3_result_null(pContext);
        return;
    }
    if (osField == "raw")
        aosOptions.AddString("RAW_FEATURE=YES");

    ZEKLayerH hLayer =
        ZEKGeocodeReverse(hSession, dfLon, dfLat, aosOptions.List());
    SetGeocodeResult(pContext, hLayer, osField.c_str());
}

/* ------------------------------------------------------------------------ */
/*      Layers of a data source as tables                                   */
/* ------------------------------------------------------------------------ */

void DatasourceLoadLayersFunc(sqlite3_context *pContext, int argc,
                              sqlite3_value **argv)
{
    auto hDB = static_cast<sqlite3 *>(sqlite3_user_data(pContext));
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT ||
        (argc >= 2 && sqlite3_value_type(argv[1]) != SQLITE_INTEGER) ||
        (argc >= 3 && sqlite3_value_type(argv[2]) != SQLITE_TEXT))
    {
        sqlite3_result_int(pContext, 0);
        return;
    }
    const char *pszDS =
        reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int nUpdate = argc >= 2 ? sqlite3_value_int(argv[1]) : 0;
    const char *pszPrefix =
        argc >= 3 ? reinterpret_cast<const char *>(sqlite3_value_text(argv[2]))
                  : nullptr;

    VOXADataset *poDS = VOXADataset::FromHandle(VOXAOpenEx(
        pszDS, VOXA_OF_VECTOR | VOXA_OF_SHARED |
                   (nUpdate != 0 ? VOXA_OF_UPDATE : 0),
        nullptr, nullptr, nullptr));
    if (poDS == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot open %s", pszDS);
        sqlite3_result_int(pContext, 0);
        return;
    }
    for (int i = 0; i < poDS->GetLayerCount(); ++i)
    {
        const char *pszLayerName = poDS->GetLayer(i)->GetName();
        QOXString osTable;
        if (pszPrefix != nullptr)
            osTable = QOXSPrintf("%s_%s", pszPrefix, pszLayerName);
        else
            osTable = pszLayerName;
        const QOXString osSQL = QOXSPrintf(
            "CREATE VIRTUAL TABLE \"%s\" USING VirtualZEK('%s', %d, '%s')",
            SQLEscapeName(osTable.c_str()).c_str(),
            SQLEscapeLiteral(pszDS).c_str(), nUpdate != 0 ? 1 : 0,
            SQLEscapeLiteral(pszLayerName).c_str());
        SQLRunCommand(hDB, osSQL.c_str());
    }
    poDS->Release();
    sqlite3_result_int(pContext, 1);
}

/* ------------------------------------------------------------------------ */
/*      Geometry functions                                                  */
/* ------------------------------------------------------------------------ */

void Transform3Func(sqlite3_context *pContext, int argc, sqlite3_value **argv)
{
    auto poState =
        static_cast<ZEKSQLiteFunctionState *>(sqlite3_user_data(pContext));
    if (argc != 3 || sqlite3_value_type(argv[0]) != SQLITE_BLOB ||
        sqlite3_value_type(argv[1]) != SQLITE_INTEGER ||
        sqlite3_value_type(argv[2]) != SQLITE_INTEGER)
    {
        sqlite3_result_null(pContext);
        return;
    }
    const int nDst = sqlite3_value_int(argv[2]);
    ZEKCoordinateTransformation *poCT =
        poState->GetTransformation(sqlite3_value_int(argv[1]), nDst);
    if (poCT == nullptr)
    {
        sqlite3_result_null(pContext);
        return;
    }
    std::unique_ptr<ZEKGeometry> poGeom(GetGeometryArg(argv[0], nullptr));
    if (!poGeom || poGeom->transform(poCT) != ZEKERR_NONE)
    {
        sqlite3_result_null(pContext);
        return;
    }
    ResultGeometryBlob(pContext, poGeom.get(), nDst);
}

void HStoreGetValueFunc(sqlite3_context *pContext, int argc,
                        sqlite3_value **argv)
{
    if (argc != 2 || sqlite3_value_type(argv[0]) != SQLITE_TEXT ||
        sqlite3_value_type(argv[1]) != SQLITE_TEXT)
    {
        sqlite3_result_null(pContext);
        return;
    }
    char *pszValue = ZEKHStoreGetValue(
        reinterpret_cast<const char *>(sqlite3_value_text(argv[0])),
        reinterpret_cast<const char *>(sqlite3_value_text(argv[1])));
    if (pszValue == nullptr)
    {
        sqlite3_result_null(pContext);
        return;
    }
    sqlite3_result_text(pContext, pszValue, -1, SQLITE_TRANSIENT);
    QOXFree(pszValue);
}

void MakeValidFunc(sqlite3_context *pContext, int argc, sqlite3_value **argv)
{
    int nSRID = -1;
    std::unique_ptr<ZEKGeometry> poGeom(
        argc == 1 ? GetGeometryArg(argv[0], &nSRID) : nullptr);
    if (!poGeom)
    {
        sqlite3_result_null(pContext);
        return;
    }
    std::unique_ptr<ZEKGeometry> poValid(poGeom->MakeValid());
    if (!poValid)
    {
        sqlite3_result_null(pContext);
        return;
    }
    ResultGeometryBlob(pContext, poValid.get(), nSRID);
}

/* ------------------------------------------------------------------------ */
/*      The MakeValid decision                                              */
/* ------------------------------------------------------------------------ */

bool OwnMakeValidWorks()
{
    const QOXErrorNum nLastErrNo = QOXGetLastErrorNo();
    const QOXErr eLastErrType = QOXGetLastErrorType();
    const QOXString osLastErrMsg = QOXGetLastErrorMsg();
    QOXPushErrorHandler(QOXQuietErrorHandler);
    ZEKPoint oPoint(0, 0);
    ZEKGeometry *poValid = oPoint.MakeValid();
    QOXPopErrorHandler();
    QOXErrorSetState(eLastErrType, nLastErrNo, osLastErrMsg.c_str());
    const bool bOK = poValid != nullptr;
    delete poValid;
    return bOK;
}

std::once_flag gMakeValidOnce;
bool gbRegisterMakeValid = false;

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Registration                                                        */
/* ------------------------------------------------------------------------ */

ZEKSQLiteFunctionState *ZEKSQLiteRegisterFunctions(sqlite3 *hDB)
{
    auto poState = new ZEKSQLiteFunctionState();
    constexpr int DETERMINISTIC = SQLITE_UTF8 | SQLITE_DETERMINISTIC;

    struct Registration
    {
        const char *pszName;
        int nArgs;
        int nFlags;
        void *pUserData;
        void (*pfn)(sqlite3_context *, int, sqlite3_value **);
    };
    const Registration asRegs[] = {
        {"zek_version", 0, DETERMINISTIC, nullptr, VersionFunc},
        {"zek_version", 1, DETERMINISTIC, nullptr, VersionFunc},
        {"zek_deflate", 1, DETERMINISTIC, nullptr, DeflateFunc},
        {"zek_deflate", 2, DETERMINISTIC, nullptr, DeflateFunc},
        {"zek_inflate", 1, DETERMINISTIC, nullptr, InflateFunc},
        {"zek_geocode", -1, SQLITE_UTF8, poState, GeocodeFunc},
        {"zek_geocode_reverse", -1, SQLITE_UTF8, poState, GeocodeReverseFunc},
        {"zek_datasource_load_layers", 1, SQLITE_UTF8, hDB,
         DatasourceLoadLayersFunc},
        {"zek_datasource_load_layers", 2, SQLITE_UTF8, hDB,
         DatasourceLoadLayersFunc},
        {"zek_datasource_load_layers", 3, SQLITE_UTF8, hDB,
         DatasourceLoadLayersFunc},
        {"Transform3", 3, DETERMINISTIC, poState, Transform3Func},
        {"hstore_get_value", 2, DETERMINISTIC, nullptr, HStoreGetValueFunc},
    };
    for (const auto &sReg : asRegs)
    {
        sqlite3_create_function(hDB, sReg.pszName, sReg.nArgs, sReg.nFlags,
                                sReg.pUserData, sReg.pfn, nullptr, nullptr);
    }

    const bool bSpatiaLite = sqlite3_exec(hDB, "SELECT spatialite_version()",
                                          nullptr, nullptr, nullptr) ==
                             SQLITE_OK;
    sqlite3_exec(hDB, "SELECT 1", nullptr, nullptr, nullptr);

    if (QOXTestBool(QOXGetConfigOption("ZEK_SQLITE_SPATIAL_FUNCTIONS", "YES")))
    {
        std::call_once(gMakeValidOnce,
                       [hDB, bSpatiaLite]()
                       {
                           if (bSpatiaLite)
                           {
                               const int rc = sqlite3_exec(
                                   hDB,
                                   "SELECT ST_MakeValid(ST_GeomFromText('"
                                   "POINT (0 0)'))",
                                   nullptr, nullptr, nullptr);
                               sqlite3_exec(hDB, "SELECT 1", nullptr, nullptr,
                                            nullptr);
                               if (rc == SQLITE_OK)
                                   return;
                           }
                           gbRegisterMakeValid = OwnMakeValidWorks();
                       });
        if (gbRegisterMakeValid)
        {
            sqlite3_create_function(hDB, "MakeValid", 1, DETERMINISTIC,
                                    nullptr, MakeValidFunc, nullptr, nullptr);
            sqlite3_create_function(hDB, "ST_MakeValid", 1, DETERMINISTIC,
                                    nullptr, MakeValidFunc, nullptr, nullptr);
        }
    }
    return poState;
}
