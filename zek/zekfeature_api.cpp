/*
 * zekfeature_api.cpp: the ZEK_F_ flat interface over features. Every
 * function checks its handles, forwards, and keeps C++ exceptions inside.
 */
#include "zekfeature_p.h"

#include "qox_error.h"
#include "zek_featurestyle.h"

#include <exception>
#include <new>

namespace
{

void ReportFlatException(const char *pszFunc, const std::exception &e)
{
    if (dynamic_cast<const std::bad_alloc *>(&e) != nullptr)
        QOXError(QE_Failure, QOXE_NoMemory, "Out of memory in %s", pszFunc);
    else
        QOXError(QE_Failure, QOXE_Generic, "%s: %s", pszFunc, e.what());
}

/* Runs the forwarding call; an exception becomes a report and the neutral
 * value. */
template <class R, class F>
R FlatCall(const char *pszFunc, R neutral, F &&func)
{
    try
    {
        return func();
    }
    catch (const std::exception &e)
    {
        ReportFlatException(pszFunc, e);
    }
    return neutral;
}

template <class F> void FlatCallVoid(const char *pszFunc, F &&func)
{
    try
    {
        func();
    }
    catch (const std::exception &e)
    {
        ReportFlatException(pszFunc, e);
    }
}

ZEKFeature *Feat(ZEKFeatureH hFeat)
{
    return ZEKFeature::FromHandle(hFeat);
}

/* The flat state tests answer attribute fields only. */
bool CheckAttributeIndex(ZEKFeature *poFeature, int iField)
{
    if (iField < 0 || iField >= poFeature->GetFieldCount())
    {
        QOXError(QE_Failure, QOXE_Generic, "Invalid index : %d", iField);
        return false;
    }
    return true;
}

/* While curve geometries are disabled for the process, the flat getters
 * hand out the linear form, which replaces the stored geometry. */
ZEKGeometryH GetLinearisedGeomField(ZEKFeature *poFeature, int iField)
{
    ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(iField);
    if (poGeom != nullptr && !ZEKGetNonLinearGeometriesEnabledFlag() &&
        ZEK_GT_IsNonLinear(poGeom->getGeometryType()))
    {
        const ZEKwkbGeometryType eTargetType =
            ZEK_GT_GetLinear(poGeom->getGeometryType());
        poGeom = ZEKGeometryFactory::forceTo(poFeature->StealGeometry(iField),
                                             eTargetType, nullptr);
        poFeature->SetGeomFieldDirectly(iField, poGeom);
    }
    return ZEKGeometry::ToHandle(poGeom);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Creation and whole-feature operations                               */
/* ------------------------------------------------------------------------ */

ZEKFeatureH ZEK_F_Create(ZEKFeatureDefnH hDefn)
{
    VALIDATE_POINTER1(hDefn, "ZEK_F_Create", nullptr);
    return ZEKFeature::ToHandle(
        ZEKFeature::CreateFeature(ZEKFeatureDefn::FromHandle(hDefn)));
}

void ZEK_F_Destroy(ZEKFeatureH hFeat)
{
    ZEKFeature::DestroyFeature(Feat(hFeat));
}

ZEKFeatureH ZEK_F_Clone(ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_Clone", nullptr);
    return FlatCall("ZEK_F_Clone", static_cast<ZEKFeatureH>(nullptr),
                    [&]() { return ZEKFeature::ToHandle(Feat(hFeat)->Clone()); });
}

void ZEK_F_DumpReadable(ZEKFeatureH hFeat, FILE *fpOut)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_DumpReadable");
    FlatCallVoid("ZEK_F_DumpReadable",
                 [&]() { Feat(hFeat)->DumpReadable(fpOut, nullptr); });
}

int ZEK_F_Equal(ZEKFeatureH hFeat, ZEKFeatureH hOtherFeat)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_Equal", FALSE);
    VALIDATE_POINTER1(hOtherFeat, "ZEK_F_Equal", FALSE);
    return FlatCall("ZEK_F_Equal", FALSE,
                    [&]() { return Feat(hFeat)->Equal(Feat(hOtherFeat)); });
}

void ZEK_F_FillUnsetWithDefault(ZEKFeatureH hFeat, int bNotNullableOnly,
                                char **papszOptions)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_FillUnsetWithDefault");
    FlatCallVoid("ZEK_F_FillUnsetWithDefault",
                 [&]() {
                     Feat(hFeat)->FillUnsetWithDefault(bNotNullableOnly,
                                                       papszOptions);
                 });
}

