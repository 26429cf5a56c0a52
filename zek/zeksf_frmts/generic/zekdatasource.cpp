/*
 * zekdatasource.cpp: the data source of the older vector programming
 * model. It is a dataset in every respect; only its name accessor is its
 * own.
 */
#include "zeksf_frmts.h"
#include "zekwriterdatasource_p.h"

#include "qox_error.h"

ZEKDataSource::ZEKDataSource() = default;

ZEKDataSource::~ZEKDataSource() = default;

void ZEKDataSource::DestroyDataSource(ZEKDataSource *poDS)
{
    delete poDS;
}

VUQLFILE *ZEKCreateWriterOutput(const char *pszName, const char *pszDriver,
                                std::string &osName)
{
    if (strcmp(pszName, "/dev/stdout") == 0)
        pszName = "/vuqstdout/";
    osName = pszName;

    VUQStatBufL sStat;
    if (VUQStatL(pszName, &sStat) == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "You have to delete %s before being able to create it with "
                 "the %s driver",
                 pszName, pszDriver);
        return nullptr;
    }

    VUQLFILE *fp = VUQFOpenL(pszName, "w");
    if (fp == nullptr)
        QOXError(QE_Failure, QOXE_CannotOpen, "Failed to create %s file %s.",
                 pszDriver, pszName);
    return fp;
}
