/*
 * zekshapelayer_maint.cpp: repacking, field resizing, extent recomputation
 * and quadtree spatial indexes of a shapefile layer.
 */
#include "zekshape.h"

#include "qox_conv.h"
#include "qox_error.h"
#include "qox_multiproc.h"
#include "qox_string.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
void CheckFileDeletion(const std::string &osFilename)
{
    VUQStatRecord sStat;
    if (VUQStatL(osFilename.c_str(), &sStat) == 0)
        QOXDebug("Shape",
                 "File %s is still reported as existing whereas it should "
                 "have been deleted",
                 osFilename.c_str());
}

void ForceDeleteFile(const std::string &osFilename)
{
    if (VUQUnlink(osFilename.c_str()) != 0)
    {
        QOXSleep(0.1);
        if (VUQUnlink(osFilename.c_str()) != 0)
            QOXDebug("Shape", "Cannot delete %s : %s", osFilename.c_str(),
                     strerror(errno));
    }
    CheckFileDeletion(osFilename);
}
}  // namespace

/************************************************************************/
/*                               Repack()                               */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::Repack()
{
    if (m_eNeedRepack == NormandyState::FALSE_NOT_NEEDED)
    {
        QOXDebug("Shape", "REPACK: nothing to do. Was done previously");
        return ZEKERR_NONE;
    }
    if (!BeginUpdate("Repack"))
        return ZEKERR_FAILURE;

    QOXDebug("Shape", "REPACK: Checking if features have been deleted");
    std::vector<int> anDeleted;
    if (m_hDBF != nullptr)
    {
        for (int iShape = 0; iShape < m_nTotalShapeCount; iShape++)
        {
            if (DBFIsRecordDeleted(m_hDBF, iShape))
            {
                if (anDeleted.size() >= 536870911U)
                {
                    QOXError(QE_Failure, QOXE_Generic,
                             "Too many features to delete : %d",
                             static_cast<int>(anDeleted.size()));
                    return ZEKERR_FAILURE;
                }
                anDeleted.push_back(iShape);
            }
            if (VUQFEofL(VUQShapeGetFileHandle(m_hDBF->fp)))
                return ZEKERR_FAILURE;
        }
    }

    if (anDeleted.empty() && !m_bSHPNeedsRepack)
    {
        QOXDebug("Shape", "REPACK: nothing to do");
        return ZEKERR_NONE;
    }

    /* The actual names of the files, whatever their case. */
    const std::string osDirname = QOXGetPath(m_osFullName.c_str());
    const std::string osBasename = QOXGetBasename(m_osFullName.c_str());
    std::string osDBFName, osSHPName, osSHXName, osCPGName;
    char **papszCandidates = VUQReadDir(osDirname.c_str());
    for (int i = 0; papszCandidates != nullptr && papszCandidates[i]; i++)
    {
        const std::string osCandBase = QOXGetBasename(papszCandidates[i]);
        const char *pszExt = QOXGetExtension(papszCandidates[i]);
        if (!EQUAL(osCandBase.c_str(), osBasename.c_str()))
            continue;
        const std::string osFull =
            QOXFormFilename(osDirname.c_str(), papszCandidates[i], nullptr);
        if (EQUAL(pszExt, "dbf"))
            osDBFName = osFull;
        else if (EQUAL(pszExt, "shp"))
            osSHPName = osFull;
        else if (EQUAL(pszExt, "shx"))
            osSHXName = osFull;
        else if (EQUAL(pszExt, "cpg"))
            osCPGName = osFull;
    }
    QSLDestroy(papszCandidates);

    if (m_hDBF != nullptr && osDBFName.empty())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot find the filename of the DBF file, but we managed to "
                 "open it before !");
        return ZEKERR_FAILURE;
    }
    if (m_hSHP != nullptr && osSHPName.empty())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot find the filename of the SHP file, but we managed to "
                 "open it before !");
        return ZEKERR_FAILURE;
    }
    if (m_hSHP != nullptr && osSHXName.empty())
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "Cannot find the filename of the SHX file, but we managed to "
                 "open it before !");
        return ZEKERR_FAILURE;
    }

    if (CheckForQIX() || CheckForSBN())
        DropSpatialIndex();

    const int nNewCount =
        m_nTotalShapeCount - static_cast<int>(anDeleted.size());
    const std::string osPackedBase =
        QOXFormFilename(osDirname.c_str(), osBasename.c_str(), nullptr) +
        std::string("_packed");
    const std::string osTempDBF = osPackedBase + ".dbf";
    const std::string osTempSHP = osPackedBase + ".shp";
    const std::string osTempSHX = osPackedBase + ".shx";
    bool bMadeDBF = false;
    bool bMadeSHP = false;

    auto IsDeleted = [&anDeleted](int iShape)
    { return std::binary_search(anDeleted.begin(), anDeleted.end(), iShape); };

    if (m_hDBF != nullptr && !anDeleted.empty())
    {
        QOXDebug("Shape", "REPACK: repacking .dbf");
        DBFHandle hNewDBF = DBFCloneEmpty(m_hDBF, osTempDBF.c_str());
        if (hNewDBF == nullptr)
        {
            QOXError(QE_Failure, QOXE_CannotOpen,
                     "Failed to create temp file %s.", osTempDBF.c_str());
            return ZEKERR_FAILURE;
        }
        bMadeDBF = true;
        if (!osCPGName.empty())
            ForceDeleteFile(osPackedBase + ".cpg");
        bool bFailed = false;
        int iDest = 0;
        for (int iShape = 0; iShape < m_nTotalShapeCount; iShape++)
        {
            if (IsDeleted(iShape))
                continue;
            const char *pTuple = DBFReadTuple(m_hDBF, iShape);
            if (pTuple == nullptr ||
                !DBFWriteTuple(hNewDBF, iDest++, const_cast<char *>(pTuple)))
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Error writing record %d in .dbf", iShape);
                bFailed = true;
                break;
            }
        }
        DBFClose(hNewDBF);
        if (bFailed)
        {
            VUQUnlink(osTempDBF.c_str());
            return ZEKERR_FAILURE;
        }
    }

    SHPInfo sNewInfo;
    memset(&sNewInfo, 0, sizeof(sNewInfo));
    std::vector<unsigned int> anRecOffsetNew, anRecSizeNew;
    const bool bPackInPlace =
        QOXTestBool(QOXGetConfigOption("ZEK_SHAPE_PACK_IN_PLACE", "YES"));

    if (m_hSHP != nullptr)
    {
        QOXDebug("Shape", "REPACK: repacking .shp + .shx");
        SHPHandle hNewSHP =
            SHPCreateLL(osTempSHP.c_str(), m_hSHP->nShapeType,
                        const_cast<SAHooks *>(VUQShapeGetHooks(FALSE)));
        if (hNewSHP == nullptr)
        {
            if (bMadeDBF)
                VUQUnlink(osTempDBF.c_str());
            return ZEKERR_FAILURE;
        }
        bMadeSHP = true;
        bool bFailed = false;
        for (int iShape = 0; iShape < m_nTotalShapeCount; iShape++)
        {
            if (IsDeleted(iShape))
                continue;
            SHPObject *psObject = SHPReadObject(m_hSHP, iShape);
            if (psObject == nullptr ||
                SHPWriteObject(hNewSHP, -1, psObject) == -1)
            {
                QOXError(QE_Failure, QOXE_Generic,
                         "Error writing record %d in .shp", iShape);
                bFailed = true;
            }
            if (psObject != nullptr)
                SHPDestroyObject(psObject);
            if (bFailed)
                break;
        }
        if (!bFailed && bPackInPlace)
        {
            sNewInfo.nRecords = hNewSHP->nRecords;
            sNewInfo.nFileSize = hNewSHP->nFileSize;
            memcpy(sNewInfo.adBoundsMin, hNewSHP->adBoundsMin,
                   sizeof(sNewInfo.adBoundsMin));
            memcpy(sNewInfo.adBoundsMax, hNewSHP->adBoundsMax,
                   sizeof(sNewInfo.adBoundsMax));
            anRecOffsetNew.assign(hNewSHP->panRecOffset,
                                  hNewSHP->panRecOffset + hNewSHP->nRecords);
            anRecSizeNew.assign(hNewSHP->panRecSize,
                                hNewSHP->panRecSize + hNewSHP->nRecords);
        }
        SHPClose(hNewSHP);
        if (bFailed)
        {
            VUQUnlink(osTempSHP.c_str());
            VUQUnlink(osTempSHX.c_str());
            if (bMadeDBF)
                VUQUnlink(osTempDBF.c_str());
            return ZEKERR_FAILURE;
        }
    }

    if (bPackInPlace)
    {
        auto Overwrite = [&](SAFile fp, const std::string &osSource,
                             const std::string &osTarget)
        {
            if (VUQOverwriteFile(VUQShapeGetFileHandle(fp), osSource.c_str()))
                return true;
            QOXError(QE_Failure, QOXE_FileAccess,
                     "An error occurred while copying the content of %s on "
                     "top of %s. The non corrupted version is in the "
                     "_packed.dbf, _packed.shp and _packed.shx files that you "
                     "should rename on top of the main ones.",
                     osSource.c_str(), osTarget.c_str());
            DBFClose(m_hDBF);
            m_hDBF = nullptr;
            SHPClose(m_hSHP);
            m_hSHP = nullptr;
            return false;
        };
        if (bMadeDBF)
        {
            if (!Overwrite(m_hDBF->fp, osTempDBF, osDBFName))
                return ZEKERR_FAILURE;
            m_hDBF->nRecords = nNewCount;
            m_hDBF->nCurrentRecord = -1;
            m_hDBF->bCurrentRecordModified = FALSE;
        }
        if (bMadeSHP)
        {
            if (!Overwrite(m_hSHP->fpSHP, osTempSHP, osSHPName) ||
                !Overwrite(m_hSHP->fpSHX, osTempSHX, osSHXName))
                return ZEKERR_FAILURE;
            m_hSHP->nRecords = sNewInfo.nRecords;
            m_hSHP->nMaxRecords = sNewInfo.nRecords;
            m_hSHP->nFileSize = sNewInfo.nFileSize;
            memcpy(m_hSHP->adBoundsMin, sNewInfo.adBoundsMin,
                   sizeof(sNewInfo.adBoundsMin));
            memcpy(m_hSHP->adBoundsMax, sNewInfo.adBoundsMax,
                   sizeof(sNewInfo.adBoundsMax));
            const size_t nBytes =
                sizeof(unsigned int) *
                std::max<size_t>(1, anRecOffsetNew.size());
            m_hSHP->panRecOffset = static_cast<unsigned int *>(
                realloc(m_hSHP->panRecOffset, nBytes));
            m_hSHP->panRecSize = static_cast<unsigned int *>(
                realloc(m_hSHP->panRecSize, nBytes));
            if (!anRecOffsetNew.empty())
            {
                memcpy(m_hSHP->panRecOffset, anRecOffsetNew.data(),
                       sizeof(unsigned int) * anRecOffsetNew.size());
                memcpy(m_hSHP->panRecSize, anRecSizeNew.data(),
                       sizeof(unsigned int) * anRecSizeNew.size());
            }
        }
        if (bMadeDBF)
            ForceDeleteFile(osTempDBF);
        if (bMadeSHP)
        {
            ForceDeleteFile(osTempSHP);
            ForceDeleteFile(osTempSHX);
        }
    }
    else
    {
        const char *pszAccess = m_bUpdateAccess ? "r+" : "r";
        if (bMadeDBF)
        {
            DBFClose(m_hDBF);
            m_hDBF = nullptr;
            if (VUQUnlink(osDBFName.c_str()) != 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Failed to delete old DBF file: %s", strerror(errno));
                m_hDBF = m_poDS->OpenTableFile(osDBFName.c_str(), pszAccess);
                VUQUnlink(osTempDBF.c_str());
                return ZEKERR_FAILURE;
            }
            if (VUQRename(osTempDBF.c_str(), osDBFName.c_str()) != 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Can not rename new DBF file: %s", strerror(errno));
                return ZEKERR_FAILURE;
            }
            CheckFileDeletion(osTempDBF);
        }
        if (bMadeSHP)
        {
            SHPClose(m_hSHP);
            m_hSHP = nullptr;
            if (VUQUnlink(osSHPName.c_str()) != 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Can not delete old SHP file: %s", strerror(errno));
                return ZEKERR_FAILURE;
            }
            if (VUQUnlink(osSHXName.c_str()) != 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Can not delete old SHX file: %s", strerror(errno));
                return ZEKERR_FAILURE;
            }
            if (VUQRename(osTempSHP.c_str(), osSHPName.c_str()) != 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Can not rename new SHP file: %s", strerror(errno));
                return ZEKERR_FAILURE;
            }
            if (VUQRename(osTempSHX.c_str(), osSHXName.c_str()) != 0)
            {
                QOXError(QE_Failure, QOXE_FileAccess,
                         "Can not rename new SHX file: %s", strerror(errno));
                return ZEKERR_FAILURE;
            }
            CheckFileDeletion(osTempSHP);
            CheckFileDeletion(osTempSHX);
        }
        if (m_bHSHPWasNonNULL)
        {
            m_hSHP = m_poDS->OpenShapeFile(osSHPName.c_str(), pszAccess);
            if (m_hSHP == nullptr)
                return ZEKERR_FAILURE;
        }
        if (bMadeDBF)
        {
            m_hDBF = m_poDS->OpenTableFile(osDBFName.c_str(), pszAccess);
            if (m_hDBF == nullptr)
                return ZEKERR_FAILURE;
        }
    }

    if (m_hDBF != nullptr)
        m_nTotalShapeCount = m_hDBF->nRecords;
    else if (m_hSHP != nullptr)
        m_nTotalShapeCount = m_hSHP->nRecords;
    m_bSHPNeedsRepack = false;
    m_eNeedRepack = NormandyState::FALSE_NOT_NEEDED;
    return ZEKERR_NONE;
}

