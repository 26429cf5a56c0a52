/*
 * zekdatasource.cpp: the data source of the older vector programming
 * model. It is a dataset in every respect; only its name accessor is its
 * own.
 */
#include "zeksf_frmts.h"

ZEKDataSource::ZEKDataSource() = default;

ZEKDataSource::~ZEKDataSource() = default;

void ZEKDataSource::DestroyDataSource(ZEKDataSource *poDS)
{
    delete poDS;
}
