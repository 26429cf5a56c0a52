/*
 * gmlreader.cpp: the GML reader: its class list, the stack of element-path
 * states, the decisions of which element is a feature or a property, value
 * storage, the discovery and template passes, and class list files.
 */
#include "gmlreaderp.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "zek_xerces_p.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

IGMLReader::~IGMLReader() = default;

IGMLReader *NewGMLReader(bool /* bParserPreference */,
                         bool bInvertAxisOrderIfLatLong,
                         bool bConsiderEpsgAsUrn, int nSwapCoordinates,
                         bool bGetSecondaryGeometry)
{
    return new GMLReader(bInvertAxisOrderIfLatLong, bConsiderEpsgAsUrn,
                         nSwapCoordinates, bGetSecondaryGeometry);
}

GMLReader::GMLReader(bool bInvertAxisOrderIfLatLong, bool bConsiderEPSGAsURN,
                     int eSwapCoordinates, bool bGetSecondaryGeometryOption)
    : m_bInvertAxisOrderIfLatLong(bInvertAxisOrderIfLatLong),
      m_bConsiderEPSGAsURN(bConsiderEPSGAsURN),
      m_eSwapCoordinates(eSwapCoordinates),
      m_bGetSecondaryGeometryOption(bGetSecondaryGeometryOption)
{
    m_bFetchAllGeometries =
        QOXTestBool(QOXGetConfigOption("GML_FETCH_ALL_GEOMETRIES", "NO"));
    m_bFaceHoleNegative =
        QOXTestBool(QOXGetConfigOption("GML_FACE_HOLE_NEGATIVE", "NO"));
}

GMLReader::~GMLReader()
{
    DropAllClasses();
    VUQFree(m_pszFilename);
    ReleaseParser();
    delete m_poRecycledState;
    if (m_bXercesInitialized)
        ZEKDeinitializeXerces();
    if (m_fpGML != nullptr)
        VUQFCloseL(m_fpGML);
    VUQFree(m_pszGlobalSRSName);
    VUQFree(m_pszFilteredClassName);
}

void GMLReader::SetSourceFile(const char *pszFilename)
{
    VUQFree(m_pszFilename);
    m_pszFilename = VUQStrdup(pszFilename);
}

void GMLReader::SetFP(VUQLFILE *fp)
{
    if (m_fpGML != nullptr && m_fpGML != fp)
        VUQFCloseL(m_fpGML);
    m_fpGML = fp;
}

const char *GMLReader::GetSourceFile()
{
    return m_pszFilename;
}

/************************************************************************/
/*                               Classes                                */
/************************************************************************/

GMLFeatureClass *GMLReader::FindClass(const char *pszName) const
{
    for (int i = 0; i < m_nClassCount; i++)
    {
        if (EQUAL(m_papoClass[i]->GetName(), pszName))
            return m_papoClass[i];
    }
    return nullptr;
}

GMLFeatureClass *GMLReader::ClassAt(int iIndex) const
{
    if (iIndex < 0 || iIndex >= m_nClassCount)
        return nullptr;
    return m_papoClass[iIndex];
}

int GMLReader::AppendClass(GMLFeatureClass *poClass)
{
    m_nClassCount++;
    m_papoClass = static_cast<GMLFeatureClass **>(
        VUQRealloc(m_papoClass, sizeof(GMLFeatureClass *) * m_nClassCount));
    m_papoClass[m_nClassCount - 1] = poClass;
    if (poClass->HasFeatureProperties())
        m_bLookForClassAtAnyLevel = true;
    return m_nClassCount - 1;
}

void GMLReader::DropAllClasses()
{
    for (int i = 0; i < m_nClassCount; i++)
        delete m_papoClass[i];
    VUQFree(m_papoClass);
    m_papoClass = nullptr;
    m_nClassCount = 0;
    m_bLookForClassAtAnyLevel = false;
}

void GMLReader::Rewind()
{
    ReleaseParser();
    VUQFree(m_pszFilteredClassName);
    m_pszFilteredClassName = nullptr;
    m_nFilteredClassIndex = -1;
}

