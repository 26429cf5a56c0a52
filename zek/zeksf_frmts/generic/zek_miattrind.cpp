/*
 * zek_miattrind.cpp: the built-in attribute index set. All field indexes of
 * a layer live as numbered indexes in one MapInfo .ind file beside the data
 * file; a small XML ".idm" file records which index serves which field.
 */
#include "zek_miattrind_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_attrind.h"
#include "zeksf_frmts.h"

#include <climits>
#include <cstring>
#include <memory>

namespace
{

ZEKMIINDStorageFactory g_pfnINDStorageFactory = nullptr;

/* The definition file is small; anything larger is not one of ours. */
constexpr vuq_l_offset kMaxDefinitionFileSize = 10 * 1024 * 1024;

constexpr const char *kInlinePrefix = "<ZEKMILayerAttrIndex>";

ZEKMIINDStorage *ZEKMINewINDStorage()
{
    ZEKMIINDStorage *poStorage =
        g_pfnINDStorageFactory ? g_pfnINDStorageFactory() : nullptr;
    if (poStorage == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "MapInfo .ind index files are not supported in this build.");
    }
    return poStorage;
}

}  // namespace

ZEKMIINDStorage::~ZEKMIINDStorage() = default;

ZEKMIINDStorageFactory ZEKMISetINDStorageFactory(ZEKMIINDStorageFactory pfn)
{
    ZEKMIINDStorageFactory pfnOld = g_pfnINDStorageFactory;
    g_pfnINDStorageFactory = pfn;
    return pfnOld;
}

class ZEKMILayerAttrIndex;

/* ------------------------------------------------------------------------ */
/*      ZEKMIAttrIndex: one field index inside the .ind file                */
/* ------------------------------------------------------------------------ */

class ZEKMIAttrIndex final : public ZEKAttrIndex
{
  public:
    int m_iINDIndex = 0;
    ZEKMIINDStorage *m_poINDFileRef = nullptr;
    ZEKMILayerAttrIndex *m_poOwner = nullptr;
    const ZEKFieldDefn *m_poFieldDefn = nullptr;
    int m_iField = -1;

    ZEKMIAttrIndex(ZEKMILayerAttrIndex *poOwner, int iIndex, int iField);

    const unsigned char *BuildKey(const ZEKField *psKey);

    VIntBig FindFirst(const ZEKField *psKey) override;
    using ZEKAttrIndex::FindAll;
    VIntBig *FindAll(const ZEKField *psKey, VIntBig *panFIDList,
                     int *pnFIDCount, int *pnLength) override;

    ZEKErrorCode AddKey(const ZEKField *psKey, VIntBig nFID) override;
    ZEKErrorCode RemoveKey(const ZEKField *psKey, VIntBig nFID) override;
    ZEKErrorCode RemoveAllKeys() override;
};

/* ------------------------------------------------------------------------ */
/*      ZEKMILayerAttrIndex: the set                                        */
/* ------------------------------------------------------------------------ */

class ZEKMILayerAttrIndex final : public ZEKLayerAttrIndex
{
  public:
    ZEKMIINDStorage *m_poINDFile = nullptr;
    int m_nIndexCount = 0;
    ZEKMIAttrIndex **m_papoIndexes = nullptr;
    char *m_pszDefinitionFile = nullptr;
    char *m_pszINDFile = nullptr;
    int m_bINDReadOnly = TRUE;
    int m_bDeleteINDOnClose = FALSE;

    ZEKMILayerAttrIndex() = default;
    ~ZEKMILayerAttrIndex() override;

    ZEKErrorCode Attach(const char *pszPath, ZEKLayer *poLayer) override;

    ZEKErrorCode CreateFieldIndex(int iField) override;
    ZEKErrorCode DropFieldIndex(int iField) override;
    ZEKErrorCode IndexLayerFeatures(int iField = -1) override;

    ZEKErrorCode AddFeatureToIndex(ZEKFeature *poFeature,
                                   int iField = -1) override;
    ZEKErrorCode RemoveFeatureFromIndex(ZEKFeature *poFeature) override;

