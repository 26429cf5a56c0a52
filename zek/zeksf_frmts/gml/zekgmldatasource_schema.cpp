/*
 * zekgmldatasource_schema.cpp: where the feature classes of a document come
 * from when it is opened (a .gfs beside it, an XSD given or beside it, the
 * schema registry, a WFS DescribeFeatureType location), the combined class
 * of WFS join results, and saving the classes of a scan as a .gfs file.
 */
#include "zek_gml.h"

#include "gmlreaderp.h"
#include "gmlregistry.h"
#include "parsexsd.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_http.h"
#include "qox_string.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
bool IsURL(const char *pszPath)
{
    return STARTS_WITH(pszPath, "http://") || STARTS_WITH(pszPath, "https://");
}

bool Exists(const char *pszPath)
{
    VUQStatRecord sStat;
    return VUQStatL(pszPath, &sStat) == 0;
}

/* Text of a property name up to its first '.', or the whole name. */
std::string PrefixOf(const char *pszName)
{
    const char *pszDot = strchr(pszName, '.');
    return pszDot ? std::string(pszName, pszDot - pszName)
                  : std::string(pszName);
}

int GroupIndex(std::vector<std::string> &aosGroups, const std::string &osKey)
{
    for (size_t i = 0; i < aosGroups.size(); i++)
    {
        if (aosGroups[i] == osKey)
            return static_cast<int>(i);
    }
    aosGroups.push_back(osKey);
    return static_cast<int>(aosGroups.size()) - 1;
}
}  // namespace

/* A class list that failed half-way leaves the classes read before the
 * fault in the reader; they must not mix with those of the next source. */
void ZEKGMLDataSource::ForgetPartialClassList()
{
    m_poReader->DropAllClasses();
    m_poReader->FixClassList(false);
}

/************************************************************************/
/*                           DiscoverSchema()                           */
/************************************************************************/

void ZEKGMLDataSource::DiscoverSchema(DiscoveryContext &oCtx)
{
    /* A template stands for the whole schema. */
    if (oCtx.bTemplateLoaded)
        return;

    /* The .gfs beside the document. */
    if (!oCtx.osGFSPath.empty() && !oCtx.bHaveSchema &&
        m_osXSDFilename.empty() && oCtx.bCheckAuxFile)
    {
        VUQStatRecord sGFSStat;
        if (VUQStatL(oCtx.osGFSPath.c_str(), &sGFSStat) == 0)
        {
            VUQStatRecord sGMLStat;
            if (VUQStatL(m_osFilename.c_str(), &sGMLStat) == 0 &&
                sGMLStat.st_mtime > sGFSStat.st_mtime)
            {
                QOXDebug("GML",
                         "Found %s but ignoring because it appears\n"
                         "be older than the associated GML file.",
                         oCtx.osGFSPath.c_str());
            }
            else
            {
                oCtx.bHaveSchema =
                    m_poReader->ReadClassList(oCtx.osGFSPath.c_str());
                if (!oCtx.bHaveSchema)
                    ForgetPartialClassList();
                if (oCtx.bHaveSchema)
                {
                    const std::string osXSD =
                        QOXResetExtension(m_osFilename.c_str(), "xsd");
                    if (Exists(osXSD.c_str()))
                        QOXDebug("GML", "Using %s file, ignoring %s",
                                 oCtx.osGFSPath.c_str(), osXSD.c_str());
                    return;
                }
            }
        }
    }
    if (oCtx.bHaveSchema)
        return;

    /* An application schema given, beside the document, or from the
     * registry. */
    if (!m_osXSDFilename.empty())
    {
        oCtx.bXSDFound = IsURL(m_osXSDFilename.c_str()) ||
                         Exists(m_osXSDFilename.c_str());
    }
    else
    {
        m_osXSDFilename = QOXResetExtension(m_osFilename.c_str(), "xsd");
        oCtx.bXSDFound =
            oCtx.bCheckAuxFile && Exists(m_osXSDFilename.c_str());
    }
    if (!oCtx.bXSDFound)
        ReadSchemaFromRegistry(oCtx);

    NoteWFSSchemaLocation(oCtx);

    if (oCtx.bXSDFound)
        UseXSD(oCtx);

    QSLDestroy(oCtx.papszTypeNames);
    oCtx.papszTypeNames = nullptr;

    if (m_bIsWFS && oCtx.bHaveSchema)
    {
        if (oCtx.bIsWFSJointLayer)
            BuildTupleClassFromSchema();

        bool bHasFeatureProperties = false;
        for (int i = 0; i < m_poReader->CountClasses(); i++)
            bHasFeatureProperties =
                bHasFeatureProperties ||
                m_poReader->ClassAt(i)->HasFeatureProperties();
        if (m_poReader->CountClasses() > 1 && !oCtx.bReadModeGiven &&
            !bHasFeatureProperties)
        {
            QOXDebug("GML", "WFS output. Using SEQUENTIAL_LAYERS read mode");
            m_eReadMode = SEQUENTIAL_LAYERS;
        }
        else if (m_poReader->CountClasses() == 0)
        {
            oCtx.bHaveSchema = false;
        }
    }
}

