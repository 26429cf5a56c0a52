/*
 * voxadataset_sql.cpp: the generic SQL entry of vector datasets.
 *
 * Statements are routed by dialect and by their first words: the "SQLite"
 * dialect goes to the SQLite engine; ALTER TABLE, CREATE INDEX, DROP INDEX
 * and DROP TABLE run in place against the dataset's layers; anything else is
 * parsed as a SELECT, bound to the fields of the layers it names and served
 * by a generic results layer (a chain of UNION ALL by a union layer over
 * one results layer per SELECT).
 */
#include "voxa_priv.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "swq.h"
#include "voxa.h"
#include "voxa_flat_p.h"
#include "zek_attrind.h"
#include "zek_feature.h"
#include "zek_gensql.h"
#include "zek_geometry.h"
#include "zeksf_frmts.h"
#include "zekunionlayer.h"

#include <cstdlib>
#include <memory>
#include <vector>

/* The SQLite dialect (zek/zeksf_frmts/sqlite/zeksqliteexecutesql.cpp). */
ZEKLayer *ZEKSQLiteExecuteSQL(VOXADataset *poDS, const char *pszStatement,
                              ZEKGeometry *poSpatialFilter,
                              const char *pszDialect);

namespace
{

/* Bits of the field alteration of ALTER TABLE. */
constexpr int kAlterName = 1;
constexpr int kAlterType = 2;
constexpr int kAlterWidthPrecision = 4;

constexpr int kSpecialFieldCount = 5;

struct QSLHolder
{
    char **papsz;
    explicit QSLHolder(char **papszIn) : papsz(papszIn)
    {
    }
    ~QSLHolder()
    {
        QSLDestroy(papsz);
    }
    QSLHolder(const QSLHolder &) = delete;
    QSLHolder &operator=(const QSLHolder &) = delete;
    int Count() const
    {
        return QSLCount(papsz);
    }
    const char *operator[](int i) const
    {
        return papsz[i];
    }
};

/* The column type of an ALTER TABLE statement: a type name, optionally
 * followed by "(width)" or "(width,precision)". */
ZEKFieldType ParseColumnType(const char *pszTypeText, int *pnWidth,
                             int *pnPrecision)
{
    *pnWidth = 0;
    *pnPrecision = 0;

    QOXString osType(pszTypeText);
    const size_t nParen = osType.find('(');
    if (nParen != std::string::npos)
    {
        const char *pszArgs = pszTypeText + nParen + 1;
        *pnWidth = atoi(pszArgs);
        const char *pszComma = strchr(pszArgs, ',');
        if (pszComma != nullptr)
            *pnPrecision = atoi(pszComma + 1);
        osType.resize(nParen);
    }
    if (*pnWidth < 0)
        *pnWidth = 0;

    const char *pszType = osType.c_str();
    if (EQUAL(pszType, "INTEGER"))
        return ZFTInteger;
    if (EQUAL(pszType, "INTEGER[]"))
        return ZFTIntegerList;
    if (EQUAL(pszType, "FLOAT") || EQUAL(pszType, "NUMERIC") ||
        EQUAL(pszType, "DOUBLE") || EQUAL(pszType, "REAL"))
        return ZFTReal;
    if (EQUAL(pszType, "FLOAT[]") || EQUAL(pszType, "NUMERIC[]") ||
        EQUAL(pszType, "DOUBLE[]") || EQUAL(pszType, "REAL[]"))
        return ZFTRealList;
    if (EQUAL(pszType, "CHARACTER") || EQUAL(pszType, "TEXT") ||
        EQUAL(pszType, "STRING") || EQUAL(pszType, "VARCHAR"))
        return ZFTString;
    if (EQUAL(pszType, "TEXT[]") || EQUAL(pszType, "STRING[]") ||
        EQUAL(pszType, "VARCHAR[]"))
        return ZFTStringList;
    if (EQUAL(pszType, "DATE"))
        return ZFTDate;
    if (EQUAL(pszType, "TIME"))
        return ZFTTime;
    if (EQUAL(pszType, "TIMESTAMP") || EQUAL(pszType, "DATETIME"))
        return ZFTDateTime;

    QOXError(QE_Warning, QOXE_Unsupported,
             "Unsupported column type '%s'. Defaulting to VARCHAR", pszType);
    return ZFTString;
}

/* Tokens iFirst to the end joined without separators. */
QOXString JoinTokens(const QSLHolder &aosTokens, int iFirst)
{
    QOXString osText;
    for (int i = iFirst; i < aosTokens.Count(); i++)
        osText += aosTokens[i];
    return osText;
}

swq_field_type SQLFieldType(const ZEKFieldDefn *poFDefn)
{
    switch (poFDefn->GetType())
    {
        case ZFTInteger:
            return poFDefn->GetSubType() == ZFSTBoolean ? SWQ_BOOLEAN
                                                        : SWQ_INTEGER;
        case ZFTInteger64:
            return poFDefn->GetSubType() == ZFSTBoolean ? SWQ_BOOLEAN
                                                        : SWQ_INTEGER64;
        case ZFTReal:
            return SWQ_FLOAT;
        case ZFTString:
            return SWQ_STRING;
        case ZFTTime:
            return SWQ_TIME;
        case ZFTDate:
            return SWQ_DATE;
        case ZFTDateTime:
            return SWQ_TIMESTAMP;
        default:
            return SWQ_OTHER;
    }
}

bool LayerHasFID64(ZEKLayer *poLayer)
{
    const char *pszFID64 = poLayer->GetMetadataItem("ZLMD_FID64");
    return pszFID64 != nullptr && EQUAL(pszFID64, "YES");
}

/* The name of a FID column that the layer exposes besides its fields, or
 * null. */
const char *ExtraFIDColumn(ZEKLayer *poLayer)
{
    const char *pszFIDColumn = poLayer->GetFIDColumn();
    if (pszFIDColumn == nullptr || pszFIDColumn[0] == '\0' ||
        EQUAL(pszFIDColumn, "FID") ||
        poLayer->GetLayerDefn()->GetFieldIndex(pszFIDColumn) >= 0)
        return nullptr;
    return pszFIDColumn;
}


/* The layer a schema command names, or null after reporting
 * "<what> failed, no such layer as `<name>'." */
ZEKLayer *CommandLayer(VOXADataset *poDS, const char *pszWhat,
                       const char *pszLayerName)
{
    ZEKLayer *poLayer = poDS->GetLayerByName(pszLayerName);
    if (poLayer == nullptr)
        QOXError(QE_Failure, QOXE_Generic, "%s failed, no such layer as `%s'.",
                 pszWhat, pszLayerName);
    return poLayer;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Parse information                                                   */
/* ------------------------------------------------------------------------ */

struct VOXADataset::VOXASQLParseInfo
{
    swq_field_list sFieldList{};
    int nExtraDSCount = 0;
    VOXADataset **papoExtraDS = nullptr;
    char *pszWHERE = nullptr;
};

VOXADataset::VOXASQLParseInfo *
VOXADataset::BuildParseInfo(swq_select *psSelectInfo,
                            swq_select_parse_options *poSelectParseOptions)
{
    const bool bAllGeomFields =
        poSelectParseOptions != nullptr &&
        poSelectParseOptions->add_secondary_tables_geometry_fields;

    VOXASQLParseInfo *psParseInfo = new VOXASQLParseInfo();
    const int nTables = static_cast<int>(psSelectInfo->table_defs.size());
    std::vector<ZEKLayer *> apoTableLayers;

    int nFieldCount = 0;
    for (int iTable = 0; iTable < nTables; iTable++)
    {
        const swq_table_def &sTable = psSelectInfo->table_defs[iTable];
        VOXADataset *poTableDS = this;
        if (sTable.datasource != nullptr)
        {
            poTableDS = VOXADataset::FromHandle(
                VOXAOpenEx(sTable.datasource, VOXA_OF_VECTOR | VOXA_OF_SHARED,
                           nullptr, nullptr, nullptr));
            if (poTableDS == nullptr)
            {
                if (QOXGetLastErrorMsg()[0] == '\0')
                    QOXError(QE_Failure, QOXE_Generic,
                             "Unable to open secondary datasource `%s' "
                             "required by JOIN.",
                             sTable.datasource);
                DestroyParseInfo(psParseInfo);
                return nullptr;
            }
            psParseInfo->papoExtraDS = static_cast<VOXADataset **>(QOXRealloc(
                psParseInfo->papoExtraDS,
                sizeof(VOXADataset *) * (psParseInfo->nExtraDSCount + 1)));
            psParseInfo->papoExtraDS[psParseInfo->nExtraDSCount++] = poTableDS;
        }

        ZEKLayer *poLayer = poTableDS->GetLayerByName(sTable.table_name);
        if (poLayer == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "SELECT from table %s failed, no such table/featureclass.",
                     sTable.table_name);
            DestroyParseInfo(psParseInfo);
            return nullptr;
        }
        apoTableLayers.push_back(poLayer);

        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        nFieldCount += poDefn->GetFieldCount();
        if (iTable == 0 || bAllGeomFields)
            nFieldCount += poDefn->GetGeomFieldCount();
        if (ExtraFIDColumn(poLayer) != nullptr)
            nFieldCount++;
    }

    swq_field_list &sFieldList = psParseInfo->sFieldList;
    sFieldList.table_count = nTables;
    sFieldList.table_defs = psSelectInfo->table_defs.data();
    const int nRoom = nFieldCount + kSpecialFieldCount;
    sFieldList.names =
        static_cast<char **>(QOXCalloc(nRoom, sizeof(char *)));
    sFieldList.types = static_cast<swq_field_type *>(
        QOXCalloc(nRoom, sizeof(swq_field_type)));
    sFieldList.table_ids = static_cast<int *>(QOXCalloc(nRoom, sizeof(int)));
    sFieldList.ids = static_cast<int *>(QOXCalloc(nRoom, sizeof(int)));

    const auto Append = [&sFieldList](const char *pszName, swq_field_type eType,
                                      int iTable, int iId)
    {
        sFieldList.names[sFieldList.count] = const_cast<char *>(pszName);
        sFieldList.types[sFieldList.count] = eType;
        sFieldList.table_ids[sFieldList.count] = iTable;
        sFieldList.ids[sFieldList.count] = iId;
        sFieldList.count++;
    };

    int nSpecialBase = 0;
    for (int iTable = 0; iTable < nTables; iTable++)
    {
        ZEKLayer *poLayer = apoTableLayers[iTable];
        ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
        const int nLayerFields = poDefn->GetFieldCount();
        for (int iField = 0; iField < nLayerFields; iField++)
        {
            const ZEKFieldDefn *poFDefn = poDefn->GetFieldDefn(iField);
            Append(poFDefn->GetNameRef(), SQLFieldType(poFDefn), iTable,
                   iField);
        }
        if (iTable == 0)
            nSpecialBase = sFieldList.count;
        if (iTable == 0 || bAllGeomFields)
        {
            for (int iGeom = 0; iGeom < poDefn->GetGeomFieldCount(); iGeom++)
            {
                const char *pszName =
                    poDefn->GetGeomFieldDefn(iGeom)->GetNameRef();
                Append(pszName[0] != '\0' ? pszName : "_zek_geometry_",
                       SWQ_GEOMETRY, iTable,
                       nLayerFields + kSpecialFieldCount + iGeom);
            }
        }
    }

    if (psSelectInfo->expand_wildcard(
            &sFieldList,
            poSelectParseOptions != nullptr &&
                poSelectParseOptions->always_prefix_with_table_name) != QE_None)
    {
        DestroyParseInfo(psParseInfo);
        return nullptr;
    }

    const bool bFID64 = nTables > 0 && LayerHasFID64(apoTableLayers[0]);
    static const char *const apszSpecialNames[kSpecialFieldCount] = {
        "FID", "ZEK_GEOMETRY", "ZEK_STYLE", "ZEK_GEOM_WKT", "ZEK_GEOM_AREA"};
    const swq_field_type aeSpecialTypes[kSpecialFieldCount] = {
        bFID64 ? SWQ_INTEGER64 : SWQ_INTEGER, SWQ_STRING, SWQ_STRING,
        SWQ_STRING, SWQ_FLOAT};
    for (int i = 0; i < kSpecialFieldCount; i++)
        Append(apszSpecialNames[i], aeSpecialTypes[i], 0, nSpecialBase + i);

    for (int iTable = 0; iTable < nTables; iTable++)
    {
        ZEKLayer *poLayer = apoTableLayers[iTable];
        const char *pszFIDColumn = ExtraFIDColumn(poLayer);
        if (pszFIDColumn == nullptr)
            continue;
        Append(pszFIDColumn,
               LayerHasFID64(poLayer) ? SWQ_INTEGER64 : SWQ_INTEGER, iTable,
               poLayer->GetLayerDefn()->GetFieldCount());
    }

    if (psSelectInfo->parse(&sFieldList, poSelectParseOptions) != QE_None)
    {
        DestroyParseInfo(psParseInfo);
        return nullptr;
    }

    if (psSelectInfo->where_expr != nullptr)
        psParseInfo->pszWHERE =
            psSelectInfo->where_expr->Unparse(&sFieldList, '"');

    return psParseInfo;
}

void VOXADataset::DestroyParseInfo(VOXASQLParseInfo *psParseInfo)
{
    if (psParseInfo == nullptr)
        return;
    QOXFree(psParseInfo->sFieldList.names);
    QOXFree(psParseInfo->sFieldList.types);
    QOXFree(psParseInfo->sFieldList.table_ids);
    QOXFree(psParseInfo->sFieldList.ids);
    for (int i = 0; i < psParseInfo->nExtraDSCount; i++)
        VOXAClose(VOXADataset::ToHandle(psParseInfo->papoExtraDS[i]));
    QOXFree(psParseInfo->papoExtraDS);
    QOXFree(psParseInfo->pszWHERE);
    delete psParseInfo;
}

ZEKLayer *VOXADataset::BuildLayerFromSelectInfo(
    swq_select *psSelectInfo, ZEKGeometry *poSpatialFilter,
    const char *pszDialect, swq_select_parse_options *poSelectParseOptions)
{
    std::unique_ptr<swq_select> poSelectOwner(psSelectInfo);
    VOXASQLParseInfo *psParseInfo =
        BuildParseInfo(psSelectInfo, poSelectParseOptions);
    if (psParseInfo == nullptr)
        return nullptr;

    ZEKLayer *poResults = new ZEKGenSQLResultsLayer(
        this, poSelectOwner.release(), poSpatialFilter, psParseInfo->pszWHERE,
        pszDialect);
    DestroyParseInfo(psParseInfo);
    return poResults;
}

/* ------------------------------------------------------------------------ */
/*      ExecuteSQL                                                          */
/* ------------------------------------------------------------------------ */

int VOXADataset::IsGenericSQLDialect(const char *pszDialect)
{
    return pszDialect != nullptr &&
           (EQUAL(pszDialect, "ZEKSQL") || EQUAL(pszDialect, "SQLITE"));
}

ZEKLayer *VOXADataset::ExecuteSQL(const char *pszStatement,
                                  ZEKGeometry *poSpatialFilter,
                                  const char *pszDialect)
{
    return ExecuteSQL(pszStatement, poSpatialFilter, pszDialect, nullptr);
}

ZEKLayer *VOXADataset::ExecuteSQL(
    const char *pszStatement, ZEKGeometry *poSpatialFilter,
    const char *pszDialect, swq_select_parse_options *poSelectParseOptions)
{
    if (pszStatement == nullptr)
        pszStatement = "";

    if (pszDialect != nullptr && EQUAL(pszDialect, "SQLite"))
        return ZEKSQLiteExecuteSQL(this, pszStatement, poSpatialFilter,
                                   pszDialect);

    if (STARTS_WITH_CI(pszStatement, "CREATE INDEX"))
    {
        ProcessSQLCreateIndex(pszStatement);
        return nullptr;
    }
    if (STARTS_WITH_CI(pszStatement, "DROP INDEX"))
    {
        ProcessSQLDropIndex(pszStatement);
        return nullptr;
    }
    if (STARTS_WITH_CI(pszStatement, "DROP TABLE"))
    {
        ProcessSQLDropTable(pszStatement);
        return nullptr;
    }
    if (STARTS_WITH_CI(pszStatement, "ALTER TABLE"))
    {
        const QSLHolder aosTokens(QSLTokenizeString(pszStatement));
        const int nTokens = aosTokens.Count();
        if (nTokens >= 4 && EQUAL(aosTokens[3], "ADD"))
        {
            ProcessSQLAlterTableAddColumn(pszStatement);
        }
        else if (nTokens >= 4 && EQUAL(aosTokens[3], "DROP"))
        {
            ProcessSQLAlterTableDropColumn(pszStatement);
        }
        else if (nTokens == 6 && EQUAL(aosTokens[3], "RENAME") &&
                 EQUAL(aosTokens[4], "TO"))
        {
            ZEKLayer *poLayer = GetLayerByName(aosTokens[2]);
            if (poLayer == nullptr)
                QOXError(QE_Failure, QOXE_Generic, "Invalid layer name");
            else
                poLayer->Rename(aosTokens[5]);
        }
        else if (nTokens < 4)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unsupported ALTER TABLE command : %s", pszStatement);
        }
        else if (EQUAL(aosTokens[3], "RENAME"))
        {
            ProcessSQLAlterTableRenameColumn(pszStatement);
        }
        else if (EQUAL(aosTokens[3], "ALTER"))
        {
            ProcessSQLAlterTableAlterColumn(pszStatement);
        }
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unsupported ALTER TABLE command : %s", pszStatement);
        }
        return nullptr;
    }

    swq_select *psSelectInfo = new swq_select();
    const int bCustomFuncs =
        poSelectParseOptions != nullptr &&
        poSelectParseOptions->custom_func_registrar != nullptr;
    if (psSelectInfo->preparse(pszStatement, bCustomFuncs) != QE_None)
    {
        delete psSelectInfo;
        return nullptr;
    }

    if (psSelectInfo->union_all_next == nullptr)
        return BuildLayerFromSelectInfo(psSelectInfo, poSpatialFilter,
                                        pszDialect, poSelectParseOptions);

    std::vector<ZEKLayer *> apoLayers;
    swq_select *psCurrent = psSelectInfo;
    while (psCurrent != nullptr)
    {
        swq_select *psNext = psCurrent->union_all_next;
        psCurrent->union_all_next = nullptr;
        ZEKLayer *poLayer = BuildLayerFromSelectInfo(
            psCurrent, poSpatialFilter, pszDialect, poSelectParseOptions);
        if (poLayer == nullptr)
        {
            for (ZEKLayer *poBuilt : apoLayers)
                delete poBuilt;
            delete psNext;
            return nullptr;
        }
        apoLayers.push_back(poLayer);
        psCurrent = psNext;
    }

    ZEKLayer **papoLayers = static_cast<ZEKLayer **>(
        QOXMalloc(sizeof(ZEKLayer *) * apoLayers.size()));
    for (size_t i = 0; i < apoLayers.size(); i++)
        papoLayers[i] = apoLayers[i];
    return new ZEKUnionLayer("SELECT", static_cast<int>(apoLayers.size()),
                             papoLayers, TRUE);
}

