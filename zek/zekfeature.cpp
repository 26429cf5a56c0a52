/*
 * zekfeature.cpp: the feature record: life cycle, field storage and states,
 * the raw setter, schema remapping, geometry slots, style and native data.
 */
#include "zekfeature_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_featurestyle.h"

#include <new>
#include <vector>

/* ------------------------------------------------------------------------ */
/*      Raw values                                                          */
/* ------------------------------------------------------------------------ */

void ZEKFreeRawFieldContent(ZEKField &sField, ZEKFieldType eType)
{
    switch (eType)
    {
        case ZFTString:
            QOXFree(sField.String);
            break;
        case ZFTIntegerList:
            QOXFree(sField.IntegerList.paList);
            break;
        case ZFTInteger64List:
            QOXFree(sField.Integer64List.paList);
            break;
        case ZFTRealList:
            QOXFree(sField.RealList.paList);
            break;
        case ZFTStringList:
            QSLDestroy(sField.StringList.paList);
            break;
        case ZFTBinary:
            QOXFree(sField.Binary.paData);
            break;
        default:
            break;
    }
}

double ZEKFeatureGeometryArea(const ZEKGeometry *poGeom)
{
    const ZEKwkbGeometryType eType = ZEK_GT_Flatten(poGeom->getGeometryType());
    if (ZEK_GT_IsSurface(eType))
        return poGeom->toSurface()->get_Area();
    if (ZEK_GT_IsCurve(eType))
        return poGeom->toCurve()->get_Area();
    if (ZEK_GT_IsSubClassOf(eType, wkbMultiSurface) ||
        eType == wkbGeometryCollection)
        return poGeom->toGeometryCollection()->get_Area();

    QOXError(QE_Warning, QOXE_Generic,
             "ZEK_G_Area() called against non-surface geometry type.");
    return 0.0;
}

int ZEK_RawField_IsUnset(const ZEKField *puField)
{
    return ZEKRawFieldIsUnset(*puField);
}

int ZEK_RawField_IsNull(const ZEKField *puField)
{
    return ZEKRawFieldIsNull(*puField);
}

void ZEK_RawField_SetUnset(ZEKField *puField)
{
    ZEKRawFieldSetUnset(*puField);
}

void ZEK_RawField_SetNull(ZEKField *puField)
{
    ZEKRawFieldSetNull(*puField);
}

/* ------------------------------------------------------------------------ */
/*      Life cycle                                                          */
/* ------------------------------------------------------------------------ */

ZEKFeature::ZEKFeature(ZEKFeatureDefn *poDefnIn) : poDefn(poDefnIn)
{
    poDefn->Reference();

    const int nFieldCount = poDefn->GetFieldCount();
    if (nFieldCount > 0)
    {
        pauFields = static_cast<ZEKField *>(VUQ_MALLOC_VERBOSE(
            sizeof(ZEKField) * static_cast<size_t>(nFieldCount)));
        if (pauFields != nullptr)
        {
            m_nFieldSlots = nFieldCount;
            for (int i = 0; i < nFieldCount; ++i)
                ZEKRawFieldSetUnset(pauFields[i]);
        }
    }

    const int nGeomFieldCount = poDefn->GetGeomFieldCount();
    if (nGeomFieldCount > 0)
    {
        papoGeometries = static_cast<ZEKGeometry **>(VUQ_CALLOC_VERBOSE(
            static_cast<size_t>(nGeomFieldCount), sizeof(ZEKGeometry *)));
        if (papoGeometries != nullptr)
            m_nGeomSlots = nGeomFieldCount;
    }
}

