/*
 * voxamultidim_dimension.cpp: dimensions, and the dimension that refers to
 * its indexing variable without keeping it alive.
 */
#include "voxa_multidim.h"

#include "voxa_multidim_p.h"

#include "qox_error.h"

VOXADimension::VOXADimension(const std::string &osParentName,
                             const std::string &osName,
                             const std::string &osType,
                             const std::string &osDirection, uint64_t nSize)
    : m_osName(osName), m_osFullName(VOXAMDBuildFullName(osParentName, osName)),
      m_osType(osType), m_osDirection(osDirection), m_nSize(nSize)
{
}

VOXADimension::~VOXADimension() = default;

std::shared_ptr<VOXAMDArray> VOXADimension::GetIndexingVariable() const
{
    return nullptr;
}

bool VOXADimension::SetIndexingVariable(std::shared_ptr<VOXAMDArray>)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "SetIndexingVariable() not implemented");
    return false;
}

VOXADimensionWeakIndexingVar::VOXADimensionWeakIndexingVar(
    const std::string &osParentName, const std::string &osName,
    const std::string &osType, const std::string &osDirection, uint64_t nSize)
    : VOXADimension(osParentName, osName, osType, osDirection, nSize)
{
}

VOXADimensionWeakIndexingVar::~VOXADimensionWeakIndexingVar() = default;

std::shared_ptr<VOXAMDArray>
VOXADimensionWeakIndexingVar::GetIndexingVariable() const
{
    return m_poIndexingVariable.lock();
}

bool VOXADimensionWeakIndexingVar::SetIndexingVariable(
    std::shared_ptr<VOXAMDArray> poIndexingVariable)
{
    m_poIndexingVariable = poIndexingVariable;
    return true;
}
