/*
 * voxamultidim_flat.cpp: the flat interface of the multidimensional model.
 * Each function checks its pointer arguments, converts between handles and
 * the model's shared pointers, strings and lists, and forwards.
 */
#include "voxa_multidim.h"
#include "voxa_multidim_p.h"
#include "voxa_priv.h"
#include "voxa_flat_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "zek_spatialref.h"

#include <cstring>
#include <new>

namespace
{

/* Copies a vector into a block of the QOX allocator (null for an empty
 * vector, as the allocator gives no block for zero bytes). */
template <class T, class U>
T *FlatListFromVector(const std::vector<U> &v, size_t *pnCount)
{
    *pnCount = v.size();
    if (v.empty())
        return nullptr;
    T *pRet = static_cast<T *>(QOXMalloc(v.size() * sizeof(T)));
    for (size_t i = 0; i < v.size(); ++i)
        pRet[i] = static_cast<T>(v[i]);
    return pRet;
}

template <class H, class Obj>
H *FlatHandleList(const std::vector<std::shared_ptr<Obj>> &v, size_t *pnCount)
{
    *pnCount = v.size();
    if (v.empty())
        return nullptr;
    H *pRet = static_cast<H *>(QOXMalloc(v.size() * sizeof(H)));
    for (size_t i = 0; i < v.size(); ++i)
        pRet[i] = new std::remove_pointer_t<H>(v[i]);
    return pRet;
}

char **FlatStringList(const std::vector<std::string> &names)
{
    QOXStringList aosList;
    for (const auto &osName : names)
        aosList.AddString(osName.c_str());
    return aosList.StealList();
}

template <class T> VOXAMDArrayHandle NewArrayHandle(const std::shared_ptr<T> &p)
{
    return p ? new VOXAMDArrayHS(p) : nullptr;
}

VOXAGroupHandle NewGroupHandle(const std::shared_ptr<VOXAGroup> &p)
{
    return p ? new VOXAGroupHS(p) : nullptr;
}

VOXAAttributeHandle NewAttributeHandle(const std::shared_ptr<VOXAAttribute> &p)
{
    return p ? new VOXAAttributeHS(p) : nullptr;
}

VOXADimensionHandle NewDimensionHandle(const std::shared_ptr<VOXADimension> &p)
{
    return p ? new VOXADimensionHS(p) : nullptr;
}

}  // namespace

#define FLAT(func, neutral, ...) VOXAFlatCall(func, neutral, [&]() { __VA_ARGS__ })

/* ------------------------------------------------------------------------ */
/*      Extended data types and components                                  */
/* ------------------------------------------------------------------------ */

VOXAExtendedDataTypeHandle QOX_STDCALL
VOXAExtendedDataTypeCreate(VOXADataType eType)
{
    return FLAT("VOXAExtendedDataTypeCreate",
                static_cast<VOXAExtendedDataTypeHandle>(nullptr),
                return new VOXAExtendedDataTypeHS(
                    VOXAExtendedDataType::Create(eType)););
}

VOXAExtendedDataTypeHandle QOX_STDCALL
VOXAExtendedDataTypeCreateString(size_t nMaxStringLength)
{
    return VOXAExtendedDataTypeCreateStringEx(nMaxStringLength, VES_None);
}

VOXAExtendedDataTypeHandle QOX_STDCALL VOXAExtendedDataTypeCreateStringEx(
    size_t nMaxStringLength, VOXAExtendedDataTypeSubType eSubType)
{
    return FLAT("VOXAExtendedDataTypeCreateStringEx",
                static_cast<VOXAExtendedDataTypeHandle>(nullptr),
                return new VOXAExtendedDataTypeHS(
                    VOXAExtendedDataType::CreateString(nMaxStringLength,
                                                       eSubType)););
}

VOXAExtendedDataTypeHandle QOX_STDCALL VOXAExtendedDataTypeCreateCompound(
    const char *pszName, size_t nTotalSize, size_t nComponents,
    const VOXAEDTComponentHandle *comps)
{
    return FLAT(
        "VOXAExtendedDataTypeCreateCompound",
        static_cast<VOXAExtendedDataTypeHandle>(nullptr),
        std::vector<std::unique_ptr<VOXAEDTComponent>> compsCpp;
        for (size_t i = 0; i < nComponents; ++i) compsCpp.emplace_back(
            std::make_unique<VOXAEDTComponent>(comps[i]->m_comp));
        auto dt = VOXAExtendedDataType::Create(pszName ? pszName : "",
                                               nTotalSize, std::move(compsCpp));
        if (dt.GetClass() != VEC_Compound) return
            static_cast<VOXAExtendedDataTypeHandle>(nullptr);
        return new VOXAExtendedDataTypeHS(dt););
}

void QOX_STDCALL VOXAExtendedDataTypeRelease(VOXAExtendedDataTypeHandle hEDT)
{
    delete hEDT;
}

const char *QOX_STDCALL
VOXAExtendedDataTypeGetName(VOXAExtendedDataTypeHandle hEDT)
{
    VALIDATE_POINTER1(hEDT, "VOXAExtendedDataTypeGetName", "");
    return hEDT->m_dt.GetName().c_str();
}

VOXAExtendedDataTypeClass QOX_STDCALL
VOXAExtendedDataTypeGetClass(VOXAExtendedDataTypeHandle hEDT)
{
    VALIDATE_POINTER1(hEDT, "VOXAExtendedDataTypeGetClass", VEC_Numeric);
    return hEDT->m_dt.GetClass();
}

VOXADataType QOX_STDCALL
VOXAExtendedDataTypeGetNumericDataType(VOXAExtendedDataTypeHandle hEDT)
{
    VALIDATE_POINTER1(hEDT, "VOXAExtendedDataTypeGetNumericDataType",
                      VDT_Unknown);
    return hEDT->m_dt.GetNumericDataType();
}

size_t QOX_STDCALL VOXAExtendedDataTypeGetSize(VOXAExtendedDataTypeHandle hEDT)
{
    VALIDATE_POINTER1(hEDT, "VOXAExtendedDataTypeGetSize", 0);
    return hEDT->m_dt.GetSize();
}

size_t QOX_STDCALL
VOXAExtendedDataTypeGetMaxStringLength(VOXAExtendedDataTypeHandle hEDT)
{
    VALIDATE_POINTER1(hEDT, "VOXAExtendedDataTypeGetMaxStringLength", 0);
    return hEDT->m_dt.GetMaxStringLength();
}

VOXAExtendedDataTypeSubType QOX_STDCALL
VOXAExtendedDataTypeGetSubType(VOXAExtendedDataTypeHandle hEDT)
{
    VALIDATE_POINTER1(hEDT, "VOXAExtendedDataTypeGetSubType", VES_None);
    return hEDT->m_dt.GetSubType();
}

