/*
 * zeksqlitevirtualzek.cpp: the virtual-table module "VirtualZEK": tables
 * over layers (declaration, constraints turned into attribute filters,
 * cursors, column values, feature creation, rewriting and deletion), the
 * module state of a connection, the four zek_layer_ functions, and the
 * automatic and loadable extension entry points.
 */
#define SQLITE_CORE 1
#include "zeksqlitevirtualzek.h"

#include <sqlite3ext.h>

#include "qox_conv.h"
#include "qox_error.h"
#include "swq.h"
#include "voxa_priv.h"
#include "zek_date.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

/* ------------------------------------------------------------------------ */
/*      Module state                                                        */
/* ------------------------------------------------------------------------ */

VirtualZEKModule::VirtualZEKModule(VOXADataset *poMainDS,
                                   ZEKSQLiteDataSource *poSQLiteDS)
    : m_poMainDS(poMainDS), m_poSQLiteDS(poSQLiteDS)
{
}

VirtualZEKModule::~VirtualZEKModule()
{
    for (VOXADataset *poDS : m_apoExtraDS)
        delete poDS;
    m_apoExtraDS.clear();
    m_oMapVTableToLayer.clear();
    delete m_poFunctionState;
}

int VirtualZEKModule::AddExtraDataset(VOXADataset *poDS)
{
    m_apoExtraDS.push_back(poDS);
    return static_cast<int>(m_apoExtraDS.size()) - 1;
}

VOXADataset *VirtualZEKModule::GetExtraDataset(int nIndex) const
{
    if (nIndex < 0 || nIndex >= static_cast<int>(m_apoExtraDS.size()))
        return nullptr;
    return m_apoExtraDS[static_cast<size_t>(nIndex)];
}

void VirtualZEKModule::RegisterVirtualTable(const char *pszTableName,
                                            ZEKLayer *poLayer)
{
    m_oMapVTableToLayer[pszTableName] = poLayer;
}

void VirtualZEKModule::UnregisterVirtualTable(const char *pszTableName)
{
    m_oMapVTableToLayer[pszTableName] = nullptr;
}

