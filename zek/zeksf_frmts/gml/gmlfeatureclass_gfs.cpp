/*
 * gmlfeatureclass_gfs.cpp: the "GMLFeatureClass" element of a class list
 * file, read into a feature class and written from one.
 */
#include "gmlreader.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"

#include <cmath>
#include <cstring>

namespace
{
int ParseGeometryType(const char *pszValue)
{
    if (pszValue == nullptr || strcmp(pszValue, "0") == 0)
        return 0;
    const int nType = atoi(pszValue);
    if (nType == 0)
        return static_cast<int>(ZEKFromOGCGeomType(pszValue));
    int nFlat = static_cast<int>(static_cast<unsigned>(nType) & 0x7FFFFFFFU);
    if (nFlat >= 1000 && nFlat < 4000)
        nFlat %= 1000;
    if (nFlat < 1 || nFlat > 16)
    {
        QOXError(QE_Warning, QOXE_Generic, "Unrecognized geometry type : %s",
                 pszValue);
        return 0;
    }
    return nType;
}

void AddGeomProperty(GMLFeatureClass *poClass, const std::string &osName,
                     const std::string &osPath, int nType, bool bNullable)
{
    auto poDefn = new GMLGeometryPropertyDefn(
        osName.c_str(), osPath.c_str(), nType, -1, bNullable);
    if (poClass->AddGeometryProperty(poDefn) < 0)
        delete poDefn;
}

void AddTypeComment(QOXXMLNode *psParent, int nType)
{
    const auto eType = static_cast<ZEKwkbGeometryType>(nType);
    std::string osComment(ZEKToOGCGeomType(eType));
    if (ZEK_GT_HasZ(eType))
        osComment += "Z";
    QOXCreateXMLNode(psParent, QXT_Comment, osComment.c_str());
}
}  // namespace

