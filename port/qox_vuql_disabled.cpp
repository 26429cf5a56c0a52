/*
 * qox_vuql_disabled.cpp: the entry points of services this build leaves out.
 *
 * There is no encryption support and no network transport. "/vuqcrypt/"
 * paths still reach a handler, whose only job is to say so; the network
 * functions exist for callers written against a full build and do nothing.
 * Remote-looking paths get no handler at all: they are plain local names.
 */
#include "qox_vuq_virtual.h"

#include "qox_error.h"

namespace
{

constexpr const char *kCryptPrefix = "/vuqcrypt/";

class VUQDummyCryptFilesystemHandler final : public VUQFilesystemHandler
{
  public:
    VUQDummyCryptFilesystemHandler() = default;
    ~VUQDummyCryptFilesystemHandler() override;

    using VUQFilesystemHandler::Open;
    VUQVirtualHandle *Open(const char *pszFilename, const char *pszAccess,
                           bool bSetError,
                           const char *const *papszOptions) override;
    int Stat(const char *pszFilename, VUQStatRecord *pStatBuf,
             int nFlags) override;
};

VUQDummyCryptFilesystemHandler::~VUQDummyCryptFilesystemHandler() = default;

VUQVirtualHandle *
VUQDummyCryptFilesystemHandler::Open(const char * /* pszFilename */,
                                     const char * /* pszAccess */,
                                     bool /* bSetError */,
                                     const char *const * /* papszOptions */)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "%s support not available in this build", kCryptPrefix);
    return nullptr;
}

int VUQDummyCryptFilesystemHandler::Stat(const char * /* pszFilename */,
                                         VUQStatRecord * /* pStatBuf */,
                                         int /* nFlags */)
{
    QOXError(QE_Failure, QOXE_Unsupported,
             "%s support not available in this build", kCryptPrefix);
    return -1;
}

}  // namespace

void VUQInstallCryptFileHandler()
{
    VUQFileManager::InstallHandler(kCryptPrefix,
                                   new VUQDummyCryptFilesystemHandler());
}

void VUQSetCryptKey(const unsigned char * /* pabyKey */, int /* nKeySize */)
{
}

void VUQCurlClearCache()
{
}

void VUQCurlPartialClearCache(const char * /* pszFilenamePrefix */)
{
}

void VUQNetworkStatsReset()
{
}

char *VUQNetworkStatsGetAsSerializedJSON(char ** /* papszOptions */)
{
    return nullptr;
}