ZEKLayer *VirtualZEKModule::GetLayerForVirtualTable(const char *pszTableName)
{
    auto oIter = m_oMapVTableToLayer.find(pszTableName);
    if (oIter == m_oMapVTableToLayer.end())
        return nullptr;
    if (oIter->second != nullptr)
        return oIter->second;

    // A disconnected table: asking for its columns makes SQLite connect it
    // again, which registers its layer anew.
    const QOXString osSQL = QOXSPrintf(
        "PRAGMA table_info(\"%s\")", SQLEscapeName(pszTableName).c_str());
    if (sqlite3_exec(m_hDB, osSQL.c_str(), nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        return nullptr;
    oIter = m_oMapVTableToLayer.find(pszTableName);
    return oIter == m_oMapVTableToLayer.end() ? nullptr : oIter->second;
}

int VirtualZEKModule::GetSRID(const ZEKSpatialReference *poSRS)
{
    if (m_poSQLiteDS != nullptr)
    {
        if (poSRS == nullptr)
            return m_poSQLiteDS->GetUndefinedSRID();
        return m_poSQLiteDS->LookupOrInsertSRSId(poSRS);
    }
    if (poSRS == nullptr)
        return -1;
    const char *pszAuthName = poSRS->GetAuthorityName(nullptr);
    const char *pszAuthCode = poSRS->GetAuthorityCode(nullptr);
    if (pszAuthName != nullptr && EQUAL(pszAuthName, "EPSG") &&
        pszAuthCode != nullptr && pszAuthCode[0] != '\0')
        return atoi(pszAuthCode);
    return -1;
}

/* ------------------------------------------------------------------------ */
/*      Table and cursor records                                            */
/* ------------------------------------------------------------------------ */

namespace
{

struct VirtualZEKTable
{
    sqlite3_vtab base;  // first: SQLite sees the record through it
    char *pszVTableName;
    VirtualZEKModule *poModule;
    VOXADataset *poDS;
    bool bCloseDS;
    ZEKLayer *poLayer;
    int nMyRef;
};

struct VirtualZEKCursor
{
    sqlite3_vtab_cursor base;
    VOXADataset *poDupDataSource;
    ZEKLayer *poLayer;
    ZEKFeature *poFeature;
    VIntBig nFeatureCount;
    VIntBig nNextWishedIndex;
    VIntBig nCurFeatureIndex;
    unsigned char *pabyGeomBLOB;
    int nGeomBLOBLen;
};

void SetTableError(VirtualZEKTable *poTable, char *pszMsg)
{
    sqlite3_free(poTable->base.zErrMsg);
    poTable->base.zErrMsg = pszMsg;
}

VOXADataset *OpenVectorDataset(const char *pszName, bool bUpdate,
                               bool bShared)
{
    unsigned int nFlags = VOXA_OF_VECTOR;
    if (bUpdate)
        nFlags |= VOXA_OF_UPDATE;
    if (bShared)
        nFlags |= VOXA_OF_SHARED;
    return VOXADataset::FromHandle(
        VOXAOpenEx(pszName, nFlags, nullptr, nullptr, nullptr));
}

bool IsIntegerText(const char *pszVal)
{
    return QOXGetValueType(pszVal) == QOX_VT_INTEGER;
}

/* The statement that declares the table to SQLite. */
QOXString BuildDeclaration(VirtualZEKModule *poModule, const char *pszTable,
                           ZEKLayer *poLayer, bool bExposeStyle,
                           bool bExposeNative, bool bExecutor)
{
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    QOXString osSQL("CREATE TABLE \"");
    osSQL += SQLEscapeName(pszTable);
    osSQL += "\"(";

    std::set<std::string> aosNamesUC;
    bool bHasStyleField = false;
    const int nFields = poDefn->GetFieldCount();
    for (int i = 0; i < nFields; ++i)
    {
        const ZEKFieldDefn *poField = poDefn->GetFieldDefn(i);
        const char *pszName = poField->GetNameRef();
        if (EQUAL(pszName, "ZEK_STYLE"))
            bHasStyleField = true;

        QOXString osName(pszName);
        QOXString osUC(osName);
        osUC.toupper();
        int nCounter = 2;
        while (aosNamesUC.count(osUC) != 0)
        {
            // The first suffix that does not make the name of another field.
            do
            {
                osName = QOXSPrintf("%s%d", pszName, nCounter);
                ++nCounter;
            } while (poDefn->GetFieldIndex(osName.c_str()) >= 0);
            osUC = osName;
            osUC.toupper();
        }
        aosNamesUC.insert(osUC);

        if (i > 0)
            osSQL += ",";
        osSQL += "\"";
        osSQL += SQLEscapeName(osName.c_str());
        osSQL += "\" ";
        osSQL += ZEKFieldDefnToSQLiteColumnType(poField, bExecutor, false);
    }

    if (nFields > 0)
        osSQL += ",";
    if (bHasStyleField)
        osSQL += "'dummy' VARCHAR HIDDEN";
    else
    {
        osSQL += "ZEK_STYLE VARCHAR";
        if (!bExposeStyle)
            osSQL += " HIDDEN";
    }

    for (int i = 0; i < poDefn->GetGeomFieldCount(); ++i)
    {
        const ZEKGeomFieldDefn *poGeomField = poDefn->GetGeomFieldDefn(i);
        osSQL += ",\"";
        if (i == 0)
            osSQL += SQLEscapeName(ZEKSQLiteGeometryColumnName(poLayer).c_str());
        else
            osSQL += SQLEscapeName(poGeomField->GetNameRef());
        osSQL += "\" BLOB";
        if (bExecutor)
        {
            const ZEKwkbGeometryType eType = poGeomField->GetType();
            osSQL += "_";
            osSQL += ZEKToOGCGeomType(eType);
            osSQL += "_XY";
            if (ZEK_GT_HasZ(eType))
                osSQL += "Z";
            if (ZEK_GT_HasM(eType))
                osSQL += "M";
            const ZEKSpatialReference *poSRS = poGeomField->GetSpatialRef();
            if (poSRS == nullptr && i == 0)
                poSRS = poLayer->GetSpatialRef();
            const int nSRID = poModule->GetSRID(poSRS);
            if (nSRID >= 0)
                osSQL += QOXSPrintf("_%d", nSRID);
        }
    }

    osSQL += ", ZEK_NATIVE_DATA VARCHAR";
    if (!bExposeNative)
        osSQL += " HIDDEN";
    osSQL += ", ZEK_NATIVE_MEDIA_TYPE VARCHAR";
    if (!bExposeNative)
        osSQL += " HIDDEN";
    osSQL += ")";
    return osSQL;
}

/* ------------------------------------------------------------------------ */
/*      Connect and disconnect                                              */
/* ------------------------------------------------------------------------ */

int VirtualZEKDisconnect(sqlite3_vtab *pVTab)
{
    auto poTable = reinterpret_cast<VirtualZEKTable *>(pVTab);
    sqlite3_free(poTable->base.zErrMsg);
    poTable->base.zErrMsg = nullptr;
    if (poTable->bCloseDS && poTable->poDS != nullptr)
        poTable->poDS->Release();
    poTable->poModule->UnregisterVirtualTable(poTable->pszVTableName);
    QOXFree(poTable->pszVTableName);
    QOXFree(poTable);
    return SQLITE_OK;
}

int VirtualZEKConnect(sqlite3 *hDB, void *pAux, int argc,
                      const char *const *argv, sqlite3_vtab **ppVTab,
                      char **pzErr)
{
    auto poModule = static_cast<VirtualZEKModule *>(pAux);
    VOXADataset *poDS = nullptr;
    ZEKLayer *poLayer = nullptr;
    bool bCloseDS = false;
    bool bExposeStyle = false;
    bool bExposeNative = false;
    bool bExecutor = false;

    if (poModule->GetMainDataset() != nullptr && (argc == 6 || argc == 7) &&
        IsIntegerText(argv[3]))
    {
        bExecutor = true;
        const int nDSIndex = atoi(argv[3]);
        if (nDSIndex >= 0)
        {
            poDS = poModule->GetExtraDataset(nDSIndex);
            if (poDS == nullptr)
            {
                *pzErr = sqlite3_mprintf("Invalid dataset index : %d",
                                         nDSIndex);
                return SQLITE_ERROR;
            }
        }
        else
        {
            poDS = poModule->GetMainDataset();
        }
        const QOXString osLayerName = SQLUnescape(argv[4]);
        poLayer = poDS->GetLayerByName(osLayerName.c_str());
        if (poLayer == nullptr)
        {
            *pzErr = sqlite3_mprintf("Cannot find layer '%s' in '%s'",
                                     osLayerName.c_str(),
                                     poDS->GetDescription());
            return SQLITE_ERROR;
        }
        bExposeStyle = atoi(SQLUnescape(argv[5]).c_str()) != 0;
        bExposeNative = argc == 7 && atoi(SQLUnescape(argv[6]).c_str()) != 0;
    }
    else
    {
        if (argc < 4 || argc > 8)
        {
            *pzErr = sqlite3_mprintf(
                "Expected syntax: CREATE VIRTUAL TABLE xxx USING "
                "VirtualZEK(datasource_name[, update_mode, [layer_name[, "
                "expose_zek_style[, expose_zek_native_data]]]])");
            return SQLITE_ERROR;
        }
        if (ZEKSQLiteDetectTriggerOrViewUse(hDB, argv[2], pzErr))
            return SQLITE_ERROR;

        bool bUpdate = false;
        if (argc >= 5)
        {
            const QOXString osUpdate = SQLUnescape(argv[4]);
            if (osUpdate == "1")
                bUpdate = true;
            else if (osUpdate != "0")
            {
                *pzErr = sqlite3_mprintf(
                    "update_mode parameter should be 0 or 1");
                return SQLITE_ERROR;
            }
        }

        const QOXString osDSName = SQLUnescape(argv[3]);
        poDS = OpenVectorDataset(osDSName.c_str(), bUpdate, true);
        if (poDS == nullptr)
        {
            *pzErr = sqlite3_mprintf("Cannot open datasource '%s'",
                                     osDSName.c_str());
            return SQLITE_ERROR;
        }

        if (argc >= 6)
        {
            const QOXString osLayerName = SQLUnescape(argv[5]);
            poLayer = poDS->GetLayerByName(osLayerName.c_str());
            if (poLayer == nullptr)
            {
                *pzErr = sqlite3_mprintf("Cannot find layer '%s' in '%s'",
                                         osLayerName.c_str(),
                                         osDSName.c_str());
                poDS->Release();
                return SQLITE_ERROR;
            }
        }
        else if (poDS->GetLayerCount() == 0)
        {
            *pzErr = sqlite3_mprintf("Datasource '%s' has no layers",
                                     osDSName.c_str());
            poDS->Release();
            return SQLITE_ERROR;
        }
        else if (poDS->GetLayerCount() > 1)
        {
            *pzErr = sqlite3_mprintf(
                "Datasource '%s' has more than one layers, and none was "
                "explicitly selected.",
                osDSName.c_str());
            poDS->Release();
            return SQLITE_ERROR;
        }
        else
        {
            poLayer = poDS->GetLayer(0);
        }

        if (argc >= 7)
            bExposeStyle = atoi(SQLUnescape(argv[6]).c_str()) != 0;
        if (argc >= 8)
            bExposeNative = atoi(SQLUnescape(argv[7]).c_str()) != 0;
        bCloseDS = true;
    }

    auto poTable =
        static_cast<VirtualZEKTable *>(QOXCalloc(1, sizeof(VirtualZEKTable)));
    poTable->pszVTableName = QOXStrdup(argv[2]);
    poTable->poModule = poModule;
    poTable->poDS = poDS;
    poTable->bCloseDS = bCloseDS;
    poTable->poLayer = poLayer;
    poTable->nMyRef = 0;
    poModule->RegisterVirtualTable(argv[2], poLayer);
    *ppVTab = &poTable->base;

    const QOXString osDecl = BuildDeclaration(
        poModule, argv[2], poLayer, bExposeStyle, bExposeNative, bExecutor);
    QOXDebug("ZEK2SQLITE", "sqlite3_declare_vtab(%s)", osDecl.c_str());
    if (sqlite3_declare_vtab(hDB, osDecl.c_str()) != SQLITE_OK)
    {
        *pzErr = sqlite3_mprintf("CREATE VIRTUAL: invalid SQL statement : %s",
                                 osDecl.c_str());
        VirtualZEKDisconnect(&poTable->base);
        *ppVTab = nullptr;
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

/* ------------------------------------------------------------------------ */
/*      Constraints                                                         */
/* ------------------------------------------------------------------------ */

bool IsHandledOperator(int nOp)
{
    switch (nOp)
    {
        case SQLITE_INDEX_CONSTRAINT_EQ:
        case SQLITE_INDEX_CONSTRAINT_GT:
        case SQLITE_INDEX_CONSTRAINT_LE:
        case SQLITE_INDEX_CONSTRAINT_LT:
        case SQLITE_INDEX_CONSTRAINT_GE:
        case SQLITE_INDEX_CONSTRAINT_LIKE:
        case SQLITE_INDEX_CONSTRAINT_NE:
        case SQLITE_INDEX_CONSTRAINT_ISNOTNULL:
        case SQLITE_INDEX_CONSTRAINT_ISNULL:
            return true;
        default:
            return false;
    }
}

int VirtualZEKBestIndex(sqlite3_vtab *pVTab, sqlite3_index_info *pIndex)
{
    auto poTable = reinterpret_cast<VirtualZEKTable *>(pVTab);
    ZEKFeatureDefn *poDefn = poTable->poLayer->GetLayerDefn();
    const int nFields = poDefn->GetFieldCount();

    int nHanded = 0;
    for (int i = 0; i < pIndex->nConstraint; ++i)
    {
        const auto &sCons = pIndex->aConstraint[i];
        pIndex->aConstraintUsage[i].argvIndex = 0;
        pIndex->aConstraintUsage[i].omit = 0;
        if (!sCons.usable || !IsHandledOperator(sCons.op))
            continue;
        const int iCol = sCons.iColumn;
        const bool bColOK =
            iCol < 0 || (iCol < nFields &&
                         poDefn->GetFieldDefn(iCol)->GetType() != ZFTBinary);
        if (!bColOK)
            continue;
        pIndex->aConstraintUsage[i].argvIndex = ++nHanded;
        pIndex->aConstraintUsage[i].omit = 1;
    }

    pIndex->idxNum = 0;
    pIndex->orderByConsumed = 0;
    pIndex->idxStr = nullptr;
    pIndex->needToFreeIdxStr = 0;
    if (nHanded > 0)
    {
        int *panIdx = static_cast<int *>(
            sqlite3_malloc(static_cast<int>(sizeof(int) * (1 + 2 * nHanded))));
        if (panIdx == nullptr)
            return SQLITE_NOMEM;
        panIdx[0] = nHanded;
        int j = 1;
        for (int i = 0; i < pIndex->nConstraint; ++i)
        {
            if (pIndex->aConstraintUsage[i].argvIndex == 0)
                continue;
            panIdx[j++] = pIndex->aConstraint[i].iColumn;
            panIdx[j++] = pIndex->aConstraint[i].op;
        }
        pIndex->idxStr = reinterpret_cast<char *>(panIdx);
        pIndex->needToFreeIdxStr = 1;
    }
    return SQLITE_OK;
}

/* ------------------------------------------------------------------------ */
/*      Cursors                                                             */
/* ------------------------------------------------------------------------ */

int VirtualZEKOpen(sqlite3_vtab *pVTab, sqlite3_vtab_cursor **ppCursor)
{
    auto poTable = reinterpret_cast<VirtualZEKTable *>(pVTab);
    VOXADataset *poDupDS = nullptr;
    ZEKLayer *poLayer = poTable->poLayer;
    if (poTable->nMyRef > 0)
    {
        // A second cursor reads its own copy, so that positions and
        // filters of the two do not mix.
        poDupDS = OpenVectorDataset(poTable->poDS->GetDescription(), false,
                                    false);
        if (poDupDS == nullptr)
            return SQLITE_ERROR;
        poLayer = poDupDS->GetLayerByName(poTable->poLayer->GetName());
        if (poLayer == nullptr ||
            !poLayer->GetLayerDefn()->IsSame(poTable->poLayer->GetLayerDefn()))
        {
            delete poDupDS;
            return SQLITE_ERROR;
        }
    }
    ++poTable->nMyRef;

    auto poCursor = static_cast<VirtualZEKCursor *>(
        QOXCalloc(1, sizeof(VirtualZEKCursor)));
    poCursor->poDupDataSource = poDupDS;
    poCursor->poLayer = poLayer;
    poCursor->poFeature = nullptr;
    poCursor->nFeatureCount = -1;
    poCursor->nNextWishedIndex = 0;
    poCursor->nCurFeatureIndex = -1;
    poCursor->pabyGeomBLOB = nullptr;
    poCursor->nGeomBLOBLen = -1;
    poLayer->ResetReading();
    *ppCursor = &poCursor->base;
    return SQLITE_OK;
}

int VirtualZEKClose(sqlite3_vtab_cursor *pCursor)
{
    auto poCursor = reinterpret_cast<VirtualZEKCursor *>(pCursor);
    auto poTable = reinterpret_cast<VirtualZEKTable *>(pCursor->pVtab);
    --poTable->nMyRef;
    delete poCursor->poFeature;
    delete poCursor->poDupDataSource;
    QOXFree(poCursor->pabyGeomBLOB);
    QOXFree(poCursor);
    return SQLITE_OK;
}

void DropCurrentFeature(VirtualZEKCursor *poCursor)
{
    delete poCursor->poFeature;
    poCursor->poFeature = nullptr;
    QOXFree(poCursor->pabyGeomBLOB);
    poCursor->pabyGeomBLOB = nullptr;
    poCursor->nGeomBLOBLen = -1;
}

/* The column name of a constraint in the attribute filter. */
QOXString FilterColumnName(ZEKLayer *poLayer, int iCol)
{
    if (iCol < 0)
    {
        const char *pszFID = poLayer->GetFIDColumn();
        if (pszFID != nullptr && pszFID[0] != '\0')
            return "\"" + SQLEscapeName(pszFID) + "\"";
        return "FID";
    }
    const char *pszName = poLayer->GetLayerDefn()->GetFieldDefn(iCol)->GetNameRef();
    bool bQuote = swq_is_reserved_keyword(pszName) != 0 || pszName[0] == '\0';
    for (const char *pszIter = pszName; !bQuote && *pszIter; ++pszIter)
    {
        const char ch = *pszIter;
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
              (ch >= '0' && ch <= '9') || ch == '_'))
            bQuote = true;
    }
    if (bQuote)
        return "\"" + SQLEscapeName(pszName) + "\"";
    return pszName;
}

int VirtualZEKFilter(sqlite3_vtab_cursor *pCursor, int /* idxNum */,
                     const char *idxStr, int argc, sqlite3_value **argv)
{
    auto poCursor = reinterpret_cast<VirtualZEKCursor *>(pCursor);
    auto poTable = reinterpret_cast<VirtualZEKTable *>(pCursor->pVtab);
    ZEKLayer *poLayer = poCursor->poLayer;

    const int *panIdx = reinterpret_cast<const int *>(idxStr);
    const int nConstraints = panIdx ? panIdx[0] : 0;
    if (nConstraints != argc)
        return SQLITE_ERROR;

    QOXString osFilter;
    for (int i = 0; i < argc; ++i)
    {
        const int iCol = panIdx[1 + 2 * i];
        const int nOp = panIdx[2 + 2 * i];
        if (!osFilter.empty())
            osFilter += " AND ";
        osFilter += FilterColumnName(poLayer, iCol);

        bool bNeedsValue = true;
        switch (nOp)
        {
            case SQLITE_INDEX_CONSTRAINT_EQ:
                osFilter += " = ";
                break;
            case SQLITE_INDEX_CONSTRAINT_GT:
                osFilter += " > ";
                break;
            case SQLITE_INDEX_CONSTRAINT_LE:
                osFilter += " <= ";
                break;
            case SQLITE_INDEX_CONSTRAINT_LT:
                osFilter += " < ";
                break;
            case SQLITE_INDEX_CONSTRAINT_GE:
                osFilter += " >= ";
                break;
            case SQLITE_INDEX_CONSTRAINT_LIKE:
                // SQLite's LIKE ignores the case of ASCII letters; the
                // attribute filter's LIKE does not.
                osFilter += " ILIKE ";
                break;
            case SQLITE_INDEX_CONSTRAINT_NE:
                osFilter += " <> ";
                break;
            case SQLITE_INDEX_CONSTRAINT_ISNOTNULL:
                osFilter += " IS NOT NULL";
                bNeedsValue = false;
                break;
            case SQLITE_INDEX_CONSTRAINT_ISNULL:
                osFilter += " IS NULL";
                bNeedsValue = false;
                break;
            default:
                SetTableError(poTable, sqlite3_mprintf(
                                           "Unhandled constraint operator : %d",
                                           nOp));
                return SQLITE_ERROR;
        }
        if (!bNeedsValue)
            continue;

        const int nType = sqlite3_value_type(argv[i]);
        if (nType == SQLITE_INTEGER)
        {
            osFilter += std::to_string(
                static_cast<long long>(sqlite3_value_int64(argv[i])));
        }
        else if (nType == SQLITE_FLOAT)
        {
            osFilter += QOXSPrintf("%.18g", sqlite3_value_double(argv[i]));
        }
        else if (nType == SQLITE_TEXT)
        {
            osFilter += "'";
            osFilter += SQLEscapeLiteral(reinterpret_cast<const char *>(
                sqlite3_value_text(argv[i])));
            osFilter += "'";
        }
        else
        {
            SetTableError(poTable,
                          sqlite3_mprintf("Unhandled constraint data type : %d",
                                          nType));
            return SQLITE_ERROR;
        }
    }

    if (poLayer->SetAttributeFilter(osFilter.empty() ? nullptr
                                                     : osFilter.c_str()) !=
        ZEKERR_NONE)
    {
        SetTableError(poTable,
                      sqlite3_mprintf("Cannot apply attribute filter : %s",
                                      osFilter.c_str()));
        return SQLITE_ERROR;
    }

    DropCurrentFeature(poCursor);
    poCursor->nFeatureCount = poLayer->TestCapability("FastFeatureCount")
                                  ? poLayer->GetFeatureCount(TRUE)
                                  : -1;
    poLayer->ResetReading();
    if (poCursor->nFeatureCount < 0)
        poCursor->poFeature = poLayer->GetNextFeature();
    poCursor->nNextWishedIndex = 0;
    poCursor->nCurFeatureIndex = -1;
    return SQLITE_OK;
}

int VirtualZEKNext(sqlite3_vtab_cursor *pCursor)
{
    auto poCursor = reinterpret_cast<VirtualZEKCursor *>(pCursor);
    ++poCursor->nNextWishedIndex;
    if (poCursor->nFeatureCount < 0)
    {
        DropCurrentFeature(poCursor);
        poCursor->poFeature = poCursor->poLayer->GetNextFeature();
    }
    return SQLITE_OK;
}

int VirtualZEKEof(sqlite3_vtab_cursor *pCursor)
{
    auto poCursor = reinterpret_cast<VirtualZEKCursor *>(pCursor);
    if (poCursor->nFeatureCount < 0)
        return poCursor->poFeature == nullptr;
    return poCursor->nNextWishedIndex >= poCursor->nFeatureCount;
}

void GoToWishedIndex(VirtualZEKCursor *poCursor)
{
    if (poCursor->nFeatureCount < 0)
        return;
    bool bRead = false;
    while (poCursor->nCurFeatureIndex < poCursor->nNextWishedIndex)
    {
        ++poCursor->nCurFeatureIndex;
        delete poCursor->poFeature;
        poCursor->poFeature = poCursor->poLayer->GetNextFeature();
        bRead = true;
    }
    if (bRead)
    {
        QOXFree(poCursor->pabyGeomBLOB);
        poCursor->pabyGeomBLOB = nullptr;
        poCursor->nGeomBLOBLen = -1;
    }
}

int VirtualZEKRowid(sqlite3_vtab_cursor *pCursor, sqlite_int64 *pRowid)
{
    auto poCursor = reinterpret_cast<VirtualZEKCursor *>(pCursor);
    GoToWishedIndex(poCursor);
    if (poCursor->poFeature == nullptr)
        return SQLITE_ERROR;
    *pRowid = poCursor->poFeature->GetFID();
    return SQLITE_OK;
}

/* Milliseconds of a time value, rounded in single precision. */
int TimeMilliseconds(float fSecond)
{
    if (std::isnan(fSecond) || !(fSecond > 0))
        return 0;
    if (fSecond >= 999)
        return 999;
    const float fFrac = fSecond - static_cast<float>(static_cast<int>(fSecond));
    return static_cast<int>(fFrac * 1000.0f + 0.5f);
}

void ResultGeometry(sqlite3_context *pContext, VirtualZEKModule *poModule,
                    const ZEKGeometry *poGeom)
{
    if (poGeom == nullptr)
    {
        sqlite3_result_null(pContext);
        return;
    }
    unsigned char *pabyBlob = nullptr;
    const int nLen = ZEKSQLiteExportVirtualGeometry(
        poGeom, poModule->GetSRID(poGeom->getSpatialReference()), &pabyBlob);
    if (nLen == 0)
    {
        sqlite3_result_null(pContext);
        return;
    }
    sqlite3_result_blob(pContext, pabyBlob, nLen, QOXFree);
}

int VirtualZEKColumn(sqlite3_vtab_cursor *pCursor, sqlite3_context *pContext,
                     int nCol)
{
    auto poCursor = reinterpret_cast<VirtualZEKCursor *>(pCursor);
    auto poTable = reinterpret_cast<VirtualZEKTable *>(pCursor->pVtab);
    GoToWishedIndex(poCursor);
    ZEKFeature *poFeature = poCursor->poFeature;
    if (poFeature == nullptr)
        return SQLITE_ERROR;

    ZEKFeatureDefn *poDefn = poCursor->poLayer->GetLayerDefn();
    const int nFields = poDefn->GetFieldCount();
    const int nGeomFields = poDefn->GetGeomFieldCount();

    if (nCol == nFields)
    {
        const char *pszStyle = poFeature->GetStyleString();
        if (pszStyle == nullptr)
            sqlite3_result_null(pContext);
        else
            sqlite3_result_text(pContext, pszStyle, -1, SQLITE_TRANSIENT);
        return SQLITE_OK;
    }
    if (nCol == nFields + 1 && nGeomFields > 0 &&
        poDefn->GetGeomType() != wkbNone)
    {
        if (poCursor->nGeomBLOBLen < 0)
        {
            const ZEKGeometry *poGeom = poFeature->GetGeomFieldRef(0);
            if (poGeom == nullptr)
                poCursor->nGeomBLOBLen = 0;
            else
            {
                QOXFree(poCursor->pabyGeomBLOB);
                poCursor->pabyGeomBLOB = nullptr;
                poCursor->nGeomBLOBLen = ZEKSQLiteExportVirtualGeometry(
                    poGeom,
                    poTable->poModule->GetSRID(poGeom->getSpatialReference()),
                    &poCursor->pabyGeomBLOB);
            }
        }
        if (poCursor->nGeomBLOBLen == 0)
            sqlite3_result_null(pContext);
        else
            sqlite3_result_blob(pContext, poCursor->pabyGeomBLOB,
                                poCursor->nGeomBLOBLen, SQLITE_TRANSIENT);
        return SQLITE_OK;
    }
    if (nCol > nFields && nCol <= nFields + nGeomFields)
    {
        ResultGeometry(pContext, poTable->poModule,
                       poFeature->GetGeomFieldRef(nCol - nFields - 1));
        return SQLITE_OK;
    }
    if (nCol == nFields + nGeomFields + 1)
    {
        const char *pszData = poFeature->GetNativeData();
        if (pszData == nullptr)
            sqlite3_result_null(pContext);
        else
            sqlite3_result_text(pContext, pszData, -1, SQLITE_TRANSIENT);
        return SQLITE_OK;
    }
    if (nCol == nFields + nGeomFields + 2)
    {
        const char *pszType = poFeature->GetNativeMediaType();
        if (pszType == nullptr)
            sqlite3_result_null(pContext);
        else
            sqlite3_result_text(pContext, pszType, -1, SQLITE_TRANSIENT);
        return SQLITE_OK;
    }
    if (nCol < 0 || nCol > nFields + nGeomFields + 2)
        return SQLITE_ERROR;

    if (!poFeature->IsFieldSetAndNotNull(nCol))
    {
        sqlite3_result_null(pContext);
        return SQLITE_OK;
    }

    const ZEKField *psField = poFeature->GetRawFieldRef(nCol);
    switch (poDefn->GetFieldDefn(nCol)->GetType())
    {
        case ZFTInteger:
            sqlite3_result_int(pContext, poFeature->GetFieldAsInteger(nCol));
            break;
        case ZFTInteger64:
            sqlite3_result_int64(pContext,
                                 poFeature->GetFieldAsInteger64(nCol));
            break;
        case ZFTReal:
            sqlite3_result_double(pContext,
                                  poFeature->GetFieldAsDouble(nCol));
            break;
        case ZFTBinary:
        {
            int nBytes = 0;
            const unsigned char *pabyData = poFeature->GetFieldAsBinary(nCol, &nBytes);
            sqlite3_result_blob(pContext, pabyData, nBytes, SQLITE_TRANSIENT);
            break;
        }
        case ZFTDate:
        {
            const QOXString osText = QOXSPrintf(
                "%04d-%02d-%02d", psField->Date.Year, psField->Date.Month,
                psField->Date.Day);
            sqlite3_result_text(pContext, osText.c_str(), -1,
                                SQLITE_TRANSIENT);
            break;
        }
        case ZFTTime:
        {
            const int nMS = TimeMilliseconds(psField->Date.Second);
            QOXString osText;
            if (nMS != 0)
                osText = QOXSPrintf("%02d:%02d:%06.3f", psField->Date.Hour,
                                    psField->Date.Minute,
                                    static_cast<double>(psField->Date.Second));
            else
                osText = QOXSPrintf("%02d:%02d:%02d", psField->Date.Hour,
                                    psField->Date.Minute,
                                    static_cast<int>(psField->Date.Second));
            sqlite3_result_text(pContext, osText.c_str(), -1,
                                SQLITE_TRANSIENT);
            break;
        }
        case ZFTDateTime:
        {
            char *pszText = ZEKGetXMLDateTime(psField);
            sqlite3_result_text(pContext, pszText ? pszText : "", -1,
                                SQLITE_TRANSIENT);
            QOXFree(pszText);
            break;
        }
        default:
            sqlite3_result_text(pContext, poFeature->GetFieldAsString(nCol),
                                -1, SQLITE_TRANSIENT);
            break;
    }
    return SQLITE_OK;
}

/* ------------------------------------------------------------------------ */
/*      Writing                                                             */
/* ------------------------------------------------------------------------ */

ZEKFeature *FeatureFromArgs(ZEKLayer *poLayer, int argc, sqlite3_value **argv)
{
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    const int nFields = poDefn->GetFieldCount();
    const int nGeomFields = poDefn->GetGeomFieldCount();
    if (argc != nFields + nGeomFields + 5)
    {
        QOXDebug("ZEK2SQLITE", "Did not get expect argument count : %d, %d",
                 argc, nFields + nGeomFields + 5);
        return nullptr;
    }

    auto poFeature = std::make_unique<ZEKFeature>(poDefn);
    for (int i = 0; i < nFields; ++i)
    {
        sqlite3_value *poVal = argv[i + 2];
        switch (sqlite3_value_type(poVal))
        {
            case SQLITE_INTEGER:
                poFeature->SetField(
                    i, static_cast<VIntBig>(sqlite3_value_int64(poVal)));
                break;
            case SQLITE_FLOAT:
                poFeature->SetField(i, sqlite3_value_double(poVal));
                break;
            case SQLITE_TEXT:
            {
                const char *pszText =
                    reinterpret_cast<const char *>(sqlite3_value_text(poVal));
                const ZEKFieldType eType = poDefn->GetFieldDefn(i)->GetType();
                if (eType == ZFTDate || eType == ZFTTime ||
                    eType == ZFTDateTime)
                {
                    ZEKField sField;
                    if (ZEKParseDate(pszText, &sField, 0))
                    {
                        poFeature->SetField(i, &sField);
                        break;
                    }
                }
                poFeature->SetField(i, pszText);
                break;
            }
            case SQLITE_BLOB:
                poFeature->SetField(
                    i, sqlite3_value_bytes(poVal),
                    static_cast<const void *>(sqlite3_value_blob(poVal)));
                break;
            default:
                poFeature->SetFieldNull(i);
                break;
        }
    }

    sqlite3_value *poStyle = argv[2 + nFields];
    if (sqlite3_value_type(poStyle) == SQLITE_TEXT)
        poFeature->SetStyleString(
            reinterpret_cast<const char *>(sqlite3_value_text(poStyle)));

    for (int i = 0; i < nGeomFields; ++i)
    {
        sqlite3_value *poVal = argv[2 + nFields + 1 + i];
        if (sqlite3_value_type(poVal) != SQLITE_BLOB)
            continue;
        ZEKGeometry *poGeom = nullptr;
        if (ZEKSQLiteImportSpatiaLiteGeometry(
                static_cast<const unsigned char *>(sqlite3_value_blob(poVal)),
                sqlite3_value_bytes(poVal), &poGeom) == ZEKERR_NONE &&
            poGeom != nullptr)
        {
            poGeom->assignSpatialReference(
                const_cast<ZEKSpatialReference *>(
                    poDefn->GetGeomFieldDefn(i)->GetSpatialRef()));
            poFeature->SetGeomFieldDirectly(i, poGeom);
        }
        else
        {
            delete poGeom;
        }
    }

    sqlite3_value *poNative = argv[2 + nFields + 1 + nGeomFields];
    if (sqlite3_value_type(poNative) == SQLITE_TEXT)
        poFeature->SetNativeData(
            reinterpret_cast<const char *>(sqlite3_value_text(poNative)));
    sqlite3_value *poMedia = argv[2 + nFields + 1 + nGeomFields + 1];
    if (sqlite3_value_type(poMedia) == SQLITE_TEXT)
        poFeature->SetNativeMediaType(
            reinterpret_cast<const char *>(sqlite3_value_text(poMedia)));

    if (sqlite3_value_type(argv[1]) == SQLITE_INTEGER)
        poFeature->SetFID(sqlite3_value_int64(argv[1]));
    return poFeature.release();
}

int VirtualZEKUpdate(sqlite3_vtab *pVTab, int argc, sqlite3_value **argv,
                     sqlite_int64 *pRowid)
{
    QOXDebug("ZEK2SQLITE", "ZEK2SQLITE_Update");
    auto poTable = reinterpret_cast<VirtualZEKTable *>(pVTab);
    ZEKLayer *poLayer = poTable->poLayer;

    if (argc == 1)
    {
        return poLayer->DeleteFeature(sqlite3_value_int64(argv[0])) ==
                       ZEKERR_NONE
                   ? SQLITE_OK
                   : SQLITE_ERROR;
    }
    if (argc > 1 && sqlite3_value_type(argv[0]) == SQLITE_NULL)
    {
        std::unique_ptr<ZEKFeature> poFeature(
            FeatureFromArgs(poLayer, argc, argv));
        if (!poFeature)
            return SQLITE_ERROR;
        if (poLayer->CreateFeature(poFeature.get()) != ZEKERR_NONE)
            return SQLITE_ERROR;
        *pRowid = poFeature->GetFID();
        return SQLITE_OK;
    }
    if (argc > 1 && sqlite3_value_type(argv[0]) == SQLITE_INTEGER &&
        sqlite3_value_type(argv[1]) == SQLITE_INTEGER &&
        sqlite3_value_int64(argv[0]) == sqlite3_value_int64(argv[1]))
    {
        std::unique_ptr<ZEKFeature> poFeature(
            FeatureFromArgs(poLayer, argc, argv));
        if (!poFeature)
            return SQLITE_ERROR;
        return poLayer->SetFeature(poFeature.get()) == ZEKERR_NONE
                   ? SQLITE_OK
                   : SQLITE_ERROR;
    }
    return SQLITE_ERROR;
}

int VirtualZEKRename(sqlite3_vtab *, const char *)
{
    return SQLITE_ERROR;
}

sqlite3_module sVirtualZEKModule = {
    1,                    // iVersion
    VirtualZEKConnect,    // xCreate
    VirtualZEKConnect,    // xConnect
    VirtualZEKBestIndex,  // xBestIndex
    VirtualZEKDisconnect, // xDisconnect
    VirtualZEKDisconnect, // xDestroy
    VirtualZEKOpen,       // xOpen
    VirtualZEKClose,      // xClose
    VirtualZEKFilter,     // xFilter
    VirtualZEKNext,       // xNext
    VirtualZEKEof,        // xEof
    VirtualZEKColumn,     // xColumn
    VirtualZEKRowid,      // xRowid
    VirtualZEKUpdate,     // xUpdate
    nullptr,              // xBegin
    nullptr,              // xSync
    nullptr,              // xCommit
    nullptr,              // xRollback
    nullptr,              // xFindFunction
    VirtualZEKRename,     // xRename
    nullptr,              // xSavepoint
    nullptr,              // xRelease
    nullptr,              // xRollbackTo
    nullptr,              // xShadowName
#if SQLITE_VERSION_NUMBER >= 3044000
    nullptr,              // xIntegrity
#endif
};

void VirtualZEKModuleDestroy(void *pData)
{
    delete static_cast<VirtualZEKModule *>(pData);
}

/* ------------------------------------------------------------------------ */
/*      zek_layer_ functions                                                */
/* ------------------------------------------------------------------------ */

ZEKLayer *GetLayerArg(sqlite3_context *pContext, int argc,
                      sqlite3_value **argv, const char *pszFuncName)
{
    if (argc != 1)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s: %s(): %s", "VirtualZEK",
                 pszFuncName, "Invalid number of arguments");
        sqlite3_result_null(pContext);
        return nullptr;
    }
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s: %s(): %s", "VirtualZEK",
                 pszFuncName, "Invalid argument type");
        sqlite3_result_null(pContext);
        return nullptr;
    }
    const QOXString osName = SQLUnescape(
        reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
    auto poModule = static_cast<VirtualZEKModule *>(sqlite3_user_data(pContext));
    ZEKLayer *poLayer = poModule->GetLayerForVirtualTable(osName.c_str());
    if (poLayer == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s: %s(): %s", "VirtualZEK",
                 pszFuncName, "Unknown virtual table");
        sqlite3_result_null(pContext);
        return nullptr;
    }
    return poLayer;
}

