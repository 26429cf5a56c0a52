/*
 * gmlfeatureclass.cpp: one feature class of a GML document, with its
 * property lists, the indexes the reader looks elements up in, and the
 * counts, extents and srsName gathered by a scan.
 */
#include "gmlreader.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstring>

namespace
{
std::string UpperASCII(const char *pszText)
{
    std::string osRet(pszText ? pszText : "");
    for (char &ch : osRet)
    {
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    }
    return osRet;
}
}  // namespace

GMLFeatureClass::GMLFeatureClass(const char *pszName)
    : m_pszName(VUQStrdup(pszName ? pszName : "")),
      m_nNameLen(strlen(m_pszName))
{
}

GMLFeatureClass::~GMLFeatureClass()
{
    VUQFree(m_pszName);
    VUQFree(m_pszElementName);
    for (int i = 0; i < m_nPropertyCount; i++)
        delete m_papoProperty[i];
    VUQFree(m_papoProperty);
    ClearGeometryProperties();
    VUQFree(m_pszSRSName);
    VUQFree(m_pszExtraInfo);
}

void GMLFeatureClass::SetName(const char *pszNewName)
{
    VUQFree(m_pszName);
    m_pszName = VUQStrdup(pszNewName ? pszNewName : "");
    m_nNameLen = strlen(m_pszName);
}

void GMLFeatureClass::SetElementName(const char *pszElementName)
{
    VUQFree(m_pszElementName);
    m_pszElementName = VUQStrdup(pszElementName);
    m_nElementNameLen = strlen(m_pszElementName);
}

const char *GMLFeatureClass::GetElementName() const
{
    return m_pszElementName != nullptr ? m_pszElementName : m_pszName;
}

size_t GMLFeatureClass::GetElementNameLen() const
{
    return m_pszElementName != nullptr ? m_nElementNameLen : m_nNameLen;
}

GMLPropertyDefn *GMLFeatureClass::GetProperty(int iIndex) const
{
    if (iIndex < 0 || iIndex >= m_nPropertyCount)
        return nullptr;
    return m_papoProperty[iIndex];
}

int GMLFeatureClass::GetPropertyIndex(const char *pszName) const
{
    auto oIter = m_oMapPropertyNameToIndex.find(UpperASCII(pszName));
    if (oIter != m_oMapPropertyNameToIndex.end())
        return oIter->second;
    return -1;
}

int GMLFeatureClass::GetPropertyIndexBySrcElement(const char *pszElement,
                                                  int nLen) const
{
    auto oIter =
        m_oMapPropertySrcElementToIndex.find(std::string(pszElement, nLen));
    if (oIter != m_oMapPropertySrcElementToIndex.end())
        return oIter->second;
    return -1;
}

int GMLFeatureClass::AddProperty(GMLPropertyDefn *poDefn)
{
    if (GetProperty(poDefn->GetName()) != nullptr)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Field with same name (%s) already exists in (%s). "
                 "Skipping newer ones",
                 poDefn->GetName(), m_pszName);
        return -1;
    }

    m_nPropertyCount++;
    m_papoProperty = static_cast<GMLPropertyDefn **>(VUQRealloc(
        m_papoProperty, sizeof(GMLPropertyDefn *) * m_nPropertyCount));
    m_papoProperty[m_nPropertyCount - 1] = poDefn;
    m_oMapPropertyNameToIndex[UpperASCII(poDefn->GetName())] =
        m_nPropertyCount - 1;
    const char *pszSrc = poDefn->GetSrcElement();
    const std::string osSrc(pszSrc ? pszSrc : "");
    if (m_oMapPropertySrcElementToIndex.find(osSrc) ==
        m_oMapPropertySrcElementToIndex.end())
        m_oMapPropertySrcElementToIndex[osSrc] = m_nPropertyCount - 1;
    return m_nPropertyCount - 1;
}

void GMLFeatureClass::StealProperties()
{
    m_nPropertyCount = 0;
    VUQFree(m_papoProperty);
    m_papoProperty = nullptr;
    m_oMapPropertyNameToIndex.clear();
    m_oMapPropertySrcElementToIndex.clear();
}