    ZEKAttrIndex *GetIndexOfField(int iField) override;

    ZEKLayer *GetLayer()
    {
        return m_poIndexedLayer;
    }

  private:
    ZEKErrorCode LoadDefinitionText(const char *pszDefinition);
    ZEKErrorCode SaveDefinition();
    void AppendFieldIndex(int iField, int iINDIndex);
};

ZEKLayerAttrIndex *ZEKCreateDefaultLayerIndex()
{
    return new ZEKMILayerAttrIndex();
}

ZEKMILayerAttrIndex::~ZEKMILayerAttrIndex()
{
    if (m_poINDFile != nullptr)
    {
        m_poINDFile->Close();
        delete m_poINDFile;
        m_poINDFile = nullptr;
    }

    if (m_bDeleteINDOnClose && m_pszINDFile != nullptr)
        VUQUnlink(m_pszINDFile);

    for (int i = 0; i < m_nIndexCount; i++)
        delete m_papoIndexes[i];
    QOXFree(m_papoIndexes);

    QOXFree(m_pszDefinitionFile);
    QOXFree(m_pszINDFile);
}

ZEKErrorCode ZEKMILayerAttrIndex::Attach(const char *pszPath,
                                         ZEKLayer *poLayer)
{
    if (poLayer == m_poIndexedLayer)
        return ZEKERR_NONE;
    if (pszPath == nullptr)
        return ZEKERR_FAILURE;

    m_poIndexedLayer = poLayer;
    QOXFree(m_pszIndexPath);
    m_pszIndexPath = QOXStrdup(pszPath);

    if (STARTS_WITH_CI(pszPath, kInlinePrefix))
        return LoadDefinitionText(pszPath);

    QOXFree(m_pszDefinitionFile);
    m_pszDefinitionFile = QOXStrdup(QOXResetExtension(pszPath, "idm"));
    QOXFree(m_pszINDFile);
    m_pszINDFile = QOXStrdup(QOXResetExtension(pszPath, "ind"));

    VUQStatRecord sStat;
    if (VUQStatL(m_pszDefinitionFile, &sStat) != 0)
        return ZEKERR_NONE;

    VUQLFILE *fp = VUQFOpenL(m_pszDefinitionFile, "rb");
    if (fp == nullptr)
        return ZEKERR_FAILURE;

    if (VUQFSeekL(fp, 0, SEEK_END) != 0)
    {
        VUQFCloseL(fp);
        return ZEKERR_FAILURE;
    }
    const vuq_l_offset nSize = VUQFTellL(fp);
    if (nSize > kMaxDefinitionFileSize || VUQFSeekL(fp, 0, SEEK_SET) != 0)
    {
        VUQFCloseL(fp);
        return ZEKERR_FAILURE;
    }

    std::string osText(static_cast<size_t>(nSize), '\0');
    const size_t nRead =
        nSize > 0 ? VUQFReadL(&osText[0], static_cast<size_t>(nSize), 1, fp)
                  : 1;
    VUQFCloseL(fp);
    if (nRead != 1)
        return ZEKERR_FAILURE;

    return LoadDefinitionText(osText.c_str());
}