/************************************************************************/
/*                              ResizeDBF()                             */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::ResizeDBF()
{
    if (!BeginUpdate("ResizeDBF"))
        return ZEKERR_FAILURE;
    if (m_hDBF == nullptr)
    {
        QOXError(QE_Failure, QOXE_Unsupported,
                 "Attempt to RESIZE a shapefile with no .dbf file not "
                 "supported.");
        return ZEKERR_FAILURE;
    }

    std::vector<int> anFields;
    for (int i = 0; i < m_poFeatureDefn->GetFieldCount(); i++)
    {
        const ZEKFieldType eType = m_poFeatureDefn->GetFieldDefn(i)->GetType();
        if (eType == ZFTString || eType == ZFTInteger || eType == ZFTInteger64)
            anFields.push_back(i);
    }
    if (anFields.empty())
        return ZEKERR_NONE;

    std::vector<int> anBest(anFields.size(), 1);
    QOXDebug("SHAPE", "Computing optimal column size...");
    bool bAlreadyWarned = false;
    for (int iRec = 0; iRec < m_hDBF->nRecords; iRec++)
    {
        if (DBFIsRecordDeleted(m_hDBF, iRec))
        {
            if (!bAlreadyWarned)
            {
                bAlreadyWarned = true;
                QOXDebug("SHAPE", "DBF file would also need a REPACK due to "
                                  "deleted records");
            }
            continue;
        }
        for (size_t j = 0; j < anFields.size(); j++)
        {
            if (DBFIsAttributeNULL(m_hDBF, iRec, anFields[j]))
                continue;
            const char *pszVal =
                DBFReadStringAttribute(m_hDBF, iRec, anFields[j]);
            const int nLen = static_cast<int>(strlen(pszVal));
            if (nLen > anBest[j])
                anBest[j] = nLen;
        }
    }

    for (size_t j = 0; j < anFields.size(); j++)
    {
        const int iField = anFields[j];
        char szFieldName[XBASE_FLDNAME_LEN_READ + 1] = {};
        int nOriWidth = 0;
        int nPrecision = 0;
        DBFGetFieldInfo(m_hDBF, iField, szFieldName, &nOriWidth, &nPrecision);
        const char chNativeType = DBFGetNativeFieldType(m_hDBF, iField);
        if (anBest[j] >= nOriWidth)
            continue;
        ZEKFieldDefn *poFieldDefn = m_poFeatureDefn->GetFieldDefn(iField);
        QOXDebug("SHAPE", "Shrinking field %d (%s) from %d to %d characters",
                 iField, poFieldDefn->GetNameRef(), nOriWidth, anBest[j]);
        if (!DBFAlterFieldDefn(m_hDBF, iField, szFieldName, chNativeType,
                               anBest[j], nPrecision))
        {
            QOXError(QE_Failure, QOXE_Generic,
                     "Shrinking field %d (%s) from %d to %d characters failed",
                     iField, poFieldDefn->GetNameRef(), nOriWidth, anBest[j]);
            return ZEKERR_FAILURE;
        }
        poFieldDefn->SetWidth(anBest[j]);
    }
    TrimTableFile();
    return ZEKERR_NONE;
}

