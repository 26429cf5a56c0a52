/*
 * hugefileresolver.cpp: topology resolution of GML documents too large to
 * hold in memory. A first pass through the reader keeps the nodes and
 * edges of the topology in a temporary SQLite database; the edges are then
 * checked against their end nodes and completed; a second pass writes a
 * flattened document in which every edge reference of a topological
 * geometry is replaced by the resolved edge.
 */
#include "gmlreaderp.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_gml_p.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct EdgeItem
{
    std::string osId{};
    std::string osXML{};
    std::string osNodeFrom{};
    std::string osNodeTo{};
    bool bHasNodeFrom = false;
    bool bHasNodeTo = false;
    bool bFromIsHref = false;
    bool bToIsHref = false;
    bool bHasCoords = false;
    bool bHasZ = false;
    double dfFromX = 0, dfFromY = 0, dfFromZ = 0;
    double dfToX = 0, dfToY = 0, dfToZ = 0;
};

const char *AttributeValue(const QOXXMLNode *psElement, const char *pszName)
{
    for (const QOXXMLNode *psIter = psElement->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType == QXT_Attribute &&
            EQUAL(psIter->pszValue, pszName))
            return psIter->psFirstChild != nullptr
                       ? psIter->psFirstChild->pszValue
                       : "";
    }
    return nullptr;
}

bool IsNamed(const QOXXMLNode *psNode, const char *pszName)
{
    return psNode != nullptr && psNode->eNodeType == QXT_Element &&
           EQUAL(psNode->pszValue, pszName);
}

/* The id of a reference, without its leading '#'. */
std::string ReferencedId(const char *pszHref)
{
    if (pszHref[0] != '#')
        QOXError(QE_Warning, QOXE_Unsupported,
                 "Only values of xlink:href element starting with '#' are "
                 "supported, so %s will not be properly recognized",
                 pszHref);
    return pszHref[0] != '\0' ? std::string(pszHref + 1) : std::string();
}

QOXXMLNode *CloneOne(const QOXXMLNode *psNode)
{
    QOXXMLNode *psNext = psNode->psNextSibling;
    const_cast<QOXXMLNode *>(psNode)->psNextSibling = nullptr;
    QOXXMLNode *psCopy = QOXCloneXMLTree(psNode);
    const_cast<QOXXMLNode *>(psNode)->psNextSibling = psNext;
    return psCopy;
}

std::string SerializeOne(const QOXXMLNode *psNode)
{
    QOXXMLNode *psNext = psNode->psNextSibling;
    const_cast<QOXXMLNode *>(psNode)->psNextSibling = nullptr;
    char *pszText = QOXSerializeXMLTree(psNode);
    const_cast<QOXXMLNode *>(psNode)->psNextSibling = psNext;
    std::string osText = pszText ? pszText : "";
    VUQFree(pszText);
    return osText;
}

class EdgeCollector
{
  public:
    std::vector<EdgeItem> m_aoItems{};

    void AddEdge(const QOXXMLNode *psEdge);
    void Collect(const QOXXMLNode *psNode);
};

void EdgeCollector::AddEdge(const QOXXMLNode *psEdge)
{
    const char *pszId = AttributeValue(psEdge, "gml:id");
    if (pszId == nullptr || pszId[0] == '\0')
        return;
    for (const auto &oItem : m_aoItems)
    {
        if (EQUAL(oItem.osId.c_str(), pszId))
            return;
    }

    EdgeItem oItem;
    oItem.osId = pszId;
    oItem.osXML = SerializeOne(psEdge);

    QOXXMLNode *psWrapper = QOXCreateXMLNode(nullptr, QXT_Element, "TopoCurve");
    QOXXMLNode *psDirected =
        QOXCreateXMLNode(psWrapper, QXT_Element, "directedEdge");
    QOXAddXMLChild(psDirected, CloneOne(psEdge));
    QOXPushErrorHandler(QOXQuietErrorHandler);
    ZEKGeometry *poGeom =
        ZEKCreateGeometryFromGMLNode(psWrapper, 0, 0, 0, false, true, false);
    QOXPopErrorHandler();
    QOXDestroyXMLNode(psWrapper);
    if (poGeom != nullptr &&
        ZEK_GT_IsSubClassOf(ZEK_GT_Flatten(poGeom->getGeometryType()),
                            wkbGeometryCollection))
    {
        const ZEKGeometryCollection *poColl = poGeom->toGeometryCollection();
        if (poColl->getNumGeometries() == 1 &&
            ZEK_GT_Flatten(poColl->getGeometryRef(0)->getGeometryType()) ==
                wkbLineString)
        {
            const ZEKSimpleCurve *poLine =
                poColl->getGeometryRef(0)->toSimpleCurve();
            const int nPoints = poLine->getNumPoints();
            if (nPoints >= 2)
            {
                oItem.bHasCoords = true;
                oItem.bHasZ = poLine->getCoordinateDimension() == 3;
                oItem.dfFromX = poLine->getX(0);
                oItem.dfFromY = poLine->getY(0);
                oItem.dfToX = poLine->getX(nPoints - 1);
                oItem.dfToY = poLine->getY(nPoints - 1);
                if (oItem.bHasZ)
                {
                    oItem.dfFromZ = poLine->getZ(0);
                    oItem.dfToZ = poLine->getZ(nPoints - 1);
                }
            }
        }
    }
    delete poGeom;

    for (const QOXXMLNode *psChild = psEdge->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (!IsNamed(psChild, "directedNode"))
            continue;
        const char *pszOrientation = AttributeValue(psChild, "orientation");
        const bool bFrom =
            pszOrientation != nullptr && strcmp(pszOrientation, "-") == 0;
        std::string osNodeId;
        bool bHref = false;
        bool bFound = false;
        const char *pszHref = AttributeValue(psChild, "xlink:href");
        if (pszHref != nullptr)
        {
            osNodeId = ReferencedId(pszHref);
            bHref = true;
            bFound = true;
        }
        else
        {
            for (const QOXXMLNode *psNode = psChild->psFirstChild;
                 psNode != nullptr; psNode = psNode->psNextSibling)
            {
                const char *pszNodeId = IsNamed(psNode, "Node")
                                            ? AttributeValue(psNode, "gml:id")
                                            : nullptr;
                if (pszNodeId != nullptr)
                {
                    osNodeId = pszNodeId;
                    bFound = true;
                    break;
                }
            }
        }
        if (!bFound)
            continue;
        if (bFrom)
        {
            oItem.osNodeFrom = osNodeId;
            oItem.bHasNodeFrom = true;
            oItem.bFromIsHref = bHref;
        }
        else
        {
            oItem.osNodeTo = osNodeId;
            oItem.bHasNodeTo = true;
            oItem.bToIsHref = bHref;
        }
    }
    m_aoItems.push_back(std::move(oItem));
}