void LayerExtentFunc(sqlite3_context *pContext, int argc, sqlite3_value **argv)
{
    ZEKLayer *poLayer = GetLayerArg(pContext, argc, argv, "zek_layer_Extent");
    if (poLayer == nullptr)
        return;
    auto poModule = static_cast<VirtualZEKModule *>(sqlite3_user_data(pContext));
    if (poLayer->GetGeomType() == wkbNone)
    {
        sqlite3_result_null(pContext);
        return;
    }
    ZEKEnvelope sEnv;
    if (poLayer->GetExtent(&sEnv, TRUE) != ZEKERR_NONE)
    {
        QOXError(QE_Failure, QOXE_Generic, "%s: %s(): %s", "VirtualZEK",
                 "zek_layer_Extent", "Cannot fetch layer extent");
        sqlite3_result_null(pContext);
        return;
    }
    ZEKPolygon oPoly;
    auto poRing = new ZEKLinearRing();
    poRing->addPoint(sEnv.MinX, sEnv.MinY);
    poRing->addPoint(sEnv.MaxX, sEnv.MinY);
    poRing->addPoint(sEnv.MaxX, sEnv.MaxY);
    poRing->addPoint(sEnv.MinX, sEnv.MaxY);
    poRing->addPoint(sEnv.MinX, sEnv.MinY);
    oPoly.addRingDirectly(poRing);

    unsigned char *pabyBlob = nullptr;
    int nLen = 0;
    if (ZEKSQLiteExportSpatiaLiteGeometry(
            &oPoly, poModule->GetSRID(poLayer->GetSpatialRef()), wkbNDR,
            false, false, &pabyBlob, &nLen) != ZEKERR_NONE)
    {
        sqlite3_result_null(pContext);
        return;
    }
    sqlite3_result_blob(pContext, pabyBlob, nLen, QOXFree);
}

