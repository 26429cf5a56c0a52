/*
 * zekgmllayer.cpp: the reading GML layer: GML features of one class turned
 * into features with identifiers, typed fields and geometries, with the
 * reader shared between the layers of a data source.
 */
#include "zek_gml.h"

#include "gmlreaderp.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cstring>
#include <limits>
#include <vector>

ZEKGMLLayer::ZEKGMLLayer(const char *pszName, bool bWriter,
                         ZEKGMLDataSource *poDS)
    : m_poFeatureDefn(new ZEKFeatureDefn(
          STARTS_WITH_CI(pszName, "zek:") ? pszName + 4 : pszName)),
      m_bWriter(bWriter), m_poDS(poDS),
      m_poFClass(bWriter ? nullptr : poDS->GetReader()->FindClass(pszName)),
      m_hCacheSRS(GML_NewSrsCache()),
      m_bUseOldFIDFormat(
          QOXTestBool(QOXGetConfigOption("GML_USE_OLD_FID_FORMAT", "FALSE"))),
      m_bFaceHoleNegative(
          QOXTestBool(QOXGetConfigOption("GML_FACE_HOLE_NEGATIVE", "NO")))
{
    m_poFeatureDefn->Reference();
    m_poFeatureDefn->SetGeomType(wkbNone);
    SetDescription(m_poFeatureDefn->GetName());
}

ZEKGMLLayer::~ZEKGMLLayer()
{
    VUQFree(m_pszFIDPrefix);
    m_poFeatureDefn->Release();
    GML_FreeSrsCache(m_hCacheSRS);
}

/* Restarts the shared reader for this layer; with several layers read one
 * after another, the reader only hands out this layer's class. */
void ZEKGMLLayer::RewindReader()
{
    m_iNextGMLId = 0;
    IGMLReader *poReader = m_poDS->GetReader();
    poReader->Rewind();
    QOXDebug("GML", "ResetReading()");
    if (m_poDS->GetLayerCount() > 1 &&
        m_poDS->GetReadMode() == ZEKGMLDataSource::STANDARD &&
        m_poFClass != nullptr)
    {
        const char *pszElementName = m_poFClass->GetElementName();
        const char *pszLastBar = strrchr(pszElementName, '|');
        poReader->SetClassFilter(pszLastBar ? pszLastBar + 1 : pszElementName);
    }
}

void ZEKGMLLayer::ResetReading()
{
    if (m_bWriter)
        return;
    const ZEKGMLDataSource::ReadingMode eMode = m_poDS->GetReadMode();
    if ((eMode == ZEKGMLDataSource::INTERLEAVED_LAYERS ||
         eMode == ZEKGMLDataSource::SEQUENTIAL_LAYERS) &&
        m_iNextGMLId == 0 && m_poDS->PeekStoredGMLFeature() != nullptr &&
        m_poDS->PeekStoredGMLFeature()->GetClass() == m_poFClass)
        return;
    m_poDS->DeleteStoredGMLFeature();
    RewindReader();
}

namespace
{
bool ParseInt64(const char *pszText, int64_t &nValue)
{
    if (*pszText == '\0' || strlen(pszText) > 19)
        return false;
    errno = 0;
    char *pszEnd = nullptr;
    const long long nVal = strtoll(pszText, &pszEnd, 10);
    if (errno != 0 || pszEnd == pszText || *pszEnd != '\0')
        return false;
    nValue = static_cast<int64_t>(nVal);
    return true;
}

constexpr int64_t kMaxFID = std::numeric_limits<int64_t>::max();

/* A geometry from its GML nodes as the data source reads them. A node that
 * gives none is the caller's to judge, so parse errors are kept quiet. */
ZEKGeometry *QuietGeometryFromNodes(ZEKGMLDataSource *poDS,
                                    const QOXXMLNode *const *papsNodes,
                                    GMLSrsCache *poSrsCache,
                                    bool bFaceHoleNegative)
{
    QOXErrorReset();
    QOXPushErrorHandler(QOXQuietErrorHandler);
    ZEKGeometry *poGeom = GML_GeometryFromNodeList(
        papsNodes, true, poDS->GetInvertAxisOrderIfLatLong(),
        poDS->GetDocumentSrsName(), poDS->GetConsiderEPSGAsURN(),
        poDS->GetSwapCoordinates(), poDS->GetSecondaryGeometryOption(),
        poSrsCache, bFaceHoleNegative);
    QOXPopErrorHandler();
    return poGeom;
}

/* A list property holds one text value per sub-property: each converts on
 * its own into the array SetField() takes. */
template <class T, class Convert>
void SetListField(ZEKFeature *poFeature, int iField,
                  const char *const *papszValues, int nCount,
                  Convert pfnConvert)
{
    std::vector<T> aValues(nCount);
    for (int i = 0; i < nCount; i++)
        aValues[i] = pfnConvert(papszValues[i]);
    poFeature->SetField(iField, nCount, aValues.data());
}
}  // namespace