bool GMLFeatureClass::InitializeFromXML(QOXXMLNode *psRoot)
{
    if (psRoot == nullptr || psRoot->eNodeType != QXT_Element ||
        !EQUAL(psRoot->pszValue, "GMLFeatureClass"))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GMLFeatureClass::InitializeFromXML() called on %s node!",
                 psRoot ? psRoot->pszValue : "(null)");
        return false;
    }

    const char *pszName = QOXGetXMLValue(psRoot, "Name", nullptr);
    if (pszName == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "GMLFeatureClass has no <Name> element.");
        return false;
    }
    SetName(pszName);
    SetElementName(QOXGetXMLValue(psRoot, "ElementPath", m_pszName));

    /* The single-geometry form names, places and types one geometry in
     * separate children; a repeated child starts the next geometry. */
    std::string osName, osPath;
    int nType = 0;
    bool bNamePending = false, bPathPending = false, bTypePending = false;
    bool bSeen = false, bNoGeometry = false;
    for (QOXXMLNode *psThis = psRoot->psFirstChild;
         psThis != nullptr && !bNoGeometry; psThis = psThis->psNextSibling)
    {
        if (psThis->eNodeType != QXT_Element)
            continue;
        const char *pszElt = psThis->pszValue;
        if (EQUAL(pszElt, "GeomPropertyDefn"))
        {
            nType = ParseGeometryType(QOXGetXMLValue(psThis, "Type", nullptr));
            AddGeomProperty(this, QOXGetXMLValue(psThis, "Name", ""),
                            QOXGetXMLValue(psThis, "ElementPath", ""), nType,
                            QOXTestBool(
                                QOXGetXMLValue(psThis, "Nullable", "true")));
            bSeen = true;
            bNamePending = bPathPending = bTypePending = false;
        }
        else if (strcmp(pszElt, "GeometryName") == 0)
        {
            bSeen = true;
            if (bNamePending)
            {
                AddGeomProperty(this, osName, osPath, nType, true);
                bPathPending = bTypePending = false;
                osPath.clear();
                nType = 0;
            }
            osName = QOXGetXMLValue(psThis, nullptr, "");
            bNamePending = true;
        }
        else if (strcmp(pszElt, "GeometryElementPath") == 0)
        {
            bSeen = true;
            if (bPathPending)
            {
                AddGeomProperty(this, osName, osPath, nType, true);
                bNamePending = bTypePending = false;
                osName.clear();
                nType = 0;
            }
            osPath = QOXGetXMLValue(psThis, nullptr, "");
            bPathPending = true;
        }
        else if (strcmp(pszElt, "GeometryType") == 0)
        {
            bSeen = true;
            if (bTypePending)
            {
                AddGeomProperty(this, osName, osPath, nType, true);
                bNamePending = bPathPending = false;
                osName.clear();
                osPath.clear();
            }
            const char *pszType = QOXGetXMLValue(psThis, nullptr, "");
            if (atoi(pszType) == 100 || EQUAL(pszType, "NONE"))
            {
                bNoGeometry = true;
                break;
            }
            nType = ParseGeometryType(pszType);
            bTypePending = true;
        }
    }
    if (!bNoGeometry && (bPathPending || bTypePending || !bSeen))
        AddGeomProperty(this, osName, osPath, nType, true);

    SetSRSName(QOXGetXMLValue(psRoot, "SRSName", nullptr));

    const QOXXMLNode *psDSI = QOXGetXMLNode(psRoot, "DatasetSpecificInfo");
    if (psDSI != nullptr)
    {
        const char *pszValue = QOXGetXMLValue(psDSI, "FeatureCount", nullptr);
        if (pszValue != nullptr)
            SetFeatureCount(QOXAtoVIntBig(pszValue));
        pszValue = QOXGetXMLValue(psDSI, "ExtraInfo", nullptr);
        if (pszValue != nullptr)
            SetExtraInfo(pszValue);
        const char *pszXMin = QOXGetXMLValue(psDSI, "ExtentXMin", nullptr);
        const char *pszXMax = QOXGetXMLValue(psDSI, "ExtentXMax", nullptr);
        const char *pszYMin = QOXGetXMLValue(psDSI, "ExtentYMin", nullptr);
        const char *pszYMax = QOXGetXMLValue(psDSI, "ExtentYMax", nullptr);
        if (pszXMin && pszXMax && pszYMin && pszYMax)
            SetExtents(QOXAtof(pszXMin), QOXAtof(pszXMax), QOXAtof(pszYMin),
                       QOXAtof(pszYMax));
    }

    for (QOXXMLNode *psThis = psRoot->psFirstChild; psThis != nullptr;
         psThis = psThis->psNextSibling)
    {
        if (psThis->eNodeType != QXT_Element ||
            !EQUAL(psThis->pszValue, "PropertyDefn"))
            continue;
        const char *pszPropName = QOXGetXMLValue(psThis, "Name", nullptr);
        if (pszPropName == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "GMLFeatureClass %s has a PropertyDefn without a "
                     "<Name>.",
                     m_pszName);
            return false;
        }
        /* Without a path the property could not be found by the reader;
         * the name stands for it. */
        auto poPDefn = new GMLPropertyDefn(
            pszPropName, QOXGetXMLValue(psThis, "ElementPath", pszPropName));
        poPDefn->SetNullable(
            QOXTestBool(QOXGetXMLValue(psThis, "Nullable", "true")));
        poPDefn->SetUnique(
            QOXTestBool(QOXGetXMLValue(psThis, "Unique", "false")));

        const char *pszType = QOXGetXMLValue(psThis, "Type", "Untyped");
        const char *pszSubType = QOXGetXMLValue(psThis, "Subtype", "");
        const int nWidth = atoi(QOXGetXMLValue(psThis, "Width", "0"));
        const int nPrecision = atoi(QOXGetXMLValue(psThis, "Precision", "0"));
        if (EQUAL(pszType, "Untyped"))
            poPDefn->SetType(GMLPT_Untyped);
        else if (EQUAL(pszType, "String"))
        {
            if (EQUAL(pszSubType, "Boolean"))
            {
                poPDefn->SetType(GMLPT_Boolean);
                poPDefn->SetWidth(1);
            }
            else if (EQUAL(pszSubType, "Datetime"))
                poPDefn->SetType(GMLPT_DateTime);
            else if (EQUAL(pszSubType, "Date"))
                poPDefn->SetType(GMLPT_Date);
            else if (EQUAL(pszSubType, "Time"))
                poPDefn->SetType(GMLPT_Time);
            else
            {
                poPDefn->SetType(GMLPT_String);
                poPDefn->SetWidth(nWidth);
            }
        }
        else if (EQUAL(pszType, "Integer"))
        {
            if (EQUAL(pszSubType, "Short"))
                poPDefn->SetType(GMLPT_Short);
            else if (EQUAL(pszSubType, "Integer64"))
                poPDefn->SetType(GMLPT_Integer64);
            else
                poPDefn->SetType(GMLPT_Integer);
            poPDefn->SetWidth(nWidth);
        }
        else if (EQUAL(pszType, "Real"))
        {
            poPDefn->SetType(EQUAL(pszSubType, "Float") ? GMLPT_Float
                                                        : GMLPT_Real);
            poPDefn->SetWidth(nWidth);
            poPDefn->SetPrecision(nPrecision);
        }
        else if (EQUAL(pszType, "StringList"))
            poPDefn->SetType(EQUAL(pszSubType, "Boolean") ? GMLPT_BooleanList
                                                          : GMLPT_StringList);
        else if (EQUAL(pszType, "IntegerList"))
            poPDefn->SetType(EQUAL(pszSubType, "Integer64")
                                 ? GMLPT_Integer64List
                                 : GMLPT_IntegerList);
        else if (EQUAL(pszType, "RealList"))
            poPDefn->SetType(GMLPT_RealList);
        else if (EQUAL(pszType, "Complex"))
            poPDefn->SetType(GMLPT_Complex);
        else if (EQUAL(pszType, "FeatureProperty"))
            poPDefn->SetType(GMLPT_FeatureProperty);
        else if (EQUAL(pszType, "FeaturePropertyList"))
            poPDefn->SetType(GMLPT_FeaturePropertyList);
        else
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Unrecognized property type (%s) in (%s).", pszType,
                     pszPropName);
            delete poPDefn;
            return false;
        }

        const char *pszCondition = QOXGetXMLValue(psThis, "Condition", nullptr);
        if (pszCondition != nullptr)
            poPDefn->SetCondition(pszCondition);
        if (AddProperty(poPDefn) < 0)
            delete poPDefn;
    }
    return true;
}