VOXAEDTComponentHandle *QOX_STDCALL
VOXAExtendedDataTypeGetComponents(VOXAExtendedDataTypeHandle hEDT,
                                  size_t *pnCount)
{
    VALIDATE_POINTER1(hEDT, "VOXAExtendedDataTypeGetComponents", nullptr);
    VALIDATE_POINTER1(pnCount, "VOXAExtendedDataTypeGetComponents", nullptr);
    return FLAT(
        "VOXAExtendedDataTypeGetComponents",
        static_cast<VOXAEDTComponentHandle *>(nullptr),
        const auto &comps = hEDT->m_dt.GetComponents();
        *pnCount = comps.size();
        if (comps.empty()) return static_cast<VOXAEDTComponentHandle *>(nullptr);
        auto ret = static_cast<VOXAEDTComponentHandle *>(
            QOXMalloc(sizeof(VOXAEDTComponentHandle) * comps.size()));
        for (size_t i = 0; i < comps.size(); ++i) ret[i] =
            new VOXAEDTComponentHS(*comps[i]);
        return ret;);
}

void QOX_STDCALL
VOXAExtendedDataTypeFreeComponents(VOXAEDTComponentHandle *components,
                                   size_t nCount)
{
    if (components == nullptr)
        return;
    for (size_t i = 0; i < nCount; ++i)
        delete components[i];
    VUQFree(components);
}

int QOX_STDCALL
VOXAExtendedDataTypeCanConvertTo(VOXAExtendedDataTypeHandle hSourceEDT,
                                 VOXAExtendedDataTypeHandle hTargetEDT)
{
    VALIDATE_POINTER1(hSourceEDT, "VOXAExtendedDataTypeCanConvertTo", FALSE);
    VALIDATE_POINTER1(hTargetEDT, "VOXAExtendedDataTypeCanConvertTo", FALSE);
    return hSourceEDT->m_dt.CanConvertTo(hTargetEDT->m_dt);
}

int QOX_STDCALL
VOXAExtendedDataTypeEquals(VOXAExtendedDataTypeHandle hFirstEDT,
                           VOXAExtendedDataTypeHandle hSecondEDT)
{
    VALIDATE_POINTER1(hFirstEDT, "VOXAExtendedDataTypeEquals", FALSE);
    VALIDATE_POINTER1(hSecondEDT, "VOXAExtendedDataTypeEquals", FALSE);
    return hFirstEDT->m_dt == hSecondEDT->m_dt;
}

VOXAEDTComponentHandle QOX_STDCALL VOXAEDTComponentCreate(
    const char *pszName, size_t nOffset, VOXAExtendedDataTypeHandle hType)
{
    VALIDATE_POINTER1(pszName, "VOXAEDTComponentCreate", nullptr);
    VALIDATE_POINTER1(hType, "VOXAEDTComponentCreate", nullptr);
    return FLAT("VOXAEDTComponentCreate",
                static_cast<VOXAEDTComponentHandle>(nullptr),
                return new VOXAEDTComponentHS(
                    VOXAEDTComponent(pszName, nOffset, hType->m_dt)););
}

void QOX_STDCALL VOXAEDTComponentRelease(VOXAEDTComponentHandle hComp)
{
    delete hComp;
}

const char *QOX_STDCALL VOXAEDTComponentGetName(VOXAEDTComponentHandle hComp)
{
    VALIDATE_POINTER1(hComp, "VOXAEDTComponentGetName", nullptr);
    return hComp->m_comp.GetName().c_str();
}

size_t QOX_STDCALL VOXAEDTComponentGetOffset(VOXAEDTComponentHandle hComp)
{
    VALIDATE_POINTER1(hComp, "VOXAEDTComponentGetOffset", 0);
    return hComp->m_comp.GetOffset();
}

VOXAExtendedDataTypeHandle QOX_STDCALL
VOXAEDTComponentGetType(VOXAEDTComponentHandle hComp)
{
    VALIDATE_POINTER1(hComp, "VOXAEDTComponentGetType", nullptr);
    return FLAT("VOXAEDTComponentGetType",
                static_cast<VOXAExtendedDataTypeHandle>(nullptr),
                return new VOXAExtendedDataTypeHS(hComp->m_comp.GetType()););
}

/* ------------------------------------------------------------------------ */
/*      Attributes                                                          */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXAAttributeRelease(VOXAAttributeHandle hAttr)
{
    delete hAttr;
}

const char *QOX_STDCALL VOXAAttributeGetName(VOXAAttributeHandle hAttr)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeGetName", nullptr);
    return hAttr->m_poImpl->GetName().c_str();
}

const char *QOX_STDCALL VOXAAttributeGetFullName(VOXAAttributeHandle hAttr)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeGetFullName", nullptr);
    return hAttr->m_poImpl->GetFullName().c_str();
}

uint64_t QOX_STDCALL
VOXAAttributeGetTotalElementsCount(VOXAAttributeHandle hAttr)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeGetTotalElementsCount", 0);
    return hAttr->m_poImpl->GetTotalElementsCount();
}

size_t QOX_STDCALL VOXAAttributeGetDimensionCount(VOXAAttributeHandle hAttr)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeGetDimensionCount", 0);
    return hAttr->m_poImpl->GetDimensionCount();
}

uint64_t *QOX_STDCALL VOXAAttributeGetDimensionsSize(VOXAAttributeHandle hAttr,
                                                    size_t *pnCount)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeGetDimensionsSize", nullptr);
    VALIDATE_POINTER1(pnCount, "VOXAAttributeGetDimensionsSize", nullptr);
    return FLAT("VOXAAttributeGetDimensionsSize",
                static_cast<uint64_t *>(nullptr),
                return FlatListFromVector<uint64_t>(
                    hAttr->m_poImpl->GetDimensionsSize(), pnCount););
}

VOXAExtendedDataTypeHandle QOX_STDCALL
VOXAAttributeGetDataType(VOXAAttributeHandle hAttr)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeGetDataType", nullptr);
    return FLAT("VOXAAttributeGetDataType",
                static_cast<VOXAExtendedDataTypeHandle>(nullptr),
                return new VOXAExtendedDataTypeHS(
                    hAttr->m_poImpl->GetDataType()););
}

uint8_t *QOX_STDCALL VOXAAttributeReadAsRaw(VOXAAttributeHandle hAttr,
                                           size_t *pnSize)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeReadAsRaw", nullptr);
    VALIDATE_POINTER1(pnSize, "VOXAAttributeReadAsRaw", nullptr);
    return FLAT("VOXAAttributeReadAsRaw", static_cast<uint8_t *>(nullptr),
                auto res = hAttr->m_poImpl->ReadAsRaw();
                *pnSize = res.size();
                uint8_t *ret = res.StealData();
                if (!ret) *pnSize = 0;
                return ret;);
}

void QOX_STDCALL VOXAAttributeFreeRawResult(VOXAAttributeHandle hAttr,
                                           uint8_t *raw, size_t /*nSize*/)
{
    VALIDATE_POINTER0(hAttr, "VOXAAttributeFreeRawResult");
    if (raw == nullptr)
        return;
    VOXAFlatCallVoid(
        "VOXAAttributeFreeRawResult",
        [&]()
        {
            const auto dt(hAttr->m_poImpl->GetDataType());
            const size_t nDTSize = dt.GetSize();
            const uint64_t nEltCount = hAttr->m_poImpl->GetTotalElementsCount();
            if (dt.NeedsFreeDynamicMemory())
            {
                for (uint64_t i = 0; i < nEltCount; ++i)
                    dt.FreeDynamicMemory(raw + i * nDTSize);
            }
        });
    VUQFree(raw);
}