int ZEK_F_Validate(ZEKFeatureH hFeat, int nValidateFlags, int bEmitError)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_Validate", FALSE);
    return FlatCall("ZEK_F_Validate", FALSE,
                    [&]()
                    { return Feat(hFeat)->Validate(nValidateFlags, bEmitError); });
}

/* ------------------------------------------------------------------------ */
/*      Definition accessors                                                */
/* ------------------------------------------------------------------------ */

ZEKFeatureDefnH ZEK_F_GetDefnRef(ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetDefnRef", nullptr);
    return ZEKFeatureDefn::ToHandle(Feat(hFeat)->GetDefnRef());
}

int ZEK_F_GetFieldCount(ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldCount", 0);
    return Feat(hFeat)->GetFieldCount();
}

ZEKFieldDefnH ZEK_F_GetFieldDefnRef(ZEKFeatureH hFeat, int i)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldDefnRef", nullptr);
    return ZEKFieldDefn::ToHandle(Feat(hFeat)->GetFieldDefnRef(i));
}

int ZEK_F_GetFieldIndex(ZEKFeatureH hFeat, const char *pszName)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldIndex", 0);
    return Feat(hFeat)->GetFieldIndex(pszName);
}

int ZEK_F_GetGeomFieldCount(ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetGeomFieldCount", 0);
    return Feat(hFeat)->GetGeomFieldCount();
}

ZEKGeomFieldDefnH ZEK_F_GetGeomFieldDefnRef(ZEKFeatureH hFeat, int i)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetGeomFieldDefnRef", nullptr);
    return ZEKGeomFieldDefn::ToHandle(Feat(hFeat)->GetGeomFieldDefnRef(i));
}

int ZEK_F_GetGeomFieldIndex(ZEKFeatureH hFeat, const char *pszName)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetGeomFieldIndex", 0);
    return Feat(hFeat)->GetGeomFieldIndex(pszName);
}

/* ------------------------------------------------------------------------ */
/*      Identifier and states                                               */
/* ------------------------------------------------------------------------ */

int64_t ZEK_F_GetFID(ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFID", 0);
    return Feat(hFeat)->GetFID();
}

ZEKErrorCode ZEK_F_SetFID(ZEKFeatureH hFeat, int64_t nFID)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_SetFID", ZEKERR_FAILURE);
    return Feat(hFeat)->SetFID(nFID);
}

int ZEK_F_IsFieldSet(ZEKFeatureH hFeat, int iField)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_IsFieldSet", FALSE);
    if (!CheckAttributeIndex(Feat(hFeat), iField))
        return FALSE;
    return Feat(hFeat)->IsFieldSet(iField);
}

int ZEK_F_IsFieldNull(ZEKFeatureH hFeat, int iField)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_IsFieldNull", FALSE);
    if (!CheckAttributeIndex(Feat(hFeat), iField))
        return FALSE;
    return Feat(hFeat)->IsFieldNull(iField);
}

int ZEK_F_IsFieldSetAndNotNull(ZEKFeatureH hFeat, int iField)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_IsFieldSetAndNotNull", FALSE);
    if (!CheckAttributeIndex(Feat(hFeat), iField))
        return FALSE;
    return Feat(hFeat)->IsFieldSetAndNotNull(iField);
}

void ZEK_F_UnsetField(ZEKFeatureH hFeat, int iField)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_UnsetField");
    Feat(hFeat)->UnsetField(iField);
}

void ZEK_F_SetFieldNull(ZEKFeatureH hFeat, int iField)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldNull");
    Feat(hFeat)->SetFieldNull(iField);
}

ZEKField *ZEK_F_GetRawFieldRef(ZEKFeatureH hFeat, int iField)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetRawFieldRef", nullptr);
    return Feat(hFeat)->GetRawFieldRef(iField);
}

void ZEK_F_SetFieldRaw(ZEKFeatureH hFeat, int iField, const ZEKField *psValue)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldRaw");
    Feat(hFeat)->SetField(iField, psValue);
}

/* ------------------------------------------------------------------------ */
/*      Getters                                                             */
/* ------------------------------------------------------------------------ */

int ZEK_F_GetFieldAsInteger(ZEKFeatureH hFeat, int iField)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldAsInteger", 0);
    return Feat(hFeat)->GetFieldAsInteger(iField);
}

int64_t ZEK_F_GetFieldAsInteger64(ZEKFeatureH hFeat, int iField)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldAsInteger64", 0);
    return Feat(hFeat)->GetFieldAsInteger64(iField);
}