/* Identifier texts of the form <prefix><number> give their number; the
 * first text that breaks the pattern makes every later identifier
 * sequential. */
int64_t ZEKGMLLayer::NextIdentifier(const char *pszGML_FID)
{
    bool bInvalid = m_bInvalidFIDFound || pszGML_FID == nullptr;
    int64_t nFID = -1;
    if (!bInvalid)
    {
        if (m_iNextGMLId != 0)
        {
            const char *pszPrefix = m_pszFIDPrefix ? m_pszFIDPrefix : "";
            const size_t nPrefixLen = strlen(pszPrefix);
            if (strncmp(pszGML_FID, pszPrefix, nPrefixLen) != 0 ||
                !ParseInt64(pszGML_FID + nPrefixLen, nFID))
                bInvalid = true;
        }
        else
        {
            const size_t nLen = strlen(pszGML_FID);
            size_t nDigitsStart = nLen;
            while (nDigitsStart > 0 && pszGML_FID[nDigitsStart - 1] >= '0' &&
                   pszGML_FID[nDigitsStart - 1] <= '9')
                nDigitsStart--;
            if (nLen - nDigitsStart >= 20 ||
                !ParseInt64(pszGML_FID + nDigitsStart, nFID))
                bInvalid = true;
            else if (m_pszFIDPrefix == nullptr)
            {
                m_pszFIDPrefix =
                    VUQStrdup(std::string(pszGML_FID, nDigitsStart).c_str());
            }
        }
    }

    if (bInvalid)
    {
        m_bInvalidFIDFound = true;
        nFID = m_iNextGMLId;
        if (m_iNextGMLId < kMaxFID)
            m_iNextGMLId++;
        return nFID;
    }
    if (nFID >= m_iNextGMLId)
        m_iNextGMLId = nFID < kMaxFID ? nFID + 1 : kMaxFID;
    return nFID;
}

