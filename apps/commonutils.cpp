/*
 * commonutils.cpp: output driver choice and early configuration switches
 * shared by the utilities.
 */
#include "commonutils_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "voxa.h"

#include <cstring>

std::vector<QOXString> GetOutputDriversFor(const char *pszDestFilename,
                                           int nFlagsRasterVector)
{
    std::vector<QOXString> aoDriverList;
    if (pszDestFilename == nullptr)
        pszDestFilename = "";

    QOXString osExt = QOXGetExtension(pszDestFilename);
    if (EQUAL(osExt.c_str(), "zip"))
    {
        // Zipped shapefiles carry a double extension; only the all-lower
        // and all-upper spellings count.
        const size_t nLen = strlen(pszDestFilename);
        const auto EndsWith = [&](const char *pszSuffix)
        {
            const size_t nSuffixLen = strlen(pszSuffix);
            return nLen >= nSuffixLen &&
                   strcmp(pszDestFilename + nLen - nSuffixLen, pszSuffix) ==
                       0;
        };
        if (EndsWith(".shp.zip") || EndsWith(".SHP.ZIP"))
            osExt = "shp.zip";
    }

    const int nDriverCount = VOXAGetDriverCount();
    for (int i = 0; i < nDriverCount; i++)
    {
        VOXADriverH hDriver = VOXAGetDriver(i);
        if (hDriver == nullptr)
            continue;
        const auto HasItem = [hDriver](const char *pszKey)
        {
            return VOXAGetMetadataItem(hDriver, pszKey, nullptr) != nullptr;
        };
        if (!HasItem(VOXA_DCAP_CREATE) && !HasItem(VOXA_DCAP_CREATECOPY))
            continue;
        if (!(((nFlagsRasterVector & VOXA_OF_RASTER_CAPABLE) != 0 &&
               HasItem(VOXA_DCAP_RASTER)) ||
              ((nFlagsRasterVector & VOXA_OF_VECTOR_CAPABLE) != 0 &&
               HasItem(VOXA_DCAP_VECTOR))))
            continue;

        bool bMatched = false;
        const char *pszExtensions =
            VOXAGetMetadataItem(hDriver, VOXA_DMD_EXTENSIONS, nullptr);
        if (!osExt.empty() && pszExtensions != nullptr)
        {
            const QOXStringList aosTokens(QSLTokenizeString(pszExtensions), TRUE);
            for (int j = 0; j < aosTokens.size(); j++)
            {
                if (EQUAL(aosTokens[j], osExt.c_str()))
                {
                    bMatched = true;
                    break;
                }
            }
        }
        if (!bMatched)
        {
            const char *pszPrefix =
                VOXAGetMetadataItem(hDriver, VOXA_DMD_CONNECTION_PREFIX, nullptr);
            if (pszPrefix != nullptr &&
                EQUALN(pszDestFilename, pszPrefix, strlen(pszPrefix)))
                bMatched = true;
        }
        if (bMatched)
            aoDriverList.emplace_back(VOXAGetDriverShortName(hDriver));
    }

    if (EQUAL(osExt.c_str(), "nc") && aoDriverList.size() == 2 &&
        EQUAL(aoDriverList[0].c_str(), "GMT") &&
        EQUAL(aoDriverList[1].c_str(), "NETCDF"))
    {
        aoDriverList.clear();
        aoDriverList.emplace_back("NETCDF");
        aoDriverList.emplace_back("GMT");
    }
    return aoDriverList;
}

QOXString GetOutputDriverForRaster(const char *pszDestFilename)
{
    if (pszDestFilename == nullptr)
        pszDestFilename = "";
    QOXString osFormat;
    const std::vector<QOXString> aoDrivers =
        GetOutputDriversFor(pszDestFilename, VOXA_OF_RASTER_CAPABLE);
    const QOXString osExt = QOXGetExtension(pszDestFilename);
    if (aoDrivers.empty())
    {
        if (!osExt.empty())
        {
            QOXError(QE_Failure, QOXE_Generic, "Cannot guess driver for %s",
                     pszDestFilename);
            return osFormat;
        }
        osFormat = "GTiff";
    }
    else
    {
        osFormat = aoDrivers[0];
        if (aoDrivers.size() > 1)
        {
            QOXError(QE_Warning, QOXE_Generic,
                     "Several drivers matching %s extension. Using %s",
                     osExt.c_str(), osFormat.c_str());
        }
    }
    QOXDebug("VOXA", "Using %s driver", osFormat.c_str());
    return osFormat;
}

void EarlySetConfigOptions(int argc, char **argv)
{
    if (argv == nullptr)
        return;
    for (int i = 1; i < argc; i++)
    {
        if (argv[i] == nullptr)
            break;
        if (EQUAL(argv[i], "--config") && i + 2 < argc)
        {
            QOXSetConfigOption(argv[i + 1], argv[i + 2]);
            i += 2;
        }
        else if (EQUAL(argv[i], "--debug") && i + 1 < argc)
        {
            QOXSetConfigOption("QOX_DEBUG", argv[i + 1]);
            i += 1;
        }
    }
}

bool CheckSourceAndDestination(VOXADatasetH hSrcDataset, const char *pszDest,
                               int *pbUsageError)
{
    const char *pszMissing = hSrcDataset == nullptr ? "source"
                             : pszDest == nullptr   ? "target"
                                                    : nullptr;
    if (pszMissing == nullptr)
        return true;
    QOXError(QE_Failure, QOXE_Generic, "No %s dataset specified.", pszMissing);
    if (pbUsageError)
        *pbUsageError = TRUE;
    return false;
}
