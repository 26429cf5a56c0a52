// An owning pointer to a dataset for tests: the dataset's reference is
// released when the pointer goes, so a failed assertion leaks nothing.
#ifndef VOXA_TEST_DATASET_PTR_H_INCLUDED
#define VOXA_TEST_DATASET_PTR_H_INCLUDED

#include "voxa_priv.h"

#include <memory>

namespace voxatest
{

struct DatasetCloser
{
    void operator()(VOXADataset *poDS) const
    {
        if (poDS != nullptr)
            poDS->ReleaseRef();
    }
};
using DatasetPtr = std::unique_ptr<VOXADataset, DatasetCloser>;

}  // namespace voxatest

#endif /* VOXA_TEST_DATASET_PTR_H_INCLUDED */
