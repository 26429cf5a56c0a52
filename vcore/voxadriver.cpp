/*
 * voxadriver.cpp: the driver object (creating, deleting, renaming and
 * copying datasets through a format, with generic fallbacks), driver
 * identification, and the flat driver interface.
 */
#include "voxa_core_p.h"
#include "voxa_flat_p.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_string.h"
#include "qox_vuq.h"

#include <cerrno>
#include <vector>

VOXADriver::VOXADriver() = default;

VOXADriver::~VOXADriver()
{
    if (UnloadDriverFunc != nullptr)
        UnloadDriverFunc(this);
}

QOXErr VOXADriver::SetMetadataItem(const char *pszName, const char *pszValue,
                                   const char *pszDomain)
{
    // Drivers that name one extension also answer for the list of them.
    if ((pszDomain == nullptr || pszDomain[0] == '\0') && pszName != nullptr &&
        EQUAL(pszName, VOXA_DMD_EXTENSION) &&
        VOXAMajorObject::GetMetadataItem(VOXA_DMD_EXTENSIONS) == nullptr)
    {
        VOXAMajorObject::SetMetadataItem(VOXA_DMD_EXTENSIONS, pszValue, "");
    }
    return VOXAMajorObject::SetMetadataItem(pszName, pszValue, pszDomain);
}

/* ------------------------------------------------------------------------ */
/*      Creating                                                            */
/* ------------------------------------------------------------------------ */

VOXADataset *VOXADriver::Create(const char *pszFilename, int nXSize,
                                int nYSize, int nBands, VOXADataType eType,
                                QSLConstList papszOptions)
{
    if (CreateFunc == nullptr && CreateWithDriverFunc == nullptr &&
        CreateVectorOnlyFunc == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "VOXADriver::Create() ... no create method implemented for "
                 "this format.");
        return nullptr;
    }
    if (nBands < 0)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create dataset with %d bands is illegal,"
                 "Must be >= 0.",
                 nBands);
        return nullptr;
    }
    if (GetMetadataItem(VOXA_DCAP_RASTER) != nullptr &&
        GetMetadataItem(VOXA_DCAP_VECTOR) == nullptr &&
        (nXSize < 1 || nYSize < 1))
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Attempt to create %dx%d dataset is illegal,"
                 "sizes must be larger than zero.",
                 nXSize, nYSize);
        return nullptr;
    }

    if (pszFilename == nullptr)
        pszFilename = "";

    // A new dataset replaces whatever dataset had its name.
    const char *pszShortName = GetDescription();
    if (!QOXFetchBool(papszOptions, "APPEND_SUBDATASET", false) &&
        !EQUAL(pszShortName, "MEM") && !EQUAL(pszShortName, "Memory") &&
        !EQUAL(pszShortName, "PostgreSQL"))
    {
        QuietDelete(pszFilename);
    }

    if (QOXTestBool(QOXGetConfigOption("VOXA_VALIDATE_CREATION_OPTIONS", "YES")))
        VOXAValidateCreationOptions(this, papszOptions);

    const char *pszTypeName = VOXAGetDataTypeName(eType);
    QOXDebug("VOXA", "VOXADriver::Create(%s,%s,%d,%d,%d,%s,%p)", pszShortName,
             pszFilename, nXSize, nYSize, nBands,
             pszTypeName != nullptr ? pszTypeName : "(null)", papszOptions);

    VOXADataset *poDS = nullptr;
    if (CreateWithDriverFunc != nullptr)
        poDS = CreateWithDriverFunc(this, pszFilename, nXSize, nYSize, nBands,
                                    eType, papszOptions);
    else if (CreateFunc != nullptr)
        poDS = CreateFunc(pszFilename, nXSize, nYSize, nBands, eType,
                          papszOptions);
    else if (nBands == 0)
        poDS = CreateVectorOnlyFunc(this, pszFilename, papszOptions);

    if (poDS != nullptr)
    {
        if (poDS->GetDescription()[0] == '\0')
            poDS->SetDescription(pszFilename);
        if (poDS->poDriver == nullptr)
            poDS->poDriver = this;
        poDS->AddToDatasetOpenList();
    }
    return poDS;
}