const char *QOX_STDCALL VOXAAttributeReadAsString(VOXAAttributeHandle hAttr)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeReadAsString", nullptr);
    return FLAT("VOXAAttributeReadAsString", static_cast<const char *>(nullptr),
                return hAttr->m_poImpl->ReadAsString(););
}

int QOX_STDCALL VOXAAttributeReadAsInt(VOXAAttributeHandle hAttr)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeReadAsInt", 0);
    return FLAT("VOXAAttributeReadAsInt", 0,
                return hAttr->m_poImpl->ReadAsInt(););
}

double QOX_STDCALL VOXAAttributeReadAsDouble(VOXAAttributeHandle hAttr)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeReadAsDouble", 0);
    return FLAT("VOXAAttributeReadAsDouble", 0.0,
                return hAttr->m_poImpl->ReadAsDouble(););
}

char **QOX_STDCALL VOXAAttributeReadAsStringArray(VOXAAttributeHandle hAttr)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeReadAsStringArray", nullptr);
    return FLAT("VOXAAttributeReadAsStringArray", static_cast<char **>(nullptr),
                return hAttr->m_poImpl->ReadAsStringArray().StealList(););
}

namespace
{
template <class T>
T *FlatNumberArray(const std::vector<T> &values, size_t *pnCount)
{
    if (values.empty())
        return nullptr;
    T *ret = static_cast<T *>(VUQ_MALLOC2_VERBOSE(values.size(), sizeof(T)));
    if (ret == nullptr)
        return nullptr;
    memcpy(ret, values.data(), values.size() * sizeof(T));
    *pnCount = values.size();
    return ret;
}
}  // namespace

int *QOX_STDCALL VOXAAttributeReadAsIntArray(VOXAAttributeHandle hAttr,
                                            size_t *pnCount)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeReadAsIntArray", nullptr);
    VALIDATE_POINTER1(pnCount, "VOXAAttributeReadAsIntArray", nullptr);
    *pnCount = 0;
    return FLAT("VOXAAttributeReadAsIntArray", static_cast<int *>(nullptr),
                return FlatNumberArray(hAttr->m_poImpl->ReadAsIntArray(),
                                       pnCount););
}

double *QOX_STDCALL VOXAAttributeReadAsDoubleArray(VOXAAttributeHandle hAttr,
                                                  size_t *pnCount)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeReadAsDoubleArray", nullptr);
    VALIDATE_POINTER1(pnCount, "VOXAAttributeReadAsDoubleArray", nullptr);
    *pnCount = 0;
    return FLAT("VOXAAttributeReadAsDoubleArray", static_cast<double *>(nullptr),
                return FlatNumberArray(hAttr->m_poImpl->ReadAsDoubleArray(),
                                       pnCount););
}

int QOX_STDCALL VOXAAttributeWriteRaw(VOXAAttributeHandle hAttr,
                                     const void *pabyValue, size_t nLength)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeWriteRaw", FALSE);
    return FLAT("VOXAAttributeWriteRaw", FALSE,
                return hAttr->m_poImpl->Write(pabyValue, nLength) ? TRUE
                                                                   : FALSE;);
}

int QOX_STDCALL VOXAAttributeWriteString(VOXAAttributeHandle hAttr,
                                        const char *pszValue)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeWriteString", FALSE);
    return FLAT("VOXAAttributeWriteString", FALSE,
                return hAttr->m_poImpl->Write(pszValue) ? TRUE : FALSE;);
}

int QOX_STDCALL VOXAAttributeWriteInt(VOXAAttributeHandle hAttr, int nValue)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeWriteInt", FALSE);
    return FLAT("VOXAAttributeWriteInt", FALSE,
                return hAttr->m_poImpl->WriteInt(nValue) ? TRUE : FALSE;);
}

int QOX_STDCALL VOXAAttributeWriteDouble(VOXAAttributeHandle hAttr,
                                        double dfValue)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeWriteDouble", FALSE);
    return FLAT("VOXAAttributeWriteDouble", FALSE,
                return hAttr->m_poImpl->Write(dfValue) ? TRUE : FALSE;);
}

int QOX_STDCALL VOXAAttributeWriteStringArray(VOXAAttributeHandle hAttr,
                                             QSLConstList papszValues)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeWriteStringArray", FALSE);
    return FLAT("VOXAAttributeWriteStringArray", FALSE,
                return hAttr->m_poImpl->Write(papszValues) ? TRUE : FALSE;);
}

int QOX_STDCALL VOXAAttributeWriteDoubleArray(VOXAAttributeHandle hAttr,
                                             const double *padfValues,
                                             size_t nCount)
{
    VALIDATE_POINTER1(hAttr, "VOXAAttributeWriteDoubleArray", FALSE);
    return FLAT("VOXAAttributeWriteDoubleArray", FALSE,
                return hAttr->m_poImpl->Write(padfValues, nCount) ? TRUE
                                                                  : FALSE;);
}

/* ------------------------------------------------------------------------ */
/*      Dimensions                                                          */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXADimensionRelease(VOXADimensionHandle hDim)
{
    delete hDim;
}

const char *QOX_STDCALL VOXADimensionGetName(VOXADimensionHandle hDim)
{
    VALIDATE_POINTER1(hDim, "VOXADimensionGetName", nullptr);
    return hDim->m_poImpl->GetName().c_str();
}

const char *QOX_STDCALL VOXADimensionGetFullName(VOXADimensionHandle hDim)
{
    VALIDATE_POINTER1(hDim, "VOXADimensionGetFullName", nullptr);
    return hDim->m_poImpl->GetFullName().c_str();
}

const char *QOX_STDCALL VOXADimensionGetType(VOXADimensionHandle hDim)
{
    VALIDATE_POINTER1(hDim, "VOXADimensionGetType", nullptr);
    return hDim->m_poImpl->GetType().c_str();
}

const char *QOX_STDCALL VOXADimensionGetDirection(VOXADimensionHandle hDim)
{
    VALIDATE_POINTER1(hDim, "VOXADimensionGetDirection", nullptr);
    return hDim->m_poImpl->GetDirection().c_str();
}

uint64_t QOX_STDCALL VOXADimensionGetSize(VOXADimensionHandle hDim)
{
    VALIDATE_POINTER1(hDim, "VOXADimensionGetSize", 0);
    return hDim->m_poImpl->GetSize();
}

VOXAMDArrayHandle QOX_STDCALL
VOXADimensionGetIndexingVariable(VOXADimensionHandle hDim)
{
    VALIDATE_POINTER1(hDim, "VOXADimensionGetIndexingVariable", nullptr);
    return FLAT("VOXADimensionGetIndexingVariable",
                static_cast<VOXAMDArrayHandle>(nullptr),
                return NewArrayHandle(
                    hDim->m_poImpl->GetIndexingVariable()););
}