/************************************************************************/
/*                           RecomputeExtent()                          */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::RecomputeExtent()
{
    if (!BeginUpdate("RecomputeExtent"))
        return ZEKERR_FAILURE;
    if (m_hSHP == nullptr)
    {
        QOXError(QE_Failure, QOXE_Generic,
                 "The RECOMPUTE EXTENT operation is not permitted on a layer "
                 "without .SHP file.");
        return ZEKERR_FAILURE;
    }

    double adBoundsMin[4] = {0.0, 0.0, 0.0, 0.0};
    double adBoundsMax[4] = {0.0, 0.0, 0.0, 0.0};
    bool bHasBeenInit = false;
    for (int iShape = 0; iShape < m_nTotalShapeCount; iShape++)
    {
        if (m_hDBF != nullptr && DBFIsRecordDeleted(m_hDBF, iShape))
            continue;
        SHPObject *psObject = SHPReadObject(m_hSHP, iShape);
        if (psObject != nullptr && psObject->nSHPType != SHPT_NULL &&
            psObject->nVertices != 0)
        {
            if (!bHasBeenInit)
            {
                bHasBeenInit = true;
                adBoundsMin[0] = adBoundsMax[0] = psObject->padfX[0];
                adBoundsMin[1] = adBoundsMax[1] = psObject->padfY[0];
                if (psObject->padfZ != nullptr)
                    adBoundsMin[2] = adBoundsMax[2] = psObject->padfZ[0];
                if (psObject->padfM != nullptr)
                    adBoundsMin[3] = adBoundsMax[3] = psObject->padfM[0];
            }
            for (int i = 0; i < psObject->nVertices; i++)
            {
                adBoundsMin[0] = std::min(adBoundsMin[0], psObject->padfX[i]);
                adBoundsMin[1] = std::min(adBoundsMin[1], psObject->padfY[i]);
                adBoundsMax[0] = std::max(adBoundsMax[0], psObject->padfX[i]);
                adBoundsMax[1] = std::max(adBoundsMax[1], psObject->padfY[i]);
                if (psObject->padfZ != nullptr)
                {
                    adBoundsMin[2] =
                        std::min(adBoundsMin[2], psObject->padfZ[i]);
                    adBoundsMax[2] =
                        std::max(adBoundsMax[2], psObject->padfZ[i]);
                }
                if (psObject->padfM != nullptr)
                {
                    adBoundsMax[3] =
                        std::max(adBoundsMax[3], psObject->padfM[i]);
                    adBoundsMin[3] =
                        std::min(adBoundsMin[3], psObject->padfM[i]);
                }
            }
        }
        if (psObject != nullptr)
            SHPDestroyObject(psObject);
    }

    if (memcmp(m_hSHP->adBoundsMin, adBoundsMin, sizeof(adBoundsMin)) != 0 ||
        memcmp(m_hSHP->adBoundsMax, adBoundsMax, sizeof(adBoundsMax)) != 0)
    {
        m_bHeaderDirty = true;
        m_hSHP->bUpdated = TRUE;
        memcpy(m_hSHP->adBoundsMin, adBoundsMin, sizeof(adBoundsMin));
        memcpy(m_hSHP->adBoundsMax, adBoundsMax, sizeof(adBoundsMax));
    }
    return ZEKERR_NONE;
}

