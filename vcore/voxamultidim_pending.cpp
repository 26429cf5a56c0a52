/*
 * voxamultidim_pending.cpp: stand-in for the resampled-array operation,
 * whose implementation lives with the resampled-array module. It fails
 * with a report and is deleted from here when that module provides the
 * real definition.
 */
#include "voxa_multidim.h"

#include "qox_error.h"

std::shared_ptr<VOXAMDArray> VOXAMDArray::GetResampled(
    const std::vector<std::shared_ptr<VOXADimension>> &, VOXARIOResampleAlg,
    const ZEKSpatialReference *, QSLConstList) const
{
    QOXError(QE_Failure, QOXE_Unsupported, "GetResampled() not implemented");
    return nullptr;
}