bool GMLReader::SetClassFilter(const char *pszElementName)
{
    VUQFree(m_pszFilteredClassName);
    m_pszFilteredClassName =
        pszElementName != nullptr ? VUQStrdup(pszElementName) : nullptr;
    m_nFilteredClassIndex = -1;
    if (m_pszFilteredClassName != nullptr)
    {
        for (int i = 0; i < m_nClassCount; i++)
        {
            if (strcmp(m_papoClass[i]->GetElementName(),
                       m_pszFilteredClassName) == 0)
            {
                m_nFilteredClassIndex = i;
                break;
            }
        }
    }
    return true;
}

void GMLReader::SetGlobalSRSName(const char *pszName)
{
    if (m_pszGlobalSRSName != nullptr || pszName == nullptr)
        return;
    const char *pszSecond = strstr(pszName, ", EPSG:");
    if (STARTS_WITH(pszName, "EPSG:") && pszSecond != nullptr)
    {
        m_pszGlobalSRSName = VUQStrdup(
            QOXSPrintf("EPSG:%d+%d", atoi(pszName + 5),
                       atoi(pszSecond + strlen(", EPSG:"))));
    }
    else if (STARTS_WITH(pszName, "EPSG:") && m_bConsiderEPSGAsURN)
    {
        m_pszGlobalSRSName = VUQStrdup(
            QOXSPrintf("urn:ogc:def:crs:EPSG::%s", pszName + 5));
    }
    else
    {
        m_pszGlobalSRSName = VUQStrdup(pszName);
    }
    m_bCanUseGlobalSRSName = true;
}

/************************************************************************/
/*                               States                                 */
/************************************************************************/

void GMLReader::PushState(GMLReaderState *poState)
{
    poState->m_poParentState = m_poState;
    m_poState = poState;
}

void GMLReader::BeginFeature(const char *pszElement, const char *pszFID,
                             int nClassIndex)
{
    if (nClassIndex == INT_MAX)
    {
        nClassIndex = -1;
        for (int i = 0; i < m_nClassCount; i++)
        {
            if (EQUAL(pszElement, m_papoClass[i]->GetElementName()))
            {
                nClassIndex = i;
                break;
            }
        }
        if (nClassIndex < 0)
            nClassIndex = AppendClass(new GMLFeatureClass(pszElement));
    }

    GMLFeature *poFeature = new GMLFeature(m_papoClass[nClassIndex]);
    if (pszFID != nullptr)
        poFeature->SetFID(pszFID);

    GMLReaderState *poState = m_poRecycledState != nullptr
                                  ? m_poRecycledState
                                  : new GMLReaderState();
    m_poRecycledState = nullptr;
    poState->m_poFeature = poFeature;
    PushState(poState);
}

void GMLReader::EndState()
{
    GMLReaderState *poState = m_poState;
    if (poState->m_poFeature != nullptr)
    {
        if (m_poCompleteFeature == nullptr)
            m_poCompleteFeature = poState->m_poFeature;
        else
            delete poState->m_poFeature;
        poState->m_poFeature = nullptr;
    }
    m_poState = poState->m_poParentState;
    poState->Reset();
    delete m_poRecycledState;
    m_poRecycledState = poState;
}

/************************************************************************/
/*                   Which element is a feature or property             */
/************************************************************************/

namespace
{
bool EndsWithCI(const std::string &osText, const char *pszSuffix)
{
    const size_t nLen = strlen(pszSuffix);
    return osText.size() >= nLen &&
           EQUAL(osText.c_str() + osText.size() - nLen, pszSuffix);
}

bool EndsWith(const std::string &osText, const char *pszSuffix)
{
    const size_t nLen = strlen(pszSuffix);
    return osText.size() >= nLen &&
           strcmp(osText.c_str() + osText.size() - nLen, pszSuffix) == 0;
}
}  // namespace

