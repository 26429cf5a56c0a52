/*
 * zeklayer_flat.cpp: the ZEK_L_ flat interface over layers (the layer
 * algebra functions live with the algebra).
 *
 * Each function checks its handles, then forwards to the layer operation
 * through VOXAFlatCall, so that no C++ exception reaches a C caller.
 */
#include "zeksf_frmts.h"

#include "qox_error.h"
#include "voxa_flat_p.h"
#include "zek_api.h"
#include "zek_feature.h"
#include "zek_featurestyle.h"
#include "zek_spatialref.h"

namespace
{

/* What every ZEKErrorCode function answers for a null handle. */
constexpr ZEKErrorCode kZEKErrInvalidHandle = 8;

ZEKLayer *Layer(ZEKLayerH hLayer)
{
    return ZEKLayer::FromHandle(hLayer);
}

}  // namespace

ZEKFeatureDefnH ZEK_L_GetLayerDefn(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetLayerDefn", nullptr);
    return VOXAFlatCall("ZEK_L_GetLayerDefn",
                        static_cast<ZEKFeatureDefnH>(nullptr),
                        [&]()
                        {
                            return ZEKFeatureDefn::ToHandle(
                                Layer(hLayer)->GetLayerDefn());
                        });
}

const char *ZEK_L_GetName(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetName", "");
    return VOXAFlatCall("ZEK_L_GetName", static_cast<const char *>(""),
                        [&]() { return Layer(hLayer)->GetName(); });
}

ZEKwkbGeometryType ZEK_L_GetGeomType(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetGeomType", wkbUnknown);
    return VOXAFlatCall(
        "ZEK_L_GetGeomType", wkbUnknown,
        [&]()
        {
            const ZEKwkbGeometryType eType = Layer(hLayer)->GetGeomType();
            if (ZEK_GT_IsNonLinear(eType) &&
                !ZEKGetNonLinearGeometriesEnabledFlag())
                return ZEK_GT_GetLinear(eType);
            return eType;
        });
}

ZEKGeometryH ZEK_L_GetSpatialFilter(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetSpatialFilter", nullptr);
    return VOXAFlatCall("ZEK_L_GetSpatialFilter",
                        static_cast<ZEKGeometryH>(nullptr),
                        [&]()
                        {
                            return ZEKGeometry::ToHandle(
                                Layer(hLayer)->GetSpatialFilter());
                        });
}

void ZEK_L_SetSpatialFilter(ZEKLayerH hLayer, ZEKGeometryH hGeom)
{
    VALIDATE_POINTER0(hLayer, "ZEK_L_SetSpatialFilter");
    VOXAFlatCallVoid("ZEK_L_SetSpatialFilter",
                     [&]() {
                         Layer(hLayer)->SetSpatialFilter(
                             ZEKGeometry::FromHandle(hGeom));
                     });
}

void ZEK_L_SetSpatialFilterEx(ZEKLayerH hLayer, int iGeomField,
                              ZEKGeometryH hGeom)
{
    VALIDATE_POINTER0(hLayer, "ZEK_L_SetSpatialFilterEx");
    VOXAFlatCallVoid("ZEK_L_SetSpatialFilterEx",
                     [&]() {
                         Layer(hLayer)->SetSpatialFilter(
                             iGeomField, ZEKGeometry::FromHandle(hGeom));
                     });
}

void ZEK_L_SetSpatialFilterRect(ZEKLayerH hLayer, double dfMinX, double dfMinY,
                                double dfMaxX, double dfMaxY)
{
    VALIDATE_POINTER0(hLayer, "ZEK_L_SetSpatialFilterRect");
    VOXAFlatCallVoid("ZEK_L_SetSpatialFilterRect",
                     [&]() {
                         Layer(hLayer)->SetSpatialFilterRect(dfMinX, dfMinY,
                                                             dfMaxX, dfMaxY);
                     });
}