VOXADataset *VOXADriver::CreateMultiDimensional(
    const char *pszFilename, QSLConstList papszRootGroupOptions,
    QSLConstList papszOptions)
{
    if (CreateMultiDimensionalFunc == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "VOXADriver::CreateMultiDimensional() ... no "
                 "CreateMultiDimensional method implemented for this format.");
        return nullptr;
    }
    if (pszFilename == nullptr)
        pszFilename = "";

    if (QOXTestBool(QOXGetConfigOption("VOXA_VALIDATE_CREATION_OPTIONS", "YES")))
    {
        const QOXString osDriver = QOXOPrintf("driver %s", GetDescription());
        VOXACheckOptionsAgainstList(
            GetMetadataItem(VOXA_DMD_MULTIDIM_DATASET_CREATIONOPTIONLIST),
            papszOptions, "creation option", osDriver.c_str());
    }

    VOXADataset *poDS = CreateMultiDimensionalFunc(
        pszFilename, papszRootGroupOptions, papszOptions);
    if (poDS != nullptr)
    {
        if (poDS->GetDescription()[0] == '\0')
            poDS->SetDescription(pszFilename);
        if (poDS->poDriver == nullptr)
            poDS->poDriver = this;
    }
    return poDS;
}

/* ------------------------------------------------------------------------ */
/*      Deleting, renaming, copying files                                   */
/* ------------------------------------------------------------------------ */

namespace
{

/* The files of the dataset of that name, through a read-only open; null
 * after a report when it cannot be opened or names no file. */
char **FileListOfDataset(VOXADatasetH hDS, const char *pszFilename,
                         const char *pszEmptyListMessage)
{
    if (hDS == nullptr)
    {
        if (QOXGetLastErrorNo() == 0)
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Unable to open %s to obtain file list.", pszFilename);
        return nullptr;
    }
    char **papszFileList = VOXADataset::FromHandle(hDS)->GetFileList();
    VOXAClose(hDS);
    if (QSLCount(papszFileList) == 0)
    {
        QOXError(QE_Failure, QOXE_Unsupported, pszEmptyListMessage,
                 pszFilename);
        QSLDestroy(papszFileList);
        return nullptr;
    }
    return papszFileList;
}

}  // namespace

QOXErr VOXADriver::Delete(const char *pszFilename)
{
    if (DeleteFunc != nullptr)
        return DeleteFunc(pszFilename);
    if (DeleteDataSourceFunc != nullptr)
        return DeleteDataSourceFunc(this, pszFilename);

    char **papszFileList = FileListOfDataset(
        VOXAOpenEx(pszFilename, 0, nullptr, nullptr, nullptr), pszFilename,
        "Unable to determine files associated with %s, delete fails.");
    if (papszFileList == nullptr)
        return QE_Failure;

    // Every file is tried, even after a failure.
    QOXErr eErr = QE_None;
    for (int i = 0; papszFileList[i] != nullptr; ++i)
    {
        if (VUQUnlink(papszFileList[i]) != 0)
        {
            QOXError(QE_Failure, QOXE_Generic, "Deleting %s failed:\n%s",
                     papszFileList[i], VUQStrerror(errno));
            eErr = QE_Failure;
        }
    }
    QSLDestroy(papszFileList);
    return eErr;
}

QOXErr VOXADriver::QuietDelete(const char *pszName,
                               QSLConstList papszAllowedDrivers)
{
    VUQStatBufL sStat;
    const bool bExists =
        VUQStatExL(pszName, &sStat,
                   VUQ_STAT_EXISTS_FLAG | VUQ_STAT_NATURE_FLAG) == 0;
    if (bExists && VUQ_ISDIR(sStat.st_mode))
        return QE_None;

    VOXADriver *poDriver = nullptr;
    if (papszAllowedDrivers != nullptr)
    {
        VOXAOpenInfo oOpenInfo(pszName, VOXA_OF_READONLY);
        for (int i = 0; papszAllowedDrivers[i] != nullptr && poDriver == nullptr;
             ++i)
        {
            VOXADriver *poTmpDriver =
                VOXADriver::FromHandle(VOXAGetDriverByName(papszAllowedDrivers[i]));
            if (poTmpDriver == nullptr)
                continue;
            int nRes = 0;
            if (poTmpDriver->IdentifyWithDriverFunc != nullptr)
                nRes = poTmpDriver->IdentifyWithDriverFunc(poTmpDriver,
                                                           &oOpenInfo);
            else if (poTmpDriver->IdentifyFunc != nullptr)
                nRes = poTmpDriver->IdentifyFunc(&oOpenInfo);
            if (nRes > 0)
                poDriver = poTmpDriver;
        }
    }
    else
    {
        QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
        poDriver = VOXADriver::FromHandle(VOXAIdentifyDriver(pszName, nullptr));
    }

    if (poDriver == nullptr)
        return QE_None;

    QOXDebug("VOXA", "QuietDelete(%s) invoking Delete()", pszName);

    if (!bExists && poDriver->DeleteFunc == nullptr &&
        poDriver->DeleteDataSourceFunc == nullptr)
    {
        {
            QOXErrorHandlerScope oQuiet(QOXQuietErrorHandler);
            poDriver->Delete(pszName);
        }
        QOXErrorReset();
        return QE_None;
    }
    return poDriver->Delete(pszName);
}

