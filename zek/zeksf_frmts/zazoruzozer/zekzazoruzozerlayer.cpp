/*
 * zekzazoruzozerlayer.cpp: one file geodatabase table as a read-only
 * layer: the schema from the XML definition and the table, the spatial
 * reference, row decoding, reading, random access, extent and
 * capabilities.
 */
#include "zek_zazoruzozer.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"
#include "zek_geometry.h"
#include "zek_srs_api.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace ZazoRuzoZER;

namespace
{

struct XMLTree
{
    QOXXMLNode *psTree = nullptr;
    explicit XMLTree(const std::string &osText)
        : psTree(QOXParseXMLString(osText.c_str()))
    {
        if (psTree)
            QOXStripXMLNamespace(psTree, nullptr, TRUE);
    }
    ~XMLTree()
    {
        if (psTree)
            QOXDestroyXMLNode(psTree);
    }
    XMLTree(const XMLTree &) = delete;
    XMLTree &operator=(const XMLTree &) = delete;
};

/* First child of psList named sName (element, ignoring case) whose "Name"
 * equals pszName ignoring case. */
const QOXXMLNode *FindFieldInfo(const QOXXMLNode *psList, const char *pszName)
{
    if (psList == nullptr)
        return nullptr;
    for (const QOXXMLNode *psIter = psList->psFirstChild; psIter;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType == QXT_Element &&
            EQUAL(psIter->pszValue, "GPFieldInfoEx") &&
            EQUAL(QOXGetXMLValue(psIter, "Name", ""), pszName))
            return psIter;
    }
    return nullptr;
}

ZEKwkbGeometryType LayerTypeOfTable(FileGDBTableGeometryType eType)
{
    switch (eType)
    {
        case FileGDBTableGeometryType::Point:
            return wkbPoint;
        case FileGDBTableGeometryType::Multipoint:
            return wkbMultiPoint;
        case FileGDBTableGeometryType::Line:
            return wkbMultiLineString;
        case FileGDBTableGeometryType::Polygon:
            return wkbMultiPolygon;
        default:
            return wkbUnknown;
    }
}

ZEKSpatialReference *SpatialReferenceFromWkt(const char *pszWKT)
{
    auto *poSRS = new ZEKSpatialReference();
    poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
    if (poSRS->importFromWkt(pszWKT) != ZEKERR_NONE)
    {
        poSRS->Release();
        return nullptr;
    }
    if (!QOXTestBool(QOXGetConfigOption("USE_ZSR_FIND_MATCHES", "YES")))
    {
        poSRS->AutoIdentifyEPSG();
        return poSRS;
    }
    int nEntries = 0;
    int *panConfidence = nullptr;
    ZEKSpatialReferenceH *pahSRS =
        poSRS->FindMatches(nullptr, &nEntries, &panConfidence);
    if (pahSRS != nullptr && nEntries == 1 && panConfidence != nullptr &&
        panConfidence[0] == 100)
    {
        poSRS->Release();
        poSRS = ZEKSpatialReference::FromHandle(pahSRS[0]);
        poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        pahSRS[0] = nullptr;
    }
    ZSRFreeSRSArray(pahSRS);
    VUQFree(panConfidence);
    return poSRS;
}