GMLGeometryPropertyDefn *GMLFeatureClass::GetGeometryProperty(int iIndex) const
{
    if (iIndex < 0 || iIndex >= m_nGeometryPropertyCount)
        return nullptr;
    return m_papoGeometryProperty[iIndex];
}

int GMLFeatureClass::GetGeometryPropertyIndexBySrcElement(
    const char *pszElement) const
{
    for (int i = 0; i < m_nGeometryPropertyCount; i++)
    {
        if (strcmp(pszElement, m_papoGeometryProperty[i]->GetSrcElement()) ==
            0)
            return i;
    }
    return -1;
}

int GMLFeatureClass::AddGeometryProperty(GMLGeometryPropertyDefn *poDefn)
{
    if (GetGeometryPropertyIndexBySrcElement(poDefn->GetSrcElement()) >= 0)
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Geometry field with same name (%s) already exists in (%s). "
                 "Skipping newer ones",
                 poDefn->GetSrcElement(), m_pszName);
        return -1;
    }
    m_nGeometryPropertyCount++;
    m_papoGeometryProperty = static_cast<GMLGeometryPropertyDefn **>(
        VUQRealloc(m_papoGeometryProperty,
                   sizeof(GMLGeometryPropertyDefn *) *
                       m_nGeometryPropertyCount));
    m_papoGeometryProperty[m_nGeometryPropertyCount - 1] = poDefn;
    return m_nGeometryPropertyCount - 1;
}

void GMLFeatureClass::ClearGeometryProperties()
{
    for (int i = 0; i < m_nGeometryPropertyCount; i++)
        delete m_papoGeometryProperty[i];
    StealGeometryProperties();
}

void GMLFeatureClass::StealGeometryProperties()
{
    VUQFree(m_papoGeometryProperty);
    m_papoGeometryProperty = nullptr;
    m_nGeometryPropertyCount = 0;
}

bool GMLFeatureClass::HasFeatureProperties() const
{
    for (int i = 0; i < m_nPropertyCount; i++)
    {
        const GMLPropertyType eType = m_papoProperty[i]->GetType();
        if (eType == GMLPT_FeatureProperty ||
            eType == GMLPT_FeaturePropertyList)
            return true;
    }
    return false;
}

void GMLFeatureClass::SetExtraInfo(const char *pszExtraInfo)
{
    VUQFree(m_pszExtraInfo);
    m_pszExtraInfo =
        pszExtraInfo != nullptr ? VUQStrdup(pszExtraInfo) : nullptr;
}

void GMLFeatureClass::SetExtents(double dfXMin, double dfXMax, double dfYMin,
                                 double dfYMax)
{
    m_dfXMin = dfXMin;
    m_dfXMax = dfXMax;
    m_dfYMin = dfYMin;
    m_dfYMax = dfYMax;
    m_bHaveExtents = true;
}

bool GMLFeatureClass::GetExtents(double *pdfXMin, double *pdfXMax,
                                 double *pdfYMin, double *pdfYMax) const
{
    if (!m_bHaveExtents)
        return false;
    *pdfXMin = m_dfXMin;
    *pdfXMax = m_dfXMax;
    *pdfYMin = m_dfYMin;
    *pdfYMax = m_dfYMax;
    return true;
}

void GMLFeatureClass::SetSRSName(const char *pszSRSName)
{
    m_bSRSNameConsistent = true;
    VUQFree(m_pszSRSName);
    m_pszSRSName = pszSRSName != nullptr ? VUQStrdup(pszSRSName) : nullptr;
}

/* Once two features disagree the class has no single srsName, and none
 * that comes later can restore one. */
void GMLFeatureClass::MergeSRSName(const char *pszSRSName)
{
    if (!m_bSRSNameConsistent)
        return;

    if (m_pszSRSName == nullptr)
    {
        if (pszSRSName != nullptr)
            m_pszSRSName = VUQStrdup(pszSRSName);
    }
    else
    {
        m_bSRSNameConsistent =
            pszSRSName != nullptr && strcmp(m_pszSRSName, pszSRSName) == 0;
        if (!m_bSRSNameConsistent)
        {
            VUQFree(m_pszSRSName);
            m_pszSRSName = nullptr;
        }
    }
}
