/*
 * zekmemdatasource.cpp: ZEKMemDataSource, a scratch vector store of memory
 * layers and field domains that is never written anywhere.
 */
#include "zek_mem.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "zek_fielddomain.h"
#include "zek_spatialref.h"

#include <cstring>

ZEKMemDataSource::ZEKMemDataSource(const char *pszName,
                                   char ** /* papszOptions */)
    : m_pszName(QOXStrdup(pszName))
{
}

ZEKMemDataSource::~ZEKMemDataSource()
{
    QOXFree(m_pszName);
    for (int i = 0; i < m_nLayers; ++i)
        delete m_papoLayers[i];
    QOXFree(m_papoLayers);
}

ZEKLayer *ZEKMemDataSource::ICreateLayer(const char *pszLayerName,
                                         const ZEKSpatialReference *poSRSIn,
                                         ZEKwkbGeometryType eType,
                                         QSLConstList papszOptions)
{
    ZEKSpatialReference *poSRS = nullptr;
    if (poSRSIn != nullptr)
    {
        poSRS = poSRSIn->Clone();
        poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    }

    ZEKMemLayer *poLayer = new ZEKMemLayer(pszLayerName, poSRS, eType);
    if (poSRS != nullptr)
        poSRS->Release();

    if (QSLFetchBoolean(papszOptions, "ADVERTIZE_UTF8", FALSE))
        poLayer->SetAdvertizeUTF8(true);

    m_papoLayers = static_cast<ZEKMemLayer **>(
        QOXRealloc(m_papoLayers, sizeof(ZEKMemLayer *) *
                                     static_cast<size_t>(m_nLayers + 1)));
    m_papoLayers[m_nLayers++] = poLayer;
    return poLayer;
}

ZEKLayer *ZEKMemDataSource::GetLayer(int iLayer)
{
    if (iLayer < 0 || iLayer >= m_nLayers)
        return nullptr;
    return m_papoLayers[iLayer];
}

ZEKErrorCode ZEKMemDataSource::DeleteLayer(int iLayer)
{
    if (iLayer < 0 || iLayer >= m_nLayers)
        return ZEKERR_FAILURE;

    delete m_papoLayers[iLayer];
    memmove(m_papoLayers + iLayer, m_papoLayers + iLayer + 1,
            sizeof(ZEKMemLayer *) * static_cast<size_t>(m_nLayers - iLayer - 1));
    --m_nLayers;
    return ZEKERR_NONE;
}

int ZEKMemDataSource::TestCapability(const char *pszCap)
{
    static const char *const apszCaps[] = {
        "CreateLayer",        "DeleteLayer",
        "CreateGeomFieldAfterCreateLayer",
        "CurveGeometries",    "MeasuredGeometries",
        // The name of this capability ends in a blank.
        "RandomLayerWrite ",  "AddFieldDomain",
        "DeleteFieldDomain",  "UpdateFieldDomain"};
    for (const char *pszKnown : apszCaps)
    {
        if (EQUAL(pszCap, pszKnown))
            return TRUE;
    }
    return FALSE;
}

/* ------------------------------------------------------------------------ */
/*      Field domains                                                       */
/* ------------------------------------------------------------------------ */

bool ZEKMemDataSource::AddFieldDomain(std::unique_ptr<ZEKFieldDomain> &&domain,
                                      std::string &failureReason)
{
    if (GetFieldDomain(domain->GetName()) != nullptr)
    {
        failureReason = "A domain of identical name already exists";
        return false;
    }
    const std::string osName(domain->GetName());
    m_oMapFieldDomains[osName] = std::move(domain);
    return true;
}

bool ZEKMemDataSource::DeleteFieldDomain(const std::string &name,
                                         std::string &failureReason)
{
    // The name may belong to the domain about to be destroyed.
    const std::string osName(name);
    const auto oIter = m_oMapFieldDomains.find(osName);
    if (oIter == m_oMapFieldDomains.end())
    {
        failureReason = "Domain does not exist";
        return false;
    }
    m_oMapFieldDomains.erase(oIter);

    // Fields that referred to it no longer name any domain.
    for (int i = 0; i < m_nLayers; ++i)
    {
        ZEKFeatureDefn *poDefn = m_papoLayers[i]->GetLayerDefn();
        const int nFieldCount = poDefn->GetFieldCount();
        for (int j = 0; j < nFieldCount; ++j)
        {
            ZEKFieldDefn *poFieldDefn = poDefn->GetFieldDefn(j);
            if (poFieldDefn->GetDomainName() == osName)
                poFieldDefn->SetDomainName(std::string());
        }
    }
    return true;
}

bool ZEKMemDataSource::UpdateFieldDomain(
    std::unique_ptr<ZEKFieldDomain> &&domain, std::string &failureReason)
{
    const auto oIter = m_oMapFieldDomains.find(domain->GetName());
    if (oIter == m_oMapFieldDomains.end())
    {
        failureReason = "No matching domain found";
        return false;
    }
    oIter->second = std::move(domain);
    return true;
}
