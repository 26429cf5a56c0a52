/*
 * voxamultidim_group.cpp: the attribute-holder interface and the group
 * base class: neutral defaults, navigation by full path, the search of an
 * array through the tree and the recursive clearing of statistics.
 */
#include "voxa_multidim.h"

#include "qox_error.h"
#include "qox_string.h"

#include <deque>
#include <set>

/* ------------------------------------------------------------------------ */
/*      VOXAIHasAttribute                                                   */
/* ------------------------------------------------------------------------ */

VOXAIHasAttribute::~VOXAIHasAttribute() = default;

std::shared_ptr<VOXAAttribute>
VOXAIHasAttribute::GetAttributeFromAttributes(const std::string &osName) const
{
    for (const auto &poAttr : GetAttributes(nullptr))
    {
        if (poAttr->GetName() == osName)
            return poAttr;
    }
    return nullptr;
}

std::shared_ptr<VOXAAttribute>
VOXAIHasAttribute::GetAttribute(const std::string &osName) const
{
    return GetAttributeFromAttributes(osName);
}

std::vector<std::shared_ptr<VOXAAttribute>>
VOXAIHasAttribute::GetAttributes(QSLConstList) const
{
    return {};
}

std::shared_ptr<VOXAAttribute>
VOXAIHasAttribute::CreateAttribute(const std::string &,
                                   const std::vector<uint64_t> &,
                                   const VOXAExtendedDataType &, QSLConstList)
{
    QOXError(QE_Failure, QOXE_Unsupported, "CreateAttribute() not implemented");
    return nullptr;
}

/* ------------------------------------------------------------------------ */
/*      VOXAGroup                                                           */
/* ------------------------------------------------------------------------ */

VOXAGroup::VOXAGroup(const std::string &osParentName, const std::string &osName)
    : m_osName(osParentName.empty() ? std::string("/") : osName),
      m_osFullName(osParentName.empty() ? std::string("/")
                   : osParentName == "/" ? "/" + osName
                                         : osParentName + "/" + osName)
{
}

VOXAGroup::~VOXAGroup() = default;

std::vector<std::string> VOXAGroup::GetMDArrayNames(QSLConstList) const
{
    return {};
}

std::shared_ptr<VOXAMDArray> VOXAGroup::OpenMDArray(const std::string &,
                                                    QSLConstList) const
{
    return nullptr;
}

std::vector<std::string> VOXAGroup::GetGroupNames(QSLConstList) const
{
    return {};
}

std::shared_ptr<VOXAGroup> VOXAGroup::OpenGroup(const std::string &,
                                                QSLConstList) const
{
    return nullptr;
}

std::vector<std::string> VOXAGroup::GetVectorLayerNames(QSLConstList) const
{
    return {};
}

ZEKLayer *VOXAGroup::OpenVectorLayer(const std::string &, QSLConstList) const
{
    return nullptr;
}

std::vector<std::shared_ptr<VOXADimension>>
VOXAGroup::GetDimensions(QSLConstList) const
{
    return {};
}

std::shared_ptr<VOXAGroup> VOXAGroup::CreateGroup(const std::string &,
                                                  QSLConstList)
{
    QOXError(QE_Failure, QOXE_Unsupported, "CreateGroup() not implemented");
    return nullptr;
}

std::shared_ptr<VOXADimension>
VOXAGroup::CreateDimension(const std::string &, const std::string &,
                           const std::string &, uint64_t, QSLConstList)
{
    QOXError(QE_Failure, QOXE_Unsupported, "CreateDimension() not implemented");
    return nullptr;
}

std::shared_ptr<VOXAMDArray>
VOXAGroup::CreateMDArray(const std::string &,
                         const std::vector<std::shared_ptr<VOXADimension>> &,
                         const VOXAExtendedDataType &, QSLConstList)
{
    QOXError(QE_Failure, QOXE_Unsupported, "CreateMDArray() not implemented");
    return nullptr;
}

QSLConstList VOXAGroup::GetStructuralInfo() const
{
    return nullptr;
}

void VOXAGroup::ClearStatistics()
{
    for (const auto &osName : GetGroupNames(nullptr))
    {
        auto poSubGroup = OpenGroup(osName, nullptr);
        if (poSubGroup)
            poSubGroup->ClearStatistics();
    }
    for (const auto &osName : GetMDArrayNames(nullptr))
    {
        auto poArray = OpenMDArray(osName, nullptr);
        if (poArray)
            poArray->ClearStatistics();
    }
}

/* ------------------------------------------------------------------------ */
/*      Navigation by full path                                             */
/* ------------------------------------------------------------------------ */

