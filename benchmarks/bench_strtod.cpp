// QOXAtof and kin against the C library's strtod on the same texts.
#include <benchmark/benchmark.h>

#include "qox_conv.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

namespace
{

/* Long texts ("%.17g" of random doubles) and short ones ("%.3f" of
 * coordinates), as headers and CSV files hold them. */
const std::vector<std::string> &Texts(bool bShort, char chSeparator = '.')
{
    static std::vector<std::string> aoTexts[2][2];
    std::vector<std::string> &aoOut = aoTexts[bShort][chSeparator == ','];
    if (aoOut.empty())
    {
        std::mt19937_64 oRandom(42);
        std::uniform_real_distribution<double> oDist(-180.0, 180.0);
        const locale_t hOld = uselocale(newlocale(LC_ALL_MASK, "C", nullptr));
        for (int i = 0; i < 4096; ++i)
        {
            char szBuf[64];
            if (bShort)
                snprintf(szBuf, sizeof(szBuf), "%.3f", oDist(oRandom));
            else
                snprintf(szBuf, sizeof(szBuf), "%.17g",
                         oDist(oRandom) * std::pow(10.0, (i % 40) - 20));
            if (chSeparator != '.')
            {
                char *p = strchr(szBuf, '.');
                if (p != nullptr)
                    *p = chSeparator;
            }
            aoOut.emplace_back(szBuf);
        }
        uselocale(hOld);
    }
    return aoOut;
}

void BM_strtod(benchmark::State &state)
{
    const auto &aoTexts = Texts(state.range(0) != 0);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(strtod(aoTexts[i].c_str(), nullptr));
        i = (i + 1) & 4095;
    }
}

void BM_QOXAtof(benchmark::State &state)
{
    const auto &aoTexts = Texts(state.range(0) != 0);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(QOXAtof(aoTexts[i].c_str()));
        i = (i + 1) & 4095;
    }
}

void BM_QOXStrtod(benchmark::State &state)
{
    const auto &aoTexts = Texts(state.range(0) != 0);
    size_t i = 0;
    char *pszEnd = nullptr;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(QOXStrtod(aoTexts[i].c_str(), &pszEnd));
        benchmark::DoNotOptimize(pszEnd);
        i = (i + 1) & 4095;
    }
}

void BM_QOXAtofDelimComma(benchmark::State &state)
{
    const auto &aoTexts = Texts(state.range(0) != 0, ',');
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(QOXAtofDelim(aoTexts[i].c_str(), ','));
        i = (i + 1) & 4095;
    }
}

}  // namespace

// Argument 0: "%.17g" texts; 1: short "%.3f" texts.
BENCHMARK(BM_strtod)->Arg(0)->Arg(1);
BENCHMARK(BM_QOXAtof)->Arg(0)->Arg(1);
BENCHMARK(BM_QOXStrtod)->Arg(0)->Arg(1);
BENCHMARK(BM_QOXAtofDelimComma)->Arg(0)->Arg(1);
