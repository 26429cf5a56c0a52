/*
 * zekattrind.cpp: the parts of the attribute index interfaces that every
 * implementation shares.
 */
#include "zek_attrind.h"

#include "qox_conv.h"

ZEKAttrIndex::ZEKAttrIndex() = default;

ZEKAttrIndex::~ZEKAttrIndex() = default;

VIntBig *ZEKAttrIndex::FindAll(const ZEKField *psKey)
{
    int nFIDCount = 0;
    int nLength = 0;
    return FindAll(psKey, nullptr, &nFIDCount, &nLength);
}

ZEKLayerAttrIndex::ZEKLayerAttrIndex() = default;

ZEKLayerAttrIndex::~ZEKLayerAttrIndex()
{
    QOXFree(m_pszIndexPath);
    m_pszIndexPath = nullptr;
}