void ZEK_L_SetSpatialFilterRectEx(ZEKLayerH hLayer, int iGeomField,
                                  double dfMinX, double dfMinY, double dfMaxX,
                                  double dfMaxY)
{
    VALIDATE_POINTER0(hLayer, "ZEK_L_SetSpatialFilterRectEx");
    VOXAFlatCallVoid("ZEK_L_SetSpatialFilterRectEx",
                     [&]() {
                         Layer(hLayer)->SetSpatialFilterRect(
                             iGeomField, dfMinX, dfMinY, dfMaxX, dfMaxY);
                     });
}

ZEKErrorCode ZEK_L_SetAttributeFilter(ZEKLayerH hLayer, const char *pszQuery)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_SetAttributeFilter",
                      kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_SetAttributeFilter", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]()
                        { return Layer(hLayer)->SetAttributeFilter(pszQuery); });
}

void ZEK_L_ResetReading(ZEKLayerH hLayer)
{
    VALIDATE_POINTER0(hLayer, "ZEK_L_ResetReading");
    VOXAFlatCallVoid("ZEK_L_ResetReading",
                     [&]() { Layer(hLayer)->ResetReading(); });
}

ZEKFeatureH ZEK_L_GetNextFeature(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetNextFeature", nullptr);
    return VOXAFlatCall("ZEK_L_GetNextFeature",
                        static_cast<ZEKFeatureH>(nullptr),
                        [&]()
                        {
                            return ZEKFeature::ToHandle(
                                Layer(hLayer)->GetNextFeature());
                        });
}

ZEKErrorCode ZEK_L_SetNextByIndex(ZEKLayerH hLayer, VIntBig nIndex)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_SetNextByIndex", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_SetNextByIndex", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]() { return Layer(hLayer)->SetNextByIndex(nIndex); });
}

ZEKFeatureH ZEK_L_GetFeature(ZEKLayerH hLayer, VIntBig nFeatureId)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetFeature", nullptr);
    return VOXAFlatCall("ZEK_L_GetFeature", static_cast<ZEKFeatureH>(nullptr),
                        [&]()
                        {
                            return ZEKFeature::ToHandle(
                                Layer(hLayer)->GetFeature(nFeatureId));
                        });
}

ZEKErrorCode ZEK_L_SetFeature(ZEKLayerH hLayer, ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_SetFeature", kZEKErrInvalidHandle);
    VALIDATE_POINTER1(hFeat, "ZEK_L_SetFeature", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_SetFeature", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]()
                        {
                            return Layer(hLayer)->SetFeature(
                                ZEKFeature::FromHandle(hFeat));
                        });
}

ZEKErrorCode ZEK_L_CreateFeature(ZEKLayerH hLayer, ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_CreateFeature", kZEKErrInvalidHandle);
    VALIDATE_POINTER1(hFeat, "ZEK_L_CreateFeature", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_CreateFeature", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]()
                        {
                            return Layer(hLayer)->CreateFeature(
                                ZEKFeature::FromHandle(hFeat));
                        });
}

ZEKErrorCode ZEK_L_DeleteFeature(ZEKLayerH hLayer, VIntBig nFID)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_DeleteFeature", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_DeleteFeature", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]() { return Layer(hLayer)->DeleteFeature(nFID); });
}

ZEKSpatialReferenceH ZEK_L_GetSpatialRef(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetSpatialRef", nullptr);
    return VOXAFlatCall("ZEK_L_GetSpatialRef",
                        static_cast<ZEKSpatialReferenceH>(nullptr),
                        [&]()
                        {
                            return ZEKSpatialReference::ToHandle(
                                Layer(hLayer)->GetSpatialRef());
                        });
}

int ZEK_L_TestCapability(ZEKLayerH hLayer, const char *pszCap)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_TestCapability", 0);
    VALIDATE_POINTER1(pszCap, "ZEK_L_TestCapability", 0);
    return VOXAFlatCall("ZEK_L_TestCapability", 0,
                        [&]() { return Layer(hLayer)->TestCapability(pszCap); });
}

