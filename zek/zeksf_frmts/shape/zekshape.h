/*
 * zekshape.h: the "ESRI Shapefile" vector driver, over shapelib.
 *
 * ZEKShapeGeomFieldDefn  geometry field that reads the ".prj" on first use.
 * ZEKShapeLayer          one shapefile (".shp"/".shx" and/or ".dbf") as a
 *                        layer; the FID is the 0-based record number.
 * ZEKShapeDataSource     a single shapefile or a directory of them.
 *
 * Record conversion between shapelib records and features lives in
 * shape2zek.cpp; every file access goes through the hooks of shp_vuq.h.
 */
#ifndef ZEKSHAPE_H_INCLUDED
#define ZEKSHAPE_H_INCLUDED

#include "shp_vuq.h"
#include "../generic/zeklayerpool.h"
#include "zeksf_frmts.h"
#include "zek_spatialref.h"
#include "qox_multiproc.h"

#include <set>
#include <string>
#include <vector>

/** Identifier of a feature that has none yet. */
constexpr VIntBig kShapeNullFID = -1;

/* ------------------------------------------------------------------------ */
/*      Record conversion (shape2zek.cpp)                                   */
/* ------------------------------------------------------------------------ */

/** New definition with one reference taken for the caller. */
ZEKFeatureDefn *SHPReadZEKFeatureDefn(const char *pszName, SHPHandle hSHP,
                                      DBFHandle hDBF,
                                      const char *pszSHPEncoding,
                                      int bAdjustType);
/** Caller-owned geometry or null; psShape, when given, is consumed. */
ZEKGeometry *SHPReadZEKObject(SHPHandle hSHP, int iShape, SHPObject *psShape);
/** Caller-owned feature or null; psShape, when given, is consumed. */
ZEKFeature *SHPReadZEKFeature(SHPHandle hSHP, DBFHandle hDBF,
                              ZEKFeatureDefn *poDefn, int iShape,
                              SHPObject *psShape, const char *pszSHPEncoding);
ZEKErrorCode SHPWriteZEKObject(SHPHandle hSHP, int iShape,
                               const ZEKGeometry *poGeom, bool bRewind,
                               ZEKwkbGeometryType eLayerGeomType);
ZEKErrorCode SHPWriteZEKFeature(SHPHandle hSHP, DBFHandle hDBF,
                                ZEKFeatureDefn *poDefn, ZEKFeature *poFeature,
                                const char *pszSHPEncoding,
                                bool *pbTruncationWarningEmitted,
                                bool bRewind);
ZEKLinearRing *ShapePartToLinearRing(SHPObject *psShape, int iPart, bool bHasZ,
                                     bool bHasM);
bool CheckFiniteCoordinates(const double *padf, size_t nSize);
/** Types 1, 11 and 21. */
bool IsPointShapeType(int nSHPType);
ZEKErrorCode GrowDBFField(DBFHandle hDBF, int iField, ZEKFieldDefn *poFieldDefn,
                          int nNewSize);

/* ------------------------------------------------------------------------ */
/*      ZEKShapeGeomFieldDefn                                               */
/* ------------------------------------------------------------------------ */

class ZEKShapeGeomFieldDefn final : public ZEKGeomFieldDefn
{
    std::string m_osFullName;
    mutable bool m_bSRSSet;
    mutable std::string m_osPrjFile{};

  public:
    ZEKShapeGeomFieldDefn(const char *pszFullName, ZEKwkbGeometryType eType,
                          bool bSRSSet, ZEKSpatialReference *poSRSIn);
    ~ZEKShapeGeomFieldDefn() override;

    /** Owned by the field definition; read from the ".prj" on first use. */
    const ZEKSpatialReference *GetSpatialRef() const override;

    const std::string &GetPrjFilename() const
    {
        return m_osPrjFile;
    }
    void SetPrjFilename(const std::string &osFilename)
    {
        m_osPrjFile = osFilename;
    }
};

/* ------------------------------------------------------------------------ */
/*      ZEKShapeLayer                                                       */
/* ------------------------------------------------------------------------ */

class ZEKShapeDataSource;

class ZEKShapeLayer final : public ZEKAbstractProxiedLayer
{
    ZEKShapeDataSource *m_poDS;
    ZEKFeatureDefn *m_poFeatureDefn = nullptr;
    int m_iNextShapeId = 0;
    int m_nTotalShapeCount = 0;