int QOX_STDCALL VOXADimensionSetIndexingVariable(VOXADimensionHandle hDim,
                                                VOXAMDArrayHandle hArray)
{
    VALIDATE_POINTER1(hDim, "VOXADimensionSetIndexingVariable", FALSE);
    return FLAT("VOXADimensionSetIndexingVariable", FALSE,
                return hDim->m_poImpl->SetIndexingVariable(
                           hArray ? hArray->m_poImpl : nullptr)
                           ? TRUE
                           : FALSE;);
}

/* ------------------------------------------------------------------------ */
/*      Groups                                                              */
/* ------------------------------------------------------------------------ */

VOXAGroupHandle QOX_STDCALL VOXADatasetGetRootGroup(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetGetRootGroup", nullptr);
    return FLAT("VOXADatasetGetRootGroup", static_cast<VOXAGroupHandle>(nullptr),
                return NewGroupHandle(
                    VOXADataset::FromHandle(hDS)->GetRootGroup()););
}

void QOX_STDCALL VOXAGroupRelease(VOXAGroupHandle hGroup)
{
    delete hGroup;
}

const char *QOX_STDCALL VOXAGroupGetName(VOXAGroupHandle hGroup)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupGetName", nullptr);
    return hGroup->m_poImpl->GetName().c_str();
}

const char *QOX_STDCALL VOXAGroupGetFullName(VOXAGroupHandle hGroup)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupGetFullName", nullptr);
    return hGroup->m_poImpl->GetFullName().c_str();
}

char **QOX_STDCALL VOXAGroupGetMDArrayNames(VOXAGroupHandle hGroup,
                                           QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupGetMDArrayNames", nullptr);
    return FLAT("VOXAGroupGetMDArrayNames", static_cast<char **>(nullptr),
                return FlatStringList(
                    hGroup->m_poImpl->GetMDArrayNames(papszOptions)););
}

char **QOX_STDCALL VOXAGroupGetGroupNames(VOXAGroupHandle hGroup,
                                         QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupGetGroupNames", nullptr);
    return FLAT("VOXAGroupGetGroupNames", static_cast<char **>(nullptr),
                return FlatStringList(
                    hGroup->m_poImpl->GetGroupNames(papszOptions)););
}

char **QOX_STDCALL VOXAGroupGetVectorLayerNames(VOXAGroupHandle hGroup,
                                               QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupGetVectorLayerNames", nullptr);
    return FLAT("VOXAGroupGetVectorLayerNames", static_cast<char **>(nullptr),
                return FlatStringList(
                    hGroup->m_poImpl->GetVectorLayerNames(papszOptions)););
}

VOXAMDArrayHandle QOX_STDCALL VOXAGroupOpenMDArray(VOXAGroupHandle hGroup,
                                                  const char *pszMDArrayName,
                                                  QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupOpenMDArray", nullptr);
    VALIDATE_POINTER1(pszMDArrayName, "VOXAGroupOpenMDArray", nullptr);
    return FLAT("VOXAGroupOpenMDArray", static_cast<VOXAMDArrayHandle>(nullptr),
                return NewArrayHandle(hGroup->m_poImpl->OpenMDArray(
                    pszMDArrayName, papszOptions)););
}

VOXAMDArrayHandle QOX_STDCALL VOXAGroupOpenMDArrayFromFullname(
    VOXAGroupHandle hGroup, const char *pszFullname, QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupOpenMDArrayFromFullname", nullptr);
    VALIDATE_POINTER1(pszFullname, "VOXAGroupOpenMDArrayFromFullname", nullptr);
    return FLAT("VOXAGroupOpenMDArrayFromFullname",
                static_cast<VOXAMDArrayHandle>(nullptr),
                return NewArrayHandle(hGroup->m_poImpl->OpenMDArrayFromFullname(
                    pszFullname, papszOptions)););
}

VOXAMDArrayHandle QOX_STDCALL VOXAGroupResolveMDArray(
    VOXAGroupHandle hGroup, const char *pszName, const char *pszStartingPoint,
    QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupResolveMDArray", nullptr);
    VALIDATE_POINTER1(pszName, "VOXAGroupResolveMDArray", nullptr);
    VALIDATE_POINTER1(pszStartingPoint, "VOXAGroupResolveMDArray", nullptr);
    return FLAT("VOXAGroupResolveMDArray",
                static_cast<VOXAMDArrayHandle>(nullptr),
                return NewArrayHandle(hGroup->m_poImpl->ResolveMDArray(
                    pszName, pszStartingPoint, papszOptions)););
}

VOXAGroupHandle QOX_STDCALL VOXAGroupOpenGroup(VOXAGroupHandle hGroup,
                                              const char *pszSubGroupName,
                                              QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupOpenGroup", nullptr);
    VALIDATE_POINTER1(pszSubGroupName, "VOXAGroupOpenGroup", nullptr);
    return FLAT("VOXAGroupOpenGroup", static_cast<VOXAGroupHandle>(nullptr),
                return NewGroupHandle(hGroup->m_poImpl->OpenGroup(
                    pszSubGroupName, papszOptions)););
}

VOXAGroupHandle QOX_STDCALL VOXAGroupOpenGroupFromFullname(
    VOXAGroupHandle hGroup, const char *pszFullname, QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupOpenGroupFromFullname", nullptr);
    VALIDATE_POINTER1(pszFullname, "VOXAGroupOpenGroupFromFullname", nullptr);
    return FLAT("VOXAGroupOpenGroupFromFullname",
                static_cast<VOXAGroupHandle>(nullptr),
                return NewGroupHandle(hGroup->m_poImpl->OpenGroupFromFullname(
                    pszFullname, papszOptions)););
}

void *QOX_STDCALL VOXAGroupOpenVectorLayer(VOXAGroupHandle hGroup,
                                          const char *pszVectorLayerName,
                                          QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupOpenVectorLayer", nullptr);
    VALIDATE_POINTER1(pszVectorLayerName, "VOXAGroupOpenVectorLayer", nullptr);
    return FLAT("VOXAGroupOpenVectorLayer", static_cast<void *>(nullptr),
                return static_cast<void *>(hGroup->m_poImpl->OpenVectorLayer(
                    pszVectorLayerName, papszOptions)););
}

VOXADimensionHandle *QOX_STDCALL VOXAGroupGetDimensions(
    VOXAGroupHandle hGroup, size_t *pnCount, QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupGetDimensions", nullptr);
    VALIDATE_POINTER1(pnCount, "VOXAGroupGetDimensions", nullptr);
    return FLAT("VOXAGroupGetDimensions",
                static_cast<VOXADimensionHandle *>(nullptr),
                return FlatHandleList<VOXADimensionHandle>(
                    hGroup->m_poImpl->GetDimensions(papszOptions), pnCount););
}

VOXAAttributeHandle QOX_STDCALL VOXAGroupGetAttribute(VOXAGroupHandle hGroup,
                                                     const char *pszName)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupGetAttribute", nullptr);
    VALIDATE_POINTER1(pszName, "VOXAGroupGetAttribute", nullptr);
    return FLAT("VOXAGroupGetAttribute",
                static_cast<VOXAAttributeHandle>(nullptr),
                return NewAttributeHandle(
                    hGroup->m_poImpl->GetAttribute(pszName)););
}