ZEKFeature *ZEKGMLLayer::GetNextFeature()
{
    if (m_bWriter)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Cannot read features when writing a GML file");
        return nullptr;
    }

    const ZEKGMLDataSource::ReadingMode eMode = m_poDS->GetReadMode();
    if (m_poDS->GetLastReadLayer() != this &&
        eMode != ZEKGMLDataSource::INTERLEAVED_LAYERS)
    {
        const GMLFeature *poStored = m_poDS->PeekStoredGMLFeature();
        if (!(eMode == ZEKGMLDataSource::SEQUENTIAL_LAYERS &&
              m_iNextGMLId == 0 && poStored != nullptr &&
              poStored->GetClass() == m_poFClass))
        {
            m_poDS->DeleteStoredGMLFeature();
            RewindReader();
        }
    }
    m_poDS->SetLastReadLayer(this);

    IGMLReader *poReader = m_poDS->GetReader();
    const int nGeomFields = m_poFeatureDefn->GetGeomFieldCount();

    while (true)
    {
        GMLFeature *poGMLFeature = m_poDS->PeekStoredGMLFeature();
        if (poGMLFeature != nullptr)
        {
            m_poDS->SetStoredGMLFeature(nullptr);
        }
        else
        {
            poGMLFeature = poReader->NextFeature();
            if (poGMLFeature == nullptr)
                return nullptr;
        }
        m_nFeaturesReadCount++;

        if (poGMLFeature->GetClass() != m_poFClass)
        {
            if (eMode == ZEKGMLDataSource::INTERLEAVED_LAYERS ||
                (eMode == ZEKGMLDataSource::SEQUENTIAL_LAYERS &&
                 m_iNextGMLId != 0))
            {
                m_poDS->SetStoredGMLFeature(poGMLFeature);
                return nullptr;
            }
            delete poGMLFeature;
            continue;
        }

        const char *pszGML_FID = poGMLFeature->GetFID();
        const int64_t nFID = NextIdentifier(pszGML_FID);

        ZEKGeometry *poGeom = nullptr;
        std::vector<ZEKGeometry *> apoGeoms;
        const QOXXMLNode *const *papsGeometry =
            poGMLFeature->GetGeometryList();

        if (nGeomFields < 2)
        {
            if (papsGeometry != nullptr && papsGeometry[0] != nullptr)
            {
                poGeom = QuietGeometryFromNodes(m_poDS, papsGeometry,
                                                m_hCacheSRS,
                                                m_bFaceHoleNegative);

                if (poGeom == nullptr)
                {
                    const bool bSkip = QOXTestBool(QOXGetConfigOption(
                        "GML_SKIP_CORRUPTED_FEATURES", "NO"));
                    const std::string osIdText =
                        pszGML_FID ? std::string(pszGML_FID) + " " : "";
                    /* The message is quoted from the error state that the
                     * report below rewrites. */
                    const std::string osLastError = QOXGetLastErrorMsg();
                    QOXError(bSkip ? QE_Warning : QE_Failure, QOXE_Generic,
                             "Geometry of feature %lld %scannot be parsed: "
                             "%s%s",
                             static_cast<long long>(nFID), osIdText.c_str(),
                             osLastError.c_str(), bSkip ? ". Skipping to next feature."
                                   : ". You may set the "
                                     "GML_SKIP_CORRUPTED_FEATURES "
                                     "configuration option to YES to skip "
                                     "to the next feature");
                    delete poGMLFeature;
                    if (bSkip)
                        continue;
                    return nullptr;
                }

                if (nGeomFields == 1)
                    poGeom = ZEKGeometryFactory::forceTo(
                        poGeom, m_poFeatureDefn->GetGeomFieldDefn(0)
                                    ->GetType());
                if (m_poSpatialFilter != nullptr && !FilterGeometry(poGeom))
                {
                    delete poGMLFeature;
                    delete poGeom;
                    continue;
                }
            }
        }
        else
        {
            bool bFailed = false;
            for (int i = 0; i < nGeomFields; i++)
            {
                const QOXXMLNode *psGeom = poGMLFeature->GetGeometryRef(i);
                ZEKGeometry *poField = nullptr;
                if (psGeom != nullptr)
                {
                    const QOXXMLNode *apsOne[2] = {psGeom, nullptr};
                    poField = QuietGeometryFromNodes(
                        m_poDS, apsOne, m_hCacheSRS, m_bFaceHoleNegative);
                    if (poField == nullptr)
                    {
                        bFailed = true;
                        break;
                    }
                    poField = ZEKGeometryFactory::forceTo(
                        poField,
                        m_poFeatureDefn->GetGeomFieldDefn(i)->GetType());
                }
                apoGeoms.push_back(poField);
            }
            if (bFailed)
            {
                for (auto *poOne : apoGeoms)
                    delete poOne;
                delete poGMLFeature;
                return nullptr;
            }
            if (m_poSpatialFilter != nullptr && m_iFilterGeomField >= 0 &&
                m_iFilterGeomField < nGeomFields &&
                apoGeoms[m_iFilterGeomField] != nullptr &&
                !FilterGeometry(apoGeoms[m_iFilterGeomField]))
            {
                for (auto *poOne : apoGeoms)
                    delete poOne;
                delete poGMLFeature;
                continue;
            }
        }

        auto poZEKFeature = new ZEKFeature(m_poFeatureDefn);
        poZEKFeature->SetFID(nFID);

        int iDstField = 0;
        if (m_poDS->ExposeId())
        {
            if (pszGML_FID != nullptr)
                poZEKFeature->SetField(0, pszGML_FID);
            iDstField = 1;
        }

        const int nPropertyCount = m_poFClass->GetPropertyCount();
        for (int iField = 0; iField < nPropertyCount; iField++, iDstField++)
        {
            const GMLProperty *psProp = poGMLFeature->GetProperty(iField);
            if (psProp == nullptr || psProp->nSubProperties == 0)
                continue;
            char **papszValues = psProp->papszSubProperties;
            if (EQUAL(papszValues[0], ZEK_GML_NULL))
            {
                poZEKFeature->SetFieldNull(iDstField);
                continue;
            }
            const int nCount = psProp->nSubProperties;
            switch (m_poFClass->GetProperty(iField)->GetType())
            {
                case GMLPT_Real:
                    poZEKFeature->SetField(iDstField, QOXAtof(papszValues[0]));
                    break;
                case GMLPT_StringList:
                case GMLPT_FeaturePropertyList:
                    poZEKFeature->SetField(iDstField, papszValues);
                    break;
                case GMLPT_IntegerList:
                    SetListField<int>(poZEKFeature, iDstField, papszValues,
                                      nCount, [](const char *pszValue)
                                      { return atoi(pszValue); });
                    break;
                case GMLPT_Integer64List:
                    SetListField<int64_t>(poZEKFeature, iDstField, papszValues,
                                          nCount, [](const char *pszValue)
                                          { return QOXAtoVIntBig(pszValue); });
                    break;
                case GMLPT_RealList:
                    SetListField<double>(poZEKFeature, iDstField, papszValues,
                                         nCount, [](const char *pszValue)
                                         { return QOXAtof(pszValue); });
                    break;
                case GMLPT_Boolean:
                {
                    const char *pszValue = papszValues[0];
                    if (strcmp(pszValue, "true") == 0 ||
                        strcmp(pszValue, "1") == 0)
                        poZEKFeature->SetField(iDstField, 1);
                    else if (strcmp(pszValue, "false") == 0 ||
                             strcmp(pszValue, "0") == 0)
                        poZEKFeature->SetField(iDstField, 0);
                    else
                        poZEKFeature->SetField(iDstField, pszValue);
                    break;
                }
                case GMLPT_BooleanList:
                    SetListField<int>(poZEKFeature, iDstField, papszValues,
                                      nCount, [](const char *pszValue)
                                      {
                                          return strcmp(pszValue, "true") ==
                                                         0 ||
                                                 strcmp(pszValue, "1") == 0;
                                      });
                    break;
                default:
                    poZEKFeature->SetField(iDstField, papszValues[0]);
                    break;
            }
        }

        delete poGMLFeature;

        if (nGeomFields < 2)
        {
            if (poGeom != nullptr)
            {
                if (nGeomFields == 1)
                {
                    const ZEKSpatialReference *poSRS =
                        m_poFeatureDefn->GetGeomFieldDefn(0)->GetSpatialRef();
                    if (poSRS != nullptr)
                        poGeom->assignSpatialReference(
                            const_cast<ZEKSpatialReference *>(poSRS));
                    poZEKFeature->SetGeometryDirectly(poGeom);
                }
                else
                {
                    delete poGeom;
                }
            }
        }
        else
        {
            for (int i = 0; i < nGeomFields; i++)
            {
                if (apoGeoms[i] == nullptr)
                    continue;
                const ZEKSpatialReference *poSRS =
                    m_poFeatureDefn->GetGeomFieldDefn(i)->GetSpatialRef();
                if (poSRS != nullptr)
                    apoGeoms[i]->assignSpatialReference(
                        const_cast<ZEKSpatialReference *>(poSRS));
                poZEKFeature->SetGeomFieldDirectly(i, apoGeoms[i]);
            }
        }

        if (m_poAttrFilter != nullptr && !m_poAttrFilter->Evaluate(poZEKFeature))
        {
            delete poZEKFeature;
            continue;
        }
        return poZEKFeature;
    }
}