double ZEK_F_GetFieldAsDouble(ZEKFeatureH hFeat, int iField)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldAsDouble", 0.0);
    return Feat(hFeat)->GetFieldAsDouble(iField);
}

const char *ZEK_F_GetFieldAsString(ZEKFeatureH hFeat, int iField)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldAsString", nullptr);
    return FlatCall("ZEK_F_GetFieldAsString", "",
                    [&]() { return Feat(hFeat)->GetFieldAsString(iField); });
}

const int *ZEK_F_GetFieldAsIntegerList(ZEKFeatureH hFeat, int iField,
                                       int *pnCount)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldAsIntegerList", nullptr);
    return Feat(hFeat)->GetFieldAsIntegerList(iField, pnCount);
}

const int64_t *ZEK_F_GetFieldAsInteger64List(ZEKFeatureH hFeat, int iField,
                                             int *pnCount)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldAsInteger64List", nullptr);
    return Feat(hFeat)->GetFieldAsInteger64List(iField, pnCount);
}

const double *ZEK_F_GetFieldAsDoubleList(ZEKFeatureH hFeat, int iField,
                                         int *pnCount)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldAsDoubleList", nullptr);
    return Feat(hFeat)->GetFieldAsDoubleList(iField, pnCount);
}

char **ZEK_F_GetFieldAsStringList(ZEKFeatureH hFeat, int iField)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldAsStringList", nullptr);
    return Feat(hFeat)->GetFieldAsStringList(iField);
}

unsigned char *ZEK_F_GetFieldAsBinary(ZEKFeatureH hFeat, int iField,
                                      int *pnBytes)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldAsBinary", nullptr);
    VALIDATE_POINTER1(pnBytes, "ZEK_F_GetFieldAsBinary", nullptr);
    return Feat(hFeat)->GetFieldAsBinary(iField, pnBytes);
}

int ZEK_F_GetFieldAsDateTime(ZEKFeatureH hFeat, int iField, int *pnYear,
                             int *pnMonth, int *pnDay, int *pnHour,
                             int *pnMinute, int *pnSecond, int *pnTZFlag)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldAsDateTime", FALSE);
    return Feat(hFeat)->GetFieldAsDateTime(iField, pnYear, pnMonth, pnDay,
                                           pnHour, pnMinute, pnSecond,
                                           pnTZFlag);
}

int ZEK_F_GetFieldAsDateTimeEx(ZEKFeatureH hFeat, int iField, int *pnYear,
                               int *pnMonth, int *pnDay, int *pnHour,
                               int *pnMinute, float *pfSecond, int *pnTZFlag)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetFieldAsDateTimeEx", FALSE);
    return Feat(hFeat)->GetFieldAsDateTime(iField, pnYear, pnMonth, pnDay,
                                           pnHour, pnMinute, pfSecond,
                                           pnTZFlag);
}

/* ------------------------------------------------------------------------ */
/*      Setters                                                             */
/* ------------------------------------------------------------------------ */

void ZEK_F_SetFieldInteger(ZEKFeatureH hFeat, int iField, int nValue)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldInteger");
    FlatCallVoid("ZEK_F_SetFieldInteger",
                 [&]() { Feat(hFeat)->SetField(iField, nValue); });
}

void ZEK_F_SetFieldInteger64(ZEKFeatureH hFeat, int iField, int64_t nValue)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldInteger64");
    FlatCallVoid("ZEK_F_SetFieldInteger64",
                 [&]() { Feat(hFeat)->SetField(iField, nValue); });
}

void ZEK_F_SetFieldDouble(ZEKFeatureH hFeat, int iField, double dfValue)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldDouble");
    FlatCallVoid("ZEK_F_SetFieldDouble",
                 [&]() { Feat(hFeat)->SetField(iField, dfValue); });
}

void ZEK_F_SetFieldString(ZEKFeatureH hFeat, int iField, const char *pszValue)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldString");
    FlatCallVoid("ZEK_F_SetFieldString",
                 [&]() { Feat(hFeat)->SetField(iField, pszValue); });
}

void ZEK_F_SetFieldIntegerList(ZEKFeatureH hFeat, int iField, int nCount,
                               const int *panValues)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldIntegerList");
    FlatCallVoid("ZEK_F_SetFieldIntegerList",
                 [&]() { Feat(hFeat)->SetField(iField, nCount, panValues); });
}

void ZEK_F_SetFieldInteger64List(ZEKFeatureH hFeat, int iField, int nCount,
                                 const int64_t *panValues)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldInteger64List");
    FlatCallVoid("ZEK_F_SetFieldInteger64List",
                 [&]() { Feat(hFeat)->SetField(iField, nCount, panValues); });
}