void LayerSRIDFunc(sqlite3_context *pContext, int argc, sqlite3_value **argv)
{
    ZEKLayer *poLayer =
        GetLayerArg(pContext, argc, argv, "ZEK2SQLITE_zek_layer_SRID");
    if (poLayer == nullptr)
        return;
    if (poLayer->GetGeomType() == wkbNone)
    {
        sqlite3_result_null(pContext);
        return;
    }
    auto poModule = static_cast<VirtualZEKModule *>(sqlite3_user_data(pContext));
    sqlite3_result_int(pContext, poModule->GetSRID(poLayer->GetSpatialRef()));
}

void LayerGeometryTypeFunc(sqlite3_context *pContext, int argc,
                           sqlite3_value **argv)
{
    ZEKLayer *poLayer =
        GetLayerArg(pContext, argc, argv, "ZEK2SQLITE_zek_layer_GeometryType");
    if (poLayer == nullptr)
        return;
    const ZEKwkbGeometryType eType = poLayer->GetGeomType();
    if (eType == wkbNone)
    {
        sqlite3_result_null(pContext);
        return;
    }
    const char *pszName = ZEKToOGCGeomType(eType);
    if (ZEK_GT_HasZ(eType))
    {
        const QOXString osName = QOXSPrintf("%s Z", pszName);
        sqlite3_result_text(pContext, osName.c_str(), -1, SQLITE_TRANSIENT);
    }
    else
    {
        sqlite3_result_text(pContext, pszName, -1, SQLITE_TRANSIENT);
    }
}

