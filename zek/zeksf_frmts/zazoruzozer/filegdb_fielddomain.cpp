/*
 * filegdb_fielddomain.cpp: coded-value and range domains of file and
 * personal geodatabases, read from their XML descriptions.
 */
#include "zek_zazoruzozer.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_string.h"

#include <cstdlib>

bool MapEsriFieldTypeName(const char *pszName, ZEKFieldType &eType,
                          ZEKFieldSubType &eSubType)
{
    struct Entry
    {
        const char *pszName;
        ZEKFieldType eType;
        ZEKFieldSubType eSubType;
    };
    static const Entry asEntries[] = {
        {"esriFieldTypeSmallInteger", ZFTInteger, ZFSTInt16},
        {"esriFieldTypeInteger", ZFTInteger, ZFSTNone},
        {"esriFieldTypeSingle", ZFTReal, ZFSTFloat32},
        {"esriFieldTypeDouble", ZFTReal, ZFSTNone},
        {"esriFieldTypeGUID", ZFTString, ZFSTNone},
        {"esriFieldTypeGlobalID", ZFTString, ZFSTNone},
        {"esriFieldTypeXML", ZFTString, ZFSTNone},
        {"esriFieldTypeString", ZFTString, ZFSTNone},
        {"esriFieldTypeDate", ZFTDateTime, ZFSTNone},
        {"esriFieldTypeBlob", ZFTBinary, ZFSTNone},
    };
    eType = ZFTString;
    eSubType = ZFSTNone;
    for (const auto &sEntry : asEntries)
    {
        if (strcmp(pszName, sEntry.pszName) == 0)
        {
            eType = sEntry.eType;
            eSubType = sEntry.eSubType;
            return true;
        }
    }
    return false;
}

namespace
{

struct XMLTreeHolder
{
    QOXXMLNode *psTree;
    ~XMLTreeHolder()
    {
        if (psTree)
            QOXDestroyXMLNode(psTree);
    }
};

}  // namespace

