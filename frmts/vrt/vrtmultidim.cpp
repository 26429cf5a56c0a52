/*
 * vrtmultidim.cpp: the multidimensional side of virtual raster documents:
 * the "Group" tree with its dimensions, attributes and arrays, and the
 * sources that compose an array's values at read time (inline values,
 * constants, regular sequences and slabs of arrays of other datasets).
 *
 * Objects reach their group through the group's Ref handle held weakly,
 * so that nothing below a group keeps it alive; the root group owns the
 * shared root handle and writes the document back when it is dirty.
 */
#include "vrtdataset.h"

#include "voxa_multidim_p.h"
#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_vuq.h"
#include "zek_spatialref.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>

namespace
{

/* An unsigned decimal over the whole text; false for anything else. */
bool ParseUInt64(const char *pszText, uint64_t &nVal)
{
    if (pszText == nullptr || pszText[0] < '0' || pszText[0] > '9')
        return false;
    errno = 0;
    char *pszEnd = nullptr;
    const unsigned long long nParsed = std::strtoull(pszText, &pszEnd, 10);
    if (errno != 0 || pszEnd == nullptr || *pszEnd != '\0')
        return false;
    nVal = static_cast<uint64_t>(nParsed);
    return true;
}

std::string JoinU64(const std::vector<uint64_t> &anValues)
{
    std::string osRet;
    for (size_t i = 0; i < anValues.size(); ++i)
    {
        if (i > 0)
            osRet += ',';
        osRet += QOXSPrintf("%" PRIu64, anValues[i]);
    }
    return osRet;
}

std::string JoinSize(const std::vector<size_t> &anValues)
{
    std::vector<uint64_t> an(anValues.begin(), anValues.end());
    return JoinU64(an);
}

const VOXAExtendedDataType &StringType()
{
    static const VOXAExtendedDataType oType =
        VOXAExtendedDataType::CreateString();
    return oType;
}

const char *DataTypeNameForXML(const VOXAExtendedDataType &dt)
{
    if (dt.GetClass() == VEC_String)
        return "String";
    if (dt.GetClass() == VEC_Numeric)
        return VOXAGetDataTypeName(dt.GetNumericDataType());
    return "Unknown";
}

bool IsNullElement(const QOXXMLNode *psIter, const char *pszName)
{
    return psIter->eNodeType != QXT_Element ||
           strcmp(psIter->pszValue, pszName) != 0;
}

/* The text of an element's first text child, or "". */
const char *ElementText(const QOXXMLNode *psNode)
{
    for (const QOXXMLNode *psIter = psNode->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType == QXT_Text)
            return psIter->pszValue;
    }
    return "";
}

void SerializeAnyDimension(QOXXMLNode *psParent, const VOXADimension &oDim)
{
    if (auto poVRTDim = dynamic_cast<const VRTDimension *>(&oDim))
    {
        poVRTDim->Serialize(psParent);
        return;
    }
    QOXXMLNode *psDim = QOXCreateXMLNode(psParent, QXT_Element, "Dimension");
    QOXAddXMLAttributeAndValue(psDim, "name", oDim.GetName().c_str());
    if (!oDim.GetType().empty())
        QOXAddXMLAttributeAndValue(psDim, "type", oDim.GetType().c_str());
    if (!oDim.GetDirection().empty())
        QOXAddXMLAttributeAndValue(psDim, "direction",
                                   oDim.GetDirection().c_str());
    QOXAddXMLAttributeAndValue(psDim, "size",
                               QOXSPrintf("%" PRIu64, oDim.GetSize()));
}

/* Checks shared by the attribute creators of groups and arrays. */
bool CheckNewAttribute(
    const std::map<std::string, std::shared_ptr<VRTAttribute>> &oMap,
    const std::string &osName, const std::vector<uint64_t> &anDimensions)
{
    if (osName.empty())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Empty attribute name not supported");
        return false;
    }
    if (oMap.find(osName) != oMap.end())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "An attribute with same name (%s) already exists",
                 osName.c_str());
        return false;
    }
    if (anDimensions.size() >= 2)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Only single dimensional attribute handled");
        return false;
    }
    if (anDimensions.size() == 1 &&
        anDimensions[0] >= static_cast<uint64_t>(INT_MAX) + 1)
    {
        QOXError(QE_Failure, QOXE_Generic, "Too large attribute");
        return false;
    }
    return true;
}

/* The part of a request that a box [R, E[ of destination indices covers,
 * per axis: the first covered index visited, the number of covered
 * elements, and the buffer address of the first one. False when the box
 * covers nothing. */
bool ComputeOverlap(size_t nDims, const uint64_t *arrayStartIdx,
                    const size_t *count, const int64_t *arrayStep,
                    const ptrdiff_t *bufferStride, size_t nBufEltSize,
                    const uint64_t *panRangeStart, const uint64_t *panRangeEnd,
                    std::vector<uint64_t> &anFirst,
                    std::vector<size_t> &anCount, uint8_t *&pabyDst)
{
    anFirst.resize(nDims);
    anCount.resize(nDims);
    for (size_t i = 0; i < nDims; ++i)
    {
        const int64_t k = arrayStep[i];
        const uint64_t g =
            k == 0 ? 1 : static_cast<uint64_t>(k < 0 ? -k : k);
        const uint64_t s = arrayStartIdx[i];
        const uint64_t c = count[i];
        const uint64_t lo = k >= 0 ? s : s - g * (c - 1);
        const uint64_t hi = lo + g * (c - 1);
        const uint64_t R = panRangeStart[i];
        const uint64_t E = panRangeEnd[i];
        if (lo >= E || hi < R)
            return false;
        const uint64_t f =
            lo >= R ? lo : R + ((g - (R - lo) % g) % g);
        const uint64_t nLast = std::min(hi, E - 1);
        if (f > nLast)
            return false;
        const uint64_t n = (nLast - f) / g + 1;
        const uint64_t fVisit = k < 0 ? f + g * (n - 1) : f;
        anFirst[i] = fVisit;
        anCount[i] = static_cast<size_t>(n);
        const int64_t p =
            k == 0 ? 0
                   : (static_cast<int64_t>(fVisit) - static_cast<int64_t>(s)) /
                         k;
        pabyDst += p * bufferStride[i] * static_cast<ptrdiff_t>(nBufEltSize);
    }
    return true;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Data type element                                                   */
/* ------------------------------------------------------------------------ */

VOXAExtendedDataType VRTParseDataType(const QOXXMLNode *psNode)
{
    const QOXXMLNode *psType =
        QOXGetXMLNode(const_cast<QOXXMLNode *>(psNode), "DataType");
    if (psType != nullptr && psType->psFirstChild != nullptr &&
        psType->psFirstChild->eNodeType == QXT_Text)
    {
        const char *pszText = psType->psFirstChild->pszValue;
        if (EQUAL(pszText, "String"))
            return VOXAExtendedDataType::CreateString();
        return VOXAExtendedDataType::Create(VOXAGetDataTypeByName(pszText));
    }
    QOXError(QE_Failure, QOXE_Generic,
             "Unhandled content for DataType or Missing");
    return VOXAExtendedDataType::Create(VDT_Unknown);
}

static bool IsUnknownType(const VOXAExtendedDataType &dt)
{
    return dt.GetClass() == VEC_Numeric &&
           dt.GetNumericDataType() == VDT_Unknown;
}

/* ------------------------------------------------------------------------ */
/*      VRTGroup                                                            */
/* ------------------------------------------------------------------------ */

VRTGroup::VRTGroup(const std::string &osParentName, const std::string &osName)
    : VOXAGroup(osParentName, osName),
      m_poRefSelf(std::make_shared<Ref>(this))
{
}

VRTGroup::~VRTGroup()
{
    if (m_poSharedRefRootGroup)
        Serialize();
    m_poRefSelf->m_ptr = nullptr;
    if (m_poSharedRefRootGroup)
        m_poSharedRefRootGroup->m_ptr = nullptr;
}

void VRTGroup::SetIsRootGroup()
{
    m_poSharedRefRootGroup = std::make_shared<Ref>(this);
}

void VRTGroup::SetRootGroupRef(const std::weak_ptr<Ref> &rgRef)
{
    m_poWeakRefRootGroup = rgRef;
}

VRTGroup *VRTGroup::GetRootGroup() const
{
    if (m_poSharedRefRootGroup)
        return m_poSharedRefRootGroup->m_ptr;
    auto poRef = m_poWeakRefRootGroup.lock();
    return poRef ? poRef->m_ptr : nullptr;
}

std::weak_ptr<VRTGroup::Ref> VRTGroup::GetRootGroupRef() const
{
    if (m_poSharedRefRootGroup)
        return m_poSharedRefRootGroup;
    return m_poWeakRefRootGroup;
}

void VRTGroup::SetDirty()
{
    if (VRTGroup *poRoot = GetRootGroup())
        poRoot->m_bDirty = true;
}

bool VRTGroup::XMLInit(const std::shared_ptr<VRTGroup> &poRoot,
                       const std::shared_ptr<VRTGroup> &poThisGroup,
                       const QOXXMLNode *psNode, const char *pszVRTPath)
{
    if (pszVRTPath != nullptr && pszVRTPath[0] != '\0')
        m_osVRTPath = pszVRTPath;

    bool bOK = true;
    for (const QOXXMLNode *psIter = psNode->psFirstChild;
         bOK && psIter != nullptr; psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType != QXT_Element)
            continue;
        if (strcmp(psIter->pszValue, "Group") == 0)
        {
            const char *pszName = QOXGetXMLValue(psIter, "name", nullptr);
            if (pszName == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Missing name attribute on Group");
                bOK = false;
                break;
            }
            auto poSubGroup = std::dynamic_pointer_cast<VRTGroup>(
                CreateGroup(pszName));
            if (poSubGroup == nullptr ||
                !poSubGroup->XMLInit(poRoot, poSubGroup, psIter,
                                     m_osVRTPath.c_str()))
                bOK = false;
        }
        else if (strcmp(psIter->pszValue, "Dimension") == 0)
        {
            auto poDim =
                VRTDimension::Create(poThisGroup, GetFullName(), psIter);
            if (poDim == nullptr)
                bOK = false;
            else
                m_oMapDimensions[poDim->GetName()] = poDim;
        }
        else if (strcmp(psIter->pszValue, "Attribute") == 0)
        {
            auto poAttr = VRTAttribute::Create(GetFullName(), psIter);
            if (poAttr == nullptr)
                bOK = false;
            else
                m_oMapAttributes[poAttr->GetName()] = poAttr;
        }
        else if (strcmp(psIter->pszValue, "Array") == 0)
        {
            auto poArray =
                VRTMDArray::Create(poThisGroup, GetFullName(), psIter);
            if (poArray == nullptr)
                bOK = false;
            else
                m_oMapMDArrays[poArray->GetName()] = poArray;
        }
    }
    /* The setters used while reading mark the tree dirty; a freshly read
     * tree is clean. */
    m_bDirty = false;
    return bOK;
}

