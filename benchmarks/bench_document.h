// The large text documents the vector reading benchmarks read: written once
// into /tmp and kept between runs, since writing one takes longer than
// reading it.
#ifndef VOXA_BENCH_DOCUMENT_H_INCLUDED
#define VOXA_BENCH_DOCUMENT_H_INCLUDED

#include "qox_vuq.h"

#include <cstdint>
#include <functional>
#include <string>

namespace voxabench
{

/** Writes pszDir/pszFile as osHeader, then what fnLine makes of each of
 * 0 to nLines - 1 in turn (a feature each, with its separators), then
 * pszFooter; a document already there longer than nKeepSize bytes, that
 * is one a former run wrote in full, is kept. Returns the path. */
inline std::string WriteDocumentOnce(
    const char *pszDir, const char *pszFile, int64_t nKeepSize,
    const std::string &osHeader, int nLines,
    const std::function<std::string(int)> &fnLine, const char *pszFooter)
{
    const std::string osPath = std::string(pszDir) + "/" + pszFile;
    VUQMkdir(pszDir, 0755);
    VUQStatRecord sStat;
    if (VUQStatL(osPath.c_str(), &sStat) == 0 && sStat.st_size > nKeepSize)
        return osPath;

    VUQLFILE *fp = VUQFOpenL(osPath.c_str(), "wb");
    VUQFWriteL(osHeader.data(), 1, osHeader.size(), fp);
    for (int i = 0; i < nLines; i++)
    {
        const std::string osLine = fnLine(i);
        VUQFWriteL(osLine.data(), 1, osLine.size(), fp);
    }
    VUQFPrintfL(fp, "%s", pszFooter);
    VUQFCloseL(fp);
    return osPath;
}

}  // namespace voxabench

#endif /* VOXA_BENCH_DOCUMENT_H_INCLUDED */