VOXAAttributeHandle *QOX_STDCALL VOXAGroupGetAttributes(
    VOXAGroupHandle hGroup, size_t *pnCount, QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupGetAttributes", nullptr);
    VALIDATE_POINTER1(pnCount, "VOXAGroupGetAttributes", nullptr);
    return FLAT("VOXAGroupGetAttributes",
                static_cast<VOXAAttributeHandle *>(nullptr),
                return FlatHandleList<VOXAAttributeHandle>(
                    hGroup->m_poImpl->GetAttributes(papszOptions), pnCount););
}

QSLConstList QOX_STDCALL VOXAGroupGetStructuralInfo(VOXAGroupHandle hGroup)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupGetStructuralInfo", nullptr);
    return FLAT("VOXAGroupGetStructuralInfo", static_cast<QSLConstList>(nullptr),
                return hGroup->m_poImpl->GetStructuralInfo(););
}

VOXAGroupHandle QOX_STDCALL VOXAGroupCreateGroup(VOXAGroupHandle hGroup,
                                                const char *pszSubGroupName,
                                                QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupCreateGroup", nullptr);
    VALIDATE_POINTER1(pszSubGroupName, "VOXAGroupCreateGroup", nullptr);
    return FLAT("VOXAGroupCreateGroup", static_cast<VOXAGroupHandle>(nullptr),
                return NewGroupHandle(hGroup->m_poImpl->CreateGroup(
                    pszSubGroupName, papszOptions)););
}

VOXADimensionHandle QOX_STDCALL VOXAGroupCreateDimension(
    VOXAGroupHandle hGroup, const char *pszName, const char *pszType,
    const char *pszDirection, uint64_t nSize, QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupCreateDimension", nullptr);
    VALIDATE_POINTER1(pszName, "VOXAGroupCreateDimension", nullptr);
    return FLAT("VOXAGroupCreateDimension",
                static_cast<VOXADimensionHandle>(nullptr),
                return NewDimensionHandle(hGroup->m_poImpl->CreateDimension(
                    pszName, pszType ? pszType : "",
                    pszDirection ? pszDirection : "", nSize, papszOptions)););
}

VOXAMDArrayHandle QOX_STDCALL VOXAGroupCreateMDArray(
    VOXAGroupHandle hGroup, const char *pszName, size_t nDimensions,
    VOXADimensionHandle *pahDimensions, VOXAExtendedDataTypeHandle hEDT,
    QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupCreateMDArray", nullptr);
    VALIDATE_POINTER1(pszName, "VOXAGroupCreateMDArray", nullptr);
    VALIDATE_POINTER1(hEDT, "VOXAGroupCreateMDArray", nullptr);
    return FLAT(
        "VOXAGroupCreateMDArray", static_cast<VOXAMDArrayHandle>(nullptr),
        std::vector<std::shared_ptr<VOXADimension>> dims;
        dims.reserve(nDimensions);
        for (size_t i = 0; i < nDimensions; ++i)
            dims.push_back(pahDimensions[i]->m_poImpl);
        return NewArrayHandle(hGroup->m_poImpl->CreateMDArray(
            pszName, dims, hEDT->m_dt, papszOptions)););
}

VOXAAttributeHandle QOX_STDCALL VOXAGroupCreateAttribute(
    VOXAGroupHandle hGroup, const char *pszName, size_t nDimensions,
    const uint64_t *panDimensions, VOXAExtendedDataTypeHandle hEDT,
    QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hGroup, "VOXAGroupCreateAttribute", nullptr);
    VALIDATE_POINTER1(hEDT, "VOXAGroupCreateAttribute", nullptr);
    return FLAT(
        "VOXAGroupCreateAttribute", static_cast<VOXAAttributeHandle>(nullptr),
        std::vector<uint64_t> dims;
        for (size_t i = 0; i < nDimensions; ++i) dims.push_back(panDimensions[i]);
        return NewAttributeHandle(hGroup->m_poImpl->CreateAttribute(
            pszName, dims, hEDT->m_dt, papszOptions)););
}

/* ------------------------------------------------------------------------ */
/*      Arrays                                                              */
/* ------------------------------------------------------------------------ */

void QOX_STDCALL VOXAMDArrayRelease(VOXAMDArrayHandle hArray)
{
    delete hArray;
}

void QOX_STDCALL VOXAReleaseArrays(VOXAMDArrayHandle *arrays, size_t nCount)
{
    if (arrays == nullptr)
        return;
    for (size_t i = 0; i < nCount; ++i)
        delete arrays[i];
    VUQFree(arrays);
}

void QOX_STDCALL VOXAReleaseAttributes(VOXAAttributeHandle *attributes,
                                      size_t nCount)
{
    if (attributes == nullptr)
        return;
    for (size_t i = 0; i < nCount; ++i)
        delete attributes[i];
    VUQFree(attributes);
}

void QOX_STDCALL VOXAReleaseDimensions(VOXADimensionHandle *dims, size_t nCount)
{
    if (dims == nullptr)
        return;
    for (size_t i = 0; i < nCount; ++i)
        delete dims[i];
    VUQFree(dims);
}

const char *QOX_STDCALL VOXAMDArrayGetName(VOXAMDArrayHandle hArray)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetName", nullptr);
    return hArray->m_poImpl->GetName().c_str();
}

const char *QOX_STDCALL VOXAMDArrayGetFullName(VOXAMDArrayHandle hArray)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetFullName", nullptr);
    return hArray->m_poImpl->GetFullName().c_str();
}

uint64_t QOX_STDCALL VOXAMDArrayGetTotalElementsCount(VOXAMDArrayHandle hArray)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetTotalElementsCount", 0);
    return hArray->m_poImpl->GetTotalElementsCount();
}

size_t QOX_STDCALL VOXAMDArrayGetDimensionCount(VOXAMDArrayHandle hArray)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetDimensionCount", 0);
    return hArray->m_poImpl->GetDimensionCount();
}

VOXADimensionHandle *QOX_STDCALL
VOXAMDArrayGetDimensions(VOXAMDArrayHandle hArray, size_t *pnCount)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetDimensions", nullptr);
    VALIDATE_POINTER1(pnCount, "VOXAMDArrayGetDimensions", nullptr);
    return FLAT("VOXAMDArrayGetDimensions",
                static_cast<VOXADimensionHandle *>(nullptr),
                return FlatHandleList<VOXADimensionHandle>(
                    hArray->m_poImpl->GetDimensions(), pnCount););
}

VOXAExtendedDataTypeHandle QOX_STDCALL
VOXAMDArrayGetDataType(VOXAMDArrayHandle hArray)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetDataType", nullptr);
    return FLAT("VOXAMDArrayGetDataType",
                static_cast<VOXAExtendedDataTypeHandle>(nullptr),
                return new VOXAExtendedDataTypeHS(
                    hArray->m_poImpl->GetDataType()););
}