/************************************************************************/
/*                       ReadSchemaFromRegistry()                       */
/************************************************************************/

bool ZEKGMLDataSource::ReadSchemaFromRegistry(DiscoveryContext &oCtx)
{
    const char *pszRegistry = QSLFetchNameValueDef(
        oCtx.poOpenInfo->papszOpenOptions, "REGISTRY",
        QOXGetConfigOption("GML_REGISTRY", ""));
    GMLSchemaRegistry oRegistry(pszRegistry);
    if (!oRegistry.Parse())
        return false;

    const GMLSchemaRegistryNamespace *poNS = nullptr;
    const GMLSchemaRegistryFeatureType *poFT = nullptr;
    oRegistry.Lookup(oCtx.pszSniffed, &poNS, &poFT);
    if (poNS == nullptr)
        return false;
    if (poNS->bUseGlobalSRSName)
        m_bUseGlobalSRSName = true;
    if (poFT == nullptr)
        return false;

    if (!poFT->osSchemaLocation.empty())
    {
        const char *pszPath = poFT->osSchemaLocation.c_str();
        if (!IsURL(pszPath) && !Exists(pszPath))
        {
            QOXDebug("GML", "Cannot open %s", pszPath);
            return false;
        }
        m_osXSDFilename = poFT->osSchemaLocation;
        oCtx.bXSDFound = true;
        oCtx.bHaveSchema = true;
        QOXDebug("GML", "Found %s for %s:%s in registry", pszPath,
                 poNS->osPrefix.c_str(), poFT->osElementName.c_str());
        return true;
    }

    oCtx.bHaveSchema =
        m_poReader->ReadClassList(poFT->osGFSSchemaLocation.c_str());
    if (!oCtx.bHaveSchema)
        ForgetPartialClassList();
    if (oCtx.bHaveSchema)
        QOXDebug("GML", "Found %s for %s:%s in registry",
                 poFT->osGFSSchemaLocation.c_str(), poNS->osPrefix.c_str(),
                 poFT->osElementName.c_str());
    return oCtx.bHaveSchema;
}

/************************************************************************/
/*                        NoteWFSSchemaLocation()                       */
/************************************************************************/

/* A WFS response names its schema by a DescribeFeatureType request: its
 * type names restrict the classes kept from the schema, and the request
 * itself may be fetched when no schema was found. */