ZEKSpatialReference *SpatialReferenceFromElement(const QOXXMLNode *psNode)
{
    const char *pszWKT =
        QOXGetXMLValue(psNode, "SpatialReference.WKT", nullptr);
    const int nWKID =
        atoi(QOXGetXMLValue(psNode, "SpatialReference.WKID", "0"));
    const int nLatestWKID =
        atoi(QOXGetXMLValue(psNode, "SpatialReference.LatestWKID", "0"));
    ZEKSpatialReference *poSRS = nullptr;
    if (nWKID > 0 || nLatestWKID > 0)
    {
        poSRS = new ZEKSpatialReference();
        poSRS->SetAxisMappingStrategy(ZAMS_TRADITIONAL_GIS_ORDER);
        QOXPushErrorHandler(QOXQuietErrorHandler);
        bool bSuccess = false;
        std::vector<int> anFailed;
        for (const int nCode : {nLatestWKID, nWKID})
        {
            if (bSuccess || nCode <= 0)
                continue;
            if (poSRS->importFromEPSG(nCode) == ZEKERR_NONE)
                bSuccess = true;
            else
                anFailed.push_back(nCode);
        }
        if (!bSuccess)
        {
            poSRS->Release();
            poSRS = nullptr;
        }
        QOXPopErrorHandler();
        QOXErrorReset();
        // After the quiet handler, so that the caller's handler sees them.
        for (const int nCode : anFailed)
            QOXDebug("ZazoRuzoZER", "Cannot import SRID %d", nCode);
    }
    if (poSRS == nullptr && pszWKT != nullptr && pszWKT[0] != '{')
        poSRS = SpatialReferenceFromWkt(pszWKT);
    return poSRS;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Definitions                                                         */
/* ------------------------------------------------------------------------ */

ZEKZazoRuzoZERGeomFieldDefn::~ZEKZazoRuzoZERGeomFieldDefn() = default;

const ZEKSpatialReference *ZEKZazoRuzoZERGeomFieldDefn::GetSpatialRef() const
{
    return poSRS;
}

ZEKZazoRuzoZERFeatureDefn::~ZEKZazoRuzoZERFeatureDefn() = default;

void ZEKZazoRuzoZERFeatureDefn::LazyFieldInit() const
{
    if (m_poLayer != nullptr && !m_bHasBuildFieldDefn)
    {
        m_bHasBuildFieldDefn = true;
        m_poLayer->BuildLayerDefinition();
    }
}

void ZEKZazoRuzoZERFeatureDefn::LazyGeomInit() const
{
    if (m_poLayer != nullptr && m_poLayer->m_eGeomType != wkbNone &&
        m_poLayer->m_osDefinition.empty())
        m_poLayer->BuildLayerDefinition();
}

int ZEKZazoRuzoZERFeatureDefn::GetFieldCount() const
{
    LazyFieldInit();
    return ZEKFeatureDefn::GetFieldCount();
}

int ZEKZazoRuzoZERFeatureDefn::GetGeomFieldCount() const
{
    LazyGeomInit();
    return ZEKFeatureDefn::GetGeomFieldCount();
}

const ZEKGeomFieldDefn *
ZEKZazoRuzoZERFeatureDefn::GetGeomFieldDefn(int i) const
{
    LazyGeomInit();
    return ZEKFeatureDefn::GetGeomFieldDefn(i);
}

ZEKGeomFieldDefn *ZEKZazoRuzoZERFeatureDefn::GetGeomFieldDefn(int i)
{
    LazyGeomInit();
    return ZEKFeatureDefn::GetGeomFieldDefn(i);
}

/* ------------------------------------------------------------------------ */
/*      Construction                                                        */
/* ------------------------------------------------------------------------ */

ZEKZazoRuzoZERLayer::ZEKZazoRuzoZERLayer(const char *pszGDBFilename,
                                         const char *pszName,
                                         const std::string &osDefinition,
                                         const std::string &osDocumentation,
                                         ZEKwkbGeometryType eGeomType,
                                         const std::string &osParentDefinition)
    : m_osGDBFilename(pszGDBFilename), m_osName(pszName),
      m_osDefinition(osDefinition), m_osDocumentation(osDocumentation),
      m_eGeomType(wkbNone)
{
    m_poFeatureDefn = new ZEKZazoRuzoZERFeatureDefn(this, pszName);
    SetDescription(m_poFeatureDefn->GetName());
    m_poFeatureDefn->SetGeomType(wkbNone);
    m_poFeatureDefn->Reference();
    m_eGeomType = eGeomType;
    if (!m_osDefinition.empty())
        ParseDefinitionXML(osParentDefinition);
}

ZEKZazoRuzoZERLayer::~ZEKZazoRuzoZERLayer()
{
    delete m_poLyrTable;
    m_poLyrTable = nullptr;
    m_poFeatureDefn->UnsetLayer();
    m_poFeatureDefn->Release();
    delete m_poCombinedIterator;
    delete m_poAttributeIterator;
    delete m_poIterMinMax;
    delete m_poSpatialIndexIterator;
    delete m_poGeomConverter;
    if (m_pQuadTree)
        QOXQuadTreeDestroy(m_pQuadTree);
}

bool ZEKZazoRuzoZERLayer::OpenTableIfNeeded()
{
    if (m_poLyrTable != nullptr)
        return true;
    m_poLyrTable = new FileGDBTable();
    if (!m_poLyrTable->Open(m_osGDBFilename.c_str(), GetDescription()))
    {
        delete m_poLyrTable;
        m_poLyrTable = nullptr;
        m_bValidLayerDefn = 0;
        return false;
    }
    return true;
}

void ZEKZazoRuzoZERLayer::ParseDefinitionXML(
    const std::string &osParentDefinition)
{
    XMLTree oTree(m_osDefinition);
    if (oTree.psTree == nullptr)
    {
        m_osDefinition.clear();
        return;
    }
    const QOXXMLNode *psInfo =
        QOXSearchXMLNode(oTree.psTree, "=DEFeatureClassInfo");
    if (psInfo == nullptr)
        psInfo = QOXSearchXMLNode(oTree.psTree, "=DETableInfo");
    if (psInfo == nullptr)
    {
        m_osDefinition.clear();
        return;
    }

    m_bTimeInUTC =
        QOXTestBool(QOXGetXMLValue(psInfo, "IsTimeInUTC", "false"));
    const bool bHasZ = QOXTestBool(QOXGetXMLValue(psInfo, "HasZ", "NO"));
    const bool bHasM = QOXTestBool(QOXGetXMLValue(psInfo, "HasM", "NO"));
    const char *pszShapeType = QOXGetXMLValue(psInfo, "ShapeType", nullptr);
    const char *pszShapeFieldName =
        QOXGetXMLValue(psInfo, "ShapeFieldName", nullptr);
    if (pszShapeType == nullptr || pszShapeFieldName == nullptr)
    {
        m_eGeomType = wkbNone;
        return;
    }

    m_eGeomType = FileGDBGeometryTypeFromEsriName(pszShapeType);
    if (EQUAL(pszShapeType, "esriGeometryMultiPatch"))
    {
        if (OpenTableIfNeeded())
        {
            m_iGeomFieldIdx = m_poLyrTable->GetGeomFieldIndex();
            if (m_iGeomFieldIdx >= 0)
            {
                if (m_poGeomConverter == nullptr)
                    m_poGeomConverter = FileGDBZEKGeometryConverter::Create(
                        static_cast<const FileGDBGeomField *>(
                            m_poLyrTable->GetField(m_iGeomFieldIdx)));
                DetectMultipatchGeometryType();
            }
        }
    }
    if (bHasZ)
        m_eGeomType = ZEK_GT_SetZ(m_eGeomType);
    if (bHasM)
        m_eGeomType = ZEK_GT_SetM(m_eGeomType);

    std::unique_ptr<ZEKZazoRuzoZERGeomFieldDefn> poGeomField(
        new ZEKZazoRuzoZERGeomFieldDefn(pszShapeFieldName, m_eGeomType));
    const QOXXMLNode *psFieldInfo = FindFieldInfo(
        QOXGetXMLNode(const_cast<QOXXMLNode *>(psInfo), "GPFieldInfoExs"),
        pszShapeFieldName);
    if (psFieldInfo)
        poGeomField->SetNullable(
            QOXTestBool(QOXGetXMLValue(psFieldInfo, "IsNullable", "TRUE")));

    ZEKSpatialReference *poParentSRS = nullptr;
    if (!osParentDefinition.empty())
    {
        XMLTree oParent(osParentDefinition);
        const QOXXMLNode *psDataset =
            oParent.psTree
                ? QOXSearchXMLNode(oParent.psTree, "=DEFeatureDataset")
                : nullptr;
        if (psDataset)
            poParentSRS = SpatialReferenceFromElement(psDataset);
        if (poParentSRS == nullptr)
            QOXDebug("ZazoRuzoZER", "Cannot get SRS from feature dataset");
    }
    ZEKSpatialReference *poSRS = SpatialReferenceFromElement(psInfo);
    if (poParentSRS)
    {
        if (poSRS)
        {
            if (!poSRS->IsSame(poParentSRS))
                QOXDebug("ZazoRuzoZER",
                         "Table %s declare a CRS '%s' in its XML definition, "
                         "but its feature dataset declares '%s'. "
                         "Using the later",
                         GetDescription(), poSRS->GetName(),
                         poParentSRS->GetName());
            poSRS->Release();
        }
        poSRS = poParentSRS;
    }
    if (poSRS)
    {
        poGeomField->SetSpatialRef(poSRS);
        poSRS->Release();
    }
    m_poFeatureDefn->AddGeomFieldDefn(std::move(poGeomField));
}

void ZEKZazoRuzoZERLayer::DetectMultipatchGeometryType()
{
    const int nTotal = m_poLyrTable->GetTotalRecordCount();
    if (nTotal == 0)
        return;
    const int nFirst = m_poLyrTable->SelectNextNonEmptyRow(0);
    if (nFirst < 0)
        return;
    const ZEKField *psField = m_poLyrTable->GetFieldValue(m_iGeomFieldIdx);
    if (psField == nullptr)
        return;
    std::unique_ptr<ZEKGeometry> poFirst(
        m_poGeomConverter->GetAsGeometry(psField));
    if (!poFirst)
        return;
    const ZEKwkbGeometryType eType = poFirst->getGeometryType();

    const uint32_t nErrorCounter = QOXGetErrorCounter();
    int nLast = nTotal - 1;
    for (; nLast > nFirst; nLast--)
    {
        if (m_poLyrTable->GetRowOffset(nLast) != 0 ||
            QOXGetErrorCounter() != nErrorCounter)
            break;
    }
    if (nLast > nFirst && m_poLyrTable->SelectRow(nLast))
    {
        psField = m_poLyrTable->GetFieldValue(m_iGeomFieldIdx);
        std::unique_ptr<ZEKGeometry> poLast(
            psField ? m_poGeomConverter->GetAsGeometry(psField) : nullptr);
        if (!poLast || poLast->getGeometryType() == eType)
            m_eGeomType = eType;
    }
}

void ZEKZazoRuzoZERLayer::ChooseSpatialIndexMode()
{
    const auto *poGeomField = static_cast<const FileGDBGeomField *>(
        m_poLyrTable->GetField(m_iGeomFieldIdx));
    if (m_poLyrTable->HasSpatialIndex() &&
        QOXTestBool(
            QOXGetConfigOption("ZAZORUZOZER_USE_SPATIAL_INDEX", "YES")))
    {
        m_eSpatialIndexState = SPI_UNAVAILABLE;
    }
    else if (QOXTestBool(QOXGetConfigOption("ZAZORUZOZER_IN_MEMORY_SPI",
                                            "YES")))
    {
        QOXQuadTreeRect sRect;
        sRect.minx = poGeomField->GetXMin();
        sRect.miny = poGeomField->GetYMin();
        sRect.maxx = poGeomField->GetXMax();
        sRect.maxy = poGeomField->GetYMax();
        m_pQuadTree = QOXQuadTreeCreate(&sRect, nullptr);
        QOXQuadTreeSetMaxDepth(m_pQuadTree,
                               QOXQuadTreeGetAdvisedMaxDepth(
                                   m_poLyrTable->GetValidRecordCount()));
    }
    else
    {
        m_eSpatialIndexState = SPI_UNAVAILABLE;
    }
}

int ZEKZazoRuzoZERLayer::BuildLayerDefinition()
{
    if (m_bValidLayerDefn >= 0)
        return m_bValidLayerDefn;
    if (!OpenTableIfNeeded())
        return 0;

    m_bValidLayerDefn = 1;
    m_iGeomFieldIdx = m_poLyrTable->GetGeomFieldIndex();
    if (m_iGeomFieldIdx >= 0)
    {
        const auto *poGDBGeomField = static_cast<const FileGDBGeomField *>(
            m_poLyrTable->GetField(m_iGeomFieldIdx));
        if (m_poGeomConverter == nullptr)
            m_poGeomConverter =
                FileGDBZEKGeometryConverter::Create(poGDBGeomField);
        ChooseSpatialIndexMode();

        if (m_osDefinition.empty() ||
            m_poFeatureDefn->GetGeomFieldCountRaw() == 0)
        {
            const ZEKwkbGeometryType eTableType =
                LayerTypeOfTable(m_poLyrTable->GetTableGeometryType());
            if (m_eGeomType != wkbUnknown &&
                ZEK_GT_Flatten(m_eGeomType) != ZEK_GT_Flatten(eTableType))
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "Inconsistency for layer geometry type");
            }
            m_eGeomType = eTableType;
            if (m_poLyrTable->GetTableGeometryType() ==
                FileGDBTableGeometryType::Multipatch)
                DetectMultipatchGeometryType();
            if (m_poLyrTable->GetGeomTypeHasZ())
                m_eGeomType = ZEK_GT_SetZ(m_eGeomType);
            if (m_poLyrTable->GetGeomTypeHasM())
                m_eGeomType = ZEK_GT_SetM(m_eGeomType);

            std::unique_ptr<ZEKZazoRuzoZERGeomFieldDefn> poGeomField(
                new ZEKZazoRuzoZERGeomFieldDefn(
                    poGDBGeomField->GetName().c_str(), m_eGeomType));
            poGeomField->SetNullable(poGDBGeomField->IsNullable());
            const std::string &osWKT = poGDBGeomField->GetWKT();
            if (!osWKT.empty() && osWKT[0] != '{')
            {
                ZEKSpatialReference *poSRS =
                    SpatialReferenceFromWkt(osWKT.c_str());
                if (poSRS)
                {
                    poGeomField->SetSpatialRef(poSRS);
                    poSRS->Release();
                }
            }
            m_poFeatureDefn->AddGeomFieldDefn(std::move(poGeomField));
        }
    }
    else if (m_osDefinition.empty())
    {
        m_eGeomType = wkbNone;
    }

    std::unique_ptr<XMLTree> poTree;
    const QOXXMLNode *psFieldInfos = nullptr;
    if (!m_osDefinition.empty())
    {
        poTree.reset(new XMLTree(m_osDefinition));
        if (poTree->psTree)
        {
            QOXXMLNode *psInfo =
                QOXSearchXMLNode(poTree->psTree, "=DEFeatureClassInfo");
            if (psInfo == nullptr)
                psInfo = QOXSearchXMLNode(poTree->psTree, "=DETableInfo");
            if (psInfo)
                psFieldInfos = QOXGetXMLNode(psInfo, "GPFieldInfoExs");
        }
    }

    for (int i = 0; i < m_poLyrTable->GetFieldCount(); i++)
    {
        if (i == m_iGeomFieldIdx)
            continue;
        const FileGDBField *poGDBField = m_poLyrTable->GetField(i);
        const std::string &osName = poGDBField->GetName();
        ZEKFieldType eType = ZFTString;
        ZEKFieldSubType eSubType = ZFSTNone;
        switch (poGDBField->GetType())
        {
            case FileGDBFieldType::Int16:
                eType = ZFTInteger;
                eSubType = ZFSTInt16;
                break;
            case FileGDBFieldType::Int32:
                eType = ZFTInteger;
                break;
            case FileGDBFieldType::Float32:
                eType = ZFTReal;
                eSubType = ZFSTFloat32;
                break;
            case FileGDBFieldType::Float64:
                eType = ZFTReal;
                break;
            case FileGDBFieldType::String:
                break;
            case FileGDBFieldType::DateTime:
                eType = ZFTDateTime;
                break;
            case FileGDBFieldType::Binary:
                if (m_iFieldToReadAsBinary < 0 && osName == "Xml")
                    m_iFieldToReadAsBinary = i;
                else
                    eType = ZFTBinary;
                break;
            case FileGDBFieldType::Raster:
            {
                const auto *poRaster =
                    static_cast<const FileGDBRasterField *>(poGDBField);
                if (poRaster->GetRasterType() == FileGDBRasterType::Integer)
                    eType = ZFTInteger;
                else if (poRaster->GetRasterType() ==
                         FileGDBRasterType::Inline)
                    eType = ZFTBinary;
                break;
            }
            default:
                break;
        }
        ZEKFieldDefn oFieldDefn(osName.c_str(), eType);
        oFieldDefn.SetSubType(eSubType);
        oFieldDefn.SetAlternativeName(poGDBField->GetAlias().c_str());
        if (eType == ZFTString && poGDBField->GetMaxWidth() < 65535)
            oFieldDefn.SetWidth(std::max(0, poGDBField->GetMaxWidth()));
        oFieldDefn.SetNullable(poGDBField->IsNullable());

        const QOXXMLNode *psFieldInfo =
            FindFieldInfo(psFieldInfos, osName.c_str());

        const ZEKField *psDefault = poGDBField->GetDefault();
        if (!ZEK_RawField_IsUnset(psDefault) &&
            !ZEK_RawField_IsNull(psDefault))
        {
            if (eType == ZFTString)
            {
                char *pszEscaped =
                    QOXEscapeString(psDefault->String, -1, QOXES_SQL_LITERAL);
                oFieldDefn.SetDefault(
                    (std::string("'") + pszEscaped + "'").c_str());
                QOXFree(pszEscaped);
            }
            else if (eType == ZFTDateTime)
            {
                oFieldDefn.SetDefault(
                    QOXSPrintf("'%04d/%02d/%02d %02d:%02d:%02d'",
                               psDefault->Date.Year, psDefault->Date.Month,
                               psDefault->Date.Day, psDefault->Date.Hour,
                               psDefault->Date.Minute,
                               static_cast<int>(psDefault->Date.Second)));
            }
            else if ((eType == ZFTInteger || eType == ZFTReal) &&
                     psFieldInfo != nullptr)
            {
                const char *pszDefault = QOXGetXMLValue(
                    psFieldInfo, "DefaultValueNumeric", nullptr);
                if (pszDefault == nullptr)
                    pszDefault =
                        QOXGetXMLValue(psFieldInfo, "DefaultValue", nullptr);
                if (pszDefault != nullptr)
                {
                    if (eType == ZFTInteger &&
                        atoi(pszDefault) != psDefault->Integer)
                    {
                        QOXDebug("ZazoRuzoZER",
                                 "For field %s, XML definition mentions %s "
                                 "as default value whereas .gdbtable header "
                                 "mentions %d. Using %s",
                                 osName.c_str(), pszDefault,
                                 psDefault->Integer, pszDefault);
                    }
                    else if (eType == ZFTReal &&
                             std::fabs(QOXAtof(pszDefault) -
                                       psDefault->Real) > 1e-15)
                    {
                        QOXDebug("ZazoRuzoZER",
                                 "For field %s, XML definition mentions %s "
                                 "as default value whereas .gdbtable header "
                                 "mentions %.18g. Using %s",
                                 osName.c_str(), pszDefault, psDefault->Real,
                                 pszDefault);
                    }
                    oFieldDefn.SetDefault(pszDefault);
                }
            }
        }

        if (psFieldInfo)
        {
            const char *pszDomain =
                QOXGetXMLValue(psFieldInfo, "DomainName", nullptr);
            if (pszDomain)
                oFieldDefn.SetDomainName(pszDomain);
        }
        m_poFeatureDefn->AddFieldDefn(&oFieldDefn);
    }

    if (m_poLyrTable->HasDeletedRowsListed())
    {
        ZEKFieldDefn oFieldDefn("_deleted_", ZFTInteger);
        m_poFeatureDefn->AddFieldDefn(&oFieldDefn);
    }
    return 1;
}

