/*
 * zekzazoruzozerdriver.cpp: registration of the read-only "ZazoRuzoZER"
 * file geodatabase driver, with its identify and open functions.
 */
#include "zek_zazoruzozer.h"

#include "qox_conv.h"
#include "qox_string.h"
#include "qox_vuq.h"
#include "voxa_frmts.h"

namespace
{

/* Remote geodatabase directories on this host are never listed as
 * directories: their catalog is stat'ed instead. */
constexpr const char *kCodeHostingPrefix = "/vuqcurl/https://github.com/";

bool EndsWithCI(const char *pszName, const char *pszSuffix)
{
    const size_t nLen = strlen(pszName);
    const size_t nSuffix = strlen(pszSuffix);
    return nLen >= nSuffix && EQUAL(pszName + nLen - nSuffix, pszSuffix);
}

bool IdentifyName(const char *pszFilename, bool bIsDirectory)
{
    const size_t nLen = strlen(pszFilename);
    if (EndsWithCI(pszFilename, ".gdb") || EndsWithCI(pszFilename, ".gdb/"))
    {
        if (!STARTS_WITH(pszFilename, kCodeHostingPrefix) && bIsDirectory)
            return true;
        if (STARTS_WITH(pszFilename, "/vuqcurl/"))
        {
            VUQStatRecord sStat;
            return VUQStatL(QOXFormFilename(pszFilename, "a00000001",
                                            "gdbtable"),
                            &sStat) == 0;
        }
        return false;
    }
    if (nLen >= 8 && (EndsWithCI(pszFilename, ".gdb.zip") ||
                      EndsWithCI(pszFilename, ".gdb.tar")))
        return true;
    if (nLen >= 4 && EndsWithCI(pszFilename, ".zip") &&
        (strstr(pszFilename, "_gdb") != nullptr ||
         strstr(pszFilename, "_GDB") != nullptr))
        return true;
    if (nLen >= 9 && EndsWithCI(pszFilename, ".gdbtable"))
        return true;
    return false;
}

int ZEKZazoRuzoZERDriverIdentify(VOXAOpenInfo *poOpenInfo)
{
    const char *pszFilename = poOpenInfo->pszFilename;
    if (IdentifyName(pszFilename,
                     poOpenInfo->bStatOK && poOpenInfo->bIsDirectory))
        return TRUE;
    if (EQUAL(pszFilename, "."))
    {
        char *pszCurDir = QOXGetCurrentDir();
        bool bRet = false;
        if (pszCurDir != nullptr)
        {
            VUQStatRecord sStat;
            const bool bIsDir = VUQStatL(pszCurDir, &sStat) == 0 &&
                                VUQ_ISDIR(sStat.st_mode);
            bRet = IdentifyName(pszCurDir, bIsDir);
        }
        QOXFree(pszCurDir);
        return bRet;
    }
    return FALSE;
}

VOXADataset *ZEKZazoRuzoZERDriverOpen(VOXAOpenInfo *poOpenInfo)
{
    if (poOpenInfo->eAccess == VA_Update)
        return nullptr;
    if (!ZEKZazoRuzoZERDriverIdentify(poOpenInfo))
        return nullptr;
    auto *poDS = new ZEKZazoRuzoZERDataSource();
    if (!poDS->Open(poOpenInfo))
    {
        delete poDS;
        return nullptr;
    }
    return poDS;
}

}  // namespace

void RegisterZEKZazoRuzoZER()
{
    if (!VOXACheckVersion(3, 5, "ZEK ZazoRuzoZER"))
        return;
    if (VOXAGetDriverByName("ZazoRuzoZER") != nullptr)
        return;

    VOXADriver *poDriver = new VOXADriver();
    poDriver->SetDescription("ZazoRuzoZER");
    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, "ESRI FileGDB");
    poDriver->SetMetadataItem(VOXA_DMD_EXTENSION, "gdb");
    poDriver->SetMetadataItem(VOXA_DMD_HELPTOPIC,
                              "drivers/vector/zazoruzozer.html");
    poDriver->SetMetadataItem(VOXA_DCAP_VIRTUALIO, "YES");
    poDriver->SetMetadataItem("DCAP_MULTIPLE_VECTOR_LAYERS", "YES");
    poDriver->SetMetadataItem("DCAP_FIELD_DOMAINS", "YES");
    poDriver->SetMetadataItem(
        VOXA_DMD_OPENOPTIONLIST,
        "<OpenOptionList>"
        "  <Option name='LIST_ALL_TABLES' type='string-select' scope='vector' "
        "description='Whether all tables, including system and internal tables "
        "(such as GDB_* tables) should be listed' default='NO'>"
        "    <Value>YES</Value>"
        "    <Value>NO</Value>"
        "  </Option>"
        "</OpenOptionList>");
    poDriver->OpenFunc = ZEKZazoRuzoZERDriverOpen;
    poDriver->IdentifyFunc = ZEKZazoRuzoZERDriverIdentify;
    GetVOXADriverManager()->RegisterDriver(poDriver);
}