void ZEKGMLDataSource::NoteWFSSchemaLocation(DiscoveryContext &oCtx)
{
    if (!m_bIsWFS || oCtx.bHaveSchema || oCtx.pszSchemaLocation == nullptr)
        return;
    const char chQuote = oCtx.pszSchemaLocation[0];
    if (chQuote != '"' && chQuote != '\'')
        return;
    const char *pszEnd = strchr(oCtx.pszSchemaLocation + 1, chQuote);
    if (pszEnd == nullptr)
        return;

    const std::string osQuoted(oCtx.pszSchemaLocation + 1,
                               pszEnd - (oCtx.pszSchemaLocation + 1));
    char *pszUnescaped =
        QOXUnescapeString(osQuoted.c_str(), nullptr, QOXES_XML);
    std::string osValue = pszUnescaped ? pszUnescaped : "";
    VUQFree(pszUnescaped);
    const size_t nSemicolon = osValue.find("; ");
    if (nSemicolon != std::string::npos)
        osValue.replace(nSemicolon, 2, ";%20");

    const QOXStringList aosTokens(
        QSLTokenizeString2(osValue.c_str(), " \r\n", 0), TRUE);
    const int nTokens = aosTokens.size();
    if (nTokens < 2 || (nTokens % 2) != 0)
        return;
    for (int i = 0; i + 1 < nTokens; i += 2)
    {
        const char *pszLocation = aosTokens[i + 1];
        char *pszURLUnescaped =
            QOXUnescapeString(pszLocation, nullptr, QOXES_URL);
        const bool bDescribe =
            pszURLUnescaped != nullptr &&
            QOXString(pszURLUnescaped).ifind("typename=") != std::string::npos &&
            QOXString(pszURLUnescaped).ifind("request=DescribeFeatureType") !=
                std::string::npos;
        if (!bDescribe)
        {
            VUQFree(pszURLUnescaped);
            continue;
        }
        const QOXString osTypeNames =
            QOXURLGetValue(pszURLUnescaped, "typename");
        VUQFree(pszURLUnescaped);
        oCtx.papszTypeNames = QSLTokenizeString2(osTypeNames.c_str(), ",", 0);

        if (!oCtx.bXSDFound && QOXHTTPEnabled() &&
            QOXTestBool(QSLFetchNameValueDef(
                oCtx.poOpenInfo->papszOpenOptions, "DOWNLOAD_SCHEMA",
                QOXGetConfigOption("GML_DOWNLOAD_WFS_SCHEMA", "YES"))))
        {
            QOXHTTPResponse *psResult = QOXHTTPFetch(pszLocation, nullptr);
            if (psResult != nullptr && psResult->status == 0 &&
                psResult->data != nullptr && psResult->dataLength > 0)
            {
                m_osXSDFilename = QOXSPrintf("/vuqmem/tmp_gml_xsd_%p.xsd",
                                             static_cast<void *>(this));
                VUQFCloseL(VUQFileFromMemBuffer(
                    m_osXSDFilename.c_str(), psResult->data,
                    static_cast<vuq_l_offset>(psResult->dataLength), TRUE));
                psResult->data = nullptr;
                oCtx.bXSDFound = true;
            }
            QOXHTTPDestroyResult(psResult);
        }
        break;
    }
}

/************************************************************************/
/*                               UseXSD()                               */
/************************************************************************/

void ZEKGMLDataSource::UseXSD(DiscoveryContext &oCtx)
{
    std::vector<GMLFeatureClass *> aoClasses;
    bool bFullyUnderstood = false;
    oCtx.bHaveSchema = GMLParseXSD(m_osXSDFilename.c_str(), aoClasses,
                                   bFullyUnderstood);
    if (!oCtx.bHaveSchema)
    {
        for (GMLFeatureClass *poClass : aoClasses)
            delete poClass;
        return;
    }
    if (!bFullyUnderstood && oCtx.bIsWFSJointLayer)
    {
        QOXDebug("GML", "Schema found, but only partially understood. "
                        "Cannot be used in a WFS join context");
        for (GMLFeatureClass *poClass : aoClasses)
            delete poClass;
        oCtx.bHaveSchema = false;
        return;
    }

    QOXDebug("GML", "Using %s", m_osXSDFilename.c_str());
    bool bHasFeatureProperties = false;
    for (const GMLFeatureClass *poClass : aoClasses)
        bHasFeatureProperties =
            bHasFeatureProperties || poClass->HasFeatureProperties();

    for (GMLFeatureClass *poClass : aoClasses)
    {
        if (oCtx.b3DHint && poClass->GetGeometryPropertyCount() == 1)
        {
            GMLGeometryPropertyDefn *poGeom = poClass->GetGeometryProperty(0);
            poGeom->SetType(ZEK_GT_SetZ(
                static_cast<ZEKwkbGeometryType>(poGeom->GetType())));
        }

        bool bKeep = true;
        if (oCtx.papszTypeNames != nullptr && !bHasFeatureProperties)
        {
            bKeep = false;
            for (char **papszIter = oCtx.papszTypeNames; *papszIter != nullptr;
                 papszIter++)
            {
                const char *pszTypeName = *papszIter;
                const char *pszColon = strchr(pszTypeName, ':');
                if (strcmp(poClass->GetName(), pszTypeName) == 0 ||
                    (pszColon != nullptr &&
                     strcmp(poClass->GetName(), pszColon + 1) == 0))
                {
                    bKeep = true;
                    break;
                }
            }
        }
        if (!bKeep || m_poReader->FindClass(poClass->GetName()) != nullptr)
            delete poClass;
        else
            m_poReader->AppendClass(poClass);
    }
    m_poReader->FixClassList(true);
}