ZEKFeature::~ZEKFeature()
{
    if (pauFields != nullptr)
    {
        const int nFieldCount = poDefn->GetFieldCount();
        for (int i = 0; i < nFieldCount; ++i)
        {
            if (!IsFieldSetAndNotNullUnsafe(i))
                continue;
            const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefnUnsafe(i);
            if (poFDefn != nullptr)
                ZEKFreeRawFieldContent(pauFields[i], poFDefn->GetType());
        }
        VUQFree(pauFields);
    }

    if (papoGeometries != nullptr)
    {
        const int nGeomFieldCount = poDefn->GetGeomFieldCount();
        for (int i = 0; i < nGeomFieldCount; ++i)
            delete papoGeometries[i];
        VUQFree(papoGeometries);
    }

    poDefn->Release();

    QOXFree(m_pszNativeData);
    QOXFree(m_pszNativeMediaType);
    QOXFree(m_pszStyleString);
    QOXFree(m_pszTmpFieldValue);
    delete m_poStyleTable;
}

ZEKFeature *ZEKFeature::CreateFeature(ZEKFeatureDefn *poDefnIn)
{
    ZEKFeature *poFeature = new (std::nothrow) ZEKFeature(poDefnIn);
    if (poFeature == nullptr)
        return nullptr;

    if ((poFeature->pauFields == nullptr &&
         poDefnIn->GetFieldCount() != 0) ||
        (poFeature->papoGeometries == nullptr &&
         poDefnIn->GetGeomFieldCount() != 0))
    {
        delete poFeature;
        return nullptr;
    }
    return poFeature;
}

void ZEKFeature::DestroyFeature(ZEKFeature *poFeature)
{
    delete poFeature;
}

void ZEKFeatureUniquePtrDeleter::operator()(ZEKFeature *poFeature) const
{
    ZEKFeature::DestroyFeature(poFeature);
}