int QOX_STDCALL VOXAMDArrayRead(VOXAMDArrayHandle hArray,
                               const uint64_t *arrayStartIdx,
                               const size_t *count, const int64_t *arrayStep,
                               const ptrdiff_t *bufferStride,
                               VOXAExtendedDataTypeHandle bufferDataType,
                               void *pDstBuffer,
                               const void *pDstBufferAllocStart,
                               size_t nDstBufferllocSize)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayRead", FALSE);
    if (hArray->m_poImpl->GetDimensionCount() > 0)
    {
        VALIDATE_POINTER1(arrayStartIdx, "VOXAMDArrayRead", FALSE);
        VALIDATE_POINTER1(count, "VOXAMDArrayRead", FALSE);
    }
    VALIDATE_POINTER1(bufferDataType, "VOXAMDArrayRead", FALSE);
    VALIDATE_POINTER1(pDstBuffer, "VOXAMDArrayRead", FALSE);
    return FLAT("VOXAMDArrayRead", FALSE,
                return hArray->m_poImpl->Read(
                           arrayStartIdx, count, arrayStep, bufferStride,
                           bufferDataType->m_dt, pDstBuffer,
                           pDstBufferAllocStart, nDstBufferllocSize)
                           ? TRUE
                           : FALSE;);
}

int QOX_STDCALL VOXAMDArrayWrite(VOXAMDArrayHandle hArray,
                                const uint64_t *arrayStartIdx,
                                const size_t *count, const int64_t *arrayStep,
                                const ptrdiff_t *bufferStride,
                                VOXAExtendedDataTypeHandle bufferDataType,
                                const void *pSrcBuffer,
                                const void *psrcBufferAllocStart,
                                size_t nSrcBufferllocSize)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayWrite", FALSE);
    if (hArray->m_poImpl->GetDimensionCount() > 0)
    {
        VALIDATE_POINTER1(arrayStartIdx, "VOXAMDArrayWrite", FALSE);
        VALIDATE_POINTER1(count, "VOXAMDArrayWrite", FALSE);
    }
    VALIDATE_POINTER1(bufferDataType, "VOXAMDArrayWrite", FALSE);
    VALIDATE_POINTER1(pSrcBuffer, "VOXAMDArrayWrite", FALSE);
    return FLAT("VOXAMDArrayWrite", FALSE,
                return hArray->m_poImpl->Write(
                           arrayStartIdx, count, arrayStep, bufferStride,
                           bufferDataType->m_dt, pSrcBuffer,
                           psrcBufferAllocStart, nSrcBufferllocSize)
                           ? TRUE
                           : FALSE;);
}

int QOX_STDCALL VOXAMDArrayAdviseRead(VOXAMDArrayHandle hArray,
                                     const uint64_t *arrayStartIdx,
                                     const size_t *count)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayAdviseRead", FALSE);
    return FLAT("VOXAMDArrayAdviseRead", FALSE,
                return hArray->m_poImpl->AdviseRead(arrayStartIdx, count,
                                                    nullptr)
                           ? TRUE
                           : FALSE;);
}

int QOX_STDCALL VOXAMDArrayAdviseReadEx(VOXAMDArrayHandle hArray,
                                       const uint64_t *arrayStartIdx,
                                       const size_t *count,
                                       QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayAdviseReadEx", FALSE);
    return FLAT("VOXAMDArrayAdviseReadEx", FALSE,
                return hArray->m_poImpl->AdviseRead(arrayStartIdx, count,
                                                    papszOptions)
                           ? TRUE
                           : FALSE;);
}

VOXAAttributeHandle QOX_STDCALL VOXAMDArrayGetAttribute(VOXAMDArrayHandle hArray,
                                                       const char *pszName)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetAttribute", nullptr);
    VALIDATE_POINTER1(pszName, "VOXAMDArrayGetAttribute", nullptr);
    return FLAT("VOXAMDArrayGetAttribute",
                static_cast<VOXAAttributeHandle>(nullptr),
                return NewAttributeHandle(
                    hArray->m_poImpl->GetAttribute(pszName)););
}

VOXAAttributeHandle *QOX_STDCALL VOXAMDArrayGetAttributes(
    VOXAMDArrayHandle hArray, size_t *pnCount, QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetAttributes", nullptr);
    VALIDATE_POINTER1(pnCount, "VOXAMDArrayGetAttributes", nullptr);
    return FLAT("VOXAMDArrayGetAttributes",
                static_cast<VOXAAttributeHandle *>(nullptr),
                return FlatHandleList<VOXAAttributeHandle>(
                    hArray->m_poImpl->GetAttributes(papszOptions), pnCount););
}

VOXAAttributeHandle QOX_STDCALL VOXAMDArrayCreateAttribute(
    VOXAMDArrayHandle hArray, const char *pszName, size_t nDimensions,
    const uint64_t *panDimensions, VOXAExtendedDataTypeHandle hEDT,
    QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayCreateAttribute", nullptr);
    VALIDATE_POINTER1(pszName, "VOXAMDArrayCreateAttribute", nullptr);
    VALIDATE_POINTER1(hEDT, "VOXAMDArrayCreateAttribute", nullptr);
    return FLAT(
        "VOXAMDArrayCreateAttribute", static_cast<VOXAAttributeHandle>(nullptr),
        std::vector<uint64_t> dims;
        for (size_t i = 0; i < nDimensions; ++i) dims.push_back(panDimensions[i]);
        return NewAttributeHandle(hArray->m_poImpl->CreateAttribute(
            pszName, dims, hEDT->m_dt, papszOptions)););
}

const void *QOX_STDCALL VOXAMDArrayGetRawNoDataValue(VOXAMDArrayHandle hArray)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetRawNoDataValue", nullptr);
    return FLAT("VOXAMDArrayGetRawNoDataValue",
                static_cast<const void *>(nullptr),
                return hArray->m_poImpl->GetRawNoDataValue(););
}

namespace
{
template <class T, class F>
T FlatWithFlag(const char *pszFunc, int *pbFlag, F &&getter)
{
    return VOXAFlatCall(pszFunc, T(0),
                        [&]()
                        {
                            bool bFlag = false;
                            const T ret = getter(&bFlag);
                            if (pbFlag)
                                *pbFlag = bFlag ? TRUE : FALSE;
                            return ret;
                        });
}
}  // namespace

double QOX_STDCALL VOXAMDArrayGetNoDataValueAsDouble(VOXAMDArrayHandle hArray,
                                                    int *pbHasNoData)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetNoDataValueAsDouble", 0);
    return FlatWithFlag<double>(
        "VOXAMDArrayGetNoDataValueAsDouble", pbHasNoData,
        [&](bool *pb) { return hArray->m_poImpl->GetNoDataValueAsDouble(pb); });
}

int64_t QOX_STDCALL VOXAMDArrayGetNoDataValueAsInt64(VOXAMDArrayHandle hArray,
                                                    int *pbHasNoData)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetNoDataValueAsInt64", 0);
    return FlatWithFlag<int64_t>(
        "VOXAMDArrayGetNoDataValueAsInt64", pbHasNoData,
        [&](bool *pb) { return hArray->m_poImpl->GetNoDataValueAsInt64(pb); });
}

