/*
 * voxa_cmdline.cpp: the options that every command-line utility accepts
 * (version, driver lists, configuration options, option files...), and the
 * library's version information.
 */
#include "voxa_priv.h"
#include "voxa_flat_p.h"
#include "voxa_version.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_minixml.h"
#include "qox_multiproc.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "zek_srs_api.h"

#include <geos_c.h>
#include <proj.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

/* ------------------------------------------------------------------------ */
/*      Version texts                                                       */
/* ------------------------------------------------------------------------ */

const char *VersionInfoStore(const QOXString &osText)
{
    char *pszOld = static_cast<char *>(QOXGetTLS(QTLS_VERSIONINFO));
    QOXFree(pszOld);
    char *pszNew = QOXStrdup(osText.c_str());
    QOXSetTLS(QTLS_VERSIONINFO, pszNew, TRUE);
    return pszNew;
}

const char *VersionInfoLicence()
{
    char *pszResultLicence =
        static_cast<char *>(QOXGetTLS(QTLS_VERSIONINFO_LICENCE));
    if (pszResultLicence != nullptr)
        return pszResultLicence;

    const char *pszFilename = QOXFindFile("etc", "LICENSE.TXT");
    VUQLFILE *fp =
        pszFilename != nullptr ? VUQFOpenL(pszFilename, "rb") : nullptr;
    if (fp != nullptr)
    {
        if (VUQFSeekL(fp, 0, SEEK_END) == 0)
        {
            const vuq_l_offset nLength = VUQFTellL(fp) + 1;
            if (VUQFSeekL(fp, 0, SEEK_SET) == 0 &&
                nLength < static_cast<vuq_l_offset>(INT_MAX))
            {
                pszResultLicence = static_cast<char *>(
                    VUQCalloc(1, static_cast<size_t>(nLength)));
                if (pszResultLicence != nullptr)
                    VUQFReadL(pszResultLicence, 1,
                              static_cast<size_t>(nLength - 1), fp);
            }
        }
        VUQFCloseL(fp);
    }

    if (pszResultLicence == nullptr)
    {
        pszResultLicence =
            QOXStrdup("VOXA/ZEK is released under the MIT license.\n"
                      "The LICENSE.TXT distributed with VOXA/ZEK contains\n"
                      "full details.\n");
    }

    QOXSetTLS(QTLS_VERSIONINFO_LICENCE, pszResultLicence, TRUE);
    return pszResultLicence;
}

/* ------------------------------------------------------------------------ */
/*      --format                                                            */
/* ------------------------------------------------------------------------ */

/* The option list with the options that do not apply to the kinds asked
 * for removed, and the "scope" markers gone; empty when it does not
 * parse. */
std::string CmdLineScopedOptionList(const char *pszOptionList, int nOptions)
{
    QOXXMLNode *psRoot = QOXParseXMLString(pszOptionList);
    if (psRoot == nullptr)
        return std::string();

    const bool bKeepAll =
        (nOptions & VOXA_OF_RASTER) != 0 && (nOptions & VOXA_OF_VECTOR) != 0;
    if (!bKeepAll)
    {
        QOXXMLNode *psPrev = nullptr;
        QOXXMLNode *psOption = psRoot->psFirstChild;
        while (psOption != nullptr)
        {
            QOXXMLNode *psNext = psOption->psNextSibling;
            if (psOption->eNodeType != QXT_Element)
            {
                psPrev = psOption;
                psOption = psNext;
                continue;
            }

            const char *pszScope = QOXGetXMLValue(psOption, "scope", nullptr);
            const bool bRemove =
                pszScope != nullptr &&
                ((EQUAL(pszScope, "vector") &&
                  (nOptions == 0 || nOptions == VOXA_OF_RASTER)) ||
                 (EQUAL(pszScope, "raster") && nOptions == VOXA_OF_VECTOR));
            if (bRemove)
            {
                if (psPrev == nullptr)
                    psRoot->psFirstChild = psNext;
                else
                    psPrev->psNextSibling = psNext;
                psOption->psNextSibling = nullptr;
                QOXDestroyXMLNode(psOption);
                psOption = psNext;
                continue;
            }

            QOXXMLNode *psChild = psOption->psFirstChild;
            while (psChild != nullptr)
            {
                QOXXMLNode *psNextChild = psChild->psNextSibling;
                if (EQUAL(psChild->pszValue, "scope") &&
                    QOXRemoveXMLChild(psOption, psChild))
                    QOXDestroyXMLNode(psChild);
                psChild = psNextChild;
            }
            psPrev = psOption;
            psOption = psNext;
        }
    }

    char *pszText = QOXSerializeXMLTree(psRoot);
    QOXDestroyXMLNode(psRoot);
    std::string osRet(pszText ? pszText : "");
    QOXFree(pszText);
    return osRet;
}

