/*
 * zeksfdriverregistrar.cpp: the registrar of the older vector model. It
 * keeps nothing of its own: legacy drivers are dressed as ordinary drivers
 * (their operations reached through the driver's function fields) and
 * handed to the driver manager, and every question is answered from there.
 */
#include "zeksf_frmts.h"

#include "qox_error.h"
#include "qox_string.h"

#include <mutex>

namespace
{

ZEKSFDriver *AsLegacyDriver(VOXADriver *poDriver)
{
    // Only the registrar installs the adapters below, and only on legacy
    // drivers.
    return static_cast<ZEKSFDriver *>(poDriver);
}

VOXADataset *LegacyOpenAdapter(VOXADriver *poDriver, VOXAOpenInfo *poOpenInfo)
{
    ZEKDataSource *poDS = AsLegacyDriver(poDriver)->Open(
        poOpenInfo->pszFilename, poOpenInfo->eAccess == VA_Update);
    if (poDS != nullptr)
    {
        const char *pszName = poDS->GetName();
        poDS->SetDescription(pszName != nullptr ? pszName : "");
    }
    return poDS;
}

VOXADataset *LegacyCreateAdapter(VOXADriver *poDriver, const char *pszName,
                                 QSLConstList papszOptions)
{
    // The legacy signature predates const option lists; the drivers only
    // read them.
    ZEKDataSource *poDS = AsLegacyDriver(poDriver)->CreateDataSource(
        pszName, const_cast<char **>(papszOptions));
    if (poDS != nullptr && poDS->GetName() != nullptr)
        poDS->SetDescription(poDS->GetName());
    return poDS;
}

QOXErr LegacyDeleteAdapter(VOXADriver *poDriver, const char *pszName)
{
    return AsLegacyDriver(poDriver)->DeleteDataSource(pszName) == ZEKERR_NONE
               ? QE_None
               : QE_Failure;
}

bool HasVectorCapability(VOXADriver *poDriver)
{
    return poDriver != nullptr &&
           poDriver->GetMetadataItem(VOXA_DCAP_VECTOR) != nullptr;
}

}  // namespace

ZEKSFDriverRegistrar::ZEKSFDriverRegistrar() = default;

ZEKSFDriverRegistrar::~ZEKSFDriverRegistrar() = default;

ZEKSFDriverRegistrar *ZEKSFDriverRegistrar::GetRegistrar()
{
    // Never destroyed: drivers may be registered until process exit.
    static ZEKSFDriverRegistrar *poRegistrar = nullptr;
    static std::once_flag oOnce;
    std::call_once(oOnce, [] { poRegistrar = new ZEKSFDriverRegistrar(); });
    return poRegistrar;
}

void ZEKSFDriverRegistrar::RegisterDriver(ZEKSFDriver *poDriver)
{
    if (poDriver == nullptr)
        return;

    VOXADriverManager *poDM = GetVOXADriverManager();
    const char *pszName = poDriver->GetName();
    if (pszName == nullptr)
        pszName = "";
    VOXADriver *poExisting = poDM->GetDriverByName(pszName);
    if (poExisting != nullptr)
    {
        if (poExisting->GetMetadataItem("ZEK_DRIVER") == nullptr)
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "A non ZEK driver is registered with the same name: %s",
                     pszName);
        }
        delete poDriver;
        return;
    }

    poDriver->SetDescription(pszName);
    poDriver->SetMetadataItem("ZEK_DRIVER", "YES");
    if (poDriver->GetMetadataItem(VOXA_DMD_LONGNAME) == nullptr)
        poDriver->SetMetadataItem(VOXA_DMD_LONGNAME, pszName);

    poDriver->OpenWithDriverFunc = LegacyOpenAdapter;
    if (poDriver->TestCapability("CreateDataSource"))
    {
        poDriver->SetMetadataItem(VOXA_DCAP_CREATE, "YES");
        poDriver->CreateVectorOnlyFunc = LegacyCreateAdapter;
    }
    if (poDriver->TestCapability("DeleteDataSource"))
        poDriver->DeleteDataSourceFunc = LegacyDeleteAdapter;

    poDriver->SetMetadataItem(VOXA_DCAP_VECTOR, "YES");
    poDM->RegisterDriver(poDriver);
}

int ZEKSFDriverRegistrar::GetDriverCount()
{
    VOXADriverManager *poDM = GetVOXADriverManager();
    const int nDrivers = poDM->GetDriverCount();
    int nVector = 0;
    for (int i = 0; i < nDrivers; ++i)
    {
        if (HasVectorCapability(poDM->GetDriver(i)))
            ++nVector;
    }
    return nVector;
}

VOXADriver *ZEKSFDriverRegistrar::GetDriver(int iDriver)
{
    VOXADriverManager *poDM = GetVOXADriverManager();
    const int nDrivers = poDM->GetDriverCount();
    int iVector = 0;
    for (int i = 0; i < nDrivers; ++i)
    {
        VOXADriver *poDriver = poDM->GetDriver(i);
        if (!HasVectorCapability(poDriver))
            continue;
        if (iVector == iDriver)
            return poDriver;
        ++iVector;
    }
    return nullptr;
}

VOXADriver *ZEKSFDriverRegistrar::GetDriverByName(const char *pszName)
{
    if (pszName == nullptr)
        return nullptr;
    VOXADriverManager *poDM = GetVOXADriverManager();
    // Vector drivers that share a name with a raster driver are registered
    // with a prefix.
    VOXADriver *poDriver =
        poDM->GetDriverByName(QOXOPrintf("ZEK_%s", pszName).c_str());
    if (poDriver == nullptr)
        poDriver = poDM->GetDriverByName(pszName);
    return HasVectorCapability(poDriver) ? poDriver : nullptr;
}

int ZEKSFDriverRegistrar::GetOpenDSCount()
{
    QOXError(QE_Failure, QOXE_Generic, "Stub implementation in VOXA 2.0");
    return 0;
}

ZEKDataSource *ZEKSFDriverRegistrar::GetOpenDS(int)
{
    QOXError(QE_Failure, QOXE_Generic, "Stub implementation in VOXA 2.0");
    return nullptr;
}