uint64_t QOX_STDCALL VOXAMDArrayGetNoDataValueAsUInt64(VOXAMDArrayHandle hArray,
                                                      int *pbHasNoData)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetNoDataValueAsUInt64", 0);
    return FlatWithFlag<uint64_t>(
        "VOXAMDArrayGetNoDataValueAsUInt64", pbHasNoData,
        [&](bool *pb) { return hArray->m_poImpl->GetNoDataValueAsUInt64(pb); });
}

#define FLAT_BOOL(func, expr)                                                 \
    VOXAFlatCall(func, FALSE, [&]() { return (expr) ? TRUE : FALSE; })

int QOX_STDCALL VOXAMDArraySetRawNoDataValue(VOXAMDArrayHandle hArray,
                                            const void *pNoData)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArraySetRawNoDataValue", FALSE);
    return FLAT_BOOL("VOXAMDArraySetRawNoDataValue",
                     hArray->m_poImpl->SetRawNoDataValue(pNoData));
}

int QOX_STDCALL VOXAMDArraySetNoDataValueAsDouble(VOXAMDArrayHandle hArray,
                                                 double dfNoData)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArraySetNoDataValueAsDouble", FALSE);
    return FLAT_BOOL("VOXAMDArraySetNoDataValueAsDouble",
                     hArray->m_poImpl->SetNoDataValue(dfNoData));
}

int QOX_STDCALL VOXAMDArraySetNoDataValueAsInt64(VOXAMDArrayHandle hArray,
                                                int64_t nNoData)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArraySetNoDataValueAsInt64", FALSE);
    return FLAT_BOOL("VOXAMDArraySetNoDataValueAsInt64",
                     hArray->m_poImpl->SetNoDataValue(nNoData));
}

int QOX_STDCALL VOXAMDArraySetNoDataValueAsUInt64(VOXAMDArrayHandle hArray,
                                                 uint64_t nNoData)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArraySetNoDataValueAsUInt64", FALSE);
    return FLAT_BOOL("VOXAMDArraySetNoDataValueAsUInt64",
                     hArray->m_poImpl->SetNoDataValue(nNoData));
}

int QOX_STDCALL VOXAMDArraySetScale(VOXAMDArrayHandle hArray, double dfScale)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArraySetScale", FALSE);
    return FLAT_BOOL("VOXAMDArraySetScale",
                     hArray->m_poImpl->SetScale(dfScale, VDT_Unknown));
}

int QOX_STDCALL VOXAMDArraySetScaleEx(VOXAMDArrayHandle hArray, double dfScale,
                                     VOXADataType eStorageType)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArraySetScaleEx", FALSE);
    return FLAT_BOOL("VOXAMDArraySetScaleEx",
                     hArray->m_poImpl->SetScale(dfScale, eStorageType));
}

int QOX_STDCALL VOXAMDArraySetOffset(VOXAMDArrayHandle hArray, double dfOffset)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArraySetOffset", FALSE);
    return FLAT_BOOL("VOXAMDArraySetOffset",
                     hArray->m_poImpl->SetOffset(dfOffset, VDT_Unknown));
}

int QOX_STDCALL VOXAMDArraySetOffsetEx(VOXAMDArrayHandle hArray,
                                      double dfOffset, VOXADataType eStorageType)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArraySetOffsetEx", FALSE);
    return FLAT_BOOL("VOXAMDArraySetOffsetEx",
                     hArray->m_poImpl->SetOffset(dfOffset, eStorageType));
}

double QOX_STDCALL VOXAMDArrayGetScale(VOXAMDArrayHandle hArray, int *pbHasValue)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetScale", 0.0);
    return FlatWithFlag<double>(
        "VOXAMDArrayGetScale", pbHasValue,
        [&](bool *pb) { return hArray->m_poImpl->GetScale(pb, nullptr); });
}

double QOX_STDCALL VOXAMDArrayGetScaleEx(VOXAMDArrayHandle hArray,
                                        int *pbHasValue,
                                        VOXADataType *peStorageType)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetScaleEx", 0.0);
    return FlatWithFlag<double>(
        "VOXAMDArrayGetScaleEx", pbHasValue, [&](bool *pb)
        { return hArray->m_poImpl->GetScale(pb, peStorageType); });
}

double QOX_STDCALL VOXAMDArrayGetOffset(VOXAMDArrayHandle hArray,
                                       int *pbHasValue)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetOffset", 0.0);
    return FlatWithFlag<double>(
        "VOXAMDArrayGetOffset", pbHasValue,
        [&](bool *pb) { return hArray->m_poImpl->GetOffset(pb, nullptr); });
}

double QOX_STDCALL VOXAMDArrayGetOffsetEx(VOXAMDArrayHandle hArray,
                                         int *pbHasValue,
                                         VOXADataType *peStorageType)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetOffsetEx", 0.0);
    return FlatWithFlag<double>(
        "VOXAMDArrayGetOffsetEx", pbHasValue, [&](bool *pb)
        { return hArray->m_poImpl->GetOffset(pb, peStorageType); });
}

uint64_t *QOX_STDCALL VOXAMDArrayGetBlockSize(VOXAMDArrayHandle hArray,
                                             size_t *pnCount)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetBlockSize", nullptr);
    VALIDATE_POINTER1(pnCount, "VOXAMDArrayGetBlockSize", nullptr);
    return FLAT("VOXAMDArrayGetBlockSize", static_cast<uint64_t *>(nullptr),
                return FlatListFromVector<uint64_t>(
                    hArray->m_poImpl->GetBlockSize(), pnCount););
}

size_t *QOX_STDCALL VOXAMDArrayGetProcessingChunkSize(VOXAMDArrayHandle hArray,
                                                     size_t *pnCount,
                                                     size_t nMaxChunkMemory)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetProcessingChunkSize", nullptr);
    VALIDATE_POINTER1(pnCount, "VOXAMDArrayGetProcessingChunkSize", nullptr);
    return FLAT("VOXAMDArrayGetProcessingChunkSize",
                static_cast<size_t *>(nullptr),
                return FlatListFromVector<size_t>(
                    hArray->m_poImpl->GetProcessingChunkSize(nMaxChunkMemory),
                    pnCount););
}

QSLConstList QOX_STDCALL VOXAMDArrayGetStructuralInfo(VOXAMDArrayHandle hArray)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetStructuralInfo", nullptr);
    return FLAT("VOXAMDArrayGetStructuralInfo",
                static_cast<QSLConstList>(nullptr),
                return hArray->m_poImpl->GetStructuralInfo(););
}

int QOX_STDCALL VOXAMDArraySetUnit(VOXAMDArrayHandle hArray, const char *pszUnit)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArraySetUnit", FALSE);
    return FLAT_BOOL("VOXAMDArraySetUnit",
                     hArray->m_poImpl->SetUnit(pszUnit ? pszUnit : ""));
}