std::unique_ptr<ZEKFieldDomain>
FileGDBParseFieldDomainXML(const std::string &osXML)
{
    XMLTreeHolder oTree{QOXParseXMLString(osXML.c_str())};
    if (oTree.psTree == nullptr)
        return nullptr;

    enum class Kind
    {
        Generic,
        Coded,
        Range
    };
    static const struct
    {
        const char *pszName;
        Kind eKind;
    } asRoots[] = {
        {"=esri:Domain", Kind::Generic},
        {"=Domain", Kind::Generic},
        {"=esri:CodedValueDomain", Kind::Coded},
        {"=typens:GPCodedValueDomain2", Kind::Coded},
        {"=GPCodedValueDomain2", Kind::Coded},
        {"=esri:RangeDomain", Kind::Range},
        {"=typens:GPRangeDomain2", Kind::Range},
        {"=GPRangeDomain2", Kind::Range},
    };
    const QOXXMLNode *psDomain = nullptr;
    Kind eKind = Kind::Generic;
    for (const auto &sRoot : asRoots)
    {
        // Only elements count as the domain node.
        for (const QOXXMLNode *psIter = oTree.psTree; psIter;
             psIter = psIter->psNextSibling)
        {
            if (psIter->eNodeType == QXT_Element &&
                strcmp(psIter->pszValue, sRoot.pszName + 1) == 0)
            {
                psDomain = psIter;
                break;
            }
        }
        if (psDomain)
        {
            eKind = sRoot.eKind;
            break;
        }
    }
    if (psDomain == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot find root 'Domain' node");
        return nullptr;
    }

    const std::string osType = QOXGetXMLValue(psDomain, "xsi:type", "");
    const std::string osName = QOXGetXMLValue(psDomain, "DomainName", "");
    const std::string osDescription =
        QOXGetXMLValue(psDomain, "Description", "");
    const std::string osFieldType = QOXGetXMLValue(psDomain, "FieldType", "");

    ZEKFieldType eFieldType = ZFTString;
    ZEKFieldSubType eSubType = ZFSTNone;
    if (!MapEsriFieldTypeName(osFieldType.c_str(), eFieldType, eSubType))
    {
        QOXError(QE_Warning, QOXE_Generic, "%s",
                 ("Cannot map field " + osFieldType).c_str());
        return nullptr;
    }

    std::unique_ptr<ZEKFieldDomain> poDomain;
    if (eKind == Kind::Coded || osType == "esri:CodedValueDomain")
    {
        const QOXXMLNode *psCodedValues =
            QOXGetXMLNode(const_cast<QOXXMLNode *>(psDomain), "CodedValues");
        if (psCodedValues == nullptr)
            return nullptr;
        std::vector<ZEKCodedValue> asValues;
        for (const QOXXMLNode *psIter = psCodedValues->psFirstChild; psIter;
             psIter = psIter->psNextSibling)
        {
            if (psIter->eNodeType == QXT_Element &&
                strcmp(psIter->pszValue, "CodedValue") == 0)
            {
                ZEKCodedValue sVal;
                sVal.pszCode =
                    QOXStrdup(QOXGetXMLValue(psIter, "Code", ""));
                sVal.pszValue =
                    QOXStrdup(QOXGetXMLValue(psIter, "Name", ""));
                asValues.push_back(sVal);
            }
        }
        poDomain.reset(new ZEKCodedFieldDomain(osName, osDescription,
                                               eFieldType, eSubType,
                                               std::move(asValues)));
    }
    else if (eKind == Kind::Range || osType == "esri:RangeDomain")
    {
        if (eFieldType != ZFTInteger && eFieldType != ZFTReal &&
            eFieldType != ZFTInteger64)
        {
            QOXError(QE_Failure, QOXE_Unsupported,
                     "Unsupported field type for range domain: %s",
                     osFieldType.c_str());
            return nullptr;
        }
        const char *pszMin = QOXGetXMLValue(psDomain, "MinValue", "");
        const char *pszMax = QOXGetXMLValue(psDomain, "MaxValue", "");
        ZEKField sMin, sMax;
        ZEK_RawField_SetUnset(&sMin);
        ZEK_RawField_SetUnset(&sMax);
        if (eFieldType == ZFTInteger)
        {
            sMin.Integer = atoi(pszMin);
            sMax.Integer = atoi(pszMax);
        }
        else if (eFieldType == ZFTInteger64)
        {
            sMin.Integer64 = std::strtoll(pszMin, nullptr, 10);
            sMax.Integer64 = std::strtoll(pszMax, nullptr, 10);
        }
        else
        {
            sMin.Real = QOXAtof(pszMin);
            sMax.Real = QOXAtof(pszMax);
        }
        poDomain.reset(new ZEKRangeFieldDomain(osName, osDescription,
                                               eFieldType, eSubType, sMin,
                                               true, sMax, true));
    }
    else
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Unsupported type of File Geodatabase domain: %s",
                 osType.c_str());
        return nullptr;
    }

    const char *pszMergePolicy =
        QOXGetXMLValue(psDomain, "MergePolicy", "esriMPTDefaultValue");
    if (EQUAL(pszMergePolicy, "esriMPTDefaultValue"))
        poDomain->SetMergePolicy(ZFDMP_DEFAULT_VALUE);
    else if (EQUAL(pszMergePolicy, "esriMPTSumValues"))
        poDomain->SetMergePolicy(ZFDMP_SUM);
    else if (EQUAL(pszMergePolicy, "esriMPTAreaWeighted"))
        poDomain->SetMergePolicy(ZFDMP_GEOMETRY_WEIGHTED);

    const char *pszSplitPolicy =
        QOXGetXMLValue(psDomain, "SplitPolicy", "esriSPTDefaultValue");
    if (EQUAL(pszSplitPolicy, "esriSPTDefaultValue"))
        poDomain->SetSplitPolicy(ZFDSP_DEFAULT_VALUE);
    else if (EQUAL(pszSplitPolicy, "esriSPTDuplicate"))
        poDomain->SetSplitPolicy(ZFDSP_DUPLICATE);
    else if (EQUAL(pszSplitPolicy, "esriSPTGeometryRatio"))
        poDomain->SetSplitPolicy(ZFDSP_GEOMETRY_RATIO);

    return poDomain;
}