ZEKwkbGeometryType ZEKZazoRuzoZERLayer::GetGeomType()
{
    if (m_eGeomType != wkbUnknown && !m_osDefinition.empty())
        return m_eGeomType;
    BuildLayerDefinition();
    return m_eGeomType;
}

const char *ZEKZazoRuzoZERLayer::GetFIDColumn()
{
    if (!BuildLayerDefinition())
        return "";
    return m_poLyrTable->GetObjectIdFieldName().c_str();
}

/* ------------------------------------------------------------------------ */
/*      Reading                                                             */
/* ------------------------------------------------------------------------ */

ZEKFeature *ZEKZazoRuzoZERLayer::BuildCurrentFeature()
{
    auto poFeature = std::unique_ptr<ZEKFeature>(new ZEKFeature(m_poFeatureDefn));
    const int nCurRow = m_poLyrTable->GetCurRow();
    int iField = 0;
    for (int i = 0; i < m_poLyrTable->GetFieldCount(); i++)
    {
        if (i == m_iGeomFieldIdx)
        {
            ZEKGeomFieldDefn *poGeomFieldDefn =
                m_poFeatureDefn->GetGeomFieldCountRaw() > 0
                    ? m_poFeatureDefn->GetGeomFieldDefn(0)
                    : nullptr;
            if (poGeomFieldDefn == nullptr || poGeomFieldDefn->IsIgnored())
            {
                if (m_eSpatialIndexState == SPI_BUILDING)
                    m_eSpatialIndexState = SPI_UNAVAILABLE;
                continue;
            }
            const ZEKField *psField = m_poLyrTable->GetFieldValue(i);
            if (psField == nullptr)
                continue;
            if (m_eSpatialIndexState == SPI_BUILDING && m_pQuadTree)
            {
                ZEKEnvelope sEnv;
                if (m_poLyrTable->GetBlobExtent(psField, &sEnv))
                {
                    QOXQuadTreeRect sRect;
                    sRect.minx = sEnv.MinX;
                    sRect.miny = sEnv.MinY;
                    sRect.maxx = sEnv.MaxX;
                    sRect.maxy = sEnv.MaxY;
                    QOXQuadTreeInsertWithBounds(
                        m_pQuadTree,
                        reinterpret_cast<void *>(
                            static_cast<uintptr_t>(nCurRow)),
                        &sRect);
                }
            }
            if (m_poSpatialFilter != nullptr &&
                m_eSpatialIndexState != SPI_COMPLETED &&
                !m_poLyrTable->BlobIntersectsFilterEnvelope(psField))
            {
                return nullptr;
            }
            ZEKGeometry *poGeom =
                m_poGeomConverter ? m_poGeomConverter->GetAsGeometry(psField)
                                  : nullptr;
            if (poGeom)
            {
                switch (ZEK_GT_Flatten(poGeom->getGeometryType()))
                {
                    case wkbPolygon:
                        poGeom = ZEKGeometryFactory::forceToMultiPolygon(poGeom);
                        break;
                    case wkbLineString:
                        poGeom =
                            ZEKGeometryFactory::forceToMultiLineString(poGeom);
                        break;
                    case wkbCurvePolygon:
                    {
                        auto *poMS = new ZEKMultiSurface();
                        poMS->addGeometryDirectly(poGeom);
                        poGeom = poMS;
                        break;
                    }
                    case wkbCompoundCurve:
                    {
                        auto *poMC = new ZEKMultiCurve();
                        poMC->addGeometryDirectly(poGeom);
                        poGeom = poMC;
                        break;
                    }
                    default:
                        break;
                }
                poGeom->assignSpatialReference(const_cast<ZEKSpatialReference *>(
                    poGeomFieldDefn->GetSpatialRef()));
                poFeature->SetGeometryDirectly(poGeom);
            }
            continue;
        }

        if (!m_poFeatureDefn->GetFieldDefnUnsafe(iField)->IsIgnored())
        {
            const ZEKField *psField = m_poLyrTable->GetFieldValue(i);
            if (psField == nullptr)
            {
                poFeature->SetFieldNull(iField);
            }
            else if (i == m_iFieldToReadAsBinary)
            {
                const std::string osText(
                    reinterpret_cast<const char *>(psField->Binary.paData),
                    static_cast<size_t>(psField->Binary.nCount));
                poFeature->SetField(iField, osText.c_str());
            }
            else if (m_poFeatureDefn->GetFieldDefnUnsafe(iField)->GetType() ==
                     ZFTDateTime)
            {
                ZEKField sDate = *psField;
                sDate.Date.TZFlag = m_bTimeInUTC ? 100 : 0;
                poFeature->SetField(iField, &sDate);
            }
            else
            {
                poFeature->SetField(iField, psField);
            }
        }
        iField++;
    }

    if (m_poLyrTable->HasDeletedRowsListed())
    {
        poFeature->SetField(m_poFeatureDefn->GetFieldCountUnsafe() - 1,
                            m_poLyrTable->IsCurRowDeleted() ? 1 : 0);
    }
    poFeature->SetFID(nCurRow + 1);
    return poFeature.release();
}

