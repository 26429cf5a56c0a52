/*
 * zekzazoruzozerdatasource.cpp: the file geodatabase data source: the
 * system catalog, the version 10 items catalog with its feature datasets
 * and domains, the version 9 object and feature class catalogs, and the
 * layers and groups built from them.
 */
#include "zek_zazoruzozer.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <new>
#include <set>

using namespace ZazoRuzoZER;

namespace
{

/* The table number of a file name "a%08x.gdbtable", or 0. */
int InterestTableOf(const char *pszFilename)
{
    const char *pszName = QOXGetFilename(pszFilename);
    if (strlen(pszName) != 18 || pszName[0] != 'a')
        return 0;
    unsigned int nVal = 0;
    int nDigits = 0;
    for (const char *p = pszName + 1; nDigits < 8; ++p, ++nDigits)
    {
        int nDigit;
        if (*p >= '0' && *p <= '9')
            nDigit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            nDigit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            nDigit = *p - 'A' + 10;
        else
            break;
        nVal = nVal * 16 + static_cast<unsigned>(nDigit);
    }
    if (nDigits == 0)
        return 0;
    return static_cast<int>(nVal);
}

std::string TableBaseName(int nTable)
{
    return QOXSPrintf("a%08x", nTable);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Groups                                                              */
/* ------------------------------------------------------------------------ */

ZEKZazoRuzoZERGroup::~ZEKZazoRuzoZERGroup() = default;

std::vector<std::string>
ZEKZazoRuzoZERGroup::GetGroupNames(QSLConstList) const
{
    std::vector<std::string> aosNames;
    for (const auto &poGroup : m_apoSubGroups)
        aosNames.push_back(poGroup->GetName());
    return aosNames;
}

std::shared_ptr<VOXAGroup>
ZEKZazoRuzoZERGroup::OpenGroup(const std::string &osName, QSLConstList) const
{
    for (const auto &poGroup : m_apoSubGroups)
    {
        if (poGroup->GetName() == osName)
            return poGroup;
    }
    return nullptr;
}

std::vector<std::string>
ZEKZazoRuzoZERGroup::GetVectorLayerNames(QSLConstList) const
{
    std::vector<std::string> aosNames;
    for (auto *poLayer : m_apoLayers)
        aosNames.push_back(poLayer->GetName());
    return aosNames;
}

ZEKLayer *ZEKZazoRuzoZERGroup::OpenVectorLayer(const std::string &osName,
                                               QSLConstList) const
{
    for (auto *poLayer : m_apoLayers)
    {
        if (osName == poLayer->GetName())
            return poLayer;
    }
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      Data source                                                         */
/* ------------------------------------------------------------------------ */

ZEKZazoRuzoZERDataSource::ZEKZazoRuzoZERDataSource() = default;

ZEKZazoRuzoZERDataSource::~ZEKZazoRuzoZERDataSource()
{
    m_apoLayers.clear();
    m_apoHiddenLayers.clear();
    QOXFree(m_pszName);
    QSLDestroy(m_papszFiles);
    m_poRootGroup.reset();
    m_osMapNameToIdx.clear();
}

bool ZEKZazoRuzoZERDataSource::TableFileExists(const char *pszPath) const
{
    if (m_papszFiles != nullptr)
        return QSLFindString(m_papszFiles, QOXGetFilename(pszPath)) >= 0;
    VUQStatRecord sStat;
    return VUQStatExL(pszPath, &sStat, VUQ_STAT_EXISTS_FLAG) == 0;
}

std::string ZEKZazoRuzoZERDataSource::TableFile(int nTable) const
{
    return QOXFormFilename(m_osDirName.c_str(), TableBaseName(nTable).c_str(),
                           "gdbtable");
}

bool ZEKZazoRuzoZERDataSource::IsPrivateTableName(const char *pszName)
{
    const std::string osLC = QOXString(pszName).tolower();
    return osLC.size() >= 4 && osLC.compare(0, 4, "gdb_") == 0;
}

bool ZEKZazoRuzoZERDataSource::Open(VOXAOpenInfo *poOpenInfo)
{
    const char *pszFilename = poOpenInfo->pszFilename;
    m_pszName = QOXStrdup(pszFilename);
    m_osDirName = pszFilename;

    const int nInterestTable = InterestTableOf(pszFilename);
    if (nInterestTable > 0)
        m_osDirName = QOXGetPath(pszFilename);

    const char *pszExt = QOXGetExtension(m_osDirName.c_str());
    if (EQUAL(pszExt, "zip") && !STARTS_WITH(m_osDirName.c_str(), "/vuqzip/"))
        m_osDirName = "/vuqzip/" + m_osDirName;
    else if (EQUAL(pszExt, "tar") &&
             !STARTS_WITH(m_osDirName.c_str(), "/vuqtar/"))
        m_osDirName = "/vuqtar/" + m_osDirName;

    if (STARTS_WITH(m_osDirName.c_str(), "/vuqzip/") ||
        STARTS_WITH(m_osDirName.c_str(), "/vuqtar/"))
    {
        char **papszEntries = VUQReadDir(m_osDirName.c_str());
        int nCount = 0;
        std::string osFound;
        for (char **papszIter = papszEntries; papszIter && *papszIter;
             ++papszIter)
        {
            if (!EQUAL(QOXGetExtension(*papszIter), "gdb"))
                continue;
            VUQStatRecord sStat;
            const std::string osPath =
                QOXSPrintf("%s/%s", m_osDirName.c_str(), *papszIter);
            if (VUQStatL(osPath.c_str(), &sStat) == 0 &&
                VUQ_ISDIR(sStat.st_mode))
            {
                nCount++;
                osFound = *papszIter;
            }
        }
        QSLDestroy(papszEntries);
        if (nCount == 1)
            m_osDirName += "/" + osFound;
    }

    m_papszFiles = VUQReadDir(m_osDirName.c_str());

    const std::string osCatalog =
        QOXFormFilename(m_osDirName.c_str(), "a00000001", "gdbtable");
    if (TableFileExists(osCatalog.c_str()))
    {
        std::vector<std::string> aosTableNames;
        int iGDBItems = -1, iGDBFeatureClasses = -1, iGDBObjectClasses = -1;
        {
            FileGDBTable oTable;
            if (!oTable.Open(osCatalog.c_str()))
                return false;
            if (oTable.GetFieldCount() < 2 ||
                oTable.GetTotalRecordCount() > 99999 ||
                oTable.GetField(0)->GetName() != "Name" ||
                oTable.GetField(0)->GetType() != FileGDBFieldType::String ||
                oTable.GetField(1)->GetName() != "FileFormat" ||
                (oTable.GetField(1)->GetType() != FileGDBFieldType::Int16 &&
                 oTable.GetField(1)->GetType() != FileGDBFieldType::Int32))
            {
                return false;
            }
            try
            {
                for (int i = 0; i < oTable.GetTotalRecordCount(); i++)
                {
                    if (!oTable.SelectRow(i))
                    {
                        if (oTable.HasGotError())
                            break;
                        aosTableNames.push_back(std::string());
                        continue;
                    }
                    const ZEKField *psField = oTable.GetFieldValue(0);
                    if (psField == nullptr)
                    {
                        aosTableNames.push_back(std::string());
                        continue;
                    }
                    const std::string osName = psField->String;
                    aosTableNames.push_back(osName);
                    if (!osName.empty())
                        m_osMapNameToIdx[osName] = i + 1;
                    if (osName == "GDB_Items")
                        iGDBItems = i;
                    else if (osName == "GDB_FeatureClasses")
                        iGDBFeatureClasses = i;
                    else if (osName == "GDB_ObjectClasses")
                        iGDBObjectClasses = i;
                }
            }
            catch (const std::exception &)
            {
                return false;
            }
        }

        if (iGDBItems >= 0)
        {
            if (!ReadItemsCatalog(iGDBItems + 1, nInterestTable))
                return false;
        }
        else if (iGDBFeatureClasses >= 0 && iGDBObjectClasses >= 0)
        {
            if (!ReadFeatureClassesCatalog(iGDBFeatureClasses + 1,
                                           iGDBObjectClasses + 1,
                                           nInterestTable))
                return false;
        }
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "No GDB_Items nor GDB_FeatureClasses table");
            return false;
        }

        if (m_apoLayers.empty() && nInterestTable > 0)
        {
            if (!TableFileExists(pszFilename))
                return false;
            std::string osName;
            if (nInterestTable - 1 <
                    static_cast<int>(aosTableNames.size()) &&
                !aosTableNames[nInterestTable - 1].empty())
                osName = aosTableNames[nInterestTable - 1];
            else
                osName = TableBaseName(nInterestTable);
            m_apoLayers.emplace_back(new ZEKZazoRuzoZERLayer(
                pszFilename, osName.c_str(), "", "", wkbUnknown, ""));
        }
        else if (nInterestTable == 0)
        {
            const bool bListAllTables = QOXTestBool(QSLFetchNameValueDef(
                poOpenInfo->papszOpenOptions, "LIST_ALL_TABLES", "NO"));
            for (const auto &oIter : m_osMapNameToIdx)
            {
                if (VOXADataset::GetLayerByName(oIter.first.c_str()) !=
                    nullptr)
                    continue;
                if (!bListAllTables &&
                    IsPrivateTableName(oIter.first.c_str()))
                    continue;
                const std::string osTable = TableFile(oIter.second);
                if (!TableFileExists(osTable.c_str()))
                    continue;
                auto *poLayer = new ZEKZazoRuzoZERLayer(
                    osTable.c_str(), oIter.first.c_str(), "", "", wkbUnknown,
                    "");
                m_apoLayers.emplace_back(poLayer);
                if (m_poRootGroup)
                    m_poRootGroup->GetLayers().push_back(poLayer);
            }
        }
        return true;
    }

    // No system catalog: a lone table.
    if (nInterestTable > 0 && TableFileExists(pszFilename))
    {
        std::unique_ptr<ZEKZazoRuzoZERLayer> poLayer(new ZEKZazoRuzoZERLayer(
            pszFilename, TableBaseName(nInterestTable).c_str(), "", "",
            wkbUnknown, ""));
        const bool bHasTablx =
            TableFileExists(QOXResetExtension(pszFilename, "gdbtablx"));
        if ((bHasTablx || poLayer->GetLayerDefn()->GetFieldCount() != 0 ||
             poLayer->GetFeatureCount(TRUE) != 0) &&
            poLayer->BuildLayerDefinition())
        {
            m_apoLayers.push_back(std::move(poLayer));
            return true;
        }
    }
    return false;
}

ZEKZazoRuzoZERLayer *ZEKZazoRuzoZERDataSource::CreateLayerForTable(
    const std::string &osName, int nInterestTable, int &nCandidateLayers,
    int &nLayersSDCOrCDF, const std::string &osDefinition,
    const std::string &osDocumentation, ZEKwkbGeometryType eGeomType,
    const std::string &osParentDefinition)
{
    const auto oIter = m_osMapNameToIdx.find(osName);
    if (oIter == m_osMapNameToIdx.end())
        return nullptr;
    const int nIdx = oIter->second;
    if (nIdx <= 0 || (nInterestTable > 0 && nInterestTable != nIdx))
        return nullptr;
    m_osMapNameToIdx.erase(oIter);

    const std::string osFilename = TableFile(nIdx);
    if (!TableFileExists(osFilename.c_str()))
        return nullptr;
    nCandidateLayers++;

    if (m_papszFiles != nullptr)
    {
        const std::string osSDC =
            QOXResetExtension(osFilename.c_str(), "gdbtable.sdc");
        const std::string osCDF =
            QOXResetExtension(osFilename.c_str(), "gdbtable.cdf");
        const bool bSDC = TableFileExists(osSDC.c_str());
        if (bSDC || TableFileExists(osCDF.c_str()))
        {
            nLayersSDCOrCDF++;
            const std::string &osCompanion = bSDC ? osSDC : osCDF;
            if (VOXAGetDriverByName("FileGDB") != nullptr)
                QOXDebug("ZazoRuzoZER",
                         "%s layer has a %s file whose format is unhandled",
                         osName.c_str(), osCompanion.c_str());
            else
                QOXError(QE_Warning, QOXE_Generic,
                         "%s layer has a %s file whose format is unhandled",
                         osName.c_str(), osCompanion.c_str());
            return nullptr;
        }
    }

    auto *poLayer = new ZEKZazoRuzoZERLayer(
        osFilename.c_str(), osName.c_str(), osDefinition, osDocumentation,
        eGeomType, osParentDefinition);
    m_apoLayers.emplace_back(poLayer);
    return poLayer;
}

bool ZEKZazoRuzoZERDataSource::ReadItemsCatalog(int nItemsTable,
                                                int nInterestTable)
{
    QOXDebug("ZazoRuzoZER", "FileGDB v10 or later");

    FileGDBTable oTable;
    if (!oTable.Open(TableFile(nItemsTable).c_str()))
        return false;

    const int iName = oTable.GetFieldIndex("Name");
    const int iPath = oTable.GetFieldIndex("Path");
    const int iDefinition = oTable.GetFieldIndex("Definition");
    const int iDocumentation = oTable.GetFieldIndex("Documentation");
    if (iName < 0 || iPath < 0 || iDefinition < 0 || iDocumentation < 0 ||
        oTable.GetField(iName)->GetType() != FileGDBFieldType::String ||
        oTable.GetField(iPath)->GetType() != FileGDBFieldType::String ||
        oTable.GetField(iDefinition)->GetType() != FileGDBFieldType::XML ||
        oTable.GetField(iDocumentation)->GetType() != FileGDBFieldType::XML)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Wrong structure for GDB_Items table");
        return false;
    }