int GMLReader::ClassIndexForElement(const char *pszElement, int nLen,
                                    GMLVocabulary eVocabulary)
{
    const GMLReaderState *poState = m_poState;
    const auto FeatureIndex = [this, pszElement, nLen]()
    {
        if (!m_bClassListFixed)
            return INT_MAX;
        for (int i = 0; i < m_nClassCount; i++)
        {
            const GMLFeatureClass *poClass = m_papoClass[i];
            if (poClass->GetElementNameLen() == static_cast<size_t>(nLen) &&
                memcmp(poClass->GetElementName(), pszElement, nLen) == 0)
                return i;
        }
        return -1;
    };

    if (eVocabulary == VOCAB_MTK)
        return poState->m_nPathLength == 1 ? FeatureIndex() : -1;

    std::string osLast;
    const size_t nBar = poState->osPath.rfind('|');
    osLast = nBar == std::string::npos ? poState->osPath
                                       : poState->osPath.substr(nBar + 1);
    const std::string osElement(pszElement, nLen);

    if (EndsWithCI(osLast, "member") || EndsWithCI(osLast, "members"))
        return FeatureIndex();
    if (osLast == "dane")
        return FeatureIndex();
    if (osLast == "GeocodeResponseList" && osElement == "GeocodedAddress")
        return FeatureIndex();
    if (osLast == "DetermineRouteResponse")
        return osElement == "RouteInstructionsList" ? -1 : FeatureIndex();
    if (osLast == "RouteInstructionsList" && osElement == "RouteInstruction")
        return FeatureIndex();
    if (osLast.size() >= 7 && EndsWith(osLast, "_layer") &&
        osElement.size() >= 9 && EndsWith(osElement, "_feature"))
        return FeatureIndex();
    if (osLast == "SearchResults" &&
        (osElement == "BriefRecord" || osElement == "SummaryRecord" ||
         osElement == "Record"))
        return FeatureIndex();

    if (!m_bClassListFixed)
        return -1;

    /* Classes of a description may name their element with its path. */
    const size_t nPathLen = poState->osPath.size();
    for (int i = 0; i < m_nClassCount; i++)
    {
        const GMLFeatureClass *poClass = m_papoClass[i];
        const size_t nElemLen = poClass->GetElementNameLen();
        if (nPathLen > 0 && nElemLen == nPathLen + 1 + nLen &&
            memcmp(poClass->GetElementName(), poState->osPath.c_str(),
                   nPathLen) == 0 &&
            poClass->GetElementName()[nPathLen] == '|' &&
            memcmp(poClass->GetElementName() + nPathLen + 1, pszElement,
                   nLen) == 0)
            return i;
    }
    return FeatureIndex();
}

int GMLReader::PropertyIndexForElement(const char *pszElement, int nLen,
                                       const char *pszAttribute)
{
    const GMLFeatureClass *poClass = m_poState->m_poFeature->GetClass();
    if (!poClass->IsSchemaLocked())
        return INT_MAX;

    m_osElemPath = m_poState->osPath;
    if (!m_osElemPath.empty())
        m_osElemPath += '|';
    m_osElemPath.append(pszElement, nLen);
    if (pszAttribute != nullptr)
    {
        m_osElemPath += '@';
        m_osElemPath += pszAttribute;
    }
    return poClass->GetPropertyIndexBySrcElement(
        m_osElemPath.c_str(), static_cast<int>(m_osElemPath.size()));
}

bool GMLReader::IsGenericAttributeElement(const char *pszElement, void *attr)
{
    if (strcmp(pszElement, "stringAttribute") != 0 &&
        strcmp(pszElement, "intAttribute") != 0 &&
        strcmp(pszElement, "doubleAttribute") != 0)
        return false;
    char *pszName = m_poGMLHandler->AttributeValue(attr, "name");
    if (pszName == nullptr)
        return false;
    bool bRet = true;
    const GMLFeatureClass *poClass = m_poState->m_poFeature->GetClass();
    if (poClass->IsSchemaLocked())
    {
        bRet = false;
        for (int i = 0; i < poClass->GetPropertyCount(); i++)
        {
            const char *pszSrc = poClass->GetProperty(i)->GetSrcElement();
            if (pszSrc != nullptr && strcmp(pszSrc, pszName) == 0)
            {
                bRet = true;
                break;
            }
        }
    }
    VUQFree(pszName);
    return bRet;
}