void EdgeCollector::Collect(const QOXXMLNode *psNode)
{
    if (psNode == nullptr)
        return;
    if (IsNamed(psNode, "Edge"))
        AddEdge(psNode);

    for (const QOXXMLNode *psChild = psNode->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (IsNamed(psChild, "Edge") || IsNamed(psChild, "directedEdge"))
            Collect(psChild);
        else if (IsNamed(psChild, "directedFace"))
        {
            const QOXXMLNode *psFace = psChild->psFirstChild;
            while (psFace != nullptr && psFace->eNodeType != QXT_Element)
                psFace = psFace->psNextSibling;
            if (!IsNamed(psFace, "Face"))
                continue;
            for (const QOXXMLNode *psLevel1 = psFace->psFirstChild;
                 psLevel1 != nullptr; psLevel1 = psLevel1->psNextSibling)
            {
                if (psLevel1->eNodeType != QXT_Element)
                    continue;
                for (const QOXXMLNode *psLevel2 = psLevel1->psFirstChild;
                     psLevel2 != nullptr; psLevel2 = psLevel2->psNextSibling)
                {
                    if (IsNamed(psLevel2, "Edge"))
                        Collect(psLevel2);
                }
            }
        }
    }
}

/* Siblings that follow a geometry tree's root are part of its collection
 * too. */
void CollectTree(EdgeCollector &oCollector, const QOXXMLNode *psRoot)
{
    oCollector.Collect(psRoot);
    for (const QOXXMLNode *psSibling = psRoot->psNextSibling;
         psSibling != nullptr; psSibling = psSibling->psNextSibling)
    {
        if (IsNamed(psSibling, "Edge") || IsNamed(psSibling, "directedEdge"))
            oCollector.Collect(psSibling);
    }
}

bool ExecSQL(sqlite3 *hDB, const char *pszSQL, const char *pszErrorFormat)
{
    char *pszErrMsg = nullptr;
    if (sqlite3_exec(hDB, pszSQL, nullptr, nullptr, &pszErrMsg) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic, pszErrorFormat,
                 pszErrMsg ? pszErrMsg : "");
        sqlite3_free(pszErrMsg);
        return false;
    }
    return true;
}

void BindOptionalDouble(sqlite3_stmt *hStmt, int iCol, bool bSet,
                        double dfValue)
{
    if (bSet)
        sqlite3_bind_double(hStmt, iCol, dfValue);
    else
        sqlite3_bind_null(hStmt, iCol);
}