QOXErr VOXADriver::Rename(const char *pszNewName, const char *pszOldName)
{
    if (RenameFunc != nullptr)
        return RenameFunc(pszNewName, pszOldName);
    return DefaultRename(pszNewName, pszOldName);
}

namespace
{

/* Moves or copies every file of the dataset to the corresponding new name.
 * On a failure what was done is undone, last first, so that the old
 * dataset stays whole and no half of a new one is left. */
QOXErr TransferDatasetFiles(const char *pszNewName, const char *pszOldName,
                            bool bMove)
{
    char **papszFileList = FileListOfDataset(
        VOXAOpen(pszOldName, VA_ReadOnly), pszOldName,
        bMove ? "Unable to determine files associated with %s,\nrename fails."
              : "Unable to determine files associated with %s,\ncopy fails.");
    if (papszFileList == nullptr)
        return QE_Failure;

    char **papszNewFileList =
        QOXCorrespondingPaths(pszOldName, pszNewName, papszFileList);
    if (papszNewFileList == nullptr)
    {
        QSLDestroy(papszFileList);
        return QE_Failure;
    }

    QOXErr eErr = QE_None;
    for (int i = 0; papszFileList[i] != nullptr; ++i)
    {
        const int nRet =
            bMove ? QOXMoveFile(papszNewFileList[i], papszFileList[i])
                  : QOXCopyFile(papszNewFileList[i], papszFileList[i]);
        if (nRet != 0)
        {
            for (--i; i >= 0; --i)
            {
                if (bMove)
                    QOXMoveFile(papszFileList[i], papszNewFileList[i]);
                else
                    VUQUnlink(papszNewFileList[i]);
            }
            eErr = QE_Failure;
            break;
        }
    }
    QSLDestroy(papszNewFileList);
    QSLDestroy(papszFileList);
    return eErr;
}

}  // namespace

QOXErr VOXADriver::DefaultRename(const char *pszNewName, const char *pszOldName)
{
    return TransferDatasetFiles(pszNewName, pszOldName, true);
}

QOXErr VOXADriver::CopyFiles(const char *pszNewName, const char *pszOldName)
{
    if (CopyFilesFunc != nullptr)
        return CopyFilesFunc(pszNewName, pszOldName);
    return DefaultCopyFiles(pszNewName, pszOldName);
}

QOXErr VOXADriver::DefaultCopyFiles(const char *pszNewName,
                                    const char *pszOldName)
{
    return TransferDatasetFiles(pszNewName, pszOldName, false);
}

/* ------------------------------------------------------------------------ */
/*      Identification                                                      */
/* ------------------------------------------------------------------------ */

