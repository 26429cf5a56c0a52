/*
 * gmlfeature.cpp: one feature as the GML reader hands it over (property
 * texts and geometry trees), and the element-path state of the reader.
 */
#include "gmlreader.h"

#include "qox_conv.h"
#include "qox_string.h"

#include <cstdio>
#include <cstring>

GMLFeature::GMLFeature(GMLFeatureClass *poClass)
    : m_poClass(poClass), m_papsGeometry(m_apsGeometry)
{
}

GMLFeature::~GMLFeature()
{
    VUQFree(m_pszFID);

    for (int i = 0; i < m_nPropertyCount; i++)
    {
        const int nSubProperties = m_pasProperties[i].nSubProperties;
        if (nSubProperties == 1)
        {
            VUQFree(m_pasProperties[i].aszSubProperties[0]);
        }
        else if (nSubProperties > 1)
        {
            for (int j = 0; j < nSubProperties; j++)
                VUQFree(m_pasProperties[i].papszSubProperties[j]);
            VUQFree(m_pasProperties[i].papszSubProperties);
        }
    }

    if (m_nGeometryCount <= 1)
    {
        QOXDestroyXMLNode(m_apsGeometry[0]);
    }
    else
    {
        for (int i = 0; i < m_nGeometryCount; i++)
            QOXDestroyXMLNode(m_papsGeometry[i]);
        VUQFree(m_papsGeometry);
    }
    VUQFree(m_pasProperties);
}

void GMLFeature::SetFID(const char *pszFID)
{
    VUQFree(m_pszFID);
    m_pszFID = pszFID != nullptr ? VUQStrdup(pszFID) : nullptr;
}

void GMLFeature::SetPropertyDirectly(int iIndex, char *pszValue)
{
    if (iIndex >= m_nPropertyCount)
    {
        const int nClassPropertyCount = m_poClass->GetPropertyCount();
        m_pasProperties = static_cast<GMLProperty *>(VUQRealloc(
            m_pasProperties, sizeof(GMLProperty) * nClassPropertyCount));
        /* The array may have moved: single values live inline. */
        for (int i = 0; i < m_nPropertyCount; i++)
        {
            if (m_pasProperties[i].nSubProperties <= 1)
                m_pasProperties[i].papszSubProperties =
                    m_pasProperties[i].aszSubProperties;
        }
        for (int i = m_nPropertyCount; i < nClassPropertyCount; i++)
        {
            m_pasProperties[i].nSubProperties = 0;
            m_pasProperties[i].papszSubProperties =
                m_pasProperties[i].aszSubProperties;
            m_pasProperties[i].aszSubProperties[0] = nullptr;
            m_pasProperties[i].aszSubProperties[1] = nullptr;
        }
        m_nPropertyCount = nClassPropertyCount;
    }

    GMLProperty &sProp = m_pasProperties[iIndex];
    const int nSubProperties = sProp.nSubProperties;
    if (nSubProperties == 0)
    {
        sProp.aszSubProperties[0] = pszValue;
    }
    else if (nSubProperties == 1)
    {
        sProp.papszSubProperties =
            static_cast<char **>(VUQMalloc(sizeof(char *) * 3));
        sProp.papszSubProperties[0] = sProp.aszSubProperties[0];
        sProp.aszSubProperties[0] = nullptr;
        sProp.papszSubProperties[1] = pszValue;
        sProp.papszSubProperties[2] = nullptr;
    }
    else
    {
        sProp.papszSubProperties = static_cast<char **>(
            VUQRealloc(sProp.papszSubProperties,
                       sizeof(char *) * (nSubProperties + 2)));
        sProp.papszSubProperties[nSubProperties] = pszValue;
        sProp.papszSubProperties[nSubProperties + 1] = nullptr;
    }
    sProp.nSubProperties++;
}

void GMLFeature::AddGeometry(QOXXMLNode *psGeom)
{
    if (m_nGeometryCount == 0)
    {
        m_apsGeometry[0] = psGeom;
    }
    else if (m_nGeometryCount == 1)
    {
        m_papsGeometry =
            static_cast<QOXXMLNode **>(VUQMalloc(sizeof(QOXXMLNode *) * 3));
        m_papsGeometry[0] = m_apsGeometry[0];
        m_apsGeometry[0] = nullptr;
        m_papsGeometry[1] = psGeom;
        m_papsGeometry[2] = nullptr;
    }
    else
    {
        m_papsGeometry = static_cast<QOXXMLNode **>(VUQRealloc(
            m_papsGeometry, sizeof(QOXXMLNode *) * (m_nGeometryCount + 2)));
        m_papsGeometry[m_nGeometryCount] = psGeom;
        m_papsGeometry[m_nGeometryCount + 1] = nullptr;
    }
    m_nGeometryCount++;
}