void CmdLinePrintFormat(VOXADriverH hDriver, int nOptions)
{
    char **papszMD = VOXAGetMetadata(hDriver, nullptr);
    auto Bool = [papszMD](const char *pszKey)
    { return QOXFetchBool(papszMD, pszKey, false); };
    auto Text = [papszMD](const char *pszKey)
    { return QSLFetchNameValue(papszMD, pszKey); };

    printf("Format Details:\n");
    printf("  Short Name: %s\n", VOXAGetDriverShortName(hDriver));
    printf("  Long Name: %s\n", VOXAGetDriverLongName(hDriver));

    if (Bool(VOXA_DCAP_RASTER))
        printf("  Supports: Raster\n");
    if (Bool(VOXA_DCAP_MULTIDIM_RASTER))
        printf("  Supports: Multidimensional raster\n");
    if (Bool(VOXA_DCAP_VECTOR))
        printf("  Supports: Vector\n");
    if (Bool(VOXA_DCAP_GNM))
        printf("  Supports: Geography Network\n");

    if (const char *pszExt = Text(VOXA_DMD_EXTENSIONS))
        printf("  Extension%s: %s\n", strchr(pszExt, ' ') ? "s" : "",
               pszExt);
    if (const char *psz = Text("DMD_MIMETYPE"))
        printf("  Mime Type: %s\n", psz);
    if (const char *psz = Text(VOXA_DMD_HELPTOPIC))
        printf("  Help Topic: %s\n", psz);

    if (Bool("DMD_SUBDATASETS"))
        printf("  Supports: Raster subdatasets\n");
    if (Bool(VOXA_DCAP_OPEN))
        printf("  Supports: Open() - Open existing dataset.\n");
    if (Bool(VOXA_DCAP_CREATE))
        printf("  Supports: Create() - Create writable dataset.\n");
    if (Bool(VOXA_DCAP_CREATE_MULTIDIMENSIONAL))
        printf("  Supports: CreateMultiDimensional() - Create "
               "multidimensional dataset.\n");
    if (Bool(VOXA_DCAP_CREATECOPY))
        printf("  Supports: CreateCopy() - Create dataset by copying "
               "another.\n");
    if (Bool(VOXA_DCAP_VIRTUALIO))
        printf("  Supports: Virtual IO - eg. /vuqmem/\n");

    if (const char *psz = Text("DMD_CREATIONDATATYPES"))
        printf("  Creation Datatypes: %s\n", psz);
    if (const char *psz = Text("DMD_CREATIONFIELDDATATYPES"))
        printf("  Creation Field Datatypes: %s\n", psz);
    if (const char *psz = Text("DMD_CREATIONFIELDDATASUBTYPES"))
        printf("  Creation Field Data Sub-types: %s\n", psz);

    if (Bool("DCAP_NOTNULL_FIELDS"))
        printf("  Supports: Creating fields with NOT NULL constraint.\n");
    if (Bool("DCAP_UNIQUE_FIELDS"))
        printf("  Supports: Creating fields with UNIQUE constraint.\n");
    if (Bool("DCAP_DEFAULT_FIELDS"))
        printf("  Supports: Creating fields with DEFAULT values.\n");
    if (Bool("DCAP_NOTNULL_GEOMFIELDS"))
        printf("  Supports: Creating geometry fields with NOT NULL "
               "constraint.\n");
    if (Bool("DCAP_NONSPATIAL"))
        printf("  No support for geometries.\n");
    if (Bool("DCAP_FEATURE_STYLES"))
        printf("  Supports: Feature styles.\n");
    if (Bool("DCAP_COORDINATE_EPOCH"))
        printf("  Supports: Coordinate epoch.\n");
    if (Bool("DCAP_MULTIPLE_VECTOR_LAYERS"))
        printf("  Supports: Multiple vector layers.\n");
    if (Bool("DCAP_FIELD_DOMAINS"))
        printf("  Supports: Reading field domains.\n");
    if (const char *psz = Text("DMD_CREATION_FIELD_DOMAIN_TYPES"))
        printf("  Creation field domain types: %s\n", psz);

    static const char *const apszOptionLists[] = {
        VOXA_DMD_CREATIONOPTIONLIST,
        VOXA_DMD_MULTIDIM_DATASET_CREATIONOPTIONLIST,
        "DMD_MULTIDIM_GROUP_CREATIONOPTIONLIST",
        "DMD_MULTIDIM_DIMENSION_CREATIONOPTIONLIST",
        "DMD_MULTIDIM_ARRAY_CREATIONOPTIONLIST",
        "DMD_MULTIDIM_ATTRIBUTE_CREATIONOPTIONLIST",
        VOXA_DS_LAYER_CREATIONOPTIONLIST};
    for (const char *pszKey : apszOptionLists)
    {
        if (const char *pszList = Text(pszKey))
            printf("\n%s\n",
                   CmdLineScopedOptionList(pszList, nOptions).c_str());
    }

    if (const char *psz = Text(VOXA_DMD_CONNECTION_PREFIX))
        printf("  Connection prefix: %s\n", psz);

    if (const char *pszList = Text(VOXA_DMD_OPENOPTIONLIST))
        printf("%s\n", CmdLineScopedOptionList(pszList, nOptions).c_str());

    bool bFirstOther = true;
    for (char **papszIter = papszMD; papszIter && *papszIter; ++papszIter)
    {
        if (STARTS_WITH(*papszIter, "DCAP_") ||
            STARTS_WITH(*papszIter, "DMD_") ||
            STARTS_WITH(*papszIter, "DS_") ||
            STARTS_WITH(*papszIter, "ZEK_DRIVER="))
            continue;
        if (bFirstOther)
        {
            printf("  Other metadata items:\n");
            bFirstOther = false;
        }
        printf("    %s\n", *papszIter);
    }
}