void VOXADataset::ReleaseResultSet(ZEKLayer *poResultsSet)
{
    delete poResultsSet;
}

ZEKErrorCode VOXADataset::AbortSQL()
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "AbortSQL is not supported for this driver.");
    return ZEKERR_UNSUPPORTED_OPERATION;
}

/* ------------------------------------------------------------------------ */
/*      Schema statements                                                   */
/* ------------------------------------------------------------------------ */

ZEKErrorCode VOXADataset::ProcessSQLCreateIndex(const char *pszSQLCommand)
{
    const QSLHolder aosTokens(QSLTokenizeString(pszSQLCommand));
    if (aosTokens.Count() != 6 || !EQUAL(aosTokens[0], "CREATE") ||
        !EQUAL(aosTokens[1], "INDEX") || !EQUAL(aosTokens[2], "ON") ||
        !EQUAL(aosTokens[4], "USING"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Syntax error in CREATE INDEX command.\nWas '%s'\nShould be "
                 "of form 'CREATE INDEX ON <table> USING <field>'",
                 pszSQLCommand);
        return ZEKERR_FAILURE;
    }

    ZEKLayer *poLayer = CommandLayer(this, "CREATE INDEX ON", aosTokens[3]);
    if (poLayer == nullptr)
        return ZEKERR_FAILURE;
    if (poLayer->GetIndex() == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "CREATE INDEX ON not supported by this driver.");
        return ZEKERR_FAILURE;
    }

    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    const int iField = poDefn->GetFieldIndex(aosTokens[5]);
    if (iField < 0 || iField >= poDefn->GetFieldCount())
    {
        QOXError(QE_Failure, QOXE_Generic, "`%s' failed, field not found.",
                 pszSQLCommand);
        return ZEKERR_FAILURE;
    }

    const ZEKErrorCode eErr = poLayer->GetIndex()->CreateFieldIndex(iField);
    if (eErr == ZEKERR_NONE)
        return poLayer->GetIndex()->IndexLayerFeatures(iField);
    if (QOXGetLastErrorMsg()[0] == '\0')
        QOXError(QE_Failure, QOXE_Generic, "Cannot '%s'", pszSQLCommand);
    return eErr;
}