void GMLReader::StoreFeatureValue(const char *pszElementPath, char *pszValue,
                                  int nPropertyIndex, GMLPropertyType eType)
{
    GMLFeature *poFeature = m_poState->m_poFeature;
    GMLFeatureClass *poClass = poFeature->GetClass();

    int iProperty = -1;
    if (nPropertyIndex >= 0 && nPropertyIndex < poClass->GetPropertyCount())
    {
        iProperty = nPropertyIndex;
    }
    else if (pszElementPath != nullptr)
    {
        for (int i = 0; i < poClass->GetPropertyCount(); i++)
        {
            const char *pszSrc = poClass->GetProperty(i)->GetSrcElement();
            if (pszSrc != nullptr && strcmp(pszSrc, pszElementPath) == 0)
            {
                iProperty = i;
                break;
            }
        }
    }

    if (iProperty < 0)
    {
        if (poClass->IsSchemaLocked() || pszElementPath == nullptr)
        {
            QOXDebug("GML",
                     "Encountered property missing from class schema : %s.",
                     pszElementPath ? pszElementPath : "(null)");
            VUQFree(pszValue);
            return;
        }

        std::string osFieldName;
        if (m_bIsWFSJointLayer)
        {
            osFieldName = STARTS_WITH(pszElementPath, "member|")
                              ? pszElementPath + strlen("member|")
                              : pszElementPath;
            const size_t nBar = osFieldName.find('|');
            if (nBar != std::string::npos)
                osFieldName[nBar] = '.';
            const size_t nId = osFieldName.find("@id");
            if (nId != std::string::npos)
            {
                osFieldName.resize(nId);
                osFieldName += ".gml_id";
            }
        }
        else
        {
            const char *pszBar = strrchr(pszElementPath, '|');
            if (pszBar != nullptr)
            {
                osFieldName = pszBar + 1;
                if (poClass->GetPropertyIndex(osFieldName.c_str()) >= 0)
                    osFieldName = pszElementPath;
            }
            else
            {
                osFieldName = pszElementPath;
            }
        }
        const size_t nAt = osFieldName.find('@');
        if (nAt != std::string::npos)
            osFieldName[nAt] = '_';

        /* Names taken by other paths get underscores; a path that keeps
         * colliding loses its value. */
        int nCounter = 0;
        while (poClass->GetPropertyIndex(osFieldName.c_str()) >= 0)
        {
            nCounter++;
            if (nCounter == 11)
            {
                QOXDebug("GML", "Too many conflicting property names : %s.",
                         osFieldName.c_str());
                VUQFree(pszValue);
                return;
            }
            osFieldName += '_';
        }

        GMLPropertyDefn *poPDefn =
            new GMLPropertyDefn(osFieldName.c_str(), pszElementPath);
        if (EQUAL(QOXGetConfigOption("GML_FIELDTYPES", ""), "ALWAYS_STRING"))
            poPDefn->SetType(GMLPT_String);
        else if (eType != GMLPT_Untyped)
            poPDefn->SetType(eType);

        iProperty = poClass->AddProperty(poPDefn);
        if (iProperty < 0)
        {
            delete poPDefn;
            VUQFree(pszValue);
            return;
        }
    }

    poFeature->SetPropertyDirectly(iProperty, pszValue);

    if (!poClass->IsSchemaLocked() && !EQUAL(pszValue, ZEK_GML_NULL))
    {
        poClass->GetProperty(iProperty)->AnalysePropertyValue(
            poFeature->GetProperty(iProperty), m_bSetWidthFlag);
    }
}

/************************************************************************/
/*                         PrescanForSchema()                           */
/************************************************************************/