/************************************************************************/
/*                      BuildTupleClassFromSchema()                     */
/************************************************************************/

void ZEKGMLDataSource::BuildTupleClassFromSchema()
{
    std::string osName = "join";
    for (int i = 0; i < m_poReader->CountClasses(); i++)
        osName += std::string("_") + m_poReader->ClassAt(i)->GetName();

    auto poJoin = new GMLFeatureClass(osName.c_str());
    poJoin->SetElementName("Tuple");
    for (int iClass = 0; iClass < m_poReader->CountClasses(); iClass++)
    {
        const GMLFeatureClass *poClass = m_poReader->ClassAt(iClass);
        const char *pszClassName = poClass->GetName();

        auto poIdProp = new GMLPropertyDefn(
            QOXSPrintf("%s.%s", pszClassName, "gml_id"),
            QOXSPrintf("member|%s@id", pszClassName));
        poIdProp->SetType(GMLPT_String);
        if (poJoin->AddProperty(poIdProp) < 0)
            delete poIdProp;

        for (int i = 0; i < poClass->GetPropertyCount(); i++)
        {
            const GMLPropertyDefn *poSrc = poClass->GetProperty(i);
            auto poProp = new GMLPropertyDefn(
                QOXSPrintf("%s.%s", pszClassName, poSrc->GetName()),
                QOXSPrintf("member|%s|%s", pszClassName,
                           poSrc->GetSrcElement() ? poSrc->GetSrcElement()
                                                  : ""));
            poProp->SetType(poSrc->GetType());
            poProp->SetWidth(poSrc->GetWidth());
            poProp->SetPrecision(poSrc->GetPrecision());
            poProp->SetNullable(poSrc->IsNullable());
            if (poJoin->AddProperty(poProp) < 0)
                delete poProp;
        }

        for (int i = 0; i < poClass->GetGeometryPropertyCount(); i++)
        {
            const GMLGeometryPropertyDefn *poSrc =
                poClass->GetGeometryProperty(i);
            auto poGeom = new GMLGeometryPropertyDefn(
                QOXSPrintf("%s.%s", pszClassName, poSrc->GetName()),
                QOXSPrintf("member|%s|%s", pszClassName,
                           poSrc->GetSrcElement()),
                poSrc->GetType(), -1, poSrc->IsNullable());
            if (poJoin->AddGeometryProperty(poGeom) < 0)
                delete poGeom;
        }
    }
    poJoin->SetSchemaLocked(true);
    m_poReader->DropAllClasses();
    m_poReader->AppendClass(poJoin);
}

/************************************************************************/
/*                       BuildTupleClassFromScan()                      */
/************************************************************************/