VIntBig ZEK_L_GetFeatureCount(ZEKLayerH hLayer, int bForce)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetFeatureCount", 0);
    return VOXAFlatCall("ZEK_L_GetFeatureCount", VIntBig(0),
                        [&]()
                        { return Layer(hLayer)->GetFeatureCount(bForce); });
}

ZEKErrorCode ZEK_L_GetExtent(ZEKLayerH hLayer, ZEKEnvelope *psExtent,
                             int bForce)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetExtent", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_GetExtent", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]()
                        { return Layer(hLayer)->GetExtent(psExtent, bForce); });
}

ZEKErrorCode ZEK_L_GetExtentEx(ZEKLayerH hLayer, int iGeomField,
                               ZEKEnvelope *psExtent, int bForce)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetExtentEx", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_GetExtentEx", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]()
                        {
                            return Layer(hLayer)->GetExtent(iGeomField,
                                                            psExtent, bForce);
                        });
}

ZEKErrorCode ZEK_L_CreateField(ZEKLayerH hLayer, ZEKFieldDefnH hField,
                               int bApproxOK)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_CreateField", kZEKErrInvalidHandle);
    VALIDATE_POINTER1(hField, "ZEK_L_CreateField", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_CreateField", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]()
                        {
                            return Layer(hLayer)->CreateField(
                                ZEKFieldDefn::FromHandle(hField), bApproxOK);
                        });
}

ZEKErrorCode ZEK_L_CreateGeomField(ZEKLayerH hLayer, ZEKGeomFieldDefnH hField,
                                   int bApproxOK)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_CreateGeomField", kZEKErrInvalidHandle);
    VALIDATE_POINTER1(hField, "ZEK_L_CreateGeomField", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_CreateGeomField", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]()
                        {
                            return Layer(hLayer)->CreateGeomField(
                                ZEKGeomFieldDefn::FromHandle(hField),
                                bApproxOK);
                        });
}

ZEKErrorCode ZEK_L_DeleteField(ZEKLayerH hLayer, int iField)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_DeleteField", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_DeleteField", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]() { return Layer(hLayer)->DeleteField(iField); });
}

ZEKErrorCode ZEK_L_ReorderFields(ZEKLayerH hLayer, int *panMap)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_ReorderFields", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_ReorderFields", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]() { return Layer(hLayer)->ReorderFields(panMap); });
}

ZEKErrorCode ZEK_L_ReorderField(ZEKLayerH hLayer, int iOldFieldPos,
                                int iNewFieldPos)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_ReorderField", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_ReorderField", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]()
                        {
                            return Layer(hLayer)->ReorderField(iOldFieldPos,
                                                               iNewFieldPos);
                        });
}

ZEKErrorCode ZEK_L_AlterFieldDefn(ZEKLayerH hLayer, int iField,
                                  ZEKFieldDefnH hNewFieldDefn, int nFlags)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_AlterFieldDefn", kZEKErrInvalidHandle);
    VALIDATE_POINTER1(hNewFieldDefn, "ZEK_L_AlterFieldDefn",
                      kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_AlterFieldDefn", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]()
                        {
                            return Layer(hLayer)->AlterFieldDefn(
                                iField, ZEKFieldDefn::FromHandle(hNewFieldDefn),
                                nFlags);
                        });
}

ZEKErrorCode ZEK_L_Rename(ZEKLayerH hLayer, const char *pszNewName)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_Rename", kZEKErrInvalidHandle);
    VALIDATE_POINTER1(pszNewName, "ZEK_L_Rename", ZEKERR_FAILURE);
    return VOXAFlatCall("ZEK_L_Rename", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]() { return Layer(hLayer)->Rename(pszNewName); });
}

ZEKErrorCode ZEK_L_StartTransaction(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_StartTransaction", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_StartTransaction", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]() { return Layer(hLayer)->StartTransaction(); });
}

ZEKErrorCode ZEK_L_CommitTransaction(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_CommitTransaction", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_CommitTransaction",
                        ZEKErrorCode(ZEKERR_FAILURE),
                        [&]() { return Layer(hLayer)->CommitTransaction(); });
}