bool GMLReader::PrescanForSchema(bool bCollectExtents, bool bOnlyDetectSrs)
{
    if (m_pszFilename == nullptr)
        return false;

    if (!bOnlyDetectSrs)
    {
        FixClassList(false);
        DropAllClasses();
    }

    if (!SetupParser())
        return false;

    m_bCanUseGlobalSRSName = true;
    m_nHasSequentialLayers = 1;

    for (int i = 0; i < m_nClassCount; i++)
    {
        m_papoClass[i]->SetFeatureCount(-1);
        m_papoClass[i]->SetSRSName(nullptr);
    }

    GMLSrsCache *poSrsCache = GML_NewSrsCache();
    std::vector<GMLFeatureClass *> apoSeen;
    GMLFeatureClass *poLastClass = nullptr;
    bool bFoundPerFeatureSrsName = false;

    GMLFeature *poFeature = nullptr;
    while ((poFeature = NextFeature()) != nullptr)
    {
        GMLFeatureClass *poClass = poFeature->GetClass();

        const bool bFirstTime =
            std::find(apoSeen.begin(), apoSeen.end(), poClass) ==
            apoSeen.end();
        if (bFirstTime)
        {
            apoSeen.push_back(poClass);
            if (m_pszGlobalSRSName != nullptr &&
                GML_IsUsableSrsName(m_pszGlobalSRSName))
                poClass->SetSRSName(m_pszGlobalSRSName);
        }

        if (poLastClass != nullptr && poClass != poLastClass &&
            poClass->GetFeatureCount() != -1)
            m_nHasSequentialLayers = 0;
        poLastClass = poClass;

        if (poClass->GetFeatureCount() == -1)
            poClass->SetFeatureCount(1);
        else
            poClass->SetFeatureCount(poClass->GetFeatureCount() + 1);

        const QOXXMLNode *const *papsGeometry = poFeature->GetGeometryList();
        const bool bHasGeometry =
            papsGeometry != nullptr && papsGeometry[0] != nullptr;

        if (!bOnlyDetectSrs && bHasGeometry &&
            poClass->GetGeometryPropertyCount() == 0)
        {
            const std::string &osPath = m_osSingleGeomPath;
            const size_t nBar = osPath.rfind('|');
            const std::string osName =
                nBar == std::string::npos ? osPath : osPath.substr(nBar + 1);
            poClass->AddGeometryProperty(new GMLGeometryPropertyDefn(
                osName.c_str(), osPath.c_str(), wkbUnknown, -1, true));
        }

        if (bCollectExtents && bHasGeometry)
        {
            ZEKGeometry *poGeometry = GML_GeometryFromNodeList(
                papsGeometry, true, m_bInvertAxisOrderIfLatLong, nullptr,
                m_bConsiderEPSGAsURN, m_eSwapCoordinates,
                m_bGetSecondaryGeometryOption, poSrsCache,
                m_bFaceHoleNegative);
            if (poGeometry != nullptr &&
                poClass->GetGeometryPropertyCount() > 0)
            {
                std::string osWork;
                const char *pszSRSName = GML_GetGeometrySrsName(
                    papsGeometry, osWork, m_bConsiderEPSGAsURN);
                if (pszSRSName != nullptr)
                {
                    bFoundPerFeatureSrsName = true;
                    if (m_pszGlobalSRSName != nullptr &&
                        !EQUAL(m_pszGlobalSRSName, pszSRSName))
                        m_bCanUseGlobalSRSName = false;
                }
                if (m_pszGlobalSRSName == nullptr || pszSRSName != nullptr)
                    poClass->MergeSRSName(pszSRSName);

                GMLGeometryPropertyDefn *poGeomProp =
                    poClass->GetGeometryProperty(0);
                const ZEKwkbGeometryType eStart =
                    (poClass->GetFeatureCount() == 1)
                        ? wkbNone
                        : static_cast<ZEKwkbGeometryType>(
                              poGeomProp->GetType());
                poGeomProp->SetType(static_cast<int>(ZEKMergeGeometryTypesEx(
                    eStart, poGeometry->getGeometryType(), TRUE)));

                if (!poGeometry->IsEmpty())
                {
                    ZEKEnvelope sEnvelope;
                    poGeometry->getEnvelope(&sEnvelope);
                    double dfXMin = 0, dfXMax = 0, dfYMin = 0, dfYMax = 0;
                    if (poClass->GetExtents(&dfXMin, &dfXMax, &dfYMin,
                                            &dfYMax))
                    {
                        sEnvelope.Merge(dfXMin, dfYMin);
                        sEnvelope.Merge(dfXMax, dfYMax);
                    }
                    poClass->SetExtents(sEnvelope.MinX, sEnvelope.MaxX,
                                        sEnvelope.MinY, sEnvelope.MaxY);
                }
            }
            delete poGeometry;
        }
        delete poFeature;
    }

    GML_FreeSrsCache(poSrsCache);

    if (bCollectExtents && m_bCanUseGlobalSRSName &&
        m_pszGlobalSRSName != nullptr && !bFoundPerFeatureSrsName &&
        m_bInvertAxisOrderIfLatLong &&
        GML_IsUsableSrsName(m_pszGlobalSRSName) &&
        GML_IsLatLongOrderSrs(m_pszGlobalSRSName))
    {
        for (int i = 0; i < m_nClassCount; i++)
        {
            double dfXMin = 0, dfXMax = 0, dfYMin = 0, dfYMax = 0;
            if (m_papoClass[i]->GetExtents(&dfXMin, &dfXMax, &dfYMin,
                                           &dfYMax))
                m_papoClass[i]->SetExtents(dfYMin, dfYMax, dfXMin, dfXMax);
        }
    }

    ReleaseParser();
    return true;
}