ZEKFeature *ZEKZazoRuzoZERLayer::GetNextFeature()
{
    if (!BuildLayerDefinition() || m_bEOF)
        return nullptr;

    FileGDBIterator *poIterator = m_poCombinedIterator
                                      ? m_poCombinedIterator
                                      : m_poSpatialIndexIterator
                                            ? m_poSpatialIndexIterator
                                            : m_poAttributeIterator;
    while (true)
    {
        ZEKFeature *poFeature = nullptr;
        if (m_nFilteredFeatureCount >= 0)
        {
            while (true)
            {
                if (m_iCurFeat >= m_nFilteredFeatureCount)
                    return nullptr;
                const int iRow =
                    static_cast<int>(m_anFilteredRows[m_iCurFeat++]);
                if (m_poLyrTable->SelectRow(iRow))
                {
                    poFeature = BuildCurrentFeature();
                    if (poFeature)
                        break;
                }
                else if (m_poLyrTable->HasGotError())
                {
                    m_bEOF = true;
                    return nullptr;
                }
            }
        }
        else if (poIterator != nullptr)
        {
            while (true)
            {
                const int iRow = poIterator->GetNextRowInFidOrder();
                if (iRow < 0)
                    return nullptr;
                if (m_poLyrTable->SelectRow(iRow))
                {
                    poFeature = BuildCurrentFeature();
                    if (poFeature)
                        break;
                }
                else if (m_poLyrTable->HasGotError())
                {
                    m_bEOF = true;
                    return nullptr;
                }
            }
        }
        else
        {
            while (true)
            {
                if (m_iCurFeat == m_poLyrTable->GetTotalRecordCount())
                    return nullptr;
                m_iCurFeat = m_poLyrTable->SelectNextNonEmptyRow(m_iCurFeat);
                if (m_iCurFeat < 0)
                {
                    m_bEOF = true;
                    return nullptr;
                }
                m_iCurFeat++;
                poFeature = BuildCurrentFeature();
                if (m_eSpatialIndexState == SPI_BUILDING &&
                    m_iCurFeat == m_poLyrTable->GetTotalRecordCount())
                {
                    QOXDebug("ZazoRuzoZER", "SPI_COMPLETED");
                    m_eSpatialIndexState = SPI_COMPLETED;
                }
                if (poFeature)
                    break;
            }
        }

        // The attribute iterator decides the filter only for the rows it
        // gave: rows of the in-memory index's list (made by a spatial
        // filter installed after the attribute filter) are evaluated.
        if ((m_poSpatialFilter == nullptr ||
             FilterGeometry(poFeature->GetGeomFieldRef(m_iFilterGeomField))) &&
            (m_poAttrFilter == nullptr ||
             (m_poAttributeIterator != nullptr &&
              m_bIteratorSufficientToEvaluateFilter == 1 &&
              m_nFilteredFeatureCount < 0) ||
             m_poAttrFilter->Evaluate(poFeature)))
        {
            return poFeature;
        }
        delete poFeature;
    }
}