ZEKErrorCode ZEK_L_RollbackTransaction(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_RollbackTransaction",
                      kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_RollbackTransaction",
                        ZEKErrorCode(ZEKERR_FAILURE),
                        [&]() { return Layer(hLayer)->RollbackTransaction(); });
}

int ZEK_L_Reference(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_Reference", 0);
    return Layer(hLayer)->Reference();
}

int ZEK_L_Dereference(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_Dereference", 0);
    return Layer(hLayer)->Dereference();
}

int ZEK_L_GetRefCount(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetRefCount", 0);
    return Layer(hLayer)->GetRefCount();
}

ZEKErrorCode ZEK_L_SyncToDisk(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_SyncToDisk", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_SyncToDisk", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]() { return Layer(hLayer)->SyncToDisk(); });
}

VIntBig ZEK_L_GetFeaturesRead(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetFeaturesRead", 0);
    return Layer(hLayer)->GetFeaturesRead();
}

const char *ZEK_L_GetFIDColumn(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetFIDColumn", nullptr);
    return VOXAFlatCall("ZEK_L_GetFIDColumn", static_cast<const char *>(nullptr),
                        [&]() { return Layer(hLayer)->GetFIDColumn(); });
}

const char *ZEK_L_GetGeometryColumn(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetGeometryColumn", nullptr);
    return VOXAFlatCall("ZEK_L_GetGeometryColumn",
                        static_cast<const char *>(nullptr),
                        [&]() { return Layer(hLayer)->GetGeometryColumn(); });
}

ZEKStyleTableH ZEK_L_GetStyleTable(ZEKLayerH hLayer)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_GetStyleTable", nullptr);
    return VOXAFlatCall("ZEK_L_GetStyleTable",
                        static_cast<ZEKStyleTableH>(nullptr),
                        [&]()
                        {
                            return reinterpret_cast<ZEKStyleTableH>(
                                Layer(hLayer)->GetStyleTable());
                        });
}

void ZEK_L_SetStyleTableDirectly(ZEKLayerH hLayer, ZEKStyleTableH hStyleTable)
{
    VALIDATE_POINTER0(hLayer, "ZEK_L_SetStyleTableDirectly");
    VOXAFlatCallVoid("ZEK_L_SetStyleTableDirectly",
                     [&]()
                     {
                         Layer(hLayer)->SetStyleTableDirectly(
                             reinterpret_cast<ZEKStyleTable *>(hStyleTable));
                     });
}

void ZEK_L_SetStyleTable(ZEKLayerH hLayer, ZEKStyleTableH hStyleTable)
{
    VALIDATE_POINTER0(hLayer, "ZEK_L_SetStyleTable");
    VALIDATE_POINTER0(hStyleTable, "ZEK_L_SetStyleTable");
    VOXAFlatCallVoid("ZEK_L_SetStyleTable",
                     [&]()
                     {
                         Layer(hLayer)->SetStyleTable(
                             reinterpret_cast<ZEKStyleTable *>(hStyleTable));
                     });
}

ZEKErrorCode ZEK_L_SetIgnoredFields(ZEKLayerH hLayer, const char **papszFields)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_SetIgnoredFields", kZEKErrInvalidHandle);
    return VOXAFlatCall("ZEK_L_SetIgnoredFields", ZEKErrorCode(ZEKERR_FAILURE),
                        [&]()
                        { return Layer(hLayer)->SetIgnoredFields(papszFields); });
}

int ZEK_L_FindFieldIndex(ZEKLayerH hLayer, const char *pszFieldName,
                         int bExactMatch)
{
    VALIDATE_POINTER1(hLayer, "ZEK_L_FindFieldIndex", -1);
    return VOXAFlatCall("ZEK_L_FindFieldIndex", -1,
                        [&]()
                        {
                            return Layer(hLayer)->FindFieldIndex(pszFieldName,
                                                                 bExactMatch);
                        });
}