/************************************************************************/
/*                        PrescanForTemplate()                          */
/************************************************************************/

bool GMLReader::PrescanForTemplate()
{
    struct Entry
    {
        std::string osElement;
        int64_t nCount;
        bool bHasGeometry;
    };
    std::vector<Entry> aoEntries;
    bool bSequential = true;

    GMLFeature *poFeature = nullptr;
    while ((poFeature = NextFeature()) != nullptr)
    {
        const char *pszElement = poFeature->GetClass()->GetElementName();
        const QOXXMLNode *const *papsGeometry = poFeature->GetGeometryList();
        const bool bHasGeometry =
            papsGeometry != nullptr && papsGeometry[0] != nullptr;
        Entry *poEntry = nullptr;
        if (!aoEntries.empty() &&
            EQUAL(aoEntries.back().osElement.c_str(), pszElement))
        {
            poEntry = &aoEntries.back();
        }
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
        if (bHasGeometry)
            poEntry->bHasGeometry = true;
        delete poFeature;
    }

    for (int i = 0; i < m_nClassCount; i++)
        m_papoClass[i]->SetFeatureCount(0);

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

    if (m_nHasSequentialLayers == 1)
    {
        /* Reorder the classes by first appearance so that layers read
         * one after another. */
        std::vector<GMLFeatureClass *> apoOrdered;
        std::vector<bool> abTaken(m_nClassCount, false);
        for (const auto &oEntry : aoEntries)
        {
            for (int i = 0; i < m_nClassCount; i++)
            {
                if (!abTaken[i] &&
                    EQUAL(m_papoClass[i]->GetName(), oEntry.osElement.c_str()))
                {
                    if (m_papoClass[i]->GetFeatureCount() > 0)
                    {
                        abTaken[i] = true;
                        apoOrdered.push_back(m_papoClass[i]);
                    }
                    break;
                }
            }
        }
        for (int i = 0; i < m_nClassCount; i++)
        {
            if (!abTaken[i])
                delete m_papoClass[i];
        }
        m_nClassCount = static_cast<int>(apoOrdered.size());
        for (int i = 0; i < m_nClassCount; i++)
            m_papoClass[i] = apoOrdered[i];
        m_bClassListFixed = true;
    }

    ReleaseParser();
    return !aoEntries.empty();
}

/************************************************************************/
/*                           Class list files                           */
/************************************************************************/