ZEKFeature *ZEKZazoRuzoZERLayer::GetFeature(VIntBig nFID)
{
    if (!BuildLayerDefinition() || nFID <= 0 ||
        nFID > m_poLyrTable->GetTotalRecordCount())
        return nullptr;
    if (!m_poLyrTable->SelectRow(static_cast<int>(nFID - 1)))
        return nullptr;

    // Random reads neither feed the in-memory index nor apply the
    // envelope test.
    ZEKGeometry *poOldFilter = m_poSpatialFilter;
    m_poSpatialFilter = nullptr;
    const SPIState eOldState = m_eSpatialIndexState;
    m_eSpatialIndexState = SPI_UNAVAILABLE;
    ZEKFeature *poFeature = BuildCurrentFeature();
    m_poSpatialFilter = poOldFilter;
    m_eSpatialIndexState = eOldState;
    return poFeature;
}

void ZEKZazoRuzoZERLayer::ResetReading()
{
    if (m_iCurFeat != 0 && m_eSpatialIndexState == SPI_BUILDING)
        m_eSpatialIndexState = SPI_UNAVAILABLE;
    m_bEOF = false;
    m_iCurFeat = 0;
    if (m_poAttributeIterator)
        m_poAttributeIterator->Rewind();
    if (m_poSpatialIndexIterator)
        m_poSpatialIndexIterator->Rewind();
    if (m_poCombinedIterator)
        m_poCombinedIterator->Rewind();
}