const VOXAGroup *
VOXAGroup::GetInnerMostGroup(const std::string &osPathOrArrayOrDim,
                             std::shared_ptr<VOXAGroup> &curGroupHolder,
                             std::string &osLastPart) const
{
    if (osPathOrArrayOrDim.empty() || osPathOrArrayOrDim[0] != '/')
        return nullptr;
    const QOXStringList aosTokens(
        QSLTokenizeString2(osPathOrArrayOrDim.c_str(), "/", 0), TRUE);
    const int nTokens = aosTokens.size();
    if (nTokens == 0)
        return nullptr;

    const VOXAGroup *poCurGroup = this;
    for (int i = 0; i < nTokens - 1; ++i)
    {
        curGroupHolder = poCurGroup->OpenGroup(aosTokens[i], nullptr);
        if (!curGroupHolder)
        {
            QOXError(QE_Failure, QOXE_Generic, "Cannot find group %s",
                     aosTokens[i]);
            return nullptr;
        }
        poCurGroup = curGroupHolder.get();
    }
    osLastPart = aosTokens[nTokens - 1];
    return poCurGroup;
}

std::shared_ptr<VOXAGroup>
VOXAGroup::OpenGroupFromFullname(const std::string &osFullName,
                                 QSLConstList papszOptions) const
{
    std::string osName;
    std::shared_ptr<VOXAGroup> curGroupHolder;
    const VOXAGroup *poGroup =
        GetInnerMostGroup(osFullName, curGroupHolder, osName);
    if (poGroup == nullptr)
        return nullptr;
    return poGroup->OpenGroup(osName, papszOptions);
}

std::shared_ptr<VOXAMDArray>
VOXAGroup::OpenMDArrayFromFullname(const std::string &osFullName,
                                   QSLConstList papszOptions) const
{
    std::string osName;
    std::shared_ptr<VOXAGroup> curGroupHolder;
    const VOXAGroup *poGroup =
        GetInnerMostGroup(osFullName, curGroupHolder, osName);
    if (poGroup == nullptr)
        return nullptr;
    return poGroup->OpenMDArray(osName, papszOptions);
}

std::shared_ptr<VOXADimension>
VOXAGroup::OpenDimensionFromFullname(const std::string &osFullName) const
{
    std::string osName;
    std::shared_ptr<VOXAGroup> curGroupHolder;
    const VOXAGroup *poGroup =
        GetInnerMostGroup(osFullName, curGroupHolder, osName);
    if (poGroup == nullptr)
        return nullptr;
    for (const auto &poDim : poGroup->GetDimensions(nullptr))
    {
        if (poDim->GetName() == osName)
            return poDim;
    }
    return nullptr;
}

std::shared_ptr<VOXAMDArray>
VOXAGroup::ResolveMDArray(const std::string &osName,
                          const std::string &osStartingPath,
                          QSLConstList papszOptions) const
{
    if (!osName.empty() && osName[0] == '/')
    {
        auto poArray = OpenMDArrayFromFullname(osName, papszOptions);
        if (poArray)
            return poArray;
    }

    std::string osPath(osStartingPath);
    // Full names of the groups queued as subgroups, so that climbing to an
    // ancestor does not search again what was already searched below it.
    std::set<std::string> oSetAlreadyVisited;

    while (true)
    {
        const bool bFromThis = osPath.empty() || osPath == "/";
        std::deque<std::shared_ptr<VOXAGroup>> oQueue;
        bool bSearch = bFromThis;
        if (!bFromThis)
        {
            std::shared_ptr<VOXAGroup> curGroupHolder;
            std::string osLastPart;
            const VOXAGroup *poGroupPtr =
                GetInnerMostGroup(osPath, curGroupHolder, osLastPart);
            std::shared_ptr<VOXAGroup> poStart;
            if (poGroupPtr != nullptr)
                poStart = poGroupPtr->OpenGroup(osLastPart, nullptr);
            if (poStart && oSetAlreadyVisited.find(poStart->GetFullName()) ==
                               oSetAlreadyVisited.end())
            {
                oQueue.push_back(poStart);
                bSearch = true;
            }
        }

        if (bSearch)
        {
            bool bFirst = true;
            while (bFirst || !oQueue.empty())
            {
                std::shared_ptr<VOXAGroup> poHolder;
                const VOXAGroup *poGroup = this;
                if (!(bFirst && bFromThis))
                {
                    poHolder = oQueue.front();
                    oQueue.pop_front();
                    poGroup = poHolder.get();
                }
                bFirst = false;

                auto poArray = poGroup->OpenMDArray(osName, papszOptions);
                if (poArray)
                    return poArray;

                for (const auto &osSubName : poGroup->GetGroupNames(nullptr))
                {
                    auto poSubGroup = poGroup->OpenGroup(osSubName, nullptr);
                    if (poSubGroup &&
                        oSetAlreadyVisited.insert(poSubGroup->GetFullName())
                            .second)
                    {
                        oQueue.push_back(poSubGroup);
                    }
                }
            }
        }

        if (bFromThis)
            break;
        const size_t nPos = osPath.rfind('/');
        if (nPos == std::string::npos)
            break;
        if (nPos == 0)
            osPath = "/";
        else
            osPath.resize(nPos);
    }
    return nullptr;
}
