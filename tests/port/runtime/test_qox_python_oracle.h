// Expected values computed at test time by the system's Python 3 (hashlib,
// hmac, base64, datetime), an implementation independent of the library.
#ifndef TEST_QOX_PYTHON_ORACLE_H_INCLUDED
#define TEST_QOX_PYTHON_ORACLE_H_INCLUDED

#include "common/python_oracle.h"

#include <sstream>
#include <string>
#include <vector>

// Runs the script with /usr/bin/python3 and returns its standard output as
// lines in aosLines. False when the interpreter is missing or the script
// fails (the caller then skips).
inline bool RunPythonOracle(const std::string &osScript,
                            std::vector<std::string> &aosLines)
{
    std::string osOut;
    const bool bOK =
        voxatest::RunPythonScript(osScript, osOut, /* bWithStderr = */ false);
    aosLines.clear();
    std::istringstream oIn(osOut);
    std::string osLine;
    while (std::getline(oIn, osLine))
        aosLines.push_back(osLine);
    return bOK;
}

// Test bytes that both sides can generate: byte i is (i * 37 + 11) mod 256.
inline std::string OracleTestBytes(size_t nLen)
{
    std::string osData(nLen, '\0');
    for (size_t i = 0; i < nLen; ++i)
        osData[i] = static_cast<char>((i * 37 + 11) & 255);
    return osData;
}

// The same bytes in Python.
constexpr const char *ORACLE_PY_TEST_BYTES =
    "def test_bytes(n):\n"
    "    return bytes((i * 37 + 11) & 255 for i in range(n))\n";

inline std::string OracleHex(const unsigned char *pabyData, size_t nLen)
{
    static const char achHex[] = "0123456789abcdef";
    std::string osHex;
    for (size_t i = 0; i < nLen; ++i)
    {
        osHex += achHex[pabyData[i] >> 4];
        osHex += achHex[pabyData[i] & 15];
    }
    return osHex;
}

#endif