ZEKErrorCode VOXADataset::ProcessSQLDropIndex(const char *pszSQLCommand)
{
    const QSLHolder aosTokens(QSLTokenizeString(pszSQLCommand));
    const int nTokens = aosTokens.Count();
    if ((nTokens != 4 && nTokens != 6) || !EQUAL(aosTokens[0], "DROP") ||
        !EQUAL(aosTokens[1], "INDEX") || !EQUAL(aosTokens[2], "ON") ||
        (nTokens == 6 && !EQUAL(aosTokens[4], "USING")))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Syntax error in DROP INDEX command.\nWas '%s'\nShould be "
                 "of form 'DROP INDEX ON <table> [USING <field>]'",
                 pszSQLCommand);
        return ZEKERR_FAILURE;
    }

    ZEKLayer *poLayer = CommandLayer(this, "DROP INDEX ON", aosTokens[3]);
    if (poLayer == nullptr)
        return ZEKERR_FAILURE;
    ZEKLayerAttrIndex *poIndexSet = poLayer->GetIndex();
    if (poIndexSet == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Indexes not supported by this driver.");
        return ZEKERR_FAILURE;
    }

    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    if (nTokens == 4)
    {
        for (int iField = 0; iField < poDefn->GetFieldCount(); iField++)
        {
            if (poIndexSet->GetIndexOfField(iField) == nullptr)
                continue;
            const ZEKErrorCode eErr = poIndexSet->DropFieldIndex(iField);
            if (eErr != ZEKERR_NONE)
                return eErr;
        }
        return ZEKERR_NONE;
    }

    const int iField = poDefn->GetFieldIndex(aosTokens[5]);
    if (iField < 0 || iField >= poDefn->GetFieldCount())
    {
        QOXError(QE_Failure, QOXE_Generic, "`%s' failed, field not found.",
                 pszSQLCommand);
        return ZEKERR_FAILURE;
    }
    return poIndexSet->DropFieldIndex(iField);
}