/* ------------------------------------------------------------------------ */
/*      --formats                                                           */
/* ------------------------------------------------------------------------ */

void CmdLinePrintFormats(int nOptions)
{
    if (nOptions == 0)
        nOptions = VOXA_OF_RASTER;

    printf("Supported Formats:\n");
    for (int iDr = 0; iDr < VOXAGetDriverCount(); ++iDr)
    {
        VOXADriverH hDriver = VOXAGetDriver(iDr);
        if (hDriver == nullptr)
            continue;
        char **papszMD = VOXAGetMetadata(hDriver, nullptr);
        auto Bool = [papszMD](const char *pszKey)
        { return QOXFetchBool(papszMD, pszKey, false); };

        if ((nOptions == VOXA_OF_RASTER && !Bool(VOXA_DCAP_RASTER)) ||
            (nOptions == VOXA_OF_VECTOR && !Bool(VOXA_DCAP_VECTOR)) ||
            (nOptions == VOXA_OF_GNM && !Bool(VOXA_DCAP_GNM)) ||
            (nOptions == VOXA_OF_MULTIDIM_RASTER &&
             !Bool(VOXA_DCAP_MULTIDIM_RASTER)))
            continue;

        std::string osKind;
        auto AddKind = [&osKind](const char *pszKind)
        {
            if (!osKind.empty())
                osKind += ',';
            osKind += pszKind;
        };
        if (Bool(VOXA_DCAP_RASTER))
            AddKind("raster");
        if (Bool(VOXA_DCAP_MULTIDIM_RASTER))
            AddKind("multidimensional raster");
        if (Bool(VOXA_DCAP_VECTOR))
            AddKind("vector");
        if (Bool(VOXA_DCAP_GNM))
            AddKind("geography network");
        if (osKind.empty())
            osKind = "unknown kind";

        const char *pszWFlag = Bool(VOXA_DCAP_CREATE)       ? "w+"
                               : Bool(VOXA_DCAP_CREATECOPY) ? "w"
                                                            : "o";
        printf("  %s -%s- (%s%s%s%s): %s\n", VOXAGetDriverShortName(hDriver),
               osKind.c_str(), Bool(VOXA_DCAP_OPEN) ? "r" : "", pszWFlag,
               Bool(VOXA_DCAP_VIRTUALIO) ? "v" : "",
               Bool("DMD_SUBDATASETS") ? "s" : "",
               VOXAGetDriverLongName(hDriver));
    }
}