void LayerFeatureCountFunc(sqlite3_context *pContext, int argc,
                           sqlite3_value **argv)
{
    ZEKLayer *poLayer =
        GetLayerArg(pContext, argc, argv, "ZEK2SQLITE_zek_layer_FeatureCount");
    if (poLayer == nullptr)
        return;
    sqlite3_result_int64(pContext, poLayer->GetFeatureCount(TRUE));
}

}  // namespace

bool ZEKSQLiteRegisterLayerFunctions(sqlite3 *hDB, VirtualZEKModule *poModule)
{
    struct
    {
        const char *pszName;
        void (*pfn)(sqlite3_context *, int, sqlite3_value **);
    } const asFuncs[] = {
        {"zek_layer_Extent", LayerExtentFunc},
        {"zek_layer_SRID", LayerSRIDFunc},
        {"zek_layer_GeometryType", LayerGeometryTypeFunc},
        {"zek_layer_FeatureCount", LayerFeatureCountFunc},
    };
    for (const auto &sFunc : asFuncs)
    {
        if (sqlite3_create_function(hDB, sFunc.pszName, 1, SQLITE_ANY,
                                    poModule, sFunc.pfn, nullptr,
                                    nullptr) != SQLITE_OK)
            return false;
    }
    return true;
}

/* ------------------------------------------------------------------------ */
/*      Setup and entry points                                              */
/* ------------------------------------------------------------------------ */