void ZEK_F_SetFieldDoubleList(ZEKFeatureH hFeat, int iField, int nCount,
                              const double *padfValues)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldDoubleList");
    FlatCallVoid("ZEK_F_SetFieldDoubleList",
                 [&]() { Feat(hFeat)->SetField(iField, nCount, padfValues); });
}

void ZEK_F_SetFieldStringList(ZEKFeatureH hFeat, int iField,
                              QSLConstList papszValues)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldStringList");
    FlatCallVoid("ZEK_F_SetFieldStringList",
                 [&]() { Feat(hFeat)->SetField(iField, papszValues); });
}

void ZEK_F_SetFieldBinary(ZEKFeatureH hFeat, int iField, int nBytes,
                          const void *pabyData)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldBinary");
    FlatCallVoid("ZEK_F_SetFieldBinary",
                 [&]() { Feat(hFeat)->SetField(iField, nBytes, pabyData); });
}

void ZEK_F_SetFieldDateTime(ZEKFeatureH hFeat, int iField, int nYear,
                            int nMonth, int nDay, int nHour, int nMinute,
                            int nSecond, int nTZFlag)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldDateTime");
    FlatCallVoid("ZEK_F_SetFieldDateTime",
                 [&]()
                 {
                     Feat(hFeat)->SetField(iField, nYear, nMonth, nDay, nHour,
                                           nMinute,
                                           static_cast<float>(nSecond),
                                           nTZFlag);
                 });
}

void ZEK_F_SetFieldDateTimeEx(ZEKFeatureH hFeat, int iField, int nYear,
                              int nMonth, int nDay, int nHour, int nMinute,
                              float fSecond, int nTZFlag)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetFieldDateTimeEx");
    FlatCallVoid("ZEK_F_SetFieldDateTimeEx",
                 [&]()
                 {
                     Feat(hFeat)->SetField(iField, nYear, nMonth, nDay, nHour,
                                           nMinute, fSecond, nTZFlag);
                 });
}

/* ------------------------------------------------------------------------ */
/*      Copies                                                              */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEK_F_SetFrom(ZEKFeatureH hFeat, ZEKFeatureH hOtherFeat,
                           int bForgiving)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_SetFrom", ZEKERR_FAILURE);
    VALIDATE_POINTER1(hOtherFeat, "ZEK_F_SetFrom", ZEKERR_FAILURE);
    return FlatCall("ZEK_F_SetFrom", ZEKERR_FAILURE,
                    [&]()
                    { return Feat(hFeat)->SetFrom(Feat(hOtherFeat), bForgiving); });
}

ZEKErrorCode ZEK_F_SetFromWithMap(ZEKFeatureH hFeat, ZEKFeatureH hOtherFeat,
                                  int bForgiving, const int *panMap)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_SetFromWithMap", ZEKERR_FAILURE);
    VALIDATE_POINTER1(hOtherFeat, "ZEK_F_SetFromWithMap", ZEKERR_FAILURE);
    VALIDATE_POINTER1(panMap, "ZEK_F_SetFromWithMap", ZEKERR_FAILURE);
    return FlatCall("ZEK_F_SetFromWithMap", ZEKERR_FAILURE,
                    [&]() {
                        return Feat(hFeat)->SetFrom(Feat(hOtherFeat), panMap,
                                                    bForgiving);
                    });
}

/* ------------------------------------------------------------------------ */
/*      Geometries                                                          */
/* ------------------------------------------------------------------------ */

ZEKGeometryH ZEK_F_GetGeometryRef(ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetGeometryRef", nullptr);
    return FlatCall("ZEK_F_GetGeometryRef", static_cast<ZEKGeometryH>(nullptr),
                    [&]() { return GetLinearisedGeomField(Feat(hFeat), 0); });
}

ZEKGeometryH ZEK_F_GetGeomFieldRef(ZEKFeatureH hFeat, int iField)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetGeomFieldRef", nullptr);
    return FlatCall("ZEK_F_GetGeomFieldRef",
                    static_cast<ZEKGeometryH>(nullptr),
                    [&]() { return GetLinearisedGeomField(Feat(hFeat), iField); });
}

ZEKErrorCode ZEK_F_SetGeometry(ZEKFeatureH hFeat, ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_SetGeometry", ZEKERR_FAILURE);
    return FlatCall("ZEK_F_SetGeometry", ZEKERR_NOT_ENOUGH_MEMORY,
                    [&]()
                    { return Feat(hFeat)->SetGeometry(ZEKGeometry::FromHandle(hGeom)); });
}