std::vector<std::string> VRTGroup::GetMDArrayNames(QSLConstList) const
{
    std::vector<std::string> aosNames;
    for (const auto &oIter : m_oMapMDArrays)
        aosNames.push_back(oIter.first);
    return aosNames;
}

std::shared_ptr<VOXAMDArray> VRTGroup::OpenMDArray(const std::string &osName,
                                                   QSLConstList) const
{
    auto oIter = m_oMapMDArrays.find(osName);
    if (oIter != m_oMapMDArrays.end())
        return oIter->second;
    return nullptr;
}

std::vector<std::string> VRTGroup::GetGroupNames(QSLConstList) const
{
    std::vector<std::string> aosNames;
    for (const auto &oIter : m_oMapGroups)
        aosNames.push_back(oIter.first);
    return aosNames;
}

std::shared_ptr<VRTGroup>
VRTGroup::OpenGroupInternal(const std::string &osName) const
{
    auto oIter = m_oMapGroups.find(osName);
    if (oIter != m_oMapGroups.end())
        return oIter->second;
    return nullptr;
}

std::shared_ptr<VOXAGroup> VRTGroup::OpenGroup(const std::string &osName,
                                               QSLConstList) const
{
    return OpenGroupInternal(osName);
}

std::vector<std::shared_ptr<VOXADimension>>
VRTGroup::GetDimensions(QSLConstList) const
{
    std::vector<std::shared_ptr<VOXADimension>> apoDims;
    for (const auto &oIter : m_oMapDimensions)
        apoDims.push_back(oIter.second);
    return apoDims;
}

std::vector<std::shared_ptr<VOXAAttribute>>
VRTGroup::GetAttributes(QSLConstList) const
{
    std::vector<std::shared_ptr<VOXAAttribute>> apoAttrs;
    for (const auto &oIter : m_oMapAttributes)
        apoAttrs.push_back(oIter.second);
    return apoAttrs;
}

std::shared_ptr<VRTDimension>
VRTGroup::GetDimension(const std::string &osName) const
{
    auto oIter = m_oMapDimensions.find(osName);
    if (oIter != m_oMapDimensions.end())
        return oIter->second;
    return nullptr;
}

std::shared_ptr<VRTDimension>
VRTGroup::GetDimensionFromFullName(const std::string &osName,
                                   bool bEmitError) const
{
    if (!osName.empty() && osName[0] == '/')
    {
        const VRTGroup *poRoot = GetRootGroup();
        if (poRoot == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic, "Cannot access root group");
            return nullptr;
        }
        const QOXStringList aosTokens(
            QSLTokenizeString2(osName.c_str(), "/", 0), TRUE);
        const int nTokens = aosTokens.size();
        if (nTokens == 0)
            return nullptr;
        std::shared_ptr<VRTGroup> poHolder;
        const VRTGroup *poCur = poRoot;
        for (int i = 0; i < nTokens - 1; ++i)
        {
            poHolder = poCur->GetGroup(aosTokens[i]);
            if (poHolder == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic, "Cannot find group %s",
                         aosTokens[i]);
                return nullptr;
            }
            poCur = poHolder.get();
        }
        auto poDim = poCur->GetDimension(aosTokens[nTokens - 1]);
        if (poDim == nullptr && bEmitError)
        {
            QOXError(QE_Failure, QOXE_Generic, "Cannot find dimension %s",
                     osName.c_str());
        }
        return poDim;
    }
    auto poDim = GetDimension(osName);
    if (poDim == nullptr && bEmitError)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot find dimension %s in this group", osName.c_str());
    }
    return poDim;
}

std::shared_ptr<VOXAGroup> VRTGroup::CreateGroup(const std::string &osName,
                                                 QSLConstList)
{
    if (osName.empty())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Empty group name not supported");
        return nullptr;
    }
    if (m_oMapGroups.find(osName) != m_oMapGroups.end())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "A group with same name (%s) already exists",
                 osName.c_str());
        return nullptr;
    }
    SetDirty();
    auto poNewGroup = std::make_shared<VRTGroup>(GetFullName(), osName);
    poNewGroup->SetRootGroupRef(GetRootGroupRef());
    m_oMapGroups[osName] = poNewGroup;
    return poNewGroup;
}

std::shared_ptr<VOXADimension>
VRTGroup::CreateDimension(const std::string &osName, const std::string &osType,
                          const std::string &osDirection, uint64_t nSize,
                          QSLConstList)
{
    if (osName.empty())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Empty dimension name not supported");
        return nullptr;
    }
    if (m_oMapDimensions.find(osName) != m_oMapDimensions.end())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "A dimension with same name (%s) already exists",
                 osName.c_str());
        return nullptr;
    }
    SetDirty();
    auto poNewDim = std::make_shared<VRTDimension>(
        GetRef(), GetFullName(), osName, osType, osDirection, nSize,
        std::string());
    m_oMapDimensions[osName] = poNewDim;
    return poNewDim;
}

std::shared_ptr<VOXAAttribute>
VRTGroup::CreateAttribute(const std::string &osName,
                          const std::vector<uint64_t> &anDimensions,
                          const VOXAExtendedDataType &oDataType, QSLConstList)
{
    if (!CheckNewAttribute(m_oMapAttributes, osName, anDimensions))
        return nullptr;
    SetDirty();
    const std::string osParent =
        (GetFullName() == "/" ? std::string() : GetFullName()) + "/_GLOBAL_";
    auto poAttr = std::make_shared<VRTAttribute>(
        osParent, osName, anDimensions.empty() ? 0 : anDimensions[0],
        oDataType);
    m_oMapAttributes[osName] = poAttr;
    return poAttr;
}

std::shared_ptr<VOXAMDArray> VRTGroup::CreateMDArray(
    const std::string &osName,
    const std::vector<std::shared_ptr<VOXADimension>> &aoDimensions,
    const VOXAExtendedDataType &oType, QSLConstList)
{
    if (osName.empty())
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Empty array name not supported");
        return nullptr;
    }
    if (m_oMapMDArrays.find(osName) != m_oMapMDArrays.end())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "An array with same name (%s) already exists",
                 osName.c_str());
        return nullptr;
    }
    for (const auto &poDim : aoDimensions)
    {
        auto poFound = poDim ? GetDimensionFromFullName(poDim->GetFullName(),
                                                        false)
                             : nullptr;
        if (dynamic_cast<const VRTDimension *>(poDim.get()) == nullptr ||
            poFound == nullptr || poFound->GetSize() != poDim->GetSize())
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "One input dimension is not a VRTDimension or a "
                     "VRTDimension of this dataset");
            return nullptr;
        }
    }
    auto poArray = std::make_shared<VRTMDArray>(GetRef(), GetFullName(),
                                                osName, aoDimensions, oType);
    poArray->SetSelfPtr(poArray);
    m_oMapMDArrays[osName] = poArray;
    return poArray;
}

void VRTGroup::Serialize(QOXXMLNode *psParent, const char *pszVRTPath) const
{
    QOXXMLNode *psGroup = QOXCreateXMLNode(psParent, QXT_Element, "Group");
    QOXAddXMLAttributeAndValue(psGroup, "name", GetName().c_str());
    for (const auto &oIter : m_oMapDimensions)
        oIter.second->Serialize(psGroup);
    for (const auto &oIter : m_oMapAttributes)
        oIter.second->Serialize(psGroup);
    for (const auto &oIter : m_oMapMDArrays)
        oIter.second->Serialize(psGroup, pszVRTPath);
    for (const auto &oIter : m_oMapGroups)
        oIter.second->Serialize(psGroup, pszVRTPath);
}

QOXXMLNode *VRTGroup::SerializeToXML(const char *pszVRTPath) const
{
    QOXXMLNode *psDSTree =
        QOXCreateXMLNode(nullptr, QXT_Element, "VRTDataset");
    Serialize(psDSTree, pszVRTPath);
    return psDSTree;
}

void VRTGroup::Serialize() const
{
    if (!m_bDirty || m_osFilename.empty())
        return;
    m_bDirty = false;

    VUQLFILE *fp = VUQFOpenL(m_osFilename.c_str(), "w");
    bool bOK = fp != nullptr;
    if (bOK)
    {
        QOXXMLNode *psDSTree = SerializeToXML(m_osVRTPath.c_str());
        char *pszXML = QOXSerializeXMLTree(psDSTree);
        QOXDestroyXMLNode(psDSTree);
        if (pszXML == nullptr)
            bOK = false;
        else
        {
            const size_t nLen = strlen(pszXML);
            bOK = VUQFWriteL(pszXML, 1, nLen, fp) == nLen;
            VUQFree(pszXML);
        }
        if (VUQFCloseL(fp) != 0)
            bOK = false;
    }
    if (!bOK)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Failed to write .vrt file in Serialize().");
    }
}

/* ------------------------------------------------------------------------ */
/*      VRTDimension                                                        */
/* ------------------------------------------------------------------------ */

VRTDimension::~VRTDimension() = default;

VRTGroup *VRTDimension::GetGroup() const
{
    auto poRef = m_poGroupRef.lock();
    return poRef ? poRef->m_ptr : nullptr;
}

std::shared_ptr<VRTDimension>
VRTDimension::Create(const std::shared_ptr<VRTGroup> &poThisGroup,
                     const std::string &osParentName,
                     const QOXXMLNode *psNode)
{
    const char *pszName = QOXGetXMLValue(psNode, "name", nullptr);
    if (pszName == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Missing name attribute on Dimension");
        return nullptr;
    }
    const char *pszType = QOXGetXMLValue(psNode, "type", "");
    const char *pszDirection = QOXGetXMLValue(psNode, "direction", "");
    uint64_t nSize = 0;
    if (!ParseUInt64(QOXGetXMLValue(psNode, "size", ""), nSize))
        nSize = 0;
    if (nSize == 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid value for size attribute on Dimension");
        return nullptr;
    }
    const char *pszIndexingVariable =
        QOXGetXMLValue(psNode, "indexingVariable", "");
    return std::make_shared<VRTDimension>(poThisGroup->GetRef(), osParentName,
                                          pszName, pszType, pszDirection,
                                          nSize, pszIndexingVariable);
}

