// Sequential reading of a warm 1 GiB local file in 1 MiB pieces: through
// VUQFReadL, and with the plain read loop that dd bs=1M of=/dev/null runs.
// The two should be within a few per cent of each other.
#include <benchmark/benchmark.h>

#include "qox_vuq.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr size_t nChunk = 1024 * 1024;
constexpr size_t nFileSize = 1024 * nChunk;

// The file is made once for the whole program and removed at its end.
class BenchFile
{
  public:
    BenchFile()
    {
        char szTemplate[] = "/tmp/bench_vuq_local_XXXXXX";
        const int fd = mkstemp(szTemplate);
        if (fd < 0)
        {
            perror("mkstemp");
            abort();
        }
        m_osPath = szTemplate;
        std::vector<char> abyChunk(nChunk);
        for (size_t i = 0; i < nChunk; ++i)
            abyChunk[i] = static_cast<char>(i * 31 + 7);
        for (size_t nDone = 0; nDone < nFileSize; nDone += nChunk)
        {
            if (write(fd, abyChunk.data(), nChunk) !=
                static_cast<ssize_t>(nChunk))
            {
                perror("write");
                abort();
            }
        }
        close(fd);
        // Warm the page cache.
        ReadAllPosix(m_osPath.c_str(), abyChunk.data(), -1);
    }
    ~BenchFile()
    {
        unlink(m_osPath.c_str());
    }

    static size_t ReadAllPosix(const char *pszPath, char *pabyBuffer,
                               int fdOut)
    {
        const int fd = open(pszPath, O_RDONLY);
        size_t nTotal = 0;
        ssize_t nRead;
        while ((nRead = read(fd, pabyBuffer, nChunk)) > 0)
        {
            nTotal += static_cast<size_t>(nRead);
            if (fdOut >= 0 && write(fdOut, pabyBuffer, nRead) != nRead)
                break;
        }
        close(fd);
        return nTotal;
    }

    const char *Path() const
    {
        return m_osPath.c_str();
    }

  private:
    std::string m_osPath{};
};

const BenchFile &GetBenchFile()
{
    static BenchFile oFile;
    return oFile;
}

void BM_VUQFReadL_1MiB(benchmark::State &state)
{
    const char *pszPath = GetBenchFile().Path();
    std::vector<char> abyBuffer(nChunk);
    for (auto _ : state)
    {
        VUQLFILE *fp = VUQFOpenL(pszPath, "rb");
        size_t nTotal = 0;
        size_t nRead;
        while ((nRead = VUQFReadL(abyBuffer.data(), 1, nChunk, fp)) > 0)
            nTotal += nRead;
        VUQFCloseL(fp);
        if (nTotal != nFileSize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(abyBuffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(nFileSize));
}
BENCHMARK(BM_VUQFReadL_1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// What dd if=FILE of=/dev/null bs=1M does: read a block, write it out.
void BM_DdEquivalent_1MiB(benchmark::State &state)
{
    const char *pszPath = GetBenchFile().Path();
    std::vector<char> abyBuffer(nChunk);
    const int fdNull = open("/dev/null", O_WRONLY);
    for (auto _ : state)
    {
        if (BenchFile::ReadAllPosix(pszPath, abyBuffer.data(), fdNull) !=
            nFileSize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(abyBuffer.data());
    }
    close(fdNull);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(nFileSize));
}
BENCHMARK(BM_DdEquivalent_1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