    m_poRootGroup = std::make_shared<ZEKZazoRuzoZERGroup>(std::string(), "");

    auto GetString = [&oTable](int iCol, bool &bNull) -> std::string
    {
        const ZEKField *psField = oTable.GetFieldValue(iCol);
        bNull = psField == nullptr;
        return psField ? std::string(psField->String) : std::string();
    };

    std::map<std::string, std::shared_ptr<ZEKZazoRuzoZERGroup>> oMapPathToGroup;
    for (int i = 0; i < oTable.GetTotalRecordCount(); i++)
    {
        if (!oTable.SelectRow(i))
        {
            if (oTable.HasGotError())
                break;
            continue;
        }
        bool bNull = false;
        const std::string osDefinition = GetString(iDefinition, bNull);
        if (osDefinition.find("DEFeatureDataset") == std::string::npos)
            continue;
        const std::string osName = GetString(iName, bNull);
        const std::string osPath = GetString(iPath, bNull);
        if (osName.empty() || osPath.empty())
            continue;
        auto poGroup = std::make_shared<ZEKZazoRuzoZERGroup>(
            m_poRootGroup->GetName(), osName.c_str());
        poGroup->SetDefinition(osDefinition);
        oMapPathToGroup[osPath] = poGroup;
        m_poRootGroup->GetSubGroups().push_back(poGroup);
    }