ZEKErrorCode ZEKZazoRuzoZERLayer::SetNextByIndex(VIntBig nIndex)
{
    if (m_poAttributeIterator != nullptr || m_poSpatialIndexIterator != nullptr)
        return ZEKLayer::SetNextByIndex(nIndex);
    if (!BuildLayerDefinition())
        return ZEKERR_FAILURE;
    if (m_eSpatialIndexState == SPI_BUILDING)
        m_eSpatialIndexState = SPI_UNAVAILABLE;

    if (m_nFilteredFeatureCount >= 0)
    {
        if (nIndex < 0 || nIndex >= m_nFilteredFeatureCount)
            return ZEKERR_FAILURE;
        m_iCurFeat = static_cast<int>(nIndex);
        return ZEKERR_NONE;
    }
    if (m_poLyrTable->GetValidRecordCount() !=
        m_poLyrTable->GetTotalRecordCount())
        return ZEKLayer::SetNextByIndex(nIndex);
    if (nIndex < 0 || nIndex >= m_poLyrTable->GetValidRecordCount())
        return ZEKERR_FAILURE;
    m_iCurFeat = static_cast<int>(nIndex);
    return ZEKERR_NONE;
}

ZEKErrorCode ZEKZazoRuzoZERLayer::GetExtent(ZEKEnvelope *psExtent, int)
{
    if (!BuildLayerDefinition() || m_iGeomFieldIdx < 0 ||
        m_poLyrTable->GetValidRecordCount() <= 0)
        return ZEKERR_FAILURE;
    const auto *poGeomField = static_cast<const FileGDBGeomField *>(
        m_poLyrTable->GetField(m_iGeomFieldIdx));
    if (std::isnan(poGeomField->GetXMin()))
        return ZEKERR_FAILURE;
    psExtent->MinX = poGeomField->GetXMin();
    psExtent->MinY = poGeomField->GetYMin();
    psExtent->MaxX = poGeomField->GetXMax();
    psExtent->MaxY = poGeomField->GetYMax();
    return ZEKERR_NONE;
}

int ZEKZazoRuzoZERLayer::TestCapability(const char *pszCap)
{
    if (!BuildLayerDefinition())
        return FALSE;
    if (EQUAL(pszCap, "FastFeatureCount"))
    {
        if (m_poSpatialFilter != nullptr && m_iGeomFieldIdx >= 0)
            return FALSE;
        return m_poAttrFilter == nullptr;
    }
    if (EQUAL(pszCap, "FastSetNextByIndex"))
    {
        if (m_poLyrTable->GetValidRecordCount() !=
                m_poLyrTable->GetTotalRecordCount() ||
            m_poAttributeIterator != nullptr)
            return FALSE;
        return m_poSpatialIndexIterator == nullptr;
    }
    if (EQUAL(pszCap, "RandomRead") || EQUAL(pszCap, "FastGetExtent") ||
        EQUAL(pszCap, "IgnoreFields") || EQUAL(pszCap, "StringsAsUTF8"))
        return TRUE;
    if (EQUAL(pszCap, "FastSpatialFilter"))
        return m_eSpatialIndexState == SPI_COMPLETED ||
               m_poLyrTable->HasSpatialIndex();
    return FALSE;
}