QOXXMLNode *GMLFeatureClass::SerializeToXML()
{
    QOXXMLNode *psRoot =
        QOXCreateXMLNode(nullptr, QXT_Element, "GMLFeatureClass");
    QOXCreateXMLElementAndValue(psRoot, "Name", GetName());
    QOXCreateXMLElementAndValue(psRoot, "ElementPath", GetElementName());

    if (m_nGeometryPropertyCount > 1)
    {
        for (int i = 0; i < m_nGeometryPropertyCount; i++)
        {
            const GMLGeometryPropertyDefn *poGeom = m_papoGeometryProperty[i];
            QOXXMLNode *psDefn =
                QOXCreateXMLNode(psRoot, QXT_Element, "GeomPropertyDefn");
            if (poGeom->GetName()[0] != '\0')
                QOXCreateXMLElementAndValue(psDefn, "Name", poGeom->GetName());
            if (poGeom->GetSrcElement()[0] != '\0')
                QOXCreateXMLElementAndValue(psDefn, "ElementPath",
                                            poGeom->GetSrcElement());
            if (poGeom->GetType() != 0)
            {
                AddTypeComment(psDefn, poGeom->GetType());
                QOXCreateXMLElementAndValue(
                    psDefn, "Type", QOXSPrintf("%d", poGeom->GetType()));
            }
        }
    }
    else if (m_nGeometryPropertyCount == 1)
    {
        const GMLGeometryPropertyDefn *poGeom = m_papoGeometryProperty[0];
        if (poGeom->GetName()[0] != '\0')
            QOXCreateXMLElementAndValue(psRoot, "GeometryName",
                                        poGeom->GetName());
        if (poGeom->GetSrcElement()[0] != '\0')
            QOXCreateXMLElementAndValue(psRoot, "GeometryElementPath",
                                        poGeom->GetSrcElement());
        if (poGeom->GetType() != 0)
        {
            AddTypeComment(psRoot, poGeom->GetType());
            QOXCreateXMLElementAndValue(psRoot, "GeometryType",
                                        QOXSPrintf("%d", poGeom->GetType()));
        }
    }
    else
    {
        QOXCreateXMLElementAndValue(psRoot, "GeometryType", "100");
    }

    if (m_pszSRSName != nullptr)
        QOXCreateXMLElementAndValue(psRoot, "SRSName", m_pszSRSName);

    if (m_bHaveExtents || m_nFeatureCount != -1 || m_pszExtraInfo != nullptr)
    {
        QOXXMLNode *psDSI =
            QOXCreateXMLNode(psRoot, QXT_Element, "DatasetSpecificInfo");
        if (m_nFeatureCount != -1)
            QOXCreateXMLElementAndValue(
                psDSI, "FeatureCount",
                QOXSPrintf("%lld", static_cast<long long>(m_nFeatureCount)));
        if (m_bHaveExtents && std::fabs(m_dfXMin) < 1e100 &&
            std::fabs(m_dfXMax) < 1e100 && std::fabs(m_dfYMin) < 1e100 &&
            std::fabs(m_dfYMax) < 1e100)
        {
            char szValue[128];
            const std::pair<const char *, double> aoExtents[] = {
                {"ExtentXMin", m_dfXMin},
                {"ExtentXMax", m_dfXMax},
                {"ExtentYMin", m_dfYMin},
                {"ExtentYMax", m_dfYMax}};
            for (const auto &oExtent : aoExtents)
            {
                QOXsnprintf(szValue, sizeof(szValue), "%.5f", oExtent.second);
                QOXCreateXMLElementAndValue(psDSI, oExtent.first, szValue);
            }
        }
        if (m_pszExtraInfo != nullptr)
            QOXCreateXMLElementAndValue(psDSI, "ExtraInfo", m_pszExtraInfo);
    }

    for (int i = 0; i < m_nPropertyCount; i++)
    {
        const GMLPropertyDefn *poPDefn = m_papoProperty[i];
        QOXXMLNode *psPDefn =
            QOXCreateXMLNode(psRoot, QXT_Element, "PropertyDefn");
        QOXCreateXMLElementAndValue(psPDefn, "Name", poPDefn->GetName());
        QOXCreateXMLElementAndValue(
            psPDefn, "ElementPath",
            poPDefn->GetSrcElement() ? poPDefn->GetSrcElement() : "");

        const char *pszType = "Unknown";
        const char *pszSubType = nullptr;
        switch (poPDefn->GetType())
        {
            case GMLPT_Untyped: pszType = "Untyped"; break;
            case GMLPT_String: pszType = "String"; break;
            case GMLPT_Integer: pszType = "Integer"; break;
            case GMLPT_Real: pszType = "Real"; break;
            case GMLPT_Complex: pszType = "Complex"; break;
            case GMLPT_StringList: pszType = "StringList"; break;
            case GMLPT_IntegerList: pszType = "IntegerList"; break;
            case GMLPT_RealList: pszType = "RealList"; break;
            case GMLPT_FeatureProperty: pszType = "FeatureProperty"; break;
            case GMLPT_FeaturePropertyList:
                pszType = "FeaturePropertyList";
                break;
            case GMLPT_Boolean: pszType = "String"; pszSubType = "Boolean"; break;
            case GMLPT_BooleanList:
                pszType = "StringList";
                pszSubType = "Boolean";
                break;
            case GMLPT_Short: pszType = "Integer"; pszSubType = "Short"; break;
            case GMLPT_Float: pszType = "Real"; pszSubType = "Float"; break;
            case GMLPT_Integer64:
                pszType = "Integer";
                pszSubType = "Integer64";
                break;
            case GMLPT_Integer64List:
                pszType = "IntegerList";
                pszSubType = "Integer64";
                break;
            case GMLPT_DateTime:
                pszType = "String";
                pszSubType = "DateTime";
                break;
            case GMLPT_Date: pszType = "String"; pszSubType = "Date"; break;
            case GMLPT_Time: pszType = "String"; pszSubType = "Time"; break;
        }
        QOXCreateXMLElementAndValue(psPDefn, "Type", pszType);
        if (pszSubType != nullptr)
            QOXCreateXMLElementAndValue(psPDefn, "Subtype", pszSubType);

        if (EQUAL(pszType, "String"))
            QOXCreateXMLElementAndValue(
                psPDefn, "Width", QOXSPrintf("%d", poPDefn->GetWidth()));
        if (EQUAL(pszType, "Integer") && poPDefn->GetWidth() > 0)
            QOXCreateXMLElementAndValue(
                psPDefn, "Width", QOXSPrintf("%d", poPDefn->GetWidth()));
        if (EQUAL(pszType, "Real") && poPDefn->GetWidth() > 0)
        {
            QOXCreateXMLElementAndValue(
                psPDefn, "Width", QOXSPrintf("%d", poPDefn->GetWidth()));
            QOXCreateXMLElementAndValue(
                psPDefn, "Precision",
                QOXSPrintf("%d", poPDefn->GetPrecision()));
        }
    }
    return psRoot;
}