ZEKErrorCode ZEKMILayerAttrIndex::LoadDefinitionText(const char *pszDefinition)
{
    QOXXMLNode *psTree = QOXParseXMLString(pszDefinition);
    if (psTree == nullptr)
        return ZEKERR_FAILURE;
    std::unique_ptr<QOXXMLNode, decltype(&QOXDestroyXMLNode)> poTreeHolder(
        psTree, QOXDestroyXMLNode);
    QOXXMLNode *psRoot = QOXGetXMLNode(psTree, "=ZEKMILayerAttrIndex");
    if (psRoot == nullptr)
        psRoot = psTree;

    if (m_pszINDFile == nullptr)
        m_pszINDFile = QOXStrdup(QOXGetXMLValue(psRoot, "MIIDFilename", ""));

    if (m_poINDFile != nullptr)
    {
        m_poINDFile->Close();
        delete m_poINDFile;
    }
    m_poINDFile = ZEKMINewINDStorage();
    if (m_poINDFile == nullptr)
        return ZEKERR_FAILURE;

    if (m_poINDFile->Open(m_pszINDFile, "r") != 0)
    {
        delete m_poINDFile;
        m_poINDFile = nullptr;
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to open index file %s.",
                 m_pszINDFile);
        return ZEKERR_FAILURE;
    }
    m_bINDReadOnly = TRUE;

    const int nFieldCount = m_poIndexedLayer->GetLayerDefn()->GetFieldCount();
    for (QOXXMLNode *psAttrIndex = psRoot->psFirstChild;
         psAttrIndex != nullptr; psAttrIndex = psAttrIndex->psNextSibling)
    {
        if (psAttrIndex->eNodeType != QXT_Element ||
            !EQUAL(psAttrIndex->pszValue, "ZEKMIAttrIndex"))
            continue;

        const int iField =
            atoi(QOXGetXMLValue(psAttrIndex, "FieldIndex", "-1"));
        const int iIndexIndex =
            atoi(QOXGetXMLValue(psAttrIndex, "IndexIndex", "-1"));

        /* An entry for a field the layer does not have could build no
         * keys: it is as unusable as one without numbers. */
        if (iField == -1 || iIndexIndex == -1 || iField < 0 ||
            iField >= nFieldCount)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Skipping corrupt ZEKMIAttrIndex entry.");
            continue;
        }
        AppendFieldIndex(iField, iIndexIndex);
    }

    QOXDebug("ZEK", "Restored %d field indexes for layer %s from %s on %s.",
             m_nIndexCount, m_poIndexedLayer->GetLayerDefn()->GetName(),
             m_pszDefinitionFile ? m_pszDefinitionFile : "--unknown--",
             m_pszINDFile);
    return ZEKERR_NONE;
}

void ZEKMILayerAttrIndex::AppendFieldIndex(int iField, int iINDIndex)
{
    auto poIndex = new ZEKMIAttrIndex(this, iINDIndex, iField);
    m_papoIndexes = static_cast<ZEKMIAttrIndex **>(QOXRealloc(
        m_papoIndexes, sizeof(ZEKMIAttrIndex *) * (m_nIndexCount + 1)));
    m_papoIndexes[m_nIndexCount++] = poIndex;
}

