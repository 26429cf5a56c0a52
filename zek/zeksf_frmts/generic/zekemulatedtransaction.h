/*
 * zekemulatedtransaction.h: transactions for data sources whose format has
 * none, run by something that can snapshot and restore their storage.
 *
 * IZEKTransactionBehaviour        does the snapshot work (for instance copies
 *                                 the files aside at the start and back on
 *                                 rollback); it may close and reopen the
 *                                 data source while doing so.
 * ZEKDataSourceWithTransaction    the wrapper data source; it hands out its
 *                                 own layer objects, which stay valid across
 *                                 a reopen and are re-bound by name.
 * ZEKLayerWithTransaction         such a layer object.
 *
 * The library supplies no behaviour of its own. No locking: one thread at a
 * time.
 */
#ifndef ZEKEMULATEDTRANSACTION_H_INCLUDED
#define ZEKEMULATEDTRANSACTION_H_INCLUDED

#include "zeklayerdecorator.h"

#include <map>
#include <set>
#include <string>

class QOX_DLL IZEKTransactionBehaviour
{
  public:
    virtual ~IZEKTransactionBehaviour();

    /* Each gets the base data source by reference and may replace it (for
     * instance by a reopened data source, deleting the old one); it then
     * sets bOutHasReopenedDS to TRUE. Each returns a vector error code. */
    virtual ZEKErrorCode StartEmulated(ZEKDataSource *&poDSInOut,
                                       int &bOutHasReopenedDS) = 0;
    virtual ZEKErrorCode CommitEmulated(ZEKDataSource *&poDSInOut,
                                        int &bOutHasReopenedDS) = 0;
    virtual ZEKErrorCode RollbackEmulated(ZEKDataSource *&poDSInOut,
                                          int &bOutHasReopenedDS) = 0;
};

class ZEKDataSourceWithTransaction;

class QOX_DLL ZEKLayerWithTransaction : public ZEKLayerDecorator
{
    friend class ZEKDataSourceWithTransaction;

  protected:
    ZEKDataSourceWithTransaction *m_poOwnerDS;
    ZEKFeatureDefn *m_poOwnDefn = nullptr;

    ZEKErrorCode ISetFeature(ZEKFeature *poFeature) override;
    ZEKErrorCode ICreateFeature(ZEKFeature *poFeature) override;

  public:
    ZEKLayerWithTransaction(ZEKDataSourceWithTransaction *poOwnerDS,
                            ZEKLayer *poBaseLayer);
    ~ZEKLayerWithTransaction() override;

    const char *GetName() override;
    /** Owned by the layer; the same object for the layer's whole life. */
    ZEKFeatureDefn *GetLayerDefn() override;

    ZEKFeature *GetNextFeature() override;
    ZEKFeature *GetFeature(VIntBig nFID) override;

    ZEKErrorCode CreateField(ZEKFieldDefn *poField,
                             int bApproxOK = TRUE) override;
    ZEKErrorCode CreateGeomField(ZEKGeomFieldDefn *poField,
                                 int bApproxOK = TRUE) override;
    ZEKErrorCode DeleteField(int iField) override;
    ZEKErrorCode ReorderFields(int *panMap) override;
    ZEKErrorCode AlterFieldDefn(int iField, ZEKFieldDefn *poNewFieldDefn,
                                int nFlagsIn) override;
    ZEKErrorCode Rename(const char *pszNewName) override;
};

class QOX_DLL ZEKDataSourceWithTransaction : public ZEKDataSource
{
  protected:
    ZEKDataSource *m_poBaseDS;
    IZEKTransactionBehaviour *m_poBehaviour;
    int m_bOwnsBaseDS;
    int m_bOwnsBehaviour;
    int m_bTransactionActive = FALSE;
    std::map<QOXString, ZEKLayerWithTransaction *> m_oWrapperByName{};
    std::set<ZEKLayerWithTransaction *> m_oWrappers{};
    std::set<ZEKLayer *> m_oOpenResultSets{};

    ZEKLayer *WrapBaseLayer(ZEKLayer *poLayer);
    void RebindWrappers();

    ZEKLayer *ICreateLayer(const char *pszName,
                           const ZEKSpatialReference *poSpatialRef,
                           ZEKwkbGeometryType eGType,
                           QSLConstList papszOptions) override;

  public:
    ZEKDataSourceWithTransaction(ZEKDataSource *poBaseDataSource,
                                 IZEKTransactionBehaviour *poTransactionBehaviour,
                                 int bTakeOwnershipDataSource,
                                 int bTakeOwnershipTransactionBehaviour);
    ~ZEKDataSourceWithTransaction() override;

    const char *GetName() override;

    int GetLayerCount() override;
    /** Owned by the data source. */
    ZEKLayer *GetLayer(int iLayer) override;
    ZEKLayer *GetLayerByName(const char *pszName) override;
    ZEKErrorCode DeleteLayer(int iLayer) override;
    bool IsLayerPrivate(int iLayer) const override;
    ZEKLayer *CopyLayer(ZEKLayer *poSrcLayer, const char *pszNewName,
                        QSLConstList papszOptions = nullptr) override;

    int TestCapability(const char *pszCap) override;

    using ZEKDataSource::ExecuteSQL;
    /** The base data source's result, unwrapped; release it with
     * ReleaseResultSet of this data source. */
    ZEKLayer *ExecuteSQL(const char *pszStatement,
                         ZEKGeometry *poSpatialFilter,
                         const char *pszDialect) override;
    void ReleaseResultSet(ZEKLayer *poResultsSet) override;

    ZEKErrorCode StartTransaction(int bForce = FALSE) override;
    ZEKErrorCode CommitTransaction() override;
    ZEKErrorCode RollbackTransaction() override;

    ZEKStyleTable *GetStyleTable() override;
    void SetStyleTableDirectly(ZEKStyleTable *poStyleTable) override;
    void SetStyleTable(ZEKStyleTable *poStyleTable) override;
    void FlushCache(bool bAtClosing = false) override;

    char **GetMetadata(const char *pszDomain = "") override;
    QOXErr SetMetadata(QSLConstList papszMetadata,
                       const char *pszDomain = "") override;
    const char *GetMetadataItem(const char *pszName,
                                const char *pszDomain = "") override;
    QOXErr SetMetadataItem(const char *pszName, const char *pszValue,
                           const char *pszDomain = "") override;

    std::vector<std::string>
    GetFieldDomainNames(QSLConstList papszOptions = nullptr) const override;
    const ZEKFieldDomain *GetFieldDomain(const std::string &name) const override;
    bool AddFieldDomain(std::unique_ptr<ZEKFieldDomain> &&domain,
                        std::string &failureReason) override;
    bool DeleteFieldDomain(const std::string &name,
                           std::string &failureReason) override;
    bool UpdateFieldDomain(std::unique_ptr<ZEKFieldDomain> &&domain,
                           std::string &failureReason) override;

    std::shared_ptr<VOXAGroup> GetRootGroup() const override;
};

/** A new wrapper (owned by the caller) with no transaction active. */
QOX_DLL ZEKDataSource *ZEKCreateEmulatedTransactionDataSourceWrapper(
    ZEKDataSource *poBaseDataSource,
    IZEKTransactionBehaviour *poTransactionBehaviour,
    int bTakeOwnershipDataSource, int bTakeOwnershipTransactionBehaviour);

#endif /* ZEKEMULATEDTRANSACTION_H_INCLUDED */
