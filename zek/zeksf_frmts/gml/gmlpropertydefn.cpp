/*
 * gmlpropertydefn.cpp: attribute and geometry property definitions of a GML
 * feature class, type widening from observed values, and the mapping from
 * property types to field types.
 */
#include "gmlreader.h"

#include "qox_conv.h"
#include "qox_string.h"

#include <algorithm>
#include <climits>
#include <cstring>

/************************************************************************/
/*                           GMLPropertyDefn                            */
/************************************************************************/

GMLPropertyDefn::GMLPropertyDefn(const char *pszName,
                                 const char *pszSrcElement)
    : m_pszName(VUQStrdup(pszName))
{
    SetSrcElement(pszSrcElement);
}

GMLPropertyDefn::~GMLPropertyDefn()
{
    VUQFree(m_pszName);
    VUQFree(m_pszSrcElement);
    VUQFree(m_pszCondition);
}

void GMLPropertyDefn::SetSrcElement(const char *pszSrcElement)
{
    VUQFree(m_pszSrcElement);
    if (pszSrcElement != nullptr)
    {
        m_nSrcElementLen = strlen(pszSrcElement);
        m_pszSrcElement = VUQStrdup(pszSrcElement);
    }
    else
    {
        m_nSrcElementLen = 0;
        m_pszSrcElement = nullptr;
    }
}

void GMLPropertyDefn::SetCondition(const char *pszCondition)
{
    VUQFree(m_pszCondition);
    m_pszCondition =
        pszCondition != nullptr ? VUQStrdup(pszCondition) : nullptr;
}

namespace
{
bool IsBooleanText(const char *pszValue)
{
    return strcmp(pszValue, "true") == 0 || strcmp(pszValue, "false") == 0;
}

bool FitsInt32(const char *pszValue)
{
    const int64_t nVal = QOXAtoVIntBig(pszValue);
    return nVal >= INT_MIN && nVal <= INT_MAX;
}
}  // namespace

/* The type only ever widens, so that a scan of the whole document ends with
 * a type that holds every value seen. */
void GMLPropertyDefn::AnalysePropertyValue(const GMLProperty *psGMLProperty,
                                           bool bSetWidth)
{
    for (int j = 0; j < psGMLProperty->nSubProperties; j++)
    {
        if (j > 0)
        {
            if (m_eType == GMLPT_Integer)
                m_eType = GMLPT_IntegerList;
            else if (m_eType == GMLPT_Integer64)
                m_eType = GMLPT_Integer64List;
            else if (m_eType == GMLPT_Real)
                m_eType = GMLPT_RealList;
            else if (m_eType == GMLPT_String)
            {
                m_eType = GMLPT_StringList;
                m_nWidth = 0;
            }
            else if (m_eType == GMLPT_Boolean)
                m_eType = GMLPT_BooleanList;
        }
        const char *pszValue = psGMLProperty->papszSubProperties[j];
        if (pszValue == nullptr || *pszValue == '\0')
            continue;

        const QOXValueType eValueType = QOXGetValueType(pszValue);

        if (eValueType == QOX_VT_STRING && m_eType != GMLPT_String &&
            m_eType != GMLPT_StringList)
        {
            if ((m_eType == GMLPT_Untyped || m_eType == GMLPT_Boolean) &&
                IsBooleanText(pszValue))
                m_eType = GMLPT_Boolean;
            else if (m_eType == GMLPT_BooleanList)
            {
                if (!IsBooleanText(pszValue))
                    m_eType = GMLPT_StringList;
            }
            else if (m_eType == GMLPT_IntegerList ||
                     m_eType == GMLPT_Integer64List ||
                     m_eType == GMLPT_RealList)
                m_eType = GMLPT_StringList;
            else
                m_eType = GMLPT_String;
        }

        if (m_eType == GMLPT_String)
        {
            if (bSetWidth)
            {
                const int nWidth = static_cast<int>(
                    std::min<size_t>(strlen(pszValue), INT_MAX));
                if (nWidth > m_nWidth)
                    m_nWidth = nWidth;
            }
        }
        else if (m_eType == GMLPT_Untyped || m_eType == GMLPT_Integer ||
                 m_eType == GMLPT_Integer64)
        {
            if (eValueType == QOX_VT_REAL)
                m_eType = GMLPT_Real;
            else if (m_eType != GMLPT_Integer64)
                m_eType = FitsInt32(pszValue) ? GMLPT_Integer
                                              : GMLPT_Integer64;
        }
        else if ((m_eType == GMLPT_IntegerList ||
                  m_eType == GMLPT_Integer64List) &&
                 eValueType == QOX_VT_REAL)
        {
            m_eType = GMLPT_RealList;
        }
        else if (m_eType == GMLPT_IntegerList &&
                 eValueType == QOX_VT_INTEGER && !FitsInt32(pszValue))
        {
            m_eType = GMLPT_Integer64List;
        }
    }
}

/************************************************************************/
/*                        GMLGeometryPropertyDefn                       */
/************************************************************************/

GMLGeometryPropertyDefn::GMLGeometryPropertyDefn(const char *pszName,
                                                 const char *pszSrcElement,
                                                 int nType,
                                                 int nAttributeIndex,
                                                 bool bNullable)
    : m_pszName(VUQStrdup((pszName == nullptr || pszName[0] == '\0')
                              ? (pszSrcElement ? pszSrcElement : "")
                              : pszName)),
      m_pszSrcElement(VUQStrdup(pszSrcElement ? pszSrcElement : "")),
      m_nGeometryType(nType), m_nAttributeIndex(nAttributeIndex),
      m_bNullable(bNullable)
{
}

GMLGeometryPropertyDefn::~GMLGeometryPropertyDefn()
{
    VUQFree(m_pszName);
    VUQFree(m_pszSrcElement);
}

/************************************************************************/
/*                         GML_GetZEKFieldType()                        */
/************************************************************************/

ZEKFieldType GML_GetZEKFieldType(GMLPropertyType eType,
                                 ZEKFieldSubType &eSubType)
{
    eSubType = ZFSTNone;
    switch (eType)
    {
        case GMLPT_Untyped:
        case GMLPT_String:
        case GMLPT_Complex:
        case GMLPT_FeatureProperty:
            return ZFTString;
        case GMLPT_Integer:
            return ZFTInteger;
        case GMLPT_Boolean:
            eSubType = ZFSTBoolean;
            return ZFTInteger;
        case GMLPT_Short:
            eSubType = ZFSTInt16;
            return ZFTInteger;
        case GMLPT_Integer64:
            return ZFTInteger64;
        case GMLPT_Real:
            return ZFTReal;
        case GMLPT_Float:
            eSubType = ZFSTFloat32;
            return ZFTReal;
        case GMLPT_StringList:
        case GMLPT_FeaturePropertyList:
            return ZFTStringList;
        case GMLPT_IntegerList:
            return ZFTIntegerList;
        case GMLPT_BooleanList:
            eSubType = ZFSTBoolean;
            return ZFTIntegerList;
        case GMLPT_Integer64List:
            return ZFTInteger64List;
        case GMLPT_RealList:
            return ZFTRealList;
        case GMLPT_DateTime:
            return ZFTDateTime;
        case GMLPT_Date:
            return ZFTDate;
        case GMLPT_Time:
            return ZFTTime;
    }
    return ZFTString;
}