bool InsertEdges(sqlite3 *hDB, sqlite3_stmt *hNodes, sqlite3_stmt *hEdges,
                 const std::vector<EdgeItem> &aoItems)
{
    const auto InsertNode = [&](const std::string &osId, double dfX,
                                double dfY, double dfZ, bool bHasZ,
                                const char *pszWhich)
    {
        sqlite3_reset(hNodes);
        sqlite3_bind_text(hNodes, 1, osId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(hNodes, 2, dfX);
        sqlite3_bind_double(hNodes, 3, dfY);
        BindOptionalDouble(hNodes, 4, bHasZ, dfZ);
        if (sqlite3_step(hNodes) != SQLITE_DONE)
            QOXError(QE_Failure, QOXE_Generic,
                     "sqlite3_step() failed:\n  %s (%s id=%s)",
                     sqlite3_errmsg(hDB), pszWhich, osId.c_str());
    };

    for (const auto &oItem : aoItems)
    {
        if (oItem.bHasCoords)
        {
            if (oItem.bHasNodeFrom)
                InsertNode(oItem.osNodeFrom, oItem.dfFromX, oItem.dfFromY,
                           oItem.dfFromZ, oItem.bHasZ, "gmlNodeFrom");
            if (oItem.bHasNodeTo)
                InsertNode(oItem.osNodeTo, oItem.dfToX, oItem.dfToY,
                           oItem.dfToZ, oItem.bHasZ, "gmlNodeTo");
        }

        sqlite3_reset(hEdges);
        sqlite3_bind_text(hEdges, 1, oItem.osId.c_str(), -1, SQLITE_TRANSIENT);
        const bool bUnresolved = oItem.bFromIsHref || oItem.bToIsHref;
        if (bUnresolved)
        {
            sqlite3_bind_blob(hEdges, 2, oItem.osXML.data(),
                              static_cast<int>(oItem.osXML.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_null(hEdges, 3);
        }
        else
        {
            sqlite3_bind_null(hEdges, 2);
            sqlite3_bind_blob(hEdges, 3, oItem.osXML.data(),
                              static_cast<int>(oItem.osXML.size()),
                              SQLITE_TRANSIENT);
        }
        if (oItem.bHasNodeFrom)
            sqlite3_bind_text(hEdges, 4, oItem.osNodeFrom.c_str(), -1,
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(hEdges, 4);
        BindOptionalDouble(hEdges, 5, oItem.bHasCoords, oItem.dfFromX);
        BindOptionalDouble(hEdges, 6, oItem.bHasCoords, oItem.dfFromY);
        BindOptionalDouble(hEdges, 7, oItem.bHasCoords && oItem.bHasZ,
                           oItem.dfFromZ);
        if (oItem.bHasNodeTo)
            sqlite3_bind_text(hEdges, 8, oItem.osNodeTo.c_str(), -1,
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(hEdges, 8);
        BindOptionalDouble(hEdges, 9, oItem.bHasCoords, oItem.dfToX);
        BindOptionalDouble(hEdges, 10, oItem.bHasCoords, oItem.dfToY);
        BindOptionalDouble(hEdges, 11, oItem.bHasCoords && oItem.bHasZ,
                           oItem.dfToZ);
        if (sqlite3_step(hEdges) != SQLITE_DONE)
            QOXError(QE_Failure, QOXE_Generic,
                     "sqlite3_step() failed:\n  %s (edge gml:id=%s)",
                     sqlite3_errmsg(hDB), oItem.osId.c_str());
    }
    return true;
}

/* Checks one end of an edge row against the declared node; columns from
 * iCol: the edge's node id, x, y, z, then the node's id, x, y, z. */
bool CheckNode(sqlite3_stmt *hStmt, int iCol, const char *pszEdgeId,
               const char *pszInvalid)
{
    const auto IsNull = [hStmt](int i)
    { return sqlite3_column_type(hStmt, i) == SQLITE_NULL; };
    if (IsNull(iCol) || IsNull(iCol + 1) || IsNull(iCol + 2))
    {
        QOXError(QE_Failure, QOXE_Generic, pszInvalid, pszEdgeId);
        return false;
    }
    const char *pszNodeId =
        reinterpret_cast<const char *>(sqlite3_column_text(hStmt, iCol));
    if (IsNull(iCol + 4))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Edge gml:id=\"%s\": undeclared Node gml:id=\"%s\"",
                 pszEdgeId, pszNodeId);
        return false;
    }
    if (IsNull(iCol + 5) || IsNull(iCol + 6))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Edge gml:id=\"%s\": unknown coords for Node gml:id=\"%s\"",
                 pszEdgeId, pszNodeId);
        return false;
    }
    if (sqlite3_column_double(hStmt, iCol + 1) !=
            sqlite3_column_double(hStmt, iCol + 5) ||
        sqlite3_column_double(hStmt, iCol + 2) !=
            sqlite3_column_double(hStmt, iCol + 6))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Edge gml:id=\"%s\": mismatching coords for Node "
                 "gml:id=\"%s\"",
                 pszEdgeId, pszNodeId);
        return false;
    }
    if (IsNull(iCol + 3) != IsNull(iCol + 7))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Edge gml:id=\"%s\": mismatching 2D/3D for Node "
                 "gml:id=\"%s\"",
                 pszEdgeId, pszNodeId);
        return false;
    }
    if (!IsNull(iCol + 3) && sqlite3_column_double(hStmt, iCol + 3) !=
                                 sqlite3_column_double(hStmt, iCol + 7))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Edge gml:id=\"%s\": mismatching Z coord for Node "
                 "gml:id=\"%s\"",
                 pszEdgeId, pszNodeId);
        return false;
    }
    return true;
}

/* Replaces the node references of the edge's first two referencing
 * directedNode children by inline nodes; the new text, or empty when a
 * reference stays. */
