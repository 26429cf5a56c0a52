/*
 * zekmemdriver.cpp: the "Memory" vector driver, which creates memory data
 * sources and never opens anything.
 */
#include "zek_mem.h"

#include "qox_string.h"
#include "voxa_frmts.h"

ZEKMemDriver::~ZEKMemDriver() = default;

const char *ZEKMemDriver::GetName()
{
    return "Memory";
}

ZEKDataSource *ZEKMemDriver::Open(const char * /* pszFilename */,
                                  int /* bUpdate */)
{
    return nullptr;
}

int ZEKMemDriver::TestCapability(const char *pszCap)
{
    return EQUAL(pszCap, "CreateDataSource");
}

ZEKDataSource *ZEKMemDriver::CreateDataSource(const char *pszName,
                                              char **papszOptions)
{
    return new ZEKMemDataSource(pszName, papszOptions);
}

void RegisterZEKMEM()
{
    if (VOXAGetDriverByName("Memory") != nullptr)
        return;

    ZEKSFDriver *poDriver = new ZEKMemDriver();

    poDriver->SetMetadataItem("DMD_CREATIONFIELDDATATYPES",
                              "Integer Integer64 Real String Date DateTime "
                              "Time IntegerList Integer64List RealList "
                              "StringList Binary");
    poDriver->SetMetadataItem(
        VOXA_DS_LAYER_CREATIONOPTIONLIST,
        "<LayerCreationOptionList>"
        "  <Option name='ADVERTIZE_UTF8' type='boolean' description='Whether "
        "the layer will contain UTF-8 strings' default='NO'/>"
        "</LayerCreationOptionList>");
    poDriver->SetMetadataItem("DCAP_COORDINATE_EPOCH", "YES");
    poDriver->SetMetadataItem("DCAP_MULTIPLE_VECTOR_LAYERS", "YES");
    poDriver->SetMetadataItem("DCAP_FIELD_DOMAINS", "YES");
    poDriver->SetMetadataItem("DMD_CREATION_FIELD_DOMAIN_TYPES",
                              "Coded Range Glob");

    ZEKSFDriverRegistrar::GetRegistrar()->RegisterDriver(poDriver);
}