void ZEKFeature::Reset()
{
    nFID = -1;

    if (pauFields != nullptr)
    {
        const int nFieldCount = poDefn->GetFieldCount();
        for (int i = 0; i < nFieldCount; ++i)
        {
            if (!IsFieldSetAndNotNullUnsafe(i))
                continue;
            const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefnUnsafe(i);
            if (poFDefn != nullptr)
                ZEKFreeRawFieldContent(pauFields[i], poFDefn->GetType());
            ZEKRawFieldSetUnset(pauFields[i]);
        }
    }

    if (papoGeometries != nullptr)
    {
        const int nGeomFieldCount = poDefn->GetGeomFieldCount();
        for (int i = 0; i < nGeomFieldCount; ++i)
        {
            delete papoGeometries[i];
            papoGeometries[i] = nullptr;
        }
    }

    QOXFree(m_pszStyleString);
    m_pszStyleString = nullptr;
    QOXFree(m_pszNativeData);
    m_pszNativeData = nullptr;
    QOXFree(m_pszNativeMediaType);
    m_pszNativeMediaType = nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Schema changes                                                      */
/* ------------------------------------------------------------------------ */

void ZEKFeature::SetFDefnUnsafe(ZEKFeatureDefn *poNewFDefn)
{
    poNewFDefn->Reference();
    poDefn->Release();
    poDefn = poNewFDefn;
}

void ZEKFeature::AppendField()
{
    const int nFieldCount = poDefn->GetFieldCount();
    if (nFieldCount <= 0)
        return;
    ZEKField *pauNew = static_cast<ZEKField *>(VUQ_REALLOC_VERBOSE(
        pauFields, sizeof(ZEKField) * static_cast<size_t>(nFieldCount)));
    if (pauNew == nullptr)
        return;
    pauFields = pauNew;
    m_nFieldSlots = nFieldCount;
    ZEKRawFieldSetUnset(pauFields[nFieldCount - 1]);
}

ZEKErrorCode ZEKFeature::RemapFields(ZEKFeatureDefn *poNewDefn,
                                     const int *panRemapSource)
{
    if (poNewDefn == nullptr)
        poNewDefn = poDefn;

    const int nOldCount = pauFields != nullptr ? m_nFieldSlots : 0;
    const int nNewCount = poNewDefn->GetFieldCount();

    ZEKField *pauNew = nullptr;
    if (nNewCount > 0)
    {
        pauNew = static_cast<ZEKField *>(VUQ_MALLOC_VERBOSE(
            sizeof(ZEKField) * static_cast<size_t>(nNewCount)));
        if (pauNew == nullptr)
            return ZEKERR_NOT_ENOUGH_MEMORY;
    }

    /* A value moves at most once: a second claim on the same source would
     * leave two owners of one buffer. */
    std::vector<bool> abTaken(static_cast<size_t>(nOldCount), false);
    for (int i = 0; i < nNewCount; ++i)
    {
        const int iSrc = panRemapSource[i];
        if (iSrc < 0 || iSrc >= nOldCount || abTaken[static_cast<size_t>(iSrc)])
        {
            ZEKRawFieldSetUnset(pauNew[i]);
        }
        else
        {
            pauNew[i] = pauFields[iSrc];
            abTaken[static_cast<size_t>(iSrc)] = true;
        }
    }

    /* What no entry took is freed here rather than leaked. */
    for (int i = 0; i < nOldCount; ++i)
    {
        if (abTaken[static_cast<size_t>(i)] || !IsFieldSetAndNotNullUnsafe(i))
            continue;
        const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefnUnsafe(i);
        if (poFDefn != nullptr)
            ZEKFreeRawFieldContent(pauFields[i], poFDefn->GetType());
    }

    VUQFree(pauFields);
    pauFields = pauNew;
    m_nFieldSlots = nNewCount;
    poDefn = poNewDefn;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKFeature::RemapGeomFields(ZEKFeatureDefn *poNewDefn,
                                         const int *panRemapSource)
{
    if (poNewDefn == nullptr)
        poNewDefn = poDefn;

    const int nOldCount = papoGeometries != nullptr ? m_nGeomSlots : 0;
    const int nNewCount = poNewDefn->GetGeomFieldCount();

    ZEKGeometry **papoNew = nullptr;
    if (nNewCount > 0)
    {
        papoNew = static_cast<ZEKGeometry **>(VUQ_CALLOC_VERBOSE(
            static_cast<size_t>(nNewCount), sizeof(ZEKGeometry *)));
        if (papoNew == nullptr)
            return ZEKERR_NOT_ENOUGH_MEMORY;
    }

    for (int i = 0; i < nNewCount; ++i)
    {
        const int iSrc = panRemapSource[i];
        if (iSrc >= 0 && iSrc < nOldCount)
        {
            papoNew[i] = papoGeometries[iSrc];
            papoGeometries[iSrc] = nullptr;
        }
    }

    for (int i = 0; i < nOldCount; ++i)
        delete papoGeometries[i];

    VUQFree(papoGeometries);
    papoGeometries = papoNew;
    m_nGeomSlots = nNewCount;
    poDefn = poNewDefn;
    return ZEKERR_NONE;
}

/* ------------------------------------------------------------------------ */
/*      Identifier and field states                                         */
/* ------------------------------------------------------------------------ */

ZEKErrorCode ZEKFeature::SetFID(int64_t nFIDIn)
{
    nFID = nFIDIn;
    return ZEKERR_NONE;
}

int ZEKFeature::IsFieldSet(int iField) const
{
    if (iField < 0)
        return FALSE;

    const int iSpecialField = iField - poDefn->GetFieldCount();
    if (iSpecialField < 0)
        return IsFieldSetUnsafe(iField);

    switch (iSpecialField)
    {
        case ZEK_SPF_FID:
            return nFID != -1;

        case ZEK_SPF_GEOMETRY:
        case ZEK_SPF_GEOM_WKT:
            return poDefn->GetGeomFieldCount() > 0 && papoGeometries != nullptr &&
                   papoGeometries[0] != nullptr;

        case ZEK_SPF_STYLE:
            return GetStyleString() != nullptr;

        case ZEK_SPF_GEOM_AREA:
        {
            if (poDefn->GetGeomFieldCount() == 0 || papoGeometries == nullptr ||
                papoGeometries[0] == nullptr)
                return FALSE;
            /* A NaN area counts as set. */
            return ZEKFeatureGeometryArea(papoGeometries[0]) != 0.0;
        }

        default:
            return FALSE;
    }
}

int ZEKFeature::IsFieldNull(int iField) const
{
    if (iField < 0 || iField >= poDefn->GetFieldCount())
        return FALSE;
    return IsFieldNullUnsafe(iField);
}

int ZEKFeature::IsFieldSetAndNotNull(int iField) const
{
    if (iField < 0)
        return FALSE;
    if (iField < poDefn->GetFieldCount())
        return IsFieldSetAndNotNullUnsafe(iField);
    return IsFieldSet(iField);
}

void ZEKFeature::FreeFieldValue(int iField, ZEKFieldType eType)
{
    if (IsFieldSetAndNotNullUnsafe(iField))
        ZEKFreeRawFieldContent(pauFields[iField], eType);
}

void ZEKFeature::UnsetField(int iField)
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr || !IsFieldSetUnsafe(iField))
        return;
    FreeFieldValue(iField, poFDefn->GetType());
    ZEKRawFieldSetUnset(pauFields[iField]);
}