std::string ResolveEdgeText(const char *pszXML, const char *pszFrom,
                            const char *pszTo)
{
    QOXXMLTreeCloser oTree(QOXParseXMLString(pszXML));
    QOXXMLNode *psEdge = oTree.get();
    while (psEdge != nullptr && !IsNamed(psEdge, "Edge"))
        psEdge = psEdge->psNextSibling;
    if (psEdge == nullptr)
        return std::string();
    int nReplaced = 0;
    int nRefs = 0;
    for (QOXXMLNode *psChild = psEdge->psFirstChild;
         psChild != nullptr && nRefs < 2; psChild = psChild->psNextSibling)
    {
        if (!IsNamed(psChild, "directedNode"))
            continue;
        QOXXMLNode *psHref = nullptr;
        for (QOXXMLNode *psAttr = psChild->psFirstChild; psAttr != nullptr;
             psAttr = psAttr->psNextSibling)
        {
            if (psAttr->eNodeType == QXT_Attribute &&
                EQUAL(psAttr->pszValue, "xlink:href"))
            {
                psHref = psAttr;
                break;
            }
        }
        if (psHref == nullptr)
            continue;
        nRefs++;
        const char *pszOrientation = AttributeValue(psChild, "orientation");
        const bool bFrom =
            pszOrientation != nullptr && strcmp(pszOrientation, "-") == 0;
        const char *pszNodeId = bFrom ? pszFrom : pszTo;
        if (pszNodeId == nullptr)
            continue;
        QOXRemoveXMLChild(psChild, psHref);
        QOXDestroyXMLNode(psHref);
        QOXXMLNode *psNode = QOXCreateXMLNode(psChild, QXT_Element, "Node");
        QOXAddXMLAttributeAndValue(psNode, "gml:id", pszNodeId);
        nReplaced++;
    }
    if (nReplaced == 0 || nReplaced != nRefs)
        return std::string();
    return SerializeOne(psEdge);
}

bool ResolveEdgesInDatabase(sqlite3 *hDB)
{
    sqlite3_stmt *hQuery = nullptr;
    sqlite3_stmt *hUpdate = nullptr;
    if (sqlite3_prepare_v2(
            hDB,
            "SELECT e.gml_id, e.gml_string, e.node_from_id, e.node_from_x, "
            "e.node_from_y, e.node_from_z, n1.gml_id, n1.x, n1.y, n1.z, "
            "e.node_to_id, e.node_to_x, e.node_to_y, e.node_to_z, n2.gml_id, "
            "n2.x, n2.y, n2.z FROM gml_edges AS e LEFT JOIN nodes AS n1 ON "
            "(n1.gml_id = e.node_from_id) LEFT JOIN nodes AS n2 ON "
            "(n2.gml_id = e.node_to_id)",
            -1, &hQuery, nullptr) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to create QUERY stmt for Edge resolver");
        return false;
    }
    if (sqlite3_prepare_v2(hDB,
                           "UPDATE gml_edges SET gml_resolved = ?, "
                           "gml_string = NULL WHERE gml_id = ?",
                           -1, &hUpdate, nullptr) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to create UPDATE stmt for resolved Edges");
        sqlite3_finalize(hQuery);
        return false;
    }
    bool bOK = ExecSQL(hDB, "BEGIN", "Unable to perform BEGIN TRANSACTION: %s");
    int nCount = 0;
    bool bLastRowOK = true;
    while (bOK)
    {
        const int rc = sqlite3_step(hQuery);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Edge resolver QUERY: sqlite3_step(%s)",
                     sqlite3_errmsg(hDB));
            bOK = false;
            break;
        }
        const char *pszEdgeId =
            reinterpret_cast<const char *>(sqlite3_column_text(hQuery, 0));
        if (pszEdgeId == nullptr)
            pszEdgeId = "";
        /* Only the row returned last decides the result; each row only
         * decides whether its own edge is resolved. */
        bLastRowOK =
            CheckNode(hQuery, 2, pszEdgeId,
                      "Edge gml:id=\"%s\": invalid Node-from") &&
            CheckNode(hQuery, 10, pszEdgeId, "Edge gml:id=\"%s\": invalid Node-to");
        if (!bLastRowOK ||
            sqlite3_column_type(hQuery, 1) == SQLITE_NULL)
            continue;
        const std::string osXML(
            static_cast<const char *>(sqlite3_column_blob(hQuery, 1)),
            static_cast<size_t>(sqlite3_column_bytes(hQuery, 1)));
        const std::string osResolved = ResolveEdgeText(
            osXML.c_str(),
            reinterpret_cast<const char *>(sqlite3_column_text(hQuery, 2)),
            reinterpret_cast<const char *>(sqlite3_column_text(hQuery, 10)));
        if (osResolved.empty())
            continue;
        sqlite3_reset(hUpdate);
        sqlite3_bind_blob(hUpdate, 1, osResolved.data(),
                          static_cast<int>(osResolved.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(hUpdate, 2, pszEdgeId, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(hUpdate) != SQLITE_DONE)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "UPDATE resolved Edge \"%s\" sqlite3_step() failed:\n  %s",
                     pszEdgeId, sqlite3_errmsg(hDB));
            continue;
        }
        if ((nCount % 1024) == 1023)
        {
            ExecSQL(hDB, "COMMIT", "Unable to perform COMMIT TRANSACTION: %s");
            ExecSQL(hDB, "BEGIN", "Unable to perform BEGIN TRANSACTION: %s");
        }
        nCount++;
    }
    sqlite3_finalize(hQuery);
    sqlite3_finalize(hUpdate);
    if (!ExecSQL(hDB, "COMMIT", "Unable to perform COMMIT TRANSACTION: %s"))
        return false;
    return bOK && bLastRowOK;
}