ZEKErrorCode ZEK_F_SetGeometryDirectly(ZEKFeatureH hFeat, ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_SetGeometryDirectly", ZEKERR_FAILURE);
    return Feat(hFeat)->SetGeometryDirectly(ZEKGeometry::FromHandle(hGeom));
}

ZEKErrorCode ZEK_F_SetGeomField(ZEKFeatureH hFeat, int iField,
                                ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_SetGeomField", ZEKERR_FAILURE);
    return FlatCall("ZEK_F_SetGeomField", ZEKERR_NOT_ENOUGH_MEMORY,
                    [&]() {
                        return Feat(hFeat)->SetGeomField(
                            iField, ZEKGeometry::FromHandle(hGeom));
                    });
}

ZEKErrorCode ZEK_F_SetGeomFieldDirectly(ZEKFeatureH hFeat, int iField,
                                        ZEKGeometryH hGeom)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_SetGeomFieldDirectly", ZEKERR_FAILURE);
    return Feat(hFeat)->SetGeomFieldDirectly(iField,
                                             ZEKGeometry::FromHandle(hGeom));
}

ZEKGeometryH ZEK_F_StealGeometry(ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_StealGeometry", nullptr);
    return ZEKGeometry::ToHandle(Feat(hFeat)->StealGeometry());
}

ZEKGeometryH ZEK_F_StealGeometryEx(ZEKFeatureH hFeat, int iGeomField)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_StealGeometryEx", nullptr);
    return ZEKGeometry::ToHandle(Feat(hFeat)->StealGeometry(iGeomField));
}

/* ------------------------------------------------------------------------ */
/*      Style and native data                                               */
/* ------------------------------------------------------------------------ */

const char *ZEK_F_GetStyleString(ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetStyleString", nullptr);
    return FlatCall("ZEK_F_GetStyleString", static_cast<const char *>(nullptr),
                    [&]() { return Feat(hFeat)->GetStyleString(); });
}

void ZEK_F_SetStyleString(ZEKFeatureH hFeat, const char *pszStyle)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetStyleString");
    FlatCallVoid("ZEK_F_SetStyleString",
                 [&]() { Feat(hFeat)->SetStyleString(pszStyle); });
}

void ZEK_F_SetStyleStringDirectly(ZEKFeatureH hFeat, char *pszStyle)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetStyleStringDirectly");
    FlatCallVoid("ZEK_F_SetStyleStringDirectly",
                 [&]() { Feat(hFeat)->SetStyleStringDirectly(pszStyle); });
}

ZEKStyleTableH ZEK_F_GetStyleTable(ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetStyleTable", nullptr);
    return reinterpret_cast<ZEKStyleTableH>(Feat(hFeat)->GetStyleTable());
}

void ZEK_F_SetStyleTableDirectly(ZEKFeatureH hFeat, ZEKStyleTableH hStyleTable)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetStyleTableDirectly");
    FlatCallVoid("ZEK_F_SetStyleTableDirectly",
                 [&]()
                 {
                     Feat(hFeat)->SetStyleTableDirectly(
                         reinterpret_cast<ZEKStyleTable *>(hStyleTable));
                 });
}

void ZEK_F_SetStyleTable(ZEKFeatureH hFeat, ZEKStyleTableH hStyleTable)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetStyleTable");
    VALIDATE_POINTER0(hStyleTable, "ZEK_F_SetStyleTable");
    FlatCallVoid("ZEK_F_SetStyleTable",
                 [&]()
                 {
                     Feat(hFeat)->SetStyleTable(
                         reinterpret_cast<ZEKStyleTable *>(hStyleTable));
                 });
}

const char *ZEK_F_GetNativeData(ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetNativeData", nullptr);
    return Feat(hFeat)->GetNativeData();
}

void ZEK_F_SetNativeData(ZEKFeatureH hFeat, const char *pszNativeData)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetNativeData");
    Feat(hFeat)->SetNativeData(pszNativeData);
}

const char *ZEK_F_GetNativeMediaType(ZEKFeatureH hFeat)
{
    VALIDATE_POINTER1(hFeat, "ZEK_F_GetNativeMediaType", nullptr);
    return Feat(hFeat)->GetNativeMediaType();
}

void ZEK_F_SetNativeMediaType(ZEKFeatureH hFeat,
                              const char *pszNativeMediaType)
{
    VALIDATE_POINTER0(hFeat, "ZEK_F_SetNativeMediaType");
    Feat(hFeat)->SetNativeMediaType(pszNativeMediaType);
}