VIntBig ZEKGMLLayer::GetFeatureCount(int bForce)
{
    if (m_poFClass == nullptr)
        return 0;
    if (m_poAttrFilter != nullptr || m_poSpatialFilter != nullptr)
        return ZEKLayer::GetFeatureCount(bForce);

    int64_t nCount = m_poFClass->GetFeatureCount();
    if (nCount < 0)
    {
        nCount = ZEKLayer::GetFeatureCount(bForce);
        m_poFClass->SetFeatureCount(nCount);
    }
    return nCount;
}

ZEKErrorCode ZEKGMLLayer::GetExtent(ZEKEnvelope *psExtent, int bForce)
{
    if (GetGeomType() == wkbNone)
        return ZEKERR_FAILURE;
    double dfXMin = 0.0, dfXMax = 0.0, dfYMin = 0.0, dfYMax = 0.0;
    if (m_poFClass != nullptr &&
        m_poFClass->GetExtents(&dfXMin, &dfXMax, &dfYMin, &dfYMax))
    {
        psExtent->MinX = dfXMin;
        psExtent->MaxX = dfXMax;
        psExtent->MinY = dfYMin;
        psExtent->MaxY = dfYMax;
        return ZEKERR_NONE;
    }
    return GetExtentInternal(0, psExtent, bForce);
}

int ZEKGMLLayer::TestCapability(const char *pszCap)
{
    if (EQUAL(pszCap, "SequentialWrite"))
        return m_bWriter;
    if (EQUAL(pszCap, "CreateField") || EQUAL(pszCap, "CreateGeomField"))
        return m_bWriter && m_iNextGMLId == 0;
    if (EQUAL(pszCap, "FastGetExtent"))
    {
        if (m_poFClass == nullptr)
            return FALSE;
        double dfXMin = 0.0, dfXMax = 0.0, dfYMin = 0.0, dfYMax = 0.0;
        return m_poFClass->GetExtents(&dfXMin, &dfXMax, &dfYMin, &dfYMax);
    }
    if (EQUAL(pszCap, "FastFeatureCount"))
        return m_poFClass != nullptr && m_poAttrFilter == nullptr &&
               m_poSpatialFilter == nullptr &&
               m_poFClass->GetFeatureCount() != -1;
    if (EQUAL(pszCap, "StringsAsUTF8"))
        return TRUE;
    if (EQUAL(pszCap, "CurveGeometries"))
        return m_poDS->IsGML3Output();
    return FALSE;
}
