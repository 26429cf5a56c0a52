/*
 * zek_kml.h: the "KML" vector driver, a writer of KML 2.2 documents: one
 * folder of placemarks per layer, attribute fields as a schema and extended
 * data, geometries in WGS84.
 */
#ifndef ZEK_KML_H_INCLUDED
#define ZEK_KML_H_INCLUDED

#include "voxa_priv.h"
#include "zeksf_frmts.h"
#include "zekwriterdatasource_p.h"

#include <memory>
#include <string>
#include <vector>

class ZEKKMLDataSource;

class ZEKKMLLayer final : public ZEKLayer
{
    ZEKKMLDataSource *m_poDS = nullptr;
    ZEKFeatureDefn *m_poFeatureDefn = nullptr;
    ZEKSpatialReference *m_poSRS = nullptr;
    ZEKCoordinateTransformation *m_poCT = nullptr;
    VIntBig m_nNextFID = 0;
    bool m_bWriter = true;
    int m_nWroteFeatureCount = 0;
    bool m_bSchemaWritten = false;
    bool m_bClosedForWriting = false;
    std::string m_osName;

    void WriteLineStyle(ZEKFeature *poFeature);

  public:
    ZEKKMLLayer(const char *pszName, const ZEKSpatialReference *poSRS,
                ZEKwkbGeometryType eGType, ZEKKMLDataSource *poDS);
    ~ZEKKMLLayer() override;
    ZEKKMLLayer(const ZEKKMLLayer &) = delete;
    ZEKKMLLayer &operator=(const ZEKKMLLayer &) = delete;

    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;
    void ResetReading() override
    {
        m_nNextFID = 0;
    }
    ZEKFeature *GetNextFeature() override
    {
        return nullptr;
    }
    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }
    VIntBig GetFeatureCount(int /* bForce */ = TRUE) override
    {
        return 0;
    }
    int TestCapability(const char *pszCap) override;
    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
    const char *GetName() override
    {
        return m_osName.c_str();
    }

    /** The <Schema> element of the attribute fields other than the name and
     * description fields; empty once written or without such fields. */
    std::string GetSchemaText();
    std::string FolderOpening() const;
    void SetClosedForWriting()
    {
        m_bClosedForWriting = true;
    }
    int GetWroteFeatureCount() const
    {
        return m_nWroteFeatureCount;
    }
    bool IsSchemaWritten() const
    {
        return m_bSchemaWritten;
    }
};

class ZEKKMLDataSource final : public ZEKWriterDataSource<ZEKKMLLayer>
{
    std::string m_osNameField = "Name";
    std::string m_osDescriptionField = "Description";
    std::string m_osAltitudeMode;  // empty: none
    bool m_bIssuedCTError = false;

  public:
    ZEKKMLDataSource() = default;
    ~ZEKKMLDataSource() override;
    ZEKKMLDataSource(const ZEKKMLDataSource &) = delete;
    ZEKKMLDataSource &operator=(const ZEKKMLDataSource &) = delete;

    bool Create(const char *pszName, QSLConstList papszOptions);

    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eGType,
                           QSLConstList papszOptions) override;

    const std::string &GetNameField() const
    {
        return m_osNameField;
    }
    const std::string &GetDescriptionField() const
    {
        return m_osDescriptionField;
    }
    const char *GetAltitudeMode() const
    {
        return m_osAltitudeMode.empty() ? nullptr : m_osAltitudeMode.c_str();
    }
    /** True the first time only, for the one transformation warning of a
     * data source. */
    bool TakeCTWarning()
    {
        const bool bFirst = !m_bIssuedCTError;
        m_bIssuedCTError = true;
        return bFirst;
    }
};

#endif /* ZEK_KML_H_INCLUDED */
