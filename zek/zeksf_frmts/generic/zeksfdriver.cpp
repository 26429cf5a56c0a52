/*
 * zeksfdriver.cpp: the vector driver of the older programming model and
 * its default answers for creating and deleting data sources.
 */
#include "zeksf_frmts.h"

#include "qox_error.h"

ZEKSFDriver::~ZEKSFDriver() = default;

ZEKDataSource *ZEKSFDriver::CreateDataSource(const char *, char **)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "CreateDataSource() not supported by this driver.\n");
    return nullptr;
}

ZEKErrorCode ZEKSFDriver::DeleteDataSource(const char *)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "DeleteDataSource() not supported by this driver.");
    return ZEKERR_UNSUPPORTED_OPERATION;
}