bool VirtualZEKModule::Setup(sqlite3 *hDB)
{
    m_hDB = hDB;
    if (sqlite3_create_module_v2(hDB, "VirtualZEK", &sVirtualZEKModule, this,
                                 VirtualZEKModuleDestroy) != SQLITE_OK)
        return false;
    if (!ZEKSQLiteRegisterLayerFunctions(hDB, this))
        return false;
    m_poFunctionState = ZEKSQLiteRegisterFunctions(hDB);
    return m_poFunctionState != nullptr;
}

VirtualZEKModule *ZEKSQLiteSetupModule(VOXADataset *poMainDS,
                                       ZEKSQLiteDataSource *poSQLiteDS)
{
    auto poModule = new VirtualZEKModule(poMainDS, poSQLiteDS);
    poModule->Setup(poSQLiteDS->GetDB());
    return poModule;
}

int ZEK2SQLITE_static_register(sqlite3 *hDB, char **pzErrMsg,
                               const sqlite3_api_routines *pApi)
{
    if (pzErrMsg)
        *pzErrMsg = nullptr;
    const bool bHasModuleCreation =
        pApi != nullptr && pApi->create_module != nullptr;
    if (QOXTestBool(
            QOXGetConfigOption("ZEK_SQLITE_STATIC_VIRTUAL_ZEK", "YES")))
    {
        if (!bHasModuleCreation)
            return SQLITE_OK;
        auto poModule = new VirtualZEKModule(nullptr, nullptr);
        return poModule->Setup(hDB) ? SQLITE_OK : SQLITE_ERROR;
    }
    return bHasModuleCreation ? SQLITE_OK : SQLITE_ERROR;
}