ZEKErrorCode VOXADataset::ProcessSQLDropTable(const char *pszSQLCommand)
{
    const QSLHolder aosTokens(QSLTokenizeString(pszSQLCommand));
    if (aosTokens.Count() != 3 || !EQUAL(aosTokens[0], "DROP") ||
        !EQUAL(aosTokens[1], "TABLE"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Syntax error in DROP TABLE command.\nWas '%s'\nShould be "
                 "of form 'DROP TABLE <table>'",
                 pszSQLCommand);
        return ZEKERR_FAILURE;
    }

    for (int iLayer = 0; iLayer < GetLayerCount(); iLayer++)
    {
        ZEKLayer *poLayer = GetLayer(iLayer);
        if (poLayer != nullptr && EQUAL(poLayer->GetName(), aosTokens[2]))
            return DeleteLayer(iLayer);
    }

    QOXError(QE_Failure, QOXE_Generic,
             "DROP TABLE failed, no such layer as `%s'.", aosTokens[2]);
    return ZEKERR_FAILURE;
}

ZEKErrorCode VOXADataset::ProcessSQLAlterTableAddColumn(
    const char *pszSQLCommand)
{
    const QSLHolder aosTokens(QSLTokenizeString(pszSQLCommand));
    const int nTokens = aosTokens.Count();
    const char *pszLayerName = nullptr;
    const char *pszColumnName = nullptr;
    int iTypeToken = 0;
    if (nTokens >= 7 && EQUAL(aosTokens[0], "ALTER") &&
        EQUAL(aosTokens[1], "TABLE") && EQUAL(aosTokens[3], "ADD") &&
        EQUAL(aosTokens[4], "COLUMN"))
    {
        pszLayerName = aosTokens[2];
        pszColumnName = aosTokens[5];
        iTypeToken = 6;
    }
    else if (nTokens >= 6 && EQUAL(aosTokens[0], "ALTER") &&
             EQUAL(aosTokens[1], "TABLE") && EQUAL(aosTokens[3], "ADD"))
    {
        pszLayerName = aosTokens[2];
        pszColumnName = aosTokens[4];
        iTypeToken = 5;
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Syntax error in ALTER TABLE ADD COLUMN command.\nWas "
                 "'%s'\nShould be of form 'ALTER TABLE <layername> ADD "
                 "[COLUMN] <columnname> <columntype>'",
                 pszSQLCommand);
        return ZEKERR_FAILURE;
    }

    ZEKLayer *poLayer = CommandLayer(this, pszSQLCommand, pszLayerName);
    if (poLayer == nullptr)
        return ZEKERR_FAILURE;

    int nWidth = 0;
    int nPrecision = 0;
    const QOXString osType = JoinTokens(aosTokens, iTypeToken);
    const ZEKFieldType eType =
        ParseColumnType(osType.c_str(), &nWidth, &nPrecision);

    ZEKFieldDefn oField(pszColumnName, eType);
    oField.SetWidth(nWidth);
    oField.SetPrecision(nPrecision);
    return poLayer->CreateField(&oField, TRUE);
}

