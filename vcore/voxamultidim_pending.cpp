/*
 * voxamultidim_pending.cpp: stand-ins for the array operations whose
 * implementations live with the view, mask, unscaled, resampled and
 * classic-dataset modules. Each stand-in fails with a report and is
 * deleted from here when its module provides the real definition.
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

std::shared_ptr<VOXAMDArray> VOXAMDArray::GetUnscaled() const
{
    QOXError(QE_Failure, QOXE_Unsupported, "GetUnscaled() not implemented");
    return nullptr;
}

std::shared_ptr<VOXAMDArray> VOXAMDArray::GetResampled(
    const std::vector<std::shared_ptr<VOXADimension>> &, VOXARIOResampleAlg,
    const ZEKSpatialReference *, QSLConstList) const
{
    QOXError(QE_Failure, QOXE_Unsupported, "GetResampled() not implemented");
    return nullptr;
}