bool GMLReader::ReadClassList(const char *pszPath)
{
    if (pszPath == nullptr)
        return false;

    VUQLFILE *fp = VUQFOpenL(pszPath, "rb");
    if (fp == nullptr)
    {
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to open file %s.",
                 pszPath);
        return false;
    }
    VUQFSeekL(fp, 0, SEEK_END);
    const vuq_l_offset nLength = VUQFTellL(fp);
    VUQFSeekL(fp, 0, SEEK_SET);

    char *pszWholeText = nullptr;
    if (nLength < static_cast<vuq_l_offset>(INT_MAX))
        pszWholeText =
            static_cast<char *>(VUQMalloc(static_cast<size_t>(nLength) + 1));
    if (pszWholeText == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to allocate %d byte buffer for %s,\n"
                 "is this really a GMLFeatureClassList file?",
                 static_cast<int>(std::min<vuq_l_offset>(nLength, INT_MAX)),
                 pszPath);
        VUQFCloseL(fp);
        return false;
    }
    if (VUQFReadL(pszWholeText, static_cast<size_t>(nLength), 1, fp) != 1)
    {
        VUQFree(pszWholeText);
        VUQFCloseL(fp);
        QOXError(QE_Failure, QOXE_Generic, "Read failed on %s.", pszPath);
        return false;
    }
    pszWholeText[nLength] = '\0';
    VUQFCloseL(fp);

    if (strstr(pszWholeText, "<GMLFeatureClassList") == nullptr)
    {
        VUQFree(pszWholeText);
        QOXError(QE_Failure, QOXE_Generic,
                 "File %s does not contain a GMLFeatureClassList tree.",
                 pszPath);
        return false;
    }

    QOXXMLTreeCloser oTree(QOXParseXMLString(pszWholeText));
    VUQFree(pszWholeText);
    if (oTree == nullptr)
        return false;

    QOXXMLNode *psRoot = oTree.get();
    while (psRoot != nullptr && psRoot->eNodeType != QXT_Element)
        psRoot = psRoot->psNextSibling;
    while (psRoot != nullptr && psRoot->eNodeType == QXT_Element &&
           psRoot->pszValue[0] == '?')
        psRoot = psRoot->psNextSibling;
    if (psRoot == nullptr || psRoot->eNodeType != QXT_Element ||
        !EQUAL(psRoot->pszValue, "GMLFeatureClassList"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "File %s is not a GMLFeatureClassList document.", pszPath);
        return false;
    }

    const char *pszSequentialLayers =
        QOXGetXMLValue(psRoot, "SequentialLayers", nullptr);
    if (pszSequentialLayers != nullptr)
        m_nHasSequentialLayers = QOXTestBool(pszSequentialLayers) ? 1 : 0;

    for (QOXXMLNode *psThis = psRoot->psFirstChild; psThis != nullptr;
         psThis = psThis->psNextSibling)
    {
        if (psThis->eNodeType == QXT_Element &&
            EQUAL(psThis->pszValue, "GMLFeatureClass"))
        {
            GMLFeatureClass *poClass = new GMLFeatureClass();
            if (!poClass->InitializeFromXML(psThis))
            {
                delete poClass;
                return false;
            }
            poClass->SetSchemaLocked(true);
            AppendClass(poClass);
        }
    }
    FixClassList(true);
    return true;
}

bool GMLReader::WriteClassList(const char *pszPath)
{
    if (pszPath == nullptr)
        return false;

    QOXXMLNode *psRoot =
        QOXCreateXMLNode(nullptr, QXT_Element, "GMLFeatureClassList");
    if (m_nHasSequentialLayers != -1 && m_nClassCount > 1)
        QOXCreateXMLElementAndValue(
            psRoot, "SequentialLayers",
            m_nHasSequentialLayers == 1 ? "true" : "false");
    for (int i = 0; i < m_nClassCount; i++)
        QOXAddXMLChild(psRoot, m_papoClass[i]->SerializeToXML());

    char *pszWholeText = QOXSerializeXMLTree(psRoot);
    QOXDestroyXMLNode(psRoot);
    if (pszWholeText == nullptr)
        return false;

    VUQLFILE *fp = VUQFOpenL(pszPath, "wb");
    bool bSuccess = false;
    if (fp != nullptr)
    {
        const size_t nLen = strlen(pszWholeText);
        bSuccess = VUQFWriteL(pszWholeText, nLen, 1, fp) == 1;
        if (VUQFCloseL(fp) != 0)
            bSuccess = false;
    }
    VUQFree(pszWholeText);
    return bSuccess;
}