void ZEKFeature::SetFieldNull(int iField)
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr || IsFieldNullUnsafe(iField))
        return;
    FreeFieldValue(iField, poFDefn->GetType());
    ZEKRawFieldSetNull(pauFields[iField]);
}

const ZEKFieldDefn *ZEKFeature::GetFieldDefnForSet(int iField) const
{
    return poDefn->GetFieldDefn(iField);
}

/* ------------------------------------------------------------------------ */
/*      Raw setter                                                          */
/* ------------------------------------------------------------------------ */

void ZEKFeature::SetField(int iField, const ZEKField *puValue)
{
    SetFieldInternal(iField, puValue);
}

bool ZEKFeature::SetFieldInternal(int iField, const ZEKField *puValue)
{
    const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
    if (poFDefn == nullptr)
        return false;

    ZEKField &sField = pauFields[iField];
    const ZEKFieldType eType = poFDefn->GetType();

    /* The new content is built before the old one is freed: the value may
     * be this very field. */
    switch (eType)
    {
        case ZFTInteger:
        case ZFTReal:
        case ZFTInteger64:
        case ZFTDate:
        case ZFTTime:
        case ZFTDateTime:
            sField = *puValue;
            return true;

        case ZFTString:
        {
            if (ZEKRawFieldHasMarker(*puValue) || puValue->String == nullptr)
            {
                const ZEKField sNew = *puValue;
                FreeFieldValue(iField, eType);
                sField = sNew;
                if (!ZEKRawFieldHasMarker(sNew))
                    sField.String = nullptr;
                return true;
            }
            char *pszNew = VUQ_STRDUP_VERBOSE(puValue->String);
            FreeFieldValue(iField, eType);
            if (pszNew == nullptr)
            {
                ZEKRawFieldSetUnset(sField);
                return false;
            }
            sField.String = pszNew;
            return true;
        }

        case ZFTIntegerList:
        case ZFTRealList:
        case ZFTInteger64List:
        {
            if (ZEKRawFieldHasMarker(*puValue))
            {
                const ZEKField sNew = *puValue;
                FreeFieldValue(iField, eType);
                sField = sNew;
                return true;
            }
            const size_t nItemSize = eType == ZFTIntegerList ? sizeof(int)
                                     : eType == ZFTRealList  ? sizeof(double)
                                                             : sizeof(int64_t);
            const int nCount = puValue->IntegerList.nCount;
            void *pNew = nullptr;
            if (nCount >= 0)
            {
                /* Never ask for 0 bytes: an empty list still owns an
                 * array. */
                pNew = VUQ_MALLOC_VERBOSE(
                    nCount > 0 ? nItemSize * static_cast<size_t>(nCount) : 1);
                if (pNew != nullptr && nCount > 0)
                {
                    const void *pSrc =
                        eType == ZFTIntegerList
                            ? static_cast<const void *>(
                                  puValue->IntegerList.paList)
                        : eType == ZFTRealList
                            ? static_cast<const void *>(puValue->RealList.paList)
                            : static_cast<const void *>(
                                  puValue->Integer64List.paList);
                    memcpy(pNew, pSrc, nItemSize * static_cast<size_t>(nCount));
                }
            }
            FreeFieldValue(iField, eType);
            if (pNew == nullptr)
            {
                ZEKRawFieldSetUnset(sField);
                return false;
            }
            if (eType == ZFTIntegerList)
            {
                sField.IntegerList.nCount = nCount;
                sField.IntegerList.paList = static_cast<int *>(pNew);
            }
            else if (eType == ZFTRealList)
            {
                sField.RealList.nCount = nCount;
                sField.RealList.paList = static_cast<double *>(pNew);
            }
            else
            {
                sField.Integer64List.nCount = nCount;
                sField.Integer64List.paList = static_cast<int64_t *>(pNew);
            }
            return true;
        }

        case ZFTStringList:
        {
            if (ZEKRawFieldHasMarker(*puValue))
            {
                const ZEKField sNew = *puValue;
                FreeFieldValue(iField, eType);
                sField = sNew;
                return true;
            }
            /* The copy stops at the list's terminating null even when the
             * count says more, so that the stored count always matches. */
            char **papszNew = nullptr;
            int nNewCount = 0;
            bool bOK = true;
            char **papszSrc = puValue->StringList.paList;
            for (int i = 0; papszSrc != nullptr &&
                            i < puValue->StringList.nCount &&
                            papszSrc[i] != nullptr;
                 ++i)
            {
                char **papszGrown = QSLAddStringMayFail(papszNew, papszSrc[i]);
                if (papszGrown == nullptr)
                {
                    bOK = false;
                    break;
                }
                papszNew = papszGrown;
                ++nNewCount;
            }
            FreeFieldValue(iField, eType);
            if (!bOK)
            {
                QSLDestroy(papszNew);
                ZEKRawFieldSetUnset(sField);
                return false;
            }
            sField.StringList.nCount = nNewCount;
            sField.StringList.paList = papszNew;
            return true;
        }

        case ZFTBinary:
        {
            if (ZEKRawFieldHasMarker(*puValue))
            {
                const ZEKField sNew = *puValue;
                FreeFieldValue(iField, eType);
                sField = sNew;
                return true;
            }
            const int nCount = puValue->Binary.nCount;
            unsigned char *pabyNew = nullptr;
            if (nCount >= 0)
            {
                pabyNew = static_cast<unsigned char *>(VUQ_MALLOC_VERBOSE(
                    nCount > 0 ? static_cast<size_t>(nCount) : 1));
                if (pabyNew != nullptr && nCount > 0)
                    memcpy(pabyNew, puValue->Binary.paData,
                           static_cast<size_t>(nCount));
            }
            FreeFieldValue(iField, eType);
            if (pabyNew == nullptr)
            {
                ZEKRawFieldSetUnset(sField);
                return false;
            }
            sField.Binary.nCount = nCount;
            sField.Binary.paData = pabyNew;
            return true;
        }

        case ZFTWideString:
        case ZFTWideStringList:
            break;
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Geometry slots                                                      */
/* ------------------------------------------------------------------------ */

ZEKGeometry *ZEKFeature::GetGeometryRef()
{
    return GetGeomFieldRef(0);
}

const ZEKGeometry *ZEKFeature::GetGeometryRef() const
{
    return GetGeomFieldRef(0);
}

ZEKGeometry *ZEKFeature::GetGeomFieldRef(int iField)
{
    if (iField < 0 || iField >= poDefn->GetGeomFieldCount() ||
        papoGeometries == nullptr)
        return nullptr;
    return papoGeometries[iField];
}

const ZEKGeometry *ZEKFeature::GetGeomFieldRef(int iField) const
{
    return const_cast<ZEKFeature *>(this)->GetGeomFieldRef(iField);
}

ZEKGeometry *ZEKFeature::GetGeomFieldRef(const char *pszFName)
{
    const int iField = poDefn->GetGeomFieldIndex(pszFName);
    if (iField < 0)
        return nullptr;
    return GetGeomFieldRef(iField);
}

const ZEKGeometry *ZEKFeature::GetGeomFieldRef(const char *pszFName) const
{
    return const_cast<ZEKFeature *>(this)->GetGeomFieldRef(pszFName);
}

ZEKErrorCode ZEKFeature::SetGeomField(int iField, const ZEKGeometry *poGeomIn)
{
    if (iField < 0 || iField >= poDefn->GetGeomFieldCount() ||
        papoGeometries == nullptr)
        return ZEKERR_FAILURE;
    if (papoGeometries[iField] == poGeomIn)
        return ZEKERR_NONE;

    ZEKGeometry *poClone = nullptr;
    if (poGeomIn != nullptr)
    {
        poClone = poGeomIn->clone();
        if (poClone == nullptr)
            return ZEKERR_FAILURE;
    }
    delete papoGeometries[iField];
    papoGeometries[iField] = poClone;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKFeature::SetGeomFieldDirectly(int iField, ZEKGeometry *poGeomIn)
{
    if (iField < 0 || iField >= poDefn->GetGeomFieldCount() ||
        papoGeometries == nullptr)
    {
        delete poGeomIn;
        return ZEKERR_FAILURE;
    }
    if (papoGeometries[iField] != poGeomIn)
    {
        delete papoGeometries[iField];
        papoGeometries[iField] = poGeomIn;
    }
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKFeature::SetGeometry(const ZEKGeometry *poGeomIn)
{
    if (poDefn->GetGeomFieldCount() < 1)
        return ZEKERR_FAILURE;
    return SetGeomField(0, poGeomIn);
}

ZEKErrorCode ZEKFeature::SetGeometryDirectly(ZEKGeometry *poGeomIn)
{
    if (poDefn->GetGeomFieldCount() < 1)
    {
        delete poGeomIn;
        return ZEKERR_FAILURE;
    }
    return SetGeomFieldDirectly(0, poGeomIn);
}

ZEKGeometry *ZEKFeature::StealGeometry()
{
    return StealGeometry(0);
}

ZEKGeometry *ZEKFeature::StealGeometry(int iField)
{
    if (iField < 0 || iField >= poDefn->GetGeomFieldCount() ||
        papoGeometries == nullptr)
        return nullptr;
    ZEKGeometry *poGeom = papoGeometries[iField];
    papoGeometries[iField] = nullptr;
    return poGeom;
}

/* ------------------------------------------------------------------------ */
/*      Style and native data                                               */
/* ------------------------------------------------------------------------ */

const char *ZEKFeature::GetStyleString() const
{
    if (m_pszStyleString != nullptr)
        return m_pszStyleString;

    const int iStyleField = poDefn->GetFieldIndex("ZEK_STYLE");
    if (iStyleField >= 0)
        return GetFieldAsString(iStyleField);

    return nullptr;
}

void ZEKFeature::SetStyleString(const char *pszString)
{
    char *pszNew = pszString != nullptr ? QOXStrdup(pszString) : nullptr;
    QOXFree(m_pszStyleString);
    m_pszStyleString = pszNew;
}

void ZEKFeature::SetStyleStringDirectly(char *pszString)
{
    if (pszString == m_pszStyleString)
        return;
    QOXFree(m_pszStyleString);
    m_pszStyleString = pszString;
}

void ZEKFeature::SetStyleTable(ZEKStyleTable *poStyleTable)
{
    ZEKStyleTable *poClone =
        poStyleTable != nullptr ? poStyleTable->Clone() : nullptr;
    delete m_poStyleTable;
    m_poStyleTable = poClone;
}

void ZEKFeature::SetStyleTableDirectly(ZEKStyleTable *poStyleTable)
{
    if (poStyleTable == m_poStyleTable)
        return;
    delete m_poStyleTable;
    m_poStyleTable = poStyleTable;
}

void ZEKFeature::SetNativeData(const char *pszNativeData)
{
    char *pszNew = pszNativeData != nullptr ? QOXStrdup(pszNativeData) : nullptr;
    QOXFree(m_pszNativeData);
    m_pszNativeData = pszNew;
}

void ZEKFeature::SetNativeMediaType(const char *pszNativeMediaType)
{
    char *pszNew =
        pszNativeMediaType != nullptr ? QOXStrdup(pszNativeMediaType) : nullptr;
    QOXFree(m_pszNativeMediaType);
    m_pszNativeMediaType = pszNew;
}