void CmdLinePrintHelpGeneral()
{
    printf("Generic VOXA utility command options:\n");
    printf("  --version: report version of VOXA in use.\n");
    printf("  --build: report detailed information about VOXA in use.\n");
    printf("  --license: report VOXA license info.\n");
    printf("  --formats: report all configured format drivers.\n");
    printf("  --format [format]: details of one format.\n");
    printf("  --optfile filename: expand an option file into the argument "
           "list.\n");
    printf("  --config key value: set system configuration option.\n");
    printf("  --debug [on/off/value]: set debug level.\n");
    printf("  --pause: wait for user input, time to attach debugger\n");
    printf("  --locale [locale]: install locale for debugging "
           "(i.e. en_US.UTF-8)\n");
    printf("  --help-general: report detailed help on general options.\n");
}

/* ------------------------------------------------------------------------ */
/*      --mempreload and --optfile                                          */
/* ------------------------------------------------------------------------ */

bool CmdLineMemPreload(const char *pszDir)
{
    char **papszFiles = VUQReadDir(pszDir);
    if (QSLCount(papszFiles) == 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "--mempreload given invalid or empty directory.");
        QSLDestroy(papszFiles);
        return false;
    }

    bool bOK = true;
    for (char **papszIter = papszFiles; *papszIter != nullptr; ++papszIter)
    {
        if (EQUAL(*papszIter, ".") || EQUAL(*papszIter, ".."))
            continue;

        const std::string osOldPath =
            QOXFormFilename(pszDir, *papszIter, nullptr);
        const std::string osNewPath = std::string("/vuqmem/") + *papszIter;

        VUQStatRecord sStatBuf;
        if (VUQStatL(osOldPath.c_str(), &sStatBuf) != 0 ||
            VUQ_ISDIR(sStatBuf.st_mode))
        {
            QOXDebug("VUQ", "Skipping preload of %s.", osOldPath.c_str());
            continue;
        }

        QOXDebug("VUQ", "Preloading %s to %s.", osOldPath.c_str(),
                 osNewPath.c_str());
        if (QOXCopyFile(osNewPath.c_str(), osOldPath.c_str()) != 0)
        {
            QOXError(QE_Failure, QOXE_Generic, "Failed to copy %s to /vuqmem",
                     osOldPath.c_str());
            bOK = false;
            break;
        }
    }
    QSLDestroy(papszFiles);
    return bOK;
}

/* Reads an option file into a new vector whose first entry is empty; null
 * after a report when it does not open. *pbHasOptfile tells whether the
 * file names another option file. */
char **CmdLineReadOptFile(const char *pszFilename, bool *pbHasOptfile)
{
    VUQLFILE *fpOptFile = VUQFOpenL(pszFilename, "rb");
    if (fpOptFile == nullptr)
    {
        const int nErrno = errno;
        QOXError(QE_Failure, QOXE_Generic, "Unable to open optfile '%s'.\n%s",
                 pszFilename, VUQStrerror(nErrno));
        return nullptr;
    }

    *pbHasOptfile = false;
    char **papszArgvOptfile = QSLAddString(nullptr, "");
    const char *pszLine = nullptr;
    while ((pszLine = QOXReadLineL(fpOptFile)) != nullptr)
    {
        if (pszLine[0] == '#' || pszLine[0] == '\0')
            continue;

        char **papszTokens = QSLTokenizeString(pszLine);
        for (char **papszIter = papszTokens; papszIter && *papszIter;
             ++papszIter)
        {
            if (EQUAL(*papszIter, "--optfile"))
            {
                QOXError(QE_Warning, QOXE_Generic,
                         "--optfile not supported in a option file");
                *pbHasOptfile = true;
            }
            papszArgvOptfile = QSLAddString(papszArgvOptfile, *papszIter);
        }
        QSLDestroy(papszTokens);
    }
    VUQFCloseL(fpOptFile);
    return papszArgvOptfile;
}

