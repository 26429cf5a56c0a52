// Helpers of the JSON tests: a scratch directory and a check of JSON texts
// against Python's json module, the independent reference.
#ifndef TEST_QOX_JSON_UTIL_H_INCLUDED
#define TEST_QOX_JSON_UTIL_H_INCLUDED

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace qox_json_test
{

constexpr const char *PYTHON = "/usr/bin/python3";

inline bool HavePython()
{
    return access(PYTHON, X_OK) == 0;
}

// A directory removed with its content when the object goes.
class ScratchDir
{
  public:
    ScratchDir()
    {
        std::string osTemplate =
            (std::filesystem::temp_directory_path() / "qoxjson_XXXXXX").string();
        if (mkdtemp(&osTemplate[0]) != nullptr)
            m_osDir = osTemplate;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!m_osDir.empty())
            std::filesystem::remove_all(m_osDir, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    bool IsOK() const
    {
        return !m_osDir.empty();
    }
    std::string Path(const std::string &osName) const
    {
        return m_osDir + "/" + osName;
    }
    std::string Write(const std::string &osName, const std::string &osContent) const
    {
        const std::string osPath = Path(osName);
        std::ofstream oStream(osPath, std::ios::binary);
        oStream << osContent;
        return osPath;
    }

  private:
    std::string m_osDir{};
};

// Runs a Python script with one argument; returns its standard output and
// error, and in nStatus the exit status.
inline std::string RunPython(const ScratchDir &oDir, const std::string &osScript,
                             const std::string &osArg, int &nStatus)
{
    const std::string osScriptPath = oDir.Write("check.py", osScript);
    const std::string osCmd =
        std::string(PYTHON) + " " + osScriptPath + " " + osArg + " 2>&1";
    std::string osOut;
    nStatus = -1;
    FILE *fp = popen(osCmd.c_str(), "r");
    if (fp == nullptr)
        return osOut;
    char szBuf[4096];
    size_t nRead;
    while ((nRead = fread(szBuf, 1, sizeof(szBuf), fp)) > 0)
        osOut.append(szBuf, nRead);
    nStatus = pclose(fp);
    return osOut;
}

// Compares, for every pair (reference, candidate), the values that Python's
// json module reads from the two texts. The comparison goes through
// json.dumps, so 1 and 1.0, or 0.0 and -0.0, differ. Returns the
// disagreements, one per line; empty when all agree.
inline std::string PythonDisagreements(
    const std::vector<std::pair<std::string, std::string>> &aoPairs)
{
    ScratchDir oDir;
    EXPECT_TRUE(oDir.IsOK());
    for (size_t i = 0; i < aoPairs.size(); ++i)
    {
        oDir.Write("case" + std::to_string(i) + ".ref", aoPairs[i].first);
        oDir.Write("case" + std::to_string(i) + ".out", aoPairs[i].second);
    }
    const char *pszScript = R"PY(
import glob, json, sys
def canon(path):
    with open(path, encoding='utf-8') as f:
        text = f.read()
    try:
        return json.dumps(json.loads(text))
    except ValueError as e:
        return 'INVALID: %s: %r' % (e, text)
n = 0
for ref in sorted(glob.glob(sys.argv[1] + '/*.ref')):
    a = canon(ref)
    b = canon(ref[:-4] + '.out')
    if a != b:
        print('%s: expected %s, got %s' % (ref, a, b))
    n += 1
print('checked %d' % n)
)PY";
    int nStatus = 0;
    std::string osOut = RunPython(oDir, pszScript, oDir.Path(""), nStatus);
    EXPECT_EQ(nStatus, 0) << osOut;
    const std::string osTrailer =
        "checked " + std::to_string(aoPairs.size()) + "\n";
    if (osOut.size() >= osTrailer.size() &&
        osOut.compare(osOut.size() - osTrailer.size(), osTrailer.size(),
                      osTrailer) == 0)
        osOut.resize(osOut.size() - osTrailer.size());
    else
        osOut += "(python did not check every case)";
    return osOut;
}

}  // namespace qox_json_test

#endif