void ZEKGMLDataSource::BuildTupleClassFromScan()
{
    GMLFeatureClass *poClass = m_poReader->ClassAt(0);
    if (poClass == nullptr)
        return;

    std::vector<std::string> aosGroups;
    std::vector<std::vector<GMLPropertyDefn *>> aapoProps;
    for (int i = 0; i < poClass->GetPropertyCount(); i++)
    {
        GMLPropertyDefn *poProp = poClass->GetProperty(i);
        const int iGroup = GroupIndex(aosGroups, PrefixOf(poProp->GetName()));
        if (static_cast<size_t>(iGroup) >= aapoProps.size())
            aapoProps.resize(iGroup + 1);
        aapoProps[iGroup].push_back(poProp);
    }
    const size_t nAttrGroups = aosGroups.size();
    std::vector<std::vector<GMLGeometryPropertyDefn *>> aapoGeoms;
    for (int i = 0; i < poClass->GetGeometryPropertyCount(); i++)
    {
        GMLGeometryPropertyDefn *poGeom = poClass->GetGeometryProperty(i);
        const int iGroup = GroupIndex(aosGroups, PrefixOf(poGeom->GetName()));
        if (static_cast<size_t>(iGroup) >= aapoGeoms.size())
            aapoGeoms.resize(iGroup + 1);
        aapoGeoms[iGroup].push_back(poGeom);
    }

    std::string osName = "join";
    for (size_t i = 0; i < nAttrGroups; i++)
        osName += "_" + aosGroups[i];
    const std::string osFormerName = poClass->GetName();
    poClass->SetName(osName.c_str());
    poClass->SetElementName(osFormerName.c_str());

    poClass->StealProperties();
    for (auto &apoGroup : aapoProps)
    {
        for (GMLPropertyDefn *poProp : apoGroup)
        {
            if (poClass->AddProperty(poProp) < 0)
                delete poProp;
        }
    }
    poClass->StealGeometryProperties();
    for (auto &apoGroup : aapoGeoms)
    {
        for (GMLGeometryPropertyDefn *poGeom : apoGroup)
        {
            if (poClass->AddGeometryProperty(poGeom) < 0)
                delete poGeom;
        }
    }
}

/************************************************************************/
/*                              WriteGFS()                              */
/************************************************************************/

void ZEKGMLDataSource::WriteGFS(DiscoveryContext &oCtx)
{
    if (oCtx.osGFSPath.empty())
        return;
    const char *pszWriteGFS = QSLFetchNameValueDef(
        oCtx.poOpenInfo->papszOpenOptions, "WRITE_GFS", "AUTO");
    bool bWrite = false;
    if (EQUAL(pszWriteGFS, "AUTO"))
    {
        const char *pszPath = m_osFilename.c_str();
        if (!oCtx.bHaveSchema && !m_poReader->ParsingWasStopped() &&
            !STARTS_WITH_CI(pszPath, "/vuqtar/") &&
            !STARTS_WITH_CI(pszPath, "/vuqzip/") &&
            !STARTS_WITH_CI(pszPath, "/vuqgzip/vuq") &&
            !STARTS_WITH_CI(pszPath, "/vuqgzip//vuq") &&
            !STARTS_WITH_CI(pszPath, "/vuqcurl") &&
            !STARTS_WITH_CI(pszPath, "/vuqs3") &&
            !STARTS_WITH_CI(pszPath, "/vuqgs") &&
            !STARTS_WITH_CI(pszPath, "/vuqaz") &&
            !STARTS_WITH_CI(pszPath, "/vuqoss"))
        {
            if (Exists(oCtx.osGFSPath.c_str()))
                QOXDebug("GML", "Not saving %s file: already exists.",
                         oCtx.osGFSPath.c_str());
            else
                bWrite = true;
        }
    }
    else if (QOXTestBool(pszWriteGFS))
    {
        if (!oCtx.bHaveSchema && m_poReader->ParsingWasStopped())
            QOXError(QE_Warning, QOXE_Generic,
                     "GFS file saving asked, but cannot be done");
        else
            bWrite = true;
    }
    if (!bWrite)
        return;

    if (!m_poReader->WriteClassList(oCtx.osGFSPath.c_str()))
    {
        if (QOXTestBool(pszWriteGFS) && !EQUAL(pszWriteGFS, "AUTO"))
            QOXError(QE_Warning, QOXE_Generic,
                     "GFS file saving asked, but failed");
        else
            QOXDebug("GML", "Not saving %s file: can't be created.",
                     oCtx.osGFSPath.c_str());
    }
}
