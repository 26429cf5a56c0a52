/*
 * voxamultidim_pending.cpp: stand-ins for the virtual operations of
 * groups and arrays whose implementations live with the view, statistics,
 * classic-dataset and copy modules. Each stand-in fails with a report (or,
 * for the cache lookup of reads, finds nothing) and is deleted from here
 * when its module provides the real definition.
 */
#include "voxa_multidim.h"

#include "qox_error.h"

std::shared_ptr<VOXAMDArray>
VOXAMDArray::GetView(const std::string &, bool, std::vector<ViewSpec> &) const
{
    QOXError(QE_Failure, QOXE_Unsupported, "GetView() not implemented");
    return nullptr;
}

std::shared_ptr<VOXAMDArray>
VOXAMDArray::Transpose(const std::vector<int> &) const
{
    QOXError(QE_Failure, QOXE_Unsupported, "Transpose() not implemented");
    return nullptr;
}

std::shared_ptr<VOXAMDArray> VOXAMDArray::GetMask(QSLConstList) const
{
    QOXError(QE_Failure, QOXE_Unsupported, "GetMask() not implemented");
    return nullptr;
}

VOXADataset *VOXAMDArray::AsClassicDataset(size_t, size_t) const
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "AsClassicDataset() not implemented");
    return nullptr;
}

QOXErr VOXAMDArray::GetStatistics(bool, bool, double *, double *, double *,
                                  double *, uint64_t *, VOXAProgressCallback,
                                  void *)
{
    QOXError(QE_Failure, QOXE_Unsupported, "GetStatistics() not implemented");
    return QE_Failure;
}

bool VOXAMDArray::ComputeStatistics(bool, double *, double *, double *,
                                    double *, uint64_t *, VOXAProgressCallback,
                                    void *)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "ComputeStatistics() not implemented");
    return false;
}

bool VOXAMDArray::CopyFrom(VOXADataset *, const VOXAMDArray *, bool,
                           uint64_t &, const uint64_t, VOXAProgressCallback,
                           void *)
{
    QOXError(QE_Failure, QOXE_Unsupported, "CopyFrom() not implemented");
    return false;
}

std::shared_ptr<VOXAGroup> VOXAMDArray::GetCacheRootGroup(bool,
                                                          std::string &) const
{
    return nullptr;
}

bool VOXAGroup::CopyFrom(const std::shared_ptr<VOXAGroup> &, VOXADataset *,
                         const std::shared_ptr<VOXAGroup> &, bool, uint64_t &,
                         const uint64_t, VOXAProgressCallback, void *,
                         QSLConstList)
{
    QOXError(QE_Failure, QOXE_Unsupported, "CopyFrom() not implemented");
    return false;
}