int CmdLineProcess(int nArgc, char ***ppapszArgv, int nOptions)
{
    char **papszArgv = *ppapszArgv;
    char **papszReturn = QSLAddString(
        nullptr, nArgc >= 1 && papszArgv[0] != nullptr ? papszArgv[0] : "");

    if (nArgc < 2)
    {
        *ppapszArgv = papszReturn;
        return 1;
    }

    auto Fail = [&papszReturn](const char *pszMsg)
    {
        if (pszMsg != nullptr)
            QOXError(QE_Failure, QOXE_Generic, "%s", pszMsg);
        QSLDestroy(papszReturn);
        return -1;
    };
    auto Done = [&papszReturn]()
    {
        QSLDestroy(papszReturn);
        return 0;
    };

    for (int iArg = 1; iArg < nArgc; ++iArg)
    {
        const char *pszArg = papszArgv[iArg];
        const bool bHasNext = iArg + 1 < nArgc;

        if (EQUAL(pszArg, "--version"))
        {
            printf("%s\n", VOXAVersionInfo("--version"));
            return Done();
        }
        else if (EQUAL(pszArg, "--build"))
        {
            printf("%s", VOXAVersionInfo("BUILD_INFO"));
            return Done();
        }
        else if (EQUAL(pszArg, "--license"))
        {
            printf("%s\n", VOXAVersionInfo("LICENSE"));
            return Done();
        }
        else if (EQUAL(pszArg, "--config"))
        {
            if (iArg + 2 >= nArgc)
                return Fail(
                    "--config option given without a key and value argument.");
            QOXSetConfigOption(papszArgv[iArg + 1], papszArgv[iArg + 2]);
            iArg += 2;
        }
        else if (EQUAL(pszArg, "--mempreload"))
        {
            if (!bHasNext)
                return Fail("--mempreload option given without directory "
                            "path.");
            if (!CmdLineMemPreload(papszArgv[iArg + 1]))
                return Fail(nullptr);
            ++iArg;
        }
        else if (EQUAL(pszArg, "--debug"))
        {
            if (!bHasNext)
                return Fail("--debug option given without debug level.");
            QOXSetConfigOption("QOX_DEBUG", papszArgv[iArg + 1]);
            ++iArg;
        }
        else if (EQUAL(pszArg, "--optfile"))
        {
            if (!bHasNext)
                return Fail("--optfile option given without filename.");

            bool bHasOptfile = false;
            char **papszArgvOptfile =
                CmdLineReadOptFile(papszArgv[iArg + 1], &bHasOptfile);
            if (papszArgvOptfile == nullptr)
                return Fail(nullptr);

            // A file that names another option file is passed on as it
            // stands: expanding it could loop.
            if (!bHasOptfile)
            {
                char **papszArgvOptfileBefore = papszArgvOptfile;
                const int nRet = CmdLineProcess(QSLCount(papszArgvOptfile),
                                                &papszArgvOptfile, nOptions);
                if (nRet <= 0)
                {
                    // An error, or an option of the file that ends the
                    // utility and was carried out.
                    QSLDestroy(papszArgvOptfileBefore);
                    return nRet < 0 ? Fail(nullptr) : Done();
                }
                QSLDestroy(papszArgvOptfileBefore);
            }

            for (char **papszIter = papszArgvOptfile + 1; *papszIter;
                 ++papszIter)
                papszReturn = QSLAddString(papszReturn, *papszIter);
            QSLDestroy(papszArgvOptfile);
            ++iArg;
        }
        else if (EQUAL(pszArg, "--formats"))
        {
            CmdLinePrintFormats(nOptions);
            return Done();
        }
        else if (EQUAL(pszArg, "--format"))
        {
            if (!bHasNext)
                return Fail("--format option given without a format code.");
            VOXADriverH hDriver = VOXAGetDriverByName(papszArgv[iArg + 1]);
            if (hDriver == nullptr)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "--format option given with format '%s', but that "
                         "format not\nrecognised.  Use the --formats option "
                         "to get a list of available formats,\n"
                         "and use the short code (i.e. GTiff or HFA) as the "
                         "format identifier.\n",
                         papszArgv[iArg + 1]);
                return Fail(nullptr);
            }
            CmdLinePrintFormat(hDriver, nOptions);
            return Done();
        }
        else if (EQUAL(pszArg, "--help-general"))
        {
            CmdLinePrintHelpGeneral();
            return Done();
        }
        else if (EQUAL(pszArg, "--locale") && bHasNext)
        {
            QOXSetLocale(LC_ALL, papszArgv[++iArg]);
        }
        else if (EQUAL(pszArg, "--pause"))
        {
            printf("Hit <ENTER> to Continue.\n");
            fflush(stdout);
            clearerr(stdin);
            int ch = 0;
            do
            {
                ch = getchar();
            } while (ch != '\n' && ch != EOF);
        }
        else
        {
            papszReturn = QSLAddString(papszReturn, pszArg);
        }
    }

    *ppapszArgv = papszReturn;
    return QSLCount(papszReturn);
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