ZEKErrorCode ZEKMILayerAttrIndex::SaveDefinition()
{
    if (m_nIndexCount == 0)
        return ZEKERR_NONE;
    /* An inline definition has no file to keep: the caller passes the
     * text again on the next attach. */
    if (m_pszDefinitionFile == nullptr)
        return ZEKERR_NONE;

    QOXXMLNode *psRoot =
        QOXCreateXMLNode(nullptr, QXT_Element, "ZEKMILayerAttrIndex");
    std::unique_ptr<QOXXMLNode, decltype(&QOXDestroyXMLNode)> poTreeHolder(
        psRoot, QOXDestroyXMLNode);

    QOXCreateXMLElementAndValue(psRoot, "MIIDFilename",
                                QOXGetFilename(m_pszINDFile));

    ZEKFeatureDefn *poDefn = m_poIndexedLayer->GetLayerDefn();
    for (int i = 0; i < m_nIndexCount; i++)
    {
        const ZEKMIAttrIndex *poIndex = m_papoIndexes[i];
        QOXXMLNode *psIndex =
            QOXCreateXMLNode(psRoot, QXT_Element, "ZEKMIAttrIndex");
        QOXCreateXMLElementAndValue(psIndex, "FieldIndex",
                                    QOXSPrintf("%d", poIndex->m_iField));
        QOXCreateXMLElementAndValue(
            psIndex, "FieldName",
            poDefn->GetFieldDefn(poIndex->m_iField)->GetNameRef());
        QOXCreateXMLElementAndValue(psIndex, "IndexIndex",
                                    QOXSPrintf("%d", poIndex->m_iINDIndex));
    }

    char *pszText = QOXSerializeXMLTree(psRoot);
    if (pszText == nullptr)
        return ZEKERR_FAILURE;

    VUQLFILE *fp = VUQFOpenL(m_pszDefinitionFile, "wb");
    if (fp == nullptr)
    {
        QOXFree(pszText);
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to pen `%s' for write.",
                 m_pszDefinitionFile);
        return ZEKERR_FAILURE;
    }
    const size_t nLen = strlen(pszText);
    const bool bOK = VUQFWriteL(pszText, nLen, 1, fp) == 1;
    const bool bClosed = VUQFCloseL(fp) == 0;
    QOXFree(pszText);
    return bOK && bClosed ? ZEKERR_NONE : ZEKERR_FAILURE;
}

ZEKErrorCode ZEKMILayerAttrIndex::CreateFieldIndex(int iField)
{
    if (m_poIndexedLayer == nullptr || m_pszINDFile == nullptr)
        return ZEKERR_FAILURE;
    ZEKFeatureDefn *poDefn = m_poIndexedLayer->GetLayerDefn();
    if (iField < 0 || iField >= poDefn->GetFieldCount())
        return ZEKERR_FAILURE;

    if (m_poINDFile == nullptr)
    {
        m_poINDFile = ZEKMINewINDStorage();
        if (m_poINDFile == nullptr)
            return ZEKERR_FAILURE;
        if (m_poINDFile->Open(m_pszINDFile, "w+") != 0)
        {
            delete m_poINDFile;
            m_poINDFile = nullptr;
            QOXError(QE_Failure, QOXE_CannotOpen, "Failed to create %s.",
                     m_pszINDFile);
            return ZEKERR_FAILURE;
        }
        m_bINDReadOnly = FALSE;
    }
    else if (m_bINDReadOnly)
    {
        m_poINDFile->Close();
        if (m_poINDFile->Open(m_pszINDFile, "r+") != 0)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Failed to open %s as write-only.", m_pszINDFile);
            if (m_poINDFile->Open(m_pszINDFile, "r") != 0)
            {
                QOXError(QE_Failure, QOXE_CannotOpen,
                         "Cannot re-open %s as read-only.", m_pszINDFile);
                delete m_poINDFile;
                m_poINDFile = nullptr;
            }
            return ZEKERR_FAILURE;
        }
        m_bINDReadOnly = FALSE;
    }

    const ZEKFieldDefn *poFieldDefn = poDefn->GetFieldDefn(iField);
    if (GetIndexOfField(iField) != nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "It seems we already have an index for field %d/%s\n"
                 "of layer %s.",
                 iField, poFieldDefn->GetNameRef(), poDefn->GetName());
        return ZEKERR_FAILURE;
    }

    ZEKMIINDKeyKind eKind = ZEK_MI_KEY_INTEGER;
    int nKeySize = 0;
    switch (poFieldDefn->GetType())
    {
        case ZFTInteger:
            eKind = ZEK_MI_KEY_INTEGER;
            break;
        case ZFTReal:
            eKind = ZEK_MI_KEY_FLOAT;
            break;
        case ZFTString:
            eKind = ZEK_MI_KEY_CHAR;
            nKeySize = poFieldDefn->GetWidth() > 0 ? poFieldDefn->GetWidth()
                                                   : 64;
            break;
        default:
            QOXError(QE_Failure, QOXE_Generic,
                     "Indexing not support for the field type of field %s.",
                     poFieldDefn->GetNameRef());
            return ZEKERR_FAILURE;
    }

    const int iINDIndex = m_poINDFile->CreateIndex(eKind, nKeySize);
    if (iINDIndex < 0)
        return ZEKERR_FAILURE;

    AppendFieldIndex(iField, iINDIndex);
    m_bDeleteINDOnClose = FALSE;
    return SaveDefinition();
}

ZEKErrorCode ZEKMILayerAttrIndex::DropFieldIndex(int iField)
{
    int i = 0;
    for (; i < m_nIndexCount; i++)
    {
        if (m_papoIndexes[i]->m_iField == iField)
            break;
    }
    if (i == m_nIndexCount)
    {
        ZEKFeatureDefn *poDefn =
            m_poIndexedLayer ? m_poIndexedLayer->GetLayerDefn() : nullptr;
        const char *pszName =
            poDefn && iField >= 0 && iField < poDefn->GetFieldCount()
                ? poDefn->GetFieldDefn(iField)->GetNameRef()
                : "";
        QOXError(QE_Failure, QOXE_Generic,
                 "DROP INDEX on field (%s) that doesn't have an index.",
                 pszName);
        return ZEKERR_FAILURE;
    }

    delete m_papoIndexes[i];
    memmove(m_papoIndexes + i, m_papoIndexes + i + 1,
            sizeof(ZEKMIAttrIndex *) * (m_nIndexCount - i - 1));
    m_nIndexCount--;

    if (m_nIndexCount > 0)
        return SaveDefinition();

    m_bDeleteINDOnClose = TRUE;
    if (m_pszDefinitionFile != nullptr)
        VUQUnlink(m_pszDefinitionFile);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKMILayerAttrIndex::IndexLayerFeatures(int iField)
{
    if (m_poIndexedLayer == nullptr)
        return ZEKERR_FAILURE;

    m_poIndexedLayer->ResetReading();
    ZEKFeature *poFeature = nullptr;
    while ((poFeature = m_poIndexedLayer->GetNextFeature()) != nullptr)
    {
        const ZEKErrorCode eErr = AddFeatureToIndex(poFeature, iField);
        delete poFeature;
        if (eErr != ZEKERR_NONE)
            return eErr;
    }
    m_poIndexedLayer->ResetReading();
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKMILayerAttrIndex::AddFeatureToIndex(ZEKFeature *poFeature,
                                                    int iField)
{
    if (poFeature->GetFID() == -1)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to index feature with no FID.");
        return ZEKERR_FAILURE;
    }

    ZEKErrorCode eErr = ZEKERR_NONE;
    for (int i = 0; i < m_nIndexCount && eErr == ZEKERR_NONE; i++)
    {
        ZEKMIAttrIndex *poIndex = m_papoIndexes[i];
        const int iTargetField = poIndex->m_iField;
        if (iField != -1 && iField != iTargetField)
            continue;
        if (!poFeature->IsFieldSetAndNotNull(iTargetField))
            continue;
        eErr = poIndex->AddKey(poFeature->GetRawFieldRef(iTargetField),
                               poFeature->GetFID());
    }
    return eErr;
}

ZEKErrorCode ZEKMILayerAttrIndex::RemoveFeatureFromIndex(ZEKFeature *)
{
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKAttrIndex *ZEKMILayerAttrIndex::GetIndexOfField(int iField)
{
    for (int i = 0; i < m_nIndexCount; i++)
    {
        if (m_papoIndexes[i]->m_iField == iField)
            return m_papoIndexes[i];
    }
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      ZEKMIAttrIndex                                                      */
/* ------------------------------------------------------------------------ */

ZEKMIAttrIndex::ZEKMIAttrIndex(ZEKMILayerAttrIndex *poOwner, int iIndex,
                               int iField)
    : m_iINDIndex(iIndex), m_poINDFileRef(poOwner->m_poINDFile),
      m_poOwner(poOwner),
      m_poFieldDefn(poOwner->GetLayer()->GetLayerDefn()->GetFieldDefn(iField)),
      m_iField(iField)
{
}

const unsigned char *ZEKMIAttrIndex::BuildKey(const ZEKField *psKey)
{
    /* The owner may have reopened its .ind file since this index was
     * made. */
    m_poINDFileRef = m_poOwner->m_poINDFile;
    if (m_poINDFileRef == nullptr || psKey == nullptr)
        return nullptr;

    switch (m_poFieldDefn->GetType())
    {
        case ZFTInteger:
            return m_poINDFileRef->BuildKey(m_iINDIndex,
                                            static_cast<int32_t>(
                                                psKey->Integer));
        case ZFTInteger64:
        {
            const int64_t nValue = psKey->Integer64;
            if (nValue < INT_MIN || nValue > INT_MAX)
            {
                QOXError(QE_Warning, QOXE_Unsupported,
                         "64bit integer value passed to "
                         "ZEKMIAttrIndex::BuildKey()");
            }
            return m_poINDFileRef->BuildKey(
                m_iINDIndex,
                static_cast<int32_t>(static_cast<uint32_t>(
                    static_cast<uint64_t>(nValue))));
        }
        case ZFTReal:
            return m_poINDFileRef->BuildKey(m_iINDIndex, psKey->Real);
        case ZFTString:
            return m_poINDFileRef->BuildKey(
                m_iINDIndex, psKey->String ? psKey->String : "");
        default:
            return nullptr;
    }
}

VIntBig ZEKMIAttrIndex::FindFirst(const ZEKField *psKey)
{
    const unsigned char *pabyKey = BuildKey(psKey);
    if (pabyKey == nullptr)
        return -1;
    const int32_t nRecord = m_poINDFileRef->FindFirst(m_iINDIndex, pabyKey);
    return nRecord > 0 ? static_cast<VIntBig>(nRecord) - 1 : -1;
}

VIntBig *ZEKMIAttrIndex::FindAll(const ZEKField *psKey, VIntBig *panFIDList,
                                 int *pnFIDCount, int *pnLength)
{
    const unsigned char *pabyKey = BuildKey(psKey);
    if (pabyKey == nullptr)
        return nullptr;

    if (panFIDList == nullptr)
    {
        panFIDList = static_cast<VIntBig *>(QOXMalloc(sizeof(VIntBig) * 2));
        if (panFIDList == nullptr)
            return nullptr;
        *pnFIDCount = 0;
        *pnLength = 2;
    }

    int32_t nRecord = m_poINDFileRef->FindFirst(m_iINDIndex, pabyKey);
    while (nRecord > 0)
    {
        if (*pnFIDCount >= *pnLength - 1)
        {
            if (*pnLength > (INT_MAX - 10) / 2)
            {
                QOXFree(panFIDList);
                return nullptr;
            }
            const int nNewLength = *pnLength * 2 + 10;
            VIntBig *panNew = static_cast<VIntBig *>(QOXRealloc(
                panFIDList, sizeof(VIntBig) * static_cast<size_t>(nNewLength)));
            if (panNew == nullptr)
            {
                QOXFree(panFIDList);
                return nullptr;
            }
            panFIDList = panNew;
            *pnLength = nNewLength;
        }
        panFIDList[(*pnFIDCount)++] = static_cast<VIntBig>(nRecord) - 1;
        nRecord = m_poINDFileRef->FindNext(m_iINDIndex, pabyKey);
    }
    panFIDList[*pnFIDCount] = -1;
    return panFIDList;
}

ZEKErrorCode ZEKMIAttrIndex::AddKey(const ZEKField *psKey, VIntBig nFID)
{
    if (psKey == nullptr || nFID < 0 || nFID >= INT_MAX)
        return ZEKERR_FAILURE;
    const unsigned char *pabyKey = BuildKey(psKey);
    if (pabyKey == nullptr)
        return ZEKERR_FAILURE;
    if (m_poINDFileRef->AddEntry(m_iINDIndex, pabyKey,
                                 static_cast<int32_t>(nFID + 1)) != 0)
        return ZEKERR_FAILURE;
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKMIAttrIndex::RemoveKey(const ZEKField *, VIntBig)
{
    return ZEKERR_UNSUPPORTED_OPERATION;
}

ZEKErrorCode ZEKMIAttrIndex::RemoveAllKeys()
{
    return ZEKERR_UNSUPPORTED_OPERATION;
}
