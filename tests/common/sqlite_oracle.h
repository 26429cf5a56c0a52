// The sqlite3 shell as an oracle: tests write one script holding the table,
// its rows and every case, each case's output introduced by a "#<index>"
// line, and compare what the shell printed with their own results.
#ifndef SQLITE_ORACLE_H
#define SQLITE_ORACLE_H

#include <cstdio>
#include <cstdlib>
#include <locale>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace sqliteoracle
{

inline bool Available()
{
    static const bool bAvailable =
        system("sqlite3 -version > /dev/null 2>&1") == 0;
    return bAvailable;
}

/** A text literal, or NULL. */
inline std::string SqlText(const std::optional<std::string> &osValue)
{
    if (!osValue)
        return "NULL";
    std::string osOut = "'";
    for (const char ch : *osValue)
    {
        if (ch == '\'')
            osOut += '\'';
        osOut += ch;
    }
    return osOut + "'";
}

/** A number literal in the C locale with every digit kept, or NULL. */
template <class T> std::string SqlNumber(const std::optional<T> &oValue)
{
    if (!oValue)
        return "NULL";
    std::ostringstream oStream;
    oStream.imbue(std::locale::classic());
    oStream.precision(17);
    oStream << *oValue;
    return oStream.str();
}

/** The line that introduces the output of case nIndex. */
inline std::string CaseMarker(size_t nIndex)
{
    return "SELECT '#" + std::to_string(nIndex) + "';\n";
}

/** Runs the script on an in-memory database; standard error is mixed in,
 * so a failing statement shows up among its case's lines. */
inline std::string RunScript(const std::string &osScript)
{
    char szPath[] = "/tmp/sqlite_oracle_XXXXXX";
    const int nFD = mkstemp(szPath);
    if (nFD < 0)
        return std::string();
    FILE *fp = fdopen(nFD, "w");
    fwrite(osScript.data(), 1, osScript.size(), fp);
    fclose(fp);

    const std::string osCommand =
        std::string("sqlite3 -batch :memory: < ") + szPath + " 2>&1";
    std::string osOutput;
    FILE *fpPipe = popen(osCommand.c_str(), "r");
    if (fpPipe != nullptr)
    {
        char achBuf[4096];
        size_t nRead;
        while ((nRead = fread(achBuf, 1, sizeof(achBuf), fpPipe)) > 0)
            osOutput.append(achBuf, nRead);
        pclose(fpPipe);
    }
    unlink(szPath);
    return osOutput;
}

/** The output lines of each case, by index; a case without lines still
 * has an entry. */
inline std::map<size_t, std::vector<std::string>>
SplitCases(const std::string &osOutput)
{
    std::map<size_t, std::vector<std::string>> oOut;
    std::istringstream oLines(osOutput);
    std::string osLine;
    size_t nCurrent = static_cast<size_t>(-1);
    while (std::getline(oLines, osLine))
    {
        if (!osLine.empty() && osLine[0] == '#')
        {
            nCurrent = static_cast<size_t>(atoi(osLine.c_str() + 1));
            oOut[nCurrent];
        }
        else
        {
            oOut[nCurrent].push_back(osLine);
        }
    }
    return oOut;
}

}  // namespace sqliteoracle

#endif