void VRTDimension::Serialize(QOXXMLNode *psParent) const
{
    QOXXMLNode *psDim = QOXCreateXMLNode(psParent, QXT_Element, "Dimension");
    QOXAddXMLAttributeAndValue(psDim, "name", GetName().c_str());
    if (!m_osType.empty())
        QOXAddXMLAttributeAndValue(psDim, "type", m_osType.c_str());
    if (!m_osDirection.empty())
        QOXAddXMLAttributeAndValue(psDim, "direction", m_osDirection.c_str());
    QOXAddXMLAttributeAndValue(psDim, "size",
                               QOXSPrintf("%" PRIu64, m_nSize));
    if (!m_osIndexingVariableName.empty())
        QOXAddXMLAttributeAndValue(psDim, "indexingVariable",
                                   m_osIndexingVariableName.c_str());
}

std::shared_ptr<VOXAMDArray> VRTDimension::GetIndexingVariable() const
{
    if (m_osIndexingVariableName.empty())
        return nullptr;
    VRTGroup *poGroup = GetGroup();
    if (poGroup == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot access group");
        return nullptr;
    }
    std::shared_ptr<VOXAMDArray> poVar;
    if (m_osIndexingVariableName[0] == '/')
    {
        VRTGroup *poRoot = poGroup->GetRootGroup();
        if (poRoot == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic, "Cannot access root group");
            return nullptr;
        }
        poVar = poRoot->OpenMDArrayFromFullname(m_osIndexingVariableName);
    }
    else
    {
        poVar = poGroup->OpenMDArray(m_osIndexingVariableName);
    }
    if (poVar == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot find variable %s",
                 m_osIndexingVariableName.c_str());
    }
    return poVar;
}

bool VRTDimension::SetIndexingVariable(
    std::shared_ptr<VOXAMDArray> poIndexingVariable)
{
    if (poIndexingVariable == nullptr)
    {
        m_osIndexingVariableName.clear();
        return true;
    }
    VRTGroup *poGroup = GetGroup();
    if (poGroup == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot access group");
        return false;
    }
    VRTGroup *poRoot = poGroup->GetRootGroup();
    if (poRoot == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot access root group");
        return false;
    }
    auto poVar = std::dynamic_pointer_cast<VRTMDArray>(
        poRoot->OpenMDArrayFromFullname(poIndexingVariable->GetFullName()));
    if (poVar == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Cannot find variable %s",
                 poIndexingVariable->GetFullName().c_str());
        return false;
    }
    if (poVar->GetGroup() == poGroup)
        m_osIndexingVariableName = poIndexingVariable->GetName();
    else
        m_osIndexingVariableName = poIndexingVariable->GetFullName();
    return true;
}

/* ------------------------------------------------------------------------ */
/*      VRTAttribute                                                        */
/* ------------------------------------------------------------------------ */

VRTAttribute::VRTAttribute(const std::string &osParentName,
                           const std::string &osName,
                           const VOXAExtendedDataType &dt,
                           std::vector<std::string> &&aosList)
    : VOXAAbstractMDArray(osParentName, osName),
      VOXAAttribute(osParentName, osName), m_dt(dt),
      m_aosList(std::move(aosList))
{
    if (m_aosList.size() > 1)
    {
        m_dims.push_back(std::make_shared<VOXADimension>(
            std::string(), "dim", std::string(), std::string(),
            m_aosList.size()));
    }
}

VRTAttribute::VRTAttribute(const std::string &osParentName,
                           const std::string &osName, uint64_t nDim,
                           const VOXAExtendedDataType &dt)
    : VOXAAbstractMDArray(osParentName, osName),
      VOXAAttribute(osParentName, osName), m_dt(dt)
{
    if (nDim != 0)
    {
        m_dims.push_back(std::make_shared<VOXADimension>(
            std::string(), "dim", std::string(), std::string(), nDim));
    }
}

VRTAttribute::~VRTAttribute() = default;

std::shared_ptr<VRTAttribute>
VRTAttribute::Create(const std::string &osParentName, const QOXXMLNode *psNode)
{
    const char *pszName = QOXGetXMLValue(psNode, "name", nullptr);
    if (pszName == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Missing name attribute on Attribute");
        return nullptr;
    }
    VOXAExtendedDataType dt(VRTParseDataType(psNode));
    if (IsUnknownType(dt))
        return nullptr;
    std::vector<std::string> aosValues;
    for (const QOXXMLNode *psIter = psNode->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (IsNullElement(psIter, "Value"))
            continue;
        aosValues.push_back(ElementText(psIter));
    }
    return std::make_shared<VRTAttribute>(osParentName, pszName, dt,
                                          std::move(aosValues));
}

bool VRTAttribute::IRead(const uint64_t *arrayStartIdx, const size_t *count,
                         const int64_t *arrayStep,
                         const ptrdiff_t *bufferStride,
                         const VOXAExtendedDataType &bufferDataType,
                         void *pDstBuffer) const
{
    if (m_aosList.empty())
    {
        const char *pszStr = nullptr;
        VOXAExtendedDataType::CopyValue(&pszStr, StringType(), pDstBuffer,
                                        bufferDataType);
        return true;
    }
    uint8_t *pabyDst = static_cast<uint8_t *>(pDstBuffer);
    if (m_dims.empty())
    {
        const char *pszStr = m_aosList[0].c_str();
        VOXAExtendedDataType::CopyValue(&pszStr, StringType(), pabyDst,
                                        bufferDataType);
        return true;
    }
    const ptrdiff_t nStep = bufferStride[0] *
                            static_cast<ptrdiff_t>(bufferDataType.GetSize());
    for (size_t i = 0; i < count[0]; ++i)
    {
        const uint64_t nIdx = arrayStartIdx[0] + i * arrayStep[0];
        if (nIdx >= m_aosList.size())
            break;
        const char *pszStr = m_aosList[static_cast<size_t>(nIdx)].c_str();
        VOXAExtendedDataType::CopyValue(&pszStr, StringType(), pabyDst,
                                        bufferDataType);
        pabyDst += nStep;
    }
    return true;
}

bool VRTAttribute::IWrite(const uint64_t *arrayStartIdx, const size_t *count,
                          const int64_t *arrayStep,
                          const ptrdiff_t *bufferStride,
                          const VOXAExtendedDataType &bufferDataType,
                          const void *pSrcBuffer)
{
    m_aosList.resize(
        m_dims.empty() ? 1 : static_cast<size_t>(m_dims[0]->GetSize()));
    const uint8_t *pabySrc = static_cast<const uint8_t *>(pSrcBuffer);
    const size_t nCount = m_dims.empty() ? 1 : count[0];
    const ptrdiff_t nStep =
        m_dims.empty() ? 0
                       : bufferStride[0] *
                             static_cast<ptrdiff_t>(bufferDataType.GetSize());
    for (size_t i = 0; i < nCount; ++i)
    {
        const uint64_t nIdx =
            m_dims.empty() ? 0 : arrayStartIdx[0] + i * arrayStep[0];
        char *pszStr = nullptr;
        VOXAExtendedDataType::CopyValue(pabySrc, bufferDataType, &pszStr,
                                        StringType());
        m_aosList[static_cast<size_t>(nIdx)] = pszStr ? pszStr : "";
        StringType().FreeDynamicMemory(&pszStr);
        pabySrc += nStep;
    }
    return true;
}

void VRTAttribute::Serialize(QOXXMLNode *psParent) const
{
    QOXXMLNode *psAttr = QOXCreateXMLNode(psParent, QXT_Element, "Attribute");
    QOXAddXMLAttributeAndValue(psAttr, "name", GetName().c_str());
    QOXCreateXMLElementAndValue(psAttr, "DataType", DataTypeNameForXML(m_dt));
    for (const std::string &osValue : m_aosList)
        QOXCreateXMLElementAndValue(psAttr, "Value", osValue.c_str());
}

/* ------------------------------------------------------------------------ */
/*      VRTMDArray                                                          */
/* ------------------------------------------------------------------------ */

VRTMDArraySource::~VRTMDArraySource() = default;

VRTMDArray::VRTMDArray(const std::shared_ptr<VRTGroup::Ref> &poGroupRef,
                       const std::string &osParentName,
                       const std::string &osName,
                       const std::vector<std::shared_ptr<VOXADimension>> &dims,
                       const VOXAExtendedDataType &dt)
    : VOXAAbstractMDArray(osParentName, osName),
      VOXAMDArray(osParentName, osName), m_poGroupRef(poGroupRef),
      m_osVRTPath(poGroupRef->m_ptr->GetVRTPath()), m_dt(dt), m_dims(dims),
      m_osFilename(poGroupRef->m_ptr->GetFilename())
{
}

VRTMDArray::VRTMDArray(
    const std::shared_ptr<VRTGroup::Ref> &poGroupRef,
    const std::string &osParentName, const std::string &osName,
    const VOXAExtendedDataType &dt,
    std::vector<std::shared_ptr<VOXADimension>> &&dims,
    std::map<std::string, std::shared_ptr<VRTAttribute>> &&oMapAttributes)
    : VOXAAbstractMDArray(osParentName, osName),
      VOXAMDArray(osParentName, osName), m_poGroupRef(poGroupRef),
      m_osVRTPath(poGroupRef->m_ptr->GetVRTPath()), m_dt(dt),
      m_dims(std::move(dims)), m_oMapAttributes(std::move(oMapAttributes)),
      m_osFilename(poGroupRef->m_ptr->GetFilename())
{
}

VRTMDArray::~VRTMDArray()
{
    if (!m_abyNoData.empty())
        m_dt.FreeDynamicMemory(m_abyNoData.data());
}

VRTGroup *VRTMDArray::GetGroup() const
{
    auto poRef = m_poGroupRef.lock();
    return poRef ? poRef->m_ptr : nullptr;
}