    int nCandidateLayers = 0;
    int nLayersSDCOrCDF = 0;
    for (int i = 0; i < oTable.GetTotalRecordCount(); i++)
    {
        if (!oTable.SelectRow(i))
        {
            if (oTable.HasGotError())
                break;
            continue;
        }
        bool bNull = false;
        const std::string osDefinition = GetString(iDefinition, bNull);
        if (osDefinition.find("DEFeatureClassInfo") != std::string::npos ||
            osDefinition.find("DETableInfo") != std::string::npos)
        {
            const std::string osDocumentation =
                GetString(iDocumentation, bNull);
            bool bPathNull = false;
            const std::string osPath = GetString(iPath, bPathNull);
            std::shared_ptr<ZEKZazoRuzoZERGroup> poParent;
            if (!bPathNull)
            {
                const auto nPos = osPath.rfind('\\');
                if (nPos != std::string::npos && nPos > 0)
                {
                    const std::string osParentPath = osPath.substr(0, nPos);
                    const auto oIter = oMapPathToGroup.find(osParentPath);
                    if (oIter == oMapPathToGroup.end())
                        QOXError(QE_Warning, QOXE_Generic,
                                 "Cannot find feature dataset of path %s "
                                 "referenced by table %s",
                                 osParentPath.c_str(), osPath.c_str());
                    else
                        poParent = oIter->second;
                }
            }
            bool bNameNull = false;
            const std::string osName = GetString(iName, bNameNull);
            if (!bNameNull)
            {
                auto *poLayer = CreateLayerForTable(
                    osName, nInterestTable, nCandidateLayers, nLayersSDCOrCDF,
                    osDefinition, osDocumentation, wkbUnknown,
                    poParent ? poParent->GetDefinition() : std::string());
                if (poLayer)
                {
                    if (poParent)
                        poParent->GetLayers().push_back(poLayer);
                    else
                        m_poRootGroup->GetLayers().push_back(poLayer);
                }
            }
        }
        else if (osDefinition.find("GPCodedValueDomain2") !=
                     std::string::npos ||
                 osDefinition.find("GPRangeDomain2") != std::string::npos)
        {
            auto poDomain = FileGDBParseFieldDomainXML(osDefinition);
            if (poDomain)
            {
                const std::string osDomainName = poDomain->GetName();
                m_oMapFieldDomains[osDomainName] = std::move(poDomain);
            }
        }
    }