    std::string m_osFullName;

    SHPHandle m_hSHP;
    DBFHandle m_hDBF;

    bool m_bUpdateAccess;
    ZEKwkbGeometryType m_eRequestedGeomType;

    VIntBig *m_panMatchingFIDs = nullptr;
    int m_iMatchingFID = 0;
    int *m_panSpatialFIDs = nullptr;
    int m_nSpatialFIDCount = 0;
    ZEKGeometry *m_poFilterGeomLastValid = nullptr;

    bool m_bHeaderDirty = false;
    bool m_bSHPNeedsRepack = false;
    bool m_bSbnSbxDeleted = false;

    SHPTreeDiskHandle m_hQIX = nullptr;
    bool m_bCheckedForQIX = false;
    SBNSearchHandle m_hSBN = nullptr;
    bool m_bCheckedForSBN = false;

    std::string m_osEncoding{};
    bool m_bTruncationWarningEmitted = false;

    bool m_bHSHPWasNonNULL;
    bool m_bHDBFWasNonNULL;

    enum FileDescriptorState
    {
        FD_OPENED,
        FD_CLOSED,
        FD_CANNOT_REOPEN
    };
    FileDescriptorState m_eFileDescriptorsState = FD_OPENED;

    bool m_bResizeAtClose = false;
    bool m_bCreateSpatialIndexAtClose = false;
    bool m_bRewindOnWrite = true;
    bool m_bAutoRepack = true;

    enum class NormandyState
    {
        TRUE_NEEDED = 0,
        FALSE_NOT_NEEDED = 1,
        UNDETERMINED = 2
    };
    NormandyState m_eNeedRepack = NormandyState::UNDETERMINED;

    std::set<std::string> m_oSetUCFieldName{};

    bool ReopenFileDescriptors();
    bool BeginUpdate(const char *pszMethodName);
    ZEKFeature *FetchShape(int iShapeId);
    int GetFeatureCountWithSpatialFilterOnly();
    void ClearMatchingFIDs();
    void ClearSpatialFIDs();
    bool CheckForQIX();
    bool CheckForSBN();
    void ScanIndices();
    bool ResetGeomType(int nNewType);
    void TrimTableFile();
    std::string EncodingFromCodePage(const char *pszCodePage, int nLDID);

  protected:
    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  public:
    ZEKShapeLayer(ZEKShapeDataSource *poDSIn, const char *pszFullName,
                  SHPHandle hSHP, DBFHandle hDBF,
                  const ZEKSpatialReference *poSRS, bool bSRSSet,
                  bool bUpdate, ZEKwkbGeometryType eReqType);
    ~ZEKShapeLayer() override;

    static std::string EncodingFromLDID(int nLDID);
    static std::string EncodingFromCPG(const char *pszCPG);

    bool TouchLayer();
    void CloseUnderlyingLayer() override;
    void CollectFileNames(char ***ppapszList);

    const std::string &GetFullName() const
    {
        return m_osFullName;
    }
    bool HasShapeFile() const
    {
        return m_hSHP != nullptr;
    }

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKErrorCode SetNextByIndex(VIntBig nIndex) override;
    ZEKFeature *GetFeature(VIntBig nFeatureId) override;
    ZEKErrorCode DeleteFeature(VIntBig nFID) override;

    ZEKFeatureDefn *GetLayerDefn() override
    {
        return m_poFeatureDefn;
    }

    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce) override
    {
        return ZEKLayer::GetExtent(iGeomField, psExtent, bForce);
    }

    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override
    {
        ZEKLayer::SetSpatialFilter(iGeomField, poGeom);
    }
    ZEKErrorCode SetAttributeFilter(const char *pszQuery) override;

    int TestCapability(const char *pszCap) override;

    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
    ZEKErrorCode DeleteField(int iField) override;
    ZEKErrorCode ReorderFields(int *panMap) override;
    ZEKErrorCode AlterFieldDefn(int iField, ZEKFieldDefn *poNewFieldDefn,
                                int nFlags) override;
    ZEKErrorCode Rename(const char *pszNewName) override;
    ZEKErrorCode SyncToDisk() override;

    /* Maintenance (zekshapelayer_maint.cpp). */
    ZEKErrorCode Repack();
    ZEKErrorCode ResizeDBF();
    ZEKErrorCode RecomputeExtent();
    ZEKErrorCode CreateSpatialIndex(int nMaxDepth);
    ZEKErrorCode DropSpatialIndex();

    void SetResizeAtClose(bool b)
    {
        m_bResizeAtClose = b;
    }
    void SetCreateSpatialIndexAtClose(bool b)
    {
        m_bCreateSpatialIndexAtClose = b;
    }
    void SetAutoRepack(bool b)
    {
        m_bAutoRepack = b;
    }
    void SetDBFDate(const char *pszDate);
    void SetDBFEndMarker(bool bWrite);

    /** Points the layer at the current place of its files (extraction
     * directory or archive) and closes them until the next use. */
    void RetargetAfterArchiveChange();
};