void VRTMDArray::SetDirty()
{
    if (VRTGroup *poGroup = GetGroup())
        poGroup->SetDirty();
}

void VRTMDArray::AddSource(std::unique_ptr<VRTMDArraySource> &&poSource)
{
    SetDirty();
    m_sources.emplace_back(std::move(poSource));
}

std::shared_ptr<VRTMDArray>
VRTMDArray::Create(const std::shared_ptr<VRTGroup> &poThisGroup,
                   const std::string &osParentName, const QOXXMLNode *psNode)
{
    const char *pszName = QOXGetXMLValue(psNode, "name", nullptr);
    if (pszName == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "Missing name attribute on Array");
        return nullptr;
    }

    std::unique_ptr<ZEKSpatialReference> poSRS;
    QOXXMLNode *psNodeRW = const_cast<QOXXMLNode *>(psNode);
    if (const QOXXMLNode *psSRSNode = QOXGetXMLNode(psNodeRW, "SRS"))
    {
        poSRS.reset(new ZEKSpatialReference());
        poSRS->SetFromUserInput(
            QOXGetXMLValue(psSRSNode, nullptr, ""),
            ZEKSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get());
        const char *pszMapping =
            QOXGetXMLValue(psSRSNode, "dataAxisToSRSAxisMapping", nullptr);
        if (pszMapping != nullptr)
        {
            const QOXStringList aosTokens(
                QSLTokenizeStringComplex(pszMapping, ",", FALSE, FALSE), TRUE);
            std::vector<int> anMapping;
            for (int i = 0; i < aosTokens.size(); ++i)
                anMapping.push_back(atoi(aosTokens[i]));
            poSRS->SetDataAxisToSRSAxisMapping(anMapping);
        }
    }

    VOXAExtendedDataType dt(VRTParseDataType(psNode));
    if (IsUnknownType(dt))
        return nullptr;

    const std::string osFullName = VOXAMDBuildFullName(osParentName, pszName);
    std::vector<std::shared_ptr<VOXADimension>> dims;
    std::map<std::string, std::shared_ptr<VRTAttribute>> oMapAttributes;
    for (const QOXXMLNode *psIter = psNode->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType != QXT_Element)
            continue;
        if (strcmp(psIter->pszValue, "Dimension") == 0)
        {
            auto poDim =
                VRTDimension::Create(poThisGroup, std::string(), psIter);
            if (poDim == nullptr)
                return nullptr;
            dims.push_back(poDim);
        }
        else if (strcmp(psIter->pszValue, "DimensionRef") == 0)
        {
            const char *pszRef = QOXGetXMLValue(psIter, "ref", nullptr);
            if (pszRef == nullptr || pszRef[0] == '\0')
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Missing ref attribute on DimensionRef");
                return nullptr;
            }
            auto poDim = poThisGroup->GetDimensionFromFullName(pszRef, true);
            if (poDim == nullptr)
                return nullptr;
            dims.push_back(poDim);
        }
        else if (strcmp(psIter->pszValue, "Attribute") == 0)
        {
            auto poAttr = VRTAttribute::Create(osFullName, psIter);
            if (poAttr == nullptr)
                return nullptr;
            oMapAttributes[poAttr->GetName()] = poAttr;
        }
    }

    auto poArray = std::make_shared<VRTMDArray>(
        poThisGroup->GetRef(), osParentName, pszName, dt, std::move(dims),
        std::move(oMapAttributes));
    poArray->SetSelfPtr(poArray);
    poArray->SetSpatialRef(poSRS.get());

    const char *pszNoData = QOXGetXMLValue(psNodeRW, "NoDataValue", nullptr);
    if (pszNoData != nullptr)
        poArray->SetNoDataValue(QOXAtof(pszNoData));
    const char *pszUnit = QOXGetXMLValue(psNodeRW, "Unit", nullptr);
    if (pszUnit != nullptr)
        poArray->SetUnit(pszUnit);
    const char *pszOffset = QOXGetXMLValue(psNodeRW, "Offset", nullptr);
    if (pszOffset != nullptr)
        poArray->SetOffset(QOXAtof(pszOffset));
    const char *pszScale = QOXGetXMLValue(psNodeRW, "Scale", nullptr);
    if (pszScale != nullptr)
        poArray->SetScale(QOXAtof(pszScale));

    for (const QOXXMLNode *psIter = psNode->psFirstChild; psIter != nullptr;
         psIter = psIter->psNextSibling)
    {
        if (psIter->eNodeType != QXT_Element)
            continue;
        if (strcmp(psIter->pszValue, "RegularlySpacedValues") == 0)
        {
            if (dt.GetClass() != VEC_Numeric)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "RegularlySpacedValues only supported for numeric "
                         "data types");
                return nullptr;
            }
            if (poArray->GetDimensionCount() != 1)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "RegularlySpacedValues only supported with single "
                         "dimension array");
                return nullptr;
            }
            const char *pszStart = QOXGetXMLValue(psIter, "start", nullptr);
            if (pszStart == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic, "start attribute missing");
                return nullptr;
            }
            const char *pszIncrement =
                QOXGetXMLValue(psIter, "increment", nullptr);
            if (pszIncrement == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "increment attribute missing");
                return nullptr;
            }
            poArray->AddSource(
                std::make_unique<VRTMDArraySourceRegularlySpaced>(
                    QOXAtof(pszStart), QOXAtof(pszIncrement)));
        }
        else if (strcmp(psIter->pszValue, "InlineValues") == 0 ||
                 strcmp(psIter->pszValue, "InlineValuesWithValueElement") ==
                     0 ||
                 strcmp(psIter->pszValue, "ConstantValue") == 0)
        {
            auto poSource =
                VRTMDArraySourceInlinedValues::Create(poArray.get(), psIter);
            if (poSource == nullptr)
                return nullptr;
            poArray->AddSource(std::move(poSource));
        }
        else if (strcmp(psIter->pszValue, "Source") == 0)
        {
            auto poSource =
                VRTMDArraySourceFromArray::Create(poArray.get(), psIter);
            if (poSource == nullptr)
                return nullptr;
            poArray->AddSource(std::move(poSource));
        }
    }
    return poArray;
}

std::vector<std::shared_ptr<VOXAAttribute>>
VRTMDArray::GetAttributes(QSLConstList) const
{
    std::vector<std::shared_ptr<VOXAAttribute>> apoAttrs;
    for (const auto &oIter : m_oMapAttributes)
        apoAttrs.push_back(oIter.second);
    return apoAttrs;
}

std::shared_ptr<VOXAAttribute>
VRTMDArray::CreateAttribute(const std::string &osName,
                            const std::vector<uint64_t> &anDimensions,
                            const VOXAExtendedDataType &oDataType,
                            QSLConstList)
{
    if (!CheckNewAttribute(m_oMapAttributes, osName, anDimensions))
        return nullptr;
    SetDirty();
    auto poAttr = std::make_shared<VRTAttribute>(
        GetFullName(), osName, anDimensions.empty() ? 0 : anDimensions[0],
        oDataType);
    m_oMapAttributes[osName] = poAttr;
    return poAttr;
}

bool VRTMDArray::SetSpatialRef(const ZEKSpatialReference *poSRS)
{
    SetDirty();
    m_poSRS.reset();
    if (poSRS != nullptr)
        m_poSRS = std::shared_ptr<ZEKSpatialReference>(poSRS->Clone());
    return true;
}

const void *VRTMDArray::GetRawNoDataValue() const
{
    return m_abyNoData.empty() ? nullptr : m_abyNoData.data();
}

bool VRTMDArray::SetRawNoDataValue(const void *pRawNoData)
{
    SetDirty();
    if (!m_abyNoData.empty())
        m_dt.FreeDynamicMemory(m_abyNoData.data());
    m_abyNoData.clear();
    if (pRawNoData != nullptr)
    {
        m_abyNoData.assign(m_dt.GetSize(), 0);
        VOXAExtendedDataType::CopyValue(pRawNoData, m_dt, m_abyNoData.data(),
                                        m_dt);
    }
    return true;
}

double VRTMDArray::GetOffset(bool *pbHasOffset,
                             VOXADataType *peStorageType) const
{
    if (pbHasOffset)
        *pbHasOffset = m_bHasOffset;
    if (peStorageType)
        *peStorageType = VDT_Unknown;
    return m_dfOffset;
}

double VRTMDArray::GetScale(bool *pbHasScale,
                            VOXADataType *peStorageType) const
{
    if (pbHasScale)
        *pbHasScale = m_bHasScale;
    if (peStorageType)
        *peStorageType = VDT_Unknown;
    return m_dfScale;
}

bool VRTMDArray::SetOffset(double dfOffset, VOXADataType)
{
    SetDirty();
    m_bHasOffset = true;
    m_dfOffset = dfOffset;
    return true;
}

bool VRTMDArray::SetScale(double dfScale, VOXADataType)
{
    SetDirty();
    m_bHasScale = true;
    m_dfScale = dfScale;
    return true;
}