ZEKErrorCode
VOXADataset::ProcessSQLAlterTableDropColumn(const char *pszSQLCommand)
{
    const QSLHolder aosTokens(QSLTokenizeString(pszSQLCommand));
    const int nTokens = aosTokens.Count();
    const char *pszLayerName = nullptr;
    const char *pszColumnName = nullptr;
    if (nTokens == 6 && EQUAL(aosTokens[0], "ALTER") &&
        EQUAL(aosTokens[1], "TABLE") && EQUAL(aosTokens[3], "DROP") &&
        EQUAL(aosTokens[4], "COLUMN"))
    {
        pszLayerName = aosTokens[2];
        pszColumnName = aosTokens[5];
    }
    else if (nTokens == 5 && EQUAL(aosTokens[0], "ALTER") &&
             EQUAL(aosTokens[1], "TABLE") && EQUAL(aosTokens[3], "DROP"))
    {
        pszLayerName = aosTokens[2];
        pszColumnName = aosTokens[4];
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Syntax error in ALTER TABLE DROP COLUMN command.\nWas "
                 "'%s'\nShould be of form 'ALTER TABLE <layername> DROP "
                 "[COLUMN] <columnname>'",
                 pszSQLCommand);
        return ZEKERR_FAILURE;
    }

    ZEKLayer *poLayer = CommandLayer(this, pszSQLCommand, pszLayerName);
    if (poLayer == nullptr)
        return ZEKERR_FAILURE;
    const int iField = poLayer->GetLayerDefn()->GetFieldIndex(pszColumnName);
    if (iField < 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s failed, no such field as `%s'.",
                 pszSQLCommand, pszColumnName);
        return ZEKERR_FAILURE;
    }
    return poLayer->DeleteField(iField);
}

ZEKErrorCode
VOXADataset::ProcessSQLAlterTableRenameColumn(const char *pszSQLCommand)
{
    const QSLHolder aosTokens(QSLTokenizeString(pszSQLCommand));
    const int nTokens = aosTokens.Count();
    const char *pszLayerName = nullptr;
    const char *pszOldName = nullptr;
    const char *pszNewName = nullptr;
    if (nTokens == 8 && EQUAL(aosTokens[0], "ALTER") &&
        EQUAL(aosTokens[1], "TABLE") && EQUAL(aosTokens[3], "RENAME") &&
        EQUAL(aosTokens[4], "COLUMN") && EQUAL(aosTokens[6], "TO"))
    {
        pszLayerName = aosTokens[2];
        pszOldName = aosTokens[5];
        pszNewName = aosTokens[7];
    }
    else if (nTokens == 7 && EQUAL(aosTokens[0], "ALTER") &&
             EQUAL(aosTokens[1], "TABLE") && EQUAL(aosTokens[3], "RENAME") &&
             EQUAL(aosTokens[5], "TO"))
    {
        pszLayerName = aosTokens[2];
        pszOldName = aosTokens[4];
        pszNewName = aosTokens[6];
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Syntax error in ALTER TABLE RENAME COLUMN command.\nWas "
                 "'%s'\nShould be of form 'ALTER TABLE <layername> RENAME "
                 "[COLUMN] <columnname> TO <newname>'",
                 pszSQLCommand);
        return ZEKERR_FAILURE;
    }

    ZEKLayer *poLayer = CommandLayer(this, pszSQLCommand, pszLayerName);
    if (poLayer == nullptr)
        return ZEKERR_FAILURE;
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    const int iField = poDefn->GetFieldIndex(pszOldName);
    if (iField < 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s failed, no such field as `%s'.",
                 pszSQLCommand, pszOldName);
        return ZEKERR_FAILURE;
    }
    ZEKFieldDefn oNewField(poDefn->GetFieldDefn(iField));
    oNewField.SetName(pszNewName);
    return poLayer->AlterFieldDefn(iField, &oNewField, kAlterName);
}

