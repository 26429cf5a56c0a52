// Damaged files: every 1 KiB truncation and random byte flips of sample
// files give errors, never a crash or a hang. The samples are the seed
// corpus of the fuzz target, made by tiffcp, tifffile and geotifcp.
#include "gtiff_test_util.h"

#include "zek_spatialref.h"

#include <dirent.h>
#include <random>

using namespace gtifftest;

namespace
{

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> aosFiles;
    const std::string osDir =
        std::string(VOXA_TEST_DATA_DIR) + "/../tests/fuzz/corpus/fuzz_gtiff";
    DIR *psDir = opendir(osDir.c_str());
    if (psDir == nullptr)
        return aosFiles;
    while (struct dirent *psEntry = readdir(psDir))
    {
        if (psEntry->d_name[0] != '.')
            aosFiles.push_back(osDir + "/" + psEntry->d_name);
    }
    closedir(psDir);
    return aosFiles;
}

void ReadEverything(VOXADataset *poDS)
{
    double adfGT[6];
    poDS->GetGeoTransform(adfGT);
    poDS->GetSpatialRef();
    poDS->GetGCPCount();
    char **papszDomains = poDS->GetMetadataDomainList();
    for (char **papszIter = papszDomains; papszIter && *papszIter;
         ++papszIter)
        poDS->GetMetadata(*papszIter);
    QSLDestroy(papszDomains);
    for (int i = 1; i <= poDS->GetRasterCount(); ++i)
    {
        VOXARasterBand *poBand = poDS->GetRasterBand(i);
        std::vector<VOXARasterBand *> apoBands{poBand};
        for (int j = 0; j < poBand->GetOverviewCount(); ++j)
            apoBands.push_back(poBand->GetOverview(j));
        apoBands.push_back(poBand->GetMaskBand());
        for (VOXARasterBand *poB : apoBands)
        {
            if (poB == nullptr)
                continue;
            /* Damaged headers may claim huge sizes: a reduced read still
             * visits every block. */
            const int nBufX = std::min(poB->GetXSize(), 256);
            const int nBufY = std::min(poB->GetYSize(), 256);
            std::vector<double> adf(static_cast<size_t>(nBufX) * nBufY);
            poB->RasterIO(VF_Read, 0, 0, poB->GetXSize(), poB->GetYSize(),
                          adf.data(), nBufX, nBufY, VDT_Float64, 0, 0,
                          nullptr);
        }
    }
}

/* Opens the bytes as a /vuqmem/ file and reads all it can. */
void OpenAndRead(const std::string &osBytes)
{
    const char *pszName = "/vuqmem/gtiff_bad.tif";
    VUQFCloseL(VUQFileFromMemBuffer(
        pszName,
        reinterpret_cast<unsigned char *>(const_cast<char *>(osBytes.data())),
        osBytes.size(), FALSE));
    DatasetPtr poDS = OpenDS(pszName);
    if (poDS)
        ReadEverything(poDS.get());
    VUQUnlink(pszName);
}

}  // namespace

TEST(GTiffBadInput, TruncationsAndByteFlips)
{
    const std::vector<std::string> aosFiles = CorpusFiles();
    ASSERT_GE(aosFiles.size(), 5U);
    QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
    std::mt19937 oRand(1234);
    for (const std::string &osFile : aosFiles)
    {
        SCOPED_TRACE(osFile);
        const std::string osBytes = ReadFile(osFile);
        ASSERT_FALSE(osBytes.empty());
        /* The intact file reads without failure. */
        {
            const char *pszName = "/vuqmem/gtiff_intact.tif";
            VUQFCloseL(VUQFileFromMemBuffer(
                pszName,
                reinterpret_cast<unsigned char *>(
                    const_cast<char *>(osBytes.data())),
                osBytes.size(), FALSE));
            DatasetPtr poDS = OpenDS(pszName);
            EXPECT_NE(poDS, nullptr);
            if (poDS)
            {
                bool bOK = false;
                ReadAllBands(poDS.get(), &bOK);
                EXPECT_TRUE(bOK);
            }
            VUQUnlink(pszName);
        }
        for (size_t nLen = 0; nLen < osBytes.size(); nLen += 1024)
            OpenAndRead(osBytes.substr(0, nLen));
        for (size_t nLen = 1; nLen < std::min<size_t>(osBytes.size(), 64);
             nLen += 7)
            OpenAndRead(osBytes.substr(0, nLen));
        for (int iTry = 0; iTry < 60; ++iTry)
        {
            std::string osDamaged = osBytes;
            const int nFlips = 1 + static_cast<int>(oRand() % 4);
            for (int k = 0; k < nFlips; ++k)
            {
                /* Mostly in the header and directories, where a flip
                 * changes the structure rather than a pixel. */
                const size_t nLimit =
                    iTry % 2 ? osDamaged.size()
                             : std::min<size_t>(osDamaged.size(), 512);
                osDamaged[oRand() % nLimit] ^=
                    static_cast<char>(1 << (oRand() % 8));
            }
            OpenAndRead(osDamaged);
        }
    }
}