bool VRTMDArray::IRead(const uint64_t *arrayStartIdx, const size_t *count,
                       const int64_t *arrayStep, const ptrdiff_t *bufferStride,
                       const VOXAExtendedDataType &bufferDataType,
                       void *pDstBuffer) const
{
    const size_t nDims = m_dims.size();

    /* A packed buffer is filled in one go; any other layout element by
     * element. */
    bool bIsPacked = true;
    size_t nTotal = 1;
    {
        std::vector<std::pair<ptrdiff_t, size_t>> aoStrides;
        for (size_t i = 0; i < nDims; ++i)
        {
            if (bufferStride[i] < 0)
                bIsPacked = false;
            aoStrides.emplace_back(bufferStride[i], i);
            nTotal *= count[i];
        }
        std::sort(aoStrides.begin(), aoStrides.end());
        ptrdiff_t nExpected = 1;
        for (size_t i = 0; bIsPacked && i < aoStrides.size(); ++i)
        {
            if (aoStrides[i].first != nExpected ||
                (i > 0 && aoStrides[i].first == aoStrides[i - 1].first))
                bIsPacked = false;
            else
                nExpected *= static_cast<ptrdiff_t>(count[aoStrides[i].second]);
        }
    }

    const size_t nBufEltSize = bufferDataType.GetSize();
    std::vector<uint8_t> abyFill;
    if (!m_abyNoData.empty())
    {
        const size_t nSize = std::min(m_abyNoData.size(), m_dt.GetSize());
        bool bAllZero = true;
        for (size_t i = 0; i < nSize; ++i)
        {
            if (m_abyNoData[i] != 0)
            {
                bAllZero = false;
                break;
            }
        }
        if (!bAllZero)
        {
            abyFill.assign(nBufEltSize, 0);
            VOXAExtendedDataType::CopyValue(m_abyNoData.data(), m_dt,
                                            abyFill.data(), bufferDataType);
        }
    }
    const bool bNeedsFree = bufferDataType.NeedsFreeDynamicMemory();
    auto FillOne = [&](uint8_t *pabyDst)
    {
        if (abyFill.empty())
            memset(pabyDst, 0, nBufEltSize);
        else if (bNeedsFree)
        {
            memset(pabyDst, 0, nBufEltSize);
            VOXAExtendedDataType::CopyValue(abyFill.data(), bufferDataType,
                                            pabyDst, bufferDataType);
        }
        else
            memcpy(pabyDst, abyFill.data(), nBufEltSize);
    };

    uint8_t *pabyDst = static_cast<uint8_t *>(pDstBuffer);
    if (bIsPacked)
    {
        if (abyFill.empty())
            memset(pabyDst, 0, nTotal * nBufEltSize);
        else
        {
            for (size_t i = 0; i < nTotal; ++i)
                FillOne(pabyDst + i * nBufEltSize);
        }
    }
    else
    {
        std::vector<ptrdiff_t> anDstInc(nDims), anSrcInc(nDims, 0);
        for (size_t i = 0; i < nDims; ++i)
            anDstInc[i] =
                bufferStride[i] * static_cast<ptrdiff_t>(nBufEltSize);
        VOXAMDWalkRowMajor(nDims, count, anSrcInc.data(), anDstInc.data(),
                           nullptr, pabyDst,
                           [&](const uint8_t *, uint8_t *pabyElt)
                           { FillOne(pabyElt); });
    }
    if (!abyFill.empty())
        bufferDataType.FreeDynamicMemory(abyFill.data());

    for (const auto &poSource : m_sources)
    {
        if (!poSource->Read(arrayStartIdx, count, arrayStep, bufferStride,
                            bufferDataType, pDstBuffer))
            return false;
    }
    return true;
}

static int QOX_STDCALL ProgressNoOp(double, const char *, void *)
{
    return TRUE;
}

bool VRTMDArray::CopyFrom(VOXADataset *poSrcDS, const VOXAMDArray *poSrcArray,
                          bool bStrict, uint64_t &nCurCost,
                          const uint64_t nTotalCost,
                          VOXAProgressCallback pfnProgress,
                          void *pProgressData)
{
    if (pfnProgress == nullptr)
        pfnProgress = ProgressNoOp;

    nCurCost += 1000;  // fixed cost of the metadata part
    if (!CopyFromAllExceptValues(poSrcArray, bStrict, nCurCost, nTotalCost,
                                 pfnProgress, pProgressData))
        return false;
    nCurCost += GetTotalElementsCount() * GetDataType().GetSize();

    if (poSrcDS == nullptr)
        return true;

    if (m_dims.size() == 1 && m_dims[0]->GetSize() > 2 &&
        m_dims[0]->GetSize() < 10 * 1000 * 1000)
    {
        const size_t nN = static_cast<size_t>(m_dims[0]->GetSize());
        std::vector<double> adfTmp;
        bool bOK = true;
        try
        {
            adfTmp.resize(nN);
        }
        catch (const std::bad_alloc &)
        {
            bOK = false;
        }
        const uint64_t anStart[] = {0};
        const size_t anCount[] = {nN};
        if (bOK && poSrcArray->Read(anStart, anCount, nullptr, nullptr,
                                    VOXAExtendedDataType::Create(VDT_Float64),
                                    adfTmp.data()))
        {
            const double dfIncrement =
                (adfTmp[nN - 1] - adfTmp[0]) / static_cast<double>(nN - 1);
            const double dfTolerance = std::fabs(dfIncrement) * 1e-3;
            bool bRegular = true;
            for (size_t i = 1; i < nN; ++i)
            {
                if (!(std::fabs(adfTmp[i] - adfTmp[i - 1] - dfIncrement) <=
                      dfTolerance))
                {
                    bRegular = false;
                    break;
                }
            }
            if (bRegular)
            {
                AddSource(std::make_unique<VRTMDArraySourceRegularlySpaced>(
                    adfTmp[0], dfIncrement));
            }
        }
    }

    if (m_sources.empty())
    {
        const size_t nDims = m_dims.size();
        std::vector<uint64_t> anSrcOffset(nDims, 0), anCount(nDims),
            anStep(nDims, 1), anDstOffset(nDims, 0);
        for (size_t i = 0; i < nDims; ++i)
            anCount[i] = m_dims[i]->GetSize();
        AddSource(std::make_unique<VRTMDArraySourceFromArray>(
            this, false, false, poSrcDS->GetDescription(),
            poSrcArray->GetFullName(), std::string(), std::vector<int>(),
            std::string(), std::move(anSrcOffset), std::move(anCount),
            std::move(anStep), std::move(anDstOffset)));
    }
    return true;
}

void VRTMDArray::Serialize(QOXXMLNode *psParent, const char *pszVRTPath) const
{
    QOXXMLNode *psArray = QOXCreateXMLNode(psParent, QXT_Element, "Array");
    QOXAddXMLAttributeAndValue(psArray, "name", GetName().c_str());
    QOXCreateXMLElementAndValue(psArray, "DataType", DataTypeNameForXML(m_dt));

    VRTGroup *poGroup = GetGroup();
    for (const auto &poDim : m_dims)
    {
        auto poFound = poGroup ? poGroup->GetDimensionFromFullName(
                                     poDim->GetFullName(), false)
                               : nullptr;
        if (poFound && poFound->GetSize() == poDim->GetSize())
        {
            QOXXMLNode *psRef =
                QOXCreateXMLNode(psArray, QXT_Element, "DimensionRef");
            QOXAddXMLAttributeAndValue(psRef, "ref",
                                       poFound->GetGroup() == poGroup
                                           ? poDim->GetName().c_str()
                                           : poDim->GetFullName().c_str());
        }
        else
        {
            SerializeAnyDimension(psArray, *poDim);
        }
    }

    if (m_poSRS && !m_poSRS->IsEmpty())
    {
        char *pszWKT = nullptr;
        const char *const apszOptions[] = {"FORMAT=WKT2_2018", nullptr};
        m_poSRS->exportToWkt(&pszWKT, apszOptions);
        QOXXMLNode *psSRS =
            QOXCreateXMLElementAndValue(psArray, "SRS", pszWKT ? pszWKT : "");
        VUQFree(pszWKT);
        std::string osMapping;
        for (int nAxis : m_poSRS->GetDataAxisToSRSAxisMapping())
        {
            if (!osMapping.empty())
                osMapping += ',';
            osMapping += QOXSPrintf("%d", nAxis);
        }
        QOXAddXMLAttributeAndValue(psSRS, "dataAxisToSRSAxisMapping",
                                   osMapping.c_str());
    }

    if (!m_osUnit.empty())
        QOXCreateXMLElementAndValue(psArray, "Unit", m_osUnit.c_str());

    bool bHasNoData = false;
    const double dfNoData = GetNoDataValueAsDouble(&bHasNoData);
    if (bHasNoData)
    {
        std::string osNoData;
        if (std::isnan(dfNoData))
            osNoData = "nan";
        else if (m_dt.GetNumericDataType() == VDT_Float32 &&
                 dfNoData == -static_cast<double>(FLT_MAX))
            osNoData = "-3.4028234663852886e+38";
        else if (m_dt.GetNumericDataType() == VDT_Float32 &&
                 dfNoData == static_cast<double>(FLT_MAX))
            osNoData = "3.4028234663852886e+38";
        else
            osNoData = QOXSPrintf("%.18g", dfNoData);
        QOXCreateXMLElementAndValue(psArray, "NoDataValue", osNoData.c_str());
    }
    if (m_bHasOffset)
        QOXCreateXMLElementAndValue(psArray, "Offset",
                                    QOXSPrintf("%.18g", m_dfOffset));
    if (m_bHasScale)
        QOXCreateXMLElementAndValue(psArray, "Scale",
                                    QOXSPrintf("%.18g", m_dfScale));

    for (const auto &poSource : m_sources)
        poSource->Serialize(psArray, pszVRTPath);

    for (const auto &oIter : m_oMapAttributes)
        oIter.second->Serialize(psArray);
}

/* ------------------------------------------------------------------------ */
/*      Inline and constant values                                          */
/* ------------------------------------------------------------------------ */

VRTMDArraySourceInlinedValues::VRTMDArraySourceInlinedValues(
    const VRTMDArray *poDstArray, bool bIsConstantValue,
    std::vector<uint64_t> &&anOffset, std::vector<size_t> &&anCount,
    std::vector<uint8_t> &&abyValues)
    : m_poDstArray(poDstArray), m_bIsConstantValue(bIsConstantValue),
      m_anOffset(std::move(anOffset)), m_anCount(std::move(anCount)),
      m_abyValues(std::move(abyValues)), m_dt(poDstArray->GetDataType())
{
    const size_t nDims = m_anOffset.size();
    m_anInlinedArrayStrideInBytes.resize(nDims);
    if (!m_bIsConstantValue && nDims > 0)
    {
        m_anInlinedArrayStrideInBytes[nDims - 1] = m_dt.GetSize();
        for (size_t i = nDims - 1; i > 0;)
        {
            --i;
            m_anInlinedArrayStrideInBytes[i] =
                m_anInlinedArrayStrideInBytes[i + 1] * m_anCount[i + 1];
        }
    }
}

VRTMDArraySourceInlinedValues::~VRTMDArraySourceInlinedValues()
{
    if (m_dt.NeedsFreeDynamicMemory())
    {
        const size_t nEltSize = m_dt.GetSize();
        for (size_t i = 0; nEltSize != 0 && i + nEltSize <= m_abyValues.size();
             i += nEltSize)
            m_dt.FreeDynamicMemory(m_abyValues.data() + i);
    }
}

/* Reads "offset" or "count" of an inline source element: one unsigned
 * value per axis. */
