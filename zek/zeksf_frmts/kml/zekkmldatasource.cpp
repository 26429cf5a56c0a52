/*
 * zekkmldatasource.cpp: the KML document: its header, the folders of the
 * layers in the order they are created, and its end.
 */
#include "zek_kml.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "qox_vuq_error.h"

ZEKKMLDataSource::~ZEKKMLDataSource()
{
    if (m_fpOutput != nullptr)
    {
        if (!m_apoLayers.empty())
        {
            if (m_apoLayers.size() == 1 &&
                m_apoLayers[0]->GetWroteFeatureCount() == 0)
                Write(m_apoLayers[0]->FolderOpening());
            Write("</Folder>\n");
            // Schemas not written before a lone first folder go after the
            // last one.
            for (auto &poLayer : m_apoLayers)
            {
                if (poLayer->GetWroteFeatureCount() != 0 &&
                    !poLayer->IsSchemaWritten())
                    Write(poLayer->GetSchemaText());
            }
        }
        Write("</Document></kml>\n");
        VUQFCloseL(m_fpOutput);
        m_fpOutput = nullptr;
    }
    m_apoLayers.clear();
}

bool ZEKKMLDataSource::Create(const char *pszName, QSLConstList papszOptions)
{
    m_osNameField = QSLFetchNameValueDef(papszOptions, "NameField", "Name");
    m_osDescriptionField =
        QSLFetchNameValueDef(papszOptions, "DescriptionField", "Description");

    const char *pszAltitudeMode =
        QSLFetchNameValue(papszOptions, "AltitudeMode");
    if (pszAltitudeMode != nullptr && pszAltitudeMode[0] != '\0')
    {
        if (EQUAL(pszAltitudeMode, "clampToGround") ||
            EQUAL(pszAltitudeMode, "relativeToGround") ||
            EQUAL(pszAltitudeMode, "absolute"))
        {
            m_osAltitudeMode = pszAltitudeMode;
            QOXDebug("KML", "Using '%s' for AltitudeMode", pszAltitudeMode);
        }
        else
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Invalid AltitudeMode specified, ignoring");
        }
    }

    if (strcmp(pszName, "/dev/stdout") == 0)
        pszName = "/vuqstdout/";
    m_osName = pszName;

    m_fpOutput = VUQFOpenExL(pszName, "wb", true);
    if (m_fpOutput == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "Failed to create KML file %s: %s", pszName,
                 VUQGetLastErrorMsg());
        return false;
    }

    const char *pszDocumentId =
        QSLFetchNameValueDef(papszOptions, "DOCUMENT_ID", "root_doc");
    Write("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
    Write("<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n");
    Write(std::string("<Document id=\"") + pszDocumentId + "\">\n");
    return true;
}

ZEKLayer *ZEKKMLDataSource::ICreateLayer(const char *pszName,
                                         const ZEKSpatialReference *poSRS,
                                         ZEKwkbGeometryType eGType,
                                         QSLConstList /* papszOptions */)
{
    if (m_fpOutput == nullptr)
    {
        QOXError(QE_Failure, QOXE_ReadOnly,
                 "Data source %s opened for read access.  New layer %s "
                 "cannot be created.",
                 m_osName.c_str(), pszName);
        return nullptr;
    }

    // Only the most recent layer takes features: the previous folder ends
    // here.
    if (!m_apoLayers.empty())
    {
        if (m_apoLayers.size() == 1 &&
            m_apoLayers[0]->GetWroteFeatureCount() == 0)
            Write(m_apoLayers[0]->FolderOpening());
        Write("</Folder>\n");
        m_apoLayers.back()->SetClosedForWriting();
    }

    char *pszCleanName = QOXStrdup(pszName);
    QOXCleanXMLElementName(pszCleanName);
    if (strcmp(pszName, pszCleanName) != 0)
        QOXError(QE_Warning, QOXE_Generic,
                 "Layer name '%s' adjusted to '%s' for XML validity.", pszName,
                 pszCleanName);

    auto poLayer =
        std::make_unique<ZEKKMLLayer>(pszCleanName, poSRS, eGType, this);
    VUQFree(pszCleanName);
    if (!m_apoLayers.empty())
        Write(poLayer->FolderOpening());
    m_apoLayers.push_back(std::move(poLayer));
    return m_apoLayers.back().get();
}
