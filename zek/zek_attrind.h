/*
 * zek_attrind.h: attribute indexes of layers.
 *
 * ZEKAttrIndex        the index of one attribute field: feature
 *                     identifiers by field value, for equality lookups.
 * ZEKLayerAttrIndex   the set of field indexes of one layer, bound to it by
 *                     Attach and kept by the layer (ZEKLayer::GetIndex()).
 *
 * ZEKCreateDefaultLayerIndex() gives the built-in set, which keeps its
 * indexes in a MapInfo .ind file beside the layer's data file and records
 * which index serves which field in an XML ".idm" definition file.
 *
 * Return codes are ZEKErrorCode values (zek_core.h).
 */
#ifndef ZEK_ATTRIND_H_INCLUDED
#define ZEK_ATTRIND_H_INCLUDED

#include "qox_port.h"
#include "zek_core.h"
#include "zek_feature.h"

class ZEKLayer;

/** The index of one attribute field. */
class QOX_DLL ZEKAttrIndex
{
  protected:
    ZEKAttrIndex();

  public:
    virtual ~ZEKAttrIndex();

    ZEKAttrIndex(const ZEKAttrIndex &) = delete;
    ZEKAttrIndex &operator=(const ZEKAttrIndex &) = delete;

    /** Identifier of the first feature whose key equals the value, or -1. */
    virtual VIntBig FindFirst(const ZEKField *psKey) = 0;
    /** Appends the identifiers of every feature whose key equals the value
     * to panFIDList (null: a new list; *pnFIDCount entries used out of
     * *pnLength) and returns the list, terminated by -1 (not counted).
     * The list may have moved; the caller frees it with VUQFree. Null when
     * no lookup could be made (the input list is then still the
     * caller's). */
    virtual VIntBig *FindAll(const ZEKField *psKey, VIntBig *panFIDList,
                             int *pnFIDCount, int *pnLength) = 0;
    /** A new list, terminated by -1; the caller frees it with VUQFree. */
    virtual VIntBig *FindAll(const ZEKField *psKey);

    virtual ZEKErrorCode AddKey(const ZEKField *psKey, VIntBig nFID) = 0;
    virtual ZEKErrorCode RemoveKey(const ZEKField *psKey, VIntBig nFID) = 0;
    virtual ZEKErrorCode RemoveAllKeys() = 0;
};

/** The set of attribute indexes of one layer. */
class QOX_DLL ZEKLayerAttrIndex
{
  protected:
    /** The layer served; not owned. */
    ZEKLayer *m_poIndexedLayer = nullptr;
    /** Copy of the path given to Attach. */
    char *m_pszIndexPath = nullptr;

    ZEKLayerAttrIndex();

  public:
    virtual ~ZEKLayerAttrIndex();

    ZEKLayerAttrIndex(const ZEKLayerAttrIndex &) = delete;
    ZEKLayerAttrIndex &operator=(const ZEKLayerAttrIndex &) = delete;

    /** Binds the set to a layer and loads the indexes already defined for
     * the data file at pszPath (or from an inline definition). */
    virtual ZEKErrorCode Attach(const char *pszPath, ZEKLayer *poLayer) = 0;

    /** Creates an empty index for one attribute field. */
    virtual ZEKErrorCode CreateFieldIndex(int iField) = 0;
    virtual ZEKErrorCode DropFieldIndex(int iField) = 0;
    /** Adds every feature of the layer (as its filters let through) to the
     * index of that field, or to all indexes for -1. */
    virtual ZEKErrorCode IndexLayerFeatures(int iField = -1) = 0;

    virtual ZEKErrorCode AddFeatureToIndex(ZEKFeature *poFeature,
                                           int iField = -1) = 0;
    virtual ZEKErrorCode RemoveFeatureFromIndex(ZEKFeature *poFeature) = 0;

    /** Owned by the set, or null when the field has no index. */
    virtual ZEKAttrIndex *GetIndexOfField(int iField) = 0;
};

/** A new, empty index set of the built-in kind; the caller (usually
 * ZEKLayer::InitializeIndexSupport) owns it. */
ZEKLayerAttrIndex QOX_DLL *ZEKCreateDefaultLayerIndex();

#endif /* ZEK_ATTRIND_H_INCLUDED */