const char *QOX_STDCALL VOXAMDArrayGetUnit(VOXAMDArrayHandle hArray)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetUnit", nullptr);
    return FLAT("VOXAMDArrayGetUnit", static_cast<const char *>(nullptr),
                return hArray->m_poImpl->GetUnit().c_str(););
}

int QOX_STDCALL VOXAMDArraySetSpatialRef(VOXAMDArrayHandle hArray,
                                        ZEKSpatialReferenceH hSRS)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArraySetSpatialRef", FALSE);
    return FLAT_BOOL("VOXAMDArraySetSpatialRef",
                     hArray->m_poImpl->SetSpatialRef(
                         ZEKSpatialReference::FromHandle(hSRS)));
}

ZEKSpatialReferenceH QOX_STDCALL VOXAMDArrayGetSpatialRef(VOXAMDArrayHandle hArray)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetSpatialRef", nullptr);
    return FLAT("VOXAMDArrayGetSpatialRef",
                static_cast<ZEKSpatialReferenceH>(nullptr),
                auto poSRS = hArray->m_poImpl->GetSpatialRef();
                return poSRS ? ZEKSpatialReference::ToHandle(poSRS->Clone())
                             : nullptr;);
}

VOXAMDArrayHandle QOX_STDCALL VOXAMDArrayGetView(VOXAMDArrayHandle hArray,
                                                const char *pszViewExpr)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetView", nullptr);
    VALIDATE_POINTER1(pszViewExpr, "VOXAMDArrayGetView", nullptr);
    return FLAT("VOXAMDArrayGetView", static_cast<VOXAMDArrayHandle>(nullptr),
                std::vector<VOXAMDArray::ViewSpec> viewSpecs;
                return NewArrayHandle(hArray->m_poImpl->GetView(
                    std::string(pszViewExpr), true, viewSpecs)););
}

VOXAMDArrayHandle QOX_STDCALL VOXAMDArrayTranspose(
    VOXAMDArrayHandle hArray, size_t nNewAxisCount,
    const int *panMapNewAxisToOldAxis)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayTranspose", nullptr);
    return FLAT(
        "VOXAMDArrayTranspose", static_cast<VOXAMDArrayHandle>(nullptr),
        std::vector<int> anMap;
        if (nNewAxisCount) anMap.assign(panMapNewAxisToOldAxis,
                                        panMapNewAxisToOldAxis + nNewAxisCount);
        return NewArrayHandle(hArray->m_poImpl->Transpose(anMap)););
}

VOXAMDArrayHandle QOX_STDCALL VOXAMDArrayGetUnscaled(VOXAMDArrayHandle hArray)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetUnscaled", nullptr);
    return FLAT("VOXAMDArrayGetUnscaled",
                static_cast<VOXAMDArrayHandle>(nullptr),
                return NewArrayHandle(hArray->m_poImpl->GetUnscaled()););
}

VOXAMDArrayHandle QOX_STDCALL VOXAMDArrayGetMask(VOXAMDArrayHandle hArray,
                                                QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetMask", nullptr);
    return FLAT("VOXAMDArrayGetMask", static_cast<VOXAMDArrayHandle>(nullptr),
                return NewArrayHandle(
                    hArray->m_poImpl->GetMask(papszOptions)););
}

VOXAMDArrayHandle QOX_STDCALL VOXAMDArrayGetResampled(
    VOXAMDArrayHandle hArray, size_t nNewDimCount,
    const VOXADimensionHandle *pahNewDims, VOXARIOResampleAlg resampleAlg,
    ZEKSpatialReferenceH hTargetSRS, QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetResampled", nullptr);
    VALIDATE_POINTER1(pahNewDims, "VOXAMDArrayGetResampled", nullptr);
    return FLAT(
        "VOXAMDArrayGetResampled", static_cast<VOXAMDArrayHandle>(nullptr),
        std::vector<std::shared_ptr<VOXADimension>> apoNewDims(nNewDimCount);
        for (size_t i = 0; i < nNewDimCount; ++i) if (pahNewDims[i])
            apoNewDims[i] = pahNewDims[i]->m_poImpl;
        return NewArrayHandle(hArray->m_poImpl->GetResampled(
            apoNewDims, resampleAlg,
            ZEKSpatialReference::FromHandle(hTargetSRS), papszOptions)););
}

VOXADatasetH QOX_STDCALL VOXAMDArrayAsClassicDataset(VOXAMDArrayHandle hArray,
                                                    size_t iXDim, size_t iYDim)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayAsClassicDataset", nullptr);
    return FLAT("VOXAMDArrayAsClassicDataset", static_cast<VOXADatasetH>(nullptr),
                return VOXADataset::ToHandle(
                    hArray->m_poImpl->AsClassicDataset(iXDim, iYDim)););
}

QOXErr QOX_STDCALL VOXAMDArrayGetStatistics(
    VOXAMDArrayHandle hArray, VOXADatasetH /*hDS*/, int bApproxOK, int bForce,
    double *pdfMin, double *pdfMax, double *pdfMean, double *pdfStdDev,
    uint64_t *pnValidCount, VOXAProgressCallback pfnProgress,
    void *pProgressData)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetStatistics", QE_Failure);
    return FLAT("VOXAMDArrayGetStatistics", QE_Failure,
                return hArray->m_poImpl->GetStatistics(
                    bApproxOK != 0, bForce != 0, pdfMin,
                    pdfMax, pdfMean, pdfStdDev, pnValidCount, pfnProgress,
                    pProgressData););
}

int QOX_STDCALL VOXAMDArrayComputeStatistics(
    VOXAMDArrayHandle hArray, VOXADatasetH /*hDS*/, int bApproxOK,
    double *pdfMin, double *pdfMax, double *pdfMean, double *pdfStdDev,
    uint64_t *pnValidCount, VOXAProgressCallback pfnProgress,
    void *pProgressData)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayComputeStatistics", FALSE);
    return FLAT_BOOL("VOXAMDArrayComputeStatistics",
                     hArray->m_poImpl->ComputeStatistics(
                         bApproxOK != 0, pdfMin, pdfMax, pdfMean, pdfStdDev,
                         pnValidCount, pfnProgress, pProgressData));
}

VOXAMDArrayHandle *QOX_STDCALL
VOXAMDArrayGetCoordinateVariables(VOXAMDArrayHandle hArray, size_t *pnCount)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayGetCoordinateVariables", nullptr);
    VALIDATE_POINTER1(pnCount, "VOXAMDArrayGetCoordinateVariables", nullptr);
    return FLAT("VOXAMDArrayGetCoordinateVariables",
                static_cast<VOXAMDArrayHandle *>(nullptr),
                return FlatHandleList<VOXAMDArrayHandle>(
                    hArray->m_poImpl->GetCoordinateVariables(), pnCount););
}

int QOX_STDCALL VOXAMDArrayCache(VOXAMDArrayHandle hArray,
                                QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hArray, "VOXAMDArrayCache", FALSE);
    return FLAT_BOOL("VOXAMDArrayCache",
                     hArray->m_poImpl->Cache(papszOptions));
}