    return !(m_apoLayers.empty() && nCandidateLayers > 0 &&
             nCandidateLayers == nLayersSDCOrCDF);
}

bool ZEKZazoRuzoZERDataSource::ReadFeatureClassesCatalog(
    int nFeatureClassesTable, int nObjectClassesTable, int nInterestTable)
{
    QOXDebug("ZazoRuzoZER", "FileGDB v9");

    int nCandidateLayers = 0;
    int nLayersSDCOrCDF = 0;
    std::vector<std::string> aosName;
    {
        FileGDBTable oTable;
        if (!oTable.Open(TableFile(nObjectClassesTable).c_str()))
            return false;
        const int iName = oTable.GetFieldIndex("Name");
        const int iCLSID = oTable.GetFieldIndex("CLSID");
        if (iName < 0 || iCLSID < 0 ||
            oTable.GetField(iName)->GetType() != FileGDBFieldType::String ||
            oTable.GetField(iCLSID)->GetType() != FileGDBFieldType::String)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Wrong structure for GDB_ObjectClasses table");
            return false;
        }
        for (int i = 0; i < oTable.GetTotalRecordCount(); i++)
        {
            if (!oTable.SelectRow(i))
            {
                if (oTable.HasGotError())
                    break;
                aosName.push_back(std::string());
                continue;
            }
            const ZEKField *psName = oTable.GetFieldValue(iName);
            const std::string osName = psName ? psName->String : "";
            const ZEKField *psCLSID = oTable.GetFieldValue(iCLSID);
            if (psName == nullptr || psCLSID == nullptr)
                continue;
            if (strcmp(psCLSID->String,
                       "{7A566981-C114-11D2-8A28-006097AFF44E}") == 0)
            {
                aosName.push_back(std::string());
                CreateLayerForTable(osName, nInterestTable, nCandidateLayers,
                                    nLayersSDCOrCDF, "", "", wkbNone, "");
            }
            else
                aosName.push_back(osName);
        }
    }

    FileGDBTable oTable;
    if (!oTable.Open(TableFile(nFeatureClassesTable).c_str()))
        return false;
    const int iObjectClassID = oTable.GetFieldIndex("ObjectClassID");
    const int iGeometryType = oTable.GetFieldIndex("GeometryType");
    const int iShapeField = oTable.GetFieldIndex("ShapeField");
    if (iObjectClassID < 0 || iGeometryType < 0 || iShapeField < 0 ||
        oTable.GetField(iObjectClassID)->GetType() !=
            FileGDBFieldType::Int32 ||
        oTable.GetField(iGeometryType)->GetType() != FileGDBFieldType::Int32 ||
        oTable.GetField(iShapeField)->GetType() != FileGDBFieldType::String)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Wrong structure for GDB_FeatureClasses table");
        return false;
    }
    for (int i = 0; i < oTable.GetTotalRecordCount(); i++)
    {
        if (!oTable.SelectRow(i))
        {
            if (oTable.HasGotError())
                break;
            continue;
        }
        const ZEKField *psGeomType = oTable.GetFieldValue(iGeometryType);
        if (psGeomType == nullptr)
            continue;
        const int nGeomType = psGeomType->Integer;
        if (oTable.GetFieldValue(iShapeField) == nullptr)
            continue;
        const ZEKField *psID = oTable.GetFieldValue(iObjectClassID);
        if (psID == nullptr)
            continue;
        const int nID = psID->Integer;
        if (nID <= 0 || nID > static_cast<int>(aosName.size()) ||
            aosName[nID - 1].empty())
            continue;
        ZEKwkbGeometryType eGeomType = wkbUnknown;
        switch (nGeomType)
        {
            case 1:
                eGeomType = wkbPoint;
                break;
            case 2:
                eGeomType = wkbMultiPoint;
                break;
            case 3:
                eGeomType = wkbMultiLineString;
                break;
            case 4:
                eGeomType = wkbMultiPolygon;
                break;
            default:
                break;
        }
        CreateLayerForTable(aosName[nID - 1], nInterestTable,
                            nCandidateLayers, nLayersSDCOrCDF, "", "",
                            eGeomType, "");
    }

    return !(m_apoLayers.empty() && nCandidateLayers > 0 &&
             nCandidateLayers == nLayersSDCOrCDF);
}

