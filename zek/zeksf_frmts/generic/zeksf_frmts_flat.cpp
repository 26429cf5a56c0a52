/*
 * zeksf_frmts_flat.cpp: the flat interface of the older vector model
 * (ZEK*, ZEK_DS_*, ZEK_Dr_*), forwarding to datasets, drivers and the
 * driver manager.
 */
#include "zeksf_frmts.h"

#include "qox_error.h"
#include "qox_string.h"
#include "voxa_flat_p.h"
#include "zek_feature_api.h"
#include "zek_featurestyle.h"
#include "zek_spatialref.h"

namespace
{

VOXADataset *DS(ZEKDataSourceH hDS)
{
    return reinterpret_cast<VOXADataset *>(hDS);
}

ZEKDataSourceH DSHandle(VOXADataset *poDS)
{
    return reinterpret_cast<ZEKDataSourceH>(poDS);
}

ZEKDataSourceH DSHandle(VOXADatasetH hDS)
{
    return reinterpret_cast<ZEKDataSourceH>(hDS);
}

VOXADriver *Drv(ZEKSFDriverH hDriver)
{
    return reinterpret_cast<VOXADriver *>(hDriver);
}

ZEKSFDriverH DrvHandle(VOXADriver *poDriver)
{
    return reinterpret_cast<ZEKSFDriverH>(poDriver);
}

ZEKDataSourceH OpenVector(const char *pszName, int bUpdate, bool bShared,
                          const char *const *papszAllowedDrivers,
                          ZEKSFDriverH *pahDriverList)
{
    unsigned int nFlags = VOXA_OF_VECTOR;
    if (bUpdate)
        nFlags |= VOXA_OF_UPDATE;
    if (bShared)
        nFlags |= VOXA_OF_SHARED;
    VOXADatasetH hDS =
        VOXAOpenEx(pszName, nFlags, papszAllowedDrivers, nullptr, nullptr);
    if (hDS != nullptr && pahDriverList != nullptr)
        *pahDriverList =
            DrvHandle(VOXADataset::FromHandle(hDS)->GetDriver());
    return DSHandle(hDS);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Registry and opening                                                */
/* ------------------------------------------------------------------------ */

void ZEKCleanupAll()
{
    VOXADestroyDriverManager();
}

void ZEKRegisterDriver(ZEKSFDriverH hDriver)
{
    VALIDATE_POINTER0(hDriver, "ZEKRegisterDriver");
    VOXAFlatCallVoid("ZEKRegisterDriver",
                     [&] { GetVOXADriverManager()->RegisterDriver(Drv(hDriver)); });
}

void ZEKDeregisterDriver(ZEKSFDriverH hDriver)
{
    VALIDATE_POINTER0(hDriver, "ZEKDeregisterDriver");
    VOXAFlatCallVoid("ZEKDeregisterDriver",
                     [&]
                     { GetVOXADriverManager()->DeregisterDriver(Drv(hDriver)); });
}

int ZEKGetDriverCount()
{
    return VOXAFlatCall(
        "ZEKGetDriverCount", 0,
        [] { return ZEKSFDriverRegistrar::GetRegistrar()->GetDriverCount(); });
}

ZEKSFDriverH ZEKGetDriver(int iDriver)
{
    return VOXAFlatCall("ZEKGetDriver", static_cast<ZEKSFDriverH>(nullptr),
                        [&]
                        {
                            return DrvHandle(
                                ZEKSFDriverRegistrar::GetRegistrar()->GetDriver(
                                    iDriver));
                        });
}

ZEKSFDriverH ZEKGetDriverByName(const char *pszName)
{
    VALIDATE_POINTER1(pszName, "ZEKGetDriverByName", nullptr);
    return VOXAFlatCall(
        "ZEKGetDriverByName", static_cast<ZEKSFDriverH>(nullptr),
        [&]
        {
            return DrvHandle(
                ZEKSFDriverRegistrar::GetRegistrar()->GetDriverByName(pszName));
        });
}

int ZEKGetOpenDSCount()
{
    return ZEKSFDriverRegistrar::GetRegistrar()->GetOpenDSCount();
}

ZEKDataSourceH ZEKGetOpenDS(int iDS)
{
    return DSHandle(ZEKSFDriverRegistrar::GetRegistrar()->GetOpenDS(iDS));
}

ZEKDataSourceH ZEKOpen(const char *pszName, int bUpdate,
                       ZEKSFDriverH *pahDriverList)
{
    VALIDATE_POINTER1(pszName, "ZEKOpen", nullptr);
    return VOXAFlatCall(
        "ZEKOpen", static_cast<ZEKDataSourceH>(nullptr),
        [&]
        { return OpenVector(pszName, bUpdate, false, nullptr, pahDriverList); });
}

ZEKDataSourceH ZEKOpenShared(const char *pszName, int bUpdate,
                             ZEKSFDriverH *pahDriverList)
{
    VALIDATE_POINTER1(pszName, "ZEKOpenShared", nullptr);
    return VOXAFlatCall(
        "ZEKOpenShared", static_cast<ZEKDataSourceH>(nullptr),
        [&]
        { return OpenVector(pszName, bUpdate, true, nullptr, pahDriverList); });
}

ZEKErrorCode ZEKReleaseDataSource(ZEKDataSourceH hDS)
{
    VALIDATE_POINTER1(hDS, "ZEKReleaseDataSource", ZEKERR_INVALID_HANDLE);
    VOXAClose(VOXADataset::ToHandle(DS(hDS)));
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Data sources                                                        */
/* ------------------------------------------------------------------------ */

void ZEK_DS_Destroy(ZEKDataSourceH hDS)
{
    if (hDS == nullptr)
        return;
    VOXAClose(VOXADataset::ToHandle(DS(hDS)));
}

const char *ZEK_DS_GetName(ZEKDataSourceH hDS)
{
    VALIDATE_POINTER1(hDS, "ZEK_DS_GetName", nullptr);
    return DS(hDS)->GetDescription();
}

int ZEK_DS_GetLayerCount(ZEKDataSourceH hDS)
{
    VALIDATE_POINTER1(hDS, "ZEK_DS_GetLayerCount", 0);
    return VOXAFlatCall("ZEK_DS_GetLayerCount", 0,
                        [&] { return DS(hDS)->GetLayerCount(); });
}

ZEKLayerH ZEK_DS_GetLayer(ZEKDataSourceH hDS, int iLayer)
{
    VALIDATE_POINTER1(hDS, "ZEK_DS_GetLayer", nullptr);
    return VOXAFlatCall("ZEK_DS_GetLayer", static_cast<ZEKLayerH>(nullptr),
                        [&]
                        { return ZEKLayer::ToHandle(DS(hDS)->GetLayer(iLayer)); });
}

ZEKLayerH ZEK_DS_GetLayerByName(ZEKDataSourceH hDS, const char *pszName)
{
    VALIDATE_POINTER1(hDS, "ZEK_DS_GetLayerByName", nullptr);
    return VOXAFlatCall(
        "ZEK_DS_GetLayerByName", static_cast<ZEKLayerH>(nullptr),
        [&] { return ZEKLayer::ToHandle(DS(hDS)->GetLayerByName(pszName)); });
}

ZEKErrorCode ZEK_DS_DeleteLayer(ZEKDataSourceH hDS, int iLayer)
{
    VALIDATE_POINTER1(hDS, "ZEK_DS_DeleteLayer", ZEKERR_INVALID_HANDLE);
    return VOXAFlatCall("ZEK_DS_DeleteLayer",
                        static_cast<ZEKErrorCode>(ZEKERR_FAILURE),
                        [&] { return DS(hDS)->DeleteLayer(iLayer); });
}

ZEKLayerH ZEK_DS_CreateLayer(ZEKDataSourceH hDS, const char *pszName,
                             ZEKSpatialReferenceH hSpatialRef,
                             ZEKwkbGeometryType eType, char **papszOptions)
{
    VALIDATE_POINTER1(hDS, "ZEK_DS_CreateLayer", nullptr);
    if (pszName == nullptr)
    {
        QOXError(QE_Failure, QOXE_NullObject,
                 "Name was NULL in ZEK_DS_CreateLayer");
        return nullptr;
    }
    return VOXAFlatCall(
        "ZEK_DS_CreateLayer", static_cast<ZEKLayerH>(nullptr),
        [&]
        {
            return ZEKLayer::ToHandle(DS(hDS)->CreateLayer(
                pszName, ZEKSpatialReference::FromHandle(hSpatialRef), eType,
                papszOptions));
        });
}

ZEKLayerH ZEK_DS_CopyLayer(ZEKDataSourceH hDS, ZEKLayerH hSrcLayer,
                           const char *pszNewName, char **papszOptions)
{
    VALIDATE_POINTER1(hDS, "ZEK_DS_CopyLayer", nullptr);
    VALIDATE_POINTER1(hSrcLayer, "ZEK_DS_CopyLayer", nullptr);
    VALIDATE_POINTER1(pszNewName, "ZEK_DS_CopyLayer", nullptr);
    return VOXAFlatCall(
        "ZEK_DS_CopyLayer", static_cast<ZEKLayerH>(nullptr),
        [&]
        {
            return ZEKLayer::ToHandle(DS(hDS)->CopyLayer(
                ZEKLayer::FromHandle(hSrcLayer), pszNewName, papszOptions));
        });
}

int ZEK_DS_TestCapability(ZEKDataSourceH hDS, const char *pszCapability)
{
    VALIDATE_POINTER1(hDS, "ZEK_DS_TestCapability", 0);
    VALIDATE_POINTER1(pszCapability, "ZEK_DS_TestCapability", 0);
    return VOXAFlatCall("ZEK_DS_TestCapability", 0,
                        [&] { return DS(hDS)->TestCapability(pszCapability); });
}

ZEKLayerH ZEK_DS_ExecuteSQL(ZEKDataSourceH hDS, const char *pszStatement,
                            ZEKGeometryH hSpatialFilter,
                            const char *pszDialect)
{
    VALIDATE_POINTER1(hDS, "ZEK_DS_ExecuteSQL", nullptr);
    return VOXAFlatCall(
        "ZEK_DS_ExecuteSQL", static_cast<ZEKLayerH>(nullptr),
        [&]
        {
            return ZEKLayer::ToHandle(DS(hDS)->ExecuteSQL(
                pszStatement, ZEKGeometry::FromHandle(hSpatialFilter),
                pszDialect));
        });
}

void ZEK_DS_ReleaseResultSet(ZEKDataSourceH hDS, ZEKLayerH hLayer)
{
    VALIDATE_POINTER0(hDS, "ZEK_DS_ReleaseResultSet");
    VOXAFlatCallVoid("ZEK_DS_ReleaseResultSet",
                     [&]
                     { DS(hDS)->ReleaseResultSet(ZEKLayer::FromHandle(hLayer)); });
}

ZEKSFDriverH ZEK_DS_GetDriver(ZEKDataSourceH hDS)
{
    VALIDATE_POINTER1(hDS, "ZEK_DS_GetDriver", nullptr);
    return DrvHandle(DS(hDS)->GetDriver());
}

ZEKErrorCode ZEK_DS_SyncToDisk(ZEKDataSourceH hDS)
{
    VALIDATE_POINTER1(hDS, "ZEK_DS_SyncToDisk", ZEKERR_INVALID_HANDLE);
    return VOXAFlatCall("ZEK_DS_SyncToDisk",
                        static_cast<ZEKErrorCode>(ZEKERR_FAILURE),
                        [&]
                        {
                            DS(hDS)->FlushCache(false);
                            return QOXGetLastErrorType() != QE_None
                                       ? ZEKERR_FAILURE
                                       : ZEKERR_NONE;
                        });
}

ZEKStyleTableH ZEK_DS_GetStyleTable(ZEKDataSourceH hDS)
{
    VALIDATE_POINTER1(hDS, "ZEK_DS_GetStyleTable", nullptr);
    return reinterpret_cast<ZEKStyleTableH>(DS(hDS)->GetStyleTable());
}

void ZEK_DS_SetStyleTableDirectly(ZEKDataSourceH hDS,
                                  ZEKStyleTableH hStyleTable)
{
    VALIDATE_POINTER0(hDS, "ZEK_DS_SetStyleTableDirectly");
    DS(hDS)->SetStyleTableDirectly(
        reinterpret_cast<ZEKStyleTable *>(hStyleTable));
}

void ZEK_DS_SetStyleTable(ZEKDataSourceH hDS, ZEKStyleTableH hStyleTable)
{
    VALIDATE_POINTER0(hDS, "ZEK_DS_SetStyleTable");
    VALIDATE_POINTER0(hStyleTable, "ZEK_DS_SetStyleTable");
    VOXAFlatCallVoid("ZEK_DS_SetStyleTable",
                     [&]
                     {
                         DS(hDS)->SetStyleTable(
                             reinterpret_cast<ZEKStyleTable *>(hStyleTable));
                     });
}

int ZEK_DS_Reference(ZEKDataSourceH hDataSource)
{
    VALIDATE_POINTER1(hDataSource, "ZEK_DS_Reference", 0);
    return DS(hDataSource)->Reference();
}

int ZEK_DS_Dereference(ZEKDataSourceH hDataSource)
{
    VALIDATE_POINTER1(hDataSource, "ZEK_DS_Dereference", 0);
    return DS(hDataSource)->Dereference();
}

int ZEK_DS_GetRefCount(ZEKDataSourceH hDataSource)
{
    VALIDATE_POINTER1(hDataSource, "ZEK_DS_GetRefCount", 0);
    return DS(hDataSource)->GetRefCount();
}

int ZEK_DS_GetSummaryRefCount(ZEKDataSourceH hDataSource)
{
    VALIDATE_POINTER1(hDataSource, "ZEK_DS_GetSummaryRefCount", 0);
    return VOXAFlatCall("ZEK_DS_GetSummaryRefCount", 0,
                        [&] { return DS(hDataSource)->GetSummaryRefCount(); });
}

/* ------------------------------------------------------------------------ */
/*      Drivers                                                             */
/* ------------------------------------------------------------------------ */

const char *ZEK_Dr_GetName(ZEKSFDriverH hDriver)
{
    VALIDATE_POINTER1(hDriver, "ZEK_Dr_GetName", nullptr);
    return Drv(hDriver)->GetDescription();
}

ZEKDataSourceH ZEK_Dr_Open(ZEKSFDriverH hDriver, const char *pszName,
                           int bUpdate)
{
    VALIDATE_POINTER1(hDriver, "ZEK_Dr_Open", nullptr);
    return VOXAFlatCall("ZEK_Dr_Open", static_cast<ZEKDataSourceH>(nullptr),
                        [&]
                        {
                            const char *const apszDrivers[] = {
                                Drv(hDriver)->GetDescription(), nullptr};
                            return OpenVector(pszName, bUpdate, false,
                                              apszDrivers, nullptr);
                        });
}

int ZEK_Dr_TestCapability(ZEKSFDriverH hDriver, const char *pszCap)
{
    VALIDATE_POINTER1(hDriver, "ZEK_Dr_TestCapability", 0);
    VALIDATE_POINTER1(pszCap, "ZEK_Dr_TestCapability", 0);
    VOXADriver *poDriver = Drv(hDriver);
    if (EQUAL(pszCap, "CreateDataSource"))
        return poDriver->CreateFunc != nullptr ||
               poDriver->CreateVectorOnlyFunc != nullptr;
    if (EQUAL(pszCap, "DeleteDataSource"))
        return poDriver->DeleteFunc != nullptr ||
               poDriver->DeleteDataSourceFunc != nullptr;
    return FALSE;
}

ZEKDataSourceH ZEK_Dr_CreateDataSource(ZEKSFDriverH hDriver,
                                       const char *pszName,
                                       char **papszOptions)
{
    VALIDATE_POINTER1(hDriver, "ZEK_Dr_CreateDataSource", nullptr);
    return VOXAFlatCall(
        "ZEK_Dr_CreateDataSource", static_cast<ZEKDataSourceH>(nullptr),
        [&]
        {
            return DSHandle(Drv(hDriver)->Create(pszName != nullptr ? pszName
                                                                     : "",
                                                  0, 0, 0, VDT_Unknown,
                                                  papszOptions));
        });
}

ZEKErrorCode ZEK_Dr_DeleteDataSource(ZEKSFDriverH hDriver, const char *pszName)
{
    VALIDATE_POINTER1(hDriver, "ZEK_Dr_DeleteDataSource",
                      ZEKERR_INVALID_HANDLE);
    return VOXAFlatCall("ZEK_Dr_DeleteDataSource",
                        static_cast<ZEKErrorCode>(ZEKERR_FAILURE),
                        [&]
                        {
                            return Drv(hDriver)->Delete(pszName) == QE_None
                                       ? ZEKERR_NONE
                                       : ZEKERR_FAILURE;
                        });
}

ZEKDataSourceH ZEK_Dr_CopyDataSource(ZEKSFDriverH hDriver,
                                     ZEKDataSourceH hSrcDS,
                                     const char *pszNewName,
                                     char **papszOptions)
{
    VALIDATE_POINTER1(hDriver, "ZEK_Dr_CopyDataSource", nullptr);
    VALIDATE_POINTER1(hSrcDS, "ZEK_Dr_CopyDataSource", nullptr);
    VALIDATE_POINTER1(pszNewName, "ZEK_Dr_CopyDataSource", nullptr);
    return VOXAFlatCall(
        "ZEK_Dr_CopyDataSource", static_cast<ZEKDataSourceH>(nullptr),
        [&]() -> ZEKDataSourceH
        {
            VOXADriver *poDriver = Drv(hDriver);
            const char *pszCreate =
                poDriver->GetMetadataItem(VOXA_DCAP_CREATE);
            if (pszCreate == nullptr || !QOXTestBool(pszCreate))
            {
                QOXError(QE_Failure, QOXE_Unsupported,
                         "%s driver does not support data source creation.",
                         poDriver->GetDescription());
                return nullptr;
            }

            VOXADataset *poSrcDS = DS(hSrcDS);
            VOXADataset *poODS = poDriver->Create(pszNewName, 0, 0, 0,
                                                  VDT_Unknown, papszOptions);
            if (poODS == nullptr)
                return nullptr;

            for (int iLayer = 0; iLayer < poSrcDS->GetLayerCount(); ++iLayer)
            {
                ZEKLayer *poLayer = poSrcDS->GetLayer(iLayer);
                if (poLayer == nullptr)
                    continue;
                poODS->CopyLayer(poLayer, poLayer->GetLayerDefn()->GetName(),
                                 papszOptions);
            }
            return DSHandle(poODS);
        });
}