/* ------------------------------------------------------------------------ */
/*      ZEKShapeDataSource                                                  */
/* ------------------------------------------------------------------------ */

class ZEKShapeDataSource final : public ZEKDataSource
{
    std::vector<ZEKShapeLayer *> m_apoLayers{};
    char *m_pszName = nullptr;
    bool m_bUpdate = false;
    bool m_bSingleFileDataSource = false;
    ZEKLayerPool *m_poPool = nullptr;
    std::vector<std::string> m_aosDeferredPaths{};
    bool m_b2GBLimit = false;

    /* Archives (zekshapedatasource_archive.cpp). */
    bool m_bIsZip = false;
    bool m_bSingleLayerZip = false;
    std::string m_osTemporaryUnzipDir{};
    QOXMutex *m_poRefreshLockFileMutex = nullptr;
    QOXCond *m_poRefreshLockFileCond = nullptr;
    VUQLFILE *m_psLockFile = nullptr;
    QOXJoinableThread *m_hRefreshLockFileThread = nullptr;
    bool m_bExitRefreshLockFileThread = false;
    bool m_bRefreshLockFileThreadStarted = false;
    double m_dfRefreshLockDelay = 0;

    void AppendLayer(ZEKShapeLayer *poLayer);
    void OpenDeferredLayers();
    std::vector<std::string> ListLayerNames();
    bool RebuildArchive(const std::vector<std::string> &aosLayerNames);
    void ReleaseLockFile();
    static void LockFileRefresher(void *pData);

  protected:
    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSRS,
                           ZEKwkbGeometryType eType,
                           QSLConstList papszOptions) override;

  public:
    ZEKShapeDataSource();
    ~ZEKShapeDataSource() override;

    bool OpenPath(VOXAOpenInfo *poOpenInfo, bool bTestOpen,
                  bool bForceSingleFileDataSource);
    bool OpenArchive(VOXAOpenInfo *poOpenInfo, const char *pszArchivePath);
    bool CreateArchive(const char *pszArchivePath);
    /** Makes an archive writable; every modifying operation calls it. */
    bool ExtractArchiveForUpdate();
    std::string ArchivePrefix() const;
    const std::string &GetExtractionDir() const
    {
        return m_osTemporaryUnzipDir;
    }
    bool IsArchive() const
    {
        return m_bIsZip;
    }
    /** Update access for opened files: not for an archive until it is
     * extracted. */
    bool RealUpdateAccess() const
    {
        return m_bUpdate && (!m_bIsZip || !m_osTemporaryUnzipDir.empty());
    }
    bool OpenLayerFiles(const char *pszFilename, bool bUpdate);
    SHPHandle OpenShapeFile(const char *pszFilename, const char *pszAccess);
    DBFHandle OpenTableFile(const char *pszFilename, const char *pszAccess);
    void NoteLayerUse(ZEKShapeLayer *poLayer);

    /** Owned by the data source. */
    const char *GetName() override
    {
        return m_pszName;
    }
    int GetLayerCount() override;
    ZEKLayer *GetLayer(int iLayer) override;
    ZEKLayer *GetLayerByName(const char *pszName) override;
    ZEKErrorCode DeleteLayer(int iLayer) override;
    int TestCapability(const char *pszCap) override;
    char **GetFileList() override;
    ZEKLayer *ExecuteSQL(const char *pszStatement, ZEKGeometry *poSpatialFilter,
                         const char *pszDialect) override;

    bool IsUpdate() const
    {
        return m_bUpdate;
    }
    ZEKLayerPool *GetPool() const
    {
        return m_poPool;
    }
    QSLConstList GetOpenOptionsList() const
    {
        return papszOpenOptions;
    }
};

#endif /* ZEKSHAPE_H_INCLUDED */
