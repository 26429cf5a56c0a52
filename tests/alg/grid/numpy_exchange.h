// Arrays handed to and from the numpy oracle as raw little-endian files in
// a scratch directory, so that no number goes through text and a locale.
// Shared by the gridding and raster-analysis test groups.
#ifndef VOXA_TESTS_ALG_NUMPY_EXCHANGE_H_INCLUDED
#define VOXA_TESTS_ALG_NUMPY_EXCHANGE_H_INCLUDED

#include "../../common/python_oracle.h"
#include "../../common/test_files.h"
#include "qox_string.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace numpyx
{

class Exchange
{
  public:
    Exchange() : m_oDir("voxa_numpyx")
    {
    }

    template <class T>
    void Put(const std::string &osName, const std::vector<T> &a)
    {
        std::ofstream oOut(m_oDir.Path(osName), std::ios::binary);
        oOut.write(reinterpret_cast<const char *>(a.data()),
                   static_cast<std::streamsize>(a.size() * sizeof(T)));
    }

    template <class T> std::vector<T> Get(const std::string &osName) const
    {
        std::ifstream oIn(m_oDir.Path(osName), std::ios::binary);
        std::vector<T> a;
        T v;
        while (oIn.read(reinterpret_cast<char *>(&v), sizeof(T)))
            a.push_back(v);
        return a;
    }

    /* Runs the script with D bound to the exchange directory (a helper
     * D(name) gives a path in it); false, with the output in osOut, when
     * it fails. */
    bool Run(const std::string &osScript, std::string &osOut) const
    {
        const std::string osPrefix = "import os\nimport numpy as np\n"
                                     "def D(n):\n    return os.path.join('" +
                                     m_oDir.Dir() + "', n)\n";
        return voxatest::RunPythonScript(osPrefix + osScript, osOut);
    }

    const std::string &Dir() const
    {
        return m_oDir.Dir();
    }

  private:
    voxatest::ScratchDir m_oDir;
};

/* A number as Python reads it, whatever the locale. */
inline std::string Num(double dfValue)
{
    char szBuf[64];
    QOXsnprintf(szBuf, sizeof(szBuf), "%.17g", dfValue);
    return szBuf;
}

/* A small deterministic generator, the same on every platform. */
class Lcg
{
  public:
    explicit Lcg(uint64_t nSeed) : m_n(nSeed)
    {
    }
    /* Uniform in [0, 1). */
    double Next()
    {
        m_n = m_n * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(m_n >> 11) / 9007199254740992.0;
    }
    double Uniform(double a, double b)
    {
        return a + (b - a) * Next();
    }

  private:
    uint64_t m_n;
};

}  // namespace numpyx

#endif