ZEKLayer *ZEKZazoRuzoZERDataSource::GetLayer(int iIndex)
{
    if (iIndex < 0 || iIndex >= static_cast<int>(m_apoLayers.size()))
        return nullptr;
    return m_apoLayers[iIndex].get();
}

bool ZEKZazoRuzoZERDataSource::IsLayerPrivate(int iLayer) const
{
    if (iLayer < 0 || iLayer >= static_cast<int>(m_apoLayers.size()))
        return false;
    return IsPrivateTableName(m_apoLayers[iLayer]->GetName());
}

ZEKLayer *ZEKZazoRuzoZERDataSource::GetLayerByName(const char *pszName)
{
    if (pszName == nullptr)
        return nullptr;
    ZEKLayer *poLayer = VOXADataset::GetLayerByName(pszName);
    if (poLayer)
        return poLayer;

    for (auto &poHidden : m_apoHiddenLayers)
    {
        if (EQUAL(poHidden->GetName(), pszName))
            return poHidden.get();
    }

    const auto oIter = m_osMapNameToIdx.find(pszName);
    if (oIter == m_osMapNameToIdx.end())
        return nullptr;
    const std::string osFilename = TableFile(oIter->second);
    if (!TableFileExists(osFilename.c_str()))
        return nullptr;
    auto *poNew = new ZEKZazoRuzoZERLayer(osFilename.c_str(), pszName, "", "",
                                          wkbUnknown, "");
    m_apoHiddenLayers.emplace_back(poNew);
    return poNew;
}

char **ZEKZazoRuzoZERDataSource::GetFileList()
{
    const int nInterestTable = InterestTableOf(m_pszName ? m_pszName : "");
    std::string osPrefix;
    if (nInterestTable > 0)
        osPrefix = TableBaseName(nInterestTable) + ".";

    QOXStringList aosFiles;
    char **papszEntries = VUQReadDir(m_osDirName.c_str());
    for (char **papszIter = papszEntries; papszIter && *papszIter;
         ++papszIter)
    {
        if (strcmp(*papszIter, ".") == 0 || strcmp(*papszIter, "..") == 0)
            continue;
        if (!osPrefix.empty() &&
            strncmp(*papszIter, osPrefix.c_str(), osPrefix.size()) != 0)
            continue;
        aosFiles.AddString(
            QOXFormFilename(m_osDirName.c_str(), *papszIter, nullptr));
    }
    QSLDestroy(papszEntries);
    return aosFiles.StealList();
}

void ZEKZazoRuzoZERDataSource::ReleaseResultSet(ZEKLayer *poResultsSet)
{
    delete poResultsSet;
}