static bool ReadInlineBoxList(const QOXXMLNode *psNode, const char *pszKey,
                              const std::vector<uint64_t> &anSizes,
                              const std::vector<uint64_t> *panOffset,
                              std::vector<uint64_t> &anOut)
{
    const char *pszValue = QOXGetXMLValue(psNode, pszKey, nullptr);
    if (pszValue == nullptr)
        return true;
    const QOXStringList aosTokens(QSLTokenizeString2(pszValue, ", ", 0), TRUE);
    if (static_cast<size_t>(aosTokens.size()) != anSizes.size())
    {
        QOXError(QE_Failure, QOXE_Generic, "Wrong number of values in %s",
                 pszKey);
        return false;
    }
    for (size_t i = 0; i < anSizes.size(); ++i)
    {
        const char *pszToken = aosTokens[static_cast<int>(i)];
        uint64_t nVal = 0;
        bool bValid = pszToken[0] != '-' && ParseUInt64(pszToken, nVal);
        if (bValid && panOffset == nullptr)
            bValid = nVal < anSizes[i];
        else if (bValid)
            bValid = nVal != 0 && nVal <= anSizes[i] - (*panOffset)[i];
        if (!bValid)
        {
            QOXError(QE_Failure, QOXE_Generic, "Wrong value in %s", pszKey);
            return false;
        }
        anOut[i] = nVal;
    }
    return true;
}

std::unique_ptr<VRTMDArraySourceInlinedValues>
VRTMDArraySourceInlinedValues::Create(const VRTMDArray *poDstArray,
                                      const QOXXMLNode *psNode)
{
    const bool bIsConstantValue = strcmp(psNode->pszValue, "ConstantValue") == 0;
    const bool bWithValueElement =
        strcmp(psNode->pszValue, "InlineValuesWithValueElement") == 0;
    const auto &dt = poDstArray->GetDataType();
    const size_t nDTSize = dt.GetSize();
    if (nDTSize == 0)
        return nullptr;
    if (bWithValueElement)
    {
        if (dt.GetClass() != VEC_Numeric && dt.GetClass() != VEC_String)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Only numeric or string data type handled for "
                     "InlineValuesWithValueElement");
            return nullptr;
        }
    }
    else if (dt.GetClass() != VEC_Numeric)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Only numeric data type handled for InlineValues");
        return nullptr;
    }

    const auto &dims = poDstArray->GetDimensions();
    const size_t nDims = dims.size();
    std::vector<uint64_t> anSizes(nDims), anOffset(nDims, 0), anCount64(nDims);
    for (size_t i = 0; i < nDims; ++i)
        anSizes[i] = dims[i]->GetSize();
    if (nDims > 0)
    {
        if (!ReadInlineBoxList(psNode, "offset", anSizes, nullptr, anOffset))
            return nullptr;
        for (size_t i = 0; i < nDims; ++i)
            anCount64[i] = anSizes[i] - anOffset[i];
        if (!ReadInlineBoxList(psNode, "count", anSizes, &anOffset, anCount64))
            return nullptr;
    }

    size_t nExpected = 1;
    if (!bIsConstantValue)
    {
        uint64_t nByteSize = nDTSize;
        for (size_t i = 0; i < nDims; ++i)
        {
            if (!VOXAMDMulU64(nByteSize, anCount64[i], nByteSize) ||
                nByteSize > std::numeric_limits<size_t>::max())
            {
                QOXError(QE_Failure, QOXE_Generic, "Integer overflow");
                return nullptr;
            }
        }
        nExpected = static_cast<size_t>(nByteSize / nDTSize);
    }

    std::vector<std::string> aosValues;
    if (bWithValueElement)
    {
        for (const QOXXMLNode *psIter = psNode->psFirstChild;
             psIter != nullptr; psIter = psIter->psNextSibling)
        {
            if (IsNullElement(psIter, "Value"))
                continue;
            aosValues.push_back(ElementText(psIter));
        }
    }
    else
    {
        const char *pszText = nullptr;
        for (const QOXXMLNode *psIter = psNode->psFirstChild;
             psIter != nullptr; psIter = psIter->psNextSibling)
        {
            if (psIter->eNodeType == QXT_Text)
            {
                pszText = psIter->pszValue;
                break;
            }
        }
        if (pszText == nullptr ||
            (!bIsConstantValue && strlen(pszText) < nExpected))
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid content");
            return nullptr;
        }
        const QOXStringList aosTokens(
            QSLTokenizeString2(pszText, ", \r\n", 0), TRUE);
        for (int i = 0; i < aosTokens.size(); ++i)
            aosValues.push_back(aosTokens[i]);
    }
    if (aosValues.size() != nExpected)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Invalid number of values. Got %u, expected %u",
                 static_cast<unsigned>(aosValues.size()),
                 static_cast<unsigned>(nExpected));
        return nullptr;
    }

    std::vector<uint8_t> abyValues;
    try
    {
        abyValues.resize(nExpected * nDTSize);
    }
    catch (const std::exception &e)
    {
        QOXError(QE_Failure, QOXE_NoMemory, "%s", e.what());
        return nullptr;
    }
    for (size_t i = 0; i < nExpected; ++i)
    {
        const char *pszValue = aosValues[i].c_str();
        VOXAExtendedDataType::CopyValue(&pszValue, StringType(),
                                        abyValues.data() + i * nDTSize, dt);
    }

    std::vector<size_t> anCount(nDims);
    for (size_t i = 0; i < nDims; ++i)
        anCount[i] = static_cast<size_t>(anCount64[i]);
    return std::make_unique<VRTMDArraySourceInlinedValues>(
        poDstArray, bIsConstantValue, std::move(anOffset), std::move(anCount),
        std::move(abyValues));
}

bool VRTMDArraySourceInlinedValues::Read(
    const uint64_t *arrayStartIdx, const size_t *count,
    const int64_t *arrayStep, const ptrdiff_t *bufferStride,
    const VOXAExtendedDataType &bufferDataType, void *pDstBuffer) const
{
    const size_t nDims = m_anOffset.size();
    std::vector<uint64_t> anEnd(nDims), anFirst;
    for (size_t i = 0; i < nDims; ++i)
        anEnd[i] = m_anOffset[i] + m_anCount[i];
    std::vector<size_t> anCount;
    uint8_t *pabyDst = static_cast<uint8_t *>(pDstBuffer);
    const size_t nBufEltSize = bufferDataType.GetSize();
    if (!ComputeOverlap(nDims, arrayStartIdx, count, arrayStep, bufferStride,
                        nBufEltSize, m_anOffset.data(), anEnd.data(), anFirst,
                        anCount, pabyDst))
        return true;

    const uint8_t *pabySrc = m_abyValues.data();
    std::vector<ptrdiff_t> anSrcInc(nDims), anDstInc(nDims);
    for (size_t i = 0; i < nDims; ++i)
    {
        pabySrc += (anFirst[i] - m_anOffset[i]) *
                   m_anInlinedArrayStrideInBytes[i];
        anSrcInc[i] = static_cast<ptrdiff_t>(m_anInlinedArrayStrideInBytes[i]) *
                      static_cast<ptrdiff_t>(arrayStep[i]);
        anDstInc[i] = bufferStride[i] * static_cast<ptrdiff_t>(nBufEltSize);
    }
    VOXAMDWalkRowMajor(nDims, anCount.data(), anSrcInc.data(),
                       anDstInc.data(), pabySrc, pabyDst,
                       [&](const uint8_t *pabyS, uint8_t *pabyD)
                       {
                           VOXAExtendedDataType::CopyValue(
                               pabyS, m_dt, pabyD, bufferDataType);
                       });
    return true;
}

void VRTMDArraySourceInlinedValues::Serialize(QOXXMLNode *psParent,
                                              const char *) const
{
    const bool bString = m_dt.GetClass() == VEC_String;
    QOXXMLNode *psSource = QOXCreateXMLNode(
        psParent, QXT_Element,
        m_bIsConstantValue ? "ConstantValue"
        : bString          ? "InlineValuesWithValueElement"
                           : "InlineValues");
    if (!m_anOffset.empty())
    {
        QOXAddXMLAttributeAndValue(psSource, "offset",
                                   JoinU64(m_anOffset).c_str());
        QOXAddXMLAttributeAndValue(psSource, "count",
                                   JoinSize(m_anCount).c_str());
    }
    size_t nValues = 1;
    if (!m_bIsConstantValue)
    {
        for (size_t nCount : m_anCount)
            nValues *= nCount;
    }
    const size_t nDTSize = m_dt.GetSize();
    std::string osText;
    for (size_t i = 0; i < nValues; ++i)
    {
        char *pszStr = nullptr;
        VOXAExtendedDataType::CopyValue(m_abyValues.data() + i * nDTSize,
                                        m_dt, &pszStr, StringType());
        if (bString)
        {
            if (pszStr != nullptr)
                QOXCreateXMLElementAndValue(psSource, "Value", pszStr);
        }
        else
        {
            if (i > 0)
                osText += ' ';
            if (pszStr != nullptr)
                osText += pszStr;
        }
        StringType().FreeDynamicMemory(&pszStr);
    }
    if (!bString)
        QOXCreateXMLNode(psSource, QXT_Text, osText.c_str());
}

/* ------------------------------------------------------------------------ */
/*      Regularly spaced values                                             */
/* ------------------------------------------------------------------------ */

bool VRTMDArraySourceRegularlySpaced::Read(
    const uint64_t *arrayStartIdx, const size_t *count,
    const int64_t *arrayStep, const ptrdiff_t *bufferStride,
    const VOXAExtendedDataType &bufferDataType, void *pDstBuffer) const
{
    const auto oFloat64 = VOXAExtendedDataType::Create(VDT_Float64);
    uint8_t *pabyDst = static_cast<uint8_t *>(pDstBuffer);
    const ptrdiff_t nInc =
        bufferStride[0] * static_cast<ptrdiff_t>(bufferDataType.GetSize());
    for (size_t j = 0; j < count[0]; ++j)
    {
        const uint64_t nIdx =
            arrayStartIdx[0] + static_cast<uint64_t>(j * arrayStep[0]);
        const double dfVal =
            static_cast<double>(nIdx) * m_dfIncrement + m_dfStart;
        VOXAExtendedDataType::CopyValue(&dfVal, oFloat64,
                                        pabyDst + static_cast<ptrdiff_t>(j) *
                                                      nInc,
                                        bufferDataType);
    }
    return true;
}