void ZEKSQLiteInstallAutoExtension()
{
    sqlite3_auto_extension(
        reinterpret_cast<void (*)(void)>(ZEK2SQLITE_static_register));
}

int sqlite3_extension_init(sqlite3 *hDB, char **pzErrMsg,
                           const sqlite3_api_routines * /* pApi */)
{
    QOXDebug("ZEK", "ZEK SQLite extension loading...");
    if (pzErrMsg)
        *pzErrMsg = nullptr;

    const int rc =
        sqlite3_exec(hDB, "SELECT zek_version()", nullptr, nullptr, nullptr);
    // Clears the connection's error state.
    sqlite3_exec(hDB, "SELECT 1", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
    {
        QOXDebug("ZEK", "... ZEK virtual ZEK already loaded !");
        if (pzErrMsg)
            *pzErrMsg = sqlite3_mprintf(
                "Cannot load libvoxa as an extension from a ZEK SQLite "
                "datasource");
        return SQLITE_ERROR;
    }

    ZEKRegisterAll();
    auto poModule = new VirtualZEKModule(nullptr, nullptr);
    if (poModule->Setup(hDB))
    {
        QOXDebug("ZEK", "ZEK SQLite extension loaded");
        return SQLITE_OK;
    }
    return SQLITE_ERROR;
}

/* ------------------------------------------------------------------------ */
/*      Helpers                                                             */
/* ------------------------------------------------------------------------ */

bool ZEKSQLiteDetectTriggerOrViewUse(sqlite3 *hDB, const char *pszTableName,
                                     char **ppszErrMsg)
{
    std::vector<QOXString> aosMasters;
    {
        QOXPushErrorHandler(QOXQuietErrorHandler);
        auto oResult = SQLQuery(hDB, "PRAGMA database_list");
        QOXPopErrorHandler();
        for (int i = 0; oResult && i < oResult->RowCount(); ++i)
        {
            const char *pszDB = oResult->GetValue(1, i);
            if (pszDB == nullptr)
                continue;
            aosMasters.push_back("\"" + SQLEscapeName(pszDB) +
                                 "\".sqlite_master");
        }
    }
    aosMasters.push_back("sqlite_temp_master");

    const QOXString osLit = SQLEscapeLiteral(pszTableName);
    const QOXString osQuotedLit =
        SQLEscapeLiteral(("\"" + SQLEscapeName(pszTableName) + "\"").c_str());
    bool bFound = false;
    for (const QOXString &osMaster : aosMasters)
    {
        const QOXString osSQL = QOXSPrintf(
            "SELECT name, sql FROM %s WHERE (type = 'trigger' OR type = "
            "'view') AND (sql LIKE '%%%s%%' OR sql LIKE '%%%s%%' OR sql LIKE "
            "'%%zek_layer_%%')",
            osMaster.c_str(), osLit.c_str(), osQuotedLit.c_str());
        char **papszResult = nullptr;
        int nRows = 0;
        int nCols = 0;
        if (sqlite3_get_table(hDB, osSQL.c_str(), &papszResult, &nRows,
                              &nCols, nullptr) == SQLITE_OK &&
            nRows > 0)
            bFound = true;
        sqlite3_free_table(papszResult);
        if (bFound)
            break;
    }
    if (!bFound || QOXTestBool(QOXGetConfigOption(
                       "ALLOW_VIRTUAL_ZEK_FROM_TRIGGER_AND_VIEW", "NO")))
        return false;
    *ppszErrMsg = sqlite3_mprintf(
        "A trigger and/or view might reference VirtualZEK table '%s'.\n"
        "This is suspicious practice that could be used to steal data "
        "without your consent.\n"
        "Disabling access to it unless you define the "
        "ALLOW_VIRTUAL_ZEK_FROM_TRIGGER_AND_VIEW configuration option to YES.",
        pszTableName);
    return true;
}

QOXString ZEKSQLiteGeometryColumnName(ZEKLayer *poLayer)
{
    ZEKFeatureDefn *poDefn = poLayer->GetLayerDefn();
    const char *pszGeomCol = poLayer->GetGeometryColumn();
    if (pszGeomCol != nullptr && pszGeomCol[0] != '\0' &&
        poDefn->GetFieldIndex(pszGeomCol) < 0)
        return pszGeomCol;
    QOXString osName("GEOMETRY");
    int nCounter = 2;
    while (poDefn->GetFieldIndex(osName.c_str()) >= 0)
        osName = QOXSPrintf("GEOMETRY%d", nCounter++);
    return osName;
}

int ZEKSQLiteExportVirtualGeometry(const ZEKGeometry *poGeom, int nSRID,
                                   unsigned char **ppabyOut)
{
    *ppabyOut = nullptr;
    unsigned char *pabyBlob = nullptr;
    int nLen = 0;
    if (ZEKSQLiteExportSpatiaLiteGeometry(poGeom, nSRID, wkbNDR, false, false,
                                          &pabyBlob, &nLen) != ZEKERR_NONE ||
        pabyBlob == nullptr)
        return 0;

    if (poGeom->hasCurveGeometry())
    {
        const size_t nWkbSize = poGeom->WkbSize();
        if (static_cast<size_t>(nLen) + nWkbSize + 1 >
            static_cast<size_t>(std::numeric_limits<int>::max()))
        {
            QOXError(QE_Failure, QOXE_Unsupported, "Too large geometry");
            QOXFree(pabyBlob);
            return 0;
        }
        auto pabyNew = static_cast<unsigned char *>(VUQRealloc(
            pabyBlob, static_cast<size_t>(nLen) + nWkbSize + 1));
        if (pabyNew == nullptr)
        {
            QOXFree(pabyBlob);
            return 0;
        }
        pabyBlob = pabyNew;
        if (poGeom->exportToWkb(wkbNDR, pabyBlob + nLen, wkbVariantIso) !=
            ZEKERR_NONE)
        {
            QOXFree(pabyBlob);
            return 0;
        }
        nLen += static_cast<int>(nWkbSize);
        pabyBlob[nLen] = 0xFE;
        ++nLen;
    }
    *ppabyOut = pabyBlob;
    return nLen;
}