struct EdgeRef
{
    std::string osId{};
    QOXXMLNode *psParent = nullptr;
    QOXXMLNode *psDirectedEdge = nullptr;
    bool bReverse = false;
};

void CollectEdgeRefs(QOXXMLNode *psNode, std::vector<EdgeRef> &aoRefs)
{
    for (QOXXMLNode *psChild = psNode->psFirstChild; psChild != nullptr;
         psChild = psChild->psNextSibling)
    {
        if (IsNamed(psChild, "directedEdge"))
        {
            const char *pszHref = AttributeValue(psChild, "xlink:href");
            if (pszHref != nullptr)
            {
                EdgeRef oRef;
                oRef.osId = ReferencedId(pszHref);
                oRef.psParent = psNode;
                oRef.psDirectedEdge = psChild;
                const char *pszOrientation =
                    AttributeValue(psChild, "orientation");
                oRef.bReverse = pszOrientation != nullptr &&
                                strcmp(pszOrientation, "-") == 0;
                bool bKnown = false;
                for (const auto &oOther : aoRefs)
                    bKnown = bKnown ||
                             (oOther.osId == oRef.osId &&
                              oOther.psParent == oRef.psParent &&
                              oOther.psDirectedEdge == oRef.psDirectedEdge &&
                              oOther.bReverse == oRef.bReverse);
                if (!bKnown)
                    aoRefs.push_back(oRef);
            }
            else
            {
                CollectEdgeRefs(psChild, aoRefs);
            }
        }
        else if (IsNamed(psChild, "directedFace") || IsNamed(psChild, "Face"))
        {
            CollectEdgeRefs(psChild, aoRefs);
        }
    }
}

/* Replaces the edge references of a topological geometry by the resolved
 * edges; false (after the report) when one has no resolved text. */
bool ResolveTopoGeometry(sqlite3 *hDB, QOXXMLNode *psRoot, bool &bQueryFailed)
{
    std::vector<EdgeRef> aoRefs;
    CollectEdgeRefs(psRoot, aoRefs);
    for (QOXXMLNode *psSibling = psRoot->psNextSibling; psSibling != nullptr;
         psSibling = psSibling->psNextSibling)
    {
        if (IsNamed(psSibling, "Face"))
            CollectEdgeRefs(psSibling, aoRefs);
    }
    if (aoRefs.empty())
        return true;

    std::string osSQL = "SELECT gml_id, gml_resolved FROM gml_edges WHERE "
                        "gml_id IN (";
    for (size_t i = 0; i < aoRefs.size(); i++)
        osSQL += i == 0 ? "?" : ", ?";
    osSQL += ")";
    sqlite3_stmt *hStmt = nullptr;
    if (sqlite3_prepare_v2(hDB, osSQL.c_str(), -1, &hStmt, nullptr) !=
        SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to create QUERY stmt for EDGES");
        bQueryFailed = true;
        return false;
    }
    for (size_t i = 0; i < aoRefs.size(); i++)
        sqlite3_bind_text(hStmt, static_cast<int>(i) + 1,
                          aoRefs[i].osId.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> aosResolved(aoRefs.size());
    while (true)
    {
        const int rc = sqlite3_step(hStmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Edge xlink:href QUERY: sqlite3_step(%s)",
                     sqlite3_errmsg(hDB));
            sqlite3_finalize(hStmt);
            bQueryFailed = true;
            return false;
        }
        const char *pszId =
            reinterpret_cast<const char *>(sqlite3_column_text(hStmt, 0));
        if (pszId == nullptr || sqlite3_column_type(hStmt, 1) == SQLITE_NULL)
            continue;
        const std::string osText(
            static_cast<const char *>(sqlite3_column_blob(hStmt, 1)),
            static_cast<size_t>(sqlite3_column_bytes(hStmt, 1)));
        for (size_t i = 0; i < aoRefs.size(); i++)
        {
            if (aoRefs[i].osId == pszId)
                aosResolved[i] = osText;
        }
    }
    sqlite3_finalize(hStmt);

    bool bAllResolved = true;
    for (size_t i = 0; i < aoRefs.size(); i++)
    {
        if (aosResolved[i].empty())
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Edge xlink:href\"%s\": unresolved match",
                     aoRefs[i].osId.c_str());
            bAllResolved = false;
        }
    }
    if (!bAllResolved)
        return false;

    for (size_t i = 0; i < aoRefs.size(); i++)
    {
        QOXXMLNode *psEdge = QOXParseXMLString(aosResolved[i].c_str());
        if (psEdge == nullptr)
            return false;
        QOXXMLNode *psNew =
            QOXCreateXMLNode(nullptr, QXT_Element, "directedEdge");
        if (aoRefs[i].bReverse)
            QOXAddXMLAttributeAndValue(psNew, "orientation", "-");
        QOXAddXMLChild(psNew, psEdge);

        /* In place of the referencing element, in its parent's order. */
        QOXXMLNode *psParent = aoRefs[i].psParent;
        QOXXMLNode *psOld = aoRefs[i].psDirectedEdge;
        QOXXMLNode *psPrev = nullptr;
        for (QOXXMLNode *psIter = psParent->psFirstChild;
             psIter != nullptr && psIter != psOld;
             psIter = psIter->psNextSibling)
            psPrev = psIter;
        psNew->psNextSibling = psOld->psNextSibling;
        if (psPrev == nullptr)
            psParent->psFirstChild = psNew;
        else
            psPrev->psNextSibling = psNew;
        psOld->psNextSibling = nullptr;
        QOXDestroyXMLNode(psOld);
        /* Later references of the same element are gone with it. */
        for (size_t j = i + 1; j < aoRefs.size(); j++)
        {
            if (aoRefs[j].psDirectedEdge == psOld)
                aoRefs[j].psDirectedEdge = psNew;
        }
    }
    return true;
}