void VRTMDArraySourceRegularlySpaced::Serialize(QOXXMLNode *psParent,
                                                const char *) const
{
    QOXXMLNode *psSource =
        QOXCreateXMLNode(psParent, QXT_Element, "RegularlySpacedValues");
    QOXAddXMLAttributeAndValue(psSource, "start",
                               QOXSPrintf("%.18g", m_dfStart));
    QOXAddXMLAttributeAndValue(psSource, "increment",
                               QOXSPrintf("%.18g", m_dfIncrement));
}

/* ------------------------------------------------------------------------ */
/*      Slab sources and the cache of their datasets                        */
/* ------------------------------------------------------------------------ */

namespace
{

/* Owns one dataset opened for slab sources. */
class VRTArrayDatasetWrapper
{
    VOXADataset *m_poDS;

  public:
    explicit VRTArrayDatasetWrapper(VOXADataset *poDS) : m_poDS(poDS)
    {
    }
    ~VRTArrayDatasetWrapper()
    {
        QOXDebug("VRT", "Close %s", m_poDS->GetDescription());
        VOXAClose(VOXADataset::ToHandle(m_poDS));
    }
    VRTArrayDatasetWrapper(const VRTArrayDatasetWrapper &) = delete;
    VRTArrayDatasetWrapper &operator=(const VRTArrayDatasetWrapper &) = delete;

    VOXADataset *get() const
    {
        return m_poDS;
    }
};

typedef std::set<const VRTMDArraySourceFromArray *> SourceSet;

struct CacheEntry
{
    std::shared_ptr<VRTArrayDatasetWrapper> poWrapper{};
    SourceSet oSources{};
    std::list<std::string>::iterator oLRUPos{};
};

/* Least recently used map of the datasets of slab sources: at most 100
 * entries, pruned once it grows beyond 110. */
class VRTSlabSourceCache
{
    std::unordered_map<std::string, CacheEntry> m_oMap{};
    std::list<std::string> m_oLRU{};  // front: most recently used

  public:
    static constexpr size_t MAX_SIZE = 100;
    static constexpr size_t ELASTICITY = 10;

    size_t size() const
    {
        return m_oMap.size();
    }

    CacheEntry *Find(const std::string &osKey)
    {
        auto oIter = m_oMap.find(osKey);
        if (oIter == m_oMap.end())
            return nullptr;
        m_oLRU.splice(m_oLRU.begin(), m_oLRU, oIter->second.oLRUPos);
        return &oIter->second;
    }

    /* Wrappers of evicted entries go to aoReleased, to be released once
     * the cache lock is let go. */
    void Insert(const std::string &osKey,
                const std::shared_ptr<VRTArrayDatasetWrapper> &poWrapper,
                const VRTMDArraySourceFromArray *poSource,
                std::vector<std::shared_ptr<VRTArrayDatasetWrapper>>
                    &aoReleased)
    {
        m_oLRU.push_front(osKey);
        CacheEntry &oEntry = m_oMap[osKey];
        oEntry.poWrapper = poWrapper;
        oEntry.oSources = SourceSet{poSource};
        oEntry.oLRUPos = m_oLRU.begin();
        if (m_oMap.size() > MAX_SIZE + ELASTICITY)
        {
            while (m_oMap.size() > MAX_SIZE)
            {
                auto oIter = m_oMap.find(m_oLRU.back());
                aoReleased.push_back(oIter->second.poWrapper);
                m_oMap.erase(oIter);
                m_oLRU.pop_back();
            }
        }
    }

    void Drop(const VRTMDArraySourceFromArray *poSource,
              std::vector<std::shared_ptr<VRTArrayDatasetWrapper>> &aoReleased)
    {
        for (auto oIter = m_oMap.begin(); oIter != m_oMap.end();)
        {
            auto &oEntry = oIter->second;
            if (oEntry.oSources.find(poSource) == oEntry.oSources.end())
            {
                ++oIter;
                continue;
            }
            if (oEntry.oSources.size() == 1)
            {
                QOXDebug("VRT", "Dropping %s", oIter->first.c_str());
                aoReleased.push_back(oEntry.poWrapper);
                m_oLRU.erase(oEntry.oLRUPos);
                oIter = m_oMap.erase(oIter);
            }
            else
            {
                QOXDebug("VRT", "Dropping reference to %s",
                         oIter->first.c_str());
                oEntry.oSources.erase(poSource);
                ++oIter;
            }
        }
    }
};

/* Recursive: closing or failing to open a source dataset may destroy
 * slab sources of its own on the same thread. */
std::recursive_mutex &GetSlabSourceCacheMutex()
{
    static std::recursive_mutex oMutex;
    return oMutex;
}

VRTSlabSourceCache &GetSlabSourceCache()
{
    // Never destroyed: sources may still drop their entries during exit.
    static VRTSlabSourceCache *poCache = new VRTSlabSourceCache();
    return *poCache;
}

/* Reads the list of "SourceSlab" or "DestSlab" into anOut (one value per
 * axis); panMax, when given, bounds each value from above. */
bool ReadSlabList(const QOXXMLNode *psNode, const char *pszKey,
                  size_t nDims, const std::vector<uint64_t> *panMax,
                  std::vector<uint64_t> &anOut)
{
    const char *pszValue = QOXGetXMLValue(psNode, pszKey, nullptr);
    if (pszValue == nullptr)
        return true;
    const QOXStringList aosTokens(QSLTokenizeString2(pszValue, ", ", 0), TRUE);
    if (static_cast<size_t>(aosTokens.size()) != nDims)
    {
        QOXError(QE_Failure, QOXE_Generic, "Wrong number of values in %s",
                 pszKey);
        return false;
    }
    for (size_t i = 0; i < nDims; ++i)
    {
        const char *pszToken = aosTokens[static_cast<int>(i)];
        uint64_t nVal = 0;
        bool bValid = pszToken[0] != '-';
        if (bValid)
        {
            /* Unsigned decimal: leading digits, as the document's other
             * lists are read. */
            nVal = std::strtoull(pszToken, nullptr, 10);
        }
        if (bValid && panMax != nullptr)
            bValid = nVal < (*panMax)[i];
        if (!bValid)
        {
            QOXError(QE_Failure, QOXE_Generic, "Wrong value in %s", pszKey);
            return false;
        }
        anOut[i] = nVal;
    }
    return true;
}

}  // namespace

size_t VRTSlabSourceCacheSize()
{
    std::lock_guard<std::recursive_mutex> oLock(GetSlabSourceCacheMutex());
    return GetSlabSourceCache().size();
}

VRTMDArraySourceFromArray::VRTMDArraySourceFromArray(
    const VRTMDArray *poDstArray, bool bRelativeToVRTSet, bool bRelativeToVRT,
    const std::string &osFilename, const std::string &osArray,
    const std::string &osBand, std::vector<int> &&anTransposedAxis,
    const std::string &osViewExpr, std::vector<uint64_t> &&anSrcOffset,
    std::vector<uint64_t> &&anCount, std::vector<uint64_t> &&anStep,
    std::vector<uint64_t> &&anDstOffset)
    : m_poDstArray(poDstArray), m_bRelativeToVRTSet(bRelativeToVRTSet),
      m_bRelativeToVRT(bRelativeToVRT), m_osFilename(osFilename),
      m_osArray(osArray), m_osBand(osBand),
      m_anTransposedAxis(std::move(anTransposedAxis)),
      m_osViewExpr(osViewExpr), m_anSrcOffset(std::move(anSrcOffset)),
      m_anCount(std::move(anCount)), m_anStep(std::move(anStep)),
      m_anDstOffset(std::move(anDstOffset))
{
}

VRTMDArraySourceFromArray::~VRTMDArraySourceFromArray()
{
    std::vector<std::shared_ptr<VRTArrayDatasetWrapper>> aoReleased;
    {
        std::lock_guard<std::recursive_mutex> oLock(GetSlabSourceCacheMutex());
        GetSlabSourceCache().Drop(this, aoReleased);
    }
    /* aoReleased closes the datasets here, outside the lock. */
}

std::unique_ptr<VRTMDArraySourceFromArray>
VRTMDArraySourceFromArray::Create(const VRTMDArray *poDstArray,
                                  const QOXXMLNode *psNode)
{
    QOXXMLNode *psNodeRW = const_cast<QOXXMLNode *>(psNode);
    const QOXXMLNode *psFilename = QOXGetXMLNode(psNodeRW, "SourceFilename");
    if (psFilename == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic, "SourceFilename element missing");
        return nullptr;
    }
    const char *pszRelative =
        QOXGetXMLValue(psFilename, "relativetoVRT", nullptr);
    const bool bRelativeToVRTSet = pszRelative != nullptr;
    const bool bRelativeToVRT =
        bRelativeToVRTSet && atoi(pszRelative) != 0;
    const char *pszFilename = QOXGetXMLValue(psFilename, nullptr, "");
    const char *pszArray = QOXGetXMLValue(psNodeRW, "SourceArray", "");
    const char *pszBand = QOXGetXMLValue(psNodeRW, "SourceBand", "");
    if (pszArray[0] != '\0' && pszBand[0] != '\0')
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "SourceArray and SourceBand are exclusive");
        return nullptr;
    }
    if (pszArray[0] == '\0' && pszBand[0] == '\0')
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "SourceArray or SourceBand element missing or empty");
        return nullptr;
    }

    std::vector<int> anTransposedAxis;
    const char *pszTranspose =
        QOXGetXMLValue(psNodeRW, "SourceTranspose", nullptr);
    if (pszTranspose != nullptr)
    {
        const QOXStringList aosTokens(
            QSLTokenizeStringComplex(pszTranspose, ",", FALSE, FALSE), TRUE);
        for (int i = 0; i < aosTokens.size(); ++i)
            anTransposedAxis.push_back(atoi(aosTokens[i]));
    }
    const std::string osViewExpr = QOXGetXMLValue(psNodeRW, "SourceView", "");

    const size_t nDims = poDstArray->GetDimensionCount();
    std::vector<uint64_t> anSrcOffset(nDims, 0), anCount(nDims, 0),
        anStep(nDims, 1), anDstOffset(nDims, 0);
    if (nDims > 0)
    {
        if (const QOXXMLNode *psSourceSlab =
                QOXGetXMLNode(psNodeRW, "SourceSlab"))
        {
            if (!ReadSlabList(psSourceSlab, "offset", nDims, nullptr,
                              anSrcOffset) ||
                !ReadSlabList(psSourceSlab, "step", nDims, nullptr, anStep) ||
                !ReadSlabList(psSourceSlab, "count", nDims, nullptr, anCount))
                return nullptr;
        }
        if (const QOXXMLNode *psDestSlab = QOXGetXMLNode(psNodeRW, "DestSlab"))
        {
            std::vector<uint64_t> anSizes(nDims);
            for (size_t i = 0; i < nDims; ++i)
                anSizes[i] = poDstArray->GetDimensions()[i]->GetSize();
            if (!ReadSlabList(psDestSlab, "offset", nDims, &anSizes,
                              anDstOffset))
                return nullptr;
        }
    }

    return std::make_unique<VRTMDArraySourceFromArray>(
        poDstArray, bRelativeToVRTSet, bRelativeToVRT, pszFilename, pszArray,
        pszBand, std::move(anTransposedAxis), osViewExpr,
        std::move(anSrcOffset), std::move(anCount), std::move(anStep),
        std::move(anDstOffset));
}