/************************************************************************/
/*                         CreateSpatialIndex()                         */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::CreateSpatialIndex(int nMaxDepth)
{
    if (!BeginUpdate("CreateSpatialIndex"))
        return ZEKERR_FAILURE;

    if (CheckForQIX())
        DropSpatialIndex();
    m_bCheckedForQIX = false;

    SyncToDisk();

    SHPTree *psTree = SHPCreateTree(m_hSHP, 2, nMaxDepth, nullptr, nullptr);
    if (psTree == nullptr)
    {
        QOXDebug("SHAPE",
                 "Index creation failure. Likely, memory allocation error.");
        return ZEKERR_FAILURE;
    }
    SHPTreeTrimExtraNodes(psTree);

    const std::string osQIXFilename =
        QOXResetExtension(m_osFullName.c_str(), "qix");
    QOXDebug("SHAPE", "Creating index file %s", osQIXFilename.c_str());
    SHPWriteTreeLL(psTree, osQIXFilename.c_str(),
                   const_cast<SAHooks *>(VUQShapeGetHooks(FALSE)));
    SHPDestroyTree(psTree);

    CheckForQIX();
    return ZEKERR_NONE;
}

/************************************************************************/
/*                          DropSpatialIndex()                          */
/************************************************************************/

ZEKErrorCode ZEKShapeLayer::DropSpatialIndex()
{
    if (!BeginUpdate("DropSpatialIndex"))
        return ZEKERR_FAILURE;

    if (!CheckForQIX() && !CheckForSBN())
    {
        QOXError(QE_Warning, QOXE_Generic,
                 "Layer %s has no spatial index, DROP SPATIAL INDEX failed.",
                 m_poFeatureDefn->GetName());
        return ZEKERR_FAILURE;
    }

    const bool bHadQIX = m_hQIX != nullptr;
    if (m_hQIX != nullptr)
        SHPCloseDiskTree(m_hQIX);
    m_hQIX = nullptr;
    m_bCheckedForQIX = false;
    if (m_hSBN != nullptr)
        SBNCloseDiskTree(m_hSBN);
    m_hSBN = nullptr;
    m_bCheckedForSBN = false;

    if (bHadQIX)
    {
        const std::string osQIX =
            QOXResetExtension(m_osFullName.c_str(), "qix");
        QOXDebug("SHAPE", "Unlinking index file %s", osQIX.c_str());
        if (VUQUnlink(osQIX.c_str()) != 0)
        {
            QOXError(QE_Failure, QOXE_Generic, "Failed to delete file %s.\n%s",
                     osQIX.c_str(), strerror(errno));
            return ZEKERR_FAILURE;
        }
    }

    if (!m_bSbnSbxDeleted)
    {
        for (const char *pszExt : {"sbn", "sbx"})
        {
            const std::string osIndex =
                QOXResetExtension(m_osFullName.c_str(), pszExt);
            QOXDebug("SHAPE", "Trying to unlink index file %s",
                     osIndex.c_str());
            if (VUQUnlink(osIndex.c_str()) != 0)
                QOXDebug("SHAPE", "Failed to delete file %s.\n%s",
                         osIndex.c_str(), strerror(errno));
        }
    }
    m_bSbnSbxDeleted = true;

    ClearSpatialFIDs();
    return ZEKERR_NONE;
}
