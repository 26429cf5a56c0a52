/*
 * zek_gensql.h: the result layer of a SELECT in the built-in SQL dialect.
 *
 * ZEKGenSQLResultsLayer    serves the rows of a parsed and resolved SELECT
 *                          by reading the source layers of a dataset:
 *                          translated features (recordset mode), one row of
 *                          column summaries (summary record mode) or one row
 *                          per distinct value (distinct list mode).
 * ZEKGenSQLGeomFieldDefn   a result geometry field that may force the
 *                          geometry type asked for by a CAST.
 *
 * Datasets build these layers from ExecuteSQL; callers release them with
 * the dataset's ReleaseResultSet.
 */
#ifndef ZEK_GENSQL_H_INCLUDED
#define ZEK_GENSQL_H_INCLUDED

#include "swq.h"
#include "zeksf_frmts.h"

#include <memory>
#include <vector>

class QOX_DLL ZEKGenSQLGeomFieldDefn final : public ZEKGeomFieldDefn
{
  public:
    explicit ZEKGenSQLGeomFieldDefn(const char *pszName,
                                    ZEKwkbGeometryType eType = wkbUnknown)
        : ZEKGeomFieldDefn(pszName, eType)
    {
    }
    ~ZEKGenSQLGeomFieldDefn() override;

    /** A CAST asked for a geometry type: values are converted to it. */
    int force_geom_type = FALSE;
};

class QOX_DLL ZEKGenSQLResultsLayer final : public ZEKLayer
{
    /** The dataset the statement runs on (not owned). */
    VOXADataset *src_dataset = nullptr;
    /** The layer of table 0 (not owned). */
    ZEKLayer *src_layer = nullptr;
    std::unique_ptr<swq_select> select{};
    /** WHERE text installed as attribute filter on src_layer, or null. */
    char *where_text = nullptr;
    /** One layer per table definition, in table order (not owned). */
    std::vector<ZEKLayer *> table_layers{};
    /** One reference held. */
    ZEKFeatureDefn *result_defn = nullptr;
    /** Per result geometry field: the src_layer geometry field it copies,
     * or -1. */
    std::vector<int> geom_field_map{};
    VIntBig fid_index_size = 0;
    /** FIDs of src_layer in result order; null for source order. */
    std::unique_ptr<VIntBig[]> fid_index{};
    int order_index_valid = FALSE;
    VIntBig next_index = 0;
    /** Summary row, or template of the distinct rows. */
    ZEKFeature *summary_feature = nullptr;
    /** Attribute field count of src_layer. */
    int special_field_base = 0;
    /** Datasets opened for tables of other data sources. */
    std::vector<VOXADataset *> extra_datasets{};
    VIntBig iterated_count = -1;
    std::vector<QOXString> distinct_list{};

    /* Per result column: its index among the result attribute fields or
     * among the result geometry fields, and which of the two kinds. */
    std::vector<int> m_anColumnTarget{};
    std::vector<bool> m_abColumnIsGeom{};
    /* Kind of each ORDER BY key. */
    std::vector<ZEKFieldType> m_aeSortKind{};
    /* Result rows still to skip for the offset when this layer filters by
     * itself (the offset then counts rows that pass its own filters). */
    VIntBig m_nRowsToSkip = 0;

    void BuildResultFields();
    void AddImplicitGeometry();
    void AnnounceIgnoredFields();
    void ApplyFiltersToSource();
    void ClearFilters();
    bool FiltersHere();
    bool MustEvaluateSpatialFilter();
    void DropOrderIndex();
    void CreateOrderByIndex();
    bool PrepareSummary();
    ZEKFeature *TranslateFeature(ZEKFeature *poSrcFeature);
    QOXString BuildJoinFilter(const swq_expr_node *poNode, int iSecondaryTable,
                              ZEKLayer *poSecondaryLayer,
                              ZEKFeature *poSrcFeature);
    bool PassesOwnFilters(ZEKFeature *poFeature);

  public:
    /** Takes ownership of poSelect; poSpatialFilter (may be null) is
     * copied. pszWHERE is the statement's WHERE written back as text, or
     * null; pszDialect the dialect asked for, or null. */
    ZEKGenSQLResultsLayer(VOXADataset *poSrcDS, swq_select *poSelect,
                          ZEKGeometry *poSpatialFilter, const char *pszWHERE,
                          const char *pszDialect);
    ~ZEKGenSQLResultsLayer() override;

    ZEKGeometry *GetSpatialFilter() override;
    void SetSpatialFilter(ZEKGeometry *poGeom) override;
    void SetSpatialFilter(int iGeomField, ZEKGeometry *poGeom) override;
    ZEKErrorCode SetAttributeFilter(const char *pszQuery) override;

    void ResetReading() override;
    ZEKFeature *GetNextFeature() override;
    ZEKErrorCode SetNextByIndex(VIntBig nIndex) override;
    ZEKFeature *GetFeature(VIntBig nFID) override;

    ZEKFeatureDefn *GetLayerDefn() override;
    VIntBig GetFeatureCount(int bForce = TRUE) override;
    ZEKErrorCode GetExtent(int iGeomField, ZEKEnvelope *psExtent,
                           int bForce = TRUE) override;
    ZEKErrorCode GetExtent(ZEKEnvelope *psExtent, int bForce = TRUE) override;
    int TestCapability(const char *pszCap) override;
};

#endif /* ZEK_GENSQL_H_INCLUDED */