std::string Escaped(const char *pszText)
{
    char *pszEscaped = QOXEscapeString(pszText, -1, QOXES_XML);
    std::string osOut = pszEscaped ? pszEscaped : "";
    VUQFree(pszEscaped);
    return osOut;
}
}  // namespace

/************************************************************************/
/*                          HugeFileResolver()                          */
/************************************************************************/

bool GMLReader::HugeFileResolver(const char *pszOutPath,
                                 bool bDatabaseIsTemporary, int nCacheMegabytes)
{
    if (m_pszFilename == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "GML source file needs to be set first with "
                 "GMLReader::SetSourceFile().");
        return false;
    }

    const std::string osSQLitePath =
        QOXResetExtension(m_pszFilename, "sqlite");
    VUQStatRecord sStat;
    if (VUQStatL(osSQLitePath.c_str(), &sStat) == 0)
    {
        QOXError(QE_Failure, QOXE_CannotOpen,
                 "sqlite3_open(%s) failed: DB-file already exists",
                 osSQLitePath.c_str());
        return false;
    }
    sqlite3 *hDB = nullptr;
    if (sqlite3_open(osSQLitePath.c_str(), &hDB) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "sqlite3_open(%s) failed: %s",
                 osSQLitePath.c_str(), hDB ? sqlite3_errmsg(hDB) : "");
        sqlite3_close(hDB);
        return false;
    }
    const auto CloseDB = [&hDB]()
    {
        sqlite3_close(hDB);
        hDB = nullptr;
    };

    ExecSQL(hDB, "PRAGMA synchronous = OFF",
            "Unable to set PRAGMA synchronous = OFF: %s");
    ExecSQL(hDB, "PRAGMA journal_mode = OFF",
            "Unable to set PRAGMA journal_mode = OFF: %s");
    ExecSQL(hDB, "PRAGMA locking_mode = EXCLUSIVE",
            "Unable to set PRAGMA locking_mode = EXCLUSIVE: %s");
    if (nCacheMegabytes > 0)
    {
        const int nPages =
            static_cast<int>(std::min<int64_t>(
                static_cast<int64_t>(nCacheMegabytes) * 1024, 1048576));
        const std::string osPragma =
            QOXSPrintf("PRAGMA cache_size = %d", nPages);
        char *pszErrMsg = nullptr;
        if (sqlite3_exec(hDB, osPragma.c_str(), nullptr, nullptr,
                         &pszErrMsg) != SQLITE_OK)
            QOXError(QE_Failure, QOXE_Generic, "Unable to set %s: %s",
                     osPragma.c_str(), pszErrMsg ? pszErrMsg : "");
        sqlite3_free(pszErrMsg);
    }

    if (!SetupParser())
    {
        CloseDB();
        return false;
    }

    sqlite3_stmt *hNodes = nullptr;
    sqlite3_stmt *hEdges = nullptr;
    const auto Fail = [&]()
    {
        sqlite3_finalize(hNodes);
        sqlite3_finalize(hEdges);
        CloseDB();
        return false;
    };
    if (!ExecSQL(hDB,
                 "CREATE TABLE nodes (     gml_id VARCHAR PRIMARY KEY,      "
                 "x DOUBLE,      y DOUBLE,      z DOUBLE)",
                 "Unable to create table nodes: %s") ||
        !ExecSQL(hDB,
                 "CREATE TABLE gml_edges (     gml_id VARCHAR PRIMARY KEY,   "
                 "   gml_string BLOB,      gml_resolved BLOB,      "
                 "node_from_id TEXT,      node_from_x DOUBLE,      "
                 "node_from_y DOUBLE,      node_from_z DOUBLE,      "
                 "node_to_id TEXT,      node_to_x DOUBLE,      node_to_y "
                 "DOUBLE,      node_to_z DOUBLE)",
                 "Unable to create table gml_edges: %s"))
        return Fail();
    if (sqlite3_prepare_v2(hDB,
                           "INSERT OR IGNORE INTO nodes (gml_id, x, y, z) "
                           "VALUES (?, ?, ?, ?)",
                           -1, &hNodes, nullptr) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to create INSERT stmt for: nodes");
        return Fail();
    }
    if (sqlite3_prepare_v2(
            hDB,
            "INSERT INTO gml_edges (gml_id, gml_string, gml_resolved, "
            "node_from_id, node_from_x, node_from_y, node_from_z, "
            "node_to_id, node_to_x, node_to_y, node_to_z) VALUES (?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?)",
            -1, &hEdges, nullptr) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to create INSERT stmt for: gml_edges");
        return Fail();
    }
    if (!ExecSQL(hDB, "BEGIN", "Unable to perform BEGIN TRANSACTION: %s"))
        return Fail();

    /* First pass: the topology of every geometry. */
    GMLFeature *poFeature = nullptr;
    while ((poFeature = NextFeature()) != nullptr)
    {
        for (int i = 0; i < poFeature->GetGeometryCount(); i++)
        {
            const QOXXMLNode *psGeom = poFeature->GetGeometryRef(i);
            if (psGeom == nullptr)
                continue;
            EdgeCollector oCollector;
            CollectTree(oCollector, psGeom);
            InsertEdges(hDB, hNodes, hEdges, oCollector.m_aoItems);
        }
        delete poFeature;
    }
    sqlite3_finalize(hNodes);
    sqlite3_finalize(hEdges);
    hNodes = nullptr;
    hEdges = nullptr;
    if (!ExecSQL(hDB, "COMMIT", "Unable to perform COMMIT TRANSACTION: %s"))
    {
        CloseDB();
        return false;
    }

    const bool bResolvedEdges = ResolveEdgesInDatabase(hDB);
    ReleaseParser();
    bool bWritten = false;
    if (SetupParser())
        bWritten = WriteResolvedDocument(hDB, pszOutPath);
    ReleaseParser();
    CloseDB();
    if (!bResolvedEdges || !bWritten)
        return false;

    if (bDatabaseIsTemporary)
        VUQUnlink(osSQLitePath.c_str());
    if (m_fpGML != nullptr)
    {
        VUQFCloseL(m_fpGML);
        m_fpGML = nullptr;
    }
    SetSourceFile(pszOutPath);
    return true;
}