ZEKErrorCode
VOXADataset::ProcessSQLAlterTableAlterColumn(const char *pszSQLCommand)
{
    const QSLHolder aosTokens(QSLTokenizeString(pszSQLCommand));
    const int nTokens = aosTokens.Count();
    const char *pszLayerName = nullptr;
    const char *pszColumnName = nullptr;
    int iTypeToken = 0;
    if (nTokens >= 8 && EQUAL(aosTokens[0], "ALTER") &&
        EQUAL(aosTokens[1], "TABLE") && EQUAL(aosTokens[3], "ALTER") &&
        EQUAL(aosTokens[4], "COLUMN") && EQUAL(aosTokens[6], "TYPE"))
    {
        pszLayerName = aosTokens[2];
        pszColumnName = aosTokens[5];
        iTypeToken = 7;
    }
    else if (nTokens >= 7 && EQUAL(aosTokens[0], "ALTER") &&
             EQUAL(aosTokens[1], "TABLE") && EQUAL(aosTokens[3], "ALTER") &&
             EQUAL(aosTokens[5], "TYPE"))
    {
        pszLayerName = aosTokens[2];
        pszColumnName = aosTokens[4];
        iTypeToken = 6;
    }
    else
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Syntax error in ALTER TABLE ALTER COLUMN command.\nWas "
                 "'%s'\nShould be of form 'ALTER TABLE <layername> ALTER "
                 "[COLUMN] <columnname> TYPE <columntype>'",
                 pszSQLCommand);
        return ZEKERR_FAILURE;
    }

    ZEKLayer *poLayer = CommandLayer(this, pszSQLCommand, pszLayerName);
    if (poLayer == nullptr)
        return ZEKERR_FAILURE;
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    const int iField = poDefn->GetFieldIndex(pszColumnName);
    if (iField < 0)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s failed, no such field as `%s'.",
                 pszSQLCommand, pszColumnName);
        return ZEKERR_FAILURE;
    }

    const ZEKFieldDefn *poOldField = poDefn->GetFieldDefn(iField);
    int nWidth = 0;
    int nPrecision = 0;
    const QOXString osType = JoinTokens(aosTokens, iTypeToken);
    const ZEKFieldType eType =
        ParseColumnType(osType.c_str(), &nWidth, &nPrecision);

    ZEKFieldDefn oNewField(poOldField);
    oNewField.SetType(eType);
    oNewField.SetWidth(nWidth);
    oNewField.SetPrecision(nPrecision);

    int nFlags = 0;
    if (eType != poOldField->GetType())
        nFlags |= kAlterType;
    if (nWidth != poOldField->GetWidth() ||
        nPrecision != poOldField->GetPrecision())
        nFlags |= kAlterWidthPrecision;
    if (nFlags == 0)
        return ZEKERR_NONE;
    return poLayer->AlterFieldDefn(iField, &oNewField, nFlags);
}

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

ZEKLayerH QOX_STDCALL VOXADatasetExecuteSQL(VOXADatasetH hDS,
                                            const char *pszStatement,
                                            ZEKGeometryH hSpatialFilter,
                                            const char *pszDialect)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetExecuteSQL", nullptr);
    return VOXAFlatCall("VOXADatasetExecuteSQL",
                        static_cast<ZEKLayerH>(nullptr), [&]() {
                            return ZEKLayer::ToHandle(
                                VOXADataset::FromHandle(hDS)->ExecuteSQL(
                                    pszStatement,
                                    ZEKGeometry::FromHandle(hSpatialFilter),
                                    pszDialect));
                        });
}

void QOX_STDCALL VOXADatasetReleaseResultSet(VOXADatasetH hDS, ZEKLayerH hLayer)
{
    VALIDATE_POINTER0(hDS, "VOXADatasetReleaseResultSet");
    VOXAFlatCallVoid("VOXADatasetReleaseResultSet",
                     [&]()
                     {
                         VOXADataset::FromHandle(hDS)->ReleaseResultSet(
                             ZEKLayer::FromHandle(hLayer));
                     });
}

ZEKErrorCode QOX_STDCALL VOXADatasetAbortSQL(VOXADatasetH hDS)
{
    VALIDATE_POINTER1(hDS, "VOXADatasetAbortSQL", ZEKERR_FAILURE);
    return VOXAFlatCall(
        "VOXADatasetAbortSQL", static_cast<ZEKErrorCode>(ZEKERR_FAILURE),
        [&]() { return VOXADataset::FromHandle(hDS)->AbortSQL(); });
}