namespace
{

bool DriverPassesFilters(VOXADriver *poDriver, unsigned int nIdentifyFlags,
                         const char *const *papszAllowedDrivers)
{
    if (papszAllowedDrivers != nullptr &&
        QSLFindString(papszAllowedDrivers, poDriver->GetDescription()) < 0)
        return false;
    const unsigned int nKind = nIdentifyFlags & (VOXA_OF_RASTER | VOXA_OF_VECTOR);
    if (nKind == VOXA_OF_RASTER &&
        poDriver->GetMetadataItem(VOXA_DCAP_RASTER) == nullptr)
        return false;
    if (nKind == VOXA_OF_VECTOR &&
        poDriver->GetMetadataItem(VOXA_DCAP_VECTOR) == nullptr)
        return false;
    return true;
}

/* The driver's own answer: above 0 recognised, 0 not this format, below 0
 * cannot tell (also for a driver without identify function). */
int IdentifyWith(VOXADriver *poDriver, VOXAOpenInfo *poOpenInfo)
{
    if (poDriver->IdentifyWithDriverFunc != nullptr)
        return poDriver->IdentifyWithDriverFunc(poDriver, poOpenInfo);
    if (poDriver->IdentifyFunc != nullptr)
        return poDriver->IdentifyFunc(poOpenInfo);
    return -1;
}

VOXADriver *IdentifyDriver(const char *pszFilename, unsigned int nIdentifyFlags,
                           const char *const *papszAllowedDrivers,
                           const char *const *papszFileList)
{
    VOXADriverManager *poDM = GetVOXADriverManager();
    VOXAOpenInfo oOpenInfo(pszFilename, VOXA_OF_READONLY, papszFileList);
    QOXErrorReset();

    const int nDriverCount = poDM->GetDriverCount();

    // Drivers that are sure come first, whatever their place.
    for (int iDriver = 0; iDriver < nDriverCount; ++iDriver)
    {
        VOXADriver *poDriver = poDM->GetDriver(iDriver);
        VALIDATE_POINTER1(poDriver, "VOXAIdentifyDriver", nullptr);
        if (!DriverPassesFilters(poDriver, nIdentifyFlags, papszAllowedDrivers))
            continue;
        if (poDriver->IdentifyWithDriverFunc == nullptr &&
            poDriver->IdentifyFunc == nullptr)
            continue;
        if (IdentifyWith(poDriver, &oOpenInfo) > 0)
            return poDriver;
    }

    // Then a trial open by every driver that did not say no.
    for (int iDriver = 0; iDriver < nDriverCount; ++iDriver)
    {
        VOXADriver *poDriver = poDM->GetDriver(iDriver);
        VALIDATE_POINTER1(poDriver, "VOXAIdentifyDriver", nullptr);
        if (!DriverPassesFilters(poDriver, nIdentifyFlags, papszAllowedDrivers))
            continue;
        if (IdentifyWith(poDriver, &oOpenInfo) == 0)
            continue;

        VOXADataset *poDS = nullptr;
        if (poDriver->OpenFunc != nullptr)
            poDS = poDriver->OpenFunc(&oOpenInfo);
        else if (poDriver->OpenWithDriverFunc != nullptr)
            poDS = poDriver->OpenWithDriverFunc(poDriver, &oOpenInfo);
        else
            continue;

        if (poDS != nullptr)
        {
            delete poDS;
            return poDriver;
        }
        if (QOXGetLastErrorNo() != 0)
            return nullptr;
    }
    return nullptr;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/*      Flat interface                                                      */
/* ------------------------------------------------------------------------ */

VOXADriverH QOX_STDCALL VOXACreateDriver()
{
    return VOXAFlatCall("VOXACreateDriver", static_cast<VOXADriverH>(nullptr),
                        [] { return VOXADriver::ToHandle(new VOXADriver()); });
}

void QOX_STDCALL VOXADestroyDriver(VOXADriverH hDriver)
{
    if (hDriver == nullptr)
        return;
    VOXAFlatCallVoid("VOXADestroyDriver",
                     [&] { delete VOXADriver::FromHandle(hDriver); });
}

VOXADatasetH QOX_STDCALL VOXACreate(VOXADriverH hDriver, const char *pszFilename,
                                    int nXSize, int nYSize, int nBands,
                                    VOXADataType eBandType,
                                    QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hDriver, "VOXACreate", nullptr);
    return VOXAFlatCall("VOXACreate", static_cast<VOXADatasetH>(nullptr),
                        [&]
                        {
                            return VOXADataset::ToHandle(
                                VOXADriver::FromHandle(hDriver)->Create(
                                    pszFilename, nXSize, nYSize, nBands,
                                    eBandType, papszOptions));
                        });
}

VOXADatasetH QOX_STDCALL VOXACreateMultiDimensional(
    VOXADriverH hDriver, const char *pszName,
    QSLConstList papszRootGroupOptions, QSLConstList papszOptions)
{
    VALIDATE_POINTER1(hDriver, "VOXACreateMultiDimensional", nullptr);
    VALIDATE_POINTER1(pszName, "VOXACreateMultiDimensional", nullptr);
    return VOXAFlatCall("VOXACreateMultiDimensional",
                        static_cast<VOXADatasetH>(nullptr),
                        [&]
                        {
                            return VOXADataset::ToHandle(
                                VOXADriver::FromHandle(hDriver)
                                    ->CreateMultiDimensional(
                                        pszName, papszRootGroupOptions,
                                        papszOptions));
                        });
}

namespace
{

/* The given driver, or the one that recognises the name. */
VOXADriver *DriverOrIdentified(VOXADriverH hDriver, const char *pszName)
{
    if (hDriver == nullptr)
        hDriver = VOXAIdentifyDriver(pszName, nullptr);
    if (hDriver == nullptr)
        QOXError(QE_Failure, QOXE_Generic, "No identifiable driver for %s.",
                 pszName);
    return VOXADriver::FromHandle(hDriver);
}

}  // namespace

QOXErr QOX_STDCALL VOXADeleteDataset(VOXADriverH hDriver,
                                     const char *pszFilename)
{
    VALIDATE_POINTER1(pszFilename, "VOXADeleteDataset", QE_Failure);
    return VOXAFlatCall("VOXADeleteDataset", QE_Failure,
                        [&]
                        {
                            VOXADriver *poDriver =
                                DriverOrIdentified(hDriver, pszFilename);
                            if (poDriver == nullptr)
                                return QE_Failure;
                            return poDriver->Delete(pszFilename);
                        });
}

QOXErr QOX_STDCALL VOXARenameDataset(VOXADriverH hDriver,
                                     const char *pszNewName,
                                     const char *pszOldName)
{
    VALIDATE_POINTER1(pszNewName, "VOXARenameDataset", QE_Failure);
    VALIDATE_POINTER1(pszOldName, "VOXARenameDataset", QE_Failure);
    return VOXAFlatCall("VOXARenameDataset", QE_Failure,
                        [&]
                        {
                            VOXADriver *poDriver =
                                DriverOrIdentified(hDriver, pszOldName);
                            if (poDriver == nullptr)
                                return QE_Failure;
                            return poDriver->Rename(pszNewName, pszOldName);
                        });
}

QOXErr QOX_STDCALL VOXACopyDatasetFiles(VOXADriverH hDriver,
                                        const char *pszNewName,
                                        const char *pszOldName)
{
    VALIDATE_POINTER1(pszNewName, "VOXACopyDatasetFiles", QE_Failure);
    VALIDATE_POINTER1(pszOldName, "VOXACopyDatasetFiles", QE_Failure);
    return VOXAFlatCall("VOXACopyDatasetFiles", QE_Failure,
                        [&]
                        {
                            VOXADriver *poDriver =
                                DriverOrIdentified(hDriver, pszOldName);
                            if (poDriver == nullptr)
                                return QE_Failure;
                            return poDriver->CopyFiles(pszNewName, pszOldName);
                        });
}

const char *QOX_STDCALL VOXAGetDriverShortName(VOXADriverH hDriver)
{
    VALIDATE_POINTER1(hDriver, "VOXAGetDriverShortName", nullptr);
    return VOXADriver::FromHandle(hDriver)->GetDescription();
}

const char *QOX_STDCALL VOXAGetDriverLongName(VOXADriverH hDriver)
{
    VALIDATE_POINTER1(hDriver, "VOXAGetDriverLongName", nullptr);
    const char *pszLongName =
        VOXADriver::FromHandle(hDriver)->GetMetadataItem(VOXA_DMD_LONGNAME);
    return pszLongName != nullptr ? pszLongName : "";
}

const char *QOX_STDCALL VOXAGetDriverHelpTopic(VOXADriverH hDriver)
{
    VALIDATE_POINTER1(hDriver, "VOXAGetDriverHelpTopic", nullptr);
    return VOXADriver::FromHandle(hDriver)->GetMetadataItem(VOXA_DMD_HELPTOPIC);
}

const char *QOX_STDCALL VOXAGetDriverCreationOptionList(VOXADriverH hDriver)
{
    VALIDATE_POINTER1(hDriver, "VOXAGetDriverCreationOptionList", nullptr);
    const char *pszOptionList = VOXADriver::FromHandle(hDriver)->GetMetadataItem(
        VOXA_DMD_CREATIONOPTIONLIST);
    return pszOptionList != nullptr ? pszOptionList : "";
}

VOXADriverH QOX_STDCALL VOXAIdentifyDriver(const char *pszFilename,
                                           QSLConstList papszFileList)
{
    return VOXAIdentifyDriverEx(pszFilename, 0, nullptr, papszFileList);
}

VOXADriverH QOX_STDCALL VOXAIdentifyDriverEx(
    const char *pszFilename, unsigned int nIdentifyFlags,
    const char *const *papszAllowedDrivers, const char *const *papszFileList)
{
    VALIDATE_POINTER1(pszFilename, "VOXAIdentifyDriver", nullptr);
    return VOXAFlatCall("VOXAIdentifyDriver", static_cast<VOXADriverH>(nullptr),
                        [&]
                        {
                            return VOXADriver::ToHandle(
                                IdentifyDriver(pszFilename, nIdentifyFlags,
                                               papszAllowedDrivers,
                                               papszFileList));
                        });
}