int QOX_STDCALL VOXAGeneralCmdLineProcessor(int nArgc, char ***ppapszArgv,
                                            int nOptions)
{
    VALIDATE_POINTER1(ppapszArgv, "VOXAGeneralCmdLineProcessor", -1);
    if (nArgc > 0)
        VALIDATE_POINTER1(*ppapszArgv, "VOXAGeneralCmdLineProcessor", -1);
    return VOXAFlatCall("VOXAGeneralCmdLineProcessor", -1,
                        [&] { return CmdLineProcess(nArgc, ppapszArgv, nOptions); });
}

const char *QOX_STDCALL VOXAVersionInfo(const char *pszRequest)
{
    return VOXAFlatCall(
        "VOXAVersionInfo", "",
        [&]() -> const char *
        {
            if (pszRequest != nullptr && EQUAL(pszRequest, "LICENSE"))
                return VersionInfoLicence();

            QOXString osText;
            if (pszRequest == nullptr || EQUAL(pszRequest, "VERSION_NUM"))
            {
                osText.Printf("%d", VOXA_VERSION_NUM);
            }
            else if (EQUAL(pszRequest, "RELEASE_DATE"))
            {
                osText.Printf("%d", VOXA_RELEASE_DATE);
            }
            else if (EQUAL(pszRequest, "RELEASE_NAME"))
            {
                osText = VOXA_RELEASE_NAME;
            }
            else if (EQUAL(pszRequest, "BUILD_INFO"))
            {
                osText = "PAM_ENABLED=YES\n";
                osText += "ZEK_ENABLED=YES\n";
                osText += "GEOS_ENABLED=YES\n";
                osText += "GEOS_VERSION=" GEOS_CAPI_VERSION "\n";
                osText += QOXOPrintf("PROJ_BUILD_VERSION=%d.%d.%d\n",
                                     PROJ_VERSION_MAJOR, PROJ_VERSION_MINOR,
                                     PROJ_VERSION_PATCH);
                // Through the SRS layer, which keeps proj_info() away from
                // threads creating their PROJ contexts.
                int nProjMajor = 0, nProjMinor = 0, nProjPatch = 0;
                ZSRGetPROJVersion(&nProjMajor, &nProjMinor, &nProjPatch);
                osText += QOXOPrintf("PROJ_RUNTIME_VERSION=%d.%d.%d\n",
                                     nProjMajor, nProjMinor, nProjPatch);
            }
            else
            {
                osText.Printf("VOXA %s, released %d/%02d/%02d",
                              VOXA_RELEASE_NAME, VOXA_RELEASE_DATE / 10000,
                              (VOXA_RELEASE_DATE % 10000) / 100,
                              VOXA_RELEASE_DATE % 100);
            }
            return VersionInfoStore(osText);
        });
}

int QOX_STDCALL VOXACheckVersion(int nVersionMajor, int nVersionMinor,
                                 const char *pszCallingComponentName)
{
    if (nVersionMajor == VOXA_VERSION_MAJOR &&
        nVersionMinor == VOXA_VERSION_MINOR)
        return TRUE;

    if (pszCallingComponentName != nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "%s was compiled against VOXA %d.%d, but the current library "
                 "version is %d.%d",
                 pszCallingComponentName, nVersionMajor, nVersionMinor,
                 VOXA_VERSION_MAJOR, VOXA_VERSION_MINOR);
    }
    return FALSE;
}