/************************************************************************/
/*                        WriteResolvedDocument()                       */
/************************************************************************/

bool GMLReader::WriteResolvedDocument(sqlite3 *hDB, const char *pszOutPath)
{
    VUQLFILE *fp = VUQFOpenL(pszOutPath, "w");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to open %.500s to write.",
                 pszOutPath);
        return false;
    }
    sqlite3_stmt *hNodes = nullptr;
    if (sqlite3_prepare_v2(hDB, "SELECT gml_id, x, y, z FROM nodes", -1,
                           &hNodes, nullptr) != SQLITE_OK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Unable to create QUERY stmt for NODES");
        VUQFCloseL(fp);
        return false;
    }

    struct Entry
    {
        std::string osElement;
        int64_t nCount;
        bool bHasGeometry;
    };
    std::vector<Entry> aoEntries;
    bool bSequential = true;
    const auto Count = [&aoEntries, &bSequential](const char *pszElement,
                                                  bool bHasGeometry)
    {
        Entry *poEntry = nullptr;
        if (!aoEntries.empty() &&
            EQUAL(aoEntries.back().osElement.c_str(), pszElement))
            poEntry = &aoEntries.back();
        else
        {
            for (auto &oEntry : aoEntries)
            {
                if (EQUAL(oEntry.osElement.c_str(), pszElement))
                {
                    poEntry = &oEntry;
                    bSequential = false;
                    break;
                }
            }
        }
        if (poEntry == nullptr)
        {
            aoEntries.push_back(Entry{pszElement, 0, false});
            poEntry = &aoEntries.back();
        }
        poEntry->nCount++;
        poEntry->bHasGeometry = poEntry->bHasGeometry || bHasGeometry;
    };

    VUQFPrintfL(fp, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    VUQFPrintfL(fp, "<ResolvedTopoFeatureCollection  "
                    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                    "xmlns:gml=\"http://www.opengis.net/gml\">\n");
    VUQFPrintfL(fp, "  <ResolvedTopoFeatureMembers>\n");

    bool bOK = true;
    int nBlocks = 0;
    while (true)
    {
        const int rc = sqlite3_step(hNodes);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "ResolvedNodes QUERY: sqlite3_step(%s)",
                     sqlite3_errmsg(hDB));
            bOK = false;
            break;
        }
        const char *pszId =
            reinterpret_cast<const char *>(sqlite3_column_text(hNodes, 0));
        VUQFPrintfL(fp, "    <ResolvedNodes>\n");
        VUQFPrintfL(fp, "      <NodeGmlId>%s</NodeGmlId>\n",
                    Escaped(pszId ? pszId : "").c_str());
        VUQFPrintfL(fp, "      <ResolvedGeometry> \n");
        if (sqlite3_column_type(hNodes, 3) == SQLITE_FLOAT)
            VUQFPrintfL(fp,
                        "        <gml:Point srsDimension=\"3\"><gml:pos>%1.8f "
                        "%1.8f %1.8f</gml:pos></gml:Point>\n",
                        sqlite3_column_double(hNodes, 1),
                        sqlite3_column_double(hNodes, 2),
                        sqlite3_column_double(hNodes, 3));
        else
            VUQFPrintfL(fp,
                        "        <gml:Point srsDimension=\"2\"><gml:pos>%1.8f "
                        "%1.8f</gml:pos></gml:Point>\n",
                        sqlite3_column_double(hNodes, 1),
                        sqlite3_column_double(hNodes, 2));
        VUQFPrintfL(fp, "      </ResolvedGeometry> \n");
        VUQFPrintfL(fp, "    </ResolvedNodes>\n");
        Count("ResolvedNodes", true);
        nBlocks++;
    }
    sqlite3_finalize(hNodes);

    bool bUnresolved = false;
    bool bQueryFailed = false;
    GMLFeature *poFeature = nullptr;
    while (bOK && (poFeature = NextFeature()) != nullptr)
    {
        const GMLFeatureClass *poClass = poFeature->GetClass();
        const char *pszElement = poClass->GetElementName();
        VUQFPrintfL(fp, "    <%s>\n", pszElement);
        for (int iProp = 0; iProp < poClass->GetPropertyCount(); iProp++)
        {
            const GMLProperty *psProp = poFeature->GetProperty(iProp);
            const char *pszPropName = poClass->GetProperty(iProp)->GetName();
            for (int i = 0; psProp != nullptr && i < psProp->nSubProperties;
                 i++)
                VUQFPrintfL(fp, "      <%s>%s</%s>\n", pszPropName,
                            Escaped(psProp->papszSubProperties[i]).c_str(),
                            pszPropName);
        }
        for (int i = 0; i < poFeature->GetGeometryCount(); i++)
        {
            QOXXMLNode *psGeom =
                const_cast<QOXXMLNode *>(poFeature->GetGeometryRef(i));
            if (psGeom == nullptr)
                continue;
            if (IsNamed(psGeom, "TopoCurve") || IsNamed(psGeom, "TopoSurface"))
            {
                if (!ResolveTopoGeometry(hDB, psGeom, bQueryFailed))
                    bUnresolved = true;
            }
            char *pszGeom = QOXSerializeXMLTree(psGeom);
            VUQFPrintfL(fp, "      <ResolvedGeometry> \n");
            VUQFPrintfL(fp, "        %s", pszGeom ? pszGeom : "");
            VUQFPrintfL(fp, "      </ResolvedGeometry>\n");
            VUQFree(pszGeom);
        }
        VUQFPrintfL(fp, "    </%s>\n", pszElement);
        Count(pszElement, poFeature->GetGeometryCount() > 0);
        nBlocks++;
        delete poFeature;
    }
    VUQFPrintfL(fp, "  </ResolvedTopoFeatureMembers>\n");
    VUQFPrintfL(fp, "</ResolvedTopoFeatureCollection>\n");
    VUQFCloseL(fp);

    bool bFoundOne = false;
    for (const auto &oEntry : aoEntries)
    {
        GMLFeatureClass *poClass = FindClass(oEntry.osElement.c_str());
        if (poClass == nullptr)
            continue;
        bFoundOne = true;
        poClass->SetFeatureCount(oEntry.nCount);
        if (oEntry.bHasGeometry && poClass->GetGeometryPropertyCount() == 0)
            poClass->AddGeometryProperty(
                new GMLGeometryPropertyDefn("", "", wkbUnknown, -1, true));
    }
    if (bFoundOne && bSequential)
        m_nHasSequentialLayers = 1;
    if (m_nHasSequentialLayers != 0)
    {
        std::vector<GMLFeatureClass *> apoOrdered;
        std::vector<bool> abTaken(m_nClassCount, false);
        for (const auto &oEntry : aoEntries)
        {
            for (int i = 0; i < m_nClassCount; i++)
            {
                if (!abTaken[i] &&
                    EQUAL(m_papoClass[i]->GetElementName(),
                          oEntry.osElement.c_str()))
                {
                    abTaken[i] = true;
                    apoOrdered.push_back(m_papoClass[i]);
                    break;
                }
            }
        }
        for (int i = 0; i < m_nClassCount; i++)
        {
            if (!abTaken[i])
                apoOrdered.push_back(m_papoClass[i]);
        }
        for (int i = 0; i < m_nClassCount; i++)
            m_papoClass[i] = apoOrdered[i];
    }

    return bOK && nBlocks > 0 && !bUnresolved && !bQueryFailed;
}