void GMLFeature::SetGeometryDirectly(QOXXMLNode *psGeom)
{
    if (m_apsGeometry[0] != nullptr)
        QOXDestroyXMLNode(m_apsGeometry[0]);
    m_nGeometryCount = 1;
    m_apsGeometry[0] = psGeom;
}

void GMLFeature::SetGeometryDirectly(int nIdx, QOXXMLNode *psGeom)
{
    if (nIdx == 0 && m_nGeometryCount <= 1)
    {
        SetGeometryDirectly(psGeom);
        return;
    }
    if (nIdx > 0 && m_nGeometryCount <= 1)
    {
        m_papsGeometry =
            static_cast<QOXXMLNode **>(VUQMalloc(sizeof(QOXXMLNode *) * 2));
        m_papsGeometry[0] = m_apsGeometry[0];
        m_papsGeometry[1] = nullptr;
        m_apsGeometry[0] = nullptr;
        /* Keeps the count-based ownership rule of the destructor: from
         * here on the list lives on the heap. */
        if (m_nGeometryCount == 0)
            m_nGeometryCount = 1;
    }

    if (nIdx >= m_nGeometryCount)
    {
        m_papsGeometry = static_cast<QOXXMLNode **>(
            VUQRealloc(m_papsGeometry, sizeof(QOXXMLNode *) * (nIdx + 2)));
        for (int i = m_nGeometryCount; i <= nIdx + 1; i++)
            m_papsGeometry[i] = nullptr;
        m_nGeometryCount = nIdx + 1;
    }
    if (m_papsGeometry[nIdx] != nullptr)
        QOXDestroyXMLNode(m_papsGeometry[nIdx]);
    m_papsGeometry[nIdx] = psGeom;
}

const QOXXMLNode *GMLFeature::GetGeometryRef(int nIdx) const
{
    if (nIdx < 0 || nIdx >= m_nGeometryCount)
        return nullptr;
    return m_papsGeometry[nIdx];
}

void GMLFeature::AddOBProperty(const char *pszName, const char *pszValue)
{
    m_aosOBProperties.push_back(std::string(pszName) + "=" +
                                (pszValue ? pszValue : ""));
}

const char *GMLFeature::GetOBProperty(const char *pszName) const
{
    const size_t nLen = strlen(pszName);
    for (const auto &osProp : m_aosOBProperties)
    {
        if (osProp.size() > nLen && osProp[nLen] == '=' &&
            EQUALN(osProp.c_str(), pszName, nLen))
            return osProp.c_str() + nLen + 1;
    }
    return nullptr;
}

void GMLFeature::Dump(FILE * /* fp */)
{
    printf("GMLFeature(%s):\n", m_poClass->GetName());
    if (m_pszFID != nullptr)
        printf("  FID = %s\n", m_pszFID);
    for (int i = 0; i < m_nPropertyCount; i++)
    {
        const GMLProperty *psGMLProperty = GetProperty(i);
        printf("  %s = ", m_poClass->GetProperty(i)->GetName());
        for (int j = 0; j < psGMLProperty->nSubProperties; j++)
        {
            if (j > 0)
                printf(", ");
            printf("%s", psGMLProperty->papszSubProperties[j]);
        }
        printf("\n");
    }
    for (int i = 0; i < m_nGeometryCount; i++)
    {
        char *pszXML = QOXSerializeXMLTree(m_papsGeometry[i]);
        printf("  %s\n", pszXML ? pszXML : "");
        VUQFree(pszXML);
    }
}

/************************************************************************/
/*                            GMLReaderState                            */
/************************************************************************/

void GMLReaderState::PushPath(const char *pszElement, int nLen)
{
    const size_t nElementLen =
        nLen < 0 ? strlen(pszElement) : static_cast<size_t>(nLen);
    if (m_nPathLength > 0)
        osPath.append(1, '|');
    if (m_nPathLength < static_cast<int>(m_aosPathComponents.size()))
        m_aosPathComponents[m_nPathLength].assign(pszElement, nElementLen);
    else
        m_aosPathComponents.emplace_back(pszElement, nElementLen);
    osPath.append(pszElement, nElementLen);
    m_nPathLength++;
}

void GMLReaderState::PopPath()
{
    if (m_nPathLength <= 0)
        return;
    if (m_nPathLength == 1)
    {
        osPath.clear();
        m_nPathLength = 0;
    }
    else
    {
        const size_t nLast = m_aosPathComponents[m_nPathLength - 1].size();
        osPath.resize(osPath.size() - (nLast + 1));
        m_nPathLength--;
    }
}

void GMLReaderState::Reset()
{
    m_poFeature = nullptr;
    m_poParentState = nullptr;
    osPath.clear();
    m_nPathLength = 0;
}
