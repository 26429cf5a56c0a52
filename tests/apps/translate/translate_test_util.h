// Helpers of the translate utility's tests: argument vectors, in-memory
// sources and the numpy/tifffile oracle.
#ifndef VOXA_TESTS_APPS_TRANSLATE_UTIL_H_INCLUDED
#define VOXA_TESTS_APPS_TRANSLATE_UTIL_H_INCLUDED

#include <gtest/gtest.h>

#include "common/python_oracle.h"
#include "common/report_catcher.h"
#include "common/test_files.h"
#include "qox_string.h"
#include "voxa.h"
#include "voxa_priv.h"
#include "voxa_utils.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace translatetest
{

inline void RegisterDrivers()
{
    static bool bDone = false;
    if (!bDone)
    {
        VOXAAllRegister();
        bDone = true;
    }
}

/* A null-terminated argument vector that owns its strings. */
class Argv
{
    QOXStringList m_aosList{};

  public:
    Argv(std::initializer_list<const char *> aoArgs)
    {
        for (const char *pszArg : aoArgs)
            m_aosList.AddString(pszArg);
    }
    explicit Argv(const std::vector<std::string> &aosArgs)
    {
        for (const auto &osArg : aosArgs)
            m_aosList.AddString(osArg.c_str());
    }
    char **List()
    {
        return m_aosList.List();
    }
};

struct DatasetCloser
{
    void operator()(VOXADataset *poDS) const
    {
        if (poDS)
            VOXAClose(VOXADataset::ToHandle(poDS));
    }
};
using DatasetPtr = std::unique_ptr<VOXADataset, DatasetCloser>;

inline DatasetPtr Wrap(VOXADatasetH hDS)
{
    return DatasetPtr(VOXADataset::FromHandle(hDS));
}

struct TranslateOptionsFree
{
    void operator()(VOXATranslateOptions *p) const
    {
        VOXATranslateOptionsFree(p);
    }
};
using TranslateOptionsPtr =
    std::unique_ptr<VOXATranslateOptions, TranslateOptionsFree>;

inline TranslateOptionsPtr MakeOptions(std::initializer_list<const char *> aoArgs)
{
    Argv oArgv(aoArgs);
    return TranslateOptionsPtr(VOXATranslateOptionsNew(oArgv.List(), nullptr));
}

/* Translates with the options of aoArgs; null when parsing or translating
 * failed. */
inline DatasetPtr Translate(const std::string &osDest, VOXADataset *poSrc,
                            std::initializer_list<const char *> aoArgs,
                            int *pbUsageError = nullptr)
{
    auto poOptions = MakeOptions(aoArgs);
    if (!poOptions)
        return nullptr;
    return Wrap(VOXATranslate(osDest.c_str(), VOXADataset::ToHandle(poSrc),
                              poOptions.get(), pbUsageError));
}

/* Runs a Python snippet that prints "OK" when its checks pass; returns its
 * output for the failure message. */
inline std::string RunOracle(const std::string &osScript)
{
    std::string osOut;
    voxatest::RunPythonScript("import numpy as np\nimport tifffile\n" +
                                  osScript,
                              osOut);
    return osOut;
}

}  // namespace translatetest

#endif