bool VRTMDArraySourceFromArray::Read(
    const uint64_t *arrayStartIdx, const size_t *count,
    const int64_t *arrayStep, const ptrdiff_t *bufferStride,
    const VOXAExtendedDataType &bufferDataType, void *pDstBuffer) const
{
    const size_t nDims = m_poDstArray->GetDimensionCount();

    /* Requests that miss the slab never open its dataset. */
    for (size_t i = 0; i < nDims; ++i)
    {
        const int64_t k = arrayStep[i];
        const uint64_t g =
            k == 0 ? 1 : static_cast<uint64_t>(k < 0 ? -k : k);
        const uint64_t c = count[i];
        const uint64_t lo =
            k >= 0 ? arrayStartIdx[i] : arrayStartIdx[i] - g * (c - 1);
        const uint64_t hi = lo + g * (c - 1);
        if (hi < m_anDstOffset[i])
            return true;
    }
    for (size_t i = 0; i < nDims && m_anCount[i] != 0; ++i)
    {
        const int64_t k = arrayStep[i];
        const uint64_t g =
            k == 0 ? 1 : static_cast<uint64_t>(k < 0 ? -k : k);
        const uint64_t lo = k >= 0 ? arrayStartIdx[i]
                                   : arrayStartIdx[i] - g * (count[i] - 1);
        if (lo >= m_anDstOffset[i] + m_anCount[i])
            return true;
    }

    const std::string osFilename =
        m_bRelativeToVRT
            ? std::string(QOXProjectRelativeFilename(
                  m_poDstArray->GetVRTPath().c_str(), m_osFilename.c_str()))
            : m_osFilename;
    const std::string osKey =
        osFilename + "__thread_" +
        QOXSPrintf("%" PRId64, static_cast<int64_t>(QOXGetPID()));

    std::shared_ptr<VRTArrayDatasetWrapper> poWrapper;
    std::vector<std::shared_ptr<VRTArrayDatasetWrapper>> aoReleased;
    {
        std::lock_guard<std::recursive_mutex> oLock(GetSlabSourceCacheMutex());
        auto &oCache = GetSlabSourceCache();
        CacheEntry *poEntry = oCache.Find(osKey);
        if (poEntry == nullptr)
        {
            const unsigned int nFlags =
                (m_osBand.empty() ? VOXA_OF_MULTIDIM_RASTER : VOXA_OF_RASTER) |
                VOXA_OF_VERBOSE_ERROR | VOXA_OF_INTERNAL;
            VOXADataset *poDS = VOXADataset::FromHandle(VOXAOpenEx(
                osFilename.c_str(), nFlags, nullptr, nullptr, nullptr));
            if (poDS == nullptr)
                return false;
            QOXDebug("VRT", "Open %s", poDS->GetDescription());
            poWrapper = std::make_shared<VRTArrayDatasetWrapper>(poDS);
            oCache.Insert(osKey, poWrapper, this, aoReleased);
        }
        else
        {
            poWrapper = poEntry->poWrapper;
            poEntry->oSources.insert(this);
        }
    }
    aoReleased.clear();

    VOXADataset *poDS = poWrapper->get();
    std::shared_ptr<VOXAMDArray> poArray;
    if (!m_osBand.empty())
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(atoi(m_osBand.c_str()));
        if (poBand == nullptr)
            return false;
        poArray = poBand->AsMDArray();
        if (poArray == nullptr)
            return false;
    }
    else
    {
        auto poRoot = poDS->GetRootGroup();
        if (poRoot == nullptr)
            return false;
        poArray = m_osArray[0] == '/'
                      ? poRoot->OpenMDArrayFromFullname(m_osArray)
                      : poRoot->OpenMDArray(m_osArray);
        if (poArray == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic, "Cannot find array %s",
                     m_osArray.c_str());
            return false;
        }
    }
    if (!m_anTransposedAxis.empty())
    {
        poArray = poArray->Transpose(m_anTransposedAxis);
        if (poArray == nullptr)
            return false;
    }
    if (!m_osViewExpr.empty())
    {
        poArray = poArray->GetView(m_osViewExpr);
        if (poArray == nullptr)
            return false;
    }
    const auto &srcDims = poArray->GetDimensions();
    if (srcDims.size() != nDims)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Inconsistent number of dimensions");
        return false;
    }

    const size_t nBufEltSize = bufferDataType.GetSize();
    uint8_t *pabyDst = static_cast<uint8_t *>(pDstBuffer);
    std::vector<uint64_t> anSrcStart(nDims);
    std::vector<size_t> anReqCount(nDims);
    std::vector<int64_t> anSrcStep(nDims);
    for (size_t i = 0; i < nDims; ++i)
    {
        const uint64_t nSrcSize = srcDims[i]->GetSize();
        if (m_anSrcOffset[i] >= nSrcSize)
        {
            QOXError(QE_Failure, QOXE_Generic, "Invalid SourceSlab.offset");
            return false;
        }
        if (m_anCount[i] == 0)
        {
            /* The slab covers what the source holds from its offset on,
             * whatever the request. */
            const uint64_t nStep = std::max<uint64_t>(m_anStep[i], 1);
            m_anCount[i] = (nSrcSize - m_anSrcOffset[i] + nStep - 1) / nStep;
        }
        const uint64_t nRangeStart = m_anDstOffset[i];
        uint64_t nRangeEnd = 0;
        if (!VOXAMDAddU64(m_anDstOffset[i], m_anCount[i], nRangeEnd))
            nRangeEnd = std::numeric_limits<uint64_t>::max();
        std::vector<uint64_t> anFirst;
        std::vector<size_t> anN;
        if (!ComputeOverlap(1, arrayStartIdx + i, count + i, arrayStep + i,
                            bufferStride + i, nBufEltSize, &nRangeStart,
                            &nRangeEnd, anFirst, anN, pabyDst))
            return true;
        anSrcStart[i] =
            m_anSrcOffset[i] + (anFirst[0] - m_anDstOffset[i]) * m_anStep[i];
        anReqCount[i] = anN[0];
        if (m_anStep[i] > static_cast<uint64_t>(INT64_MAX) ||
            !VOXAMDMulI64(static_cast<int64_t>(m_anStep[i]), arrayStep[i],
                          anSrcStep[i]))
        {
            QOXError(QE_Failure, QOXE_Generic, "Integer overflow");
            return false;
        }
    }
    return poArray->Read(anSrcStart.data(), anReqCount.data(),
                         anSrcStep.data(), bufferStride, bufferDataType,
                         pabyDst);
}

void VRTMDArraySourceFromArray::Serialize(QOXXMLNode *psParent,
                                          const char *pszVRTPath) const
{
    QOXXMLNode *psSource = QOXCreateXMLNode(psParent, QXT_Element, "Source");
    if (m_bRelativeToVRTSet)
    {
        QOXXMLNode *psFilename = QOXCreateXMLElementAndValue(
            psSource, "SourceFilename", m_osFilename.c_str());
        if (m_bRelativeToVRT)
            QOXAddXMLAttributeAndValue(psFilename, "relativetoVRT", "1");
    }
    else
    {
        int bRelativeToVRT = FALSE;
        const char *pszSourceFilename = QOXExtractRelativePath(
            pszVRTPath ? pszVRTPath : "", m_osFilename.c_str(),
            &bRelativeToVRT);
        QOXXMLNode *psFilename = QOXCreateXMLElementAndValue(
            psSource, "SourceFilename", pszSourceFilename);
        if (bRelativeToVRT)
            QOXAddXMLAttributeAndValue(psFilename, "relativetoVRT", "1");
    }
    if (!m_osArray.empty())
        QOXCreateXMLElementAndValue(psSource, "SourceArray", m_osArray.c_str());
    else
        QOXCreateXMLElementAndValue(psSource, "SourceBand", m_osBand.c_str());
    if (!m_anTransposedAxis.empty())
    {
        std::string osTranspose;
        for (size_t i = 0; i < m_anTransposedAxis.size(); ++i)
        {
            if (i > 0)
                osTranspose += ',';
            osTranspose += QOXSPrintf("%d", m_anTransposedAxis[i]);
        }
        QOXCreateXMLElementAndValue(psSource, "SourceTranspose",
                                    osTranspose.c_str());
    }
    if (!m_osViewExpr.empty())
        QOXCreateXMLElementAndValue(psSource, "SourceView",
                                    m_osViewExpr.c_str());
    if (m_poDstArray->GetDimensionCount() > 0)
    {
        QOXXMLNode *psSourceSlab =
            QOXCreateXMLNode(psSource, QXT_Element, "SourceSlab");
        QOXAddXMLAttributeAndValue(psSourceSlab, "offset",
                                   JoinU64(m_anSrcOffset).c_str());
        QOXAddXMLAttributeAndValue(psSourceSlab, "count",
                                   JoinU64(m_anCount).c_str());
        QOXAddXMLAttributeAndValue(psSourceSlab, "step",
                                   JoinU64(m_anStep).c_str());
        QOXXMLNode *psDestSlab =
            QOXCreateXMLNode(psSource, QXT_Element, "DestSlab");
        QOXAddXMLAttributeAndValue(psDestSlab, "offset",
                                   JoinU64(m_anDstOffset).c_str());
    }
}
